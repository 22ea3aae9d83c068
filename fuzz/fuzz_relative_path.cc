// The relative path from a folder to a file on the same drive, resolved
// against that folder, leads back to the file: folder names and the file
// name compared byte for byte, as a folder that tells case compares them
// (the stricter reading: where case does not count, the same file is
// found); the drive, in either case, is the same drive.
//
// Input: a flag byte (bit 0: a UNC drive; bit 1: the target's drive in the
// other case; bit 2: the shared folders in the other case), a count of
// folders the target shares with the base, a drive byte, then the base's
// folders, a NUL, and the target's folders and file name, each cut at
// backslashes. A ':' becomes '_', and a "." or ".." folder gets an 'x', so
// that every input describes such a pair.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "os/lead_bytes.h"
#include "os/os_fake.h"
#include "paths/relative_path.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& base,
                       const std::string& target, const std::string& result) {
  fprintf(stderr,
          "relative path property broken: %s\n  base:   [%s]\n"
          "  target: [%s]\n  result: [%s]\n",
          what, base.c_str(), target.c_str(), result.c_str());
  abort();
}

std::vector<std::string> Cut(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\\', start);
    if (end == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

std::string Clean(std::string name) {
  for (char& c : name)
    if (c == ':') c = '_';
  if (name == "." || name == "..") name += 'x';
  return name;
}

std::string FlipCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    else if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t flags = data[0];
  const size_t shared = data[1] % 16;
  const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t nul = rest.find('\0');
  std::string base_text = rest.substr(0, nul);
  std::string target_text =
      nul == std::string::npos ? std::string() : rest.substr(nul + 1);
  // A path never holds a NUL.
  for (std::string* s : {&base_text, &target_text})
    for (char& c : *s)
      if (c == '\0') c = '_';

  std::string drive;
  if (flags & 1) {
    drive = "\\\\srv" + std::string(1, 'a' + data[2] % 26) + "\\share";
  } else {
    drive = std::string(1, 'A' + data[2] % 26) + ":";
  }
  std::string target_drive = flags & 2 ? FlipCase(drive) : drive;

  std::vector<std::string> from;
  if (!base_text.empty())
    for (const std::string& part : Cut(base_text)) from.push_back(Clean(part));
  std::vector<std::string> to;
  for (size_t i = 0; i < shared && i < from.size(); ++i)
    to.push_back(flags & 4 ? FlipCase(from[i]) : from[i]);
  std::vector<std::string> tail = Cut(target_text);
  std::string file = Clean(tail.back());
  tail.pop_back();
  for (const std::string& part : tail) to.push_back(Clean(part));

  std::string base = drive + "\\";
  for (const std::string& f : from) base += f + "\\";
  std::string target = target_drive + "\\";
  for (const std::string& f : to) target += f + "\\";
  target += file;

  quillon::FakeOs os;
  std::string result =
      quillon::RelativePath(os, quillon::LeadBytes(), base, target);

  // Resolve the result against the base, piece by piece.
  std::vector<std::string> pieces = Cut(result);
  std::string resolved_file = pieces.back();
  pieces.pop_back();
  std::vector<std::string> folders = from;
  for (const std::string& piece : pieces) {
    if (piece == "..") {
      if (folders.empty()) Fail("climbs above the drive", base, target, result);
      folders.pop_back();
    } else {
      folders.push_back(piece);
    }
  }
  if (resolved_file != file)
    Fail("the file name changed", base, target, result);
  if (folders.size() != to.size())
    Fail("leads to another folder depth", base, target, result);
  for (size_t i = 0; i < to.size(); ++i)
    if (folders[i] != to[i])
      Fail("leads to another folder", base, target, result);
  return 0;
}
