"""Change messages to a transaction table keyed on a decimal column whose stored chunks hold the
key at several exponents.

A host sizes each chunk on its own, so the chunks of a DECIMAL(18,3) key may come at -2 where no
key has a third fraction digit, and at -3 where one has. Keys are found by value: 1.5 sent at
-3 (1500) is the key stored at -2 (150). A key the table's finest exponent cannot hold exactly
matches no stored key, and a message holding one is refused with a line of its own.

Each case loads three units (key at -2 in 8 bytes, at -3 in 8 bytes, at -2 in 1 byte), sends one
change message and reads the table back, chunk by chunk, by partition and whole, at the
snapshots before and at the change, against a decimal model.
"""

import decimal
import unittest

import change_fixture as cf
import expr_values as ev
import host_client as h
import node_cases as nc
import plan_image as pi
from change_fixture import DELETE, INSERT, REPLACE

D = decimal.Decimal
OID = 8400
SCN = 10

def key(width, exp):
    """A key column: a host's keys hold no NULLs."""
    return h.DecimalColumn(width, exp, nullable=False)


# (key, value, row id) rows: each unit's keys a range of their own, both signs.
UNITS = [
    (key(8, -2), [(D(k * 1234 - 500000) / 100, k, 1000000 + k) for k in range(0, 100, 10)]),
    (key(8, -3), [(D(k * 7771 + 3) / 1000, k, 1000000 + k) for k in range(100, 200, 10)]),
    (key(1, -2), [(D(k - 250) / 100, k, 1000000 + k) for k in range(200, 300, 10)]),
]
TABLE = [r for _, rows in UNITS for r in rows]


def scan(exp=-3):
    """The columns read, the key at exp: a DECIMAL(18,3) key as the host plans it."""
    return [pi.ResultCol(1, 64, enc=pi.Enc('dsb', 8, exp=exp)), pi.ResultCol(2, 64),
            pi.ResultCol(3, 64)]


def wide(width, exp):
    """A key column of limbs."""
    return ev.wide_column(width, exp, False)


def unit_columns(key_col):
    return [key_col, h.IntegerColumn(8), h.IntegerColumn(8)]


def key_of(rid):
    return next(r[0] for r in TABLE if r[2] == rid)


# (what, the message's key column, its rows (key, value, row id, change type)); every key names
# a stored row but the inserted ones.
CASES = [
    ('keys at the coarser exponent', key(8, -2),
     [(key_of(1000020), 7, 1000020, REPLACE), (key_of(1000030), 0, 1000030, DELETE),
      (D('5.82'), 8, 5002, INSERT)]),
    ('keys at the finest exponent', key(8, -3),
     [(key_of(1000010), -1, 1000010, REPLACE), (key_of(1000150), 0, 1000150, DELETE),
      (key_of(1000230), 9, 1000230, REPLACE), (D('2001.235'), 5, 5000, INSERT)]),
    ('keys at a finer exponent', key(8, -5),
     [(key_of(1000040), 3, 1000040, REPLACE), (key_of(1000110), 0, 1000110, DELETE),
      (key_of(1000290), 4, 1000290, DELETE)]),
    ('keys in 2 bytes at -1', key(2, -1),
     [(key_of(1000210), 6, 1000210, REPLACE), (D('-2000.5'), 1, 5001, INSERT)]),
]


class MixedExponentKeys(nc.ChangeCase):
    CORES = 1

    def load(self, oid):
        self.load_units(oid, (0,), [(unit_columns(col), rows) for col, rows in UNITS])

    def assert_reads(self, oid, scn, model, exp=-3, cols=None):
        self.assert_reads_model(oid, scn, model, cols or scan(exp))

    def send(self, oid, scn, key_col, rows, txid=5, barrier=True):
        """One change message by key (its rows in key order, as a host sends them) and, with
        barrier, the collection behind it: its cp_status. The collection's snapshot is past
        every change's."""
        rows = sorted(rows, key=lambda r: r[0])
        packet, _, _ = self.change_packet(
            oid, [h.ChangeRecord(0, scn, len(rows), txid=txid)],
            unit_columns(key_col) + [cf.ChangeType1()], rows)
        return self.send_change_collected(oid, packet, txid, barrier)

    @staticmethod
    def applied(model, rows):
        """The model (row id -> row) after rows, matched by key value."""
        after = dict(model)
        for k, v, rid, kind in rows:
            stored = [r for r, row in after.items() if row[0] == k]
            assert (kind == INSERT) == (not stored), (k, kind)
            for r in stored:
                del after[r]
            if kind != DELETE:
                after[rid] = (k, v, rid)
        return after

    def unload(self, oid):
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD, timeout=cf.WAIT)

    def test_keys_are_matched_by_value_across_exponents(self):
        # A second message (of keys at -3 in 4 bytes) finds the keys the first one's versions
        # hold, and the rows the first left alone; each snapshot reads its own rows.
        again = [(key_of(1000050), 11, 1000050, REPLACE), (key_of(1000190), 12, 1000190, REPLACE)]
        for n, (what, col, rows) in enumerate(CASES):
            oid = OID + n
            with self.subTest(what):
                self.load(oid)
                before = {r[2]: r for r in TABLE}
                self.send(oid, SCN, col, rows, barrier=False)
                self.assertEqual(self.send(oid, SCN + 2, key(4, -3), again, txid=6),
                                 h.CP_STATUS_OK, self.node.tail())
                after = self.applied(before, rows)
                self.assert_reads(oid, SCN - 1, before)
                self.assert_reads(oid, SCN, after)
                self.assert_reads(oid, SCN + 2, self.applied(after, again))
                self.unload(oid)

    def test_an_append_at_a_finer_exponent_moves_the_keys_there(self):
        # A committed append whose keys come at -4: the table's keys move to -4, and a change at
        # -4 finds keys stored at -2, -3 and -4.
        oid = OID + 30
        self.load(oid)
        model = {r[2]: r for r in TABLE}
        appended = [(D('3000.0001'), 1, 2000001), (D('3000.0002'), 2, 2000002)]
        txid = 4
        for packet in cf.append_stream(self.host, oid, txid, SCN, appended, len(appended),
                                       cols=unit_columns(key(8, -4))):
            self.host.send(packet)
        self.host.wait_response(oid, h.RSP_UPDATED, timeout=cf.WAIT)
        mid = {**model, **{r[2]: r for r in appended}}
        rows = [(key_of(1000010), 21, 1000010, REPLACE), (key_of(1000230), 0, 1000230, DELETE),
                (key_of(1000160), 22, 1000160, REPLACE), (D('3000.0002'), 23, 2000002, REPLACE)]
        self.assertEqual(self.send(oid, SCN + 2, key(8, -4), rows, txid=6), h.CP_STATUS_OK,
                         self.node.tail())
        self.assert_reads(oid, SCN - 1, model)
        self.assert_reads(oid, SCN + 1, mid, exp=-4)
        self.assert_reads(oid, SCN + 2, self.applied(mid, rows), exp=-4)
        self.unload(oid)

    def test_keys_of_limbs_at_several_exponents(self):
        # A DECIMAL(38,3) key in 16 bytes at -2, 32 bytes at -3 and 8 bytes at -2: the keys
        # compare at -3 in 32 bytes.
        units = [
            (wide(16, -2), [(D(f'{-(10 ** 33) + k}e-2'), k, 1000000 + k) for k in range(0, 100, 10)]),
            (wide(32, -3), [(D(f'{10 ** 37 + k}e-3'), k, 1000000 + k) for k in range(100, 200, 10)]),
            (key(8, -2), [(D(k - 250) / 100, k, 1000000 + k) for k in range(200, 300, 10)]),
        ]
        table = {r[2]: r for _, rows in units for r in rows}
        cols = [pi.ResultCol(1, 256, enc=pi.Enc('dsb', 32, exp=-3)), pi.ResultCol(2, 64),
                pi.ResultCol(3, 64)]
        cases = [
            ('32 bytes at -3', wide(32, -3),
             [(table[1000010][0], 1, 1000010, REPLACE), (table[1000150][0], 0, 1000150, DELETE),
              (table[1000230][0], 2, 1000230, REPLACE), (D('1.001'), 3, 5000, INSERT)]),
            ('16 bytes at -2', wide(16, -2),
             [(table[1000020][0], 6, 1000020, DELETE), (table[1000270][0], 7, 1000270, REPLACE)]),
            ('8 bytes at -2', key(8, -2),
             [(table[1000250][0], 4, 1000250, REPLACE), (D('0.55'), 5, 5001, INSERT)]),
        ]
        for n, (what, col, rows) in enumerate(cases):
            oid = OID + 40 + n
            with self.subTest(what):
                self.load_units(oid, (0,), [(unit_columns(c), r) for c, r in units])
                self.assertEqual(self.send(oid, SCN, col, rows), h.CP_STATUS_OK, self.node.tail())
                self.assert_reads(oid, SCN - 1, table, cols=cols)
                self.assert_reads(oid, SCN, self.applied(table, rows), cols=cols)
                self.unload(oid)

    def test_a_key_the_table_cannot_hold_exactly_is_refused(self):
        # 3.1416 is no key at -3: it matches none, and its insert has no place to go.
        for n, kind in enumerate((REPLACE, INSERT)):
            oid = OID + 20 + n
            with self.subTest(kind=kind):
                self.load(oid)
                before = {r[2]: r for r in TABLE}
                status = self.send(oid, SCN, key(8, -4), [(D('3.1416'), 1, 7000, kind)])
                self.assertEqual(status, h.CP_STATUS_ERR_STOPPED, self.node.tail())
                self.assertIn('cannot hold exactly', self.node.tail())
                for scn in (SCN - 1, SCN):
                    self.assert_reads(oid, scn, before)
                self.unload(oid)


class MixedExponentKeysFourCores(MixedExponentKeys):
    CORES = 4


if __name__ == '__main__':
    unittest.main()
