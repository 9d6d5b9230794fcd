"""ORDER BY ... LIMIT k and ORDER BY alone (k -1) through one top-k reading the table whole on
one core, keyed on columns it does not output (their values kept in columns of its own): a
nullable SMALLINT whose chunks flag NULLs one by one, a nullable variable-length string, a
padded string and a nullable decimal, alone or behind each other in mixed directions, with id
(output or not) last so that the order is one. The output columns' values in order must be
DuckDB's.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

D = decimal.Decimal
OID = 5701
ROWS = 640
MAXV, SLOT = 9, 6
MAX, MIN = tq.MAX, tq.MIN
NAMES = ['id', 'a', 's', 'p', 'x']
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 16, True, enc=Enc('int', 2, nulls=True)),
        pi.ResultCol(3, 8 * MAXV, True, varlen=True, enc=Enc('var', maxw=MAXV, nulls=True, charset=46)),
        pi.ResultCol(4, 8 * (SLOT + pi.PVAR_LENGTH_BYTES), True, padded=True,
                     enc=Enc('pvar', maxw=SLOT, nulls=True, charset=46)),
        pi.ResultCol(5, 64, True, enc=Enc('dsb', 8, exp=-2, nulls=True))]
KINDS = {'id': 'int', 'a': 'int', 's': 'str', 'p': 'str', 'x': 'dec2'}
# keys (column, direction), the output columns, the same order in SQL
CASES = [([(1, MAX), (0, MIN)], [0], 'a DESC NULLS LAST, id'),
         ([(2, MIN), (0, MAX)], [0, 4], 's NULLS FIRST, id DESC'),
         ([(3, MAX), (1, MIN), (0, MIN)], [0], 'p DESC NULLS LAST, a NULLS FIRST, id'),
         ([(4, MIN), (2, MAX), (0, MAX)], [1, 0], 'x NULLS FIRST, s DESC NULLS LAST, id DESC'),
         ([(1, MIN), (4, MAX), (0, MIN)], [2], 'a NULLS FIRST, x DESC NULLS LAST, id'),
         ([(0, MAX)], [3, 2], 'id DESC')]


def make_rows():
    rng = random.Random(5701)
    ids = list(range(ROWS))
    rng.shuffle(ids)
    rows = []
    for i, rid in enumerate(ids):
        nulls = (i // 80) % 2 == 1
        rows.append((rid,
                     None if nulls and rng.random() < 0.3 else rng.choice([-32768, -1, 0, 1, 32767]),
                     None if rng.random() < 0.1 else rng.choice(['', 'a', 'ab', 'b', 'z' * MAXV]),
                     None if rng.random() < 0.1 else rng.choice(['', 'a', 'ab', 'b', 'zzzzzz']),
                     None if rng.random() < 0.1 else rng.choice([D('-5.00'), D('0.00'), D('0.01'), D('99.99')])))
    return rows


def plan(keys, project, k):
    p = pi.ScanPlan()
    t = p.top_k((OID, COLS), keys, k, project=project)
    p.task([t], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
    return p


def cell(v):
    return v.decode() if isinstance(v, bytes) else v


class TopKUnprojectedKeysTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table('o', OID, [hc.IntegerColumn(4), qf.PerChunk(lambda n: hc.IntegerColumn(2, nullable=n)),
                                    hc.VarcharColumn(MAXV, nullable=True, charset_id=46),
                                    hc.PaddedColumn(SLOT, nullable=True, charset_id=46),
                                    hc.DecimalColumn(8, -2, nullable=True)],
                         [orc.Column('id', 'INTEGER'), orc.Column('a', 'SMALLINT'), orc.Column('s', 'VARCHAR'),
                          orc.Column('p', 'VARCHAR'), orc.Column('x', 'DECIMAL(18,2)')],
                         make_rows(), rows_per_chunk=80)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_keys_not_output_order_the_rows(self):
        for keys, project, order in CASES:
            names = [NAMES[i] for i in project]
            for k in (1, 6, 255, 256, 257, ROWS, -1):
                with self.subTest(order=order, out=names, k=k):
                    got = [tuple(map(cell, r)) for r in self.run_plan(plan(keys, project, k))]
                    lim = '' if k < 0 else f' LIMIT {k}'
                    want = self.ask(f'SELECT {", ".join(names)} FROM o ORDER BY {order}{lim}',
                                    [KINDS[n] for n in names])
                    self.assertEqual(got, want)


if __name__ == '__main__':
    unittest.main()
