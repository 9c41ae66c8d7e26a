#!/usr/bin/env python3
"""The peer of the import benchmark: the converter a user would write with ElementTree.

Does the importer's whole job on one SolidWorks material file: for every material element takes
the name and the six properties, classifies it the same way, appends one fixed-width row per valid
material to the library, then rewrites the library without duplicate rows (first 40 bytes of a
row are its key; the five header lines are kept as they are). Standard library only.

  et_convert.py SLDMAT LIBRARY

Prints "rows invalid duplicates" on success.
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

# Key -> (field index in the row, factor). Density in the file is scaled as the importer does.
KEYS = {"DENS": (0, 1000.0), "EX": (1, 1.0), "NUXY": (2, 1.0), "SIGYLD": (3, 1.0), "SIGXT": (4, 1.0), "SIGXC": (5, 1.0)}
# Bits of the defined-property mask, in the same field order as KEYS' indices.
BITS = (0x4, 0x20, 0x10, 0x40, 0x100, 0x200)
NUMBER = re.compile(r"\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)")


def atof(text):
    """The longest leading decimal number, 0.0 when there is none (as the C library's atof)."""
    m = NUMBER.match(text or "")
    return float(m.group(1)) if m else 0.0


def number(v):
    """Six significant digits, general notation, exponent of at least three digits."""
    s = "%g" % v
    e = s.find("e")
    if e >= 0:
        s = "%se%s%s" % (s[:e], s[e + 1], s[e + 2 :].rjust(3, "0"))
    return s


def shorten(name):
    """Names over 40 bytes are cut before the last space among positions 1 to 39."""
    if len(name) > 40:
        for i in range(39, 0, -1):
            if name[i] == 32:
                return name[:i]
    return name


def row(name, values, criterion):
    fields = [name.ljust(40), criterion.encode().ljust(12)]
    fields += [number(v).encode().ljust(12) for v in values]
    return b"|".join(fields) + b"|\r\n"


def convert(sldmat, library):
    rows = invalid = 0
    with open(library, "ab") as out:
        for _, elem in ET.iterparse(sldmat, events=("end",)):
            if elem.tag != "material":
                continue
            values = [0.0] * 6
            for child in elem.iter():
                k = KEYS.get(child.tag)
                if k:
                    values[k[0]] = atof(child.get("value")) * k[1]
            mask = 0
            for v, bit in zip(values, BITS):
                if v > 1e-6:
                    mask |= bit
            if mask & 0x34 != 0x34:
                invalid += 1
            else:
                if mask & 0x74 == 0x74:
                    criterion = "VonMises"
                elif mask & 0x334 == 0x334:
                    criterion = "CoulombMohr"
                else:
                    criterion = "Unspecified"
                out.write(row(shorten((elem.get("name") or "").encode()), values, criterion))
                rows += 1
            elem.clear()

    duplicates = 0
    scratch = library + ".tmp"
    with open(library, "rb") as src, open(scratch, "wb") as dst:
        for _ in range(5):
            line = src.readline()
            dst.write(line.rstrip(b"\n").rstrip(b"\r") + b"\r\n")
        seen = set()
        for line in src:
            line = line[:-1] if line.endswith(b"\n") else line
            line = line[:-1] if line.endswith(b"\r") else line
            key = line[:40]
            if key in seen:
                duplicates += 1
            else:
                seen.add(key)
                dst.write(line + b"\r\n")
    os.replace(scratch, library)
    return rows, invalid, duplicates


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    print("%d %d %d" % convert(sys.argv[1], sys.argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
