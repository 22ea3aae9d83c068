"""The world of the names oracle (test_resolution.py): files with contents
of their own on temporary drive letters and shares, a script that names
them, and current folders; made from a seed (Case) or written out by hand
for a fault that must stay found (Explicit, EXPLICIT). The differential run
(tests/tools/differential.py) builds the same worlds."""

import os
import subprocess
from pathlib import Path

from quillon_e2e import BUILD, PREFIX, rng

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
# Folders whose names end in a dot or a blank, in every code page: a plain
# name drops a last piece's dots and blanks and a folder's one final dot,
# and only a "\\?\" name reaches such a folder as it is named. A folder
# "shots." always has its twin "shots", where the plain names land.
TRAILING_FOLDERS = ["shots.", "x y ", "ab."]
for _folders in (FOLDERS_1252, FOLDERS_932, FOLDERS_936, FOLDERS_949,
                 FOLDERS_950):
    _folders.extend(TRAILING_FOLDERS)
# In every folder: images, and files named like the pieces that a name cut
# at a stream's colon would leave ("b.tif:x" as "x", "c.tif::$DATA" as
# "$DATA").
FILES = ["a.tif", "IMG 1.tif", "x", "$DATA"]
STREAMS = [":x", "::$DATA", ":x:$DATA"]
# And files named like devices ("Naming Files, Paths, and Namespaces":
# CON, PRN, AUX, NUL, COM1-9, LPT1-9 and the superscript digits, also with
# an extension, for Windows 10 and earlier), with extensions, trailing
# blanks and dots: a plain name opens the device, a "\\?\" or "\\.\" name
# or a share's name the file. COM0 is not a device for Wine. And images
# whose names end in a dot or a blank, which only a "\\?\" name reaches.
DEVICE_FILES = ["nul.tif", "NUL", "aux.tif", "aux", "con.tif", "prn.tif",
                "com1.tif", "COM9.tif", "lpt1", "lpt9.tif", "nul .tif",
                "nul.tif.", "aux.tif ", "com0.tif", "nul.tar.gz"]
TRAILING_FILES = ["a.tif.", "IMG 1.tif "]
# Superscript digits, in code page 1252 only (the others lack them).
SUPERSCRIPT_FILES = ["com\u00b9.tif", "LPT\u00b3.tif", "com\u00b2"]
# Scripts named like devices: such a script is a file only on a share or
# below "\\?\"; its copy must never be a device.
SCRIPT_DEVICE_NAMES = ["nul.txt", "con.pano.txt", "aux", "prn.txt",
                       "com1.pano.txt", "LPT1.txt", "NUL"]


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


def which(files, outcome):
    """An open's outcome in words: the file it read (|files| maps contents
    to names), the device, or its error."""
    if outcome.startswith(b"content "):
        return "the file " + files.get(outcome[8:], "?")
    if outcome.startswith(b"device "):
        return "the device " + outcome[7:].decode("latin-1")
    return outcome.decode("latin-1")


def plainly_named(comps):
    """Whether no folder of |comps| ends in a dot or a blank."""
    return not any(c.endswith(".") or c.endswith(" ") for c in comps)


def written_as(full, form):
    """The full name |full| ("D:\\x", "\\\\srv\\share\\x") written in |form|:
    "plain", "verbatim" ("\\\\?\\", "\\\\?\\UNC\\") or "device" ("\\\\.\\")."""
    if form == "plain":
        return full
    if form == "verbatim":
        return ("\\\\?\\UNC\\" + full[2:] if full.startswith("\\\\") else
                "\\\\?\\" + full)
    return ("\\\\.\\UNC\\" + full[2:] if full.startswith("\\\\") else
            "\\\\.\\" + full)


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
    """One generated case: the files, the script (|count| names, by
    default 4 to 12), the current folders."""

    def __init__(self, seed, sb, cp, server, count=None):
        self.seed, self.sb, self.cp = seed, sb, cp
        r = self.r = rng(seed)
        vocabulary, shares = VOCABULARY[cp]
        c_base = sb.root_win[3:-1]
        self.roots = [Root("C:", PREFIX / "drive_c", "C", [c_base])]
        for _ in range(2):
            letter = sb.map_drive()
            self.roots.append(Root(letter, sb.drives[letter], letter[0]))
        unc = sb.add_server(server)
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
        # A plain name drops a folder's one final dot: the folder it names
        # then exists too, so that a copy can go there.
        for root, comps in list(self.folders):
            plain = tuple(c[:-1] if c.endswith(".") else c for c in comps)
            if (root, plain) not in self.folders:
                self.folders.append((root, plain))
                # It may have a sibling that differs by case: it keeps its
                # own.
                self.twinned.update(fold_key(c) for c in plain)
        # Now and then a chain of folders deep enough that names joined to
        # a copy there pass the 259 characters the stitcher's open takes.
        if r.random() < 0.2:
            root = self.roots[1]
            chain = tuple("d%d" % i + "x" * r.randint(20, 26) for i in range(8))
            self.folders.append((root, chain[:5]))
            self.folders.append((root, chain))
        self.file_names = FILES + DEVICE_FILES + TRAILING_FILES + (
            SUPERSCRIPT_FILES if cp == "cp1252" else [])
        for n, (root, comps) in enumerate(self.folders):
            folder = root.unix_path(comps)
            folder.mkdir(parents=True, exist_ok=True)
            for name in self.file_names:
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
        # A current folder is named plainly, where a last piece's dots and
        # blanks would go: none ends in one.
        self.cwd = r.choice([f for f in self.folders
                             if f[0].letter and plainly_named(f[1])])
        # The script named by a relative name, from its own folder; or
        # named like a device, on a share or below "\\?\" where such a
        # name is a file; or in full below "\\?\" (its names are joined to
        # its folder as it stands) or "\\.\".
        self.script_relative = (self.script_folder[0].letter is not None and
                                r.random() < 0.15 and
                                plainly_named(self.script_folder[1]))
        self.script_name, self.script_form = "pano.txt", "plain"
        if self.script_relative:
            self.cwd = self.script_folder
        else:
            pick = r.random()
            if pick < 0.12:
                self.script_name = other_case(r, r.choice(SCRIPT_DEVICE_NAMES))
                self.script_form = ("verbatim" if
                                    self.script_folder[0].letter or
                                    r.random() < 0.3 else "plain")
            elif pick < 0.22:
                self.script_form = "verbatim"
            elif pick < 0.27 and self.script_folder[0].letter:
                self.script_form = "device"
            # Only a "\\?\" name reaches a folder whose name ends in a dot.
            if not plainly_named(self.script_folder[1]):
                self.script_form = "verbatim"
        # Another drive's current folder ("=X:" in the environment).
        self.current = {self.cwd[0].letter: self.cwd[1]}
        others = [d for d in drives if d.letter != self.cwd[0].letter]
        if r.random() < 0.6:
            root = r.choice(others)
            self.current[root.letter] = r.choice(
                [c for rt, c in self.folders
                 if rt is root and plainly_named(c)])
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
        for _ in range(count or r.randint(4, 12)):
            self.names.append(self._name(relative_only,
                                         first=not any(d for _, d in self.names)))
        self._plant_decoys(seed)
        lines = [b"# made from seed %d" % seed, b'p f0 w3000 h1500 n"TIFF_m"']
        for token, _ in self.names:
            lines.append(b"o w1000 h1000 f0 v50 " + token + b" r0 p0 y0")
        self.data = b"\r\n".join(lines) + b"\r\n"
        root, comps = self.script_folder
        self.script_win = written_as(root.full(comps, self.script_name),
                                     self.script_form)
        self.script_unix = root.unix_path(comps) / self.script_name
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
        """An open's outcome for a report: the file it read, the device, or
        its error."""
        return which(self.files, outcome)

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
        if r.random() < 0.25:
            name = r.choice(self.file_names[len(FILES):])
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
            # Outside the sandbox (the root of C:), what is made here goes
            # with it: the first folder made, or the file.
            made = path
            while not made.parent.exists():
                made = made.parent
            self.sb.leftovers.append(made)
            path.parent.mkdir(parents=True, exist_ok=True)
            content = ("seed %d decoy %d" % (seed, n)).encode()
            path.write_bytes(content)
            self.files[content] = "a decoy (%s)" % path


class Explicit:
    """A case written out by hand: files (each with a content of its own),
    a script that names some of them, Quillon's current folder the
    sandbox's. In the texts "{D}" is a temporary drive ("D:"), "{S}" a
    share ("\\\\srv\\share") and "{U}" the same share below "\\\\?\\UNC\\"."""

    def __init__(self, label, sb, files, script, names, server):
        self.seed, self.sb, self.cp = label, sb, "cp1252"
        letter = sb.map_drive()
        unc = sb.add_server(server)
        (unc / "share").mkdir()
        share = "\\\\" + server + "\\share"
        self.roots = [Root(letter, sb.drives[letter], letter[0]),
                      Root(share, unc / "share")]
        c_base = sb.root_win[3:-1]
        self.cwd = (Root("C:", PREFIX / "drive_c", "C", [c_base]), (c_base,))
        self.env, self.script_relative = {}, False
        self.text = lambda t: (t.replace("{D}", letter).replace("{S}", share)
                               .replace("{U}", "\\\\?\\UNC\\" + share[2:]))
        self.files = {}
        for n, name in enumerate(files):
            content = ("case %r file %d" % (label, n)).encode()
            path = self.unix_of(self.text(name))
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(content)
            self.files[content] = self.text(name)
        lines = [b"# " + self.enc(label), b'p f0 w3000 h1500 n"TIFF_m"']
        self.names, self.exempt = [], []
        for name in names:
            text = self.enc(self.text(name))
            token = b"n" + (b'"' + text + b'"' if b" " in text else text)
            self.names.append((token, text[1:2] == b":" or
                               text[:2] in (b"\\\\", b"//")))
            self.exempt.append(False)
            lines.append(b"o w1000 h1000 f0 v50 " + token + b" r0 p0 y0")
        self.data = b"\r\n".join(lines) + b"\r\n"
        self.script_win = self.text(script)
        self.script_unix = self.unix_of(self.script_win)
        self.script_unix.parent.mkdir(parents=True, exist_ok=True)
        self.script_unix.write_bytes(self.data)

    def unix_of(self, win):
        """The Unix path of a name on the case's drive or share, in any
        form, every piece as it stands (as a "\\\\?\\" name reaches it)."""
        for prefix in ("\\\\?\\UNC\\", "\\\\.\\UNC\\"):
            if win.startswith(prefix):
                win = "\\\\" + win[len(prefix):]
        for prefix in ("\\\\?\\", "\\\\.\\", "\\??\\"):
            if win.startswith(prefix):
                win = win[len(prefix):]
        for root in self.roots:
            if win.upper().startswith(root.win.upper() + "\\"):
                return root.unix.joinpath(
                    *[p for p in win[len(root.win) + 1:].split("\\") if p])
        raise ValueError("not on the case's drive or share: " + win)

    def enc(self, text):
        return text.encode(self.cp)

    def which(self, outcome):
        return which(self.files, outcome)


# The faults that a reading of names form by form let through, each as a
# case: (what, files, script, names).
EXPLICIT = [
    ("a folder ending in a dot: the first name below \\\\?\\ keeps the dot, "
     "a plain name drops it",
     ["{D}\\shots.\\a.tif", "{D}\\shots.\\b.tif", "{D}\\shots\\a.tif",
      "{D}\\shots\\b.tif"],
     "{D}\\work\\pano.txt",
     ["\\\\?\\{D}\\shots.\\a.tif", "{D}\\shots.\\b.tif"]),
    ("device names below \\\\?\\ and \\\\.\\ are files; plain, in the copy's "
     "folder, the devices (AUX never answers a read)",
     ["{D}\\shots\\a.tif", "{D}\\shots\\nul.tif", "{D}\\shots\\aux.tif",
      "{D}\\shots\\com1.tif"],
     "{D}\\work\\pano.txt",
     ["{D}\\shots\\a.tif", "\\\\?\\{D}\\shots\\nul.tif",
      "\\\\.\\{D}\\shots\\aux.tif", "\\\\?\\{D}\\shots\\com1.tif"]),
    ("a plain device name, with the copy below \\\\.\\, where the same name "
     "is a file",
     ["{D}\\shots\\a.tif", "{D}\\shots\\nul.tif"],
     "{D}\\work\\pano.txt",
     ["\\\\.\\{D}\\shots\\a.tif", "{D}\\shots\\nul.tif"]),
    ("a script on a share named like the NUL device",
     ["{D}\\shots\\a.tif"], "{S}\\nul.txt", ["{D}\\shots\\a.tif"]),
    ("a script on a share named like the CON device, two extensions",
     ["{D}\\shots\\a.tif"], "{S}\\con.pano.txt", ["{D}\\shots\\a.tif"]),
    ("a script on a share named AUX",
     ["{D}\\shots\\a.tif"], "{S}\\aux", ["{D}\\shots\\a.tif"]),
    ("a script below \\\\?\\ named like the NUL device",
     ["{D}\\shots\\a.tif"], "\\\\?\\{D}\\work\\nul.txt",
     ["{D}\\shots\\a.tif"]),
    ("superscript digits: COM\u00b9 and LPT\u00b3 are devices for Windows, "
     "files for Wine",
     ["{D}\\shots\\a.tif", "{D}\\shots\\com\u00b9.tif", "{D}\\shots\\LPT\u00b3.tif"],
     "{D}\\work\\pano.txt",
     ["{D}\\shots\\a.tif", "\\\\?\\{D}\\shots\\com\u00b9.tif",
      "\\\\.\\{D}\\shots\\LPT\u00b3.tif"]),
    ("device names on a share are files there, so they are fixed",
     ["{S}\\shots\\a.tif", "{S}\\shots\\nul.tif", "{S}\\shots\\aux"],
     "{D}\\work\\pano.txt",
     ["{S}\\shots\\a.tif", "{U}\\shots\\nul.tif", "{S}\\shots\\aux"]),
    ("folders ending in a blank or a dot, files ending in a dot or a blank",
     ["{D}\\shots\\a.tif", "{D}\\shots\\a.tif.", "{D}\\shots\\b.tif ",
      "{D}\\shots\\b.tif", "{D}\\x y \\a.tif", "{D}\\x y\\a.tif",
      "{D}\\ab.\\a.tif", "{D}\\ab\\a.tif"],
     "{D}\\work\\pano.txt",
     ["{D}\\shots\\a.tif", "\\\\?\\{D}\\shots\\a.tif.", "{D}\\shots\\a.tif.",
      "\\\\?\\{D}\\shots\\b.tif ", "\\\\?\\{D}\\x y \\a.tif",
      "{D}\\x y \\a.tif", "\\\\?\\{D}\\ab.\\a.tif", "{D}\\ab.\\a.tif"]),
]
