// Windows XP's and Server 2003's clock for the seam's TickCount: they have
// GetTickCount alone, whose count of milliseconds since the system started
// is 32 bits wide and wraps to 0 after 49.7 days (Microsoft's
// "GetTickCount function": "check for an overflow condition when
// comparing times"). GetTickCount64 is Windows Vista's.
#ifndef QUILLON_OS_TICK_COUNT_H_
#define QUILLON_OS_TICK_COUNT_H_

#include <atomic>
#include <cstdint>

namespace quillon {

// Makes the 32-bit count 64 bits wide: a reading below the one before has
// wrapped, and the count above 32 bits goes up by one. Each reading is
// compared with the last one of any thread, so readings never go back and a
// wait measured from one to a later one is right across the wrap, as long
// as two readings are less than 49.7 days apart (the waits measured are
// seconds).
class TickCount64 {
 public:
  // |read| gives the 32-bit count (GetTickCount). It is called again when
  // another thread took a reading in between, so that the one kept is
  // never older than the last.
  template <typename Read>
  uint64_t Next(Read read) {
    uint64_t last = last_.load();
    for (;;) {
      const uint32_t now = read();
      uint64_t high = last >> 32;
      if (now < static_cast<uint32_t>(last)) ++high;
      const uint64_t next = (high << 32) | now;
      if (last_.compare_exchange_weak(last, next)) return next;
    }
  }

 private:
  std::atomic<uint64_t> last_{0};
};

}  // namespace quillon

#endif  // QUILLON_OS_TICK_COUNT_H_
