#!/usr/bin/env python3
"""Checks the kernels of ADD, SUB, MUL, DIV and MOD of exact operands into FLOAT or DOUBLE against
Python's fractions.

Usage: decimal_arith_float_check.py <decimal_arith_float_dump>

decimal_arith_float_dump prints one kernel call a line (its header lists the format). Each row's
operands are exact: the stored integer (a wide decimal: its limbs, base 10^9, summed) times 10 to
its exponent. The exact sum, difference, product or quotient is rounded here once to the nearest value of
the result's precision (24 or 53 bits, subnormals and the exponent range of IEEE single and
double), ties to the even significand; a magnitude from the largest finite value plus half a
unit in the last place up is an infinity; an exact zero is +0.0. Every row's bits must be that
value's, NULL rows too. ADD, SUB, MUL: the status is 1 when some row whose NULL bit is clear is
an infinity, else 0. DIV: a zero divisor stores +0.0, and on a row whose NULL bit was clear sets
it and makes the status 2; a quotient past the range is not reported; else 0. MOD: the exact
remainder of truncating division (the dividend's sign), rounded once, zero divisors and the
range as DIV. A line may also
report a missing kernel or a write past the result: both fail.
"""

import struct
import subprocess
import sys
from fractions import Fraction

ADD, MUL, SUB, DIV, MOD = 18, 19, 20, 21, 22
FLOAT, DOUBLE = 10, 11
WIDE = (8, 9)
# (significand bits, exponent of the smallest subnormal's unit, 2^emax)
FORMATS = {FLOAT: (24, -149, 128), DOUBLE: (53, -1074, 1024)}


def nearest(q, fmt):
    """The IEEE value of the format nearest the Fraction q, ties to even, as a Python float
    (exact for both formats), or an infinity."""
    bits, tiny, emax = FORMATS[fmt]
    if q == 0:
        return 0.0
    sign = -1 if q < 0 else 1
    q = abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    if Fraction(2) ** e > q:
        e -= 1
    unit = max(e - (bits - 1), tiny)
    n = round(q / Fraction(2) ** unit)  # Fraction rounds half to even
    v = Fraction(n) * Fraction(2) ** unit
    if v >= Fraction(2) ** emax:
        return sign * float('inf')
    return sign * float(v)


def value(t, text, exp):
    if t in WIDE:
        limbs = [int(x) for x in text.split(',')]
        n = sum(w * 10 ** (9 * k) for k, w in enumerate(limbs))
    else:
        n = int(text)
    return Fraction(n) * Fraction(10) ** exp


def bits_of(x, fmt):
    return struct.unpack('<I', struct.pack('<f', x))[0] if fmt == FLOAT else \
        struct.unpack('<Q', struct.pack('<d', x))[0]


def check(f):
    op, d1, e1, k1, d2, e2, k2, out = (int(x) for x in f[1:9])
    nulls, after, status = int(f[9], 16), int(f[10], 16), int(f[11])
    a, b, got = f[12].split(';'), f[13].split(';'), [int(x, 16) for x in f[14].split(';')]
    rows = len(got)
    overflow = zero = False
    for i in range(rows):
        x = value(d1, a[0 if k1 else i], e1)
        y = value(d2, b[0 if k2 else i], e2)
        if op in (DIV, MOD) and y == 0:
            if got[i] != 0:
                return f'row {i}: a zero divisor stored {got[i]:x}'
            zero = zero or not nulls >> i & 1
            continue
        exact = x + y if op == ADD else x - y if op == SUB else x * y if op == MUL else x / y
        if op == MOD:
            exact = x - int(x / y) * y  # int() truncates toward zero
        want = nearest(exact, out)
        if bits_of(want, out) != got[i]:
            return f'row {i}: {x} and {y}: want {want!r} ({bits_of(want, out):x}), got {got[i]:x}'
        if want in (float('inf'), -float('inf')) and not nulls >> i & 1 and op not in (DIV, MOD):
            overflow = True
    want_status = 1 if overflow else 2 if zero else 0
    if status != want_status:
        return f'status {status}, want {want_status}'
    if op in (DIV, MOD) and after != nulls | zero_rows(f, d2, e2, k2, rows):
        return f'NULL bits after {after:x}, want {nulls | zero_rows(f, d2, e2, k2, rows):x}'
    return None


def zero_rows(f, d2, e2, k2, rows):
    b = f[13].split(';')
    return sum(1 << i for i in range(rows) if value(d2, b[0 if k2 else i], e2) == 0)


def main():
    if len(sys.argv) != 2:
        print(__doc__.split('\n')[3])
        return 2
    text = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    passed = failed = 0
    for line in text.splitlines():
        f = line.split()
        bad = check(f) if f and f[0] == 'A' and len(f) == 15 else 'unknown line'
        if bad:
            failed += 1
            if failed <= 20:
                print(f'{line}\n  {bad}')
        else:
            passed += 1
    if passed + failed == 0:
        print('no call printed')
        failed += 1
    print(f'{passed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
