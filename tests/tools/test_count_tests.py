"""tools/count-tests.sh on what this machine's ctest prints: a small
project with a test of every outcome ctest knows, run as two presets."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
CMAKE = os.environ.get("QUILLON_CMAKE", "cmake")
CTEST = os.environ.get("QUILLON_CTEST", "ctest")

PROJECT = """\
cmake_minimum_required(VERSION 3.20)
project(outcomes NONE)
enable_testing()
add_test(NAME passes COMMAND true)
add_test(NAME fails COMMAND false)
add_test(NAME skips_by_exit_code COMMAND sh -c "exit 77")
set_tests_properties(skips_by_exit_code PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME skips_by_its_output COMMAND echo "nothing to do here")
set_tests_properties(skips_by_its_output PROPERTIES
  SKIP_REGULAR_EXPRESSION "nothing to do")
add_test(NAME "left out (a reason, in parentheses)" COMMAND true)
set_tests_properties("left out (a reason, in parentheses)" PROPERTIES
  DISABLED TRUE)
add_test(NAME program_missing COMMAND /nonexistent/program)
add_test(NAME setup_fails COMMAND false)
set_tests_properties(setup_fails PROPERTIES FIXTURES_SETUP broken)
add_test(NAME needs_the_setup COMMAND true)
set_tests_properties(needs_the_setup PROPERTIES FIXTURES_REQUIRED broken)
"""


class CountTestsTest(unittest.TestCase):

    def test_skipped_tests_are_counted_as_skipped(self):
        with tempfile.TemporaryDirectory() as work:
            work = Path(work)
            (work / "CMakeLists.txt").write_text(PROJECT)
            subprocess.run([CMAKE, "-S", work, "-B", work / "build"],
                           check=True, stdout=subprocess.DEVNULL)
            outputs = work / "outputs"
            outputs.mkdir()

            def ctest(preset, *args):
                run = subprocess.run([CTEST, *args], cwd=work / "build",
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT)
                (outputs / preset).write_bytes(run.stdout)
                return run.stdout.decode()

            ctest("mixed")
            # ctest's own summary calls the two skips passed.
            skips = ctest("skips", "-R", "skips|left out")
            self.assertIn("100% tests passed, 0 tests failed out of 2", skips)
            ctest("passes", "-R", "passes")

            line = subprocess.run(
                [ROOT / "tools" / "count-tests.sh", outputs / "mixed",
                 outputs / "skips", outputs / "passes"],
                check=True, stdout=subprocess.PIPE).stdout.decode()
            # A missing program and a test whose set-up failed did not run,
            # but ctest fails them: so does the count.
            self.assertEqual(line, "All presets: 12 tests, 2 passed, 4 failed,"
                             " 6 skipped (mixed: 3, skips: 3)\n")


if __name__ == "__main__":
    unittest.main()
