#!/bin/bash
# Installs what is missing, builds every preset and runs every test: the
# native unit tests, the same with AddressSanitizer and UBSan, the fuzz
# targets as a short regression, and last Quillon.exe with its unit and
# end-to-end tests under Wine. The output ends with ctest's summary.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

tools/install-deps.sh all

for preset in native sanitize $(grep -q '"name": "fuzz"' CMakePresets.json && echo fuzz) windows; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
