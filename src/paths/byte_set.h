// A set of byte values, tested with one table lookup: the scans over
// script lines and names ask it for every byte.
#ifndef QUILLON_PATHS_BYTE_SET_H_
#define QUILLON_PATHS_BYTE_SET_H_

#include <cstddef>

namespace quillon {

class ByteSet {
 public:
  // The |count| bytes at |bytes| (which may include NUL).
  constexpr ByteSet(const char* bytes, size_t count) : in_{} {
    for (size_t i = 0; i < count; ++i)
      in_[static_cast<unsigned char>(bytes[i])] = true;
  }
  constexpr bool operator[](char c) const {
    return in_[static_cast<unsigned char>(c)];
  }

 private:
  bool in_[256];
};

}  // namespace quillon

#endif  // QUILLON_PATHS_BYTE_SET_H_
