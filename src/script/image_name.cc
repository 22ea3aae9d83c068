#include "script/image_name.h"

#include <algorithm>

#include "paths/name_kind.h"
#include "paths/name_reading.h"
#include "paths/path_parts.h"
#include "paths/relative_path.h"

namespace quillon {

namespace {

// The name in |token|, without its prefix and the double quotes at both
// ends; empty when nothing is left.
std::string_view CutName(std::string_view token, size_t prefix_length) {
  size_t first = prefix_length, last = token.size();
  while (first < last && token[first] == '"') ++first;
  while (last > first && token[last - 1] == '"') --last;
  return token.substr(first, last - first);  // empty: quotes only
}

// |written| without the double quotes inside it, which the stitcher takes
// out too: |written| itself when it holds none, else in |room|.
std::string_view QuotesOut(std::string_view written, std::string& room) {
  if (written.find('"') == std::string_view::npos) return written;
  room.clear();
  for (char c : written)
    if (c != '"') room += c;
  return room;
}

// Quotes for a value (which holds none) with a blank, which the stitcher
// would cut it at: a name that was put in front of a folder may gain one,
// and one whose quotes stood inside it has lost them.
bool NeedsQuotes(std::string_view value) {
  return value.find(' ') != std::string_view::npos;
}

// Appends a token: its prefix and |value|, in quotes when the name was
// quoted or |value| holds a blank.
void AppendToken(std::string_view token, size_t prefix_length, bool quoted,
                 std::string_view value, std::string& out) {
  const bool quote = quoted || NeedsQuotes(value);
  out.append(token.data(), prefix_length);
  if (quote) out += '"';
  out.append(value.data(), value.size());
  if (quote) out += '"';
}

// The copy's folder, read once: worked out again only when
// FixedScriptName is not the one it was worked out for.
const FolderReading& CopyFolderOf(const ScriptContext& context,
                                  const std::string& FixedScriptName) {
  FixerMemory& m = context.fixer;
  if (m.fixed_script_name != FixedScriptName || m.copy.written.empty()) {
    m.fixed_script_name = FixedScriptName;
    m.reader.ReadFolder(context.os, context.lead,
                        FolderPart(FixedScriptName, context.lead), m.copy);
  }
  return m.copy;
}

// What the stitcher's open reaches for the copy's folder joined with
// |name| as text, as the stitcher joins them.
const Reading& ReadJoined(const ScriptContext& context,
                          std::string_view name) {
  FixerMemory& m = context.fixer;
  m.reader.ReadJoined(context.os, context.lead, m.copy, name, m.joined);
  return m.joined;
}

// Whether |name|, joined to the copy's folder, opens nothing on every
// reading: no file by what it holds, and no legacy device.
bool JoinOpensNothing(const ScriptContext& context, std::string_view name) {
  const Reading& joined = ReadJoined(context, name);
  return joined.reached == Reached::kNothing && joined.device_leaf.empty();
}

// Appends the token with the relative path from the copy's folder to the
// file the script's name reaches (context.fixer.meant), logged "Fixed",
// when the copy's folder joined with it reaches that very file on every
// reading. False, with |out| as it was, when it does not.
bool AppendRelativeName(const ScriptContext& context,
                        const FolderReading& copy, std::string_view token,
                        size_t prefix_length, bool quoted, std::string& out) {
  FixerMemory& m = context.fixer;
  if (m.meant.reached != Reached::kFile ||
      !SameName(context.os, m.meant.drive(), copy.reading.drive()))
    return false;  // no file, or another drive: no relative name reaches it
  const size_t start = out.size();
  if (prefix_length == 1)
    out += token[0];
  else
    out.append(token.data(), prefix_length);
  if (quoted) out += '"';
  const size_t at = out.size();
  // A name whose last piece lies in the folder the last one's did: the
  // same relative path to that folder, then its last piece.
  const std::string_view leaf =
      std::string_view(m.meant.text).substr(m.meant.pieces.back().start);
  if (m.meant.folder != 0 && m.meant.folder == m.proposed_for &&
      copy.number == m.proposed_from) {
    out += m.proposed;
    out.append(leaf.data(), leaf.size());
  } else {
    AppendRelativePath(copy.reading, m.meant, out);
    m.proposed_from = copy.number;
    m.proposed_for = m.meant.folder;
    m.proposed.assign(out, at, out.size() - at - leaf.size());
  }
  const std::string_view relative = std::string_view(out).substr(at);
  if (!m.reader.JoinReaches(context.os, context.lead, copy, relative,
                            m.meant, m.joined)) {
    out.resize(start);
    return false;
  }
  m.message.clear();
  m.message.append("Fixed \"", 7).append(relative.data(), relative.size());
  m.message += '"';
  context.log.WriteLog(m.message);
  if (!quoted && NeedsQuotes(relative)) {
    out.insert(at, 1, '"');
    out += '"';
  } else if (quoted) {
    out += '"';
  }
  return true;
}

// The forms of a "Cannot fix" token, tried in this order; the first whose
// join to the copy's folder opens nothing is written:
// 1. the name as the script has it (the token as it was), or for a name
//    read against the script's folder the full name it stands for; none
//    for a name read against a drive's current folder, whose join would be
//    read against another;
// 2. the full name below "\\?\" ("\\?\E:\x.tif",
//    "\\?\UNC\srv\share\x.tif"): no file's name holds a '?', and on its own
//    it still opens the file it names;
// 3. the full name with a piece "?" after its prefix for each ".." in it,
//    so that none climbs back over them ("\??\?\?\C:\..\..\x.tif");
// 4. the full name and a last piece "?", which no ".." climbs over and no
//    Windows reads as a device.
// |full| is the name as Windows reads it. False when |form| is none.
bool CannotFixToken(int form, std::string_view name, bool relative,
                    bool drive_folder, std::string_view full,
                    std::string& token) {
  token.clear();
  switch (form) {
    case 1:
      if (drive_folder) return false;
      token.assign(relative ? full : name);
      return true;
    case 2:
      if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) {
        const bool device = full.size() >= 4 &&
                            (full[2] == '.' || full[2] == '?') &&
                            full[3] == '\\';
        token.assign(device ? "\\\\?\\" : "\\\\?\\UNC\\");
        token.append(full.substr(device ? 4 : 2));
      } else {
        token.assign("\\\\?\\");
        token.append(full.substr(full.compare(0, 4, "\\??\\") == 0 ? 4 : 0));
      }
      return true;
    case 3: {
      const size_t prefix = full.compare(0, 4, "\\??\\") == 0 ? 4 : 2;
      token.assign(full.substr(0, prefix));
      for (size_t at = full.find("\\..", prefix - 1);
           at != std::string_view::npos; at = full.find("\\..", at + 3))
        token += "?\\";
      token.append(full.substr(std::min(prefix, full.size())));
      return true;
    }
    default:
      token.assign(full);
      token += "\\?";
      return true;
  }
}

// Appends the token of a name that is not fixed, in the first form of
// CannotFixToken whose join opens nothing, and logs "Cannot fix" with the
// name as the script wrote it (one read against the script's folder: with
// its full name).
void AppendCannotFix(const ScriptContext& context, std::string_view token,
                     size_t prefix_length, bool quoted,
                     std::string_view written, std::string_view name,
                     bool relative, std::string& out) {
  FixerMemory& m = context.fixer;
  const bool drive_folder =
      KindOf(name, context.lead) == NameKind::kDriveFolder;
  std::string& candidate = m.candidate;
  int form = 1;
  for (; form <= 4; ++form)
    if (CannotFixToken(form, name, relative, drive_folder, m.meant.text,
                       candidate) &&
        JoinOpensNothing(context, candidate))
      break;
  if (form == 1 && !relative)
    out += token;  // as it was, quotes and all
  else
    AppendToken(token, prefix_length, quoted, candidate, out);
  m.message.assign("Cannot fix \"");
  if (relative)
    m.message += m.meant.text;
  else
    m.message.append(written.data(), written.size());
  m.message += '"';
  context.log.WriteLog(m.message);
}

}  // namespace

std::string ImageNameOf(std::string_view token, size_t prefix_length) {
  std::string room;
  return std::string(QuotesOut(CutName(token, prefix_length), room));
}

std::string ChooseFixedScriptName(const ScriptContext& context,
                                  std::string_view name,
                                  const std::string& ScriptName) {
  // The folder Windows opens for the name: every name is made relative to
  // it, and "D:\shots\..\shots\" as the copy's folder would send them one
  // folder too high.
  Reading& read = context.fixer.meant;
  context.fixer.reader.Read(context.os, context.lead, name, read);
  std::string folder = FolderPart(read.text, context.lead);
  // "\??\D:\" is opened as it stands, but a full-path service reads it as
  // a folder "??" at a drive's root; a stitcher that takes the copy's
  // folder so would read every name from there. "\\?\" means the same,
  // and every such service knows it.
  if (folder.compare(0, 4, "\\??\\") == 0) folder[1] = '\\';
  // Named as a legacy device, the copy would be the device on Windows 10
  // and earlier, which swallows what is written to it.
  std::string file = FileNamePart(ScriptName, context.lead) + ".tmp.txt";
  if (IsDeviceLeaf(file)) file.insert(0, 1, '_');
  return IncludeTrailingBackslash(folder, context.lead) + file;
}

void FixImageName(const ScriptContext& context, std::string& token,
                  size_t prefix_length, const std::string& ScriptName,
                  std::string& FixedScriptName) {
  std::string out;
  out.reserve(token.size());
  AppendFixedImageName(context, token, prefix_length, ScriptName,
                       FixedScriptName, out);
  token.swap(out);
}

void AppendFixedImageName(const ScriptContext& context, std::string_view token,
                          size_t prefix_length, const std::string& ScriptName,
                          std::string& FixedScriptName, std::string& out) {
  const LeadBytes& lead = context.lead;
  const std::string_view written = CutName(token, prefix_length);
  if (written.empty()) {  // empty, quotes only
    out += token;
    return;
  }
  const bool quoted = token[prefix_length] == '"';
  FixerMemory& m = context.fixer;
  const std::string_view name = QuotesOut(written, m.name);
  const bool relative = !HasDrivePart(name, lead);
  if (relative && FixedScriptName.empty()) {  // no copy: nothing moves
    out += token;
    return;
  }
  if (FixedScriptName.empty())
    FixedScriptName = ChooseFixedScriptName(context, name, ScriptName);
  const FolderReading& copy = CopyFolderOf(context, FixedScriptName);
  // What the script's name opens: the name as written, or joined to the
  // script's folder as text, as the stitcher joins it ("\x" too).
  if (relative) {
    if (m.script_name != ScriptName || m.script.written.empty()) {
      m.script_name = ScriptName;
      m.reader.ReadFolder(context.os, lead,
                          std::string_view(ScriptName).substr(
                              0, FolderLength(ScriptName, lead)),
                          m.script);
    }
    m.reader.ReadJoined(context.os, lead, m.script, name, m.meant);
  } else {
    m.reader.Read(context.os, lead, name, m.meant);
  }
  if (!AppendRelativeName(context, copy, token, prefix_length, quoted, out))
    AppendCannotFix(context, token, prefix_length, quoted, written, name,
                    relative, out);
}

}  // namespace quillon
