"""What a user sees around the stitch, under Wine: Quillon never starts
itself; a copy that another program holds is tried again, or named when it
stays; the reason of a failure is the console's last line, and a log that
cannot be written is said once; the stand-in reports a "Cannot fix" image
missing, as the real stitcher would."""

import os
import shutil
import unittest

from quillon_e2e import (BANNER, CRLF, QUILLON, STANDIN_IMAGE_MISSING,
                         E2ETestCase, b, console_of, exec_line, log_of)

# The line of a run whose ptstitcher.exe is Quillon itself.
SELF_START = (b'Quillon would start itself: "%s" is Quillon, not the stitcher; '
              b"put the real ptstitcher.exe there, with Quillon beside it as "
              b"Quillon.exe")


class AroundTheStitchTestCase(E2ETestCase):

    def setUp(self):
        super().setUp()
        self.d = self.sb.map_drive()  # the images' drive
        self.work_win = self.sb.root_win + "work\\"

    def typical(self, images=("shots\\a.tif", "shots\\sub\\b.tif")):
        """Images on the images' drive and a script in the work folder that
        names them in full; gives the script's name, its bytes and the
        copy's name."""
        data = b""
        for name in images:
            self.sb.write(self.d + "\\" + name, b"image " + b(name))
            data += b"o w1000 n%s\\%s\r\n" % (b(self.d), b(name))
        script = self.work_win + "pano.txt"
        self.sb.write(script, data)
        return script, data, self.d + "\\shots\\pano.txt.tmp.txt"

    def messages(self, script, copy, inst=None, fixed=(b"a.tif",
                                                       b"sub\\b.tif")):
        return ([b'Processing: "' + b(script) + b'"'] +
                [b'Fixed "' + name + b'"' for name in fixed] +
                [b'Writing script to "' + b(copy) + b'"',
                 b"Exec: " + exec_line(inst or self.inst,
                                       ["-o", "C:\\out.tif", copy])])

    def copies_left(self):
        return sorted(p.name for p in self.sb.unix(self.d + "\\shots").iterdir()
                      if p.name.endswith(".tmp.txt"))


class SelfStartTest(AroundTheStitchTestCase):
    """A front end that insists on a program named ptstitcher.exe: Quillon
    renamed so, or beside a copy or a hard link of itself under that name,
    would start itself without end (968 nested runs in 60 s, measured
    before). It stops at once, with its line, one run in its log, and no
    copy written."""

    def test_quillon_never_starts_itself(self):
        cases = [
            ("a copy beside it", "copy"),
            ("renamed to ptstitcher.exe", "renamed"),
            ("a hard link under the stitcher's name", "link"),
        ]
        for what, how in cases:
            with self.subTest(what):
                script, data, copy = self.typical()
                folder = self.sb.root_win + "Tools " + how
                if how == "renamed":
                    inst = self.sb.install(folder, exe_name="ptstitcher.exe",
                                           stitcher=False)
                else:
                    inst = self.sb.install(folder)
                    inst.remove_stitcher()
                    stitcher = inst.folder / "ptstitcher.exe"
                    if how == "copy":
                        shutil.copyfile(QUILLON, stitcher)
                    else:
                        os.link(inst.folder / "Quillon.exe", stitcher)
                # Nested runs would never end: the harness ends the test.
                result = self.sb.run(inst, b"-o C:\\out.tif " + b(script),
                                     timeout=120)
                line = SELF_START % b(inst.stitcher_win)
                self.assertEqual(result.exit_code, 1)
                self.assertEqual(result.stdout, console_of([line]))
                self.assertEqual(result.log, log_of([line]))
                self.assertEqual(result.records, [])
                self.assertEqual(self.copies_left(), [])
                self.assertEqual(self.sb.unix(script).read_bytes(), data)


class HeldCopyTest(AroundTheStitchTestCase):
    """Another program (a virus scanner, a cloud-sync client) opens the copy
    for reading, letting others only read, while the stitcher runs: the
    launcher, which stands outside Quillon's job, as such a program does."""

    def held_run(self, release_after_ms=None):
        script, data, copy = self.typical()
        runs = self.sb.root_win + "runs\\"
        args = ["--hold-read", copy, runs + "held"]
        if release_after_ms is not None:
            args += ["--release-after", runs + "ended",
                     str(release_after_ms)]
        running = self.sb.start(
            self.inst, b"-o C:\\out.tif " + b(script), launcher_args=args,
            env={"STANDIN_WAIT_FOR": runs + "held",
                 "STANDIN_END_MARK": runs + "ended", "STANDIN_EXIT": "3"},
            timeout=120)
        result = running.wait()
        report = dict(line.split(" ", 1)
                      for line in running.report.read_text().splitlines())
        # The stitcher ended only once the copy was held.
        self.assertTrue(self.sb.unix(runs + "held").exists())
        self.assertTrue(self.sb.unix(runs + "ended").exists())
        self.assertEqual(self.sb.unix(script).read_bytes(), data)
        return result, copy, script, int(report["wall_us"]) / 1e6

    def test_held_a_moment_past_the_stitchers_end_it_is_removed(self):
        result, copy, script, _ = self.held_run(release_after_ms=500)
        self.assertRun(result, self.messages(script, copy), exit_code=3)
        self.assertEqual(self.copies_left(), [])

    def test_held_for_long_it_is_named(self):
        result, copy, script, seconds = self.held_run()
        # The launcher lets go only once Quillon has ended: Quillon gave
        # up by itself (a run that never ended fails at the harness's
        # time limit).
        self.assertRun(result, self.messages(script, copy) +
                       [b'Fixed copy left behind: "' + b(copy) + b'"'],
                       exit_code=3)
        self.assertEqual(self.copies_left(), ["pano.txt.tmp.txt"])
        print("\n[held] the copy held for long: Quillon done after %.1f s, "
              "the stitcher's end included" % seconds)


class LastLineTest(AroundTheStitchTestCase):

    def test_log_trouble_is_said_once_and_the_reason_comes_last(self):
        # A folder where the log would be, and the first image's folder
        # missing, so that the copy cannot be created.
        (self.inst.folder / "Quillon.log").mkdir()
        self.sb.write(self.d + "\\shots\\b.tif", b"image")
        data = (b"o w1000 n%s\\missing\\a.tif\r\no w1000 n%s\\shots\\b.tif\r\n"
                % (b(self.d), b(self.d)))
        script = self.work_win + "pano.txt"
        self.sb.write(script, data)
        copy = self.d + "\\missing\\pano.txt.tmp.txt"
        result = self.sb.run(self.inst, b"-o C:\\out.tif " + b(script))
        trouble = b"Cannot create file " + b(self.inst.log_win)
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.stdout, console_of([
            b'Processing: "' + b(script) + b'"', b'Fixed "a.tif"',
            b'Fixed "..\\shots\\b.tif"',
            b'Writing script to "' + b(copy) + b'"', trouble,
            b"Cannot create file " + b(copy)]))
        self.assertEqual(result.records, [])


class StandInReportTest(AroundTheStitchTestCase):
    """The stand-in joins every name of the copy to the copy's folder, as
    PTStitcher does: an image on another drive, which Quillon cannot fix,
    is missing for it, and it exits 3, as the real stitcher would miss it.
    (tools/example.sh runs it with the same report.)"""

    def test_cannot_fix_image_is_missing(self):
        e = self.sb.map_drive()
        self.sb.write(e + "\\other\\c.tif", b"image on another drive")
        script, _, copy = self.typical()
        data = (self.sb.unix(script).read_bytes() +
                b"o w1000 n%s\\other\\c.tif\r\n" % b(e))
        self.sb.write(script, data)
        result = self.sb.run(self.inst, b"-o C:\\out.tif " + b(script),
                             env={"STANDIN_VERBOSE": "1"})
        other = b(e) + b"\\other\\c.tif"
        self.assertEqual(result.exit_code, STANDIN_IMAGE_MISSING)
        self.assertEqual([(n, found) for n, _, found in result.record.images],
                         [(b"a.tif", True), (b"sub\\b.tif", True),
                          (other, False)])
        report = result.stdout.replace(CRLF, b"\n")
        self.assertIn(b'Cannot fix "' + other + b'"', report)
        self.assertRegex(report, rb"\n  image " + other.replace(b"\\", b"\\\\")
                         + rb" +MISSING\n")
        self.assertIn(b"2 image(s) found, 1 missing", report)
        self.assertTrue(result.stdout.startswith(BANNER + CRLF))


if __name__ == "__main__":
    unittest.main()
