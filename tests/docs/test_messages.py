"""The user's guide's Messages table and the code stay in step: every
message text in src/ has a row, and every row names a message that the
code still prints.

    python3 -m unittest -v test_messages      (in tests/docs)

A message text is a string literal of src/ (adjacent literals joined) that
holds a blank and a word: every line Quillon prints has one. The test
double (src/os/os_fake*) prints nothing of Quillon's and is left out, and
so are static_asserts' texts. A
row's forms are the code spans of its first column, where `...`, NAME and
N stand for what the message puts in.
"""

import re
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
GUIDE = ROOT / "docs" / "using.md"

# Literals with a blank and a word that are no message of their own.
NOT_MESSAGES = {
    'ptstitcher.exe" ': "the stitcher's name in its command line, which "
                        "the Exec row shows as ...",
}

_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"',
            "'": "'", "?": "?", "a": "\a", "b": "\b", "f": "\f", "v": "\v"}


def literals(source):
    """The string literals of C++ |source|, adjacent ones joined, decoded;
    comments, character literals and #include lines left out."""
    out, i, n = [], 0, len(source)
    joining = False  # the last token was a literal
    while i < n:
        c = source[i]
        if source.startswith("//", i):
            i = source.find("\n", i)
            i = n if i < 0 else i
        elif source.startswith("/*", i):
            i = source.index("*/", i + 2) + 2
        elif c == "#" and source[source.rfind("\n", 0, i) + 1:i].strip() == "":
            i = source.find("\n", i)  # a directive: #include "..."
            i = n if i < 0 else i
            joining = False
        elif c == "'":
            i += 1
            while source[i] != "'":
                i += 2 if source[i] == "\\" else 1
            i += 1
            joining = False
        elif c == '"':
            i += 1
            text = ""
            while source[i] != '"':
                if source[i] == "\\":
                    e = source[i + 1]
                    if e == "x":
                        m = re.match(r"[0-9A-Fa-f]+", source[i + 2:])
                        text += chr(int(m.group(0), 16))
                        i += 2 + len(m.group(0))
                    elif e in "01234567":
                        m = re.match(r"[0-7]{1,3}", source[i + 1:])
                        text += chr(int(m.group(0), 8))
                        i += 1 + len(m.group(0))
                    else:
                        text += _ESCAPES[e]
                        i += 2
                else:
                    text += source[i]
                    i += 1
            i += 1
            if joining:
                out[-1] += text
            else:
                out.append(text)
            joining = True
        elif c.isspace():
            i += 1
        else:
            i += 1
            joining = False
    return out


def is_message(text):
    return " " in text and re.search(r"[A-Za-z]{2}", text) is not None


def code_messages(root):
    """Every message text in |root|'s src/, with the file it is in."""
    found = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".cc", ".h") or path.stem.startswith("os_fake"):
            continue
        source = path.read_text(encoding="latin-1")
        # A static_assert's text is the compiler's to print.
        source = re.sub(r"static_assert\s*\(.*?\);", "", source, flags=re.S)
        for text in literals(source):
            if is_message(text) and text not in NOT_MESSAGES:
                found.append((text, path.relative_to(root)))
    return found


def guide_forms(markdown):
    """The message forms of the Messages table: the code spans of each
    row's first column."""
    section = re.search(r"^## Messages\n(.*?)^## ", markdown, re.M | re.S)
    if not section:
        raise AssertionError("the guide has no Messages section")
    forms = []
    rows = [line for line in section.group(1).splitlines()
            if line.startswith("|")][2:]  # the heading and its rule
    for row in rows:
        first = row.split(" | ")[0]
        spans = re.findall(r"`([^`]*)`", first)
        if not spans:
            raise AssertionError("a row without its message: " + row)
        forms += spans
    return forms


def pieces(form):
    """The fixed parts of a form, between its placeholders."""
    return [p for p in re.split(r"\.\.\.|\bNAME\b|\bN\b", form)
            if re.search(r"[A-Za-z]{2}", p)]


def mismatches(messages, forms):
    """What the code prints that no row names, and what a row names that
    the code does not print."""
    unsaid = ["%s: %r" % (where, text) for text, where in messages
              if not any(text.strip("\n") in form for form in forms)]
    gone = [form for form in forms
            if not all(any(p in text for text, _ in messages)
                       for p in pieces(form))]
    return unsaid, gone


class MessagesTableTest(unittest.TestCase):

    def test_every_message_has_a_row_and_every_row_a_message(self):
        messages = code_messages(ROOT)
        forms = guide_forms(GUIDE.read_text(encoding="utf-8"))
        self.assertGreater(len(messages), 0)
        unsaid, gone = mismatches(messages, forms)
        self.assertEqual(unsaid, [], "messages of the code that the guide's "
                         "Messages table (docs/using.md) does not explain")
        self.assertEqual(gone, [], "rows of the guide's Messages table that "
                         "name a message the code no longer prints")

    def test_the_check_sees_both_ways(self):
        source = ('#include "a b.h"\n'
                  '// "In a comment"\n'
                  'const char k[] = "Two " "parts";\n'
                  "char q = '\"';\n"
                  'Log("Cannot do \\"" + name + "\\" now");\n'
                  'Raise("No row for me");\n'
                  'Open(".log", "CONOUT$");\n')
        texts = literals(source)
        self.assertEqual(texts, ["Two parts", 'Cannot do "', '" now',
                                 "No row for me", ".log", "CONOUT$"])
        messages = [(t, "x.cc") for t in texts if is_message(t)]
        forms = ["Two parts", 'Cannot do "..." now', "Gone from the code N"]
        unsaid, gone = mismatches(messages, forms)
        self.assertEqual(unsaid, ["x.cc: 'No row for me'"])
        self.assertEqual(gone, ["Gone from the code N"])


if __name__ == "__main__":
    unittest.main()
