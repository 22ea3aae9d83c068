#include "paths/relative_path.h"

#include "paths/path_parts.h"

namespace quillon {

namespace {

// The length of |path|'s folder part (up to and including its last
// delimiter); 0 when it has none.
size_t FolderLength(const std::string& path, const LeadBytes& lead) {
  if (lead.any()) return FolderPart(path, lead).size();
  size_t i = path.size();
  while (i > 0 && path[i - 1] != '\\' && path[i - 1] != ':') --i;
  return i;
}

// The folder part of |path| (its first |end| bytes) without its drive
// part, cut at its backslashes: the pieces between two backslashes, empty
// ones included, as views into |path|.
void Components(const std::string& path, size_t end, const LeadBytes& lead,
                std::vector<std::string_view>& parts) {
  parts.clear();
  const size_t drive = DrivePart(path).size();
  std::string_view folder;
  if (drive < end) folder = std::string_view(path).substr(drive, end - drive);
  if (folder.size() > 32767) folder = folder.substr(0, 32767);

  const std::string trail =
      lead.any() ? TrailMap(std::string(folder), lead) : std::string();
  size_t start = std::string::npos;  // just after the last cutting backslash
  for (size_t i = 0; i < folder.size(); ++i) {
    if (folder[i] != '\\' || (!trail.empty() && trail[i])) continue;
    if (start != std::string::npos)
      parts.push_back(folder.substr(start, i - start));
    start = i + 1;
  }
}

}  // namespace

RelativeBase::RelativeBase(Os& os, const LeadBytes& lead,
                           const std::string& base)
    : os_(os), lead_(lead), drive_(DrivePart(base)) {
  std::vector<std::string_view> parts;
  Components(base, FolderLength(base, lead), lead, parts);
  for (std::string_view part : parts) parts_.emplace_back(part);
}

bool RelativeBase::Same(std::string_view a, std::string_view b) const {
  return a == b || os_.EqualIgnoringCase(std::string(a), std::string(b));
}

std::string RelativeBase::PathTo(const std::string& target) const {
  std::string result;
  AppendPathTo(target, result);
  return result;
}

void RelativeBase::AppendPathTo(const std::string& target,
                                std::string& out) const {
  if (!Same(drive_, DrivePart(target))) {
    out += target;
    return;
  }
  const size_t end = FolderLength(target, lead_);
  std::vector<std::string_view>& to = target_parts_;
  Components(target, end, lead_, to);
  size_t k = 0;
  while (k < parts_.size() && k < to.size() && Same(parts_[k], to[k])) ++k;
  out.reserve(out.size() + 3 * (parts_.size() - k) + target.size());
  for (size_t i = k; i < parts_.size(); ++i) out += "..\\";
  for (size_t i = k; i < to.size(); ++i) {
    out += to[i];
    out += '\\';
  }
  out.append(target, end, std::string::npos);
}

std::string RelativePath(Os& os, const LeadBytes& lead,
                         const std::string& base, const std::string& target) {
  return RelativeBase(os, lead, base).PathTo(target);
}

}  // namespace quillon
