// The double's common ground: its calls by name, their faults and the
// events due at a call, the handle table, the system's messages, the clock,
// the error mode and which Windows it plays.
#include "os/os_fake.h"

#include <algorithm>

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

bool FakeOs::ModuleFileName(std::string* path) {
  if (Fails(Call::kModuleFileName)) return false;
  *path = module_file_name;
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

void FakeOs::FailCriticalErrors() {
  if (thread_error_mode) {
    thread_quiet_ = true;
  } else if (!vista_quiet_) {
    started_error_mode_ = error_mode;
    error_mode |= win::SEM_FAILCRITICALERRORS;
    vista_quiet_ = true;
  }
}

}  // namespace quillon
