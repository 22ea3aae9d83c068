#!/bin/bash
# Reads what ctest printed for each preset, one file per preset named after
# it, and prints one line for all of them:
#
#   All presets: N tests, N passed, N failed, N skipped (PRESET: N, ...)
#
#   tools/count-tests.sh FILE...
#
# ctest's own summary counts a skipped test (exit code 77, a skip
# expression) as passed, and leaves a disabled one out: so each test is
# counted by its own result line, a pass only where ctest says "Passed",
# and every test that ctest lists as not run ("The following tests did not
# run", whatever its reason) as skipped. A test that fits neither that list
# nor the failed one fails the count, rather than being read as a pass.
set -euo pipefail
passed=0 failed=0 skipped=0 where=""
for file in "$@"; do
  read -r p f s n < <(awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      n++
      if ($0 ~ / Passed +[0-9.]+ sec$/) p++
      next
    }
    /^The following tests did not run:$/ { list = "s"; next }
    /^The following tests FAILED:$/ { list = "f"; next }
    list != "" && /^\t *[0-9]+ - / { count[list]++; next }
    { list = "" }
    END { print p + 0, count["f"] + 0, count["s"] + 0, n + 0 }' "$file")
  preset=$(basename "$file")
  if [[ $((p + f + s)) -ne $n ]]; then
    echo "count-tests: $preset: $n tests, of which $p passed, $f failed and" \
         "$s did not run: ctest printed a result this script cannot read" >&2
    exit 1
  fi
  passed=$((passed + p)) failed=$((failed + f)) skipped=$((skipped + s))
  [[ $s -eq 0 ]] || where+="${where:+, }$preset: $s"
done
line="All presets: $((passed + failed + skipped)) tests, $passed passed,"
line+=" $failed failed, $skipped skipped"
echo "$line${where:+ ($where)}"
