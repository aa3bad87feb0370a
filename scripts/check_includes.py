#!/usr/bin/env python3
"""Fails when a file includes a library it may not use, or when code below the controls talks to the user.

The table of allowed dependencies is the libraries' own DEPS (their CMakeLists), written out by CMake
one library a line:
    <folder> <library> : <DEPS libraries> | <TEST_DEPS libraries>
A file belongs to the deepest folder of the table that holds it (platform/ui/x.h is in platform/ui, not
platform). It may include its own library and every library its DEPS reach, directly or through others;
a file of <folder>/tests may also include what the TEST_DEPS reach. Folders outside the table (app,
tools, bench, fuzz) may include anything. Only quoted includes of the project's own folders count.

Code below the controls (every file of foundation/, values/, objmodel/, the script runtime, storage/,
engine/, functionals/ and script/) neither includes the window layer or the desktop services
(platform/ui_services.h) nor calls them: stores report progress to a sink and errors by exception, and
the controls and the application decide what the user sees.
Circles between files: within one library (its tests aside), a file is its header and its source together
(engine/socket_wave.h and .cpp are "engine/socket_wave"), and it uses another when either includes the
other's header. Two files that use each other, or three that use each other in a ring, are a circle: each
is reported. The circles still to be cut are listed in scripts/include_circles.txt (one a line, its files
in any order); a circle not listed fails, and so does a listed one that is gone (the list is kept exact, so
it only shrinks).
Usage: check_includes.py <root> <table file>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Folders whose code never reaches the user, and what they may not include or call.
NO_USER_FOLDERS = ("foundation", "values", "objmodel", "script_runtime", "storage", "engine", "functionals", "script")
NO_USER_INCLUDES = ("platform/ui/", "platform/ui_services.h")
NO_USER_CALLS = re.compile(r'\b(UiServices|HeadlessUiServices|SetUiServices|MessageBox|ProcessMessages)\s*\(')


def read_table(path):
    """{folder: (library, deps, test deps)} from the table file."""
    table = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            head, _, rest = line.partition(":")
            folder, library = head.split()
            deps, _, test_deps = rest.partition("|")
            table[folder] = (library, deps.split(), test_deps.split())
    return table


def reach(libraries, deps_of):
    """Every library reachable from the given ones through the DEPS, the given ones included."""
    seen, todo = set(), list(libraries)
    while todo:
        lib = todo.pop()
        if lib in seen:
            continue
        seen.add(lib)
        todo.extend(deps_of.get(lib, ()))
    return seen


def folder_of(path, folders):
    best = None
    for m in folders:
        if path == m or path.startswith(m + "/"):
            if best is None or len(m) > len(best):
                best = m
    return best


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


KNOWN_CIRCLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include_circles.txt")


def library_circles(root, own, folders):
    """The circles of two or three files of the library in folder own (see the module's text)."""
    uses = {}
    top = os.path.join(root, own)
    for folder, dirs, files in os.walk(top):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if folder_of(rel, folders) != own or rel.startswith(own + "/tests/"):
                continue
            unit = rel.rsplit(".", 1)[0]
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                text = strip_comments(f.read())
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                target = included.rsplit(".", 1)[0]
                if target != unit and folder_of(included, folders) == own and not included.startswith(own + "/tests/"):
                    uses.setdefault(unit, set()).add(target)
    circles = set()
    for a, targets in uses.items():
        for b in targets:
            if a in uses.get(b, ()):
                circles.add(tuple(sorted((a, b))))
            for c in uses.get(b, ()):
                if c not in (a, b) and a in uses.get(c, ()):
                    circles.add(tuple(sorted((a, b, c))))
    return circles


def read_known_circles():
    known = set()
    if os.path.exists(KNOWN_CIRCLES):
        with open(KNOWN_CIRCLES, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    known.add(tuple(sorted(line.split())))
    return known


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    root, table = sys.argv[1], read_table(sys.argv[2])
    folders = list(table)
    deps_of = {lib: deps for lib, deps, _ in table.values()}
    faults = []
    for own in folders:
        lib, deps, test_deps = table[own]
        allowed = reach([lib], deps_of)
        allowed_tests = reach([lib] + test_deps, deps_of)
        top = os.path.join(root, own)
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".hpp", ".cc")):
                    continue
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                if folder_of(rel, folders) != own:
                    continue  # a library of its own below this folder
                in_tests = rel.startswith(own + "/tests/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    included = match.group(1)
                    line = text.count("\n", 0, match.start()) + 1
                    target = folder_of(included, folders)
                    if target is not None:
                        target_lib = table[target][0]
                        if target_lib not in (allowed_tests if in_tests else allowed):
                            faults.append(f"{rel}:{line}: {lib} includes \"{included}\" of {target_lib}, "
                                          f"which its DEPS do not reach")
                    if own in NO_USER_FOLDERS and included.startswith(NO_USER_INCLUDES):
                        faults.append(f"{rel}:{line}: code below the controls includes \"{included}\"")
                if own in NO_USER_FOLDERS:
                    code = strip_comments(text)
                    for match in NO_USER_CALLS.finditer(code):
                        line = code.count("\n", 0, match.start()) + 1
                        faults.append(f"{rel}:{line}: code below the controls calls {match.group(0).rstrip('(').strip()}")
    circles = set()
    for own in folders:
        circles |= library_circles(root, own, folders)
    known = read_known_circles()
    for circle in sorted(circles - known):
        faults.append("circle between files (each uses the next or the one before): " + " ".join(circle))
    for circle in sorted(known - circles):
        faults.append("no longer a circle, take it out of scripts/include_circles.txt: " + " ".join(circle))
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} fault(s) against the table of dependencies")
        return 1
    print(f"includes: {len(folders)} libraries checked against their DEPS, code below the controls reaches no user, "
          f"no new circle between files ({len(known)} listed still to cut)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
