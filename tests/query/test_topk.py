"""ORDER BY ... LIMIT over TCP: a loaded table's rows ordered by the top-k operator, checked
against DuckDB's answer to the same ORDER BY. The node (4 worker cores) is joined as logical
node 1; the test plays the host database, loading the table and sending the plans.
Without DuckDB (VXL_DUCKDB_DIR, oracle.py) the test is skipped, under CI=true it fails."""

import random
import unittest

import host_client as hc
import plan_image as pi
import oracle as orc
import query_fixture as qf

ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 1000
VB_SIZE = 8192
MAX, MIN = 1, 2   # key directions: descending, ascending
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def table(oid, nullable, rows):
    """The table t (id, y, z) of three partitions, y nullable or not; DuckDB's copy says each
    row's partition (part)."""
    sql_columns = [orc.Column(c, 'INTEGER') for c in ('id', 'y', 'z', 'part')]
    columns = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=nullable), hc.IntegerColumn(4)]
    return qf.Table('t', oid, columns, sql_columns, rows, sql_rows=[r + (r[0] // ROWS_PER_PART,) for r in rows],
                    split=qf.in_runs(ROWS_PER_PART), rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)


class TopKCase(qf.QueryCase):
    CORES = 4
    WAIT = 60.0   # generous: a loaded 2-core machine
    NULLABLE = False   # y, on the nodes and in the plans

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(self.OID).rows
        self.cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=self.NULLABLE), pi.ResultCol(3, 32)]

    def per_core_then_once(self, keys, k, per_core_flags=None, final_flags=None):
        """A top-k on every core into relation 777, then one over 777 on one core."""
        p = pi.ScanPlan()
        inter = [pi.ResultCol(i + 1, 32, c.nullable) for i, c in enumerate(self.cols)]
        final = p.top_k((777, inter), keys, k, is_base=0, **(final_flags or {}))
        per_core = p.top_k((self.OID, self.cols), keys, k, out_relid=777, out_strg=pi.STRG_DRAM,
                           **(per_core_flags or {}))
        p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return self.run_plan(p)

    def whole_partitions(self, keys, k):
        """One top-k on one core reading partition by partition, straight to the host."""
        p = pi.ScanPlan()
        op = p.top_k((self.OID, self.cols), keys, k, tile_rows=256)
        p.task([op], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
        return self.run_plan(p)

    def assert_partitions_sorted(self, got, order_by):
        """got is each partition's rows in a run of its own, ordered as ORDER BY order_by."""
        self.assertEqual(len(got), len(self.rows))
        runs = {got[i][0] // ROWS_PER_PART: got[i:i + ROWS_PER_PART] for i in range(0, len(got), ROWS_PER_PART)}
        self.assertEqual(sorted(runs), [0, 1, 2])
        for part, run in runs.items():
            self.assertEqual(run, self.ask(f'SELECT id, y, z FROM t WHERE part = {part} ORDER BY {order_by}'))


class TopKTest(TopKCase):
    OID = 4301
    TOP_10 = 'SELECT id, y, z FROM t ORDER BY y DESC LIMIT 10'

    @classmethod
    def tables(cls):
        # id, y (distinct, shuffled, negative values included), z (seven groups)
        n = 3 * ROWS_PER_PART
        vals = list(range(-n // 2, n - n // 2))
        random.Random(11).shuffle(vals)
        return [table(cls.OID, cls.NULLABLE, [(i, vals[i], i % 7) for i in range(n)])]

    def test_order_by_desc_limit_10_per_core_then_once(self):
        # The final stage's local merge sorts, whether or not the per-core stages did.
        for per_core in (dict(merge=0), dict(merge=0, sorted_results=0), {}):
            with self.subTest(per_core=per_core):
                self.assertEqual(self.per_core_then_once([(1, MAX)], 10, per_core), self.ask(self.TOP_10))

    def test_a_final_stage_without_a_local_merge_gives_the_rows_unsorted(self):
        # sorted_results without merge, or neither: the ten rows, in the order of their slots.
        want = self.ask(self.TOP_10)
        for final in (dict(merge=0), dict(merge=0, sorted_results=0), dict(sorted_results=0)):
            with self.subTest(final=final):
                got = self.per_core_then_once([(1, MAX)], 10, dict(merge=0), final)
                self.assertEqual(sorted(got, key=lambda r: -r[1]), want)
                self.assertNotEqual(got, want)

    def test_order_by_two_keys_sorts_every_partition(self):
        # k of -1: the output tiles grow to the partition's rows and every row is sorted.
        self.assert_partitions_sorted(self.whole_partitions([(2, MIN), (1, MAX)], -1), 'z, y DESC')

    def test_limit_without_order_by_gives_the_first_rows_of_each_partition(self):
        got = self.whole_partitions([], 5)
        # The first rows read: the first five of one of the partition's chunks (the order a
        # partition's chunks are read in is not fixed).
        self.assertEqual(len(got), 15)
        for part in range(3):
            mine = sorted(r for r in got if r[0] // ROWS_PER_PART == part)
            starts = [part * ROWS_PER_PART + c for c in range(0, ROWS_PER_PART, ROWS_PER_CHUNK)]
            self.assertIn(mine, [self.rows[s:s + 5] for s in starts])


class TopKNullOrderTest(TopKCase):
    """A nullable key whose stored values include the type's minimum, which is also what a NULL
    row holds: NULL rows come before every value ascending and after every value descending,
    and rows with y = INT32_MIN are ordered among the values by the next key."""

    OID = 4302
    NULLABLE = True

    @classmethod
    def tables(cls):
        rng = random.Random(23)
        n = 3 * ROWS_PER_PART
        zs = list(range(-n // 2, n - n // 2))
        rng.shuffle(zs)
        pool = [None, INT32_MIN, INT32_MIN + 1, -7, 0, 3, INT32_MAX]
        # id, y (about 3% NULL, 3% INT32_MIN), z (distinct: every order is determined)
        rows = []
        for i in range(n):
            r = rng.random()
            y = None if r < 0.03 else INT32_MIN if r < 0.06 else rng.choice(pool[2:] + [rng.randint(-100, 100)])
            rows.append((i, y, zs[i]))
        return [table(cls.OID, cls.NULLABLE, rows)]

    def test_nulls_come_before_the_minimum_ascending_and_after_it_descending(self):
        nnull = sum(r[1] is None for r in self.rows)
        nmin = sum(r[1] == INT32_MIN for r in self.rows)
        self.assertGreater(nnull, 10)
        self.assertGreater(nmin, 10)
        # The limit falls among the INT32_MIN rows: every NULL row, then the first of them by z.
        k = nnull + nmin // 2
        self.assertEqual(self.per_core_then_once([(1, MIN), (2, MIN)], k),
                         self.ask(f'SELECT id, y, z FROM t ORDER BY y NULLS FIRST, z LIMIT {k}'))
        # Descending, the limit leaves out the last rows: every NULL row and some INT32_MIN rows.
        k = len(self.rows) - nnull - nmin // 2
        self.assertEqual(self.per_core_then_once([(1, MAX), (2, MIN)], k),
                         self.ask(f'SELECT id, y, z FROM t ORDER BY y DESC NULLS LAST, z LIMIT {k}'))

    def test_a_full_ordering_puts_nulls_apart_from_the_minimum(self):
        self.assert_partitions_sorted(self.whole_partitions([(1, MAX), (2, MIN)], -1), 'y DESC NULLS LAST, z')


if __name__ == '__main__':
    unittest.main()
