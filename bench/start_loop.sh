#!/bin/bash
# How often Wine refuses to start a process. A Windows program
# (tests/tools/start_loop.cc) starts Quillon.exe COUNT times in a row, and
# Quillon starts the stand-in stitcher each time: two process starts a run.
# It counts the starts of Quillon that CreateProcessA refused (by error
# code) and the runs that ended (by exit code); Quillon's log gives the runs
# in which Quillon's own start of the stitcher was refused. A figure, not a
# test: at about one refused start in 8,000 it takes thousands of runs to
# see one.
#
#   bash bench/start_loop.sh [COUNT]     (default 10000)
#
# Runs Wine as the tests do, through the build's wine-run (which turns
# address randomisation off); QUILLON_WINE_RANDOMIZE=1 leaves it on, as it
# was before. The Windows build is build/windows (QUILLON_BUILD overrides
# it) and is built when needed; QUILLON_WINE_RUN names another wine-run.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
count=${1:-10000}
build=${QUILLON_BUILD:-$root/build/windows}
wine_run=${QUILLON_WINE_RUN:-$build/wine-run}
if [ -z "${QUILLON_BUILD:-}" ]; then
  cmake --preset windows -S "$root" >/dev/null
fi
cmake --build "$build" --target Quillon ptstitcher start_loop >/dev/null

win() { echo "Z:${1//\//\\}"; }
"$root/tests/wine/setup.sh" "$wine_run" >/dev/null
work=$(mktemp -d "$build/start-loop.XXXXXX")
# Counted from Quillon's log also when the loop is stopped early.
finish() {
  local log=$work/app/Quillon.log
  echo "stitcher_refused $(grep -c '^Win32 Error.  Code: 1359\.' "$log")"
  echo "other_win32_errors $(grep '^Win32 Error' "$log" | grep -vc '1359\.')"
  rm -rf "$work"
  "$root/tests/wine/cleanup.sh" "$wine_run" >/dev/null
}
trap finish EXIT
mkdir -p "$work/app" "$work/images"
cp "$build/Quillon.exe" "$build/standin/ptstitcher.exe" "$work/app/"
: >"$work/images/img1.tif"
printf 'p f2 w3000 h1500 v360 n"TIFF"\r\no w4000 h3000 f0 n"%s"\r\n' \
  "$(win "$work/images/img1.tif")" >"$work/pano.txt"
printf '"%s" -o out.tif "%s"' "$(win "$work/app/Quillon.exe")" \
  "$(win "$work/pano.txt")" >"$work/command"

randomize=off
if [ -n "${QUILLON_WINE_RANDOMIZE:-}" ]; then randomize=on; fi
echo "== $count runs of Quillon.exe with the stand-in, address randomisation" \
     "$randomize (randomize_va_space $(cat /proc/sys/kernel/randomize_va_space))"
STANDIN_RECORD=NUL "$wine_run" "$build/tools/start_loop.exe" "$count" \
  "$(win "$work/command")" </dev/null
