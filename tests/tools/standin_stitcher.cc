// A stand-in for ptstitcher.exe, for the tests and the example. It stitches
// nothing; it records what it was given and checks that the script's images
// can be found from where the script lies, as the real stitcher must.
//
// Environment (the stitcher inherits Quillon's):
//   STANDIN_RECORD   file for the record (default: ptstitcher.record beside
//                    this program); records are appended, one per run,
//                    and an append waits out another run's (sharing)
//   STANDIN_EXIT     exit code; by default 0 when the script was read and
//                    every image found, 2 when there is no script (no
//                    parameter) or it cannot be read, 3 when an image is
//                    missing: so 0 means the stitcher had all it needs
//   STANDIN_SLEEP_MS milliseconds to wait before ending
//   STANDIN_VERBOSE  when set, a readable report on standard output
//   STANDIN_CTRL_C_EXIT  when set, Ctrl+C and Ctrl+Break end the stand-in
//                    at once with this exit code
//   STANDIN_END_MARK file created when the stand-in reaches its end (after
//                    its sleep), to show it was not ended before
//   STANDIN_WAIT_MS  milliseconds to wait before reading the script
//   STANDIN_WAIT_FOR a file: before it ends (and before its sleep), the
//                    stand-in waits until it exists, 60 s at most
//   STANDIN_PROBE    when set, after reading the script: whether the C run
//                    time's fopen(name, "r") reads the same bytes, and what
//                    a write open, a create and a delete of it give
//   STANDIN_OPEN     when set, opens every image name as PTStitcher does,
//                    joined to the script's folder whatever it is, and as
//                    written, and records what each open gave
//   STANDIN_ORIGINAL a script (the one Quillon was given): opens each of
//                    its image names as the stitcher would read it from
//                    that script, and records what each gave: a name with a
//                    drive part ("D:", "\\") as written, in this process's
//                    current folders (Quillon's); others joined to that
//                    script's folder as text ("\x.tif" too)
//   STANDIN_SAY      when set, writes "<value> on standard output" and
//                    "<value> on standard error", each ended by CR LF, to
//                    its standard output and error (WriteFile), as a
//                    stitcher shows its progress
//   STANDIN_WRITE_HANDLE a handle number in decimal, of a file that a
//                    program before Quillon opened inheritable (the
//                    launcher's --inherit-file): the stand-in writes
//                    STANDIN_WRITE_TEXT (default "stand-in") through it,
//                    as a child of a front end writes to a pipe or file
//                    that it was handed; nothing is written to it otherwise
//   STANDIN_SEEN     when set, records how it was started, as it sees it
//                    itself: whether it has a console (CONOUT$ opens), its
//                    process's error mode (GetErrorMode), whether it is in
//                    a job (IsProcessInJob), and what its standard input
//                    gives when that is a file
//
// The record: fields "<key> <length>\n<bytes>\n", in this order: cmdline,
// one arg per argv entry after argv[0], with STANDIN_SEEN console ("yes" or
// "no"), error-mode (decimal), job ("yes" or "no") and input (its first
// 4096 bytes, or "not a file"), script (the bytes of the file the
// last argument names) or script-error (the system's error code), one image
// per image name ("<name>\t<resolved path>\t<found|missing>"), with
// STANDIN_OPEN an opened ("<name>\t<joined path>\t<outcome>") and a plain
// ("<name>\t<outcome>") per image name, probe (with STANDIN_PROBE: "fopen
// <same|differs|error>, write <error>, create <error>, delete <error>", 0
// where the call succeeded), with STANDIN_ORIGINAL one meant ("<name>\t
// <resolved path>\t<outcome>") per image name of that script (or
// meant-error, when it cannot be read), end. An outcome is "content <the
// file's first 4096 bytes>", "device <the system's full name for it>" (the
// open gave something that is not a file on a disk: NUL, AUX, COM1, ...;
// nothing is read from it, since AUX never answers) or "error <code>". A
// script that opens as a device is not read either: "script-device <full
// name>" then stands for script-error. tests/e2e/quillon_e2e.py reads the
// records back; a new variable or field is described here.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string record;

void Field(const char* key, const std::string& value) {
  record += key;
  record += ' ';
  record += std::to_string(value.size());
  record += '\n';
  record += value;
  record += '\n';
}

// Read as UTF-16 and turned into the ANSI code page here: with a
// double-byte code page, Wine 8's GetEnvironmentVariableA gives only as
// many bytes as the value has characters.
std::string Env(const char* name) {
  wchar_t wide_name[64];
  MultiByteToWideChar(CP_ACP, 0, name, -1, wide_name, 64);
  wchar_t wide[32768];
  DWORD n = GetEnvironmentVariableW(wide_name, wide, 32768);
  if (n == 0 || n >= 32768) return std::string();
  char buffer[65536];
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), buffer,
                                  sizeof(buffer), nullptr, nullptr);
  return std::string(buffer, bytes > 0 ? bytes : 0);
}

// What one open for reading gave: a handle, or the error code.
struct Opened {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD error = 0;
};

// The open returns at once for a device too (measured under Wine: NUL,
// AUX, COM1, a FIFO); it is a read from AUX or COM1 that never returns,
// and no device is read. A run that still hangs is the harness's to end.
Opened OpenForReading(const std::string& name) {
  Opened opened;
  opened.handle = CreateFileA(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened.handle == INVALID_HANDLE_VALUE) opened.error = GetLastError();
  return opened;
}

// The system's full name for a device that |name| opened ("\\.\NUL"), in
// upper case, so that two opens of one device compare equal.
std::string DeviceName(const std::string& name) {
  char full[MAX_PATH * 4];
  DWORD n = GetFullPathNameA(name.c_str(), sizeof(full), full, nullptr);
  std::string text = n > 0 && n < sizeof(full) ? std::string(full, n) : name;
  CharUpperBuffA(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// What opening |name| gave, when it is not a file on a disk: "device
// <name>"; empty for a file (whose handle is then |opened|'s) or an error.
std::string DeviceOutcome(const std::string& name, const Opened& opened) {
  if (opened.handle == INVALID_HANDLE_VALUE) return std::string();
  if (GetFileType(opened.handle) == FILE_TYPE_DISK) return std::string();
  CloseHandle(opened.handle);
  return "device " + DeviceName(name);
}

// Reads the file |name| whole. False with |error| when it cannot be
// opened, or with |device| when it opens something other than a file
// (nothing is read from a device: AUX never answers).
bool ReadWhole(const std::string& name, std::string* bytes, DWORD* error,
               std::string* device = nullptr) {
  const Opened opened = OpenForReading(name);
  const std::string as_device = DeviceOutcome(name, opened);
  if (!as_device.empty()) {
    if (device) *device = as_device.substr(7);
    *error = ERROR_BAD_DEVICE;
    return false;
  }
  if (opened.handle == INVALID_HANDLE_VALUE) {
    *error = opened.error;
    return false;
  }
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(opened.handle, buffer, sizeof(buffer), &got, nullptr) &&
         got > 0)
    bytes->append(buffer, got);
  CloseHandle(opened.handle);
  return true;
}

// What opening |path| for reading gives: "content <first bytes>", "device
// <name>" or "error <code>".
std::string Outcome(const std::string& path) {
  const Opened opened = OpenForReading(path);
  const std::string device = DeviceOutcome(path, opened);
  if (!device.empty()) return device;
  if (opened.handle == INVALID_HANDLE_VALUE)
    return "error " + std::to_string(opened.error);
  char buffer[4096];
  DWORD got = 0;
  if (!ReadFile(opened.handle, buffer, sizeof(buffer), &got, nullptr)) got = 0;
  CloseHandle(opened.handle);
  return "content " + std::string(buffer, got);
}

// Whether |name| is written in full: with a drive ("X:"), or from a root
// ("\\...").
bool IsAbsolute(const std::string& name) {
  return (name.size() >= 2 && name[1] == ':') ||
         (!name.empty() && name[0] == '\\');
}

// The folder of the script |name|, to which its image names are joined as
// text. A name in full gives its folder as text, up to its last backslash
// that is no second byte: Windows' GetFullPathNameA leaves a "\\?\" name as
// it stands ("Path Normalization", Microsoft) and its open hands a "\??\"
// name to the system as it stands, where Wine's GetFullPathNameA folds both
// (trailing dots, "." and ".."), which would join the names to another
// folder than Windows'. A relative name is made full by the system.
std::string FolderOf(const std::string& name) {
  if (IsAbsolute(name)) {
    size_t end = 0;
    for (size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '\\') end = i + 1;
      if (IsDBCSLeadByte(static_cast<BYTE>(name[i]))) ++i;
    }
    return name.substr(0, end);
  }
  char full[MAX_PATH * 4];
  char* file_part = nullptr;
  DWORD n = GetFullPathNameA(name.c_str(), sizeof(full), full, &file_part);
  return n > 0 && n < sizeof(full) && file_part
             ? std::string(full, file_part - full)
             : std::string();
}

// Whether Windows reads |name| on a drive of its own ("X:...", "\\...",
// "//...", "\??\..."), not against a folder.
bool HasDrivePart(const std::string& name) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  return (name.size() >= 2 &&
          ((name[1] == ':' && !IsDBCSLeadByte(static_cast<BYTE>(name[0]))) ||
           (separator(name[0]) && separator(name[1])))) ||
         name.compare(0, 4, "\\??\\") == 0;  // "\??\D:\x", as it stands
}

// The image names of one image line: tokens that begin with 'n', cut at
// blanks outside double quotes, with the quotes dropped.
std::vector<std::string> ImageNames(const std::string& line) {
  std::vector<std::string> names;
  std::string token;
  bool quoted = false;
  for (size_t i = 0; i <= line.size(); ++i) {
    char c = i < line.size() ? line[i] : ' ';
    if (c == '"') quoted = !quoted;
    if (c == ' ' && !quoted) {
      if (token.size() > 1 && token[0] == 'n') {
        std::string name;
        for (size_t j = 1; j < token.size(); ++j)
          if (token[j] != '"') name += token[j];
        names.push_back(name);
      }
      token.clear();
    } else {
      token += c;
    }
  }
  return names;
}

// Every image name of the script |bytes|, in order.
std::vector<std::string> ScriptImageNames(const std::string& bytes) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, 2, "o ") != 0) continue;
    for (const std::string& name : ImageNames(line)) names.push_back(name);
  }
  return names;
}

// The image names of the script |original| opened as Windows resolves them
// for it: "meant" fields.
void RecordMeant(const std::string& original) {
  std::string bytes;
  DWORD error = 0;
  if (!ReadWhole(original, &bytes, &error)) {
    Field("meant-error", std::to_string(error));
    return;
  }
  const std::vector<std::string> names = ScriptImageNames(bytes);
  std::vector<std::string> paths(names.size()), outcomes(names.size());
  // Names with a drive part first, while the current folders are still
  // Quillon's ("D:x" is read against D:'s).
  for (size_t i = 0; i < names.size(); ++i) {
    if (!HasDrivePart(names[i])) continue;
    paths[i] = names[i];
    outcomes[i] = Outcome(names[i]);
  }
  // The others joined to that script's folder as text, as PTStitcher
  // joins them: "\x.tif" too.
  const std::string folder = FolderOf(original);
  if (!folder.empty()) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (HasDrivePart(names[i])) continue;
      paths[i] = folder + names[i];
      outcomes[i] = Outcome(paths[i]);
    }
  }
  for (size_t i = 0; i < names.size(); ++i)
    Field("meant", names[i] + "\t" + paths[i] + "\t" + outcomes[i]);
}

// How this process was started, as it sees it: "seen" fields.
void RecordSeen() {
  HANDLE screen = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  Field("console", screen != INVALID_HANDLE_VALUE ? "yes" : "no");
  if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
  Field("error-mode", std::to_string(GetErrorMode()));
  BOOL in_job = FALSE;
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in_job)) in_job = FALSE;
  Field("job", in_job ? "yes" : "no");
  // Only a file is read: a console or pipe could wait for ever.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (GetFileType(input) != FILE_TYPE_DISK) {
    Field("input", "not a file");
    return;
  }
  char buffer[4096];
  DWORD got = 0;
  if (!ReadFile(input, buffer, sizeof(buffer), &got, nullptr)) got = 0;
  Field("input", std::string(buffer, got));
}

DWORD ctrl_c_exit = 0;

BOOL WINAPI OnControlEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  ExitProcess(ctrl_c_exit);
}

// What another program can do to the script while this one reads it.
std::string Probe(const std::string& name, const std::string& bytes) {
  std::string read;
  const char* fopen_result = "error";
  if (FILE* f = fopen(name.c_str(), "r")) {
    // Text mode folds CR LF; compare without CRs on both sides.
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), f)) > 0)
      read.append(buffer, got);
    fclose(f);
    std::string plain;
    for (char c : bytes)
      if (c != '\r') plain += c;
    fopen_result = read == plain ? "same" : "differs";
  }
  auto open_error = [&](DWORD access, DWORD share, DWORD disposition) {
    HANDLE h = CreateFileA(name.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return DWORD(0);
  };
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD write = open_error(GENERIC_WRITE, all, OPEN_EXISTING);
  DWORD create = open_error(GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
  DWORD remove = DeleteFileA(name.c_str()) ? 0 : GetLastError();
  return std::string("fopen ") + fopen_result + ", write " +
         std::to_string(write) + ", create " + std::to_string(create) +
         ", delete " + std::to_string(remove);
}

}  // namespace

// Writes |bytes| through |handle|, as they are; what the write gave is the
// reader's to see.
void WriteTo(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
            nullptr);
}

int main(int argc, char** argv) {
  const std::string say = Env("STANDIN_SAY");
  if (!say.empty()) {
    WriteTo(GetStdHandle(STD_OUTPUT_HANDLE), say + " on standard output\r\n");
    WriteTo(GetStdHandle(STD_ERROR_HANDLE), say + " on standard error\r\n");
  }
  const std::string write_handle = Env("STANDIN_WRITE_HANDLE");
  if (!write_handle.empty()) {
    std::string text = Env("STANDIN_WRITE_TEXT");
    if (text.empty()) text = "stand-in";
    WriteTo(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(
                strtoull(write_handle.c_str(), nullptr, 10))),
            text);
  }
  std::string ctrl_c = Env("STANDIN_CTRL_C_EXIT");
  if (!ctrl_c.empty()) {
    ctrl_c_exit = strtoul(ctrl_c.c_str(), nullptr, 0);
    SetConsoleCtrlHandler(OnControlEvent, TRUE);
  }
  const bool verbose = !Env("STANDIN_VERBOSE").empty();
  Field("cmdline", GetCommandLineA());
  for (int i = 1; i < argc; ++i) Field("arg", argv[i]);
  if (!Env("STANDIN_SEEN").empty()) RecordSeen();

  int found = 0, missing = 0;
  bool script_read = false;
  if (argc > 1) {
    std::string script_name = argv[argc - 1];
    std::string wait_ms = Env("STANDIN_WAIT_MS");
    if (!wait_ms.empty()) Sleep(static_cast<DWORD>(atol(wait_ms.c_str())));
    std::string bytes, device;
    DWORD error = 0;
    if (ReadWhole(script_name, &bytes, &error, &device)) {
      script_read = true;
      Field("script", bytes);
      const std::string folder = FolderOf(script_name);
      if (verbose)
        printf("stand-in stitcher: script %s in %s\n", script_name.c_str(),
               folder.c_str());
      const std::vector<std::string> names = ScriptImageNames(bytes);
      // Every name joined to the script's folder as text, as PTStitcher
      // joins it: a name written in full ("Cannot fix") opens nothing.
      for (const std::string& name : names) {
        std::string path = folder + name;
        DWORD attributes = GetFileAttributesA(path.c_str());
        bool ok = attributes != INVALID_FILE_ATTRIBUTES &&
                  !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        (ok ? found : missing)++;
        Field("image", name + "\t" + path + "\t" + (ok ? "found" : "missing"));
        if (verbose)
          printf("  image %-28s %s\n", name.c_str(), ok ? "found" : "MISSING");
      }
      if (!Env("STANDIN_OPEN").empty()) {
        for (const std::string& name : names) {
          Field("opened",
                name + "\t" + folder + name + "\t" + Outcome(folder + name));
          Field("plain", name + "\t" + Outcome(name));
        }
      }
      if (verbose)
        printf("stand-in stitcher: %d image(s) found, %d missing\n", found,
               missing);
      if (!Env("STANDIN_PROBE").empty()) Field("probe", Probe(script_name, bytes));
      const std::string original = Env("STANDIN_ORIGINAL");
      if (!original.empty()) RecordMeant(original);
    } else if (!device.empty()) {
      Field("script-device", device);
      if (verbose)
        printf("stand-in stitcher: %s is the device %s\n",
               script_name.c_str(), device.c_str());
    } else {
      Field("script-error", std::to_string(error));
      if (verbose)
        printf("stand-in stitcher: cannot read %s (error %lu)\n",
               script_name.c_str(), error);
    }
  }
  Field("end", "");
  fflush(stdout);

  std::string record_name = Env("STANDIN_RECORD");
  if (record_name.empty()) {
    char own[MAX_PATH * 4];
    DWORD n = GetModuleFileNameA(nullptr, own, sizeof(own));
    record_name = std::string(own, n);
    record_name = record_name.substr(0, record_name.find_last_of('\\') + 1) +
                  "ptstitcher.record";
  }
  // Runs started at once share one record file: wait out another run's
  // append rather than lose this record.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int waited = 0; waited < 20000; waited += 5) {
    h = CreateFileA(record_name.c_str(), FILE_APPEND_DATA, 0, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION)
      break;
    Sleep(5);
  }
  if (h != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(h, record.data(), static_cast<DWORD>(record.size()), &written,
              nullptr);
    CloseHandle(h);
  }

  const std::string wait_for = Env("STANDIN_WAIT_FOR");
  for (int waited = 0; !wait_for.empty() && waited < 60000 &&
                       GetFileAttributesA(wait_for.c_str()) ==
                           INVALID_FILE_ATTRIBUTES;
       waited += 5)
    Sleep(5);
  std::string sleep_ms = Env("STANDIN_SLEEP_MS");
  if (!sleep_ms.empty()) Sleep(static_cast<DWORD>(atol(sleep_ms.c_str())));
  std::string end_mark = Env("STANDIN_END_MARK");
  if (!end_mark.empty())
    CloseHandle(CreateFileA(end_mark.c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string exit_code = Env("STANDIN_EXIT");
  if (!exit_code.empty())
    return static_cast<int>(strtoul(exit_code.c_str(), nullptr, 0));
  return !script_read ? 2 : missing > 0 ? 3 : 0;
}
