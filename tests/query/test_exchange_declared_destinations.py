"""A relation read from the network that the plan declares as a relation for other nodes, or
not, against DuckDB.

Every core of every node sends its share of p (join_exchange_plans.py) as relation NET to logical
node 1, whose one core reads NET from the network and sends it to the host. The writing task
names its destination (other nodes by partition, or all of them) and so does the relation it
writes. Where both name other nodes, node 1 answers every row of p, on one node and on three.

Where the relation is declared as one for the host while its task sends it to other nodes, no
node announces it as a relation it receives: the rows that arrive are kept apart from the
relation node 1 reads, which holds no row or only node 1's. Node 1 then answered OK with a part
of p (none, or its third). It must refuse the plan, its host told an error, and a well-formed
plan afterwards is whole again. So must it a relation that its writers keep in memory.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import unittest

import plan_image as pi
import query_fixture as qf
import join_exchange_plans as jx

NET, OUT = 779, 780
WAIT_BOUND = 3
REFUSAL = f'reads relation {NET} from other nodes, and the query does not write it for them'


def shipped_plan(ndpu, rel_dest, task_dest, rel_strg=pi.STRG_NETWORK):
    """p sent by every core of every node as relation NET (declared with rel_dest and storage
    rel_strg, its task sending to task_dest), read from the network on logical node 1 and sent
    to the host as relation OUT."""
    p = pi.ExprPlan(ndpu=ndpu)
    final = p.send_result([(NET, jx.COLS)], out_relid=OUT, is_base=0, in_strg=pi.STRG_NETWORK)
    ship = p.send_result([(jx.PROBE_OID, jx.COLS)], out_relid=NET, out_strg=rel_strg, dest=rel_dest)
    p.task([final], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
    p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=rel_strg, op_dest=task_dest)
    return p


class DeclaredDestinationsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 6400

    @classmethod
    def tables(cls):
        return jx.tables()

    def check_whole(self):
        for dest in (pi.DEST_UCAST, pi.DEST_BCAST):
            with self.subTest('declared for other nodes', dest=dest):
                self.assert_query(shipped_plan(self.count, dest, dest), 'SELECT id, k, v FROM p')

    def check_refused(self, rel_dest, task_dest, rel_strg=pi.STRG_NETWORK, why=REFUSAL):
        node = self.cluster[0]
        before = node.log().count(why) if why is not None else 0
        qid, image = self.next_qid(), shipped_plan(self.count, rel_dest, task_dest, rel_strg).image()
        for host in self.hosts:
            host.send_query(qid, image)
        ends = [host.wait_end(qid, timeout=self.WAIT) for host in self.hosts]
        # Node 1 reads NET; the others only write it and may end their part OK.
        end = ends[0]
        self.assertTrue(end.kind == pi.QD_ABORT_DONE or end.oid & pi.STATUS_ERROR,
                        f'node 1 ended with {(end.kind, end.oid)} and '
                        f'{sum(len(pk.rows) for pk in self.host.results(qid))} rows\n{node.tail()}')
        self.assertEqual([r for pk in self.host.results(qid) if pk.oid == OUT for r in pk.rows], [])
        if why is not None:
            node.wait_log(why, timeout=self.WAIT, count=before + 1)

    def run_checks(self, count):
        self.start_nodes(count, node_args=('-w', str(WAIT_BOUND)))
        self.check_whole()
        for task_dest in (pi.DEST_UCAST, pi.DEST_BCAST):
            with self.subTest('declared for the host', task_dest=task_dest):
                self.check_refused(pi.DEST_RDBMS, task_dest)
        with self.subTest('written in memory'):
            self.check_refused(pi.DEST_RDBMS, pi.DEST_RDBMS, rel_strg=pi.STRG_DRAM, why=None)
        self.check_whole()

    def test_one_node(self):
        self.run_checks(1)

    def test_three_nodes(self):
        self.run_checks(3)


if __name__ == '__main__':
    unittest.main()
