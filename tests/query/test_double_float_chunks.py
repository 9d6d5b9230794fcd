"""DOUBLE columns whose chunks come as 4-byte FLOATs, beside 8-byte ones, against DuckDB.

A host may send a DOUBLE column's chunk in 4 bytes when every value of it is a FLOAT, under a
floating header of width 4; its other chunks come in 8. Every FLOAT is a DOUBLE, so such a chunk
must read as the DOUBLEs it holds: compared by filters, summed and compared by aggregates, keyed
by group-bys and joins (hashed as the DOUBLE it equals, so that a FLOAT chunk's key meets the
equal key of an 8-byte chunk of the other side, on another node too), ordered by top-k, computed
by expressions and sent as DOUBLEs. Before, such chunks ended filters, group-bys and join probes
with an error.

Tables p (12 chunks) and b (4) hold (id, d DOUBLE, a DOUBLE, v INTEGER). Their chunks of d and a
alternate 4 and 8 bytes on schedules of their own (b's the other way round from p's), and the
NULL flag changes chunk by chunk apart from the width. d holds both zeros and infinities, the
extremes and subnormals of FLOAT and of DOUBLE; a holds values whose sums are exact in any order.
Table n holds NaNs in FLOAT chunks, which must come out as NaNs. One node of one core, one of four
cores and three nodes.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import math
import random
import struct
import sys
import unittest

import join_exchange_plans as jx
import oracle as orc
import plan_image as pi
from plan_image import ECol, Enc, ENode
import query_fixture as qf
import topk_queries as tq
from expr_values import f32, float_column, k_double
import host_client as hc

P_OID, B_OID, N_OID, K_OID = 6011, 6012, 6013, 6014
HT_REL, SPILL_REL, HT_OUT = 796, 797, 912
ROWS_PER_CHUNK = 100
F8 = Enc('float', 8, nulls=True)
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=F8), pi.ResultCol(3, 64, True, enc=F8),
        pi.ResultCol(4, 32, True)]
MIN, MAX = tq.MIN, tq.MAX

FLT_MAX, FLT_MIN, FLT_TRUE_MIN = f32(3.4028234663852886e38), f32(1.1754943508222875e-38), f32(1.401298464324817e-45)
# d: FLOATs, then values only a DOUBLE holds.
D_FLOATS = [0.0, -0.0, 1.0, -1.0, f32(0.1), -2.5, 3.0, math.inf, -math.inf, FLT_MAX, -FLT_MAX, FLT_MIN,
            FLT_TRUE_MIN, -FLT_TRUE_MIN, f32(1e-40), 16777216.0]
D_DOUBLES = [0.1, 1e300, -1e300, sys.float_info.max, 5e-324, 1e-310, 1.0000000000000002, 16777217.0]
# a: multiples of 2**-27 below 2**15, so that every sum of the table's rows is exact.
A_FLOATS = [0.0, -0.0, 1.0, -1.0, -2.5, 3.75, 1024.5, f32(0.1), -f32(0.1), 16384.0, f32(1 / 3)]
A_DOUBLES = [1 + 2**-27, 12345 + 2**-27, -(3 + 2**-26)]


def is_float(x):
    if math.isnan(x):
        return True
    try:
        return f32(x) == x
    except OverflowError:
        return False


class NarrowestFloat:
    """A DOUBLE column sent in 4 bytes where every value of the chunk is a FLOAT, else in 8; the
    header flags NULLs only in the chunks that hold one."""

    def vector(self, values, vb_size):
        width = 4 if all(v is None or is_float(v) for v in values) else 8
        return float_column(width, None in values).vector(values, vb_size)


def chunk_values(rng, c, phase, floats, doubles):
    """Chunk c of a column: FLOATs alone in every other chunk (sent in 4 bytes), FLOATs and
    DOUBLEs in the others (in 8: one DOUBLE at least); NULLs in two chunks of four, apart from the
    width's schedule."""
    narrow = (c + phase) % 2 == 0
    nulls = (c + phase) % 4 in (0, 3)
    pool = floats if narrow else floats + doubles
    vals = [None if nulls and rng.random() < 0.1 else rng.choice(pool) for _ in range(ROWS_PER_CHUNK)]
    if not narrow:
        vals[rng.randrange(ROWS_PER_CHUNK)] = rng.choice(doubles)
    return vals


def make_rows(seed, chunks, phase, id_base):
    rng = random.Random(seed)
    rows = []
    for c in range(chunks):
        ds = chunk_values(rng, c, phase, D_FLOATS, D_DOUBLES)
        as_ = chunk_values(rng, c, phase + c // 4, A_FLOATS, A_DOUBLES)
        for d, a in zip(ds, as_):
            rows.append((id_base + len(rows), d, a, rng.randrange(7)))
    return rows


NANS = [struct.unpack('<f', struct.pack('<I', b))[0] for b in (0x7FC00000, 0x7FC00123, 0xFFC00000)]


def nan_rows():
    rng = random.Random(11)
    rows = []
    for c in range(4):
        pool = NANS + [0.0, -0.0, math.inf, 1.5] + ([] if c % 2 == 0 else [0.1])
        for i in range(ROWS_PER_CHUNK):
            d = None if c == 2 and rng.random() < 0.2 else rng.choice(pool)
            if c % 2 == 1 and i == 0:
                d = 0.1
            rows.append((len(rows), d, 1.0, i % 3))
    return rows


def bloom_keys():
    """The bloom filter's build k: a FLOAT chunk of three keys and an 8-byte chunk of three
    others, which p holds in chunks of either width."""
    rows = [(i, (f32(0.1), -2.5, FLT_MAX)[i % 3], 0.0, 0) for i in range(ROWS_PER_CHUNK)]
    return rows + [(ROWS_PER_CHUNK + i, (3.0, 0.0, 1e300)[i % 3], 0.0, 0) for i in range(ROWS_PER_CHUNK)]


def rcol(colid, enc=None, nullable=False, width=64):
    return pi.ResultCol(colid, width, nullable, enc=enc)


FILTERS = [
    ('d > 1.0', lambda c: ENode(pi.OPT_GT, [c[0], k_double(1.0)], Enc('bv'))),
    ('d <= -2.5', lambda c: ENode(pi.OPT_LE, [c[0], k_double(-2.5)], Enc('bv'))),
    # A FLOAT 0.1 is not the DOUBLE 0.1: each matches its own rows only.
    ("d = CAST('0.1' AS DOUBLE)", lambda c: ENode(pi.OPT_EQ, [c[0], k_double(0.1)], Enc('bv'))),
    (f"d = CAST('{f32(0.1)!r}' AS DOUBLE)", lambda c: ENode(pi.OPT_EQ, [c[0], k_double(f32(0.1))], Enc('bv'))),
    ('d = 0.0', lambda c: ENode(pi.OPT_EQ, [c[0], k_double(-0.0)], Enc('bv'))),
    ('d < a', lambda c: ENode(pi.OPT_LT, [c[0], c[1]], Enc('bv'))),
]

F8_RESULT, COUNT_RESULT = rcol(0, F8, True), rcol(0, None, True)
# (keys, aggregates (op, column id, result), DuckDB's query, kinds)
GROUP_BYS = [
    ([4], [(pi.AGG_CO, 2, COUNT_RESULT), (pi.AGG_SM, 3, F8_RESULT), (pi.AGG_MN, 2, F8_RESULT),
           (pi.AGG_MX, 2, F8_RESULT)],
     'SELECT v, count(d), sum(a), min(d), max(d) FROM p GROUP BY v', ['int', 'int', 'float', 'float', 'float']),
    ([2], [(pi.AGG_CO, 1, COUNT_RESULT), (pi.AGG_SM, 3, F8_RESULT), (pi.AGG_MN, 3, F8_RESULT),
           (pi.AGG_MX, 3, F8_RESULT)],
     'SELECT d, count(id), sum(a), min(a), max(a) FROM p GROUP BY d', ['float', 'int', 'float', 'float', 'float']),
    ([4, 2], [(pi.AGG_CO, 3, COUNT_RESULT)],
     'SELECT v, d, count(a) FROM p GROUP BY v, d', ['int', 'float', 'int']),
]


def chunk_group_by(keys, aggs, buckets):
    """A group-by of every core straight over p's chunks, its spilled rows grouped again by the
    node: each core's table goes to the host, which folds a key's rows of several tables."""
    p = pi.ScanPlan()
    ht = qf.renumbered([COLS[k - 1] for k in keys] + [r for _, _, r in aggs])
    send = p.send_result([(HT_REL, ht)], out_relid=HT_OUT, is_base=0, vbsz=8192)
    g = p.group_by(P_OID, COLS, keys, [(op, c, True, r) for op, c, r in aggs], buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, radix=(0, buckets.bit_length() - 1), overflow=True)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


SCALAR_AGGS = [(pi.AGG_CO, 2, True), (pi.AGG_SM, 3, True, F8), (pi.AGG_MN, 2, True, F8), (pi.AGG_MX, 2, True, F8),
               (pi.AGG_MN, 3, True, F8), (pi.AGG_MX, 3, True, F8)]
SCALAR_SQL = 'SELECT count(d), sum(a), min(d), max(d), min(a), max(a) FROM p'

JOINS = [('inner', dict(proj=[('p', 1), ('b', 1), ('b', 2), ('p', 3)]),
          'SELECT p.id, b.id, b.d, p.a FROM p JOIN b ON p.d = b.d', ['int', 'int', 'float', 'float']),
         ('semi', dict(proj=[('p', 1), ('p', 2)], semi=1, semi_type=1),
          'SELECT p.id, p.d FROM p SEMI JOIN b ON p.d = b.d', ['int', 'float'])]


class DoubleFloatChunksTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9800
    WAIT = 60.0

    @classmethod
    def tables(cls):
        sql = [orc.Column(n, t) for n, t in (('id', 'INTEGER'), ('d', 'DOUBLE'), ('a', 'DOUBLE'), ('v', 'INTEGER'))]
        cols = [hc.IntegerColumn(4), NarrowestFloat(), NarrowestFloat(), hc.IntegerColumn(4)]
        return [qf.Table(name, oid, cols, sql, rows, split=qf.dealt_chunks(ROWS_PER_CHUNK),
                         rows_per_chunk=ROWS_PER_CHUNK)
                for name, oid, rows in (('p', P_OID, make_rows(1, 12, 0, 100000)), ('b', B_OID, make_rows(2, 4, 1, 0)),
                                        ('n', N_OID, nan_rows()), ('k', K_OID, bloom_keys()))]

    def check_tables(self):
        """The fixture sends what it says: chunks of d in 4 bytes and in 8, with NULLs and
        without."""
        seen = set()
        rows = self.table(P_OID).rows
        for c in range(0, len(rows), ROWS_PER_CHUNK):
            vals = [r[1] for r in rows[c:c + ROWS_PER_CHUNK]]
            seen.add((all(v is None or is_float(v) for v in vals), None in vals))
        self.assertEqual(seen, {(True, True), (True, False), (False, True), (False, False)})

    def check_filters(self):
        ecols = [ECol(2, F8), ECol(3, F8)]
        for sql, pred in FILTERS:
            with self.subTest('filter', where=sql):
                want = self.ask(f'SELECT id, d, a FROM p WHERE {sql}', ['int', 'float', 'float'])
                self.assertGreater(len(want), 3)
                plan = qf.filtered_send_plan(P_OID, ecols, pred(ecols), COLS[:3], 8192, 64)
                got = self.run_plan(plan)
                qf.assert_same_rows(self, got, want, sql)

    def check_scalar(self):
        cols = [rcol(1, nullable=True)] + [rcol(k + 1, F8, True) for k in range(1, len(SCALAR_AGGS))]
        got = qf.folded(self.run_plan(qf.two_stage_aggregation_plan(P_OID, COLS, SCALAR_AGGS, cols)), SCALAR_AGGS)
        qf.assert_same_rows(self, [got], self.ask(SCALAR_SQL, ['int'] + ['float'] * 5), SCALAR_SQL)

    def check_group_bys(self):
        for keys, aggs, sql, kinds in GROUP_BYS:
            want = self.ask(sql, kinds)
            for buckets in (8, 1024):
                with self.subTest('group-by', sql=sql, buckets=buckets):
                    got = qf.folded_groups(self.run_plan(chunk_group_by(keys, aggs, buckets)), len(keys), aggs)
                    qf.assert_same_rows(self, got, want, sql)

    def check_joins(self):
        for name, kw, sql, kinds in JOINS:
            with self.subTest('exchange join', kind=name):
                plan = jx.exchange_join(self.count, probe_oid=P_OID, build_oid=B_OID, cols=COLS, keys=[2],
                                        planned_rows=64, bucket_bits=4, **kw)
                want = self.ask(sql, kinds)
                self.assertGreater(len(want), 10)
                qf.assert_same_rows(self, self.run_plan(plan), want, sql)

    def check_top_k(self):
        cases = [('d ASC NULLS FIRST, id', [(1, MIN), (0, MIN)], 300),
                 ('d DESC NULLS LAST, id DESC', [(1, MAX), (0, MAX)], 500)]
        for order, keys, k in cases:
            with self.subTest('top-k', order=order):
                got = self.run_plan(tq.plan(P_OID, COLS[:3], keys, k))
                sql = f'SELECT id, d, a FROM p ORDER BY {order}'
                kinds = ['int', 'float', 'float']
                order_of = {r[0]: i for i, r in enumerate(self.ask(sql, kinds))}
                self.assertEqual(sorted(got, key=lambda r: order_of[r[0]])[:k], self.ask(f'{sql} LIMIT {k}', kinds))

    def rows_reporting_range(self, plan, reports):
        """The plan's rows from every node, each node ending with status OK, and with reports
        (a floating ADD or MUL: every infinite or NaN result reports; a DIV never does) reporting
        out of range too where its rows hold such a result."""
        qid = self.next_qid()
        image = plan.image()
        for host in self.hosts:
            host.send_query(qid, image, scn=self.SCN)
        rows = []
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(qid, timeout=self.WAIT)
            got = [tuple(r) for pk in host.results(qid) for r in pk.rows]
            statuses = {pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE}
            if not reports:
                statuses = {pi.STATUS_OK}
            elif all(x is None or math.isfinite(x) for r in got for x in r[1:]):
                statuses.add(pi.STATUS_OK)
            self.assertEqual(end.kind, pi.QD_END_QUERY)
            self.assertIn(end.oid, statuses, node.tail())
            rows += got
        return rows

    def check_expressions(self):
        cols = [ECol(1, Enc('int', 4)), ECol(2, F8), ECol(3, F8)]
        nan = lambda r: tuple('nan' if isinstance(x, float) and math.isnan(x) else x for x in r)
        for sql, tree, reports in (('a + d', ENode(pi.OPT_ADD, [cols[2], cols[1]], F8), True),
                                   ('d * a', ENode(pi.OPT_MUL, [cols[1], cols[2]], F8), True),
                                   ('d / 2.0', ENode(pi.OPT_DIV, [cols[1], k_double(2.0)], F8), False)):
            with self.subTest('expression', sql=sql):
                want = self.ask(f'SELECT id, {sql} FROM p', ['int', 'float'])
                got = self.rows_reporting_range(qf.expression_plan(P_OID, cols, [cols[0], tree], 8192, 64), reports)
                qf.assert_same_rows(self, [nan(r) for r in got], [nan(r) for r in want], sql)

    def check_nans_sent(self):
        """A FLOAT chunk's NaNs go out as NaNs, its zeros with their signs, beside an 8-byte chunk's
        values."""
        cols = [ECol(1, Enc('int', 4)), ECol(2, F8)]
        got = self.run_plan(qf.expression_plan(N_OID, cols, cols, 8192, 64))
        key = lambda x: ('nan',) if x is not None and math.isnan(x) else (x, None if x is None else math.copysign(1, x))
        self.assertEqual(sorted((r[0], key(r[1])) for r in got),
                         sorted((r[0], key(r[1])) for r in self.table(N_OID).rows))

    def check_bloom_filters(self):
        """A bloom filter built over k's d and applied to p's: every probe row whose key k holds
        finds its bit, whichever width either side's chunk has."""
        keys = {r[1] for r in self.table(K_OID).rows}
        probe = [r[1] for r in self.table(P_OID).rows]
        chunks = [probe[k:k + ROWS_PER_CHUNK] for k in range(0, len(probe), ROWS_PER_CHUNK)]
        for fns in ([('crc32', 0, 12)], [('crc32', 3, 9), ('crc32', 1, 11)]):
            with self.subTest('bloom filter', fns=fns):
                self.run_plan(pi.bloom_filter_plan(K_OID, P_OID, [COLS[1]], 8192, fns))
                got = [tuple(r[0] for r in pk.rows) for pk in self.host.results(self.qid)]
                self.assertEqual(sorted(map(len, got)), sorted(map(len, chunks)))
                # Most keys of p are not k's: most of their bits are clear.
                self.assertLess(sum(map(sum, got)), len(probe) // 2)
                # Packets in any order: the fewest misses of any probe chunk.
                misses = [min(sum(v is not None and v in keys and b != 1 for b, v in zip(bits, rows))
                              for rows in chunks) for bits in got]
                self.assertEqual(misses, [0] * len(got), 'probe rows whose bit is wrong, packet by packet')

    def checks(self, count):
        checks = [self.check_tables, self.check_filters, self.check_scalar, self.check_group_bys, self.check_joins,
                  self.check_top_k, self.check_expressions, self.check_nans_sent]
        # The filter's task runs on node 1 alone, which holds both sides.
        return checks + [self.check_bloom_filters] if count == 1 else checks


if __name__ == '__main__':
    unittest.main()
