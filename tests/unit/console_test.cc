// The console writer by kind of standard output, and the I/O error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log/console.h"
#include "os/errors.h"
#include "os/os_fake.h"

namespace quillon {
namespace {

using Strings = std::vector<std::string>;

TEST(InOutError, MessageByCode) {
  const std::pair<uint32_t, const char*> cases[] = {
      {2, "File not found"},       {3, "Invalid filename"},
      {4, "Too many open files"},  {5, "File access denied"},
      {100, "Read beyond end of file"}, {101, "Disk full"},
      {106, "Invalid numeric input"},   {6, "I/O error 6"},
      {103, "I/O error 103"},      {112, "I/O error 112"},
      {232, "I/O error 232"},      {0, "I/O error 0"},
  };
  for (const auto& [code, message] : cases) {
    EXPECT_EQ(InOutErrorMessage(code), message);
    EInOutError e(code);
    EXPECT_EQ(e.message(), message);
    EXPECT_EQ(e.code(), code);
  }
}

TEST(Console, CharacterDeviceGetsEachLineAtOnce) {
  FakeOs os;
  os.std_out = FakeOs::StdOut::kChar;
  Console console(os);
  console.WriteLine("abc");
  EXPECT_EQ(os.console_writes, Strings{"abc\r\n"});
  console.WriteLine("");
  console.WriteLine(std::string(300, 'x'));
  console.Flush();
  EXPECT_EQ(os.console_writes,
            (Strings{"abc\r\n", "\r\n", std::string(300, 'x') + "\r\n"}));
}

TEST(Console, FileOrPipeGetsPiecesOf128Bytes) {
  for (FakeOs::StdOut kind : {FakeOs::StdOut::kPipe, FakeOs::StdOut::kDisk}) {
    FakeOs os;
    os.std_out = kind;
    Console console(os);
    const std::string a(100, 'a'), b(300, 'b');
    console.WriteLine(a);
    EXPECT_TRUE(os.console_writes.empty());
    console.WriteLine(b);
    const std::string all = a + "\r\n" + b + "\r\n";  // 404 bytes
    EXPECT_EQ(os.console_writes,
              (Strings{all.substr(0, 128), all.substr(128, 128),
                       all.substr(256, 128)}));
    console.Flush();
    EXPECT_EQ(os.console_writes.back(), all.substr(384));
    EXPECT_EQ(os.console, all);
    console.Flush();  // nothing left: no empty write
    EXPECT_EQ(os.console_writes.size(), 4u);
  }
}

TEST(Console, NoUsableOutputDropsLines) {
  for (FakeOs::StdOut kind : {FakeOs::StdOut::kNone, FakeOs::StdOut::kInvalid,
                              FakeOs::StdOut::kUnknownType}) {
    FakeOs os;
    os.std_out = kind;
    Console console(os);
    EXPECT_NO_THROW(console.WriteLine("banner"));
    EXPECT_NO_THROW(console.WriteLine(std::string(500, 'x')));
    console.Flush();
    EXPECT_EQ(os.calls(FakeOs::Call::kConsoleWrite), 0);
    EXPECT_EQ(os.console, "");
  }
}

// The code the system gives for the refused write, as EInOutError.
uint32_t RefusedCode(Console& console, const std::string& line) {
  try {
    console.WriteLine(line);
  } catch (const EInOutError& e) {
    return e.code();
  }
  return 0;
}

TEST(Console, RefusedWriteRaisesWithTheSystemsCode) {
  for (uint32_t code : {5u, 6u}) {
    FakeOs os;
    Console console(os);
    os.console_write_error = code;
    try {
      console.WriteLine("line");
      ADD_FAILURE() << "no failure for code " << code;
    } catch (const EInOutError& e) {
      EXPECT_EQ(e.code(), code);
      EXPECT_EQ(e.message(), code == 5 ? "File access denied" : "I/O error 6");
    }
    os.console_write_error = 0;
    console.WriteLine("next");
    EXPECT_EQ(os.console, "next\r\n");
  }
}

TEST(Console, BufferedFailureShowsAtTheLineThatFilledIt) {
  FakeOs os;
  os.std_out = FakeOs::StdOut::kPipe;
  Console console(os);
  console.WriteLine(std::string(100, 'a'));  // held in the buffer
  os.FailCall(FakeOs::Call::kConsoleWrite, 232);
  // The earlier line's bytes are lost with this one's write, but the
  // failure belongs to the line during which the buffer went out.
  EXPECT_EQ(RefusedCode(console, std::string(200, 'b')), 232u);
  // The next line starts clean.
  EXPECT_EQ(RefusedCode(console, "c"), 0u);
  console.Flush();
  EXPECT_EQ(os.console, "c\r\n");
}

TEST(Console, FailedFlushIsNotReported) {
  FakeOs os;
  os.std_out = FakeOs::StdOut::kDisk;
  Console console(os);
  console.WriteLine("end");
  os.console_write_error = 232;
  EXPECT_NO_THROW(console.Flush());
  os.console_write_error = 0;
  console.Flush();  // the failed bytes are gone, not written twice
  EXPECT_EQ(os.console, "");
}

}  // namespace
}  // namespace quillon
