"""Filters whose input windows are read as several short tiles, each consumer of their bits
against DuckDB.

A filter reading a VARCHAR column takes as many rows a tile as every column's tile buffer
holds at the window's encodings: where a chunk stores a column in more bytes a row than the
plan's buffer (NULL bits flagged in a column the plan reads without them, a DECIMAL chunk of 8
bytes under a plan of 4), the window goes as tiles shorter than the plan's tile rows. The bits
of each tile must lie at the rows of the window they describe, so that a gathering reader,
which steps through the window by its own tiles, takes the bits of its rows.

Table ft, one partition of 9,000 rows in chunks of 3,000 (windows of 4,096 rows, tiles of 256):
id INTEGER whose chunks flag NULLs but hold none (the plan reads it without NULLs); s a
utf8mb4_bin VARCHAR(30), NULL at every 7th row; d DECIMAL(9,2) stored in 4-byte chunks but the
second in 8; v BIGINT; g BIGINT, a group key. Each filter reads s beside id or d; a send,
COUNT/SUM, a group-by, a top-k each way, a join probe and a join build (against fk, 19 keys of
g) and a software partitioning read the rows it selects, on one node of 1 and of 4 worker cores.
"""

import decimal
import unittest

import e2e_plans as e2e
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import topk_queries as tq
import expr_values as ev
from expr_values import k_str

OID = 5931
ROWS = 9000
CHUNK = 3000
TILE = 256
MAXW = 30
BIN = ev.CHARSET_UTF8MB4_BIN
I4 = Enc('int', 4)
DEC = Enc('dsb', 4, exp=-2, nulls=False)


class ByChunk:
    """A column sent chunk by chunk as make(chunk number of the table) makes it, the same at
    every load."""

    def __init__(self, make):
        self.n, self.make = 0, make

    def vector(self, values, vb_size):
        self.n += 1
        return self.make((self.n - 1) % (ROWS // CHUNK)).vector(values, vb_size)


def word(i):
    return None if i % 7 == 0 else ('ab' if i % 5 == 0 else 'xy') + 'z' * (i % (MAXW - 2))


def make_rows():
    return [(i, word(i), decimal.Decimal(i % 1000 - 500) / 4, i * 3 - 7000, i % 37) for i in range(ROWS)]


COLUMNS = [('id', hc.IntegerColumn(4, nullable=True), 'INTEGER'),
           ('s', hc.VarcharColumn(MAXW, nullable=True, charset_id=BIN), 'VARCHAR'),
           ('d', ByChunk(lambda n: hc.DecimalColumn(8 if n == 1 else 4, -2, nullable=False)), 'DECIMAL(9,2)'),
           ('v', hc.IntegerColumn(8), 'BIGINT'), ('g', hc.IntegerColumn(8), 'BIGINT')]

ID, S, D = ECol(1, I4), ECol(2, Enc('var', maxw=MAXW, nulls=True, charset=BIN)), ECol(3, DEC)
ID_COL, S_COL, V_COL = e2e.col(1, 32), e2e.col(2, 8 * MAXW, nullable=True, varlen=True), e2e.col(4, 64)
G_COL = e2e.col(5, 64)
BV = Enc('bv', nulls=True)


def both(a, b):
    return ENode(pi.OPT_AND, [a, b], BV)


def id_mod(m, r):
    return ENode(pi.OPT_EQ, [ENode(pi.OPT_MOD, [ID, e2e.int_const(m, 4)], I4), e2e.int_const(r, 4)], BV)


LIKE_AB = ENode(pi.OPT_LIKE, [S, k_str('ab%', charset=BIN), ev.k_int(ord('\\'))], BV)

# name, the filter's columns, predicate, its SQL: each filter reads s, a variable-length input,
# beside id (NULL bits flagged past the plan's buffer) or d (8-byte chunks past its 4 bytes).
FILTERS = [
    ('id % 3 = 0 and s like ab%', [ID, S], both(id_mod(3, 0), LIKE_AB), "id % 3 = 0 AND s LIKE 'ab%'"),
    ('id % 2 = 1 and s not null', [ID, S], both(id_mod(2, 1), ENode(pi.OPT_NOT_NULL, [S], Enc('bv'))),
     'id % 2 = 1 AND s IS NOT NULL'),
    ('d > 0 and s like ab%', [S, D], both(ENode(pi.OPT_GT, [D, ev.k_dsb('0', 4, -2)], BV), LIKE_AB),
     "d > 0 AND s LIKE 'ab%'"),
]


def send_plan(fcols, pred):
    return qf.filtered_send_plan(OID, fcols, pred, [ID_COL, S_COL, V_COL], vbsz=65536, tile_rows=TILE)


# The aggregates of the scalar aggregation (over its input columns) and their SQL: with a SUM
# every row selected is gathered; COUNTs of columns without NULLs alone take the counts of the
# bits and read no value.
AGGREGATES = [
    ('count, sum', [S_COL, V_COL], [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 4, True), (pi.AGG_CO, 2, False)],
     'count(*), sum(v), count(s)'),
    ('counts alone', [V_COL], [(pi.AGG_CO, 4, False)], 'count(v)'),
]


def agg_plan(fcols, pred, cols, aggs):
    """SELECT <aggs> FROM ft WHERE pred: the partial aggregation reads cols through the filter's
    bits in the filter's task (every core), one core the final."""
    final = [(pi.AGG_SM, k + 1, n) for k, (_, _, n) in enumerate(aggs)]
    p = e2e.writer()()
    s = e2e.sender(p, 779, [e2e.col(k + 1, 64, nullable=f[2]) for k, f in enumerate(final)])
    fin = p.scalar_aggregation(778, [e2e.col(k + 1, 64, nullable=a[2]) for k, a in enumerate(aggs)], final,
                               out_relid=779, is_base=0, idx=1, nftags=2)
    f = p.filter(OID, fcols, pred, out_relid=e2e.BV_REL, tile_rows=TILE)
    part = p.scalar_aggregation(OID, cols, aggs, out_relid=778, idx=0, nftags=2, tile_rows=TILE)
    e2e.selected_by(p, part, OID, e2e.BV_REL, 1)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([f, part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


HT_REL, SPILL_REL, HT_OUT, SPLIT_REL = 782, 783, 900, 781
GBY_IN = [G_COL, V_COL, S_COL]
GBY_AGGS = [(pi.AGG_SM, 4, True), (pi.AGG_CO, 4, False), (pi.AGG_CO, 2, False)]
HT_COLS = [e2e.col(1, 64)] + [e2e.col(i + 2, 64, nullable=n) for i, (_, _, n) in enumerate(GBY_AGGS)]


def group_by_plan(fcols, pred):
    """SELECT g, sum(v), count(v), count(s) FROM ft WHERE pred GROUP BY g: the group-by reads
    through the filter's bits in the filter's task, its table to the host."""
    p = pi.ExprPlan()
    send = p.send_result([(HT_REL, HT_COLS)], out_relid=HT_OUT, is_base=0)
    f = p.filter(OID, fcols, pred, out_relid=e2e.BV_REL, tile_rows=TILE)
    g = p.group_by(OID, GBY_IN, [5], GBY_AGGS, 1024, ht_relid=HT_REL, spill_relid=SPILL_REL, overflow=True,
                   gather_by=e2e.BV_REL)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f, g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def split_plan(fcols, pred):
    """SELECT id, s, g FROM ft WHERE pred through a software partitioning on g into 4
    partitions, read through the filter's bits, then sent."""
    cols = [ID_COL, S_COL, G_COL]
    p = pi.ExprPlan()
    s = p.send_result([(SPLIT_REL, qf.renumbered(cols))], is_base=0, vbsz=65536, tile_rows=TILE)
    f = p.filter(OID, fcols, pred, out_relid=e2e.BV_REL, tile_rows=TILE)
    split = p.software_partition((OID, cols), [2], 4, out_relid=SPLIT_REL, nbits=2, tile_rows=TILE,
                                 gather_by=e2e.BV_REL)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f, split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def top_k_plan(fcols, pred, direction):
    """SELECT id, s, v FROM ft WHERE pred ORDER BY v (direction) LIMIT 20: a top-k of every
    core reads through the filter's bits in the filter's task, one core merges."""
    cols = [ID_COL, S_COL, V_COL]
    p = pi.ExprPlan()
    final = p.top_k((777, qf.renumbered(cols)), [(2, direction)], 20, is_base=0)
    f = p.filter(OID, fcols, pred, out_relid=e2e.BV_REL, tile_rows=TILE)
    per_core = p.top_k((OID, cols), [(2, direction)], 20, out_relid=777, out_strg=pi.STRG_DRAM, merge=0,
                       gather_by=e2e.BV_REL)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f, per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


KEY_OID, TABLE_REL = 5932, 792
KEY_COLS = [e2e.col(1, 64), e2e.col(2, 64)]     # fk: k, w


def join_plan(fcols, pred):
    """SELECT ft.id, ft.g, fk.w FROM ft JOIN fk ON ft.g = fk.k WHERE pred: the probe reads ft's
    rows through the filter's bits, the build every row of fk, in one task by partitions."""
    p = pi.ExprPlan()
    b = p.join_build(KEY_OID, KEY_COLS, [1], table_relid=TABLE_REL, planned_rows=64)
    f = p.filter(OID, fcols, pred, out_relid=e2e.BV_REL, tile_rows=TILE)
    j = p.join_probe(OID, [ID_COL, G_COL], [(1, 5)], [('p', 1), ('p', 5), ('b', 2)], gather_by=e2e.BV_REL)
    p.task([f, b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def build_plan(fcols, pred):
    """SELECT ft.id, ft.g, fk.w FROM fk JOIN ft ON fk.k = ft.g WHERE pred: the build reads ft's
    rows through the filter's bits, the probe every row of fk."""
    p = pi.ExprPlan()
    f = p.filter(OID, fcols, pred, out_relid=e2e.BV_REL, tile_rows=TILE)
    b = p.join_build(OID, [ID_COL, G_COL], [5], table_relid=TABLE_REL, planned_rows=ROWS, gather_by=e2e.BV_REL)
    j = p.join_probe(KEY_OID, KEY_COLS, [(5, 1)], [('b', 1), ('b', 5), ('p', 2)])
    p.task([f, b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


class FilterSplitTilesTest(qf.QueryCase):
    FIRST_QID = 5900

    @classmethod
    def tables(cls):
        return [qf.Table('ft', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS],
                         make_rows(), rows_per_chunk=CHUNK, vb_size=65536),
                qf.Table('fk', KEY_OID, [hc.IntegerColumn(8)] * 2, [orc.Column('k', 'BIGINT'), orc.Column('w', 'BIGINT')],
                         [(k, k * 10 + 1) for k in range(0, 37, 2)])]

    def ok(self, plan):
        end, packets = self.send_plan(plan)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        return [tuple(r) for pk in packets for r in pk.rows]

    def check(self, cores):
        self.start_nodes(1, cores=cores)
        for name, fcols, pred, sql in FILTERS:
            with self.subTest(consumer='send', filter=name, cores=cores):
                qf.assert_same_rows(self, [qf.as_text(r) for r in self.ok(send_plan(fcols, pred))],
                                    self.ask(f'SELECT id, s, v FROM ft WHERE {sql}', ['int', 'str', 'int']), name)
            for consumer, cols, aggs, select in AGGREGATES:
                with self.subTest(consumer=consumer, filter=name, cores=cores):
                    qf.assert_same_rows(self, self.ok(agg_plan(fcols, pred, cols, aggs)),
                                        self.ask(f'SELECT {select} FROM ft WHERE {sql}'), name)
            with self.subTest(consumer='group-by', filter=name, cores=cores):
                qf.assert_same_rows(self, qf.summed_groups(self.ok(group_by_plan(fcols, pred))),
                                    self.ask(f'SELECT g, sum(v), count(v), count(s) FROM ft WHERE {sql} GROUP BY g'),
                                    name)
            for direction, order in ((tq.MAX, 'DESC'), (tq.MIN, 'ASC')):
                with self.subTest(consumer='top-k', order=order, filter=name, cores=cores):
                    got = [qf.as_text(r) for r in self.ok(top_k_plan(fcols, pred, direction))]
                    want = self.ask(f'SELECT id, s, v FROM ft WHERE {sql} ORDER BY v {order} LIMIT 20',
                                    ['int', 'str', 'int'])
                    self.assertEqual(got, want, name)
            join_sql = f'SELECT id, g, w FROM ft JOIN fk ON ft.g = fk.k WHERE {sql}'
            with self.subTest(consumer='join probe', filter=name, cores=cores):
                qf.assert_same_rows(self, self.ok(join_plan(fcols, pred)), self.ask(join_sql), name)
            with self.subTest(consumer='join build', filter=name, cores=cores):
                qf.assert_same_rows(self, self.ok(build_plan(fcols, pred)), self.ask(join_sql), name)
            with self.subTest(consumer='software partitioning', filter=name, cores=cores):
                qf.assert_same_rows(self, [qf.as_text(r) for r in self.ok(split_plan(fcols, pred))],
                                    self.ask(f'SELECT id, s, g FROM ft WHERE {sql}', ['int', 'str', 'int']), name)

    def test_one_core(self):
        self.check(1)

    def test_four_cores(self):
        self.check(4)


if __name__ == '__main__':
    unittest.main()
