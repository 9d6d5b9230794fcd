"""A group-by that spills nearly every row, pass after pass, writes its informational lines per
partition, not per row, and still answers Python's sums.

SELECT k, SUM(v), COUNT(v) GROUP BY k over 20000 rows of 50 keys on one core of one node, in
tables of 4 buckets, with every component's INFO lines on (as every test node has them): each
pass opens at most 4 groups and spills the rest of its rows, so a line per inserted or spilled
row would be tens of thousands of lines for one query. Each flushed table writes one line that
counts the groups it opened and the rows it spilled; over the query the groups opened add up to
the keys, each opened once."""

import re
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
from group_sums import add_up

OID = 4637
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True)]
HT_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
AGGS = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)]
HT_RELID, SPILL_RELID, HT_OUT = 787, 788, 910
GROUPS, ROWS = 50, 20000
FLUSHED = re.compile(r'group-by partition flushed: (\d+) groups opened, (\d+) rows spilled '
                     r'\((\d+) by hash, (\d+) by key\)')


def rows():
    return [(i * 17 % GROUPS - 20, None if i % 7 == 0 else i % 1001 - 500) for i in range(ROWS)]


def plan():
    p = pi.ScanPlan()
    send = p.send_result([(HT_RELID, HT_COLS)], out_relid=HT_OUT, is_base=0)
    g = p.group_by(OID, IN_COLS, [1], AGGS, 4, ht_relid=HT_RELID, spill_relid=SPILL_RELID,
                   dist=pi.DIST_REPLICATED, overflow=True)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
    return p


class GroupBySpillLogTest(qf.QueryCase):
    WAIT = 120.0
    CORES = 2

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True)], None, rows(),
                         rows_per_chunk=512, vb_size=8192)]

    def test_one_line_per_flushed_table(self):
        self.start_nodes(1)
        want = {}
        for k, v in rows():
            s, n = want.get(k, (None, 0))
            want[k] = (s, n) if v is None else (v if s is None else s + v, n + 1)
        before = len(self.node.log())
        self.assertEqual(add_up(self.run_plan(plan())), want)
        text = self.node.log()[before:]
        per_row = text.count('VXLMQXOP_GRPBY_ACTION_')
        self.assertEqual(per_row, 0, f'{per_row} lines of single rows')
        flushed = [tuple(int(x) for x in m.groups()) for m in FLUSHED.finditer(text)]
        self.assertGreater(len(flushed), GROUPS // 4 - 1, 'a spilling group-by flushes a table per pass')
        self.assertLess(len(flushed), ROWS // 100)
        self.assertEqual(sum(f[0] for f in flushed), GROUPS)
        for opened, spilled, by_hash, by_key in flushed:
            self.assertLessEqual(opened, 4)
            self.assertEqual(spilled, by_hash + by_key)
        # The last pass spills nothing; the first spills every row of the keys it had no bucket for.
        self.assertEqual(flushed[-1][1], 0)


if __name__ == '__main__':
    unittest.main()
