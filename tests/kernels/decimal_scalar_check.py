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
import sys
from decimal import Decimal

import decimal_reference as ref
from decimal_reference import BASE, low_digits, normal_form, wide_value

ref.use_context(300, decimal.ROUND_DOWN, [decimal.InvalidOperation, decimal.Overflow,
                                          decimal.Inexact, decimal.DivisionByZero])

INT_RANGES = {name: ref.INT_RANGE[getattr(ref, name.upper())]
              for name in ('ub1', 'ub2', 'ub4', 'ub8', 'sb1', 'sb2', 'sb4', 'sb8')}


def sign(v):
    return (v > 0) - (v < 0)


class Checker(ref.Checker):
    def result(self, line, out, want_value, st, want_st):
        """out: output limbs; want_value None when the value is not compared."""
        if not normal_form(out):
            self.fail(line, 'output not normalised')
        elif want_value is not None and wide_value(out) != want_value:
            self.fail(line, f'want value {want_value}, got {wide_value(out)}')
        elif st != want_st:
            self.fail(line, f'want status {want_st}')

    def check(self, line, f):
        kind = f[0].split('@')[0]
        self.count(kind)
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
            v = wide_value(a)
            fits = abs(v) < BASE ** no
            self.result(line, out, low_digits(v, no), st, 0 if fits else 1)
        elif kind == 'EXP':
            n, chk, inexp, outexp, st = (int(x) for x in f[1:6])
            a = [int(x) for x in f[6:6 + n]]
            out = [int(x) for x in f[6 + n:6 + 2 * n]]
            v = Decimal(wide_value(a))
            exact = v.scaleb(inexp - outexp)
            want = int(exact.to_integral_value(rounding=decimal.ROUND_DOWN))
            changed = Decimal(want) != exact or abs(want) >= BASE ** n
            self.result(line, out, low_digits(want, n), st, int(changed) if chk else 0)
        elif kind in ('ADD', 'SUB', 'MUL', 'DIV', 'MOD', 'GRT', 'LST'):
            n, st = int(f[1]), int(f[2])
            a = [int(x) for x in f[3:3 + n]]
            b = [int(x) for x in f[3 + n:3 + 2 * n]]
            out = [int(x) for x in f[3 + 2 * n:3 + 3 * n]]
            if not (normal_form(a) and normal_form(b)):
                self.fail(line, 'operand not normalised')
                return
            x, y = Decimal(wide_value(a)), Decimal(wide_value(b))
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
            want = Decimal(wide_value(a)).compare(Decimal(wide_value(b)))
            if r != int(want):
                self.fail(line, f'want {want}')
        else:
            self.fail(line, 'unknown line')


def main():
    lines = ref.dump_lines(__doc__)
    if lines is None:
        return 2
    checker = Checker()
    for line, fields in lines:
        checker.check(line, fields)
    return checker.verdict(('ASG', 'ASW', 'EXP', 'ADD', 'SUB', 'MUL', 'DIV', 'MOD', 'GRT', 'LST',
                            'CMP'))


if __name__ == '__main__':
    sys.exit(main())
