"""A host that has its answer and goes away withdraws nothing: hosts on a node (4 worker cores,
logical node 1 beside logical node 2, played by the test) each run a scan, take its END and
close at once, their query connection and listener both, while the node may still be cleaning
the scan up. None of those ends counts a withdrawn query; a last host whose query still waits
for node 2 closes after them and its one query is withdrawn. A scan of another host afterwards
is whole."""

import re
import unittest

import host_plans as hp
import node_cases as nc
import plan_image as pi
from query_client import QueryClient

ROUNDS = 12
TABLE_ROWS = sorted((i, 2 * i) for i in range(10))


class AnsweredHostCloseTest(nc.HostCase):
    peers = 2

    def scan(self, host, qid):
        host.send_query(qid, hp.single_task_plan())
        end = host.wait_end(qid)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        return sorted(r for p in host.results(qid) for r in p.rows)

    def test_hosts_closing_after_their_answers_withdraw_nothing(self):
        for i in range(ROUNDS):
            host = QueryClient(self.node)
            self.endpoints.append(host)
            self.assertEqual(self.scan(host, 300 + i), TABLE_ROWS)
            host.close()
        last = QueryClient(self.node)
        self.endpoints.append(last)
        last.send_query(399, self.network_plan())
        self.peer.wait(lambda: 399 in {e.qid for e in self.peer.end_rels()}, hp.WAIT,
                       'END_REL of query 399', describe=self.node.tail)
        last.close()
        self.wait_line('1 of its queries withdrawn, the node goes on')
        self.wait_line('[trigger_abort]:  vexal qid= 399')
        # Only the waiting query was withdrawn: no answered scan, whatever its cleanup's stage.
        withdrawn = [int(n) for n in re.findall(r'(\d+) of its queries withdrawn', self.node.log())]
        self.assertEqual([n for n in withdrawn if n != 0], [1], self.node.tail())
        for i in range(ROUNDS):
            self.assertEqual(self.node.count(f'[trigger_abort]:  vexal qid= {300 + i}'), 0,
                             self.node.tail())
        self.assertEqual(self.scan(self.host, 400), TABLE_ROWS)


if __name__ == '__main__':
    unittest.main()
