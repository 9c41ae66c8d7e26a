#!/usr/bin/env python3
"""Writes a large materials library for the library maintenance benchmark.

Five header lines, then ROWS fixed-width rows in the importer's own format (132 bytes and CR LF
each), of which a share repeats the 40-byte key of an earlier row with other numbers, as a library
that has been imported into many times looks before its duplicates are removed. The same seed
always gives the same bytes.

  make_library.py OUT [--rows N] [--duplicates SHARE] [--seed S]

Prints the number of distinct keys.
"""

import argparse
import random
import sys

HEADER = (
    b"Veltrana materials library\r\n"
    b"Units: density kg/m3, moduli and strengths Pa\r\n"
    b"Name                                    |Criterion   |Density     |E           |Nu          |Yield       |Tensile     |Compressive |\r\n"
    b"----------------------------------------+------------+------------+------------+------------+------------+------------+------------+\r\n"
    b"\r\n"
)
CRITERIA = [b"VonMises    ", b"CoulombMohr ", b"Unspecified "]
WORDS = ["Steel", "Alloy", "Cast", "Iron", "Aluminium", "Copper", "Brass", "Titanium", "Nickel",
         "Polymer", "Resin", "Wood", "Glass", "Ceramic", "Rubber", "Composite"]


def number(v):
    """Six significant digits, general notation, exponent of at least three digits."""
    s = "%g" % v
    e = s.find("e")
    if e >= 0:
        s = "%se%s%s" % (s[:e], s[e + 1], s[e + 2 :].rjust(3, "0"))
    return s.encode().ljust(12)


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("out")
    p.add_argument("--rows", type=int, default=1_000_000)
    p.add_argument("--duplicates", type=float, default=0.40)
    p.add_argument("--seed", type=int, default=11)
    args = p.parse_args()
    rng = random.Random(args.seed)

    # Formatting a million numbers would dominate; rows draw their fields from pools instead.
    pools = [
        [number(rng.uniform(1e3, 2e4) * 1000) for _ in range(4096)],
        [number(rng.uniform(1e9, 4e11)) for _ in range(4096)],
        [number(rng.uniform(0.05, 0.49)) for _ in range(4096)],
        [number(rng.uniform(1e7, 1.5e9)) for _ in range(4096)] + [number(0.0)] * 1024,
        [number(rng.uniform(1e7, 1.5e9)) for _ in range(4096)],
        [number(rng.uniform(1e7, 2e9)) for _ in range(4096)] + [number(0.0)] * 1024,
    ]
    distinct = round(args.rows * (1.0 - args.duplicates))
    # Which row positions repeat an earlier key: a fixed count, spread at random over the file
    # (never the first row, which has nothing before it to repeat).
    repeat = set(rng.sample(range(1, args.rows), args.rows - distinct)) if args.rows > distinct else set()

    keys = []
    with open(args.out, "wb") as out:
        out.write(HEADER)
        chunk = []
        for i in range(args.rows):
            if i in repeat:
                key = keys[rng.randrange(len(keys))]
            else:
                name = "%s %s %s %07d" % (rng.choice(WORDS), rng.choice(WORDS), rng.choice(WORDS), len(keys))
                key = name.encode().ljust(40)[:40]
                keys.append(key)
            fields = [key, rng.choice(CRITERIA)] + [rng.choice(pool) for pool in pools]
            chunk.append(b"|".join(fields) + b"|\r\n")
            if len(chunk) >= 20000:
                out.write(b"".join(chunk))
                chunk = []
        out.write(b"".join(chunk))
    print(len(keys))
    return 0


if __name__ == "__main__":
    sys.exit(main())
