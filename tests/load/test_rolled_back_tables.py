"""A transaction table rolled back by a collection whose database snapshot lies below its newest
change: what it reads afterwards, and what becomes of the appends and changes sent to it then.

change_fixture's table by row id or by key takes a replacement of one row at snapshot 10; a
collection at database snapshot 5 rolls it back. Reads at any snapshot from 5 on then give the
loaded rows, the replacement gone; an append committed later at 30 is either read from 30 on,
the rolled-back rows beside it, or refused; never answered UPDATED and then read by no query.
A change sent after the rollback is not applied, and a second rollback below the append takes
the append back as well.
"""

import collections

import change_fixture as cf
import host_client as h
import node_cases as nc
import plan_image as pi
from change_fixture import REPLACE, ChangeType1, columns, image, row

CHANGE, ROLLBACK, APPEND = 10, 5, 30


class RolledBackTables(nc.ChangeCase):
    maxDiff = None
    CORES = 2

    def scan(self, oid, scn):
        """(status, rows) of oid at scn, read in every way a task reads a table: the rows of
        each read when all agree, else the first that differs."""
        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
        got = None
        for gran in (pi.GRAN_CHUNK, pi.GRAN_PART, pi.GRAN_REL):
            for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                one = self.scan_result(self.send_scan_cols(oid, scn, cols, gran, ddop))
                if got is not None and one != got:
                    return one
                got = one
        return got

    def gc(self, oid, compact, db):
        self.host.collect(oid, compact, db)
        self.next_gc[oid] += 1
        return self.wait_barrier(oid)

    def answer(self, oid):
        got = self.host.listener.wait(
            lambda: [r for r in self.host.responses(oid) if r.rtype in (h.RSP_UPDATED, h.RSP_LDABT)],
            cf.WAIT, f'the append answer of {oid}', describe=self.node.tail)
        return got[0].rtype

    def roll_back(self, oid, by_key):
        self.load_table(oid, by_key=by_key)
        self.wait_loaded(oid)
        records = [h.ChangeRecord(0 if by_key else 1, CHANGE, 1, txid=5)]
        rows = [image(0, 77, REPLACE)]
        packet, _, _ = self.change_packet(oid, records, columns() + [ChangeType1()], rows)
        self.send_change(oid, packet)
        self.assertEqual(self.gc(oid, 0, CHANGE), h.CP_STATUS_OK)
        changed = cf.as_result([row(0, 77)] + cf.TABLE[1:])
        self.assertEqual(self.scan(oid, 20), (pi.STATUS_OK, changed))
        self.gc(oid, 0, ROLLBACK)

    def test_an_append_after_a_rollback_is_read_or_refused(self):
        for n, by_key in enumerate((False, True)):
            oid = 7301 + n
            with self.subTest(by_key=by_key):
                self.roll_back(oid, by_key)
                for scn in (ROLLBACK, 20, 1 << 40):
                    self.assertEqual(self.scan(oid, scn), (pi.STATUS_OK, cf.as_result(cf.TABLE)),
                                     f'at {scn}')
                keys = range(5000, 5004)
                self.host.begin_update(oid, 40 + n, direct_load=True)
                chunk = h.build_chunk(self.cid, columns(), [row(k) for k in keys], cf.VB)
                record = h.ChangeRecord(9, APPEND, len(keys), txid=40 + n)
                self.host.send(h.ver_packet(oid, [record], chunk, h.CHTY_APPEND)[0])
                self.host.end_update(oid, 40 + n)
                self.host.end_trans(40 + n, APPEND)
                answer = self.answer(oid)
                after = cf.TABLE + ([row(k) for k in keys] if answer == h.RSP_UPDATED else [])
                self.assertEqual(self.scan(oid, APPEND - 1), (pi.STATUS_OK, cf.as_result(cf.TABLE)))
                for scn in (APPEND, 1 << 40):
                    self.assertEqual(self.scan(oid, scn), (pi.STATUS_OK, cf.as_result(after)),
                                     f'at {scn}, the append answered {h.RSP_NAMES[answer]}')
                # A change sent now is not applied: change processing has stopped.
                packet, _, _ = self.change_packet(
                    oid, [h.ChangeRecord(0 if by_key else 1, 50, 1, txid=60 + n)],
                    columns() + [ChangeType1()], [image(10, 55, REPLACE)])
                self.send_change(oid, packet, txid=60 + n)
                self.assertEqual(self.gc(oid, 0, 1 << 40), h.CP_STATUS_ERR_STOPPED)
                self.assertEqual(self.scan(oid, 1 << 40), (pi.STATUS_OK, cf.as_result(after)))
                # A second rollback, below the append, takes the append back too.
                self.gc(oid, 0, 3)
                for scn in (3, APPEND, 1 << 40):
                    self.assertEqual(self.scan(oid, scn), (pi.STATUS_OK, cf.as_result(cf.TABLE)),
                                     f'at {scn}, rolled back to 3')


if __name__ == '__main__':
    import unittest
    unittest.main()
