#include "run/main_run.h"

#include <vector>

#include "log/console.h"
#include "log/run_log.h"
#include "os/errors.h"
#include "paths/path_parts.h"
#include "run/command_line.h"
#include "run/exec.h"
#include "run/run_state.h"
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
                        RunState& state) {
  std::string own;
  if (!os.ModuleFileName(&own)) throw LastError(os);
  state.CommandLine =
      ComposeCommandLine(FolderPart(own, lead), parameters,
                         state.ScriptParamIndex, state.FixedScriptName);
  log.WriteLog("Exec: " + state.CommandLine);
  // The stitcher writes to the same output: what is buffered goes first,
  // so that no line of ours is torn by the stitcher's.
  console.Flush();
  return ExecAndWait(os, state.CommandLine, win::SW_SHOW, kInvalidHandle,
                     kInvalidHandle, kInvalidHandle);
}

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

}  // namespace

int Run(Os& os) {
  Console console(os);
  LeadBytes lead = os.ReadLeadBytes();
  RunLog log(os, console, lead);
  int exit_code = 0;
  try {
    console.WriteLine(kBanner);
    std::vector<std::string> parameters = SplitParameters(os.CommandLine());
    ScanResult scan = ScanParameters(parameters);
    RunState state;
    state.ScriptName = scan.ScriptName;
    state.ScriptParamIndex = scan.ScriptParamIndex;
    state.SkipNext = scan.SkipNext;
    try {
      if (!state.ScriptName.empty()) RunScriptPass(os, log, lead, state);
      exit_code = static_cast<int>(
          LaunchStitcher(os, console, log, lead, parameters, state));
    } catch (...) {
      RemoveFixedCopy(os, state);
      throw;
    }
    RemoveFixedCopy(os, state);
  } catch (const std::exception& e) {
    // When even the console refuses the report, the log file still gets
    // it, so the reason is never lost.
    log.WriteFinalLog(MessageOf(e));
    exit_code = 1;
  }
  console.Flush();
  return exit_code;
}

}  // namespace quillon
