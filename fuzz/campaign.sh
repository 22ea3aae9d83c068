#!/bin/bash
# The long campaign: each target for RUNS executions (default 10 million),
# two at a time, from the committed seeds. Logs and any crash land in
# BUILD/fuzz/campaign/.
#   campaign.sh BUILD_DIR [RUNS] [TARGET...]
set -u
build=$1 runs=${2:-10000000}
shift 2 || shift $#
targets=${*:-"fuzz_script_lines fuzz_command_line fuzz_relative_path fuzz_image_line"}
src=$(cd "$(dirname "$0")" && pwd)
out=$build/fuzz/campaign
mkdir -p "$out"
# A short allocation history and a small quarantine: the targets allocate
# a lot, and ASan's bookkeeping would otherwise set the pace.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=2:quarantine_size_mb=16}
# Image lines cost the most per input; a few lines are enough for them.
max_len() { case $1 in fuzz_image_line) echo 256 ;; fuzz_relative_names) echo 96 ;; *) echo 1024 ;; esac; }
run() {
  local t=$1
  mkdir -p "$out/$t/corpus" "$out/$t/artifacts"
  /usr/bin/time -v "$build/fuzz/$t" -runs="$runs" -max_len="$(max_len "$t")" -timeout=10 \
    -print_final_stats=1 -artifact_prefix="$out/$t/artifacts/" \
    "$out/$t/corpus" "$src/corpus/$t" >"$out/$t.log" 2>&1
  echo "$t exit $?" >>"$out/summary"
}
# Two at a time: a new one starts as soon as either slot is free.
running=0
for t in $targets; do
  if [ $running -ge 2 ]; then wait -n; running=$((running - 1)); fi
  run "$t" &
  running=$((running + 1))
done
wait
