"""Integer columns whose chunks differ in width and NULL flag one by one, through every operator,
against DuckDB.

A host sends an integer column in the narrowest width that holds each chunk's values and flags
NULL presence chunk by chunk, so one column of the plan (BIGINT, INTEGER, SMALLINT) comes as
1-, 2-, 4- and 8-byte chunks, with and without NULLs, one after the other. A reader that keeps
a chunk's kernels or widths must look at each chunk's header again: a kernel chosen for a
narrow chunk and kept for a wider one reads 8-byte values as pairs of 4-byte ones (the values
span sign and magnitude, so that shows). The table wc has four partitions of four chunks; in
each chunk b and c (BIGINT) are of 1, 2, 4 or 8 bytes, a (INTEGER) of 2 or 4, s (SMALLINT) of 1
or 2, each column on its own schedule, and b, a and s hold NULLs in some chunks only; k (BIGINT
of 2, 4 or 8 bytes) is unique, a join key. FIXED_OID holds the same rows at the plan's widths,
in chunks of another size, the other side of the joins.

Its queries run on one node of 4 worker cores and on three nodes, each compared with DuckDB.
The send (version 2, version 1, through an intermediate relation read whole and by chunk), an
expression passing the columns through, filters on id gathering them for an aggregation and
for the send, a group-by keyed on id % 61 summing them behind a software partitioning whose
small tables spill, a join whose probe payload varies, a scalar aggregation and one over a DMEM
relation that passes them on must end with status OK and DuckDB's rows. Some operators pick
their kernels for the plan's or the first chunk's key and operand widths and stop with an error
status on a chunk of another width: checked arithmetic and filters on the varying columns,
group-bys keyed on them, a join keyed on k (on either side). Those must give DuckDB's rows or
an error status, never other rows with status OK. A top-k reads its keys and payloads widened to
the plan's width and must answer.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import oracle as orc
import query_fixture as qf
import topk_queries as tq
import expr_values as ev

OID = 4911
FIXED_OID = 4912        # the same rows at the plan's widths, in chunks of FIXED_ROWS_PER_CHUNK
NPARTS = 4
ROWS_PER_CHUNK = 300
FIXED_ROWS_PER_CHUNK = 170
CHUNKS = 4
VB_SIZE = 8192
TILE_ROWS = 256
MAX, MIN = 1, 2      # top-k key directions: descending, ascending
# The partitions each node of the three-node cluster holds.
PLACES = [[0, 3], [1], [2]]

# Per column, per partition, per chunk: the width its values need.
WIDTHS = {
    'b': [(8, 1, 4, 2), (1, 8, 2, 4), (4, 2, 8, 1), (2, 4, 1, 8)],
    'c': [(1, 4, 2, 8), (8, 2, 4, 1), (2, 8, 1, 4), (4, 1, 8, 2)],
    'a': [(4, 2, 4, 2), (2, 4, 2, 4), (2, 2, 4, 4), (4, 4, 2, 2)],
    's': [(1, 2, 1, 2), (2, 1, 2, 1), (1, 1, 2, 2), (2, 2, 1, 1)],
    'k': [(8, 2, 4, 8), (2, 8, 8, 4), (4, 4, 2, 8), (8, 4, 2, 2)],
}
# Per nullable column, per partition, per chunk: whether it holds NULLs.
NULLS = {
    'b': [(False, True, False, True), (True, False, True, False), (False,) * 4, (True,) * 4],
    'a': [(True, False, False, True), (False, True, True, False), (True,) * 4, (False, True, False, True)],
    's': [(False, False, True, True), (True, True, False, False), (False, True, False, True), (False,) * 4],
}
# 8-byte values stay below 2**48 in magnitude, so that sums over every row and b + c fit.
BIG = 2**48

# name, loader, DuckDB type, plan width in bits, nullable
COLUMNS = [
    ('id', hc.IntegerColumn(4), 'INTEGER', 32, False),
    ('b', qf.Narrowest((1, 2, 4, 8)), 'BIGINT', 64, True),
    ('c', qf.Narrowest((1, 2, 4, 8)), 'BIGINT', 64, False),
    ('a', qf.Narrowest((2, 4)), 'INTEGER', 32, True),
    ('s', qf.Narrowest((1, 2)), 'SMALLINT', 16, True),
    ('k', qf.Narrowest((2, 4, 8)), 'BIGINT', 64, False),
]
NAMES = [c[0] for c in COLUMNS]
# FIXED_OID's columns: every chunk at the plan's width.
FIXED_COLUMNS = [hc.IntegerColumn(4), hc.IntegerColumn(8, nullable=True), hc.IntegerColumn(8),
                 hc.IntegerColumn(4, nullable=True), hc.IntegerColumn(2, nullable=True), hc.IntegerColumn(8)]
COLID = {name: i + 1 for i, name in enumerate(NAMES)}
ENC = {'id': Enc('int', 4), 'b': Enc('int', 8, nulls=True), 'c': Enc('int', 8), 'a': Enc('int', 4, nulls=True),
       's': Enc('int', 2, nulls=True), 'k': Enc('int', 8)}


def rcol(name, colid=None):
    _, _, _, width, nullable = COLUMNS[COLID[name] - 1]
    return pi.ResultCol(COLID[name] if colid is None else colid, width, nullable)


def ecol(name):
    return ECol(COLID[name], ENC[name])


def value(width, i, rng):
    """A value of a chunk of width bytes: its extremes in its first rows, then half of them
    small, half of them past the next narrower width (either sign)."""
    top = BIG if width == 8 else 2**(8 * width - 1)
    if i < 2:
        return -top if i == 0 else top - 1
    low = 0 if width == 1 else 2**(4 * width - 1)
    if rng.random() < 0.5:
        return rng.randint(-100, 100)
    return rng.choice((-1, 1)) * rng.randint(low, top - 1)


def make_rows(seed=91):
    """Every row (dicts), partition by partition, chunk by chunk as WIDTHS and NULLS say."""
    rng = random.Random(seed)
    rows, rid = [], 0
    for p in range(NPARTS):
        for c in range(CHUNKS):
            for i in range(ROWS_PER_CHUNK):
                row = {'id': rid, 'part': p}
                for n in ('b', 'c', 'a', 's'):
                    # A chunk with NULLs has one in its third row and then in some others.
                    null = n in NULLS and NULLS[n][p][c] and (i == 2 or i > 2 and rng.random() < 0.25)
                    row[n] = None if null else value(WIDTHS[n][p][c], i, rng)
                # Unique: a run of its own for each chunk within the width.
                w = WIDTHS['k'][p][c]
                base = {2: 1000, 4: 2**20, 8: 2**40}[w] + 1000 * (p * CHUNKS + c) + i
                row['k'] = base if i % 2 else -base
                rows.append(row)
                rid += 1
    return rows


# ------------------------------------------------------------------ plans --

RESULT_REL, OUT_REL, BITS_REL = 777, 780, 790
INTER_REL, SPLIT_REL, HT_REL, SPILL_REL, FIN_REL = 781, 782, 783, 784, 785


def send_all(version):
    """SELECT <every column> FROM wc: a send straight to the host."""
    p = pi.ExprPlan()
    s = p.send_result([(OID, [rcol(n) for n in NAMES])], vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=version)
    return p


I8N = Enc('int', 8, nulls=True)
# name, expression, its SQL: over the fixed-width id, and over the columns whose chunks vary
ID_EXPR = [
    ('id_times_3', lambda: ENode(pi.OPT_MUL, [ecol('id'), ev.k_int(3)], Enc('int', 8)), 'id::BIGINT * 3'),
    ('id_minus_5000', lambda: ENode(pi.OPT_SUB, [ecol('id'), ev.k_int(5000)], Enc('int', 4)), 'id - 5000'),
]
WIDE_EXPR = [
    ('b_plus_c', lambda: ENode(pi.OPT_ADD, [ecol('b'), ecol('c')], I8N), 'b + c'),
    ('c_minus_k', lambda: ENode(pi.OPT_SUB, [ecol('c'), ecol('k')], Enc('int', 8)), 'c - k'),
    ('a_minus_s', lambda: ENode(pi.OPT_SUB, [ecol('a'), ecol('s')], I8N), 'a::BIGINT - s'),
    ('b_times_3', lambda: ENode(pi.OPT_MUL, [ecol('b'), ev.k_int(3)], I8N), 'b * 3'),
    ('s_times_a', lambda: ENode(pi.OPT_MUL, [ecol('s'), ecol('a')], I8N), 's::BIGINT * a'),
    ('c_times_minus_2', lambda: ENode(pi.OPT_MUL, [ecol('c'), ev.k_int(-2)], Enc('int', 8)), 'c * -2'),
]
PASSED = ('b', 'c', 'a', 's', 'k')


def expression(exprs, passed=()):
    """SELECT id, <exprs>, <passed> FROM wc into a DRAM relation the send reads: the passed
    columns are copied by kernels that follow each chunk's encoding."""
    outs = [ecol('id')] + [make() for _, make, _ in exprs] + [ecol(n) for n in passed]
    return qf.expression_plan(OID, [ecol(n) for n in NAMES], outs, VB_SIZE, TILE_ROWS)


def expression_sql(exprs, passed=()):
    return 'SELECT ' + ', '.join(['id'] + [q for _, _, q in exprs] + list(passed)) + ' FROM wc'


BV = Enc('bv', nulls=True)
# name, predicate, its SQL, the filter's input columns
ID_PRED = ('on id', lambda: ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [ecol('id'), ev.k_int(7)], Enc('int', 4)),
                                              ev.k_int(3)], Enc('bv')), 'id % 7 < 3', ('id',))
WIDE_PRED = ('on the columns whose chunks vary', lambda: ENode(pi.OPT_OR, [
    ENode(pi.OPT_OR, [ENode(pi.OPT_GT, [ecol('b'), ev.k_int(20000)], BV),
                      ENode(pi.OPT_LT, [ecol('c'), ev.k_int(-2**35, 8)], BV)], BV),
    ENode(pi.OPT_LT, [ecol('s'), ev.k_int(-120, 2)], BV)], BV), f'b > 20000 OR c < {-2**35} OR s < -120',
             ('b', 'c', 's'))

FILTER_AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, COLID['b'], True), (pi.AGG_CO, COLID['b'], False),
               (pi.AGG_SM, COLID['c'], True), (pi.AGG_SM, COLID['a'], True), (pi.AGG_SM, COLID['s'], True),
               (pi.AGG_MN, COLID['b'], True), (pi.AGG_MX, COLID['c'], True)]
FILTER_AGG_SQL = 'SELECT count(*), sum(b), count(b), sum(c), sum(a), sum(s), min(b), max(c) FROM wc'


def filtered_aggregation(pred):
    """FILTER_AGG_SQL WHERE pred: the filter's bits, a partial aggregation per core gathering
    the rows they select, a final one."""
    _, make, _, names = pred
    p = pi.ExprPlan()
    cols = [pi.ResultCol(k + 1, 64, nullable=nl) for k, (_, _, nl) in enumerate(FILTER_AGGS)]
    final = qf.final_aggs(FILTER_AGGS)
    s = p.send_result([(FIN_REL, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(INTER_REL, cols, final, out_relid=FIN_REL, is_base=0, idx=1, nftags=2)
    f = p.filter(OID, [ecol(n) for n in names], make(), out_relid=BITS_REL)
    part = p.scalar_aggregation(OID, [rcol('b'), rcol('c'), rcol('a'), rcol('s')], FILTER_AGGS, out_relid=INTER_REL,
                                idx=0, nftags=2, gather_by=BITS_REL)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([f, part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def filtered_send(pred):
    """SELECT <every column> FROM wc WHERE pred: the filter's bits and the send gathering the
    rows they select, in one task."""
    _, make, _, names = pred
    return qf.filtered_send_plan(OID, [ecol(n) for n in names], make(), [rcol(n) for n in NAMES], VB_SIZE,
                                 TILE_ROWS, BITS_REL)


RUNS_PRED_SQL = 'id % 512 < 300'


def runs_send():
    """SELECT <every column> FROM wc WHERE RUNS_PRED_SQL: tiles selected whole, in part and not
    at all follow one another across chunks of either width."""
    pred = ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [ecol('id'), ev.k_int(512)], Enc('int', 4)), ev.k_int(300)],
                 Enc('bv'))
    return qf.filtered_send_plan(OID, [ecol('id')], pred, [rcol(n) for n in NAMES], VB_SIZE, TILE_ROWS, BITS_REL)


GBY_REL = 787
GROUPS = 61


def group_by(key, args):
    """SELECT key, sum(args[0]), count(*), sum(args[1]), count(args[2]) FROM wc GROUP BY key
    (key None: id % GROUPS, an expression writing it and passing the other columns on, their
    chunks as they came, into a DRAM relation): a software partitioning on the key into 4
    partitions, then tables of 32 buckets (CRC-32 hashes) over whole partitions, so that most
    keys spill and are read again; the tables go to the host."""
    names = (key or 'id',) + args + ('id',)
    in_cols = [rcol(n, k + 1) for k, n in enumerate(names)]
    computed = None
    if key is None:
        outs = ([ENode(pi.OPT_MOD, [ecol('id'), ev.k_int(GROUPS)], Enc('int', 4))] + [ecol(n) for n in args] +
                [ecol('id')])
        computed = ([ecol(n) for n in NAMES], outs)
    return qf.spilling_group_by_plan(OID, [rcol(n) for n in names], in_cols, TILE_ROWS, computed)


def top_k(cols, keys, k):
    """A top-k of every core over its chunks (no local merge), then one over their rows."""
    return tq.plan(OID, cols, keys, k, INTER_REL)


JOIN_TABLE, JOIN_OUT = 960, 961


def join_sql(key):
    return f'SELECT p.{key}, p.b, p.s, b.c, b.a, b.b FROM wc p JOIN wc b ON p.{key} = b.{key}'


def join(build_oid, probe_oid, key, planned_rows, bucket_bits):
    """join_sql(key): a partition's table built from build_oid on key (the table's columns are
    the projected ones in order, then its own two), probed by probe_oid's same partition,
    straight to the host. One side is wc, the other the same rows at the plan's widths."""
    p = pi.ExprPlan()
    buckets = 1 << bucket_bits
    b = p.join_build(build_oid, [rcol(n) for n in (key, 'c', 'a', 'b')], [COLID[key]], table_relid=JOIN_TABLE,
                     planned_rows=planned_rows, bucket_bits=bucket_bits, buckets=buckets, probe_tile_rows=1024)
    proj = [('p', COLID[n]) for n in (key, 'b', 's')] + [('b', COLID[n]) for n in ('c', 'a', 'b')]
    j = p.join_probe(probe_oid, [rcol(n) for n in (key, 'b', 's')], [(COLID[key], COLID[key])], proj,
                     out_relid=JOIN_OUT, bucket_bits=bucket_bits, buckets=buckets, tile_rows=1024, out_rows=1024)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


AGG_NAMES = ('b', 'c', 'a', 's')
AGGS = [(pi.AGG_CO, pi.Const(1), False)] + [(op, COLID[n], op != pi.AGG_CO) for n in AGG_NAMES
                                             for op in (pi.AGG_SM, pi.AGG_CO, pi.AGG_MN, pi.AGG_MX)]
AGG_SQL = 'SELECT count(*), ' + ', '.join(f'{f}({n})' for n in AGG_NAMES for f in ('sum', 'count', 'min', 'max')) + \
    ' FROM wc'


def scalar_aggregation():
    """AGG_SQL: a partial aggregation per core, a final one (counts and sums added, minimums
    and maximums taken again), the send."""
    p = pi.ScanPlan()
    final = qf.final_aggs(AGGS)
    cols = [pi.ResultCol(k + 1, 64, nullable=nl) for k, (_, _, nl) in enumerate(AGGS)]
    s = p.send_result([(FIN_REL, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(INTER_REL, cols, final, out_relid=FIN_REL, is_base=0, idx=1, nftags=2)
    part = p.scalar_aggregation(OID, [rcol(n) for n in AGG_NAMES], AGGS, out_relid=INTER_REL, idx=0, nftags=2)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


DMEM_REL = 786
# The DMEM relation's columns: id * 2, then b, c, a, s passed through; with wide, b + c first.
DMEM_PASSED = [pi.ResultCol(2, 64, True), pi.ResultCol(3, 64), pi.ResultCol(4, 32, True), pi.ResultCol(5, 16, True)]
DMEM_AGGS = [(pi.AGG_CO, pi.Const(1), False)] + [(op, k, op != pi.AGG_CO) for k in range(1, 6)
                                                 for op in (pi.AGG_SM, pi.AGG_CO, pi.AGG_MN, pi.AGG_MX)]


def dmem_sql(first):
    return 'SELECT count(*), ' + ', '.join(f'{f}({n})' for n in (first, 'b', 'c', 'a', 's')
                                            for f in ('sum', 'count', 'min', 'max')) + ' FROM wc'


def dmem_aggregation(wide):
    """dmem_sql(id * 2, or b + c with wide): an EXPR passing b, c, a and s on into a DMEM
    relation, read in the same task by a partial aggregation (tiles of 256 rows over chunks of
    300, so that tiles of chunks of other widths take turns in the ring), then a final one and
    the send."""
    first = (ENode(pi.OPT_ADD, [ecol('b'), ecol('c')], I8N) if wide else
             ENode(pi.OPT_MUL, [ecol('id'), ev.k_int(2)], I8N))
    outs = [first] + [ecol(n) for n in ('b', 'c', 'a', 's')]
    return qf.dmem_aggregation_plan(OID, [ecol(n) for n in ('id', 'b', 'c', 'a', 's')], outs,
                                    [pi.ResultCol(1, 64, True)] + DMEM_PASSED, DMEM_AGGS, TILE_ROWS)


# ------------------------------------------------------------------- test --

class WidthChunksTest(qf.RefusableCase):
    CORES = 4
    FIRST_QID = 9100

    @classmethod
    def tables(cls):
        cls.rows = make_rows()
        part_of = {r['id']: r['part'] for r in cls.rows}
        split = qf.by_partition(lambda row: part_of[row[0]], {1: [list(range(NPARTS))], 3: PLACES})
        node_rows = [tuple(r[n] for n in NAMES) for r in cls.rows]
        return [qf.Table(name, oid, cols, [orc.Column(c[0], c[2]) for c in COLUMNS], node_rows, split=split,
                         rows_per_chunk=per_chunk, vb_size=VB_SIZE)
                for name, oid, cols, per_chunk in (('wc', OID, [c[1] for c in COLUMNS], ROWS_PER_CHUNK),
                                                   (None, FIXED_OID, FIXED_COLUMNS, FIXED_ROWS_PER_CHUNK))]

    def assert_rows(self, plan, sql, what, strict=True):
        """The plan's rows are DuckDB's for sql (a multiset)."""
        got = self.rows_of(plan, strict)
        if got is not None:
            qf.assert_same_rows(self, got, self.ask(sql, 'int'), what)

    def assert_folded(self, plan, aggs, sql, strict=True):
        """The one row of an aggregation, every node's folded as aggs' operations say (counts and
        sums added, minimums and maximums taken again), is DuckDB's for sql."""
        rows = self.rows_of(plan, strict)
        if rows is not None:
            self.assertEqual([qf.folded(rows, aggs)], self.ask(sql, 'int'))

    def check_scans(self):
        every = f'SELECT {", ".join(NAMES)} FROM wc'
        def gathered(gran):
            return qf.gathered_send_plan(OID, [rcol(n) for n in NAMES], len(self.cluster), gran, VB_SIZE, TILE_ROWS)

        cases = [('version-2 send', send_all(2)), ('version-1 send', send_all(1)),
                 ('through a relation read whole', gathered(pi.GRAN_REL)),
                 ('through a relation read by chunk', gathered(pi.GRAN_CHUNK))]
        for what, plan in cases:
            with self.subTest(what):
                self.assert_rows(plan, every, what)

    def check_expression(self):
        with self.subTest('arithmetic on id, the other columns passed through'):
            self.assert_rows(expression(ID_EXPR, PASSED), expression_sql(ID_EXPR, PASSED), 'passed through')
        # Checked arithmetic picks its kernels by the operands' widths.
        for name, make, sql in WIDE_EXPR:
            with self.subTest('arithmetic on columns whose chunks vary', expr=name):
                self.assert_rows(expression([(name, make, sql)], PASSED), expression_sql([(name, make, sql)], PASSED),
                                 name, strict=False)

    def check_filters(self):
        for pred, strict in ((ID_PRED, True), (WIDE_PRED, False)):
            with self.subTest('filter under an aggregation', pred=pred[0]):
                self.assert_folded(filtered_aggregation(pred), FILTER_AGGS, f'{FILTER_AGG_SQL} WHERE {pred[2]}', strict)
            with self.subTest('filter into the send', pred=pred[0]):
                self.assert_rows(filtered_send(pred), f'SELECT {", ".join(NAMES)} FROM wc WHERE {pred[2]}',
                                 'filter into the send', strict)
        with self.subTest('filter selecting runs into the send'):
            self.assert_rows(runs_send(), f'SELECT {", ".join(NAMES)} FROM wc WHERE {RUNS_PRED_SQL}',
                             'filter selecting runs')

    def check_group_by(self):
        # Keyed on id % GROUPS, whose chunks are all of one width: the sums' arguments vary. Keyed
        # on a column whose chunks vary: the group-by may refuse it.
        cases = [(None, ('b', 'c', 'a'), True), (None, ('c', 's', 'k'), True), (None, ('s', 'a', 'b'), True),
                 ('b', ('c', 'a', 's'), False), ('s', ('b', 'c', 'a'), False), ('c', ('b', 's', 'a'), False)]
        for key, args, strict in cases:
            with self.subTest(key=key or 'id % GROUPS', args=args):
                k = key or f'id % {GROUPS}'
                rows = self.rows_of(group_by(key, args), strict)
                if rows is None:
                    continue
                want = self.ask(f'SELECT {k}, sum({args[0]}), count(*), sum({args[1]}), count({args[2]}) '
                                f'FROM wc GROUP BY {k}', 'int')
                qf.assert_same_rows(self, qf.summed_groups(rows), want, f'group-by {k}')

    def check_top_k(self):
        nnull = sum(r['b'] is None for r in self.rows)
        cases = [
            ('id', [('id', MIN)], 40, ('id', 'b', 'c', 'a', 's', 'k')),
            ('b ASC NULLS FIRST, id', [('b', MIN), ('id', MIN)], nnull + 40, ('b', 'id', 'c', 's')),
            ('b DESC NULLS LAST, id', [('b', MAX), ('id', MIN)], 50, ('b', 'id', 'a')),
            ('c ASC, id', [('c', MIN), ('id', MIN)], 60, ('c', 'id', 'b', 'k')),
            ('s DESC NULLS LAST, c DESC, id', [('s', MAX), ('c', MAX), ('id', MIN)], 45, ('s', 'c', 'id', 'b')),
        ]
        for order, keys, k, names in cases:
            with self.subTest(order=order, k=k):
                cols = [rcol(n) for n in names]
                got = self.rows_of(top_k(cols, [(names.index(n), how) for n, how in keys], k))
                sql = f'SELECT {", ".join(names)} FROM wc ORDER BY {order}'
                order_of = {r: i for i, r in enumerate(self.ask(sql, 'int'))}
                self.assertEqual([r for r in got if r not in order_of][:5], [], 'rows that are no row of the table')
                # Each node gives its own first k rows: the host takes the first k of them all.
                self.assertEqual(sorted(got, key=order_of.get)[:k], self.ask(f'{sql} LIMIT {k}', 'int'))

    def check_join(self):
        # The probe's payload varies under a key of one width; then its key varies against a
        # table of 8-byte keys (hashed and compared by their bytes: refused, or right); then the
        # build side varies.
        cases = [('probe payload', FIXED_OID, OID, 'id', True), ('probe key', FIXED_OID, OID, 'k', False),
                 ('build side', OID, FIXED_OID, 'k', False)]
        # 600 planned rows of 512 buckets hold a partition; 24 of 16 send most rows past the
        # main table into the overflow.
        for what, build, probe, key, strict in cases:
            for table, planned, bits in (('main table', 600, 9), ('overflow', 24, 4)):
                with self.subTest(f'join, {what} of varying widths', table=table):
                    self.assert_rows(join(build, probe, key, planned, bits), join_sql(key), f'join, {what}, {table}',
                                     strict)

    def check_scalar_aggregation(self):
        self.assert_folded(scalar_aggregation(), AGGS, AGG_SQL)

    def check_dmem_aggregation(self):
        for wide, first in ((False, 'id * 2'), (True, 'b + c')):
            with self.subTest('DMEM relation', first=first):
                self.assert_folded(dmem_aggregation(wide), DMEM_AGGS, dmem_sql(first), strict=not wide)
        # The stored chunks are as they were loaded.
        self.assert_rows(send_all(2), f'SELECT {", ".join(NAMES)} FROM wc', 'send after the DMEM aggregations')

    def run_all(self, count):
        self.start_nodes(count)
        for check in (self.check_scans, self.check_expression, self.check_filters,
                      self.check_group_by, self.check_top_k, self.check_join, self.check_scalar_aggregation,
                      self.check_dmem_aggregation):
            with self.subTest(check.__name__):
                check()

    def test_one_node(self):
        self.run_all(1)

    def test_three_nodes(self):
        self.run_all(3)


if __name__ == '__main__':
    unittest.main()
