"""A joined node that loses its cluster manager stops for a failure.

The cluster relies on the node's connections to the cluster manager, so once
joined the node stops when one of them breaks. It used to exit with status 0
then, which a supervisor reads as a clean stop: the exit status is now 1, and
one ERROR line says why. Stops that were asked for keep status 0.
"""

import unittest

import visk as v
import node_cases as nc

ERROR_MARK = '[ERROR]'


class LostClusterManagerTest(nc.NodeCase):

    def error_lines(self, node, text):
        return [line for line in node.log().splitlines() if ERROR_MARK in line and text in line]

    def test_cluster_manager_stops_listening(self):
        # The manager's end of the node's connection goes away; its own command
        # connection stays open. The node finds out when it next writes (a heartbeat).
        node = self.start_node(1)
        cluster = self.visk()
        cluster.join(node)
        cluster.wait(lambda: cluster.heartbeats(node), 10, 'the first heartbeat')
        # Its listener and the connection the node opened to it close.
        v.Listener.close(cluster)
        self.assertExits(node, 30, status=1)
        reason = f'Lost the connection to the cluster manager at 127.0.0.1:{cluster.port}'
        lines = self.error_lines(node, reason)
        self.assertEqual(len(lines), 1, node.tail())
        self.assertIn('the node stops', lines[0])

    def test_cluster_manager_closes_its_command_connection(self):
        node = self.start_node(1)
        cluster = self.visk()
        cluster.join(node)
        cluster.command(node).close()
        self.assertExits(node, 30, status=1)
        lines = self.error_lines(node, 'Transport failure (status 3): the node stops')
        self.assertEqual(len(lines), 1, node.tail())

    def test_asked_for_stops_keep_status_zero(self):
        node = self.start_node(1)
        cluster = self.visk()
        cluster.join(node)
        cluster.send(node, v.network_shutdown())
        self.assertExits(node, 15, status=0)
        self.assertEqual(self.error_lines(node, 'the node stops'), [], node.tail())


if __name__ == '__main__':
    unittest.main()
