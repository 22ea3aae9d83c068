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

#include "bench_machine.h"
#include "bench_script.h"

using quillon_bench::kCopy;
using quillon_bench::Machine;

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
