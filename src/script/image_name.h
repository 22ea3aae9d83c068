// Making the image name in one image-name token relative to the fixed copy
// of the script, and checking every answer before it is written.
#ifndef QUILLON_SCRIPT_IMAGE_NAME_H_
#define QUILLON_SCRIPT_IMAGE_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "paths/name_kind.h"
#include "paths/path_parts.h"
#include "script/script_context.h"

namespace quillon {

// The image name in |token|: the prefix (|prefix_length| bytes) and every
// double quote taken off, as the stitcher takes them off. "" when nothing
// is left.
std::string ImageNameOf(std::string_view token, size_t prefix_length);

// Whether the stitcher opens |name| as written rather than joined to the
// script's folder: it has a drive part ("D:", "\\server\share", written
// with '/' too, "\??\D:", "\??\UNC\").
inline bool HasDrivePart(std::string_view name, const LeadBytes& lead) {
  const NameKind kind = KindOf(name, lead);
  if (kind == NameKind::kNtName) return DriveLength(name, lead) != 0;
  return kind < NameKind::kCurrentDriveRoot;
}

// The fixed copy's name for |name|, the first image name that has a drive
// part: the folder Windows opens for it, then the file name of |ScriptName|
// and ".tmp.txt", after a '_' when the name would be a legacy device's
// ("nul.txt.tmp.txt" is NUL on Windows 10 and earlier).
std::string ChooseFixedScriptName(const ScriptContext& context,
                                  std::string_view name,
                                  const std::string& ScriptName);

// |token| is the prefix (|prefix_length| bytes, the "n") and the name, read
// with its double quotes taken out, as the stitcher reads it: as written
// when it has a drive part, joined to the folder of |ScriptName| (a full
// path) as text otherwise. The first name with a drive part chooses
// |FixedScriptName| (when it is still empty); before that, names without
// one are left without a word.
//
// Each name is made relative to the copy's folder (the relative path),
// and that answer is checked: the stitcher's open of the copy's folder
// joined with it must reach the file the script's name reaches, on every
// reading (NameReader, SameFile). Then "Fixed ...". Otherwise "Cannot
// fix ...", and the token becomes a name whose join to the copy's folder
// opens nothing, checked the same way (see CannotFixToken in
// image_name.cc). A name comes back in one pair of quotes when it was
// quoted or holds a blank.
void FixImageName(const ScriptContext& context, std::string& token,
                  size_t prefix_length, const std::string& ScriptName,
                  std::string& FixedScriptName);
// The same, with |token| fixed appended to |out| (which must not hold
// |token|): the pass writes the copy as it goes, without a string per
// token.
void AppendFixedImageName(const ScriptContext& context, std::string_view token,
                          size_t prefix_length, const std::string& ScriptName,
                          std::string& FixedScriptName, std::string& out);

}  // namespace quillon

#endif  // QUILLON_SCRIPT_IMAGE_NAME_H_
