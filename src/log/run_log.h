// WriteLog: every message of a run as a console line and as a record
// appended to the log file beside the executable (Quillon.exe ->
// Quillon.log). A failure of the log file is shown on the console and
// swallowed; a failed console line raises EInOutError.
#ifndef QUILLON_LOG_RUN_LOG_H_
#define QUILLON_LOG_RUN_LOG_H_

#include <string>

#include "log/console.h"
#include "os/lead_bytes.h"
#include "os/os.h"

namespace quillon {

class RunLog {
 public:
  // How long an append waits for another run that holds the log open.
  static constexpr uint32_t kRetrySleepMs = 5;
  static constexpr uint32_t kRetryLimitMs = 5000;

  RunLog(Os& os, Console& console, const LeadBytes& lead)
      : os_(os), console_(console), lead_(lead) {}

  void WriteLog(const std::string& message);
  // For the failure that ends a run: as WriteLog, but raises nothing, and a
  // console that refuses the line does not keep the record from the log.
  void WriteFinalLog(const std::string& message) noexcept;
  // Appends one record to the log file and raises on failure.
  void AppendRecord(const std::string& message);
  // The log file's name: the executable's, with ".log" for its extension.
  std::string LogFileName();

 private:
  Handle OpenForAppend(const std::string& name);
  // The log-file half: its failure is shown on the console, not raised.
  void AppendShowingFailure(const std::string& message);

  Os& os_;
  Console& console_;
  LeadBytes lead_;
  std::string log_name_;  // once it is known
};

}  // namespace quillon

#endif  // QUILLON_LOG_RUN_LOG_H_
