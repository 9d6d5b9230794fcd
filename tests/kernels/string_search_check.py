#!/usr/bin/env python3
"""Checks every entry of the INSTR and FIND_IN_SET kernels against a model.

Usage: string_search_check.py <string_search_dump>

INSTR: bytes.find + 1 under binary (63) and latin1_bin (47), str.find + 1 on code points under
utf8mb4_bin (46); an empty substr gives 1. The position keeps the low bytes of its result type.
FIND_IN_SET: the set is split at every comma, a final comma starting no element and an empty set
having none; the 1-based number of the first element equal to str (bytes), else 0. A NULL
operand gives NULL.
"""

import subprocess
import sys

OK = 0
RESULTS = [(1, True), (2, True), (4, True), (8, True), (1, False), (2, False), (4, False),
           (8, False)]


def value(tok):
    return None if tok == '-' else bytes.fromhex(tok[1:])


def store(pos, width, signed):
    v = pos & ((1 << (8 * width)) - 1)
    if signed and v >> (8 * width - 1):
        v -= 1 << (8 * width)
    return v


def instr(s, t, cs):
    if cs == 46:
        return s.decode('utf-8').find(t.decode('utf-8')) + 1
    return s.find(t) + 1


def find_in_set(s, t):
    if not t:
        return 0
    elements = t.split(b',')
    if t.endswith(b','):
        elements.pop()
    for k, e in enumerate(elements):
        if e == s:
            return k + 1
    return 0


def main():
    out = subprocess.run([sys.argv[1]], capture_output=True, check=True, text=True).stdout
    checked, entries, failures = 0, set(), 0
    for line in out.splitlines():
        head, s, t, got = line.split('|')
        tag, entry, cs, status = head.split()
        entry, cs, status = int(entry), int(cs), int(status)
        strs, others = [value(v) for v in s.split()], [value(v) for v in t.split()]
        rows = [None if v == '-' else int(v) for v in got.split()]
        want = []
        for a, b in zip(strs, others):
            if a is None or b is None:
                want.append(None)
            elif tag == 'I':
                width, signed = RESULTS[(entry >> 4) & 7]
                want.append(store(instr(a, b, cs), width, signed))
            else:
                want.append(find_in_set(a, b))
        if (status, rows) != (OK, want):
            failures += 1
            if failures <= 10:
                print(f'{tag} entry {entry} cs {cs}: got {status} {rows}, want {want}')
        checked += 1
        entries.add((tag, entry))
    print(f'{checked} calls over {len(entries)} entries, {failures} wrong')
    return 0 if failures == 0 and len(entries) == 2048 + 256 else 1


if __name__ == '__main__':
    sys.exit(main())
