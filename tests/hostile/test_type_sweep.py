"""Every network message type on every queue, before and after the join.

A node routes a received message by its type to the actor registered for it.
Some types are the node's own internal traffic (the timer's tick, HA events
handed between its actors): such a frame from the network once reached the
timer's handler and aborted the node (a bare 16-byte header of type 15 was
enough). Each type 0-255 is sent under each queue code, as a bare header and
with a payload, on connections greeted with each queue id; the node must keep
running, keep its place in every stream, and still serve valid requests.

The stop command (type 3) is left out where the node rightly obeys it: from
loopback before the join and from the cluster manager's address after it. It
is swept from another address after the join, where it must be refused.
"""

import struct
import unittest

import visk as v
import node_cases as nc

INTRUDER = '127.0.0.2'      # loopback, but not the cluster manager's address
QUEUE_CODES = (v.QUE_COMMAND, v.QUE_CTRL, v.QUE_DATA, 0xFFFFFFFF)
# A payload whose first word is no HA event type (so an HA frame is not a command).
PAYLOAD = bytes(range(0x40, 0x70))
STOP_TYPE = v.TYP_SHUTDOWN


def sweep_bytes(skip_stop):
    """Every type under every queue code, bare and with PAYLOAD, as one byte string."""
    out = bytearray()
    for que in QUEUE_CODES:
        for typ in range(256):
            if skip_stop and typ == STOP_TYPE:
                continue
            out += v.frame(v.header(que, typ))
            out += v.frame(v.header(que, typ) + PAYLOAD)
    return bytes(out)


class TypeSweepTest(nc.NodeCase):

    def sweep(self, node, probe, conns, skip_stop, token):
        """Send the whole sweep on every connection, then prove each was read to its end."""
        data = sweep_bytes(skip_stop)
        for conn in conns:
            conn.send_raw(data)
        for i, conn in enumerate(conns):
            # Answered only once every unit before the request was consumed.
            probe.flush_answered(conn, token + i, timeout=120)
            self.assertRunning(node)

    def test_every_type_on_every_queue_before_and_after_the_join(self):
        node = self.start_node(1)
        probe = self.peer(90)

        # Before the join: set-up and flush connections are accepted.
        before = [self.connect(node, v.Q_SETUP), self.connect(node, v.Q_FLUSH)]
        self.sweep(node, probe, before, skip_stop=True, token=0x100)
        # Types the network never carries were refused as such; repeats from one
        # sender are counted rather than each written out.
        self.assertIn('is not taken from the network', node.log())

        cluster = self.visk()
        cluster.join(node)
        after = [self.connect(node, v.Q_SETUP), self.connect(node, v.Q_RUNTIME),
                 self.connect(node, v.Q_FLUSH)]
        self.sweep(node, probe, after, skip_stop=True, token=0x200)
        # From another address the stop command is swept too, and refused.
        intruder = self.connect(node, v.Q_RUNTIME, source=INTRUDER)
        self.sweep(node, probe, [intruder], skip_stop=False, token=0x300)
        self.assertIn('Message of type 3 from 127.0.0.2 refused: not the cluster manager',
                      node.log())

        # The node still serves: a fresh connection is answered, and the cluster
        # manager's commands still go through the worker side and back.
        probe.flush_answered(self.connect(node, v.Q_RUNTIME), 0x400)
        cluster.send(node, v.fence_off(0x500, v.ACT_ENABLE, []))
        cluster.wait_ack(node, 0x500, timeout=30)
        beats = len(cluster.heartbeats(node))
        cluster.wait(lambda: len(cluster.heartbeats(node)) > beats, 10, 'a heartbeat',
                     describe=node.tail)
        self.assertRunning(node)

    def test_bare_timer_tick_from_the_network(self):
        # The 28 bytes that once aborted the node: a greeting, then one bare header of type 15.
        node = self.start_node(1)
        probe = self.peer(90)
        conn = self.connect(node, queue_id=None)
        conn.send_raw(struct.pack('<II', v.SET_QUEUE_ID, v.Q_SETUP) +
                      struct.pack('<I', 16) + v.header(v.QUE_COMMAND, 15))
        probe.flush_answered(conn, 1)
        node.wait_log('message type 15 is not taken from the network')
        self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
