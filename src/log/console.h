// The one console writer of the process. A console gets each line as soon
// as it ends; a file or pipe gets the lines through a 128-byte buffer that
// is written out when full and once more at the end of the process. A
// console gets them as text from the ANSI code page, so that it shows the
// names as they are; files, pipes and other devices get the bytes.
#ifndef QUILLON_LOG_CONSOLE_H_
#define QUILLON_LOG_CONSOLE_H_

#include <cstdint>
#include <string>

#include "os/os.h"

namespace quillon {

class Console {
 public:
  static constexpr size_t kBufferSize = 128;

  explicit Console(Os& os) : os_(os) {}
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Writes |text| and CR LF. A write the system refuses raises EInOutError
  // with its code once the whole line has been handed over. Without a
  // usable standard output (a hidden or detached start) lines are dropped.
  void WriteLine(const std::string& text);
  // Writes out what the buffer holds; a failure here is not reported.
  void Flush();

 private:
  enum class Mode { kUnset, kNone, kChar, kBuffered, kConsole };
  void Take();
  static constexpr int64_t kNoError = -1;
  void Put(const char* data, size_t size, int64_t* error);
  void WriteOut(const char* data, size_t size, int64_t* error);

  Os& os_;
  Mode mode_ = Mode::kUnset;
  Handle handle_ = kInvalidHandle;
  char buffer_[kBufferSize];
  size_t buffered_ = 0;
};

}  // namespace quillon

#endif  // QUILLON_LOG_CONSOLE_H_
