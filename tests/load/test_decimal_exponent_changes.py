"""Change messages whose decimal columns come at another exponent than the stored rows'.

A host encodes each chunk at its own exponent, load chunks and change messages alike. The node
brings a change's decimal values exactly to the stored column's exponent before it merges them:
12.340 sent at -3 is the stored 12.34, and a key sent at -3 finds the stored key of its value.
It once refused every such message, and with it all later change processing of the table.
A value the stored exponent cannot hold exactly (1.234 where the table keeps hundredths) is
refused: the table reads as it was, and the collection behind it says processing stopped.

Each case loads a table (key, value DECIMAL at -2 with NULLs, row id) of two units, sends one
change and reads it back at the snapshots before and at the change against a decimal model.
"""

import collections
import decimal
import unittest

import change_fixture as cf
import host_client as h
import node_cases as nc
import plan_image as pi
from change_fixture import INSERT, REPLACE

D = decimal.Decimal
OID = 7900
CHANGE_SCN = 10


def columns(value_col):
    return [h.IntegerColumn(8), value_col, h.IntegerColumn(8), cf.ChangeType1()]


UNIT1 = [(k, None if k % 70 == 0 else D(k * 1234 - 50000) / 100, 1000000 + k)
         for k in range(0, 100, 10)]
UNIT2 = [(k, D(-k * 77 - 3) / 100, 1000000 + k) for k in range(100, 200, 10)]
SCAN = [pi.ResultCol(1, 64),
        pi.ResultCol(2, 64, nullable=True, enc=pi.Enc('dsb', 8, exp=-2, nulls=True)),
        pi.ResultCol(3, 64)]

# (what, the change's value column, its value, whether it is taken)
VALUE_CASES = [
    ('finer exponent, exact', h.DecimalColumn(8, -3), D('-12.340'), True),
    ('finer exponent, 4 bytes', h.DecimalColumn(4, -4), D('123456.7800'), True),
    ('coarser exponent', h.DecimalColumn(8, -1), D('-98765432109.5'), True),
    ('exponent 0, 2 bytes', h.DecimalColumn(2, 0), D('-300'), True),
    # values that need more bytes at the stored exponent than the message gives them
    ('coarser exponent, 1 byte', h.DecimalColumn(1, -1), D('12.7'), True),
    ('positive exponent, 1 byte', h.DecimalColumn(1, 1), D('-1270'), True),
    ('positive exponent, 4 bytes', h.DecimalColumn(4, 3), D('-2000000000000'), True),
    ('a NULL at another exponent', h.DecimalColumn(8, -5), None, True),
    ('finer exponent, not exact', h.DecimalColumn(8, -3), D('1.234'), False),
    ('coarser exponent, past 8 bytes', h.DecimalColumn(8, 2), D('9' * 17 + '00'), False),
]


class DecimalExponentChanges(nc.ChangeCase):
    CORES = 1

    def load(self, oid, pkey_cols):
        self.load_units(oid, pkey_cols, [(cf.columns(), UNIT1), (cf.columns(), UNIT2)])

    def check(self, oid, records, value_col, rows, taken, before, after):
        packet, _, _ = self.change_packet(oid, records, columns(value_col), rows)
        if taken:
            self.check_change_applied(oid, packet, SCAN, CHANGE_SCN, before, after)
            return
        self.send_change(oid, packet)
        self.send_barrier(oid)
        self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_ERR_STOPPED, self.node.tail())
        for scn in (CHANGE_SCN - 1, CHANGE_SCN):
            self.assertEqual(self.scan_cols_at(oid, scn, SCAN), collections.Counter(before))
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD, timeout=cf.WAIT)

    def test_a_value_at_another_exponent_is_taken_at_its_value(self):
        oid = OID
        for by_key in (False, True):
            for what, col, value, taken in VALUE_CASES:
                oid += 1
                with self.subTest(what, by_key=by_key):
                    self.load(oid, (0,) if by_key else ())
                    new = (20, value, 1000020)
                    after = {r[2]: r for r in UNIT1 + UNIT2}
                    after[new[2]] = new
                    self.check(oid, [h.ChangeRecord(0 if by_key else 1, CHANGE_SCN, 1, txid=5)],
                               col, [new + (REPLACE,)], taken, UNIT1 + UNIT2, after.values())

    def test_rows_widened_at_the_stored_exponent_keep_their_nulls(self):
        # Three replacements in one record, 1-byte values at -1 that take 2 bytes at -2, a NULL
        # between them: the message is copied wider, NULL bits and all.
        values = [D('12.7'), None, D('-12.8')]
        oid = OID + 40
        for by_key in (False, True):
            oid += 1
            with self.subTest(by_key=by_key):
                self.load(oid, (0,) if by_key else ())
                new = [(k, v, 1000000 + k) for k, v in zip((20, 30, 40), values)]
                after = {r[2]: r for r in UNIT1 + UNIT2}
                after.update({r[2]: r for r in new})
                self.check(oid, [h.ChangeRecord(0 if by_key else 1, CHANGE_SCN, 3, txid=5)],
                           h.DecimalColumn(1, -1), [r + (REPLACE,) for r in new], True,
                           UNIT1 + UNIT2, after.values())

    def test_a_key_at_another_exponent_finds_the_stored_key(self):
        # The table keyed on its decimal column; two replacements (one in each unit) and an
        # insert, sent at a finer exponent and at a coarser one in fewer bytes than the keys
        # take at the stored exponent.
        rows = [(i, D(i * 1000 - 9500), 2000000 + i) for i in range(20)]
        change = [(99, rows[3][1], 2000003, REPLACE), (98, rows[14][1], 2000014, REPLACE),
                  (97, rows[14][1] + 10, 2000097, INSERT)]
        for n, col in enumerate([h.DecimalColumn(8, -4), h.DecimalColumn(2, 1)]):
            oid = OID + 50 + n
            with self.subTest(width=col.width, exp=col.exp):
                self.load_units(oid, (1,), [(cf.columns(), rows[:10]), (cf.columns(), rows[10:])])
                after = {r[2]: r for r in rows}
                after.update({c[2]: c[:3] for c in change})
                self.check(oid, [h.ChangeRecord(0, CHANGE_SCN, len(change), txid=5)], col,
                           change, True, rows, after.values())


class DecimalExponentChangesFourCores(DecimalExponentChanges):
    CORES = 4


if __name__ == '__main__':
    unittest.main()
