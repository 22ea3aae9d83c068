// What a front end and a user see of Quillon where real Windows does what
// Wine does not show: the double models the documented behaviour.
#include <gtest/gtest.h>

#include <string>

#include "log/console.h"
#include "os/errors.h"
#include "run/main_run.h"
#include "test_util.h"

namespace quillon {
namespace {

// Microsoft's "Creation of a Console" and "Process Creation Flags": a
// console program that a process without a console starts, without
// DETACHED_PROCESS, gets a console of its own, whose window pops up and
// takes its output unless it is given standard handles. A front end that
// starts Quillon detached, with its output on a file or pipe, reads the
// stitcher's output there only when the stitcher starts as Quillon did.
// With a console, the stitcher shares it, as it always did.
TEST(FrontEnd, StitcherStartsAsTheFrontEndStartedQuillon) {
  using Out = FakeOs::StdOut;
  struct Case {
    bool has_console;
    Out out;
    Handle output;  // the standard output the stitcher is given
  };
  const Case cases[] = {
      {true, Out::kChar, kInvalidHandle},
      {true, Out::kPipe, kInvalidHandle},
      {false, Out::kDisk, 7},
      {false, Out::kPipe, 7},
      {false, Out::kNone, kNullHandle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.has_console ? "console" : "detached");
    FakeOs os;
    StageTypicalRun(os);
    os.has_console = c.has_console;
    os.std_out = c.out;
    EXPECT_EQ(quillon::Run(os), 0);
    ASSERT_EQ(os.started.size(), 1u);
    const FakeOs::Started& s = os.started[0];
    EXPECT_FALSE(s.console_window);
    EXPECT_EQ(s.detached, !c.has_console);
    EXPECT_EQ(s.std_output, c.output);
    EXPECT_EQ(s.std_input,
              c.has_console ? kInvalidHandle : FakeOs::kStdInHandle);
    EXPECT_EQ(s.std_error,
              c.has_console ? kInvalidHandle : FakeOs::kStdErrHandle);
    EXPECT_EQ(s.command_line, kTypicalExec);
    EXPECT_FALSE(os.Exists(kTypicalCopy));
  }
}

// Microsoft's "SetErrorMode" and "SetThreadErrorMode": a file call on a
// drive without media shows the system's box "There is no disk in the
// drive" and waits for the user, unless SEM_FAILCRITICALERRORS is in the
// mode; a front end that runs Quillon hidden would wait for ever.
// "GetErrorMode": a child inherits its parent's mode, so whatever Quillon
// sets for itself must not reach the stitcher. Vista has no thread mode.
TEST(FrontEnd, NoErrorBoxAndTheStitcherGetsTheFrontEndsErrorMode) {
  for (bool windows7 : {true, false}) {
    for (uint32_t mode : {0u, 0x8000u}) {  // SEM_NOOPENFILEERRORBOX
      SCOPED_TRACE(windows7 ? "Windows 7 and later" : "Vista");
      SCOPED_TRACE(mode);
      // A script on a card reader without a card.
      FakeOs os;
      StageTypicalRun(os);
      os.thread_error_mode = windows7;
      os.error_mode = mode;
      os.drives_without_media = {"E:"};
      os.command_line = "Quillon.exe E:\\pano.txt";
      EXPECT_EQ(quillon::Run(os), 1);
      EXPECT_EQ(os.error_boxes, 0);
      EXPECT_EQ(os.console,
                Crlf({kBanner, "Processing: \"E:\\pano.txt\"",
                      "Cannot open file E:\\pano.txt"}));

      // The copy's drive loses its disk while the stitcher runs: the
      // removal fails with no box, the line names the copy left, and the
      // stitcher had the front end's mode.
      FakeOs run;
      StageTypicalRun(run);
      run.thread_error_mode = windows7;
      run.error_mode = mode;
      run.on_child_run = [&run](const std::string&) {
        run.drives_without_media = {"D:"};
      };
      EXPECT_EQ(quillon::Run(run), 0);
      ASSERT_EQ(run.started.size(), 1u);
      EXPECT_EQ(run.started[0].error_mode, mode);
      EXPECT_EQ(run.error_boxes, 0);
      EXPECT_EQ(run.Contents(FakeScene::kLogName),
                Crlf(TypicalRecords()) +
                    Crlf({"Fixed copy left behind: \"D:\\shots\\pano.txt."
                          "tmp.txt\""}));
    }
  }
}

// Windows XP and Server 2003 as the double models them: no job list, one
// job per process, no thread error mode (the process's, as on Vista), none
// of Vista's calls. A front end there, which runs Quillon in a job of its
// own that allows breaking away, with the script on a card reader without
// a card, or the copy's drive losing its disk while the stitcher runs:
// Quillon shows no error box and says what failed, and the stitcher runs
// in Quillon's job, with the front end's error mode.
TEST(FrontEnd, OnWindowsXpQuillonRunsAsOnLaterWindows) {
  FakeOs os;
  StageTypicalRun(os);
  os.ModelWindows(FakeOs::Windows::kXp);
  os.outer_job = FakeOs::OuterJob::kBreakawayOk;
  os.error_mode = 0x8000;  // SEM_NOOPENFILEERRORBOX
  os.drives_without_media = {"E:"};
  os.command_line = "Quillon.exe E:\\pano.txt";
  EXPECT_EQ(quillon::Run(os), 1);
  EXPECT_EQ(os.error_boxes, 0);
  EXPECT_EQ(os.console, Crlf({kBanner, "Processing: \"E:\\pano.txt\"",
                              "Cannot open file E:\\pano.txt"}));

  FakeOs run;
  StageTypicalRun(run);
  run.ModelWindows(FakeOs::Windows::kXp);
  run.outer_job = FakeOs::OuterJob::kBreakawayOk;
  run.error_mode = 0x8000;
  run.on_child_run = [&run](const std::string&) {
    run.drives_without_media = {"D:"};
  };
  EXPECT_EQ(quillon::Run(run), 0);
  EXPECT_EQ(run.error_boxes, 0);
  EXPECT_EQ(run.undocumented_job_lists, 0);
  // Refused a job of its own there, Quillon creates the stitcher breaking
  // away from the front end's job, once.
  ASSERT_EQ(run.started.size(), 1u);
  const FakeOs::Started& stitcher = run.started[0];
  EXPECT_TRUE(stitcher.ran);
  EXPECT_TRUE(stitcher.broke_away);
  EXPECT_NE(stitcher.job, kNullHandle);
  EXPECT_EQ(stitcher.error_mode, 0x8000u);
  // The copy's drive has lost its disk: the copy stays there, and is said.
  std::vector<std::string> records = TypicalRecords();
  records.push_back(
      "Fixed copy left behind: \"D:\\shots\\pano.txt.tmp.txt\"");
  EXPECT_EQ(run.Contents(FakeScene::kLogName), Crlf(records));
}

// Microsoft's "WriteConsole function": a console reads WriteFile's bytes
// in its own code page, the OEM one (850 in Western Europe), where a name
// in the ANSI code page (1252) reads wrong: "Stra\xDF" "e" shows as a
// block for the sharp s. Written as text, it shows as it is. Files, pipes
// and the NUL device (a character device, no console) keep the bytes.
TEST(FrontEnd, ConsoleShowsTheNamesAsTheyAre) {
  using Out = FakeOs::StdOut;
  const std::string line = "Fixed \"Stra\xDF" "e\\caf\xE9 \x80.tif\"";
  for (Out out : {Out::kChar, Out::kNul, Out::kPipe, Out::kDisk}) {
    FakeOs os;
    os.std_out = out;
    Console console(os);
    console.WriteLine(line);
    console.Flush();
    EXPECT_EQ(os.console, line + "\r\n");
    EXPECT_EQ(os.screen, out == Out::kChar
                             ? "Fixed \"Stra\xC3\x9F" "e\\caf\xC3\xA9 "
                               "\xE2\x82\xAC.tif\"\r\n"
                             : "");
  }
  // A console that refuses the text fails the line, as a refused write.
  FakeOs os;
  os.console_write_error = 6;
  Console console(os);
  EXPECT_THROW(console.WriteLine(line), EInOutError);
}

// Windows 7 in a front end's job that forbids breaking away: the stitcher
// runs outside every job of Quillon's, and the run says so before the
// stitcher runs. A front end that reads Quillon's output from a pipe gets
// Quillon's lines through a buffer, and the stitcher writes to the same
// pipe: the line is on the pipe before the stitcher starts, after the
// stitcher's command line.
TEST(FrontEnd, AStitcherOutsideQuillonsJobIsSaidOnThePipeBeforeItRuns) {
  FakeOs os;
  StageTypicalRun(os);
  os.has_console = false;
  os.std_out = FakeOs::StdOut::kPipe;
  os.job_list = false;
  os.nested_jobs = false;
  os.outer_job = FakeOs::OuterJob::kNoBreakaway;
  std::string seen;
  os.on_child_run = [&](const std::string&) { seen = os.console; };
  EXPECT_EQ(quillon::Run(os), 0);
  std::vector<std::string> records = TypicalRecords();
  records.push_back(
      "Cancel will not end the stitcher: it runs outside Quillon's job");
  EXPECT_EQ(seen, Crlf({kBanner}) + Crlf(records));
  EXPECT_EQ(os.console, seen);
}

}  // namespace
}  // namespace quillon
