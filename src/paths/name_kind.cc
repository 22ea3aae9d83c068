#include "paths/name_kind.h"

namespace quillon {

NameKind OtherKindOf(std::string_view name, const LeadBytes& lead) {
  const size_t n = name.size();
  if (n >= 2 && IsSeparator(name[0]) && IsSeparator(name[1])) {
    // "\\?\" written with backslashes is the one prefix that skips every
    // step; "//?/", "\\?/" and the like are read as "\\.\" is.
    if (n >= 4 && (name[2] == '.' || name[2] == '?') && IsSeparator(name[3]))
      return name.substr(0, 4) == "\\\\?\\" ? NameKind::kVerbatim
                                           : NameKind::kDevice;
    return NameKind::kShare;
  }
  if (name.substr(0, 4) == "\\??\\") return NameKind::kNtName;
  if (n >= 2 && name[1] == ':' &&
      !lead.IsLead(static_cast<unsigned char>(name[0])))
    return n >= 3 && IsSeparator(name[2]) ? NameKind::kDriveRoot
                                          : NameKind::kDriveFolder;
  if (n >= 1 && IsSeparator(name[0])) return NameKind::kCurrentDriveRoot;
  return NameKind::kRelative;
}

}  // namespace quillon
