// Making the image name in one image-name token relative to the fixed copy
// of the script.
#ifndef QUILLON_SCRIPT_IMAGE_NAME_H_
#define QUILLON_SCRIPT_IMAGE_NAME_H_

#include <cstddef>
#include <string>

#include "script/script_context.h"

namespace quillon {

// |token| is the prefix (|prefix_length| bytes, the "n") and the name. The
// first name with a drive part chooses |FixedScriptName|: its folder, the
// file name of |ScriptName| and ".tmp.txt". Names on that drive are made
// relative to it ("Fixed ..."), names on another are left ("Cannot fix
// ..."), names without a drive part are left without a word.
void FixImageName(const ScriptContext& context, std::string& token,
                  size_t prefix_length, const std::string& ScriptName,
                  std::string& FixedScriptName);

}  // namespace quillon

#endif  // QUILLON_SCRIPT_IMAGE_NAME_H_
