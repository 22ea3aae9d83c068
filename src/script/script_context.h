// What the script fixing steps need from the run around them.
#ifndef QUILLON_SCRIPT_SCRIPT_CONTEXT_H_
#define QUILLON_SCRIPT_SCRIPT_CONTEXT_H_

#include "log/run_log.h"
#include "os/lead_bytes.h"
#include "os/os.h"

namespace quillon {

struct ScriptContext {
  Os& os;          // the locale-aware comparison of folder names
  RunLog& log;     // "Fixed ..." and "Cannot fix ..."
  LeadBytes lead;  // the ANSI code page's lead bytes
};

}  // namespace quillon

#endif  // QUILLON_SCRIPT_SCRIPT_CONTEXT_H_
