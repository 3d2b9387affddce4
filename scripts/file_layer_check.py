#!/usr/bin/env python3
"""Fails when the program changes the file system anywhere but in its file layer.

Every write-open, create, rename, delete and folder-make of the program goes through
platform/regular_file.h (and DISK_FILE in platform/byte_file.h, which opens through it),
where one judge is asked about each path. A direct call elsewhere would pass the judge
by: this check reads the program's sources (not the tests, benchmarks, fuzz targets or
the plug-ins, which run in a host's process and share nothing with the program) and
names each such call with its file and line.

What counts: the system's own calls (::rename, ::unlink, ::mkdir, ::rmdir, ::link,
::symlink, ::remove, std::rename, mkstemp, renameat, unlinkat, mkdirat, linkat), Qt's
(QFile::remove/rename/copy/link, a file's or folder's remove(), mkpath, rmpath, mkdir,
rmdir, removeRecursively, QTemporaryFile, QImageWriter) and any open for writing (an open
with O_WRONLY, O_RDWR, O_CREAT, O_TRUNC or O_APPEND; QIODevice's WriteOnly, ReadWrite,
Append, Truncate or NewOnly; fopen for writing).

Usage: file_layer_check.py [--root DIR]; exit status 1 with the calls listed when any is
found, 0 otherwise.
"""

import argparse
import os
import re
import sys

PROGRAM_FOLDERS = ["app", "automation", "core", "devices", "editviews", "effects", "fileio", "geometry", "klang",
                   "media", "model", "motion", "motionedit", "platform", "render", "shell", "video"]

# The layer itself.
LAYER_FILES = {"platform/regular_file.cpp", "platform/byte_file.cpp"}

# Calls that must stay as they are, each with its reason: (file, text on the line).
KEPT = [
    # The fault handler writes the log without allocating (async-signal-safe): no layer
    # function may run there.
    ("core/log_file.cpp", "g_fault_paths[index], O_WRONLY"),
    # The files registered for an abnormal end are removed from the fault handler.
    ("platform/process_end.cpp", "::unlink(g_paths[i])"),
    # Shared memory and its semaphores are named objects of the system, not paths.
    ("core/plugin_request_block.cpp", "shm_open("),
    ("core/plugin_request_block.cpp", "sem_open("),
]

CALLS = [
    (re.compile(r"(?<![\w:])::(rename|unlink|mkdir|rmdir|link|symlink|remove|truncate)\s*\("), "a system call"),
    (re.compile(r"\bstd::rename\s*\("), "std::rename"),
    (re.compile(r"\b(mkstemps?|mkdtemp|renameat2?|unlinkat|mkdirat|linkat|symlinkat)\s*\("), "a system call"),
    (re.compile(r"\bQFile::(remove|rename|copy|link|moveToTrash)\s*\("), "a QFile change"),
    (re.compile(r"\.(remove|removeRecursively|moveToTrash)\s*\(\s*\)"), "a file's or folder's removal"),
    (re.compile(r"\.(mkpath|rmpath|mkdir|rmdir)\s*\("), "a folder change"),
    (re.compile(r"\bQTemporary(File|Dir)\b"), "a temporary file"),
    (re.compile(r"\bQImageWriter\b"), "an image writer"),
    (re.compile(r"\bfopen\s*\([^;]*\"[wa+]"), "a write-open"),
    (re.compile(r"\bstd::(of|f)stream\b"), "a write-open"),
]

# Flags that open for writing, counted where an open of the system or of Qt is called (on
# the line or the one before it); the layer's own functions take them too.
WRITE_FLAGS = re.compile(r"\bQ(IODevice|File|FileDevice)::(WriteOnly|ReadWrite|Append|Truncate|NewOnly)\b"
                         r"|\bO_(WRONLY|RDWR|CREAT|TRUNC|APPEND)\b")
RAW_OPEN = re.compile(r"(?<![\w])(::)?open\s*\(|\.open\s*\(")


def strip_comment(line):
    # Enough for this tree: comments start with // outside a string.
    in_string = False
    for i, c in enumerate(line):
        if c == '"' and (i == 0 or line[i - 1] != "\\"):
            in_string = not in_string
        elif not in_string and line.startswith("//", i):
            return line[:i]
    return line


def findings(root):
    found = []
    for folder in PROGRAM_FOLDERS:
        base = os.path.join(root, folder)
        for directory, _, names in os.walk(base):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                if relative in LAYER_FILES:
                    continue
                with open(path, encoding="utf-8", errors="replace") as source:
                    previous = ""
                    for number, line in enumerate(source, 1):
                        code = strip_comment(line)
                        kept = any(relative == kept_file and text in code for kept_file, text in KEPT)
                        what = None
                        if not kept:
                            what = next((what for pattern, what in CALLS if pattern.search(code)), None)
                            if not what and WRITE_FLAGS.search(code) and RAW_OPEN.search(previous + code):
                                what = "a write-open"
                        if what:
                            found.append(f"{relative}:{number}: {what} outside the file layer: {code.strip()}")
                        previous = code
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    arguments = parser.parse_args()
    found = findings(os.path.abspath(arguments.root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} change(s) of the file system pass by platform/regular_file.h", file=sys.stderr)
        return 1
    print("every change of the file system goes through the file layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
