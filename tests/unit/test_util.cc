#include "test_util.h"

namespace quillon {

std::string Dq(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 4, "(dq)") == 0) {
      out += '"';
      i += 4;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace quillon

namespace quillon {

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace quillon
