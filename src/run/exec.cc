#include "run/exec.h"

#include <utility>

namespace quillon {

namespace {

// Windows 7 puts a process in one job at most (AssignProcessToJobObject):
// in a job of the front end's (Task Scheduler, RunAs, a remote desktop's
// start program), the suspended stitcher is in that job already, and
// Quillon's is refused. It is created once more, breaking away from the
// outer job where that job allows it (Process Creation Flags,
// CREATE_BREAKAWAY_FROM_JOB), and put into Quillon's job; the one that was
// refused, which never ran, is ended. Where the outer job forbids the
// breakaway, or the new one is refused too, the new one is ended instead,
// and *process and *thread stay the first one's.
bool RecreateInJob(Os& os, Handle job, const std::string& command_line,
                   uint16_t show_window, Handle std_input, Handle std_output,
                   Handle std_error, Handle* process, Handle* thread) {
  Handle again = kInvalidHandle, again_thread = kInvalidHandle;
  os.BreakAwayFromJob(true);
  const bool created =
      os.CreateProcess(command_line, show_window, std_input, std_output,
                       std_error, kNullHandle, &again, &again_thread);
  os.BreakAwayFromJob(false);
  if (!created) return false;
  const bool assigned = os.AssignProcessToJob(job, again);
  if (assigned) {
    std::swap(again, *process);
    std::swap(again_thread, *thread);
  }
  os.TerminateProcess(again, kControlCExit);
  os.CloseHandle(again_thread);
  os.CloseHandle(again);
  return assigned;
}

}  // namespace

// The wait blocks on the process handle: it costs nothing while the
// stitcher runs, and it ends also for a stitcher whose own exit code is
// 259 (STILL_ACTIVE).
uint32_t ExecAndWait(Os& os, RunStop& stop, const std::string& command_line,
                     uint16_t show_window, Handle std_input,
                     Handle std_output, Handle std_error,
                     const std::function<void()>& outside_job) {
  stop.BeginLaunch();
  // No job to be had: the stitcher runs as it always did.
  Handle job = kNullHandle;
  if (!os.CreateKillOnCloseJob(&job)) job = kNullHandle;
  stop.SetJob(job);  // the run's cleanup closes it, whatever comes

  // Created inside the job, the stitcher is never outside it: a Quillon
  // ended at any moment takes it along. Where the system does not document
  // that (before Windows 10, as it says of itself), or will not do it, it is
  // created as it always was, and assigned while suspended, so that nothing
  // it starts escapes the job.
  Handle process = kInvalidHandle, thread = kInvalidHandle;
  const bool in_job =
      job != kNullHandle && os.CreatesInJob() &&
      os.CreateProcess(command_line, show_window, std_input, std_output,
                       std_error, job, &process, &thread);
  if (!in_job) {
    if (!os.CreateProcess(command_line, show_window, std_input, std_output,
                          std_error, kNullHandle, &process, &thread))
      throw LastError(os);
    // A job the stitcher could not be put into (before Windows 8, a job
    // Quillon itself is in forbids another, and may forbid breaking away
    // from it too) would end nothing: it is let go, and a close ends the
    // stitcher by itself.
    if (job != kNullHandle && !os.AssignProcessToJob(job, process) &&
        !RecreateInJob(os, job, command_line, show_window, std_input,
                       std_output, std_error, &process, &thread)) {
      stop.SetJob(kNullHandle);
      os.CloseHandle(job);
      job = kNullHandle;
    }
  }
  stop.SetProcess(process);

  if (!stop.StartRunning()) {
    os.TerminateProcess(process, kControlCExit);
    os.CloseHandle(thread);
    throw RunStop::Interrupted();
  }
  if (job == kNullHandle && outside_job) {
    try {
      outside_job();
    } catch (...) {
      os.TerminateProcess(process, 1);  // it must not run unseen
      os.CloseHandle(thread);
      throw;
    }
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
