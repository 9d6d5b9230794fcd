"""Seeded streams of appends, changes, transaction ends and collections from two hosts over two
tables, each step read back by scans, aggregates and a top-k at the newest snapshot and at an
older one not below the last collection, against a model of every snapshot.

Two transaction tables, both by row id or both by key, start as change_fixture's 20 rows. Each
step is one of: an append transaction of one host, or of both hosts under one transaction number
(one table each), each committed or aborted, now and then read while still open (its chunks' key
and value columns 4 or 8 bytes wide, with or without NULL bits, chunk by chunk); a change message
(replacements and deletes of rows of any unit, loaded or appended, inserts of new rows; its chunk's
widths and NULL flag drawn the same way); a collection of both tables at a snapshot between the
last collected one and the newest. The model: the committed rows as of each snapshot, aborted
and open transactions' rows invisible, a replaced row's new value from its change's snapshot on.
After each step every read of both tables (scans by chunk on every core and by partition on one,
COUNT/SUM/MIN/MAX on one core and folded from every core, the top rows by row id, and the two
tables joined on their values, inner and NULL-safe) at the newest
snapshot and at an older one must end with status OK and give the model's answer; every append
must be answered UPDATED and every collection say that change processing goes on.

With values from a narrow range (rows meet in groups; GROUPS), each read adds SELECT value,
SUM(key), COUNT(key), MIN(row id), MAX(row id) GROUP BY value on one core: in enough buckets, in
so few that rows spill to the host, and in so few that the node groups its spilled rows again (its
tables then hold each value, NULL too, once).

On two or three nodes (NODES), unit 1 lies on node 1 and unit 2 on node 2; a transaction's
appends go to one node's two hosts, a change message to each node that holds a named unit (an
insert's new unit to any node), a collection to every node. The reads there: every node's scan
of its share, each table grouped by key with its rows split by key between the nodes, and the
two tables joined on their values with both sides exchanged.

Environment: VXL_INTERLEAVED_SEED, one seed to replay; VXL_INTERLEAVED_STEPS, steps a seed.
"""

import collections
import decimal
import os
import random
import struct

import change_fixture as cf
import host_client as h
import node_cases as nc
import join_kinds as jk
import plan_image as pi
import join_exchange_plans as jx
from group_sums import add_up
from query_client import QueryClient

SEEDS = (1, 2, 3)
REPLAY = os.environ.get('VXL_INTERLEAVED_SEED')
STEPS = int(os.environ.get('VXL_INTERLEAVED_STEPS', '20'))
TABLES = (5701, 5702)
COLS = cf.COLS
MAX = 1            # a top-k key's direction: descending
TOP = 5
OK = (pi.QD_END_QUERY, pi.STATUS_OK)


# The group-by reads: GROUP BY value, SUM(key), COUNT(key), MIN(row id), MAX(row id).
GROUP_AGGS = [(pi.AGG_SM, 1, True), (pi.AGG_CO, 1, False), (pi.AGG_MN, 3, True), (pi.AGG_MX, 3, True)]
GROUP_OUT_COLS = [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64),
                  pi.ResultCol(4, 64, nullable=True), pi.ResultCol(5, 64, nullable=True)]


def group_model(rows):
    """value (in cents) -> (SUM(key), COUNT(key), MIN(row id), MAX(row id)) of model rows."""
    out = {}
    for k, v, rid in rows:
        g = None if v is None else int(v * 100)
        s, n, lo, hi = out.get(g, (0, 0, rid, rid))
        out[g] = (s + k, n + 1, min(lo, rid), max(hi, rid))
    return out


def fold_groups(case, rows):
    """The same from a group-by's answer: (relation, row) of its tables' rows, each group once
    over them all, and of its spilled input rows (key, value, row id), added to the groups."""
    out = {}
    for rel, row in rows:
        row = tuple(cf.in_cents(c) for c in row)
        if rel == cf.GROUP_HT_OUT:
            case.assertNotIn(row[0], out, f'group {row[0]} in two tables')
            out[row[0]] = row[1:]
    for rel, row in rows:
        if rel != cf.GROUP_HT_OUT:
            k, g, rid = (cf.in_cents(c) for c in row)
            s, n, lo, hi = out.get(g, (0, 0, rid, rid))
            out[g] = (s + k, n + 1, min(lo, rid), max(hi, rid))
    return out


class Model:
    """Each table's rows by row id as of each snapshot (a list of (snapshot, rows) in order)."""

    def __init__(self):
        self.history = {oid: [(1, {r[2]: r for r in cf.TABLE})] for oid in TABLES}
        # Row ids of each unit, per table.
        self.units = {oid: {1: {r[2] for r in cf.TABLE[:10]}, 2: {r[2] for r in cf.TABLE[10:]}}
                      for oid in TABLES}

    def at(self, oid, scn):
        rows = {}
        for s, r in self.history[oid]:
            if s > scn:
                break
            rows = r
        return rows

    def newest(self, oid):
        return dict(self.history[oid][-1][1])

    def commit(self, oid, scn, rows):
        self.history[oid].append((scn, rows))


class InterleavedChanges(nc.ChangeCase):
    CORES = 2
    BY_KEY = False
    SEEDS = SEEDS
    SPREAD = 10 ** 6    # values (in cents) drawn from -SPREAD..SPREAD
    GROUPS = False
    NODES = 1

    def wire(self, uuid):
        # By key a record names no unit: the node finds each row by its key.
        return 0 if self.BY_KEY else uuid

    def start(self):
        if self.NODES == 1:
            super().start()
            self.cluster_nodes = [self.node]
            return
        self.start_on_cluster(self.NODES)

    def setUp(self):
        super().setUp()
        # Each node's two hosts and query client; the host's first is node 1's self.host.
        self.sides = []
        for n, node in enumerate(self.cluster_nodes):
            first = self.host if n == 0 else h.HostClient(node)
            other = h.HostClient(node, inst_id=2)
            query = self.query if n == 0 else QueryClient(node)
            self.endpoints += [c for c in (first, other, query) if n or c is other]
            self.sides.append((first, other, query))
        self.other = self.sides[0][1]
        self.answers = collections.Counter()
        self.gcs = collections.Counter()
        for oid in TABLES:
            self.load_share(oid)

    def load_share(self, oid):
        # One node holds both loaded units; on more, unit 1 lies on node 1 and unit 2 on node 2,
        # a third node's share is empty until appends and inserts reach it.
        loaded = [len([r for r in host.responses(oid) if r.rtype == h.RSP_LDD]) for host, _, _ in self.sides]
        if self.NODES == 1:
            self.load_table(oid, by_key=self.BY_KEY)
        else:
            for n, (host, _, _) in enumerate(self.sides):
                host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if self.BY_KEY else (), nlparts=1)
                if n < 2:
                    chunk = h.build_chunk(self.cid, cf.columns(), cf.TABLE[10 * n:10 * n + 10], cf.VB)
                    host.send(h.ver_packet(oid, [cf.UNITS[n]], chunk, h.CHTY_APPEND)[0])
                host.end_load(oid)
        for (host, _, _), n in zip(self.sides, loaded):
            host.wait_response(oid, h.RSP_LDD, timeout=cf.WAIT, count=n + 1)

    def barrier(self, n, oid, held, scn):
        """Node n's collection of oid at held (database snapshot scn): its cp_status."""
        host = self.sides[n][0]
        host.collect(oid, held, scn)
        self.gcs[n, oid] += 1
        return host.wait_response(oid, h.RSP_GCD, timeout=cf.WAIT, count=self.gcs[n, oid]).gc_stats['cp_status']

    # Host traffic.
    def next_answer(self, host, oid):
        n = self.answers[host, oid]
        got = host.listener.wait(
            lambda: [r for r in host.responses(oid) if r.rtype in (h.RSP_UPDATED, h.RSP_LDABT)][n:],
            cf.WAIT, f'answer {n + 1} for oid {oid}',
            describe=lambda: '\n'.join(self.log[-15:]) + self.node.tail())
        self.answers[host, oid] = n + 1
        return got[0].rtype

    def chunk_columns(self, rng, rows):
        # A column is sent narrower (or without NULL bits) only where its values allow it.
        nulls = any(r[1] is None for r in rows) or rng.random() < 0.5
        kw = 4 if all(-2 ** 31 <= r[0] < 2 ** 31 for r in rows) and rng.random() < 0.5 else 8
        vw = 4 if all(r[1] is None or abs(r[1]) < 2 ** 31 // 100 for r in rows) and rng.random() < 0.5 else 8
        return [h.IntegerColumn(kw), h.DecimalColumn(vw, -2, nullable=nulls), h.IntegerColumn(8)], \
            f'k{kw} v{vw}{"n" if nulls else ""}'

    def append_packets(self, rng, host, oid, txid, scn, rows, uuid):
        packets, shapes = [], []
        at = 0
        k = 0
        while at < len(rows):
            part = rows[at:at + rng.randint(1, 12)]
            cols, shape = self.chunk_columns(rng, part)
            shapes.append(shape)
            chunk = h.build_chunk(self.cid, cols, part, cf.VB)
            packets.append(h.ver_packet(oid, [h.ChangeRecord(self.wire(uuid + k), scn, len(part), txid=txid)],
                                        chunk, h.CHTY_APPEND)[0])
            at += len(part)
            k += 1
        return packets, k, shapes

    def test_seeded_streams(self):
        seeds = (int(REPLAY),) if REPLAY else self.SEEDS
        for seed in seeds:
            with self.subTest(seed=seed):
                self.run_seed(seed)

    def run_seed(self, seed):
        rng = random.Random(seed)
        model = Model()
        self.model = model
        # Fresh tables for every seed.
        if seed != (int(REPLAY) if REPLAY else self.SEEDS[0]):
            for oid in TABLES:
                for host, _, _ in self.sides:
                    gone = len([r for r in host.responses(oid) if r.rtype == h.RSP_UNLDD])
                    host.unload(oid)
                    host.wait_response(oid, h.RSP_UNLDD, timeout=cf.WAIT, count=gone + 1)
                self.load_share(oid)
        scn = 1
        gc_scn = 0
        next_uuid = 100
        next_key = 100000
        next_txid = 7000 + 1000 * seed
        # The node (index) that holds each unit.
        self.unit_node = {oid: {1: 0, 2: min(1, self.NODES - 1)} for oid in TABLES}
        log = self.log = []
        for step in range(STEPS):
            kind = rng.choice(['append', 'append', 'pair', 'change', 'change', 'gc'])
            oid = rng.choice(TABLES)
            if kind in ('append', 'pair'):
                scn += rng.randint(1, 3)
                txid = next_txid
                next_txid += 1
                # On more nodes than one, a transaction's appends go to one node's two hosts.
                at_node = rng.randrange(self.NODES) if self.NODES > 1 else 0
                one, two, _ = self.sides[at_node]
                hosts = [one, two] if kind == 'pair' else [rng.choice([one, two])]
                plans = []
                # Two hosts' transactions of one number go to two tables: one table takes one
                # append of a transaction number at a time.
                first = rng.choice(TABLES)
                for n_host, host in enumerate(hosts):
                    t = first if n_host == 0 else TABLES[1 - TABLES.index(first)]
                    n = rng.randint(0, 30)
                    rows = []
                    for _ in range(n):
                        # By key, every unit's keys lie above the table's: its partition's key ranges
                        # do not overlap.
                        below = not self.BY_KEY and rng.random() < 0.3
                        k = next_key + rng.randint(1, 5) * (-(1 << 33) if below else 1)
                        next_key += 7
                        v = None if rng.random() < 0.2 else rng.randint(-self.SPREAD, self.SPREAD)
                        rows.append((k, cf.cents(v), 5000000 + next_key))
                    packets, nunits, shapes = self.append_packets(rng, host, t, txid, scn, rows, next_uuid)
                    uuids = list(range(next_uuid, next_uuid + nunits))
                    next_uuid += nunits + 1
                    plans.append((host, t, rows, packets, uuids, shapes, rng.random() < 0.3))
                    for u in uuids:
                        self.unit_node[t][u] = at_node
                for host, t, rows, packets, uuids, shapes, aborted in plans:
                    log.append(f'{step}: {self.who(host)} begins tx {txid} '
                               f'on {t}: {len(rows)} rows in units {uuids} {shapes}, '
                               f'{"abort" if aborted else "commit"}')
                    host.begin_update(t, txid, direct_load=True)
                for host, t, rows, packets, _, _, _ in plans:
                    for p in packets:
                        host.send(p)
                    host.end_update(t, txid)
                if rng.random() < 0.3:
                    # Read while the transactions are still open: their rows are not there yet.
                    log.append(f'{step}: read before tx {txid} ends')
                    if self.NODES > 1:
                        self.check_cluster(scn, model, log)
                    for t in TABLES if self.NODES == 1 else ():
                        self.check(t, scn, model.at(t, scn), log)
                rng.shuffle(plans)
                for host, t, rows, packets, uuids, shapes, aborted in plans:
                    log.append(f'{step}: {self.who(host)} ends tx {txid} '
                               f'({len(rows)} rows to {t})')
                    host.end_trans(txid, scn, aborted=int(aborted))
                    answer = self.next_answer(host, t)
                    log.append(f'{step}: {self.who(host)} tx {txid} append {len(rows)} rows to {t} at {scn} '
                               f'{"aborted" if aborted else "committed"} {shapes} -> {h.RSP_NAMES[answer]}')
                    self.assertEqual(answer, h.RSP_UPDATED, '\n'.join(log) + self.node.tail())
                    if not aborted:
                        now = model.newest(t)
                        for r in rows:
                            now[r[2]] = r
                        model.commit(t, scn, now)
                        self.note_units(t, uuids, rows, packets)
            elif kind == 'change':
                scn += rng.randint(0, 2)
                now = model.newest(oid)
                units = model.units[oid]
                # Records and change rows by the node that holds their unit.
                records, crow = collections.defaultdict(list), collections.defaultdict(list)
                holding = sorted(u for u in units if units[u])
                for uuid in rng.sample(holding, min(2, len(holding))):
                    named = rng.sample(sorted(units[uuid]), min(len(units[uuid]), rng.randint(1, 4)))
                    part = []
                    for rid in named:
                        if rng.random() < 0.4:
                            part.append(now[rid] + (cf.DELETE,))
                            del now[rid]
                            units[uuid].discard(rid)
                        else:
                            v = cf.cents(None if rng.random() < 0.2 else rng.randint(-self.SPREAD, self.SPREAD))
                            new = (now[rid][0], v, rid)
                            part.append(new + (cf.REPLACE,))
                            now[rid] = new
                    n = self.unit_node[oid][uuid]
                    records[n].append(h.ChangeRecord(self.wire(uuid), scn, len(part)))
                    crow[n] += part
                if rng.random() < 0.5:
                    uuid = next_uuid
                    next_uuid += 1
                    part = []
                    for _ in range(rng.randint(1, 4)):
                        next_key += 7
                        new = (next_key, cf.cents(rng.randint(-10 ** 4, 10 ** 4)), 5000000 + next_key)
                        part.append(new + (cf.INSERT,))
                        now[new[2]] = new
                    units[uuid] = {r[2] for r in part}
                    n = self.unit_node[oid][uuid] = rng.randrange(self.NODES) if self.NODES > 1 else 0
                    records[n].append(h.ChangeRecord(self.wire(uuid), scn, len(part)))
                    crow[n] += part
                if not records:
                    continue
                for n in sorted(records):
                    cols, shape = self.chunk_columns(rng, crow[n])
                    packet, _, _ = self.change_packet(oid, records[n], cols + [cf.ChangeType1()], crow[n])
                    host = self.sides[n][0]
                    host.begin_update(oid, next_txid, direct_load=False)
                    host.send(packet)
                    next_txid += 1
                    # The collection behind it is the barrier that says it was handled. Its
                    # database snapshot is the newest one: a later collection at a lower one
                    # would roll the table back.
                    status = self.barrier(n, oid, 0, scn)
                    log.append(f'{step}: change {oid} on node {n + 1} at {scn} {shape}: ' + '; '.join(
                        f'uu {r.uuid} {r.nrow}' for r in records[n]) + f' -> cp {status}')
                    self.assertEqual(status, h.CP_STATUS_OK, '\n'.join(log) + self.node.tail())
                model.commit(oid, scn, now)
            else:
                held = rng.randint(gc_scn, scn)
                for t in TABLES:
                    for n in range(self.NODES):
                        status = self.barrier(n, t, held, scn)
                        self.assertEqual(status, h.CP_STATUS_OK, '\n'.join(log) + self.node.tail())
                gc_scn = held
                log.append(f'{step}: collect at {held}')
            older = rng.randint(gc_scn, scn)
            for at in sorted({scn, older}):
                if self.NODES > 1:
                    self.check_cluster(at, model, log)
                    continue
                for t in TABLES:
                    self.check(t, at, model.at(t, at), log)
                self.check_join(at, model, log)

    def who(self, host):
        n, k = next((n, k) for n, side in enumerate(self.sides) for k in (0, 1) if side[k] is host)
        return f'host {k + 1}' + (f' of node {n + 1}' if self.NODES > 1 else '')

    def note_units(self, oid, uuids, rows, packets):
        # Each packet is one unit: its one change record (at the packet's first record buffer)
        # says how many of the rows, in order, it holds.
        head = h.align8(h.VER_HDR_FIXED + 4)
        at = 0
        for u, p in zip(uuids, packets):
            nrow = struct.unpack_from('<I', p, head + 32)[0]
            self.model.units[oid][u] = {r[2] for r in rows[at:at + nrow]}
            at += nrow

    # Reads.
    def answer(self, plan, scn):
        qid = self.next_qid
        self.next_qid += 1
        self.query.send_query(qid, plan, scn=scn)
        end = self.query.wait_end(qid, timeout=cf.WAIT)
        return (end.kind, end.oid), [r for pk in self.query.results(qid) for r in pk.rows]

    def check(self, oid, scn, rows, log):
        rows = list(rows.values())
        what = '\n'.join(log[-12:])
        for gran, ddop in ((pi.GRAN_CHUNK, pi.DDOP_ALL), (pi.GRAN_PART, pi.DDOP_ONE)):
            end, got = self.answer(cf.scan_plan(oid, gran=gran, ddop=ddop), scn)
            self.assertEqual(end, OK, f'scan {oid} at {scn}\n{what}' + self.node.tail())
            self.assertEqual(cf.as_result(got), cf.as_result(rows),
                             f'scan {oid} at {scn} {gran}/{ddop}\n{what}')
        self.check_aggregates(oid, scn, rows, what)
        self.check_top(oid, scn, rows, what)
        if self.GROUPS:
            self.check_groups(oid, scn, rows, what)

    def check_aggregates(self, oid, scn, rows, what):
        # COUNT(*), COUNT(value), SUM(value), MIN(key), MAX(rowid), one stage on one core.
        aggs = cf.AGGREGATES
        end, got = self.answer(cf.aggregate_plan(oid), scn)
        self.assertEqual(end, OK, f'aggregates {oid} at {scn}\n{what}' + self.node.tail())
        want = cf.aggregate_model(rows)
        self.assertEqual([tuple(cf.signed(c) for c in r) for r in got], [want],
                         f'aggregates {oid} at {scn}\n{what}')

        # The same on every core, folded on one.
        final_ops = {pi.AGG_CO: pi.AGG_SM, pi.AGG_SM: pi.AGG_SM, pi.AGG_MN: pi.AGG_MN, pi.AGG_MX: pi.AGG_MX}
        final = [(final_ops[op], k + 1, True) for k, (op, _, _) in enumerate(aggs)]
        n = len(aggs)
        p = pi.ScanPlan()
        s = p.send_result([(779, [pi.ResultCol(k + 1, 64, nullable=True) for k in range(n)])],
                          is_base=0, vbsz=4096)
        fin = p.scalar_aggregation(778, [pi.ResultCol(k + 1, 64, nullable=a[2]) for k, a in enumerate(aggs)],
                                   final, out_relid=779, is_base=0, idx=1, nftags=2)
        part = p.scalar_aggregation(oid, COLS, aggs, out_relid=778, idx=0, nftags=2)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
        p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        end, got = self.answer(p, scn)
        self.assertEqual(end, OK, f'aggregates on every core {oid} at {scn}\n{what}' + self.node.tail())
        # Over no partial rows, the summed counts are NULL.
        if not rows:
            want = (None, None) + want[2:]
        self.assertEqual([tuple(cf.signed(c) for c in r) for r in got], [want],
                         f'aggregates on every core {oid} at {scn}\n{what}')

    def check_join(self, scn, model, log):
        # The two tables joined on their values (the loaded rows' values meet, changed ones may
        # meet or part), each side's rows whatever width or NULL flag their chunks came in.
        build, probe = (list(model.at(t, scn).values()) for t in TABLES)
        what = '\n'.join(log[-12:])
        for kind, kw, want in jk.joined(build, probe)[:2]:
            p = pi.ScanPlan()
            b = p.join_build(TABLES[0], COLS, [2], planned_rows=64, bucket_bits=4, buckets=16)
            j = p.join_probe(TABLES[1], COLS, [(2, 2)], bucket_bits=4, buckets=16, **kw)
            p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
            end, got = self.answer(p, scn)
            self.assertEqual(end, OK, f'{kind} join at {scn}\n{what}' + self.node.tail())
            self.assertEqual(collections.Counter(tuple(cf.signed(c) for c in r) for r in got),
                             collections.Counter(want), f'{kind} join at {scn}\n{what}')

    def check_groups(self, oid, scn, rows, what):
        # SELECT value, SUM(key), COUNT(key), MIN(row id), MAX(row id) GROUP BY value on one core:
        # a table of enough buckets; one of 4, its spilled rows sent here; one of 4 that groups
        # its spilled rows again itself.
        want = group_model(rows)
        for buckets, overflow in ((1024, False), (4, False), (4, True)):
            p = cf.group_plan(oid, [2], GROUP_AGGS, GROUP_OUT_COLS, buckets, overflow)
            qid = self.next_qid
            self.next_qid += 1
            self.query.send_query(qid, p, scn=scn)
            end = self.query.wait_end(qid, timeout=cf.WAIT)
            self.assertEqual((end.kind, end.oid), OK,
                             f'group-by {oid} at {scn} in {buckets} buckets\n{what}' + self.node.tail())
            got = fold_groups(self, [(pk.rel_oid, r) for pk in self.query.results(qid) for r in pk.rows])
            self.assertEqual(got, want, f'group-by {oid} at {scn} in {buckets} buckets'
                             f'{" regrouped" if overflow else ""}\n{what}')

    def everywhere(self, plan, scn, what):
        """plan run as one query on every node at snapshot scn, each ending it with status OK:
        the rows of them all, as (relation, row)."""
        qid = self.next_qid
        self.next_qid += 1
        image = plan.image()
        for _, _, query in self.sides:
            query.send_query(qid, image, scn=scn)
        rows = []
        for (_, _, query), node in zip(self.sides, self.cluster_nodes):
            end = query.wait_end(qid, timeout=cf.WAIT)
            self.assertEqual((end.kind, end.oid), OK, f'{what} on node {node.node_id} at {scn}' + node.tail())
            rows += [(pk.rel_oid, tuple(r)) for pk in query.results(qid) for r in pk.rows]
        return rows

    def check_cluster(self, scn, model, log):
        # Each table's partitions lie on several nodes: every node's scan of its share, the
        # two tables joined and each grouped by key, with rows exchanged between the nodes.
        what = '\n'.join(log[-12:])
        tables = {t: list(model.at(t, scn).values()) for t in TABLES}
        for t in TABLES:
            p = pi.ScanPlan()
            op = p.send_result([(t, COLS)])
            p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
            got = [r for _, r in self.everywhere(p, scn, f'scan {t}')]
            self.assertEqual(cf.as_result(got), cf.as_result(tables[t]), f'scan {t} at {scn}\n{what}')
            # SELECT key, SUM(value), COUNT(value) GROUP BY key, split over the nodes.
            got = self.everywhere(jx.exchanged_group_by(t, ndpu=self.NODES, cols=COLS[:2]), scn, f'group-by {t}')
            want = {}
            for k, v, _ in tables[t]:
                s_, n = want.get(k, (None, 0))
                v = None if v is None else int(decimal.Decimal(v).scaleb(2))
                want[k] = (s_ if v is None else v + (s_ or 0), n + (v is not None))
            self.assertEqual(add_up([tuple(cf.in_cents(c) for c in r) for _, r in got]), want,
                             f'exchanged group-by {t} at {scn}\n{what}')
        build, probe = tables[TABLES[0]], tables[TABLES[1]]
        plan = jx.exchange_join(self.NODES, probe_oid=TABLES[1], build_oid=TABLES[0], cols=COLS)
        got = [tuple(cf.signed(c) for c in r) for _, r in self.everywhere(plan, scn, 'exchange join')]
        want = [(p_[0], b[0], b[2]) for p_ in probe for b in build if p_[1] is not None and p_[1] == b[1]]
        self.assertEqual(collections.Counter(got), collections.Counter(want), f'exchange join at {scn}\n{what}')

    def check_top(self, oid, scn, rows, what):
        # The TOP rows by row id, descending.
        p = pi.ScanPlan()
        o = p.top_k((oid, COLS), [(2, MAX)], TOP)
        p.task([o], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
        end, got = self.answer(p, scn)
        self.assertEqual(end, OK, f'top-k {oid} at {scn}\n{what}' + self.node.tail())
        want = sorted(rows, key=lambda r: -r[2])[:TOP]
        self.assertEqual(cf.as_result(got), cf.as_result(want), f'top-k {oid} at {scn}\n{what}')


class InterleavedChangesByKey(InterleavedChanges):
    BY_KEY = True


class InterleavedChangesTwoNodes(InterleavedChanges):
    """Each table's units spread over two nodes, read back by queries that exchange rows."""
    NODES = 2
    SEEDS = (6, 7)
    SPREAD = 40


class InterleavedChangesTwoNodesByKey(InterleavedChangesTwoNodes):
    BY_KEY = True
    SEEDS = (8,)


class InterleavedChangesThreeNodes(InterleavedChangesTwoNodes):
    NODES = 3
    SEEDS = (9,)


class InterleavedChangesGrouped(InterleavedChanges):
    """Values from a narrow range, so that rows meet in groups, read back by group-bys too."""
    SEEDS = (4,)
    SPREAD = 40
    GROUPS = True


if __name__ == '__main__':
    import unittest
    unittest.main()
