"""Joins of DECIMAL keys of different scales on the two sides, and of DECIMAL beside BIGINT keys,
against DuckDB.

A DECIMAL(18,2) build key beside a DECIMAL(18,4) probe key (and a DECIMAL(38,4) one of 16 bytes),
a DECIMAL(18,4) build key beside a DECIMAL(18,2) probe key, a BIGINT build key beside a
DECIMAL(18,4) probe key and a DECIMAL(18,2) build key beside a BIGINT probe key: the probe's keys
are read at the table's scale, and a probe value that scale cannot hold (1.2345 beside keys of two
places, 0.39 beside integers, 2**62 beside decimals of two places in 8 bytes) equals no build key. Such a row is dropped by an inner join, kept without a partner by the outer and
right semi outer joins (its projected key its own value), and is no partner in the semi joins.
Before, the first such value ended the query with an error, and a decimal probe key beside an
integer one was compared by its significand (0.39 joined 39). Each chunk comes at the coarsest
exponent that holds its values, in the narrowest width, flagging NULLs only where it holds one.
Every join kind, on one core, on four cores and on three nodes, with tables large enough for a
partition and too small for one (the overflow).

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import host_client as hc
import join_kinds as jk
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf

D = decimal.Decimal
PARTS = 3
PLACES = {1: [list(range(PARTS))], 3: [[0], [1], [2]]}
CHUNK = 50
B2, P4, B4, P2, BI, PI = 6151, 6152, 6153, 6154, 6155, 6156
TWO = [D(m).scaleb(-2) for m in range(-40, 40)] + [D('123456789.01'), D('-0.01')]
# Values of four places, some with two (which the two-place keys hold), some equal to a two-place
# key once cut or rounded.
FOUR = ([D(m).scaleb(-4) for m in range(-4000, 4000, 100)] + [D('0.1234'), D('-0.3999'), D('0.0001'),
        D('0.1001'), D('-0.0099'), D('123456789.0101'), D('0.2500'), D('0.2501')])

INTS = list(range(-40, 40)) + [2**40, -2**40, 2**62, -2**62]


class ChunkExponent:
    """Decimals at the coarsest exponent of 0 down to -4 that holds the chunk's values, in the
    narrowest of 1, 2, 4 and 8 bytes, NULLs flagged where the chunk holds one."""

    def vector(self, values, vb_size):
        known = [x for x in values if x is not None]
        exp = next(e for e in (0, -1, -2, -3, -4) if all(x == x.quantize(D(1).scaleb(e)) for x in known))
        sig = [int(x.scaleb(-exp)) for x in known]
        top = max((abs(v + 1) if v < 0 else v for v in sig), default=0)
        width = next(w for w in (1, 2, 4, 8) if top < 2**(8 * w - 1))
        return hc.DecimalColumn(width, exp, nullable=None in values).vector(values, vb_size)


def part_of(k):
    return 0 if k is None else int(abs(k)) % PARTS


BIGINT = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 32)]


def make_rows(seed, n, base, keys):
    """(id, k, v) rows; NULL keys in every third chunk only."""
    rng = random.Random(seed)
    return [(base + i, None if i // CHUNK % 3 == 1 and rng.random() < 0.2 else rng.choice(keys),
             rng.randrange(-1000, 1000)) for i in range(n)]


def cols(width, exp):
    return [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * width, True, enc=Enc('dsb', width, exp=exp, nulls=True)),
            pi.ResultCol(3, 32)]


PROJ = [('p', 1), ('b', 1), ('b', 2), ('p', 2), ('p', 3)]
SEL = 'p.id, b.id, b.k, p.k, p.v'
ON, NSAFE = 'p.k = b.k', 'p.k IS NOT DISTINCT FROM b.k'
# name, probe arguments, DuckDB's query ({b}, {p}: the tables), result columns that are keys
CASES = [
    ('inner', dict(proj=PROJ), f'SELECT {SEL} FROM {{p}} p JOIN {{b}} b ON {ON}', [2, 3]),
    ('NULL-safe', dict(proj=PROJ, opts=[pi.OPT_NSEQ]), f'SELECT {SEL} FROM {{p}} p JOIN {{b}} b ON {NSAFE}', [2, 3]),
    ('outer type 1', dict(proj=PROJ, outer=1), f'SELECT {SEL} FROM {{p}} p LEFT JOIN {{b}} b ON {ON}', [2, 3]),
    ('semi join, build type 1', dict(proj=[('p', 1), ('p', 2)], semi=1, semi_type=1),
     f'SELECT p.id, p.k FROM {{p}} p WHERE EXISTS (SELECT 1 FROM {{b}} b WHERE {ON})', [1]),
    ('semi join, build type 0', dict(proj=[('b', 1), ('b', 2)], semi=1, semi_type=0),
     f'SELECT b.id, b.k FROM {{b}} b WHERE EXISTS (SELECT 1 FROM {{p}} p WHERE {ON})', [1]),
    ('right semi outer', dict(proj=[('b', 1), ('b', 3)], semi=2, rso_map=[-1, 1]),
     f'SELECT b.id, b.v FROM {{b}} b WHERE EXISTS (SELECT 1 FROM {{p}} p WHERE {ON}) '
     f'UNION ALL SELECT NULL, p.id FROM {{p}} p WHERE NOT EXISTS (SELECT 1 FROM {{b}} b WHERE {ON})', []),
]
# name, (table, oid, plan columns) of the build and the probe side
PAIRS = [('probe of finer scale', ('b2', B2, cols(8, -2)), ('p4', P4, cols(8, -4))),
         ('wider probe of finer scale', ('b2', B2, cols(8, -2)), ('p4', P4, cols(16, -4))),
         ('probe of coarser scale', ('b4', B4, cols(8, -4)), ('p2', P2, cols(8, -2))),
         ('decimal probe beside integers', ('bi', BI, BIGINT), ('p4', P4, cols(8, -4))),
         ('integer probe beside decimals', ('b2', B2, cols(8, -2)), ('pi', PI, BIGINT))]


class JoinDecimalScalesTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9900
    WAIT = 60.0

    @classmethod
    def tables(cls):
        def table(name, oid, sql_type, rows):
            key = qf.Narrowest((1, 2, 4, 8)) if sql_type == 'BIGINT' else ChunkExponent()
            return qf.Table(name, oid, [hc.IntegerColumn(4), key, hc.IntegerColumn(4)],
                            [orc.Column('id', 'INTEGER'), orc.Column('k', sql_type), orc.Column('v', 'INTEGER')],
                            rows, split=qf.by_partition(lambda r: part_of(r[1]), PLACES), rows_per_chunk=CHUNK)
        return [table('b2', B2, 'DECIMAL(18,2)', make_rows(1, 400, 0, TWO)),
                table('p4', P4, 'DECIMAL(18,4)', make_rows(2, 900, 100000, FOUR + TWO)),
                table('b4', B4, 'DECIMAL(18,4)', make_rows(3, 400, 0, FOUR + TWO)),
                table('p2', P2, 'DECIMAL(18,2)', make_rows(4, 900, 100000, TWO)),
                table('bi', BI, 'BIGINT', make_rows(5, 400, 0, INTS)),
                table('pi', PI, 'BIGINT', make_rows(6, 900, 100000, INTS))]

    def checks(self, count):
        return [self.check_kinds, self.check_overflow]

    def run_cases(self, **sizes):
        for pair, (bname, boid, bcols), (pname, poid, pcols) in PAIRS:
            for name, kw, sql, key_cols in CASES:
                with self.subTest(name, keys=pair, **sizes):
                    kinds = ['dec' if i in key_cols else 'int' for i in range(len(kw['proj']))]
                    plan = jk.key_join(boid, bcols, poid, pcols, planned_rows=sizes.get('planned_rows', 1024),
                                       bucket_bits=sizes.get('bucket_bits', 8), **kw)
                    want = self.ask(sql.format(b=bname, p=pname), kinds)
                    self.assertTrue(want)
                    qf.assert_same_rows(self, self.run_plan(plan), want, name)

    def check_kinds(self):
        self.run_cases()

    def check_overflow(self):
        """16 rows planned: every partition goes past its main table into the overflow."""
        self.run_cases(planned_rows=16, bucket_bits=3)


if __name__ == '__main__':
    unittest.main()
