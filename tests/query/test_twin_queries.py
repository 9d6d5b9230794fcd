"""Two host connections of one foreground id that send the same exchange join under the same
query id at the same moment: the node runs one of them and refuses the other with an error.

The nodes tell the relations they send each other apart by query id, relation id and the host's
foreground id. Two live queries sharing all three on one node took the same receiving relation
for their network input: each counted the other's relation ends and read the other's rows (an
OK with wrong rows, or a query that never ended), and the second to end freed a relation the
first still read, which crashed the node in the query's cleanup.

Three nodes; on every node host A and host B (both foreground id 0x5150) each have their own
connection and listener. Each round both send the join under one query id, node by node, one
right after the other. Each query is answered at the listener its command named: per node each
listener hears one end, one of the two an error when the node refused a twin; a round where
every node ran exactly one of the two gives the whole join, against DuckDB. No node crashes, and afterwards each host runs the join alone, whole.

Environment: VXL_DUCKDB_DIR (oracle.py); VXL_TWIN_ROUNDS, the rounds (default 4). Without
DuckDB the test is skipped, under CI=true it fails.
"""

import os
import unittest

import plan_image as pi
import join_exchange_plans as jx
import query_fixture as qf
from query_client import QueryClient
from visk import wait_until

ROUNDS = int(os.environ.get('VXL_TWIN_ROUNDS', '4'))
FG = 0x5150
# A bound on a wait for other nodes' rows: a query whose peers refused their part ends with an
# error rather than holding the test.
WAIT_BOUND = 3
REFUSED = 'a query of the same id from a host of the same foreground id'


class TwinQueriesTest(qf.QueryCase):
    CORES = 2
    WAIT = 30.0

    @classmethod
    def tables(cls):
        return jx.tables()

    def new_host(self, node):
        h = QueryClient(node)
        self.endpoints.append(h)
        return h

    def ends(self, pair, qid, count):
        """The ends the two listeners of one node heard for qid, once there are count."""
        def heard():
            got = [(a.kind, a.oid) for h in pair for a in h.answers(qid)
                   if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
            return got if len(got) >= count else None

        def pump(seconds):
            for h in pair:
                h.listener.pump(seconds / 2)
        return wait_until(heard, self.WAIT, f'{count} ends of query {qid}', pump=pump,
                          describe=lambda: f'{[h.answers(qid) for h in pair]}\n' + pair[0].node.tail())

    def test_the_second_of_twin_queries_is_refused_and_no_node_crashes(self):
        self.start_nodes(3, node_args=('-w', str(WAIT_BOUND)))
        want = self.ask(jx.sql(3, 3))
        image = jx.exchange_join(3).image()
        hosts = [(self.new_host(node), self.new_host(node)) for node in self.cluster]
        ok = (pi.QD_END_QUERY, pi.STATUS_OK)
        for n in range(ROUNDS):
            qid = 3000 + n
            for k, pair in enumerate(hosts):
                for h in pair if (n + k) % 2 == 0 else reversed(pair):
                    h.send_query(qid, image, pid=FG)
            ran_once = True
            rows = []
            for node, pair in zip(self.cluster, hosts):
                ends = self.ends(pair, qid, 2)
                self.assertEqual(len(ends), 2, f'round {n}, node {node.node_id}: {ends}\n' + node.tail())
                for h in pair:
                    mine = [a.kind for a in h.answers(qid) if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
                    self.assertEqual(len(mine), 1, f'round {n}, node {node.node_id}: {ends}\n' + node.tail())
                ran_once = ran_once and ends.count(ok) == 1
                rows.extend(tuple(r) for h in pair for pk in h.results(qid) for r in pk.rows)
            if ran_once:
                qf.assert_same_rows(self, rows, want, f'round {n}')
            for pair in hosts:
                for h in pair:
                    h.forget()
        self.assertGreater(sum(node.count(REFUSED) for node in self.cluster), 0)
        for i in range(2):
            qid = 4000 + i
            for pair in hosts:
                pair[i].send_query(qid, image, pid=FG)
            rows = []
            for node, pair in zip(self.cluster, hosts):
                self.assertEqual(self.ends(pair, qid, 1), [ok], node.tail())
                rows.extend(tuple(r) for h in pair for pk in h.results(qid) for r in pk.rows)
            qf.assert_same_rows(self, rows, want, f'host {"AB"[i]} alone')


if __name__ == '__main__':
    unittest.main()
