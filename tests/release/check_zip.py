#!/usr/bin/env python3
"""Checks a zip of the release against what the documents say it holds:
every file that README.md, RELEASING.md and the user's guide name as the
zip's is in it, nothing else is, and each has its bytes: the files made
from the tree byte for byte as the tree has them (LICENSE.txt is LICENSE
with CR LF line ends; README.txt is docs/using.md as tools/readme_txt.py
makes it, with the version and the bits of the zip's name, and CR LF), and
Quillon.exe the exe it was made from; and each entry is a file with the
mode that RELEASING.md gives.

  tests/release/check_zip.py Quillon-<version>-<win64|win32>.zip EXE

It fails, naming the file and what differs, and when a document no longer
says what a zip holds in words it can find.
"""

import importlib.util
import re
import stat
import sys
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location("readme_txt",
                                               ROOT / "tools" / "readme_txt.py")
readme_txt = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(readme_txt)

# Where each document says what a zip holds: the names in backticks that
# the words match. A document reworded there must be followed here.
STATEMENTS = [
    ("README.md", r"Unpack the zip and put (`[^`]+`)"),
    ("README.md", r"which is also the zip's (`[^`]+`)"),
    ("RELEASING.md", r"\.zip`, each with ((?:`[^`]+`(?:, | and ))*`[^`]+`)"),
    ("docs/using.md", r"Each zip holds (.*?`)\. "),
]

# Where RELEASING.md gives the entries' mode, as ls shows it.
MODE_STATEMENT = ("RELEASING.md", r"The zips' entries come in a fixed order, "
                  r"[^.]*? mode `([-rwx]{9})`")

# The paragraph package.sh fills in, which says which Windows the exe is
# for; it stands where this does.
WHICH = "\x00WHICH\x00"


class ZipFault(Exception):
    pass


def said_to_hold():
    """Every file name the documents give as a zip's."""
    names = set()
    for document, pattern in STATEMENTS:
        text = " ".join((ROOT / document).read_text(encoding="utf-8").split())
        found = re.findall(pattern, text)
        if not found:
            raise ZipFault("%s no longer says what a zip holds in the words "
                           "/%s/" % (document, pattern))
        for words in found:
            names.update(re.findall(r"`([^`]+)`", words))
    return names


def said_mode():
    document, pattern = MODE_STATEMENT
    text = " ".join((ROOT / document).read_text(encoding="utf-8").split())
    found = re.findall(pattern, text)
    if len(found) != 1:
        raise ZipFault("%s no longer gives the entries' mode in the words "
                       "/%s/" % (document, pattern))
    return found[0]


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def first_difference(got, want):
    at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
              min(len(got), len(want)))
    line = got[:at].count(b"\n") + 1
    return "at byte %d (line %d): %r, not %r" % (
        at, line, got[at:at + 40], want[at:at + 40])


def check(zip_path, exe):
    zip_path = Path(zip_path)
    m = re.fullmatch(r"Quillon-(.+)-(win64|win32)\.zip", zip_path.name)
    if not m:
        raise ZipFault("not a release zip's name: " + zip_path.name)
    version, suffix = m.groups()
    said = said_to_hold()
    with zipfile.ZipFile(zip_path) as z:
        held = z.namelist()
        contents = {name: z.read(name) for name in held}
        # The high half of the external attributes is a Unix mode only in
        # an entry made on Unix.
        modes = {i.filename: stat.filemode(i.external_attr >> 16)
                 if i.create_system == 3 else "no Unix mode"
                 for i in z.infolist()}
    if len(set(held)) != len(held):
        raise ZipFault("a name twice in the zip: %s" % held)
    missing, extra = sorted(said - set(held)), sorted(set(held) - said)
    if missing or extra:
        raise ZipFault("the documents say a zip holds %s; %s %s" % (
            ", ".join(sorted(said)), zip_path.name,
            "; ".join(filter(None, [
                missing and "lacks " + ", ".join(missing),
                extra and "holds " + ", ".join(extra) + " as well"]))))

    mode = said_mode()
    for name in held:
        if modes[name] != "-" + mode:
            raise ZipFault("%s has mode %s, not -%s as RELEASING.md gives" % (
                name, modes[name], mode))

    bits = {"win64": "64-bit", "win32": "32-bit"}[suffix]
    guide = (ROOT / "docs" / "using.md").read_text(encoding="utf-8")
    readme = crlf(readme_txt.convert(guide, {
        "VERSION": version, "BITS": bits, "WHICH": WHICH}))
    if readme.count(crlf(WHICH)) != 1:
        raise ZipFault("docs/using.md has no one place for @WHICH@")
    before, after = readme.split(crlf(WHICH))
    want = {"Quillon.exe": Path(exe).read_bytes(),
            "LICENSE.txt": crlf((ROOT / "LICENSE").read_text(
                encoding="utf-8"))}
    for name in held:
        got = contents[name]
        if name == "README.txt":
            which = got[len(before):len(got) - len(after)]
            if not (got.startswith(before) and got.endswith(after)):
                raise ZipFault("README.txt is not docs/using.md as "
                               "tools/readme_txt.py makes it: " +
                               first_difference(got, readme))
            if bits.encode() not in which or b"\r\n\r\n" in which:
                raise ZipFault("README.txt does not say in one paragraph "
                               "that its exe is %s: %r" % (bits, which))
        elif name in want:
            if got != want[name]:
                raise ZipFault("%s differs from what it is made from: %s" % (
                    name, first_difference(got, want[name])))
        else:
            raise ZipFault("no origin known for %s: say here what it must "
                           "hold" % name)
    return sorted(held)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().split("\n\n")[1])
    try:
        names = check(sys.argv[1], sys.argv[2])
    except ZipFault as e:
        sys.exit("%s: %s" % (Path(sys.argv[1]).name, e))
    print("%s: %s, as the documents say" % (Path(sys.argv[1]).name,
                                            ", ".join(names)))


if __name__ == "__main__":
    main()
