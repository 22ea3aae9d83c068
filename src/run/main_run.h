// The whole run, from the banner to the exit code.
#ifndef QUILLON_RUN_MAIN_RUN_H_
#define QUILLON_RUN_MAIN_RUN_H_

#include "os/os.h"

namespace quillon {

extern const char kBanner[];

// Runs Quillon on |os| and returns the exit code: the stitcher's own after
// it ran, 1 when Quillon failed.
int Run(Os& os);

}  // namespace quillon

#endif  // QUILLON_RUN_MAIN_RUN_H_
