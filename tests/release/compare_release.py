#!/usr/bin/env python3
"""Compares the files of two builds of the release, byte for byte, and names
where the first difference lies.

    compare_release.py DIR_A DIR_B PATTERN...

Each PATTERN (a glob relative to both folders, such as "dist/*") names files
to compare; a file found under one folder only is a difference too. Prints
one line a file: "same <sha256> <file>", or "DIFFERS <file>: <where>", where
<where> names the first difference: for a Windows executable the header
field or the section (".rdata", ".debug_info", the symbol table, ...), for a
zip the entry and its field or, inside an entry, the same again, for text the
line. Ends with 0 when every file is the same, with 1 otherwise.
"""

import hashlib
import io
import struct
import sys
import zipfile
from pathlib import Path

COFF_FIELDS = [("Machine", 2), ("NumberOfSections", 2), ("TimeDateStamp", 4),
               ("PointerToSymbolTable", 4), ("NumberOfSymbols", 4),
               ("SizeOfOptionalHeader", 2), ("Characteristics", 2)]
DATA_DIRECTORIES = ["Export", "Import", "Resource", "Exception", "Certificate",
                    "BaseRelocation", "Debug", "Architecture", "GlobalPtr",
                    "TLS", "LoadConfig", "BoundImport", "IAT", "DelayImport",
                    "CLR", "Reserved"]


def optional_fields(pe32_plus):
    """The optional header's fields before its data directories."""
    word = 8 if pe32_plus else 4
    return ([("Magic", 2), ("MajorLinkerVersion", 1), ("MinorLinkerVersion", 1),
             ("SizeOfCode", 4), ("SizeOfInitializedData", 4),
             ("SizeOfUninitializedData", 4), ("AddressOfEntryPoint", 4),
             ("BaseOfCode", 4)]
            + ([] if pe32_plus else [("BaseOfData", 4)])
            + [("ImageBase", word), ("SectionAlignment", 4),
               ("FileAlignment", 4), ("MajorOperatingSystemVersion", 2),
               ("MinorOperatingSystemVersion", 2), ("MajorImageVersion", 2),
               ("MinorImageVersion", 2), ("MajorSubsystemVersion", 2),
               ("MinorSubsystemVersion", 2), ("Win32VersionValue", 4),
               ("SizeOfImage", 4), ("SizeOfHeaders", 4), ("CheckSum", 4),
               ("Subsystem", 2), ("DllCharacteristics", 2),
               ("SizeOfStackReserve", word), ("SizeOfStackCommit", word),
               ("SizeOfHeapReserve", word), ("SizeOfHeapCommit", word),
               ("LoaderFlags", 4), ("NumberOfRvaAndSizes", 4)])


def pe_regions(data):
    """(start, end, name, is_field) for the parts of a PE file."""
    def u16(at):
        return struct.unpack_from("<H", data, at)[0]

    def u32(at):
        return struct.unpack_from("<I", data, at)[0]

    regions = []

    def fields(at, table, header):
        for name, size in table:
            regions.append((at, at + size, f"{header}, field {name}", True))
            at += size
        return at

    pe = u32(0x3C)
    regions += [(0, 0x40, "DOS header", False), (0x40, pe, "DOS stub", False),
                (pe, pe + 4, "PE signature", False)]
    coff = pe + 4
    sections, symbols, count = u16(coff + 2), u32(coff + 8), u32(coff + 12)
    optional = fields(coff, COFF_FIELDS, "COFF header")
    at = fields(optional, optional_fields(u16(optional) == 0x20B),
                "optional header")
    for i in range(u32(at - 4)):
        name = DATA_DIRECTORIES[i] if i < len(DATA_DIRECTORIES) else str(i)
        regions.append((at, at + 8, f"data directory {name}", False))
        at += 8
    strings = symbols + 18 * count if symbols else None
    header = optional + u16(coff + 16)
    for _ in range(sections):
        name = data[header:header + 8].rstrip(b"\0").decode("latin-1")
        if name.startswith("/") and strings is not None:
            # A long name: "/offset" into the string table.
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode("latin-1")
        regions.append((header, header + 40, f"section header {name}", False))
        size, pointer = u32(header + 16), u32(header + 20)
        if size:
            regions.append((pointer, pointer + size, f"section {name}", False))
        header += 40
    if strings is not None:
        regions += [(symbols, strings, "symbol table", False),
                    (strings, len(data), "string table", False)]
    return sorted(regions)


def first_byte_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def pe_difference(a, b):
    at = first_byte_difference(a, b)
    for start, end, name, is_field in pe_regions(a):
        if start <= at < end:
            if is_field:
                value_a = int.from_bytes(a[start:end], "little")
                value_b = int.from_bytes(b[start:end], "little")
                return f"{name}: {value_a:#x} / {value_b:#x}"
            return f"{name}, {at - start:#x} bytes in (file offset {at:#x})"
    return f"file offset {at:#x}, outside the headers and sections"


ZIP_FIELDS = [("name", "filename"), ("time", "date_time"),
              ("compression", "compress_type"), ("system", "create_system"),
              ("made by version", "create_version"),
              ("needs version", "extract_version"), ("flags", "flag_bits"),
              ("permissions", "external_attr"), ("internal attributes",
                                                 "internal_attr"),
              ("extra field", "extra"), ("comment", "comment")]


def zip_difference(a, b):
    za, zb = zipfile.ZipFile(io.BytesIO(a)), zipfile.ZipFile(io.BytesIO(b))
    ia, ib = za.infolist(), zb.infolist()
    for index, (ea, eb) in enumerate(zip(ia, ib)):
        for label, field in ZIP_FIELDS:
            va, vb = getattr(ea, field), getattr(eb, field)
            if va != vb:
                return f"entry {index + 1} ({ea.filename}), {label}: {va!r} / {vb!r}"
        ca, cb = za.read(ea), zb.read(eb)
        if ca != cb:
            return f"entry {ea.filename}: {difference(ca, cb)}"
        if ea.compress_size != eb.compress_size:
            return (f"entry {ea.filename}: the same content compressed to "
                    f"{ea.compress_size} / {eb.compress_size} bytes")
    if len(ia) != len(ib):
        return f"{len(ia)} / {len(ib)} entries"
    at = first_byte_difference(a, b)
    return f"zip structure at byte offset {at:#x}"


def text_difference(a, b):
    la = a.decode("utf-8", "replace").splitlines(keepends=True)
    lb = b.decode("utf-8", "replace").splitlines(keepends=True)
    for number, (x, y) in enumerate(zip(la, lb), 1):
        if x != y:
            return f"line {number}: {x!r} / {y!r}"
    return f"{len(la)} / {len(lb)} lines"


def difference(a, b):
    """Where two different byte strings first differ, in their own terms."""
    if a[:2] == b[:2] == b"MZ":
        return pe_difference(a, b)
    if a[:4] == b[:4] == b"PK\x03\x04":
        return zip_difference(a, b)
    if b"\0" not in a + b:
        return text_difference(a, b)
    return f"byte offset {first_byte_difference(a, b):#x}"


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    dir_a, dir_b = Path(argv[1]), Path(argv[2])
    names = sorted({str(p.relative_to(d)) for d in (dir_a, dir_b)
                    for pattern in argv[3:] for p in d.glob(pattern)
                    if p.is_file()})
    if not names:
        print("no files to compare", file=sys.stderr)
        return 1
    differ = 0
    for name in names:
        pa, pb = dir_a / name, dir_b / name
        if not (pa.is_file() and pb.is_file()):
            print(f"DIFFERS {name}: only under {dir_a if pa.is_file() else dir_b}")
            differ += 1
            continue
        a, b = pa.read_bytes(), pb.read_bytes()
        if a == b:
            print(f"same {hashlib.sha256(a).hexdigest()} {name}")
        else:
            print(f"DIFFERS {name}: {difference(a, b)}")
            differ += 1
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
