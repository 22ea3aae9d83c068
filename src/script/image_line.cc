#include "script/image_line.h"

#include "paths/path_parts.h"
#include "script/image_name.h"

namespace quillon {

namespace {

// Cuts |line| into blank-separated tokens, a double-quoted stretch keeping
// its blanks, and calls on_token(token, whole) for each: |whole| is false
// for a token whose quoted stretch is still open at the end of the line.
// on_token returns false to stop.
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
  ForEachToken(line, [&](std::string& token, bool whole) {
    // A quoted stretch still open at the end of the line: the token goes
    // out exactly as it stands, never fixed.
    if (whole && token[0] == 'n')
      FixImageName(context, token, 1, ScriptName, FixedScriptName);
    if (!output.empty()) output += ' ';
    output += token;
    return true;
  });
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
