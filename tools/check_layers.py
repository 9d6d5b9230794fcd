#!/usr/bin/env python3
"""Checks that no library of the node includes a header of a library above it.

Usage: check_layers.py SRC_DIR

SRC_DIR holds layers.txt (the libraries bottom up, one per line, a name and its
description; '#' starts a comment) and one folder per library. A file in
src/<lib> may include "<other>/..." only when <other> is <lib> or listed above
it. Every folder under SRC_DIR must be listed. Prints each offending include
and exits 1, or exits 0 when the tree is clean.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/[^"]+"')


def read_layers(path):
    layers = []
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = re.match(r'([a-z_]+)\b', line)
            if m:
                layers.append(m.group(1))
    return layers


def check(src_dir):
    layers = read_layers(os.path.join(src_dir, 'layers.txt'))
    rank = {name: i for i, name in enumerate(layers)}
    problems = []
    for entry in sorted(os.listdir(src_dir)):
        if os.path.isdir(os.path.join(src_dir, entry)) and entry not in rank:
            problems.append(f'src/{entry}: a library folder missing from layers.txt')
    for layer in layers:
        top = os.path.join(src_dir, layer)
        for root, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(('.h', '.cc', '.inc')):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, os.path.dirname(os.path.abspath(src_dir)))
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) in rank and rank[m.group(1)] > rank[layer]:
                            problems.append(f'{rel}:{number}: {layer} includes "{m.group(1)}/...", '
                                            f'a library above it')
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) break the library order of layers.txt')
        return 1
    print('every include goes down the library order')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
