#!/bin/bash
# Makes the release package dist/Quillon-<version>-win64.zip:
#   Quillon.exe   the windows preset's Quillon.exe, the one the end-to-end
#                 tests run, stripped of its symbols and debug information
#   LICENSE.txt   LICENSE
#   README.txt    package/README.txt, for Windows users
# both text files with CR LF line ends. Before it writes the zip it checks
# the stripped exe itself: every section Windows loads is byte for byte the
# tested exe's, its version and manifest read back under Wine, its imports
# match tests/release/imports.txt, and it runs the bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh package
cmake --preset windows -DQUILLON_TESTS=OFF >/dev/null
cmake --build --preset windows --target Quillon ptstitcher version_check

build=$root/build/windows
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || { echo "no project version in $build" >&2; exit 1; }
name=Quillon-$version-win64
stage=$build/package/$name
rm -rf "$stage"
mkdir -p "$stage"

echo "== Quillon.exe: a stripped copy of $build/Quillon.exe"
x86_64-w64-mingw32-strip -o "$stage/Quillon.exe" "$build/Quillon.exe"
sections() {
  x86_64-w64-mingw32-objdump -h "$1" | awk '$1 ~ /^[0-9]+$/ { print $2 }'
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for section in $(sections "$stage/Quillon.exe"); do
  x86_64-w64-mingw32-objcopy -O binary --only-section="$section" \
    "$build/Quillon.exe" "$scratch/built"
  x86_64-w64-mingw32-objcopy -O binary --only-section="$section" \
    "$stage/Quillon.exe" "$scratch/stripped"
  if ! cmp -s "$scratch/built" "$scratch/stripped"; then
    echo "section $section differs from the tested exe" >&2
    exit 1
  fi
done
dropped=$(comm -23 <(sections "$build/Quillon.exe" | sort) \
                   <(sections "$stage/Quillon.exe" | sort) | tr '\n' ' ')
echo "sections kept byte for byte: $(sections "$stage/Quillon.exe" | tr '\n' ' ')"
echo "sections dropped: ${dropped:-none}"
echo "size: $(stat -c %s "$build/Quillon.exe") bytes built," \
     "$(stat -c %s "$stage/Quillon.exe") bytes stripped"

echo "== Version and manifest, read under Wine"
tests/wine/setup.sh "$build/wine-run" >/dev/null
trap 'rm -rf "$scratch"; tests/wine/cleanup.sh "$build/wine-run" >/dev/null' EXIT
"$build/wine-run" "$build/tools/version_check.exe" "Z:$stage/Quillon.exe" \
  </dev/null

echo "== Imports"
python3 tests/release/check_imports.py "$stage/Quillon.exe" \
  tests/release/imports.txt

echo "== The bundled example, with the stripped exe"
bash tools/example.sh "$stage/Quillon.exe"

# Text files for Windows: CR LF line ends.
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" > "$2"; }
crlf LICENSE "$stage/LICENSE.txt"
sed "s/@VERSION@/$version/g" package/README.txt > "$scratch/README.txt"
crlf "$scratch/README.txt" "$stage/README.txt"

mkdir -p dist
zip=dist/$name.zip
# The files get the last commit's time rather than the moment of packaging.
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
