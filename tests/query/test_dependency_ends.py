"""Queries that end while they still wait for the jobs they depend on: the node (4 worker
cores) joined as logical node 1 beside logical node 2 (query_client.QueryPeer), the test
playing the host database.

A query waiting for its dependencies has not run yet, but its host sent it: a soft abort of it
ends it (it is never answered, and never runs once its dependencies end), and so do another
node's withdrawal of it and the end of its host connection, closed or reset. The abort used to
find no query registered and was lost: the query ran once its dependencies ended and answered
its rows and END_QUERY OK. So was a soft abort sent right behind its QUERY frame, before the
query's job had registered it.

A query whose dependency list names its own job waits for nothing that exists before it: it used
to wait for itself for ever, its job and its abort note kept until the node stopped."""

import signal
import struct
import unittest

import visk as v
import plan_image as pi
import query_fixture as qf
from query_client import QueryClient

WAIT = 60.0
TABLE = 5100
TABLE_ROWS = [(i, 5 * i - 3) for i in range(16)]
NET_REL = 900


class DependencyEndsTest(qf.WaitingQueryCase):
    TABLE, TABLE_ROWS = TABLE, TABLE_ROWS

    def start_waiting(self, host, qid):
        host.send_query(qid, self.waiting)
        self.peer.wait(lambda: self.peer.end_rels(qid), WAIT, f'END_REL of query {qid}', describe=self.node.tail)

    def release(self, host, qid):
        self.peer.send_end_rel(self.to_node, qid, NET_REL, 2)
        end = host.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())

    def assert_ok(self, host, qid):
        end = host.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        rows = sorted(r for p in host.results(qid) for r in p.rows)
        self.assertEqual(rows, TABLE_ROWS, f'query {qid}')

    def wait_taken(self, count):
        """Until the node has taken count QUERY frames in all."""
        self.node.wait_log('New query command', WAIT, count)

    def assert_never_ran(self, host, qids, line=None):
        """Each query of qids ends without running (or with line.format(qid) logged): nothing of
        them reaches their listener (which stays). An abort the node takes only once the query
        registered (its message came behind the registration) ends it through the running
        query's abort, before it reads or sends anything."""
        for qid in qids:
            ended = [f'Query {qid} aborted before it ran\n',
                     f'[trigger_abort]:  vexal qid= {qid}\n']
            ended += [line.format(qid)] if line else []

            def over():
                text = self.node.log()
                return any(e in text for e in ended) or host.answers(qid)
            host.listener.wait(over, WAIT, f'the end of query {qid}', describe=self.node.tail)
        host.settle(0.2)
        for qid in qids:
            self.assertEqual(host.answers(qid), [], f'query {qid} ran after its end')

    def withdraw_from_node_2(self, qid):
        """Logical node 2 withdraws query qid of the host's foreground id, as a node whose host
        withdrew it there does, on a connection its hello names it on."""
        conn = self.connect(self.node, v.Q_SETUP)
        conn.send_frame(v.expected_hello(2))
        frame = (struct.pack('<IIQ', 64, pi.MSG_TYPE_QUERY_SOFT_ABORT, 16) + pi.rqid(qid, 0, 1)
                 + struct.pack('<Q', pi.HOST_PID))
        conn.send_frame(frame)

    def test_a_waiting_query_aborted_by_its_host_or_withdrawn_by_a_node_never_runs(self):
        taken = 0
        for qid, how in ((100, 'soft abort'), (200, 'withdrawal')):
            with self.subTest(how=how):
                self.start_waiting(self.host, qid)
                self.host.send_query(qid + 1, self.scan, deps=[pi.jobid(qid)])
                taken += 2
                self.wait_taken(taken)
                if how == 'soft abort':
                    self.host.soft_abort(qid + 1)
                else:
                    self.withdraw_from_node_2(qid + 1)
                self.node.wait_log(f'[trigger_abort]: soft or hard: rdbms qid= {qid + 1}\n', WAIT)
                self.release(self.host, qid)
                self.assert_never_ran(self.host, [qid + 1])
                # A query behind them both runs whole, and the id of the aborted one is free
                # again.
                self.host.send_query(qid + 2, self.scan, deps=[pi.jobid(qid), pi.jobid(qid + 1)])
                self.assert_ok(self.host, qid + 2)
                self.host.send_query(qid + 1, self.scan)
                self.assert_ok(self.host, qid + 1)
                taken += 2

    def test_a_soft_abort_right_behind_its_query_ends_it(self):
        # Each QUERY and its soft abort in one write: the abort comes before the query's job has
        # registered it, or (rarely) once it waits for logical node 2, where it has sent nothing
        # to the host yet. Node 2's ends then come: 39 of 40 such queries answered them OK.
        qids = range(500, 540)
        for qid in qids:
            query = pi.query_frame(pi.query_payload(qid, self.waiting, self.host.nw_name))
            self.host.conn.send_raw(v.frame(query) + v.frame(pi.soft_abort_frame(qid)))
        self.wait_taken(len(qids))
        for qid in qids:
            self.peer.send_end_rel(self.to_node, qid, NET_REL, 2)
        self.assert_never_ran(self.host, qids)
        self.host.send_query(600, self.scan)
        self.assert_ok(self.host, 600)

    def test_a_host_connection_that_ends_withdraws_its_waiting_queries(self):
        # The waiting queries' host connection ends (closed, or reset) while its listener
        # stays: the query they wait for is withdrawn, and so is each waiting one. The
        # withdrawal of the query they wait for used to be taken first: it let them start,
        # and those whose own withdrawal came behind their start ran and answered.
        taken = 0
        for qid, reset in ((200, False), (300, True)):
            with self.subTest(reset=reset):
                host = QueryClient(self.node)
                self.endpoints.append(host)
                self.start_waiting(host, qid)
                waiters = range(qid + 1, qid + 25)
                for w in waiters:
                    host.send_query(w, self.scan, deps=[pi.jobid(qid)])
                taken += 1 + len(waiters)
                self.wait_taken(taken)
                if reset:
                    host.conn.reset()
                else:
                    host.conn.close()
                self.assert_never_ran(host, waiters)
                self.assertEqual([a for a in host.answers(qid) if a.kind == pi.QD_END_QUERY], [])
                # The next query of that id, from another connection, runs whole.
                self.host.send_query(qid + 1, self.scan)
                taken += 1
                self.assert_ok(self.host, qid + 1)

    def test_a_query_naming_its_own_job_as_dependency_runs(self):
        # Alone, and beside a dependency that is still running: only that one is waited for.
        self.host.send_query(700, self.scan, deps=[pi.jobid(700)])
        self.assert_ok(self.host, 700)
        self.start_waiting(self.host, 800)
        self.host.send_query(801, self.scan, deps=[pi.jobid(801), pi.jobid(800)])
        self.wait_taken(3)
        self.host.settle(0.2)
        self.assertEqual(self.host.answers(801), [], 'query 801 ran before its dependency ended')
        self.release(self.host, 800)
        self.assert_ok(self.host, 801)
        # A soft abort of one that names itself while it waits for another ends it.
        self.start_waiting(self.host, 900)
        self.host.send_query(901, self.scan, deps=[pi.jobid(900), pi.jobid(901)])
        self.wait_taken(5)
        self.host.soft_abort(901)
        self.node.wait_log('[trigger_abort]: soft or hard: rdbms qid= 901\n', WAIT)
        self.release(self.host, 900)
        self.assert_never_ran(self.host, [901])
        self.host.send_query(901, self.scan)
        self.assert_ok(self.host, 901)

    def test_a_later_job_of_the_same_id_outlives_the_earlier_ones_end(self):
        # Run 2 of query 100 comes with the job id of run 1, still running, and waits for query
        # 300. Run 1's end used to take run 2's job entry: run 2 then never ran.
        self.start_waiting(self.host, 300)
        self.start_waiting(self.host, 100)
        self.host.send_query(100, self.scan, deps=[pi.jobid(300)], excnt=2)
        self.node.wait_log('exists already', WAIT)
        self.host.soft_abort(100, excnt=1)
        self.node.wait_log('[trigger_abort]:  vexal qid= 100\n', WAIT)
        self.release(self.host, 300)
        self.assert_ok(self.host, 100)

    def test_an_earlier_job_of_the_id_still_waiting_runs_after_its_dependency(self):
        # Run 1 of query 100 waits for query 300 when run 2 comes with the same job id. Run 1
        # used to be unlinked from query 300 then: it never ran nor ended.
        self.start_waiting(self.host, 300)
        self.host.send_query(100, self.scan, deps=[pi.jobid(300)], excnt=1)
        self.wait_taken(2)
        self.host.send_query(100, self.scan, excnt=2)
        self.node.wait_log('exists already', WAIT)
        self.release(self.host, 300)

        def ends():
            return [a for a in self.host.answers(100) if a.kind == pi.QD_END_QUERY]
        self.host.listener.wait(lambda: len(ends()) == 2, WAIT, 'the END_QUERY of both runs of 100',
                                describe=self.node.tail)
        self.assertEqual([a.oid for a in ends()], [pi.STATUS_OK] * 2)
        rows = sorted(r for p in self.host.results(100) for r in p.rows)
        self.assertEqual(rows, sorted(TABLE_ROWS * 2))

    def test_a_stop_answers_the_queries_waiting_behind_the_one_it_aborts(self):
        # Each query of a chain waits for the job of the one before, the first for query 700,
        # which waits for logical node 2: none of the chain has registered when the node's stop
        # aborts 700. The stop counted registered queries alone and ended the node 0.1 s after
        # 700 ended, when the chain, a query after the other, had not all been answered yet.
        chain = range(701, 801)
        self.start_waiting(self.host, 700)
        for qid in chain:
            self.host.send_query(qid, self.scan, deps=[pi.jobid(qid - 1)])
        self.wait_taken(1 + len(chain))
        self.node.wait_log('Insert Job ID', WAIT, 1 + len(chain))
        self.node.proc.send_signal(signal.SIGTERM)
        self.assertExits(self.node, WAIT)
        self.host.settle(0.3)
        for qid in (700, *chain):
            ends = [(a.kind, a.oid) for a in self.host.answers(qid)
                    if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
            self.assertEqual(len(ends), 1, f'query {qid}: {self.host.answers(qid)}\n{self.node.tail()}')
            self.assertNotEqual(ends[0], (pi.QD_END_QUERY, pi.STATUS_OK), f'query {qid}')
            self.assertEqual(self.host.results(qid), [], f'query {qid} sent rows')

if __name__ == '__main__':
    unittest.main()
