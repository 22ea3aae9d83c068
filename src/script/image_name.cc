#include "script/image_name.h"

#include "paths/path_parts.h"
#include "paths/relative_path.h"

namespace quillon {

namespace {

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

}  // namespace

void FixImageName(const ScriptContext& context, std::string& token,
                  size_t prefix_length, const std::string& ScriptName,
                  std::string& FixedScriptName) {
  if (prefix_length >= token.size()) return;  // no name at all
  const bool quoted = token[prefix_length] == '"';
  size_t first = token.find_first_not_of('"', prefix_length);
  if (first == std::string::npos) return;  // quotes only
  size_t last = token.find_last_not_of('"');
  // The name goes through a string kept from name to name, so that a name
  // costs no allocation of its own.
  std::string& value = context.fixer.value;
  value.assign(token, first, last - first + 1);

  const std::string drive = DrivePart(value);
  if (drive.empty()) return;  // a relative name: nothing to do
  if (!FixedScriptName.empty() &&
      drive != CopyFolderOf(context, FixedScriptName).drive) {
    context.log.WriteLog("Cannot fix \"" + value + "\"");
    return;
  }
  // Folded first: the copy's folder and the names relative to it must be
  // read as Windows will read them, or "D:\shots\..\shots\" as the
  // copy's folder would send every later name one folder too high.
  value = CollapseFolders(std::move(value), context.lead);
  if (FixedScriptName.empty())
    FixedScriptName =
        IncludeTrailingBackslash(FolderPart(value, context.lead),
                                 context.lead) +
        FileNamePart(ScriptName, context.lead) + ".tmp.txt";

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
