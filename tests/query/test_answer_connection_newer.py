"""The loss of a host's answer connection withdraws the queries answered on it, and only those:
a query whose answers go on a newer connection to the same listener runs on.

Three nodes of 2 worker cores; the test's queries are of nodes 1 and 2, whose reader of a
broadcast relation waits on node 1 until node 2 has run the query too. A host of node 1 sends
such a query to node 1 alone: it waits there, having sent the host nothing, and the node's
answer connection to the host's listener opens at its start. The host ends that connection (an
orderly close, or a reset) and at once sends a second query naming the same listener. The node
sees the loss only after it took the second query (it finds the connection gone when it next
looks, or when it opens the second query's), so the second query is among the queries it holds
for that listener when it withdraws those of the lost connection, and it waits on node 1
meanwhile. The first query is withdrawn though it was cut before its first answer, and nothing
of it reaches the host; the second, sent to node 2 once the loss is logged, ends OK on node 1
with every row, answered on a new connection to the listener.
"""

import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
from query_client import QueryClient, end_connection

OID = 5241
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]
ROWS = [(i, 3 * i - 7) for i in range(30)]
NET_REL = 900
# The line of an answer connection's loss, and the number of queries it withdrew.
LOSS = 'bytes of answers, '


def waiting_plan():
    """A query of nodes 1 and 2: each broadcasts its share of the table as relation 900, and its
    reader, which sends 900's first column to the host, waits for both nodes' END_REL."""
    return pi.broadcast_reader_plan(OID, COLS, [pi.ResultCol(1, 64)], net_rel=NET_REL).image()


class NewerAnswerConnectionTest(qf.QueryCase):
    FIRST_QID = 9400

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [hc.IntegerColumn(8), hc.IntegerColumn(8)], None, ROWS)]

    def test_a_query_answered_on_a_newer_connection_survives_the_loss_of_the_older(self):
        self.start_nodes(3)
        node = self.node
        shares = self.table(OID).split(3, ROWS)
        first_column = sorted((r[0],) for k in (0, 1) for _, rows in shares[k] for r in rows)
        for i, (how, reset) in enumerate((('closed', False), ('reset', True))):
            with self.subTest(how):
                host = QueryClient(node)
                self.endpoints.append(host)
                pid = 0x5400 + i
                cut_short, newer = self.next_qid(), self.next_qid()
                losses = node.count(LOSS)
                aborts = node.count(f'[trigger_abort]:  vexal qid= {cut_short}\n')
                host.send_query(cut_short, waiting_plan(), pid=pid)
                node.wait_log(f'qid={cut_short} fr=0 oid={NET_REL} end_cnt = 1', self.WAIT)
                host.listener.wait(lambda: host.listener.conns, self.WAIT, 'the answer connection')
                host.settle(0.2)
                self.assertEqual(host.answers(cut_short), [], 'the query is cut before its first answer')
                end_connection(host.listener, host.listener.conns[0], reset)
                host.send_query(newer, waiting_plan(), pid=pid)
                # The loss withdraws the query that was given the lost connection, not the newer.
                node.wait_log(LOSS, self.WAIT, losses + 1)
                loss = [line for line in node.log().splitlines() if LOSS in line][losses]
                self.assertIn(f'{LOSS}1 of its queries withdrawn', loss, node.tail())
                # Node 2 runs the newer query now: it ends on both, whole.
                self.hosts[1].send_query(newer, waiting_plan(), pid=pid)
                for h, n in ((host, node), (self.hosts[1], self.cluster[1])):
                    end = h.wait_end(newer, timeout=self.WAIT)
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), n.tail())
                    self.assertEqual(sorted(r for pk in h.results(newer) for r in pk.rows), first_column)
                self.assertEqual(len(host.listener.conns), 2)
                # The query of the lost connection was withdrawn, once, and nothing of it came.
                node.wait_log(f'[trigger_abort]:  vexal qid= {cut_short}\n', self.WAIT, aborts + 1)
                host.settle(0.5)
                self.assertEqual(host.answers(cut_short), [], node.tail())
        for n in self.cluster:
            self.assertEqual(n.count('the node stops'), 0, n.tail())


if __name__ == '__main__':
    unittest.main()
