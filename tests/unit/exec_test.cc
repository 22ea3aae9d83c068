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
// system can, else created suspended and assigned. A job the system
// refuses it is let go at once; without a job the stitcher runs all the
// same, and nothing is reported.
TEST(ExecAndWait, PutsTheStitcherInTheJobBeforeItRuns) {
  using Call = FakeOs::Call;
  struct Case {
    const char* what;
    bool job_list;  // Windows 10 and later
    std::vector<Call> refused;  // each refused once
    std::vector<std::string> journal;
    bool in_job;
  };
  const Case cases[] = {
      {"created inside the job", true, {},
       {"create job", "start in job x", "resume", "wait"}, true},
      {"before Windows 10", false, {},
       {"create job", "start x", "assign job", "resume", "wait"}, true},
      {"not created inside the job", true, {Call::kCreateProcess},
       {"create job", "start x", "assign job", "resume", "wait"}, true},
      {"assignment refused", false, {Call::kAssignProcess},
       {"create job", "start x", "close job", "resume", "wait"}, false},
      {"job refused both ways", true,
       {Call::kCreateProcess, Call::kAssignProcess},
       {"create job", "start x", "close job", "resume", "wait"}, false},
      {"no job", true, {Call::kCreateJob}, {"start x", "resume", "wait"},
       false},
  };
  for (const Case& c : cases) {
    FakeOs os;
    os.child_exit_code = 7;
    os.job_list = c.job_list;
    for (Call call : c.refused) os.FailCall(call, win::ERROR_ACCESS_DENIED);
    RunStop stop;
    EXPECT_EQ(ExecAndWait(os, stop, "x", 5, kInvalidHandle, kInvalidHandle,
                          kInvalidHandle),
              7u)
        << c.what;
    EXPECT_EQ(os.journal, c.journal) << c.what;
    ASSERT_EQ(os.started.size(), 1u) << c.what;
    EXPECT_TRUE(os.started[0].suspended) << c.what;
    EXPECT_TRUE(os.started[0].ran) << c.what;
    EXPECT_EQ(os.started[0].job != kNullHandle, c.in_job) << c.what;
    EXPECT_FALSE(os.waited_forever) << c.what;
    // The job until the run's cleanup, and only when the stitcher is in it.
    EXPECT_EQ(os.open_handles(), c.in_job ? 1 : 0) << c.what;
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
