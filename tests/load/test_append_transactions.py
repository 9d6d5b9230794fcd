"""Appends by transaction: their rows become visible when the transaction commits, never
when it aborts.

A transaction table by row id (change_fixture's 20 rows in partition 0) gets appends of
transactions that end in each way the host may end one: aborted after its update's end,
committed with one end for appends to two tables, committed before its update's end, and
spread over partitions the table has not had, one of them taken again by a later
transaction. Appends that cannot be stored whole fail whole, answered LDABT with the table as
it was: one carrying a plain (unversioned) data packet or a versioned one that names no
transaction, one whose transaction ends with a status that is neither a commit nor an abort, and
one still open when its table is unloaded (then
loaded again), whose end must not reach the new table. One committed but not merged yet, its
deserializer still running or its merge waiting behind change messages to another table, is
merged and answered UPDATED before an unload sent behind it, and nothing of it reaches the table
loaded again.
After each answer the tables are scanned by chunk, by partition and whole, on one core and on
every core, at the newest snapshot and at one before the commit; every scan must end with
status OK and read exactly the rows committed up to its snapshot.
"""

import unittest

import change_fixture as cf
import host_client as h
import node_cases as nc
import plan_image as pi
import visk as v
from change_fixture import columns, row

A, B = 5601, 5602
MESSAGES = 40   # change messages of 1000 rows sent before an append's transaction end
NEWEST = 1 << 40
# The node's lines of which came last to an append, its transaction's end or its deserializer's end.
LATE, EARLY = 'Commit signal was waiting for work done', 'DLA was waiting for commit signal'
READS = [(gran, ddop) for gran in (pi.GRAN_CHUNK, pi.GRAN_PART, pi.GRAN_REL) for ddop in (pi.DDOP_ONE, pi.DDOP_ALL)]


def rows_of(keys):
    return [row(k) for k in keys]


class AppendTransactions(nc.ChangeCase):
    CORES = 2

    def setUp(self):
        super().setUp()
        self.updated = {}
        self.answers = {}
        for oid in (A, B):
            self.load_table(oid, by_key=False)
            self.wait_loaded(oid)

    def append(self, oid, txid, scn, keys, unit, pid=0, host=None):
        """One versioned chunk of the rows of keys, update unit `unit` of partition pid."""
        chunk = h.build_chunk(self.cid, columns(), rows_of(keys), cf.VB)
        record = h.ChangeRecord(unit, scn, len(keys), txid=txid)
        (host or self.host).send(h.ver_packet(oid, [record], chunk, h.CHTY_APPEND, pid=pid)[0])

    def next_answer(self, oid, host=None):
        """The kind (UPDATED or LDABT) of the next answer oid hears (on host)."""
        host = host or self.host
        n = self.answers.get((oid, host), 0)
        got = host.listener.wait(
            lambda: [r for r in host.responses(oid) if r.rtype in (h.RSP_UPDATED, h.RSP_LDABT)][n:],
            cf.WAIT, f'answer {n + 1} for oid {oid}', describe=self.node.tail)
        self.answers[oid, host] = n + 1
        return got[0].rtype

    def commit(self, oid, txid, scn, keys, unit):
        """A whole append of keys, committed; its answer."""
        self.host.begin_update(oid, txid, direct_load=True)
        self.append(oid, txid, scn, keys, unit)
        self.host.end_update(oid, txid)
        self.host.end_trans(txid, scn)
        return self.next_answer(oid)

    def wait_updated(self, oid):
        self.updated[oid] = self.updated.get(oid, 0) + 1
        self.host.wait_response(oid, h.RSP_UPDATED, timeout=cf.WAIT, count=self.updated[oid])

    def assert_rows(self, oid, rows, scn=NEWEST, what=''):
        """Every read of oid at scn gives exactly rows."""
        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
        for gran, ddop in READS:
            with self.subTest(what, oid=oid, scn=scn, gran=gran, ddop=ddop):
                plan = pi.ScanPlan()
                op = plan.send_result([(oid, cols)])
                plan.task([op], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
                qid = self.next_qid
                self.next_qid += 1
                self.query.send_query(qid, plan, scn=scn)
                end = self.query.wait_end(qid, timeout=cf.WAIT)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                got = cf.as_result(r for pk in self.query.results(qid) for r in pk.rows)
                self.assertEqual(got, cf.as_result(rows))

    def test_an_aborted_append_leaves_the_table_as_it_was(self):
        base = list(cf.TABLE)
        self.host.begin_update(A, 100, direct_load=True)
        self.append(A, 100, 50, range(5000, 5010), 10)
        self.append(A, 100, 50, range(5100, 5105), 11, pid=2)
        self.host.end_update(A, 100)
        self.assert_rows(A, base, what='before the transaction ends')
        self.host.end_trans(100, 50, aborted=1)
        self.wait_updated(A)
        self.assert_rows(A, base, what='aborted')
        # The table takes the next transaction's append, into the partition the aborted one
        # would have made.
        self.host.begin_update(A, 101, direct_load=True)
        self.append(A, 101, 60, range(6000, 6004), 12, pid=2)
        self.host.end_update(A, 101)
        self.host.end_trans(101, 60)
        self.wait_updated(A)
        self.assert_rows(A, base + rows_of(range(6000, 6004)), what='committed after the abort')

    def test_an_append_of_no_rows_adds_nothing(self):
        # A transaction that sends no packet, one of a chunk of no rows, and one whose chunk of
        # no rows comes beside a chunk of rows: each is answered (or refused whole) and the
        # table holds the rows committed, once; a later append still goes in.
        base = list(cf.TABLE)
        cases = [('no packet', []), ('a chunk of no rows', [[]]),
                 ('a chunk of no rows, then one of rows', [[], [7100, 7101]]),
                 ('a chunk of rows, then one of no rows', [[7200, 7201, 7202], []])]
        for n, (what, chunks) in enumerate(cases):
            txid, scn = 300 + n, 70 + n
            with self.subTest(what):
                self.host.begin_update(A, txid, direct_load=True)
                for k, keys in enumerate(chunks):
                    self.append(A, txid, scn, keys, 30 + 4 * n + k)
                self.host.end_update(A, txid)
                self.host.end_trans(txid, scn)
                if self.next_answer(A) == h.RSP_UPDATED:
                    base += rows_of(k for keys in chunks for k in keys)
                self.assert_rows(A, base, what=what)
        self.assertEqual(self.commit(A, 400, 90, range(7300, 7303), 60), h.RSP_UPDATED)
        self.assert_rows(A, base + rows_of(range(7300, 7303)), what='the append after them')

    def test_one_transaction_appends_to_two_tables(self):
        base = list(cf.TABLE)
        a, b = base + rows_of(range(6000, 6005)), base + rows_of(range(7000, 7007))
        self.host.begin_update(A, 101, direct_load=True)
        self.host.begin_update(B, 101, direct_load=True)
        self.append(A, 101, 60, range(6000, 6005), 11)
        self.append(B, 101, 60, range(7000, 7007), 11)
        self.host.end_update(A, 101)
        self.host.end_update(B, 101)
        self.assert_rows(A, base, what='before the transaction ends')
        self.host.end_trans(101, 60)
        self.wait_updated(A)
        self.wait_updated(B)
        self.assert_rows(A, a, what='committed')
        self.assert_rows(B, b, what='committed')
        self.assert_rows(B, base, scn=55, what='before the commit')
        # Aborted, neither table keeps its append.
        self.host.begin_update(A, 102, direct_load=True)
        self.host.begin_update(B, 102, direct_load=True)
        self.append(A, 102, 70, range(8000, 8005), 12)
        self.append(B, 102, 70, range(9000, 9005), 12, pid=1)
        self.host.end_update(A, 102)
        self.host.end_update(B, 102)
        self.host.end_trans(102, 70, aborted=1)
        self.wait_updated(A)
        self.wait_updated(B)
        self.assert_rows(A, a, what='aborted')
        self.assert_rows(B, b, what='aborted')

    def test_a_transaction_may_end_before_its_update(self):
        base = list(cf.TABLE)
        self.host.begin_update(A, 103, direct_load=True)
        self.append(A, 103, 80, range(10000, 10003), 13)
        self.append(A, 103, 80, range(10100, 10110), 14, pid=3)
        self.host.end_trans(103, 80)
        self.assert_rows(A, base, what='before the update ends')
        self.host.end_update(A, 103)
        self.wait_updated(A)
        self.assert_rows(A, base + rows_of(range(10000, 10003)) + rows_of(range(10100, 10110)), what='committed')
        self.assert_rows(A, base, scn=79, what='before the commit')

    def test_a_transaction_end_ends_only_the_appends_of_its_own_connection(self):
        # Two hosts whose transactions have the same number append to A and B: each one's end
        # stores or drops its own append alone (the first commit stored the other host's
        # append too, which that host then aborted).
        other = h.HostClient(self.node, inst_id=2)
        self.endpoints.append(other)
        table = {A: list(cf.TABLE), B: list(cf.TABLE)}
        for txid, scn, first in ((600, 60, self.host), (601, 70, other)):
            second = other if first is self.host else self.host
            keys = {A: range(20000 + txid, 20005 + txid), B: range(30000 + txid, 30003 + txid)}
            with self.subTest(committed_first='host 1' if first is self.host else 'host 2'):
                self.host.begin_update(A, txid, direct_load=True)
                other.begin_update(B, txid, direct_load=True)
                self.append(A, txid, scn, keys[A], txid)
                self.append(B, txid, scn, keys[B], txid, host=other)
                self.host.end_update(A, txid)
                other.end_update(B, txid)
                mine, theirs = (A, B) if first is self.host else (B, A)
                first.end_trans(txid, scn)
                self.assertEqual(self.next_answer(mine, first), h.RSP_UPDATED, self.node.tail())
                table[mine] += rows_of(keys[mine])
                self.assert_rows(theirs, table[theirs], what='the other transaction still open')
                self.assert_rows(mine, table[mine], what='committed')
                second.end_trans(txid, scn, aborted=1)
                self.assertEqual(self.next_answer(theirs, second), h.RSP_UPDATED, self.node.tail())
                self.assert_rows(theirs, table[theirs], what='aborted')
        self.assertIn('Transaction end for transaction 600 refused for rel', self.node.log())

    def test_appends_that_cannot_be_stored_whole_fail_whole(self):
        base = list(cf.TABLE)
        plain = h.rel_packet(A, h.build_chunk(self.cid, columns(), rows_of(range(11100, 11103)), cf.VB))
        # (what, what the host sends between the append's first rows and its update end, the
        # status of its transaction end)

        def oversized(txid, scn):
            # A change packet in a frame over the node's largest message (1 MiB with its
            # 16-byte header): the node keeps only its head.
            chunk = h.build_chunk(self.cid, columns(), rows_of(range(11300, 11303)), cf.VB)
            packet = h.ver_packet(A, [h.ChangeRecord(29, scn, 3, txid=txid)], chunk, h.CHTY_APPEND)[0]
            size = (1 << 20) + 1 - 16
            self.host.send_raw_frame(h.load_message(h.patched(packet + bytes(size - len(packet)), 24, '<I', size)))

        def narrow(txid, scn):
            # A change packet of the key and value columns only: a scan of the row ids would
            # find no vector in its chunk.
            keys = range(11400, 11403)
            chunk = h.build_chunk(self.cid, columns()[:2], [r[:2] for r in rows_of(keys)], cf.VB)
            self.host.send(h.ver_packet(A, [h.ChangeRecord(28, scn, 3, txid=txid)], chunk, h.CHTY_APPEND)[0])

        def of_no_transaction(**record):
            # A versioned packet of rows whose change record names no transaction, as a load's.
            def send(txid, scn):
                chunk = h.build_chunk(self.cid, columns(), rows_of(range(11500, 11503)), cf.VB)
                self.host.send(h.ver_packet(A, [h.ChangeRecord(27, scn, 3, **record)], chunk,
                                            h.CHTY_APPEND)[0])
            return send

        cases = [
            ('a plain data packet among its rows', lambda txid, scn: self.host.send(plain), 0),
            ('a change packet of no transaction count among its rows',
             of_no_transaction(txid=0, ntrans=0), 0),
            ('a change packet of transaction 0 among its rows', of_no_transaction(txid=0), 0),
            ('its transaction ends of unknown status', lambda txid, scn: None, 2),
            ('a change packet larger than the node takes among its rows', oversized, 0),
            ('a change packet of fewer columns than its others among its rows', narrow, 0),
        ]
        for n, (what, between, status) in enumerate(cases):
            with self.subTest(what):
                txid, scn = 200 + 2 * n, 100 + 10 * n
                self.host.begin_update(A, txid, direct_load=True)
                self.append(A, txid, scn, range(11000, 11005), 20 + 2 * n)
                between(txid, scn)
                self.append(A, txid, scn, range(11200, 11202), 21 + 2 * n, pid=1)
                self.host.end_update(A, txid)
                self.host.end_trans(txid, scn, aborted=status)
                self.assertEqual(self.next_answer(A), h.RSP_LDABT, self.node.tail())
                self.assert_rows(A, base, what=what)
                # The table takes the next append.
                self.assertEqual(self.commit(A, txid + 1, scn + 5, range(12000 + 10 * n, 12002 + 10 * n),
                                             40 + n), h.RSP_UPDATED, self.node.tail())
                base += rows_of(range(12000 + 10 * n, 12002 + 10 * n))
                self.assert_rows(A, base, what=f'{what}: the next append')
        self.assertTrue('Transaction end for transaction 206 refused' in self.node.log(), self.node.tail())

    def test_an_append_of_other_columns_than_the_table_is_refused_whole(self):
        # Every chunk of the append agrees with its others, not with the table's: fewer columns,
        # then more.
        base = list(cf.TABLE)
        shapes = [('fewer', columns()[:2], lambda r: r[:2]),
                  ('more', columns() + [h.IntegerColumn(4)], lambda r: r + (7,))]
        for n, (what, cols, cut) in enumerate(shapes):
            with self.subTest(what):
                txid, scn = 700 + 2 * n, 300 + 10 * n
                self.host.begin_update(A, txid, direct_load=True)
                for k, keys in enumerate((range(13000, 13004), range(13100, 13102))):
                    chunk = h.build_chunk(self.cid + k, cols, [cut(r) for r in rows_of(keys)], cf.VB)
                    record = h.ChangeRecord(70 + 4 * n + k, scn, len(keys), txid=txid)
                    self.host.send(h.ver_packet(A, [record], chunk, h.CHTY_APPEND)[0])
                self.host.end_update(A, txid)
                self.host.end_trans(txid, scn)
                self.assertEqual(self.next_answer(A), h.RSP_LDABT, self.node.tail())
                self.assertIn(f'Append to rel {A} refused', self.node.log())
                self.assert_rows(A, base, what=what)
                self.assertEqual(self.commit(A, txid + 1, scn + 5, range(14000 + 10 * n, 14002 + 10 * n),
                                             90 + n), h.RSP_UPDATED, self.node.tail())
                base += rows_of(range(14000 + 10 * n, 14002 + 10 * n))
                self.assert_rows(A, base, what=f'{what}: the next append')

    def test_an_unload_gives_up_the_append_open_on_its_table(self):
        self.host.begin_update(A, 300, direct_load=True)
        self.append(A, 300, 150, range(13000, 13005), 30)
        self.host.end_update(A, 300)
        self.host.unload(A)
        self.host.wait_response(A, h.RSP_UNLDD, timeout=cf.WAIT)
        self.assertEqual([r.rtype for r in self.host.responses(A)], [h.RSP_LDD, h.RSP_LDABT, h.RSP_UNLDD],
                         self.node.tail())
        self.answers[A, self.host] = 1
        self.load_table(A, by_key=False)
        self.host.wait_response(A, h.RSP_LDD, timeout=cf.WAIT, count=2)
        # Its transaction's end reaches nothing of the new table, which takes the next append.
        self.host.end_trans(300, 150)
        self.assertEqual(self.commit(A, 301, 160, range(14000, 14003), 31), h.RSP_UPDATED, self.node.tail())
        self.assert_rows(A, list(cf.TABLE) + rows_of(range(14000, 14003)), what='loaded again')
        self.assertEqual([r.rtype for r in self.host.responses(A)].count(h.RSP_LDABT), 1)

    def unload_and_load_again(self):
        """Unloads A and loads it again while its committed append is pending: the append is
        stored and answered first, as the host committed it before the unload."""
        self.host.unload(A)
        self.load_table(A, by_key=False)
        self.assertEqual(self.next_answer(A), h.RSP_UPDATED, self.node.tail())
        self.host.wait_response(A, h.RSP_LDD, timeout=cf.WAIT, count=2)

    def assert_done_before_unload_and_table_fresh(self, txid, scn, unit):
        """The append was answered before the unload, A holds its new load only, and takes the
        next append."""
        got = [r.rtype for r in self.host.responses(A)]
        self.assertEqual(got, [h.RSP_LDD, h.RSP_UPDATED, h.RSP_UNLDD, h.RSP_LDD], self.node.tail())
        self.assert_rows(A, list(cf.TABLE), what='loaded again')
        self.assertEqual(self.commit(A, txid, scn, range(14000, 14003), unit), h.RSP_UPDATED, self.node.tail())
        self.assert_rows(A, list(cf.TABLE) + rows_of(range(14000, 14003)), what='the next append')

    def test_an_unload_waits_for_the_append_committed_while_its_deserializer_still_runs(self):
        # Many packets of one chunk id hold one deserializer busy, so the transaction's end and
        # the unload come while it still works: the unload and the new load wait for the append,
        # and nothing of it reaches the table loaded again.
        chunk = h.build_chunk(self.cid, columns(), rows_of(range(20000, 22000)), cf.VB)
        self.host.begin_update(A, 310, direct_load=True)
        for unit in range(400):
            record = h.ChangeRecord(1000 + unit, 170, 2000, txid=310)
            self.host.send(h.ver_packet(A, [record], chunk, h.CHTY_APPEND)[0])
        self.host.end_update(A, 310)
        self.host.end_trans(310, 170)
        self.unload_and_load_again()
        v.wait_until(lambda: self.node.count(LATE) + self.node.count(EARLY) > 0, cf.WAIT,
                     'the append ended in the log', describe=self.node.tail)
        self.assertEqual(self.node.count(EARLY), 0, 'the deserializer ended before the transaction did')
        self.assert_done_before_unload_and_table_fresh(311, 180, 31)

    def test_an_unload_waits_for_the_append_whose_merge_waits_behind_changes(self):
        # Change messages to B, sent before the append's transaction ends, come before its merge
        # on the tables' owner core: the unload of A comes while the merge waits behind them.
        # The unload waits for the merge, and nothing of the append reaches the table loaded
        # again.
        self.host.begin_update(A, 320, direct_load=True)
        self.append(A, 320, 190, range(23000, 23003), 40)
        self.host.end_update(A, 320)
        inserted = [[row(k) for k in range(100000 + 1000 * i, 101000 + 1000 * i)] for i in range(MESSAGES)]
        changes = [self.change_packet(B, [h.ChangeRecord(100 + i, 190, len(rows))], columns() + [cf.ChangeType1()],
                                      [r + (cf.INSERT,) for r in rows])[0] for i, rows in enumerate(inserted)]
        for i, packet in enumerate(changes):
            self.send_change(B, packet, txid=2000 + i)
        self.host.end_trans(320, 190)
        self.unload_and_load_again()
        # Its deserializer was done before the transaction's end, so that its merge was queued
        # then, and the unload came while it waited.
        self.assertEqual((self.node.count(EARLY), self.node.count(LATE)), (1, 0), 'the deserializer ended late')
        self.assert_rows(B, list(cf.TABLE) + [r for rows in inserted for r in rows], what='changed')
        self.assert_done_before_unload_and_table_fresh(321, 200, 41)


if __name__ == '__main__':
    unittest.main()
