// The relative path with the system's own comparison (CompareStringOrdinal
// under Wine): every row of relative_path_test.cc again, and share names
// whose case differs beyond ASCII.
#include "os/os_win32.h"

#define QUILLON_TEST_OS Win32Os
#include "relative_path_test.cc"

namespace quillon {
namespace {

// Code page 1252: 0xE9 and 0xC9 are e and E with an acute accent. Share
// names are compared by the system; folder names byte for byte.
TEST(RelativePathWin32, FoldsAccentedLettersOfTheCodePage) {
  const RelativeCase cases[] = {
      {"\\\\srv\\caf\xE9\\", "\\\\SRV\\CAF\xC9\\img.tif", "img.tif"},
      {"\\\\srv\\caf\xE9\\x\\", "\\\\srv\\Caf\xC9\\y\\img.tif",
       "..\\y\\img.tif"},
      {"D:\\\xE9t\xE9\\", "D:\\\xC9T\xC9\\sub\\img.tif",
       "..\\\xC9T\xC9\\sub\\img.tif"},
      // Whole names still: no prefix match.
      {"\\\\srv\\caf\xE9\\", "\\\\srv\\CAF\xC9S\\img.tif",
       "\\\\srv\\CAF\xC9S\\img.tif"},
  };
  ExpectRelative(std::begin(cases), std::end(cases), LeadBytes());
}

}  // namespace
}  // namespace quillon
