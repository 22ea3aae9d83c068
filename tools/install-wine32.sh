#!/bin/bash
# Makes 32-bit Windows programs run under Wine on a machine whose kernel
# cannot execute i386 code, without touching the 64-bit Wine:
#   - Debian's wine32:i386 and what it needs are unpacked into a private
#     root, never installed (installing them would add the i386
#     architecture, upgrade many amd64 packages and make every new Wine
#     prefix take the 32-bit route);
#   - qemu-user-static is registered for i386 programs with binfmt_misc.
# Run by tools/install-deps.sh (as root, or through sudo). When the root is
# already made for the installed Wine, it only checks the registration.
#
#   tools/install-wine32.sh [ROOT]     (default /opt/quillon-wine32)
#
# Exits 0 when the root is ready, even when this machine allows no
# binfmt_misc registration: it then says so, and the 32-bit tests report
# themselves as skipped with the reason (tests/wine/route32.sh).
set -euo pipefail
root=${1:-/opt/quillon-wine32}
sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"

# The private loader is a copy of the system's wine64 and must match the
# 32-bit half's version: the stamp names both, and this recipe's revision.
wine_version=$(dpkg-query -W -f='${Version}' wine64)
stamp="wine32 $wine_version recipe 1"

if [[ $(cat "$root/.stamp" 2>/dev/null) != "$stamp" ]] ||
   ! cmp -s /usr/lib/wine/wine64 "$root/usr/lib/wine/wine64"; then
  echo "Unpacking Debian's wine32:i386 $wine_version into $root (not installed)"
  work=$(mktemp -d)
  trap '$sudo rm -rf "$work"' EXIT
  chmod 755 "$work"  # apt downloads as a user of its own
  mkdir -p "$work/lists/partial" "$work/debs"
  $sudo chown _apt "$work/debs" 2>/dev/null || true
  # An i386 package index of its own, for these calls only: the system's
  # lists, caches and dpkg's architectures stay as they are.
  apt=(apt-get -q
       -o APT::Architectures::=amd64 -o APT::Architectures::=i386
       -o Dir::State::Lists="$work/lists"
       -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
  $sudo "${apt[@]}" update >/dev/null
  # What installing wine32:i386 would install, at the versions apt would
  # choose; the preloader spares Wine a minute of probing memory at each
  # start of a 32-bit process under emulation.
  mapfile -t debs < <("${apt[@]}" install -s --no-install-recommends \
      "wine32:i386=$wine_version" "wine32-preloader:i386=$wine_version" |
    awk '/^Inst [^ ]*:i386 / { print $2 "=" substr($3, 2) }')
  [[ ${#debs[@]} -gt 0 ]] || { echo "no wine32:i386 $wine_version to unpack" >&2; exit 1; }
  (cd "$work/debs" && $sudo "${apt[@]}" download "${debs[@]}" >/dev/null)
  $sudo rm -rf "$root"
  $sudo mkdir -p "$root"
  for deb in "$work"/debs/*.deb; do $sudo dpkg-deb -x "$deb" "$root"; done
  echo 'include /etc/ld.so.conf.d/*.conf' | $sudo tee "$root/etc/ld.so.conf" >/dev/null
  $sudo ldconfig -r "$root"
  # What libwine's install script would do: a builtin zlib1.dll, which
  # user32.dll needs.
  zlib=/usr/i686-w64-mingw32/lib/zlib1.dll
  { head -c 64 "$zlib"; printf 'Wine builtin DLL'; head -c 16 /dev/zero
    tail -c +97 "$zlib"; } |
    $sudo tee "$root/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll" >/dev/null
  # Wine looks for its 32-bit loader only beside the running wine64, so the
  # tests start a copy of it from here (a link would lead back to /usr);
  # that copy finds the 64-bit half through this link.
  $sudo cp -p /usr/lib/wine/wine64 "$root/usr/lib/wine/wine64"
  $sudo mkdir -p "$root/usr/lib/x86_64-linux-gnu"
  $sudo ln -sfn /usr/lib/x86_64-linux-gnu/wine "$root/usr/lib/x86_64-linux-gnu/wine"
  echo "$stamp" | $sudo tee "$root/.stamp" >/dev/null
  echo "Unpacked ${#debs[@]} packages: $(du -sh "$root" | cut -f1) in $root"
fi

# The registration is machine-wide and lasts until the next boot.
binfmt=/proc/sys/fs/binfmt_misc
why=""
if [[ ! -e $binfmt/register ]] &&
   ! $sudo mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
  why="binfmt_misc cannot be mounted at $binfmt"
elif [[ ! -e $binfmt/qemu-i386 ]]; then
  magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  if ! printf '%s\n' ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386-static:F" |
       $sudo tee "$binfmt/register" >/dev/null 2>&1; then
    why="binfmt_misc refuses the qemu-i386 registration"
  fi
fi
if [[ -z $why ]] && [[ $(head -n 1 "$binfmt/qemu-i386") != enabled ]]; then
  why="the qemu-i386 registration in binfmt_misc is disabled"
fi
if [[ -n $why ]]; then
  echo "WARNING: this machine cannot run i386 code: $why." >&2
  echo "WARNING: the 32-bit Windows tests will be reported as skipped." >&2
fi
exit 0
