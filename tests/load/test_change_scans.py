"""Changes applied while other hosts scan: every scan sees one whole snapshot.

On a 4-core node, one host changes two transaction tables in a series of change messages at
increasing snapshots: one table by primary key, one by row id (replacements, deletes, inserts,
inserts into new units). Each change is known applied once the collection behind it (at the
change's snapshot, compacting nothing) answers.
Meanwhile two other host clients scan both tables, each on a thread of its own with a few
scans in flight, each scan at a snapshot already applied (or the load's own); every scan must
read exactly a model of the table at that snapshot: no row of another version, none lost,
none doubled.
"""

import collections
import random
import threading
import time
import unittest

import host_client as h
import node_cases as nc
from change_fixture import (DELETE, INSERT, REPLACE, TABLE, WAIT, ChangeType1, as_result,
                            columns, row, scan_plan)
from change_fixture import pi
from query_client import QueryClient

LOAD_SCN = 1
STEPS = 80            # change messages per table
STEP_SCN = 10         # snapshot distance between two changes
IN_FLIGHT = 3         # scans a scanner keeps open at once
SCAN_LIMIT = 60.0     # seconds the scanners run at most
MIN_SCANS = 100       # scans each scanner runs at least, the changes done or not
TABLES = {'primary key': (401, True), 'row id': (402, False)}


class Table:
    """The model of one table: its rows by row id, the unit each row lies in, and the rows
    at every snapshot applied so far."""

    def __init__(self, by_key):
        self.by_key = by_key
        self.rows = {r[2]: r for r in TABLE}
        self.unit = {r[2]: 1 + i // 10 for i, r in enumerate(TABLE)}
        self.next_unit = 3
        self.next_key = 1000
        self.at = {LOAD_SCN: as_result(TABLE)}

    def change(self, rng, scn):
        """The records and change rows of one message at scn; the model follows it."""
        stored = sorted(self.rows)
        picked = rng.sample(stored, min(len(stored), rng.randint(1, 4)))
        changes = []       # (unit, row image + change type)
        for i, rid in enumerate(picked):
            k = self.rows[rid][0]
            if i == 0 and len(stored) > 8:
                changes.append((self.unit[rid], row(k, 0, rid) + (DELETE,)))
                del self.rows[rid]
            else:
                value = rng.choice([None, rng.randint(-99999, 99999)])
                new = row(k, value, rid)
                changes.append((self.unit[rid], new + (REPLACE,)))
                self.rows[rid] = new
        new_unit = self.next_unit
        for _ in range(rng.randint(1, 3)):
            k = self.next_key
            self.next_key += 10
            new = row(k, rng.choice([None, k]))
            unit = new_unit if not self.by_key else 0
            changes.append((unit, new + (INSERT,)))
            self.rows[new[2]] = new
            self.unit[new[2]] = unit
        if not self.by_key:
            self.next_unit += 1
        if self.by_key:
            changes.sort(key=lambda c: c[1][0])
            records = [h.ChangeRecord(0, scn, len(changes))]
        else:
            changes.sort(key=lambda c: (c[0], c[1][2]))
            per_unit = collections.Counter(u for u, _ in changes)
            records = [h.ChangeRecord(u, scn, n) for u, n in sorted(per_unit.items())]
        self.at[scn] = as_result(self.rows.values())
        return records, [c for _, c in changes]


class Scanner(threading.Thread):
    """One host client scanning both tables at snapshots already applied."""

    def __init__(self, query, pid, first_qid, seed, applied, done):
        super().__init__(daemon=True)
        # The node answers a query at the endpoint named by its command's pid (and the job's
        # instance): each scanner a pid of its own, or their answers would meet at one listener.
        self.query, self.pid = query, pid
        self.next_qid = first_qid
        self.rng = random.Random(seed)
        self.applied, self.done = applied, done
        self.scans, self.wrong = 0, []

    def send_scan(self, oid, scn):
        qid = self.next_qid
        self.next_qid += 1
        self.query.send_query(qid, scan_plan(oid), scn=scn, pid=self.pid)
        return qid

    def check(self, qid, name, scn, want):
        end = self.query.wait_end(qid, timeout=WAIT)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            self.wrong.append(f'{name} at {scn}: the scan ended with {end}')
            return
        got = collections.Counter(r for p in self.query.results(qid) for r in p.rows)
        if got != want:
            self.wrong.append(f'{name} at {scn}: read {sorted(got - want)} too many and '
                              f'{sorted(want - got)} missing')

    def run(self):
        deadline = time.monotonic() + SCAN_LIMIT
        try:
            while (self.scans < MIN_SCANS or not self.done.is_set()) and not self.wrong \
                    and time.monotonic() < deadline:
                batch = []
                for _ in range(IN_FLIGHT):
                    name = self.rng.choice(list(TABLES))
                    scn, want = self.rng.choice(list(self.applied[name]))
                    batch.append((self.send_scan(TABLES[name][0], scn), name, scn, want))
                for qid, name, scn, want in batch:
                    self.check(qid, name, scn, want)
                self.scans += len(batch)
                self.query.forget()
        except Exception as e:   # the main thread reports it
            self.wrong.append(f'scanner stopped: {e!r}')


class ChangeWhileScanning(nc.ChangeCase):

    def test_scans_see_whole_snapshots_while_changes_are_applied(self):
        rng = random.Random(89)
        models = {name: Table(by_key) for name, (_, by_key) in TABLES.items()}
        for oid, by_key in TABLES.values():
            self.load_table(oid, by_key)
        for oid, _ in TABLES.values():
            self.wait_loaded(oid)
        # Pairs of (snapshot, rows) the scanners choose from; a list grows only once its
        # change was applied (appending is atomic for the readers).
        applied = {name: [(LOAD_SCN, m.at[LOAD_SCN])] for name, m in models.items()}
        done = threading.Event()
        scanners = []
        for i in range(2):
            query = QueryClient(self.node)
            self.endpoints.append(query)
            scanners.append(Scanner(query, 0x5151 + i, 100000 * (i + 1), i, applied, done))
        for s in scanners:
            s.start()
        cols = columns() + [ChangeType1()]
        try:
            for step in range(STEPS):
                scn = STEP_SCN * (step + 1)
                for name, (oid, _) in TABLES.items():
                    records, rows = models[name].change(rng, scn)
                    packet, _, _ = self.change_packet(oid, records, cols, rows)
                    self.send_change(oid, packet, txid=100 + step)
                    # The barrier at the change's own snapshot: a later one would put
                    # the next changes in the past, an earlier one roll this one back.
                    self.host.collect(oid, 0, scn)
                    self.next_gc[oid] += 1
                for name, (oid, _) in TABLES.items():
                    self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK,
                                     f'{name}, step {step}\n' + self.node.tail())
                    applied[name].append((scn, models[name].at[scn]))
                if any(s.wrong for s in scanners):
                    break
        finally:
            done.set()
            for s in scanners:
                s.join(SCAN_LIMIT + WAIT)
        wrong = [w for s in scanners for w in s.wrong]
        print(f'{sum(s.scans for s in scanners)} scans, {len(wrong)} wrong', flush=True)
        self.assertEqual(wrong, [], '\n'.join(wrong[:20]) + '\n' + self.node.tail())
        self.assertFalse(any(s.is_alive() for s in scanners))
        self.assertTrue(self.node.running)
        # The last snapshot reads the model once more, after the scanners are done.
        for name, (oid, _) in TABLES.items():
            self.assertEqual(self.scan_at(oid, STEP_SCN * STEPS), models[name].at[STEP_SCN * STEPS])


class ZeroRowVersions(nc.ChangeCase):
    """A message that deletes every row of a unit leaves a version of no rows in a data chunk
    of no rows; the rows written after it stay readable.

    No collection runs between the messages and the scans: it would compact the chunk of no
    rows into its neighbours. A scan at the last snapshot is repeated until it reads what the
    messages wrote (they have no answer of their own); the collection at the end says that
    change processing went on."""

    SEEN = 30.0   # seconds the messages get to be applied

    def load_two_units(self, oid, by_key):
        """Keys 0 and 10, one row each in units 1 and 2."""
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                             nlparts=1)
        chunk = h.build_chunk(self.cid, columns(), [row(0), row(10)], 4096)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(1, 1, 1), h.ChangeRecord(2, 1, 1)], chunk,
                                 h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_load(oid)
        self.wait_loaded(oid)

    def change(self, oid, records, cols, rows, txid):
        packet, _, _ = self.change_packet(oid, records, cols, rows)
        self.send_change(oid, packet, txid=txid)
        self.host.send(h.update_sync(oid))

    def wait_seen(self, oid, scn, want):
        deadline = time.monotonic() + self.SEEN
        got = self.scan_at(oid, scn)
        while got != want and time.monotonic() < deadline:
            self.host.settle(0.2)
            self.forget_answers()
            got = self.scan_at(oid, scn)
        self.assertEqual(got, want, f'at {scn}\n' + self.node.tail())

    def append(self, oid, keys, unit, scn, txid):
        self.host.begin_update(oid, txid, direct_load=True)
        chunk = h.build_chunk(self.cid + 1, columns(), [row(k) for k in keys], 4096)
        packet, _ = h.ver_packet(oid, [h.ChangeRecord(unit, scn, len(keys), txid=txid)], chunk,
                                 h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_update(oid, txid)
        self.host.end_trans(txid, scn)
        self.host.wait_response(oid, h.RSP_UPDATED)

    def check_went_on(self, oid):
        self.send_barrier(oid)
        self.assertEqual(self.wait_barrier(oid), h.CP_STATUS_OK, self.node.tail())

    def test_rows_after_a_unit_emptied_by_key_are_read(self):
        oid = 700
        self.load_two_units(oid, True)
        cols = columns() + [ChangeType1()]
        self.change(oid, [h.ChangeRecord(0, 2, 1)], cols, [row(0) + (DELETE,)], 10)
        self.change(oid, [h.ChangeRecord(0, 3, 1)], cols, [row(15) + (INSERT,)], 11)
        self.wait_seen(oid, 10, as_result([row(10), row(15)]))
        for scn, keys in ((1, (0, 10)), (2, (10,)), (3, (10, 15)), (10, (10, 15))):
            with self.subTest(snapshot=scn):
                self.assertEqual(self.scan_at(oid, scn), as_result([row(k) for k in keys]))
        self.check_went_on(oid)

    def test_rows_after_a_unit_emptied_by_row_id_are_read(self):
        oid = 701
        self.load_two_units(oid, False)
        # Deletes alone: a chunk of row ids.
        self.change(oid, [h.ChangeRecord(1, 2, 1)], [h.IntegerColumn(8)], [(row(0)[2],)], 10)
        self.change(oid, [h.ChangeRecord(3, 3, 1)], columns() + [ChangeType1()],
                    [row(15) + (INSERT,)], 11)
        self.wait_seen(oid, 3, as_result([row(10), row(15)]))
        self.append(oid, range(5000, 5010), 4, 4, 12)
        appended = [row(k) for k in range(5000, 5010)]
        for scn, rows in ((2, [row(10)]), (3, [row(10), row(15)]),
                          (4, [row(10), row(15)] + appended),
                          (10, [row(10), row(15)] + appended)):
            with self.subTest(snapshot=scn):
                self.assertEqual(self.scan_at(oid, scn), as_result(rows))
        self.check_went_on(oid)


if __name__ == '__main__':
    unittest.main()
