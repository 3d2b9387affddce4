#!/usr/bin/env python3
"""Fails when a file of the program registers something as the program loads.

Registration is the composition's alone: `compose_program()` calls each floor's
registration in one explicit order. A file that registered while the program loaded would
do so in an order no list states, before the composition began, and, in a library linked
without its whole archive, not at all: its rows would silently be missing from the program.

This check reads every source and header of the program's floors (cmake/floors.txt, not
the tests, benchmarks and fuzz targets, nor plugins/: a library another program loads
keeps its load hook) as the compiler reads them (source_text.py) and names, with file and
line:

- a namespace-scope variable (or a class's static inline member) whose initialiser reaches
  a registration: `static bool s = register_rows();`, `const int s = (install_x(), 0);`,
  an immediately called lambda, a lambda handed to a call, or a function of the same file
  that reaches one, however deep;
- a namespace-scope object whose class's constructor (defined in the same file) reaches one;
- a function marked to run as the library loads (`__attribute__((constructor))`,
  `[[gnu::constructor]]`, a pointer placed in `.init_array`);
- a macro whose body, used at namespace scope, would do either.

A registration is a call of `register_*`, `*_register*`, `install_*`, `Register*` or
`Install*` (`serial_class_register`, `RegisterKClass`, `register_command_table`, ...).
What a `constexpr` or `constinit` initialiser computes is done while compiling, not as the
program loads; a lambda stored as a value (a table's row) runs only when called.

Usage: load_time_check.py [--root DIR] [--table FILE]; exit status 1 with the places
listed when any registers as the program loads, 0 otherwise.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from layers_check import SOURCE_ENDINGS, tree_and_table  # noqa: E402
from source_text import SourceText  # noqa: E402

# The table's paths that hold no code of the program.
NOT_PROGRAM = re.compile(r"^(tests|bench|fuzz|plugins)(/|$)")
REGISTRATION = re.compile(r"\b(?:\w*_)?(?:register|install)(?:_\w*)?\s*\(|\b(?:Register|Install)\w*\s*\(")
LOAD_HOOK = re.compile(r"__attribute__\s*\(\(\s*(?:__)?constructor(?:__)?\b|\[\[\s*gnu::constructor\b"
                       r"|\bsection\s*\(\s*\"\.init_array")
# Words a file's text must hold for a registration to be reached at all.
ANY_REGISTRATION = re.compile(r"register|install|Register|Install|constructor|init_array")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
BRACKETS = re.compile(r"[()\[\]{}]")
OPENERS = {"(": ")", "[": "]", "{": "}"}
STRUCTURE = re.compile(r"[{};()\[\]]")
NAMESPACE_HEAD = re.compile(r"^(?:inline\s+)?namespace\b[\w:\s]*$|^extern\s*\"[^\"]*\"\s*$")
CLASS_HEAD = re.compile(r"^(?:typedef\s+)?(?:class|struct|union)\b(?:\s+\w+|\s*\[\[.*?\]\]|\s+alignas\s*\(.*?\))*"
                        r"\s*(?P<name>\w+)?\s*(?:final\s*)?(?::(?!:)[^=]*)?$", re.DOTALL)
ENUM_HEAD = re.compile(r"^enum\b")
TEMPLATE_HEAD = re.compile(r"^\s*template\s*<")
NOT_AN_OBJECT = re.compile(r"^\s*(?:using|typedef|static_assert|friend|namespace|template\s*<[^;]*>\s*(?:class|struct)"
                           r"|extern\s+template|(?:class|struct|union|enum)\s+\w+\s*$)")
COMPILE_TIME = re.compile(r"\b(?:constexpr|constinit|consteval)\b")
# After a parameter list, what a function's head may still hold before its body.
FUNCTION_TAIL = re.compile(r"^\s*(?:const|volatile|noexcept|override|final|mutable|&&|&|->.*|throw\s*\(.*\)"
                           r"|noexcept\s*\(.*\)|requires\b.*|\[\[.*\]\]|\s)*$", re.DOTALL)
CONSTRUCTOR_INITIALISERS = re.compile(r"\)\s*(?:noexcept\s*)?:(?!:)")
# A class's definition with no object declared after it.
CLASS_ALONE = re.compile(r"^\s*(?:typedef\s+)?(?:class|struct|union|enum)\b[^{]*\{\s*\}\s*$")
# The bracket group that ends a declaration: `T name(...)`, `T name{...}`.
FINAL_GROUP = re.compile(r"[({][^({]*[)}]\s*(?:\[\[.*\]\]\s*)?$")
# What only an object's arguments hold, never a function's parameters.
WORKED_OUT = re.compile(r"\w\s*\(|\[|\"|'|\b\d|&\s*\w|->|\.\s*\w")
CALLED = re.compile(r"\b(\w+)\s*(?:<[^<>;]*>)?\s*[({]|\bnew\s+(?:\w+::)*(\w+)")
EXTERN = re.compile(r"^\s*extern\b")
DIRECTIVE = re.compile(r"^[ \t]*#.*$", re.MULTILINE)
DEFINITION = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(?P<name>\w+)(?:\([^)]*\))?(?P<body>.*)$", re.MULTILINE)
PASTE = re.compile(r"\s*##\s*")
NOT_A_CALL = {"noexcept", "decltype", "alignas", "__attribute__", "throw", "requires", "sizeof", "alignof",
              "static_assert", "if", "while", "for", "switch", "return"}


def closing(text, opening):
    """The offset of the bracket that closes the one at opening (the end when none does)."""
    depth = 0
    for match in BRACKETS.finditer(text, opening):
        if match.group() in OPENERS:
            depth += 1
        else:
            depth -= 1
            if depth == 0:
                return match.start()
    return len(text)


def without_template_heads(head):
    """The head with its leading `template <...>` clauses taken off."""
    while TEMPLATE_HEAD.match(head):
        at = head.index("<")
        depth = 0
        for index in range(at, len(head)):
            if head[index] == "<":
                depth += 1
            elif head[index] == ">":
                depth -= 1
                if depth == 0:
                    head = head[index + 1:]
                    break
        else:
            return ""
    return head.strip()


def top_level(head):
    """The head with what stands inside its brackets blanked out."""
    out = []
    depth = 0
    for char in head:
        if char in "([{":
            depth += 1
            out.append(char if depth == 1 else " ")
        elif char in ")]}":
            out.append(char if depth == 1 else " ")
            depth -= 1
        else:
            out.append(char if depth == 0 else " ")
    return "".join(out)


def initialiser_at(flat):
    """The offset of a declaration's `=` (not `==`, `<=`, `operator=`...), or -1."""
    for match in re.finditer(r"(?<![=!<>+\-*/%&|^])=(?!=)", flat):
        if not re.search(r"\boperator\s*$", flat[:match.start()]):
            return match.start()
    return -1


def function_name(head):
    """The name of the function a head opens the body of, or None when it opens none."""
    flat = top_level(head)
    if re.search(r"\boperator\b", flat) and initialiser_at(flat.split("operator", 1)[0]) < 0:
        return "operator"
    if initialiser_at(flat) >= 0:
        return None
    initialisers = CONSTRUCTOR_INITIALISERS.search(flat)
    if initialisers:
        flat = flat[:initialisers.start() + 1]
    for group in reversed(list(re.finditer(r"\(\s*\)", flat))):
        before = re.search(r"(~?\w+)\s*(?:<[^<>]*>)?\s*$", flat[:group.start()])
        if not before or before.group(1) in NOT_A_CALL:
            continue
        if not FUNCTION_TAIL.match(flat[group.end():]):
            return None
        return before.group(1).lstrip("~")
    return None


class FileScan:
    """A file's namespace-scope declarations, functions and classes, from its skeleton."""

    def __init__(self, skeleton):
        self.text = skeleton
        self.declarations = []   # (offset, text)
        self.functions = {}      # name: [bodies, with their heads]
        self.scan(0, len(skeleton), in_class=False)

    def scan(self, start, end, in_class):
        text = self.text
        declaration = start
        at = start
        while at < end:
            match = STRUCTURE.search(text, at, end)
            if not match:
                break
            mark = match.group()
            where = match.start()
            if mark in "([":
                at = closing(text, where) + 1
                continue
            if mark == "}":
                at = where + 1
                declaration = at
                continue
            if mark == ";":
                self.declare(declaration, where, in_class)
                declaration = at = where + 1
                continue
            # An opening brace: of a namespace, a class, a function, or an initialiser.
            close = min(closing(text, where), end)
            head = without_template_heads(text[declaration:where].strip())
            flat = top_level(head)
            if NAMESPACE_HEAD.match(head):
                self.scan(where + 1, close, in_class=False)
                declaration = at = close + 1
            elif CLASS_HEAD.match(flat) or ENUM_HEAD.match(head):
                if not ENUM_HEAD.match(head):
                    self.scan(where + 1, close, in_class=True)
                at = close + 1
            elif CONSTRUCTOR_INITIALISERS.search(flat) and re.search(r"[\w>]\s*$", flat):
                at = close + 1   # a member's braced initialiser, before the body
            else:
                name = function_name(head)
                if name:
                    self.functions.setdefault(name, []).append(text[declaration:close + 1])
                    declaration = at = close + 1
                else:
                    at = close + 1   # a braced initialiser, or a lambda's body inside one
        if text[declaration:end].strip():
            self.declare(declaration, end, in_class)

    def declare(self, start, end, in_class):
        declaration = self.text[start:end]
        if not declaration.strip():
            return
        if in_class and not (re.search(r"\bstatic\b", declaration) and re.search(r"\binline\b", declaration)):
            return
        self.declarations.append((start + len(declaration) - len(declaration.lstrip()), declaration))


def stored_lambdas_removed(text):
    """An initialiser without the bodies of the lambdas it stores as values (the whole
    initialiser, or a braced list's element): those run only when called. A lambda called
    at once, or handed to a call, stays."""
    out = list(text)
    for match in re.finditer(r"\[[^\[\]]*\]\s*(?:\([^()]*\))?\s*(?:mutable\s*)?(?:->\s*[\w:<>\s*&]+)?\s*\{", text):
        body = match.end() - 1
        end = closing(text, body)
        if re.match(r"\s*\(", text[end + 1:]):
            continue
        context = top_level_opening(text, match.start())
        if context == "(":
            continue
        for index in range(body, min(end + 1, len(out))):
            out[index] = " "
    return "".join(out)


def top_level_opening(text, offset):
    """The bracket that holds offset ("" at the top)."""
    depth = 0
    for index in range(offset - 1, -1, -1):
        char = text[index]
        if char in ")]}":
            depth += 1
        elif char in "([{":
            if depth == 0:
                return char
            depth -= 1
    return ""


def called(text):
    """The names a text calls or makes objects of (`f(`, `T{`, `f<T>(`, `new T`): a name
    merely mentioned (a function's address in a table, a class's scope) runs nothing."""
    return {match.group(1) or match.group(2) for match in CALLED.finditer(text)}


def object_types(head):
    """The classes whose objects a declaration's head makes: the words before its declarator
    (none for a pointer or a reference; not a template's arguments or a scope's name)."""
    flat = top_level(head)
    if re.search(r"[*&]", flat):
        return set()
    while re.search(r"<[^<>]*>", flat):
        flat = re.sub(r"<[^<>]*>", " ", flat)
    flat = re.sub(r"\w+\s*::", " ", flat)
    return set(IDENTIFIER.findall(flat)[:-1])


def reaching(scan):
    """The names of the file's functions (and constructors, by their class) whose bodies
    reach a registration."""
    reached = {name for name, bodies in scan.functions.items() if any(REGISTRATION.search(body) for body in bodies)}
    words = {name: {word for body in bodies for word in called(body)} for name, bodies in scan.functions.items()}
    grew = True
    while grew:
        grew = False
        for name, used in words.items():
            if name not in reached and used & reached:
                reached.add(name)
                grew = True
    return reached


def registering_declarations(scan, reached):
    """[offset] of the declarations that register as their objects are made."""
    found = []
    for offset, declaration in scan.declarations:
        if NOT_AN_OBJECT.match(declaration) or COMPILE_TIME.search(declaration):
            continue
        body = without_template_heads(declaration.strip())
        flat = top_level(body)
        if CLASS_ALONE.match(flat):
            continue
        equals = initialiser_at(flat)
        if equals >= 0:
            head, initialiser = body[:equals], body[equals + 1:]
        else:
            group = FINAL_GROUP.search(flat)
            head, initialiser = (body[:group.start()], body[group.start():]) if group else (body, "")
        if equals >= 0 and re.fullmatch(r"\s*(?:default|delete)\s*", initialiser):
            continue
        types = object_types(head)
        if equals < 0 and initialiser.startswith("(") and not WORKED_OUT.search(initialiser[1:-1]):
            # `T name()` declares a function; `T name(a, b)` a function with parameters or
            # an object made from them: an object only where its class registers.
            if initialiser[1:-1].strip() and types & reached:
                found.append(offset)
            continue
        if EXTERN.match(head) and not initialiser:
            continue
        initialiser = stored_lambdas_removed(initialiser)
        if REGISTRATION.search(initialiser) or (types | called(initialiser)) & reached:
            found.append(offset)
    return found


def scan_places(code, skeleton):
    """[(offset, what)] of the places of a text that register as the program loads (code and
    its skeleton: see source_text.py)."""
    places = [(match.start(), "runs as the library loads") for match in LOAD_HOOK.finditer(code)]
    without_directives = DIRECTIVE.sub(lambda match: " " * len(match.group()), skeleton)
    scan = FileScan(without_directives)
    reached = reaching(scan)
    places += [(offset, "registers as the program loads") for offset in registering_declarations(scan, reached)]
    # A macro whose body, used at namespace scope, registers (its pasted names read whole).
    for match in DEFINITION.finditer(skeleton):
        body = PASTE.sub("", match.group("body"))
        if not ANY_REGISTRATION.search(body) and not LOAD_HOOK.search(code, match.start("body"), match.end("body")):
            continue
        inner = FileScan(body)
        if LOAD_HOOK.search(code, match.start("body"), match.end("body")) or \
                registering_declarations(inner, reaching(inner) | reached):
            places.append((match.start(), f"defines {match.group('name')}, which registers as the program loads"))
    return sorted(set(places))


def program_files(root, table):
    """The program's sources and headers, relative to the root."""
    files = set()
    for _, _, paths in table:
        for path in paths:
            if NOT_PROGRAM.match(path):
                continue
            full = os.path.join(root, path)
            if os.path.isfile(full):
                files.add(path)
            for directory, _, names in os.walk(full):
                files.update(os.path.relpath(os.path.join(directory, name), root)
                             for name in names if name.endswith(SOURCE_ENDINGS))
    return sorted(files)


def main(arguments=None):
    root, table = tree_and_table(arguments, __doc__.splitlines()[0])
    files = program_files(root, table)
    found = []
    for relative in files:
        with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as file:
            raw = file.read()
        if not ANY_REGISTRATION.search(raw):
            continue
        source = SourceText(raw)
        for offset, what in scan_places(source.code, source.skeleton):
            found.append(f"{relative}:{source.line_of(offset)}: {what}")
    for line in found:
        print(line)
    if found:
        print(f"load_time_check: {len(found)} place(s) register as the program loads; the composition's lists "
              f"(compose_program, each floor's register_<floor>) register everything")
        return 1
    print(f"load_time_check: none of the program's {len(files)} sources and headers registers as the program loads")
    return 0


if __name__ == "__main__":
    sys.exit(main())
