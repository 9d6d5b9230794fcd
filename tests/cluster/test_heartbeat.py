"""Heartbeats from a joined node to the VISK: layout and period."""

import unittest

import visk as v
import node_cases as nc

# The heartbeat thread sleeps in 100 ms steps, so timer heartbeats come 4.0 to
# 4.1 s apart. The bounds allow a little more on either side for a loaded
# machine (scheduling delay on the node and in this process).
MIN_GAP = 3.9
MAX_GAP = 4.5


class HeartbeatTest(nc.NodeCase):

    def test_heartbeats_start_at_once_then_every_four_seconds(self):
        node = self.start_node(5)
        cluster = self.visk()
        cluster.connect_to_parent(node, gen_id=42)
        link = cluster.links[node.node_id]
        adv_time = link.frames[0][0]
        cluster.send(node, v.peer_list(43, [node.entry(1)]))
        cluster.wait_ack(node, 43)

        # The one sent on joining, then three from the timer: two full periods.
        cluster.wait(lambda: len(cluster.heartbeats(node)) >= 4, 2 * MAX_GAP + 5.0,
                     'four heartbeats', describe=node.tail)
        beats = cluster.heartbeats(node)
        times = [t for t, _ in beats]
        for t, beat in beats:
            self.assertEqual(beat, v.expected_heartbeat(5))
        self.assertLess(times[0] - adv_time, 1.0, 'first heartbeat not right after joining')
        # The first timer heartbeat comes at the thread's own phase, within a period.
        self.assertLessEqual(times[1] - times[0], MAX_GAP)
        gaps = [b - a for a, b in zip(times[1:], times[2:])]
        for gap in gaps:
            self.assertGreaterEqual(gap, MIN_GAP, f'timer heartbeat gaps {gaps}')
            self.assertLessEqual(gap, MAX_GAP, f'timer heartbeat gaps {gaps}')
        # Nothing but heartbeats, the advertisement and the ACK came meanwhile.
        kinds = {v.event_type(f) for _, f in link.frames}
        self.assertEqual(kinds, {v.EV_CONN_TO_CHILD, v.EV_HEARTBEAT, v.EV_ACK})


if __name__ == '__main__':
    unittest.main()
