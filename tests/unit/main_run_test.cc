// The whole run on the fake machine: banner, scan, script pass, stitcher,
// cleanup, and the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iostream>

#include "run/main_run.h"
#include "test_util.h"

namespace quillon {
namespace {

const std::string kLog = FakeScene::kLogName;

std::vector<std::string> With(std::vector<std::string> lines,
                              const std::string& last) {
  lines.push_back(last);
  return lines;
}

// What the stitcher saw while it ran.
struct ChildView {
  bool ran = false;
  std::string copy;     // the fixed copy's bytes
  std::string console;  // what had reached standard output
};

class MainRun : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  // A new machine for each case of a table.
  void Fresh() {
    os = FakeOs();
    child = ChildView();
    StageTypicalRun(os);
    os.on_child_run = [this](const std::string&) {
      child.ran = true;
      child.copy = os.Contents(kTypicalCopy);
      child.console = os.console;
    };
  }
  // The position of the first journal entry that starts with |prefix|.
  size_t Entry(const std::string& prefix) {
    auto it = std::find_if(os.journal.begin(), os.journal.end(),
                           [&](const std::string& e) {
                             return e.compare(0, prefix.size(), prefix) == 0;
                           });
    return static_cast<size_t>(it - os.journal.begin());
  }
  void ExpectCleanMachine() {
    EXPECT_EQ(os.Contents(kTypicalScript), TypicalScriptBytes());
    EXPECT_FALSE(os.Exists(kTypicalCopy));
    EXPECT_EQ(os.open_handles(), 0);
  }

  FakeOs os;
  ChildView child;
};

TEST_F(MainRun, TypicalRun) {
  for (FakeOs::StdOut kind : {FakeOs::StdOut::kChar, FakeOs::StdOut::kPipe}) {
    Fresh();
    os.std_out = kind;
    os.AddFile(kLog, "earlier\r\n");
    EXPECT_EQ(quillon::Run(os), 0);
    const std::string console = Crlf({kBanner}) + Crlf(TypicalRecords());
    EXPECT_EQ(os.console, console);
    EXPECT_EQ(os.Contents(kLog), "earlier\r\n" + Crlf(TypicalRecords()));
    ASSERT_EQ(os.started.size(), 1u);
    EXPECT_EQ(os.started[0].command_line, kTypicalExec);
    EXPECT_EQ(os.started[0].show_window, 5);
    EXPECT_EQ(os.started[0].std_output, kInvalidHandle);
    EXPECT_EQ(child.copy, TypicalCopyBytes());
    // Everything buffered reached the output before the stitcher started.
    EXPECT_EQ(child.console, console);
    ExpectCleanMachine();
    EXPECT_EQ(os.Files().size(), 2u);  // the script and the log
  }
}

TEST_F(MainRun, NoParameters) {
  os.command_line = "Quillon.exe";
  EXPECT_EQ(quillon::Run(os), 0);
  const std::string exec = "Exec: \"C:\\Stitch Tools\\ptstitcher.exe\" ";
  EXPECT_EQ(os.console, Crlf({kBanner, exec}));
  EXPECT_EQ(os.Contents(kLog), Crlf({exec}));
  ASSERT_EQ(os.started.size(), 1u);
  EXPECT_EQ(os.started[0].command_line, exec.substr(6));
}

// A front end that insists on a program named ptstitcher.exe leads users
// to rename Quillon so, or to put a copy or a link of it under that name
// beside it: Quillon would start itself on its own copy without end. Such a
// run stops before anything is written, saying what to do, with 1.
TEST_F(MainRun, StitcherThatIsQuillonItselfIsNeverStarted) {
  const std::string quillon = "C:\\Stitch Tools\\Quillon.exe";
  const std::string stitcher = "C:\\Stitch Tools\\ptstitcher.exe";
  std::string exe = "MZ";
  for (int i = 0; i < 40000; ++i) exe += static_cast<char>(i * 7 % 251);
  const std::string line =
      "Quillon would start itself: \"C:\\Stitch Tools\\ptstitcher.exe\" is "
      "Quillon, not the stitcher; put the real ptstitcher.exe there, with "
      "Quillon beside it as Quillon.exe";
  struct Case {
    const char* what;
    std::function<void(FakeOs&)> stage;
  };
  const Case cases[] = {
      {"a copy beside it",
       [&](FakeOs& o) {
         o.AddFile(quillon, exe);
         o.AddFile(stitcher, exe);
       }},
      {"a copy read in pieces (a share)",
       [&](FakeOs& o) {
         o.AddFile(quillon, exe);
         o.AddFile(stitcher, exe);
         o.read_piece = 1000;
       }},
      {"renamed to ptstitcher.exe",
       [&](FakeOs& o) {
         o.module_file_name = stitcher;
         o.AddFile(stitcher, exe);
       }},
      {"a hard link",
       [&](FakeOs& o) {
         o.AddFile(quillon, exe);
         o.AddHardLink(stitcher, quillon);
       }},
      // Told by the file's identity alone.
      {"a hard link, whose bytes cannot be read",
       [&](FakeOs& o) {
         o.AddFile(quillon, exe);
         o.AddHardLink(stitcher, quillon);
         o.FailCall(FakeOs::Call::kReadFile, 5, 1, -1);
       }},
      {"a symbolic link",
       [&](FakeOs& o) {
         o.AddFile(quillon, exe);
         o.AddSymbolicLink(stitcher, quillon);
       }},
  };
  for (const Case& c : cases) {
    Fresh();
    c.stage(os);
    EXPECT_EQ(quillon::Run(os), 1) << c.what;
    EXPECT_EQ(os.console, Crlf({kBanner, line})) << c.what;
    // Named after the program, as ever: ptstitcher.log for the renamed.
    const std::string log =
        os.module_file_name.substr(0, os.module_file_name.size() - 4) + ".log";
    EXPECT_EQ(os.Contents(log), Crlf({line})) << c.what;
    EXPECT_TRUE(os.started.empty()) << c.what;
    EXPECT_EQ(Entry("open D:\\"), os.journal.size()) << c.what;
    EXPECT_TRUE(os.Contents(os.module_file_name) == exe) << c.what;
    ExpectCleanMachine();
  }
}

// Only Quillon itself is refused: the real stitcher, a file of Quillon's
// size with other bytes, and a stitcher that cannot be examined start as
// ever (a missing one then says so when it is started).
TEST_F(MainRun, StitcherThatIsAnotherProgramStarts) {
  const std::string quillon = "C:\\Stitch Tools\\Quillon.exe";
  const std::string stitcher = "C:\\Stitch Tools\\ptstitcher.exe";
  const std::string exe = "MZ Quillon " + std::string(5000, 'q');
  struct Case {
    const char* what;
    std::function<void(FakeOs&)> stage;
  };
  const Case cases[] = {
      {"the real stitcher",
       [&](FakeOs& o) {
         o.AddFile(quillon, exe);
         o.AddFile(stitcher, "MZ the stitcher");
       }},
      {"Quillon's size, other bytes",
       [&](FakeOs& o) {
         o.AddFile(quillon, exe);
         std::string other = exe;
         other.back() = 'x';
         o.AddFile(stitcher, other);
       }},
      {"a copy that cannot be read",
       [&](FakeOs& o) {
         o.AddFile(quillon, exe);
         o.AddFile(stitcher, exe);
         o.FailCall(FakeOs::Call::kReadFile, 5);
       }},
      {"a stitcher whose identity cannot be read",
       [&](FakeOs& o) {
         o.AddFile(quillon, exe);
         o.AddHardLink(stitcher, quillon);
         o.FailCall(FakeOs::Call::kFileInfo, 1, 2);
       }},
      {"no ptstitcher.exe", [&](FakeOs& o) { o.AddFile(quillon, exe); }},
  };
  for (const Case& c : cases) {
    Fresh();
    c.stage(os);
    EXPECT_EQ(quillon::Run(os), 0) << c.what;
    EXPECT_EQ(os.Contents(kLog), Crlf(TypicalRecords())) << c.what;
    EXPECT_EQ(os.started.size(), 1u) << c.what;
    ExpectCleanMachine();
  }
}

TEST_F(MainRun, OptionsOnlyPassAsReceived) {
  os.command_line = "Q -x \"-y z\" -o \"C:\\my dir\\\"";
  EXPECT_EQ(quillon::Run(os), 0);
  ASSERT_EQ(os.started.size(), 1u);
  EXPECT_EQ(os.started[0].command_line,
            "\"C:\\Stitch Tools\\ptstitcher.exe\"  -x \"-y z\" -o "
            "\"C:\\my dir\\\\\"");
  EXPECT_EQ(os.calls(FakeOs::Call::kFullPath), 1);  // the log's name only
}

TEST_F(MainRun, StitchersExitCodeIsTheRunsExitCode) {
  for (uint32_t code : {3u, 259u, 0xC0000005u}) {
    Fresh();
    os.child_exit_code = code;
    EXPECT_EQ(static_cast<uint32_t>(quillon::Run(os)), code);
    EXPECT_EQ(os.Contents(kLog), Crlf(TypicalRecords()));
    ExpectCleanMachine();
  }
}

// A failure after the copy was written: the copy goes first, then the
// failure's message is logged as the last record, and the run ends with 1.
TEST_F(MainRun, StitcherFailuresEndWithOne) {
  const std::pair<FakeOs::Call, std::string> cases[] = {
      {FakeOs::Call::kCreateProcess,
       "Win32 Error.  Code: 2.\nThe system cannot find the file specified"},
      {FakeOs::Call::kGetExitCodeProcess, "Win32 Error.  Code: 5.\nAccess denied"},
      {FakeOs::Call::kWaitForProcess, "Win32 Error.  Code: 5.\nAccess denied"},
  };
  for (const auto& [call, message] : cases) {
    Fresh();
    // Every start fails: inside the job, and then as it always was.
    os.FailCall(call, call == FakeOs::Call::kCreateProcess ? 2 : 5, 1, -1);
    EXPECT_EQ(quillon::Run(os), 1);
    EXPECT_EQ(os.console, Crlf({kBanner}) +
                              Crlf(With(TypicalRecords(), message)));
    EXPECT_EQ(os.Contents(kLog), Crlf(With(TypicalRecords(), message)));
    EXPECT_EQ(child.ran, call != FakeOs::Call::kCreateProcess);
    size_t deleted = Entry("delete D:\\SHOTS\\PANO.TXT.TMP.TXT");
    ASSERT_LT(deleted, os.journal.size());
    EXPECT_LT(deleted, Entry("console " + message));
    ExpectCleanMachine();
  }
}

TEST_F(MainRun, ScriptFailureStartsNoStitcher) {
  os.command_line = "Q C:\\work\\missing.txt";
  EXPECT_EQ(quillon::Run(os), 1);
  const std::vector<std::string> records = {
      "Processing: \"C:\\work\\missing.txt\"",
      "Cannot open file C:\\work\\missing.txt"};
  EXPECT_EQ(os.console, Crlf({kBanner}) + Crlf(records));
  EXPECT_EQ(os.Contents(kLog), Crlf(records));
  EXPECT_TRUE(os.started.empty());
}

// Cloud-sync clients, indexers and virus scanners open a new file for a
// moment. A copy that another program holds past the stitcher's end, and
// lets nobody delete, is tried again, by the clock, for 3 seconds at most
// (the user's guide); a delete that another program's pending delete
// refuses, likewise ("DeleteFile": a file marked for deletion goes with
// its last handle, and opens of it fail with access denied meanwhile).
// A copy that stays is named on the console and in the log, after the
// stitcher's output; the exit code stays the stitcher's.
TEST_F(MainRun, CopyHeldByAnotherProgramIsTriedAgainAndNamedWhenItStays) {
  constexpr uint64_t kPromisedWaitUs = 3000 * 1000;
  constexpr uint32_t kTick = 15625;  // a Sleep lasts whole timer ticks
  const std::string left =
      "Fixed copy left behind: \"D:\\shots\\pano.txt.tmp.txt\"";
  struct Case {
    const char* what;
    uint32_t share;          // the holder's, from the stitcher's run on
    int64_t release_after_ms;  // after the stitcher's end; -1: never
    std::function<void(FakeOs&)> stage;  // at the stitcher's end
    bool removed;
    bool waited;  // tried again until the limit
  };
  const Case cases[] = {
      {"held a moment past the stitcher's end", win::FILE_SHARE_READ, 400,
       nullptr, true, false},
      {"held a moment, reading and writing shared", 3, 2900, nullptr, true,
       false},
      {"held for long", win::FILE_SHARE_READ, -1, nullptr, false, true},
      {"held, its delete shared: gone with the holder's handle",
       win::FILE_SHARE_READ | win::FILE_SHARE_DELETE, -1, nullptr, true,
       false},
      {"another program's delete pending for a moment", 0, -1,
       [](FakeOs& o) {
         o.FailCall(FakeOs::Call::kDeleteFile, win::ERROR_ACCESS_DENIED, 1,
                    2);
         o.FailOpen(kTypicalCopy, win::ERROR_ACCESS_DENIED);
       },
       true, false},
      {"a pending delete that says so", 0, -1,
       [](FakeOs& o) {
         o.FailCall(FakeOs::Call::kDeleteFile, win::ERROR_DELETE_PENDING);
       },
       true, false},
      // Tried once: neither goes by itself.
      {"made read-only", 0, -1,
       [](FakeOs& o) { o.SetReadOnly(kTypicalCopy, true); }, false, false},
      {"its drive without its disk", 0, -1,
       [](FakeOs& o) { o.drives_without_media = {"D:"}; }, false, false},
      {"its drive gone (the folder not found)", 0, -1,
       [](FakeOs& o) {
         o.FailCall(FakeOs::Call::kDeleteFile, win::ERROR_PATH_NOT_FOUND);
       },
       false, false},
  };
  for (const Case& c : cases) {
    Fresh();
    os.timer_tick_us = kTick;
    os.child_exit_code = 3;
    Handle holder = kInvalidHandle;
    uint64_t ended_at = 0;
    os.on_child_run = [&](const std::string&) {
      if (c.share != 0)
        holder = os.HoldOpen(kTypicalCopy, win::GENERIC_READ, c.share);
      if (c.stage) c.stage(os);
      ended_at = os.clock_us;
    };
    os.on_sleep = [&] {
      if (holder != kInvalidHandle && c.release_after_ms >= 0 &&
          os.clock_us >= ended_at + c.release_after_ms * 1000) {
        os.Release(holder);
        holder = kInvalidHandle;
      }
    };
    EXPECT_EQ(quillon::Run(os), 3) << c.what;
    const uint64_t waited = os.clock_us - ended_at;
    const std::vector<std::string> records =
        c.removed ? TypicalRecords() : With(TypicalRecords(), left);
    EXPECT_EQ(os.console, Crlf({kBanner}) + Crlf(records)) << c.what;
    EXPECT_EQ(os.Contents(kLog), Crlf(records)) << c.what;
    if (c.waited) {
      EXPECT_GE(waited, kPromisedWaitUs) << c.what;
      EXPECT_LT(waited, kPromisedWaitUs + 2 * kTick) << c.what;
    } else if (c.release_after_ms <= 0) {
      EXPECT_LT(waited, 100000u) << c.what;  // a few tries at most
    } else {
      EXPECT_LT(waited, (c.release_after_ms + 50) * 1000u) << c.what;
    }
    if (holder != kInvalidHandle) os.Release(holder);
    EXPECT_EQ(os.Exists(kTypicalCopy), !c.removed) << c.what;
    std::cout << "[held] " << c.what << ": copy "
              << (c.removed ? "removed" : "left, and named") << " after "
              << waited / 1000 << " ms\n";
  }
}

// A copy that cannot be removed after a failure is named before the
// failure's reason, which stays the last line.
TEST_F(MainRun, CopyLeftAfterAFailureIsNamedBeforeTheReason) {
  os.FailCall(FakeOs::Call::kCreateProcess, 2, 1, -1);
  os.FailCall(FakeOs::Call::kDeleteFile, win::ERROR_ACCESS_DENIED);
  EXPECT_EQ(quillon::Run(os), 1);
  const std::vector<std::string> records = With(
      With(TypicalRecords(),
           "Fixed copy left behind: \"D:\\shots\\pano.txt.tmp.txt\""),
      "Win32 Error.  Code: 2.\nThe system cannot find the file specified");
  EXPECT_EQ(os.console, Crlf({kBanner}) + Crlf(records));
  EXPECT_EQ(os.Contents(kLog), Crlf(records));
}

TEST_F(MainRun, ExistingFileUnderTheCopysNameIsReplacedAndRemoved) {
  os.AddFile(kTypicalCopy, std::string(1000, 'z'));
  EXPECT_EQ(quillon::Run(os), 0);
  EXPECT_EQ(child.copy, TypicalCopyBytes());
  ExpectCleanMachine();
}

// While the stitcher runs, the copy is held open: it can read it as it
// likes, another run can neither write nor delete it. The hold is let go
// before the copy is deleted.
TEST_F(MainRun, CopyIsHeldWhileTheStitcherRuns) {
  struct Try {
    const char* what;
    uint32_t access, share;
    bool opens;
  };
  const Try tries[] = {
      {"fopen(name, \"r\")", win::GENERIC_READ, 3, true},
      {"read, sharing reading", win::GENERIC_READ, win::FILE_SHARE_READ, true},
      {"read, sharing nothing", win::GENERIC_READ, 0, false},
      {"write, sharing all", win::GENERIC_WRITE, 3, false},
      {"another run's create", win::GENERIC_READ | win::GENERIC_WRITE, 0,
       false},
  };
  os.on_child_run = [&](const std::string&) {
    child.ran = true;
    for (const Try& t : tries) {
      Handle h = os.CreateFile(kTypicalCopy, t.access, t.share,
                               win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
      EXPECT_EQ(h != kInvalidHandle, t.opens) << t.what;
      if (h != kInvalidHandle) {
        std::string bytes(4096, '\0');
        uint32_t got = 0;
        EXPECT_TRUE(os.ReadFile(h, &bytes[0], 4096, &got)) << t.what;
        EXPECT_EQ(bytes.substr(0, got), TypicalCopyBytes()) << t.what;
        os.CloseHandle(h);
      } else {
        EXPECT_EQ(os.LastError(), win::ERROR_SHARING_VIOLATION) << t.what;
      }
    }
    EXPECT_FALSE(os.DeleteFile(kTypicalCopy));
    EXPECT_EQ(os.LastError(), win::ERROR_SHARING_VIOLATION);
    // The hold, and the stitcher's job and its thread, which the double
    // runs inside the resume.
    EXPECT_EQ(os.open_handles(), 3);
  };
  EXPECT_EQ(quillon::Run(os), 0);
  EXPECT_TRUE(child.ran);
  ExpectCleanMachine();
}

// Another run holds the usual name, or the usual and the next: this run
// takes the next free numbered name, writes, names and removes it there,
// and leaves the other runs' copies as they are.
TEST_F(MainRun, CopyHeldByAnotherRunTakesTheNextName) {
  const std::string second = "D:\\shots\\pano.txt.2.tmp.txt";
  const std::string third = "D:\\shots\\pano.txt.3.tmp.txt";
  for (int held : {1, 2}) {
    Fresh();
    const std::string mine = held == 1 ? second : third;
    os.AddFile(kTypicalCopy, "theirs");
    std::vector<Handle> holds = {
        os.HoldOpen(kTypicalCopy, win::GENERIC_READ, win::FILE_SHARE_READ)};
    if (held == 2) {
      os.AddFile(second, "theirs too");
      holds.push_back(
          os.HoldOpen(second, win::GENERIC_READ, win::FILE_SHARE_READ));
    }
    std::string seen;
    os.on_child_run = [&](const std::string& command_line) {
      seen = os.Contents(mine);
      EXPECT_EQ(command_line, std::string(kTypicalExec).replace(
                                  std::string(kTypicalExec).find(kTypicalCopy),
                                  strlen(kTypicalCopy), mine));
    };
    EXPECT_EQ(quillon::Run(os), 0);
    EXPECT_EQ(seen, TypicalCopyBytes());
    std::vector<std::string> records = TypicalRecords();
    for (std::string& r : records) {
      size_t at = r.find(kTypicalCopy);
      if (at != std::string::npos) r.replace(at, strlen(kTypicalCopy), mine);
    }
    EXPECT_EQ(os.Contents(kLog), Crlf(records));
    EXPECT_FALSE(os.Exists(mine));
    EXPECT_EQ(os.Contents(kTypicalCopy), "theirs");
    if (held == 2) {
      EXPECT_EQ(os.Contents(second), "theirs too");
    }
    for (Handle h : holds) os.Release(h);
    EXPECT_EQ(os.open_handles(), 0);
  }
}

// Between the copy's write and its hold, another program (a backup or
// sync tool) opens the copy for reading, sharing nothing ("CreateFile",
// dwShareMode: no other open may read it then). The hold, which reads it,
// is refused; so is the copy's delete (the holder does not share deleting
// either): the run writes the next name, which it holds, names, gives the
// stitcher and removes. The first copy is Quillon's all the same: the
// cleanup tries it again, and names it when its holder keeps it past the
// wait.
TEST_F(MainRun, CopyHeldWithoutSharingBeforeItsHoldTakesTheNextName) {
  const std::string numbered = "D:\\shots\\pano.txt.2.tmp.txt";
  for (bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "held past the wait" : "let go meanwhile");
    Fresh();
    Handle other = kInvalidHandle;
    os.before_open = [&](const std::string& name, uint32_t access) {
      if (other == kInvalidHandle && name == kTypicalCopy &&
          access == win::GENERIC_READ)
        other = os.HoldOpen(kTypicalCopy, win::GENERIC_READ, 0);
    };
    std::string command_line, copy;
    os.on_child_run = [&](const std::string& line) {
      command_line = line;
      copy = os.Contents(numbered);
      if (!kept) os.Release(other);
    };
    EXPECT_EQ(quillon::Run(os), 0);
    ASSERT_NE(other, kInvalidHandle);
    std::string exec = kTypicalExec;
    exec.replace(exec.find(kTypicalCopy), strlen(kTypicalCopy), numbered);
    EXPECT_EQ(command_line, exec);
    EXPECT_EQ(copy, TypicalCopyBytes());
    EXPECT_FALSE(os.Exists(numbered));
    // Each copy written is said.
    std::vector<std::string> records = TypicalRecords();
    records.back() = "Exec: " + exec;
    records.insert(records.end() - 1,
                   "Writing script to \"" + numbered + "\"");
    if (kept) {
      records.push_back("Fixed copy left behind: \"" +
                        std::string(kTypicalCopy) + "\"");
      EXPECT_EQ(os.Contents(kTypicalCopy), TypicalCopyBytes());
      os.Release(other);
    } else {
      EXPECT_FALSE(os.Exists(kTypicalCopy));
    }
    EXPECT_EQ(os.Contents(kLog), Crlf(records));
    EXPECT_EQ(os.open_handles(), 0);
  }
}

// A file planted under the copy's name, in an image folder that others
// can write, is never written through, emptied or deleted unless it is a
// plain file of its own: the run leaves it alone and writes its copy under
// the next name, as for a copy another run holds. So for the usual name
// and for a numbered one (the usual one held by another run). Windows
// follows a symbolic link on an open, a create included, unless
// FILE_FLAG_OPEN_REPARSE_POINT asks for the link itself; DeleteFile removes
// the link, not its target ("Symbolic Link Effects on File Systems
// Functions"); a junction is a folder, which CreateFile opens only with
// FILE_FLAG_BACKUP_SEMANTICS ("CreateFileA"). Wine shows a Unix symbolic
// link as a plain file, so these are tested here.
TEST_F(MainRun, FilePlantedUnderTheCopysNameIsLeftAlone) {
  const std::string numbered = "D:\\shots\\pano.txt.2.tmp.txt";
  const std::string user_file = "E:\\docs\\notes.txt";
  const std::string user_bytes = "the user's own notes\r\n";
  struct Kind {
    const char* what;
    std::function<void(FakeOs&, const std::string& name)> plant;
    bool replaced;  // a plain file of its own: the copy goes there
  };
  const Kind kinds[] = {
      {"hard link",
       [&](FakeOs& o, const std::string& name) {
         o.AddHardLink(name, user_file);
       },
       false},
      {"hard link, read-only",
       [&](FakeOs& o, const std::string& name) {
         o.AddHardLink(name, user_file);
         o.SetReadOnly(name, true);
       },
       false},
      {"symbolic link",
       [&](FakeOs& o, const std::string& name) {
         o.AddSymbolicLink(name, user_file);
       },
       false},
      {"symbolic link to no file",
       [](FakeOs& o, const std::string& name) {
         o.AddSymbolicLink(name, "E:\\docs\\new.txt");
       },
       false},
      {"junction",
       [](FakeOs& o, const std::string& name) {
         o.AddJunction(name, "E:\\docs");
       },
       false},
      {"a file that cannot be examined",
       [](FakeOs& o, const std::string& name) {
         o.AddFile(name, "what is it?");
         o.FailCall(FakeOs::Call::kFileInfo, 1);
       },
       false},
      {"plain file, left by a run ended by force",
       [](FakeOs& o, const std::string& name) {
         o.AddFile(name, "an older copy, longer than this run's copy, "
                         "left behind when its run was ended by force");
       },
       true},
  };
  for (bool first : {true, false}) {
    for (const Kind& kind : kinds) {
      Fresh();
      os.AddFile(user_file, user_bytes);
      const std::string planted = first ? kTypicalCopy : numbered;
      const std::string next =
          first ? numbered : "D:\\shots\\pano.txt.3.tmp.txt";
      const std::string mine = kind.replaced ? planted : next;
      Handle other = kInvalidHandle;
      if (!first) {
        os.AddFile(kTypicalCopy, "theirs");
        other =
            os.HoldOpen(kTypicalCopy, win::GENERIC_READ, win::FILE_SHARE_READ);
      }
      kind.plant(os, planted);
      const std::string planted_bytes = os.Contents(planted);
      const std::string where =
          std::string(kind.what) + (first ? ", usual name" : ", numbered name");
      std::string seen, command;
      os.on_child_run = [&](const std::string& command_line) {
        command = command_line;
        seen = os.Contents(mine);
      };
      const int exit_code = quillon::Run(os);
      EXPECT_EQ(exit_code, 0) << where;
      EXPECT_EQ(command.substr(command.rfind(' ') + 1), mine) << where;
      EXPECT_EQ(seen, TypicalCopyBytes()) << where;
      EXPECT_NE(os.Contents(kLog).find("Writing script to \"" + mine + "\""),
                std::string::npos)
          << where;
      EXPECT_FALSE(os.Exists(mine)) << where;
      // The planted file, and what it points to, as they were; the run's
      // own copy is gone.
      EXPECT_EQ(os.Exists(planted), !kind.replaced) << where;
      if (!kind.replaced) {
        EXPECT_EQ(os.Contents(planted), planted_bytes) << where;
      }
      EXPECT_EQ(os.Contents(user_file), user_bytes) << where;
      EXPECT_FALSE(os.Exists("E:\\docs\\new.txt")) << where;
      if (!first) {
        EXPECT_EQ(os.Contents(kTypicalCopy), "theirs") << where;
        os.Release(other);
      }
      EXPECT_EQ(os.open_handles(), 0) << where;
      // What happened, for the record.
      const bool planted_kept =
          os.Exists(planted) && os.Contents(planted) == planted_bytes;
      const bool target_kept = os.Contents(user_file) == user_bytes &&
                               !os.Exists("E:\\docs\\new.txt");
      std::cout << "[planted] " << where << ": exit " << exit_code
                << ", the stitcher read "
                << (command.empty() ? std::string("nothing")
                                    : command.substr(command.rfind(' ') + 1))
                << "; planted file "
                << (planted_kept ? "kept"
                    : os.Exists(planted) ? "CHANGED"
                                         : "gone")
                << ", its target " << (target_kept ? "kept" : "CHANGED")
                << "\n";
    }
  }
}

TEST_F(MainRun, NoStandardOutput) {
  for (FakeOs::StdOut kind : {FakeOs::StdOut::kNone, FakeOs::StdOut::kInvalid,
                              FakeOs::StdOut::kUnknownType}) {
    Fresh();
    os.std_out = kind;
    EXPECT_EQ(quillon::Run(os), 0);
    EXPECT_EQ(os.console, "");
    EXPECT_EQ(os.Contents(kLog), Crlf(TypicalRecords()));
    EXPECT_EQ(os.started.size(), 1u);
    ExpectCleanMachine();
  }
}

TEST_F(MainRun, BannerThatCannotBeWrittenEndsTheRun) {
  os.FailCall(FakeOs::Call::kConsoleWrite, 5);
  EXPECT_EQ(quillon::Run(os), 1);
  EXPECT_EQ(os.console, "File access denied\r\n");
  EXPECT_EQ(os.Contents(kLog), "File access denied\r\n");
  EXPECT_TRUE(os.started.empty());
  EXPECT_EQ(os.calls(FakeOs::Call::kCreateFile), 1);  // the log only
}

// The console refuses everything from the failure's own line on: the
// failure still reaches the log.
TEST_F(MainRun, FailureReachesTheLogWhenTheConsoleRefusesIt) {
  os.FailCall(FakeOs::Call::kCreateProcess, 2, 1, -1);
  os.FailCall(FakeOs::Call::kConsoleWrite, 109, 8, -1);
  EXPECT_EQ(quillon::Run(os), 1);
  EXPECT_EQ(os.Contents(kLog),
            Crlf(With(TypicalRecords(),
                      "Win32 Error.  Code: 2.\nThe system cannot find the "
                      "file specified")));
  ExpectCleanMachine();
}

// A console line that fails inside the run (here "Exec: ...") is the
// run's failure: the copy goes, the I/O error is logged.
TEST_F(MainRun, RefusedConsoleLineIsTheRunsFailure) {
  os.FailCall(FakeOs::Call::kConsoleWrite, 232, 7);
  EXPECT_EQ(quillon::Run(os), 1);
  std::vector<std::string> records = TypicalRecords();
  records.back() = "I/O error 232";
  EXPECT_EQ(os.Contents(kLog), Crlf(records));
  EXPECT_TRUE(os.started.empty());
  ExpectCleanMachine();
}

// A script of |names| image names on D:\shots\, each made relative.
std::string ManyNames(int names) {
  std::string bytes;
  for (int i = 0; i < names; ++i)
    bytes += "o w1000 nD:\\shots\\img" + std::to_string(i) + ".tif\r\n";
  return bytes;
}

TEST_F(MainRun, PassRecordsReachTheLogInFewAppendsBeforeTheStitcher) {
  const int names = 10000;
  os.AddFile(kTypicalScript, ManyNames(names));
  std::string log_seen_by_child;
  os.on_child_run = [&](const std::string&) {
    log_seen_by_child = os.Contents(kLog);
  };
  EXPECT_EQ(quillon::Run(os), 0);
  const std::string log = os.Contents(kLog);
  std::vector<std::string> records = {"Processing: \"C:\\work\\pano.txt\""};
  for (int i = 0; i < names; ++i)
    records.push_back("Fixed \"img" + std::to_string(i) + ".tif\"");
  records.push_back("Writing script to \"D:\\shots\\pano.txt.tmp.txt\"");
  const std::string pass = Crlf(records);
  records.push_back(std::string("Exec: ") + kTypicalExec);
  // (Compared whole: a diff of such texts would take long to print.)
  EXPECT_TRUE(log == Crlf(records));
  EXPECT_TRUE(os.console == Crlf({kBanner}) + Crlf(records));
  // Every record of the pass, and "Exec" itself, before the stitcher.
  EXPECT_TRUE(log_seen_by_child == log);
  // The pass's records in appends of at least the bound each, and "Exec".
  const int appends = static_cast<int>(
      std::count(os.journal.begin(), os.journal.end(),
                 "open C:\\STITCH TOOLS\\QUILLON.LOG"));
  EXPECT_EQ(appends,
            static_cast<int>(pass.size() / kPromisedBatchBytes) + 1 + 1);
}

TEST_F(MainRun, FailureAfterHeldRecordsComesLast) {
  // The copy cannot be created: the records held during the pass go out
  // before the failure's message, which is the last record.
  os.AddFile(kTypicalCopy, "keep");
  os.SetReadOnly(kTypicalCopy, true);
  os.AddFile(kLog, "earlier\r\n");
  EXPECT_EQ(quillon::Run(os), 1);
  std::vector<std::string> records = TypicalRecords();
  records.back() = "Cannot create file D:\\shots\\pano.txt.tmp.txt";
  EXPECT_EQ(os.Contents(kLog), "earlier\r\n" + Crlf(records));
  EXPECT_EQ(os.console, Crlf({kBanner}) + Crlf(records));
  EXPECT_TRUE(os.started.empty());
}

// A log that cannot be written (Quillon in Program Files, say) is said
// once in the run, not after every line; and the reason of a failure is
// the console's last line, for a front end that shows the last line.
TEST_F(MainRun, LogTroubleIsSaidOnceAndTheReasonComesLast) {
  const std::string copy_refused =
      "Cannot create file D:\\shots\\pano.txt.tmp.txt";
  const std::string start_refused =
      "Win32 Error.  Code: 2.\nThe system cannot find the file specified";
  struct Case {
    const char* what;
    std::function<void(FakeOs&)> stage;
    std::string trouble;  // the log's
    size_t after;         // typical records before it on the console
    size_t logged;        // typical records the run logged
    std::string reason;   // "": the stitcher ran
  };
  const Case cases[] = {
      {"a folder named like the log, the copy refused",
       [&](FakeOs& o) {
         o.AddFolder(kLog);
         o.AddFile(kTypicalCopy, "keep");
         o.SetReadOnly(kTypicalCopy, true);
       },
       "Cannot create file " + kLog, 5, 5, copy_refused},
      {"a read-only log, the stitcher missing",
       [&](FakeOs& o) {
         o.AddFile(kLog, "old\r\n");
         o.SetReadOnly(kLog, true);
         o.FailCall(FakeOs::Call::kCreateProcess, 2, 1, -1);
       },
       "Cannot open file " + kLog, 5, 6, start_refused},
      {"a read-only log, a run that goes well",
       [&](FakeOs& o) {
         o.AddFile(kLog, "old\r\n");
         o.SetReadOnly(kLog, true);
       },
       "Cannot open file " + kLog, 5, 6, ""},
      {"a log that fails only for the last line",
       [&](FakeOs& o) {
         o.FailCall(FakeOs::Call::kCreateProcess, 2, 1, -1);
         o.before_open = [&o](const std::string& name, uint32_t) {
           if (name == kLog && o.calls(FakeOs::Call::kCreateProcess) > 0)
             o.SetReadOnly(kLog, true);
         };
       },
       "Cannot open file " + kLog, 6, 6, start_refused},
  };
  for (const Case& c : cases) {
    Fresh();
    c.stage(os);
    EXPECT_EQ(quillon::Run(os), c.reason.empty() ? 0 : 1) << c.what;
    std::vector<std::string> lines = {kBanner};
    const std::vector<std::string> records = TypicalRecords();
    for (size_t i = 0; i < c.logged; ++i) {
      if (i == c.after) lines.push_back(c.trouble);
      lines.push_back(records[i]);
    }
    if (c.after == c.logged) lines.push_back(c.trouble);
    if (!c.reason.empty()) lines.push_back(c.reason);
    EXPECT_EQ(os.console, Crlf(lines)) << c.what;
  }
}

TEST_F(MainRun, LogHeldForTheWholeRunCostsOneWait) {
  // Another program holds the log and lets nobody write; a Sleep(5) lasts
  // a whole timer tick. The run waits the limit out once, in elapsed
  // time, and every later append tries once.
  os.timer_tick_us = 15625;
  os.AddFile(kTypicalScript, ManyNames(100));
  os.AddFile(kLog, "earlier\r\n");
  Handle other = os.HoldOpen(kLog, win::GENERIC_WRITE, win::FILE_SHARE_READ);
  uint64_t clock_at_start = 0;
  os.on_child_run = [&](const std::string&) { clock_at_start = os.clock_us; };
  EXPECT_EQ(quillon::Run(os), 0);
  EXPECT_EQ(os.started.size(), 1u);
  EXPECT_GE(clock_at_start, kPromisedLogWaitMs * 1000ull);
  EXPECT_LT(clock_at_start, kPromisedLogWaitMs * 1000ull + 15625);
  EXPECT_EQ(os.clock_us, clock_at_start);
  EXPECT_EQ(os.Contents(kLog), "earlier\r\n");
  // The console says why once, after the first line the log missed (the
  // pass's are appended together), not after "Exec" again.
  const std::string failure = "Cannot open file " + kLog + "\r\n";
  const size_t at = os.console.find(
      "Writing script to \"D:\\shots\\pano.txt.tmp.txt\"\r\n" + failure +
      "Exec: ");
  EXPECT_NE(at, std::string::npos);
  EXPECT_EQ(os.console.find(failure), os.console.rfind(failure));
  EXPECT_EQ(os.console.compare(os.console.size() - 2, 2, "\r\n"), 0);
  EXPECT_EQ(os.console.rfind("Exec: "),
            os.console.rfind("\r\n", os.console.size() - 3) + 2);
  os.Release(other);
}

}  // namespace
}  // namespace quillon
