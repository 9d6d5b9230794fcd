#!/usr/bin/env python3
"""Checks the rescale into DSB16/DSB32, the conversion to FLOAT/DOUBLE and the scale up/down
kernels against Python's own arithmetic.

Usage: decimal_columns2_check.py <decimal_columns2_dump>

The dump prints one single-row kernel call a line (its header lists the formats); every status
and result is recomputed here:
- rescale into a wide decimal (S): Decimal arithmetic at high precision; digits below the new
  unit truncated toward zero (ROUND_DOWN); a result of more than 36 (DSB16) or 72 (DSB32) digits
  keeps its low digits. The check instances report 1 when a non-NULL row's value changed (a
  non-zero digit dropped, or a result too wide for the output, a narrowed DSB32 included);
  the others always report 0. Outputs must be in normal form.
- conversion (F): integers and DOUBLE-to-FLOAT must be correctly rounded (nearest, ties to
  even; beyond the FLOAT range, infinity); FLOAT/DOUBLE copies exact. Wide decimals are summed
  limb by limb from the least significant up (limb j weighted by the double nearest 10^(9j); in
  double for DOUBLE, each step in double then rounded to single for FLOAT), and that sum must
  match bit for bit; it must also lie near the correctly rounded
  value float(Decimal): relative error below (N + 2) 2^-53 for DOUBLE and N 2^-24 + (N + 2)
  2^-53 for FLOAT (N limbs), infinity for FLOAT beyond its range. How many sums differ from the
  correctly rounded value is printed.
- scale (P): integers as signed values of their width, up wrapping to the width, down truncating
  toward zero; FLOAT and DOUBLE multiply or divide by 10^scale rounded to the type first (for
  DOUBLE, and for FLOAT up to 10^10, the factor is exact and the result is the correctly rounded
  product or quotient, checked against Decimal); wide decimals as the rescale above, a negative
  scale working the other way.
"""

import decimal
import math
import sys
from decimal import Decimal

import decimal_reference as ref
from decimal_reference import (DOUBLE, DSB16, DSB32, FLOAT, FLT_MAX, SB1, SB2, SB4, SB8,
                               UB1, UB2, UB4, UB8, f32, is_float, low_digits, normal_form,
                               same_float)
from decimal_reference import parse_value as parse
from decimal_reference import wide_value as wide

ref.use_context(1000, decimal.ROUND_HALF_EVEN, [decimal.InvalidOperation], exp_limit=100000)

WIDTH = {UB1: 1, UB2: 2, UB4: 4, UB8: 8, SB1: 1, SB2: 2, SB4: 4, SB8: 8}
LIMBS = {DSB16: 4, DSB32: 8}


def round_exact(v, bits, emin, emax_value):
    """The exact rational/Decimal v rounded to nearest-even in a binary format of `bits`
    significant bits (normal range only matters here); infinity beyond emax_value's rounding."""
    if v == 0:
        return 0.0
    neg = v < 0
    m = abs(v)
    # Scale to an integer significand of `bits` bits.
    e = m.adjusted() * 3322 // 1000 - bits - 8  # a little below the true exponent
    while True:
        scaled = m * Decimal(2) ** (-e)
        if scaled < 2 ** bits:
            break
        e += 1
    while m * Decimal(2) ** (-(e - 1)) < 2 ** bits:
        e -= 1
    e = max(e, emin)
    scaled = m * Decimal(2) ** (-e)
    q = int(scaled.to_integral_value(rounding=decimal.ROUND_HALF_EVEN))
    r = math.ldexp(float(q), e) if q < 2 ** 53 else float(Decimal(q) * Decimal(2) ** e)
    if r > emax_value:
        r = math.inf
    return -r if neg else r


def to_f32_exact(v):
    """Correctly rounded single of an exact value (subnormals included)."""
    if v == 0:
        return 0.0
    limit = Decimal(FLT_MAX) + Decimal(2) ** 103  # FLT_MAX plus half an ulp
    if abs(v) >= limit:
        return math.copysign(math.inf, v)
    return round_exact(Decimal(v), 24, -149, FLT_MAX)


def to_f64_exact(v):
    return float(Decimal(v))  # correctly rounded (Decimal to float is exact-then-round)


def shift(v, k):
    """(v x 10^k truncated toward zero, whether a non-zero digit was dropped)."""
    if k >= 0:
        return v * 10 ** k, False
    q, r = divmod(abs(v), 10 ** (-k))
    return (-q if v < 0 else q), r != 0


TABLE = [float('1e%d' % (9 * j)) for j in range(12)]


def limb_sum(limbs, t):
    s = 0.0
    for j, l in enumerate(limbs):
        s = float(l) * TABLE[j] + s
        if t == FLOAT:
            s = f32(s)
    return s


class Checker(ref.Checker):
    def __init__(self):
        super().__init__()
        self.not_cr = {FLOAT: 0, DOUBLE: 0}
        self.wide_conv = {FLOAT: 0, DOUBLE: 0}
        self.float_scale = [0, 0]  # FLOAT scales by 10^11..10^18: cases, not correctly rounded

    def rescale_line(self, line, f):
        tin, tout, check = int(f[1]), int(f[2]), int(f[3])
        inexp, outexp, null = int(f[4]), int(f[5]), f[6] == '1'
        v = parse(f[7], tin)
        if tin in LIMBS:
            if not normal_form(v):
                self.fail(line, 'input not in normal form')
                return
            v = wide(v)
        st = int(f[8])
        got = parse(f[9], tout)
        r, lost = shift(v, inexp - outexp)
        n = LIMBS[tout]
        changed = lost or abs(r) >= 10 ** (9 * n)
        want_st = 1 if check and changed and not null else 0
        if st != want_st:
            self.fail(line, 'status %d, expected %d' % (st, want_st))
        if not normal_form(got) or len(got) != n:
            self.fail(line, 'result not in normal form')
        elif wide(got) != low_digits(r, n):
            self.fail(line, 'result %d, expected %d' % (wide(got), low_digits(r, n)))

    def convert_line(self, line, f):
        tin, tout = int(f[1]), int(f[2])
        v = parse(f[3], tin)
        got = parse(f[4], tout)
        if tin in LIMBS:
            n = LIMBS[tin]
            want = limb_sum(v, tout)
            if not same_float(got, want) and not (got == 0 and want == 0):
                self.fail(line, 'result %r, expected the limb sum %r' % (got, want))
                return
            exact = wide(v)
            cr = to_f32_exact(exact) if tout == FLOAT else to_f64_exact(exact)
            self.wide_conv[tout] += 1
            if got != cr:
                self.not_cr[tout] += 1
            if exact == 0:
                ok = got == 0
            elif math.isinf(cr):
                ok = got == cr
            else:
                bound = (n + 2) * 2.0 ** -53 + (n * 2.0 ** -24 if tout == FLOAT else 0)
                ok = abs(Decimal(got) - Decimal(cr)) <= Decimal(bound) * abs(Decimal(cr))
            if not ok:
                self.fail(line, 'result %r beyond the bound of the correctly rounded %r' % (got, cr))
            return
        if is_float(tin):
            if tin == tout or tout == DOUBLE:
                want = v
            else:
                special = math.isnan(v) or math.isinf(v) or v == 0
                want = v if special else to_f32_exact(Decimal(v))
        else:
            want = to_f32_exact(v) if tout == FLOAT else to_f64_exact(v)
        if not same_float(got, want):
            self.fail(line, 'result %r, expected %r' % (got, want))

    def scale_line(self, line, f):
        up, t, scale = f[1] == '1', int(f[2]), int(f[3])
        v = parse(f[4], t)
        got = parse(f[5], t)
        if t in LIMBS:
            n = LIMBS[t]
            if not normal_form(got):
                self.fail(line, 'result not in normal form')
                return
            r, _ = shift(wide(v), scale if up else -scale)
            want = low_digits(r, n)
            if wide(got) != want:
                self.fail(line, 'result %d, expected %d' % (wide(got), want))
            return
        if t in WIDTH:
            bits = 8 * WIDTH[t]
            if up:
                w = (v * 10 ** scale) % 2 ** bits
                want = w - 2 ** bits if w >= 2 ** (bits - 1) else w
            else:
                want, _ = shift(v, -scale)
            if got != want:
                self.fail(line, 'result %d, expected %d' % (got, want))
            return
        # Floating: the factor rounded to the type, one rounding of the operation.
        factor = 10 ** scale
        if t == FLOAT:
            fac = to_f32_exact(factor)
        else:
            fac = float(factor)
        if math.isnan(v) or math.isinf(v) or v == 0:
            want = v * fac if up else v / fac
            if t == FLOAT:
                want = f32(want)
        else:
            exact = Decimal(v) * Decimal(fac) if up else Decimal(v) / Decimal(fac)
            want = to_f32_exact(exact) if t == FLOAT else to_f64_exact(exact)
            # DOUBLE division or any exact factor: also the correctly rounded v x 10^(+-scale).
            if t == DOUBLE or scale <= 10:
                cr_exact = Decimal(v) * factor if up else Decimal(v) / factor
                cr = to_f32_exact(cr_exact) if t == FLOAT else to_f64_exact(cr_exact)
                if not same_float(want, cr):
                    self.fail(line, 'model %r differs from the correctly rounded %r' % (want, cr))
            else:
                cr_exact = Decimal(v) * factor if up else Decimal(v) / factor
                self.float_scale[0] += 1
                self.float_scale[1] += not same_float(want, to_f32_exact(cr_exact))
        if not same_float(got, want):
            self.fail(line, 'result %r, expected %r' % (got, want))

    def check(self, line, f):
        self.count(f[0])
        if f[0] == 'S':
            self.rescale_line(line, f)
        elif f[0] == 'F':
            self.convert_line(line, f)
        elif f[0] == 'P':
            self.scale_line(line, f)
        else:
            self.fail(line, 'unknown case kind')


def main():
    lines = ref.dump_lines(__doc__)
    if lines is None:
        return 2
    checker = Checker()
    for line, fields in lines:
        checker.check(line, fields)
    for t, name in ((DOUBLE, 'DOUBLE'), (FLOAT, 'FLOAT')):
        print('wide to %s: %d of %d limb sums differ from the correctly rounded value (within the '
              'bound)' % (name, checker.not_cr[t], checker.wide_conv[t]))
    print('FLOAT scaled by 10^11..10^18 (inexact factor): %d of %d results differ from the '
          'correctly rounded value' % (checker.float_scale[1], checker.float_scale[0]))
    return checker.verdict('SFP')


if __name__ == '__main__':
    sys.exit(main())
