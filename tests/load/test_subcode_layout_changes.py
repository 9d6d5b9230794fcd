"""Change messages and collections of a transaction table whose dictionary records come in
layouts of other code and subcode widths than the stored rows'.

A host sends each chunk of a dictionary column, change messages too, in the layout its records
fit: codes of 1, 2, 4 or 8 bytes and subcodes of 0, 1, 2 or 4. A change merges stored rows and
the message's rows into a new version whose records take the longest code and the longest subcode
of both: each part keeps its value, a record without subcode reads with subcode 0, the all-ones
NULL record stays NULL. Such a message was refused whole and change processing stopped for the
table. A layout that is no layout at all, or records of another dictionary, stay refused.

A collection rewrites small chunks into one: chunks whose columns are as wide but hold values of
another kind (a 2-byte code against a 1-byte code and its subcode, decimals at another exponent)
must not share it, or one's bytes are read as the other's values.

Each case is a table (key, dictionary record with NULLs, row id) of two units, each loaded in a
chunk of its own layout; a change message in the case's layout replaces a row of unit 1 and
inserts one, or deletes a row of unit 2. A scan at the change's snapshot must read the rows the
test applied itself, one before it the loaded rows, and the collection behind the change must say
change processing goes on. Records read back as (code, subcode), a layout without subcode giving
subcode 0. A table keyed on the records takes such changes too: keys compare by code alone.
"""

import collections
import unittest

import change_fixture as cf
import host_client as h
import node_cases as nc
import plan_image as pi
from change_fixture import INSERT, REPLACE

OID = 7800
CHANGE_SCN = 10
DID = 0x5b
L = {'1_0': 1, '2_0': 2, '1_1': 3, '4_0': 4, '2_1': 5, '2_2': 6, '4_1': 7, '8_0': 8, '4_2': 9,
     '4_4': 10, '8_1': 11, '8_2': 12, '8_4': 13}


def columns(layout, change=False):
    cols = [h.IntegerColumn(8), h.DictColumn(DID, L[layout], nullable=True), h.IntegerColumn(8)]
    return cols + [cf.ChangeType1()] if change else cols


def record(layout, code, sub):
    """The record of (code, subcode) in a layout (without subcode: the code alone)."""
    return (code, sub) if h.DICT_LAYOUTS[L[layout]][1] else code


def loaded(k):
    """Key k's record as (code, subcode), or None: small enough for every layout."""
    return None if k % 70 == 0 else (1 + k % 250, (k // 10) % 7 if k % 20 else 0)


def stored(layout, k):
    r = loaded(k)
    if r is None:
        return None
    return record(layout, r[0], r[1] if h.DICT_LAYOUTS[L[layout]][1] else 0)


UNIT1 = list(range(0, 100, 10))
UNIT2 = list(range(100, 200, 10))


def as_pair(v):
    return v if v is None or isinstance(v, tuple) else (v, 0)


def read_back(rows):
    return collections.Counter((k, as_pair(d), r) for k, d, r in rows)


# The scan's columns, the records planned in the widest layout: they are sent in each chunk's.
SCAN = [pi.ResultCol(1, 64),
        pi.ResultCol(2, 96, nullable=True, enc=pi.Enc('dict', 12, nulls=True, dictwt=L['8_4'])),
        pi.ResultCol(3, 64)]


def largest(layout):
    """The largest code and subcode a layout holds that are not its NULL record's."""
    cw, sw = h.DICT_LAYOUTS[L[layout]]
    return (1 << 8 * cw) - 2, (1 << 8 * sw) - 2 if sw else 0


class SubcodeLayoutChanges(nc.ChangeCase):
    CORES = 1

    def load(self, oid, pkey_cols, layouts):
        units = []
        for layout, keys in zip(layouts, (UNIT1, UNIT2)):
            units.append((columns(layout), [(k, stored(layout, k), 1000000 + k) for k in keys]))
        self.load_units(oid, pkey_cols, units)
        return {1000000 + k: (k, as_pair(stored(lay, k)), 1000000 + k)
                for lay, keys in zip(layouts, (UNIT1, UNIT2)) for k in keys}

    def test_a_change_in_another_layout_keeps_every_code_and_subcode(self):
        # (what, layouts of units 1 and 2, the message's layout or None for a delete of a row
        # of unit 2)
        cases = [
            ('2_1 stored, a change of 4-byte codes', ('2_1', '2_1'), '4_1'),
            ('4_2 stored, a change of 2-byte codes and 1-byte subcodes', ('4_2', '4_2'), '2_1'),
            ('units of 1_1 and 2_2, a change in 2_1', ('1_1', '2_2'), '2_1'),
            ('codes without subcode stored, a change with subcodes', ('2_0', '1_0'), '1_1'),
            ('subcodes stored, a change without', ('2_1', '4_2'), '4_0'),
            ('a change of the widest layout', ('1_1', '2_0'), '8_4'),
            ('a delete from units of 1_1 and 4_2', ('1_1', '4_2'), None),
        ]
        oid = OID
        for by_key in (False, True):
            for what, layouts, change in cases:
                if change is None and by_key:
                    continue   # deletes alone name rows by row id
                oid += 1
                with self.subTest(what, by_key=by_key):
                    before = self.load(oid, (0,) if by_key else (), layouts)
                    after = dict(before)
                    if change is None:
                        gone = 1000000 + UNIT2[3]
                        records = [h.ChangeRecord(2, CHANGE_SCN, 1, txid=5)]
                        packet, _, _ = self.change_packet(oid, records, [h.IntegerColumn(8)],
                                                          [(gone,)])
                        del after[gone]
                    else:
                        big = largest(change)
                        rows = [(20, record(change, *big), 1000020, REPLACE),
                                (55, None, 1000055, INSERT)]
                        if by_key:   # by key, rows of one record come in key order
                            rows.sort()
                        records = [h.ChangeRecord(0 if by_key else 1, CHANGE_SCN, len(rows),
                                                  txid=5)]
                        packet, _, _ = self.change_packet(oid, records, columns(change, True),
                                                          rows)
                        after.update({r[2]: (r[0], as_pair(r[1]), r[2]) for r in rows})
                    self.check(oid, packet, before.values(), after.values())

    def check(self, oid, packet, before, after):
        self.send_change(oid, packet)
        self.send_barrier(oid)
        self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
        self.assertEqual(read_back(self.scan_cols_at(oid, CHANGE_SCN - 1, SCAN)),
                         collections.Counter(before))
        got = read_back(self.scan_cols_at(oid, CHANGE_SCN, SCAN))
        want = collections.Counter(after)
        self.assertEqual(got, want, f'missing {sorted(want - got, key=str)}, '
                                    f'read {sorted(got - want, key=str)}')
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD, timeout=cf.WAIT)

    def test_a_table_keyed_on_the_records_takes_changes_in_another_layout(self):
        # Keys compare by code alone: a replacement names its row by code, whatever the subcode
        # of either. (what, layouts of units 1 and 2, the message's layout)
        # (what, layouts of units 1 and 2, the message's layout, the keys it inserts: past 100
        # rows a unit is sorted by key and split)
        few = [56]
        many = [k for k in range(102, 300) if k % 10 != 1][:95]
        cases = [
            ('2_1 stored, keys of 4-byte codes', ('2_1', '2_1'), '4_1', few),
            ('4_2 stored, keys of 2-byte codes and 1-byte subcodes', ('4_2', '4_2'), '2_1', few),
            ('codes without subcode stored, keys with subcodes', ('2_0', '1_0'), '1_1', few),
            ('subcodes stored, keys without', ('1_1', '2_2'), '4_0', few),
            ('a unit split, its keys in 2_1 and 4_2', ('2_1', '2_1'), '4_2', many),
        ]
        oid = OID + 50
        for what, layouts, change, inserted in cases:
            oid += 1
            with self.subTest(what):
                units = []
                for layout, keys in zip(layouts, (UNIT1, UNIT2)):
                    sub = h.DICT_LAYOUTS[L[layout]][1]
                    units.append((columns(layout), [(k, record(layout, 1 + k, k % 7 if sub else 0),
                                                     1000000 + k) for k in keys]))
                self.load_units(oid, (1,), units)
                before = {r[2]: (r[0], as_pair(r[1]), r[2]) for _, rows in units for r in rows}
                sub = largest(change)[1]
                rows = sorted([(20, record(change, 21, sub), 1000020, REPLACE)] +
                              [(k - 1, record(change, k, sub), 2000000 + k, INSERT)
                               for k in inserted], key=lambda r: r[0])
                packet, _, _ = self.change_packet(
                    oid, [h.ChangeRecord(0, CHANGE_SCN, len(rows), txid=5)],
                    columns(change, True), rows)
                after = dict(before)
                after.update({r[2]: (r[0], as_pair(r[1]), r[2]) for r in rows})
                self.check(oid, packet, before.values(), after.values())

    def test_records_that_name_no_layout_or_another_dictionary_stay_refused(self):
        class Raw(h.DictColumn):
            """Records of 2_1's bytes under another layout value or dictionary."""

            def __init__(self, did, value):
                super().__init__(did, L['2_1'], nullable=True)
                self.dictwt = value

        # (what, the column, the line that refuses it: the chunk is not read, or the message
        # is read and stops change processing)
        cases = [('layout 14', Raw(DID, 14), 'Change packet of rel {} refused'),
                 ('another dictionary', Raw(DID + 1, L['2_1']),
                  'Change message of rel {} refused')]
        oid = OID + 100
        for what, col, line in cases:
            oid += 1
            with self.subTest(what):
                before = self.load(oid, (), ('2_1', '1_1'))
                rows = [(20, (5, 1), 1000020, REPLACE)]
                cols = [h.IntegerColumn(8), col, h.IntegerColumn(8), cf.ChangeType1()]
                packet, _, _ = self.change_packet(
                    oid, [h.ChangeRecord(1, CHANGE_SCN, 1, txid=5)], cols, rows)
                self.send_change(oid, packet)
                self.send_barrier(oid)
                self.wait_barrier(oid)
                self.node.wait_log(line.format(oid), timeout=cf.WAIT)
                self.assertEqual(read_back(self.scan_cols_at(oid, CHANGE_SCN, SCAN)),
                                 collections.Counter(before.values()))

    def test_a_collection_keeps_chunks_of_other_layouts_apart(self):
        # Units 1 and 3 in 2-byte codes, unit 2 in 1-byte codes and subcodes: as wide, other
        # values. A change of unit 3 leaves every unit current and small; the collection behind
        # it rewrites them, and the scans at its snapshot read the rewritten copies.
        oid = OID + 200
        layouts = ('2_0', '1_1', '2_0')
        keys = (UNIT1, UNIT2, list(range(200, 300, 10)))
        units = [(columns(lay), [(k, stored(lay, k), 1000000 + k) for k in ks])
                 for lay, ks in zip(layouts, keys)]
        self.load_units(oid, (), units)
        rows = {1000000 + k: (k, as_pair(stored(lay, k)), 1000000 + k)
                for lay, ks in zip(layouts, keys) for k in ks}
        change = (230, 4000, 1000230, REPLACE)
        packet, _, _ = self.change_packet(oid, [h.ChangeRecord(3, CHANGE_SCN, 1, txid=5)],
                                          columns('2_0', True), [change])
        rows[1000230] = (230, (4000, 0), 1000230)
        self.send_change(oid, packet)
        self.send_barrier(oid)
        self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
        for scn in (CHANGE_SCN, cf.BARRIER_SCN):
            self.assertEqual(read_back(self.scan_cols_at(oid, scn, SCAN)),
                             collections.Counter(rows.values()), scn)


class SubcodeLayoutChangesOnFourCores(SubcodeLayoutChanges):
    CORES = 4


if __name__ == '__main__':
    unittest.main()
