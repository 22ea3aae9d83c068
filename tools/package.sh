#!/bin/bash
# Makes the release in dist/, one zip for each Windows:
#   Quillon-<version>-win64.zip      from the windows preset (64-bit)
#   Quillon-<version>-win32.zip      from the windows32 preset (32-bit)
#                                    each with Quillon.exe, the preset's exe
#                                    (the one its end-to-end tests run)
#                                    stripped of its symbols and debug
#                                    information; LICENSE.txt (LICENSE);
#                                    README.txt, made from the user's guide
#                                    docs/using.md by tools/readme_txt.py;
#                                    both text files with CR LF line ends
#                                    (tools/release_zip.py writes it, and
#                                    tests/release/check_zip.py checks it
#                                    against what the documents say a zip
#                                    holds)
#   SHA256SUMS                       the SHA-256 of every zip this run made,
#                                    as sha256sum writes them
#   Quillon-<version>-buildinfo.txt  the commit, and the Debian packages
#                                    whose programs and files made the zips
# One commit gives the same bytes in every file, from any folder and at any
# time, with the same Debian packages (tools/check-reproducible.sh shows it).
# Before it writes a zip it checks the stripped exe itself: every section
# Windows loads is byte for byte the tested exe's, its version and manifest
# read back under Wine, its imports match its allowlist
# (tests/release/imports.txt, imports-win32.txt), and it runs the bundled
# example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh package
for preset in windows windows32; do
  cmake --preset $preset -DQUILLON_TESTS=OFF >/dev/null
  cmake --build --preset $preset --target Quillon ptstitcher version_check
done

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' \
  "$root/build/windows/CMakeCache.txt")
[[ -n $version ]] || { echo "no project version in build/windows" >&2; exit 1; }
# The zips' files get the last commit's time, not the moment of packaging.
if commit=$(git rev-parse HEAD 2>/dev/null); then
  stamp=$(git log -1 --format=%ct)
  if [[ -n $(git status --porcelain --untracked-files=no) ]]; then
    commit+=" with changes not committed"
  fi
elif [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
  commit="none (not a git checkout; SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
  stamp=$SOURCE_DATE_EPOCH
else
  echo "not a git checkout: set SOURCE_DATE_EPOCH to the time the zips'" \
       "files should have" >&2
  exit 1
fi
# Debian's Python writes the zips: the deflate bytes are its zlib's.
python=/usr/bin/python3

scratch=$(mktemp -d)
wine_runs=()
cleanup() {
  rm -rf "$scratch"
  for wine_run in ${wine_runs[@]+"${wine_runs[@]}"}; do
    tests/wine/cleanup.sh "$wine_run" >/dev/null
  done
}
trap cleanup EXIT
mkdir -p dist
zips=()
# Every program and library whose work reaches the zips' bytes (textwrap
# wraps README.txt); their packages go into the build-info file.
used=("$(command -v cmake)" "$(command -v make)" "$python"
      "$("$python" -c 'import zipfile; print(zipfile.__file__)')"
      "$("$python" -c 'import textwrap; print(textwrap.__file__)')"
      "$(ldd "$python" | awk '$1 ~ /^libz\.so/ { print $3 }')")

# sections OBJDUMP EXE: the names of EXE's sections.
sections() {
  "$1" -h "$2" | awk '$1 ~ /^[0-9]+$/ { print $2 }'
}
# package PRESET TOOLS SUFFIX ALLOWLIST [EXAMPLE_OPTION]: strips a copy of
# the preset's Quillon.exe with the binutils of TOOLS (a tool prefix such as
# x86_64-w64-mingw32), checks it against tests/release/ALLOWLIST and with
# tools/example.sh EXAMPLE_OPTION, and writes dist/Quillon-<version>-SUFFIX.zip.
package() {
  local preset=$1 tools=$2 suffix=$3 allowlist=$4 example_option=${5:-}
  local build=$root/build/$preset
  local name=Quillon-$version-$suffix
  local stage=$build/package/$name
  local objdump=$tools-objdump
  rm -rf "$stage"
  mkdir -p "$stage"

  echo "== $name: Quillon.exe, a stripped copy of $build/Quillon.exe"
  # -p keeps the header's time stamp as the linker left it (none); without
  # it strip writes the moment of stripping.
  "$tools-strip" -p -o "$stage/Quillon.exe" "$build/Quillon.exe"
  for section in $(sections "$objdump" "$stage/Quillon.exe"); do
    "$tools-objcopy" -O binary --only-section="$section" \
      "$build/Quillon.exe" "$scratch/built"
    "$tools-objcopy" -O binary --only-section="$section" \
      "$stage/Quillon.exe" "$scratch/stripped"
    if ! cmp -s "$scratch/built" "$scratch/stripped"; then
      echo "section $section differs from the tested exe" >&2
      exit 1
    fi
  done
  local dropped
  dropped=$(comm -23 <(sections "$objdump" "$build/Quillon.exe" | sort) \
                     <(sections "$objdump" "$stage/Quillon.exe" | sort) |
             tr '\n' ' ')
  echo "sections kept byte for byte:" \
       "$(sections "$objdump" "$stage/Quillon.exe" | tr '\n' ' ')"
  echo "sections dropped: ${dropped:-none}"
  echo "size: $(stat -c %s "$build/Quillon.exe") bytes built," \
       "$(stat -c %s "$stage/Quillon.exe") bytes stripped"

  echo "== $name: version and manifest, read under Wine"
  if [[ $preset == windows32 ]]; then
    # A release is not made without its checks: no skipping here.
    if ! tests/wine/route32.sh "$build/wine-run"; then
      echo "the 32-bit exe cannot be checked on this machine" >&2
      exit 1
    fi
  fi
  wine_runs+=("$build/wine-run")
  tests/wine/setup.sh "$build/wine-run" >/dev/null
  # Watched: Wine answers 0 for a 32-bit program that the emulation ended
  # with a signal, and the watcher fails such a run.
  "$python" tests/wine/watch.py "$build/wine-run" \
    "$build/tools/version_check.exe" "Z:$stage/Quillon.exe" </dev/null

  echo "== $name: imports"
  python3 tests/release/check_imports.py --objdump "$objdump" \
    "$stage/Quillon.exe" "tests/release/$allowlist"

  echo "== $name: the bundled example, with the stripped exe"
  bash tools/example.sh $example_option "$stage/Quillon.exe"

  # Fixed entry order, times, permissions and compression; then the zip
  # as the documents say it is.
  "$python" tools/release_zip.py "dist/$name.zip" "$stage/Quillon.exe" \
    "$suffix" "$version" "$stamp"
  "$python" tests/release/check_zip.py "dist/$name.zip" "$stage/Quillon.exe"
  echo
  echo "== dist/$name.zip"
  "$python" -m zipfile -l "dist/$name.zip"
  zips+=("$name.zip")

  local cxx=$tools-g++-win32
  used+=("$(command -v "$cxx")" "$("$cxx" -print-prog-name=cc1plus)"
         "$("$cxx" -print-prog-name=ld)" "$(command -v "$tools-windres")"
         "$(command -v "$tools-strip")" "$("$cxx" -print-libgcc-file-name)"
         "$("$cxx" -print-file-name=libstdc++.a)"
         "$("$cxx" -print-file-name=crt2.o)"
         "$(dirname "$("$cxx" -print-file-name=crt2.o)")/../include/windows.h")
}

package windows x86_64-w64-mingw32 win64 imports.txt
package windows32 i686-w64-mingw32 win32 imports-win32.txt --win32

(cd dist && sha256sum "${zips[@]}") > dist/SHA256SUMS.part
mv dist/SHA256SUMS.part dist/SHA256SUMS

# The package of a file; dpkg knows some files by their path before /usr
# was merged.
package_of() {
  local path
  path=$(realpath "$1")
  { dpkg -S "$path" 2>/dev/null || dpkg -S "${path#/usr}"; } | cut -d: -f1
}
buildinfo=dist/Quillon-$version-buildinfo.txt
{
  echo "Quillon $version"
  echo "commit $commit, $(date -u -d "@$stamp" '+%Y-%m-%d %H:%M:%S UTC')"
  echo "built on $(. /etc/os-release && echo "$PRETTY_NAME")" \
       "$(dpkg --print-architecture) with these Debian packages:"
  for file in "${used[@]}"; do package_of "$file"; done | sort -u |
    xargs dpkg-query -W -f='  ${Package} ${Version}\n'
} > "$buildinfo"

echo
echo "== dist/SHA256SUMS"
cat dist/SHA256SUMS
echo "== $buildinfo"
cat "$buildinfo"
