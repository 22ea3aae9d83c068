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
#include "run/stitcher_check.h"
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

// Stops the run, before anything is written, when ptstitcher.exe in
// Quillon's folder is Quillon itself.
void CheckStitcher(Os& os, const LeadBytes& lead) {
  std::string own;
  if (!os.ModuleFileName(&own)) throw LastError(os);
  CheckStitcherIsNotQuillon(os, own, FolderPart(own, lead) + "ptstitcher.exe");
}

// The control handler may still look at it while the process ends, so it
// lives as long as the process; it needs no construction at run time and
// no destruction.
RunStop run_stop;

constexpr uint32_t kCopyDeletePollMs = 20;

// Whether a delete of |name| that failed with |error| may succeed in a
// moment. Another program holds the file and lets nobody delete it (a
// sharing violation), as virus scanners and cloud-sync clients do for a
// moment; or it deleted the file while holding it, and the name goes with
// its last handle: every open of the name fails with access denied
// meanwhile ("DeleteFile"), where an open for no access of a file that is
// read-only, or that one may not delete, succeeds.
bool DeleteMaySucceedSoon(Os& os, const std::string& name, uint32_t error) {
  if (error == win::ERROR_SHARING_VIOLATION ||
      error == win::ERROR_DELETE_PENDING)
    return true;
  if (error != win::ERROR_ACCESS_DENIED) return false;
  Handle h = os.CreateFile(name, 0,
                           win::FILE_SHARE_READ | win::FILE_SHARE_WRITE |
                               win::FILE_SHARE_DELETE,
                           win::OPEN_EXISTING,
                           win::FILE_ATTRIBUTE_NORMAL |
                               win::FILE_FLAG_OPEN_REPARSE_POINT);
  if (h == kInvalidHandle) return os.LastError() == win::ERROR_ACCESS_DENIED;
  os.CloseHandle(h);
  return false;
}

// Deletes |name|, trying again until |wait_ms| have passed since |start|,
// by the clock, while another program holds it or its delete is pending;
// false when it stays.
bool DeleteCopy(Os& os, const std::string& name, uint64_t start,
                uint32_t wait_ms) {
  for (;;) {
    if (os.DeleteFile(name)) return true;
    const uint32_t error = os.LastError();
    // Gone all the same: another program's delete of it has completed. (A
    // folder not found may be a drive that went away, the copy still on
    // it: that one is said.)
    if (error == win::ERROR_FILE_NOT_FOUND) return true;
    if (!DeleteMaySucceedSoon(os, name, error) ||
        os.TickCount() - start >= wait_ms)
      return false;
    os.Sleep(kCopyDeletePollMs);
  }
}

}  // namespace

// The fixed copy goes as soon as the stitcher is done with it, and before
// any failure is reported. The hold on it is let go first: while it is
// open, it cannot be deleted. Copies that another program held before the
// run held them go too, in the same wait.
bool RemoveFixedCopy(Os& os, RunState& state, uint32_t wait_ms) {
  if (state.FixedScriptHold != kInvalidHandle) {
    os.CloseHandle(state.FixedScriptHold);
    state.FixedScriptHold = kInvalidHandle;
  }
  const uint64_t start = os.TickCount();
  std::vector<std::string> stays;
  for (const std::string& stray : state.StrayCopies)
    if (!DeleteCopy(os, stray, start, wait_ms)) stays.push_back(stray);
  state.StrayCopies.swap(stays);
  if (!state.FixedScriptWritten) return true;
  state.FixedScriptWritten = false;
  return DeleteCopy(os, state.FixedScriptName, start, wait_ms);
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
    CheckStitcher(os, lead);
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
  const bool copy_gone = RemoveFixedCopy(os, state, kCopyDeleteWaitMs);
  stop.Finish();
  // After the stitcher's own output, and before a failure's reason, which
  // stays the last line; nothing raised here changes the exit code.
  for (const std::string& stray : state.StrayCopies)
    log.WriteFinalLog("Fixed copy left behind: \"" + stray + "\"");
  if (!copy_gone)
    log.WriteFinalLog("Fixed copy left behind: \"" + state.FixedScriptName +
                      "\"");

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
