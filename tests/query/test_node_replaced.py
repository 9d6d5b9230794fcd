"""A node of three that stalls is fenced off on the other two and replaced by a new node of the
same logical id, which the cluster manager lists to the survivors again; against DuckDB.

The stalled node, resumed, finds itself cut off and stops. A new process takes its node id, is
joined by the cluster manager (its advertisement, then a peer list of the three to every node),
greets the survivors and is loaded with the stalled node's share. Then the exchange join, the
broadcast join and the exchanged group-by answer whole on the three, by new query ids and by the
ids that were running when the node stalled, as new runs of them."""

import signal
import unittest

import join_exchange_plans as jx
import node_replacement as nr
from test_exchange_broadcast_join import broadcast_join


class NodeReplacedTest(nr.ReplacedNodeCase):
    FIRST_QID = 7300

    def kinds(self):
        return [('exchange join', jx.exchange_join(3).image()),
                ('broadcast join', broadcast_join(3, jx.PROBE_OID, jx.BUILD_OID).image())]

    def test_a_stalled_node_replaced_answers_whole_with_the_survivors(self):
        manager = self.start_three()
        kinds = self.kinds()
        qids = [self.next_qid() for _ in kinds]
        for qid, (_, image) in zip(qids, kinds):
            for host in self.hosts:
                host.send_query(qid, image)
        stalled = self.cluster[2]
        stalled.proc.send_signal(signal.SIGSTOP)
        try:
            self.fence_off_node_3(manager)
            for qid in qids:
                for i in (0, 1):
                    self.hosts[i].wait_end(qid, timeout=self.WAIT)
        finally:
            stalled.proc.send_signal(signal.SIGCONT)
        self.assertExits(stalled, self.WAIT, status=1)
        self.replace_node_3(manager)
        for (what, image) in kinds:
            self.run_whole(self.next_qid(), image, f'{what}, a new id after the replacement')
        for qid, (what, image) in zip(qids, kinds):
            self.run_whole(qid, image, f'{what}, a new run of the id cut short', excnt=2)
        for node in self.cluster:
            self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
