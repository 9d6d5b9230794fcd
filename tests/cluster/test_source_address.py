"""Commands that steer or stop a node are obeyed only from the VISK's address.

The VISK talks from 127.0.0.1; the intruder connects from 127.0.0.2 (still
loopback, so it is allowed before the VISK is known).
"""

import time
import unittest

import visk as v
import node_cases as nc

INTRUDER = '127.0.0.2'


class SourceAddressTest(nc.NodeCase):

    def watch(self, seconds, *listeners):
        """Keep reading what the node sends for a while (to see that nothing comes)."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for listener in listeners:
                listener.pump(0.02)

    def test_commands_from_another_address_are_ignored_after_the_join(self):
        node = self.start_node(1)
        other = self.peer(7)
        cluster = self.visk()
        cluster.join(node, peers=[node.entry(1), other.entry(2)])
        link_to_other = other.wait_hello(node)

        intruder = self.connect(node, v.Q_SETUP, source=INTRUDER)
        sent = time.monotonic()
        intruder.send_frame(v.fence_off(0xBAD1, v.ACT_DELETE, [(0, v.POS_LIST, [(7, 2)])]))
        intruder.send_frame(v.peer_list(0xBAD2, [node.entry(1)]))
        intruder.send_frame(v.ha_message(v.EV_SHUTDOWN, 0))
        intruder.send_frame(v.network_shutdown())
        # Nothing to wait for when a command is ignored: watch for a second.
        self.watch(1.0, cluster, other)
        self.assertEqual(cluster.acks(node), [0x2222], 'the node acknowledged a foreign command')
        self.assertFalse(link_to_other.eof, 'a foreign fence-off closed a connection')
        self.assertRunning(node)

        # The VISK's own commands still work (and need running workers).
        cluster.send(node, v.fence_off(0x600D, v.ACT_DISABLE, [(0, v.POS_LIST, [(7, 2)])]))
        cluster.wait_ack(node, 0x600D)
        node.wait_log('Disabling connection domain 0 node 7')

        # A stop that was taken would end the control loop 5 s after it arrived.
        self.watch(max(0.0, 6.0 - (time.monotonic() - sent)), cluster, other)
        self.assertRunning(node)
        self.assertEqual(cluster.acks(node, v.EV_SHUTDOWN), [])
        self.assertFalse(link_to_other.eof)

    def test_peer_list_from_another_address_is_ignored_once_the_visk_is_known(self):
        node = self.start_node(1)
        other = self.peer(7)
        cluster = self.visk()
        cluster.connect_to_parent(node, gen_id=1)

        intruder = self.connect(node, v.Q_SETUP, source=INTRUDER)
        intruder.send_frame(v.peer_list(0xBAD, [other.entry(2)]))
        self.watch(1.0, cluster, other)
        self.assertEqual(cluster.acks(node), [])
        self.assertEqual(other.conns, [], 'the node connected to a peer from a foreign list')

        cluster.send(node, v.peer_list(0x600D, [node.entry(1)]))
        cluster.wait_ack(node, 0x600D)
        self.assertEqual(other.conns, [])

    def test_loopback_may_stop_the_node_before_the_visk_is_known(self):
        node = self.start_node(1)
        intruder = self.connect(node, v.Q_SETUP, source=INTRUDER)
        intruder.send_frame(v.network_shutdown())
        node.wait_log('Shutdown received')
        self.assertExits(node, 15)


if __name__ == '__main__':
    unittest.main()
