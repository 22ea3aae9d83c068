#include "run/stitcher_check.h"

#include <cstring>
#include <vector>

#include "os/file_closer.h"

namespace quillon {

namespace {

// Opens |name| for no access, sharing everything: enough to tell which
// file it is, whoever holds it and whatever it may be read by.
Handle OpenForIdentity(Os& os, const std::string& name) {
  return os.CreateFile(name, 0,
                       win::FILE_SHARE_READ | win::FILE_SHARE_WRITE |
                           win::FILE_SHARE_DELETE,
                       win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
}

Handle OpenForReading(Os& os, const std::string& name) {
  return os.CreateFile(name, win::GENERIC_READ,
                       win::FILE_SHARE_READ | win::FILE_SHARE_WRITE |
                           win::FILE_SHARE_DELETE,
                       win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
}

// Whether the two files hold the same |size| bytes; false when either
// cannot be read whole.
bool SameBytes(Os& os, const std::string& a, const std::string& b,
               uint64_t size) {
  Handle ha = OpenForReading(os, a);
  if (ha == kInvalidHandle) return false;
  FileCloser close_a(os, ha);
  Handle hb = OpenForReading(os, b);
  if (hb == kInvalidHandle) return false;
  FileCloser close_b(os, hb);
  constexpr uint32_t kPiece = 64 * 1024;
  std::vector<char> pa(kPiece), pb(kPiece);
  for (uint64_t left = size; left > 0;) {
    const uint32_t want =
        static_cast<uint32_t>(left < kPiece ? left : kPiece);
    // A read may give less than asked (a share): both are filled to |want|.
    for (auto [h, piece] : {std::pair<Handle, char*>{ha, pa.data()},
                            std::pair<Handle, char*>{hb, pb.data()}}) {
      for (uint32_t have = 0; have < want;) {
        uint32_t got = 0;
        if (!os.ReadFile(h, piece + have, want - have, &got) || got == 0)
          return false;
        have += got;
      }
    }
    if (std::memcmp(pa.data(), pb.data(), want) != 0) return false;
    left -= want;
  }
  return true;
}

}  // namespace

bool IsOwnProgram(Os& os, const std::string& own,
                  const std::string& stitcher) {
  Handle h_own = OpenForIdentity(os, own);
  if (h_own == kInvalidHandle) return false;
  FileCloser close_own(os, h_own);
  Handle h_stitcher = OpenForIdentity(os, stitcher);
  if (h_stitcher == kInvalidHandle) return false;
  FileCloser close_stitcher(os, h_stitcher);
  Os::FileIdentity a, b;
  if (!os.FileId(h_own, &a) || !os.FileId(h_stitcher, &b)) return false;
  // Sizes differ for the real stitcher: nothing more is read then.
  if (a.size != b.size) return false;
  // Some file systems (network redirectors among them) give no index: 0
  // there tells nothing.
  if (a.volume == b.volume && a.index == b.index && a.index != 0) return true;
  // A copy is another file with the same bytes.
  return SameBytes(os, own, stitcher, a.size);
}

void CheckStitcherIsNotQuillon(Os& os, const std::string& own,
                               const std::string& stitcher) {
  if (!IsOwnProgram(os, own, stitcher)) return;
  throw Exception("Quillon would start itself: \"" + stitcher +
                  "\" is Quillon, not the stitcher; put the real "
                  "ptstitcher.exe there, with Quillon beside it as "
                  "Quillon.exe");
}

}  // namespace quillon
