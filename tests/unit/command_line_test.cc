// Quillon's own command line cut into parameters, the scan for the script,
// and the stitcher's command line.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "run/command_line.h"

namespace quillon {
namespace {

using Strings = std::vector<std::string>;

struct SplitCase {
  std::string line;
  Strings parameters;
};

TEST(SplitParameters, CutsByTheTokenRules) {
  const std::string nul("a\0b c", 5);
  const SplitCase cases[] = {
      {"Quillon.exe", {}},
      {"", {}},
      {"Quillon.exe -o C:\\out\\pano.tif C:\\work\\pano.txt",
       {"-o", "C:\\out\\pano.tif", "C:\\work\\pano.txt"}},
      {"  Q   a  \t b  ", {"a", "b"}},
      // The program's own token is never a parameter, quoted or not.
      {"\"C:\\Stitch Tools\\Quillon.exe\" a", {"a"}},
      {"\"C:\\a b\\Q.exe\"x y", {"y"}},
      // Quoted stretches: dropped quotes, separators kept inside.
      {"Q \"C:\\my work\\pano.txt\"", {"C:\\my work\\pano.txt"}},
      {"Q C:\\my\" \"work\\pano.txt", {"C:\\my work\\pano.txt"}},
      {"Q a\"\"b", {"ab"}},
      {"Q \"a\"\"b c\"", {"ab c"}},
      {"Q a\"b\tc\"d e", {"ab\tcd", "e"}},
      {"Q a \"unclosed stretch", {"a", "unclosed stretch"}},
      {"Q a \" b", {"a", " b"}},
      {"Q a \" ", {"a", " "}},
      // "" where a token would begin yields no token.
      {"Q a \"\" b", {"a", "b"}},
      {"Q \"\"a", {"a"}},
      {"Q \"\" \"\"\"\"", {}},
      // A lone quote at the end is an empty token: the count stops there.
      {"Q a \"", {"a"}},
      {"Q \"", {}},
      // Every byte from 1 to 32 separates; 128 to 255 never do.
      {"Q a\tb", {"a", "b"}},
      {"Q a\x01" "b\x1f" "c\r\nd", {"a", "b", "c", "d"}},
      {"Q \x80\xa0\xff \xe9t\xe9", {"\x80\xa0\xff", "\xe9t\xe9"}},
      // A NUL ends the text.
      {"Q " + nul, {"a"}},
      {"Q \"x" + std::string(1, '\0') + "\" y", {"x"}},
  };
  for (const SplitCase& c : cases)
    EXPECT_EQ(SplitParameters(c.line), c.parameters) << c.line;
}

TEST(SplitParameters, LongParameterStaysOne) {
  const std::string bare(5000, 'a');
  EXPECT_EQ(SplitParameters("Q " + bare + " b"), (Strings{bare, "b"}));
  std::string spaced(5000, 'x');
  spaced[2500] = ' ';
  EXPECT_EQ(SplitParameters("Q \"" + spaced + "\""), Strings{spaced});
  EXPECT_EQ(SplitParameters("Q " + spaced.substr(0, 2500) + "\" \"" +
                            spaced.substr(2501)),
            Strings{spaced});
}

struct ScanCase {
  Strings parameters;
  std::string script;
  int index;
  bool skip_next;
};

TEST(ScanParameters, FindsTheLastCandidate) {
  const ScanCase cases[] = {
      {{}, "", 0, false},
      {{"-x", "-y"}, "", 0, false},
      {{"-o", "C:\\out\\pano.tif", "C:\\work\\pano.txt"},
       "C:\\work\\pano.txt", 3, false},
      {{"-o", "pano.txt"}, "", 0, false},
      {{"C:\\work\\pano.txt", "-o"}, "C:\\work\\pano.txt", 1, true},
      {{"a.txt", "b.txt"}, "b.txt", 2, false},
      {{"pano.txt", "-O", "out.tif"}, "out.tif", 3, false},
      {{"-ofile.tif", "pano.txt"}, "pano.txt", 2, false},
      {{"-o", "-x", "pano.txt"}, "pano.txt", 3, false},
      {{"-o", "-o", "a"}, "a", 3, false},
      {{"C:\\my work\\pano.txt"}, "C:\\my work\\pano.txt", 1, false},
      {{"-"}, "", 0, false},
  };
  for (const ScanCase& c : cases) {
    ScanResult scan = ScanParameters(c.parameters);
    std::string where = ::testing::PrintToString(c.parameters);
    EXPECT_EQ(scan.ScriptName, c.script) << where;
    EXPECT_EQ(scan.ScriptParamIndex, c.index) << where;
    EXPECT_EQ(scan.SkipNext, c.skip_next) << where;
  }
}

TEST(QuoteParameter, WritesTheStandardConvention) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\out\\pano.tif", "C:\\out\\pano.tif"},
      {"-o", "-o"},
      {"\xe9t\xe9\x01", "\xe9t\xe9\x01"},
      {"my pano.tif", "\"my pano.tif\""},
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"C:\\my dir\\a.tif", "\"C:\\my dir\\a.tif\""},
      {"a\tb", "\"a\tb\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a b\\\\", "\"a b\\\\\\\\\""},
      {"a\\ \"b", "\"a\\ \\\"b\""},
      {"", "\"\""},
  };
  for (const auto& [text, written] : cases)
    EXPECT_EQ(QuoteParameter(text), written) << text;
}

const char kFolder[] = "C:\\Stitch Tools\\";

TEST(ComposeCommandLine, KeepsTheKnownLinesByteForByte) {
  // Two blanks after the stitcher's path: the one of the format and the
  // one before the first parameter.
  EXPECT_EQ(ComposeCommandLine(kFolder,
                               {"-o", "C:\\out\\pano.tif", "C:\\work\\pano.txt"},
                               3, "D:\\shots\\pano.txt.tmp.txt"),
            "\"C:\\Stitch Tools\\ptstitcher.exe\"  -o C:\\out\\pano.tif "
            "D:\\shots\\pano.txt.tmp.txt");
  EXPECT_EQ(ComposeCommandLine(kFolder, {}, 0, ""),
            "\"C:\\Stitch Tools\\ptstitcher.exe\" ");
  EXPECT_EQ(ComposeCommandLine(kFolder, {"-x", "-y"}, 0, ""),
            "\"C:\\Stitch Tools\\ptstitcher.exe\"  -x -y");
  EXPECT_EQ(ComposeCommandLine(kFolder, {"-o", "my pano.tif", "pano.txt"}, 3,
                               "C:\\my work\\pano.txt"),
            "\"C:\\Stitch Tools\\ptstitcher.exe\"  -o \"my pano.tif\" "
            "\"C:\\my work\\pano.txt\"");
}

TEST(ComposeCommandLine, QuotesWhatTheChildWouldMisread) {
  EXPECT_EQ(ComposeCommandLine(kFolder, {"C:\\my dir\\", "a\tb", "s"}, 3,
                               "D:\\a\"b\\s.tmp.txt"),
            "\"C:\\Stitch Tools\\ptstitcher.exe\"  \"C:\\my dir\\\\\" "
            "\"a\tb\" \"D:\\a\\\"b\\s.tmp.txt\"");
  const std::string long_one(5000, 'p');
  EXPECT_EQ(ComposeCommandLine(kFolder, {long_one}, 0, ""),
            "\"C:\\Stitch Tools\\ptstitcher.exe\"  " + long_one);
}

// How a child built with the Microsoft C run time splits its command line:
// blanks and tabs separate outside quotes; 2n backslashes before a quote
// give n and the quote toggles; 2n+1 give n and a literal quote; other
// backslashes are literal; the program's own name is read without escapes.
// It reads characters: a lead byte and the byte after it are one.
Strings SplitLikeTheChild(const std::string& s,
                          const LeadBytes& lead = LeadBytes()) {
  Strings args;
  size_t i = 0;
  const size_t n = s.size();
  std::string program;
  bool quoted = false;
  auto is_lead = [&](size_t at) {
    return at + 1 < n && lead.IsLead(static_cast<unsigned char>(s[at]));
  };
  for (; i < n; ++i) {
    if (is_lead(i)) {
      program.append(s, i, 2);
      ++i;
    } else if (s[i] == '"') {
      quoted = !quoted;
    } else if (!quoted && (s[i] == ' ' || s[i] == '\t')) {
      break;
    } else {
      program += s[i];
    }
  }
  args.push_back(program);
  for (;;) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    quoted = false;
    while (i < n) {
      size_t backslashes = 0;
      while (i < n && s[i] == '\\') ++backslashes, ++i;
      if (i < n && s[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2) arg += '"';
        else quoted = !quoted;
        ++i;
        continue;
      }
      arg.append(backslashes, '\\');
      if (i >= n || (!quoted && (s[i] == ' ' || s[i] == '\t'))) break;
      if (is_lead(i)) arg += s[i++];
      arg += s[i++];
    }
    args.push_back(arg);
  }
  return args;
}

// 5,000 command lines of random parameters made by |text|, the script's
// among them at a random place or none: the child, splitting its line as
// the run time does on the code page of |lead|, gets back every parameter,
// the fixed copy's name in place of the script's.
void ExpectTheChildGetsBackEveryParameter(
    std::mt19937& random, const std::function<std::string()>& text,
    const LeadBytes& lead) {
  for (int round = 0; round < 5000; ++round) {
    Strings parameters(random() % 5);
    for (std::string& p : parameters) p = text();
    int index = static_cast<int>(random() % (parameters.size() + 1));
    std::string fixed = index ? text() : "";
    std::string line =
        ComposeCommandLine(kFolder, parameters, index, fixed, lead);
    Strings expected = {std::string(kFolder) + "ptstitcher.exe"};
    for (size_t i = 0; i < parameters.size(); ++i)
      expected.push_back(static_cast<int>(i + 1) == index ? fixed
                                                          : parameters[i]);
    ASSERT_EQ(SplitLikeTheChild(line, lead), expected) << line;
  }
}

TEST(ComposeCommandLine, TheChildGetsBackEveryParameter) {
  std::mt19937 random(20240611);
  const char kAlphabet[] = {'a', 'b', ' ', '\t', '"', '\\', '\xe9', ':', '-'};
  auto text = [&] {
    std::string t(1 + random() % 10, ' ');
    for (char& c : t) c = kAlphabet[random() % sizeof(kAlphabet)];
    return t;
  };
  ExpectTheChildGetsBackEveryParameter(random, text, LeadBytes());
}

// Code page 932: 0x95 0x5C is one character (a kanji) whose second byte is
// the backslash's. It is no backslash: never doubled, never an escape.
TEST(QuoteParameter, SkipsSecondBytesOfDoubleByteCharacters) {
  const LeadBytes cp932 = LeadBytes::CodePage932();
  const std::string kanji = "\x95\x5c", so = "\x83\x5c", no = "\x94\x5c";
  const std::pair<std::string, std::string> cases[] = {
      // At the end, before the closing quote.
      {"C:\\my dir\\" + kanji, "\"C:\\my dir\\" + kanji + "\""},
      {"a " + so, "\"a " + so + "\""},
      // Before a real trailing backslash: only that one is doubled.
      {"C:\\my dir\\" + kanji + "\\", "\"C:\\my dir\\" + kanji + "\\\\\""},
      // Inside a name, and before a quote.
      {"C:\\" + no + " dir\\a.tif", "\"C:\\" + no + " dir\\a.tif\""},
      {"a " + kanji + "\"b", "\"a " + kanji + "\\\"b\""},
      // Bare when there is nothing to protect.
      {"C:\\" + kanji, "C:\\" + kanji},
      // A lead byte's own backslash-like partner after real backslashes.
      {"a \\\\" + kanji, "\"a \\\\" + kanji + "\""},
  };
  for (const auto& [text, written] : cases) {
    EXPECT_EQ(QuoteParameter(text, cp932), written) << text;
    EXPECT_EQ(SplitLikeTheChild("x.exe " + written, cp932),
              (Strings{"x.exe", text}))
        << text;
  }
  // On a single-byte code page the same byte is a backslash.
  EXPECT_EQ(QuoteParameter("a " + kanji), "\"a " + kanji + "\\\"");
  EXPECT_EQ(ComposeCommandLine(kFolder, {"-o", "C:\\my dir\\" + kanji, "-x"},
                               0, "", cp932),
            "\"C:\\Stitch Tools\\ptstitcher.exe\"  -o \"C:\\my dir\\" + kanji +
                "\" -x");
}

TEST(ComposeCommandLine, TheChildGetsBackEveryParameterInCodePage932) {
  const LeadBytes cp932 = LeadBytes::CodePage932();
  std::mt19937 random(932);
  const char kAlphabet[] = {'a', ' ', '\t', '"', '\\', '\x95', '\x83', '\x5c',
                            '\xe9'};
  auto text = [&] {
    std::string t(1 + random() % 10, ' ');
    for (char& c : t) c = kAlphabet[random() % sizeof(kAlphabet)];
    // A lead byte at the very end would take the next byte of the line
    // with it, whatever Quillon wrote; such a text is no text of the code
    // page.
    if (TrailMap(t + "a", cp932).back()) t += 'a';
    return t;
  };
  ExpectTheChildGetsBackEveryParameter(random, text, cp932);
}

}  // namespace
}  // namespace quillon
