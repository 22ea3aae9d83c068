// The double's file system: names and their case, full paths, devices,
// opens and their sharing, reads and writes, links, deletes.
#include "os/os_fake.h"

#include <algorithm>
#include <cstring>

namespace quillon {

// Windows file names ignore the case of ASCII letters.
std::string FakeOs::Key(const std::string& path) {
  std::string key = path;
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  while (key.size() > 3 && key.back() == '\\') key.pop_back();
  return key;
}

std::string FakeOs::Parent(const std::string& key) {
  size_t slash = key.find_last_of('\\');
  if (slash == std::string::npos) return "";
  if (slash == 2 && key[1] == ':') return key.substr(0, 3);  // "C:\"
  return key.substr(0, slash);
}

void FakeOs::AddFolder(const std::string& path) {
  std::string key = Key(path);
  if (key.size() == 2 && key[1] == ':') key += '\\';
  while (!key.empty() && !entries_.count(key)) {
    entries_[key].folder = true;
    std::string parent = Parent(key);
    if (parent == key) break;
    key = parent;
  }
}

void FakeOs::AddFile(const std::string& path, const std::string& bytes) {
  std::string key = Key(path);
  AddFolder(Parent(key));
  Entry& e = entries_[key];
  e.folder = false;
  e.bytes = bytes;
  e.same_as.clear();
  e.target.clear();
  e.index = next_index_++;
}

void FakeOs::AddHardLink(const std::string& path,
                         const std::string& existing) {
  AddFile(path, "");
  entries_[Key(path)].same_as = FileKey(Key(existing));
}

void FakeOs::AddSymbolicLink(const std::string& path,
                             const std::string& target) {
  AddFile(path, "");
  entries_[Key(path)].target = target;
}

void FakeOs::AddJunction(const std::string& path, const std::string& target) {
  AddFolder(path);
  entries_[Key(path)].target = target;
}

std::string FakeOs::FileKey(const std::string& key) const {
  auto it = entries_.find(key);
  return it == entries_.end() || it->second.same_as.empty()
             ? key
             : it->second.same_as;
}

uint32_t FakeOs::Links(const std::string& file_key) const {
  uint32_t n = 0;
  for (const auto& [key, entry] : entries_)
    if (!entry.folder && (key == file_key || entry.same_as == file_key)) ++n;
  return n;
}

void FakeOs::SetReadOnly(const std::string& path, bool read_only) {
  entries_[Key(path)].read_only = read_only;
}

bool FakeOs::Exists(const std::string& path) const {
  return entries_.count(Key(path)) != 0;
}

bool FakeOs::IsFolder(const std::string& path) const {
  auto it = entries_.find(Key(path));
  return it != entries_.end() && it->second.folder;
}

std::string FakeOs::Contents(const std::string& path) const {
  auto it = entries_.find(FileKey(Key(path)));
  return it == entries_.end() ? std::string() : it->second.bytes;
}

std::vector<std::string> FakeOs::Files() const {
  std::vector<std::string> files;
  for (const auto& [key, entry] : entries_)
    if (!entry.folder) files.push_back(key);
  return files;
}

Handle FakeOs::HoldOpen(const std::string& path, uint32_t access,
                        uint32_t share) {
  Handle h = next_handle_++;
  handles_[h] = Open{Key(path), access, share, 0, Kind::kFile, 0, true};
  return h;
}

void FakeOs::Release(Handle handle) {
  auto it = handles_.find(handle);
  if (it != handles_.end()) CloseOpen(it);
}

bool FakeOs::FullPath(const std::string& path, std::string* full) {
  if (Fails(Call::kFullPath)) return false;
  if (path.empty()) return Fail(win::ERROR_INVALID_PARAMETER);
  std::string p, prefix;
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    // "Paths that start with \\?\ are still normalized if you explicitly
    // pass them to the GetFullPathName function" ("File path formats on
    // Windows systems"): below the prefix, a drive's name is folded.
    if (path.size() >= 7 && (path[2] == '?' || path[2] == '.') &&
        path[3] == '\\' && path[5] == ':' && path[6] == '\\') {
      prefix = path.substr(0, 4);
      p = path.substr(4);
    } else {
      *full = path;  // UNC names are taken as they stand
      return true;
    }
  } else if (path.size() >= 2 && path[1] == ':') {
    if (path.size() >= 3 && path[2] == '\\')
      p = path;
    else if (Key(path.substr(0, 2)) == Key(current_folder.substr(0, 2)))
      p = current_folder + "\\" + path.substr(2);
    else
      p = path.substr(0, 2) + "\\" + path.substr(2);
  } else if (path[0] == '\\') {
    p = current_folder.substr(0, 2) + path;
  } else {
    p = current_folder + "\\" + path;
  }
  // Fold "." and ".." components and doubled backslashes, as Windows does;
  // a folder's piece loses one final period, the last piece every final
  // period and blank ("Trim characters").
  std::vector<std::string> parts;
  size_t start = 3;
  std::string out = prefix + p.substr(0, 3);
  while (start <= p.size()) {
    size_t end = p.find('\\', start);
    if (end == std::string::npos) end = p.size();
    std::string part = p.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      if (end != p.size() && part.back() == '.') part.pop_back();
      while (end == p.size() && !part.empty() &&
             (part.back() == '.' || part.back() == ' '))
        part.pop_back();
      if (!part.empty()) parts.push_back(part);
    }
    start = end + 1;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  if (p.back() == '\\' && !parts.empty()) out += '\\';
  *full = out;
  return true;
}

Handle FakeOs::CreateFile(const std::string& name, uint32_t access,
                          uint32_t share, uint32_t disposition,
                          uint32_t attributes) {
  if (before_open) before_open(name, access);
  if (Fails(Call::kCreateFile)) return kInvalidHandle;
  if (NoMedia(name)) return kInvalidHandle;
  std::string key = Key(name);
  auto failing = failing_opens_.find(key);
  if (failing != failing_opens_.end()) {
    Fail(failing->second);
    return kInvalidHandle;
  }
  if (OpensDevice(name)) {
    Handle h = next_handle_++;
    handles_[h] = Open{"", access, share, 0, Kind::kDevice, 0};
    journal.push_back("open device " + key);
    last_error_ = 0;
    return h;
  }
  auto it = entries_.find(key);
  if (it != entries_.end() && !it->second.folder &&
      !it->second.target.empty() &&
      !(attributes & win::FILE_FLAG_OPEN_REPARSE_POINT)) {
    // A symbolic link: the open, a create included, goes to its target.
    key = Key(it->second.target);
    it = entries_.find(key);
  }
  bool exists = it != entries_.end();
  if (exists && it->second.delete_pending) {
    Fail(win::ERROR_ACCESS_DENIED);
    return kInvalidHandle;
  }
  if (exists) key = FileKey(key);  // a hard link: its file's bytes
  if (exists && it->second.folder &&
      !(attributes & win::FILE_FLAG_BACKUP_SEMANTICS)) {
    Fail(win::ERROR_ACCESS_DENIED);
    return kInvalidHandle;
  }
  if (!exists) {
    if (disposition == win::OPEN_EXISTING) {
      Fail(win::ERROR_FILE_NOT_FOUND);
      return kInvalidHandle;
    }
    if (!IsFolder(Parent(key))) {
      Fail(win::ERROR_PATH_NOT_FOUND);
      return kInvalidHandle;
    }
  } else {
    if (disposition == win::CREATE_NEW) {
      Fail(80);  // ERROR_FILE_EXISTS
      return kInvalidHandle;
    }
    if (it->second.read_only && (access & win::GENERIC_WRITE)) {
      Fail(win::ERROR_ACCESS_DENIED);
      return kInvalidHandle;
    }
    for (const auto& [h, open] : handles_) {
      if (open.key != key) continue;
      bool conflict =
          ((access & win::GENERIC_WRITE) && !(open.share & 2)) ||
          ((access & win::GENERIC_READ) && !(open.share & 1)) ||
          ((open.access & win::GENERIC_WRITE) && !(share & 2)) ||
          ((open.access & win::GENERIC_READ) && !(share & 1));
      if (conflict) {
        Fail(win::ERROR_SHARING_VIOLATION);
        return kInvalidHandle;
      }
    }
  }
  Entry& e = entries_[key];
  if (!exists) e.index = next_index_++;
  if (disposition == win::CREATE_ALWAYS) e.bytes.clear();
  Handle h = next_handle_++;
  handles_[h] = Open{key, access, share, 0, Kind::kFile, 0};
  journal.push_back("open " + key);
  last_error_ = 0;
  return h;
}

bool FakeOs::Seek(Handle file, int64_t offset, uint32_t method,
                  uint64_t* position) {
  if (Fails(Call::kSeek)) return false;
  auto it = handles_.find(file);
  if (it == handles_.end()) return Fail(win::ERROR_INVALID_HANDLE);
  if (it->second.kind == Kind::kDevice) {
    *position = 0;
    return true;
  }
  int64_t base = method == win::FILE_END
                     ? static_cast<int64_t>(entries_[it->second.key].bytes.size())
                     : 0;
  if (base + offset < 0) return Fail(131);  // ERROR_NEGATIVE_SEEK
  it->second.position = static_cast<uint64_t>(base + offset);
  *position = it->second.position;
  return true;
}

bool FakeOs::ReadFile(Handle file, void* buffer, uint32_t size,
                      uint32_t* read) {
  *read = 0;
  if (Fails(Call::kReadFile)) return false;
  auto it = handles_.find(file);
  if (it == handles_.end() || !(it->second.access & win::GENERIC_READ))
    return Fail(win::ERROR_INVALID_HANDLE);
  if (it->second.kind == Kind::kDevice) return true;  // nothing to read
  const std::string& bytes = entries_[it->second.key].bytes;
  uint64_t pos = std::min<uint64_t>(it->second.position, bytes.size());
  uint32_t n = static_cast<uint32_t>(
      std::min<uint64_t>(size, bytes.size() - pos));
  if (read_piece && n > read_piece) n = read_piece;
  std::memcpy(buffer, bytes.data() + pos, n);
  it->second.position = pos + n;
  *read = n;
  return true;
}

bool FakeOs::WriteFile(Handle handle, const void* data, uint32_t size,
                       uint32_t* written) {
  *written = 0;
  const char* bytes = static_cast<const char*>(data);
  if (handle == kStdOutHandle) {
    if (!ConsoleWrite(bytes, size, false)) return false;
    *written = size;
    return true;
  }
  if (Fails(Call::kWriteFile)) return false;
  auto it = handles_.find(handle);
  if (it == handles_.end() || !(it->second.access & win::GENERIC_WRITE))
    return Fail(win::ERROR_INVALID_HANDLE);
  if (it->second.kind == Kind::kDevice) {  // taken, and gone
    *written = size;
    return true;
  }
  uint32_t n = size;
  bool full = free_space >= 0 && static_cast<long long>(size) > free_space;
  if (full) n = static_cast<uint32_t>(free_space);
  std::string& content = entries_[it->second.key].bytes;
  uint64_t pos = it->second.position;
  if (content.size() < pos + n) content.resize(pos + n);
  content.replace(pos, n, bytes, n);
  it->second.position = pos + n;
  if (free_space >= 0) free_space -= n;
  *written = n;
  if (full) return Fail(win::ERROR_DISK_FULL);
  return true;
}

bool FakeOs::FindFile(const std::string& name, uint32_t* attributes) {
  if (Fails(Call::kFindFile)) return false;
  if (NoMedia(name)) return false;
  auto it = entries_.find(Key(name));
  if (it == entries_.end()) return Fail(win::ERROR_FILE_NOT_FOUND);
  *attributes = it->second.folder ? win::FILE_ATTRIBUTE_DIRECTORY
                                  : win::FILE_ATTRIBUTE_NORMAL;
  if (it->second.read_only) *attributes |= 1;
  if (!it->second.target.empty())
    *attributes |= win::FILE_ATTRIBUTE_REPARSE_POINT;
  return true;
}

bool FakeOs::FileInfo(Handle file, uint32_t* attributes, uint32_t* links) {
  if (Fails(Call::kFileInfo)) return false;
  auto it = handles_.find(file);
  if (it != handles_.end() && it->second.kind == Kind::kDevice)
    return Fail(1);  // ERROR_INVALID_FUNCTION
  if (it == handles_.end() || it->second.kind != Kind::kFile)
    return Fail(win::ERROR_INVALID_HANDLE);
  const Entry& e = entries_[it->second.key];
  *attributes = e.folder ? win::FILE_ATTRIBUTE_DIRECTORY
                         : win::FILE_ATTRIBUTE_NORMAL;
  if (e.read_only) *attributes |= 1;
  if (!e.target.empty()) *attributes |= win::FILE_ATTRIBUTE_REPARSE_POINT;
  *links = Links(it->second.key);
  return true;
}

bool FakeOs::FileId(Handle file, FileIdentity* id) {
  if (Fails(Call::kFileInfo)) return false;
  auto it = handles_.find(file);
  if (it != handles_.end() && it->second.kind == Kind::kDevice)
    return Fail(1);  // ERROR_INVALID_FUNCTION
  if (it == handles_.end() || it->second.kind != Kind::kFile)
    return Fail(win::ERROR_INVALID_HANDLE);
  const std::string& key = it->second.key;
  const Entry& e = entries_[key];
  // The volume: the drive ("C:") or the share ("\\SRV\SHARE").
  size_t end = key.find('\\', key.compare(0, 2, "\\\\") == 0 ? 2 : 0);
  if (key.compare(0, 2, "\\\\") == 0 && end != std::string::npos)
    end = key.find('\\', end + 1);
  id->volume = static_cast<uint32_t>(
      std::hash<std::string>()(key.substr(0, end)) | 1);
  id->index = e.index;
  id->size = e.folder ? 0 : e.bytes.size();
  return true;
}

bool FakeOs::SetEndOfFile(Handle file) {
  if (Fails(Call::kSetEndOfFile)) return false;
  auto it = handles_.find(file);
  if (it == handles_.end() || !(it->second.access & win::GENERIC_WRITE))
    return Fail(win::ERROR_INVALID_HANDLE);
  if (it->second.kind == Kind::kDevice) return true;
  std::string& bytes = entries_[it->second.key].bytes;
  const long long grow = static_cast<long long>(it->second.position) -
                         static_cast<long long>(bytes.size());
  if (free_space >= 0) {
    if (grow > free_space) return Fail(win::ERROR_DISK_FULL);
    free_space -= grow;
  }
  bytes.resize(it->second.position);
  return true;
}

bool FakeOs::DeleteFile(const std::string& name) {
  if (Fails(Call::kDeleteFile)) return false;
  clock_us += uint64_t{delete_ms} * 1000;
  if (NoMedia(name)) return false;
  std::string key = Key(name);
  auto it = entries_.find(key);
  if (it == entries_.end()) return Fail(win::ERROR_FILE_NOT_FOUND);
  if (it->second.folder || it->second.read_only ||
      it->second.delete_pending)
    return Fail(win::ERROR_ACCESS_DENIED);
  // "DeleteFile": refused while any handle to the file was opened without
  // FILE_SHARE_DELETE; otherwise the file is marked for deletion and its
  // name goes when the last handle closes.
  const std::string file = FileKey(key);
  bool open = false;
  for (const auto& [h, o] : handles_) {
    if (o.key != file) continue;
    if (!(o.share & win::FILE_SHARE_DELETE))
      return Fail(win::ERROR_SHARING_VIOLATION);
    open = true;
  }
  journal.push_back("delete " + key);
  if (open)
    it->second.delete_pending = true;
  else
    RemoveName(key);
  return true;
}

void FakeOs::RemoveName(const std::string& key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return;
  const std::string file = FileKey(key);
  if (Links(file) > 1) {
    // The file lives on under its other names; when this name held its
    // bytes, the next name takes them over.
    if (file == key) {
      std::string heir;
      for (auto& [k, entry] : entries_) {
        if (entry.same_as != key) continue;
        if (heir.empty()) {
          heir = k;
          entry.same_as.clear();
          entry.bytes = std::move(it->second.bytes);
          entry.index = it->second.index;
        } else {
          entry.same_as = heir;
        }
      }
    }
  } else if (free_space >= 0) {
    free_space += static_cast<long long>(it->second.bytes.size());
  }
  entries_.erase(it);
}

bool FakeOs::NoMedia(const std::string& name) {
  const std::string drive = Key(name.substr(0, 2));
  if (std::find(drives_without_media.begin(), drives_without_media.end(),
                drive) == drives_without_media.end())
    return false;
  if (!thread_quiet_ && !(error_mode & win::SEM_FAILCRITICALERRORS)) {
    ++error_boxes;
    journal.push_back("error box " + Key(name));
  }
  Fail(win::ERROR_NOT_READY);
  return true;
}

bool FakeOs::OpensDevice(const std::string& name) const {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (name.size() >= 2 && separator(name[0]) && separator(name[1]))
    return false;  // "\\?\", "\\.\", a share: read for files
  if (name.compare(0, 4, "\\??\\") == 0) return false;
  size_t leaf = name.size();
  while (leaf > 0 && !separator(name[leaf - 1]) &&
         !(leaf == 2 && name[1] == ':'))
    --leaf;
  std::string stem = Key(name.substr(leaf));
  if (device_names == DeviceNames::kWindows10)
    stem = stem.substr(0, stem.find_first_of(".:"));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  if (device_names == DeviceNames::kWindows11 && stem != "NUL" && leaf != 0)
    return false;  // in a folder, only NUL
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
    return true;
  const char digit = stem.size() == 4 ? stem[3] : '\0';
  return (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
         ((digit >= '1' && digit <= '9') || digit == '\xB9' ||
          digit == '\xB2' || digit == '\xB3');
}

namespace {

// The upper case of one character as the file system sees it: with a
// double-byte code page only ASCII letters (the second byte of a character
// stays); otherwise code page 1252's letters by their one-character
// upper case. No letter becomes two ("\xDF" stays), and no byte is left
// out (a soft hyphen counts).
char Upper(char c, bool single_byte) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
  if (!single_byte) return c;
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<char>(u - 32);
  switch (u) {
    case 0x9A: return '\x8A';  // s with caron
    case 0x9C: return '\x8C';  // oe
    case 0x9E: return '\x8E';  // z with caron
    case 0xFF: return '\x9F';  // y with diaeresis
    default: return c;
  }
}

}  // namespace

bool FakeOs::EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const bool single_byte = !lead_bytes.any();
  for (size_t i = 0; i < a.size(); ++i) {
    if (!single_byte && lead_bytes.IsLead(static_cast<unsigned char>(a[i])) &&
        i + 1 < a.size()) {
      // A double-byte character: both bytes as they are.
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (Upper(a[i], single_byte) != Upper(b[i], single_byte)) return false;
  }
  return true;
}

}  // namespace quillon
