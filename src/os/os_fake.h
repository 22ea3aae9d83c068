// An operating system in memory, for tests: files and folders in a map, a
// console that records what reaches it, a stitcher that only records how it
// was started. Any call can be made to fail with a chosen error code.
#ifndef QUILLON_OS_OS_FAKE_H_
#define QUILLON_OS_OS_FAKE_H_

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "os/os.h"

namespace quillon {

class FakeOs : public Os {
 public:
  // Every kind of call, for fault injection and counting.
  enum class Call {
    kModuleFileName,
    kFullPath,
    kCreateFile,
    kSeek,
    kReadFile,
    kWriteFile,   // file writes only; console writes are kConsoleWrite
    kCloseHandle,
    kFindFile,
    kDeleteFile,
    kConsoleWrite,
    kCreateProcess,
    kWaitForProcess,
    kGetExitCodeProcess,
    kResumeThread,
    kTerminateProcess,
    kCreateJob,
    kAssignProcess,
    kTerminateJob,
    kAddControlHandler,
    kFileInfo,    // FileInfo and FileId: GetFileInformationByHandle
    kSetEndOfFile,
    kJoinJob,
    kCount
  };
  static const char* CallName(Call call);

  // What standard output is: kChar is a console, kNul the NUL device (a
  // character device that is no console).
  enum class StdOut { kChar, kPipe, kDisk, kNone, kInvalid, kUnknownType,
                      kNul };

  FakeOs();

  // --- Setting the scene -------------------------------------------------
  std::string command_line = "Quillon.exe";
  std::string module_file_name = "C:\\Stitch Tools\\Quillon.exe";
  std::string current_folder = "C:\\work";
  StdOut std_out = StdOut::kChar;
  LeadBytes lead_bytes;
  // Texts FormatMessageA gives, by code; codes not here give no text.
  std::map<uint32_t, std::string> system_messages;
  // Whether Quillon has a console; a front end that starts it with
  // DETACHED_PROCESS gives it none.
  bool has_console = true;

  // --- Error boxes ---------------------------------------------------------
  // The process's error mode, as the front end gave it (SEM_... bits).
  uint32_t error_mode = 0;
  // Whether the system has SetThreadErrorMode (Windows 7 and later; false:
  // Vista).
  bool thread_error_mode = true;
  // Drives without media (a card reader, a DVD drive: "D:"). A file call
  // there fails with ERROR_NOT_READY, and first shows the system's box
  // "There is no disk in the drive", which waits for the user, unless
  // SEM_FAILCRITICALERRORS is in the calling thread's or the process's
  // mode (Microsoft's "SetErrorMode", "SetThreadErrorMode").
  std::vector<std::string> drives_without_media;
  int error_boxes = 0;  // boxes shown

  // Which names open a legacy device rather than a file (CON, PRN, AUX,
  // NUL, COM1-COM9, LPT1-LPT9, the superscript digits 1-3 too), in a name
  // with a drive or none, never below "\\?\", "\\.\" or on a share.
  // Windows 10 and earlier: as a name's last piece, in any folder, with any
  // extension ("Naming Files, Paths, and Namespaces": "NUL.txt and
  // NUL.tar.gz are both equivalent to NUL"). Windows 11, as reported (the
  // documents do not say it): NUL so named in any folder, the others only
  // as a name on their own. A device takes what is written and gives
  // nothing to read; GetFileInformationByHandle fails on it.
  enum class DeviceNames { kWindows10, kWindows11 };
  DeviceNames device_names = DeviceNames::kWindows10;

  void AddFolder(const std::string& path);  // and every folder above it
  void AddFile(const std::string& path, const std::string& bytes);
  void SetReadOnly(const std::string& path, bool read_only);
  // A second name for the file at |existing|, as CreateHardLink makes it:
  // both names show the same bytes, and the file counts a link for each.
  void AddHardLink(const std::string& path, const std::string& existing);
  // A symbolic link to a file, and a junction (a folder's link) to a
  // folder: reparse points, which need not exist. An open follows a
  // symbolic link unless it asks for the link itself
  // (FILE_FLAG_OPEN_REPARSE_POINT); a junction is a folder, which an open
  // refuses without FILE_FLAG_BACKUP_SEMANTICS. A delete removes the link,
  // as Windows does.
  void AddSymbolicLink(const std::string& path, const std::string& target);
  void AddJunction(const std::string& path, const std::string& target);
  bool Exists(const std::string& path) const;
  bool IsFolder(const std::string& path) const;
  std::string Contents(const std::string& path) const;  // "" when missing
  std::vector<std::string> Files() const;               // every file's path
  // Bytes that may still be written before the disk is full (-1: no
  // limit); a deleted file's bytes are free again.
  long long free_space = -1;
  // The most one ReadFile gives, as a network share may (0: no limit).
  uint32_t read_piece = 0;

  // Runs before every CreateFile, so a test can act as another process
  // would between two opens of this one.
  std::function<void(const std::string& name, uint32_t access)> before_open;

  // Opens |path| as another process would and keeps it open.
  Handle HoldOpen(const std::string& path, uint32_t access, uint32_t share);
  void Release(Handle handle);

  // --- Faults --------------------------------------------------------------
  // From the |nth| call of |call| on (1 = the next), |count| calls fail
  // with |error| (-1: every later one).
  void FailCall(Call call, uint32_t error, int nth = 1, int count = 1);
  // Every CreateFile of |path| fails with |error|.
  void FailOpen(const std::string& path, uint32_t error);
  // Console writes are refused with |error| (0: accepted again).
  uint32_t console_write_error = 0;
  int calls(Call call) const { return calls_[static_cast<int>(call)]; }
  // With record_calls set, every call in order.
  bool record_calls = false;
  std::vector<Call> call_order;

  // --- The stitcher --------------------------------------------------------
  struct Started {
    std::string command_line;
    uint16_t show_window;
    Handle std_input, std_output, std_error;
    bool suspended = false;  // created with CREATE_SUSPENDED
    bool ran = false;        // it got to run (on_child_run was called)
    bool ended = false;
    bool terminated = false;  // by TerminateProcess or its job
    Handle job = kNullHandle;  // the job it is in: created in it, or assigned
    // The job Quillon itself had joined when it created it (JoinJob): a
    // child is in its creator's job from its creation ("Job Objects").
    Handle own_job = kNullHandle;
    uint32_t exit_code = win::STILL_ACTIVE;
    bool broke_away = false;    // created with CREATE_BREAKAWAY_FROM_JOB
    bool in_outer_job = false;  // in the job that Quillon itself is in
    uint64_t ends_at_us = 0;    // terminated: when it is gone (clock_us)
    uint32_t end_code = 0;      // ... and with which code
    bool detached = false;  // created with DETACHED_PROCESS
    // Ended by its own answer to a console control event: the system's
    // default handler (see stitcher_default_handler).
    bool ended_by_own_handler = false;
    // A console program that a process without a console starts, not
    // detached, gets a console of its own, whose window pops up; its
    // output goes there unless it was given standard handles.
    bool console_window = false;
    uint32_t error_mode = 0;  // the error mode it inherited
  };
  std::vector<Started> started;
  uint32_t child_exit_code = 0;
  // The system can create a process inside a job (Windows 10 and later);
  // when not, such a CreateProcess fails with ERROR_NOT_SUPPORTED.
  bool job_list = true;
  // CreateProcess asked to create inside a job where the system does not
  // document it (job_list false): what happens then is nobody's promise.
  int undocumented_job_lists = 0;
  // Runs while the "child" runs (from its start, or its resume when it was
  // created suspended), so a test can see what it would see. The child
  // ends when it returns, with child_exit_code unless it was ended first.
  std::function<void(const std::string& command_line)> on_child_run;
  // Set when a wait began on a child that was never resumed: on Windows
  // that wait would never end.
  bool waited_forever = false;
  // How long a child takes to end after TerminateProcess or the end of its
  // job: it cannot exit before its pending I/O is done (a dead network
  // share, a pulled disk). 0: at once.
  uint32_t terminate_delay_ms = 0;

  // The job the front end runs Quillon in, if any: every child Quillon
  // creates is in it too, unless it breaks away, which such a job allows
  // or refuses (JOB_OBJECT_LIMIT_BREAKAWAY_OK). A job with
  // JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK creates every child outside it,
  // asked or not ("JOBOBJECT_BASIC_LIMIT_INFORMATION").
  enum class OuterJob { kNone, kBreakawayOk, kNoBreakaway, kSilentBreakaway };
  OuterJob outer_job = OuterJob::kNone;
  // Windows 8 and later nest jobs; before, a process is in one job at most,
  // and assigning one that is already in a job fails with access denied.
  // So does JoinJob for Quillon in the front end's job, or in one of its own.
  bool nested_jobs = true;
  // Stitchers that have neither ended nor been ended (a terminated one that
  // is still finishing its I/O counts as ended): once Quillon has ended
  // (ExitProcess, or the system's end), what it left behind.
  int StitchersLeft();

  // --- Console control events ----------------------------------------------
  // Microsoft's "HandlerRoutine": the handlers run last-registered first
  // until one returns TRUE; if none does, the default handler ends the
  // process. Ctrl+C and Ctrl+Break: TRUE lets the process go on. A close,
  // logoff or shutdown: TRUE, and the system ends the process once the
  // handler returns; FALSE, and the default handler ends it, except that
  // a service's default handler leaves it running on a logoff or a
  // shutdown. Whatever the answer, the system ends the process when the
  // handler has not returned within the event's time-out.
  //
  // Whether Quillon runs in a service (a task set to run whether the user
  // is logged on or not, a build agent, a render service).
  bool service = false;
  // The time-outs ("HandlerRoutine", Timeouts), 5 s unless the user
  // changed them: SPI_GETHUNGAPPTIMEOUT for a close,
  // SPI_GETWAITTOKILLTIMEOUT for a logoff and for a shutdown outside a
  // service, SPI_GETWAITTOKILLSERVICETIMEOUT (20 s) for a shutdown in a
  // service. Ctrl+C and Ctrl+Break have none.
  uint32_t hung_app_timeout_ms = 5000;
  uint32_t wait_to_kill_timeout_ms = 5000;
  uint32_t wait_to_kill_service_timeout_ms = 20000;
  // Windows XP and Server 2003 ("HandlerRoutine" as documented for them):
  // a handler that returns TRUE to a close, logoff or shutdown, or that has
  // not returned when the time-out has passed, has the system show a box
  // that asks the user whether to end the process, rather than end it; the
  // process goes on meanwhile. end_program_boxes counts the boxes.
  bool end_program_box = false;
  int end_program_boxes = 0;
  // The stitcher has no handler of its own, only the system's default
  // one: a running stitcher that shares Quillon's console is ended by
  // Ctrl+C, Ctrl+Break and a close, and by a logoff or a shutdown outside
  // a service, before Quillon's handler is called. False: the double
  // leaves the stitcher's answer to the test.
  bool stitcher_default_handler = false;
  // Runs the handler as the system would, on its own "thread" (here: now,
  // in the middle of whatever the run was doing), gives its result, and
  // does with it what the system does. When the system ends the process,
  // ended_by_system is set and Quillon's handles close (a kill-on-close
  // job ends what is in it, a pending delete completes); every later call
  // of the process fails and changes nothing.
  bool DeliverControlEvent(uint32_t event);
  // Delivers |event| at the start of the |nth| call of |call| (1 = the
  // next), before that call does anything. With |in_flight|, the call has
  // begun and takes its time (a stalled share, a scanner): the handler runs
  // while the run's thread stands in it, and the call completes whatever
  // the system does with the answer. A process ended meanwhile has its
  // threads marked for termination and exits only once what they are in is
  // completed or cancelled ("Terminating a Process", "TerminateProcess"):
  // the double completes the call, the case that can leave something, and
  // the process's handles close once it is done. Without |in_flight|, a
  // process ended before the call never makes it: the call fails.
  void ControlEventAt(Call call, int nth, uint32_t event,
                      bool in_flight = false);
  // A front end's Cancel, taskkill /F, "End process": TerminateProcess on
  // Quillon. No handler runs; the process ends where it stands and its
  // handles close ("Terminating a Process"): a kill-on-close job ends what
  // is in it, and nothing else Quillon started ends with it. At the start
  // of the |nth| call of |call|, in flight or not, as for ControlEventAt.
  void TerminateQuillon();
  void TerminateQuillonAt(Call call, int nth, bool in_flight = false);
  // Quillon's main has returned: the process exits ("ExitProcess"), its
  // handles close (a kill-on-close job ends what is still in it) and
  // nothing more of it runs. After an end by the system, its handles are
  // closed already.
  void ExitProcess();
  ControlHandler control_handler = nullptr;
  // Runs when the handler has returned, before the system acts on its
  // answer.
  std::function<void(uint32_t event, bool handled)> after_handler;
  bool ended_by_system = false;
  // Why: "its handler's TRUE", "the default handler", "the time-out",
  // "TerminateProcess" (TerminateQuillon), or, for a kill-on-close job that
  // Quillon is in, "the close of its own job" or "TerminateJobObject".
  std::string end_reason;
  // The process's exit code then: STATUS_CONTROL_C_EXIT, as the default
  // handler gives it.
  uint32_t system_exit_code = 0;

  // --- Which Windows ---------------------------------------------------------
  // Sets what differs between versions of Windows, as each documents it:
  // job_list (Windows 10 and later), nested_jobs (8 and later),
  // thread_error_mode (7 and later), and on Windows XP and Server 2003,
  // which have none of these nor any call Vista added, the console
  // events' time-outs (5 s for a close, 20 s for a logoff or a shutdown)
  // and the box they show (end_program_box).
  enum class Windows { kXp, kVista, k7, k8, k10 };
  void ModelWindows(Windows windows);

  // --- What happened -------------------------------------------------------
  std::string console;                    // every byte written to stdout
  // What a console shows of it, in UTF-8: WriteFile's bytes read in the
  // console's code page (the OEM code page, 850 in Western Europe), text
  // written as text read in the ANSI code page (1252 here) (Microsoft's
  // "WriteConsole function"). Only while standard output is a console.
  std::string screen;
  std::vector<std::string> console_writes;  // each write to stdout
  uint32_t slept_ms = 0;  // what the Sleeps asked for, added up
  // The clock that TickCount reads, in microseconds. A Sleep moves it on
  // by what it asked for or, with |timer_tick_us| set, by the whole timer
  // ticks that cover it, as Windows does (15,625 us by default there).
  uint64_t clock_us = 0;
  uint32_t timer_tick_us = 0;
  // How long each DeleteFile takes on the clock (a slow share): 0, none.
  uint32_t delete_ms = 0;
  // Runs after every Sleep, so a test can act as another thread would
  // while this one sleeps.
  std::function<void()> on_sleep;
  // Files, suspended children's threads and jobs still open (process
  // handles are left to the end of the process, and so are the jobs
  // Quillon itself is in).
  int open_handles() const;
  // What changed the machine, in order: "open KEY", "delete KEY",
  // "console BYTES", "start COMMAND LINE", "start in job COMMAND LINE",
  // "create job", "assign job",
  // "resume", "wait", "terminate", "terminate job", "close job",
  // "event N" (KEY: the name in upper case).
  std::vector<std::string> journal;

  // --- Os ------------------------------------------------------------------
  std::string CommandLine() override { return command_line; }
  bool ModuleFileName(std::string* path) override;
  bool FullPath(const std::string& path, std::string* full) override;
  Handle CreateFile(const std::string& name, uint32_t access, uint32_t share,
                    uint32_t disposition, uint32_t attributes) override;
  bool Seek(Handle file, int64_t offset, uint32_t method,
            uint64_t* position) override;
  bool ReadFile(Handle file, void* buffer, uint32_t size,
                uint32_t* read) override;
  bool WriteFile(Handle handle, const void* data, uint32_t size,
                 uint32_t* written) override;
  bool CloseHandle(Handle handle) override;
  bool FindFile(const std::string& name, uint32_t* attributes) override;
  bool DeleteFile(const std::string& name) override;
  bool FileInfo(Handle file, uint32_t* attributes, uint32_t* links) override;
  bool SetEndOfFile(Handle file) override;
  // A file keeps its index through renames and hard links; a copy made
  // with AddFile is another file. Each drive (or share) is a volume.
  bool FileId(Handle file, FileIdentity* id) override;
  Handle StdOutput() override;
  uint32_t FileType(Handle handle) override;
  bool CreatesInJob() override { return job_list; }
  bool CreateProcess(const std::string& command_line, uint16_t show_window,
                     Handle std_input, Handle std_output, Handle std_error,
                     Handle job, Handle* process, Handle* thread) override;
  bool ResumeThread(Handle thread) override;
  bool TerminateProcess(Handle process, uint32_t exit_code) override;
  bool WaitForProcess(Handle process) override;
  bool WaitForProcessFor(Handle process, uint32_t milliseconds) override;
  bool GetExitCodeProcess(Handle process, uint32_t* code) override;
  bool CreateKillOnCloseJob(Handle* job) override;
  bool AssignProcessToJob(Handle job, Handle process) override;
  bool JoinJob(Handle job) override;
  bool TerminateJob(Handle job, uint32_t exit_code) override;
  void BreakAwayFromJob(bool on) override { breakaway_ = on; }
  bool AddControlHandler(ControlHandler handler) override;
  uint32_t LastError() override { return last_error_; }
  std::string SystemMessage(uint32_t code) override;
  void Sleep(uint32_t milliseconds) override;
  uint64_t TickCount() override { return clock_us / 1000; }
  bool EqualIgnoringCase(std::string_view a, std::string_view b) override;
  LeadBytes ReadLeadBytes() override { return lead_bytes; }
  Handle StdInput() override { return kStdInHandle; }
  Handle StdError() override { return kStdErrHandle; }
  bool HasConsole() override { return has_console; }
  void DetachChildren() override { detach_children_ = true; }
  bool IsConsole(Handle handle) override;
  bool WriteConsoleText(Handle console, std::string_view text) override;
  void FailCriticalErrors() override;
  static constexpr Handle kStdInHandle = 3;
  static constexpr Handle kStdErrHandle = 11;

 private:
  struct Entry {
    bool folder = false;
    // Deleted while open with FILE_SHARE_DELETE: the name goes when the
    // last handle closes ("DeleteFile"); opens fail meanwhile.
    bool delete_pending = false;
    bool read_only = false;
    std::string bytes;
    std::string same_as;  // a hard link: the key that holds the bytes
    std::string target;   // a symbolic link or junction: where it points
    uint64_t index = 0;   // the file's index on its volume (FileId)
  };
  enum class Kind { kFile, kDevice, kProcess, kThread, kJob };
  struct Open {
    std::string key;  // the entry, or "" for the other kinds
    uint32_t access = 0;
    uint32_t share = 0;
    uint64_t position = 0;
    Kind kind = Kind::kFile;
    size_t child = 0;  // kProcess, kThread: the index in started
    bool others = false;  // another process's (HoldOpen), not Quillon's
  };
  struct ScheduledEvent {
    Call call;
    int nth;
    uint32_t event;
    bool in_flight;
    bool terminate;  // TerminateQuillonAt: no event, the end
  };
  struct Fault {
    int skip;   // calls still to pass before the first failure
    int count;  // failures still to come (-1: no end)
    uint32_t error;
  };

  static std::string Key(const std::string& path);
  static std::string Parent(const std::string& path);
  // The key that holds the bytes of the file named |key|, and the number
  // of names that file has.
  std::string FileKey(const std::string& key) const;
  uint32_t Links(const std::string& file_key) const;
  bool Fails(Call call);  // counts the call; true when it must fail
  // CreateProcess as Windows does it, below the seam's error mode.
  bool Create(const std::string& command_line, uint16_t show_window,
              Handle std_input, Handle std_output, Handle std_error,
              Handle job, Handle* process, Handle* thread);
  void RunChild(size_t child);
  void EndChild(size_t child, uint32_t code, bool terminated);
  // A terminated child whose time has come is gone.
  void Settle(Started& child);
  Started* ChildOf(Handle handle, Kind kind);
  // Closes Quillon's handle |it| as CloseHandle does, with no fault.
  void CloseOpen(std::map<Handle, Open>::iterator it);
  // Removes the name |key| (an entry that is no folder) from its folder.
  void RemoveName(const std::string& key);
  // The system ends the process (see DeliverControlEvent), for |reason|.
  // During a call in flight, its handles close once that call is done.
  void EndProcess(const char* reason);
  // Every handle of the process closes (a kill-on-close job ends what is in
  // it); FinishEnding does it for an end that a call in flight deferred.
  void Rundown();
  void FinishEnding();
  // While a handler runs: the process ends when its time-out has passed.
  void CheckDeadline();
  uint32_t TimeoutMs(uint32_t event) const;
  // Whether the system's default handler ends the process on |event|.
  bool DefaultHandlerEnds(uint32_t event) const;
  bool Fail(uint32_t error) {
    last_error_ = error;
    return false;
  }

  std::map<std::string, Entry> entries_;  // by Key()
  std::map<Handle, Open> handles_;
  std::map<std::string, uint32_t> failing_opens_;
  std::vector<std::pair<Call, Fault>> faults_;
  std::vector<ScheduledEvent> events_;
  int calls_[static_cast<int>(Call::kCount)] = {};
  Handle next_handle_ = 100;
  uint64_t next_index_ = 1;
  uint32_t last_error_ = 0;
  bool breakaway_ = false;
  bool ended_ = false;          // the system has ended the process
  bool in_flight_ = false;      // a call in flight is being interrupted
  bool rundown_pending_ = false;  // its handles close when it is done
  // The jobs Quillon has joined, outermost first.
  std::vector<Handle> own_jobs_;
  uint64_t deadline_us_ = 0;    // while a handler runs: its time-out
  static constexpr Handle kStdOutHandle = 7;
  // A console write: the fault and refusal checks of WriteFile to the
  // console, and the record of it.
  bool ConsoleWrite(const char* bytes, uint32_t size, bool as_text);
  // True (with ERROR_NOT_READY) for a file call on a drive without media.
  bool NoMedia(const std::string& name);
  bool OpensDevice(const std::string& name) const;
  bool detach_children_ = false;
  bool thread_quiet_ = false;     // the run's thread and the handler's
  bool vista_quiet_ = false;      // the process's mode, Vista's way
  uint32_t started_error_mode_ = 0;
};

}  // namespace quillon

#endif  // QUILLON_OS_OS_FAKE_H_
