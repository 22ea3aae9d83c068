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
