// The double's file system where it stands for what Wine does not show:
// it answers as Microsoft's documents say Windows does, since the stop
// and launch tests rely on its answers.
#include <gtest/gtest.h>

#include "os/os_fake.h"

namespace quillon {
namespace {

const char kFile[] = "D:\\shots\\pano.txt.tmp.txt";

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

}  // namespace
}  // namespace quillon
