#include "script/image_line.h"

#include "script/image_name.h"

namespace quillon {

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
  for (;;) {
    while (p != end && *p == ' ') ++p;  // blanks between tokens
    if (p == end) break;
    // A token runs to the next blank outside a double-quoted stretch.
    const char* const start = p;
    bool quoted = false;
    for (; p != end; ++p) {
      const char c = *p;
      if (c == ' ') {
        if (!quoted) break;
      } else if (c == '"') {
        quoted = !quoted;
      }
    }
    // A quoted stretch still open at the end of the line: the token goes
    // out exactly as it stands, never fixed.
    const bool fix = *start == 'n' && !quoted;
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

}  // namespace quillon
