"""Every image the stitcher opens from the copy is the one the script meant,
and every run stitches its own script, however many runs share a copy's
folder: relative names read against the script's folder, drive letters in
either case, forward slashes, and a copy held open while the stitcher runs."""

import os
import tempfile
import unittest
from pathlib import Path

from quillon_e2e import (PREFIX, E2ETestCase, ScriptModel, b, console_of,
                         exec_line, japanese_locale, log_of)


class NamesTestCase(E2ETestCase):

    def setUp(self):
        super().setUp()
        self.d = self.sb.map_drive()

    def image(self, name):
        self.sb.write(name, b"image " + b(name))

    def real(self, win):
        """The file a Windows name stands for, links resolved."""
        win = win.decode("latin-1") if isinstance(win, bytes) else win
        return os.path.realpath(self.sb.unix(win))

    def assertImagesAre(self, record, meant):
        """The stand-in found each image where |meant| (Windows names, in
        the script's order) says it lies."""
        self.assertEqual(len(record.images), len(meant))
        for (name, path, found), want in zip(record.images, meant):
            self.assertTrue(found, name)
            self.assertEqual(self.real(path), self.real(want), name)

    def assertNoCopyLeft(self, folder_win):
        left = [p.name for p in self.sb.unix(folder_win).iterdir()
                if p.name.endswith(".tmp.txt")]
        self.assertEqual(left, [])


class RelativeNamesTest(NamesTestCase):

    def test_mixed_script_on_the_images_drive(self):
        """Script P:\\Projects\\pano.txt, images on P: too: a relative name
        before and after the first absolute one, one from the root, which
        the stitcher joins to the script's folder as it joins the others;
        decoys lie where the old copy would have sent them."""
        d = self.d
        proj = d + "\\Projects\\"
        trip = d + "\\Photos\\Trip\\"
        for name in [proj + "local\\IMG_L.JPG", proj + "IMG_P.JPG",
                     trip + "IMG_1.JPG", trip + "IMG_2.JPG",
                     proj + "Photos\\IMG_R.JPG"]:
            self.image(name)
        self.sb.write(trip + "local\\IMG_L.JPG", b"decoy")
        self.sb.write(d + "\\Photos\\IMG_R.JPG", b"decoy")
        data = (b"p f0 w3000 n\"TIFF\"\r\n"
                b"o f0 nlocal\\IMG_L.JPG r0\r\n"
                b"o f0 n\"%s\\Photos\\Trip\\IMG_1.JPG\" r0\r\n"
                b"o f0 nIMG_P.JPG\r\n"
                b"o f0 n\\Photos\\IMG_R.JPG\r\n"
                b"o f0 n%s\\Photos\\Trip\\IMG_2.JPG\r\n") % (b(d), b(d))
        script = proj + "pano.txt"
        self.sb.write(script, data)
        copy = trip + "pano.txt.tmp.txt"
        result = self.sb.run(self.inst, b(script))
        messages = [b'Processing: "' + b(script) + b'"',
                    b'Fixed "..\\..\\Projects\\local\\IMG_L.JPG"',
                    b'Fixed "IMG_1.JPG"',
                    b'Fixed "..\\..\\Projects\\IMG_P.JPG"',
                    b'Fixed "..\\..\\Projects\\Photos\\IMG_R.JPG"',
                    b'Fixed "IMG_2.JPG"',
                    b'Writing script to "' + b(copy) + b'"',
                    b"Exec: " + exec_line(self.inst, [copy])]
        self.assertRun(result, messages)
        self.assertEqual(result.record.script,
                         b"p f0 w3000 n\"TIFF\"\r\n"
                         b"o f0 n..\\..\\Projects\\local\\IMG_L.JPG r0\r\n"
                         b"o f0 n\"IMG_1.JPG\" r0\r\n"
                         b"o f0 n..\\..\\Projects\\IMG_P.JPG\r\n"
                         b"o f0 n..\\..\\Projects\\Photos\\IMG_R.JPG\r\n"
                         b"o f0 nIMG_2.JPG\r\n")
        self.assertImagesAre(result.record, [
            proj + "local\\IMG_L.JPG", trip + "IMG_1.JPG", proj + "IMG_P.JPG",
            proj + "Photos\\IMG_R.JPG", trip + "IMG_2.JPG"])
        self.assertEqual(ScriptModel(script, data).copy, result.record.script)
        self.assertEqual(self.sb.unix(script).read_bytes(), data)
        self.assertNoCopyLeft(trip)

    def test_relative_names_on_another_drive(self):
        """Script on C:, images on the mapped drive: the relative names are
        written in full, and still name the script's neighbours."""
        d = self.d
        work = self.sb.root_win + "Projects\\"
        trip = d + "\\Photos\\Trip\\"
        for name in [work + "local\\IMG_L.JPG", work + "IMG_P.JPG",
                     trip + "IMG_1.JPG"]:
            self.image(name)
        self.sb.write(trip + "local\\IMG_L.JPG", b"decoy")
        data = (b"o f0 nlocal\\IMG_L.JPG\n"
                b"o f0 n%s\\Photos\\Trip\\IMG_1.JPG\n"
                b"o f0 n\".\\IMG_P.JPG\"\n") % b(d)
        script = work + "pano.txt"
        self.sb.write(script, data)
        copy = trip + "pano.txt.tmp.txt"
        result = self.sb.run(self.inst, b(script))
        messages = [b'Processing: "' + b(script) + b'"',
                    b'Cannot fix "' + b(work) + b'local\\IMG_L.JPG"',
                    b'Fixed "IMG_1.JPG"',
                    b'Cannot fix "' + b(work) + b'IMG_P.JPG"',
                    b'Writing script to "' + b(copy) + b'"',
                    b"Exec: " + exec_line(self.inst, [copy])]
        self.assertRun(result, messages)
        self.assertEqual(result.record.script,
                         b"o f0 n" + b(work) + b"local\\IMG_L.JPG\r\n"
                         b"o f0 nIMG_1.JPG\r\n"
                         b"o f0 n\"" + b(work) + b"IMG_P.JPG\"\r\n")
        # The stitcher finds the image on the copy's drive and misses the
        # two on C:, which no name relative to the copy reaches (never the
        # decoy beside the copy).
        self.assertEqual(
            [(name, found) for name, _, found in result.record.images],
            [(b(work) + b"local\\IMG_L.JPG", False), (b"IMG_1.JPG", True),
             (b(work) + b"IMG_P.JPG", False)])
        self.assertEqual(self.real(result.record.images[1][1]),
                         self.real(trip + "IMG_1.JPG"))
        self.assertEqual(self.sb.unix(script).read_bytes(), data)
        self.assertNoCopyLeft(trip)


class SpellingTest(NamesTestCase):

    def test_forward_slashes_and_lower_case_drive(self):
        d = self.d
        trip = d + "\\Photos\\Trip\\"
        for name in [trip + "IMG_1.JPG", trip + "sub\\IMG_2.JPG",
                     trip + "IMG_3.JPG", trip + "IMG_4.JPG"]:
            self.image(name)
        fd = d.replace("\\", "/")
        data = (b"o n%s/Photos/Trip/IMG_1.JPG\n"
                b"o n\"%s/Photos/Trip/sub/IMG_2.JPG\"\n"
                b"o n%s\\Photos/Trip\\IMG_3.JPG\n"
                b"o n%s\\Photos\\Trip\\IMG_4.JPG\n") % (
                    b(fd), b(fd), b(d), b(d.lower()))
        script = self.sb.root_win + "work\\pano.txt"
        self.sb.write(script, data)
        copy = trip + "pano.txt.tmp.txt"
        result = self.sb.run(self.inst, b(script))
        messages = [b'Processing: "' + b(script) + b'"',
                    b'Fixed "IMG_1.JPG"', b'Fixed "sub\\IMG_2.JPG"',
                    b'Fixed "IMG_3.JPG"', b'Fixed "IMG_4.JPG"',
                    b'Writing script to "' + b(copy) + b'"',
                    b"Exec: " + exec_line(self.inst, [copy])]
        self.assertRun(result, messages)
        self.assertEqual(result.record.script,
                         b"o nIMG_1.JPG\r\no n\"sub\\IMG_2.JPG\"\r\n"
                         b"o nIMG_3.JPG\r\no nIMG_4.JPG\r\n")
        self.assertImagesAre(result.record, [
            trip + "IMG_1.JPG", trip + "sub\\IMG_2.JPG", trip + "IMG_3.JPG",
            trip + "IMG_4.JPG"])
        self.assertFalse(self.sb.unix(d + "\\pano.txt.tmp.txt").exists())
        self.assertNoCopyLeft(trip)


class OneReadingTest(NamesTestCase):
    """Each name of the copy, opened as the stitcher opens it (joined to
    the copy's folder as text, STANDIN_OPEN), opens the file the script
    meant or nothing: never a decoy planted where a name left as written,
    a full name folded into the copy's folder, or another reading of the
    script's name would land."""

    def setUp(self):
        super().setUp()
        unc = Path(tempfile.mkdtemp(prefix="qe2e-unc-"))
        self.sb.temp_folders.append(unc)
        (PREFIX / "dosdevices" / "unc").mkdir(exist_ok=True)
        self.srv = "qn%d" % os.getpid()
        link = PREFIX / "dosdevices" / "unc" / self.srv
        if os.path.lexists(link):  # left by a run that was stopped
            os.unlink(link)
        os.symlink(unc, link)
        self.addCleanup(os.unlink, link)
        self.unc = unc
        self.share = "\\\\" + self.srv + "\\share"
        (unc / "share").mkdir()

    def put(self, win, content=None):
        """A file (its content its own name, or |content|) at a Windows
        name, on the share too; gives the content."""
        content = content or b"file " + b(win)
        path = self.unix(win)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        return content

    def unix(self, win):
        if win.startswith(self.share):
            return self.unc.joinpath(*win[2:].split("\\")[1:])
        return self.sb.unix(win)

    def check(self, script, lines, expect, copy=True):
        """Runs |script| of image lines |lines| (texts); |expect| gives per
        image name "Fixed" or "Cannot fix" and the content its name in the
        copy must open, None for nothing."""
        data = "".join("o f0 %s\r\n" % l for l in lines).encode("latin-1")
        self.put(script, data)
        result = self.sb.run(self.inst, b(script), env={
            "STANDIN_OPEN": "1", "STANDIN_ORIGINAL": script})
        lines_out = result.stdout.split(b"\r\n")
        messages = [l for l in lines_out
                    if l.startswith(b"Fixed \"") or l.startswith(b"Cannot fix")]
        self.assertEqual(any(l.startswith(b"Writing script") for l in lines_out),
                         copy, result.stdout)
        record = result.record
        self.assertEqual(len(record.opened), len(expect), result.stdout)
        for i, ((kind, content), (name, joined, outcome)) in enumerate(
                zip(expect, record.opened)):
            what = "name %d %r, joined %r: %r; %r" % (i, name, joined, outcome,
                                                      result.stdout)
            if messages or copy:
                self.assertTrue(messages[i].startswith(b(kind)), what)
            if content is None:
                self.assertTrue(outcome.startswith(b"error "), what)
            else:
                self.assertEqual(outcome, b"content " + content, what)
        # The copy keeps every token of each line, its quotes paired.
        for line, out in zip(data.split(b"\r\n"), record.script.split(b"\r\n")):
            self.assertEqual(out.count(b'"') % 2, 0, out)
            self.assertEqual(out.split(b" ")[-1], line.split(b" ")[-1], out)
        self.assertEqual(self.unix(script).read_bytes(), data)
        return record

    def test_folders_that_differ_only_by_case_are_two_folders(self):
        d = self.d
        a = self.put(d + "\\proj\\shots\\a.tif")
        b_ = self.put(d + "\\proj\\Shots\\b.tif")
        self.put(d + "\\proj\\shots\\b.tif", b"decoy")
        record = self.check(self.sb.root_win + "work\\pano.txt", [
            "n%s\\proj\\shots\\a.tif r0" % d, "n%s\\proj\\Shots\\b.tif r1" % d],
            [("Fixed", a), ("Fixed", b_)])
        self.assertEqual(record.script,
                         b"o f0 na.tif r0\r\no f0 n..\\Shots\\b.tif r1\r\n")

    def test_full_names_open_nothing_when_joined(self):
        d, e = self.d, self.sb.map_drive()
        a = self.put(d + "\\shots\\a.tif")
        self.put(self.share + "\\x.tif")
        self.put(e + "\\x.tif")
        for decoy in ["srv\\share\\x.tif", self.srv + "\\share\\x.tif",
                      "x.tif", "s\\x.tif", self.srv + "\\share\\s\\x.tif"]:
            self.put(d + "\\shots\\" + decoy, b"decoy")
        # Where the verbatim forms would land, were '?' a name's letter.
        # (No decoy in a folder "E:": Wine opens one that Unix holds, as
        # D:\\shots\\E:\\x.tif, but no Windows folder may be so named.)
        verbatim = self.sb.unix(d + "\\shots") / "?" / "UNC"
        for decoy in [self.srv + "/share/x.tif", "x.tif"]:
            (verbatim / decoy).parent.mkdir(parents=True, exist_ok=True)
            (verbatim / decoy).write_bytes(b"decoy")
        unc = self.share.replace("\\", "/")
        self.check(self.sb.root_win + "work\\pano.txt", [
            "n%s\\shots\\a.tif r0" % d, "n%s\\x.tif r1" % self.share,
            "n%s/x.tif r2" % unc, "n\\\\x.tif r3", "n%s\\x.tif r4" % e,
            "n%s\\a\\..\\..\\x.tif r5" % e, "n%s..\\x.tif r6" % e],
            [("Fixed", a), ("Cannot fix", None), ("Cannot fix", None),
             ("Cannot fix", None), ("Cannot fix", None), ("Cannot fix", None),
             ("Cannot fix", None)])
        # A relative name of a script on a share, written whole.
        self.put(self.share + "\\s\\x.tif")
        self.check(self.share + "\\s\\pano.txt", [
            "n%s\\shots\\a.tif r0" % d, "nx.tif r1"],
            [("Fixed", a), ("Cannot fix", None)])

    def test_a_name_from_the_root_is_joined_to_the_scripts_folder(self):
        d = self.d
        x = self.put(d + "\\shots\\x.tif")
        self.put(d + "\\x.tif", b"decoy")
        y = self.put(d + "\\other\\y.tif")
        self.check(d + "\\shots\\p.txt", ["n\\x.tif r0"], [(None, x)],
                   copy=False)
        self.check(d + "\\shots\\p.txt", ["n\\x.tif r0", "n%s\\other\\y.tif r1" % d],
                   [("Fixed", x), ("Fixed", y)])

    def test_quotes_inside_names_stay_paired(self):
        d = self.d
        f = self.put(d + "\\shots\\first.tif")
        b1 = self.put(d + "\\My Photos\\b.tif")
        ab = self.put(d + "\\shots\\a b.tif")
        b3 = self.put(d + "\\shots\\b.tif")
        record = self.check(self.sb.root_win + "work\\pano.txt", [
            "n%s\\shots\\first.tif r0" % d, 'n"%s\\My Photos"\\b.tif r1' % d,
            'n%s\\shots\\"a b.tif" r2' % d, 'n"%s\\shots\\"b.tif r3' % d],
            [("Fixed", f), ("Fixed", b1), ("Fixed", ab), ("Fixed", b3)])
        self.assertEqual(record.script,
                         b'o f0 nfirst.tif r0\r\no f0 n"..\\My Photos\\b.tif" r1\r\n'
                         b'o f0 n"a b.tif" r2\r\no f0 n"b.tif" r3\r\n')

    def test_joins_past_259_characters_are_not_fixed(self):
        """The first image 227 characters deep, eight folders: from there
        D:\\\\other\\\\x.tif is 262 characters joined, which the stitcher's open
        refuses; two folders up is 238."""
        d = self.d
        folder = d + "\\" + "\\".join(["f%02d" % i + "x" * 24
                                       for i in range(8)]) + "\\"
        self.assertEqual(len(folder), 227)
        a = self.put(folder + "a.tif")
        near = self.put(folder.rsplit("\\", 3)[0] + "\\n.tif")
        self.put(d + "\\other\\x.tif")
        record = self.check(self.sb.root_win + "work\\pano.txt", [
            "n%sa.tif r0" % folder, "n%s\\other\\x.tif r1" % d,
            "n%s\\n.tif r2" % folder.rsplit("\\", 3)[0]],
            [("Fixed", a), ("Cannot fix", None), ("Fixed", near)])
        self.assertEqual(record.opened[1][0], b(d + "\\other\\x.tif"))

    def test_prefixed_drive_names_are_the_drive(self):
        d = self.d
        a = self.put(d + "\\shots\\a.tif")
        v = self.put(d + "\\shots\\v.tif")
        dd = self.put(d + "\\shots\\d.tif")
        x = self.put(d + "\\x.tif")
        o = self.put(d + "\\other\\o.tif")
        self.check(self.sb.root_win + "work\\pano.txt", [
            "n%s\\shots\\a.tif r0" % d, "n\\\\?\\%s\\shots\\v.tif r1" % d,
            "n\\\\.\\%s\\shots\\d.tif r2" % d, "n\\??\\%s\\x.tif r3" % d,
            "n\\\\.\\%s\\shots\\..\\other\\o.tif r4" % d],
            [("Fixed", a), ("Fixed", v), ("Fixed", dd), ("Fixed", x),
             ("Fixed", o)])
        # The copy in "\\\\?\\D:\\shots\\": the script's neighbour is reached.
        b_ = self.put(d + "\\shots\\b.tif")
        self.check(d + "\\shots\\pano.txt", [
            "n\\\\?\\%s\\shots\\a.tif r0" % d, "nb.tif r1"],
            [("Fixed", a), ("Fixed", b_)])
        # A bare share is no file, and its name opens none.
        p = self.put(self.share + "\\pics\\a.tif")
        self.put(self.share + "\\share", b"decoy")
        self.check(self.sb.root_win + "work\\pano.txt", [
            "n%s\\pics\\a.tif r0" % self.share, "n%s r1" % self.share],
            [("Fixed", p), ("Cannot fix", None)])


class DeviceAndDotNamesTest(OneReadingTest):
    """Names whose reading differs with the form: a folder whose name ends
    with a dot exists only below "\\\\?\\"; NUL as a name's last piece is
    the device in a plain folder and a file below "\\\\?\\" and "\\\\.\\"
    (Windows 10 and earlier, and Wine). Such a name is fixed only where its
    join is read the way the script's name is; else its join opens
    nothing."""

    def test_a_folder_that_ends_with_a_dot(self):
        d = self.d
        a = self.put(d + "\\shots.\\a.tif")
        b_ = self.put(d + "\\shots\\b.tif")
        self.put(d + "\\shots.\\b.tif", b"decoy")
        self.check(self.sb.root_win + "work\\pano.txt", [
            "n\\\\?\\%s\\shots.\\a.tif r0" % d, "n%s\\shots.\\b.tif r1" % d,
            "n%s\\shots\\b.tif r2" % d],
            [("Fixed", a), ("Cannot fix", None), ("Cannot fix", None)])
        # Below a plain folder, the name is read as Windows reads it.
        self.check(self.sb.root_win + "work\\pano.txt", [
            "n%s\\shots.\\b.tif r0" % d, "n%s\\shots\\b.tif r1" % d],
            [("Fixed", b_), ("Fixed", b_)])

    def test_nul_below_a_prefix_and_in_a_plain_folder(self):
        d = self.d
        a = self.put(d + "\\shots\\a.tif")
        self.put(d + "\\shots\\nul.tif", b"a file named nul.tif")
        self.check(self.sb.root_win + "work\\pano.txt", [
            "n%s\\shots\\a.tif r0" % d, "n\\\\?\\%s\\shots\\nul.tif r1" % d,
            "n\\\\.\\%s\\shots\\nul.tif r2" % d],
            [("Fixed", a), ("Cannot fix", None), ("Cannot fix", None)])
        self.check(self.sb.root_win + "work\\pano.txt", [
            "n\\\\.\\%s\\shots\\a.tif r0" % d, "n%s\\shots\\nul.tif r1" % d],
            [("Fixed", a), ("Cannot fix", None)])

    def test_a_script_named_as_a_device(self):
        """The script on a share, where such names are files: its copy's
        name is a file's, and the run goes on."""
        d = self.d
        self.put(d + "\\shots\\a.tif")
        for name in ["nul.txt", "con.pano.txt", "aux"]:
            with self.subTest(name):
                script = self.share + "\\" + name
                data = b"o f0 n%s\\shots\\a.tif r0\r\n" % b(d)
                self.put(script, data)
                copy = d + "\\shots\\_" + name + ".tmp.txt"
                result = self.sb.run(self.inst, b(script))
                self.assertRun(result, [
                    b'Processing: "' + b(script) + b'"', b'Fixed "a.tif"',
                    b'Writing script to "' + b(copy) + b'"',
                    b"Exec: " + exec_line(self.inst, [copy])])
                self.assertEqual(result.record.script, b"o f0 na.tif r0\r\n")
                self.assertNoCopyLeft(d + "\\shots")


class CodePage932LengthTest(NamesTestCase):

    def test_a_join_of_259_characters_in_a_kanji_folder_is_fixed(self):
        """Code page 932, the copy in a folder of 80 kanji (two bytes
        each): a name whose join to it has 259 characters, and 339 bytes,
        is Fixed and opens its file as the stitcher opens it; one more
        character is too many."""
        env = japanese_locale()
        if env is None:
            self.skipTest("no ja_JP locale (the locales package)")
        d = self.d
        kanji = "\u4e9c" * 20  # 0x88 0x9F each in code page 932
        folder = d + "\\" + "\\".join([kanji] * 4) + "\\"
        self.assertEqual((len(folder), len(folder.encode("cp932"))),
                         (87, 167))
        first = self.sb.unix(d).joinpath(*[kanji] * 4, "a.tif")
        first.parent.mkdir(parents=True)
        first.write_bytes(b"the first image")
        fits, over = "c" * 156 + ".tif", "c" * 157 + ".tif"
        self.sb.write(d + "\\" + fits, b"the far image")
        self.sb.write(d + "\\" + over, b"one too far")
        data = ("o f0 n%sa.tif r0\r\no f0 n%s\\%s r1\r\n"
                "o f0 n%s\\%s r2\r\n" % (folder, d, fits, d, over)
                ).encode("cp932")
        script = self.sb.root_win + "work\\pano.txt"
        self.sb.write(script, data)
        result = self.sb.run(self.inst, b(script),
                             env=dict(env, STANDIN_OPEN="1"))
        up = "..\\" * 4
        copy = (folder + "pano.txt.tmp.txt").encode("cp932")
        self.assertRun(result, [
            b'Processing: "' + b(script) + b'"', b'Fixed "a.tif"',
            b'Fixed "' + b(up + fits) + b'"',
            ('Cannot fix "%s\\%s"' % (d, over)).encode("cp932"),
            b'Writing script to "' + copy + b'"',
            b"Exec: " + exec_line(self.inst, [copy])])
        (_, _, a), (_, joined, far), (_, _, too_far) = result.record.opened
        self.assertEqual(len(joined.decode("cp932")), 259)
        self.assertEqual(len(joined), 339)
        self.assertEqual(a, b"content the first image")
        self.assertEqual(far, b"content the far image")
        self.assertTrue(too_far.startswith(b"error "), too_far)
        self.assertNoCopyLeft(folder)


class HeldCopyTest(NamesTestCase):

    def test_stitcher_reads_the_held_copy_that_nobody_can_change(self):
        d = self.d
        self.image(d + "\\s\\a.tif")
        data = b"o n%s\\s\\a.tif\r\n" % b(d)
        script = self.sb.root_win + "work\\pano.txt"
        self.sb.write(script, data)
        result = self.sb.run(self.inst, b(script), env={"STANDIN_PROBE": "1"})
        self.assertEqual(result.exit_code, 0)
        self.assertEqual(result.record.script, b"o na.tif\r\n")
        # fopen(name, "r") and CreateFileA(GENERIC_READ, FILE_SHARE_READ)
        # read it; writing, replacing and deleting it are refused.
        self.assertEqual(result.record.probe,
                         b"fopen same, write 32, create 32, delete 32")
        self.assertNoCopyLeft(d + "\\s")

    def test_copy_left_behind_is_replaced(self):
        """A file of the copy's name that no run holds: a copy of a run that
        was ended by force. It is replaced and removed as usual."""
        d = self.d
        self.image(d + "\\s\\a.tif")
        copy = d + "\\s\\pano.txt.tmp.txt"
        self.sb.write(copy, b"o nstale.tif\r\n" * 100)
        data = b"o n%s\\s\\a.tif\r\n" % b(d)
        script = self.sb.root_win + "work\\pano.txt"
        self.sb.write(script, data)
        result = self.sb.run(self.inst, b(script))
        model = ScriptModel(script, data)
        self.assertRun(result, model.run_messages(
            script, exec_line(self.inst, [copy])))
        self.assertEqual(result.record.script, b"o na.tif\r\n")
        self.assertNoCopyLeft(d + "\\s")


class OverlappingRunsTest(NamesTestCase):
    """Runs at the same time whose copies would share one name. The stand-in
    reads its script only after a while, so every run's copy must last."""

    WAIT = {"STANDIN_WAIT_MS": "1500", "STANDIN_PROBE": "1"}

    def check_runs(self, runs, results, folder_win):
        """|runs|: (script, data, model) per run, started at once; gives
        the copy names the runs used."""
        usual = runs[0][2].fixed_name
        stem = usual[:-len(b".tmp.txt")]
        names = [usual] + [stem + b".%d.tmp.txt" % n
                           for n in range(2, len(runs) + 1)]
        used = []
        for (script, data, model), result in zip(runs, results):
            record = result.record
            copy = record.args[-1]
            used.append(copy)
            self.assertIn(copy, names)
            messages = model.run_messages(
                script, exec_line(self.inst, [copy.decode("latin-1")]))
            messages = [m.replace(b'"' + usual + b'"', b'"' + copy + b'"')
                        for m in messages]
            self.assertEqual(result.stdout, console_of(messages),
                             "exit code %#x" % result.exit_code)
            self.assertEqual(result.exit_code, 0)
            # Each stitcher read its own script whole, and nobody could
            # change its copy under it.
            self.assertEqual(record.script, model.copy)
            self.assertEqual(record.probe,
                             b"fopen same, write 32, create 32, delete 32")
            self.assertEqual(self.sb.unix(script).read_bytes(), data)
        self.assertNoCopyLeft(folder_win)
        return used

    def test_two_projects_share_the_photo_folder(self):
        d = self.d
        trip = d + "\\Photos\\Trip\\"
        runs = []
        for project, images in [("wide", ["IMG_1.JPG", "IMG_2.JPG"]),
                                ("tele", ["IMG_3.JPG"])]:
            for image in images:
                self.image(trip + image)
            data = b"".join(b"o f0 n%s%s\r\n" % (b(trip), b(i))
                            for i in images)
            script = self.sb.root_win + "Projects\\%s\\pano.txt" % project
            self.sb.write(script, data)
            runs.append((script, data, ScriptModel(script, data)))
        started = [self.sb.start(self.inst, b(s), env=self.WAIT)
                   for s, _, _ in runs]
        results = [s.wait(check_log=False) for s in started]
        used = self.check_runs(runs, results, trip)
        self.assertEqual(sorted(used), sorted(set(used)))

    def test_one_script_started_three_times(self):
        d = self.d
        self.image(d + "\\s\\a.tif")
        data = b"o n%s\\s\\a.tif\r\n" % b(d)
        script = self.sb.root_win + "work\\pano.txt"
        self.sb.write(script, data)
        model = ScriptModel(script, data)
        started = [self.sb.start(self.inst, b(script), env=self.WAIT)
                   for _ in range(3)]
        results = [s.wait(check_log=False) for s in started]
        # Runs whose copies are byte for byte the same may, in the rare
        # case that one writes while the other is between write and hold,
        # share one copy: each still reads its own bytes.
        self.check_runs([(script, data, model)] * 3, results, d + "\\s")


if __name__ == "__main__":
    unittest.main()
