"""Version-1 tasks reading transaction tables see exactly the rows of their snapshot.

A transaction table keeps its rows in versions of update units; a change writes a new
version of a unit into a new data chunk and expires the old one, which stays in its chunk
for older snapshots. Each table here is loaded as two units of 1000 rows in one data chunk
whose columns span several value buffers, then changed twice (a replacement, a delete and an
insert in unit 1 at snapshot 10, the same in unit 2 at snapshot 30), by row id and by
primary key. A scan -> send-result plan whose task uses the version-1 accessors reads the
table at snapshots before, between and after the changes, in chunk and partition
granularity and both schedules; every scan must read the model of the table at its
snapshot: no expired row, no row of a newer version, none lost. At snapshot 20 the loaded
chunk shows only its second unit, whose rows start inside a value buffer; at 40 it shows
none. Strings are read through windows that start inside a loaded chunk too: three units
born at different snapshots, the first born last.
"""

import collections
import unittest

import host_client as h
import node_cases as nc
from change_fixture import (DELETE, INSERT, REPLACE, ChangeType1, as_result,
                            columns, row)
import plan_image as pi

VB = 4096                   # 512 rows of 8 bytes a buffer, 504 with NULL bits
UNIT_ROWS = 1000
MAXW = 24                   # longest string in bytes
KEYS = list(range(0, 2 * UNIT_ROWS * 10, 10))
CHANGES = (10, 30)          # snapshot of the change of unit 1, then of unit 2
SNAPSHOTS = (5, 10, 20, 30, 40)
# (granularity, schedule, distribution)
TASKS = [(pi.GRAN_CHUNK, pi.SCHED_INTERLEAVED, pi.DDOP_ALL),
         (pi.GRAN_CHUNK, pi.SCHED_PHASES, pi.DDOP_ONE),
         (pi.GRAN_PART, pi.SCHED_INTERLEAVED, pi.DDOP_ONE),
         (pi.GRAN_PART, pi.SCHED_PHASES, pi.DDOP_ALL)]


FIXED_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
STRING_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 8 * MAXW, nullable=True, varlen=True),
               pi.ResultCol(3, 64)]


def v1_scan_plan(oid, cols, gran, sched, ddop):
    plan = pi.ScanPlan()
    op = plan.send_result([(oid, cols)])
    plan.task([op], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS,
              version=1, sched=sched)
    return plan


def in_order(rows):
    """The rows of a Counter by key and row id."""
    return sorted(rows.elements(), key=lambda r: (r[0], r[2]))


class TransactionScanVersion1(nc.ChangeCase):

    def load(self, oid, by_key):
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                             nlparts=1)
        chunk = h.build_chunk(self.cid, columns(), [row(k) for k in KEYS], VB)
        units = [h.ChangeRecord(1, 1, UNIT_ROWS), h.ChangeRecord(2, 1, UNIT_ROWS)]
        packet, _ = h.ver_packet(oid, units, chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_load(oid)
        self.wait_loaded(oid)

    def change_unit(self, oid, by_key, unit, scn, model):
        """Replaces, deletes and inserts one row of the unit's key range; model follows."""
        first = (unit - 1) * UNIT_ROWS * 10
        replaced, deleted, inserted = first + 500, first + 510, first + 505
        changes = [row(replaced, 7) + (REPLACE,), row(deleted, 0) + (DELETE,),
                   row(inserted, 3) + (INSERT,)]
        changes.sort(key=lambda c: c[0])
        packet, _, _ = self.change_packet(oid, [h.ChangeRecord(0 if by_key else unit, scn, 3)],
                                          columns() + [ChangeType1()], changes)
        self.send_change(oid, packet, txid=scn)
        # The barrier at the change's own snapshot, compacting nothing: a later one would put
        # the next change in the past.
        self.host.collect(oid, 0, scn)
        self.next_gc[oid] += 1
        self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())
        model[replaced] = row(replaced, 7)
        del model[deleted]
        model[inserted] = row(inserted, 3)

    def check_scans(self, oid, cols, scn, want, **what):
        """Every version-1 task of TASKS reads exactly want at scn."""
        for task in TASKS:
            with self.subTest(snapshot=scn, task=task, **what):
                qid = self.next_qid
                self.next_qid += 1
                self.query.send_query(qid, v1_scan_plan(oid, cols, *task), scn=scn)
                status, got = self.scan_result(qid)
                self.assertEqual(status, pi.STATUS_OK, self.node.tail())
                self.assertEqual(in_order(got - want), [], 'rows not in the snapshot')
                self.assertEqual(in_order(want - got), [], 'rows of the snapshot missing')
        self.forget_answers()

    def test_version_1_scans_read_the_rows_of_their_snapshot(self):
        for oid, by_key in ((720, False), (721, True)):
            model = {k: row(k) for k in KEYS}
            self.load(oid, by_key)
            # The rows each change leaves, from its snapshot on.
            versions = [(1, as_result(model.values()))]
            for unit, scn in enumerate(CHANGES, start=1):
                self.change_unit(oid, by_key, unit, scn, model)
                versions.append((scn, as_result(model.values())))
            at = {s: [rows for since, rows in versions if since <= s][-1] for s in SNAPSHOTS}
            for scn in SNAPSHOTS:
                self.check_scans(oid, FIXED_COLS, scn, at[scn], by_key=by_key)
        self.assertTrue(self.node.running)

    def test_version_1_scans_read_the_strings_of_the_units_they_see(self):
        # One loaded chunk, its strings spread over several value buffers.
        oid = 722
        cols = [h.IntegerColumn(8), h.VarcharColumn(MAXW, nullable=True), h.IntegerColumn(8)]
        rows = [(k, None if k % 11 == 0 else 'v%d' % k * (k % 4), 1000000 + k) for k in range(1500)]
        born = [25, 1, 15]      # units of 500 rows
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(), nlparts=1)
        chunk = h.build_chunk(self.cid, cols, rows, VB)
        units = [h.ChangeRecord(u + 1, scn, 500) for u, scn in enumerate(born)]
        packet, _ = h.ver_packet(oid, units, chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_load(oid)
        self.wait_loaded(oid)
        for scn in (5, 20, 30):
            want = collections.Counter((k, None if s is None else s.encode(), r)
                                       for i, (k, s, r) in enumerate(rows) if born[i // 500] <= scn)
            self.check_scans(oid, STRING_COLS, scn, want)
        self.assertTrue(self.node.running)


if __name__ == '__main__':
    unittest.main()
