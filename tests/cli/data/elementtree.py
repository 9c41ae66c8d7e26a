#!/usr/bin/env python3
"""Writes elementtree.sldmat: a SolidWorks material file as a Python script with ElementTree writes
one (UTF-16 with its mark, LF line ends, single-quoted declaration, ET.indent layout), with names
that ElementTree escapes. The file is kept byte for byte; run this only to make it anew.

  python3 elementtree.py elementtree.sldmat
"""

import sys
import xml.etree.ElementTree as ET

# (name, properties); properties in the file's g/cm3 and Pa.
MATERIALS = [
    ("PE & PP blend", {"EX": "1.2e9", "NUXY": "0.42", "DENS": "0.91", "SIGXT": "2.5e7"}),
    ('12" pipe <steel>', {"EX": "2.1e11", "NUXY": "0.28", "DENS": "7.85", "SIGYLD": "2.4e8"}),
    ("Zytel\u00ae 70G33 (PA66-GF33)", {"EX": "1.0e10", "NUXY": "0.35", "DENS": "1.39", "SIGXT": "2e8",
                                        "SIGXC": "2.5e8"}),
    ("O'Neill bronze", {"EX": "1.1e11", "NUXY": "0.34", "DENS": "8.8"}),
    ("\u9676\u78c1\u5668 & Glasur", {"EX": "7e10", "NUXY": "0.22", "DENS": "2.4"}),
    # A line break in a name is written as a reference, which must stay as written.
    ("Two\nlines", {"EX": "1e9", "NUXY": "0.3", "DENS": "1"}),
    # Longer than 40 bytes only as written.
    ('Polyamide & glass "GF30" black & cast', {"EX": "9e9", "NUXY": "0.35", "DENS": "1.36"}),
    # No density: left out, under its decoded name.
    ("Resin <uncured>", {"EX": "3e9", "NUXY": "0.38"}),
    # The same name again: a duplicate of the first.
    ("PE & PP blend", {"EX": "1.3e9", "NUXY": "0.41", "DENS": "0.92"}),
]
DISPLAY = {"EX": "Elastic modulus", "NUXY": "Poisson's ratio", "DENS": "Mass density", "SIGXT": "Tensile strength",
           "SIGXC": "Compressive strength", "SIGYLD": "Yield strength"}

root = ET.Element("mstns:materials", {"xmlns:mstns": "http://www.solidworks.com/sldmaterials",
                                      "version": "2008.03"})
classification = ET.SubElement(root, "classification", {"name": "Plastics & <other>"})
for number, (name, properties) in enumerate(MATERIALS, 1):
    material = ET.SubElement(classification, "material", {"name": name, "matid": str(number), "description": ""})
    physical = ET.SubElement(material, "physicalproperties")
    for key, value in properties.items():
        ET.SubElement(physical, key, {"displayname": DISPLAY[key], "value": value})
ET.indent(root)
ET.ElementTree(root).write(sys.argv[1], encoding="utf-16", xml_declaration=True)
