"""Queries that wait for other jobs, over TCP: the node (4 worker cores) joined as logical
node 1 beside logical node 2 (query_client.QueryPeer), the test playing the host database.

A QUERY names the jobs it depends on in its dependency list; the node runs the query once
none of them is still running. A job that finished, was aborted or was never announced is
not waited for. A query's own job id is pi.jobid(qid).

The chain's length comes from DEPENDENT_CHAIN (default 40) for longer runs by hand."""

import os
import unittest

import plan_image as pi
import query_fixture as qf

WAIT = 60.0
CHAIN = int(os.environ.get('DEPENDENT_CHAIN', '40'))
TABLE = 5000
TABLE_ROWS = [(i, 3 * i - 7) for i in range(12)]
NET_REL = 900


class DependentQueryTest(qf.WaitingQueryCase):
    TABLE, TABLE_ROWS = TABLE, TABLE_ROWS

    def send(self, qid, plan, *deps):
        self.host.send_query(qid, plan, deps=[pi.jobid(d) for d in deps])

    def assert_ok(self, qid):
        """Query qid ended OK with the table's rows; returns when its end arrived."""
        end = self.host.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        rows = sorted(r for p in self.host.results(qid) for r in p.rows)
        self.assertEqual(rows, TABLE_ROWS, f'query {qid}')
        return end.when

    def start_waiting(self, qid):
        """Query qid, running until release(qid)."""
        self.send(qid, self.waiting)
        self.peer.wait(lambda: self.peer.end_rels(qid), WAIT, f'END_REL of query {qid}', describe=self.node.tail)

    def release(self, qid):
        self.peer.send_end_rel(self.to_node, qid, NET_REL, 2)
        end = self.host.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())

    def assert_unanswered(self, *qids):
        self.host.settle(0.5)
        for qid in qids:
            self.assertEqual(self.host.answers(qid), [], f'query {qid} ran before its dependencies ended')

    def test_chain_sent_at_once_runs_in_order(self):
        # Each query names the one before, sent back to back: the one before is running,
        # waiting or already finished when the next arrives.
        first = 1000
        self.send(first, self.scan)
        for qid in range(first + 1, first + CHAIN):
            self.send(qid, self.scan, qid - 1)
        ends = [self.assert_ok(qid) for qid in range(first, first + CHAIN)]
        self.assertEqual(ends, sorted(ends))

    def test_chain_waits_for_a_running_head(self):
        self.start_waiting(100)
        for qid in range(101, 111):
            self.send(qid, self.scan, qid - 1)
        self.assert_unanswered(*range(101, 111))
        self.release(100)
        ends = [self.assert_ok(qid) for qid in range(101, 111)]
        self.assertEqual(ends, sorted(ends))

    def test_one_query_waits_for_several(self):
        self.send(200, self.scan)
        self.assert_ok(200)
        self.start_waiting(201)
        self.start_waiting(202)
        # Finished (200), running (201, 202), never announced (4242).
        self.send(203, self.scan, 200, 201, 4242, 202)
        self.assert_unanswered(203)
        self.release(201)
        self.assert_unanswered(203)
        self.release(202)
        self.assert_ok(203)

    def test_finished_aborted_and_unknown_dependencies_are_not_waited_for(self):
        self.send(300, self.scan)
        self.assert_ok(300)
        self.send(301, self.scan, 300)
        self.send(302, self.scan, 7777)
        self.assert_ok(301)
        self.assert_ok(302)
        # A query that waits for one that is aborted runs once the abort is done.
        self.start_waiting(303)
        self.send(304, self.scan, 303)
        self.assert_unanswered(304)
        self.host.soft_abort(303)
        self.assert_ok(304)
        self.assertEqual(self.host.answers(303), [])


if __name__ == '__main__':
    unittest.main()
