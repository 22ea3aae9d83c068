#include "paths/name_reading.h"

#include <algorithm>

#include "os/errors.h"
#include "paths/byte_set.h"
#include "paths/path_parts.h"
#include "paths/relative_path.h"

namespace quillon {

namespace {

// "Maximum Path Length Limitation": MAX_PATH (260) less the NUL; the
// ANSI open takes no more, "\\?\" or not (CreateFileA's page).
constexpr size_t kLongestName = 259;

// "Naming Conventions": characters no name may hold ('?' and '*' are
// wildcards; the control bytes 1-31). ':' is a stream's, in a last piece.
constexpr ByteSet kNeverInAName(
    "?*<>|\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f",
    36);

// The next separator of |s| from |from| on ('\', and '/' when |slash|),
// not the second byte of a double-byte character; s.size() when none.
size_t NextSeparator(std::string_view s, size_t from, bool slash,
                     const LeadBytes& lead) {
  const bool pairs = lead.any();
  for (size_t i = from; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' || (slash && c == '/')) return i;
    if (pairs && lead.IsLead(static_cast<unsigned char>(c)) &&
        i + 1 < s.size())
      ++i;
  }
  return s.size();
}

// Where the last piece of |name| begins: after its last separator, or
// after a drive's colon ("D:nul").
size_t LeafStart(std::string_view name, NameKind kind, const LeadBytes& lead) {
  size_t start = kind == NameKind::kDriveFolder ? 2 : 0;
  for (size_t i = NextSeparator(name, start, true, lead); i < name.size();
       i = NextSeparator(name, i + 1, true, lead))
    start = i + 1;
  return start;
}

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

// "Trim characters": a folder's piece that ends in a period loses it. A
// piece still ending in one ("x..", "...") is read apart by the document
// (left, "three or more periods") and by Wine (one taken off): false.
bool TrimFolder(std::string_view& piece) {
  if (piece.empty() || piece.back() != '.') return true;
  piece.remove_suffix(1);
  return !piece.empty() && piece.back() != '.';
}

// "Skip normalization": below "\\?\" (and "\??\") the pieces go to the
// file system as they stand, cut at backslashes only. One that folding
// would have changed ("", ".", "..") or that holds a '/' names no file.
void CheckPiecesAsTheyStand(const LeadBytes& lead, Reading& out) {
  const std::string_view t = out.text;
  for (size_t at = out.root; at < t.size();) {
    const size_t end = NextSeparator(t, at + 1, false, lead);
    const std::string_view piece = t.substr(at + 1, end - at - 1);
    if (piece.empty() || piece == "." || piece == ".." ||
        piece.find('/') != std::string_view::npos) {
      out.reached = Reached::kNothing;
      return;
    }
    at = end;
  }
  if (t.size() == out.root) out.reached = Reached::kNothing;  // a root
}

// What a device path or a name left as it stands begins with, after its
// four bytes: a drive ("D:", then a backslash), a share ("UNC\srv\share")
// or anything else, a device or a namespace not read here (kOther).
void ReadRootBelowPrefix(const LeadBytes& lead, Reading& out) {
  const std::string_view t = out.text;
  if (t.size() >= 6 && t[5] == ':' &&
      !lead.IsLead(static_cast<unsigned char>(t[4])) &&
      (t.size() == 6 || t[6] == '\\')) {
    out.drive_at = 4;
    out.drive_length = 2;
    out.root = 6;
    if (t.size() == 6) out.reached = Reached::kOther;  // the volume itself
    return;
  }
  if (t.size() >= 8 && IsUpper(t[4], 'U') && IsUpper(t[5], 'N') &&
      IsUpper(t[6], 'C') && t[7] == '\\') {
    const size_t server_end = NextSeparator(t, 8, false, lead);
    const size_t share_end = server_end == t.size()
                                 ? t.size()
                                 : NextSeparator(t, server_end + 1, false, lead);
    out.drive_at = 8;
    out.drive_length = share_end - 8;
    out.root = share_end;
    if (share_end == t.size() || server_end == 8 ||
        share_end == server_end + 1)
      out.reached = Reached::kNothing;  // a bare share or server
    return;
  }
  out.root = t.size();
  out.reached = Reached::kOther;
}

void ReadAsItStands(std::string_view name, const LeadBytes& lead,
                    Reading& out) {
  out.text.assign(name.data(), name.size());
  ReadRootBelowPrefix(lead, out);
  if (out.reached == Reached::kFile) CheckPiecesAsTheyStand(lead, out);
}

// "Naming Conventions": no piece holds a reserved character, and a colon
// only in the last piece, after a file's name, for a stream ("a.tif:x").
void CheckCharacters(const LeadBytes& lead, Reading& out) {
  const std::string_view t = out.text;
  const size_t leaf = t.rfind('\\') + 1;  // the text's last backslash: a
                                          // trail byte ends no piece kept
  const bool pairs = lead.any();
  for (size_t i = out.root; i < t.size(); ++i) {
    const char c = t[i];
    if (pairs && lead.IsLead(static_cast<unsigned char>(c)) &&
        i + 1 < t.size()) {
      ++i;
      continue;
    }
    if (kNeverInAName[c] || (c == ':' && i < leaf)) {
      out.reached = Reached::kNothing;
      return;
    }
    if (c == ':' && i == leaf) out.reached = Reached::kOther;  // ":x"
  }
}

// "Naming Files, Paths, and Namespaces": in a DOS name, a last piece that
// names a legacy device opens the device on Windows 10 and earlier, in
// any folder; Windows 11 reads most such names as files. Looked at as
// written and as folded, since the two may differ ("nul.tif\.").
void MarkDeviceLeaf(std::string_view name, NameKind kind,
                    const LeadBytes& lead, Reading& out) {
  const std::string_view written = name.substr(LeafStart(name, kind, lead));
  const size_t folded_at = out.text.rfind('\\');
  const std::string_view folded =
      folded_at == std::string::npos || folded_at < out.root
          ? std::string_view()
          : std::string_view(out.text).substr(folded_at + 1);
  if (IsDeviceLeaf(written) || IsDeviceLeaf(folded))
    out.device_leaf.assign(written.data(), written.size());
}

}  // namespace

namespace {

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
         a.pieces() == b.pieces() && a.device_leaf == b.device_leaf &&
         SameName(os, a.drive(), b.drive());
}

void NameReader::Read(Os& os, const LeadBytes& lead, std::string_view name,
                      Reading& out) {
  out.reached = Reached::kFile;
  out.text.clear();
  out.device_leaf.clear();
  out.root = out.drive_at = out.drive_length = 0;
  const NameKind kind = KindOf(name, lead);
  size_t characters = CharacterCount(name, lead);
  if (kind >= NameKind::kDriveFolder) {
    const std::string full = ApplyCurrentFolder(os, lead, kind, name);
    characters = std::max(characters, CharacterCount(full, lead));
    ReadFull(KindOf(full, lead), full, lead, out);
  } else {
    ReadFull(kind, name, lead, out);
  }
  if (out.reached == Reached::kFile) CheckCharacters(lead, out);
  if (IsDosKind(kind)) MarkDeviceLeaf(name, kind, lead, out);
  if (out.reached == Reached::kFile && characters > kLongestName)
    out.reached = Reached::kTooLong;
}

void NameReader::ReadFull(NameKind kind, std::string_view name,
                          const LeadBytes& lead, Reading& out) {
  switch (kind) {
    case NameKind::kVerbatim:
    case NameKind::kNtName:
      ReadAsItStands(name, lead, out);
      return;
    case NameKind::kDevice:
      // "Evaluate relative components": a device path's root is its
      // prefix, so ".." may climb over "D:"; then what it begins with.
      out.text.assign("\\\\");
      out.text += name[2];
      out.root = 3;
      FoldPieces(name.substr(3), lead, out);
      if (out.reached != Reached::kOther) {
        const Reached folded = out.reached;
        out.reached = Reached::kFile;
        ReadRootBelowPrefix(lead, out);
        if (folded == Reached::kNothing && out.reached == Reached::kFile)
          out.reached = Reached::kNothing;
      }
      return;
    case NameKind::kShare:
      ReadShare(name, lead, out);
      return;
    case NameKind::kDriveRoot:
      out.text.assign(name.data(), 2);
      out.drive_length = out.root = 2;
      FoldPieces(name.substr(2), lead, out);
      return;
    default:  // a current folder that is relative itself: never given
      out.text.assign(name.data(), name.size());
      out.reached = Reached::kOther;
      return;
  }
}

// "UNC paths": the server and the share form the root, which ".." never
// climbs above. A run of separators after the server or the share is
// folded by the document ("a series of slashes that follow the first two
// slashes are collapsed into a single slash") and refused by Wine (error
// 123): read apart, unless no file comes of it either way.
void NameReader::ReadShare(std::string_view name, const LeadBytes& lead,
                           Reading& out) {
  const size_t server_end = NextSeparator(name, 2, true, lead);
  size_t share_at = server_end;
  while (share_at < name.size() && IsSeparator(name[share_at])) ++share_at;
  const size_t share_end = NextSeparator(name, share_at, true, lead);
  const std::string_view server = name.substr(2, server_end - 2);
  const std::string_view share = name.substr(share_at, share_end - share_at);
  out.text.assign("\\\\");
  out.text.append(server.data(), server.size());
  if (!share.empty()) {
    out.text += '\\';
    out.text.append(share.data(), share.size());
  }
  out.drive_at = 2;
  out.drive_length = out.text.size() - 2;
  out.root = out.text.size();
  const bool run = share_at > server_end + 1 ||
                   (share_end + 1 < name.size() &&
                    IsSeparator(name[share_end + 1]));
  auto dots = [](std::string_view s) { return s == "." || s == ".."; };
  if (server.empty() || dots(server) || dots(share)) {
    out.reached = Reached::kOther;  // "\\\x", "\\srv\..\x"
  } else if (share.empty()) {
    out.reached = Reached::kNothing;  // a bare server
  } else if (server.find_first_of(":?*") != std::string_view::npos ||
             share.find_first_of(":?*") != std::string_view::npos) {
    out.reached = Reached::kNothing;  // no server or share is so named
  } else {
    FoldPieces(name.substr(share_end), lead, out);
  }
  if (run && out.reached == Reached::kFile) {
    CheckCharacters(lead, out);
    if (out.reached == Reached::kFile) out.reached = Reached::kOther;
  }
}

// The normalization of a name's pieces after its root (|rest| begins with a
// separator, or is empty), appended to out.text:
// - "Canonicalize separators": '/' is '\', and a run of them is one;
// - "Evaluate relative components": "." goes, ".." takes the piece before
//   it, never one of the root;
// - "Trim characters": a folder's piece loses a final period, the last
//   piece every final period and blank.
// A name that ends with a separator names a folder, and one that keeps no
// piece its root: no file.
void NameReader::FoldPieces(std::string_view rest, const LeadBytes& lead,
                            Reading& out) {
  starts_.clear();
  bool folder = false;
  for (size_t at = 0; at < rest.size();) {
    if (IsSeparator(rest[at])) {
      folder = true;
      ++at;
      continue;
    }
    folder = false;
    const size_t end = NextSeparator(rest, at, true, lead);
    std::string_view piece = rest.substr(at, end - at);
    at = end;
    if (piece == ".") continue;
    if (piece == "..") {
      if (!starts_.empty()) {
        out.text.resize(starts_.back() - 1);
        starts_.pop_back();
      }
      continue;
    }
    if (end < rest.size() && !TrimFolder(piece))
      out.reached = Reached::kOther;
    out.text += '\\';
    starts_.push_back(out.text.size());
    out.text.append(piece.data(), piece.size());
  }
  if (folder || starts_.empty()) {
    if (out.reached == Reached::kFile) out.reached = Reached::kNothing;
    return;
  }
  size_t end = out.text.size();
  while (end > starts_.back() &&
         (out.text[end - 1] == '.' || out.text[end - 1] == ' '))
    --end;
  if (end == starts_.back())
    out.reached = Reached::kOther;  // dots and blanks only: read apart
  else
    out.text.resize(end);
}

}  // namespace quillon
