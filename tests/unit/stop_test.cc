// Stopping a run from outside: Ctrl+C and Ctrl+Break before and while the
// stitcher runs, and a close, logoff or shutdown, delivered by the double
// as the system would deliver them.
#include <gtest/gtest.h>

#include <algorithm>

#include "run/main_run.h"
#include "run/run_stop.h"
#include "test_util.h"

namespace quillon {
namespace {

using Call = FakeOs::Call;
using Strings = std::vector<std::string>;

const std::string kLog = FakeScene::kLogName;
const std::string kDeleteCopy = "delete D:\\SHOTS\\PANO.TXT.TMP.TXT";

Strings FirstRecords(size_t n) {
  Strings records = TypicalRecords();
  records.resize(n);
  return records;
}

size_t Count(const Strings& journal, const std::string& entry) {
  return static_cast<size_t>(
      std::count(journal.begin(), journal.end(), entry));
}

class Stop : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void Fresh() {
    os = FakeOs();
    StageTypicalRun(os);
    os.child_exit_code = 4;
  }
  void ExpectCleanMachine() {
    EXPECT_EQ(os.Contents(kTypicalScript), TypicalScriptBytes());
    EXPECT_FALSE(os.Exists(kTypicalCopy));
    EXPECT_EQ(os.open_handles(), 0);
    EXPECT_FALSE(os.waited_forever);
  }
  FakeOs os;
};

// While the stitcher runs, Ctrl+C and Ctrl+Break are the stitcher's to
// answer: Quillon stays, waits, removes the copy and gives the stitcher's
// exit code, as after any run.
TEST_F(Stop, CtrlCWhileTheStitcherRunsIsTheStitchersToAnswer) {
  for (uint32_t event : {win::CTRL_C_EVENT, win::CTRL_BREAK_EVENT}) {
    Fresh();
    bool handled = false;
    os.on_child_run = [&](const std::string&) {
      handled = os.DeliverControlEvent(event);
      EXPECT_TRUE(os.Exists(kTypicalCopy));  // the stitcher still reads it
    };
    EXPECT_EQ(quillon::Run(os), 4) << event;
    EXPECT_TRUE(handled);
    EXPECT_FALSE(os.ended_by_system);
    EXPECT_EQ(os.Contents(kLog), Crlf(TypicalRecords()));
    EXPECT_EQ(os.console, Crlf({kBanner}) + Crlf(TypicalRecords()));
    ASSERT_EQ(os.started.size(), 1u);
    EXPECT_FALSE(os.started[0].terminated);
    ExpectCleanMachine();
  }
}

// Ctrl+C or Ctrl+Break before the stitcher starts: it never runs, the copy
// (if written) goes, one message says so, and the exit code is the one
// Windows gives a console program ended by Ctrl+C.
TEST_F(Stop, CtrlCBeforeTheLaunchStopsTheRun) {
  struct Case {
    const char* moment;
    Call call;
    int nth;
    uint32_t event;
    size_t records;      // typical records logged before the stop
    bool copy_written;   // the copy was created, then removed
    bool created;        // the stitcher was created (suspended), then ended
  };
  // Console writes: the banner, "Processing", two "Fixed", "Cannot fix",
  // "Writing script to", "Exec".
  const Case cases[] = {
      {"during the banner", Call::kConsoleWrite, 1, win::CTRL_C_EVENT, 0,
       false, false},
      {"between image lines", Call::kConsoleWrite, 3, win::CTRL_C_EVENT, 2,
       false, false},
      // The copy is written and held before its name is logged, then
      // removed.
      {"as the copy's writing is logged", Call::kConsoleWrite, 6,
       win::CTRL_BREAK_EVENT, 5, true, false},
      // The pass's records are held back, so the copy is the first file
      // write.
      {"while the copy is written", Call::kWriteFile, 1, win::CTRL_C_EVENT,
       5, true, false},
      {"as the launch is logged", Call::kConsoleWrite, 7, win::CTRL_C_EVENT,
       6, true, false},
      {"while the stitcher is created", Call::kCreateProcess, 1,
       win::CTRL_C_EVENT, 6, true, true},
  };
  for (const Case& c : cases) {
    Fresh();
    os.ControlEventAt(c.call, c.nth, c.event);
    EXPECT_EQ(static_cast<uint32_t>(quillon::Run(os)), 0xC000013Au) << c.moment;
    const std::string message = c.event == win::CTRL_C_EVENT
                                    ? "Run stopped by Ctrl+C"
                                    : "Run stopped by Ctrl+Break";
    Strings records = FirstRecords(c.records);
    records.push_back(message);
    EXPECT_EQ(os.Contents(kLog), Crlf(records)) << c.moment;
    EXPECT_EQ(os.console, Crlf({kBanner}) + Crlf(records)) << c.moment;
    EXPECT_FALSE(os.ended_by_system) << c.moment;
    EXPECT_EQ(os.started.size(), c.created ? 1u : 0u) << c.moment;
    for (const FakeOs::Started& s : os.started) {
      EXPECT_FALSE(s.ran) << c.moment;
      EXPECT_TRUE(s.terminated) << c.moment;
    }
    EXPECT_EQ(Count(os.journal, kDeleteCopy), c.copy_written ? 1u : 0u)
        << c.moment;
    // The copy goes before the message.
    auto deleted = std::find(os.journal.begin(), os.journal.end(), kDeleteCopy);
    auto told = std::find(os.journal.begin(), os.journal.end(),
                          "console " + message + "\r\n");
    EXPECT_NE(told, os.journal.end()) << c.moment;
    if (c.copy_written) {
      EXPECT_LT(deleted, told) << c.moment;
    }
    ExpectCleanMachine();
  }
}

// A close, logoff or shutdown while the stitcher runs: before the handler
// returns (the system then ends Quillon), the stitcher is ended and the
// copy is gone, whether the stitcher is in the job from its start, was put
// into it, has no job, or was refused one. The stitcher is ended by itself
// as well as with its job. The run's thread then adds nothing: no record,
// no second delete.
TEST_F(Stop, CloseWhileTheStitcherRunsEndsItAndRemovesTheCopy) {
  struct Setup {
    const char* what;
    bool job_list;  // Windows 10 and later
    Call refused;   // Call::kCount: nothing
    bool job;       // the stitcher is in a job
  };
  const Setup setups[] = {
      {"created in the job", true, Call::kCount, true},
      {"assigned to the job", false, Call::kCount, true},
      {"no job", true, Call::kCreateJob, false},
      {"assignment refused", false, Call::kAssignProcess, false},
  };
  for (uint32_t event : {win::CTRL_CLOSE_EVENT, win::CTRL_LOGOFF_EVENT,
                         win::CTRL_SHUTDOWN_EVENT}) {
    for (const Setup& setup : setups) {
      SCOPED_TRACE(std::string(setup.what) + ", event " +
                   std::to_string(event));
      Fresh();
      os.job_list = setup.job_list;
      if (setup.refused != Call::kCount)
        os.FailCall(setup.refused, win::ERROR_ACCESS_DENIED);
      bool returned = true;
      os.on_child_run = [&](const std::string&) {
        returned = os.DeliverControlEvent(event);
        // What the system finds when the handler returns.
        ASSERT_EQ(os.started.size(), 1u);
        EXPECT_TRUE(os.started[0].terminated);
        EXPECT_EQ(os.started[0].exit_code, 0xC000013Au);
        EXPECT_FALSE(os.Exists(kTypicalCopy));
        EXPECT_EQ(os.Contents(kTypicalScript), TypicalScriptBytes());
      };
      int code = quillon::Run(os);
      EXPECT_FALSE(returned);  // the system may end the process now
      EXPECT_TRUE(os.ended_by_system);
      EXPECT_EQ(static_cast<uint32_t>(code), 0xC000013Au);
      EXPECT_EQ(os.started[0].job != kNullHandle, setup.job);
      EXPECT_EQ(Count(os.journal, "terminate job"), setup.job ? 1u : 0u);
      EXPECT_EQ(Count(os.journal, "terminate"), 1u);
      EXPECT_EQ(Count(os.journal, kDeleteCopy), 1u);
      EXPECT_EQ(os.Contents(kLog), Crlf(TypicalRecords()));
      EXPECT_FALSE(os.waited_forever);
    }
  }
}

// A close while the run is busy (here: creating the copy) waits for it on
// the clock, not by counting sleeps: with the timer's 15.6 ms ticks, each
// 10 ms sleep lasts a whole tick, and the close still gives up at its
// bound, well before the system's 5 seconds.
TEST_F(Stop, CloseWhileBusyGivesUpByTheClock) {
  os.timer_tick_us = 15625;
  bool delivered = false, returned = true;
  uint64_t waited_us = 0;
  os.before_open = [&](const std::string& name, uint32_t) {
    if (delivered || name != kTypicalCopy) return;
    delivered = true;
    const uint64_t before = os.clock_us;
    returned = os.DeliverControlEvent(win::CTRL_CLOSE_EVENT);
    waited_us = os.clock_us - before;
  };
  quillon::Run(os);
  ASSERT_TRUE(delivered);
  EXPECT_FALSE(returned);
  EXPECT_GE(waited_us, RunStop::kCloseWaitMs * 1000ull);
  EXPECT_LT(waited_us, RunStop::kCloseWaitMs * 1000ull + 15625);
}

// A close while the console holds the "Writing script to" line (a
// selection, a paused console, a pipe nobody reads) or refuses it: the
// copy is written and held by then, not half-written, so the handler takes
// the run over at once and removes it. No stitcher is started, and nothing
// is logged after the line.
TEST_F(Stop, CloseWhileTheCopysLineIsHeldLeavesNoCopy) {
  for (bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "refused" : "held");
    Fresh();
    // Console writes: the banner, "Processing", two "Fixed", "Cannot fix",
    // then "Writing script to".
    os.ControlEventAt(Call::kConsoleWrite, 6, win::CTRL_CLOSE_EVENT);
    if (refused) os.FailCall(Call::kConsoleWrite, 232, 6, -1);
    EXPECT_EQ(static_cast<uint32_t>(quillon::Run(os)), 0xC000013Au);
    auto event = std::find(os.journal.begin(), os.journal.end(), "event 2");
    ASSERT_NE(event, os.journal.end());
    ASSERT_NE(event + 1, os.journal.end());
    EXPECT_EQ(*(event + 1), kDeleteCopy);  // before the handler returned
    EXPECT_EQ(os.slept_ms, 0u);            // with no wait
    EXPECT_TRUE(os.ended_by_system);
    EXPECT_TRUE(os.started.empty());
    EXPECT_EQ(Count(os.journal, kDeleteCopy), 1u);
    EXPECT_EQ(os.Contents(kLog), Crlf(FirstRecords(refused ? 4 : 5)));
    ExpectCleanMachine();
  }
}

// A close before the launch: the handler removes the copy, and no
// stitcher is started after it.
TEST_F(Stop, CloseBeforeTheLaunchRemovesTheCopyAndStartsNothing) {
  os.ControlEventAt(Call::kConsoleWrite, 7, win::CTRL_CLOSE_EVENT);  // "Exec"
  EXPECT_EQ(static_cast<uint32_t>(quillon::Run(os)), 0xC000013Au);
  auto event = std::find(os.journal.begin(), os.journal.end(), "event 2");
  ASSERT_NE(event, os.journal.end());
  ASSERT_NE(event + 1, os.journal.end());
  EXPECT_EQ(*(event + 1), kDeleteCopy);  // before the handler returned
  EXPECT_EQ(Count(os.journal, kDeleteCopy), 1u);
  EXPECT_TRUE(os.started.empty());
  EXPECT_EQ(os.Contents(kLog), Crlf(TypicalRecords()));
  ExpectCleanMachine();
}

}  // namespace
}  // namespace quillon
