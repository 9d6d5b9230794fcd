"""Hosts that misbehave on their connection cost the node nothing.

A connection that greeted and then ended before its first whole QUERY or LOAD frame (a health
check that only greets, a host that dies mid-frame) once stopped the node: "Transport failure
(status 3): the node stops", and every host lost its answers. Only the cluster's own
connections (the cluster manager's, a listed peer's) stop the node when they end; any other
ends with one line and the node goes on.

Beside two well-behaved hosts, misbehaving ones connect and end, by an orderly close or a reset
(SO_LINGER 0), after each byte of the greeting and after each byte of a first QUERY frame and
of a first LOAD frame (132 bytes each with the length word, never sent whole); two more stall
half-way through such a frame and sit there throughout. The well-behaved hosts' scans are
answered right, each within a second. Afterwards the node's descriptors and threads are what
they were before and its resident size is back within a few MiB, and it goes on answering.
"""

import time
import unittest

import visk as v
import node_cases as nc
import host_client as hc
import plan_image as pi
import query_fixture as qf
import host_plans as hp
from query_client import QueryClient
from node_figures import figures, resident_kib, without_asan_quarantine

CORES = 2
WAIT = 60.0
ANSWER_BOUND = 1.0
RSS_SETTLED_MIB = 4
BAD_PER_ROUND = 12          # misbehaving connections between two rounds of good scans
TABLE_ROWS = sorted((i, 2 * i) for i in range(10))
GREETING = v.greeting(v.Q_SETUP)
BAD_NAME = v.qname(v.LOOPBACK, 9)   # where a bad host's frames name it: never reached


def first_frames():
    """(what, bytes on the wire) of the first frames a bad host sends: a QUERY frame holding a
    query command without a plan, and a LOAD frame holding a begin-load packet."""
    query = pi.query_frame(pi.query_payload(0xBAD, b'', BAD_NAME))
    load = hc.load_message(hc.ldbgn(0xBAD, BAD_NAME, 0x4253, 7))
    return [('QUERY', v.frame(query)), ('LOAD', v.frame(load))]


def cut_points():
    """(what, bytes sent after the connect, whether the greeting is whole) for every place a
    bad host's connection ends: after each byte of the greeting, then after each byte of each
    first frame short of its last."""
    cuts = [(f'greeting, {k} of {len(GREETING)} bytes', GREETING[:k], k == len(GREETING))
            for k in range(len(GREETING) + 1)]
    for what, wire in first_frames():
        cuts += [(f'{what} frame, {k} of {len(wire)} bytes', GREETING + wire[:k], True)
                 for k in range(1, len(wire))]
    return cuts


class MisbehavingHostsTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        without_asan_quarantine(self)
        self.start_joined(CORES)
        qf.load_table(self.loader, hp.TABLE,
                      [(0, hc.Table([hc.IntegerColumn(8), hc.IntegerColumn(8)], TABLE_ROWS))],
                      10, 4096, WAIT)
        self.other = QueryClient(self.node)
        self.endpoints.append(self.other)
        self.probe = self.peer(90)      # where the node answers flush requests
        self.scan_image = hp.single_task_plan().image()
        self.qid = 1
        self.token = 0
        self.late = []

    # -- the well-behaved hosts --

    def scan(self, host):
        """One scan of the table by host: every row, within the bound."""
        qid, self.qid = self.qid, self.qid + 1
        asked = time.monotonic()
        host.send_query(qid, self.scan_image)
        end = host.wait_end(qid, timeout=10 * ANSWER_BOUND)
        took = time.monotonic() - asked
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sorted(r for p in host.results(qid) for r in p.rows), TABLE_ROWS)
        if took > ANSWER_BOUND:
            self.late.append((qid, round(took, 3)))
        host.forget()

    def good_round(self):
        self.assertTrue(self.node.running, self.node.tail())
        for host in (self.host, self.other):
            self.scan(host)

    def settled(self):
        """The node's figures once it is quiet: it hands freed memory back after a quiet second."""
        self.node.wait_log('Done with query cleanup', WAIT, self.qid - 1)
        time.sleep(2.5)
        return (resident_kib(self.node.proc.pid),) + figures(self.node.proc.pid)

    # -- the misbehaving hosts --

    def end_after(self, sent, greeted, reset):
        """A connection that sends `sent` and ends. Before a reset, the node is made to read the
        greeting (a flush request behind it, answered): a reset may throw away bytes the node
        has not read yet."""
        conn = v.Connection(self.node.data_port, queue_id=None, timeout=2.0)
        if reset and greeted:
            conn.send_raw(GREETING)
            self.token += 1
            self.probe.flush_answered(conn, self.token, timeout=WAIT)
            sent = sent[len(GREETING):]
        if sent:
            conn.send_raw(sent)
        if reset:
            conn.reset()
        else:
            conn.close()

    def stall(self, wire):
        """A host that sends half its first frame and sits."""
        conn = self.connect(self.node, v.Q_SETUP)
        conn.send_raw(wire[:len(wire) // 2])
        return conn

    def test_hosts_that_end_or_stall_early_cost_the_node_nothing(self):
        # Warm up: the good hosts' answer connections, the flush answers' connection and what a
        # scan costs are in place before the baseline.
        self.token += 1
        self.probe.flush_answered(self.connect(self.node, v.Q_SETUP), self.token)
        for _ in range(3):
            self.good_round()
        self.late = []
        rss0, fds0, threads0 = self.settled()

        stalled = [self.stall(wire) for _, wire in first_frames()]
        done, recent = 0, ['the stalled hosts']
        for reset in (False, True):
            for what, sent, greeted in cut_points():
                # The node stops a moment after the connection that stops it.
                stopped = f'the node stopped; the last bad hosts: {recent[-3:]}\n'
                self.assertTrue(self.node.running, stopped + self.node.tail())
                try:
                    self.end_after(sent, greeted, reset)
                except ConnectionRefusedError:
                    self.fail(stopped + self.node.tail())
                recent.append(f'{what}, then {"a reset" if reset else "a close"}')
                done += 1
                if done % BAD_PER_ROUND == 0:
                    self.good_round()
        self.good_round()
        self.assertEqual(self.late, [], f'scans answered late: {self.late}\n' + self.node.tail())
        self.assertIn('the node goes on', self.node.log())
        for conn in stalled:
            self.assertFalse(conn.closed_by_peer(0.1), 'a stalled host was closed')
            conn.close()
        self.good_round()

        # The node frees a connection in the polling call that sees it end.
        rss1, fds1, threads1 = self.settled()
        self.assertEqual((fds1, threads1), (fds0, threads0), self.node.tail())
        self.assertLessEqual((rss1 - rss0) / 1024, RSS_SETTLED_MIB,
                             f'resident size {rss0} KiB before the bad hosts, {rss1} KiB after')
        self.good_round()
        self.assertEqual(self.late, [], f'scans answered late: {self.late}')
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())
        self.assertRunning(self.node)


if __name__ == '__main__':
    unittest.main()
