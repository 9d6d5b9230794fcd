"""A host that has its answer and goes away withdraws nothing: hosts on a node (4 worker cores,
logical node 1 beside logical node 2, played by the test) each run a scan, take its END and at
once close their query connection and listener both, or their listener alone, while the node may
still be cleaning the scan up. None of those ends counts a withdrawn query; a last host whose
query still waits for node 2 goes the same way after them, and its one query is withdrawn. A scan
of another host afterwards is whole."""

import re
import unittest

import host_plans as hp
import visk as v
import node_cases as nc
import plan_image as pi
from query_client import QueryClient

ROUNDS = 12
TABLE_ROWS = sorted((i, 2 * i) for i in range(10))
# How each host goes: its query connection and listener, or the listener its answers go to.
CLOSERS = (('connection and listener', lambda host: host.close()),
           ('listener', lambda host: host.listener.close()))


class AnsweredHostCloseTest(nc.HostCase):
    peers = 2

    def scan(self, host, qid):
        host.send_query(qid, hp.single_task_plan())
        end = host.wait_end(qid)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        return sorted(r for p in host.results(qid) for r in p.rows)

    def test_hosts_going_after_their_answers_withdraw_nothing(self):
        for k, (what, close) in enumerate(CLOSERS):
            with self.subTest(closed=what):
                first = 1000 * (k + 1)
                since = len(self.node.log())
                for i in range(ROUNDS):
                    host = QueryClient(self.node)
                    self.endpoints.append(host)
                    self.assertEqual(self.scan(host, first + i), TABLE_ROWS)
                    close(host)
                last = QueryClient(self.node)
                self.endpoints.append(last)
                waiting = first + 999
                last.send_query(waiting, self.network_plan())
                self.peer.wait(lambda: waiting in {e.qid for e in self.peer.end_rels()}, hp.WAIT,
                               f'END_REL of query {waiting}', describe=self.node.tail)
                close(last)
                self.wait_line(f'[trigger_abort]:  vexal qid= {waiting}')

                def withdrawn():
                    counts = re.findall(r'(\d+) of its queries withdrawn', self.node.log()[since:])
                    return [int(n) for n in counts if n != '0']

                v.wait_until(withdrawn, hp.WAIT, 'the waiting query withdrawn',
                             describe=self.node.tail)
                # Only the waiting query was withdrawn: no answered scan, whatever its
                # cleanup's stage.
                self.assertEqual(withdrawn(), [1], self.node.tail())
                log = self.node.log()[since:]
                for i in range(ROUNDS):
                    self.assertIsNone(re.search(rf'vexal qid= {first + i}\b', log), self.node.tail())
        self.assertEqual(self.scan(self.host, 9000), TABLE_ROWS)


if __name__ == '__main__':
    unittest.main()
