"""The whole job under Wine: the script is read, its absolute image names are
made relative to a fixed copy beside the images, the stand-in stitcher runs
on the copy, and the copy goes away again. The script itself never changes."""

import os
import unittest

from quillon_e2e import E2ETestCase, ScriptModel, exec_line, b, win32_error


class ScriptTestCase(E2ETestCase):

    def setUp(self):
        super().setUp()
        self.d = self.sb.map_drive()          # the images' drive
        self.work_win = self.sb.root_win + "work\\"

    def script(self, data, name="pano.txt"):
        """Writes a script into the work folder; gives its full path."""
        self.sb.write(self.work_win + name, data)
        return self.work_win + name

    def images(self, *names):
        for name in names:
            self.sb.write(name, b"image " + b(name))

    def assertScriptUnchanged(self, path_win, data):
        self.assertEqual(self.sb.unix(path_win).read_bytes(), data)


class TypicalRunTest(ScriptTestCase):

    def test_typical_run(self):
        d = self.d
        self.images(d + r"\shots\img 1.tif", d + r"\shots\sub\img2.tif",
                    d + r"\img3.tif", d + r"\other\img4.tif")
        data = (b'# hugin project\n'
                b'p f2 w3000 h1500 v360  n"TIFF_m c:LZW"\n'
                b'm g1 i0\n'
                b'\n'
                b'o w1000 h800 f0 n"%s\\shots\\img 1.tif" r0 p0 y0\n'
                b'o w1000 h800 f0 n%s\\shots\\sub\\img2.tif r0 p0 y0\n'
                b'o w1000 h800 f0 n%s\\img3.tif\n'
                b'o  f0   n%s\\other\\img4.tif  r0  \n'
                b'O n%s\\shots\\upper.tif\n') % ((b(d),) * 5)
        script = self.script(data)
        copy = d + r"\shots\pano.txt.tmp.txt"

        result = self.sb.run(self.inst, b"-o C:\\out\\pano.tif " + b(script))

        command = (b'"' + b(self.inst.folder_win) + b'ptstitcher.exe"  -o '
                   b'C:\\out\\pano.tif ' + b(copy))
        messages = [b'Processing: "' + b(script) + b'"',
                    b'Fixed "img 1.tif"',
                    b'Fixed "sub\\img2.tif"',
                    b'Fixed "..\\img3.tif"',
                    b'Fixed "..\\other\\img4.tif"',
                    b'Writing script to "' + b(copy) + b'"',
                    b"Exec: " + command]
        self.assertRun(result, messages, exit_code=0)
        record = result.record
        self.assertEqual(record.cmdline, command)
        self.assertEqual(record.args, [b"-o", b"C:\\out\\pano.tif", b(copy)])
        self.assertEqual(record.script,
                         b'# hugin project\r\n'
                         b'p f2 w3000 h1500 v360  n"TIFF_m c:LZW"\r\n'
                         b'm g1 i0\r\n'
                         b'\r\n'
                         b'o w1000 h800 f0 n"img 1.tif" r0 p0 y0\r\n'
                         b'o w1000 h800 f0 nsub\\img2.tif r0 p0 y0\r\n'
                         b'o w1000 h800 f0 n..\\img3.tif\r\n'
                         b'o f0 n..\\other\\img4.tif r0\r\n'
                         b'O n' + b(d) + b'\\shots\\upper.tif\r\n')
        # Every image resolves from the copy's folder.
        self.assertEqual(
            [(name, found) for name, _, found in record.images],
            [(b"img 1.tif", True), (b"sub\\img2.tif", True),
             (b"..\\img3.tif", True), (b"..\\other\\img4.tif", True)])
        self.assertFalse(self.sb.unix(copy).exists())
        self.assertScriptUnchanged(script, data)

    def test_relative_script_name_with_names_to_fix(self):
        self.images(self.d + r"\shots\a.tif")
        data = b"o n%s\\shots\\a.tif\r\n" % b(self.d)
        script = self.script(data)
        copy = self.d + r"\shots\pano.txt.tmp.txt"
        result = self.sb.run(self.inst, b"-o out.tif pano.txt",
                             cwd=self.work_win)
        command = exec_line(self.inst, ["-o", "out.tif", copy])
        self.assertRun(result, [b'Processing: "pano.txt"', b'Fixed "a.tif"',
                                b'Writing script to "' + b(copy) + b'"',
                                b"Exec: " + command])
        self.assertEqual(result.record.script, b"o na.tif\r\n")
        self.assertEqual(result.record.images[0][2], True)
        self.assertFalse(self.sb.unix(copy).exists())
        self.assertScriptUnchanged(script, data)

    def test_names_the_fixer_leaves_alone(self):
        e = self.sb.map_drive()
        d = self.d
        data = (b'o n"%s\\shots\\a b.tif" nrel.tif\n'
                b'o n%s\\x.tif\n'
                b'o n%s\\shots\\lower.tif\n'
                b'o n..\\up.tif n\\rooted.tif n n""\n'
                b'o n"%s\\open quote.tif  \n'
                b'o w1\tn%s\\tab.tif\n'
                b'o N%s\\upper.tif\n'
                b'o  \n'
                b'o\n') % (b(d), b(e), b(d.lower()), b(d), b(d), b(d))
        script = self.script(data)
        copy = d + r"\shots\pano.txt.tmp.txt"
        self.sb.unix(d + "\\shots").mkdir()
        result = self.sb.run(self.inst, b(script))
        # Relative names are the script's folder's, on C: here: written in
        # full; a name from the root is joined to that folder too. A
        # lower-case drive letter is the images' drive.
        work, root = b(self.work_win), b(self.sb.root_win)
        self.assertRun(result, [
            b'Processing: "' + b(script) + b'"',
            b'Fixed "a b.tif"',
            b'Cannot fix "' + work + b'rel.tif"',
            b'Cannot fix "' + b(e) + b'\\x.tif"',
            b'Fixed "lower.tif"',
            b'Cannot fix "' + root + b'up.tif"',
            b'Cannot fix "' + work + b'rooted.tif"',
            b'Writing script to "' + b(copy) + b'"',
            b"Exec: " + exec_line(self.inst, [copy])])
        self.assertEqual(result.record.script, (
            b'o n"a b.tif" n' + work + b'rel.tif\r\n'
            b'o n%s\\x.tif\r\n'
            b'o nlower.tif\r\n'
            b'o n' + root + b'up.tif n' + work + b'rooted.tif n n""\r\n'
            b'o n"%s\\open quote.tif  \r\n'
            b'o w1\tn%s\\tab.tif\r\n'
            b'o N%s\\upper.tif\r\n'
            b'o\r\n'
            b'o\r\n') % (b(e), b(d), b(d), b(d)))
        self.assertFalse(self.sb.unix(copy).exists())
        self.assertScriptUnchanged(script, data)


class NothingToFixTest(ScriptTestCase):

    def test_stitcher_gets_the_script_itself(self):
        cases = [
            ("relative names only", "pano.txt",
             b"p w10\no n\"img 1.tif\" nsub\\b.tif\no n..\\c.tif\n"),
            ("no image lines", "pano.txt", b"p w10\r\nm g1\r\n# o nD:\\x.tif\r\n"),
            ("empty script", "pano.txt", b""),
            ("script path with a blank", "my pano.txt", b"o nimg.tif\r\n"),
        ]
        for name, file_name, data in cases:
            with self.subTest(name):
                script = self.script(data, file_name)
                self.images(self.work_win + "img 1.tif")
                result = self.sb.run(self.inst,
                                     b'-o out.tif "' + b(script) + b'"')
                command = exec_line(self.inst, ["-o", "out.tif", script])
                self.assertRun(result, [b'Processing: "' + b(script) + b'"',
                                        b"Exec: " + command])
                self.assertEqual(result.record.args[-1], b(script))
                self.assertEqual(result.record.script, data)
                self.assertScriptUnchanged(script, data)
                self.assertEqual(
                    [p for p in self.sb.unix(self.work_win).iterdir()
                     if p.name.endswith(".tmp.txt")], [])

        with self.subTest("the images resolve from the script's folder"):
            found = [(n, ok) for n, _, ok in result.record.images]
            self.assertEqual(found, [(b"img.tif", False)])

    def test_relative_script_name(self):
        data = b"o n\"img 1.tif\"\r\n"
        script = self.script(data)
        self.images(self.work_win + "img 1.tif")
        result = self.sb.run(self.inst, b"-o out.tif pano.txt",
                             cwd=self.work_win)
        command = exec_line(self.inst, ["-o", "out.tif", script])
        self.assertRun(result, [b'Processing: "pano.txt"', b"Exec: " + command])
        self.assertEqual(result.record.script, data)
        self.assertEqual(result.record.images[0][::2], (b"img 1.tif", True))
        self.assertScriptUnchanged(script, data)


class LineEndTest(ScriptTestCase):

    def test_line_ends(self):
        a = b"o n" + b(self.d) + b"\\s\\a.tif"
        bb = b"o n" + b(self.d) + b"\\s\\b.tif"
        cases = [
            # (name, script bytes, the copy's bytes or None, fixed names)
            ("LF only", b"p w10\n" + a + b"\nm g1\n",
             b"p w10\r\no na.tif\r\nm g1\r\n", ["a.tif"]),
            ("lone CR", b"p w10\r" + a + b"\rm g1\r",
             b"p w10\r\no na.tif\r\nm g1\r\n", ["a.tif"]),
            ("LF CR is two line ends", b"p w10\n\r" + a + b"\n\r",
             b"p w10\r\n\r\no na.tif\r\n\r\n", ["a.tif"]),
            ("CR CR and LF LF", b"p\r\r" + a + b"\n\nm",
             b"p\r\n\r\no na.tif\r\n\r\nm\r\n", ["a.tif"]),
            ("last line without end", a + b"\r\nm g1",
             b"o na.tif\r\nm g1\r\n", ["a.tif"]),
            ("NUL in the third line",
             a + b"\r\nm g1\r\nk i0\0junk\r\n" + bb + b"\r\n",
             b"o na.tif\r\nm g1\r\nk i0\r\n", ["a.tif"]),
            ("byte-order mark before an image line",
             b"\xef\xbb\xbf" + a + b"\r\n" + bb + b"\r\n",
             b"\xef\xbb\xbf" + a + b"\r\no nb.tif\r\n", ["b.tif"]),
            ("CR LF kept", b"p w10\r\n" + a + b"\r\n",
             b"p w10\r\no na.tif\r\n", ["a.tif"]),
            ("empty file", b"", None, []),
            ("NUL first", b"\0" + a, None, []),
        ]
        self.sb.unix(self.d + "\\s").mkdir()
        copy = self.d + r"\s\pano.txt.tmp.txt"
        for name, data, expected_copy, fixed in cases:
            with self.subTest(name):
                script = self.script(data)
                result = self.sb.run(self.inst, b(script))
                messages = [b'Processing: "' + b(script) + b'"']
                messages += [b'Fixed "' + b(f) + b'"' for f in fixed]
                if expected_copy is None:
                    messages.append(b"Exec: " + exec_line(self.inst, [script]))
                    self.assertEqual(result.record.script, data)
                else:
                    messages.append(b'Writing script to "' + b(copy) + b'"')
                    messages.append(b"Exec: " + exec_line(self.inst, [copy]))
                    self.assertEqual(result.record.script, expected_copy)
                self.assertRun(result, messages)
                self.assertFalse(self.sb.unix(copy).exists())
                self.assertScriptUnchanged(script, data)
                # The model used by the other tests agrees.
                model = ScriptModel(script, data)
                self.assertEqual(model.copy, expected_copy)


class FailureTest(ScriptTestCase):

    def test_missing_script(self):
        for name, params, shown, full in [
                ("full path", self.work_win + "none.txt",
                 self.work_win + "none.txt", self.work_win + "none.txt"),
                ("relative", "none.txt", "none.txt", self.work_win + "none.txt"),
                ("folder missing", "gone\\none.txt", "gone\\none.txt",
                 self.work_win + "gone\\none.txt")]:
            with self.subTest(name):
                self.sb.unix(self.work_win).mkdir(exist_ok=True)
                result = self.sb.run(self.inst, b"-o x.tif " + b(params),
                                     cwd=self.work_win)
                self.assertRun(result, [b'Processing: "' + b(shown) + b'"',
                                        b"Cannot open file " + b(full)],
                               exit_code=1)
                self.assertEqual(result.records, [])

    def test_copy_folder_missing(self):
        data = b"p w1\r\no n%s\\gone\\a.tif\r\n" % b(self.d)
        script = self.script(data)
        copy = self.d + r"\gone\pano.txt.tmp.txt"
        result = self.sb.run(self.inst, b(script))
        self.assertRun(result, [b'Processing: "' + b(script) + b'"',
                                b'Fixed "a.tif"',
                                b'Writing script to "' + b(copy) + b'"',
                                b"Cannot create file " + b(copy)],
                       exit_code=1)
        self.assertEqual(result.records, [])
        self.assertFalse(self.sb.unix(self.d + "\\gone").exists())
        self.assertScriptUnchanged(script, data)

    def test_stitcher_missing_after_the_copy_was_written(self):
        self.inst.remove_stitcher()
        data = b"o n%s\\shots\\a.tif\r\n" % b(self.d)
        script = self.script(data)
        self.sb.unix(self.d + "\\shots").mkdir()
        copy = self.d + r"\shots\pano.txt.tmp.txt"
        result = self.sb.run(self.inst, b(script))
        self.assertEqual(result.exit_code, 1)
        self.assertEqual(result.records, [])
        exec_message = b"Exec: " + exec_line(self.inst, [copy])
        head = [b'Processing: "' + b(script) + b'"', b'Fixed "a.tif"',
                b'Writing script to "' + b(copy) + b'"', exec_message]
        self.assertRun(result, head + [win32_error(2)], exit_code=1)
        self.assertFalse(self.sb.unix(copy).exists())
        self.assertScriptUnchanged(script, data)

    def test_existing_file_under_the_copys_name(self):
        copy = self.d + r"\shots\pano.txt.tmp.txt"
        self.sb.write(copy, b"someone else's older file, longer than the copy")
        self.images(self.d + r"\shots\a.tif")
        data = b"o n%s\\shots\\a.tif\n" % b(self.d)
        script = self.script(data)
        result = self.sb.run(self.inst, b(script))
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(result.record.script, b"o na.tif\r\n")
        self.assertFalse(self.sb.unix(copy).exists())
        self.assertScriptUnchanged(script, data)

    def test_hard_link_planted_under_the_copys_name(self):
        # A hard link needs no privilege, and Wine reports a file's count
        # of links: planted under the usual name, and under the next one
        # too, it is left alone with the file it shares, and the copy goes
        # to the next free name.
        shots = self.d + "\\shots\\"
        user_file = self.d + "\\docs\\notes.txt"
        user_bytes = b"the user's own notes, not to be touched\r\n"
        self.images(shots + "a.tif")
        data = b"o n%sa.tif\n" % b(shots)
        script = self.script(data)
        names = [shots + "pano.txt.tmp.txt", shots + "pano.txt.2.tmp.txt",
                 shots + "pano.txt.3.tmp.txt"]
        for planted in (1, 2):
            with self.subTest(planted=names[:planted]):
                self.sb.write(user_file, user_bytes)
                for name in names[:planted]:
                    os.link(self.sb.unix(user_file), self.sb.unix(name))
                mine = names[planted]
                result = self.sb.run(self.inst, b(script))
                self.assertEqual(self.sb.unix(user_file).read_bytes(),
                                 user_bytes)
                for name in names[:planted]:
                    self.assertTrue(os.path.samefile(self.sb.unix(name),
                                                     self.sb.unix(user_file)))
                    self.sb.unix(name).unlink()
                self.assertRun(result, [b'Processing: "' + b(script) + b'"',
                                        b'Fixed "a.tif"',
                                        b'Writing script to "' + b(mine) + b'"',
                                        b"Exec: " + exec_line(self.inst, [mine])],
                               exit_code=0)
                self.assertEqual(result.record.script, b"o na.tif\r\n")
                self.assertFalse(self.sb.unix(mine).exists())
                self.assertScriptUnchanged(script, data)


if __name__ == "__main__":
    unittest.main()
