"""Scans racing change messages at a snapshot the table's read snapshot has already reached.

A host transaction that spans partitions or exceeds a packet arrives as several change messages
at one snapshot, and a message can arrive behind an append merged at a higher snapshot or behind
a collection whose database snapshot is its own. A scan sent right behind such a message may
read the table before the message or after it, never a part of it: the rows read must be the
model's rows before the snapshot, or after one of the messages sent so far (all of a message's
units or none, each row once), whichever way the scan reads the table.

Each round sends one of three cases against a table by row id of UNITS units of UNIT_ROWS rows
in two logical partitions:
- several messages at one snapshot S, the first one applied (a collection behind it as barrier)
  before the next ones are sent with scans at S behind each;
- an append at S + 5 merged first, then a message at S + 1 with scans at S + 5 behind it;
- a collection with database snapshot S, then a message at S with scans at S behind it.
A scan at the round's newest snapshot after a barrier then reads the whole model.

Environment: VXL_SNAPSHOT_MESSAGES_ROUNDS, the rounds (each case in turn).
"""

import collections
import os
import random
import time
import unittest

import host_client as h
import node_cases as nc
from oracle import same_counts
from change_fixture import REPLACE, WAIT, ChangeType1, pi

ROUNDS = int(os.environ.get('VXL_SNAPSHOT_MESSAGES_ROUNDS', '9'))
UNITS, UNIT_ROWS, NLPARTS = 400, 100, 2
MESSAGE_UNITS = 80
SCANS = 2                  # scans of each read kind behind each message
APPEND_UNITS = 4

# (distribution of the input, task granularity, ddop, copies of each row answered)
READS = {
    'chunks, one reader': (pi.DIST_DISTRIBUTED, pi.GRAN_CHUNK, pi.DDOP_ONE, 1),
    'partitions, every core': (pi.DIST_DISTRIBUTED, pi.GRAN_PART, pi.DDOP_ALL, 1),
    'replicated': (pi.DIST_REPLICATED, pi.GRAN_CHUNK, pi.DDOP_ALL, nc.ChangeCase.CORES),
}
COLS = [h.IntegerColumn(8), h.IntegerColumn(8)]      # value, row id


def rid(u, r):
    return u * 1000 + r


class SnapshotMessages(nc.ChangeCase):
    DATA_NOTES = False

    def scan(self, oid, scn, read):
        dist, gran, ddop, _ = READS[read]
        plan = pi.ScanPlan()
        op = plan.send_result([(oid, [pi.ResultCol(1, 64), pi.ResultCol(2, 64)])], dist=dist)
        plan.task([op], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        qid = self.next_qid
        self.next_qid += 1
        self.query.send_query(qid, plan, scn=scn)
        return qid

    def read(self, qid, read):
        """The rows a scan read (each copy of a replicated read once), or why not."""
        end = self.query.wait_end(qid, timeout=WAIT)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            return None, f'ended with {end}'
        got = collections.Counter(r for p in self.query.results(qid) for r in p.rows)
        copies = READS[read][3]
        if any(n % copies for n in got.values()):
            return None, f'rows not read {copies} times alike'
        return collections.Counter({r: n // copies for r, n in got.items()}), ''

    def barrier(self, oid, gc_scn, db_scn):
        self.host.collect(oid, gc_scn, db_scn)
        self.gcd += 1
        rsp = self.host.wait_response(oid, h.RSP_GCD, timeout=WAIT, count=self.gcd)
        self.assertEqual(rsp.gc_stats['cp_status'], h.CP_STATUS_OK, self.node.tail())

    def message(self, oid, model, scn, units):
        recs, rows = [], []
        for u in units:
            recs.append(h.ChangeRecord(u, scn, UNIT_ROWS, lpid=u % NLPARTS))
            for r in range(UNIT_ROWS):
                model[rid(u, r)] = (scn * 10 ** 7 + rid(u, r), rid(u, r))
                rows.append(model[rid(u, r)] + (REPLACE,))
        self.txid += 1
        self.host.begin_update(oid, self.txid, direct_load=False)
        self.host.send(self.change_packet(oid, recs, COLS + [ChangeType1()], rows)[0])

    def append(self, oid, model, scn, first):
        recs, rows = [], []
        for u in range(first, first + APPEND_UNITS):
            recs.append(h.ChangeRecord(u, scn, UNIT_ROWS, lpid=u % NLPARTS))
            for r in range(UNIT_ROWS):
                model[rid(u, r)] = (scn * 10 ** 7 + rid(u, r), rid(u, r))
                rows.append(model[rid(u, r)])
        self.txid += 1
        for rec in recs:
            rec.txid = self.txid
        self.host.begin_update(oid, self.txid, direct_load=True)
        self.host.send(h.ver_packet(oid, recs, h.build_chunk(self.cid, COLS, rows, 32768),
                                    h.CHTY_APPEND)[0])
        self.host.end_update(oid, self.txid)
        self.host.end_trans(self.txid, scn)
        self.updated += 1
        self.host.wait_response(oid, h.RSP_UPDATED, timeout=WAIT, count=self.updated)

    def test_scans_racing_messages_at_a_reached_snapshot(self):
        rng = random.Random(6119)
        oid = 720
        model = {}
        recs, rows = [], []
        for u in range(1, UNITS + 1):
            recs.append(h.ChangeRecord(u, 1, UNIT_ROWS, lpid=u % NLPARTS))
            for r in range(UNIT_ROWS):
                model[rid(u, r)] = (rid(u, r), rid(u, r))
                rows.append(model[rid(u, r)])
        self.host.begin_load(oid, pool=h.POOL_TRANS, nlparts=NLPARTS)
        per = 100
        for i in range(0, UNITS, per):
            chunk = h.build_chunk(self.cid, COLS, rows[i * UNIT_ROWS:(i + per) * UNIT_ROWS], 32768)
            self.host.send(h.ver_packet(oid, recs[i:i + per], chunk, h.CHTY_APPEND)[0])
        self.host.end_load(oid)
        self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT)
        self.gcd, self.updated, self.txid = 0, 0, 100
        self.host.begin_update(oid, self.txid, direct_load=False)
        units, wrong, scans = UNITS, [], 0
        kinds = ('several messages at one snapshot', 'behind an append',
                 'behind a collection')
        for k in range(ROUNDS):
            kind = kinds[k % len(kinds)]
            base = 100 * (k + 1)
            states = [collections.Counter(model.values())]   # the rows before the snapshot
            # Units that exist below the message's snapshot (not the append's).
            old = units
            pick = lambda: rng.sample(range(1, old + 1), MESSAGE_UNITS)  # noqa: E731
            if kind == 'several messages at one snapshot':
                scn = read_at = base
                self.message(oid, model, scn, pick())
                self.barrier(oid, base - 100, scn)
                states.append(collections.Counter(model.values()))
                sends = rng.randint(1, 2)
            elif kind == 'behind an append':
                scn, read_at = base + 1, base + 5
                self.append(oid, model, read_at, units + 1)
                units += APPEND_UNITS
                states.append(collections.Counter(model.values()))
                sends = 1
            else:
                scn = read_at = base
                self.barrier(oid, base - 100, scn)
                sends = rng.randint(1, 2)
            qids = []
            for _ in range(sends):
                self.message(oid, model, scn, pick())
                states.append(collections.Counter(model.values()))
                for _ in range(SCANS):
                    for read in sorted(READS):
                        qids.append((self.scan(oid, read_at, read), read))
            for qid, read in qids:
                got, why = self.read(qid, read)
                scans += 1
                if got is None:
                    wrong.append(f'round {k} ({kind}): the {read} scan {why}')
                elif not any(same_counts(got, s) for s in states):
                    wrong.append(f'round {k} ({kind}): the {read} scan at {read_at} read '
                                 f'{sum(got.values())} rows: neither the rows before the snapshot nor '
                                 f'those after one of the {len(states) - 1} messages')
            # Every message in: once the raced scans have let go of the table (they do after
            # their answers end), the newest snapshot reads the whole model.
            self.barrier(oid, base - 100, read_at)
            for read in sorted(READS):
                for _ in range(20):
                    got, why = self.read(self.scan(oid, read_at, read), read)
                    if got is None or same_counts(got, states[-1]) or \
                            not any(same_counts(got, s) for s in states[:-1]):
                        break
                    time.sleep(0.05)
                if got is None or not same_counts(got, states[-1]):
                    wrong.append(f'round {k} ({kind}): the {read} scan at {read_at} after the '
                                 f'barrier did not read the whole model {why}')
            self.forget_answers()
            self.gcd = self.updated = 0
        print(f'{scans} scans racing messages at a reached snapshot, {len(wrong)} wrong',
              flush=True)
        self.assertEqual(wrong, [], '\n'.join(wrong[:5]))
        self.assertTrue(self.node.running, self.node.tail())


if __name__ == '__main__':
    unittest.main()
