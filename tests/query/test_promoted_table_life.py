"""Tables that queries make by promotion, across their life: the status that lets a writer
promote, tables unloaded and made again under their oid, readers that meet an unload, and a
promoted table spread over three nodes.

The source table: partitions of 600 rows in chunks of 200: id (INTEGER), v (BIGINT sent in 4-byte
chunks where the values fit, 8-byte ones elsewhere, NULLs flagged only in chunks that hold one),
d (an INTEGER divisor that is 0 in some rows) and s (a nullable VARCHAR). A writer is EXPR of
every core (id, a computed BIGINT, s) into a DRAM relation it promotes; a reader sends the
promoted relation to the host whole, every core reading its chunks.

- A writer whose status carries only DIVISION_BY_ZERO promotes: the table's rows hold NULL where
  the divisor was 0 and the quotient elsewhere.
- A promoted table (whatever pool its action names) unloaded and made again under its oid, round
  after round, is read whole each time with the values of its last writer; once unloaded it is
  not read at all. The node's descriptors and resident size stay flat over 200 rounds.
- A plan that promotes one relation twice is refused (the second promotion, refused once the
  first had made the table, handed the table back to its query to be freed); a writer of the
  oid after it makes the table. Of two writers of one oid sent together, one makes the table
  (its rows whole), the other ends with ERROR.
- Readers sent just before an unload answer the table whole or are refused, never part of it;
  a reader sent after the next promotion reads the new table whole.
- On three nodes each node's writer promotes its share and every node's reader reads its share
  whole: together, the source table's rows.
"""

import os
import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from node_figures import figures, resident_kib, without_asan_quarantine
from expr_values import k_int

WAIT = 60.0
OID = 4601
PARTS = 3
ROWS_PER_PART = 600
ROWS_PER_CHUNK = 200
VB_SIZE = 8192
TILE_ROWS = 256
POOL = ['', 'a', 'abc', 'caf\u00e9', 'xyzzy-plugh']
POOL_TRANS = hc.POOL_TRANS

I4, I8 = Enc('int', 4), Enc('int', 8)
I8N = Enc('int', 8, nulls=True)
STR = Enc('var', maxw=16, nulls=True)
SPECS = [
    (1, hc.IntegerColumn(4), I4),
    (2, qf.Narrowest(), I8N),
    (3, hc.IntegerColumn(4), I4),
    (4, hc.VarcharColumn(16, nullable=True), STR),
]
ENC = {cid: enc for cid, _, enc in SPECS}
IN_COLS = [ECol(cid, enc) for cid, _, enc in SPECS]
READ_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True),
             pi.ResultCol(3, 128, nullable=True, varlen=True)]


def make_rows():
    rng = random.Random(4601)
    rows = []
    for i in range(PARTS * ROWS_PER_PART):
        # The first partition's chunks fit 4 bytes; the others need 8. NULLs in some chunks only.
        chunk = i // ROWS_PER_CHUNK
        v = rng.randrange(-1000, 1000) if i < ROWS_PER_PART else rng.randrange(-(1 << 40), 1 << 40)
        if chunk % 3 == 1 and rng.random() < 0.2:
            v = None
        d = 0 if i % 7 == 0 else rng.choice([-3, -1, 1, 2, 5])
        s = None if rng.random() < 0.2 else rng.choice(POOL)
        rows.append((i, v, d, s))
    return rows


def times(k):
    return ENode(pi.OPT_MUL, [ECol(2, ENC[2]), k_int(k, 8)], I8N)


def divided():
    return ENode(pi.OPT_DIV, [ECol(2, ENC[2]), ECol(3, ENC[3])], I8N)


def writer_plan(oid, computed, pool=pi.POOL_SNAPSHOT):
    p = pi.ExprPlan()
    e = p.expression(OID, IN_COLS, [ECol(1, I4), computed, ECol(4, STR)], out_relid=oid, tile_rows=TILE_ROWS,
                     vbsz=VB_SIZE)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    p.promote(oid, pool)
    return p


def reader_plan(oid):
    p = pi.ExprPlan()
    s = p.send_result([(oid, READ_COLS)], vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return p


def text(s):
    return None if s is None else s.encode()


def times_rows(rows, k):
    return [(r[0], None if r[1] is None else r[1] * k, text(r[3])) for r in rows]


def quotient(a, b):
    # Integer division cut toward zero; NULL by a zero divisor.
    if a is None or b == 0:
        return None
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def sorted_rows(packets):
    return sorted((tuple(r) for pk in packets for r in pk.rows), key=lambda r: r[0])


class PromotedTableLife(qf.QueryCase):
    WAIT = WAIT
    CORES = 4
    FIRST_QID = 3100

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [c for _, c, _ in SPECS], None, make_rows(), split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        without_asan_quarantine(self)
        self.start_nodes(1)
        self.rows = self.table(OID).rows

    def promote(self, oid, computed, pool=pi.POOL_SNAPSHOT):
        end, _ = self.send_plan(writer_plan(oid, computed, pool))
        self.assertEqual(end.kind, pi.QD_END_QUERY, self.node.tail())
        return end.oid

    def read(self, oid):
        end, packets = self.send_plan(reader_plan(oid))
        return end, sorted_rows(packets)

    def assert_table(self, oid, want, what=''):
        end, rows = self.read(oid)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), f'{what}\n' + self.node.tail())
        self.assertEqual(len(rows), len(want), what)
        self.assertEqual(rows, want, what)

    def unload(self, oid, count):
        self.loader.unload(oid)
        self.loader.wait_response(oid, hc.RSP_UNLDD, timeout=WAIT, count=count)

    def test_a_writer_that_divided_by_zero_promotes_its_nulls(self):
        status = self.promote(4611, divided())
        self.assertEqual(status, pi.STATUS_OK | pi.STATUS_DIVISION_BY_ZERO, self.node.tail())
        want = [(r[0], quotient(r[1], r[2]), text(r[3])) for r in self.rows]
        self.assertTrue(any(w[1] is None for w in want) and any(w[1] is not None for w in want))
        self.assert_table(4611, want)

    def test_a_table_unloaded_and_promoted_again_is_read_as_its_last_writer_made_it(self):
        # Whatever pool the action names (transaction, intermediate), the table is a snapshot one.
        oid = 4612
        for k, round_, pool in zip((3, -7, 11), range(1, 4), (pi.POOL_SNAPSHOT, POOL_TRANS, pi.POOL_INTERMEDIATE)):
            with self.subTest(round=round_, pool=pool):
                self.assertEqual(self.promote(oid, times(k), pool), pi.STATUS_OK, self.node.tail())
                self.assert_table(oid, times_rows(self.rows, k))
                # A second writer of the oid is refused while the table is there.
                self.assertEqual(self.promote(oid, times(5)), pi.STATUS_OK | pi.STATUS_ERROR, self.node.tail())
                self.assert_table(oid, times_rows(self.rows, k))
                self.unload(oid, round_)
                end, rows = self.read(oid)
                self.assertEqual((end.kind, rows), (pi.QD_ABORT_DONE, []), 'an unloaded table was read')

    def test_a_plan_promoting_one_relation_twice_is_refused(self):
        # The second promotion was refused once the first had made the table, and handed the
        # relation back to its query, which freed the table it had become: readers found it no
        # more ("neither loaded nor written"), its slot in the relation table dangling.
        oid = 4615
        twice = writer_plan(oid, times(3))
        twice.promote(oid)
        end, _ = self.send_plan(twice)
        self.assertEqual(end.kind, pi.QD_ABORT_DONE, self.node.tail())
        self.assertEqual(self.node.count(f'Promote action names relation {oid}, which an earlier action '
                                         'promotes already'), 1, self.node.tail())
        end, rows = self.read(oid)
        self.assertEqual((end.kind, rows), (pi.QD_ABORT_DONE, []))
        for k, round_ in ((3, 1), (-4, 2)):
            self.assertEqual(self.promote(oid, times(k)), pi.STATUS_OK, self.node.tail())
            for _ in range(2):
                self.assert_table(oid, times_rows(self.rows, k))
            self.unload(oid, round_)
        self.assertTrue(self.node.running)

    def test_of_two_writers_racing_for_one_oid_one_makes_the_table(self):
        # Sent together: one promotes, the other is refused (ERROR) and its relation freed; the
        # table holds the winner's rows whole, never the loser's or a mix.
        oid = 4616
        for round_ in range(1, 7):
            a, b = self.next_qid(), self.next_qid()
            self.host.send_query(a, writer_plan(oid, times(3)), scn=self.SCN)
            self.host.send_query(b, writer_plan(oid, times(-5)), scn=self.SCN)
            ends = [self.host.wait_end(q, timeout=WAIT) for q in (a, b)]
            self.assertEqual([e.kind for e in ends], [pi.QD_END_QUERY] * 2, self.node.tail())
            self.assertEqual(sorted(e.oid for e in ends), [pi.STATUS_OK, pi.STATUS_OK | pi.STATUS_ERROR],
                             self.node.tail())
            winner = 3 if ends[0].oid == pi.STATUS_OK else -5
            self.assert_table(oid, times_rows(self.rows, winner), f'round {round_}')
            self.unload(oid, round_)
            self.host.forget()

    def test_readers_that_meet_an_unload_read_the_table_whole_or_not_at_all(self):
        oid = 4613
        seen = {'whole': 0, 'refused': 0}
        for round_ in range(1, 13):
            k = round_ if round_ % 2 else -round_
            self.assertEqual(self.promote(oid, times(k)), pi.STATUS_OK, self.node.tail())
            qids = [self.next_qid() for _ in range(3)]
            for qid in qids:
                self.host.send_query(qid, reader_plan(oid), scn=self.SCN)
            self.unload(oid, round_)
            want = times_rows(self.rows, k)
            for qid in qids:
                end = self.host.wait_end(qid, timeout=WAIT)
                rows = sorted_rows(self.host.results(qid))
                if end.kind == pi.QD_END_QUERY and end.oid == pi.STATUS_OK:
                    self.assertEqual(rows, want, f'round {round_} query {qid}\n' + self.node.tail())
                    seen['whole'] += 1
                else:
                    self.assertEqual(end.kind, pi.QD_ABORT_DONE, self.node.tail())
                    self.assertEqual(rows, [], f'round {round_} query {qid}: part of a table')
                    seen['refused'] += 1
            self.host.forget()
        self.assertTrue(self.node.running, self.node.tail())
        # Made again after every unload: the last table is read whole.
        self.assertEqual(self.promote(oid, times(2)), pi.STATUS_OK, self.node.tail())
        self.assert_table(oid, times_rows(self.rows, 2), str(seen))

    # ThreadSanitizer's runtime grows its own history with every query: resident size says
    # nothing of what the node keeps there.
    @unittest.skipIf('TSAN_OPTIONS' in os.environ, 'resident size under ThreadSanitizer')
    def test_rounds_of_promote_read_unload_keep_the_node_flat(self):
        oid = 4614
        pid = self.node.proc.pid
        done = [0]

        def round_():
            self.assertEqual(self.promote(oid, times(3)), pi.STATUS_OK, self.node.tail())
            end, rows = self.read(oid)
            self.assertEqual((end.kind, end.oid, len(rows)), (pi.QD_END_QUERY, pi.STATUS_OK, len(self.rows)),
                             self.node.tail())
            done[0] += 1
            self.unload(oid, done[0])
            self.host.forget()

        for _ in range(20):
            round_()
        fds, _ = figures(pid)
        before = resident_kib(pid)
        for _ in range(ROUNDS):
            round_()
        grown = resident_kib(pid) - before
        self.assertEqual(figures(pid)[0], fds, 'descriptors grew')
        self.assertLess(grown, 4096, f'the node grew by {grown} KiB over {ROUNDS} rounds')


ROUNDS = 200


class PromotedTableThreeNodes(qf.QueryCase):
    WAIT = WAIT
    CORES = 2
    FIRST_QID = 3300

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [c for _, c, _ in SPECS], None, make_rows(),
                         split=qf.dealt_chunks(ROWS_PER_CHUNK), rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def test_every_node_promotes_its_share(self):
        self.start_nodes(3)
        rows = self.table(OID).rows
        for oid, computed, status, want in (
                (4621, times(-9), pi.STATUS_OK, times_rows(rows, -9)),
                (4622, divided(), None, [(r[0], quotient(r[1], r[2]), text(r[3])) for r in rows])):
            with self.subTest(oid=oid):
                image = writer_plan(oid, computed).image()
                qid = self.next_qid()
                for host in self.hosts:
                    host.send_query(qid, image, scn=self.SCN)
                for host, node in zip(self.hosts, self.cluster):
                    end = host.wait_end(qid, timeout=WAIT)
                    self.assertEqual(end.kind, pi.QD_END_QUERY, node.tail())
                    self.assertFalse(end.oid & (pi.STATUS_ERROR | pi.STATUS_OUT_OF_RANGE), node.tail())
                    if status is not None:
                        self.assertEqual(end.oid, status, node.tail())
                got = sorted(self.run_plan(reader_plan(oid)), key=lambda r: r[0])
                self.assertEqual(len(got), len(want))
                self.assertEqual(got, want)


if __name__ == '__main__':
    unittest.main()
