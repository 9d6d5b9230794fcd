"""What the decimal reference checks share.

Each check runs a dump program (named on its command line) that prints one case a line, the
case kind first; it recomputes every result with Python's own arithmetic and reports the
lines whose result differs.
"""

import decimal
import math
import struct
import subprocess
import sys

BASE = 10 ** 9  # a wide decimal limb holds nine digits

# Column type codes of the kernel dumps.
UB1, UB2, UB4, UB8, SB1, SB2, SB4, SB8, DSB16, DSB32, FLOAT, DOUBLE = range(12)
INT_RANGE = {
    UB1: (0, 2 ** 8 - 1), UB2: (0, 2 ** 16 - 1), UB4: (0, 2 ** 32 - 1), UB8: (0, 2 ** 64 - 1),
    SB1: (-2 ** 7, 2 ** 7 - 1), SB2: (-2 ** 15, 2 ** 15 - 1), SB4: (-2 ** 31, 2 ** 31 - 1),
    SB8: (-2 ** 63, 2 ** 63 - 1),
}
FLT_MAX = struct.unpack('<f', bytes.fromhex('ffff7f7f'))[0]


def use_context(prec, rounding, traps, exp_limit=10000):
    """Makes a decimal context of prec digits the current one."""
    decimal.setcontext(decimal.Context(prec=prec, Emax=exp_limit, Emin=-exp_limit,
                                       rounding=rounding, traps=traps))


def wide_value(limbs):
    """The value of limbs, least significant first."""
    return sum(l * BASE ** i for i, l in enumerate(limbs))


def normal_form(limbs):
    """Every limb within +-999999999 and none of a sign opposite to another's."""
    if any(abs(l) > BASE - 1 for l in limbs):
        return False
    return not (any(l > 0 for l in limbs) and any(l < 0 for l in limbs))


def low_digits(v, n):
    """v with its magnitude reduced to the low 9n digits, sign kept."""
    m = abs(v) % BASE ** n
    return -m if v < 0 else m


def is_float(t):
    return t in (FLOAT, DOUBLE)


def f32(x):
    """x (a float) rounded to single precision, overflowing to infinity."""
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def width(t):
    """Bytes of a value of column type t."""
    return {FLOAT: 4, DOUBLE: 8, DSB16: 16, DSB32: 32}.get(t, 1 << (t & 3))


def bits_value(t, bits):
    """The value of a fixed-width integer, FLOAT or DOUBLE from its bit pattern."""
    if t == FLOAT:
        return struct.unpack('<f', struct.pack('<I', bits))[0]
    if t == DOUBLE:
        return struct.unpack('<d', struct.pack('<Q', bits))[0]
    lo, _ = INT_RANGE[t]
    return bits - (1 << (8 * width(t))) if lo < 0 and bits >> (8 * width(t) - 1) else bits


def value_bits(t, v):
    """The bit pattern of v in type t: an integer reduced to the width, a float packed."""
    if t == FLOAT:
        return struct.unpack('<I', struct.pack('<f', v))[0]
    if t == DOUBLE:
        return struct.unpack('<Q', struct.pack('<d', v))[0]
    return v % (1 << (8 * width(t)))


def round_bits(n, p):
    """The integer n rounded once to p significant bits, ties to even, as a float."""
    m, sign = abs(n), -1.0 if n < 0 else 1.0
    shift = max(m.bit_length() - p, 0)
    if shift:
        q, rem, half = m >> shift, m & ((1 << shift) - 1), 1 << (shift - 1)
        m = (q + (rem > half or (rem == half and q & 1))) << shift
    return sign * float(m) if m < 2 ** 1024 else sign * math.inf


def integer_store(n, t):
    """An exact integer result in type t: itself for an integer type (reduced by value_bits),
    rounded once to FLOAT or DOUBLE."""
    if t == FLOAT:
        return round_bits(n, 24) if abs(n) < 2 ** 128 else math.copysign(math.inf, n)
    if t == DOUBLE:
        return float(n)
    return n


def double_store(y, t):
    """A double result in type t: DOUBLE as is, FLOAT rounded once, an integer type truncated
    toward zero with NaN 0 and the nearest bound beyond the range."""
    if t == DOUBLE:
        return y
    if t == FLOAT:
        return f32(y)
    if math.isnan(y):
        return 0
    lo, hi = INT_RANGE[t]
    if y == math.inf or (math.isfinite(y) and int(y) > hi):
        return hi
    if y == -math.inf or int(y) < lo:
        return lo
    return int(y)


def parse_float(text):
    """A floating value as the dumps print it: nan, inf, -inf or C's %a form."""
    if text in ('nan', 'inf', '-inf'):
        return float(text)
    return float.fromhex(text)


def parse_value(text, t):
    """A value of column type t as the decimal column dumps print it (decimal_dump_values.h):
    a floating value, a wide decimal's limbs joined by ',' (a list, least significant first),
    or an integer."""
    if is_float(t):
        return parse_float(text)
    if t in (DSB16, DSB32):
        return [int(l) for l in text.split(',')]
    return int(text)


def same_float(a, b, zero_sign=True):
    """Equal floating values, every NaN equal to NaN; with zero_sign, -0.0 differs from 0.0."""
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b and (not zero_sign or math.copysign(1, a) == math.copysign(1, b))


class Checker:
    """Counts the cases of each kind and prints the first `shown` mismatches."""

    def __init__(self, shown=10):
        self.failures = 0
        self.counts = {}
        self.shown = shown

    def count(self, kind):
        self.counts[kind] = self.counts.get(kind, 0) + 1

    def fail(self, line, why):
        self.failures += 1
        if self.failures <= self.shown:
            print(f'MISMATCH: {line}\n  {why}')

    def verdict(self, kinds, minimum=1):
        """Prints the counts and returns the exit status: 1 when a case differed or a kind
        was compared fewer than `minimum` times."""
        print('checked:', ', '.join(f'{k} {n}' for k, n in sorted(self.counts.items())))
        for kind in kinds:
            if self.counts.get(kind, 0) < minimum:
                print(f'too few {kind} cases compared')
                self.failures += 1
        if self.failures:
            print(f'FAILED: {self.failures} mismatches')
            return 1
        print('OK')
        return 0


def dump_lines(usage):
    """(line, fields) of every non-empty line the dump program prints, or None after printing
    usage when the command line names no single program."""
    if len(sys.argv) != 2:
        print(usage)
        return None
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    return [(line, line.split()) for line in out.splitlines() if line.split()]
