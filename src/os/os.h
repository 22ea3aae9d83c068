// The one door to the operating system. Everything Quillon asks of Windows
// goes through an Os, passed by reference; the core never includes
// <windows.h>. Win32Os (os_win32.cc) calls kernel32 for real; FakeOs
// (os_fake.h) keeps files in memory so tests can make any call fail.
//
// The calls mirror the Win32 functions they stand for: a failing call
// returns false (or kInvalidHandle) and leaves its code for LastError().
#ifndef QUILLON_OS_OS_H_
#define QUILLON_OS_OS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "os/lead_bytes.h"

namespace quillon {

using Handle = std::intptr_t;
constexpr Handle kInvalidHandle = -1;  // INVALID_HANDLE_VALUE
constexpr Handle kNullHandle = 0;

// Windows constants, by their system names.
namespace win {
constexpr uint32_t GENERIC_READ = 0x80000000u;
constexpr uint32_t GENERIC_WRITE = 0x40000000u;
constexpr uint32_t FILE_SHARE_READ = 1;
constexpr uint32_t FILE_SHARE_WRITE = 2;
constexpr uint32_t FILE_SHARE_DELETE = 4;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
// With CreateFile: a symbolic link, junction or other reparse point is
// opened itself, not what it points to.
constexpr uint32_t FILE_FLAG_OPEN_REPARSE_POINT = 0x00200000u;
// With CreateFile: a folder may be opened too.
constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000u;
constexpr uint32_t FILE_BEGIN = 0;
constexpr uint32_t FILE_END = 2;
constexpr uint32_t FILE_TYPE_UNKNOWN = 0;
constexpr uint32_t FILE_TYPE_DISK = 1;
constexpr uint32_t FILE_TYPE_CHAR = 2;
constexpr uint32_t FILE_TYPE_PIPE = 3;
constexpr uint16_t SW_SHOW = 5;
constexpr uint32_t STILL_ACTIVE = 259;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t STATUS_CONTROL_C_EXIT = 0xC000013Au;
constexpr uint32_t CTRL_C_EVENT = 0;
constexpr uint32_t CTRL_BREAK_EVENT = 1;
constexpr uint32_t CTRL_CLOSE_EVENT = 2;
constexpr uint32_t CTRL_LOGOFF_EVENT = 5;
constexpr uint32_t CTRL_SHUTDOWN_EVENT = 6;

constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_LOCK_VIOLATION = 33;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_BROKEN_PIPE = 109;
constexpr uint32_t ERROR_NO_DATA = 232;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_NOT_READY = 21;
constexpr uint32_t ERROR_DELETE_PENDING = 303;
constexpr uint32_t SEM_FAILCRITICALERRORS = 1;
}  // namespace win

class Os {
 public:
  virtual ~Os() = default;

  // GetCommandLineA.
  virtual std::string CommandLine() = 0;
  // GetModuleFileNameA for the running executable, however long.
  virtual bool ModuleFileName(std::string* path) = 0;
  // GetFullPathNameA, however long the result.
  virtual bool FullPath(const std::string& path, std::string* full) = 0;

  // CreateFileA with no security attributes and no template.
  virtual Handle CreateFile(const std::string& name, uint32_t access,
                            uint32_t share, uint32_t disposition,
                            uint32_t attributes) = 0;
  // SetFilePointer: moves to |offset| from the start (FILE_BEGIN) or the
  // end (FILE_END) and gives the new position.
  virtual bool Seek(Handle file, int64_t offset, uint32_t method,
                    uint64_t* position) = 0;
  virtual bool ReadFile(Handle file, void* buffer, uint32_t size,
                        uint32_t* read) = 0;
  virtual bool WriteFile(Handle handle, const void* data, uint32_t size,
                         uint32_t* written) = 0;
  virtual bool CloseHandle(Handle handle) = 0;
  // FindFirstFileA then FindClose: the entry's attributes.
  virtual bool FindFile(const std::string& name, uint32_t* attributes) = 0;
  virtual bool DeleteFile(const std::string& name) = 0;
  // GetFileInformationByHandle: the file's attributes and its number of
  // links (the names it has in folders).
  virtual bool FileInfo(Handle file, uint32_t* attributes,
                        uint32_t* links) = 0;
  // SetEndOfFile: the file ends at the handle's current position.
  virtual bool SetEndOfFile(Handle file) = 0;
  // GetFileInformationByHandle: what tells a file from every other, by
  // whatever name it was opened: the serial number of its volume and its
  // index there; and its size. A handle opened for no access does.
  struct FileIdentity {
    uint32_t volume = 0;
    uint64_t index = 0;
    uint64_t size = 0;
  };
  virtual bool FileId(Handle file, FileIdentity* id) = 0;

  // GetStdHandle(STD_OUTPUT_HANDLE) and GetFileType.
  virtual Handle StdOutput() = 0;
  virtual uint32_t FileType(Handle handle) = 0;
  // GetStdHandle(STD_INPUT_HANDLE) and GetStdHandle(STD_ERROR_HANDLE).
  virtual Handle StdInput() = 0;
  virtual Handle StdError() = 0;

  // Whether this process has a console, wherever its standard handles go:
  // CreateFileA("CONOUT$") opens the console's screen buffer (Microsoft's
  // "Console Handles"). A console program that a front end started with
  // DETACHED_PROCESS has none.
  virtual bool HasConsole() = 0;
  // From now on CreateProcess adds DETACHED_PROCESS: the child gets no
  // console. A console program started by a process that has none would
  // otherwise get a new console, with a window of its own (Microsoft's
  // "Creation of a Console").
  virtual void DetachChildren() = 0;
  // GetConsoleMode: whether |handle| is a console's (a character device
  // such as NUL is not).
  virtual bool IsConsole(Handle handle) = 0;
  // MultiByteToWideChar(CP_ACP) and WriteConsoleW: |text| shown as the
  // characters it stands for in the ANSI code page, not read in the
  // console's own code page as WriteFile's bytes are. False, with the
  // system's code, when the console refuses it.
  virtual bool WriteConsoleText(Handle console, std::string_view text) = 0;

  // From now on this thread's own calls get errors back rather than the
  // system's error box ("There is no disk in the drive"), and so does the
  // control handler's thread: SetThreadErrorMode(SEM_FAILCRITICALERRORS),
  // on Windows 7 and later. Vista has no thread error mode: there the
  // process's mode (SetErrorMode) gets it, and CreateProcess gives it back
  // for the moment of each start. Either way a child inherits the error
  // mode that the process was started with (Microsoft's "GetErrorMode":
  // a child process inherits the error mode of its parent).
  virtual void FailCriticalErrors() = 0;

  // Whether CreateProcess can create a process inside a job: the
  // attribute PROC_THREAD_ATTRIBUTE_JOB_LIST, which Microsoft's
  // "UpdateProcThreadAttribute" documents from Windows 10 and Windows
  // Server 2016, asked of the running Windows (its version, and the
  // functions of the extended start-up, which Windows XP and Server 2003
  // lack).
  virtual bool CreatesInJob() = 0;
  // CreateProcessA with handle inheritance on (the process and thread
  // handles it gives back are not inheritable) and NORMAL_PRIORITY_CLASS, and
  // CREATE_SUSPENDED when |thread| is not null (it then gets the first
  // thread's handle; otherwise that handle is closed at once). The std
  // handles are used only when one of them is not kInvalidHandle. With a
  // |job| (not kNullHandle) the process is created inside that job
  // (PROC_THREAD_ATTRIBUTE_JOB_LIST in an extended start-up), only where
  // CreatesInJob(); a system that cannot do it fails the call.
  virtual bool CreateProcess(const std::string& command_line,
                             uint16_t show_window, Handle std_input,
                             Handle std_output, Handle std_error, Handle job,
                             Handle* process, Handle* thread) = 0;
  // ResumeThread; a result of (DWORD)-1 is a failure.
  virtual bool ResumeThread(Handle thread) = 0;
  virtual bool TerminateProcess(Handle process, uint32_t exit_code) = 0;
  // WaitForSingleObject(process, INFINITE).
  virtual bool WaitForProcess(Handle process) = 0;
  // WaitForSingleObject(process, milliseconds): false with WAIT_TIMEOUT
  // (258) as the error when the process has not ended by then.
  virtual bool WaitForProcessFor(Handle process, uint32_t milliseconds) = 0;
  virtual bool GetExitCodeProcess(Handle process, uint32_t* code) = 0;

  // CreateJobObjectA (not inheritable, no name) and SetInformationJobObject
  // with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE and no other limit.
  virtual bool CreateKillOnCloseJob(Handle* job) = 0;
  virtual bool AssignProcessToJob(Handle job, Handle process) = 0;
  // AssignProcessToJobObject(job, GetCurrentProcess()): Quillon itself
  // joins |job|, and every process it creates from then on is in the job
  // from its creation ("Job Objects"), unless it breaks away. Before
  // Windows 8 a process already in a job is refused (access denied).
  virtual bool JoinJob(Handle job) = 0;
  virtual bool TerminateJob(Handle job, uint32_t exit_code) = 0;
  // While on, CreateProcess adds CREATE_BREAKAWAY_FROM_JOB: the process is
  // created outside the job that Quillon itself is in. A job that does not
  // allow it (no JOB_OBJECT_LIMIT_BREAKAWAY_OK) fails the call with access
  // denied; outside any job the flag changes nothing.
  virtual void BreakAwayFromJob(bool on) = 0;

  // A console control handler: given the event (CTRL_C_EVENT, ...), true
  // when it has dealt with it. The system calls it on a thread of its own.
  using ControlHandler = bool (*)(uint32_t event);
  // SetConsoleCtrlHandler(handler, TRUE): one handler at a time.
  virtual bool AddControlHandler(ControlHandler handler) = 0;

  virtual uint32_t LastError() = 0;
  // FormatMessageA(0x3000, code), untrimmed; empty when there is no text.
  virtual std::string SystemMessage(uint32_t code) = 0;
  virtual void Sleep(uint32_t milliseconds) = 0;
  // GetTickCount64: milliseconds since the system started. A Sleep often
  // lasts longer than asked (a whole timer tick), so waits are measured
  // with this. Windows XP and Server 2003 have GetTickCount alone, which
  // wraps after 49.7 days: there its count is made 64 bits wide
  // (os/tick_count.h), and never goes back.
  virtual uint64_t TickCount() = 0;

  // Whether two names are the same for the file system: equal apart from
  // case by the system's own upper-case mapping (CompareStringOrdinal with
  // ignore-case on the UTF-16 forms from the ANSI code page; Windows XP and
  // Server 2003, which lack it: LCMapStringW's upper case by the file
  // system's rules, compared code unit by code unit). Not by a language's
  // rules, which call "Strasse" and "Stra\xDFe" equal. Bytes that are no
  // text of the code page are never equal to others.
  virtual bool EqualIgnoringCase(std::string_view a, std::string_view b) = 0;
  // GetCPInfo(CP_ACP)'s lead bytes, read once at start.
  virtual LeadBytes ReadLeadBytes() = 0;
};

}  // namespace quillon

#endif  // QUILLON_OS_OS_H_
