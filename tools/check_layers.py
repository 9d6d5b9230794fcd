#!/usr/bin/env python3
"""Checks that no library of the node includes a header of a library above it.

Usage: check_layers.py SRC_DIR [BUILD_DIR]

SRC_DIR holds layers.txt (the libraries bottom up, one per line, a name and its
description; '#' starts a comment) and one folder per library. A file in
src/<lib> may include "<other>/..." only when <other> is <lib> or listed above
it. Every folder under SRC_DIR must be listed. With BUILD_DIR, the built
archives (BUILD_DIR/src/<lib>/libvxl_<lib>.a) are read with nm as well: no
library may use a symbol that only a library above it defines. Prints each
offence and exits 1, or exits 0 when the tree is clean.
"""
import os
import re
import subprocess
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


def check_archives(src_dir, build_dir):
    layers = read_layers(os.path.join(src_dir, 'layers.txt'))
    defined, used = {}, {}
    for layer in layers:
        archive = os.path.join(build_dir, 'src', layer, f'libvxl_{layer}.a')
        if not os.path.exists(archive):
            return [f'{archive}: not built']
        out = subprocess.run(['nm', '-g', archive], capture_output=True, text=True, check=True).stdout
        used[layer] = set()
        for line in out.splitlines():
            parts = line.split()
            if len(parts) == 2 and parts[0] == 'U':
                used[layer].add(parts[1])
            elif len(parts) == 3 and parts[1] in 'TDBRVWi':
                defined.setdefault(parts[2], layer)
    rank = {name: i for i, name in enumerate(layers)}
    problems = []
    for layer in layers:
        for symbol in sorted(used[layer]):
            owner = defined.get(symbol)
            if owner is not None and rank[owner] > rank[layer]:
                problems.append(f'libvxl_{layer}.a uses {symbol}, defined only in libvxl_{owner}.a above it')
    return problems


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    problems = check(argv[1])
    if len(argv) == 3:
        problems += check_archives(argv[1], argv[2])
    for p in problems:
        print(p)
    if problems:
        print(f'{len(problems)} include(s) or symbol(s) break the library order of layers.txt')
        return 1
    print('every include goes down the library order' + (', and every symbol' if len(argv) == 3 else ''))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
