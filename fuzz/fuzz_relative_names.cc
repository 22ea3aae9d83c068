// Image names in the fixed copy name the same files as in the script.
// Properties, for every image name of a random script, on every reading of
// Windows below:
// - a name logged "Fixed", joined to the copy's folder as the stitcher
//   joins it, opens what the script's name opens: the same file (or the
//   same device, where a reading opens one for both);
// - a name logged "Cannot fix", so joined, opens nothing: no file and no
//   device;
// - a name is "Cannot fix" only when no relative name would do: where every
//   reading opens one and the same file for the script's name and for the
//   shortest relative name from the copy's folder (the longest would fail
//   too), and no reading opens a device for it, the name is "Fixed";
// - every line keeps its tokens, with its quotes paired; a script with no
//   name that has a drive part is left as it is.
// What the script's name means: with a drive part, the name as written;
// otherwise the name joined to the script's folder as text, as the
// stitcher joins it.
//
// Every name goes through the resolver below, a model of how Windows opens
// a name, written for this test and not with the code under test. Where
// Windows' readings part it has readings of its own, all of which must
// agree with the properties:
// - Windows 10 and earlier, or 11 ("Naming Files, Paths, and Namespaces"
//   lists CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, with the superscript
//   digits 1-3, followed by any extension, as devices in a DOS name's last
//   piece; Windows 11, as reported, only NUL so named, and no name with an
//   extension);
// - the last piece looked at as written, or after folding;
// - the document's trimming (a folder's single final period goes; "x.."
//   and "..." stay) or Wine's (one period goes from every folder's piece),
//   and a run of separators after a server or share folded (the
//   document) or refused (Wine).
// The rest is the same on every reading:
// - a name of 260 characters or more (a double-byte character counts
//   once) opens nothing: the stitcher's open refuses it (error 206);
// - a verbatim name ("\\?\" or "\??\" exactly) is opened as it stands: no
//   '/' turned, no "." or ".." folded, no period or blank trimmed (one with
//   ".", "..", an empty piece or a '/' names no file); "\\?\UNC\" is a
//   share; no device name is read in it;
// - in other names '/' is '\'; a device path ("\\.\", "//?/") is folded
//   below its first four bytes, where ".." may climb over "D:"; it names
//   the drive or share it then begins with, or a device;
// - "\\server\share\" and "X:\" are roots, ".." never climbs above them;
//   the second byte of a double-byte character cuts no server or share;
//   no device name is read on a share;
// - the last piece loses every final period and blank;
// - a '?', '*', '<', '>', '|' or control byte anywhere, or a ':' in a folder
//   or at a last piece's start, names no file; a name ending in a
//   separator names a folder, no file;
// - "X:name" lies in the drive's current folder (the double's current
//   folder for its drive, the root for the others);
// - drive letters, servers and shares compare apart from case (code page
//   1252's letters; only ASCII with code page 932); folder and file names
//   byte for byte, as a folder that tells case does (the worst case).
// A stream ("a.tif:x") is part of its file's name.
//
// Input: the first byte picks the code page, the script and the current
// folder; each group of three bytes then picks one name (kind, drive,
// folders, separators, file name, stream, quotes), and more bytes now and
// then.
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

// The characters of |s|: a double-byte character counts once.
size_t Characters(const std::string& s, const LeadBytes& lead) {
  size_t trail = 0;
  for (bool t : Trail(s, lead)) trail += t;
  return s.size() - trail;
}

// One of Windows' readings where they part.
struct Reading {
  bool windows11;    // devices as Windows 11 reads them
  bool folded_leaf;  // the device looked for in the last piece folded
  bool wine;         // Wine's trimming and refusals, not the document's
};

const std::string kNothing = "(nothing)";

// The device a DOS name's last piece names on |r|, or "".
std::string Device(const std::string& leaf, const Reading& r) {
  if (r.windows11) {
    std::string s = leaf;
    while (!s.empty() && (s.back() == ' ' || s.back() == '.')) s.pop_back();
    return Upper(s, LeadBytes()) == "NUL" ? "(device NUL)" : "";
  }
  std::string stem = leaf.substr(0, leaf.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  stem = Upper(stem, LeadBytes());
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
    return "(device " + stem + ")";
  if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 ||
                           stem.compare(0, 3, "LPT") == 0)) {
    const char d = stem[3];
    if ((d >= '0' && d <= '9') || d == '\xB9' || d == '\xB2' || d == '\xB3')
      return "(device " + stem + ")";
  }
  return "";
}

// Whether a piece of a name may be one: no reserved character, and a colon
// only after a file's name in the last piece.
bool Fit(const std::string& p, bool last, const LeadBytes& lead) {
  std::vector<bool> trail = Trail(p, lead);
  for (size_t i = 0; i < p.size(); ++i) {
    if (trail[i]) continue;
    const unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x20 || c == '?' || c == '*' || c == '<' || c == '>' || c == '|')
      return false;
    if (c == ':' && (!last || i == 0)) return false;
  }
  return true;
}

// A folder's piece trimmed on |r|: its final period goes (the document: a
// single one, not in a piece of periods only; Wine: one of any).
void TrimFolder(std::string& p, const Reading& r) {
  if (p.empty() || p.back() != '.') return;
  const bool single = p.size() == 1 || p[p.size() - 2] != '.';
  const bool dots_only = p.find_first_not_of('.') == std::string::npos;
  if (r.wine || (single && !dots_only)) p.pop_back();
}

// The file |parts| (after a root, the first one empty) name, folded on
// |r|: "" and "." go, ".." takes the one before (never the root), a
// folder's final period goes (the document: a single one; Wine: one of
// any), the last loses every final period and blank. kNothing for a
// folder, the root, or a piece no name may be.
std::string Fold(const std::string& root, const std::vector<std::string>& parts,
                 const Reading& r, const LeadBytes& lead,
                 bool evaluated = false) {
  std::vector<std::string> kept;
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string p = parts[i];
    const bool last = i + 1 == parts.size();
    if (p.empty()) {
      if (last) return kNothing;  // a folder
      continue;
    }
    // Pieces a device path's folding left: no file is named "." or "..".
    if (evaluated && (p == "." || p == "..")) return kNothing;
    if (p == ".") continue;
    if (p == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    if (!last) TrimFolder(p, r);
    kept.push_back(p);
  }
  if (kept.empty()) return kNothing;
  std::string& leaf = kept.back();
  while (!leaf.empty() && (leaf.back() == '.' || leaf.back() == ' '))
    leaf.pop_back();
  if (leaf.empty()) return kNothing;
  std::string out = Upper(root, lead);
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!Fit(kept[i], i + 1 == kept.size(), lead)) return kNothing;
    out += "\\" + kept[i];
  }
  return out;
}

// What Windows opens for the full name |full| on |r|: a file's canonical
// name, "(device X)", or kNothing.
std::string Resolve(std::string full, const Reading& r,
                    const LeadBytes& lead) {
  if (Characters(full, lead) >= 260) return kNothing;
  if (full.compare(0, 4, "\\\\?\\") == 0 ||
      full.compare(0, 4, "\\??\\") == 0) {  // as it stands
    std::vector<std::string> parts = Cut(full.substr(4), lead);
    std::string root;
    size_t first = 1;
    if (parts.size() >= 3 && Upper(parts[0], lead) == "UNC") {
      if (parts[1].empty() || parts[2].empty()) return kNothing;
      root = "\\\\" + parts[1] + "\\" + parts[2];
      first = 3;
    } else if (parts[0].size() == 2 && parts[0][1] == ':') {
      root = parts[0];
    } else {
      return kNothing;  // a device or namespace: no file of ours
    }
    if (first >= parts.size()) return kNothing;
    std::string out = Upper(root, lead);
    for (size_t i = first; i < parts.size(); ++i) {
      const std::string& p = parts[i];
      if (p.empty() || p == "." || p == ".." ||
          p.find('/') != std::string::npos ||
          !Fit(p, i + 1 == parts.size(), lead))
        return kNothing;
      out += "\\" + p;
    }
    return out;
  }
  for (char& c : full)
    if (c == '/') c = '\\';
  const std::vector<bool> trail = Trail(full, lead);
  const bool dos = !(full.size() >= 2 && full[0] == '\\' && full[1] == '\\');
  std::vector<std::string> parts = Cut(full, lead);
  std::string file;
  if (!dos && full.size() >= 4 && (full[2] == '.' || full[2] == '?') &&
      full[3] == '\\') {
    // A device path: folded below "\\.\" first; then what it begins with.
    std::vector<std::string> below(parts.begin() + 2, parts.end());
    std::vector<std::string> kept;
    for (size_t i = 1; i < below.size(); ++i) {
      if (below[i].empty() && i + 1 < below.size()) continue;
      if (below[i] == ".") continue;
      if (below[i] == "..") {
        if (!kept.empty()) kept.pop_back();
        continue;
      }
      std::string p = below[i];
      if (i + 1 < below.size()) TrimFolder(p, r);
      kept.push_back(p);
    }
    if (kept.size() >= 2 && kept[0].size() == 2 && kept[0][1] == ':') {
      std::vector<std::string> rest = {""};
      rest.insert(rest.end(), kept.begin() + 1, kept.end());
      return Fold(kept[0], rest, r, lead, true);
    }
    if (kept.size() >= 4 && Upper(kept[0], lead) == "UNC") {
      if ((kept[1] + kept[2]).find_first_of(":?*") != std::string::npos)
        return kNothing;
      std::vector<std::string> rest = {""};
      rest.insert(rest.end(), kept.begin() + 3, kept.end());
      return Fold("\\\\" + kept[1] + "\\" + kept[2], rest, r, lead, true);
    }
    return kNothing;  // a device of the device namespace: none of ours
  }
  if (!dos) {  // a share: \\server\share\...
    if (parts.size() < 4) return kNothing;  // no share
    size_t share = 3;
    while (share < parts.size() && parts[share].empty()) ++share;
    if (parts[2].empty() || share >= parts.size()) return kNothing;
    // A run of separators after the server or the share: folded by the
    // document, refused by Wine.
    const bool run = share > 3 || (share + 2 < parts.size() &&
                                   parts[share + 1].empty());
    if (run && r.wine) return kNothing;
    if ((parts[2] + parts[share]).find_first_of(":?*") != std::string::npos ||
        parts[2] == "." || parts[2] == ".." || parts[share] == "." ||
        parts[share] == "..")
      return kNothing;
    std::vector<std::string> rest = {""};
    rest.insert(rest.end(), parts.begin() + share + 1, parts.end());
    return Fold("\\\\" + parts[2] + "\\" + parts[share], rest, r, lead);
  }
  // A drive's name, "X:\...": the last piece may name a device.
  std::string leaf = parts.back();
  file = Fold(parts[0], parts, r, lead);
  if (r.folded_leaf && file != kNothing)
    leaf = Cut(file, lead).back();
  const std::string device = Device(leaf, r);
  return device.empty() ? file : device;
}

// The root of a file's canonical name: "X:" or "\\SERVER\SHARE".
std::string RootOf(const std::string& file, const LeadBytes& lead) {
  if (file[0] != '\\') return file.substr(0, 2);
  std::vector<std::string> parts = Cut(file, lead);
  return "\\\\" + parts[2] + "\\" + parts[3];
}

// The full name |name| stands for, for a script in |folder| (a full name
// ending with '\'): a name with a drive part as written, others joined to
// the folder. The double's current folder is |cwd|; other drives' are
// their roots.
std::string Against(const std::string& name, const std::string& folder,
                    const std::string& cwd, const LeadBytes& lead) {
  const bool separator0 = !name.empty() && (name[0] == '\\' || name[0] == '/');
  const bool separator1 =
      name.size() >= 2 && (name[1] == '\\' || name[1] == '/');
  if (separator0 && separator1) return name;
  if (name.size() >= 2 && name[1] == ':') {
    if (name.size() >= 3 && (name[2] == '\\' || name[2] == '/')) return name;
    const bool current = Upper(name.substr(0, 1), lead) ==
                         Upper(cwd.substr(0, 1), lead);
    return (current ? cwd + "\\" : name.substr(0, 2) + "\\") + name.substr(2);
  }
  if (name.compare(0, 4, "\\??\\") == 0) return name;
  return folder + name;  // "\\name" too, as the stitcher joins
}

struct Name {
  std::string text;   // the name, quotes off
  std::string token;  // as written in the script, after the "n"
};

Name MakeName(Bytes& in, bool kanji) {
  const unsigned a = in.next(), b = in.next(), c = in.next();
  static const char* const kDrives[] = {"C", "c", "D", "d", "E", "D", "D", "d"};
  static const char* const kParts[] = {
      "a",     "A",       "b",      "..",    ".",   "",    "x y",   "K",
      "Ab",    "My Work", "..",     "b",     "Strasse", "SZ", "Aero", "AE",
      "oeuvre", "OE",     "SH",     "\xE6RO", "L",  "b.",  "b ",    "b..",
      "...",   "nul",     "a. ",    "con.x"};
  static const char* const kFiles[] = {
      "i.tif", "I.TIF", "j k.tif", "Kn.tif", "nul.tif", "NUL", "con.pano.txt",
      "aux .tif", "COM1.tif", "lpt9", "COM\xB9.tif", "com0.tif", "nul.tif.",
      "i.tif.", "i.tif ", "i.tif. ."};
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
  const unsigned wide = in.next();  // picks among the later pieces too
  for (unsigned i = 0; i < folders; ++i) {
    std::string part = kParts[(bits + i * 5 + in.next() + (wide & 8)) % 28];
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
  std::string file = kFiles[((b >> 5) & 3) + (wide & 4 ? 4 * (wide >> 4 & 3) : 0)];
  if (file[0] == 'K') file = (kanji ? std::string(kKanji) : "k") + file.substr(1);
  if (c & 0x80) file += kStreams[(c >> 5) & 3];  // a stream of the file
  text += file;
  // Now and then a "." or ".." after the last piece: folded, it is another.
  if ((wide & 3) == 3 && !verbatim) text += wide & 0x40 ? "\\." : "\\x\\..";
  // A run of separators after a share's server or share, now and then.
  if (a % 8 == 5 && (wide & 0x80) && !verbatim && text.size() > 6) {
    const size_t at = text.find('\\', 2);
    if (at != std::string::npos) text.insert(at, "\\");
  }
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

// The double, with the log's file calls made free, and what is written to
// the log kept: the messages tell "Fixed" from "Cannot fix". Its names
// compare as the double's do.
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
  bool WriteFile(quillon::Handle, const void* data, uint32_t size,
                 uint32_t* written) override {
    logged.append(static_cast<const char*>(data), size);
    *written = size;
    return true;
  }
  bool CloseHandle(quillon::Handle) override { return true; }
  std::string logged;
};

// One machine for every input: only its code page and current folder
// change from one to the next.
struct Scene {
  LeanOs os;
  quillon::Console console{os};
  quillon::RunLog log{os, console, LeadBytes()};
};

// Every reading, for the properties that must hold on each.
std::vector<Reading> Readings() {
  std::vector<Reading> all;
  for (int i = 0; i < 8; ++i)
    all.push_back({(i & 1) != 0, (i & 2) != 0, (i & 4) != 0});
  return all;
}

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
  scene.os.logged.clear();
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
  // One message per name, in order.
  std::vector<std::string> messages;
  for (size_t at = 0; at < scene.os.logged.size();) {
    const size_t end = scene.os.logged.find("\r\n", at);
    messages.push_back(scene.os.logged.substr(at, end - at));
    at = end + 2;
  }
  if (messages.size() != names.size())
    Fail("not one message per name", script, "", scene.os.logged, fixed);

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
  static const std::vector<Reading> readings = Readings();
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
    const bool is_fixed = messages[i].compare(0, 7, "Fixed \"") == 0;
    if (!is_fixed && messages[i].compare(0, 12, "Cannot fix \"") != 0)
      Fail("neither fixed nor not", script, names[i].token, messages[i], fixed);
    const std::string full = Against(names[i].text, script_folder, cwd, lead);
    // The stitcher joins every name to the copy's folder as text.
    bool one_file = true;  // every reading opens one and the same file
    std::string file;
    for (const Reading& r : readings) {
      const std::string meant = Resolve(full, r, lead);
      const std::string got = Resolve(copy_folder + name, r, lead);
      if (is_fixed && (got != meant || meant == kNothing))
        Fail("Fixed, and another file", script, names[i].token, token, fixed);
      if (!is_fixed && got != kNothing)
        Fail("Cannot fix, and a file or device", script, names[i].token,
             token, fixed);
      if (meant == kNothing || meant[0] == '(' || (!file.empty() && meant != file))
        one_file = false;
      file = meant;
    }
    if (is_fixed || !one_file) continue;
    // Opens nothing, where every reading of the script's name opens one
    // file: only when no relative name reaches it. The shortest climbs to
    // the folder the copy's folder and the file share.
    const std::string copy_file = Resolve(copy_folder + "x", readings[0], lead);
    if (copy_file == kNothing || copy_file[0] == '(') continue;
    const std::string root = RootOf(file, lead);
    if (root != RootOf(copy_file, lead)) continue;
    const std::vector<std::string> up =
        Cut(copy_file.substr(root.size()), lead);
    const std::vector<std::string> down = Cut(file.substr(root.size()), lead);
    size_t k = 1;
    while (k + 1 < up.size() && k + 1 < down.size() && up[k] == down[k]) ++k;
    std::string relative;
    for (size_t j = k; j + 1 < up.size(); ++j) relative += "..\\";
    for (size_t j = k; j < down.size(); ++j)
      relative += down[j] + (j + 1 < down.size() ? "\\" : "");
    bool reaches = true;
    for (const Reading& r : readings)
      reaches = reaches && Resolve(copy_folder + relative, r, lead) == file;
    if (reaches)
      Fail("a name that could have been fixed was not", script,
           names[i].token, token + " (" + relative + ")", fixed);
  }
  return 0;
}
