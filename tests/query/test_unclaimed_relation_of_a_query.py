"""Rows a peer sends for a relation of a running query that the query never takes: the node
beside a played node (logical node 2), the test playing the host.

Query 41 reads relation 900 from both nodes. While it waits for node 2's end of 900, node 2 also
sends rows and its end of relation 901 for query 41, which this node's plan does not read (a
node whose query ended here before its set-up got to a relation sends the same). That entry is
no query's: kept, it outlived the query for good, and the host's next run of id 41, reading
relation 901, took those 5 rows for its own and ended with status OK. The entry goes with the
query that never took it: the next runs of the id, over 901 and over 900, answer exactly table
t's rows, as DuckDB does.

Environment: VXL_DUCKDB_DIR (oracle.py) for the rows; without DuckDB the test is skipped, under
CI=true it fails.
"""

import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf

QID = 41


class UnclaimedRelationOfAQueryTest(qf.BroadcastReaderCase):
    WAIT = 60.0
    OID = 4741
    ROWS = [(i, (i * 7919) % 1009 - 500) for i in range(300)]

    def rows_of(self, qid):
        return [tuple(r) for p in self.host.results(qid) for r in p.rows]

    def test_a_relation_the_query_never_took_goes_with_it(self):
        stray = hc.rel_packet(901, hc.build_chunk(0, [hc.IntegerColumn(8), hc.IntegerColumn(8)],
                                                  [(777000 + i, -i) for i in range(5)], 4096))
        self.host.send_query(QID, self.plan)
        self.node.wait_log(f'qid={QID} fr=0 oid=900 end_cnt = 1', self.WAIT)
        self.peer.send_data(self.to_node, QID, 901, 2, stray)
        self.peer.send_end_rel(self.to_node, QID, 901, 2)
        self.node.wait_log(f'qid={QID} fr=0 oid=901 end_cnt = 1', self.WAIT)
        self.peer.send_end_rel(self.to_node, QID, 900, 2)
        end = self.host.wait_end(QID, self.WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        want = self.ask('SELECT a, b FROM t')
        qf.assert_same_rows(self, self.rows_of(QID), want, 'the run over relation 900')

        over_901 = pi.broadcast_reader_plan(self.OID, self.COLS, net_rel=901, out_rel=902).image()
        for run, plan, rel in (('a run over 901', over_901, 901), ('a run over 900', self.plan, 900)):
            with self.subTest(run):
                self.host.forget()
                self.host.send_query(QID, plan)
                # Before or after the query registers here: an early end waits for it.
                self.peer.send_end_rel(self.to_node, QID, rel, 2)
                end = self.host.wait_end(QID, self.WAIT)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                qf.assert_same_rows(self, self.rows_of(QID), want, run)
        # Run 1's entry of 901 went with it, the second run's with that run.
        self.node.wait_log(f'Query-data entry for relation 901 of query {QID} removed', self.WAIT, count=2)
        self.assertEqual(self.node.count(f'Relation 901 of query {QID} dropped: its query ended on this node '
                                         'without taking it'), 1)
        self.assertRunning(self.node)


if __name__ == '__main__':
    unittest.main()
