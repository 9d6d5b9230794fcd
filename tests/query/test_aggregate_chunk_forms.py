"""COUNT, SUM, MIN and MAX without grouping, in one stage and in two (per core, then once),
over columns whose chunks each take their own form, against DuckDB on one node of one core,
one of four cores and three nodes.

A host encodes every chunk on its own: a DECIMAL(18, 2) column d comes in chunks at exponent
0, -1 or -2 and in the narrowest width that holds their stored values; a BIGINT UNSIGNED
column u and a BIGINT column b in the narrowest width that holds theirs, at the ends of each
width (255 in a byte, 2^64 - 1 in eight; -128 and 127 in a signed one). Every column holds
NULLs in some chunks only, and in some chunks nothing else, so some partitions, cores and
nodes see no value of it at all. The table has four partitions of chunks of 100 rows (on three
nodes node 1 holds two); table e holds only the rows of partition 0, so on three nodes two
answer over no rows.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import group_sums as gs

OID, LONE_OID = 5381, 5382
NPARTS, CHUNKS, ROWS_PER_CHUNK = 4, 3, 100
PLACES = {1: [[0, 1, 2, 3]], 3: [[0, 3], [1], [2]]}
DEC = Enc('dsb', 8, exp=-2, nulls=True)
WIDE = Enc('dsb', 16, exp=-2, nulls=True)
U8 = Enc('int', 8, signed=False, nulls=True)
I8 = Enc('int', 8, nulls=True)
PART_REL, FIN_REL = 797, 798
# Per partition, per chunk: the exponent of d's chunk, and what the chunk's rows hold (values
# with some NULLs, values only, NULLs only).
EXPS = [(0, -1, -2), (-2, 0, -1), (-1, -2, 0), (0, 0, -2)]
FILL = [('some', 'none', 'all'), ('all', 'all', 'all'), ('none', 'some', 'none'), ('all', 'some', 'some')]
WIDTHS = (1, 2, 4, 8)


def narrowest(values, signed):
    top = max((abs(v + 1) if v < 0 else v for v in values if v is not None), default=0)
    return next(w for w in WIDTHS if top < 2**(8 * w - (1 if signed else 0)))


class NarrowestInteger:
    def __init__(self, signed):
        self.signed = signed

    def vector(self, values, vb_size):
        col = hc.IntegerColumn(narrowest(values, self.signed), nullable=None in values, signed=self.signed)
        return col.vector(values, vb_size)


class CoarsestDecimal:
    """d's chunk at the largest exponent (0, -1 or -2) that holds each of its values exactly,
    in the narrowest width that holds their stored values."""

    def vector(self, values, vb_size):
        exp = next(e for e in (0, -1, -2) if all(v is None or v % 10**(2 + e) == 0 for v in values))
        stored = [None if v is None else v // 10**(2 + exp) for v in values]
        col = hc.DecimalColumn(narrowest(stored, True), exp, nullable=None in values)
        return col.vector([None if v is None else decimal.Decimal(v).scaleb(-2) for v in values], vb_size)


def unsigned_value(width, i, rng):
    top = 2**(8 * width) - 1
    if i < 2:
        return top - i
    low = 0 if width == 1 else 2**(8 * width // 2)
    return rng.randint(low, top)


def signed_value(width, i, rng):
    top = 2**(8 * width - 1)
    if i < 2:
        return -top if i == 0 else top - 1
    return rng.randint(-top, top - 1)


def make_rows():
    """(chunk, d unscaled at -2, u, b) per row."""
    rng = random.Random(5381)
    rows = []
    for p in range(NPARTS):
        for c in range(CHUNKS):
            exp, fill = EXPS[p][c], FILL[p][c]
            uw, bw = WIDTHS[(p + c) % 4], WIDTHS[(p + 2 * c + 1) % 4]
            for i in range(ROWS_PER_CHUNK):
                null = fill == 'all' or fill == 'some' and i > 2 and rng.random() < 0.3
                step = 10**(2 + exp)
                # A stored value up to 2^40 at the chunk's exponent: every sum fits 8 bytes at -2.
                d = None if null else rng.choice((-1, 1)) * rng.randint(0, 2**40 // step) * step
                u = None if null else unsigned_value(uw, i, rng)
                b = None if null else signed_value(bw, i, rng)
                rows.append((p, len(rows), d, u, b))
    return rows


def rcol(colid, enc=None, nullable=True, width=64):
    return pi.ResultCol(colid, width, nullable, enc=enc)


IN_COLS = [rcol(1, nullable=False, width=32), rcol(2, nullable=False, width=32), rcol(3, DEC),
           rcol(4, U8), rcol(5, I8)]
D, U, B = 3, 4, 5
AGGS = [(pi.AGG_CO, D, False), (pi.AGG_SM, D, True, DEC), (pi.AGG_MN, D, True, DEC), (pi.AGG_MX, D, True, DEC),
        (pi.AGG_SM, D, True, WIDE), (pi.AGG_CO, U, False), (pi.AGG_MN, U, True, U8), (pi.AGG_MX, U, True, U8),
        (pi.AGG_MN, B, True, I8), (pi.AGG_MX, B, True, I8), (pi.AGG_SM, U, True, Enc('dsb', 16, exp=0, nulls=True)),
        (pi.AGG_SM, B, True, Enc('dsb', 16, exp=0, nulls=True))]
SQL = ('SELECT count(d), CAST(sum(d) * 100 AS HUGEINT), CAST(min(d) * 100 AS HUGEINT), '
       'CAST(max(d) * 100 AS HUGEINT), CAST(sum(d) * 100 AS HUGEINT), count(u), min(u), max(u), min(b), max(b), '
       'CAST(sum(u) AS HUGEINT), CAST(sum(b) AS HUGEINT) FROM {}')


def out_col(k, agg):
    op, _, nl, *rest = agg
    enc = rest[0] if rest else None
    return rcol(k + 1, enc, nl or op == pi.AGG_CO, enc.bits() if enc is not None else 64)


def one_stage_plan(oid):
    p = pi.ScanPlan()
    cols = [out_col(k, a) for k, a in enumerate(AGGS)]
    s = p.send_result([(FIN_REL, cols)], is_base=0, vbsz=4096)
    f = p.scalar_aggregation(oid, IN_COLS, AGGS, out_relid=FIN_REL)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
    return p


def two_stage_plan(oid):
    cols = [out_col(k, a) for k, a in enumerate(AGGS)]
    return qf.two_stage_aggregation_plan(oid, IN_COLS, AGGS, cols, (PART_REL, FIN_REL))


NET_REL = 799


def gathered_plan(oid, ndpu):
    """The partial stage on every core of every node, its rows sent to logical node 1, whose
    final stage folds them once every node has ended its part."""
    p = pi.ScanPlan(ndpu=ndpu)
    cols = [out_col(k, a) for k, a in enumerate(AGGS)]
    s = p.send_result([(FIN_REL, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(NET_REL, cols, qf.final_aggs(AGGS), out_relid=FIN_REL, is_base=0,
                               in_strg=pi.STRG_NETWORK, idx=1, nftags=2)
    ship = p.send_result([(PART_REL, cols)], out_relid=NET_REL, dest=pi.DEST_UCAST, is_base=0, vbsz=4096)
    part = p.scalar_aggregation(oid, IN_COLS, AGGS, out_relid=PART_REL, idx=0, nftags=2)
    p.task([s], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_DRAM)
    p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK,
           op_dest=pi.DEST_UCAST)
    p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


HT_REL, SPILL_REL, OUT_REL = 794, 795, 796
# The group-by's aggregates: those of AGGS whose result is 8 bytes (its table's column width).
GBY_AGGS = [a for a in AGGS if len(a) < 4 or a[3].width == 8]


def group_by_plan(oid, buckets):
    """The aggregates grouped by the partition p, over `buckets` buckets: with 2, rows of
    other partitions spill and are grouped again."""
    p = pi.ScanPlan()
    outs = [rcol(1, nullable=False, width=32)] + [out_col(k + 1, a) for k, a in enumerate(GBY_AGGS)]
    send = p.send_result([(HT_REL, outs)], out_relid=OUT_REL, is_base=0, vbsz=8192)
    aggs = [(op, arg, nl, out_col(0, (op, arg, nl, *rest))) for op, arg, nl, *rest in GBY_AGGS]
    gby = p.group_by(oid, IN_COLS, [1], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, overflow=True,
                     tile_rows=128)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def as_number(x, agg):
    """A result cell as an integer: a decimal's unscaled value, an unsigned one as it is."""
    if x is None:
        return None
    if isinstance(x, decimal.Decimal):
        return int(x.scaleb(-agg[3].exp))
    if len(agg) > 3 and agg[3].kind == 'int' and not agg[3].signed:
        return x if isinstance(x, int) else int.from_bytes(x, 'little')
    return gs.signed(x)


class AggregateChunkFormsTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9700
    WAIT = 60.0

    @classmethod
    def tables(cls):
        rows = make_rows()
        lone = [r for r in rows if r[0] == 0]
        sql_columns = [orc.Column('p', 'INTEGER'), orc.Column('id', 'INTEGER'), orc.Column('d', 'DECIMAL(18, 2)'),
                       orc.Column('u', 'UBIGINT'), orc.Column('b', 'BIGINT')]
        sql = lambda rs: [r[:2] + (None if r[2] is None else decimal.Decimal(r[2]).scaleb(-2),) + r[3:] for r in rs]
        split = qf.by_partition(lambda r: r[0], PLACES)
        tables = []
        for name, oid, rs in (('t', OID, rows), ('e', LONE_OID, lone)):
            columns = [hc.IntegerColumn(4), hc.IntegerColumn(4), CoarsestDecimal(), NarrowestInteger(False),
                       NarrowestInteger(True)]
            tables.append(qf.Table(name, oid, columns, sql_columns, rs, sql_rows=sql(rs), split=split,
                                   rows_per_chunk=ROWS_PER_CHUNK))
        return tables

    def checks(self, count):
        def check(name, make, oid, table):
            def run():
                want = self.ask(SQL.format(table))
                got = qf.folded([tuple(as_number(x, a) for x, a in zip(r, AGGS)) for r in self.run_plan(make(oid))],
                                [(pi.AGG_SM if a[0] == pi.AGG_CO else a[0],) for a in AGGS])
                self.assertEqual([tuple(0 if g is None and a[0] == pi.AGG_CO else g for g, a in zip(got, AGGS))],
                                 want)
            run.__name__ = f'{name} over {table}'
            return run
        def grouped(oid, table, buckets):
            def run():
                cols = [k for k, a in enumerate(AGGS) if a in GBY_AGGS]
                sql = SQL.format(table).replace('SELECT ', 'SELECT p, ') + ' GROUP BY p'
                want = sorted(r[:1] + tuple(r[1 + k] for k in cols) for r in self.ask(sql))
                rows = [(r[0],) + tuple(as_number(x, a) for x, a in zip(r[1:], GBY_AGGS))
                        for r in self.run_plan(group_by_plan(oid, buckets))]
                got = qf.folded_groups(rows, 1, [(pi.AGG_SM if a[0] == pi.AGG_CO else a[0],) for a in GBY_AGGS])
                self.assertEqual(sorted(got), want)
            run.__name__ = f'group-by over {buckets} buckets over {table}'
            return run
        return [grouped(oid, t, n) for oid, t in ((OID, 't'), (LONE_OID, 'e')) for n in (64, 2)] + \
            [check('gathered on node 1', lambda oid: gathered_plan(oid, count), oid, t)
             for oid, t in ((OID, 't'), (LONE_OID, 'e'))] + \
            [check(n, m, oid, t) for n, m in (('one stage', one_stage_plan), ('two stages', two_stage_plan))
                for oid, t in ((OID, 't'), (LONE_OID, 'e'))]


if __name__ == '__main__':
    unittest.main()
