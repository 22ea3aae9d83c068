// Stopping a run from outside: Ctrl+C and Ctrl+Break before and while the
// stitcher runs, a logoff, and a close or shutdown, delivered by the double
// as the system would deliver them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "run/main_run.h"
#include "run/run_stop.h"
#include "test_util.h"

namespace quillon {
namespace {

using Call = FakeOs::Call;
using Strings = std::vector<std::string>;

const std::string kLog = FakeScene::kLogName;
const std::string kDeleteCopy = "delete D:\\SHOTS\\PANO.TXT.TMP.TXT";
const char kOutsideJob[] =
    "Cancel will not end the stitcher: it runs outside Quillon's job";

// What the user's guide promises of a close or a shutdown, as numbers of
// its own (not the code's constant): Quillon's waits take at most 2.5
// seconds by the clock in all, and the removal of the copy follows.
// Windows ends the process 5 seconds after the event by default: the
// close's time-out is SPI_GETHUNGAPPTIMEOUT, a logoff's and a shutdown's
// SPI_GETWAITTOKILLTIMEOUT, 5000 ms each unless the user changed them
// (SystemParametersInfo; the Windows console's "Console Control Events").
constexpr uint64_t kDocumentedWaitUs = 2500 * 1000;
constexpr uint64_t kWindowsTimeoutUs = 5000 * 1000;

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

// A close or shutdown while the stitcher runs: before the handler returns
// (the system then ends Quillon), the stitcher is ended and the copy is
// gone, whether the stitcher is in the job from its start, was put into
// it, has no job, or was refused one. The stitcher is ended by itself as
// well as with its job; once the job has ended it, that call fails
// ("TerminateProcess"). The run's thread then adds nothing: no record, no
// second delete. On Windows 7 in a front end's job the stitcher is created
// breaking away from that job where it allows it. Where
// the stitcher's own job is refused, Quillon's own holds it (it joined that
// before the stitcher was created), and the handler ends the stitcher by
// itself. A stitcher outside every job of Quillon's is said to be, before
// it runs.
TEST_F(Stop, CloseWhileTheStitcherRunsEndsItAndRemovesTheCopy) {
  using OuterJob = FakeOs::OuterJob;
  struct Setup {
    const char* what;
    bool job_list;  // Windows 10 and later
    bool nested;    // Windows 8 and later
    OuterJob outer;
    int jobs_refused;  // -1: every one
    bool job;       // the stitcher is in a job of its own
    bool told;      // ... or in none of Quillon's
  };
  const Setup setups[] = {
      {"created in the job", true, true, OuterJob::kNone, 0, true, false},
      {"assigned to the job", false, true, OuterJob::kNone, 0, true, false},
      {"Windows 7, in Quillon's own job", false, false, OuterJob::kNone, 0,
       false, false},
      {"the stitcher's job refused, in Quillon's own", true, true,
       OuterJob::kNone, 1, false, false},
      {"no job", true, true, OuterJob::kNone, -1, false, true},
      {"Windows 7, broke away from the front end's job", false, false,
       OuterJob::kBreakawayOk, 0, true, false},
      {"Windows 7, the front end's job forbids breaking away", false, false,
       OuterJob::kNoBreakaway, 0, false, true},
  };
  for (uint32_t event : {win::CTRL_CLOSE_EVENT, win::CTRL_SHUTDOWN_EVENT}) {
    for (const Setup& setup : setups) {
      SCOPED_TRACE(std::string(setup.what) + ", event " +
                   std::to_string(event));
      Fresh();
      os.job_list = setup.job_list;
      os.nested_jobs = setup.nested;
      os.outer_job = setup.outer;
      if (setup.jobs_refused != 0)
        os.FailCall(Call::kCreateJob, win::ERROR_ACCESS_DENIED, 1,
                    setup.jobs_refused);
      bool returned = true;
      os.on_child_run = [&](const std::string&) {
        returned = os.DeliverControlEvent(event);
        // What the system finds when the handler returns.
        ASSERT_EQ(os.started.size(), 1u);
        EXPECT_TRUE(os.started.back().terminated);
        EXPECT_EQ(os.started.back().exit_code, 0xC000013Au);
        EXPECT_FALSE(os.Exists(kTypicalCopy));
        EXPECT_EQ(os.Contents(kTypicalScript), TypicalScriptBytes());
      };
      int code = quillon::Run(os);
      EXPECT_FALSE(returned);  // the system may end the process now
      EXPECT_TRUE(os.ended_by_system);
      EXPECT_EQ(static_cast<uint32_t>(code), 0xC000013Au);
      ASSERT_EQ(os.started.size(), 1u);
      EXPECT_EQ(os.started.back().job != kNullHandle, setup.job);
      EXPECT_EQ(Count(os.journal, "terminate job"), setup.job ? 1u : 0u);
      // The handler's: it ends the stitcher only where no job has ended it
      // first.
      EXPECT_EQ(os.calls(Call::kTerminateProcess), 1);
      EXPECT_EQ(Count(os.journal, "terminate"), setup.job ? 0u : 1u);
      EXPECT_EQ(Count(os.journal, kDeleteCopy), 1u);
      Strings records = TypicalRecords();
      if (setup.told) records.push_back(kOutsideJob);
      EXPECT_EQ(os.Contents(kLog), Crlf(records));
      EXPECT_FALSE(os.waited_forever);
    }
  }
}

// A close while the run is busy (here: creating the copy) waits for it on
// the clock, not by counting sleeps: with the timer's 15.6 ms ticks, each
// 10 ms sleep lasts a whole tick, and the close still gives up at the
// bound the user's guide gives, well before the system's 5 seconds.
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
  EXPECT_GE(waited_us, kDocumentedWaitUs);
  EXPECT_LT(waited_us, kDocumentedWaitUs + 15625);
}

// A close or shutdown has one budget, from the moment the handler is
// called. TerminateProcess only starts the end: the stitcher cannot exit
// before its pending I/O is done (TerminateProcess), which on a dead share
// or a pulled disk takes as long as it takes. The handler waits for it
// only as long as the budget lasts, and then removes the copy in any case,
// however slow the delete: it returns within the documented wait plus the
// delete's own time, which leaves the delete the rest of the system's
// 5 seconds. A stitcher that still holds its script open when the budget
// is spent keeps the copy: the delete is tried and refused.
TEST_F(Stop, CloseHasOneBudgetByTheClock) {
  struct Case {
    const char* what;
    uint32_t ends_after_ms;  // after TerminateProcess
    uint32_t delete_ms;
    bool holds_script;       // the stitcher keeps the copy open
    uint64_t handler_us;     // from the call to the return
    bool ended;              // the stitcher is gone when the handler returns
    bool copy_removed;
  };
  const uint64_t w = kDocumentedWaitUs;
  const Case cases[] = {
      {"ends at once", 0, 0, false, 0, true, true},
      {"ends within the budget", 800, 0, false, 800000, true, true},
      {"ends only later", 60000, 0, false, w, false, true},
      {"ends only later, a slow delete", 60000, 1500, false, w + 1500000,
       false, true},
      {"ends within the budget, a slow delete", 800, 2000, false, 2800000,
       true, true},
      {"ends only later, holding its script", 60000, 0, true, w, false,
       false},
  };
  for (uint32_t event : {win::CTRL_CLOSE_EVENT, win::CTRL_SHUTDOWN_EVENT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", event " + std::to_string(event));
      Fresh();
      os.terminate_delay_ms = c.ends_after_ms;
      os.delete_ms = c.delete_ms;
      bool returned = true, ended = false, copy_there = true;
      uint64_t handler_us = 0;
      Handle script = kInvalidHandle;
      os.on_child_run = [&](const std::string&) {
        if (c.holds_script)
          script = os.HoldOpen(kTypicalCopy, win::GENERIC_READ,
                               win::FILE_SHARE_READ);
        const uint64_t called = os.clock_us;
        returned = os.DeliverControlEvent(event);
        handler_us = os.clock_us - called;
        ended = os.started.back().ended;
        copy_there = os.Exists(kTypicalCopy);
      };
      quillon::Run(os);
      EXPECT_FALSE(returned);
      EXPECT_TRUE(os.ended_by_system);
      ASSERT_EQ(os.started.size(), 1u);
      EXPECT_TRUE(os.started[0].terminated);
      EXPECT_EQ(handler_us, c.handler_us);
      EXPECT_LE(handler_us, kDocumentedWaitUs + c.delete_ms * 1000ull);
      EXPECT_LT(handler_us, kWindowsTimeoutUs);
      EXPECT_EQ(ended, c.ended);
      EXPECT_EQ(copy_there, !c.copy_removed);
      EXPECT_EQ(Count(os.journal, kDeleteCopy), c.copy_removed ? 1u : 0u);
      EXPECT_EQ(os.calls(Call::kDeleteFile), 1);  // tried in any case
      EXPECT_EQ(os.Contents(kTypicalScript), TypicalScriptBytes());
      std::printf("[measure] %s, event %u: handler %.3f s, stitcher %s, "
                  "copy %s\n",
                  c.what, event, handler_us / 1e6,
                  ended ? "gone" : "still ending",
                  copy_there ? "left" : "removed");
      if (script != kInvalidHandle) os.Release(script);
    }
  }
}

// A close or shutdown while another program (a virus scanner, a sync
// client) holds the copy: the handler tries the delete again within what
// is left of its one budget, so it still returns well before the system's
// time-out, and writes no log line (the run's thread alone writes them).
TEST_F(Stop, CloseTriesAHeldCopyAgainWithinTheBudget) {
  struct Case {
    const char* what;
    int64_t release_after_ms;  // after the event; -1: never
    bool removed;
  };
  const Case cases[] = {
      {"held a moment", 500, true},
      {"held for long", -1, false},
  };
  for (uint32_t event : {win::CTRL_CLOSE_EVENT, win::CTRL_SHUTDOWN_EVENT}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", event " + std::to_string(event));
      Fresh();
      os.timer_tick_us = 15625;
      Handle holder = kInvalidHandle;
      uint64_t called = 0, handler_us = 0;
      bool copy_there = true;
      os.on_sleep = [&] {
        if (holder != kInvalidHandle && c.release_after_ms >= 0 &&
            os.clock_us >= called + c.release_after_ms * 1000) {
          os.Release(holder);
          holder = kInvalidHandle;
        }
      };
      os.on_child_run = [&](const std::string&) {
        holder = os.HoldOpen(kTypicalCopy, win::GENERIC_READ,
                             win::FILE_SHARE_READ);
        called = os.clock_us;
        os.DeliverControlEvent(event);
        handler_us = os.clock_us - called;
        copy_there = os.Exists(kTypicalCopy);
      };
      quillon::Run(os);
      EXPECT_TRUE(os.ended_by_system);
      EXPECT_EQ(os.end_reason, "the default handler");
      EXPECT_EQ(copy_there, !c.removed);
      EXPECT_LE(handler_us, kDocumentedWaitUs + 15625);
      if (c.removed) {
        EXPECT_LT(handler_us, (c.release_after_ms + 50) * 1000u);
      }
      EXPECT_EQ(os.Contents(kLog), Crlf(TypicalRecords()));
      std::printf("[measure] %s, event %u: handler %.3f s, copy %s\n",
                  c.what, event, handler_us / 1e6,
                  copy_there ? "left" : "removed");
      if (holder != kInvalidHandle) os.Release(holder);
    }
  }
}

// The busy wait and the wait for the ended stitcher share the one budget:
// a close that waited 2 s for the run's thread to start the stitcher
// waits at most what is left for the stitcher to be gone.
TEST_F(Stop, TheBusyWaitAndTheStitchersEndShareTheBudget) {
  RunState state;
  state.FixedScriptName = kTypicalCopy;
  state.FixedScriptWritten = true;
  os.AddFile(kTypicalCopy, TypicalCopyBytes());
  RunStop stop;
  stop.Begin(os, state);
  stop.BeginLaunch();  // the run's thread is starting the stitcher
  Handle process = kInvalidHandle, thread = kInvalidHandle;
  ASSERT_TRUE(os.CreateProcess("x", 5, kInvalidHandle, kInvalidHandle,
                               kInvalidHandle, kNullHandle, &process,
                               &thread));
  stop.SetProcess(process);
  os.terminate_delay_ms = 60000;
  bool running = false;
  os.on_sleep = [&] {
    if (!running && os.clock_us >= 2000000) running = stop.StartRunning();
  };
  EXPECT_FALSE(os.DeliverControlEvent(win::CTRL_CLOSE_EVENT));
  EXPECT_TRUE(running);
  EXPECT_EQ(os.clock_us, kDocumentedWaitUs);
  EXPECT_TRUE(os.started[0].terminated);
  EXPECT_FALSE(os.started[0].ended);
  EXPECT_FALSE(os.Exists(kTypicalCopy));
  os.CloseHandle(thread);
}

// A close while the stitcher is being created (a slow share, a virus
// scanner) that outlasts the budget: the launch uses nothing of the copy,
// so the handler takes the copy from it (the hold closed, the copy
// deleted) at the end of the budget, and the stitcher, once created, is
// never let run. What the launch created only the run's thread knows: the
// handler waits for it to end that (here 3 s after the event), up to the
// system's default time-out, 5 s ("HandlerRoutine", Timeouts), which ends
// Quillon if the launch is slower still.
TEST_F(Stop, CloseWhileTheLaunchOutlastsTheBudgetRemovesTheCopy) {
  for (bool launch_ends : {true, false}) {
    SCOPED_TRACE(launch_ends ? "the launch ends at 3 s" : "it does not");
    Fresh();
    RunState state;
    state.FixedScriptName = kTypicalCopy;
    state.FixedScriptWritten = true;
    os.AddFile(kTypicalCopy, TypicalCopyBytes());
    state.FixedScriptHold =
        os.CreateFile(kTypicalCopy, win::GENERIC_READ, win::FILE_SHARE_READ,
                      win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
    RunStop stop;
    stop.Begin(os, state);
    stop.BeginLaunch();  // and the run's thread takes its time
    uint64_t removed_us = 0;
    bool tried = false, ran = false;
    os.on_sleep = [&] {
      if (removed_us == 0 && !os.Exists(kTypicalCopy)) removed_us = os.clock_us;
      if (!launch_ends || os.clock_us < 3000000 || tried) return;
      tried = true;
      ran = stop.StartRunning();
      stop.EndLaunch();  // what it created, ended
    };
    EXPECT_FALSE(os.DeliverControlEvent(win::CTRL_CLOSE_EVENT));
    EXPECT_EQ(removed_us, kDocumentedWaitUs + 10000);  // by the next look
    EXPECT_EQ(state.FixedScriptHold, kInvalidHandle);
    EXPECT_FALSE(os.Exists(kTypicalCopy));
    EXPECT_EQ(os.clock_us, launch_ends ? 3000000u : kWindowsTimeoutUs);
    EXPECT_EQ(os.end_reason,
              launch_ends ? "the default handler" : "the time-out");
    EXPECT_EQ(tried, launch_ends);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(stop.StartRunning());
    EXPECT_FALSE(stop.TakeOver());
  }
}

// Windows ends the process when the handler has not returned within the
// close's time-out, whatever it is doing ("HandlerRoutine", Timeouts:
// SPI_GETHUNGAPPTIMEOUT, 5 s unless the user changed it). Shortened below
// Quillon's budget, it ends Quillon while the handler still waits for a
// stitcher slow to end: the copy's removal comes too late, and the copy
// stays.
TEST_F(Stop, ATimeOutShorterThanTheBudgetLeavesTheCopy) {
  os.hung_app_timeout_ms = 2000;
  os.terminate_delay_ms = 60000;
  bool returned = true;
  os.on_child_run = [&](const std::string&) {
    returned = os.DeliverControlEvent(win::CTRL_CLOSE_EVENT);
  };
  quillon::Run(os);
  EXPECT_FALSE(returned);
  EXPECT_TRUE(os.ended_by_system);
  EXPECT_EQ(os.end_reason, "the time-out");
  EXPECT_TRUE(os.Exists(kTypicalCopy));
  EXPECT_EQ(Count(os.journal, kDeleteCopy), 0u);
  EXPECT_EQ(os.Contents(kTypicalScript), TypicalScriptBytes());
}

// Windows XP and Server 2003 end no process at the time-out: they show a
// box that asks the user whether to end it ("HandlerRoutine" as Microsoft
// documented it for them: "The system also displays this dialog box if the
// process does not respond within a certain time-out period (5 seconds for
// CTRL_CLOSE_EVENT, and 20 seconds for CTRL_LOGOFF_EVENT or
// CTRL_SHUTDOWN_EVENT)"). The handler goes on meanwhile: the same close as
// above ends its wait for the slow stitcher at its budget, removes the copy,
// and the default handler then ends Quillon.
TEST_F(Stop, OnWindowsXpATimeOutShowsABoxAndTheCopyIsRemoved) {
  os.ModelWindows(FakeOs::Windows::kXp);
  os.hung_app_timeout_ms = 2000;
  os.terminate_delay_ms = 60000;
  bool returned = true;
  os.on_child_run = [&](const std::string&) {
    returned = os.DeliverControlEvent(win::CTRL_CLOSE_EVENT);
  };
  quillon::Run(os);
  EXPECT_FALSE(returned);
  EXPECT_EQ(os.end_program_boxes, 1);
  EXPECT_TRUE(os.ended_by_system);
  EXPECT_EQ(os.end_reason, "the default handler");
  EXPECT_FALSE(os.Exists(kTypicalCopy));
  EXPECT_EQ(Count(os.journal, kDeleteCopy), 1u);
  EXPECT_EQ(os.Contents(kTypicalScript), TypicalScriptBytes());
}

// A logoff reaches the processes of services and of tasks that run
// whether or not a user is logged on, and it comes when any user logs
// off, naming none. Their default handler does not end them on it; a
// handler that returns TRUE has the system end the process once it
// returns ("HandlerRoutine"). Quillon answers as the stitcher's own
// default handler does: it goes on, and so does the stitcher. While the
// stitcher runs, Quillon waits for it, removes the copy and gives its exit
// code; before it runs, the run goes on as if nothing had come.
TEST_F(Stop, LogoffIsTheStitchersToAnswer) {
  struct Case {
    const char* moment;
    Call call;  // Call::kCount: while the stitcher runs
    int nth;
  };
  // Console writes: the banner, "Processing", two "Fixed", "Cannot fix",
  // "Writing script to", "Exec".
  const Case cases[] = {
      {"while the stitcher runs", Call::kCount, 0},
      {"during the banner", Call::kConsoleWrite, 1},
      {"between image lines", Call::kConsoleWrite, 3},
      {"while the copy is written", Call::kWriteFile, 1},
      {"as the launch is logged", Call::kConsoleWrite, 7},
      {"while the stitcher is created", Call::kCreateProcess, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    Fresh();
    os.service = true;
    os.stitcher_default_handler = true;
    bool handled = true;
    if (c.call == Call::kCount) {
      os.on_child_run = [&](const std::string&) {
        handled = os.DeliverControlEvent(win::CTRL_LOGOFF_EVENT);
        EXPECT_TRUE(os.Exists(kTypicalCopy));  // the stitcher still reads it
      };
    } else {
      os.ControlEventAt(c.call, c.nth, win::CTRL_LOGOFF_EVENT);
    }
    EXPECT_EQ(quillon::Run(os), 4);
    EXPECT_EQ(Count(os.journal, "event 5"), 1u);
    if (c.call == Call::kCount) {
      EXPECT_FALSE(handled);
    }
    EXPECT_FALSE(os.ended_by_system);
    EXPECT_EQ(os.Contents(kLog), Crlf(TypicalRecords()));
    EXPECT_EQ(os.console, Crlf({kBanner}) + Crlf(TypicalRecords()));
    ASSERT_EQ(os.started.size(), 1u);
    EXPECT_TRUE(os.started[0].ran);
    EXPECT_FALSE(os.started[0].terminated);
    EXPECT_FALSE(os.started[0].ended_by_own_handler);
    EXPECT_EQ(Count(os.journal, kDeleteCopy), 1u);
    ExpectCleanMachine();
  }
}

// A close while the console holds the "Writing script to" line (a
// selection, a paused console, a pipe nobody reads) or refuses it: the
// copy is written and held by then, not half-written, so the handler takes
// the run over at once and removes it. No stitcher is started. The pass's
// records are still held back then, to be appended together: the system
// ends the process before they reach the log.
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
    EXPECT_EQ(os.Contents(kLog), "");
    ExpectCleanMachine();
  }
}

// A close before the launch: the handler removes the copy, and no
// stitcher is started after it. The system ends the process before the
// "Exec" line is written.
TEST_F(Stop, CloseBeforeTheLaunchRemovesTheCopyAndStartsNothing) {
  os.ControlEventAt(Call::kConsoleWrite, 7, win::CTRL_CLOSE_EVENT);  // "Exec"
  EXPECT_EQ(static_cast<uint32_t>(quillon::Run(os)), 0xC000013Au);
  auto event = std::find(os.journal.begin(), os.journal.end(), "event 2");
  ASSERT_NE(event, os.journal.end());
  ASSERT_NE(event + 1, os.journal.end());
  EXPECT_EQ(*(event + 1), kDeleteCopy);  // before the handler returned
  EXPECT_EQ(Count(os.journal, kDeleteCopy), 1u);
  EXPECT_TRUE(os.started.empty());
  EXPECT_TRUE(os.ended_by_system);
  EXPECT_EQ(os.Contents(kLog), Crlf(FirstRecords(5)));
  ExpectCleanMachine();
}

// A shutdown in a service while the copy is written on a stalled share:
// the handler waits its budget, gives up on the write, and returns FALSE,
// which a service's default handler answers by leaving the process running
// ("HandlerRoutine"). The write completes. The run, which lost the stop,
// finds its mark before the launch: no stitcher is started (the system
// would end it in the middle of the stitch, leaving the copy), the copy
// goes, the pass's lines are in the log with no line of the stop, and the
// exit code is the stopped run's. Before the launch, after the write and
// as the launch is logged too, the mark holds.
TEST_F(Stop, ShutdownInAServiceWhileTheCopyIsWrittenStartsNoStitcher) {
  for (bool in_flight : {true, false}) {
    SCOPED_TRACE(in_flight ? "the write stalls" : "before the write");
    Fresh();
    os.service = true;
    os.stitcher_default_handler = true;
    // The pass's records are held back, so the copy is the first file
    // write.
    os.ControlEventAt(Call::kWriteFile, 1, win::CTRL_SHUTDOWN_EVENT,
                      in_flight);
    bool handled = true;
    os.after_handler = [&](uint32_t, bool h) { handled = h; };
    EXPECT_EQ(static_cast<uint32_t>(quillon::Run(os)), 0xC000013Au);
    EXPECT_FALSE(handled);
    EXPECT_FALSE(os.ended_by_system);
    EXPECT_TRUE(os.started.empty());
    EXPECT_EQ(Count(os.journal, kDeleteCopy), 1u);
    EXPECT_EQ(os.Contents(kLog), Crlf(FirstRecords(5)));
    EXPECT_EQ(os.console, Crlf({kBanner}) + Crlf(FirstRecords(5)));
    EXPECT_GE(os.slept_ms, 2500u);  // it did wait
    ExpectCleanMachine();
  }
}

// Ctrl+C and then Ctrl+Break before the stitcher starts (or the other way
// round): the run stops once, and its line names the first.
TEST_F(Stop, TheFirstOfTwoStopsIsTheOneNamed) {
  const std::pair<uint32_t, uint32_t> orders[] = {
      {win::CTRL_C_EVENT, win::CTRL_BREAK_EVENT},
      {win::CTRL_BREAK_EVENT, win::CTRL_C_EVENT},
  };
  for (const auto& order : orders) {
    // Not a structured binding: the lambda below takes the events.
    const uint32_t first = order.first, second = order.second;
    SCOPED_TRACE(first);
    Fresh();
    // Both while the script is opened.
    bool delivered = false;
    os.before_open = [&](const std::string& name, uint32_t) {
      if (delivered || name != kTypicalScript) return;
      delivered = true;
      EXPECT_TRUE(os.DeliverControlEvent(first));
      EXPECT_TRUE(os.DeliverControlEvent(second));
    };
    EXPECT_EQ(static_cast<uint32_t>(quillon::Run(os)), 0xC000013Au);
    ASSERT_TRUE(delivered);
    const std::string message = first == win::CTRL_C_EVENT
                                    ? "Run stopped by Ctrl+C"
                                    : "Run stopped by Ctrl+Break";
    EXPECT_EQ(os.Contents(kLog), Crlf({FirstRecords(1)[0], message}));
    EXPECT_TRUE(os.started.empty());
    ExpectCleanMachine();
  }
}

// What the system does with the handler's answer, for each event at each
// moment of a run, in an interactive session and in a service, with a
// stitcher that has only the system's default handler ("HandlerRoutine":
// TRUE for Ctrl+C lets the process go on, TRUE for a close, logoff or
// shutdown has the system end it; FALSE passes the event to the default
// handler, which ends the process, except on a logoff or a shutdown in a
// service; a handler that outlasts its time-out ends the process too).
// One line per case, "[stop] ...": the handler's answer, whether the
// system ends Quillon, what became of the stitcher and of the copy, and
// the exit code the front end sees.
TEST_F(Stop, WhatTheSystemDoesWithEachAnswer) {
  struct Moment {
    const char* name;
    Call call;  // Call::kCount: while the stitcher runs
    int nth;
  };
  // Console writes: the banner, "Processing", two "Fixed", "Cannot fix",
  // "Writing script to", "Exec".
  const Moment moments[] = {
      {"before the launch", Call::kConsoleWrite, 7},
      {"while the copy is written", Call::kWriteFile, 1},
      {"while the stitcher is created", Call::kCreateProcess, 1},
      {"while the stitcher runs", Call::kCount, 0},
  };
  const std::pair<uint32_t, const char*> events[] = {
      {win::CTRL_C_EVENT, "Ctrl+C"},
      {win::CTRL_BREAK_EVENT, "Ctrl+Break"},
      {win::CTRL_CLOSE_EVENT, "close"},
      {win::CTRL_LOGOFF_EVENT, "logoff"},
      {win::CTRL_SHUTDOWN_EVENT, "shutdown"},
  };
  // Cases that stop the run before the stitcher starts, in the words of
  // the lines below.
  const std::string c_stop = "TRUE; Quillon left running; stitcher never started; "
                             "copy removed by the run; exit 0xC000013A";
  const std::string c_created =
      "TRUE; Quillon left running; stitcher created, never ran; copy removed by "
      "the run; exit 0xC000013A";
  const std::string c_runs =
      "TRUE; Quillon left running; stitcher ended by its own handler; copy "
      "removed by the run; exit 0xC000013A";
  const std::string ended = "FALSE; Quillon ended by the system (the default "
                            "handler); ";
  const std::string timed_out =
      "FALSE; Quillon ended by the system (the time-out); ";
  const std::string on = "FALSE; Quillon left running; ";
  const std::string goes_on = on + "stitcher goes on; copy removed by the "
                                   "run; exit 4";
  const std::map<std::string, std::string> expected = {
      {"Ctrl+C, before the launch", c_stop},
      {"Ctrl+C, while the copy is written", c_stop},
      {"Ctrl+C, while the stitcher is created", c_created},
      {"Ctrl+C, while the stitcher runs", c_runs},
      {"close, before the launch",
       ended + "stitcher never started; copy removed by the handler; exit "
               "0xC000013A"},
      {"close, while the copy is written",
       ended + "stitcher never started; copy stays, half-written; exit "
               "0xC000013A"},
      // The handler takes the launch over when its wait is spent, removes
      // the copy, and waits for the run's thread to end what the launch
      // created; the call stands until the system's time-out ends Quillon.
      {"close, while the stitcher is created",
       timed_out + "stitcher never started; copy removed by the handler; "
                   "exit 0xC000013A"},
      {"close, while the stitcher runs",
       ended + "stitcher ended by its own handler; copy removed by the "
               "handler; exit 0xC000013A"},
      {"interactive logoff, before the launch",
       ended + "stitcher never started; copy stays; exit 0xC000013A"},
      {"interactive logoff, while the copy is written",
       ended + "stitcher never started; copy stays, half-written; exit "
               "0xC000013A"},
      {"interactive logoff, while the stitcher is created",
       ended + "stitcher never started; copy stays; exit 0xC000013A"},
      {"interactive logoff, while the stitcher runs",
       ended + "stitcher ended by its own handler; copy stays; exit "
               "0xC000013A"},
      {"service logoff, before the launch", goes_on},
      {"service logoff, while the copy is written", goes_on},
      {"service logoff, while the stitcher is created", goes_on},
      {"service logoff, while the stitcher runs", goes_on},
      {"service shutdown, before the launch",
       on + "stitcher never started; copy removed by the handler; exit "
            "0xC000013A"},
      // The handler gives up on the write (a stalled share) and leaves the
      // stop mark: the run finishes the copy, starts no stitcher and removes
      // the copy.
      {"service shutdown, while the copy is written",
       on + "stitcher never started; copy removed by the run; exit "
            "0xC000013A"},
      {"service shutdown, while the stitcher is created",
       on + "stitcher created, never ran; copy removed by the handler; exit "
            "0xC000013A"},
      {"service shutdown, while the stitcher runs",
       on + "stitcher ended by Quillon; copy removed by the handler; exit "
            "0xC000013A"},
  };
  for (bool service : {false, true}) {
    for (const auto& named : events) {
      // Not a structured binding: the lambdas below take the event.
      const uint32_t event = named.first;
      const char* const event_name = named.second;
      for (const Moment& m : moments) {
        const std::string where = std::string(service ? "service" : "interactive") +
                                  ", " + event_name + ", " + m.name;
        SCOPED_TRACE(where);
        Fresh();
        os.service = service;
        os.stitcher_default_handler = true;
        bool answered = false, handled = false, copy_then = false;
        os.after_handler = [&](uint32_t, bool h) {
          answered = true;
          handled = h;
          copy_then = os.Exists(kTypicalCopy);
        };
        if (m.call == Call::kCount) {
          os.on_child_run = [&](const std::string&) {
            os.DeliverControlEvent(event);
          };
        } else {
          os.ControlEventAt(m.call, m.nth, event);
        }
        const int code = quillon::Run(os);
        ASSERT_TRUE(answered);

        std::string stitcher = "never started";
        if (!os.started.empty()) {
          const FakeOs::Started& s = os.started.back();
          if (!s.ran)
            stitcher = "created, never ran";
          else if (s.ended_by_own_handler)
            stitcher = "ended by its own handler";
          else if (s.terminated)
            stitcher = "ended by Quillon";
          else
            stitcher = "goes on";
        }
        std::string copy;
        if (os.Exists(kTypicalCopy))
          copy = os.Contents(kTypicalCopy) == TypicalCopyBytes()
                     ? "stays"
                     : "stays, half-written";
        else
          copy = copy_then ? "removed by the run" : "removed by the handler";
        const uint32_t exit_code = os.ended_by_system
                                       ? os.system_exit_code
                                       : static_cast<uint32_t>(code);
        char exit_text[16];
        std::snprintf(exit_text, sizeof exit_text,
                      exit_code > 255 ? "0x%X" : "%u", exit_code);
        const std::string line =
            std::string(handled ? "TRUE" : "FALSE") + "; Quillon " +
            (os.ended_by_system ? "ended by the system (" + os.end_reason + ")"
                                : std::string("left running")) +
            "; stitcher " + stitcher + "; copy " + copy + "; exit " +
            exit_text;
        std::printf("[stop] %s: %s\n", where.c_str(), line.c_str());

        // Ctrl+Break as Ctrl+C; a shutdown outside a service as a close;
        // Ctrl+C and a close alike in both sessions.
        std::string key = std::string(event_name) + ", " + m.name;
        if (event == win::CTRL_BREAK_EVENT) key = std::string("Ctrl+C, ") + m.name;
        if (event == win::CTRL_SHUTDOWN_EVENT && !service)
          key = std::string("close, ") + m.name;
        if (event == win::CTRL_LOGOFF_EVENT ||
            (event == win::CTRL_SHUTDOWN_EVENT && service))
          key = std::string(service ? "service " : "interactive ") + key;
        ASSERT_EQ(expected.count(key), 1u) << key;
        EXPECT_EQ(line, expected.at(key));
        EXPECT_EQ(os.Contents(kTypicalScript), TypicalScriptBytes());
      }
    }
  }
}

// The moments of a run: each call it makes, by kind and number, as a
// clean run on |os|'s system makes them.
std::vector<std::pair<Call, int>> MomentsOf(const FakeOs& fresh) {
  FakeOs os = fresh;
  os.record_calls = true;
  quillon::Run(os);
  std::vector<std::pair<Call, int>> moments;
  std::map<Call, int> made;
  for (Call call : os.call_order) moments.emplace_back(call, ++made[call]);
  return moments;
}

constexpr uint32_t kCancel = 0xFFFFu;  // TerminateProcess on Quillon

const std::pair<uint32_t, const char*> kEnds[] = {
    {kCancel, "Cancel"},
    {win::CTRL_C_EVENT, "Ctrl+C"},
    {win::CTRL_BREAK_EVENT, "Ctrl+Break"},
    {win::CTRL_CLOSE_EVENT, "close"},
    {win::CTRL_LOGOFF_EVENT, "logoff"},
    {win::CTRL_SHUTDOWN_EVENT, "shutdown"},
};

// Runs |staged| once for each moment with |event| (or a Cancel) coming
// then: at each call of the run, just before the call or while it is in
// flight; and while the stitcher runs. Quillon then ends: by the system, or
// when its run is over. Gives the moments tried, in the order of the run,
// and those that left a stitcher behind.
std::pair<Strings, Strings> StitchersLeftAtEachMoment(const FakeOs& staged,
                                                      uint32_t event) {
  const auto moments = MomentsOf(staged);
  Strings tried, left;
  for (size_t m = 0; m <= 2 * moments.size(); ++m) {
    FakeOs os = staged;
    std::string moment = "while the stitcher runs";
    if (m < 2 * moments.size()) {
      const auto& [call, nth] = moments[m / 2];
      const bool in_flight = m % 2 == 1;
      moment = std::string(in_flight ? "in " : "before ") +
               FakeOs::CallName(call) + " " + std::to_string(nth);
      if (event == kCancel)
        os.TerminateQuillonAt(call, nth, in_flight);
      else
        os.ControlEventAt(call, nth, event, in_flight);
    } else {
      os.on_child_run = [&](const std::string&) {
        if (event == kCancel)
          os.TerminateQuillon();
        else
          os.DeliverControlEvent(event);
      };
    }
    quillon::Run(os);
    os.ExitProcess();
    tried.push_back(moment);
    if (os.StitchersLeft() != 0) left.push_back(moment);
    EXPECT_EQ(os.Contents(kTypicalScript), TypicalScriptBytes()) << moment;
  }
  return {tried, left};
}

// The line a table prints for one system and event.
std::string LeftLine(const std::string& system, const char* event,
                     size_t left, size_t tried) {
  return system + ", " + event + ": stitchers left after Quillon at " +
         std::to_string(left) + " of " + std::to_string(tried) + " moments";
}

// Each moment that left a stitcher, on a line of its own.
std::string Listed(const Strings& moments) {
  std::string listed;
  for (const std::string& m : moments) listed += "\n  " + m;
  return listed;
}

// Nothing Quillon creates outlives it. Whatever ends Quillon, at whatever
// moment of a run, no stitcher is left once Quillon has ended: a front
// end's Cancel (TerminateProcess on Quillon: no handler runs, and ending a
// process ends none of its children, "Terminating a Process"), a close,
// logoff or shutdown (the handler runs on a thread of its own while the
// run's thread stands in its call, and the system then ends Quillon or,
// in a service, may not: "HandlerRoutine"), Ctrl+C and Ctrl+Break. At
// each call of the run, the end comes just before the call, or while the
// call is in flight (a call that starts before the end finishes after
// it); and while the stitcher runs. Termination is asynchronous
// ("TerminateProcess": a process cannot exit before its pending I/O is
// done): a stitcher that has been ended and is finishing counts as ended.
// One line per system and event, "[stop] ...": the moments tried and how
// many of them left a stitcher behind.
//
// Windows 10 creates the stitcher inside its job; Windows 8, 7, Vista and
// XP create it inside Quillon's own (joined first), Windows 8 nesting the
// stitcher's job inside that ("Job Objects", "Nested Jobs"). On XP a
// handler that outlasts its time-out gets a box rather than its end
// ("HandlerRoutine" for XP): the system ends Quillon when the user answers.
TEST_F(Stop, NoStitcherOutlivesQuillonAtAnyMoment) {
  using Windows = FakeOs::Windows;
  struct System {
    const char* name;
    Windows windows;
    bool service;
  };
  const System systems[] = {
      {"Windows 10", Windows::k10, false},
      {"Windows 8", Windows::k8, false},
      {"Windows 7", Windows::k7, false},
      {"Vista", Windows::kVista, false},
      {"Windows XP", Windows::kXp, false},
      {"Windows 10, a service", Windows::k10, true},
      {"Windows 8, a service", Windows::k8, true},
      {"Windows 7, a service", Windows::k7, true},
      {"Vista, a service", Windows::kVista, true},
      {"Windows XP, a service", Windows::kXp, true},
  };
  for (const System& system : systems) {
    Fresh();
    os.ModelWindows(system.windows);
    os.service = system.service;
    os.stitcher_default_handler = true;
    os.terminate_delay_ms = 40;
    for (const auto& [event, event_name] : kEnds) {
      const auto [tried, left] = StitchersLeftAtEachMoment(os, event);
      const std::string line =
          LeftLine(system.name, event_name, left.size(), tried.size());
      std::printf("[stop] %s\n", line.c_str());
      EXPECT_EQ(line, LeftLine(system.name, event_name, 0, tried.size()))
          << Listed(left);
    }
  }
}

// Windows 7 in a front end's job (Task Scheduler, RunAs, a remote
// desktop's start program): Quillon cannot join a job of its own there
// ("AssignProcessToJobObject": one job per process before Windows 8).
// Where the front end's job allows breaking away, the stitcher is created
// outside it and then put into Quillon's job ("Process Creation Flags",
// CREATE_BREAKAWAY_FROM_JOB): between those two calls it is in no job of
// Quillon's. A Cancel there leaves it, suspended; so does a close or a
// shutdown whose handler the system ends while that creation is still in
// flight (the handler ends a stitcher it knows, but one still being created
// only the run's thread will know); no order of calls avoids that on
// Windows 7. Where the front end's job forbids breaking away, the stitcher
// is in no job of Quillon's at all, as the run says ("Cancel will not end
// the stitcher"): a Cancel leaves it from its creation on, suspended until
// it is let run (then it runs to its end). A logoff ends the processes of
// a user's own session as a Cancel does ("HandlerRoutine"). Everything
// else ends the stitcher.
TEST_F(Stop, OnWindows7InAFrontEndsJobOnlyWhatNoOrderAvoidsLeavesTheStitcher) {
  using OuterJob = FakeOs::OuterJob;
  struct System {
    const char* name;
    OuterJob outer;
    bool service;
    // The first and last moment at which a Cancel leaves the stitcher.
    const char* cancel_first;
    const char* cancel_last;
    const char* created;  // the stitcher's creation, in flight
  };
  // Calls: the stitcher's job, Quillon's own, refused, and let go; the
  // stitcher created breaking away (refused where the front end's job
  // forbids it, and created once more in that job).
  const System systems[] = {
      {"Windows 7, breaking away allowed", OuterJob::kBreakawayOk, false,
       "in CreateProcess 1", "before AssignProcess 1", "in CreateProcess 1"},
      {"Windows 7, breaking away forbidden", OuterJob::kNoBreakaway, false,
       "in CreateProcess 2", "before ResumeThread 1", "in CreateProcess 2"},
      {"Windows 7, breaking away allowed, a service",
       OuterJob::kBreakawayOk, true, "in CreateProcess 1",
       "before AssignProcess 1", "in CreateProcess 1"},
      {"Windows 7, breaking away forbidden, a service",
       OuterJob::kNoBreakaway, true, "in CreateProcess 2",
       "before ResumeThread 1", "in CreateProcess 2"},
  };
  for (const System& system : systems) {
    Fresh();
    os.ModelWindows(FakeOs::Windows::k7);
    os.outer_job = system.outer;
    os.service = system.service;
    os.stitcher_default_handler = true;
    os.terminate_delay_ms = 40;
    for (const auto& [event, event_name] : kEnds) {
      const auto [tried, left] = StitchersLeftAtEachMoment(os, event);
      const std::string line =
          LeftLine(system.name, event_name, left.size(), tried.size());
      std::printf("[stop] %s\n", line.c_str());
      Strings expected;
      if (event == kCancel ||
          (event == win::CTRL_LOGOFF_EVENT && !system.service)) {
        auto first = std::find(tried.begin(), tried.end(),
                               system.cancel_first);
        auto last = std::find(tried.begin(), tried.end(),
                              system.cancel_last);
        ASSERT_LT(last, tried.end());
        expected.assign(first, last + 1);
      } else if (event == win::CTRL_CLOSE_EVENT ||
                 (event == win::CTRL_SHUTDOWN_EVENT && !system.service)) {
        expected = {system.created};
      }
      EXPECT_EQ(Listed(left), Listed(expected)) << line;
    }
  }
}

}  // namespace
}  // namespace quillon
