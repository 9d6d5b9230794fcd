"""Transaction tables whose chunks and change messages flag NULLs in columns that hold none,
read by scans that declare those columns without NULLs.

A host may flag NULLs in a column header where the column holds none (its NULL vector all
clear), chunk by chunk: in the loaded units and in a change message, on the key, the values and
the row ids alike. The rows are read as the plan declares them, through every way of reading
(by chunks on every core, by partitions, whole) at the snapshots before and after each change,
against a model of the rows. A row that is NULL in a column the plan reads without NULLs ends
the scan with an error that says so; read as nullable, it is NULL.
"""

import decimal
import unittest

import change_fixture as cf
import host_client as h
import node_cases as nc
import plan_image as pi
from change_fixture import DELETE, INSERT, REPLACE

D = decimal.Decimal
OID = 8600
SCN = 10
WHY = "column slot 1: row 2 of the window is NULL, which the plan's column without NULLs cannot hold"


def key(width, flagged):
    return h.DecimalColumn(width, -2, nullable=flagged)


def value(flagged):
    return h.IntegerColumn(8, nullable=flagged)


def row_id(flagged=False):
    return h.IntegerColumn(8, nullable=flagged)


# (key, value, row id) rows of three units, both signs, their key ranges apart; the key flagged in every unit (a change
# whose key is flagged is taken where every stored chunk flags it), its width and the value's
# flag changing unit by unit.
UNITS = [
    ([key(8, True), value(True), row_id()],
     [(D(k * 1234 - 500000) / 100, k, 1000000 + k) for k in range(0, 100, 10)]),
    ([key(4, True), value(False), row_id()],
     [(D(k * 77) / 100, -k, 1000000 + k) for k in range(100, 200, 10)]),
    ([key(8, True), value(True), row_id()],
     [(D(k - 250) / 100, k * 3, 1000000 + k) for k in range(200, 300, 10)]),
]
TABLE = {r[2]: r for _, rows in UNITS for r in rows}
SCAN = [pi.ResultCol(1, 64, enc=pi.Enc('dsb', 8, exp=-2)), pi.ResultCol(2, 64), pi.ResultCol(3, 64)]


def key_of(rid):
    return TABLE[rid][0]


class NullFlagKeys(nc.ChangeCase):
    CORES = 1

    def load(self, oid, pkey_cols=(0,), units=UNITS):
        self.load_units(oid, pkey_cols, units)

    def send(self, oid, scn, cols, rows, by_key, txid, unit=1, barrier=True):
        """One change message of rows (by key: in key order, one record; by row id: a record of
        the unit) and, with barrier, the collection behind it: its cp_status. The collection's
        snapshot is past every change's."""
        rows = sorted(rows, key=lambda r: r[0]) if by_key else rows
        record = h.ChangeRecord(0 if by_key else unit, scn, len(rows), txid=txid)
        packet, _, _ = self.change_packet(oid, [record], cols + [cf.ChangeType1()], rows)
        return self.send_change_collected(oid, packet, txid, barrier)

    def unload(self, oid):
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD, timeout=cf.WAIT)

    def test_flagged_changes_are_read_at_every_snapshot(self):
        # (what, by key, the message's columns, its rows); a second message of unflagged columns
        # follows each, at a later snapshot.
        cases = [
            ('by key, key and value flagged', True, [key(8, True), value(True), row_id()],
             [(key_of(1000020), 7, 1000020, REPLACE), (key_of(1000150), 0, 1000150, DELETE),
              (D('12.34'), 8, 5000, INSERT)]),
            ('by key, key flagged in 4 bytes', True, [key(4, True), value(False), row_id()],
             [(key_of(1000230), -9, 1000230, REPLACE), (D('500.05'), 5, 5001, INSERT)]),
            ('by row id, value flagged', False, [key(8, False), value(True), row_id()],
             [(key_of(1000010), 11, 1000010, REPLACE), (key_of(1000040), 0, 1000040, DELETE)]),
        ]
        for n, (what, by_key, cols, rows) in enumerate(cases):
            oid = OID + n
            with self.subTest(what):
                self.load(oid, (0,) if by_key else ())
                self.send(oid, SCN, cols, rows, by_key, txid=5, barrier=False)
                after = cf.applied(TABLE, rows, by_key)
                again = [(key_of(1000050), 12, 1000050, REPLACE)]
                plain = [key(8, False), value(False), row_id()]
                self.assertEqual(self.send(oid, SCN + 2, plain, again, by_key, txid=6),
                                 h.CP_STATUS_OK, self.node.tail())
                self.assert_reads_model(oid, SCN - 1, TABLE, SCAN)
                self.assert_reads_model(oid, SCN, after, SCAN)
                self.assert_reads_model(oid, SCN + 2, cf.applied(after, again, by_key), SCAN)
                self.unload(oid)

    def test_a_flagged_append_is_read_and_changed(self):
        # A committed append whose key and value flag NULLs, then a change by key of an appended
        # row and a loaded one: each snapshot reads its rows without NULLs.
        oid = OID + 5
        self.load(oid)
        appended = [(D('3000.01'), 1, 2000001), (D('3000.02'), 2, 2000002)]
        txid = 4
        for packet in cf.append_stream(self.host, oid, txid, SCN, appended, len(appended),
                                       cols=[key(8, True), value(True), row_id()]):
            self.host.send(packet)
        self.host.wait_response(oid, h.RSP_UPDATED, timeout=cf.WAIT)
        mid = {**TABLE, **{r[2]: r for r in appended}}
        rows = [(D('3000.02'), 23, 2000002, REPLACE), (key_of(1000160), 0, 1000160, DELETE)]
        self.assertEqual(self.send(oid, SCN + 2, [key(8, True), value(True), row_id()], rows, True,
                                   txid=6), h.CP_STATUS_OK, self.node.tail())
        self.assert_reads_model(oid, SCN - 1, TABLE, SCAN)
        self.assert_reads_model(oid, SCN, mid, SCAN)
        self.assert_reads_model(oid, SCN + 2, cf.applied(mid, rows, True), SCAN)
        self.unload(oid)

    def test_a_null_where_the_plan_has_none_is_an_error(self):
        # A unit whose value is NULL in one row, beside units without NULLs: read without
        # NULLs the scan fails and says why, read as nullable the row is NULL. A VARCHAR value
        # is NULL by its all-ones length.
        text = h.VarcharColumn(16, nullable=True)
        cases = [
            ('integer', value(True), pi.ResultCol(2, 64), pi.ResultCol(2, 64, nullable=True), 7),
            ('varchar', text, pi.ResultCol(2, 8 * 16, varlen=True),
             pi.ResultCol(2, 8 * 16, nullable=True, varlen=True), b'abc'),
        ]
        # A VARCHAR column has no key sort: these tables have no primary key.
        for n, (what, col, plain, nullable, fill) in enumerate(cases):
            oid = OID + 10 + n
            with self.subTest(what):
                units = [([key(8, True), col, row_id()], [(D(k), fill, k) for k in range(5)]),
                         ([key(8, True), col, row_id()],
                          [(D(k), None if k == 7 else fill, k) for k in range(5, 10)])]
                self.load(oid, (), units)
                model = {r[2]: r for _, rows in units for r in rows}
                cols = [SCAN[0], plain, SCAN[2]]
                ncols = [SCAN[0], nullable, SCAN[2]]
                self.assert_reads_model(oid, SCN, model, ncols)
                for gran, ddop in self.READ_WAYS:
                    seen = self.node.count(WHY)
                    status, _ = self.scan_result(self.send_scan_cols(oid, SCN, cols, gran, ddop))
                    self.assertNotEqual(status, pi.STATUS_OK, self.node.tail())
                    self.node.wait_log(WHY, count=seen + 1)
                self.unload(oid)


class NullFlagKeysFourCores(NullFlagKeys):
    CORES = 4


if __name__ == '__main__':
    unittest.main()
