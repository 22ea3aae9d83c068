// Rewriting image lines. Properties: no crash; every token that does not
// begin with 'n' comes back byte for byte (the output is the line's tokens
// joined by single blanks, image names fixed in order, a token whose quote
// is still open at the end left as it stands); a line with balanced quotes
// (and image names quoted, if at all, at their ends only) has no leading,
// trailing or double blanks outside quoted stretches.
//
// Input: script lines cut at LF (CR and NUL bytes dropped, as no line holds
// them), rewritten one after the other with one FixedScriptName. A first
// line "#cp932" reads the path parts with the Japanese code page.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/console.h"
#include "log/run_log.h"
#include "os/os_fake.h"
#include "script/image_line.h"
#include "script/image_name.h"
#include "script/script_context.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& line,
                       const std::string& output) {
  fprintf(stderr, "image line property broken: %s\n  line:   [%s]\n"
          "  output: [%s]\n", what, line.c_str(), output.c_str());
  abort();
}

// Quillon lies in C:\Stitch Tools\; its log goes to the double. Its
// has no standard output, so its lines are dropped; the records in the
// log are compared.
struct Scene {
  explicit Scene(const quillon::LeadBytes& lead) {
    os.lead_bytes = lead;
    os.std_out = quillon::FakeOs::StdOut::kNone;
    os.AddFolder("C:\\Stitch Tools");
  }
  quillon::FakeOs os;
  quillon::Console console{os};
  quillon::RunLog log{os, console, os.lead_bytes};
  quillon::ScriptContext context() { return {os, log, os.lead_bytes}; }
};

struct Token {
  std::string text;
  bool open_quote;  // its quoted stretch runs to the end of the line
};

// Blanks separate outside double quotes; the quotes stay in the token.
std::vector<Token> Tokens(const std::string& line) {
  std::vector<Token> tokens;
  std::string token;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) {
      if (!token.empty()) tokens.push_back({token, false});
      token.clear();
    } else {
      token += c;
    }
  }
  if (!token.empty()) tokens.push_back({token, quoted});
  return tokens;
}

// Balanced quotes, and every image name either bare or in one pair of
// quotes at its ends. A quote elsewhere in a name (no Windows file name
// holds one) may leave the name's blanks bare once it is made relative:
// o nD:\x"y\a b" becomes o na b.
bool BalancedWithPlainNames(const std::string& line) {
  size_t quotes = 0;
  for (char c : line) quotes += c == '"';
  if (quotes % 2) return false;
  for (const Token& token : Tokens(line)) {
    if (token.text[0] != 'n') continue;
    std::string value = token.text.substr(1);
    size_t first = value.find('"');
    if (first == std::string::npos) continue;
    if (first != 0 || value.size() < 2 || value.back() != '"' ||
        value.find('"', 1) != value.size() - 1)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == '\n') lines.emplace_back();
    else if (c != '\r' && c != '\0') lines.back() += c;
  }
  quillon::LeadBytes lead;
  if (lines[0] == "#cp932") {
    lead = quillon::LeadBytes::CodePage932();
    lines.erase(lines.begin());
  }

  const std::string script = "C:\\work\\pano.txt";
  Scene scene(lead), reference(lead);
  std::string fixed, reference_fixed;
  for (const std::string& line : lines) {
    std::string output =
        quillon::FixImageLine(scene.context(), line, script, fixed);

    std::string expected;
    for (Token& token : Tokens(line)) {
      if (!token.open_quote && token.text[0] == 'n')
        quillon::FixImageName(reference.context(), token.text, 1, script,
                              reference_fixed);
      if (!expected.empty()) expected += ' ';
      expected += token.text;
    }
    if (output != expected)
      Fail("the tokens did not come back joined by single blanks", line,
           output);
    if (fixed != reference_fixed)
      Fail("another fixed copy was chosen", line, output);

    if (BalancedWithPlainNames(line)) {
      bool quoted = false;
      for (size_t i = 0; i < output.size(); ++i) {
        if (output[i] == '"') quoted = !quoted;
        if (quoted || output[i] != ' ') continue;
        if (i == 0 || i + 1 == output.size() || output[i + 1] == ' ')
          Fail("a leading, trailing or double blank", line, output);
      }
    }
  }
  if (scene.os.Contents("C:\\Stitch Tools\\Quillon.log") !=
      reference.os.Contents("C:\\Stitch Tools\\Quillon.log"))
    Fail("other log records were written", lines.back(), "");
  return 0;
}
