#include "paths/relative_path.h"

#include <vector>

#include "paths/path_parts.h"

namespace quillon {

namespace {

// The folder part of |path| without its drive part, cut at its backslashes:
// the pieces between two backslashes, empty ones included.
std::vector<std::string> Components(const std::string& path,
                                    const LeadBytes& lead) {
  std::string folder = FolderPart(path, lead);
  size_t drive = DrivePart(path).size();
  folder = drive < folder.size() ? folder.substr(drive) : std::string();
  if (folder.size() > 32767) folder.resize(32767);

  std::vector<std::string> parts;
  std::string trail = TrailMap(folder, lead);
  size_t start = std::string::npos;  // just after the last cutting backslash
  for (size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != '\\' || trail[i]) continue;
    if (start != std::string::npos)
      parts.push_back(folder.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

}  // namespace

std::string RelativePath(Os& os, const LeadBytes& lead,
                         const std::string& base, const std::string& target) {
  if (!os.EqualIgnoringCase(DrivePart(base), DrivePart(target))) return target;
  std::vector<std::string> from = Components(base, lead);
  std::vector<std::string> to = Components(target, lead);
  size_t k = 0;
  while (k < from.size() && k < to.size() &&
         os.EqualIgnoringCase(from[k], to[k]))
    ++k;
  std::string result;
  for (size_t i = k; i < from.size(); ++i) result += "..\\";
  for (size_t i = k; i < to.size(); ++i) {
    result += to[i];
    result += '\\';
  }
  result += FileNamePart(target, lead);
  return result;
}

}  // namespace quillon
