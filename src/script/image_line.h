// Rewriting one image line ("o ...") of a stitcher script. A line here runs
// to its first CR, LF or NUL, as the script pass finds it in the loaded
// script, so that the line is read only once.
#ifndef QUILLON_SCRIPT_IMAGE_LINE_H_
#define QUILLON_SCRIPT_IMAGE_LINE_H_

#include <string>

#include "script/script_context.h"

namespace quillon {

// Cuts the line at |line| into blank-separated tokens (a double-quoted
// stretch keeps its blanks), hands every token that begins with 'n' to the
// image name fixer, and appends the tokens, joined with single blanks, to
// |out|. A token whose quoted stretch is still open at the end of the line
// goes out exactly as it stands. Returns the line's end.
const char* AppendFixedImageLine(const ScriptContext& context,
                                 const char* line,
                                 const std::string& ScriptName,
                                 std::string& FixedScriptName,
                                 std::string& out);

// The same for |line| (without CR, LF or NUL, as CutLines gives them),
// returned as a string.
std::string FixImageLine(const ScriptContext& context, const std::string& line,
                         const std::string& ScriptName,
                         std::string& FixedScriptName);

// The first image name of the line at |line| that has a drive part, its
// quotes taken out as the rewrite takes them out; "" when there is none. Lets the script
// pass choose the copy's folder before the first line is rewritten.
std::string FirstDriveName(const char* line, const LeadBytes& lead);

}  // namespace quillon

#endif  // QUILLON_SCRIPT_IMAGE_LINE_H_
