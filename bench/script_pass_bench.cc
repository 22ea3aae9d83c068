// The script pass on generated scripts, the log going to the in-memory
// double, beside a baseline that loads, cuts and saves the same bytes
// without rewriting them.
//
// Counters: ns_per_line (per script line); for the pass, ratio (its time
// over the baseline's, both measured in the same iterations), and
// core_ns_per_line and core_ratio, the same less the time spent inside the
// double's calls (which stand for the system's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench_machine.h"
#include "bench_script.h"
#include "script/image_line.h"
#include "script/script_context.h"

namespace {

using Clock = std::chrono::steady_clock;
using quillon_bench::kCopy;
using quillon_bench::kScript;
using quillon_bench::Machine;

size_t LineCount(const std::string& script) {
  return quillon::CutLines(script).size();
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void BM_Baseline(benchmark::State& state) {
  const std::string script = quillon_bench::MakeScript(state.range(0));
  Machine m(script);
  double base_s = 0;
  for (auto _ : state) {
    m.Reset();
    auto t0 = Clock::now();
    RunBaseline(m);
    double s = Seconds(t0, Clock::now());
    state.SetIterationTime(s);
    base_s += s;
  }
  const double lines = static_cast<double>(LineCount(script));
  state.counters["ns_per_line"] = base_s * 1e9 / (lines * state.iterations());
  state.SetBytesProcessed(state.iterations() * script.size());
}

void BM_ScriptPass(benchmark::State& state) {
  const std::string script = quillon_bench::MakeScript(state.range(0));
  Machine m(script);
  double pass_s = 0, base_s = 0, os_s = 0;
  for (auto _ : state) {
    m.Reset();
    auto t0 = Clock::now();
    RunBaseline(m);
    auto t1 = Clock::now();
    m.Reset();
    const double os_before = m.os.os_seconds;
    auto t2 = Clock::now();
    RunPass(m);
    auto t3 = Clock::now();
    os_s += m.os.os_seconds - os_before;
    double pass = Seconds(t2, t3);
    state.SetIterationTime(pass);
    pass_s += pass;
    base_s += Seconds(t0, t1);
  }
  if (m.os.Contents(kCopy).empty()) state.SkipWithError("no fixed copy");
  const double lines = static_cast<double>(LineCount(script));
  state.counters["ns_per_line"] = pass_s * 1e9 / (lines * state.iterations());
  state.counters["baseline_ns_per_line"] =
      base_s * 1e9 / (lines * state.iterations());
  state.counters["ratio"] = pass_s / base_s;
  // The pass less the time spent inside the double (log appends, reads,
  // the copy's write): Quillon's own share.
  state.counters["core_ns_per_line"] =
      (pass_s - os_s) * 1e9 / (lines * state.iterations());
  state.counters["core_ratio"] = (pass_s - os_s) / base_s;
  state.counters["fixed_names"] = quillon_bench::FixedNames(state.range(0));
  state.SetBytesProcessed(state.iterations() * script.size());
}

// One image line of |range| tokens, an image name among every hundred: the
// bytes per second must not fall as the line grows.
void BM_LongLine(benchmark::State& state) {
  std::string line = "o";
  for (int i = 0; i < state.range(0); ++i)
    line += i % 100 == 50 ? " n\"D:\\shots\\row 1\\img00001.tif\"" : " v50";
  Machine m("");
  quillon::ScriptContext context{m.os, m.log, quillon::LeadBytes()};
  const std::string script = kScript;
  for (auto _ : state) {
    std::string fixed;
    benchmark::DoNotOptimize(
        quillon::FixImageLine(context, line, script, fixed));
    state.PauseTiming();
    m.Reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * line.size());
}

BENCHMARK(BM_Baseline)->Arg(1000)->Arg(10000)->Arg(100000)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScriptPass)->Arg(1000)->Arg(10000)->Arg(100000)
    ->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongLine)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
