#include "log/run_log.h"

#include "os/errors.h"
#include "os/file_closer.h"
#include "paths/path_parts.h"

namespace quillon {

void RunLog::WriteLog(const std::string& message) {
  console_.WriteLine(message);
  if (!message.empty()) AppendShowingFailure(message);
}

void RunLog::WriteFinalLog(const std::string& message) noexcept {
  try {
    console_.WriteLine(message);
  } catch (const std::exception&) {
  }
  if (message.empty()) return;
  try {
    AppendShowingFailure(message);
  } catch (const std::exception&) {
  }
}

void RunLog::AppendShowingFailure(const std::string& message) {
  try {
    AppendRecord(message);
  } catch (const std::exception& e) {
    console_.WriteLine(MessageOf(e));
  }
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
// violation is waited out rather than costing that run's record.
Handle RunLog::OpenForAppend(const std::string& name) {
  uint32_t waited = 0;
  for (;;) {
    Handle h = os_.CreateFile(name, win::GENERIC_WRITE, win::FILE_SHARE_READ,
                              win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL);
    if (h != kInvalidHandle) return h;
    uint32_t error = os_.LastError();
    bool busy = error == win::ERROR_SHARING_VIOLATION ||
                error == win::ERROR_LOCK_VIOLATION;
    if (!busy || waited >= kRetryLimitMs) break;
    os_.Sleep(kRetrySleepMs);
    waited += kRetrySleepMs;
  }
  // Only now does it matter whether the file was there: a file that
  // exists could not be opened, anything else could not be created.
  uint32_t attributes = 0;
  if (os_.FindFile(name, &attributes) &&
      !(attributes & win::FILE_ATTRIBUTE_DIRECTORY))
    throw EFOpenError(name);
  throw EFCreateError(name);
}

void RunLog::AppendRecord(const std::string& message) {
  std::string name = LogFileName();
  Handle h = OpenForAppend(name);
  FileCloser closer(os_, h);
  // Written anywhere but at the end, the record would overwrite others.
  uint64_t size = 0;
  if (!os_.Seek(h, 0, win::FILE_END, &size)) throw LastError(os_);
  std::string record = message + "\r\n";
  uint32_t written = 0;
  if (!os_.WriteFile(h, record.data(), static_cast<uint32_t>(record.size()),
                     &written) ||
      written != record.size())
    throw EWriteError();
}

}  // namespace quillon
