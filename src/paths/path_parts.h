// Parts of Windows paths, over byte strings in the ANSI code page. The
// delimiters are '\' and the drive's own colon ("D:"); a colon further on
// names a stream of a file ("b.tif:x") and cuts nothing. With a double-byte
// code page, the second byte of a character is neither a delimiter nor a
// dot.
#ifndef QUILLON_PATHS_PATH_PARTS_H_
#define QUILLON_PATHS_PATH_PARTS_H_

#include <string>
#include <string_view>

#include "os/lead_bytes.h"

namespace quillon {

// The length of the folder part: up to and including the last delimiter;
// 0 when there is none.
size_t FolderLength(std::string_view path, const LeadBytes& lead);
// Up to and including the last delimiter; "" when there is none.
std::string FolderPart(const std::string& path, const LeadBytes& lead);
// Everything after the last delimiter.
std::string FileNamePart(const std::string& path, const LeadBytes& lead);
// "X:" when the second byte is ':', "\\server\share" for UNC names (also
// below "\\?\UNC\", "\\.\UNC\" or "\??\UNC\"), "\??\X:" for a name
// Windows hands on as it stands, else "".
// The second byte of a double-byte character ends neither the server nor
// the share name.
std::string DrivePart(const std::string& path, const LeadBytes& lead);
// The length of DrivePart(path), without making it.
size_t DriveLength(std::string_view path, const LeadBytes& lead);

// The drive |path| lies on, for telling whether two names share one: "D:"
// for a drive letter written bare or below "\\?\", "\\.\" or "\??\";
// "srv\share" for a share, written "\\srv\share" or below
// "\\?\UNC\" (also "\\.\UNC\", "\??\UNC\"); the drive part otherwise.
std::string_view DriveKey(std::string_view path, const LeadBytes& lead);
// Whether |a| and |b| hold the same bytes: inline, as most names' pieces,
// drives and shares are a few bytes, which a library call costs more than.
inline bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
// The characters of |text|: a double-byte character counts once, as the
// system counts a name's length.
size_t DoubleByteCharacterCount(std::string_view text, const LeadBytes& lead);
inline size_t CharacterCount(std::string_view text, const LeadBytes& lead) {
  return lead.any() ? DoubleByteCharacterCount(text, lead) : text.size();
}
// The path with a backslash at its end ("\" for the empty path).
std::string IncludeTrailingBackslash(const std::string& path,
                                     const LeadBytes& lead);
// Replaces the extension (from the last dot that follows the last
// delimiter) by |extension|, or appends it when there is none.
std::string ChangeExtension(const std::string& path,
                            const std::string& extension,
                            const LeadBytes& lead);

}  // namespace quillon

#endif  // QUILLON_PATHS_PATH_PARTS_H_
