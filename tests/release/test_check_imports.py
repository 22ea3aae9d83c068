"""check_imports.py fails an exe that imports a function its oldest Windows
lacks: each case runs it on the built Quillon.exe (QUILLON_EXE) and its
allowlist (QUILLON_IMPORTS), one of them changed as a careless change
would, with the objdump of the build (QUILLON_OBJDUMP)."""

import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

EXE = Path(os.environ.get("QUILLON_EXE", "/nonexistent"))
ALLOWLIST = Path(os.environ.get("QUILLON_IMPORTS", "/nonexistent"))
OBJDUMP = os.environ.get("QUILLON_OBJDUMP", "x86_64-w64-mingw32-objdump")
CHECK = Path(__file__).resolve().parent / "check_imports.py"

# GetTickCount64 function (sysinfoapi.h): Windows Vista, Windows Server 2008.
VISTA_LINE = ("KERNEL32.dll GetTickCount64 | Windows Vista | "
              "Windows Server 2008 | GetTickCount64 function (sysinfoapi.h)")


class CheckImportsTest(unittest.TestCase):
    def setUp(self):
        self.assertTrue(EXE.is_file(), "build Quillon.exe first")
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.lines = ALLOWLIST.read_text(encoding="utf-8").splitlines()

    def check(self, lines, extra_import=None, oldest=None):
        """check_imports.py's exit code and output; |extra_import| is a
        KERNEL32 function added to what objdump lists."""
        folder = Path(self.folder.name)
        allowlist = folder / "allowlist.txt"
        allowlist.write_text("\n".join(lines) + "\n", encoding="utf-8")
        objdump = OBJDUMP
        if extra_import:
            # objdump, with one more entry in KERNEL32.dll's table.
            objdump = str(folder / "objdump")
            Path(objdump).write_text(
                "#!%s\nimport subprocess, sys\n"
                "out = subprocess.run([%r] + sys.argv[1:], check=True,\n"
                "    capture_output=True, text=True).stdout\n"
                "out = out.replace('\\tDLL Name: KERNEL32.dll\\n',\n"
                "    '\\tDLL Name: KERNEL32.dll\\n\\t0\\t  0  %s\\n', 1)\n"
                "sys.stdout.write(out)\n" % (sys.executable, OBJDUMP,
                                              extra_import))
            os.chmod(objdump, 0o755)
        command = [sys.executable, str(CHECK), "--objdump", objdump]
        if oldest:
            command += ["--oldest", oldest]
        done = subprocess.run(command + [str(EXE), str(allowlist)],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr

    def test_the_build_passes(self):
        code, out = self.check(self.lines)
        self.assertEqual(code, 0, out)
        self.assertIn("each documented on the oldest Windows", out)

    def test_a_vista_function_put_back_fails(self):
        # Imported and allowed, with its documented minimum.
        code, out = self.check(self.lines + [VISTA_LINE],
                               extra_import="GetTickCount64")
        self.assertEqual(code, 1, out)
        self.assertIn("Later than the oldest Windows", out)
        self.assertIn("GetTickCount64: needs Windows Vista", out)
        self.assertNotIn("New imports", out)

    def test_a_minimum_changed_to_a_later_windows_fails(self):
        lines = [line.replace("| Windows XP | Windows Server 2003 |",
                              "| Windows 7 | Windows Server 2008 R2 |")
                 if line.startswith("KERNEL32.dll CreateProcessA ") else line
                 for line in self.lines]
        code, out = self.check(lines)
        self.assertEqual(code, 1, out)
        self.assertIn("CreateProcessA: needs Windows 7", out)

    def test_an_import_without_its_minimum_fails(self):
        lines = [line.split(" | ")[0]
                 if line.startswith("KERNEL32.dll Sleep ") else line
                 for line in self.lines]
        code, out = self.check(lines)
        self.assertEqual(code, 1, out)
        self.assertIn("No documented minimum recorded", out)
        self.assertIn("KERNEL32.dll Sleep", out)

    def test_windows_2000_lacks_what_xp_added(self):
        # What stands in the way of Windows 2000, by the documents.
        code, out = self.check(self.lines, oldest="win2000")
        self.assertEqual(code, 1, out)
        self.assertIn("CreateProcessA: needs Windows XP", out)
        self.assertNotIn("MultiByteToWideChar: needs", out)


if __name__ == "__main__":
    unittest.main()
