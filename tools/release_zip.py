#!/usr/bin/env python3
"""Writes one zip of the release, with its files in a fixed order, each
with the time STAMP (seconds since 1970, UTC), mode rw-r--r-- and deflate
at level 9, so that one commit gives the same bytes every time:

  Quillon.exe   EXE, as it stands
  LICENSE.txt   LICENSE, with CR LF line ends
  README.txt    the user's guide, docs/using.md, made plain text by
                tools/readme_txt.py with the version and the Windows its
                exe is for filled in, with CR LF line ends

  tools/release_zip.py ZIP EXE win64|win32 VERSION STAMP

tools/package.sh runs it with Debian's /usr/bin/python3, whose zlib makes
the deflate bytes; the test release.zips runs it on the build's exe.
"""

import importlib.util
import sys
import time
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
_spec = importlib.util.spec_from_file_location("readme_txt",
                                               ROOT / "tools" / "readme_txt.py")
readme_txt = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(readme_txt)


def crlf(data):
    """Every line ended by CR LF, whether it had CR LF or LF."""
    ended = data.endswith(b"\n")
    lines = data.split(b"\n")
    if ended:
        lines.pop()
    out = b"\n".join((l[:-1] if l.endswith(b"\r") else l) + b"\r"
                     for l in lines)
    return out + (b"\n" if ended else b"")


def readme(suffix, version):
    """README.txt for the zip of |suffix|: it says which Windows its
    Quillon.exe is for."""
    if suffix == "win64":
        bits = "64-bit"
        which = ("This Quillon.exe is a 64-bit program: 32-bit Windows "
                 "refuses to start it. Quillon-%s-win32.zip has one for "
                 "32-bit Windows." % version)
    else:
        bits = "32-bit"
        which = ("This Quillon.exe is a 32-bit program: it runs on 32-bit "
                 "and 64-bit Windows alike.")
    guide = (ROOT / "docs" / "using.md").read_text(encoding="utf-8")
    text = readme_txt.convert(guide, {"VERSION": version, "BITS": bits,
                                      "WHICH": which})
    return crlf(text.encode("utf-8"))


def main():
    if len(sys.argv) != 6 or sys.argv[3] not in ("win64", "win32"):
        sys.exit("usage: release_zip.py ZIP EXE win64|win32 VERSION STAMP")
    zip_name, exe, suffix, version, stamp = sys.argv[1:]
    files = [("Quillon.exe", Path(exe).read_bytes()),
             ("LICENSE.txt", crlf((ROOT / "LICENSE").read_bytes())),
             ("README.txt", readme(suffix, version))]
    date_time = time.gmtime(int(stamp))[:6]
    with zipfile.ZipFile(zip_name + ".part", "w") as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3               # Unix: the mode below counts
            info.external_attr = 0o100644 << 16  # a file, rw-r--r--
            z.writestr(info, data, compresslevel=9)
    Path(zip_name + ".part").replace(zip_name)


if __name__ == "__main__":
    main()
