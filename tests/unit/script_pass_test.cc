// The script pass: loading and cutting the script, rewriting its image
// lines, and writing the fixed copy.
#include <gtest/gtest.h>

#include "os/errors.h"
#include "script/script_pass.h"
#include "test_util.h"

namespace quillon {
namespace {

using Strings = std::vector<std::string>;

TEST(CutLines, EveryLineEnd) {
  const std::pair<std::string, Strings> cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"a\r\rb", {"a", "", "b"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      {std::string("a\nb\nc\0d\ne", 9), {"a", "b", "c"}},
      {std::string("\0a", 2), {}},
      {std::string("a\n\0b", 4), {"a"}},
      {"\xEF\xBB\xBFo a\r\n", {"\xEF\xBB\xBFo a"}},
  };
  for (const auto& [bytes, lines] : cases)
    EXPECT_EQ(CutLines(bytes), lines) << ::testing::PrintToString(bytes);
}

class ScriptPass : public ::testing::Test {
 protected:
  ScriptPass() { s.os.AddFolder("D:\\shots\\sub"); }

  // Runs the pass on |script| holding |bytes|; the failure's message, or
  // "" when the pass ended normally.
  std::string Pass(const std::string& bytes,
                   const std::string& script = "C:\\work\\pano.txt") {
    s.os.AddFile("C:\\work\\pano.txt", bytes);
    state.ScriptName = script;
    std::string failure;
    try {
      RunScriptPass(s.os, s.log, s.os.lead_bytes, state);
    } catch (const Exception& e) {
      failure = e.message();
    }
    // A written copy is held open; the run lets it go when it removes it.
    EXPECT_EQ(state.FixedScriptHold != kInvalidHandle,
              state.FixedScriptWritten);
    if (state.FixedScriptHold != kInvalidHandle) {
      s.os.CloseHandle(state.FixedScriptHold);
      state.FixedScriptHold = kInvalidHandle;
    }
    EXPECT_EQ(s.os.open_handles(), held);
    EXPECT_EQ(s.os.Contents("C:\\work\\pano.txt"), bytes);
    return failure;
  }

  FakeScene s;
  ScriptPassState state;
  int held = 0;  // handles that another process holds
};

const char kCopy[] = "D:\\shots\\pano.txt.tmp.txt";

TEST_F(ScriptPass, CopyHasCrLfAfterEveryLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\no nD:\\shots\\x.tif\nb", Crlf({"a", "o nx.tif", "b"})},
      {"a\ro nD:\\shots\\x.tif\r", Crlf({"a", "o nx.tif"})},
      {"o nD:\\shots\\x.tif\n\rb\n", Crlf({"o nx.tif", "", "b"})},
      {std::string("o nD:\\shots\\x.tif\nb\nc\0d\ne\n", 27),
       Crlf({"o nx.tif", "b", "c"})},
      // The mark is part of the first line, which is then no image line.
      {"\xEF\xBB\xBFo  nD:\\shots\\a.tif\no  nD:\\shots\\b.tif",
       Crlf({"\xEF\xBB\xBFo  nD:\\shots\\a.tif", "o nb.tif"})},
      // Only "o " starts an image line; the others pass byte for byte.
      {"O  nD:\\x.tif\n o nD:\\x.tif\no\tnD:\\x.tif\no\no \no  w1000 "
       "nD:\\shots\\y.tif  ",
       Crlf({"O  nD:\\x.tif", " o nD:\\x.tif", "o\tnD:\\x.tif", "o", "o",
             "o w1000 ny.tif"})},
      // An image line ends where any line does, in a name or in a quoted
      // stretch; an open quote there leaves the token as it stands.
      {std::string("o nD:\\shots\\x.tif\0o nD:\\shots\\y.tif", 35),
       Crlf({"o nx.tif"})},
      {"o n\"D:\\shots\\a b.tif\ro n\"D:\\shots\\c d.tif\"\n",
       Crlf({"o n\"D:\\shots\\a b.tif", "o n\"c d.tif\""})},
      {"o nD:\\shots\\x.tif \r\n  \r\no   \r\n",
       Crlf({"o nx.tif", "  ", "o"})},
  };
  for (const auto& [script, copy] : cases) {
    s.os.DeleteFile(kCopy);
    state = ScriptPassState();
    EXPECT_EQ(Pass(script), "");
    EXPECT_EQ(state.FixedScriptName, kCopy);
    EXPECT_TRUE(state.FixedScriptWritten);
    EXPECT_EQ(s.os.Contents(kCopy), copy) << script;
  }
}

TEST_F(ScriptPass, NothingToFixWritesNoCopy) {
  const char* const cases[] = {
      "o w1000 nimg1.tif\r\no n\"sub\\img 2.tif\" n..\\img3.tif\r\n",
      "# no image lines\r\np w3000\r\n",
      "",
  };
  for (const char* script : cases) {
    state = ScriptPassState();
    s.os.console.clear();
    EXPECT_EQ(Pass(script, "pano.txt"), "");
    // The name as received, then the full path against the current folder.
    EXPECT_EQ(s.os.console, "Processing: \"pano.txt\"\r\n") << script;
    EXPECT_EQ(state.ScriptName, "C:\\work\\pano.txt");
    EXPECT_EQ(state.FixedScriptName, "C:\\work\\pano.txt");
    EXPECT_FALSE(state.FixedScriptWritten);
    EXPECT_EQ(s.os.Files().size(), 2u);  // the script and the log
  }
}

TEST_F(ScriptPass, LogsInOrder) {
  EXPECT_EQ(Pass("o n\"D:\\shots\\img 1.tif\"\no nE:\\x.tif", "..\\work\\.\\pano.txt"),
            "");
  const std::string records =
      Crlf({"Processing: \"..\\work\\.\\pano.txt\"", "Fixed \"img 1.tif\"",
            "Cannot fix \"E:\\x.tif\"",
            "Writing script to \"D:\\shots\\pano.txt.tmp.txt\""});
  EXPECT_EQ(s.os.console, records);
  EXPECT_EQ(s.log_file(), records);
  EXPECT_EQ(s.os.Contents(kCopy), Crlf({"o n\"img 1.tif\"", "o nE:\\x.tif"}));
}

TEST_F(ScriptPass, ReadsTheWholeScriptInPieces) {
  std::string script = "o nD:\\shots\\a.tif\n";
  // The copy's bytes as written out by hand, not counted with the pass's
  // own line cutter.
  std::string copy = "o na.tif\r\n";
  for (int i = 0; i < 200; ++i) {
    script += "p line " + std::to_string(i) + "\n";
    copy += "p line " + std::to_string(i) + "\r\n";
  }
  s.os.read_piece = 7;
  EXPECT_EQ(Pass(script), "");
  EXPECT_EQ(s.os.Contents(kCopy), copy);
}

TEST_F(ScriptPass, OthersMayReadTheScriptButNotWriteIt) {
  s.os.AddFile("C:\\work\\pano.txt", "o nD:\\shots\\a.tif\n");
  Handle reader =
      s.os.HoldOpen("C:\\work\\pano.txt", win::GENERIC_READ, win::FILE_SHARE_READ);
  held = 1;
  EXPECT_EQ(Pass("o nD:\\shots\\a.tif\n"), "");
  s.os.Release(reader);
  Handle writer = s.os.HoldOpen("C:\\work\\pano.txt", win::GENERIC_WRITE, 3);
  state = ScriptPassState();
  EXPECT_EQ(Pass("o nD:\\shots\\a.tif\n"),
            "Cannot open file C:\\work\\pano.txt");
  s.os.Release(writer);
}

TEST_F(ScriptPass, LongNamesAreNotCut) {
  const std::string folder = "C:\\" + std::string(300, 'f');
  s.os.AddFile(folder + "\\pano.txt", "o nD:\\shots\\a.tif\n");
  state.ScriptName = folder + "\\pano.txt";
  RunScriptPass(s.os, s.log, s.os.lead_bytes, state);
  EXPECT_EQ(state.ScriptName, folder + "\\pano.txt");
  EXPECT_EQ(s.os.Contents(kCopy), Crlf({"o na.tif"}));
}

// The first name with a drive part chooses the copy's folder even when
// relative names come first; they are read against the script's folder.
TEST_F(ScriptPass, RelativeNamesBeforeTheFirstDriveName) {
  s.os.AddFolder("C:\\Photos");
  EXPECT_EQ(Pass("o nlocal\\L.tif\no n\"C:\\Photos\\a b.tif\"\n"
                 "o n..\\up.tif n\\root.tif\no nC:\\Photos\\sub\\c.tif\n"),
            "");
  EXPECT_EQ(state.FixedScriptName, "C:\\Photos\\pano.txt.tmp.txt");
  EXPECT_EQ(s.os.Contents("C:\\Photos\\pano.txt.tmp.txt"),
            Crlf({"o n..\\work\\local\\L.tif", "o n\"a b.tif\"",
                  "o n..\\up.tif n..\\work\\root.tif", "o nsub\\c.tif"}));
  EXPECT_EQ(s.os.console,
            Crlf({"Processing: \"C:\\work\\pano.txt\"",
                  "Fixed \"..\\work\\local\\L.tif\"", "Fixed \"a b.tif\"",
                  "Fixed \"..\\up.tif\"", "Fixed \"..\\work\\root.tif\"",
                  "Fixed \"sub\\c.tif\"",
                  "Writing script to \"C:\\Photos\\pano.txt.tmp.txt\""}));
}

// A script named as a legacy device ("nul.txt", "con.pano.txt", "aux"),
// here on a share, where such names are files: its copy's name would be
// the device on Windows 10 and earlier ("Naming Files, Paths, and
// Namespaces"), where every numbered name is the device too, and no copy
// could be written. The copy's name is a file's on every Windows, and the
// run goes on.
TEST(ScriptPassDevices, CopyOfAScriptNamedAsADeviceIsAFile) {
  for (FakeOs::DeviceNames devices :
       {FakeOs::DeviceNames::kWindows10, FakeOs::DeviceNames::kWindows11}) {
    for (const std::string file :
         {"nul.txt", "con.pano.txt", "aux", "COM\xB9 .txt"}) {
      FakeScene s;
      s.os.device_names = devices;
      s.os.AddFolder("D:\\shots");
      ScriptPassState state;
      state.ScriptName = "\\\\srv\\share\\" + file;
      s.os.AddFile(state.ScriptName, "o nD:\\shots\\a.tif\r\n");
      try {
        RunScriptPass(s.os, s.log, s.os.lead_bytes, state);
      } catch (const Exception& e) {
        ADD_FAILURE() << file << ": " << e.message();
        continue;
      }
      EXPECT_EQ(state.FixedScriptName, "D:\\shots\\_" + file + ".tmp.txt");
      EXPECT_EQ(s.os.Contents(state.FixedScriptName), "o na.tif\r\n") << file;
      s.os.CloseHandle(state.FixedScriptHold);
    }
  }
}

// A script named as the open takes it, as it stands ("\\?\", "\??\"), is
// opened by that name. GetFullPathName would name another file: "Paths
// that start with \\?\ are still normalized if you explicitly pass them to
// the GetFullPathName function", and "\??\D:\x" is read from the current
// drive's root ("File path formats on Windows systems").
TEST(ScriptPassDevices, ScriptNamedAsTheOpenTakesItIsOpenedAsItStands) {
  for (const std::string script :
       {"\\\\?\\D:\\work.\\pano.txt", "\\??\\D:\\work\\pano.txt"}) {
    FakeScene s;
    s.os.AddFolder("D:\\shots");
    s.os.AddFile(script, "o nD:\\shots\\a.tif\r\n");
    ScriptPassState state;
    state.ScriptName = script;
    try {
      RunScriptPass(s.os, s.log, s.os.lead_bytes, state);
    } catch (const Exception& e) {
      ADD_FAILURE() << script << ": " << e.message();
      continue;
    }
    EXPECT_EQ(state.ScriptName, script);
    EXPECT_EQ(s.os.Contents(state.FixedScriptName), "o na.tif\r\n") << script;
    s.os.CloseHandle(state.FixedScriptHold);
  }
}

// Another run took the usual name between this run's write and its hold:
// the copy there is the other run's (replaced, held for writing, or gone),
// so this run writes the next name and leaves the other's alone.
TEST_F(ScriptPass, CopyTakenBetweenWriteAndHold) {
  const std::string next = "D:\\shots\\pano.txt.2.tmp.txt";
  struct Case {
    const char* what;
    std::function<void(FakeOs&)> other;
    bool kept;  // the other run's copy is still there
  };
  const Case cases[] = {
      {"replaced", [](FakeOs& os) { os.AddFile(kCopy, "o ntheirs.tif\r\n"); },
       true},
      {"held for writing",
       [](FakeOs& os) {
         os.AddFile(kCopy, "o ntheirs.tif\r\n");
         os.HoldOpen(kCopy, win::GENERIC_READ | win::GENERIC_WRITE, 0);
       },
       true},
      {"deleted", [](FakeOs& os) { os.DeleteFile(kCopy); }, false},
  };
  for (const Case& c : cases) {
    FakeScene fresh;
    fresh.os.AddFolder("D:\\shots");
    fresh.os.AddFile("C:\\work\\pano.txt", "o nD:\\shots\\a.tif\n");
    bool done = false;
    fresh.os.before_open = [&](const std::string& name, uint32_t access) {
      if (done || name != kCopy || access != win::GENERIC_READ) return;
      done = true;
      c.other(fresh.os);
    };
    ScriptPassState st;
    st.ScriptName = "C:\\work\\pano.txt";
    RunScriptPass(fresh.os, fresh.log, fresh.os.lead_bytes, st);
    EXPECT_EQ(st.FixedScriptName, next) << c.what;
    EXPECT_TRUE(st.FixedScriptWritten) << c.what;
    EXPECT_EQ(fresh.os.Contents(next), Crlf({"o na.tif"})) << c.what;
    EXPECT_EQ(fresh.os.Exists(kCopy), c.kept) << c.what;
    if (c.kept) {
      EXPECT_EQ(fresh.os.Contents(kCopy), "o ntheirs.tif\r\n") << c.what;
    }
    EXPECT_EQ(fresh.log_file(),
              Crlf({"Processing: \"C:\\work\\pano.txt\"", "Fixed \"a.tif\"",
                    "Writing script to \"D:\\shots\\pano.txt.tmp.txt\"",
                    "Writing script to \"" + next + "\""}))
        << c.what;
  }
}

// A file planted under the copy's name after the run found the name free,
// and before it created it there, is not written through: the create
// fails, and the run goes on to the next name.
TEST_F(ScriptPass, FilePlantedJustBeforeTheCopyIsCreated) {
  const std::string next = "D:\\shots\\pano.txt.2.tmp.txt";
  s.os.AddFile("D:\\shots\\notes.txt", "the user's notes");
  int opens = 0;
  s.os.before_open = [&](const std::string& name, uint32_t access) {
    if (name == kCopy && (access & win::GENERIC_WRITE) && ++opens == 2)
      s.os.AddHardLink(kCopy, "D:\\shots\\notes.txt");
  };
  EXPECT_EQ(Pass("o nD:\\shots\\a.tif\n"), "");
  EXPECT_EQ(state.FixedScriptName, next);
  EXPECT_EQ(s.os.Contents(next), Crlf({"o na.tif"}));
  EXPECT_EQ(s.os.Contents(kCopy), "the user's notes");
  EXPECT_EQ(s.os.Contents("D:\\shots\\notes.txt"), "the user's notes");
}

// A copy this run cannot read back is not left behind.
TEST_F(ScriptPass, CopyThatCannotBeReadBack) {
  s.os.FailCall(FakeOs::Call::kReadFile, 23, 2);  // the script's read passes
  EXPECT_EQ(Pass("o nD:\\shots\\a.tif\n"), "Stream read error");
  EXPECT_FALSE(state.FixedScriptWritten);
  EXPECT_FALSE(s.os.Exists(kCopy));
}

struct FailureCase {
  const char* what;
  std::function<void(FakeOs&)> stage;
  std::string script;  // the script parameter
  std::string message;
  Strings records;  // logged before the failure
};

TEST_F(ScriptPass, FailuresLeaveNothingBehind) {
  const std::string processing = "Processing: \"C:\\work\\pano.txt\"";
  const std::string writing = "Writing script to \"D:\\shots\\pano.txt.tmp.txt\"";
  const FailureCase cases[] = {
      {"a missing script", [](FakeOs&) {}, "C:\\work\\missing.txt",
       "Cannot open file C:\\work\\missing.txt",
       {"Processing: \"C:\\work\\missing.txt\""}},
      {"a folder as the script", [](FakeOs&) {}, "C:\\work",
       "Cannot open file C:\\work", {"Processing: \"C:\\work\""}},
      {"a read that fails",
       [](FakeOs& os) { os.FailCall(FakeOs::Call::kReadFile, 23); },
       "C:\\work\\pano.txt", "Stream read error", {processing}},
      {"a size that cannot be learnt",
       // The first seek is the log's, for "Processing".
       [](FakeOs& os) { os.FailCall(FakeOs::Call::kSeek, 6, 2); },
       "C:\\work\\pano.txt", "Stream read error", {processing}},
      {"a name the system refuses",
       // The first full path is the log's name, for "Processing".
       [](FakeOs& os) { os.FailCall(FakeOs::Call::kFullPath, 206, 2); },
       "C:\\work\\pano.txt", "Win32 Error.  Code: 206.\n", {processing}},
      {"the copy's folder is missing",
       [](FakeOs&) {}, "C:\\work\\gone.txt",
       "Cannot create file D:\\gone\\gone.txt.tmp.txt",
       {"Processing: \"C:\\work\\gone.txt\"", "Fixed \"a.tif\"",
        "Writing script to \"D:\\gone\\gone.txt.tmp.txt\""}},
      {"a read-only file under the copy's name",
       [](FakeOs& os) {
         os.AddFile("D:\\shots\\pano.txt.tmp.txt", "keep");
         os.SetReadOnly("D:\\shots\\pano.txt.tmp.txt", true);
       },
       "C:\\work\\pano.txt", "Cannot create file D:\\shots\\pano.txt.tmp.txt",
       {processing, "Fixed \"a.tif\"", writing}},
      {"the disk fills while the copy is written",
       // Room for the log's records and less than the copy, which is
       // written before its record; the room it took is free again once it
       // is removed.
       [&](FakeOs& os) {
         os.AddFile("C:\\work\\pano.txt",
                    "o nD:\\shots\\a.tif\n" + std::string(100, 'x') + "\n");
         os.free_space = static_cast<long long>(
             Crlf({processing, "Fixed \"a.tif\"", writing}).size() + 5);
       },
       "C:\\work\\pano.txt",
       "Stream write error", {processing, "Fixed \"a.tif\"", writing}},
      {"a copy left by a run ended by force, that cannot be emptied",
       [](FakeOs& os) {
         os.AddFile("D:\\shots\\pano.txt.tmp.txt", "older");
         os.FailCall(FakeOs::Call::kSetEndOfFile, 1);
       },
       "C:\\work\\pano.txt", "Cannot create file D:\\shots\\pano.txt.tmp.txt",
       {processing, "Fixed \"a.tif\"", writing}},
      {"the copy's write is refused",
       // After two records: the copy's own comes after it.
       [](FakeOs& os) { os.FailCall(FakeOs::Call::kWriteFile, 5, 3); },
       "C:\\work\\pano.txt", "Stream write error",
       {processing, "Fixed \"a.tif\"", writing}},
  };
  for (const FailureCase& c : cases) {
    FakeScene fresh;
    fresh.os.AddFolder("D:\\shots");
    fresh.os.AddFile("C:\\work\\gone.txt", "o nD:\\gone\\a.tif\n");
    fresh.os.AddFile("C:\\work\\pano.txt", "o nD:\\shots\\a.tif\n");
    c.stage(fresh.os);
    const std::string script = fresh.os.Contents("C:\\work\\pano.txt");
    ScriptPassState st;
    st.ScriptName = c.script;
    try {
      RunScriptPass(fresh.os, fresh.log, fresh.os.lead_bytes, st);
      ADD_FAILURE() << c.what << ": no failure";
    } catch (const Exception& e) {
      EXPECT_EQ(e.message(), c.message) << c.what;
    }
    EXPECT_EQ(fresh.log_file(), Crlf(c.records)) << c.what;
    EXPECT_FALSE(st.FixedScriptWritten) << c.what;
    EXPECT_EQ(fresh.os.open_handles(), 0) << c.what;
    EXPECT_EQ(fresh.os.Contents("C:\\work\\pano.txt"), script);
    bool kept = std::string(c.what).find("read-only") != std::string::npos ||
                std::string(c.what).find("left by") != std::string::npos;
    EXPECT_EQ(fresh.os.Exists("D:\\shots\\pano.txt.tmp.txt"), kept) << c.what;
  }
}

}  // namespace
}  // namespace quillon
