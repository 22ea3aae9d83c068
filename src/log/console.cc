#include "log/console.h"

#include <cstring>

#include "os/errors.h"

namespace quillon {

void Console::Take() {
  handle_ = os_.StdOutput();
  if (handle_ == kInvalidHandle || handle_ == kNullHandle) {
    mode_ = Mode::kNone;
    return;
  }
  uint32_t type = os_.FileType(handle_);
  if (type == win::FILE_TYPE_UNKNOWN)
    mode_ = Mode::kNone;
  else if (type == win::FILE_TYPE_CHAR)
    mode_ = os_.IsConsole(handle_) ? Mode::kConsole : Mode::kChar;
  else
    mode_ = Mode::kBuffered;
}

// |error| is kNoError until a write fails.
void Console::WriteOut(const char* data, size_t size, int64_t* error) {
  uint32_t written = 0;
  if (!os_.WriteFile(handle_, data, static_cast<uint32_t>(size), &written))
    *error = os_.LastError();
}

// Once a write of the line has failed, the rest of the line is dropped.
void Console::Put(const char* data, size_t size, int64_t* error) {
  while (size > 0 && *error == kNoError) {
    size_t n = kBufferSize - buffered_;
    if (n > size) n = size;
    std::memcpy(buffer_ + buffered_, data, n);
    buffered_ += n;
    data += n;
    size -= n;
    if (buffered_ == kBufferSize) {
      WriteOut(buffer_, buffered_, error);
      buffered_ = 0;
    }
  }
}

void Console::WriteLine(const std::string& text) {
  if (mode_ == Mode::kUnset) Take();
  if (mode_ == Mode::kNone) return;
  int64_t error = kNoError;
  if (mode_ == Mode::kConsole) {
    // A console reads WriteFile's bytes in its own code page (the OEM
    // one), where a name in the ANSI code page reads wrong.
    if (!os_.WriteConsoleText(handle_, text + "\r\n")) error = os_.LastError();
  } else if (mode_ == Mode::kChar) {
    std::string line = text + "\r\n";
    WriteOut(line.data(), line.size(), &error);
  } else if (buffered_ + text.size() + 2 < kBufferSize) {
    // Most lines fit where the buffer stands, and nothing is written yet.
    std::memcpy(buffer_ + buffered_, text.data(), text.size());
    buffered_ += text.size();
    buffer_[buffered_++] = '\r';
    buffer_[buffered_++] = '\n';
  } else {
    Put(text.data(), text.size(), &error);
    Put("\r\n", 2, &error);
  }
  if (error != kNoError) {
    buffered_ = 0;  // the next line starts clean
    throw EInOutError(static_cast<uint32_t>(error));
  }
}

void Console::Flush() {
  if (mode_ != Mode::kBuffered || buffered_ == 0) return;
  int64_t error = kNoError;
  WriteOut(buffer_, buffered_, &error);
  buffered_ = 0;
}

}  // namespace quillon
