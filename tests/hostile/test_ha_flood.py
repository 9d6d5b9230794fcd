"""A flood of HA event frames (message type 13) from a connection that is not the VISK.

HA events are handed to the heartbeat actor inside the node; the network never
carries them, so the receive path drops every type-13 frame as it arrives. A
flood of them before the join neither holds back the node's first heartbeat
nor piles up in its memory.
"""

import os
import time
import unittest

import visk as v
import node_cases as nc
from node_figures import RssSampler, resident_kib

TYP_HAEVENT = 13
INTRUDER = '127.0.0.2'   # loopback, but not the address the VISK talks from
PERIOD = 4.0             # heartbeat period of a node without a parent
# The receive path's line for a dropped type-13 frame.
DROPPED = 'dropped: message type 13 is not taken from the network'


def haevent_frame(size=56):
    """A CTRL frame of type 13 carrying a heartbeat event, padded to size bytes."""
    body = v.header(v.QUE_CTRL, TYP_HAEVENT) + v.ha_event(v.EV_HEARTBEAT, node_id=9)
    return body + bytes(size - len(body))


class HaFloodTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        # Under AddressSanitizer freed blocks would sit in its quarantine (256 MiB
        # by default) and hide what the node itself keeps.
        self._asan = os.environ.get('ASAN_OPTIONS')
        os.environ['ASAN_OPTIONS'] = ':'.join(filter(None, [self._asan, 'quarantine_size_mb=0']))
        self.addCleanup(self._restore_asan)
        self.answers = self.peer(99)   # where the node sends flush answers
        self.token = 0

    def _restore_asan(self):
        if self._asan is None:
            os.environ.pop('ASAN_OPTIONS', None)
        else:
            os.environ['ASAN_OPTIONS'] = self._asan

    def all_read(self, conn):
        """Wait until the node has read everything sent on conn so far."""
        self.token += 1
        self.answers.flush_answered(conn, self.token, timeout=60.0)

    def test_first_heartbeat_comes_within_a_period_of_the_join(self):
        node = self.start_node(1)
        intruder = self.connect(node, v.Q_SETUP, source=INTRUDER)
        intruder.send_raw(v.frame(haevent_frame()) * 3000)
        self.all_read(intruder)

        cluster = self.visk()
        cluster.connect_to_parent(node, gen_id=1)
        link = cluster.links[node.node_id]
        joined = link.frames[0][0]   # the advertisement: the node has just turned active
        cluster.wait(lambda: cluster.heartbeats(node), 2 * PERIOD + 10.0, 'the first heartbeat',
                     describe=node.tail)
        first = cluster.heartbeats(node)[0]
        self.assertEqual(first[1], v.expected_heartbeat(1))
        self.assertLess(first[0] - joined, PERIOD,
                        'the first heartbeat waited behind the flood\n' + node.tail())
        node.wait_log(DROPPED, timeout=10)

        cluster.send(node, v.peer_list(2, [node.entry(1)]))
        cluster.wait_ack(node, 2)
        intruder.send_raw(v.frame(haevent_frame()) * 100)
        self.all_read(intruder)

        # Heartbeats keep their period.
        cluster.wait(lambda: len(cluster.heartbeats(node)) >= 2, 2 * PERIOD + 10.0,
                     'a timer heartbeat', describe=node.tail)
        beats = [t for t, _ in cluster.heartbeats(node)]
        self.assertLessEqual(beats[1] - beats[0], PERIOD + 0.5)
        self.assertRunning(node)

    def test_large_frames_do_not_pile_up_in_memory(self):
        node = self.start_node(2)
        conns = [self.connect(node, v.Q_SETUP, source=INTRUDER) for _ in range(4)]
        big = v.frame(haevent_frame(v.MAX_FRAME))
        frames = 300   # 300 MiB: all of it held at once, were nothing bounded
        before = resident_kib(node.proc.pid)
        sampler = RssSampler(node.proc.pid)
        sampler.start()
        try:
            for i in range(frames):
                conns[i % len(conns)].send_raw(big)
            for conn in conns:
                self.all_read(conn)
            # The heartbeat thread has had a few wake-ups to take what waited.
            time.sleep(0.5)
        finally:
            sampler.stop()
        grown_mib = (sampler.peak - before) / 1024
        # Every frame is dropped as soon as it has been read.
        self.assertLess(grown_mib, 128, f'resident size grew by {grown_mib:.0f} MiB\n'
                        + node.tail())
        node.wait_log(DROPPED, timeout=10)

        cluster = self.visk()
        cluster.join(node)
        cluster.wait(lambda: cluster.heartbeats(node), 2 * PERIOD + 10.0, 'the first heartbeat',
                     describe=node.tail)
        self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
