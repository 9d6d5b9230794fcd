#!/usr/bin/env python3
"""Checks every entry of the SUBSTR and RIGHT kernels against a model on code points.

Usage: string_cut_check.py <string_cut_dump>

The model: characters are code points (47 latin1, 46 utf8mb4). A NULL operand gives NULL.
SUBSTR(s, p[, l]): a length of 0 or below gives the empty string; a position p >= 1 starts at
character p, -k at the k-th character from the end; 0 or a position past either end gives the
empty string; the piece runs for l characters or to the end. RIGHT(s, c): the last c characters,
all of a shorter string, none for c <= 0. A piece whose bytes reach the all-ones length of the
result's width is not stored: NULL, and the call returns OUT_OF_RANGE (1).
"""

import subprocess
import sys

CODECS = {47: 'latin-1', 46: 'utf-8'}
OK, OUT_OF_RANGE = 0, 1


def value(tok):
    return None if tok == '-' else bytes.fromhex(tok[1:])


def integer(tok):
    return None if tok == '-' else int(tok)


def substr(s, p, l, cs):
    c = s.decode(CODECS[cs])
    n = len(c)
    if l is not None and l <= 0:
        return b''
    if p < 0:
        if -p > n:
            return b''
        start = n + p
    elif p == 0 or p > n:
        return b''
    else:
        start = p - 1
    end = n if l is None else min(n, start + l)
    return c[start:end].encode(CODECS[cs])


def right(s, count, cs):
    c = s.decode(CODECS[cs])
    if count <= 0:
        return b''
    return c[max(0, len(c) - count):].encode(CODECS[cs])


def main():
    out = subprocess.run([sys.argv[1]], capture_output=True, check=True, text=True).stdout
    checked, entries, failures = 0, set(), 0
    for line in out.splitlines():
        parts = line.split('|')
        tag, entry, cs, status = parts[0].split()
        entry, cs, status = int(entry), int(cs), int(status)
        strings = [value(v) for v in parts[1].split()]
        firsts = [integer(v) for v in parts[2].split()]
        if tag == 'S':
            two = (entry & 1) == 0
            seconds = [None if two else integer(v) for v in parts[3].split()]
            marker = 0xFFFF if entry >> 10 else 0xFF
        else:
            two, seconds = True, [None] * len(strings)
            marker = 0xFFFF if entry >> 5 else 0xFF
        got = [value(v) if v != 'OVERRUN' else 'OVERRUN' for v in parts[-1].split()]
        want_status, want = OK, []
        for s, a, b in zip(strings, firsts, seconds):
            if s is None or a is None or (not two and b is None):
                want.append(None)
                continue
            r = substr(s, a, b, cs) if tag == 'S' else right(s, a, cs)
            if len(r) >= marker:
                want_status, r = OUT_OF_RANGE, None
            want.append(r)
        if (status, got) != (want_status, want):
            failures += 1
            if failures <= 10:
                print(f'{tag} entry {entry} cs {cs}: got {status} {got}, want {want_status} {want}'
                      f' for {strings} {firsts} {seconds}')
        checked += 1
        entries.add((tag, entry))
    print(f'{checked} calls over {len(entries)} entries, {failures} wrong')
    return 0 if failures == 0 and len(entries) == 2048 + 64 else 1


if __name__ == '__main__':
    sys.exit(main())
