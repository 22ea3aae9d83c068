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
std::string FullNameOf(const ScriptContext& context, const std::string& name) {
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

}  // namespace

std::string ImageNameOf(const std::string& token, size_t prefix_length) {
  if (prefix_length >= token.size()) return std::string();
  size_t first = token.find_first_not_of('"', prefix_length);
  if (first == std::string::npos) return std::string();  // quotes only
  size_t last = token.find_last_not_of('"');
  std::string name = token.substr(first, last - first + 1);
  // '/' is below every trail byte of a double-byte character, so it is
  // always a character of its own.
  for (char& c : name)
    if (c == '/') c = '\\';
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
  const bool quoted =
      prefix_length < token.size() && token[prefix_length] == '"';
  std::string name = ImageNameOf(token, prefix_length);
  if (name.empty()) return;  // empty, or quotes only

  const bool relative = DrivePart(name).empty();
  if (relative) {
    if (FixedScriptName.empty()) return;  // no copy: nothing moves
    name = AgainstScriptFolder(context, name, ScriptName);
  }
  const std::string drive = DrivePart(name);
  if (!FixedScriptName.empty() &&
      !context.os.EqualIgnoringCase(drive, DrivePart(FixedScriptName))) {
    if (relative) {
      // Left as it was, it would be read against the copy's folder.
      name = CollapseFolders(name, context.lead);
      token = token.substr(0, prefix_length) +
              (quoted ? "\"" + name + "\"" : name);
    } else {
      name = token.substr(prefix_length);
      size_t first = name.find_first_not_of('"');
      name = name.substr(first, name.find_last_not_of('"') - first + 1);
    }
    context.log.WriteLog("Cannot fix \"" + name + "\"");
    return;
  }
  if (FixedScriptName.empty())
    FixedScriptName = ChooseFixedScriptName(context, name, ScriptName);
  name = CollapseFolders(FullNameOf(context, name), context.lead);
  name = RelativePath(context.os, context.lead,
                      FolderPart(FixedScriptName, context.lead), name);
  context.log.WriteLog("Fixed \"" + name + "\"");
  if (quoted) name = "\"" + name + "\"";
  token = token.substr(0, prefix_length) + name;
}

}  // namespace quillon
