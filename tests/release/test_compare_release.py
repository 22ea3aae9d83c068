"""compare_release.py names where two builds differ: each case changes one
thing in a copy of the built Quillon.exe (QUILLON_EXE) or of a zip made
from it, as a build that is not reproducible would, and checks the line."""

import contextlib
import io
import os
import struct
import tempfile
import unittest
import zipfile
from pathlib import Path

import compare_release

EXE = Path(os.environ.get("QUILLON_EXE", "/nonexistent"))


def make_zip(exe, time=(2026, 1, 2, 3, 4, 6), mode=0o100644):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in [("Quillon.exe", exe), ("README.txt", b"a\r\nb\r\n")]:
            info = zipfile.ZipInfo(name, time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = mode << 16
            z.writestr(info, data)
    return out.getvalue()


def section(exe, name):
    """The start of a section's bytes in the file."""
    for start, _, region, _ in compare_release.pe_regions(exe):
        if region == "section " + name:
            return start
    raise AssertionError(f"no section {name}")


def flip(data, at):
    changed = bytearray(data)
    changed[at] ^= 1
    return bytes(changed)


class CompareReleaseTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exe = EXE.read_bytes()
        coff = struct.unpack_from("<I", cls.exe, 0x3C)[0] + 4
        cls.stamped = cls.exe[:coff + 4] + b"\x12\x34\x56\x78" + cls.exe[coff + 8:]

    def compare(self, files_a, files_b):
        with tempfile.TemporaryDirectory() as tmp:
            for folder, files in (("a", files_a), ("b", files_b)):
                for name, data in files.items():
                    (Path(tmp) / folder / name).parent.mkdir(parents=True,
                                                             exist_ok=True)
                    (Path(tmp) / folder / name).write_bytes(data)
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                code = compare_release.main(
                    ["", f"{tmp}/a", f"{tmp}/b", "dist/*", "build/*/Quillon.exe"])
            return code, out.getvalue()

    def test_same_bytes(self):
        files = {"dist/q.zip": make_zip(self.exe),
                 "build/windows/Quillon.exe": self.exe}
        code, out = self.compare(files, dict(files))
        self.assertEqual(code, 0, out)
        self.assertEqual(out.count("same "), 2, out)

    def test_names_the_file_and_the_first_difference(self):
        exe = self.exe
        rdata, debug = section(exe, ".rdata"), section(exe, ".debug_info")
        cases = [
            ("exe", exe, self.stamped,
             "COFF header, field TimeDateStamp: 0x0 / 0x78563412"),
            ("exe", exe, flip(exe, rdata + 5), "section .rdata, 0x5 bytes in"),
            # A long section name, read from the string table.
            ("exe", exe, flip(exe, debug + 7), "section .debug_info, 0x7 bytes in"),
            ("zip", make_zip(exe), make_zip(exe, time=(2026, 1, 2, 3, 4, 8)),
             "entry 1 (Quillon.exe), time: (2026, 1, 2, 3, 4, 6) / (2026, 1, 2, 3, 4, 8)"),
            ("zip", make_zip(exe), make_zip(exe, mode=0o100755),
             "entry 1 (Quillon.exe), permissions"),
            ("zip", make_zip(exe), make_zip(flip(exe, rdata)),
             "entry Quillon.exe: section .rdata, 0x0 bytes in"),
            ("text", b"a\nb\nc\n", b"a\nB\nc\n", "line 2: 'b\\n' / 'B\\n'"),
        ]
        names = {"exe": "build/windows/Quillon.exe", "zip": "dist/q.zip",
                 "text": "dist/SHA256SUMS"}
        for kind, a, b, expected in cases:
            with self.subTest(expected):
                code, out = self.compare({names[kind]: a}, {names[kind]: b})
                self.assertEqual(code, 1)
                self.assertIn(f"DIFFERS {names[kind]}: {expected}", out)

    def test_file_made_by_one_build_only(self):
        code, out = self.compare({"dist/SHA256SUMS": b"x\n", "dist/q.zip": b"z"},
                                 {"dist/SHA256SUMS": b"x\n"})
        self.assertEqual(code, 1)
        self.assertIn("DIFFERS dist/q.zip: only under", out)


if __name__ == "__main__":
    unittest.main()
