#include "script/image_line.h"

#include "paths/path_parts.h"
#include "script/image_name.h"

namespace quillon {

namespace {

// Cuts |line| into blank-separated tokens, a double-quoted stretch keeping
// its blanks, and calls on_token(token, whole) for each: |whole| is false
// for a token whose quoted stretch is still open at the end of the line.
// on_token returns false to stop. FixImageLine cuts lines the same way,
// only without a copy of every token.
template <typename OnToken>
void ForEachToken(const std::string& line, OnToken on_token) {
  std::string token;
  bool quoted = false;
  // The line ends with one added blank, which closes the last token.
  const size_t size = line.size() + 1;
  for (size_t i = 0; i < size; ++i) {
    const char c = i < line.size() ? line[i] : ' ';
    if (c == '"') {
      quoted = !quoted;
      token += c;
    } else if (!quoted && c == ' ') {
      if (token.empty()) continue;
      if (!on_token(token, true)) return;
      token.clear();
    } else if (i == size - 1 && !token.empty()) {
      on_token(token, false);
    } else {
      token += c;
    }
  }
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

std::string FirstDriveName(const std::string& line) {
  std::string found;
  ForEachToken(line, [&](std::string& token, bool whole) {
    if (!whole || token[0] != 'n') return true;
    std::string name = ImageNameOf(token, 1);
    if (DrivePart(name).empty()) return true;
    found = std::move(name);
    return false;
  });
  return found;
}

}  // namespace quillon
