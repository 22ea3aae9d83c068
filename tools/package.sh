#!/bin/bash
# Makes the release packages, one for each Windows:
#   dist/Quillon-<version>-win64.zip   from the windows preset (64-bit)
#   dist/Quillon-<version>-win32.zip   from the windows32 preset (32-bit)
# each with
#   Quillon.exe   the preset's Quillon.exe, the one its end-to-end tests
#                 run, stripped of its symbols and debug information
#   LICENSE.txt   LICENSE
#   README.txt    package/README.txt, for Windows users
# both text files with CR LF line ends. Before it writes a zip it checks
# the stripped exe itself: every section Windows loads is byte for byte the
# tested exe's, its version and manifest read back under Wine, its imports
# match its allowlist (tests/release/imports.txt, imports-win32.txt), and it
# runs the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh package

scratch=$(mktemp -d)
wine_runs=()
cleanup() {
  rm -rf "$scratch"
  for wine_run in ${wine_runs[@]+"${wine_runs[@]}"}; do
    tests/wine/cleanup.sh "$wine_run" >/dev/null
  done
}
trap cleanup EXIT

# package PRESET ARCH TOOL_PREFIX ALLOWLIST [EXAMPLE_OPTION]
package() {
  local preset=$1 arch=$2 tool=$3 allowlist=$4 example_option=${5:-}
  cmake --preset "$preset" -DQUILLON_TESTS=OFF >/dev/null
  cmake --build --preset "$preset" --target Quillon ptstitcher version_check

  local build=$root/build/$preset
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  [[ -n $version ]] || { echo "no project version in $build" >&2; exit 1; }
  local name=Quillon-$version-$arch
  local stage=$build/package/$name
  rm -rf "$stage"
  mkdir -p "$stage"

  echo "== $name: Quillon.exe, a stripped copy of $build/Quillon.exe"
  "$tool-strip" -o "$stage/Quillon.exe" "$build/Quillon.exe"
  sections() {
    "$tool-objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'
  }
  local section
  for section in $(sections "$stage/Quillon.exe"); do
    "$tool-objcopy" -O binary --only-section="$section" \
      "$build/Quillon.exe" "$scratch/built"
    "$tool-objcopy" -O binary --only-section="$section" \
      "$stage/Quillon.exe" "$scratch/stripped"
    if ! cmp -s "$scratch/built" "$scratch/stripped"; then
      echo "section $section differs from the tested exe" >&2
      exit 1
    fi
  done
  local dropped
  dropped=$(comm -23 <(sections "$build/Quillon.exe" | sort) \
                     <(sections "$stage/Quillon.exe" | sort) | tr '\n' ' ')
  echo "sections kept byte for byte: $(sections "$stage/Quillon.exe" | tr '\n' ' ')"
  echo "sections dropped: ${dropped:-none}"
  echo "size: $(stat -c %s "$build/Quillon.exe") bytes built," \
       "$(stat -c %s "$stage/Quillon.exe") bytes stripped"

  echo "== $name: version and manifest, read under Wine"
  if [[ $preset == windows32 ]]; then
    tests/wine/route32.sh "$build/wine-run"
  fi
  tests/wine/setup.sh "$build/wine-run" >/dev/null
  wine_runs+=("$build/wine-run")
  "$build/wine-run" "$build/tools/version_check.exe" "Z:$stage/Quillon.exe" \
    </dev/null

  echo "== $name: imports"
  python3 tests/release/check_imports.py --objdump "$tool-objdump" \
    "$stage/Quillon.exe" "tests/release/$allowlist"

  echo "== $name: the bundled example, with the stripped exe"
  bash tools/example.sh $example_option "$stage/Quillon.exe"

  # Text files for Windows: CR LF line ends. The README says which
  # Windows its Quillon.exe is for.
  local bits which
  case $arch in
    win64) bits=64-bit
           which="This Quillon.exe is a 64-bit program: 32-bit Windows refuses to start
it. Quillon-$version-win32.zip has one for 32-bit Windows." ;;
    win32) bits=32-bit
           which="This Quillon.exe is a 32-bit program: it runs on 32-bit and 64-bit
Windows alike." ;;
  esac
  crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" > "$2"; }
  crlf LICENSE "$stage/LICENSE.txt"
  local text
  text=$(<package/README.txt)
  text=${text//@VERSION@/$version}
  text=${text//@BITS@/$bits}
  printf '%s\n' "${text//@WHICH@/$which}" > "$scratch/README.txt"
  crlf "$scratch/README.txt" "$stage/README.txt"

  mkdir -p dist
  local zip=dist/$name.zip
  # The files get the last commit's time rather than the moment of packaging.
  local stamp
  stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
  python3 - "$zip" "$stage" "$stamp" <<'PYTHON'
import sys, time, zipfile
from pathlib import Path
zip_name, stage, stamp = sys.argv[1], Path(sys.argv[2]), int(sys.argv[3])
date_time = time.gmtime(stamp)[:6]
with zipfile.ZipFile(zip_name + ".part", "w", zipfile.ZIP_DEFLATED) as z:
    for name in ["Quillon.exe", "LICENSE.txt", "README.txt"]:
        info = zipfile.ZipInfo(name, date_time)
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        z.writestr(info, (stage / name).read_bytes())
Path(zip_name + ".part").replace(zip_name)
PYTHON
  echo
  echo "== $zip"
  python3 -m zipfile -l "$zip"
  echo
}

package windows win64 x86_64-w64-mingw32 imports.txt
package windows32 win32 i686-w64-mingw32 imports-win32.txt --win32
