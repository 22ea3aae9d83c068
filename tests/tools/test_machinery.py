"""The machinery that says whether the project works, on small projects of
its own: tools/test.sh and .ci/run fail when a test fails, .ci/run fails
where a stage cannot run (no i386 code on the machine, and a CI service
that sets no CI), and every test preset fails when a -R matches nothing.

    python3 -m unittest -v test_machinery      (in tests/tools)
"""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("QUILLON_CMAKE", "cmake")
CTEST = os.environ.get("QUILLON_CTEST", "ctest")

# One preset of the small project for each that tools/test.sh names: a test
# that passes in each, one that fails where a test asks for it, and in the
# 32-bit preset one that goes through route32.sh, as the 32-bit tests do.
PROJECT = """\
cmake_minimum_required(VERSION 3.20)
project(machinery NONE)
enable_testing()
add_test(NAME passes COMMAND true)
if(FAILS)
  add_test(NAME fails COMMAND false)
endif()
if(ROUTE32)
  file(WRITE ${CMAKE_BINARY_DIR}/wine-run
       "export QEMU_LD_PREFIX=${CMAKE_SOURCE_DIR}/wine32\\n")
  add_test(NAME route32 COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/route32.sh
           ${CMAKE_BINARY_DIR}/wine-run true)
  set_tests_properties(route32 PROPERTIES SKIP_RETURN_CODE 77)
endif()
"""

# What the machinery runs, as the tree has it; the rest is the project's.
COPIED = [".ci/run", "tools/test.sh", "tools/count-tests.sh",
          "tests/wine/route32.sh"]
# Programs that do nothing: the install, and a private root of 32-bit Wine
# as route32.sh looks for one (with its stamp), whose C library runs.
STUBS = ["tools/install-deps.sh", "wine32/usr/lib/wine/wine64",
         "wine32/lib/i386-linux-gnu/libc.so.6"]


def presets_of_test_sh():
    text = (ROOT / "tools" / "test.sh").read_text()
    return re.search(r"^presets=\(([^)]*)\)$", text, re.M).group(1).split()


class Project:
    """The small project in a folder of its own; FAILS names a preset with
    a failing test."""

    def __init__(self, folder, fails=None):
        self.root = Path(folder)
        (self.root / "CMakeLists.txt").write_text(PROJECT)
        names = presets_of_test_sh()
        cache = {name: {} for name in names}
        cache["windows32"]["ROUTE32"] = "ON"
        if fails:
            cache[fails]["FAILS"] = "ON"
        (self.root / "CMakePresets.json").write_text(json.dumps({
            "version": 3,
            "configurePresets": [
                {"name": n, "binaryDir": "${sourceDir}/build/" + n,
                 "cacheVariables": cache[n]} for n in names],
            "buildPresets": [{"name": n, "configurePreset": n}
                             for n in names],
            "testPresets": [
                {"name": n, "configurePreset": n,
                 "output": {"outputOnFailure": True}} for n in names],
        }, indent=2))
        for name in COPIED:
            (self.root / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, self.root / name)
        for name in STUBS:
            path = self.root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text("#!/bin/sh\nexit 0\n")
            path.chmod(0o755)
        (self.root / "wine32" / ".stamp").touch()
        self.enabled = self.root / "binfmt-enabled"
        self.enabled.write_text("enabled\n")

    def run(self, argv, i386):
        """Runs |argv| in the project as CI does (no standard input), with
        CI unset (as a CI service may leave it), on a machine that runs
        i386 code or not; gives (exit code, output)."""
        env = dict(os.environ)
        env.pop("CI", None)
        env["QUILLON_BINFMT"] = str(self.enabled if i386
                                    else self.root / "no-binfmt")
        for tool in (CMAKE, CTEST):
            if os.path.isabs(tool):
                env["PATH"] = os.path.dirname(tool) + os.pathsep + env["PATH"]
        run = subprocess.run(argv, cwd=self.root, env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=600)
        return run.returncode, run.stdout.decode("utf-8", "replace")


TEST_SH = ["bash", "tools/test.sh"]
CI_RUN = [".ci/run"]


class TestShTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        # The project that passes, shared: each run configures it again.
        cls.folder = tempfile.TemporaryDirectory()
        cls.project = Project(cls.folder.name)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_project_passes_with_its_closing_line(self):
        code, out = self.project.run(CI_RUN, i386=True)
        self.assertEqual(code, 0, out)
        self.assertTrue(out.endswith(
            "\nAll presets: 6 tests, 6 passed, 0 failed, 0 skipped\n"), out)

    def test_a_failing_test_fails_the_run_at_its_presets_summary(self):
        failing, next_one = presets_of_test_sh()[:2]
        with tempfile.TemporaryDirectory() as folder:
            project = Project(folder, fails=failing)
            for argv in (TEST_SH, CI_RUN):
                with self.subTest(" ".join(argv)):
                    code, out = project.run(argv, i386=True)
                    self.assertNotEqual(code, 0, out)
                    self.assertIn("=== %s\n" % failing, out)
                    self.assertNotIn("=== %s\n" % next_one, out)
                    self.assertNotIn("All presets", out)
                    # ctest's list of failed tests (its standard error
                    # may come in between).
                    self.assertRegex(out, r"(?m)^\t +\d+ - fails \(Failed\)$")

    def test_ci_run_fails_where_a_stage_cannot_run(self):
        """On a machine without i386, and a CI service that sets no CI:
        tools/test.sh reports the 32-bit test as skipped, .ci/run fails."""
        code, out = self.project.run(TEST_SH, i386=False)
        self.assertEqual(code, 0, out)
        self.assertTrue(out.endswith(
            "\nAll presets: 6 tests, 5 passed, 0 failed, 1 skipped"
            " (windows32: 1)\n"), out)
        code, out = self.project.run(CI_RUN, i386=False)
        self.assertNotEqual(code, 0, out)
        self.assertIn("FAILED (CI=true, where every stage must run)", out)
        self.assertRegex(out, r"(?m)^\t +\d+ - route32 \(Failed\)$")
        self.assertNotIn("All presets", out)


class PresetsTest(unittest.TestCase):

    def test_every_test_preset_fails_when_it_finds_no_test(self):
        """Each test preset of the tree, on a build folder that holds one
        test: it runs it, and a -R that matches nothing fails the run
        rather than passing with no test run."""
        with tempfile.TemporaryDirectory() as folder:
            folder = Path(folder)
            shutil.copy2(ROOT / "CMakePresets.json", folder)

            def ctest(*args):
                run = subprocess.run([CTEST, *args], cwd=folder,
                                     stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=120)
                return run.returncode, run.stdout.decode("utf-8", "replace")

            code, out = ctest("--list-presets")
            self.assertEqual(code, 0, out)
            names = re.findall(r'^  "([^"]+)"', out, re.M)
            self.assertGreater(len(names), 0, out)
            presets = json.loads((folder / "CMakePresets.json").read_text())
            configure = {p["name"]: p for p in presets["configurePresets"]}
            tests = {p["name"]: p for p in presets["testPresets"]}
            for name in names:
                with self.subTest(name):
                    binary = configure[tests[name]["configurePreset"]][
                        "binaryDir"].replace("${sourceDir}", str(folder))
                    self.assertNotIn("$", binary)
                    Path(binary).mkdir(parents=True, exist_ok=True)
                    # The fuzz preset runs only the tests labelled so.
                    (Path(binary) / "CTestTestfile.cmake").write_text(
                        'add_test(found "true")\n'
                        'set_tests_properties(found PROPERTIES LABELS fuzz)\n')
                    code, out = ctest("--preset", name)
                    self.assertEqual(code, 0, out)
                    self.assertIn("tests passed, 0 tests failed out of 1",
                                  out)
                    code, out = ctest("--preset", name,
                                      "-R", "^no test is named so$")
                    self.assertNotEqual(code, 0, out)
                    self.assertIn("No tests were found!!!", out)


if __name__ == "__main__":
    unittest.main()
