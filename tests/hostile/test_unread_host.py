"""A host that never reads its answers holds up nobody else.

A host's answers reach it over a connection the node opens to the listener the host names.
A host that never accepts that connection, or accepts it and never reads, once stalled every
other host: its unread sends took up the node's whole window of sends in flight, and other
hosts' count queries got no answer until it went away. Now each destination has its own
window, and a host's endpoint with more than 16 MiB queued for it, none of it taken for the
stall wait (2 s here), is reset and dropped with what was queued ("Connection to ... reset: ... bytes queued for it").

One host sends a burst of 24 full scans of a 50,000-row table (about 0.8 MB of answers
each) every second, eight in all, and never reads; meanwhile another host's count queries are
answered right, each within a second. The node looks at a stalled queue a few times a second
and when it queues an answer to it, so what it holds for the bad host at most is the bound,
the answers of the two bursts of the 2 s and of the burst that finds the queue stalled (72 MiB
in all), beside what
a burst of scans costs a host that reads them (measured first); with nothing bounded it would
hold all 154 MB. Once the bad host closes, the node's descriptors and threads are what they
were before it came and it goes on answering; its resident size stays within that growth of
where it started (the allocator keeps some of the queue's pages: from one run to the next,
between 30 and 100 MiB after the first bad host, levelling off over the next ones), and the
node stops cleanly afterwards, which under AddressSanitizer also finds any answer a reset
dropped without freeing it.
"""

import signal
import time
import unittest

import plan_image as pi
import node_cases as nc
from unread_hosts import RESET_LINE, UnreadHost, count_plan, load_table, scan_plan
from node_figures import RssSampler, figures, resident_kib, without_asan_quarantine

CORES = 4
WAIT = 60.0
ROWS = 50000
# A node runs at most 32 queries at once (one epoch each): a burst and a count stay below that.
BURSTS, SCANS_PER_BURST = 8, 24
ANSWER_BOUND = 1.0
QUEUED_BOUND_MIB = 16
SCAN_ANSWER_MIB = ROWS * 16 / 2**20
# The bound, then the bursts of the 2 s with no progress and the one that finds the queue stalled.
HELD_MIB = QUEUED_BOUND_MIB + 3 * SCANS_PER_BURST * SCAN_ANSWER_MIB
# Measured on 4 cores, release and one malloc arena alike: a peak of 93 to 102 MiB above the
# settled size, with up to 74 MB queued at a reset and 8 MiB for a burst that is read; the
# bound stays well below what holding every answer would take.
SLACK_MIB = 40


class UnreadHostTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        without_asan_quarantine(self)
        # The host stall wait of 2 s keeps what piles up for the bad host, and the test, short.
        self.start_joined(CORES, extra_args=['-S', '2'])
        load_table(self.loader, ROWS, 10000, WAIT)
        self.count_image = count_plan().image()
        self.scan_image = scan_plan().image()
        self.qid = 1
        self.queries = 0      # queries sent to the node, for the cleanup lines they leave
        self.late = []

    def count(self):
        """One count query of the good host: the right count, within the bound."""
        qid, self.qid = self.qid, self.qid + 1
        asked = time.monotonic()
        self.host.send_query(qid, self.count_image)
        self.queries += 1
        end = self.host.wait_end(qid, timeout=10 * ANSWER_BOUND)
        took = time.monotonic() - asked
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual([r for p in self.host.results(qid) for r in p.rows], [(ROWS,)])
        if took > ANSWER_BOUND:
            self.late.append((qid, round(took, 3)))
        self.host.forget()

    def counts_for(self, seconds):
        until = time.monotonic() + seconds
        while time.monotonic() < until:
            self.count()

    def all_cleaned_up(self):
        self.node.wait_log('Done with query cleanup', WAIT, self.queries)

    def scans_read(self, n):
        """n full scans at once that the good host reads: what the node holds for hosts that read,
        the allocator's arenas of queries side by side included."""
        qids = range(self.qid, self.qid + n)
        self.qid += n
        for qid in qids:
            self.host.send_query(qid, self.scan_image)
        self.queries += n
        for qid in qids:
            end = self.host.wait_end(qid, timeout=WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
            self.assertEqual(sum(len(p.rows) for p in self.host.results(qid)), ROWS)
        self.host.forget()

    def settled(self):
        """The node's figures once it is quiet: it hands freed memory back after a quiet second."""
        self.all_cleaned_up()
        time.sleep(2.5)
        return (resident_kib(self.node.proc.pid),) + figures(self.node.proc.pid)

    def test_a_host_that_never_reads_holds_up_no_one(self):
        # Warm up: what hosts that read cost is in the heaps before the baseline.
        for _ in range(2):
            self.scans_read(SCANS_PER_BURST)
        self.counts_for(0.5)
        rss0, fds0, threads0 = self.settled()
        sampler = RssSampler(self.node.proc.pid)
        sampler.start()
        self.scans_read(SCANS_PER_BURST)
        sampler.stop()
        growth_mib = HELD_MIB + (sampler.peak - rss0) / 1024 + SLACK_MIB
        for accepts in (False, True):
            with self.subTest('accepts, never reads' if accepts else 'never accepts'):
                self.late = []
                resets = self.node.count(RESET_LINE)
                before = self.settled()[0]
                bad = UnreadHost(self.node, accepts)
                self.endpoints.append(bad)
                sampler = RssSampler(self.node.proc.pid)
                sampler.start()
                try:
                    for burst in range(BURSTS):
                        bad.send_scans(10000 * (2 + accepts) + burst * SCANS_PER_BURST, SCANS_PER_BURST,
                                       self.scan_image)
                        self.queries += SCANS_PER_BURST
                        self.counts_for(1.0)
                        bad.accept_waiting()
                        # The scans end on the node whatever becomes of their answers.
                        self.all_cleaned_up()
                finally:
                    sampler.stop()
                    # Whatever failed, the next host starts beside a node this one has left.
                    bad.close()
                self.assertEqual(self.late, [], f'counts answered late: {self.late}\n' + self.node.tail())
                # The bad host's answers went past the bound and were dropped.
                self.assertGreater(self.node.count(RESET_LINE), resets, self.node.tail())
                grew = (sampler.peak - before) / 1024
                self.assertLessEqual(grew, growth_mib, f'resident size grew by {grew:.1f} MiB from {before} KiB')

                self.counts_for(0.5)
                rss, fds, threads = self.settled()
                self.assertEqual((fds, threads), (fds0, threads0), self.node.tail())
                self.assertLessEqual((rss - rss0) / 1024, growth_mib,
                                     f'resident size {rss0} KiB before the bad host, {rss} KiB after')
                self.counts_for(0.5)
                self.assertEqual(self.late, [], f'counts answered late: {self.late}')
                self.assertRunning(self.node)
        # What is retained beside the leak check above is the allocator's, whose share varies
        # too much from run to run to tell a small leak from it: the stop's leak check tells.
        self.node.proc.send_signal(signal.SIGTERM)
        self.assertExits(self.node, 30)


if __name__ == '__main__':
    unittest.main()
