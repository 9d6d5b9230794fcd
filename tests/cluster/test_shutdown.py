"""The cluster manager shuts a whole cluster down: every node stops cleanly."""

import re
import time
import unittest

import visk as v
import node_cases as nc

# Each round has a chance to catch a node whose peer stopped first; two keep CI short.
ROUNDS = 2


class ClusterShutdownTest(nc.NodeCase):

    def test_every_node_of_a_shut_down_cluster_exits_zero(self):
        for round_no in range(ROUNDS):
            with self.subTest(round=round_no):
                nodes = [self.start_node(i) for i in (1, 2, 3)]
                cluster = self.visk()
                cluster.join_all(nodes)
                for node in nodes:
                    for sender in nodes:
                        node.wait_log('hello message received from domain id 0 node id '
                                      f'{sender.node_id}')
                # As a manager does: one shut-down after the other; the first node stops
                # while the others still take theirs and lose it as a peer.
                for node in nodes:
                    cluster.send(node, v.ha_message(v.EV_SHUTDOWN, 0))
                deadline = time.monotonic() + 15
                for node in nodes:
                    self.assertExits(node, max(0.5, deadline - time.monotonic()))
                for node in nodes:
                    log = node.log()
                    self.assertTrue('Shutdown received' in log, node.tail())
                    # No failure stop of any kind ("Transport failure ...: the node stops",
                    # "Lost the connection to ...: the node stops").
                    self.assertFalse(': the node stops' in log, node.tail())
                    cluster.wait_ack(node, 0, timeout=5, ev_type=v.EV_SHUTDOWN)
                for node in nodes:
                    node.remove_files()
                    self.nodes.remove(node)
                cluster.close()
                self.endpoints.remove(cluster)

    def test_a_node_not_shut_down_stops_with_a_failure_when_its_peer_goes(self):
        # A peer that stops on its own shut-down is still lost to a node that took none.
        nodes = [self.start_node(i) for i in (1, 2)]
        cluster = self.visk()
        cluster.join_all(nodes)
        for node in nodes:
            node.wait_log('hello message received from domain id 0 node id '
                          f'{3 - node.node_id}')
        cluster.send(nodes[0], v.ha_message(v.EV_SHUTDOWN, 0))
        self.assertExits(nodes[0], 15)
        self.assertExits(nodes[1], 15, status=1)
        log = nodes[1].log()
        self.assertFalse('Shutdown received' in log, nodes[1].tail())
        self.assertTrue(re.search(r'(Transport failure|Lost the connection to).*: the node stops',
                                  log), nodes[1].tail())


if __name__ == '__main__':
    unittest.main()
