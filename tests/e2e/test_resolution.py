"""Every image name in the copy opens the file that the script's own name
opens, with Windows itself as the judge rather than a reading of names of
our own.

Each case is made from a seed (oracle_world.py): files, each with a content
of its own, in the sandbox's folder on C:, on two temporary drive letters
and on a share (a server in the prefix's dosdevices/unc), in folders whose
names have blanks, end in a dot or a blank, hold letters that a language's
rules fold and the file system does not (code page 1252: sharp s, ae, oe, a
soft hyphen), siblings that differ only by case, chains deep enough that
joins pass 259 characters, or double-byte characters whose second byte is a
backslash byte (code pages 932, 936 and 950; Hangul in 949, which has none;
in folder and share names); files named like devices (NUL, AUX, CON, PRN,
COM1, LPT9, the superscript digits; with extensions, trailing blanks and
dots) and files whose names end in a dot or a blank; a script, named in
full, below "\\\\?\\" or "\\\\.\\", by a relative name, or like a device (on a
share or below "\\\\?\\"), that names some of them in the ways scripts do
(absolute, relative, "\\x", "D:x", UNC, "\\\\?\\", "\\\\.\\" and "\\??\\",
streams, "." and "..", mixed case, "/", quoted whole, in part, and bare);
decoys where a full name folded into the copy's folder, or a name from the
root read from the drive's root, would land; a current folder for Quillon
and one for another drive. Beside the seeds, the faults that a reading of
names form by form let through are cases written out (EXPLICIT).

Quillon runs the stand-in, which opens every name of the copy as PTStitcher
does, joined to the copy's folder (STANDIN_OPEN), and every name of the
script as the stitcher would read it from the script (STANDIN_ORIGINAL:
with a drive part as written, others joined to the script's folder, a
"\\\\?\\" folder as it stands); it tells a device from a file and reads no
device. Then, name by name (oracle_judge.py):

- every name of the copy opens what the script's name opens, or nothing:
  never another file, never a device in a file's place;
- "Fixed": the copy's name opens what the script's name opens (the same
  content, the same device, or both fail), and on Windows 10 and earlier
  (Microsoft's documented device names, which Wine does not all have) both
  or neither are a device;
- "Cannot fix": the copy's name opens nothing, under Wine and as
  documented for Windows, and no relative name could have reached the
  file: on another drive, a join past 259 characters even climbing to the
  drive's root, a name that a plain name cannot keep (a piece that ends in
  a dot, a file name ending in a blank), or a device's name joined to a
  drive's folder;
- no copy: the stitcher got the script itself, nothing was said, and what
  it opens is what the script means;
- the copy's own name is a file, never a device; every run ends in time.

It reports how many names were fixed.

A failure names its seed. QUILLON_ORACLE_SEED (the first seed) and
QUILLON_ORACLE_CASES choose the cases; every fourth seed runs in code
pages 932, 936, 949 and 950 in turn, those a locale can be made for. The
default is a short run (64 cases and the written-out ones, about half a
minute); a campaign runs many more (QUILLON_ORACLE_CASES=1000,
fuzz/CAMPAIGN.md).
"""

import os
import subprocess
import sys
import time
import unittest

from quillon_e2e import Sandbox
from oracle_judge import Tally, judge
from oracle_world import (DOUBLE_BYTE, EXPLICIT, Case, Explicit,
                          double_byte_locale)

FIRST_SEED = int(os.environ.get("QUILLON_ORACLE_SEED", "1600"))
CASES = int(os.environ.get("QUILLON_ORACLE_CASES", "64"))
# A run that takes longer has hung (a copy written to a device that never
# answers): it is ended and fails.
RUN_LIMIT_S = 120


def run_case(sb, case, env=None):
    """Runs Quillon (the sandbox's install) on |case| with the stand-in's
    opens; gives its Result."""
    inst = sb.install()
    runs = sb.root / "runs"
    environment = dict(case.env)
    environment["STANDIN_OPEN"] = "1"
    environment["STANDIN_ORIGINAL"] = case.script_win
    (runs / "env").write_bytes(b"".join(
        case.enc(k) + b"=" + case.enc(v) + b"\n"
        for k, v in environment.items()))
    cwd_root, cwd_comps = case.cwd
    param = "pano.txt" if case.script_relative else case.script_win
    return sb.run(inst, b'"' + case.enc(param) + b'"',
                  cwd=cwd_root.full(cwd_comps), env=env, timeout=RUN_LIMIT_S,
                  launcher_args=["--env-file", sb.root_win + "runs\\env"])


def judged(make, env, tally):
    """Makes a case in a sandbox of its own (|make| gives it), runs and
    judges it; gives the failures."""
    sb = Sandbox()
    try:
        case = make(sb)
        try:
            result = run_case(sb, case, env)
        except subprocess.TimeoutExpired:
            tally.cases += 1
            return ["%r: the run did not end within %d s (script %s)" % (
                case.seed, RUN_LIMIT_S, case.script_win)]
        return judge(case, result, tally)
    finally:
        sb.cleanup()


class ResolutionTest(unittest.TestCase):
    """The generated cases, and the written-out ones."""

    def test_names_in_the_copy_open_the_files_the_script_names(self):
        locales = [(cp, double_byte_locale(name), name)
                   for cp, name in DOUBLE_BYTE]
        usable = [(cp, env) for cp, env, _ in locales if env is not None]
        missing = [name for _, env, name in locales if env is None]
        tally = Tally()
        failures = []
        started = time.monotonic()
        for seed in range(FIRST_SEED, FIRST_SEED + CASES):
            # Every fourth seed in a double-byte code page, taking turns.
            if seed % 4 == 3 and usable:
                cp, env = usable[(seed // 4) % len(usable)]
            else:
                cp, env = "cp1252", None
            failures += judged(
                lambda sb: Case(seed, sb, cp, "qs%d" % seed), env, tally)
        print("\nresolution oracle: seeds %d to %d, %s, %.0f s%s" % (
            FIRST_SEED, FIRST_SEED + CASES - 1, tally,
            time.monotonic() - started,
            " (no locale %s: its code page left out)" % ", ".join(missing)
            if missing else ""), file=sys.stderr)
        self.assertEqual(failures, [], "\n" + "\n".join(failures))

    def test_devices_and_trailing_dots_written_out(self):
        tally = Tally()
        failures = []
        for n, (what, files, script, names) in enumerate(EXPLICIT):
            failures += judged(
                lambda sb: Explicit(what, sb, files, script, names,
                                    "qx%d" % n), None, tally)
        print("\nresolution oracle, written-out cases: %s" % tally,
              file=sys.stderr)
        self.assertEqual(failures, [], "\n" + "\n".join(failures))


if __name__ == "__main__":
    unittest.main()
