// The double's processes: the stitcher's start, run, waits and end, the
// jobs, and Quillon's own end.
#include "os/os_fake.h"

#include <algorithm>

namespace quillon {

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

}  // namespace quillon
