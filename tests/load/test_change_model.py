"""Seeded random change streams through a whole node, read back against a model of every
snapshot.

Each seed loads one transaction table of two logical partitions, by row id (no primary key)
or by primary key, with columns (key, nullable decimal value, padded string name, row id; row ids
of both signs and at both extremes, and by key the keys of one partition crossing zero),
and then sends a stream a host could send: change messages of 1 to 200 records (inserts,
replacements and deletes mixed; units with a version and new ones; records of 0 rows; one row
changed in two records of one message; deletes-only messages by row id; by key a delete and
an insert of one key in one record; NULL values, into a value column loaded with or without
NULL bits), buffers of one row up to 32 KiB, append transactions of new units at a later
snapshot, and collections at random snapshots. Every few steps a collection at the newest
snapshot acts as barrier (it must answer that change processing goes on), and scans at the
newest snapshot and at older ones not below the last collected snapshot must read exactly the
model's rows at their snapshot (as multisets), each in a way a scan can read the table (READS).
Besides, some messages that open a new snapshot are raced by a scan at it, sent at once: the scan
must read exactly the rows after one of the messages since the last check (those before may still
be on their way), every copy of a replicated read alike. Scans race only streams whose messages
since the last check each opened a snapshot of their own.

Environment: VXL_CHANGE_MODEL_MESSAGES, change messages over all seeds of the run (split
evenly between them, so a seed's stream is the same whichever seeds run); VXL_CHANGE_MODEL_SEED,
one seed to replay (instead of the fixed list, in each table kind); VXL_CHANGE_MODEL_STRINGS=0
leaves the padded string column out; VXL_CHANGE_MODEL_CHECK_ALL=1 checks after every message
(the same stream, to find the message that goes wrong).
"""

import bisect
import collections
import decimal
import os
import random
import unittest

import host_client as h
import node_cases as nc
from change_fixture import DELETE, INSERT, REPLACE, WAIT, ChangeType1, pi

TYPE_CODE = {INSERT: 'I', DELETE: 'D', REPLACE: 'R'}

SEEDS = {'row id': tuple(range(101, 111)), 'key': tuple(range(201, 211))}
MESSAGES = int(os.environ.get('VXL_CHANGE_MODEL_MESSAGES', '6000'))
REPLAY = os.environ.get('VXL_CHANGE_MODEL_SEED')
STRINGS = os.environ.get('VXL_CHANGE_MODEL_STRINGS', '1') != '0'
CHECK_ALL = os.environ.get('VXL_CHANGE_MODEL_CHECK_ALL', '0') != '0'

LOAD_SCN = 1
LOAD_VB = 4096
NLPARTS = 2
NAME_WIDTH = 12            # bytes of the padded string column's longest value
# By key, logical partition p holds the keys [(p - 1/2) * KEY_SPAN, (p + 1/2) * KEY_SPAN): the keys
# of partition 0 start below zero and grow past it.
KEY_SPAN = 1 << 40
TARGET_ROWS = 500          # the table's size the stream keeps around
MAX_MESSAGE_ROWS = 600
MAX_RECORDS = 200
LOG_LINES = 60             # steps of the log shown with a failure
RACED = 0.1                # of the messages that open a new snapshot, the share raced by a scan

# The ways a scan reads the table: (distribution of its input, the task's ddop, copies of each
# row it answers, the task's granularity). A replicated input is read whole by every core, each
# through its own tracker.
READS = {
    'one reader': (pi.DIST_DISTRIBUTED, pi.DDOP_ONE, 1, pi.GRAN_CHUNK),
    'partitions, every core': (pi.DIST_DISTRIBUTED, pi.DDOP_ALL, 1, pi.GRAN_PART),
    'replicated': (pi.DIST_REPLICATED, pi.DDOP_ALL, nc.ChangeCase.CORES, pi.GRAN_CHUNK),
}


def value_column(nulls):
    return h.DecimalColumn(8, -2, nullable=nulls)


class Stream:
    """The model of one table and the host stream that changes it.

    rows: the current rows by row id, each the tuple a scan reads; events: every change of a
    row since the last collection, (snapshot, row id, row before, row after), in stream order,
    from which the rows at any snapshot not below the collected one are rebuilt."""

    def __init__(self, seed, by_key, strings):
        self.rng = random.Random(seed)
        # The checks draw from a generator of their own: checking more often (CHECK_ALL)
        # leaves the stream as it is.
        self.check_rng = random.Random(seed + 1000003)
        self.by_key, self.strings = by_key, strings
        self.rows = {}
        self.events = []
        self.event_scns = []
        self.newest = LOAD_SCN      # the newest snapshot named to the node
        self.gc_scn = 0
        self.rids = set()           # every row id handed out
        # By row id: the rows of each unit and its logical partition.
        self.unit_rows = {}
        self.unit_lpid = {}
        self.next_uuid = 1
        # By key: key -> row id, per logical partition; the highest key a partition has held.
        self.keys = [{} for _ in range(NLPARTS)]
        self.high = [p * KEY_SPAN - 200 for p in range(NLPARTS)]
        self.load_nulls = self.rng.random() < 0.5
        self.log = []
        self.stats = collections.Counter()

    # Rows.
    def columns(self, nulls=True):
        cols = [h.IntegerColumn(8), value_column(nulls)]
        if self.strings:
            cols.append(h.PaddedColumn(NAME_WIDTH))
        return cols + [h.IntegerColumn(8)]

    def new_rid(self):
        # Row ids of both signs, the extremes among them: the node orders them as unsigned.
        rng = self.rng
        while True:
            rid = rng.choice([rng.randrange(1, 1 << 40), rng.randrange(-(1 << 63), 1 << 63),
                              rng.randrange(-(1 << 63), -(1 << 63) + 100),
                              rng.randrange((1 << 63) - 100, 1 << 63), rng.randrange(-100, 100)])
            if rid not in self.rids:
                self.rids.add(rid)
                return rid

    def image(self, key, rid, nulls=True):
        rng = self.rng
        value = None if nulls and rng.random() < 0.15 else \
            decimal.Decimal(rng.randint(-10 ** 9, 10 ** 9)).scaleb(-2)
        row = (key, value)
        if self.strings:
            row += (bytes(rng.choice(b'abcxyz ') for _ in range(rng.randint(0, NAME_WIDTH))),)
        return row + (rid,)

    def put(self, scn, rid, after):
        before = self.rows.get(rid)
        if after is None:
            del self.rows[rid]
        else:
            self.rows[rid] = after
        self.events.append((scn, rid, before, after))
        self.event_scns.append(scn)

    def at(self, scn):
        """The rows at snapshot scn (not below the collected one), as a multiset."""
        return self.after(bisect.bisect_right(self.event_scns, scn))

    def after(self, n_events):
        """The rows once the first n_events events of those kept had happened, as a multiset."""
        rows = dict(self.rows)
        for i in range(len(self.events) - 1, n_events - 1, -1):
            _, rid, before, _ = self.events[i]
            if before is None:
                rows.pop(rid, None)
            else:
                rows[rid] = before
        return collections.Counter(rows.values())

    def collected(self, gc_scn):
        self.gc_scn = gc_scn
        cut = bisect.bisect_right(self.event_scns, gc_scn)
        del self.events[:cut]
        del self.event_scns[:cut]

    def op_counts(self, n):
        """(inserts, deletes, replacements) of n changes: as many inserts as deletes at the
        table's target size, more of them below it, fewer above."""
        bias = min(1.0, len(self.rows) / (2.0 * TARGET_ROWS))
        counts = [0, 0, 0]
        for _ in range(n):
            r = self.rng.random()
            counts[0 if r < 0.7 * (1 - bias) else 1 if r < 0.7 else 2] += 1
        return counts

    # New units (the load and append transactions): [(record, rows)].
    def new_units(self, scn, lpids, nulls):
        rng = self.rng
        units = []
        for lpid in lpids:
            n = rng.choice([1, rng.randint(1, 100), rng.randint(20, 100)])
            if self.by_key:
                key = self.high[lpid] + rng.randint(1, 50)
                keys = []
                for _ in range(n):
                    keys.append(key)
                    key += rng.randint(1, 20)
                self.high[lpid] = keys[-1]
                rows = [self.image(k, self.new_rid(), nulls) for k in keys]
                for r in rows:
                    self.keys[lpid][r[0]] = r[-1]
                uuid = 0
            else:
                uuid = self.next_uuid
                self.next_uuid += 1
                rids = sorted(self.new_rid() for _ in range(n))
                rows = [self.image(rng.randint(-10 ** 6, 10 ** 6), rid, nulls) for rid in rids]
                self.unit_lpid[uuid] = lpid
                self.unit_rows[uuid] = set(rids)
            for r in rows:
                self.put(scn, r[-1], r)
            units.append((h.ChangeRecord(uuid, scn, len(rows), lpid=lpid), rows))
        return units

    def load(self):
        """(records, rows) of the load at LOAD_SCN: a few units in each logical partition, the
        second one empty now and then."""
        units = []
        for p in range(NLPARTS):
            if p and self.rng.random() < 0.25:
                continue
            units += self.new_units(LOAD_SCN, [p] * self.rng.randint(1, 4), self.load_nulls)
        self.log.append(f'load: {self.describe_units(units)}, value NULL bits '
                        f'{self.load_nulls}')
        return [u[0] for u in units], [r for u in units for r in u[1]]

    def append(self):
        """(scn, records, rows) of an append transaction."""
        scn = self.newest + self.rng.randint(1, 3)
        self.newest = scn
        nulls = self.rng.random() < 0.5
        units = self.new_units(scn, [self.rng.randrange(NLPARTS)
                                     for _ in range(self.rng.randint(1, 3))], nulls)
        self.stats['appends'] += 1
        self.log.append(f'append at {scn}: {self.describe_units(units)}, NULL bits {nulls}')
        return scn, [u[0] for u in units], [r for u in units for r in u[1]], nulls

    @staticmethod
    def describe_units(units):
        return ', '.join(f'unit {r.uuid}/lp{r.lpid} {len(rows)} rows' for r, rows in units)

    # Change messages.
    def buffer_size(self, deletes):
        """A buffer size and the most rows a message may then hold (64 buffers a vector)."""
        rng = self.rng
        widest = 8 if deletes else 2 + NAME_WIDTH if self.strings else 8
        one_row = widest if deletes else widest + 1      # NULL bits take one more byte a row
        vb = rng.choice([one_row, rng.randint(one_row, 256), 4096, rng.randint(one_row, 1 << 15),
                         1 << 15])
        per = min(vb // 8, vb // (2 + NAME_WIDTH) if self.strings and not deletes else vb,
                  (8 * vb) // 65 if not deletes else vb)
        return vb, min(MAX_MESSAGE_ROWS, 64 * per)

    def message(self):
        """One change message: (deletes only, records, rows, buffer size, value NULL bits)."""
        rng = self.rng
        deletes = not self.by_key and rng.random() < 0.15 and bool(self.unit_rows)
        vb, room = self.buffer_size(deletes)
        nrec = rng.choice([1, 1, 2, rng.randint(1, 5), rng.randint(1, 20), rng.randint(1, MAX_RECORDS)])
        scn = self.newest + rng.choice([0, 1, 1, 2, 7])
        records, rows = [], []
        last = None
        for _ in range(nrec):
            if len(rows) >= room:
                break
            left = room - len(rows)
            n = min(left, rng.choice([0, 1, 2, 3, rng.randint(1, 10), rng.randint(1, 40),
                                      rng.randint(1, 130)]))
            if self.by_key:
                rec, part = self.key_record(scn, n, last)
            else:
                rec, part = self.rid_record(scn, n, left, last, deletes)
            records.append(rec)
            rows += part
            last = rec
            scn += rng.choice([0, 0, 1, 1, 3])
        self.newest = max(self.newest, records[-1].scn)
        self.stats['deletes-only messages' if deletes else 'messages'] += 1
        self.stats['records'] += len(records)
        self.stats['0-row records'] += sum(1 for r in records if r.nrow == 0)
        self.stats['rows'] += len(rows)
        nulls = deletes or any(r[1] is None for r in rows) or rng.random() < 0.5
        what = 'deletes' if deletes else 'changes'
        self.log.append(f'{what}, vb {vb}, NULL bits {nulls}: ' + '; '.join(
            self.describe_record(r, rows, sum(x.nrow for x in records[:i]), deletes)
            for i, r in enumerate(records)))
        return deletes, records, rows, vb, nulls

    def describe_record(self, rec, rows, first, deletes):
        part = rows[first:first + rec.nrow]
        if deletes:
            body = ' '.join(f'D{r[0]}' for r in part)
        elif self.by_key:
            body = ' '.join(f'{TYPE_CODE[r[-1]]}{r[0]}/{r[-2]}' for r in part)
        else:
            body = ' '.join(f'{TYPE_CODE[r[-1]]}{r[-2]}' for r in part)
        return f'[uu {rec.uuid} lp{rec.lpid} @{rec.scn} {rec.nrow}: {body}]'

    def rid_record(self, scn, n, left, last, deletes):
        """A record by row id: about n changes (left at most) of one unit, with a version or
        a new one."""
        rng = self.rng
        known = sorted(self.unit_rows)
        if last is not None and last.uuid in self.unit_rows and rng.random() < 0.3:
            uuid = last.uuid                 # its rows once more, in a second record
        elif deletes or (known and rng.random() < 0.85):
            # Mostly a unit that holds rows: the empty ones pile up over a long stream.
            holding = [u for u in known if self.unit_rows[u]]
            uuid = rng.choice(holding if holding and rng.random() < 0.8 else known)
        else:
            uuid = self.next_uuid
            self.next_uuid += 1
        lpid = self.unit_lpid.get(uuid, rng.randrange(NLPARTS))
        stored = sorted(self.unit_rows.get(uuid, ()))
        changes = []                          # (row id, change type, row after or None)
        if stored and len(stored) <= left and rng.random() < 0.05:
            named = stored                    # every row of the unit deleted
            dels = set(stored)
            ins = 0
        else:
            ins, ndel, nrep = self.op_counts(n)
            if deletes:
                ndel, nrep = n, 0
            named = rng.sample(stored, min(len(stored), ndel + nrep))
            dels = set(named[:ndel])
        for rid in named:
            if rid in dels:
                changes.append((rid, DELETE, None))
            else:
                key = self.rows[rid][0] if rng.random() < 0.5 else rng.randint(-10 ** 6, 10 ** 6)
                changes.append((rid, rng.choice([INSERT, REPLACE]), self.image(key, rid)))
        if not deletes:
            for _ in range(ins):
                rid = self.new_rid()
                changes.append((rid, rng.choice([INSERT, INSERT, REPLACE]),
                                self.image(rng.randint(-10 ** 6, 10 ** 6), rid)))
        rng.shuffle(changes)
        rows = []
        self.unit_lpid[uuid] = lpid
        unit = self.unit_rows.setdefault(uuid, set())
        for rid, ct, after in changes:
            if deletes:
                rows.append((rid,))
            else:
                rows.append((after or self.rows[rid]) + (ct,))
            self.put(scn, rid, after)
            if after is None:
                unit.discard(rid)
            else:
                unit.add(rid)
        return h.ChangeRecord(uuid, scn, len(rows), lpid=lpid), rows

    def free_key(self, lpid, taken):
        rng = self.rng
        stored = self.keys[lpid]
        base = lpid * KEY_SPAN - KEY_SPAN // 2
        if stored:
            lo, hi = min(stored), max(stored)
        else:
            lo = hi = self.high[lpid]
        for _ in range(50):
            r = rng.random()
            if r < 0.1:
                key = lo - rng.randint(1, 1000)          # below every unit
            elif r < 0.2:
                key = hi + rng.randint(1, 1000)          # past every unit
            else:
                key = rng.randint(lo - 5, hi + 5)
            key = min(max(key, base), base + KEY_SPAN - 1)
            if key not in stored and key not in taken:
                return key
        return None

    def key_record(self, scn, n, last):
        """A record by key: n changes in one logical partition, in ascending key order."""
        rng = self.rng
        lpid = last.lpid if last is not None and rng.random() < 0.5 else rng.randrange(NLPARTS)
        stored = self.keys[lpid]
        _, ndel, nrep = self.op_counts(n)
        named = rng.sample(sorted(stored), min(len(stored), ndel + nrep))
        ops = []                              # (key, order, change type, row id, row after)
        taken = set()
        for i, key in enumerate(named):
            if len(ops) >= n:
                break
            taken.add(key)
            rid = stored[key]
            if i < ndel:
                ops.append((key, 0, DELETE, rid, None))
            elif rng.random() < 0.5 or len(ops) + 2 > n:
                ops.append((key, 0, REPLACE, rid, self.image(key, rid)))
            else:                             # an update sent as a delete and an insert
                new = rid if rng.random() < 0.3 else self.new_rid()
                ops.append((key, 0, DELETE, rid, None))
                ops.append((key, 1, INSERT, new, self.image(key, new)))
        for _ in range(max(0, n - len(ops))):
            key = self.free_key(lpid, taken)
            if key is None:
                break
            taken.add(key)
            rid = self.new_rid()
            ops.append((key, 0, INSERT, rid, self.image(key, rid)))
        ops.sort(key=lambda o: (o[0], o[1]))
        rows = []
        for key, _, ct, rid, after in ops:
            rows.append((after or self.rows[rid]) + (ct,))
            self.put(scn, rid, after)
            if after is None:
                del stored[key]
            else:
                stored[key] = rid
                self.high[lpid] = max(self.high[lpid], key)
        uuid = 0 if rng.random() < 0.8 else rng.randint(1, 50)   # not used for routing
        return h.ChangeRecord(uuid, scn, len(rows), lpid=lpid), rows

    # Collections and scans.
    def collection(self):
        """(gc_scn, db_scn) of a collection at a random snapshot."""
        rng = self.rng
        db_scn = self.newest + rng.choice([0, 0, 1, 4])
        gc_scn = rng.choice([self.gc_scn, rng.randint(self.gc_scn, self.newest), self.newest])
        self.newest = db_scn
        self.stats['collections'] += 1
        self.log.append(f'collection gc_scn {gc_scn} db_scn {db_scn}')
        return gc_scn, db_scn

    def snapshots(self):
        """The snapshots to scan: the newest and a few older ones not below the collected."""
        rng = self.check_rng
        lowest = max(self.gc_scn, LOAD_SCN)
        out = {self.newest}
        changed = sorted(set(self.event_scns[-400:]))
        for _ in range(rng.randint(1, 3)):
            if changed and rng.random() < 0.7:
                s = rng.choice(changed) - rng.choice([0, 0, 1])
            else:
                s = rng.randint(lowest, self.newest)
            if s >= lowest:
                out.add(s)
        return sorted(out)


def rows_diff(want, got):
    missing = sorted((want - got).elements(), key=repr)
    extra = sorted((got - want).elements(), key=repr)
    lines = [f'  {len(missing)} rows missing (in the model, not read):']
    lines += [f'    - {r}' for r in missing[:30]]
    lines += [f'  {len(extra)} rows extra (read, not in the model):']
    lines += [f'    + {r}' for r in extra[:30]]
    return '\n'.join(lines)


class ChangeModel(nc.ChangeCase):
    DATA_NOTES = False

    def setUp(self):
        super().setUp()
        self.gcd = 0
        self.updated = 0

    def scan_plan(self, oid, read='one reader'):
        dist, ddop, _, gran = READS[read]
        plan = pi.ScanPlan()
        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True)]
        if STRINGS:
            cols.append(pi.ResultCol(3, 8 * (NAME_WIDTH + pi.PVAR_LENGTH_BYTES), padded=True))
        cols.append(pi.ResultCol(len(cols) + 1, 64))
        op = plan.send_result([(oid, cols)], dist=dist)
        plan.task([op], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        return plan

    def send_scan_at(self, oid, scn, read):
        qid = self.next_qid
        self.next_qid += 1
        self.query.send_query(qid, self.scan_plan(oid, read), scn=scn)
        return qid

    def scan_rows(self, qid, read):
        """The rows a scan read, each copy of a replicated read apart, or None (why in the second
        item) when it did not end well or its copies differ."""
        end = self.query.wait_end(qid, timeout=WAIT)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            return None, f'ended with {end}'
        got = collections.Counter(r for p in self.query.results(qid) for r in p.rows)
        copies = READS[read][2]
        uneven = [r for r, n in got.items() if n % copies]
        if uneven:
            return None, (f'{len(uneven)} rows read a number of times that is not a multiple of '
                          f'the {copies} copies, e.g. {uneven[0]} {got[uneven[0]]} times')
        return collections.Counter({r: n // copies for r, n in got.items()}), ''

    def raced_scan(self, oid, stream, where, fail):
        """A scan at the newest snapshot sent right behind the message that opened it: the rows
        after one of the messages since the last check."""
        read = stream.check_rng.choice(sorted(READS))
        qid = self.send_scan_at(oid, stream.newest, read)
        stream.stats['raced scans'] += 1
        got, why = self.scan_rows(qid, read)
        if got is None:
            return fail(f'{where}: the raced {read} scan at {stream.newest} {why}')
        if not any(got == stream.after(n) for n in reversed(self.bounds)):
            return fail(f'{where}: the raced {read} scan at {stream.newest} read the rows after '
                        f'none of the {len(self.bounds) - 1} messages since the last check '
                        f'({sum(got.values())} read)\n' + rows_diff(stream.at(stream.newest), got))
        return True

    def node_warnings(self):
        lines = [ln for ln in self.node.log()[self.log_mark:].splitlines()
                 if '[Warning]' in ln or '[ERROR]' in ln]
        status = 'running' if self.node.running else 'gone'
        return f'node {status}, its last warnings:\n' + '\n'.join(lines[-8:])

    def forget(self):
        """Drops every answer read (all of them are, at a check), so that waits stay quick."""
        self.forget_answers()
        self.gcd = self.updated = 0

    def collect(self, oid, gc_scn, db_scn):
        self.host.collect(oid, gc_scn, db_scn)
        self.gcd += 1
        rsp = self.host.wait_response(oid, h.RSP_GCD, timeout=WAIT, count=self.gcd)
        return rsp.gc_stats['cp_status']

    def check(self, oid, stream, where, fail):
        """The barrier at the newest snapshot, then scans at a few snapshots."""
        status = self.collect(oid, stream.gc_scn, stream.newest)
        if status != h.CP_STATUS_OK:
            return fail(f'{where}: the collection at {stream.newest} answered cp_status {status}')
        # Each snapshot in one way drawn.
        scans = []
        for scn in stream.snapshots():
            read = stream.check_rng.choice(sorted(READS))
            scans.append((self.send_scan_at(oid, scn, read), scn, read))
        for qid, scn, read in scans:
            got, why = self.scan_rows(qid, read)
            stream.stats['scans'] += 1
            if got is None:
                return fail(f'{where}: the {read} scan at snapshot {scn} {why}')
            want = stream.at(scn)
            if got != want:
                return fail(f'{where}: the {read} scan at snapshot {scn} read wrong rows '
                            f'({sum(got.values())} read, {sum(want.values())} in the model)\n'
                            + rows_diff(want, got))
        self.forget()
        stream.log.clear()
        # The event counts after each message since this check, and whether each opened a snapshot.
        self.bounds, self.each_opened = [len(stream.events)], True
        return True

    def run_seed(self, kind, seed, messages, oid):
        stream = Stream(seed, kind == 'key', STRINGS)
        replay = (f'replay: VXL_CHANGE_MODEL_SEED={seed} VXL_CHANGE_MODEL_STRINGS={int(STRINGS)} '
                  f'python3 -m unittest -v test_change_model.ChangeModel.test_by_'
                  f'{kind.replace(" ", "_")}')
        failure = []
        self.log_mark = len(self.node.log())     # this seed's warnings only

        def fail(why):
            failure.append(f'seed {seed} ({kind}), {why}\nsteps since the last good check:\n'
                           + '\n'.join(stream.log[-LOG_LINES:]) + f'\n{replay}\n'
                           + self.node_warnings())
            return False

        records, rows = stream.load()
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if stream.by_key else (),
                             nlparts=NLPARTS)
        chunk = h.build_chunk(self.cid, stream.columns(stream.load_nulls), rows, LOAD_VB)
        self.host.send(h.ver_packet(oid, records, chunk, h.CHTY_APPEND)[0])
        self.host.end_load(oid)
        self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT)
        # The change-receive job, which also runs the collections, starts with the first
        # INSERT_BGN.
        sent, step, txid = 0, 0, 100
        self.host.begin_update(oid, txid, direct_load=False)
        ok = self.check(oid, stream, 'after the load', fail)
        due = stream.check_rng.randint(1, 4)
        due = 1 if CHECK_ALL else due
        while ok and sent < messages:
            step += 1
            where = f'step {step} (message {sent})'
            action = stream.rng.random()
            if action < 0.03:
                # An append transaction, behind the changes sent so far.
                ok = self.check(oid, stream, where, fail)
                if not ok:
                    break
                scn, records, rows, nulls = stream.append()
                txid += 1
                for r in records:
                    r.txid = txid
                self.host.begin_update(oid, txid, direct_load=True)
                chunk = h.build_chunk(self.cid, stream.columns(nulls), rows, LOAD_VB)
                self.host.send(h.ver_packet(oid, records, chunk, h.CHTY_APPEND)[0])
                self.host.end_update(oid, txid)
                self.host.end_trans(txid, scn)
                self.updated += 1
                self.host.wait_response(oid, h.RSP_UPDATED, timeout=WAIT, count=self.updated)
                ok = self.check(oid, stream, where + ', after the append', fail)
            elif action < 0.09:
                gc_scn, db_scn = stream.collection()
                status = self.collect(oid, gc_scn, db_scn)
                stream.collected(gc_scn)
                ok = status == h.CP_STATUS_OK or fail(
                    f'{where}: the collection answered cp_status {status}')
                ok = ok and self.check(oid, stream, where + ', after the collection', fail)
            else:
                newest = stream.newest
                deletes, records, rows, vb, nulls = stream.message()
                cols = [h.IntegerColumn(8)] if deletes else stream.columns(nulls) + [ChangeType1()]
                txid += 1
                self.host.begin_update(oid, txid, direct_load=False)
                self.host.send(self.change_packet(oid, records, cols, rows, vb=vb)[0])
                sent += 1
                self.bounds.append(len(stream.events))
                # A message at a snapshot a scan may already read can be seen in part while it
                # lands (see the README on transactions sent as several messages).
                self.each_opened = self.each_opened and records[0].scn > newest
                if self.each_opened and stream.check_rng.random() < RACED:
                    ok = self.raced_scan(oid, stream, where, fail)
                    if not ok:
                        break
                due -= 1
                if due <= 0 or sent == messages:
                    ok = self.check(oid, stream, where, fail)
                    due = stream.check_rng.randint(1, 4)
                    due = 1 if CHECK_ALL else due
        self.assertTrue(self.node.running, self.node.tail())
        self.host.unload(oid)
        self.host.wait_response(oid, h.RSP_UNLDD, timeout=WAIT)
        self.forget()
        counts = ', '.join(f'{n} {what}' for what, n in sorted(stream.stats.items()))
        print(f'seed {seed} ({kind}): {"wrong" if failure else "all rows right"}; {counts}; '
              f'{len(stream.rows)} rows at the end', flush=True)
        return failure

    def run_kind(self, kind):
        seeds = [int(REPLAY)] if REPLAY else list(SEEDS[kind])
        per_seed = max(1, MESSAGES // sum(len(s) for s in SEEDS.values()))
        for n, seed in enumerate(seeds):
            with self.subTest(seed=seed):
                failure = self.run_seed(kind, seed, per_seed, 700 + n)
                if failure:
                    self.fail('\n'.join(failure))

    def test_by_row_id(self):
        self.run_kind('row id')

    def test_by_key(self):
        self.run_kind('key')



RACE_ROUNDS = int(os.environ.get('VXL_CHANGE_MODEL_RACE_ROUNDS', '2'))
RACE_SCANS = int(os.environ.get('VXL_CHANGE_MODEL_RACE_SCANS', '1'))
RACE_UNITS, RACE_UNIT_ROWS = 1000, 200
RACE_MESSAGES, RACE_MESSAGE_UNITS = 8, 25


class CollectionRace(nc.ChangeCase):
    """Scans at the newest snapshot racing collections that compact the versions the round's
    change messages replaced.

    A table by row id of RACE_UNITS units of RACE_UNIT_ROWS rows in one partition. Round k
    sends RACE_MESSAGES messages at S + 10, S + 20, ... (each replaces every row of
    RACE_MESSAGE_UNITS units), a collection that stands as barrier (the messages are in), then
    at once a scan at the newest snapshot and a collection at (newest - 1, newest), which the
    host's contract allows: no scan reads at or below its snapshot. Every scan must read the
    model's rows exactly once. VXL_CHANGE_MODEL_RACE_ROUNDS sets the rounds,
    VXL_CHANGE_MODEL_RACE_SCANS the scans of a round (sent around the collection)."""

    def test_scans_racing_collections(self):
        rng = random.Random(122)
        oid = 690
        cols = [h.IntegerColumn(8), h.IntegerColumn(8)]      # value, row id
        rid = lambda u, r: u * 1000 + r                      # noqa: E731
        model = {}
        records, rows = [], []
        for u in range(1, RACE_UNITS + 1):
            records.append(h.ChangeRecord(u, LOAD_SCN, RACE_UNIT_ROWS))
            for r in range(RACE_UNIT_ROWS):
                model[rid(u, r)] = (rid(u, r), rid(u, r))
                rows.append(model[rid(u, r)])
        self.host.begin_load(oid, pool=h.POOL_TRANS, nlparts=1)
        per = 100                                            # units of a load packet
        for i in range(0, RACE_UNITS, per):
            chunk = h.build_chunk(self.cid, cols, rows[i * RACE_UNIT_ROWS:(i + per) * RACE_UNIT_ROWS],
                                  32768)
            self.host.send(h.ver_packet(oid, records[i:i + per], chunk, h.CHTY_APPEND)[0])
        self.host.end_load(oid)
        self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT)
        plan = pi.ScanPlan()
        op = plan.send_result([(oid, [pi.ResultCol(1, 64), pi.ResultCol(2, 64)])])
        plan.task([op], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        gcd, txid, wrong = 0, 100, []
        for k in range(RACE_ROUNDS):
            base = 100 * (k + 1)
            for m in range(1, RACE_MESSAGES + 1):
                scn = base + 10 * m
                recs, change = [], []
                for u in rng.sample(range(1, RACE_UNITS + 1), RACE_MESSAGE_UNITS):
                    recs.append(h.ChangeRecord(u, scn, RACE_UNIT_ROWS))
                    for r in range(RACE_UNIT_ROWS):
                        model[rid(u, r)] = (scn * 10 ** 9 + rid(u, r), rid(u, r))
                        change.append(model[rid(u, r)] + (REPLACE,))
                txid += 1
                self.host.begin_update(oid, txid, direct_load=False)
                self.host.send(self.change_packet(oid, recs, cols + [ChangeType1()], change)[0])
            newest = base + 10 * RACE_MESSAGES
            self.host.collect(oid, base - 100, newest)
            gcd += 1
            rsp = self.host.wait_response(oid, h.RSP_GCD, timeout=WAIT, count=gcd)
            self.assertEqual(rsp.gc_stats['cp_status'], h.CP_STATUS_OK)
            # The race: the collection goes before the scans, after them or between them.
            qids = list(range(self.next_qid, self.next_qid + RACE_SCANS))
            self.next_qid += RACE_SCANS
            gc_at = (k + RACE_SCANS // 2) % (RACE_SCANS + 1)
            for i, qid in enumerate(qids + [None]):
                if i == gc_at:
                    self.host.collect(oid, newest - 1, newest)
                if qid is not None:
                    self.query.send_query(qid, plan, scn=newest)
            gcd += 1
            want = collections.Counter(model.values())
            for qid in qids:
                end = self.query.wait_end(qid, timeout=WAIT)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), str(end))
                got = collections.Counter(r for p in self.query.results(qid) for r in p.rows)
                if got != want:
                    wrong.append(f'round {k}: {sum(got.values())} rows read, {len(model)} in the '
                                 f'model\n' + rows_diff(want, got))
            rsp = self.host.wait_response(oid, h.RSP_GCD, timeout=WAIT, count=gcd)
            self.assertEqual(rsp.gc_stats['cp_status'], h.CP_STATUS_OK)
            self.forget_answers()                            # the counts start again
            gcd = 0
        print(f'{RACE_ROUNDS * RACE_SCANS} scans racing collections, {len(wrong)} wrong',
              flush=True)
        self.assertEqual(wrong, [], '\n'.join(wrong[:3]))
        self.assertTrue(self.node.running, self.node.tail())


if __name__ == '__main__':
    unittest.main()
