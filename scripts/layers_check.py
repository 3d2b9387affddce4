#!/usr/bin/env python3
"""Fails when an include climbs a floor or crosses between floors the table does not join.

cmake/floors.txt names the floors (the same table CMake makes the libraries from): each
line the floor, the floors it stands on and the paths it holds; a file belongs to the floor
of the longest path that begins its own. This check reads every source and header under
the table's paths as the compiler reads them (source_text.py: continued lines joined,
comments gone, literals told apart from code), resolves each include to a file of the tree
(quoted or in angle brackets, `#include_next` as `#include`, and the names `__has_include`
asks for: the build's include path reaches the tree's folders by either form), and names
each one whose floor is neither the file's own nor one the file's floor stands on (directly
or through the floors below): file, line, included header and both floors. A computed
include (`#include NAME`) is read through the tree's definitions of NAME; it may name only
a header outside the tree (a system header, or one of the macros a system library names
its headers by, as FreeType's FT_*_H), and fails otherwise, as does one the check cannot
read. A folder of the tree with sources that no floor holds fails too.

A file may not name a higher floor's class either, not even through a forward declaration:
a `class X;` or `struct X;` (or a `class X*` in a declaration) in a file of one floor,
where every definition of X in the tree (`class X {`, `class X : ...`) stands on floors
the file's floor does not stand on, fails too: listed apart, with file, line, class and
both floors, and counted per pair of floors.

Nor may it ask for a higher floor's class by its name or by its code. By name: a string
literal naming a class that only floors the file's floor does not stand on define, handed
to a lookup by name (`serial_class_find("X")`), compared with an object's class name
(`GetClassName() == "X"`) or with a class record's name (`strcmp(record->name, "X")`,
`std::string_view(object->GetSerialClass()->name) == "X"`). By code: a
`kclass_code("xxxx")` whose class (by the class table's rows, `IMPLEMENT_KCLASS` and
`RegisterKClass`) only such floors define. Such a file asks what an object is by a name
its floor cannot know, where it should ask the object through a virtual or a hook of its
own floor. A lookup is judged over its whole statement, whatever lines it takes.

What names classes as data is no lookup: the class table (core/kclass_table.cpp, the
codes and names files are read by) is rows of literals, and a code that is the type tag of
a row of the language's tables (the class a parameter accepts: a braced row, or a row
macro's arguments, that begins with its name as `u"..."`) passes. So does a name standing
alone (a table's row) and anything in a comment.

Usage: layers_check.py [--root DIR] [--table FILE]; exit status 1 with the includes,
declarations and lookups listed when any climbs or crosses, 0 otherwise.
"""

import argparse
import functools
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_text import read_source  # noqa: E402

SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".inc")
# An include directive, `#include_next` read as one: what follows it is a header's name
# in either form (the build's include path makes the tree's headers reach either) or, for
# a computed include, a macro.
INCLUDE = re.compile(r"^[ \t]*(?P<hash>#)[ \t]*include(?:_next)?\b[ \t]*(?P<rest>[^\n]*?)[ \t]*$", re.MULTILINE)
HEADER_NAME = re.compile(r'^(?:"(?P<quoted>[^"]+)"|<(?P<angled>[^>]+)>)')
# `__has_include(...)` of either form, which a header can be built on.
HAS_INCLUDE = re.compile(r'__has_include(?:_next)?\s*\(\s*(?:"(?P<quoted>[^"]+)"|<(?P<angled>[^>]+)>)\s*\)')
# An object-like macro's definition (a function-like one has its parenthesis right after
# its name): a computed include is read through them.
DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(?P<name>\w+)(?P<function>\()?[ \t]*(?P<body>[^\n]*?)[ \t]*$",
                    re.MULTILINE)
# The macros through which system libraries name their own headers (FreeType's
# `#include FT_FREETYPE_H`, defined by <ft2build.h>).
SYSTEM_HEADER_MACROS = re.compile(r"^FT_\w+_H$")
# `class X;`, `struct X;`, `template <...> class X;` on a line of their own (a friend's
# declaration names a class without declaring it for the file).
FORWARD = re.compile(r"^[ \t]*(?:template\s*<[^;{}]*>\s*)?(class|struct)\s+(\w+)\s*;", re.MULTILINE)
# A class declared where it is used: `void f(class X* x)` (not after a word or a scope:
# `subclass X*` is none; tested apart, which keeps the search fast).
ELABORATED = re.compile(r"(?:class|struct)\s+(\w+)\s*[*&]")
# The opening of a class's definition: its name (or OUTER::NAME) then its bases or its body.
DEFINITION = re.compile(r"^[ \t]*(?:template\s*<[^;{}]*>\s*|typedef\s+)?(?:class|struct)\s+(?:\w+::)*(\w+)\s*"
                        r"(?:final\s*)?(?::(?!:)|\{)", re.MULTILINE)
# A class's definition inside a macro's body, the class named by a parameter.
MACRO_DEFINITION = re.compile(r"(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::(?!:)|\{)")
# The macros that define a class's record (the class standing on the floor of the file
# that uses them): the index of the parameter naming the class.
RECORD_MACROS = {"IMPLEMENT_KCLASS": 0, "IMPLEMENT_SERIAL_CLASS": 0, "IMPLEMENT_DYNAMIC_CLASS": 0,
                 "IMPLEMENT_MARKER_CLASS": 0, "DEFINE_SERIAL_CLASS_RECORD": 0}

# A lookup by a class's name, matched over a statement (`\s` takes its line ends): the
# name handed to the class registry, compared (either side) with an object's class name
# or a class record's name, or handed to a string comparison with one. The name is a
# literal, maybe wrapped in a string type or suffixed; the other side ends in the record's
# `name` or in `GetClassName()`, maybe through conversions.
LITERAL = (r"(?:(?:QStringLiteral|QLatin1String|QLatin1StringView|QString|QStringView|QAnyStringView|QByteArray"
           r"|QByteArrayView|QString::fromLatin1|QString::fromUtf8|(?:std::)?string|(?:std::)?string_view)\s*\(\s*)?"
           r'(?:u8|u|U|L)?"(?P<name>\w+)"(?:sv|s|_L1|_s)?(?:\s*\))*')
CLASS_NAME_END = (r"(?:\bname(?:\s*\(\s*\))?|\bGetClassName\s*\(\s*\)|\bClassName\s*\(\s*\))"
                  r"(?:\s*(?:\.|->)\s*\w+\s*\(\s*\))*(?:\s*\))*")
CLASS_NAME_OPERAND = r"[\w:.\->()\[\]*\s]{0,160}?(?:\bname\b|\bGetClassName\s*\(|\bClassName\s*\()"
CLASS_NAME_ARGUMENT = (r"[\w:.\->()\[\]*&\s]{0,160}?(?:\bname\b|\bGetClassName\s*\(\s*\))"
                       r"(?:\s*(?:\.|->)\s*\w+\s*\(\s*\))*")
STRING_COMPARISON = r"\b(?:std::)?(?:q?strn?cmp|strn?casecmp|qstrn?icmp|wcscmp)\s*\(\s*"
NAMED_LOOKUPS = [
    re.compile(r"\bserial_class_find\s*\(\s*" + LITERAL),
    re.compile(CLASS_NAME_END + r"\s*[!=]=\s*" + LITERAL),
    re.compile(LITERAL + r"\s*[!=]=\s*" + CLASS_NAME_OPERAND),
    re.compile(CLASS_NAME_END + r"\s*(?:\.|->)\s*compare\s*\(\s*" + LITERAL),
    re.compile(STRING_COMPARISON + CLASS_NAME_ARGUMENT + r"\s*,\s*" + LITERAL),
    re.compile(STRING_COMPARISON + LITERAL + r"\s*,\s*" + CLASS_NAME_ARGUMENT),
]
# A literal that may name a class.
NAME_LITERAL = re.compile(r'"([A-Za-z_]\w*)"')
# A lookup by a class's code.
CODE_LOOKUP = re.compile(r'\bkclass_code\s*\(\s*"(?P<code>[^"\\\n]{1,4})"\s*\)')
# Where the tree gives a class's code: the class table's rows (in the file that defines
# `kclass_table[]`), a record's definition and a registration by hand.
CLASS_TABLE = re.compile(r"\bkclass_table\s*\[\s*\]\s*=")
CLASS_TABLE_ROW = re.compile(r'\{\s*"(?P<code>[^"\\\n]{1,4})"\s*,\s*"(?P<name>\w+)"\s*\}')
CODE_GIVEN = [
    re.compile(r'\bIMPLEMENT_KCLASS\s*\(\s*(?P<name>\w+)\s*,[^,;]*,[^,;]*,\s*"(?P<code>[^"\\\n]{1,4})"\s*\)'),
    re.compile(r'\bIMPLEMENT_MARKER_CLASS\s*\(\s*(?P<name>\w+)\s*,[^,;]*,\s*"(?P<code>[^"\\\n]{1,4})"\s*\)'),
    re.compile(r'\bRegisterKClass\s*\(\s*&\s*(?P<name>\w+)::\w+\s*,\s*kclass_code\s*\(\s*"(?P<code>[^"\\\n]{1,4})"'),
]
# The opening of a row of the language's tables: a braced row or a row macro's arguments
# that begin with the row's name as a UTF-16 literal.
ROW_START = re.compile(r'\s*u"')
ROW_MACRO = re.compile(r"\b[A-Z][A-Z0-9_]*\s*$")
# Folders of the tree that hold no code of the program: its builds, and what is not source.
NOT_SOURCE = re.compile(r"^(build.*|\..*|cmake|help|samples|scripts)$")


def read_table(path):
    """[(floor, stands_on, paths)] in the table's order; a floor may take several lines."""
    floors = {}
    order = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) < 3:
                sys.exit(f"{path}:{number}: a floor line needs a floor, what it stands on and its paths")
            name, below, paths = fields[0], fields[1], fields[2:]
            if name not in floors:
                floors[name] = (set(), [])
                order.append(name)
            if below != "-":
                for floor in below.split(","):
                    if floor not in floors:
                        sys.exit(f"{path}:{number}: {name} stands on {floor}, which no line above names")
                    floors[name][0].add(floor)
            floors[name][1].extend(p.rstrip("/") for p in paths)
    return [(name, floors[name][0], floors[name][1]) for name in order]


def reachable(table):
    """{floor: the floors its files may include: its own and every one below it}."""
    below = {name: stands_on for name, stands_on, _ in table}
    allowed = {}
    for name, _, _ in table:
        seen = {name}
        todo = [name]
        while todo:
            for floor in below[todo.pop()]:
                if floor not in seen:
                    seen.add(floor)
                    todo.append(floor)
        allowed[name] = seen
    return allowed


def floor_of(relative, prefixes):
    best = None
    for prefix, floor in prefixes:
        if relative == prefix or relative.startswith(prefix + "/"):
            if best is None or len(prefix) > len(best[0]):
                best = (prefix, floor)
    return best[1] if best else None


def resolve(root, directory, header, angled=False):
    """The tree's file an include in a file of the directory names, relative to the root;
    None for one outside it. A name in angle brackets is not looked for beside the file."""
    candidates = [header] if angled else [header, os.path.join(directory, header)]
    # The include folders the build gives: the root, the tests' and the plug-ins' own.
    candidates += [os.path.join("tests", header), os.path.join("plugins", header)]
    for candidate in candidates:
        candidate = os.path.normpath(candidate)
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def floor_files(root, prefixes):
    """Every source and header under the table's paths, relative to the root."""
    files = set()
    for path, _ in prefixes:
        full = os.path.join(root, path)
        if os.path.isfile(full):
            files.add(path)
        for directory, _, names in os.walk(full):
            for name in names:
                if name.endswith(SOURCE_ENDINGS):
                    files.add(os.path.relpath(os.path.join(directory, name), root))
    return sorted(files)


class Tree:
    """The tree's floors and its sources, each read once as the compiler reads it."""

    def __init__(self, root, table):
        self.root = root
        self.table = table
        self.prefixes = [(path, name) for name, _, paths in table for path in paths]
        self.allowed = reachable(table)
        self.files = floor_files(root, self.prefixes)
        self.sources = {relative: read_source(os.path.join(root, relative)) for relative in self.files}
        self.floor_of = functools.lru_cache(maxsize=None)(lambda relative: floor_of(relative, self.prefixes))
        self.floors = {relative: self.floor_of(relative) for relative in self.files}
        self.defined = {}
        self.macros = {}
        # The macros that define a class named by one of their parameters: {macro: its index}.
        class_macros = dict(RECORD_MACROS)
        for relative, source in self.sources.items():
            for match in DEFINITION.finditer(source.code):
                self.defined.setdefault(match.group(1), set()).add(self.floors[relative])
            if "define" not in source.code:
                continue
            for match in DEFINE.finditer(source.code):
                if not match.group("function"):
                    self.macros.setdefault(match.group("name"), []).append(match.group("body"))
                    continue
                self.macros.setdefault(match.group("name"), []).append(None)
                parameters, _, body = match.group("body").partition(")")
                parameters = [parameter.strip() for parameter in parameters.split(",")]
                for defined in MACRO_DEFINITION.finditer(body):
                    if defined.group(1) in parameters:
                        class_macros.setdefault(match.group("name"), parameters.index(defined.group(1)))
        # A class defined by a macro's use stands on the floor of the file that uses it.
        use = re.compile(r"^[ \t]*(" + "|".join(sorted(class_macros)) + r")\s*\(\s*([^\n]*)$", re.MULTILINE)
        for relative, source in self.sources.items():
            if not any(macro in source.code for macro in class_macros):
                continue
            for match in use.finditer(source.code):
                arguments = [argument.strip() for argument in match.group(2).split(",")]
                index = class_macros[match.group(1)]
                if index < len(arguments) and re.fullmatch(r"\w+", arguments[index].rstrip(")").strip()):
                    self.defined.setdefault(arguments[index].rstrip(")").strip(), set()).add(self.floors[relative])
        # The file an include names, by the including file's directory (beside which a
        # quoted name is looked for first), the name and its form.
        self.resolved = functools.lru_cache(maxsize=None)(
            lambda directory, header, angled: resolve(root, directory, header, angled))
        self._foreign = {}

    def foreign_floors(self, name, floor):
        """The floors that define the class when none of them is one the floor stands on."""
        floors = self.defined.get(name)
        return sorted(floors) if floors and not floors & self.allowed[floor] else None

    def foreign_names(self, floor):
        """The classes only floors the floor does not stand on define."""
        if floor not in self._foreign:
            self._foreign[floor] = {name for name, floors in self.defined.items()
                                    if not floors & self.allowed[floor]}
        return self._foreign[floor]


def expansions(tree, name, depth=0):
    """What a computed include's macro names: [header name as written] through the tree's
    definitions of it, or None when a definition names no header the check can read."""
    if depth > 8:
        return None
    bodies = tree.macros.get(name)
    if not bodies:
        return [] if SYSTEM_HEADER_MACROS.match(name) else None
    names = []
    for body in bodies:
        if body is None:
            return None
        if HEADER_NAME.match(body) and HEADER_NAME.match(body).end() == len(body):
            names.append(body)
        elif re.fullmatch(r"\w+", body):
            further = expansions(tree, body, depth + 1)
            if further is None:
                return None
            names.extend(further)
        else:
            return None
    return names


def judge_include(tree, relative, where, header, angled, found):
    """Adds what is wrong with an include of header at where (source, offset) to found."""
    floor = tree.floors[relative]
    target = tree.resolved(os.path.dirname(relative) if not angled else "", header, angled)
    if target is None:
        return
    target_floor = tree.floor_of(target)
    if target_floor is None:
        found.append(f"{relative}:{line_of(where)}: includes {header}, which no floor holds")
    elif target_floor not in tree.allowed[floor]:
        found.append(f"{relative}:{line_of(where)}: includes {header} of the floor {target_floor}, "
                     f"which the floor {floor} does not stand on")


def findings(tree):
    found = []
    root = tree.root
    # Every folder of the tree with code stands on some floor.
    for entry in sorted(os.listdir(root)):
        if NOT_SOURCE.match(entry) or not os.path.isdir(os.path.join(root, entry)):
            continue
        if floor_of(entry, tree.prefixes) is None and any(
                name.endswith(SOURCE_ENDINGS) for _, _, names in os.walk(os.path.join(root, entry)) for name in names):
            found.append(f"{entry}/: no floor of the table holds this folder")
    for relative, source in tree.sources.items():
        places = []
        for match in INCLUDE.finditer(source.code):
            places.append((match.start("hash"), match.group("rest"), None))
        if "__has_include" in source.code:
            for match in HAS_INCLUDE.finditer(source.code):
                places.append((match.start(), match.group("quoted") or match.group("angled"),
                               match.group("angled") is not None))
        for at, header, angled in sorted(places):
            if angled is None:
                judge_written_include(tree, relative, (source, at), header, found)
            else:
                judge_include(tree, relative, (source, at), header, angled, found)
    return found


def line_of(where):
    """The line of a place (source, offset)."""
    source, at = where
    return source.line_of(at)


def judge_written_include(tree, relative, where, rest, found):
    """An include directive: a header's name, or a computed include read through its macro."""
    written = HEADER_NAME.match(rest)
    if written:
        judge_include(tree, relative, where, written.group("quoted") or written.group("angled"),
                      written.group("angled") is not None, found)
        return
    names = expansions(tree, rest) if re.fullmatch(r"\w+", rest) else None
    inside = []
    for name in names or []:
        header = HEADER_NAME.match(name)
        angled = header.group("angled") is not None
        header = header.group("quoted") or header.group("angled")
        if tree.resolved(os.path.dirname(relative) if not angled else "", header, angled) is not None:
            inside.append((header, angled))
    before = len(found)
    for header, angled in inside:
        judge_include(tree, relative, where, header, angled, found)
    if names is None or (inside and len(found) == before):
        found.append(f"{relative}:{line_of(where)}: includes {rest or 'nothing'}, a computed include that names no "
                     f"system header")


def foreign_lookups(tree):
    """[(file, line, class, its floors, the file's floor)] for each lookup by name of a class
    that only floors the file's floor does not stand on define."""
    found = []
    for relative, source in tree.sources.items():
        floor = tree.floors[relative]
        foreign = tree.foreign_names(floor)
        if not any(name in foreign for name in NAME_LITERAL.findall(source.code)):
            continue
        names = {}
        for lookup in NAMED_LOOKUPS:
            for match in lookup.finditer(source.code):
                names[match.start("name")] = (match.start(), match.group("name"))
        for at in sorted(names):
            start, name = names[at]
            floors = tree.foreign_floors(name, floor)
            if floors:
                found.append((relative, source.line_of(start), name, floors, floor))
    return found


def class_codes(tree):
    """{code: the classes the tree gives it to}."""
    codes = {}
    for source in tree.sources.values():
        code = source.code
        if CLASS_TABLE.search(code):
            for row in CLASS_TABLE_ROW.finditer(code):
                codes.setdefault(row.group("code"), set()).add(row.group("name"))
        if "IMPLEMENT_" in code or "RegisterKClass" in code:
            for given in CODE_GIVEN:
                for match in given.finditer(code):
                    codes.setdefault(match.group("code"), set()).add(match.group("name"))
    return codes


def in_language_row(skeleton, offset):
    """Whether the text at offset is an element of a row of the language's tables."""
    depth = 0
    at = offset - 1
    while at >= 0:
        mark = skeleton[at]
        if mark in ")]}":
            depth += 1
        elif mark in "([{":
            if depth == 0:
                break
            depth -= 1
        elif mark == ";" and depth == 0:
            return False
        at -= 1
    if at < 0 or not ROW_START.match(skeleton, at + 1):
        return False
    return skeleton[at] == "{" or (skeleton[at] == "(" and ROW_MACRO.search(skeleton[max(0, at - 80):at]) is not None)


def foreign_codes(tree):
    """[(file, line, class (code), its floors, the file's floor)] for each lookup by code of a
    class that only floors the file's floor does not stand on define, outside the rows of
    the language's tables."""
    codes = class_codes(tree)
    found = []
    for relative, source in tree.sources.items():
        if "kclass_code" not in source.code:
            continue
        floor = tree.floors[relative]
        for match in CODE_LOOKUP.finditer(source.code):
            code = match.group("code")
            names = sorted(codes.get(code, ()))
            floors = set()
            for name in names:
                floors |= tree.defined.get(name, set())
            if not floors or floors & tree.allowed[floor] or in_language_row(source.skeleton, match.start()):
                continue
            found.append((relative, source.line_of(match.start()), f'{"/".join(names)} ("{code}")', sorted(floors),
                          floor))
    return found


def foreign_declarations(tree):
    """[(file, line, class, its floors, the file's floor)] for each forward declaration of a
    class that only floors the file's floor does not stand on define."""
    found = []
    for relative, source in tree.sources.items():
        floor = tree.floors[relative]
        code = source.code
        # A line that declares a class ahead names only that class; one that defines a class
        # declares none.
        names = [(match.start(2), match.group(2)) for match in FORWARD.finditer(code)]
        taken = {code.rfind("\n", 0, at) for at, _ in names}
        taken |= {code.rfind("\n", 0, match.start(1)) for match in DEFINITION.finditer(code)}
        names += [(match.start(1), match.group(1)) for match in ELABORATED.finditer(code)
                  if code.rfind("\n", 0, match.start()) not in taken
                  and (match.start() == 0 or not (code[match.start() - 1].isalnum() or code[match.start() - 1] in "_:"))]
        for at, name in sorted(names):
            floors = tree.foreign_floors(name, floor)
            if floors:
                found.append((relative, source.line_of(at), name, floors, floor))
    return found


def print_foreign(kind, found, what, counted):
    """Lists the classes of higher floors a file names in one kind of use (what, with the class's
    name and floors), then how many each floor names of each floor it does not stand on."""
    if not found:
        return
    print(f"layers_check: {kind} of classes the file's floor does not stand on:")
    pairs = {}
    for relative, number, name, floors, floor in found:
        print(f"{relative}:{number}: " + what.format(name=name, floors=", ".join(floors))
              + f", which the floor {floor} does not stand on")
        for defining in floors:
            pairs[(floor, defining)] = pairs.get((floor, defining), 0) + 1
    for (floor, defining), count in sorted(pairs.items()):
        print(f"layers_check: {floor} -> {defining}: {count} {counted}")


def tree_and_table(arguments, description):
    """The root and the floors' table a check of the tree is run on (--root, --table)."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--table")
    args = parser.parse_args(arguments)
    root = os.path.abspath(args.root)
    return root, read_table(args.table or os.path.join(root, "cmake", "floors.txt"))


def main(arguments=None):
    root, table = tree_and_table(arguments, __doc__.splitlines()[0])
    tree = Tree(root, table)
    found = findings(tree)
    for line in found:
        print(line)
    # The classes of higher floors named through forward declarations, and those asked for by
    # name and by code, each listed apart.
    declared = foreign_declarations(tree)
    print_foreign("forward declarations", declared, "declares {name} of the floor {floors}", "forward declaration(s)")
    looked_up = foreign_lookups(tree)
    print_foreign("lookups by name", looked_up, "looks up {name} of the floor {floors} by name", "lookup(s) by name")
    by_code = foreign_codes(tree)
    print_foreign("lookups by code", by_code, "looks up {name} of the floor {floors} by its code", "lookup(s) by code")
    if found or declared or looked_up or by_code:
        print(f"layers_check: {len(found)} include(s), {len(declared)} forward declaration(s), "
              f"{len(looked_up)} lookup(s) by name and {len(by_code)} lookup(s) by code climb or cross the floors "
              f"of cmake/floors.txt")
        return 1
    print(f"layers_check: the includes, declarations and lookups by name and code keep the floors "
          f"({' < '.join(name for name, _, _ in table)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
