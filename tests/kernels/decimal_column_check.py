#!/usr/bin/env python3
"""Checks the column rescale and CAST AS DECIMAL kernels against Python's own arithmetic.

Usage: decimal_column_check.py <decimal_column_dump>

The dump prints one single-row kernel call a line (its header lists the formats); every status
and result is recomputed here:
- rescale (R): integers exactly; digits dropped by truncation toward zero, first by 10^min(e,18)
  in the input's arithmetic, then by the rest in the output's; floating steps rounded to nearest
  in FLOAT or DOUBLE, one rounding per operation as the kernels make them. A non-NULL row whose
  result does not fit the output type is out of range (status 1): outside the integer type, NaN
  or infinity into an integer, an infinite floating result of a finite input, or, when digits are
  added, an input beyond the output's limits divided by the factors. Values of out-of-range rows
  are not compared. An exponent difference above 36 writes 0 and reports status 1.
- cast (C): decimal.quantize with ROUND_HALF_UP (half away from zero) to S fraction digits; a
  result of more than p digits becomes +-(10^p - 1) with the input's sign; p = L - 2 when S != 0
  else L - 1; S < 0, S > p or p beyond the output type give status 3 (ERROR). Wide results must
  be in normal form (every limb within +-999999999 and carrying the value's sign).
"""

import decimal
import math
import sys
from decimal import Decimal

import decimal_reference as ref
from decimal_reference import (DOUBLE, DSB16, DSB32, FLOAT, FLT_MAX, INT_RANGE, SB1, SB2,
                               SB4, SB8, f32, is_float, normal_form, parse_value, same_float,
                               wide_value)

ref.use_context(500, decimal.ROUND_HALF_UP, [decimal.InvalidOperation, decimal.Overflow])

DBL_MAX = sys.float_info.max
CAPACITY = {SB1: 2, SB2: 4, SB4: 9, SB8: 18, DSB16: 36, DSB32: 72}


# ---- IEEE single precision on Python floats ----

def int_to_f32(n):
    """The integer n rounded once to single precision (half to even)."""
    m = abs(n)
    if m < 2 ** 24:
        return float(n)
    shift = m.bit_length() - 24
    q, r = divmod(m, 1 << shift)
    half = 1 << (shift - 1)
    if r > half or (r == half and q & 1):
        q += 1
    v = math.ldexp(float(q), shift)
    return -v if n < 0 else v


def conv(value, typ):
    """An integer or float converted to FLOAT or DOUBLE."""
    if isinstance(value, int):
        return int_to_f32(value) if typ == FLOAT else float(value)
    return f32(value) if typ == FLOAT else value


def op(a, b, kind, typ):
    r = a * b if kind == '*' else a / b
    return f32(r) if typ == FLOAT else r


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def fmax(typ):
    return FLT_MAX if typ == FLOAT else DBL_MAX


# ---- Rescale ----

def rescale(tin, tout, d, v):
    """(fits, result) of one row; result None when it is not compared."""
    e = abs(d)
    if e > 36:
        return False, 0
    p1 = 10 ** min(e, 18)
    p2 = 10 ** (e - 18 if e > 18 else 0)
    int_out = not is_float(tout)
    if int_out:
        lo, hi = INT_RANGE[tout]
    if d == 0:
        if not is_float(tin) and int_out:
            return lo <= v <= hi, v
        if not is_float(tin):
            return True, conv(v, tout)
        if int_out:
            if math.isnan(v) or math.isinf(v):
                return False, None
            t = math.trunc(v)
            return lo <= t <= hi, t
        r = conv(v, tout)
        return not math.isinf(r) or math.isinf(v), r
    if d > 0:
        if not is_float(tin):
            q = tdiv(v, p1)
            if int_out:
                w = tdiv(q, p2)
                return lo <= w <= hi, w
            return True, op(conv(q, tout), conv(p2, tout), '/', tout)
        q = op(v, conv(p1, tin), '/', tin)
        if int_out:
            if math.isnan(q) or math.isinf(q):
                return False, None
            w = tdiv(math.trunc(q), p2)
            return lo <= w <= hi, w
        r = op(conv(q, tout), conv(p2, tout), '/', tout)
        return not math.isinf(r) or math.isinf(v), r
    # Digits added.
    if int_out:
        lower, upper = tdiv(tdiv(lo, p1), p2), tdiv(tdiv(hi, p1), p2)
        if not is_float(tin):
            return lower <= v <= upper, v * p1 * p2
        if math.isnan(v) or math.isinf(v):
            return False, None
        beyond = v < conv(lower, tin) or v > conv(upper, tin)
        t = math.trunc(v)
        return (not beyond) and lower <= t <= upper, t * p1 * p2
    cp1, cp2 = conv(p1, tout), conv(p2, tout)
    blo = op(op(-fmax(tout), cp1, '/', tout), cp2, '/', tout)
    bhi = op(op(fmax(tout), cp1, '/', tout), cp2, '/', tout)
    x = conv(v, tout)
    r = op(op(x, cp1, '*', tout), cp2, '*', tout)
    c = v if (tin == DOUBLE and tout == FLOAT) else x
    return not (c < blo or c > bhi) and not math.isinf(r), r


# ---- Cast ----

def cast(tout, in_exp, length, s, v):
    s = (s + 2 ** 31) % 2 ** 32 - 2 ** 31  # the low 32 bits, signed
    p = length - (2 if s != 0 else 1)
    if s < 0 or p < s or p > CAPACITY[tout]:
        return 3, None
    q = Decimal(v).scaleb(-in_exp).quantize(Decimal(1).scaleb(-s), rounding=decimal.ROUND_HALF_UP)
    r = int(q.scaleb(s))
    if r != 0 and len(str(abs(r))) > p:
        r = (10 ** p - 1) * (-1 if v < 0 else 1)
    return 0, r


class Checker(ref.Checker):
    def rescale_line(self, line, f):
        tin, tout, d, null = int(f[1]), int(f[2]), int(f[3]), f[4] == '1'
        v = parse_value(f[5], tin)
        st = int(f[6])
        got = parse_value(f[7], tout)
        fits, want = rescale(tin, tout, d, v)
        want_st = 1 if abs(d) > 36 else (0 if fits or null else 1)
        if st != want_st:
            self.fail(line, 'status %d, expected %d' % (st, want_st))
            return
        if abs(d) > 36:
            ok = got == 0
        elif not fits or want is None:
            return
        elif is_float(tout):
            ok = same_float(got, want, zero_sign=False)
        else:
            ok = got == want
        if not ok:
            self.fail(line, 'result %r, expected %r' % (got, want))

    def cast_line(self, line, f):
        tin, tout = int(f[1]), int(f[2])
        is_dsb, in_exp, length, s = f[3] == '1', int(f[4]), int(f[5]), int(f[6])
        v = parse_value(f[7], tin)
        v = wide_value(v) if tin in (DSB16, DSB32) else v
        st = int(f[8])
        want_st, want = cast(tout, in_exp if is_dsb else 0, length, s, v)
        if st != want_st:
            self.fail(line, 'status %d, expected %d' % (st, want_st))
            return
        if want is None:
            return
        if tout in (DSB16, DSB32):
            got_limbs = parse_value(f[9], tout)
            if not normal_form(got_limbs):
                self.fail(line, 'result not in normal form')
                return
            got = wide_value(got_limbs)
        else:
            got = parse_value(f[9], tout)
        if got != want:
            self.fail(line, 'result %d, expected %d' % (got, want))

    def check(self, line, f):
        self.count(f[0])
        if f[0] == 'R':
            self.rescale_line(line, f)
        elif f[0] == 'C':
            self.cast_line(line, f)
        else:
            self.fail(line, 'unknown case kind')


def main():
    lines = ref.dump_lines(__doc__)
    if lines is None:
        return 2
    checker = Checker()
    for line, fields in lines:
        checker.check(line, fields)
    return checker.verdict(('R', 'C'))


if __name__ == '__main__':
    sys.exit(main())
