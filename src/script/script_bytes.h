// Where a line of a loaded script ends. A loaded script is a std::string,
// so a NUL always follows its last byte and ends every scan.
#ifndef QUILLON_SCRIPT_SCRIPT_BYTES_H_
#define QUILLON_SCRIPT_SCRIPT_BYTES_H_

#include "paths/byte_set.h"

namespace quillon {

// CR, LF and NUL: CR LF, a lone LF and a lone CR each end a line; a NUL
// ends the content.
inline constexpr ByteSet kLineEnds("\r\n", 3);

// The end of the line that starts at |p|.
inline const char* LineEnd(const char* p) {
  while (!kLineEnds[*p]) ++p;
  return p;
}

}  // namespace quillon

#endif  // QUILLON_SCRIPT_SCRIPT_BYTES_H_
