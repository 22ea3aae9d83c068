// The relative path with the system's own comparison (CompareStringOrdinal
// under Wine): every row of relative_path_test.cc again, and folder names
// whose case differs beyond ASCII.
#include "os/os_win32.h"

#define QUILLON_TEST_OS Win32Os
#include "relative_path_test.cc"

namespace quillon {
namespace {

// Code page 1252: 0xE9 and 0xC9 are e and E with an acute accent.
TEST(RelativePathWin32, FoldsAccentedLettersOfTheCodePage) {
  const RelativeCase cases[] = {
      {"D:\\caf\xE9\\", "D:\\CAF\xC9\\img.tif", "img.tif"},
      {"D:\\caf\xE9\\x\\", "D:\\Caf\xC9\\y\\img.tif", "..\\y\\img.tif"},
      {"D:\\\xE9t\xE9\\", "D:\\\xC9T\xC9\\sub\\img.tif", "sub\\img.tif"},
      // Whole names still: no prefix match.
      {"D:\\caf\xE9\\", "D:\\CAF\xC9S\\img.tif", "..\\CAF\xC9S\\img.tif"},
  };
  ExpectRelative(std::begin(cases), std::end(cases), LeadBytes());
}

}  // namespace
}  // namespace quillon
