"""ORDER BY ... LIMIT over TCP: a loaded table's rows ordered by the top-k operator, checked
against Python's sorting. The node (4 worker cores) is joined as logical node 1; the test
plays the host database, loading the table and sending the plans."""

import random
import unittest

import visk as v
import host_client as hc
import plan_image as pi
import query_fixture as qf

CORES = 4
WAIT = 60.0   # generous: a loaded 2-core machine
OID = 4301
ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 1000
VB_SIZE = 8192
MAX, MIN = 1, 2   # key directions: descending, ascending

COLUMNS = [hc.IntegerColumn(4), hc.IntegerColumn(4), hc.IntegerColumn(4)]
PLAN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32), pi.ResultCol(3, 32)]
INTER_COLS = [pi.ResultCol(k + 1, 32) for k in range(3)]


class TopKTest(v.ClusterTestCase):

    def setUp(self):
        super().setUp()
        qf.start_joined_node(self, CORES)
        # id, v (distinct, shuffled, negative values included), g (seven groups)
        n = 3 * ROWS_PER_PART
        vals = list(range(-n // 2, n - n // 2))
        random.Random(11).shuffle(vals)
        self.rows = [(i, vals[i], i % 7) for i in range(n)]
        qf.load_table(self.loader, OID,
                      [(part, hc.Table(COLUMNS, self.rows[part * ROWS_PER_PART:(part + 1) * ROWS_PER_PART]))
                       for part in range(3)], ROWS_PER_CHUNK, VB_SIZE, WAIT)

    def run_query(self, qid, plan):
        return [r for p in qf.run_query_ok(self, qid, plan, WAIT) for r in p.rows]

    def per_core_then_once(self, qid, per_core_flags, final_flags):
        p = pi.ScanPlan()
        final = p.top_k((777, INTER_COLS), [(1, MAX)], 10, is_base=0, **final_flags)
        per_core = p.top_k((OID, PLAN_COLS), [(1, MAX)], 10, out_relid=777, out_strg=pi.STRG_DRAM,
                           **per_core_flags)
        p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return self.run_query(qid, p)

    def test_order_by_desc_limit_10_per_core_then_once(self):
        want = sorted(self.rows, key=lambda r: -r[1])[:10]
        # The final stage's local merge sorts, whether or not the per-core stages did.
        for qid, per_core in ((500, dict(merge=0)), (503, dict(merge=0, sorted_results=0)), (504, {})):
            with self.subTest(per_core=per_core):
                self.assertEqual(self.per_core_then_once(qid, per_core, {}), want)

    def test_a_final_stage_without_a_local_merge_gives_the_rows_unsorted(self):
        # sorted_results without merge, or neither: the ten rows, in the order of their slots.
        want = sorted(self.rows, key=lambda r: -r[1])[:10]
        for qid, final in ((505, dict(merge=0)), (506, dict(merge=0, sorted_results=0)),
                           (507, dict(sorted_results=0))):
            with self.subTest(final=final):
                got = self.per_core_then_once(qid, dict(merge=0), final)
                self.assertEqual(sorted(got, key=lambda r: -r[1]), want)
                self.assertNotEqual(got, want)

    def test_order_by_two_keys_sorts_every_partition(self):
        # k of -1: the output tiles grow to the partition's rows and every row is sorted.
        p = pi.ScanPlan()
        op = p.top_k((OID, PLAN_COLS), [(2, MIN), (1, MAX)], -1, tile_rows=256)
        p.task([op], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
        got = self.run_query(501, p)
        self.assertEqual(len(got), len(self.rows))
        runs = [got[i:i + ROWS_PER_PART] for i in range(0, len(got), ROWS_PER_PART)]
        by_part = {}
        for run in runs:
            part = run[0][0] // ROWS_PER_PART
            by_part[part] = run
        self.assertEqual(sorted(by_part), [0, 1, 2])
        for part, run in by_part.items():
            rows = self.rows[part * ROWS_PER_PART:(part + 1) * ROWS_PER_PART]
            self.assertEqual(run, sorted(rows, key=lambda r: (r[2], -r[1])))

    def test_limit_without_order_by_gives_the_first_rows_of_each_partition(self):
        p = pi.ScanPlan()
        op = p.top_k((OID, PLAN_COLS), [], 5, tile_rows=256)
        p.task([op], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
        got = self.run_query(502, p)
        # The first rows read: the first five of one of the partition's chunks (the order a
        # partition's chunks are read in is not fixed).
        self.assertEqual(len(got), 15)
        for part in range(3):
            mine = sorted(r for r in got if r[0] // ROWS_PER_PART == part)
            starts = [part * ROWS_PER_PART + c for c in range(0, ROWS_PER_PART, ROWS_PER_CHUNK)]
            self.assertIn(mine, [self.rows[s:s + 5] for s in starts])

NULL_OID = 4302
INT32_MIN, INT32_MAX = -2**31, 2**31 - 1


def nulls_first(r):
    """ORDER BY y ASC, z ASC with NULL before every value."""
    return (r[1] is not None, r[1] if r[1] is not None else 0, r[2])


def nulls_last_desc(r):
    """ORDER BY y DESC, z ASC with NULL after every value."""
    return (r[1] is None, -r[1] if r[1] is not None else 0, r[2])


class TopKNullOrderTest(v.ClusterTestCase):
    """A nullable key whose stored values include the type's minimum, which is also what a NULL
    row holds: NULL rows come before every value ascending and after every value descending,
    and rows with y = INT32_MIN are ordered among the values by the next key."""

    def setUp(self):
        super().setUp()
        qf.start_joined_node(self, CORES)
        rng = random.Random(23)
        n = 3 * ROWS_PER_PART
        zs = list(range(-n // 2, n - n // 2))
        rng.shuffle(zs)
        pool = [None, INT32_MIN, INT32_MIN + 1, -7, 0, 3, INT32_MAX]
        # id, y (about 3% NULL, 3% INT32_MIN), z (distinct: every order is determined)
        self.rows = []
        for i in range(n):
            r = rng.random()
            y = None if r < 0.03 else INT32_MIN if r < 0.06 else rng.choice(pool[2:] + [rng.randint(-100, 100)])
            self.rows.append((i, y, zs[i]))
        cols = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), hc.IntegerColumn(4)]
        qf.load_table(self.loader, NULL_OID,
                      [(part, hc.Table(cols, self.rows[part * ROWS_PER_PART:(part + 1) * ROWS_PER_PART]))
                       for part in range(3)], ROWS_PER_CHUNK, VB_SIZE, WAIT)
        self.plan_cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 32)]

    def run_query(self, qid, plan):
        return [tuple(r) for p in qf.run_query_ok(self, qid, plan, WAIT) for r in p.rows]

    def per_core_then_once(self, qid, keys, k):
        p = pi.ScanPlan()
        inter = [pi.ResultCol(i + 1, 32, c.nullable) for i, c in enumerate(self.plan_cols)]
        final = p.top_k((778, inter), keys, k, is_base=0)
        per_core = p.top_k((NULL_OID, self.plan_cols), keys, k, out_relid=778, out_strg=pi.STRG_DRAM)
        p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return self.run_query(qid, p)

    def test_nulls_come_before_the_minimum_ascending_and_after_it_descending(self):
        nnull = sum(r[1] is None for r in self.rows)
        nmin = sum(r[1] == INT32_MIN for r in self.rows)
        self.assertGreater(nnull, 10)
        self.assertGreater(nmin, 10)
        # The limit falls among the INT32_MIN rows: every NULL row, then the first of them by z.
        k = nnull + nmin // 2
        got = self.per_core_then_once(510, [(1, MIN), (2, MIN)], k)
        self.assertEqual(got, sorted(self.rows, key=nulls_first)[:k])
        # Descending, the limit leaves out the last rows: every NULL row and some INT32_MIN rows.
        k = len(self.rows) - nnull - nmin // 2
        got = self.per_core_then_once(511, [(1, MAX), (2, MIN)], k)
        self.assertEqual(got, sorted(self.rows, key=nulls_last_desc)[:k])

    def test_a_full_ordering_puts_nulls_apart_from_the_minimum(self):
        p = pi.ScanPlan()
        op = p.top_k((NULL_OID, self.plan_cols), [(1, MAX), (2, MIN)], -1, tile_rows=256)
        p.task([op], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
        got = self.run_query(512, p)
        self.assertEqual(len(got), len(self.rows))
        for start in range(0, len(got), ROWS_PER_PART):
            run = got[start:start + ROWS_PER_PART]
            part = run[0][0] // ROWS_PER_PART
            rows = self.rows[part * ROWS_PER_PART:(part + 1) * ROWS_PER_PART]
            self.assertEqual(run, sorted(rows, key=nulls_last_desc))


if __name__ == '__main__':
    unittest.main()
