"""Values of the whole-node expression tests, shared by test_expressions.py and the end-to-end
expression test: column loaders for the encodings host_client.py lacks (unsigned integers,
FLOAT and DOUBLE, wide decimals, decimals in the narrowest width of each chunk, dates and
times), the packed date and time formats, constants in plan encodings (k_int, k_dsb, k_wide,
k_double, k_float, k_bool, k_text, k_str, k_date, k_datetime, k_time) with kval, their
reference value, and the operation codes plan_image.py does not name."""

import datetime
import decimal
import math
import re
import struct
import unicodedata

import host_client as hc
from plan_image import Enc, EConst

D = decimal.Decimal
# Wide decimals hold up to 72 digits: references compute them exactly.
decimal.getcontext().prec = 200

# Collations of string encodings and the Python codec of their character set.
CHARSET_LATIN1_CI, CHARSET_UTF8MB4_CI, CHARSET_UTF8MB4_BIN, LATIN1_BIN = 8, 45, 46, 47
CHARSET_UTF8MB4_0900_AI_CI, CHARSET_UTF8MB4_0900_BIN = 255, 309     # NO PAD
CODECS = {CHARSET_LATIN1_CI: 'cp1252', CHARSET_UTF8MB4_CI: 'utf-8', CHARSET_UTF8MB4_BIN: 'utf-8',
          LATIN1_BIN: 'cp1252', 35: 'utf-16-be', 54: 'utf-16-be', 56: 'utf-16-le', 60: 'utf-32-be',
          CHARSET_UTF8MB4_0900_AI_CI: 'utf-8', CHARSET_UTF8MB4_0900_BIN: 'utf-8'}


class FixedColumn:
    """A fixed-width column of any header: pack(value) gives its bytes, null those a NULL row
    stands in with (zeros unless given)."""

    def __init__(self, header, width, pack, nullable, null=None):
        self.header, self.width, self.pack, self.nullable = header, width, pack, nullable
        self.null = b'\0' * width if null is None else null

    def vector(self, values, vb_size):
        bufs = hc._fixed_buffers(values, self.width, self.pack, self.null, self.nullable, vb_size)
        return hc.VectorImage(self.header, bufs, len(values))


def int_column(width, signed, nullable):
    fmt = {1: 'b', 2: 'h', 4: 'i', 8: 'q'}[width]
    fmt = fmt if signed else fmt.upper()
    return FixedColumn(hc.eh_integer(width, signed, nullable), width, struct.Struct('<' + fmt).pack, nullable)


def float_column(width, nullable):
    header = struct.pack('<IB3xI', hc.ETYPE_FLOATING, nullable, width)
    return FixedColumn(header, width, struct.Struct('<f' if width == 4 else '<d').pack, nullable)


def date_column(date_type, width, nullable, null=0):
    """Packed DATE (4 bytes), DATETIME or TIME (8 bytes) values under a date encoding header:
    8 ub4 date type (1 DATETIME, 2 DATE, 3 TIME), 12 ub2 width. NULL rows hold null (the host
    writes -1)."""
    header = struct.pack('<IB3xIH2x', hc.ETYPE_DATE, nullable, date_type, width)
    pack = struct.Struct('<i' if width == 4 else '<q').pack
    return FixedColumn(header, width, pack, nullable, pack(null))


def pack_date(y, m, d):
    return (y << 9) | (m << 5) | d


def pack_datetime(y, m, d, h=0, mi=0, s=0, us=0):
    return ((((((y * 13 + m) << 5) | d) << 17) | (h << 12) | (mi << 6) | s) << 24) + us


def date_context(cur_packed, word3):
    """The date context operand of the date expressions: the packed cur_ts as a 16-byte decimal's
    words 0 to 2 (nine digits a word), word 3 the unit or a cast's digits and truncation."""
    p = cur_packed
    return EConst(struct.pack('<4i', p % 10**9, p // 10**9 % 10**9, p // 10**18, word3), Enc('dsb', 16, exp=0))


def unpack_datetime(p):
    r = p >> 24
    ym = r >> 22
    return datetime.datetime(ym // 13, ym % 13, (r >> 17) & 31, (r >> 12) & 31, (r >> 6) & 63, r & 63,
                             p & 0xFFFFFF)


def pack_time(seconds, us=0):
    """A TIME of a signed number of seconds (and microseconds of the same sign)."""
    a = abs(seconds)
    v = (((a // 3600) << 12 | (a // 60 % 60) << 6 | a % 60) << 24) + abs(us)
    return -v if seconds < 0 or us < 0 else v


def wide_limbs(n, words):
    """The bytes of a wide decimal significand: words signed base-10^9 limbs, least significant
    first, each with the value's sign."""
    m, out = abs(n), []
    for _ in range(words):
        out.append((m % 10**9) * (-1 if n < 0 else 1))
        m //= 10**9
    if m:
        raise ValueError(f'{n} does not fit {words} limbs')
    return struct.pack(f'<{words}i', *out)


def wide_column(width, exp, nullable):
    """A DSB16 or DSB32 column of decimal.Decimal values at exponent exp."""
    return FixedColumn(hc.eh_dsb(width, exp, nullable), width,
                       lambda x: wide_limbs(int(D(x).scaleb(-exp)), width // 4), nullable)


class DecimalAtChunkExponent:
    """A decimal column whose chunk comes at the exponent chunk_exp (a dict) gives for its values
    (their tuple), in the narrowest of 1, 2, 4 and 8 bytes that holds its significands; NULLs
    flagged where the chunk holds one."""

    def __init__(self, chunk_exp):
        self.chunk_exp = chunk_exp

    def vector(self, values, vb_size):
        exp = self.chunk_exp[tuple(values)]
        sig = [int(x.scaleb(-exp)) for x in values if x is not None]
        top = max((abs(v + 1) if v < 0 else v for v in sig), default=0)
        width = next(w for w in (1, 2, 4, 8) if top < 2**(8 * w - 1))
        return hc.DecimalColumn(width, exp, nullable=None in values).vector(values, vb_size)


class NarrowestDecimal:
    """Decimals at exponent -2 in the narrowest of widths (bytes, ascending: 1, 2, 4, 8, then 16
    or 32 as wide ones) that holds the chunk's significands, whose header flags NULLs only in the
    chunks that hold one, as a host sends a DECIMAL column."""

    def __init__(self, widths):
        self.widths = widths

    def vector(self, values, vb_size):
        sig = [int(x.scaleb(2)) for x in values if x is not None]
        top = max((abs(v + 1) if v < 0 else v for v in sig), default=0)
        width = next((w for w in self.widths if top < 2**(8 * w - 1)), self.widths[-1])
        nulls = None in values
        if width > 8:
            return wide_column(width, -2, nulls).vector(values, vb_size)
        return hc.DecimalColumn(width, -2, nullable=nulls).vector(values, vb_size)


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


# ---- constants in plan encodings ----

def k_int(value, width=4, signed=True):
    fmt = {1: 'b', 2: 'h', 4: 'i', 8: 'q'}[width]
    enc = Enc('int', width, signed=signed, nulls=value is None)
    return EConst(None if value is None else struct.pack('<' + (fmt if signed else fmt.upper()), value), enc)


def k_dsb(value, width=8, exp=-2):
    enc = Enc('dsb', width, exp=exp, nulls=value is None)
    raw = None if value is None else int(D(value).scaleb(-exp)).to_bytes(width, 'little', signed=True)
    return EConst(raw, enc)


def k_places(d):
    """ROUND's and TRUNCATE's places as a plan gives them: the value d with the exponent -d."""
    return EConst(struct.pack('<i', d), Enc('dsb', 4, exp=-d))


def k_wide(value, width, exp):
    enc = Enc('dsb', width, exp=exp, nulls=value is None)
    return EConst(None if value is None else wide_limbs(int(D(value).scaleb(-exp)), width // 4), enc)


def k_double(value):
    return EConst(None if value is None else struct.pack('<d', value), Enc('float', 8, nulls=value is None))


def k_float(value):
    return EConst(None if value is None else struct.pack('<f', value), Enc('float', 4, nulls=value is None))


def k_bool(value):
    return EConst(None if value is None else bytes([1 if value else 0]), Enc('bv', nulls=value is None))


def kval(k):
    """The reference value of a constant."""
    if k.raw is None:
        return None
    e = k.enc
    if e.kind == 'int':
        return int.from_bytes(k.raw, 'little', signed=e.signed)
    if e.kind == 'dsb' and e.width in (16, 32):
        return D(sum(w * 10**(9 * i) for i, w in enumerate(struct.unpack(f'<{e.width // 4}i', k.raw)))).scaleb(e.exp)
    if e.kind == 'dsb':
        return D(int.from_bytes(k.raw, 'little', signed=True)).scaleb(e.exp)
    if e.kind == 'float':
        return struct.unpack('<f' if e.width == 4 else '<d', k.raw)[0]
    if e.kind == 'dict':
        return -1      # a code no row has
    return bool(k.raw[0])


def k_text(value):
    """A string constant (VARLEN, 2-byte lengths)."""
    return EConst(value.encode(), Enc('var', maxw=max(1, len(value))))


# Operation codes of the date and time functions.
OPT_EXYR, OPT_EXMO, OPT_EXDY, OPT_EXHR, OPT_EXMIN, OPT_EXSEC, OPT_EXUSEC, OPT_TO_DAYS, OPT_EXDATE = range(72, 81)
OPT_CAST_AS_DATETIME, OPT_CAST_AS_TIME, OPT_CAST_STR_DATE, OPT_EXWEEK, OPT_EXWEEKDAY = range(81, 86)

OPT_DATEADD, OPT_DATESUB, OPT_TIMESTAMPDIFF = 86, 87, 88
# Interval units of the date context operand's word 3.
YEAR, QUARTER, MONTH, WEEK, DAY, HOUR, MINUTE, SECOND, MICROSECOND = range(9)
OPT_CAST_DOUBLE, OPT_CAST_DECIMAL, OPT_DECOMPRESS, OPT_COMPRESS = 91, 92, 94, 95
OPT_CAST_VARCHAR, OPT_CONCAT_S = 93, 37
OPT_STR_TO_DATE, OPT_DATE_FMT, OPT_TIME_FMT = 96, 97, 98


def time_seconds(t):
    """The signed whole seconds of a packed TIME."""
    a = abs(t)
    secs = (a >> 36) * 3600 + ((a >> 30) & 63) * 60 + ((a >> 24) & 63)
    return -secs if t < 0 else secs


OPT_STRCMP, OPT_CONCAT, OPT_CONCAT_WS = 36, 37, 38
OPT_LPAD, OPT_RPAD = 47, 48
OPT_TRIM, OPT_UPPER, OPT_LOWER, OPT_CONVERT, OPT_LTRIM, OPT_RTRIM = 32, 34, 35, 39, 41, 42
OPT_CHAR_LENGTH, OPT_LENGTH = 44, 45
OPT_FIND_IN_SET, OPT_SUBSTR, OPT_RIGHT, OPT_INSTR = 33, 40, 43, 46


def k_str(value, kind='var', slot=8, charset=CHARSET_UTF8MB4_CI):
    """A string constant: VARLEN, or padded ('pvar': a slot of slot bytes after a 2-byte
    length); its bytes in the collation's character set."""
    raw = None if value is None else value.encode(CODECS[charset])
    if kind == 'pvar':
        raw = None if value is None else len(raw).to_bytes(2, 'little') + raw.ljust(slot, b'\0')
    maxw = slot if kind == 'pvar' else max(1, len(raw or b''))
    return EConst(raw, Enc(kind, maxw=maxw, nulls=value is None, charset=charset))



def k_date(d):
    """A DATE constant (datetime.date, or None)."""
    return EConst(None if d is None else struct.pack('<i', pack_date(d.year, d.month, d.day)),
                  Enc('date', 4, nulls=d is None))


def k_datetime(t):
    """A DATETIME constant (datetime.datetime, or None)."""
    raw = None if t is None else struct.pack('<q', pack_datetime(t.year, t.month, t.day, t.hour, t.minute,
                                                                  t.second, t.microsecond))
    return EConst(raw, Enc('date', 8, nulls=t is None))


def k_time(seconds, us=0):
    """A TIME constant of signed seconds and microseconds of the same sign (None: NULL)."""
    raw = None if seconds is None else struct.pack('<q', pack_time(seconds, us))
    return EConst(raw, Enc('date', 8, has_time=True, nulls=seconds is None))


def unpack_date(v):
    return datetime.date(v >> 9, (v >> 5) & 15, v & 31)


# ---- generators and reference arithmetic ----

def gen_int(width, signed):
    """A generator of integers of the type: now and then its edges, 0 and +-1, else small values
    or any of its range."""
    lo, hi = (-(1 << (8 * width - 1)), (1 << (8 * width - 1)) - 1) if signed else (0, (1 << (8 * width)) - 1)

    def g(rng):
        r = rng.random()
        if r < 0.1:
            return rng.choice([lo, hi, 0, 1, -1 if signed else 2])
        return rng.randint(max(lo, -1000), min(hi, 1000)) if r < 0.6 else rng.randint(lo, hi)
    return g


def trunc_div(a, b):
    """Integer division cut toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def wrap(x, bits=64):
    """The low bits of x as a signed integer."""
    x &= (1 << bits) - 1
    return x - (1 << bits) if x >> (bits - 1) else x


def double_places(v, d, rnd):
    """ROUND (rnd) or TRUNCATE of a DOUBLE to d places as the host computes it: scaled by 10^d in
    double, rounded half away from zero or cut, scaled back."""
    p = math.pow(10.0, d)
    s = v * p
    if rnd:
        r = math.floor(s + 0.5) if v > 0 else math.ceil(s - 0.5) if v < 0 else 0.0
    else:
        r = math.floor(s) if v > 0 else math.ceil(s)
    return math.copysign(float(r), v) / p if r == 0 else float(r) / p


def months_between(a, b):
    """TIMESTAMPDIFF(MONTH, a, b) of two datetime.datetime: whole months from a to b, a month
    counted once the later instant's day and time of day reach the earlier's."""
    sign, (beg, end) = (-1, (b, a)) if b < a else (1, (a, b))
    months = (end.year * 12 + end.month) - (beg.year * 12 + beg.month)
    if (end.day, end.time()) < (beg.day, beg.time()):
        months -= 1
    return sign * months


# ---- string references ----

def like_regex(pattern, literal=re.escape):
    """A LIKE pattern with the escape backslash as a regular expression: % any run, _ one
    character, any other character (or the one after a backslash) through literal."""
    rx, i = '', 0
    while i < len(pattern):
        c = pattern[i]
        if c == '\\' and i + 1 < len(pattern):
            rx += literal(pattern[i + 1])
            i += 2
            continue
        rx += '.*' if c == '%' else '.' if c == '_' else literal(c)
        i += 1
    return rx


def general_ci_weight(c):
    """The weight of one character under utf8mb4_general_ci: a letter as its capital, an
    accented Latin letter as its base letter (ß as S), a character beyond the BMP as U+FFFD."""
    if ord(c) > 0xFFFF:
        return '\ufffd'
    if c in 'ßẞ':
        return 'S'
    base = unicodedata.normalize('NFD', c)[0]
    u = base.upper()
    return u if len(u) == 1 else base


def instr_model(s, sub, codec, equal):
    """INSTR: each candidate of s, sub's byte length in codec from a character start, against sub
    by equal(candidate, sub) (a candidate that is no whole text matches nothing); 1-based
    characters."""
    if s is None or sub is None:
        return None
    if sub == '':
        return 1
    sb, nb = s.encode(codec), len(sub.encode(codec))
    offset = 0
    for j, c in enumerate(s):
        piece = sb[offset:offset + nb]
        if len(piece) < nb:
            return 0
        try:
            if equal(piece.decode(codec, 'surrogateescape'), sub):
                return j + 1
        except UnicodeError:
            pass
        offset += len(c.encode(codec))
    return 0


def substr_model(s, p, n=None):
    """SUBSTR as the host has it: position 0, or one before the start, selects nothing."""
    if s is None:
        return None
    if n is not None and n <= 0:
        return ''
    if p < 0:
        start = len(s) + p if -p <= len(s) else None
    else:
        start = p - 1 if 1 <= p <= len(s) else None
    if start is None:
        return ''
    return s[start:] if n is None else s[start:start + n]


# A string's number: its longest numeric prefix after leading white space (group 1).
NUMBER_PREFIX = re.compile(r'[\t\n\v\f\r ]*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)')
