"""A flood of bad frames leaves a short, readable log.

Every bad frame used to write its own ERROR line: a hostile client could fill
the disk. Now the lines of one kind from one source address are written once
per interval (5 s), and the lines held back are counted on the next line of
that kind and source ("<line> ... and N more like it") or, when the flood
stops, on a line of their own ("... and N more like it: <line>").

The test sends 10,000 bad frames on one connection, half of them shorter than
the message header (refused by the transport) and half with message type 0
(refused by the receive path), and 500 more from each of three other loopback
addresses. It checks that the flood adds only a few lines, that every refused
frame is accounted for (a line counts one, plus the count it carries; a count
on a line of its own counts that many), and that the node still answers a
valid request.
"""

import re
import unittest

import visk as v

FLOOD = 10_000
OTHER_SOURCES = ('127.0.0.2', '127.0.0.3', '127.0.0.4')
PER_OTHER_SOURCE = 500
# Well above the 2 kinds x 4 sources x (first line + count lines) the limiter
# writes in a run of a few intervals; far below one line per frame.
MAX_FLOOD_LINES = 60

# A line of its own for a count reads "... and N more like it: <the key's last line>";
# a new line that also carries a count reads "<line> ... and N more like it".
HELD = r'\] (?:\u2026 and (\d+) more like it: )?'
MORE = r'(?: \u2026 and (\d+) more like it)?$'
SHORT = re.compile(HELD + r'Dropped a message of (\d+) bytes from [\d.]+:\d+: shorter than its header'
                   + MORE)
BAD_TYPE = re.compile(HELD + r'Received frame of (\d+) bytes dropped: message type 0 is not taken from the network' + MORE)


def short_frame(size):
    """A frame shorter than the 16-byte message header."""
    return v.frame(bytes(size))


def type0_frame(payload):
    """A frame with a valid header but message type 0, which nothing takes."""
    return v.frame(v.header(v.QUE_DATA, 0) + bytes(payload))


class LogFloodTest(v.ClusterTestCase):

    def tally(self, node):
        """Refused frames accounted for in the log, by (kind, size), and the lines that did it."""
        counts = {}
        lines = 0
        for line in node.log().splitlines():
            m = SHORT.search(line)
            kind = 'short'
            if not m:
                m = BAD_TYPE.search(line)
                kind = 'type0'
                if not m:
                    continue
            held, size, more = m.groups()
            lines += 1
            frames = int(held) if held else 1 + (int(more) if more else 0)
            counts[(kind, int(size))] = counts.get((kind, int(size)), 0) + frames
        return counts, lines

    def test_bad_frames_are_logged_once_per_interval_with_a_count(self):
        node = self.start_node(1)
        lines_before = len(node.log().splitlines())

        # Each source sends frames of its own sizes, so that its lines can be told apart.
        main = self.connect(node)
        conns = [main]
        main.send_raw(b''.join(short_frame(4) + type0_frame(1) for _ in range(FLOOD // 2)))
        expected = {('short', 4): FLOOD // 2, ('type0', 17): FLOOD // 2}
        for i, source in enumerate(OTHER_SOURCES, start=1):
            conn = self.connect(node, source=source)
            conns.append(conn)
            size = 4 + i
            conn.send_raw(b''.join(short_frame(size) + type0_frame(1 + i)
                                   for _ in range(PER_OTHER_SOURCE // 2)))
            expected[('short', size)] = PER_OTHER_SOURCE // 2
            expected[('type0', 17 + i)] = PER_OTHER_SOURCE // 2

        # A flush answered on each connection: the node has read every frame.
        replies = v.Listener()
        self.endpoints.append(replies)
        for token, conn in enumerate(conns, start=0xF1):
            replies.flush_answered(conn, token)
        self.assertRunning(node)

        # Every source got its own first line of each kind at once.
        counts, lines = self.tally(node)
        self.assertEqual(set(counts), set(expected), node.tail())

        # Once the interval has run out, the counts of what was held back are written.
        v.wait_until(lambda: self.tally(node)[0] == expected, 20,
                     'every refused frame accounted for in the log',
                     describe=lambda: f'expected {expected}\nfound {self.tally(node)}\n{node.tail()}')
        counts, lines = self.tally(node)
        self.assertLessEqual(lines, MAX_FLOOD_LINES, node.tail(80))
        log = node.log()
        self.assertRegex(log, r'\u2026 and \d+ more like it: '
                              r'Received frame of 17 bytes dropped: message type 0 is not taken from the network')
        # The whole log grew by a few lines, not by one a frame.
        grown = len(log.splitlines()) - lines_before
        self.assertLess(grown, 200, node.tail(80))

        # The node still serves: a fresh connection's flush request is answered.
        fresh = self.connect(node)
        replies.flush_answered(fresh, 0xF9)
        self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
