"""The judge of the names oracle (test_resolution.py): what a run of Quillon
on a case (oracle_world.py) must show, with Wine's opens as the judge of
which file or device each name reaches, and Microsoft's documentation as
the judge of what Wine cannot show (Windows' own device names)."""

from quillon_e2e import BANNER, CRLF, standin_exit
from oracle_world import fold_key

# The names that are devices on Windows 10 and earlier as the last piece of
# a plain name, also with an extension or a stream ("NUL.txt" and
# "NUL.tar.gz" are both NUL; "Naming Files, Paths, and Namespaces",
# Microsoft, which now lists COM0 and LPT0 too). Windows 11 reads "nul.txt"
# as a file; for a name whose form and last piece stay, its reading agrees
# with itself as this one does, so this reading is the stricter one. Wine
# has no superscript devices, nor COM0 and LPT0, and its CON, PRN and LPT1-9
# fail to open: only this reading sees those.
DEVICES = ({"CON", "PRN", "AUX", "NUL"} | {"COM%d" % i for i in range(10)} |
           {"LPT%d" % i for i in range(10)} |
           {p + s for p in ("COM", "LPT") for s in "\u00b9\u00b2\u00b3"})


def windows_device(name):
    """The device that the full name |name| (a str) opens on Windows 10 and
    earlier, or None. "\\\\?\\" and "\\??\\" names are handed on as they
    stand; "\\\\.\\", "//?/" and shares name no legacy device ("File path
    formats on Windows systems"); other names do when their last piece, up
    to its first dot or colon and without its trailing blanks, is one."""
    if name.startswith("\\\\?\\") or name.startswith("\\??\\"):
        return None
    name = name.replace("/", "\\")
    if name.startswith("\\\\"):
        return None
    last = name[name.rfind("\\") + 1:]
    if "\\" not in name and name[1:2] == ":":
        last = name[2:]
    base = last.split(".")[0].split(":")[0].rstrip(" ").upper()
    return base if base in DEVICES else None


def unreachable(copy_folder, target, meant_device):
    """Why no relative name from |copy_folder| (not below "\\\\?\\") reaches
    the file |target| (its full name as it lies on disk) as the script's
    name reaches it, or None: a piece that ends in a dot, or a file name
    that ends in a dot or a blank, which a plain name drops ("Path
    Normalization", Microsoft; Wine drops them too); a file named like a
    device where the join is a device on Windows 10 and the script's name
    (|meant_device|) not, or the other way round: a drive's folder makes it
    one, a share's or a "\\\\.\\" folder not."""
    pieces = target.split("\\")
    if any(p.endswith(".") and p not in (".", "..") for p in pieces) or (
            pieces[-1].endswith(" ")):
        return "a name ending in a dot or a blank"
    if windows_device(target) and (copy_folder[1:2] == ":") != meant_device:
        return "a device's name"
    return None


def same_outcome(a, b):
    """Two opens agree: the same content, the same device, or both
    failed."""
    if a.startswith(b"error ") and b.startswith(b"error "):
        return True
    return a == b


def opens_something(outcome):
    return outcome.startswith(b"content ") or outcome.startswith(b"device ")


def has_drive_part(name):
    return len(name) >= 2 and (name[1:2] == b":" or
                               (name[0:1] in b"\\/" and name[1:2] in b"\\/"))


class Tally:
    def __init__(self):
        self.cases = self.names = self.no_copy = self.no_copy_names = 0
        self.fixed_found = self.fixed_failing = self.cannot_fix = 0
        self.cannot_fix_found = self.host_dependent = 0
        self.devices = self.unreachable = 0

    def __str__(self):
        return ("%d cases, %d names: %d fixed (%d to the same file, %d "
                "where the script's name opens nothing too), %d cannot fix "
                "(%d of them for a file that exists, with no relative name "
                "to it; %d of those a name only \\\\?\\ keeps or a device's "
                "name), %d whose script's name opens a device, %d left out "
                "(a share's doubled separator, which Wine refuses); %d cases "
                "without a copy (%d names)"
                % (self.cases, self.names,
                   self.fixed_found + self.fixed_failing, self.fixed_found,
                   self.fixed_failing, self.cannot_fix, self.cannot_fix_found,
                   self.unreachable, self.devices, self.host_dependent,
                   self.no_copy, self.no_copy_names))


def win_parts(name):
    """A Windows full name: its drive ("D:" also below "\\\\?\\" and
    "\\\\.\\"; "\\\\srv\\share") folded for comparing, and its pieces."""
    for prefix in ("\\\\?\\", "\\\\.\\", "\\??\\"):
        if name.startswith(prefix) and name[5:6] == ":":
            name = name[4:]
    if name[1:2] == ":":
        return fold_key(name[:2]), [p for p in name[2:].split("\\") if p]
    pieces = name[2:].split("\\")
    return (fold_key("\\\\" + "\\".join(pieces[:2])),
            [p for p in pieces[2:] if p])


def longest_relative(copy_folder, target):
    """The join of the longest relative name from |copy_folder| to
    |target| that any reading would give (climbing to the drive's root),
    in characters; None when they lie on two drives."""
    c_drive, c_pieces = win_parts(copy_folder)
    t_drive, t_pieces = win_parts(target)
    if c_drive != t_drive:
        return None
    return len(copy_folder) + 3 * len(c_pieces) + len("\\".join(t_pieces))


def judge(case, result, tally):
    """What the run |result| of |case| got wrong, as texts (none when it
    holds); counts into |tally|."""
    failures = []
    fail = failures.append
    tally.cases += 1
    lines = result.stdout.split(CRLF)
    if lines[:1] != [BANNER] or lines[-1] != b"":
        fail("console: %r" % result.stdout)
        return report(case, result, failures)
    lines = lines[1:-1]
    if result.log != b"".join(l + CRLF for l in lines):
        fail("the log is not the console's lines")
    if case.script_unix.read_bytes() != case.data:
        fail("the script changed")
    left = [str(p) for root in case.roots for p in root.unix.rglob("*.tmp.txt")]
    if left:
        fail("copies left behind: %s" % left)
    if not result.records:
        fail("no stitcher ran (exit code %#x)" % result.exit_code)
        return report(case, result, failures)
    record = result.record
    if record.script_device is not None:
        # The copy's own name is never a device, whatever its script's.
        fail("the stitcher's script %r opens the device %s" % (
            record.args[-1:], record.script_device.decode("latin-1")))
        return report(case, result, failures)
    if result.exit_code != standin_exit(record):
        fail("exit code %#x, the stitcher's %d" % (
            result.exit_code, standin_exit(record)))
    messages = [l for l in lines
                if l.startswith(b"Fixed \"") or l.startswith(b"Cannot fix \"")]
    copy_written = any(l.startswith(b"Writing script to \"") for l in lines)
    meant, opened = record.meant, record.opened
    count = sum(1 for token, _ in case.names if token != b"n")
    if len(meant) != count or len(opened) != count:
        fail("%d names in the script, %d meant (error %r), %d in the "
             "copy" % (count, len(meant), record.meant_error, len(opened)))
        return report(case, result, failures)
    tally.devices += sum(1 for _, _, s_out in meant
                         if s_out.startswith(b"device "))
    if not copy_written:
        # The stitcher gets the script itself: what it opens, joined to
        # the script's folder, is what the script means.
        tally.no_copy += 1
        if messages or record.script != case.data:
            fail("no copy, yet names were changed or reported")
        if any(d for _, d in case.names):
            fail("a name with a drive part, and no copy")
        for (s_name, _, s_out), (_, c_path, c_out) in zip(meant, opened):
            tally.no_copy_names += 1
            if not same_outcome(s_out, c_out):
                fail("no copy: %r means %s, the stitcher opens %r: %s" % (
                    s_name, case.which(s_out), c_path, case.which(c_out)))
        return report(case, result, failures)
    copy_name = [l for l in lines if l.startswith(b"Writing script to \"")
                 ][-1][len(b"Writing script to \""):-1].decode(case.cp)
    copy_folder = copy_name[:copy_name.rindex("\\") + 1]

    # Every name that is not empty has one message, in order.
    pending = list(messages)
    # The stand-in, like the stitcher, reads no name in a bare "n".
    tokens = [(t, x) for t, x in zip(case.names, case.exempt) if t[0] != b"n"]
    for i, (((token, _), exempt), (s_name, s_path, s_out),
            (c_name, c_path, c_out)) in enumerate(zip(tokens, meant, opened)):
        if not s_name:
            if c_name:
                fail("name %d: an empty name became %r" % (i, c_name))
            continue
        tally.names += 1
        if not pending:
            fail("name %d (%r): no message" % (i, s_name))
            continue
        message = pending.pop(0)
        what = ("name %d: script %r (Windows: %r, %s), copy %r (opened as "
                "%r: %s), %r" % (i, s_name, s_path, case.which(s_out), c_name,
                                 c_path, case.which(c_out), message))
        # Wine refuses a doubled separator after a share: for a script at a
        # share's root, "\x.tif" joined is \\srv\share\\x.tif, error 123,
        # where a drive's folder folds it. Quillon reads it as a drive's
        # folder does. Left out, and counted.
        if (s_out == b"error 123" and not has_drive_part(s_name) and
                s_path.startswith(b"\\\\") and b"\\\\" in s_path[2:]):
            tally.host_dependent += 1
            continue
        # A name of the copy opens what the script's name opens, or
        # nothing: never another file, never a device in a file's place.
        if opens_something(c_out) and c_out != s_out:
            fail(("another file: " if c_out.startswith(b"content ") else
                  "a device: ") + what)
        # What Wine cannot show: Windows' devices, by the documentation.
        meant_device = windows_device(s_path.decode(case.cp, "replace"))
        copy_device = windows_device(c_path.decode(case.cp, "replace"))
        found = s_out.startswith(b"content ")
        target = case.files.get(s_out[8:]) if found else None
        if message.startswith(b"Fixed \""):
            if message != b'Fixed "' + c_name + b'"':
                fail("the message is not the copy's name: " + what)
            if not same_outcome(s_out, c_out):
                fail("fixed, yet opens otherwise: " + what)
            elif meant_device != copy_device:
                fail("fixed, yet on Windows 10 and earlier one of the two is "
                     "the device %s: %s" % (meant_device or copy_device, what))
            elif found:
                tally.fixed_found += 1
            else:
                tally.fixed_failing += 1
        elif message.startswith(b"Cannot fix \""):
            tally.cannot_fix += 1
            if opens_something(c_out):
                fail("cannot fix, yet it opens %s: %s" % (
                    "a file" if c_out.startswith(b"content ") else "a device",
                    what))
            elif copy_device:
                fail("cannot fix, yet on Windows 10 and earlier it opens the "
                     "device %s: %s" % (copy_device, what))
            if found and target and not target.startswith("a decoy"):
                tally.cannot_fix_found += 1
                why = unreachable(copy_folder, target, bool(meant_device))
                tally.unreachable += why is not None
                # Even the longest relative name would have done.
                longest = longest_relative(copy_folder, target)
                if (longest is not None and longest <= 259 and not exempt
                        and why is None
                        and not copy_folder.startswith("\\\\?\\")
                        and not copy_folder.startswith("\\??\\")):
                    fail("could have been fixed (as %d characters joined): %s"
                         % (longest, what))
        else:
            fail("not a name's message: " + what)
    if pending:
        fail("messages left over: %r" % pending)
    return report(case, result, failures)


def report(case, result, failures):
    """The failures with what it takes to see them again."""
    if not failures:
        return []
    again = ("seed %d (code page %s; again with QUILLON_ORACLE_SEED=%d "
             "QUILLON_ORACLE_CASES=1)" % (case.seed, case.cp[2:], case.seed)
             if isinstance(case.seed, int) else "case %r" % case.seed)
    head = "%s: script %s, current folder %s, environment %r" % (
        again, case.script_win, case.cwd[0].full(case.cwd[1]), case.env)
    return [head, "  script:\n    " + case.data.decode("latin-1").replace(
        "\r\n", "\n    "),
            "  console:\n    " + result.stdout.decode("latin-1").replace(
                "\r\n", "\n    ")] + ["  " + f for f in failures]
