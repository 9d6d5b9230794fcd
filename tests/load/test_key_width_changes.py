"""Tables keyed on dictionary codes or padded strings whose chunks come in other widths.

A host sends each chunk of a column in the narrowest form its values fit, key columns too: codes
of 1, 2 or 4 bytes, padded slots as wide as the chunk's longest value, in loads and in change
messages alike. The key trees compare keys at one width, so a unit loaded in other widths than
the first one, or a change message in other widths than the stored rows, must widen them first.
Such a load was aborted (LDABT: "Rows for rel N not filed by key"), and such a change was
refused whole, change processing stopping for the table (the next collection answered 2).

Each case is a transaction table (integer, dictionary code, padded name, row id) keyed on the
code, the name, or on two columns with one of them, loaded as two units in chunks of the case's
widths; then one change message in the case's widths: a replacement of a stored row (its key as
stored, its other columns changed) and an insert whose key is as large as the message's width
holds. Slots may also come behind lengths of 1, 2 or 4 bytes, chunk by chunk; those are tried
keyed and, without a key, by row id (deletes too). A scan at the change's snapshot must read the rows the test applied
itself, one before it the loaded rows, and the collection behind the change must say change
processing goes on.
"""

import unittest

import change_fixture as cf
import host_client as h
import node_cases as nc
from change_fixture import INSERT, REPLACE

OID = 7800
CHANGE_SCN = 10
DID = 0x5b
LAYOUT = cf.CODE_LAYOUT
ROW_ID = 3


def columns(code_bytes, slot, pkey, change=False, length_width=2):
    """Key columns flagged without NULLs (a key is never NULL), the others with them."""
    cols = [h.IntegerColumn(8), h.DictColumn(DID, LAYOUT[code_bytes], nullable=1 not in pkey),
            h.PaddedColumn(slot, nullable=2 not in pkey, length_width=length_width),
            h.IntegerColumn(8)]
    return cols + [cf.ChangeType1()] if change else cols


def row(k, pkey):
    """The row of key k: its code and name order as k does, NULL now and then where no key."""
    code = None if k % 70 == 0 and 1 not in pkey else 1 + k
    name = None if k % 30 == 0 and 2 not in pkey else f'n\u00e9{k:04d}'.encode()
    return (k, code, name, 1000000 + k)


def units(pkey):
    return ([row(k, pkey) for k in range(0, 100, 10)],
            [row(k, pkey) for k in range(100, 200, 10)])


def new_rows(pkey, code_bytes, slot):
    """A replacement of the row of key 20 (its key columns as stored) and an insert above every
    stored key, its code and name as large as the message's widths hold."""
    big = {1: 250, 2: 40000, 4: 3000000000}[code_bytes]
    longest = ('z' * slot).encode()
    k, code, name, rid = row(20, pkey)
    replaced = (k, code if 1 in pkey else big - 1, name if 2 in pkey else b'changed', rid)
    inserted = (900, big, longest, 1000900)
    return [replaced + (REPLACE,), inserted + (INSERT,)]


class KeyWidthChanges(nc.ChangeCase):
    CORES = 2

    def test_keys_of_other_code_and_slot_widths_find_their_rows(self):
        # (what, code bytes of units 1 and 2, slots of units 1 and 2, the message's code bytes
        # and slot)
        cases = [
            ('1-byte codes and 10-byte slots stored, a change in 2-byte codes and 20-byte slots',
             (1, 1), (10, 10), (2, 20)),
            ('2-byte codes and 20-byte slots stored, a change in 1-byte codes and 10-byte slots',
             (2, 2), (20, 20), (1, 10)),
            ('units of 1- and 4-byte codes and of 10- and 24-byte slots, a change in 2 and 12',
             (1, 4), (10, 24), (2, 12)),
            ('4-byte codes and 10-byte slots stored, a change in 4-byte codes and 30-byte slots',
             (4, 4), (10, 10), (4, 30)),
        ]
        keys = {'the code': (1,), 'the name': (2,), 'the integer and the code': (0, 1),
                'the code and the name': (1, 2)}
        oid = OID
        for key_name, pkey in keys.items():
            for what, code_widths, slots, change in cases:
                oid += 1
                with self.subTest(what, key=key_name):
                    unit1, unit2 = units(pkey)
                    loaded = {r[ROW_ID]: r for r in unit1 + unit2}
                    self.load_units(oid, pkey, [
                        (columns(cw, slot, pkey), rows)
                        for rows, cw, slot in zip((unit1, unit2), code_widths, slots)])
                    rows = sorted(new_rows(pkey, *change),
                                  key=lambda r: tuple(r[c] for c in pkey))
                    records = [h.ChangeRecord(0, CHANGE_SCN, len(rows), txid=5)]
                    packet, _, _ = self.change_packet(
                        oid, records, columns(*change, pkey, change=True), rows)
                    after = dict(loaded)
                    after.update({r[ROW_ID]: r[:4] for r in rows})
                    self.check_change_applied(
                        oid, packet, cf.code_and_name_scan_cols(max(max(slots), change[1])), CHANGE_SCN,
                        loaded.values(), after.values())

    def test_a_unit_grown_past_its_size_splits_at_the_wider_keys(self):
        # A hundred inserts above every stored key, in 2-byte codes and 20-byte slots, grow
        # unit 2 (1-byte codes, 10-byte slots) past 100 rows: it is sorted by the widened keys
        # and split, each piece filed under its first key.
        inserts = [(k, 1 + k, f'n\u00e9{k:04d}'.encode(), 1000000 + k, INSERT)
                   for k in range(200, 300)]
        oid = OID + 100
        for key_name, pkey in (('the code', (1,)), ('the name', (2,)),
                               ('the code and the name', (1, 2))):
            oid += 1
            with self.subTest(key=key_name):
                unit1, unit2 = units(pkey)
                loaded = {r[ROW_ID]: r for r in unit1 + unit2}
                self.load_units(oid, pkey, [(columns(1, 10, pkey), unit1),
                                            (columns(1, 10, pkey), unit2)])
                rows = sorted(new_rows(pkey, 2, 20)[:1] + inserts,
                              key=lambda r: tuple(r[c] for c in pkey))
                packet, _, _ = self.change_packet(
                    oid, [h.ChangeRecord(0, CHANGE_SCN, len(rows), txid=5)],
                    columns(2, 20, pkey, change=True), rows)
                after = dict(loaded)
                after.update({r[ROW_ID]: r[:4] for r in rows})
                self.check_change_applied(oid, packet, cf.code_and_name_scan_cols(20), CHANGE_SCN,
                                          loaded.values(), after.values())

    def test_slots_behind_lengths_of_another_width_keep_their_values(self):
        # A host may put 1-, 2- or 4-byte lengths in front of a chunk's slots. (what, length
        # bytes of units 1 and 2, slots of units 1 and 2, the message's length bytes and slot,
        # or None for a delete by row id of a row of unit 2)
        cases = [
            ('1-byte lengths stored, a change with 2-byte ones', (1, 1), (10, 10), (2, 10)),
            ('2-byte lengths and 20-byte slots stored, a change with 1-byte ones in 10',
             (2, 2), (20, 20), (1, 10)),
            ('units of 1- and 4-byte lengths, a change with 2-byte ones', (1, 4), (20, 10),
             (2, 12)),
            ('a delete from units of 4- and 1-byte lengths', (4, 1), (10, 20), None),
        ]
        oid = OID + 200
        # A table without key takes its changes by row id (unit 1's, and deletes of unit 2's).
        for key_name, pkey in (('the code', (1,)), ('the name', (2,)),
                               ('the code and the name', (1, 2)), ('no key', ())):
            by_key = pkey != ()
            for what, lws, slots, change in cases:
                if change is None and by_key:
                    continue   # deletes alone name rows by row id
                oid += 1
                with self.subTest(what, key=key_name):
                    unit1, unit2 = units(pkey)
                    loaded = {r[ROW_ID]: r for r in unit1 + unit2}
                    self.load_units(oid, pkey, [
                        (columns(2, slot, pkey, length_width=lw), rows)
                        for rows, lw, slot in zip((unit1, unit2), lws, slots)])
                    if change is None:
                        gone = unit2[3][ROW_ID]
                        packet, _, _ = self.change_packet(
                            oid, [h.ChangeRecord(2, CHANGE_SCN, 1, txid=5)],
                            [h.IntegerColumn(8)], [(gone,)])
                        after = {r: v for r, v in loaded.items() if r != gone}
                        slot = max(slots)
                    else:
                        lw, slot = change
                        rows = sorted(new_rows(pkey, 2, slot),
                                      key=lambda r: tuple(r[c] for c in pkey))
                        packet, _, _ = self.change_packet(
                            oid, [h.ChangeRecord(0 if by_key else 1, CHANGE_SCN, len(rows),
                                                 txid=5)],
                            columns(2, slot, pkey, change=True, length_width=lw), rows)
                        after = dict(loaded)
                        after.update({r[ROW_ID]: r[:4] for r in rows})
                        slot = max(max(slots), slot)
                    self.check_change_applied(oid, packet, cf.code_and_name_scan_cols(slot), CHANGE_SCN,
                                              loaded.values(), after.values())


if __name__ == '__main__':
    unittest.main()
