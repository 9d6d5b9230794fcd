#!/usr/bin/env python3
"""Checks every entry of the decimal expression and division kernels against Python's decimal
arithmetic.

Usage: decimal_expr_check.py <decimal_expr_dump>

decimal_expr_dump prints one kernel call a line (its header lists the format). Each row is
recomputed here at 300 digits; a row counts when the result has no NULLs or its bit was clear.
ADD, SUB, MUL, GREATEST, LEAST (E lines):
- an operand enters the result width exactly, but a DSB32 entering a DSB16 keeps its low 36
  digits (sign kept) and is lossy when it had more;
- ADD and SUB: the exact value, or on overflow (|r| >= 10^36, DSB32 10^72) the low digits with
  the result's sign; MUL: the exact product, its value not compared on overflow; GREATEST and
  LEAST: the larger and smaller operand;
- status 1 exactly when some row that counts overflowed or took a lossy operand, else 0.
DIV and MOD (V lines):
- a zero divisor: the element 0, the row's NULL bit set (where the result has NULLs);
- else the quotient truncated toward zero or the remainder with the dividend's sign, stored
  exactly where the result type holds it, else as its low 36 digits (DSB16) or its low bytes in
  two's complement (integers): wrong;
- status 1 when a counting row is wrong, else 2 when a counting row met a zero divisor, else 0;
- NULL bits after the call: the bits before, plus the zero-divisor rows.
Every wide output is normalised.
"""

import decimal
import sys

import decimal_reference as ref
from decimal_reference import DSB16, DSB32, low_digits, normal_form, wide_value

ref.use_context(300, decimal.ROUND_DOWN, [decimal.InvalidOperation, decimal.Overflow,
                                          decimal.Inexact])

ADD, MUL, SUB, DIV, MOD, GREATEST, LEAST = 18, 19, 20, 21, 22, 30, 31
OPS = {ADD: 'ADD', SUB: 'SUB', MUL: 'MUL', GREATEST: 'GREATEST', LEAST: 'LEAST'}
ROWS = 7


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


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def stored(v, t):
    """(the element of type t that holds v, wrong)."""
    if t in (DSB16, DSB32):
        n = 4 if t == DSB16 else 8
        return low_digits(v, n), abs(v) >= 10 ** (9 * n)
    lo, hi = ref.INT_RANGE[t]
    bits = (hi - lo + 1).bit_length() - 1
    u = v % (1 << bits)
    return (u - (1 << bits) if lo < 0 and u > hi else u), not lo <= v <= hi


def check_expr(f, checker):
    """The first mismatch of an E line, or None."""
    d1, d2, d3, op, c1, c2, has_nulls = (int(x) for x in f[1:8])
    bits, status = int(f[8], 16), int(f[9])
    n = 4 if d3 == DSB16 else 8
    checker.count(f'{OPS[op]}-{"wide" if d1 in (DSB16, DSB32) or d2 in (DSB16, DSB32) else "int"}')
    xs = [parse(d1, t) for t in f[10].split(';')]
    ys = [parse(d2, t) for t in f[11].split(';')]
    outs = [parse(d3, t) for t in f[12].split(';')]
    if len(xs) != (ROWS if c1 else 1) or len(ys) != (ROWS if c2 else 1) or len(outs) != ROWS:
        return 'wrong number of values'
    want_status = 0
    for i, (ov, olimbs) in enumerate(outs):
        a, lost_a = enter(*xs[i if c1 else 0], n)
        b, lost_b = enter(*ys[i if c2 else 0], n)
        value, over = expected(op, a, b, n)
        counts = not has_nulls or not (bits >> i) & 1
        if counts and (over or lost_a or lost_b):
            want_status = 1
        if not normal_form(olimbs):
            return f'row {i} not normalised'
        if value is not None and ov != value:
            return f'row {i}: want {value}, got {ov}'
    if status != want_status:
        return f'want status {want_status}, got {status}'
    return None


def check_divide(f, checker):
    """The first mismatch of a V line, or None."""
    d1, d2, d3, op, c1, c2, has_nulls = (int(x) for x in f[1:8])
    bits, after, status = int(f[8], 16), int(f[9], 16), int(f[10])
    wide = [t for t in (d1, d2, d3) if t in (DSB16, DSB32)]
    checker.count(f'{"DIV" if op == DIV else "MOD"}-{"dsb32" if DSB32 in wide else "dsb16"}'
                  f'-{"int" if d3 not in (DSB16, DSB32) else "dec"}')
    xs = [parse(d1, t) for t in f[11].split(';')]
    ys = [parse(d2, t) for t in f[12].split(';')]
    outs = [parse(d3, t) for t in f[13].split(';')]
    if len(xs) != (ROWS if c1 else 1) or len(ys) != (ROWS if c2 else 1) or len(outs) != ROWS:
        return 'wrong number of values'
    wrong = zero = False
    want_after = bits
    for i, (ov, olimbs) in enumerate(outs):
        a, b = xs[i if c1 else 0][0], ys[i if c2 else 0][0]
        counts = not has_nulls or not (bits >> i) & 1
        if b == 0:
            value, bad = 0, False
            zero |= counts
            want_after |= has_nulls << i
        else:
            q = trunc_div(a, b)
            exact = q if op == DIV else a - b * q
            # Python's decimal agrees: a // b truncates, a % b takes the dividend's sign.
            da, db = decimal.Decimal(a), decimal.Decimal(b)
            if int(da // db if op == DIV else da % db) != exact:
                return f'row {i}: the reference disagrees with itself'
            value, bad = stored(exact, d3)
        wrong |= bad and counts
        if olimbs is not None and not normal_form(olimbs):
            return f'row {i} not normalised'
        if ov != value:
            return f'row {i}: want {value}, got {ov}'
    want_status = 1 if wrong else 2 if zero else 0
    if status != want_status:
        return f'want status {want_status}, got {status}'
    if after != want_after:
        return f'NULL bits after: want {want_after:x}, got {after:x}'
    return None


def main():
    lines = ref.dump_lines(__doc__.split('\n')[3])
    if lines is None:
        return 2
    checker = ref.Checker()
    calls = {'E': 0, 'V': 0}
    for line, f in lines:
        if f[0] == 'E' and len(f) == 13:
            bad = check_expr(f, checker)
        elif f[0] == 'V' and len(f) == 14:
            bad = check_divide(f, checker)
        else:
            checker.fail(line, 'unknown line')
            continue
        calls[f[0]] += 1
        if bad:
            checker.fail(line, bad)
    # Every entry twice: 4,000 expression entries, 3,904 division bodies.
    if calls != {'E': 8000, 'V': 7808}:
        print(f'calls checked: {calls}, want 8000 E and 7808 V')
        checker.failures += 1
    kinds = [f'{op}-{k}' for op in OPS.values() for k in ('int', 'wide')]
    kinds += [f'{op}-{w}-{r}' for op in ('DIV', 'MOD') for w in ('dsb16', 'dsb32') for r in ('int', 'dec')]
    return checker.verdict(kinds)


if __name__ == '__main__':
    sys.exit(main())
