// The relative path from a folder to a file.
#ifndef QUILLON_PATHS_RELATIVE_PATH_H_
#define QUILLON_PATHS_RELATIVE_PATH_H_

#include <string>

#include "os/lead_bytes.h"
#include "os/os.h"

namespace quillon {

// The path of |target| relative to the folder |base| (which ends with a
// backslash). Drive parts and folder names are compared without regard to
// case by the system's locale-aware comparison; a target on another drive
// comes back unchanged.
std::string RelativePath(Os& os, const LeadBytes& lead,
                         const std::string& base, const std::string& target);

}  // namespace quillon

#endif  // QUILLON_PATHS_RELATIVE_PATH_H_
