// Every system call that can fail, failing in turn: for each kind of call
// and N = 1, 2, ... until no fault fires, the Nth such call of a whole run
// fails. Whatever fails, the script is untouched, no copy is left, the log
// only grows, and the run either ends with 1 and its one failure message as
// the last record, or swallows the failure (a log-file failure, the
// cleanup's delete, a console flush) and goes on as usual. The pass's
// records are held back and appended together; a long pass appends once
// in the middle as well, and those appends fail in turn like any other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>

#include "run/main_run.h"
#include "test_util.h"

namespace quillon {
namespace {

using Call = FakeOs::Call;
using Strings = std::vector<std::string>;

const std::string kLog = FakeScene::kLogName;
const std::string kEarlier = "earlier run\r\nWin32 Error.  Code: 2.\nx\r\n";

struct Kind {
  Call call;
  uint32_t error;  // what the system would plausibly say
};

const Kind kKinds[] = {
    {Call::kModuleFileName, 122},      // ERROR_INSUFFICIENT_BUFFER
    {Call::kFullPath, 206},            // ERROR_FILENAME_EXCED_RANGE
    {Call::kCreateFile, 5},            // ERROR_ACCESS_DENIED
    {Call::kCreateFile, 32},           // ERROR_SHARING_VIOLATION
    {Call::kSeek, 1117},               // ERROR_IO_DEVICE
    {Call::kReadFile, 23},             // ERROR_CRC
    {Call::kWriteFile, 112},           // ERROR_DISK_FULL
    {Call::kCloseHandle, 6},           // ERROR_INVALID_HANDLE
    {Call::kFindFile, 5},
    {Call::kDeleteFile, 32},
    {Call::kConsoleWrite, 232},        // ERROR_NO_DATA: the reader has gone
    {Call::kCreateProcess, 2},         // ERROR_FILE_NOT_FOUND
    {Call::kWaitForProcess, 6},
    {Call::kGetExitCodeProcess, 5},
    {Call::kAddControlHandler, 87},    // ERROR_INVALID_PARAMETER
    {Call::kCreateJob, 5},
    {Call::kAssignProcess, 5},         // a job that forbids nesting
    {Call::kResumeThread, 5},
};

// One run on a fresh machine, with the Nth call of |kind| failing (N = 0:
// none), and what it left.
struct Outcome {
  FakeOs os;
  int exit_code = 0;
  std::string script;      // the script's bytes before the run
  std::string child_copy;  // the copy as the stitcher saw it
};

// A script whose "Fixed" records come to more than the log holds back at
// once, so that one append happens in the middle of the pass.
std::string LongScriptBytes() {
  std::string bytes = "o w1000 nD:\\shots\\first.tif\r\n";
  const std::string folder(150, 'f');
  size_t records = 0;
  for (int i = 0; records < RunLog::kHeldBytes * 3 / 2; ++i) {
    std::string name = "sub\\" + folder + std::to_string(i) + ".tif";
    bytes += "o w1000 nD:\\shots\\" + name + "\r\n";
    records += name.size() + 10;
  }
  return bytes;
}

void RunOnce(Outcome& out, FakeOs::StdOut std_out, bool read_only_log,
             bool long_pass, const Kind* kind, int n) {
  FakeOs& os = out.os;
  StageTypicalRun(os);
  out.script = long_pass ? LongScriptBytes() : TypicalScriptBytes();
  os.AddFile(kTypicalScript, out.script);
  os.std_out = std_out;
  os.AddFile(kLog, kEarlier);
  if (read_only_log) os.SetReadOnly(kLog, true);
  os.on_child_run = [&out](const std::string& command_line) {
    // The copy the command line names: the usual one, or the next.
    const std::string copy = command_line.substr(command_line.rfind(' ') + 1);
    out.child_copy = out.os.Contents(copy);
  };
  if (kind) os.FailCall(kind->call, kind->error, n);
  out.exit_code = Run(os);
}

// The records a run appended to the log, each without its CR LF. Injected
// faults write nothing, so every record here is whole.
Strings Appended(const FakeOs& os, std::string* error) {
  std::string log = os.Contents(kLog);
  if (log.compare(0, kEarlier.size(), kEarlier) != 0) {
    *error = "the earlier records were touched";
    return {};
  }
  Strings records;
  std::string rest = log.substr(kEarlier.size());
  size_t at = 0;
  while (at < rest.size()) {
    size_t end = rest.find("\r\n", at);
    if (end == std::string::npos) {
      *error = "a record without its line end";
      break;
    }
    records.push_back(rest.substr(at, end - at));
    at = end + 2;
  }
  return records;
}

size_t Find(const Strings& journal, const std::string& entry) {
  return static_cast<size_t>(
      std::find(journal.begin(), journal.end(), entry) - journal.begin());
}

size_t FindLast(const Strings& journal, const std::string& entry) {
  auto it = std::find(journal.rbegin(), journal.rend(), entry);
  return it == journal.rend() ? journal.size()
                              : static_cast<size_t>(journal.rend() - it - 1);
}

// Checks one faulted run against the run without faults; "" when sound,
// else what went wrong.
std::string Judge(const Outcome& run, const Outcome& base, const Kind& kind,
                  bool* swallowed) {
  const FakeOs& os = run.os;
  if (os.Contents(kTypicalScript) != run.script)
    return "the script changed";
  if (os.open_handles() != 0) return "a file handle was left open";
  // A refused open of the copy sends the run on to the next name.
  const std::string numbered = "D:\\shots\\pano.txt.2.tmp.txt";
  const bool copy_left = os.Exists(kTypicalCopy) || os.Exists(numbered);
  if (copy_left && kind.call != Call::kDeleteFile) return "a copy was left";

  std::string error;
  Strings records = Appended(os, &error);
  if (!error.empty()) return error;
  Strings expected = Appended(base.os, &error);
  // A stitcher that Windows gave no place in a job of Quillon's (its own
  // and the stitcher's refused) is said to run outside it, after its
  // command line.
  for (const FakeOs::Started& s : os.started) {
    if (!s.ran || s.job != kNullHandle || s.own_job != kNullHandle) continue;
    auto exec = std::find_if(expected.begin(), expected.end(),
                             [](const std::string& record) {
                               return record.rfind("Exec: ", 0) == 0;
                             });
    if (exec != expected.end())
      expected.insert(exec + 1, "Cancel will not end the stitcher: it runs "
                                "outside Quillon's job");
  }

  const std::string copy_key = "open D:\\SHOTS\\PANO.TXT.TMP.TXT";
  const std::string log_key = "open C:\\STITCH TOOLS\\QUILLON.LOG";
  if (run.exit_code == 1) {
    *swallowed = false;
    if (copy_left) return "a copy was left after a failure";
    if (records.empty()) return "exit code 1 without a failure record";
    Strings before(records.begin(), records.end() - 1);
    if (std::find(expected.begin(), expected.end(), records.back()) !=
        expected.end())
      return "exit code 1, but the last record is no failure: " +
             records.back();
    if (before.size() > expected.size() ||
        !std::equal(before.begin(), before.end(), expected.begin()))
      return "the records before the failure are not the run's own";
    const std::string line = records.back() + "\r\n";
    if (os.std_out == FakeOs::StdOut::kChar &&
        (os.console.size() < line.size() ||
         os.console.compare(os.console.size() - line.size(), line.size(),
                            line) != 0))
      return "the failure is not the console's last line";
    // A copy that was written is gone before the failure is logged.
    if (Find(os.journal, copy_key) < os.journal.size() &&
        Find(os.journal, "delete D:\\SHOTS\\PANO.TXT.TMP.TXT") >
            FindLast(os.journal, log_key))
      return "the copy was deleted after the failure was logged";
    return "";
  }

  *swallowed = true;
  if (run.exit_code != base.exit_code) return "a different exit code";
  if (os.started.size() != 1) return "the stitcher was not started as usual";
  const std::string usual = base.os.started[0].command_line;
  std::string moved = usual;
  moved.replace(moved.find(kTypicalCopy), strlen(kTypicalCopy), numbered);
  if (os.started[0].command_line == moved && kind.call == Call::kCreateFile) {
    // Read as the usual run: the numbered name for the usual one, and the
    // first "Writing script to" once.
    for (std::string& record : records) {
      size_t at = record.find(numbered);
      if (at != std::string::npos)
        record.replace(at, numbered.size(), kTypicalCopy);
    }
    records.erase(std::unique(records.begin(), records.end()), records.end());
  } else if (os.started[0].command_line != usual) {
    return "the stitcher was not started as usual";
  }
  if (run.child_copy != base.child_copy) return "the stitcher saw another copy";
  // A failed append loses the records it carried, and no others: what is
  // left is the run's records less one stretch of them.
  if (records.size() > expected.size()) return "a record was written twice";
  size_t head = 0;
  while (head < records.size() && records[head] == expected[head]) ++head;
  const size_t tail = records.size() - head;
  if (!std::equal(records.begin() + head, records.end(),
                  expected.end() - tail))
    return "more than one append's records are missing";
  return "";
}

struct Scene {
  const char* name;
  FakeOs::StdOut std_out;
  bool read_only_log;
  bool long_pass;
};

TEST(FaultSweep, EverySystemCallFailingInTurn) {
  const Scene scenes[] = {
      {"console", FakeOs::StdOut::kChar, false, false},
      {"pipe", FakeOs::StdOut::kPipe, false, false},
      {"read-only log", FakeOs::StdOut::kChar, true, false},
      {"long pass", FakeOs::StdOut::kPipe, false, true},
  };
  for (const Scene& scene : scenes) {
    Outcome base;
    RunOnce(base, scene.std_out, scene.read_only_log, scene.long_pass,
            nullptr, 0);
    ASSERT_EQ(base.exit_code, 0) << scene.name;
    if (!scene.long_pass) {
      ASSERT_EQ(base.child_copy, TypicalCopyBytes()) << scene.name;
    }
    std::ostringstream summary;
    summary << "[sweep] " << scene.name << ":";
    for (const Kind& kind : kKinds) {
      int failed = 0, swallowed = 0;
      for (int n = 1;; ++n) {
        Outcome run;
        RunOnce(run, scene.std_out, scene.read_only_log, scene.long_pass,
                &kind, n);
        if (run.os.calls(kind.call) < n) break;  // no Nth call: done
        bool was_swallowed = false;
        std::string verdict = scene.read_only_log
                                  ? std::string()
                                  : Judge(run, base, kind, &was_swallowed);
        if (scene.read_only_log) {
          // The log cannot be written at all: it only must stay as it was.
          if (run.os.Contents(kLog) != kEarlier) verdict = "the log changed";
          if (run.os.Exists(kTypicalCopy) && kind.call != Call::kDeleteFile)
            verdict = "a copy was left";
          if (run.os.open_handles() != 0) verdict = "a handle was left open";
          was_swallowed = run.exit_code == 0;
        }
        EXPECT_EQ(verdict, "")
            << scene.name << ": " << FakeOs::CallName(kind.call) << " #" << n
            << " failing with " << kind.error << "\nconsole:\n"
            << run.os.console << "\nlog:\n" << run.os.Contents(kLog);
        ++(was_swallowed ? swallowed : failed);
      }
      summary << " " << FakeOs::CallName(kind.call) << "(" << kind.error
              << ") " << failed << "/" << swallowed;
    }
    std::cout << summary.str() << " (failed/swallowed)\n";
  }
}

}  // namespace
}  // namespace quillon
