// The only file that includes <windows.h>. The build compiles it for
// Windows XP (_WIN32_WINNT 0x0501; 0x0502 for 64 bits, XP x64 and Server
// 2003), so that the headers declare nothing those lack: a call new since
// then is looked up at run time (Kernel32 below), never imported, and has a
// fallback. An exe that imports a function its Windows lacks does not start
// at all ("The procedure entry point ... could not be located").
#include "os/os_win32.h"

#include <windows.h>
// The seam's method names are plain; keep the A/W macros off them.
#undef CreateFile
#undef DeleteFile
#undef CreateProcess

#include <atomic>
#include <climits>
#include <vector>

#include "os/tick_count.h"

#if !defined(_WIN32_WINNT) || (_WIN32_WINNT > 0x0502)
#error "compile for Windows XP: _WIN32_WINNT 0x0501, or 0x0502 for 64 bits"
#endif

namespace quillon {

namespace {

HANDLE ToWin(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle FromWin(HANDLE h) { return reinterpret_cast<Handle>(h); }

// Windows refuses paths beyond this many characters whatever the buffer.
constexpr DWORD kLongestPath = 32768;

// The calls of kernel32 that Windows XP or Server 2003 lack, each with the
// first Windows that has it ("Minimum supported client" of Microsoft's page
// of the function), found once by name. Null where the running Windows
// lacks it, and always in the test-only build with QUILLON_NO_LOOKUPS,
// which takes every fallback as XP would.
struct Kernel32 {
  // Windows Vista.
  ULONGLONG(WINAPI* GetTickCount64)();
  int(WINAPI* CompareStringOrdinal)(LPCWCH a, int a_size, LPCWCH b,
                                    int b_size, BOOL ignore_case);
  BOOL(WINAPI* InitializeProcThreadAttributeList)(void* list, DWORD count,
                                                  DWORD flags, SIZE_T* size);
  BOOL(WINAPI* UpdateProcThreadAttribute)(void* list, DWORD flags,
                                          DWORD_PTR attribute, void* value,
                                          SIZE_T size, void* previous,
                                          SIZE_T* returned);
  void(WINAPI* DeleteProcThreadAttributeList)(void* list);
  // Windows 7.
  BOOL(WINAPI* SetThreadErrorMode)(DWORD mode, DWORD* old_mode);
};

template <typename Call>
void Find(HMODULE kernel32, const char* name, Call* call) {
#ifdef QUILLON_NO_LOOKUPS
  (void)kernel32;
  (void)name;
  *call = nullptr;
#else
  *call = kernel32 ? reinterpret_cast<Call>(reinterpret_cast<void (*)()>(
                         GetProcAddress(kernel32, name)))
                   : nullptr;
#endif
}

const Kernel32& Calls() {
  static const Kernel32 calls = [] {
    Kernel32 k{};
    HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    Find(kernel32, "GetTickCount64", &k.GetTickCount64);
    Find(kernel32, "CompareStringOrdinal", &k.CompareStringOrdinal);
    Find(kernel32, "InitializeProcThreadAttributeList",
         &k.InitializeProcThreadAttributeList);
    Find(kernel32, "UpdateProcThreadAttribute", &k.UpdateProcThreadAttribute);
    Find(kernel32, "DeleteProcThreadAttributeList",
         &k.DeleteProcThreadAttributeList);
    Find(kernel32, "SetThreadErrorMode", &k.SetThreadErrorMode);
    return k;
  }();
  return calls;
}

// Whether the running Windows is |major|.|minor| or later, as it says of
// itself (Microsoft's "VerifyVersionInfoW", Windows 2000 and later, which
// asks that a test of the major version test the minor version and the
// service pack too, as the "Version Helper functions" do). Windows 8.1 and
// later answer for their own version only to a program whose manifest
// names them as supported, as Quillon's does.
bool WindowsAtLeast(DWORD major, DWORD minor) {
  OSVERSIONINFOEXW version{};
  version.dwOSVersionInfoSize = sizeof(version);
  version.dwMajorVersion = major;
  version.dwMinorVersion = minor;
  version.wServicePackMajor = 0;
  const DWORDLONG condition = VerSetConditionMask(
      VerSetConditionMask(
          VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL),
          VER_MINORVERSION, VER_GREATER_EQUAL),
      VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(
             &version,
             VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
             condition) != 0;
}

}  // namespace

std::string Win32Os::CommandLine() {
  const char* text = GetCommandLineA();
  return text ? std::string(text) : std::string();
}

bool Win32Os::ModuleFileName(std::string* path) {
  // GetModuleFileNameA cuts the name to the room it is given without
  // saying so clearly; grow the room until the name fits.
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetModuleFileNameA(nullptr, buffer.data(),
                                 static_cast<DWORD>(buffer.size()));
    if (n == 0) return false;
    if (n < buffer.size() - 1) {
      path->assign(buffer.data(), n);
      return true;
    }
    if (buffer.size() > kLongestPath) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

bool Win32Os::FullPath(const std::string& path, std::string* full) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()),
                               buffer.data(), nullptr);
    if (n == 0) return false;
    if (n < buffer.size()) {
      full->assign(buffer.data(), n);
      return true;
    }
    buffer.resize(n + 1);  // n is the room needed, NUL included
  }
}

Handle Win32Os::CreateFile(const std::string& name, uint32_t access,
                           uint32_t share, uint32_t disposition,
                           uint32_t attributes) {
  return FromWin(CreateFileA(name.c_str(), access, share, nullptr, disposition,
                             attributes, nullptr));
}

bool Win32Os::Seek(Handle file, int64_t offset, uint32_t method,
                   uint64_t* position) {
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(ToWin(file), static_cast<LONG>(offset & 0xFFFFFFFF),
                             &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
    return false;
  *position = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  return true;
}

bool Win32Os::ReadFile(Handle file, void* buffer, uint32_t size,
                       uint32_t* read) {
  DWORD n = 0;
  BOOL ok = ::ReadFile(ToWin(file), buffer, size, &n, nullptr);
  *read = n;
  return ok != 0;
}

bool Win32Os::WriteFile(Handle handle, const void* data, uint32_t size,
                        uint32_t* written) {
  DWORD n = 0;
  BOOL ok = ::WriteFile(ToWin(handle), data, size, &n, nullptr);
  *written = n;
  return ok != 0;
}

bool Win32Os::CloseHandle(Handle handle) {
  return ::CloseHandle(ToWin(handle)) != 0;
}

bool Win32Os::FindFile(const std::string& name, uint32_t* attributes) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(name.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  *attributes = data.dwFileAttributes;
  return true;
}

bool Win32Os::DeleteFile(const std::string& name) {
  return DeleteFileA(name.c_str()) != 0;
}

bool Win32Os::FileInfo(Handle file, uint32_t* attributes, uint32_t* links) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(ToWin(file), &info)) return false;
  *attributes = info.dwFileAttributes;
  *links = info.nNumberOfLinks;
  return true;
}

bool Win32Os::SetEndOfFile(Handle file) {
  return ::SetEndOfFile(ToWin(file)) != 0;
}

bool Win32Os::FileId(Handle file, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(ToWin(file), &info)) return false;
  id->volume = info.dwVolumeSerialNumber;
  id->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) |
              info.nFileIndexLow;
  id->size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
             info.nFileSizeLow;
  return true;
}

Handle Win32Os::StdOutput() { return FromWin(GetStdHandle(STD_OUTPUT_HANDLE)); }

Handle Win32Os::StdInput() { return FromWin(GetStdHandle(STD_INPUT_HANDLE)); }

Handle Win32Os::StdError() { return FromWin(GetStdHandle(STD_ERROR_HANDLE)); }

bool Win32Os::HasConsole() {
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(screen);
  return true;
}

void Win32Os::DetachChildren() { detach_children_ = true; }

bool Win32Os::IsConsole(Handle handle) {
  DWORD mode = 0;
  return GetConsoleMode(ToWin(handle), &mode) != 0;
}

bool Win32Os::WriteConsoleText(Handle console, std::string_view text) {
  if (text.empty()) return true;
  // Bytes that are no text of the code page show as its default
  // character rather than failing the line.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text.data(),
                          static_cast<int>(text.size()), &wide[0], n) != n)
    return false;
  // Microsoft's "WriteConsole function": more characters than the
  // console's heap holds fail with ERROR_NOT_ENOUGH_MEMORY, so a long line
  // goes in pieces, none ending inside a surrogate pair.
  constexpr size_t kPiece = 8192;
  size_t done = 0;
  while (done < wide.size()) {
    size_t size = wide.size() - done;
    if (size > kPiece) {
      size = kPiece;
      if (IS_HIGH_SURROGATE(wide[done + size - 1])) --size;
    }
    DWORD written = 0;
    if (!WriteConsoleW(ToWin(console), wide.data() + done,
                       static_cast<DWORD>(size), &written, nullptr))
      return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

uint32_t Win32Os::FileType(Handle handle) {
  return GetFileType(ToWin(handle));
}

namespace {

// Windows Vista's extended start-up, which the headers for XP do not
// declare: STARTUPINFOEXA, EXTENDED_STARTUPINFO_PRESENT, and
// PROC_THREAD_ATTRIBUTE_JOB_LIST (attribute 13, an input), which no
// compiler's headers here name.
struct StartupInfoEx {
  STARTUPINFOA StartupInfo;
  void* lpAttributeList;
};
constexpr DWORD kExtendedStartupInfoPresent = 0x00080000;
constexpr DWORD_PTR kJobListAttribute = 13 | 0x00020000;

// An attribute list naming one job, for an extended start-up. Only where
// CreatesInJob(): Windows before 10 has the list (Vista and later) but does
// not document the attribute, and XP and Server 2003 have neither.
class JobList {
 public:
  explicit JobList(HANDLE job) : job_(job) {}
  JobList(const JobList&) = delete;
  JobList& operator=(const JobList&) = delete;
  ~JobList() {
    if (list_) Calls().DeleteProcThreadAttributeList(list_);
  }

  bool Make() {
    const Kernel32& k = Calls();
    SIZE_T size = 0;
    k.InitializeProcThreadAttributeList(nullptr, 1, 0, &size);  // the size
    if (size == 0) return false;
    storage_.resize(size);
    void* list = storage_.data();
    if (!k.InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    list_ = list;
    // The list points at job_, which lives as long as the list.
    return k.UpdateProcThreadAttribute(list_, 0, kJobListAttribute, &job_,
                                       sizeof(job_), nullptr, nullptr) != 0;
  }
  void* list() const { return list_; }

 private:
  HANDLE job_;
  std::vector<char> storage_;  // operator new's alignment suits the list
  void* list_ = nullptr;
};

}  // namespace

bool Win32Os::CreatesInJob() {
  // Asked once: neither answer changes while the process runs.
  static const bool documented = [] {
    const Kernel32& k = Calls();
    return k.InitializeProcThreadAttributeList &&
           k.UpdateProcThreadAttribute && k.DeleteProcThreadAttributeList &&
           WindowsAtLeast(10, 0);
  }();
  return vista_calls_ && documented;
}

bool Win32Os::CreateProcess(const std::string& command_line,
                            uint16_t show_window, Handle std_input,
                            Handle std_output, Handle std_error, Handle job,
                            Handle* process, Handle* thread) {
  // CreateProcessA may write into the command line, so it gets a private,
  // NUL-ended copy. The process and thread handles it gives are not
  // inheritable: a stitcher created later (on Windows 7, once more outside
  // a front end's job) would otherwise inherit them and keep an ended one
  // alive. Only the standard handles are meant to pass on.
  std::vector<char> text(command_line.begin(), command_line.end());
  text.push_back('\0');

  StartupInfoEx start{};
  start.StartupInfo.cb = sizeof(start.StartupInfo);
  start.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  start.StartupInfo.wShowWindow = show_window;
  start.StartupInfo.hStdInput = ToWin(std_input);
  start.StartupInfo.hStdOutput = ToWin(std_output);
  start.StartupInfo.hStdError = ToWin(std_error);
  if (std_input != kInvalidHandle || std_output != kInvalidHandle ||
      std_error != kInvalidHandle)
    start.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;

  DWORD flags = NORMAL_PRIORITY_CLASS;
  if (thread) flags |= CREATE_SUSPENDED;
  if (detach_children_) flags |= DETACHED_PROCESS;
  JobList jobs(ToWin(job));
  if (job != kNullHandle) {
    if (!CreatesInJob()) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return false;
    }
    if (!jobs.Make()) return false;
    start.StartupInfo.cb = sizeof(start);
    start.lpAttributeList = jobs.list();
    flags |= kExtendedStartupInfoPresent;
  }
  if (breakaway_) flags |= CREATE_BREAKAWAY_FROM_JOB;
  PROCESS_INFORMATION info{};
  // Vista's way: the child inherits the process's error mode, which is
  // the one Quillon was started with only for this moment.
  if (process_error_mode_set_) SetErrorMode(started_error_mode_);
  const BOOL created =
      CreateProcessA(nullptr, text.data(), nullptr, nullptr, -1, flags,
                     nullptr, nullptr, &start.StartupInfo, &info);
  if (process_error_mode_set_) {
    const DWORD error = GetLastError();
    SetErrorMode(started_error_mode_ | SEM_FAILCRITICALERRORS);
    SetLastError(error);
  }
  if (!created) return false;
  if (thread)
    *thread = FromWin(info.hThread);
  else
    ::CloseHandle(info.hThread);
  *process = FromWin(info.hProcess);
  return true;
}

bool Win32Os::ResumeThread(Handle thread) {
  return ::ResumeThread(ToWin(thread)) != static_cast<DWORD>(-1);
}

bool Win32Os::TerminateProcess(Handle process, uint32_t exit_code) {
  return ::TerminateProcess(ToWin(process), exit_code) != 0;
}

bool Win32Os::WaitForProcess(Handle process) {
  return WaitForSingleObject(ToWin(process), INFINITE) == WAIT_OBJECT_0;
}

bool Win32Os::WaitForProcessFor(Handle process, uint32_t milliseconds) {
  const DWORD result = WaitForSingleObject(ToWin(process), milliseconds);
  if (result == WAIT_OBJECT_0) return true;
  if (result == WAIT_TIMEOUT) SetLastError(WAIT_TIMEOUT);
  return false;
}

bool Win32Os::GetExitCodeProcess(Handle process, uint32_t* code) {
  DWORD c = 0;
  if (!::GetExitCodeProcess(ToWin(process), &c)) return false;
  *code = c;
  return true;
}

bool Win32Os::CreateKillOnCloseJob(Handle* job) {
  // No security attributes: the job's handle is not inheritable, so the
  // stitcher cannot keep the job alive after Quillon has gone.
  HANDLE h = CreateJobObjectA(nullptr, nullptr);
  if (!h) return false;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits,
                               sizeof(limits))) {
    DWORD error = GetLastError();
    ::CloseHandle(h);
    SetLastError(error);
    return false;
  }
  *job = FromWin(h);
  return true;
}

bool Win32Os::AssignProcessToJob(Handle job, Handle process) {
  return AssignProcessToJobObject(ToWin(job), ToWin(process)) != 0;
}

bool Win32Os::JoinJob(Handle job) {
  return AssignProcessToJobObject(ToWin(job), GetCurrentProcess()) != 0;
}

bool Win32Os::TerminateJob(Handle job, uint32_t exit_code) {
  return TerminateJobObject(ToWin(job), exit_code) != 0;
}

namespace {

// The system's handler has no room for a context; the seam's handler is a
// plain function kept here.
std::atomic<Os::ControlHandler> control_handler{nullptr};

// SetThreadErrorMode, which Vista's kernel32 lacks (and XP's): looked up,
// not imported, so that Quillon still starts there.
using SetThreadErrorModeCall = decltype(Kernel32::SetThreadErrorMode);
SetThreadErrorModeCall ThreadErrorModeCall() {
  return Calls().SetThreadErrorMode;
}

// Set by FailCriticalErrors: the handler's thread, which the system
// starts with the process's error mode, gets the same as the run's.
std::atomic<bool> quiet_handler_thread{false};

// The thread keeps the rest of its mode, which it has from the process.
void QuietThisThread(SetThreadErrorModeCall call) {
  DWORD mode = 0;
  if (call(SEM_FAILCRITICALERRORS, &mode))
    call(mode | SEM_FAILCRITICALERRORS, nullptr);
}

BOOL WINAPI OnControlEvent(DWORD event) {
  if (quiet_handler_thread.load()) {
    if (SetThreadErrorModeCall call = ThreadErrorModeCall())
      QuietThisThread(call);
  }
  Os::ControlHandler handler = control_handler.load();
  return handler && handler(event) ? TRUE : FALSE;
}

}  // namespace

bool Win32Os::AddControlHandler(ControlHandler handler) {
  control_handler.store(handler);
  return SetConsoleCtrlHandler(OnControlEvent, TRUE) != 0;
}

void Win32Os::FailCriticalErrors() {
  SetThreadErrorModeCall call = ThreadErrorModeCall();
  if (call && thread_error_mode_) {
    QuietThisThread(call);
    quiet_handler_thread.store(true);
    return;
  }
  // SetErrorMode gives the mode it replaces: the one Quillon was started
  // with, given back to each child.
  if (!process_error_mode_set_) {
    started_error_mode_ = SetErrorMode(SEM_FAILCRITICALERRORS);
    SetErrorMode(started_error_mode_ | SEM_FAILCRITICALERRORS);
    process_error_mode_set_ = true;
  }
}

uint32_t Win32Os::LastError() { return GetLastError(); }

std::string FormattedMessage(uint32_t flags, const void* source,
                             uint32_t code) {
  // FormatMessageA fails with ERROR_INSUFFICIENT_BUFFER, and gives nothing,
  // when the text does not fit its room; localized system texts can be
  // longer than 256 characters. The documentation allows up to 64K bytes;
  // Wine's FormatMessageA refuses a room of 32,768 or more (error 87).
  for (DWORD size : {256u, 32767u}) {
    std::vector<char> room(size);
    const DWORD n = FormatMessageA(flags, source, code, 0, room.data(), size,
                                   nullptr);
    if (n > 0) return std::string(room.data(), n);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
  }
  return std::string();
}

std::string Win32Os::SystemMessage(uint32_t code) {
  // Some system texts hold inserts ("%1 is not a valid Win32
  // application"); with no values to put in, they stay as they are rather
  // than failing the call or reading values that are not there.
  return FormattedMessage(FORMAT_MESSAGE_FROM_SYSTEM |
                              FORMAT_MESSAGE_ARGUMENT_ARRAY |
                              FORMAT_MESSAGE_IGNORE_INSERTS,
                          nullptr, code);
}

void Win32Os::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

uint64_t Win32Os::TickCount() {
  if (vista_calls_ && Calls().GetTickCount64) return Calls().GetTickCount64();
  // One count for the whole process: the run's thread and the control
  // handler's measure their waits on the same clock.
  static TickCount64 wide;
  return wide.Next([] { return static_cast<uint32_t>(GetTickCount()); });
}

namespace {

// |text| in UTF-16 from the ANSI code page; false for bytes that are no
// text of it (a lead byte without its second byte).
bool Wide(std::string_view text, std::wstring* wide) {
  if (text.empty()) return true;
  const int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return false;
  wide->resize(n);
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), &(*wide)[0],
                             n) == n;
}

}  // namespace

int CompareOrdinalIgnoringCaseXp(const wchar_t* a, int a_size,
                                 const wchar_t* b, int b_size) {
  // Microsoft's "LCMapString" (LCMapStringW): LCMAP_UPPERCASE without
  // LCMAP_LINGUISTIC_CASING uses the file system's rules for casing, maps
  // each character to one character, and maps i to I whatever the
  // language; the invariant locale takes the language out of it.
  // CompareStringOrdinal does the same from Windows Vista on: each string
  // in upper case by the operating system's table, then compared code unit
  // by code unit ("Handling Sorting in Your Applications", "Sort strings
  // ordinally"; [MS-UCODEREF] "CompareStringOrdinal Algorithm").
  auto upper = [](const wchar_t* text, int size, std::wstring* out) {
    out->assign(static_cast<size_t>(size), L'\0');
    return size == 0 ||  // the call takes no empty string
           LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, size,
                        &(*out)[0], size) == size;
  };
  std::wstring ua, ub;
  if (!upper(a, a_size, &ua) || !upper(b, b_size, &ub)) return INT_MIN;
  const int common = a_size < b_size ? a_size : b_size;
  for (int i = 0; i < common; ++i) {
    if (ua[i] != ub[i]) return ua[i] < ub[i] ? -1 : 1;
  }
  return a_size == b_size ? 0 : (a_size < b_size ? -1 : 1);
}

bool Win32Os::EqualIgnoringCase(std::string_view a, std::string_view b) {
  std::wstring wa, wb;
  if (!Wide(a, &wa) || !Wide(b, &wb)) return false;
  const int a_size = static_cast<int>(wa.size());
  const int b_size = static_cast<int>(wb.size());
  if (vista_calls_ && Calls().CompareStringOrdinal)
    return Calls().CompareStringOrdinal(wa.data(), a_size, wb.data(), b_size,
                                        TRUE) == CSTR_EQUAL;
  return CompareOrdinalIgnoringCaseXp(wa.data(), a_size, wb.data(),
                                      b_size) == 0;
}

// The code page's own lead bytes, without GetSystemMetrics(SM_DBCSENABLED):
// a process that loads user32 counts as a windowed program and is no
// longer told of a logoff or shutdown, and a single-byte code page has no
// lead bytes anyway.
LeadBytes Win32Os::ReadLeadBytes() {
  LeadBytes table;
  CPINFO info;
  if (!GetCPInfo(CP_ACP, &info)) return table;
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2)
    table.AddRange(info.LeadByte[i], info.LeadByte[i + 1]);
  return table;
}

}  // namespace quillon
