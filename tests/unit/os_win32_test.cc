// The real seam under Wine: the calls the core relies on behave as the
// in-memory double says they do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "os/os_win32.h"
#include "paths/path_parts.h"
#include "run/exec.h"
#include "run/main_run.h"
#include "run/run_stop.h"

namespace quillon {
namespace {

// Started with kChildSleep set, the test program is a stand-in stitcher
// that only sleeps, and never gets to its tests. It first makes the file
// that kChildReady names, so that the test knows it runs.
const char kChildSleep[] = "QUILLON_TEST_CHILD_SLEEP_MS";
const char kChildReady[] = "QUILLON_TEST_CHILD_READY";
const bool child_slept = [] {
  const char* ms = std::getenv(kChildSleep);
  if (ms && *ms) {
    const char* ready = std::getenv(kChildReady);
    if (ready && *ready) {
      if (std::FILE* f = std::fopen(ready, "wb")) std::fclose(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
    std::_Exit(3);
  }
  return false;
}();

// As the file system compares names: case aside, by the system's own
// upper-case mapping, and not by a language's rules.
TEST(Win32Os, ComparesNamesIgnoringCaseAsTheFileSystem) {
  Win32Os os;
  EXPECT_TRUE(os.EqualIgnoringCase("D:", "d:"));
  EXPECT_TRUE(os.EqualIgnoringCase("Shots", "SHOTS"));
  EXPECT_FALSE(os.EqualIgnoringCase("ab", "abc"));
  EXPECT_TRUE(os.EqualIgnoringCase("", ""));
  // Code page 1252: e with acute accent, ae and oe, lower and upper case.
  EXPECT_TRUE(os.EqualIgnoringCase("caf\xE9", "CAF\xC9"));
  EXPECT_TRUE(os.EqualIgnoringCase("\xE6ro", "\xC6RO"));
  EXPECT_TRUE(os.EqualIgnoringCase("\x9Cuvre", "\x8CUVRE"));
  // Folded only by a language's rules: sharp s, ligatures, a soft hyphen.
  EXPECT_FALSE(os.EqualIgnoringCase("Strasse", "Stra\xDF" "e"));
  EXPECT_FALSE(os.EqualIgnoringCase("Aero", "\xC6ro"));
  EXPECT_FALSE(os.EqualIgnoringCase("oeuvre", "\x9Cuvre"));
  EXPECT_FALSE(os.EqualIgnoringCase("ab", "a\xAD" "b"));
}

TEST(Win32Os, TheClockMovesOnWithASleep) {
  Win32Os os;
  const uint64_t before = os.TickCount();
  os.Sleep(50);
  // The tick count moves in whole timer ticks (about 16 ms): at least the
  // sleep less one tick has passed.
  EXPECT_GE(os.TickCount() - before, 30u);
}

TEST(Win32Os, ModuleFileNameIsAFullPath) {
  Win32Os os;
  std::string own, full;
  ASSERT_TRUE(os.ModuleFileName(&own));
  ASSERT_TRUE(os.FullPath(own, &full));
  EXPECT_EQ(own, full);
  EXPECT_EQ(DrivePart(own, os.ReadLeadBytes()).size(), 2u);
}

// The 'A' functions take at most 259 characters: a longer path either
// comes back whole or fails with a code, never cut short.
TEST(Win32Os, FullPathIsNeverCutShort) {
  Win32Os os;
  for (size_t length : {250, 258, 259, 260, 300, 1000}) {
    std::string name = "C:\\" + std::string(length - 9, 'a') + "\\b.txt";
    ASSERT_EQ(name.size(), length);
    std::string full;
    if (os.FullPath(name, &full)) {
      EXPECT_EQ(full, name) << length;
    } else {
      EXPECT_NE(os.LastError(), 0u) << length;
    }
  }
}

TEST(Win32Os, SystemMessageHasTheSystemsText) {
  Win32Os os;
  EXPECT_FALSE(os.SystemMessage(2).empty());
  // A text with an insert comes back with the insert left in place.
  EXPECT_NE(os.SystemMessage(193).find("%1"), std::string::npos);
}

// Microsoft's "FormatMessage function": the call fails when the text does
// not fit the room it is given. Wine's system texts are all short (at most
// 53 characters for the codes below 20,000), so texts of the test's own
// (FORMAT_MESSAGE_FROM_STRING) take the same call through the same rooms.
TEST(Win32Os, SystemMessageIsTheWholeText) {
  const uint32_t kFromString = 0x400 | 0x2000 | 0x200;
  for (size_t length : {40, 255, 256, 300, 20000}) {
    std::string text;
    for (size_t i = 0; text.size() < length; ++i)
      text += static_cast<char>('a' + i % 26);
    const std::string got = FormattedMessage(kFromString, text.c_str(), 0);
    EXPECT_EQ(got.size(), length);
    EXPECT_TRUE(got == text) << length;
  }
}

TEST(Win32Os, FilesRoundTrip) {
  Win32Os os;
  const std::string name = "C:\\quillon-os-test.txt";
  os.DeleteFile(name);
  Handle h = os.CreateFile(name, win::GENERIC_WRITE, win::FILE_SHARE_READ,
                           win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, kInvalidHandle);
  uint32_t written = 0;
  ASSERT_TRUE(os.WriteFile(h, "abc", 3, &written));
  EXPECT_EQ(written, 3u);
  // Another writer is refused while this one holds the file.
  Handle other = os.CreateFile(name, win::GENERIC_WRITE, win::FILE_SHARE_READ,
                               win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(other, kInvalidHandle);
  EXPECT_EQ(os.LastError(), win::ERROR_SHARING_VIOLATION);
  os.CloseHandle(h);

  h = os.CreateFile(name, win::GENERIC_READ, win::FILE_SHARE_READ,
                    win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, kInvalidHandle);
  uint64_t size = 0, start = 1;
  ASSERT_TRUE(os.Seek(h, 0, win::FILE_END, &size));
  EXPECT_EQ(size, 3u);
  ASSERT_TRUE(os.Seek(h, 0, win::FILE_BEGIN, &start));
  EXPECT_EQ(start, 0u);
  char buffer[8];
  uint32_t got = 0;
  ASSERT_TRUE(os.ReadFile(h, buffer, sizeof(buffer), &got));
  EXPECT_EQ(std::string(buffer, got), "abc");
  os.CloseHandle(h);

  uint32_t attributes = 0;
  EXPECT_TRUE(os.FindFile(name, &attributes));
  EXPECT_FALSE(attributes & win::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(os.FindFile("C:\\windows", &attributes));
  EXPECT_TRUE(attributes & win::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(os.DeleteFile(name));
  EXPECT_FALSE(os.FindFile(name, &attributes));
  EXPECT_EQ(os.CreateFile(name, win::GENERIC_READ, win::FILE_SHARE_READ,
                          win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL),
            kInvalidHandle);
  EXPECT_EQ(os.LastError(), win::ERROR_FILE_NOT_FOUND);
}

// GetFileInformationByHandle tells a file by its volume and index,
// whatever name it was opened by, through handles opened for no access,
// sharing everything: such an open is refused by no other holder.
TEST(Win32Os, FileIdTellsAFileByAnyName) {
  Win32Os os;
  const std::string a = "C:\\quillon-id-a.bin", copy = "C:\\quillon-id-b.bin";
  const uint32_t all = win::FILE_SHARE_READ | win::FILE_SHARE_WRITE |
                       win::FILE_SHARE_DELETE;
  for (const std::string& name : {a, copy}) {
    Handle h = os.CreateFile(name, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS,
                             win::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, kInvalidHandle);
    uint32_t written = 0;
    ASSERT_TRUE(os.WriteFile(h, "same bytes", 10, &written));
    os.CloseHandle(h);
  }
  // Held by another, sharing nothing.
  Handle held = os.CreateFile(a, win::GENERIC_READ, 0, win::OPEN_EXISTING,
                              win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(held, kInvalidHandle);
  Os::FileIdentity ids[3];
  const std::string names[3] = {a, "c:\\QUILLON-ID-A.BIN", copy};
  for (int i = 0; i < 3; ++i) {
    Handle h = os.CreateFile(names[i], 0, all, win::OPEN_EXISTING,
                             win::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, kInvalidHandle) << names[i];
    ASSERT_TRUE(os.FileId(h, &ids[i])) << names[i];
    os.CloseHandle(h);
    EXPECT_EQ(ids[i].size, 10u) << names[i];
  }
  os.CloseHandle(held);
  EXPECT_EQ(ids[0].volume, ids[1].volume);
  EXPECT_EQ(ids[0].index, ids[1].index);
  EXPECT_NE(ids[0].index, 0u);
  EXPECT_EQ(ids[0].volume, ids[2].volume);
  EXPECT_NE(ids[0].index, ids[2].index);  // a copy is another file
  // The running program itself, which the loader holds.
  std::string own;
  ASSERT_TRUE(os.ModuleFileName(&own));
  Handle h = os.CreateFile(own, 0, all, win::OPEN_EXISTING,
                           win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, kInvalidHandle);
  Os::FileIdentity self;
  EXPECT_TRUE(os.FileId(h, &self));
  EXPECT_GT(self.size, 0u);
  os.CloseHandle(h);
  os.DeleteFile(a);
  os.DeleteFile(copy);
}

// A write the system refuses is reported as one: to a pipe whose reader
// has gone (ERROR_BROKEN_PIPE, 109, or ERROR_NO_DATA, 232, "The pipe is
// being closed"; Wine gives 232) and to a file opened for reading only.
TEST(Win32Os, RefusedWritesFail) {
  Win32Os os;
  int ends[2];
  ASSERT_EQ(_pipe(ends, 256, _O_BINARY), 0);  // a pipe of the system's
  _close(ends[0]);
  uint32_t written = 7;
  EXPECT_FALSE(os.WriteFile(static_cast<Handle>(_get_osfhandle(ends[1])),
                            "abc", 3, &written));
  const uint32_t error = os.LastError();
  EXPECT_TRUE(error == win::ERROR_BROKEN_PIPE || error == win::ERROR_NO_DATA)
      << error;
  EXPECT_EQ(written, 0u);
  _close(ends[1]);

  const std::string name = "C:\\quillon-os-refused.txt";
  Handle h = os.CreateFile(name, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS,
                           win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, kInvalidHandle);
  os.CloseHandle(h);
  h = os.CreateFile(name, win::GENERIC_READ, win::FILE_SHARE_READ,
                    win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, kInvalidHandle);
  written = 7;
  EXPECT_FALSE(os.WriteFile(h, "abc", 3, &written));
  EXPECT_EQ(os.LastError(), win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(written, 0u);
  os.CloseHandle(h);
  EXPECT_TRUE(os.DeleteFile(name));
}

// A child created suspended does nothing until it is resumed; in a
// kill-on-close job it ends when the job's last handle closes.
TEST(Win32Os, SuspendedChildInAKillOnCloseJob) {
  Win32Os os;
  Handle job = kNullHandle, process = kNullHandle, thread = kNullHandle;
  ASSERT_TRUE(os.CreateKillOnCloseJob(&job));
  ASSERT_TRUE(os.CreateProcess("cmd /c exit 5", win::SW_SHOW, kInvalidHandle,
                               kInvalidHandle, kInvalidHandle, kNullHandle,
                               &process, &thread));
  EXPECT_TRUE(os.AssignProcessToJob(job, process));
  uint32_t code = 0;
  ASSERT_TRUE(os.GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, win::STILL_ACTIVE);
  ASSERT_TRUE(os.ResumeThread(thread));
  ASSERT_TRUE(os.WaitForProcess(process));
  ASSERT_TRUE(os.GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 5u);
  os.CloseHandle(thread);
  os.CloseHandle(process);
  os.CloseHandle(job);

  // Ended while suspended, with the code it is given.
  ASSERT_TRUE(os.CreateProcess("cmd /c exit 7", win::SW_SHOW, kInvalidHandle,
                               kInvalidHandle, kInvalidHandle, kNullHandle,
                               &process, &thread));
  ASSERT_TRUE(os.TerminateProcess(process, win::STATUS_CONTROL_C_EXIT));
  ASSERT_TRUE(os.WaitForProcess(process));
  ASSERT_TRUE(os.GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, win::STATUS_CONTROL_C_EXIT);
  os.CloseHandle(thread);
  os.CloseHandle(process);

  // In the job before it runs, assigned or created inside it (an extended
  // start-up, which Wine 8 supports as Windows 10 does): closing the job
  // ends it. Resumed only after the close, one outside the job would end
  // with its own code.
  for (bool inside : {false, true}) {
    ASSERT_TRUE(os.CreateKillOnCloseJob(&job));
    ASSERT_TRUE(os.CreateProcess("cmd /c exit 6", win::SW_SHOW,
                                 kInvalidHandle, kInvalidHandle,
                                 kInvalidHandle, inside ? job : kNullHandle,
                                 &process, &thread));
    if (!inside) {
      EXPECT_TRUE(os.AssignProcessToJob(job, process));
    }
    os.CloseHandle(job);
    os.ResumeThread(thread);
    ASSERT_TRUE(os.WaitForProcess(process));
    ASSERT_TRUE(os.GetExitCodeProcess(process, &code));
    EXPECT_NE(code, 6u) << (inside ? "created inside" : "assigned");
    os.CloseHandle(thread);
    os.CloseHandle(process);
  }
}

// The wait with a time-out (WaitForSingleObject): false with 258
// (WAIT_TIMEOUT) while the process runs, true once it has ended.
TEST(Win32Os, TimedWaitEndsWithTheProcessOrTheTime) {
  Win32Os os;
  std::string self;
  ASSERT_TRUE(os.ModuleFileName(&self));
  _putenv_s(kChildSleep, "20000");  // the child inherits it
  Handle process = kNullHandle, thread = kNullHandle;
  const bool created = os.CreateProcess("\"" + self + "\"", win::SW_SHOW,
                                        kInvalidHandle, kInvalidHandle,
                                        kInvalidHandle, kNullHandle, &process,
                                        &thread);
  _putenv_s(kChildSleep, "");
  ASSERT_TRUE(created);
  ASSERT_TRUE(os.ResumeThread(thread));
  const uint64_t before = os.TickCount();
  EXPECT_FALSE(os.WaitForProcessFor(process, 200));
  EXPECT_EQ(os.LastError(), win::WAIT_TIMEOUT);
  // At least the time less a timer tick, and not the child's 20 s.
  const uint64_t waited = os.TickCount() - before;
  EXPECT_GE(waited, 180u);
  EXPECT_LT(waited, 10000u);
  ASSERT_TRUE(os.TerminateProcess(process, 9));
  EXPECT_TRUE(os.WaitForProcessFor(process, 10000));
  uint32_t code = 0;
  ASSERT_TRUE(os.GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 9u);
  EXPECT_TRUE(os.WaitForProcessFor(process, 0));  // ended: at once
  os.CloseHandle(thread);
  os.CloseHandle(process);
}

// Windows before 8, with Quillon itself in a job that forbids another: no
// process is created inside a job, none is assigned to one, and Quillon
// joins no job of its own. Wine 8 nests jobs and refuses none of it, so
// the refusal is made here (and the test program stays in no job, where
// later tests break away).
class JobRefusingOs : public Win32Os {
 public:
  bool CreateProcess(const std::string& command_line, uint16_t show_window,
                     Handle std_input, Handle std_output, Handle std_error,
                     Handle job, Handle* process, Handle* thread) override {
    if (job != kNullHandle) return false;
    return Win32Os::CreateProcess(command_line, show_window, std_input,
                                  std_output, std_error, job, process, thread);
  }
  bool AssignProcessToJob(Handle, Handle) override { return false; }
  bool JoinJob(Handle) override { return false; }
};

// Whether |name| is there within a minute, however slow a child's start.
// The wait is measured on the clock: a Sleep lasts a whole timer tick.
bool AppearsWithinAMinute(Os& os, const std::string& name) {
  uint32_t attributes = 0;
  const uint64_t since = os.TickCount();
  while (!os.FindFile(name, &attributes)) {
    if (os.TickCount() - since >= 60000) return false;
    os.Sleep(10);
  }
  return true;
}

// A close event, on a thread of its own as the system calls it, while the
// run's thread waits for a stitcher, in the job or refused one: the handler
// ends the stitcher and removes the copy before it returns, and the run's
// thread adds nothing.
TEST(Win32Os, CloseEventWhileTheStitcherRuns) {
  // The handler stays installed after the test: what it reaches lives on.
  static Win32Os real;
  static JobRefusingOs refusing;
  static RunState states[2];
  static RunStop stops[2];
  struct Case {
    const char* what;
    Os& os;
  };
  const Case cases[] = {{"in the job", real}, {"job refused", refusing}};
  std::string self;
  ASSERT_TRUE(real.ModuleFileName(&self));
  const std::string copy = "C:\\quillon-stop-test.tmp.txt";
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    Os& os = c.os;
    Handle h = os.CreateFile(copy, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS,
                             win::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(h, kInvalidHandle);
    os.CloseHandle(h);
    RunState& state = states[i];
    state.FixedScriptName = copy;
    state.FixedScriptWritten = true;
    RunStop& stop = stops[i];
    stop.Begin(os, state);

    const std::string ready = "C:\\quillon-stop-test.ready";
    os.DeleteFile(ready);
    _putenv_s(kChildSleep, "20000");  // the child inherits them
    _putenv_s(kChildReady, ready.c_str());
    uint32_t code = 0;
    bool taken_over = false, interrupted = false;
    std::thread run([&] {
      try {
        code = ExecAndWait(os, stop, "\"" + self + "\"", win::SW_SHOW,
                           kInvalidHandle, kInvalidHandle, kInvalidHandle);
      } catch (const RunStop::Interrupted&) {
        interrupted = true;
      }
      taken_over = !stop.TakeOver();
      if (taken_over) stop.AwaitClosed();
    });
    // The event comes while the stitcher runs, however slow its start.
    const bool child_ran = AppearsWithinAMinute(os, ready);
    uint32_t attributes = 0;
    _putenv_s(kChildSleep, "");
    _putenv_s(kChildReady, "");
    // Not an ASSERT: the run's thread must be joined whatever happens.
    EXPECT_TRUE(child_ran) << "the child never ran";

    auto start = std::chrono::steady_clock::now();
    bool handled = stop.OnEvent(win::CTRL_CLOSE_EVENT);
    double seconds = std::chrono::duration<double>(
                         std::chrono::steady_clock::now() - start).count();
    EXPECT_FALSE(os.FindFile(copy, &attributes));  // gone when it returned
    EXPECT_FALSE(handled);  // the system may now end the process
    run.join();
    EXPECT_FALSE(interrupted);
    EXPECT_TRUE(taken_over);
    EXPECT_EQ(code, win::STATUS_CONTROL_C_EXIT);  // ended, not at its end
    EXPECT_LT(seconds, 2.0);
    std::printf("[measure] close handler, %s: %.0f ms\n", c.what,
                seconds * 1000);
    os.DeleteFile(copy);
    os.DeleteFile(ready);
  }
}

// A logoff, delivered as the close above is (Wine sends none), while the
// run's thread waits for a stitcher: the handler answers at once with the
// default handler's FALSE, under which a service goes on. The stitcher is
// not ended and its copy stays; the run's thread gets the stitcher's own
// exit code when it ends, and keeps the run for its cleanup.
TEST(Win32Os, LogoffWhileTheStitcherRunsLeavesItRunning) {
  // The handler stays installed after the test: what it reaches lives on.
  static Win32Os os;
  static RunState state;
  static RunStop stop;
  std::string self;
  ASSERT_TRUE(os.ModuleFileName(&self));
  const std::string copy = "C:\\quillon-logoff-test.tmp.txt";
  Handle h = os.CreateFile(copy, win::GENERIC_WRITE, 0, win::CREATE_ALWAYS,
                           win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, kInvalidHandle);
  os.CloseHandle(h);
  state.FixedScriptName = copy;
  state.FixedScriptWritten = true;
  stop.Begin(os, state);

  const std::string ready = "C:\\quillon-logoff-test.ready";
  os.DeleteFile(ready);
  _putenv_s(kChildSleep, "3000");  // the child inherits them
  _putenv_s(kChildReady, ready.c_str());
  std::atomic<bool> waiting{true};
  uint32_t code = 0;
  bool kept = false;
  std::thread run([&] {
    try {
      code = ExecAndWait(os, stop, "\"" + self + "\"", win::SW_SHOW,
                         kInvalidHandle, kInvalidHandle, kInvalidHandle);
    } catch (const RunStop::Interrupted&) {
    }
    waiting = false;
    kept = stop.TakeOver();
    if (kept) {
      stop.CloseJob();
      RemoveFixedCopy(os, state, kCopyDeleteWaitMs);
      stop.Finish();
    }
  });
  const bool child_ran = AppearsWithinAMinute(os, ready);
  _putenv_s(kChildSleep, "");
  _putenv_s(kChildReady, "");
  EXPECT_TRUE(child_ran) << "the child never ran";
  uint32_t attributes = 0;

  const uint64_t before = os.TickCount();
  EXPECT_FALSE(stop.OnEvent(win::CTRL_LOGOFF_EVENT));
  const uint64_t took = os.TickCount() - before;
  EXPECT_TRUE(waiting);  // the stitcher runs on
  EXPECT_TRUE(os.FindFile(copy, &attributes));
  run.join();
  EXPECT_EQ(code, 3u);  // its own, at its end
  EXPECT_TRUE(kept);
  EXPECT_FALSE(os.FindFile(copy, &attributes));
  EXPECT_LT(took, 1000u);
  std::printf("[measure] logoff handler: %llu ms\n",
              static_cast<unsigned long long>(took));
  os.DeleteFile(copy);
  os.DeleteFile(ready);
}

TEST(Win32Os, SingleByteCodePageHasNoLeadBytes) {
  Win32Os os;  // code page 1252 in these tests
  EXPECT_FALSE(os.ReadLeadBytes().any());
}

}  // namespace
}  // namespace quillon
