#include "paths/path_parts.h"

#include <string_view>
#include <vector>

#include "paths/byte_set.h"

namespace quillon {

namespace {

constexpr ByteSet kDelimiters("\\:", 2);
constexpr ByteSet kDelimitersAndDot("\\:.", 3);

// The position of the last delimiter ('\' or ':') of |path|, with |dot|
// also of its last '.', that is not the second byte of a double-byte
// character; npos when there is none.
size_t LastOf(std::string_view path, bool dot, const LeadBytes& lead) {
  const ByteSet& set = dot ? kDelimitersAndDot : kDelimiters;
  if (!lead.any()) {  // a single-byte code page: straight back from the end
    for (size_t i = path.size(); i-- > 0;)
      if (set[path[i]]) return i;
    return std::string::npos;
  }
  const std::string trail = TrailMap(std::string(path), lead);
  for (size_t i = path.size(); i-- > 0;)
    if (set[path[i]] && !trail[i]) return i;
  return std::string::npos;
}

}  // namespace

size_t FolderLength(std::string_view path, const LeadBytes& lead) {
  return LastOf(path, false, lead) + 1;  // npos + 1 is 0
}

std::string FolderPart(const std::string& path, const LeadBytes& lead) {
  return path.substr(0, FolderLength(path, lead));
}

std::string FileNamePart(const std::string& path, const LeadBytes& lead) {
  return path.substr(FolderLength(path, lead));
}

size_t DriveLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t server_end = path.find('\\', 2);
    if (server_end != std::string::npos) {
      size_t share_end = path.find('\\', server_end + 1);
      if (share_end != std::string::npos) return share_end;
    }
    // Fewer than two backslashes after the pair: the whole name, less a
    // final backslash from the third byte on.
    if (path.size() >= 3 && path.back() == '\\') return path.size() - 1;
    return path.size();
  }
  return 0;
}

std::string DrivePart(const std::string& path) {
  return path.substr(0, DriveLength(path));
}

std::string IncludeTrailingBackslash(const std::string& path,
                                     const LeadBytes& lead) {
  if (!path.empty() && path.back() == '\\' &&
      !TrailMap(path, lead)[path.size() - 1])
    return path;
  return path + "\\";
}

std::string ChangeExtension(const std::string& path,
                            const std::string& extension,
                            const LeadBytes& lead) {
  size_t last = LastOf(path, true, lead);
  if (last != std::string::npos && path[last] == '.')
    return path.substr(0, last) + extension;
  return path + extension;
}

bool MayFold(std::string_view path) {
  const size_t drive = DriveLength(path);
  if (drive < path.size() && path[drive] == '.') return true;
  for (size_t i = path.find('\\', drive);
       i != std::string_view::npos && i + 1 < path.size();
       i = path.find('\\', i + 1))
    if (path[i + 1] == '\\' || path[i + 1] == '.') return true;
  return false;
}

std::string CollapseFolders(std::string path, const LeadBytes& lead) {
  if (!MayFold(path)) return path;  // most names: nothing to fold
  const size_t drive = DriveLength(path);
  const size_t last = LastOf(path, false, lead);
  if (last == std::string::npos || last < drive || path[last] != '\\')
    return path;  // no folder after the drive part
  const std::string folder = path.substr(drive, last + 1 - drive);
  const bool rooted = folder[0] == '\\';
  const std::string trail = TrailMap(folder, lead);

  std::vector<std::string> kept;
  size_t start = 0;
  for (size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != '\\' || trail[i]) continue;
    std::string piece = folder.substr(start, i - start);
    start = i + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!rooted)
        kept.push_back(piece);  // above a drive's current folder
      continue;
    }
    kept.push_back(std::move(piece));
  }

  std::string out = path.substr(0, drive);
  if (rooted) out += '\\';
  for (const std::string& piece : kept) {
    out += piece;
    out += '\\';
  }
  out.append(path, last + 1, std::string::npos);
  return out;
}

}  // namespace quillon
