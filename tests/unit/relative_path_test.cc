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
      // Folder names byte for byte: a folder may tell case (Microsoft's
      // "Adjust case sensitivity": fsutil file setCaseSensitiveInfo, and
      // folders made from WSL), and the climb is right on either kind.
      // Drive letters have no case.
      {"D:\\shots\\", "D:\\Shots\\img5.tif", "..\\Shots\\img5.tif"},
      {"D:\\shots\\", "d:\\SHOTS\\img5.tif", "..\\SHOTS\\img5.tif"},
      {"D:\\shots\\", "d:\\shots\\img5.tif", "img5.tif"},
      {"D:\\shots\\", "E:\\shots\\img.tif", "E:\\shots\\img.tif"},
      {"\\\\srv\\share\\pics\\", "\\\\srv\\share\\img.tif", "..\\img.tif"},
      {"\\\\srv\\share\\pics\\", "\\\\SRV\\Share\\pics\\sub\\img.tif",
       "sub\\img.tif"},
      {"\\\\srv\\share\\pics\\", "\\\\srv\\share\\Pics\\img.tif",
       "..\\Pics\\img.tif"},
      {"D:\\shots\\", "D:\\shots\\\\x\\img.tif", "\\x\\img.tif"},
      {"D:\\shots\\\\x\\", "D:\\shots\\img.tif", "..\\..\\img.tif"},
      {"D:\\", "D:img.tif", "img.tif"},
      // The target's components come back in their own case.
      {"D:\\a\\", "D:\\A\\B\\img.tif", "..\\A\\B\\img.tif"},
      // UNC names: a share below the base, another share, and a name with
      // no share, whose drive part is the whole name.
      {"\\\\srv\\share\\pics\\", "\\\\srv\\share\\pics\\sub\\d.tif",
       "sub\\d.tif"},
      {"\\\\srv\\share\\pics\\", "\\\\srv\\other\\pics\\a.tif",
       "\\\\srv\\other\\pics\\a.tif"},
      {"\\\\srv\\", "\\\\srv\\a.tif", "\\\\srv\\a.tif"},
      // A double quote inside a name is an ordinary byte.
      {"D:\\shots\\", "D:\\shots\\a\"b\\c.tif", "a\"b\\c.tif"},
      // A stream's colon is part of the file name.
      {"D:\\shots\\", "D:\\shots\\b.tif:x", "b.tif:x"},
      {"D:\\shots\\", "D:\\shots\\c.tif::$DATA", "c.tif::$DATA"},
      {"D:\\shots\\", "D:\\other\\d.tif:x:$DATA", "..\\other\\d.tif:x:$DATA"},
      // Below a device the same: the fixer decides whether it may climb.
      {"\\\\?\\D:\\shots\\", "\\\\?\\D:\\shots\\sub\\b.tif", "sub\\b.tif"},
      {"\\\\?\\D:\\shots\\", "\\\\?\\d:\\other\\b.tif", "..\\other\\b.tif"},
      // "\\?\D:", "\\.\D:" and "\??\D:" are drive D:.
      {"\\\\?\\D:\\shots\\", "D:\\shots\\b.tif", "b.tif"},
      {"D:\\shots\\", "\\\\?\\d:\\other\\b.tif", "..\\other\\b.tif"},
      {"D:\\shots\\", "\\\\.\\D:\\shots\\b.tif", "b.tif"},
      {"\\??\\D:\\shots\\", "\\\\.\\D:\\x\\b.tif", "..\\x\\b.tif"},
      {"D:\\shots\\", "\\??\\D:\\shots\\b.tif", "b.tif"},
      {"D:\\shots\\", "\\??\\E:\\shots\\b.tif", "\\??\\E:\\shots\\b.tif"},
      {"D:\\shots\\", "\\\\?\\UNC\\srv\\s\\b.tif",
       "\\\\?\\UNC\\srv\\s\\b.tif"},
      {"\\\\srv\\share\\pics\\", "\\\\?\\UNC\\SRV\\share\\x\\b.tif",
       "..\\x\\b.tif"},
      {"\\\\?\\UNC\\srv\\share\\pics\\", "\\\\srv\\Share\\pics\\b.tif",
       "b.tif"},
  };
  ExpectRelative(std::begin(cases), std::end(cases), LeadBytes());
}

// Folder names that a language's rules call equal (code page 1252) are
// other folders; so are the same letters in the other case. Shares are the
// same only when the system's upper-case mapping says so.
TEST(RelativePath, FoldingLettersAreOtherFolders) {
  const RelativeCase cases[] = {
      {"D:\\Fotos\\Strasse\\", "D:\\Fotos\\Stra\xDF" "e\\b.tif",
       "..\\Stra\xDF" "e\\b.tif"},
      {"D:\\Aero\\", "D:\\\xC6ro\\b.tif", "..\\\xC6ro\\b.tif"},
      {"D:\\oeuvre\\", "D:\\\x9Cuvre\\b.tif", "..\\\x9Cuvre\\b.tif"},
      {"D:\\ab\\", "D:\\a\xAD" "b\\b.tif", "..\\a\xAD" "b\\b.tif"},  // soft hyphen
      // Drive parts too: two shares.
      {"\\\\srv\\Strasse\\a\\", "\\\\srv\\Stra\xDF" "e\\a\\b.tif",
       "\\\\srv\\Stra\xDF" "e\\a\\b.tif"},
      {"D:\\\xE6ro\\", "D:\\\xC6RO\\b.tif", "..\\\xC6RO\\b.tif"},
      {"D:\\Stra\xDF" "e\\", "D:\\STRA\xDF" "E\\b.tif",
       "..\\STRA\xDF" "E\\b.tif"},
      {"\\\\srv\\\xE6ro\\a\\", "\\\\SRV\\\xC6RO\\a\\b.tif", "b.tif"},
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
  // Shares whose names share only a first character with a backslash byte
  // in it are two drives.
  const std::string so = "\x83\x5C";
  const std::string soft = "\\\\srv\\" + so + "\x83t\x83g\\";
  const std::string sony = "\\\\srv\\" + so + "\x83j\x81[\\";
  const RelativeCase shares[] = {
      {soft + "pics\\", sony + "b.tif", sony + "b.tif"},
      {soft + "pics\\", soft + "b.tif", "..\\b.tif"},
  };
  ExpectRelative(std::begin(shares), std::end(shares),
                 LeadBytes::CodePage932());
  // The same bytes in a single-byte code page: the backslash byte cuts.
  const RelativeCase single[] = {
      {"D:\\" + kK + "x\\", "D:\\" + kK + "y\\img.tif", "..\\y\\img.tif"},
      {"D:\\a\\", "D:\\a\\" + kK, "\x95\\"},
  };
  ExpectRelative(std::begin(single), std::end(single), LeadBytes());
}

// No fixed table of components: 200 folders deep works like 2. And no
// folder is cut short, however long.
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
      {"D:\\a\\", "D:\\" + std::string(40000, 'x') + "\\" +
                        std::string(40000, 'y') + "\\img.tif",
       "..\\" + std::string(40000, 'x') + "\\" + std::string(40000, 'y') +
           "\\img.tif"},
  };
  ExpectRelative(std::begin(cases), std::end(cases), LeadBytes());
}

}  // namespace
}  // namespace quillon
