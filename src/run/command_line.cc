#include "run/command_line.h"

namespace quillon {

namespace {

bool IsSeparator(unsigned char c) { return c >= 1 && c <= 32; }

}  // namespace

std::vector<std::string> SplitParameters(const std::string& command_line) {
  const std::string& s = command_line;
  size_t end = s.find('\0');
  if (end == std::string::npos) end = s.size();
  std::vector<std::string> parameters;
  size_t i = 0;
  bool first = true;
  for (;;) {
    for (;;) {
      while (i < end && IsSeparator(static_cast<unsigned char>(s[i]))) ++i;
      if (i + 1 < end && s[i] == '"' && s[i + 1] == '"') {
        i += 2;  // "" where a token would begin yields no token
        continue;
      }
      break;
    }
    if (i >= end) break;
    std::string token;
    while (i < end && !IsSeparator(static_cast<unsigned char>(s[i]))) {
      if (s[i] == '"') {
        size_t close = s.find('"', i + 1);
        if (close == std::string::npos || close > end) close = end;
        token.append(s, i + 1, close - i - 1);
        i = close < end ? close + 1 : end;
      } else {
        token += s[i++];
      }
    }
    if (first) {
      first = false;  // the program's own name
    } else {
      if (token.empty()) break;  // a lone quote at the end
      parameters.push_back(std::move(token));
    }
  }
  return parameters;
}

ScanResult ScanParameters(const std::vector<std::string>& parameters) {
  ScanResult scan;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const std::string& p = parameters[i];
    if (scan.SkipNext) {
      scan.SkipNext = false;
    } else if (!p.empty() && p[0] == '-') {
      scan.SkipNext = p == "-o";
    } else {
      scan.ScriptName = p;
      scan.ScriptParamIndex = static_cast<int>(i + 1);
    }
  }
  return scan;
}

std::string QuoteParameter(const std::string& text, const LeadBytes& lead) {
  if (!text.empty() && text.find_first_of(" \t\"") == std::string::npos)
    return text;
  const std::string trail = TrailMap(text, lead);
  std::string out = "\"";
  size_t backslashes = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = trail[i] ? '\0' : text[i];  // a trail byte is no escape
    if (c == '\\') {
      ++backslashes;
    } else if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');  // doubled, then one for '"'
      backslashes = 0;
    } else {
      out.append(backslashes, '\\');
      backslashes = 0;
    }
    if (c != '\\') out += text[i];
  }
  out.append(backslashes * 2, '\\');  // they stand before the closing quote
  out += '"';
  return out;
}

std::string ComposeCommandLine(const std::string& program_folder,
                               const std::vector<std::string>& parameters,
                               int script_param_index,
                               const std::string& fixed_script_name,
                               const LeadBytes& lead) {
  std::string line = "\"" + program_folder + "ptstitcher.exe\" ";
  for (size_t i = 0; i < parameters.size(); ++i) {
    bool is_script = static_cast<int>(i + 1) == script_param_index;
    line += ' ';
    line += QuoteParameter(is_script ? fixed_script_name : parameters[i], lead);
  }
  return line;
}

}  // namespace quillon
