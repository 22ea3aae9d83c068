#include "run/exec.h"

namespace quillon {

// The wait blocks on the process handle: it costs nothing while the
// stitcher runs, and it ends also for a stitcher whose own exit code is
// 259 (STILL_ACTIVE).
uint32_t ExecAndWait(Os& os, RunStop& stop, const std::string& command_line,
                     uint16_t show_window, Handle std_input,
                     Handle std_output, Handle std_error) {
  stop.BeginLaunch();
  // No job to be had (or a job that the system will not nest in Quillon's
  // own): the stitcher runs as it always did.
  Handle job = kNullHandle;
  if (!os.CreateKillOnCloseJob(&job)) job = kNullHandle;
  stop.SetJob(job);

  Handle process = kInvalidHandle, thread = kInvalidHandle;
  if (!os.CreateProcess(command_line, show_window, std_input, std_output,
                        std_error, &process, &thread))
    throw LastError(os);
  stop.SetProcess(process);
  // Assigned while suspended, nothing it starts can escape the job.
  if (job != kNullHandle) os.AssignProcessToJob(job, process);

  if (!stop.StartRunning()) {
    os.TerminateProcess(process, kControlCExit);
    os.CloseHandle(thread);
    throw RunStop::Interrupted();
  }
  if (!os.ResumeThread(thread)) {
    EWin32Error error = LastError(os);
    os.TerminateProcess(process, 1);
    os.CloseHandle(thread);
    throw error;
  }
  os.CloseHandle(thread);

  if (!os.WaitForProcess(process)) throw LastError(os);
  uint32_t code = 0;
  if (!os.GetExitCodeProcess(process, &code)) throw LastError(os);
  return code;
}

}  // namespace quillon
