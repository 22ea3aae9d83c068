// Image names in the fixed copy name the same files as in the script.
// Properties, for every image name of a random script: the name in the
// copy, read as the stitcher reads it from the copy's folder, is the file
// the original name names when read against the script's folder; no name
// on the copy's drive stays absolute, unless a device name ("\\?\",
// "\\.\") is in play; a name with a blank is quoted; a script with no name
// that has a drive part is left as it is.
//
// Both readings go through the resolver below, a model of how Windows
// opens a name, written for this test and not with the code under test:
// - a verbatim name ("\\?\" exactly) is opened as it stands: no '/' turned,
//   no "." or ".." folded (one that holds them names no file); "\\?\UNC\"
//   is a share;
// - in other names '/' is '\'; a device name ("\\.\", "//?/") is folded
//   below its first four bytes, where ".." may climb over "D:"; it names
//   the drive or share it then begins with;
// - "\\server\share\" and "X:\" are roots, ".." never climbs above them;
//   the second byte of a double-byte character cuts no server or share;
// - "X:name" lies in the drive's current folder (the double's current
//   folder for its drive, the root for the others); "\name" lies on the
//   folder's own root; other names lie in the folder;
// - letters compare as the file system compares them: apart from case, one
//   letter for one (code page 1252's letters; sharp s and a soft hyphen
//   stay what they are); only ASCII letters with code page 932.
// A stream ("a.tif:x") is part of its file's name.
//
// Input: the first byte picks the code page, the script and the current
// folder; each group of three bytes then picks one name (kind, drive,
// folders, separators, file name, stream, quotes).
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
// Shares \\srv\<so>fto and \\srv\<so>ni-: the first character's second
// byte is a backslash byte.
const char kSoft[] = "\x83\x5C\x83t\x83g";
const char kSony[] = "\x83\x5C\x83j\x81[";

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

// |s| cut at its backslashes that are not second bytes.
std::vector<std::string> Cut(const std::string& s, const LeadBytes& lead) {
  std::vector<bool> trail = Trail(s, lead);
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && !trail[i])
      parts.emplace_back();
    else
      parts.back() += s[i];
  }
  return parts;
}

// A name in upper case, as the file system compares names.
std::string Upper(const std::string& s, const LeadBytes& lead) {
  std::vector<bool> trail = Trail(s, lead);
  std::string out = s;
  for (size_t i = 0; i < s.size(); ++i) {
    if (trail[i] || (i + 1 < s.size() && trail[i + 1])) continue;
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
    if (lead.any()) continue;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) out[i] = static_cast<char>(c - 32);
    if (c == 0x9A || c == 0x9C || c == 0x9E) out[i] = static_cast<char>(c - 16);
    if (c == 0xFF) out[i] = '\x9F';
  }
  return out;
}

const std::string kNoFile = "(no file)";

// Folds |parts| (after a root): "" and "." go, ".." takes the one before
// (at the root it stays there); the canonical name, or kNoFile.
std::string Fold(const std::string& root, std::vector<std::string> parts,
                 const LeadBytes& lead) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if ((!p.empty() || i + 1 == parts.size()) && p != ".") {
      kept.push_back(p);
    }
  }
  std::string out = Upper(root, lead);
  for (const std::string& p : kept) out += "\\" + Upper(p, lead);
  return out;
}

// The file that the absolute name |full| names for Windows.
std::string Windows(std::string full, const LeadBytes& lead) {
  if (full.compare(0, 4, "\\\\?\\") == 0) {  // verbatim
    std::vector<std::string> parts = Cut(full.substr(4), lead);
    std::string root;
    size_t first = 1;
    if (parts.size() >= 3 && Upper(parts[0], lead) == "UNC") {
      root = "\\\\" + parts[1] + "\\" + parts[2];
      first = 3;
    } else if (parts[0].size() == 2 && parts[0][1] == ':') {
      root = parts[0];
    } else {
      return kNoFile;
    }
    std::vector<std::string> rest(parts.begin() + first, parts.end());
    for (const std::string& p : rest)
      if (p.empty() || p == "." || p == ".." ||
          p.find('/') != std::string::npos)
        return kNoFile;
    return Fold(root, rest, lead);
  }
  for (char& c : full)
    if (c == '/') c = '\\';
  std::vector<std::string> parts = Cut(full, lead);
  if (full.size() >= 4 && full[0] == '\\' && full[1] == '\\' &&
      (full[2] == '.' || full[2] == '?') && full[3] == '\\') {
    // A device: folded below "\\.\" first; then what it begins with.
    const std::string folded = Fold(
        "", std::vector<std::string>(parts.begin() + 3, parts.end()), lead);
    // In upper case now, which no longer matters; cut again.
    std::vector<std::string> left = Cut(folded.substr(1), lead);
    if (left.size() >= 2 && left[0].size() == 2 && left[0][1] == ':')
      return Fold(left[0], std::vector<std::string>(left.begin() + 1, left.end()),
                  lead);
    if (left.size() >= 4 && left[0] == "UNC")
      return Fold("\\\\" + left[1] + "\\" + left[2],
                  std::vector<std::string>(left.begin() + 3, left.end()), lead);
    return kNoFile;
  }
  if (full.size() >= 2 && full[0] == '\\' && full[1] == '\\') {
    if (parts.size() < 4) return kNoFile;  // no share
    return Fold("\\\\" + parts[2] + "\\" + parts[3],
                std::vector<std::string>(parts.begin() + 4, parts.end()), lead);
  }
  return Fold(parts[0], std::vector<std::string>(parts.begin() + 1, parts.end()),
              lead);
}

// The root of a folder (a full name with a drive part): "X:" or
// "\\server\share", the share cut at a backslash that is no second byte.
std::string RootOf(const std::string& folder, const LeadBytes& lead) {
  if (folder[0] != '\\') return folder.substr(0, 2);
  std::vector<std::string> parts = Cut(folder, lead);
  return "\\\\" + parts[2] + "\\" + parts[3];
}

// The file |name| names for Windows when it is read against |folder| (a
// full name ending with '\'): what GetFullPathName makes of it there. The
// double's current folder is |cwd|; other drives' are their roots.
std::string Against(std::string name, const std::string& folder,
                    const std::string& cwd, const LeadBytes& lead) {
  const bool separator0 = !name.empty() && (name[0] == '\\' || name[0] == '/');
  const bool separator1 =
      name.size() >= 2 && (name[1] == '\\' || name[1] == '/');
  if (separator0 && separator1) return Windows(name, lead);
  if (name.size() >= 2 && name[1] == ':') {
    if (name.size() >= 3 && (name[2] == '\\' || name[2] == '/'))
      return Windows(name, lead);
    const bool current = Upper(name.substr(0, 1), lead) ==
                         Upper(cwd.substr(0, 1), lead);
    return Windows((current ? cwd + "\\" : name.substr(0, 2) + "\\") +
                       name.substr(2), lead);
  }
  if (separator0) return Windows(RootOf(folder, lead) + name, lead);
  return Windows(folder + name, lead);
}

// Whether Windows reads |name| on a drive of its own ("X:", "\\", "//").
bool HasDrive(const std::string& name) {
  return name.size() >= 2 &&
         (name[1] == ':' || ((name[0] == '\\' || name[0] == '/') &&
                             (name[1] == '\\' || name[1] == '/')));
}

bool IsDevice(const std::string& name) {
  auto sep = [&](size_t i) { return name[i] == '\\' || name[i] == '/'; };
  return name.size() >= 4 && sep(0) && sep(1) &&
         (name[2] == '.' || name[2] == '?') && sep(3);
}

struct Name {
  std::string text;  // as written in the script, quotes off
  bool quoted;
};

Name MakeName(Bytes& in, bool kanji) {
  const unsigned a = in.next(), b = in.next(), c = in.next();
  static const char* const kDrives[] = {"C", "c", "D", "d", "E", "D", "D", "d"};
  static const char* const kParts[] = {
      "a",  "A",    "b",      "..",   ".",    "",    "x y",  "K",
      "Ab", "My Work", "..",  "b",    "Strasse", "SZ", "Aero", "AE",
      "oeuvre", "OE", "SH",   "\xE6RO"};
  static const char* const kFiles[] = {"i.tif", "I.TIF", "j k.tif", "Kn.tif"};
  static const char* const kStreams[] = {"", ":x", "::$DATA", ":x:$DATA"};
  const char* drive = kDrives[(a >> 3) & 7];
  std::string text;
  bool verbatim = false;
  switch (a % 8) {
    case 0: case 1: case 2: text = std::string(drive) + ":\\"; break;
    case 3: text = std::string(drive) + ":"; break;  // drive-relative
    case 4: text = "\\"; break;                        // rooted
    case 5:
      if (kanji && (c & 1))
        text = std::string("\\\\srv\\") + (c & 2 ? kSoft : kSony) + "\\";
      else
        text = (a & 64) ? "\\\\SRV\\share\\" : "\\\\srv\\Share\\";
      break;
    default: break;                                    // relative
  }
  // Now and then a device name in place of an absolute one.
  if (a % 8 <= 2 || a % 8 == 5) {
    switch ((c >> 2) & 7) {
      case 0:
        verbatim = true;
        text = a % 8 == 5 ? "\\\\?\\UNC\\" + text.substr(2) : "\\\\?\\" + text;
        break;
      case 1:
        if (a % 8 != 5) text = "\\\\.\\" + text;
        break;
      case 2:
        if (a % 8 != 5) text = std::string(c & 32 ? "//?/" : "//./") + text;
        break;
      default:
        break;
    }
  }
  const unsigned folders = (b & 3) + ((a >> 6) & 1);
  unsigned bits = b >> 2;
  for (unsigned i = 0; i < folders; ++i) {
    std::string part = kParts[(bits + i * 5 + in.next()) % 20];
    // Letters that only a language's rules fold: lead bytes in code page
    // 932, so there they are plain.
    if (part == "K") part = kanji ? kKanji : "k";
    if (part == "SZ") part = kanji ? "sz" : "Stra\xDF" "e";
    if (part == "AE") part = kanji ? "ae" : "\xC6ro";
    if (part == "OE") part = kanji ? "oe" : "\x9Cuvre";
    if (part == "SH") part = kanji ? "sh" : "a\xAD" "b";
    if (part == "\xE6RO" && kanji) part = "aero";
    // "\\" at the start would be a UNC name without a share.
    if (part.empty() && (text.empty() || text == "\\")) part = "a";
    text += part;
    text += (bits >> i) & 1 && !verbatim ? '/' : '\\';
  }
  std::string file = kFiles[(b >> 5) & 3];
  if (file[0] == 'K') file = (kanji ? std::string(kKanji) : "k") + file.substr(1);
  if (c & 0x80) file += kStreams[(c >> 5) & 3];  // a stream of the file
  text += file;
  // A forward slash now and then where a backslash stood.
  if ((b & 0x80) && !verbatim)
    for (char& ch : text)
      if (ch == '\\' && (in.next() & 1)) ch = '/';
  // Only a separator that is a character of its own may be turned; the
  // double-byte character keeps its second byte.
  if (kanji) {
    std::vector<bool> trail = Trail(text, LeadBytes::CodePage932());
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '/' && i > 0 && trail[i]) text[i] = '\\';
  }
  const bool quoted = text.find(' ') != std::string::npos || (a & 128);
  return {text, quoted};
}

// The double, with the log's file calls made free: the records are not
// what this target checks, and they would set its pace. Its names compare
// as the double's do.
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

// One machine for every input: only its code page and current folder
// change from one to the next.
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
      "C:\\work\\K\\pano.txt", "C:\\My Work\\pano.txt",
      "D:\\My Projects\\pano.txt", "\\\\srv\\S\\s\\pano.txt",
      "D:\\Stra\xDF\x65\\pano.txt"};  // sharp s, then an e
  std::string script = kScripts[(first >> 1) & 7];
  if (script.find('K') != std::string::npos)
    script.replace(script.find('K'), 1, kanji ? kKanji : "k");
  if (script.find("\\S\\") != std::string::npos)
    script.replace(script.find("\\S\\") + 1, 1, kanji ? kSoft : "Share");
  if (kanji && script.find('\xDF') != std::string::npos)
    script = "D:\\sz\\pano.txt";  // a lead byte in code page 932
  static const char* const kCurrent[] = {"C:\\work", "C:\\My Work",
                                         "D:\\My Photos", "D:\\p"};
  const std::string cwd = kCurrent[(first >> 4) & 3];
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
  scene.os.lead_bytes = lead;
  scene.os.current_folder = cwd;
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

  // The copy's folder as the stitcher has it: the name it is given, to its
  // last backslash.
  const std::vector<bool> trail = Trail(fixed, lead);
  size_t last = fixed.size();
  while (last > 0 && !(fixed[last - 1] == '\\' && !trail[last - 1])) --last;
  const std::string copy_folder = fixed.substr(0, last);
  const bool device_copy = IsDevice(fixed);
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
    const std::string meant =
        Against(names[i].text, script_folder, cwd, lead);
    // The stitcher joins every name to the copy's folder. A name with a
    // drive part left as the script wrote it is the script's own; one
    // without, written in full, is read as it stands.
    const bool drive = HasDrive(names[i].text);
    const bool left = drive && name == names[i].text;
    const std::string got = left ? meant
                            : !drive && HasDrive(name)
                                ? Against(name, copy_folder, cwd, lead)
                                : Windows(copy_folder + name, lead);
    if (got != meant)
      Fail("another file", script, names[i].text, token, fixed);
    // Absolute ("X:\..." or UNC) on the copy's root.
    std::string turned = name;
    for (char& c : turned)
      if (c == '/') c = '\\';
    const bool absolute =
        (turned.size() >= 3 && turned[1] == ':' && turned[2] == '\\') ||
        (turned.size() >= 2 && turned[0] == '\\' && turned[1] == '\\');
    if (absolute && !device_copy && !IsDevice(name) && meant != kNoFile &&
        RootOf(meant, lead) == RootOf(Windows(copy_folder, lead), lead))
      Fail("an absolute name on the copy's drive", script, names[i].text,
           token, fixed);
  }
  return 0;
}
