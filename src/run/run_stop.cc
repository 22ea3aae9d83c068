#include "run/run_stop.h"

#include "run/main_run.h"

namespace quillon {

std::atomic<RunStop*> RunStop::current_{nullptr};

void RunStop::Begin(Os& os, RunState& state) {
  word_.store(kPrepare);
  stop_event_.store(kNoEvent);
  job_.store(kNullHandle);
  process_.store(kNullHandle);
  launch_open_.store(false);
  os_ = &os;
  state_ = &state;
  current_.store(this);
  os.AddControlHandler(&RunStop::Handler);
}

bool RunStop::Handler(uint32_t event) {
  RunStop* stop = current_.load();
  return stop ? stop->OnEvent(event) : false;
}

void RunStop::CheckPoint() {
  uint32_t word = word_.load();
  uint32_t phase = word & kPhaseMask;
  if ((word & kStopMark) || phase == kClosing || phase == kClosed)
    throw Interrupted();
}

void RunStop::SetPhase(uint32_t phase) {
  uint32_t word = word_.load();
  while (!word_.compare_exchange_weak(word, phase | (word & kStopMark))) {
  }
}

void RunStop::BeginCopyWrite() {
  CheckPoint();
  if (!TakeOver()) throw Interrupted();
}

void RunStop::EndCopyWrite() { SetPhase(kPrepare); }

void RunStop::BeginLaunch() {
  CheckPoint();
  uint32_t word = word_.load();
  for (;;) {
    uint32_t phase = word & kPhaseMask;
    if (phase == kClosing || phase == kClosed) {
      launch_open_.store(false);
      throw Interrupted();
    }
    launch_open_.store(true);  // before the handler can see kLaunching
    if (word_.compare_exchange_weak(word, kLaunching | (word & kStopMark)))
      return;
  }
}

bool RunStop::StartRunning() {
  uint32_t launching = kLaunching;
  return word_.compare_exchange_strong(launching, kRunning);
}

bool RunStop::TakeOver() {
  uint32_t word = word_.load();
  for (;;) {
    uint32_t phase = word & kPhaseMask;
    if (phase == kClosing || phase == kClosed) return false;
    if (phase == kBusy) return true;
    if (word_.compare_exchange_weak(word, kBusy | (word & kStopMark)))
      return true;
  }
}

void RunStop::CloseJob() {
  Handle job = job_.exchange(kNullHandle);
  if (job != kNullHandle) os_->CloseHandle(job);
}

void RunStop::Finish() { SetPhase(kFinished); }

void RunStop::AwaitClosed() {
  while ((word_.load() & kPhaseMask) != kClosed) os_->Sleep(kPollMs);
}

std::string RunStop::StopMessage() const {
  switch (stop_event_.load()) {
    case win::CTRL_C_EVENT:
      return "Run stopped by Ctrl+C";
    case win::CTRL_BREAK_EVENT:
      return "Run stopped by Ctrl+Break";
    default:
      return "";
  }
}

bool RunStop::OnEvent(uint32_t event) {
  if (event == win::CTRL_C_EVENT || event == win::CTRL_BREAK_EVENT) {
    uint32_t none = kNoEvent;
    stop_event_.compare_exchange_strong(none, event);
    word_.fetch_or(kStopMark);
    return true;
  }
  // A logoff reaches the processes of services and of tasks that run
  // whether or not a user is logged on, and it comes when any user logs
  // off, naming none. Their default handler lets them run on; a TRUE would
  // have the system end Quillon, and its job the stitcher. So it gets the
  // default handler's answer, as the stitcher does: Quillon lives as long
  // as the stitcher would have, and waits for it as after any run.
  if (event == win::CTRL_LOGOFF_EVENT) return false;
  Close(event);
  return false;
}

void RunStop::Close(uint32_t event) {
  // The waits are measured on the clock: a Sleep lasts a whole timer tick,
  // and counting sleeps would wait so long that the system ends the
  // process in the middle of the cleanup. They share one budget, so that
  // the copy's removal comes well before the system ends the process.
  const uint64_t start = os_->TickCount();
  auto spent = [&]() -> uint64_t { return os_->TickCount() - start; };
  auto left = [&]() -> uint32_t {
    return spent() >= kCloseWaitMs
               ? 0
               : static_cast<uint32_t>(kCloseWaitMs - spent());
  };
  for (;;) {
    uint32_t word = word_.load();
    uint32_t phase = word & kPhaseMask;
    if (phase == kFinished || phase == kClosed) return;
    if (phase == kBusy || phase == kClosing || phase == kLaunching) {
      // The run is writing the copy, starting the stitcher or cleaning up
      // (or another event is already closing): that takes moments.
      if (left() != 0) {
        os_->Sleep(kPollMs);
        continue;
      }
      if (phase == kClosing) return;  // another event's handler has it
      if (phase == kBusy) {
        // The copy's writing holds it open, sharing nothing, and a cleanup
        // removes it itself: given up. The system may end Quillon now, the
        // copy half-written; where it does not (a shutdown in a service),
        // the run must not start the stitcher once the copy is written,
        // only for the system to end it in the middle of the stitch. The
        // stop mark has the run end before the launch, as Ctrl+C does; set
        // only while the run is still busy, else the new phase is looked
        // at.
        uint32_t none = kNoEvent;
        stop_event_.compare_exchange_strong(none, event);
        if (word_.compare_exchange_strong(word, word | kStopMark)) return;
        continue;
      }
      // A launch that outlasts the budget (a slow share, a scanner) uses
      // nothing of the copy: the copy is taken from it, and the stitcher,
      // once created, is never let run.
    }
    if (!word_.compare_exchange_strong(word, kClosing | (word & kStopMark)))
      continue;
    if (phase == kRunning) {
      // The job ends whatever the stitcher started, and the stitcher is
      // ended by itself as well, in case the job does not hold it. It
      // should be gone before its script goes, but it cannot exit before
      // its pending I/O is done (TerminateProcess): on a dead network
      // share or a pulled disk that may outlast the budget.
      Handle job = job_.load(), process = process_.load();
      const bool job_ended =
          job != kNullHandle && os_->TerminateJob(job, kControlCExit);
      const bool ended = os_->TerminateProcess(process, kControlCExit);
      if (job_ended || ended) os_->WaitForProcessFor(process, left());
    }
    // A launch taken over never lets its stitcher run: one created already
    // is ended now, suspended as it is.
    if (phase == kLaunching) {
      const Handle process = process_.load();
      if (process != kNullHandle) os_->TerminateProcess(process, kControlCExit);
    }
    // Tried in any case: a stitcher that is still going no longer runs,
    // and has most likely read and closed its script long before.
    RemoveFixedCopy(*os_, *state_, left());
    // A launch taken over may be creating the stitcher (the call returns
    // only then): the run's thread, which alone knows that one, finds the
    // launch taken over and ends it. The system must not end Quillon
    // before: a stitcher outside every job of Quillon's (Windows 7 in a
    // front end's job) would be left, suspended, for good.
    if (phase == kLaunching) {
      while (launch_open_.load() && spent() < kLaunchWaitMs)
        os_->Sleep(kPollMs);
    }
    SetPhase(kClosed);
    return;
  }
}

}  // namespace quillon
