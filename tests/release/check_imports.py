#!/usr/bin/env python3
"""Compares what a Windows executable imports with an allowlist, so that a
new import is a decision, not an accident, and checks that every imported
function is there on the oldest Windows the executable is for.

    check_imports.py [--objdump PROGRAM] [--oldest WINDOWS] EXE ALLOWLIST

The allowlist holds one import a line; blank lines and lines that begin with
"#" are ignored:

    DLL function | minimum client | minimum server | page

the function's "Minimum supported client" and "Minimum supported server" as
Microsoft's page of it gives them ("Windows XP", "Windows Server 2003 with
SP1"; the bracketed "[desktop apps only]" left out), and the page's title.
Two words stand for a minimum that no page gives: "x64", a function of
every 64-bit Windows (the unwinding that the x64 calling convention
defines), and "C run time", msvcrt.dll's, whose pages name no Windows.

DLL names are compared without regard to case, function names exactly. The
oldest Windows follows from the executable's processor, or --oldest:
  win32  Windows XP SP3 and Server 2003 SP2 (32-bit)
  win64  Windows XP x64 SP2 and Server 2003 x64 SP2
  win2000  Windows 2000 (only to measure what stands in its way)
It ends with 0 when the imports and the allowlist agree and every import is
documented on the oldest Windows; otherwise it lists what is new (imported,
not allowed), what is gone (allowed, no longer imported), what has no
minimum recorded, and what is later than the oldest Windows, and ends with 1.
"""

import argparse
import re
import subprocess
import sys

ENTRY = re.compile(r"^\t[0-9a-fA-F]+\t\s*(\d+)\s+(\S+)\s*$")

# Microsoft's names of Windows, oldest first.
CLIENTS = [
    "Windows 2000 Professional", "Windows XP", "Windows XP with SP1",
    "Windows XP with SP2", "Windows XP with SP3", "Windows Vista",
    "Windows Vista with SP1", "Windows Vista with SP2", "Windows 7",
    "Windows 8", "Windows 8.1", "Windows 10", "Windows 11",
]
SERVERS = [
    "Windows 2000 Server", "Windows Server 2003",
    "Windows Server 2003 with SP1", "Windows Server 2003 with SP2",
    "Windows Server 2008", "Windows Server 2008 R2", "Windows Server 2012",
    "Windows Server 2012 R2", "Windows Server 2016", "Windows Server 2019",
    "Windows Server 2022",
]
X64 = "x64"
CRT = "C run time"

# The newest minimum each target accepts, client and server, and whether
# its processor is x64.
OLDEST = {
    "win32": ("Windows XP with SP3", "Windows Server 2003 with SP2", False),
    "win64": ("Windows XP with SP2", "Windows Server 2003 with SP2", True),
    "win2000": ("Windows 2000 Professional", "Windows 2000 Server", False),
}


def objdump_of(objdump, exe):
    return subprocess.run([objdump, "-p", exe], check=True,
                          capture_output=True, text=True,
                          errors="replace").stdout


def imports_of(out):
    """The (DLL, function) pairs of the import tables in objdump -p's
    output."""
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


def target_of(out):
    """win32 or win64, from the file format objdump names."""
    if "file format pei-x86-64" in out:
        return "win64"
    if "file format pei-i386" in out:
        return "win32"
    return None


def read_allowlist(path):
    """{(DLL, function): (client, server, page) or None when the line
    records no minimum}."""
    entries = {}
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.split("|")]
            names = fields[0].split()
            if len(names) != 2 or len(fields) not in (1, 4):
                sys.exit("%s:%d: expected \"DLL function | minimum client | "
                         "minimum server | page\", got %r"
                         % (path, number, line))
            minimum = tuple(fields[1:]) if len(fields) == 4 else None
            if minimum:
                client, server, _ = minimum
                for value, known in ((client, CLIENTS), (server, SERVERS)):
                    if value not in known and value not in (X64, CRT):
                        sys.exit("%s:%d: unknown Windows %r" %
                                 (path, number, value))
            entries[(names[0], names[1])] = minimum
    return entries


def too_new(minimum, oldest):
    """Why the function is missing on |oldest|, or None."""
    client, server, _ = minimum
    newest_client, newest_server, x64 = OLDEST[oldest]
    if client == CRT:
        return None
    if client == X64:
        return None if x64 else "a function of 64-bit Windows only"
    if CLIENTS.index(client) > CLIENTS.index(newest_client):
        return "needs %s" % client
    if SERVERS.index(server) > SERVERS.index(newest_server):
        return "needs %s" % server
    return None


def key(pair):
    return pair[0].lower(), pair[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    parser.add_argument("--oldest", choices=sorted(OLDEST))
    parser.add_argument("exe")
    parser.add_argument("allowlist")
    args = parser.parse_args()

    out = objdump_of(args.objdump, args.exe)
    oldest = args.oldest or target_of(out)
    if not oldest:
        sys.exit("%s: neither an i386 nor an x86-64 Windows executable"
                 % args.exe)
    imported = {key(p): p for p in imports_of(out)}
    entries = read_allowlist(args.allowlist)
    allowed = {key(p): p for p in entries}
    minimums = {key(p): m for p, m in entries.items()}
    if not imported:
        sys.exit("%s: no imports found; is it a Windows executable?" % args.exe)
    new = sorted(imported[k] for k in imported.keys() - allowed.keys())
    gone = sorted(allowed[k] for k in allowed.keys() - imported.keys())
    kept = sorted(imported.keys() & allowed.keys())
    unrecorded = [imported[k] for k in kept if minimums[k] is None]
    later = [(imported[k], minimums[k], too_new(minimums[k], oldest))
             for k in kept if minimums[k] is not None]
    later = [entry for entry in later if entry[2]]
    dlls = sorted({p[0] for p in imported.values()}, key=str.lower)
    newest_client, newest_server, _ = OLDEST[oldest]
    print("%s imports %d functions from %s"
          % (args.exe, len(imported), ", ".join(dlls)))
    print("oldest Windows (%s): %s, %s" % (oldest, newest_client,
                                            newest_server))
    if not (new or gone or unrecorded or later):
        print("imports match %s, each documented on the oldest Windows"
              % args.allowlist)
        return 0
    if new:
        print("\nNew imports, not in %s (add them there, with their "
              "documented minimum, if they are meant):" % args.allowlist)
        for dll, name in new:
            print("  %s %s" % (dll, name))
    if gone:
        print("\nGone: in %s but no longer imported (remove them there):"
              % args.allowlist)
        for dll, name in gone:
            print("  %s %s" % (dll, name))
    if unrecorded:
        print("\nNo documented minimum recorded in %s:" % args.allowlist)
        for dll, name in unrecorded:
            print("  %s %s" % (dll, name))
    if later:
        print("\nLater than the oldest Windows (look it up at run time, "
              "with a fallback):")
        for (dll, name), (client, server, page), why in later:
            print("  %s %s: %s (%s, %s; \"%s\")"
                  % (dll, name, why, client, server, page))
    return 1


if __name__ == "__main__":
    sys.exit(main())
