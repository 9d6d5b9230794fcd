"""ORDER BY ... LIMIT through the top-k, per core then once, over a variable-length string
column some of whose chunks hold NULLs and empty strings alone: such a chunk comes with length
entries and no value buffer (its rows take no bytes), as a host sends it. Keyed on the strings
and on id, ascending and descending, the rows must be DuckDB's. A node of 2 worker cores, the
test plays the host.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

OID = 5651
ROWS_PER_CHUNK = 40
MAXV = 24
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * MAXV, True, varlen=True, enc=Enc('var', maxw=MAXV, nulls=True))]

# What each chunk's strings are drawn from, chunk by chunk: no value bytes at all in the first
# three (empty strings, NULLs, both), then ordinary strings, then empty strings again.
CHUNK_VALUES = [[''], [None], ['', None], ['a', 'abc', 'zz', 'q' * MAXV, None, ''], [''],
                ['b', 'y' * 10, None], [None, '']]


class Flagged:
    """A string column whose chunks flag NULLs only when they hold one."""

    def vector(self, values, vb_size):
        longest = max((len(x) for x in values if x is not None), default=0)
        return hc.VarcharColumn(max(1, longest), nullable=None in values).vector(values, vb_size)


def make_rows():
    rng = random.Random(5651)
    ids = list(range(len(CHUNK_VALUES) * ROWS_PER_CHUNK))
    rng.shuffle(ids)
    return [(ids[i], rng.choice(CHUNK_VALUES[i // ROWS_PER_CHUNK])) for i in range(len(ids))]


class TopKStringChunksTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table('o', OID, [hc.IntegerColumn(4), Flagged()],
                         [orc.Column('id', 'INTEGER'), orc.Column('v', 'VARCHAR')], make_rows(),
                         rows_per_chunk=ROWS_PER_CHUNK)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_chunks_without_value_bytes_are_ordered_with_the_others(self):
        n = len(self.table(OID).rows)
        cases = [([(1, tq.MAX), (0, tq.MIN)], 'v DESC NULLS LAST, id'),
                 ([(1, tq.MIN), (0, tq.MAX)], 'v ASC NULLS FIRST, id DESC'),
                 ([(0, tq.MIN)], 'id')]
        for keys, order in cases:
            for k in (5, 100, n):
                with self.subTest(order=order, k=k):
                    got = self.run_plan(tq.plan(OID, COLS, keys, k))
                    want = self.ask(f'SELECT id, v FROM o ORDER BY {order} LIMIT {k}', ['int', 'str'])
                    self.assertEqual([(r[0], None if r[1] is None else r[1].decode()) for r in got], want)


if __name__ == '__main__':
    unittest.main()
