"""Columns brought to a planned decimal form over TCP: scan -> transcode -> send result plans
on a node of 4 worker cores, the results checked against values computed here with Python's
decimal (the test plays the host database, as in test_scan.py)."""

import decimal
import random
import unittest

import visk as v
import host_client as hc
import plan_image as pi
import query_fixture as qf

CORES = 4
WAIT = 60.0   # generous: a loaded 2-core machine
OID = 4401
MAXW = 12
ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 1000
VB_SIZE = 8192

COLUMNS = [hc.IntegerColumn(4), hc.DecimalColumn(8, -2, nullable=True), hc.VarcharColumn(MAXW, nullable=True)]
IN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 8 * MAXW, nullable=True, varlen=True)]


def make_rows(n, seed):
    rng = random.Random(seed)
    rows = []
    for _ in range(n):
        dec = None if rng.random() < 0.1 else rng.randint(-10**9, 10**9)
        s = None if rng.random() < 0.2 else 'y' * rng.randint(0, MAXW)
        rows.append((rng.randint(-2**31, 2**31 - 1), dec, s))
    return rows


class TranscodeTest(v.ClusterTestCase):

    def setUp(self):
        super().setUp()
        qf.start_joined_node(self, CORES)
        parts = [make_rows(ROWS_PER_PART, 21 + part) for part in range(2)]
        self.rows = [r for rows in parts for r in rows]
        qf.load_table(self.loader, OID, [(part, hc.Table(COLUMNS, rows)) for part, rows in enumerate(parts)],
                      ROWS_PER_CHUNK, VB_SIZE, WAIT)

    def plan(self, pairs, out_relid):
        p = pi.ScanPlan()
        outs = []
        for i, (colid, kind, width, _) in enumerate(pairs):
            src = IN_COLS[colid - 1]
            if kind == p.TRANS_DSB:
                outs.append(pi.ResultCol(i + 1, 8 * width, nullable=src.nullable))
            else:
                outs.append(pi.ResultCol(i + 1, src.width, nullable=src.nullable, varlen=src.varlen))
        s = p.send_result([(out_relid, outs)], is_base=0, vbsz=4096)
        t = p.transcode(OID, IN_COLS, pairs, out_relid=out_relid)
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([t], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return p

    def run_query(self, qid, p):
        self.host.send_query(qid, p)
        end = self.host.wait_end(qid, timeout=WAIT)
        rows = [r for pkt in self.host.results(qid) for r in pkt.rows]
        return end, rows

    def test_integers_and_decimals_are_rescaled_and_strings_passed(self):
        # The integer as a decimal with two places, the decimal with four, the strings as they are.
        pairs = [(1, pi.ScanPlan.TRANS_DSB, 8, -2), (2, pi.ScanPlan.TRANS_DSB, 8, -4), (3, pi.ScanPlan.TRANS_PASS, 0, 0)]
        end, rows = self.run_query(600, self.plan(pairs, 786))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        want = sorted((decimal.Decimal(k), None if d is None else decimal.Decimal(d),
                       None if s is None else s.encode()) for k, d, s in self.rows)
        got = sorted(rows)
        self.assertEqual(len(got), len(want))
        self.assertEqual(got, want)
        # The decimals travel with the planned exponents: two and four places.
        some = next(r for r in rows if r[1] is not None)
        self.assertEqual(some[0].as_tuple().exponent, -2)
        self.assertEqual(some[1].as_tuple().exponent, -4)

    def test_overflow_and_refusals(self):
        # Integers into one byte overflow: the rows still arrive, with OUT_OF_RANGE.
        end, rows = self.run_query(601, self.plan([(1, pi.ScanPlan.TRANS_DSB, 1, 0)], 787))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE),
                         self.node.tail())
        self.assertEqual(len(rows), len(self.rows))
        cases = [('global dictionary target', [(1, pi.ScanPlan.TRANS_GDICT, 0, 0)]),
                 ('target of 3 bytes', [(1, pi.ScanPlan.TRANS_DSB, 3, 0)]),
                 ('strings rescaled', [(3, pi.ScanPlan.TRANS_DSB, 8, 0)])]
        for qid, (name, pairs) in enumerate(cases, start=610):
            with self.subTest(name):
                end, rows = self.run_query(qid, self.plan(pairs, 788 + qid - 610))
                refused = end.kind == pi.QD_ABORT_DONE and end.oid == pi.REASON_OTHER_QEF_ERR
                failed = end.kind == pi.QD_END_QUERY and end.oid & pi.STATUS_ERROR
                self.assertTrue(refused or failed, (end.kind, end.oid, self.node.tail()))
                self.assertEqual(rows, [])


if __name__ == '__main__':
    unittest.main()
