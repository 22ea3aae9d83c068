// The relative path from a folder to a file. The Os that compares names is
// made by TestOs(): the in-memory double here; relative_path_win32_test.cc
// includes this file with QUILLON_TEST_OS set to Win32Os, so the same rows
// also run through the system's own comparison.
#include "paths/relative_path.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#ifndef QUILLON_TEST_OS
#include "os/os_fake.h"
#define QUILLON_TEST_OS FakeOs
#endif

namespace quillon {
namespace {

std::unique_ptr<Os> TestOs() { return std::make_unique<QUILLON_TEST_OS>(); }

// A code page 932 character whose second byte is a backslash byte.
const std::string kK = "\x95\x5C";

struct RelativeCase {
  std::string base, target, result;
};

void ExpectRelative(const RelativeCase* begin, const RelativeCase* end,
                    const LeadBytes& lead) {
  std::unique_ptr<Os> os = TestOs();
  for (const RelativeCase* c = begin; c != end; ++c)
    EXPECT_EQ(RelativePath(*os, lead, c->base, c->target), c->result)
        << "from " << c->base << " to " << c->target;
}

TEST(RelativePath, Table) {
  const RelativeCase cases[] = {
      {"D:\\shots\\", "D:\\shots\\img 1.tif", "img 1.tif"},
      {"D:\\shots\\", "D:\\shots\\sub\\img2.tif", "sub\\img2.tif"},
      {"D:\\shots\\", "D:\\img3.tif", "..\\img3.tif"},
      {"D:\\shots\\", "D:\\other\\img4.tif", "..\\other\\img4.tif"},
      {"D:\\a\\b\\c\\", "D:\\a\\x\\img.tif", "..\\..\\x\\img.tif"},
      {"D:\\", "D:\\a\\img.tif", "a\\img.tif"},
      {"D:\\ab\\", "D:\\abc\\img.tif", "..\\abc\\img.tif"},
      {"D:\\abc\\", "D:\\ab\\img.tif", "..\\ab\\img.tif"},
      {"D:\\shots\\", "D:\\Shots\\img5.tif", "img5.tif"},
      {"D:\\shots\\", "d:\\SHOTS\\img5.tif", "img5.tif"},
      {"D:\\shots\\", "E:\\shots\\img.tif", "E:\\shots\\img.tif"},
      {"\\\\srv\\share\\pics\\", "\\\\srv\\share\\img.tif", "..\\img.tif"},
      {"\\\\srv\\share\\pics\\", "\\\\SRV\\Share\\pics\\sub\\img.tif",
       "sub\\img.tif"},
      {"D:\\shots\\", "D:\\shots\\\\x\\img.tif", "\\x\\img.tif"},
      {"D:\\shots\\\\x\\", "D:\\shots\\img.tif", "..\\..\\img.tif"},
      {"D:\\", "D:img.tif", "img.tif"},
      // The target's components come back in their own case.
      {"D:\\a\\", "D:\\A\\B\\img.tif", "B\\img.tif"},
      // UNC names: a share below the base, another share, and a name with
      // no share, whose drive part is the whole name.
      {"\\\\srv\\share\\pics\\", "\\\\srv\\share\\pics\\sub\\d.tif",
       "sub\\d.tif"},
      {"\\\\srv\\share\\pics\\", "\\\\srv\\other\\pics\\a.tif",
       "\\\\srv\\other\\pics\\a.tif"},
      {"\\\\srv\\", "\\\\srv\\a.tif", "\\\\srv\\a.tif"},
      // A double quote inside a name is an ordinary byte.
      {"D:\\shots\\", "D:\\shots\\a\"b\\c.tif", "a\"b\\c.tif"},
  };
  ExpectRelative(std::begin(cases), std::end(cases), LeadBytes());
}

// A backslash byte that is the second byte of a character does not cut a
// folder name, nor does it end the file name part.
TEST(RelativePath, DoubleByteFolderNamesAreNotCut) {
  const RelativeCase with_cp932[] = {
      {"D:\\" + kK + "x\\", "D:\\" + kK + "y\\img.tif",
       "..\\" + kK + "y\\img.tif"},
      {"D:\\" + kK + "x\\", "D:\\" + kK + "x\\img.tif", "img.tif"},
      {"D:\\a\\", "D:\\a\\" + kK, kK},
      {"D:\\", "D:\\" + kK + "\\" + kK + "\\img.tif",
       kK + "\\" + kK + "\\img.tif"},
  };
  ExpectRelative(std::begin(with_cp932), std::end(with_cp932),
                 LeadBytes::CodePage932());
  // The same bytes in a single-byte code page: the backslash byte cuts.
  const RelativeCase single[] = {
      {"D:\\" + kK + "x\\", "D:\\" + kK + "y\\img.tif", "..\\y\\img.tif"},
      {"D:\\a\\", "D:\\a\\" + kK, "\x95\\"},
  };
  ExpectRelative(std::begin(single), std::end(single), LeadBytes());
}

// No fixed table of components: 200 folders deep works like 2.
TEST(RelativePath, ManyFolders) {
  std::string deep = "D:\\";
  std::string shared = "D:\\";
  for (int i = 0; i < 200; ++i) {
    deep += "f" + std::to_string(i) + "\\";
    if (i == 149) shared = deep;
  }
  std::string up;
  for (int i = 0; i < 50; ++i) up += "..\\";
  const RelativeCase cases[] = {
      {deep, shared + "g\\img.tif", up + "g\\img.tif"},
      {"D:\\", deep + "img.tif", deep.substr(3) + "img.tif"},
      {deep, "D:\\img.tif", up + up + up + up + "img.tif"},
      {deep, deep + "img.tif", "img.tif"},
  };
  ExpectRelative(std::begin(cases), std::end(cases), LeadBytes());
}

}  // namespace
}  // namespace quillon
