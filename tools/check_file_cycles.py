#!/usr/bin/env python3
"""Checks that the files of one folder include each other one way only.

A file pair x.h/x.cc counts as one unit. Unit a depends on unit b when a file of a includes b's
header (by its path from src/, as the tree writes includes). The check fails, naming one circle,
when the dependencies of the folder's units form a cycle.

A folder may be laid out in rooms (its subfolders). Room a depends on room b when a file anywhere
under a includes a header under b; the rooms must depend one way too, and each room is checked in
turn, its own files and its own rooms alike.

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


def rooms(src, folder):
    root = os.path.join(src, folder)
    return sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))


def room_graph(src, folder):
    names = rooms(src, folder)
    edges = {r: set() for r in names}
    for room in names:
        for path, _, files in os.walk(os.path.join(src, folder, room)):
            for name in sorted(files):
                if os.path.splitext(name)[1] not in ('.h', '.cc'):
                    continue
                with open(os.path.join(path, name), encoding='utf-8', errors='replace') as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        inc = m.group(1)
                        if not inc.startswith(folder + '/'):
                            continue
                        parts = inc[len(folder) + 1:].split('/')
                        if len(parts) > 1 and parts[0] != room and parts[0] in edges:
                            edges[room].add(parts[0])
    return edges


def circles(src, folder):
    """(folder, what, cycle) for the first circle of each folder at or under folder."""
    found = []
    cycle = find_cycle(graph(src, folder))
    if cycle:
        found.append((folder, 'files', cycle))
    cycle = find_cycle(room_graph(src, folder))
    if cycle:
        found.append((folder, 'rooms', cycle))
    for room in rooms(src, folder):
        found += circles(src, f'{folder}/{room}')
    return found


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
    found = circles(src, folder)
    for where, what, cycle in found:
        print(f'{where}: the {what} include each other in a circle: {" -> ".join(cycle)}')
    if found:
        return 1
    print(f'{folder}: the files include each other one way only')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
