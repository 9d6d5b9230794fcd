"""A host's abort of a query and its next run of the same id, sent right behind the abort on the
same connection: the node beside a played node (logical node 2), the test playing the host.

The query runs until the played node ends relation 900 (plan_image.broadcast_reader_plan): the
node's task broadcasts table t, and the task that reads it back sends the rows to the host once
both nodes ended the relation. Until then the host hears nothing of it, so whatever it hears
after its abort is the next run's.

The host withdrew the first run before it sent the next one: the node lets the next one in (it
waits for the aborted run to let go of what it held), never refusing it as a twin of the run
the host withdrew. A further abort on the host's side ends the next run, whether it still waits
or runs, and neither is answered.

Environment: VXL_DUCKDB_DIR (oracle.py) for the rows; without DuckDB the test is skipped, under
CI=true it fails.
"""

import unittest

import plan_image as pi
import query_fixture as qf

ROUNDS = 12


class AbortThenAgainTest(qf.BroadcastReaderCase):
    WAIT = 60.0
    OID = 4731
    ROWS = [(i, (i * 7919) % 1009 - 500) for i in range(3000)]

    def wait_running(self, qid, runs):
        """Until the node has ended relation 900 for the runs-th time in query qid, at the played
        node and at itself (or the host heard an end of it), the host's answers read
        meanwhile."""
        # The node's own end of the relation, sent to itself: what comes of a run after its
        # abort refuses the next run the relation (its rows could not be told apart).
        own_end = f'qid={qid} fr=0 oid={self.NET_REL} end_cnt = 1'

        def done():
            self.host.listener.pump(0)
            # An end the host heard fails the caller's check at once.
            return self.ends(qid) or (len(self.peer.end_rels(qid)) >= runs and self.node.count(own_end) >= runs)
        self.peer.wait(done, self.WAIT, f'run {runs} of query {qid} under way', describe=self.node.tail)

    def wait_taken(self, qid):
        """Until the node has taken the second run of query qid: it waits for the first run's
        end, or runs (or, refused, is answered)."""
        def taken():
            return (self.node.count(f'Query {qid} waits for the end of its earlier run') > 0
                    or self.node.count(f'Executing query: qid={qid},') >= 2)
        self.host.listener.wait(taken, self.WAIT, f'the second run of query {qid} taken',
                                describe=self.node.tail)

    def ends(self, qid):
        return [(a.kind, a.oid) for a in self.host.answers(qid) if a.kind != pi.QD_DATA_PKT]

    def abort_and_send_again(self, qid):
        """Query qid, under way, aborted and sent again right behind its abort."""
        self.host.send_query(qid, self.plan)
        self.wait_running(qid, 1)
        self.host.soft_abort(qid)
        self.host.send_query(qid, self.plan)

    def assert_released_whole(self, qid):
        """Query qid, under way, ends OK with table t's rows once the played node ends relation
        900, its one end after them."""
        self.peer.send_end_rel(self.to_node, qid, self.NET_REL, 2)
        end = self.host.wait_end(qid, self.WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.host.settle(0.2)
        self.assertEqual(self.ends(qid), [(pi.QD_END_QUERY, pi.STATUS_OK)])
        qf.assert_same_rows(self, [tuple(r) for p in self.host.results(qid) for r in p.rows],
                            self.ask('SELECT a, b FROM t'), f'query {qid}')

    def test_the_next_run_right_behind_an_abort_runs_whole(self):
        for qid in range(700, 700 + ROUNDS):
            with self.subTest(qid=qid):
                self.abort_and_send_again(qid)
                self.wait_running(qid, 2)
                self.assertEqual(self.ends(qid), [], self.node.tail())
                self.assert_released_whole(qid)
        self.assertEqual(self.node.count('runs on this node: between the nodes'), 0, self.node.tail())
        self.assertRunning(self.node)

    def test_an_abort_of_the_next_run_ends_it_too(self):
        # The next run aborted too, once the node has taken it (it waits for the first run's
        # end, or runs): neither run is answered. (A run of the id right after may be refused:
        # the second run's rows to itself may still be on their way.)
        for qid in range(800, 800 + ROUNDS):
            with self.subTest(qid=qid):
                self.abort_and_send_again(qid)
                self.wait_taken(qid)
                self.host.soft_abort(qid)
                self.host.settle(0.3)
                self.assertEqual(self.ends(qid), [], self.node.tail())
        # Nothing of them is left running: every run cleaned up, or (a next run aborted before
        # its earlier run let go) ended where it waited, never started.
        def ended():
            return (self.node.count('Done with query cleanup')
                    + self.node.count('aborted while it waited for its earlier run')) >= 2 * ROUNDS
        self.host.listener.wait(ended, self.WAIT, 'every run cleaned up', describe=self.node.tail)
        self.host.send_query(899, self.plan)
        self.wait_running(899, 1)
        self.assert_released_whole(899)
        self.host.settle(0.3)
        self.assertEqual([q for q in range(800, 800 + ROUNDS) if self.ends(q)], [], self.node.tail())
        self.assertRunning(self.node)


if __name__ == '__main__':
    unittest.main()
