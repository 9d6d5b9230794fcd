#!/usr/bin/env python3
"""Checks every cell of the column-with-constant arithmetic family against Python's integers,
fractions and math.fmod.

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
- FLOAT and DOUBLE results from the exact rational value rounded once, to nearest with ties to
  even, straight to binary32 or binary64 (no rounding through a Python float for FLOAT);
- floating MOD with math.fmod on the operands as doubles.
A condition counts only in a row that is not NULL; a zero divisor stores 0 and, where the
output has NULL bits, makes the row NULL; an ERROR cell returns 3 and changes nothing.
"""

import math
import os
import struct
import subprocess
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import decimal_reference as ref  # noqa: E402
from decimal_reference import DOUBLE, FLOAT, INT_RANGE, SB4, SB8, UB4, UB8  # noqa: E402

ADD, MUL, SUB, DIV, MOD, GREATEST, LEAST = 18, 19, 20, 21, 22, 30, 31
WIDTH = {0: 1, 1: 2, 2: 4, 3: 8, 4: 1, 5: 2, 6: 4, 7: 8, FLOAT: 4, DOUBLE: 8}
OK, OUT_OF_RANGE, ZERO_DIV, ERROR = 0, 1, 2, 3
# Which operand is one constant for the whole call: the right (y), the left (x), or neither.
COL_CONST, CONST_COL, COL_COL = 'col-const', 'const-col', 'col-col'
SHAPES = (COL_CONST, CONST_COL, COL_COL)


def is_int(t):
    return t <= 7


def signed(t):
    return 4 <= t <= 7


# ---- values ----

class F:
    """A floating value: a Fraction, or inf/-inf/nan, with the sign of a zero."""
    __slots__ = ('v', 'special', 'neg')

    def __init__(self, v=Fraction(0), special=None, neg=False):
        self.v, self.special, self.neg = v, special, neg

    def isnan(self):
        return self.special == 'nan'

    def finite(self):
        return self.special is None


def from_bits(bits, t):
    """The value of a bit pattern of type t: an int or an F."""
    if is_int(t):
        w = 8 * WIDTH[t]
        return bits - (1 << w) if signed(t) and bits >> (w - 1) else bits
    d = struct.unpack('<f', struct.pack('<I', bits))[0] if t == FLOAT else \
        struct.unpack('<d', struct.pack('<Q', bits))[0]
    return from_double(d)


def from_double(d):
    if math.isnan(d):
        return F(special='nan')
    if math.isinf(d):
        return F(special='inf' if d > 0 else '-inf')
    return F(Fraction(d), neg=math.copysign(1.0, d) < 0)


FORMATS = {FLOAT: (24, -126, 127), DOUBLE: (53, -1022, 1023)}


def round_to(q, t, neg_zero=False):
    """Fraction q rounded to nearest, ties to even, in binary32 (FLOAT) or binary64 (DOUBLE),
    overflowing to an infinity. neg_zero: the sign a zero result takes."""
    p, emin, emax = FORMATS[t]
    n, d = q.numerator, q.denominator
    if n == 0:
        return F(neg=neg_zero)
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
        return F(neg=neg)
    if m.bit_length() + shift > emax + 1:
        return F(special='-inf' if neg else 'inf')
    r = Fraction(m << shift) if shift >= 0 else Fraction(m, 1 << -shift)
    return F(-r if neg else r, neg=neg)


def to_float(v, t):
    """An int or F converted to FLOAT or DOUBLE."""
    if isinstance(v, int):
        return round_to(Fraction(v), t)
    if not v.finite():
        return v
    return round_to(v.v, t, v.neg)


def wrap(v, t):
    """An int reduced to the width of integer type t."""
    w = 8 * WIDTH[t]
    v &= (1 << w) - 1
    return v - (1 << w) if signed(t) and v >> (w - 1) else v


def conv(v, t):
    return wrap(v, t) if is_int(t) else to_float(v, t)


def fits(v, t):
    lo, hi = INT_RANGE[t]
    return lo <= v <= hi


def to_bits(v, t):
    if is_int(t):
        return v & ((1 << (8 * WIDTH[t])) - 1)
    if v.special is not None:
        return None  # compared by kind below
    d = v.v
    if t == FLOAT:
        return struct.unpack('<I', struct.pack('<f', float(d) if d != 0 else (-0.0 if v.neg else 0.0)))[0]
    return struct.unpack('<Q', struct.pack('<d', float(d) if d != 0 else (-0.0 if v.neg else 0.0)))[0]


def same(got_bits, want, t):
    if is_int(t):
        return got_bits == to_bits(want, t)
    got = from_bits(got_bits, t)
    if want.special is not None or got.special is not None:
        return got.special == want.special
    return got.v == want.v and got.neg == want.neg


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


def less(a, b):
    """a < b for two values of one comparison type (ints, or Fs: NaN compares false)."""
    if isinstance(a, int):
        return a < b
    if a.isnan() or b.isnan():
        return False
    key = {'-inf': -1, None: 0, 'inf': 1}
    if a.special != b.special:
        return key[a.special] < key[b.special]
    return a.special is None and a.v < b.v


def as_double(a):
    """An F as a Python float (exact: every F here is a binary64 value), zero's sign kept."""
    if a.special is not None:
        return float(a.special)
    if a.v == 0:
        return -0.0 if a.neg else 0.0
    return float(a.v)


def float_op(op, a, b, t):
    """One IEEE operation of t on two Fs (t FLOAT or DOUBLE)."""
    if not (a.finite() and b.finite()):
        fa, fb = as_double(a), as_double(b)
        try:
            r = {ADD: lambda: fa + fb, SUB: lambda: fa - fb, MUL: lambda: fa * fb,
                 DIV: lambda: fa / fb}[op]()
        except ZeroDivisionError:
            r = math.nan
        # An infinite or NaN operand gives an infinity, a NaN or a zero: no rounding to do.
        return from_double(r)
    if op == ADD:
        q = a.v + b.v
        nz = a.neg and b.neg
    elif op == SUB:
        q = a.v - b.v
        nz = a.neg and not b.neg
    elif op == MUL:
        q = a.v * b.v
        nz = a.neg != b.neg
    else:
        q = a.v / b.v
        nz = a.neg != b.neg
    return round_to(q, t, nz if q == 0 else q < 0)


def fmod_of(x, y):
    """math.fmod on two doubles (ints rounded to nearest first)."""
    fx = float(x) if isinstance(x, int) else None
    fy = float(y) if isinstance(y, int) else None
    if fx is None:
        if not x.finite():
            return F(special='nan')
        fx = as_double(x)
    if fy is None:
        if y.isnan():
            return F(special='nan')
        if not y.finite():
            return from_double(fx)
        fy = float(y.v)
    return from_double(math.fmod(fx, fy))


def is_zero(y):
    return y == 0 if isinstance(y, int) else (y.finite() and y.v == 0)


def int_divide(x, d, mod):
    q = abs(x) // abs(d)
    if (x < 0) != (d < 0):
        q = -q
    return x - q * d if mod else q


def row(kind, op, d1, d2, d3, x, y, shape=COL_CONST):
    """(value stored, condition raised or None) of x op y. A step sees two values and not where
    they come from, so every shape gives a row the same result; the shape is checked so that a
    caller that names none it knows fails at once."""
    if shape not in SHAPES:
        raise ValueError(f'unknown operand shape {shape!r}')
    if kind == 'gl':
        v = conv(x, d3)
        k_t = compare_type(d3, d2)
        vk, kk = conv(v, k_t), conv(y, k_t)
        win = vk if (less(kk, vk) if op == GREATEST else less(vk, kk)) else kk
        return conv(win, d3), None
    if kind in ('unchecked', 'checked'):
        r = {ADD: x + y, SUB: x - y, MUL: x * y}[op]
        bad = not fits(r, d3)
        if kind == 'unchecked' and bad:
            raise AssertionError('an unchecked cell met a result outside its type')
        return wrap(r, d3), (OUT_OF_RANGE if bad else None)
    if kind == 'farith':
        c = DOUBLE if DOUBLE in (d3, d2) else FLOAT
        a = to_float(to_float(x, d3), c)
        b = to_float(y, c)
        out = to_float(float_op(op, a, b, c), d3)
        return out, (None if out.finite() else OUT_OF_RANGE)
    if is_zero(y):
        return (0 if is_int(d3) else F()), ZERO_DIV
    if kind in ('idiv', 'imod'):
        yf = wrap(y, d3)
        ft = int_type_rule(d3, d2)
        if wrap(yf, ft) == wrap(y, ft):
            dt = int_type_rule(d1, d3)
            a, d = wrap(x, dt), wrap(yf, dt)
        else:
            dt = int_type_rule(d1, d2)
            a, d = wrap(x, dt), wrap(y, dt)
        return wrap(int_divide(a, d, kind == 'imod'), d3), None
    if kind == 'fdiv':
        a = to_float(x, d3)
        b = to_float(y, d3)
        fitting = True
        if d2 == DOUBLE and d3 == FLOAT:
            # The divisor as a FLOAT equals it as a DOUBLE: a NaN never does.
            if y.isnan():
                fitting = False
            elif y.finite():
                fitting = b.finite() and b.v == y.v
        if fitting:
            return float_op(DIV, a, b, d3), None
        q = float_op(DIV, to_float(a, DOUBLE), y, DOUBLE)
        return to_float(q, d3), None
    # fmod
    return to_float(fmod_of(x, y), d3), None


def operands(shape, once, per_row):
    """(x bits, y bits) of each row from an R line's once field and its per-row fields."""
    if shape == COL_CONST:
        return [(int(v, 16), int(once, 16)) for v in per_row]
    if shape == CONST_COL:
        return [(int(once, 16), int(v, 16)) for v in per_row]
    if once != '-':
        raise ValueError('a column-with-column call has no constant')
    return [tuple(int(h, 16) for h in v.split(':')) for v in per_row]


class Checker(ref.Checker):
    def __init__(self, shape=COL_CONST, shown=10):
        if shape not in SHAPES:
            raise ValueError(f'unknown operand shape {shape!r}')
        super().__init__(shown)
        self.shape = shape

    def check_call(self, line, f, cell):
        d1, d2, d3, op, kind = cell
        flag, start, n, st = int(f[3]), int(f[4]), int(f[5]), int(f[6])
        pairs = operands(self.shape, f[2], f[7:7 + n])
        nb, na = int(f[7 + n], 16), int(f[8 + n], 16)
        rest = f[9 + n:]
        self.count(kind)
        if kind == 'error':
            if st != ERROR or rest != ['-'] or nb != na:
                self.fail(line, 'an ERROR cell must return 3 and change nothing')
            return
        if rest and rest[0] == '!':
            self.fail(line, 'a byte past the rows or a NULL bit outside them changed')
            return
        want_st, want_nulls = OK, nb
        for i, (xb, yb) in enumerate(pairs):
            x, y = from_bits(xb, d1), from_bits(yb, d2)
            value, cond = row(kind, op, d1, d2, d3, x, y, self.shape)
            if not same(int(rest[i], 16), value, d3):
                self.fail(line, f'row {i}: x {xb:x} y {yb:x} wants {to_bits(value, d3) if is_int(d3) else value.v if value.finite() else value.special}')
                return
            null = flag and (nb >> i) & 1
            if cond is not None and not null:
                want_st = cond
                if cond == ZERO_DIV and flag:
                    want_nulls |= 1 << i
        if st != want_st:
            self.fail(line, f'want status {want_st}, got {st}')
        elif na != want_nulls:
            self.fail(line, f'want NULL bits {want_nulls:x}, got {na:x}')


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
    lines = [(line, line.split()) for line in out.splitlines() if line.split()]
    c = Checker(COL_COL if first is not None else modes[tuple(sys.argv[2:])])
    cells = {}
    tally = {}
    for line, f in lines:
        if f[0] == 'K':
            idx, d1, d2, d3, op = (int(v) for v in f[1:6])
            k = kind_of(d1, d2, d3, op)
            cells[idx] = (d1, d2, d3, op, k)
            tally[k] = tally.get(k, 0) + 1
        else:
            c.check_call(line, f, cells[int(f[1])])
    want = {'error': 2016, 'gl': 1424, 'fmod': 200, 'imod': 512, 'fdiv': 200, 'idiv': 512,
            'farith': 600, 'unchecked': 193, 'checked': 1343}
    if len(cells) != 7000 or tally != want:
        print(f'cells {len(cells)}, kinds {tally}')
        c.failures += 1
    if first is not None:
        # Every kind of computing ADD .. MOD cell the first type has is swept.
        swept = {cells[i][4] for i in range(700 * first, 700 * first + 700)} - {'error', 'gl'}
        return c.verdict(sorted(swept))
    # The sweep calls no refusing and no GREATEST/LEAST cell.
    return c.verdict([k for k in want if sys.argv[2:] != ['sweep'] or k not in ('error', 'gl')])


if __name__ == '__main__':
    sys.exit(main())
