#!/usr/bin/python3
"""Builds an Aston floppy image (2,880 sectors of 512 bytes) from the format's own tables,
independently of the program's reader, for the importer's tests.

    aston_disk_image.py OUT_FOLDER [--map fresh|used] [--climbing-users]

Writes into OUT_FOLDER:
  disk.img            the image
  expected_back.png   the picture BACK.s0 as it was coded (RGBA, Pillow)
  expected_glyph_A.png, expected_glyph_B.png   the logo font ROSE's glyphs
  patched_map.bin     sector 1 as Patch Disk must leave it (bits 18-20 of every 21 set)
  layout.txt          "path size first-sector" of every item, for the walk tables

Layout:
  /IMAGE/BACK.s0 (picture, in three extents), /IMAGE/LOWER.S0 (not listed: capital ending)
  /IMAGE/ONE (a one-sector item of type 46)
  /TYPEFACE/ROSE.LM (logo font, glyphs A and B, C absent with offset 0)
  /USERS/JOHN/NEWS/PAGE1/{page_header,DC0}  /USERS/JOHN/IMAGE/CLIP.s0
  /USERS/JOHN/TYPEFACE/ROSE.LM  /USERS/JOHN/.OLD/ (hidden)  /USERS/JOHN/SHORT (a directory with 2 entries)
  with --climbing-users also /USERS/a/TYPEFACE/ROSE.LM and a user named "a/../../../..": its
  name, split at the slashes, walks a, then four entries named ".." (past the two first
  entries, where the walk looks) each leading to the next folder, the last holding
  TYPEFACE/ROSE.LM, so that "USERS/a/../../../../TYPEFACE/ROSE.LM" is found on the disk
"""
import os
import struct
import sys

from PIL import Image

SECTOR = 512
SECTORS = 2880
ROOT_SECTOR = 20          # sector 0 points here (not the conventional 2)

disk = bytearray(SECTOR * SECTORS)
next_free = 40
layout = []


def alloc(count):
    global next_free
    first = next_free
    next_free += count
    return first


def put_sector(n, data):
    assert len(data) <= SECTOR
    disk[n * SECTOR:n * SECTOR + len(data)] = data


def header(item_type, size, extents):
    h = bytearray(SECTOR)
    h[0] = item_type
    struct.pack_into(">H", h, 1, 0x1234)
    struct.pack_into(">I", h, 3, 0xCAFEBABE)
    struct.pack_into(">H", h, 7, 0x4321)
    struct.pack_into(">I", h, 9, size)
    for i, (start, count) in enumerate(extents):
        o = 16 + 5 * i
        h[o] = (start >> 16) & 0xFF
        struct.pack_into(">HH", h, o + 1, start & 0xFFFF, count)
    return h


def write_item(path, data, item_type=3, pieces=1):
    """Writes data as an item in `pieces` extents with a gap between them; returns its header sector."""
    head = alloc(1)
    sectors = (len(data) + SECTOR - 1) // SECTOR
    extents = []
    left = sectors
    per = max(1, (sectors + pieces - 1) // pieces)
    pos = 0
    while left > 0:
        n = min(per, left)
        first = alloc(n)
        alloc(1)  # a gap, so that extents do not simply follow each other
        extents.append((first, n))
        for k in range(n):
            put_sector(first + k, data[(pos + k) * SECTOR:(pos + k + 1) * SECTOR])
        pos += n
        left -= n
    put_sector(head, header(item_type, len(data), extents))
    layout.append("%s %d %d" % (path, len(data), extents[0][0] if extents else 0))
    return head


def entry(name, sector, mark_last=False):
    e = bytearray(32)
    raw = bytearray(name.encode("latin-1"))
    assert len(raw) <= 28
    if mark_last and raw:
        raw[-1] |= 0x80  # bit 7 on the last character: the reader clears it
    e[0:len(raw)] = raw
    e[29] = (sector >> 16) & 0xFF
    struct.pack_into(">H", e, 30, sector & 0xFFFF)
    return e


def directory_bytes(entries, parent=0, self_sector=0, with_dots=True):
    out = bytearray()
    if with_dots:
        out += bytes([ord("."), 174]) + bytes(27) + bytes([0]) + struct.pack(">H", self_sector)
        out += bytes([ord("."), ord("."), 174]) + bytes(26) + bytes([0]) + struct.pack(">H", parent)
    for name, sector, mark in entries:
        out += entry(name, sector, mark)
    out += bytes(32)  # the end entry
    return out


def write_directory(path, entries, item_type=155, parent=0):
    return write_item(path, directory_bytes(entries, parent), item_type)


# ---- row coding --------------------------------------------------------------------------

def literal(r, g, b, a):
    assert a % 2 == 0
    return struct.pack(">HH", (r << 8) | a, (g << 8) | b)


def run(n):
    assert 0 < n < 8192
    return struct.pack(">H", (n << 3) | 3)


def signed_bits(v, bits):
    assert -(1 << (bits - 1)) <= v < (1 << (bits - 1))
    return v & ((1 << bits) - 1)


def delta5(dr, dg, db):
    return struct.pack(">H", (signed_bits(dg, 5) << 11) | (signed_bits(db, 4) << 7) | (signed_bits(dr, 4) << 3) | 5)


def delta7(dr, dg, db, da):
    return struct.pack(">H", (signed_bits(dg, 4) << 12) | (signed_bits(db, 3) << 9) | (signed_bits(dr, 3) << 6)
                       | (signed_bits(da, 3) << 3) | 7)


END = struct.pack(">H", 0x8001)
SKIP = struct.pack(">H", 0x0009)   # 001: holds a place, writes nothing


def add(p, dr, dg, db, da=0):
    return ((p[0] + dr) & 255, (p[1] + dg) & 255, (p[2] + db) & 255, (p[3] + da) & 255)


class Coder:
    """Codes rows and keeps the picture they decode to (rows from the top)."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]
        self.previous = [(0, 0, 0, 0)] * 1024
        self.last = (0, 0, 0, 0)

    def row(self, y, items):
        """items: ("lit", rgba) ("run", n) ("d5", dr, dg, db) ("d7", dr, dg, db, da) ("skip",)."""
        line = list(self.previous)
        x = 0
        skips = 0
        code = bytearray()
        for it in items:
            if it[0] == "lit":
                p = it[1]
                code += literal(*p[:3], p[3])
                line[x] = p
                x += 1
                self.last = p
            elif it[0] == "run":
                for _ in range(it[1]):
                    line[x] = self.last
                    x += 1
            elif it[0] in ("d5", "d7"):
                left = line[x - 1] if x > 0 else (0, 0, 0, 0)
                if it[0] == "d5":
                    p = add(left, it[1], it[2], it[3])
                    code += delta5(it[1], it[2], it[3])
                else:
                    p = add(left, it[1], it[2], it[3], it[4])
                    code += delta7(it[1], it[2], it[3], it[4])
                line[x] = p
                x += 1
                self.last = p
                continue
            elif it[0] == "skip":
                # holds a place in the row's length, writes nothing, does not move x
                code += SKIP
                skips += 1
                continue
            if it[0] == "run":
                code += run(it[1])
        code += END
        x += skips  # the row's length
        self.pixels[y][0:min(x, self.width, 720)] = line[0:min(x, self.width, 720)]
        self.previous[0:min(x, 768)] = line[0:min(x, 768)]
        return bytes(code)

    def image(self):
        img = Image.new("RGBA", (self.width, self.height))
        img.putdata([(r, g, b, a) for row in self.pixels for (r, g, b, a) in row])
        return img


def picture_rows(coder):
    """Bands: red with runs; green by 101 deltas; blue by 111 deltas with alpha changes;
    short rows that keep the previous row's tail. Returns the coded rows top-down."""
    rows = []
    for y in range(576):
        if y < 192:
            items = [("lit", (200, 0, 0, 254)), ("run", 719)]
        elif y < 384:
            items = [("lit", (0, 100, 0, 200))]
            for k in range(719):
                items.append(("d5", 0, 3 if k % 2 == 0 else -3, 0))
        elif y < 400:
            # short rows: only 100 pixels; the rest comes from the row above
            items = [("d7", 1, 2, -1, 3), ("skip",), ("lit", (10, 20, 30, 40)), ("run", 98)]
        else:
            items = [("lit", (0, 0, 180, 128))]
            for k in range(719):
                items.append(("d7", 0, 0, 1 if k % 2 == 0 else -1, 1 if k % 2 == 0 else -1))
        rows.append(coder.row(y, items))
    return rows


def picture_file(rows_top_down, blocks=3):
    # The file holds the bottom row first.
    coded = b"".join(reversed(rows_top_down))
    cut = [0, len(coded) // 3 & ~1, 2 * len(coded) // 3 & ~1, len(coded)][: blocks + 1]
    cut[-1] = len(coded)
    table_len = 8 * blocks
    data_at = 258 + table_len
    out = bytearray(data_at)
    out[0:8] = b"ASTONPIC"
    pos = data_at
    for i in range(blocks):
        n = cut[i + 1] - cut[i]
        struct.pack_into(">II", out, 258 + 8 * i, pos, n)
        pos += n
    return bytes(out) + coded


def logo_font():
    """Glyph A 40 x 30, glyph B 25 x 12, C absent (offset 0)."""
    out = bytearray(512 + 26 * 8)
    glyphs = {}
    for letter, (w, h, colour) in {"A": (40, 30, (250, 10, 10, 254)), "B": (25, 12, (10, 250, 10, 200))}.items():
        coder = Coder(w, h)
        rows = []
        for y in range(h):
            if y % 5 == 0:
                items = [("lit", (0, 0, 0, 0)), ("run", 4), ("lit", colour), ("run", w - 6)]
            else:
                items = [("lit", colour), ("d7", -1, 1, 0, -2), ("run", w - 3)]
            rows.append(coder.row(y, items))
        body = b"".join(reversed(rows))
        glyph = bytearray(256)
        struct.pack_into(">H", glyph, 152, w)
        glyph += body
        offset = len(out)
        struct.pack_into(">ii", out, 512 + 8 * (ord(letter) - ord("A")), offset, len(glyph))
        out += glyph
        glyphs[letter] = coder.image()
    return bytes(out), glyphs


# ---- pages -------------------------------------------------------------------------------

def colour_record(n, colours):
    rec = b"C" + b"%03d" % n
    for (r, g, b) in colours:
        rec += bytes([b, 0x55, g, r])
    return rec


def font_record(tag, sep, n, name, kind, attr1, attr2):
    return (tag + n + sep + "unused/" + name + "." + kind + "/" + attr1.hex().upper() + "/"
            + attr2.hex().upper() + "/note\r").encode("latin-1")


def attributes(edge_div=0, bold=0, italic=0, rotation=0, size=40):
    a = bytearray(14)
    struct.pack_into(">H", a, 1, edge_div)
    struct.pack_into(">H", a, 4, bold)
    a[8] = italic
    struct.pack_into(">H", a, 9, rotation)
    a[13] = size
    return bytes(a)


def attributes2(direction=0, shadow_div=0):
    a = bytearray(14)
    struct.pack_into(">H", a, 10, direction)
    struct.pack_into(">H", a, 12, shadow_div)
    return bytes(a)


def page_header(background):
    h = bytearray(508)
    h[384:384 + len(background)] = background.encode("latin-1")
    recs = bytearray()
    recs += b"x"  # an unknown tag byte is skipped
    recs += colour_record(0, [(255, 0, 0), (0, 0, 255), (0, 255, 0), (0, 0, 0), (1, 1, 1), (2, 2, 2),
                              (51, 102, 153), (0, 0, 0)])
    recs += colour_record(1, [(10, 20, 30), (40, 50, 60), (0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0),
                              (0, 0, 0), (0, 0, 0)])
    recs += colour_record(2, [(255, 255, 0), (255, 255, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0), (0, 0, 0),
                              (0, 0, 0), (0, 0, 0)])
    recs += font_record("F", "=", "0", "Helv", "OM", attributes(size=30), attributes2())
    recs += font_record("G", ",", "1", "BIG", "om", attributes(edge_div=20000, bold=1, italic=2, rotation=160,
                                                                 size=10),
                        attributes2(direction=0xF02D, shadow_div=8000))
    recs += font_record("T", ",", "2", "ROSE", "LM", attributes(size=50), attributes2())
    recs += font_record("F", "=", "256", "NOPE", "OM", attributes(), attributes2())
    recs += font_record("F", "=", "3", "LATE", "OM", attributes(), attributes2())
    recs += b"S"
    return bytes(h) + bytes(recs)


def field_record(x, y):
    rec = bytearray(92)
    struct.pack_into(">ii", rec, 6, y * 16 + 7, x * 16 + 9)
    rec[90] = 0x10
    rec[91] = 0x01
    return bytes(rec)


def codes(*values):
    return b"".join(struct.pack(">H", v) for v in values)


def text_codes(s):
    return codes(*[ord(c) for c in s])


def dc0():
    out = bytearray(b"\xff" * 6)
    # field 1: font 0 colour 0 "Hi", colour 1 then colour 2 with no text between, "A"+accent e
    out += field_record(100, 200)
    out += codes(0xF000, 0xC000) + text_codes('Say "Hi"') + codes(0xC001, 0xC002) + text_codes("x")
    out += codes(0xE000) + text_codes("e") + codes(0xE000) + text_codes(" ") + codes(0x1000, 0x1000)
    # field 2: font 1 (edge, shadow, bold, italic, rotation), a character 0xE9
    out += field_record(-20, 50)
    out += codes(0xF001, 0xC001) + text_codes("Caf") + codes(0x00E9, 0x1000)
    return bytes(out)


def main():
    folder = sys.argv[1]
    used_map = "--map" in sys.argv and sys.argv[sys.argv.index("--map") + 1] == "used"
    os.makedirs(folder, exist_ok=True)

    # sector 0 names the root; sector 1 is the allocation map of a fresh disk
    s0 = bytearray(SECTOR)
    s0[0:8] = b"ASTONDSK"
    s0[8:11] = ROOT_SECTOR.to_bytes(3, "big")
    put_sector(0, s0)
    fresh = bytearray(SECTOR)
    fresh[0], fresh[1] = 0xFF, 0xE0
    for i in range(420, 512):
        fresh[i] = 0xFF
    if used_map:
        fresh[200] = 0x01
    put_sector(1, fresh)
    patched = bytearray(fresh)
    for bit in range(3360):
        if bit % 21 in (18, 19, 20):
            patched[bit // 8] |= 0x80 >> (bit % 8)
    with open(os.path.join(folder, "patched_map.bin"), "wb") as f:
        f.write(patched)

    coder = Coder(720, 576)
    back = picture_file(picture_rows(coder))
    coder.image().save(os.path.join(folder, "expected_back.png"))
    font, glyphs = logo_font()
    for name, data in (("back.s0", back), ("rose.lm", font)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    for letter, img in glyphs.items():
        img.save(os.path.join(folder, "expected_glyph_%s.png" % letter))

    back_sector = write_item("/IMAGE/BACK.s0", back, 3, pieces=3)
    lower_sector = write_item("/IMAGE/LOWER.S0", back[:1200], 3)
    one_sector = alloc(1)
    one = bytearray(SECTOR)
    one[0] = 46
    one[100:110] = b"ONE SECTOR"
    put_sector(one_sector, one)
    layout.append("/IMAGE/ONE 512 %d" % one_sector)
    image_dir = write_directory("/IMAGE", [("BACK.s0", back_sector, True), ("LOWER.S0", lower_sector, False),
                                           ("ONE", one_sector, False)])
    rose = write_item("/TYPEFACE/ROSE.LM", font, 27)
    typeface_dir = write_directory("/TYPEFACE", [("ROSE.LM", rose, True)], item_type=3)

    header_sector = write_item("/USERS/JOHN/NEWS/PAGE1/page_header", page_header("BACK"), 11)
    dc0_sector = write_item("/USERS/JOHN/NEWS/PAGE1/DC0", dc0(), 11)
    page1 = write_directory("/USERS/JOHN/NEWS/PAGE1", [("page_header", header_sector, False),
                                                       ("DC0", dc0_sector, False)], item_type=191)
    plain_header = write_item("/USERS/JOHN/NEWS/PLAIN/page_header", page_header(""), 11)
    plain_dc0 = write_item("/USERS/JOHN/NEWS/PLAIN/DC0", dc0(), 11)
    plain = write_directory("/USERS/JOHN/NEWS/PLAIN", [("page_header", plain_header, False),
                                                       ("DC0", plain_dc0, False)], item_type=3)
    news = write_directory("/USERS/JOHN/NEWS", [("PAGE1", page1, False), ("PLAIN", plain, True)])
    clip = write_item("/USERS/JOHN/IMAGE/CLIP.s0", back, 3)
    user_image = write_directory("/USERS/JOHN/IMAGE", [("CLIP.s0", clip, False)])
    user_face = write_directory("/USERS/JOHN/TYPEFACE", [("ROSE.LM", rose, False)])
    # a directory of two entries only: "." and its parent, nothing may be walked into
    short = write_item("/USERS/JOHN/SHORT", directory_bytes([], with_dots=True)[:64], 155)
    hidden_page = write_directory("/USERS/JOHN/.OLD/X", [])
    hidden = write_directory("/USERS/JOHN/.OLD", [("X", hidden_page, False)])
    john = write_directory("/USERS/JOHN", [("NEWS", news, False), ("IMAGE", user_image, False),
                                           ("TYPEFACE", user_face, False), ("SHORT", short, False),
                                           (".OLD", hidden, False)])
    user_entries = [("JOHN", john, True)]
    if "--climbing-users" in sys.argv:
        climb_face = write_directory("/CLIMB/TYPEFACE", [("ROSE.LM", rose, False)])
        step = write_directory("/CLIMB", [("TYPEFACE", climb_face, False)])
        for n in range(3):
            step = write_directory("/CLIMB%d" % n, [("..", step, False)])
        a_face = write_directory("/USERS/a/TYPEFACE", [("ROSE.LM", rose, False)])
        a = write_directory("/USERS/a", [("TYPEFACE", a_face, False), ("..", step, False)])
        climbing = write_directory("/USERS/a/../../../..", [("TYPEFACE", a_face, False)])
        user_entries = [("JOHN", john, False), ("a", a, False), ("a/../../../..", climbing, True)]
    users = write_directory("/USERS", user_entries)

    root_data = directory_bytes([("IMAGE", image_dir, False), ("TYPEFACE", typeface_dir, False),
                                 ("USERS", users, False)])
    root_extent = alloc(1)
    put_sector(root_extent, root_data)
    put_sector(ROOT_SECTOR, header(155, len(root_data), [(root_extent, 1)]))
    layout.append("/ %d %d" % (len(root_data), root_extent))
    assert next_free < SECTORS

    with open(os.path.join(folder, "disk.img"), "wb") as f:
        f.write(disk)
    with open(os.path.join(folder, "layout.txt"), "w") as f:
        f.write("\n".join(layout) + "\n")


if __name__ == "__main__":
    main()
