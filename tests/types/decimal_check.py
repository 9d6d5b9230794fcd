#!/usr/bin/env python3
"""Checks the decimal text forms, digit counts, rescalings and column conversions against
Python's decimal arithmetic.

Usage: decimal_check.py <decimal_dump>

decimal_dump prints one generated case a line (its header lists the formats); every result is
recomputed here with the decimal module:
- text: format(Decimal(v).scaleb(-scale), 'f'); scales above 64 must be refused ("ERR");
- digit counts: the digits of |v| (0 for 0) minus the scale, at least 0;
- rescaling: quantize to the target scale with ROUND_HALF_UP (half away from zero); the wide
  results must sum to the value with every limb in -999999999..999999999 carrying its sign;
  cases whose exact result does not fit the output are the caller's precision check and are
  not compared;
- column conversion: the value times 10^(src exp - dst exp), which must be an integer within
  the destination width, and an exponent difference of at most 18.
"""

import decimal
import sys
from decimal import Decimal

import decimal_reference as ref
from decimal_reference import BASE, wide_value

ref.use_context(500, decimal.ROUND_HALF_UP, [decimal.InvalidOperation, decimal.Overflow])

LIMB_MAX = BASE - 1
SB8_MIN, SB8_MAX = -(2 ** 63), 2 ** 63 - 1


def text_of(value, scale):
    return format(Decimal(value).scaleb(-scale), 'f')


def digits(value):
    return len(str(abs(value))) if value else 0


def rescale(value, scale_in, scale_out):
    d = Decimal(value).scaleb(-scale_in)
    q = d.quantize(Decimal(1).scaleb(-scale_out), rounding=decimal.ROUND_HALF_UP)
    return int(q.scaleb(scale_out))


def width_range(width):
    return -(2 ** (8 * width - 1)), 2 ** (8 * width - 1) - 1


class Checker(ref.Checker):
    def __init__(self):
        super().__init__(shown=30)
        self.skipped = {}

    def count(self, kind, compared=True):
        if compared:
            super().count(kind)
        else:
            self.skipped[kind] = self.skipped.get(kind, 0) + 1

    def check_limbs(self, line, limbs, want):
        """Wide output: the exact value, normal form; the top limb may hold +-10^9 only
        when the rounding carried out of the output."""
        if wide_value(limbs) != want:
            self.fail(line, f'value {wide_value(limbs)} != {want}')
            return
        for i, l in enumerate(limbs):
            if l != 0 and (l < 0) != (want < 0):
                self.fail(line, f'limb {i} has the wrong sign')
                return
            limit = BASE if i == len(limbs) - 1 and abs(want) == BASE ** len(limbs) else LIMB_MAX
            if abs(l) > limit:
                self.fail(line, f'limb {i} out of range')
                return

    def line(self, line, f):
        kind = f[0]
        if kind == 'S':
            v, scale, got = int(f[1]), int(f[2]), f[3]
            want = 'ERR' if scale > 64 else text_of(v, scale)
            if got != want:
                self.fail(line, f'want {want}')
        elif kind == 'W':
            idx, scale = int(f[1]), int(f[2])
            limbs = [int(x) for x in f[3:11]]
            got = f[11]
            want = 'ERR' if scale > 64 else text_of(wide_value(limbs[:idx + 1]), scale)
            if got != want:
                self.fail(line, f'want {want}')
        elif kind == 'L8':
            v, scale, got = int(f[1]), int(f[2]), int(f[3])
            want = max(0, digits(v) - scale) if v else 0
            if got != want:
                self.fail(line, f'want {want}')
        elif kind == 'LW':
            idx, scale = int(f[1]), int(f[2])
            limbs = [int(x) for x in f[3:11]]
            got = int(f[11])
            v = wide_value(limbs[:idx + 1])
            want = max(0, digits(v) - scale) if v else 0
            if got != want:
                self.fail(line, f'want {want}')
        elif kind == 'R8W':
            no, v, s_in, s_out = int(f[1]), int(f[2]), int(f[3]), int(f[4])
            out = [int(x) for x in f[5:5 + no]]
            want = rescale(v, s_in, s_out)
            if abs(want) > BASE ** no:
                self.count(kind, False)
                return
            self.check_limbs(line, out, want)
        elif kind == 'RW8':
            ni, s_in, s_out = int(f[1]), int(f[2]), int(f[3])
            limbs = [int(x) for x in f[4:4 + ni]]
            got = int(f[4 + ni])
            want = rescale(wide_value(limbs), s_in, s_out)
            if not SB8_MIN <= want <= SB8_MAX:
                self.count(kind, False)
                return
            if got != want:
                self.fail(line, f'want {want}')
        elif kind == 'RWW':
            ni, no, s_in, s_out = int(f[1]), int(f[2]), int(f[3]), int(f[4])
            limbs = [int(x) for x in f[5:5 + ni]]
            out = [int(x) for x in f[5 + ni:5 + ni + no]]
            want = rescale(wide_value(limbs), s_in, s_out)
            if abs(want) > BASE ** no:
                self.count(kind, False)
                return
            self.check_limbs(line, out, want)
        elif kind == 'C':
            sw, se, dw, de, v, rc = (int(x) for x in f[1:7])
            got = f[7]
            if sw == dw and se == de:
                want_rc, want = 0, '-'  # nothing to convert
            else:
                e = se - de
                n = Decimal(v).scaleb(e)
                lo, hi = width_range(dw)
                if abs(e) > 18 or n != n.to_integral_value() or not lo <= n <= hi:
                    want_rc, want = 1, '-'
                else:
                    want_rc, want = 0, str(int(n))
            if rc != want_rc or got != want:
                self.fail(line, f'want rc {want_rc} result {want}')
        else:
            self.fail(line, 'unknown line')
            return
        self.count(kind)


def main():
    lines = ref.dump_lines(__doc__)
    if lines is None:
        return 2
    checker = Checker()
    for line, fields in lines:
        checker.line(line, fields)
    print('beyond the output (not compared):',
          ', '.join(f'{k} {n}' for k, n in sorted(checker.skipped.items())) or 'none')
    # Every kind must have been exercised for real.
    return checker.verdict(('S', 'W', 'L8', 'LW', 'R8W', 'RW8', 'RWW', 'C'), minimum=200)


if __name__ == '__main__':
    sys.exit(main())
