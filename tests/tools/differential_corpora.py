"""The fuzz corpora (fuzz/corpus/*) as runs of Quillon for the differential
run (differential.py): each input becomes a script, its names, its current
folder and, where it is a command line, Quillon's parameters.

- fuzz_relative_names: the target's own decoding of its bytes (the script,
  the current folder and up to 16 names), ported from
  fuzz/fuzz_relative_names.cc;
- fuzz_relative_path: a script whose first image lies in the base folder
  (so the copy goes there) and whose second is the target;
- fuzz_image_line: the lines as a script C:\\work\\pano.txt ("#cp932" first:
  code page 932);
- fuzz_script_lines: the bytes as the script C:\\work\\pano.txt;
- fuzz_command_line: Quillon's command line after its program name, with a
  one-line script made for each parameter that ends in ".txt".

Drive letters and servers are the fuzz targets' own ("C:", "D:", "\\\\srv");
the run maps each to a drive letter or server of its own, in the same case.
"""

import re

CP932_LEAD = set(range(0x81, 0xA0)) | set(range(0xE0, 0xFD))


class Input:
    """One run: |script| (the Windows name, with the fuzz target's drives)
    holding |data|, Quillon's parameters |params| (None: the script's name),
    the current folder |cwd| and the code page."""

    def __init__(self, label, script, data, cwd=b"C:\\work", cp="cp1252",
                 params=None, extra_scripts=()):
        self.label, self.script, self.data = label, script, data
        self.cwd, self.cp, self.params = cwd, cp, params
        self.extra_scripts = list(extra_scripts)  # (name, data)


class Bytes:
    """The fuzz target's byte source: zeros once the input is used up."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def next(self):
        if self.at < len(self.data):
            self.at += 1
            return self.data[self.at - 1]
        return 0

    def more(self):
        return self.at < len(self.data)


KANJI = b"\x95\x5c"
SOFT = b"\x83\x5c\x83t\x83g"
SONY = b"\x83\x5c\x83j\x81["


def trail(text):
    """For each byte of |text|, whether it is a code page 932 second byte."""
    out, i = [False] * len(text), 0
    while i + 1 < len(text):
        if text[i] in CP932_LEAD:
            out[i + 1] = True
            i += 2
        else:
            i += 1
    return out


def make_name(inp, kanji):
    """MakeName of fuzz_relative_names.cc: (the name, its token)."""
    a, b, c = inp.next(), inp.next(), inp.next()
    drives = [b"C", b"c", b"D", b"d", b"E", b"D", b"D", b"d"]
    parts = [b"a", b"A", b"b", b"..", b".", b"", b"x y", b"K", b"Ab",
             b"My Work", b"..", b"b", b"Strasse", b"SZ", b"Aero", b"AE",
             b"oeuvre", b"OE", b"SH", b"\xe6RO", b"L"]
    files = [b"i.tif", b"I.TIF", b"j k.tif", b"Kn.tif"]
    streams = [b"", b":x", b"::$DATA", b":x:$DATA"]
    drive = drives[(a >> 3) & 7]
    text, verbatim, kind = b"", False, a % 8
    if kind <= 2:
        text = drive + b":\\"
    elif kind == 3:
        text = drive + b":"
    elif kind == 4:
        text = b"\\" if c & 2 else b"\\??\\" + drive + b":\\"
    elif kind == 5:
        if kanji and c & 1:
            text = b"\\\\srv\\" + (SOFT if c & 2 else SONY) + b"\\"
        else:
            text = b"\\\\SRV\\share\\" if a & 64 else b"\\\\srv\\Share\\"
    if kind <= 2 or kind == 5:
        choice = (c >> 2) & 7
        if choice == 0:
            verbatim = True
            text = (b"\\\\?\\UNC\\" + text[2:] if kind == 5 else
                    b"\\\\?\\" + text)
        elif choice == 1:
            text = (b"\\\\.\\UNC\\" + text[2:] if kind == 5 else
                    b"\\\\.\\" + text)
        elif choice == 2 and kind != 5:
            text = (b"//?/" if c & 32 else b"//./") + text
    bits = b >> 2
    for i in range((b & 3) + ((a >> 6) & 1)):
        part = parts[(bits + i * 5 + inp.next()) % 21]
        part = {b"L": b"l" * (60 + (c & 63)),
                b"K": KANJI if kanji else b"k",
                b"SZ": b"sz" if kanji else b"Stra\xdfe",
                b"AE": b"ae" if kanji else b"\xc6ro",
                b"OE": b"oe" if kanji else b"\x9cuvre",
                b"SH": b"sh" if kanji else b"a\xadb"}.get(part, part)
        if part == b"\xe6RO" and kanji:
            part = b"aero"
        if part == b"" and text in (b"", b"\\"):
            part = b"a"
        text += part + (b"/" if (bits >> i) & 1 and not verbatim else b"\\")
    name = files[(b >> 5) & 3]
    if name[:1] == b"K":
        name = (KANJI if kanji else b"k") + name[1:]
    if c & 0x80:
        name += streams[(c >> 5) & 3]
    text += name
    if b & 0x80 and not verbatim:
        out = bytearray(text)
        for i in range(len(out)):
            if out[i] == 0x5C and inp.next() & 1:
                out[i] = 0x2F
        text = bytes(out)
    if kanji:
        out, second = bytearray(text), trail(text)
        for i in range(1, len(out)):
            if out[i] == 0x2F and second[i]:
                out[i] = 0x5C
        text = bytes(out)
    if kind == 5 and (b & 3) == 0 and (c & 0x60) == 0x60:
        end = text.find(b"\\", 2 + (0 if c & 16 else 1))
        text = text if end < 0 else text[:end]
    token, at = text, text.rfind(b"\\")
    if (c & 3) == 3 and at > 0:
        blank = text.find(b" ")
        head, tail = 0 <= blank < at, text.find(b" ", at) >= 0
        token = (b'"' + text + b'"' if head and tail else
                 text[:at + 1] + b'"' + text[at + 1:] + b'"' if tail else
                 b'"' + text[:at] + b'"' + text[at:])
    elif b" " in text or a & 128:
        token = b'"' + text + b'"'
    return text, token


def relative_names(label, data):
    inp = Bytes(data)
    first = inp.next()
    kanji = bool(first & 1)
    scripts = [b"C:\\work\\pano.txt", b"D:\\p\\q\\pano.txt",
               b"\\\\srv\\share\\s\\pano.txt", b"C:\\work\\K\\pano.txt",
               b"C:\\My Work\\pano.txt", b"D:\\My Projects\\pano.txt",
               b"\\\\srv\\S\\s\\pano.txt", b"D:\\Stra\xdfe\\pano.txt"]
    script = scripts[(first >> 1) & 7]
    script = script.replace(b"\\K\\", b"\\" + (KANJI if kanji else b"k") +
                            b"\\")
    script = script.replace(b"\\S\\", b"\\" + (SOFT if kanji else b"Share") +
                            b"\\")
    if kanji and b"\xdf" in script:
        script = b"D:\\sz\\pano.txt"
    cwd = [b"C:\\work", b"C:\\My Work", b"D:\\My Photos",
           b"D:\\p"][(first >> 4) & 3]
    lines = [b"# made up", b'p f0 n"TIFF_m"']
    n = 0
    while inp.more() and n < 16:
        _, token = make_name(inp, kanji)
        n += 1
        lines.append(b"o f0 n" + token + b" r%d" % n)
    cp = "cp932" if kanji else "cp1252"
    return Input(label, script, b"\r\n".join(lines) + b"\r\n", cwd, cp)


def relative_path(label, data):
    if len(data) < 3:
        return None
    flags, shared = data[0], data[1] % 16
    rest = data[3:]
    base_text, _, target_text = rest.partition(b"\0")
    base_text = base_text.replace(b"\0", b"_")
    target_text = target_text.replace(b"\0", b"_")

    def clean(name):
        name = name.replace(b":", b"_")
        return name + b"x" if name in (b".", b"..") else name

    def flip(s):
        return s.swapcase()
    drive = (b"\\\\srv" + bytes([97 + data[2] % 26]) + b"\\share" if flags & 1
             else bytes([65 + data[2] % 26]) + b":")
    target_drive = flip(drive) if flags & 2 else drive
    base = [clean(p) for p in base_text.split(b"\\")] if base_text else []
    to = [flip(f) if flags & 4 else f for f in base[:shared]]
    tail = target_text.split(b"\\")
    name = clean(tail.pop())
    to += [clean(p) for p in tail]
    base_name = drive + b"\\" + b"".join(f + b"\\" for f in base) + b"first.tif"
    target = target_drive + b"\\" + b"".join(f + b"\\" for f in to) + name
    lines = [b"# made up", b'o f0 n"' + base_name + b'" r1',
             b'o f0 n"' + target + b'" r2']
    return Input(label, b"C:\\work\\pano.txt", b"\r\n".join(lines) + b"\r\n")


def image_line(label, data):
    lines = [l.replace(b"\r", b"").replace(b"\0", b"")
             for l in data.split(b"\n")]
    cp = "cp1252"
    if lines[0] == b"#cp932":
        cp, lines = "cp932", lines[1:]
    return Input(label, b"C:\\work\\pano.txt", b"\r\n".join(lines) + b"\r\n",
                 cp=cp)


def script_lines(label, data):
    return Input(label, b"C:\\work\\pano.txt", data)


def command_line(label, data):
    line, _, rest = data.partition(b"\0")
    fixed, _, _ = rest.partition(b"\0")
    # The parameters: what follows the program's name.
    match = re.match(rb'\s*("[^"]*"|\S+)\s?', line)
    params = line[match.end():] if match else b""
    folder = fixed[:fixed.rfind(b"\\") + 1] if b"\\" in fixed else b"D:\\shots\\"
    script = b"o f0 n\"" + folder + b"a.tif\" r0\r\n"
    extra = [(p.strip(b'"'), script) for p in re.findall(rb'"[^"]*"|\S+', params)
             if p.strip(b'"').lower().endswith(b".txt")]
    return Input(label, None, None, params=params, extra_scripts=extra)


DECODERS = {"fuzz_relative_names": relative_names,
            "fuzz_relative_path": relative_path,
            "fuzz_image_line": image_line,
            "fuzz_script_lines": script_lines,
            "fuzz_command_line": command_line}


def inputs(corpus_folder):
    """Every input of every corpus below |corpus_folder|, as Inputs."""
    for target in sorted(DECODERS):
        folder = corpus_folder / target
        if not folder.is_dir():
            continue
        for path in sorted(folder.iterdir()):
            made = DECODERS[target]("%s/%s" % (target, path.name),
                                    path.read_bytes())
            if made is not None:
                yield made
