#!/usr/bin/env python3
"""Checks the variable-length string filter kernels against models of their own.

Usage: string_filter_check.py <string_filter_dump>

The models: under the binary collation (63) Python's bytes order (the shorter of two values
that agree on it sorts first); under latin1_swedish_ci (8) on ASCII data, letters folded to one
case and trailing spaces not counted. LIKE with an escape through re: "%" any run, "_" one
character, the escape making the next character literal (a wildcard equal to the escape only
escapes), letters folded under the case-insensitive collation. LIKE by bytes through
re.fullmatch over bytes, case-sensitive. A NULL side gives 0 under every clause and LIKE and
NOT LIKE alike; NSEQ gives 1 where both sides are NULL.
"""

import re
import subprocess
import sys
from collections import Counter

EQ, LT, LE, GT, GE, NE, NSEQ = 5, 2, 4, 1, 3, 8, 6
LIKE, NOT_LIKE = 26, 27
BINARY, CASE_INSENSITIVE = 63, 8


def value(tok):
    return None if tok == '-' else bytes.fromhex(tok[1:])


def key(cs, v):
    if cs == BINARY:
        return v
    assert cs == CASE_INSENSITIVE
    return v.upper().rstrip(b' ')


def compare(cs, a, b, clause):
    if a is None or b is None:
        return clause == NSEQ and a is None and b is None
    x, y = key(cs, a), key(cs, b)
    return {EQ: x == y, NSEQ: x == y, NE: x != y, LT: x < y, LE: x <= y, GT: x > y,
            GE: x >= y}[clause]


def like_regex(pattern, escape):
    out = b''
    i = 0
    while i < len(pattern):
        c = pattern[i:i + 1]
        if c[0] == escape:
            # The next character literally; an escape that ends the pattern stands for itself.
            out += re.escape(pattern[i + 1:i + 2] if i + 1 < len(pattern) else c)
            i += 2
            continue
        if c == b'%':
            out += b'.*'
        elif c == b'_':
            out += b'.'
        else:
            out += re.escape(c)
        i += 1
    return out


def like(cs, s, p, escape, clause):
    if s is None or p is None:
        return False
    flags = re.DOTALL | (re.IGNORECASE if cs == CASE_INSENSITIVE else 0)
    m = re.fullmatch(like_regex(p, escape), s, flags) is not None
    return m if clause == LIKE else not m


def bytes_like(s, p):
    if s is None or p is None:
        return False
    rx = b''.join(b'.*' if c == ord('%') else b'.' if c == ord('_') else re.escape(bytes([c]))
                  for c in p)
    return re.fullmatch(rx, s, re.DOTALL) is not None


def expect_bits(line, got, want):
    w = ''.join('1' if b else '0' for b in want)
    if got != w:
        raise AssertionError(f'{line[:160]}...: kernel {got}, model {w}')


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True).stdout.decode()
    seen = Counter()
    for line in out.splitlines():
        t = line.split()
        kind = t[0]
        if kind == 'V':
            cs, lt, clause, nulls, nc = map(int, t[1:6])
            k, bits = value(t[6]), t[7]
            rows = [value(x) for x in t[8:]]
            expect_bits(line, bits, [compare(cs, r, k, clause) for r in rows])
            seen['V', lt, clause, nulls, nc] += 1
            seen['Vlong'] += any(r is not None and len(r) >= 254 for r in rows)
            seen['Vconst300'] += lt == 12 and k is not None and len(k) == 300
        elif kind == 'C':
            cs, lt1, lt2, clause, n1, n2 = map(int, t[1:7])
            bits = t[7]
            pairs = [tuple(value(x) for x in p.split(',')) for p in t[8:]]
            expect_bits(line, bits, [compare(cs, a, b, clause) for a, b in pairs])
            seen['C', lt1, lt2, clause, n1, n2] += 1
        elif kind == 'L':
            cs, lt, clause, k1, k2, esc = map(int, t[1:7])
            bits = t[7]
            pairs = [tuple(value(x) for x in p.split(',')) for p in t[8:]]
            expect_bits(line, bits, [like(cs, s, p, esc, clause) for s, p in pairs])
            seen['L', lt, clause, k1, k2] += 1
        elif kind == 'N':
            ltype = int(t[1])
            p, bits = value(t[2]), t[3]
            rows = [value(x) for x in t[4:]]
            expect_bits(line, bits, [bytes_like(r, p) for r in rows])
            seen['N', ltype] += 1
        else:
            raise AssertionError(f'unknown line {line[:80]}')
    cells_v = sum(1 for k in seen if isinstance(k, tuple) and k[0] == 'V')
    cells_c = sum(1 for k in seen if isinstance(k, tuple) and k[0] == 'C')
    cells_l = sum(1 for k in seen if isinstance(k, tuple) and k[0] == 'L')
    cells_n = sum(1 for k in seen if isinstance(k, tuple) and k[0] == 'N')
    assert (cells_v, cells_c, cells_l, cells_n) == (112, 448, 32, 2), (cells_v, cells_c, cells_l,
                                                                      cells_n)
    assert seen['Vlong'] > 0 and seen['Vconst300'] > 0
    print(f'{cells_v} + {cells_c} + {cells_l} + {cells_n} cells agree with the models')


if __name__ == '__main__':
    main()
