// The real seam's error mode under Wine: Quillon's own calls get errors
// back rather than the system's error box, and the process keeps the mode
// its children inherit. Wine shows no box and passes no mode on to a
// child; the double models both (front_end_test.cc).
#include <gtest/gtest.h>

#include "os/os_win32.h"

// After the seam, whose constants have the system's names.
#include <windows.h>
#undef CreateProcess

namespace quillon {
namespace {

// Windows before 7: kernel32 has no SetThreadErrorMode.
class VistaOs : public Win32Os {
 public:
  VistaOs() { thread_error_mode_ = false; }
};

// Microsoft's "SetThreadErrorMode" (Windows 7 and later): the calling
// thread's mode, which leaves the process's alone. "GetErrorMode": a child
// process inherits the error mode of its parent, the process's. On Vista's
// way the process's mode gets SEM_FAILCRITICALERRORS, and keeps it after a
// start (for the moment of the start, the front end's mode stands).
TEST(Win32OsErrorMode, QuietForQuillonAsTheFrontEndsForTheStitcher) {
  const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);  // a front end's
  DWORD thread_before = GetThreadErrorMode();
  {
    Win32Os os;
    os.FailCriticalErrors();
    EXPECT_EQ(GetErrorMode(), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
    EXPECT_TRUE(GetThreadErrorMode() & SEM_FAILCRITICALERRORS);
    SetThreadErrorMode(thread_before, nullptr);
  }
  {
    VistaOs os;
    os.FailCriticalErrors();
    const UINT quiet = SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS;
    EXPECT_EQ(GetErrorMode(), quiet);
    Handle process = kNullHandle;
    ASSERT_TRUE(os.CreateProcess("cmd /c exit 0", 5, kInvalidHandle,
                                 kInvalidHandle, kInvalidHandle, kNullHandle,
                                 &process, nullptr));
    EXPECT_EQ(GetErrorMode(), quiet);
    os.WaitForProcess(process);
    os.CloseHandle(process);
  }
  SetErrorMode(before);
}

}  // namespace
}  // namespace quillon
