// The failure kinds. Each carries the message that the run's failure
// handler logs unchanged.
#ifndef QUILLON_OS_ERRORS_H_
#define QUILLON_OS_ERRORS_H_

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

namespace quillon {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

class EStreamError : public Exception {
  using Exception::Exception;
};

// A file that cannot be opened.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const std::string& name)
      : EStreamError("Cannot open file " + name) {}
};

// A file that cannot be created.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const std::string& name)
      : EStreamError("Cannot create file " + name) {}
};

// A file read that failed.
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
};

// A file write that did not complete.
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
};

// A failed system call.
class EWin32Error : public Exception {
 public:
  EWin32Error(std::string message, uint32_t code)
      : Exception(std::move(message)), code_(code) {}
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

// A console line that could not be written.
class EInOutError : public Exception {
 public:
  explicit EInOutError(uint32_t code);
  uint32_t code() const { return code_; }

 private:
  uint32_t code_;
};

class Os;

// "Win32 Error.  Code: %d." LF and the system's text for the thread's last
// error, trimmed of blanks, control characters and full stops at its end;
// "A Win32 API function failed" when the code is 0.
EWin32Error LastError(Os& os);

// The text for an I/O error code ("File access denied", "I/O error 112").
std::string InOutErrorMessage(uint32_t code);

// The message a failure carries; memory running out has no message of its
// own in the standard library, so it gets one here. A string or list asked
// to grow past what the process can address is the same case.
inline std::string MessageOf(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) ||
      dynamic_cast<const std::length_error*>(&e))
    return "Out of memory";
  return e.what();
}

}  // namespace quillon

#endif  // QUILLON_OS_ERRORS_H_
