// Starting the stitcher and waiting for it.
#ifndef QUILLON_RUN_EXEC_H_
#define QUILLON_RUN_EXEC_H_

#include <functional>
#include <string>

#include "os/errors.h"
#include "os/os.h"
#include "run/run_stop.h"

namespace quillon {

// Starts |command_line| as a child process and waits until it has ended;
// returns its exit code. The child is created suspended inside a job that
// ends it (and all it starts) when Quillon ends, and only then let run.
// Where the system cannot create it inside the job, it is put into the job
// before it runs; without a job, or when the system refuses it one, it
// runs all the same; |outside_job|, if given, is called then, before it
// runs, so that the run can say that ending Quillon will not end it.
// Raises EWin32Error when it cannot be started or its state cannot be
// read, and RunStop::Interrupted when |stop| says it must not start.
uint32_t ExecAndWait(Os& os, RunStop& stop, const std::string& command_line,
                     uint16_t show_window, Handle std_input,
                     Handle std_output, Handle std_error,
                     const std::function<void()>& outside_job = nullptr);

}  // namespace quillon

#endif  // QUILLON_RUN_EXEC_H_
