"""A host runs a query id again as a writer that makes a table, and withdraws it once it has made
the table while its answers still wait on the node: the withdrawal leaves the writer's END_QUERY,
the host's only word that the table is there, also when an earlier run of that id, ended on the
node, is still kept there for its bar.

The host reads nothing until the end: the first run (a reader of the whole source table, over a
seven megabytes of rows) ends on the node with its answer queued there, the writer, the same query id
sent again, makes its table and ends behind it, then the host soft-aborts that id. Read at last,
the host has both runs' answers whole: the reader's rows and END_QUERY, and the writer's END_QUERY
(status OK), and the table reads whole. A node that took the abort for the earlier run purged every
answer of the id queued for the host, the writer's END_QUERY among them, while the table stood.
"""

import socket
import unittest

import host_client as hc
import plan_image as pi
import promotion_fixture as pf
import query_fixture as qf
from query_client import QueryClient

WAIT = 60.0
SRC = 4971
ROWS = 600000
K = 5


def rows():
    return [(i, (i * 7919) % 100003 - 50000) for i in range(ROWS)]


class RerunWriterAbort(qf.QueryCase):
    WAIT = WAIT
    CORES = 2
    FIRST_QID = 4970

    @classmethod
    def tables(cls):
        return [qf.Table(None, SRC, [hc.IntegerColumn(4), hc.IntegerColumn(8)], None, rows(),
                         rows_per_chunk=4000, vb_size=16384)]

    def test_a_withdrawn_rerun_that_made_a_table_keeps_its_answer(self):
        self.start_nodes(1)
        host = QueryClient(self.node)
        self.endpoints.append(host)
        # A small receive buffer keeps the node's answers waiting on the node, not in the kernel.
        host.listener.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        qid, oid = 4975, 4980
        # A run's profile line comes once it has left the node's registry: the same id may then
        # come again.
        left = f' qid={qid} fr_id='
        host.send_query(qid, pf.reader_plan(SRC))
        self.node.wait_log(left, timeout=WAIT, count=1)
        host.send_query(qid, pf.writer_plan(SRC, [(oid, K)]))
        self.node.wait_log(left, timeout=WAIT, count=2)
        host.soft_abort(qid)
        # The abort has been taken once a later query of the host's connection has been answered.
        host.send_query(qid + 1, pf.reader_plan(oid))
        qf.pump_slowly([host], lambda: qf.ended(host, qid + 1) is not None, WAIT, 'the reader of the table',
                       self.node.tail, pause=0)
        ends = [(a.kind, a.oid) for a in host.answers(qid) if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
        self.assertEqual(ends, [(pi.QD_END_QUERY, pi.STATUS_OK)] * 2, self.node.tail())
        got = sorted(tuple(r) for pk in host.results(qid) for r in pk.rows)
        self.assertEqual(got, sorted(rows()))
        end = qf.ended(host, qid + 1)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        made = sorted(tuple(r) for pk in host.results(qid + 1) for r in pk.rows)
        self.assertEqual(made, [(i, v * K) for i, v in rows()])


if __name__ == '__main__':
    unittest.main()
