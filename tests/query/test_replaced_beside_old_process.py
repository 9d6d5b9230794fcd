"""A node of three stalls, is fenced off on the other two and replaced by a new process at the
same address while the old one is still stopped; against DuckDB.

The cluster manager lists the new process to the survivors at the address the old one had. The
old process then ends: resumed, it finds itself cut off and stops; or it is killed. Either way
its connections to the survivors end.
Those connections greeted the survivors before the fence: they are the fenced process's, not the
listed node's, and their end must not stop the survivors as the loss of a peer would. The three
then answer the exchange join whole, by a new id and by the id that was running at the stall
(as a new run of it), both right after the replacement and after the old process is gone."""

import signal
import unittest

import join_exchange_plans as jx
import node_replacement as nr
import visk as v


class ReplacedBesideOldProcessTest(nr.ReplacedNodeCase):
    FIRST_QID = 7500

    def run_join(self, qid, what, **kw):
        self.run_whole(qid, jx.exchange_join(3).image(), what, **kw)

    def test_the_old_process_stopping_after_its_replacement_leaves_the_cluster_whole(self):
        self.old_process_ends(killed=False)

    def test_the_old_process_killed_after_its_replacement_leaves_the_cluster_whole(self):
        self.old_process_ends(killed=True)

    def old_process_ends(self, killed):
        manager = self.start_three()
        image = jx.exchange_join(3).image()
        cut = self.next_qid()
        for host in self.hosts:
            host.send_query(cut, image)
        old = self.cluster[2]
        old.proc.send_signal(signal.SIGSTOP)
        try:
            self.fence_off_node_3(manager)
            for host in self.hosts[:2]:
                host.wait_end(cut, timeout=self.WAIT)
            self.replace_node_3(manager)
            self.run_join(self.next_qid(), 'a new id beside the stopped old process')
        finally:
            if killed:
                old.kill()
            else:
                old.proc.send_signal(signal.SIGCONT)
        if not killed:
            self.assertExits(old, self.WAIT, status=1)
        # Each survivor tells of the old process's connections ending: it goes on, or stops.
        for node in self.cluster[:2]:
            v.wait_until(lambda: 'the node goes on' in node.log() or 'the node stops' in node.log(),
                         self.WAIT, f'node {node.node_id} to see the old connections end')
            self.assertFalse('the node stops' in node.log(), node.tail())
        for node in self.cluster:
            self.assertRunning(node)
        self.run_join(self.next_qid(), 'a new id once the old process is gone')
        self.run_join(cut, 'a new run of the id cut short', excnt=2)
        for node in self.cluster:
            self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
