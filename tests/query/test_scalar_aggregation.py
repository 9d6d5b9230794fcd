"""Aggregates without grouping over a loaded table, over TCP: scan -> scalar aggregation ->
send result plans on a node of 4 worker cores, the results checked against sums computed here
(the test plays the host database, as in test_scan.py)."""

import random
import struct
import unittest

import visk as v
import host_client as hc
import plan_image as pi
import query_fixture as qf

CORES = 4
WAIT = 60.0   # generous: a loaded 2-core machine
OID = 4301
MAXW = 12
ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 1000
VB_SIZE = 8192

COLUMNS = [hc.IntegerColumn(4), hc.IntegerColumn(8), hc.DecimalColumn(8, -2, nullable=True),
           hc.VarcharColumn(MAXW, nullable=True)]
IN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64), pi.ResultCol(3, 64, nullable=True),
           pi.ResultCol(4, 8 * MAXW, nullable=True, varlen=True)]


def make_rows(part, n, seed):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        dec = None if rng.random() < 0.1 else rng.randint(-10**6, 10**6)
        s = None if rng.random() < 0.2 else 'x' * rng.randint(0, MAXW)
        rows.append((rng.randint(-2**31, 2**31 - 1), rng.randint(-2**40, 2**40), dec, s))
    return rows


def out_cols(n, nullable):
    return [pi.ResultCol(k + 1, 64, nullable=nullable[k]) for k in range(n)]


def unpack(v_):
    """A result cell of an 8-byte column as a signed integer (None for NULL)."""
    if v_ is None or isinstance(v_, int):
        return v_ if not isinstance(v_, int) or v_ < 2**63 else v_ - 2**64
    return struct.unpack('<q', v_)[0]


class ScalarAggregationTest(v.ClusterTestCase):

    def setUp(self):
        super().setUp()
        qf.start_joined_node(self, CORES)
        parts = [make_rows(part, ROWS_PER_PART, 11 + part) for part in range(3)]
        self.rows = [r for rows in parts for r in rows]
        qf.load_table(self.loader, OID, [(part, hc.Table(COLUMNS, rows)) for part, rows in enumerate(parts)],
                      ROWS_PER_CHUNK, VB_SIZE, WAIT)

    # The aggregates of one stage over the table and what they give.
    AGGS = [(pi.AGG_CO, 1, False), (pi.AGG_SM, 2, True), (pi.AGG_MN, 1, True), (pi.AGG_MX, 2, True),
            (pi.AGG_CO, 3, False), (pi.AGG_CO, 4, False), (pi.AGG_CO, pi.Const(1), False),
            (pi.AGG_SM, pi.Const(3), True)]

    def reference(self):
        n = len(self.rows)
        return (n, sum(r[1] for r in self.rows), min(r[0] for r in self.rows), max(r[1] for r in self.rows),
                sum(1 for r in self.rows if r[2] is not None), sum(1 for r in self.rows if r[3] is not None),
                n, 3 * n)

    def run_query(self, qid, plan):
        self.host.send_query(qid, plan)
        end = self.host.wait_end(qid, timeout=WAIT)
        rows = [tuple(unpack(c) for c in r) for p in self.host.results(qid) for r in p.rows]
        return end, rows

    def sender(self, p, relid, n, nullable):
        # Small value buffers: one packet holds a buffer of every column.
        return p.send_result([(relid, out_cols(n, nullable))], is_base=0, vbsz=4096)

    def test_one_stage_over_the_whole_table(self):
        p = pi.ScanPlan()
        nullable = [a[2] for a in self.AGGS]
        s = self.sender(p, 777, len(self.AGGS), nullable)
        f = p.scalar_aggregation(OID, IN_COLS, self.AGGS, out_relid=777)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([f], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
        end, rows = self.run_query(500, p)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(rows, [self.reference()])

    def test_partial_stage_per_core_then_final_stage(self):
        p = pi.ScanPlan()
        n = len(self.AGGS)
        nullable = [a[2] for a in self.AGGS]
        # The final stage folds the partial rows: counts and sums are summed, MIN and MAX kept.
        final_ops = {pi.AGG_CO: pi.AGG_SM, pi.AGG_SM: pi.AGG_SM, pi.AGG_MN: pi.AGG_MN, pi.AGG_MX: pi.AGG_MX}
        final = [(final_ops[op], k + 1, nullable[k]) for k, (op, _, _) in enumerate(self.AGGS)]
        # A count summed over partial rows may be NULL when no partial row exists.
        final = [(op, arg, True) for op, arg, _ in final]
        s = self.sender(p, 779, n, [True] * n)
        fin = p.scalar_aggregation(778, out_cols(n, nullable), final, out_relid=779, is_base=0, idx=1, nftags=2)
        part = p.scalar_aggregation(OID, IN_COLS, self.AGGS, out_relid=778, idx=0, nftags=2)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
        p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        end, rows = self.run_query(501, p)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(rows, [self.reference()])

    def test_constant_arguments(self):
        # A NULL constant counts 0 and sums and carries to NULL; a value is carried; MIN and MAX
        # of a constant give it.
        aggs = [(pi.AGG_CO, pi.Const(None), False), (pi.AGG_SM, pi.Const(None), True),
                (pi.AGG_MKCOL, pi.Const(None), True), (pi.AGG_MKCOL, pi.Const(7), True),
                (pi.AGG_MN, pi.Const(-5), True), (pi.AGG_MX, pi.Const(9), True),
                (pi.AGG_SM, pi.Const(-2), True)]
        p = pi.ScanPlan()
        s = self.sender(p, 782, len(aggs), [a[2] for a in aggs])
        f = p.scalar_aggregation(OID, IN_COLS, aggs, out_relid=782)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([f], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
        end, rows = self.run_query(530, p)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(rows, [(0, None, None, 7, -5, 9, -2 * len(self.rows))])

    def test_empty_input(self):
        # A table without rows: the last stage writes its start values (COUNT 0, NULL where the
        # result may be NULL); partial stages over its empty partitions write nothing, so a
        # final stage summing their rows sees none.
        empty = OID + 1
        self.loader.begin_load(empty)
        self.loader.end_load(empty)
        self.loader.wait_response(empty, hc.RSP_LDD, timeout=WAIT)
        aggs = [(pi.AGG_CO, 1, False), (pi.AGG_SM, 2, True), (pi.AGG_MX, 2, True), (pi.AGG_CO, pi.Const(1), False)]
        n = len(aggs)
        for qid, gran in ((531, pi.GRAN_CHUNK), (533, pi.GRAN_REL)):
            with self.subTest(gran=gran):
                p = pi.ScanPlan()
                s = self.sender(p, 783, n, [a[2] for a in aggs])
                f = p.scalar_aggregation(empty, IN_COLS, aggs, out_relid=783)
                p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
                p.task([f], gran=gran, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
                end, rows = self.run_query(qid, p)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                self.assertEqual(rows, [(0, None, None, 0)])
        p = pi.ScanPlan()
        final = [(pi.AGG_SM, 1, True), (pi.AGG_SM, 2, True), (pi.AGG_MX, 3, True), (pi.AGG_SM, 4, True)]
        s = self.sender(p, 785, n, [True] * n)
        fin = p.scalar_aggregation(784, out_cols(n, [a[2] for a in aggs]), final, out_relid=785, is_base=0, idx=1,
                                   nftags=2)
        part = p.scalar_aggregation(empty, IN_COLS, aggs, out_relid=784, idx=0, nftags=2)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
        p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        end, rows = self.run_query(532, p)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(rows, [(None, None, None, None)])

    def test_refused_aggregates_end_with_error(self):
        cases = [('AVG', [(16, 1, True)]), ('a column not among the inputs', [(pi.AGG_SM, 9, True)])]
        for qid, (name, aggs) in enumerate(cases, start=510):
            with self.subTest(name):
                p = pi.ScanPlan()
                s = self.sender(p, 780, len(aggs), [True] * len(aggs))
                f = p.scalar_aggregation(OID, IN_COLS, [(op, 1, nl) for op, _, nl in aggs], out_relid=780)
                if name != 'AVG':
                    # The argument names column 9 of the input, which the operator does not read.
                    lst = p.a.get(p.a.get(p.a.get(f + 136, 'Q')[0] - p.a.obase, 'Q')[0] - p.a.obase + 24, 'Q')[0]
                    ref = p.a.get(lst - p.a.obase, 'Q')[0] - p.a.obase
                    col = p.a.get(ref + 16, 'Q')[0] - p.a.obase
                    other = p.a.alloc(120)
                    p.a.buf[other:other + 120] = p.a.buf[col:col + 120]
                    p.a.put(other + 8, 'H', 9)
                    p.a.ptr(ref + 16, other)
                p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
                p.task([f], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
                self.host.send_query(qid, p)
                end = self.host.wait_end(qid, timeout=WAIT)
                refused = end.kind == pi.QD_ABORT_DONE and end.oid == pi.REASON_OTHER_QEF_ERR
                failed = end.kind == pi.QD_END_QUERY and end.oid & pi.STATUS_ERROR
                self.assertTrue(refused or failed, (end.kind, end.oid, self.node.tail()))
        # The node runs on.
        p = pi.ScanPlan()
        nullable = [a[2] for a in self.AGGS]
        s = self.sender(p, 781, len(self.AGGS), nullable)
        f = p.scalar_aggregation(OID, IN_COLS, self.AGGS, out_relid=781)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([f], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
        end, rows = self.run_query(520, p)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(rows, [self.reference()])


if __name__ == '__main__':
    unittest.main()
