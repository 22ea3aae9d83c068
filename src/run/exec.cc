#include "run/exec.h"

namespace quillon {

namespace {

// CreateProcess with the seam's flags, suspended, with no job list.
bool CreateSuspended(Os& os, const std::string& command_line,
                     uint16_t show_window, Handle std_input,
                     Handle std_output, Handle std_error, Handle* process,
                     Handle* thread) {
  return os.CreateProcess(command_line, show_window, std_input, std_output,
                          std_error, kNullHandle, process, thread);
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
  // Whatever the launch creates is this thread's to end until it runs: a
  // handler that takes the launch over waits for it (RunStop::EndLaunch).
  struct LaunchEnd {
    RunStop& stop;
    ~LaunchEnd() { stop.EndLaunch(); }
  } launch_end{stop};
  // No job to be had: the stitcher runs as it always did.
  Handle job = kNullHandle;
  if (!os.CreateKillOnCloseJob(&job)) job = kNullHandle;
  stop.SetJob(job);  // the run's cleanup closes it, whatever comes

  // Created inside the job, the stitcher is never outside it: a Quillon
  // ended at any moment takes it along. Where the system does not document
  // that (before Windows 10, as it says of itself), or will not do it, it is
  // created suspended, inside a job of Quillon's own where Windows allows it
  // (below), and assigned to this one before it runs, so that nothing it
  // starts escapes the job.
  Handle process = kInvalidHandle, thread = kInvalidHandle;
  const bool in_job =
      job != kNullHandle && os.CreatesInJob() &&
      os.CreateProcess(command_line, show_window, std_input, std_output,
                       std_error, job, &process, &thread);

  // Quillon in a kill-on-close job of its own, joined before the stitcher is
  // created: the stitcher is in that job from its creation, so that ending
  // Quillon between two calls (Cancel, the system after a close) ends it.
  // Windows 8 and later nest it inside any job Quillon is in; before, a
  // front end's job refuses it. Its handle is never closed: the job ends
  // with Quillon, and with it whatever is still in it (the stitcher's own
  // children, where the stitcher's job is this one).
  bool in_own_job = false;
  if (!in_job) {
    Handle own = kNullHandle;
    if (os.CreateKillOnCloseJob(&own)) {
      in_own_job = os.JoinJob(own);
      if (!in_own_job) os.CloseHandle(own);
    }
    // Where Quillon could not join one (Windows 7 and earlier in a front
    // end's job: Task Scheduler, RunAs, a remote desktop's start program),
    // the stitcher would be in the front end's job too, and Windows 7 puts
    // a process in one job at most (AssignProcessToJobObject): it is
    // created breaking away from that job, where the job allows it
    // (Process Creation Flags, CREATE_BREAKAWAY_FROM_JOB), and put into
    // Quillon's at once. Refused Quillon's job, it would be in none: it is
    // ended, never having run, and created as it always was instead.
    bool assigned = false;
    if (!in_own_job && job != kNullHandle) {
      os.BreakAwayFromJob(true);
      const bool created =
          CreateSuspended(os, command_line, show_window, std_input,
                          std_output, std_error, &process, &thread);
      os.BreakAwayFromJob(false);
      if (created) {
        stop.SetProcess(process);
        assigned = os.AssignProcessToJob(job, process);
        if (!assigned) {
          os.TerminateProcess(process, kControlCExit);
          os.CloseHandle(thread);
        }
      }
    }
    if (!assigned) {
      if (!CreateSuspended(os, command_line, show_window, std_input,
                           std_output, std_error, &process, &thread))
        throw LastError(os);
      stop.SetProcess(process);
      // A job the stitcher could not be put into (before Windows 8, a job
      // Quillon itself is in forbids another) would end nothing: it is let
      // go. In Quillon's own job, the stitcher goes with Quillon all the
      // same; otherwise a close ends the stitcher by itself.
      if (job != kNullHandle && !os.AssignProcessToJob(job, process)) {
        stop.SetJob(kNullHandle);
        os.CloseHandle(job);
        job = kNullHandle;
      }
    }
  }
  // Each stitcher is known to the handler as soon as it is created (here
  // for one created inside the job): a handler that takes the launch over
  // ends it. Its handle stays open to the end of the process, so that the
  // handler never holds a closed one.
  stop.SetProcess(process);

  if (!stop.StartRunning()) {
    os.TerminateProcess(process, kControlCExit);
    os.CloseHandle(thread);
    throw RunStop::Interrupted();
  }
  if (job == kNullHandle && !in_own_job && outside_job) {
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
