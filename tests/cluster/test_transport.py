"""The node's data port before it joins: greetings, probes, frames and the stop command."""

import struct
import unittest

import visk as v
import node_cases as nc


class GreetingBeforeJoinTest(nc.NodeCase):
    """Before the join only set-up and flush connections are accepted."""

    def test_setup_and_flush_accepted_runtime_refused(self):
        node = self.start_node(1)
        probe = self.peer(90)
        setup = self.connect(node, v.Q_SETUP)
        flush = self.connect(node, v.Q_FLUSH)
        runtime = self.connect(node, v.Q_RUNTIME)

        self.assertTrue(runtime.closed_by_peer(5), 'a RUNTIME connection was kept before the join')
        node.wait_log('Rejecting connection, based on accept callback')
        # The accepted connections are served: the node answers flushes on both.
        probe.flush_answered(setup, 0x5E7)
        probe.flush_answered(flush, 0xF1)
        self.assertFalse(setup.closed_by_peer(0.2))
        self.assertRunning(node)

    def test_regreeting_setup_as_runtime_is_refused(self):
        node = self.start_node(1)
        probe = self.peer(90)
        conn = self.connect(node, v.Q_SETUP)
        probe.flush_answered(conn, 1)
        conn.greet(v.Q_RUNTIME)
        self.assertTrue(conn.closed_by_peer(5))
        probe.flush_answered(self.connect(node, v.Q_SETUP), 2)
        self.assertRunning(node)


class ProbeTest(nc.NodeCase):
    """Connections that never greet properly are dropped; the node keeps serving."""

    def test_probes_leave_the_node_serving(self):
        node = self.start_node(1)
        probe = self.peer(90)
        kept_open = []

        # (what, bytes sent instead of a greeting, close afterwards?)
        cases = [
            ('connect and close', b'', 'close'),
            ('connect and reset', b'', 'reset'),
            ('garbage, then close', b'GET / HTTP/1.0\r\n\r\n', 'close'),
            ('garbage, kept open', b'\x00\x01\x02\x03\x04\x05\x06\x07', 'open'),
            ('silent, kept open', b'', 'open'),
            ('half a greeting, kept open', struct.pack('<I', v.SET_QUEUE_ID), 'open'),
            ('half a greeting, then close', struct.pack('<I', v.SET_QUEUE_ID), 'close'),
        ]
        for what, data, then in cases:
            with self.subTest(what):
                conn = v.Connection(node.data_port, queue_id=None)
                if data:
                    conn.send_raw(data)
                if then == 'close':
                    conn.close()
                elif then == 'reset':
                    conn.reset()
                else:
                    kept_open.append(conn)
                    self.endpoints.append(conn)
                # A well-greeted connection is still served after each probe.
                probe.flush_answered(self.connect(node, v.Q_SETUP), len(kept_open) + 100)
                self.assertRunning(node)

        node.wait_log('Invalid hello message received by CRQ')
        # With the silent ones still open the node joins a cluster.
        cluster = self.visk()
        cluster.join(node)
        # Closing them later does not end it either.
        for conn in kept_open:
            conn.close()
        probe.flush_answered(cluster.command(node), 0xC105ED)
        self.assertRunning(node)

    def test_only_a_listed_peers_connection_ends_the_node(self):
        # A greeted connection that is not the cluster's ends alone, with one line; one whose
        # hello names a node of the peer list is a peer failure: fail-stop, with the exit
        # status of a failure.
        node = self.start_node(1)
        probe = self.peer(90)
        cluster = self.visk()
        listed = self.peer(7)
        cluster.join(node, peers=[node.entry(1), listed.entry(2)])
        ends = 0
        for what, frames in [('greeted, a flush answered', []),
                             ('a hello naming a node the list does not hold',
                              [v.expected_hello(8)])]:
            with self.subTest(what):
                # Each from an address of its own: the line is limited by address.
                conn = v.Connection(node.data_port, v.Q_SETUP, source=f'127.0.0.{2 + ends}')
                for f in frames:
                    conn.send_frame(f)
                probe.flush_answered(conn, 7 + ends)
                conn.close()
                ends += 1
                node.wait_log(f'Host connection from 127.0.0.{1 + ends}:')
                probe.flush_answered(self.connect(node, v.Q_SETUP), 70 + ends)
                self.assertRunning(node)
        conn = v.Connection(node.data_port, v.Q_SETUP)
        conn.send_frame(v.expected_hello(7))
        probe.flush_answered(conn, 77)
        conn.close()
        self.assertExits(node, 15, status=1)
        node.wait_log('Transport failure (status 3): the node stops')


class FrameTest(nc.NodeCase):
    """Frames the node must drop without losing its place in the stream."""

    def test_bad_frames_are_dropped_and_the_stream_stays_in_step(self):
        node = self.start_node(1)
        probe = self.peer(90)
        conn = self.connect(node, v.Q_SETUP)
        cases = [
            ('empty frame', b''),
            ('shorter than a header', b'\x10\x00\x00\x00\x05\x00\x00\x00'),
            ('header only, payload offset 8', v.header(v.QUE_CTRL, v.TYP_HA, 8) + bytes(40)),
            ('payload offset past the frame', v.header(v.QUE_CTRL, v.TYP_HA, 100) + bytes(40)),
            ('payload offset 2**63', v.header(v.QUE_COMMAND, v.TYP_SHUTDOWN, 1 << 63) + bytes(8)),
            ('unknown message type 99', v.header(v.QUE_COMMAND, 99) + bytes(8)),
            ('type without a handler', v.header(v.QUE_COMMAND, 9) + bytes(8)),
            ('HA message shorter than its event', v.header(v.QUE_CTRL, v.TYP_HA) + bytes(12)),
            ('frame of exactly 1 MiB', v.header(v.QUE_COMMAND, 9) + bytes(v.MAX_FRAME - 16)),
        ]
        for token, (what, payload) in enumerate(cases, start=1):
            with self.subTest(what):
                conn.send_frame(payload)
                # The answer to a flush sent behind the frame proves the frame was
                # consumed whole and the connection is still read.
                probe.flush_answered(conn, token)
                self.assertRunning(node)
        # No-op units are consumed too; then the node still obeys a stop.
        conn.send_noop()
        conn.send_frame(v.network_shutdown())
        node.wait_log('Shutdown received')
        self.assertExits(node, 15)

    def test_oversized_frames_without_an_answer_close_their_connection_only(self):
        # A plan or a load packet over the limit is answered (the query and load tests); the
        # node reads any other frame's head, a soft abort's here, and closes its connection.
        node = self.start_node(1)
        probe = self.peer(90)
        head = struct.pack('<IIQ', 64, 14, 16) + bytes(4096 - 16)
        cases = [
            ('1 MiB + 1', struct.pack('<I', v.MAX_FRAME + 1) + head),
            ('2 GiB - 1', struct.pack('<I', 0x7FFFFFFF) + head),
            ('unknown control word', struct.pack('<II', 0x80000005, 0)),
        ]
        for token, (what, data) in enumerate(cases, start=1):
            with self.subTest(what):
                conn = v.Connection(node.data_port, v.Q_SETUP)
                self.endpoints.append(conn)
                conn.send_raw(data)
                self.assertTrue(conn.closed_by_peer(5), f'{what}: connection kept')
                probe.flush_answered(self.connect(node, v.Q_SETUP), token)
                self.assertRunning(node)
        node.wait_log('Incoming message has size higher than the max configured size')


class StopCommandTest(nc.NodeCase):

    def test_shutdown_from_loopback_before_join_exits_zero(self):
        node = self.start_node(1)
        conn = self.connect(node, v.Q_SETUP)
        conn.send_frame(v.network_shutdown())
        node.wait_log('Shutdown received')
        self.assertExits(node, 15)


if __name__ == '__main__':
    unittest.main()
