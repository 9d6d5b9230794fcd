#!/usr/bin/env python3
"""Checks every entry of the ROUND, TRUNCATE and integer square-root families against Python's
integers, math (the platform's libm), ctypes (single precision) and decimal.

Usage: binary_math_check.py <binary_math_dump>

The dump prints each call (see binary_math_dump.cc); here each stored row and status is
recomputed:
- integers: ROUND drops the last digit half away from zero ((x + 5) div 10 above zero,
  (x - 5) div 10 otherwise, exact over the integers), TRUNCATE keeps the value; stored reduced
  to the output width or rounded once to FLOAT or DOUBLE;
- FLOAT and DOUBLE: the formula in doubles with p = pow(10, d) (math.floor, math.ceil with
  IEEE zero signs; not Python's round), a NaN kept, ROUND of a zero +0.0; p infinite or a
  product that overflows gives the value itself, p zero a zero of the value's sign; stored by
  the double store (NaN 0, the nearest bound beyond the range, FLOAT through ctypes.c_float),
  a result an integer output does not hold (NaN, infinite, beyond its range) reporting status 1;
- decimals against decimal: one digit dropped ROUND_HALF_UP, TRUNCATE as is; a result beyond
  the width (ROUND's +5) or beyond four words into DSB16 reports status 1, its value not
  checked;
- one decimal side: ERROR (3), nothing written; ROUND's constant entries repeat row 0; the
  square roots: sqrt of the widened integer by the double store, 512 distinct addresses.
"""

import decimal
import math
import struct
import subprocess
import sys

from decimal_reference import (BASE, DOUBLE, DSB16, DSB32, FLOAT, INT_RANGE, SB1, SB4, SB8, UB1, UB2,
                               UB4, UB8, bits_value, double_store as store_double,
                               integer_store as store_int, value_bits, wide_value, width)

SB2 = SB1 + 1
TYPES = [UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT, DOUBLE, DSB16, DSB32]
decimal.getcontext().prec = 200
ONE = decimal.Decimal(1)


def is_int(t):
    return t <= SB8


def is_dec(t):
    return t in (DSB16, DSB32)


def decode(t, s):
    if is_dec(t):
        return wide_value([(w - (1 << 32) if w >> 31 else w) for w in (int(x, 16) for x in s.split(':'))])
    return bits_value(t, int(s, 16))


def encode(t, v):
    """The dump's text of v in type t (a decimal as its normalised words, low first)."""
    if is_dec(t):
        sign, m, words = -1 if v < 0 else 1, abs(v), []
        for _ in range(width(t) // 4):
            words.append((sign * (m % BASE)) % (1 << 32))
            m //= BASE
        return ':'.join('%x' % w for w in words)
    return '%x' % value_bits(t, v)


def ieee(fn, x):
    r = float(fn(x))
    return math.copysign(0.0, x) if r == 0 else r


def pow10(d):
    try:
        return math.pow(10.0, d)
    except OverflowError:
        return math.inf


def to_places(rnd, v, p):
    if math.isnan(v):
        return v
    if rnd and v == 0:
        return 0.0
    if p == 0:
        return math.copysign(0.0, v)
    if math.isinf(p):
        return v
    s = v * p
    if math.isinf(s):
        return v
    if rnd:
        return (ieee(math.floor, s + 0.5) if v > 0 else ieee(math.ceil, s - 0.5)) / p
    return (ieee(math.floor, s) if v > 0 else ieee(math.ceil, s)) / p


def trunc_div10(x):
    q = abs(x) // 10
    return q if x >= 0 else -q


def holds(y, t):
    """Whether the double store keeps y's truncated value in the integer type t."""
    if not math.isfinite(y):
        return False
    lo, hi = INT_RANGE[t]
    return lo <= int(y) <= hi


def expected(fam, t1, to, d, vals):
    """The value each row of one call stores, and for decimals whether it overflows (None:
    no row can): the branches on the family, the types and the places taken once a call."""
    if fam == 'Q':
        return [store_double(math.sqrt(float(x)) if x >= 0 else math.nan, to) for x in vals], None
    rnd = fam == 'R'
    if is_int(t1):
        if rnd:
            vals = [trunc_div10(x + 5) if x > 0 else trunc_div10(x - 5) for x in vals]
        return [store_int(r, to) for r in vals], None
    if t1 in (FLOAT, DOUBLE):
        p = pow10(d)
        ys = [to_places(rnd, x, p) for x in vals]
        overs = None if to in (FLOAT, DOUBLE) else [not holds(y, to) for y in ys]
        return [store_double(y, to) for y in ys], overs
    limit, out_limit = 10 ** (9 * width(t1) // 4), 10 ** (9 * width(to) // 4)
    values, overs = [], []
    for x in vals:
        r, over = x, False
        if rnd:
            over = abs(x) + 5 >= limit
            r = int(decimal.Decimal(x).scaleb(-1).quantize(ONE, rounding=decimal.ROUND_HALF_UP))
        values.append(r)
        overs.append(over or abs(r) >= out_limit)
    return values, overs


_decoded = {t: {} for t in TYPES}
_structs = {}


def decode_all(t, texts):
    """decode of each text; a text is decoded once (the integer sweeps repeat their inputs under
    every output type)."""
    seen = _decoded[t]
    return [seen[x] if x in seen else seen.setdefault(x, decode(t, x)) for x in texts]


def packer(n, code):
    """A struct.Struct of n values of one code, kept for the next call of n rows."""
    st = _structs.get((n, code))
    if st is None:
        st = _structs[(n, code)] = struct.Struct(f'<{n}{code}')
    return st


def encode_all(t, vs):
    """encode of each of a fixed-width type's values, None for a NaN. The bit patterns are
    value_bits's: an integer reduced to the width, a float packed by struct as it is there,
    only a whole list at a time."""
    if is_int(t):
        full = 1 << (8 * width(t))
        return ['%x' % (v % full) for v in vs]
    n = len(vs)
    bits, code = ('I', 'f') if t == FLOAT else ('Q', 'd')
    patterns = packer(n, bits).unpack(packer(n, code).pack(*vs))
    return [None if math.isnan(v) else '%x' % b for v, b in zip(vs, patterns)]


def untouched(t):
    """The dump's text ('-') of an output left as it was (0xA5 bytes): right only when the
    value is that pattern."""
    return ':'.join(['a5a5a5a5'] * (width(t) // 4)) if is_dec(t) else 'a5' * width(t)


def main():
    lines = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=True).stdout.splitlines()
    failures, rows, firsts = [], 0, {'R': {}, 'T': {}, 'Q': {}}
    entries = {'R': set(), 'T': set(), 'Q': set()}
    for k in range(0, len(lines), 3):
        c, xs, os_ = lines[k].split(), lines[k + 1].split()[1:], lines[k + 2].split()[1:]
        fam, e, t1, to, flag, d, st, first = c[1], *map(int, c[2:])
        entries[fam].add(e)
        where = f'{fam} entry {e} ({t1} -> {to}, flag {flag}, d {d})'
        if fam == 'R':
            want_e = (TYPES.index(t1) * 12 + TYPES.index(to)) * 2 + flag
        elif fam == 'T':
            want_e = TYPES.index(t1) * 12 + TYPES.index(to)
        else:
            want_e = (t1 * 8 + flag) * 8 + to
        if e != want_e:
            failures.append(f'{where} belongs at {want_e}')
        if fam == 'Q' and first != -1:
            failures.append(f'{where} shares its address with entry {first}')
        if fam == 'R' and flag == 1 and first not in (-1, e - 1) and not (is_dec(t1) != is_dec(to)):
            failures.append(f'{where} runs the kernel of entry {first}')
        if is_dec(t1) != is_dec(to):
            if st != 3 or any(o != '-' for o in os_):
                failures.append(f'{where}: a pair with one decimal side gave status {st}, outputs {os_[:3]}')
            continue
        vals = decode_all(t1, xs)
        if fam == 'R' and flag == 1 and vals:
            vals = [vals[0]] * len(vals)
        n = min(len(vals), len(os_))  # the rows zip() pairs
        vals, os_ = vals[:n], os_[:n]
        rows += n
        wants, overs = expected(fam, t1, to, d, vals)
        blank = untouched(to)
        gots = [blank if o == '-' else o for o in os_]
        texts = None if overs is not None else encode_all(to, wants)
        want_st = 1 if overs is not None and any(overs) else 0
        # Row by row where a row may be wrong, wants a NaN (whose None matches no text) or may
        # overflow (decimals).
        if texts is None or texts != gots:
            for i, (x, o, g, w) in enumerate(zip(vals, os_, gots, wants)):
                if overs is not None and overs[i] and is_dec(t1):
                    continue
                if to in (FLOAT, DOUBLE) and math.isnan(w):
                    ok = math.isnan(decode(to, g))
                else:
                    ok = g == (texts[i] if texts is not None else encode(to, w))
                if not ok:
                    failures.append(f'{where} row {i} of {x!r}: got {o}, want {w!r} ({encode(to, w) if not (to in (FLOAT, DOUBLE) and math.isnan(w)) else "nan"})')
        if st != want_st:
            failures.append(f'{where}: status {st}, want {want_st}')
    for fam, n in (('R', 288), ('T', 144), ('Q', 512)):
        if len(entries[fam]) != n:
            failures.append(f'{fam}: {len(entries[fam])} entries called, want {n}')
    for line in failures[:40]:
        print(line)
    print(f'{rows} rows checked, {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
