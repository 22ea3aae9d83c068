// The real seam's start, looked at where the core's requests become
// CreateProcessA: what the started child itself gets, and what the call
// was given. Under Wine a child inherits no error mode (a parent's 0x8001
// reached its child as 0), so the process's mode is read at the moment of
// the call: the seam calls CreateProcessA through this program's import
// table, and a test puts a recorder in that slot for as long as it runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "os/os_win32.h"

// After the seam, whose constants have the system's names.
#include <windows.h>
#undef CreateProcess

namespace quillon {
namespace {

// Started with kChildReports set, the test program is a stand-in stitcher
// that reports what it was handed: its standard input's bytes on its
// standard output, after "output: ", and "error" on its standard error.
const char kChildReports[] = "QUILLON_TEST_CHILD_REPORTS";
const bool child_reported = [] {
  const char* reports = std::getenv(kChildReports);
  if (!reports || !*reports) return false;
  char input[256];
  DWORD got = 0, written = 0;
  if (!ReadFile(GetStdHandle(STD_INPUT_HANDLE), input, sizeof(input), &got,
                nullptr))
    got = 0;
  const std::string output = "output: " + std::string(input, got);
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), output.data(),
            static_cast<DWORD>(output.size()), &written, nullptr);
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "error", 5, &written, nullptr);
  std::_Exit(0);
}();

using CreateProcessCall = decltype(&::CreateProcessA);

// The import slot of CreateProcessA, as the linker names it.
#ifdef _WIN64
extern "C" CreateProcessCall imported_create_process
    __asm__("__imp_CreateProcessA");
#else
extern "C" CreateProcessCall imported_create_process
    __asm__("__imp__CreateProcessA@40");
#endif

// What the seam's last CreateProcessA was given, and the process's error
// mode at that moment, which the child inherits.
struct Call {
  int count = 0;
  UINT error_mode = 0;
  BOOL inherit = FALSE;
  DWORD flags = 0;
  DWORD start_flags = 0;
  HANDLE input = nullptr, output = nullptr, error = nullptr;
};
Call call;
CreateProcessCall system_create_process = nullptr;

BOOL WINAPI RecordCreateProcess(LPCSTR application, LPSTR command_line,
                                LPSECURITY_ATTRIBUTES process_attributes,
                                LPSECURITY_ATTRIBUTES thread_attributes,
                                BOOL inherit, DWORD flags, LPVOID environment,
                                LPCSTR folder, LPSTARTUPINFOA start,
                                LPPROCESS_INFORMATION info) {
  ++call.count;
  call.error_mode = GetErrorMode();
  call.inherit = inherit;
  call.flags = flags;
  call.start_flags = start->dwFlags;
  call.input = start->hStdInput;
  call.output = start->hStdOutput;
  call.error = start->hStdError;
  return system_create_process(application, command_line, process_attributes,
                               thread_attributes, inherit, flags, environment,
                               folder, start, info);
}

// Puts the recorder into the import slot for its lifetime.
class StartRecorder {
 public:
  StartRecorder() {
    call = Call();
    system_create_process = imported_create_process;
    Put(&RecordCreateProcess);
  }
  ~StartRecorder() { Put(system_create_process); }
  StartRecorder(const StartRecorder&) = delete;
  StartRecorder& operator=(const StartRecorder&) = delete;

 private:
  static void Put(CreateProcessCall to) {
    DWORD was = 0;
    VirtualProtect(&imported_create_process, sizeof(to), PAGE_READWRITE,
                   &was);
    imported_create_process = to;
    VirtualProtect(&imported_create_process, sizeof(to), was, &was);
  }
};

// Windows before 7: kernel32 has no SetThreadErrorMode.
class VistaOs : public Win32Os {
 public:
  VistaOs() { thread_error_mode_ = false; }
};

// Microsoft's "GetErrorMode": a child inherits its parent's (process)
// error mode. The stitcher must start with the front end's, never with
// Quillon's SEM_FAILCRITICALERRORS: on Windows 7 and later Quillon sets
// only its thread's mode; on Vista ("SetThreadErrorMode" is Windows 7 and
// later) the process's, which the start gives back for its moment.
TEST(Win32OsStart, TheStitcherStartsWithTheFrontEndsErrorMode) {
  const UINT before = SetErrorMode(SEM_NOOPENFILEERRORBOX);  // a front end's
  const DWORD thread_before = GetThreadErrorMode();
  Win32Os seven;
  VistaOs vista;
  for (Win32Os* os : {&seven, static_cast<Win32Os*>(&vista)}) {
    SCOPED_TRACE(os == &seven ? "Windows 7 and later" : "Vista");
    os->FailCriticalErrors();
    Handle process = kNullHandle;
    {
      StartRecorder recorder;
      ASSERT_TRUE(os->CreateProcess("cmd /c exit 0", 5, kInvalidHandle,
                                    kInvalidHandle, kInvalidHandle,
                                    kNullHandle, &process, nullptr));
    }
    EXPECT_EQ(call.count, 1);
    EXPECT_EQ(call.error_mode, static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
    os->WaitForProcess(process);
    os->CloseHandle(process);
    SetThreadErrorMode(thread_before, nullptr);
  }
  SetErrorMode(before);
}

// A file for one of the child's standard handles, inheritable as Quillon's
// own handles are when a front end hands them on.
HANDLE OpenInheritable(const std::string& name, bool write) {
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  return CreateFileA(name.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                     write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string ReadAll(const std::string& name) {
  std::string bytes;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    char buffer[256];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
      bytes.append(buffer, got);
    std::fclose(f);
  }
  return bytes;
}

// A front end without a console: the stitcher starts detached ("Process
// Creation Flags": DETACHED_PROCESS, no console of its own) on the three
// handles Quillon was given, each where it was given; with a console it
// shares Quillon's, handles and all. Breaking away from a job only when
// asked. The child reports which handle is which.
TEST(Win32OsStart, DetachedOnItsHandlesOnlyWhenAsked) {
  std::string self;
  Win32Os probe;
  ASSERT_TRUE(probe.ModuleFileName(&self));
  const std::string input_name = "C:\\quillon-start-input.txt",
                    output_name = "C:\\quillon-start-output.txt",
                    error_name = "C:\\quillon-start-error.txt";
  if (std::FILE* f = std::fopen(input_name.c_str(), "wb")) {
    std::fputs("typed", f);
    std::fclose(f);
  }
  struct Case {
    const char* what;
    bool detach, breakaway;
  };
  for (const Case& c : {Case{"with a console", false, false},
                        Case{"without a console", true, false},
                        Case{"breaking away", true, true}}) {
    SCOPED_TRACE(c.what);
    Win32Os os;
    if (c.detach) os.DetachChildren();
    os.BreakAwayFromJob(c.breakaway);
    HANDLE input = OpenInheritable(input_name, false);
    HANDLE output = OpenInheritable(output_name, true);
    HANDLE error = OpenInheritable(error_name, true);
    ASSERT_NE(input, INVALID_HANDLE_VALUE);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    ASSERT_NE(error, INVALID_HANDLE_VALUE);
    const Handle given[3] = {
        c.detach ? reinterpret_cast<Handle>(input) : kInvalidHandle,
        c.detach ? reinterpret_cast<Handle>(output) : kInvalidHandle,
        c.detach ? reinterpret_cast<Handle>(error) : kInvalidHandle};
    _putenv_s(kChildReports, "1");  // the child inherits it
    Handle process = kNullHandle;
    bool created;
    {
      StartRecorder recorder;
      // With a console, a reporting child would read and write this
      // program's own handles: a plain child does.
      created = os.CreateProcess(
          c.detach ? "\"" + self + "\"" : "cmd /c exit 0", SW_HIDE,
          given[0], given[1], given[2], kNullHandle, &process, nullptr);
    }
    _putenv_s(kChildReports, "");
    ASSERT_TRUE(created);
    EXPECT_TRUE(os.WaitForProcessFor(process, 60000));
    os.CloseHandle(process);
    for (HANDLE h : {input, output, error}) CloseHandle(h);

    EXPECT_EQ(call.count, 1);
    EXPECT_TRUE(call.inherit);
    EXPECT_EQ((call.flags & DETACHED_PROCESS) != 0, c.detach);
    EXPECT_EQ((call.flags & CREATE_BREAKAWAY_FROM_JOB) != 0, c.breakaway);
    EXPECT_EQ((call.start_flags & STARTF_USESTDHANDLES) != 0, c.detach);
    if (c.detach) {
      EXPECT_EQ(call.input, input);
      EXPECT_EQ(call.output, output);
      EXPECT_EQ(call.error, error);
      // What the child itself got on each handle.
      EXPECT_EQ(ReadAll(output_name), "output: typed");
      EXPECT_EQ(ReadAll(error_name), "error");
    }
    DeleteFileA(output_name.c_str());
    DeleteFileA(error_name.c_str());
  }
  DeleteFileA(input_name.c_str());
}

// Windows XP and Server 2003: none of Vista's calls.
class XpOs : public Win32Os {
 public:
  XpOs() {
    vista_calls_ = false;
    thread_error_mode_ = false;
  }
};

// The start the core asks for, as CreateProcessA gets it: on Windows 10
// (as this prefix reports it) the stitcher is created inside the job, with
// an extended start-up (EXTENDED_STARTUPINFO_PRESENT, 0x80000) and a
// STARTUPINFOEX; on Windows XP, which has neither (the attribute list is
// Vista's), it is created suspended as always, with a plain STARTUPINFO,
// and assigned to the job before it runs.
TEST(Win32OsStart, TheWayIntoTheJobOnWindows10AndOnXp) {
  constexpr DWORD kExtendedStartupInfoPresent = 0x00080000;
  Win32Os ten;
  XpOs xp;
  for (Win32Os* os : {&ten, static_cast<Win32Os*>(&xp)}) {
    const bool extended = os == &ten;
    SCOPED_TRACE(extended ? "Windows 10" : "Windows XP");
    ASSERT_EQ(os->CreatesInJob(), extended);
    Handle job = kNullHandle, process = kNullHandle, thread = kNullHandle;
    ASSERT_TRUE(os->CreateKillOnCloseJob(&job));
    {
      StartRecorder recorder;
      if (extended) {
        ASSERT_TRUE(os->CreateProcess("cmd /c exit 4", SW_HIDE,
                                      kInvalidHandle, kInvalidHandle,
                                      kInvalidHandle, job, &process,
                                      &thread));
      } else {
        ASSERT_TRUE(os->CreateProcess("cmd /c exit 4", SW_HIDE,
                                      kInvalidHandle, kInvalidHandle,
                                      kInvalidHandle, kNullHandle, &process,
                                      &thread));
        ASSERT_TRUE(os->AssignProcessToJob(job, process));
      }
    }
    EXPECT_EQ(call.count, 1);
    EXPECT_TRUE(call.flags & CREATE_SUSPENDED);
    EXPECT_EQ((call.flags & kExtendedStartupInfoPresent) != 0, extended);
    BOOL in_job = FALSE;
    ASSERT_TRUE(IsProcessInJob(reinterpret_cast<HANDLE>(process),
                               reinterpret_cast<HANDLE>(job), &in_job));
    EXPECT_TRUE(in_job);
    ASSERT_TRUE(os->ResumeThread(thread));
    EXPECT_TRUE(os->WaitForProcessFor(process, 60000));
    uint32_t code = 0;
    ASSERT_TRUE(os->GetExitCodeProcess(process, &code));
    EXPECT_EQ(code, 4u);
    os->CloseHandle(thread);
    os->CloseHandle(process);
    os->CloseHandle(job);
  }
}

}  // namespace
}  // namespace quillon
