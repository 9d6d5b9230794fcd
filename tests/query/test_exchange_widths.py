"""Queries over columns whose chunks come in other widths or forms than the plan's, where the
rows travel between nodes or are ordered, joined or kept whole, against DuckDB.

A host sends each chunk of a column in the narrowest form that holds its values: integers in 1,
2, 4 or 8 bytes, string length entries of 1, 2, 4 or 8 bytes, padded strings of other slots and
length prefixes, dictionary codes of 1, 2 or 4 bytes, each chunk on its own. Over such tables:
- the exchange join and the exchanged group-by (join_exchange_plans.py) on two and three nodes:
  the split reads the mixed chunks and sends them on, so a receiving node gets chunks in other
  widths than its plan's, chunk by chunk;
- a top-k and a full ordering keyed on a string whose length entries differ per chunk, and on
  padded strings and dictionary codes whose chunks differ in form;
- a hash join keyed on a padded string whose chunks differ in slot and length prefix, and one
  keyed on dictionary codes whose chunks differ in code width, each keeping the other's form as a
  projected column too.
Every query must end OK with DuckDB's rows.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import zlib
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import join_exchange_plans as jx
import topk_queries as tq
from group_sums import groups

JOIN_P, JOIN_B, GROUP_OID, LONG_OID = 5711, 5712, 5713, 5719
STR_OID, PAD_B, PAD_P, CODE_B, CODE_P = 5714, 5715, 5716, 5717, 5718
CHUNK = 60
# Per chunk, in turn: the magnitude its values reach, which picks its width.
TOPS = (100, 3000, 100000, 2**40)


def spread(rng, top, small):
    """A value below top in magnitude: the chunk's first rows its extremes, then mostly within
    small (so that keys meet across chunks of other widths)."""
    return rng.randrange(-small, small) if rng.random() < 0.8 else rng.randrange(-top + 1, top)


def mixed_rows(count_of, seed, make):
    """Rows (..., node) per node and partition, CHUNK rows a chunk, chunk j of a run drawn from
    make(rng, top, i) with top TOPS[(j + node + pid) % len(TOPS)]."""
    rng = random.Random(seed)
    out = []
    for node in (1, 2, 3):
        for pid in (0, 1):
            for j in range(count_of):
                top = TOPS[(j + node + 2 * pid) % len(TOPS)]
                out += [make(rng, top, i) + (node, pid) for i in range(CHUNK)]
    return out


def by_node_part(count, rows):
    """Node k of count holds the rows of nodes k, k + count, ... (their last two columns name
    node and partition), in the partitions they name."""
    return [[(pid, [r[:-2] for r in rows if (r[-2] - 1) % count == k and r[-1] == pid]) for pid in (0, 1)]
            for k in range(count)]


def join_row(id_base, top32):
    def make(rng, top, i):
        top = min(top, top32)
        k = None if rng.random() < 0.05 else (top - 1 if i == 0 else spread(rng, top, 150))
        v = -top if i == 1 else spread(rng, top, 1000)
        return (id_base + rng.randrange(10**6), k, v)
    return make


def group_row(rng, top, i):
    k = top - 1 if i == 0 else spread(rng, top, 300)
    v = None if rng.random() < 0.05 else (-top if i == 1 else spread(rng, top, 10**6))
    return (k, v)


# ------------------------------------------------------------- strings --

MAXV = 40
STR_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * MAXV, True, varlen=True, enc=Enc('var', maxw=MAXV, nulls=True))]
LAWIDTHS = (1, 2, 4, 8, 2, 1)


def pick(values, forms):
    """One of forms, chosen by the chunk's values alone (so a chunk takes the same form on every
    load)."""
    return forms[zlib.crc32(repr(values).encode()) % len(forms)]


class LengthsOf:
    """Strings whose chunks take length entries of 1, 2, 4 or 8 bytes, NULLs flagged where held."""

    def vector(self, values, vb_size):
        lw = pick(values, LAWIDTHS)
        return hc.VarcharColumn(MAXV, nullable=None in values, lawidth=lw).vector(values, vb_size)


def string_rows(n, seed):
    rng = random.Random(seed)
    words = ['', 'a', 'ab', 'abc', 'b', 'zz', 'm' * (MAXV - 2), 'hello', 'hello world', 'q']
    return [(i, None if rng.random() < 0.08 else rng.choice(words) + rng.choice(('', str(rng.randrange(50)))))
            for i in range(n)]


# A padded key of PAD_MAX bytes planned behind a 2-byte length; chunks of other slots and prefixes.
PAD_MAX = 12
PAD_FORMS = ((12, 2), (5, 1), (12, 1), (8, 4), (3, 2), (12, 8))


class PadForms:
    """Padded strings whose chunks take one of PAD_FORMS (value bytes, length bytes) that holds
    their longest value."""

    def vector(self, values, vb_size):
        longest = max((len(v) for v in values if v is not None), default=0)
        mw, lw = pick(values, [f for f in PAD_FORMS if f[0] >= longest])
        return hc.PaddedColumn(mw, nullable=None in values, length_width=lw).vector(values, vb_size)


def pad_rows(count, seed, id_base):
    """(id, key, v) rows, chunk j's keys no longer than PAD_FORMS[j]'s slot."""
    rng = random.Random(seed)
    out = []
    for j in range(count):
        mw = PAD_FORMS[j % len(PAD_FORMS)][0]
        for i in range(CHUNK):
            size = mw if i == 0 else rng.randrange(min(mw, 4) + 1)
            key = None if rng.random() < 0.05 else ''.join(rng.choice('ab') for _ in range(size))
            out.append((id_base + len(out), key, rng.randrange(-1000, 1000)))
    return out


CODE_LAYOUTS = (1, hc.DICTWT_2_0, hc.DICTWT_4_0)


class CodeForms:
    """Dictionary codes in the narrowest of 1, 2 or 4 bytes that holds the chunk's codes."""

    def vector(self, values, vb_size):
        top = max((v for v in values if v is not None), default=0)
        layout = 1 if top < 255 else hc.DICTWT_2_0 if top < 65535 else hc.DICTWT_4_0
        return hc.DictColumn(1, layout, nullable=None in values).vector(values, vb_size)


def code_rows(count, seed, id_base):
    rng = random.Random(seed)
    out = []
    for j in range(count):
        top = (200, 60000, 10**6)[(j + seed) % 3]
        for i in range(CHUNK):
            code = None if rng.random() < 0.05 else (top if i == 0 else rng.randrange(1, 120) if rng.random() < 0.8
                                                     else rng.randrange(1, top))
            out.append((id_base + len(out), code, rng.randrange(-1000, 1000)))
    return out


def local_join(build_oid, probe_oid, key_col):
    """p JOIN b ON p.k = b.k on one node, per partition: b's table keeps b.id, b.k, b.v; the
    probe projects p.id, p.k, b.id, b.k, b.v."""
    cols = [pi.ResultCol(1, 32), key_col, pi.ResultCol(3, 32)]
    p = pi.ScanPlan()
    b = p.join_build(build_oid, cols, [2], planned_rows=512, bucket_bits=6, buckets=64)
    j = p.join_probe(probe_oid, cols[:2], [(2, 2)], [('p', 1), ('p', 2), ('b', 1), ('b', 2), ('b', 3)],
                     bucket_bits=6, buckets=64)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


PAD_KEY = pi.ResultCol(2, 8 * (PAD_MAX + 2), True, padded=True)
CODE_KEY = pi.ResultCol(2, 32, True, enc=Enc('dict', 4, nulls=True, dictwt=hc.DICTWT_4_0))


def text(v):
    return v.decode() if isinstance(v, bytes) else v


class ExchangeWidthsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9800

    @classmethod
    def tables(cls):
        join_sql = [orc.Column(c, 'INTEGER') for c in ('id', 'k', 'v', 'node', 'pid')]
        group_sql = [orc.Column(c, 'BIGINT') for c in ('k', 'v', 'node', 'pid')]
        narrow = [hc.IntegerColumn(4), qf.Narrowest((1, 2, 4)), qf.Narrowest((1, 2, 4))]
        shape = dict(split=by_node_part, rows_per_chunk=CHUNK)
        ints = [qf.Table(name, oid, narrow, join_sql, rows, sql_rows=rows, **shape)
                for name, oid, rows in (('p', JOIN_P, mixed_rows(4, 71, join_row(0, 2**31))),
                                        ('b', JOIN_B, mixed_rows(3, 72, join_row(10**7, 2**31))))]
        ints.append(qf.Table('g', GROUP_OID, [qf.Narrowest((1, 2, 4, 8))] * 2, group_sql,
                             mixed_rows(4, 73, group_row), **shape))
        one = dict(rows_per_chunk=CHUNK)
        pad_sql = [orc.Column('id', 'INTEGER'), orc.Column('k', 'VARCHAR'), orc.Column('v', 'INTEGER')]
        code_sql = [orc.Column(c, 'INTEGER') for c in ('id', 'k', 'v')]
        return ints + [
            qf.Table('s', STR_OID, [hc.IntegerColumn(4), LengthsOf()],
                     [orc.Column('id', 'INTEGER'), orc.Column('v', 'VARCHAR')], string_rows(12 * CHUNK, 74), **one),
            qf.Table('pb', PAD_B, [hc.IntegerColumn(4), PadForms(), hc.IntegerColumn(4)], pad_sql,
                     pad_rows(7, 75, 0), **one),
            qf.Table('pp', PAD_P, [hc.IntegerColumn(4), PadForms(), hc.IntegerColumn(4)], pad_sql,
                     pad_rows(9, 76, 10**5), **one),
            qf.Table('cb', CODE_B, [hc.IntegerColumn(4), CodeForms(), hc.IntegerColumn(4)], code_sql,
                     code_rows(5, 77, 0), **one),
            # A chunk whose padded slot holds values longer than the plan's slot.
            qf.Table(None, LONG_OID, [hc.IntegerColumn(4), hc.PaddedColumn(PAD_MAX + 4, length_width=2),
                                      hc.IntegerColumn(4)], None, [(i, 'x' * (i % (PAD_MAX + 5)), i) for i in range(99)]),
            qf.Table('cp', CODE_P, [hc.IntegerColumn(4), CodeForms(), hc.IntegerColumn(4)], code_sql,
                     code_rows(7, 78, 10**5), **one)]

    def table_oid(self, name):
        return {'pp': PAD_P, 'pb': PAD_B, 'cp': CODE_P, 'cb': CODE_B}[name]

    def exchanged(self, count):
        self.start_nodes(count, node_args=('-w', '10'))
        with self.subTest('exchange join', nodes=count):
            want = self.assert_query(jx.exchange_join(count, probe_oid=JOIN_P, build_oid=JOIN_B),
                                     'SELECT p.id, b.id, b.v FROM p JOIN b ON p.k = b.k', what='join')
            self.assertGreater(len(want), 500)
        with self.subTest('exchanged group-by', nodes=count):
            want = groups(self.ask('SELECT k, sum(v), count(v) FROM g GROUP BY k'))
            self.assertEqual(groups(self.run_plan(jx.exchanged_group_by(GROUP_OID, ndpu=count))), want)
        for what, key, p, b in (('padded strings', PAD_KEY, 'pp', 'pb'), ('codes', CODE_KEY, 'cp', 'cb')):
            with self.subTest('exchange join keyed on ' + what, nodes=count):
                cols = [pi.ResultCol(1, 32), key, pi.ResultCol(3, 32)]
                plan = jx.exchange_join(count, probe_oid=self.table_oid(p), build_oid=self.table_oid(b), cols=cols)
                want = self.assert_query(plan, f'SELECT p.id, b.id, b.v FROM {p} p JOIN {b} b ON p.k = b.k')
                self.assertGreater(len(want), 100)

    def test_exchange_over_two_nodes(self):
        self.exchanged(2)

    def test_exchange_over_three_nodes(self):
        self.exchanged(3)

    def test_a_padded_value_past_the_planned_slot_ends_the_exchange_with_error(self):
        self.start_nodes(1)
        cols = [pi.ResultCol(1, 32), PAD_KEY, pi.ResultCol(3, 32)]
        refused = 'cannot hold values'
        before = self.node.log().count(refused)
        qid = self.next_qid()
        self.host.send_query(qid, jx.exchange_join(1, probe_oid=LONG_OID, build_oid=PAD_B, cols=cols))
        end = self.host.wait_end(qid, timeout=self.WAIT)
        self.assertEqual(end.kind, pi.QD_END_QUERY, self.node.tail())
        self.assertTrue(end.oid & pi.STATUS_ERROR, self.node.tail())
        self.node.wait_log(refused, timeout=self.WAIT, count=before + 1)
        with self.subTest('a sound query after it'):
            self.assert_query(jx.exchange_join(1, probe_oid=PAD_P, build_oid=PAD_B, cols=cols),
                              'SELECT p.id, b.id, b.v FROM pp p JOIN pb b ON p.k = b.k')

    def test_ordered_whatever_the_chunks_form(self):
        self.start_nodes(1)
        n = len(self.table(STR_OID).rows)
        for keys, order in (([(1, tq.MAX), (0, tq.MIN)], 'v DESC NULLS LAST, id'),
                            ([(1, tq.MIN), (0, tq.MAX)], 'v ASC NULLS FIRST, id DESC')):
            for k in (7, 150, 0):
                with self.subTest(order=order, k=k or 'all'):
                    got = self.run_plan(tq.plan(STR_OID, STR_COLS, keys, k))
                    want = self.ask(f'SELECT id, v FROM s ORDER BY {order} LIMIT {k or n}', ['int', 'str'])
                    self.assertEqual([(r[0], text(r[1])) for r in got], want)
        for what, key, table, kinds in (('padded strings', PAD_KEY, 'pb', ['int', 'str', 'int']),
                                        ('codes', CODE_KEY, 'cb', 'int')):
            cols = [pi.ResultCol(1, 32), key, pi.ResultCol(3, 32)]
            for k in (9, 0):
                with self.subTest(what, k=k or 'all'):
                    got = self.run_plan(tq.plan(self.table_oid(table), cols, [(1, tq.MAX), (0, tq.MIN)], k))
                    want = self.ask(f'SELECT id, k, v FROM {table} ORDER BY k DESC NULLS LAST, id LIMIT {k or 10**6}',
                                    kinds)
                    self.assertEqual([tuple(text(x) for x in r) for r in got], want)

    def test_joins_on_keys_whose_chunks_differ_in_form(self):
        self.start_nodes(1)
        sql = 'SELECT p.id, p.k, b.id, b.k, b.v FROM {p} p JOIN {b} b ON p.k = b.k'
        for what, plan, p, b, kinds in (('padded strings', local_join(PAD_B, PAD_P, PAD_KEY), 'pp', 'pb', ['int', 'str', 'int', 'str', 'int']),
                                 ('dictionary codes', local_join(CODE_B, CODE_P, CODE_KEY), 'cp', 'cb', 'int')):
            with self.subTest(what):
                got = [tuple(text(x) for x in r) for r in self.run_plan(plan)]
                want = self.ask(sql.format(p=p, b=b), kinds)
                self.assertGreater(len(want), 100)
                qf.assert_same_rows(self, got, want, what)


if __name__ == '__main__':
    unittest.main()
