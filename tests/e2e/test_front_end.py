"""What a front end and a user see of the stitcher behind Quillon, under
Wine: a front end that starts Quillon with no console and reads its output
from a file gets the stitcher's output there too; output sent to NUL loses
nothing of the run; a console shows the names as they are."""

import re
import unittest

from quillon_e2e import (CRLF, E2ETestCase, ScriptModel, b, console_of,
                         exec_line, log_of)


class FrontEndTestCase(E2ETestCase):

    def setUp(self):
        super().setUp()
        d = self.sb.map_drive()
        self.sb.write(d + r"\shots\img1.tif", b"image")
        self.data = (b'p f2 w3000 h1500 v360 n"TIFF_m c:LZW"\r\n'
                     b"o w1000 h800 f0 n%s\\shots\\img1.tif\r\n" % b(d))
        self.script = self.sb.root_win + "work\\pano.txt"
        self.sb.write(self.script, self.data)
        self.copy = d + r"\shots\pano.txt.tmp.txt"
        self.model = ScriptModel(self.script, self.data)

    def messages(self, output):
        return self.model.run_messages(
            self.script,
            exec_line(self.inst, [b"-o", b(output), self.model.fixed_name]))


class DetachedFrontEndTest(FrontEndTestCase):

    def test_the_stitchers_output_reaches_the_front_ends_file(self):
        # Microsoft's "Creation of a Console": a console program that a
        # process without a console starts gets a console of its own (a
        # window on Windows), and its output goes there unless it is given
        # standard handles. Measured here before the mend: the file got
        # Quillon's lines and none of the stitcher's.
        output_win = self.sb.root_win + "runs\\front-end-output.txt"
        params = b"-o C:\\out\\pano.tif " + b(self.script)
        result = self.sb.run(
            self.inst, params, env={"STANDIN_SAY": "stitching"},
            launcher_args=["--detached", "--output", output_win])
        messages = self.messages("C:\\out\\pano.tif")
        self.assertEqual(result.exit_code, 0, result.launcher_stderr)
        self.assertEqual(result.log, b"".join(m + CRLF for m in messages))
        self.assertEqual(self.sb.unix(output_win).read_bytes(),
                         console_of(messages) +
                         b"stitching on standard output\r\n"
                         b"stitching on standard error\r\n")
        self.assertEqual(result.record.script, self.model.copy)
        self.assertFalse(self.sb.unix(self.copy).exists())
        self.assertEqual(self.sb.unix(self.script).read_bytes(), self.data)


class NulTest(FrontEndTestCase):

    def test_output_on_nul(self):
        # "cmd /c Quillon.exe ... > NUL", as batch files and front ends
        # silence a program: NUL is a character device, as a console is,
        # but no console (Microsoft's "GetConsoleMode function": it fails
        # for a handle that is not one), so WriteFile's bytes go there.
        # Nothing of the run is lost: the stitcher runs on the copy, its
        # exit code comes back, and the log holds the run.
        params = b"-o C:\\out\\pano.tif " + b(self.script)
        messages = self.messages("C:\\out\\pano.tif")
        said_out = b"stitching on standard output\r\n"
        said_err = b"stitching on standard error\r\n"
        cases = [
            # (the redirection, what reaches cmd's standard output, whether
            # the stitcher's line on standard error reaches cmd's)
            (b"> NUL", b"", True),
            (b"2> NUL", console_of(messages) + said_out, False),
        ]
        for redirect, stdout, said_on_error in cases:
            with self.subTest(redirect.decode()):
                command = (b'cmd /s /c ""' + b(self.inst.exe_win) + b'" ' +
                           params + b" " + redirect + b'"')
                result = self.sb.run(
                    self.inst, command=command,
                    env={"STANDIN_SAY": "stitching", "STANDIN_EXIT": "7"})
                self.assertEqual(result.log, log_of(messages))
                self.assertEqual(result.exit_code, 7)
                self.assertEqual(result.record.script, self.model.copy)
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(said_err in result.launcher_stderr,
                                 said_on_error, result.launcher_stderr)
                self.assertFalse(self.sb.unix(self.copy).exists())
                self.assertEqual(self.sb.unix(self.script).read_bytes(),
                                 self.data)


class StartAsTheStitcherSeesItTest(FrontEndTestCase):
    """What the stitcher itself sees of its start (STANDIN_SEEN): a console
    or none, which of its standard handles is which, its error mode, its
    job. The launcher, the front end, runs in a pseudo-terminal: only when
    a process up the line has a console does Wine give one to a console
    program that a process without one starts, not detached."""

    def seen(self, what, result):
        seen = result.record.seen
        print("\n[seen] %s: console %s, error mode %d, job %s, input %r"
              % (what, seen["console"].decode(), seen["error-mode"],
                 seen["job"].decode(), seen["input"][:20]))
        return seen

    def test_a_front_end_without_a_console(self):
        # Microsoft's "Creation of a Console": a console program started,
        # not detached, by a process without a console gets a console of
        # its own (a window on Windows), which takes its output. So the
        # stitcher is started detached, on Quillon's own handles, each
        # where the front end put it.
        runs = self.sb.root_win + "runs\\"
        self.sb.write(runs + "input.txt", b"what the front end types")
        params = b"-o C:\\out\\pano.tif " + b(self.script)
        result = self.sb.run(
            self.inst, params, env={"STANDIN_SAY": "stitching",
                                    "STANDIN_SEEN": "1"},
            console=True,
            launcher_args=["--detached", "--output", runs + "output.txt",
                           "--error", runs + "error.txt",
                           "--input", runs + "input.txt"])
        self.assertEqual(result.exit_code, 0, result.launcher_stderr)
        seen = self.seen("a front end without a console", result)
        self.assertEqual(seen["console"], b"no")
        self.assertEqual(seen["input"], b"what the front end types")
        self.assertEqual(self.sb.unix(runs + "output.txt").read_bytes(),
                         console_of(self.messages("C:\\out\\pano.tif")) +
                         b"stitching on standard output\r\n")
        self.assertEqual(self.sb.unix(runs + "error.txt").read_bytes(),
                         b"stitching on standard error\r\n")
        self.assertEqual(seen["job"], b"yes")
        # Microsoft's "GetErrorMode": a child inherits its parent's mode.
        # Wine passes none on (measured: a parent's 0x8001 reached its
        # child as 0), so what shows here is only that Quillon's own
        # SEM_FAILCRITICALERRORS did not; the mode at the moment of the
        # start is checked on the seam (start_win32_test.cc).
        self.assertEqual(seen["error-mode"] & 0x1, 0)
        self.assertFalse(self.sb.unix(self.copy).exists())

    def test_a_front_end_with_a_console(self):
        # The stitcher shares Quillon's console, and with it the handles.
        result = self.sb.run(
            self.inst, b"-o C:\\out\\pano.tif " + b(self.script),
            env={"STANDIN_SAY": "stitching", "STANDIN_SEEN": "1"},
            console=True)
        self.assertEqual(result.exit_code, 0, result.launcher_stderr)
        seen = self.seen("a front end with a console", result)
        self.assertEqual(seen["console"], b"yes")
        shown = re.sub(rb"\x1b\[[0-9?;]*[A-Za-z]|\r|\n", b"", result.stdout)
        self.assertIn(b"stitching on standard output", shown)
        self.assertIn(b"stitching on standard error", shown)
        self.assertEqual(seen["job"], b"yes")
        self.assertEqual(seen["error-mode"] & 0x1, 0)
        self.assertFalse(self.sb.unix(self.copy).exists())


class ConsoleTextTest(FrontEndTestCase):

    def test_a_console_shows_the_names_as_they_are(self):
        # Microsoft's "WriteConsole function": a console reads WriteFile's
        # bytes in its own code page, the OEM one (437 under Wine, 850 in
        # Western Europe), where code page 1252's "\xDF" is a block, not
        # "ss". Pipes, files and the log keep the bytes.
        output = b"C:\\out\\Stra\xdfe.tif"
        result = self.sb.run(self.inst, b"-o " + output + b" " +
                             b(self.script), console=True)
        self.assertEqual(result.exit_code, 0, result.launcher_stderr)
        self.assertEqual(result.log,
                         b"".join(m + CRLF for m in self.messages(output)))
        # The terminal's bytes, without its escape sequences (Wine draws
        # the console with them) and line ends (it wraps at 80 columns).
        shown = re.sub(rb"\x1b\[[0-9?;]*[A-Za-z]|\r|\n", b"", result.stdout)
        self.assertIn("Straße.tif".encode(), shown)
        self.assertNotIn("▀".encode(), shown)
        self.assertFalse(self.sb.unix(self.copy).exists())

        piped = self.sb.run(self.inst, b"-o " + output + b" " +
                            b(self.script))
        self.assertEqual(piped.stdout, console_of(self.messages(output)))


if __name__ == "__main__":
    unittest.main()
