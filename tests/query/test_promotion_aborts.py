"""Writers that promote the relation they make, withdrawn by their host while they run, on one
node and on three: whatever moment the withdrawal meets (the tasks, the promotion on its way, the
end), each node's answer and its tables agree.

- A writer its node answers with END_QUERY (status OK) made the table there: a reader reads its
  rows whole, computed from the source table.
- A writer its node ends without an answer (withdrawn) made no table there: a reader of the oid is
  refused, and a later writer of the oid makes the table (nothing holds the oid).

The withdrawals come at delays spread over a writer's run, so that some meet each stage; the
checks hold whatever stage each one meets.
"""

import time
import unittest

import plan_image as pi
import promotion_fixture as pf
import query_fixture as qf
from promotion_fixture import reader_plan, source_rows

WAIT = 60.0
SRC = 4701
K = 7


def writer_plan(oid):
    return pf.writer_plan(SRC, [(oid, K)])


class PromotionAborts(qf.QueryCase):
    WAIT = WAIT
    FIRST_QID = 4700

    @classmethod
    def tables(cls):
        return [pf.source_table(SRC)]

    def ended_on_every_node(self, done):
        for node, n in zip(self.cluster, done):
            node.wait_log('Done with query cleanup', timeout=WAIT, count=n)

    def read(self, oid):
        """Per node: its reader's end kind and status, and its rows sorted."""
        qid = self.next_qid()
        for host in self.hosts:
            host.send_query(qid, reader_plan(oid), scn=self.SCN)
        got = []
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(qid, timeout=WAIT)
            got.append((end.kind, end.oid, sorted(tuple(r) for pk in host.results(qid) for r in pk.rows)))
        return got

    def check_rounds(self, count, cores, rounds):
        self.start_nodes(count, cores=cores)
        # The rows each node holds, told by a reader of the source table.
        share = [rows for _, _, rows in self.read(SRC)]
        self.assertEqual(sorted(r for rows in share for r in rows), source_rows())
        made = [[(i, v * K) for i, v in rows] for rows in share]
        done = [1] * count
        # How long one writer takes, to spread the withdrawals over.
        qid = self.next_qid()
        start = time.monotonic()
        for host in self.hosts:
            host.send_query(qid, writer_plan(4790), scn=self.SCN)
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(qid, timeout=WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
        span = time.monotonic() - start
        done = [n + 1 for n in done]
        self.ended_on_every_node(done)
        for r in range(rounds):
            oid = 4800 + r
            qid = self.next_qid()
            for host in self.hosts:
                host.send_query(qid, writer_plan(oid), scn=self.SCN)
            time.sleep(span * 1.5 * r / rounds)
            for host in self.hosts:
                host.soft_abort(qid)
            done = [n + 1 for n in done]
            self.ended_on_every_node(done)
            reads = self.read(oid)
            # Taken after the readers' ends, which the node sends behind the writer's answer.
            answers = [qf.ended(host, qid) for host in self.hosts]
            for i, got in enumerate(reads):
                node = self.cluster[i]
                what = f'round {r}, node {i + 1}: writer answered {answers[i]}\n' + node.tail()
                if answers[i] is not None:
                    self.assertEqual((answers[i].kind, answers[i].oid), (pi.QD_END_QUERY, pi.STATUS_OK), what)
                    self.assertEqual(got[:2], (pi.QD_END_QUERY, pi.STATUS_OK), what)
                    self.assertEqual(got[2], made[i], what)
                else:
                    self.assertEqual((got[0], len(got[2])), (pi.QD_ABORT_DONE, 0),
                                     'a withdrawn writer made its table: ' + what)
            done = [n + 1 for n in done]
            # Withdrawn everywhere, the writer holds nothing of the oid: a writer of it now makes
            # the table.
            if all(a is None for a in answers):
                qid = self.next_qid()
                for host in self.hosts:
                    host.send_query(qid, writer_plan(oid), scn=self.SCN)
                for host, node in zip(self.hosts, self.cluster):
                    end = host.wait_end(qid, timeout=WAIT)
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
                done = [n + 1 for n in done]
            for host in self.hosts:
                host.forget()
        for node in self.cluster:
            self.assertTrue(node.running, node.tail())

    def test_one_node_one_core(self):
        self.check_rounds(1, 1, 60)

    def test_one_node(self):
        self.check_rounds(1, 4, 60)

    def test_three_nodes(self):
        self.check_rounds(3, 2, 30)


if __name__ == '__main__':
    unittest.main()
