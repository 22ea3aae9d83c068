// The stitcher's command line, read back as the stitcher's C run time reads
// it, must give exactly Quillon's own parameters, the script's replaced by
// the fixed copy's name.
//
// Input: Quillon's command line, then optionally a NUL and the fixed copy's
// name, then optionally a NUL and Quillon's folder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run/command_line.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& line) {
  fprintf(stderr, "command line property broken: %s\n  line: [%s]\n", what,
          line.c_str());
  abort();
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The Microsoft C run time's rules: the program name is read without
// escapes; then blanks and tabs separate outside quotes, 2n backslashes and
// a quote give n backslashes and a quote that toggles, 2n+1 give n and a
// literal quote, other backslashes are literal. Two quotes inside a quoted
// stretch are read differently by different run times, so composed text
// must never hold them: that is reported as a failure. The run time reads
// characters: with a table of lead bytes, a lead byte and the byte after it
// are one character, never a backslash, quote or blank.
std::vector<std::string> SplitLikeWindows(
    const std::string& s, const quillon::LeadBytes& lead = {}) {
  std::vector<std::string> args;
  const size_t n = s.size();
  size_t i = 0;
  auto is_lead = [&](size_t at) {
    return at + 1 < n && lead.IsLead(static_cast<unsigned char>(s[at]));
  };
  std::string program;
  if (n > 0 && s[0] == '"') {
    i = 1;
    while (i < n && s[i] != '"') {
      if (is_lead(i)) program += s[i++];
      program += s[i++];
    }
    if (i < n) ++i;
  } else {
    while (i < n && !Blank(s[i])) {
      if (is_lead(i)) program += s[i++];
      program += s[i++];
    }
  }
  args.push_back(program);
  for (;;) {
    while (i < n && Blank(s[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !Blank(s[i]))) {
      if (is_lead(i)) {
        arg.append(s, i, 2);
        i += 2;
      } else if (s[i] == '\\') {
        size_t b = 0;
        while (i < n && s[i] == '\\') ++b, ++i;
        if (i < n && s[i] == '"') {
          arg.append(b / 2, '\\');
          if (b % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(b, '\\');
        }
      } else if (s[i] == '"') {
        if (quoted && i + 1 < n && s[i + 1] == '"')
          Fail("two quotes inside a quoted stretch", s);
        quoted = !quoted;
        ++i;
      } else {
        arg += s[i++];
      }
    }
    if (quoted) Fail("a quoted stretch is left open", s);
    args.push_back(arg);
  }
  return args;
}

// A module file name holds neither NUL nor double quotes.
std::string FolderName(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\0' && c != '"') out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::string own_line = input, fixed = "D:\\shots\\pano.txt.tmp.txt";
  std::string folder = "C:\\Stitch Tools\\";
  size_t nul = input.find('\0');
  if (nul != std::string::npos) {
    own_line = input.substr(0, nul);
    std::string rest = input.substr(nul + 1);
    size_t nul2 = rest.find('\0');
    fixed = rest.substr(0, nul2);
    if (nul2 != std::string::npos) folder = FolderName(rest.substr(nul2 + 1));
  }
  if (fixed.empty()) return 0;  // the fixed copy's name is never empty

  std::vector<std::string> parameters = quillon::SplitParameters(own_line);
  for (const std::string& p : parameters) {
    if (p.empty()) Fail("an empty parameter", own_line);
    if (p.find_first_of(std::string("\"\0", 2)) != std::string::npos)
      Fail("a parameter holds a quote or a NUL", own_line);
  }
  quillon::ScanResult scan = quillon::ScanParameters(parameters);
  if (scan.ScriptParamIndex < 0 ||
      scan.ScriptParamIndex > static_cast<int>(parameters.size()))
    Fail("the script's position lies outside the parameters", own_line);
  if (scan.ScriptParamIndex > 0 &&
      parameters[scan.ScriptParamIndex - 1] != scan.ScriptName)
    Fail("the script's position does not name the script", own_line);

  std::string composed = quillon::ComposeCommandLine(
      folder, parameters, scan.ScriptParamIndex, fixed);
  std::vector<std::string> expected{folder + "ptstitcher.exe"};
  for (size_t i = 0; i < parameters.size(); ++i)
    expected.push_back(static_cast<int>(i + 1) == scan.ScriptParamIndex
                           ? fixed
                           : parameters[i]);
  if (SplitLikeWindows(composed) != expected)
    Fail("the stitcher would read other parameters", composed);

  // Any text, quoted alone, must come back as one argument.
  std::string alone = "x.exe " + quillon::QuoteParameter(fixed);
  std::vector<std::string> one = SplitLikeWindows(alone);
  if (one.size() != 2 || one[1] != fixed)
    Fail("a quoted parameter does not come back whole", alone);

  // The same on code page 932, read by characters. A text that ends in a
  // lone lead byte is no text of the code page: that byte would take the
  // next one of the line with it, whatever the quoting.
  const quillon::LeadBytes cp932 = quillon::LeadBytes::CodePage932();
  for (const std::string& text : expected)
    if (!text.empty() && quillon::TrailMap(text + "a", cp932).back())
      return 0;
  composed = quillon::ComposeCommandLine(folder, parameters,
                                         scan.ScriptParamIndex, fixed, cp932);
  if (SplitLikeWindows(composed, cp932) != expected)
    Fail("the stitcher would read other parameters on code page 932",
         composed);
  return 0;
}
