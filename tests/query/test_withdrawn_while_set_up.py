"""A query that another node withdraws, having answered its host with an error, while this node
(4 worker cores, logical node 1 beside a played logical node 2) sets its tasks up: its end says
that another node withdrew it, never that a task of its plan cannot run here.

The withdrawal sets the query's ERROR at once and its abort waits behind the task actors' replies
to the set-up. Once they had all replied the node saw ERROR and logged "a task of the plan cannot
run on this node", which sends an operator looking for a fault of the plan on a node that has
none. Each query is withdrawn a little later after its QUERY frame than the one before, so that
the withdrawals fall before, during and after the set-up: every query ends, answered, and no line
blames the plan.
"""

import struct
import time
import unittest

import visk as v
import plan_image as pi
import query_fixture as qf

WAIT = 60.0
QUERIES = 300
ANSWERED = 1  # the withdrawing node answered its host: the run ends with ERROR here too


class WithdrawnWhileSetUpTest(qf.WaitingQueryCase):
    TABLE, TABLE_ROWS = 5300, [(i, 3 * i + 1) for i in range(64)]

    def test_a_withdrawal_during_the_set_up_is_told_as_one(self):
        node2 = self.connect(self.node, v.Q_SETUP)
        node2.send_frame(v.expected_hello(2))
        qids = range(700, 700 + QUERIES)
        for n, qid in enumerate(qids):
            self.host.send_query(qid, self.waiting)
            time.sleep(0.00002 * (n % 50))
            node2.send_frame(struct.pack('<IIQ', 64, pi.MSG_TYPE_QUERY_SOFT_ABORT, 16) + pi.rqid(qid, 0, 1)
                             + struct.pack('<QB', pi.HOST_PID, ANSWERED))
            end = self.host.wait_end(qid, timeout=WAIT)
            self.assertTrue(end.kind == pi.QD_ABORT_DONE or end.oid & pi.STATUS_ERROR, (end, self.node.tail()))
            self.node.wait_log('Done with query cleanup', WAIT, n + 1)
        text = self.node.log()
        blamed = [qid for qid in qids if f'Query {qid} refused: a task of the plan cannot run on this node' in text]
        self.assertEqual(blamed, [], self.lines_of(text, blamed))
        # Each withdrawal is told as one, wherever it met the query.
        told = ['Query {} refused: another node withdrew it while its tasks were set up',
                'Query {} ended with ERROR: another node ended this run with an error and withdrew it',
                # Come before the query, it is noted for the run still to come.
                f'Relation {self.NET_REL} of query {{}} refused: another node refused this run']
        untold = [qid for qid in qids if not any(t.format(qid) in text for t in told)]
        self.assertEqual(untold, [], self.lines_of(text, untold))

    @staticmethod
    def lines_of(text, qids):
        return '\n'.join(line for line in text.splitlines() if any(f'uery {qid} ' in line or f'qid= {qid}' in line
                                                                  for qid in qids))


if __name__ == '__main__':
    unittest.main()
