#include "run/exec.h"

namespace quillon {

// The wait blocks on the process handle: it costs nothing while the
// stitcher runs, and it ends also for a stitcher whose own exit code is
// 259 (STILL_ACTIVE).
uint32_t ExecAndWait(Os& os, RunStop& stop, const std::string& command_line,
                     uint16_t show_window, Handle std_input,
                     Handle std_output, Handle std_error) {
  stop.BeginLaunch();
  // No job to be had: the stitcher runs as it always did.
  Handle job = kNullHandle;
  if (!os.CreateKillOnCloseJob(&job)) job = kNullHandle;
  stop.SetJob(job);  // the run's cleanup closes it, whatever comes

  // Created inside the job, the stitcher is never outside it: a Quillon
  // ended at any moment takes it along. Where the system cannot do that
  // (before Windows 10), or will not, it is created as it always was, and
  // assigned while suspended, so that nothing it starts escapes the job.
  Handle process = kInvalidHandle, thread = kInvalidHandle;
  const bool in_job =
      job != kNullHandle && os.CreateProcess(command_line, show_window,
                                             std_input, std_output, std_error,
                                             job, &process, &thread);
  if (!in_job) {
    if (!os.CreateProcess(command_line, show_window, std_input, std_output,
                          std_error, kNullHandle, &process, &thread))
      throw LastError(os);
    // A job the stitcher could not be put into (before Windows 8, a job
    // Quillon itself is in may forbid another) would end nothing: it is
    // let go, and a close ends the stitcher by itself.
    if (job != kNullHandle && !os.AssignProcessToJob(job, process)) {
      stop.SetJob(kNullHandle);
      os.CloseHandle(job);
    }
  }
  stop.SetProcess(process);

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
