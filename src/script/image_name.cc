#include "script/image_name.h"

#include "paths/path_parts.h"
#include "paths/relative_path.h"

namespace quillon {

void FixImageName(const ScriptContext& context, std::string& token,
                  size_t prefix_length, const std::string& ScriptName,
                  std::string& FixedScriptName) {
  std::string value =
      prefix_length < token.size() ? token.substr(prefix_length) : "";
  const bool quoted = !value.empty() && value[0] == '"';
  size_t first = value.find_first_not_of('"');
  if (first == std::string::npos) return;  // empty, or quotes only
  size_t last = value.find_last_not_of('"');
  value = value.substr(first, last - first + 1);

  const std::string drive = DrivePart(value);
  if (drive.empty()) return;  // a relative name: nothing to do
  if (!FixedScriptName.empty() && drive != DrivePart(FixedScriptName)) {
    context.log.WriteLog("Cannot fix \"" + value + "\"");
    return;
  }
  // Folded first: the copy's folder and the names relative to it must be
  // read as Windows will read them, or "D:\shots\..\shots\" as the
  // copy's folder would send every later name one folder too high.
  value = CollapseFolders(value, context.lead);
  if (FixedScriptName.empty())
    FixedScriptName =
        IncludeTrailingBackslash(FolderPart(value, context.lead),
                                 context.lead) +
        FileNamePart(ScriptName, context.lead) + ".tmp.txt";

  value = RelativePath(context.os, context.lead,
                       FolderPart(FixedScriptName, context.lead), value);
  context.log.WriteLog("Fixed \"" + value + "\"");
  if (quoted) value = "\"" + value + "\"";
  token = token.substr(0, prefix_length) + value;
}

}  // namespace quillon
