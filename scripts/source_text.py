"""A C++ source read as the compiler reads it before it looks at the words: continued lines
joined, comments gone, literals told apart from code.

The checks of the tree (layers_check.py, load_time_check.py) match their patterns on this
text, not on the file's lines: an include or a call written over a line continuation, after
a comment, or with a comment's marks inside a string reads the same as written plainly.

- Lines ending in a backslash (spaces after it allowed, as the compiler allows them) are
  joined with the next before anything else, so a `//` comment so continued goes on too.
- A comment becomes one space. The line ends a block comment spans move to the end of the
  line it ends on, so what follows the comment stays on the line it starts: `/* x */
  #include` is a directive as it is to the compiler, and every other line keeps its number.
- String and character literals stand as written in `code`; in `skeleton` their insides are
  blanked (same length), so brackets, semicolons and words inside them count for nothing.
  A raw string's insides are blanked in both (its lines ends kept): it is text, never code
  or a name to match. A quote between digits (`1'000`) is a digit separator.
"""

import bisect
import re

# Where a comment, a string or a character literal may begin.
OPENING = re.compile(r"//|/\*|\"|'")
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"?')
CHARACTER = re.compile(r"'(?:\\.|[^'\\\n])*'?")
RAW_PREFIX = re.compile(r"(?<![\w])(?:u8|u|U|L)?R\"")
RAW_DELIMITER = re.compile(r'"([^()\\\s"]{0,16})\(')
# A backslash ending a line (spaces after it allowed, as the compiler allows them) and the
# line end: the line goes on on the next.
CONTINUATION = re.compile(r"\\[ \t]*\n")


def _raw_string_at(text, quote):
    """The end of a raw string literal whose quote stands at quote; None when the quote
    opens no raw string."""
    for back in (1, 2, 3):
        start = quote - back
        if start >= 0 and text[start:quote].endswith("R") and RAW_PREFIX.match(text, start) \
                and RAW_PREFIX.match(text, start).end() == quote + 1:
            delimiter = RAW_DELIMITER.match(text, quote)
            if not delimiter:
                return None
            close = text.find(")" + delimiter.group(1) + '"', delimiter.end())
            return len(text) if close < 0 else close + len(delimiter.group(1)) + 2
    return None


def _digit_separator(text, quote):
    """Whether the quote at quote stands inside a number (`1'000`, `0xFF'FF`)."""
    start = quote
    while start > 0 and (text[start - 1].isalnum() or text[start - 1] in "_.'"):
        start -= 1
    return start < quote and text[start].isdigit()


def strip(text):
    """(code, skeleton, marks) of a text whose lines are already joined (see the module's
    note); marks are [(offset in code, offset in text)] where each piece of code starts."""
    code = []
    skeleton = []
    marks_out = []
    marks_in = []
    written = 0
    moved_line_ends = 0
    position = 0
    length = len(text)

    def emit(piece, blank, origin):
        nonlocal written
        if not piece:
            return
        marks_out.append(written)
        marks_in.append(origin)
        code.append(piece)
        skeleton.append(blank)
        written += len(piece)

    def plain(upto):
        # The code between two tokens, with the line ends of the comments before it put back
        # at its first line end.
        nonlocal moved_line_ends
        piece = text[position:upto]
        at = piece.find("\n") if moved_line_ends else -1
        if at >= 0:
            emit(piece[:at], piece[:at], position)
            emit("\n" * (moved_line_ends + 1), "\n" * (moved_line_ends + 1), position + at)
            emit(piece[at + 1:], piece[at + 1:], position + at + 1)
            moved_line_ends = 0
        else:
            emit(piece, piece, position)

    while position < length:
        opening = OPENING.search(text, position)
        if not opening:
            break
        start = opening.start()
        token = opening.group()
        if token == "//":
            end = text.find("\n", start)
            end = length if end < 0 else end
            plain(start)
            emit(" ", " ", start)
        elif token == "/*":
            end = text.find("*/", start + 2)
            end = length if end < 0 else end + 2
            plain(start)
            emit(" ", " ", start)
            moved_line_ends += text.count("\n", start, end)
        elif token == '"':
            raw_end = _raw_string_at(text, start)
            plain(start)
            if raw_end is not None:
                end = raw_end
                blank = '"' + "".join("\n" if c == "\n" else " " for c in text[start + 1:end - 1]) + '"'
                emit(blank, blank, start)
            else:
                end = STRING.match(text, start).end()
                emit(text[start:end], '"' + " " * max(0, end - start - 2) + ('"' if end - start > 1 else ""), start)
        elif _digit_separator(text, start):
            end = start + 1
            plain(end)
        else:
            end = CHARACTER.match(text, start).end()
            plain(start)
            emit(text[start:end], "'" + " " * max(0, end - start - 2) + ("'" if end - start > 1 else ""), start)
        position = end
    plain(length)
    if moved_line_ends:
        emit("\n" * moved_line_ends, "\n" * moved_line_ends, length)
    return "".join(code), "".join(skeleton), (marks_out, marks_in)


class SourceText:
    """A source as the compiler reads it: `code` and `skeleton` (see strip), and the physical
    line any offset of them stands on."""

    def __init__(self, raw):
        self._raw = raw.replace("\r\n", "\n") if "\r" in raw else raw
        # The continued lines joined; where each join stands in the joined text, and how many
        # characters the joins up to it took out.
        pieces = []
        self._joins = []
        self._taken = []
        last = 0
        for join in CONTINUATION.finditer(self._raw):
            pieces.append(self._raw[last:join.start()])
            self._joins.append(join.start() - (self._taken[-1] if self._taken else 0))
            self._taken.append((self._taken[-1] if self._taken else 0) + join.end() - join.start())
            last = join.end()
        pieces.append(self._raw[last:])
        self.code, self.skeleton, (self._marks_out, self._marks_in) = strip("".join(pieces))
        self._line_ends = None

    def line_of(self, offset):
        """The physical line of the file that holds the code at offset."""
        index = bisect.bisect_right(self._marks_out, offset) - 1
        joined = self._marks_in[index] + offset - self._marks_out[index] if index >= 0 else 0
        join = bisect.bisect_right(self._joins, joined) - 1
        written = joined + (self._taken[join] if join >= 0 else 0)
        if self._line_ends is None:
            self._line_ends = [end.start() for end in re.finditer("\n", self._raw)]
        return bisect.bisect_left(self._line_ends, written) + 1


def read_source(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        return SourceText(source.read())
