#include "script/image_line.h"

#include "paths/path_parts.h"
#include "script/image_name.h"

namespace quillon {

namespace {

// Steps |p| over the blanks before the next token and over the token, which
// runs to the next blank outside a double-quoted stretch; |start| is where
// it began. |open| tells a token whose quoted stretch is still open at the
// end of the line. False when only blanks were left.
bool NextToken(const char*& p, const char* end, const char*& start,
               bool& open) {
  while (p != end && *p == ' ') ++p;  // blanks between tokens
  if (p == end) return false;
  start = p;
  open = false;
  for (; p != end; ++p) {
    const char c = *p;
    if (c == ' ') {
      if (!open) break;
    } else if (c == '"') {
      open = !open;
    }
  }
  return true;
}

}  // namespace

std::string FixImageLine(const ScriptContext& context, const std::string& line,
                         const std::string& ScriptName,
                         std::string& FixedScriptName) {
  std::string output;
  output.reserve(line.size());
  std::string& token = context.fixer.token;
  const char* const end = line.data() + line.size();
  const char* p = line.data();
  // Tokens one blank apart that go out as they stand are copied as one
  // stretch of the line, not one by one.
  const char* run = nullptr;
  const char* run_end = nullptr;
  const char* start;
  bool open;
  while (NextToken(p, end, start, open)) {
    // A quoted stretch still open at the end of the line: the token goes
    // out exactly as it stands, never fixed.
    const bool fix = *start == 'n' && !open;
    if (!fix && run && start == run_end + 1) {
      run_end = p;
      continue;
    }
    if (run) output.append(run, run_end);
    run = nullptr;
    if (!output.empty()) output += ' ';
    if (fix) {
      token.assign(start, p);
      FixImageName(context, token, 1, ScriptName, FixedScriptName);
      output += token;
    } else {
      run = start;
      run_end = p;
    }
  }
  if (run) output.append(run, run_end);
  return output;
}

std::string FirstDriveName(const std::string& line) {
  const char* p = line.data();
  const char* const end = p + line.size();
  const char* start;
  bool open;
  while (NextToken(p, end, start, open)) {
    if (open || *start != 'n') continue;
    std::string name = ImageNameOf(std::string(start, p), 1);
    if (!DrivePart(name).empty()) return name;
  }
  return std::string();
}

}  // namespace quillon
