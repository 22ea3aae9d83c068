#include "run/run_stop.h"

#include "run/main_run.h"

namespace quillon {

std::atomic<RunStop*> RunStop::current_{nullptr};

void RunStop::Begin(Os& os, RunState& state) {
  word_.store(kPrepare);
  stop_event_.store(kNoEvent);
  job_.store(kNullHandle);
  process_.store(kNullHandle);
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

void RunStop::BeginLaunch() { BeginCopyWrite(); }

bool RunStop::StartRunning() {
  uint32_t busy = kBusy;
  return word_.compare_exchange_strong(busy, kRunning);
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
  return stop_event_.load() == win::CTRL_BREAK_EVENT
             ? "Run stopped by Ctrl+Break"
             : "Run stopped by Ctrl+C";
}

bool RunStop::OnEvent(uint32_t event) {
  if (event == win::CTRL_C_EVENT || event == win::CTRL_BREAK_EVENT) {
    uint32_t none = kNoEvent;
    stop_event_.compare_exchange_strong(none, event);
    word_.fetch_or(kStopMark);
    return true;
  }
  Close();
  return false;
}

void RunStop::Close() {
  for (uint32_t waited = 0;; waited += kPollMs) {
    uint32_t word = word_.load();
    uint32_t phase = word & kPhaseMask;
    if (phase == kFinished || phase == kClosed) return;
    if (phase == kBusy || phase == kClosing) {
      // The run is writing the copy or starting the stitcher (or another
      // event is already closing): that takes moments.
      if (waited >= kCloseWaitMs) return;
      os_->Sleep(kPollMs);
      continue;
    }
    if (!word_.compare_exchange_strong(word, kClosing | (word & kStopMark)))
      continue;
    if (phase == kRunning) {
      // The job ends the stitcher and whatever it started; without one,
      // the stitcher alone. It must be gone before its script can go.
      Handle job = job_.load(), process = process_.load();
      bool ended = (job != kNullHandle && os_->TerminateJob(job, kControlCExit)) ||
                   os_->TerminateProcess(process, kControlCExit);
      if (ended) os_->WaitForProcess(process);
    }
    RemoveFixedCopy(*os_, *state_);
    SetPhase(kClosed);
    return;
  }
}

}  // namespace quillon
