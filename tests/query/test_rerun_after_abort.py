"""A host that withdraws a query on every node (a soft abort) and at once sends it again under the
same id gets an answer from every node for every run it did not withdraw, on three nodes; a run
every node ends OK has every row, each once.

A node may refuse such a run: what the withdrawn run's senders still sent it cannot be told from
the new run's. A refused run's tasks never run, so the other nodes would wait for ever for its
rows, and their host for their answers: the refusing node withdraws the run on them as a soft
abort does, and they end it with an error, answered; a node that gets that withdrawal before
the run itself refuses the run as it comes.

Node 1 runs 8 worker cores and the others 1 each, so that node 1 is often still ending the
withdrawn run when the others' rows of the next one come. The plan is a hash join whose two sides
travel between all three nodes by partition, so that each node waits for the rows of every other.
The nodes run with no wait bound for unclaimed rows, as a node waiting for a peer that never
sends has no other way out.
"""

import random
import time
import unittest

import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf
import visk

QID = 7400
ROUNDS = 80
# The rounds stop sooner than ROUNDS past this many seconds.
TIME_BOUND = 150.0
# The query engine's informational lines, one each message, stay out of the nodes' logs.
QUIET = visk.log_verbosity(quiet=('QEXEC', 'DATA', 'SCHED', 'TIMER'))
OK = (pi.QD_END_QUERY, pi.STATUS_OK)


class RerunAfterAbortTest(jx.Partition0JoinCase):

    def test_every_node_answers_each_run_after_a_withdrawn_one(self):
        self.start_nodes(3, cores=[8, 1, 1], log_verbosity=QUIET)
        want = self.join_rows(jx.PROBE_OID, jx.BUILD_OID)
        image = jx.exchange_join(3).image()
        rnd = random.Random(5)
        start = time.monotonic()
        oks = 0
        for run in range(ROUNDS):
            if time.monotonic() - start > TIME_BOUND:
                break
            withdraw = rnd.random() < 0.4
            for host in self.hosts:
                host.send_query(QID, image)
            if withdraw:
                for host in self.hosts:
                    host.soft_abort(QID)
                for host in self.hosts:
                    host.settle(0.05)
                    host.forget()
                continue
            ends, got = [], []
            for host, node in zip(self.hosts, self.cluster):
                end = host.wait_end(QID, timeout=self.WAIT)
                ends.append((end.kind, end.oid))
                got += qf.host_rows(host, QID)
                host.forget()
            if all(e == OK for e in ends):
                oks += 1
                qf.assert_same_rows(self, got, want, f'run {run + 1}')
            else:
                # Each node waits for the rows of every other: none ends OK beside a refusal.
                self.assertNotIn(OK, ends, f'run {run + 1}: {ends}')
        self.assertGreater(oks, 0)
        for node in self.cluster:
            self.assertEqual(node.count('the node stops'), 0, node.tail())


if __name__ == '__main__':
    unittest.main()
