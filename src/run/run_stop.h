// Stopping a run from outside: Ctrl+C, Ctrl+Break, a closed console or a
// shutdown; a logoff is left to the system's default handler, as the
// stitcher's is. The system calls the control handler on a thread of its
// own; that thread and the run's own agree through one atomic word on who
// may touch the copy, the job and the stitcher. Log records are written on
// the run's thread only.
#ifndef QUILLON_RUN_RUN_STOP_H_
#define QUILLON_RUN_RUN_STOP_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>

#include "os/os.h"
#include "run/run_state.h"
#include "script/script_pass.h"

namespace quillon {

// The exit code of a run stopped before the stitcher started, and of a
// console program that Windows ends on Ctrl+C.
constexpr uint32_t kControlCExit = win::STATUS_CONTROL_C_EXIT;

class RunStop : public PassControl {
 public:
  // Raised on the run's thread at a safe point: Ctrl+C or Ctrl+Break came
  // before the stitcher was started, or the handler has taken the run over
  // to end it (a close or shutdown).
  struct Interrupted {};

  // Who may act. The run's thread owns kPrepare (nothing shared in hand),
  // kBusy (writing the copy, cleaning up), kLaunching (starting the
  // stitcher) and kRunning (waiting for the stitcher). The handler may take
  // the run over from kPrepare and kRunning at once; it waits while the run
  // is kBusy or kLaunching. When the wait is spent, it takes a launch over
  // (and then waits for the run's thread to end what the launch created),
  // and gives up on a busy run, leaving the stop mark: the run then starts
  // no stitcher.
  enum Phase : uint32_t {
    kPrepare,
    kBusy,
    kRunning,
    kLaunching,
    kFinished,  // the run has cleaned up: nothing is left for the handler
    kClosing,   // the handler is ending the stitcher and removing the copy
    kClosed,    // ... and is done
  };

  // A close's or shutdown's one budget on the clock, from the moment the
  // handler is called: the wait for the run's thread to finish writing the
  // copy or starting the stitcher, and then the wait for the ended
  // stitcher to be gone. The copy's removal follows, unless the run's
  // thread is still writing it (it holds the copy open, sharing nothing).
  // The system ends the process 5 s after the event by default, a time
  // that users' settings shorten (SPI_GETHUNGAPPTIMEOUT,
  // SPI_GETWAITTOKILLTIMEOUT); half of it leaves the other half to the
  // removal.
  static constexpr uint32_t kCloseWaitMs = 2500;
  static constexpr uint32_t kPollMs = 10;
  // How long a handler that took a launch over waits, from the event, for
  // the run's thread to end what the launch created: the system's default
  // time-out, past which Windows has ended Quillon (and a kill-on-close job
  // what is in it) or, in a service's shutdown, leaves it running, and the
  // run's thread ends it all the same.
  static constexpr uint32_t kLaunchWaitMs = 5000;

  // A fresh state for a run on |os| whose state is |state|, made the one
  // that the process's control handler uses, with the handler installed.
  // A handler that cannot be installed leaves the run as it always was.
  void Begin(Os& os, RunState& state);

  // --- The run's thread ------------------------------------------------------
  // Raises Interrupted after Ctrl+C or Ctrl+Break, or when the handler has
  // taken over.
  void CheckPoint() override;
  // The copy is about to be written: the run holds it until EndCopyWrite.
  void BeginCopyWrite() override;
  void EndCopyWrite() override;
  // The stitcher is about to be started: raises like CheckPoint. Until
  // StartRunning, the launch uses nothing of the copy.
  void BeginLaunch();
  void SetJob(Handle job) { job_.store(job); }
  // Each process the launch creates, as soon as it is created; its handle
  // stays open to the end of the process.
  void SetProcess(Handle process) { process_.store(process); }
  // The suspended stitcher may be resumed; false when Ctrl+C or Ctrl+Break
  // came first, or the handler took the launch over: the stitcher must not
  // run, and this thread ends what it created.
  bool StartRunning();
  // The launch is over: what it created runs, or has been ended.
  void EndLaunch() { launch_open_.store(false); }
  // Takes the run back for its cleanup; false when the handler has taken
  // it over, which then removes the copy and ends the process.
  bool TakeOver();
  // Closes the job, if any: what the stitcher left running ends with it.
  void CloseJob();
  // The cleanup is done; the handler has nothing more to do.
  void Finish();
  // Waits until the handler that took the run over is done.
  void AwaitClosed();
  // The one message of a run stopped by Ctrl+C or Ctrl+Break; none for a
  // close or shutdown that the handler gave up on (the run ends as when
  // the handler takes it over).
  std::string StopMessage() const;

  // --- The handler's thread ----------------------------------------------------
  // Ctrl+C, Ctrl+Break: noted, and true (the stitcher, in the same console,
  // gets the same event and decides for itself). Logoff: false, and
  // nothing else, the answer of the stitcher's own default handler. Close,
  // shutdown: ends the stitcher (and its job) and removes the copy, then
  // false, so the system ends the process. Where the run's thread is still
  // writing the copy when the wait is spent, the stop mark instead: the
  // process may live on (a service's shutdown), and the run must then
  // start no stitcher.
  bool OnEvent(uint32_t event);

 private:
  static bool Handler(uint32_t event);
  void SetPhase(uint32_t phase);  // by the phase's owner; keeps the stop mark
  void Close(uint32_t event);

  static std::atomic<RunStop*> current_;
  std::atomic<uint32_t> word_{kPrepare};  // Phase, and kStopMark
  std::atomic<uint32_t> stop_event_{kNoEvent};
  std::atomic<Handle> job_{kNullHandle};
  std::atomic<Handle> process_{kNullHandle};
  std::atomic<bool> launch_open_{false};  // BeginLaunch to EndLaunch
  // Set before the handler is installed; read by it only after taking the
  // run over, when the run's thread no longer touches them.
  Os* os_ = nullptr;
  RunState* state_ = nullptr;

  static constexpr uint32_t kPhaseMask = 0xFF;
  static constexpr uint32_t kStopMark = 0x100;
  static constexpr uint32_t kNoEvent = 0xFFFFFFFFu;
};

// The handler may run while the process ends: the one instance must not be
// torn down under it.
static_assert(std::is_trivially_destructible<RunStop>::value,
              "RunStop outlives the run");

}  // namespace quillon

#endif  // QUILLON_RUN_RUN_STOP_H_
