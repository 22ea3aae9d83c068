"""Hostile and odd scripts under Wine: each run ends with a clear message or a
correct run, the log and console agree, no copy is left and the script is
unchanged."""

import os
import unittest

from quillon_e2e import (I386_EMULATED, QUILLON, STANDIN_IMAGE_MISSING,
                         E2ETestCase, ScriptModel, b, exec_line, is_32_bit,
                         rng)


class HostileTestCase(E2ETestCase):

    def setUp(self):
        super().setUp()
        self.d = self.sb.map_drive()
        self.work_win = self.sb.root_win + "work\\"
        self.sb.unix(self.work_win).mkdir()

    def script(self, data, name="pano.txt"):
        self.sb.write(self.work_win + name, data)
        return self.work_win + name

    def run_script(self, data, name="pano.txt", copy_made=None, **kwargs):
        """Runs Quillon on a script and checks everything that the model of
        the script pass predicts; gives the result. |copy_made|, when
        known, says whether the copy can be made where the model puts it."""
        script = self.script(data, name)
        result = self.sb.run(self.inst, b(script), **kwargs)
        model = ScriptModel(script, data, cwd=self.sb.root_win)
        self.check(result, script, data, model, copy_made)
        return result

    def check(self, result, script, data, model, copy_made=None):
        # Which way the run went is judged by the test where it knows, not
        # taken from what Quillon did.
        if copy_made is not None and model.copy is not None:
            self.assertEqual(bool(result.records), copy_made,
                             "the copy %s %s" % (
                                 "should be made as" if copy_made else
                                 "cannot be made as",
                                 model.fixed_name.decode("latin-1")))
        if model.copy is None:
            messages = model.run_messages(script, exec_line(self.inst, [script]))
            self.assertRun(result, messages)
            self.assertEqual(result.record.script, data)
        elif result.records:
            messages = model.run_messages(
                script, exec_line(self.inst, [model.fixed_name]))
            self.assertRun(result, messages)
            self.assertEqual(result.record.script, model.copy)
            self.assertFalse(self.sb.unix(model.fixed_name).exists())
        else:
            # The copy could not be created where the first name points.
            messages = model.run_messages(script, b"")[:-1]
            messages.append(b"Cannot create file " + model.fixed_name)
            self.assertRun(result, messages, exit_code=1)
            self.assertEqual(result.records, [])
        self.assertEqual(self.sb.unix(script).read_bytes(), data)
        self.assertEqual([p for p in self.sb.unix(self.work_win).iterdir()
                          if p.name.endswith(".tmp.txt")], [])


class RandomScriptTest(HostileTestCase):

    def test_random_bytes(self):
        r = rng(20240601)
        for size in [1, 100, 4096, 300000]:
            with self.subTest(size=size):
                self.run_script(bytes(r.getrandbits(8) for _ in range(size)))

    def test_random_lines_of_meaningful_bytes(self):
        """Lines built from the bytes the pass gives meaning to: image lines
        with quoted and unquoted names on the image drive and elsewhere,
        .. and . components, trailing dots, case changes, blanks."""
        r = rng(7)
        d = self.d
        parts = ["shots", "Shots", "sub", "..", ".", "a b", "x.", "", "img"]
        alphabet = "o n\"\\:D" + d[0] + "ab .\t\r\n"

        def name():
            drive = r.choice([d, d, d, d.lower(), "Q:", "", "\\\\srv\\share"])
            folder = "\\".join(r.choice(parts) for _ in range(r.randint(0, 4)))
            return (drive + "\\" + folder + "\\f%d.tif" % r.randint(0, 9)
                    ).replace("\\\\f", "\\f")

        def token():
            kind = r.randint(0, 5)
            if kind == 0:
                return "n" + name()
            if kind == 1:
                return 'n"' + name() + '"'
            if kind == 2:
                return "".join(r.choice(alphabet) for _ in range(r.randint(0, 8)))
            return r.choice(["w1000", "f0", "r0", 'x"a b"c', "n", 'n""', "v50"])

        def line():
            if r.random() < 0.7:
                return ("o" + " " * r.randint(1, 3) +
                        " ".join(token() for _ in range(r.randint(0, 6))))
            return "".join(r.choice(alphabet) for _ in range(r.randint(0, 20)))

        def copy_made(model):
            """Whether the copy can be made where the model puts it, as far
            as the test can tell by itself: on the mapped drive when its
            folder exists (case aside), nowhere else; None for folder names
            that Windows reads otherwise than Linux (a trailing dot or
            blank, a quote)."""
            if model.copy is None:
                return None
            folder = model.fixed_name.rsplit(b"\\", 1)[0]
            if folder[:2].upper() != b(d):
                return False
            path = self.sb.drives[d]
            for part in folder[3:].split(b"\\"):
                if not part:
                    continue
                if part[-1:] in (b".", b" ") or b'"' in part:
                    return None
                names = ({n.lower(): n for n in os.listdir(path)}
                         if path.is_dir() else {})
                found = names.get(part.decode("latin-1").lower())
                if found is None:
                    return False
                path = path / found
            return path.is_dir()

        runs = {0: 0, 1: 0}
        for seed in range(25):
            lines = [line() for _ in range(r.randint(0, 12))]
            ends = [r.choice(["\r\n", "\n", "\r"]) for _ in lines]
            data = "".join(l + e for l, e in zip(lines, ends)).encode()
            if data and r.random() < 0.3:
                data = data[:-1]
            script = self.work_win + "pano.txt"
            model = ScriptModel(script, data, cwd=self.sb.root_win)
            # Half the time the copy's folder exists, half the time not.
            if model.copy is not None and seed % 2 == 0:
                folder = model.fixed_name.rsplit(b"\\", 1)[0]
                if folder[:2].upper() == b(d):
                    try:
                        self.sb.unix(folder).mkdir(parents=True, exist_ok=True)
                    except OSError:
                        pass
            with self.subTest(seed=seed, script=data):
                result = self.run_script(data, copy_made=copy_made(model))
                runs[0 if result.records else 1] += 1
        # Both ways out were taken.
        self.assertTrue(runs[0] and runs[1], runs)


class BigScriptTest(HostileTestCase):

    @unittest.skipIf(I386_EMULATED and is_32_bit(QUILLON),
                     "qemu gives a 32-bit process about 110 MB")
    def test_50_mb_script(self):
        d = b(self.d)
        self.sb.unix(self.d + "\\shots").mkdir()
        block = b"".join(b"c n%d N%d x1=%d y1=%d x2=%d y2=%d t0\n" % (i, i, i, i, i, i)
                         for i in range(1000))
        image = b'o w3000 h2000 f0 v=0 n"%s\\shots\\img %%d.tif" r0 p0 y0\n' % d
        parts, size, i = [], 0, 0
        while size < 50 * 1024 * 1024:
            part = block + image % i
            parts.append(part)
            size += len(part)
            i += 1
        data = b"".join(parts)
        result = self.run_script(data)
        # The stitcher ran; the images themselves were never made.
        self.assertEqual(result.exit_code, STANDIN_IMAGE_MISSING)
        self.assertEqual(len(result.record.images), i)

    def test_line_of_1_mb(self):
        d = b(self.d)
        self.sb.unix(self.d + "\\shots").mkdir()
        mb = 1024 * 1024
        data = (b"# " + b"x" * mb + b"\r\n" +
                b"o" + b" " * mb + b"n%s\\shots\\a.tif" % d + b" " * mb + b"\r\n" +
                b"o " + b"w1000 " * (mb // 6) + b"n%s\\shots\\b.tif\r\n" % d +
                b'o n"%s\\shots\\' % d + b"l" * mb + b'.tif"\r\n' +
                b'o n"%s\\shots\\never closed ' % d + b"y" * mb + b"\r\n")
        result = self.run_script(data)
        # The stitcher ran; the images themselves were never made.
        self.assertEqual(result.exit_code, STANDIN_IMAGE_MISSING)

    def test_100000_image_names(self):
        d = b(self.d)
        self.sb.unix(self.d + "\\shots\\sub").mkdir(parents=True)
        data = b"".join(b"o w10 n%s\\shots\\sub\\img%06d.tif\n" % (d, i)
                        for i in range(100000))
        result = self.run_script(data)
        # The stitcher ran; the images themselves were never made.
        self.assertEqual(result.exit_code, STANDIN_IMAGE_MISSING)
        self.assertEqual(len(result.log.split(b"\r\n")), 100000 + 4)


class HugeScriptTest(HostileTestCase):
    """Scripts larger than a 32-bit process can hold end with "Out of
    memory" before anything is written; a 64-bit process holds them. The
    files are sparse: they cost no disk."""

    def test_scripts_beyond_what_a_32_bit_process_holds(self):
        head = b"o f0 n%s\\shots\\img 1.tif\r\n" % b(self.d)
        self.sb.unix(self.d + "\\shots").mkdir()
        copy = self.sb.unix(self.d + r"\shots\pano.txt.tmp.txt")
        mb, gb = 1 << 20, 1 << 30
        # Beyond 4 GB, its size does not fit a 32-bit size at all.
        sizes = [4 * gb + 7, 3 * gb, 1000 * mb]
        if not is_32_bit(QUILLON):
            sizes = sizes[-1:]  # the others would take gigabytes here
        for size in sizes:
            with self.subTest(size=size):
                script = self.script(head)
                path = self.sb.unix(script)
                os.truncate(path, size)  # a NUL ends the content
                before = os.stat(path)
                result = self.sb.run(self.inst, b(script))
                processing = b'Processing: "' + b(script) + b'"'
                if is_32_bit(QUILLON):
                    self.assertRun(result, [processing, b"Out of memory"],
                                   exit_code=1)
                    self.assertEqual(result.records, [])
                else:
                    model = ScriptModel(script, head)
                    self.assertRun(result, model.run_messages(
                        script, exec_line(self.inst, [model.fixed_name])))
                    self.assertEqual(result.record.script, model.copy)
                self.assertFalse(copy.exists())
                after = os.stat(path)
                self.assertEqual((after.st_size, after.st_mtime_ns),
                                 (before.st_size, before.st_mtime_ns))
                with open(path, "rb") as f:
                    self.assertEqual(f.read(len(head)), head)
                path.unlink()


class ScriptNameTest(HostileTestCase):

    def test_script_name_that_is_a_folder(self):
        for given in [self.work_win.rstrip("\\"), self.work_win, "work",
                      self.sb.root_win + "work\\."]:
            with self.subTest(given):
                full = given if given != "work" else self.work_win[:-1]
                if full.endswith("\\."):
                    full = full[:-2]
                result = self.sb.run(self.inst, b"-o x.tif " + b(given))
                self.assertRun(result, [b'Processing: "' + b(given) + b'"',
                                        b"Cannot open file " + b(full)],
                               exit_code=1)
                self.assertEqual(result.records, [])

    def test_script_held_open_for_writing(self):
        data = b"o n%s\\shots\\a.tif\r\n" % b(self.d)
        self.sb.unix(self.d + "\\shots").mkdir()
        script = self.script(data)
        result = self.sb.run(self.inst, b(script), hold=script)
        self.assertRun(result, [b'Processing: "' + b(script) + b'"',
                                b"Cannot open file " + b(script)], exit_code=1)
        self.assertEqual(result.records, [])
        self.assertEqual(self.sb.unix(script).read_bytes(), data)
        self.assertFalse(self.sb.unix(self.d + r"\shots\pano.txt.tmp.txt").exists())


class OddNameTest(HostileTestCase):

    def images(self, *names):
        for name in names:
            self.sb.write(name, b"image")

    def assertAllFound(self, result):
        self.assertEqual([(n, p, ok) for n, p, ok in result.record.images
                          if not ok], [])

    def test_double_quotes_inside_names(self):
        d = b(self.d)
        self.images(self.d + r"\shots\a.tif")
        # A quote inside the first name is taken out, as the stitcher takes
        # it out: the copy goes into the folder that the name means.
        self.run_script(b'o n%s\\sh"ots\\x"y.tif\r\n' % d, copy_made=True)
        # Quotes inside later names stay in their relative form.
        result = self.run_script(b'o n%s\\shots\\a.tif\r\n'
                                 b'o n%s\\shots\\b"c d"e.tif n"%s\\q\\"r".tif\r\n'
                                 b'o n"""%s\\shots\\a.tif"""\r\n' % (d, d, d, d))
        self.assertEqual(result.exit_code, STANDIN_IMAGE_MISSING)  # b"c d"e.tif

    def test_dot_dot_components_in_later_names(self):
        d = self.d
        self.images(d + r"\shots\a.tif", d + r"\shots\b.tif", d + r"\c.tif",
                    d + r"\other\e.tif")
        result = self.run_script(
            b'o n%s\\shots\\a.tif\r\n'
            b'o n%s\\shots\\sub\\..\\b.tif\r\n'
            b'o n%s\\other\\..\\c.tif n%s\\..\\other\\e.tif\r\n'
            % (b(d), b(d), b(d), b(d)))
        self.assertEqual(result.exit_code, 0)
        self.assertAllFound(result)

    def test_dot_components_in_the_copys_folder(self):
        # The copy lies in a folder named with . or .. components; every
        # image must still resolve from it.
        d = self.d
        self.images(d + r"\shots\a.tif", d + r"\shots\sub\b.tif",
                    d + r"\shots\c.tif", d + r"\top.tif")
        for first in [r"\shots\..\shots\a.tif", r"\shots\.\a.tif",
                      r"\shots\sub\..\a.tif", r"\shots\\a.tif"]:
            with self.subTest(first):
                result = self.run_script(
                    b"o n%s%s\r\n"
                    b"o n%s\\shots\\sub\\b.tif n%s\\shots\\c.tif n%s\\top.tif\r\n"
                    % (b(d), b(first), b(d), b(d), b(d)))
                self.assertEqual(result.exit_code, 0)
                self.assertAllFound(result)

    def test_trailing_dots(self):
        d = self.d
        self.images(d + r"\shots\a.tif", d + r"\shots\sub\b.tif")
        result = self.run_script(b"o n%s\\shots.\\a.tif.\r\n"
                                 b"o n%s\\shots\\sub.\\b.tif n%s\\shots\\sub\\b.tif\r\n"
                                 % (b(d), b(d), b(d)))
        self.assertEqual(result.exit_code, 0)
        self.assertAllFound(result)
        self.assertEqual(os.listdir(self.sb.unix(d + r"\shots")), ["a.tif", "sub"])

    def test_long_folder_names(self):
        d = self.d
        hundred = ["%s%s" % (c, c * 99) for c in "fgh"]
        long_folder = d + "\\" + "\\".join(hundred)
        self.images(long_folder + r"\a.tif", d + r"\shots\b.tif")
        # A folder name of 300 bytes cannot exist: as the first name it gives
        # a clear failure, as a later one a relative name.
        self.run_script(b"o n%s\\%s\\a.tif\r\n" % (b(d), b"p" * 300),
                        copy_made=False)
        result = self.run_script(b"o n%s\\shots\\b.tif n%s\\%s\\c.tif\r\n"
                                 % (b(d), b(d), b"p" * 300), copy_made=True)
        self.assertEqual(result.exit_code, STANDIN_IMAGE_MISSING)  # c.tif
        # A path of more than 300 bytes through folders that exist: the
        # copy's name would be longer than the 'A' functions take (MAX_PATH,
        # 260), so it cannot be created, and the run says so.
        result = self.run_script(b"o n%s\\a.tif n%s\\shots\\b.tif\r\n"
                                 % (b(long_folder), b(d)), copy_made=False)
        self.assertEqual(result.exit_code, 1)

    def test_copy_outside_any_existing_folder(self):
        d = self.d
        for first in [d + r"\no\such\folder\a.tif", "Q:\\shots\\a.tif",
                      d + r"\shots\a.tif\b.tif"]:
            with self.subTest(first):
                self.images(d + r"\shots\a.tif")
                result = self.run_script(b"o n%s\r\n" % b(first),
                                         copy_made=False)
                self.assertEqual(result.exit_code, 1)
        with self.subTest("drive-relative name: the copy goes to the root"):
            self.images(d + r"\img.tif")
            result = self.run_script(b"o n%simg.tif\r\n" % b(d), copy_made=True)
            self.assertEqual(result.exit_code, 0)
            self.assertAllFound(result)


if __name__ == "__main__":
    unittest.main()
