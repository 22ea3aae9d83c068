#include "script/script_pass.h"

#include <algorithm>

#include "os/errors.h"
#include "os/file_closer.h"
#include "script/image_line.h"

namespace quillon {

namespace {

// Reads and writes go in pieces of at most this many bytes, so that sizes
// fit the system's 32-bit counts; a script is one piece.
constexpr uint64_t kPiece = 1u << 30;

bool IsImageLine(const std::string& line) {
  return line.size() >= 2 && line[0] == 'o' && line[1] == ' ';
}

}  // namespace

std::vector<std::string> CutLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n && bytes[i] != '\0') {
    size_t end = i;
    while (end < n && bytes[end] != '\r' && bytes[end] != '\n' &&
           bytes[end] != '\0')
      ++end;
    lines.emplace_back(bytes, i, end - i);
    i = end;
    if (i < n && bytes[i] == '\r') ++i;
    if (i < n && bytes[i] == '\n') ++i;
  }
  return lines;
}

std::string LoadFile(Os& os, const std::string& name) {
  Handle h = os.CreateFile(name, win::GENERIC_READ, win::FILE_SHARE_READ,
                           win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
  if (h == kInvalidHandle) throw EFOpenError(name);
  FileCloser closer(os, h);
  uint64_t size = 0, start = 0;
  if (!os.Seek(h, 0, win::FILE_END, &size) ||
      !os.Seek(h, 0, win::FILE_BEGIN, &start))
    throw EReadError();
  std::string bytes(size, '\0');
  // A read may give fewer bytes than asked; go on until the size is
  // reached or the file ends, and keep what was read.
  uint64_t have = 0;
  while (have < size) {
    uint32_t want = static_cast<uint32_t>(std::min(size - have, kPiece));
    uint32_t got = 0;
    if (!os.ReadFile(h, &bytes[have], want, &got)) throw EReadError();
    if (got == 0) break;
    have += got;
  }
  bytes.resize(have);
  return bytes;
}

void SaveLines(Os& os, const std::string& name,
               const std::vector<std::string>& lines) {
  size_t total = 0;
  for (const std::string& line : lines) total += line.size() + 2;
  std::string content;
  content.reserve(total);
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }

  Handle h = os.CreateFile(name, win::GENERIC_READ | win::GENERIC_WRITE, 0,
                           win::CREATE_ALWAYS, win::FILE_ATTRIBUTE_NORMAL);
  if (h == kInvalidHandle) throw EFCreateError(name);
  FileCloser closer(os, h);
  uint64_t done = 0;
  while (done < content.size()) {
    uint32_t want =
        static_cast<uint32_t>(std::min<uint64_t>(content.size() - done, kPiece));
    uint32_t wrote = 0;
    if (!os.WriteFile(h, content.data() + done, want, &wrote) ||
        wrote != want) {
      // A partial copy must not stay behind in the user's image folder.
      closer.Close();
      os.DeleteFile(name);
      throw EWriteError();
    }
    done += wrote;
  }
}

void RunScriptPass(Os& os, RunLog& log, const LeadBytes& lead,
                   ScriptPassState& state, PassControl* control) {
  log.WriteLog("Processing: \"" + state.ScriptName + "\"");
  std::string full;
  if (!os.FullPath(state.ScriptName, &full)) throw LastError(os);
  state.ScriptName = full;

  std::vector<std::string> lines = CutLines(LoadFile(os, state.ScriptName));
  ScriptContext context{os, log, lead};
  for (std::string& line : lines) {
    if (!IsImageLine(line)) continue;
    if (control) control->CheckPoint();
    line = FixImageLine(context, line, state.ScriptName, state.FixedScriptName);
  }

  if (state.FixedScriptName.empty()) state.FixedScriptName = state.ScriptName;
  if (state.ScriptName != state.FixedScriptName) {
    log.WriteLog("Writing script to \"" + state.FixedScriptName + "\"");
    if (control) control->BeginCopyWrite();
    SaveLines(os, state.FixedScriptName, lines);
    state.FixedScriptWritten = true;
    if (control) control->EndCopyWrite();
  }
}

}  // namespace quillon
