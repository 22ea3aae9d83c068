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
// Where the system cannot create it inside the job, Quillon first joins a
// kill-on-close job of its own where Windows allows it, so that the child
// is in a job of Quillon's from its creation, and puts it into the job
// before it runs. Without any job of Quillon's it runs all the same;
// |outside_job|, if given, is called then, before it runs, so that the run
// can say that ending Quillon will not end it. Raises EWin32Error when it
// cannot be started or its state cannot be read, and RunStop::Interrupted
// when |stop| says it must not start, once it has ended what it created.
uint32_t ExecAndWait(Os& os, RunStop& stop, const std::string& command_line,
                     uint16_t show_window, Handle std_input,
                     Handle std_output, Handle std_error,
                     const std::function<void()>& outside_job = nullptr);

}  // namespace quillon

#endif  // QUILLON_RUN_EXEC_H_
