#!/bin/bash
# Makes the build's Wine prefix (once) and starts a persistent wineserver,
# so that each test run of a program costs milliseconds, not a second.
set -eu
wine_run=$1
prefix=$(sed -n 's/^export WINEPREFIX=//p' "$wine_run")
mkdir -p "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's helper processes inherit the standard handles of the first program
# they see; give them /dev/null so nobody waits on a pipe they hold.
# Exits with 2 when a server is already running for this prefix: fine.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
"$wine_run" wineboot --init </dev/null >/dev/null 2>&1
"$wine_run" cmd /c exit 0 </dev/null >/dev/null 2>&1
test -d "$prefix/drive_c" && test -d "$prefix/dosdevices"
# The prefix reports Windows 10, the newest version Wine 8 knows (its own
# default is Windows 7): Quillon chooses how it starts the stitcher by the
# version Windows reports (Os::CreatesInJob). A suite that runs Quillon as on
# an older Windows says so for Quillon.exe alone, under AppDefaults, and
# takes it back; one that was ended before it could is undone here.
"$wine_run" reg add 'HKCU\Software\Wine' /v Version /d win10 /f \
  </dev/null >/dev/null 2>&1
"$wine_run" reg delete 'HKCU\Software\Wine\AppDefaults\Quillon.exe' /f \
  </dev/null >/dev/null 2>&1 || true
# Under qemu (the 32-bit route), a 32-bit program's unhandled exception
# starts winedbg, which there can take minutes to give up. With no
# debugger to start, Wine prints "wine: Unhandled ..." and ends the program
# at once with the exception's code; the 64-bit side keeps winedbg and its
# backtrace.
if grep -q '^export QEMU_LD_PREFIX=' "$wine_run"; then
  "$wine_run" reg add \
    'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
    /v Debugger /t REG_SZ /d '' /f /reg:32 </dev/null >/dev/null 2>&1
fi
# wine-run starts Wine without address randomisation where it may.
if [ -z "${QUILLON_WINE_RANDOMIZE:-}" ] && ! setarch -R true 2>/dev/null; then
  echo "note: address randomisation cannot be turned off here (setarch -R" \
       "is refused), so Wine may now and then refuse to start a program" \
       "with error 1359" >&2
fi
echo "wine prefix ready: $prefix"
