#!/usr/bin/python3
"""Builds raw disk images of the foreign character generator's volume, byte by byte from
the format's tables (volume header, directory entries, name records, message and font
files), for the importer's tests, fuzz seeds and benchmark.

    foreign_volume_image.py <scenario> <output image>

Every scenario is a function below; the tests know what each one holds. Numbers on the
disk are big-endian, a block is 1024 bytes, the header sits at byte 2048.
"""
import struct
import sys

BLOCK = 1024


def be16(v):
    return struct.pack(">H", v & 0xFFFF)


def be32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def text(s, size):
    raw = s.encode("latin-1") if isinstance(s, str) else bytes(s)
    return (raw + bytes(size))[:size]


# ---------------------------------------------------------------- messages and fonts

def char_record(dot, code, colour=0, slot=0, space=False, end=0):
    r = bytearray(8)
    r[0] = ((dot >> 8) & 3) | (0x40 if space else 0)
    r[1] = dot & 0xFF
    r[2] = (colour & 7) << 2
    r[4] = (slot & 15) << 2
    r[5] = code & 0xFF
    r[7] = end
    return bytes(r)


def row_header(line, count):
    r = bytearray(8)
    r[0] = (line >> 8) & 3
    r[1] = line & 0xFF
    r[4] = (count & 63) << 2
    return bytes(r)


def rows_bytes(rows, short_end=False):
    """rows: list of (line, [char records]); the count may be given as a third item."""
    out = b""
    for row in rows:
        line, chars = row[0], row[1]
        count = row[2] if len(row) > 2 else len(chars)
        out += row_header(line, count) + b"".join(chars)
    # The ending header: byte 1 is 0.
    out += bytes(4 if short_end else 8)
    return out


def message(name="", flags=0x04, fonts=(), rows=(), colours=None, text_records=(),
            picture=None, flash=0, text_header_byte1=None):
    m = bytearray(204)
    m[8:8 + 128] = text(name, 128)
    m[136] = flash
    m[137] = flags
    if picture is not None:
        top, width, height, pixels = picture
        m = m[:160]
        m += be16(top + 22) + be16(width) + be16(height) + bytes(pixels)
        return bytes(m)
    numbers = list(fonts) + [0] * (16 - len(fonts))
    m[172:204] = b"".join(be16(n) for n in numbers)
    kind = flags & 0xF8
    if kind == 0:
        m += rows_bytes(rows)
        return bytes(m)
    if flags & 4:
        m += rows_bytes(rows, short_end=True)
    if flags & 1:
        for i in range(8):
            block = bytearray(128)
            if colours and i < len(colours) and colours[i] is not None:
                block[4:12] = bytes(colours[i])
            m += block
        m += bytes(2)
    if flags & 2:
        m += bytes([0x5A]) * 1950
    count = len(text_records)
    m += bytes([0, text_header_byte1 if text_header_byte1 is not None else count * 13, 0, 0])
    for rec_name in text_records:
        r = bytearray(26)
        r[5:22] = text(rec_name, 17)
        m += r
    return bytes(m)


def font(name="", second="", height=60, direction=0, kind=0x00, size=0, shapes=(),
         table=None, len258=None, flags241=0, len234=0):
    """shapes: list of (index, width, height, pixel bytes); table: explicit type bytes."""
    f = bytearray(2184)
    f[68:68 + 68] = text(second, 68)
    f[136:136 + 78] = text(name, 78)
    f[214:216] = be16(height)
    f[216:218] = be16(0x1234)
    f[220] = (kind & 0xF0) | (direction & 15)
    f[221] = size
    f[234:238] = be32(len234)
    f[241] = flags241
    types = table if table is not None else {index: 0x42 for index, _, _, _ in shapes}
    for index, kind_byte in types.items():
        f[264 + 10 * index] = kind_byte
    if len258 is None:
        len258 = 1920 if shapes else 0
    f[258:260] = be16(len258)
    if len258 == 0:
        return bytes(f)
    offset = 264 + len258
    if flags241 & 0x20:
        offset += 1920
    if flags241 & 0x04:
        offset += 768 + len234
    f += bytes(max(0, offset - len(f)))
    for index, width, height, pixels in sorted(shapes):
        body = be16(width + 1) + be16(height + 1) + bytes(pixels)
        f += be32(8 + len(body)) + b"\0\0\0\0" + body
    return bytes(f)


def pixels_abgr(width, height, fn):
    """fn(x, y) -> (r, g, b, a); stored alpha, blue, green, red."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            r, g, b, a = fn(x, y)
            out += bytes([a, b, g, r])
    return bytes(out)


# ---------------------------------------------------------------- the volume

class Entry:
    def __init__(self, parent=0, data=b"", in_use=True, split=1, byte123=1, date=(2001, 2, 3, 4, 5, 6),
                 extents=None):
        self.parent = parent
        self.data = data
        self.in_use = in_use
        self.split = split
        self.byte123 = byte123
        self.date = date
        self.extents = extents  # explicit (start block, block count) pairs
        self.children = []      # (number, name) name records when a folder


class Volume:
    def __init__(self, signature=b"SCRIBEVOL3", directory_block=4, created=(1998, 7, 6, 5, 4, 3)):
        self.signature = signature
        self.directory_block = directory_block
        self.created = created
        self.entries = []
        self.end_mark = True
        self.raw = {}  # block number -> bytes written after everything else

    def add(self, entry):
        self.entries.append(entry)
        return len(self.entries) - 1

    def folder(self, parent, name):
        number = self.add(Entry(parent=parent))
        if parent:
            self.entries[parent].children.append((number, name))
        return number

    def file(self, parent, name, data, split=1):
        number = self.add(Entry(parent=parent, data=data, split=split))
        self.entries[parent].children.append((number, name))
        return number

    def build(self):
        entries = list(self.entries)
        if self.end_mark:
            entries.append(Entry(in_use=False, byte123=0))
        directory_blocks = (len(entries) + 7) // 8
        next_block = self.directory_block + directory_blocks
        blocks = {}
        # Folder contents are name records.
        for e in entries:
            if e.children:
                e.data = b"".join(be16(n) + text(name, 14) for n, name in e.children)
        directory = bytearray(directory_blocks * BLOCK)
        for k, e in enumerate(entries):
            rec = bytearray(128)
            rec[1] = 1 if e.in_use else 0
            rec[2:4] = be16(e.parent)
            y, mo, d, h, mi, s = e.date
            rec[4:6] = be16(y)
            rec[6], rec[7], rec[9], rec[10], rec[11] = mo, d, h, mi, s
            rec[123] = e.byte123
            extents = e.extents
            if extents is None and e.in_use:
                # The data in `split` pieces, placed back to front so that the order on
                # the disk is not the order of the file.
                count = max(1, (len(e.data) + BLOCK - 1) // BLOCK)
                pieces = min(e.split, count) if e.data else 0
                per = [count // pieces + (1 if i < count % pieces else 0) for i in range(pieces)] if pieces else []
                extents = []
                starts = []
                for n in reversed(per):
                    starts.insert(0, next_block)
                    next_block += n
                done = 0
                for start, n in zip(starts, per):
                    extents.append((start, n))
                    blocks[start] = e.data[done * BLOCK:(done + n) * BLOCK]
                    done += n
            extents = extents or []
            rec[14:16] = be16(len(extents))
            for i, (start, n) in enumerate(extents[:10]):
                rec[20 + 8 * i:28 + 8 * i] = be32(start) + be32(n)
            if len(extents) > 10:
                overflow = next_block
                next_block += 1
                rec[100:104] = be32(overflow)
                blocks[overflow] = b"".join(be32(s) + be32(n) for s, n in extents[10:])
            directory[128 * k:128 * (k + 1)] = rec
        total = max([next_block] + [b + 1 for b in self.raw]) * BLOCK
        image = bytearray(total)
        header = bytearray(BLOCK)
        header[0:len(self.signature)] = self.signature
        y, mo, d, h, mi, s = self.created
        header[16:18] = be16(y)
        header[18], header[19], header[21], header[22], header[23] = mo, d, h, mi, s
        header[39] = self.directory_block
        image[2048:2048 + BLOCK] = header
        start = self.directory_block * BLOCK
        image[start:start + len(directory)] = directory
        for b, data in list(blocks.items()) + list(self.raw.items()):
            image[b * BLOCK:b * BLOCK + len(data)] = data
        return bytes(image)


def catalogue_tree(volume, groups):
    """groups: {group: {"MESSAGE": {number: bytes}, "MACHINE": {number: bytes}}}; entry 0
    is the volume's root, entry 1 the folder that holds the groups."""
    root = volume.folder(0, "")
    top = volume.folder(root, "")
    for group, folders in groups.items():
        g = volume.folder(top, group)
        for folder_name, files in folders.items():
            f = volume.folder(g, folder_name)
            for number, data in files.items():
                name = number if isinstance(number, str) else ".%04d" % number
                volume.file(f, name, data)
    return volume


# ---------------------------------------------------------------- scenarios

def scenario_edges():
    """The walk's and the records' edge cases, one volume."""
    letters = [char_record(64 + 10 * i, ord(c)) for i, c in enumerate("ABCDEFGHIJKLMNOPQRSTUVWXYZ")]
    v = Volume()
    root = v.folder(0, "")
    top = v.folder(root, "")
    news = v.folder(top, "NEWS")
    msg = v.folder(news, "MESSAGE")
    mach = v.folder(news, "MACHINE")
    # 42: a row message read across 12 extents (10 in the entry, 2 in the overflow block).
    long_rows = [(100 + i, letters[:20]) for i in range(80)]
    v.file(msg, ".0042", message("TWELVE", 0x04, fonts=[1, 10000, 9999], rows=long_rows), split=12)
    v.file(msg, "0043", message("NO DOT"))
    # Kinds by flags.
    v.file(msg, ".0001", message("TYPE32", 0x24, fonts=[7], rows=[(50, letters[:2])]))
    v.file(msg, ".0002", message("ROWS", 0x04, rows=[(60, letters[:1])]))
    v.file(msg, ".0003", message("PICTURE", 0x00, picture=(30, 2, 2, pixels_abgr(2, 2, lambda x, y: (10 * x, 20 * y, 30, 255)))))
    v.file(msg, ".0004", message("NOPICTURE", 0x01, picture=(30, 1, 1, b"\xff\x01\x02\x03")))
    # The 0x7F end: the second character ends the message though its row counts three.
    v.file(msg, ".0005", message("END", 0x04, rows=[(70, [letters[0], char_record(80, ord("B"), end=0x7F), letters[2]]),
                                                    (90, letters[3:5])]))
    # A space before a character; flags 0x27 with every section; a 25 in the text header.
    v.file(msg, ".0006", message("SPACE", 0x04, rows=[(70, [letters[0], char_record(90, ord("C"), space=True)])]))
    v.file(msg, ".0007", message("ALL", 0x27, fonts=[2], rows=[(40, letters[:3])],
                                 colours=[[255, 0, 0, 128, 0, 0, 0, 0]] + [None] * 7,
                                 text_records=["FIRST", "SECOND"]))
    v.file(msg, ".0008", message("TEXT25", 0x20, text_records=["ONLY"], text_header_byte1=25))
    v.file(msg, ".0009", message("FLASH", 0x04, flash=1, rows=[(60, letters[:1])]))
    # Shadow fonts, code 3 and 2, height 60, size 4; a font without shapes though its table
    # has entries; an edge font.
    v.file(mach, ".0001", font("SHADOW3", "S3", height=60, direction=3, kind=0x20, size=4))
    v.file(mach, ".0002", font("SHADOW2", "S2", height=60, direction=2, kind=0x20, size=4))
    v.file(mach, ".0003", font("NOSHAPES", "", table={65: 0x42, 66: 0x46}, len258=0))
    v.file(mach, ".0010", font("EDGE", "E", height=40, kind=0x10, size=3))
    # An entry whose parent number is not below its own stays nameless (entry k names k+5).
    k = len(v.entries)
    v.add(Entry(parent=k + 5, data=b"x"))
    v.entries[msg].children.append((k, ".0077"))
    # Entry 0 has byte 123 zero, which ends nothing.
    v.entries[0].byte123 = 0
    return v


def scenario_early_end():
    """Entry 1 in use with byte 123 zero ends the directory before anything is catalogued."""
    v = Volume()
    catalogue_tree(v, {"NEWS": {"MESSAGE": {1: message("A")}}})
    v.entries[1].byte123 = 0
    return v


def scenario_short_signature():
    v = Volume(signature=b"SCRIBEVOL\0")
    catalogue_tree(v, {"NEWS": {"MESSAGE": {1: message("A")}}})
    return v


def scenario_long_signature():
    v = Volume(signature=b"SCRIBEVOL3 AND MORE")
    catalogue_tree(v, {"NEWS": {"MESSAGE": {1: message("A")}}})
    return v


def scenario_damage():
    """A file of 139 extents, a name record without NUL, a size past the disk's end."""
    v = Volume()
    root = v.folder(0, "")
    top = v.folder(root, "")
    g = v.folder(top, "BAD")
    msg = v.folder(g, "MESSAGE")
    v.file(msg, ".0001", message("GOOD", 0x04, rows=[(60, [char_record(10, 65)])]))
    v.add(Entry(parent=msg, extents=[(1, 1)] * 139))
    v.entries[msg].children.append((len(v.entries) - 1, ".0002"))
    v.add(Entry(parent=msg, extents=[(0x7FFFFFF0, 4)]))
    v.entries[msg].children.append((len(v.entries) - 1, ".0003"))
    v.add(Entry(parent=msg, data=message("NONUL")))
    v.entries[msg].children.append((len(v.entries) - 1, ".0004ABCDEFGHIJ"))
    return v


def scenario_pair(which):
    """Two small volumes for the window: messages and fonts in NEWS, fonts alone in SPORT."""
    letters = [char_record(64 + 20 * i, ord(c), slot=i % 2, colour=i % 2) for i, c in enumerate("HELLO")]
    groups = {
        "NEWS": {
            "MESSAGE": {1: message("HEADLINE", 0x25, fonts=[1, 2, 0xFFFF], rows=[(120, letters[:3]), (160, letters[3:])],
                                   colours=[[255, 0, 0, 128, 0, 0, 0, 0], [0, 255, 0, 0, 255, 255, 255, 0]] + [None] * 6),
                        2: message("BACKDROP", 0x00, picture=(100, 4, 3, pixels_abgr(4, 3, lambda x, y: (60 * x, 80 * y, 200, 255))))},
            "MACHINE": {1: font("HELV", "Helvetica 60", height=60, kind=0x10, size=2,
                                shapes=[(65, 3, 2, pixels_abgr(3, 2, lambda x, y: (255, 255, 255, 255)))]),
                        2: font("TIMES", "Times 40", height=40, kind=0x20, direction=5, size=3)},
        },
        "SPORT" if which == 1 else "WEATHER": {
            "MACHINE": {7: font("SCORE", "Score", height=50)},
        },
    }
    return catalogue_tree(Volume(), groups)


def scenario_big(messages=2000):
    """Many messages in one group, for the catalogue's speed."""
    files = {n: message("M%d" % n, 0x04, rows=[(60, [char_record(10, 65)])]) for n in range(1, messages + 1)}
    return catalogue_tree(Volume(), {"BIG": {"MESSAGE": files}})


def scenario_long_message(chars=300):
    letters = [char_record(20 + (i % 30) * 20, 65 + i % 26, slot=(i // 30) % 2, colour=(i // 60) % 2) for i in range(chars)]
    rows = [(60 + 40 * r, letters[30 * r:30 * (r + 1)]) for r in range((chars + 29) // 30)]
    groups = {"LONG": {"MESSAGE": {1: message("LONG", 0x24, fonts=[1, 2], rows=rows,
                                               colours=[[200, 0, 0, 100, 0, 0, 0, 0], [0, 200, 0, 0, 50, 50, 50, 0]] + [None] * 6)},
                       "MACHINE": {1: font("A", "A", height=50, kind=0x10, size=2), 2: font("B", "B", height=40)}}}
    return catalogue_tree(Volume(), groups)


def scenario_renumbered():
    """Messages out of order, a number met twice (the later file wins) and an entry that
    names the replaced file as its parent; a font number met twice."""
    v = Volume()
    root = v.folder(0, "")
    top = v.folder(root, "")
    g = v.folder(top, "NEWS")
    msg = v.folder(g, "MESSAGE")
    v.file(msg, ".0005", message("FIRST FIVE"))
    replaced = len(v.entries) - 1
    v.file(msg, ".0002", message("TWO"))
    v.file(msg, ".0005", message("SECOND FIVE"))
    v.file(msg, ".0001", message("ONE"))
    v.file(replaced, ".0009", message("UNDER FIVE"))
    mach = v.folder(g, "MACHINE")
    v.file(mach, ".0003", font("OLD", "Old"))
    v.file(mach, ".0003", font("NEW", "New"))
    return v


def scenario_shapes():
    """A font whose shapes have transparent lines above and below their opaque band."""
    def banded(width, height, first, last):
        return pixels_abgr(width, height, lambda x, y: (255, 255, 255, 255) if first <= y <= last else (0, 0, 0, 0))
    shapes = [(65, 3, 60, banded(3, 60, 0, 59)), (66, 4, 56, banded(4, 56, 10, 45)), (190, 2, 30, banded(2, 30, 0, 19))]
    groups = {"FACES": {"MACHINE": {1: font("SHAPES", "Shapes 60", height=60, shapes=shapes)}}}
    return catalogue_tree(Volume(), groups)


SCENARIOS = {
    "edges": scenario_edges,
    "early_end": scenario_early_end,
    "short_signature": scenario_short_signature,
    "long_signature": scenario_long_signature,
    "damage": scenario_damage,
    "first": lambda: scenario_pair(1),
    "second": lambda: scenario_pair(2),
    "big": scenario_big,
    "long_message": scenario_long_message,
    "shapes": scenario_shapes,
    "renumbered": scenario_renumbered,
}


def sample_files():
    """Single message and font files, the seeds of the file readers' fuzz target."""
    letters = [char_record(64 + 10 * i, ord(c), slot=i % 3, colour=i % 2, space=i == 2) for i, c in enumerate("SEEDS")]
    return {
        "row_message": message("ROWS", 0x04, fonts=[1, 2], rows=[(60, letters[:3]), (90, letters[3:] + [char_record(200, 65, end=0x7F)])]),
        "type32_all": message("ALL", 0x27, fonts=[3], rows=[(40, letters)], colours=[[255, 0, 0, 128, 9, 8, 7, 6]] * 8,
                              text_records=["ONE", "TWO"]),
        "picture": message("PICTURE", 0x00, picture=(40, 3, 2, pixels_abgr(3, 2, lambda x, y: (x * 80, y * 90, 30, 128)))),
        "shadow_font": font("SHADOW", "Shadow 60", height=60, direction=5, kind=0x20, size=3,
                            shapes=[(65, 2, 3, pixels_abgr(2, 3, lambda x, y: (255, 0, 0, 255))),
                                    (66, 1, 1, b"\xff\x00\x00\x00")]),
        "edge_font_offsets": font("EDGE", "Edge", height=40, kind=0x10, size=2, flags241=0x24, len234=16,
                                  shapes=[(190, 2, 2, pixels_abgr(2, 2, lambda x, y: (9, 9, 9, 255)))]),
    }


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--files":
        for name, data in sample_files().items():
            with open("%s/%s" % (sys.argv[2], name), "wb") as out:
                out.write(data)
        return 0
    if len(sys.argv) != 3 or sys.argv[1] not in SCENARIOS:
        sys.stderr.write("usage: foreign_volume_image.py {%s} <image>\n" % ",".join(sorted(SCENARIOS)))
        return 2
    image = SCENARIOS[sys.argv[1]]().build()
    with open(sys.argv[2], "wb") as out:
        out.write(image)
    return 0


if __name__ == "__main__":
    sys.exit(main())
