"""Columns the plans read without NULLs whose chunks flag NULL presence, against DuckDB.

A host may flag NULLs in a chunk's column header although the column holds none there (its NULL
vector all clear): the column is still read by a plan that declares it without NULLs. Here the
tables of the end-to-end queries (t and u) are loaded with a, g and v of t, and g and w of u,
flagged in every other chunk of each column (the other chunks unflagged), no row NULL. Every
query of the end-to-end set (send, scalar aggregation, filters under an aggregation, group-by
keys and spills, hash joins keyed on the flagged g, top-k) runs on one node of one core, one of
four and three nodes of two (each answering for its partitions, put together as a host would),
and a bloom filter keyed on g on one node; each must answer as DuckDB does with status OK.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import collections
import unittest

import e2e_plans as e2e
import host_client as hc
import plan_image as pi
import query_fixture as qf

ROWS = 24000
CHUNK = 1000            # rows of a chunk: several chunks a partition, flags alternating


class EveryOtherChunk:
    """A loader column whose header flags NULLs in every other chunk it makes, whatever its
    values: make(nullable) is the column of one chunk."""

    def __init__(self, make):
        self.make, self.made = make, 0

    def vector(self, values, vb_size):
        self.made += 1
        return self.make(self.made % 2 == 1).vector(values, vb_size)


def flagged(width):
    return EveryOtherChunk(lambda nulls: hc.IntegerColumn(width, nullable=nulls))


T_LOAD = [flagged(4), flagged(4), flagged(8)] + e2e.T_LOAD[3:]
U_LOAD = [flagged(4), e2e.U_LOAD[1], flagged(4)]
# The partitions (g mod 4) each node holds, alike for t and u: a partition joins on its node.
BY_G = {1: [[0, 1, 2, 3]], 3: [[0, 3], [1], [2]]}
# The queries whose one row of sums each node answers for its partitions.
SUMMED = {'count_sum', 'filter_count', 'filter_sum', 'filter_counts', 'join_aggregate',
          'join_aggregate_many_buckets'}


class NullFlagPlainColumnsTest(qf.QueryCase):
    FIRST_QID = 5300
    WAIT = 120.0

    @classmethod
    def tables(cls):
        t, u = e2e.make_t(ROWS), e2e.make_u()
        split_t = qf.by_partition(lambda r: r[1] % e2e.NPARTS, BY_G)
        split_u = qf.by_partition(lambda r: r[0] % e2e.NPARTS, BY_G)
        return [
            qf.Table('t', e2e.OID_T, T_LOAD, e2e.T_COLUMNS, t, sql_rows=e2e.for_oracle_rows(t),
                     split=split_t, rows_per_chunk=CHUNK, vb_size=e2e.VB_SIZE),
            qf.Table('u', e2e.OID_U, U_LOAD, e2e.U_COLUMNS, u, split=split_u, rows_per_chunk=CHUNK // 4,
                     vb_size=e2e.VB_SIZE),
        ]

    def answer(self, q, plan):
        """The query's rows from every node, put together as a host would: partial sums added,
        top-k rows ordered and cut (the nodes hold partitions of their own)."""
        per_node = self.packets_of_every_node(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)
        got = e2e.normalised_rows(q.collect(self, [pk for packets in per_node for pk in packets]), q.kinds)
        if self.count == 1:
            return got
        if q.name in SUMMED:
            return [tuple(sum(v for v in col if v is not None) for col in zip(*got))]
        if q.ordered:
            return sorted(got, key=lambda r: (-r[1], r[0]))[:10]
        return got

    def run_queries(self, count, cores):
        self.start_nodes(count, cores=cores)
        for q in e2e.QUERIES:
            try:
                plan = q.plan(e2e.OID_T)
            except e2e.Unavailable:
                continue
            with self.subTest(query=q.name):
                got = self.answer(q, plan)
                want = [tuple(r) for r in self.reference()[0].run(q.sql.format(t='t'), q.kinds)[0]]
                if q.ordered:
                    self.assertEqual(got, want)
                else:
                    self.assertEqual(collections.Counter(got), collections.Counter(want))
        if count == 1:
            with self.subTest('bloom filter'):
                self.check_bloom_filter()

    def check_bloom_filter(self):
        # t's flagged g built into a filter per partition and applied to the same partition: every
        # row finds its own key.
        plan = pi.bloom_filter_plan(e2e.OID_T, e2e.OID_T, [pi.ResultCol(2, 32)], 8192, [('mod',)])
        bits = [r[0] for r in self.run_plan(plan)]
        self.assertEqual(len(bits), ROWS)
        self.assertTrue(all(bits), self.node.tail())

    def test_one_core(self):
        self.run_queries(1, 1)

    def test_four_cores(self):
        self.run_queries(1, 4)

    def test_three_nodes(self):
        self.run_queries(3, 2)


if __name__ == '__main__':
    unittest.main()
