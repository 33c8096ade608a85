#!/usr/bin/python3
"""check_includes.py [ROOT]: reads the includes of every C and C++ source file
under ROOT (default: this checkout) and fails on an include whose arrow between
folders is not in ALLOWED, or on a cycle of folders. Each offence is printed as
file:line, the arrow and the include.

A file belongs to the top-level folder it sits in; under tools/ each program's
folder counts on its own, and sim/include/torvexsim (the virtual bridge's public
headers) apart from sim/. An include is resolved the way the compiler finds it:
beside the file, then from the roots below.
"""

import os
import re
import sys

# Which folders each folder may include from, bottom to top.
ALLOWED = {
    "log": set(),
    "include": set(),  # the public C headers of libtorvexpy
    "torvexsim": set(),  # the public C headers of libtorvexsim
    "filesystem": {"log"},
    "device": {"log", "filesystem", "torvexsim"},
    "protocol": {"log", "device"},
    "params": {"log", "protocol"},
    "sim": {"torvexsim"},
    "ports": set(),
    "catalog": {"log", "ports"},
    "project": {"log", "filesystem", "catalog"},
    "formats": {"log", "ports", "catalog", "project"},
    "netlist": {"log", "catalog", "project", "formats"},
    "projectservice": {"log", "filesystem", "catalog", "project", "formats"},
    "cloud": {"log", "formats"},
    "jobs": {"log", "include", "filesystem", "catalog", "project", "netlist", "projectservice", "cloud"},
    "controller": {"log", "include", "device", "protocol", "params", "project"},
    "capture": {"log", "device", "controller", "formats"},
    "api": {"log", "include", "filesystem", "device", "params", "project", "formats", "jobs", "controller", "capture"},
    "tools/buildd": {"ports"},
    "tools/soak": {"include", "torvexsim"},
    "examples": {"include", "torvexsim"},
}
# Tests and benchmarks sit above everything and share the test helpers.
_LIBRARY_FOLDERS = set(ALLOWED)
ALLOWED["tests"] = _LIBRARY_FOLDERS
ALLOWED["bench"] = _LIBRARY_FOLDERS | {"tests"}

# The rules the table itself must keep.
TOP = "api"  # nothing but tests and benchmarks includes from it
BOTTOM = "log"  # includes from no other folder
HARNESS = {"tests", "bench"}
# The virtual board is the other side of the wire: no code shared either way.
APART = {"sim": {"protocol", "params", "device", "api"}}

# Where a quoted include is looked for after the including file's folder
# (the include roots of the build), and the folders with their own roots.
SEARCH = ["", "include", "sim/include", "tests", "tools/buildd"]
SOURCE = re.compile(r"\.(h|hpp|c|cc|cpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')
SKIPPED = re.compile(r"^(build.*|python|\..*)$")


def folder_of(rel):
    parts = rel.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "tools":
        return "/".join(parts[:2])
    if parts[:3] == ["sim", "include", "torvexsim"]:
        return "torvexsim"
    return parts[0]


def table_errors(allowed):
    """The rules ALLOWED breaks, as text."""
    errors = []
    for folder, targets in sorted(allowed.items()):
        if TOP in targets and folder not in HARNESS:
            errors.append(f"table: {folder} -> {TOP}: nothing below {TOP}/ includes from it")
        for other in sorted(targets & APART.get(folder, set())):
            errors.append(f"table: {folder} -> {other}: {folder}/ shares no code with {other}/")
        for apart, others in APART.items():
            if folder in others and apart in targets:
                errors.append(f"table: {folder} -> {apart}: {apart}/ shares no code with {folder}/")
    if allowed.get(BOTTOM):
        errors.append(f"table: {BOTTOM} -> {', '.join(sorted(allowed[BOTTOM]))}: {BOTTOM}/ is at the bottom")
    witnesses = {(a, b): "listed in the table" for a, targets in allowed.items() for b in targets if a != b}
    errors += cycle_errors(witnesses, "table: cycle")
    return errors


def source_files(root):
    for top in sorted(os.listdir(root)):
        if SKIPPED.match(top) or not os.path.isdir(os.path.join(root, top)):
            continue
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs.sort()
            for name in sorted(files):
                if SOURCE.search(name):
                    yield os.path.relpath(os.path.join(directory, name), root)


def resolve(root, rel, header):
    """The path (relative to root) of the file an include names, or None for
    a header from outside the tree."""
    candidates = [os.path.join(os.path.dirname(rel), header)] + [os.path.join(d, header) for d in SEARCH]
    for candidate in candidates:
        if os.path.isfile(os.path.join(root, candidate)):
            return os.path.normpath(candidate)
    return None


def arrows(root):
    """(file, line, from-folder, to-folder, include) for every include that
    crosses folders."""
    for rel in source_files(root):
        source = folder_of(rel)
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                found = resolve(root, rel, match.group(1))
                target = folder_of(found) if found else None
                if target and target != source:
                    yield rel, number, source, target, match.group(0).strip()


def cycle_errors(witnesses, label):
    """One message per cycle of the graph whose arrows are the keys of
    `witnesses` (arrow -> text naming where it comes from)."""
    graph = {}
    for a, b in witnesses:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    errors = []
    done = set()
    for start in sorted(graph):
        path = find_cycle(graph, start, done)
        if path:
            steps = [f"  {a} -> {b}: {witnesses[(a, b)]}" for a, b in zip(path, path[1:])]
            errors.append(f"{label}: {' -> '.join(path)}\n" + "\n".join(steps))
            done.update(path)
    return errors


def find_cycle(graph, start, done):
    """A path start -> ... -> start, or None; folders in `done` are skipped
    so that each cycle is told once."""
    if start in done:
        return None
    stack = [(start, [start])]
    seen = set()
    while stack:
        node, path = stack.pop()
        for nxt in sorted(graph[node]):
            if nxt == start:
                return path + [start]
            if nxt not in seen and nxt not in done:
                seen.add(nxt)
                stack.append((nxt, path + [nxt]))
    return None


def check(root, allowed=ALLOWED):
    """Every offence under root, as text; empty when the tree is clean."""
    errors = table_errors(allowed)
    witnesses = {}
    unknown = set()
    for rel, number, source, target, include in arrows(root):
        where = f"{rel}:{number}: {include}"
        if source not in allowed:
            if source not in unknown:
                errors.append(f"{rel}:{number}: folder {source}/ is not in the table of check_includes.py")
            unknown.add(source)
        elif target not in allowed[source]:
            errors.append(f"{where}: {source} -> {target} is not an allowed arrow")
        witnesses.setdefault((source, target), where)
    errors += cycle_errors(witnesses, "cycle")
    return errors


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    errors = check(root)
    for error in errors:
        print(error, file=sys.stderr)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
