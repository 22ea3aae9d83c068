#!/bin/bash
# Runs a command of the 32-bit tests once it is clear that this machine
# runs 32-bit Windows programs: i386 code through qemu, registered with
# binfmt_misc, and Debian's 32-bit Wine in the private root that WINE_RUN
# (a 32-bit build's wine-run) names. Without a command, says which it is.
#
#   route32.sh WINE_RUN [COMMAND [ARGS...]]
#
# Where the kernel has no i386 registration (no binfmt_misc, or one that
# refused it), it says so and exits 77, which ctest reports as skipped:
# that is the machine's limit, not a fault of the code. On CI (CI=true)
# it fails instead: there every stage must run. A root that is missing, or
# i386 code that does not run though the registration is there, is a fault
# of the set-up: it fails.
set -u
wine_run=$1
shift
root=$(sed -n 's/^export QEMU_LD_PREFIX=//p' "$wine_run")
# QUILLON_BINFMT names another registration file, to see the answer for
# a machine without one.
binfmt=${QUILLON_BINFMT:-/proc/sys/fs/binfmt_misc/qemu-i386}
if [[ -z $root || ! -x $root/usr/lib/wine/wine64 || ! -e $root/.stamp ]]; then
  echo "FAILED: no 32-bit Wine in ${root:-$wine_run}: run tools/install-deps.sh" >&2
  exit 1
fi
if [[ ! -e $binfmt || $(head -n 1 "$binfmt") != enabled ]]; then
  why="this machine cannot run i386 code, so no 32-bit Windows program can
be tested here: $binfmt is not registered or not enabled.
tools/install-deps.sh registers it where the kernel allows (as root)."
  ci=${CI:-}
  if [[ ${ci,,} == true || $ci == 1 ]]; then
    echo "FAILED (CI=true, where every stage must run):" $why >&2
    exit 1
  fi
  echo "SKIPPED:" $why
  exit 77
fi
# Its own C library prints its version: i386 code runs.
if ! QEMU_LD_PREFIX=$root "$root/lib/i386-linux-gnu/libc.so.6" >/dev/null; then
  echo "FAILED: i386 code does not run, though $binfmt is registered" >&2
  exit 1
fi
if [[ $# -eq 0 ]]; then
  echo "32-bit Windows programs run here: qemu-i386 through binfmt_misc," \
       "Debian's 32-bit Wine from $root"
  exit 0
fi
exec "$@"
