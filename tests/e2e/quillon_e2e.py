"""Shared pieces of the end-to-end tests: a private install of Quillon.exe
beside the stand-in stitcher in the build's Wine prefix, temporary drive
letters, runs with exact command-line bytes through the launcher, and a
model of what the script pass makes of a script.

Environment (set by ctest): QUILLON_BUILD (the Windows build folder),
QUILLON_WINE_RUN (runs a Windows program in the build's prefix), WINEPREFIX.
QUILLON_EXE, QUILLON_STANDIN and QUILLON_LAUNCH name the programs when they
are not the build's own (the 32-bit tests mix 32-bit and 64-bit ones).
QUILLON_WINDOWS names the Windows that Wine reports while a suite runs
(winxp, winxp64, ...; the prefix reports Windows 10 otherwise).
To run a file by hand, start the prefix's persistent server first
(`ctest -R wine.setup` in the build folder) and set the same environment.
"""

import atexit
import itertools
import os
import random
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

BUILD = Path(os.environ.get("QUILLON_BUILD", "/nonexistent"))
WINE_RUN = os.environ.get("QUILLON_WINE_RUN", "")
PREFIX = Path(os.environ.get("WINEPREFIX", "/nonexistent"))

QUILLON = Path(os.environ.get("QUILLON_EXE") or BUILD / "Quillon.exe")
STANDIN = Path(os.environ.get("QUILLON_STANDIN") or
               BUILD / "standin" / "ptstitcher.exe")
LAUNCH = Path(os.environ.get("QUILLON_LAUNCH") or
              BUILD / "tools" / "launch.exe")
# Every run goes through it: it fails a run in which a process was ended by
# a signal or Wine reported a crash, which the exit code alone can hide.
WATCH = Path(__file__).resolve().parent.parent / "wine" / "watch.py"
# On CI a part of a test that this machine cannot run fails; elsewhere it
# is left out, saying so.
ON_CI = os.environ.get("CI", "").lower() in ("true", "1")


def cannot_run(reason):
    """Called where this machine cannot run a part of a test, before the
    caller leaves it out: on CI an AssertionError, elsewhere a note."""
    if ON_CI:
        raise AssertionError("cannot run on this machine (CI=true): "
                             + reason)
    print("\nnote: left out on this machine: %s" % reason, file=sys.stderr)


def japanese_locale():
    """A private ja_JP.UTF-8 locale, so that Wine runs in code page 932
    without a change to the system; None when it cannot be made."""
    folder = BUILD / "locale"
    if not (folder / "ja_JP.UTF-8").is_dir():
        folder.mkdir(exist_ok=True)
        made = subprocess.run(
            ["localedef", "-i", "ja_JP", "-f", "UTF-8",
             str(folder / "ja_JP.UTF-8")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        if not (folder / "ja_JP.UTF-8").is_dir():
            cannot_run("no ja_JP locale (the locales package), so no code "
                       "page 932 case")
            return None
    return {"LOCPATH": str(folder), "LC_ALL": "ja_JP.UTF-8"}


def is_32_bit(path):
    """Whether the Windows program at |path| is a 32-bit (i386) one."""
    if not path.is_file():
        return False
    with open(path, "rb") as f:
        head = f.read(1024)
    pe = int.from_bytes(head[0x3C:0x40], "little")
    return head[pe + 4:pe + 6] == b"\x4c\x01"


# Set where qemu runs Wine's 32-bit half (the windows32 tests). Two things
# cannot be tested there on a 32-bit Quillon, as programs of a few lines
# showed:
# - a 32-bit process whose console control handler returns is ended by the
#   emulation ("qemu: uncaught target signal 11"); one whose handler ends
#   the process itself is fine. Quillon's returns by design (Ctrl+C);
# - a 32-bit process gets about 110 MB of memory in all, not 2 GB.
I386_EMULATED = os.environ.get("QUILLON_I386_EMULATED") == "1"
CTRL_C_UNTESTABLE = I386_EMULATED and is_32_bit(QUILLON)
# And a 32-bit stand-in that ends itself from its Ctrl+C handler: its exit
# code is right, but its other threads fail under qemu as it ends ("wine
# client error: ... The futex facility returned an unexpected error code",
# "stack smashing detected"), in 6 runs of 6.
CTRL_C_STANDIN_UNTESTABLE = I386_EMULATED and is_32_bit(STANDIN)

BANNER = (b"Wrapper converting absolute image pathes relatively to script "
          b"file. It fixes PTStitcher bug.")
CRLF = b"\r\n"

_counter = itertools.count()
_wine_ready = False

# The Windows version that Wine reports to the programs of a suite, for
# Quillon on an older Windows: Wine's name of it (winxp, winxp64, win2003,
# ...). Set for the prefix while the suite runs and taken back at its end;
# tests/wine/setup.sh sets Windows 10 again should a suite end before it
# could. Wine exports every function whatever it reports, so only the
# test-only exe (QUILLON_EXE=.../xp/Quillon.exe, every run-time lookup
# failing) takes an old Windows' fallbacks.
WINDOWS = os.environ.get("QUILLON_WINDOWS", "")


def _report_windows(name):
    subprocess.run([WINE_RUN, "reg", "add", "HKCU\\Software\\Wine", "/v",
                    "Version", "/d", name, "/f"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300, check=True)


def _prepare_wine():
    """Wine's helper processes start with the first program and keep its
    standard handles; let them get /dev/null, never a test's pipe."""
    global _wine_ready
    if not _wine_ready:
        subprocess.run([WINE_RUN, "cmd", "/c", "exit", "0"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
        if WINDOWS:
            _report_windows(WINDOWS)
            atexit.register(_report_windows, "win10")
            # As a program sees it ("Microsoft Windows 5.1.2600").
            ver = subprocess.run([WINE_RUN, "cmd", "/c", "ver"],
                                 stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, timeout=300).stdout
            number = {"winxp": b" 5.1.", "winxp64": b" 5.2.",
                      "win2003": b" 5.2."}.get(WINDOWS, b"")
            if number not in ver:
                raise AssertionError("Wine does not report %s: %r"
                                     % (WINDOWS, ver))
        _wine_ready = True


def b(text):
    """Windows paths are plain ASCII here; the program sees ANSI bytes."""
    return text if isinstance(text, bytes) else text.encode("latin-1")


# --- records of the stand-in stitcher ---------------------------------------

class StitcherRecord:
    """One run of the stand-in: its command line, argv after argv[0], the
    script bytes it read (or the error code), and its image check."""

    def __init__(self):
        self.cmdline = None
        self.args = []
        self.script = None
        self.script_error = None
        self.script_device = None  # the device the script's name opened
        self.images = []  # (name, resolved path, found)
        self.probe = None  # with STANDIN_PROBE
        # With STANDIN_OPEN: (name, joined path, outcome) and (name,
        # outcome) per image name; with STANDIN_ORIGINAL: (name, resolved
        # path, outcome) per image name of that script. An outcome is
        # b"content <bytes>", b"device <name>" or b"error <code>".
        self.opened, self.plain, self.meant = [], [], []
        self.meant_error = None
        # With STANDIN_SEEN, how it was started as it saw it itself:
        # "console" (b"yes" or b"no"), "error-mode" (an int), "job" and
        # "input" (its standard input's bytes, or b"not a file").
        self.seen = {}


# The stand-in's exit codes when a test does not choose one (STANDIN_EXIT).
STANDIN_NO_SCRIPT = 2      # no parameter, or its last one cannot be read
STANDIN_IMAGE_MISSING = 3  # an image of the script cannot be found


def standin_exit(record):
    """The exit code the stand-in chose from what it recorded: 0 only when
    it read its script and found every image."""
    if record.script is None:
        return STANDIN_NO_SCRIPT
    if not all(found for _, _, found in record.images):
        return STANDIN_IMAGE_MISSING
    return 0


def parse_records(data):
    """Fields "<key> <length>\\n<bytes>\\n"; a record ends with "end"."""
    records, current, i = [], StitcherRecord(), 0
    while i < len(data):
        line_end = data.index(b"\n", i)
        key, length = data[i:line_end].split(b" ")
        start = line_end + 1
        value = data[start:start + int(length)]
        if data[start + int(length):start + int(length) + 1] != b"\n":
            raise AssertionError("torn stand-in record at byte %d" % i)
        i = start + int(length) + 1
        if key == b"cmdline":
            current.cmdline = value
        elif key == b"arg":
            current.args.append(value)
        elif key == b"script":
            current.script = value
        elif key == b"script-error":
            current.script_error = int(value)
        elif key == b"script-device":
            current.script_device = value
        elif key == b"image":
            name, path, state = value.split(b"\t")
            current.images.append((name, path, state == b"found"))
        elif key == b"probe":
            current.probe = value
        elif key in (b"opened", b"meant"):
            getattr(current, key.decode()).append(
                tuple(value.split(b"\t", 2)))
        elif key == b"plain":
            current.plain.append(tuple(value.split(b"\t", 1)))
        elif key == b"meant-error":
            current.meant_error = int(value)
        elif key in (b"console", b"job", b"input"):
            current.seen[key.decode()] = value
        elif key == b"error-mode":
            current.seen["error-mode"] = int(value)
        elif key == b"end":
            records.append(current)
            current = StitcherRecord()
        else:
            raise AssertionError("unknown field %r" % key)
    return records


# --- the run -----------------------------------------------------------------

class Result:
    def __init__(self, stdout, exit_code, records, log, launcher_stderr):
        self.stdout = stdout          # bytes Quillon wrote to the pipe
        self.exit_code = exit_code    # the full 32-bit code
        self.records = records        # stand-in records of this run
        self.log = log                # bytes appended to the log by the run
        self.launcher_stderr = launcher_stderr

    @property
    def record(self):
        assert len(self.records) == 1, "expected one stitcher run, got %d" % (
            len(self.records))
        return self.records[0]


class Install:
    """Quillon (under a chosen name) and, unless left out, ptstitcher.exe in
    one folder."""

    def __init__(self, sandbox, folder_win, exe_name, stitcher, exe=None):
        self.sandbox = sandbox
        self.folder_win = folder_win.rstrip("\\") + "\\"
        self.exe_name = exe_name
        self.folder = sandbox.unix(self.folder_win)
        self.folder.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(exe or QUILLON, self.folder / exe_name)
        if stitcher:
            shutil.copyfile(STANDIN, self.folder / "ptstitcher.exe")
        stem, dot, _ = exe_name.rpartition(".")
        log_name = (stem if dot else exe_name) + ".log"
        self.log_win = self.folder_win + log_name
        self.log_path = self.folder / log_name

    @property
    def exe_win(self):
        return self.folder_win + self.exe_name

    @property
    def stitcher_win(self):
        return self.folder_win + "ptstitcher.exe"

    def remove_stitcher(self):
        (self.folder / "ptstitcher.exe").unlink()

    def read_log(self):
        return self.log_path.read_bytes() if self.log_path.is_file() else b""


def descendants(pid):
    """The pids of every process below |pid| (the watcher adopts the run's
    Windows programs, so they are found there), deepest first."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for task in os.listdir("/proc/%d/task" % parent) if os.path.isdir(
                "/proc/%d/task" % parent) else []:
            try:
                with open("/proc/%d/task/%s/children" % (parent, task)) as f:
                    kids = [int(p) for p in f.read().split()]
            except OSError:
                kids = []
            found += kids
            todo += kids
    return found[::-1]


def _command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace")
    except OSError:
        return ""


class Running:
    """A started run; wait() gives its Result."""

    def __init__(self, sandbox, process, report, record, log_path, log_before,
                 timeout):
        self.sandbox, self.process = sandbox, process
        self.report, self.record_path = report, record
        self.log_path, self.log_before = log_path, log_before
        self.timeout = timeout

    def wait(self, check_log=True):
        try:
            stdout, stderr = self.process.communicate(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            # The run's Windows programs first (a program blocked on a
            # device would outlive the watcher), then the watcher, which
            # passes it on to the launcher.
            marks = (self.sandbox.root_win.lower(), str(LAUNCH).lower())
            for pid in descendants(self.process.pid):
                line = _command_line(pid).lower()
                if not any(mark in line for mark in marks):
                    continue  # Wine's own (a server the run started)
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.process.terminate()
            try:
                self.process.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.communicate()
            raise
        # A console run's standard error is in the terminal's output.
        stdout = stdout or b""  # none to read when it went to a pipe of its own
        failed = [line for line in stderr.splitlines() + stdout.splitlines()
                  if line.startswith(b"watch: FAILED: ")]
        if failed:
            raise AssertionError(
                "the run did not end normally:\n%s\nits standard error:\n%s"
                % (b"\n".join(failed).decode("utf-8", "replace"),
                   stderr.decode("utf-8", "replace")))
        if not self.report.exists():
            raise AssertionError("the launcher gave no report: %r" % stderr)
        fields = dict(line.split(" ", 1)
                      for line in self.report.read_text().splitlines())
        records = (parse_records(self.record_path.read_bytes())
                   if self.record_path.exists() else [])
        log = None
        if check_log:
            after = (self.log_path.read_bytes() if self.log_path.is_file()
                     else b"")
            if not after.startswith(self.log_before):
                raise AssertionError("the log was not only appended to")
            log = after[len(self.log_before):]
        return Result(stdout, int(fields["exit"]), records, log, stderr)


class Sandbox:
    """A private folder C:\\qe2e_<pid>_<n>\\ in the build's prefix, with the
    drive letters mapped for it; all of it goes away in cleanup()."""

    def __init__(self):
        if not (QUILLON.is_file() and STANDIN.is_file() and LAUNCH.is_file()):
            missing = [str(p) for p in (QUILLON, STANDIN, LAUNCH)
                       if not p.is_file()]
            # A test without its programs has tested nothing: it fails.
            raise AssertionError("not built: %s" % ", ".join(missing))
        _prepare_wine()
        name = "qe2e_%d_%d" % (os.getpid(), next(_counter))
        self.root_win = "C:\\" + name + "\\"
        self.root = PREFIX / "drive_c" / name
        shutil.rmtree(self.root, ignore_errors=True)
        self.root.mkdir()
        (self.root / "runs").mkdir()
        self.drives = {}        # "D:" -> Unix folder
        self.temp_folders = []
        self.links = []         # symlinks to remove (a server in unc)
        self.leftovers = []     # files and folders made outside it

    # Paths.
    def unix(self, win):
        """The Unix path of a Windows path on C: or a mapped drive."""
        win = win.decode("latin-1") if isinstance(win, bytes) else win
        drive, rest = win[:2].upper(), win[3:]
        if drive == "C:":
            base = PREFIX / "drive_c"
        else:
            base = self.drives[drive]
        parts = [p for p in rest.split("\\") if p]
        return base.joinpath(*parts) if parts else base

    def write(self, win, data):
        path = self.unix(win)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def install(self, folder_win=None, exe_name="Quillon.exe", stitcher=True,
                exe=None):
        """Quillon (|exe|, or the build's) and the stand-in in a folder."""
        folder_win = folder_win or self.root_win + "Stitch Tools"
        return Install(self, folder_win, exe_name, stitcher, exe)

    def map_drive(self, folder=None):
        """Maps a free drive letter to |folder| (a new temporary folder by
        default) through a symlink in dosdevices; gives "X:"."""
        if folder is None:
            folder = Path(tempfile.mkdtemp(prefix="qe2e-drive-"))
            self.temp_folders.append(folder)
        devices = PREFIX / "dosdevices"
        for letter in "defghijklmnopqrstuvwxy":
            link = devices / (letter + ":")
            if os.path.lexists(link) or os.path.lexists(str(link) + ":"):
                continue
            os.symlink(folder, link)
            self.drives[letter.upper() + ":"] = Path(folder)
            return letter.upper() + ":"
        raise AssertionError("no free drive letter")

    # Runs.
    def start(self, install, params=b"", command=None, cwd=None, env=None,
              no_stdout=False, invalid_stdout=False, hold=None, timeout=600,
              launcher_args=(), console=False, stdout_reader_gone=False):
        """Starts Quillon through the launcher with the command line
        "<exe>" params (or |command| as a whole), exactly these bytes.
        |launcher_args| go to the launcher as well ("{record}" in one
        stands for the Windows name of this run's stand-in record, which
        exists once the stand-in has started). With |console| the
        launcher runs inside a pseudo-terminal, where Wine gives the
        programs a console and delivers console events; standard output is
        then the terminal's, not Quillon's bytes. With
        |stdout_reader_gone| standard output is a pipe whose reader has
        gone before the start: every write to it fails."""
        n = next(_counter)
        runs = self.root / "runs"
        runs_win = self.root_win + "runs\\"
        if command is None:
            command = b'"' + b(install.exe_win) + b'"'
            if params:
                command += b" " + b(params)
        (runs / ("cmd%d" % n)).write_bytes(command)
        report = runs / ("report%d" % n)
        record = runs / ("record%d" % n)
        argv = [WINE_RUN, str(LAUNCH), "--report", runs_win + "report%d" % n,
                "--command-file", runs_win + "cmd%d" % n,
                "--cwd", cwd or self.root_win]
        if no_stdout:
            argv.append("--no-stdout")
        if invalid_stdout:
            argv.append("--invalid-stdout")
        if hold:
            argv += ["--hold-write", hold]
        argv += [a.replace("{record}", runs_win + "record%d" % n)
                 for a in launcher_args]
        argv = [sys.executable, str(WATCH)] + argv
        if console:
            argv = ["script", "-qfc", shlex.join(argv), "/dev/null"]
        full_env = dict(os.environ)
        full_env["STANDIN_RECORD"] = runs_win + "record%d" % n
        full_env.pop("STANDIN_EXIT", None)
        full_env.pop("STANDIN_SLEEP_MS", None)
        full_env.pop("STANDIN_VERBOSE", None)
        full_env.pop("STANDIN_CTRL_C_EXIT", None)
        full_env.pop("STANDIN_END_MARK", None)
        full_env.pop("STANDIN_WAIT_MS", None)
        full_env.pop("STANDIN_WAIT_FOR", None)
        full_env.pop("STANDIN_PROBE", None)
        full_env.pop("STANDIN_OPEN", None)
        full_env.pop("STANDIN_ORIGINAL", None)
        full_env.pop("STANDIN_SEEN", None)
        full_env.update(env or {})
        stdout = subprocess.PIPE
        if stdout_reader_gone:
            reader, stdout = os.pipe()
            os.close(reader)
        process = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                   stdout=stdout,
                                   stderr=subprocess.PIPE, cwd=str(self.root),
                                   env=full_env)
        if stdout_reader_gone:
            os.close(stdout)
        return Running(self, process, report, record, install.log_path,
                       install.read_log(), timeout)

    def run(self, install, params=b"", **kwargs):
        return self.start(install, params, **kwargs).wait()

    def add_server(self, server):
        """A server \\\\<server> of the prefix's dosdevices/unc, in a new
        temporary folder: its shares are the folders made there. Gives
        that folder."""
        unc = Path(tempfile.mkdtemp(prefix="qe2e-unc-"))
        self.temp_folders.append(unc)
        (PREFIX / "dosdevices" / "unc").mkdir(exist_ok=True)
        link = PREFIX / "dosdevices" / "unc" / server
        if os.path.lexists(link):  # left by a run that was stopped
            os.unlink(link)
        os.symlink(unc, link)
        self.links.append(link)
        return unc

    def cleanup(self):
        for path in reversed(self.leftovers):
            if path.is_dir() and not path.is_symlink():
                shutil.rmtree(path, ignore_errors=True)
            elif os.path.lexists(path):
                path.unlink()
        for link in self.links:
            if os.path.islink(link):
                os.unlink(link)
        for letter in list(self.drives):
            link = PREFIX / "dosdevices" / letter.lower()
            if os.path.islink(link):
                os.unlink(link)
            del self.drives[letter]
        for folder in self.temp_folders:
            shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(self.root, ignore_errors=True)


# --- expectations ------------------------------------------------------------

def quote(text):
    """A text as a child's C run time gets it back as one argument."""
    text = b(text)
    if text and not any(c in text for c in b' \t"'):
        return text
    out, backslashes = b'"', 0
    for c in text:
        if c == 0x5C:
            backslashes += 1
            continue
        if c == 0x22:
            out += b"\\" * (2 * backslashes + 1) + b'"'
        else:
            out += b"\\" * backslashes + bytes([c])
        backslashes = 0
    return out + b"\\" * (2 * backslashes) + b'"'


def exec_line(install, texts):
    """The stitcher's command line for these parameter texts."""
    line = b'"' + b(install.stitcher_win) + b'" '
    for text in texts:
        line += b" " + quote(text)
    return line


def console_of(messages):
    """What the console shows: the banner and every message as a line."""
    return BANNER + CRLF + b"".join(b(m) + CRLF for m in messages)


def system_message(code):
    """The system's own text for an error code, untrimmed, as a program
    other than Quillon gets it (the launcher's --system-message)."""
    _prepare_wine()
    return subprocess.run([WINE_RUN, str(LAUNCH), "--system-message",
                           str(code)], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          timeout=300, check=True).stdout


def win32_error(code):
    """The failure message of a system call that failed with |code|: the
    template, an LF, and the system's text without the blanks, control
    characters and full stops at its end."""
    text = system_message(code)
    while text and (text[-1] <= 32 or text[-1:] == b"."):
        text = text[:-1]
    return b"Win32 Error.  Code: %d.\n" % code + text


def log_of(messages):
    return b"".join(b(m) + CRLF for m in messages if m)


def cut_lines(data):
    """CR LF, lone LF and lone CR each end a line; a NUL ends the content."""
    end = data.find(b"\0")
    data = data if end < 0 else data[:end]
    lines = re.split(b"\r\n|\r|\n", data)
    if lines[-1] == b"":
        lines.pop()  # no empty line after a final line end
    return lines


def drive_part(path):
    if len(path) >= 2 and path[1:2] == b":":
        return path[:2]
    if path.startswith(b"\\\\"):
        server_end = path.find(b"\\", 2)
        if server_end >= 0:
            share_end = path.find(b"\\", server_end + 1)
            if share_end >= 0:
                return path[:share_end]
        if len(path) >= 3 and path.endswith(b"\\"):
            return path[:-1]
        return path
    return b""


def _last_delimiter(path):
    """A backslash, or the drive's own colon: a later one names a stream."""
    return max(path.rfind(b"\\"), 1 if path[1:2] == b":" else -1)


def folder_part(path):
    return path[:_last_delimiter(path) + 1]


def file_name_part(path):
    return path[_last_delimiter(path) + 1:]


_SEPARATORS = (b"\\", b"/")
_RESERVED = frozenset(b"?*<>|") | frozenset(range(1, 32))


def is_device_leaf(leaf):
    """Whether some Windows opens a legacy device for a DOS name whose last
    piece is |leaf| (src/paths/name_reading.h)."""
    stem = re.split(rb"[.:]", leaf, 1)[0].rstrip(b" ").upper()
    if stem in (b"AUX", b"CON", b"NUL", b"PRN", b"CONIN$", b"CONOUT$"):
        return True
    if len(stem) in (4, 5) and stem[:3] in (b"COM", b"LPT"):
        digit = stem[3:]
        if len(digit) == 2:
            return digit[:1] == b"\xc2" and digit[1:] in (b"\xb9", b"\xb2",
                                                         b"\xb3")
        return digit in b"0123456789\xb9\xb2\xb3"
    return False


class Reading:
    """What Windows' open reaches for a name, as src/paths/name_reading.cc
    reads it, for the names these tests write (single-byte code page):
    |reached| is "file", "nothing", "too long" or "other"; |pieces| are
    (piece, holds) after the root, holds being a set of "reserved",
    "colon", "starts with colon" and "apart"."""

    def __init__(self):
        self.text, self.root, self.drive = b"", 0, b""
        self.reached, self.pieces, self.device = "file", [], b""
        self.skip = 0  # pieces of the root: "D:" below "\\.\"

    def path(self):
        return self.text[self.root:]


def _kind(name):
    if name[:1] in _SEPARATORS and name[1:2] in _SEPARATORS:
        if name[2:3] in (b".", b"?") and name[3:4] in _SEPARATORS:
            return "verbatim" if name[:4] == b"\\\\?\\" else "device"
        return "share"
    if name[:4] == b"\\??\\":
        return "nt"
    if name[1:2] == b":":
        return "drive root" if name[2:3] in _SEPARATORS else "drive folder"
    if name[:1] in _SEPARATORS:
        return "current root"
    return "relative"


def has_drive_part(name):
    kind = _kind(name)
    if kind == "nt":
        return name[5:6] == b":" or name[4:8].upper() == b"UNC\\"
    return kind not in ("current root", "relative")


def _holds(piece):
    holds = set()
    for i, c in enumerate(piece):
        if c in _RESERVED:
            holds.add("reserved")
        elif c == ord(":"):
            holds.add("starts with colon" if i == 0 else "colon")
    return holds


def _fold(r, rest):
    """FoldPieces: the pieces of |rest| (after the root) onto r.text."""
    items = re.split(rb"[\\/]", rest)
    folder = rest[-1:] in _SEPARATORS
    items = [p for p in items if p]
    written = b""
    for i, p in enumerate(items):
        last = i + 1 == len(items) and not folder
        if last and (p in (b".", b"..") or is_device_leaf(p)):
            written = p
        if p == b".":
            continue
        if p == b"..":
            if r.pieces:
                r.pieces.pop()
            continue
        holds = _holds(p)
        if not last and p.endswith(b"."):
            p = p[:-1]
            if not p or p.endswith(b"."):
                holds.add("apart")
        r.pieces.append([p, holds])
    if folder or not r.pieces:
        if r.reached == "file":
            r.reached = "nothing"
    else:
        r.pieces[-1][0] = r.pieces[-1][0].rstrip(b". ")
        if not r.pieces[-1][0]:
            r.reached = "other"
    return written


def _check_pieces(r, pieces):
    if r.reached != "file":
        return
    for i, (p, holds) in enumerate(pieces):
        last = i + 1 == len(pieces)
        if "reserved" in holds or (not last and holds & {"colon",
                                                         "starts with colon"}):
            r.reached = "nothing"
            return
        if holds & {"starts with colon", "apart"}:
            r.reached = "other"


def _root_below_prefix(r, text, split):
    """The drive or share a device path or a name left as it stands begins
    with, after its 4 bytes; the pieces after it (|split| cuts them)."""
    if text[5:6] == b":" and text[6:7] in (b"", b"\\"):
        r.root, r.drive = 6, text[4:6]
        if len(text) == 6:
            r.reached = "other"
        return split(text[6:])
    if text[4:7].upper() == b"UNC" and text[7:8] == b"\\":
        parts = text[8:].split(b"\\", 2)
        if len(parts) < 3 or not parts[0] or not parts[1]:
            r.root, r.drive, r.reached = len(text), text[8:], "nothing"
            return []
        r.root = 8 + len(parts[0]) + 1 + len(parts[1])
        r.drive = text[8:r.root]
        return split(text[r.root:])
    r.root, r.reached = len(text), "other"
    return []


def read_name(name, cwd):
    """What the stitcher's open reaches for |name|; |cwd| is the current
    folder (for "C:x", "\\x", "x"); other drives' current folders are
    their roots."""
    r = Reading()
    kind = _kind(name)
    longest = len(name)
    full = name
    if kind == "drive folder":
        current = cwd and cwd[:2].upper() == name[:2].upper()
        assert current or name[:2].upper() != b"C:", \
            "a name in C:'s current folder needs cwd"
        folder = cwd if current else name[:2]
        full = folder.rstrip(b"\\") + b"\\" + name[2:]
    elif kind == "current root":
        full = cwd[:2] + name
    elif kind == "relative":
        full = cwd.rstrip(b"\\") + b"\\" + name
    longest = max(longest, len(full))
    fkind = _kind(full)
    written = b""
    if fkind in ("verbatim", "nt"):
        r.text = full

        def split(rest):
            return [[p, _holds(p)] for p in rest.split(b"\\")[1:]]
        pieces = _root_below_prefix(r, full, split)
        for p, _ in pieces:
            if p in (b"", b".", b"..") or b"/" in p:
                r.reached = "nothing"
        r.pieces = [q for q in pieces if q[0]]
        _check_pieces(r, r.pieces)
    elif fkind == "device":
        r.text = b"\\\\" + full[2:3]
        _fold(r, full[3:])
        folded = r.reached
        r.text += b"".join(b"\\" + p for p, _ in r.pieces)
        if folded != "other":
            r.reached = "file"
            _root_below_prefix(r, r.text, lambda rest: None)
            if folded == "nothing" and r.reached == "file":
                r.reached = "nothing"
            r.skip = 1 if r.root == 6 else 3
            _check_pieces(r, r.pieces[r.skip:])
    elif fkind == "share":
        parts = re.split(rb"[\\/]", full[2:])
        server = parts[0]
        share_at = 1
        while share_at < len(parts) and not parts[share_at]:
            share_at += 1
        share = parts[share_at] if share_at < len(parts) else b""
        rest = b"\\".join([b""] + parts[share_at + 1:]) \
            if share_at + 1 < len(parts) else b""
        run = share_at > 1 or (share_at + 2 < len(parts) and
                               not parts[share_at + 1])
        r.text = b"\\\\" + server + (b"\\" + share if share else b"")
        r.root, r.drive = len(r.text), r.text[2:]
        if not server or server in (b".", b"..") or share in (b".", b".."):
            r.reached = "other"
        elif not share:
            r.reached = "nothing"
        elif re.search(rb"[:?*]", server + share):
            r.reached = "nothing"
        else:
            written = _fold(r, rest)
            r.text += b"".join(b"\\" + p for p, _ in r.pieces)
            _check_pieces(r, r.pieces)
            if run and r.reached == "file":
                r.reached = "other"
    else:  # a drive's root
        r.root, r.drive = 2, full[:2]
        written = _fold(r, full[2:])
        r.text = full[:2] + b"".join(b"\\" + p for p, _ in r.pieces)
        _check_pieces(r, r.pieces)
    if kind in ("drive root", "drive folder", "current root", "relative"):
        leaf = r.pieces[-1][0] if r.pieces else b""
        if is_device_leaf(written) or (written in (b".", b"..") and
                                       is_device_leaf(leaf)):
            r.device = written
    if r.reached == "file" and longest > 259:
        r.reached = "too long"
    return r


def same_file(a, b_):
    return (a.reached == b_.reached == "file" and a.path() == b_.path() and
            a.device == b_.device and a.drive.upper() == b_.drive.upper())


def relative_pieces(folder, file):
    """AppendRelativePath: from a folder's reading to a file's."""
    fp = [p for p, _ in folder.pieces][folder.skip:]
    tp = [p for p, _ in file.pieces][file.skip:]
    k = 0
    while k < len(fp) and k + 1 < len(tp) and fp[k] == tp[k]:
        k += 1
    return b"..\\" * (len(fp) - k) + b"\\".join(tp[k:])


def cannot_fix_token(form, name, relative, drive_folder, full):
    """image_name.cc's CannotFixToken."""
    if form == 1:
        return None if drive_folder else (full if relative else name)
    if form == 2:
        if full[:1] in _SEPARATORS and full[1:2] in _SEPARATORS:
            device = full[2:3] in (b".", b"?") and full[3:4] == b"\\"
            return (b"\\\\?\\" + full[4:]) if device else (
                b"\\\\?\\UNC\\" + full[2:])
        return b"\\\\?\\" + (full[4:] if full[:4] == b"\\??\\" else full)
    if form == 3:
        prefix = 4 if full[:4] == b"\\??\\" else 2
        climbs = full[prefix - 1:].count(b"\\..")
        return full[:prefix] + b"?\\" * climbs + full[prefix:]
    return full + b"\\?"


class ScriptModel:
    """What the script pass makes of a script at |script_full|: the fixer's
    messages, the fixed copy's name and bytes (None when nothing is fixed).
    |cwd| is the run's current folder, for names such as "C:x"; other drives'
    current folders are their roots."""

    def __init__(self, script_full, data, cwd=None):
        self.script_full = b(script_full)
        self.cwd = b(cwd) if cwd else None
        self.fixed_name = b""
        lines = cut_lines(data)
        # The copy's folder first: the first name with a drive part.
        self.scanning = True
        for line in lines:
            if line[:2] == b"o " and not self.fixed_name:
                self._line(line)
        self.scanning = False
        self.messages = []
        if self.fixed_name:
            lines = [self._line(l) if l[:2] == b"o " else l for l in lines]
            self.copy = b"".join(l + CRLF for l in lines)
        else:
            self.fixed_name = self.script_full
            self.copy = None

    def _line(self, line):
        out, token, quoted = [], b"", False
        work = line + b" "
        for i, c in enumerate(work):
            c = bytes([c])
            if c == b'"':
                quoted = not quoted
                token += c
            elif not quoted and c == b" ":
                if token:
                    if token[:1] == b"n":
                        token = self._name(token)
                    out.append(token)
                    token = b""
            elif i == len(work) - 1 and token:
                out.append(token)
            else:
                token += c
        return b" ".join(out)

    def _name(self, token):
        value = token[1:].lstrip(b'"').rstrip(b'"')
        quoted = token[1:2] == b'"'
        written = value
        # The stitcher takes a name's quotes out wherever they stand.
        name = value.replace(b'"', b"")
        relative = not has_drive_part(name)
        cwd = self.cwd
        if self.scanning:
            if value and not relative and not self.fixed_name:
                folder = folder_part(read_name(name, cwd).text)
                if folder[:4] == b"\\??\\":
                    folder = b"\\\\?\\" + folder[4:]
                if not folder.endswith(b"\\"):
                    folder += b"\\"
                file = file_name_part(self.script_full) + b".tmp.txt"
                if is_device_leaf(file):
                    file = b"_" + file
                self.fixed_name = folder + file
            return token
        if not value:
            return token
        meant = read_name(folder_part(self.script_full) + name
                          if relative else name, cwd)
        copy_folder = folder_part(self.fixed_name)
        folder = read_name(copy_folder, cwd)
        if meant.reached == "file" and meant.drive.upper() == \
                folder.drive.upper():
            proposal = relative_pieces(folder, meant)
            if same_file(meant, read_name(copy_folder + proposal, cwd)):
                self.messages.append(b'Fixed "' + proposal + b'"')
                q = quoted or b" " in proposal
                return b"n" + (b'"' + proposal + b'"' if q else proposal)
        for form in (1, 2, 3, 4):
            out = cannot_fix_token(form, name, relative,
                                   _kind(name) == "drive folder", meant.text)
            if out is None:
                continue
            joined = read_name(copy_folder + out, cwd)
            if joined.reached == "nothing" and not joined.device:
                break
        self.messages.append(b'Cannot fix "' +
                             (meant.text if relative else written) + b'"')
        if form == 1 and not relative:
            return token
        q = quoted or b" " in out
        return b"n" + (b'"' + out + b'"' if q else out)

    def run_messages(self, script_param, exec_text):
        """Every logged message of a whole run, in order."""
        messages = [b'Processing: "' + b(script_param) + b'"'] + self.messages
        if self.copy is not None:
            messages.append(b'Writing script to "' + self.fixed_name + b'"')
        return messages + [b"Exec: " + exec_text]


class E2ETestCase(unittest.TestCase):
    """A test with its own sandbox and install."""

    maxDiff = 4000

    def setUp(self):
        self.sb = Sandbox()
        self.addCleanup(self.sb.cleanup)
        self.inst = self.sb.install()

    def assertRun(self, result, messages, exit_code=None):
        """Console and log bytes of a run that logged |messages|, and its
        exit code: by default the one the stand-in chose from what it found
        (standin_exit), which Quillon must pass on."""
        self.assertEqual(result.stdout, console_of(messages),
                         "exit code %#x" % result.exit_code)
        self.assertEqual(result.log, log_of(messages))
        if exit_code is None:
            self.assertTrue(result.records, "no stitcher ran; exit code %#x"
                            % result.exit_code)
            exit_code = standin_exit(result.record)
        self.assertEqual(result.exit_code, exit_code)


def rng(seed):
    return random.Random(seed)
