// Loading, cutting and saving a script: the saved bytes are the loaded
// lines each followed by CR LF, and there are as many lines as line ends
// before the first NUL (plus a last line that has none).
//
// Input: the script's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/os_fake.h"
#include "script/script_pass.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "script lines property broken: %s\n", what);
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  quillon::FakeOs os;
  const std::string script = "C:\\work\\pano.txt";
  const std::string copy = "C:\\work\\pano.txt.tmp.txt";
  os.AddFile(script, bytes);

  if (quillon::LoadFile(os, script) != bytes) Fail("load changed the bytes");
  std::vector<std::string> lines = quillon::CutLines(bytes);

  // What stands before the first NUL, and its line ends (CR LF counts once).
  const std::string content = bytes.substr(0, bytes.find('\0'));
  size_t ends = 0;
  std::string text;  // the content without its line-end bytes
  for (size_t i = 0; i < content.size(); ++i) {
    char c = content[i];
    if (c == '\r') {
      ++ends;
      if (i + 1 < content.size() && content[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      ++ends;
    } else {
      text += c;
    }
  }
  const bool open_last = !content.empty() && content.back() != '\r' &&
                         content.back() != '\n';
  if (lines.size() != ends + (open_last ? 1 : 0))
    Fail("the number of lines is not the number of line ends");

  std::string joined, expected;
  for (const std::string& line : lines) {
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      Fail("a line holds CR, LF or NUL");
    joined += line;
    expected += line;
    expected += "\r\n";
  }
  if (joined != text) Fail("the lines are not the content in order");

  quillon::SaveLines(os, copy, lines);
  if (os.Contents(copy) != expected)
    Fail("the saved bytes are not the lines each ended by CR LF");
  if (os.Contents(script) != bytes) Fail("the script was touched");
  if (os.open_handles() != 0) Fail("a file was left open");
  return 0;
}
