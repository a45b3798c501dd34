#!/usr/bin/python3
"""Prints engine/tone/palettetables.cpp: the named palettes of zarnik1-render, 256 colours each.

The numbers come from matplotlib as Debian packages it (python3-matplotlib; the interpreter of
/usr/bin/python3, which finds Debian's packages), and are printed as that module writes them,
six decimals, so that the table in the repository can be compared with the source line by line.

Run by hand when the tables are to be made again; the build never runs it:

    apt-get install python3-matplotlib
    /usr/bin/python3 tools/palette_tables.py > engine/tone/palettetables.cpp
"""

import sys

from matplotlib import _cm_listed

# In the order of Palette::names(): the default first.
NAMES = ["viridis", "magma", "inferno", "plasma", "cividis"]
SIZE = 256

HEADER = """\
// Made by tools/palette_tables.py from matplotlib {version}; do not edit by hand.
//
// The colour maps viridis, magma, inferno and plasma by Nathaniel J. Smith, Stéfan van der Walt
// and Eric Firing, and cividis by Jamie R. Nuñez, Christopher R. Anderton and Ryan S. Renslow, as
// published with matplotlib (its module matplotlib/_cm_listed.py), each as 256 red, green, blue
// triples from 0 to 1. Their authors released viridis, magma, inferno and plasma under CC0 1.0, a
// public domain dedication; the module itself carries no licence statement.

#include "palettetables.h"

namespace PaletteTables {{
"""

FOOTER = """\
}} // namespace PaletteTables
"""


def literal(value):
    text = "%.6f" % value
    # Six decimals are what the module writes; a value that needed more would be changed by them.
    if float(text) != value:
        sys.exit("palette_tables.py: %r does not fit six decimals" % value)
    return text


def table(name):
    rows = getattr(_cm_listed, "_%s_data" % name)
    if len(rows) != SIZE or any(len(row) != 3 for row in rows):
        sys.exit("palette_tables.py: _%s_data is not %d triples" % (name, SIZE))
    lines = ["", "const std::array<ColourF, %d> %s{{" % (SIZE, name.capitalize())]
    for row in rows:
        lines.append("    {%s}," % ", ".join(literal(value) for value in row))
    lines.append("}};")
    return "\n".join(lines) + "\n"


def main():
    import matplotlib

    out = [HEADER.format(version=matplotlib.__version__)]
    out.extend(table(name) for name in NAMES)
    out.append("\n" + FOOTER.format())
    # UTF-8 whatever the locale: the authors' names are not ASCII.
    sys.stdout.buffer.write("".join(out).encode("utf-8"))


if __name__ == "__main__":
    main()
