#!/usr/bin/env python3
"""Checks every entry of the unary math family against Python's math (the platform's libm, so
equal doubles), ctypes (single-precision rounding, sqrtf) and integers.

Usage: unary_math_check.py <unary_math_dump>

The dump prints each entry (E lines) and one-row calls on a grid of each input type (G) and on
random FLOAT and DOUBLE values (S); see unary_math_dump.cc. Here every stored value, status and
NULL bit is recomputed from the functions' rules:
- the widening: an integer to the nearest double (ties to even), a FLOAT exactly;
- the double store: DOUBLE as is, FLOAT rounded once to nearest, an integer truncated toward
  zero, NaN to 0 and beyond the range to the nearest bound; a value an integer output does not
  hold (NaN, infinite, beyond its range) returns 1 unless the row got its NULL bit;
- ABS of an integer exact (the most negative values give 2^31 and 2^63), stored reduced to the
  output width or rounded once from the integer; CEIL and FLOOR of an integer the same;
  CEIL and FLOOR of FLOAT in single precision, the sign of a zero kept;
- SQRT of FLOAT into FLOAT by sqrtf; DEGREES and RADIANS as (v * 180) / pi and (v * pi) / 180;
- NULL-bit functions (LOG, LOG10, SQRT, ACOS, ASIN): the row outside the domain, tested on the
  input in its own type, gets its NULL bit (the output has NULL bits) and status 0;
- stop functions (COT, EXP, DEGREES into FLOAT or DOUBLE): a stored value that is not finite
  returns 1; COT of a zero returns 1 and leaves the row unwritten.
The entries that share a kernel are those of the four sharing rules, and no others.
"""

import ctypes
import ctypes.util
import math
import subprocess
import sys

from decimal_reference import (DOUBLE, FLOAT, FLT_MAX, INT_RANGE, SB1, SB4, SB8, UB1, UB2, UB4, UB8,
                               bits_value as decode, double_store as plain_double_store,
                               integer_store as store_int, value_bits as encode)

SB2 = SB1 + 1
TYPES = [UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, FLOAT, DOUBLE]
(LOG, LOG10, ABS, ACOS, ASIN, ATAN, CEIL, CEILING, COS, COT, DEGREES, RADIANS, EXP, FLOOR,
 SQRT, TAN, SIN) = 49, 50, 52, 53, 54, 55, 56, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68
CLAUSES = [ABS, ACOS, ASIN, ATAN, CEIL, CEILING, COS, FLOOR, LOG, SQRT, LOG10, TAN, SIN, COT,
           DEGREES, RADIANS, EXP]
PI = 3.141592653589793

libm = ctypes.CDLL(ctypes.util.find_library('m'))
libm.sqrtf.restype = ctypes.c_float
libm.sqrtf.argtypes = [ctypes.c_float]


# Whether every double store of the current call kept its value.
_held = [True]


def store_double(y, t):
    """The double store, noting a value the integer type t does not hold."""
    if t not in (FLOAT, DOUBLE) and not (math.isfinite(y) and INT_RANGE[t][0] <= int(y) <= INT_RANGE[t][1]):
        _held[0] = False
    return plain_double_store(y, t)


def is_int(t):
    return t <= SB8


def lib(fn, v):
    """libm through Python's math, its exceptions turned into the C results."""
    if math.isnan(v):
        return math.nan
    try:
        return fn(v)
    except OverflowError:
        return math.inf
    except ValueError:
        if fn in (math.log, math.log10):
            return -math.inf if v == 0 else math.nan
        return math.nan


def outside(cl, t, x):
    if cl in (ACOS, ASIN):
        return x > 1 or x < -1
    if cl in (LOG, LOG10):
        return x <= 0
    if cl == SQRT:
        return x < 0
    return False


def compute(cl, d1, d2, x):
    """The value stored for input x (a Python int or float)."""
    if cl == ABS:
        if is_int(d1):
            return store_int(abs(x), d2)
        a = abs(x)
        return a if d2 in (FLOAT, DOUBLE) and d1 == FLOAT else store_double(a, d2)
    if cl in (CEIL, CEILING, FLOOR):
        if is_int(d1):
            return store_int(x, d2)
        if math.isfinite(x):
            r = float(math.ceil(x) if cl != FLOOR else math.floor(x))
            r = math.copysign(0.0, x) if r == 0 else r
        else:
            r = x
        return r if d1 == FLOAT and d2 in (FLOAT, DOUBLE) else store_double(r, d2)
    v = float(x)
    if cl == SQRT and d1 == FLOAT and d2 == FLOAT:
        return libm.sqrtf(v)
    fns = {ACOS: math.acos, ASIN: math.asin, ATAN: math.atan, COS: math.cos, SIN: math.sin,
           TAN: math.tan, LOG: math.log, LOG10: math.log10, SQRT: math.sqrt, EXP: math.exp}
    if cl in fns:
        y = lib(fns[cl], v)
    elif cl == COT:
        t = lib(math.tan, v)
        y = 1.0 / t
    elif cl == DEGREES:
        y = (v * 180.0) / PI
    else:
        y = (v * PI) / 180.0
    return store_double(y, d2)


def expect(cl, d1, d2, x):
    """(status, stored value or None for untouched, NULL bit)."""
    if cl == COT and x == 0:
        return 1, None, 0
    _held[0] = True
    r = compute(cl, d1, d2, x)
    st = 0 if _held[0] or outside(cl, d1, x) else 1
    if cl in (COT, EXP, DEGREES) and d2 in (FLOAT, DOUBLE) and not (abs(r) <= FLT_MAX if d2 == FLOAT
                                                                      else math.isfinite(r)):
        st = 1
    return st, r, int(outside(cl, d1, x))


def canonical(d1, d2, cl, h):
    if cl != COT:
        h = 0
    if cl == CEILING:
        cl = CEIL
    if cl == FLOOR and is_int(d1):
        cl = CEIL
    if cl == CEIL and d1 in (UB1, UB2, UB4) and d2 != d1 and is_int(d2) and d2 != SB8:
        cl = ABS
    return (d1, d2, cl, h)


def same(t, got_bits, want):
    if t in (FLOAT, DOUBLE) and math.isnan(want):
        return math.isnan(decode(t, got_bits))
    return got_bits == encode(t, want)


def main():
    out = subprocess.run([sys.argv[1]], capture_output=True, text=True, check=True).stdout
    entries, first_of_cell, failures, calls = {}, {}, [], 0
    for line in out.splitlines():
        f = line.split()
        if f[0] == 'E':
            e, d1, d2, cl, h, first = map(int, f[1:])
            want_index = ((TYPES.index(d1) * 10 + TYPES.index(d2)) * 17 + CLAUSES.index(cl)) * 2 + h
            if e != want_index:
                failures.append(f'entry {e} is ({d1}, {d2}, {cl}, {h}), which belongs at {want_index}')
            entries[e] = (d1, d2, cl)
            cell = canonical(d1, d2, cl, h)
            first_of_cell.setdefault(cell, e)
            if first_of_cell[cell] != first:
                failures.append(f'entry {e} ({d1}, {d2}, {cl}, {h}) runs the kernel of entry {first}, '
                                f'its rules give that of entry {first_of_cell[cell]}')
            continue
        e = int(f[1])
        d1, d2, cl = entries[e]
        x = decode(d1, int(f[2], 16))
        st, o, b = int(f[3]), f[4], int(f[5])
        wst, wo, wb = expect(cl, d1, d2, x)
        calls += 1
        ok = st == wst and b == wb and ((o == '-') == (wo is None)) and (wo is None or same(d2, int(o, 16), wo))
        if not ok:
            failures.append(f'entry {e} (types {d1} -> {d2}, clause {cl}) of {x!r}: got status {st}, '
                            f'output {o}, NULL bit {b}; want {wst}, {wo!r} ({"-" if wo is None else hex(encode(d2, wo)) if not (d2 in (FLOAT, DOUBLE) and math.isnan(wo)) else "nan"}), {wb}')
    if len(entries) != 3400:
        failures.append(f'{len(entries)} entries, want 3400')
    if len(first_of_cell) != 1602:
        failures.append(f'{len(first_of_cell)} distinct kernels by the rules, want 1602')
    for line in failures[:40]:
        print(line)
    print(f'{calls} calls of {len(entries)} entries checked, {len(failures)} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
