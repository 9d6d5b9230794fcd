"""A host that streams QUERY frames the node refuses before any job takes them costs nothing that
lasts, and another host is served throughout.

The node notes each QUERY frame of a host connection, so that the connection's end can withdraw
the queries it left running. Refused frames (too short for the command, or a command whose
dependency list names no job) left their notes behind for ever: every later frame walked them
all (100,000 frames took 8, 26 and 64 s in turn), the node's memory grew, and the connection's
end withdrew every one of them, with the control thread held for minutes and the log flooded.

One connection sends FRAMES refused frames in BATCHES batches, each batch followed by a valid
query on the same connection, whose end shows that the node has taken the batch: after the
first batch the node's resident size grows by no more than frames in flight hold (with the notes
kept, 80,000 frames took 5.7 MiB more), another host that connects during the stream is answered, and at the
connection's end no query is withdrawn. The batches' times are printed (by hand they stay about
equal; with the notes kept, each batch walked all those before it).

Environment: VXL_REFUSED_FRAMES (default 100,000; the full check by hand: 1,000,000).
"""

import os
import sys
import threading
import time
import unittest

import visk as v
import host_client as hc
import plan_image as pi
import node_cases as nc
from node_figures import resident_kib, without_asan_quarantine
from query_client import QueryClient

FRAMES = int(os.environ.get('VXL_REFUSED_FRAMES', '100000'))
BATCHES = 5
WAIT = 60.0
TABLE = 4801
ROWS = [(i, 3 * i) for i in range(10)]
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8)]
# Frames the node has received and not yet taken are held meanwhile, and the resident size keeps
# its high-water mark: on a machine whose cores other tests keep busy, a batch of 20,000 frames
# waits longer and the node grew by 6.4 MiB with nothing kept. The notes left behind are counted
# exactly at the connection's end (none withdrawn); this bound only catches a gross leak (the
# notes of 80,000 frames took 5.7 MiB, a 1,000,000-frame run by hand would take 70).
RSS_SLACK_KIB = 16 * 1024


def scan_plan():
    p = pi.ScanPlan()
    p.task([p.send_result([(TABLE, [pi.ResultCol(1, 64), pi.ResultCol(2, 64)])], out_relid=911)],
           op_strg=pi.STRG_NETWORK)
    return p


SINK_PID = 0x5151   # the refused commands' host: its ABORT_DONEs go to the sink


class Sink(threading.Thread):
    """A listener that takes and drops whatever the node sends it, so that the refusals'
    ABORT_DONEs neither wait at the node nor pile up in the test."""

    def __init__(self):
        super().__init__(daemon=True)
        self.listener = v.Listener()
        self.stopped = threading.Event()

    def run(self):
        while not self.stopped.is_set():
            self.listener.pump(0.05)
            for conn in self.listener.conns:
                conn.frames.clear()

    def close(self):
        self.stopped.set()
        self.join()
        self.listener.close()


def refused_frames(first, count, nwname):
    """count QUERY frames the node refuses before a job takes them, query ids from first on:
    alternately a command cut short (48 bytes of it) and a whole command naming the listener
    nwname whose dependency list has one entry but whose own job id is empty."""
    out = bytearray()
    for i in range(count):
        qid = first + i
        if i % 2 == 0:
            payload = pi.rqid(qid, 0, 1) + bytes(32)
        else:
            payload = pi.query_payload(qid, b'', nwname, deps=[bytes(32)], pid=SINK_PID)
            # The command's job id (bytes 24..55) empty, its dependency count 1.
            payload = payload[:24] + bytes(32) + payload[56:]
        out += v.frame(pi.query_frame(payload))
    return bytes(out)


class RefusedQueriesTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        without_asan_quarantine(self)
        self.start_joined(3)
        self.loader.load(TABLE, hc.Table(COLUMNS, ROWS), 10, 4096)
        self.loader.wait_response(TABLE, hc.RSP_LDD, timeout=WAIT)
        self.scan = scan_plan().image()

    def assert_answered(self, host, qid):
        host.send_query(qid, self.scan)
        end = host.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sorted(r for p in host.results(qid) for r in p.rows), ROWS)
        host.forget()

    def test_refused_frames_leave_nothing_behind(self):
        host = self.host
        self.assert_answered(host, 1)
        rss_before = None
        per_batch = FRAMES // BATCHES
        took = []
        sink = Sink()
        sink.start()
        self.addCleanup(sink.close)
        for b in range(BATCHES):
            data = refused_frames(1000000 + b * per_batch, per_batch, sink.listener.name)
            start = time.monotonic()
            host.conn.send_raw(data)
            # Behind the batch on the same connection: its end comes once the batch is taken.
            self.assert_answered(host, 10 + b)
            took.append(time.monotonic() - start)
            # Another host is answered meanwhile. Its connection stays open: the ends of host
            # connections that withdraw nothing are logged once in a while by address.
            other = QueryClient(self.node)
            self.endpoints.append(other)
            self.assert_answered(other, 20 + b)
            # The first batch warms the node's allocator up (its frames' buffers, the other
            # host's connection); from then on what the refused frames leave shows.
            if rss_before is None:
                rss_before = resident_kib(self.node.proc.pid)
        rss_after = resident_kib(self.node.proc.pid)
        print(f'{per_batch} refused frames a batch took {", ".join(f"{t:.2f}" for t in took)} s; '
              f'resident {rss_before} -> {rss_after} KiB', file=sys.stderr)
        self.assertLessEqual(rss_after - rss_before, RSS_SLACK_KIB)
        withdrawn = self.node.count('of its queries withdrawn')
        # The host's last query is answered before its job has left the node: closed before
        # that, the connection would withdraw it, an answered query, not a refused frame.
        self.node.wait_log(f'Remove Job ID (1, 1, {10 + BATCHES - 1}, ', WAIT)
        host.conn.close()
        self.node.wait_log('of its queries withdrawn', WAIT, withdrawn + 1)
        ends = [line for line in self.node.log().splitlines() if 'of its queries withdrawn' in line]
        self.assertIn(' 0 of its queries withdrawn', ends[-1], self.node.tail())
        late = QueryClient(self.node)
        self.endpoints.append(late)
        self.assert_answered(late, 40)
        self.assertTrue(self.node.running, self.node.tail())


if __name__ == '__main__':
    unittest.main()
