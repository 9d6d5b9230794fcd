"""Two hosts that run the same multi-node queries under the same query ids at once get each its
own answer, against DuckDB.

Three nodes; host A (foreground id 0xA1A1) and host B (0xB2B2) each have their own connection
and listener on every node. Each round both send, under the same two query ids, an exchange
join (both sides split by the key's hash and sent by partition between the nodes, each node
building and probing what it received) and a group-by whose rows are split by the key and sent
to the node that groups them. The relations the nodes send each other for A's query and for
B's share the query id and the relation id: they are told apart by the host's foreground id
the nodes carry with them, so that neither query reads the other's rows, counts the other's
relation ends, or is taken for done when the other one is. Every query of both hosts ends OK
and the rows of the three nodes are DuckDB's answer.

Environment: VXL_DUCKDB_DIR (oracle.py); VXL_HOSTS_EXCHANGE_ROUNDS, the rounds (default 3).
Without DuckDB the test is skipped, under CI=true it fails.
"""

import os
import random
import unittest

import oracle as orc
import plan_image as pi
import join_exchange_plans as jx
import query_fixture as qf
from group_sums import groups
from query_client import QueryClient

ROUNDS = int(os.environ.get('VXL_HOSTS_EXCHANGE_ROUNDS', '3'))
HOST_A, HOST_B = 0xA1A1, 0xB2B2
# A bound on a wait for other nodes' rows: a query that can never get them ends with an error
# rather than holding the test.
WAIT_BOUND = 10
GROUP_SQL = 'SELECT k, sum(v), count(v) FROM g GROUP BY k'


def group_rows(n, keys, seed):
    rng = random.Random(seed)
    return [(rng.randrange(keys), None if rng.random() < 0.05 else rng.randrange(-10**6, 10**6)) for _ in range(n)]


class HostsExchangeTest(qf.QueryCase):
    CORES = 2
    WAIT = 30.0

    @classmethod
    def tables(cls):
        group_sql = [orc.Column('k', 'BIGINT'), orc.Column('v', 'BIGINT')]
        return jx.tables() + [qf.Table('g', jx.GROUP_OID, jx.GROUP_LOAD, group_sql, group_rows(3000, 400, 43),
                                       split=jx.split, rows_per_chunk=jx.ROWS_PER_CHUNK, vb_size=jx.VB_SIZE)]

    def new_host(self, node, pid):
        h = QueryClient(node)
        h.pid = pid
        self.endpoints.append(h)
        return h

    def test_two_hosts_run_the_same_ids_apart(self):
        self.start_nodes(3, node_args=('-w', str(WAIT_BOUND)))
        want_join = self.ask(jx.sql(3, 3))
        want_groups = groups(self.ask(GROUP_SQL))
        self.assertGreater(len(want_join), 1000)
        hosts = {name: [self.new_host(node, pid) for node in self.cluster]
                 for name, pid in (('A', HOST_A), ('B', HOST_B))}
        plans = {'join': jx.exchange_join(3).image(), 'group-by': jx.exchanged_group_by().image()}
        for n in range(ROUNDS):
            qids = {what: 500 + 2 * n + k for k, what in enumerate(plans)}
            # Both hosts' queries of an id are sent node by node, one right after the other, so
            # that they run at the same time on every node.
            for what, image in plans.items():
                for k in range(len(self.cluster)):
                    for name in ('A', 'B') if (n + k) % 2 == 0 else ('B', 'A'):
                        h = hosts[name][k]
                        h.send_query(qids[what], image, pid=h.pid)
            for name, clients in hosts.items():
                for what, qid in qids.items():
                    case = f'round {n}, host {name}, {what}'
                    rows = []
                    for node, h in zip(self.cluster, clients):
                        end = h.wait_end(qid, timeout=self.WAIT)
                        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                         f'{case}, node {node.node_id}\n' + node.tail())
                        rows.extend(tuple(r) for pk in h.results(qid) for r in pk.rows)
                    if what == 'join':
                        qf.assert_same_rows(self, rows, want_join, case)
                    else:
                        self.assertEqual(groups(rows), want_groups, case)
            for clients in hosts.values():
                for h in clients:
                    h.forget()


if __name__ == '__main__':
    unittest.main()
