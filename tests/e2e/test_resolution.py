"""Every image name in the copy opens the file that the script's own name
opens, with Windows itself as the judge rather than a reading of names of
our own.

Each case is made from a seed: files, each with a content of its own, in
the sandbox's folder on C:, on two temporary drive letters and on a share
(a server in the prefix's dosdevices/unc), in folders whose names have
blanks, letters that a language's rules fold and the file system does not
(code page 1252: sharp s, ae, oe, a soft hyphen), or double-byte characters
whose second byte is a backslash byte (code page 932, in folder and share
names); a script that names some of them in the ways scripts do (absolute,
relative, "\\x", "D:x", UNC, "\\\\?\\" and "\\\\.\\", streams, "." and "..",
mixed case, "/", quoted and bare); a current folder for Quillon and one for
another drive. Quillon runs the stand-in, which opens every name of the
copy as PTStitcher does, joined to the copy's folder (STANDIN_OPEN), and
every name of the script as Windows resolves it for the script
(STANDIN_ORIGINAL). Then, name by name:

- "Fixed": the copy's name gives the file the script's name gives (the same
  content), or fails where that fails;
- "Cannot fix": the name is left as the script wrote it, or a name without a
  drive part is written as the full name, which Windows opens as the same
  file;
- no copy: the stitcher got the script itself, and nothing was said.

A failure names its seed. QUILLON_ORACLE_SEED (the first seed) and
QUILLON_ORACLE_CASES choose the cases; every fourth seed runs in code page
932 when a Japanese locale can be made. The default is a short run; a
campaign runs many more (fuzz/CAMPAIGN.md).
"""

import os
import sys
import tempfile
import time
import unittest
from pathlib import Path

from quillon_e2e import BANNER, CRLF, PREFIX, Sandbox, rng, standin_exit
from test_stop import japanese_locale

FIRST_SEED = int(os.environ.get("QUILLON_ORACLE_SEED", "1600"))
CASES = int(os.environ.get("QUILLON_ORACLE_CASES", "64"))

# Folder names: plain, with blanks, and pairs that only a language's rules
# call the same folder.
FOLDERS_1252 = ["shots", "My Photos", "Strasse", "Stra\u00dfe", "Aero",
                "\u00c6ro", "oeuvre", "\u0153uvre", "ab", "a\u00adb", "x y",
                "Sub", "caf\u00e9"]
# Code page 932: characters whose second byte is 0x5C (so, hyou, nou).
FOLDERS_932 = ["shots", "My Photos", "\u30bd\u30d5\u30c8", "\u30bd\u30cb\u30fc",
               "\u8868\u793a", "\u80fd\u529b", "x y", "Sub", "ab"]
SHARES_1252 = ["share", "Stra\u00dfe", "Strasse"]
SHARES_932 = ["share", "\u30bd\u30d5\u30c8", "\u30bd\u30cb\u30fc"]
# In every folder: images, and files named like the pieces that a name cut
# at a stream's colon would leave ("b.tif:x" as "x", "c.tif::$DATA" as
# "$DATA").
FILES = ["a.tif", "IMG 1.tif", "x", "$DATA"]
STREAMS = [":x", "::$DATA", ":x:$DATA"]


def fold_key(name):
    """Equal for two names the file system takes for one: case aside, by
    one-character upper case (no sharp s to SS, no soft hyphen dropped)."""
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in name)


def other_case(r, text):
    """|text| with some letters in the other case, as Windows ignores."""
    out = []
    for c in text:
        s = c.swapcase()
        out.append(s if len(s) == 1 and r.random() < 0.5 else c)
    return "".join(out)


class Root:
    """A drive letter ("D:", with the sandbox's own folder for C:) or a
    share ("\\\\srv\\share"): its Windows name and Unix folder."""

    def __init__(self, win, unix, letter=None, base=()):
        self.win, self.unix, self.letter = win, Path(unix), letter
        self.base = tuple(base)  # folders that belong to the sandbox

    def full(self, comps, name=None):
        parts = list(comps) + ([name] if name is not None else [])
        return self.win + "\\" + "\\".join(parts)

    def unix_path(self, comps):
        return self.unix.joinpath(*comps) if comps else self.unix


class Case:
    """One generated case: the files, the script, the current folders."""

    def __init__(self, seed, sb, cp, server):
        self.seed, self.sb, self.cp = seed, sb, cp
        r = self.r = rng(seed)
        japanese = cp == "cp932"
        vocabulary = FOLDERS_932 if japanese else FOLDERS_1252
        c_base = sb.root_win[3:-1]
        self.roots = [Root("C:", PREFIX / "drive_c", "C", [c_base])]
        for _ in range(2):
            letter = sb.map_drive()
            self.roots.append(Root(letter, sb.drives[letter], letter[0]))
        unc = Path(tempfile.mkdtemp(prefix="qe2e-unc-"))
        sb.temp_folders.append(unc)
        (PREFIX / "dosdevices" / "unc").mkdir(exist_ok=True)
        link = PREFIX / "dosdevices" / "unc" / server
        if os.path.lexists(link):  # left by a run that was stopped
            os.unlink(link)
        os.symlink(unc, link)
        for share in r.sample(SHARES_932 if japanese else SHARES_1252, 2):
            (unc / share).mkdir()
            self.roots.append(Root("\\\\" + server + "\\" + share,
                                   unc / share))

        # Folders: each root, and a few levels below it.
        self.folders = []
        self.files = {}  # content -> Windows name, for the reports
        for root in self.roots:
            tops = [()]
            for top in self._siblings(vocabulary, r.randint(2, 4)):
                tops.append((top,))
                for sub in self._siblings(vocabulary, r.randint(0, 2)):
                    tops.append((top, sub))
            for rel in tops:
                self.folders.append((root, root.base + rel))
        for n, (root, comps) in enumerate(self.folders):
            folder = root.unix_path(comps)
            folder.mkdir(parents=True, exist_ok=True)
            for name in FILES:
                content = ("seed %d file %d.%s" % (seed, n, name)).encode()
                (folder / name).write_bytes(content)
                self.files[content] = root.full(comps, name)

        drives = [root for root in self.roots if root.letter]
        # Most names lie on one root, where the copy will mostly go, so that
        # most can be fixed; the script lies there half of the time.
        self.home = r.choice(self.folders)
        home_root = self.home[0]
        self.near = [f for f in self.folders if f[0] is home_root]
        self.script_folder = r.choice(
            self.near if r.random() < 0.5 else self.folders)
        self.cwd = r.choice([f for f in self.folders if f[0].letter])
        # Another drive's current folder ("=X:" in the environment).
        self.current = {self.cwd[0].letter: self.cwd[1]}
        others = [d for d in drives if d.letter != self.cwd[0].letter]
        if r.random() < 0.6:
            root = r.choice(others)
            self.current[root.letter] = r.choice(
                [c for rt, c in self.folders if rt is root])
        self.env = {}
        for root in drives:
            if root.letter != self.cwd[0].letter and root.letter in self.current:
                self.env["=" + root.letter + ":"] = root.full(
                    self.current[root.letter])

        # The image lines; the first name with a drive part chooses the
        # copy's folder, so it is one Windows can write there.
        relative_only = r.random() < 0.06
        self.names = []
        for _ in range(r.randint(4, 12)):
            self.names.append(self._name(relative_only,
                                         first=not any(d for _, d in self.names)))
        lines = [b"# made from seed %d" % seed, b'p f0 w3000 h1500 n"TIFF_m"']
        for token, _ in self.names:
            lines.append(b"o w1000 h1000 f0 v50 " + token + b" r0 p0 y0")
        self.data = b"\r\n".join(lines) + b"\r\n"
        root, comps = self.script_folder
        self.script_win = root.full(comps, "pano.txt")
        self.script_unix = root.unix_path(comps) / "pano.txt"
        self.script_unix.write_bytes(self.data)

    def _siblings(self, vocabulary, count):
        """|count| folder names no two of which the file system confuses."""
        names, keys = [], set()
        for name in self.r.sample(vocabulary, len(vocabulary)):
            if fold_key(name) not in keys and len(names) < count:
                names.append(name)
                keys.add(fold_key(name))
        return names

    def enc(self, text):
        return text.encode(self.cp)

    def which(self, outcome):
        """An open's outcome for a report: the file it read, or its error."""
        if outcome.startswith(b"content "):
            return "the file " + self.files.get(outcome[8:], "?")
        return outcome.decode("latin-1")

    def _relative(self, start, comps):
        """From folder |start| to folder |comps| of the same root."""
        k = 0
        while k < len(start) and k < len(comps) and start[k] == comps[k]:
            k += 1
        return [".."] * (len(start) - k) + list(comps[k:])

    def _name(self, relative_only, first):
        """One image-name token and whether its name has a drive part."""
        r = self.r
        if not first and r.random() < 0.04:
            return (r.choice([b"n", b'n""']), False)
        if first and r.random() < 0.8:
            root, comps = self.home
        else:
            root, comps = r.choice(
                self.near if r.random() < 0.65 else self.folders)
        name = r.choice(["a.tif", "IMG 1.tif", "a.tif", "nope.tif"])
        if r.random() < 0.12:
            name += r.choice(STREAMS)
        script_root, script_comps = self.script_folder
        kinds = []
        if not relative_only:
            kinds += ["abs"] * 4
            if root.letter:
                kinds += ["drive_rel"] * 2 + ["verbatim", "device",
                                               "device_slash"]
            else:
                kinds += ["verbatim"]
        if root is script_root:
            kinds += ["rel"] * 4 + ["rooted"]
        if not kinds:  # relative only, and another root
            root, comps = self.script_folder
            kinds = ["rel"]
        kind = r.choice(kinds)

        parts = list(comps)
        if kind == "rel":
            parts = self._relative(script_comps, comps)
        elif kind == "drive_rel":
            parts = self._relative(self.current.get(root.letter, ()), comps)
        if r.random() < 0.3:
            parts = [p if p == ".." else other_case(r, p) for p in parts]
            name = other_case(r, name)
        verbatim = kind == "verbatim"
        # "." and ".." and doubled backslashes, which Windows folds; in a
        # verbatim name it folds none, and such a name opens nothing.
        dots = 0.0 if verbatim and first else 0.05 if verbatim else 0.3
        if parts and r.random() < dots:
            at = r.randint(1, len(parts))
            parts[at:at] = [r.choice([".", "zz\\..", ""])]
        body = "\\".join(parts + [name])

        letter = root.letter and other_case(r, root.letter)
        share = other_case(r, root.win) if r.random() < 0.3 else root.win
        if kind == "abs":
            text = (letter + ":\\" if letter else share + "\\") + body
        elif kind == "drive_rel":
            text = letter + ":" + body
        elif kind == "rooted":
            text = "\\" + "\\".join(list(comps) + [name])
        elif kind == "rel":
            text = body
        elif kind == "verbatim":
            text = ("\\\\?\\" + letter + ":\\" + body if letter else
                    "\\\\?\\UNC\\" + share[2:] + "\\" + body)
        elif kind == "device":
            text = "\\\\.\\" + letter + ":\\" + body
        else:  # device_slash
            text = (r.choice(["//?/", "//./"]) + letter + ":/" +
                    body.replace("\\", "/"))
        # Slashes for backslashes now and then; never the one that begins a
        # name from the root: Wine reads "/x" as a Unix name ("Z:\\x"),
        # where Windows reads it from the root of the script's drive.
        if kind != "verbatim" and r.random() < 0.2:
            keep = 1 if kind == "rooted" else 0
            text = text[:keep] + "".join(
                c if c != "\\" or r.random() < 0.5 else "/"
                for c in text[keep:])
        # A lone '\' at the front after the turns: rooted, not a share.
        text_bytes = self.enc(text)
        quoted = b" " in text_bytes or r.random() < 0.25
        token = b"n" + (b'"' + text_bytes + b'"' if quoted else text_bytes)
        return (token, kind not in ("rel", "rooted"))




def same_outcome(a, b):
    """Two opens agree: the same content, or both failed."""
    if a.startswith(b"error ") and b.startswith(b"error "):
        return True
    return a == b


def has_drive_part(name):
    return len(name) >= 2 and (name[1:2] == b":" or
                               (name[0:1] in b"\\/" and name[1:2] in b"\\/"))


class Tally:
    def __init__(self):
        self.cases = self.names = self.no_copy = 0
        self.fixed_found = self.fixed_failing = self.cannot_fix = 0
        self.full_names = 0

    def __str__(self):
        return ("%d cases, %d names: %d fixed to the same file, %d fixed "
                "where the script's name opens nothing too, %d cannot fix "
                "(%d of them written as full names), %d cases without a copy"
                % (self.cases, self.names, self.fixed_found,
                   self.fixed_failing, self.cannot_fix, self.full_names,
                   self.no_copy))


class ResolutionTest(unittest.TestCase):
    """One test: the cases, each in a sandbox of its own."""

    def run_case(self, seed, cp, env, tally):
        """Runs one case; gives a list of failure texts (empty when it
        holds)."""
        sb = Sandbox()
        try:
            return self._run_case(sb, seed, cp, env, tally)
        finally:
            link = PREFIX / "dosdevices" / "unc" / ("qs%d" % seed)
            if os.path.islink(link):
                os.unlink(link)
            sb.cleanup()

    def _run_case(self, sb, seed, cp, env, tally):
        inst = sb.install()
        case = Case(seed, sb, cp, "qs%d" % seed)
        runs = sb.root / "runs"
        environment = dict(case.env)
        environment["STANDIN_OPEN"] = "1"
        environment["STANDIN_ORIGINAL"] = case.script_win
        (runs / "env").write_bytes(b"".join(
            case.enc(k) + b"=" + case.enc(v) + b"\n"
            for k, v in environment.items()))
        cwd_root, cwd_comps = case.cwd
        result = sb.run(inst, b'"' + case.enc(case.script_win) + b'"',
                        cwd=cwd_root.full(cwd_comps), env=env,
                        launcher_args=["--env-file", sb.root_win + "runs\\env"])
        failures = []

        def fail(text):
            failures.append(text)

        tally.cases += 1
        lines = result.stdout.split(CRLF)
        if lines[:1] != [BANNER] or lines[-1] != b"":
            fail("console: %r" % result.stdout)
            return self._report(case, result, failures)
        lines = lines[1:-1]
        if result.log != b"".join(l + CRLF for l in lines):
            fail("the log is not the console's lines")
        if case.script_unix.read_bytes() != case.data:
            fail("the script changed")
        left = [str(p) for root in case.roots for p in root.unix.rglob("*.tmp.txt")]
        if left:
            fail("copies left behind: %s" % left)
        if not result.records:
            fail("no stitcher ran (exit code %#x)" % result.exit_code)
            return self._report(case, result, failures)
        record = result.record
        if result.exit_code != standin_exit(record):
            fail("exit code %#x, the stitcher's %d" % (
                result.exit_code, standin_exit(record)))
        messages = [l for l in lines
                    if l.startswith(b"Fixed \"") or l.startswith(b"Cannot fix \"")]
        copy_written = any(l.startswith(b"Writing script to \"") for l in lines)
        meant, opened, plain = record.meant, record.opened, record.plain
        count = sum(1 for token, _ in case.names if token != b"n")
        if len(meant) != count or len(opened) != count:
            fail("%d names in the script, %d meant (error %r), %d in the "
                 "copy" % (count, len(meant), record.meant_error,
                           len(opened)))
            return self._report(case, result, failures)
        if not copy_written:
            tally.no_copy += 1
            if messages or record.script != case.data:
                fail("no copy, yet names were changed or reported")
            if any(d for _, d in case.names):
                fail("a name with a drive part, and no copy")
            return self._report(case, result, failures)

        # Every name that is not empty has one message, in order.
        pending = list(messages)
        # The stand-in, like the stitcher, reads no name in a bare "n".
        tokens = [t for t in case.names if t[0] != b"n"]
        for i, ((token, _), (s_name, s_path, s_out), (c_name, c_path, c_out),
                (_, p_out)) in enumerate(zip(tokens, meant, opened, plain)):
            if not s_name:
                if c_name:
                    fail("name %d: an empty name became %r" % (i, c_name))
                continue
            tally.names += 1
            if not pending:
                fail("name %d (%r): no message" % (i, s_name))
                continue
            message = pending.pop(0)
            what = ("name %d: script %r (Windows: %r, %s), copy %r (opened "
                    "as %r: %s), %r" % (i, s_name, s_path, case.which(s_out),
                                        c_name, c_path, case.which(c_out),
                                        message))
            if message.startswith(b"Fixed \""):
                if message != b'Fixed "' + c_name + b'"':
                    fail("the message is not the copy's name: " + what)
                if not same_outcome(s_out, c_out):
                    fail("another file: " + what)
                elif s_out.startswith(b"content "):
                    tally.fixed_found += 1
                else:
                    tally.fixed_failing += 1
            else:
                tally.cannot_fix += 1
                if c_name == s_name:
                    if message != b'Cannot fix "' + s_name + b'"':
                        fail("the message is not the name: " + what)
                elif not has_drive_part(s_name) and same_outcome(s_out, p_out):
                    tally.full_names += 1
                    if message != b'Cannot fix "' + c_name + b'"':
                        fail("the message is not the full name: " + what)
                else:
                    fail("cannot fix, yet changed: " + what)
        if pending:
            fail("messages left over: %r" % pending)
        return self._report(case, result, failures)

    def _report(self, case, result, failures):
        if not failures:
            return []
        head = ("seed %d (code page %s; again with QUILLON_ORACLE_SEED=%d "
                "QUILLON_ORACLE_CASES=1): script %s, current folder %s, "
                "environment %r" % (
                    case.seed, case.cp[2:], case.seed, case.script_win,
                    case.cwd[0].full(case.cwd[1]), case.env))
        return [head, "  script:\n    " + case.data.decode("latin-1").replace(
            "\r\n", "\n    "),
                "  console:\n    " + result.stdout.decode("latin-1").replace(
                    "\r\n", "\n    ")] + ["  " + f for f in failures]

    def test_names_in_the_copy_open_the_files_the_script_names(self):
        japanese = japanese_locale()
        tally = Tally()
        failures = []
        started = time.monotonic()
        for seed in range(FIRST_SEED, FIRST_SEED + CASES):
            cp932 = seed % 4 == 3 and japanese is not None
            failures += self.run_case(seed, "cp932" if cp932 else "cp1252",
                                      japanese if cp932 else None, tally)
        print("\nresolution oracle: seeds %d to %d, %s, %.0f s%s" % (
            FIRST_SEED, FIRST_SEED + CASES - 1, tally,
            time.monotonic() - started,
            "" if japanese else " (no Japanese locale: code page 1252 only)"),
            file=sys.stderr)
        self.assertEqual(failures, [], "\n" + "\n".join(failures))


if __name__ == "__main__":
    unittest.main()
