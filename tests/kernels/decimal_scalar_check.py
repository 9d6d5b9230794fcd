#!/usr/bin/env python3
"""Checks the scalar wide-decimal operations against Python's decimal arithmetic.

Usage: decimal_scalar_check.py <decimal_scalar_dump>

decimal_scalar_dump prints one case a line (its header lists the formats). Every result is
recomputed here with the decimal module at 300 digits and compared limb by limb; every output
must be normalised (limbs within -999999999..999999999, all carrying the value's sign):
- assign: the value itself; narrowing a DSB32 to a DSB16 keeps the low 36 digits (sign kept)
  and reports 1 exactly when the value has more;
- exponent change: the value times 10^(inexp - outexp), truncated toward zero (ROUND_DOWN);
  an overflowing scale-up keeps the low 9N digits; the checked (TRUE) form reports 1 exactly
  when the value changed, the unchecked form always 0;
- add, subtract: the exact result; on overflow (|r| >= 10^(9N), status 1) the low 9N digits
  with the result's sign;
- multiply: the exact product and status 0, or status 1 when |product| >= 10^(9N) (the value
  is then not compared);
- divide: Decimal // (truncates toward zero); 0 for a zero divisor;
- modulo: Decimal % (the sign of the dividend); the dividend for a zero divisor;
- compare: -1, 0, 1; GREATEST and LEAST: the larger and smaller operand;
- the lines tagged @1 and @2 (output on inbuf1 or inbuf2) must match the same expectations.
"""

import decimal
import subprocess
import sys
from decimal import Decimal

CTX = decimal.Context(prec=300, Emax=10000, Emin=-10000, rounding=decimal.ROUND_DOWN,
                      traps=[decimal.InvalidOperation, decimal.Overflow, decimal.Inexact,
                             decimal.DivisionByZero])
decimal.setcontext(CTX)

BASE = 10 ** 9
INT_RANGES = {
    'sb1': (-(2 ** 7), 2 ** 7 - 1), 'sb2': (-(2 ** 15), 2 ** 15 - 1),
    'sb4': (-(2 ** 31), 2 ** 31 - 1), 'sb8': (-(2 ** 63), 2 ** 63 - 1),
    'ub1': (0, 2 ** 8 - 1), 'ub2': (0, 2 ** 16 - 1), 'ub4': (0, 2 ** 32 - 1),
    'ub8': (0, 2 ** 64 - 1),
}


def value_of(limbs):
    return sum(l * BASE ** i for i, l in enumerate(limbs))


def normalised(limbs):
    v = value_of(limbs)
    for l in limbs:
        if not -BASE < l < BASE:
            return False
        if (l > 0 and v < 0) or (l < 0 and v > 0):
            return False
    return True


def low_digits(v, n):
    """The low 9n digits of v with v's sign."""
    m = abs(v) % BASE ** n
    return -m if v < 0 else m


def sign(v):
    return (v > 0) - (v < 0)


class Checker:
    def __init__(self):
        self.failures = 0
        self.counts = {}

    def fail(self, line, why):
        self.failures += 1
        if self.failures <= 10:
            print(f'MISMATCH ({why}): {line}')

    def result(self, line, out, want_value, st, want_st):
        """out: output limbs; want_value None when the value is not compared."""
        if not normalised(out):
            self.fail(line, 'output not normalised')
        elif want_value is not None and value_of(out) != want_value:
            self.fail(line, f'want value {want_value}, got {value_of(out)}')
        elif st != want_st:
            self.fail(line, f'want status {want_st}')

    def check(self, line):
        f = line.split()
        kind = f[0].split('@')[0]
        self.counts[kind] = self.counts.get(kind, 0) + 1
        if kind == 'ASG':
            typ, v, n, st = f[1], int(f[2]), int(f[3]), int(f[4])
            lo, hi = INT_RANGES[typ]
            if not lo <= v <= hi:
                self.fail(line, 'value outside its type')
            out = [int(x) for x in f[5:5 + n]]
            self.result(line, out, v, st, 0)
        elif kind == 'ASW':
            ni, no, st = int(f[1]), int(f[2]), int(f[3])
            a = [int(x) for x in f[4:4 + ni]]
            out = [int(x) for x in f[4 + ni:4 + ni + no]]
            v = value_of(a)
            fits = abs(v) < BASE ** no
            self.result(line, out, low_digits(v, no), st, 0 if fits else 1)
        elif kind == 'EXP':
            n, chk, inexp, outexp, st = (int(x) for x in f[1:6])
            a = [int(x) for x in f[6:6 + n]]
            out = [int(x) for x in f[6 + n:6 + 2 * n]]
            v = Decimal(value_of(a))
            exact = v.scaleb(inexp - outexp)
            want = int(exact.to_integral_value(rounding=decimal.ROUND_DOWN))
            changed = Decimal(want) != exact or abs(want) >= BASE ** n
            self.result(line, out, low_digits(want, n), st, int(changed) if chk else 0)
        elif kind in ('ADD', 'SUB', 'MUL', 'DIV', 'MOD', 'GRT', 'LST'):
            n, st = int(f[1]), int(f[2])
            a = [int(x) for x in f[3:3 + n]]
            b = [int(x) for x in f[3 + n:3 + 2 * n]]
            out = [int(x) for x in f[3 + 2 * n:3 + 3 * n]]
            if not (normalised(a) and normalised(b)):
                self.fail(line, 'operand not normalised')
                return
            x, y = Decimal(value_of(a)), Decimal(value_of(b))
            limit = BASE ** n
            if kind in ('ADD', 'SUB'):
                r = int(x + y if kind == 'ADD' else x - y)
                over = abs(r) >= limit
                self.result(line, out, low_digits(r, n), st, int(over))
            elif kind == 'MUL':
                r = int(x * y)
                over = abs(r) >= limit
                self.result(line, out, None if over else r, st, int(over))
            elif kind == 'DIV':
                r = 0 if y == 0 else int(x // y)
                self.result(line, out, r, st, 0)
            elif kind == 'MOD':
                r = int(x) if y == 0 else int(x % y)
                if r != 0 and sign(r) != sign(x):
                    self.fail(line, 'reference remainder sign')
                self.result(line, out, r, st, 0)
            elif kind == 'GRT':
                self.result(line, out, int(max(x, y)), st, 0)
            else:
                self.result(line, out, int(min(x, y)), st, 0)
        elif kind == 'CMP':
            n, r = int(f[1]), int(f[2])
            a = [int(x) for x in f[3:3 + n]]
            b = [int(x) for x in f[3 + n:3 + 2 * n]]
            want = Decimal(value_of(a)).compare(Decimal(value_of(b)))
            if r != int(want):
                self.fail(line, f'want {want}')
        else:
            self.fail(line, 'unknown line')


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    checker = Checker()
    for line in out.splitlines():
        if line:
            checker.check(line)
    for kind in sorted(checker.counts):
        print(f'{kind}: {checker.counts[kind]} cases')
    if checker.failures:
        print(f'{checker.failures} mismatches')
        return 1
    if not checker.counts:
        print('no cases')
        return 1
    print('all cases match')
    return 0


if __name__ == '__main__':
    sys.exit(main())
