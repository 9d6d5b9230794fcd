"""Casts over columns whose chunks differ in width and NULL flag one by one, against DuckDB.

A host sends each chunk of an integer or decimal column in the narrowest width that holds its
values and flags NULL presence chunk by chunk: one BIGINT column comes as 1-, 2-, 4- and 8-byte
chunks, a UBIGINT one as unsigned chunks of those widths, a DECIMAL(18,2) one as scaled
integers of 1, 2, 4 or 8 bytes and a DECIMAL(38,2) one as 4-, 8- or 16-byte ones, each on its
own schedule, some chunks with NULLs and some without. A cast that keeps a chunk's width,
sign or NULL flag for the next chunk gives other values; every value of each chunk lies near
the edges of its width, both signs, so that shows. The casts: to DECIMAL of a wider and of a
narrower scale (rounded half away from zero), to DOUBLE and FLOAT, to text.

Runs on one node of 2 worker cores in tiles of 64 rows over chunks of 100, and on three nodes.
Every query must end with status OK and DuckDB's rows.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import fractions
import random
import struct
import unittest

import host_client as hc
from plan_image import Enc, ECol, ENode
import oracle as orc
import query_fixture as qf
import expr_values as ev

OID = 4981
ROWS_PER_CHUNK = 100
TILE_ROWS = 64
VB_SIZE = 8192
CHUNKS = 8          # a partition
D = decimal.Decimal


class NarrowestInt:
    """Integers in the narrowest width (1, 2, 4 or 8 bytes) of the column's sign that holds the
    chunk's values; NULLs flagged per chunk."""

    def __init__(self, signed):
        self.signed = signed

    def vector(self, values, vb_size):
        vals = [v for v in values if v is not None]
        if self.signed:
            top = max((abs(v + 1) if v < 0 else v for v in vals), default=0)
            width = next(w for w in (1, 2, 4, 8) if top < 2**(8 * w - 1))
        else:
            top = max(vals, default=0)
            width = next(w for w in (1, 2, 4, 8) if top < 2**(8 * w) - 1)
        return hc.IntegerColumn(width, nullable=None in values, signed=self.signed).vector(values, vb_size)


def ienc(signed=True):
    return Enc('int', 8, signed=signed, nulls=True)


def denc(width, exp=-2):
    return Enc('dsb', width, exp=exp, nulls=True)


# name, loader, DuckDB type, plan encoding
COLUMNS = [
    ('id', hc.IntegerColumn(4), 'INTEGER', Enc('int', 4)),
    ('b', NarrowestInt(True), 'BIGINT', ienc()),
    ('u', NarrowestInt(False), 'UBIGINT', ienc(False)),
    ('d', ev.NarrowestDecimal((1, 2, 4, 8)), 'DECIMAL(18,2)', denc(8)),
    ('w', ev.NarrowestDecimal((4, 8, 16)), 'DECIMAL(38,2)', denc(16)),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}


def ecol(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][3])


# Per chunk: the width in bytes its values need (b, u, d, w) and whether it holds NULLs.
SCHEDULE = {
    'b': [1, 8, 2, 4, 8, 1, 4, 2], 'u': [8, 1, 4, 2, 1, 8, 2, 4],
    'd': [2, 1, 8, 4, 1, 2, 8, 4], 'w': [16, 4, 8, 16, 8, 4, 16, 8],
}
NULLS = {
    'b': [False, True, False, True, True, False, False, True],
    'u': [True, False, False, True, False, True, True, False],
    'd': [False, False, True, True, False, True, False, True],
    'w': [True, True, False, False, True, False, True, False],
}


def signed_value(rng, width):
    """A value that needs width bytes (signed), often near the width's edges."""
    hi = 2**(8 * width - 1)
    lo = 2**(8 * width // 2 - 1) if width > 1 else 0
    if rng.random() < 0.3:
        return rng.choice([hi - 1, -hi + 1, hi - 2, -hi + 2] if width > 1 else [127, -127, 0, -1, 1])
    mag = rng.randint(lo, hi - 1)
    return mag if rng.random() < 0.5 else -mag


def unsigned_value(rng, width):
    hi = 2**(8 * width) - 1     # all ones is the NULL mark of no width here: kept below it
    lo = 2**(8 * width // 2) if width > 1 else 0
    if rng.random() < 0.3:
        return rng.choice([hi - 1, hi - 2, lo] if width > 1 else [0, 1, 254])
    return rng.randint(lo, hi - 1)


def wide_value(rng, width):
    """A significand of -2 exponent that needs width bytes (4, 8 or 16: up to 36 digits)."""
    if width == 16:
        mag = rng.randint(2**63, 10**36 - 1) if rng.random() < 0.7 else rng.choice([10**36 - 1, 10**36 - 5, 2**63])
    else:
        mag = rng.randint(2**(4 * width - 1), 2**(8 * width - 1) - 1)
    return mag if rng.random() < 0.5 else -mag


def make_rows(seed=83):
    rng = random.Random(seed)
    rows = []
    for c in range(CHUNKS):
        for i in range(ROWS_PER_CHUNK):
            row = {'id': len(rows)}
            for name, gen in (('b', signed_value), ('u', unsigned_value), ('d', signed_value), ('w', wide_value)):
                null = NULLS[name][c] and (i == 0 or rng.random() < 0.2)
                if null:
                    row[name] = None
                    continue
                v = gen(rng, SCHEDULE[name][c])
                if name == 'd' and abs(v) >= 10**18:
                    v = (10**18 - rng.randint(1, 10**6)) * (1 if v > 0 else -1)    # 18 digits at most
                if name == 'd' and rng.random() < 0.3:
                    v = v // 10 * 10 + rng.choice([5, -5, 4, 6]) if abs(v) > 10 else v   # ties for the rounding
                    v = max(min(v, 2**(8 * SCHEDULE[name][c] - 1) - 1, 10**18 - 1), -2**(8 * SCHEDULE[name][c] - 1) + 1, 1 - 10**18)
                row[name] = D(v).scaleb(-2) if name in ('d', 'w') else v
            rows.append(row)
    return rows


def text(maxw):
    return Enc('var', maxw=maxw, nulls=True, charset=ev.CHARSET_UTF8MB4_CI)


def cast_decimal(name, p, s, width):
    return ENode(ev.OPT_CAST_DECIMAL, [ecol(name), ev.k_int(p + (2 if s else 1), 8), ev.k_int(s, 8)], denc(width, -s))


def cast_double(name, width):
    return ENode(ev.OPT_CAST_DOUBLE, [ecol(name)], Enc('float', width, nulls=True))


def f32(x):
    return None if x is None else struct.unpack('<f', struct.pack('<f', x))[0]


def nearest_double(v):
    """The DOUBLE nearest to the decimal v (Python rounds a Fraction once, ties to even)."""
    return None if v is None else float(fractions.Fraction(v))


def nearest_float(v):
    """The FLOAT nearest to the decimal v, ties to even: of the FLOATs around the nearest DOUBLE,
    the one closest to the exact value (rounding the DOUBLE to FLOAT would round twice)."""
    if v is None:
        return None
    q = abs(fractions.Fraction(v))
    bits = struct.unpack('<I', struct.pack('<f', float(q)))[0]
    near = [struct.unpack('<f', struct.pack('<I', b))[0] for b in range(max(bits - 2, 0), bits + 3)]
    f = min(near, key=lambda f: (abs(fractions.Fraction(f) - q), struct.unpack('<I', struct.pack('<f', f))[0] & 1))
    return -f if v < 0 else f


# (what, tree, DuckDB's expression or a model of the column's value, DuckDB's kind, the node's
# value as DuckDB's reads). A decimal into DOUBLE or FLOAT is its value rounded once: DuckDB
# converts the stored number and divides, rounding twice (9999999999998373.95 gave
# 9999999999998372), so Python's fractions are the reference there.
CASES = [
    ('BIGINT to DECIMAL(36,3)', cast_decimal('b', 36, 3, 16), 'b::DECIMAL(38,3)', 'dec3', None),
    ('BIGINT to DECIMAL(38,17)', cast_decimal('b', 38, 17, 32), 'b::DECIMAL(38,17)', 'dec17', None),
    ('UBIGINT to DECIMAL(20,0)', cast_decimal('u', 20, 0, 16), 'u::DECIMAL(20,0)', 'dec0', None),
    ('UBIGINT to DECIMAL(38,10)', cast_decimal('u', 38, 10, 32), 'u::DECIMAL(38,10)', 'dec10', None),
    ('DECIMAL(18,2) to DECIMAL(18,1)', cast_decimal('d', 18, 1, 8), 'd::DECIMAL(18,1)', 'dec1', None),
    ('DECIMAL(18,2) to DECIMAL(30,0)', cast_decimal('d', 30, 0, 16), 'd::DECIMAL(30,0)', 'dec0', None),
    ('DECIMAL(18,2) to DECIMAL(20,4)', cast_decimal('d', 20, 4, 16), 'd::DECIMAL(20,4)', 'dec4', None),
    ('DECIMAL(38,2) to DECIMAL(36,1)', cast_decimal('w', 36, 1, 16), 'w::DECIMAL(36,1)', 'dec1', None),
    ('DECIMAL(38,2) to DECIMAL(38,4)', cast_decimal('w', 38, 4, 32), 'w::DECIMAL(38,4)', 'dec4', None),
    ('BIGINT to DOUBLE', cast_double('b', 8), 'b::DOUBLE', 'float', None),
    ('UBIGINT to DOUBLE', cast_double('u', 8), 'u::DOUBLE', 'float', None),
    ('DECIMAL(18,2) to DOUBLE', cast_double('d', 8), ('d', nearest_double), 'float', None),
    ('DECIMAL(38,2) to DOUBLE', cast_double('w', 8), ('w', nearest_double), 'float', None),
    ('BIGINT to FLOAT', cast_double('b', 4), 'b::FLOAT', 'float', None),
    ('UBIGINT to FLOAT', cast_double('u', 4), 'u::FLOAT', 'float', None),
    ('DECIMAL(18,2) to FLOAT', cast_double('d', 4), ('d', nearest_float), 'float', None),
    ('DECIMAL(38,2) to FLOAT', cast_double('w', 4), ('w', nearest_float), 'float', None),
    ('BIGINT as text', ENode(ev.OPT_CAST_VARCHAR, [ecol('b'), ev.k_int(0, 8)], text(20)), 'CAST(b AS VARCHAR)', 'str',
     bytes.decode),
    ('UBIGINT as text', ENode(ev.OPT_CAST_VARCHAR, [ecol('u'), ev.k_int(0, 8)], text(20)), 'CAST(u AS VARCHAR)', 'str',
     bytes.decode),
    ('DECIMAL(18,2) as text', ENode(ev.OPT_CAST_VARCHAR, [ecol('d'), ev.k_int(0, 8)], text(21)), 'CAST(d AS VARCHAR)',
     'str', bytes.decode),
    ('DECIMAL(38,2) as text', ENode(ev.OPT_CAST_VARCHAR, [ecol('w'), ev.k_int(0, 8)], text(40)), 'CAST(w AS VARCHAR)',
     'str', bytes.decode),
]


class CastChunkWidthsTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9800

    @classmethod
    def tables(cls):
        rows = [tuple(r[n] for n in NAMES) for r in make_rows()]
        per_part = ROWS_PER_CHUNK * CHUNKS // 2
        split = lambda count, rs: ([[(0, rs[:per_part]), (1, rs[per_part:])]] if count == 1 else
                                   [[(0, rs[:per_part])], [(0, rs[per_part:])], []])
        return [qf.Table('cw', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS], rows,
                         split=split, rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def check_casts(self):
        for what, tree, sql, kind, read in CASES:
            with self.subTest(what):
                plan = qf.expression_plan(OID, [ecol(n) for n in NAMES], [ecol('id'), tree], VB_SIZE, TILE_ROWS)
                convert = None
                if read is not None:
                    convert = lambda r, read=read: (r[0], None if r[1] is None else read(r[1]))
                elif tree.enc.kind == 'float' and tree.enc.width == 4:
                    convert = lambda r: (r[0], f32(r[1]))
                if isinstance(sql, tuple):
                    name, model = sql
                    got = self.run_plan(plan)
                    want = [(r['id'], model(r[name])) for r in make_rows()]
                    qf.assert_same_rows(self, got if convert is None else list(map(convert, got)), want, what)
                    continue
                self.assert_query(plan, f'SELECT id, {sql} FROM cw', ['int', kind], what, convert=convert)

    def test_one_node(self):
        self.start_nodes(1)
        self.check_casts()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_casts()


if __name__ == '__main__':
    unittest.main()
