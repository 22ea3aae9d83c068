#!/usr/bin/env python3
"""Compares what a Windows executable imports with an allowlist, so that a
new import is a decision, not an accident.

    check_imports.py [--objdump PROGRAM] EXE ALLOWLIST

The allowlist holds one "DLL function" a line; blank lines and lines that
begin with "#" are ignored. DLL names are compared without regard to case,
function names exactly. Ends with 0 when the two agree; otherwise lists what
is new (imported, not allowed) and what is gone (allowed, no longer
imported) and ends with 1.
"""

import argparse
import re
import subprocess
import sys

ENTRY = re.compile(r"^\t[0-9a-fA-F]+\t\s*(\d+)\s+(\S+)\s*$")


def imports_of(objdump, exe):
    """The (DLL, function) pairs of the executable's import tables."""
    out = subprocess.run([objdump, "-p", exe], check=True, capture_output=True,
                         text=True, errors="replace").stdout
    pairs, dll = set(), None
    for line in out.splitlines():
        if line.startswith("\tDLL Name: "):
            dll = line.split(": ", 1)[1].strip()
            continue
        if not line.strip():
            dll = None
            continue
        match = ENTRY.match(line)
        if dll and match:
            hint, name = match.groups()
            # An import by ordinal has no name.
            pairs.add((dll, name if name != "<none>" else "#" + hint))
    return pairs


def read_allowlist(path):
    pairs = set()
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 2:
                sys.exit("%s:%d: expected \"DLL function\", got %r"
                         % (path, number, line))
            pairs.add((fields[0], fields[1]))
    return pairs


def key(pair):
    return pair[0].lower(), pair[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    parser.add_argument("exe")
    parser.add_argument("allowlist")
    args = parser.parse_args()

    imported = {key(p): p for p in imports_of(args.objdump, args.exe)}
    allowed = {key(p): p for p in read_allowlist(args.allowlist)}
    if not imported:
        sys.exit("%s: no imports found; is it a Windows executable?" % args.exe)
    new = sorted(imported[k] for k in imported.keys() - allowed.keys())
    gone = sorted(allowed[k] for k in allowed.keys() - imported.keys())
    dlls = sorted({p[0] for p in imported.values()}, key=str.lower)
    print("%s imports %d functions from %s"
          % (args.exe, len(imported), ", ".join(dlls)))
    if not new and not gone:
        print("imports match %s" % args.allowlist)
        return 0
    if new:
        print("\nNew imports, not in %s (add them there if they are meant):"
              % args.allowlist)
        for dll, name in new:
            print("  %s %s" % (dll, name))
    if gone:
        print("\nGone: in %s but no longer imported (remove them there):"
              % args.allowlist)
        for dll, name in gone:
            print("  %s %s" % (dll, name))
    return 1


if __name__ == "__main__":
    sys.exit(main())
