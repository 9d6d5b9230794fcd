#!/usr/bin/env python3
"""Checks every cell of the tolerance-comparison family against a model of its own.

Usage: filter_tolerance_check.py <filter_tolerance_dump>

The model: equality and order in the common type of the two kernel types (written out below as
a table of classes), integers exact (a negative value met by an unsigned common type taken
modulo 2^w), FLOAT arithmetic exact in fractions then rounded once to binary32 (to nearest,
ties to even), DOUBLE as Python floats; the distance of two integers is the exact magnitude of
their difference rounded to double, never wrapped; tol = p > D; the clauses from (eq, lt, le,
tol). Every cell must be seen, with every value pair and precision.
"""

import math
import struct
import sys
from fractions import Fraction

import decimal_reference as ref

# kernel type: (class, bytes, signed)
TYPES = {0: ('int', 1, False), 1: ('int', 2, False), 2: ('int', 4, False), 3: ('int', 8, False),
         4: ('int', 1, True), 5: ('int', 2, True), 6: ('int', 4, True), 7: ('int', 8, True),
         10: ('float', 4, True), 11: ('double', 8, True)}
NAMES = {0: 'UB1', 1: 'UB2', 2: 'UB4', 3: 'UB8', 4: 'SB1', 5: 'SB2', 6: 'SB4', 7: 'SB8',
         10: 'FLOAT', 11: 'DOUBLE'}
EQ, LT, LE, GT, GE, NE, NSEQ = 5, 2, 4, 1, 3, 8, 6


def common(t1, t2):
    """The common type: 'f8', 'f4', or (bits, signed)."""
    if 11 in (t1, t2):
        return 'f8'
    if 10 in (t1, t2):
        return 'f4'
    # UB1, UB2, SB1, SB2, SB4 -> signed 32; UB4 -> unsigned 32; UB8 -> unsigned 64; SB8.
    rank = {0: (32, True), 1: (32, True), 4: (32, True), 5: (32, True), 6: (32, True),
            2: (32, False), 3: (64, False), 7: (64, True)}
    a, b = rank[t1], rank[t2]
    if a[0] != b[0]:
        return a if a[0] > b[0] else b
    return (a[0], a[1] and b[1])


def decode(t, hexs):
    raw = bytes.fromhex(hexs)
    cls, width, signed = TYPES[t]
    if cls == 'int':
        return int.from_bytes(raw, 'little', signed=signed)
    return struct.unpack('<f' if width == 4 else '<d', raw)[0]


def f32(q):
    """The binary32 value nearest the rational q (ties to even), as a float; +-inf past the
    largest."""
    if q == 0:
        return 0.0
    sign = -1.0 if q < 0 else 1.0
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    e = max(e, -126)
    ulp = Fraction(2) ** (e - 23)
    m = q / ulp
    n = m.numerator // m.denominator
    r = m - n
    if r > Fraction(1, 2) or (r == Fraction(1, 2) and n % 2 == 1):
        n += 1
    v = n * ulp
    if v >= Fraction(2) ** 128:
        return sign * math.inf
    return sign * float(v)


def to_f32(x):
    if isinstance(x, float):
        return x   # a FLOAT value is a binary32 already
    return f32(Fraction(x))


def sub_f32(x, y):
    if math.isnan(x) or math.isnan(y):
        return math.nan
    if math.isinf(x) or math.isinf(y):
        return x - y   # inf - inf is NaN, otherwise the infinity
    return f32(Fraction(x) - Fraction(y))


def relation(t1, t2, a, b):
    """(eq, lt, le, D) of a (type t1) against b (type t2)."""
    t = common(t1, t2)
    if t == 'f8':
        x, y = float(a), float(b)
        d = abs(x - y)
    elif t == 'f4':
        x, y = to_f32(a), to_f32(b)
        d = abs(sub_f32(x, y))
    else:
        bits, signed = t
        x, y = (a, b) if signed else (a % (1 << bits), b % (1 << bits))
        d = float(abs(a - b))
    return x == y, x < y, x <= y, d


def clause_bit(clause, eq, lt, le, tol):
    e, l, le_ = eq or tol, lt and not tol, le or tol
    return {EQ: e, NSEQ: e, NE: not e, LT: l, LE: le_, GT: not le_, GE: not l}[clause]


def main():
    lines = ref.dump_lines(__doc__)
    if lines is None:
        return 2
    checker = ref.Checker()
    vals, precs, cache = {}, [], {}
    cells = set()
    for line, f in lines:
        if f[0] == 'VALS':
            vals[int(f[1])] = [decode(int(f[1]), h) for h in f[2:]]
            continue
        if f[0] == 'PREC':
            precs = [struct.unpack('<d', bytes.fromhex(h))[0] for h in f[1:]]
            continue
        t1, t2, clause, kind, pi, bi = (int(x) for x in f[1:7])
        bits = f[7]
        col, b, p = vals[t1], vals[t2][bi], precs[pi]
        if len(bits) != len(col):
            checker.fail(line, 'row count')
            continue
        cells.add((t1, t2, clause, kind))
        checker.count(f'{NAMES[t1]}')
        for r, a in enumerate(col):
            key = (t1, t2, r, bi)
            if key not in cache:
                cache[key] = relation(t1, t2, a, b)
            eq, lt, le, d = cache[key]
            want = clause_bit(clause, eq, lt, le, p > d)
            if int(bits[r]) != int(want):
                checker.fail(line, f'row {r}: {a!r} against {b!r}, precision {p!r}: want {int(want)}')
    if len(cells) != 1400:
        checker.fail('', f'{len(cells)} cells seen, not 1400')
    return checker.verdict([NAMES[t] for t in TYPES], minimum=100)


if __name__ == '__main__':
    sys.exit(main())
