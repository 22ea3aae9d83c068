// The real operating system: kernel32's 'A' functions.
#ifndef QUILLON_OS_OS_WIN32_H_
#define QUILLON_OS_OS_WIN32_H_

#include "os/os.h"

namespace quillon {

class Win32Os : public Os {
 public:
  std::string CommandLine() override;
  bool ModuleFileName(std::string* path) override;
  bool FullPath(const std::string& path, std::string* full) override;
  Handle CreateFile(const std::string& name, uint32_t access, uint32_t share,
                    uint32_t disposition, uint32_t attributes) override;
  bool Seek(Handle file, int64_t offset, uint32_t method,
            uint64_t* position) override;
  bool ReadFile(Handle file, void* buffer, uint32_t size,
                uint32_t* read) override;
  bool WriteFile(Handle handle, const void* data, uint32_t size,
                 uint32_t* written) override;
  bool CloseHandle(Handle handle) override;
  bool FindFile(const std::string& name, uint32_t* attributes) override;
  bool DeleteFile(const std::string& name) override;
  bool FileInfo(Handle file, uint32_t* attributes, uint32_t* links) override;
  bool SetEndOfFile(Handle file) override;
  bool FileId(Handle file, FileIdentity* id) override;
  Handle StdOutput() override;
  uint32_t FileType(Handle handle) override;
  bool CreatesInJob() override;
  bool CreateProcess(const std::string& command_line, uint16_t show_window,
                     Handle std_input, Handle std_output, Handle std_error,
                     Handle job, Handle* process, Handle* thread) override;
  bool ResumeThread(Handle thread) override;
  bool TerminateProcess(Handle process, uint32_t exit_code) override;
  bool WaitForProcess(Handle process) override;
  bool WaitForProcessFor(Handle process, uint32_t milliseconds) override;
  bool GetExitCodeProcess(Handle process, uint32_t* code) override;
  bool CreateKillOnCloseJob(Handle* job) override;
  bool AssignProcessToJob(Handle job, Handle process) override;
  bool JoinJob(Handle job) override;
  bool TerminateJob(Handle job, uint32_t exit_code) override;
  void BreakAwayFromJob(bool on) override { breakaway_ = on; }
  bool AddControlHandler(ControlHandler handler) override;
  uint32_t LastError() override;
  std::string SystemMessage(uint32_t code) override;
  void Sleep(uint32_t milliseconds) override;
  uint64_t TickCount() override;
  bool EqualIgnoringCase(std::string_view a, std::string_view b) override;
  LeadBytes ReadLeadBytes() override;
  Handle StdInput() override;
  Handle StdError() override;
  bool HasConsole() override;
  void DetachChildren() override;
  bool IsConsole(Handle handle) override;
  bool WriteConsoleText(Handle console, std::string_view text) override;
  void FailCriticalErrors() override;

 protected:
  // Whether kernel32 has SetThreadErrorMode (Windows 7 and later); a test
  // clears it to take Vista's way.
  bool thread_error_mode_ = true;
  // Whether the calls that Windows Vista added to kernel32 are used where
  // the running Windows has them (GetTickCount64, CompareStringOrdinal,
  // the extended start-up's attribute list); a test clears it to take the
  // way of Windows XP and Server 2003, which lack them.
  bool vista_calls_ = true;

 private:
  bool breakaway_ = false;
  bool detach_children_ = false;
  // On Vista's way: the process's error mode as it was started, which
  // CreateProcess gives back for the moment of a start.
  bool process_error_mode_set_ = false;
  uint32_t started_error_mode_ = 0;
};

// How Windows XP and Server 2003, which lack CompareStringOrdinal, compare
// two UTF-16 strings as it does with ignore-case: each made upper case by
// LCMapStringW with the file system's rules, then compared code unit by
// code unit. Less than, equal to or greater than 0, as |a| sorts before,
// with or after |b|; INT_MIN when the system cannot map one of them.
int CompareOrdinalIgnoringCaseXp(const wchar_t* a, int a_size,
                                 const wchar_t* b, int b_size);

// FormatMessageA with |flags| (FORMAT_MESSAGE_... bits), |source| and
// |code|, language 0 and no insert values: the whole text, however long;
// empty when there is none.
std::string FormattedMessage(uint32_t flags, const void* source,
                             uint32_t code);

}  // namespace quillon

#endif  // QUILLON_OS_OS_WIN32_H_
