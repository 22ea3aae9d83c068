#include "script/image_line.h"

#include "script/image_name.h"

namespace quillon {

std::string FixImageLine(const ScriptContext& context, const std::string& line,
                         const std::string& ScriptName,
                         std::string& FixedScriptName) {
  std::string output;
  output.reserve(line.size());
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
      if (token[0] == 'n')
        FixImageName(context, token, 1, ScriptName, FixedScriptName);
      if (!output.empty()) output += ' ';
      output += token;
      token.clear();
    } else if (i == size - 1 && !token.empty()) {
      // A quoted stretch still open at the end of the line: the token goes
      // out exactly as it stands, never fixed.
      if (!output.empty()) output += ' ';
      output += token;
    } else {
      token += c;
    }
  }
  return output;
}

}  // namespace quillon
