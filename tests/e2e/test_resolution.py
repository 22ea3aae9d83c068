"""Every image name in the copy opens the file that the script's own name
opens, with Windows itself as the judge rather than a reading of names of
our own.

Each case is made from a seed: files, each with a content of its own, in
the sandbox's folder on C:, on two temporary drive letters and on a share
(a server in the prefix's dosdevices/unc), in folders whose names have
blanks, letters that a language's rules fold and the file system does not
(code page 1252: sharp s, ae, oe, a soft hyphen), siblings that differ only
by case, chains deep enough that joins pass 259 characters, or double-byte
characters whose second byte is a backslash byte (code pages 932, 936 and
950; Hangul in 949, which has none; in folder and share names); a script, named in full or by a relative name, that names
some of them in the ways scripts do (absolute, relative, "\\x", "D:x", UNC,
"\\\\?\\", "\\\\.\\" and "\\??\\", streams, "." and "..", mixed case, "/",
quoted whole, in part, and bare); decoys where a full name folded into the
copy's folder, or a name from the root read from the drive's root, would
land; a current folder for Quillon and one for another drive. Quillon runs
the stand-in, which opens every name of the copy as PTStitcher does,
joined to the copy's folder (STANDIN_OPEN), and every name of the script as
the stitcher would read it from the script (STANDIN_ORIGINAL: with a drive
part as written, others joined to the script's folder). Then, name by name:

- every name of the copy opens the file the script's name opens, or
  nothing: never another file;
- "Fixed": the copy's name opens what the script's name opens (the same
  content, or both fail);
- "Cannot fix": the copy's name opens nothing, and no relative name could
  have reached the file: on another drive, or a join past 259 characters
  even climbing to the drive's root would have been shorter;
- no copy: the stitcher got the script itself, nothing was said, and what
  it opens is what the script means.

It reports how many names were fixed.

A failure names its seed. QUILLON_ORACLE_SEED (the first seed) and
QUILLON_ORACLE_CASES choose the cases; every fourth seed runs in code
pages 932, 936, 949 and 950 in turn, those a locale can be made for. The
default is a short run (64
cases, about half a minute); a campaign runs many more
(QUILLON_ORACLE_CASES=1000, fuzz/CAMPAIGN.md).
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

from quillon_e2e import (BANNER, BUILD, CRLF, PREFIX, Sandbox, rng,
                         standin_exit)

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
# Code pages 936 and 950: characters whose second byte is 0x5C too; 949
# has none (its second bytes skip it), so Hangul only.
FOLDERS_936 = ["shots", "My Photos", "\u4e57\u4fd3", "\u50dc\u5213", "x y",
               "Sub", "ab"]
SHARES_936 = ["share", "\u4e57\u4fd3", "\u50dc\u5213"]
FOLDERS_949 = ["shots", "My Photos", "\uac00\ub098", "\uc0ac\uc9c4", "x y",
               "Sub", "ab"]
SHARES_949 = ["share", "\uac00\ub098", "\uc0ac\uc9c4"]
FOLDERS_950 = ["shots", "My Photos", "\u4e48\u4f62", "\u4fde\u5045", "x y",
               "Sub", "ab"]
SHARES_950 = ["share", "\u4e48\u4f62", "\u4fde\u5045"]
SHARES_932 = ["share", "\u30bd\u30d5\u30c8", "\u30bd\u30cb\u30fc"]
# In every folder: images, and files named like the pieces that a name cut
# at a stream's colon would leave ("b.tif:x" as "x", "c.tif::$DATA" as
# "$DATA").
FILES = ["a.tif", "IMG 1.tif", "x", "$DATA"]
STREAMS = [":x", "::$DATA", ":x:$DATA"]


# Per code page: folder names, share names; and the locale Wine takes it
# from.
VOCABULARY = {"cp1252": (FOLDERS_1252, SHARES_1252),
              "cp932": (FOLDERS_932, SHARES_932),
              "cp936": (FOLDERS_936, SHARES_936),
              "cp949": (FOLDERS_949, SHARES_949),
              "cp950": (FOLDERS_950, SHARES_950)}
DOUBLE_BYTE = [("cp932", "ja_JP"), ("cp936", "zh_CN"), ("cp949", "ko_KR"),
               ("cp950", "zh_TW")]


def double_byte_locale(name):
    """A private <name>.UTF-8 locale, so that Wine runs in that language's
    code page without a change to the system; None when it cannot be
    made."""
    folder = BUILD / "locale"
    if not (folder / (name + ".UTF-8")).is_dir():
        folder.mkdir(exist_ok=True)
        subprocess.run(["localedef", "-i", name, "-f", "UTF-8",
                        str(folder / (name + ".UTF-8"))],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        if not (folder / (name + ".UTF-8")).is_dir():
            return None
    return {"LOCPATH": str(folder), "LC_ALL": name + ".UTF-8"}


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
        vocabulary, shares = VOCABULARY[cp]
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
        for share in r.sample(shares, 2):
            (unc / share).mkdir()
            self.roots.append(Root("\\\\" + server + "\\" + share,
                                   unc / share))

        # Folders: each root, and a few levels below it.
        self.folders = []
        self.twinned = set()
        self.files = {}  # content -> Windows name, for the reports
        for root in self.roots:
            tops = [()]
            for top in self._siblings(vocabulary, r.randint(2, 4)):
                tops.append((top,))
                for sub in self._siblings(vocabulary, r.randint(0, 2)):
                    tops.append((top, sub))
            for rel in tops:
                self.folders.append((root, root.base + rel))
        # Now and then a chain of folders deep enough that names joined to
        # a copy there pass the 259 characters the stitcher's open takes.
        if r.random() < 0.2:
            root = self.roots[1]
            chain = tuple("d%d" % i + "x" * r.randint(20, 26) for i in range(8))
            self.folders.append((root, chain[:5]))
            self.folders.append((root, chain))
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
        # The script named by a relative name, from its own folder.
        self.script_relative = (self.script_folder[0].letter is not None and
                                r.random() < 0.15)
        if self.script_relative:
            self.cwd = self.script_folder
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
        self.exempt = []  # names whose meaning a relative name cannot keep
        self.copy_folder = None  # where the first name with a drive puts it
        self.decoys = []  # (Unix path) planted after the names
        for _ in range(r.randint(4, 12)):
            self.names.append(self._name(relative_only,
                                         first=not any(d for _, d in self.names)))
        self._plant_decoys(seed)
        lines = [b"# made from seed %d" % seed, b'p f0 w3000 h1500 n"TIFF_m"']
        for token, _ in self.names:
            lines.append(b"o w1000 h1000 f0 v50 " + token + b" r0 p0 y0")
        self.data = b"\r\n".join(lines) + b"\r\n"
        root, comps = self.script_folder
        self.script_win = root.full(comps, "pano.txt")
        self.script_unix = root.unix_path(comps) / "pano.txt"
        self.script_unix.write_bytes(self.data)

    def _siblings(self, vocabulary, count):
        """|count| folder names no two of which the file system confuses,
        and now and then one more that differs from another only by case:
        a folder that tells case (Windows 10's, Samba's, NFS's; Wine looks
        the exact case up first)."""
        names, keys = [], set()
        for name in self.r.sample(vocabulary, len(vocabulary)):
            if fold_key(name) not in keys and len(names) < count:
                names.append(name)
                keys.add(fold_key(name))
        if names and self.r.random() < 0.3:
            twin = names[0].swapcase()
            if twin != names[0] and twin not in names:
                names.append(twin)
                # Written in a third case, neither would be found where
                # case tells: such names keep their own case.
                self.twinned.add(fold_key(twin))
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
            self.exempt.append(False)
            return (r.choice([b"n", b'n""']), False)
        if first and r.random() < 0.8:
            root, comps = self.home
        else:
            root, comps = r.choice(
                self.near if r.random() < 0.65 else self.folders)
        name = r.choice(["a.tif", "IMG 1.tif", "a.tif", "nope.tif"])
        stream = r.random() < 0.12
        if stream:
            name += r.choice(STREAMS)
        script_root, script_comps = self.script_folder
        kinds = []
        if not relative_only:
            kinds += ["abs"] * 4
            if root.letter:
                kinds += ["drive_rel"] * 2 + ["verbatim", "device",
                                               "device_slash", "nt"]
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
            parts = [p if p == ".." or fold_key(p) in self.twinned
                     else other_case(r, p) for p in parts]
            name = other_case(r, name)
        verbatim = kind in ("verbatim", "nt")
        # "." and ".." and doubled backslashes, which Windows folds; in a
        # verbatim name it folds none, and such a name opens nothing.
        dots = 0.0 if verbatim and first else 0.05 if verbatim else 0.3
        dotted = bool(parts) and r.random() < dots
        if dotted:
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
            # Joined to the script's folder, as the stitcher joins it; and
            # a decoy where the root of the drive would have put it.
            below = list(comps)
            if below[:len(script_comps)] == list(script_comps):
                below = below[len(script_comps):]
            text = "\\" + "\\".join(below + [name])
            old = root.unix_path(below) / name
            if not os.path.lexists(old) and ":" not in name:
                self.decoys.append(old)
        elif kind == "rel":
            text = body
        elif kind == "verbatim":
            text = ("\\\\?\\" + letter + ":\\" + body if letter else
                    "\\\\?\\UNC\\" + share[2:] + "\\" + body)
        elif kind == "device":
            text = "\\\\.\\" + letter + ":\\" + body
        elif kind == "nt":
            text = "\\??\\" + letter + ":\\" + body
        else:  # device_slash
            text = (r.choice(["//?/", "//./"]) + letter + ":/" +
                    body.replace("\\", "/"))
        # Slashes for backslashes now and then; never the one that begins a
        # name from the root: Wine reads "/x" as a Unix name ("Z:\\x"),
        # where Windows reads it from the root of the script's drive.
        if not verbatim and r.random() < 0.2:
            keep = 1 if kind == "rooted" else 0
            text = text[:keep] + "".join(
                c if c != "\\" or r.random() < 0.5 else "/"
                for c in text[keep:])
        # A lone '\' at the front after the turns: rooted, not a share.
        text_bytes = self.enc(text)
        if first and kind not in ("rel", "rooted"):
            self.copy_folder = (root, tuple(comps))
        self.written = getattr(self, "written", [])
        self.written.append((text, kind, root, script_root, script_comps))
        # Verbatim names that Windows would have to fold, and streams, which
        # Wine reads in its own way: no relative name need keep them.
        self.exempt.append(stream or (verbatim and dotted))
        quoted = b" " in text_bytes or r.random() < 0.25
        if r.random() < 0.15 and b"\\" in text_bytes[3:]:
            # Quotes around a stretch inside the name, as scripts have them.
            at = text_bytes.rindex(b"\\")
            token = b'n"' + text_bytes[:at] + b'"' + text_bytes[at:]
        else:
            token = b"n" + (b'"' + text_bytes + b'"' if quoted else text_bytes)
        return (token, kind not in ("rel", "rooted"))

    def _plant_decoys(self, seed):
        """Decoys where a name that begins with two separators, written
        whole, would land when joined to the copy's folder (Windows folds the
        doubled separators), and where the root of the script's drive would
        have put a name from the root."""
        if self.copy_folder is not None:
            root, comps = self.copy_folder
            base = root.unix_path(comps)
            for text, kind, n_root, script_root, script_comps in self.written:
                if kind == "rel" and not script_root.letter:
                    text = script_root.full(script_comps, text)
                t = text.replace("/", "\\")
                if not t.startswith("\\\\") or ":" in t or "?" in t:
                    continue
                pieces = []
                for piece in t.split("\\"):
                    if piece in ("", "."):
                        continue
                    if piece == "..":
                        if pieces:
                            pieces.pop()
                        continue
                    pieces.append(piece)
                if pieces:
                    self.decoys.append(base.joinpath(*pieces))
        for n, path in enumerate(self.decoys):
            if os.path.lexists(path):
                continue
            path.parent.mkdir(parents=True, exist_ok=True)
            content = ("seed %d decoy %d" % (seed, n)).encode()
            path.write_bytes(content)
            self.files[content] = "a decoy (%s)" % path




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
        self.cases = self.names = self.no_copy = self.no_copy_names = 0
        self.fixed_found = self.fixed_failing = self.cannot_fix = 0
        self.cannot_fix_found = self.host_dependent = 0

    def __str__(self):
        return ("%d cases, %d names: %d fixed (%d to the same file, %d "
                "where the script's name opens nothing too), %d cannot fix "
                "(%d of them for a file that exists, with no relative name "
                "to it), %d left out (a share's doubled separator, which Wine "
                "refuses); %d cases without a copy (%d names)"
                % (self.cases, self.names,
                   self.fixed_found + self.fixed_failing, self.fixed_found,
                   self.fixed_failing, self.cannot_fix, self.cannot_fix_found,
                   self.host_dependent, self.no_copy, self.no_copy_names))


def win_parts(name):
    """A Windows full name: its drive ("D:" also below "\\\\?\\" and
    "\\\\.\\"; "\\\\srv\\share") folded for comparing, and its pieces."""
    for prefix in ("\\\\?\\", "\\\\.\\", "\\??\\"):
        if name.startswith(prefix) and name[5:6] == ":":
            name = name[4:]
    if name[1:2] == ":":
        return fold_key(name[:2]), [p for p in name[2:].split("\\") if p]
    pieces = name[2:].split("\\")
    return (fold_key("\\\\" + "\\".join(pieces[:2])),
            [p for p in pieces[2:] if p])


def longest_relative(copy_folder, target):
    """The join of the longest relative name from |copy_folder| to
    |target| that any reading would give (climbing to the drive's root),
    in characters; None when they lie on two drives."""
    c_drive, c_pieces = win_parts(copy_folder)
    t_drive, t_pieces = win_parts(target)
    if c_drive != t_drive:
        return None
    return len(copy_folder) + 3 * len(c_pieces) + len("\\".join(t_pieces))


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
        param = "pano.txt" if case.script_relative else case.script_win
        result = sb.run(inst, b'"' + case.enc(param) + b'"',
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
            # The stitcher gets the script itself: what it opens, joined to
            # the script's folder, is what the script means.
            tally.no_copy += 1
            if messages or record.script != case.data:
                fail("no copy, yet names were changed or reported")
            if any(d for _, d in case.names):
                fail("a name with a drive part, and no copy")
            for (s_name, _, s_out), (_, c_path, c_out) in zip(meant, opened):
                tally.no_copy_names += 1
                if not same_outcome(s_out, c_out):
                    fail("no copy: %r means %s, the stitcher opens %r: %s" % (
                        s_name, case.which(s_out), c_path, case.which(c_out)))
            return self._report(case, result, failures)
        copy_name = [l for l in lines if l.startswith(b"Writing script to \"")
                     ][-1][len(b"Writing script to \""):-1].decode(case.cp)
        copy_folder = copy_name[:copy_name.rindex("\\") + 1]

        # Every name that is not empty has one message, in order.
        pending = list(messages)
        # The stand-in, like the stitcher, reads no name in a bare "n".
        tokens = [(t, x) for t, x in zip(case.names, case.exempt)
                  if t[0] != b"n"]
        for i, (((token, _), exempt), (s_name, s_path, s_out),
                (c_name, c_path, c_out)) in enumerate(
                    zip(tokens, meant, opened)):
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
            # Wine refuses a doubled separator after a share: for a script
            # at a share's root, "\x.tif" joined is \\srv\share\\x.tif, error
            # 123, where a drive's folder folds it. Quillon reads it as a
            # drive's folder does. Left out, and counted.
            if (s_out == b"error 123" and not has_drive_part(s_name) and
                    s_path.startswith(b"\\\\") and b"\\\\" in s_path[2:]):
                tally.host_dependent += 1
                continue
            # A name of the copy opens the file meant, or nothing.
            if c_out.startswith(b"content ") and c_out != s_out:
                fail("another file: " + what)
            found = s_out.startswith(b"content ")
            target = case.files.get(s_out[8:]) if found else None
            if message.startswith(b"Fixed \""):
                if message != b'Fixed "' + c_name + b'"':
                    fail("the message is not the copy's name: " + what)
                if not same_outcome(s_out, c_out):
                    fail("fixed, yet opens otherwise: " + what)
                elif found:
                    tally.fixed_found += 1
                else:
                    tally.fixed_failing += 1
            elif message.startswith(b"Cannot fix \""):
                tally.cannot_fix += 1
                if c_out.startswith(b"content "):
                    fail("cannot fix, yet it opens a file: " + what)
                if found and target and not target.startswith("a decoy"):
                    tally.cannot_fix_found += 1
                    # Even the longest relative name would have done.
                    longest = longest_relative(copy_folder, target)
                    if (longest is not None and longest <= 259 and not exempt
                            and not copy_folder.startswith("\\\\?\\")
                            and not copy_folder.startswith("\\??\\")):
                        fail("could have been fixed (as %d characters "
                             "joined): %s" % (longest, what))
            else:
                fail("not a name's message: " + what)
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
            failures += self.run_case(seed, cp, env, tally)
        print("\nresolution oracle: seeds %d to %d, %s, %.0f s%s" % (
            FIRST_SEED, FIRST_SEED + CASES - 1, tally,
            time.monotonic() - started,
            " (no locale %s: its code page left out)" % ", ".join(missing)
            if missing else ""), file=sys.stderr)
        self.assertEqual(failures, [], "\n" + "\n".join(failures))


if __name__ == "__main__":
    unittest.main()
