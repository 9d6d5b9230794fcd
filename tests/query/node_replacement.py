"""The shared base of the checks in which node 3 of three stalls, is fenced off on the other two
and replaced by a new process of the same logical id at the same address, against DuckDB: the
exchange tables, the fence-off, the replacement (its advertisement, a peer list of the three to
every node, the greetings, the stalled node's share loaded into the new one) and a run of a plan
on the three whose rows must be the join's whole."""

import host_client as hc
import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf
import visk as v

OK = (pi.QD_END_QUERY, pi.STATUS_OK)
DOWN = 'VXLMQXQ_MSG_TYPE_NODES_DOWN'
JOIN_SQL = 'SELECT p.id, b.id, b.v FROM p JOIN b ON p.k = b.k'


class ReplacedNodeCase(qf.QueryCase):
    WAIT = 60.0
    WAIT_BOUND = 3

    @classmethod
    def tables(cls):
        return jx.tables()

    def start_three(self):
        """Three nodes with the wait bound; the cluster manager."""
        self.start_nodes(3, node_args=('-w', str(self.WAIT_BOUND)))
        return next(e for e in self.endpoints if isinstance(e, v.Visk))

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

    def fence_off_node_3(self, manager):
        """Node 3 deleted on the other two, each of which tells its queries the node is down."""
        for gen, node in enumerate(self.cluster[:2], start=0x901):
            manager.send(node, v.fence_off(gen, v.ACT_DELETE, [(0, v.POS_LIST, [(3, 3)])]))
            manager.wait_ack(node, gen)
            node.wait_log(DOWN, self.WAIT)

    def replace_node_3(self, manager):
        """A new process of node 3 in the old one's place; returns the old one."""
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
