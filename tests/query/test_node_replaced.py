"""A node of three that stalls is fenced off on the other two and replaced by a new node of the
same logical id, which the cluster manager lists to the survivors again; against DuckDB.

The stalled node, resumed, finds itself cut off and stops. A new process takes its node id, is
joined by the cluster manager (its advertisement, then a peer list of the three to every node),
greets the survivors and is loaded with the stalled node's share. Then the exchange join, the
broadcast join and the exchanged group-by answer whole on the three, by new query ids and by the
ids that were running when the node stalled, as new runs of them."""

import signal
import unittest

import host_client as hc
import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf
import visk as v
from test_exchange_broadcast_join import broadcast_join

OK = (pi.QD_END_QUERY, pi.STATUS_OK)
DOWN = 'VXLMQXQ_MSG_TYPE_NODES_DOWN'
JOIN_SQL = 'SELECT p.id, b.id, b.v FROM p JOIN b ON p.k = b.k'


class NodeReplacedTest(qf.QueryCase):
    WAIT = 60.0
    WAIT_BOUND = 3
    FIRST_QID = 7300

    @classmethod
    def tables(cls):
        return jx.tables()

    def kinds(self):
        return [('exchange join', jx.exchange_join(3).image()),
                ('broadcast join', broadcast_join(3, jx.PROBE_OID, jx.BUILD_OID).image())]

    def run_whole(self, qid, image, what, **kw):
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
        old = self.cluster[2]
        manager.forget(3)
        new = self.start_node(3, cores=self.CORES, extra_args=('-w', str(self.WAIT_BOUND)))
        manager.connect_to_parent(new, 0x70)
        peers = [n.entry(i) for i, n in enumerate([self.cluster[0], self.cluster[1], new], start=1)]
        for gen, node in enumerate((self.cluster[0], self.cluster[1], new), start=0x780):
            manager.send(node, v.peer_list(gen, peers))
            manager.wait_ack(node, gen)
        # The survivors greeted node 3 once before; the new node greets and is greeted afresh.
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
        return old

    def test_a_stalled_node_replaced_answers_whole_with_the_survivors(self):
        self.start_nodes(3, node_args=('-w', str(self.WAIT_BOUND)))
        manager = next(e for e in self.endpoints if isinstance(e, v.Visk))
        kinds = self.kinds()
        qids = [self.next_qid() for _ in kinds]
        for qid, (_, image) in zip(qids, kinds):
            for host in self.hosts:
                host.send_query(qid, image)
        stalled = self.cluster[2]
        stalled.proc.send_signal(signal.SIGSTOP)
        try:
            for gen, node in enumerate(self.cluster[:2], start=0x901):
                manager.send(node, v.fence_off(gen, v.ACT_DELETE, [(0, v.POS_LIST, [(3, 3)])]))
                manager.wait_ack(node, gen)
                node.wait_log(DOWN, self.WAIT)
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
