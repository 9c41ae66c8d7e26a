#!/usr/bin/env python3
"""Writes the example files byte for byte: a SolidWorks-written library (UTF-16 LE with a byte-order
mark, CR LF, two-space indentation), a hand-kept library (UTF-8 without a mark, LF, tabs) and the
demo materials library (five header lines and rows, CR LF). Run it from anywhere; it writes next to
itself. The committed files are its output."""

from pathlib import Path

HERE = Path(__file__).resolve().parent

SOLIDWORKS_HEAD = """<?xml version="1.0" encoding="UTF-16"?>
<mstns:materials xmlns:mstns="http://www.solidworks.com/sldmaterials" xmlns:msdata="urn:schemas-microsoft-com:xml-msdata" xmlns:sldcolorswatch="http://www.solidworks.com/sldcolorswatch" version="2008.03">
  <curve id="curve0">
    <point x="1.000000" y="1.000000" />
    <point x="2.000000" y="1.000000" />
  </curve>
"""


def solidworks_material(name, matid, props, hatch="ANSI32 (Steel)", shader="matte steel"):
    """One material element as SolidWorks writes it: displayname before value."""
    names = {
        "EX": "Elastic modulus",
        "NUXY": "Poisson's ratio",
        "GXY": "Shear modulus",
        "ALPX": "Thermal expansion coefficient",
        "DENS": "Mass density",
        "KX": "Thermal conductivity",
        "C": "Specific heat",
        "SIGXT": "Tensile strength",
        "SIGXC": "Compressive strength",
        "SIGYLD": "Yield strength",
    }
    lines = [
        f'    <material name="{name}" matid="{matid}" description="" propertysource="" appdata="">',
        f'      <xhatch name="{hatch}" angle="0.0" scale="1.0" />',
        "      <shaders>",
        f'        <pwshader2 path="\\metal\\{shader}.p2m" name="{shader}" />',
        f'        <swtexture path="images\\textures\\metal\\{shader}.jpg" />',
        "      </shaders>",
        '      <swatchcolor RGB="D7D0C0">',
        '        <Optical Ambient="1.000000" Transparency="0.000000" Diffuse="1.000000" '
        'Specularity="1.000000" Shininess="0.310000" Emission="0.000000" />',
        "      </swatchcolor>",
        "      <physicalproperties>",
    ]
    for key, value in props:
        lines.append(f'        <{key} displayname="{names[key]}" value="{value}" />')
    lines += [
        "      </physicalproperties>",
        "      <custom>",
        '        <prop name="Supplier" description="" units="" type="string" value="Nordstahl AG" />',
        "      </custom>",
        "    </material>",
    ]
    return "\n".join(lines) + "\n"


def solidworks_library():
    text = SOLIDWORKS_HEAD
    text += '  <classification name="Steel">\n'
    # Yield and tensile strength: VonMises.
    text += solidworks_material("Plain Carbon Steel", 1, [
        ("EX", "210000000000.000000"), ("NUXY", "0.280000"), ("GXY", "79000000000.000000"),
        ("ALPX", "0.000013"), ("DENS", "7.800000"), ("KX", "43.000000"), ("C", "440.000000"),
        ("SIGXT", "399826000.000000"), ("SIGYLD", "220594000.000000")])
    # Yield strength beside tensile and compressive strength: VonMises wins.
    text += solidworks_material("AISI 304", 2, [
        ("EX", "190000000000.000000"), ("NUXY", "0.290000"), ("DENS", "8.000000"),
        ("SIGXT", "517017000.000000"), ("SIGXC", "517017000.000000"), ("SIGYLD", "206807000.000000")])
    # Over 40 characters with a space before position 40: shortened to its first 36.
    text += solidworks_material("Alloy Steel Quenched and Tempered at 540 Degrees Celsius", 3, [
        ("EX", "205000000000.000000"), ("NUXY", "0.280000"), ("DENS", "7.850000"),
        ("SIGXT", "1080000000.000000"), ("SIGYLD", "930000000.000000")])
    # Non-ASCII name: UTF-16 in the file, UTF-8 in the library.
    text += solidworks_material("Stahl 1.4301 (Edelstahl, geglüht)", 4, [
        ("EX", "200000000000.000000"), ("NUXY", "0.300000"), ("DENS", "7.900000"),
        ("SIGXT", "540000000.000000"), ("SIGYLD", "230000000.000000")])
    text += "  </classification>\n"
    text += '  <classification name="Iron">\n'
    # Tensile and compressive strength, no yield strength: CoulombMohr.
    text += solidworks_material("Gray Cast Iron", 5, [
        ("EX", "66200000000.000000"), ("NUXY", "0.270000"), ("GXY", "50000000000.000000"),
        ("DENS", "7.200000"), ("SIGXT", "151658000.000000"), ("SIGXC", "572165000.000000")],
        hatch="ANSI31 (Iron BrickStone)", shader="cast iron")
    text += "  </classification>\n"
    text += '  <classification name="Plastics">\n'
    # No density: invalid.
    text += solidworks_material("Nylon 6/10", 6, [
        ("EX", "8300000000.000000"), ("NUXY", "0.280000"), ("SIGXT", "142559000.000000"),
        ("SIGYLD", "139043000.000000")], hatch="ANSI31 (Iron BrickStone)", shader="plastic")
    text += "  </classification>\n"
    text += "</mstns:materials>\n"
    return text


HAND_KEPT = """<?xml version="1.0" encoding="UTF-16"?>
<mstns:materials xmlns:mstns="http://www.solidworks.com/sldmaterials" version="2008.03">
\t<classification name="Workshop stock">
\t\t<material name="Aluminium 6061-T6" matid="101" description="bar stock, supplier A">
\t\t\t<xhatch name="ANSI38 (Aluminum)" angle="0.0" scale="1.0"/>
\t\t\t<physicalproperties>
\t\t\t\t<EX value="69000000000" displayname="Elastic modulus"/>
\t\t\t\t<NUXY value="0.33" displayname="Poisson's ratio"/>
\t\t\t\t<DENS value="2.7" displayname="Mass density"/>
\t\t\t\t<SIGYLD value="275000000" displayname="Yield strength"/>
\t\t\t\t<SIGXT value="310000000" displayname="Tensile strength"/>
\t\t\t</physicalproperties>
\t\t</material>
\t\t<material name="Gray Cast Iron" matid="102" description="re-measured">
\t\t\t<physicalproperties>
\t\t\t\t<EX value="66000000000"/>
\t\t\t\t<NUXY value="0.26"/>
\t\t\t\t<DENS value="7.15"/>
\t\t\t\t<SIGXT value="150000000"/>
\t\t\t\t<SIGXC value="570000000"/>
\t\t\t</physicalproperties>
\t\t</material>
\t\t<material name="Borosilicate Glass" matid="103" description="">
\t\t\t<physicalproperties>
\t\t\t\t<EX displayname="Elastic modulus" value="64000000000" units="Pa"/>
\t\t\t\t<NUXY displayname="Poisson's ratio" value="0.2"/>
\t\t\t\t<DENS displayname="Mass density" value="2.23" units="g/cm^3"/>
\t\t\t\t<SIGXT displayname="Tensile strength" value="69000000"/>
\t\t\t</physicalproperties>
\t\t\t<custom>
\t\t\t\t<prop name="Note" description="" units="" type="string" value="brittle: no yield"/>
\t\t\t</custom>
\t\t</material>
\t\t<material name="Polyoxymethylene-Copolymer-Glass-Fibre-30pct" matid="104" description="">
\t\t\t<physicalproperties>
\t\t\t\t<EX value="9500000000"/>
\t\t\t\t<NUXY value="0.35"/>
\t\t\t\t<DENS value="1.59"/>
\t\t\t\t<SIGXT value="150000000"/>
\t\t\t\t<SIGXC value="120000000"/>
\t\t\t</physicalproperties>
\t\t</material>
\t\t<material name="Aluminium 6061-T6" matid="105" description="bar stock, supplier B">
\t\t\t<physicalproperties>
\t\t\t\t<EX value="68900000000"/>
\t\t\t\t<NUXY value="0.33"/>
\t\t\t\t<DENS value="2.7"/>
\t\t\t\t<SIGYLD value="276000000"/>
\t\t\t</physicalproperties>
\t\t</material>
\t\t<material name="Oak, dry" matid="106" description="density still to be measured">
\t\t\t<physicalproperties>
\t\t\t\t<EX value="11000000000"/>
\t\t\t\t<NUXY value="0.35"/>
\t\t\t</physicalproperties>
\t\t</material>
\t</classification>
</mstns:materials>
"""


def row(name, criterion, *numbers):
    return name.ljust(40) + "|" + criterion.ljust(12) + "|" + "".join(n.ljust(12) + "|" for n in numbers)


DEMO_LIBRARY = [
    "Veltrana materials library",
    "Format 1: name|failure criterion|density|elastic modulus|Poisson's ratio|yield|tensile|compressive|",
    "Units: SI (kg/m^3, Pa)",
    "Keep these five header lines; rows follow, one material each.",
    "-" * 40 + "+" + "------------+" * 7,
    row("Plain Carbon Steel", "VonMises", "7800", "2.1e+011", "0.28", "2.20594e+008", "3.99826e+008", "0"),
    row("AISI 1020", "VonMises", "7900", "2e+011", "0.29", "3.51571e+008", "4.20507e+008", "0"),
    row("Titanium Ti-6Al-4V", "VonMises", "4430", "1.138e+011", "0.342", "8.8e+008", "9.5e+008", "0"),
]


def main():
    sw = solidworks_library().replace("\n", "\r\n")
    (HERE / "solidworks-library.sldmat").write_bytes(b"\xff\xfe" + sw.encode("utf-16-le"))
    (HERE / "hand-kept.sldmat").write_bytes(HAND_KEPT.encode("utf-8"))
    (HERE / "demo-library.txt").write_bytes("".join(line + "\r\n" for line in DEMO_LIBRARY).encode("ascii"))


if __name__ == "__main__":
    main()
