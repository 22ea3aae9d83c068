// The fake machine the pass benchmarks run on, and the two things they
// measure on it: a plain load, cut and save of the script, and the script
// pass as the run does it. The wall-time benchmark and the instruction
// count share them, so both figures are of the same work.
#ifndef QUILLON_BENCH_BENCH_MACHINE_H_
#define QUILLON_BENCH_BENCH_MACHINE_H_

#include <string>
#include <vector>

#include "bench_os.h"
#include "log/console.h"
#include "log/run_log.h"
#include "script/script_pass.h"

namespace quillon_bench {

constexpr const char* kScript = "C:\\work\\pano.txt";
constexpr const char* kLog = "C:\\Stitch Tools\\Quillon.log";
// The first image lies in D:\shots\row 0\, so the fixed copy goes there.
constexpr const char* kCopy = "D:\\shots\\row 0\\pano.txt.tmp.txt";

// A fake machine holding the script; Quillon's output goes to a pipe, its
// log records and the fixed copy to the double's disk.
struct Machine {
  explicit Machine(const std::string& script) {
    os.AddFolder("C:\\Stitch Tools");
    os.AddFolder("D:\\shots\\row 0");
    os.AddFile(kScript, script);
  }
  // Drops what the previous iteration left: the copy and the log.
  void Reset() {
    os.DeleteFile(kCopy);
    os.DeleteFile(kLog);
  }
  BenchOs os{/*keep_files=*/true};
  quillon::Console console{os};
  quillon::RunLog log{os, console, quillon::LeadBytes()};
};

}  // namespace quillon_bench

// Outside any namespace and never inlined, so that callgrind can collect
// them by name (--toggle-collect='RunBaseline*', 'RunPass*').
__attribute__((noinline)) inline void RunBaseline(quillon_bench::Machine& m) {
  std::vector<std::string> lines =
      quillon::CutLines(quillon::LoadFile(m.os, quillon_bench::kScript));
  quillon::SaveLines(m.os, quillon_bench::kCopy, lines);
}

// As the run does it: the pass's records held back and written out after
// it, so the log's appends are part of the figure.
__attribute__((noinline)) inline void RunPass(quillon_bench::Machine& m) {
  quillon::ScriptPassState state;
  state.ScriptName = quillon_bench::kScript;
  m.log.HoldRecords();
  quillon::RunScriptPass(m.os, m.log, quillon::LeadBytes(), state);
  m.log.WritePending();
  m.console.Flush();
  // The hold goes as the run's cleanup would let it go.
  if (state.FixedScriptHold != quillon::kInvalidHandle)
    m.os.CloseHandle(state.FixedScriptHold);
}

#endif  // QUILLON_BENCH_BENCH_MACHINE_H_
