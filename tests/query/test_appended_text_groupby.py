"""A hash group-by that reads a VARCHAR column of a transaction table by chunks, after a host
transaction appended chunks the query's snapshot does not see, answers DuckDB's groups.

The table's units are born at 1 and the appended ones at APPENDED, after the queries' snapshot:
the last chunks a reader is handed hold no row it sees. The group-by's tables have 4 buckets, so
that most keys spill and the operator reads its overflow relation next, through the same
iterator, whose columns map to other vectors there: an unseen chunk left behind must not be
walked again under that mapping (the node aborted). SELECT k, COUNT(s) GROUP BY k, on one core
and on several, by chunks and by partitions."""

import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf
from group_sums import signed

SCN, APPENDED, APPEND_TX = 10, 40, 900
MAXW = 12
ROWS, CHUNK, APPEND_ROWS, APPEND_CHUNK = 300, 64, 120, 50
GROUPS = 23
# The row id is the table's last column, as a table changed by row id keeps it.
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8), hc.VarcharColumn(MAXW, nullable=True),
           hc.IntegerColumn(8)]   # a, k, s, rid
SQL_COLUMNS = [orc.Column('a', 'BIGINT'), orc.Column('k', 'BIGINT'), orc.Column('s', 'VARCHAR'), orc.Column('rid', 'BIGINT')]
# The group-by reads the table's columns 2 and 3: its own first two columns are other vectors.
IN_COLS = [pi.ResultCol(2, 64), pi.ResultCol(3, 8 * MAXW, nullable=True, varlen=True)]
HT_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]
AGGS = [(pi.AGG_CO, 3, False)]
HT_RELID, SPILL_RELID, HT_OUT = 787, 788, 910
OID = 4701


def row(rid):
    k = (rid * 37) % GROUPS
    s = None if rid % 5 == 0 else 'v' * (rid % MAXW)
    return (-rid, k, s, rid)


def plan(gran, buckets):
    p = pi.ScanPlan()
    send = p.send_result([(HT_RELID, HT_COLS)], out_relid=HT_OUT, is_base=0)
    g = p.group_by(OID, IN_COLS, [2], AGGS, buckets, ht_relid=HT_RELID, spill_relid=SPILL_RELID,
                   overflow=True)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class AppendedTextGroupByTest(qf.QueryCase):
    SCN = SCN

    @classmethod
    def tables(cls):
        return [qf.Table('t', OID, COLUMNS, SQL_COLUMNS, [row(r) for r in range(ROWS)], rows_per_chunk=CHUNK,
                         vb_size=512, trans=qf.Trans())]

    def append(self):
        """One host transaction appending APPEND_ROWS rows at APPENDED, a unit a chunk."""
        rows = [row(ROWS + i) for i in range(APPEND_ROWS)]
        self.loader.begin_update(OID, APPEND_TX)
        for n, at in enumerate(range(0, len(rows), APPEND_CHUNK)):
            part = rows[at:at + APPEND_CHUNK]
            chunk = hc.build_chunk(5001 + n, COLUMNS, part, 512)
            record = hc.ChangeRecord(5001 + n, APPENDED, len(part), txid=APPEND_TX)
            self.loader.send(hc.ver_packet(OID, [record], chunk, hc.CHTY_APPEND)[0])
        self.loader.end_update(OID, APPEND_TX)
        self.loader.end_trans(APPEND_TX, APPENDED)
        self.loader.wait_response(OID, hc.RSP_UPDATED, timeout=self.WAIT)

    def test_unseen_appended_chunks(self):
        want = {k: n for k, n in self.ask('SELECT k, COUNT(s) FROM t GROUP BY k')}
        for cores in (1, 4):
            self.start_nodes(1, cores=cores)
            self.append()
            for name, gran in (('chunks', pi.GRAN_CHUNK), ('partitions', pi.GRAN_PART)):
                for buckets in (4, 1024):
                    with self.subTest(cores=cores, read=name, buckets=buckets):
                        got = {}
                        for r in self.run_plan(plan(gran, buckets)):
                            got[signed(r[0])] = got.get(signed(r[0]), 0) + signed(r[1])
                        self.assertEqual(got, want)


if __name__ == '__main__':
    unittest.main()
