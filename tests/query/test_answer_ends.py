"""Every query that ends OK has sent each of its rows once, all before its end, whatever else
travels on its host's connection: queries of many shapes at once on one answer connection read
by a host that reads a few KB at a time and stops reading now and then, on one node and on three.

The shapes: rows sent by every core chunk by chunk and partition by partition, rows gathered
into one relation (on three nodes a network relation of logical node 1) sent by one core, the
few rows a filter selects and the none another selects. Each node's rows and end reach the host
that sent it the query; the rows of every node together are DuckDB's answer.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import time
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from expr_values import k_int

OID = 4720
ROWS = 24000
PARTS = 6
MAXW = 120
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 8 * MAXW, nullable=True, varlen=True)]
E8, N8 = Enc('int', 8), Enc('int', 8, nulls=True)
ECOLS = [ECol(1, E8), ECol(2, N8)]
SQL = 'SELECT id, v, s FROM t'
KINDS = ['int', 'int', 'str']
ROUNDS = 2


def make_row(i):
    return (i, None if i % 9 == 4 else (i * 7919) % 100003 - 50000,
            None if i % 13 == 6 else 'r%d-' % i + chr(97 + i % 26) * (i * 31 % (MAXW - 10)))


def spread(count, rows):
    """The rows dealt round the nodes, each node's dealt round its partitions."""
    return [[(p, rows[k::count][p::PARTS]) for p in range(PARTS)] for k in range(count)]


def scan_plan(gran):
    p = pi.ScanPlan()
    op = p.send_result([(OID, COLS)])
    p.task([op], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
    return p


def filtered_plan(modulus, below):
    """The rows whose id % modulus < below."""
    pred = ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [ECOLS[0], k_int(modulus, 8)], E8), k_int(below, 8)], Enc('bv'))
    return qf.filtered_send_plan(OID, ECOLS, pred, COLS, 8192, 256)


def shapes(ndpu):
    """(what, plan, SQL of its rows)."""
    return [('scan by chunks', scan_plan(pi.GRAN_CHUNK), SQL),
            ('scan by partitions', scan_plan(pi.GRAN_PART), SQL),
            ('gathered', qf.gathered_send_plan(OID, COLS, ndpu, pi.GRAN_REL, 8192, 64), SQL),
            ('a few filtered', filtered_plan(997, 3), SQL + ' WHERE id % 997 < 3'),
            ('none filtered', filtered_plan(997, 0), SQL + ' WHERE id % 997 < 0')]


class AnswerEndsTest(qf.QueryCase):
    CORES = 2
    WAIT = 90.0

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True), hc.VarcharColumn(MAXW, nullable=True)]
        sql = [orc.Column('id', 'BIGINT'), orc.Column('v', 'BIGINT'), orc.Column('s', 'VARCHAR')]
        return [qf.Table('t', OID, cols, sql, [make_row(i) for i in range(ROWS)], split=spread, rows_per_chunk=700)]

    def pump_with_pauses(self, hosts, done):
        """Reads the hosts a few KB at a time for 0.2 s, then not at all for 0.3 s (far below the
        node's stall wait), until done()."""
        deadline = time.monotonic() + self.WAIT
        while not done():
            if time.monotonic() > deadline:
                raise AssertionError('not every query ended\n' + '\n'.join(n.tail() for n in self.cluster))
            until = time.monotonic() + 0.2
            while time.monotonic() < until:
                for h in hosts:
                    h.listener.pump(0)
                time.sleep(0.002)
            time.sleep(0.3)

    def run_at_once(self, ndpu):
        self.start_nodes(ndpu)
        hosts = [qf.SlowHost(node) for node in self.cluster]
        self.endpoints.extend(hosts)
        sent = []
        for _ in range(ROUNDS):
            for what, plan, sql in shapes(ndpu):
                qid = self.next_qid()
                image = plan.image()
                for host in hosts:
                    host.send_query(qid, image)
                sent.append((qid, what, sql))
        self.pump_with_pauses(hosts, lambda: all(qf.ended(h, q) for h in hosts for q, _, _ in sent))
        for qid, what, sql in sent:
            got = []
            for host, node in zip(hosts, self.cluster):
                end = qf.ended(host, qid)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                 f'{what} (query {qid}) on node {node.node_id}\n' + node.tail())
                kinds = host.ordered()[qid]
                self.assertEqual((kinds[-1], kinds.count(pi.QD_END_QUERY)), (pi.QD_END_QUERY, 1),
                                 f'{what} (query {qid}) on node {node.node_id}: rows after its end')
                got += [tuple(x.decode() if isinstance(x, bytes) else x for x in r)
                        for pk in host.results(qid) for r in pk.rows]
            qf.assert_same_rows(self, got, self.ask(sql, KINDS), f'{what} (query {qid})')
        for node in self.cluster:
            self.assertEqual(node.count('reset: '), 0, node.tail())
            self.assertRunning(node)

    def test_one_node(self):
        self.run_at_once(1)

    def test_three_nodes(self):
        self.run_at_once(3)


if __name__ == '__main__':
    unittest.main()
