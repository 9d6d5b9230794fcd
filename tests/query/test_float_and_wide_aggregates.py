"""SUM, MIN, MAX and COUNT of DOUBLE columns and of wide decimals, and SUMs of BIGINT and BIGINT
UNSIGNED columns kept as decimals, with and without grouping, on one node of 4 worker cores and on
three nodes, checked in Python.

A host keeps the SUM of a BIGINT as a DECIMAL(38, 0) so that it cannot overflow: the sums here
run far past 64 bits (every value near the type's extremes) and must come back exact. The BIGINT
column b comes in chunks of the narrowest width that holds their values (1, 2, 4 or 8 bytes),
each chunk's first rows at its width's extremes; b, u (BIGINT UNSIGNED), f (DOUBLE), w
(DECIMAL(38, 0)) and x (DECIMAL(65, 0), 32 bytes) hold NULLs in some chunks only. The key k forms
7 groups and a NULL group; group 6 holds only NULL values. The table has four partitions of
chunks of 300 rows (on three nodes node 1 holds two). A group-by over 64 buckets and over 4 (rows
spilled and grouped again) and a scalar aggregation per core, then once, must answer the exact
sums, the extremes, and DOUBLE sums within rounding of the exact one; several nodes' rows are
folded per key as a host folds them.
"""

import decimal
import math
import random
import unittest

import expr_values as ev
import host_client as hc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import group_sums as gs

OID = 5361
NPARTS = 4
ROWS_PER_PART = 1200
ROWS_PER_CHUNK = 300
GROUPS = 7
ALL_NULL = 6
PLACES = {1: [[0, 1, 2, 3]], 3: [[0, 3], [1], [2]]}
HT_REL, SPILL_REL, OUT_REL = 821, 822, 823

B, U, F, W, X = 3, 4, 5, 6, 7     # column ids of the values
DSB16 = Enc('dsb', 16, exp=0, nulls=True)
DSB32 = Enc('dsb', 32, exp=0, nulls=True)
DOUBLE = Enc('float', 8, nulls=True)
IN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True), pi.ResultCol(B, 64, True),
           pi.ResultCol(U, 64, True, enc=Enc('int', 8, signed=False, nulls=True)),
           pi.ResultCol(F, 64, True, enc=DOUBLE), pi.ResultCol(W, 128, True, enc=DSB16),
           pi.ResultCol(X, 256, True, enc=DSB32)]

# The aggregates: (operation, argument, result encoding; None: a BIGINT count).
AGGS = [(pi.AGG_SM, B, DSB16), (pi.AGG_SM, U, DSB16), (pi.AGG_SM, F, DOUBLE), (pi.AGG_MN, F, DOUBLE),
        (pi.AGG_MX, F, DOUBLE), (pi.AGG_CO, F, None), (pi.AGG_SM, W, DSB32), (pi.AGG_SM, X, DSB32),
        (pi.AGG_MN, X, DSB32), (pi.AGG_MX, X, DSB32), (pi.AGG_MN, W, DSB16), (pi.AGG_MX, W, DSB16)]


def make_rows():
    rng = random.Random(53)
    rows = []
    for p in range(NPARTS):
        for j in range(ROWS_PER_PART):
            i = p * ROWS_PER_PART + j
            chunk, at = divmod(i, ROWS_PER_CHUNK)
            k = None if i % 29 == 0 else i % GROUPS
            nulls = chunk % 3 == 1 or k == ALL_NULL

            def value(v, every=4):
                return None if k == ALL_NULL or (nulls and i % every == 0) else v
            # b: the chunk's width's extremes in its first rows, then values that fit it.
            width = (1, 2, 4, 8)[chunk % 4]
            top = 2**(8 * width - 1)
            b = (top - 1, -top)[at % 2] if at < 4 else rng.randint(-top, top - 1)
            u = rng.choice([2**64 - 1, 2**64 - 2, rng.randint(0, 2**64 - 1)])
            f = rng.choice([rng.uniform(-1e300, 1e300), rng.uniform(-1, 1), math.ldexp(rng.random(), -1060)])
            w = rng.choice([10**36 - 1, -(10**36 - 1), rng.randint(-10**30, 10**30)]) // 10**4
            x = rng.choice([10**64 - 1, -(10**64 - 1), rng.randint(-10**50, 10**50)]) // 10**5
            rows.append((i, k, value(b), value(u, 3), value(f, 5), value(w, 2), value(x, 7)))
    return rows


ROWS = make_rows()


def model(rows, op, colid):
    """The exact answer of one aggregate over rows (None: no value)."""
    vals = [r[colid - 1] for r in rows if r[colid - 1] is not None]
    if op == pi.AGG_CO:
        return len(vals)
    if not vals:
        return None
    if op == pi.AGG_SM:
        return math.fsum(vals) if colid == F else sum(vals)
    return (min if op == pi.AGG_MN else max)(vals)


def cell(op, enc, v):
    """An answer cell as a number: decimals as int, counts signed."""
    if v is None:
        return None
    if enc is None:
        return gs.signed(v)
    return v if enc is DOUBLE else int(decimal.Decimal(v))


class FloatAndWideAggregatesTest(qf.QueryCase):
    CORES = 4
    FIRST_QID = 9700

    @classmethod
    def tables(cls):
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(8, nullable=True), qf.Narrowest((1, 2, 4, 8)),
                   qf.PerChunk(lambda n: hc.IntegerColumn(8, nullable=n, signed=False)),
                   qf.PerChunk(lambda n: ev.float_column(8, n)), qf.PerChunk(lambda n: ev.wide_column(16, 0, n)),
                   qf.PerChunk(lambda n: ev.wide_column(32, 0, n))]
        return [qf.Table(None, OID, columns, [], ROWS, rows_per_chunk=ROWS_PER_CHUNK,
                         split=qf.by_partition(lambda r: r[0] // ROWS_PER_PART, PLACES))]

    def result_cols(self, first):
        return [pi.ResultCol(first + n, e.bits() if e else 64, True, enc=e) for n, (_, _, e) in enumerate(AGGS)]

    def group_by(self, buckets):
        p = pi.ScanPlan()
        outs = [pi.ResultCol(1, 64, True)] + self.result_cols(2)
        send = p.send_result([(HT_REL, outs)], out_relid=OUT_REL, is_base=0, vbsz=4096)
        aggs = [(op, arg, r.nullable, r) for (op, arg, _), r in zip(AGGS, outs[1:])]
        gby = p.group_by(OID, IN_COLS, [2], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL,
                         hash_fn=pi.HASH_CRC32, overflow=True, tile_rows=256)
        p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return p

    def scalar(self):
        aggs = [(op, arg, True, e) if e else (op, arg, True) for op, arg, e in AGGS]
        return qf.two_stage_aggregation_plan(OID, IN_COLS, aggs, self.result_cols(1))

    def assert_answers(self, got, want):
        """got and want: the aggregates of one group; DOUBLE sums within rounding of the exact."""
        for n, ((op, arg, _), g, w) in enumerate(zip(AGGS, got, want)):
            if op == pi.AGG_SM and arg == F and g is not None and w is not None:
                scale = math.fsum(abs(r[F - 1]) for r in ROWS if r[F - 1] is not None)
                self.assertLessEqual(abs(g - w), 1e-12 * scale, n)
            else:
                self.assertEqual(g, w, n)

    def check(self):
        ops = [op for op, _, _ in AGGS]
        for buckets in (64, 4):
            with self.subTest(buckets=buckets):
                got = {}
                for r in self.run_plan(self.group_by(buckets)):
                    key = None if r[0] is None else gs.signed(r[0])
                    vals = [cell(op, e, v) for (op, _, e), v in zip(AGGS, r[1:])]
                    held = got.get(key)
                    got[key] = vals if held is None else [qf.fold(op, a, b) for op, a, b in zip(ops, held, vals)]
                keys = sorted({r[1] for r in ROWS}, key=lambda k: -1 if k is None else k)
                self.assertEqual(sorted(got, key=lambda k: -1 if k is None else k), keys)
                for key in keys:
                    rows = [r for r in ROWS if r[1] == key]
                    with self.subTest(key=key):
                        self.assert_answers(got[key], [model(rows, op, arg) for op, arg, _ in AGGS])
        with self.subTest('scalar, per core then once'):
            rows = self.run_plan(self.scalar())
            folded = qf.folded([[cell(op, e, v) for (op, _, e), v in zip(AGGS, r)] for r in rows],
                               [(op,) for op in ops])
            self.assert_answers(folded, [model(ROWS, op, arg) for op, arg, _ in AGGS])

    def test_one_node(self):
        self.start_nodes(1)
        self.check()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check()


if __name__ == '__main__':
    unittest.main()
