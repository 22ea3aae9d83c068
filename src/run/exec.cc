#include "run/exec.h"

namespace quillon {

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
