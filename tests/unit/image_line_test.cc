#include "script/image_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace quillon {
namespace {

const char kScript[] = "C:\\work\\pano.txt";

// One line rewritten after the other; (dq) stands for a double quote.
struct LineCase {
  std::string before, after;
  std::string console;  // the console lines it gives, CR LF included
};

void RunLines(FakeScene& scene, const std::vector<LineCase>& cases,
              std::string& fixed) {
  for (const LineCase& c : cases) {
    const size_t console_at = scene.os.console.size();
    const size_t log_at = scene.log_file().size();
    EXPECT_EQ(FixImageLine(scene.context(), Dq(c.before), kScript, fixed),
              Dq(c.after))
        << c.before;
    EXPECT_EQ(scene.os.console.substr(console_at), c.console) << c.before;
    EXPECT_EQ(scene.log_file().substr(log_at), c.console) << c.before;
  }
}

TEST(FixImageLine, LinesInOrder) {
  FakeScene scene;
  std::string fixed;
  RunLines(scene,
           {
               {"o w1000 h800 f0 n(dq)D:\\shots\\img 1.tif(dq)",
                "o w1000 h800 f0 n(dq)img 1.tif(dq)",
                "Fixed \"img 1.tif\"\r\n"},
               {"o  f0   nD:\\shots\\sub\\img2.tif  r0 p0 ",
                "o f0 nsub\\img2.tif r0 p0", "Fixed \"sub\\img2.tif\"\r\n"},
               {"o x(dq)a b(dq)c nD:\\shots\\x.tif",
                "o x(dq)a b(dq)c nx.tif", "Fixed \"x.tif\"\r\n"},
               {"o n(dq)D:\\shots\\a.tif(dq) n(dq)D:\\shots\\b.tif(dq)",
                "o n(dq)a.tif(dq) n(dq)b.tif(dq)",
                "Fixed \"a.tif\"\r\nFixed \"b.tif\"\r\n"},
               {"o n(dq)D:\\shots\\open quote.tif  ",
                "o n(dq)D:\\shots\\open quote.tif  ", ""},
               {"o w1\tnD:\\shots\\b.tif", "o w1\tnD:\\shots\\b.tif", ""},
               {"o N(dq)D:\\shots\\c.tif(dq)", "o N(dq)D:\\shots\\c.tif(dq)",
                ""},
               {"o n(dq)D:\\shots\\d e.tif(dq)", "o n(dq)d e.tif(dq)",
                "Fixed \"d e.tif\"\r\n"},
               {"o ", "o", ""},
               {"o  w1000   h800", "o w1000 h800", ""},
               {"o nE:\\x.tif n(dq)D:\\shots\\my img.tif(dq) nrel.tif",
                "o nE:\\x.tif n(dq)my img.tif(dq) nC:\\work\\rel.tif",
                "Cannot fix \"E:\\x.tif\"\r\nFixed \"my img.tif\"\r\n"
                "Cannot fix \"C:\\work\\rel.tif\"\r\n"},
           },
           fixed);
  EXPECT_EQ(fixed, "D:\\shots\\pano.txt.tmp.txt");
}

// The first name with a drive part in a line chooses the copy's folder, and
// the next name of the same line is already fixed against it.
TEST(FixImageLine, FixedNameChosenMidLineServesTheRestOfIt) {
  FakeScene scene;
  std::string fixed;
  RunLines(scene,
           {
               {"o nrel.tif nD:img.tif nD:\\sub\\b.tif nE:\\c.tif",
                "o nrel.tif nimg.tif nsub\\b.tif nE:\\c.tif",
                "Fixed \"img.tif\"\r\nFixed \"sub\\b.tif\"\r\n"
                "Cannot fix \"E:\\c.tif\"\r\n"},
           },
           fixed);
  EXPECT_EQ(fixed, "D:\\pano.txt.tmp.txt");
}

// Blanks and quotes are the only bytes with a meaning: a quote anywhere in
// a token opens or closes a stretch, and a stretch left open runs to the
// end of the line, which then keeps its blanks.
TEST(FixImageLine, BlanksAndQuotes) {
  FakeScene scene;
  std::string fixed = "D:\\shots\\pano.txt.tmp.txt";
  RunLines(scene,
           {
               {"", "", ""},
               {"   ", "", ""},
               {"o", "o", ""},
               {"  o  ", "o", ""},
               {"o a(dq) b(dq) nD:\\shots\\y.tif", "o a(dq) b(dq) ny.tif",
                "Fixed \"y.tif\"\r\n"},
               {"o (dq) (dq)", "o (dq) (dq)", ""},
               {"o n(dq)(dq) (dq)", "o n(dq)(dq) (dq)", ""},
               {"o nD:\\shots\\z.tif (dq)open  ",
                "o nz.tif (dq)open  ", "Fixed \"z.tif\"\r\n"},
               // Quotes inside a name come out, and the name is quoted
               // whole: the line keeps its tokens, its quotes paired.
               {"o nD:\\shots\\(dq)a b(dq).tif r2",
                "o n(dq)a b.tif(dq) r2", "Fixed \"a b.tif\"\r\n"},
               {"o n(dq)D:\\My Photos(dq)\\b.tif r1",
                "o n(dq)..\\My Photos\\b.tif(dq) r1",
                "Fixed \"..\\My Photos\\b.tif\"\r\n"},
               {"o n(dq)D:\\shots\\(dq)b.tif r3", "o n(dq)b.tif(dq) r3",
                "Fixed \"b.tif\"\r\n"},
               {"o n(dq)E:\\My Photos(dq)\\b.tif r4",
                "o n(dq)E:\\My Photos(dq)\\b.tif r4",
                "Cannot fix \"E:\\My Photos\"\\b.tif\"\r\n"},
           },
           fixed);
}

}  // namespace
}  // namespace quillon
