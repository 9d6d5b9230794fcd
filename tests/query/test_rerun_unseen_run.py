"""A join whose sides travel between three nodes, run twice under one query id: the first run A
reaches nodes 1 and 3 only (node 2 never gets it, as when the host's frame to it is lost), and
they send node 2 their partitions of A before they end A without node 2's rows. The host then
sends the second run B, the same plan with the two tables' roles swapped, to every node under the
next execution count of the id. Node 2 never ran A, so what nodes 1 and 3 sent it of A waits
there as traffic for a query it does not run; B, another run of the id, must not take those rows
for its own: every node ends B OK with B's rows, and a join of another id afterwards is whole on
every node."""

import time
import unittest

import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf

QID = 6171
WAIT_S = 2


class RerunUnseenRunTest(jx.Partition0JoinCase):
    def run_join(self, qid, plan, which=(0, 1, 2), excnt=1):
        """Sends plan as qid (run excnt) to the nodes of which; each ends it; the OK ones' rows
        by node."""
        for i in which:
            self.hosts[i].send_query(qid, plan, excnt=excnt)
        got = {}
        for i in which:
            end = self.hosts[i].wait_end(qid, timeout=self.WAIT)
            if (end.kind, end.oid) == (pi.QD_END_QUERY, pi.STATUS_OK):
                got[i] = qf.host_rows(self.hosts[i], qid)
        return got

    def test_an_unseen_earlier_runs_traffic_never_reaches_the_next_run_of_the_id(self):
        self.start_nodes(3, node_args=('-w', str(WAIT_S)))
        a = jx.exchange_join(3).image()
        b = jx.exchange_join(3, probe_oid=jx.BUILD_OID, build_oid=jx.PROBE_OID).image()
        # Nodes 1 and 3 wait for node 2's partitions past the bound and end A without them.
        ended_a = self.run_join(QID, a, which=(0, 2))
        self.assertEqual(ended_a, {}, 'A ended OK without node 2')
        for host in self.hosts:
            host.forget()
        got = self.run_join(QID, b, excnt=2)
        whole_b = self.join_rows(jx.BUILD_OID, jx.PROBE_OID)
        in_b = set(whole_b)
        for i, rows in got.items():
            stray = [r for r in rows if r not in in_b]
            self.assertEqual(stray[:5], [], f'node {i + 1} answered rows not of B: {self.cluster[i].tail()}')
        self.assertEqual(sorted(got), [0, 1, 2], 'B did not end OK on every node')
        qf.assert_same_rows(self, [r for rows in got.values() for r in rows], whole_b, 'B')
        for host in self.hosts:
            host.forget()
        time.sleep(WAIT_S + 1)
        after = self.run_join(QID + 1, a)
        self.assertEqual(sorted(after), [0, 1, 2], 'a later join did not end OK on every node')
        qf.assert_same_rows(self, [r for rows in after.values() for r in rows],
                            self.join_rows(jx.PROBE_OID, jx.BUILD_OID), 'join after')


if __name__ == '__main__':
    unittest.main()
