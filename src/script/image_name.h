// Making the image name in one image-name token relative to the fixed copy
// of the script.
#ifndef QUILLON_SCRIPT_IMAGE_NAME_H_
#define QUILLON_SCRIPT_IMAGE_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "script/script_context.h"

namespace quillon {

// The image name in |token| as the fixer reads it: the prefix
// (|prefix_length| bytes) and the double quotes at both ends taken off, and
// read as Windows reads it: forward slashes as backslashes (except in a
// verbatim "\\?\" name), a device name folded. "" when nothing is left.
std::string ImageNameOf(const std::string& token, size_t prefix_length,
                        const LeadBytes& lead);

// The fixed copy's name for |name|, the first image name that has a drive
// part (read by ImageNameOf): the folder it lies in, the file name of
// |ScriptName| and ".tmp.txt".
std::string ChooseFixedScriptName(const ScriptContext& context,
                                  const std::string& name,
                                  const std::string& ScriptName);

// |token| is the prefix (|prefix_length| bytes, the "n") and the name. The
// first name with a drive part chooses |FixedScriptName| (when it is still
// empty). Once it is chosen, names without a drive part are read against
// the folder of |ScriptName| (a full path), as the stitcher reads them.
// Names on the copy's drive are made relative to its folder ("Fixed ...");
// names on another drive are left ("Cannot fix ..."), except names that
// were relative, which are written as full names. Below a copy on a device
// ("\\?\D:\..."), a name the copy could reach only through ".." is left
// too. A name that gains a blank on the way is quoted. Before a copy is
// chosen, names without a drive part are left without a word.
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
