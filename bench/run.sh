#!/bin/bash
# Builds and runs every benchmark and prints a table of the figures with
# their targets.
#
#   bash bench/run.sh              native figures, then those under Wine
#   QUILLON_BENCH_NO_WINE=1 bash bench/run.sh   native figures only
#
# Build folders (made when missing): build/bench (native, Release) and
# build/bench-windows (cross-compiled, with its own Wine prefix); override
# with QUILLON_BENCH_NATIVE and QUILLON_BENCH_WINDOWS.
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
native=${QUILLON_BENCH_NATIVE:-$src/build/bench}
windows=${QUILLON_BENCH_WINDOWS:-$src/build/bench-windows}
out=$native/bench-results
mkdir -p "$out"

echo "== building native benchmarks in $native" >&2
cmake -S "$src" -B "$native" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON \
  >"$out/configure.log"
cmake --build "$native" -j2 --target script_pass_bench peak_memory \
  >"$out/build.log"

echo "== script pass against load, cut and save" >&2
# Medians of 5 repetitions: other work on the machine shows as outliers.
"$native/bench/script_pass_bench" --benchmark_min_time=0.5 \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/script_pass.json" --benchmark_out_format=json >&2
echo "== peak memory, 100,000 images" >&2
"$native/bench/peak_memory" 100000 | tee "$out/peak_memory.txt" >&2

: >"$out/wine.txt"
if [ -z "${QUILLON_BENCH_NO_WINE:-}" ]; then
  echo "== building the Windows programs in $windows" >&2
  cmake -S "$src" -B "$windows" \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >"$out/configure-windows.log"
  cmake --build "$windows" -j2 --target Quillon ptstitcher launch \
    >"$out/build-windows.log"
  echo "== under Wine" >&2
  python3 "$src/bench/wine_bench.py" "$windows" | tee "$out/wine.txt" >&2
fi

python3 - "$out" <<'PY'
import json, sys
out = sys.argv[1]
rows = []
bench = json.load(open(out + "/script_pass.json"))["benchmarks"]
for b in bench:
    if b.get("aggregate_name", "median") != "median":
        continue
    name = b["run_name"].split("/manual_time")[0]
    if name.startswith("BM_ScriptPass"):
        rows.append(("script pass, %s images" % name.split("/")[1],
                     "%.0f ns/line" % b["ns_per_line"],
                     "%.2fx baseline (less the double: %.2fx)" %
                     (b["ratio"], b["core_ratio"]), "<= 3x"))
    elif name.startswith("BM_LongLine"):
        rows.append(("one image line of %s tokens" % name.split("/")[1],
                     "%.0f MB/s" % (b["bytes_per_second"] / 1e6), "", "flat"))
    else:
        rows.append(("baseline load+cut+save, %s images" % name.split("/")[1],
                     "%.0f ns/line" % b["ns_per_line"], "", ""))
pm = dict(l.split(None, 1) for l in open(out + "/peak_memory.txt") if l.strip())
rows.append(("peak memory, 100,000 images",
             "%.1f MB" % (int(pm["run_peak_heap"]) / 1e6),
             "%.2fx script (%.1f MB)" % (float(pm["peak_over_size"]),
                                        int(pm["script_bytes"]) / 1e6),
             "<= 3x size + 4 MiB = %.1f MB" % (int(pm["target_bytes"].split()[0]) / 1e6)))
wine = {}
for l in open(out + "/wine.txt"):
    parts = l.split()
    if len(parts) >= 2:
        wine[parts[0]] = float(parts[1])
if wine:
    rows += [
        ("Wine: stand-in alone, 10,000 images", "%.0f ms" % wine["standin_alone_wall"], "", ""),
        ("Wine: Quillon + stand-in, 10,000 images", "%.0f ms" % wine["quillon_with_standin_wall"],
         "+%.0f ms, %.2fx" % (wine["extra_wall"], wine["wall_ratio"]), "extra <= 1500 ms"),
        ("Wine: Quillon CPU, 3 s stitch", "%.0f ms" % wine["cpu_run_with_3s_stitch"],
         "0 s stitch: %.0f ms" % wine["cpu_run_with_0s_stitch"], "<= 30 ms"),
        ("Wine: any process's start (stand-in, 0 s)", "%.0f ms CPU" % wine["cpu_standin_alone"], "", ""),
        ("Wine: Quillon + stand-in, 1 image", "%.0f ms" % wine["one_image_quillon_wall"],
         "+%.0f ms over the stand-in alone" % wine["one_image_extra_wall"], "no slower"),
        ("Wine: WriteLog per message", "%.0f us wall" % wine["writelog_wall_per_message"],
         "%.0f us CPU" % wine["writelog_cpu_per_message"], ""),
    ]
w = [max(len(r[i]) for r in rows) for i in range(4)]
print()
print("%-*s  %*s  %-*s  %s" % (w[0], "figure", w[1], "value", w[2], "", "target"))
for r in rows:
    print("%-*s  %*s  %-*s  %s" % (w[0], r[0], w[1], r[1], w[2], r[2], r[3]))
PY
