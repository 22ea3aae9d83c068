"""The zips hold what the documents say, byte for byte: tools/release_zip.py,
which tools/package.sh runs, makes them from the build's exe and the tree,
and tests/release/check_zip.py, which package.sh runs on every zip it
writes, finds them so. And the check names what differs in a zip that
lacks a file, holds another, has a byte changed, holds the README.txt of
another version or of the other zip, or an entry with another mode.

    QUILLON_EXE=<Quillon.exe> python3 -m unittest -v test_zips
"""

import os
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

import check_zip

ROOT = Path(__file__).resolve().parents[2]
EXE = Path(os.environ.get("QUILLON_EXE", "/nonexistent"))
STAMP = "1767225600"  # 2026-01-01 00:00:00 UTC


class ZipsTest(unittest.TestCase):

    def setUp(self):
        if not EXE.is_file():
            raise AssertionError("not built: %s" % EXE)
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = Path(folder.name)

    def make(self, suffix, version="1.2.3"):
        zip_path = self.folder / version / ("Quillon-%s-%s.zip" % (version,
                                                                   suffix))
        zip_path.parent.mkdir(exist_ok=True)
        subprocess.run([sys.executable, str(ROOT / "tools" / "release_zip.py"),
                        str(zip_path), str(EXE), suffix, version, STAMP],
                       check=True)
        return zip_path

    def test_each_zip_holds_what_the_documents_say(self):
        for suffix in ["win64", "win32"]:
            with self.subTest(suffix):
                names = check_zip.check(self.make(suffix), EXE)
                self.assertEqual(names,
                                 ["LICENSE.txt", "Quillon.exe", "README.txt"])

    def test_the_check_names_what_differs(self):
        made = self.make("win64")
        with zipfile.ZipFile(made) as z:
            files = {name: z.read(name) for name in z.namelist()}
        readme = files["README.txt"]

        def readme_of(suffix, version):
            with zipfile.ZipFile(self.make(suffix, version)) as z:
                return z.read("README.txt")
        # Each differs from this zip's own in its title, and in nothing
        # else that the check reads: the other zip's says "64-bit" too.
        other_version = readme_of("win64", "1.2.4")
        other_zip = readme_of("win32", "1.2.3")
        at = readme.index(b"Messages")
        cases = [
            ("no licence", dict(files, **{"LICENSE.txt": None}),
             "lacks LICENSE.txt"),
            ("one more file", dict(files, **{"notes.txt": b"x"}),
             "holds notes.txt as well"),
            ("a line end", dict(files, **{
                "LICENSE.txt": files["LICENSE.txt"].replace(b"\r\n", b"\n",
                                                            1)}),
             "LICENSE.txt differs .*line 1"),
            ("another exe", dict(files, **{"Quillon.exe": b"MZ"}),
             "Quillon.exe differs"),
            ("a letter of the guide", dict(files, **{
                "README.txt": readme[:at] + b"m" + readme[at + 1:]}),
             "README.txt is not docs/using.md"),
            ("another version's guide", dict(files, **{
                "README.txt": other_version}),
             "README.txt is not docs/using.md.*line 1\\)"),
            ("the other zip's guide", dict(files, **{
                "README.txt": other_zip}),
             "README.txt is not docs/using.md.*line 1\\)"),
            ("an exe's mode", dict(files, **{
                "Quillon.exe": (files["Quillon.exe"], 0o100755)}),
             "Quillon.exe has mode -rwxr-xr-x, not -rw-r--r--"),
        ]
        for what, contents, fault in cases:
            with self.subTest(what):
                zip_path = self.folder / "case" / made.name
                zip_path.parent.mkdir(exist_ok=True)
                with zipfile.ZipFile(zip_path, "w") as z:
                    for name, data in contents.items():
                        if data is None:
                            continue
                        # A file, rw-r--r--, unless the case says.
                        data, mode = data if isinstance(data, tuple) else (
                            data, 0o100644)
                        info = zipfile.ZipInfo(name)
                        info.create_system = 3
                        info.external_attr = mode << 16
                        z.writestr(info, data)
                with self.assertRaisesRegex(check_zip.ZipFault, fault):
                    check_zip.check(zip_path, EXE)


if __name__ == "__main__":
    unittest.main()
