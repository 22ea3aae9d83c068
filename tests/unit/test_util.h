// Shared pieces of the unit tests.
#ifndef QUILLON_TESTS_UNIT_TEST_UTIL_H_
#define QUILLON_TESTS_UNIT_TEST_UTIL_H_

#include <string>
#include <vector>

#include "log/console.h"
#include "log/run_log.h"
#include "os/os_fake.h"
#include "script/script_context.h"

namespace quillon {

// A fake machine with a console and a run log on it. Quillon lies in
// C:\Stitch Tools\, so its log is C:\Stitch Tools\Quillon.log.
struct FakeScene {
  static constexpr const char* kLogName = "C:\\Stitch Tools\\Quillon.log";

  FakeScene() { os.AddFolder("C:\\Stitch Tools"); }

  FakeOs os;
  Console console{os};
  RunLog log{os, console, LeadBytes()};
  ScriptContext context() { return ScriptContext{os, log, os.lead_bytes}; }
  std::string log_file() const { return os.Contents(kLogName); }
};

// Text with "(dq)" written for each double quote, as in the examples.
std::string Dq(const std::string& text);

// Each line followed by CR LF: what the console and the log hold.
std::string Crlf(const std::vector<std::string>& lines);

// The typical run: Quillon in C:\Stitch Tools\, started with -o,
// C:\out\pano.tif and the script C:\work\pano.txt, whose images lie on
// D:\shots\ (one with a blank, one in a subfolder, one relative).
extern const char kTypicalScript[];  // C:\work\pano.txt
extern const char kTypicalCopy[];    // D:\shots\pano.txt.tmp.txt
extern const char kTypicalExec[];    // the stitcher's command line
std::string TypicalScriptBytes();    // mixed line ends
std::string TypicalCopyBytes();      // what the stitcher must read
std::vector<std::string> TypicalRecords();  // the log records, in order
void StageTypicalRun(FakeOs& os);

// Limits the user's guide promises, as numbers: the tests hold the code to
// them rather than reading its own constants back. A run waits at most 5 s
// for a log that another program holds; records held back during the pass
// are appended in batches of 64 KB.
constexpr uint32_t kPromisedLogWaitMs = 5000;
constexpr size_t kPromisedBatchBytes = 64 * 1024;

}  // namespace quillon

#endif  // QUILLON_TESTS_UNIT_TEST_UTIL_H_
