#!/usr/bin/env python3
"""What the floors' check (layers_check.py) names, on small trees of two floors.

Each case writes a tree with a floor `low` and a floor `high` standing on it, runs the
check on it, and compares the lines it names and its exit status: a header of the floor
above included below in any form the build takes, and a class that only the floor above
defines declared below in any form, fail the check; what the lower floor may include or
name (its own headers and classes, those of no floor, a friend, a class both floors
define) does not. A class that only the floor above defines, asked for below by its name
(handed to the class registry, or compared with an object's class name), fails it too;
the floor's own classes, a name in a comment and a name that is no lookup do not.

Usage: layers_check_test.py; exit status 0 when every case holds.
"""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers_check.py")
TABLE = "low - low\nhigh low high\n"
HIGH = ("class HIGH_THING : public BASE {\n};\n"
        "template <class T> class HIGH_BOX {\n};\n"
        "typedef struct HIGH_RECORD {\n} HIGH_RECORD;\n"
        "class OUTER::HIGH_INNER {\n};\n"
        "class HIGH_LAST final : public BASE {\n};\n"
        "class TWICE {\n};\n")
LOW = "class LOW_THING {\n};\nclass TWICE {\n};\n"

NAMED = "declares {} of the floor high, which the floor low does not stand on"
INCLUDED = "includes {} of the floor high, which the floor low does not stand on"
LOOKED_UP = "looks up {} of the floor high by name, which the floor low does not stand on"

INCLUDE_CASES = [
    # (what, the lower floor's source, the lines it must name)
    ("quoted", '#include "high/high.h"\n', [(1, "high/high.h")]),
    ("in angle brackets", "#include <high/high.h>\n", [(1, "high/high.h")]),
    ("spaced directive", '  #  include   <high/high.h>\n#include"high/high.h"\n',
     [(1, "high/high.h"), (2, "high/high.h")]),
    ("asked by __has_include", "#if __has_include(<high/high.h>) && __has_include( \"high/high.h\" )\n#endif\n",
     [(1, "high/high.h"), (1, "high/high.h")]),
    ("beside the file, quoted", '#include "../high/high.h"\n', [(1, "../high/high.h")]),
    ("the floor's own, both forms", '#include <low/low.h>\n#include "low.h"\n', []),
    ("a header of no floor", "#include <vector>\n#include <QString>\n", []),
    # Angle brackets are not looked for beside the including file: low/high.h is not there.
    ("an angle name found only beside the file", "#include <high.h>\n", []),
]

CASES = [
    # (what, the lower floor's header, the lines it must name)
    ("a class", "class HIGH_THING;\n", [(1, "HIGH_THING")]),
    ("a struct, indented", "namespace n {\n    struct HIGH_RECORD;\n}\n", [(2, "HIGH_RECORD")]),
    ("a template", "template <class T> class HIGH_BOX;\n", [(1, "HIGH_BOX")]),
    ("a nested class defined outside its class", "class HIGH_INNER;\n", [(1, "HIGH_INNER")]),
    ("a final class", "class HIGH_LAST;\n", [(1, "HIGH_LAST")]),
    ("a class declared where it is used", "void take(const class HIGH_THING& thing, struct HIGH_RECORD* r);\n",
     [(1, "HIGH_THING"), (1, "HIGH_RECORD")]),
    ("the floor's own class", "class LOW_THING;\n", []),
    ("a class of no floor", "class QWidget;\nvoid show(class QWidget* widget);\n", []),
    ("a class both floors define", "class TWICE;\n", []),
    ("a friend", "class LOW_THING {\n    friend class HIGH_THING;\n};\n", []),
    ("a comment", "// class HIGH_THING;\n// takes a class HIGH_THING* here\n", []),
]

LOOKUP_CASES = [
    # (what, the lower floor's source, the lines it must name)
    ("handed to the class registry", 'const SERIAL_CLASS* c = serial_class_find("HIGH_THING");\n', [(1, "HIGH_THING")]),
    ("with its length, spaced", 'auto* c = serial_class_find ( "HIGH_LAST", 9 );\n', [(1, "HIGH_LAST")]),
    ("asked whether an object is of it",
     'bool high(const SERIAL_OBJECT* o) { return o->IsKindOf(serial_class_find("HIGH_BOX")); }\n',
     [(1, "HIGH_BOX")]),
    ("two on a line, after a comment's line",
     '// which one?\nf(serial_class_find("HIGH_THING"), serial_class_find("HIGH_RECORD"));\n',
     [(2, "HIGH_THING"), (2, "HIGH_RECORD")]),
    ("compared with an object's class name",
     'if (object->GetClassName() == "HIGH_THING") {}\n'
     'if (object->GetClassName() != QStringLiteral("HIGH_LAST")) {}\n'
     'if (QLatin1String("HIGH_INNER") == object->GetClassName()) {}\n',
     [(1, "HIGH_THING"), (2, "HIGH_LAST"), (3, "HIGH_INNER")]),
    ("compared with a class record's name", 'if (std::strcmp(record->name, "HIGH_RECORD") == 0) {}\n',
     [(1, "HIGH_RECORD")]),
    ("the floor's own class", 'serial_class_find("LOW_THING");\nif (o->GetClassName() == "LOW_THING") {}\n', []),
    ("a class of no floor", 'serial_class_find("QWidget");\n', []),
    ("a class both floors define", 'serial_class_find("TWICE");\n', []),
    ("a comment", '// serial_class_find("HIGH_THING")\nint a; /* serial_class_find("HIGH_LAST") */ int b;\n'
     '/*\n   if (o->GetClassName() == "HIGH_THING")\n*/\nint c;   // GetClassName() == "HIGH_THING"\n', []),
    ("a comment's marks inside a string",
     'const char* a = "/*";\nauto* c = serial_class_find("HIGH_THING");\nconst char* b = "*/";\n',
     [(2, "HIGH_THING")]),
    ("a name that is no lookup", 'const char* names[] = {"HIGH_THING", "HIGH_LAST"};\nlog("HIGH_BOX");\n', []),
    ("another class's lookup", 'serial_class_find(name);\nserial_class_find("HIGH_THING_MORE");\n', []),
]


def run_check(files):
    """The check's exit status and output on the two floors' tree with these files added."""
    tree = {"floors.txt": TABLE, "high/high.h": HIGH, "low/low.h": LOW, **files}
    with tempfile.TemporaryDirectory() as root:
        for path, text in tree.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                out.write(text)
        done = subprocess.run([sys.executable, CHECK, "--root", root, "--table", os.path.join(root, "floors.txt")],
                              capture_output=True, text=True, check=False)
        return done.returncode, done.stdout


class LayersCheckTest(unittest.TestCase):
    def check_cases(self, cases, path, message, counted=None):
        """Each case's text alone in the low floor's file at path: the check names the expected
        lines with message (and nothing else of the floor), fails just when it names any, and,
        where counted is given, sums them up as that many of what it counts."""
        for what, text, expected in cases:
            with self.subTest(what):
                status, output = run_check({path: text})
                named = [line for line in output.splitlines() if line.startswith("low/")]
                self.assertEqual(named, [f"{path}:{line}: " + message.format(value) for line, value in expected],
                                 output)
                self.assertEqual(status, 1 if expected else 0, output)
                if expected and counted:
                    self.assertIn(f"layers_check: low -> high: {len(expected)} {counted}", output)

    def test_declarations_of_a_higher_floors_class_fail_the_check(self):
        self.check_cases(CASES, "low/named.h", NAMED, "forward declaration(s)")

    def test_includes_of_a_higher_floors_header_fail_the_check_in_every_form(self):
        self.check_cases(INCLUDE_CASES, "low/named.cpp", INCLUDED)

    def test_lookups_of_a_higher_floors_class_by_name_fail_the_check(self):
        self.check_cases(LOOKUP_CASES, "low/named.cpp", LOOKED_UP, "lookup(s) by name")

    def test_a_higher_floor_may_look_up_a_lower_floors_class_by_name(self):
        status, output = run_check({"high/named.cpp": 'serial_class_find("LOW_THING");\n'
                                                      'if (o->GetClassName() == "LOW_THING") {}\n'})
        self.assertEqual(status, 0, output)

    def test_a_higher_floor_may_declare_a_lower_floors_class(self):
        status, output = run_check({"high/named.h": "class LOW_THING;\nvoid take(class LOW_THING* thing);\n"})
        self.assertEqual(status, 0, output)


if __name__ == "__main__":
    unittest.main()
