// The relative path from a folder to a file.
#ifndef QUILLON_PATHS_RELATIVE_PATH_H_
#define QUILLON_PATHS_RELATIVE_PATH_H_

#include <string>
#include <string_view>
#include <vector>

#include "os/lead_bytes.h"
#include "os/os.h"
#include "paths/name_reading.h"
#include "paths/path_parts.h"

namespace quillon {

// Whether two drives (letters, or servers and shares) are the same for the
// system, which ignores their case: names the same byte for byte are, and
// only the others are handed to the system's own upper-case mapping.
inline bool SameName(Os& os, std::string_view a, std::string_view b) {
  return SameBytes(a, b) || os.EqualIgnoringCase(a, b);
}

// The relative paths from one folder (which ends with a backslash) to
// files. The folder is cut into components once, however many files.
// Drives (a letter, also below "\\?\", "\\.\" or "\??\"; a server and
// share) are compared without regard to case; folder names byte for byte,
// since a folder may tell case. A target on another drive comes back
// unchanged.
class RelativeBase {
 public:
  RelativeBase(Os& os, const LeadBytes& lead, const std::string& base);
  std::string PathTo(std::string_view target) const;
  // The same, appended to |out|; gives the number of "..\" in it (the
  // folders it climbs).
  size_t AppendPathTo(std::string_view target, std::string& out) const;

 private:
  Os& os_;
  LeadBytes lead_;
  std::string drive_;
  std::vector<std::string> parts_;
};

// The same on names as Windows reads them (NameReader), on one drive:
// "..\" for each piece of |folder| after those it shares with |file|, byte
// for byte, then the pieces of |file| after those; appended to |out|.
void AppendRelativePath(const Reading& folder, const Reading& file,
                        std::string& out);

// The same for a single file.
std::string RelativePath(Os& os, const LeadBytes& lead,
                         const std::string& base, const std::string& target);

}  // namespace quillon

#endif  // QUILLON_PATHS_RELATIVE_PATH_H_
