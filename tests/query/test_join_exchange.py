"""A hash join whose two sides travel between the nodes, against DuckDB.

Each node holds a slice of the probe table p and of the build table b (id, k nullable, v). Both
are split by the key's hash into NPARTS partitions, partition q sent to node (q mod n) + 1 of
the query's n nodes (the plan's node count), and every node builds and probes the partitions it
received, reading both network relations; the join's rows go to the host. On one node and on
three, with the plan naming the nodes that run it, the rows of all nodes equal DuckDB's answer.

A plan whose node count leaves out a node that takes part in the exchange, or names a node the
cluster does not have, cannot end: rows sent to a node past its receivers' end are lost, and a
node outside the count waits for ends nobody sends it. Such a node refuses the query at once
with an error to the host, before any row moves; the nodes the count does name run the query
among themselves and answer the join of their own rows. Every node ends every query, and a
sound query runs after the refused ones.

A plan sent to only some of the nodes it names (nodes 1 and 2 of 3) waits for rows of the node
that never got it: with the nodes' wait bounded (-w WAIT_BOUND seconds), each node it was sent
to ends it with ERROR once nothing more has come for that long, and a sound query runs after.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import sys
import time
import unittest

import plan_image as pi
import query_fixture as qf
from join_exchange_plans import exchange_join, sql, tables

REFUSAL = 'refused: its plan exchanges data between'
WAIT_BOUND = 2
LATE = 'which other nodes stopped sending'


class JoinExchangeTest(qf.QueryCase):
    FIRST_QID = 9300

    @classmethod
    def tables(cls):
        return tables()

    def start_nodes(self, count):
        super().start_nodes(count, node_args=('-w', str(WAIT_BOUND)))

    def ends_of(self, ndpu):
        """The plan naming ndpu nodes sent to every node; per node its end and its rows."""
        qid = self.next_qid()
        image = exchange_join(ndpu).image()
        for host in self.hosts:
            host.send_query(qid, image)
        out = []
        for host in self.hosts:
            end = host.wait_end(qid, timeout=self.WAIT)
            out.append((end, [tuple(r) for pk in host.results(qid) for r in pk.rows]))
        return out

    def check_sound(self):
        """The plan naming every node: the rows of all nodes are the join's."""
        want = self.assert_query(exchange_join(self.count), sql(self.count, self.count), what='join')
        self.assertGreater(len(want), 1000)

    def check_refused(self, ndpu):
        """Nodes past ndpu, or every node when the cluster lacks one of nodes 1..ndpu, refuse; the
        others answer the join of their own rows."""
        refusals = [node.log().count(REFUSAL) for node in self.cluster]
        ends = self.ends_of(ndpu)
        all_refuse = ndpu > self.count
        inside = []
        for i, (node, (end, rows)) in enumerate(zip(self.cluster, ends)):
            if all_refuse or i + 1 > ndpu:
                self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), node.tail())
                self.assertEqual(rows, [])
                node.wait_log(REFUSAL, timeout=self.WAIT, count=refusals[i] + 1)
            else:
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
                self.assertEqual(node.log().count(REFUSAL), refusals[i])
                inside.extend(rows)
        if not all_refuse:
            qf.assert_same_rows(self, inside, self.ask(sql(self.count, ndpu)), f'join of {ndpu} nodes')

    def check_sent_to_some(self, sent_to):
        """The plan of every node sent to the nodes of sent_to alone: each of them ends it with
        ERROR, no row, after the bound; the others never hear of it."""
        self.qid += 1
        image = exchange_join(self.count).image()
        late = [node.log().count(LATE) for node in self.cluster]
        start = time.monotonic()
        for i in sent_to:
            self.hosts[i].send_query(self.qid, image)
        for i in sent_to:
            end = self.hosts[i].wait_end(self.qid, timeout=self.WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_ERROR),
                             self.cluster[i].tail())
            self.assertGreaterEqual(end.when - start, WAIT_BOUND)
            self.assertEqual(self.hosts[i].results(self.qid), [])
            self.cluster[i].wait_log(LATE, timeout=self.WAIT, count=late[i] + 1)
        print(f'plan sent to nodes {[i + 1 for i in sent_to]} of {self.count}: ended with ERROR in '
              f'{time.monotonic() - start:.2f} s (bound {WAIT_BOUND} s)', file=sys.stderr)

    def run_all(self, count, wrong_counts):
        self.start_nodes(count)
        self.check_sound()
        for ndpu in wrong_counts:
            with self.subTest(ndpu=ndpu):
                start = time.monotonic()
                self.check_refused(ndpu)
                print(f'{count} node(s), plan of {ndpu}: every node ended it in {time.monotonic() - start:.2f} s',
                      file=sys.stderr)
        with self.subTest('a sound query after the refused ones'):
            self.check_sound()

    def test_one_node(self):
        self.run_all(1, [3])

    def test_three_nodes(self):
        self.run_all(3, [1, 2, 4])
        with self.subTest('a plan sent to nodes 1 and 2 of 3'):
            self.check_sent_to_some([0, 1])
            self.check_sound()


if __name__ == '__main__':
    unittest.main()
