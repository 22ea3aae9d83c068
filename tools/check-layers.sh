#!/bin/bash
# The layers depend one way only: os <- paths <- log <- script <- run.
# Fails, naming the include, when a lower layer includes a higher one.
set -euo pipefail
src=$(cd "$(dirname "$0")/../src" && pwd)
layers=(os paths log script run)
bad=0
for ((i = 0; i < ${#layers[@]}; i++)); do
  for ((j = i + 1; j < ${#layers[@]}; j++)); do
    if grep -rn "#include \"${layers[j]}/" "$src/${layers[i]}"; then
      echo "${layers[i]}/ must not include ${layers[j]}/" >&2
      bad=1
    fi
  done
done
[[ $bad -eq 0 ]] && echo "layers in order: ${layers[*]}"
exit $bad
