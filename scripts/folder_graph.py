#!/usr/bin/env python3
"""Prints which folders of the program include which, and the cycles among them.

Every `#include "<folder>/..."` (or `<folder/...>`) in a source or header of one folder that names another
folder is an edge of the folder graph. For each pair of folders the script lists the files
that include across (with the count of their include lines), then the folders that reach
one another both ways (the graph's strongly connected parts) with one shortest cycle
through each pair of them.

Usage: folder_graph.py [--root DIR] [--folders a,b,...] [--brief]
  --folders  the folders to read (default: every folder of the program and its plug-ins)
  --brief    one line per pair (count of files), no file names
Exit status 1 when the graph has a cycle, 0 when it has none.
"""

import argparse
import collections
import os
import re
import sys

DEFAULT_FOLDERS = ["platform", "media", "core", "geometry", "devices", "klang", "pixels", "shell", "video", "fileio", "render", "model",
                   "effects", "editviews", "motion", "automation", "motionedit", "plugins", "app"]
SOURCE_ENDINGS = (".cpp", ".h", ".hpp", ".inc")
# Quoted or in angle brackets: the build's include path reaches the folders by either form.
INCLUDE = re.compile(r'^\s*#\s*include\s*["<]([A-Za-z0-9_]+)/([^">]+)[">]')


def edges(root, folders):
    """{(from, to): {file: [(line, header)]}} for includes that cross folders."""
    known = set(folders)
    found = collections.defaultdict(lambda: collections.defaultdict(list))
    for folder in folders:
        for directory, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if match and match.group(1) in known and match.group(1) != folder:
                            header = match.group(1) + "/" + match.group(2)
                            found[(folder, match.group(1))][relative].append((number, header))
    return found


def strongly_connected(nodes, graph):
    """Tarjan's parts with more than one folder, in the order of `nodes`."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    parts = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for succ in graph.get(node, ()):
            if succ not in index:
                visit(succ)
                low[node] = min(low[node], low[succ])
            elif succ in on_stack:
                low[node] = min(low[node], index[succ])
        if low[node] == index[node]:
            part = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                part.append(top)
                if top == node:
                    break
            if len(part) > 1:
                parts.append(sorted(part, key=nodes.index))

    sys.setrecursionlimit(10000)
    for node in nodes:
        if node not in index:
            visit(node)
    return sorted(parts, key=lambda part: nodes.index(part[0]))


def shortest_path(graph, start, goal, allowed):
    queue = collections.deque([[start]])
    seen = {start}
    while queue:
        path = queue.popleft()
        for succ in sorted(graph.get(path[-1], ())):
            if succ == goal:
                return path + [succ]
            if succ in allowed and succ not in seen:
                seen.add(succ)
                queue.append(path + [succ])
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--folders", default=",".join(DEFAULT_FOLDERS))
    parser.add_argument("--brief", action="store_true")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    folders = [f for f in args.folders.split(",") if os.path.isdir(os.path.join(root, f))]

    found = edges(root, folders)
    graph = collections.defaultdict(set)
    for (source, target) in found:
        graph[source].add(target)

    print("Includes across folders (from -> to: files, include lines)")
    for source in folders:
        for target in folders:
            files = found.get((source, target))
            if not files:
                continue
            lines = sum(len(hits) for hits in files.values())
            back = " (both ways)" if (target, source) in found else ""
            print(f"{source} -> {target}: {len(files)} files, {lines} lines{back}")
            if not args.brief:
                for path in sorted(files):
                    headers = sorted({header for _, header in files[path]})
                    print(f"    {path}: {', '.join(headers)}")

    parts = strongly_connected(folders, graph)
    if not parts:
        print("\nNo cycle: the folders stand in floors.")
        return 0
    print(f"\nCycles: {len(parts)} group(s) of folders that reach one another both ways")
    for part in parts:
        print("  " + " ".join(part))
        allowed = set(part)
        for source in part:
            for target in sorted(graph[source] & allowed, key=folders.index):
                if folders.index(target) < folders.index(source):
                    continue
                back = shortest_path(graph, target, source, allowed)
                if back:
                    print("    " + " -> ".join([source] + back))
    return 1


if __name__ == "__main__":
    sys.exit(main())
