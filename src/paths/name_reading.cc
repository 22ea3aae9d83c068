#include "paths/name_reading.h"

#include <algorithm>
#include <cstring>

#include "os/errors.h"
#include "paths/path_parts.h"
#include "paths/relative_path.h"

namespace quillon {

namespace {

// "Maximum Path Length Limitation": MAX_PATH (260) less the NUL; the
// ANSI open takes no more, "\\?\" or not (CreateFileA's page).
constexpr size_t kLongestName = 259;

// The kinds of bytes the scan of a name's pieces tells apart.
enum : uint8_t {
  kPlain = 0,
  kSeparator,  // '\' and '/'
  kReserved,   // "Naming Conventions": '?' and '*' (wildcards), '<', '>',
               // '|', and the control bytes 1-31
  kColon,      // a stream's, in a last piece after a file's name
  kLeadByte,   // the first of a double-byte character
  kEnd,        // the NUL after a std::string's last byte
};

// What a piece holds, as bits.
enum : uint8_t {
  kHoldsReserved = 1,
  kHoldsColon = 2,
  kStartsWithColon = 4,
  kReadApart = 8,  // "x..", "...": a folder the readings trim apart
};

bool IsUpper(char c, char upper) { return (c & ~0x20) == upper; }

// "Apply the current directory": a drive's current folder for "D:x", the
// current drive's root for "\x", the current folder for "x". Only the
// running Windows knows them; the stitcher inherits Quillon's.
std::string ApplyCurrentFolder(Os& os, const LeadBytes& lead, NameKind kind,
                               std::string_view name) {
  std::string folder;
  const std::string asked = kind == NameKind::kDriveFolder
                                ? std::string(name.substr(0, 2))
                            : kind == NameKind::kCurrentDriveRoot ? "\\"
                                                                  : ".";
  if (!os.FullPath(asked, &folder)) throw LastError(os);
  if (kind == NameKind::kCurrentDriveRoot) {
    // The root ("C:\", "\\srv\share\") less its backslash, then "\x".
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder.append(name.data(), name.size());
  }
  folder = IncludeTrailingBackslash(folder, lead);
  name.remove_prefix(kind == NameKind::kDriveFolder ? 2 : 0);
  return folder.append(name.data(), name.size());
}

// "Naming Conventions", for a name left as it stands: no piece holds a
// reserved character, and a colon only in the last piece, after a file's
// name, for a stream ("a.tif:x").
void CheckCharacters(const LeadBytes& lead, Reading& out) {
  const std::string_view t = out.text;
  // The last backslash: a trail byte that looks like one only makes the
  // last piece look shorter, and a colon before it look misplaced.
  const size_t leaf = t.rfind('\\') + 1;
  const bool pairs = lead.any();
  for (size_t i = out.root; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    if (pairs && lead.IsLead(c) && i + 1 < t.size()) {
      ++i;
      continue;
    }
    if (c < 0x20 || c == '?' || c == '*' || c == '<' || c == '>' ||
        c == '|' || (c == ':' && i < leaf)) {
      out.reached = Reached::kNothing;
      return;
    }
    if (c == ':' && i == leaf) out.reached = Reached::kOther;  // ":x"
  }
}

// Whether |s| is |upper| with its letters in either case.
bool Is(std::string_view s, std::string_view upper) {
  if (s.size() != upper.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool letter = upper[i] >= 'A' && upper[i] <= 'Z';
    if (s[i] != upper[i] && !(letter && IsUpper(s[i], upper[i])))
      return false;
  }
  return true;
}

// The superscript digits 1, 2 and 3 (Windows counts them as digits): bytes
// B9, B2 and B3 in the code pages of the West; any code page's byte there
// counts, as it might be one.
bool IsSuperscript(char c) { return c == '\xB9' || c == '\xB2' || c == '\xB3'; }

}  // namespace

bool IsDeviceLeaf(std::string_view leaf) {
  if (!MayBeDeviceLeaf(leaf)) return false;
  size_t end = std::min(leaf.find_first_of(".:"), leaf.size());
  while (end > 0 && leaf[end - 1] == ' ') --end;
  const std::string_view stem = leaf.substr(0, end);
  switch (stem.size()) {
    case 3:
      return Is(stem, "AUX") || Is(stem, "CON") || Is(stem, "NUL") ||
             Is(stem, "PRN");
    case 4:
    case 5: {
      const std::string_view port = stem.substr(0, 3), digit = stem.substr(3);
      if (!Is(port, "COM") && !Is(port, "LPT")) return false;
      if (digit.size() == 2)  // UTF-8 as the code page: C2 B9, ...
        return digit[0] == '\xC2' && IsSuperscript(digit[1]);
      return (digit[0] >= '0' && digit[0] <= '9') || IsSuperscript(digit[0]);
    }
    case 6:
      return Is(stem, "CONIN$");
    case 7:
      return Is(stem, "CONOUT$");
    default:
      return false;
  }
}

bool SameFile(Os& os, const Reading& a, const Reading& b) {
  return a.reached == Reached::kFile && b.reached == Reached::kFile &&
         a.path() == b.path() && a.device_leaf == b.device_leaf &&
         SameName(os, a.drive(), b.drive());
}

void NameReader::Read(Os& os, const LeadBytes& lead, std::string_view name,
                      Reading& out) {
  out.text.assign(name.data(), name.size());
  const FolderReading* last = nullptr;
  for (size_t i = 1; i <= kRemembered && !last; ++i) {  // the latest first
    const FolderReading& folder =
        last_[(next_last_ + kRemembered - i) % kRemembered];
    const std::string& prefix = folder.written;
    if (folder.resumable && name.size() > prefix.size() &&
        std::memcmp(name.data(), prefix.data(), prefix.size()) == 0)
      last = &folder;
  }
  if (last && lead_ == lead) {
    // In a folder a recent name was read in, written the same way: read on
    // from that folder's pieces, which lie as they are in the text.
    const std::string& prefix = last->written;
    const Reading& f = last->reading;
    out.reached = Reached::kFile;
    out.folded = true;
    out.device_leaf.clear();
    out.root = f.root;
    out.drive_at = f.drive_at;
    out.drive_length = f.drive_length;
    out.pieces = f.pieces;
    written_leaf_.clear();
    holds_ = 0;
    FoldPieces(out, prefix.size() - 1, prefix.size() - 1);
    CheckPieces(out);
    if (last->dos) MarkDeviceLeaf(out);
    // Its last piece lies in that very folder when the rest of the name is
    // that piece alone.
    out.folder = out.pieces.size() == f.pieces.size() + 1 &&
                         prefix.size() == out.pieces.back().start
                     ? last->number
                     : 0;
    if (out.reached == Reached::kFile &&
        CharacterCount(name, lead) > kLongestName)
      out.reached = Reached::kTooLong;
    return;
  }
  ReadText(os, lead, out);
  RememberFolder(name, out);
}

// Remembers the folder a name was read in, for the next name: its pieces
// before the last, when the name holds them as they were read (a folder
// written as Windows reads it: read again, its pieces read as themselves),
// none holds what a name may not, and a share's root is followed by one.
void NameReader::RememberFolder(std::string_view name, const Reading& read) {
  if (read.reached != Reached::kFile || !read.folded || read.pieces.empty())
    return;
  const NameKind kind = KindOf(name, lead_);
  const size_t start = read.pieces.back().start;
  const size_t folders = read.pieces.size() - 1;
  if (kind != NameKind::kDriveRoot && !(kind == NameKind::kShare && folders))
    return;
  if (start > name.size() ||
      std::memcmp(name.data(), read.text.data(), start) != 0)
    return;
  for (size_t i = 0; i < folders; ++i)
    if (read.pieces[i].holds != 0) return;
  // In place of the one remembered longer ago.
  FolderReading& last = last_[next_last_];
  next_last_ = (next_last_ + 1) % kRemembered;
  last.written.assign(name.data(), start);
  last.reading.root = read.root;
  last.reading.drive_at = read.drive_at;
  last.reading.drive_length = read.drive_length;
  last.reading.pieces.assign(read.pieces.begin(), read.pieces.end() - 1);
  last.dos = kind == NameKind::kDriveRoot;
  last.resumable = true;
  last.number = ++folders_;
}

void NameReader::ReadJoined(Os& os, const LeadBytes& lead,
                            std::string_view folder, std::string_view name,
                            Reading& out) {
  out.text.assign(folder.data(), folder.size());
  out.text.append(name.data(), name.size());
  ReadText(os, lead, out);
}

void NameReader::ReadFolder(Os& os, const LeadBytes& lead,
                            std::string_view folder, FolderReading& out) {
  out.written.assign(folder.data(), folder.size());
  out.number = ++folders_;
  out.characters = CharacterCount(folder, lead);
  Read(os, lead, folder, out.reading);
  // Read on from its pieces only where the folder's own reading is the
  // state a joined name's reading passes through: the pieces of a drive's
  // or a share's folder, folded, each fit for a name. (Below "\\.\" what
  // the name begins with is read after folding; a share's root must not
  // be followed by a separator of the name's.)
  const Reading& r = out.reading;
  const NameKind kind = KindOf(folder, lead);
  bool fit = r.reached == Reached::kNothing && !folder.empty() &&
             folder.back() == '\\' &&
             (kind == NameKind::kDriveRoot ||
              (kind == NameKind::kShare && !r.pieces.empty()));
  for (const Piece& piece : r.pieces) fit = fit && piece.holds == 0;
  out.resumable = fit;
  out.dos = IsDosKind(kind);
}

void NameReader::ReadJoined(Os& os, const LeadBytes& lead,
                            const FolderReading& folder,
                            std::string_view name, Reading& out) {
  if (!folder.resumable || !(lead_ == lead) || !classes_made_) {
    ReadJoined(os, lead, folder.written, name, out);
    return;
  }
  const Reading& f = folder.reading;
  out.reached = Reached::kFile;
  out.folder = 0;
  out.device_leaf.clear();
  out.root = f.root;
  out.drive_at = f.drive_at;
  out.drive_length = f.drive_length;
  written_leaf_.clear();
  holds_ = 0;
  // The name's first climbs ("..\") take the folder's last pieces, as
  // FoldPieces would one after the other; the rest is read on from there.
  size_t kept = f.pieces.size(), climbs = 0;
  const char* const c = name.data();
  while (name.size() > 3 * climbs + 3 && c[3 * climbs] == '.' &&
         c[3 * climbs + 1] == '.' && c[3 * climbs + 2] == '\\') {
    ++climbs;
    if (kept > 0) --kept;
  }
  const size_t end = kept == 0 ? f.root : f.pieces[kept - 1].end;
  out.pieces.assign(f.pieces.begin(), f.pieces.begin() + kept);
  out.text.assign(f.text, 0, end);
  out.text += '\\';
  out.text.append(name.data() + 3 * climbs, name.size() - 3 * climbs);
  FoldPieces(out, end, end);
  CheckPieces(out);
  if (folder.dos) MarkDeviceLeaf(out);
  if (out.reached == Reached::kFile &&
      folder.characters + CharacterCount(name, lead) > kLongestName)
    out.reached = Reached::kTooLong;
}

bool NameReader::JoinReaches(Os& os, const LeadBytes& lead,
                             const FolderReading& folder,
                             std::string_view name, const Reading& target,
                             Reading& scratch) {
  const std::vector<Piece>& f = folder.reading.pieces;
  const std::vector<Piece>& t = target.pieces;
  const std::string& tt = target.text;
  if (target.folder != 0 && target.folder == join_target_folder_ &&
      folder.number == join_folder_ && target.reached == Reached::kFile &&
      name.size() > join_prefix_.size() &&
      std::memcmp(name.data(), join_prefix_.data(), join_prefix_.size()) ==
          0 &&
      SameBytes(name.substr(join_prefix_.size()),
                std::string_view(tt).substr(t.back().start)))
    return LastPieceReaches(lead, folder, name, target);
  size_t kept = f.size(), climbs = 0;
  const char* const c = name.data();
  while (name.size() > 3 * climbs + 3 && c[3 * climbs] == '.' &&
         c[3 * climbs + 1] == '.' && c[3 * climbs + 2] == '\\') {
    ++climbs;
    if (kept > 0) --kept;
  }
  // The rest of the name: the target's pieces from the |kept|th on, as
  // they were read, with the backslashes between them?
  const char* const rest = c + 3 * climbs;
  const size_t rest_size = name.size() - 3 * climbs;
  const bool shape =
      folder.resumable && target.folded && target.reached == Reached::kFile &&
      kept < t.size() && rest_size < tt.size() &&
      t[kept].start == tt.size() - rest_size &&
      (kept == 0 ? target.root : t[kept - 1].end) == t[kept].start - 1 &&
      std::memcmp(tt.data() + t[kept].start, rest, rest_size) == 0;
  if (!shape) {
    ReadJoined(os, lead, folder, name, scratch);
    return SameFile(os, target, scratch);
  }
  // Then the join keeps the folder's first |kept| pieces and reads on with
  // the target's: the same file when those are the target's first pieces,
  // byte for byte, on the same drive, within the length the open takes,
  // and with a last piece that is a device's on the same Windows.
  const std::string& ft = folder.reading.text;
  for (size_t i = 0; i < kept; ++i)
    if (!SameBytes(std::string_view(ft).substr(f[i].start, f[i].end - f[i].start),
                   std::string_view(tt).substr(t[i].start, t[i].end - t[i].start)))
      return false;
  if (!SameName(os, folder.reading.drive(), target.drive())) return false;
  if (target.folder != 0) {
    join_folder_ = folder.number;
    join_target_folder_ = target.folder;
    join_prefix_.assign(name.data(), name.size() - (tt.size() - t.back().start));
  }
  return LastPieceReaches(lead, folder, name, target);
}

// The part of JoinReaches that a join's last piece decides: that piece,
// the target's own, is a device's on the same Windows for both, and the
// join is within the length the open takes.
bool NameReader::LastPieceReaches(const LeadBytes& lead,
                                  const FolderReading& folder,
                                  std::string_view name,
                                  const Reading& target) const {
  const std::string_view leaf =
      std::string_view(target.text).substr(target.pieces.back().start);
  const bool device = folder.dos && MayBeDeviceLeaf(leaf) && IsDeviceLeaf(leaf);
  return (device ? target.device_leaf == leaf : target.device_leaf.empty()) &&
         folder.characters + CharacterCount(name, lead) <= kLongestName;
}

void NameReader::MakeClasses(const LeadBytes& lead) {
  lead_ = lead;
  pairs_ = lead.any();
  for (unsigned c = 0; c < 256; ++c)
    class_[c] = pairs_ && lead.IsLead(static_cast<unsigned char>(c))
                    ? kLeadByte
                    : kPlain;
  for (unsigned c = 1; c < 0x20; ++c) class_[c] = kReserved;
  for (unsigned char c : {'?', '*', '<', '>', '|'}) class_[c] = kReserved;
  class_[0] = kEnd;
  class_[static_cast<unsigned char>('\\')] = kSeparator;
  class_[static_cast<unsigned char>('/')] = kSeparator;
  class_[static_cast<unsigned char>(':')] = kColon;
  classes_made_ = true;
}

void NameReader::ReadText(Os& os, const LeadBytes& lead, Reading& out) {
  if (!classes_made_ || !(lead_ == lead)) MakeClasses(lead);
  out.reached = Reached::kFile;
  out.device_leaf.clear();
  out.root = out.drive_at = out.drive_length = 0;
  out.folder = 0;
  out.pieces.clear();
  written_leaf_.clear();
  holds_ = 0;
  const NameKind kind = KindOf(out.text, lead);
  out.folded = kind != NameKind::kVerbatim && kind != NameKind::kNtName;
  size_t characters = CharacterCount(out.text, lead);
  if (kind >= NameKind::kDriveFolder) {
    out.text = ApplyCurrentFolder(os, lead, kind, out.text);
    characters = std::max(characters, CharacterCount(out.text, lead));
    ReadFull(KindOf(out.text, lead), out);
  } else {
    ReadFull(kind, out);
  }
  if (IsDosKind(kind)) MarkDeviceLeaf(out);
  if (out.reached == Reached::kFile && characters > kLongestName)
    out.reached = Reached::kTooLong;
}

// "Naming Files, Paths, and Namespaces": in a DOS name, a last piece that
// names a legacy device opens the device on Windows 10 and earlier, in
// any folder; Windows 11 reads most such names as files. Looked at as
// written (FoldPieces keeps it) and as folded, which differ when the last
// piece written is "." or ".." ("nul.tif\.").
void NameReader::MarkDeviceLeaf(Reading& out) {
  if (written_leaf_.empty()) return;  // most names: no device, no dots
  const bool dots = written_leaf_[0] == '.';
  std::string_view folded;
  if (!out.pieces.empty()) {
    const Piece& last = out.pieces.back();
    folded = std::string_view(out.text).substr(last.start, last.end - last.start);
  }
  if (!dots || IsDeviceLeaf(folded)) out.device_leaf.swap(written_leaf_);
}

// "Skip normalization": the pieces go to the file system as they stand, cut
// at backslashes only. One that folding would have changed ("", ".", "..")
// or that holds a '/' names no file.
void NameReader::ReadAsItStands(Reading& out) const {
  ReadRootBelowPrefix(out);
  for (size_t at = out.root; out.reached == Reached::kFile;) {
    const size_t end = NextSeparator(out.text, at + 1, false);
    const std::string_view piece =
        std::string_view(out.text).substr(at + 1, end - at - 1);
    if (piece.empty() || piece == "." || piece == ".." ||
        piece.find('/') != std::string_view::npos)
      out.reached = Reached::kNothing;
    if (!piece.empty()) out.pieces.push_back({at + 1, end, 0});
    if (end == out.text.size()) break;
    at = end;
  }
  if (out.reached == Reached::kFile) CheckCharacters(lead_, out);
}

void NameReader::ReadFull(NameKind kind, Reading& out) {
  switch (kind) {
    case NameKind::kVerbatim:
    case NameKind::kNtName:
      ReadAsItStands(out);
      return;
    case NameKind::kDevice:
      // "Evaluate relative components": a device path's root is its
      // prefix, so ".." may climb over "D:"; then what it begins with.
      out.text[0] = out.text[1] = '\\';
      FoldPieces(out, 3, 3);
      if (out.reached != Reached::kOther) {
        const Reached folded = out.reached;
        out.reached = Reached::kFile;
        ReadRootBelowPrefix(out);
        if (folded == Reached::kNothing && out.reached == Reached::kFile)
          out.reached = Reached::kNothing;
      }
      CheckPieces(out);
      return;
    case NameKind::kShare:
      ReadShare(out);
      return;
    case NameKind::kDriveRoot:
      out.drive_length = out.root = 2;
      FoldPieces(out, 2, 2);
      CheckPieces(out);
      return;
    default:  // a current folder that is relative itself: never given
      out.reached = Reached::kOther;
      return;
  }
}

// What a device path or a name left as it stands begins with, after its
// four bytes: a drive ("D:", then a backslash), a share ("UNC\srv\share")
// or anything else, a device or a namespace not read here (kOther).
void NameReader::ReadRootBelowPrefix(Reading& out) const {
  const std::string_view t = out.text;
  if (t.size() >= 6 && t[5] == ':' &&
      !lead_.IsLead(static_cast<unsigned char>(t[4])) &&
      (t.size() == 6 || t[6] == '\\')) {
    out.drive_at = 4;
    out.drive_length = 2;
    out.root = 6;
    if (t.size() == 6) out.reached = Reached::kOther;  // the volume itself
    return;
  }
  if (t.size() >= 8 && IsUpper(t[4], 'U') && IsUpper(t[5], 'N') &&
      IsUpper(t[6], 'C') && t[7] == '\\') {
    const size_t server = NextSeparator(t, 8, false);
    const size_t share =
        server == t.size() ? t.size() : NextSeparator(t, server + 1, false);
    out.drive_at = 8;
    out.drive_length = share - 8;
    out.root = share;
    if (share == t.size() || server == 8 || share == server + 1)
      out.reached = Reached::kNothing;  // a bare share or server
    return;
  }
  out.root = t.size();
  out.reached = Reached::kOther;
}

// "UNC paths": the server and the share form the root, which ".." never
// climbs above. A run of separators after the server or the share is
// folded by the document ("a series of slashes that follow the first two
// slashes are collapsed into a single slash") and refused by Wine (error
// 123): read apart, unless no file comes of it either way.
void NameReader::ReadShare(Reading& out) {
  std::string& t = out.text;
  const size_t server_end = NextSeparator(t, 2, true);
  size_t share_at = server_end;
  while (share_at < t.size() && IsSeparator(t[share_at])) ++share_at;
  const size_t share_end = NextSeparator(t, share_at, true);
  const bool run = share_at > server_end + 1 ||
                   (share_end + 1 < t.size() && IsSeparator(t[share_end + 1]));
  const std::string_view server = std::string_view(t).substr(2, server_end - 2);
  const std::string_view share =
      std::string_view(t).substr(share_at, share_end - share_at);
  auto dots = [](std::string_view s) { return s == "." || s == ".."; };
  Reached reached = Reached::kFile;
  if (server.empty() || dots(server) || dots(share))
    reached = Reached::kOther;  // "\\\x", "\\srv\..\x"
  else if (share.empty())
    reached = Reached::kNothing;  // a bare server
  else if (server.find_first_of(":?*") != std::string_view::npos ||
           share.find_first_of(":?*") != std::string_view::npos)
    reached = Reached::kNothing;  // no server or share is so named
  // The root, written "\\server\share" in place.
  t[0] = t[1] = '\\';
  size_t root = server_end;
  if (!share.empty()) {
    t[root] = '\\';
    if (share_at != root + 1) t.replace(root + 1, share.size(), share);
    root += 1 + share.size();
  }
  out.drive_at = 2;
  out.drive_length = root - 2;
  out.root = root;
  if (reached != Reached::kFile) {
    out.reached = reached;
    t.resize(root);
    return;
  }
  FoldPieces(out, root, share_end);
  CheckPieces(out);
  if (run && out.reached == Reached::kFile) out.reached = Reached::kOther;
}

// The normalization of a name's pieces in place, from |read| on (at a
// separator, or the end) in out.text, written from |write| on:
// - "Canonicalize separators": '/' is '\', and a run of them is one;
// - "Evaluate relative components": "." goes, ".." takes the piece before
//   it, never one of the root;
// - "Trim characters": a folder's piece loses a final period, the last
//   piece every final period and blank.
// A name that ends with a separator names a folder, and one that keeps no
// piece its root: no file. What each piece holds is noted for
// CheckPieces, and the last piece as written kept when it is a device's.
void NameReader::FoldPieces(Reading& out, size_t write, size_t read) {
  char* const t = &out.text[0];  // a NUL after the last byte: kEnd
  const size_t n = out.text.size();
  std::vector<Piece>& pieces = out.pieces;
  bool folder = false;
  while (read < n) {
    while (class_[static_cast<unsigned char>(t[read])] == kSeparator) ++read;
    if (read == n) {
      folder = true;
      break;
    }
    const size_t start = read;
    uint8_t holds = 0;
    for (;;) {
      read = SkipPlain(t, read);
      const uint8_t c = class_[static_cast<unsigned char>(t[read])];
      if (c == kSeparator || c == kEnd) break;
      if (c == kLeadByte && read + 1 < n)
        ++read;
      else if (c == kReserved)
        holds |= kHoldsReserved;
      else if (c == kColon)
        holds |= read == start ? kStartsWithColon : kHoldsColon;
      ++read;
    }
    holds_ |= holds;
    size_t length = read - start;
    const bool last = read == n;
    const bool dots =
        t[start] == '.' && length <= 2 && t[start + length - 1] == '.';
    // The last piece as written, before it moves, when it is a device's
    // name, or "." or ".." (MarkDeviceLeaf).
    if (last && (dots || (MayBeDeviceLeaf(std::string_view(t + start, length)) &&
                          IsDeviceLeaf(std::string_view(t + start, length)))))
      written_leaf_.assign(t + start, length);
    if (dots) {
      if (length == 2 && !pieces.empty()) {  // ".."
        write = pieces.back().start - 1;
        pieces.pop_back();
      }
      continue;  // "." and ".."
    }
    if (!last && t[start + length - 1] == '.') {
      --length;
      if (length == 0 || t[start + length - 1] == '.') {
        holds |= kReadApart;  // unless a ".." takes it
        holds_ |= holds;
      }
    }
    t[write] = '\\';
    if (write + 1 != start) std::memmove(t + write + 1, t + start, length);
    pieces.push_back({write + 1, write + 1 + length, holds});
    write += 1 + length;
  }
  EndPieces(out, write, folder);
}

// The last piece loses every final period and blank; a name that ends with
// a separator, or keeps no piece, reaches no file.
void NameReader::EndPieces(Reading& out, size_t write, bool folder) {
  std::vector<Piece>& pieces = out.pieces;
  if (!folder && !pieces.empty()) {
    const char* const t = out.text.data();
    const size_t first = pieces.back().start;
    while (write > first && (t[write - 1] == '.' || t[write - 1] == ' '))
      --write;
    if (write == first) out.reached = Reached::kOther;  // dots and blanks
    pieces.back().end = write;
  } else if (out.reached == Reached::kFile) {
    out.reached = Reached::kNothing;  // a folder, or the root
  }
  if (write != out.text.size()) out.text.resize(write);
}

// "Naming Conventions", on the pieces FoldPieces kept after the root: none
// holds a reserved character, and a colon only the last, after a file's
// name, for a stream ("a.tif:x").
void NameReader::CheckPieces(Reading& out) const {
  if (out.reached != Reached::kFile || !holds_) return;
  const std::vector<Piece>& pieces = out.pieces;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].start <= out.root || pieces[i].holds == 0) continue;
    const bool last = i + 1 == pieces.size();
    const uint8_t holds = pieces[i].holds;
    if ((holds & kHoldsReserved) ||
        (!last && (holds & (kHoldsColon | kStartsWithColon)))) {
      out.reached = Reached::kNothing;
      return;
    }
    // ":x", a folder's stream; a folder the readings trim apart.
    if (holds & (kStartsWithColon | kReadApart)) out.reached = Reached::kOther;
  }
}

// The next separator of |s| from |from| on ('\', and '/' when |slash|),
// not the second byte of a double-byte character; s.size() when none.
size_t NameReader::NextSeparator(std::string_view s, size_t from,
                                 bool slash) const {
  for (size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' || (slash && c == '/')) return i;
    if (pairs_ && lead_.IsLead(static_cast<unsigned char>(c)) &&
        i + 1 < s.size())
      ++i;
  }
  return s.size();
}

}  // namespace quillon
