// Parts of Windows paths, over byte strings in the ANSI code page. The
// delimiters are '\' and ':'; with a double-byte code page, the second
// byte of a character is neither a delimiter nor a dot.
#ifndef QUILLON_PATHS_PATH_PARTS_H_
#define QUILLON_PATHS_PATH_PARTS_H_

#include <string>

#include "os/lead_bytes.h"

namespace quillon {

// Up to and including the last delimiter; "" when there is none.
std::string FolderPart(const std::string& path, const LeadBytes& lead);
// Everything after the last delimiter.
std::string FileNamePart(const std::string& path, const LeadBytes& lead);
// "X:" when the second byte is ':', "\\server\share" for UNC names, else "".
// Read byte by byte: the double-byte rule does not apply here.
std::string DrivePart(const std::string& path);
// The path with a backslash at its end ("\" for the empty path).
std::string IncludeTrailingBackslash(const std::string& path,
                                     const LeadBytes& lead);
// Replaces the extension (from the last dot that follows the last
// delimiter) by |extension|, or appends it when there is none.
std::string ChangeExtension(const std::string& path,
                            const std::string& extension,
                            const LeadBytes& lead);

// Folds the folder components "." and ".." and empty ones ("a\\b") the
// way Windows does when it opens the path; the drive part and the file name
// stay as they are. A path whose folders hold none comes back unchanged
// (moved in and out again, without a copy).
std::string CollapseFolders(std::string path, const LeadBytes& lead);

}  // namespace quillon

#endif  // QUILLON_PATHS_PATH_PARTS_H_
