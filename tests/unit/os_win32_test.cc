// The real seam under Wine: the calls the core relies on behave as the
// in-memory double says they do.
#include <gtest/gtest.h>

#include "os/os_win32.h"
#include "paths/path_parts.h"

namespace quillon {
namespace {

TEST(Win32Os, ComparesNamesIgnoringCaseByLocale) {
  Win32Os os;
  EXPECT_TRUE(os.EqualIgnoringCase("D:", "d:"));
  EXPECT_TRUE(os.EqualIgnoringCase("Shots", "SHOTS"));
  EXPECT_FALSE(os.EqualIgnoringCase("ab", "abc"));
  EXPECT_TRUE(os.EqualIgnoringCase("", ""));
  // Code page 1252: e with acute accent, lower and upper case.
  EXPECT_TRUE(os.EqualIgnoringCase("caf\xE9", "CAF\xC9"));
}

TEST(Win32Os, TheClockMovesOnWithASleep) {
  Win32Os os;
  const uint64_t before = os.TickCount();
  os.Sleep(50);
  // The tick count moves in whole timer ticks (about 16 ms): at least the
  // sleep less one tick has passed.
  EXPECT_GE(os.TickCount() - before, 30u);
}

TEST(Win32Os, ModuleFileNameIsAFullPath) {
  Win32Os os;
  std::string own, full;
  ASSERT_TRUE(os.ModuleFileName(&own));
  ASSERT_TRUE(os.FullPath(own, &full));
  EXPECT_EQ(own, full);
  EXPECT_EQ(DrivePart(own).size(), 2u);
}

// The 'A' functions take at most 259 characters: a longer path either
// comes back whole or fails with a code, never cut short.
TEST(Win32Os, FullPathIsNeverCutShort) {
  Win32Os os;
  for (size_t length : {250, 258, 259, 260, 300, 1000}) {
    std::string name = "C:\\" + std::string(length - 9, 'a') + "\\b.txt";
    ASSERT_EQ(name.size(), length);
    std::string full;
    if (os.FullPath(name, &full)) {
      EXPECT_EQ(full, name) << length;
    } else {
      EXPECT_NE(os.LastError(), 0u) << length;
    }
  }
}

TEST(Win32Os, SystemMessageHasTheSystemsText) {
  Win32Os os;
  EXPECT_FALSE(os.SystemMessage(2).empty());
  // A text with an insert comes back with the insert left in place.
  EXPECT_NE(os.SystemMessage(193).find("%1"), std::string::npos);
}

TEST(Win32Os, FilesRoundTrip) {
  Win32Os os;
  const std::string name = "C:\\quillon-os-test.txt";
  os.DeleteFile(name);
  Handle h = os.CreateFile(name, win::GENERIC_WRITE, win::FILE_SHARE_READ,
                           win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, kInvalidHandle);
  uint32_t written = 0;
  ASSERT_TRUE(os.WriteFile(h, "abc", 3, &written));
  EXPECT_EQ(written, 3u);
  // Another writer is refused while this one holds the file.
  Handle other = os.CreateFile(name, win::GENERIC_WRITE, win::FILE_SHARE_READ,
                               win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(other, kInvalidHandle);
  EXPECT_EQ(os.LastError(), win::ERROR_SHARING_VIOLATION);
  os.CloseHandle(h);

  h = os.CreateFile(name, win::GENERIC_READ, win::FILE_SHARE_READ,
                    win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, kInvalidHandle);
  uint64_t size = 0, start = 1;
  ASSERT_TRUE(os.Seek(h, 0, win::FILE_END, &size));
  EXPECT_EQ(size, 3u);
  ASSERT_TRUE(os.Seek(h, 0, win::FILE_BEGIN, &start));
  EXPECT_EQ(start, 0u);
  char buffer[8];
  uint32_t got = 0;
  ASSERT_TRUE(os.ReadFile(h, buffer, sizeof(buffer), &got));
  EXPECT_EQ(std::string(buffer, got), "abc");
  os.CloseHandle(h);

  uint32_t attributes = 0;
  EXPECT_TRUE(os.FindFile(name, &attributes));
  EXPECT_FALSE(attributes & win::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(os.FindFile("C:\\windows", &attributes));
  EXPECT_TRUE(attributes & win::FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(os.DeleteFile(name));
  EXPECT_FALSE(os.FindFile(name, &attributes));
  EXPECT_EQ(os.CreateFile(name, win::GENERIC_READ, win::FILE_SHARE_READ,
                          win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL),
            kInvalidHandle);
  EXPECT_EQ(os.LastError(), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace quillon
