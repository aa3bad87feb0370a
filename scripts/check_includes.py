#!/usr/bin/env python3
"""Fails when a file of a module includes a module above it in the module order.

The order is given on the command line (platform platform/ui foundation ...). A file belongs to the
deepest module whose folder holds it (platform/ui/x.h is in platform/ui, not platform); its tests are
part of it. A module may include itself and the modules before it; folders outside the list (app,
tools, bench, fuzz) may include anything. Only quoted includes of the project's own folders count.
Usage: check_includes.py <root> <module>...
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def module_of(path, modules):
    best = None
    for m in modules:
        if path == m or path.startswith(m + "/"):
            if best is None or len(m) > len(best):
                best = m
    return best


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    root, modules = sys.argv[1], sys.argv[2:]
    rank = {m: i for i, m in enumerate(modules)}
    faults = []
    for m in modules:
        top = os.path.join(root, m)
        if not os.path.isdir(top):
            continue
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".hpp", ".cc")):
                    continue
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                own = module_of(rel, modules)
                with open(full, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for match in INCLUDE.finditer(text):
                    target = module_of(match.group(1), modules)
                    if target is not None and rank[target] > rank[own]:
                        line = text.count("\n", 0, match.start()) + 1
                        faults.append(f"{rel}:{line}: {own} includes \"{match.group(1)}\" of {target}, "
                                      f"which comes after it")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the module order")
        return 1
    print(f"include order: {len(modules)} modules checked, no include against the order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
