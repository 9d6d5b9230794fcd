#!/usr/bin/env python3
"""Checks group-by SUM, and decimal MIN and MAX, against Python's int, fractions and decimal.

Usage: grpby_aggregate_check.py <grpby_aggregate_dump>

Each line of the dump is one kernel call over a row list into a few buckets (see the dump's
header). The entries are folded into their buckets in list order. SUM into an integer slot:
the term is the row's value (a floating row truncated toward zero) taken modulo 2^(8w) in the
slot's signedness, the exact sum outside the slot's range is an overflow and is stored
wrapped. SUM into FLOAT or DOUBLE: the term rounded to the slot's precision, the exact sum of
slot and term (fractions) rounded once to that precision; a non-finite sum is an overflow.
SUM into a decimal: exact decimal addition; a sum whose magnitude reaches 10^36 (DSB16) or
10^72 (DSB32) loses that much and is an overflow; a DSB32 row entering a DSB16 slot counts as
its four low limbs. MIN and MAX of decimals: a row replaces its slot only when strictly
smaller or greater. The status must be 1 exactly when some entry overflowed.
"""

import decimal
import fractions
import math
import sys

import decimal_reference as ref
from decimal_reference import (DOUBLE, DSB16, DSB32, FLOAT, INT_RANGE, f32, normal_form,
                               parse_float, wide_value)

LIMBS = {DSB16: 4, DSB32: 8}


def parse_values(t, fields, count):
    """count values of type t from fields; returns them and the fields left."""
    out = []
    for _ in range(count):
        if t in LIMBS:
            n = LIMBS[t]
            out.append([int(x) for x in fields[:n]])
            fields = fields[n:]
        elif t in (FLOAT, DOUBLE):
            out.append(parse_float(fields[0]))
            fields = fields[1:]
        else:
            out.append(int(fields[0]))
            fields = fields[1:]
    return out, fields


def wrap(t, v):
    """v modulo 2^(8w) read with t's signedness."""
    lo, hi = INT_RANGE[t]
    m = hi - lo + 1
    return (v - lo) % m + lo


def round_f32_int(v):
    """An integer rounded to single precision, ties to even (exactly, without a double)."""
    n = abs(v)
    if n.bit_length() > 24:
        shift = n.bit_length() - 24
        q, r = divmod(n, 1 << shift)
        half = 1 << (shift - 1)
        if r > half or (r == half and q & 1):
            q += 1
        n = q << shift
    return math.copysign(float(n), v) if v else 0.0


def to_float(t, x):
    """x (an int or a float) rounded to the precision of t."""
    if isinstance(x, int):
        return round_f32_int(x) if t == FLOAT else float(x)
    return f32(x) if t == FLOAT else x


def add_float(t, s, x):
    """s + x rounded once to t's precision."""
    if not (math.isfinite(s) and math.isfinite(x)):
        r = s + x
    else:
        exact = fractions.Fraction(s) + fractions.Fraction(x)
        try:
            r = float(exact)
        except OverflowError:
            r = math.inf if exact > 0 else -math.inf
    return f32(r) if t == FLOAT else r


def same_float(a, b):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and math.copysign(1, a) == math.copysign(1, b)


class Checker(ref.Checker):
    def check(self, line, f):
        if f[0] == 'BADSTATUS':
            self.fail(line, 'a MIN or MAX kernel returned a status other than OK')
            return
        kind, in_t, ag_t, flag, nb, k = f[0], *map(int, f[1:6])
        rest = f[6:]
        slots, rest = parse_values(ag_t, rest, nb)
        results, rest = parse_values(ag_t, rest, nb)
        entries = []
        for _ in range(k):
            b = int(rest[0])
            (v,), rest = parse_values(in_t, rest[1:], 1)
            entries.append((b, v))
        if rest:
            self.fail(line, 'malformed line')
            return
        if ag_t in LIMBS:
            self.check_decimal(line, kind, in_t, ag_t, flag, slots, results, entries)
        elif ag_t in (FLOAT, DOUBLE):
            overflow = False
            for b, v in entries:
                x = to_float(ag_t, v)
                slots[b] = add_float(ag_t, slots[b], x)
                overflow |= not math.isfinite(slots[b])
            if not all(same_float(a, w) for a, w in zip(results, slots)):
                self.fail(line, f'results {results}, want {slots}')
            if flag != int(overflow):
                self.fail(line, f'status {flag}, want {int(overflow)}')
            self.count(f'SUM floating {"overflow" if overflow else "in range"}')
        else:
            lo, hi = INT_RANGE[ag_t]
            overflow = False
            for b, v in entries:
                term = wrap(ag_t, math.trunc(v) if isinstance(v, float) else v)
                exact = slots[b] + term
                overflow |= not lo <= exact <= hi
                slots[b] = wrap(ag_t, exact)
            if results != slots:
                self.fail(line, f'results {results}, want {slots}')
            if flag != int(overflow):
                self.fail(line, f'status {flag}, want {int(overflow)}')
            self.count(f'SUM integer {"overflow" if overflow else "in range"}')

    def check_decimal(self, line, kind, in_t, ag_t, flag, slots, results, entries):
        n = LIMBS[ag_t]
        if not all(normal_form(r) for r in results):
            self.fail(line, 'a result not in normal form')
            return
        limit = decimal.Decimal(10) ** (9 * n)
        held = [decimal.Decimal(wide_value(s)) for s in slots]
        overflow = False
        for b, v in entries:
            x = decimal.Decimal(wide_value(v[:n]) if in_t in LIMBS else v)
            if kind == 'SUM':
                s = held[b] + x
                if abs(s) >= limit:
                    overflow = True
                    s -= limit if s > 0 else -limit
                held[b] = s
            elif (x > held[b]) if flag else (x < held[b]):
                held[b] = x
        if [decimal.Decimal(wide_value(r)) for r in results] != held:
            self.fail(line, f'results {[wide_value(r) for r in results]}, want {held}')
        if kind == 'SUM':
            if flag != int(overflow):
                self.fail(line, f'status {flag}, want {int(overflow)}')
            self.count(f'SUM {4 * n} {"overflow" if overflow else "in range"}')
        else:
            self.count(f'{"MAX" if flag else "MIN"} {4 * n}')


def main():
    decimal.setcontext(decimal.Context(prec=200))
    lines = ref.dump_lines(__doc__)
    if lines is None:
        return 2
    checker = Checker()
    for line, fields in lines:
        checker.check(line, fields)
    kinds = [f'SUM {w} {o}' for w in (16, 32) for o in ('overflow', 'in range')]
    kinds += [f'SUM {t} {o}' for t in ('integer', 'floating') for o in ('overflow', 'in range')]
    kinds += [f'{m} {w}' for m in ('MIN', 'MAX') for w in (16, 32)]
    return checker.verdict(kinds, minimum=10)


if __name__ == '__main__':
    sys.exit(main())
