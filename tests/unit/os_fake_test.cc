// The double where it stands for what Wine does not show: it answers as
// Microsoft's documents say Windows does, since the stop and launch tests
// rely on its answers.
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

// "TerminateProcess": after a process has terminated, the call fails with
// ERROR_ACCESS_DENIED.
TEST(FakeOs, TerminateProcessFailsOnceTheProcessHasEnded) {
  FakeOs os;
  Handle process = kNullHandle, thread = kNullHandle;
  ASSERT_TRUE(os.CreateProcess("x", 5, kInvalidHandle, kInvalidHandle,
                               kInvalidHandle, kNullHandle, &process,
                               &thread));
  EXPECT_TRUE(os.TerminateProcess(process, 9));  // suspended, not ended
  EXPECT_FALSE(os.TerminateProcess(process, 8));
  EXPECT_EQ(os.LastError(), win::ERROR_ACCESS_DENIED);
  uint32_t code = 0;
  ASSERT_TRUE(os.GetExitCodeProcess(process, &code));
  EXPECT_EQ(code, 9u);

  Handle ran = kNullHandle;
  ASSERT_TRUE(os.CreateProcess("y", 5, kInvalidHandle, kInvalidHandle,
                               kInvalidHandle, kNullHandle, &ran, nullptr));
  EXPECT_FALSE(os.TerminateProcess(ran, 8));  // it ran to its end
  EXPECT_EQ(os.LastError(), win::ERROR_ACCESS_DENIED);
}

// "DeleteFile": it fails while another handle to the file was opened
// without FILE_SHARE_DELETE ("CreateFile", dwShareMode). Otherwise the
// file is marked for deletion and goes when its last handle closes; opens
// of it fail with ERROR_ACCESS_DENIED meanwhile.
TEST(FakeOs, DeleteFileWaitsForHandlesThatShareDeleting) {
  for (uint32_t share : {win::FILE_SHARE_READ,
                         win::FILE_SHARE_READ | win::FILE_SHARE_DELETE}) {
    SCOPED_TRACE(share);
    FakeOs os;
    os.AddFile(kFile, "x");
    Handle other = os.HoldOpen(kFile, win::GENERIC_READ, share);
    const bool shared = share & win::FILE_SHARE_DELETE;
    EXPECT_EQ(os.DeleteFile(kFile), shared);
    if (!shared) {
      EXPECT_EQ(os.LastError(), win::ERROR_SHARING_VIOLATION);
    }
    EXPECT_TRUE(os.Exists(kFile));
    const Handle again =
        os.CreateFile(kFile, win::GENERIC_READ,
                      win::FILE_SHARE_READ | win::FILE_SHARE_DELETE,
                      win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(again == kInvalidHandle, shared);
    if (again == kInvalidHandle)
      EXPECT_EQ(os.LastError(), win::ERROR_ACCESS_DENIED);
    else
      os.CloseHandle(again);
    os.Release(other);
    EXPECT_EQ(os.Exists(kFile), !shared);
  }
}

// The double's identities as Windows gives them: one file by all its names
// (a hard link too), another for a copy, and a volume per drive.
TEST(FakeOs, FileIdTellsAFileByAnyName) {
  FakeOs os;
  os.AddFile("C:\\a\\one.bin", "bytes");
  os.AddHardLink("C:\\a\\link.bin", "C:\\a\\one.bin");
  os.AddFile("C:\\a\\copy.bin", "bytes");
  os.AddFile("D:\\one.bin", "bytes");
  auto id = [&](const std::string& name) {
    Os::FileIdentity out;
    Handle h = os.CreateFile(name, 0, 7, win::OPEN_EXISTING,
                             win::FILE_ATTRIBUTE_NORMAL);
    EXPECT_NE(h, kInvalidHandle) << name;
    EXPECT_TRUE(os.FileId(h, &out)) << name;
    os.CloseHandle(h);
    return out;
  };
  const Os::FileIdentity one = id("C:\\a\\one.bin");
  const Os::FileIdentity link = id("c:\\A\\LINK.bin");
  const Os::FileIdentity copy = id("C:\\a\\copy.bin");
  const Os::FileIdentity other = id("D:\\one.bin");
  EXPECT_EQ(one.size, 5u);
  EXPECT_TRUE(one.volume == link.volume && one.index == link.index);
  EXPECT_TRUE(one.volume == copy.volume && one.index != copy.index);
  EXPECT_NE(one.volume, other.volume);
  // The name that held the bytes goes; the file lives on under the link.
  EXPECT_TRUE(os.DeleteFile("C:\\a\\one.bin"));
  EXPECT_EQ(id("C:\\a\\link.bin").index, one.index);
}

// "CreateFile", dwShareMode, and "Creating and Opening Files": an open is
// refused with a sharing violation when it asks for an access that a
// handle already open does not share, or when it does not share an access
// that handle has. Each rule on its own decides a row here.
TEST(FakeOs, OpensShareAsCreateFileSays) {
  const uint32_t R = win::GENERIC_READ, W = win::GENERIC_WRITE;
  const uint32_t SR = win::FILE_SHARE_READ, SW = win::FILE_SHARE_WRITE;
  struct Case {
    const char* what;
    uint32_t held_access, held_share, access, share;
    bool opens;
  };
  const Case cases[] = {
      {"read, both sharing reading", R, SR, R, SR, true},
      {"read, held sharing nothing", R, 0, R, SR, false},
      {"read, held with no access, sharing nothing", 0, 0, R, SR | SW,
       false},
      {"write, held sharing reading", R, SR, W, SR | SW, false},
      {"read, not sharing the holder's writing", W, SR | SW, R, SR, false},
      {"read, not sharing the holder's reading", R, SR, R, SW, false},
      {"write, each sharing the other's", R, SR | SW, W, SR, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOs os;
    os.AddFile(kFile, "x");
    const Handle held = os.HoldOpen(kFile, c.held_access, c.held_share);
    const Handle h = os.CreateFile(kFile, c.access, c.share,
                                   win::OPEN_EXISTING,
                                   win::FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(h != kInvalidHandle, c.opens);
    if (h == kInvalidHandle)
      EXPECT_EQ(os.LastError(), win::ERROR_SHARING_VIOLATION);
    else
      os.CloseHandle(h);
    os.Release(held);
  }
}

// "Job Objects": a process in a job creates its children in it. Quillon
// joins a kill-on-close job of its own (AssignProcessToJobObject on
// itself), which Windows 7 and earlier refuse to a process already in a
// job, the front end's too; Windows 8 and later nest it. A child then
// cannot break away ("Process Creation Flags": the job must allow it), and
// before Windows 8 cannot be put into a second job. When Quillon ends, its
// handles close, and the job ends what is in it ("JOBOBJECT_BASIC_LIMIT_
// INFORMATION", JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE).
TEST(FakeOs, AJobOfQuillonsOwnHoldsWhatItCreates) {
  using OuterJob = FakeOs::OuterJob;
  struct Case {
    const char* what;
    bool nested;
    OuterJob outer;
    bool joins;
    bool assigned;  // the child put into a second job
  };
  const Case cases[] = {
      {"Windows 10", true, OuterJob::kNone, true, true},
      {"Windows 8, in a front end's job", true, OuterJob::kNoBreakaway, true,
       true},
      {"Windows 7", false, OuterJob::kNone, true, false},
      {"Windows 7, in a front end's job", false, OuterJob::kBreakawayOk,
       false, false},
      // Its children are in no job at all.
      {"Windows 7, in a job that lets children out", false,
       OuterJob::kSilentBreakaway, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOs os;
    os.nested_jobs = c.nested;
    os.outer_job = c.outer;
    Handle own = kNullHandle, other = kNullHandle;
    ASSERT_TRUE(os.CreateKillOnCloseJob(&own));
    ASSERT_TRUE(os.CreateKillOnCloseJob(&other));
    EXPECT_EQ(os.JoinJob(own), c.joins);
    if (!c.joins) {
      EXPECT_EQ(os.LastError(), win::ERROR_ACCESS_DENIED);
    }
    Handle process = kNullHandle, thread = kNullHandle;
    ASSERT_TRUE(os.CreateProcess("x", 5, kInvalidHandle, kInvalidHandle,
                                 kInvalidHandle, kNullHandle, &process,
                                 &thread));
    EXPECT_EQ(os.started[0].own_job, c.joins ? own : kNullHandle);
    EXPECT_EQ(os.AssignProcessToJob(other, process), c.assigned);
    os.BreakAwayFromJob(true);
    Handle away = kNullHandle, away_thread = kNullHandle;
    EXPECT_EQ(os.CreateProcess("y", 5, kInvalidHandle, kInvalidHandle,
                               kInvalidHandle, kNullHandle, &away,
                               &away_thread),
              !c.joins);
    os.BreakAwayFromJob(false);
    // Quillon ends: its jobs end what is in them; a child in no job of its
    // own stays, suspended.
    os.ExitProcess();
    EXPECT_FALSE(os.ended_by_system);
    EXPECT_EQ(os.started[0].ended, c.joins || c.assigned);
    EXPECT_EQ(os.StitchersLeft(),
              (c.joins || c.assigned ? 0 : 1) + (c.joins ? 0 : 1));
    EXPECT_EQ(os.open_handles(), 0);
  }
}

// Closing its last handle to a kill-on-close job that Quillon itself is in
// ends Quillon too, and so does TerminateJobObject on it: "all processes
// associated with the job" ("JOBOBJECT_BASIC_LIMIT_INFORMATION",
// "TerminateJobObject").
TEST(FakeOs, AJobOfQuillonsOwnEndsQuillonWithIt) {
  for (bool terminate : {false, true}) {
    FakeOs os;
    Handle own = kNullHandle;
    ASSERT_TRUE(os.CreateKillOnCloseJob(&own));
    ASSERT_TRUE(os.JoinJob(own));
    if (terminate)
      os.TerminateJob(own, 1);
    else
      os.CloseHandle(own);
    EXPECT_TRUE(os.ended_by_system);
    EXPECT_EQ(os.end_reason, terminate ? "TerminateJobObject"
                                       : "the close of its own job");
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
