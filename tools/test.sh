#!/bin/bash
# Installs what is missing, builds every preset and runs every test: the
# native unit tests, the same with AddressSanitizer and UBSan, the fuzz
# targets as a short regression, Quillon.exe with its unit and end-to-end
# tests under Wine, and last the same for the 32-bit Quillon.exe under
# 32-bit Wine (they use the windows preset's launcher and exe too). The
# output ends with one line for all presets (tools/count-tests.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh all

summary=$(mktemp -d)
trap 'rm -rf "$summary"' EXIT

# Every preset, named here: one that goes missing fails the run.
presets=(native sanitize fuzz windows windows32)
for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  if [[ $preset == windows32 ]]; then
    # Whether this machine runs them at all, or reports them as skipped
    # (on CI, CI=true, as failed).
    tests/wine/route32.sh build/windows32/wine-run || true
  fi
  ctest --preset "$preset" | tee "$summary/$preset"
done

# ctest closes the last preset with the tests it left out, not its summary,
# and its summaries count a skipped test as passed: the run ends with one
# line for all of them.
echo
tools/count-tests.sh "${presets[@]/#/$summary/}"
