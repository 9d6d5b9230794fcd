"""String columns whose chunks switch between length entries and padded slots, through every
operator that reads them, against DuckDB.

A host lays each chunk of a string column out as it likes: values back to back with a length
array, or padded slots of a fixed size with the length in front, the slot's size and the length
widths chosen per chunk. Table o (id, s) has chunks of 30 rows in LAYOUTS (length entries of 2
and 1 bytes, slots of MAXV value bytes behind 2- and 4-byte lengths, of 8 behind 1-byte ones),
NULLs flagged only in the chunks holding one, empty strings and trailing spaces among the
values, under utf8mb4_bin (PAD SPACE: trailing spaces are not compared, so DuckDB is asked about
rtrim(s)). The plan reads s either as variable-length or as padded strings; a reader that keeps
one layout for the partition refuses the chunks of the other, or reads their bytes as the wrong
layout. Every query must end with status OK and DuckDB's rows: a send of every row (through an
exchange on three nodes), the same from version-1 tasks (which carry strings as values with
lengths, padded chunks unpacked), filters on =, < and IS NULL sending the rows they select, a top-k
keyed on s and a group-by of s counting its rows under either plan, every join kind keyed on
s (tables BUILD and PROBE of the same layouts, split by s) under the padded one; LIKE, CHAR_LENGTH and UPPER
under the variable-length one (the padded form has no kernels of them). On one node of one
worker core and of four, and on three nodes (top-k and group-by, whose answers each node keeps
apart, on one).

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest
import zlib

import expr_values as ev
import host_client as hc
import join_kinds as jk
import oracle as orc
import plan_image as pi
from plan_image import ECol, Enc, ENode
from expr_values import k_int, k_str
import query_fixture as qf
import topk_queries as tq

OID, BUILD, PROBE = 5711, 5712, 5713
SPLIT_B, SPLIT_P = 818, 819
CHUNK = 30
MAXV = 16
BIN = ev.CHARSET_UTF8MB4_BIN
WORDS = ['', 'abc', 'abc ', 'abd', 'Zed', 'x' * MAXV, 'é中', ' q', 'a%c', 'ab  ', 'zz', None]
SHORT = [w for w in WORDS if w is None or len(w.encode()) <= 8]
# Per chunk, in turn: ('var', length bytes) or ('pvar', slot value bytes, length bytes).
SMALL = ('pvar', 8, 1)
LAYOUTS = [('var', 2), ('pvar', MAXV, 2), ('var', 1), SMALL, ('pvar', MAXV, 4)]
HT_REL, SPILL_REL, HT_OUT, SPILL_OUT = 781, 782, 901, 902
V1_NET, V1_OUT = 783, 903
LONG = 5714


class Layouts:
    """Each chunk of s in one of the LAYOUTS that hold its values, picked by its values alone
    (the same on every load); a chunk of short words alone in the small slots."""

    def vector(self, values, vb_size):
        longest = max((len(v.encode()) for v in values if v is not None), default=0)
        fitting = [f for f in LAYOUTS if f[0] == 'var' or f[1] >= longest]
        # Chunks of short words alone always take the small slots.
        layout = SMALL if longest <= SMALL[1] else fitting[zlib.crc32(repr(values).encode()) % len(fitting)]
        nulls = None in values
        if layout[0] == 'var':
            return hc.VarcharColumn(MAXV, nullable=nulls, lawidth=layout[1], charset_id=BIN).vector(values, vb_size)
        return hc.PaddedColumn(layout[1], nullable=nulls, length_width=layout[2], charset_id=BIN).vector(
            values, vb_size)


def make_rows():
    """Every third chunk without NULLs, every fourth of short words alone (which 8-byte slots
    hold)."""
    rng = random.Random(5711)
    rows = []
    for i in range(24 * CHUNK):
        chunk = i // CHUNK
        pool = SHORT if chunk % 4 == 1 else WORDS
        if chunk % 3 == 0:
            pool = [w for w in pool if w is not None]
        rows.append((i, rng.choice(pool)))
    return rows


def long_rows():
    """Values of MAXV bytes or nearly, trailing spaces among them, and NULLs."""
    rng = random.Random(5714)
    pool = ['x' * MAXV, 'é' * (MAXV // 2), 'y' * (MAXV - 1) + ' ', 'q' * (MAXV - 2) + '  ', None]
    return [(i, rng.choice(pool)) for i in range(8 * CHUNK)]


def join_rows(seed, n, id_base):
    rng = random.Random(seed)
    return [(id_base + i, rng.choice(WORDS), rng.randrange(-99, 99)) for i in range(n)]


def compared(rows):
    """The rows with their keys as a PAD SPACE collation compares them."""
    return [(r[0], None if r[1] is None else r[1].rstrip(' '), r[2]) for r in rows]


def enc(planned):
    return Enc(planned, maxw=MAXV, nulls=True, charset=BIN)


def result_col(planned, colid=2):
    if planned == 'var':
        return pi.ResultCol(colid, 8 * MAXV, True, varlen=True, enc=enc('var'))
    return pi.ResultCol(colid, 8 * (MAXV + pi.PVAR_LENGTH_BYTES), True, padded=True, enc=enc('pvar'))


def text(v):
    """A value sent back, as DuckDB gives it: padded strings come as their value's bytes."""
    return None if v is None else bytes(v).decode()


def const(planned, value):
    return k_str(value, planned, slot=MAXV, charset=BIN)


def group_by_plan(planned):
    """GROUP BY s: COUNT(id) per core, the table (s, count) and the spilled rows (id, s) sent to
    the host."""
    p = pi.ScanPlan()
    cols = [pi.ResultCol(1, 32), result_col(planned)]
    for rel, out, out_cols in ((HT_REL, HT_OUT, [result_col(planned, 1), pi.ResultCol(2, 64)]),
                               (SPILL_REL, SPILL_OUT, cols)):
        s = p.send_result([(rel, out_cols)], out_relid=out, is_base=0)
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    g = p.group_by(OID, cols, [2], [(pi.AGG_CO, 1, False)], 1024, ht_relid=HT_REL, spill_relid=SPILL_REL,
                   collation=BIN)
    p.task([g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def version1_send_plan(oid, cols, ndpu, tile_rows=64):
    """Every core of every node sends relation oid to the host from a version-1 task."""
    p = pi.ScanPlan(ndpu=ndpu)
    op = p.send_result([(oid, cols)], vbsz=65536, tile_rows=tile_rows)
    p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS, version=1)
    return p


def version1_shipped_plan(oid, cols, ndpu):
    """Every core sends relation oid to logical node 1 from a version-1 task; its one core sends
    the rows on to the host."""
    p = pi.ExprPlan(ndpu=ndpu)
    final = p.send_result([(V1_NET, qf.renumbered(cols))], out_relid=V1_OUT, is_base=0, vbsz=65536,
                          in_strg=pi.STRG_NETWORK, tile_rows=64)
    ship = p.send_result([(oid, cols)], out_relid=V1_NET, dest=pi.DEST_UCAST, vbsz=65536, tile_rows=64)
    p.task([final], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
    p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST, version=1)
    return p


class StringLayoutChunksTest(qf.QueryCase):
    FIRST_QID = 5710
    WAIT = 60.0

    @classmethod
    def tables(cls):
        def side(oid, rows):
            return qf.Table(None, oid, [hc.IntegerColumn(4), Layouts(), hc.IntegerColumn(4)], [], rows,
                            rows_per_chunk=CHUNK, split=qf.dealt_chunks(CHUNK))
        return [qf.Table('o', OID, [hc.IntegerColumn(4), Layouts()],
                         [orc.Column('id', 'INTEGER'), orc.Column('s', 'VARCHAR')], make_rows(),
                         rows_per_chunk=CHUNK, split=qf.dealt_chunks(CHUNK)),
                qf.Table('l', LONG, [hc.IntegerColumn(4), Layouts()],
                         [orc.Column('id', 'INTEGER'), orc.Column('s', 'VARCHAR')], long_rows(),
                         rows_per_chunk=CHUNK, split=qf.dealt_chunks(CHUNK)),
                side(BUILD, join_rows(1, 300, 0)), side(PROBE, join_rows(2, 400, 10**5))]

    def rows_of(self, plan, what):
        return [tuple(text(v) if isinstance(v, (bytes, bytearray)) else v for v in r) for r in self.run_plan(plan)]

    def check_sends_and_filters(self, planned):
        col = result_col(planned)
        s = ECol(2, enc(planned))
        cases = [
            ('every row', None, 'TRUE'),
            ('equal', ENode(pi.OPT_EQ, [s, const(planned, 'abc')], Enc('bv', nulls=True)), "rtrim(s) = 'abc'"),
            ('less', ENode(pi.OPT_LT, [s, const(planned, 'ab')], Enc('bv', nulls=True)), "rtrim(s) < 'ab'"),
            ('is null', ENode(pi.OPT_IS_NULL, [s], Enc('bv')), 's IS NULL'),
        ]
        # LIKE reads variable-length strings alone.
        if planned == 'var':
            cases.append(('like', ENode(pi.OPT_LIKE, [s, const(planned, 'a%'), k_int(ord('\\'))],
                                        Enc('bv', nulls=True)), "s LIKE 'a%'"))
        for name, pred, where in cases:
            with self.subTest(planned=planned, query=name):
                send = [pi.ResultCol(1, 32), col]
                if pred is None:
                    plan = qf.gathered_send_plan(OID, send, len(self.cluster), pi.GRAN_CHUNK, 65536, 64)
                else:
                    plan = qf.filtered_send_plan(OID, [ECol(1, Enc('int', 4)), s], pred, send, 65536, 64)
                want = self.ask(f'SELECT id, s FROM o WHERE {where}', ['int', 'str'])
                qf.assert_same_rows(self, self.rows_of(plan, name), want, name)

    def check_version1_sends(self, planned):
        """Every row of o, and of l (whose values nearly fill their slots: unpacked, they and
        their lengths must still fit the tile), sent by version-1 tasks, which carry strings as
        values with lengths: from each core to the host, in tiles of 64 rows and of 1 and 7 (whose
        few values cannot borrow the room of shorter ones), and on several nodes to logical node
        1, which sends them on."""
        cols = [pi.ResultCol(1, 32), result_col(planned)]
        for table, oid in (('o', OID), ('l', LONG)):
            routes = [(f'to the host in tiles of {n}', version1_send_plan(oid, cols, len(self.cluster), n))
                      for n in (64, 1, 7)]
            if len(self.cluster) > 1:
                routes.append(('shipped', version1_shipped_plan(oid, cols, len(self.cluster))))
            want = self.ask(f'SELECT id, s FROM {table}', ['int', 'str'])
            for route, plan in routes:
                with self.subTest(planned=planned, query='version-1 send', table=table, route=route):
                    qf.assert_same_rows(self, self.rows_of(plan, route), want, route)

    def check_functions(self):
        """CHAR_LENGTH and UPPER, which read variable-length strings alone."""
        planned = 'var'
        s = ECol(2, enc(planned))
        outs = [ECol(1, Enc('int', 4)), ENode(ev.OPT_CHAR_LENGTH, [s], Enc('int', 8, nulls=True)),
                ENode(ev.OPT_UPPER, [s], Enc('var', maxw=MAXV, nulls=True, charset=BIN))]
        with self.subTest(planned=planned, query='functions'):
            plan = qf.expression_plan(OID, [ECol(1, Enc('int', 4)), s], outs, 65536, 64)
            want = self.ask('SELECT id, length(s), upper(s) FROM o', ['int', 'int', 'str'])
            qf.assert_same_rows(self, self.rows_of(plan, 'functions'), want, 'functions')

    def check_top_k(self, planned):
        cols = [pi.ResultCol(1, 32), result_col(planned)]
        for keys, order in (([(1, tq.MAX), (0, tq.MIN)], 'rtrim(s) DESC NULLS LAST, id'),
                            ([(1, tq.MIN), (0, tq.MIN)], 'rtrim(s) ASC NULLS FIRST, id')):
            with self.subTest(planned=planned, query='top-k', order=order):
                got = self.rows_of(tq.plan(OID, cols, keys, 40), 'top-k')
                want = self.ask(f'SELECT id, s FROM o ORDER BY {order} LIMIT 40', ['int', 'str'])
                self.assertEqual(got, want)

    def check_group_by(self, planned):
        with self.subTest(planned=planned, query='group-by'):
            self.send_plan_and_check_groups(planned)

    def send_plan_and_check_groups(self, planned):
        end, packets = self.send_plan(group_by_plan(planned))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        counts = {}
        for pk in packets:
            if pk.oid == HT_OUT:
                for key, n in pk.rows:
                    k = None if key is None else text(key).rstrip(' ')
                    counts[k] = counts.get(k, 0) + n
            elif pk.oid == SPILL_OUT:
                for _, key in pk.rows:
                    k = None if key is None else text(key).rstrip(' ')
                    counts[k] = counts.get(k, 0) + 1
        want = dict(self.ask('SELECT rtrim(s), count(*) FROM o GROUP BY rtrim(s)', ['str', 'int']))
        self.assertEqual(counts, want)

    def check_joins(self):
        """Every join kind keyed on s, both sides split by it, under a padded plan (a hash table
        keeps no variable-length column); the rows computed here."""
        cols = [pi.ResultCol(1, 32), result_col('pvar'), pi.ResultCol(3, 32)]
        build, probe = compared(self.table(BUILD).rows), compared(self.table(PROBE).rows)
        for kind, kw, want in jk.joined(build, probe):
            with self.subTest(query='join', kind=kind):
                got = self.rows_of(jk.split_join(BUILD, PROBE, cols, 4, 2, 256, 4, split_rels=(SPLIT_B, SPLIT_P),
                                                 **kw), kind)
                qf.assert_same_rows(self, got, want, kind)

    def check_all(self):
        self.check_functions()
        for planned in ('var', 'pvar'):
            self.check_sends_and_filters(planned)
            self.check_version1_sends(planned)
            # Each node keeps its own top rows and groups: those are checked on one node.
            if len(self.cluster) == 1:
                self.check_top_k(planned)
                self.check_group_by(planned)
        if len(self.cluster) == 1:
            self.check_joins()

    def test_one_core(self):
        self.start_nodes(1, cores=1)
        self.check_all()

    def test_four_cores(self):
        self.start_nodes(1, cores=4)
        self.check_all()

    def test_three_nodes(self):
        self.start_nodes(3, cores=2)
        self.check_all()


if __name__ == '__main__':
    unittest.main()
