"""Change messages to transaction tables are applied whole or refused whole.

Named cases, by row id (a table without a primary key: change chunks name rows by the row
id, their last image column) and by primary key: a message that does not fit the table (its
shapes, its change types, its buffers, a key it inserts that is stored already) or that cannot be
read at all is refused, the table reads back as it was at both
snapshots and the next collection answers change processing stopped; a message that fits is
applied by the rule that each change applies to the stored row it names, a delete of a row
not stored changing nothing. Messages sent for a table that is unloaded and loaded again before
they are applied reach nothing of the new table.
"""

import decimal
import struct
import unittest

import host_client as h
import node_cases as nc
from change_fixture import (AFTER, BEFORE, CHANGE_SCN, DELETE, INSERT, KEYS, REPLACE, TABLE, UNITS,
                            VB, WAIT, ChangeType1, as_result, columns, pi, row)

STOPPED, OK = h.CP_STATUS_ERR_STOPPED, h.CP_STATUS_OK


def image(k, value, change, rid=None):
    """A change row: the row image and its change type."""
    return row(k, value, rid) + (change,)


# Inserts that grow unit 1 (keys 0 .. 90) past the rows a unit keeps before it is split, one of
# them of the stored key 30.
SPLIT_INSERTS = sorted([image(k, 1, INSERT) for k in range(1, 100) if k % 10] +
                       [image(30, 2, INSERT, rid=7)])


def without(rows, *keys):
    return [r for r in rows if r[0] not in keys]


def patch_header(offset_in_header, fmt, value, column):
    """Bends the encoding header of one change column."""
    def bend(packet, at, chunk):
        return h.patched(packet, at + chunk.header_offsets[column] + offset_in_header, fmt, value)
    return bend


def patch_packet(offset, fmt, value):
    """Bends a field of the versioned header (offset from the packet start)."""
    def bend(packet, at, chunk):
        return h.patched(packet, offset, fmt, value)
    return bend


def patch_vb_sizes(value):
    """Bends the buffer size of every vector of the change chunk."""
    def bend(packet, at, chunk):
        for vo in chunk.vec_offsets:
            packet = h.patched(packet, at + vo + 8, '<I', value)
        return packet
    return bend


class ChangeChecks(nc.ChangeCase):

    def run_case(self, oid, by_key, records, cols, rows, expect_status, expect_after,
                 bend=None, vb=None, then=None):
        """Loads table oid, sends the change (bent), waits for the barrier; checks the
        collection's answer and both snapshots."""
        self.load_table(oid, by_key)
        self.wait_loaded(oid)
        packet, at, chunk = self.change_packet(oid, records, cols, rows,
                                               **({'vb': vb} if vb else {}))
        if bend is not None:
            packet = bend(packet, at, chunk)
        self.send_change(oid, packet)
        if then is not None:
            packet2, _, _ = self.change_packet(oid, *then)
            self.host.send(packet2)
        self.send_barrier(oid)
        self.assertEqual(self.wait_barrier(oid), expect_status, self.node.tail())
        self.assertTrue(self.node.running)
        self.assertEqual(self.scan_at(oid, BEFORE), as_result(TABLE))
        self.assertEqual(self.scan_at(oid, AFTER), as_result(expect_after))

    def test_messages_that_do_not_fit_are_refused_whole(self):
        rec = [h.ChangeRecord(1, CHANGE_SCN, 2)]
        ct = ChangeType1()
        two = [image(10, 99, REPLACE), image(20, 0, DELETE)]
        dec4 = h.DecimalColumn(8, -4, nullable=True)
        finer = [image(10, decimal.Decimal('99.0001'), REPLACE), image(20, 0, DELETE)]
        as_int = h.IntegerColumn(8, nullable=True)
        zero = [h.ChangeRecord(1, CHANGE_SCN, 0)]
        # (what, by key, records, columns, rows, bend, vb)
        cases = [
            ('zero rows, buffers of 4 bytes', False, zero, columns() + [ct], [],
             patch_vb_sizes(4), None),
            ('zero rows, buffers of 0 bytes', False, zero, columns() + [ct], [],
             patch_vb_sizes(0), None),
            ('zero rows, buffers of 1 MiB', False, zero, columns() + [ct], [],
             patch_vb_sizes(1 << 20), None),
            ('zero-row deletes, buffers of 4 bytes', False, zero, [h.IntegerColumn(8)], [],
             patch_vb_sizes(4), None),
            # Decimals at another exponent are taken at their value, but for one that the
            # stored exponent cannot hold.
            ('decimal exponent -4, finer than the stored rows', False, rec, columns(dec4) + [ct],
             finer, None, None),
            ('decimal exponent -4, finer than the stored rows', True, rec, columns(dec4) + [ct],
             finer, None, None),
            ('value of integer kind', False, rec, columns(as_int) + [ct], two, None, None),
            ('value of integer kind', True, rec, columns(as_int) + [ct], two, None, None),
            ('narrower value of another exponent, finer than the stored rows', True, rec,
             columns(h.DecimalColumn(4, -4)) + [ct], finer, None, None),
            ('narrower value of another exponent, finer than the stored rows', False, rec,
             columns(h.DecimalColumn(4, -4)) + [ct], finer, None, None),
            ('narrower integer of another sign', False, rec,
             columns(key=h.IntegerColumn(4, signed=False)) + [ct], two, None, None),
            ('change type of row-id kind', False, rec, columns() + [ct], two,
             patch_header(0, '<I', h.ETYPE_ROWID, 3), None),
            ('unsigned key column', True, rec, columns(key=h.IntegerColumn(8, signed=False)) + [ct],
             two, None, None),
            ('key sign field unsigned', True, rec, columns() + [ct], two,
             patch_header(12, '<B', 2, 0), None),
            ('row id of 4 bytes', False, rec, columns(rowid=h.IntegerColumn(4)) + [ct],
             [image(10, 99, REPLACE, rid=10), image(20, 0, DELETE, rid=20)], None, None),
            ('row id of 4 bytes', True, rec, columns(rowid=h.IntegerColumn(4)) + [ct],
             [image(10, 99, REPLACE, rid=10), image(20, 0, DELETE, rid=20)], None, None),
            ('change type 7', False, rec, columns() + [ct],
             [image(10, 99, REPLACE), image(20, 0, 7)], None, None),
            ('change type 7', True, rec, columns() + [ct],
             [image(10, 99, REPLACE), image(20, 0, 7)], None, None),
            ('change type -1', False, rec, columns() + [ct],
             [image(10, 99, REPLACE), image(20, 0, -1)], None, None),
            ('change type -1', True, rec, columns() + [ct],
             [image(10, 99, -1), image(20, 0, DELETE)], None, None),
            ('a row id named twice', False, rec, columns() + [ct],
             [image(10, 99, REPLACE), image(10, 98, REPLACE)], None, None),
            ('a key named twice', True, rec, columns() + [ct],
             [image(10, 99, REPLACE, rid=1000010), image(10, 98, INSERT, rid=1000011)], None, None),
            # New units: keys below every unit's first key form a unit of their own.
            ('unsigned key column in a new unit', True, rec,
             columns(key=h.IntegerColumn(8, signed=False)) + [ct],
             [image(20, 1, INSERT), image(200, 2, INSERT)], None, None),
            ('changes older than the table', False, [h.ChangeRecord(1, 0, 2)],
             columns() + [ct], two, None, None),
            # By key, a delete or replacement of a key that is not stored tells the host that
            # the tables differ; nothing of the message is kept.
            ('a delete of an absent key', True, [h.ChangeRecord(0, CHANGE_SCN, 2)],
             columns() + [ct], [image(15, 7, DELETE), image(20, 0, DELETE)], None, None),
            ('a replacement of an absent key', True, [h.ChangeRecord(0, CHANGE_SCN, 2)],
             columns() + [ct], [image(10, 7, REPLACE), image(15, 0, REPLACE)], None, None),
            ('a delete of a key past every unit', True, [h.ChangeRecord(0, CHANGE_SCN, 1)],
             columns() + [ct], [image(7000, 7, DELETE)], None, None),
            ('an absent key in the second record', True,
             [h.ChangeRecord(0, CHANGE_SCN, 1), h.ChangeRecord(0, CHANGE_SCN + 1, 1)],
             columns() + [ct], [image(10, 7, REPLACE), image(155, 0, DELETE)], None, None),
            ('a key deleted twice', True, rec, columns() + [ct],
             [image(10, 99, DELETE), image(10, 98, DELETE)], None, None),
            ('a key inserted twice', True, rec, columns() + [ct],
             [image(15, 99, INSERT, rid=1), image(15, 98, INSERT, rid=2)], None, None),
            ('a key deleted and replaced', True, rec, columns() + [ct],
             [image(10, 99, DELETE), image(10, 98, REPLACE)], None, None),
            # A change packet that cannot be read at all is refused as one that does not fit:
            # the next collection hears that change processing stopped.
            ('more change records than the packet holds', False, rec, columns() + [ct], two,
             patch_packet(36, '<I', 1 << 20), None),
            ('more change records than the packet holds', True, rec, columns() + [ct], two,
             patch_packet(36, '<I', 1 << 20), None),
            ('a chunk offset not a multiple of 8', False, rec, columns() + [ct], two,
             patch_packet(32, '<I', 7), None),
            ('a record buffer outside the header', True, rec, columns() + [ct], two,
             patch_packet(120, '<I', 127), None),
            # An insert of a key the unit still stores would keep the key twice.
            ('an insert of a stored key', True, rec, columns() + [ct],
             [image(15, 1, INSERT), image(20, 55, INSERT, rid=7)], None, None),
            ('a key inserted in two records', True,
             [h.ChangeRecord(0, CHANGE_SCN, 1), h.ChangeRecord(0, CHANGE_SCN, 1)],
             columns() + [ct], [image(15, 1, INSERT), image(15, 2, INSERT, rid=7)], None, None),
            ('an insert of a stored key into a unit that splits', True,
             [h.ChangeRecord(0, CHANGE_SCN, len(SPLIT_INSERTS))], columns() + [ct],
             SPLIT_INSERTS, None, None),
        ]
        for n, (what, by_key, records, cols, rows, bend, vb) in enumerate(cases):
            with self.subTest(what, by_key=by_key):
                self.run_case(500 + n, by_key, records, cols, rows, STOPPED, TABLE, bend=bend,
                              vb=vb)

    def test_changes_that_fit_apply_to_the_rows_they_name(self):
        ct = ChangeType1()
        plain = h.DecimalColumn(8, -2, nullable=False)
        rec = [h.ChangeRecord(1, CHANGE_SCN, 3)]
        upd = [image(10, 99, REPLACE), image(20, 0, DELETE), image(5, 1, INSERT)]
        upd_after = without(TABLE, 10, 20) + [row(10, 99), row(5, 1)]
        deletes = [h.IntegerColumn(8)]

        def ids(*rids):
            return [(r,) for r in rids]

        # (what, by key, records, columns, rows, rows after, a second message)
        cases = [
            # The value column holds no NULL in this change: merged, NULL bits kept for the
            # stored rows that have them.
            ('value without NULLs', False, rec, columns(plain) + [ct], upd, upd_after, None),
            ('value without NULLs', True, rec, columns(plain) + [ct], upd, upd_after, None),
            # Keys narrower than the stored ones are widened, in stored and new units.
            ('key column of 4 bytes', True, rec, columns(key=h.IntegerColumn(4)) + [ct], upd,
             upd_after, None),
            ('key column of 4 bytes in a new unit', True, [h.ChangeRecord(1, CHANGE_SCN, 2)],
             columns(key=h.IntegerColumn(4)) + [ct],
             [image(-20, 1, INSERT), image(-10, 2, INSERT)], TABLE + [row(-20, 1), row(-10, 2)],
             None),
            ('deletes past an absent row id', False, rec, deletes,
             ids(1000010, 1000015, 1000020), without(TABLE, 10, 20), None),
            ('deletes after an absent row id below the unit', False,
             [h.ChangeRecord(1, CHANGE_SCN, 2)], deletes, ids(5, 1000010),
             without(TABLE, 10), None),
            ('a delete of an absent row id, twice', False, [h.ChangeRecord(1, CHANGE_SCN, 1)],
             columns() + [ct], [image(15, 7, DELETE)], TABLE,
             ([h.ChangeRecord(1, CHANGE_SCN + 2, 1)], columns() + [ct], [image(15, 7, DELETE)])),
            ('a delete of an absent row id in a new unit', False,
             [h.ChangeRecord(3, CHANGE_SCN, 1)], columns() + [ct], [image(7000, 7, DELETE)],
             TABLE, None),
            ('an insert of a stored row id replaces it', False, [h.ChangeRecord(1, CHANGE_SCN, 1)],
             columns() + [ct], [image(30, 33, INSERT)], without(TABLE, 30) + [row(30, 33)], None),
            # An update sent as a delete and an insert of one key, in one record or two.
            ('a delete and an insert of one key', True, rec, columns() + [ct],
             [image(10, 0, DELETE), image(10, 77, INSERT, rid=5), image(20, 1, DELETE)],
             without(TABLE, 10, 20) + [row(10, 77, rid=5)], None),
            ('an insert and a delete of one key', True, rec, columns() + [ct],
             [image(10, 77, INSERT, rid=5), image(10, 0, DELETE), image(150, 1, REPLACE)],
             without(TABLE, 10, 150) + [row(10, 77, rid=5), row(150, 1)], None),
            # A key or row-id column may flag NULLs it does not hold.
            ('a nullable key column, none NULL, in a new unit', True,
             [h.ChangeRecord(1, CHANGE_SCN, 2)],
             columns(key=h.IntegerColumn(8, nullable=True)) + [ct],
             [image(-20, 1, INSERT), image(-10, 2, INSERT)], TABLE + [row(-20, 1), row(-10, 2)],
             None),
            ('nullable row ids, none NULL', False, [h.ChangeRecord(1, CHANGE_SCN, 2)],
             columns(rowid=h.IntegerColumn(8, nullable=True)) + [ct],
             [image(10, 99, REPLACE), image(20, 0, DELETE)], without(TABLE, 10, 20) + [row(10, 99)],
             None),
            ('a delete and an insert of one key in two records', True,
             [h.ChangeRecord(0, CHANGE_SCN, 1), h.ChangeRecord(0, CHANGE_SCN, 1)],
             columns() + [ct], [image(110, 0, DELETE), image(110, 55, INSERT, rid=7)],
             without(TABLE, 110) + [row(110, 55, rid=7)], None),
        ]
        for n, (what, by_key, records, cols, rows, after, then) in enumerate(cases):
            with self.subTest(what, by_key=by_key):
                self.run_case(600 + n, by_key, records, cols, rows, OK, after, then=then)

    def test_an_unreadable_message_stops_changes_behind_the_ones_before_it(self):
        # The message before it goes to another deserializer than the refusal and the collection
        # pass through: it is applied all the same, and the collection hears of the refusal.
        rows = [image(10, 99, REPLACE), image(20, 0, DELETE)]
        cid = next(c for c in range(1, 1000) if h.crc32c(struct.pack('<I', c)) % self.CORES)
        for n, by_key in enumerate((False, True)):
            with self.subTest(by_key=by_key):
                oid = 950 + n
                self.load_table(oid, by_key)
                self.wait_loaded(oid)
                chunk = h.build_chunk(cid, columns() + [ChangeType1()], rows, VB)
                good, _ = h.ver_packet(oid, [h.ChangeRecord(1, CHANGE_SCN, 2)], chunk,
                                       h.CHTY_UPDATE)
                self.send_change(oid, good)
                self.host.send(h.patched(good, 36, '<I', 1 << 20))
                self.send_barrier(oid)
                self.assertEqual(self.wait_barrier(oid), STOPPED, self.node.tail())
                self.assertEqual(self.scan_at(oid, BEFORE), as_result(TABLE))
                self.assertEqual(self.scan_at(oid, AFTER),
                                 as_result(without(TABLE, 10, 20) + [row(10, 99)]))



class ChangesAgainstTheUnitsTheyName(nc.ChangeCase):
    """A record is checked against the versions of the units it names, before anything of its
    message is applied: a change older than a unit's version, or naming a unit of another
    logical partition, refuses the message whole."""

    LOW, HIGH = list(range(0, 100, 10)), list(range(100, 200, 10))

    def load_units(self, oid, by_key, units, nlparts=1):
        """The table of keys 0 .. 190: units (record, keys) in one chunk."""
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                             nlparts=nlparts)
        rows = [row(k) for _, keys in units for k in keys]
        chunk = h.build_chunk(self.cid, columns(), rows, 4096)
        packet, _ = h.ver_packet(oid, [r for r, _ in units], chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_load(oid)
        self.wait_loaded(oid)

    def change(self, oid, records, rows, cols=None):
        """Sends one message; the cp_status of a collection behind it at its newest snapshot
        (so that later messages are not in the past)."""
        packet, _, _ = self.change_packet(oid, records, cols or columns() + [ChangeType1()],
                                          rows)
        self.send_change(oid, packet)
        return self.barrier_at(oid, max(r.scn for r in records))

    def barrier_at(self, oid, scn):
        self.host.collect(oid, 0, scn)
        self.next_gc[oid] += 1
        return self.wait_barrier(oid)

    def test_a_change_older_than_a_units_version_refuses_the_message(self):
        low = [row(k) for k in self.LOW]
        both = low + [row(k) for k in self.HIGH]
        # The second unit was loaded at 30; the message is at 10. (what, by key, records, rows)
        cases = [
            ('inserts, one record', True, [h.ChangeRecord(0, 10, 2)],
             [image(5, 1, INSERT), image(105, 2, INSERT)]),
            ('a replacement and a delete, two records', True,
             [h.ChangeRecord(0, 10, 1), h.ChangeRecord(0, 10, 1)],
             [image(10, 1, REPLACE), image(110, 2, DELETE)]),
            ('replacements, two records', False,
             [h.ChangeRecord(1, 10, 1), h.ChangeRecord(2, 10, 1)],
             [image(10, 1, REPLACE), image(110, 2, REPLACE)]),
        ]
        for n, (what, by_key, records, rows) in enumerate(cases):
            with self.subTest(what, by_key=by_key):
                oid = 700 + n
                self.load_units(oid, by_key, [(h.ChangeRecord(1, 1, 10), self.LOW),
                                              (h.ChangeRecord(2, 30, 10), self.HIGH)])
                self.assertEqual(self.change(oid, records, rows), STOPPED, self.node.tail())
                self.assertEqual(self.scan_at(oid, 20), as_result(low))
                self.assertEqual(self.scan_at(oid, 40), as_result(both))

    def test_a_record_naming_another_logical_partition_refuses_the_message(self):
        # Unit 1 (keys 0 .. 90) is of partition 0, unit 2 (keys 100 .. 190) of partition 1.
        # (what, by key, records, rows)
        cases = [
            ('a replacement by row id', False, [h.ChangeRecord(1, 10, 1, lpid=1)],
             [image(10, 1, REPLACE)]),
            ('a replacement by key', True, [h.ChangeRecord(0, 10, 1, lpid=1)],
             [image(10, 1, REPLACE)]),
            ('a delete by key after a change that fits', True,
             [h.ChangeRecord(0, 10, 1, lpid=0), h.ChangeRecord(0, 10, 1, lpid=0)],
             [image(20, 1, REPLACE), image(120, 2, DELETE)]),
        ]
        table = [row(k) for k in self.LOW + self.HIGH]
        for n, (what, by_key, records, rows) in enumerate(cases):
            with self.subTest(what, by_key=by_key):
                oid = 720 + n
                self.load_units(oid, by_key, [(h.ChangeRecord(1, 1, 10, lpid=0), self.LOW),
                                              (h.ChangeRecord(2, 1, 10, lpid=1), self.HIGH)],
                                nlparts=2)
                self.assertEqual(self.change(oid, records, rows), STOPPED, self.node.tail())
                self.assertEqual(self.scan_at(oid, 20), as_result(table))

    def test_an_append_overlapping_a_changed_unit_is_seen(self):
        # One unit of keys 0 .. 90; 200, then 95, inserted: the version holds ..., 90, 200, 95
        # (a small unit is not kept in key order). An append of 100 .. 190 overlaps it.
        oid = 740
        self.load_units(oid, True, [(h.ChangeRecord(1, 1, 10), self.LOW)])
        self.assertEqual(self.change(oid, [h.ChangeRecord(0, 10, 1)], [image(200, 2, INSERT)]), OK)
        self.assertEqual(self.change(oid, [h.ChangeRecord(0, 11, 1)], [image(95, 3, INSERT)]), OK)
        self.host.begin_update(oid, 7, direct_load=True)
        chunk = h.build_chunk(self.cid + 1, columns(), [row(k) for k in self.HIGH], 4096)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(9, 12, 10, txid=7)], chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_update(oid, 7)
        self.host.end_trans(7, 12)
        self.host.wait_response(oid, h.RSP_UPDATED, timeout=60)
        # The next collection tells the host; a later replacement of 200 changes nothing.
        self.assertEqual(self.barrier_at(oid, 12), STOPPED, self.node.tail())
        self.assertEqual(self.change(oid, [h.ChangeRecord(0, 13, 1)], [image(200, 9, REPLACE)]),
                         STOPPED)
        want = [row(k) for k in self.LOW + self.HIGH] + [row(200, 2), row(95, 3)]
        self.assertEqual(self.scan_at(oid, 20), as_result(want))


class UnitsNamedAgain(nc.ChangeCase):
    """A table changed by row id names its update units itself: a load or append that names a
    unit twice, or one the table holds (a host retrying an append it heard no answer to), is
    refused whole with LDABT, and the table reads as it was; otherwise the unit would stand
    twice, once out of reach of the changes that name it. A retried append to a table with a
    primary key is refused the same way: its units start at keys the table's units start at."""

    APPENDED = [row(k) for k in range(5000, 5030, 10)]

    def append(self, oid, txid, packets):
        """An append of the (partition, unit, rows[, key column[, value column]]) packets at
        CHANGE_SCN; its answer."""
        self.host.begin_update(oid, txid, direct_load=True)
        for pid, unit, rows, *cols in packets:
            cols += [None] * (2 - len(cols))
            chunk = h.build_chunk(self.cid + 1, columns(key=cols[0], value=cols[1]), rows, VB)
            self.host.send(h.ver_packet(oid, [h.ChangeRecord(unit, CHANGE_SCN, len(rows), txid=txid)],
                                        chunk, h.CHTY_APPEND, pid=pid)[0])
        self.host.end_update(oid, txid)
        self.host.end_trans(txid, CHANGE_SCN)
        return self.host.listener.wait(
            lambda: [r for r in self.host.responses(oid) if r.rtype in (h.RSP_UPDATED, h.RSP_LDABT)][
                self.answers[oid]:], 30, f'the answer to append {txid}', describe=self.node.tail)[0].rtype

    def test_an_append_naming_a_held_unit_is_refused_whole(self):
        # (what, the appends: each its packets; the answers; the rows read after them)
        new = [(0, 7, self.APPENDED)]
        cases = [
            ('a unit the load made', [[(0, 2, self.APPENDED)]], [h.RSP_LDABT], TABLE),
            ('the same append twice', [new, new], [h.RSP_UPDATED, h.RSP_LDABT], TABLE + self.APPENDED),
            ('a held unit in its second partition', [[(0, 7, self.APPENDED[:1]), (1, 1, self.APPENDED[1:])]],
             [h.RSP_LDABT], TABLE),
            ('one new unit in two packets', [[(0, 7, self.APPENDED[:1]), (1, 7, self.APPENDED[1:])]],
             [h.RSP_LDABT], TABLE),
        ]
        for n, (what, appends, answers, after) in enumerate(cases):
            with self.subTest(what):
                oid = 760 + n
                self.answers = {oid: 0}
                self.load_table(oid, by_key=False)
                self.wait_loaded(oid)
                for k, packets in enumerate(appends):
                    self.assertEqual(self.append(oid, 40 + k, packets), answers[k], self.node.tail())
                    self.answers[oid] += 1
                self.assertEqual(self.scan_at(oid, AFTER), as_result(after))
                # Change processing goes on, and a delete of every row of unit 2 reaches them all.
                packet, _, _ = self.change_packet(oid, [h.ChangeRecord(2, CHANGE_SCN + 1, 10)],
                                                  [h.IntegerColumn(8)], [(r[2],) for r in TABLE[10:]])
                self.send_change(oid, packet)
                self.send_barrier(oid)
                self.assertEqual(self.wait_barrier(oid), OK, self.node.tail())
                self.assertEqual(self.scan_at(oid, AFTER), as_result(TABLE[:10] + after[20:]))

    def test_an_append_retried_to_a_table_with_a_primary_key_is_refused_whole(self):
        # The node names a keyed table's units itself, so a retry's are new; but a unit that
        # starts at a key the table or the append holds would store the key twice.
        # (what, the appends: each its packets; the answers; the rows read after them)
        new = [(0, 7, self.APPENDED)]
        cases = [
            ('the same append twice', [new, new], [h.RSP_UPDATED, h.RSP_LDABT], TABLE + self.APPENDED),
            ('two units starting at one key', [[(0, 7, self.APPENDED), (0, 8, self.APPENDED[:1])]],
             [h.RSP_LDABT], TABLE),
            ('a unit starting at a key inside a held unit', [new, [(0, 8, [row(5010), row(5015)])]],
             [h.RSP_UPDATED, h.RSP_LDABT], TABLE + self.APPENDED),
        ]
        for n, (what, appends, answers, after) in enumerate(cases):
            with self.subTest(what):
                oid = 775 + n
                self.answers = {oid: 0}
                self.load_table(oid, by_key=True)
                self.wait_loaded(oid)
                for k, packets in enumerate(appends):
                    self.assertEqual(self.append(oid, 40 + k, packets), answers[k], self.node.tail())
                    self.answers[oid] += 1
                self.assertEqual(self.scan_at(oid, AFTER), as_result(after))
                # Change processing goes on: a replacement of the first row by its key is applied.
                packet, _, _ = self.change_packet(oid, [h.ChangeRecord(0, CHANGE_SCN + 1, 1)],
                                                  columns() + [ChangeType1()], [image(0, 99, REPLACE)])
                self.send_change(oid, packet)
                self.send_barrier(oid)
                self.assertEqual(self.wait_barrier(oid), OK, self.node.tail())
                self.assertEqual(self.scan_at(oid, AFTER), as_result(without(after, 0) + [row(0, 99)]))

    def load_keyed(self, oid, key):
        """Table oid with a primary key, TABLE loaded with the key column `key`."""
        self.answers = {oid: 0}
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,), nlparts=1)
        self.host.send(h.ver_packet(oid, UNITS, h.build_chunk(self.cid, columns(key=key), TABLE, VB),
                                    h.CHTY_APPEND)[0])
        self.host.end_load(oid)
        self.wait_loaded(oid)

    def change_by_key(self, oid, scn, key, images, value=None, then=()):
        """One change message by key at scn (key column `key`, value column `value`; a host
        sends its rows in key order), and the (scn, value column, images) messages `then`
        behind it; the cp_status of the collection behind them."""
        for s, v, rows in [(scn, value, images)] + list(then):
            packet, _, _ = self.change_packet(oid, [h.ChangeRecord(0, s, len(rows))],
                                              columns(key=key, value=v) + [ChangeType1()],
                                              sorted(rows, key=lambda r: r[0]))
            self.send_change(oid, packet)
        self.send_barrier(oid)
        return self.wait_barrier(oid)

    def test_keys_of_chunks_at_other_widths_are_read_at_the_tables_width(self):
        # A host sends each chunk's key column in the narrowest width its values fit: a
        # narrower one is widened to the table's keys (with its sign), a wider one widens the
        # table's keys, so that a retry or a unit starting at a held key is still seen and
        # changes by key find their rows whatever width each chunk and message used. A key of
        # another sign cannot be compared with them and is refused whole.
        I1, I2, I8 = h.IntegerColumn(1), h.IntegerColumn(2), h.IntegerColumn(8)
        U2 = h.IntegerColumn(2, signed=False)
        new = [(0, 7, self.APPENDED, I2)]
        negative = [row(k) for k in (-30, -20)]
        # (what, the load's key column, the appends; the answers; the rows read after them;
        # the key removed by the changes after them)
        cases = [
            ('narrower, retried', I8, [new, new], [h.RSP_UPDATED, h.RSP_LDABT], TABLE + self.APPENDED,
             5000),
            ('narrower, starting at a held key', I8, [[(0, 7, [row(10), row(15)], I2)]],
             [h.RSP_LDABT], TABLE, 10),
            ('narrower negative keys, below a wider unit that a zero fill would overlap', I8,
             [[(0, 7, negative, I1), (0, 8, [row(k) for k in (230, 240)], I8)], [(0, 9, negative, I8)]],
             [h.RSP_UPDATED, h.RSP_LDABT],
             TABLE + negative + [row(230), row(240)], -30),
            ('mixed within one append, retried at one width', I8,
             [[(0, 7, self.APPENDED[:1], I2), (0, 8, self.APPENDED[1:], I8)], [(0, 9, self.APPENDED[:1], I8)]],
             [h.RSP_UPDATED, h.RSP_LDABT], TABLE + self.APPENDED, 5000),
            ('unsigned into signed keys', I8, [[(0, 7, self.APPENDED, U2)]], [h.RSP_LDABT], TABLE, 20),
            ('wider than the loaded keys, retried narrower', I2,
             [[(0, 7, self.APPENDED, I8)], [(0, 8, self.APPENDED, I2)]], [h.RSP_UPDATED, h.RSP_LDABT],
             TABLE + self.APPENDED, 5010),
            ('wider within one append', I2, [[(0, 7, self.APPENDED[:1], I2), (0, 8, self.APPENDED[1:], I8)]],
             [h.RSP_UPDATED], TABLE + self.APPENDED, 5020),
            ('wider negative keys below narrower ones', I2,
             [[(0, 7, [row(k) for k in (-300000, -200000)], I8)], [(0, 8, [row(-300000)], I8)]],
             [h.RSP_UPDATED, h.RSP_LDABT], TABLE + [row(-300000), row(-200000)], 30),
            ('narrower than the loaded keys', I2, [[(0, 7, negative, I1)], [(0, 8, negative, I2)]],
             [h.RSP_UPDATED, h.RSP_LDABT], TABLE + negative, -20),
        ]
        for n, (what, key, appends, answers, after, gone) in enumerate(cases):
            # Changes by key narrower than some chunks' keys, and as wide as the widest.
            for m, message_key in enumerate((I2, I8)):
                with self.subTest(what, message_key=message_key.width):
                    oid = 790 + 2 * n + m
                    self.load_keyed(oid, key)
                    for k, packets in enumerate(appends):
                        self.assertEqual(self.append(oid, 40 + k, packets), answers[k], self.node.tail())
                        self.answers[oid] += 1
                    self.assertEqual(self.scan_at(oid, AFTER), as_result(after))
                    # A replacement of a loaded row, a delete of the last one the appends added.
                    images = [image(0, 99, REPLACE), image(gone, 0, DELETE)]
                    self.assertEqual(self.change_by_key(oid, CHANGE_SCN + 1, message_key, images), OK,
                                     self.node.tail())
                    self.assertEqual(self.scan_at(oid, AFTER),
                                     as_result(without(after, 0, gone) + [row(0, 99)]))
                    self.assertEqual(self.scan_at(oid, CHANGE_SCN - 1), as_result(TABLE))

    def change_by_row_id(self, oid, units, messages):
        """Change messages by row id, each (scn, key column, value column, images): a record for
        each unit of units that a row names (key // 1000 its index); the cp_status of the
        collection behind them."""
        for s, key, v, rows in messages:
            by_unit = [(u, [r for r in rows if r[0] // 1000 == k]) for k, u in enumerate(units)]
            by_unit = [(u, rs) for u, rs in by_unit if rs]
            packet, _, _ = self.change_packet(
                oid, [h.ChangeRecord(u, s, len(rs)) for u, rs in by_unit],
                columns(key=key, value=v) + [ChangeType1()], [r for _, rs in by_unit for r in rs])
            self.send_change(oid, packet)
        self.send_barrier(oid)
        return self.wait_barrier(oid)

    def test_columns_of_chunks_at_other_widths_take_changes_both_ways(self):
        # A host sends each chunk's and each message's integer and decimal columns in the
        # narrowest width its values fit, NULL bits in some chunks only: changes by key and by
        # row id apply whatever widths the stored chunks and the messages used, and every value
        # reads back as it was written (by row id the key is one more integer column).
        def dec(width, nullable):
            return h.DecimalColumn(width, -2, nullable=nullable)

        def hi(width):  # the widest value of a width; its negation the lowest but the NULL
            return decimal.Decimal((1 << (8 * width - 1)) - 1).scaleb(-2)

        def unit(width, nullable, first):
            """Rows of keys first, first + 10, first + 20 at a width's extremes (a NULL in a
            chunk with NULL bits)."""
            return [row(first, hi(width)), row(first + 10, -hi(width)),
                    row(first + 20, None if nullable else decimal.Decimal('-0.01'))]

        I2, I8 = h.IntegerColumn(2), h.IntegerColumn(8)
        # (what, the (width, NULL bits) of the load's and three appends' value columns)
        orders = [('1, 2, 4, 8 bytes', [(1, True), (2, False), (4, False), (8, False)]),
                  ('8, 4, 2, 1 bytes', [(8, False), (4, True), (2, False), (1, False)])]
        cases = [(what, chunks, message, by_key) for what, chunks in orders
                 for message in [(1, False), (8, True), (4, True)] for by_key in (True, False)]
        for n, (what, chunks, (width, nullable), by_key) in enumerate(cases):
            # Messages narrower than some stored chunks and wider than others; keys loaded
            # narrower than the appends', changed narrower, then wider.
            with self.subTest(what, message=width, by_key=by_key):
                oid = 880 + n
                self.answers = {oid: 0}
                (w0, z0), *appended = chunks
                loaded = unit(w0, z0, 0)
                self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                                     nlparts=1)
                self.host.send(h.ver_packet(
                    oid, [h.ChangeRecord(1, 1, 3)],
                    h.build_chunk(self.cid, columns(value=dec(w0, z0), key=I2), loaded, VB),
                    h.CHTY_APPEND)[0])
                self.host.end_load(oid)
                self.wait_loaded(oid)
                table = list(loaded)
                for k, (w, z) in enumerate(appended):
                    rows = unit(w, z, 1000 * (k + 1))
                    self.assertEqual(self.append(oid, 40 + k, [(0, 7 + k, rows, I8, dec(w, z))]),
                                     h.RSP_UPDATED, self.node.tail())
                    self.answers[oid] += 1
                    table += rows
                # In every unit a replacement, a delete and an insert at the message's width;
                # then a replacement of every row left, in one message at the widest width.
                v = dec(width, nullable)
                images = []
                for first in range(0, 1000 * len(chunks), 1000):
                    images += [image(first, -hi(width), REPLACE), image(first + 10, 0, DELETE),
                               image(first + 5, None if nullable else hi(width), INSERT)]
                first_after = without(table, *(r[0] for r in images)) + [
                    row(r[0], r[1]) for r in images if r[3] != DELETE]
                last = [image(r[0], decimal.Decimal(r[0]) / 100 + 1, REPLACE, rid=r[2])
                        for r in first_after]
                if by_key:
                    status = self.change_by_key(oid, CHANGE_SCN + 1, I2, images, v,
                                                then=[(CHANGE_SCN + 2, dec(8, False), last)])
                else:
                    status = self.change_by_row_id(oid, [1, 7, 8, 9], [
                        (CHANGE_SCN + 1, I2, v, images), (CHANGE_SCN + 2, I8, dec(8, False), last)])
                self.assertEqual(status, OK, self.node.tail())
                self.assertEqual(self.scan_at(oid, CHANGE_SCN), as_result(table))
                self.assertEqual(self.scan_at(oid, CHANGE_SCN + 1), as_result(first_after))
                self.assertEqual(self.scan_at(oid, AFTER),
                                 as_result([(r[0], r[1], r[2]) for r in last]))

    def test_deletes_by_row_id_reach_chunks_of_other_widths(self):
        # Deletes by row id take the stored rows' columns: units stored at other widths of one
        # kind are one table, and change processing goes on after them.
        def dec(width):
            return h.DecimalColumn(width, -2, nullable=width == 2)

        cases = [('narrower, then wider', (1, 2, 8)), ('wider, then narrower', (8, 4, 1))]
        for n, (what, widths) in enumerate(cases):
            with self.subTest(what):
                oid = 900 + n
                self.answers = {oid: 0}
                # Each unit's values at the bottom of its width (its lowest is the NULL).
                units = [[row(1000 * k + 10 * i,
                              decimal.Decimal(1 + i - (1 << (8 * w - 1))).scaleb(-2))
                          for i in range(3)] for k, w in enumerate(widths)]
                self.host.begin_load(oid, pool=h.POOL_TRANS, nlparts=1)
                self.host.send(h.ver_packet(
                    oid, [h.ChangeRecord(1, 1, 3)],
                    h.build_chunk(self.cid, columns(value=dec(widths[0]), key=h.IntegerColumn(2)),
                                  units[0], VB), h.CHTY_APPEND)[0])
                self.host.end_load(oid)
                self.wait_loaded(oid)
                for k, w in enumerate(widths[1:]):
                    self.assertEqual(self.append(oid, 40 + k, [(0, 7 + k, units[k + 1],
                                                                h.IntegerColumn(8), dec(w))]),
                                     h.RSP_UPDATED, self.node.tail())
                    self.answers[oid] += 1
                gone = [u[1] for u in units]
                packet, _, _ = self.change_packet(
                    oid, [h.ChangeRecord(u, CHANGE_SCN + 1, 1) for u in (1, 7, 8)],
                    [h.IntegerColumn(8)], [(r[2],) for r in gone])
                self.send_change(oid, packet)
                left = [r for u in units for r in u if r not in gone]
                self.assertEqual(self.change_by_row_id(oid, [1, 7, 8], [
                    (CHANGE_SCN + 2, h.IntegerColumn(1), dec(1), [image(0, 1, REPLACE)])]), OK,
                    self.node.tail())
                self.assertEqual(self.scan_at(oid, CHANGE_SCN + 1), as_result(left))
                self.assertEqual(self.scan_at(oid, AFTER),
                                 as_result([row(0, 1)] + [r for r in left if r[0] != 0]))

    def test_a_collection_with_no_change_job_open_answers_that_nothing_was_collected(self):
        # Before any change message the node has no change-propagation job: a collection then
        # has nothing to collect and is answered so, before and after loads and appends (of
        # keys of other widths too), and changes by key apply after it.
        oid, missing = 820, 821
        I2, I8 = h.IntegerColumn(2), h.IntegerColumn(8)
        zero = {f: 0 for f in h.GC_STATS_FIELDS}

        def collect(what, table, status):
            self.send_barrier(table)
            rsp = self.host.wait_response(table, h.RSP_GCD, timeout=WAIT, count=self.next_gc[table])
            self.assertEqual(rsp.gc_stats, dict(zero, cp_status=status), what)

        collect('a table not loaded', missing, STOPPED)
        self.load_keyed(oid, I2)
        collect('after the load', oid, OK)
        self.assertEqual(self.append(oid, 40, [(0, 7, self.APPENDED, I8)]), h.RSP_UPDATED,
                         self.node.tail())
        collect('after an append', oid, OK)
        self.assertEqual([r for r in self.host.responses() if r.rtype == h.RSP_LDABT], [])
        self.assertEqual(self.change_by_key(oid, CHANGE_SCN + 1, I2,
                                            [image(5000, 1, REPLACE), image(10, 0, DELETE)]),
                         OK, self.node.tail())
        self.assertEqual(self.scan_at(oid, AFTER),
                         as_result(without(TABLE + self.APPENDED, 10, 5000) + [row(5000, 1)]))

    def test_a_load_naming_a_unit_twice_is_refused(self):
        oid = 770
        self.host.begin_load(oid, pool=h.POOL_TRANS, nlparts=1)
        chunk = h.build_chunk(self.cid, columns(), TABLE, VB)
        self.host.send(h.ver_packet(oid, [h.ChangeRecord(1, 1, 10), h.ChangeRecord(1, 1, 10)], chunk,
                                    h.CHTY_APPEND)[0])
        self.host.end_load(oid)
        self.host.wait_response(oid, h.RSP_LDABT, timeout=30)
        self.assertNotIn(h.RSP_LDD, [r.rtype for r in self.host.responses(oid)])
        self.load_table(oid, by_key=False)
        self.wait_loaded(oid)
        self.assertEqual(self.scan_at(oid, AFTER), as_result(TABLE))

    def test_row_ids_narrower_than_8_bytes_are_refused(self):
        # Changes read row ids as 8-byte words: a narrower row-id column, in a load or in a
        # change by key into a table with no rows stored yet (which has no row ids to compare
        # it with), would be read past its values. (width; by key)
        cases = [(w, by_key) for w in (1, 2, 4) for by_key in (False, True)]
        for n, (width, by_key) in enumerate(cases):
            narrow = h.IntegerColumn(width)
            with self.subTest('a load', width=width, by_key=by_key):
                oid = 860 + n
                self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                                     nlparts=1)
                rows = [row(k, rid=k // 10) for k in KEYS]  # fit one byte
                self.host.send(h.ver_packet(oid, UNITS, h.build_chunk(self.cid, columns(rowid=narrow),
                                                                      rows, VB), h.CHTY_APPEND)[0])
                self.host.end_load(oid)
                self.host.wait_response(oid, h.RSP_LDABT, timeout=WAIT)
                self.assertNotIn(h.RSP_LDD, [r.rtype for r in self.host.responses(oid)])
                self.assertTrue(self.node.running)
            if not by_key:
                continue
            with self.subTest('a change by key into an empty table', width=width):
                oid = 870 + n
                self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,), nlparts=1)
                self.host.end_load(oid)
                self.wait_loaded(oid)
                inserts = [image(k, k, INSERT, rid=k) for k in (5, 6, 7)]
                packet, _, _ = self.change_packet(oid, [h.ChangeRecord(0, CHANGE_SCN, 3)],
                                                  columns(rowid=narrow) + [ChangeType1()], inserts)
                self.send_change(oid, packet)
                self.send_barrier(oid)
                self.assertEqual(self.wait_barrier(oid), STOPPED, self.node.tail())
                self.assertEqual(self.scan_at(oid, AFTER), as_result([]))


class NullsIntoAColumnLoadedWithoutThem(nc.ChangeCase):
    """A table loaded from chunks whose value column has no NULL bits (its header flag clear)
    takes a NULL there, or a value with the column flagged nullable: the host flags NULLs chunk
    by chunk, and the schema does not say which columns are nullable. Key and row-id columns
    name rows: NULL bits there still refuse the message."""

    PLAIN = [(k, k, 1000000 + k) for k in KEYS]

    def load_plain(self, oid, by_key):
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                             nlparts=1)
        chunk = h.build_chunk(self.cid, columns(h.DecimalColumn(8, -2, nullable=False)),
                              self.PLAIN, VB)
        packet, _ = h.ver_packet(oid, UNITS, chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_load(oid)
        self.wait_loaded(oid)

    def change(self, oid, scn, cols, rows):
        """One message at scn; the cp_status of a collection behind it at scn."""
        packet, _, _ = self.change_packet(oid, [h.ChangeRecord(1, scn, len(rows))],
                                          cols + [ChangeType1()], rows)
        self.send_change(oid, packet)
        self.host.collect(oid, 0, scn)
        self.next_gc[oid] += 1
        return self.wait_barrier(oid)

    def scan_declared_without_nulls(self, oid, scn):
        """A scan whose plan declares the value column without NULLs: its status."""
        plan = pi.ScanPlan()
        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 64), pi.ResultCol(3, 64)]
        op = plan.send_result([(oid, cols)])
        plan.task([op], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        qid = self.next_qid
        self.next_qid += 1
        self.query.send_query(qid, plan, scn=scn)
        return self.scan_result(qid)

    def test_a_null_or_a_nullable_value_is_applied_and_later_changes_go_on(self):
        plain = h.DecimalColumn(8, -2, nullable=False)
        # (what, the new value of key 10); the change's value column is flagged nullable.
        cases = [('NULL', None), ('7', 7)]
        for n, (what, value) in enumerate(cases):
            for by_key in (False, True):
                with self.subTest(what, by_key=by_key):
                    oid = 800 + 2 * n + by_key
                    self.load_plain(oid, by_key)
                    self.assertEqual(self.change(oid, CHANGE_SCN, columns(),
                                                 [image(10, value, REPLACE)]), OK,
                                     self.node.tail())
                    after = [r for r in self.PLAIN if r[0] != 10] + [row(10, value)]
                    self.assertEqual(self.scan_at(oid, BEFORE), as_result(self.PLAIN))
                    self.assertEqual(self.scan_at(oid, CHANGE_SCN), as_result(after))
                    # A later change, with or without NULL bits, still applies.
                    self.assertEqual(self.change(oid, CHANGE_SCN + 1, columns(plain),
                                                 [image(20, 21, REPLACE)]), OK)
                    self.assertEqual(self.change(oid, CHANGE_SCN + 2, columns(),
                                                 [image(30, None, REPLACE)]), OK)
                    after = [r for r in after if r[0] not in (20, 30)] + [row(20, 21),
                                                                          row(30, None)]
                    self.assertEqual(self.scan_at(oid, AFTER), as_result(after))

    def test_a_scan_declaring_the_column_without_nulls_gets_an_error(self):
        for by_key in (False, True):
            with self.subTest(by_key=by_key):
                oid = 820 + by_key
                self.load_plain(oid, by_key)
                status, rows = self.scan_declared_without_nulls(oid, BEFORE)
                self.assertEqual((status, rows), (pi.STATUS_OK, as_result(self.PLAIN)))
                self.assertEqual(self.change(oid, CHANGE_SCN, columns(),
                                             [image(10, None, REPLACE)]), OK)
                status, rows = self.scan_declared_without_nulls(oid, AFTER)
                self.assertNotEqual(status, pi.STATUS_OK, rows)
                self.assertTrue(self.node.running)

    def test_a_null_in_a_key_or_row_id_column_refuses_the_message(self):
        # A flagged column without a NULL is taken (see the changes that fit, above);
        # a NULL key or row id names no row, into a loaded table as into an empty one.
        nullable = h.IntegerColumn(8, nullable=True)
        # (what, by key, columns, the table loaded (else empty), the changes)
        null_key = [(None, 1, 1000005, INSERT), (6, 2, 1000006, INSERT)]
        null_rid = [(5, 1, None, INSERT), (6, 2, 1000006, INSERT)]
        cases = [
            ('the key column, by key', True, columns(key=nullable), True, null_key),
            ('the row ids, by key', True, columns(rowid=nullable), True, null_rid),
            ('the row ids, by row id', False, columns(rowid=nullable), True, null_rid),
            ('the key column, by key, into an empty table', True, columns(key=nullable), False,
             null_key),
            ('the row ids, by key, into an empty table', True, columns(rowid=nullable), False,
             null_rid),
            ('the row ids, by row id, into an empty table', False, columns(rowid=nullable), False,
             null_rid),
        ]
        for n, (what, by_key, cols, loaded, rows) in enumerate(cases):
            with self.subTest(what):
                oid = 830 + n
                if loaded:
                    self.load_plain(oid, by_key)
                else:
                    self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                                         nlparts=1)
                    self.host.end_load(oid)
                    self.wait_loaded(oid)
                self.assertEqual(self.change(oid, CHANGE_SCN, cols, rows), STOPPED,
                                 self.node.tail())
                table = self.PLAIN if loaded else []
                self.assertEqual(self.scan_at(oid, AFTER), as_result(table))
                self.assertEqual(self.change(oid, CHANGE_SCN + 1, columns(),
                                             [image(20, 5, REPLACE)]), STOPPED)

class ChangesQueuedBehindAnUnload(nc.ChangeCase):
    """Change messages still waiting on the table's owner core when the host unloads the table
    and loads it again under its oid were sent for the first table: none of them reaches the
    second, which takes the changes sent for it."""
    CORES = 2
    MESSAGES = 400    # small ones, many of which the node receives before it applies them
    ROWS = 50

    def barrier_at(self, oid, scn):
        """The cp_status of a collection behind the changes sent, at scn (so that a later
        change at a newer snapshot is not in the past)."""
        self.host.collect(oid, 0, scn)
        self.next_gc[oid] += 1
        return self.wait_barrier(oid)

    def test_changes_sent_before_an_unload_reach_nothing_of_the_table_loaded_again(self):
        oid = 880
        self.load_table(oid, by_key=False)
        self.wait_loaded(oid)
        # In one write, so that the node receives them faster than it applies them.
        with self.host.one_write():
            for i in range(self.MESSAGES):
                rows = [image(100000 + self.ROWS * i + k, 1, INSERT) for k in range(self.ROWS)]
                packet, _, _ = self.change_packet(oid, [h.ChangeRecord(100 + i, CHANGE_SCN, self.ROWS)],
                                                  columns() + [ChangeType1()], rows)
                self.send_change(oid, packet, txid=2000 + i)
        self.host.unload(oid)
        self.load_table(oid, by_key=False)
        self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT, count=2)
        self.assertEqual(self.barrier_at(oid, CHANGE_SCN), OK, self.node.tail())
        self.assertEqual([r.rtype for r in self.host.responses(oid) if r.rtype != h.RSP_GCD],
                         [h.RSP_LDD, h.RSP_UNLDD, h.RSP_LDD], self.node.tail())
        self.assertEqual(self.scan_at(oid, AFTER), as_result(TABLE))
        # Changes sent for the new table apply to it.
        packet, _, _ = self.change_packet(oid, [h.ChangeRecord(1, CHANGE_SCN + 1, 1)],
                                          columns() + [ChangeType1()], [image(10, 99, REPLACE)])
        self.send_change(oid, packet, txid=3000)
        self.assertEqual(self.barrier_at(oid, CHANGE_SCN + 1), OK, self.node.tail())
        self.assertEqual(self.scan_at(oid, AFTER), as_result(without(TABLE, 10) + [row(10, 99)]))


if __name__ == '__main__':
    unittest.main()
