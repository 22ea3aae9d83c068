// Starting the stitcher and waiting for it.
#ifndef QUILLON_RUN_EXEC_H_
#define QUILLON_RUN_EXEC_H_

#include <string>

#include "os/errors.h"
#include "os/os.h"

namespace quillon {

// Starts |command_line| as a child process and waits until it has ended;
// returns its exit code. Raises EWin32Error when it cannot be started or
// its state cannot be read.
uint32_t ExecAndWait(Os& os, const std::string& command_line,
                     uint16_t show_window, Handle std_input,
                     Handle std_output, Handle std_error);

}  // namespace quillon

#endif  // QUILLON_RUN_EXEC_H_
