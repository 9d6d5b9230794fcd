"""The group-bys over an expression's key (the year of a DATE, a nested CASE), against DuckDB, over
keys that come in long runs, in short ones and in none.

The expression operator computes the key a tile at a time: a CASE stores a word of 64 rows that
all take one operand as that operand's values, and the others row by row. The group-by finds a
tile's runs of equal keys 64 bytes at a time past their first 16. t(a, g, v, dt) holds, in chunks of 1,000 rows over the partitions of g: v ordered as
i * 7 mod 100,000 (runs of thousands of rows on each side of the CASE's constants), then random
values (words of mixed choices), then the constants themselves and their neighbours in runs of
70 (a run that ends just past a word); dt over days in order (years in runs of 365 rows), then
random days, then a day repeated 130 times.

Queries: plans of the benchmark's case_group_by and year_group_by (tests/query/workload.py). About
2 s.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import datetime
import random
import unittest

import e2e_plans as e2e
import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf
import workload as wl

ROWS = 24000


def make_rows(seed=646):
    rng = random.Random(seed)
    rows = []
    for i in range(ROWS):
        third = 3 * i // ROWS
        if third == 0:
            v = i * 7 % 100000
            day = i % 15000
        elif third == 1:
            v = rng.randrange(100000)
            day = rng.randrange(15000)
        else:
            v = [19999, 20000, 20001, 59999, 60000, 60001][i // 70 % 6]
            day = 7000 + (i // 130) % 3
        rows.append((i, i % 1000, v, e2e.EPOCH + datetime.timedelta(days=day)))
    return rows


def split(count, rows):
    """The rows of partition p (of e2e.NPARTS) are those of g mod NPARTS = p, on one node."""
    assert count == 1
    return [[(p, [r for r in rows if r[1] % e2e.NPARTS == p]) for p in range(e2e.NPARTS)]]


class ExpressionGroupRunsTest(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        rows = make_rows()
        node_rows = [(a, g, v, e2e.packed_date(dt)) for a, g, v, dt in rows]
        return [qf.Table('t', e2e.OID_T, [hc.IntegerColumn(4), hc.IntegerColumn(4), hc.IntegerColumn(8),
                                          e2e.DateColumn()],
                         [orc.Column('a', 'INTEGER'), orc.Column('g', 'INTEGER'), orc.Column('v', 'BIGINT'),
                          orc.Column('dt', 'DATE')],
                         node_rows, sql_rows=rows, split=split, rows_per_chunk=1000)]

    def test_grouped_expressions_equal_duckdb(self):
        self.start_nodes(1)
        queries = {q.name: q for q in wl.queries()}
        for name in ('case_group_by', 'year_group_by'):
            q = queries[name]
            with self.subTest(query=name):
                end, packets = self.send_plan(q.plan(e2e.OID_T))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                got = [e2e.normalised(r, q.kinds) for r in q.collect(self, packets)]
                want = [e2e.normalised(r, q.kinds) for r in self.ask(q.sql, q.kinds)]
                qf.assert_same_rows(self, got, want, q.sql)
                self.assertGreater(len(want), 2)


if __name__ == '__main__':
    unittest.main()
