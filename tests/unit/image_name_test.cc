#include "script/image_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace quillon {
namespace {

const char kScript[] = "C:\\work\\pano.txt";

// One token fixed after the other; (dq) stands for a double quote.
struct TokenCase {
  std::string before, after;
  std::string logged;  // the message, "" for none
  std::string fixed_script_name;  // afterwards
};

// Runs |cases| in order on one scene, carrying FixedScriptName from row to
// row, and checks each row's token, console bytes and log records.
void RunTokens(FakeScene& scene, const std::vector<TokenCase>& cases,
               const std::string& script = kScript) {
  std::string fixed;
  for (const TokenCase& c : cases) {
    const size_t console_at = scene.os.console.size();
    const size_t log_at = scene.log_file().size();
    std::string token = Dq(c.before);
    FixImageName(scene.context(), token, 1, script, fixed);
    EXPECT_EQ(token, Dq(c.after)) << c.before;
    EXPECT_EQ(fixed, c.fixed_script_name) << c.before;
    const std::string line = c.logged.empty() ? "" : c.logged + "\r\n";
    EXPECT_EQ(scene.os.console.substr(console_at), line) << c.before;
    EXPECT_EQ(scene.log_file().substr(log_at), line) << c.before;
  }
}

TEST(FixImageName, TokensInOrder) {
  const std::string fixed = "D:\\shots\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"n(dq)D:\\shots\\img 1.tif(dq)", "n(dq)img 1.tif(dq)",
       "Fixed \"img 1.tif\"", fixed},
      {"nD:\\shots\\sub\\img2.tif", "nsub\\img2.tif",
       "Fixed \"sub\\img2.tif\"", fixed},
      {"nD:\\img3.tif", "n..\\img3.tif", "Fixed \"..\\img3.tif\"", fixed},
      {"nD:\\other\\img4.tif", "n..\\other\\img4.tif",
       "Fixed \"..\\other\\img4.tif\"", fixed},
      {"n(dq)D:\\Shots\\img 5.tif(dq)", "n(dq)img 5.tif(dq)",
       "Fixed \"img 5.tif\"", fixed},
      {"nd:\\shots\\img6.tif", "nimg6.tif", "Fixed \"img6.tif\"", fixed},
      {"nE:\\other\\img7.tif", "nE:\\other\\img7.tif",
       "Cannot fix \"E:\\other\\img7.tif\"", fixed},
      {"n(dq)(dq)D:\\shots\\img8.tif(dq)(dq)", "n(dq)img8.tif(dq)",
       "Fixed \"img8.tif\"", fixed},
      {"nD:\\shots\\img9.tif(dq)(dq)", "nimg9.tif", "Fixed \"img9.tif\"",
       fixed},
      // Relative names are the script's folder's: C:\work\ is on
      // another drive than the copy.
      {"nimg10.tif", "nC:\\work\\img10.tif",
       "Cannot fix \"C:\\work\\img10.tif\"", fixed},
      {"n..\\img11.tif", "nC:\\img11.tif", "Cannot fix \"C:\\img11.tif\"",
       fixed},
      {"n\\shots\\img12.tif", "nC:\\shots\\img12.tif",
       "Cannot fix \"C:\\shots\\img12.tif\"", fixed},
      {"n", "n", "", fixed},
      {"n(dq)(dq)", "n(dq)(dq)", "", fixed},
      // A quote kept inside the value, and one that only opens it.
      {"nD:\\shots\\a(dq)b.tif", "na(dq)b.tif", "Fixed \"a\"b.tif\"", fixed},
      {"n(dq)D:\\shots\\my img.tif", "n(dq)my img.tif(dq)",
       "Fixed \"my img.tif\"", fixed},
      {"n(dq)(dq)(dq)E:\\x.tif(dq)", "n(dq)(dq)(dq)E:\\x.tif(dq)",
       "Cannot fix \"E:\\x.tif\"", fixed},
  });
}

TEST(FixImageName, NamesWithoutADriveLeaveTheFixedNameEmpty) {
  FakeScene scene;
  RunTokens(scene, {
      {"nimg.tif", "nimg.tif", "", ""},
      {"n(dq)\\shots\\a b.tif(dq)", "n(dq)\\shots\\a b.tif(dq)", "", ""},
      {"n(dq)(dq)(dq)", "n(dq)(dq)(dq)", "", ""},
      {"nD:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"",
       "D:\\shots\\pano.txt.tmp.txt"},
  });
  EXPECT_EQ(scene.os.console, "Fixed \"a.tif\"\r\n");
}

TEST(FixImageName, UncNames) {
  const std::string fixed = "\\\\srv\\share\\pics\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"n\\\\srv\\share\\pics\\a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"n\\\\srv\\share\\b.tif", "n..\\b.tif", "Fixed \"..\\b.tif\"", fixed},
      {"n\\\\srv\\share\\pics\\sub\\d.tif", "nsub\\d.tif",
       "Fixed \"sub\\d.tif\"", fixed},
      {"n\\\\SRV\\share\\pics\\c.tif", "nc.tif", "Fixed \"c.tif\"", fixed},
      {"n\\\\srv\\other\\c.tif", "n\\\\srv\\other\\c.tif",
       "Cannot fix \"\\\\srv\\other\\c.tif\"", fixed},
      {"nD:\\shots\\e.tif", "nD:\\shots\\e.tif",
       "Cannot fix \"D:\\shots\\e.tif\"", fixed},
  });
}

// A UNC name with no share part is its own drive part: it puts the copy in
// the server's folder and stays absolute; a later one cannot be fixed.
TEST(FixImageName, UncNameWithoutAShare) {
  const std::string fixed = "\\\\srv\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"n\\\\srv\\a.tif", "n\\\\srv\\a.tif", "Fixed \"\\\\srv\\a.tif\"",
       fixed},
      {"n\\\\srv\\b.tif", "n\\\\srv\\b.tif",
       "Cannot fix \"\\\\srv\\b.tif\"", fixed},
  });
}

TEST(FixImageName, DriveWithoutABackslash) {
  const std::string fixed = "D:\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"nD:img.tif", "nimg.tif", "Fixed \"img.tif\"", fixed},
      {"nD:\\sub\\b.tif", "nsub\\b.tif", "Fixed \"sub\\b.tif\"", fixed},
  });
}

// With code page 932, a character whose second byte is a backslash byte
// stays whole in the folder chosen for the copy and in the script's name.
TEST(FixImageName, DoubleByteNames) {
  const std::string k = "\x95\x5C";
  FakeScene scene;
  scene.os.lead_bytes = LeadBytes::CodePage932();
  RunTokens(scene,
            {
                {"nD:\\" + k + "\\a.tif", "na.tif", "Fixed \"a.tif\"",
                 "D:\\" + k + "\\" + k + ".txt.tmp.txt"},
                {"nD:\\" + k + "\\" + k, "n" + k, "Fixed \"" + k + "\"",
                 "D:\\" + k + "\\" + k + ".txt.tmp.txt"},
            },
            "C:\\work\\" + k + ".txt");
}

// "." and ".." and empty folders are read as Windows reads them: the copy
// lies where Windows puts it, and every name is relative to that folder,
// so the stitcher finds the same images from the copy as from the script.
TEST(FixImageName, DotsAndEmptyFoldersAreFolded) {
  const std::string fixed = "D:\\shots\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"nD:\\shots\\..\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"nD:\\shots\\sub\\b.tif", "nsub\\b.tif", "Fixed \"sub\\b.tif\"", fixed},
      {"nD:\\shots\\\\x\\c.tif", "nx\\c.tif", "Fixed \"x\\c.tif\"", fixed},
      {"nD:\\shots\\.\\d.tif", "nd.tif", "Fixed \"d.tif\"", fixed},
      {"nD:\\other\\..\\top.tif", "n..\\top.tif", "Fixed \"..\\top.tif\"", fixed},
  });
}

TEST(FixImageName, LongerPrefix) {
  FakeScene scene;
  std::string fixed;
  std::string token = "nn\"D:\\shots\\a.tif\"";
  FixImageName(scene.context(), token, 2, kScript, fixed);
  EXPECT_EQ(token, "nn\"a.tif\"");
  EXPECT_EQ(fixed, "D:\\shots\\pano.txt.tmp.txt");
}

}  // namespace
}  // namespace quillon
