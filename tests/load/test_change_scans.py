"""Changes applied while other hosts scan: every scan sees one whole snapshot.

On a 4-core node, one host changes two transaction tables in a series of change messages at
increasing snapshots: one table by primary key, one by row id (replacements, deletes, inserts,
inserts into new units). Each change is known applied once the collection behind it (at the
change's snapshot, compacting nothing) answers.
Meanwhile two other host clients scan both tables, each on a thread of its own with a few
scans in flight, each scan at a snapshot already applied (or the load's own); every scan must
read exactly a model of the table at that snapshot: no row of another version, none lost,
none doubled.

Queries of every kind race a stream of messages, on one node and on three (RaceCase): scans,
filters, aggregations, group-bys, top-k, self-joins and replicated reads at the newest snapshot
and at older ones, while collections compact what the messages replaced. Each answer must be the
table after a whole prefix of the messages, never shorter than one known applied or one an
earlier answer read.

Once a collection has dropped the versions that expired at or below its snapshot, a query below
that snapshot is refused with an ERROR, and queries at it and above read the whole table
(CollectedSnapshots).

Environment: VXL_CHANGE_RACE_MESSAGES, the messages a node of the race is sent on one node (450
by default; a third as many on three).
"""

import collections
import os
import random
import threading
import time
import unittest

import host_client as h
import node_cases as nc
import query_fixture as qf
from change_fixture import (DELETE, INSERT, REPLACE, TABLE, WAIT, ChangeType1, as_result,
                            cid_for_first_deserializer, columns, row, scan_plan)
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


# Queries of every kind racing a stream of change messages, on one node and on three.
RACE_ROWS = 240               # rows of a node's table besides the counter row
RACE_KEYS = 24                # keys 0 .. RACE_KEYS - 1 of those rows; the counter row's is -1
# Change messages each node is sent (on one node; on three, a third as many).
RACE_MESSAGES = int(os.environ.get('VXL_CHANGE_RACE_MESSAGES', '450'))
RACE_CLIENTS = 3              # query connections per node
RACE_GC_EVERY = 5             # messages between two collections
RACE_GC_LAG = 3               # a collection compacts what the messages this far back replaced
RACE_STEP_SCN = 10
RACE_NEWEST = 1 << 40         # a snapshot above every message's
RACE_BASE = 1 << 40           # the counter row's value is RACE_BASE + the messages applied
RACE_TOP = 8
RACE_FILTER_BELOW = RACE_KEYS // 2
RACE_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64), pi.ResultCol(3, 64)]   # key, value, row id
RACE_INTER, RACE_FINAL = 781, 785
RACE_HT, RACE_SPILL, RACE_HT_OUT, RACE_SPILL_OUT = 777, 778, 900, 901
RACE_TOPK_REL = 779
VB_RACE = 4096
RACE_LIMIT = 60.0            # seconds a race runs at most


def race_columns():
    return [h.IntegerColumn(8), h.IntegerColumn(8), h.IntegerColumn(8)]


def signed(x):
    """A result cell of an 8-byte column as a signed integer."""
    if isinstance(x, (bytes, bytearray)):
        return int.from_bytes(x, 'little', signed=True)
    return x - (1 << 64) if x is not None and x >= 1 << 63 else x


class RaceStream:
    """One node's table and the stream of change messages it is sent. Message k (from 1) moves
    an amount between two rows (SUM(value) of the other rows stays), sets the counter row to
    RACE_BASE + k and, every second message, deletes a row and inserts one of a new row id and
    key in its place, into a new unit or an existing one (COUNT(*) stays): every state after a
    prefix of the stream is told apart by the counter row, which every plan below reads back."""

    def __init__(self, seed, rid_base, by_key):
        self.rng = random.Random(seed)
        self.by_key = by_key
        self.next_rid = rid_base
        rows = [(-1, RACE_BASE, self.new_rid())]
        rows += [(i % RACE_KEYS, self.rng.randint(-1000, 1000), self.new_rid()) for i in range(RACE_ROWS)]
        self.load_rows = rows
        self.rows = {r[2]: r for r in rows}
        self.counter = rows[0][2]
        # Units of at most 60 rows, the counter in the first.
        self.unit = {r[2]: 1 + i // 60 for i, r in enumerate(rows)}
        self.load_units = [h.ChangeRecord(u, LOAD_SCN, n) for u, n in
                           sorted(collections.Counter(self.unit.values()).items())]
        self.next_unit = max(self.unit.values()) + 1
        self.states = [dict(self.rows)]
        self.plain = sum(r[1] for r in rows[1:])     # SUM(value) of the rows but the counter

    def new_rid(self):
        self.next_rid += 1
        return self.next_rid

    def message(self, scn):
        """The records and change rows of the next message, at scn."""
        rng, k = self.rng, len(self.states)
        plain = sorted(r for r in self.rows if r != self.counter)
        a, b = rng.sample(plain, 2)
        x = rng.randint(1, 500)
        changes = []
        for rid, new in ((a, self.rows[a][:1] + (self.rows[a][1] - x, a)),
                         (b, self.rows[b][:1] + (self.rows[b][1] + x, b)),
                         (self.counter, (-1, RACE_BASE + k, self.counter))):
            changes.append((self.unit[rid], new + (REPLACE,)))
            self.rows[rid] = new
        if k % 2 == 0:
            gone = rng.choice([r for r in plain if r not in (a, b)])
            old = self.rows.pop(gone)
            changes.append((self.unit.pop(gone), old + (DELETE,)))
            new = (rng.randrange(RACE_KEYS), old[1], self.new_rid())
            if rng.random() < 0.5:
                self.unit[new[2]] = self.next_unit
                self.next_unit += 1
            else:
                # Mostly into the counter's unit, which grows past a unit's size and is split.
                self.unit[new[2]] = self.unit[self.counter] if rng.random() < 0.7 else \
                    rng.choice(sorted(set(self.unit.values())))
            changes.append((self.unit[new[2]], new + (INSERT,)))
            self.rows[new[2]] = new
        self.states.append(dict(self.rows))
        if self.by_key:
            # Keyed by row id: one record, the rows in key order, new row ids past the last unit.
            changes.sort(key=lambda c: c[1][2])
            return [h.ChangeRecord(0, scn, len(changes))], [c for _, c in changes]
        changes.sort(key=lambda c: (c[0], c[1][2]))
        per_unit = collections.Counter(u for u, _ in changes)
        return ([h.ChangeRecord(u, scn, n) for u, n in sorted(per_unit.items())],
                [c for _, c in changes])


def race_scan(oid):
    plan = pi.ScanPlan()
    op = plan.send_result([(oid, RACE_COLS)], vbsz=4096)
    plan.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return plan


def race_replicated_scan(oid):
    """Every core reads the whole table, through a tracker of its own."""
    plan = pi.ScanPlan()
    op = plan.send_result([(oid, RACE_COLS)], vbsz=4096, dist=pi.DIST_REPLICATED)
    plan.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return plan


def race_filter(oid):
    pred = pi.ENode(pi.OPT_LT, [pi.ECol(1, pi.Enc('int', 8)), pi.EConst(
        RACE_FILTER_BELOW.to_bytes(8, 'little', signed=True), pi.Enc('int', 8))], pi.Enc('bv'))
    return qf.filtered_send_plan(oid, [pi.ECol(1, pi.Enc('int', 8))], pred, RACE_COLS, 4096, 256)


def race_aggregation(oid):
    """COUNT(*), SUM(value), SUM(row id): partial on every core, final on one."""
    aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 2, False), (pi.AGG_SM, 3, False)]
    cols = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(3)]
    p = pi.ScanPlan()
    s = p.send_result([(RACE_FINAL, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(RACE_INTER, cols, [(pi.AGG_SM, k + 1, True) for k in range(3)],
                               out_relid=RACE_FINAL, is_base=0, idx=1, nftags=2)
    part = p.scalar_aggregation(oid, RACE_COLS, aggs, out_relid=RACE_INTER, idx=0, nftags=2)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def race_group_by(oid):
    """SUM(value), COUNT(value) by key on every core; each core's table and spilled rows sent."""
    p = pi.ScanPlan()
    ins = RACE_COLS[:2]
    sends = [p.send_result([(RACE_SPILL, ins)], out_relid=RACE_SPILL_OUT, is_base=0, vbsz=4096),
             p.send_result([(RACE_HT, RACE_COLS)], out_relid=RACE_HT_OUT, is_base=0, vbsz=4096)]
    g = p.group_by(oid, ins, [1], [(pi.AGG_SM, 2, False), (pi.AGG_CO, 2, False)], 64, ht_relid=RACE_HT,
                   spill_relid=RACE_SPILL, radix=(0, 6), op_tiles=1)
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def race_top_k(oid):
    """The RACE_TOP rows by value descending, row id ascending: per core, then merged."""
    p = pi.ScanPlan()
    keys = [(1, 1), (2, 2)]
    final = p.top_k((RACE_TOPK_REL, RACE_COLS), keys, RACE_TOP, is_base=0)
    per_core = p.top_k((oid, RACE_COLS), keys, RACE_TOP, out_relid=RACE_TOPK_REL, out_strg=pi.STRG_DRAM,
                       merge=0)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def race_self_join(oid):
    """The table joined with itself on key: (probe row id, build row id, build value, probe
    value) of every pair."""
    p = pi.ScanPlan()
    b = p.join_build(oid, RACE_COLS, [1], planned_rows=512, bucket_bits=6, buckets=64)
    j = p.join_probe(oid, RACE_COLS, [(1, 1)], [('p', 3), ('b', 3), ('b', 2), ('p', 2)], bucket_bits=6,
                     buckets=64)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def race_groups(rows):
    """(key, 's') -> SUM(value), (key, 'n') -> COUNT(value) of the table rows (key, sum, count)
    and spilled rows (key, value) of every core."""
    out = collections.Counter()
    for r in rows:
        out[(r[0], 's')] += r[1]
        out[(r[0], 'n')] += r[2] if len(r) == 3 else 1
    return dict(out)


def race_want_groups(rows):
    return race_groups([r[:2] for r in rows])


# Per plan: (its name, the plan of a table, the counter values the answer of one node shows (one,
# RACE_BASE + the messages it read, when the answer is whole), the answer of one node in a form to
# compare, that form from the table's rows).
RACE_PLANS = [
    ('scan', race_scan, lambda got, s: [r[1] for r in got if r[0] == -1],
     collections.Counter, lambda rows: collections.Counter(rows)),
    ('filter', race_filter, lambda got, s: [r[1] for r in got if r[0] == -1],
     collections.Counter, lambda rows: collections.Counter(r for r in rows if r[0] < RACE_FILTER_BELOW)),
    ('aggregation', race_aggregation, lambda got, s: [got[0][1] - s.plain] if len(got) == 1 else [],
     lambda rows: rows, lambda rows: [(len(rows), sum(r[1] for r in rows), sum(r[2] for r in rows))]),
    ('group-by', race_group_by, lambda got, s: [got.get((-1, 's'))], race_groups, race_want_groups),
    ('top-k', race_top_k, lambda got, s: [r[1] for r in got[:1] if r[0] == -1],
     lambda rows: rows, lambda rows: sorted(rows, key=lambda r: (-r[1], r[2]))[:RACE_TOP]),
    ('self-join', race_self_join, lambda got, s: [r[2] for r in got if r[0] == r[1] == s.counter],
     collections.Counter,
     lambda rows: collections.Counter((p[2], b[2], b[1], p[1]) for p in rows for b in rows if p[0] == b[0])),
]


class RaceNode:
    """One node of a race: its host (loader and change sender), its stream, its query
    connections, the messages sent and those known applied (by the collection behind them)."""

    def __init__(self, node, host, stream, queries):
        self.node, self.host, self.stream, self.queries = node, host, stream, queries
        self.sent = 0
        self.gcs = []           # the message each collection sent so far came behind
        self.compacted = 0      # the highest snapshot a collection sent compacts to
        self.answered = 0       # collections answered
        self.acked = 0


class RaceCase(nc.NodeCase):
    """Nodes of CORES worker cores, each holding its own transaction table of a RaceStream (by row
    id, or with the row id as its primary key), sent its change messages while RACE_CLIENTS
    connections on every node run the plans of RACE_PLANS (and a replicated read) in turn, each
    plan sent to every node as one query. A collection
    follows every RACE_GC_EVERY messages, at the newest message's snapshot, compacting what the
    messages up to RACE_GC_LAG back replaced; once it answers, its messages are applied.

    Every answer must end OK and be, on each node, the plan's answer over the rows after some
    prefix of that node's messages: at the newest snapshot a prefix no shorter than the messages
    known applied when the query was sent, and no shorter than any prefix an answer of that node
    ended with before the query was sent; at the snapshot of a message already applied (and not
    compacted), exactly the messages up to it."""

    CORES = 4
    OID = 4601

    def start_race(self, count, by_key):
        shares = [RaceStream(7 + i, 1000000 * (i + 1), by_key) for i in range(count)]
        loaders = []

        def load(loader, stream):
            loaders.append(loader)
            loader.begin_load(self.OID, pool=h.POOL_TRANS, pkey_cols=(2,) if by_key else (), nlparts=1)
            chunk = h.build_chunk(self.cid, race_columns(), stream.load_rows, VB_RACE)
            loader.send(h.ver_packet(self.OID, stream.load_units, chunk, h.CHTY_APPEND)[0])
            loader.end_load(self.OID)
            loader.wait_response(self.OID, h.RSP_LDD, timeout=WAIT)

        self.cid = cid_for_first_deserializer(self.CORES)
        nodes, _ = self.start_cluster(count, self.CORES, shares, load, WAIT)
        self.race = []
        for node, loader, stream in zip(nodes, loaders, shares):
            queries = [QueryClient(node) for _ in range(RACE_CLIENTS)]
            self.endpoints.extend(queries)
            self.race.append(RaceNode(node, loader, stream, queries))

    def tails(self):
        return '\n'.join(r.node.tail() for r in self.race)

    def send_change(self, r, step):
        records, rows = r.stream.message(RACE_STEP_SCN * step)
        chunk = h.build_chunk(self.cid, race_columns() + [ChangeType1()], rows, VB_RACE)
        r.host.begin_update(self.OID, 100 + step, direct_load=False)
        r.host.send(h.ver_packet(self.OID, records, chunk, h.CHTY_UPDATE)[0])
        r.sent = step

    def send_message(self, step):
        scn = RACE_STEP_SCN * step
        for r in self.race:
            self.send_change(r, step)
            if step % RACE_GC_EVERY == 0 or step == self.messages:
                # Never past a snapshot a query still reads at: the host's own rule, as a query
                # whose view is not yet taken reads nothing that a collection keeps for it.
                compact = min([RACE_STEP_SCN * (step - RACE_GC_LAG) if step > RACE_GC_LAG else 0] +
                              [f[1] for f in self.flight if f is not None])
                r.host.collect(self.OID, compact, scn)
                r.compacted = max(r.compacted, compact)
                r.gcs.append(step)

    def take_acks(self):
        for r in self.race:
            r.host.pump(0)
            done = [x for x in r.host.responses(self.OID) if x.rtype == h.RSP_GCD]
            if len(done) > r.answered:
                stopped = [x for x in done[r.answered:] if x.gc_stats['cp_status'] != h.CP_STATUS_OK]
                self.assertEqual(stopped, [], self.tails())
                r.answered = len(done)
                r.acked = r.gcs[len(done) - 1]

    def old_step(self, rng):
        """A message applied on every node whose snapshot no collection sent compacts, or None."""
        floor = max(r.compacted for r in self.race)
        last = -(-floor // RACE_STEP_SCN)   # the first message whose snapshot is not below it
        top = min(r.acked for r in self.race)
        return rng.randint(last, top) if top >= last and rng.random() < 0.3 else None

    def run_race(self, count, by_key=False):
        self.messages = RACE_MESSAGES if count == 1 else RACE_MESSAGES // 3
        self.start_race(count, by_key)
        rng = random.Random(count)
        plans = [(name, plan(self.OID).image(), k_of, answer, want)
                 for name, plan, k_of, answer, want in RACE_PLANS]
        # Each core's copy of a replicated read is read in the query's one view.
        cores = self.CORES
        plans.append(('replicated scan', race_replicated_scan(self.OID).image(),
                      lambda got, s: list({r[1] for r in got if r[0] == -1}), collections.Counter,
                      lambda rows: collections.Counter({r: cores for r in rows})))
        qid = 20000
        # Per connection: the query in flight (qid, snapshot, plan, the old message or None, when
        # it was sent, per node the messages applied when it was sent).
        flight = self.flight = [None] * RACE_CLIENTS
        ended = [[] for _ in self.race]     # per node: (when sent, when ended, prefix)
        wrong, asked = [], collections.Counter()

        def send(c, plan=None):
            nonlocal qid
            qid += 1
            old = self.old_step(rng) if plan is None else None
            plan = plan or plans[(qid + c) % len(plans)]
            scn = RACE_NEWEST if old is None else RACE_STEP_SCN * old if old else LOAD_SCN
            sent_at = time.monotonic()
            for r in self.race:
                r.queries[c].send_query(qid, plan[1], scn=scn, pid=0x5200 + c)
            flight[c] = (qid, scn, plan, old, sent_at, [r.acked for r in self.race])

        def check(c, qid, scn, plan, old, sent_at, acked, ends):
            name, _, k_of, answer, want = plan
            for n, (r, end) in enumerate(zip(self.race, ends)):
                where = f'{name} (query {qid}) on node {n + 1}'
                asked[name] += 1
                if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
                    wrong.append(f'{where}: ended with {end}')
                    continue
                rows = [tuple(signed(x) for x in row) for p in r.queries[c].results(qid) for row in p.rows]
                got = answer(rows)
                shown = k_of(got, r.stream)
                k = shown[0] - RACE_BASE if len(shown) == 1 and shown[0] is not None else None
                if k is None or not 0 <= k <= r.sent:
                    wrong.append(f'{where} at {scn}: no prefix of the messages shows ({len(rows)} rows, '
                                 f'counter {shown})')
                    continue
                if got != want(list(r.stream.states[k].values())):
                    wrong.append(f'{where}: not the rows after message {k}')
                if old is not None:
                    if k != old:
                        wrong.append(f'{where} at message {old}\'s snapshot: read message {k}')
                    continue
                if k < acked[n]:
                    wrong.append(f'{where}: read message {k}, {acked[n]} were applied before')
                # No answer that ended before this query was sent read more.
                seen = max((e[2] for e in ended[n] if e[1] < sent_at), default=0)
                if k < seen:
                    wrong.append(f'{where}: read message {k} after an answer read {seen}')
                ended[n].append((sent_at, time.monotonic(), k))

        def poll(c):
            if flight[c] is None:
                return False
            qid = flight[c][0]
            ends = []
            for r in self.race:
                q = r.queries[c]
                q.listener.pump(0)
                got = [a for a in q.answers(qid) if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
                if not got:
                    return False
                ends.append(got[0])
            check(c, *flight[c], ends)
            for r in self.race:
                r.queries[c].forget()
            flight[c] = None
            return True

        def going():
            return step < self.messages or min(r.acked for r in self.race) < self.messages

        for c in range(RACE_CLIENTS):
            send(c)
        step, deadline = 0, time.monotonic() + RACE_LIMIT
        while not wrong and time.monotonic() < deadline and any(f is not None for f in flight):
            if step < self.messages:
                step += 1
                self.send_message(step)
            self.take_acks()
            for c in range(RACE_CLIENTS):
                if poll(c) and going():
                    send(c)
            self.race[0].queries[0].listener.pump(0.001)
        # Every message applied: each plan reads the last one.
        for plan in plans if not wrong else []:
            send(0, plan)
            while not poll(0) and time.monotonic() < deadline:
                self.race[0].queries[0].listener.pump(0.01)
        self.assertEqual(wrong, [], '\n'.join(wrong[:10]) + '\n' + self.tails())
        self.assertTrue(all(f is None for f in flight), f'queries unanswered: {flight}\n' + self.tails())
        self.assertEqual([r.acked for r in self.race], [self.messages] * count, self.tails())
        prefixes = sorted(set(e[2] for e in ended[0]))
        print(f'{sum(asked.values())} answers ({dict(asked)}), {len(prefixes)} prefixes read at the '
              f'newest snapshot on node 1', flush=True)
        # The queries raced the messages: most read a prefix that was not the last one sent.
        self.assertGreater(len(prefixes), 10)
        for r in self.race:
            self.assertTrue(r.node.running)


class QueriesWhileChanging(RaceCase):

    def test_one_node(self):
        self.run_race(1)

    def test_one_node_by_primary_key(self):
        self.run_race(1, by_key=True)

    def test_three_nodes(self):
        self.CORES = 2
        self.run_race(3)


class CollectedSnapshots(RaceCase):
    """A collection at G drops the versions that expired at or below G: a query below G, which
    would read a part of the table, is refused with an ERROR and a log line; queries at G and
    above read the whole table after the messages up to their snapshot."""

    MESSAGES = 12
    COLLECTED = 9      # the message whose snapshot the collection is at

    def run_collected(self, count):
        self.start_race(count, False)
        for step in range(1, self.MESSAGES + 1):
            for r in self.race:
                self.send_change(r, step)
        gc = RACE_STEP_SCN * self.COLLECTED
        for r in self.race:
            r.host.collect(self.OID, gc, RACE_STEP_SCN * self.MESSAGES)
        for r in self.race:
            done = r.host.wait_response(self.OID, h.RSP_GCD, timeout=WAIT)
            self.assertEqual(done.gc_stats['cp_status'], h.CP_STATUS_OK, self.tails())
            self.assertGreater(done.gc_stats['uu_rem'], 0, self.tails())
        plans = {name: (plan(self.OID).image(), answer, want)
                 for name, plan, _, answer, want in RACE_PLANS}
        qid = 30000
        # (snapshot, the messages it reads, or None when it is refused)
        cases = [(gc - 1, None), (LOAD_SCN, None), (gc, self.COLLECTED), (gc + 5, self.COLLECTED),
                 (RACE_STEP_SCN * self.MESSAGES, self.MESSAGES), (RACE_NEWEST, self.MESSAGES)]
        for scn, k in cases:
            for name, (image, answer, want) in plans.items():
                qid += 1
                with self.subTest(snapshot=scn, plan=name):
                    for r in self.race:
                        r.queries[0].send_query(qid, image, scn=scn, pid=0x5300)
                    for n, r in enumerate(self.race):
                        end = r.queries[0].wait_end(qid, timeout=WAIT)
                        if k is None:
                            self.assertEqual((end.kind, end.oid),
                                             (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), self.tails())
                            r.node.wait_log(f'Query {qid} refused: it reads rel {self.OID} at snapshot '
                                            f'{scn}, below the snapshot its versions were collected '
                                            f'at ({gc})', WAIT)
                            continue
                        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                         self.tails())
                        rows = [tuple(signed(x) for x in row) for p in r.queries[0].results(qid)
                                for row in p.rows]
                        self.assertEqual(answer(rows), want(list(r.stream.states[k].values())),
                                         f'node {n + 1}\n' + self.tails())
                for r in self.race:
                    r.queries[0].forget()
        for r in self.race:
            self.assertTrue(r.node.running)

    def test_one_node(self):
        self.run_collected(1)

    def test_three_nodes(self):
        self.CORES = 2
        self.run_collected(3)


if __name__ == '__main__':
    unittest.main()
