#include "os/errors.h"

#include "os/os.h"

namespace quillon {

std::string InOutErrorMessage(uint32_t code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(static_cast<int32_t>(code));
  }
}

EWin32Error LastError(Os& os) {
  uint32_t code = os.LastError();
  if (code == 0) return EWin32Error("A Win32 API function failed", 0);
  std::string text = os.SystemMessage(code);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 ||
                           text.back() == '.'))
    text.pop_back();
  return EWin32Error("Win32 Error.  Code: " +
                         std::to_string(static_cast<int32_t>(code)) + ".\n" +
                         text,
                     code);
}

EInOutError::EInOutError(uint32_t code)
    : Exception(InOutErrorMessage(code)), code_(code) {}

}  // namespace quillon
