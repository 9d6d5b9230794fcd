"""Change messages whose DECIMAL(38,2) column comes in another width than the stored rows'.

A host sends each chunk of a DECIMAL(38,2) column in the narrowest form its values fit: scaled
integers of 4 or 8 bytes, or base-10^9 limbs of 16 or 32 bytes. A change merges stored rows and
the message's rows into a new version at the widest of their widths, so values of one form are
rewritten in the other: an 8-byte integer's bytes are no limbs, and limbs widen by limbs. Once
they were widened as integers (the high bytes extending the sign), so a negative value or one of
more than 31 bits read as another value, with status OK.

Each case is a transaction table (key, value DECIMAL(38,2) with NULLs, row id) of two units
loaded in chunks of the case's widths, then one change message whose value column has the
case's width: a replacement of a row of unit 1, or (by row id) a delete of a row of unit 2. A
scan at the change's snapshot must read the rows the test applied itself, one before it the
loaded rows, and the collection behind the change must say change processing goes on. The same
holds with the decimal column as the primary key: the key trees and the stored rows' keys widen
to the message's keys, which find the rows they name (they once found none, and change
processing stopped).
"""

import decimal
import unittest

import change_fixture as cf
import expr_values as ev
import host_client as h
import node_cases as nc
import plan_image as pi
from change_fixture import INSERT, REPLACE

D = decimal.Decimal
OID = 7600
CHANGE_SCN = 10


def value_column(width):
    """A DECIMAL(38,2) column of width bytes a value, NULLs allowed."""
    if width > 8:
        return ev.wide_column(width, -2, True)
    return h.DecimalColumn(width, -2, nullable=True)


def columns(width, change=False):
    cols = [h.IntegerColumn(8), value_column(width), h.IntegerColumn(8)]
    return cols + [cf.ChangeType1()] if change else cols


# Values of both signs, beyond 31 bits and beyond one limb, and NULLs: the rows of unit 1 (keys
# 0..90) and unit 2 (keys 100..190).
def value(k):
    if k % 70 == 0:
        return None
    v = D(k * 12345 + 7) / 100 + D(k % 3) * D(10) ** 10
    return -v if k % 20 else v


UNIT1 = [(k, value(k), 1000000 + k) for k in range(0, 100, 10)]
UNIT2 = [(k, value(k), 1000000 + k) for k in range(100, 200, 10)]
NEW_ROW = (20, D('-98765432109.87'), 1000020)


class WideDecimalChanges(nc.ChangeCase):
    CORES = 2

    def scan_cols(self, width):
        return [pi.ResultCol(1, 64),
                pi.ResultCol(2, 8 * width, nullable=True,
                             enc=pi.Enc('dsb', width, exp=-2, nulls=True)),
                pi.ResultCol(3, 64)]

    def test_a_change_in_another_width_keeps_every_value(self):
        # (what, the value widths of the chunks of units 1 and 2, the message's width or None
        # for a delete of a row of unit 2)
        cases = [
            ('limbs stored, an 8-byte replacement', (16, 16), 8),
            ('8-byte rows stored, a replacement in limbs', (8, 8), 16),
            ('4-byte rows stored beside limbs, a replacement in limbs', (4, 16), 16),
            ('16-byte limbs stored, a replacement in 32-byte limbs', (16, 16), 32),
            ('a delete from 8-byte rows, limbs stored beside them', (16, 8), None),
        ]
        oid = OID
        for by_key in (False, True):
            for what, widths, change_width in cases:
                if change_width is None and by_key:
                    continue   # deletes alone name rows by row id
                oid += 1
                with self.subTest(what, by_key=by_key):
                    unit1 = UNIT1 if 4 not in widths else [   # values a 4-byte one holds
                        (k, None if v is None else D(k * 3 - 100) / 100, r) for k, v, r in UNIT1]
                    loaded = {r[2]: r for r in unit1 + UNIT2}
                    self.load(oid, (0,) if by_key else (), widths, (unit1, UNIT2))
                    if change_width is None:
                        gone = UNIT2[3]
                        records = [h.ChangeRecord(2, CHANGE_SCN, 1, txid=5)]
                        packet, _, _ = self.change_packet(oid, records, [h.IntegerColumn(8)],
                                                          [(gone[2],)])
                        after = {r: row for r, row in loaded.items() if r != gone[2]}
                    else:
                        records = [h.ChangeRecord(0 if by_key else 1, CHANGE_SCN, 1, txid=5)]
                        packet, _, _ = self.change_packet(oid, records,
                                                          columns(change_width, True),
                                                          [NEW_ROW + (REPLACE,)])
                        after = dict(loaded)
                        after[NEW_ROW[2]] = NEW_ROW
                    self.check_change(oid, packet, max(max(widths), change_width or 0),
                                      loaded, after)

    def test_a_decimal_key_in_another_width_finds_its_rows(self):
        # Keys of both signs, beyond 31 bits; two replacements (one in each unit) and an insert.
        keys = [D(-30000000000 + i * 7000000001) / 100 for i in range(20)]
        rows = [(i, v, 2000000 + i) for i, v in enumerate(keys)]
        change = [(99, keys[3], 2000003, REPLACE), (98, keys[14], 2000014, REPLACE),
                  (97, keys[14] + D('0.01'), 2000097, INSERT)]
        # (the value widths of the chunks of units 1 and 2, the message's)
        cases = [((8, 8), 16), ((16, 16), 8), ((8, 16), 16)]
        for n, (widths, change_width) in enumerate(cases):
            oid = OID + 50 + n
            with self.subTest(widths=widths, change_width=change_width):
                self.load(oid, (1,), widths, (rows[:10], rows[10:]))
                packet, _, _ = self.change_packet(
                    oid, [h.ChangeRecord(0, CHANGE_SCN, len(change), txid=5)],
                    columns(change_width, True), change)
                after = {r[2]: r for r in rows}
                after.update({c[2]: c[:3] for c in change})
                self.check_change(oid, packet, max(max(widths), change_width),
                                  {r[2]: r for r in rows}, after)

    def check_change(self, oid, packet, width, before, after):
        """Sends the change and reads the table back at both snapshots (rows by row id)."""
        self.check_change_applied(oid, packet, self.scan_cols(max(width, 16)),   # reads limbs
                                  CHANGE_SCN, before.values(), after.values())

    def load(self, oid, pkey_cols, widths, units):
        """units as units 1, 2, ..., each in a chunk of its own value width."""
        self.load_units(oid, pkey_cols, [(columns(w), rows) for rows, w in zip(units, widths)])

if __name__ == '__main__':
    unittest.main()
