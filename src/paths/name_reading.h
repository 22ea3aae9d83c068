// What Windows' open (CreateFileA) reaches for a name: a file, nothing, or
// something else. Read in the steps Microsoft documents ("File path formats
// on Windows systems" and the .NET team's "Path Normalization" for the
// kinds and the normalization; "Naming Files, Paths, and Namespaces" for
// the characters, the legacy devices and the length), one function per
// step in name_reading.cc, each named after its rule. The running Windows
// is asked only what it alone knows: a drive's current folder, through
// Os::FullPath (GetFullPathNameA). It is not asked the rest: it folds
// "\\?\" names, which the open leaves as they stand, reads "\??\" as a
// folder, and answers for its own version only where the devices' names
// differ between versions.
//
// Where Windows' readings may differ (between versions, or between the
// documents and what Windows does), the reading says so (kOther) or
// carries the difference (device_leaf): two names count as one file only
// when every reading agrees.
#ifndef QUILLON_PATHS_NAME_READING_H_
#define QUILLON_PATHS_NAME_READING_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/lead_bytes.h"
#include "os/os.h"
#include "paths/name_kind.h"

namespace quillon {

enum class Reached : uint8_t {
  kFile,     // a file, or a stream of one
  kNothing,  // nothing, by what the name holds: a piece no name may hold,
             // a folder, a bare share or server
  kTooLong,  // nothing: the open refuses more than 259 characters
  kOther,    // a device ("\\.\COM1"), a namespace not read here
             // ("\\?\Volume{...}\"), or a name Windows' readings disagree on
};

struct Reading {
  Reached reached = Reached::kNothing;
  // The name as Windows reads it: its root ("D:", "\\srv\share",
  // "\\?\D:", "\\.\UNC\srv\share"), then each piece after a backslash.
  std::string text;
  size_t root = 0;  // the root's bytes in |text|
  // The drive ("D:") or share ("srv\share") in |text|: no case.
  size_t drive_at = 0, drive_length = 0;
  // The last piece as written, when Windows 10 and earlier open a legacy
  // device for it (D:\shots\nul.tif is NUL there, a file on Windows 11);
  // empty when no Windows does.
  std::string device_leaf;

  std::string_view drive() const {
    return std::string_view(text).substr(drive_at, drive_length);
  }
  std::string_view pieces() const { return std::string_view(text).substr(root); }
};

// Whether |a| and |b| reach the same file on every reading: both files, on
// the same drive or share (compared without case, as Windows compares
// them), with the same pieces byte for byte (a folder may tell case), and a
// last piece that is a device on the same Windows versions for both.
bool SameFile(Os& os, const Reading& a, const Reading& b);

// Whether some Windows opens a legacy device for a name whose last piece is
// |leaf| ("Naming Files, Paths, and Namespaces": CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9, the superscript digits 1, 2 and 3 too, and these
// followed by an extension; CONIN$ and CONOUT$, the console's). Before the
// first '.' or ':', trailing blanks left out, in either case.
bool IsDeviceLeaf(std::string_view leaf);

// The reader keeps its room from name to name.
class NameReader {
 public:
  // Reads |name| as the open reads it into |out|; |os| tells the current
  // folders and |lead| the code page's lead bytes. Raises the system's
  // error when a current folder cannot be had.
  void Read(Os& os, const LeadBytes& lead, std::string_view name,
            Reading& out);

 private:
  void ReadFull(NameKind kind, std::string_view name, const LeadBytes& lead,
                Reading& out);
  void ReadShare(std::string_view name, const LeadBytes& lead, Reading& out);
  void FoldPieces(std::string_view rest, const LeadBytes& lead,
                  Reading& out);

  std::vector<size_t> starts_;  // where each piece kept begins in the text
};

}  // namespace quillon

#endif  // QUILLON_PATHS_NAME_READING_H_
