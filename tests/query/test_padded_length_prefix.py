"""Padded strings whose chunks come behind length prefixes of 1, 2 or 4 bytes, chunk by chunk,
read by a plan whose slots hold as many value bytes behind a 2-byte length, against DuckDB.

A host lays each chunk of a padded column behind the fewest length bytes that hold its widest
value area, so one column's chunks differ in prefix while their values fit the plan's slots:
wider prefixes make a slot wider than the plan's (24 bytes against 22), narrower ones a smaller
one. Every chunk holds a value of the plan's full 20 bytes; NULLs come in some chunks only. The
table t (id, p, v, q) and the build side b (id, p, v) are read by a plain scan, a filter on p
gathering every column, an expression passing p on beside LENGTH(p), a group-by keyed on p
with sums and the minimum and maximum of q, a join of t and b on p projecting both sides' p, and
a top-k keyed on p: each must end with status OK and DuckDB's rows."""

import random
import unittest
import zlib

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf
import topk_queries as tq
import expr_values as ev
from plan_image import ECol, Enc, ENode

OID, BUILD_OID, WIDE_OID = 5971, 5972, 5973
CHUNK = 60
CHUNKS = 12
MAXP = 20                       # the plan's value bytes, every chunk's too
PREFIXES = (1, 2, 4)
VB_SIZE, TILE_ROWS = 8192, 256
SPLIT_B, SPLIT_P = 785, 786     # the exchanged join's split sides
NPARTS, PART_BITS = 6, 3
ID = pi.ResultCol(1, 32)
PAD = pi.ResultCol(2, 8 * (MAXP + pi.PVAR_LENGTH_BYTES), True, padded=True)
V = pi.ResultCol(3, 32)
Q = pi.ResultCol(4, 8 * (MAXP + pi.PVAR_LENGTH_BYTES), True, padded=True)
PENC = Enc('pvar', maxw=MAXP, nulls=True)
I8 = Enc('int', 8, nulls=True)
BV = Enc('bv', nulls=True)
# Lowercase letters and digits only: the node's case-folding collation and DuckDB's binary one
# compare them alike. The full-width ones sit at both ends of the order.
WORDS = ['', 'a', 'ab', 'abc', 'b', 'ba', 'm', 'mm', 'q', 'qr', 'x1', 'zz', 'lop', 'hello']
ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789'
FULL = ['z' * MAXP, 'a' * MAXP, '0123456789abcdefghij', 'm' + '9' * (MAXP - 1)]


class Prefixed:
    """A padded column in slots of MAXP value bytes behind the length prefix picked by the
    chunk's values; NULLs flagged per chunk. Records the (prefix, NULLs) forms it made."""

    def __init__(self, slot=MAXP):
        self.slot = slot
        self.forms = set()

    def vector(self, values, vb_size):
        lw = PREFIXES[zlib.crc32(repr(values).encode()) % len(PREFIXES)]
        nulls = None in values
        self.forms.add((lw, nulls))
        return hc.PaddedColumn(self.slot, nullable=nulls, length_width=lw).vector(values, vb_size)


def make_rows(seed, id_base, with_q):
    rng = random.Random(seed)
    rows = []
    for c in range(CHUNKS):
        nulls = c % 3 == 1
        for i in range(CHUNK):
            def value(j):
                if i == j:
                    return FULL[(c + j) % len(FULL)]
                if nulls and (i == 2 or rng.random() < 0.15):
                    return None
                r = rng.random()
                if r < 0.6:
                    return rng.choice(WORDS)
                n = MAXP if r < 0.85 else rng.randint(3, MAXP - 1)
                return ''.join(rng.choice(ALPHABET) for _ in range(n))
            row = (id_base + c * CHUNK + i, value(0), rng.randrange(-500, 500))
            rows.append(row + (value(1),) if with_q else row)
    return rows


P_LOADER, Q_LOADER, B_LOADER = Prefixed(), Prefixed(), Prefixed()
LOADERS = (P_LOADER, Q_LOADER, B_LOADER)


def text(x):
    return x.decode() if isinstance(x, (bytes, bytearray)) else x


def as_text(row):
    return tuple(text(x) for x in row)


def scan():
    p = pi.ExprPlan()
    s = p.send_result([(OID, [ID, PAD, V, Q])], vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def pvar_const(value):
    return ev.k_str(value, 'pvar', slot=MAXP)


def group_by():
    """SELECT p, sum(v), count(v), min(q), max(q) FROM t GROUP BY p, behind a software
    partitioning, the tables small enough that keys spill."""
    in_cols = qf.renumbered([PAD, V, Q, ID])
    aggs = [(pi.AGG_SM, 2, pi.ResultCol(0, 64, True)), (pi.AGG_CO, 2, pi.ResultCol(0, 64)),
            (pi.AGG_MN, 3, in_cols[2]), (pi.AGG_MX, 3, in_cols[2])]
    return qf.spilling_group_by_plan(OID, [PAD, V, Q, ID], in_cols, TILE_ROWS, aggs=aggs), aggs


def join(planned_rows=512, bucket_bits=6):
    """SELECT t.id, t.p, t.q, b.id, b.p, b.v FROM t JOIN b ON t.p = b.p: b's table built per
    partition, probed by t's same partition (t.q a probe column beside the key)."""
    p = pi.ExprPlan()
    buckets = 1 << bucket_bits
    cols = [ID, PAD, V]
    b = p.join_build(BUILD_OID, cols, [2], table_relid=960, planned_rows=planned_rows, bucket_bits=bucket_bits,
                     buckets=buckets, probe_tile_rows=256)
    proj = [('p', 1), ('p', 2), ('p', 4), ('b', 1), ('b', 2), ('b', 3)]
    j = p.join_probe(OID, cols + [Q], [(2, 2)], proj, out_relid=961, bucket_bits=bucket_bits, buckets=buckets,
                     tile_rows=256, out_rows=256, vbsz=VB_SIZE)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def exchange_join(ndpu):
    """join()'s query, both sides split by p's hash on every core of every node and sent by
    partition to the ndpu nodes, each building and probing the partitions it received."""
    p = pi.ScanPlan(ndpu=ndpu)
    cols = [ID, PAD, V]
    b = p.join_build(SPLIT_B, cols, [2], planned_rows=512, bucket_bits=6, buckets=64, is_base=0,
                     stbitpos=PART_BITS, in_strg=pi.STRG_NETWORK)
    j = p.join_probe(SPLIT_P, cols, [(2, 2)], [('p', 1), ('p', 2), ('b', 1), ('b', 2), ('b', 3)], bucket_bits=6,
                     buckets=64, is_base=0, stbitpos=PART_BITS, in_strg=pi.STRG_NETWORK)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, ip_strg=(pi.STRG_NETWORK, pi.STRG_NETWORK),
           op_strg=pi.STRG_NETWORK, version=2)
    for oid, relid in ((BUILD_OID, SPLIT_B), (OID, SPLIT_P)):
        split = p.software_partition((oid, cols), [1], NPARTS, out_relid=relid, nbits=PART_BITS,
                                     out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST)
        p.task([split], sdop=pi.SDOP_ALL_DPU, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK,
               op_dest=pi.DEST_UCAST)
    return p


class PaddedLengthPrefixTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9700

    @classmethod
    def tables(cls):
        t_cols = [orc.Column('id', 'INTEGER'), orc.Column('p', 'VARCHAR'), orc.Column('v', 'INTEGER'),
                  orc.Column('q', 'VARCHAR')]
        b_cols = t_cols[:3]
        return [qf.Table('t', OID, [hc.IntegerColumn(4), P_LOADER, hc.IntegerColumn(4), Q_LOADER], t_cols,
                         make_rows(1, 0, True), rows_per_chunk=CHUNK, vb_size=VB_SIZE),
                qf.Table('b', BUILD_OID, [hc.IntegerColumn(4), B_LOADER, hc.IntegerColumn(4)], b_cols,
                         make_rows(2, 10**5, False)[::3], rows_per_chunk=CHUNK // 3, vb_size=VB_SIZE),
                # Slots of 4 value bytes more than the plan's, one value 2 bytes past them.
                qf.Table(None, WIDE_OID, [hc.IntegerColumn(4), Prefixed(MAXP + 4)],
                         [], [(i, 'w' * (MAXP + 2) if i == 70 else WORDS[i % len(WORDS)]) for i in range(120)],
                         rows_per_chunk=CHUNK // 2, vb_size=VB_SIZE)]

    def start(self, count):
        for loader in LOADERS:
            loader.forms.clear()
        self.start_nodes(count)
        # Every prefix came, with NULLs and without, else the cases below prove less.
        for loader in LOADERS:
            self.assertEqual({lw for lw, _ in loader.forms}, set(PREFIXES))
            self.assertEqual({n for _, n in loader.forms}, {False, True})

    def check(self, plan, sql, kinds, what):
        want = self.ask(sql, kinds)
        self.assertGreater(len(want), 0, what)
        got = [as_text(r) for r in self.run_plan(plan)]
        qf.assert_same_rows(self, got, want, what)

    def test_scan_filter_and_expression(self):
        self.start(1)
        with self.subTest('plain scan'):
            self.check(scan(), 'SELECT id, p, v, q FROM t', ['int', 'str', 'int', 'str'], 'plain scan')
        for what, pred, sql in (
                ('p greater', lambda c: ENode(pi.OPT_GT, [c, pvar_const('m')], BV), "p > 'm'"),
                ('p equal at full width', lambda c: ENode(pi.OPT_EQ, [c, pvar_const(FULL[0])], BV), f"p = '{FULL[0]}'"),
                ('p below a full-width value', lambda c: ENode(pi.OPT_LT, [c, pvar_const(FULL[3])], BV),
                 f"p < '{FULL[3]}'")):
            with self.subTest(what):
                plan = qf.filtered_send_plan(OID, [ECol(2, PENC)], pred(ECol(2, PENC)), [ID, PAD, V, Q], VB_SIZE,
                                             TILE_ROWS)
                self.check(plan, f'SELECT id, p, v, q FROM t WHERE {sql}', ['int', 'str', 'int', 'str'], what)
        # p passed on as it is and read by LENGTH.
        outs = [ECol(1, Enc('int', 4)), ECol(2, PENC), ENode(ev.OPT_LENGTH, [ECol(2, PENC)], I8)]
        p = pi.ExprPlan()
        cols = [ID, PAD, pi.ResultCol(3, 64, True)]
        s = p.send_result([(qf.EXPR_RESULT_REL, cols)], is_base=0, vbsz=VB_SIZE, tile_rows=TILE_ROWS)
        e = p.expression(OID, [ECol(1, Enc('int', 4)), ECol(2, PENC)], outs, out_relid=qf.EXPR_RESULT_REL,
                         tile_rows=TILE_ROWS)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        with self.subTest('expression'):
            self.check(p, 'SELECT id, p, strlen(p) FROM t', ['int', 'str', 'int'], 'expression')

    def test_group_by_on_p(self):
        self.start(1)
        plan, aggs = group_by()
        want = self.ask('SELECT p, sum(v), count(v), min(q), max(q) FROM t GROUP BY p',
                        ['str', 'int', 'int', 'str', 'str'])
        got = {}
        for r in self.run_plan(plan):
            r = as_text(r)
            g = got.get(r[0])
            got[r[0]] = r[1:] if g is None else tuple(qf.fold(op, x, y) for (op, _, _), x, y in zip(aggs, g, r[1:]))
        qf.assert_same_rows(self, [(k,) + g for k, g in got.items()], want, 'group-by on p')

    def test_join_on_p(self):
        self.start(1)
        self.check(join(), 'SELECT t.id, t.p, t.q, b.id, b.p, b.v FROM t JOIN b ON t.p = b.p',
                   ['int', 'str', 'str', 'int', 'str', 'int'], 'join on p')

    def test_join_exchanged_between_two_nodes(self):
        # Both sides split by p on every core of both nodes, their slots sent by partition.
        self.start(2)
        self.check(exchange_join(2), 'SELECT t.id, t.p, b.id, b.p, b.v FROM t JOIN b ON t.p = b.p',
                   ['int', 'str', 'int', 'str', 'int'], 'exchanged join on p')

    def test_values_past_the_planned_slot_are_refused(self):
        # Each chunk of WIDE_OID comes in slots wider than the plan's; their values need not fit
        # it, so the node refuses the query, saying why, rather than cutting a value.
        self.start(1)
        p = pi.ExprPlan()
        s = p.send_result([(WIDE_OID, [ID, PAD])], vbsz=VB_SIZE, tile_rows=TILE_ROWS)
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
        end, packets = self.send_plan(p)
        self.assertEqual(end.kind, pi.QD_END_QUERY)
        self.assertTrue(end.oid & pi.STATUS_ERROR, end.oid)
        self.assertIn('cannot hold its values', self.node.log())
        # No row came cut to the planned slot.
        for row in (r for pk in packets for r in pk.rows):
            self.assertIn(text(row[1]), WORDS + ['w' * (MAXP + 2)])

    def test_top_k_on_p(self):
        # A NULL key is the lowest: the ascending one reaches past t's NULLs.
        self.start(1)
        nulls = sum(r[1] is None for r in self.table(OID).rows)
        self.assertGreater(nulls, 0)
        pool = {as_text(r) for r in self.table(OID).rows}
        for direction, order, k in ((tq.MAX, 'DESC NULLS LAST', 15), (tq.MIN, 'ASC NULLS FIRST', nulls + 15)):
            with self.subTest(order):
                got = [as_text(r) for r in self.run_plan(tq.plan(OID, [ID, PAD, V, Q], [(1, direction)], k))]
                want = self.ask(f'SELECT p FROM t ORDER BY p {order} LIMIT {k}', 'str')
                # The keys in order (rows of equal keys may come from any core), each row one of t.
                self.assertEqual([r[1] for r in got], [w[0] for w in want])
                for r in got:
                    self.assertIn(r, pool)

if __name__ == '__main__':
    unittest.main()
