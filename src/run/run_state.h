// What one run knows, from the scan of its parameters to its end.
#ifndef QUILLON_RUN_RUN_STATE_H_
#define QUILLON_RUN_RUN_STATE_H_

#include <string>

namespace quillon {

struct RunState {
  std::string ScriptName;       // as received; a full path after the pass
  int ScriptParamIndex = 0;     // the script's position, 0 when none
  bool SkipNext = false;        // "-o" seen, its value still to come
  std::string FixedScriptName;  // the fixed copy, or the script itself
  bool FixedScriptWritten = false;  // the copy is on disk, whole
  std::string CommandLine;      // the stitcher's
};

}  // namespace quillon

#endif  // QUILLON_RUN_RUN_STATE_H_
