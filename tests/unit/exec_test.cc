// The failure of a system call as a message, and starting the stitcher.
#include <gtest/gtest.h>

#include "os/os_fake.h"
#include "run/exec.h"

namespace quillon {
namespace {

struct MessageCase {
  uint32_t code;
  const char* system_text;  // nullptr: the system has none
  const char* message;
};

TEST(LastError, FormsTheMessage) {
  const MessageCase cases[] = {
      // Two blanks after "Error.", one LF, the text trimmed at its end.
      {2, "The system cannot find the file specified.\r\n",
       "Win32 Error.  Code: 2.\nThe system cannot find the file specified"},
      {5, "Access is denied. . \t\r\n", "Win32 Error.  Code: 5.\nAccess is denied"},
      {87, "A.B. C\x01\x20.", "Win32 Error.  Code: 87.\nA.B. C"},
      {193, "  x", "Win32 Error.  Code: 193.\n  x"},
      {1234, nullptr, "Win32 Error.  Code: 1234.\n"},
      {1235, ".\r\n", "Win32 Error.  Code: 1235.\n"},
      // The code is a signed 32-bit number.
      {0x80070005u, nullptr, "Win32 Error.  Code: -2147024891.\n"},
      {0, "never used", "A Win32 API function failed"},
  };
  for (const MessageCase& c : cases) {
    FakeOs os;
    os.system_messages.clear();
    if (c.system_text) os.system_messages[c.code] = c.system_text;
    os.FailCall(FakeOs::Call::kDeleteFile, c.code);
    EXPECT_FALSE(os.DeleteFile("C:\\x"));
    EWin32Error e = LastError(os);
    EXPECT_EQ(e.message(), c.message) << c.code;
    EXPECT_EQ(e.code(), c.code);
  }
}

TEST(ExecAndWait, StartsWaitsAndGivesTheExitCode) {
  FakeOs os;
  os.child_exit_code = 3;
  std::string seen;
  os.on_child_run = [&](const std::string& line) { seen = line; };
  const std::string line = "\"C:\\Stitch Tools\\ptstitcher.exe\"  a";
  RunStop stop;
  EXPECT_EQ(ExecAndWait(os, stop, line, 5, kInvalidHandle, kInvalidHandle,
                        kInvalidHandle),
            3u);
  EXPECT_EQ(seen, line);
  ASSERT_EQ(os.started.size(), 1u);
  EXPECT_EQ(os.started[0].command_line, line);
  EXPECT_EQ(os.started[0].show_window, 5);
  EXPECT_EQ(os.started[0].std_input, kInvalidHandle);
  EXPECT_EQ(os.started[0].std_output, kInvalidHandle);
  EXPECT_EQ(os.started[0].std_error, kInvalidHandle);
  // It waits on the process once; it does not poll the exit code.
  EXPECT_EQ(os.calls(FakeOs::Call::kWaitForProcess), 1);
  EXPECT_EQ(os.calls(FakeOs::Call::kGetExitCodeProcess), 1);

  // A stitcher that itself ends with 259 (STILL_ACTIVE) ends the wait too.
  os.child_exit_code = win::STILL_ACTIVE;
  EXPECT_EQ(ExecAndWait(os, stop, line, 5, kInvalidHandle, kInvalidHandle,
                        kInvalidHandle),
            259u);
}

TEST(ExecAndWait, FailedCallsRaiseTheSystemError) {
  const std::pair<FakeOs::Call, uint32_t> cases[] = {
      {FakeOs::Call::kCreateProcess, 2},
      {FakeOs::Call::kWaitForProcess, 6},
      {FakeOs::Call::kGetExitCodeProcess, 5},
      {FakeOs::Call::kCreateProcess, 0},
  };
  for (const auto& [call, code] : cases) {
    FakeOs os;
    os.system_messages[6] = "The handle is invalid.\r\n";
    os.FailCall(call, code, 1, -1);  // inside the job and without
    try {
      RunStop stop;
      ExecAndWait(os, stop, "x", 5, kInvalidHandle, kInvalidHandle,
                  kInvalidHandle);
      ADD_FAILURE() << FakeOs::CallName(call) << " did not raise";
    } catch (const EWin32Error& e) {
      EXPECT_EQ(e.code(), code);
      os.FailCall(FakeOs::Call::kDeleteFile, code);
      os.DeleteFile("C:\\x");
      EXPECT_EQ(e.message(), LastError(os).message());
    }
    EXPECT_EQ(os.started.size(), call == FakeOs::Call::kCreateProcess ? 0u : 1u);
  }
}

// The stitcher is in the job before it runs: created inside it where the
// system can, else created suspended and assigned. Before it is created
// that way, Quillon joins a kill-on-close job of its own, so that the
// stitcher is in a job of Quillon's from its creation ("Job Objects": a
// child is in its creator's job), and goes with Quillon at every moment.
// Windows 8 and later nest the stitcher's job inside it; Windows 7 keeps
// the stitcher in Quillon's own, and a job refused it is let go. Without
// any job of Quillon's the stitcher runs all the same, and the run is told
// so before it runs ("told" below).
//
// A front end, Task Scheduler or RunAs may run Quillon in a job of its
// own, which then holds every process Quillon creates. Windows 8 and later
// nest jobs; Windows 7 puts a process in one job at most, and refuses the
// assignment with access denied (AssignProcessToJobObject): Quillon's own
// job too. The stitcher is then created with CREATE_BREAKAWAY_FROM_JOB,
// which that job allows only with JOB_OBJECT_LIMIT_BREAKAWAY_OK or
// JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK ("JOBOBJECT_BASIC_LIMIT_
// INFORMATION") and otherwise refuses with access denied (Process Creation
// Flags), and put into Quillon's job. One that broke away but is refused
// Quillon's job would be in none: it is ended, never having run, and the
// stitcher is created as it always was. The last one created is the one
// that runs.
TEST(ExecAndWait, PutsTheStitcherInTheJobBeforeItRuns) {
  using Call = FakeOs::Call;
  using OuterJob = FakeOs::OuterJob;
  struct Case {
    const char* what;
    bool job_list;  // Windows 10 and later
    bool nested;    // Windows 8 and later
    OuterJob outer;
    std::vector<std::pair<Call, int>> refused;  // how often (-1: always)
    std::vector<std::string> journal;
    size_t started;  // processes created
    bool in_job;
    bool in_own_job;  // Quillon's own
    bool broke_away;  // the stitcher that ran
  };
  const Case cases[] = {
      {"created inside the job", true, true, OuterJob::kNone, {},
       {"create job", "start in job x", "resume", "wait"}, 1, true, false,
       false},
      {"before Windows 10", false, true, OuterJob::kNone, {},
       {"create job", "create job", "join job", "start x", "assign job",
        "resume", "wait"},
       1, true, true, false},
      {"not created inside the job", true, true, OuterJob::kNone,
       {{Call::kCreateProcess, 1}},
       {"create job", "create job", "join job", "start x", "assign job",
        "resume", "wait"},
       1, true, true, false},
      {"Windows 8, in a front end's job", false, true, OuterJob::kNoBreakaway,
       {},
       {"create job", "create job", "join job", "start x", "assign job",
        "resume", "wait"},
       1, true, true, false},
      {"Windows 7", false, false, OuterJob::kNone, {},
       {"create job", "create job", "join job", "start x", "close job",
        "resume", "wait"},
       1, false, true, false},
      {"Windows 7, in a job that allows breaking away", false, false,
       OuterJob::kBreakawayOk, {},
       {"create job", "create job", "close job", "start x", "assign job",
        "resume", "wait"},
       1, true, false, true},
      {"Windows 7, in a job that forbids breaking away", false, false,
       OuterJob::kNoBreakaway, {},
       {"create job", "create job", "close job", "start x", "close job",
        "told", "resume", "wait"},
       1, false, false, false},
      {"Windows 7, in a job that lets children out silently", false, false,
       OuterJob::kSilentBreakaway, {},
       {"create job", "create job", "close job", "start x", "assign job",
        "resume", "wait"},
       1, true, false, true},
      {"assignment refused", false, true, OuterJob::kNone,
       {{Call::kAssignProcess, -1}},
       {"create job", "create job", "join job", "start x", "close job",
        "resume", "wait"},
       1, false, true, false},
      {"no job of Quillon's own either", false, true, OuterJob::kNone,
       {{Call::kAssignProcess, -1}, {Call::kJoinJob, -1}},
       {"create job", "create job", "close job", "start x", "terminate",
        "start x", "close job", "told", "resume", "wait"},
       2, false, false, false},
      {"job refused both ways", true, true, OuterJob::kNone,
       {{Call::kCreateProcess, 1}, {Call::kAssignProcess, -1}},
       {"create job", "create job", "join job", "start x", "close job",
        "resume", "wait"},
       1, false, true, false},
      {"the stitcher's job refused", true, true, OuterJob::kNone,
       {{Call::kCreateJob, 1}},
       {"create job", "join job", "start x", "resume", "wait"}, 1, false,
       true, false},
      {"no job", true, true, OuterJob::kNone, {{Call::kCreateJob, -1}},
       {"start x", "told", "resume", "wait"}, 1, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOs os;
    os.child_exit_code = 7;
    os.job_list = c.job_list;
    os.nested_jobs = c.nested;
    os.outer_job = c.outer;
    for (const auto& [call, times] : c.refused)
      os.FailCall(call, win::ERROR_ACCESS_DENIED, 1, times);
    RunStop stop;
    EXPECT_EQ(ExecAndWait(os, stop, "x", 5, kInvalidHandle, kInvalidHandle,
                          kInvalidHandle,
                          [&os] { os.journal.push_back("told"); }),
              7u);
    EXPECT_EQ(os.journal, c.journal);
    EXPECT_EQ(os.started.size(), c.started);
    if (os.started.size() != c.started) continue;
    // The last one ran.
    const size_t ran = os.started.size() - 1;
    for (size_t i = 0; i < os.started.size(); ++i) {
      const FakeOs::Started& s = os.started[i];
      EXPECT_TRUE(s.suspended) << i;
      EXPECT_EQ(s.ran, i == ran) << i;
      EXPECT_EQ(s.terminated, i != ran) << i;
    }
    const FakeOs::Started& stitcher = os.started[ran];
    EXPECT_EQ(stitcher.job != kNullHandle, c.in_job);
    EXPECT_EQ(stitcher.own_job != kNullHandle, c.in_own_job);
    EXPECT_EQ(stitcher.broke_away, c.broke_away);
    EXPECT_EQ(stitcher.in_outer_job, (c.outer == OuterJob::kBreakawayOk ||
                                      c.outer == OuterJob::kNoBreakaway) &&
                                         !c.broke_away);
    EXPECT_FALSE(os.waited_forever);
    // Before Windows 10 the job list is never asked for: what the system
    // does with it there is undocumented.
    EXPECT_EQ(os.undocumented_job_lists, 0);
    // The job until the run's cleanup, and only when the stitcher is in it.
    EXPECT_EQ(os.open_handles(), c.in_job ? 1 : 0);
  }
}

// The way into the job follows the Windows version, as the documents give
// it, never a call that fails where nothing promises it would: the
// stitcher is created inside the job only on Windows 10 and later
// ("UpdateProcThreadAttribute": PROC_THREAD_ATTRIBUTE_JOB_LIST "is not
// supported until Windows 10 and Windows Server 2016"). Elsewhere Quillon
// joins a job of its own first and the stitcher is created in it,
// suspended; Windows 8 nests the stitcher's job inside that one, while XP,
// Server 2003, Vista and 7 put a process in one job at most
// ("AssignProcessToJobObject"), so there the stitcher's own job is let go
// and Quillon's holds it. In a front end's job those four refuse Quillon
// a job of its own: the stitcher is created breaking away and assigned.
TEST(ExecAndWait, TheWayIntoTheJobFollowsTheWindowsVersion) {
  using Windows = FakeOs::Windows;
  using OuterJob = FakeOs::OuterJob;
  const std::vector<std::string> own = {"create job", "create job",
                                        "join job",   "start x",
                                        "close job",  "resume",
                                        "wait"};
  const std::vector<std::string> broke_away = {
      "create job", "create job", "close job", "start x",
      "assign job", "resume",     "wait"};
  const struct {
    const char* what;
    Windows windows;
    OuterJob outer;
    std::vector<std::string> journal;
  } cases[] = {
      {"Windows XP and Server 2003", Windows::kXp, OuterJob::kNone, own},
      {"Windows XP, in a front end's job", Windows::kXp,
       OuterJob::kBreakawayOk, broke_away},
      {"Vista", Windows::kVista, OuterJob::kNone, own},
      {"Vista, in a front end's job", Windows::kVista, OuterJob::kBreakawayOk,
       broke_away},
      {"Windows 7", Windows::k7, OuterJob::kNone, own},
      {"Windows 8", Windows::k8, OuterJob::kBreakawayOk,
       {"create job", "create job", "join job", "start x", "assign job",
        "resume", "wait"}},
      {"Windows 10", Windows::k10, OuterJob::kNone,
       {"create job", "start in job x", "resume", "wait"}},
      {"Windows 10, in a front end's job", Windows::k10,
       OuterJob::kBreakawayOk,
       {"create job", "start in job x", "resume", "wait"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOs os;
    os.ModelWindows(c.windows);
    os.outer_job = c.outer;
    os.child_exit_code = 7;
    RunStop stop;
    EXPECT_EQ(ExecAndWait(os, stop, "x", 5, kInvalidHandle, kInvalidHandle,
                          kInvalidHandle,
                          [&os] { os.journal.push_back("told"); }),
              7u);
    EXPECT_EQ(os.journal, c.journal);
    EXPECT_EQ(os.undocumented_job_lists, 0);
    ASSERT_FALSE(os.started.empty());
    const FakeOs::Started& ran = os.started.back();
    EXPECT_TRUE(ran.ran);
    EXPECT_TRUE(ran.suspended);
    // In a job of Quillon's: the stitcher's, or Quillon's own.
    EXPECT_TRUE(ran.job != kNullHandle || ran.own_job != kNullHandle);
  }
}

// A stitcher that cannot be resumed is ended, never waited for (that wait
// would never end), and the system's error is the launch's failure.
TEST(ExecAndWait, FailedResumeEndsTheSuspendedStitcher) {
  FakeOs os;
  os.system_messages[6] = "The handle is invalid.\r\n";
  os.FailCall(FakeOs::Call::kResumeThread, 6);
  RunStop stop;
  try {
    ExecAndWait(os, stop, "x", 5, kInvalidHandle, kInvalidHandle,
                kInvalidHandle);
    ADD_FAILURE() << "no failure raised";
  } catch (const EWin32Error& e) {
    EXPECT_EQ(e.message(), "Win32 Error.  Code: 6.\nThe handle is invalid");
  }
  ASSERT_EQ(os.started.size(), 1u);
  EXPECT_FALSE(os.started[0].ran);
  EXPECT_TRUE(os.started[0].terminated);
  EXPECT_EQ(os.calls(FakeOs::Call::kWaitForProcess), 0);
  EXPECT_EQ(os.open_handles(), 1);  // the job alone: the thread is closed
}

}  // namespace
}  // namespace quillon
