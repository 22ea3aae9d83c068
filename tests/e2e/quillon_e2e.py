"""Shared pieces of the end-to-end tests: a private install of Quillon.exe
beside the stand-in stitcher in the build's Wine prefix, temporary drive
letters, runs with exact command-line bytes through the launcher, and a
model of what the script pass makes of a script.

Environment (set by ctest): QUILLON_BUILD (the Windows build folder),
QUILLON_WINE_RUN (runs a Windows program in the build's prefix), WINEPREFIX.
QUILLON_EXE, QUILLON_STANDIN and QUILLON_LAUNCH name the programs when they
are not the build's own (the 32-bit tests mix 32-bit and 64-bit ones).
To run a file by hand, start the prefix's persistent server first
(`ctest -R wine.setup` in the build folder) and set the same environment.
"""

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


def _prepare_wine():
    """Wine's helper processes start with the first program and keep its
    standard handles; let them get /dev/null, never a test's pipe."""
    global _wine_ready
    if not _wine_ready:
        subprocess.run([WINE_RUN, "cmd", "/c", "exit", "0"],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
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
        full_env.pop("STANDIN_PROBE", None)
        full_env.pop("STANDIN_OPEN", None)
        full_env.pop("STANDIN_ORIGINAL", None)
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


def collapse_folders(path):
    """Folds ".", ".." and empty folders as Windows does; the drive part
    and the file name stay."""
    drive, last = len(drive_part(path)), path.rfind(b"\\")
    if last < drive or last < _last_delimiter(path):
        return path
    folder = path[drive:last + 1]
    rooted = folder.startswith(b"\\")
    kept = []
    for piece in folder.split(b"\\")[:-1]:
        if piece in (b"", b"."):
            continue
        if piece == b"..":
            if kept and kept[-1] != b"..":
                kept.pop()
            elif not rooted:
                kept.append(piece)
            continue
        kept.append(piece)
    return (path[:drive] + (b"\\" if rooted else b"") +
            b"".join(k + b"\\" for k in kept) + path[last + 1:])


def relative_path(base, target):
    """For ASCII names; case is ignored as the system's comparison does."""
    if drive_part(base).lower() != drive_part(target).lower():
        return target

    def components(path):
        folder = folder_part(path)[len(drive_part(path)):]
        return folder.split(b"\\")[1:-1] if b"\\" in folder else []

    src, dst = components(base), components(target)
    k = 0
    while k < len(src) and k < len(dst) and src[k] == dst[k]:
        k += 1
    return (b"..\\" * (len(src) - k) + b"".join(c + b"\\" for c in dst[k:]) +
            file_name_part(target))


def join_opens_nothing(name):
    """Whether |name|, joined as it stands to a folder, opens nothing: a
    '?', '*' or colon that no "..\\" of its own climbs back over."""
    depth, guard = 0, None
    pieces = name.replace(b"/", b"\\").split(b"\\")
    for i, piece in enumerate(pieces):
        if piece == b"..":
            depth -= 1
            if guard is not None and depth <= guard:
                guard = None
            continue
        if piece in (b"", b"."):
            continue
        colon = piece.find(b":")
        if guard is None and (b"?" in piece or b"*" in piece or (
                colon >= 0 and (i + 1 < len(pieces) or colon == 1))):
            guard = depth
        depth += 1
    return guard is not None


def opening_nothing(name):
    """A full name written so that its join to a folder opens nothing: one
    that begins with two backslashes below "\\\\?\\UNC\\"."""
    if name[:2] == b"\\\\" and b"?" not in name:
        return b"\\\\?\\UNC\\" + collapse_folders(name)[2:]
    return name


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

    def _full(self, value):
        """A name with a drive part as Windows opens it."""
        if value[1:2] != b":" or value[2:3] == b"\\":
            return value
        drive = value[:2].upper()
        if self.cwd and self.cwd[:2].upper() == drive:
            folder = self.cwd
        else:
            assert drive != b"C:", "a name in C:'s current folder needs cwd"
            folder = drive + b"\\"
        if not folder.endswith(b"\\"):
            folder += b"\\"
        return folder + value[2:]

    def _name(self, token):
        value = token[1:]
        quoted = value[:1] == b'"'
        value = value.lstrip(b'"').rstrip(b'"')
        written = value
        # The stitcher takes a name's quotes out wherever they stand.
        value = value.replace(b'"', b"").replace(b"/", b"\\")
        join_safe = join_opens_nothing(value)
        opened = len(value)  # what Windows is handed for the script's name
        relative = not drive_part(value)
        if self.scanning:
            if value and not relative and not self.fixed_name:
                folder = folder_part(collapse_folders(self._full(value)))
                if not folder.endswith(b"\\"):
                    folder += b"\\"
                self.fixed_name = (folder + file_name_part(self.script_full) +
                                   b".tmp.txt")
            return token
        if not value:
            return token
        if relative:  # joined to the script's folder, "\\x" too
            opened = len(folder_part(self.script_full) + value)
            value = collapse_folders(folder_part(self.script_full) + value)

        def cannot_fix(value):
            """Left, in a form that opens nothing joined to the copy's
            folder."""
            if relative:
                self.messages.append(b'Cannot fix "' + value + b'"')
                out = opening_nothing(value)
            else:
                self.messages.append(b'Cannot fix "' + written + b'"')
                if value[:2] == b"\\\\" and b"?" not in value:
                    out = opening_nothing(value)
                elif value[1:2] == b":" and (value[2:3] != b"\\" or
                                             not join_safe):
                    out = b"\\\\?\\" + collapse_folders(self._full(value))
                else:
                    return token
            q = quoted or b" " in out
            return b"n" + (b'"' + out + b'"' if q else out)

        drive = drive_part(value)
        if (drive.lower() != drive_part(self.fixed_name).lower() or
                (drive == value and value[:1] == b"\\")):  # a bare share
            return cannot_fix(value if relative else collapse_folders(value))
        if value[1:2] == b":" and value[2:3] != b"\\":
            opened = len(self._full(value))
        value = collapse_folders(self._full(value))
        if opened > 259:
            return cannot_fix(value)
        folder = folder_part(self.fixed_name)
        relative_name = relative_path(folder, value)
        if len(folder) + len(relative_name) > 259:
            return cannot_fix(value)
        self.messages.append(b'Fixed "' + relative_name + b'"')
        q = quoted or b" " in relative_name
        return b"n" + (b'"' + relative_name + b'"' if q else relative_name)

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
