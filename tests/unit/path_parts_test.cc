#include "paths/path_parts.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

// A code page 932 character whose second byte is a backslash byte.
const std::string kK = "\x95\x5C";

struct SplitCase {
  std::string path, folder, file;
};

TEST(PathParts, FolderAndFileNameParts) {
  const LeadBytes single;
  const SplitCase cases[] = {
      {"C:\\a\\b.tif", "C:\\a\\", "b.tif"},
      {"C:b.tif", "C:", "b.tif"},
      {"b.tif", "", "b.tif"},
      {"", "", ""},
      {"C:\\a\\", "C:\\a\\", ""},
      // Only the drive's own colon delimits; a later one names a stream.
      {"a:b\\c:d", "a:b\\", "c:d"},
      {"D:\\shots\\b.tif:x", "D:\\shots\\", "b.tif:x"},
      {"D:\\shots\\c.tif::$DATA", "D:\\shots\\", "c.tif::$DATA"},
      {"D:\\a.tif:x", "D:\\", "a.tif:x"},
      {"D:a.tif:x", "D:", "a.tif:x"},
      {"\\\\srv\\share\\x.tif", "\\\\srv\\share\\", "x.tif"},
      {std::string("a\0\\b", 4), std::string("a\0\\", 3), "b"},
      {std::string("a\\b\0c", 5), "a\\", std::string("b\0c", 3)},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(FolderPart(c.path, single), c.folder) << c.path;
    EXPECT_EQ(FileNamePart(c.path, single), c.file) << c.path;
  }
}

// "X:" whatever X is, the server and share of a UNC name, and the short
// UNC forms whole (less a final backslash).
TEST(PathParts, DrivePart) {
  const LeadBytes single;
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\a\\b.tif", "C:"},
      {"C:b.tif", "C:"},
      {"c:", "c:"},
      {"?:x", "?:"},
      {"\\:x", "\\:"},
      {"\\\\server\\share\\dir\\file", "\\\\server\\share"},
      {"\\\\?\\D:\\shots\\a.tif", "\\\\?\\D:"},
      {"\\\\.\\D:\\shots\\a.tif", "\\\\.\\D:"},
      // Below "\\?\UNC\" the share, as it would be without it.
      {"\\\\?\\UNC\\srv\\share\\a.tif", "\\\\?\\UNC\\srv\\share"},
      {"\\\\server\\share\\", "\\\\server\\share"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\srv\\a.tif", "\\\\srv\\a.tif"},
      {"\\\\server\\", "\\\\server"},
      {"\\\\server", "\\\\server"},
      {"\\\\\\", "\\\\"},    // the lone backslash is the third byte
      {"\\\\", "\\\\"},      // its last backslash is the second byte
      {"\\\\\\\\", "\\\\\\"},  // two backslashes after the pair
      {"\\a\\b.tif", ""},
      {"a\\b.tif", ""},
      {"C", ""},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DrivePart(c.first, single), c.second) << c.first;
}

TEST(PathParts, TrailingBackslash) {
  const LeadBytes single;
  EXPECT_EQ(IncludeTrailingBackslash("", single), "\\");
  EXPECT_EQ(IncludeTrailingBackslash("C:", single), "C:\\");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\", single), "C:\\");
  EXPECT_EQ(IncludeTrailingBackslash("C:\\a", single), "C:\\a\\");
  EXPECT_EQ(IncludeTrailingBackslash("\\\\", single), "\\\\");
}

TEST(PathParts, ExtensionChange) {
  const LeadBytes single;
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Stitch Tools\\Quillon.exe", "C:\\Stitch Tools\\Quillon.log"},
      {"C:\\a.tar.gz", "C:\\a.tar.log"},
      {"C:\\a.b\\c", "C:\\a.b\\c.log"},
      {"a.b:c", "a.log"},  // a stream's colon is no delimiter
      {"C:\\dir\\", "C:\\dir\\.log"},
      {"C:\\a.", "C:\\a.log"},
      {"C:.x", "C:.log"},
      {"", ".log"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChangeExtension(c.first, ".log", single), c.second) << c.first;
}

// With code page 932, the second byte of a character is neither a
// delimiter nor a dot; without lead bytes the same bytes cut as usual.
TEST(PathParts, SecondByteOfADoubleByteCharacterIsNoDelimiter) {
  const LeadBytes cp932 = LeadBytes::CodePage932();
  const LeadBytes single;

  const std::string in_folder = "C:\\" + kK + "x\\b.tif";
  EXPECT_EQ(FolderPart(in_folder, cp932), "C:\\" + kK + "x\\");
  EXPECT_EQ(FileNamePart(in_folder, cp932), "b.tif");

  const std::string at_end = "C:\\a\\" + kK;
  EXPECT_EQ(FolderPart(at_end, cp932), "C:\\a\\");
  EXPECT_EQ(FileNamePart(at_end, cp932), kK);
  EXPECT_EQ(FolderPart(at_end, single), at_end);
  EXPECT_EQ(FileNamePart(at_end, single), "");

  EXPECT_EQ(IncludeTrailingBackslash(at_end, cp932), at_end + "\\");
  EXPECT_EQ(IncludeTrailingBackslash(at_end, single), at_end);
  EXPECT_EQ(IncludeTrailingBackslash(at_end + "\\", cp932), at_end + "\\");

  // A lead byte pairs with the byte after it even when that is a colon or a
  // dot; two lead bytes in a row make one character.
  EXPECT_EQ(FolderPart("\x81:b", cp932), "");
  EXPECT_EQ(FolderPart("\x81:b", single), "\x81:");
  EXPECT_EQ(ChangeExtension("a.b\x81.", ".log", cp932), "a.log");
  EXPECT_EQ(ChangeExtension("a.b\x81.", ".log", single), "a.b\x81.log");
  EXPECT_EQ(FileNamePart("C:\\\x81\x81\\b", cp932), "b");
  EXPECT_EQ(FileNamePart("C:\\\x81\x81\x81\\b", cp932), "\x81\x81\x81\\b");
  // A lead byte at the very end, or before a NUL, stands alone.
  EXPECT_EQ(FileNamePart("C:\\a\x95", cp932), "a\x95");
  EXPECT_EQ(FolderPart(std::string("\x95\0\\b", 4), cp932),
            std::string("\x95\0\\", 3));
}

// The second byte of a double-byte character ends no server or share name
// and is no drive's colon.
TEST(PathParts, DrivePartKeepsDoubleByteCharactersWhole) {
  const LeadBytes cp932 = LeadBytes::CodePage932();
  const LeadBytes single;
  EXPECT_EQ(DrivePart("\x95:x", cp932), "");  // the colon is a second byte
  EXPECT_EQ(DrivePart("\x95:x", single), "\x95:");
  EXPECT_EQ(FolderPart("\x95:x", cp932), "");
  // \\srv\<so>fto\ and \\srv\<so>ni-\ (<so> is 0x83 0x5C): two shares.
  const std::string so = "\x83\x5C";
  const std::string soft = "\\\\srv\\" + so + "\x83t\x83g";
  const std::string sony = "\\\\srv\\" + so + "\x83j\x81[";
  EXPECT_EQ(DrivePart(soft + "\\a.tif", cp932), soft);
  EXPECT_EQ(DrivePart(sony + "\\b.tif", cp932), sony);
  EXPECT_EQ(DrivePart(soft + "\\a.tif", single), "\\\\srv\\\x83");
  EXPECT_EQ(DrivePart(soft, cp932), soft);
  EXPECT_EQ(DrivePart(soft + "\\", cp932), soft);
  // A server name with the character in it.
  EXPECT_EQ(DrivePart("\\\\s" + kK + "hare\\pics\\a.tif", cp932),
            "\\\\s" + kK + "hare\\pics");
  EXPECT_EQ(DrivePart("\\\\s" + kK + "hare\\pics\\a.tif", single),
            "\\\\s" + kK + "hare");
  // A name that ends with the character's second byte keeps it.
  EXPECT_EQ(DrivePart("\\\\srv" + kK, cp932), "\\\\srv" + kK);
}

}  // namespace
}  // namespace quillon

namespace quillon {
namespace {

// The drive two names are compared on: a letter, written bare or below
// "\\?\", "\\.\" or "\??\" (which Windows hands on as it stands); a server
// and share otherwise.
TEST(PathParts, DriveKey) {
  const std::pair<std::string, std::string> cases[] = {
      {"D:\\a.tif", "D:"},
      {"\\\\?\\d:\\a.tif", "d:"},
      {"\\\\.\\D:\\a.tif", "D:"},
      {"\\??\\D:\\a.tif", "D:"},
      {"\\??\\D:", "D:"},
      {"\\\\srv\\share\\a.tif", "srv\\share"},
      {"\\\\?\\UNC\\srv\\share\\a.tif", "srv\\share"},
      {"\\\\.\\unc\\srv\\share\\a.tif", "srv\\share"},
      {"\\??\\UNC\\srv\\share", "srv\\share"},
      {"\\\\?\\UNC\\srv", "srv"},
      {"\\??\\x.tif", ""},
      {"\\??\\", ""},
      {"a.tif", ""},
  };
  for (const auto& [path, key] : cases)
    EXPECT_EQ(DriveKey(path, LeadBytes()), key) << path;
  EXPECT_EQ(DriveLength("\\??\\D:\\a.tif", LeadBytes()), 6u);
  EXPECT_EQ(DriveLength("\\\\?\\UNC\\srv\\share\\a.tif", LeadBytes()), 17u);
}

TEST(PathParts, CharacterCount) {
  EXPECT_EQ(CharacterCount("D:\\a.tif", LeadBytes()), 8u);
  EXPECT_EQ(CharacterCount("D:\\" + kK + ".tif", LeadBytes()), 9u);
  EXPECT_EQ(CharacterCount("D:\\" + kK + ".tif", LeadBytes::CodePage932()),
            8u);
}

}  // namespace
}  // namespace quillon
