#!/usr/bin/env python3
"""Checks the decimal filter against Python's integers.

Usage: filter_decimal_check.py <filter_decimal_dump>

filter_decimal_dump prints one row a line: BVF N clause bit, then the constant's N limbs and
the row's N limbs (least significant first). The row's value and the constant's are
recomputed as integers; the bit must be the clause between them (the row on the left).
"""

import sys

import decimal_reference as ref
from decimal_reference import normal_form, wide_value

CLAUSES = {
    5: lambda a, b: a == b,   # EQ
    6: lambda a, b: a == b,   # NSEQ (no NULLs here)
    8: lambda a, b: a != b,   # NE
    2: lambda a, b: a < b,    # LT
    4: lambda a, b: a <= b,   # LE
    1: lambda a, b: a > b,    # GT
    3: lambda a, b: a >= b,   # GE
}


class Checker(ref.Checker):
    def check(self, line, f):
        n, clause, bit = int(f[1]), int(f[2]), int(f[3])
        limbs = [int(x) for x in f[4:]]
        if len(limbs) != 2 * n:
            self.fail(line, 'limb count')
            return
        c, r = limbs[:n], limbs[n:]
        if not (normal_form(c) and normal_form(r)):
            self.fail(line, 'a generated value is not normalised')
            return
        self.count(f'{"DSB16" if n == 4 else "DSB32"} {clause}')
        if c == r:
            self.count('equal')
        want = 1 if CLAUSES[clause](wide_value(r), wide_value(c)) else 0
        if bit != want:
            self.fail(line, f'want {want}')


def main():
    lines = ref.dump_lines(__doc__)
    if lines is None:
        return 2
    checker = Checker()
    for line, fields in lines:
        checker.check(line, fields)
    kinds = [f'{t} {c}' for t in ('DSB16', 'DSB32') for c in CLAUSES] + ['equal']
    return checker.verdict(kinds, minimum=100)


if __name__ == '__main__':
    sys.exit(main())
