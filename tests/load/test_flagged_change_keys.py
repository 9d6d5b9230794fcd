"""Change messages whose key or row-id column flags NULLs it does not hold, to transaction tables
whose stored rows do not flag them there (or flag them in some units only).

A host flags NULLs column by column in each chunk it sends, on a column that holds none as well:
such a change is taken, and every snapshot reads as a model of the rows says, through every way
of reading. Value columns may be flagged in the message and not in the stored rows, or the
reverse. A key or row id that is NULL names no row: that message is refused, with a line that
says why, and change processing stops.
"""

import decimal
import unittest

import change_fixture as cf
import host_client as h
import node_cases as nc
import plan_image as pi
from change_fixture import DELETE, INSERT, REPLACE

D = decimal.Decimal
OID = 8700
REFUSED = "refused: a NULL in a key or row-id column; change processing stops"


def key(flagged):
    return h.DecimalColumn(8, -2, nullable=flagged)


def value(flagged):
    return h.IntegerColumn(8, nullable=flagged)


def row_id(flagged):
    return h.IntegerColumn(8, nullable=flagged)


def units(key_flags):
    """Three units of (key, value, row id) rows, keys of both signs and their ranges apart; the
    key flagged in the units key_flags names, the value flagged in unit 2 (which holds a NULL
    value)."""
    def rows(base, sign):
        return [(D(sign * (base + k) * 101) / 100, None if (base, k) == (100, 30) else sign * k,
                 10000 + base + k) for k in range(0, 100, 10)]
    return [([key(1 in key_flags), value(False), row_id(False)], rows(0, -1)),
            ([key(2 in key_flags), value(True), row_id(False)], rows(100, 1)),
            ([key(3 in key_flags), value(False), row_id(False)], rows(200, 1))]


SCAN = [pi.ResultCol(1, 64, enc=pi.Enc('dsb', 8, exp=-2)), pi.ResultCol(2, 64, nullable=True),
        pi.ResultCol(3, 64)]


class FlaggedChangeKeys(nc.ChangeCase):
    CORES = 1

    def send(self, oid, scn, cols, rows, by_key, unit=1, txid=5):
        """One change message (by key: one record, rows in key order; by row id: a record of the
        unit; without a change type, deletes) and a collection at its snapshot, which keeps every
        version (later messages are not in its past): its cp_status."""
        rows = sorted(rows, key=lambda r: r[0]) if by_key else rows
        record = h.ChangeRecord(0 if by_key else unit, scn, len(rows), txid=txid)
        ct = [] if len(cols) == 1 else [cf.ChangeType1()]
        packet, _, _ = self.change_packet(oid, [record], cols + ct, rows)
        self.send_change(oid, packet, txid=txid)
        self.host.collect(oid, 0, scn)
        self.next_gc[oid] += 1
        return self.wait_barrier(oid)

    def run_changes(self, oid, by_key, key_flags, messages, refusal):
        """Loads the table, sends messages ((scn, columns, rows, unit) each), each taken, and
        checks every snapshot against the model, and the last once more after a collection that
        compacts; then refusal ((scn, columns, rows, unit), the line) is refused and stops change
        processing."""
        loaded = units(key_flags)
        self.load_units(oid, (0,) if by_key else (), loaded)
        model = {r[2]: r for _, rows in loaded for r in rows}
        snapshots = [(messages[0][0] - 1, model)]
        for scn, cols, rows, unit in messages:
            self.assertEqual(self.send(oid, scn, cols, rows, by_key, unit), h.CP_STATUS_OK,
                             self.node.tail())
            model = cf.applied(model, rows, by_key)
            snapshots.append((scn, model))
        for scn, want in snapshots:
            self.assert_reads_model(oid, scn, want, SCAN)
        # A collection that drops every expired version and compacts the rest.
        last = messages[-1][0]
        self.host.collect(oid, last, last)
        self.next_gc[oid] += 1
        self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
        self.assert_reads_model(oid, last, model, SCAN)
        (scn, cols, rows, unit), line = refusal
        seen = self.node.count(line)
        self.assertEqual(self.send(oid, scn, cols, rows, by_key, unit),
                         h.CP_STATUS_ERR_STOPPED, self.node.tail())
        self.node.wait_log(line, count=seen + 1)
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD, timeout=cf.WAIT)

    def test_changes_by_key(self):
        # Keys of the loaded rows: unit 1 negative, units 2 and 3 positive.
        k1, k2, k3 = D('-20.20'), D('111.10'), D('242.40')
        flagged = [key(True), value(False), row_id(False)]
        messages = [
            (10, flagged, [(k1, 5, 10020, REPLACE), (k2, 0, 10110, DELETE),
                           (D('-999999.99'), 6, 500, INSERT)], None),
            # Every column flagged, a NULL in the value.
            (12, [key(True), value(True), row_id(True)],
             [(k3, None, 10240, REPLACE), (D('0.01'), None, 501, INSERT),
              (D('999999.99'), 7, 502, INSERT)], None),
            (14, [key(False), value(False), row_id(False)], [(k3, 8, 10240, REPLACE)], None),
            # Flagged again where the versions of the changes above are not.
            (16, flagged, [(k3, 9, 10240, REPLACE), (D('-999999.99'), 0, 500, DELETE)], None),
        ]
        null_key = ((18, flagged, [(None, 1, 503, INSERT)], None), REFUSED)
        for n, key_flags in enumerate([(), (2,)]):
            with self.subTest(key_flagged_in_units=key_flags):
                self.run_changes(OID + n, True, key_flags, messages, null_key)

    def test_changes_by_row_id(self):
        messages = [
            # The row id and value flagged, clear, in unit 1 (whose value is not flagged).
            (10, [key(False), value(True), row_id(True)],
             [(D('-20.20'), 5, 10020, REPLACE), (D('0'), 0, 10050, DELETE)], 1),
            # Deletes whose row ids are flagged.
            (12, [row_id(True)], [(10110,), (10190,)], 2),
            # A value not flagged where the stored one (with its NULL) is.
            (14, [key(False), value(False), row_id(False)], [(D('121.20'), 3, 10120, REPLACE)], 2),
            (16, [key(True), value(True), row_id(True)], [(D('1.00'), None, 10210, REPLACE)], 3),
        ]
        null_rid = ((18, [key(False), value(False), row_id(True)],
                     [(D('1.00'), 1, None, REPLACE)], 3), REFUSED)
        for n, key_flags in enumerate([(), (2,)]):
            with self.subTest(key_flagged_in_units=key_flags):
                self.run_changes(OID + 10 + n, False, key_flags, messages, null_rid)

    def test_deletes_naming_a_null_row_id_are_refused_whole(self):
        oid = OID + 20
        loaded = units(())
        self.load_units(oid, (), loaded)
        line = "refused: a NULL row id; change processing stops"
        seen = self.node.count(line)
        self.assertEqual(self.send(oid, 10, [row_id(True)], [(10110,), (None,)], False, unit=2),
                         h.CP_STATUS_ERR_STOPPED, self.node.tail())
        self.node.wait_log(line, count=seen + 1)
        self.assert_reads_model(oid, 10, {r[2]: r for _, rows in loaded for r in rows}, SCAN)
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD, timeout=cf.WAIT)


class FlaggedChangeKeysFourCores(FlaggedChangeKeys):
    CORES = 4


if __name__ == '__main__':
    unittest.main()
