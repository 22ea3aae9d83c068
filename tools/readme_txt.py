#!/usr/bin/env python3
"""Writes the Windows README.txt of the zips from the user's guide,
docs/using.md, so the two cannot drift: plain text, 72 columns, for
Notepad. Each NAME=VALUE puts VALUE in place of @NAME@ in the guide first
(tools/package.sh fills in @VERSION@, @BITS@ and @WHICH@ so, and gives the
text CR LF line ends).

  tools/readme_txt.py docs/using.md README.txt [NAME=VALUE...]

It reads the Markdown that the guide uses and fails, naming the line, on
any other:
  # / ## / ### headings      a title, underlined with = or -, or a line
  paragraphs                 re-wrapped
  "- " and "1. " items       continuation lines indented under the text
  tables                     two columns side by side, without their
                             header; more, row by row, each cell after
                             its header
  ``` code blocks            indented by two blanks, kept as they are
  `code`, [text](link)       the text alone; code with a blank, and a
                             link within the guide ("#anchor"), in
                             double quotes
  **strong**                 the text alone
  <!-- README.txt: TEXT -->  TEXT in README.txt only (a paragraph; a
                             heading when it starts with #)
  <!-- web only --> ... <!-- end web only -->
                             left out of README.txt
A text with any character beyond ASCII begins with a UTF-8 byte order
mark, by which every Notepad reads it as UTF-8.
"""

import re
import sys
import textwrap

WIDTH = 72


class GuideError(Exception):
    pass


def inline(text):
    """The text of a Markdown line without its inline markup."""
    out = []
    # Code spans first: nothing inside them is markup. One with a blank is
    # set off by double quotes, unless it has its own.
    for i, part in enumerate(re.split(r"(`[^`]*`)", text)):
        if i % 2:
            code = part[1:-1]
            out.append('"%s"' % code if " " in code and '"' not in code
                       else code)
            continue
        part = re.sub(r"\[([^\]]+)\]\(#[^)]*\)", r'"\1"', part)
        part = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", part)
        part = part.replace("**", "")
        # <name> outside a code span is HTML to a Markdown reader: hidden.
        if "`" in part or "](" in part or re.search(r"<[A-Za-z/!]", part):
            raise GuideError("markup left in: " + text)
        out.append(part)
    return "".join(out)


def wrap(text, indent="", first=None):
    return fill(inline(text), indent if first is None else first, indent)


def fill(text, first, rest):
    return textwrap.wrap(text, WIDTH, initial_indent=first,
                         subsequent_indent=rest, break_long_words=False,
                         break_on_hyphens=False) or [first.rstrip()]


def table(rows):
    """Two columns: the second beside the first, or under it when a first
    cell is long. More: each further cell under the first, after its
    column's header."""
    cells = []
    for row in rows:
        parts = [c.strip() for c in row.strip().strip("|").split("|")]
        if cells and len(parts) != len(cells[0]):
            raise GuideError("a row of another width: " + row)
        # A cell that is all code needs no quotes to set it off.
        cells.append([p[1:-1] if re.fullmatch(r"`[^`]*`", p) else inline(p)
                      for p in parts])
    header, cells = cells[0], cells[2:]  # and the header's rule
    if len(header) < 2:
        raise GuideError("a table of one column")
    width = max(len(row[0]) for row in cells)
    out = []
    if len(header) == 2 and width <= 24:
        column = " " * (2 + width + 2)
        for key, text in cells:
            out += fill(text, "  " + key.ljust(width + 2), column)
        return out
    for n, row in enumerate(cells):
        if n:
            out.append("")
        out += fill(row[0] + ":", "", "")
        for name, text in zip(header[1:], row[1:]):
            if len(header) > 2:
                text = name + ": " + text
            out += fill(text, "    ", "      " if len(header) > 2 else "    ")
    return out


def heading(level, text):
    text = inline(text)
    if level == 1:
        return [text, "=" * len(text)]
    if level == 2:
        return [text, "-" * len(text)]
    return [text]


def convert(markdown, values=None):
    for name, value in (values or {}).items():
        markdown = markdown.replace("@%s@" % name, value)
    lines = markdown.split("\n")
    blocks = []  # lists of output lines; a blank line between blocks
    i = 0
    web_only = False

    def take(pred):
        nonlocal i
        start = i
        while i < len(lines) and pred(lines[i]):
            i += 1
        return lines[start:i]

    while i < len(lines):
        line = lines[i]
        where = "line %d: " % (i + 1)
        stripped = line.strip()
        try:
            if stripped == "<!-- web only -->":
                if web_only:
                    raise GuideError("web only within web only")
                web_only = True
                i += 1
                continue
            if stripped == "<!-- end web only -->":
                if not web_only:
                    raise GuideError("end web only without its start")
                web_only = False
                i += 1
                continue
            if stripped.startswith("<!--"):
                comment = take(lambda l: True if not l.rstrip().endswith("-->")
                               else False)
                if i >= len(lines):
                    raise GuideError("comment without its end")
                comment.append(lines[i])
                i += 1
                text = " ".join(c.strip() for c in comment)
                text = text[len("<!--"):-len("-->")].strip()
                if not text.startswith("README.txt:"):
                    continue  # a comment for the guide's editors
                if web_only:
                    raise GuideError("a README.txt comment in web only")
                text = text[len("README.txt:"):].strip()
                m = re.match(r"(#{1,3}) (.*)", text)
                blocks.append(heading(len(m.group(1)), m.group(2)) if m
                              else wrap(text))
                continue
            if not stripped:
                i += 1
                continue
            if stripped.startswith("```"):
                i += 1
                code = take(lambda l: not l.strip().startswith("```"))
                if i >= len(lines):
                    raise GuideError("code block without its end")
                i += 1
                if not web_only:
                    blocks.append(["  " + c if c else "" for c in code])
                continue
            m = re.match(r"(#{1,6}) (.*)", line)
            if m:
                if len(m.group(1)) > 3:
                    raise GuideError("headings go down to ### only")
                i += 1
                if not web_only:
                    blocks.append(heading(len(m.group(1)), m.group(2)))
                continue
            if stripped.startswith("|"):
                rows = take(lambda l: l.strip().startswith("|"))
                if not re.match(r"\|(\s*:?-+:?\s*\|)+$", rows[1].strip()
                                if len(rows) > 1 else ""):
                    raise GuideError("a table needs its header rule")
                if not web_only:
                    blocks.append(table(rows))
                continue
            m = re.match(r"(- |\d+\. )", line)
            if m:
                items = []
                while i < len(lines):
                    m = re.match(r"(- |\d+\. )(.*)", lines[i])
                    if not m:
                        break
                    marker, text = m.group(1), [m.group(2)]
                    i += 1
                    more = take(lambda l: l.startswith(" ") and l.strip())
                    for l in more:
                        if (not l.startswith(" " * len(marker)) or
                                re.match(r"(- |\d+\. )", l.strip())):
                            raise GuideError("items nest one level only, "
                                             "their lines indented under "
                                             "the text: " + l)
                    text += [l.strip() for l in more]
                    items += wrap(" ".join(text), " " * (2 + len(marker)),
                                  "  " + marker)
                    # A blank line may part the items of one list.
                    if (i + 1 < len(lines) and not lines[i].strip()
                            and re.match(r"(- |\d+\. )", lines[i + 1])):
                        i += 1
                if not web_only:
                    blocks.append(items)
                continue
            if line.startswith(" "):
                raise GuideError("an indented line outside a list")
            text = take(lambda l: l.strip() and not l.startswith(
                ("#", "|", "```", "<!--", "- ")) and
                not re.match(r"\d+\. ", l))
            if not web_only:
                blocks.append(wrap(" ".join(t.strip() for t in text)))
        except GuideError as e:
            raise GuideError(where + str(e)) from None
    if web_only:
        raise GuideError("web only without its end")
    out = "\n\n".join("\n".join(l.rstrip() for l in b) for b in blocks) + "\n"
    if not out.isascii():
        out = "\ufeff" + out
    return out


def main():
    if len(sys.argv) < 3 or not all("=" in a for a in sys.argv[3:]):
        sys.exit("usage: readme_txt.py GUIDE.md README.txt [NAME=VALUE...]")
    with open(sys.argv[1], encoding="utf-8") as f:
        markdown = f.read()
    try:
        text = convert(markdown, dict(a.split("=", 1) for a in sys.argv[3:]))
    except GuideError as e:
        sys.exit("%s: %s" % (sys.argv[1], e))
    with open(sys.argv[2], "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
