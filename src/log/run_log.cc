#include "log/run_log.h"

#include "os/errors.h"
#include "os/file_closer.h"
#include "paths/path_parts.h"

namespace quillon {

RunLog::~RunLog() {
  try {
    WritePending();
  } catch (const std::exception&) {
  }
}

void RunLog::WriteLog(const std::string& message) {
  console_.WriteLine(message);
  if (message.empty()) return;
  if (!holding_) {
    AppendShowingFailure(message + "\r\n");
    return;
  }
  held_ += message;
  held_.push_back('\r');
  held_.push_back('\n');
  if (held_.size() >= kHeldBytes) {
    // Taken out first: whatever becomes of the append, these records are
    // never written a second time.
    std::string records;
    records.swap(held_);
    held_.reserve(kHeldBytes);
    AppendShowingFailure(records);
  }
}

void RunLog::WriteFinalLog(const std::string& message) noexcept {
  try {
    WritePending();
  } catch (const std::exception&) {
  }
  if (!message.empty()) {
    try {
      AppendShowingFailure(message + "\r\n");
    } catch (const std::exception&) {
    }
  }
  try {
    console_.WriteLine(message);
  } catch (const std::exception&) {
  }
}

void RunLog::HoldRecords() {
  if (holding_) return;
  holding_ = true;
  held_.reserve(kHeldBytes);
}

void RunLog::WritePending() {
  holding_ = false;
  if (held_.empty()) return;
  std::string records;
  records.swap(held_);
  AppendShowingFailure(records);
}

void RunLog::AppendShowingFailure(const std::string& records) {
  try {
    Append(records);
  } catch (const std::exception& e) {
    ShowFailure(MessageOf(e));
  }
}

void RunLog::ShowFailure(const std::string& text) {
  if (failure_shown_) return;
  failure_shown_ = true;
  console_.WriteLine(text);
}

// The executable does not move during a run, so its name is asked for once;
// a failure is not kept, and the next message asks again.
std::string RunLog::LogFileName() {
  if (!log_name_.empty()) return log_name_;
  std::string own, full;
  if (!os_.ModuleFileName(&own)) throw LastError(os_);
  if (!os_.FullPath(own, &full)) throw LastError(os_);
  log_name_ = ChangeExtension(full, ".log", lead_);
  return log_name_;
}

// One call creates the log when it is absent, never empties it, and opens
// it for writing while others may only read. Another run appending at the
// same moment holds it for well under a millisecond, so a sharing
// violation is waited out rather than costing that run's records. The
// wait is measured on the clock: a Sleep(5) often lasts a whole timer
// tick, and adding up what was asked for would wait three times too long.
Handle RunLog::OpenForAppend(const std::string& name) {
  const uint64_t start = os_.TickCount();
  for (;;) {
    Handle h = os_.CreateFile(name, win::GENERIC_WRITE, win::FILE_SHARE_READ,
                              win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL);
    if (h != kInvalidHandle) return h;
    uint32_t error = os_.LastError();
    bool busy = error == win::ERROR_SHARING_VIOLATION ||
                error == win::ERROR_LOCK_VIOLATION;
    if (!busy || waited_out_) break;
    if (os_.TickCount() - start >= kRetryLimitMs) {
      waited_out_ = true;
      break;
    }
    os_.Sleep(kRetrySleepMs);
  }
  // Only now does it matter whether the file was there: a file that
  // exists could not be opened, anything else could not be created.
  uint32_t attributes = 0;
  if (os_.FindFile(name, &attributes) &&
      !(attributes & win::FILE_ATTRIBUTE_DIRECTORY))
    throw EFOpenError(name);
  throw EFCreateError(name);
}

void RunLog::Append(const std::string& records) {
  std::string name = LogFileName();
  Handle h = OpenForAppend(name);
  FileCloser closer(os_, h);
  // Written anywhere but at the end, the records would overwrite others.
  uint64_t size = 0;
  if (!os_.Seek(h, 0, win::FILE_END, &size)) throw LastError(os_);
  uint32_t written = 0;
  if (!os_.WriteFile(h, records.data(), static_cast<uint32_t>(records.size()),
                     &written) ||
      written != records.size())
    throw EWriteError();
}

}  // namespace quillon
