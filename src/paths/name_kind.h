// The kind of a name, told apart as Windows tells it before it reads the
// rest ("File path formats on Windows systems", "Identify the path"):
// parsed once, as a value, and the reading goes on by it.
#ifndef QUILLON_PATHS_NAME_KIND_H_
#define QUILLON_PATHS_NAME_KIND_H_

#include <cstdint>
#include <string_view>

#include "os/lead_bytes.h"

namespace quillon {

enum class NameKind : uint8_t {
  kVerbatim,          // "\\?\..." so written: opened as it stands
  kNtName,            // "\??\..." so written: handed on as it stands
  kDevice,            // "\\.\...", "//?/...": read below its first 4 bytes
  kShare,             // "\\server\share\..."
  kDriveRoot,         // "D:\...": from the drive's root
  kDriveFolder,       // "D:...": in the drive's current folder
  kCurrentDriveRoot,  // "\...": from the current drive's root
  kRelative,          // anything else: in the current folder
};

// '\' or '/': a separator in every name not opened as it stands.
inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The kind of |name|. A drive's colon is its second byte, the first not
// being a lead byte.
NameKind OtherKindOf(std::string_view name, const LeadBytes& lead);
inline NameKind KindOf(std::string_view name, const LeadBytes& lead) {
  if (name.size() >= 3 && name[1] == ':' && IsSeparator(name[2]) &&
      !lead.IsLead(static_cast<unsigned char>(name[0])))
    return NameKind::kDriveRoot;  // the most common, first
  return OtherKindOf(name, lead);
}

// The DOS kinds: a drive's name or a name read against a current folder,
// whose last piece Windows reads for a legacy device (CON, NUL, ...).
inline bool IsDosKind(NameKind kind) {
  return kind >= NameKind::kDriveRoot;
}

}  // namespace quillon

#endif  // QUILLON_PATHS_NAME_KIND_H_
