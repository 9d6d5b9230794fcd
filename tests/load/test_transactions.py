"""Transaction tables over the load protocol, with the test host client.

A 4-core node joins a test VISK as logical node 1. The host loads a table of
the transaction pool with a primary key in versioned packets, changes it by an
append transaction and through the change-propagation job (by primary key, and
by row id for a table without one), collects it, and
sends malformed versioned packets that the node must refuse while it keeps
running; scan queries at snapshots before and after the changes see the old and
the new rows.
"""

import collections
import decimal
import unittest

import host_client as h
import node_cases as nc
from change_fixture import DELETE, INSERT, REPLACE

import plan_image as pi
from query_client import QueryClient

v = h.v

VB = 4096
WAIT = 60.0             # generous: a loaded 2-core machine


def columns():
    """key (8-byte integer), value (nullable decimal), row id (8-byte integer)."""
    return [h.IntegerColumn(8), h.DecimalColumn(8, -2, nullable=True), h.IntegerColumn(8)]


def rows_for(keys):
    return [(k, None if k % 7 == 0 else k, 1000000 + k) for k in keys]


def explicit_gcs(case):
    """Per oid, the answers the test's own collections (gc) have waited for so far."""
    if not hasattr(case, 'explicit_gc_answers'):
        case.explicit_gc_answers = collections.Counter()
    return case.explicit_gc_answers


def applied(case, oid, scn):
    """Until what case sent to oid is applied: change messages have no answer, but a collection
    sent behind them is answered once they are. It names the database at scn, the newest
    snapshot sent so far, so that nothing is rolled back and later changes stay above it."""
    case.send_barrier(oid, scn)
    case.host.wait_response(oid, h.RSP_GCD, timeout=WAIT,
                            count=case.next_gc[oid] + explicit_gcs(case)[oid])


class TransactionTestCase(nc.ChangeCase):
    CORES = 4
    READS_BACK = False

    def load_versioned(self, oid, keys, records, pkey_cols=(0,), nlparts=1, bend=None):
        """LDBGN of the TRANS pool, one VER packet of the keys' rows (bend may alter
        it), LDEND."""
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=pkey_cols, nlparts=nlparts)
        chunk = h.build_chunk(self.cid, columns(), rows_for(keys), VB)
        packet, rec_at = h.ver_packet(oid, records, chunk, h.CHTY_APPEND)
        if bend is not None:
            packet = bend(packet, rec_at)
        self.host.send(packet)
        self.host.end_load(oid)

    def gc(self, oid, compact_scn, db_scn, count=1):
        """The stats of the count-th answer to the collections of oid the test sent, not
        counting the barriers of applied()."""
        explicit_gcs(self)[oid] = count
        self.host.collect(oid, compact_scn, db_scn)
        rsp = self.host.wait_response(oid, h.RSP_GCD, count=count + self.next_gc[oid])
        self.assertEqual(rsp.size, 68)
        self.assertEqual((rsp.ptype, rsp.pid), (h.RSP, 0))
        return rsp.gc_stats

    def test_load_change_append_and_collect(self):
        oid = 301
        keys = list(range(0, 2000, 10))
        self.load_versioned(oid, keys, [h.ChangeRecord(1, 1, 100), h.ChangeRecord(2, 1, 100)])
        self.host.wait_response(oid, h.RSP_LDD)

        # Changes by primary key: insert key 5, replace key 10; both fall in unit 1.
        self.host.begin_update(oid, 5, direct_load=False)
        change_cols = columns() + [h.IntegerColumn(1)]
        change_rows = [(5, 1, 1000005, INSERT), (10, 99, 1000010, REPLACE)]
        chunk = h.build_chunk(self.cid, change_cols, change_rows, VB)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(0, 10, 2, txid=5)], chunk, h.CHTY_UPDATE)
        self.host.send(packet)
        self.host.send(h.update_sync(oid))

        # An append transaction: keys above every unit, committed at 11.
        self.host.begin_update(oid, 7, direct_load=True)
        chunk = h.build_chunk(self.cid + 1, columns(), rows_for(range(5000, 5100)), VB)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(9, 11, 100, txid=7)], chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_update(oid, 7)
        self.host.end_trans(7, 11)
        self.host.wait_response(oid, h.RSP_UPDATED)

        # The collection is answered behind the change. Loaded chunk (2 versions), the change's
        # chunk (unit 1 grew to 101 rows and was split into 51 + 50: 2 versions), the appended
        # chunk (1 version); nothing has expired at 0.
        stats = self.gc(oid, 0, 11)
        self.assertEqual(stats['chunk_init'], 3)
        self.assertEqual(stats['uu_init'], 5)
        self.assertEqual((stats['chunk_rem'], stats['uu_rem']), (0, 0))
        self.assertEqual(stats['cp_status'], h.CP_STATUS_OK)

        # A collection that names a relation nobody loaded is still answered.
        stats = self.gc(999, 0, 11)
        self.assertEqual(stats['cp_status'], h.CP_STATUS_ERR_STOPPED)

        # An older database snapshot rolls back; the next pass answers stopped.
        self.gc(oid, 0, 5, count=2)
        stats = self.gc(oid, 0, 5, count=3)
        self.assertEqual(stats['cp_status'], h.CP_STATUS_ERR_STOPPED)

        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD)
        self.assertTrue(self.node.running)

    def scan_at(self, qid, oid, scn):
        """The table's rows as a scan -> send-result query at database snapshot scn sees
        them."""
        plan = pi.ScanPlan()
        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
        op = plan.send_result([(oid, cols)])
        plan.task([op], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        self.query.send_query(qid, plan, scn=scn)
        end = self.query.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        return collections.Counter(r for p in self.query.results(qid) for r in p.rows)

    def test_queries_see_the_rows_of_their_snapshot(self):
        self.query = QueryClient(self.node)
        self.endpoints.append(self.query)
        oid = 302
        keys = list(range(0, 2000, 10))
        self.load_versioned(oid, keys, [h.ChangeRecord(1, 1, 100), h.ChangeRecord(2, 1, 100)])
        self.host.wait_response(oid, h.RSP_LDD)

        # At 10 key 5 is inserted and key 10's value replaced; at 11 keys 5000..5099 are
        # appended.
        self.host.begin_update(oid, 5, direct_load=False)
        change_cols = columns() + [h.IntegerColumn(1)]
        change_rows = [(5, 1, 1000005, INSERT), (10, 99, 1000010, REPLACE)]
        chunk = h.build_chunk(self.cid, change_cols, change_rows, VB)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(0, 10, 2, txid=5)], chunk, h.CHTY_UPDATE)
        self.host.send(packet)
        self.host.send(h.update_sync(oid))
        self.host.begin_update(oid, 7, direct_load=True)
        chunk = h.build_chunk(self.cid + 1, columns(), rows_for(range(5000, 5100)), VB)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(9, 11, 100, txid=7)], chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_update(oid, 7)
        self.host.end_trans(7, 11)
        self.host.wait_response(oid, h.RSP_UPDATED)
        applied(self, oid, 11)

        def as_result(rows):
            return collections.Counter(
                (k, None if d is None else decimal.Decimal(d), r) for k, d, r in rows)

        before = rows_for(keys)
        changed = [r for r in before if r[0] != 10] + [(5, 1, 1000005), (10, 99, 1000010)]
        appended = changed + rows_for(range(5000, 5100))
        self.assertEqual(self.scan_at(410, oid, 5), as_result(before))
        self.assertEqual(self.scan_at(411, oid, 10), as_result(changed))
        self.assertEqual(self.scan_at(412, oid, 11), as_result(appended))
        self.assertEqual(self.scan_at(413, oid, 9), as_result(before))
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD)
        self.assertTrue(self.node.running)

    def test_changes_by_row_id_are_seen_by_queries(self):
        # Without a primary key, change chunks name their rows by row id (the last column).
        self.query = QueryClient(self.node)
        self.endpoints.append(self.query)
        oid = 303
        keys = list(range(0, 2000, 10))
        self.load_versioned(oid, keys, [h.ChangeRecord(1, 1, 100), h.ChangeRecord(2, 1, 100)], pkey_cols=())
        self.host.wait_response(oid, h.RSP_LDD)

        # At 10, unit 1: row id 1000010 replaced (change type append), 1000020 removed (any
        # other change type), 1000005 inserted before every stored row and 1002500 after them;
        # unit 3 is new. The rows come in no order.
        self.host.begin_update(oid, 5, direct_load=False)
        change_cols = columns() + [h.IntegerColumn(1)]
        change_rows = [(2500, None, 1002500, REPLACE), (10, 99, 1000010, REPLACE),
                       (20, 0, 1000020, DELETE), (5, 1, 1000005, INSERT),
                       (7000, 70, 1007000, REPLACE)]
        chunk = h.build_chunk(self.cid, change_cols, change_rows, VB)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(1, 10, 4, txid=5), h.ChangeRecord(3, 10, 1, txid=5)],
                                 chunk, h.CHTY_UPDATE)
        self.host.send(packet)
        # At 12, deletes of unit 2: a chunk of row ids alone.
        chunk = h.build_chunk(self.cid, [h.IntegerColumn(8)], [(1001500,), (1001000,)], VB)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(2, 12, 2, txid=5)], chunk, h.CHTY_UPDATE)
        self.host.send(packet)
        self.host.send(h.update_sync(oid))
        applied(self, oid, 12)

        def as_result(rows):
            return collections.Counter(
                (k, None if d is None else decimal.Decimal(d), r) for k, d, r in rows)

        before = rows_for(keys)
        changed = ([r for r in before if r[0] not in (10, 20)] +
                   [(5, 1, 1000005), (10, 99, 1000010), (2500, None, 1002500), (7000, 70, 1007000)])
        deleted = [r for r in changed if r[0] not in (1000, 1500)]
        self.assertEqual(self.scan_at(420, oid, 9), as_result(before))
        self.assertEqual(self.scan_at(421, oid, 10), as_result(changed))
        self.assertEqual(self.scan_at(422, oid, 11), as_result(changed))
        self.assertEqual(self.scan_at(423, oid, 12), as_result(deleted))
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD)
        self.assertTrue(self.node.running)

    def run_plan(self, qid, plan, scn):
        self.query.send_query(qid, plan, scn=scn)
        end = self.query.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        return [r for p in self.query.results(qid) for r in p.rows]

    def test_appends_whose_chunks_differ_in_null_flag_are_read_at_once(self):
        # The value column's header says "NULLs" in some chunks and "no NULLs" in others, loaded
        # and appended alike. Right after each append is answered, queries at its snapshot read
        # the new chunk beside the old ones (one partition, so a query's operators meet the
        # chunks one after the other), and an earlier snapshot still reads without it. A change
        # by primary key rewrites a unit between appends.
        self.query = QueryClient(self.node)
        self.endpoints.append(self.query)
        oid = 304

        def cols(nulls):
            return [h.IntegerColumn(8), h.DecimalColumn(8, -2, nullable=nulls), h.IntegerColumn(8)]

        def rows(keys, nulls):
            return [(k, None if nulls and k % 7 == 0 else k, 1000000 + k) for k in keys]

        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,), nlparts=1)
        table = {}
        for c, nulls in enumerate((True, False, True)):
            part = rows(range(c * 1000, c * 1000 + 300, 3), nulls)
            chunk = h.build_chunk(self.cid + c, cols(nulls), part, VB)
            packet, _ = h.ver_packet(oid, [h.ChangeRecord(2 * c + 1, 1, 50), h.ChangeRecord(2 * c + 2, 1, 50)],
                                     chunk, h.CHTY_APPEND)
            self.host.send(packet)
            table.update((r[0], r) for r in part)
        self.host.end_load(oid)
        self.host.wait_response(oid, h.RSP_LDD)
        snapshots = {1: dict(table)}

        result_cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]

        def as_result(rows_):
            return collections.Counter(
                (k, None if d is None else decimal.Decimal(d), r) for k, d, r in rows_)

        def check(qid, scn):
            want = snapshots[scn].values()
            plan = pi.ScanPlan()
            op = plan.send_result([(oid, result_cols)])
            plan.task([op], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
            self.assertEqual(collections.Counter(self.run_plan(qid, plan, scn)), as_result(want))
            # Ordered by the value column and limit-only: each keeps rows across the chunks.
            for n, keys in enumerate(([(1, 2), (0, 2)], [])):
                plan = pi.ScanPlan()
                op = plan.top_k((oid, result_cols), keys, 40)
                plan.task([op], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
                self.assertEqual(len(self.run_plan(qid + 1 + n, plan, scn)), 40)

        qid = 430
        for rnd, nulls in enumerate((False, True, False, True)):
            scn, txid = 11 + 2 * rnd, 20 + rnd
            if rnd == 2:
                # Key 1000's value replaced at snapshot 15, in a chunk without NULLs as its unit's.
                self.host.begin_update(oid, 30, direct_load=False)
                change = h.build_chunk(self.cid, cols(False) + [h.IntegerColumn(1)],
                                       [(1000, 5, 1001000, REPLACE)], VB)
                packet, _ = h.ver_packet(oid, [h.ChangeRecord(0, scn - 1, 1, txid=30)], change, h.CHTY_UPDATE)
                self.host.send(packet)
                self.host.send(h.update_sync(oid))
                applied(self, oid, scn - 1)
                table[1000] = (1000, 5, 1001000)
                snapshots[scn - 1] = dict(table)
                check(qid, scn - 1)
                qid += 3
            part = rows(range(5000 + 200 * rnd, 5000 + 200 * rnd + 100), nulls)
            self.host.begin_update(oid, txid, direct_load=True)
            chunk = h.build_chunk(self.cid + 10 + rnd, cols(nulls), part, VB)
            packet, _ = h.ver_packet(oid, [h.ChangeRecord(9 + rnd, scn, 100, txid=txid)], chunk, h.CHTY_APPEND)
            self.host.send(packet)
            self.host.end_update(oid, txid)
            self.host.end_trans(txid, scn)
            self.host.wait_response(oid, h.RSP_UPDATED, count=rnd + 1)
            table.update((r[0], r) for r in part)
            snapshots[scn] = dict(table)
            for s in (scn, 1, scn):
                with self.subTest(append=rnd, snapshot=s):
                    check(qid, s)
                qid += 3
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD)
        self.assertTrue(self.node.running)

    def test_collection_compacts_chunks_of_any_shape(self):
        # Small chunks are compacted into fresh ones, rows copied as they are into a chunk of the
        # first one's layout, so a chunk joins only chunks of its own layout. NULL flags: the
        # first says "no NULLs" and the others hold NULLs, which a copy in the first's layout
        # turned into values. Decimal exponents: a host sends each chunk at an exponent of its
        # own, and the -3 chunks' 100.000 read as 1000.00 in the -2 layout. Strings: the row
        # copies move fixed widths only, so the chunks stay as they are (the node fell over
        # dividing by their width of 0). Once the originals are gone, a pass finds nothing to
        # do: a small chunk that no other can join is not copied again at every pass.
        self.query = QueryClient(self.node)
        self.endpoints.append(self.query)
        decimals = (h.DecimalColumn(8, -2, nullable=False),) + (h.DecimalColumn(8, -2, nullable=True),) * 2
        exponents = tuple(h.DecimalColumn(8, e, nullable=True) for e in (-2, -3, -3, -2))
        strings = (h.VarcharColumn(20, nullable=True),) * 2
        def nullable_k(k):
            return None if k % 7 == 0 else k

        cases = [('NULL flags differ', decimals, nullable_k),
                 ('strings', strings, lambda k: None if k % 7 == 0 else f's{k}'),
                 ('decimal exponents differ', exponents, nullable_k)]
        for n, (what, values, value_of) in enumerate(cases):
            with self.subTest(what):
                oid = 305 + n
                text = values is strings
                self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(), nlparts=1)
                loaded = []
                for c, value in enumerate(values):
                    keys = range(c * 1000, c * 1000 + 100)
                    part = [(k, value_of(k) if value.nullable else k, 1000000 + k) for k in keys]
                    chunk = h.build_chunk(self.cid, [h.IntegerColumn(8), value, h.IntegerColumn(8)], part, VB)
                    packet, _ = h.ver_packet(oid, [h.ChangeRecord(c + 1, 1, 100)], chunk, h.CHTY_APPEND)
                    self.host.send(packet)
                    loaded += part
                self.host.end_load(oid)
                self.host.wait_response(oid, h.RSP_LDD)
                plan = pi.ScanPlan()
                value_col = (pi.ResultCol(2, 160, nullable=True, varlen=True) if text else
                             pi.ResultCol(2, 64, nullable=True))
                op = plan.send_result([(oid, [pi.ResultCol(1, 64), value_col, pi.ResultCol(3, 64)])])
                plan.task([op], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
                if not text:
                    want = collections.Counter(
                        (k, None if d is None else decimal.Decimal(d), r) for k, d, r in loaded)
                else:
                    want = collections.Counter(
                        (k, None if d is None else d.encode(), r) for k, d, r in loaded)

                def scan(qid):
                    self.query.send_query(qid, plan, scn=5)
                    end = self.query.wait_end(qid, timeout=WAIT)
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                    return collections.Counter(r for p in self.query.results(qid) for r in p.rows)

                self.assertEqual(scan(445 + 2 * n), want)
                self.host.begin_update(oid, 5 + n, direct_load=False)  # the change job collects
                stats = self.gc(oid, 0, 5)
                self.assertEqual((stats['chunk_init'], stats['cp_status']), (len(values), h.CP_STATUS_OK))
                self.assertEqual(scan(446 + 2 * n), want)
                # The next pass drops the originals of the copies: the two chunks that joined.
                stats = self.gc(oid, 0, 5, count=2)
                self.assertEqual(stats['chunk_rem'], 0 if text else 2)
                stats = self.gc(oid, 0, 5, count=3)
                self.assertEqual((stats['chunk_rem'], stats['cp_status']), (0, h.CP_STATUS_OK))
                self.assertEqual(scan(460 + n), want)
                self.host.unload(oid)
                self.host.wait_response(oid, h.RSP_UNLDD)
        self.assertTrue(self.node.running)

    def test_malformed_versioned_packets_are_refused(self):
        def field(offset, fmt, value):
            return lambda p, rec_at: h.patched(p, offset, fmt, value)

        def record_field(offset, fmt, value):
            return lambda p, rec_at: h.patched(p, rec_at + offset, fmt, value)

        keys = list(range(100))
        good = [h.ChangeRecord(1, 1, 100)]
        cases = [
            ('record buffer offset outside the packet', good, (0,), 1, field(120, '<I', 1 << 20)),
            ('nuu_vb_ntrans 0', good, (0,), 1, field(112, '<I', 0)),
            ('logical partition out of range', [h.ChangeRecord(1, 1, 100, lpid=3)], (0,), 2, None),
            ('record rows not summing to the chunk', [h.ChangeRecord(1, 1, 60), h.ChangeRecord(2, 1, 60)],
             (0,), 1, None),
            ('key column beyond the vectors', good, (9,), 1, None),
        ]
        for n, (what, records, pkey, nlparts, bend) in enumerate(cases):
            with self.subTest(what):
                oid = 400 + n
                self.load_versioned(oid, keys, records, pkey_cols=pkey, nlparts=nlparts, bend=bend)
                self.host.wait_response(oid, h.RSP_LDABT)
        # The node keeps running and loads a good table.
        self.load_versioned(450, keys, good)
        self.host.wait_response(450, h.RSP_LDD)
        self.assertTrue(self.node.running)

    def test_a_load_of_plain_data_packets_into_a_transaction_table_is_refused(self):
        # Its rows are read through the update units that versioned packets carry: the rows of a
        # plain data packet would be stored and never read, so the load is refused.
        for oid, versioned_first in ((460, False), (461, True)):
            with self.subTest(versioned_first=versioned_first):
                self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,), nlparts=1)
                if versioned_first:
                    chunk = h.build_chunk(self.cid, columns(), rows_for(range(100)), VB)
                    self.host.send(h.ver_packet(oid, [h.ChangeRecord(1, 1, 100)], chunk, h.CHTY_APPEND)[0])
                chunk = h.build_chunk(self.cid, columns(), rows_for(range(100, 200)), VB)
                self.host.send(h.rel_packet(oid, chunk))
                self.host.end_load(oid)
                self.host.wait_response(oid, h.RSP_LDABT)
                self.host.settle(0.3)
                self.assertEqual([r.rtype for r in self.host.responses(oid)], [h.RSP_LDABT])
        self.assertTrue(self.node.running)


NAME = 20   # bytes of the padded string column's longest value


def name_for(k):
    """Names of 0 to NAME bytes, bytes above 0x7f among them."""
    return bytes((0x61 + (k * 7 + i) % 26) if i % 5 else 0xe9 for i in range(k % (NAME + 1)))


class PaddedStringTransactionTest(nc.ChangeCase):
    """Transaction tables with a padded string column, by row id and by key (over an integer
    column and over the string column): loaded, changed (inserts, replacements, deletes, a
    unit grown past 100 rows sorted by key and split), collected and read back."""
    CORES = 4
    READS_BACK = False
    gc = TransactionTestCase.gc
    run_plan = TransactionTestCase.run_plan

    def string_columns(self, change=False):
        cols = [h.IntegerColumn(8), h.PaddedColumn(NAME), h.IntegerColumn(8)]
        return cols + [h.IntegerColumn(1)] if change else cols

    def load(self, oid, units, pkey_cols):
        """Loads units (lists of rows) as units 1, 2, ... at snapshot 1."""
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=pkey_cols, nlparts=1)
        rows = [r for u in units for r in u]
        chunk = h.build_chunk(self.cid, self.string_columns(), rows, VB)
        records = [h.ChangeRecord(i + 1, 1, len(u)) for i, u in enumerate(units)]
        packet, _ = h.ver_packet(oid, records, chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_load(oid)
        self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT)

    def change(self, oid, txid, records, rows):
        """One change message of records [(uuid, scn, rows)] and its rows (with change types)."""
        self.host.begin_update(oid, txid, direct_load=False)
        chunk = h.build_chunk(self.cid, self.string_columns(change=True), rows, VB)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(u, scn, n, txid=txid) for u, scn, n in records],
                                 chunk, h.CHTY_UPDATE)
        self.host.send(packet)
        self.host.send(h.update_sync(oid))
        applied(self, oid, max(scn for _, scn, _ in records))

    def scan(self, qid, oid, scn):
        plan = pi.ScanPlan()
        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 8 * (NAME + pi.PVAR_LENGTH_BYTES), padded=True),
                pi.ResultCol(3, 64)]
        op = plan.send_result([(oid, cols)])
        plan.task([op], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        return collections.Counter(self.run_plan(qid, plan, scn))

    def expect_rows(self, qid, oid, scn, rows):
        self.assertEqual(self.scan(qid, oid, scn), collections.Counter(rows))

    def finish(self, oid, gcs):
        stats = self.gc(oid, 0, 100, count=gcs)
        self.assertEqual(stats['cp_status'], h.CP_STATUS_OK, self.node.tail())
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD)
        self.assertTrue(self.node.running)

    def test_changes_by_row_id_move_the_strings_with_their_rows(self):
        self.query = QueryClient(self.node)
        self.endpoints.append(self.query)
        oid = 311
        unit1 = [(k, name_for(k), 1000000 + k) for k in range(0, 1000, 10)]
        unit2 = [(k, name_for(k), 1000000 + k) for k in range(1000, 1500, 10)]
        self.load(oid, [unit1, unit2], pkey_cols=())
        # At 10, unit 1 in no order: 40 rows renamed (full-width and empty names among them),
        # 20 removed, 30 inserted between and around the stored row ids; unit 3 is new.
        renamed = {1000000 + k: (k, b'r' * (k % (NAME + 1)), 1000000 + k) for k in range(0, 400, 10)}
        removed = [1000000 + k for k in range(400, 600, 10)]
        inserted = [(k, name_for(k + 3), 1000000 + k) for k in range(5, 300, 10)]
        change_rows = ([r + (REPLACE,) for r in renamed.values()] +
                       [(0, b'gone', rid, DELETE) for rid in removed] +
                       [r + (INSERT,) for r in inserted])
        change_rows.reverse()
        unit3 = [(k, name_for(k), 1000000 + k) for k in range(7000, 7010)]
        self.change(oid, 5, [(1, 10, len(change_rows)), (3, 10, len(unit3))],
                    change_rows + [r + (REPLACE,) for r in unit3])
        before = unit1 + unit2
        after = ([renamed.get(r[2], r) for r in unit1 if r[2] not in removed] + inserted +
                 unit2 + unit3)
        self.expect_rows(430, oid, 9, before)
        self.expect_rows(431, oid, 10, after)
        # At 12 the renamed rows change again: their strings stayed with their row ids.
        again = [(k, name_for(k + 1), rid) for rid, (k, _, _) in list(renamed.items())[:10]]
        self.change(oid, 5, [(1, 12, len(again))], [r + (REPLACE,) for r in again])
        by_rid = {r[2]: r for r in after}
        by_rid.update({r[2]: r for r in again})
        self.expect_rows(432, oid, 12, by_rid.values())
        self.expect_rows(433, oid, 10, after)
        self.finish(oid, 1)

    def key_changes(self, oid, key_of, pkey_cols):
        """A table by key: two units of 80 rows, 30 inserts into the first (which grows to 110
        rows and is sorted and split), replacements and deletes in both, then changes of rows
        of each piece the split made. key_of(row) is the row's key; rows of a record go in
        key order."""
        self.query = QueryClient(self.node)
        self.endpoints.append(self.query)

        def named(k):
            return (k, name_for(k)[:NAME - 5] + b'%05d' % k, 1000000 + k)

        def bump(r, tag):
            # A replacement keeps the key and the row id and changes the other column.
            k, n, rid = r
            return (k, tag + n[:NAME - len(tag)], rid) if pkey_cols == (0,) else (k + tag[0], n, rid)

        rows = sorted((named(k) for k in range(0, 1600, 10)), key=key_of)
        self.load(oid, [rows[:80], rows[80:]], pkey_cols=pkey_cols)
        lo, hi = key_of(rows[0]), key_of(rows[79])
        inserted = [r for r in map(named, range(5, 3000, 10)) if lo < key_of(r) < hi][:30]
        self.assertEqual(len(inserted), 30)   # 80 + 30 - 5 deleted: unit 1 passes 100 rows
        replaced = {r[2]: bump(r, b'new ') for r in rows[10:160:15]}
        deleted = {r[2] for r in rows[3:160:17]} - set(replaced)
        change = ([r + (INSERT,) for r in inserted] +
                  [r + (REPLACE,) for r in replaced.values()] +
                  [r + (DELETE,) for r in rows if r[2] in deleted])
        change.sort(key=key_of)
        self.change(oid, 5, [(0, 10, len(change))], change)
        after = [replaced.get(r[2], r) for r in rows if r[2] not in deleted] + inserted
        self.expect_rows(440, oid, 9, rows)
        self.expect_rows(441, oid, 10, after)
        stats = self.gc(oid, 0, 10)
        self.assertEqual(stats['cp_status'], h.CP_STATUS_OK, self.node.tail())
        # At 12: one row of every 9 of the key order replaced, one of every 13 deleted: rows
        # of each piece of the split unit and of unit 2, found through the key trees.
        after.sort(key=key_of)
        renamed = {r[2]: bump(r, b'again ') for r in after[::9]}
        gone = {r[2] for r in after[4::13]} - set(renamed)
        change = ([r + (REPLACE,) for r in renamed.values()] +
                  [r + (DELETE,) for r in after if r[2] in gone])
        change.sort(key=key_of)
        self.change(oid, 5, [(0, 12, len(change))], change)
        final = [renamed.get(r[2], r) for r in after if r[2] not in gone]
        self.expect_rows(442, oid, 12, final)
        self.expect_rows(443, oid, 10, after)
        self.finish(oid, 2)

    def test_changes_by_an_integer_key_move_the_strings_with_their_rows(self):
        self.key_changes(312, lambda r: r[0], (0,))

    def test_changes_by_a_string_key_find_and_order_rows_by_the_strings(self):
        # The keys' order is the binary one of their bytes, as Python orders bytes.
        self.key_changes(313, lambda r: r[1], (1,))


if __name__ == '__main__':
    unittest.main()
