#include "script/image_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/script_pass.h"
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
      // A folder may tell case: the climb is right on either kind.
      {"n(dq)D:\\Shots\\img 5.tif(dq)", "n(dq)..\\Shots\\img 5.tif(dq)",
       "Fixed \"..\\Shots\\img 5.tif\"", fixed},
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
      {"n\\shots\\img12.tif", "nC:\\work\\shots\\img12.tif",
       "Cannot fix \"C:\\work\\shots\\img12.tif\"", fixed},
      {"n", "n", "", fixed},
      {"n(dq)(dq)", "n(dq)(dq)", "", fixed},
      // The stitcher takes the quotes out of a name, wherever they stand;
      // a quote that only opens the value.
      {"nD:\\shots\\a(dq)b.tif", "nab.tif", "Fixed \"ab.tif\"", fixed},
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
      {"n\\\\srv\\other\\c.tif", "n\\\\?\\UNC\\srv\\other\\c.tif",
       "Cannot fix \"\\\\srv\\other\\c.tif\"", fixed},
      {"n\\\\srv\\share\\Pics\\c.tif", "n..\\Pics\\c.tif",
       "Fixed \"..\\Pics\\c.tif\"", fixed},
      // The share below "\\?\UNC\" and "\\.\UNC\" is the same share.
      {"n\\\\?\\UNC\\srv\\share\\pics\\e.tif", "ne.tif",
       "Fixed \"e.tif\"", fixed},
      {"n//./UNC/srv/share/f.tif", "n..\\f.tif", "Fixed \"..\\f.tif\"",
       fixed},
      {"nD:\\shots\\e.tif", "nD:\\shots\\e.tif",
       "Cannot fix \"D:\\shots\\e.tif\"", fixed},
  });
}

// A UNC name with no share part is its own drive part: it puts the copy in
// the server's folder, which no name reaches. Joined to that folder
// ("\\srv\\\\srv\\a.tif" folds to \\srv\srv\a.tif) it would name a share, so
// it is written below "\\?\UNC\". A bare share the same.
TEST(FixImageName, UncNameWithoutAShare) {
  const std::string fixed = "\\\\srv\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"n\\\\srv\\a.tif", "n\\\\?\\UNC\\srv\\a.tif",
       "Cannot fix \"\\\\srv\\a.tif\"", fixed},
      {"n\\\\srv\\b.tif", "n\\\\?\\UNC\\srv\\b.tif",
       "Cannot fix \"\\\\srv\\b.tif\"", fixed},
  });
  const std::string pics = "\\\\srv\\share\\pics\\pano.txt.tmp.txt";
  FakeScene share;
  RunTokens(share, {
      {"n\\\\srv\\share\\pics\\a.tif", "na.tif", "Fixed \"a.tif\"", pics},
      {"n\\\\srv\\share", "n\\\\?\\UNC\\srv\\share",
       "Cannot fix \"\\\\srv\\share\"", pics},
      {"n//srv/share", "n\\\\?\\UNC\\srv\\share",
       "Cannot fix \"//srv/share\"", pics},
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

// Once the copy's folder is chosen, a name without a drive part is read
// against the script's folder, as the stitcher reads it: "\x" from the
// root of the script's drive, others in its folder. On the copy's drive it
// is made relative to the copy; on another it is written in full.
TEST(FixImageName, RelativeNamesAreTheScriptFolders) {
  const std::string fixed = "C:\\Photos\\Trip\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"nC:\\Photos\\Trip\\IMG_1.JPG", "nIMG_1.JPG", "Fixed \"IMG_1.JPG\"",
       fixed},
      {"nlocal\\IMG_L.JPG", "n..\\..\\work\\local\\IMG_L.JPG",
       "Fixed \"..\\..\\work\\local\\IMG_L.JPG\"", fixed},
      {"n(dq)a b.jpg(dq)", "n(dq)..\\..\\work\\a b.jpg(dq)",
       "Fixed \"..\\..\\work\\a b.jpg\"", fixed},
      {"n..\\Photos\\Trip\\x.jpg", "nx.jpg", "Fixed \"x.jpg\"", fixed},
      {"n.\\sub\\..\\y.jpg", "n..\\..\\work\\y.jpg",
       "Fixed \"..\\..\\work\\y.jpg\"", fixed},
      {"n\\Photos\\z.jpg", "n..\\..\\work\\Photos\\z.jpg",
       "Fixed \"..\\..\\work\\Photos\\z.jpg\"", fixed},
      {"n\\\\srv\\share\\u.jpg", "n\\\\?\\UNC\\srv\\share\\u.jpg",
       "Cannot fix \"\\\\srv\\share\\u.jpg\"", fixed},
      {"n(dq)\\\\srv\\My share\\u.jpg(dq)",
       "n(dq)\\\\?\\UNC\\srv\\My share\\u.jpg(dq)",
       "Cannot fix \"\\\\srv\\My share\\u.jpg\"", fixed},
      {"n\\\\u.jpg", "n\\\\?\\UNC\\u.jpg", "Cannot fix \"\\\\u.jpg\"", fixed},
      {"n\\\\.\\UNC\\srv\\share\\v.jpg", "n\\\\?\\UNC\\srv\\share\\v.jpg",
       "Cannot fix \"\\\\.\\UNC\\srv\\share\\v.jpg\"", fixed},
  });
}

TEST(FixImageName, RelativeNamesOnAnotherDriveAreWrittenInFull) {
  const std::string fixed = "D:\\Photos\\Trip\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"nlocal\\IMG_L.JPG", "nlocal\\IMG_L.JPG", "", ""},
      {"nD:\\Photos\\Trip\\IMG_1.JPG", "nIMG_1.JPG", "Fixed \"IMG_1.JPG\"",
       fixed},
      {"nlocal\\IMG_L.JPG", "nC:\\work\\local\\IMG_L.JPG",
       "Cannot fix \"C:\\work\\local\\IMG_L.JPG\"", fixed},
      {"n(dq)..\\a b\\.\\c.jpg(dq)", "n(dq)C:\\a b\\c.jpg(dq)",
       "Cannot fix \"C:\\a b\\c.jpg\"", fixed},
      {"n\\x.jpg", "nC:\\work\\x.jpg", "Cannot fix \"C:\\work\\x.jpg\"",
       fixed},
  });
  // A script on a share: its names are written below "\\?\UNC\", so that
  // the join to the copy's folder opens nothing.
  FakeScene share;
  RunTokens(share,
            {
                {"nD:\\Photos\\a.jpg", "na.jpg", "Fixed \"a.jpg\"",
                 "D:\\Photos\\pano.txt.tmp.txt"},
                {"n\\x.jpg", "n\\\\?\\UNC\\srv\\share\\s\\x.jpg",
                 "Cannot fix \"\\\\srv\\share\\s\\x.jpg\"",
                 "D:\\Photos\\pano.txt.tmp.txt"},
            },
            "\\\\srv\\share\\s\\pano.txt");
}

// A name in a drive's current folder ("D:x") is read against that folder,
// which the stitcher inherits: C:\work for C: here, the root for D:.
TEST(FixImageName, DriveRelativeNames) {
  FakeScene scene;
  RunTokens(scene, {
      {"nc:sub\\a.jpg", "na.jpg", "Fixed \"a.jpg\"",
       "C:\\work\\sub\\pano.txt.tmp.txt"},
      {"nC:b.jpg", "n..\\b.jpg", "Fixed \"..\\b.jpg\"",
       "C:\\work\\sub\\pano.txt.tmp.txt"},
      {"nD:x\\c.jpg", "n\\\\?\\D:\\x\\c.jpg", "Cannot fix \"D:x\\c.jpg\"",
       "C:\\work\\sub\\pano.txt.tmp.txt"},
  });
  FakeScene d;
  RunTokens(d, {
      {"nD:x\\a.jpg", "na.jpg", "Fixed \"a.jpg\"", "D:\\x\\pano.txt.tmp.txt"},
      {"nd:b.jpg", "n..\\b.jpg", "Fixed \"..\\b.jpg\"",
       "D:\\x\\pano.txt.tmp.txt"},
  });
}

// Drive letters and server names are compared without regard to case.
TEST(FixImageName, DriveLettersInEitherCase) {
  FakeScene lower;
  RunTokens(lower, {
      {"nd:\\Photos\\a.jpg", "na.jpg", "Fixed \"a.jpg\"",
       "d:\\Photos\\pano.txt.tmp.txt"},
      {"nD:\\Photos\\b.jpg", "nb.jpg", "Fixed \"b.jpg\"",
       "d:\\Photos\\pano.txt.tmp.txt"},
      {"nd:\\c.jpg", "n..\\c.jpg", "Fixed \"..\\c.jpg\"",
       "d:\\Photos\\pano.txt.tmp.txt"},
      {"ne:\\d.jpg", "ne:\\d.jpg", "Cannot fix \"e:\\d.jpg\"",
       "d:\\Photos\\pano.txt.tmp.txt"},
  });
}

// Forward slashes are read as backslashes: the copy lies beside the first
// image, and names come out relative with backslashes only.
TEST(FixImageName, ForwardSlashes) {
  const std::string fixed = "D:\\Photos\\Trip\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"nD:/Photos/Trip/IMG_1.JPG", "nIMG_1.JPG", "Fixed \"IMG_1.JPG\"",
       fixed},
      {"nD:/Photos/Trip/sub/IMG_2.JPG", "nsub\\IMG_2.JPG",
       "Fixed \"sub\\IMG_2.JPG\"", fixed},
      {"nD:\\Photos/Trip\\IMG_3.JPG", "nIMG_3.JPG", "Fixed \"IMG_3.JPG\"",
       fixed},
      {"n(dq)D:/Photos/x y.JPG(dq)", "n(dq)..\\x y.JPG(dq)",
       "Fixed \"..\\x y.JPG\"", fixed},
      {"nD://Photos//Trip/./IMG_4.JPG", "nIMG_4.JPG", "Fixed \"IMG_4.JPG\"",
       fixed},
      {"nlocal/IMG_L.JPG", "nC:\\work\\local\\IMG_L.JPG",
       "Cannot fix \"C:\\work\\local\\IMG_L.JPG\"", fixed},
      // On another drive the name stays as it was written.
      {"nE:/other/IMG_5.JPG", "nE:/other/IMG_5.JPG",
       "Cannot fix \"E:/other/IMG_5.JPG\"", fixed},
      {"n//srv/share/IMG_6.JPG", "n\\\\?\\UNC\\srv\\share\\IMG_6.JPG",
       "Cannot fix \"//srv/share/IMG_6.JPG\"", fixed},
  });
}

// With code page 932, a forward slash is always a character of its own;
// a backslash byte that ends a double-byte character stays in it.
TEST(FixImageName, ForwardSlashesWithDoubleByteNames) {
  const std::string k = "\x95\x5C";
  FakeScene scene;
  scene.os.lead_bytes = LeadBytes::CodePage932();
  const std::string fixed = "D:\\" + k + "\\pano.txt.tmp.txt";
  RunTokens(scene, {
      {"nD:/" + k + "/a.jpg", "na.jpg", "Fixed \"a.jpg\"", fixed},
      {"nD:/" + k + "/" + k + "/" + k + ".jpg", "n" + k + "\\" + k + ".jpg",
       "Fixed \"" + k + "\\" + k + ".jpg\"", fixed},
  });
}

// The name as the stitcher takes it from the token: the prefix and every
// double quote off. How Windows then reads it is NameReading's.
TEST(ImageNameOf, QuotesOff) {
  const std::pair<std::string, std::string> cases[] = {
      {"n", ""},
      {"n\"\"", ""},
      {"nD:\\a.tif", "D:\\a.tif"},
      {"n\"D:/a b/c.tif\"", "D:/a b/c.tif"},
      {"n\"\"x/y\"", "x/y"},
      {"na\"b", "ab"},
      {"n\"D:\\My Photos\"\\b.tif", "D:\\My Photos\\b.tif"},
  };
  for (const auto& [token, name] : cases)
    EXPECT_EQ(ImageNameOf(token, 1), name) << token;
}

// A name put in front of a folder with a blank is quoted, or the stitcher
// would cut it at the blank.
TEST(FixImageName, NamesThatGainABlankAreQuoted) {
  FakeScene other;
  RunTokens(other,
            {
                {"nD:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"",
                 "D:\\shots\\pano.txt.tmp.txt"},
                {"nx.tif", "n(dq)C:\\My Work\\x.tif(dq)",
                 "Cannot fix \"C:\\My Work\\x.tif\"",
                 "D:\\shots\\pano.txt.tmp.txt"},
            },
            "C:\\My Work\\pano.txt");
  FakeScene same;
  RunTokens(same,
            {
                {"nD:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"",
                 "D:\\shots\\pano.txt.tmp.txt"},
                {"nx.tif", "n(dq)..\\My Projects\\x.tif(dq)",
                 "Fixed \"..\\My Projects\\x.tif\"",
                 "D:\\shots\\pano.txt.tmp.txt"},
                {"n..\\y.tif", "n..\\y.tif", "Fixed \"..\\y.tif\"",
                 "D:\\shots\\pano.txt.tmp.txt"},
                {"nz.tif(dq)", "n(dq)..\\My Projects\\z.tif(dq)",
                 "Fixed \"..\\My Projects\\z.tif\"",
                 "D:\\shots\\pano.txt.tmp.txt"},
            },
            "D:\\My Projects\\pano.txt");
  FakeScene current;
  current.os.current_folder = "D:\\My Photos";
  RunTokens(current, {
      {"nD:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"",
       "D:\\shots\\pano.txt.tmp.txt"},
      {"nD:x.tif", "n(dq)..\\My Photos\\x.tif(dq)",
       "Fixed \"..\\My Photos\\x.tif\"", "D:\\shots\\pano.txt.tmp.txt"},
  });
}

// Folder names are the same only byte for byte.
TEST(FixImageName, FoldingLettersNameOtherFolders) {
  const std::string fixed = "D:\\Fotos\\Strasse\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"nD:\\Fotos\\Strasse\\a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"nD:\\Fotos\\Stra\xDF" "e\\b.tif", "n..\\Stra\xDF" "e\\b.tif",
       "Fixed \"..\\Stra\xDF" "e\\b.tif\"", fixed},
      {"nD:\\Fotos\\STRASSE\\c.tif", "n..\\STRASSE\\c.tif",
       "Fixed \"..\\STRASSE\\c.tif\"", fixed},
  });
}

// With code page 932, a share whose name begins with a character whose
// second byte is a backslash byte is a drive of its own.
TEST(FixImageName, DoubleByteShares) {
  const std::string soft = "\\\\srv\\\x83\x5C\x83t\x83g";
  const std::string sony = "\\\\srv\\\x83\x5C\x83j\x81[";
  const std::string fixed = soft + "\\pano.txt.tmp.txt";
  FakeScene scene;
  scene.os.lead_bytes = LeadBytes::CodePage932();
  RunTokens(scene, {
      {"n" + soft + "\\a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"n" + sony + "\\b.tif", "n\\\\?\\UNC" + sony.substr(1) + "\\b.tif",
       "Cannot fix \"" + sony + "\\b.tif\"", fixed},
  });
}

// "\\?\D:", "\\.\D:" and "\??\D:" are drive D:. Windows folds nothing
// below a copy's folder in "\\?\" or "\??\": the copy reaches no name
// through "..", nor one it would have to fold. Below "\\.\" it folds, and a
// ".." that stays on the drive is safe.
TEST(FixImageName, DeviceNamesAreDriveD) {
  const std::string fixed = "\\\\?\\D:\\shots\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"n\\\\?\\D:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"n\\\\?\\D:\\other\\b.tif", "n\\\\?\\D:\\other\\b.tif",
       "Cannot fix \"\\\\?\\D:\\other\\b.tif\"", fixed},
      {"n\\\\?\\D:\\shots\\sub\\c.tif", "nsub\\c.tif",
       "Fixed \"sub\\c.tif\"", fixed},
      {"n\\\\?\\d:\\shots\\d.tif", "nd.tif", "Fixed \"d.tif\"", fixed},
      {"n\\\\?\\d:\\SHOTS\\d.tif", "n\\\\?\\d:\\SHOTS\\d.tif",
       "Cannot fix \"\\\\?\\d:\\SHOTS\\d.tif\"", fixed},
      {"nD:\\shots\\e.tif", "ne.tif", "Fixed \"e.tif\"", fixed},
      {"nD:\\other\\e.tif", "nD:\\other\\e.tif",
       "Cannot fix \"D:\\other\\e.tif\"", fixed},
      {"n\\\\.\\D:\\shots\\e.tif", "ne.tif", "Fixed \"e.tif\"", fixed},
      {"n\\??\\D:\\shots\\e.tif", "ne.tif", "Fixed \"e.tif\"", fixed},
      // Folded by Windows, turned into the same device.
      {"n//?/D:/shots/x/../f.tif", "nf.tif", "Fixed \"f.tif\"", fixed},
      // A slash in a verbatim name is no separator.
      {"n\\\\?\\D:\\shots/g.tif", "n\\\\?\\D:\\shots/g.tif",
       "Cannot fix \"\\\\?\\D:\\shots/g.tif\"", fixed},
      {"n\\??\\D:/shots/g.tif", "n\\??\\D:/shots/g.tif",
       "Cannot fix \"\\??\\D:/shots/g.tif\"", fixed},
      // Every reading takes a folder's final period off: below the copy's
      // folder the name it stands for is reached as it stands.
      {"nD:\\shots\\h.\\g.tif", "nh\\g.tif", "Fixed \"h\\g.tif\"", fixed},
      // The script's neighbours, in the copy's folder.
      {"nimg.tif", "nimg.tif", "Fixed \"img.tif\"", fixed},
      {"n..\\up.tif", "nD:\\up.tif", "Cannot fix \"D:\\up.tif\"", fixed},
  }, "D:\\shots\\pano.txt");
  // Below a copy's folder in plain D:, a verbatim name is reached when
  // folding would leave it as it is.
  const std::string plain = "D:\\shots\\pano.txt.tmp.txt";
  FakeScene drive;
  RunTokens(drive, {
      {"nD:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"", plain},
      {"n\\\\?\\D:\\other\\b.tif", "n..\\other\\b.tif",
       "Fixed \"..\\other\\b.tif\"", plain},
      {"n\\??\\d:\\x.tif", "n..\\x.tif", "Fixed \"..\\x.tif\"", plain},
      {"n\\\\.\\D:\\shots\\..\\other\\c.tif", "n..\\other\\c.tif",
       "Fixed \"..\\other\\c.tif\"", plain},
      {"n\\\\?\\D:\\shots\\..\\c.tif", "n\\\\?\\D:\\shots\\..\\c.tif",
       "Cannot fix \"\\\\?\\D:\\shots\\..\\c.tif\"", plain},
      // Joined, its ".." would climb back over the "?" and the drive
      // (D:\shots\\??\C:\..\..\i.tif folds to D:\shots\i.tif): a "?"
      // per ".." after the prefix keeps it opening nothing.
      {"n\\??\\C:\\..\\..\\i.tif", "n\\??\\?\\?\\C:\\..\\..\\i.tif",
       "Cannot fix \"\\??\\C:\\..\\..\\i.tif\"", plain},
      // One ".." climbs over the drive only: the "?" stays.
      {"n\\\\?\\C:\\..\\i.tif", "n\\\\?\\C:\\..\\i.tif",
       "Cannot fix \"\\\\?\\C:\\..\\i.tif\"", plain},
      // Read as Windows reads it, it is safe.
      {"n//?/E:/../../i.tif", "n\\\\?\\i.tif", "Cannot fix \"//?/E:/../../i.tif\"",
       plain},
      {"n\\\\?\\D:\\shots\\d.tif.", "n\\\\?\\D:\\shots\\d.tif.",
       "Cannot fix \"\\\\?\\D:\\shots\\d.tif.\"", plain},
      {"n\\??\\E:\\x.tif", "n\\??\\E:\\x.tif", "Cannot fix \"\\??\\E:\\x.tif\"",
       plain},
      // Not so written, it is a name from the root of the script's folder.
      {"n\\?" "?/D:/x.tif", "nC:\\work\\??\\D:\\x.tif",
       "Cannot fix \"C:\\work\\??\\D:\\x.tif\"", plain},
      {"n\\?" "?/D:/../y.tif", "nC:\\work\\??\\y.tif",
       "Cannot fix \"C:\\work\\??\\y.tif\"", plain},
  });
  // A copy's folder in "\??\" is written in "\\?\", which full-path
  // services know.
  FakeScene nt;
  RunTokens(nt, {
      {"n\\??\\D:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"n\\??\\D:\\shots\\b.tif", "nb.tif", "Fixed \"b.tif\"", fixed},
  });
  const std::string dotted = "\\\\.\\D:\\shots\\pano.txt.tmp.txt";
  FakeScene device;
  RunTokens(device, {
      {"n//./D:/shots/a.tif", "na.tif", "Fixed \"a.tif\"", dotted},
      {"n\\\\.\\D:\\other\\b.tif", "n..\\other\\b.tif",
       "Fixed \"..\\other\\b.tif\"", dotted},
      {"n\\\\.\\D:\\shots\\..\\shots\\c.tif", "nc.tif", "Fixed \"c.tif\"",
       dotted},
      {"nD:\\d.tif", "n..\\d.tif", "Fixed \"..\\d.tif\"", dotted},
  });
}

// Every name written is checked: the stitcher's open of the copy's folder
// joined with it reaches the file the script's name reaches, on every
// Windows, or the name is "Cannot fix", and then its join opens nothing.
// A folder "shots." is one only below "\\?\"; elsewhere "D:\shots.\b.tif"
// is D:\shots\b.tif (the .NET team's "Path Normalization", "Trim
// characters"): "b.tif" below "\\?\D:\shots.\" would open another file.
TEST(FixImageName, AFolderThatEndsWithADotIsOneOnlyAsItStands) {
  const std::string fixed = "\\\\?\\D:\\shots.\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"n\\\\?\\D:\\shots.\\a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"nD:\\shots.\\b.tif", "nD:\\shots.\\b.tif",
       "Cannot fix \"D:\\shots.\\b.tif\"", fixed},
      {"nD:\\shots\\c.tif", "nD:\\shots\\c.tif",
       "Cannot fix \"D:\\shots\\c.tif\"", fixed},
  });
  // Below a plain folder, the name is read as Windows reads it.
  const std::string plain = "D:\\shots\\pano.txt.tmp.txt";
  FakeScene folded;
  RunTokens(folded, {
      {"nD:\\shots.\\a.tif", "na.tif", "Fixed \"a.tif\"", plain},
      {"nD:\\shots\\b.tif", "nb.tif", "Fixed \"b.tif\"", plain},
      {"n\\\\?\\D:\\shots.\\c.tif", "n\\\\?\\D:\\shots.\\c.tif",
       "Cannot fix \"\\\\?\\D:\\shots.\\c.tif\"", plain},
  });
}

// "Naming Files, Paths, and Namespaces": NUL, AUX, COM1 (and the other
// reserved names, with any extension) as a DOS name's last piece open the
// device on Windows 10 and earlier, in any folder; below "\\?\" and "\\.\"
// they are files. A name is fixed only where both names are read the same
// way on every Windows (the device on 10, the file on 11); a "Cannot fix"
// token whose join would end in such a piece gets a last piece "?".
TEST(FixImageName, DeviceNamesAreFixedOnlyWhereEveryWindowsReadsThemAlike) {
  const std::string plain = "D:\\shots\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"nD:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"", plain},
      {"n\\\\?\\D:\\shots\\nul.tif", "n\\\\?\\D:\\shots\\nul.tif\\?",
       "Cannot fix \"\\\\?\\D:\\shots\\nul.tif\"", plain},
      {"n\\\\.\\D:\\shots\\aux.tif", "n\\\\.\\D:\\shots\\aux.tif\\?",
       "Cannot fix \"\\\\.\\D:\\shots\\aux.tif\"", plain},
      {"n\\\\?\\D:\\shots\\com1.tif", "n\\\\?\\D:\\shots\\com1.tif\\?",
       "Cannot fix \"\\\\?\\D:\\shots\\com1.tif\"", plain},
      {"nD:\\shots\\nul.tif", "nnul.tif", "Fixed \"nul.tif\"", plain},
      {"nD:\\other\\Con.pano.txt", "n..\\other\\Con.pano.txt",
       "Fixed \"..\\other\\Con.pano.txt\"", plain},
      {"nE:\\x\\lpt2", "nE:\\x\\lpt2\\?", "Cannot fix \"E:\\x\\lpt2\"", plain},
  });
  const std::string device = "\\\\.\\D:\\shots\\pano.txt.tmp.txt";
  FakeScene dotted;
  RunTokens(dotted, {
      {"n\\\\.\\D:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"", device},
      {"nD:\\shots\\nul.tif", "nD:\\shots\\nul.tif",
       "Cannot fix \"D:\\shots\\nul.tif\"", device},
      {"n\\\\?\\D:\\shots\\nul.tif", "nnul.tif", "Fixed \"nul.tif\"", device},
  });
}

// Names one after the other in one folder are read on from that folder and
// checked as every name is: each last piece on its own merits (a device's
// name, a join too long, a reserved character), whatever came before. One
// pass (one context) over the lines, as the run makes it.
TEST(FixImageName, NamesInOneFolderOneAfterTheOther) {
  const std::string row = "D:\\shots\\row1\\";
  const std::string longest(259 - 22, 'x');  // "D:\shots\row0\..\row1\"
  const std::vector<std::pair<std::string, std::string>> names = {
      {"D:\\shots\\row0\\a.tif", "Fixed \"a.tif\""},
      {row + "b.tif", "Fixed \"..\\row1\\b.tif\""},
      {row + "c.tif", "Fixed \"..\\row1\\c.tif\""},
      {row + "nul.tif", "Fixed \"..\\row1\\nul.tif\""},
      {row + longest, "Fixed \"..\\row1\\" + longest + "\""},
      {row + longest + "y", "Cannot fix \"" + row + longest + "y\""},
      {row + "sub\\d.tif", "Fixed \"..\\row1\\sub\\d.tif\""},
      {row + "e?.tif", "Cannot fix \"" + row + "e?.tif\""},
      {"E:\\x\\f.tif", "Cannot fix \"E:\\x\\f.tif\""},
      {row + "g.tif", "Fixed \"..\\row1\\g.tif\""},
      {"D:\\shots\\row0\\h.tif", "Fixed \"h.tif\""},
  };
  for (const char* copy : {"D:\\shots\\row0\\", "\\\\?\\D:\\shots\\row0\\"}) {
    FakeScene scene;
    const ScriptContext context = scene.context();
    std::string bytes = "o n" + std::string(copy) + "first.tif\n", expected;
    for (const auto& [name, message] : names) {
      bytes += "o n" + name + "\n";
      // Below a copy's folder opened as it stands, none climbs.
      const bool climbs = message.find("..") != std::string::npos;
      expected += copy[0] == '\\' && climbs
                      ? "Cannot fix \"" + name + "\"\r\n"
                      : message + "\r\n";
    }
    std::string fixed, content;
    ASSERT_TRUE(FixScript(context, kScript, bytes, fixed, content));
    EXPECT_EQ(scene.os.console, "Fixed \"first.tif\"\r\n" + expected) << copy;
  }
}

// Only the drive's own colon is a delimiter: a stream stays with its file.
TEST(FixImageName, Streams) {
  const std::string fixed = "D:\\shots\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"nD:\\shots\\a.tif:x", "na.tif:x", "Fixed \"a.tif:x\"", fixed},
      {"nD:\\shots\\b.tif:x", "nb.tif:x", "Fixed \"b.tif:x\"", fixed},
      {"nD:\\shots\\c.tif::$DATA", "nc.tif::$DATA", "Fixed \"c.tif::$DATA\"",
       fixed},
      {"nD:\\other\\d.tif:y:$DATA", "n..\\other\\d.tif:y:$DATA",
       "Fixed \"..\\other\\d.tif:y:$DATA\"", fixed},
  });
}

// The stitcher's open takes 259 characters: a relative name whose join to
// the copy's folder is longer opens nothing, so it is not "Fixed". A
// double-byte character counts once. (Microsoft's "Maximum Path Length
// Limitation", and CreateFileA's page: "In the ANSI version of this
// function, the name is limited to MAX_PATH characters".)
// Joined to the copy's folder as the script wrote it, a name on another
// drive with ".." in it would climb back over its own drive letter, and one
// in a drive's current folder would name a stream: such names are written
// in full below "\\?\", which opens nothing joined.
TEST(FixImageName, NamesOnAnotherDriveThatAJoinWouldFoldOpenNothing) {
  const std::string fixed = "D:\\shots\\pano.txt.tmp.txt";
  FakeScene scene;
  RunTokens(scene, {
      {"nD:\\shots\\a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"nE:\\a\\..\\..\\x.tif", "n\\\\?\\E:\\x.tif",
       "Cannot fix \"E:\\a\\..\\..\\x.tif\"", fixed},
      {"nC:..\\y.tif", "n\\\\?\\C:\\y.tif", "Cannot fix \"C:..\\y.tif\"",
       fixed},
      {"n(dq)C:z y.tif(dq)", "n(dq)\\\\?\\C:\\work\\z y.tif(dq)",
       "Cannot fix \"C:z y.tif\"", fixed},
      {"nE:\\x.tif", "nE:\\x.tif", "Cannot fix \"E:\\x.tif\"", fixed},
  });
}

TEST(FixImageName, JoinsLongerThanTheStitcherOpensCannotBeFixed) {
  const std::string folder = "D:\\" + std::string(100, 'a') + "\\" +
                             std::string(100, 'b') + "\\";  // 205
  const std::string fixed = folder + "pano.txt.tmp.txt";
  const std::string fits = "D:\\" + std::string(44, 'c') + ".tif";
  const std::string over = "D:\\" + std::string(45, 'c') + ".tif";
  FakeScene scene;
  RunTokens(scene, {
      {"n" + folder + "a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"n" + fits, "n..\\..\\" + fits.substr(3),
       "Fixed \"..\\..\\" + fits.substr(3) + "\"", fixed},  // 259
      {"n" + over, "n" + over, "Cannot fix \"" + over + "\"", fixed},
      // A script's name Windows refuses as too long opens nothing, though
      // it folds to a short one; so does its name in the copy.
      {"nD:\\" + std::string(300, 'x') + "\\..\\y.tif",
       "nD:\\" + std::string(300, 'x') + "\\..\\y.tif",
       "Cannot fix \"D:\\" + std::string(300, 'x') + "\\..\\y.tif\"", fixed},
  });
  const std::string kana = "\x82\xA0";
  const std::string dbcs_fits = "D:\\" + kana + std::string(43, 'c') + ".tif";
  const std::string dbcs_over = "D:\\" + kana + std::string(44, 'c') + ".tif";
  FakeScene cp932;
  cp932.os.lead_bytes = LeadBytes::CodePage932();
  RunTokens(cp932, {
      {"n" + folder + "a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"n" + dbcs_fits, "n..\\..\\" + dbcs_fits.substr(3),
       "Fixed \"..\\..\\" + dbcs_fits.substr(3) + "\"", fixed},
      {"n" + dbcs_over, "n" + dbcs_over, "Cannot fix \"" + dbcs_over + "\"",
       fixed},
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

// The copy's folder is counted in characters too: with double-byte
// characters in it, a join of 259 characters is fixed, though it has more
// than 259 bytes.
TEST(FixImageName, DoubleByteCharactersOfTheCopysFolderCountOnce) {
  const std::string kanji = "\x88\x9F";
  std::string folder = "D:\\";
  for (int i = 0; i < 100; ++i) folder += kanji;
  folder += "\\";  // 104 characters, 204 bytes
  const std::string fixed = folder + "pano.txt.tmp.txt";
  // Joined as "..\ccc...": 104 + 3 + 152 = 259 characters, 359 bytes.
  const std::string fits = "D:\\" + std::string(148, 'c') + ".tif";
  const std::string over = "D:\\" + std::string(149, 'c') + ".tif";
  FakeScene scene;
  scene.os.lead_bytes = LeadBytes::CodePage932();
  RunTokens(scene, {
      {"n" + folder + "a.tif", "na.tif", "Fixed \"a.tif\"", fixed},
      {"n" + fits, "n..\\" + fits.substr(3),
       "Fixed \"..\\" + fits.substr(3) + "\"", fixed},
      {"n" + over, "n" + over, "Cannot fix \"" + over + "\"", fixed},
  });
}

}  // namespace
}  // namespace quillon
