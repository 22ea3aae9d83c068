#include "os/os_fake.h"

#include <algorithm>
#include <cstring>

namespace quillon {

const char* FakeOs::CallName(Call call) {
  static const char* const kNames[] = {
      "ModuleFileName", "FullPath",      "CreateFile",
      "Seek",      "ReadFile",      "WriteFile",
      "CloseHandle",    "FindFile",      "DeleteFile",
      "ConsoleWrite",   "CreateProcess", "WaitForProcess",
      "GetExitCodeProcess", "ResumeThread", "TerminateProcess",
      "CreateJob",      "AssignProcess", "TerminateJob",
      "AddControlHandler", "FileInfo",     "SetEndOfFile",
      "JoinJob"};
  static_assert(sizeof(kNames) / sizeof(kNames[0]) ==
                static_cast<size_t>(Call::kCount));
  return kNames[static_cast<int>(call)];
}

FakeOs::FakeOs() {
  system_messages[2] = "The system cannot find the file specified.\r\n";
  system_messages[3] = "The system cannot find the path specified.\r\n";
  system_messages[5] = "Access denied.\r\n";
  system_messages[32] =
      "The process cannot access the file because it is being used by "
      "another process.\r\n";
  system_messages[112] = "There is not enough space on the disk.\r\n";
  AddFolder("C:\\");
}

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

int FakeOs::open_handles() const {
  int n = 0;
  for (const auto& [h, open] : handles_)
    if (open.kind != Kind::kProcess &&
        std::find(own_jobs_.begin(), own_jobs_.end(), h) == own_jobs_.end())
      ++n;
  return n;
}

void FakeOs::FailCall(Call call, uint32_t error, int nth, int count) {
  faults_.push_back({call, Fault{nth - 1, count, error}});
}

void FakeOs::FailOpen(const std::string& path, uint32_t error) {
  failing_opens_[Key(path)] = error;
}

void FakeOs::ControlEventAt(Call call, int nth, uint32_t event,
                            bool in_flight) {
  events_.push_back({call, calls(call) + nth, event, in_flight, false});
}

void FakeOs::TerminateQuillonAt(Call call, int nth, bool in_flight) {
  events_.push_back({call, calls(call) + nth, 0, in_flight, true});
}

void FakeOs::TerminateQuillon() {
  journal.push_back("terminate Quillon");
  EndProcess("TerminateProcess");
}

void FakeOs::ExitProcess() {
  FinishEnding();
  if (ended_) return;
  ended_ = true;
  journal.push_back("exit");
  Rundown();
}

int FakeOs::StitchersLeft() {
  int left = 0;
  for (Started& c : started) {
    Settle(c);
    if (!c.ended && c.ends_at_us == 0) ++left;
  }
  return left;
}

uint32_t FakeOs::TimeoutMs(uint32_t event) const {
  switch (event) {
    case win::CTRL_CLOSE_EVENT: return hung_app_timeout_ms;
    case win::CTRL_LOGOFF_EVENT: return wait_to_kill_timeout_ms;
    case win::CTRL_SHUTDOWN_EVENT:
      return service ? wait_to_kill_service_timeout_ms
                     : wait_to_kill_timeout_ms;
    default: return 0;  // Ctrl+C, Ctrl+Break
  }
}

bool FakeOs::DefaultHandlerEnds(uint32_t event) const {
  if (event == win::CTRL_LOGOFF_EVENT || event == win::CTRL_SHUTDOWN_EVENT)
    return !service;
  return true;
}

bool FakeOs::DeliverControlEvent(uint32_t event) {
  journal.push_back("event " + std::to_string(event));
  if (stitcher_default_handler) {
    for (size_t i = 0; i < started.size(); ++i) {
      Started& c = started[i];
      Settle(c);
      if (!c.ran || c.ended || c.detached || !DefaultHandlerEnds(event))
        continue;
      c.ended_by_own_handler = true;
      EndChild(i, win::STATUS_CONTROL_C_EXIT, false);
    }
  }
  if (ended_) return false;  // no thread of it left to call
  const uint64_t outer_deadline = deadline_us_;
  const uint32_t timeout = TimeoutMs(event);
  deadline_us_ = timeout == 0 ? 0 : clock_us + uint64_t{timeout} * 1000;
  const bool handled = control_handler && control_handler(event);
  CheckDeadline();  // it returned too late
  deadline_us_ = outer_deadline;
  if (after_handler) after_handler(event, handled);
  const bool closing = event == win::CTRL_CLOSE_EVENT ||
                       event == win::CTRL_LOGOFF_EVENT ||
                       event == win::CTRL_SHUTDOWN_EVENT;
  if (handled && closing && end_program_box && !ended_) {
    ++end_program_boxes;  // the user is asked; the process goes on
    journal.push_back("end program box");
    return handled;
  }
  if (handled && closing) EndProcess("its handler's TRUE");
  if (!handled && DefaultHandlerEnds(event)) EndProcess("the default handler");
  return handled;
}

void FakeOs::CheckDeadline() {
  if (deadline_us_ == 0 || clock_us < deadline_us_) return;
  if (!end_program_box) {
    EndProcess("the time-out");
    return;
  }
  deadline_us_ = 0;  // one box; the handler goes on meanwhile
  ++end_program_boxes;
  journal.push_back("end program box");
}

void FakeOs::ModelWindows(Windows windows) {
  job_list = windows >= Windows::k10;
  nested_jobs = windows >= Windows::k8;
  thread_error_mode = windows >= Windows::k7;
  end_program_box = windows == Windows::kXp;
  if (windows == Windows::kXp) {
    // "5 seconds for CTRL_CLOSE_EVENT, and 20 seconds for
    // CTRL_LOGOFF_EVENT or CTRL_SHUTDOWN_EVENT".
    hung_app_timeout_ms = 5000;
    wait_to_kill_timeout_ms = 20000;
    wait_to_kill_service_timeout_ms = 20000;
  }
}

void FakeOs::EndProcess(const char* reason) {
  if (ended_) return;
  ended_ = true;
  ended_by_system = true;
  end_reason = reason;
  system_exit_code = win::STATUS_CONTROL_C_EXIT;
  journal.push_back("ended by the system");
  // A thread inside a system call finishes it before the process is gone
  // ("Terminating a Process": its threads are marked for termination;
  // "TerminateProcess": it cannot exit before its pending I/O is completed
  // or cancelled); what the call creates is the process's until then.
  if (in_flight_)
    rundown_pending_ = true;
  else
    Rundown();
}

void FakeOs::Rundown() {
  // Every handle of the process closes with it.
  for (auto it = handles_.begin(); it != handles_.end();) {
    auto next = std::next(it);
    if (!it->second.others) CloseOpen(it);
    it = next;
  }
}

void FakeOs::FinishEnding() {
  if (!rundown_pending_ || in_flight_) return;
  rundown_pending_ = false;
  Rundown();
}

bool FakeOs::Fails(Call call) {
  int n = ++calls_[static_cast<int>(call)];
  if (record_calls) call_order.push_back(call);
  FinishEnding();  // the call in flight before this one is done
  CheckDeadline();
  if (ended_) {
    last_error_ = 1067;  // ERROR_PROCESS_ABORTED
    return true;
  }
  bool in_flight = false;
  for (size_t i = 0; i < events_.size(); ++i) {
    if (events_[i].call != call || events_[i].nth != n) continue;
    const ScheduledEvent e = events_[i];
    events_.erase(events_.begin() + i);
    in_flight = e.in_flight;
    in_flight_ = in_flight;
    if (e.terminate)
      TerminateQuillon();
    else
      DeliverControlEvent(e.event);  // may call in again: erased first
    in_flight_ = false;
    break;
  }
  if (ended_ && !in_flight) {
    last_error_ = 1067;  // ERROR_PROCESS_ABORTED
    return true;
  }
  bool fails = false;
  for (auto& [c, fault] : faults_) {
    if (c != call || fault.count == 0) continue;
    if (fault.skip > 0) {
      --fault.skip;
      continue;
    }
    if (fault.count > 0) --fault.count;
    if (!fails) last_error_ = fault.error;
    fails = true;
  }
  return fails;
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

bool FakeOs::ModuleFileName(std::string* path) {
  if (Fails(Call::kModuleFileName)) return false;
  *path = module_file_name;
  return true;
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

bool FakeOs::CloseHandle(Handle handle) {
  auto it = handles_.find(handle);
  if (Fails(Call::kCloseHandle)) {
    // A failed close still lets the handle go, unless the process is gone.
    if (it != handles_.end() && !ended_) CloseOpen(it);
    return false;
  }
  if (it == handles_.end()) return Fail(win::ERROR_INVALID_HANDLE);
  CloseOpen(it);
  return true;
}

void FakeOs::CloseOpen(std::map<Handle, Open>::iterator it) {
  const Handle handle = it->first;
  const std::string key = it->second.key;
  bool own = false;
  if (it->second.kind == Kind::kJob) {
    // The last handle to a kill-on-close job: whatever is left in it ends.
    journal.push_back("close job");
    for (size_t i = 0; i < started.size(); ++i)
      if ((started[i].job == handle || started[i].own_job == handle) &&
          !started[i].ended)
        EndChild(i, 0, true);
    own = std::find(own_jobs_.begin(), own_jobs_.end(), handle) !=
          own_jobs_.end();
  }
  handles_.erase(it);
  // Quillon itself is in it: it ends too (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE,
  // "JOBOBJECT_BASIC_LIMIT_INFORMATION": all processes in the job).
  if (own) EndProcess("the close of its own job");
  if (key.empty()) return;
  for (const auto& [h, open] : handles_)
    if (open.key == key) return;
  // The last handle of a file: names deleted meanwhile go now.
  std::vector<std::string> pending;
  for (const auto& [k, entry] : entries_)
    if (entry.delete_pending && FileKey(k) == key) pending.push_back(k);
  for (const std::string& k : pending) RemoveName(k);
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

Handle FakeOs::StdOutput() {
  switch (std_out) {
    case StdOut::kNone: return kNullHandle;
    case StdOut::kInvalid: return kInvalidHandle;
    default: return kStdOutHandle;
  }
}

uint32_t FakeOs::FileType(Handle handle) {
  if (handle != kStdOutHandle) return win::FILE_TYPE_DISK;
  switch (std_out) {
    case StdOut::kChar: return win::FILE_TYPE_CHAR;
    case StdOut::kNul: return win::FILE_TYPE_CHAR;
    case StdOut::kPipe: return win::FILE_TYPE_PIPE;
    case StdOut::kDisk: return win::FILE_TYPE_DISK;
    default: return win::FILE_TYPE_UNKNOWN;
  }
}

FakeOs::Started* FakeOs::ChildOf(Handle handle, Kind kind) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second.kind != kind) return nullptr;
  return &started[it->second.child];
}

void FakeOs::EndChild(size_t child, uint32_t code, bool terminated) {
  Started& c = started[child];
  if (c.ended || c.ends_at_us != 0) return;  // gone, or going
  if (terminated && terminate_delay_ms != 0) {
    c.terminated = true;
    c.ends_at_us = clock_us + uint64_t{terminate_delay_ms} * 1000;
    c.end_code = code;
    return;
  }
  c.ended = true;
  c.terminated = terminated;
  c.exit_code = code;
}

void FakeOs::Settle(Started& c) {
  if (c.ended || c.ends_at_us == 0 || clock_us < c.ends_at_us) return;
  c.ended = true;
  c.exit_code = c.end_code;
}

void FakeOs::RunChild(size_t child) {
  started[child].ran = true;
  std::string line = started[child].command_line;
  if (on_child_run) on_child_run(line);
  EndChild(child, child_exit_code, false);
}

bool FakeOs::CreateProcess(const std::string& command_line,
                           uint16_t show_window, Handle std_input,
                           Handle std_output, Handle std_error, Handle job,
                           Handle* process, Handle* thread) {
  // The seam's way on Vista: for the moment of the start, the process's
  // error mode is the one Quillon was started with.
  const uint32_t mode = error_mode;
  if (vista_quiet_) error_mode = started_error_mode_;
  const bool created = Create(command_line, show_window, std_input,
                              std_output, std_error, job, process, thread);
  if (vista_quiet_) error_mode = mode;
  return created;
}

bool FakeOs::Create(const std::string& command_line, uint16_t show_window,
                    Handle std_input, Handle std_output, Handle std_error,
                    Handle job, Handle* process, Handle* thread) {
  if (Fails(Call::kCreateProcess)) return false;
  if (job != kNullHandle) {
    if (!job_list) {
      ++undocumented_job_lists;
      return Fail(50);  // ERROR_NOT_SUPPORTED
    }
    auto it = handles_.find(job);
    if (it == handles_.end() || it->second.kind != Kind::kJob)
      return Fail(win::ERROR_INVALID_HANDLE);
  }
  // "Process Creation Flags", CREATE_BREAKAWAY_FROM_JOB: the job Quillon
  // is in must allow it; its own does not (nor its job list's: "Nested
  // Jobs", the immediate job decides).
  if (breakaway_ &&
      (outer_job == OuterJob::kNoBreakaway || !own_jobs_.empty()))
    return Fail(win::ERROR_ACCESS_DENIED);
  Started s{command_line, show_window, std_input, std_output, std_error};
  s.suspended = thread != nullptr;
  s.job = job;
  s.broke_away = breakaway_;
  if (!breakaway_ && !own_jobs_.empty()) s.own_job = own_jobs_.back();
  // A silent breakaway is the immediate job's to allow: inside a job of
  // Quillon's own, the child stays in the front end's job too.
  s.in_outer_job = !breakaway_ && outer_job != OuterJob::kNone &&
                   (outer_job != OuterJob::kSilentBreakaway ||
                    !own_jobs_.empty());
  s.detached = detach_children_;
  s.console_window = !has_console && !detach_children_;
  // "GetErrorMode": a child inherits the process's error mode as it
  // stands at the moment it is created.
  s.error_mode = error_mode;
  started.push_back(s);
  size_t child = started.size() - 1;
  journal.push_back((job != kNullHandle ? "start in job " : "start ") +
                    command_line);
  Handle h = next_handle_++;
  handles_[h] = Open{"", 0, 0, 0, Kind::kProcess, child};
  *process = h;
  if (thread) {
    Handle t = next_handle_++;
    handles_[t] = Open{"", 0, 0, 0, Kind::kThread, child};
    *thread = t;
  } else {
    RunChild(child);
  }
  return true;
}

bool FakeOs::ResumeThread(Handle thread) {
  if (Fails(Call::kResumeThread)) return false;
  Started* c = ChildOf(thread, Kind::kThread);
  if (!c) return Fail(win::ERROR_INVALID_HANDLE);
  journal.push_back("resume");
  if (!c->ran && !c->ended) RunChild(handles_[thread].child);
  return true;
}

bool FakeOs::TerminateProcess(Handle process, uint32_t exit_code) {
  if (Fails(Call::kTerminateProcess)) return false;
  Started* c = ChildOf(process, Kind::kProcess);
  if (!c) return Fail(win::ERROR_INVALID_HANDLE);
  // "TerminateProcess": once the process has ended, the call fails.
  Settle(*c);
  if (c->ended) return Fail(win::ERROR_ACCESS_DENIED);
  journal.push_back("terminate");
  EndChild(handles_[process].child, exit_code, true);
  return true;
}

bool FakeOs::WaitForProcess(Handle process) {
  if (Fails(Call::kWaitForProcess)) return false;
  Started* c = ChildOf(process, Kind::kProcess);
  if (!c) return Fail(win::ERROR_INVALID_HANDLE);
  journal.push_back("wait");
  // A terminated child that is still going: the wait lasts until it is gone.
  if (!c->ended && c->ends_at_us != 0) {
    clock_us = std::max(clock_us, c->ends_at_us);
    Settle(*c);
  }
  if (!c->ended && !c->ran) waited_forever = true;
  return true;
}

bool FakeOs::WaitForProcessFor(Handle process, uint32_t milliseconds) {
  if (Fails(Call::kWaitForProcess)) return false;
  Started* c = ChildOf(process, Kind::kProcess);
  if (!c) return Fail(win::ERROR_INVALID_HANDLE);
  journal.push_back("wait up to " + std::to_string(milliseconds));
  const uint64_t until = clock_us + uint64_t{milliseconds} * 1000;
  // Only a terminated child ends while the caller waits here; one that
  // runs (the caller is its control event) or was never resumed does not.
  if (!c->ended && c->ends_at_us != 0 && c->ends_at_us <= until) {
    clock_us = std::max(clock_us, c->ends_at_us);
    Settle(*c);
  }
  if (c->ended) return true;
  clock_us = until;
  return Fail(win::WAIT_TIMEOUT);
}

bool FakeOs::GetExitCodeProcess(Handle process, uint32_t* code) {
  if (Fails(Call::kGetExitCodeProcess)) return false;
  Started* c = ChildOf(process, Kind::kProcess);
  if (!c) return Fail(win::ERROR_INVALID_HANDLE);
  Settle(*c);
  *code = c->exit_code;
  return true;
}

bool FakeOs::CreateKillOnCloseJob(Handle* job) {
  if (Fails(Call::kCreateJob)) return false;
  Handle h = next_handle_++;
  handles_[h] = Open{"", 0, 0, 0, Kind::kJob, 0};
  journal.push_back("create job");
  *job = h;
  return true;
}

bool FakeOs::AssignProcessToJob(Handle job, Handle process) {
  if (Fails(Call::kAssignProcess)) return false;
  Started* c = ChildOf(process, Kind::kProcess);
  auto it = handles_.find(job);
  if (!c || it == handles_.end() || it->second.kind != Kind::kJob)
    return Fail(win::ERROR_INVALID_HANDLE);
  // Before Windows 8 a process is in one job at most: the outer job holds
  // every child that did not break away from it.
  if (!nested_jobs &&
      (c->in_outer_job || c->job != kNullHandle || c->own_job != kNullHandle))
    return Fail(win::ERROR_ACCESS_DENIED);
  journal.push_back("assign job");
  c->job = job;
  return true;
}

bool FakeOs::JoinJob(Handle job) {
  if (Fails(Call::kJoinJob)) return false;
  auto it = handles_.find(job);
  if (it == handles_.end() || it->second.kind != Kind::kJob)
    return Fail(win::ERROR_INVALID_HANDLE);
  // "AssignProcessToJobObject": before Windows 8, a process already in a
  // job (the front end's, one of its own) is refused.
  if (!nested_jobs && (outer_job != OuterJob::kNone || !own_jobs_.empty()))
    return Fail(win::ERROR_ACCESS_DENIED);
  journal.push_back("join job");
  own_jobs_.push_back(job);
  return true;
}

bool FakeOs::TerminateJob(Handle job, uint32_t exit_code) {
  if (Fails(Call::kTerminateJob)) return false;
  auto it = handles_.find(job);
  if (it == handles_.end() || it->second.kind != Kind::kJob)
    return Fail(win::ERROR_INVALID_HANDLE);
  journal.push_back("terminate job");
  for (size_t i = 0; i < started.size(); ++i)
    if (started[i].job == job || started[i].own_job == job)
      EndChild(i, exit_code, true);
  // "TerminateJobObject": every process in the job, Quillon too.
  if (std::find(own_jobs_.begin(), own_jobs_.end(), job) != own_jobs_.end())
    EndProcess("TerminateJobObject");
  return true;
}

bool FakeOs::AddControlHandler(ControlHandler handler) {
  if (Fails(Call::kAddControlHandler)) return false;
  control_handler = handler;
  return true;
}

void FakeOs::Sleep(uint32_t milliseconds) {
  FinishEnding();
  slept_ms += milliseconds;
  uint64_t us = uint64_t{milliseconds} * 1000;
  if (timer_tick_us != 0)
    us = (us + timer_tick_us - 1) / timer_tick_us * timer_tick_us;
  clock_us += us;
  CheckDeadline();
  if (on_sleep) on_sleep();
}

std::string FakeOs::SystemMessage(uint32_t code) {
  auto it = system_messages.find(code);
  return it == system_messages.end() ? std::string() : it->second;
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

void FakeOs::FailCriticalErrors() {
  if (thread_error_mode) {
    thread_quiet_ = true;
  } else if (!vista_quiet_) {
    started_error_mode_ = error_mode;
    error_mode |= win::SEM_FAILCRITICALERRORS;
    vista_quiet_ = true;
  }
}

bool FakeOs::IsConsole(Handle handle) {
  return handle == kStdOutHandle && std_out == StdOut::kChar;
}

namespace {

// Bytes 0x80-0xFF of the OEM code page 850, as Unicode.
const uint16_t kOem850[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF,
    0xEE, 0xEC, 0xC4, 0xC5, 0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9,
    0xFF, 0xD6, 0xDC, 0xF8, 0xA3, 0xD8, 0xD7, 0x192, 0xE1, 0xED, 0xF3, 0xFA,
    0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAE, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0xC1, 0xC2, 0xC0, 0xA9, 0x2563,
    0x2551, 0x2557, 0x255D, 0xA2, 0xA5, 0x2510, 0x2514, 0x2534, 0x252C,
    0x251C, 0x2500, 0x253C, 0xE3, 0xC3, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0xA4, 0xF0, 0xD0, 0xCA, 0xCB, 0xC8, 0x131, 0xCD,
    0xCE, 0xCF, 0x2518, 0x250C, 0x2588, 0x2584, 0xA6, 0xCC, 0x2580, 0xD3,
    0xDF, 0xD4, 0xD2, 0xF5, 0xD5, 0xB5, 0xFE, 0xDE, 0xDA, 0xDB, 0xD9, 0xFD,
    0xDD, 0xAF, 0xB4, 0xAD, 0xB1, 0x2017, 0xBE, 0xB6, 0xA7, 0xF7, 0xB8, 0xB0,
    0xA8, 0xB7, 0xB9, 0xB3, 0xB2, 0x25A0, 0xA0};

// Bytes 0x80-0x9F of the ANSI code page 1252, as Unicode (0xA0 on is
// Latin-1; the five unused bytes map to themselves, as Windows does).
const uint16_t kAnsi1252[32] = {
    0x20AC, 0x81,   0x201A, 0x192,  0x201E, 0x2026, 0x2020, 0x2021,
    0x2C6,  0x2030, 0x160,  0x2039, 0x152,  0x8D,   0x17D,  0x8F,
    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x2DC,  0x2122, 0x161,  0x203A, 0x153,  0x9D,   0x17E,  0x178};

std::string Utf8(uint16_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// What a console shows of |bytes| read in code page 850 (|oem|) or 1252.
std::string Shown(const char* bytes, size_t size, bool oem) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    uint16_t c = b;
    if (b >= 0x80 && oem) c = kOem850[b - 0x80];
    if (b >= 0x80 && b < 0xA0 && !oem) c = kAnsi1252[b - 0x80];
    out += Utf8(c);
  }
  return out;
}

}  // namespace

bool FakeOs::ConsoleWrite(const char* bytes, uint32_t size, bool as_text) {
  if (Fails(Call::kConsoleWrite)) return false;
  if (console_write_error) return Fail(console_write_error);
  console.append(bytes, size);
  console_writes.emplace_back(bytes, size);
  journal.push_back("console " + console_writes.back());
  if (std_out == StdOut::kChar) screen += Shown(bytes, size, !as_text);
  return true;
}

bool FakeOs::WriteConsoleText(Handle console_handle, std::string_view text) {
  if (!IsConsole(console_handle)) return Fail(win::ERROR_INVALID_HANDLE);
  return ConsoleWrite(text.data(), static_cast<uint32_t>(text.size()), true);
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
