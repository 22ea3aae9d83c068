#include "script/image_line.h"

#include <cstring>
#include <string_view>

#include "paths/byte_set.h"
#include "script/image_name.h"
#include "script/script_bytes.h"

namespace quillon {

namespace {

// What ends a stretch of a token outside double quotes.
constexpr ByteSet kTokenStops(" \"\r\n", 5);

// Steps |p| over a token, which runs to the next blank outside a
// double-quoted stretch, or to the end of the line. True when a quoted
// stretch is still open at the end of the line.
bool SkipToken(const char*& p) {
  for (;;) {
    while (!kTokenStops[*p]) ++p;
    if (*p != '"') return false;  // a blank, or the end of the line
    // A quoted stretch keeps its blanks: on past the quote that ends it. A
    // loaded script ends with a NUL, which ends every line.
    ++p;
    p += std::strcspn(p, "\"\r\n");
    if (*p != '"') return true;
    ++p;
  }
}

// Steps |p| over tokens that go out as they stand, one blank apart: the
// first does not begin with 'n', and the stretch ends before a token that
// does, at a second blank, or at the end of the line. Scanned in one go,
// and copied as one.
void SkipTokensAsTheyStand(const char*& p) {
  for (;;) {
    if (SkipToken(p)) return;  // open at the end of the line
    if (*p != ' ' || p[1] == 'n' || p[1] == ' ' || kLineEnds[p[1]]) return;
    ++p;
  }
}

}  // namespace

const char* AppendFixedImageLine(const ScriptContext& context,
                                 const char* line,
                                 const std::string& ScriptName,
                                 std::string& FixedScriptName,
                                 std::string& out) {
  const size_t line_start = out.size();
  const char* p = line;
  for (;;) {
    while (*p == ' ') ++p;  // blanks between tokens
    if (kLineEnds[*p]) return p;
    if (out.size() != line_start) out += ' ';
    const char* const start = p;
    if (*p != 'n') {
      SkipTokensAsTheyStand(p);
      out.append(start, p);
    } else if (SkipToken(p)) {
      // A quoted stretch still open at the end of the line: the token
      // goes out exactly as it stands, never fixed.
      out.append(start, p);
    } else {
      AppendFixedImageName(context, std::string_view(start, p - start), 1,
                           ScriptName, FixedScriptName, out);
    }
  }
}

std::string FixImageLine(const ScriptContext& context, const std::string& line,
                         const std::string& ScriptName,
                         std::string& FixedScriptName) {
  std::string output;
  output.reserve(line.size());
  AppendFixedImageLine(context, line.c_str(), ScriptName, FixedScriptName,
                       output);
  return output;
}

std::string FirstDriveName(const char* line, const LeadBytes& lead) {
  const char* p = line;
  for (;;) {
    while (*p == ' ') ++p;
    if (kLineEnds[*p]) return std::string();
    const char* const start = p;
    if (SkipToken(p) || *start != 'n') continue;
    std::string name = ImageNameOf(std::string_view(start, p - start), 1);
    if (HasDrivePart(name, lead)) return name;
  }
}

}  // namespace quillon
