// The whole run, from the banner to the exit code.
#ifndef QUILLON_RUN_MAIN_RUN_H_
#define QUILLON_RUN_MAIN_RUN_H_

#include "os/os.h"
#include "run/run_state.h"

namespace quillon {

extern const char kBanner[];

// Runs Quillon on |os| and returns the exit code: the stitcher's own after
// it ran, 1 when Quillon failed, 0xC000013A when Ctrl+C or Ctrl+Break
// stopped it before the stitcher started.
int Run(Os& os);

// How long the run's cleanup waits, by the clock, for another program (a
// cloud-sync client, an indexer, a virus scanner) to let go of the copy.
constexpr uint32_t kCopyDeleteWaitMs = 3000;

// Removes the fixed copy if it was written, trying again for up to
// |wait_ms|, by the clock, while another program holds it or its delete is
// pending; false when it stays. The run's cleanup and the control handler
// (on a close) both use it, never both for one run.
bool RemoveFixedCopy(Os& os, RunState& state, uint32_t wait_ms);

}  // namespace quillon

#endif  // QUILLON_RUN_MAIN_RUN_H_
