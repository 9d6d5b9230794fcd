"""Relations a query writes on every core and promotes into a table, and what later queries read
of them, on one node of 4 worker cores.

The table: three partitions of 900 rows in chunks of 300: id (INTEGER), v (BIGINT, sent in 4-byte
chunks where the values fit), w (BIGINT, v but one huge value in the last partition's middle
chunk), s (a nullable VARCHAR) and u (a nullable VARCHAR whose data names a collation the node
does not know). A writer is EXPR of every core chunk by chunk (id, an expression, s) into a DRAM
relation it promotes; a reader sends that relation to the host whole, every core reading its
chunks.

- A clean writer's table is read whole by a reader sent the moment END_QUERY comes: every row,
  the strings and NULLs as written, the narrow chunks' values widened.
- A writer whose status says a value overflowed (its rows hold wrapped values) or a kernel failed
  (some tiles never written) leaves no table: the reader is refused, and the relation is freed,
  a later clean writer of the oid promotes it. They were once promoted, read back with status
  OK.
- A writer that reads its relation in the same query too (its readers once gave the chunks'
  buffers back, and the promotion freed the tracker managers the query still held) leaves a
  table read whole afterwards.
- A writer whose promotion is refused (the oid is a loaded table) reports ERROR, and the loaded
  table is read on as it was; the refused relation goes back to its query, which frees it after
  its trackers over it.
- Relations left unpromoted (refused, failed, or never asked for and never read) are given
  back: a loop of such queries does not grow the node.
"""

import os
import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from node_figures import resident_kib, without_asan_quarantine
from expr_values import k_int, k_str, OPT_LPAD

WAIT = 60.0
OID = 4481
PARTS = 3
ROWS_PER_PART = 900
ROWS_PER_CHUNK = 300
VB_SIZE = 8192
TILE_ROWS = 256
UNKNOWN_COLLATION = 999
HUGE = 1 << 60
POOL = ['', 'a', 'abc', 'caf\u00e9', 'xyzzy-plugh', '\u00e9\u00e9\u00e9']

I4, I8 = Enc('int', 4), Enc('int', 8)
STR = Enc('var', maxw=16, nulls=True)
SPECS = [
    (1, hc.IntegerColumn(4), I4),
    (2, qf.Narrowest(), I8),
    (3, qf.Narrowest(), I8),
    (4, hc.VarcharColumn(16, nullable=True), STR),
    (5, hc.VarcharColumn(16, nullable=True, charset_id=UNKNOWN_COLLATION), STR),
]
ENC = {cid: enc for cid, _, enc in SPECS}
IN_COLS = [ECol(cid, enc) for cid, _, enc in SPECS]
# The huge w: the last partition's middle chunk.
HUGE_ROW = 2 * ROWS_PER_PART + ROWS_PER_CHUNK + 17


def make_rows():
    rng = random.Random(4481)
    rows = []
    for i in range(PARTS * ROWS_PER_PART):
        # Small values in the first partition's chunks, wide ones beside them elsewhere.
        v = rng.randrange(-1000, 1000) if i < ROWS_PER_PART else rng.randrange(-(1 << 40), 1 << 40)
        w = HUGE if i == HUGE_ROW else v
        s = None if rng.random() < 0.2 else rng.choice(POOL)
        u = None if rng.random() < 0.2 else rng.choice(POOL)
        rows.append((i, v, w, s, u))
    return rows


def times_1000(cid):
    return ENode(pi.OPT_MUL, [ECol(cid, ENC[cid]), k_int(1000, 8)], Enc('int', 8))


def lpad_unknown():
    # The plan calls column 5 utf8mb4_general_ci; its chunks name a collation the node lacks.
    return ENode(OPT_LPAD, [ECol(5, ENC[5]), k_int(6, 4), k_str('*')], STR)


# The promoted relation's columns: id, the computed BIGINT, the string.
READ_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64), pi.ResultCol(3, 128, nullable=True, varlen=True)]


def writer_plan(oid, computed, promote=True):
    p = pi.ExprPlan()
    e = p.expression(OID, IN_COLS, [ECol(1, I4), computed, ECol(4, STR)], out_relid=oid, tile_rows=TILE_ROWS,
                     vbsz=VB_SIZE)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    if promote:
        p.promote(oid)
    return p


def writer_and_sender_plan(oid):
    """The writer, its relation sent to the host in the same query too."""
    p = pi.ExprPlan()
    s = p.send_result([(oid, READ_COLS)], out_relid=oid + 1, vbsz=VB_SIZE, tile_rows=TILE_ROWS, is_base=0)
    e = p.expression(OID, IN_COLS, [ECol(1, I4), times_1000(2), ECol(4, STR)], out_relid=oid, tile_rows=TILE_ROWS,
                     vbsz=VB_SIZE)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    p.promote(oid)
    return p


def reader_plan(oid):
    p = pi.ExprPlan()
    s = p.send_result([(oid, READ_COLS)], vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return p


def as_text(s):
    return None if s is None else s.encode()


class PromotedTableTest(qf.QueryCase):
    WAIT = WAIT
    CORES = 4
    FIRST_QID = 1500

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [c for _, c, _ in SPECS], None, make_rows(), split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        # Freed blocks sitting in AddressSanitizer's quarantine would read as kept.
        without_asan_quarantine(self)
        self.start_nodes(1)
        self.rows = self.table(OID).rows

    def read(self, oid):
        end, packets = self.send_plan(reader_plan(oid))
        return end, sorted((tuple(r) for pk in packets for r in pk.rows), key=lambda r: r[0])

    def assert_table(self, oid, want):
        end, rows = self.read(oid)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(len(rows), len(want))
        self.assertEqual(rows, want)

    def clean_rows(self):
        return [(r[0], r[1] * 1000, as_text(r[3])) for r in self.rows]

    def test_a_clean_writer_is_read_whole_at_once(self):
        for oid in (4501, 4502, 4503):
            with self.subTest(oid=oid):
                end, _ = self.send_plan(writer_plan(oid, times_1000(2)))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                # Sent the moment END_QUERY came: the table holds every row by then.
                self.assert_table(oid, self.clean_rows())
                self.assertEqual(self.node.count(f'Promote of table (oid: {oid}) complete'), 1)

    def test_a_table_its_writer_read_too_is_read_whole(self):
        end, packets = self.send_plan(writer_and_sender_plan(4531))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        rows = sorted((tuple(r) for pk in packets for r in pk.rows), key=lambda r: r[0])
        self.assertEqual(rows, self.clean_rows())
        for _ in range(2):
            self.assert_table(4531, self.clean_rows())

    def test_a_failed_writer_leaves_no_table(self):
        cases = [('a value overflowed', times_1000(3), pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE, 4511),
                 ('a kernel failed', lpad_unknown(), pi.STATUS_OK | pi.STATUS_ERROR, 4512)]
        for name, computed, status, oid in cases:
            with self.subTest(name):
                end, _ = self.send_plan(writer_plan(oid, computed))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, status), self.node.tail())
                end, rows = self.read(oid)
                self.assertEqual(end.kind, pi.QD_ABORT_DONE, f'{len(rows)} rows read of a failed writer')
                self.assertEqual(rows, [])
                self.assertEqual(self.node.count(f'Promote of table (oid: {oid}) complete'), 0)
                # Freed, never entered: a clean writer of the oid makes the table.
                end, _ = self.send_plan(writer_plan(oid, times_1000(2)))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                self.assert_table(oid, self.clean_rows())

    def test_a_refused_promotion_reports_error_and_keeps_the_loaded_table(self):
        for name, plan in (('written', writer_plan(OID, times_1000(2))),
                           ('written and read', writer_and_sender_plan(OID))):
            with self.subTest(name):
                end, _ = self.send_plan(plan)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_ERROR),
                                 self.node.tail())
                end, packets = self.send_plan(reader_plan_of_loaded())
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                rows = sorted((tuple(r) for pk in packets for r in pk.rows), key=lambda r: r[0])
                self.assertEqual(rows, [(r[0], r[1], as_text(r[3])) for r in self.rows])


    # ThreadSanitizer's runtime grows its own race history and shadow with every round of
    # queries: the node's resident size says nothing of what the node keeps there.
    @unittest.skipIf('TSAN_OPTIONS' in os.environ, 'resident size under ThreadSanitizer')
    def test_relations_left_unpromoted_are_given_back(self):
        """A refused promotion's relation, a failed writer's and an output no task reads, query
        after query: the node's resident size stays (each round once kept ~150 KiB)."""
        pid = self.node.proc.pid

        def round_of_writers():
            for plan in (writer_plan(OID, times_1000(2)), writer_plan(4520, times_1000(3)),
                         writer_plan(4521, times_1000(2), promote=False)):
                end, _ = self.send_plan(plan)
                self.assertEqual(end.kind, pi.QD_END_QUERY, self.node.tail())
            self.host.forget()

        for _ in range(5):
            round_of_writers()
        before = resident_kib(pid)
        for _ in range(ROUNDS):
            round_of_writers()
        grown = resident_kib(pid) - before
        # A round's kept relation grows it by 9 MiB in all. Without a leak it grows by about
        # 0.3 MiB optimised and 1.7 to 2.1 MiB under AddressSanitizer, whose allocator's own
        # records keep growing, less with every round, quarantine or not.
        self.assertLess(grown, 4096, f'the node grew by {grown} KiB over {ROUNDS} rounds')


ROUNDS = 60


def reader_plan_of_loaded():
    p = pi.ExprPlan()
    cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 64), pi.ResultCol(4, 128, nullable=True, varlen=True)]
    s = p.send_result([(OID, cols)], vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return p


if __name__ == '__main__':
    unittest.main()
