#include "script/image_line.h"

#include <string_view>

#include "paths/byte_set.h"
#include "paths/path_parts.h"
#include "script/image_name.h"
#include "script/script_bytes.h"

namespace quillon {

namespace {

// What ends a stretch of a token outside double quotes, and inside them.
constexpr ByteSet kTokenStops(" \"\r\n", 5);
constexpr ByteSet kQuoteStops("\"\r\n", 4);

// Steps |p| over the blanks before the next token and over the token, which
// runs to the next blank outside a double-quoted stretch; |start| is where
// it began. |open| tells a token whose quoted stretch is still open at the
// end of the line. False, with |p| at the line's end, when only blanks
// were left.
bool NextToken(const char*& p, const char*& start, bool& open) {
  while (*p == ' ') ++p;  // blanks between tokens
  if (kLineEnds[*p]) return false;
  start = p;
  open = false;
  for (;;) {
    while (!kTokenStops[*p]) ++p;
    if (*p != '"') return true;  // a blank, or the end of the line
    // A quoted stretch keeps its blanks: on past the quote that ends it.
    ++p;
    while (!kQuoteStops[*p]) ++p;
    if (*p != '"') {
      open = true;
      return true;
    }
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
  // Tokens one blank apart that go out as they stand are copied as one
  // stretch of the line, not one by one.
  const char* run = nullptr;
  const char* run_end = nullptr;
  const char* start;
  bool open;
  while (NextToken(p, start, open)) {
    // A quoted stretch still open at the end of the line: the token goes
    // out exactly as it stands, never fixed.
    const bool fix = *start == 'n' && !open;
    if (!fix && run && start == run_end + 1) {
      run_end = p;
      continue;
    }
    if (run) out.append(run, run_end);
    run = nullptr;
    if (out.size() != line_start) out += ' ';
    if (fix) {
      AppendFixedImageName(context, std::string_view(start, p - start), 1,
                           ScriptName, FixedScriptName, out);
    } else {
      run = start;
      run_end = p;
    }
  }
  if (run) out.append(run, run_end);
  return p;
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
  const char* start;
  bool open;
  while (NextToken(p, start, open)) {
    if (open || *start != 'n') continue;
    std::string name = ImageNameOf(std::string_view(start, p - start), 1);
    if (HasDrivePart(name, lead)) return name;
  }
  return std::string();
}

}  // namespace quillon
