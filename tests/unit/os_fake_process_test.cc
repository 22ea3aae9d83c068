// The double's processes and jobs where they stand for what Wine does
// not show: they answer as Microsoft's documents say Windows does, since
// the stop and launch tests rely on their answers.
#include <gtest/gtest.h>

#include "os/os_fake.h"

namespace quillon {
namespace {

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

}  // namespace
}  // namespace quillon
