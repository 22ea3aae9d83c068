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

// What the image name fixer works out from FixedScriptName once per pass
// rather than once per name: the copy's drive, and its folder cut into
// components.
struct CopyFolder {
  std::string fixed_script_name;  // what the rest was worked out for
  std::string drive;
  std::optional<RelativeBase> base;
  std::string message;  // "Fixed ...", its room kept from name to name
};

struct ScriptContext {
  Os& os;          // the locale-aware comparison of folder names
  RunLog& log;     // "Fixed ..." and "Cannot fix ..."
  LeadBytes lead;  // the ANSI code page's lead bytes
  mutable CopyFolder copy_folder{};  // filled in by the fixer
};

}  // namespace quillon

#endif  // QUILLON_SCRIPT_SCRIPT_CONTEXT_H_
