"""ORDER BY ... LIMIT k through the top-k, per core then once, keyed on decimals of 8 and 16 bytes,
padded strings and small signed integers, against DuckDB on one node and on
three.

The table o has three partitions of three chunks; each key column takes a few values (its type's
ends among them), so that keys tie and k cuts through a run of equal keys, and holds NULLs in
some chunks only (their headers flag NULLs where a chunk holds one). The strings are lowercase
letters without trailing spaces, which order alike under the node's collation and in DuckDB;
the variable-length ones (v) come with length entries of 1, 2, 4 and 8 bytes chunk by chunk, some
longer than a padded key's slot, some in upper case: their chunks name a case-insensitive
collation, the plan the binary one, which orders them as DuckDB does.
id is unique.

With id after the key, ascending and descending, k smaller than the rows and larger than them,
and on two keys of different kinds, the rows must be DuckDB's; on the key alone its values must
be DuckDB's and every row one of the table's. The rows a filter on id selects (none, a few, all),
gathered through its bits into a top-k and into a count, minimum and maximum of the decimals
and padded strings (folded once after every core's), must be DuckDB's too; so must the top-k of
the whole cluster, every node's kept rows sent to logical node 1 and merged there.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import e2e_plans as ep
import expr_values as ev
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq
from plan_image import ECol, ENode

OID = 5601
PART_ROWS = 450
ROWS_PER_CHUNK = 150
PLACES = {1: [[0, 1, 2]], 3: [[0], [1], [2]]}
MAX, MIN = tq.MAX, tq.MIN
MAXW = 10
MAXV = 100
BINARY = 63  # the collation v's plan names, over chunks that name the host's case-insensitive one
VBSZ = 32768  # a packet to the host holds the seven columns' eight value buffers
D = decimal.Decimal


class Lengths:
    """A loader of variable-length strings whose chunks take length entries of 1, 2, 4 and 8
    bytes in turn, each its own longest value, and flag NULLs only when they hold one."""

    def __init__(self):
        self.chunks = 0

    def vector(self, values, vb_size):
        lawidth = (1, 2, 4, 8)[self.chunks % 4]
        self.chunks += 1
        longest = max((len(x) for x in values if x is not None), default=0)
        return hc.VarcharColumn(max(1, longest), nullable=None in values, lawidth=lawidth).vector(values, vb_size)


class Flagged:
    """A loader column whose chunk flags NULLs only when it holds one."""

    def __init__(self, make):
        self.make = make

    def vector(self, values, vb_size):
        return self.make(None in values).vector(values, vb_size)


# name, loader column, plan column, SQL type, DuckDB kind, values
KINDS = [
    ('w', Flagged(lambda n: ev.wide_column(16, -2, n)), pi.ResultCol(2, 128, True, enc=Enc('dsb', 16, exp=-2)),
     'DECIMAL(38,2)', 'dec2',
     [D('-99999999999999999999999999.99'), D('-0.01'), D('0'), D('0.01'), D('12345678901234567890.12'),
      D('99999999999999999999999999.99')]),
    ('d', Flagged(lambda n: hc.DecimalColumn(8, -2, nullable=n)), pi.ResultCol(3, 64, True, enc=Enc('dsb', 8, exp=-2)),
     'DECIMAL(18,2)', 'dec2',
     [D('-9999999999999999.99'), D('-1.50'), D('0'), D('2.25'), D('9999999999999999.99')]),
    ('p', Flagged(lambda n: hc.PaddedColumn(MAXW, nullable=n)), pi.ResultCol(4, 8 * (MAXW + 2), True, padded=True),
     'VARCHAR', 'str', ['', 'a', 'ab', 'abc', 'b', 'zzzzzzzzzz']),
    ('s', Flagged(lambda n: hc.IntegerColumn(2, nullable=n)), pi.ResultCol(5, 16, True), 'SMALLINT', 'int',
     [-2**15, -1, 0, 1, 2**15 - 1]),
    ('t', Flagged(lambda n: hc.IntegerColumn(1, nullable=n)), pi.ResultCol(6, 8, True), 'TINYINT', 'int',
     [-128, 0, 5, 127]),
    ('v', Lengths(), pi.ResultCol(7, 8 * MAXV, True, varlen=True, enc=Enc('var', maxw=MAXV, nulls=True, charset=BINARY)), 'VARCHAR', 'str',
     ['', 'a', 'ab', 'abc', 'b', 'B', 'Ab', 'z' * 40, 'z' * 39 + 'y', 'q' * 100, 'q' * 99 + 'r']),
]
NAMES = ['id'] + [k[0] for k in KINDS]
COLS = [pi.ResultCol(1, 32)] + [k[2] for k in KINDS]
SQL_KINDS = ['int'] + [k[4] for k in KINDS]


def make_rows():
    rng = random.Random(5601)
    n = 3 * PART_ROWS
    ids = list(range(n))
    rng.shuffle(ids)
    rows = []
    for i in range(n):
        nulls = (i // ROWS_PER_CHUNK) % 2 == 0
        rows.append((ids[i],) + tuple(None if nulls and rng.random() < 0.2 else rng.choice(k[5]) for k in KINDS)
                    + (i // PART_ROWS,))
    return rows


BITS_REL, INTER_REL, FINAL_REL = 790, 777, 778
W_ENC, P_ENC = Enc('dsb', 16, exp=-2, nulls=True), Enc('pvar', maxw=MAXW, nulls=True)


def below(c):
    """The filter id < c."""
    return ENode(pi.OPT_LT, [ECol(1, Enc('int', 4)), ev.k_int(c)], Enc('bv', nulls=True))


def gathered_top_k(c, keys, k):
    """A top-k per core of the rows the filter id < c selects, gathered through its bits in the
    filter's task, into INTER_REL; then the final one over it."""
    p = pi.ExprPlan()
    inter = [pi.ResultCol(i + 1, x.width, x.nullable, x.varlen, x.padded, x.enc) for i, x in enumerate(COLS)]
    final = p.top_k((INTER_REL, inter), keys, k, is_base=0, vbsz=VBSZ)
    f = p.filter(OID, [ECol(1, Enc('int', 4))], below(c), out_relid=BITS_REL)
    per_core = p.top_k((OID, COLS), keys, k, out_relid=INTER_REL, out_strg=pi.STRG_DRAM, merge=0, gather_by=BITS_REL)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f, per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


GATHERED_AGGS = [(pi.AGG_CO, 2, False), (pi.AGG_MN, 2, True, W_ENC), (pi.AGG_MX, 4, True, P_ENC), (pi.AGG_SM, 6, True),
                 (pi.AGG_COSTR, 4, False)]
GATHERED_AGGS_SQL = 'SELECT count(w), min(w), max(p), sum(t), count(*) FROM o WHERE id < {c} AND part IN ({parts})'


def gathered_aggregation(c):
    """The aggregates of GATHERED_AGGS over the rows the filter id < c selects, on every core
    into INTER_REL, then folded once into FINAL_REL and sent."""
    p = pi.ExprPlan()
    out = [pi.ResultCol(1, 64, True), pi.ResultCol(2, 128, True, enc=W_ENC),
           pi.ResultCol(3, P_ENC.bits(), True, enc=P_ENC), pi.ResultCol(4, 64, True), pi.ResultCol(5, 64, True)]
    final = [(pi.AGG_SM, 1, True), (pi.AGG_MN, 2, True, W_ENC), (pi.AGG_MX, 3, True, P_ENC), (pi.AGG_SM, 4, True),
             (pi.AGG_SM, 5, True)]
    s = p.send_result([(FINAL_REL, out)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(INTER_REL, out, final, out_relid=FINAL_REL, is_base=0, idx=1, nftags=2)
    f = p.filter(OID, [ECol(1, Enc('int', 4))], below(c), out_relid=BITS_REL)
    part = p.scalar_aggregation(OID, COLS, GATHERED_AGGS, out_relid=INTER_REL, gather_by=BITS_REL, idx=0, nftags=2)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([f, part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


NET_REL, SHIP_REL = 779, 778


def cluster_top_k(ndpu, keys, k):
    """ORDER BY ... LIMIT k over the whole cluster, answered by logical node 1 alone."""
    inter = [pi.ResultCol(i + 1, x.width, x.nullable, x.varlen, x.padded, x.enc) for i, x in enumerate(COLS)]
    return ep.cluster_top_k(pi.ScanPlan(ndpu=ndpu), (OID, COLS), inter, keys, k, SHIP_REL, NET_REL, vbsz=VBSZ)



def sql_order(name, direction):
    return f'{name} DESC NULLS LAST' if direction == MAX else f'{name} ASC NULLS FIRST'


class TopKKeyKindsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9800

    @classmethod
    def tables(cls):
        rows = make_rows()
        part_of = {r[0]: r[-1] for r in rows}
        columns = [hc.IntegerColumn(4)] + [k[1] for k in KINDS]
        sql_columns = ([orc.Column('id', 'INTEGER')] + [orc.Column(k[0], k[3]) for k in KINDS]
                       + [orc.Column('part', 'INTEGER')])
        return [qf.Table('o', OID, columns, sql_columns, [r[:-1] for r in rows], sql_rows=rows,
                         split=qf.by_partition(lambda r: part_of[r[0]], PLACES), rows_per_chunk=ROWS_PER_CHUNK)]

    def runs_of(self, plan):
        return [[qf.as_text(r) for r in run]
                for run in self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)]

    def runs(self, keys, k):
        return self.runs_of(tq.plan(OID, COLS, keys, k, vbsz=VBSZ))

    def want(self, node, order_by, k):
        parts = ', '.join(map(str, PLACES[self.count][node]))
        limit = '' if k is None else f' LIMIT {k}'
        return self.ask(f'SELECT {", ".join(NAMES)} FROM o WHERE part IN ({parts}) ORDER BY {order_by}{limit}',
                        SQL_KINDS)

    def check_all(self):
        n = 3 * PART_ROWS
        orders = [([(NAMES.index(name), d), (0, MIN)], f'{sql_order(name, d)}, id', name)
                  for name in NAMES[1:] for d in (MAX, MIN)]
        orders += [([(NAMES.index('p'), MAX), (NAMES.index('w'), MIN), (0, MIN)],
                    f'{sql_order("p", MAX)}, {sql_order("w", MIN)}, id', 'p, w'),
                   ([(NAMES.index('v'), MIN), (NAMES.index('p'), MAX), (0, MIN)],
                    f'{sql_order("v", MIN)}, {sql_order("p", MAX)}, id', 'v, p'),
                   ([(NAMES.index('t'), MAX), (NAMES.index('v'), MAX), (0, MIN)],
                    f'{sql_order("t", MAX)}, {sql_order("v", MAX)}, id', 't, v'),
                   ([(NAMES.index('d'), MIN), (NAMES.index('t'), MAX), (0, MAX)],
                    f'{sql_order("d", MIN)}, {sql_order("t", MAX)}, id DESC', 'd, t')]
        for keys, order_by, what in orders:
            for k in (7, 120, n + 40):
                with self.subTest(order_by, k=k):
                    for node, run in enumerate(self.runs(keys, k)):
                        self.assertEqual(run, self.want(node, order_by, k), f'node {node + 1}')
        for name in NAMES[1:]:
            for d in (MAX, MIN):
                with self.subTest('ties on the key alone', key=name, direction=d):
                    i = NAMES.index(name)
                    for node, run in enumerate(self.runs([(i, d)], 100)):
                        want = self.want(node, sql_order(name, d), 100)
                        self.assertEqual([r[i] for r in run], [r[i] for r in want], f'node {node + 1}')
                        mine = list(self.want(node, 'id', None))
                        for r in run:
                            self.assertIn(r, mine)
                            mine.remove(r)

    def check_gathered(self):
        """The rows a filter selects, none, a few or all, gathered into a top-k and into
        aggregates of the decimals and padded strings."""
        n = 3 * PART_ROWS
        for c in (0, 5, n):
            for k in (7, n + 40):
                with self.subTest('top-k of the rows a filter selects', selected=c, k=k):
                    for node, run in enumerate(self.runs_of(gathered_top_k(c, [(1, MAX), (0, MIN)], k))):
                        parts = ', '.join(map(str, PLACES[self.count][node]))
                        want = self.ask(f'SELECT {", ".join(NAMES)} FROM o WHERE id < {c} AND part IN ({parts}) '
                                        f'ORDER BY w DESC NULLS LAST, id LIMIT {k}', SQL_KINDS)
                        self.assertEqual(run, want, f'node {node + 1}')
            with self.subTest('aggregates of the rows a filter selects', selected=c):
                for node, run in enumerate(self.runs_of(gathered_aggregation(c))):
                    # The counts are sums of partial counts, NULL where no core wrote one; the
                    # host reads them as 0.
                    run = [(r[0] or 0,) + r[1:4] + (r[4] or 0,) for r in run]
                    parts = ', '.join(map(str, PLACES[self.count][node]))
                    want = self.ask(GATHERED_AGGS_SQL.format(c=c, parts=parts), ['int', 'dec2', 'str', 'int', 'int'])
                    self.assertEqual(run, want, f'node {node + 1}')

    def check_cluster_wide(self):
        """The nodes' kept rows, whose chunks flag NULLs or not as each node's rows fall, merged
        by the final top-k of logical node 1 (its input, what the nodes sent, without a row
        count), k up to far above every row: DuckDB's rows of the whole table."""
        n = 3 * PART_ROWS
        nulls = self.ask('SELECT count(*) FROM o WHERE w IS NULL')[0][0]
        for name in ('w', 'p', 'd', 'v'):
            for d in (MAX, MIN):
                for k in (7, nulls + 5, n + 40, 10**5, 2**40):
                    with self.subTest('top-k of the whole cluster', key=name, direction=d, k=k):
                        runs = self.runs_of(cluster_top_k(self.count, [(NAMES.index(name), d), (0, MIN)], k))
                        want = self.ask(f'SELECT {", ".join(NAMES)} FROM o ORDER BY {sql_order(name, d)}, id '
                                        f'LIMIT {k}', SQL_KINDS)
                        self.assertEqual(runs[0], want)
                        self.assertEqual(runs[1:], [[] for _ in runs[1:]])

    def test_one_node(self):
        self.start_nodes(1)
        self.check_all()
        self.check_gathered()
        self.check_cluster_wide()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_all()
        self.check_gathered()
        self.check_cluster_wide()


if __name__ == '__main__':
    unittest.main()

