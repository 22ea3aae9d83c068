#!/usr/bin/env python3
"""Puts small deliberate faults into a copy of the tree, one at a time, and
says which test catches each: a check of the tests, not a test of Quillon.

    tests/tools/mutate.py [--work DIR] [--only NAME ...] [--all-groups]
                          [--no-baseline] [--list]

The tree (the files git knows, as they stand in the worktree, uncommitted
changes included) is copied to DIR (default /tmp/quillon-mutate), built
there with the presets a fault needs, and checked first without any fault
(the baseline: each group of tests must pass as it is). Then each fault is
put in, the presets it needs are built again, its groups of tests run in
turn, and the file is put back. A fault is caught when a group fails (or
the build does); the first group that fails ends its turn unless
--all-groups is given. The table at the end names, for each fault, the file
it was put into and the tests that failed.

Each fault runs only the few tests that can see it: the machine is shared,
and the whole suite under Wine takes far longer. It is not part of the test
suite, and nothing registers it there.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

# Groups of tests: (preset, ctest regular expression). Native unit tests are
# named Suite.Test; the Windows build runs unit_tests, win32_tests and the
# end-to-end files under Wine.
NATIVE_LOG = ("native", r"^(WriteLog|RetryLimit|HeldRecords|MainRun)\.")
NATIVE_RUN = ("native", r"^(MainRun|ScanParameters|SplitParameters|"
              r"ComposeCommandLine|QuoteParameter|ExecAndWait|Stop)\.")
NATIVE_STOP = ("native", r"^Stop\.")
NATIVE_NAMES = ("native", r"^(FixImageName|NameReading|ImageNameOf|"
                r"ScriptPass|ScriptPassDevices|FixImageLine)\.")
NATIVE_DOUBLE = ("native", r"^FakeOs\.")
NATIVE_LAUNCH = ("native", r"^(ExecAndWait|FrontEnd|FaultSweep)\.")
WIN32_TESTS = ("windows", r"^win32_tests$")
E2E_PASSTHROUGH = ("windows", r"^e2e\.test_passthrough$")
E2E_RESOLUTION = ("windows", r"^e2e\.test_resolution$")
E2E_STOP = ("windows", r"^e2e\.test_stop$")
E2E_FRONT_END = ("windows", r"^e2e\.test_front_end$")
E2E_NAMES = ("windows", r"^e2e\.test_names$")
E2E_AROUND = ("windows", r"^e2e\.test_around_the_stitch$")
NATIVE_MESSAGES = ("native", r"^messages$")
NATIVE_DOCS = ("native", r"^docs$")
RELEASE_ZIPS = ("windows", r"^release\.zips$")
NATIVE_MACHINERY = ("native", r"^machinery$")
NATIVE_TICK = ("native", r"^TickCount64\.")
WIN32_XP = ("windows", r"^win32_tests(\.cp932)?$")
RELEASE_VERSION = ("windows", r"^release\.version$")


class Fault:
    def __init__(self, name, path, old, new, groups, origin="new"):
        self.name, self.path, self.old, self.new = name, path, old, new
        self.groups, self.origin = groups, origin


FAULTS = [
    # The five that the audit found surviving.
    Fault("WriteFile reports success when the write failed",
          "src/os/os_win32.cc",
          "  *written = n;\n  return ok != 0;\n}\n\nbool Win32Os::CloseHandle",
          "  *written = n;\n  return true;\n}\n\nbool Win32Os::CloseHandle",
          [WIN32_TESTS, E2E_PASSTHROUGH], origin="audit"),
    Fault("the stitcher started without handle inheritance",
          "src/os/os_win32.cc",
          "nullptr, nullptr, -1, flags",
          "nullptr, nullptr, FALSE, flags",
          [E2E_PASSTHROUGH], origin="audit"),
    Fault("the close's budget 2.5 s -> 25 s",
          "src/run/run_stop.h",
          "kCloseWaitMs = 2500;", "kCloseWaitMs = 25000;",
          [NATIVE_STOP], origin="audit"),
    Fault("the held log's wait 5 s -> 50 s",
          "src/log/run_log.h",
          "kRetryLimitMs = 5000;", "kRetryLimitMs = 50000;",
          [NATIVE_LOG], origin="audit"),
    Fault("absolute names never fixed (every one \"Cannot fix\")",
          "src/script/image_name.cc",
          "  if (m.meant.reached != Reached::kFile ||",
          "  if (true ||",
          [E2E_RESOLUTION], origin="audit"),
    # The reading of names and the check of every answer.
    Fault("every proposed relative name written unchecked",
          "src/script/image_name.cc",
          "  if (!m.reader.JoinReaches(context.os, context.lead, copy, relative,\n"
          "                            m.meant, m.joined)) {",
          "  if (false) {",
          [NATIVE_NAMES]),
    Fault("a \"Cannot fix\" token written as the script has it, unchecked",
          "src/script/image_name.cc",
          "        JoinOpensNothing(context, candidate))",
          "        true)",
          [NATIVE_NAMES]),
    Fault("no legacy device read in a name's last piece",
          "src/paths/name_reading.cc",
          "  if (!MayBeDeviceLeaf(leaf)) return false;",
          "  return false;",
          [NATIVE_NAMES]),
    Fault("a folder's final period left on",
          "src/paths/name_reading.cc",
          "    if (!last && t[start + length - 1] == '.') {",
          "    if (false) {",
          [NATIVE_NAMES]),
    Fault("the copy's name a device's when the script's is",
          "src/script/image_name.cc",
          "  if (IsDeviceLeaf(file)) file.insert(0, 1, '_');",
          "",
          [NATIVE_NAMES]),
    Fault("names in one folder: the last piece's check skipped",
          "src/paths/name_reading.cc",
          "                std::string_view(tt).substr(t.back().start)))\n"
          "    return LastPieceReaches(lead, folder, name, target);",
          "                std::string_view(tt).substr(t.back().start)))\n"
          "    return true;",
          [NATIVE_NAMES]),
    # The documented batch, asserted as a number like the two waits.
    Fault("the held records' batch 64 KB -> 640 KB",
          "src/log/run_log.h",
          "kHeldBytes = 64 * 1024;", "kHeldBytes = 640 * 1024;",
          [NATIVE_LOG]),
    # New ones in the seam and in run control.
    Fault("CreateFile lets others write whatever share mode is asked",
          "src/os/os_win32.cc",
          "CreateFileA(name.c_str(), access, share, nullptr,",
          "CreateFileA(name.c_str(), access, share | FILE_SHARE_WRITE, "
          "nullptr,",
          [WIN32_TESTS, E2E_PASSTHROUGH]),
    Fault("GetExitCodeProcess keeps only the low byte",
          "src/os/os_win32.cc",
          "  *code = c;\n  return true;",
          "  *code = c & 0xFF;\n  return true;",
          [WIN32_TESTS, E2E_PASSTHROUGH]),
    Fault("Seek always counts from the start",
          "src/os/os_win32.cc",
          "&high, method);", "&high, FILE_BEGIN);",
          [WIN32_TESTS, E2E_PASSTHROUGH]),
    Fault("the system's text read without leaving inserts alone",
          "src/os/os_win32.cc",
          "FORMAT_MESSAGE_ARGUMENT_ARRAY |\n"
          "                              FORMAT_MESSAGE_IGNORE_INSERTS,",
          "FORMAT_MESSAGE_ARGUMENT_ARRAY,",
          [WIN32_TESTS, E2E_PASSTHROUGH]),
    Fault("the stitcher's job does not end it when the job closes",
          "src/os/os_win32.cc",
          "LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;",
          "LimitFlags = 0;",
          [WIN32_TESTS, E2E_STOP]),
    Fault("the fixed copy is never deleted",
          "src/run/main_run.cc",
          "    if (os.DeleteFile(name)) return true;",
          "    if (true) return true;",
          [NATIVE_RUN]),
    Fault("a copy another program holds is not tried again",
          "src/run/main_run.cc",
          "RemoveFixedCopy(os, state, kCopyDeleteWaitMs);",
          "RemoveFixedCopy(os, state, 0);",
          [NATIVE_RUN, E2E_AROUND]),
    Fault("the held copy's wait 3 s -> 30 s",
          "src/run/main_run.h",
          "kCopyDeleteWaitMs = 3000;", "kCopyDeleteWaitMs = 30000;",
          [NATIVE_RUN]),
    Fault("a copy left behind goes unsaid",
          "src/run/main_run.cc",
          "  if (!copy_gone)\n", "  if (false)\n",
          [NATIVE_RUN, E2E_AROUND]),
    Fault("a copy held before the run's hold is left, unsaid",
          "src/script/script_pass.cc",
          "        state.StrayCopies.push_back(name);", "        ;",
          [NATIVE_RUN]),
    Fault("the close's handler waits the run's 3 s for a held copy",
          "src/run/run_stop.cc",
          "RemoveFixedCopy(*os_, *state_, left());",
          "RemoveFixedCopy(*os_, *state_, kCopyDeleteWaitMs);",
          [NATIVE_STOP]),
    Fault("Quillon starts a copy of itself",
          "src/run/stitcher_check.cc",
          "  return SameBytes(os, own, stitcher, a.size);",
          "  return false;",
          [NATIVE_RUN, E2E_AROUND]),
    Fault("Quillon starts a hard link of itself",
          "src/run/stitcher_check.cc",
          "  if (a.volume == b.volume && a.index == b.index && a.index != 0) "
          "return true;",
          "  if (false) return true;",
          [NATIVE_RUN]),
    Fault("the log's trouble said after every line",
          "src/log/run_log.cc",
          "  if (failure_shown_) return;\n", "",
          [NATIVE_LOG, E2E_AROUND]),
    Fault("a message the guide's Messages table does not explain",
          "src/os/errors.cc",
          '"A Win32 API function failed"', '"A Win32 call failed"',
          [NATIVE_MESSAGES]),
    Fault("the stand-in opens a name written in full as it stands",
          "tests/tools/standin_stitcher.cc",
          "        std::string path = folder + name;",
          "        std::string path = IsAbsolute(name) ? name : folder + name;",
          [E2E_AROUND]),
    Fault("\"-o\" takes no value",
          "src/run/command_line.cc",
          'scan.SkipNext = p == "-o";', "scan.SkipNext = false;",
          [NATIVE_RUN]),
    Fault("one blank after the stitcher's name instead of two",
          "src/run/command_line.cc",
          '"ptstitcher.exe\\" ";', '"ptstitcher.exe\\"";',
          [NATIVE_RUN]),
    Fault("the console not written out before the stitcher starts",
          "src/run/main_run.cc",
          "  console.Flush();\n  // A front end that started",
          "  // A front end that started",
          [NATIVE_RUN, E2E_PASSTHROUGH]),
    Fault("a wait that fails is taken for the stitcher's end",
          "src/run/exec.cc",
          "  if (!os.WaitForProcess(process)) throw LastError(os);",
          "  os.WaitForProcess(process);\n"
          "  if (false) throw LastError(os);",
          [NATIVE_RUN]),
    # NUL is a character device as a console is; only the console's own
    # call tells them apart, and only Wine can show the real one.
    Fault("every character device taken for a console",
          "src/os/os_win32.cc",
          "  return GetConsoleMode(ToWin(handle), &mode) != 0;",
          "  GetConsoleMode(ToWin(handle), &mode);\n  return true;",
          [WIN32_TESTS, E2E_PASSTHROUGH, E2E_FRONT_END]),
    # The control handler's answers, and the double that reads them as
    # Windows does.
    Fault("a logoff answered TRUE (the system then ends Quillon)",
          "src/run/run_stop.cc",
          "if (event == win::CTRL_LOGOFF_EVENT) return false;",
          "if (event == win::CTRL_LOGOFF_EVENT) return true;",
          [NATIVE_STOP]),
    Fault("a launch that outlasts the close's budget keeps the copy",
          "src/run/run_stop.cc",
          "      // A launch that outlasts the budget (a slow share, a scanner) uses\n",
          "      if (phase == kLaunching) return;\n"
          "      // A launch that outlasts the budget (a slow share, a scanner) uses\n",
          [NATIVE_STOP]),
    Fault("a stitcher outside Quillon's job goes unsaid",
          "src/run/exec.cc",
          "if (job == kNullHandle && !in_own_job && outside_job) {",
          "if (false && outside_job) {",
          [NATIVE_LAUNCH, NATIVE_STOP]),
    Fault("the double: a handler's TRUE on a logoff does not end Quillon",
          "src/os/os_fake_console.cc",
          '  if (handled && closing) EndProcess("its handler\'s TRUE");',
          "  if (handled && closing && event != win::CTRL_LOGOFF_EVENT)\n"
          '    EndProcess("its handler\'s TRUE");',
          [NATIVE_DOUBLE, NATIVE_STOP]),
    Fault("the double: no time-out for a handler",
          "src/os/os_fake_console.cc",
          "  deadline_us_ = timeout == 0 ? 0 : clock_us + uint64_t{timeout} "
          "* 1000;",
          "  deadline_us_ = 0;",
          [NATIVE_DOUBLE, NATIVE_STOP]),
    Fault("the double: TerminateProcess ends an ended process again",
          "src/os/os_fake_process.cc",
          "  if (c->ended) return Fail(win::ERROR_ACCESS_DENIED);\n"
          "  journal.push_back(\"terminate\");",
          "  journal.push_back(\"terminate\");",
          [NATIVE_DOUBLE, NATIVE_STOP]),
    Fault("the double: DeleteFile refused whatever the share mode",
          "src/os/os_fake_files.cc",
          "    if (!(o.share & win::FILE_SHARE_DELETE))",
          "    if (true)",
          [NATIVE_DOUBLE]),
    Fault("the double: a silent-breakaway job keeps its children",
          "src/os/os_fake_process.cc",
          "                   (outer_job != OuterJob::kSilentBreakaway ||",
          "                   (true ||",
          [NATIVE_DOUBLE, NATIVE_LAUNCH]),
    Fault("the double: on Vista the child gets Quillon's own error mode",
          "src/os/os_fake_process.cc",
          "  if (vista_quiet_) error_mode = started_error_mode_;",
          "  if (false) error_mode = started_error_mode_;",
          [NATIVE_LAUNCH]),
    # The six that the second audit found surviving.
    Fault("the stitcher not started detached when Quillon has no console",
          "src/os/os_win32.cc",
          "  if (detach_children_) flags |= DETACHED_PROCESS;",
          "  if (false) flags |= DETACHED_PROCESS;",
          [WIN32_TESTS, E2E_FRONT_END], origin="audit"),
    Fault("the stitcher's standard error handed its standard output",
          "src/os/os_win32.cc",
          "start.StartupInfo.hStdError = ToWin(std_error);",
          "start.StartupInfo.hStdError = ToWin(std_output);",
          [WIN32_TESTS, E2E_FRONT_END], origin="audit"),
    Fault("on Vista, the front end's error mode not given back for the start",
          "src/os/os_win32.cc",
          "  if (process_error_mode_set_) SetErrorMode(started_error_mode_);\n"
          "  const BOOL created",
          "  const BOOL created",
          [WIN32_TESTS], origin="audit"),
    Fault("the copy's folder counted in bytes for the 259-character limit",
          "src/paths/name_reading.cc",
          "  out.characters = CharacterCount(folder, lead);",
          "  out.characters = folder.size();",
          [NATIVE_NAMES, E2E_NAMES], origin="audit"),
    Fault("LICENSE.txt left out of the zips",
          "tools/release_zip.py",
          '             ("LICENSE.txt", crlf((ROOT / "LICENSE").read_bytes())),\n',
          "",
          [RELEASE_ZIPS], origin="audit"),
    Fault("a table's wrapped second column two columns too far left",
          "tools/readme_txt.py",
          'column = " " * (2 + width + 2)', 'column = " " * (width + 2)',
          [NATIVE_DOCS], origin="audit"),
    # The six that the third audit found surviving in the machinery that
    # says whether the project works.
    Fault("tools/test.sh without pipefail (ctest's failure lost in tee)",
          "tools/test.sh",
          "set -euo pipefail", "set -eu",
          [NATIVE_MACHINERY], origin="audit"),
    Fault(".ci/run without its CI=true (a stage that cannot run skipped)",
          ".ci/run",
          "export CI=true\n", "",
          [NATIVE_MACHINERY], origin="audit"),
    Fault("the windows test preset without noTestsAction",
          "CMakePresets.json",
          '"name": "windows", "configurePreset": "windows",\n'
          '      "output": { "outputOnFailure": true },\n'
          '      "execution": { "jobs": 1, "timeout": 1200, '
          '"noTestsAction": "error" }',
          '"name": "windows", "configurePreset": "windows",\n'
          '      "output": { "outputOnFailure": true },\n'
          '      "execution": { "jobs": 1, "timeout": 1200 }',
          [NATIVE_MACHINERY], origin="audit"),
    Fault("the zip check no longer compares README.txt's title",
          "tests/release/check_zip.py",
          "            if not (got.startswith(before) and "
          "got.endswith(after)):",
          '            if not (got.split(b"\\r\\n", 2)[2].startswith(\n'
          '                    before.split(b"\\r\\n", 2)[2]) and\n'
          "                    got.endswith(after)):",
          [RELEASE_ZIPS], origin="audit"),
    Fault("zip entries written rwxr-xr-x",
          "tools/release_zip.py",
          "info.external_attr = 0o100644 << 16",
          "info.external_attr = 0o100755 << 16",
          [RELEASE_ZIPS], origin="audit"),
    Fault("a list item's wrapped lines one column left of its text",
          "tools/readme_txt.py",
          'items += wrap(" ".join(text), " " * (2 + len(marker)),',
          'items += wrap(" ".join(text), " " * (1 + len(marker)),',
          [NATIVE_DOCS], origin="audit"),
    # The four that the third audit found surviving on the stop path and
    # in the double.
    Fault("the stopped launch leaves its stitcher (Windows 7, no job)",
          "src/run/exec.cc",
          "  if (!stop.StartRunning()) {\n"
          "    os.TerminateProcess(process, kControlCExit);\n",
          "  if (!stop.StartRunning()) {\n",
          [NATIVE_STOP], origin="audit"),
    Fault("Ctrl+C and then Ctrl+Break: the later one named",
          "src/run/run_stop.cc",
          "    uint32_t none = kNoEvent;\n"
          "    stop_event_.compare_exchange_strong(none, event);\n"
          "    word_.fetch_or(kStopMark);",
          "    stop_event_.store(event);\n"
          "    word_.fetch_or(kStopMark);",
          [NATIVE_STOP], origin="audit"),
    Fault("\"Cancel will not end the stitcher\" left in the pipe's buffer",
          "src/run/main_run.cc",
          "\"Quillon's job\");\n    console.Flush();\n",
          "\"Quillon's job\");\n",
          [NATIVE_LAUNCH], origin="audit"),
    Fault("the double: a file held without read sharing opens for reading",
          "src/os/os_fake_files.cc",
          "          ((access & win::GENERIC_READ) && !(open.share & 1)) ||\n",
          "",
          [NATIVE_DOUBLE, NATIVE_RUN], origin="audit"),
    # Nothing Quillon creates outlives it, at every moment.
    Fault("Quillon joins no job of its own before the stitcher's creation",
          "src/run/exec.cc",
          "      in_own_job = os.JoinJob(own);",
          "      in_own_job = false;",
          [NATIVE_STOP]),
    Fault("the stitcher created in the front end's job, no breakaway first",
          "src/run/exec.cc",
          "    if (!in_own_job && job != kNullHandle) {",
          "    if (false) {",
          [NATIVE_STOP]),
    Fault("a handler that takes the launch over leaves its stitcher",
          "src/run/run_stop.cc",
          "      if (process != kNullHandle) os_->TerminateProcess(process, "
          "kControlCExit);",
          "      if (false) os_->TerminateProcess(process, kControlCExit);",
          [NATIVE_STOP]),
    Fault("a handler that takes the launch over does not wait for the run",
          "src/run/run_stop.cc",
          "      while (launch_open_.load() && spent() < kLaunchWaitMs)",
          "      while (false)",
          [NATIVE_STOP]),
    Fault("a close that gives up on the copy's write leaves no mark",
          "src/run/run_stop.cc",
          "        if (word_.compare_exchange_strong(word, word | kStopMark)) "
          "return;\n        continue;",
          "        return;",
          [NATIVE_STOP]),
    Fault("JoinJob reports success without joining",
          "src/os/os_win32.cc",
          "  return AssignProcessToJobObject(ToWin(job), GetCurrentProcess()) "
          "!= 0;",
          "  return job != kNullHandle;",
          [WIN32_TESTS]),
    Fault("the double: a call in flight fails like one not yet begun",
          "src/os/os_fake.cc",
          "  if (ended_ && !in_flight) {",
          "  if (ended_) {",
          [NATIVE_DOUBLE, NATIVE_STOP]),
    # Windows XP and Server 2003.
    Fault("XP's tick count does not carry GetTickCount's wrap",
          "src/os/tick_count.h",
          "      if (now < static_cast<uint32_t>(last)) ++high;\n", "",
          [NATIVE_TICK]),
    Fault("XP's comparison of names by ASCII's upper case alone",
          "src/os/os_win32.cc",
          "    return size == 0 ||  // the call takes no empty string\n"
          "           LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text, size,\n"
          "                        &(*out)[0], size) == size;",
          "    for (int i = 0; i < size; ++i)\n"
          "      (*out)[i] = text[i] >= L'a' && text[i] <= L'z' ? text[i] - 32\n"
          "                                                     : text[i];\n"
          "    return true;",
          [WIN32_XP]),
    Fault("the stitcher created inside the job from Vista on",
          "src/os/os_win32.cc",
          "WindowsAtLeast(10, 0);", "WindowsAtLeast(6, 0);",
          [WIN32_TESTS]),
    Fault("the job list asked of every Windows",
          "src/run/exec.cc",
          "job != kNullHandle && os.CreatesInJob() &&",
          "job != kNullHandle &&",
          [NATIVE_LAUNCH]),
    Fault("the manifest's version in three parts",
          "src/run/quillon.manifest.in",
          "@PROJECT_VERSION_PATCH@.0\"", "@PROJECT_VERSION_PATCH@\"",
          [RELEASE_VERSION]),
]


def log(text):
    print(text, flush=True)


def run(argv, cwd, timeout=None):
    """Runs |argv|; gives (exit code, output)."""
    try:
        p = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace")
        return -1, out + "\n(timed out after %d s)" % timeout


def copy_tree(work):
    files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True,
                           stdout=subprocess.PIPE).stdout.split(b"\0")
    for f in files:
        if not f:
            continue
        src = ROOT / f.decode()
        dst = work / f.decode()
        if not src.is_file():
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        # Only what changed is copied: the builds stay incremental.
        if not dst.exists() or dst.read_bytes() != src.read_bytes():
            shutil.copy2(src, dst)


def build(work, preset):
    if not (work / "build" / preset / "CMakeCache.txt").exists():
        code, out = run(["cmake", "--preset", preset], work)
        if code:
            return False, out
    return (lambda r: (r[0] == 0, r[1]))(
        run(["cmake", "--build", "--preset", preset], work))


def failures(output):
    """The names of the failed tests in ctest's output: GoogleTest's and
    unittest's own where they show, else ctest's."""
    names = []
    names += re.findall(r"^\[  FAILED  \] ([\w./]+)(?: \(|$)", output, re.M)
    names += ["%s.%s" % (m[1].rsplit(".", 1)[0].split(".")[-1], m[0])
              for m in re.findall(r"^(?:FAIL|ERROR): (\w+) \(([\w.]+)\)",
                                  output, re.M)]
    names += re.findall(r"^\s*\d+ - (\S+) \((?:Failed|Timeout|"
                        r"SEGFAULT|Exception|Not Run)", output, re.M)
    seen, out = set(), []
    for n in names:
        if n not in seen:
            seen.add(n)
            out.append(n)
    # A ctest name only where nothing inside it was named.
    detailed = [n for n in out if not re.match(r"(e2e\.|unit_tests$|"
                                                r"win32_tests$)", n)]
    return detailed or out


def run_group(work, group):
    preset, regex = group
    # Under Wine, the prefix's fixtures come along by themselves.
    argv = ["ctest", "--preset", preset, "-R", regex, "--output-on-failure"]
    start = time.time()
    code, out = run(argv, work, timeout=3600)
    seconds = time.time() - start
    # ctest's own words, not those of a test that runs ctest itself.
    if "No tests were found" in out and not re.search(
            r"^ *\d+/\d+ Test +#\d+: ", out, re.M):
        return None, ["no test matches %s" % regex], out, seconds
    return code == 0, failures(out) if code else [], out, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--work", default="/tmp/quillon-mutate")
    parser.add_argument("--only", nargs="*", default=None,
                        help="numbers (from --list) of the faults to try")
    parser.add_argument("--all-groups", action="store_true")
    parser.add_argument("--no-baseline", action="store_true")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--report", default=None,
                        help="also write the table to this file")
    args = parser.parse_args()

    faults = list(enumerate(FAULTS, 1))
    if args.list:
        for i, f in faults:
            log("%2d  %-62s %s" % (i, f.name, f.path))
        return 0
    if args.only:
        faults = [(i, f) for i, f in faults if str(i) in args.only]

    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    copy_tree(work)
    for i, f in faults:
        text = (work / f.path).read_text()
        if text.count(f.old) != 1:
            log("fault %d (%s): its text is not once in %s" % (i, f.name,
                                                              f.path))
            return 2

    presets = sorted({g[0] for _, f in faults for g in f.groups},
                     key=["native", "windows"].index)
    for preset in presets:
        log("=== building %s" % preset)
        ok, out = build(work, preset)
        if not ok:
            log(out[-3000:])
            return 2
    if not args.no_baseline:
        groups = []
        for _, f in faults:
            for g in f.groups:
                if g not in groups:
                    groups.append(g)
        for g in groups:
            log("=== baseline %s %s" % g)
            result = run_group(work, g)
            if result[0] is not True:
                log(result[2][-5000:])
                log("the baseline fails: no fault can be judged")
                return 2

    rows = []
    for i, f in faults:
        path = work / f.path
        original = path.read_text()
        log("=== %d. %s (%s)" % (i, f.name, f.path))
        path.write_text(original.replace(f.old, f.new))
        try:
            caught_by, verdict, seconds = [], "survived", 0.0
            needed = sorted({g[0] for g in f.groups},
                            key=["native", "windows"].index)
            built = True
            for preset in needed:
                ok, out = build(work, preset)
                if not ok:
                    built = False
                    verdict, caught_by = "caught", ["the build (%s)" % preset]
                    log(out[-2000:])
                    break
            if built:
                for g in f.groups:
                    result = run_group(work, g)
                    passed, names, out = result[0], result[1], result[2]
                    seconds += result[3]
                    if passed is None:
                        log("  %s" % names[0])
                        continue
                    log("  %s %s: %s (%.0f s)" % (
                        g[0], g[1],
                        "passed" if passed else "FAILED " + ", ".join(names),
                        result[3]))
                    if not passed:
                        verdict = "caught"
                        shown = ", ".join(names[:3]) or g[1]
                        if len(names) > 3:
                            shown += " and %d more" % (len(names) - 3)
                        caught_by += ["%s (%s, %.0f s)" % (shown, g[0],
                                                           result[3])]
                        if not args.all_groups:
                            break
        finally:
            path.write_text(original)
            # Rebuilt from the original before the next fault: an mtime
            # older than the object's would keep the fault in it.
            os.utime(path)
        rows.append((i, f, verdict, caught_by, seconds))
        log("  -> %s" % verdict)

    # Each failing group with the seconds its tests ran (ctest's, with the
    # Wine prefix's set-up), the rebuild left out.
    table = ["| # | fault | where | verdict | failing tests |",
             "|---|---|---|---|---|"]
    for i, f, verdict, caught_by, _ in rows:
        table.append("| %d | %s | `%s` | %s | %s |" % (
            i, f.name + (" (audit)" if f.origin == "audit" else ""), f.path,
            verdict, "; ".join(caught_by) or "none"))
    text = "\n".join(table)
    log("\n" + text)
    if args.report:
        Path(args.report).write_text(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
