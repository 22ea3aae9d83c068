#include "script/image_name.h"

#include "os/errors.h"
#include "paths/path_parts.h"
#include "paths/relative_path.h"

namespace quillon {

namespace {

// "X:name", with no backslash after the colon: a name in the drive's
// current folder.
bool DriveRelative(std::string_view name, const LeadBytes& lead) {
  return DriveLength(name, lead) == 2 && name[1] == ':' &&
         (name.size() == 2 || name[2] != '\\');
}

// The full name Windows opens for |name|, which has a drive part, in
// place: a name in a drive's current folder is read against that folder,
// which the stitcher inherits from this process; other names stay as they
// stand.
void ToFullName(const ScriptContext& context, std::string& name) {
  if (!DriveRelative(name, context.lead)) return;
  std::string folder;
  if (!context.os.FullPath(name.substr(0, 2), &folder))
    throw LastError(context.os);
  name.replace(0, 2, IncludeTrailingBackslash(folder, context.lead));
}

// A name without a drive part read against the script's own folder, in
// place: one from the root ("\x") on the script's drive, others in its
// folder.
void AgainstScriptFolder(const ScriptContext& context, std::string& name,
                         const std::string& ScriptName) {
  if (!name.empty() && name[0] == '\\')
    name.insert(0, ScriptName, 0, DriveLength(ScriptName, context.lead));
  else
    name.insert(0, ScriptName, 0, FolderLength(ScriptName, context.lead));
}

// The name in |token|, without its prefix and the double quotes at both
// ends; empty when nothing is left.
std::string_view CutName(std::string_view token, size_t prefix_length) {
  if (prefix_length >= token.size()) return {};
  size_t first = token.find_first_not_of('"', prefix_length);
  if (first == std::string::npos) return {};  // quotes only
  size_t last = token.find_last_not_of('"');
  return token.substr(first, last - first + 1);
}

// The name as Windows reads it before it opens it: '/' is '\' in every
// name but a verbatim one ("\\?\..."), and a device name ("\\.\D:\...",
// "//?/D:/...") is folded below its first four bytes, where ".." may even
// climb over the drive. Folded now, before its drive is looked at; and
// once a "//?/" name is turned, it begins with "\\?\", which nothing
// folds any more. ('/' is below every trail byte of a double-byte
// character, so it is always a character of its own.)
bool NeedsReading(std::string_view name) {
  return name.find('/') != std::string_view::npos || IsDeviceName(name);
}
void ReadAsWindows(std::string& name, const LeadBytes& lead) {
  if (IsVerbatim(name)) return;
  const bool device = IsDeviceName(name);
  for (char& c : name)
    if (c == '/') c = '\\';
  if (device) name = CollapseDeviceName(std::move(name), lead);
}

// Quotes for a value that has none and holds a blank, which the stitcher
// would cut it at: a name that was put in front of a folder may gain one.
// A value with a double quote of its own is left to the quotes it has (no
// Windows name holds one).
bool NeedsQuotes(std::string_view value) {
  return value.find(' ') != std::string_view::npos &&
         value.find('"') == std::string_view::npos;
}

// The copy's drive and folder, worked out again only when FixedScriptName
// is not the one they were worked out for.
const FixerMemory& CopyFolderOf(const ScriptContext& context,
                                const std::string& FixedScriptName) {
  FixerMemory& copy = context.fixer;
  if (!copy.base || copy.fixed_script_name != FixedScriptName) {
    copy.fixed_script_name = FixedScriptName;
    copy.drive = DrivePart(FixedScriptName, context.lead);
    copy.base.emplace(context.os, context.lead,
                      FolderPart(FixedScriptName, context.lead));
  }
  return copy;
}

}  // namespace

std::string ImageNameOf(const std::string& token, size_t prefix_length,
                        const LeadBytes& lead) {
  std::string name(CutName(token, prefix_length));
  if (NeedsReading(name)) ReadAsWindows(name, lead);
  return name;
}

std::string ChooseFixedScriptName(const ScriptContext& context,
                                  const std::string& name,
                                  const std::string& ScriptName) {
  // Folded first: the copy's folder must be the one Windows opens, or
  // "D:\shots\..\shots\" as the copy's folder would send every later name
  // one folder too high.
  std::string full = name;
  ToFullName(context, full);
  full = CollapseFolders(std::move(full), context.lead);
  return IncludeTrailingBackslash(FolderPart(full, context.lead),
                                  context.lead) +
         FileNamePart(ScriptName, context.lead) + ".tmp.txt";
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
  const std::string_view written = CutName(token, prefix_length);
  if (written.empty()) {  // empty, quotes only
    out += token;
    return;
  }
  const bool quoted = token[prefix_length] == '"';
  // The name is read where it stands in the line. Only a name that must
  // change on the way is copied, into a string kept from name to name, so
  // that no name costs an allocation of its own.
  std::string_view name = written;
  std::string& value = context.fixer.value;
  if (NeedsReading(written)) {
    value.assign(written.data(), written.size());
    ReadAsWindows(value, context.lead);
    name = value;
  }

  const bool relative = DriveLength(name, context.lead) == 0;
  if (relative) {
    if (FixedScriptName.empty()) {  // no copy: nothing moves
      out += token;
      return;
    }
    if (name.data() != value.data()) value.assign(name.data(), name.size());
    AgainstScriptFolder(context, value, ScriptName);
    name = value;
  }
  const FixerMemory* copy =
      FixedScriptName.empty() ? nullptr : &CopyFolderOf(context, FixedScriptName);
  std::string& message = context.fixer.message;
  // The token as the script has it, and "Cannot fix" with the name.
  auto cannot_fix = [&] {
    out += token;
    message.assign("Cannot fix \"");
    message += written;
    message += '"';
    context.log.WriteLog(message);
  };
  // Drive letters have no case on Windows.
  if (copy &&
      !SameName(context.os, name.substr(0, DriveLength(name, context.lead)),
                copy->drive)) {
    if (!relative) return cannot_fix();
    // Left as it was, it would be read against the copy's folder: written
    // as the full name it is.
    value = CollapseFolders(std::move(value), context.lead);
    const bool quote = quoted || NeedsQuotes(value);
    out.append(token.data(), prefix_length);
    if (quote) out += '"';
    out += value;
    if (quote) out += '"';
    message.assign("Cannot fix \"");
    message += value;
    message += '"';
    context.log.WriteLog(message);
    return;
  }
  if (!copy) {
    FixedScriptName =
        ChooseFixedScriptName(context, std::string(name), ScriptName);
    copy = &CopyFolderOf(context, FixedScriptName);
  }
  // Folded first: the names relative to the copy must be read as Windows
  // will read them.
  if (DriveRelative(name, context.lead) || MayFold(name, context.lead)) {
    if (name.data() != value.data()) value.assign(name.data(), name.size());
    ToFullName(context, value);
    value = CollapseFolders(std::move(value), context.lead);
    name = value;
  }

  // The token becomes its prefix and the relative name, quoted as before,
  // or quoted now when it gained a blank.
  const size_t start = out.size();
  out.append(token.data(), prefix_length);
  if (quoted) out += '"';
  const size_t at = out.size();
  const size_t climbs = copy->base->AppendPathTo(name, out);
  // Below a device name ("\\?\D:\...") Windows folds no "..", or
  // folds it over the drive: the copy cannot reach such a name.
  if (climbs > 0 && IsDeviceName(FixedScriptName)) {
    out.resize(start);
    return cannot_fix();
  }
  message.assign("Fixed \"");
  message.append(out, at, std::string::npos);
  message += '"';
  context.log.WriteLog(message);
  if (!quoted && NeedsQuotes(std::string_view(out).substr(at))) {
    out.insert(at, 1, '"');
    out += '"';
  } else if (quoted) {
    out += '"';
  }
}

}  // namespace quillon
