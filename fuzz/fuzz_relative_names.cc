// Image names in the fixed copy name the same files as in the script.
// Properties, for every image name of a random script: the name in the
// copy, joined to the copy's folder as the stitcher joins it, opens the file
// the script's name means, or nothing, never another file; it opens
// nothing only when no relative name could reach that file (another drive,
// a copy's folder Windows opens as it stands, or even the longest relative
// name, climbing to the drive's root, is longer than the stitcher's open
// takes); every line keeps its tokens, with its quotes paired; a script
// with no name that has a drive part is left as it is. What the script's
// name means: with a drive part, the name as written; otherwise the name
// joined to the script's folder as text, as the stitcher joins it.
//
// Both readings go through the resolver below, a model of how Windows
// opens a name, written for this test and not with the code under test:
// - a name of 260 characters or more (a double-byte character counts
//   once) opens nothing: the stitcher's open refuses it (error 206);
// - a verbatim name ("\\?\" or "\??\" exactly) is opened as it stands: no
//   '/' turned, no "." or ".." folded (one that holds them names no file);
//   "\\?\UNC\" is a share;
// - in other names '/' is '\'; a device name ("\\.\", "//?/") is folded
//   below its first four bytes, where ".." may climb over "D:"; it names
//   the drive or share it then begins with;
// - "\\server\share\" and "X:\" are roots, ".." never climbs above them;
//   the second byte of a double-byte character cuts no server or share;
// - a '?' or '*' anywhere, or a ':' in a folder, names no file; a file
//   name "X:..." (one letter and a colon: a drive that landed there) names
//   none either, since no file is named so with such a stream;
// - "X:name" lies in the drive's current folder (the double's current
//   folder for its drive, the root for the others);
// - drive letters, servers and shares compare apart from case (code page
//   1252's letters; only ASCII with code page 932); folder and file names
//   byte for byte, as a folder that tells case does (the worst case).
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
// (at the root it stays there); the canonical name, or kNoFile (also for
// the root itself, a folder).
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
  if (kept.empty()) return kNoFile;  // a root is a folder, no file
  std::string out = Upper(root, lead);
  for (size_t i = 0; i < kept.size(); ++i) {
    const std::string& p = kept[i];
    const size_t colon = p.find(':');
    // (A device's names are folded without a root first, its drive
    // among them; they are folded again below it.)
    if (!root.empty() && (p.find_first_of("?*") != std::string::npos ||
                          (colon != std::string::npos &&
                           (i + 1 < kept.size() || colon == 1))))
      return kNoFile;
    out += "\\" + p;
  }
  return out;
}

// The file that the absolute name |full| names for Windows.
// The characters of |s|: a double-byte character counts once.
size_t Characters(const std::string& s, const LeadBytes& lead) {
  size_t trail = 0;
  for (bool t : Trail(s, lead)) trail += t;
  return s.size() - trail;
}

std::string Windows(std::string full, const LeadBytes& lead) {
  if (Characters(full, lead) >= 260) return kNoFile;
  if (full.compare(0, 4, "\\\\?\\") == 0 ||
      full.compare(0, 4, "\\??\\") == 0) {  // verbatim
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
    if (left.size() >= 4 && left[0] == "UNC" &&
        (left[1] + left[2]).find_first_of(":?*") != std::string::npos)
      return kNoFile;  // no server or share is so named
    if (left.size() >= 4 && left[0] == "UNC")
      return Fold("\\\\" + left[1] + "\\" + left[2],
                  std::vector<std::string>(left.begin() + 3, left.end()), lead);
    return kNoFile;
  }
  if (full.size() >= 2 && full[0] == '\\' && full[1] == '\\') {
    if (parts.size() < 5) return kNoFile;  // no share, or no file
    if ((parts[2] + parts[3]).find_first_of(":?*") != std::string::npos)
      return kNoFile;  // no server or share is so named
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

// The file |name| means for a script in |folder| (a full name ending with
// '\'): a name with a drive part as written, others joined to the folder.
// The double's current folder is |cwd|; other drives' are their roots.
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
  if (name.compare(0, 4, "\\??\\") == 0) return Windows(name, lead);
  return Windows(folder + name, lead);  // "\\name" too, as the stitcher joins
}

struct Name {
  std::string text;   // the name, quotes off
  std::string token;  // as written in the script, after the "n"
};

Name MakeName(Bytes& in, bool kanji) {
  const unsigned a = in.next(), b = in.next(), c = in.next();
  static const char* const kDrives[] = {"C", "c", "D", "d", "E", "D", "D", "d"};
  static const char* const kParts[] = {
      "a",  "A",    "b",      "..",   ".",    "",    "x y",  "K",
      "Ab", "My Work", "..",  "b",    "Strasse", "SZ", "Aero", "AE",
      "oeuvre", "OE", "SH",   "\xE6RO", "L"};
  static const char* const kFiles[] = {"i.tif", "I.TIF", "j k.tif", "Kn.tif"};
  static const char* const kStreams[] = {"", ":x", "::$DATA", ":x:$DATA"};
  const char* drive = kDrives[(a >> 3) & 7];
  std::string text;
  bool verbatim = false;
  switch (a % 8) {
    case 0: case 1: case 2: text = std::string(drive) + ":\\"; break;
    case 3: text = std::string(drive) + ":"; break;  // drive-relative
    case 4:                                            // rooted, or
      text = c & 2 ? "\\" : "\\??\\" + std::string(drive) + ":\\";  // NT
      break;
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
        text = a % 8 == 5 ? "\\\\.\\UNC\\" + text.substr(2) : "\\\\.\\" + text;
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
    std::string part = kParts[(bits + i * 5 + in.next()) % 21];
    // A long folder, so that joins pass what the stitcher's open takes.
    if (part == "L") part = std::string(60 + (c & 63), 'l');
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
  // A bare share or server now and then: no file.
  if (a % 8 == 5 && (b & 3) == 0 && (c & 0x60) == 0x60)
    text = text.substr(0, text.find('\\', 2 + (c & 16 ? 0 : 1)));
  std::string token = text;
  if ((c & 3) == 3 && text.rfind('\\') != std::string::npos &&
      text.rfind('\\') > 0) {
    // Quotes around a stretch inside the name, as scripts have them.
    const size_t at = text.rfind('\\');
    const bool head = text.find(' ') < at, tail = text.find(' ', at) !=
                                                     std::string::npos;
    token = head && tail ? "\"" + text + "\""
            : tail ? text.substr(0, at + 1) + "\"" + text.substr(at + 1) + "\""
                   : "\"" + text.substr(0, at) + "\"" + text.substr(at);
  } else if (text.find(' ') != std::string::npos || (a & 128)) {
    token = "\"" + text + "\"";
  }
  return {text, token};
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
    lines.push_back("o f0 n" + n.token + " r" + std::to_string(names.size()));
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
  // A copy's folder that is a namespace's root ("\\.\", "\\?\") names a
  // device, not a file: the copy cannot be written, and no stitcher runs.
  if (copy_folder.size() == 4 &&
      (copy_folder[2] == '.' || copy_folder[2] == '?'))
    return 0;
  const bool verbatim_copy = fixed.compare(0, 4, "\\\\?\\") == 0 ||
                             fixed.compare(0, 4, "\\??\\") == 0;
  const std::string copy_root = Windows(copy_folder + "x", lead);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& line = lines[i + 2];
    const std::string tail = " r" + std::to_string(i + 1);
    if (line.compare(0, 6, "o f0 n") != 0 || line.size() < 6 + tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
      Fail("the line lost its shape", script, names[i].token, line, fixed);
    const std::string token = line.substr(6, line.size() - 6 - tail.size());
    // One token, its quotes paired: no blank outside them.
    bool inside = false;
    std::string name;
    for (char c : token) {
      if (c == '"') {
        inside = !inside;
        continue;
      }
      if (c == ' ' && !inside)
        Fail("a blank left bare", script, names[i].token, token, fixed);
      name += c;
    }
    if (inside) Fail("a quote unpaired", script, names[i].token, token, fixed);
    const std::string meant =
        Against(names[i].text, script_folder, cwd, lead);
    // The stitcher joins every name to the copy's folder as text.
    const std::string got = Windows(copy_folder + name, lead);
    if (got != kNoFile && got != meant)
      Fail("another file", script, names[i].token, token, fixed);
    if (got != kNoFile || meant == kNoFile || verbatim_copy) continue;
    // Opens nothing, where the script's name opens a file: only when no
    // relative name reaches it. The longest climbs to the drive's root.
    if (copy_root == kNoFile) continue;
    const std::string root = RootOf(meant, lead);
    if (Upper(root, lead) != Upper(RootOf(copy_root, lead), lead)) continue;
    const std::vector<std::string> up =
        Cut(copy_root.substr(RootOf(copy_root, lead).size()), lead);
    const size_t longest = Characters(copy_folder, lead) +
                           3 * (up.size() - 2) +
                           Characters(meant, lead) - Characters(root, lead) - 1;
    if (longest <= 259)
      Fail("a name that could have been fixed was not", script,
           names[i].token, token, fixed);
  }
  return 0;
}
