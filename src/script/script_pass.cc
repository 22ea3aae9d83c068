#include "script/script_pass.h"

#include <algorithm>
#include <exception>
#include <new>

#include "os/errors.h"
#include "os/file_closer.h"
#include "paths/name_kind.h"
#include "script/image_line.h"
#include "script/image_name.h"
#include "script/script_bytes.h"

namespace quillon {

namespace {

// Reads and writes go in pieces of at most this many bytes, so that sizes
// fit the system's 32-bit counts; a script is one piece.
constexpr uint64_t kPiece = 1u << 30;

// A copy that other runs hold under the usual name and the numbered ones
// up to this is reported as not creatable, rather than tried for ever.
constexpr int kCopyNames = 1000;

// The read-back of the copy goes in pieces of this size.
constexpr size_t kComparePiece = 1u << 16;

// The start of the line after the one that ends at |end| (its CR, LF or
// NUL); |stop| is the end of the bytes.
const char* NextLine(const char* end, const char* stop) {
  if (end != stop && *end == '\r') ++end;
  if (end != stop && *end == '\n') ++end;
  return end;
}

// Whether the line at |p| (not at its end) is an image line: "o ".
bool IsImageLine(const char* p) { return p[0] == 'o' && p[1] == ' '; }

}  // namespace

std::vector<std::string> CutLines(const std::string& bytes) {
  std::vector<std::string> lines;
  const char* const stop = bytes.c_str() + bytes.size();
  for (const char* p = bytes.c_str(); p != stop && *p != '\0';) {
    const char* end = LineEnd(p);
    lines.emplace_back(p, end);
    p = NextLine(end, stop);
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
  // A script larger than a string can be (in a 32-bit process, 1 GB) is
  // more than memory can hold: said so before the size is cut to a size_t.
  std::string bytes;
  if (size > bytes.max_size()) throw std::bad_alloc();
  bytes.resize(static_cast<size_t>(size));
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

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
  size_t total = 0;
  for (const std::string& line : lines) total += line.size() + 2;
  std::string content;
  content.reserve(total);
  for (const std::string& line : lines) {
    content += line;
    content += "\r\n";
  }
  return content;
}

// Writes |content| whole through |h|, the just created |name|; a copy that
// could not be written whole is closed, removed, and reported.
void WriteWhole(Os& os, FileCloser& closer, Handle h, const std::string& name,
                const std::string& content) {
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

// Whether the file open as |h| holds exactly |content|; raises EReadError
// when it cannot be read.
bool HoldsExactly(Os& os, Handle h, const std::string& content) {
  uint64_t size = 0, start = 0;
  if (!os.Seek(h, 0, win::FILE_END, &size) ||
      !os.Seek(h, 0, win::FILE_BEGIN, &start))
    throw EReadError();
  if (size != content.size()) return false;
  std::string piece(std::min<size_t>(content.size(), kComparePiece), '\0');
  uint64_t have = 0;
  while (have < size) {
    uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(
        size - have, piece.size()));
    uint32_t got = 0;
    if (!os.ReadFile(h, &piece[0], want, &got)) throw EReadError();
    if (got == 0) return false;
    if (content.compare(have, got, piece, 0, got) != 0) return false;
    have += got;
  }
  return true;
}

// What became of a name for the copy.
enum class CopyOpen { kOpen, kLeftAlone, kFailed };

// Whether the file open as |h| is a plain file of its own: one name, and
// no symbolic link, junction or other reparse point. A file that cannot
// be examined counts as none.
bool IsPlainFileOfItsOwn(Os& os, Handle h) {
  uint32_t attributes = 0, links = 0;
  return os.FileInfo(h, &attributes, &links) &&
         !(attributes & win::FILE_ATTRIBUTE_REPARSE_POINT) && links <= 1;
}

// Opens |name| for the copy, sharing nothing, without writing through
// whatever stood there before: the name is predictable, and its folder
// may be one that others can write. What stands there is opened itself,
// never what it points to, and checked through the same handle that then
// writes, so that nothing can be swapped in between:
// - a plain file of its own (a copy left by a run that was ended by force)
//   is emptied and written;
// - anything else (a hard link to a file with other names, a symbolic
//   link, a junction or other reparse point) is left alone, untouched, as
//   is a file another run holds: kLeftAlone, the next name is tried;
// - a free name is created new, which fails should it be taken meanwhile.
CopyOpen OpenCopy(Os& os, const std::string& name, Handle* h) {
  const uint32_t access = win::GENERIC_READ | win::GENERIC_WRITE;
  const uint32_t flags =
      win::FILE_ATTRIBUTE_NORMAL | win::FILE_FLAG_OPEN_REPARSE_POINT;
  *h = os.CreateFile(name, access, 0, win::OPEN_EXISTING, flags);
  if (*h != kInvalidHandle) {
    if (!IsPlainFileOfItsOwn(os, *h)) {
      os.CloseHandle(*h);
      *h = kInvalidHandle;
      return CopyOpen::kLeftAlone;
    }
    // A new handle stands at the start: the file ends there.
    if (os.SetEndOfFile(*h)) return CopyOpen::kOpen;
    os.CloseHandle(*h);
    *h = kInvalidHandle;
    return CopyOpen::kFailed;
  }
  uint32_t error = os.LastError();
  if (error == win::ERROR_FILE_NOT_FOUND) {
    *h = os.CreateFile(name, access, 0, win::CREATE_NEW, flags);
    if (*h != kInvalidHandle) return CopyOpen::kOpen;
    error = os.LastError();
    if (error == win::ERROR_FILE_EXISTS || error == win::ERROR_ALREADY_EXISTS)
      return CopyOpen::kLeftAlone;
  }
  if (error == win::ERROR_SHARING_VIOLATION) return CopyOpen::kLeftAlone;
  if (error == win::ERROR_ACCESS_DENIED) {
    // Refused for writing: a read-only file or a folder (a junction is
    // one), or a file the user may not write. Looked at once more, asking
    // for no access to its content: what is not a plain file or folder of
    // its own is left alone too; anything else cannot be replaced.
    Handle look = os.CreateFile(
        name, 0, win::FILE_SHARE_READ | win::FILE_SHARE_WRITE |
                     win::FILE_SHARE_DELETE,
        win::OPEN_EXISTING,
        win::FILE_FLAG_OPEN_REPARSE_POINT | win::FILE_FLAG_BACKUP_SEMANTICS);
    if (look != kInvalidHandle) {
      const bool plain = IsPlainFileOfItsOwn(os, look);
      os.CloseHandle(look);
      if (!plain) return CopyOpen::kLeftAlone;
    }
  }
  return CopyOpen::kFailed;
}

}  // namespace

void SaveLines(Os& os, const std::string& name,
               const std::vector<std::string>& lines) {
  const std::string content = JoinLines(lines);
  Handle h = os.CreateFile(name, win::GENERIC_READ | win::GENERIC_WRITE, 0,
                           win::CREATE_ALWAYS, win::FILE_ATTRIBUTE_NORMAL);
  if (h == kInvalidHandle) throw EFCreateError(name);
  FileCloser closer(os, h);
  WriteWhole(os, closer, h, name, content);
}

void WriteFixedCopy(Os& os, ScriptPassState& state,
                    const std::string& content,
                    std::vector<std::string>& names) {
  // "D:\shots\pano.txt.tmp.txt" less its ".tmp.txt": the stem of the
  // numbered names.
  const std::string usual = state.FixedScriptName;
  const std::string stem = usual.substr(0, usual.size() - 8);
  for (int n = 1;; ++n) {
    const std::string name =
        n == 1 ? usual : stem + "." + std::to_string(n) + ".tmp.txt";
    // No sharing while it is written: a copy another run holds, or is
    // writing, refuses this open, and the next name is tried; so it is for
    // a file that is not this run's to replace.
    Handle h = kInvalidHandle;
    const CopyOpen opened = OpenCopy(os, name, &h);
    if (opened != CopyOpen::kOpen) {
      if (opened == CopyOpen::kLeftAlone && n < kCopyNames) continue;
      names.push_back(name);
      throw EFCreateError(name);
    }
    FileCloser closer(os, h);
    state.FixedScriptName = name;
    names.push_back(name);
    WriteWhole(os, closer, h, name, content);
    closer.Close();

    // Reopened for reading, sharing reading only, at once. In the moment
    // between, another run may have replaced the copy: reading it back
    // tells whether it is still this run's.
    Handle hold = os.CreateFile(name, win::GENERIC_READ, win::FILE_SHARE_READ,
                                win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL);
    if (hold == kInvalidHandle) {
      // Another program has it open, or it is gone. A delete can only
      // remove a copy nobody holds: at worst an unheld one of another run,
      // which then finds it gone and moves on too. One that stays (its
      // holder shares no deleting) is tried again at the run's end.
      if (!os.DeleteFile(name) &&
          os.LastError() != win::ERROR_FILE_NOT_FOUND)
        state.StrayCopies.push_back(name);
      if (n < kCopyNames) continue;
      throw EFCreateError(name);
    }
    bool ours = false;
    try {
      ours = HoldsExactly(os, hold, content);
    } catch (...) {
      os.CloseHandle(hold);
      os.DeleteFile(name);
      throw;
    }
    if (ours) {
      state.FixedScriptHold = hold;
      state.FixedScriptWritten = true;
      return;
    }
    // Another run's copy now: left to it.
    os.CloseHandle(hold);
    if (n >= kCopyNames) throw EFCreateError(name);
  }
}

bool FixScript(const ScriptContext& context, const std::string& ScriptName,
               const std::string& bytes, std::string& FixedScriptName,
               std::string& content, PassControl* control) {
  FixedScriptName.clear();
  content.clear();
  const char* const stop = bytes.c_str() + bytes.size();
  // The copy's folder first: every name, relative ones included, is made
  // relative to it, so it must be known before the first line changes.
  for (const char* p = bytes.c_str(); p != stop && *p != '\0';) {
    if (IsImageLine(p)) {
      const std::string first = FirstDriveName(p, context.lead);
      if (!first.empty()) {
        FixedScriptName = ChooseFixedScriptName(context, first, ScriptName);
        break;
      }
    }
    p = NextLine(LineEnd(p), stop);
  }
  if (FixedScriptName.empty()) return false;  // nothing to fix

  // Names made relative mostly come out shorter; the margin is for those
  // that grow, so that the copy is rarely moved while it is written. It
  // stays within what a string can be, so that only a copy that really
  // grows past that (in a 32-bit process) runs out of memory.
  content.reserve(std::min<size_t>(content.max_size(),
                                   bytes.size() + bytes.size() / 8 + 64));
  for (const char* p = bytes.c_str(); p != stop && *p != '\0';) {
    const char* end;
    if (IsImageLine(p)) {
      if (control) control->CheckPoint();
      end = AppendFixedImageLine(context, p, ScriptName, FixedScriptName,
                                 content);
    } else {
      end = LineEnd(p);
      content.append(p, end);
    }
    content += "\r\n";
    p = NextLine(end, stop);
  }
  return true;
}

void RunScriptPass(Os& os, RunLog& log, const LeadBytes& lead,
                   ScriptPassState& state, PassControl* control) {
  log.WriteLog("Processing: \"" + state.ScriptName + "\"");
  // A name the open takes as it stands ("\\?\", "\??\") is full already:
  // GetFullPathNameA would fold "\\?\D:\shots.\" into "\\?\D:\shots\", and
  // read "\??\D:\x" from the current drive's root.
  const NameKind kind = KindOf(state.ScriptName, lead);
  if (kind != NameKind::kVerbatim && kind != NameKind::kNtName) {
    std::string full;
    if (!os.FullPath(state.ScriptName, &full)) throw LastError(os);
    state.ScriptName = full;
  }

  ScriptContext context{os, log, lead};
  std::string content;
  bool fixed;
  {
    // The script's bytes go before the copy is written and read back.
    const std::string bytes = LoadFile(os, state.ScriptName);
    fixed = FixScript(context, state.ScriptName, bytes, state.FixedScriptName,
                      content, control);
  }
  if (fixed) {
    // Nothing that can be held up, as a console line can (a selection, a
    // paused console, a pipe nobody reads), runs while the copy is being
    // written: a close waits only so long for that, and then the system
    // ends Quillon with the copy half-written. The copy's lines follow, and
    // come before the failure's message when it failed.
    std::vector<std::string> names;
    std::exception_ptr failure;
    if (control) control->BeginCopyWrite();
    try {
      WriteFixedCopy(os, state, content, names);
    } catch (...) {
      failure = std::current_exception();
    }
    if (control) control->EndCopyWrite();
    for (const std::string& name : names)
      log.WriteLog("Writing script to \"" + name + "\"");
    if (failure) std::rethrow_exception(failure);
  } else {
    state.FixedScriptName = state.ScriptName;
  }
}

}  // namespace quillon
