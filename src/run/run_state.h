// What one run knows, from the scan of its parameters to its end.
#ifndef QUILLON_RUN_RUN_STATE_H_
#define QUILLON_RUN_RUN_STATE_H_

#include <string>

#include "script/script_pass.h"

namespace quillon {

// ScriptName, FixedScriptName and FixedScriptWritten come from the script
// pass's part of the state.
struct RunState : ScriptPassState {
  int ScriptParamIndex = 0;     // the script's position, 0 when none
  bool SkipNext = false;        // "-o" seen, its value still to come
  std::string CommandLine;      // the stitcher's
};

}  // namespace quillon

#endif  // QUILLON_RUN_RUN_STATE_H_
