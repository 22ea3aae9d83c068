// The reading of names against the running system's own: for the names
// whose normalization GetFullPathNameA does as the open does (every kind
// but "\\?\" and "\??\", which it folds where the open leaves them), its
// answer is the reading's text, and for a DOS name whose last piece is a
// device's it answers the device ("\\.\NUL") where the reading marks one.
#include "paths/name_reading.h"

#include <gtest/gtest.h>

#include <string>

#include "os/os_win32.h"

namespace quillon {
namespace {

TEST(NameReadingWin32, FoldsAsTheSystemDoes) {
  const std::string names[] = {
      "D:\\shots\\a.tif",
      "d:/shots//x/./a.tif",
      "D:\\shots\\..\\..\\a.tif",
      "D:\\shots\\x\\..",
      "D:\\shots.\\a.tif",
      "D:\\shots. \\a.tif",
      "D:\\a \\b.tif",
      "D:\\shots\\a.tif. . ",
      "D:\\a \\b\\..",
      "D:\\shots\\E:x.tif",
      "D:\\a\\..\\b.tif:x",
      "\\\\srv\\share\\pics\\..\\a.tif",
      "//SRV/Share/a.tif",
      "\\\\srv\\share\\..\\..\\a.tif",
      "\\\\srv\\share\\x.\\a.tif.",
      "\\\\.\\D:\\a\\..\\b.tif",
      "\\\\.\\D:\\..\\E:\\b.tif",
      "//?/D:/a/../b.tif",
      "\\\\.\\UNC\\srv\\share\\a.tif",
      "\\\\.\\D:\\x.\\a.tif ",
  };
  Win32Os os;
  NameReader reader;
  Reading r;
  for (const std::string& name : names) {
    reader.Read(os, LeadBytes(), name, r);
    std::string full;
    ASSERT_TRUE(os.FullPath(name, &full)) << name;
    EXPECT_EQ(r.reached, Reached::kFile) << name;
    EXPECT_EQ(r.text, full) << name;
  }
}

TEST(NameReadingWin32, DevicesWhereTheSystemSeesThem) {
  const std::pair<std::string, bool> names[] = {
      {"D:\\shots\\nul.tif", true},   {"D:\\shots\\NUL", true},
      {"D:\\shots\\aux .tif", true},  {"D:\\shots\\com1.tif", true},
      {"D:\\shots\\con.pano.txt", true}, {"D:\\shots\\nul_.tif", false},
      {"D:\\nul\\a.tif", false},      {"\\\\srv\\share\\nul.tif", false},
      {"\\\\.\\D:\\shots\\nul.tif", false},
  };
  Win32Os os;
  NameReader reader;
  Reading r;
  for (const auto& [name, device] : names) {
    reader.Read(os, LeadBytes(), name, r);
    std::string full;
    ASSERT_TRUE(os.FullPath(name, &full)) << name;
    // Windows 10 and earlier, and Wine, answer the device itself.
    EXPECT_EQ(full.compare(0, 4, "\\\\.\\") == 0 &&
                  name.compare(0, 4, "\\\\.\\") != 0,
              device)
        << name << " " << full;
    EXPECT_EQ(!r.device_leaf.empty(), device) << name;
  }
}

}  // namespace
}  // namespace quillon
