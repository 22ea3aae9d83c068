// What the script fixing steps need from the run around them.
#ifndef QUILLON_SCRIPT_SCRIPT_CONTEXT_H_
#define QUILLON_SCRIPT_SCRIPT_CONTEXT_H_

#include <string>

#include "log/run_log.h"
#include "os/lead_bytes.h"
#include "os/os.h"
#include "paths/name_reading.h"
#include "paths/relative_path.h"

namespace quillon {

// What the image name fixer keeps from name to name: the copy's folder,
// read once per pass, the reader of names, and room for the name, its
// readings and the message, which is reused.
struct FixerMemory {
  std::string fixed_script_name;  // what |copy| was worked out for
  NameReader reader;
  FolderReading copy;  // the copy's folder
  std::string script_name;  // what |script| was worked out for
  FolderReading script;     // the script's folder
  Reading meant;       // what the script's name opens
  Reading joined;      // what the copy's folder joined with a name opens
  std::string name;       // a name with its quotes taken out
  std::string candidate;  // a "Cannot fix" token's name
  // The relative path from the copy's folder (its number) to the folder of
  // a name's last piece (its number, 0: none), that piece left out.
  size_t proposed_from = 0, proposed_for = 0;
  std::string proposed;
  std::string message;    // "Fixed ..."
};

struct ScriptContext {
  Os& os;          // the file system's comparison of folder names
  RunLog& log;     // "Fixed ..." and "Cannot fix ..."
  LeadBytes lead;  // the ANSI code page's lead bytes
  mutable FixerMemory fixer{};  // filled in by the fixer
};

}  // namespace quillon

#endif  // QUILLON_SCRIPT_SCRIPT_CONTEXT_H_
