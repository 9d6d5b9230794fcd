"""Dictionary-coded columns whose chunks come in several code and subcode layouts, against DuckDB.

A host sends each chunk of a dictionary column in the layout its records fit: codes of 1, 2 or 4
bytes, subcodes of 0, 1 or 2. A plan names one layout (here the widest, 4_2, and a narrower one,
2_1, for a table whose records fit it); a chunk of another layout must read as the same records
in the plan's layout: each code and subcode keeps its value, a record without subcode reads with
subcode 0, the all-ones NULL record stays NULL, and a code or subcode the plan's layout cannot
hold ends the query with ERROR and a log line, never a cut value. Before, a filter over such a
column compared the planned constant with records of another stride and ended with ERROR.

Table t (id, c, v) holds 16 chunks whose records cycle through eight layouts, NULLs flagged in
some chunks only; a record's subcode is a function of its code (0 for the codes the subcode-less
chunks hold), so that every operator that keeps one record of a code (group-by keys, MIN, MAX)
has one answer. Table b holds join keys in one layout. Table n holds records planned in 2_1 whose
chunks are 1_1, 2_0, 4_2 and 2_2 with values that fit, and table w a 4_2 chunk whose code 2_1
cannot hold. Filters (comparisons, IN, IS NULL), a group-by, MIN and MAX, a top-k and a join on
c run on one node of one core, one of four cores and three nodes.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import join_exchange_plans as jx
import oracle as orc
import plan_image as pi
from plan_image import ECol, Enc, ENode
import query_fixture as qf
from dict_records import L, Rec, Records, dict_enc, fits, sub_of
import topk_queries as tq

T_OID, B_OID, N_OID, W_OID, X_OID = 6111, 6112, 6113, 6114, 6115
SCN = 10             # the queries' snapshot; x's update units are born at 1
HT_REL, SPILL_REL, HT_OUT = 796, 797, 912
DID = 3
ROWS_PER_CHUNK = 100
# Per chunk of t, in turn.
T_LAYOUTS = ['1_1', '4_2', '2_1', '2_0', '2_2', '4_1', '1_0', '4_0']
N_LAYOUTS = ['1_1', '2_0', '4_2', '2_2']
PLAN = L['4_2']
NARROW = L['2_1']
BV = Enc('bv')


# Many small codes (groups of several rows), the edges of each code width.
CODES = list(range(1, 41)) + [127, 128, 200, 252, 253, 254, 255, 256, 300, 1000, 4096, 65532, 65533,
                               65534, 65535, 65536, 70000, 70001, 2**32 - 4, 2**32 - 3, 2**32 - 2]


def pool(layout):
    return [c for c in CODES if fits(layout, c)]


def make_rows(seed, layouts, chunks, id_base, nulls=True, narrow=None):
    """(id, code or None, v) rows, chunk c's codes from its layout's pool (only those that fit
    the layout narrow too); NULLs in the chunks c % 3 == 1."""
    rng = random.Random(seed)
    rows = []
    for c in range(chunks):
        layout = layouts[c % len(layouts)]
        codes = [x for x in pool(layout) if narrow is None or fits(narrow, x)]
        for i in range(ROWS_PER_CHUNK):
            code = None if nulls and c % 3 == 1 and i % 7 != 0 and rng.random() < 0.15 else rng.choice(codes)
            rows.append((id_base + len(rows), None if code is None else Rec(code, layout), rng.randrange(-500, 500)))
    return rows


def cols(wt):
    return [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * sum(hc.DICT_LAYOUTS[wt]), True, enc=dict_enc(wt)),
            pi.ResultCol(3, 32)]


def k_rec(code, wt):
    """A record constant of layout wt: the code, then the subcode of sub_of."""
    cw, sw = hc.DICT_LAYOUTS[wt]
    raw = code.to_bytes(cw, 'little') + (sub_of(code).to_bytes(sw, 'little') if sw else b'')
    return pi.EConst(raw, dict_enc(wt))


def as_sql(row):
    """A node's row (id, record, v) as DuckDB's (id, code, subcode, v): a record without
    subcode reads with subcode 0."""
    rid, rec, v = row
    if rec is None:
        return (rid, None, None, v)
    code, sub = rec if isinstance(rec, tuple) else (rec, 0)
    return (rid, code, sub, v)


# (DuckDB's condition, the comparison, its constant codes; None: a NULL test)
FILTERS = [
    ('code = 7', pi.OPT_EQ, [7]),
    ('code = 4', pi.OPT_EQ, [4]),
    ('code <> 7', pi.OPT_NE, [7]),
    ('code < 30', pi.OPT_LT, [30]),
    ('code <= 255', pi.OPT_LE, [255]),
    ('code > 254', pi.OPT_GT, [254]),
    ('code >= 65535', pi.OPT_GE, [65535]),
    ('code = 4294967294', pi.OPT_EQ, [2**32 - 2]),
    ('code IN (3, 256, 70001)', pi.OPT_EQ, [3, 256, 70001]),
    ('code IN (3, 256, 1000)', pi.OPT_EQ, [3, 256, 1000]),
    ('code IS NULL', pi.OPT_IS_NULL, None),
    ('code IS NOT NULL', pi.OPT_NOT_NULL, None),
]


def filters(wt):
    """The filters of FILTERS whose constants a record of layout wt holds, as predicates over c:
    an IN list as ORs of equalities."""
    c = ECol(2, dict_enc(wt))
    cw, sw = hc.DICT_LAYOUTS[wt]
    out = []
    for where, op, codes in FILTERS:
        if codes is None:
            out.append((where, ENode(op, [c], Enc('bv', nulls=False))))
            continue
        if any(x >= 2**(8 * cw) - 1 or sub_of(x) >= 2**(8 * sw) for x in codes):
            continue
        terms = [ENode(op, [c, k_rec(x, wt)], BV) for x in codes]
        pred = terms[0]
        for t in terms[1:]:
            pred = ENode(pi.OPT_OR, [pred, t], BV)
        out.append((where, pred))
    return out


def chunk_group_by(oid, plan_cols, aggs, buckets):
    """GROUP BY c on every core over the table's chunks, each core's table (spilled rows grouped
    again) sent to the host, which folds a key's rows of several tables."""
    p = pi.ScanPlan()
    ht = qf.renumbered([plan_cols[1]] + [r for _, _, r in aggs])
    send = p.send_result([(HT_REL, ht)], out_relid=HT_OUT, is_base=0, vbsz=8192)
    g = p.group_by(oid, plan_cols, [2], [(op, c, True, r) for op, c, r in aggs], buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, radix=(0, buckets.bit_length() - 1), overflow=True)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def rec_pair(rec):
    return None if rec is None else rec if isinstance(rec, tuple) else (rec, 0)


def with_sub(code):
    return None if code is None else (code, sub_of(code))


SQL_COLUMNS = [orc.Column(n, t) for n, t in (('id', 'INTEGER'), ('code', 'BIGINT'), ('sub', 'INTEGER'),
                                              ('v', 'INTEGER'))]


def table(name, oid, rows, trans=None):
    """A table of rows (id, code, v); a transaction table (trans) ends in an 8-byte row id."""
    load = [hc.IntegerColumn(4), Records(DID), hc.IntegerColumn(4)]
    if trans is not None:
        load.append(hc.IntegerColumn(8))
        rows = [r + (k,) for k, r in enumerate(rows)]
    sql_rows = [(i, None if c is None else int(c), None if c is None else sub_of(c), v) for i, c, v, *_ in rows]
    return qf.Table(name, oid, load, SQL_COLUMNS, rows, sql_rows=sql_rows, split=qf.dealt_chunks(ROWS_PER_CHUNK),
                    rows_per_chunk=ROWS_PER_CHUNK, trans=trans)


class DictSubcodeChunksTest(qf.ThreeLayouts, qf.RefusableCase):
    FIRST_QID = 9900
    WAIT = 60.0
    SCN = SCN

    @classmethod
    def tables(cls):
        # n's records all fit 2_1: its 4_2 and 2_2 chunks take codes and subcodes below it.
        n_rows = make_rows(3, N_LAYOUTS, 8, 50000, narrow='2_1')
        w_rows = [(60000 + i, Rec([5, 70000, 9][i % 3], '4_2'), i) for i in range(ROWS_PER_CHUNK)]
        t_rows = make_rows(1, T_LAYOUTS, 16, 0)
        return [table('t', T_OID, t_rows),
                # t's rows in a transaction table, an update unit a chunk.
                table(None, X_OID, t_rows, trans=qf.Trans(scn=1)),
                table('b', B_OID, [(90000 + i, None if c is None else Rec(c, '2_1'), i) for i, c in
                                      enumerate([3, 7, 7, 40, 255, 256, 65534, None, 1000] * 3)]),
                table('n', N_OID, n_rows),
                table(None, W_OID, w_rows)]

    def checks(self, count):
        return [self.check_tables, self.check_filters, self.check_transaction_filters, self.check_narrow_filters, self.check_group_by,
                self.check_min_max, self.check_top_k, self.check_join, self.check_unfit]

    def check_tables(self):
        """The fixture sends what it says: t's chunks in every layout, with NULLs and without."""
        rows = self.table(T_OID).rows
        seen = set()
        for c in range(0, len(rows) // ROWS_PER_CHUNK):
            vals = [r[1] for r in rows[c * ROWS_PER_CHUNK:(c + 1) * ROWS_PER_CHUNK]]
            seen.add((next(v.layout for v in vals if v is not None), None in vals))
        self.assertEqual({lay for lay, _ in seen}, set(T_LAYOUTS))
        self.assertEqual({nl for _, nl in seen}, {True, False})

    def filter_case(self, oid, name, wt, where, pred, send_c=True):
        """The rows the filter selects, c among them where send_c (a send gives each chunk's
        records in the chunk's own layout: one wider than the plan's does not fit its column)."""
        if send_c:
            want = self.ask(f'SELECT id, code, sub, v FROM {name} WHERE {where}')
            send, convert = cols(wt), as_sql
        else:
            want = self.ask(f'SELECT id, v FROM {name} WHERE {where}')
            send, convert = [cols(wt)[0], cols(wt)[2]], tuple
        plan = qf.filtered_send_plan(oid, [ECol(2, dict_enc(wt))], pred, send, 8192, 64)
        got = [convert(r) for r in self.rows_of(plan)]
        qf.assert_same_rows(self, got, want, where)
        return want

    def check_filters(self):
        for where, pred in filters(PLAN):
            with self.subTest('filter', where=where):
                want = self.filter_case(T_OID, 't', PLAN, where, pred)
                self.assertGreater(len(want), 0)

    def check_transaction_filters(self):
        """x, t's rows as a transaction table's update units, read at the queries' snapshot."""
        for where, pred in filters(PLAN):
            with self.subTest('transaction filter', where=where):
                want = self.ask(f'SELECT id, code, sub, v FROM t WHERE {where}')
                plan = qf.filtered_send_plan(X_OID, [ECol(2, dict_enc(PLAN))], pred, cols(PLAN), 8192, 64)
                qf.assert_same_rows(self, [as_sql(r) for r in self.run_plan(plan)], want, where)

    def check_narrow_filters(self):
        """n's chunks of 4_2 and 2_2 are narrowed to the planned 2_1, its 1_1 and 2_0 ones widened."""
        for where, pred in filters(NARROW):
            with self.subTest('filter 2_1', where=where):
                self.filter_case(N_OID, 'n', NARROW, where, pred, send_c=False)

    def check_group_by(self):
        count = pi.ResultCol(0, 64, True)
        sum_ = pi.ResultCol(0, 64, True)
        aggs = [(pi.AGG_CO, 1, count), (pi.AGG_SM, 3, sum_)]
        for oid, name, wt in ((T_OID, 't', PLAN), (N_OID, 'n', NARROW)):
            want = self.ask(f'SELECT code, sub, count(id), sum(v) FROM {name} GROUP BY code, sub')
            for buckets in (8, 1024):
                with self.subTest('group-by', table=name, buckets=buckets):
                    got = qf.folded_groups(self.rows_of(chunk_group_by(oid, cols(wt), aggs, buckets)), 1, aggs)
                    got = [rec_pair(r[0]) + tuple(r[1:]) if r[0] is not None else (None, None) + tuple(r[1:])
                           for r in got]
                    qf.assert_same_rows(self, got, want, f'{name} GROUP BY c')

    def check_min_max(self):
        for oid, name, wt in ((T_OID, 't', PLAN), (N_OID, 'n', NARROW)):
            aggs = [(pi.AGG_MN, 2, True, dict_enc(wt)), (pi.AGG_MX, 2, True, dict_enc(wt)), (pi.AGG_CO, 2, True)]
            out = [pi.ResultCol(1, 8 * sum(hc.DICT_LAYOUTS[wt]), True, enc=dict_enc(wt)),
                   pi.ResultCol(2, 8 * sum(hc.DICT_LAYOUTS[wt]), True, enc=dict_enc(wt)), pi.ResultCol(3, 64, True)]
            with self.subTest('min max', table=name):
                got = qf.folded(self.rows_of(qf.two_stage_aggregation_plan(oid, cols(wt), aggs, out)), aggs)
                lo, hi, n = self.ask(f'SELECT min(code), max(code), count(code) FROM {name}')[0]
                self.assertEqual((rec_pair(got[0]), rec_pair(got[1]), got[2]), (with_sub(lo), with_sub(hi), n))

    def check_top_k(self):
        for order, keys, k in (('code ASC NULLS FIRST, id', [(1, tq.MIN), (0, tq.MIN)], 150),
                               ('code DESC NULLS LAST, id DESC', [(1, tq.MAX), (0, tq.MAX)], 250)):
            with self.subTest('top-k', order=order):
                got = [as_sql(r) for r in self.rows_of(tq.plan(T_OID, cols(PLAN), keys, k))]
                sql = f'SELECT id, code, sub, v FROM t ORDER BY {order}'
                order_of = {r[0]: i for i, r in enumerate(self.ask(sql))}
                self.assertEqual(sorted(got, key=lambda r: order_of[r[0]])[:k], self.ask(f'{sql} LIMIT {k}'))

    def check_join(self):
        """t JOIN b ON c, b's records of 2_1, split by the code's hash between the nodes."""
        plan = jx.exchange_join(self.count, probe_oid=T_OID, build_oid=B_OID, cols=cols(PLAN), keys=[2],
                                planned_rows=64, bucket_bits=4, proj=[('p', 1), ('b', 1), ('b', 2), ('p', 3)])
        want = self.ask('SELECT t.id, b.id, b.code, b.sub, t.v FROM t JOIN b ON t.code = b.code')
        self.assertGreater(len(want), 10)
        got = [(r[0], r[1]) + rec_pair(r[2]) + (r[3],) for r in self.rows_of(plan)]
        qf.assert_same_rows(self, got, want, 't JOIN b')

    def check_unfit(self):
        """w's 4_2 code 70000 planned in 2_1: ERROR with a log line, no cut rows."""
        c = ECol(2, dict_enc(NARROW))
        plan = qf.filtered_send_plan(W_OID, [c], ENode(pi.OPT_NE, [c, k_rec(5, NARROW)], BV), cols(NARROW)[:1],
                                     8192, 64)
        self.assertIsNone(self.rows_of(plan, strict=False))
        self.assertTrue(any('dictionary record' in why for _, why in self.refusals), self.refusals)


if __name__ == '__main__':
    unittest.main()
