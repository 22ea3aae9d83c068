// The script pass: load the script, rewrite its image lines, and write the
// fixed copy when an image name was made relative.
#ifndef QUILLON_SCRIPT_SCRIPT_PASS_H_
#define QUILLON_SCRIPT_SCRIPT_PASS_H_

#include <string>
#include <vector>

#include "log/run_log.h"
#include "os/lead_bytes.h"
#include "os/os.h"
#include "script/script_context.h"

namespace quillon {

// What the script pass reads and fills in of the run's state.
struct ScriptPassState {
  std::string ScriptName;       // as received; a full path after the pass
  std::string FixedScriptName;  // the fixed copy, or the script itself
  bool FixedScriptWritten = false;  // the copy is on disk, whole
  // The copy, open for reading and sharing reading only from the moment it
  // is written until it is removed: no other program can write or delete
  // it, and the stitcher can still read it.
  Handle FixedScriptHold = kInvalidHandle;
  // Copies this run wrote that another program opened before the run could
  // hold them, and that could not be deleted then: the run's cleanup tries
  // again, and names those that stay.
  std::vector<std::string> StrayCopies;
};

// The run's say in the pass, so that it can be stopped: between image
// lines, and around the writing of the copy, which nobody may remove while
// it is half-written.
class PassControl {
 public:
  virtual void CheckPoint() = 0;      // may raise to end the pass
  virtual void BeginCopyWrite() = 0;  // may raise: the copy is not written
  // The copy is whole on disk and held, or nothing of it is left.
  virtual void EndCopyWrite() = 0;

 protected:
  ~PassControl() = default;  // never deleted through this interface
};

// Cuts |bytes| into lines: CR LF, a lone LF and a lone CR each end one; a
// NUL ends the content; no empty line follows a final line end.
std::vector<std::string> CutLines(const std::string& bytes);

// Reads the whole file; raises EFOpenError when it cannot be opened.
std::string LoadFile(Os& os, const std::string& name);

// Writes |lines|, each followed by CR LF, to |name| (replacing a file of
// that name) with one write. Raises EFCreateError or EWriteError; a copy
// that could not be written whole is removed first.
void SaveLines(Os& os, const std::string& name,
               const std::vector<std::string>& lines);

// Chooses FixedScriptName from the first image name with a drive part in
// |bytes| (a script as loaded) and writes the copy's content to |content|:
// the lines as CutLines cuts them, each followed by CR LF, every image line
// rewritten against FixedScriptName. False, with |content| and
// FixedScriptName empty, when no image name has a drive part.
bool FixScript(const ScriptContext& context, const std::string& ScriptName,
               const std::string& bytes, std::string& FixedScriptName,
               std::string& content, PassControl* control = nullptr);

// Writes |content| as the fixed copy, named FixedScriptName or, when
// another run holds that name, "<script file name>.<n>.tmp.txt" (n = 2,
// 3, ...) beside it, and holds it open (FixedScriptHold). FixedScriptName
// becomes the name used. A file under a name that is not a plain file of
// its own (a hard link with other names, a symbolic link, a junction or
// other reparse point) is left alone like a held one; a plain one, left by
// a run ended by force, is replaced. Raises EFCreateError, EWriteError or EReadError;
// nothing of this run is left behind then. It logs nothing: each name it
// set out to write goes to |names|, in order, also when it then failed,
// for the caller's "Writing script to" lines.
void WriteFixedCopy(Os& os, ScriptPassState& state,
                    const std::string& content,
                    std::vector<std::string>& names);

// The pass itself, on |state| (ScriptName not empty).
void RunScriptPass(Os& os, RunLog& log, const LeadBytes& lead,
                   ScriptPassState& state, PassControl* control = nullptr);

}  // namespace quillon

#endif  // QUILLON_SCRIPT_SCRIPT_PASS_H_
