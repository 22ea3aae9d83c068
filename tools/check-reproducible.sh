#!/bin/bash
# Shows that the release is reproducible. Clones the last commit twice, into
# two folders of different names and depths, runs tools/package.sh in each,
# one after the other (so minutes apart), in time zones 26 hours apart and
# with different umasks, and compares the two dist/ folders and the two
# builds' unstripped Quillon.exe byte for byte. A difference names the file
# and the first place in it that differs: a header field or section of an
# exe, an entry of a zip, a line of text (tests/release/compare_release.py).
#
#   tools/check-reproducible.sh [WORK]
#
# The clones go into WORK (default: build/reproducible), which is removed
# when the builds agree and kept for a look when they do not. It builds the
# last commit: changes not committed are not part of the check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$root/build/reproducible}")
commit=$(git -C "$root" rev-parse HEAD)
if [[ -n $(git -C "$root" status --porcelain --untracked-files=no) ]]; then
  echo "note: changes not committed are not checked; this builds $commit"
fi
# The release has a 32-bit exe, which tools/package.sh checks under 32-bit
# Wine: where this machine cannot run i386 code at all, there is no release
# to build, and the check says so (77: skipped, for ctest). On CI
# (CI=true), where every stage must run, that fails. QUILLON_BINFMT names
# another registration file, to see the answer for a machine without one.
binfmt=${QUILLON_BINFMT:-/proc/sys/fs/binfmt_misc/qemu-i386}
if [[ ! -e $binfmt || $(head -n 1 "$binfmt") != enabled ]]; then
  why="no release can be built here: this machine cannot run i386 code
($binfmt is not registered or not enabled)"
  ci=${CI:-}
  if [[ ${ci,,} == true || $ci == 1 ]]; then
    echo "FAILED (CI=true, where every stage must run):" $why >&2
    exit 1
  fi
  echo "SKIPPED:" $why
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"

# release FOLDER TZ UMASK: tools/package.sh on a fresh clone in FOLDER.
release() {
  local dir=$1 log=$work/$(basename "$1").log
  git clone --quiet --no-checkout "$root" "$dir"
  git -C "$dir" fetch --quiet "$root" HEAD
  git -C "$dir" checkout --quiet --detach "$commit"
  echo "== $(date -u '+%Y-%m-%d %H:%M:%S') UTC: tools/package.sh in $dir" \
       "(TZ=$2, umask $3)"
  if ! (cd "$dir" && umask "$3" && TZ=$2 bash tools/package.sh \
          </dev/null >"$log" 2>&1); then
    tail -n 40 "$log"
    echo "tools/package.sh failed in $dir; its output is in $log" >&2
    exit 1
  fi
  cat "$dir/dist/SHA256SUMS"
}
first=$work/one/Quillon
second=$work/second-clone/of/the/repository/quillon-${commit:0:12}
# POSIX zones, so no time zone data is needed: UTC-12, then UTC+14.
release "$first" AAA+12 022
release "$second" BBB-14 027
echo "== $(date -u '+%Y-%m-%d %H:%M:%S') UTC: comparing"
if python3 "$root/tests/release/compare_release.py" "$first" "$second" \
     'dist/*' 'build/*/Quillon.exe'; then
  echo "reproducible: both builds of $commit gave the same bytes"
  rm -rf "$work"
else
  echo "NOT reproducible: the builds of $commit differ (kept in $work)" >&2
  exit 1
fi
