#!/usr/bin/env python3
"""Checks every cell of the column-with-constant arithmetic family against Python's integers,
correctly rounded floating operations and math.fmod.

Usage: column_const_arith_check.py <column_const_arith_dump> [sweep | col-col | const-col |
       col-col-sweep P]

With col-col or const-col the dump runs the column-with-column or constant-with-column family;
with col-col-sweep P it sweeps the column-with-column cells of the first type at position P
(2,000 random pairs per ADD, SUB, MUL, DIV and MOD cell).

The dump prints each cell (K lines) and its calls (R lines; see column_const_arith_dump.cc).
The rules are those of one row, x op y with x of type d1 and y of type d2, whichever operand
is a column: `Checker(shape)` reads the calls of a column-with-constant (COL_CONST: R lines carry
y once and x per row), constant-with-column (CONST_COL: x once and y per row) or
column-with-column (COL_COL: the once field is "-" and each row carries "x:y") family.
Here the kind of each cell is decided again from the type ranges, and every stored value and
status recomputed:
- integers exactly (Python int), stored reduced to the output width; overflow when the exact
  result leaves the output type;
- FLOAT and DOUBLE results are the exact value rounded once, to nearest with ties to even,
  straight to binary32 or binary64, overflowing to a signed infinity. A floating value is held
  as a Python float (every FLOAT and DOUBLE value is a binary64 one; NaN, the infinities and
  the sign of a zero come with it), and the single rounding is had from operations that are
  themselves correctly rounded:
  - +, -, * and / of two doubles are IEEE binary64 operations, correctly rounded;
  - to binary32, struct.pack('<f') rounds a double correctly (OverflowError only where the
    rounded value would be infinite, which then is the signed infinity);
  - +, -, * and / of two binary32 values are computed in binary64 and then rounded to
    binary32: with 53 >= 2 * 24 + 2 bits that second rounding always gives the exact
    result rounded once (a product or a binary32-subnormal sum is even exact in binary64);
  - an integer becomes a DOUBLE by float(), which rounds correctly; it becomes a FLOAT by
    float() and then struct when below 2^53 in magnitude (float() is exact there), and beyond
    that by rounding the integer itself (round_to);
- floating MOD with math.fmod on the operands as doubles.
A condition counts only in a row that is not NULL; a zero divisor stores 0 and, where the
output has NULL bits, makes the row NULL; an ERROR cell returns 3 and changes nothing.
"""

import math
import operator
import struct
import subprocess
import sys
from itertools import repeat

import decimal_reference as ref
from decimal_reference import DOUBLE, FLOAT, INT_RANGE, SB4, SB8, UB4, UB8

ADD, MUL, SUB, DIV, MOD, GREATEST, LEAST = 18, 19, 20, 21, 22, 30, 31
WIDTH = {0: 1, 1: 2, 2: 4, 3: 8, 4: 1, 5: 2, 6: 4, 7: 8, FLOAT: 4, DOUBLE: 8}
OK, OUT_OF_RANGE, ZERO_DIV, ERROR = 0, 1, 2, 3
# Which operand is one constant for the whole call: the right (y), the left (x), or neither.
COL_CONST, CONST_COL, COL_COL = 'col-const', 'const-col', 'col-col'
SHAPES = (COL_CONST, CONST_COL, COL_COL)
TWO53 = 1 << 53
HEX = repeat(16)  # int(h, 16) through map()


def is_int(t):
    return t <= 7


def signed(t):
    return 4 <= t <= 7


# ---- values ----

_pack_f, _unpack_f = struct.Struct('<f').pack, struct.Struct('<f').unpack
_structs = {}


def packer(n, code):
    """A struct.Struct of n values of one code, kept for the next line of n rows."""
    s = _structs.get((n, code))
    if s is None:
        s = _structs[(n, code)] = struct.Struct(f'<{n}{code}')
    return s


def f32(d):
    """A double rounded to nearest binary32, overflowing to the signed infinity."""
    try:
        return _unpack_f(_pack_f(d))[0]
    except OverflowError:
        return math.copysign(math.inf, d)


FORMATS = {FLOAT: (24, -126, 127), DOUBLE: (53, -1022, 1023)}


def round_to(n, d, t, neg_zero=False):
    """n / d (two ints, d > 0) rounded to nearest, ties to even, in binary32 (FLOAT) or binary64
    (DOUBLE), overflowing to an infinity, as a float. neg_zero: the sign a zero result takes."""
    p, emin, emax = FORMATS[t]
    if n == 0:
        return -0.0 if neg_zero else 0.0
    neg = n < 0
    n = -n if neg else n
    e = n.bit_length() - d.bit_length()
    if (n << max(0, -e)) < (d << max(0, e)):
        e -= 1
    # now 2^e <= |q| < 2^(e+1); the unit in the last place is 2^(e - p + 1)
    shift = max(e, emin) - p + 1
    num, den = (n, d << shift) if shift >= 0 else (n << -shift, d)
    m, rem = divmod(num, den)
    if 2 * rem > den or (2 * rem == den and m & 1):
        m += 1
    if m == 0:
        return -0.0 if neg else 0.0
    if m.bit_length() + shift > emax + 1:
        return -math.inf if neg else math.inf
    # m has at most p bits: both conversions are exact.
    r = float(m << shift) if shift >= 0 else m / (1 << -shift)
    return -r if neg else r



def int_to_double(v):
    try:
        return float(v)
    except OverflowError:
        return math.copysign(math.inf, v)


def int_to_float32(v):
    if -TWO53 < v < TWO53:
        return _unpack_f(_pack_f(float(v)))[0]
    return round_to(v, 1, FLOAT)


def wrapper(t):
    """An int reduced to the width of integer type t."""
    w = 8 * WIDTH[t]
    mask, full, top = (1 << w) - 1, 1 << w, w - 1
    if signed(t):
        def wrap(v):
            v &= mask
            return v - full if v >> top else v
    else:
        def wrap(v):
            return v & mask
    return wrap


def converter(src, dst):
    """A value of type src converted to type dst."""
    if is_int(dst):
        if not is_int(src):
            raise TypeError('no floating value converts to an integer type here')
        return wrapper(dst)
    if is_int(src):
        return int_to_float32 if dst == FLOAT else int_to_double
    if src == DOUBLE and dst == FLOAT:
        return f32
    return None  # nothing to do: every FLOAT value is a DOUBLE one


def apply(conv, vs):
    return vs if conv is None else [conv(v) for v in vs]


def decoder(t):
    """The values of a list of hex bit patterns of type t (ints, or floats)."""
    if is_int(t):
        if not signed(t):
            return lambda hs: list(map(int, hs, HEX))
        w = 8 * WIDTH[t]
        full, top = 1 << w, w - 1
        return lambda hs: [b - full if b >> top else b for b in map(int, hs, HEX)]
    bits, code = ('I', 'f') if t == FLOAT else ('Q', 'd')

    def decode(hs):
        n = len(hs)
        return list(packer(n, code).unpack(packer(n, bits).pack(*map(int, hs, HEX))))
    return decode


def encoder(t):
    """The bit patterns of a list of values of type t (a NaN gives some NaN pattern)."""
    if is_int(t):
        mask = (1 << (8 * WIDTH[t])) - 1
        return lambda vs: [v & mask for v in vs]
    bits, code = ('I', 'f') if t == FLOAT else ('Q', 'd')

    def encode(vs):
        n = len(vs)
        return list(packer(n, bits).unpack(packer(n, code).pack(*vs)))
    return encode


def same(got_bits, want, t):
    """Whether a stored bit pattern is the value wanted: any NaN for a NaN, else the one pattern."""
    if is_int(t):
        return got_bits == want & ((1 << (8 * WIDTH[t])) - 1)
    if want != want:
        got = decoder(t)([f'{got_bits:x}'])[0]
        return got != got
    return [got_bits] == encoder(t)([want])


# ---- the rules ----

def widened(t):
    return t if t in (UB4, UB8, SB8) else SB4


def int_type_rule(a, b):
    """Comparison type of GREATEST/LEAST over two integers, and the divide type."""
    a, b = widened(a), widened(b)
    if a == b:
        return a
    if signed(a) == signed(b):
        return a if WIDTH[a] >= WIDTH[b] else b
    u, s = (b, a) if signed(a) else (a, b)
    return u if WIDTH[u] >= WIDTH[s] else s


def compare_type(out, const):
    if DOUBLE in (out, const):
        return DOUBLE
    if FLOAT in (out, const):
        return FLOAT
    return int_type_rule(out, const)


def fits(v, t):
    lo, hi = INT_RANGE[t]
    return lo <= v <= hi


def unchecked(op, d1, d2, d3):
    (l1, h1), (l2, h2) = INT_RANGE[d1], INT_RANGE[d2]
    if op == ADD:
        vs = [l1 + l2, h1 + h2]
    elif op == SUB:
        vs = [l1 - h2, h1 - l2]
    else:
        vs = [a * b for a in (l1, h1) for b in (l2, h2)]
    return fits(min(vs), d3) and fits(max(vs), d3)


def kind_of(d1, d2, d3, op):
    if is_int(d3) and not (is_int(d1) and is_int(d2)):
        return 'error'
    if op in (GREATEST, LEAST):
        return 'gl'
    if op in (DIV, MOD):
        return ('f' if not is_int(d3) else 'i') + ('div' if op == DIV else 'mod')
    if not is_int(d3):
        return 'farith'
    return 'unchecked' if unchecked(op, d1, d2, d3) else 'checked'


def float_arith(op, t):
    """One IEEE ADD, SUB or MUL of t (FLOAT or DOUBLE) on two values of t, as a function."""
    f = {ADD: operator.add, SUB: operator.sub, MUL: operator.mul}[op]
    if t == DOUBLE:
        return f
    return lambda a, b: f32(f(a, b))


def float_div(a, b, t):
    """One IEEE division of t on two values of t. A zero divisor never reaches here; should one,
    a finite dividend raises and any other gives NaN."""
    try:
        r = a / b
    except ZeroDivisionError:
        if math.isfinite(a):
            raise
        r = math.nan
    return f32(r) if t == FLOAT else r


def fmod_of(x, y):
    """math.fmod on two doubles (ints rounded to nearest first)."""
    fx = float(x)
    if isinstance(x, float) and not math.isfinite(x):
        return math.nan
    if isinstance(y, float):
        if y != y:
            return math.nan
        if math.isinf(y):
            return fx
    return math.fmod(fx, float(y))


def int_divide(x, d, mod):
    q = abs(x) // abs(d)
    if (x < 0) != (d < 0):
        q = -q
    return x - q * d if mod else q


class Cell:
    """One cell: its kind and `compute`, which gives a call's stored values and its
    (row, condition) pairs from the rows' operand values."""

    def __init__(self, d1, d2, d3, op):
        self.d1, self.d2, self.d3, self.op = d1, d2, d3, op
        self.kind = kind = kind_of(d1, d2, d3, op)
        if kind == 'error':
            return
        self.decode_x, self.decode_y = decoder(d1), decoder(d2)
        self.encode = encoder(d3)
        self.compute = getattr(self, 'compute_' + kind)
        self.zero = 0 if is_int(d3) else 0.0
        if kind == 'gl':
            k_t = compare_type(d3, d2)
            self.cx, self.cv = converter(d1, d3), converter(d3, k_t)
            self.cy, self.cw = converter(d2, k_t), converter(k_t, d3)
        elif kind in ('unchecked', 'checked'):
            self.lo, self.hi = INT_RANGE[d3]
            self.wrap = wrapper(d3)
        elif kind == 'farith':
            c = DOUBLE if DOUBLE in (d3, d2) else FLOAT
            self.cx, self.cv, self.cy = converter(d1, d3), converter(d3, c), converter(d2, c)
            self.cw, self.fop = converter(c, d3), float_arith(op, c)
        elif kind in ('idiv', 'imod'):
            self.wrap = wrapper(d3)
            self.wrap_ft = wrapper(int_type_rule(d3, d2))
            self.wrap_d13 = wrapper(int_type_rule(d1, d3))
            self.wrap_d12 = wrapper(int_type_rule(d1, d2))
        elif kind == 'fdiv':
            self.cx, self.cy = converter(d1, d3), converter(d2, d3)
        else:
            self.cw = converter(DOUBLE, d3)

    def compute_gl(self, xs, ys):
        vk = apply(self.cv, apply(self.cx, xs))
        kk = apply(self.cy, ys)
        if self.op == GREATEST:
            win = [v if k < v else k for v, k in zip(vk, kk)]
        else:
            win = [v if v < k else k for v, k in zip(vk, kk)]
        return apply(self.cw, win), ()

    def compute_int(self, rs):
        lo, hi = self.lo, self.hi
        bad = [(i, OUT_OF_RANGE) for i, r in enumerate(rs) if not lo <= r <= hi]
        if bad and self.kind == 'unchecked':
            raise AssertionError('an unchecked cell met a result outside its type')
        return [self.wrap(r) for r in rs] if bad else rs, bad

    def compute_checked(self, xs, ys):
        op = self.op
        if op == ADD:
            rs = [x + y for x, y in zip(xs, ys)]
        elif op == SUB:
            rs = [x - y for x, y in zip(xs, ys)]
        else:
            rs = [x * y for x, y in zip(xs, ys)]
        return self.compute_int(rs)

    compute_unchecked = compute_checked

    def compute_farith(self, xs, ys):
        fop = self.fop
        out = apply(self.cw, [fop(a, b) for a, b in zip(apply(self.cv, apply(self.cx, xs)),
                                                       apply(self.cy, ys))])
        isfinite = math.isfinite
        return out, [(i, OUT_OF_RANGE) for i, v in enumerate(out) if not isfinite(v)]

    def divisions(self, xs, ys, each, beyond=None):
        """Every row through each(x, y), a zero divisor storing 0 with ZERO_DIV; a row after
        which beyond[0] is true is OUT_OF_RANGE."""
        out, conds = [], []
        for i, (x, y) in enumerate(zip(xs, ys)):
            if y == 0:
                out.append(self.zero)
                conds.append((i, ZERO_DIV))
            else:
                out.append(each(x, y))
                if beyond is not None and beyond[0]:
                    conds.append((i, OUT_OF_RANGE))
        return out, conds

    def compute_idiv(self, xs, ys):
        wrap, wrap_ft, wrap_d13, wrap_d12 = self.wrap, self.wrap_ft, self.wrap_d13, self.wrap_d12
        mod = self.kind == 'imod'

        # A quotient that its divide type does not hold (its smallest value by -1) is stored
        # wrapped and reported out of range.
        beyond = [False]

        def each(x, y):
            yf = wrap(y)
            w = wrap_d13 if wrap_ft(yf) == wrap_ft(y) else wrap_d12
            a, d = (w(x), w(yf)) if w is wrap_d13 else (w(x), w(y))
            q = int_divide(a, d, mod)
            beyond[0] = not mod and w(q) != q
            return wrap(q)
        return self.divisions(xs, ys, each, beyond)

    compute_imod = compute_idiv

    def compute_fdiv(self, xs, ys):
        cx, cy, d3 = self.cx, self.cy, self.d3
        # The divisor as a FLOAT equals it as a DOUBLE: a NaN never does.
        narrowing = self.d2 == DOUBLE and d3 == FLOAT

        def each(x, y):
            a = x if cx is None else cx(x)
            b = y if cy is None else cy(y)
            if narrowing and (y != y or (math.isfinite(y) and not (math.isfinite(b) and b == y))):
                return f32(float_div(a, y, DOUBLE))
            return float_div(a, b, d3)
        return self.divisions(xs, ys, each)

    def compute_fmod(self, xs, ys):
        cw = self.cw
        if cw is None:
            return self.divisions(xs, ys, fmod_of)
        return self.divisions(xs, ys, lambda x, y: cw(fmod_of(x, y)))


def operands(shape, once, per_row):
    """(x hex patterns, y hex patterns) of a call's rows from an R line's once field and its
    per-row fields."""
    n = len(per_row)
    if shape == COL_CONST:
        return per_row, [once] * n
    if shape == CONST_COL:
        return [once] * n, per_row
    if once != '-':
        raise ValueError('a column-with-column call has no constant')
    pairs = [v.split(':') for v in per_row]
    if any(len(p) != 2 for p in pairs):
        raise ValueError('a column-with-column row is not x:y')
    return [p[0] for p in pairs], [p[1] for p in pairs]


def expected(cell, xh, yh):
    """(stored values, (row, condition) pairs) of a call of a computing cell."""
    return cell.compute(cell.decode_x(xh), cell.decode_y(yh))


class Checker(ref.Checker):
    def __init__(self, shape=COL_CONST, shown=10):
        if shape not in SHAPES:
            raise ValueError(f'unknown operand shape {shape!r}')
        super().__init__(shown)
        self.shape = shape

    def check_call(self, line, f, cell):
        kind = cell.kind
        flag, n, st = int(f[3]), int(f[5]), int(f[6])
        int(f[4])  # start: the row bits sit at it, read only to see that it is a number
        xh, yh = operands(self.shape, f[2], f[7:7 + n])
        nb, na = int(f[7 + n], 16), int(f[8 + n], 16)
        rest = f[9 + n:]
        self.count(kind)
        if kind == 'error':
            for h in xh + yh:
                int(h, 16)
            if st != ERROR or rest != ['-'] or nb != na:
                self.fail(line, 'an ERROR cell must return 3 and change nothing')
            return
        if rest and rest[0] == '!':
            self.fail(line, 'a byte past the rows or a NULL bit outside them changed')
            return
        values, conds = expected(cell, xh, yh)
        got = list(map(int, rest[:n], HEX))
        if got != cell.encode(values):
            # Some row differs, or only a NaN's pattern: rows in order, to the first that differs.
            d3 = cell.d3
            for i, value in enumerate(values):
                if not same(int(rest[i], 16), value, d3):
                    want = self.shown_value(value, d3)
                    self.fail(line, f'row {i}: x {xh[i]} y {yh[i]} wants {want}')
                    return
        want_st, want_nulls = OK, nb
        for i, cond in conds:
            if not (flag and (nb >> i) & 1):
                # Out of range outranks a zero divisor met in another row.
                want_st = OUT_OF_RANGE if OUT_OF_RANGE in (cond, want_st) else cond
                if cond == ZERO_DIV and flag:
                    want_nulls |= 1 << i
        if st != want_st:
            self.fail(line, f'want status {want_st}, got {st}')
        elif na != want_nulls:
            self.fail(line, f'want NULL bits {want_nulls:x}, got {na:x}')

    @staticmethod
    def shown_value(value, t):
        if is_int(t):
            return f'{value & ((1 << (8 * WIDTH[t])) - 1):x}'
        return f'{value!r} ({encoder(t)([value])[0]:x})'


def main():
    modes = {(): COL_CONST, ('sweep',): COL_CONST, ('col-col',): COL_COL, ('const-col',): CONST_COL}
    first = None
    if len(sys.argv) == 4 and sys.argv[2] == 'col-col-sweep' and sys.argv[3] in map(str, range(3, 10)):
        first = int(sys.argv[3])
    elif len(sys.argv) not in (2, 3) or tuple(sys.argv[2:]) not in modes:
        print('usage: column_const_arith_check.py <column_const_arith_dump> '
              '[sweep | col-col | const-col | col-col-sweep P]')
        return 2
    out = subprocess.run(sys.argv[1:], check=True, capture_output=True, text=True).stdout
    c = Checker(COL_COL if first is not None else modes[tuple(sys.argv[2:])])
    cells = {}
    tally = {}
    for line in out.splitlines():
        f = line.split()
        if not f:
            continue
        if f[0] == 'K':
            idx, d1, d2, d3, op = (int(v) for v in f[1:6])
            cell = cells[idx] = Cell(d1, d2, d3, op)
            tally[cell.kind] = tally.get(cell.kind, 0) + 1
        else:
            c.check_call(line, f, cells[int(f[1])])
    want = {'error': 2016, 'gl': 1424, 'fmod': 200, 'imod': 512, 'fdiv': 200, 'idiv': 512,
            'farith': 600, 'unchecked': 193, 'checked': 1343}
    if len(cells) != 7000 or tally != want:
        print(f'cells {len(cells)}, kinds {tally}')
        c.failures += 1
    if first is not None:
        # Every kind of computing ADD .. MOD cell the first type has is swept.
        swept = {cells[i].kind for i in range(700 * first, 700 * first + 700)} - {'error', 'gl'}
        return c.verdict(sorted(swept))
    # The sweep calls no refusing and no GREATEST/LEAST cell.
    return c.verdict([k for k in want if sys.argv[2:] != ['sweep'] or k not in ('error', 'gl')])


if __name__ == '__main__':
    sys.exit(main())
