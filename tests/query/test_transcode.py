"""Columns brought to a planned decimal form over TCP: scan -> transcode -> send result plans
on a node of 4 worker cores, the results checked against values computed here with Python's
decimal by DuckDB (the test plays the host database, as in test_scan.py).
Without DuckDB (VXL_DUCKDB_DIR, oracle.py) the test is skipped, under CI=true it fails."""

import random
import unittest

import host_client as hc
import plan_image as pi
import oracle as orc
import query_fixture as qf

OID = 4401
MAXW = 12
ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 1000
VB_SIZE = 8192

COLUMNS = [hc.IntegerColumn(4), hc.DecimalColumn(8, -2, nullable=True), hc.VarcharColumn(MAXW, nullable=True)]
SQL_COLUMNS = [orc.Column('k', 'INTEGER'), orc.Column('d', 'DECIMAL(18, 2)'), orc.Column('s', 'VARCHAR')]
IN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 8 * MAXW, nullable=True, varlen=True)]


def make_rows(n, seed):
    rng = random.Random(seed)
    rows = []
    for _ in range(n):
        dec = None if rng.random() < 0.1 else rng.randint(-10**9, 10**9)
        s = None if rng.random() < 0.2 else 'y' * rng.randint(0, MAXW)
        rows.append((rng.randint(-2**31, 2**31 - 1), dec, s))
    return rows


def as_sql(row):
    """A result row as DuckDB answers it: strings as text."""
    return row[:2] + tuple(None if s is None else s.decode() for s in row[2:])


class TranscodeTest(qf.QueryCase):
    CORES = 4
    WAIT = 60.0   # generous: a loaded 2-core machine

    @classmethod
    def tables(cls):
        rows = [r for part in range(2) for r in make_rows(ROWS_PER_PART, 21 + part)]
        return [qf.Table('t', OID, COLUMNS, SQL_COLUMNS, rows, split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(OID).rows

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

    def run_query(self, p):
        qid = self.next_qid()
        self.host.send_query(qid, p)
        end = self.host.wait_end(qid, timeout=self.WAIT)
        rows = [r for pkt in self.host.results(qid) for r in pkt.rows]
        return end, rows

    def test_integers_and_decimals_are_rescaled_and_strings_passed(self):
        # The integer as a decimal with two places, the decimal with four, the strings as they are.
        pairs = [(1, pi.ScanPlan.TRANS_DSB, 8, -2), (2, pi.ScanPlan.TRANS_DSB, 8, -4), (3, pi.ScanPlan.TRANS_PASS, 0, 0)]
        sql = 'SELECT CAST(k AS DECIMAL(18, 2)), CAST(d AS DECIMAL(18, 4)), s FROM t'
        rows = self.run_plan(self.plan(pairs, 786))
        qf.assert_same_rows(self, list(map(as_sql, rows)), self.ask(sql, ['dec2', 'dec4', 'str']), sql)
        # The decimals travel with the planned exponents: two and four places.
        some = next(r for r in rows if r[1] is not None)
        self.assertEqual(some[0].as_tuple().exponent, -2)
        self.assertEqual(some[1].as_tuple().exponent, -4)

    def test_overflow_and_refusals(self):
        # Integers into one byte overflow: the rows still arrive, with OUT_OF_RANGE.
        end, rows = self.run_query(self.plan([(1, pi.ScanPlan.TRANS_DSB, 1, 0)], 787))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE),
                         self.node.tail())
        self.assertEqual(len(rows), len(self.rows))
        cases = [('global dictionary target', [(1, pi.ScanPlan.TRANS_GDICT, 0, 0)]),
                 ('target of 3 bytes', [(1, pi.ScanPlan.TRANS_DSB, 3, 0)]),
                 ('strings rescaled', [(3, pi.ScanPlan.TRANS_DSB, 8, 0)])]
        for n, (name, pairs) in enumerate(cases):
            with self.subTest(name):
                end, rows = self.run_query(self.plan(pairs, 788 + n))
                self.assert_refused(end)
                self.assertEqual(rows, [])


if __name__ == '__main__':
    unittest.main()
