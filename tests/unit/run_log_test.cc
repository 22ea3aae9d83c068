// WriteLog: the console line, and the record appended to the log file
// beside the executable, whose failures are shown and swallowed.
#include <gtest/gtest.h>

#include <functional>

#include "os/errors.h"
#include "test_util.h"

namespace quillon {
namespace {

const std::string kLog = FakeScene::kLogName;

TEST(WriteLog, EmptyMessageIsAnEmptyLineAndNoRecord) {
  FakeScene s;
  s.log.WriteLog("");
  EXPECT_EQ(s.os.console, "\r\n");
  EXPECT_FALSE(s.os.Exists(kLog));
  EXPECT_EQ(s.os.calls(FakeOs::Call::kCreateFile), 0);
}

TEST(WriteLog, FirstRecordCreatesTheFileAndLaterOnesAppend) {
  FakeScene s;
  s.log.WriteLog("Processing: \"pano.txt\"");
  EXPECT_EQ(s.log_file(), "Processing: \"pano.txt\"\r\n");
  // Line ends inside a message stay as they are.
  const std::string failure =
      "Win32 Error.  Code: 2.\nThe system cannot find the file specified";
  s.log.WriteLog(failure);
  EXPECT_EQ(s.log_file(), Crlf({"Processing: \"pano.txt\"", failure}));
  EXPECT_EQ(s.os.console, Crlf({"Processing: \"pano.txt\"", failure}));
  EXPECT_EQ(s.os.open_handles(), 0);
}

TEST(WriteLog, AppendsRightAfterAFileWithoutLineEnd) {
  FakeScene s;
  s.os.AddFile(kLog, "old\r\nhalf a rec");
  s.log.WriteLog("next");
  EXPECT_EQ(s.log_file(), "old\r\nhalf a recnext\r\n");
}

TEST(WriteLog, LogIsNamedAfterTheExecutable) {
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Tools\\Quillon.exe", "C:\\Tools\\Quillon.log"},
      {"C:\\Tools\\Quillon.beta.exe", "C:\\Tools\\Quillon.beta.log"},
      {"C:\\Tools\\Quillon", "C:\\Tools\\Quillon.log"},
      {"C:\\Tools\\release.7\\Quillon", "C:\\Tools\\release.7\\Quillon.log"},
      {"C:\\Tools\\sub\\..\\Quillon.exe", "C:\\Tools\\Quillon.log"},
  };
  for (const auto& [module, log] : cases) {
    FakeScene s;
    s.os.module_file_name = module;
    s.os.AddFolder("C:\\Tools\\release.7");
    EXPECT_EQ(s.log.LogFileName(), log);
    s.log.WriteLog("m");
    EXPECT_EQ(s.os.Contents(log), "m\r\n") << module;
  }
}

struct FailureCase {
  const char* what;
  std::function<void(FakeOs&)> stage;
  std::string console_line;  // after the message's own line
  std::string log_after;     // the log file's bytes afterwards
};

TEST(WriteLog, LogFileFailuresAreShownAndSwallowed) {
  const std::string old = "old\r\n";
  const FailureCase cases[] = {
      {"a folder named like the log",
       [](FakeOs& os) { os.AddFolder(kLog); },
       "Cannot create file " + kLog, ""},
      {"the log's folder is missing",
       [](FakeOs& os) {
         os.module_file_name = "C:\\Gone\\Quillon.exe";
       },
       "Cannot create file C:\\Gone\\Quillon.log", ""},
      {"a read-only log",
       [&](FakeOs& os) {
         os.AddFile(kLog, old);
         os.SetReadOnly(kLog, true);
       },
       "Cannot open file " + kLog, old},
      {"access denied, not waited for",
       [&](FakeOs& os) {
         os.AddFile(kLog, old);
         os.FailCall(FakeOs::Call::kCreateFile, win::ERROR_ACCESS_DENIED);
       },
       "Cannot open file " + kLog, old},
      {"creation denied",
       [](FakeOs& os) {
         os.FailCall(FakeOs::Call::kCreateFile, win::ERROR_ACCESS_DENIED);
       },
       "Cannot create file " + kLog, ""},
      {"the disk fills during the record",
       [&](FakeOs& os) {
         os.AddFile(kLog, old);
         os.free_space = 3;
       },
       "Stream write error", old + "mes"},
      {"the write is refused",
       [&](FakeOs& os) {
         os.AddFile(kLog, old);
         os.FailCall(FakeOs::Call::kWriteFile, win::ERROR_ACCESS_DENIED);
       },
       "Stream write error", old},
      {"the end of the log cannot be found",
       [&](FakeOs& os) {
         os.AddFile(kLog, old);
         os.FailCall(FakeOs::Call::kSeek, win::ERROR_INVALID_HANDLE);
         os.system_messages[6] = "The handle is invalid.\r\n";
       },
       "Win32 Error.  Code: 6.\nThe handle is invalid", old},
      {"the executable's name cannot be read",
       [&](FakeOs& os) {
         os.AddFile(kLog, old);
         os.FailCall(FakeOs::Call::kModuleFileName, 122);
       },
       "Win32 Error.  Code: 122.\n", old},
      {"the full path fails",
       [&](FakeOs& os) {
         os.AddFile(kLog, old);
         os.FailCall(FakeOs::Call::kFullPath, 206);
       },
       "Win32 Error.  Code: 206.\n", old},
  };
  for (const FailureCase& c : cases) {
    FakeScene s;
    c.stage(s.os);
    EXPECT_NO_THROW(s.log.WriteLog("message")) << c.what;
    EXPECT_EQ(s.os.console, Crlf({"message", c.console_line})) << c.what;
    EXPECT_EQ(s.log_file(), c.log_after) << c.what;
    EXPECT_EQ(s.os.open_handles(), 0) << c.what;
    EXPECT_EQ(s.os.slept_ms, 0u) << c.what;
  }
}

TEST(WriteLog, PartialRecordStaysAndTheNextFollowsIt) {
  FakeScene s;
  s.os.free_space = 3;
  s.log.WriteLog("message");
  s.os.free_space = -1;
  s.log.WriteLog("next");
  EXPECT_EQ(s.log_file(), "mesnext\r\n");
}

TEST(WriteLog, WaitsForAnotherRunThatHoldsTheLog) {
  for (uint32_t busy :
       {win::ERROR_SHARING_VIOLATION, win::ERROR_LOCK_VIOLATION}) {
    FakeScene s;
    s.os.AddFile(kLog, "old\r\n");
    s.os.FailCall(FakeOs::Call::kCreateFile, busy, 1, 3);
    s.log.WriteLog("mine");
    EXPECT_EQ(s.os.slept_ms, 15u);
    EXPECT_EQ(s.os.console, "mine\r\n");
    EXPECT_EQ(s.log_file(), "old\r\nmine\r\n");
  }
}

TEST(WriteLog, GivesUpOnALogHeldTooLong) {
  FakeScene s;
  s.os.AddFile(kLog, "old\r\n");
  Handle other = s.os.HoldOpen(kLog, win::GENERIC_WRITE, win::FILE_SHARE_READ);
  s.log.WriteLog("mine");
  EXPECT_EQ(s.os.slept_ms, kPromisedLogWaitMs);
  EXPECT_EQ(s.os.calls(FakeOs::Call::kCreateFile),
            static_cast<int>(kPromisedLogWaitMs / RunLog::kRetrySleepMs) + 1);
  EXPECT_EQ(s.os.console, Crlf({"mine", "Cannot open file " + kLog}));
  EXPECT_EQ(s.log_file(), "old\r\n");
  s.os.Release(other);
  EXPECT_EQ(s.os.open_handles(), 0);
}

TEST(WriteLog, ReadersDoNotStopTheAppend) {
  FakeScene s;
  s.os.AddFile(kLog, "old\r\n");
  Handle reader = s.os.HoldOpen(kLog, win::GENERIC_READ, 3);
  s.log.WriteLog("mine");
  EXPECT_EQ(s.log_file(), "old\r\nmine\r\n");
  s.os.Release(reader);
}

TEST(WriteLog, RefusedConsoleLineRaises) {
  // The message's own line: raised before the log file is touched.
  {
    FakeScene s;
    s.os.console_write_error = 5;
    EXPECT_THROW(s.log.WriteLog("message"), EInOutError);
    EXPECT_FALSE(s.os.Exists(kLog));
  }
  // The line that shows a log-file failure.
  {
    FakeScene s;
    s.os.AddFolder(kLog);
    s.os.FailCall(FakeOs::Call::kConsoleWrite, 6, 2);
    try {
      s.log.WriteLog("message");
      ADD_FAILURE() << "no failure";
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.message(), "I/O error 6");
    }
    EXPECT_EQ(s.os.console, "message\r\n");
  }
}

TEST(WriteFinalLog, KeepsTheRecordWhenTheConsoleRefusesIt) {
  FakeScene s;
  s.os.console_write_error = 232;
  EXPECT_NO_THROW(s.log.WriteFinalLog("Stream write error"));
  EXPECT_EQ(s.log_file(), "Stream write error\r\n");
  // A log-file failure whose console line is refused as well: nothing
  // escapes, and the record is not written twice.
  FakeScene t;
  t.os.free_space = 4;
  t.os.FailCall(FakeOs::Call::kConsoleWrite, 232, 2);
  EXPECT_NO_THROW(t.log.WriteFinalLog("Stream write error"));
  EXPECT_EQ(t.os.console, "Stream write error\r\n");
  EXPECT_EQ(t.log_file(), "Stre");
}

// The log's opens for appending, counted in the double's journal.
int LogOpens(const FakeOs& os) {
  int n = 0;
  for (const std::string& e : os.journal)
    if (e == "open C:\\STITCH TOOLS\\QUILLON.LOG") ++n;
  return n;
}

TEST(HeldRecords, ConsoleAtOnceFileInOneAppend) {
  FakeScene s;
  s.os.AddFile(kLog, "old\r\n");
  s.log.HoldRecords();
  s.log.WriteLog("one");
  s.log.WriteLog("");  // an empty line, and no record, as ever
  s.log.WriteLog("two\nlines");
  EXPECT_EQ(s.os.console, Crlf({"one", "", "two\nlines"}));
  EXPECT_EQ(s.log_file(), "old\r\n");
  EXPECT_EQ(s.os.calls(FakeOs::Call::kCreateFile), 0);
  s.log.WritePending();
  EXPECT_EQ(s.log_file(), "old\r\n" + Crlf({"one", "two\nlines"}));
  EXPECT_EQ(LogOpens(s.os), 1);
  // Holding has stopped: the next record goes out at once.
  s.log.WriteLog("three");
  EXPECT_EQ(s.log_file(), "old\r\n" + Crlf({"one", "two\nlines", "three"}));
  EXPECT_EQ(s.os.open_handles(), 0);
}

TEST(HeldRecords, WrittenOutAtTheBoundAsThePassGoes) {
  FakeScene s;
  s.log.HoldRecords();
  std::string all;
  int opens_seen = 0;
  for (int i = 0; i < 12000; ++i) {
    const std::string message = "Fixed \"row " + std::to_string(i) + ".tif\"";
    s.log.WriteLog(message);
    all += message + "\r\n";
    const int opens = s.os.calls(FakeOs::Call::kCreateFile);
    if (opens == opens_seen && i % 50 != 0) continue;
    // Only whole records, in order, and never more held back than the
    // bound and one record; an append writes out all that was held.
    const std::string file = s.log_file();
    ASSERT_EQ(all.compare(0, file.size(), file), 0) << i;
    ASSERT_LT(all.size() - file.size(), kPromisedBatchBytes + message.size());
    if (opens != opens_seen) {
      ASSERT_EQ(file.size(), all.size()) << i;
    }
    opens_seen = opens;
  }
  EXPECT_EQ(LogOpens(s.os), static_cast<int>(all.size() / kPromisedBatchBytes));
  s.log.WritePending();
  EXPECT_EQ(s.log_file(), all);
  EXPECT_EQ(s.os.open_handles(), 0);
}

TEST(HeldRecords, FailedAppendIsShownOnceAndNotRepeated) {
  // The held records' append fails in each of its steps; the failure is
  // one console line, the run goes on, and the records that the failure
  // concerned are never tried again.
  const FailureCase cases[] = {
      {"the log cannot be opened",
       [](FakeOs& os) {
         os.FailCall(FakeOs::Call::kCreateFile, win::ERROR_ACCESS_DENIED);
       },
       "Cannot open file " + kLog, "old\r\n"},
      {"the end cannot be found",
       [](FakeOs& os) { os.FailCall(FakeOs::Call::kSeek, 1117); },
       "Win32 Error.  Code: 1117.\n", "old\r\n"},
      {"the write is refused",
       [](FakeOs& os) { os.FailCall(FakeOs::Call::kWriteFile, 112); },
       "Stream write error", "old\r\n"},
      {"the disk fills during the write",
       [](FakeOs& os) { os.free_space = 7; },
       "Stream write error", "old\r\none\r\ntw"},
  };
  for (const FailureCase& c : cases) {
    FakeScene s;
    s.os.AddFile(kLog, "old\r\n");
    s.log.HoldRecords();
    s.log.WriteLog("one");
    s.log.WriteLog("two");
    c.stage(s.os);
    EXPECT_NO_THROW(s.log.WritePending()) << c.what;
    EXPECT_EQ(s.os.console, Crlf({"one", "two", c.console_line})) << c.what;
    EXPECT_EQ(s.log_file(), c.log_after) << c.what;
    s.os.free_space = -1;
    s.log.WritePending();
    s.log.WriteLog("next");
    EXPECT_EQ(s.log_file(), c.log_after + "next\r\n") << c.what;
    EXPECT_EQ(s.os.open_handles(), 0) << c.what;
  }
}

TEST(HeldRecords, FinalLogWritesThemOutFirst) {
  FakeScene s;
  s.log.HoldRecords();
  s.log.WriteLog("Processing: \"pano.txt\"");
  s.log.WriteLog("Fixed \"a.tif\"");
  s.log.WriteFinalLog("Stream write error");
  const std::string records =
      Crlf({"Processing: \"pano.txt\"", "Fixed \"a.tif\"", "Stream write error"});
  EXPECT_EQ(s.log_file(), records);
  EXPECT_EQ(s.os.console, records);
  // Even when the console refuses every line, the held records and the
  // failure reach the log, in that order.
  FakeScene t;
  t.log.HoldRecords();
  t.log.WriteLog("Fixed \"a.tif\"");
  t.os.console_write_error = 232;
  t.log.WriteFinalLog("I/O error 232");
  EXPECT_EQ(t.log_file(), Crlf({"Fixed \"a.tif\"", "I/O error 232"}));
}

TEST(HeldRecords, ARunThatEndsOtherwiseStillWritesThemOut) {
  FakeOs os;
  os.AddFolder("C:\\Stitch Tools");
  {
    Console console(os);
    RunLog log(os, console, LeadBytes());
    log.HoldRecords();
    log.WriteLog("held");
  }
  EXPECT_EQ(os.Contents(kLog), "held\r\n");
}

// Windows lets a Sleep(5) last a whole timer tick, 15.625 ms by default.
constexpr uint32_t kTimerTickUs = 15625;

TEST(RetryLimit, IsElapsedTimeNotSleepsAskedFor) {
  FakeScene s;
  s.os.timer_tick_us = kTimerTickUs;
  s.os.AddFile(kLog, "old\r\n");
  Handle other = s.os.HoldOpen(kLog, win::GENERIC_WRITE, win::FILE_SHARE_READ);
  s.log.WriteLog("mine");
  EXPECT_GE(s.os.clock_us, kPromisedLogWaitMs * 1000ull);
  EXPECT_LT(s.os.clock_us, kPromisedLogWaitMs * 1000ull + kTimerTickUs);
  EXPECT_EQ(s.os.console, Crlf({"mine", "Cannot open file " + kLog}));
  s.os.Release(other);
}

TEST(RetryLimit, OnceWaitedOutLaterAppendsTryOnce) {
  FakeScene s;
  s.os.timer_tick_us = kTimerTickUs;
  s.os.AddFile(kLog, "old\r\n");
  Handle other = s.os.HoldOpen(kLog, win::GENERIC_WRITE, win::FILE_SHARE_READ);
  s.log.WriteLog("first");
  const uint64_t one_wait = s.os.clock_us;
  const int opens = s.os.calls(FakeOs::Call::kCreateFile);
  s.log.HoldRecords();
  for (int i = 0; i < 100; ++i) s.log.WriteLog("Fixed \"" + std::to_string(i) + "\"");
  s.log.WritePending();
  s.log.WriteLog("last");
  EXPECT_EQ(s.os.clock_us, one_wait);
  EXPECT_EQ(s.os.calls(FakeOs::Call::kCreateFile), opens + 2);
  // The console says so once in the run, not after every line.
  const std::string failure = "Cannot open file " + kLog + "\r\n";
  size_t shown = 0;
  for (size_t at = 0; (at = s.os.console.find(failure, at)) != std::string::npos;
       at += failure.size())
    ++shown;
  EXPECT_EQ(shown, 1u);
  // Once the other program lets go, the appends succeed again.
  s.os.Release(other);
  s.log.WriteLog("free");
  EXPECT_EQ(s.log_file(), "old\r\nfree\r\n");
}

}  // namespace
}  // namespace quillon
