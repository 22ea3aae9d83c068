// Windows XP's clock for the seam: GetTickCount's 32-bit count, which wraps
// to 0 after 49.7 days ("GetTickCount function"), made 64 bits wide.
#include "os/tick_count.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillon {
namespace {

// The waits the seam measures (the close's 2.5 s, the log's 5 s) come out
// right across the wrap, and the count never goes back.
TEST(TickCount64, AWaitAcrossTheWrapIsMeasuredRight) {
  TickCount64 wide;
  const std::vector<uint32_t> readings = {
      5,          0xFFFFF000u, 0xFFFFFB00u,  // 1,280 ms before the wrap
      0x00000100u,                           // 256 ms after it
      0x000004FFu, 0x7FFFFFFFu, 0xFFFFFFFFu,
      0x00000000u,                           // the second wrap, exactly
      0x00000001u};
  std::vector<uint64_t> got;
  for (uint32_t now : readings) got.push_back(wide.Next([now] { return now; }));
  const uint64_t k2 = uint64_t{1} << 32;
  EXPECT_EQ(got, (std::vector<uint64_t>{5, 0xFFFFF000u, 0xFFFFFB00u,
                                        k2 + 0x100, k2 + 0x4FF,
                                        k2 + 0x7FFFFFFFu, k2 + 0xFFFFFFFFu,
                                        2 * k2, 2 * k2 + 1}));
  // The close's budget, started 1,280 ms before the wrap: 1,536 ms spent.
  EXPECT_EQ(got[3] - got[2], 1536u);
}

// Another thread's reading between this one's load and its store: this
// one reads again, so the count kept is never older than the last one
// kept, and a reading taken before the other's is not taken for a wrap.
TEST(TickCount64, AnotherThreadsReadingInBetweenIsNoWrap) {
  TickCount64 wide;
  wide.Next([] { return 1000u; });
  int reads = 0;
  const uint64_t got = wide.Next([&] {
    if (++reads == 1) {
      wide.Next([] { return 1010u; });  // the other thread, later
      return 1005u;                     // this one's, taken before it
    }
    return 1012u;
  });
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(got, 1012u);
  EXPECT_EQ(wide.Next([] { return 1013u; }), 1013u);
}

}  // namespace
}  // namespace quillon
