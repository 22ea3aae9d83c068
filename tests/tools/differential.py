#!/usr/bin/env python3
"""Runs two builds of Quillon.exe under Wine on the same inputs and lists
every console line and every line of the copy that changes, and for each
name that changes what each version's name opens: the file the script
means, another file, a device, or nothing.

    tests/tools/differential.py OLD.exe NEW.exe [--build DIR] [--report FILE]
        [--seeds FIRST:END] [--names N] [--corpora oracle,explicit,fuzz,names]

The inputs (each run once with OLD and once with NEW, in one world, from
one install folder, so that the lines compare byte for byte):

- oracle: the names oracle's cases (tests/e2e/test_resolution.py), seeds
  FIRST to END-1 (default 1600:2600, the campaign's);
- explicit: its written-out cases;
- fuzz: the fuzz corpora, fuzz/corpus/* (differential_corpora.py);
- names: a generated corpus of at least N names (default 10,000), oracle
  cases of 50 names each from seed 700000, over every kind the generator
  makes; the report counts them by kind.

Both runs use the build's stand-in stitcher (STANDIN_OPEN, STANDIN_ORIGINAL),
which records what each name of the copy opens and what the script's name
opens, telling a device from a file. A run that has not ended after 120 s
is ended and noted as such. The report (Markdown, standard output or
--report) ends with the count of inputs that changed; the same exe on both
sides must give none.

It is not part of the test suite: a full run is about 2,500 runs of each
exe (most of an hour on two busy cores). The build's Wine prefix is used
(its server started as the tests start it), with drive letters and servers
of its own, removed afterwards.
"""

import argparse
import difflib
import itertools
import os
import re
import subprocess
import sys
import time
from collections import Counter
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
LIMIT_S = 120


def setup(build):
    """The environment the e2e harness reads, and the prefix's server."""
    os.environ["QUILLON_BUILD"] = str(build)
    os.environ["QUILLON_WINE_RUN"] = str(build / "wine-run")
    os.environ["WINEPREFIX"] = str(build / "wineprefix")
    subprocess.run(["bash", str(ROOT / "tests/wine/setup.sh"),
                    str(build / "wine-run")], check=True,
                   stdout=subprocess.DEVNULL)
    sys.path[:0] = [str(ROOT / "tests/e2e"), str(ROOT / "tests/tools")]


# --- worlds for the fuzz corpora ---------------------------------------------

# A drive letter where a name, a token ("nD:"), a parameter or a variable
# begins; a server's name after two separators that begin a name, or after
# "UNC\".
DRIVE = rb'(?:^|(?<=[\s"n/\\=]))([A-Za-z]):'
SERVER_AT_START = rb'(?:^|(?<=[\s"n=]))([\\/][\\/])([A-Za-z][A-Za-z0-9]*)'
SERVER_AFTER_UNC = rb'(?<=UNC[\\/])([A-Za-z][A-Za-z0-9]*)'


class FuzzWorld:
    """An input of a fuzz corpus (differential_corpora.Input) made real: its
    drive letters and servers mapped to the sandbox's own, in the same
    case, and a file, with a content of its own, wherever one of its names
    means one."""

    def __init__(self, sb, item, tag):
        from quillon_e2e import PREFIX
        from oracle_world import Root
        self.seed, self.cp, self.sb = item.label, item.cp, sb
        self.letters, self.servers, self.files = {}, {}, {}
        texts = [item.data or b"", item.script or b"", item.params or b"",
                 item.cwd] + [n + d for n, d in item.extra_scripts]
        for text in texts:
            for letter in re.findall(DRIVE, text, re.M):
                key = letter.upper()
                if key not in self.letters:
                    self.letters[key] = sb.map_drive()[0].encode()
            for server in ([s for _, s in re.findall(SERVER_AT_START, text,
                                                     re.M)] +
                           re.findall(SERVER_AFTER_UNC, text)):
                key = server.lower()
                if key not in self.servers:
                    name = b"qd%d" % tag + key
                    self.servers[key] = (name, sb.add_server(name.decode()))
        self.tag = tag
        self.cwd_win = self.text(item.cwd).decode(self.cp)
        self.unix_of(self.cwd_win).mkdir(parents=True, exist_ok=True)
        self.cwd = (Root(self.cwd_win, PREFIX), ())
        self.env, self.script_relative, self.roots = {}, False, []
        self.data = self.text(item.data) if item.data is not None else None
        self.script_win = (self.text(item.script).decode(self.cp)
                           if item.script else None)
        self.params = self.text(item.params) if item.params is not None else None
        for name, data in item.extra_scripts:
            full = self.meaning(self.text(name).decode(self.cp, "replace"),
                                self.cwd_win + "\\")
            if full:
                self.put(full, self.text(data))
                self.script_win = full
                self.data = self.text(data)
        if item.script:
            self.put(self.script_win, self.data)
        self.original = self.script_win
        if self.script_win and self.data is not None:
            folder = self.script_win[:self.script_win.rfind("\\") + 1]
            for k, name in enumerate(image_names(self.data)):
                full = self.meaning(name.decode(self.cp, "replace"), folder)
                if full and full != self.script_win:
                    content = ("fuzz %s file %d" % (item.label, k)).encode()
                    if self.put(full, content):
                        self.files[content] = full

    def text(self, data):
        """|data| with the input's drive letters and servers made the
        sandbox's, in the same case."""
        def letter(m):
            new = self.letters[m.group(1).upper()]
            return (new if m.group(1).isupper() else new.lower()) + b":"
        data = re.sub(DRIVE, letter, data, flags=re.M)
        tag = b"qd%d" % self.tag
        data = re.sub(SERVER_AT_START,
                      lambda m: m.group(1) + tag + m.group(2), data, flags=re.M)
        return re.sub(SERVER_AFTER_UNC, lambda m: tag + m.group(1), data)

    def meaning(self, name, folder):
        """The full name a script's |name| means (the stitcher's reading,
        joined to |folder|), folded as Windows folds it; None for none."""
        if "?" in name[4:] or "*" in name:
            return None
        if name[:4] in ("\\\\?\\", "\\??\\"):
            rest = name[4:]
            full = "\\\\" + rest[4:] if rest[:4].upper() == "UNC\\" else rest
            if any(p in (".", "..", "") for p in full.lstrip("\\").split("\\")):
                return None
            return full
        t = name.replace("/", "\\")
        if t[:4] in ("\\\\?\\", "\\\\.\\"):
            t = t[4:]
            t = "\\\\" + t[4:] if t[:4].upper() == "UNC\\" else t
        if t.startswith("\\\\"):
            pieces = t[2:].split("\\")
            if len(pieces) < 3:
                return None
            root, rest = "\\\\" + "\\".join(pieces[:2]), pieces[2:]
        elif t[1:2] == ":":
            if t[2:3] == "\\":
                root, rest = t[:2], t[3:].split("\\")
            else:
                cwd = self.cwd_win
                base = (cwd if cwd[:1].upper() == t[:1].upper() else t[:2])
                root, rest = t[:2], (base[3:] + "\\" + t[2:]).split("\\")
        else:
            joined = folder + t
            return self.meaning(joined, folder) if joined[1:2] == ":" or \
                joined[:2] == "\\\\" else None
        kept = []
        for i, piece in enumerate(rest):
            if piece in ("", "."):
                continue
            if piece == "..":
                if kept:
                    kept.pop()
                continue
            if i == len(rest) - 1:
                piece = piece.rstrip(". ")
            elif piece.endswith(".") and not piece.endswith(".."):
                piece = piece[:-1]
            if piece:
                kept.append(piece)
        return root + "\\" + "\\".join(kept) if kept else None

    def unix_of(self, full):
        if full.startswith("\\\\"):
            server, share, *rest = full[2:].split("\\") + [""]
            key = server.encode(self.cp).lower()
            for k, (name, unc) in self.servers.items():
                if name.lower() == key:
                    base = unc / share
                    base.mkdir(parents=True, exist_ok=True)
                    return base.joinpath(*[p for p in rest if p])
            raise ValueError(full)
        base = self.sb.drives.get(full[:2].upper()) or self.sb.unix(full[:2] + "\\")
        return base.joinpath(*[p for p in full[3:].split("\\") if p])

    def put(self, full, data):
        try:
            path = self.unix_of(full)
            path.parent.mkdir(parents=True, exist_ok=True)
            if path.is_dir():
                return False
            path.write_bytes(data)
            self.roots.append(path.parent)
            return True
        except (ValueError, OSError, KeyError):
            return False

    def enc(self, text):
        return text.encode(self.cp)

    def which(self, outcome):
        from oracle_world import which
        return which(self.files, outcome)


def image_names(data):
    """The image names of a script's image lines, quotes taken out, as the
    stand-in reads them."""
    names = []
    for line in re.split(rb"\r\n|\r|\n", data):
        if not line.startswith(b"o "):
            continue
        token, quoted = b"", False
        for c in line + b" ":
            c = bytes([c])
            if c == b'"':
                quoted = not quoted
            if c == b" " and not quoted:
                if len(token) > 1 and token[:1] == b"n":
                    names.append(token[1:].replace(b'"', b""))
                token = b""
            else:
                token += c
    return names


KIND_WORDS = {"abs": "from a drive's root (D:\\x)", "rel": "relative",
              "drive_rel": "in a drive's current folder (D:x)",
              "rooted": "from the current drive's root (\\x)",
              "verbatim": "\\\\?\\", "device": "\\\\.\\",
              "device_slash": "//?/ and //./", "nt": "\\??\\"}


def name_kinds(text, kind, root):
    """The kinds a generated name counts for in the report."""
    words = (KIND_WORDS[kind] if root.letter or kind != "abs" else
             "a share (\\\\srv\\share\\x)")
    if kind == "verbatim" and not root.letter:
        words = "\\\\?\\UNC\\"
    out = [words]
    pieces = text.replace("/", "\\").split("\\")
    from oracle_judge import DEVICES
    base = pieces[-1].split(".")[0].split(":")[0].rstrip(" ").upper()
    if base in DEVICES:
        out.append("a device's name, " + words)
    if pieces[-1].endswith((".", " ")) or any(
            p.endswith((".", " ")) for p in pieces[:-1] if p not in (".", "..")):
        out.append("a piece ending in a dot or a blank")
    if len(text) >= 200:
        out.append("200 characters or more")
    return out


# --- runs ------------------------------------------------------------------------

def run(sb, world, exe, env):
    """One run of |exe| on |world|: its Result, or None when it did not end
    in time."""
    inst = sb.install(exe=exe)
    runs = sb.root / "runs"
    environment = dict(world.env)
    environment["STANDIN_OPEN"] = "1"
    original = getattr(world, "original", world.script_win)
    if original:
        environment["STANDIN_ORIGINAL"] = original
    (runs / "env").write_bytes(b"".join(
        world.enc(k) + b"=" + world.enc(v) + b"\n"
        for k, v in environment.items()))
    cwd_root, cwd_comps = world.cwd
    params = getattr(world, "params", None)
    if params is None:
        name = "pano.txt" if world.script_relative else world.script_win
        params = b'"' + world.enc(name) + b'"'
    try:
        return sb.run(inst, params, cwd=cwd_root.full(cwd_comps) if cwd_comps
                      else cwd_root.win, env=env, timeout=LIMIT_S,
                      launcher_args=["--env-file", sb.root_win + "runs\\env"])
    except subprocess.TimeoutExpired:
        return None


def opens(world, outcome, meant):
    """What an open gave, said against what the script's name means."""
    if outcome.startswith(b"content "):
        return ("the file meant" if outcome == meant else
                "another file (%s)" % world.which(outcome))
    if outcome.startswith(b"device "):
        return ("the device meant" if outcome == meant else
                "a device (%s)" % world.which(outcome))
    return "nothing (%s)" % outcome.decode("latin-1")


def message_kind(line):
    """The kind of a console line, for the summary."""
    if line is None:
        return "(none)"
    for kind in (b"Fixed", b"Cannot fix", b"Writing script to", b"Exec:",
                 b"Cannot create file", b"Cannot open file", b"Processing:"):
        if line.startswith(kind):
            return kind.decode()
    return line[:20].decode("latin-1") or "(empty)"


def kind_of(text):
    """The class of an 'opens' text, for the summary."""
    return text.split(" (")[0]


def compare(world, old, new):
    """The changes between two Results: (console, copy, names, other), each
    a list of texts."""
    from oracle_judge import windows_device
    if old is None or new is None:
        if old is None and new is None:
            return [], [], [], []
        return [], [], [], ["%s run did not end within %d s" % (
            "the old" if old is None else "the new", LIMIT_S)]

    def diff(a, b):
        out = []
        matcher = difflib.SequenceMatcher(a=a, b=b, autojunk=False)
        for op, i1, i2, j1, j2 in matcher.get_opcodes():
            if op != "equal":
                out.append((a[i1:i2], b[j1:j2]))
        return out
    console = diff(old.stdout.split(b"\r\n"), new.stdout.split(b"\r\n"))
    old_copy = old.records[0].script if old.records else None
    new_copy = new.records[0].script if new.records else None
    copy = diff((old_copy or b"").split(b"\r\n"),
                (new_copy or b"").split(b"\r\n"))
    other = []
    if old.exit_code != new.exit_code:
        other.append("exit code %#x, now %#x" % (old.exit_code, new.exit_code))
    names = []
    if old.records and new.records:
        o, n = old.records[0], new.records[0]
        meant = o.meant or n.meant
        for i, (a, b_) in enumerate(zip(o.opened, n.opened)):
            if a[0] == b_[0] and a[2] == b_[2]:
                continue
            s_name, s_path, s_out = (meant[i] if i < len(meant)
                                     else (b"?", b"?", b"?"))
            names.append({
                "script": s_name, "means": world.which(s_out),
                "old": a[0], "old_join": a[1], "old_opens": opens(world, a[2], s_out),
                "new": b_[0], "new_join": b_[1], "new_opens": opens(world, b_[2], s_out),
                "old_win10": windows_device(a[1].decode(world.cp, "replace")),
                "new_win10": windows_device(b_[1].decode(world.cp, "replace"))})
    elif bool(old.records) != bool(new.records):
        other.append("the stitcher ran: %s, now %s" % (
            bool(old.records), bool(new.records)))
    return console, copy, names, other


# --- the report ----------------------------------------------------------------

def show(lines):
    return "<br>".join("`%s`" % l.decode("latin-1").replace("|", "\\|")
                       for l in lines) or "(none)"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("old", type=Path)
    parser.add_argument("new", type=Path)
    parser.add_argument("--build", type=Path, default=ROOT / "build/windows")
    parser.add_argument("--report", type=Path)
    parser.add_argument("--seeds", default="1600:2600")
    parser.add_argument("--names", type=int, default=10000)
    parser.add_argument("--corpora", default="oracle,explicit,fuzz,names")
    args = parser.parse_args()
    setup(args.build.resolve())
    from quillon_e2e import Sandbox
    from oracle_world import (DOUBLE_BYTE, EXPLICIT, Case, Explicit,
                              double_byte_locale)
    import differential_corpora

    usable = [(cp, env) for cp, env in
              ((cp, double_byte_locale(name)) for cp, name in DOUBLE_BYTE)
              if env is not None]
    jobs = []  # (corpus, label, make, env)
    corpora = args.corpora.split(",")
    first, end = (int(x) for x in args.seeds.split(":"))

    def code_page(seed):
        if seed % 4 == 3 and usable:
            return usable[(seed // 4) % len(usable)]
        return "cp1252", None
    if "oracle" in corpora:
        for seed in range(first, end):
            cp, env = code_page(seed)
            jobs.append(("oracle", "seed %d" % seed,
                         lambda sb, s=seed, c=cp: Case(s, sb, c, "qs%d" % s),
                         env))
    if "explicit" in corpora:
        for n, (what, files, script, names) in enumerate(EXPLICIT):
            jobs.append(("explicit", what,
                         lambda sb, a=(what, files, script, names), n=n:
                         Explicit(a[0], sb, a[1], a[2], a[3], "qx%d" % n),
                         None))
    if "fuzz" in corpora:
        ja = [env for cp, env in usable if cp == "cp932"]
        for k, item in enumerate(differential_corpora.inputs(ROOT / "fuzz/corpus")):
            env = ja[0] if item.cp == "cp932" and ja else None
            if item.cp == "cp932" and not ja:
                continue
            jobs.append(("fuzz", item.label,
                         lambda sb, i=item, k=k: FuzzWorld(sb, i, k), env))
    # A few names of a case are bare "n" tokens: about 6 % more cases.
    count = (args.names * 106 // 100 + 49) // 50 if "names" in corpora else 0
    for k in range(count):
        jobs.append(("names", "seed %d, 50 names" % (700000 + k),
                     lambda sb, s=700000 + k: Case(s, sb, "cp1252", "qn%d" % s,
                                                   count=50), None))

    out = []
    changed, inputs, runs_timed_out = Counter(), Counter(), Counter()
    transitions, lines_changed, notable = Counter(), Counter(), []
    kinds, name_total = Counter(), 0
    started = time.monotonic()
    for corpus, label, make, env in jobs:
        sb = Sandbox()
        try:
            world = make(sb)
            if corpus == "names":
                for text, kind, root, *_ in getattr(world, "written", []):
                    name_total += 1
                    for what in name_kinds(text, kind, root):
                        kinds[what] += 1
            old = run(sb, world, args.old, env)
            new = run(sb, world, args.new, env)
        finally:
            sb.cleanup()
        inputs[corpus] += 1
        runs_timed_out[corpus] += (old is None) + (new is None)
        console, copy, names, other = compare(world, old, new)
        if not (console or copy or names or other):
            continue
        changed[corpus] += 1
        out.append("\n### %s: %s\n" % (corpus, label))
        out.append("Script `%s`, current folder `%s`.\n" % (
            world.script_win, world.cwd[0].full(world.cwd[1])
            if world.cwd[1] else world.cwd[0].win))
        for line in other:
            out.append("- %s" % line)
        if console:
            out.append("\n| Console, old | Console, new |\n|---|---|")
            out += ["| %s | %s |" % (show(a), show(b)) for a, b in console]
        if copy:
            out.append("\n| Copy, old | Copy, new |\n|---|---|")
            out += ["| %s | %s |" % (show(a), show(b)) for a, b in copy]
        if names:
            out.append("\n| Script's name (it means) | Old name: joined, opens "
                       "| New name: joined, opens |\n|---|---|---|")
            for n in names:
                change = (kind_of(n["old_opens"]), kind_of(n["new_opens"]))
                transitions[change] += 1
                row = "| `%s` (%s) | `%s`: `%s`, %s%s | `%s`: `%s`, %s%s |" % (
                    n["script"].decode("latin-1"), n["means"],
                    n["old"].decode("latin-1"), n["old_join"].decode("latin-1"),
                    n["old_opens"], ", Windows 10: the device %s" % n["old_win10"]
                    if n["old_win10"] else "",
                    n["new"].decode("latin-1"), n["new_join"].decode("latin-1"),
                    n["new_opens"], ", Windows 10: the device %s" % n["new_win10"]
                    if n["new_win10"] else "")
                out.append(row)
                # Worth a look first: what the new one no longer reaches,
                # and anything it opens in a file's place.
                if change[0] in ("the file meant", "the device meant") and \
                        change[1] != change[0] or change[1] in (
                            "another file", "a device") or n["new_win10"]:
                    notable.append("| %s | %s" % (label, row[2:]))
        for a, b in console:
            for x, y in itertools.zip_longest(a, b):
                lines_changed[(message_kind(x), message_kind(y))] += 1
    head = ["# Differential run", "",
            "Old: `%s`, new: `%s`; %.0f s." % (args.old, args.new,
                                              time.monotonic() - started), "",
            "| Corpus | Inputs | Changed | Runs that did not end |",
            "|---|---|---|---|"]
    for corpus in ("oracle", "explicit", "fuzz", "names"):
        if inputs[corpus]:
            head.append("| %s | %d | %d | %d |" % (
                corpus, inputs[corpus], changed[corpus], runs_timed_out[corpus]))
    if name_total:
        head += ["", "The generated corpus: %d names." % name_total, "",
                 "| Kind | Names |", "|---|---|"]
        head += ["| `%s` | %d |" % kv for kv in sorted(kinds.items())]
    if lines_changed:
        head += ["", "| A changed console line, old | new | Lines |",
                 "|---|---|---|"]
        head += ["| %s | %s | %d |" % (a, b, n)
                 for (a, b), n in sorted(lines_changed.items())]
    if transitions:
        head += ["", "| A changed name, old opens | new opens | Names |",
                 "|---|---|---|"]
        head += ["| %s | %s | %d |" % (a, b, n)
                 for (a, b), n in sorted(transitions.items())]
    if notable:
        head += ["", "Names that no longer reach what they reached, that open "
                 "another file or a device, or that are a device on Windows 10 "
                 "in the new copy:", "",
                 "| Input | Script's name (it means) | Old | New |",
                 "|---|---|---|---|"] + notable
    text = "\n".join(head + out + ["", "%d inputs changed." % sum(
        changed.values())]) + "\n"
    if args.report:
        args.report.write_text(text)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
