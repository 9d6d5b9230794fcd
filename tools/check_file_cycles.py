#!/usr/bin/env python3
"""Checks that the files of one folder include each other one way only.

A file pair x.h/x.cc counts as one unit. Unit a depends on unit b when a file of a includes b's
header (by its path from src/, as the tree writes includes). The check fails, naming one circle,
when the dependencies of the folder's units form a cycle.

Usage: check_file_cycles.py SRC FOLDER   (FOLDER relative to SRC, e.g. qexec/access)
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def graph(src, folder):
    root = os.path.join(src, folder)
    units = {}
    for name in sorted(os.listdir(root)):
        stem, ext = os.path.splitext(name)
        if ext in ('.h', '.cc'):
            units.setdefault(stem, []).append(os.path.join(root, name))
    edges = {u: set() for u in units}
    for unit, files in units.items():
        for path in files:
            with open(path, encoding='utf-8', errors='replace') as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    if os.path.dirname(inc) != folder:
                        continue
                    other = os.path.splitext(os.path.basename(inc))[0]
                    if other != unit and other in edges:
                        edges[unit].add(other)
    return edges


def find_cycle(edges):
    """One cycle as a list of units (first repeated last), or None."""
    state = {u: 0 for u in edges}  # 0 unseen, 1 on the path, 2 done
    path = []

    def visit(u):
        state[u] = 1
        path.append(u)
        for v in sorted(edges[u]):
            if state[v] == 1:
                return path[path.index(v):] + [v]
            if state[v] == 0:
                found = visit(v)
                if found:
                    return found
        path.pop()
        state[u] = 2
        return None

    for u in sorted(edges):
        if state[u] == 0:
            found = visit(u)
            if found:
                return found
    return None


def main(argv):
    if len(argv) != 3:
        print(__doc__)
        return 2
    src, folder = argv[1], argv[2].strip('/')
    cycle = find_cycle(graph(src, folder))
    if cycle:
        print(f'{folder}: the files include each other in a circle: {" -> ".join(cycle)}')
        return 1
    print(f'{folder}: the files include each other one way only')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
