// WriteLog: every message of a run as a console line and as a record
// appended to the log file beside the executable (Quillon.exe ->
// Quillon.log). A failure of the log file is shown on the console, once
// in a run (a log that cannot be written at all, in Program Files say,
// fails every record alike), and swallowed; a failed console line raises
// EInOutError.
//
// A long pass logs a message per image name. Opening the log for each
// one would cost far more than the pass itself, so the run may ask for
// the records to be held back and appended together: the console line
// still goes out at once, and the log file is still closed between
// appends, so another run waits for at most one of them.
#ifndef QUILLON_LOG_RUN_LOG_H_
#define QUILLON_LOG_RUN_LOG_H_

#include <string>

#include "log/console.h"
#include "os/lead_bytes.h"
#include "os/os.h"

namespace quillon {

class RunLog {
 public:
  // How long an append waits for another run that holds the log open,
  // in elapsed time, not in sleeps asked for.
  static constexpr uint32_t kRetrySleepMs = 5;
  static constexpr uint32_t kRetryLimitMs = 5000;
  // Records held back are appended once they reach this many bytes, so
  // memory stays flat and a reader sees the records come in.
  static constexpr size_t kHeldBytes = 64 * 1024;

  RunLog(Os& os, Console& console, const LeadBytes& lead)
      : os_(os), console_(console), lead_(lead) {}
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;
  // A run that ends some other way still gets what is held back.
  ~RunLog();

  void WriteLog(const std::string& message);
  // For the lines at the end of a run, after the stitcher's output or the
  // failure that ends it: writes out what is held back, then as WriteLog,
  // but raises nothing, and a console that refuses the line does not keep
  // the record from the log. The record goes first, so that a failure of
  // the log comes before the message on the console: the reason of a
  // failure is the run's last line.
  void WriteFinalLog(const std::string& message) noexcept;

  // From now on records are held back, and appended together at
  // kHeldBytes and by WritePending.
  void HoldRecords();
  // Appends what is held back in one append and stops holding. A failure
  // is shown on the console and swallowed, as in WriteLog; the records it
  // concerned are not tried again.
  void WritePending();

  // Appends |records| (each with its CR LF) in one append; raises on
  // failure.
  void Append(const std::string& records);
  // The log file's name: the executable's, with ".log" for its extension.
  std::string LogFileName();

 private:
  Handle OpenForAppend(const std::string& name);
  // The log-file half: its failure is shown on the console, not raised.
  void AppendShowingFailure(const std::string& records);
  // The console line of a log-file failure, unless one was shown already.
  void ShowFailure(const std::string& text);

  Os& os_;
  Console& console_;
  LeadBytes lead_;
  std::string log_name_;  // once it is known
  bool holding_ = false;
  std::string held_;      // whole records, each with its CR LF
  // Once an append has waited the limit out, the log is taken to be held
  // for the rest of the run: later appends try once.
  bool waited_out_ = false;
  bool failure_shown_ = false;
};

}  // namespace quillon

#endif  // QUILLON_LOG_RUN_LOG_H_
