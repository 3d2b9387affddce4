#!/usr/bin/env python3
"""Fails when an include climbs a floor or crosses between floors the table does not join.

cmake/floors.txt names the floors (the same table CMake makes the libraries from): each
line the floor, the floors it stands on and the paths it holds; a file belongs to the floor
of the longest path that begins its own. This check reads every source and header under
the table's paths, resolves each include to a file of the tree (quoted or in angle brackets,
and the names `__has_include` asks for: the build's include path reaches the tree's folders
by either form), and names each one
whose floor is neither the file's own nor one the file's floor stands on (directly or
through the floors below): file, line, included header and both floors. A folder of the
tree with sources that no floor holds fails too.

A file may not name a higher floor's class either, not even through a forward declaration:
a `class X;` or `struct X;` (or a `class X*` in a declaration) in a file of one floor,
where every definition of X in the tree (`class X {`, `class X : ...`) stands on floors
the file's floor does not stand on, fails too: listed apart, with file, line, class and
both floors, and counted per pair of floors.

Nor may it ask for a higher floor's class by its name: a string literal naming a class that
only floors the file's floor does not stand on define, handed to a lookup by name
(`serial_class_find("X")`) or compared with an object's class name (`GetClassName() ==
"X"`, `strcmp(record->name, "X")`), fails too: such a file asks what a document is by a
name its floor cannot know, where it should ask the document through a virtual of its own
floor. Comments do not count; a name standing alone (a table's row) is not a lookup.

Usage: layers_check.py [--root DIR] [--table FILE]; exit status 1 with the includes and
declarations listed when any climbs or crosses, 0 otherwise.
"""

import argparse
import os
import re
import sys

SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".inc")
# `#include "x.h"`, `#include <x.h>` (the build's include path makes the tree's headers reach
# either form) and `__has_include(...)` of either form, which a header can be built on.
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"(?P<quoted>[^"]+)"|<(?P<angled>[^>]+)>)')
HAS_INCLUDE = re.compile(r'__has_include\s*\(\s*(?:"(?P<quoted>[^"]+)"|<(?P<angled>[^>]+)>)\s*\)')
# `class X;`, `struct X;`, `template <...> class X;` on a line of their own (a friend's
# declaration names a class without declaring it for the file).
FORWARD = re.compile(r"^\s*(?:template\s*<[^;{}]*>\s*)?(class|struct)\s+(\w+)\s*;")
# A class declared where it is used: `void f(class X* x)`.
ELABORATED = re.compile(r"(?<![\w:])(?:class|struct)\s+(\w+)\s*[*&]")
# The opening of a class's definition: its name (or OUTER::NAME) then its bases or its body.
DEFINITION = re.compile(
    r"^\s*(?:template\s*<[^;{}]*>\s*|typedef\s+)?(?:class|struct)\s+(?:\w+::)*(\w+)\s*(?:final\s*)?(?::(?!:)|\{)")
# A lookup by a class's name: the name handed to the class registry, or compared with an
# object's class name (either side of the comparison), or with a class record's name.
NAMED_LOOKUPS = [
    re.compile(r'\bserial_class_find\s*\(\s*"(\w+)"'),
    re.compile(r'\bGetClassName\s*\(\s*\)\s*[!=]=\s*(?:QStringLiteral\s*\(|QLatin1String\s*\(|u)?\s*"(\w+)"'),
    re.compile(r'(?:QStringLiteral\s*\(|QLatin1String\s*\(|u)?\s*"(\w+)"\s*\)?\s*[!=]=\s*[\w.>-]*GetClassName\s*\('),
    re.compile(r'\b(?:std::)?q?strcmp\s*\(\s*[\w.>-]*\bname\s*,\s*"(\w+)"\s*\)'),
]
LOOKUP_WORDS = re.compile(r"serial_class_find|GetClassName|strcmp")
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


def resolve(root, relative, header, angled=False):
    """The tree's file an include names, relative to the root; None for one outside it.
    A name in angle brackets is not looked for beside the including file."""
    directory = os.path.dirname(relative)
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


def read_lines(root, relative):
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
        return source.read().splitlines()


# A comment (to its line's end, or a block) or a string or character literal, whichever
# starts first: a comment's marks inside a literal are the literal's.
TOKEN = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.DOTALL)


def without_comments(text):
    """The lines of a source with its comments blanked out (a block comment keeps its line
    ends, so every line keeps its number); string and character literals stand as they are."""
    def blank(match):
        token = match.group(0)
        return token if token[0] in "\"'" else "\n" * token.count("\n")
    return TOKEN.sub(blank, text).split("\n")


def defined_classes(root, files, prefixes):
    """{class: the floors that define it} over the given files."""
    defined = {}
    for relative in files:
        floor = floor_of(relative, prefixes)
        for line in read_lines(root, relative):
            match = DEFINITION.match(line)
            if match:
                defined.setdefault(match.group(1), set()).add(floor)
    return defined


def foreign_lookups(root, table):
    """[(file, line, class, its floors, the file's floor)] for each lookup by name of a class
    that only floors the file's floor does not stand on define."""
    prefixes = [(path, name) for name, _, paths in table for path in paths]
    allowed = reachable(table)
    files = floor_files(root, prefixes)
    defined = defined_classes(root, files, prefixes)
    found = []
    for relative in files:
        text = "\n".join(read_lines(root, relative))
        if not LOOKUP_WORDS.search(text):
            continue
        floor = floor_of(relative, prefixes)
        for number, line in enumerate(without_comments(text), 1):
            if '"' not in line:
                continue
            names = []
            for lookup in NAMED_LOOKUPS:
                names.extend((match.start(), match.group(1)) for match in lookup.finditer(line))
            for _, name in sorted(names):
                floors = defined.get(name)
                if floors and not floors & allowed[floor]:
                    found.append((relative, number, name, sorted(floors), floor))
    return found


def foreign_declarations(root, table):
    """[(file, line, class, its floors, the file's floor)] for each forward declaration of a
    class that only floors the file's floor does not stand on define."""
    prefixes = [(path, name) for name, _, paths in table for path in paths]
    allowed = reachable(table)
    files = floor_files(root, prefixes)
    defined = {}
    declared = []
    for relative in files:
        floor = floor_of(relative, prefixes)
        for number, line in enumerate(read_lines(root, relative), 1):
            match = DEFINITION.match(line)
            if match:
                defined.setdefault(match.group(1), set()).add(floor)
                continue
            match = FORWARD.match(line)
            if match:
                declared.append((relative, number, match.group(2), floor))
            elif not line.lstrip().startswith("//"):
                declared.extend((relative, number, name, floor) for name in ELABORATED.findall(line))
    found = []
    for relative, number, name, floor in declared:
        floors = defined.get(name)
        if floors and not floors & allowed[floor]:
            found.append((relative, number, name, sorted(floors), floor))
    return found


def included_names(line):
    """[(header, angled)] for the includes a line names: an include directive, or the
    names its `__has_include` tests ask for."""
    names = []
    match = INCLUDE.match(line)
    if match:
        names.append((match.group("quoted") or match.group("angled"), match.group("angled") is not None))
    elif "__has_include" in line:
        names.extend((m.group("quoted") or m.group("angled"), m.group("angled") is not None)
                     for m in HAS_INCLUDE.finditer(line))
    return names


def findings(root, table):
    prefixes = [(path, name) for name, _, paths in table for path in paths]
    allowed = reachable(table)
    found = []
    # Every folder of the tree with code stands on some floor.
    for entry in sorted(os.listdir(root)):
        if NOT_SOURCE.match(entry) or not os.path.isdir(os.path.join(root, entry)):
            continue
        if floor_of(entry, prefixes) is None and any(
                name.endswith(SOURCE_ENDINGS) for _, _, names in os.walk(os.path.join(root, entry)) for name in names):
            found.append(f"{entry}/: no floor of the table holds this folder")
    for relative in floor_files(root, prefixes):
        floor = floor_of(relative, prefixes)
        for number, line in enumerate(read_lines(root, relative), 1):
            for header, angled in included_names(line):
                target = resolve(root, relative, header, angled)
                if target is None:
                    continue
                target_floor = floor_of(target, prefixes)
                if target_floor is None:
                    found.append(f"{relative}:{number}: includes {header}, which no floor holds")
                elif target_floor not in allowed[floor]:
                    found.append(f"{relative}:{number}: includes {header} of the floor {target_floor}, "
                                 f"which the floor {floor} does not stand on")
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--table")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    table = read_table(args.table or os.path.join(root, "cmake", "floors.txt"))
    found = findings(root, table)
    for line in found:
        print(line)
    # The classes of higher floors named through forward declarations, and those asked for by
    # name, each listed apart.
    declared = foreign_declarations(root, table)
    print_foreign("forward declarations", declared, "declares {name} of the floor {floors}", "forward declaration(s)")
    looked_up = foreign_lookups(root, table)
    print_foreign("lookups by name", looked_up, "looks up {name} of the floor {floors} by name", "lookup(s) by name")
    if found or declared or looked_up:
        print(f"layers_check: {len(found)} include(s), {len(declared)} forward declaration(s) and "
              f"{len(looked_up)} lookup(s) by name climb or cross the floors of cmake/floors.txt")
        return 1
    print(f"layers_check: the includes, declarations and lookups by name keep the floors "
          f"({' < '.join(name for name, _, _ in table)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
