"""Change messages whose dictionary codes or padded-string slots come in another width than the
stored rows'.

A host sends the chunks of one dictionary column with codes of 1, 2 or 4 bytes and those of a
padded-string column with slots as wide as the chunk's longest value, chunk by chunk, change
messages too. A change merges stored rows and the message's rows into a new version at the
widest of their widths: codes widen keeping their value (the all-ones NULL record stays all
ones), slots keep their length and bytes in a wider slot. Such a message was refused whole and
change processing stopped for the table.

Each case is a transaction table (key, dictionary code with NULLs, padded name with NULLs, row
id) of two units loaded in chunks of the case's widths, then one change message in the case's
widths: a replacement of a row of unit 1 and an insert, or (by row id) a delete of a row of unit
2. A scan at the change's snapshot must read the rows the test applied itself, one before it the
loaded rows, and the collection behind the change must say change processing goes on.
"""

import unittest

import change_fixture as cf
import host_client as h
import node_cases as nc
from change_fixture import INSERT, REPLACE

OID = 7700
CHANGE_SCN = 10
DID = 0x5a
LAYOUT = cf.CODE_LAYOUT


def columns(code_bytes, slot, change=False):
    cols = [h.IntegerColumn(8), h.DictColumn(DID, LAYOUT[code_bytes], nullable=True),
            h.PaddedColumn(slot, nullable=True), h.IntegerColumn(8)]
    return cols + [cf.ChangeType1()] if change else cols


def code(k):
    return None if k % 70 == 0 else 1 + k


def name(k):
    if k % 30 == 0:
        return None
    return b'' if k == 40 else f'\u00e9{k}'.encode()


UNIT1 = [(k, code(k), name(k), 1000000 + k) for k in range(0, 100, 10)]
UNIT2 = [(k, code(k), name(k), 1000000 + k) for k in range(100, 200, 10)]


def new_rows(code_bytes, slot):
    """A replacement of key 20 and an insert, with values as large as the message's widths hold."""
    big = {1: 250, 2: 40000, 4: 3000000000}[code_bytes]
    longest = ('x' * slot).encode()
    return [(20, big, longest, 1000020, REPLACE), (55, None, b'new', 1000055, INSERT)]


class CodeAndSlotWidthChanges(nc.ChangeCase):
    CORES = 2

    def test_a_change_in_other_code_and_slot_widths_keeps_every_value(self):
        # (what, code bytes of units 1 and 2, slots of units 1 and 2, the message's code bytes
        # and slot, or None for a delete of a row of unit 2)
        cases = [
            ('1-byte codes and 8-byte slots stored, a change in 2-byte codes and 20-byte slots',
             (1, 1), (8, 8), (2, 20)),
            ('2-byte codes and 20-byte slots stored, a change in 1-byte codes and 8-byte slots',
             (2, 2), (20, 20), (1, 8)),
            ('units of 1- and 4-byte codes and slots of 8 and 20, a change in 2-byte codes',
             (1, 4), (8, 20), (2, 12)),
            ('4-byte codes stored, a change in 4-byte codes and 30-byte slots',
             (4, 4), (8, 8), (4, 30)),
            ('a delete from units of other code and slot widths', (4, 1), (20, 8), None),
        ]
        oid = OID
        for by_key in (False, True):
            for what, code_widths, slots, change in cases:
                if change is None and by_key:
                    continue   # deletes alone name rows by row id
                oid += 1
                with self.subTest(what, by_key=by_key):
                    loaded = {r[3]: r for r in UNIT1 + UNIT2}
                    self.load(oid, (0,) if by_key else (), code_widths, slots)
                    if change is None:
                        gone = UNIT2[3]
                        records = [h.ChangeRecord(2, CHANGE_SCN, 1, txid=5)]
                        packet, _, _ = self.change_packet(oid, records, [h.IntegerColumn(8)],
                                                          [(gone[3],)])
                        after = {r: row for r, row in loaded.items() if r != gone[3]}
                        slot = max(slots)
                    else:
                        rows = new_rows(*change)
                        if by_key:   # by key, rows of one record come in key order
                            rows.sort()
                        records = [h.ChangeRecord(0 if by_key else 1, CHANGE_SCN, len(rows),
                                                  txid=5)]
                        packet, _, _ = self.change_packet(oid, records, columns(*change, True),
                                                          rows)
                        after = dict(loaded)
                        after.update({r[3]: r[:4] for r in rows})
                        slot = max(max(slots), change[1])
                    self.check_change(oid, packet, slot, loaded, after)

    def check_change(self, oid, packet, slot, before, after):
        """Sends the change and reads the table back at both snapshots (rows by row id)."""
        self.check_change_applied(oid, packet, cf.code_and_name_scan_cols(slot), CHANGE_SCN,
                                  before.values(), after.values())

    def load(self, oid, pkey_cols, code_widths, slots):
        """Units 1 and 2, each in a chunk of its own code and slot width."""
        self.load_units(oid, pkey_cols, [(columns(cw, slot), rows) for rows, cw, slot
                                         in zip((UNIT1, UNIT2), code_widths, slots)])

if __name__ == '__main__':
    unittest.main()
