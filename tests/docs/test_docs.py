"""The documents: the zips' README.txt is made from the user's guide, and
the links between the Markdown documents lead somewhere.

    python3 -m unittest -v test_docs      (in tests/docs)
"""

import importlib.util
import re
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
_spec = importlib.util.spec_from_file_location(
    "readme_txt", ROOT / "tools" / "readme_txt.py")
readme_txt = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(readme_txt)

GUIDE = ROOT / "docs" / "using.md"
DOCUMENTS = ([ROOT / "README.md", ROOT / "HACKING.md", ROOT / "RELEASING.md",
              ROOT / "BENCHMARKS.md"] + sorted((ROOT / "docs").glob("*.md")))


class ConvertTest(unittest.TestCase):

    def test_markdown_to_plain_text(self):
        cases = [
            ("# Title\n\n## A `part`\n\n### Small\n",
             "Title\n=====\n\nA part\n------\n\nSmall\n"),
            # Re-wrapped; code with a blank in quotes, unless it has its own.
            ("Run `Quillon.exe -o x` or `a.exe`,\nsee `Fixed \"a b\"`.\n",
             'Run "Quillon.exe -o x" or a.exe, see Fixed "a b".\n'),
            ("A [guide](using.md), [part](#part), **strong**.\n",
             'A guide, "part", strong.\n'),
            ("word " * 20 + "\n",
             ("word " * 14).strip() + "\n" + ("word " * 6).strip() + "\n"),
            ("- one\n  two\n\n- three\n1. four\n",
             "  - one two\n  - three\n  1. four\n"),
            # An item's wrapped lines under its text, whatever its marker.
            ("- " + "word " * 16 + "\n10. " + "word " * 16 + "\n",
             "  - " + ("word " * 13).strip() + "\n    word word word\n"
             "  10. " + ("word " * 13).strip() + "\n      word word word\n"),
            ("```\n  keep   `this`\n\nas is\n```\n",
             "    keep   `this`\n\n  as is\n"),
            ("| A | B |\n|---|---|\n| `Cannot fix \"...\"` | left as it was |\n"
             "| 1 | failed |\n",
             '  Cannot fix "..."  left as it was\n  1                 failed\n'),
            ("| A | B |\n|---|---|\n| " + "long " * 6 + "| text |\n| x | y |\n",
             ("long " * 6).strip() + ":\n    text\n\nx:\n    y\n"),
            ("| What | Code | Log |\n|---|---|---|\n| Ctrl+C | 1 | " +
             "word " * 14 + "|\n",
             "Ctrl+C:\n    Code: 1\n    Log: " + ("word " * 12).strip() +
             "\n      word word\n"),
            ("<!-- for the editors -->\n<!-- web only -->\n# Web\n"
             "<!-- end web only -->\n<!-- README.txt: # Text @VERSION@ -->\n"
             "<!-- README.txt: a\nb -->\n",
             "Text @VERSION@\n==============\n\na b\n"),
            ("Zürich\n", "\ufeffZürich\n"),
        ]
        for markdown, text in cases:
            with self.subTest(markdown=markdown):
                self.assertEqual(readme_txt.convert(markdown), text)

    def test_what_it_cannot_read_fails_with_the_line(self):
        cases = [
            ("text\n\n| a | b |\n|---|---|\n| 1 | 2 | 3 |\n", "line 3"),
            ("- a\n  - b\n", "line 1"),
            ("A `<version>` but <version>\n", "line 1"),
            ("<!-- web only -->\ntext\n", "web only"),
            ("#### deep\n", "line 1"),
            ("```\ncode\n", "line 1"),
            ("  indented\n", "line 1"),
        ]
        for markdown, where in cases:
            with self.subTest(markdown=markdown):
                with self.assertRaisesRegex(readme_txt.GuideError, where):
                    readme_txt.convert(markdown)

    def test_the_guide_makes_readme_txt(self):
        markdown = GUIDE.read_text(encoding="utf-8")
        text = readme_txt.convert(markdown)
        for part in re.findall(r"^## (.*)$", markdown, re.M):
            title = readme_txt.inline(part)
            self.assertIn("\n%s\n%s\n" % (title, "-" * len(title)), text)
        # tools/package.sh fills these in; the title's rule fits the title.
        values = {"VERSION": "1.2.3", "BITS": "64-bit", "WHICH": "Which one."}
        for name in values:
            self.assertIn("@%s@" % name, text)
        text = readme_txt.convert(markdown, values)
        self.assertNotIn("@", text)
        self.assertTrue(text.lstrip("\ufeff").startswith(
            "Quillon for 64-bit Windows, version 1.2.3\n"
            "=========================================\n"), text[:100])
        self.assertIn("\nWhich one.\n", text)

    def test_the_guides_tables_keep_their_columns(self):
        """Each table of the guide, as README.txt shows it: side by side,
        the second column starts at one place in every row and every
        wrapped line; one under the other, each cell's wrapped lines keep
        one indentation."""
        markdown = GUIDE.read_text(encoding="utf-8")
        whole = readme_txt.convert(markdown)
        shown = re.sub(r"<!-- web only -->.*?<!-- end web only -->|```.*?```",
                       "", markdown, flags=re.S)
        tables = re.findall(r"(?:^\|.*\n)+", shown, re.M)
        self.assertGreater(len(tables), 2)
        for table in tables:
            rows = table.splitlines()
            block = readme_txt.convert(table).lstrip("\ufeff").splitlines()
            with self.subTest(table=rows[0]):
                self.assertIn("\n".join(block), whole)
                if block[0].startswith("  "):
                    self.assertColumnsSideBySide(block, len(rows) - 2)
                else:
                    self.assertCellsUnderEachOther(block, rows)

    def assertColumnsSideBySide(self, block, count):
        def indent(line):
            return len(line) - len(line.lstrip(" "))
        starts = [l for l in block if indent(l) == 2]
        self.assertEqual(len(starts), count, block)
        # Where a text after two blanks may begin in each row's first line:
        # one place is common to all of them.
        places = None
        for line in starts:
            here = {i for i in range(4, len(line))
                    if line[i - 2:i] == "  " and line[i] != " "}
            places = here if places is None else places & here
        self.assertEqual(len(places), 1, "\n".join(block))
        column = places.pop()
        for line in block:
            if indent(line) != 2:
                self.assertEqual(indent(line), column,
                                 "a wrapped line out of its column:\n%s\n"
                                 "in\n%s" % (line, "\n".join(block)))

    def assertCellsUnderEachOther(self, block, rows):
        headers = [h.strip() for h in rows[0].strip().strip("|").split("|")]
        wrapped = set()
        for line in block:
            if not line or not line.startswith(" "):
                continue  # a row's first cell, or the blank between rows
            depth = len(line) - len(line.lstrip(" "))
            if len(headers) == 2:
                # The second cell under the first, wrapped under itself.
                self.assertEqual(depth, 4, "\n".join(block))
            elif not (depth == 4 and any(
                    line[4:].startswith(readme_txt.inline(h) + ": ")
                    for h in headers[1:])):
                wrapped.add(depth)
        # More columns: each cell after its header, its wrapped lines at one
        # indentation past the cell's start.
        self.assertLessEqual(len(wrapped), 1, "\n".join(block))
        if wrapped:
            self.assertGreater(wrapped.pop(), 4, "\n".join(block))


def slug(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"[`*]|\[([^\]]*)\]\([^)]*\)", r"\1", heading).lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


class LinkTest(unittest.TestCase):

    def test_links_lead_to_a_file_and_a_heading(self):
        for document in DOCUMENTS:
            markdown = document.read_text(encoding="utf-8")
            markdown = re.sub(r"```.*?```|`[^`]*`", "", markdown, flags=re.S)
            for target in re.findall(r"\]\(([^)\s]+)\)", markdown):
                if re.match(r"[a-z]+:", target):
                    continue  # not a file of this repository
                with self.subTest(document=document.name, link=target):
                    name, _, anchor = target.partition("#")
                    path = (document.parent / name).resolve() if name \
                        else document
                    self.assertTrue(path.exists(), "no such file")
                    if anchor:
                        headings = re.findall(
                            r"^#+ (.*)$", path.read_text(encoding="utf-8"),
                            re.M)
                        self.assertIn(anchor, [slug(h) for h in headings])


if __name__ == "__main__":
    unittest.main()
