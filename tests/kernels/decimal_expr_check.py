#!/usr/bin/env python3
"""Checks every entry of the decimal expression kernels against Python's decimal arithmetic.

Usage: decimal_expr_check.py <decimal_expr_dump>

decimal_expr_dump prints one kernel call a line (its header lists the format). Each row is
recomputed here at 300 digits:
- an operand enters the result width exactly, but a DSB32 entering a DSB16 keeps its low 36
  digits (sign kept) and is lossy when it had more;
- ADD and SUB: the exact value, or on overflow (|r| >= 10^36, DSB32 10^72) the low digits with
  the result's sign; MUL: the exact product, its value not compared on overflow; GREATEST and
  LEAST: the larger and smaller operand;
- every output is normalised;
- status 1 exactly when some row that counts (no NULLs in the result, or its bit clear)
  overflowed or took a lossy operand, else 0.
"""

import decimal
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import decimal_reference as ref  # noqa: E402
from decimal_reference import DSB16, DSB32, low_digits, normal_form, wide_value  # noqa: E402

ref.use_context(300, decimal.ROUND_DOWN, [decimal.InvalidOperation, decimal.Overflow,
                                          decimal.Inexact])

ADD, MUL, SUB, GREATEST, LEAST = 18, 19, 20, 30, 31
OPS = {ADD: 'ADD', SUB: 'SUB', MUL: 'MUL', GREATEST: 'GREATEST', LEAST: 'LEAST'}


def parse(t, text):
    """The value of one printed element of type t, and its limbs (None for an integer)."""
    if t in (DSB16, DSB32):
        limbs = [int(x) for x in text.split(',')]
        return wide_value(limbs), limbs
    v = int(text)
    lo, hi = ref.INT_RANGE[t]
    if not lo <= v <= hi:
        raise ValueError(f'{v} outside its type')
    return v, None


def enter(v, limbs, n):
    """(value at the result width of n limbs, lossy)."""
    if limbs is not None and len(limbs) > n:
        return low_digits(v, n), any(limbs[n:])
    return v, False


def expected(op, a, b, n):
    """(value or None when not compared, overflow)."""
    limit = decimal.Decimal(10) ** (9 * n)
    da, db = decimal.Decimal(a), decimal.Decimal(b)
    if op in (ADD, SUB):
        r = da + db if op == ADD else da - db
        over = abs(r) >= limit
        return (low_digits(int(r), n) if over else int(r)), over
    if op == MUL:
        r = da * db
        over = abs(r) >= limit
        return (None if over else int(r)), over
    return (max(a, b) if op == GREATEST else min(a, b)), False


def main():
    lines = ref.dump_lines(__doc__.split('\n')[2])
    if lines is None:
        return 2
    checker = ref.Checker()
    for line, f in lines:
        if f[0] != 'E' or len(f) != 13:
            checker.fail(line, 'unknown line')
            continue
        d1, d2, d3, op, c1, c2, has_nulls = (int(x) for x in f[1:8])
        bits, status = int(f[8], 16), int(f[9])
        n = 4 if d3 == DSB16 else 8
        kind = f'{OPS[op]}-{"wide" if d1 in (DSB16, DSB32) or d2 in (DSB16, DSB32) else "int"}'
        checker.count(kind)
        xs = [parse(d1, t) for t in f[10].split(';')]
        ys = [parse(d2, t) for t in f[11].split(';')]
        outs = [parse(d3, t) for t in f[12].split(';')]
        if len(xs) != (7 if c1 else 1) or len(ys) != (7 if c2 else 1) or len(outs) != 7:
            checker.fail(line, 'wrong number of values')
            continue
        want_status = 0
        bad = None
        for i, (ov, olimbs) in enumerate(outs):
            a, lost_a = enter(*xs[i if c1 else 0], n)
            b, lost_b = enter(*ys[i if c2 else 0], n)
            value, over = expected(op, a, b, n)
            counts = not has_nulls or not (bits >> i) & 1
            if counts and (over or lost_a or lost_b):
                want_status = 1
            if not normal_form(olimbs):
                bad = f'row {i} not normalised'
            elif value is not None and ov != value:
                bad = f'row {i}: want {value}, got {ov}'
            if bad:
                break
        if bad is None and status != want_status:
            bad = f'want status {want_status}, got {status}'
        if bad:
            checker.fail(line, bad)
    # Every entry twice.
    total = sum(checker.counts.values())
    if total != 8000:
        print(f'{total} calls checked, want 8000')
        checker.failures += 1
    return checker.verdict([f'{op}-{k}' for op in OPS.values() for k in ('int', 'wide')])


if __name__ == '__main__':
    sys.exit(main())
