"""Three nodes whose cluster manager goes after they connected to it, before the peer lists came,
join the next manager and answer an exchange join whole, against a Python model of it. The first
manager's connections carry its stale peer lists after the nodes saw it go: refused, they leave
each node waiting for the next manager's bootstrap. A peer list sent again once the cluster runs,
and a disable and enable of a peer's connection, leave the next join whole as well."""

import unittest

import host_client as hc
import join_exchange_plans as jx
import node_cases as nc
import plan_image as pi
import query_fixture as qf
import visk as v

NODES, CORES = 3, 2
WAIT = 60.0
DOWN = 'VXLMQXQ_MSG_TYPE_NODES_DOWN'


class ManagerRejoinTest(nc.NodeCase):

    def test_nodes_whose_manager_went_before_the_join_answer_whole_under_the_next(self):
        probe, build = jx.make_rows(1800, 71, 100000), jx.make_rows(600, 72, 0)
        nodes = [self.start_node(i, cores=CORES) for i in range(1, NODES + 1)]

        gone = v.Visk()
        self.endpoints.append(gone)
        stale = []
        for gen_id, node in enumerate(nodes, start=0x40):
            gone.connect_to_parent(node, gen_id)
            stale.append(self.connect(node, v.Q_SETUP))
        peers = [n.entry(i) for i, n in enumerate(nodes, start=1)]
        gone.close()
        for node, conn in zip(nodes, stale):
            node.wait_log('before the join: waiting for the next bootstrap datagram')
            conn.send_frame(v.peer_list(0x50, peers))
            node.wait_log('Peer list (gen id 80) refused')

        manager = self.join_cluster(nodes, WAIT)
        hosts = []
        for node in nodes:
            loader = hc.HostClient(node)
            self.endpoints.append(loader)
            for oid, rows in ((jx.PROBE_OID, probe), (jx.BUILD_OID, build)):
                mine = [r for i, r in enumerate(rows) if jx.node_of(i, NODES) == node.node_id]
                qf.load_table(loader, oid, [(0, hc.Table(jx.LOAD_COLUMNS, mine))],
                              jx.ROWS_PER_CHUNK, jx.VB_SIZE, WAIT)
            host = qf.QueryClient(node)
            self.endpoints.append(host)
            hosts.append(host)
        want = jx.join_rows(probe, build)
        image = jx.exchange_join(NODES).image()

        def whole(qid, what):
            for host in hosts:
                host.send_query(qid, image)
            got = []
            for host, node in zip(hosts, nodes):
                end = host.wait_end(qid, timeout=WAIT)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                 f'{what}\n{node.tail()}')
                got += nc.host_rows(host, qid)
            self.assertEqual(sorted(got), want, what)

        whole(7301, 'under the second manager')
        for node in nodes:
            manager.send(node, v.peer_list(0x360 + node.node_id, peers))
            manager.wait_ack(node, 0x360 + node.node_id)
        whole(7302, 'after the peer list came again')
        for gen_id, action in ((0x370, v.ACT_DISABLE), (0x371, v.ACT_ENABLE)):
            manager.send(nodes[0], v.fence_off(gen_id, action, [(0, v.POS_LIST, [(3, 3)])]))
            manager.wait_ack(nodes[0], gen_id)
        nodes[0].wait_log(DOWN, count=2)
        whole(7303, 'after node 3 was disabled and enabled on node 1')
        for node in nodes:
            self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
