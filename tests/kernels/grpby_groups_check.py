#!/usr/bin/env python3
"""Checks a multi-tile group-by of the MIN, MAX and SUM kernels against a Python group-by.

Usage: grpby_groups_check.py <grpby_groups_dump>

The dump prints every input row, then every group the hash table holds with each aggregate's
NULL bit and value (see the dump's header). Here the rows are grouped by key in the order they
came; per group: SUM of the non-NULL SB4 values, MIN of the non-NULL UB2 values, MAX of the SB8
values as a decimal, SUM of the non-NULL DSB16 values (Python integers), MIN of the non-NULL
dictionary codes with the subcode of the first row that holds that code, MAX of the non-NULL
padded strings in byte order, MAX of the DOUBLE values (a NaN never wins, and of equal values
the first stays), SUM of the UB1 values. An aggregate whose group has no non-NULL value must be
NULL. Nothing may spill, the status must be OK and the input tiles unchanged.
"""

import math
import sys

import decimal_reference as ref
from decimal_reference import parse_float, wide_value


def pad(text):
    return b'' if text == '-' else bytes.fromhex(text)


def same_float(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1, a) == math.copysign(1, b)


class Group:
    def __init__(self):
        self.sum4 = None
        self.min2 = None
        self.max8 = None
        self.sumdec = None
        self.dict = None
        self.pad = None
        self.dbl = -math.inf
        self.cnt = 0


def fold_rows(rows):
    groups = {}
    for f in rows:
        key = int(f[0])
        g = groups.setdefault(key, Group())
        n1, v1, n2, v2, v3, n4 = int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5]), int(f[6])
        limbs = [int(x) for x in f[7:11]]
        n5, code, sub, n6 = int(f[11]), int(f[12]), int(f[13]), int(f[14])
        s, d, c = pad(f[15]), parse_float(f[16]), int(f[17])
        if not n1:
            g.sum4 = (g.sum4 or 0) + v1
        if not n2:
            g.min2 = v2 if g.min2 is None else min(g.min2, v2)
        g.max8 = v3 if g.max8 is None else max(g.max8, v3)
        if not n4:
            g.sumdec = (g.sumdec or 0) + wide_value(limbs)
        if not n5 and (g.dict is None or code < g.dict[0]):
            g.dict = (code, sub)
        if not n6 and (g.pad is None or s > g.pad):
            g.pad = s
        if d > g.dbl:
            g.dbl = d
        g.cnt += c
    return groups


def main():
    lines = ref.dump_lines(__doc__)
    if lines is None:
        return 2
    rows = [f[1:] for _, f in lines if f[0] == 'ROW']
    tables = [(line, f[1:]) for line, f in lines if f[0] == 'GROUP']
    tail = [f for _, f in lines if f[0] == 'STATUS']
    failures = []
    if tail != [['STATUS', '0', 'SPILLED', '0', 'INPUT_UNCHANGED', '1']]:
        failures.append(f'closing line {tail}')
    want = fold_rows(rows)
    seen = set()
    for line, f in tables:
        key = int(f[0])
        seen.add(key)
        g = want.get(key)
        if g is None:
            failures.append(f'a group for key {key}, which no row has')
            continue
        got = []
        n0, a0, n1, a1, n2 = int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5])
        a2 = wide_value([int(x) for x in f[6:10]])
        n3, a3 = int(f[10]), wide_value([int(x) for x in f[11:19]])
        n4, code, sub, n5 = int(f[19]), int(f[20]), int(f[21]), int(f[22])
        a5, n6, a6, n7, a7 = pad(f[23]), int(f[24]), parse_float(f[25]), int(f[26]), int(f[27])
        got = [(n0, None if n0 else a0), (n1, None if n1 else a1), (n2, a2),
               (n3, None if n3 else a3), (n4, None if n4 else (code, sub)),
               (n5, None if n5 else a5), (n7, a7)]
        expect = [(int(g.sum4 is None), g.sum4), (int(g.min2 is None), g.min2), (0, g.max8),
                  (int(g.sumdec is None), g.sumdec), (int(g.dict is None), g.dict),
                  (int(g.pad is None), g.pad), (0, g.cnt)]
        if got != expect or n6 != 0 or not same_float(a6, g.dbl):
            failures.append(f'{line}\n  want {expect} and MAX DOUBLE {g.dbl}')
    if seen != set(want):
        failures.append(f'groups {sorted(seen)}, want {sorted(want)}')
    for f in failures[:10]:
        print('MISMATCH:', f)
    print(f'checked {len(rows)} rows in {len(tables)} groups')
    null_groups = sum(1 for g in want.values() if g.sum4 is None and g.pad is None)
    if failures or len(tables) < 100 or len(rows) < 4000 or null_groups == 0:
        print(f'FAILED: {len(failures)} mismatches')
        return 1
    print('OK')
    return 0


if __name__ == '__main__':
    sys.exit(main())
