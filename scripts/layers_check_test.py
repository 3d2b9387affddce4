#!/usr/bin/env python3
"""What the floors' check (layers_check.py) names, on small trees of two floors.

Each case writes a tree with a floor `low` and a floor `high` standing on it, runs the
check on it, and compares the lines it names and its exit status: a header of the floor
above included below in any form the compiler takes (over a line continuation, after a
comment, as `#include_next`, through a macro), and a class that only the floor above
defines declared below in any form, fail the check; what the lower floor may include or
name (its own headers and classes, those of no floor, a system header through a macro, a
friend, a class both floors define) does not. A computed include the check cannot read,
or one naming a header of the tree, fails too. A class that only the floor above defines,
asked for below by its name (handed to the class registry, or compared with an object's
class name or a class record's name, in one statement over any lines) or by its code
(`kclass_code`), fails it too; the floor's own classes, the class table's rows, the type
tags of the language's rows, a name in a comment and a name that is no lookup do not.

Usage: layers_check_test.py; exit status 0 when every case holds.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers_check  # noqa: E402
from check_trees import run_on_tree  # noqa: E402
TABLE = "low - low\nhigh low high\n"
HIGH = ("class HIGH_THING : public BASE {\n};\n"
        "template <class T> class HIGH_BOX {\n};\n"
        "typedef struct HIGH_RECORD {\n} HIGH_RECORD;\n"
        "class OUTER::HIGH_INNER {\n};\n"
        "class HIGH_LAST final : public BASE {\n};\n"
        "class TWICE {\n};\n")
LOW = "class LOW_THING {\n};\nclass TWICE {\n};\n"
# The codes of the classes: the class table's rows, and a record that gives its own.
CLASS_TABLE = ('const KCLASS_ROW kclass_table[] = {\n    {"hith", "HIGH_THING"},\n    {"lowt", "LOW_THING"},\n'
               '    {"twic", "TWICE"},\n};\n')
HIGH_RECORDS = 'IMPLEMENT_KCLASS(HIGH_LAST, BASE, 1, "hila")\n'

NAMED = "declares {} of the floor high, which the floor low does not stand on"
INCLUDED = "includes {} of the floor high, which the floor low does not stand on"
LOOKED_UP = "looks up {} of the floor high by name, which the floor low does not stand on"
BY_CODE = "looks up {} of the floor high by its code, which the floor low does not stand on"
COMPUTED = "includes {}, a computed include that names no system header"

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
    # Read as the compiler reads them.
    ("through a macro of the file", "#define HIGH_HEADER <high/high.h>\n#include HIGH_HEADER\n", [(2, "high/high.h")]),
    ("quoted, through a chain of macros", '#define FIRST SECOND\n#define SECOND "high/high.h"\n  # include FIRST\n',
     [(3, "high/high.h")]),
    ("over a line continuation", '#include \\\n    <high/high.h>\n#inc\\\nlude "high/high.h"\n',
     [(1, "high/high.h"), (3, "high/high.h")]),
    ("after a comment before the #",
     '/* first */ #include <high/high.h>\n/* a comment\n   of two lines */ # include "high/high.h"\n',
     [(1, "high/high.h"), (3, "high/high.h")]),
    ("as #include_next", '#include_next <high/high.h>\n  #  include_next "high/high.h"\n',
     [(1, "high/high.h"), (2, "high/high.h")]),
    ("asked by __has_include_next", "#if __has_include_next(<high/high.h>)\n#endif\n", [(1, "high/high.h")]),
    ("a system header through a macro", "#define SYSTEM_HEADER <vector>\n#include SYSTEM_HEADER\n"
     "#include <ft2build.h>\n#include FT_FREETYPE_H\n", []),
    ("in a comment or a raw string", '/*\n#include <high/high.h>\n*/\nconst char* text = R"(\n#include "high/high.h"\n)";\n'
     "// #include <high/high.h> \\\n#include <high/high.h>\n", []),
]

COMPUTED_CASES = [
    # (what, the lower floor's source, the lines it must name)
    ("through a macro the tree does not define", "#include HIGH_SOMEWHERE\n", [(1, "HIGH_SOMEWHERE")]),
    ("through a macro with arguments", "#define MAKE(x) <x>\n#include MAKE(high/high.h)\n", [(2, "MAKE(high/high.h)")]),
    ("naming a header of the tree, even the floor's own", "#define OWN <low/low.h>\n#include OWN\n", [(2, "OWN")]),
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
    # Judged over the whole statement, whatever the lines.
    ("compared with the name of an object's class record",
     'if (std::strcmp(d->GetSerialClass()->name, "HIGH_THING") == 0) {}\n'
     'if (std::string_view(d->GetSerialClass()->name) == "HIGH_LAST") {}\n',
     [(1, "HIGH_THING"), (2, "HIGH_LAST")]),
    ("the name first", 'if (std::strcmp("HIGH_THING", record->name) == 0) {}\n'
     'if (QLatin1String("HIGH_LAST") == object->GetSerialClass()->name) {}\n'
     'if (object->GetClassName().compare("HIGH_INNER") == 0) {}\n',
     [(1, "HIGH_THING"), (2, "HIGH_LAST"), (3, "HIGH_INNER")]),
    ("handed to the class registry over two lines", 'auto* c = serial_class_find(\n    "HIGH_BOX");\n',
     [(1, "HIGH_BOX")]),
    ("over a line continuation", 'auto* c = serial_class_find("HIGH_\\\nRECORD");\n', [(1, "HIGH_RECORD")]),
    ("compared with what is no class's name", 'if (command == "HIGH_THING") {}\n'
     'if (std::strcmp(text, "HIGH_LAST") == 0) {}\nif (name_of(x) == "HIGH_BOX") {}\n', []),
    ("a name and a class's name in two statements", 'auto n = record->name;\nbool b = "HIGH_THING" == other;\n', []),
]

CODE_CASES = [
    # (what, the lower floor's source, the lines it must name)
    ("compared with an object's class code", 'if (object->ClassCode() == kclass_code("hith")) {}\n',
     [(1, 'HIGH_THING ("hith")')]),
    ("kept as a constant, the code given by the class's record", 'constexpr uint32_t code = kclass_code("hila");\n',
     [(1, 'HIGH_LAST ("hila")')]),
    ("spaced, over two lines", 'auto* c = FindKClass(kclass_code (\n    "hith" ));\n', [(1, 'HIGH_THING ("hith")')]),
    ("in a table that is no row of the language's", 'const ROW rows[] = {\n    {kclass_code("hith"), "thing"},\n};\n'
     'void f() { call(u"thing", kclass_code("hila")); }\n',
     [(2, 'HIGH_THING ("hith")'), (4, 'HIGH_LAST ("hila")')]),
    ("the type tag of a row of the language's tables",
     'const ENTRY rows[] = {\n    {u"thing", u"A thing", PT_OBJECT, nullptr, {}, kclass_code("hith"), nullptr},\n};\n'
     'const PREF prefs[] = {PREF_ROW(u"last", u"(The last one", PT_OBJECT, kclass_code("hila"))};\n', []),
    ("the class table's rows", CLASS_TABLE, []),
    ("the floor's own class, a code of no class", 'kclass_code("lowt");\nkclass_code("none");\n', []),
    ("a comment", '// kclass_code("hith")\n/* if (o->ClassCode() == kclass_code("hila")) */\n', []),
]


def run_check(files):
    """The check's exit status and output on the two floors' tree with these files added."""
    return run_on_tree(layers_check.main, {"floors.txt": TABLE, "high/high.h": HIGH, "high/high.cpp": HIGH_RECORDS,
                                           "low/low.h": LOW, "low/kclass_table.cpp": CLASS_TABLE, **files})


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

    def test_a_computed_include_names_only_a_system_header(self):
        self.check_cases(COMPUTED_CASES, "low/named.cpp", COMPUTED)

    def test_lookups_of_a_higher_floors_class_by_name_fail_the_check(self):
        self.check_cases(LOOKUP_CASES, "low/named.cpp", LOOKED_UP, "lookup(s) by name")

    def test_lookups_of_a_higher_floors_class_by_code_fail_the_check(self):
        self.check_cases(CODE_CASES, "low/named.cpp", BY_CODE, "lookup(s) by code")

    def test_a_higher_floor_may_look_up_a_lower_floors_class_by_name_and_code(self):
        status, output = run_check({"high/named.cpp": 'serial_class_find("LOW_THING");\n'
                                                      'if (o->GetClassName() == "LOW_THING") {}\n'
                                                      'if (o->ClassCode() == kclass_code("lowt")) {}\n'})
        self.assertEqual(status, 0, output)

    def test_a_higher_floor_may_declare_a_lower_floors_class(self):
        status, output = run_check({"high/named.h": "class LOW_THING;\nvoid take(class LOW_THING* thing);\n"})
        self.assertEqual(status, 0, output)


if __name__ == "__main__":
    unittest.main()
