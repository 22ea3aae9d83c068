#include "paths/path_parts.h"

namespace quillon {

namespace {

// The position of the last byte of |path| found in |set| that is not the
// second byte of a double-byte character; npos when there is none.
size_t LastOf(const std::string& path, const char* set, const LeadBytes& lead) {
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

}  // namespace quillon
