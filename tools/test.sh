#!/bin/bash
# Installs what is missing, builds every preset and runs every test: the
# native unit tests, the same with AddressSanitizer and UBSan, the fuzz
# targets as a short regression, Quillon.exe with its unit and end-to-end
# tests under Wine, and last the same for the 32-bit Quillon.exe under
# 32-bit Wine (they use the windows preset's launcher and exe too). The
# output ends with one line for all presets: "All presets: N passed, N
# failed, N skipped" (skipped: what the 32-bit route leaves out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh all

summary=$(mktemp)
trap 'rm -f "$summary" "$summary".*' EXIT

# Every preset, named here: one that goes missing fails the run.
for preset in native sanitize fuzz windows windows32; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  if [[ $preset == windows32 ]]; then
    # Whether this machine runs them at all, or reports them as skipped
    # (on CI, CI=true, as failed).
    tests/wine/route32.sh build/windows32/wine-run || true
  fi
  ctest --preset "$preset" | tee "$summary.$preset"
done

# ctest closes the last preset with the tests it left out, not its summary:
# the run ends with one line for all of them.
passed=0 failed=0 skipped=0
for preset in native sanitize fuzz windows windows32; do
  read -r p total < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\1 \2/p' \
                        "$summary.$preset")
  failed=$((failed + p)); passed=$((passed + total - p))
  skipped=$((skipped + $(grep -c 'Not Run (Disabled)' "$summary.$preset" || true)))
done
echo
echo "All presets: $passed passed, $failed failed, $skipped skipped"
