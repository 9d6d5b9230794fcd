"""The VISK's commands to a node: fence-off, disconnect and shut-down."""

import time
import unittest

import visk as v
import node_cases as nc

NODES_DOWN = ' [vxlmqxq_qry_act] VXLMQXQ_MSG_TYPE_NODES_DOWN:: ptr='


class JoinedNodeTestCase(nc.NodeCase):
    """Node 1 joined with itself (logical id 1) and test peer 7 (logical id 2)."""

    def setUp(self):
        super().setUp()
        self.node = self.start_node(1)
        self.other = self.peer(7)
        self.cluster = self.visk()
        self.cluster.join(self.node, peers=[self.node.entry(1), self.other.entry(2)])
        self.link_to_other = self.other.wait_hello(self.node)

    def fence(self, gen_id, action, blocks, **kw):
        """Send a fence-off and wait for its acknowledgement."""
        self.cluster.send(self.node, v.fence_off(gen_id, action, blocks, **kw))
        self.cluster.wait_ack(self.node, gen_id)


class FenceOffTest(JoinedNodeTestCase):

    def test_disable_and_enable_keep_the_connection(self):
        cases = [
            (v.ACT_DISABLE, 0xD15, 'Disabling connection domain 0 node 7'),
            (v.ACT_ENABLE, 0xE4A, 'Enabling connection domain 0 node 7'),
        ]
        for action, gen_id, line in cases:
            with self.subTest(line):
                notices = self.node.count(NODES_DOWN)
                self.fence(gen_id, action, [(0, v.POS_LIST, [(7, 2)])])
                self.node.wait_log(line)
                self.node.wait_log(NODES_DOWN, count=notices + 1)
                self.other.pump(0.1)
                self.assertFalse(self.link_to_other.eof, 'the connection to the peer was closed')
        self.node.wait_log('fence of lid got at ha actor is 2')
        self.assertRunning(self.node)

    def test_delete_closes_the_connection_to_the_peer(self):
        self.fence(0xDE1, v.ACT_DELETE, [(0, v.POS_LIST, [(7, 2)])])
        self.other.wait(lambda: self.link_to_other.eof, 5, 'the node to close its connection')
        self.node.wait_log('Deleting connection domain 0 node 7')
        self.node.wait_log(NODES_DOWN)
        # The peer is gone from the node's table now.
        self.fence(0xDE2, v.ACT_DISABLE, [(0, v.POS_LIST, [(7, 2)])])
        self.node.wait_log('connection info not present for domain 0, node 7')
        self.assertRunning(self.node)

    def test_empty_fence_off_still_notifies_the_query_side(self):
        self.fence(0xE0, v.ACT_DELETE, [])
        self.node.wait_log(NODES_DOWN)
        self.other.pump(0.1)
        self.assertFalse(self.link_to_other.eof)

    def test_entries_that_cannot_be_acted_on_are_skipped(self):
        neg = 'Cannot handle anything other than VXLOHA_POS_LIST'
        missing = 'connection info not present for domain 0, node 42'
        cases = [
            # (what, blocks, extra fence_off arguments, log line, how often)
            ('negative list of three', [(0, v.NEG_LIST, [(7, 2), (8, 3), (9, 4)])], {}, neg, 3),
            ('node without connection', [(0, v.POS_LIST, [(42, 9)])], {}, missing, 1),
            ('count claims more blocks', [(0, v.POS_LIST, [(42, 9)])], {'num_domains': 40},
             missing, 1),
        ]
        for gen_id, (what, blocks, kw, line, times) in enumerate(cases, start=0x100):
            with self.subTest(what):
                before = self.node.count(line)
                self.fence(gen_id, v.ACT_DELETE, blocks, **kw)
                self.node.wait_log(line, count=before + times)
        # A block that claims more entries than the message holds.
        msg = v.fence_off(0x200, v.ACT_DELETE, [(0, v.POS_LIST, [(42, 9)])])
        msg = msg[:63] + bytes([200]) + msg[64:]  # the block's entry count
        self.cluster.send(self.node, msg)
        self.cluster.wait_ack(self.node, 0x200)
        # The peer was never named in a positive list: its connection stays.
        self.other.pump(0.1)
        self.assertFalse(self.link_to_other.eof)
        self.assertRunning(self.node)


class DisconnectTest(nc.NodeCase):

    def test_disconnect_before_the_peer_list_ends_the_node(self):
        node = self.start_node(1)
        cluster = self.visk()
        cluster.connect_to_parent(node, gen_id=1)
        cluster.send_datagram(node, v.bootstrap_datagram(v.EV_DISCONN_FROM_PARENT, 2,
                                                         cluster.name))
        node.wait_log('Received VISK disconnect. Exiting cluster.')
        self.assertExits(node, 10)

    def test_disconnect_naming_another_visk_is_discarded(self):
        node = self.start_node(1)
        cluster = self.visk()
        cluster.connect_to_parent(node, gen_id=1)
        other = v.qname(v.LOOPBACK, cluster.port ^ 1)
        cluster.send_datagram(node, v.bootstrap_datagram(v.EV_DISCONN_FROM_PARENT, 2, other))
        node.wait_log('Received VISK disconnect. But network name mismatches - expected '
                      f'[127.0.0.1:{cluster.port}], received [127.0.0.1:{cluster.port ^ 1}]')
        node.wait_log('Discarding VISK disconnect. Domain state:9')
        # Still there: the join goes on.
        cluster.send(node, v.peer_list(3, [node.entry(1)]))
        cluster.wait_ack(node, 3)
        self.assertRunning(node)

    def test_disconnect_after_the_join_is_discarded(self):
        node = self.start_node(1)
        cluster = self.visk()
        cluster.join(node)
        # The bootstrap socket is no longer watched; the command comes over TCP.
        cluster.send(node, v.bootstrap_datagram(v.EV_DISCONN_FROM_PARENT, 4, cluster.name))
        node.wait_log('Discarding VISK disconnect. Domain state:19')
        cluster.send(node, v.fence_off(5, v.ACT_ENABLE, []))
        cluster.wait_ack(node, 5)
        self.assertRunning(node)


class ShutdownTest(nc.NodeCase):

    def test_ha_shutdown_is_acknowledged_then_the_node_exits(self):
        node = self.start_node(1)
        cluster = self.visk()
        cluster.join(node)
        sent = time.monotonic()
        cluster.send(node, v.ha_message(v.EV_SHUTDOWN, 0))
        # The node stops its workers at once and its control loop 5 s later,
        # acknowledging on the way out; 8 s leaves room for a loaded machine.
        cluster.wait_ack(node, 0, timeout=8, ev_type=v.EV_SHUTDOWN)
        self.assertExits(node, max(0.5, 8 - (time.monotonic() - sent)))
        link = cluster.links[node.node_id]
        cluster.wait(lambda: link.eof, 2, 'the node to close its connection to the VISK')
        self.assertEqual(cluster.acks(node, v.EV_SHUTDOWN), [0])

    def test_network_shutdown_after_join_exits_zero(self):
        node = self.start_node(1)
        cluster = self.visk()
        cluster.join(node)
        cluster.send(node, v.network_shutdown())
        node.wait_log('Shutdown received')
        cluster.wait_ack(node, 0, timeout=8, ev_type=v.EV_SHUTDOWN)
        self.assertExits(node, 10)


if __name__ == '__main__':
    unittest.main()
