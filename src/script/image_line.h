// Rewriting one image line ("o ...") of a stitcher script.
#ifndef QUILLON_SCRIPT_IMAGE_LINE_H_
#define QUILLON_SCRIPT_IMAGE_LINE_H_

#include <string>

#include "script/script_context.h"

namespace quillon {

// Cuts |line| into blank-separated tokens (a double-quoted stretch keeps its
// blanks), hands every token that begins with 'n' to FixImageName, and
// joins the tokens with single blanks. A token whose quoted stretch is still
// open at the end of the line comes back exactly as it stands.
std::string FixImageLine(const ScriptContext& context, const std::string& line,
                         const std::string& ScriptName,
                         std::string& FixedScriptName);

// The first image name of |line| that has a drive part, cut and read as
// FixImageLine and FixImageName read it; "" when there is none. Lets the
// script pass choose the copy's folder before the first line is rewritten.
std::string FirstDriveName(const std::string& line);

}  // namespace quillon

#endif  // QUILLON_SCRIPT_IMAGE_LINE_H_
