"""ORDER BY a LIMIT k through one top-k reading the table whole on one core, keyed on a nullable
integer of three values alone (NULLs flagged chunk by chunk): rows that tie on the key are kept
and given in the order they arrive, which LIMIT k without a key shows (the first k rows in input
order), ascending (NULLs first) and descending (NULLs last), for k within a chunk, at chunk and
tile boundaries, the row count, more, and -1. The ties' order is checked against a stable sort
of the arrival order in Python."""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

OID = 5711
ROWS = 1000
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, True, enc=Enc('int', 4, nulls=True))]


def make_rows():
    rng = random.Random(5711)
    return [(i, None if rng.random() < 0.1 else rng.choice([5, 9, 1])) for i in range(ROWS)]


def whole(keys, k):
    p = pi.ScanPlan()
    t = p.top_k((OID, COLS), keys, k)
    p.task([t], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
    return p


class TopKTiesTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table('o', OID, [hc.IntegerColumn(4), qf.PerChunk(lambda n: hc.IntegerColumn(4, nullable=n))],
                         [orc.Column('id', 'INTEGER'), orc.Column('a', 'INTEGER')], make_rows(), rows_per_chunk=90)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_ties_are_kept_in_arrival_order(self):
        by_id = {r[0]: r for r in make_rows()}
        arrived = [by_id[r[0]] for r in self.run_plan(whole([], ROWS))]
        self.assertEqual(sorted(arrived), sorted(by_id.values()))
        ranks = {tq.MIN: lambda r: (r[1] is not None, r[1] or 0),
                 tq.MAX: lambda r: (r[1] is None, -(r[1] or 0))}
        for d, rank in ranks.items():
            ranked = sorted(arrived, key=rank)
            for k in (1, 3, 89, 90, 91, 255, 256, 257, 600, ROWS, ROWS + 1, -1):
                with self.subTest(direction=d, k=k):
                    got = [tuple(r) for r in self.run_plan(whole([(1, d)], k))]
                    self.assertEqual(got, ranked[:k] if k > 0 else ranked)


if __name__ == '__main__':
    unittest.main()
