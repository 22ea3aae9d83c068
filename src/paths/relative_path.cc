#include "paths/relative_path.h"

#include "paths/path_parts.h"

namespace quillon {

namespace {

// The folder part of a path without its drive part, cut at its
// backslashes: the pieces between two backslashes, empty ones included,
// read one after the other; then the rest of the path.
class FolderPieces {
 public:
  FolderPieces(std::string_view path, const LeadBytes& lead)
      : path_(path), lead_(lead), drive_(DriveLength(path, lead)) {
    // The folder runs to the path's last delimiter. In a single-byte code
    // page, that is the last backslash after the drive part, and the
    // backslashes found are the folder's: the end need not be looked for.
    // With double-byte characters it is worked out (a trail byte may even
    // sit at the start of what follows the drive part).
    // No folder is ever cut short: a name cut could name another file.
    const std::string_view after = path.substr(drive_);
    if (lead.any()) {
      end_ = FolderLength(path, lead);
      folder_ = end_ > drive_ ? path.substr(drive_, end_ - drive_)
                              : std::string_view();
    } else {
      folder_ = after;
    }
    if (lead.any()) trail_ = TrailMap(std::string(folder_), lead);
    at_ = NextCut(0);  // what comes before the first backslash is no piece
    if (at_ != std::string_view::npos) ++at_;
  }

  // The next piece, left where it is; false when none is left.
  bool Peek(std::string_view& piece) {
    if (at_ == std::string_view::npos) return false;
    cut_ = NextCut(at_);
    if (cut_ == std::string_view::npos) return false;
    piece = folder_.substr(at_, cut_ - at_);
    return true;
  }
  // On past the piece Peek gave.
  void Skip() { at_ = cut_ + 1; }

  // Appends the pieces not yet read, each with the backslash after it, and
  // the file name (what follows the folder).
  void AppendRest(std::string& out) {
    if (end_ == std::string_view::npos && at_ != std::string_view::npos) {
      out += path_.substr(drive_ + at_);  // one stretch of the path
      return;
    }
    if (end_ == std::string_view::npos) end_ = FolderLength(path_, lead_);
    if (at_ != std::string_view::npos) {
      size_t last = folder_.size();
      while (last > at_ && !Cuts(last - 1)) --last;
      out += folder_.substr(at_, last - at_);
    }
    out += path_.substr(end_);
  }

 private:
  bool Cuts(size_t i) const {
    return folder_[i] == '\\' && (trail_.empty() || !trail_[i]);
  }
  size_t NextCut(size_t from) const {
    if (trail_.empty()) return folder_.find('\\', from);
    for (size_t i = from; i < folder_.size(); ++i)
      if (Cuts(i)) return i;
    return std::string_view::npos;
  }

  std::string_view path_;
  const LeadBytes& lead_;
  size_t drive_;
  size_t end_ = std::string_view::npos;  // the folder's end, once known
  std::string_view folder_;
  std::string trail_;  // only with a double-byte code page
  size_t at_ = std::string_view::npos;  // where the next piece starts
  size_t cut_ = 0;                      // the backslash after it
};

}  // namespace

RelativeBase::RelativeBase(Os& os, const LeadBytes& lead,
                           const std::string& base)
    : os_(os), lead_(lead), drive_(DriveKey(base, lead)) {
  FolderPieces pieces(base, lead);
  std::string_view piece;
  while (pieces.Peek(piece)) {
    parts_.emplace_back(piece);
    pieces.Skip();
  }
}

std::string RelativeBase::PathTo(std::string_view target) const {
  std::string result;
  AppendPathTo(target, result);
  return result;
}

size_t RelativeBase::AppendPathTo(std::string_view target,
                                  std::string& out) const {
  if (!SameName(os_, drive_, DriveKey(target, lead_))) {
    out += target;
    return 0;
  }
  // Only as far as the folders the two have in common, byte for byte: a
  // folder may tell case (Windows 10's case-sensitive folders, Samba and
  // NFS shares), and "..\Shots\" is right on either kind.
  FolderPieces to(target, lead_);
  size_t k = 0;
  std::string_view piece;
  while (k < parts_.size() && to.Peek(piece) && parts_[k] == piece) {
    to.Skip();
    ++k;
  }
  for (size_t i = k; i < parts_.size(); ++i) out += "..\\";
  to.AppendRest(out);
  return parts_.size() - k;
}

namespace {

// The pieces of |r| after its root, and the |i|th of them.
size_t FirstAfterRoot(const Reading& r) {
  size_t first = 0;
  while (first < r.pieces.size() && r.pieces[first].start <= r.root) ++first;
  return first;
}
std::string_view PieceOf(const Reading& r, size_t i) {
  return std::string_view(r.text).substr(
      r.pieces[i].start, r.pieces[i].end - r.pieces[i].start);
}

}  // namespace

void AppendRelativePath(const Reading& folder, const Reading& file,
                        std::string& out) {
  size_t f = FirstAfterRoot(folder), t = FirstAfterRoot(file);
  // The file's last piece is its name, never a folder in common.
  while (f < folder.pieces.size() && t + 1 < file.pieces.size() &&
         SameBytes(PieceOf(folder, f), PieceOf(file, t))) {
    ++f;
    ++t;
  }
  // One "..\" per folder left, then the rest of the file's name, appended
  // in one piece.
  const size_t climbs = folder.pieces.size() - f;
  const size_t from = t < file.pieces.size() ? file.pieces[t].start
                                             : file.text.size();
  static const char kClimbs[] = "..\\..\\..\\..\\..\\..\\..\\..\\";
  for (size_t left = climbs; left > 0;) {
    const size_t n = left < 8 ? left : 8;
    out.append(kClimbs, 3 * n);
    left -= n;
  }
  out.append(file.text, from, std::string::npos);
}

std::string RelativePath(Os& os, const LeadBytes& lead,
                         const std::string& base, const std::string& target) {
  return RelativeBase(os, lead, base).PathTo(target);
}

}  // namespace quillon
