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
  the double store (NaN 0, the nearest bound beyond the range, FLOAT through ctypes.c_float);
- decimals against decimal: one digit dropped ROUND_HALF_UP, TRUNCATE as is; a result beyond
  the width (ROUND's +5) or beyond four words into DSB16 reports status 1, its value not
  checked;
- one decimal side: ERROR (3), nothing written; ROUND's constant entries repeat row 0; the
  square roots: sqrt of the widened integer by the double store, 512 distinct addresses.
"""

import ctypes
import decimal
import math
import struct
import subprocess
import sys

UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, DSB16, DSB32, FLOAT, DOUBLE = range(12)
TYPES = [UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT, DOUBLE, DSB16, DSB32]
decimal.getcontext().prec = 200


def is_int(t):
    return t <= SB8


def is_dec(t):
    return t in (DSB16, DSB32)


def signed(t):
    return SB1 <= t <= SB8


def width(t):
    return {FLOAT: 4, DOUBLE: 8, DSB16: 16, DSB32: 32}.get(t, 1 << (t & 3) if t <= SB8 else 0)


def int_range(t):
    bits = 8 * width(t)
    return (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed(t) else (0, (1 << bits) - 1)


def f32(x):
    return ctypes.c_float(x).value


def decode(t, s):
    if is_dec(t):
        words = [int(w, 16) for w in s.split(':')]
        return sum((w - (1 << 32) if w >> 31 else w) * 10 ** (9 * k) for k, w in enumerate(words))
    bits = int(s, 16)
    if t == FLOAT:
        return struct.unpack('<f', struct.pack('<I', bits))[0]
    if t == DOUBLE:
        return struct.unpack('<d', struct.pack('<Q', bits))[0]
    if signed(t) and bits >> (8 * width(t) - 1):
        return bits - (1 << (8 * width(t)))
    return bits


def dsb_words(v, n):
    """The normalised words of v (low n of them), as dump hex."""
    sign, m, out = -1 if v < 0 else 1, abs(v), []
    for _ in range(n):
        out.append((sign * (m % 10 ** 9)) % (1 << 32))
        m //= 10 ** 9
    return ':'.join('%x' % w for w in out)


def encode(t, v):
    if is_dec(t):
        return dsb_words(v, width(t) // 4)
    if t == FLOAT:
        return '%x' % struct.unpack('<I', struct.pack('<f', v))[0]
    if t == DOUBLE:
        return '%x' % struct.unpack('<Q', struct.pack('<d', v))[0]
    return '%x' % (v % (1 << (8 * width(t))))


def round_bits(n, p):
    m, sign = abs(n), -1.0 if n < 0 else 1.0
    shift = max(m.bit_length() - p, 0)
    if shift:
        q, rem, half = m >> shift, m & ((1 << shift) - 1), 1 << (shift - 1)
        m = (q + (rem > half or (rem == half and q & 1))) << shift
    return sign * float(m)


def store_int(n, t):
    if t == FLOAT:
        return round_bits(n, 24)
    if t == DOUBLE:
        return float(n)
    return n


def store_double(y, t):
    if t == DOUBLE:
        return y
    if t == FLOAT:
        return f32(y)
    if math.isnan(y):
        return 0
    lo, hi = int_range(t)
    if y == math.inf or (math.isfinite(y) and int(y) > hi):
        return hi
    if y == -math.inf or int(y) < lo:
        return lo
    return int(y)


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


def expect_row(fam, t1, to, d, x):
    """(value, overflowed)."""
    if fam == 'Q':
        return store_double(math.sqrt(float(x)) if x >= 0 else math.nan, to), False
    rnd = fam == 'R'
    if is_int(t1):
        r = (trunc_div10(x + 5) if x > 0 else trunc_div10(x - 5)) if rnd else x
        return store_int(r, to), False
    if t1 in (FLOAT, DOUBLE):
        return store_double(to_places(rnd, x, pow10(d)), to), False
    r = x
    limit = 10 ** (9 * width(t1) // 4)
    over = False
    if rnd:
        over = abs(x) + 5 >= limit
        r = int(decimal.Decimal(x).scaleb(-1).quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP))
    if abs(r) >= 10 ** (9 * width(to) // 4):
        over = True
    return r, over


def same(t, got, want):
    if got == '-':  # bytes as they were (0xA5): right only when the value is that pattern
        got = ':'.join(['a5a5a5a5'] * (width(t) // 4)) if is_dec(t) else 'a5' * width(t)
    if t in (FLOAT, DOUBLE) and math.isnan(want):
        return math.isnan(decode(t, got))
    return got == encode(t, want)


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
        vals = [decode(t1, x) for x in xs]
        if fam == 'R' and flag == 1 and vals:
            vals = [vals[0]] * len(vals)
        want_st = 0
        for i, (x, o) in enumerate(zip(vals, os_)):
            rows += 1
            w, over = expect_row(fam, t1, to, d, x)
            if over:
                want_st = 1
                continue
            if not same(to, o, w):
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
