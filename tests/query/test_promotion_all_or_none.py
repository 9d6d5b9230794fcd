"""A query that makes two tables: its node makes both or neither, and tells its host which.

- Both oids free: END_QUERY status OK, and readers read both tables' rows whole.
- One or both oids already tables: END_QUERY with ERROR, and no table is made; the tables there
  before keep their rows, and the free oid stays free (a later writer of it makes its table).
- Withdrawn by its host while it runs: both tables made or neither, never one without the other;
  answered with END_QUERY OK when both are made, and not at all when neither is.
"""

import time
import unittest

import plan_image as pi
import promotion_fixture as pf
import query_fixture as qf
from promotion_fixture import reader_plan, times

WAIT = 60.0
SRC = 4801
A, B = 4900, 4901


def writer_plan(targets):
    return pf.writer_plan(SRC, targets)


class PromotionAllOrNone(qf.QueryCase):
    WAIT = WAIT
    FIRST_QID = 4900

    @classmethod
    def tables(cls):
        return [pf.source_table(SRC)]

    def ended_all(self):
        """Waits for the node to have cleaned up every query sent so far."""
        self.cluster[0].wait_log('Done with query cleanup', timeout=WAIT, count=self.sent)

    def run_query(self, plan):
        """The query's END_QUERY status on the node."""
        self.sent += 1
        qid = self.next_qid()
        self.hosts[0].send_query(qid, plan, scn=self.SCN)
        end = self.hosts[0].wait_end(qid, timeout=WAIT)
        self.assertEqual(end.kind, pi.QD_END_QUERY, self.cluster[0].tail())
        return end.oid

    def table(self, oid):
        """The rows a reader of oid gets, sorted; None when the reader is refused."""
        self.sent += 1
        qid = self.next_qid()
        self.hosts[0].send_query(qid, reader_plan(oid), scn=self.SCN)
        end = self.hosts[0].wait_end(qid, timeout=WAIT)
        rows = sorted(tuple(r) for pk in self.hosts[0].results(qid) for r in pk.rows)
        if end.kind == pi.QD_END_QUERY and end.oid == pi.STATUS_OK:
            return rows
        self.assertEqual((end.kind, rows), (pi.QD_ABORT_DONE, []), self.cluster[0].tail())
        return None

    def check(self, cores):
        self.sent = 0
        self.start_nodes(1, cores=cores)
        # Both free: both made.
        self.assertEqual(self.run_query(writer_plan([(A, 3), (B, 5)])), pi.STATUS_OK,
                         self.cluster[0].tail())
        self.assertEqual(self.table(A), times(3))
        self.assertEqual(self.table(B), times(5))
        # Both taken: neither changes.
        status = self.run_query(writer_plan([(A, 7), (B, 11)]))
        self.assertTrue(status & pi.STATUS_ERROR, f'status {status}\n' + self.cluster[0].tail())
        self.assertEqual(self.table(A), times(3))
        self.assertEqual(self.table(B), times(5))
        # One taken (either place in the plan): the other oid is not made and stays free.
        for free, k in [(A + 10, 13), (A + 11, 17)]:
            with self.subTest(free=free):
                targets = [(free, k), (B, 19)] if free == A + 10 else [(B, 19), (free, k)]
                status = self.run_query(writer_plan(targets))
                self.assertTrue(status & pi.STATUS_ERROR, f'status {status}\n' + self.cluster[0].tail())
                made = self.table(free)
                self.assertIsNone(made and len(made), 'rows of a table made by a query told it failed')
                self.assertEqual(self.table(B), times(5))
                self.assertEqual(self.run_query(writer_plan([(free, k)])), pi.STATUS_OK,
                                 self.cluster[0].tail())
                self.assertEqual(self.table(free), times(k))
        self.assertTrue(self.cluster[0].running, self.cluster[0].tail())

    def check_withdrawn(self, cores, rounds):
        self.sent = 0
        self.start_nodes(1, cores=cores)
        start = time.monotonic()
        self.assertEqual(self.run_query(writer_plan([(A, 3), (B, 5)])), pi.STATUS_OK,
                         self.cluster[0].tail())
        span = time.monotonic() - start
        for r in range(rounds):
            a, b = 5000 + 2 * r, 5001 + 2 * r
            qid = self.next_qid()
            self.hosts[0].send_query(qid, writer_plan([(a, 3), (b, 5)]), scn=self.SCN)
            # Spread over the writer's run so that some withdrawals meet its promotions.
            time.sleep(span * 1.5 * r / rounds)
            self.hosts[0].soft_abort(qid)
            self.sent += 1
            self.ended_all()
            got = [self.table(a), self.table(b)]
            answer = qf.ended(self.host, qid)
            what = f'round {r}: writer answered {answer}, tables {[g is not None for g in got]}\n'
            # Never one table without the other, and tables only with an END_QUERY OK that says
            # so: a withdrawal that comes once they are made takes nothing of that answer.
            if answer is None:
                self.assertEqual(got, [None, None], what + self.cluster[0].tail())
            else:
                self.assertEqual((answer.kind, answer.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                 what + self.cluster[0].tail())
                self.assertEqual(got, [times(3), times(5)], what + self.cluster[0].tail())
            self.hosts[0].forget()
        self.assertTrue(self.cluster[0].running, self.cluster[0].tail())

    def test_one_core(self):
        self.check(1)

    def test_four_cores(self):
        self.check(4)

    def test_withdrawn_one_core(self):
        self.check_withdrawn(1, 30)

    def test_withdrawn_four_cores(self):
        self.check_withdrawn(4, 30)


if __name__ == '__main__':
    unittest.main()
