"""Change messages, collections and appends a host sends right behind a table's load or append,
without waiting for its answer, meet the table as that load or append left it.

Each case sends its whole stream back to back (one write), then waits for every answer: the
load's LDD, each append's UPDATED, the collection's GCD (change processing goes on). A scan at a
snapshot above every one sent then reads the model: the loaded rows, each committed append, and
every change message applied in the order sent (a change may name a unit the append before it
made). Tables by row id and by primary key, on 1 and 4 cores and on a node of three.

- behind a load: the change begin, a change of a loaded row and a collection, sent behind the
  load's end; a re-encode command (with a collection behind it, whose answer says it was taken);
- an append behind a load, of a table of one logical partition and of three (the append's unit
  in the last), and of a plain table;
- behind an append: a change of a row of the append's unit sent behind its transaction end,
  also when that end comes before the update's end (the change between the two);
- two appends with a change of each one's unit behind it: the second append's end comes while
  the first change still waits, and takes its turn behind it;
- an append whose host connection ends between its transaction end and its update end: given
  up, and a change to the table behind it is not held for it;
- an unload behind an append and its change: the table and what was sent for it go; a new load
  under the oid reads only its own rows;
- an unload behind a committed append its deserializers still work on, and a new load and a
  collection behind the unload: the append is answered UPDATED (its host committed it), then the
  unload, then the new load, which reads only its own rows;
- an unload right behind a change and a collection of the table (and a collection alone): the
  collection runs on the table with the change applied, answered as on a twin table that is
  not unloaded, before the unload's UNLDD; a new load and a collection sent behind the unload
  wait for it, and the new table reads only its own rows;
- an append begun behind an unload and a new load of the table of three logical partitions
  (the unload waiting behind a committed append, or behind change messages of another table):
  its rows in the last partition are stored, not refused by the old table's one partition;
- a collection between an append's update end and its transaction end: answered before the
  append, and one behind the transaction end after it.
"""

import struct
import unittest

import host_client as h
import node_cases as nc
from change_fixture import (REPLACE, TABLE, UNITS, VB, WAIT, ChangeType1, as_result, columns, pi,
                            row)

SCAN_SCN = 1 << 40
LOAD_UNITS = 4000     # units of 10 rows: a load the deserializers take a while over
BIG = [row(k) for k in range(0, 10 * LOAD_UNITS)]


class PipelinedMessages(nc.ChangeCase):
    CORES = 4
    DATA_NOTES = False

    def load_packets(self, oid, rows, by_key, per_packet=10000, nlparts=1):
        """The load of rows in units of 10, unit u in logical partition u % nlparts."""
        packets = [h.ldbgn(oid, self.host.nw_name, self.host.fg_id, self.host.inst_id,
                           pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (), nlparts=nlparts)]
        for n, at in enumerate(range(0, len(rows), per_packet)):
            part = rows[at:at + per_packet]
            units = [h.ChangeRecord(1 + (at + i) // 10, 1, 10, lpid=(1 + (at + i) // 10) % nlparts)
                     for i in range(0, len(part), 10)]
            packets.append(h.ver_packet(oid, units, h.build_chunk(self.cid + n, columns(), part, VB),
                                        h.CHTY_APPEND)[0])
        return packets + [h.ldend(oid)]

    def change(self, oid, by_key, unit, new, scn, txid):
        """The change begin and a message replacing one row (of unit, by row id) with new."""
        record = h.ChangeRecord(0 if by_key else unit, scn, 1)
        packet = self.change_packet(oid, [record], columns() + [ChangeType1()], [new + (REPLACE,)])[0]
        return [h.update_bgn(oid, txid, self.host.nw_name, self.host.fg_id, self.host.inst_id,
                             direct_load=False), packet]

    def append(self, oid, unit, rows, scn, txid, lpid=0):
        chunk = h.build_chunk(self.cid, columns(), rows, VB)
        return [h.update_bgn(oid, txid, self.host.nw_name, self.host.fg_id, self.host.inst_id),
                h.ver_packet(oid, [h.ChangeRecord(unit, scn, len(rows), txid=txid, lpid=lpid)],
                             chunk, h.CHTY_APPEND)[0],
                h.update_end(oid, txid), h.endtrans(txid, scn)]

    @staticmethod
    def reencode(oid):
        """A re-encode command giving the table an empty target encoding."""
        return [h.command(h.RENC, oid, body=struct.pack('<HH4x', 0, 0))]

    def collection(self, oid, scn):
        self.next_gc[oid] += 1
        return [h.gc_command(oid, 0, scn, self.host.nw_name, self.host.fg_id, self.host.inst_id)]

    def send_all(self, packets):
        with self.host.one_write():
            for p in packets:
                self.host.send(p)

    def answers(self, oid):
        return [r.name for r in self.host.responses(oid)]

    def assert_reads(self, oid, want):
        got = self.scan_at(oid, SCAN_SCN)
        self.assertEqual(got, want, f'read {sorted(got - want)[:5]}, missing {sorted(want - got)[:5]}\n'
                         + self.node.tail())

    def test_a_change_behind_a_load(self):
        for by_key in (False, True):
            with self.subTest(by_key=by_key):
                oid = 861 + by_key
                new = row(BIG[5][0], 77, BIG[5][2])
                self.send_all(self.load_packets(oid, BIG, by_key) +
                              self.change(oid, by_key, 1, new, 10, 100) + self.collection(oid, 10))
                self.wait_loaded(oid)
                self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
                self.assert_reads(oid, as_result([new] + BIG[:5] + BIG[6:]))
                self.assertEqual(self.answers(oid), ['LDD', 'GCD'])

    def test_a_reencode_behind_a_load(self):
        # Sent before the load was answered, it is the load's table it re-encodes: taken, not
        # refused for a table not there yet.
        for by_key in (False, True):
            with self.subTest(by_key=by_key):
                oid = 863 + by_key
                self.send_all(self.load_packets(oid, BIG, by_key) + self.reencode(oid) +
                              self.collection(oid, 10))
                self.wait_loaded(oid)
                self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
                self.assertEqual(self.answers(oid), ['LDD', 'GCD'])
                self.assertEqual(self.node.count(f'Re-encode command for rel {oid}'), 0,
                                 self.node.tail())
                self.assert_reads(oid, as_result(BIG))

    def test_an_append_behind_a_load(self):
        # Its merge waits for the load: the append is answered UPDATED, not refused for a table
        # that is not there yet. Its unit is checked against the logical partitions of the table
        # being loaded, also while its packet is read before that load has published the table:
        # taken in the last of them, refused whole past it.
        cases = [(by_key, nlparts, lpid) for nlparts, lpid in ((1, 0), (3, 2), (3, 3))
                 for by_key in (False, True)]
        for n, (by_key, nlparts, lpid) in enumerate(cases):
            with self.subTest(by_key=by_key, nlparts=nlparts, lpid=lpid):
                oid = 865 + n
                taken = lpid < nlparts
                rows = [row(k, k, 9000000 + k) for k in range(100000, 100010)]
                self.send_all(self.load_packets(oid, BIG, by_key, nlparts=nlparts) +
                              self.append(oid, LOAD_UNITS + 1, rows, 10, 900, lpid=lpid))
                self.host.listener.wait(lambda: self.host.responses(oid)[1:], WAIT,
                                        "the append's answer")
                self.assertEqual(self.answers(oid), ['LDD', 'UPDATED' if taken else 'LDABT'],
                                 self.node.tail())
                self.assert_reads(oid, as_result(BIG + rows if taken else BIG))

    def test_an_append_behind_a_load_of_a_plain_table(self):
        # A plain table's append is its rows, whatever logical partition its change record names:
        # taken behind the load as after its answer.
        packets = lambda oid: ([h.ldbgn(oid, self.host.nw_name, self.host.fg_id, self.host.inst_id)] +
                               [h.rel_packet(oid, c) for c in h.Table(columns(), BIG).chunks(5000, VB)] +
                               [h.ldend(oid)])
        rows = [row(k, k, 9000000 + k) for k in range(100000, 100010)]
        for n, behind in enumerate((True, False)):
            with self.subTest(behind=behind):
                oid = 875 + n
                self.send_all(packets(oid))
                if not behind:
                    self.wait_loaded(oid)
                self.send_all(self.append(oid, 5, rows, 10, 950 + n, lpid=1))
                self.host.listener.wait(lambda: self.host.responses(oid)[1:], WAIT,
                                        "the append's answer")
                self.assertEqual(self.answers(oid), ['LDD', 'UPDATED'], self.node.tail())
                self.assert_reads(oid, as_result(BIG + rows))

    def test_changes_behind_appends(self):
        # (appends, each one's change right behind it) then a collection.
        for by_key in (False, True):
            for appends in (1, 2):
                with self.subTest(by_key=by_key, appends=appends):
                    oid = 870 + 2 * appends + by_key
                    self.load_table(oid, by_key)
                    self.wait_loaded(oid)
                    want, stream = list(TABLE), []
                    for a in range(appends):
                        unit, scn = len(UNITS) + 1 + a, 10 + 20 * a
                        rows = [row(k, k, 5000 + k) for k in range(1000 + 100 * a, 1010 + 100 * a)]
                        new = row(rows[3][0], 55 + a, rows[3][2])
                        stream += (self.append(oid, unit, rows, scn, 900 + a) +
                                   self.change(oid, by_key, unit, new, scn + 10, 800 + a))
                        want += [new] + rows[:3] + rows[4:]
                    self.send_all(stream + self.collection(oid, 10 + 20 * appends))
                    self.host.wait_response(oid, h.RSP_UPDATED, timeout=WAIT, count=appends)
                    self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
                    self.assert_reads(oid, as_result(want))
                    self.assertEqual(self.answers(oid), ['LDD'] + ['UPDATED'] * appends + ['GCD'])

    def test_a_change_between_an_appends_transaction_end_and_its_update_end(self):
        # The host committed the append before it sent the change: the append's rows come first,
        # although its update end comes after the change.
        for by_key in (False, True):
            with self.subTest(by_key=by_key):
                oid = 877 + by_key
                self.load_table(oid, by_key)
                self.wait_loaded(oid)
                unit, txid = len(UNITS) + 1, 910
                rows = [row(k, k, 5000 + k) for k in range(1000, 1010)]
                new = row(rows[3][0], 66, rows[3][2])
                bgn, data, end, trans_end = self.append(oid, unit, rows, 10, txid)
                self.send_all([bgn, data, trans_end] + self.change(oid, by_key, unit, new, 20, 810) +
                              [end] + self.collection(oid, 20))
                self.host.wait_response(oid, h.RSP_UPDATED, timeout=WAIT)
                self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
                self.assert_reads(oid, as_result(list(TABLE) + [new] + rows[:3] + rows[4:]))
                self.assertEqual(self.answers(oid), ['LDD', 'UPDATED', 'GCD'])

    def test_an_append_committed_and_cut_before_its_update_end(self):
        # Its host's connection ends after the transaction's end, before the update's end: the
        # append can never be whole. It is given up (LDABT) rather than kept, and the changes
        # other hosts send to the table behind it are not held for it.
        oid = 879
        self.load_table(oid, by_key=False)
        self.wait_loaded(oid)
        cut = h.HostClient(self.node, fg_id=self.host.fg_id + 50)
        self.endpoints.append(cut)
        unit = len(UNITS) + 1
        rows = [row(k, k, 5000 + k) for k in range(1000, 1010)]
        _, data, _, trans_end = self.append(oid, unit, rows, 10, 930)
        for p in (h.update_bgn(oid, 930, cut.nw_name, cut.fg_id, cut.inst_id), data, trans_end):
            cut.send(p)
        cut.flush(1)
        cut.conn.close()
        cut.wait_response(oid, h.RSP_LDABT, timeout=WAIT)
        new = row(TABLE[3][0], 44, TABLE[3][2])
        self.send_all(self.change(oid, False, 1, new, 20, 820) + self.collection(oid, 20))
        self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
        self.assert_reads(oid, as_result([new] + TABLE[:3] + TABLE[4:]))
        self.assertEqual([r.name for r in cut.responses(oid)], ['LDABT'])

    def test_an_unload_behind_a_committed_append(self):
        # (the new load's data packet whole or cut short: cut, the new load is refused, never
        # answered LDD without its rows, though it waited behind the unload; then an append to
        # the new table, which the unload does not end, though it reaches the node first)
        for oid, cut, then in ((883, False, False), (884, True, False), (885, False, True)):
            with self.subTest(cut=cut, then_append=then):
                self.load_table(oid, by_key=False)
                self.wait_loaded(oid)
                # Many packets of one chunk id keep one deserializer busy past the unload.
                unit, txid, scn = len(UNITS) + 1, 920 + cut, 10
                rows = [row(k, k, 5000 + k) for k in range(1000, 3000)]
                chunk = h.build_chunk(self.cid, columns(), rows, VB)
                stream = [h.update_bgn(oid, txid, self.host.nw_name, self.host.fg_id,
                                       self.host.inst_id)]
                stream += [h.ver_packet(oid, [h.ChangeRecord(unit + i, scn, len(rows), txid=txid)],
                                        chunk, h.CHTY_APPEND)[0] for i in range(100)]
                fresh = [row(k, 3, 7000 + k) for k in range(0, 30)]
                late = [row(k, k, 9000 + k) for k in range(500, 510)]
                load = self.load_packets(oid, fresh, False)
                if cut:
                    load[1] = h.patched(load[1], 24, '<I', len(load[1]) + 8)  # size past the frame
                self.send_all(stream + [h.update_end(oid, txid), h.endtrans(txid, scn),
                                        h.unld(oid, self.host.nw_name, self.host.fg_id,
                                               self.host.inst_id)] +
                              load + (self.append(oid, 5, late, 20, 940) if then else []) +
                              ([] if cut else self.collection(oid, 30)))
                if cut:
                    self.host.wait_response(oid, h.RSP_LDABT, timeout=WAIT)
                    self.assertEqual(self.answers(oid), ['LDD', 'UPDATED', 'UNLDD', 'LDABT'])
                    status, _ = self.scan_result(self.send_scan(oid, SCAN_SCN))
                    self.assertNotEqual(status, pi.STATUS_OK, 'a refused load is no table')
                    continue
                self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT, count=2)
                self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
                self.assertEqual(self.answers(oid), ['LDD', 'UPDATED', 'UNLDD', 'LDD'] +
                                 ['UPDATED'] * then + ['GCD'])
                self.assert_reads(oid, as_result(fresh + late * then))

    def test_an_unload_behind_an_append_and_its_change(self):
        oid = 881
        self.load_table(oid, by_key=False)
        self.wait_loaded(oid)
        rows = [row(k, k, 5000 + k) for k in range(1000, 1010)]
        unit = len(UNITS) + 1
        self.send_all(self.append(oid, unit, rows, 10, 900) +
                      self.change(oid, False, unit, row(1003, 1, 5003), 20, 800) +
                      [h.unld(oid, self.host.nw_name, self.host.fg_id, self.host.inst_id)])
        self.host.wait_response(oid, h.RSP_UNLDD, timeout=WAIT)
        fresh = [row(k, 3, 7000 + k) for k in range(0, 30)]
        self.send_all(self.load_packets(oid, fresh, False) + self.collection(oid, 30))
        self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT, count=2)
        self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
        self.assert_reads(oid, as_result(fresh))
        self.assertTrue(self.node.running)


    def test_an_unload_behind_a_change_and_a_collection(self):
        # The twin gets the same stream without the unload: its answer is the reference. It is
        # sent first, by this host or by a second one (whose table the unload must not hold up).
        fresh = [row(k, 3, 7000 + k) for k in range(0, 30)]
        other = h.HostClient(self.node, inst_id=2)
        self.endpoints.append(other)
        cases = ((False, True, False, False), (True, True, False, False),
                 (False, False, False, False), (True, True, True, False), (False, True, True, True))
        for n, (by_key, changed, reload, two_hosts) in enumerate(cases):
            with self.subTest(by_key=by_key, changed=changed, reload=reload, two_hosts=two_hosts):
                oid, twin = 891 + 2 * n, 892 + 2 * n
                twin_host = other if two_hosts else self.host
                for host, o in ((self.host, oid), (twin_host, twin)):
                    host.begin_load(o, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                                    nlparts=1)
                    host.send(h.ver_packet(o, UNITS, h.build_chunk(self.cid, columns(), TABLE, VB),
                                           h.CHTY_APPEND)[0])
                    host.end_load(o)
                    host.wait_response(o, h.RSP_LDD, timeout=WAIT)
                new = row(TABLE[5][0], 77, TABLE[5][2])

                def stream(host, o):
                    record = h.ChangeRecord(0 if by_key else 1, 20, 1)
                    packet = self.change_packet(o, [record], columns() + [ChangeType1()],
                                                [new + (REPLACE,)])[0]
                    change = [h.update_bgn(o, 700 + n, host.nw_name, host.fg_id, host.inst_id,
                                           direct_load=False), packet]
                    # Collected up to the change's snapshot: the version it replaced goes.
                    return (change if changed else []) + [
                        h.gc_command(o, 30, 40, host.nw_name, host.fg_id, host.inst_id)]

                with twin_host.one_write():
                    for p in stream(twin_host, twin):
                        twin_host.send(p)
                self.send_all(stream(self.host, oid) +
                              [h.unld(oid, self.host.nw_name, self.host.fg_id, self.host.inst_id)] +
                              (self.load_packets(oid, fresh, False) + self.collection(oid, 50)
                               if reload else []))
                want = twin_host.wait_response(twin, h.RSP_GCD, timeout=WAIT).gc_stats
                self.host.wait_response(oid, h.RSP_UNLDD, timeout=WAIT)
                self.host.wait_response(oid, h.RSP_GCD, timeout=WAIT, count=1 + reload)
                self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT, count=1 + reload)
                got = [r.gc_stats for r in self.host.responses(oid) if r.rtype == h.RSP_GCD]
                self.assertEqual(want['cp_status'], h.CP_STATUS_OK, self.node.tail())
                self.assertEqual(got[0], want, self.node.tail())
                self.assertEqual(self.answers(oid),
                                 ['LDD', 'GCD', 'UNLDD'] + ['LDD', 'GCD'] * reload)
                if reload:
                    self.assertEqual(got[1]['cp_status'], h.CP_STATUS_OK, self.node.tail())
                    self.assert_reads(oid, as_result(fresh))
                self.assert_reads(twin, as_result([new] * changed + TABLE[:5] +
                                                  TABLE[5 + changed:]))


    def test_an_append_to_the_table_loaded_again_behind_an_unload(self):
        # The unload waits, behind a committed append its deserializers still work on, or behind
        # change messages of another table that keep the change-receive actors busy; the new
        # table has three logical partitions where the old one had one, and the append behind
        # it names the last: it goes by the new table, never refused by the old one's.
        fresh = [row(k, 3, 7000 + k) for k in range(0, 30)]
        late = [row(k, k, 9000 + k) for k in range(500, 510)]
        for n, behind in enumerate(('append', 'changes')):
            with self.subTest(behind=behind):
                oid, busy = 931 + 2 * n, 932 + 2 * n
                for o in (oid, busy):
                    self.load_table(o, by_key=False)
                    self.wait_loaded(o)
                if behind == 'append':
                    txid, rows = 960, [row(k, k, 5000 + k) for k in range(1000, 3000)]
                    chunk = h.build_chunk(self.cid, columns(), rows, VB)
                    before = [h.update_bgn(oid, txid, self.host.nw_name, self.host.fg_id,
                                           self.host.inst_id)]
                    before += [h.ver_packet(oid, [h.ChangeRecord(len(UNITS) + 1 + i, 10, len(rows),
                                                                 txid=txid)],
                                            chunk, h.CHTY_APPEND)[0] for i in range(100)]
                    before += [h.update_end(oid, txid), h.endtrans(txid, 10)]
                else:
                    before = []
                    for i in range(200):
                        before += self.change(busy, False, 1, row(10, i, 1000010), 11 + i, 300 + i)
                self.send_all(before +
                              [h.unld(oid, self.host.nw_name, self.host.fg_id, self.host.inst_id)] +
                              self.load_packets(oid, fresh, False, nlparts=3) +
                              self.append(oid, 10, late, 20, 970 + n, lpid=2))
                self.host.wait_response(oid, h.RSP_UNLDD, timeout=WAIT)
                self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT, count=2)
                self.host.wait_response(oid, h.RSP_UPDATED, timeout=WAIT,
                                        count=1 + (behind == 'append'))
                self.assertEqual(self.answers(oid), ['LDD'] + ['UPDATED'] * (behind == 'append') +
                                 ['UNLDD', 'LDD', 'UPDATED'], self.node.tail())
                self.assert_reads(oid, as_result(fresh + late))


    def test_a_collection_before_an_appends_transaction_end(self):
        # Sent between the append's update end and its transaction end, the collection is
        # answered before the append's UPDATED, and the one sent behind the commit after it.
        for by_key in (False, True):
            with self.subTest(by_key=by_key):
                oid = 941 + by_key
                self.load_table(oid, by_key)
                self.wait_loaded(oid)
                new = row(TABLE[5][0], 77, TABLE[5][2])
                self.send_all(self.change(oid, by_key, 1, new, 10, 100) + self.collection(oid, 10))
                self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
                late = [row(k, k, 9000 + k) for k in range(500, 510)]
                append = self.append(oid, len(UNITS) + 1, late, 20, 950 + by_key)
                self.send_all(append[:3])
                # Time for its deserializers to finish: the transaction end merges it at once
                # (the answers' order holds either way).
                self.host.pump(1)
                self.send_all(self.collection(oid, 15) + append[3:] + self.collection(oid, 25))
                self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
                self.host.wait_response(oid, h.RSP_UPDATED, timeout=WAIT)
                self.assertEqual(self.answers(oid), ['LDD', 'GCD', 'GCD', 'UPDATED', 'GCD'])
                self.assert_reads(oid, as_result([new] + TABLE[:5] + TABLE[6:] + late))


class PipelinedMessagesOneCore(PipelinedMessages):
    CORES = 1


class PipelinedMessagesThreeNodes(PipelinedMessages):
    """The same streams to the second node of three, which holds the tables."""
    CORES = 2

    def start(self):
        self.start_on_cluster(3, host_at=1)


if __name__ == '__main__':
    unittest.main()
