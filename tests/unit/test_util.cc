#include "test_util.h"

namespace quillon {

std::string Dq(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 4, "(dq)") == 0) {
      out += '"';
      i += 4;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace quillon

namespace quillon {

std::string Crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace quillon

namespace quillon {

const char kTypicalScript[] = "C:\\work\\pano.txt";
const char kTypicalCopy[] = "D:\\shots\\pano.txt.tmp.txt";
const char kTypicalExec[] =
    "\"C:\\Stitch Tools\\ptstitcher.exe\"  -o C:\\out\\pano.tif "
    "D:\\shots\\pano.txt.tmp.txt";

std::string TypicalScriptBytes() {
  return "# pano.txt\n"
         "p f0 w3000 h1500 v360 n\"TIFF_m c:LZW\"\r\n"
         "o w1000 h800 f0 y0 r0 p0 n\"D:\\shots\\img 1.tif\"\r\n"
         "o w1000 h800 f0 y90 r0 p0 nD:\\shots\\sub\\img2.tif\n"
         "o  w1000 h800 f0 y180 nimg3.tif";
}

std::string TypicalCopyBytes() {
  return Crlf({"# pano.txt", "p f0 w3000 h1500 v360 n\"TIFF_m c:LZW\"",
               "o w1000 h800 f0 y0 r0 p0 n\"img 1.tif\"",
               "o w1000 h800 f0 y90 r0 p0 nsub\\img2.tif",
               "o w1000 h800 f0 y180 nC:\\work\\img3.tif"});
}

std::vector<std::string> TypicalRecords() {
  return {"Processing: \"C:\\work\\pano.txt\"", "Fixed \"img 1.tif\"",
          "Fixed \"sub\\img2.tif\"", "Cannot fix \"C:\\work\\img3.tif\"",
          "Writing script to \"D:\\shots\\pano.txt.tmp.txt\"",
          std::string("Exec: ") + kTypicalExec};
}

void StageTypicalRun(FakeOs& os) {
  os.module_file_name = "C:\\Stitch Tools\\Quillon.exe";
  os.AddFolder("C:\\Stitch Tools");
  os.command_line =
      "\"C:\\Stitch Tools\\Quillon.exe\" -o C:\\out\\pano.tif "
      "C:\\work\\pano.txt";
  os.AddFile(kTypicalScript, TypicalScriptBytes());
  os.AddFolder("D:\\shots\\sub");
}

}  // namespace quillon
