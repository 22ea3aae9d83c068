// Image names in the fixed copy name the same files as in the script.
// Properties, for every image name of a random script: the name in the
// copy, read against the copy's folder, is the file the original name
// names when read against the script's folder; no name on the copy's drive
// stays absolute; a name with a blank stays quoted; a script with no name
// that has a drive part is left as it is.
//
// Both readings go through the resolver below, a model of how Windows
// opens a name written for a folder, written for this test: '/' is '\';
// "\\server\share\" and "X:\" are roots; "X:name" lies in the drive's
// current folder (C:\work for C:, the root for the others, as the double
// answers); "\name" lies on the folder's own root; other names lie in the
// folder; "." and empty components go, ".." climbs but never above the
// root; letters compare without regard to case.
//
// Input: each byte pair picks one name (kind, drive, folders, separators,
// file name, quotes); the first byte picks the script's folder and whether
// the code page is 932.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "log/console.h"
#include "log/run_log.h"
#include "os/os_fake.h"
#include "script/script_context.h"
#include "script/script_pass.h"

namespace {

using quillon::LeadBytes;

const char kKanji[] = "\x95\x5C";  // its second byte is a backslash byte

[[noreturn]] void Fail(const char* what, const std::string& script,
                       const std::string& before, const std::string& after,
                       const std::string& copy) {
  fprintf(stderr,
          "relative names property broken: %s\n  script: [%s]\n"
          "  name:   [%s]\n  copy:   [%s]\n  in copy: [%s]\n",
          what, script.c_str(), before.c_str(), copy.c_str(), after.c_str());
  abort();
}

// The byte source; zeros once the input is used up.
struct Bytes {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  unsigned next() { return at < size ? data[at++] : 0; }
  bool more() const { return at < size; }
};

// For each byte, whether it is the second byte of a double-byte character.
std::vector<bool> Trail(const std::string& s, const LeadBytes& lead) {
  std::vector<bool> trail(s.size(), false);
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (lead.IsLead(static_cast<unsigned char>(s[i]))) trail[++i] = true;
  return trail;
}

// The file |name| names when read against |folder| (a full name ending
// with '\'): its root and components, letters in upper case.
std::string Resolve(std::string name, const std::string& folder,
                    const LeadBytes& lead) {
  for (char& c : name)
    if (c == '/') c = '\\';
  std::string full;
  if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') {
    full = name;
  } else if (name.size() >= 2 && name[1] == ':') {
    if (name.size() >= 3 && name[2] == '\\') {
      full = name;
    } else {
      const char d = static_cast<char>(name[0] & ~0x20);
      full = std::string(1, d) + (d == 'C' ? ":\\work\\" : ":\\") +
             name.substr(2);
    }
  } else if (!name.empty() && name[0] == '\\') {
    size_t root = folder[0] == '\\' ? folder.find('\\', folder.find('\\', 2) + 1)
                                    : 2;
    full = folder.substr(0, root) + name;
  } else {
    full = folder + name;
  }

  // The root: "X:" or "\\server\share".
  std::string root;
  size_t at;
  if (full[0] == '\\') {
    size_t server = full.find('\\', 2);
    size_t share = full.find('\\', server + 1);
    root = full.substr(0, share);
    at = share;
  } else {
    root = full.substr(0, 2);
    at = 2;
  }
  std::string rest = full.substr(at);
  std::vector<bool> trail = Trail(rest, lead);
  std::vector<std::string> parts;
  std::string part;
  for (size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && (rest[i] != '\\' || trail[i])) {
      char c = rest[i];
      if (!trail[i] && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      part += c;
      continue;
    }
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  }
  for (char& c : root)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  std::string out = root;
  for (const std::string& p : parts) out += "\\" + p;
  return out;
}

// The root of a resolved name: "X:" or "\\\\SERVER\\SHARE".
std::string RootOf(const std::string& resolved) {
  if (resolved[0] != '\\') return resolved.substr(0, 2);
  return resolved.substr(0, resolved.find('\\', resolved.find('\\', 2) + 1));
}

struct Name {
  std::string text;  // as written in the script, quotes off
  bool quoted;
};

Name MakeName(Bytes& in, bool kanji) {
  const unsigned a = in.next(), b = in.next();
  static const char* const kDrives[] = {"C", "c", "D", "d", "E", "D", "D", "d"};
  static const char* const kParts[] = {"a", "A", "b", "..", ".", "", "x y",
                                       "K", "Ab", "a", "..", "b"};
  static const char* const kFiles[] = {"i.tif", "I.TIF", "j k.tif", "Kn.tif"};
  const char* drive = kDrives[(a >> 3) & 7];
  std::string text;
  switch (a % 8) {
    case 0: case 1: case 2: text = std::string(drive) + ":\\"; break;
    case 3: text = std::string(drive) + ":"; break;  // drive-relative
    case 4: text = "\\"; break;                        // rooted
    case 5: text = (a & 64) ? "\\\\SRV\\share\\" : "\\\\srv\\Share\\"; break;
    default: break;                                    // relative
  }
  const unsigned folders = (b & 3) + ((a >> 6) & 1);
  unsigned bits = b >> 2;
  for (unsigned i = 0; i < folders; ++i) {
    std::string part = kParts[(bits + i * 5 + in.next()) % 12];
    if (part == "K") part = kanji ? kKanji : "k";
    // "\\" at the start would be a UNC name without a share.
    if (part.empty() && (text.empty() || text == "\\")) part = "a";
    text += part;
    text += (bits >> i) & 1 ? '/' : '\\';
  }
  std::string file = kFiles[(b >> 5) & 3];
  if (file[0] == 'K') file = (kanji ? std::string(kKanji) : "k") + file.substr(1);
  text += file;
  // A forward slash now and then where a backslash stood.
  if (b & 0x80)
    for (char& c : text)
      if (c == '\\' && (in.next() & 1)) c = '/';
  // Only a separator that is a character of its own may be turned; the
  // double-byte character keeps its second byte.
  if (kanji) {
    std::string fixed;
    for (size_t i = 0; i < text.size(); ++i) {
      fixed += text[i];
      if (static_cast<unsigned char>(text[i]) == 0x95 && i + 1 < text.size()) {
        fixed += '\\';
        ++i;
      }
    }
    text = fixed;
  }
  const bool quoted = text.find(' ') != std::string::npos || (a & 128);
  return {text, quoted};
}

// The double, with the log's file calls made free: the records are not
// what this target checks, and they would set its pace. Its current folder
// is C:\work; its names compare as the double's do.
class LeanOs : public quillon::FakeOs {
 public:
  LeanOs() { std_out = StdOut::kNone; }
  quillon::Handle CreateFile(const std::string&, uint32_t, uint32_t, uint32_t,
                             uint32_t) override {
    return 1;
  }
  bool Seek(quillon::Handle, int64_t, uint32_t, uint64_t* position) override {
    *position = 0;
    return true;
  }
  bool WriteFile(quillon::Handle, const void*, uint32_t size,
                 uint32_t* written) override {
    *written = size;
    return true;
  }
  bool CloseHandle(quillon::Handle) override { return true; }
};

// One machine for every input: nothing on it changes from one to the next.
struct Scene {
  LeanOs os;
  quillon::Console console{os};
  quillon::RunLog log{os, console, LeadBytes()};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes in{data, size};
  const unsigned first = in.next();
  const bool kanji = first & 1;
  LeadBytes lead = kanji ? LeadBytes::CodePage932() : LeadBytes();
  static const char* const kScripts[] = {
      "C:\\work\\pano.txt", "D:\\p\\q\\pano.txt", "\\\\srv\\share\\s\\pano.txt",
      "C:\\work\\K\\pano.txt"};
  std::string script = kScripts[(first >> 1) & 3];
  if (script.find('K') != std::string::npos)
    script.replace(script.find('K'), 1, kanji ? kKanji : "k");
  const std::string script_folder = script.substr(0, script.rfind('\\') + 1);

  std::vector<Name> names;
  std::vector<std::string> lines = {"# made up", "p f0 n\"TIFF_m\""};
  while (in.more() && names.size() < 16) {
    names.push_back(MakeName(in, kanji));
    const Name& n = names.back();
    lines.push_back("o f0 n" + (n.quoted ? "\"" + n.text + "\"" : n.text));
  }
  const std::vector<std::string> before = lines;

  static Scene scene;
  quillon::ScriptContext context{scene.os, scene.log, lead};
  std::string fixed, bytes, content;
  for (const std::string& line : lines) bytes += line + "\n";
  const bool written =
      quillon::FixScript(context, script, bytes, fixed, content);
  if (written) lines = quillon::CutLines(content);
  if (!written) {
    for (const Name& n : names) {
      std::string t = n.text;
      for (char& c : t)
        if (c == '/') c = '\\';
      if (t.size() >= 2 && (t[1] == ':' || (t[0] == '\\' && t[1] == '\\')))
        Fail("a name with a drive part, and no copy", script, n.text, "", "");
    }
    if (lines != before) Fail("lines changed without a copy", script, "", "", "");
    return 0;
  }

  std::string copy_folder = Resolve(fixed, script_folder, lead);
  copy_folder = copy_folder.substr(0, copy_folder.rfind('\\') + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& line = lines[i + 2];
    if (line.compare(0, 6, "o f0 n") != 0)
      Fail("the line lost its shape", script, names[i].text, line, fixed);
    std::string token = line.substr(6);
    std::string name = token;
    const bool quoted = !name.empty() && name[0] == '"';
    if (quoted) {
      if (name.size() < 2 || name.back() != '"')
        Fail("a quote lost", script, names[i].text, token, fixed);
      name = name.substr(1, name.size() - 2);
    }
    if (name.find(' ') != std::string::npos && !quoted)
      Fail("a blank left bare", script, names[i].text, token, fixed);
    if (Resolve(name, copy_folder, lead) !=
        Resolve(names[i].text, script_folder, lead))
      Fail("another file", script, names[i].text, token, fixed);
    // Absolute ("X:\..." or UNC) on the copy's root.
    std::string turned = name;
    for (char& c : turned)
      if (c == '/') c = '\\';
    const bool absolute =
        (turned.size() >= 3 && turned[1] == ':' && turned[2] == '\\') ||
        (turned.size() >= 2 && turned[0] == '\\' && turned[1] == '\\');
    if (absolute && RootOf(Resolve(turned, copy_folder, lead)) ==
                        RootOf(copy_folder))
      Fail("an absolute name on the copy's drive", script, names[i].text,
           token, fixed);
  }
  return 0;
}
