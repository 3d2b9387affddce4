#!/usr/bin/env python3
"""Writes cmake/unity_groups.cmake: which sources of a library or test program may be
compiled together, as one unity source, without changing what any of them means.

Merging sources into one translation unit is only safe when no file-local name of one
can be seen by another: two static helpers of the same name stop the build, and worse,
a static `f(int)` in one file silently takes over a call `f(1)` the next file meant for
an `f(long)` declared in a header. So two files share a group only if no internal-linkage
name of either (compared by its bare name, so overloads count) occurs anywhere in the
other's text or in the project headers the other includes (a static f() of one file and
an f() declared in a header only its group-mate includes meet in the group's source).
The internal names come from two places:

  - the local symbols (`nm -C`) of the objects of a build made without unity sources and
    without optimisation (at -O0 static functions are not inlined away), less those
    defined in headers, which every file shares anyway;
  - a scan of each source for what leaves no symbol: anonymous-namespace types, enums and
    constants, file-scope static and const variables, and the names it #defines.

A file that #defines a name it does not #undef, or uses `using namespace` at namespace
scope, is compiled alone; so is one that includes, itself or through the project's headers,
a system header other than the C and C++ libraries', POSIX's, Linux's, Qt's and the test
libraries': a library's C header (X11, xcb, FreeType, ImageMagick ...) brings macros and
declarations by the hundred (None, Status, Bool ...) into every file after it in the group.
Which headers are clean is known; which pollute is not, so an unknown header counts as one.
What only CMake knows is read from <build>/unity_alone.txt, written at configure time
(cmake/unity_alone.cmake): a source with settings of its own (per-file definitions, options,
include folders, no precompiled headers), which its group's source would not carry, is
compiled alone; so is a source also compiled into another target of the folder that made
its own, since the property that takes a grouped file out of its target's build holds for
every target of that folder. Groups stay within one folder of one target and hold at most
--size files. A file the list does not name (one added since) is compiled alone, so a stale
list is safe as far as new files go; a grouped file that gains a file-local name its
group-mates see, or that must now compile alone, is caught by `--check <build>` (the test
unity_groups_hold), which judges the groups by the sources' text and what the build's CMake
wrote. Regenerate the list (`make unity-groups`) then, and now and then to fold new files
in. The build it reads is made with

    cmake -S . -B build-nounity -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \\
          -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DVELLASTRO_UNITY=OFF

(line tables let it tell a header's static helpers, which every file shares, from the
file's own; the sanitizer build, also at -O0 with line tables, serves as well).
"""

import argparse
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# target -> the folders (relative to the root) whose sources it compiles
LIBRARY_FOLDERS = {
    "platform": ["platform"],
    # the floors' libraries above the platform (vellastro_core ... vellastro) all take
    # the groups of this list
    "vellastro": ["core", "geometry", "devices", "shell", "klang", "model", "render", "video", "effects",
                  "motion", "editviews", "motionedit", "fileio", "automation"],
}

# System headers that may be shared by a group: the C and C++ standard libraries', POSIX's
# and Linux's (their macros are upper-case names or reserved), the compiler's intrinsics,
# Qt's and the test libraries'. Any other (a library's C header: X11, xcb, FreeType,
# ImageMagick, FFmpeg ...) keeps the file that includes it alone.
CLEAN_SYSTEM_HEADER = re.compile(
    r"[a-z_]+"                                      # <algorithm>, <cstring>: the C++ library
    r"|Q\w*|Qt\w+/\w+(\.h)?"                       # Qt
    r"|(gtest|gmock|benchmark)/[\w/]+\.h"           # the test libraries
    r"|\w*intrin\.h"                                # the compiler's intrinsics
    r"|(sys|linux|asm|arpa|netinet|net|gnu|bits)/[\w/-]+\.h"
    r"|(assert|complex|ctype|errno|fenv|float|inttypes|iso646|limits|locale|math|setjmp|signal"
    r"|stdalign|stdarg|stdatomic|stdbool|stddef|stdint|stdio|stdlib|stdnoreturn|string|tgmath|threads"
    r"|time|uchar|wchar|wctype"                     # C
    r"|aio|cpio|dirent|dlfcn|elf|endian|execinfo|fcntl|fnmatch|ftw|getopt|glob|grp|iconv|ifaddrs"
    r"|langinfo|libgen|link|malloc|memory|monetary|mqueue|ndbm|netdb|nl_types|poll|pthread|pty|pwd"
    r"|regex|sched|search|semaphore|spawn|strings|syslog|tar|termios|ucontext|unistd|utime|utmpx"
    r"|wordexp)\.h")                                # POSIX, glibc


_project_headers = None


def project_header(name, folder):
    """Where a "name" the project includes lies: beside the including file, from the root or
    tests/, or else the one file of the tree whose path ends so (a plug-in's own include
    folder); None for a file the build makes (moc's) or one the tree does not hold."""
    global _project_headers
    for candidate in (os.path.join(ROOT, name), os.path.join(folder, name), os.path.join(ROOT, "tests", name)):
        if os.path.isfile(candidate):
            return os.path.realpath(candidate)
    if _project_headers is None:
        out = subprocess.run(["git", "-C", ROOT, "ls-files", "*.h", "*.hpp", "*.inc"], capture_output=True,
                             text=True).stdout
        _project_headers = out.split()
    found = [h for h in _project_headers if h == name or h.endswith("/" + name)]
    return os.path.realpath(os.path.join(ROOT, found[0])) if len(found) == 1 else None


_direct_includes = {}


def direct_includes(path):
    """What a file #includes: the system headers (<name>) and the project's files."""
    if path not in _direct_includes:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        system, project = set(), []
        for quote, name in re.findall(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', text, re.M):
            if quote == "<":
                system.add(name)
            else:
                header = project_header(name, os.path.dirname(path))
                if header:
                    project.append(header)
        _direct_includes[path] = (system, project)
    return _direct_includes[path]


def system_headers(path):
    """The system headers (#include <name>) a file includes, itself or through the project's
    headers."""
    found, seen, todo = set(), {path}, [path]
    while todo:
        system, project = direct_includes(todo.pop())
        found |= system
        for header in project:
            if header not in seen:
                seen.add(header)
                todo.append(header)
    return found


KEYWORDS = set("""
alignas alignof and asm auto bool break case catch char char8_t char16_t char32_t class const
consteval constexpr constinit const_cast continue co_await co_return co_yield decltype default
delete do double dynamic_cast else enum explicit export extern false float for friend goto if
inline int long mutable namespace new noexcept not nullptr operator or private protected public
register reinterpret_cast requires return short signed sizeof static static_assert static_cast
struct switch template this thread_local throw true try typedef typeid typename union unsigned
using virtual void volatile wchar_t while final override __attribute__ __declspec std size_t uint8_t uint16_t uint32_t
uint64_t int8_t int16_t int32_t int64_t qint64 quint8 quint16 quint32 quint64 qreal
""".split())

IDENT = re.compile(r"[A-Za-z_]\w*")


def strip_code(text):
    """The text without comments, string and character literals (kept as empty quotes)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            chunk = text[i:n if j < 0 else j + 2]
            out.append("\n" * chunk.count("\n"))
            i = n if j < 0 else j + 2
        elif c == 'R' and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")
                                                           or text[i - 1] in "uU8L"):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i)
            chunk = text[i:n if end < 0 else end + len(m.group(1)) + 2]
            out.append('""' + "\n" * chunk.count("\n"))
            i += len(chunk)
        elif c in "\"'":
            start = i
            while start > 0 and (text[start - 1].isalnum() or text[start - 1] in "_'."):
                start -= 1
            if c == "'" and i > start and text[start].isdigit() and i + 1 < n and text[i + 1].isalnum():
                out.append(c)  # a digit separator: 1'000'000
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


_header_cache = {}


def project_header_tokens(path, seen=None):
    """The words of the project's headers a file includes, all the way down: what a file
    grouped after it sees besides its own text (a file-local f() of one file and an f()
    declared in a header only its group-mate includes meet in the group's source)."""
    seen = set() if seen is None else seen
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    words = set()
    for name in re.findall(r'^\s*#\s*include\s*"([^"]+)"', text, re.M):
        for candidate in (os.path.join(ROOT, name), os.path.join(os.path.dirname(path), name),
                          os.path.join(ROOT, "tests", name)):
            candidate = os.path.realpath(candidate)
            if os.path.isfile(candidate):
                break
        else:
            continue
        if candidate in seen:
            continue
        seen.add(candidate)
        if candidate not in _header_cache:
            with open(candidate, encoding="utf-8", errors="replace") as f:
                _header_cache[candidate] = set(IDENT.findall(strip_code(f.read())))
        words |= _header_cache[candidate]
        words |= project_header_tokens(candidate, seen)
    return words


class SourceScan:
    def __init__(self, path):
        with open(path, encoding="utf-8", errors="replace") as f:
            raw = f.read()
        code = strip_code(raw)
        # join continued preprocessor lines
        code = re.sub(r"\\\n", " ", code)
        lines = code.split("\n")
        self.tokens = set(IDENT.findall(code)) | project_header_tokens(path)
        self.internal = set()
        self.alone = []
        defined, undefined = set(), set()
        last_include = -1
        first_define = None
        body = []
        for number, line in enumerate(lines):
            s = line.strip()
            if s.startswith("#"):
                d = re.match(r"#\s*(\w+)\s*(\w*)", s)
                if d:
                    if d.group(1) == "define":
                        defined.add(d.group(2))
                        if first_define is None:
                            first_define = number
                    elif d.group(1) == "undef":
                        undefined.add(d.group(2))
                    elif d.group(1) == "include":
                        last_include = number
                body.append("")
            else:
                body.append(line)
        self.internal |= defined
        for header in sorted(system_headers(path)):
            if not CLEAN_SYSTEM_HEADER.fullmatch(header):
                self.alone.append("includes <%s>" % header)
        if defined - undefined:
            self.alone.append("#defines " + ", ".join(sorted(defined - undefined)))
        if first_define is not None and first_define < last_include:
            self.alone.append("#defines before an #include")
        self._scan_declarations("\n".join(body))

    def _scan_declarations(self, code):
        """Names declared at namespace scope with internal linkage (or possibly so)."""
        toks = re.findall(r"[A-Za-z_]\w*|::|\S", code)
        scopes = []  # each: 'ns', 'anon', 'enum', 'block'
        stmt = []
        i = 0
        while i < len(toks):
            t = toks[i]
            at_namespace_scope = all(s in ("ns", "anon") for s in scopes)
            if t == "{":
                kind = "block"
                if at_namespace_scope:
                    stmt = self._without_macro_calls(stmt)
                    if stmt[:1] == ["namespace"] or stmt[:2] == ["inline", "namespace"]:
                        names = [x for x in stmt if IDENT.fullmatch(x) and x not in ("namespace", "inline")]
                        kind = "ns" if names else "anon"
                    elif stmt[:1] == ["extern"]:
                        kind = "ns"
                    else:
                        self._declaration(stmt, "anon" in scopes)
                        if self._is_unscoped_enum(stmt):
                            kind = "enum"
                scopes.append(kind)
                stmt = []
            elif t == "}":
                if scopes:
                    scopes.pop()
                stmt = []
            elif t == ";":
                if at_namespace_scope:
                    self._declaration(stmt, "anon" in scopes)
                stmt = []
            else:
                if scopes and scopes[-1] == "enum" and IDENT.fullmatch(t):
                    prev = toks[i - 1] if i else ""
                    if prev in ("{", ","):
                        self.internal.add(t)  # an enumerator at namespace scope
                stmt.append(t)
            i += 1

    @staticmethod
    def _is_unscoped_enum(stmt):
        return "enum" in stmt and not ({"class", "struct"} & set(stmt[stmt.index("enum") + 1:stmt.index("enum") + 2]))

    @staticmethod
    def _without_macro_calls(stmt):
        """A macro call without a semicolon (IMPLEMENT_CLASS(...)) runs into the next statement."""
        while len(stmt) > 1 and IDENT.fullmatch(stmt[0]) and stmt[1] == "(":
            depth, k = 0, 1
            for k in range(1, len(stmt)):
                depth += {"(": 1, ")": -1}.get(stmt[k], 0)
                if depth == 0:
                    break
            stmt = stmt[k + 1:]
        return stmt

    def _declaration(self, stmt, in_anon):
        stmt = self._without_macro_calls(stmt)
        if not stmt:
            return
        if stmt[0] == "using" and len(stmt) > 1 and stmt[1] == "namespace":
            self.alone.append("using namespace " + "".join(stmt[2:]))
            return
        if stmt[0] == "using":
            # an alias or a using-declaration brings a name into the scope of every file after
            if len(stmt) > 2 and stmt[2] == "=":
                self.internal.add(stmt[1])
            elif IDENT.fullmatch(stmt[-1]):
                self.internal.add(stmt[-1])
            return
        if stmt[0] in ("static_assert", "friend", "extern"):
            return
        head = stmt[:stmt.index("(")] if "(" in stmt else stmt
        words = set(head[:head.index("=")] if "=" in head else head)
        linkage = in_anon or bool(words & {"static", "constexpr", "const", "typedef"})
        if not linkage:
            return
        # types declared here
        for k, tok in enumerate(stmt[:-1]):
            if tok in ("struct", "class", "union", "enum") and (k == 0 or stmt[k - 1] not in ("<", ",")):
                nxt = stmt[k + 1]
                if nxt in ("class", "struct") and k + 2 < len(stmt):
                    nxt = stmt[k + 2]
                if IDENT.fullmatch(nxt) and nxt not in KEYWORDS:
                    self.internal.add(nxt)
        # declarators: names followed, outside parentheses, by ( = { [ ; ,
        depth = 0
        angle = 0
        initializer = False  # after a top-level `=`, up to the next declarator
        for k, tok in enumerate(stmt):
            if initializer:
                if tok in "([":
                    depth += 1
                elif tok in ")]":
                    depth -= 1
                elif tok == "," and depth == 0:
                    initializer = False
                continue
            if tok in "([":
                # (the first word before a parenthesis is a macro call: TEST(...), Q_DECLARE_...;
                # a qualified name, Class::member, was declared elsewhere)
                if depth == 0 and angle == 0 and k > 0 and IDENT.fullmatch(stmt[k - 1]) and stmt[k - 1] not in KEYWORDS \
                        and (k < 2 or stmt[k - 2] != "::"):
                    self.internal.add(stmt[k - 1])
                depth += 1
            elif tok in ")]":
                depth -= 1
            elif depth == 0 and tok == "<":
                angle += 1
            elif depth == 0 and tok == ">" and angle:
                angle -= 1
            elif depth == 0 and angle == 0 and tok in ("=", ","):
                if k and IDENT.fullmatch(stmt[k - 1]) and stmt[k - 1] not in KEYWORDS:
                    self.internal.add(stmt[k - 1])
                initializer = tok == "="
        last = stmt[-1]
        # (in `struct S : Base {` the last word is the base: the type rule above took S)
        if not initializer and IDENT.fullmatch(last) and last not in KEYWORDS \
                and not {"struct", "class", "union", "enum"} & set(stmt):
            self.internal.add(last)  # `static int count;`, `typedef ... name;`, `struct S {`


ANON = "(anonymous namespace)"
SKIP_PREFIXES = ("guard variable for ", "vtable for ", "typeinfo for ", "typeinfo name for ", "VTT for ",
                 "construction vtable for ", "non-virtual thunk to ", "virtual thunk to ", "covariant return thunk to ",
                 "reference temporary #0 for ", "TLS init function for ", "TLS wrapper function for ")


def split_scope(name):
    """Splits a demangled name at the :: outside brackets."""
    parts, depth, cur, i = [], 0, [], 0
    while i < len(name):
        c = name[i]
        if c in "(<[{":
            depth += 1
        elif c in ")>]}":
            depth -= 1
        if depth == 0 and name.startswith("::", i):
            parts.append("".join(cur))
            cur = []
            i += 2
            continue
        cur.append(c)
        i += 1
    parts.append("".join(cur))
    return parts


def base_name(component):
    """`helper<int>(int) const` -> `helper`; `operator<<(QDebug, X)` -> `operator<<`."""
    m = re.match(r"(operator\s*(?:\(\)|\[\]|[^\s(]+)|~?[A-Za-z_]\w*)", component)
    return m.group(1) if m else None


def symbol_names(demangled):
    s = demangled
    for p in SKIP_PREFIXES:
        if s.startswith(p):
            s = s[len(p):]
    names = set(re.findall(re.escape(ANON) + r"::(~?[A-Za-z_]\w*)", s))
    if ANON in s or "$_" in s or "{lambda" in s:
        return names  # internal only for the file-local type it names
    parts = split_scope(s)
    # a static function or variable: its own name, unless it lives inside a function
    # (a lambda, a local static), whose own symbol speaks for it
    for part in parts[:-1]:
        if "(" in part or part.startswith("{"):
            return names
    name = base_name(parts[-1])
    if name and not re.match(r"[^(]*<", parts[-1]):  # a template's instance: the scan sees the template
        names.add(name)
    return names


NOISE = re.compile(r"^(__|_GLOBAL_|\.|asan\.|sancov\.|GCC_except_table|qt_meta|qt_static_metacall|.*\.cpp$)")


def object_internal_names(obj, source):
    """The internal names an object defines in its own source (not in a header)."""
    out = subprocess.run(["nm", "-C", "-l", "--defined-only", obj], capture_output=True, text=True, check=True).stdout
    names = set()
    real_source = os.path.realpath(source)
    for line in out.splitlines():
        m = re.match(r"^[0-9a-f]*\s+([a-z])\s+(.*)$", line)
        if not m or m.group(1) not in "tdbrv":
            continue
        rest = m.group(2)
        where = None
        tab = rest.rfind("\t")
        if tab >= 0:
            where = rest[tab + 1:].rsplit(":", 1)[0]
            rest = rest[:tab]
        if where and os.path.realpath(where) != real_source:
            continue  # defined in a header every file that includes it shares
        if NOISE.match(rest):
            continue
        for n in symbol_names(rest):
            if not NOISE.match(n):
                names.add(n)
    return names


def cmake_alone(build, grouped_targets):
    """The sources CMake knows must compile alone, from what the build's CMake wrote
    (cmake/unity_alone.cmake), each with why: settings of its own, or a second target made
    in the folder of a target whose files are grouped (HEADER_FILE_ONLY, which takes a grouped
    file out of its target's build, holds for every target that folder made)."""
    path = os.path.join(build, "unity_alone.txt")
    if not os.path.isfile(path):
        sys.exit("unity_groups: %s holds no unity_alone.txt: configure it again (cmake/unity_alone.cmake "
                 "writes it)" % build)
    alone = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, made_by, settings = (line.rstrip("\n").split("\t") + ["", ""])[:3]
            made = [entry.rsplit(":", 1) for entry in made_by.split()]
            why = []
            if settings.split():
                why.append("its own %s, set in CMake" % ", ".join(settings.split()))
            for target, folder in made:
                others = [other for other, where in made if where == folder and other != target]
                if target in grouped_targets and others:
                    why.append("compiled into %s too, which %s/CMakeLists.txt makes as it makes %s"
                               % (", ".join(others), folder, target))
                    break
            if why:
                alone[name] = why
    return alone


def check(listing, build=None):
    """Whether the groups of the list still hold, judged by the sources' text (no build
    needed): a grouped file that has since gained a file-local name one of its group reads,
    a macro or a C library's headers fails here, with the advice to make the list again."""
    with open(listing) as f:
        text = f.read()
    groups = re.findall(r"set\(VELLASTRO_UNITY_(\w+)\n((?:    \S+\n)+)\)", text)
    target_of = {group: target for target, names in re.findall(r"set\(VELLASTRO_UNITY_GROUPS_(\w+) ?([^)]*)\)", text)
                 for group in names.split()}
    if build:
        from_cmake = cmake_alone(build, set(target_of.values()))
    else:
        from_cmake = {}
        print("unity_groups: no build named: per-file settings and shared sources are not checked",
              file=sys.stderr)
    faults = []
    for name, body in groups:
        files = [f for f in body.split() if os.path.exists(os.path.join(ROOT, f))]
        scans = {f: SourceScan(os.path.join(ROOT, f)) for f in files}
        for k, a in enumerate(files):
            why = scans[a].alone + from_cmake.get(a, [])
            if why:
                faults.append("%s (group %s): %s" % (a, name, "; ".join(why)))
            for b in files[k + 1:]:
                shared = ((scans[a].internal & scans[b].tokens) | (scans[b].internal & scans[a].tokens)) - KEYWORDS
                if shared:
                    faults.append("%s and %s (group %s) share %s" % (a, b, name, ", ".join(sorted(shared))))
    for fault in faults:
        print("unity_groups: " + fault, file=sys.stderr)
    if faults:
        print("unity_groups: the groups no longer hold: make them again (make unity-groups) and commit "
              "cmake/unity_groups.cmake", file=sys.stderr)
        return 1
    print("unity_groups: %d groups hold" % len(groups))
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("build", nargs="?", help="a build made with -DVELLASTRO_UNITY=OFF, at -O0 (with --check: "
                                             "any configured build, for what its CMake knows)")
    ap.add_argument("--check", action="store_true",
                    help="only check, from the sources' text and what the build's CMake wrote, that the "
                         "groups of the list still hold")
    ap.add_argument("--size", type=int, default=10, help="the most files in one group")
    ap.add_argument("--output", default=os.path.join(ROOT, "cmake", "unity_groups.cmake"))
    ap.add_argument("--source-only", action="store_true",
                    help="judge sources the build has no object for by their text alone (less safe)")
    ap.add_argument("--explain", action="store_true", help="say why each file is kept out of groups")
    args = ap.parse_args()
    if args.check:
        sys.exit(check(args.output, args.build))
    if not args.build:
        ap.error("the build to read is missing")

    with open(os.path.join(args.build, "compile_commands.json")) as f:
        commands = json.load(f)
    objects = {}
    for c in commands:
        src = os.path.realpath(c["file"])
        if not src.startswith(ROOT + os.sep) or "unity_" in os.path.basename(src):
            continue
        obj = c.get("output")
        if obj is None:
            m = re.search(r"-o\s+(\S+)", c["command"])
            obj = m.group(1) if m else None
        if obj:
            objects[os.path.relpath(src, ROOT)] = os.path.join(c["directory"], obj)

    targets = {}
    for target, folders in LIBRARY_FOLDERS.items():
        for folder in folders:
            # a subsystem's subfolders (editviews/kedit ...) group with it
            files = []
            for where, _, names in os.walk(os.path.join(ROOT, folder)):
                files += [os.path.relpath(os.path.join(where, f), ROOT) for f in names if f.endswith(".cpp")]
            targets.setdefault(target, {})[folder] = sorted(files)
    tests = os.path.join(ROOT, "tests")
    for folder in sorted(os.listdir(tests)):
        if not os.path.isdir(os.path.join(tests, folder)):
            continue
        files = sorted(os.path.join("tests", folder, f) for f in os.listdir(os.path.join(tests, folder)) if f.endswith(".cpp"))
        if files:
            targets["test_support" if folder == "support" else "test_" + folder] = {"tests/" + folder: files}

    every = sorted({f for t in targets.values() for files in t.values() for f in files})
    missing = [f for f in every if f not in objects or not os.path.exists(objects[f])]
    if missing and args.source_only:
        print("unity_groups: %d sources without an object are judged by their text alone" % len(missing))
    elif missing:
        sys.exit("unity_groups: no object for %d sources (is %s a full build without unity sources?): %s"
                 % (len(missing), args.build, " ".join(missing[:5])))

    scans = {f: SourceScan(os.path.join(ROOT, f)) for f in every}
    for f, why in cmake_alone(args.build, set(targets)).items():
        if f in scans:
            scans[f].alone += why
    with ThreadPoolExecutor(max_workers=os.cpu_count()) as pool:
        symbols = dict(zip(every, pool.map(
            lambda f: set() if f in missing else object_internal_names(objects[f], os.path.join(ROOT, f)), every)))
    internal = {f: (scans[f].internal | symbols[f]) - KEYWORDS for f in every}

    def clash(a, b):
        return (internal[a] & scans[b].tokens) or (internal[b] & scans[a].tokens)

    lines = ["# Generated by scripts/unity_groups.py from a build without unity sources: do not edit.",
             "# Each group of a target is compiled as one source; a file no group names compiles alone.", ""]
    total = grouped = 0
    for target in sorted(targets):
        group_names = []
        for folder, files in sorted(targets[target].items()):
            groups = []
            for f in files:
                total += 1
                if scans[f].alone:
                    if args.explain:
                        print("%s: alone (%s)" % (f, "; ".join(scans[f].alone)))
                    continue
                for g in groups:
                    if len(g) < args.size and not any(clash(f, other) for other in g):
                        g.append(f)
                        break
                else:
                    groups.append([f])
            groups = [g for g in groups if len(g) > 1]
            for n, g in enumerate(groups, 1):
                name = "%s_%d" % (folder.replace("/", "_"), n)
                group_names.append(name)
                grouped += len(g)
                lines.append("set(VELLASTRO_UNITY_%s" % name)
                lines += ["    %s" % f for f in g]
                lines.append(")")
        lines.append("set(VELLASTRO_UNITY_GROUPS_%s %s)" % (target, " ".join(group_names)))
        lines.append("")
    if args.explain:
        for f in every:
            if not scans[f].alone:
                others = [o for o in every if o != f and os.path.dirname(o) == os.path.dirname(f) and clash(f, o)]
                print("%s: clashes with %d of its folder" % (f, len(others)))
    os.makedirs(os.path.dirname(args.output), exist_ok=True)
    with open(args.output, "w") as f:
        f.write("\n".join(lines))
    print("unity_groups: %d of %d sources in groups, written to %s" % (grouped, total, os.path.relpath(args.output)))


if __name__ == "__main__":
    main()
