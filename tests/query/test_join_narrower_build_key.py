"""Joins whose build key is narrower than the probe key, against DuckDB.

An INT build key beside a BIGINT probe key, and a FLOAT build key beside a DOUBLE probe key: the
probe's keys are read at the table's width, and a probe value that width cannot hold (2**40,
-2**31 - 1, a DOUBLE past FLOAT's range or with no exact FLOAT) equals no build key. Such a row
is dropped by an inner join, kept without a partner by the outer and right semi outer joins (its
projected key its own value), and is no partner in the semi joins; a NULL key is no such value.
Among the probe keys are values whose low 32 bits, or whose nearest FLOAT, are a build key.
Chunks come in the narrowest width that holds their values, and flag NULLs only where they hold
one. A probe NaN equals no key (the build has none). Every join kind, on one core, on four
cores and on three nodes.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import math
import random
import struct
import unittest

import host_client as hc
import join_kinds as jk
import oracle as orc
import plan_image as pi
import query_fixture as qf
from expr_values import f32, float_column

PARTS = 3
PLACES = {1: [list(range(PARTS))], 3: [[0], [1], [2]]}
CHUNK = 50
INT_B, INT_P, FLT_B, FLT_P = 6041, 6042, 6043, 6044
F4, F8 = pi.Enc('float', 4, nulls=True), pi.Enc('float', 8, nulls=True)

INT_KEYS = list(range(-40, 40)) + [2**31 - 1, -2**31, 40000, -70000]
# Keys no INT holds, some of them a build key's bits in their low 32.
INT_UNFIT = [2**40, -2**40, 2**31, -2**31 - 1, 2**63 - 1, -2**63, 2**32 + 7, -2**32 + 5, 2**33 - 3]
NAN = struct.unpack('<f', struct.pack('<I', 0x7FC00000))[0]
FLT_KEYS = [float(k) for k in range(-20, 20)] + [f32(0.1), 0.5, -2.25, f32(3.4e38), f32(1e-40), 16777216.0,
                                                 math.inf, -math.inf]
# DOUBLEs no FLOAT holds, some of them next to a build key.
FLT_UNFIT = [0.1, 1e300, -1e300, 3.5e38, -3.5e38, 1e-300, 16777217.0, 1.0000000000000002, 2.0 ** 200]


def named_nans(rows):
    """Rows with each NaN as the string 'NaN', which equals itself."""
    return [tuple('NaN' if isinstance(v, float) and math.isnan(v) else v for v in r) for r in rows]


def part_of(k):
    return 0 if k is None or not math.isfinite(k) else int(abs(k)) % PARTS


class FloatsOf:
    """A floating column of one width whose header flags NULLs only in the chunks that hold one."""

    def __init__(self, width):
        self.width = width

    def vector(self, values, vb_size):
        return float_column(self.width, None in values).vector(values, vb_size)


def make_rows(seed, n, base, keys, unfit):
    """Rows (id, k, v), chunk by chunk: keys from `keys`, unfit ones in every other chunk, NULLs
    in every third."""
    rng = random.Random(seed)
    rows = []
    for c in range(n // CHUNK):
        pool = keys + (unfit if c % 2 == 0 else [])
        for i in range(CHUNK):
            k = None if c % 3 == 1 and rng.random() < 0.2 else rng.choice(pool)
            if unfit and c % 2 == 0 and i == 0:
                k = rng.choice(unfit)
            rows.append((base + len(rows), k, rng.randrange(-1000, 1000)))
    return rows


def cols(key):
    return [pi.ResultCol(1, 32), key, pi.ResultCol(3, 32)]


INT_BUILD = cols(pi.ResultCol(2, 32, nullable=True))
INT_PROBE = cols(pi.ResultCol(2, 64, nullable=True))
FLT_BUILD = cols(pi.ResultCol(2, 32, True, enc=F4))
FLT_PROBE = cols(pi.ResultCol(2, 64, True, enc=F8))


def join_plan(build, probe, proj, planned_rows=1024, bucket_bits=8, **kw):
    (boid, bcols), (poid, pcols) = build, probe
    return jk.key_join(boid, bcols, poid, pcols, proj, planned_rows, bucket_bits, **kw)


PROJ = [('p', 1), ('b', 1), ('b', 2), ('p', 2), ('p', 3)]
SEL = 'p.id, b.id, b.k, p.k, p.v'
EXISTS = 'EXISTS (SELECT 1 FROM {b} b WHERE p.k = b.k)'
# name, probe arguments, DuckDB's query ({b}, {p}: the tables), result kinds of the key columns
CASES = [
    ('inner', dict(proj=PROJ), f'SELECT {SEL} FROM {{p}} p JOIN {{b}} b ON p.k = b.k', [2, 3]),
    ('outer type 2', dict(proj=PROJ, outer=2), f'SELECT {SEL} FROM {{p}} p JOIN {{b}} b ON p.k = b.k', [2, 3]),
    ('NULL-safe', dict(proj=PROJ, opts=[pi.OPT_NSEQ]),
     f'SELECT {SEL} FROM {{p}} p JOIN {{b}} b ON p.k IS NOT DISTINCT FROM b.k', [2, 3]),
    ('outer type 1', dict(proj=PROJ, outer=1), f'SELECT {SEL} FROM {{p}} p LEFT JOIN {{b}} b ON p.k = b.k',
     [2, 3]),
    ('outer type 1, NULL-safe', dict(proj=PROJ, outer=1, opts=[pi.OPT_NSEQ]),
     f'SELECT {SEL} FROM {{p}} p LEFT JOIN {{b}} b ON p.k IS NOT DISTINCT FROM b.k', [2, 3]),
    ('semi join, build type 1', dict(proj=[('p', 1), ('p', 2)], semi=1, semi_type=1),
     'SELECT p.id, p.k FROM {p} p WHERE EXISTS (SELECT 1 FROM {b} b WHERE p.k = b.k)', [1]),
    ('semi join, build type 0', dict(proj=[('b', 1), ('b', 2)], semi=1, semi_type=0),
     'SELECT b.id, b.k FROM {b} b WHERE EXISTS (SELECT 1 FROM {p} p WHERE p.k = b.k)', [1]),
    ('semi join, build type 0, NULL-safe', dict(proj=[('b', 1), ('b', 2)], semi=1, semi_type=0,
                                                 opts=[pi.OPT_NSEQ]),
     'SELECT b.id, b.k FROM {b} b WHERE EXISTS (SELECT 1 FROM {p} p WHERE p.k IS NOT DISTINCT FROM b.k)', [1]),
    ('right semi outer', dict(proj=[('b', 1), ('b', 3)], semi=2, rso_map=[-1, 1]),
     'SELECT b.id, b.v FROM {b} b WHERE EXISTS (SELECT 1 FROM {p} p WHERE p.k = b.k) '
     'UNION ALL SELECT NULL, p.id FROM {p} p WHERE NOT EXISTS (SELECT 1 FROM {b} b WHERE p.k = b.k)', []),
]
PAIRS = [('int', ('bi', INT_B, INT_BUILD), ('pi', INT_P, INT_PROBE), 'int'),
         ('float', ('bf', FLT_B, FLT_BUILD), ('pf', FLT_P, FLT_PROBE), 'float')]


class JoinNarrowerBuildKeyTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9900
    WAIT = 60.0

    @classmethod
    def tables(cls):
        def table(name, oid, key, sql_type, rows):
            return qf.Table(name, oid, [hc.IntegerColumn(4), key, hc.IntegerColumn(4)],
                            [orc.Column('id', 'INTEGER'), orc.Column('k', sql_type), orc.Column('v', 'INTEGER')],
                            rows, split=qf.by_partition(lambda r: part_of(r[1]), PLACES), rows_per_chunk=CHUNK)
        return [table('bi', INT_B, qf.Narrowest((1, 2, 4)), 'INTEGER', make_rows(1, 400, 0, INT_KEYS, [])),
                table('pi', INT_P, qf.Narrowest((1, 2, 4, 8)), 'BIGINT',
                      make_rows(2, 900, 100000, INT_KEYS, INT_UNFIT)),
                table('bf', FLT_B, FloatsOf(4), 'FLOAT', make_rows(3, 400, 0, FLT_KEYS, [])),
                table('pf', FLT_P, FloatsOf(8), 'DOUBLE', make_rows(4, 900, 100000, FLT_KEYS + [NAN], FLT_UNFIT))]

    def checks(self, count):
        return [self.check_kinds, self.check_overflow]

    def run_cases(self, **sizes):
        for pair, build, probe, kind in PAIRS:
            for name, kw, sql, key_cols in CASES:
                with self.subTest(name, keys=pair, **sizes):
                    ncols = len(kw['proj'])
                    kinds = [kind if i in key_cols else 'int' for i in range(ncols)]
                    plan = join_plan(build[1:], probe[1:], **kw, **sizes)
                    want = self.ask(sql.format(b=build[0], p=probe[0]), kinds)
                    self.assertTrue(want)
                    qf.assert_same_rows(self, named_nans(self.run_plan(plan)), named_nans(want), name)

    def check_kinds(self):
        self.run_cases()

    def check_overflow(self):
        """16 rows planned: every partition goes past its main table into the overflow."""
        self.run_cases(planned_rows=16, bucket_bits=3)


if __name__ == '__main__':
    unittest.main()
