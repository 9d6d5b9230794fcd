"""A node that stalls (SIGSTOP) in the middle of a join whose sides travel between three nodes,
while the host runs another join under the same id: the stalled node's rows of the first run
must never complete the second run on the other nodes.

The host stops node 2 and sends join A to every node. Nodes 1 and 3 wait for node 2's
partitions past their bound for a network input (2 s here) and end A without it. The host then
sends join B, the same plan with the two tables' roles swapped, under the same id to every node,
and node 2 resumes: it reads A first and sends its partitions of A. On nodes 1 and 3 an answer
of B that ends OK holds B's rows of that node, never rows of A. Before B the host may withdraw A
(soft abort) on every node: node 2 then withdraws A from the other nodes, too late for them.
Either way nodes 1 and 3 end B, and a join of another id afterwards is whole on every node.

When node 2 is still in A as it resumes (it took A first and waits in it), it takes the host's
withdrawal of A then and withdraws A on nodes 1 and 3 while B runs there: they cannot tell which
run the withdrawal is of, having run A themselves, and end B answered rather than in silence."""

import signal
import time
import unittest

import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf

QID = 6161
WAIT_S = 2


class LatePeerRerunTest(jx.Partition0JoinCase):
    def ok_answers(self, which, timeout):
        """For each node of which (indexes) that ends QID OK within timeout, its rows; every one
        of them ends it in that time."""
        got = {}
        for i in which:
            end = self.hosts[i].wait_end(QID, timeout=timeout)
            if (end.kind, end.oid) == (pi.QD_END_QUERY, pi.STATUS_OK):
                got[i] = qf.host_rows(self.hosts[i], QID)
        return got

    def assert_ended_with_b_rows_only(self, which):
        """Each node of which (indexes) ends QID; one that ends it OK answered rows of B only."""
        whole_b = set(self.join_rows(jx.BUILD_OID, jx.PROBE_OID))
        for i, rows in self.ok_answers(which, self.WAIT).items():
            stray = [r for r in rows if r not in whole_b]
            self.assertEqual(stray[:5], [], f'node {i + 1} answered rows not of B: {self.cluster[i].tail()}')

    def assert_join_whole(self, qid, plan):
        """Join plan, sent as query qid to every node, ends OK on each with every row."""
        got = []
        for host in self.hosts:
            host.send_query(qid, plan)
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(qid, timeout=self.WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
            got += qf.host_rows(host, qid)
        qf.assert_same_rows(self, got, self.join_rows(jx.PROBE_OID, jx.BUILD_OID), 'join after')

    def run_b_after_a_stalled(self, soft_abort):
        self.start_nodes(3, node_args=('-w', str(WAIT_S)))
        nodes, hosts = self.cluster, self.hosts
        a = jx.exchange_join(3).image()
        b = jx.exchange_join(3, probe_oid=jx.BUILD_OID, build_oid=jx.PROBE_OID).image()
        # Node 2 stops before the host sends A: stopped only after it, node 2 could take A and
        # send its partitions while the test waited for a core (a loaded machine), and nodes 1
        # and 3 then ended A OK. A waits for node 2 in its connection.
        nodes[1].proc.send_signal(signal.SIGSTOP)
        try:
            for host in hosts:
                host.send_query(QID, a)
            for i in (0, 2):
                end = hosts[i].wait_end(QID, timeout=self.WAIT)
                self.assertNotEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), nodes[i].tail())
            if soft_abort:
                for host in hosts:
                    host.soft_abort(QID)
            for host in hosts:
                host.forget()
                host.send_query(QID, b)
            for i in (0, 2):
                nodes[i].wait_log(f'Executing query: qid={QID},', self.WAIT, 2)
            # Nodes 1 and 3 have set B up and sent their partitions of it.
            time.sleep(1.0)
        finally:
            nodes[1].proc.send_signal(signal.SIGCONT)
        self.assert_ended_with_b_rows_only((0, 2))
        # Every node ends; a later query of the id runs whole on every node.
        for node in nodes:
            self.assertEqual(node.count('the node stops'), 0, node.tail())
        for host in hosts:
            host.forget()
        time.sleep(WAIT_S + 1)
        self.assert_join_whole(QID + 1, a)

    def test_a_late_withdrawal_of_an_earlier_run_ends_the_later_one_answered(self):
        # Node 2 takes A first and waits in it for the other nodes' partitions (no bound for a
        # network input: it is still in A when it resumes, and a run that waits for a node that
        # never sends waits for ever); it stops, nodes 1 and 3 run A and end it, the host
        # withdraws A everywhere and sends B. Node 2 resumes, takes the host's withdrawal of A
        # and withdraws A on nodes 1 and 3, where B runs: each of them ends B, and its host
        # hears of it (it waited for ever when B ended there without a word). Ended so, B is
        # withdrawn on the other nodes too: node 2, which runs B after A, waited for ever for
        # the rows of nodes 1 and 3 when they ended B without telling it.
        self.start_nodes(3, node_args=('-w', '0'))
        nodes, hosts = self.cluster, self.hosts
        a = jx.exchange_join(3).image()
        b = jx.exchange_join(3, probe_oid=jx.BUILD_OID, build_oid=jx.PROBE_OID).image()
        hosts[1].send_query(QID, a)
        nodes[1].wait_log('Sending VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA', self.WAIT)
        nodes[1].proc.send_signal(signal.SIGSTOP)
        try:
            for i in (0, 2):
                hosts[i].send_query(QID, a)
            for i in (0, 2):
                hosts[i].wait_end(QID, timeout=self.WAIT)
            for host in hosts:
                host.soft_abort(QID)
            for host in hosts:
                host.forget()
                host.send_query(QID, b)
            for i in (0, 2):
                nodes[i].wait_log(f'Executing query: qid={QID},', self.WAIT, 2)
            time.sleep(1.0)
        finally:
            nodes[1].proc.send_signal(signal.SIGCONT)
        self.assert_ended_with_b_rows_only((0, 2))
        # Node 2 ends B too (or answers A, whose other nodes' rows reached it before the host's
        # withdrawal did: the host cannot tell that answer from B's, the id being the same).
        hosts[1].wait_end(QID, timeout=self.WAIT)
        for node in nodes:
            self.assertEqual(node.count('the node stops'), 0, node.tail())
        for host in hosts:
            host.forget()
        time.sleep(1)
        self.assert_join_whole(QID + 1, a)

    def test_a_stalled_nodes_rows_never_complete_a_later_run_of_the_id(self):
        self.run_b_after_a_stalled(soft_abort=False)

    def test_a_stalled_nodes_rows_never_complete_a_run_after_the_hosts_withdrawal(self):
        self.run_b_after_a_stalled(soft_abort=True)


if __name__ == '__main__':
    unittest.main()
