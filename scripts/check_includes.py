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
Usage: check_includes.py <root> <table file>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# Folders whose code never reaches the user, and what they may not include or call.
NO_USER_FOLDERS = ("foundation", "values", "objmodel", "script/runtime", "storage", "engine", "functionals", "script")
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
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} fault(s) against the table of dependencies")
        return 1
    print(f"includes: {len(folders)} libraries checked against their DEPS, code below the controls reaches no user")
    return 0


if __name__ == "__main__":
    sys.exit(main())
