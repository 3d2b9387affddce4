#!/usr/bin/python3
"""Checks the field pictures of a crawl or a roll that crawl_roll.mcr saved.

Reads PREFIX<first>.tga .. PREFIX<last>.tga from a folder with Pillow, finds in each the
leftmost column (crawl) or the topmost line (roll) holding a lit dot (red, green and blue
all above 160), and checks that the text moves the same number of dots from each field to
the next. Prints one line, "<prefix>: <count> fields, <step> dots a field", and exits 0;
exits 1 with the reason when a picture is missing, holds no text or moves by another step.

    /usr/bin/python3 scroll_fields.py FOLDER crawl 20 25 12 left
    /usr/bin/python3 scroll_fields.py FOLDER roll 20 25 2 top
"""
import os
import sys

from PIL import Image


def lit(pixel):
    return pixel[0] > 160 and pixel[1] > 160 and pixel[2] > 160


def edge(path, side):
    picture = Image.open(path).convert("RGB")
    width, height = picture.size
    dots = picture.load()
    if side == "left":
        for x in range(width):
            if any(lit(dots[x, y]) for y in range(height)):
                return x
    else:
        for y in range(height):
            if any(lit(dots[x, y]) for x in range(width)):
                return y
    return -1


def main(argv):
    if len(argv) != 7 or argv[6] not in ("left", "top"):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    folder, prefix, first, last, step, side = argv[1], argv[2], int(argv[3]), int(argv[4]), int(argv[5]), argv[6]
    edges = []
    for n in range(first, last + 1):
        path = os.path.join(folder, "%s%d.tga" % (prefix, n))
        if not os.path.exists(path):
            print("%s: %s is missing" % (prefix, path), file=sys.stderr)
            return 1
        found = edge(path, side)
        if found < 0:
            print("%s: no text in %s" % (prefix, path), file=sys.stderr)
            return 1
        edges.append(found)
    moves = [edges[i - 1] - edges[i] for i in range(1, len(edges))]
    wrong = [(first + i + 1, move) for i, move in enumerate(moves) if move != step]
    if wrong:
        print("%s: moved %s (picture, dots) where %d dots a field were due" % (prefix, wrong, step), file=sys.stderr)
        return 1
    print("%s: %d fields, %d dots a field" % (prefix, len(edges), step))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
