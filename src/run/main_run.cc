#include "run/main_run.h"

#include <exception>
#include <vector>

#include "log/console.h"
#include "log/run_log.h"
#include "os/errors.h"
#include "paths/path_parts.h"
#include "run/command_line.h"
#include "run/exec.h"
#include "run/run_state.h"
#include "run/run_stop.h"
#include "script/script_pass.h"

namespace quillon {

const char kBanner[] =
    "Wrapper converting absolute image pathes relatively to script file. "
    "It fixes PTStitcher bug.";

namespace {

// Composes the stitcher's command line, logs it, runs the stitcher from
// the program folder and waits for it.
uint32_t LaunchStitcher(Os& os, Console& console, RunLog& log,
                        const LeadBytes& lead,
                        const std::vector<std::string>& parameters,
                        RunState& state, RunStop& stop) {
  std::string own;
  if (!os.ModuleFileName(&own)) throw LastError(os);
  state.CommandLine =
      ComposeCommandLine(FolderPart(own, lead), parameters,
                         state.ScriptParamIndex, state.FixedScriptName, lead);
  log.WriteLog("Exec: " + state.CommandLine);
  // The stitcher writes to the same output: what is buffered goes first,
  // so that no line of ours is torn by the stitcher's.
  console.Flush();
  // A front end that started Quillon with no console (DETACHED_PROCESS,
  // its output on a file or pipe) reads the stitcher's output there: the
  // stitcher starts as Quillon did, with no console of its own and on
  // Quillon's standard handles (inheritable, or Quillon would not have
  // them). With a console, the stitcher shares it and its handles.
  Handle input = kInvalidHandle, output = kInvalidHandle,
         error = kInvalidHandle;
  if (!os.HasConsole()) {
    os.DetachChildren();
    input = os.StdInput();
    output = os.StdOutput();
    error = os.StdError();
  }
  // Where Windows gave the stitcher no place in Quillon's job (Windows 7
  // in a front end's job that forbids breaking away), a Cancel that ends
  // Quillon leaves it running: said once, before its own output.
  auto outside_job = [&] {
    log.WriteLog("Cancel will not end the stitcher: it runs outside "
                 "Quillon's job");
    console.Flush();
  };
  return ExecAndWait(os, stop, state.CommandLine, win::SW_SHOW, input, output,
                     error, outside_job);
}

// The control handler may still look at it while the process ends, so it
// lives as long as the process; it needs no construction at run time and
// no destruction.
RunStop run_stop;

}  // namespace

// The fixed copy goes as soon as the stitcher is done with it, and before
// any failure is reported. A copy that cannot be deleted is not reported.
// The hold on it is let go first: while it is open, it cannot be deleted.
void RemoveFixedCopy(Os& os, RunState& state) {
  if (state.FixedScriptHold != kInvalidHandle) {
    os.CloseHandle(state.FixedScriptHold);
    state.FixedScriptHold = kInvalidHandle;
  }
  if (state.FixedScriptWritten) os.DeleteFile(state.FixedScriptName);
  state.FixedScriptWritten = false;
}

int Run(Os& os) {
  // A drive without media (a card reader, a DVD drive) must not stop a
  // hidden run at a box nobody sees; the stitcher still gets the error
  // mode the front end gave.
  os.FailCriticalErrors();
  Console console(os);
  LeadBytes lead = os.ReadLeadBytes();
  RunLog log(os, console, lead);
  RunState state;
  RunStop& stop = run_stop;
  stop.Begin(os, state);
  int exit_code = 0;
  bool interrupted = false;
  std::exception_ptr failure;
  try {
    console.WriteLine(kBanner);
    stop.CheckPoint();
    std::vector<std::string> parameters = SplitParameters(os.CommandLine());
    ScanResult scan = ScanParameters(parameters);
    state.ScriptName = scan.ScriptName;
    state.ScriptParamIndex = scan.ScriptParamIndex;
    state.SkipNext = scan.SkipNext;
    stop.CheckPoint();
    if (!state.ScriptName.empty()) {
      // A record per image name: held back and appended together, all of
      // them in the file before the stitcher starts.
      log.HoldRecords();
      RunScriptPass(os, log, lead, state, &stop);
      log.WritePending();
    }
    stop.CheckPoint();
    exit_code = static_cast<int>(
        LaunchStitcher(os, console, log, lead, parameters, state, stop));
  } catch (const RunStop::Interrupted&) {
    interrupted = true;
  } catch (...) {
    failure = std::current_exception();
  }

  // A close or shutdown that the handler took over: it removes the
  // copy, and the process ends with it.
  if (!stop.TakeOver()) {
    stop.AwaitClosed();
    return static_cast<int>(kControlCExit);
  }
  stop.CloseJob();
  RemoveFixedCopy(os, state);
  stop.Finish();

  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      // When even the console refuses the report, the log file still gets
      // it, so the reason is never lost.
      log.WriteFinalLog(MessageOf(e));
      exit_code = 1;
    }
  } else if (interrupted) {
    // A close or shutdown that the handler gave up on (the copy's write
    // outlasted its wait) has no line, as when the handler takes over.
    const std::string message = stop.StopMessage();
    if (!message.empty()) log.WriteFinalLog(message);
    exit_code = static_cast<int>(kControlCExit);
  }
  console.Flush();
  return exit_code;
}

}  // namespace quillon
