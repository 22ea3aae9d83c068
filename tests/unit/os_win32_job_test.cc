// The real seam under Wine: breaking away from a job that a front end runs
// Quillon in. The test program starts itself inside such a job, as a
// probe that creates a child as Quillon would, breaking away.
#include "os/os_win32.h"

#include <gtest/gtest.h>
#include <windows.h>
#undef CreateProcess

#include <cstdlib>
#include <string>

namespace quillon {
namespace {

// Started with kInJob set, the test program ends at once with what it sees
// of itself: 1 outside every job, 2 inside one.
const char kInJob[] = "QUILLON_TEST_REPORT_JOB";
const bool reported = [] {
  const char* report = std::getenv(kInJob);
  if (!report || !*report) return false;
  BOOL in_job = TRUE;
  IsProcessInJob(GetCurrentProcess(), nullptr, &in_job);
  std::_Exit(in_job ? 2 : 1);
}();

// Started with kProbe set, the test program creates itself as a child with
// CREATE_BREAKAWAY_FROM_JOB, which reports as above, and ends with the
// child's answer, or with 100 + the error when the creation was refused.
const char kProbe[] = "QUILLON_TEST_BREAKAWAY_PROBE";
const bool probed = [] {
  const char* probe = std::getenv(kProbe);
  if (!probe || !*probe) return false;
  Win32Os os;
  std::string self;
  if (!os.ModuleFileName(&self)) std::_Exit(99);
  _putenv_s(kProbe, "");  // the child inherits the rest
  _putenv_s(kInJob, "1");
  os.BreakAwayFromJob(true);
  Handle process = kNullHandle, thread = kNullHandle;
  if (!os.CreateProcess("\"" + self + "\"", SW_HIDE, kInvalidHandle,
                        kInvalidHandle, kInvalidHandle, kNullHandle, &process,
                        &thread))
    std::_Exit(100 + static_cast<int>(os.LastError()));
  uint32_t code = 99;
  if (!os.ResumeThread(thread) || !os.WaitForProcessFor(process, 60000) ||
      !os.GetExitCodeProcess(process, &code))
    os.TerminateProcess(process, 0);
  std::_Exit(static_cast<int>(code));
}();

// Started with kJoinProbe set ("join" or "stay"), the test program joins a
// kill-on-close job of its own (or not), creates "cmd /c exit 8" suspended
// and ends at once, with the child's process id as its exit code.
const char kJoinProbe[] = "QUILLON_TEST_JOIN_PROBE";
const bool joined = [] {
  const char* probe = std::getenv(kJoinProbe);
  if (!probe || !*probe) return false;
  Win32Os os;
  Handle job = kNullHandle, process = kNullHandle, thread = kNullHandle;
  if (std::string(probe) == "join" &&
      (!os.CreateKillOnCloseJob(&job) || !os.JoinJob(job)))
    std::_Exit(1);
  if (!os.CreateProcess("cmd /c exit 8", SW_HIDE, kInvalidHandle,
                        kInvalidHandle, kInvalidHandle, kNullHandle, &process,
                        &thread))
    std::_Exit(2);
  std::_Exit(static_cast<int>(GetProcessId(reinterpret_cast<HANDLE>(process))));
}();

// "Job Objects": a process in a job creates its children in it, and a
// kill-on-close job ends what is in it when its last handle closes, which
// Quillon's end does ("Terminating a Process": its handles close; its
// children do not end by themselves). A process that joined such a job of
// its own takes a child it created along when it ends, even one never let
// run; without the job the child stays.
TEST(Win32Os, AJobOfItsOwnEndsWhatAProcessCreatedWithIt) {
  Win32Os os;
  std::string self;
  ASSERT_TRUE(os.ModuleFileName(&self));
  for (const char* probe : {"join", "stay"}) {
    SCOPED_TRACE(probe);
    _putenv_s(kJoinProbe, probe);  // the probe inherits it
    Handle process = kNullHandle, thread = kNullHandle;
    const bool created = os.CreateProcess(
        "\"" + self + "\"", SW_HIDE, kInvalidHandle, kInvalidHandle,
        kInvalidHandle, kNullHandle, &process, &thread);
    _putenv_s(kJoinProbe, "");
    ASSERT_TRUE(created);
    ASSERT_TRUE(os.ResumeThread(thread));
    ASSERT_TRUE(os.WaitForProcessFor(process, 60000));
    uint32_t pid = 0;
    ASSERT_TRUE(os.GetExitCodeProcess(process, &pid));
    os.CloseHandle(thread);
    os.CloseHandle(process);
    ASSERT_GT(pid, 2u);  // the probe's own failures
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE |
                                   PROCESS_QUERY_INFORMATION,
                               FALSE, pid);
    const bool stays = std::string(probe) == "stay";
    if (stays) {
      ASSERT_NE(child, nullptr);
    }
    if (!child) continue;  // gone already
    // A suspended child cannot end by itself: only a job ends it.
    EXPECT_EQ(WaitForSingleObject(child, stays ? 1000 : 60000),
              stays ? static_cast<DWORD>(WAIT_TIMEOUT) : WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child, &code));
    EXPECT_NE(code, 8u);
    TerminateProcess(child, 0);  // whatever the verdict
    CloseHandle(child);
  }
}

// Process Creation Flags: with CREATE_BREAKAWAY_FROM_JOB the child is not
// in the job of its creator, which must allow it with
// JOB_OBJECT_LIMIT_BREAKAWAY_OK; without that limit the creation fails
// (access denied, 5). The child itself says where it is.
TEST(Win32Os, BreaksAwayOnlyFromAJobThatAllowsIt) {
  Win32Os os;
  std::string self;
  ASSERT_TRUE(os.ModuleFileName(&self));
  for (bool allowed : {true, false}) {
    SCOPED_TRACE(allowed ? "breakaway allowed" : "breakaway forbidden");
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
        (allowed ? JOB_OBJECT_LIMIT_BREAKAWAY_OK : 0);
    ASSERT_TRUE(SetInformationJobObject(job, JobObjectExtendedLimitInformation,
                                        &limits, sizeof(limits)));
    _putenv_s(kProbe, "1");  // the probe inherits it
    Handle process = kNullHandle, thread = kNullHandle;
    const bool created = os.CreateProcess(
        "\"" + self + "\"", SW_SHOW, kInvalidHandle, kInvalidHandle,
        kInvalidHandle, kNullHandle, &process, &thread);
    _putenv_s(kProbe, "");
    ASSERT_TRUE(created);
    EXPECT_TRUE(os.AssignProcessToJob(reinterpret_cast<Handle>(job), process));
    ASSERT_TRUE(os.ResumeThread(thread));
    EXPECT_TRUE(os.WaitForProcessFor(process, 60000));
    uint32_t code = 0;
    ASSERT_TRUE(os.GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, allowed ? 1u : 100u + ERROR_ACCESS_DENIED);
    os.CloseHandle(thread);
    os.CloseHandle(process);
    CloseHandle(job);
  }
}

// The process and thread handles of a started stitcher are not
// inheritable ("CreateProcess": lpProcessAttributes and
// lpThreadAttributes, whose SECURITY_ATTRIBUTES' bInheritHandle decides):
// only the standard handles are meant to pass on. On Windows 7 a stitcher
// created once more, outside a front end's job, would otherwise inherit the
// refused one's and keep its ended process alive. Wine never makes these
// handles inheritable, whatever is asked: there this holds either way.
TEST(Win32Os, TheStitchersHandlesAreNotInheritable) {
  Win32Os os;
  Handle process = kNullHandle, thread = kNullHandle;
  ASSERT_TRUE(os.CreateProcess("cmd /c exit 0", SW_HIDE, kInvalidHandle,
                               kInvalidHandle, kInvalidHandle, kNullHandle,
                               &process, &thread));
  for (Handle h : {process, thread}) {
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  }
  ASSERT_TRUE(os.ResumeThread(thread));
  EXPECT_TRUE(os.WaitForProcessFor(process, 60000));
  os.CloseHandle(thread);
  os.CloseHandle(process);
}

}  // namespace
}  // namespace quillon
