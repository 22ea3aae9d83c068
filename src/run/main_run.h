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

// Removes the fixed copy if it was written. The run's cleanup and the
// control handler (on a close) both use it, never both for one run.
void RemoveFixedCopy(Os& os, RunState& state);

}  // namespace quillon

#endif  // QUILLON_RUN_MAIN_RUN_H_
