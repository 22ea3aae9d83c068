// What the script fixing steps need from the run around them.
#ifndef QUILLON_SCRIPT_SCRIPT_CONTEXT_H_
#define QUILLON_SCRIPT_SCRIPT_CONTEXT_H_

#include <optional>
#include <string>

#include "log/run_log.h"
#include "os/lead_bytes.h"
#include "os/os.h"
#include "paths/relative_path.h"

namespace quillon {

// What the image name fixer keeps from name to name: what it works out
// from FixedScriptName once per pass (the copy's drive, and its folder cut
// into components), and room for the name and its message.
struct FixerMemory {
  std::string fixed_script_name;  // what the rest was worked out for
  std::string drive;          // as DriveKey gives it
  size_t folder_length = 0;   // the folder's characters
  bool verbatim = false;      // a folder Windows opens as it stands
  std::optional<RelativeBase> base;
  // Kept from name to name, so that their room is reused.
  std::string value;    // the name in it
  std::string message;  // "Fixed ..."
};

struct ScriptContext {
  Os& os;          // the file system's comparison of folder names
  RunLog& log;     // "Fixed ..." and "Cannot fix ..."
  LeadBytes lead;  // the ANSI code page's lead bytes
  mutable FixerMemory fixer{};  // filled in by the fixer
};

}  // namespace quillon

#endif  // QUILLON_SCRIPT_SCRIPT_CONTEXT_H_
