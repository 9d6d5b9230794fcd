"""A host that goes away costs only its own queries: two hosts query one node (4 worker cores,
joined as logical node 1 beside logical node 2, played by the test); one of them closes its
query connection or its result listener while its queries run (either withdraws them), and the
node goes on serving the other, whose queries end OK with the right rows."""

import unittest

import visk as v
import node_cases as nc
import plan_image as pi
import host_plans as hp
from query_client import QueryClient

# Every row of the table the life tests load, as the scan sends it.
TABLE_ROWS = sorted((i, 2 * i) for i in range(10))


class HostCloseTest(nc.HostCase):
    peers = 2

    def setUp(self):
        super().setUp()
        self.other = QueryClient(self.node)
        self.endpoints.append(self.other)

    def start_waiting(self, host, qids):
        """Queries that run until logical node 2 ends relation 900 for them."""
        for qid in qids:
            host.send_query(qid, self.network_plan())
        self.peer.wait(lambda: {e.qid for e in self.peer.end_rels()} >= set(qids), hp.WAIT,
                       f'END_REL of queries {qids}', describe=self.node.tail)

    def assert_other_host_served(self, waiting_qid, scan_qid):
        """The other host's waiting query ends OK once node 2 ends its relation, and a new scan
        returns the table."""
        self.assertTrue(self.node.running, self.node.tail())
        self.peer.send_end_rel(self.to_node, waiting_qid, 900, 2)
        end = self.other.wait_end(waiting_qid)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.other.send_query(scan_qid, hp.single_task_plan())
        end = self.other.wait_end(scan_qid)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        rows = sorted(r for p in self.other.results(scan_qid) for r in p.rows)
        self.assertEqual(rows, TABLE_ROWS)

    def test_host_closing_its_connection_and_listener_withdraws_its_queries(self):
        self.start_waiting(self.host, (71, 72))
        self.start_waiting(self.other, (81,))
        self.host.close()
        self.wait_line('of its queries withdrawn, the node goes on')
        self.assertEqual(self.node.count('2 of its queries withdrawn'), 1, self.node.tail())
        # Both are gone from the node, without an answer to anyone.
        self.wait_cleanups(2)
        for qid in (71, 72):
            self.assertEqual(self.node.count(f'[trigger_abort]:  vexal qid= {qid}'), 1)
        self.assert_other_host_served(81, 82)
        self.assertEqual(self.other.answers(71) + self.other.answers(72), [])
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())

    def test_host_closing_only_its_connection_withdraws_its_queries(self):
        self.start_waiting(self.host, (73,))
        self.start_waiting(self.other, (83,))
        self.host.conn.close()
        self.wait_line('1 of its queries withdrawn, the node goes on')
        self.wait_cleanups(1)
        self.host.settle(0.5)
        self.assertEqual(self.host.answers(73), [])
        self.assert_other_host_served(83, 84)

    def test_host_closing_only_its_listener_loses_its_answers(self):
        # The query connection stays, but the answer connection goes: the query is withdrawn.
        self.start_waiting(self.host, (75,))
        self.start_waiting(self.other, (85,))
        self.host.listener.close()
        self.wait_line('[trigger_abort]:  vexal qid= 75')
        self.peer.send_end_rel(self.to_node, 75, 900, 2)
        self.wait_cleanups(1)
        self.assert_other_host_served(85, 86)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())

    def test_host_whose_hello_names_no_other_listed_node_is_a_host(self):
        # A hello naming a node the peer list does not hold, or this node itself (from this
        # node's own address), makes no connection the cluster's: its end withdraws the queries
        # it sent, and the node goes on.
        cases = {'a node not listed': (9, 91), 'this node': (self.node.node_id, 92)}
        for k, (case, (node_id, qid)) in enumerate(cases.items(), 1):
            with self.subTest(case):
                host = QueryClient(self.node)
                self.endpoints.append(host)
                host.send_raw_frame(v.expected_hello(node_id))
                self.start_waiting(host, (qid,))
                host.close()
                self.wait_line(f'[trigger_abort]:  vexal qid= {qid}')
                # The withdrawal's line follows the abort's: wait for it, then it is there once.
                self.wait_line('1 of its queries withdrawn', k)
                self.assertEqual(self.node.count('1 of its queries withdrawn'), k, self.node.tail())
                self.wait_cleanups(k)
                self.assertTrue(self.node.running, self.node.tail())
        self.start_waiting(self.other, (93,))
        self.assert_other_host_served(93, 94)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())


if __name__ == '__main__':
    unittest.main()
