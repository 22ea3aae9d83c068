"""Stopping a run under Wine: a front end's Cancel (TerminateProcess on
Quillon) ends the stitcher too; Ctrl+C while the stitcher runs is the
stitcher's to answer, and Quillon passes its exit code on and removes the
copy. Parameters reach the stitcher exactly on code page 932 as well."""

import os
import time
import unittest
from pathlib import Path

from quillon_e2e import (CTRL_C_STANDIN_UNTESTABLE, CTRL_C_UNTESTABLE,
                         E2ETestCase, ScriptModel, b, exec_line,
                         japanese_locale)


class StopTestCase(E2ETestCase):

    def setUp(self):
        super().setUp()
        d = self.sb.map_drive()
        for name in (r"\shots\img 1.tif", r"\shots\sub\img2.tif"):
            self.sb.write(d + name, b"image")
        self.data = (b'p f2 w3000 h1500 v360 n"TIFF_m c:LZW"\r\n'
                     b'o w1000 h800 f0 n"%s\\shots\\img 1.tif"\r\n'
                     b'o w1000 h800 f0 n%s\\shots\\sub\\img2.tif\r\n'
                     % (b(d), b(d)))
        self.script = self.sb.root_win + "work\\pano.txt"
        self.sb.write(self.script, self.data)
        self.copy = d + r"\shots\pano.txt.tmp.txt"
        self.model = ScriptModel(self.script, self.data)
        self.end_mark = self.sb.root_win + "runs\\stitcher-ended"
        self.params = b"-o C:\\out\\pano.tif " + b(self.script)

    def messages(self):
        return self.model.run_messages(
            self.script,
            exec_line(self.inst, [b"-o", b"C:\\out\\pano.tif",
                                  self.model.fixed_name]))

    def assertScriptUnchanged(self):
        self.assertEqual(self.sb.unix(self.script).read_bytes(), self.data)


class CancelTest(StopTestCase):

    def test_terminating_quillon_ends_the_stitcher(self):
        sleep_ms = 3000
        started = time.monotonic()
        result = self.sb.run(
            self.inst, self.params,
            env={"STANDIN_SLEEP_MS": str(sleep_ms),
                 "STANDIN_END_MARK": self.end_mark},
            launcher_args=["--terminate-after", "200",
                           "--when-exists", "{record}"])
        self.assertEqual(result.exit_code, 1)  # the launcher's Cancel
        self.assertEqual(result.record.script, self.model.copy)
        # Long after the stand-in would have ended, it has not: it went
        # with Quillon.
        time.sleep(max(0, started + sleep_ms / 1000 + 3 - time.monotonic()))
        self.assertFalse(self.sb.unix(self.end_mark).exists())
        self.assertScriptUnchanged()


@unittest.skipIf(CTRL_C_UNTESTABLE, "qemu ends a 32-bit Quillon on Ctrl+C")
@unittest.skipIf(CTRL_C_STANDIN_UNTESTABLE,
                 "a 32-bit stand-in ending itself on Ctrl+C fails under qemu")
class CtrlCTest(StopTestCase):

    def test_ctrl_c_while_the_stitcher_runs(self):
        result = self.sb.run(
            self.inst, self.params, console=True,
            env={"STANDIN_SLEEP_MS": "30000",
                 "STANDIN_CTRL_C_EXIT": "77",
                 "STANDIN_END_MARK": self.end_mark},
            launcher_args=["--ctrl-c-after", "200",
                           "--when-exists", "{record}"])
        self.assertEqual(result.exit_code, 77, result.launcher_stderr)
        self.assertEqual(result.log, b"".join(
            m + b"\r\n" for m in self.messages()))
        self.assertEqual(result.record.script, self.model.copy)
        self.assertFalse(self.sb.unix(self.copy).exists())
        self.assertFalse(self.sb.unix(self.end_mark).exists())
        self.assertScriptUnchanged()


@unittest.skipIf(CTRL_C_UNTESTABLE, "qemu ends a 32-bit Quillon on Ctrl+C")
class CtrlCBeforeTheLaunchTest(StopTestCase):

    def test_ctrl_c_during_the_script_pass(self):
        # Thousands of names to fix keep the pass busy for a second or more;
        # Ctrl+C comes as soon as the log has its first record.
        d = self.copy[:2]
        lines = [b'p f2 w3000 h1500 v360 n"TIFF_m c:LZW"']
        lines += [b"o f0 n%s\\shots\\img%05d.tif" % (b(d), i)
                  for i in range(6000)]
        data = b"\r\n".join(lines) + b"\r\n"
        self.sb.write(self.script, data)
        model = ScriptModel(self.script, data)
        result = self.sb.run(
            self.inst, self.params, console=True,
            launcher_args=["--ctrl-c-after", "0",
                           "--when-exists", self.inst.log_win])
        self.assertEqual(result.exit_code, 0xC000013A, result.launcher_stderr)
        records = result.log.split(b"\r\n")
        self.assertEqual(records[-1], b"")
        self.assertEqual(records[-2], b"Run stopped by Ctrl+C")
        done = records[:-2]
        self.assertLess(len(done), len(model.messages) + 1,
                        "the pass was over before Ctrl+C came")
        self.assertEqual(done, model.run_messages(self.script, b"")[:len(done)])
        self.assertEqual(result.records, [])
        self.assertFalse(self.sb.unix(self.copy).exists())
        self.assertEqual(self.sb.unix(self.script).read_bytes(), data)


class CodePage932Test(E2ETestCase):

    def test_parameters_with_a_backslash_byte_reach_the_stitcher_exactly(self):
        env = japanese_locale()
        if env is None:
            self.skipTest("no ja_JP locale (the locales package)")
        kanji = b"\x95\x5c"  # its second byte is the backslash's
        so = b"\x83\x5c"
        cases = [
            # (what the front end wrote, the texts, the stitcher's line)
            ("at the end", b'-o "C:\\my dir\\' + kanji + b'" -x',
             [b"-o", b"C:\\my dir\\" + kanji, b"-x"],
             b' -o "C:\\my dir\\' + kanji + b'" -x'),
            ("before a real trailing backslash",
             b'-o "C:\\my dir\\' + kanji + b'\\" -x',
             [b"-o", b"C:\\my dir\\" + kanji + b"\\", b"-x"],
             b' -o "C:\\my dir\\' + kanji + b'\\\\" -x'),
            ("inside a name", b'-o "C:\\' + so + b' dir\\a.tif" -x',
             [b"-o", b"C:\\" + so + b" dir\\a.tif", b"-x"],
             b' -o "C:\\' + so + b' dir\\a.tif" -x'),
        ]
        for name, params, texts, tail in cases:
            with self.subTest(name):
                result = self.sb.run(self.inst, params, env=env)
                line = b'"' + b(self.inst.stitcher_win) + b'" ' + tail
                self.assertRun(result, [b"Exec: " + line])
                self.assertEqual(result.record.cmdline, line)
                self.assertEqual(result.record.args, texts)


if __name__ == "__main__":
    unittest.main()
