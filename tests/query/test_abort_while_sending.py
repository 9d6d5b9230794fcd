"""A host that soft-aborts a query while its rows still flow and sends the same id again right
behind the abort (same execution count). A soft abort is never answered, and the rows of both
runs carry the same id: what the host reads after its abort it takes for the next run's. So once
the node takes the abort, nothing more of the aborted run may go out than the host's socket
already holds, and the next run sends only once the aborted one has stopped.

One node (2 worker cores) holds two tables of disjoint values, a (1,200,000 rows, the first
run's) and b (the second run's), so every row the host reads says which run sent it. The host's
answer connection takes a few KB at a time and the host does not read while A runs, so most of
A waits in the node. It soft-aborts A, sends B (a scan of b) under the same id, and reads: it got
every row of A before (19 MB it had withdrawn, read as the next run's answer). Now it reads
little of A, every row of a before B's first row, and B ends OK with every row of b, once each.

Environment: VXL_DUCKDB_DIR (oracle.py) for the rows; without DuckDB the test is skipped, under
CI=true it fails.
"""

import time
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

A_OID = 4811
B_OID = 4812
A_ROWS = [(i, 7 * i) for i in range(1200000)]
B_ROWS = [(-1 - i, -3 * i) for i in range(20000)]
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]
ROUNDS = 3


def scan_plan(oid):
    p = pi.ScanPlan()
    op = p.send_result([(oid, COLS)])
    p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
    return p.image()


class AbortWhileSendingTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        def table(name, oid, rows):
            return qf.Table(name, oid, [hc.IntegerColumn(8), hc.IntegerColumn(8)],
                            [orc.Column('k', 'BIGINT'), orc.Column('v', 'BIGINT')], rows,
                            rows_per_chunk=2000, vb_size=65536)
        return [table('a', A_OID, A_ROWS), table('b', B_OID, B_ROWS)]

    def test_no_row_of_an_aborted_run_comes_after_the_next_runs_rows(self):
        self.start_nodes(1)
        # A small receive buffer: the node's answers queue up behind it.
        host = qf.SlowHost(self.node)
        self.endpoints.append(host)
        self.host = host
        a, b = scan_plan(A_OID), scan_plan(B_OID)
        want_b = self.ask('SELECT k, v FROM b')
        for qid in range(7100, 7100 + ROUNDS):
            with self.subTest(qid=qid):
                self.host.send_query(qid, a)
                # Unread meanwhile, the answer connection fills and the rest of A waits in the
                # node.
                self.node.wait_log(f'Executing query: qid={qid},', self.WAIT)
                time.sleep(0.3)
                self.host.soft_abort(qid)
                self.host.send_query(qid, b)

                def b_ended():
                    got = self.host.answers(qid)
                    return (got and got[-1].kind != pi.QD_DATA_PKT and
                            sum(1 for p in self.host.results(qid) for r in p.rows if r[0] < 0) >= len(B_ROWS))
                self.host.listener.wait(b_ended, self.WAIT, f'the end of the second run of query {qid}',
                                        describe=self.node.tail)
                self.host.settle(0.2)
                end = self.host.answers(qid)[-1]
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                rows = [tuple(r) for p in self.host.results(qid) for r in p.rows]
                first_b = next(i for i, r in enumerate(rows) if r[0] < 0)
                late_a = [r for r in rows[first_b:] if r[0] >= 0]
                self.assertEqual(len(late_a), 0, f'{len(late_a)} rows of the aborted run after the next run began')
                qf.assert_same_rows(self, rows[first_b:], want_b, f'query {qid}, second run')
                # What the node had queued for the host and not begun to write goes at the abort
                # (also of a run that had ended): the host reads only what its socket held (a few
                # MB at most), never the rest of the table.
                self.assertLess(first_b, len(A_ROWS) // 2, 'rows of the aborted run read')
                self.host.forget()
        self.assertRunning(self.node)


if __name__ == '__main__':
    unittest.main()
