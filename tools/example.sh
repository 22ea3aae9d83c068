#!/bin/bash
# Builds Quillon.exe and runs it under Wine on the bundled example, with the
# stand-in stitcher in place of ptstitcher.exe.
#
# The example's images lie on drive S: (a folder mapped in Wine), the script
# example/pano.txt names them by absolute paths, one with a blank, one in a
# subfolder, one in the parent folder. Quillon writes a fixed copy with
# relative names beside the first image, runs the stitcher on it, and
# deletes it; the stand-in stitcher reports which images it can open, and
# exits 0 only when it read the copy and found every image.
#
#   tools/example.sh [--win32] [QUILLON_EXE]
#
# runs the build's Quillon.exe, or the one given (tools/package.sh gives the
# stripped copy that goes into the zip). With --win32, the 32-bit build's
# Quillon.exe and stand-in run under 32-bit Wine, watched by
# tests/wine/watch.py: Wine's start.exe answers 0 for a 32-bit program that
# the emulation ended with a signal, so the run fails only through it.
# Installs only what it needs; the tests' own packages are installed by
# tools/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=windows deps=example
if [[ ${1:-} == --win32 ]]; then
  preset=windows32 deps=example32
  shift
fi
exe=${1:+$(realpath "$1")}
cd "$root"

tools/install-deps.sh $deps
cmake --preset $preset -DQUILLON_TESTS=OFF >/dev/null
cmake --build --preset $preset --target Quillon ptstitcher

build=$root/build/$preset
exe=${exe:-$build/Quillon.exe}
wine_run=$build/wine-run
prefix=$build/wineprefix
watch=()
if [[ $preset == windows32 ]]; then
  tests/wine/route32.sh "$wine_run"
  watch=(python3 "$root/tests/wine/watch.py")
fi
tests/wine/setup.sh "$wine_run" >/dev/null

# A fresh copy of the example, so the repository stays as it is.
work=$build/example
rm -rf "$work"
mkdir -p "$work"
cp -r example/images "$work/images"
mkdir -p "$work/work"
cp example/pano.txt "$work/work/pano.txt"
tools="$prefix/drive_c/Stitch Tools"
mkdir -p "$tools"
cp "$exe" "$tools/Quillon.exe"
cp "$build/standin/ptstitcher.exe" "$tools/ptstitcher.exe"
rm -f "$tools/Quillon.log" "$tools/ptstitcher.record"
ln -sfn "$work/images" "$prefix/dosdevices/s:"
trap 'rm -f "$prefix/dosdevices/s:"; tests/wine/cleanup.sh "$wine_run" >/dev/null' EXIT

script="Z:${work//\//\\}\\work\\pano.txt"
echo "== The script, $script:"
cat "$work/work/pano.txt"
echo
echo "== Quillon.exe -o C:\\out\\pano.tif $script"
echo
set +e
STANDIN_VERBOSE=1 ${watch[@]+"${watch[@]}"} "$wine_run" \
  "C:\\Stitch Tools\\Quillon.exe" -o 'C:\out\pano.tif' "$script" \
  </dev/null | tr -d '\r'
code=${PIPESTATUS[0]}
set -e
echo
if [[ ${#watch[@]} -gt 0 && $code -eq 125 ]]; then
  echo "== Quillon or the stitcher did not end normally: the watcher's" \
       "reasons are above (\"watch: FAILED\")" >&2
else
  echo "== Exit code: $code (the stitcher's; the stand-in gives 0 only when every image was found)"
fi
echo "== C:\\Stitch Tools\\Quillon.log:"
tr -d '\r' < "$tools/Quillon.log"
echo "== Left in S:\\shots (the fixed copy is gone):"
ls -A "$work/images/shots"
if cmp -s example/pano.txt "$work/work/pano.txt"; then
  echo "== The script is unchanged."
else
  echo "== The script was changed!" >&2
  exit 1
fi
exit "$code"
