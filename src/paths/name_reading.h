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

// A piece of a name as Windows reads it.
struct Piece {
  size_t start, end;  // where it begins and ends in Reading::text
  uint8_t holds;      // what it holds that a name may not (name_reading.cc)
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
  // The pieces kept, in order, each after a backslash of |text|; below
  // "\\.\" the drive's ("D:") too, before |root|.
  std::vector<Piece> pieces;

  std::string_view drive() const {
    return std::string_view(text).substr(drive_at, drive_length);
  }
  // Whether |pieces| are as FoldPieces leaves them (every kind but those
  // left as they stand): read again, they read as themselves.
  bool folded = false;
  // The folder this name's last piece lies in, when the reader read it on
  // from a folder it remembered (its pieces, byte for byte, and those of
  // every name with the same number): 0 when not.
  size_t folder = 0;
  // The pieces after the root, as text: "\shots\a.tif".
  std::string_view path() const { return std::string_view(text).substr(root); }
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
// Whether a leaf may be one: every such name begins with A, C, L, N or P.
inline bool MayBeDeviceLeaf(std::string_view leaf) {
  if (leaf.size() < 3) return false;
  const char c = static_cast<char>(leaf[0] | 0x20);
  return c == 'a' || c == 'c' || c == 'l' || c == 'n' || c == 'p';
}

// A folder read once, for the names joined to it: a copy's folder.
struct FolderReading {
  std::string written;  // as the stitcher has it, with its last backslash
  Reading reading;      // its pieces; no file itself
  size_t characters = 0;
  // Names joined to it are read on from where it ends: a drive's folder,
  // or a share's below the share, whose every piece is a name's.
  bool resumable = false;
  bool dos = false;  // a DOS name: its last piece may name a device
  size_t number = 0;  // this reading's, among the reader's folders
};

// The reader keeps its table of the code page's bytes from name to name.
// It reads a name in place, in Reading::text.
class NameReader {
 public:
  // Reads |name| as the open reads it into |out|; |os| tells the current
  // folders and |lead| the code page's lead bytes. Raises the system's
  // error when a current folder cannot be had.
  void Read(Os& os, const LeadBytes& lead, std::string_view name,
            Reading& out);
  // The same for |folder| joined with |name| as text, as the stitcher
  // joins a folder and a name.
  void ReadJoined(Os& os, const LeadBytes& lead, std::string_view folder,
                  std::string_view name, Reading& out);
  // |folder| (ending with a backslash) read for ReadJoined below.
  void ReadFolder(Os& os, const LeadBytes& lead, std::string_view folder,
                  FolderReading& out);
  // The same as ReadJoined(folder.written, name): read on from the
  // folder's reading when it is resumable.
  void ReadJoined(Os& os, const LeadBytes& lead, const FolderReading& folder,
                  std::string_view name, Reading& out);
  // Whether |folder| joined with |name| reaches the file |target| reaches,
  // on every reading: SameFile(target, ReadJoined(folder, name)), with
  // |scratch| for the join's reading. A name that climbs from the folder
  // and then names pieces of |target| as they were read ("..\..\x\a.tif")
  // is read without reading those pieces again: read once, a name's pieces
  // read as themselves.
  bool JoinReaches(Os& os, const LeadBytes& lead, const FolderReading& folder,
                   std::string_view name, const Reading& target,
                   Reading& scratch);

 private:
  bool LastPieceReaches(const LeadBytes& lead, const FolderReading& folder,
                        std::string_view name, const Reading& target) const;
  void MakeClasses(const LeadBytes& lead);
  void RememberFolder(std::string_view name, const Reading& read);
  void ReadText(Os& os, const LeadBytes& lead, Reading& out);
  void ReadFull(NameKind kind, Reading& out);
  void ReadShare(Reading& out);
  void FoldPieces(Reading& out, size_t write, size_t read);
  void EndPieces(Reading& out, size_t write, bool folder);
  void ReadAsItStands(Reading& out) const;
  void CheckPieces(Reading& out) const;
  void ReadRootBelowPrefix(Reading& out) const;
  void MarkDeviceLeaf(Reading& out);
  size_t NextSeparator(std::string_view s, size_t from, bool slash) const;
  // The first byte from |at| on in |t| that is not plain: the NUL after a
  // std::string's last byte ends every scan.
  size_t SkipPlain(const char* t, size_t at) const {
    for (;; at += 4) {
      if (class_[static_cast<unsigned char>(t[at])]) return at;
      if (class_[static_cast<unsigned char>(t[at + 1])]) return at + 1;
      if (class_[static_cast<unsigned char>(t[at + 2])]) return at + 2;
      if (class_[static_cast<unsigned char>(t[at + 3])]) return at + 3;
    }
  }

  LeadBytes lead_;
  bool pairs_ = false;  // a double-byte code page
  uint8_t class_[256] = {};  // each byte's kind, for the code page
  bool classes_made_ = false;
  // The last piece as written, when it is a device's name, "." or "..".
  std::string written_leaf_;
  uint8_t holds_ = 0;  // what the pieces of the name being read hold
  // The folders recent names were read in: two, as scripts name most
  // images in one folder and the others now and then in another.
  static constexpr size_t kRemembered = 2;
  FolderReading last_[kRemembered];
  size_t next_last_ = 0;
  size_t folders_ = 0;  // folders read or remembered, for their numbers
  // The last join JoinReaches found reaching its target in full: the
  // folder's number, the target's folder's, and the name less its last
  // piece. A name of the same shape in the same folders is read through
  // those pieces the same way: only its last piece is left to read.
  size_t join_folder_ = 0, join_target_folder_ = 0;
  std::string join_prefix_;
};

}  // namespace quillon

#endif  // QUILLON_PATHS_NAME_READING_H_
