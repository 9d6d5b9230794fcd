"""Change messages to a transaction table whose stored chunks hold one decimal column at several
exponents.

A host sizes each chunk on its own, so the chunks of a DECIMAL(18,3) column may come at -2 where
no value has a third fraction digit, and at -3 where one has. A change to the value column of
such a table was refused whole, and change processing stopped for it. The node now brings the
change's values to the finest exponent of the stored chunks (refusing only one it cannot hold
exactly) and multiplies the rows of a coarser chunk into the new version.

Each case loads three units: at -2 in 8 bytes, at -3 in 8 bytes, at -2 in 1 byte (its rows
take 2 bytes at -3), sends one change and reads the table back, chunk by chunk, by partition
and whole, at the snapshots before and at the change, against a decimal model.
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
OID = 8300
SCN = 10

UNITS = [
    (h.DecimalColumn(8, -2), [(k, None if k == 40 else D(k * 1234 - 50000) / 100, 1000000 + k)
                              for k in range(0, 100, 10)]),
    (h.DecimalColumn(8, -3), [(k, None if k == 150 else D(-k * 7771 - 3) / 1000, 1000000 + k)
                              for k in range(100, 200, 10)]),
    (h.DecimalColumn(1, -2), [(k, None if k == 220 else D(k - 250) / 100, 1000000 + k)
                              for k in range(200, 300, 10)]),
]
TABLE = [r for _, rows in UNITS for r in rows]
# The column read at its finest exponent, as the host plans a DECIMAL(18,3).
SCAN = [pi.ResultCol(1, 64),
        pi.ResultCol(2, 64, nullable=True, enc=pi.Enc('dsb', 8, exp=-3, nulls=True)),
        pi.ResultCol(3, 64)]
# A DECIMAL(38,3) column: its chunks in 16 or 32 bytes (limbs) at -2 or -3, or in 8 bytes; read
# in 32 bytes at -3.
WIDE_UNITS = [
    (ev.wide_column(16, -2, True), [(k, None if k == 40 else D(f'{k * 12345678901234567 - 5}e-2'),
                                     1000000 + k) for k in range(0, 100, 10)]),
    (ev.wide_column(32, -3, True), [(k, None if k == 150 else D(f'{-(10 ** 40) // (k + 7)}e-3'),
                                     1000000 + k) for k in range(100, 200, 10)]),
    (h.DecimalColumn(8, -2), [(k, D(k - 250) / 100, 1000000 + k) for k in range(200, 300, 10)]),
]
WIDE_SCAN = [pi.ResultCol(1, 64),
             pi.ResultCol(2, 256, nullable=True, enc=pi.Enc('dsb', 32, exp=-3, nulls=True)),
             pi.ResultCol(3, 64)]


def columns(value_col):
    return [h.IntegerColumn(8), value_col, h.IntegerColumn(8), cf.ChangeType1()]


def change(k, value, kind):
    return (k, value, 1000000 + k, kind)


# (what, the change's value column, change rows by unit (unit 9 a new one), whether it is taken)
CASES = [
    ('coarser exponent', h.DecimalColumn(8, -2),
     {1: [change(20, D('-12.34'), REPLACE)], 2: [change(120, D('5.5'), REPLACE)],
      3: [change(210, D('1.27'), REPLACE)]}, True),
    ('finest exponent, NULLs and a delete', h.DecimalColumn(8, -3, nullable=True),
     {1: [change(40, D('0.001'), REPLACE), change(50, None, REPLACE)],
      2: [change(150, D('-99999999999999.999'), REPLACE), change(160, None, DELETE)],
      3: [change(220, D('-1.275'), REPLACE)],
      9: [change(5000, D('7.125'), INSERT)]}, True),
    ('finer exponent, exact', h.DecimalColumn(8, -5),
     {1: [change(30, D('3.14100'), REPLACE)], 3: [change(290, D('-0.00100'), REPLACE)]}, True),
    ('coarser exponent, 1 byte', h.DecimalColumn(1, -1),
     {2: [change(110, D('12.7'), REPLACE)], 3: [change(230, D('-12.7'), REPLACE)]}, True),
    ('finer exponent, not exact', h.DecimalColumn(8, -4),
     {1: [change(30, D('3.1416'), REPLACE)]}, False),
]


class MixedExponentChanges(nc.ChangeCase):
    CORES = 1

    def load(self, oid, by_key, units=UNITS):
        self.load_units(oid, (0,) if by_key else (),
                        [(cf.columns(value=col), rows) for col, rows in units])

    def assert_reads(self, oid, scn, model, cols=SCAN):
        self.assert_reads_model(oid, scn, model, cols)

    def send(self, oid, by_key, scn, col, by_unit, txid=5, barrier=True):
        """One change message (of transaction txid) and, with barrier, the collection behind
        it: its cp_status. The collection's snapshot is past every change's."""
        rows = [r for u in sorted(by_unit) for r in by_unit[u]]
        records = ([h.ChangeRecord(0, scn, len(rows), txid=txid)] if by_key else
                   [h.ChangeRecord(u, scn, len(by_unit[u]), txid=txid) for u in sorted(by_unit)])
        packet, _, _ = self.change_packet(oid, records, columns(col), rows)
        return self.send_change_collected(oid, packet, txid, barrier)

    @staticmethod
    def applied(model, by_unit):
        after = dict(model)
        for rows in by_unit.values():
            for k, v, rid, kind in rows:
                if kind == DELETE:
                    after.pop(rid, None)
                else:
                    after[rid] = (k, v, rid)
        return after

    def unload(self, oid):
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD, timeout=cf.WAIT)

    def test_a_change_takes_the_finest_exponent_of_the_stored_chunks(self):
        oid = OID
        for by_key in (False, True):
            for what, col, by_unit, taken in CASES:
                oid += 1
                with self.subTest(what, by_key=by_key):
                    self.load(oid, by_key)
                    before = {r[2]: r for r in TABLE}
                    status = self.send(oid, by_key, SCN, col, by_unit)
                    if not taken:
                        self.assertEqual(status, h.CP_STATUS_ERR_STOPPED, self.node.tail())
                        self.assertIn('cannot hold exactly', self.node.tail())
                        for scn in (SCN - 1, SCN):
                            self.assert_reads(oid, scn, before)
                        self.unload(oid)
                        continue
                    self.assertEqual(status, h.CP_STATUS_OK, self.node.tail())
                    self.assert_reads(oid, SCN - 1, before)
                    self.assert_reads(oid, SCN, self.applied(before, by_unit))
                    self.unload(oid)

    def test_limbs_at_several_exponents(self):
        # 16- and 32-byte chunks are brought to the finest exponent as 8-byte ones are: a
        # change's limbs rescaled exactly, a coarser chunk's rows multiplied into the version.
        cases = [
            ('16 bytes at the coarser exponent', ev.wide_column(16, -2, True),
             {1: [change(20, D('-123456789012345678901234.56'), REPLACE)],
              2: [change(120, D('5.5'), REPLACE)], 3: [change(210, None, REPLACE)]}),
            ('32 bytes at the finest exponent', ev.wide_column(32, -3, True),
             {1: [change(30, D('-1' + '0' * 30 + '.001'), REPLACE)],
              2: [change(160, D('7.125'), DELETE)], 3: [change(290, D('0.125'), REPLACE)]}),
            ('8 bytes at the finest exponent', h.DecimalColumn(8, -3),
             {1: [change(10, D('0.001'), REPLACE)], 3: [change(230, D('-1.275'), REPLACE)]}),
            ('16 bytes at a finer exponent, exact', ev.wide_column(16, -6, True),
             {1: [change(50, D('3.141000'), REPLACE)], 2: [change(110, D('-2.5'), REPLACE)]}),
        ]
        table = {r[2]: r for _, rows in WIDE_UNITS for r in rows}
        oid = OID + 100
        for by_key in (False, True):
            for what, col, by_unit in cases:
                oid += 1
                with self.subTest(what, by_key=by_key):
                    self.load(oid, by_key, WIDE_UNITS)
                    status = self.send(oid, by_key, SCN, col, by_unit)
                    self.assertEqual(status, h.CP_STATUS_OK, self.node.tail())
                    self.assert_reads(oid, SCN - 1, table, WIDE_SCAN)
                    self.assert_reads(oid, SCN, self.applied(table, by_unit), WIDE_SCAN)
                    self.unload(oid)

    def test_a_second_change_merges_the_new_version(self):
        # The first change's version holds unit 1 at -3; a second at -2 replaces its rows again
        # and touches the 1-byte unit, each snapshot reading its own rows.
        first = {1: [change(10, D('1.001'), REPLACE)], 3: [change(200, D('0.5'), REPLACE)]}
        second = {1: [change(10, D('2.5'), REPLACE), change(20, None, REPLACE)],
                  3: [change(200, D('-1.28'), REPLACE)]}
        for n, by_key in enumerate((False, True)):
            oid = OID + 50 + n
            with self.subTest(by_key=by_key):
                self.load(oid, by_key)
                model = {r[2]: r for r in TABLE}
                self.send(oid, by_key, SCN, h.DecimalColumn(8, -3), first, barrier=False)
                mid = self.applied(model, first)
                self.assertEqual(
                    self.send(oid, by_key, SCN + 2, h.DecimalColumn(2, -2), second, txid=6),
                    h.CP_STATUS_OK, self.node.tail())
                self.assert_reads(oid, SCN - 1, model)
                self.assert_reads(oid, SCN + 1, mid)
                self.assert_reads(oid, SCN + 2, self.applied(mid, second))
                self.unload(oid)

    def test_deletes_alone_keep_the_rows_of_every_exponent(self):
        # A message of row ids alone: the new versions take the stored rows of each unit, the
        # coarser ones multiplied to the finest exponent, of scaled integers and of limbs.
        for n, (units, cols) in enumerate(((UNITS, SCAN), (WIDE_UNITS, WIDE_SCAN))):
            oid = OID + 70 + n
            with self.subTest(limbs=units is WIDE_UNITS):
                self.load(oid, False, units)
                model = {r[2]: r for _, rows in units for r in rows}
                gone = {1: [1000010, 1000040], 2: [1000150], 3: [1000200, 1000290]}
                records = [h.ChangeRecord(u, SCN, len(gone[u]), txid=5) for u in sorted(gone)]
                rids = [(rid,) for u in sorted(gone) for rid in gone[u]]
                packet, _, _ = self.change_packet(oid, records, [h.IntegerColumn(8)], rids)
                self.send_change(oid, packet)
                self.send_barrier(oid)
                self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
                self.assert_reads(oid, SCN - 1, model, cols)
                self.assert_reads(oid, SCN, {r: v for r, v in model.items() if (r,) not in rids},
                                  cols)
                self.unload(oid)

    def test_a_stored_value_past_8_bytes_at_the_finest_exponent_is_refused(self):
        # A chunk at -2 whose value takes more than 8 bytes at -3 (not a DECIMAL(18,3)'s): the
        # change naming its unit is refused with a line of its own, the table as it was.
        units = [(h.DecimalColumn(8, -2), [(1, D('92233720368547758.07'), 1000001)]),
                 (h.DecimalColumn(8, -3), [(2, D('0.001'), 1000002)])]
        model = {r[2]: r for _, rows in units for r in rows}
        for n, by_key in enumerate((False, True)):
            oid = OID + 60 + n
            with self.subTest(by_key=by_key):
                self.load(oid, by_key, units)
                status = self.send(oid, by_key, SCN, h.DecimalColumn(8, -3),
                                   {1: [change(1, D('1'), REPLACE)]})
                self.assertEqual(status, h.CP_STATUS_ERR_STOPPED, self.node.tail())
                self.assertIn('cannot hold in 8 bytes', self.node.tail())
                self.unload(oid)


class MixedExponentChangesFourCores(MixedExponentChanges):
    CORES = 4


if __name__ == '__main__':
    unittest.main()
