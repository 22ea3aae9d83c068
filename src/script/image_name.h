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
// (|prefix_length| bytes) and every double quote taken off, and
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

// |token| is the prefix (|prefix_length| bytes, the "n") and the name, read
// with its double quotes taken out, as the stitcher reads it. The first
// name with a drive part chooses |FixedScriptName| (when it is still
// empty). Once it is chosen, names without a drive part are joined to the
// folder of |ScriptName| (a full path) as text, as the stitcher joins
// them, names from the root ("\x") too. A name on the copy's drive is
// made relative to its folder ("Fixed ...") when that relative name, joined
// to the copy's folder, opens the same file: folder names are compared
// byte for byte, the join stays within 259 characters, and below a copy's
// folder Windows opens as it stands ("\\?\D:\...") it needs no folding.
// Other names get "Cannot fix ...": left as written, or written as the
// full name when they were relative, and in either case in a form whose
// join to the copy's folder opens nothing ("\\?\UNC\srv\share\x.tif" for
// a share). A name comes back in one pair of quotes when it was quoted or
// holds a blank. Before a copy is chosen, names without a drive part are
// left without a word.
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
