#include "run/exec.h"

namespace quillon {

EWin32Error LastError(Os& os) {
  uint32_t code = os.LastError();
  if (code == 0) return EWin32Error("A Win32 API function failed", 0);
  std::string text = os.SystemMessage(code);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 ||
                           text.back() == '.'))
    text.pop_back();
  return EWin32Error("Win32 Error.  Code: " +
                         std::to_string(static_cast<int32_t>(code)) + ".\n" +
                         text,
                     code);
}

// The wait blocks on the process handle: it costs nothing while the
// stitcher runs, and it ends also for a stitcher whose own exit code is
// 259 (STILL_ACTIVE).
uint32_t ExecAndWait(Os& os, const std::string& command_line,
                     uint16_t show_window, Handle std_input,
                     Handle std_output, Handle std_error) {
  std::string text = command_line;
  Handle process = kInvalidHandle;
  if (!os.CreateProcess(&text, show_window, std_input, std_output, std_error,
                        &process))
    throw LastError(os);
  if (!os.WaitForProcess(process)) throw LastError(os);
  uint32_t code = 0;
  if (!os.GetExitCodeProcess(process, &code)) throw LastError(os);
  return code;
}

}  // namespace quillon
