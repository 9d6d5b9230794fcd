"""The math functions over integers, FLOAT, DOUBLE and decimals at the edges of their types,
against a Python model of the node's rules (math's libm routines, decimal, fractions), on a node
of one core and one of four.

Table mv (id, a BIGINT, u UBIGINT, f FLOAT, d DOUBLE, e DOUBLE, n and m DECIMAL(18,2), s
SMALLINT) has chunks of their own forms: a comes in the narrowest of 1, 2, 4 and 8 bytes that
holds each chunk's values, n and s likewise, m at the exponents 0, -1, -2, -3 and -6 chunk by chunk, and every
column flags NULLs only in the chunks that hold one. a, u, f, d and n hold each type's
extremes, both zeros, values next to an integer, halves, the subnormals and the domain edges
(1 and -1 and their neighbours, zero, negatives, the EXP overflow bounds); e holds finite
non-zero values whose EXP, COT and DEGREES are finite, so that those functions' values are
checked too.

The one-argument functions, into DOUBLE, FLOAT and integer results:
- The operand is its value as a DOUBLE: an integer rounded to nearest (ties to even), a FLOAT
  exactly, a decimal its value rounded once.
- ABS of an integer is exact; CEIL and FLOOR of an integer are the integer, BIGINT and UBIGINT
  too (reduced to an integer result's width, rounded once into FLOAT or DOUBLE). Before, those
  of BIGINT and UBIGINT went through a DOUBLE: CEIL(9223372036854775807) ended OUT_OF_RANGE
  and CEIL(9007199254740993) gave 9007199254740992. CEIL and FLOOR of a FLOAT or DOUBLE round
  in the operand's own precision; the others take the platform routine in DOUBLE (COT as
  1 / tan, DEGREES as (v * 180) / pi, RADIANS as (v * pi) / 180).
- ASIN and ACOS outside [-1, 1], LOG and LOG10 of zero or a negative and SQRT of a negative are
  NULL.
- COT of zero, and EXP, COT or DEGREES whose FLOAT or DOUBLE result is not finite, end the query
  with the out-of-range status; so does a result an integer type does not hold.
- A FLOAT result is the DOUBLE rounded once (SQRT of a FLOAT into FLOAT in single precision,
  which rounds the same); an integer result is the DOUBLE truncated toward zero.

ROUND and TRUNCATE to places from -127 to 127 (past every type's digits), of integers into
decimal results too (before, ROUND(1, 2) into DECIMAL(19,2) gave 0.01, and into a 16- or
32-byte decimal the query ended with ERROR), GREATEST and LEAST of
mixed operand types and constants into FLOAT and DOUBLE, MOD into FLOAT and DOUBLE (a zero
divisor NULL with the division-by-zero status), each by the model of its function below.
ADD, SUB, MUL, GREATEST and LEAST of a decimal and a DOUBLE into DOUBLE work on the decimal's
value as a DOUBLE. Before, a DOUBLE was scaled up to the decimal's places and the result down (-3
+ 1e-05 gave -2.9999900000000004, GREATEST(0, 1e-300) 1.0000000000000002e-300, and the largest
DOUBLE overflowed to OUT_OF_RANGE). GREATEST and LEAST of a decimal and an integer or another
decimal pick among the values each rounded once. ADD, SUB, MUL, DIV and MOD of those into DOUBLE
and FLOAT are the exact result rounded once (a zero +0.0); brought to one exponent in the result's type,
a stored number past 2^53 was rounded more than once (90071992547409.93 + 0 gave
90071992547409.92), into FLOAT the operands too (1e18 gave 1.0000000530262262e18), and a zero
product with a negative operand was -0.0; DIV divided the operands' DOUBLE values (0.01 / 0.10
gave 0.09999999999999999) and MOD took fmod of them (MOD(9999999999999999.99, 1) gave 0.0).
"""

import decimal
import fractions
import math
import struct
import unittest

import host_client as hc
import plan_image as pi
from plan_image import ECol, Enc, ENode
import query_fixture as qf
import expr_values as ev
from expr_values import DecimalAtChunkExponent, NarrowestDecimal, f32, float_column, int_column, k_places

OID = 7411
ROWS_PER_CHUNK = 24
D = decimal.Decimal
INF = math.inf
DBL_MAX, FLT_MAX = 1.7976931348623157e308, f32(3.4028234663852886e38)

A_VALUES = [[0, 1, -1, 2, -2, 5, -7, 127, -128, 100, 3],
            [32767, -32768, 300, -300, 1000, 0, -1],
            [2**31 - 1, -2**31, 65536, -70000, 1000000, 1],
            [2**63 - 1, -2**63, 2**53 + 1, -(2**53 + 1), 10**18, -(10**18) - 3, 2**62, 0, 2]]
U_VALUES = [0, 1, 2, 255, 1000, 2**63, 2**64 - 1, 2**53 + 1, 2**60 + 2**36 + 1, 2**32]
F_VALUES = [0.0, -0.0, 0.5, -0.5, 1.0, -1.0, f32(1.0000001), f32(-1.0000001), f32(0.1), 88.0, 89.0, -100.0,
            FLT_MAX, -FLT_MAX, f32(1.401298464324817e-45), f32(1e-39), 2.5, -1.5, 16777216.0, f32(0.7853982),
            f32(88.72283), 3.0]
D_VALUES = [0.0, -0.0, 1.0, -1.0, 1.0000000000000002, -1.0000000000000002, 0.9999999999999999, 0.5, -0.5,
            709.0, 710.0, 709.782712893384, -1000.0, DBL_MAX, -DBL_MAX, 5e-324, 1e-310, 5.562684646268003e-309,
            0.49999999999999994, 2.5, -2.5, 1e300, 0.7853981633974483, 1e16 + 2, 1.005, INF, -INF, 4503599627370496.5,
            -0.3, 1e-39, 100.0]
E_VALUES = [0.5, -0.5, 1.0, -1.0, 2.5, -700.0, 700.0, 88.0, 89.0, 1e-300, -1e-300, 3.0, 0.7853981633974483,
            1e-5, 12345.678, -0.001, 88.72283935546875, 1e300 / 1e298, 6e305]
N_VALUES = [[D('0.00'), D('0.01'), D('-0.01'), D('1.00'), D('-1.00'), D('0.50'), D('-1.27'), D('1.27')],
            [D('0.99'), D('-0.99'), D('1.01'), D('-1.01'), D('327.67'), D('-300.00'), D('2.50')],
            [D('21474836.47'), D('-21474836.48'), D('709.00'), D('710.00'), D('-0.05'), D('12.34')],
            [D('92233720368547758.07'), D('-92233720368547758.08'), D('9999999999999999.99'),
             D('-9999999999999999.95'), D('90071992547409.93'), D('0.00'), D('36028799166447616.01'),
             D('-36028799166447616.01')]]


# m: DECIMAL(18,2) values sent chunk by chunk at the exponents 0, -1, -2, -3 and -6 in turn,
# each chunk's values representable at its exponent.
M_EXPONENTS = (0, -1, -2, -3, -6)
M_VALUES = {0: [D('0'), D('1'), D('-1'), D('2'), D('-3'), D('100'), D('-128'), D('709'), D('710')],
            -1: [D('0.5'), D('-0.5'), D('1.0'), D('-1.0'), D('2.5'), D('-0.1'), D('88.7'), D('12.3')],
            -2: [D('0.01'), D('-0.01'), D('0.99'), D('-0.99'), D('1.01'), D('3.14'), D('-2.50'), D('0.00')]}


S_VALUES = [[0, 1, -1, 127, -128, 5, -7, 99], [32767, -32768, 300, -300, 1000, 0, 15]]


def chunk_values(k, values):
    """The value pool of chunk k: a list of pools (one a chunk in turn) or one pool."""
    return values[k % len(values)] if isinstance(values[0], list) else values


def make_rows(chunks=16):
    """Chunk k takes its values in turn from each column's pool, shifted by k; in every third
    chunk one row in five is NULL, a column at a time."""
    rows = []
    for k in range(chunks):
        for j in range(ROWS_PER_CHUNK):
            vals = []
            for c, pool in enumerate((A_VALUES, U_VALUES, F_VALUES, D_VALUES, E_VALUES, N_VALUES)):
                p = chunk_values(k, pool)
                null = k % 3 == c % 3 and (j + c) % 5 == 0
                vals.append(None if null else p[(j + 3 * k) % len(p)])
            exp = M_EXPONENTS[k % len(M_EXPONENTS)]
            pool = M_VALUES[max(exp, -2)]
            vals.append(None if k % 4 == 1 and j % 7 == 0 else pool[(j + k) % len(pool)])
            p = chunk_values(k, S_VALUES)
            vals.append(None if k % 3 == 2 and j % 4 == 0 else p[(j + 5 * k) % len(p)])
            rows.append((len(rows),) + tuple(vals))
    return rows


def m_exponents(rows):
    """The exponent of each chunk of m, by the chunk's values (as DecimalAtChunkExponent takes it)."""
    at = NAMES.index('m')
    return {tuple(r[at] for r in rows[i:i + ROWS_PER_CHUNK]): M_EXPONENTS[(i // ROWS_PER_CHUNK) % len(M_EXPONENTS)]
            for i in range(0, len(rows), ROWS_PER_CHUNK)}


ROWS = make_rows()


COLUMNS = [hc.IntegerColumn(4), qf.Narrowest((1, 2, 4, 8)), qf.PerChunk(lambda n: int_column(8, False, n)),
           qf.PerChunk(lambda n: float_column(4, n)), qf.PerChunk(lambda n: float_column(8, n)),
           qf.PerChunk(lambda n: float_column(8, n)), NarrowestDecimal((1, 2, 4, 8)), DecimalAtChunkExponent(None),
           qf.Narrowest((1, 2))]
NAMES = ['id', 'a', 'u', 'f', 'd', 'e', 'n', 'm', 's']
ENCS = [Enc('int', 4), Enc('int', 8, nulls=True), Enc('int', 8, signed=False, nulls=True),
        Enc('float', 4, nulls=True), Enc('float', 8, nulls=True), Enc('float', 8, nulls=True),
        Enc('dsb', 8, exp=-2, nulls=True), Enc('dsb', 8, exp=-2, nulls=True), Enc('int', 2, nulls=True)]
C = {n: ECol(k + 1, e) for k, (n, e) in enumerate(zip(NAMES, ENCS))}
KIND = {'a': 'int', 'u': 'int', 'f': 'float', 'd': 'double', 'e': 'double', 'n': 'dec', 'm': 'dec', 's': 'int'}

DBL, FLT = Enc('float', 8, nulls=True), Enc('float', 4, nulls=True)
SB8, SB4, UB8 = Enc('int', 8, nulls=True), Enc('int', 4, nulls=True), Enc('int', 8, signed=False, nulls=True)


class Fail(Exception):
    """The row ends the query with the out-of-range status."""


def to_float(x):
    try:
        return f32(x)
    except OverflowError:
        return math.copysign(INF, x)


def libm(fn, v):
    """fn of v as the C routine gives it: NaN for a domain error, an infinity on overflow."""
    try:
        return fn(v)
    except ValueError:
        return math.nan
    except OverflowError:
        return INF


def integral(rnd, v):
    """CEIL or FLOOR of a FLOAT or DOUBLE in its own precision (a zero keeps its sign)."""
    if not math.isfinite(v):
        return v
    r = float(rnd(v))
    return math.copysign(0.0, v) if r == 0 else r


def store(y, enc):
    """The double y into the result encoding: FLOAT rounded once, an integer truncated, Fail
    where the integer type does not hold it."""
    if enc.kind == 'float':
        return y if enc.width == 8 else to_float(y)
    if not math.isfinite(y):
        raise Fail
    t = int(y)
    lo, hi = (-2**(8 * enc.width - 1), 2**(8 * enc.width - 1)) if enc.signed else (0, 2**(8 * enc.width))
    if not lo <= t < hi:
        raise Fail
    return t


def int_to_float(t):
    """The integer t rounded once to the nearest FLOAT, ties to even (never through a DOUBLE)."""
    near = f32(float(t))
    bits = struct.unpack('<i', struct.pack('<f', near))[0]
    best = None
    for b in (bits - 1, bits, bits + 1):
        c = struct.unpack('<f', struct.pack('<I', b & 0xFFFFFFFF))[0]
        if not math.isfinite(c):
            continue
        dist = abs(fractions.Fraction(c) - t)
        if best is None or dist < best[0] or (dist == best[0] and b % 2 == 0):
            best = (dist, c)
    return math.copysign(0.0, 1) if best[1] == 0 else best[1]


def store_integer(t, enc):
    """An exact integer result: an integer type keeps its low bytes, FLOAT and DOUBLE round it once."""
    if enc.kind == 'float':
        return float(t) if enc.width == 8 else int_to_float(t)
    t &= (1 << 8 * enc.width) - 1
    return t - (1 << 8 * enc.width) if enc.signed and t >> (8 * enc.width - 1) else t


def fraction_to_float(q):
    """The exact value q (a Fraction) rounded once to the nearest FLOAT, ties to even, subnormals
    included; an infinity from FLT_MAX plus half a unit in the last place up."""
    if q == 0:
        return 0.0
    sign, q = (-1 if q < 0 else 1), abs(q)
    e = q.numerator.bit_length() - q.denominator.bit_length()
    e -= 1 if fractions.Fraction(2) ** e > q else 0
    unit = fractions.Fraction(2) ** max(e - 23, -149)
    v = round(q / unit) * unit
    return sign * (INF if v >= 2**128 else float(v))


def exact_into(v, enc):
    """The exact value v (an int or a Decimal) rounded once into FLOAT or DOUBLE."""
    q = fractions.Fraction(v)
    return float(q) if enc.width == 8 else fraction_to_float(q)


def label(side):
    return side if isinstance(side, str) else str(ev.kval(side))


# Decimals just past a FLOAT tie: through a DOUBLE they land on the tie itself, which rounds to
# even, the other way from the exact value. 16777217 lies halfway between the FLOATs 16777216 and
# 16777218, 2^55 + 2^31 halfway between 2^55 and 2^55 + 2^32. Each beside columns, both signs.
TIE_24 = ev.k_dsb('16777217.0000000001', exp=-10)
TIE_24_NEG = ev.k_dsb('-16777217.0000000001', exp=-10)
TIE_55 = ev.k_dsb('36028799166447616.01')
TIE_55_NEG = ev.k_dsb('-36028799166447616.01')
TIE_24_WIDE = ev.k_wide('-16777217.0000000000000000001', 16, -19)
FLOAT_TIES = [('n', TIE_24), (TIE_24, 'm'), ('a', TIE_24_NEG), (TIE_24_NEG, 'n'), ('n', TIE_55),
              (TIE_55_NEG, 'm'), ('s', TIE_55_NEG), ('n', TIE_24_WIDE), (TIE_24_WIDE, 'a')]


def finite(y, enc):
    if enc.kind == 'float' and not math.isfinite(y):
        raise Fail
    return y


def widen(x):
    return float(x)


DOMAIN = {pi.OPT_ASIN: lambda v: not -1 <= v <= 1 and not math.isnan(v),
          pi.OPT_ACOS: lambda v: not -1 <= v <= 1 and not math.isnan(v),
          pi.OPT_LOG: lambda v: v <= 0, pi.OPT_LOG10: lambda v: v <= 0, pi.OPT_SQRT: lambda v: v < 0}
ROUTINE = {pi.OPT_SIN: math.sin, pi.OPT_COS: math.cos, pi.OPT_TAN: math.tan, pi.OPT_ATAN: math.atan,
           pi.OPT_ASIN: math.asin, pi.OPT_ACOS: math.acos, pi.OPT_LOG: math.log, pi.OPT_LOG10: math.log10,
           pi.OPT_SQRT: math.sqrt, pi.OPT_EXP: math.exp,
           pi.OPT_DEGREES: lambda v: (v * 180.0) / math.pi, pi.OPT_RADIANS: lambda v: (v * math.pi) / 180.0}


def model(op, x, kind, enc):
    """The result of op on the non-NULL value x of a column of kind into enc: a value, None for
    a NULL row, or Fail."""
    if kind == 'int' and op == pi.OPT_ABS:
        return store_integer(abs(x), enc)
    if kind == 'int' and op in (pi.OPT_CEIL, pi.OPT_FLOOR):
        return store_integer(x, enc)
    v = widen(x)
    if op == pi.OPT_ABS:
        return store(abs(v), enc)
    if op in (pi.OPT_CEIL, pi.OPT_FLOOR):
        return store(integral(math.ceil if op == pi.OPT_CEIL else math.floor, v), enc)
    if op in DOMAIN and DOMAIN[op](v):
        return None
    if op == pi.OPT_COT:
        if v == 0:
            raise Fail
        t = libm(math.tan, v)
        y = math.copysign(INF, t) if t == 0 else 1.0 / t
        return finite(store(y, enc), enc)
    if op == pi.OPT_SQRT and kind == 'float' and enc.kind == 'float' and enc.width == 4:
        return f32(math.sqrt(v))
    y = libm(ROUTINE[op], v)
    r = store(y, enc)
    return finite(r, enc) if op in (pi.OPT_EXP, pi.OPT_DEGREES) else r


def expect(rows, col, op, enc):
    """(status, {id: value}) of op over column col into enc by the model."""
    at = NAMES.index(col)
    out, failed = {}, False
    for r in rows:
        x = r[at]
        if x is None:
            out[r[0]] = None
            continue
        try:
            out[r[0]] = model(op, x, KIND[col], enc)
        except Fail:
            failed = True
    return (pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE if failed else pi.STATUS_OK), out


def same(got, want):
    if isinstance(want, float) and isinstance(got, float):
        return struct.pack('<d', got) == struct.pack('<d', want) or (math.isnan(got) and math.isnan(want))
    return got == want and type(got) is type(want)


UNARY = [pi.OPT_ABS, pi.OPT_CEIL, pi.OPT_FLOOR, pi.OPT_SIN, pi.OPT_COS, pi.OPT_TAN, pi.OPT_COT, pi.OPT_ASIN,
         pi.OPT_ACOS, pi.OPT_ATAN, pi.OPT_EXP, pi.OPT_LOG, pi.OPT_LOG10, pi.OPT_SQRT, pi.OPT_DEGREES,
         pi.OPT_RADIANS]
OP_NAME = {getattr(pi, n): n[4:] for n in dir(pi) if n.startswith('OPT_') and getattr(pi, n) in UNARY}


def cases():
    """(column, function, result encoding): every function of every column into DOUBLE, and
    into FLOAT and the integer types where the host asks for them."""
    out = [(c, op, DBL) for c in ('a', 'u', 'f', 'd', 'e', 'n', 'm') for op in UNARY]
    out += [(c, op, FLT) for c in ('a', 'u', 'f', 'd', 'e') for op in UNARY]
    out += [(c, op, enc) for c in ('a', 'u', 'f', 'd', 'e') for op in (pi.OPT_ABS, pi.OPT_CEIL, pi.OPT_FLOOR)
            for enc in (SB8, SB4, UB8)]
    out += [(c, op, SB8) for c in ('a', 'f', 'e') for op in (pi.OPT_SQRT, pi.OPT_LOG, pi.OPT_ATAN, pi.OPT_EXP)]
    return out


def places_model(op, x, places, kind, enc):
    """ROUND (half away from zero) or TRUNCATE (toward zero) of x to places: an integer or a
    decimal exactly, Fail where the result's type does not hold it; a FLOAT or DOUBLE scaled by
    10^places in DOUBLE: floor(v p + 0.5) / p above zero, ceil(v p - 0.5) / p below (floor and
    ceil alone to cut), ROUND of a zero +0.0, a product past the DOUBLE range the value itself;
    an integer or a decimal into FLOAT or DOUBLE by that rule on its value as a DOUBLE."""
    if kind in ('int', 'dec') and enc.kind != 'float':
        q = D(1).scaleb(-places)
        r = D(x).quantize(q, rounding=decimal.ROUND_HALF_UP if op == pi.OPT_RO else decimal.ROUND_DOWN) \
            if places > -40 else D(0)
        if enc.kind == 'int':
            t = int(r)
            lo, hi = (-2**(8 * enc.width - 1), 2**(8 * enc.width - 1)) if enc.signed else (0, 2**(8 * enc.width))
            if not lo <= t < hi:
                raise Fail
            return t
        sig = int(r.scaleb(-enc.exp))
        if not -2**(8 * enc.width - 1) <= sig < 2**(8 * enc.width - 1):
            raise Fail
        return D(sig).scaleb(enc.exp)
    v = widen(x)
    p = 10.0 ** places
    if math.isnan(v) or not math.isfinite(v):
        y = v
    elif op == pi.OPT_RO and v == 0:
        y = 0.0
    elif p == 0:
        y = math.copysign(0.0, v)
    elif not math.isfinite(p) or not math.isfinite(v * p):
        y = v
    elif op == pi.OPT_RO:
        y = math.floor(v * p + 0.5) / p if v > 0 else math.ceil(v * p - 0.5) / p
    else:
        y = math.floor(v * p) / p if v > 0 else math.ceil(v * p) / p
    if y == 0 and not (op == pi.OPT_RO and v == 0):
        y = math.copysign(0.0, v)
    return store(y, enc)


def places_cases():
    """(column, ROUND or TRUNCATE, places, result encoding)."""
    out = []
    for op in (pi.OPT_RO, pi.OPT_TR):
        for places in (-20, -19, -18, -5, -2, -1, 0, 1, 3, 19):
            out += [('a', op, places, SB8), ('u', op, places, UB8)]
        for places in (-127, -40, -20, -3, -1, 0, 1, 2, 5, 17, 20, 40, 127):
            out += [('f', op, places, FLT), ('d', op, places, DBL), ('e', op, places, DBL), ('d', op, places, FLT)]
        for places in (-18, -3, -1, 0, 1):
            out.append(('n', op, places, Enc('dsb', 8, exp=-max(places, 0), nulls=True)))
            out.append(('m', op, places, Enc('dsb', 8, exp=-max(places, 0), nulls=True)))
        out += [('n', op, 2, Enc('dsb', 8, exp=-2, nulls=True)), ('n', op, 4, Enc('dsb', 16, exp=-4, nulls=True)),
                ('n', op, 1, DBL), ('n', op, -2, DBL), ('a', op, -3, DBL)]
        # An integer to places into a decimal result, which holds it at its own exponent.
        for places, exp in ((2, -2), (1, -1), (0, 0), (3, -3), (-1, 0), (-2, -1)):
            out += [('s', op, places, Enc('dsb', 8, exp=exp, nulls=True)),
                    ('a', op, places, Enc('dsb', 8, exp=exp, nulls=True)),
                    ('a', op, places, Enc('dsb', 16, exp=exp, nulls=True)),
                    ('u', op, places, Enc('dsb', 16, exp=exp, nulls=True))]
        out += [('a', op, 20, Enc('dsb', 32, exp=-20, nulls=True)), ('s', op, -2, Enc('dsb', 16, exp=-1, nulls=True))]
    return out


def to_type(x, kind, enc):
    """x of kind into FLOAT (enc width 4) or DOUBLE, rounded once, ties to even."""
    if kind == 'int':
        return float(x) if enc.width == 8 else int_to_float(x)
    return float(x) if enc.width == 8 else to_float(x)


def extreme_model(op, x, xkind, y, ykind, enc):
    """GREATEST or LEAST into FLOAT or DOUBLE: the first operand in the result's type, compared
    with the second in DOUBLE when either is DOUBLE (else FLOAT); the first when strictly
    greater (less), else the second; stored in the result's type."""
    a = to_type(x, xkind, enc)
    wide = enc.width == 8 or ykind == 'double'
    b = to_type(y, ykind, DBL if wide else FLT)
    pick = a if (a > b if op == pi.OPT_GREATEST else a < b) else b
    return to_type(pick, 'double', enc)


def extreme_cases():
    """(GREATEST or LEAST, first operand, its kind, second operand, its kind, result)."""
    pairs = [('a', 'd', DBL), ('d', 'a', DBL), ('f', 'd', DBL), ('d', 'f', DBL), ('f', 'd', FLT), ('d', 'f', FLT),
             ('u', 'd', DBL), ('d', 'u', DBL), ('a', 'f', FLT), ('f', 'a', DBL), ('u', 'f', FLT), ('a', 'e', FLT),
             ('a', 'u', DBL), ('u', 'a', FLT), ('m', 'd', DBL), ('f', 'm', DBL)]
    consts = [(C['d'], 'd', (ev.k_double(-0.0), -0.0, 'double'), DBL),
              (C['a'], 'a', (ev.k_double(2.5), 2.5, 'double'), DBL),
              (C['f'], 'f', (ev.k_double(1e300), 1e300, 'double'), FLT),
              (C['u'], 'u', (ev.k_float(-1.0), -1.0, 'float'), DBL)]
    out = []
    for op in (pi.OPT_GREATEST, pi.OPT_LEAST):
        for x, y, enc in pairs:
            out.append((op, (C[x], x), (C[y], y), enc))
        for col, name, (k, value, kind), enc in consts:
            out.append((op, (col, name), (k, (value, kind)), enc))
            out.append((op, (k, (value, kind)), (col, name), enc))
    return out


def mod_model(x, y, enc):
    """MOD into FLOAT or DOUBLE with a FLOAT or DOUBLE operand: fmod of the two values as
    DOUBLEs, rounded once to the result; None for a zero divisor. Two exact operands:
    check_exact_into_floating."""
    a, b = float(x), float(y)
    if b == 0:
        return None
    r = math.nan if math.isinf(a) or math.isnan(a) or math.isnan(b) else math.fmod(a, b)
    return r if enc.width == 8 else to_float(r)


def mod_cases():
    """(dividend, divisor, result): columns, or (constant, value) pairs."""
    k = lambda v: (ev.k_double(v), (v, 'double'))
    return [('d', 'e', DBL), ('e', 'd', DBL), ('f', 'e', FLT), ('e', 'f', DBL), ('a', 'e', DBL), ('u', 'e', FLT),
            ('n', 'e', DBL), ('m', 'e', DBL), ('d', 'a', DBL), ('d', k(0.0), DBL), ('d', k(-0.0), FLT),
            ('e', k(2.5), DBL),
            ('a', k(0.1), DBL), ('u', (ev.k_int(3, 1), (3, 'int')), FLT), ('d', k(math.inf), DBL),
            ('f', k(1e-300), FLT), (k(1e300), 'e', DBL), (k(-7.5), 'a', DBL)]


class MathValuesTest(qf.QueryCase):
    FIRST_QID = 7400
    WAIT = 60.0

    @classmethod
    def tables(cls):
        COLUMNS[NAMES.index('m')].chunk_exp = m_exponents(ROWS)
        return [qf.Table(None, OID, COLUMNS, None, ROWS, rows_per_chunk=ROWS_PER_CHUNK)]


    def expect_rows(self, tree, want, status=pi.STATUS_OK, checked=True):
        """id and tree over the table: the query ends with status, and (where checked) every row
        holds want's value for its id."""
        rows = self.table(OID).rows
        end, packets = self.send_plan(qf.expression_plan(OID, list(C.values()), [C['id'], tree], 8192, 64))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, status), self.node.tail())
        if not checked:
            return
        got = {r[0]: r[1] for pk in packets for r in pk.rows}
        self.assertEqual(sorted(got), sorted(want))
        wrong = [(i, v, want[i], rows[i]) for i, v in sorted(got.items()) if not same(v, want[i])]
        self.assertEqual(wrong[:4], [], f'{len(wrong)} rows differ: (id, got, want, row)')

    def check_cases(self):
        rows = self.table(OID).rows
        cols = list(C.values())
        for col, op, enc in cases():
            name = f'{OP_NAME[op]}({col}) into {enc.kind} {enc.width}{"" if enc.signed else " unsigned"}'
            with self.subTest(name):
                status, want = expect(rows, col, op, enc)
                end, packets = self.send_plan(qf.expression_plan(OID, cols, [C['id'], ENode(op, [C[col]], enc)],
                                                                 8192, 64))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, status), self.node.tail())
                if status != pi.STATUS_OK:
                    continue
                got = {r[0]: r[1] for pk in packets for r in pk.rows}
                self.assertEqual(sorted(got), sorted(want))
                wrong = [(i, x, want[i], rows[i][NAMES.index(col)]) for i, x in sorted(got.items())
                         if not same(x, want[i])]
                self.assertEqual(wrong[:6], [], f'{len(wrong)} rows differ: (id, got, want, operand)')

    def check_places(self):
        rows = self.table(OID).rows
        cols = list(C.values())
        for col, op, places, enc in places_cases():
            at = NAMES.index(col)
            name = f'{"ROUND" if op == pi.OPT_RO else "TRUNCATE"}({col}, {places}) into {enc.kind} {enc.width}'
            with self.subTest(name):
                want, failed = {}, False
                for r in rows:
                    try:
                        want[r[0]] = None if r[at] is None else places_model(op, r[at], places, KIND[col], enc)
                    except Fail:
                        failed = True
                status = pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE if failed else pi.STATUS_OK
                tree = ENode(op, [C[col], k_places(places)], enc)
                end, packets = self.send_plan(qf.expression_plan(OID, cols, [C['id'], tree], 8192, 64))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, status), self.node.tail())
                if status != pi.STATUS_OK:
                    continue
                got = {r[0]: r[1] for pk in packets for r in pk.rows}
                self.assertEqual(sorted(got), sorted(want))
                wrong = [(i, x, want[i], rows[i][at]) for i, x in sorted(got.items()) if not same(x, want[i])]
                self.assertEqual(wrong[:6], [], f'{len(wrong)} rows differ: (id, got, want, operand)')

    def check_extremes(self):
        rows = self.table(OID).rows

        def operand(side, r):
            """The value and kind of an operand in row r: a column's, or a constant's."""
            if isinstance(side, tuple):
                return side
            return r[NAMES.index(side)], KIND[side] if KIND[side] != 'dec' else 'double'

        for op, (x, xs), (y, ys), enc in extreme_cases():
            name = (f'{"GREATEST" if op == pi.OPT_GREATEST else "LEAST"}({xs}, {ys}) into '
                    f'{"DOUBLE" if enc.width == 8 else "FLOAT"}')
            with self.subTest(name):
                want = {}
                for r in rows:
                    (a, ak), (b, bk) = operand(xs, r), operand(ys, r)
                    want[r[0]] = None if a is None or b is None else extreme_model(op, a, ak, b, bk, enc)
                tree = ENode(op, [x, y], enc)
                self.expect_rows(tree, want)

    def check_mod(self):
        rows = self.table(OID).rows

        def operand(side, r):
            return (C[side], r[NAMES.index(side)]) if isinstance(side, str) else (side[0], side[1][0])

        for xs, ys, enc in mod_cases():
            name = f'MOD({xs if isinstance(xs, str) else xs[1][0]}, {ys if isinstance(ys, str) else ys[1][0]}) ' \
                   f'into {"DOUBLE" if enc.width == 8 else "FLOAT"}'
            with self.subTest(name):
                want, zero = {}, False
                for r in rows:
                    (_, a), (_, b) = operand(xs, r), operand(ys, r)
                    if a is None or b is None:
                        want[r[0]] = None
                        continue
                    want[r[0]] = mod_model(a, b, enc)
                    zero = zero or float(b) == 0
                status = pi.STATUS_OK | (pi.STATUS_DIVISION_BY_ZERO if zero else 0)
                tree = ENode(pi.OPT_MOD, [operand(xs, rows[0])[0], operand(ys, rows[0])[0]], enc)
                self.expect_rows(tree, want, status)

    def check_decimal_with_double(self):
        """ADD, SUB, MUL, GREATEST and LEAST of a decimal and a DOUBLE into DOUBLE: the decimal's
        value as a DOUBLE, the operation in DOUBLE (GREATEST and LEAST by the rule above), a
        result that is not finite out of range."""
        rows = self.table(OID).rows
        ops = {pi.OPT_ADD: lambda p, q: p + q, pi.OPT_SUB: lambda p, q: p - q, pi.OPT_MUL: lambda p, q: p * q,
               pi.OPT_GREATEST: lambda p, q: p if p > q else q, pi.OPT_LEAST: lambda p, q: p if p < q else q}
        for x, y in (('m', 'e'), ('e', 'm'), ('n', 'e'), ('n', 'd'), ('d', 'm')):
            for op, fn in ops.items():
                with self.subTest('decimal with DOUBLE', x=x, y=y, op=op):
                    want, failed = {}, False
                    for r in rows:
                        a, b = r[NAMES.index(x)], r[NAMES.index(y)]
                        v = None if a is None or b is None else fn(float(a), float(b))
                        if v is not None and not math.isfinite(v) and op in (pi.OPT_ADD, pi.OPT_SUB, pi.OPT_MUL):
                            failed = True
                        want[r[0]] = v
                    status = pi.STATUS_OK | (pi.STATUS_OUT_OF_RANGE if failed else 0)
                    tree = ENode(op, [C[x], C[y]], DBL)
                    self.expect_rows(tree, want, status, checked=not failed)

    def check_decimals_into_floating(self):
        """GREATEST and LEAST of two decimals, or of a decimal and an integer, into DOUBLE and
        FLOAT are the exact pick rounded once: rounding keeps order, so each operand is read
        straight into the result's type. Before, past 2^53 the pick was rounded more than once
        (GREATEST of 90071992547409.93 and 1.01 gave 90071992547409.92), and into FLOAT each
        decimal went through DOUBLE first, which lands on a FLOAT tie from just above it
        (GREATEST(n, 16777217.0000000001) gave 16777216.0, not 16777218.0)."""
        rows = self.table(OID).rows
        big = ev.k_dsb('90071992547409.93')
        operands = [('n', 'm'), ('m', 'n'), ('n', 'a'), ('a', 'n'), ('n', 's'), ('u', 'n'), ('n', big), (big, 'm'),
                    ('n', ev.k_dsb('-0.001', exp=-3)), ('a', ev.k_dsb('0.01'))] + FLOAT_TIES
        ops = {pi.OPT_GREATEST: max, pi.OPT_LEAST: min}

        def value(side, r):
            return r[NAMES.index(side)] if isinstance(side, str) else ev.kval(side)

        for (x, y), enc in ((xy, enc) for xy in operands for enc in (DBL, FLT)):
            for op, fn in ops.items():
                with self.subTest('two exact operands into a floating result', x=label(x), y=label(y), op=op,
                                  width=enc.width):
                    want = {}
                    for r in rows:
                        a, b = value(x, r), value(y, r)
                        want[r[0]] = None if a is None or b is None else exact_into(fn(a, b), enc)
                    tree = ENode(op, [C[x] if isinstance(x, str) else x, C[y] if isinstance(y, str) else y], enc)
                    self.expect_rows(tree, want)

    def check_one_decimal_into_floating(self):
        """CASE of decimal (or integer) branches and CAST of a decimal into DOUBLE and FLOAT: the
        value taken is rounded once into the result's type, a one-row constant as a column is."""
        rows = self.table(OID).rows
        cond = ENode(pi.OPT_GT, [C['id'], ev.k_int(150)], Enc('bv', nulls=False))
        sides = ['n', 'm', 'a', TIE_24, TIE_24_NEG, TIE_55, TIE_55_NEG, TIE_24_WIDE]
        pairs = [(x, y) for x in sides for y in sides if x != y and not (isinstance(x, str) and isinstance(y, str))]

        def value(side, r):
            return r[NAMES.index(side)] if isinstance(side, str) else ev.kval(side)

        def operand(side):
            return C[side] if isinstance(side, str) else side

        for enc in (DBL, FLT):
            for x, y in pairs + [('n', 'm')]:
                with self.subTest('CASE of exact branches into a floating result', x=label(x), y=label(y),
                                  width=enc.width):
                    want = {}
                    for r in rows:
                        v = value(x, r) if r[0] > 150 else value(y, r)
                        want[r[0]] = None if v is None else exact_into(v, enc)
                    self.expect_rows(ENode(pi.OPT_CASE, [cond, operand(x), operand(y)], enc), want)
            for x in ('n', 'm'):
                with self.subTest('CAST of a decimal column into a floating result', x=x, width=enc.width):
                    want = {}
                    for r in rows:
                        v = value(x, r)
                        want[r[0]] = None if v is None else exact_into(v, enc)
                    self.expect_rows(ENode(ev.OPT_CAST_DOUBLE, [operand(x)], enc), want)

    def check_exact_into_floating(self):
        """ADD, SUB, MUL, DIV and MOD of two decimals, or of a decimal and an integer, into DOUBLE
        and FLOAT: the exact result rounded once (an exact zero +0.0; a remainder of truncating
        division, the dividend's sign; a zero divisor NULL with the division-by-zero status).
        Before, a remainder was fmod of the operands' DOUBLE values (MOD(90071992547409.93, 1.00)
        gave 0.9375); before that, at one exponent in the result's type, a stored number
        past 2^53 was rounded more than once (90071992547409.93 + 0 gave 90071992547409.92), into
        FLOAT the operands too, a zero product with a negative operand was -0.0, and a quotient
        of the operands' DOUBLE values was rounded three times (0.01 / 0.10 gave
        0.09999999999999999)."""
        rows = self.table(OID).rows
        big = ev.k_dsb('90071992547409.93')
        wide = ev.k_wide('-1234567890123456789012345678.9012', 16, -4)
        operands = [('n', 'm'), ('m', 'n'), ('n', 'a'), ('a', 'n'), ('n', 's'), ('u', 'n'), ('m', 'u'),
                    ('n', ev.k_int(0, 1)), (big, 'm'), ('n', ev.k_dsb('-0.001', exp=-3)), ('a', ev.k_dsb('0.01')),
                    ('n', wide), (wide, 'a'), ('n', ev.k_dsb('1.00')), (big, 's')]
        # int() of a Fraction truncates toward zero.
        ops = {pi.OPT_ADD: lambda p, q: p + q, pi.OPT_SUB: lambda p, q: p - q, pi.OPT_MUL: lambda p, q: p * q,
               pi.OPT_DIV: lambda p, q: None if q == 0 else p / q,
               pi.OPT_MOD: lambda p, q: None if q == 0 else p - int(p / q) * q}

        def value(side, r):
            v = r[NAMES.index(side)] if isinstance(side, str) else ev.kval(side)
            return None if v is None else fractions.Fraction(v)

        for (x, y), enc in ((xy, enc) for xy in operands for enc in (DBL, FLT)):
            for op, fn in ops.items():
                label = lambda side: side if isinstance(side, str) else str(ev.kval(side))
                with self.subTest('exact operands into a floating result', x=label(x), y=label(y), op=op,
                                  width=enc.width):
                    want, zero = {}, False
                    for r in rows:
                        a, b = value(x, r), value(y, r)
                        v = None if a is None or b is None else fn(a, b)
                        zero = zero or (op in (pi.OPT_DIV, pi.OPT_MOD) and b == 0 and a is not None)
                        want[r[0]] = None if v is None else float(v) if enc.width == 8 else fraction_to_float(v)
                    # A product past the FLOAT range is an infinity: out of range; a zero divisor
                    # is a NULL row and a division by zero (a quotient's infinity is not reported).
                    failed = op not in (pi.OPT_DIV, pi.OPT_MOD) and any(v is not None and math.isinf(v) for v in want.values())
                    status = pi.STATUS_OK | (pi.STATUS_OUT_OF_RANGE if failed else 0) | \
                        (pi.STATUS_DIVISION_BY_ZERO if zero else 0)
                    tree = ENode(op, [C[x] if isinstance(x, str) else x, C[y] if isinstance(y, str) else y], enc)
                    self.expect_rows(tree, want, status, checked=not failed)

    def test_one_core(self):
        self.start_nodes(1, cores=1)
        self.check_cases()
        self.check_places()
        self.check_extremes()
        self.check_mod()
        self.check_decimal_with_double()
        self.check_decimals_into_floating()
        self.check_one_decimal_into_floating()
        self.check_exact_into_floating()

    def test_four_cores(self):
        self.start_nodes(1, cores=4)
        self.check_cases()
        self.check_places()
        self.check_extremes()
        self.check_mod()
        self.check_decimal_with_double()
        self.check_decimals_into_floating()
        self.check_one_decimal_into_floating()
        self.check_exact_into_floating()


if __name__ == '__main__':
    unittest.main()
