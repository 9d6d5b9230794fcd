"""SUM, COUNT, MIN and MAX of a DECIMAL(18, 2) column whose chunks come in the narrowest width that
holds their values (1, 2, 4 or 8 bytes) and flag NULLs only where they hold one, with and without
grouping, on one node of 4 worker cores and on three nodes, against DuckDB.

The table dg has four partitions of three chunks. Its key k groups rows into 12 groups: group 7
holds only NULL decimals, group 11 lies in partition 3 alone (one node of three holds it), and
the others span every chunk. Table dl holds partition 0's rows alone, so on three nodes two
answer over no rows at all; in table dn every decimal is NULL. The decimal d takes its width's extremes in a chunk's first rows, so
a value read at another width than its chunk's shows. The aggregates are kept at the plan's
DECIMAL(18, 2), the sum, minimum and maximum also as DECIMAL(38, 2), COUNT as BIGINT; a group-by over 64 buckets
and over 8 (rows spilled and grouped again), and a scalar aggregation per core, then once.
Several nodes' rows are folded per key as a host folds them.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import expr_values as ev
import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import group_sums as gs

OID = 5311
LONE_OID = OID + 1   # the rows of partition 0 alone: on three nodes, two hold none
NULL_OID = OID + 2   # every decimal NULL
NPARTS = 4
CHUNKS = 3
ROWS_PER_CHUNK = 200
GROUPS = 12
NULL_GROUP, LONE_GROUP = 7, 11
PLACES = {1: [[0, 1, 2, 3]], 3: [[0, 3], [1], [2]]}
# Per partition, per chunk: the width the decimals of the chunk need, and whether it has NULLs.
WIDTHS = [(8, 1, 4), (2, 8, 1), (4, 2, 8), (1, 4, 2)]
NULLS = [(False, True, False), (True, False, True), (False, False, True), (True, True, False)]
DEC = Enc('dsb', 8, exp=-2, nulls=True)
WIDE = Enc('dsb', 16, exp=-2, nulls=True)     # DECIMAL(38, 2)
HT_REL, SPILL_REL, OUT_REL, PART_REL, FIN_REL = 791, 792, 793, 794, 795


class NarrowestDecimal:
    """DECIMAL(18, 2) chunks in the narrowest scaled-integer width that holds their values."""

    def vector(self, values, vb_size):
        top = max((abs(v + 1) if v < 0 else v for v in values if v is not None), default=0)
        width = next(w for w in (1, 2, 4, 8) if top < 2**(8 * w - 1))
        col = hc.DecimalColumn(width, -2, nullable=None in values)
        return col.vector([None if v is None else as_decimal(v) for v in values], vb_size)


def as_decimal(unscaled_value):
    return decimal.Decimal(unscaled_value).scaleb(-2)


def value(width, i, rng):
    """An unscaled value of a chunk of width bytes: the width's extremes first (8-byte ones below
    2^50, so that every sum fits), then values past the next narrower width or small."""
    top = 2**50 if width == 8 else 2**(8 * width - 1)
    if i < 2:
        return -top if i == 0 else top - 1
    low = 0 if width == 1 else 2**(4 * width - 1)
    return rng.randint(-100, 100) if rng.random() < 0.4 else rng.choice((-1, 1)) * rng.randint(low, top - 1)


def make_rows():
    rng = random.Random(5311)
    rows = []
    for p in range(NPARTS):
        for c in range(CHUNKS):
            for i in range(ROWS_PER_CHUNK):
                k = (i * 7 + c) % (GROUPS - 1)
                if p == 3 and i % 5 == 0:
                    k = LONE_GROUP
                null = k == NULL_GROUP or NULLS[p][c] and (i == 2 or i > 2 and rng.random() < 0.2)
                d = None if null else value(WIDTHS[p][c], i, rng)
                rows.append((p, len(rows), k, d))
    return rows


def rcol(colid, enc=None, nullable=False, width=64):
    return pi.ResultCol(colid, width, nullable, enc=enc)


K, D = 3, 4     # column ids of k and d (p and id are 1 and 2)
AGG_SQL = ('count(d), CAST(sum(d) * 100 AS BIGINT), CAST(min(d) * 100 AS BIGINT), CAST(max(d) * 100 AS BIGINT), '
           'CAST(sum(d) * 100 AS BIGINT), CAST(min(d) * 100 AS BIGINT), CAST(max(d) * 100 AS BIGINT)')


def aggs():
    return [(pi.AGG_CO, D, False), (pi.AGG_SM, D, True, rcol(0, DEC, True)),
            (pi.AGG_MN, D, True, rcol(0, DEC, True)), (pi.AGG_MX, D, True, rcol(0, DEC, True)),
            (pi.AGG_SM, D, True, rcol(0, WIDE, True, 128)), (pi.AGG_MN, D, True, rcol(0, WIDE, True, 128)),
            (pi.AGG_MX, D, True, rcol(0, WIDE, True, 128))]


def group_by_plan(buckets=64, oid=OID):
    p = pi.ScanPlan()
    outs = [rcol(1), rcol(2), rcol(3, DEC, True), rcol(4, DEC, True), rcol(5, DEC, True), rcol(6, WIDE, True, 128),
            rcol(7, WIDE, True, 128), rcol(8, WIDE, True, 128)]
    send = p.send_result([(HT_REL, outs)], out_relid=OUT_REL, is_base=0, vbsz=8192)
    gby = p.group_by(oid, [rcol(K), rcol(D, DEC, True)], [K], aggs(), buckets, ht_relid=HT_REL,
                     spill_relid=SPILL_REL, overflow=True, tile_rows=128)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def scalar_plan(oid=OID):
    part_aggs = [(op, arg, nl, rest[0].enc) if rest else (op, arg, nl) for op, arg, nl, *rest in aggs()]
    cols = [rcol(1, nullable=True)] + [rcol(k + 1, a[3], True, a[3].bits()) for k, a in enumerate(part_aggs) if k > 0]
    return qf.two_stage_aggregation_plan(oid, [rcol(K), rcol(D, DEC, True)], part_aggs, cols, (PART_REL, FIN_REL))


def unscaled(x):
    """A result cell as an integer: a decimal's unscaled value, a count as it is."""
    return int(x.scaleb(2)) if isinstance(x, decimal.Decimal) else gs.signed(x)


def signed_row(row):
    return tuple(unscaled(x) for x in row)


def merged(rows, nkeys):
    """Rows of several nodes (keys, count, sum, min, max) folded per key as a host folds them."""
    out = {}
    for r in rows:
        key, vals = r[:nkeys], r[nkeys:]
        if key not in out:
            out[key] = vals
            continue
        c, s, lo, hi, ws, wlo, whi = out[key]
        pick = lambda f, x, y: y if x is None else x if y is None else f(x, y)
        out[key] = ((c or 0) + (vals[0] or 0) if c is not None or vals[0] is not None else None,
                    qf.add(s, vals[1]), pick(min, lo, vals[2]), pick(max, hi, vals[3]), qf.add(ws, vals[4]),
                    pick(min, wlo, vals[5]), pick(max, whi, vals[6]))
    return [k + v for k, v in out.items()]


class DecimalAggregatesTest(qf.QueryCase):
    CORES = 4
    FIRST_QID = 9500

    @classmethod
    def tables(cls):
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4), hc.IntegerColumn(4), NarrowestDecimal()]
        sql_columns = [orc.Column('p', 'INTEGER'), orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER'),
                       orc.Column('d', 'DECIMAL(18, 2)')]
        rows = make_rows()
        sql_rows = [r[:3] + (None if r[3] is None else as_decimal(r[3]),) for r in rows]
        lone = [r for r in rows if r[0] == 0]
        nulls = [r[:3] + (None,) for r in rows]
        return [qf.Table('dn', NULL_OID, columns, sql_columns, nulls, split=qf.by_partition(lambda r: r[0], PLACES),
                         rows_per_chunk=ROWS_PER_CHUNK),
                qf.Table('dg', OID, columns, sql_columns, rows, sql_rows=sql_rows,
                         split=qf.by_partition(lambda r: r[0], PLACES), rows_per_chunk=ROWS_PER_CHUNK),
                qf.Table('dl', LONE_OID, columns, sql_columns, lone, sql_rows=[r for r in sql_rows if r[0] == 0],
                         split=qf.by_partition(lambda r: r[0], PLACES), rows_per_chunk=ROWS_PER_CHUNK)]

    def check(self, count):
        self.start_nodes(count)
        for table, oid in (('dg', OID), ('dl', LONE_OID), ('dn', NULL_OID)):
            self.check_table(count, table, oid)

    def check_table(self, count, table, oid):
        want = self.ask(f'SELECT k, {AGG_SQL} FROM {table} GROUP BY k')
        self.assertIn((NULL_GROUP, 0) + (None,) * 6, want)
        for buckets in (64, 8):
            with self.subTest(table, nodes=count, buckets=buckets):
                got = merged([signed_row(r) for r in self.run_plan(group_by_plan(buckets, oid))], 1)
                qf.assert_same_rows(self, got, want, 'group-by')
        want = self.ask(f'SELECT {AGG_SQL} FROM {table}')
        with self.subTest(table, nodes=count, scalar=True):
            got = merged([signed_row(r) for r in self.run_plan(scalar_plan(oid))], 0)
            qf.assert_same_rows(self, got, want, 'scalar aggregation')

    def test_one_node(self):
        self.check(1)

    def test_three_nodes(self):
        self.check(3)


if __name__ == '__main__':
    unittest.main()


WIDE_OID, WIDE_OVER_OID = 5315, 5316
WIDE_IN = Enc('dsb', 16, exp=-2, nulls=True)


class WideOrNarrow:
    """DECIMAL(38, 2) chunks of 16 bytes, or of 8 where every value of the chunk fits."""

    def vector(self, values, vb_size):
        nulls = None in values
        if all(v is None or abs(v) < 2**63 for v in values):
            return hc.DecimalColumn(8, -2, nullable=nulls).vector([None if v is None else as_decimal(v) for v in values],
                                                                  vb_size)
        return ev.wide_column(16, -2, nulls).vector([None if v is None else as_decimal(v) for v in values], vb_size)


def wide_rows(over):
    """p, id, k, d: chunks of wide values (up to 30 digits, or 3 * 10^35 in group 2 when over),
    and chunks whose values fit 8 bytes."""
    rng = random.Random(5315)
    rows = []
    for c in range(8):
        for i in range(ROWS_PER_CHUNK):
            k = i % 5
            if k == 4 or rng.random() < 0.1:
                d = None
            elif over and k == 2 and c % 2 == 0:
                d = 3 * 10**35
            elif c % 2 == 0:
                d = rng.choice((-1, 1)) * rng.randint(0, 10**30)
            else:
                d = rng.randint(-10**15, 10**15)
            rows.append((0, len(rows), k, d))
    return rows


def wide_aggs():
    res = rcol(0, WIDE, True, 128)
    return [(pi.AGG_CO, D, False), (pi.AGG_SM, D, True, res), (pi.AGG_MN, D, True, res), (pi.AGG_MX, D, True, res)]


def wide_group_by(oid, buckets):
    p = pi.ScanPlan()
    outs = [rcol(1), rcol(2)] + [rcol(3 + k, WIDE, True, 128) for k in range(3)]
    send = p.send_result([(HT_REL, outs)], out_relid=OUT_REL, is_base=0, vbsz=8192)
    gby = p.group_by(oid, [rcol(K), rcol(D, WIDE_IN, True, 128)], [K], wide_aggs(), buckets, ht_relid=HT_REL,
                     spill_relid=SPILL_REL, overflow=True, tile_rows=128)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def wide_scalar(oid):
    part_aggs = [(op, arg, nl, rest[0].enc) if rest else (op, arg, nl) for op, arg, nl, *rest in wide_aggs()]
    cols = [rcol(1, nullable=True)] + [rcol(k + 2, WIDE, True, 128) for k in range(3)]
    return qf.two_stage_aggregation_plan(oid, [rcol(K), rcol(D, WIDE_IN, True, 128)], part_aggs, cols,
                                         (PART_REL, FIN_REL))


def wide_expected(rows):
    vals = [r[3] for r in rows if r[3] is not None]
    return (len(vals), sum(vals) if vals else None, min(vals, default=None), max(vals, default=None))


class WideDecimalAggregatesTest(qf.QueryCase):
    """COUNT, SUM, MIN and MAX of a DECIMAL(38, 2) column whose chunks are 16-byte decimals or,
    where the values fit, 8-byte ones, kept as DECIMAL(38, 2), checked in Python: grouped (over
    64 buckets and over 2, rows spilled and grouped again) and not. A sum past 36 digits ends
    OUT_OF_RANGE."""

    CORES = 4
    FIRST_QID = 9800

    @classmethod
    def tables(cls):
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4), hc.IntegerColumn(4), WideOrNarrow()]
        return [qf.Table(None, oid, columns, [], wide_rows(over), rows_per_chunk=ROWS_PER_CHUNK)
                for oid, over in ((WIDE_OID, False), (WIDE_OVER_OID, True))]

    def test_wide_decimals(self):
        self.start_nodes(1)
        rows = wide_rows(False)
        for buckets in (64, 2):
            with self.subTest('group-by', buckets=buckets):
                got = sorted(signed_row(r) for r in self.run_plan(wide_group_by(WIDE_OID, buckets)))
                want = sorted((k,) + wide_expected([r for r in rows if r[2] == k]) for k in range(5))
                self.assertEqual(got, want)
        with self.subTest('scalar'):
            self.assertEqual([signed_row(r) for r in self.run_plan(wide_scalar(WIDE_OID))], [wide_expected(rows)])
        for name, plan in (('group-by', wide_group_by(WIDE_OVER_OID, 64)), ('scalar', wide_scalar(WIDE_OVER_OID))):
            with self.subTest(name, sums='past 36 digits'):
                end, _ = self.send_plan(plan)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE),
                                 self.node.tail())
