"""Joining a cluster: bootstrap datagrams, the advertisement, the peer list, hellos and ACKs."""

import socket
import struct
import unittest

import visk as v
import node_cases as nc


class JoinTest(nc.NodeCase):

    def test_join_messages_are_byte_exact(self):
        node = self.start_node(3, cores=2, heap_mib=96, nwheap_mib=24)
        peer = self.peer(7)
        cluster = self.visk()

        adv = cluster.connect_to_parent(node, gen_id=0x0123456789ABCDEF)
        link = cluster.links[node.node_id]
        self.assertEqual(link.queue_ids[:1], [v.Q_SETUP], 'greeting of the connection to the VISK')
        self.assertEqual(link.peer[0], v.LOOPBACK)
        self.assertEqual(len(adv), 128)
        got = v.parse_advertisement(adv)
        self.assertEqual(got['event']['type'], v.EV_CONN_TO_CHILD)
        self.assertEqual(got['event']['gen_id'], 0x0123456789ABCDEF)
        self.assertEqual(got['count'], 1)
        name = got['names'][0]
        self.assertEqual((name['node_id'], name['haq'], name['rdbmsq'], name['cores']),
                         (3, (v.LOOPBACK, node.mgmt_port), (v.LOOPBACK, node.data_port), 2))
        self.assertEqual((name['heap'], name['nw_heap']), (96 << 20, 24 << 20))
        self.assertGreater(name['clock'], 0)
        self.assertEqual(adv, v.expected_advertisement(node, 0x0123456789ABCDEF, name['clock']))

        # The first heartbeat follows the advertisement at once, not a period later.
        cluster.wait(lambda: cluster.heartbeats(node), 2.0, 'first heartbeat')
        self.assertEqual(cluster.heartbeats(node)[0][1], v.expected_heartbeat(3))

        # Peer list: this node itself and a test peer.
        cluster.send(node, v.peer_list(0x5151, [node.entry(1), peer.entry(2)]))
        conn = peer.wait_hello(node)
        self.assertEqual(conn.queue_ids[:1], [v.Q_SETUP])
        self.assertEqual(conn.frames[0][1], v.expected_hello(3), 'hello must come first')
        self.assertEqual(cluster.wait_ack(node, 0x5151), v.expected_ack(v.EV_ACK, 0x5151))
        node.wait_log('hello message received from domain id 0 node id 3')
        node.wait_log('Connected to domain id 0, node id 7')

        # Repeated datagrams sent while waiting did not start a second join.
        self.assertEqual(len(cluster.conns), 1)
        self.assertEqual(len(link.frames_of(v.EV_CONN_TO_CHILD)), 1)

        # Joined: runtime connections are accepted now.
        runtime = self.connect(node, v.Q_RUNTIME)
        peer.flush_answered(runtime, 0x3)
        self.assertFalse(runtime.closed_by_peer(0.2))
        self.assertRunning(node)

    def test_peer_list_is_read_only_as_far_as_it_reaches_and_can_come_again(self):
        node = self.start_node(1)
        peer = self.peer(7)
        absent = self.peer(8)
        cluster = self.visk()
        cluster.connect_to_parent(node, gen_id=1)

        # The count claims three entries, the message holds one.
        msg = v.peer_list(0x77, [peer.entry(2)])
        msg = msg[:56] + struct.pack('<H', 3) + msg[58:]
        cluster.send(node, msg)
        cluster.wait_ack(node, 0x77)
        conn = peer.wait_hello(node)

        # A second list is handled again: the open connection is reused and
        # re-filed, a new peer is connected, and the list is acknowledged.
        cluster.send(node, v.peer_list(0x78, [peer.entry(2), absent.entry(3)]))
        cluster.wait_ack(node, 0x78)
        absent.wait_hello(node)
        node.wait_log('connection already exist for 0, 7')
        peer.wait(lambda: len([f for _, f in conn.frames if f == v.expected_hello(1)]) == 2, 5,
                  'a second hello on the same connection')
        self.assertEqual(len(peer.conns), 1)
        self.assertRunning(node)

    def test_a_node_listed_again_at_another_address_loses_its_old_connection(self):
        # Kept open, the connection to an address no listed node is at would hold a descriptor
        # for the node's life, one more at each such listing, until none were left.
        node = self.start_node(1)
        a, b, c = self.peer(7), self.peer(7), self.peer(8)
        listeners = {'A': a, 'B': b, 'C': c}
        cluster = self.visk()
        hello = v.expected_hello(1)

        def open_conn(listener):
            live = [conn for conn in listener.conns
                    if not conn.eof and any(f == hello for _, f in conn.frames)]
            return live[-1] if live else None

        # Nodes 7 and 8 at one address share one connection.
        cluster.join(node, list_gen_id=0x80,
                     peers=[node.entry(1), (0, 7, 2, a.name), (0, 8, 3, a.name)])
        a.wait_hello(node)
        steps = [
            # (gen id, addresses of nodes 7 and 8, the addresses whose connection closes)
            (0x81, 'BA', ''),     # node 8 still at A: the connection to A stays
            (0x82, 'AB', ''),     # the two swap addresses: both connections stay
            (0x83, 'CC', 'AB'),   # nobody at A nor B any more
            (0x84, 'AB', 'C'),    # both leave C at once: its connection closes once
        ]
        for gen_id, at, closes in steps:
            with self.subTest(gen_id=hex(gen_id)):
                before = {k: open_conn(l) for k, l in listeners.items()}
                counts = {k: len(l.conns) for k, l in listeners.items()}
                cluster.send(node, v.peer_list(gen_id, [node.entry(1),
                                                        (0, 7, 2, listeners[at[0]].name),
                                                        (0, 8, 3, listeners[at[1]].name)]))
                cluster.wait_ack(node, gen_id)
                for k in set(at):
                    listeners[k].wait(lambda: open_conn(listeners[k]), 10,
                                      f'a connection to {k} with a hello', describe=node.tail)
                for k in closes:
                    listeners[k].wait(lambda: before[k].eof, 10,
                                      f'the connection to {k} to close', describe=node.tail)
                for k in set(at) - set(closes):
                    if before[k] is not None:
                        listeners[k].pump(0.1)
                        self.assertFalse(before[k].eof, f'the connection to {k} closed')
                        self.assertEqual(len(listeners[k].conns), counts[k],
                                         f'a second connection to {k}')
        self.assertEqual(node.count('listed at another address: its connection to '
                                    f'127.0.0.1:{c.port} is closed'), 1, node.tail())
        self.assertRunning(node)

    def test_peer_lists_sent_back_to_back_are_each_taken_and_acknowledged(self):
        # A cluster manager lists the cluster again as each node joins: lists read in one go
        # found the buffer of the first one still taken and were dropped, never acknowledged,
        # and the node never connected to the nodes they added.
        node = self.start_node(1)
        peers = [self.peer(7), self.peer(8), self.peer(9)]
        cluster = self.visk()
        cluster.join(node, list_gen_id=0x20)
        lists = [v.peer_list(0x21 + k, [node.entry(1)] + [p.entry(i + 2) for i, p in
                                                           enumerate(peers[:k + 1])])
                 for k in range(3)]
        cluster.command(node).send_raw(b''.join(v.frame(m) for m in lists))
        cluster.wait(lambda: len(cluster.acks(node)) == 4, 10, 'an ACK of every list',
                     describe=lambda: f'ACKs {cluster.acks(node)}\n' + node.tail())
        self.assertEqual(cluster.acks(node), [0x20, 0x21, 0x22, 0x23])
        for p in peers:
            p.wait_hello(node)
        self.assertRunning(node)

    def test_a_long_peer_list_right_behind_another_waits_for_the_buffer_and_is_taken(self):
        # A list too long for a small hand-off buffer (more than 508 entries), read while the
        # control thread still held the large one for the list before it, was dropped: never
        # acknowledged, its peers never connected. The entries of node 65535 only make the
        # list long: each is refused.
        node = self.start_node(1)
        peers = [self.peer(7), self.peer(8), self.peer(9)]
        cluster = self.visk()
        cluster.join(node, list_gen_id=0x30)
        filler = [(0, 0xFFFF, 100 + i, peers[0].name) for i in range(520)]
        lists = [v.peer_list(0x31, [node.entry(1), peers[0].entry(2)]),
                 v.peer_list(0x32, [node.entry(1), peers[1].entry(3)] + filler),
                 v.peer_list(0x33, [node.entry(1), peers[2].entry(4)] + filler)]
        self.assertGreater(len(lists[1]), 8192 - 16)
        cluster.command(node).send_raw(b''.join(v.frame(m) for m in lists))
        cluster.wait(lambda: len(cluster.acks(node)) == 4, 15, 'an ACK of every list',
                     describe=lambda: f'ACKs {cluster.acks(node)}\n' + node.tail())
        self.assertEqual(cluster.acks(node), [0x30, 0x31, 0x32, 0x33])
        for p in peers:
            p.wait_hello(node)
        self.assertNotIn('No free hand-off buffer', node.log())
        self.assertRunning(node)

    def test_an_entry_of_node_or_domain_65535_is_refused_and_the_rest_taken(self):
        # 65535 marks an unknown node in the logical-id table: taken, the entry would leave its
        # logical id unknown, and every query of the cluster would be refused after the join
        # was acknowledged.
        node = self.start_node(1)
        peer, later = self.peer(7), self.peer(8)
        cluster = self.visk()
        cluster.join(node, list_gen_id=0x90, peers=[node.entry(1), (0, 0xFFFF, 2, peer.name),
                                                    (0xFFFF, 5, 3, peer.name), later.entry(4)])
        later.wait_hello(node)
        for domain, node_id in ((0, 65535), (65535, 5)):
            node.wait_log(f'Peer list entry for domain {domain} node {node_id} refused: 65535 '
                          'marks an unknown node')
        self.assertNotIn('Connected to domain id 0, node id 65535', node.log())
        self.assertNotIn('Connected to domain id 65535', node.log())
        peer.pump(0.2)
        self.assertEqual(peer.conns, [], 'the node connected to a refused entry')
        self.assertRunning(node)

    def test_a_peer_list_before_the_bootstrap_is_refused_and_the_join_goes_on(self):
        # Taken, it would end the node's watch of the bootstrap socket: the cluster manager's
        # datagram would never be read, the node never advertised nor heard from again.
        def before_any_bootstrap(node):
            return self.connect(node, v.Q_SETUP)

        def from_a_manager_lost_before_the_join(node):
            # The manager goes after the node connected to it; its connection to the node
            # carries the list after the node saw it go.
            gone = v.Visk()
            gone.connect_to_parent(node, gen_id=0x44)
            command = v.Connection(node.data_port, v.Q_SETUP)
            self.endpoints.append(command)
            gone.close()
            node.wait_log('before the join: waiting for the next bootstrap datagram')
            return command

        for how in (before_any_bootstrap, from_a_manager_lost_before_the_join):
            with self.subTest(how.__name__):
                node = self.start_node(1)
                how(node).send_frame(v.peer_list(0x55, [node.entry(1)]))
                node.wait_log('Peer list (gen id 85) refused: the cluster manager\'s bootstrap '
                              'has not come yet')
                cluster = self.visk()
                adv = cluster.connect_to_parent(node, gen_id=0x66)
                self.assertEqual(v.parse_advertisement(adv)['event']['gen_id'], 0x66)
                cluster.send(node, v.peer_list(0x67, [node.entry(1)]))
                cluster.wait_ack(node, 0x67)
                cluster.wait(lambda: cluster.heartbeats(node), 10, 'a heartbeat',
                             describe=node.tail)
                self.assertEqual(cluster.acks(node), [0x67])
                self.assertRunning(node)
                node.kill()


class BootstrapDatagramTest(nc.NodeCase):

    def test_bad_datagrams_are_logged_and_ignored(self):
        node = self.start_node(1)
        cluster = self.visk()
        good = v.bootstrap_datagram(v.EV_CONN_TO_PARENT, 0xBAD, cluster.name)
        event_at_40 = v.header(v.QUE_CTRL, v.TYP_HA, 40) + good[16:]
        unhandled = v.bootstrap_datagram(20, 0xBAD, cluster.name)

        # Every bad datagram but the last two carries a real CONN_TO_PARENT, so a
        # node that skipped a check would join and be caught below.
        size = 'Received an invalid bootstrap message size (expected: 64, actual {})'
        not_ctrl = 'Received an invalide bootstrap message (not a ctrl packet)'
        cases = [
            ('63 bytes', good[:63], size.format(63)),
            ('65 bytes', good + b'\0', size.format(65)),
            ('100 bytes, read as 74', good + bytes(36), size.format(74)),
            ('queue COMMAND', v.header(v.QUE_COMMAND, v.TYP_HA) + good[16:], not_ctrl),
            ('type SHUTDOWN', v.header(v.QUE_CTRL, v.TYP_SHUTDOWN) + good[16:], not_ctrl),
            ('event outside the datagram', event_at_40, None),
            ('payload offset 2**64 - 8', v.header(v.QUE_CTRL, v.TYP_HA, 2**64 - 8) + good[16:],
             None),
            ('event type 20', unhandled, 'Cannot handle HA event 20'),
            ('event HEARTBEAT', v.bootstrap_datagram(v.EV_HEARTBEAT, 0xBAD, cluster.name),
             'Cannot handle HA event 1'),
        ]
        def send_from(source, datagram):
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                s.bind((source, 0))
                s.sendto(datagram, (v.LOOPBACK, node.mgmt_port))

        # Each case comes from a loopback address of its own: the node writes one
        # line per kind and sender in each interval, and every case's line must show.
        for n, (what, datagram, line) in enumerate(cases, start=10):
            with self.subTest(what):
                source = f'127.0.0.{n}'
                before = node.count('Cannot handle HA event 20')
                expected = node.count(line) + 1 if line else 0
                send_from(source, datagram)
                if line is None:
                    # No text is fixed for this one; a datagram sent behind it
                    # shows when it has been dealt with.
                    send_from(source, unhandled)
                    node.wait_log('Cannot handle HA event 20', count=before + 1)
                else:
                    node.wait_log(line, count=expected)
                cluster.pump(0.05)
                self.assertEqual(cluster.conns, [], f'{what}: the node connected to the VISK')
                self.assertRunning(node)

        # A valid datagram still joins, with its own generation id.
        adv = cluster.connect_to_parent(node, gen_id=0x600D)
        self.assertEqual(v.parse_advertisement(adv)['event']['gen_id'], 0x600D)


if __name__ == '__main__':
    unittest.main()
