#!/usr/bin/env python3
"""What the load-time check (load_time_check.py) names, on small trees.

Each case writes one file into a tree of one floor, runs the check on it, and compares the
places it names and its exit status: every way a file can register as the program loads
(an initialiser that reaches a registration directly, through a lambda or through the
file's own functions; an object whose constructor registers; a class's static inline
member; a function run as the library loads; a macro that does any of these) fails it,
over any lines; what runs only when called (a function's body and its local statics, a
function's address or a lambda kept in a table), what is worked out while compiling
(constexpr, constinit), a pointer, a declaration, a comment and a string do not. The
plug-ins' libraries, which other programs load, keep their load hooks.

Usage: load_time_check_test.py; exit status 0 when every case holds.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import load_time_check  # noqa: E402
from check_trees import run_on_tree  # noqa: E402

TABLE = "low - low\nplugins low plugins\nchecks low tests\n"
REGISTERS = "registers as the program loads"
LOADS = "runs as the library loads"
MACRO = "defines {}, which registers as the program loads"

CAUGHT = [
    # (what, the file's text, [(line, what the check says)])
    ("a static from a registration", "static bool s = register_rows();\n", [(1, REGISTERS)]),
    ("a registration's value discarded for true", "const bool x = (register_things(), true);\n", [(1, REGISTERS)]),
    ("an install's value discarded for 0", "namespace\n{\nconst int s = (install_hooks(), 0);\n}\n",
     [(3, REGISTERS)]),
    ("an immediately called lambda", "static const bool s = [] {\n    register_rows();\n    return true;\n}();\n",
     [(1, REGISTERS)]),
    ("a lambda handed to a call", "const bool once = run_once([] { install_executors(); });\n", [(1, REGISTERS)]),
    ("an object whose constructor registers",
     "struct REGISTRAR {\n    REGISTRAR() { serial_class_register(&record); }\n} g_registrar;\n", [(1, REGISTERS)]),
    ("an object whose class's constructor is defined apart",
     "class REGISTRAR {\npublic:\n    explicit REGISTRAR(int order);\n};\n"
     "REGISTRAR::REGISTRAR(int order) : m_order(order)\n{\n    RegisterKClass(&record, code, &runtime);\n}\n"
     "namespace\n{\nREGISTRAR g_first(1);\nstatic REGISTRAR g_second{2};\n}\n",
     [(11, REGISTERS), (12, REGISTERS)]),
    ("through the file's functions, two deep",
     "void add_rows()\n{\n    register_command_table(rows);\n}\nvoid start() { add_rows(); }\n"
     "const bool started = (start(), true);\n", [(6, REGISTERS)]),
    ("a function run as the library loads",
     "__attribute__((constructor)) static void at_load()\n{\n    register_rows();\n}\n"
     "[[gnu::constructor]] void early() {}\n"
     "__attribute__((section(\".init_array\"))) void (*hook)() = early;\n",
     [(1, LOADS), (5, LOADS), (6, LOADS)]),
    ("a class's static inline member", "struct TABLE {\n    static inline bool done = register_rows();\n};\n",
     [(2, REGISTERS)]),
    ("a macro that registers where it is used",
     "#define AUTO_REGISTER(name) static const bool name##_done = (register_##name(), true);\nAUTO_REGISTER(rows)\n",
     [(1, MACRO.format("AUTO_REGISTER"))]),
    ("over lines and line continuations", "static bool s =\n    register_\\\nrows(\n);\n", [(1, REGISTERS)]),
    ("a braced initialiser, a capital's registration", "static ENTRY entry{register_rows()};\n"
     "static int handlers = InstallHandlers();\n", [(1, REGISTERS), (2, REGISTERS)]),
    ("an inline variable of a header", "#pragma once\ninline const bool registered = register_rows();\n",
     [(2, REGISTERS)]),
]

PASSED = [
    # (what, the file's text)
    ("a registration in a function, a local static",
     "void register_floor()\n{\n    register_rows();\n    static const bool once = (install_hooks(), true);\n}\n"),
    ("worked out while compiling", "constexpr int rows = register_count();\nconstinit int more = install_count();\n"),
    ("a table of the functions that register",
     "void cmd_add() { register_rows(); }\nconst HANDLER handlers[] = {{u\"add\", cmd_add}, {}};\n"),
    ("lambdas kept as values",
     "const ROW rows[] = {{u\"add\", [](ACTION*) { register_rows(); }}};\nstatic auto later = [] { install_hooks(); };\n"),
    ("declarations", "void register_rows();\nbool install_hooks(int count);\nextern const bool registered;\n"),
    ("a pointer to an object whose constructor registers",
     "struct REGISTRAR {\n    REGISTRAR() { register_rows(); }\n    ~REGISTRAR();\n};\n"
     "REGISTRAR::~REGISTRAR() = default;\nREGISTRAR* g_registrar = nullptr;\n"
     "std::unique_ptr<REGISTRAR> g_later;\nconst int order = REGISTRAR::order;\n"),
    ("a comment and a string",
     "// static bool s = register_rows();\nconst char* text = \"static bool s = register_rows();\";\n"
     "/* __attribute__((constructor)) */\n"),
    ("a registration's name as a variable's", "static bool registered = false;\nstatic int register_count = 0;\n"),
    ("a macro that defines a registration for the composition to call",
     "#define IMPLEMENT_RECORD(CLASS) \\\n    static void register_class_##CLASS() { serial_class_register(&CLASS::record); }\n"
     "IMPLEMENT_RECORD(THING)\n"),
]


def run_check(files):
    """The check's exit status and output on a tree of these files."""
    return run_on_tree(load_time_check.main, {"floors.txt": TABLE, **files})


class LoadTimeCheckTest(unittest.TestCase):
    def test_every_form_of_a_registration_as_the_program_loads_fails_the_check(self):
        for what, text, expected in CAUGHT:
            with self.subTest(what):
                path = "low/registers.h" if text.startswith("#pragma once") else "low/registers.cpp"
                status, output = run_check({path: text})
                named = [line for line in output.splitlines() if line.startswith("low/")]
                self.assertEqual(named, [f"{path}:{line}: {message}" for line, message in expected], output)
                self.assertEqual(status, 1, output)

    def test_what_runs_only_when_called_or_is_worked_out_while_compiling_passes(self):
        for what, text in PASSED:
            with self.subTest(what):
                status, output = run_check({"low/calls.cpp": text})
                self.assertEqual(status, 0, output)

    def test_the_plugins_and_the_tests_keep_their_load_hooks(self):
        status, output = run_check({"plugins/reader/plugin.cpp": "__attribute__((constructor)) void loaded() {}\n",
                                    "tests/low/test.cpp": "static const bool s = (register_class_TEST(), true);\n"})
        self.assertEqual(status, 0, output)


if __name__ == "__main__":
    unittest.main()
