#include "script/image_name.h"

#include "os/errors.h"
#include "paths/path_parts.h"
#include "paths/relative_path.h"

namespace quillon {

namespace {

// "X:name", with no backslash after the colon: a name in the drive's
// current folder.
bool DriveRelative(std::string_view name, const LeadBytes& lead) {
  return DriveLength(name, lead) == 2 && name[1] == ':' &&
         (name.size() == 2 || name[2] != '\\');
}

// The full name Windows opens for |name|, which has a drive part, in
// place: a name in a drive's current folder is read against that folder,
// which the stitcher inherits from this process; other names stay as they
// stand.
void ToFullName(const ScriptContext& context, std::string& name) {
  if (!DriveRelative(name, context.lead)) return;
  std::string folder;
  if (!context.os.FullPath(name.substr(0, 2), &folder))
    throw LastError(context.os);
  name.replace(0, 2, IncludeTrailingBackslash(folder, context.lead));
}

// The name in |token|, without its prefix and the double quotes at both
// ends; empty when nothing is left.
std::string_view CutName(std::string_view token, size_t prefix_length) {
  if (prefix_length >= token.size()) return {};
  size_t first = token.find_first_not_of('"', prefix_length);
  if (first == std::string::npos) return {};  // quotes only
  size_t last = token.find_last_not_of('"');
  return token.substr(first, last - first + 1);
}

// The name as Windows reads it before it opens it: '/' is '\' in every
// name but a verbatim one ("\\?\..."), and a device name ("\\.\D:\...",
// "//?/D:/...") is folded below its first four bytes, where ".." may even
// climb over the drive. Folded now, before its drive is looked at; and
// once a "//?/" name is turned, it begins with "\\?\", which nothing
// folds any more. ('/' is below every trail byte of a double-byte
// character, so it is always a character of its own.)
bool NeedsReading(std::string_view name) {
  return name.find('/') != std::string_view::npos || IsDeviceName(name);
}
void ReadAsWindows(std::string& name, const LeadBytes& lead) {
  if (IsVerbatim(name)) return;
  const bool device = IsDeviceName(name);
  for (char& c : name)
    if (c == '/') c = '\\';
  if (device) name = CollapseDeviceName(std::move(name), lead);
  // "\??/C:/x" is no name Windows hands on as it stands, which only
  // "\??\" written so is: it is read from the root. Turned, it would look
  // like one; "\.\??\C:\x" folds the same and stays what it is.
  if (name.compare(0, 4, "\\??\\") == 0) name.insert(1, ".\\");
}

// Quotes for a value (which holds none) with a blank, which the stitcher
// would cut it at: a name that was put in front of a folder may gain one,
// and one whose quotes stood inside it has lost them.
bool NeedsQuotes(std::string_view value) {
  return value.find(' ') != std::string_view::npos;
}

// The longest name the stitcher's open takes: MAX_PATH (260) less the NUL.
// A longer one fails with error 206 (ERROR_FILENAME_EXCED_RANGE), so a
// relative name whose join to the copy's folder is longer opens nothing.
constexpr size_t kLongestJoin = 259;

bool Separator(char c) { return c == '\\' || c == '/'; }

// Appends |name|, a full name, written so that the stitcher's join to the
// copy's folder opens nothing. Joined as text, a name that begins with two
// separators has them folded: "D:\shots\" and "\\srv\share\x.tif" open
// D:\shots\srv\share\x.tif. Written below "\\?\" it holds a '?', which no
// file name may; and on its own it still opens the file it names. A name
// that holds a '?' already, or has a drive letter ("D:\shots\E:\x.tif"
// has a colon where none may be), stays as it is.
void AppendOpeningNothing(std::string_view name, std::string& out,
                          const LeadBytes& lead) {
  if (name.size() < 2 || !Separator(name[0]) || !Separator(name[1]) ||
      name.find('?') != std::string_view::npos) {
    out += name;
    return;
  }
  std::string folded(name);
  for (char& c : folded)
    if (c == '/') c = '\\';
  if (IsDeviceName(folded)) {  // "\\.\pipe\x", "\\.\UNC\srv\share\x"
    folded = CollapseDeviceName(std::move(folded), lead);
    out += "\\\\?\\";
    out.append(folded, 4, std::string::npos);
  } else {  // a share, or a server without one
    folded = CollapseFolders(std::move(folded), lead);
    out += "\\\\?\\UNC\\";
    out.append(folded, 2, std::string::npos);
  }
}

// Whether |name|, joined as it stands to any folder, opens nothing: it
// holds a piece no file name may hold ('?', '*', or a colon that names no
// stream of a file), and no ".." of its own climbs back over that piece
// when Windows folds the join ("D:\shots\" and "\??\C:\..\..\x.tif"
// open D:\shots\x.tif). A colon that ends a one-letter piece ("E:x.tif")
// counts: a file "E" with a stream "x.tif" is not looked for.
bool JoinOpensNothing(std::string_view name) {
  long depth = 0, guard = -1;  // the depth before the guarding piece
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !Separator(name[i])) continue;
    const std::string_view piece = name.substr(start, i - start);
    const bool last = i == name.size();
    start = i + 1;
    if (piece == "..") {
      if (--depth <= guard) guard = -1;  // climbed over it
      continue;
    }
    if (piece.empty() || piece == ".") continue;
    const size_t colon = piece.find(':');
    if (guard < 0 && (piece.find_first_of("?*") != std::string_view::npos ||
                      (colon != std::string_view::npos &&
                       (!last || colon == 1))))
      guard = depth;
    ++depth;
  }
  return guard >= 0;
}

// The copy's drive and folder, worked out again only when FixedScriptName
// is not the one they were worked out for.
const FixerMemory& CopyFolderOf(const ScriptContext& context,
                                const std::string& FixedScriptName) {
  FixerMemory& copy = context.fixer;
  if (!copy.base || copy.fixed_script_name != FixedScriptName) {
    copy.fixed_script_name = FixedScriptName;
    const std::string folder = FolderPart(FixedScriptName, context.lead);
    copy.drive = std::string(DriveKey(folder, context.lead));
    copy.folder_length = CharacterCount(folder, context.lead);
    copy.verbatim = IsVerbatim(folder);
    copy.base.emplace(context.os, context.lead, folder);
  }
  return copy;
}

}  // namespace

std::string ImageNameOf(const std::string& token, size_t prefix_length,
                        const LeadBytes& lead) {
  std::string name;
  for (char c : CutName(token, prefix_length))
    if (c != '"') name += c;
  if (NeedsReading(name)) ReadAsWindows(name, lead);
  return name;
}

std::string ChooseFixedScriptName(const ScriptContext& context,
                                  const std::string& name,
                                  const std::string& ScriptName) {
  // Folded first: the copy's folder must be the one Windows opens, or
  // "D:\shots\..\shots\" as the copy's folder would send every later name
  // one folder too high.
  std::string full = name;
  ToFullName(context, full);
  // "\??\D:\" is opened as it stands, but a full-path service reads it
  // as a folder "??" at a drive's root; a stitcher that takes the copy's
  // folder so would read every name from there. "\\?\" means the same,
  // and every such service knows it.
  if (full.compare(0, 4, "\\??\\") == 0) full[1] = '\\';
  full = CollapseFolders(std::move(full), context.lead);
  return IncludeTrailingBackslash(FolderPart(full, context.lead),
                                  context.lead) +
         FileNamePart(ScriptName, context.lead) + ".tmp.txt";
}

void FixImageName(const ScriptContext& context, std::string& token,
                  size_t prefix_length, const std::string& ScriptName,
                  std::string& FixedScriptName) {
  std::string out;
  out.reserve(token.size());
  AppendFixedImageName(context, token, prefix_length, ScriptName,
                       FixedScriptName, out);
  token.swap(out);
}

void AppendFixedImageName(const ScriptContext& context, std::string_view token,
                          size_t prefix_length, const std::string& ScriptName,
                          std::string& FixedScriptName, std::string& out) {
  const LeadBytes& lead = context.lead;
  const std::string_view written = CutName(token, prefix_length);
  if (written.empty()) {  // empty, quotes only
    out += token;
    return;
  }
  const bool quoted = token[prefix_length] == '"';
  // The name is read where it stands in the line. Only a name that must
  // change on the way is copied, into a string kept from name to name, so
  // that no name costs an allocation of its own.
  std::string_view name = written;
  std::string& value = context.fixer.value;
  // Whether the name as the script has it, joined to the copy's folder,
  // opens nothing: only a name that is not fixed needs it, so it is worked
  // out then, from |written|; a name whose quotes come out before it is
  // read has it worked out now.
  bool join_safe_known = false, join_safe = false;
  // The stitcher takes a name's double quotes out wherever they stand.
  if (written.find('"') != std::string_view::npos) {
    value.clear();
    for (char c : written)
      if (c != '"') value += c;
    name = value;
    join_safe = JoinOpensNothing(name);
    join_safe_known = true;
  }
  // The characters of the name Windows is handed for the script's name;
  // past what its open takes, that name opens nothing.
  size_t opened_length = CharacterCount(name, lead);
  if (NeedsReading(name)) {
    if (name.data() != value.data()) value.assign(name.data(), name.size());
    ReadAsWindows(value, lead);
    name = value;
  }

  const bool relative = DriveLength(name, lead) == 0;
  if (relative) {
    if (FixedScriptName.empty()) {  // no copy: nothing moves
      out += token;
      return;
    }
    // Read as the stitcher reads it from the script: joined to the
    // script's folder as text, a name from the root ("\x") too.
    if (name.data() != value.data()) value.assign(name.data(), name.size());
    value.insert(0, ScriptName, 0, FolderLength(ScriptName, lead));
    opened_length = CharacterCount(value, lead);
    value = CollapseFolders(std::move(value), lead);
    name = value;
  }
  if (FixedScriptName.empty())
    FixedScriptName =
        ChooseFixedScriptName(context, std::string(name), ScriptName);
  const FixerMemory& copy = CopyFolderOf(context, FixedScriptName);
  std::string& message = context.fixer.message;
  // No relative name reaches it: the token as the script has it (a name
  // the join would fold into the copy's folder written to open nothing),
  // or a name that was relative written as the full name it is. Either
  // way "Cannot fix".
  auto cannot_fix = [&] {
    if (!join_safe_known) join_safe = JoinOpensNothing(written);
    message.assign("Cannot fix \"");
    if (relative) {
      out.append(token.data(), prefix_length);
      const bool quote = quoted || NeedsQuotes(value);
      if (quote) out += '"';
      AppendOpeningNothing(value, out, lead);
      if (quote) out += '"';
      message += value;
    } else if (name.size() >= 2 && Separator(name[0]) &&
               Separator(name[1]) && name.find('?') == std::string_view::npos) {
      out.append(token.data(), prefix_length);
      const bool quote = quoted || NeedsQuotes(name);
      if (quote) out += '"';
      AppendOpeningNothing(name, out, lead);
      if (quote) out += '"';
      message += written;
    } else if (DriveLength(name, lead) == 2 &&
               (DriveRelative(name, lead) || !join_safe)) {
      // Joined as written, "..\" would climb back over the drive
      // ("D:\shots\E:\a\..\..\x.tif" opens D:\shots\x.tif), and "E:x.tif"
      // would name a stream of a file "E": the full name below "\\?\".
      std::string full(name);
      ToFullName(context, full);
      full = CollapseFolders(std::move(full), lead);
      out.append(token.data(), prefix_length);
      const bool quote = quoted || NeedsQuotes(full);
      if (quote) out += '"';
      out += "\\\\?\\";
      out += full;
      if (quote) out += '"';
      message += written;
    } else if (!join_safe) {
      // Joined as the script has it, its ".." would climb back over the
      // piece that keeps it opening nothing ("//?/E:\..\..\x.tif"). Written
      // as Windows reads it, and when that too holds a ".." (a name opened
      // as it stands, "\\?\C:\..\x.tif"), with as many "?" pieces after its
      // prefix as it has pieces to climb over: joined or not, it opens
      // nothing.
      size_t climbs = 0;
      if (!JoinOpensNothing(name))
        for (size_t at = name.find(".."); at != std::string_view::npos;
             at = name.find("..", at + 2))
          ++climbs;
      const size_t prefix = name.compare(0, 4, "\\??\\") == 0 ? 4 : 2;
      out.append(token.data(), prefix_length);
      const bool quote = quoted || NeedsQuotes(name);
      if (quote) out += '"';
      out.append(name.data(), prefix);
      for (size_t i = 0; i < climbs; ++i) out += "?\\";
      out.append(name.data() + prefix, name.size() - prefix);
      if (quote) out += '"';
      message += written;
    } else {
      out += token;
      message += written;
    }
    message += '"';
    context.log.WriteLog(message);
  };
  // Drive letters, servers and shares have no case on Windows. A share
  // or server named bare ("\\srv\share") is no file.
  if (!SameName(context.os, DriveKey(name, lead), copy.drive) ||
      (Separator(name[0]) && DriveLength(name, lead) == name.size()))
    return cannot_fix();
  // Folded first: the names relative to the copy must be read as Windows
  // will read them.
  if (DriveRelative(name, lead) || MayFold(name, lead)) {
    if (name.data() != value.data()) value.assign(name.data(), name.size());
    const bool drive_relative = DriveRelative(value, lead);
    ToFullName(context, value);
    if (drive_relative) opened_length = CharacterCount(value, lead);
    value = CollapseFolders(std::move(value), lead);
    name = value;
  }
  // The script's name itself opens nothing: nor may the copy's.
  if (opened_length > kLongestJoin) return cannot_fix();
  // A name below "\\?\" is opened as it stands, and a relative name joined
  // to a copy's folder that is not is folded: only a name that folding
  // leaves alone is the same file. (Below a copy's folder opened as it
  // stands too: there a '/' of its own is no separator, where the relative
  // name's pieces are cut at backslashes.)
  if (IsVerbatim(name)) {
    const size_t drive = DriveLength(name, lead);
    if (drive >= name.size() || name[drive] != '\\' ||
        NeedsFolding(name.substr(drive + 1), lead))
      return cannot_fix();
  }

  // The token becomes its prefix and the relative name, quoted as before,
  // or quoted now when it gained a blank.
  const size_t start = out.size();
  out.append(token.data(), prefix_length);
  if (quoted) out += '"';
  const size_t at = out.size();
  const size_t climbs = copy.base->AppendPathTo(name, out);
  const std::string_view relative_name = std::string_view(out).substr(at);
  // Below a copy's folder opened as it stands ("\\?\D:\...") Windows
  // folds nothing: no ".." and no name folding would change reaches the
  // file. And a join longer than the stitcher's open takes opens nothing.
  if ((copy.verbatim &&
       (climbs > 0 || NeedsFolding(relative_name, lead))) ||
      copy.folder_length + CharacterCount(relative_name, lead) >
          kLongestJoin) {
    out.resize(start);
    return cannot_fix();
  }
  message.assign("Fixed \"");
  message.append(out, at, std::string::npos);
  message += '"';
  context.log.WriteLog(message);
  if (!quoted && NeedsQuotes(std::string_view(out).substr(at))) {
    out.insert(at, 1, '"');
    out += '"';
  } else if (quoted) {
    out += '"';
  }
}

}  // namespace quillon
