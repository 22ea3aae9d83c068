#!/usr/bin/env python3
"""Runs a command that starts Windows programs under Wine, and fails when one
of them did not end normally, which Wine's own exit codes can hide.

    watch.py [--gtest] [--ended-on-purpose REGEX] COMMAND [ARGS...]

Wine starts every Windows program as a Unix process of its own, forked
twice so that it belongs to nobody; one that a signal ends (killed, or a
32-bit emulator that crashed: "qemu: uncaught target signal 11") is
reported to the Windows side with exit code 0, by a launcher and by
start.exe alike. So this script makes itself the subreaper of everything
the command starts (prctl PR_SET_CHILD_SUBREAPER): those processes become
its children when their parents go, and it sees how each one ended.

It fails when a process of the run was ended by a signal, or when the
run's standard error shows that Wine or qemu ended a program ("uncaught
target signal", "wine: Unhandled", "wine client error"); each reason goes
to standard error as a line "watch: FAILED: ...". With --gtest the
command is a GoogleTest program: it passes only with exit code 0, no
failed test and a summary "[  PASSED  ] N tests." with N above 0.

--ended-on-purpose names, by their command line or the kernel's name for
them (a process can end before its command line is read), the processes
that the command ends itself before they run (TerminateProcess, the close
of a kill-on-close job), and whose exit codes it checks itself: under qemu
such a process now and then dies of SIGSEGV, with qemu's "uncaught target
signal" line. Those deaths, and as many of qemu's lines, are not counted.

Standard output and error pass through. The exit code is the command's,
or, when it said 0 and something above failed, 125.
"""

import ctypes
import os
import re
import select
import signal
import subprocess
import sys
import threading
import time

PR_SET_CHILD_SUBREAPER = 36
# How long the processes the command started may take to end after it.
GRACE_S = 20
CRASH_MARKS = [b"uncaught target signal", b"wine: Unhandled",
               b"wine client error"]


def children():
    """The pids of this process's children, adopted ones too."""
    pids = set()
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                pids.update(int(p) for p in f.read().split())
        except OSError:
            pass
    return pids


def command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            text = f.read().replace(b"\0", b" ").strip()
    except OSError:
        return ""
    return text.decode("utf-8", "replace")


def thread_name(pid):
    """The name the kernel keeps for a process, also once it has ended."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            stat = f.read()
    except OSError:
        return ""
    return stat[stat.index(b"(") + 1:stat.rindex(b")")].decode(
        "utf-8", "replace")


def tee(source, sink, kept):
    """Copies |source| to |sink| as it comes, and keeps a copy."""
    for line in iter(source.readline, b""):
        kept.append(line)
        sink.write(line)
        sink.flush()


def gtest_failures(out, code):
    text = b"".join(out)
    failures = []
    if code != 0:
        failures.append("exit code %d" % code)
    if re.search(rb"^\[  FAILED  \]", text, re.M):
        failures.append("a test failed")
    counts = re.findall(rb"^\[  PASSED  \] (\d+) tests?\.", text, re.M)
    if not counts:
        failures.append("no GoogleTest summary line: the program did not "
                        "get to its end")
    elif int(counts[-1]) == 0:
        failures.append("no test ran ([  PASSED  ] 0 tests)")
    return failures


def main():
    args = sys.argv[1:]
    gtest = bool(args) and args[0] == "--gtest"
    if gtest:
        args = args[1:]
    on_purpose = None
    if args[:1] == ["--ended-on-purpose"] and len(args) > 1:
        on_purpose = re.compile(args[1])
        args = args[2:]
    if not args:
        sys.exit(__doc__)
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("watch: FAILED: cannot become a subreaper (error %d)"
                 % ctypes.get_errno())

    # Ctrl+C and a time-out's SIGTERM go to the command too.
    process = subprocess.Popen(args, stdout=subprocess.PIPE if gtest else None,
                               stderr=subprocess.PIPE)
    running = [True]

    def forward(number, _):
        if running[0]:
            os.kill(process.pid, number)
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, forward)
    out, err = [], []
    copiers = [threading.Thread(target=tee, daemon=True,
                                args=(process.stderr, sys.stderr.buffer, err))]
    if gtest:
        copiers.append(threading.Thread(
            target=tee, daemon=True,
            args=(process.stdout, sys.stdout.buffer, out)))
    for copier in copiers:
        copier.start()

    # Woken by each child's end, or every quarter second to note the names
    # of the processes while they live, for the report.
    wake_r, wake_w = os.pipe()
    os.set_blocking(wake_r, False)
    os.set_blocking(wake_w, False)
    signal.set_wakeup_fd(wake_w)
    signal.signal(signal.SIGCHLD, lambda *_: None)
    names = {process.pid: " ".join(args)}
    comms = {}
    ended = []  # (pid, wait status)
    deadline = None
    while True:
        while True:
            try:
                # A look first: the name a dead process leaves is read
                # before it is gone.
                info = os.waitid(os.P_ALL, 0,
                                 os.WEXITED | os.WNOHANG | os.WNOWAIT)
            except ChildProcessError:
                info = None
            if info is None:
                break
            pid = info.si_pid
            comms[pid] = thread_name(pid)
            pid, status = os.waitpid(pid, 0)
            ended.append((pid, status))
            if pid == process.pid:
                running[0] = False
                deadline = time.monotonic() + GRACE_S
        living = children()
        for pid in living:
            names[pid] = command_line(pid) or names.get(pid, "")
        if deadline is not None and (
                not living or time.monotonic() > deadline):
            break
        select.select([wake_r], [], [], 0.25)
        try:
            os.read(wake_r, 512)
        except BlockingIOError:
            pass
    # Everything that wrote to the pipes has ended (or is left running).
    for copier in copiers:
        copier.join(timeout=2)

    code = 0
    failures = []
    excused = 0
    for pid, status in ended:
        if pid == process.pid:
            code = process.returncode = os.waitstatus_to_exitcode(status)
        if os.WIFSIGNALED(status):
            number = os.WTERMSIG(status)
            name = names.get(pid) or comms.get(pid) or "?"
            what = "process %d (%s) was ended by signal %d (%s)" % (
                pid, name, number, signal.Signals(number).name)
            if on_purpose and (on_purpose.search(names.get(pid, "")) or
                               on_purpose.search(comms.get(pid, ""))):
                print("watch: note: %s, ended on purpose" % what,
                      file=sys.stderr)
                excused += 1
            else:
                failures.append(what)
    for line in err:
        if excused and b"uncaught target signal" in line:
            excused -= 1
        elif any(mark in line for mark in CRASH_MARKS):
            failures.append("the run's standard error says: %s" % line.decode(
                "utf-8", "replace").strip())
    if gtest:
        failures += gtest_failures(out, code)
    left = children()
    if left:
        print("watch: note: still running %d s after the run: %s" % (
            GRACE_S, "; ".join("%d (%s)" % (p, names.get(p) or "?")
                               for p in sorted(left))), file=sys.stderr)
    for failure in failures:
        print("watch: FAILED: " + failure, file=sys.stderr)
    sys.stderr.flush()
    if code < 0:
        code = 128 - code
    sys.exit(code if code or not failures else 125)


if __name__ == "__main__":
    main()
