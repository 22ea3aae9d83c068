#include "paths/path_parts.h"

#include <string_view>

#include "paths/byte_set.h"

namespace quillon {

namespace {

constexpr ByteSet kBackslash("\\", 1);
constexpr ByteSet kBackslashAndDot("\\.", 2);

// The position of the last delimiter of |path| (a backslash, or the
// drive's colon as its second byte), with |dot| also of its last '.', that
// is not the second byte of a double-byte character; npos when there is
// none.
size_t LastOf(std::string_view path, bool dot, const LeadBytes& lead) {
  const ByteSet& set = dot ? kBackslashAndDot : kBackslash;
  if (!lead.any()) {  // a single-byte code page: straight back from the end
    for (size_t i = path.size(); i-- > 0;)
      if (set[path[i]] || (i == 1 && path[1] == ':')) return i;
    return std::string::npos;
  }
  const std::string trail = TrailMap(std::string(path), lead);
  for (size_t i = path.size(); i-- > 0;)
    if ((set[path[i]] || (i == 1 && path[1] == ':')) && !trail[i]) return i;
  return std::string::npos;
}

// The next backslash of |path| from |from| on (the start of a character)
// that is not the second byte of a double-byte character.
size_t NextBackslash(std::string_view path, size_t from,
                     const LeadBytes& lead) {
  if (!lead.any()) return path.find('\\', from);
  for (size_t i = from; i < path.size(); ++i) {
    if (path[i] == '\\') return i;
    if (lead.IsLead(static_cast<unsigned char>(path[i])) &&
        i + 1 < path.size() && path[i + 1] != '\0')
      ++i;  // the second byte of the character
  }
  return std::string_view::npos;
}

}  // namespace

size_t FolderLength(std::string_view path, const LeadBytes& lead) {
  return LastOf(path, false, lead) + 1;  // npos + 1 is 0
}

std::string FolderPart(const std::string& path, const LeadBytes& lead) {
  return path.substr(0, FolderLength(path, lead));
}

std::string FileNamePart(const std::string& path, const LeadBytes& lead) {
  return path.substr(FolderLength(path, lead));
}

namespace {

// "\\?\UNC\", "\\.\UNC\" or "\??\UNC\" ("UNC" in either case): a share
// below the prefix.
bool PrefixedShare(std::string_view path) {
  if (path.size() < 8 || path[7] != '\\') return false;
  const std::string_view start = path.substr(0, 4);
  if (start != "\\\\?\\" && start != "\\\\.\\" && start != "\\??\\")
    return false;
  auto is = [&](size_t i, char c) { return (path[i] | 0x20) == c; };
  return is(4, 'u') && is(5, 'n') && is(6, 'c');
}

}  // namespace

size_t DriveLength(std::string_view path, const LeadBytes& lead) {
  // A share below "\\?\UNC\": its server and share, as for "\\srv\share".
  if (PrefixedShare(path)) {
    const size_t server_end = NextBackslash(path, 8, lead);
    if (server_end == std::string_view::npos) return path.size();
    const size_t share_end = NextBackslash(path, server_end + 1, lead);
    return share_end == std::string_view::npos ? path.size() : share_end;
  }
  // "\??\D:", which Windows hands on as it stands: drive D:, as
  // "\\?\D:" is.
  if (path.size() >= 6 && path.substr(0, 4) == "\\??\\" && path[5] == ':')
    return 6;
  if (path.size() >= 2 && path[1] == ':' &&
      !lead.IsLead(static_cast<unsigned char>(path[0])))
    return 2;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    const size_t server_end = NextBackslash(path, 2, lead);
    if (server_end != std::string::npos) {
      const size_t share_end = NextBackslash(path, server_end + 1, lead);
      if (share_end != std::string::npos) return share_end;
      // Fewer than two backslashes after the pair: the whole name, less a
      // final backslash from the third byte on.
      if (server_end == path.size() - 1) return server_end;
    }
    return path.size();
  }
  return 0;
}

std::string DrivePart(const std::string& path, const LeadBytes& lead) {
  return path.substr(0, DriveLength(path, lead));
}

std::string_view DriveKey(std::string_view path, const LeadBytes& lead) {
  const size_t drive = DriveLength(path, lead);
  const std::string_view start = path.substr(0, 4);
  if (drive == 6 && path[5] == ':' &&
      (start == "\\\\?\\" || start == "\\??\\" || start == "\\\\.\\"))
    return path.substr(4, 2);
  // A share: its server and share name, written below a prefix or not.
  if (PrefixedShare(path)) return path.substr(8, drive - 8);
  if (drive >= 2 && path[0] == '\\' && path[1] == '\\')
    return path.substr(2, drive - 2);
  return path.substr(0, drive);
}

size_t DoubleByteCharacterCount(std::string_view text,
                                const LeadBytes& lead) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i, ++count)
    if (lead.IsLead(static_cast<unsigned char>(text[i])) &&
        i + 1 < text.size() && text[i + 1] != '\0')
      ++i;
  return count;
}

std::string IncludeTrailingBackslash(const std::string& path,
                                     const LeadBytes& lead) {
  if (!path.empty() && path.back() == '\\' &&
      !TrailMap(path, lead)[path.size() - 1])
    return path;
  return path + "\\";
}

std::string ChangeExtension(const std::string& path,
                            const std::string& extension,
                            const LeadBytes& lead) {
  size_t last = LastOf(path, true, lead);
  if (last != std::string::npos && path[last] == '.')
    return path.substr(0, last) + extension;
  return path + extension;
}

}  // namespace quillon
