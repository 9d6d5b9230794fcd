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

import host_client as hc
import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf
import visk as v

OK = (pi.QD_END_QUERY, pi.STATUS_OK)
DOWN = 'VXLMQXQ_MSG_TYPE_NODES_DOWN'
JOIN_SQL = 'SELECT p.id, b.id, b.v FROM p JOIN b ON p.k = b.k'


class ReplacedBesideOldProcessTest(qf.QueryCase):
    WAIT = 60.0
    WAIT_BOUND = 3
    FIRST_QID = 7500

    @classmethod
    def tables(cls):
        return jx.tables()

    def run_whole(self, qid, what, **kw):
        image = jx.exchange_join(3).image()
        for host in self.hosts:
            host.forget()
            host.send_query(qid, image, **kw)
        got = []
        for i, host in enumerate(self.hosts):
            end = host.wait_end(qid, timeout=self.WAIT)
            self.assertEqual((end.kind, end.oid), OK, f'{what} on node {i + 1}: {self.cluster[i].tail()}')
            got += [tuple(r) for pk in host.results(qid) for r in pk.rows]
        qf.assert_same_rows(self, got, self.ask(JOIN_SQL), what)

    def replace_node_3(self, manager):
        manager.forget(3)
        new = self.start_node(3, cores=self.CORES, extra_args=('-w', str(self.WAIT_BOUND)))
        manager.connect_to_parent(new, 0x70)
        peers = [n.entry(i) for i, n in enumerate([self.cluster[0], self.cluster[1], new], start=1)]
        for gen, node in enumerate((self.cluster[0], self.cluster[1], new), start=0x780):
            manager.send(node, v.peer_list(gen, peers))
            manager.wait_ack(node, gen)
        for node in self.cluster[:2]:
            node.wait_log('hello message received from domain id 0 node id 3', timeout=self.WAIT, count=2)
        for other in (1, 2, 3):
            new.wait_log(f'hello message received from domain id 0 node id {other}', timeout=self.WAIT)
        loader = hc.HostClient(new)
        self.endpoints.append(loader)
        for t in self.reference()[1]:
            t.load(loader, t.split(3, t.rows)[2], self.WAIT)
        host = qf.QueryClient(new)
        self.endpoints.append(host)
        self.cluster[2], self.hosts[2] = new, host

    def test_the_old_process_stopping_after_its_replacement_leaves_the_cluster_whole(self):
        self.old_process_ends(killed=False)

    def test_the_old_process_killed_after_its_replacement_leaves_the_cluster_whole(self):
        self.old_process_ends(killed=True)

    def old_process_ends(self, killed):
        self.start_nodes(3, node_args=('-w', str(self.WAIT_BOUND)))
        manager = next(e for e in self.endpoints if isinstance(e, v.Visk))
        image = jx.exchange_join(3).image()
        cut = self.next_qid()
        for host in self.hosts:
            host.send_query(cut, image)
        old = self.cluster[2]
        old.proc.send_signal(signal.SIGSTOP)
        try:
            for gen, node in enumerate(self.cluster[:2], start=0x901):
                manager.send(node, v.fence_off(gen, v.ACT_DELETE, [(0, v.POS_LIST, [(3, 3)])]))
                manager.wait_ack(node, gen)
                node.wait_log(DOWN, self.WAIT)
            for host in self.hosts[:2]:
                host.wait_end(cut, timeout=self.WAIT)
            self.replace_node_3(manager)
            self.run_whole(self.next_qid(), 'a new id beside the stopped old process')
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
        self.run_whole(self.next_qid(), 'a new id once the old process is gone')
        self.run_whole(cut, 'a new run of the id cut short', excnt=2)
        for node in self.cluster:
            self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
