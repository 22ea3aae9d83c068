#include "script/image_name.h"

#include "os/errors.h"
#include "paths/path_parts.h"
#include "paths/relative_path.h"

namespace quillon {

namespace {

// "X:name", with no backslash after the colon: a name in the drive's
// current folder.
bool DriveRelative(const std::string& name) {
  return name.size() >= 2 && name[1] == ':' &&
         (name.size() == 2 || name[2] != '\\');
}

// The full name Windows opens for |name|, which has a drive part: a name in
// a drive's current folder is read against that folder, which the stitcher
// inherits from this process; other names are taken as they stand.
std::string FullNameOf(const ScriptContext& context, std::string name) {
  if (!DriveRelative(name)) return name;
  std::string folder;
  if (!context.os.FullPath(name.substr(0, 2), &folder))
    throw LastError(context.os);
  return IncludeTrailingBackslash(folder, context.lead) + name.substr(2);
}

// A name without a drive part, read against the script's own folder: one
// from the root ("\x") on the script's drive, others in its folder.
std::string AgainstScriptFolder(const ScriptContext& context,
                                const std::string& name,
                                const std::string& ScriptName) {
  if (!name.empty() && name[0] == '\\') return DrivePart(ScriptName) + name;
  return FolderPart(ScriptName, context.lead) + name;
}

// The name in |token|, without its prefix and the double quotes at both
// ends, into |name|; false when nothing is left.
bool CutName(const std::string& token, size_t prefix_length,
             std::string& name) {
  name.clear();
  if (prefix_length >= token.size()) return false;
  size_t first = token.find_first_not_of('"', prefix_length);
  if (first == std::string::npos) return false;  // quotes only
  size_t last = token.find_last_not_of('"');
  name.assign(token, first, last - first + 1);
  return true;
}

// '/' is below every trail byte of a double-byte character, so it is
// always a character of its own.
void SlashesToBackslashes(std::string& name) {
  for (char& c : name)
    if (c == '/') c = '\\';
}

// The copy's drive and folder, worked out again only when FixedScriptName
// is not the one they were worked out for.
const FixerMemory& CopyFolderOf(const ScriptContext& context,
                               const std::string& FixedScriptName) {
  FixerMemory& copy = context.fixer;
  if (!copy.base || copy.fixed_script_name != FixedScriptName) {
    copy.fixed_script_name = FixedScriptName;
    copy.drive = DrivePart(FixedScriptName);
    copy.base.emplace(context.os, context.lead,
                      FolderPart(FixedScriptName, context.lead));
  }
  return copy;
}

// Drive letters have no case on Windows; the same comparison as the
// relative path's, asked only when the bytes differ.
bool SameDrive(const ScriptContext& context, const std::string& a,
               const std::string& b) {
  return a == b || context.os.EqualIgnoringCase(a, b);
}

}  // namespace

std::string ImageNameOf(const std::string& token, size_t prefix_length) {
  std::string name;
  CutName(token, prefix_length, name);
  SlashesToBackslashes(name);
  return name;
}

std::string ChooseFixedScriptName(const ScriptContext& context,
                                  const std::string& name,
                                  const std::string& ScriptName) {
  // Folded first: the copy's folder must be the one Windows opens, or
  // "D:\shots\..\shots\" as the copy's folder would send every later name
  // one folder too high.
  const std::string full =
      CollapseFolders(FullNameOf(context, name), context.lead);
  return IncludeTrailingBackslash(FolderPart(full, context.lead),
                                  context.lead) +
         FileNamePart(ScriptName, context.lead) + ".tmp.txt";
}

void FixImageName(const ScriptContext& context, std::string& token,
                  size_t prefix_length, const std::string& ScriptName,
                  std::string& FixedScriptName) {
  // The name goes through a string kept from name to name, so that a name
  // costs no allocation of its own.
  std::string& value = context.fixer.value;
  if (!CutName(token, prefix_length, value)) return;  // empty, quotes only
  const bool quoted = token[prefix_length] == '"';
  SlashesToBackslashes(value);

  const bool relative = DrivePart(value).empty();
  if (relative) {
    if (FixedScriptName.empty()) return;  // no copy: nothing moves
    value = AgainstScriptFolder(context, value, ScriptName);
  }
  if (!FixedScriptName.empty() &&
      !SameDrive(context, DrivePart(value),
                 CopyFolderOf(context, FixedScriptName).drive)) {
    if (relative) {
      // Left as it was, it would be read against the copy's folder.
      value = CollapseFolders(std::move(value), context.lead);
      token.resize(prefix_length);
      token += quoted ? "\"" + value + "\"" : value;
    } else {
      CutName(token, prefix_length, value);  // as the script has it
    }
    context.log.WriteLog("Cannot fix \"" + value + "\"");
    return;
  }
  if (FixedScriptName.empty())
    FixedScriptName = ChooseFixedScriptName(context, value, ScriptName);
  // Folded first: the names relative to the copy must be read as Windows
  // will read them.
  value = CollapseFolders(FullNameOf(context, std::move(value)), context.lead);

  // The token becomes its prefix and the relative name, quoted as before.
  token.resize(prefix_length);
  if (quoted) token += '"';
  const size_t at = token.size();
  CopyFolderOf(context, FixedScriptName).base->AppendPathTo(value, token);
  std::string& message = context.fixer.message;
  message.assign("Fixed \"");
  message.append(token, at, std::string::npos);
  message += '"';
  context.log.WriteLog(message);
  if (quoted) token += '"';
}

}  // namespace quillon
