// One baseline (load, cut, save) and one script pass as the run does it,
// on the same generated script, for counting instructions:
//
//   valgrind --tool=callgrind --toggle-collect="RunBaseline*"
//     build/bench/bench/pass_instructions 10000
//   (and again with --toggle-collect='RunPass*')
//
// Instruction counts do not depend on what else the machine is doing, so
// they give the pass's ratio to the baseline where wall time is noisy.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_os.h"
#include "bench_script.h"
#include "log/console.h"
#include "log/run_log.h"
#include "script/script_pass.h"

namespace {

constexpr const char* kScript = "C:\\work\\pano.txt";
constexpr const char* kCopy = "D:\\shots\\row 0\\pano.txt.tmp.txt";

struct Machine {
  explicit Machine(const std::string& script) {
    os.AddFolder("C:\\Stitch Tools");
    os.AddFolder("D:\\shots\\row 0");
    os.AddFile(kScript, script);
  }
  quillon_bench::BenchOs os{/*keep_files=*/true};
  quillon::Console console{os};
  quillon::RunLog log{os, console, quillon::LeadBytes()};
};

}  // namespace

__attribute__((noinline)) void RunBaseline(Machine& m) {
  std::vector<std::string> lines =
      quillon::CutLines(quillon::LoadFile(m.os, kScript));
  quillon::SaveLines(m.os, kCopy, lines);
}

__attribute__((noinline)) void RunPass(Machine& m) {
  quillon::ScriptPassState state;
  state.ScriptName = kScript;
  m.log.HoldRecords();
  quillon::RunScriptPass(m.os, m.log, quillon::LeadBytes(), state);
  m.log.WritePending();
  m.console.Flush();
}

int main(int argc, char** argv) {
  const int images = argc > 1 ? std::atoi(argv[1]) : 10000;
  Machine m(quillon_bench::MakeScript(images));
  RunBaseline(m);
  m.os.DeleteFile(kCopy);
  RunPass(m);
  std::printf("%d images, copy %zu bytes\n", images,
              m.os.Contents(kCopy).size());
  return 0;
}
