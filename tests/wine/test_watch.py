"""tests/wine/watch.py on Unix commands that end as Wine's processes can:
a process that the command left behind and a signal then ended (as Wine
leaves each Windows program, forked twice), the crash lines of Wine and
qemu, and GoogleTest's summary."""

import subprocess
import sys
import unittest
from pathlib import Path

WATCH = Path(__file__).resolve().parent / "watch.py"
# A grandchild of the command that outlives it, as a Windows program under
# Wine does, and is then ended by SIGKILL; its command line ends in
# "cmd /c exit 6".
ORPHAN_KILLED = ("(%s -c 'import os, time; time.sleep(0.3); "
                 "os.kill(os.getpid(), 9)' cmd /c exit 6 &); exit 0"
                 % sys.executable)
ORPHAN_ENDS = "(sh -c 'sleep 0.3; exit 3' &); exit 0"


def watch(script, *options):
    run = subprocess.run([sys.executable, str(WATCH), *options, "sh", "-c",
                          script], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, timeout=60)
    return run.returncode, run.stderr.decode()


class WatchTest(unittest.TestCase):

    def test_cases(self):
        cases = [
            # (what, the command, options, exit code, a failure it names)
            ("a plain end passes its code on", "exit 0", [], 0, None),
            ("so does a failure", "exit 3", [], 3, None),
            ("a left process ends by itself", ORPHAN_ENDS, [], 0, None),
            ("a left process killed", ORPHAN_KILLED, [], 125,
             "cmd /c exit 6) was ended by signal 9 (SIGKILL)"),
            ("the command itself killed", "kill -9 $$", [], 137,
             "was ended by signal 9 (SIGKILL)"),
            ("one ended on purpose", ORPHAN_KILLED,
             ["--ended-on-purpose", "exit [67]$"], 0, None),
            ("not the one ended on purpose", ORPHAN_KILLED,
             ["--ended-on-purpose", "exit 5$"], 125, "SIGKILL"),
            ("qemu's crash line", "echo 'qemu: uncaught target signal 11 "
             "(Segmentation fault) - core dumped' >&2", [], 125,
             "says: qemu: uncaught target signal 11"),
            ("Wine's", "echo 'wine: Unhandled page fault on read access "
             "to 00000000' >&2", [], 125, "says: wine: Unhandled page"),
            ("a summary", "echo '[  PASSED  ] 3 tests.'", ["--gtest"], 0,
             None),
            ("one test", "echo '[  PASSED  ] 1 test.'", ["--gtest"], 0, None),
            ("a summary but exit code 1", "echo '[  PASSED  ] 3 tests.'; "
             "exit 1", ["--gtest"], 1, "exit code 1"),
            ("no test ran", "echo '[  PASSED  ] 0 tests.'", ["--gtest"], 125,
             "no test ran"),
            ("no summary", "echo '[ RUN      ] A.B'", ["--gtest"], 125,
             "no GoogleTest summary"),
            ("a failed test", "echo '[  PASSED  ] 2 tests.'; "
             "echo '[  FAILED  ] A.B'", ["--gtest"], 125, "a test failed"),
        ]
        for what, script, options, code, failure in cases:
            with self.subTest(what):
                got_code, stderr = watch(script, *options)
                self.assertEqual(got_code, code, stderr)
                failed = [l for l in stderr.splitlines()
                          if l.startswith("watch: FAILED: ")]
                if failure is None:
                    self.assertEqual(failed, [], stderr)
                else:
                    self.assertTrue(any(failure in l for l in failed), stderr)


if __name__ == "__main__":
    unittest.main()
