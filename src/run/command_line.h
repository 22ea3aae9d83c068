// Quillon's own command line, and the stitcher's.
#ifndef QUILLON_RUN_COMMAND_LINE_H_
#define QUILLON_RUN_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "os/lead_bytes.h"

namespace quillon {

// Cuts a command line into tokens: bytes 1 to 32 separate outside double
// quotes, double quotes open and close quoted stretches and are dropped, a
// NUL ends the text. Returns the parameters: the tokens after the first
// one, up to the first empty token.
std::vector<std::string> SplitParameters(const std::string& command_line);

struct ScanResult {
  std::string ScriptName;    // the last parameter that is no option or value
  int ScriptParamIndex = 0;  // its position from 1; 0 when there is none
  bool SkipNext = false;     // a "-o" that still waits for its value
};

// A parameter beginning with '-' is an option; "-o" takes the next
// parameter as its value; the last other parameter is the script.
ScanResult ScanParameters(const std::vector<std::string>& parameters);

// |text| as the stitcher's C run time will give it back: bare when it has
// no blank, tab or double quote, otherwise quoted with escapes. The run
// time reads characters, so the second byte of a double-byte character
// (|lead|: the code page's lead bytes) is never taken for a backslash or a
// quote.
std::string QuoteParameter(const std::string& text,
                           const LeadBytes& lead = LeadBytes());

// "<folder>ptstitcher.exe" followed by every parameter, the script's
// replaced by |fixed_script_name|.
std::string ComposeCommandLine(const std::string& program_folder,
                               const std::vector<std::string>& parameters,
                               int script_param_index,
                               const std::string& fixed_script_name,
                               const LeadBytes& lead = LeadBytes());

}  // namespace quillon

#endif  // QUILLON_RUN_COMMAND_LINE_H_
