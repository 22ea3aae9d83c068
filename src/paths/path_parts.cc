#include "paths/path_parts.h"

#include <string_view>
#include <vector>

namespace quillon {

namespace {

// The position of the last byte of |path| found in |set| that is not the
// second byte of a double-byte character; npos when there is none.
size_t LastOf(const std::string& path, const char* set, const LeadBytes& lead) {
  if (!lead.any()) {  // a single-byte code page: straight back from the end
    for (size_t i = path.size(); i-- > 0;)
      for (const char* s = set; *s; ++s)
        if (path[i] == *s) return i;
    return std::string::npos;
  }
  std::string trail = TrailMap(path, lead);
  for (size_t i = path.size(); i-- > 0;) {
    if (trail[i]) continue;
    for (const char* s = set; *s; ++s)
      if (path[i] == *s) return i;
  }
  return std::string::npos;
}

}  // namespace

std::string FolderPart(const std::string& path, const LeadBytes& lead) {
  size_t last = LastOf(path, "\\:", lead);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string FileNamePart(const std::string& path, const LeadBytes& lead) {
  size_t last = LastOf(path, "\\:", lead);
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string DrivePart(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t server_end = path.find('\\', 2);
    if (server_end != std::string::npos) {
      size_t share_end = path.find('\\', server_end + 1);
      if (share_end != std::string::npos) return path.substr(0, share_end);
    }
    // Fewer than two backslashes after the pair: the whole name, less a
    // final backslash from the third byte on.
    if (path.size() >= 3 && path.back() == '\\')
      return path.substr(0, path.size() - 1);
    return path;
  }
  return std::string();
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
  size_t last = LastOf(path, ".\\:", lead);
  if (last != std::string::npos && path[last] == '.')
    return path.substr(0, last) + extension;
  return path + extension;
}

std::string CollapseFolders(std::string path, const LeadBytes& lead) {
  const size_t drive = DrivePart(path).size();
  const size_t last = LastOf(path, "\\:", lead);
  if (last == std::string::npos || last < drive || path[last] != '\\')
    return path;  // no folder after the drive part
  // Only a backslash followed by another or by a dot, or a folder that
  // starts with a dot, can make a component to fold; most names have none.
  // (A trail byte that looks like a backslash only sends the name the
  // long way.)
  const std::string_view folder_view =
      std::string_view(path).substr(drive, last + 1 - drive);
  if (folder_view[0] != '.' &&
      folder_view.find("\\\\") == std::string_view::npos &&
      folder_view.find("\\.") == std::string_view::npos)
    return path;
  const std::string folder(folder_view);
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
