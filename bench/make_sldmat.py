#!/usr/bin/env python3
"""Writes a large SolidWorks material file for the import benchmark.

The default output is laid out the way SolidWorks writes its own material libraries: UTF-16
little-endian with a byte-order mark, CR LF line ends, two spaces per level of indentation,
properties written with their display name before their value. A share of the materials lacks a
density (the importer counts those as invalid) and a share repeats an earlier name (duplicate
rows for the library maintenance step). The same seed always gives the same bytes.

  make_sldmat.py OUT [--materials N] [--seed S] [--encoding utf16le|utf16be|utf8|utf8bom]
                     [--indent spaces|tabs] [--eol crlf|lf]

With --encoding utf8 --indent tabs --eol lf the content is the same, written the way a generic
XML tool would write it. Prints the number of materials that should become rows.
"""

import argparse
import random
import sys

CLASSES = [
    "Steel", "Iron", "Aluminium Alloys", "Copper Alloys", "Titanium Alloys", "Zinc Alloys",
    "Other Alloys", "Plastics", "Other Metals", "Other Non-metals", "Woods", "Rubber",
]
STEMS = [
    "AISI 1020", "AISI 304", "AISI 316L", "AISI 4340 Annealed", "Plain Carbon Steel",
    "Cast Alloy Steel", "Gray Cast Iron", "Ductile Iron", "Malleable Cast Iron", "1060 Alloy",
    "6061-T6 (SS)", "7075-T6 (SN)", "2024 Alloy", "Brass", "Bronze", "Copper", "Ti-6Al-4V",
    "Zamak 3", "Nickel 200", "ABS PC", "Acrylic (Medium-high impact)", "PA Type 6",
    "PBT General Purpose", "Balsa", "Beech", "Natural Rubber", "Glass", "Porcelain",
]
SHADERS = [
    ("metal\\steel\\matte steel.p2m", "matte steel"),
    ("metal\\cast iron.p2m", "cast iron"),
    ("metal\\aluminum.p2m", "aluminum"),
    ("plastic\\white plastic.p2m", "white plastic"),
    ("wood\\beech.p2m", "beech"),
]
HATCHES = ["ANSI32 (Steel)", "ANSI31 (Iron BrickStone)", "ANSI38 (Aluminum)", "ANSI33 (Bronze)"]

HEADER = (
    '<?xml version="1.0" encoding="{enc}"?>\n'
    '<mstns:materials xmlns:mstns="http://www.solidworks.com/sldmaterials" '
    'xmlns:msdata="urn:schemas-microsoft-com:xml-msdata" '
    'xmlns:sldcolorswatch="http://www.solidworks.com/sldcolorswatch" '
    'xml:lang="en-US" version="2008.03">\n'
    '  <curves id="curve0">\n'
    '    <point x="1.000000" y="1.000000" />\n'
    '    <point x="2.000000" y="1.000000" />\n'
    '  </curves>\n'
)
FOOTER = '</mstns:materials>\n'

# One material. Indentation is written with two spaces per level and replaced afterwards when
# tabs are asked for; lines end in a bare line feed and get their CR when CR LF is asked for.
MATERIAL = (
    '    <material name="{name}" matid="{matid}" description="">\n'
    '      <xhatch name="{hatch}" angle="0.0" scale="1.0" />\n'
    '      <shaders>\n'
    '        <pwshader2 path="\\{shader_path}" name="{shader_name}" />\n'
    '      </shaders>\n'
    '      <physicalproperties>\n'
    '{props}'
    '      </physicalproperties>\n'
    '{custom}'
    '    </material>\n'
)
# Custom properties are the user's own additions; only some materials carry them.
CUSTOM = (
    '      <custom>\n'
    '        <prop name="Supplier" description="" units="" value="Supplier {supplier:03d}" />\n'
    '      </custom>\n'
)
PROP = '        <{key} displayname="{display}" value="{value:.6f}" />\n'


def material_props(rng, with_density):
    """The physical properties of one material, in the order SolidWorks writes them."""
    e = rng.uniform(0.5e9, 400e9)
    nu = rng.uniform(0.05, 0.49)
    props = [
        ("EX", "Elastic modulus", e),
        ("NUXY", "Poisson's ratio", nu),
        ("GXY", "Shear modulus", e / (2.0 * (1.0 + nu))),
        ("DENS", "Mass density", rng.uniform(0.1, 20.0)),
        ("SIGXT", "Tensile strength", rng.uniform(5e6, 1.5e9)),
        ("SIGXC", "Compressive strength", rng.choice((0.0, rng.uniform(5e6, 2e9)))),
        ("SIGYLD", "Yield strength", rng.choice((0.0, rng.uniform(5e6, 1.2e9)))),
        ("ALPX", "Thermal expansion coefficient", rng.uniform(1e-6, 1e-4)),
        ("KX", "Thermal conductivity", rng.uniform(0.1, 400.0)),
        ("C", "Specific heat", rng.uniform(100.0, 2000.0)),
    ]
    if not with_density:
        props = [p for p in props if p[0] != "DENS"]
    return "".join(PROP.format(key=k, display=d, value=v) for k, d, v in props)


def generate(args):
    rng = random.Random(args.seed)
    enc_decl = "UTF-16" if args.encoding.startswith("utf16") else "UTF-8"
    codec = {"utf16le": "utf-16-le", "utf16be": "utf-16-be", "utf8": "utf-8", "utf8bom": "utf-8"}[
        args.encoding
    ]
    bom = {"utf16le": b"\xff\xfe", "utf16be": b"\xfe\xff", "utf8": b"", "utf8bom": b"\xef\xbb\xbf"}[
        args.encoding
    ]

    def encode(text):
        if args.indent == "tabs":
            # Every line starts with its indentation; two spaces become one tab per level.
            text = "\n".join(
                "\t" * ((len(line) - len(line.lstrip(" "))) // 2) + line.lstrip(" ")
                for line in text.split("\n")
            )
        if args.eol == "crlf":
            text = text.replace("\n", "\r\n")
        return text.encode(codec)

    names = []
    rows = 0
    per_class = max(1, args.materials // len(CLASSES))
    with open(args.out, "wb", buffering=1 << 20) as out:
        out.write(bom)
        out.write(encode(HEADER.format(enc=enc_decl)))
        chunk = []
        for i in range(args.materials):
            if i % per_class == 0:
                if i:
                    chunk.append("  </classification>\n")
                chunk.append('  <classification name="%s">\n' % CLASSES[(i // per_class) % len(CLASSES)])
            if names and rng.random() < args.duplicates:
                name = rng.choice(names)
            else:
                name = "%s %07d" % (rng.choice(STEMS), i)
                names.append(name)
            valid = rng.random() >= args.invalid
            rows += valid
            shader_path, shader_name = rng.choice(SHADERS)
            chunk.append(
                MATERIAL.format(
                    name=name,
                    matid=i + 1,
                    hatch=rng.choice(HATCHES),
                    shader_path=shader_path,
                    shader_name=shader_name,
                    props=material_props(rng, valid),
                    custom=CUSTOM.format(supplier=rng.randrange(1000)) if rng.random() < 0.25 else "",
                )
            )
            if len(chunk) >= 2000:
                out.write(encode("".join(chunk)))
                chunk = []
        chunk.append("  </classification>\n")
        chunk.append(FOOTER)
        out.write(encode("".join(chunk)))
    return rows


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("out")
    p.add_argument("--materials", type=int, default=100_000)
    p.add_argument("--seed", type=int, default=7)
    p.add_argument("--invalid", type=float, default=0.05, help="share of materials without a density")
    p.add_argument("--duplicates", type=float, default=0.10, help="share of materials that repeat a name")
    p.add_argument("--encoding", choices=["utf16le", "utf16be", "utf8", "utf8bom"], default="utf16le")
    p.add_argument("--indent", choices=["spaces", "tabs"], default="spaces")
    p.add_argument("--eol", choices=["crlf", "lf"], default="crlf")
    args = p.parse_args()
    rows = generate(args)
    print(rows)
    return 0


if __name__ == "__main__":
    sys.exit(main())
