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

A second case removes the log's folder under a node started with -b (rotation by size): every
query's end then finds the log file gone and tried to write two lines to standard error, some
600 a second under load. Now the node writes at most one such line a second, with the count of
those held back, as it does for the log's own repeated lines.
"""

import os
import re
import shutil
import time
import unittest

import visk as v
import host_client as hc
import plan_image as pi
import query_fixture as qf
import node_cases as nc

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


class LogFloodTest(nc.NodeCase):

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


# Standard error's lines about the missing log file, with the counts they carry.
MISSING = re.compile(r'^(?:\u2026 and (\d+) more like it: )?Log file not found'
                     r'(?:\. Triggering the log rotation| for rotation)'
                     r'(?: \u2026 and (\d+) more like it)?$')
FOLDER_OID = 4801
FLOOD_SECONDS = 4.0
BATCH = 8
WAIT = 60.0


class LogFolderRemovedTest(nc.NodeCase):

    def missing_lines(self):
        """(lines about the missing log file, the query ends they account for)."""
        lines, accounted = 0, 0
        for line in self.node.stderr().splitlines():
            m = MISSING.match(line)
            if not m:
                continue
            held, more = m.groups()
            lines += 1
            accounted += int(held) if held else 1 + (int(more) if more else 0)
        return lines, accounted

    def test_a_removed_log_folder_writes_a_line_a_second_with_a_count(self):
        cols = [hc.IntegerColumn(8), hc.IntegerColumn(8)]
        self.start_joined(2, extra_args=['-b', '1'], log_name='logs/node.log')
        qf.load_table(self.loader, FOLDER_OID, [(0, hc.Table(cols, [(i, i) for i in range(10)]))],
                      None, 4096, WAIT)
        plan = pi.ScanPlan()
        plan.task([plan.send_result([(FOLDER_OID, [pi.ResultCol(1, 64), pi.ResultCol(2, 64)])],
                                    out_relid=912)], op_strg=pi.STRG_NETWORK)
        body = plan.image()
        shutil.rmtree(os.path.dirname(self.node.log_path))
        start = time.monotonic()
        qid = queries = 1000
        while time.monotonic() - start < FLOOD_SECONDS:
            for q in range(qid, qid + BATCH):
                self.host.send_query(q, body)
            for q in range(qid, qid + BATCH):
                end = self.host.wait_end(q, WAIT)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK))
            self.host.forget()
            qid += BATCH
        queries = qid - queries
        elapsed = time.monotonic() - start
        # Each query's end tries the rotation once at least, two lines' worth; the count of the
        # last second's lines comes once its interval has run out.
        v.wait_until(lambda: self.missing_lines()[1] >= 2 * queries, 10,
                     f'the lines of {queries} query ends accounted for on standard error',
                     describe=lambda: f'{self.missing_lines()}\n{self.node.stderr()[-3000:]}')
        lines, _ = self.missing_lines()
        self.assertLessEqual(lines, elapsed + 4, self.node.stderr()[-3000:])
        # The lines held back are counted, on a line of their own once a second has passed.
        self.assertRegex(self.node.stderr(), r'\u2026 and \d+ more like it: Log file not found')
        self.assertTrue(self.node.running)


if __name__ == '__main__':
    unittest.main()
