// The double's console control events, and Quillon's end in the middle of
// a call, where they stand for what Wine does not show: the process ends as
// Microsoft's documents say Windows ends it, since the stop and launch tests
// rely on it.
#include <gtest/gtest.h>

#include "os/os_fake.h"

namespace quillon {
namespace {

const char kFile[] = "D:\\shots\\pano.txt.tmp.txt";

// The handler under test: it spends |handler_ms| on the clock, tries to
// delete kFile, and gives |answer|.
FakeOs* handler_os = nullptr;
bool answer = false;
uint32_t handler_ms = 0;
bool Handler(uint32_t) {
  if (handler_ms) handler_os->Sleep(handler_ms);
  handler_os->DeleteFile(kFile);
  return answer;
}

// "HandlerRoutine": the handlers run until one returns TRUE; if none does,
// the default handler ends the process. TRUE for Ctrl+C or Ctrl+Break lets
// the process go on; TRUE for a close, logoff or shutdown has the system
// end it once the handler returns. A service's default handler does not
// end it on a logoff or a shutdown. A process the system ends loses its
// handles (a kill-on-close job ends what is in it), and does nothing more.
TEST(FakeOs, EndsTheProcessAsTheSystemDoesWithEachAnswer) {
  struct Case {
    uint32_t event;
    bool service;
    bool answer;
    const char* ends;  // why the system ends the process; "" when it does not
  };
  const char* const kTrue = "its handler's TRUE";
  const char* const kDefault = "the default handler";
  const Case cases[] = {
      {win::CTRL_C_EVENT, false, true, ""},
      {win::CTRL_C_EVENT, false, false, kDefault},
      {win::CTRL_BREAK_EVENT, true, true, ""},
      {win::CTRL_BREAK_EVENT, true, false, kDefault},
      {win::CTRL_CLOSE_EVENT, false, true, kTrue},
      {win::CTRL_CLOSE_EVENT, false, false, kDefault},
      {win::CTRL_CLOSE_EVENT, true, false, kDefault},
      {win::CTRL_LOGOFF_EVENT, false, true, kTrue},
      {win::CTRL_LOGOFF_EVENT, false, false, kDefault},
      {win::CTRL_LOGOFF_EVENT, true, true, kTrue},
      {win::CTRL_LOGOFF_EVENT, true, false, ""},
      {win::CTRL_SHUTDOWN_EVENT, false, true, kTrue},
      {win::CTRL_SHUTDOWN_EVENT, false, false, kDefault},
      {win::CTRL_SHUTDOWN_EVENT, true, true, kTrue},
      {win::CTRL_SHUTDOWN_EVENT, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "event " << c.event
                                    << (c.service ? ", service" : "")
                                    << (c.answer ? ", TRUE" : ", FALSE"));
    FakeOs os;
    os.service = c.service;
    handler_os = &os;
    answer = c.answer;
    handler_ms = 0;
    ASSERT_TRUE(os.AddControlHandler(&Handler));
    Handle job = kNullHandle, process = kNullHandle, thread = kNullHandle;
    ASSERT_TRUE(os.CreateKillOnCloseJob(&job));
    ASSERT_TRUE(os.CreateProcess("x", 5, kInvalidHandle, kInvalidHandle,
                                 kInvalidHandle, job, &process, &thread));
    EXPECT_EQ(os.DeliverControlEvent(c.event), c.answer);
    const bool ends = *c.ends != '\0';
    EXPECT_EQ(os.ended_by_system, ends);
    EXPECT_EQ(os.end_reason, c.ends);
    EXPECT_EQ(os.started[0].ended, ends);  // with the job
    os.AddFile(kFile, "x");
    EXPECT_EQ(os.DeleteFile(kFile), !ends);
    EXPECT_EQ(os.Exists(kFile), ends);
  }
}

// "HandlerRoutine", Timeouts: whatever the handler answers, the system
// ends the process when it has not returned within the event's time-out:
// SPI_GETHUNGAPPTIMEOUT for a close, SPI_GETWAITTOKILLTIMEOUT for a logoff
// and for a shutdown outside a service, SPI_GETWAITTOKILLSERVICETIMEOUT for
// a shutdown in a service; none for Ctrl+C. What the handler does after the
// time-out does not happen.
TEST(FakeOs, EndsAHandlerThatOutlastsItsTimeOut) {
  struct Case {
    uint32_t event;
    bool service;
    uint32_t timeout_ms;  // 0: none
  };
  const Case cases[] = {
      {win::CTRL_C_EVENT, false, 0},
      {win::CTRL_CLOSE_EVENT, true, 5000},
      {win::CTRL_LOGOFF_EVENT, false, 5000},
      {win::CTRL_LOGOFF_EVENT, true, 5000},
      {win::CTRL_SHUTDOWN_EVENT, false, 5000},
      {win::CTRL_SHUTDOWN_EVENT, true, 20000},
  };
  for (const Case& c : cases) {
    for (bool late : {false, true}) {
      SCOPED_TRACE(testing::Message() << "event " << c.event
                                      << (c.service ? ", service" : "")
                                      << (late ? ", late" : ", in time"));
      FakeOs os;
      os.service = c.service;
      os.AddFile(kFile, "x");
      handler_os = &os;
      // An answer that leaves the process running, where there is one.
      answer = c.event == win::CTRL_C_EVENT;
      const uint32_t limit = c.timeout_ms ? c.timeout_ms : 60000;
      handler_ms = late ? limit : limit - 10;
      ASSERT_TRUE(os.AddControlHandler(&Handler));
      os.DeliverControlEvent(c.event);
      const bool timed_out = late && c.timeout_ms != 0;
      EXPECT_EQ(os.Exists(kFile), timed_out);
      EXPECT_EQ(os.end_reason == "the time-out", timed_out) << os.end_reason;
    }
  }
}

// "Terminating a Process": a thread inside a system call when its process
// is ended finishes the call; then every handle of the process closes. A
// CreateProcess that a close interrupts in flight still creates the
// process: a kill-on-close job it is in ends it with Quillon, and nothing
// else does ("ExitProcess": ending a process does not end its children).
// An event that comes before the call leaves it undone.
TEST(FakeOs, ACallInFlightFinishesBeforeTheProcessEnds) {
  for (bool in_flight : {false, true}) {
    for (bool in_job : {false, true}) {
      for (bool terminate : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << (in_flight ? "in flight" : "before the call")
                     << (in_job ? ", in a job" : "")
                     << (terminate ? ", TerminateProcess" : ", close"));
        FakeOs os;
        handler_os = &os;
        answer = false;
        handler_ms = 0;
        ASSERT_TRUE(os.AddControlHandler(&Handler));
        Handle job = kNullHandle;
        ASSERT_TRUE(os.CreateKillOnCloseJob(&job));
        if (terminate)
          os.TerminateQuillonAt(FakeOs::Call::kCreateProcess, 1, in_flight);
        else
          os.ControlEventAt(FakeOs::Call::kCreateProcess, 1,
                            win::CTRL_CLOSE_EVENT, in_flight);
        Handle process = kNullHandle, thread = kNullHandle;
        const bool created =
            os.CreateProcess("x", 5, kInvalidHandle, kInvalidHandle,
                             kInvalidHandle, in_job ? job : kNullHandle,
                             &process, &thread);
        EXPECT_TRUE(os.ended_by_system);
        EXPECT_EQ(os.end_reason,
                  terminate ? "TerminateProcess" : "the default handler");
        EXPECT_EQ(created, in_flight);
        EXPECT_EQ(os.started.size(), in_flight ? 1u : 0u);
        // Nothing runs after it: the next call fails, and its handles are
        // gone by then.
        EXPECT_FALSE(os.ResumeThread(thread));
        EXPECT_EQ(os.open_handles(), 0);
        EXPECT_EQ(os.StitchersLeft(), in_flight && !in_job ? 1 : 0);
        if (in_flight) {
          EXPECT_FALSE(os.started[0].ran);
        }
      }
    }
  }
}

}  // namespace
}  // namespace quillon
