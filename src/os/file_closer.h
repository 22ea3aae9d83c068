// Closes a file handle on every way out of a scope.
#ifndef QUILLON_OS_FILE_CLOSER_H_
#define QUILLON_OS_FILE_CLOSER_H_

#include "os/os.h"

namespace quillon {

class FileCloser {
 public:
  FileCloser(Os& os, Handle h) : os_(os), h_(h) {}
  ~FileCloser() { Close(); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

  // Closes now (a failed close is not reported); later calls do nothing.
  void Close() {
    if (h_ != kInvalidHandle) os_.CloseHandle(h_);
    h_ = kInvalidHandle;
  }

 private:
  Os& os_;
  Handle h_;
};

}  // namespace quillon

#endif  // QUILLON_OS_FILE_CLOSER_H_
