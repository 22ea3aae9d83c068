"""Quillon as a pass-through: the command line reaching the stitcher, exit
codes, the run log and the console, under Wine with the stand-in stitcher."""

import unittest

from quillon_e2e import (CRLF, STANDIN_NO_SCRIPT, E2ETestCase, console_of,
                         exec_line, log_of, win32_error)


class PassThroughTest(E2ETestCase):

    def test_no_parameters(self):
        result = self.sb.run(self.inst)
        text = b'"' + self.inst.stitcher_win.encode() + b'" '
        self.assertEqual(exec_line(self.inst, []), text)
        # The stitcher gets no parameter at all, so no script.
        self.assertRun(result, [b"Exec: " + text], exit_code=STANDIN_NO_SCRIPT)
        self.assertTrue(result.stdout.endswith(b'ptstitcher.exe" \r\n'))
        self.assertEqual(result.record.cmdline, text)
        self.assertEqual(result.record.args, [])

    def test_parameters_reach_the_stitcher_exactly(self):
        cases = [
            # (what the front end wrote, the texts the stitcher must get)
            ("options only", b"-x -y", [b"-x", b"-y"]),
            ("-o value with a blank", b'-o "C:\\out dir\\pano.tif" -fTIFF',
             [b"-o", b"C:\\out dir\\pano.tif", b"-fTIFF"]),
            ("backslash before the closing quote, tab inside",
             b'-o "C:\\my dir\\" -o "a\tb"',
             [b"-o", b"C:\\my dir\\", b"-o", b"a\tb"]),
            ("quotes around the blank only, tab separates",
             b'-o C:\\my" "work\\x.tif\t-q', [b"-o", b"C:\\my work\\x.tif",
                                              b"-q"]),
            ('"" where a parameter begins, lone quote at the end',
             b'-a "" -b "', [b"-a", b"-b"]),
            ("bytes 128-255", b"-o caf\xe9\xff.tif", [b"-o", b"caf\xe9\xff.tif"]),
            ("5,000-byte parameter", b"-o " + b"p" * 5000, [b"-o", b"p" * 5000]),
            ("5,000-byte quoted parameter with blanks",
             b'-o "' + b"q r" * 1667 + b'"', [b"-o", b"q r" * 1667]),
        ]
        for name, params, texts in cases:
            with self.subTest(name):
                result = self.sb.run(self.inst, params)
                text = exec_line(self.inst, texts)
                self.assertRun(result, [b"Exec: " + text])
                self.assertEqual(result.record.cmdline, text)
                self.assertEqual(result.record.args, texts)

    def test_exit_code_is_the_stitchers(self):
        for code in [0, 3, 259, 0xC0000005]:
            with self.subTest(code=code):
                result = self.sb.run(self.inst, b"-x",
                                     env={"STANDIN_EXIT": str(code)})
                self.assertRun(result,
                               [b"Exec: " + exec_line(self.inst, [b"-x"])],
                               exit_code=code)
                self.assertEqual(result.record.args, [b"-x"])

    def test_stitcher_missing(self):
        self.inst.remove_stitcher()
        result = self.sb.run(self.inst, b"-x")
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.records, [])
        exec_message = b"Exec: " + exec_line(self.inst, [b"-x"])
        # The record after "Exec" is the failure: its first line ends in LF
        # alone, then the system's own text for the code, trimmed, then
        # CR LF.
        failure = win32_error(2)
        text = failure[len(b"Win32 Error.  Code: 2.\n"):]
        self.assertTrue(text, "no system text")
        self.assertNotIn(b"\n", text)
        self.assertNotIn(b"\r", text)
        self.assertFalse(text.endswith((b".", b" ")), text)
        self.assertRun(result, [exec_message, failure], exit_code=1)

    def test_log_is_appended_and_named_after_the_executable(self):
        beta = self.sb.install(self.sb.root_win + "release.7",
                               exe_name="Quillon.beta.exe")
        self.assertTrue(beta.log_win.endswith("\\release.7\\Quillon.beta.log"))
        # An earlier record without a line end: the next follows it directly.
        beta.log_path.write_bytes(b"older record")
        first = self.sb.run(beta, b"-a")
        second = self.sb.run(beta, b"-b")
        records = [b"Exec: " + exec_line(beta, [b"-a"]),
                   b"Exec: " + exec_line(beta, [b"-b"])]
        self.assertEqual(beta.read_log(), b"older record" + log_of(records))
        self.assertEqual(first.stdout, console_of(records[:1]))
        self.assertEqual(second.stdout, console_of(records[1:]))
        self.assertFalse((beta.folder / "Quillon.log").exists())
        self.assertFalse((beta.folder / "Quillon.beta.exe.log").exists())

    def test_folder_named_like_the_log(self):
        self.inst.log_path.mkdir()
        result = self.sb.run(self.inst, b"-x", env={"STANDIN_EXIT": "7"})
        exec_message = b"Exec: " + exec_line(self.inst, [b"-x"])
        cannot = b"Cannot create file " + self.inst.log_win.encode()
        self.assertEqual(result.stdout, console_of([exec_message, cannot]))
        self.assertEqual(result.exit_code, 7)
        self.assertEqual(result.record.args, [b"-x"])
        self.assertTrue(self.inst.log_path.is_dir())
        self.assertEqual(list(self.inst.log_path.iterdir()), [])

    def test_runs_at_once_keep_every_record(self):
        runs = [self.sb.start(self.inst, b"-o run%d.tif" % i,
                              env={"STANDIN_SLEEP_MS": "100"})
                for i in range(6)]
        results = [run.wait(check_log=False) for run in runs]
        expected = []
        for i, result in enumerate(results):
            message = b"Exec: " + exec_line(self.inst, [b"-o", b"run%d.tif" % i])
            expected.append(message + CRLF)
            self.assertEqual(result.stdout, console_of([message]))
            self.assertEqual(result.exit_code, STANDIN_NO_SCRIPT)
            self.assertEqual(result.record.args, [b"-o", b"run%d.tif" % i])
        log = self.inst.read_log()
        got = [line + CRLF for line in log.split(CRLF)[:-1]]
        self.assertTrue(log.endswith(CRLF))
        self.assertEqual(sorted(got), sorted(expected))

    def test_no_standard_output(self):
        exec_message = b"Exec: " + exec_line(self.inst, [b"-x"])
        for mode in ["no_stdout", "invalid_stdout"]:
            with self.subTest(mode):
                result = self.sb.run(self.inst, b"-x", env={"STANDIN_EXIT": "5"},
                                     **{mode: True})
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.exit_code, 5)
                self.assertEqual(result.log, log_of([exec_message]))
                self.assertEqual(result.record.args, [b"-x"])

        # A failure is still recorded in the log.
        self.inst.remove_stitcher()
        result = self.sb.run(self.inst, b"-x", no_stdout=True)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.log, log_of([exec_message, win32_error(2)]))

    def test_console_pipe_whose_reader_has_gone(self):
        # Every write to standard output is refused: a pipe whose reader has
        # gone (ERROR_BROKEN_PIPE, 109, or ERROR_NO_DATA, 232, on Windows;
        # ERROR_PIPE_NOT_CONNECTED, 233, from Wine on a Linux pipe). The
        # first line written out fails the run before the stitcher starts,
        # and the log says why.
        result = self.sb.start(self.inst, b"-x",
                               stdout_reader_gone=True).wait()
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.records, [])
        self.assertIn(result.log, [log_of([b"I/O error %d" % code])
                                   for code in (109, 232, 233)])

    def test_stitcher_inherits_the_handles_quillon_was_given(self):
        # A front end opens a file with an inheritable handle, not a standard
        # one, and tells the stitcher its number: Quillon passes it on, and
        # the stitcher writes through it.
        handed = self.sb.root_win + "handed.txt"
        result = self.sb.run(
            self.inst, b"-x", env={"STANDIN_WRITE_TEXT": "through the handle"},
            launcher_args=["--inherit-file", handed, "STANDIN_WRITE_HANDLE"])
        self.assertRun(result, [b"Exec: " + exec_line(self.inst, [b"-x"])],
                       exit_code=STANDIN_NO_SCRIPT)
        self.assertEqual(self.sb.unix(handed).read_bytes(),
                         b"through the handle")

    def test_console_is_written_out_before_the_stitcher_starts(self):
        # The stitcher writes to the same pipe; none of its output may come
        # between Quillon's lines, whatever their length.
        for size in [1, 100, 200, 1000]:
            with self.subTest(size=size):
                params = b"-o " + b"v" * size
                result = self.sb.run(self.inst, params,
                                     env={"STANDIN_VERBOSE": "1"})
                ours = console_of(
                    [b"Exec: " + exec_line(self.inst, [b"-o", b"v" * size])])
                self.assertEqual(result.stdout[:len(ours)], ours)
                self.assertTrue(result.stdout[len(ours):].startswith(
                    b"stand-in stitcher: cannot read"), result.stdout)


if __name__ == "__main__":
    unittest.main()
