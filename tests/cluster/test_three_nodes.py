"""Three real nodes on loopback joined by one VISK."""

import unittest

import visk as v
import node_cases as nc


class ThreeNodeTest(nc.NodeCase):

    def test_nodes_greet_each_other_and_a_fenced_node_is_cut_off(self):
        nodes = [self.start_node(i) for i in (1, 2, 3)]
        self.assertEqual(len({n.data_port for n in nodes} | {n.mgmt_port for n in nodes}), 6)
        cluster = self.visk()
        for adv, node in zip(cluster.join_all(nodes), nodes):
            self.assertEqual(v.parse_advertisement(adv)['names'][0]['node_id'], node.node_id)

        # Every node connects to every node of the list, itself included.
        for node in nodes:
            for sender in nodes:
                node.wait_log(f'hello message received from domain id 0 node id {sender.node_id}')
        for node in nodes:
            cluster.wait(lambda: cluster.heartbeats(node), 5, f'heartbeat of node {node.node_id}')
            self.assertEqual(cluster.heartbeats(node)[0][1], v.expected_heartbeat(node.node_id))
            self.assertRunning(node)

        # Fence node 3 off on node 1: node 1 closes its connection to it, which
        # node 3 sees on its listening side. Only one node is told: the lost
        # connection stops node 3 (fail-stop), and node 3's going then stops
        # the others, so a second fence-off would race with that cascade.
        fenced = nodes[2]
        cluster.send(nodes[0], v.fence_off(0x401, v.ACT_DELETE,
                                           [(0, v.POS_LIST, [(fenced.node_id, 3)])]))
        cluster.wait_ack(nodes[0], 0x401)
        nodes[0].wait_log('Deleting connection domain 0 node 3')
        fenced.wait_log('Read channel disconnect')

if __name__ == '__main__':
    unittest.main()
