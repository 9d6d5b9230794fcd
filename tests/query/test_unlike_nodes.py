"""Queries whose rows travel between three nodes that are not alike, against DuckDB.

The nodes run 1, 4 and 2 worker cores. Beside the join's tables p and b (join_exchange_plans.py),
each a third on every node, they hold tables whose shares differ: pe and ge hold no row on node
2 (it is sent a load without chunks), pn's keys are all NULL on node 1 and gn's values all NULL
there, ph and gh hold 100 times more rows on node 3 than on the others. Over them:
- the exchange join, both sides split by the key's hash and sent by partition to the node that
  builds and probes it, each of these tables as the probe side and as the build side;
- the exchanged group-by (SELECT k, sum(v), count(v) GROUP BY k), its rows split by the key on
  every node, or on node 1 alone (which then sends as many ends as the query has nodes);
- a top-k whose every node sends its own top k to node 1, which merges them.
Every node ends every query OK and the rows of all nodes are DuckDB's answer: no node's rows are
missing or counted twice.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import oracle as orc
import plan_image as pi
import query_fixture as qf
import join_exchange_plans as jx
from group_sums import groups

EMPTY_OID, NULLS_OID, HEAVY_OID = 4941, 4942, 4943
G_EMPTY_OID, G_NULLS_OID, G_HEAVY_OID = 4944, 4945, 4946
GATHER_REL, TOP_REL = 900, 901


def join_rows(n_of, seed, id_base, null_node=None):
    """Rows (id, k, v, node) of a join table, n_of[node - 1] on each node; on node null_node
    every k is NULL."""
    rng = random.Random(seed)
    out = []
    for node, n in enumerate(n_of, start=1):
        for _ in range(n):
            k = None if node == null_node or rng.random() < 0.05 else rng.randrange(150)
            out.append((id_base + len(out), k, rng.randrange(-1000, 1000), node))
    return out


def group_rows(n_of, seed, null_node=None):
    """Rows (k, v, node) of a group-by table, n_of[node - 1] on each node; on node null_node
    every v is NULL."""
    rng = random.Random(seed)
    return [(rng.randrange(300), None if node == null_node or rng.random() < 0.05 else rng.randrange(-10**6, 10**6),
             node)
            for node, n in enumerate(n_of, start=1) for _ in range(n)]


def by_node(count, rows):
    """Each node's rows (those whose last column names it, without that column) in two
    partitions; a node without rows is sent none."""
    own = [[r[:-1] for r in rows if r[-1] == node] for node in range(1, count + 1)]
    return [[(pid, mine[pid::2]) for pid in (0, 1) if mine[pid::2]] for mine in own]


def gathered_top_k(oid, k):
    """SELECT id, k, v ORDER BY v DESC, id LIMIT k: every core of every node keeps its top k and
    sends it to node 1, which merges them alone and answers."""
    p = pi.ScanPlan(ndpu=3)
    keys = [(2, 1), (0, 2)]
    merge = p.top_k((GATHER_REL, jx.COLS), keys, k, out_relid=TOP_REL, in_strg=pi.STRG_NETWORK, is_base=0)
    p.task([merge], sdop=pi.SDOP_ONE_DPU, gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
    own = p.top_k((oid, jx.COLS), keys, k, out_relid=GATHER_REL, dest=pi.DEST_UCAST)
    p.task([own], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
    return p


class UnlikeNodesTest(qf.QueryCase):
    WAIT = 60.0
    FIRST_QID = 9700
    JOIN_TABLES = (('pe', EMPTY_OID), ('pn', NULLS_OID), ('ph', HEAVY_OID), ('p', jx.PROBE_OID))
    GROUP_TABLES = (('ge', G_EMPTY_OID), ('gn', G_NULLS_OID), ('gh', G_HEAVY_OID))

    @classmethod
    def tables(cls):
        join_sql = [orc.Column(c, 'INTEGER') for c in ('id', 'k', 'v', 'node')]
        group_sql = [orc.Column(c, 'BIGINT') for c in ('k', 'v', 'node')]
        shape = dict(split=by_node, rows_per_chunk=jx.ROWS_PER_CHUNK, vb_size=jx.VB_SIZE)
        return jx.tables() + [
            qf.Table(name, oid, jx.LOAD_COLUMNS, join_sql, rows, **shape)
            for name, oid, rows in (('pe', EMPTY_OID, join_rows([400, 0, 500], 51, 200000)),
                                    ('pn', NULLS_OID, join_rows([300, 300, 300], 52, 300000, null_node=1)),
                                    ('ph', HEAVY_OID, join_rows([50, 60, 6000], 53, 400000)))] + [
            qf.Table(name, oid, jx.GROUP_LOAD, group_sql, rows, **shape)
            for name, oid, rows in (('ge', G_EMPTY_OID, group_rows([1000, 0, 1200], 61)),
                                    ('gn', G_NULLS_OID, group_rows([800, 800, 800], 62, null_node=1)),
                                    ('gh', G_HEAVY_OID, group_rows([40, 30, 12000], 63)))]

    def test_queries_over_nodes_that_differ(self):
        self.start_nodes(3, node_args=('-w', '10'), cores=[1, 4, 2])
        for name, oid in self.JOIN_TABLES:
            with self.subTest('join', probe=name):
                self.assert_query(jx.exchange_join(3, probe_oid=oid),
                                  f'SELECT p.id, b.id, b.v FROM {name} p JOIN b ON p.k = b.k')
            with self.subTest('join', build=name):
                self.assert_query(jx.exchange_join(3, probe_oid=jx.BUILD_OID, build_oid=oid),
                                  f'SELECT p.id, b.id, b.v FROM b p JOIN {name} b ON p.k = b.k')
            for k in (1, 10, 500):
                with self.subTest('top-k merged on node 1', table=name, k=k):
                    per_node = self.run_everywhere(self.cluster, self.hosts, self.next_qid(), gathered_top_k(oid, k),
                                                   self.WAIT)
                    self.assertEqual(per_node[1:], [[], []])
                    self.assertEqual(per_node[0], self.ask(f'SELECT id, k, v FROM {name} ORDER BY v DESC, id LIMIT {k}'))
        for name, oid in self.GROUP_TABLES:
            for split_sdop, where, on in ((pi.SDOP_ALL_DPU, '', 'every node'),
                                          (pi.SDOP_ONE_DPU, 'WHERE node = 1', 'node 1')):
                with self.subTest('group-by', table=name, split_on=on):
                    want = groups(self.ask(f'SELECT k, sum(v), count(v) FROM {name} {where} GROUP BY k'))
                    self.assertEqual(groups(self.run_plan(jx.exchanged_group_by(oid, split_sdop))), want)


if __name__ == '__main__':
    unittest.main()
