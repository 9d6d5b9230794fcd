"""A host that sends a query again under its id as soon as every node has answered the last run
gets every run whole, on three nodes, however soon the other nodes' rows of the new run reach a
node that is still cleaning the last run up.

A node notes each network relation its query let go of, and dropped what came for it while that
query was still registered, refusing the next run of the id the relation ("traffic for it came
while the last query of that id was ending"). When every node had ended the relation in the last
run, all that comes after is the next run's, and the host sends that run only once every node has
answered the last, so a node whose cleanup was slow (a loaded machine) refused a run the host sent
in the ordinary way, and then refused every later run of the id, each refusal leaving the same
note behind.

Node 1 runs 16 worker cores and the others 1 each, so that node 1's cleanup, which hears from
each of its cores, is often still going when the others' rows of the next run come. Each case
sends one plan under one id round after round to every node, the next round as soon as every
node has answered: a scan whose rows the other nodes send to node 1, which answers them all,
and a hash join whose two sides travel between all three nodes by partition. Every round ends OK
on every node with every row, each once.
"""

import unittest

import host_client as hc
import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf

SCAN_OID = 4981
SCAN_ROWS = [(i, 5 * i - 900) for i in range(3000)]
SCAN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64)]
ROUNDS = 200


class RerunAtOnceTest(qf.QueryCase):
    WAIT = 60.0

    @classmethod
    def tables(cls):
        scan = qf.Table(None, SCAN_OID, [hc.IntegerColumn(4), hc.IntegerColumn(8)], None, SCAN_ROWS,
                        rows_per_chunk=500, vb_size=8192)
        return [scan] + jx.partition_0_tables(1500, 500)

    def test_each_run_sent_at_once_is_whole(self):
        self.start_nodes(3, cores=[16, 1, 1])
        join = jx.join_rows(self.table(jx.PROBE_OID).rows, self.table(jx.BUILD_OID).rows)
        cases = (
            ('gathered scan', 5101, qf.gathered_send_plan(SCAN_OID, SCAN_COLS, 3, pi.GRAN_REL, 8192, 64).image(),
             SCAN_ROWS),
            ('exchange join', 5102, jx.exchange_join(3).image(), join),
        )
        for what, qid, image, want in cases:
            with self.subTest(what):
                for run in range(ROUNDS):
                    for host in self.hosts:
                        host.send_query(qid, image)
                    got = []
                    for host, node in zip(self.hosts, self.cluster):
                        end = host.wait_end(qid, timeout=self.WAIT)
                        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                         f'{what}, run {run + 1}: {node.tail()}')
                        got += qf.host_rows(host, qid)
                        host.forget()
                    qf.assert_same_rows(self, got, want, f'{what}, run {run + 1}')
        for node in self.cluster:
            self.assertEqual(node.count('the node stops'), 0, node.tail())


if __name__ == '__main__':
    unittest.main()
