"""Rows a peer sends for queries that never come to this node: the node beside a played node
(logical node 2), the test playing the host.

The played node ends relation 900 (plan_image.broadcast_reader_plan) of as many query ids as
there is room for entries that wait for their queries, and this node is never sent those
queries (their host gave up, or another node refused them). Past the node's wait bound for
peers (-w) with the queries still not here, those entries go: a later query whose peer's end
comes before the query does is answered whole, and a query of one of the dropped ids that comes
after all is refused the relation (ERROR) rather than answered without the rows it lacks.

Environment: VXL_DUCKDB_DIR (oracle.py) for the rows; without DuckDB the test is skipped, under
CI=true it fails.
"""

import re
import time
import unittest

import plan_image as pi
import query_fixture as qf

BOUND_S = 2
ROOM = 256  # entries that may wait for their queries
LOST = range(20000, 20000 + ROOM)


class UnclaimedEarlyRowsTest(qf.BroadcastReaderCase):
    WAIT = 60.0
    OID = 4733
    ROWS = [(i, (i * 7919) % 1009 - 500) for i in range(2000)]
    NODE_ARGS = ('-w', str(BOUND_S))

    def fill_with_lost_queries(self):
        """The played node's ends of relation 900 for queries this node never gets, as many as
        there is room for; then at least the bound passes with nothing more sent for them."""
        for qid in LOST:
            self.peer.send_end_rel(self.to_node, qid, self.NET_REL, 2)
        self.node.wait_log(f'Query-data entry for relation {self.NET_REL} of query {LOST[-1]} created', self.WAIT)
        # What the node does with them past the bound; the answers below are the test. A dropped
        # entry holds its place until its receiver is done and the entry is removed.
        removed = re.compile(rf'Query-data entry for relation {self.NET_REL} of query 2\d{{4}} removed')
        deadline = time.monotonic() + self.WAIT
        while time.monotonic() < deadline and len(removed.findall(self.node.log())) < ROOM:
            self.host.settle(0.2)

    def run_with_early_end(self, qid):
        """Query qid, whose played node's end of relation 900 comes before the query: its end."""
        self.peer.send_end_rel(self.to_node, qid, self.NET_REL, 2)
        # Kept for the query, or refused for want of room (then the query is refused the
        # relation; refusals are logged at a limited rate, so the wait is bounded and asserts
        # nothing: the query's end below is the test).
        taken = f'qid={qid} fr=0 oid={self.NET_REL} end_cnt = 1'
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.node.count(taken) == 0:
            self.host.settle(0.05)
        self.host.send_query(qid, self.plan)
        return self.host.wait_end(qid, self.WAIT)

    def test_early_rows_of_queries_that_never_come_leave_room_for_new_ones(self):
        self.fill_with_lost_queries()
        for qid in (31, 32):
            with self.subTest(qid=qid):
                end = self.run_with_early_end(qid)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                qf.assert_same_rows(self, [tuple(r) for p in self.host.results(qid) for r in p.rows],
                                    self.ask('SELECT a, b FROM t'), f'query {qid}')
        # A lost query's id that comes after all: its peer's rows were dropped, so the query is
        # refused the relation, not answered without them.
        late = LOST[0]
        self.host.send_query(late, self.plan)
        end = self.host.wait_end(late, self.WAIT)
        self.assertNotEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual([r for p in self.host.results(late) for r in p.rows], [])
        self.assertRunning(self.node)


if __name__ == '__main__':
    unittest.main()
