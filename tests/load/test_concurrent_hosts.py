"""Seeded streams of one host's appends, changes and collections over two transaction tables while
two other hosts query them at once, against a model of every snapshot.

Both tables start as change_fixture's 20 rows, by row id or by key. Each step the loading host
sends one unit of work without waiting (an append transaction, committed or aborted, in chunks
of mixed widths and NULL flags; a change message of replacements, deletes and inserts; a
collection at a snapshot between the last collected one and the newest) and, while it is on its
way, both query hosts send a few queries each under the same query ids (each host its own
foreground id) at snapshots up to the newest acknowledged one: scans on every core and by
partition, COUNT/SUM/MIN/MAX, SELECT value, SUM(key), COUNT(*) GROUP BY value, and the two
tables joined on their values. Now and then a host withdraws one of its queries (and may run the
id again right behind, under the next execution count), or closes its connection and listener
with its queries in flight and comes back on new ones. Then:
  - the unit's answer (UPDATED, or a collection saying change processing goes on) must come,
    and one query of each host sent after it must read it at its snapshot;
  - every query of a live host that was not withdrawn must end with status OK and the model's
    rows at its snapshot (a query whose snapshot the collection in flight passed may instead be
    refused for it); a withdrawn run that still ends OK must have sent every row;
  - once the seed is done, every query the node began is cleaned up.

On three nodes (NODES), unit 1 lies on node 1 and unit 2 on node 2; an append goes to one node,
a change message to each node that holds a named unit, a collection to every node; the reads
are every node's scan of its share, each table grouped by value with its rows exchanged between
the nodes, and the two tables joined on their values with both sides exchanged.

Environment: VXL_CONCURRENT_SEED, one seed to replay; VXL_CONCURRENT_STEPS, steps a seed.
"""

import collections
import os
import random

import change_fixture as cf
import host_client as h
import join_exchange_plans as jx
import node_cases as nc
import plan_image as pi
import visk as v
from group_sums import add_up
from query_client import QueryClient

REPLAY = os.environ.get('VXL_CONCURRENT_SEED')
STEPS = int(os.environ.get('VXL_CONCURRENT_STEPS', '12'))
TABLES = (5801, 5802)
COLS = cf.COLS
OK = (pi.QD_END_QUERY, pi.STATUS_OK)
FOREGROUNDS = (0x5151, 0x5152)
SPREAD = 30        # values (in cents) from -SPREAD..SPREAD, so that rows meet in groups and joins


class Model:
    """Each table's rows by row id as of each snapshot."""

    def __init__(self):
        self.history = {oid: [(1, {r[2]: r for r in cf.TABLE})] for oid in TABLES}
        self.units = {oid: {1: {r[2] for r in cf.TABLE[:10]}, 2: {r[2] for r in cf.TABLE[10:]}} for oid in TABLES}

    def at(self, oid, scn):
        rows = {}
        for s, r in self.history[oid]:
            if s > scn:
                break
            rows = r
        return list(rows.values())

    def newest(self, oid):
        return dict(self.history[oid][-1][1])

    def commit(self, oid, scn, rows):
        self.history[oid].append((scn, rows))


# GROUP BY value, SUM(key), COUNT(key) on one core.
GROUP_AGGS = [(pi.AGG_SM, 1, True), (pi.AGG_CO, 1, False)]
GROUP_OUT = [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]


def group_answer(got):
    """The groups of a group-by's tables, each once, with its spilled rows added."""
    out = {}
    for rel, r in got:
        if rel == cf.GROUP_HT_OUT:
            g = cf.in_cents(r[0])
            assert g not in out, f'group {g} in two tables'
            out[g] = (cf.in_cents(r[1]), r[2])
    for rel, r in got:
        if rel == cf.GROUP_SPILL_OUT:
            k, g, _ = (cf.in_cents(c) for c in r)
            s_, n = out.get(g, (0, 0))
            out[g] = (s_ + k, n + 1)
    return out


def group_model(rows):
    out = {}
    for k, v, _ in rows:
        g = None if v is None else int(v * 100)
        s, n = out.get(g, (0, 0))
        out[g] = (s + k, n + 1)
    return out


def join_plan(nodes):
    if nodes > 1:
        return jx.exchange_join(nodes, probe_oid=TABLES[1], build_oid=TABLES[0], cols=COLS)
    p = pi.ScanPlan()
    b = p.join_build(TABLES[0], COLS, [2], planned_rows=64, bucket_bits=4, buckets=16)
    j = p.join_probe(TABLES[1], COLS, [(2, 2)], bucket_bits=4, buckets=16, proj=[('p', 1), ('b', 1), ('b', 3)])
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def join_model(build, probe):
    return collections.Counter((p_[0], b[0], b[2]) for p_ in probe for b in build
                               if p_[1] is not None and p_[1] == b[1])


def rows_only(got):
    return cf.as_result(r for _, r in got)


class Read:
    """One read: its name, its plan and how its answer (the rows of every node) and the model's
    compare."""

    def __init__(self, name, plan, want, got, tables=1):
        self.name, self.plan, self.want, self.got, self.tables = name, plan.image(), want, got, tables


def reads(nodes):
    """The reads of a layout of nodes: name -> Read."""
    out = []
    for oid in TABLES:
        def rows_of(scn_rows, oid=oid):
            return cf.as_result(scn_rows[oid])
        out.append(Read(f'scan {oid}', cf.scan_plan(oid, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL), rows_of, rows_only))
        if nodes == 1:
            out.append(Read(f'scan by partition {oid}', cf.scan_plan(oid, gran=pi.GRAN_PART, ddop=pi.DDOP_ONE),
                            rows_of, rows_only))
            out.append(Read(f'aggregates {oid}', cf.aggregate_plan(oid),
                            lambda m, oid=oid: [cf.aggregate_model(m[oid])],
                            lambda got: [tuple(cf.in_cents(c) for c in r) for _, r in got]))
            out.append(Read(f'group-by {oid}', cf.group_plan(oid, [2], GROUP_AGGS, GROUP_OUT),
                            lambda m, oid=oid: group_model(m[oid]),
                            group_answer))
        else:
            # SELECT key, SUM(value), COUNT(value) GROUP BY key over the nodes.
            def key_groups(m, oid=oid):
                want = {}
                for k, v, _ in m[oid]:
                    s_, n = want.get(k, (None, 0))
                    v = None if v is None else int(v * 100)
                    want[k] = (s_ if v is None else v + (s_ or 0), n + (v is not None))
                return want
            out.append(Read(f'exchanged group-by {oid}', jx.exchanged_group_by(oid, ndpu=nodes, cols=COLS[:2]),
                            key_groups, lambda got: add_up([tuple(cf.in_cents(c) for c in r) for _, r in got])))
    out.append(Read('join', join_plan(nodes), lambda m: join_model(m[TABLES[0]], m[TABLES[1]]),
                    lambda got: collections.Counter(tuple(cf.in_cents(c) for c in r) for _, r in got), tables=2))
    return out


class Host:
    """A querying host: one query client on every node, its foreground id, and its queries in
    flight (qid -> (read, snapshot, withdrawn))."""

    def __init__(self, case, fg):
        self.case, self.fg = case, fg
        self.open()

    def open(self):
        self.clients = [QueryClient(node) for node in self.case.cluster_nodes]
        self.case.endpoints += self.clients
        self.flying = {}

    def send(self, qid, read, scn, excnt=1):
        # The answer as of now: a unit of work still on its way may or may not show in it
        # where its snapshot is not above the query's.
        before = read.want({t: self.case.model.at(t, scn) for t in TABLES})
        for c in self.clients:
            c.send_query(qid, read.plan, scn=scn, pid=self.fg, excnt=excnt)
        self.flying[qid, excnt] = (read, scn, False, before)

    def withdraw(self, qid, excnt=1):
        for c in self.clients:
            c.soft_abort(qid, excnt=excnt)
        read, scn, _, before = self.flying[qid, excnt]
        self.flying[qid, excnt] = (read, scn, True, before)

    def close(self):
        for c in self.clients:
            c.close()
        self.open()


class ConcurrentHosts(nc.ChangeCase):
    CORES = 4
    NODES = 1
    BY_KEY = False
    SEEDS = (1, 2)
    DATA_NOTES = False

    def start(self):
        if self.NODES == 1:
            super().start()
            self.cluster_nodes = [self.node]
            return
        self.start_on_cluster(self.NODES, log_verbosity=v.log_verbosity(quiet=('DATA',)))

    def setUp(self):
        super().setUp()
        self.loaders = [self.host] + [h.HostClient(n) for n in self.cluster_nodes[1:]]
        self.endpoints += self.loaders[1:]
        self.answers = collections.Counter()
        self.gcs = collections.Counter()

    def wire(self, uuid):
        return 0 if self.BY_KEY else uuid

    def load_share(self, oid):
        loaded = [len([r for r in ld.responses(oid) if r.rtype == h.RSP_LDD]) for ld in self.loaders]
        for n, ld in enumerate(self.loaders):
            ld.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if self.BY_KEY else (), nlparts=1)
            units = [0, 1] if self.NODES == 1 else [n] if n < 2 else []
            for u in units:
                chunk = h.build_chunk(self.cid, cf.columns(), cf.TABLE[10 * u:10 * u + 10], cf.VB)
                ld.send(h.ver_packet(oid, [cf.UNITS[u]], chunk, h.CHTY_APPEND)[0])
            ld.end_load(oid)
        for ld, n in zip(self.loaders, loaded):
            ld.wait_response(oid, h.RSP_LDD, timeout=cf.WAIT, count=n + 1)

    def test_seeded_streams(self):
        for seed in (int(REPLAY),) if REPLAY else self.SEEDS:
            with self.subTest(seed=seed):
                self.run_seed(seed)

    def describe(self):
        return '\n'.join(self.log[-15:]) + ''.join(n.tail() for n in self.cluster_nodes)

    # The loading host's units of work: each sends its packets and returns the wait for its
    # answer, which applies it to the model.
    def chunk_columns(self, rng, rows):
        nulls = any(r[1] is None for r in rows) or rng.random() < 0.5
        kw = 4 if all(-2 ** 31 <= r[0] < 2 ** 31 for r in rows) and rng.random() < 0.5 else 8
        vw = 4 if rng.random() < 0.5 else 8
        return [h.IntegerColumn(kw), h.DecimalColumn(vw, -2, nullable=nulls), h.IntegerColumn(8)]

    def next_answer(self, ld, oid):
        n = self.answers[ld, oid]
        got = ld.listener.wait(
            lambda: [r for r in ld.responses(oid) if r.rtype in (h.RSP_UPDATED, h.RSP_LDABT)][n:],
            cf.WAIT, f'answer {n + 1} for oid {oid}', describe=self.describe)
        self.answers[ld, oid] = n + 1
        return got[0].rtype

    def barrier(self, n, oid, held, scn):
        self.loaders[n].collect(oid, held, scn)
        self.gcs[n, oid] += 1
        count = self.gcs[n, oid]
        return lambda: self.loaders[n].wait_response(oid, h.RSP_GCD, timeout=cf.WAIT,
                                                     count=count).gc_stats['cp_status']

    def append(self, rng, oid, scn):
        self.txid += 1
        txid = self.txid
        n = rng.randrange(self.NODES)
        ld = self.loaders[n]
        rows = []
        for _ in range(rng.randint(0, 25)):
            self.next_key += 7
            below = not self.BY_KEY and rng.random() < 0.3
            k = self.next_key * (-1 if below else 1)
            v = None if rng.random() < 0.2 else rng.randint(-SPREAD, SPREAD)
            rows.append((k, cf.cents(v), 5000000 + self.next_key))
        aborted = rng.random() < 0.3
        ld.begin_update(oid, txid, direct_load=True)
        units, at = {}, 0
        while at < len(rows):
            part = rows[at:at + rng.randint(1, 10)]
            chunk = h.build_chunk(self.cid, self.chunk_columns(rng, part), part, cf.VB)
            uuid = self.next_uuid
            self.next_uuid += 1
            ld.send(h.ver_packet(oid, [h.ChangeRecord(self.wire(uuid), scn, len(part), txid=txid)], chunk,
                                 h.CHTY_APPEND)[0])
            units[uuid] = {r[2] for r in part}
            at += len(part)
        ld.end_update(oid, txid)
        ld.end_trans(txid, scn, aborted=int(aborted))
        self.log.append(f'append tx {txid} to {oid} on node {n + 1} at {scn}: {len(rows)} rows '
                        f'in units {sorted(units)}, {"abort" if aborted else "commit"}')

        def done():
            self.assertEqual(self.next_answer(ld, oid), h.RSP_UPDATED, self.describe())
            if not aborted:
                now = self.model.newest(oid)
                for r in rows:
                    now[r[2]] = r
                self.model.commit(oid, scn, now)
                self.model.units[oid].update(units)
                for u in units:
                    self.unit_node[oid][u] = n
        return done

    def change(self, rng, oid, scn):
        now = self.model.newest(oid)
        units = self.model.units[oid]
        records, crow = collections.defaultdict(list), collections.defaultdict(list)
        holding = sorted(u for u in units if units[u])
        for uuid in rng.sample(holding, min(2, len(holding))):
            part = []
            for rid in rng.sample(sorted(units[uuid]), min(len(units[uuid]), rng.randint(1, 4))):
                if rng.random() < 0.4:
                    part.append(now.pop(rid) + (cf.DELETE,))
                    units[uuid].discard(rid)
                else:
                    new = (now[rid][0], cf.cents(None if rng.random() < 0.2 else rng.randint(-SPREAD, SPREAD)), rid)
                    part.append(new + (cf.REPLACE,))
                    now[rid] = new
            node = self.unit_node[oid][uuid]
            records[node].append(h.ChangeRecord(self.wire(uuid), scn, len(part)))
            crow[node] += part
        if rng.random() < 0.5:
            uuid = self.next_uuid
            self.next_uuid += 1
            part = []
            for _ in range(rng.randint(1, 4)):
                self.next_key += 7
                new = (self.next_key, cf.cents(rng.randint(-SPREAD, SPREAD)), 5000000 + self.next_key)
                part.append(new + (cf.INSERT,))
                now[new[2]] = new
            units[uuid] = {r[2] for r in part}
            node = self.unit_node[oid][uuid] = rng.randrange(self.NODES)
            records[node].append(h.ChangeRecord(self.wire(uuid), scn, len(part)))
            crow[node] += part
        waits = []
        for node in sorted(records):
            packet, _, _ = self.change_packet(oid, records[node], self.chunk_columns(rng, crow[node]) +
                                              [cf.ChangeType1()], crow[node])
            self.txid += 1
            self.loaders[node].begin_update(oid, self.txid, direct_load=False)
            self.loaders[node].send(packet)
            # The collection behind it is the barrier that says it was handled.
            waits.append(self.barrier(node, oid, 0, scn))
            self.log.append(f'change {oid} on node {node + 1} at {scn}: ' +
                            '; '.join(f'uu {r.uuid} {r.nrow}' for r in records[node]))

        def done():
            for w in waits:
                self.assertEqual(w(), h.CP_STATUS_OK, self.describe())
            self.model.commit(oid, scn, now)
        # Messages to several nodes at one snapshot show each as it is applied: a query at that
        # snapshot may read some of them.
        return done, scn - 1 if len(records) > 1 else None

    def collect(self, rng, scn):
        held = rng.randint(self.gc_scn, scn)
        waits = [self.barrier(n, t, held, scn) for t in TABLES for n in range(self.NODES)]
        self.log.append(f'collect at {held}')

        def done():
            for w in waits:
                self.assertEqual(w(), h.CP_STATUS_OK, self.describe())
            self.gc_scn = held
        return done, held

    # The query hosts.
    def send_queries(self, rng, scn):
        """Each host sends a few queries under the same ids at snapshots up to scn; some are
        withdrawn, and now and then a host closes its connections with its queries in flight."""
        if scn < self.gc_scn:
            return
        qids = list(range(self.next_qid, self.next_qid + rng.randint(1, 4)))
        self.next_qid += len(qids)
        for host in self.hosts:
            for qid in qids:
                read = rng.choice(self.reads)
                at = rng.randint(self.gc_scn, scn)
                host.send(qid, read, at)
                self.sent += 1
                self.log.append(f'fg {host.fg:x} qid {qid} {read.name} at {at}')
            for qid in qids:
                if rng.random() < 0.15:
                    host.withdraw(qid)
                    self.log.append(f'fg {host.fg:x} withdraws {qid}')
                    if rng.random() < 0.5:
                        # The host runs the id again right behind its abort.
                        read = rng.choice(self.reads)
                        at = rng.randint(self.gc_scn, scn)
                        host.send(qid, read, at, excnt=2)
                        self.sent += 1
                        self.log.append(f'fg {host.fg:x} qid {qid} again: {read.name} at {at}')
            if rng.random() < 0.1:
                self.log.append(f'fg {host.fg:x} closes with {sorted(host.flying)} in flight')
                host.close()

    def ends_of(self, host, qid, excnt):
        """Each node's END_QUERY or ABORT_DONE of host's query qid (None: none yet)."""
        out = []
        for c in host.clients:
            got = [a for a in c.answers(qid) if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE) and a.excnt == excnt]
            out.append(got[0] if got else None)
        return out

    def check_ends(self, held):
        """Every query of the hosts: a live one's answer at its snapshot; held: the collection's
        bound a refused query's snapshot may lie below."""
        for host in self.hosts:
            for (qid, excnt), (read, at, withdrawn, before) in sorted(host.flying.items()):
                what = f'fg {host.fg:x} qid {qid} run {excnt} {read.name} at {at}'
                if withdrawn:
                    ends = self.ends_of(host, qid, excnt)
                else:
                    # Every node's end; a node that refused the query has the host withdraw it
                    # from the others, which would wait for its rows until their bound.
                    def settled():
                        e = self.ends_of(host, qid, excnt)
                        return (all(e) or any(x is not None and (x.kind, x.oid) != OK for x in e)) and [e]

                    def pump(t):
                        for c in host.clients:
                            c.listener.pump(t / len(host.clients))
                    ends = v.wait_until(settled, cf.WAIT, f'the end of {what}', pump=pump,
                                        describe=self.describe)[0]
                if any(e is None or (e.kind, e.oid) != OK for e in ends):
                    kinds = [None if e is None else (e.kind, e.oid) for e in ends]
                    # Each node refuses on its own: a collection it took before the query.
                    refused = all(e is None or (e.kind, e.oid) == OK or e.kind == pi.QD_ABORT_DONE for e in ends)
                    # A query of two tables may be refused when a collection of one of them runs
                    # as it registers its reads.
                    self.assertTrue(withdrawn or (refused and held is not None and (at < held or read.tables > 1)),
                                    f'{what}: {kinds}\n' + self.describe())
                    if not withdrawn:
                        for c, e in zip(host.clients, ends):
                            if e is None:
                                c.soft_abort(qid, excnt=excnt)
                        self.log.append(f'fg {host.fg:x} qid {qid} refused: {kinds}, withdrawn elsewhere')
                    continue
                got = read.got([(pk.rel_oid, r) for c in host.clients for pk in c.results(qid) if pk.excnt == excnt
                                for r in pk.rows])
                # Whole units only: the state before the unit in flight or after it.
                want = read.want({t: self.model.at(t, at) for t in TABLES})
                if got != before:
                    seen = [(a.kind, a.excnt, a.oid, round(a.when, 4)) for c in host.clients for a in c.answers(qid)]
                    self.assertEqual(got, want, f'{what} ({"withdrawn, " if withdrawn else ""}answers {seen})\n'
                                     + self.describe())
            host.flying = {}

    def run_seed(self, seed):
        rng = random.Random(seed)
        self.model = Model()
        self.log = []
        for oid in TABLES:
            if seed != (int(REPLAY) if REPLAY else self.SEEDS[0]):
                for ld in self.loaders:
                    gone = len([r for r in ld.responses(oid) if r.rtype == h.RSP_UNLDD])
                    ld.unload(oid)
                    ld.wait_response(oid, h.RSP_UNLDD, timeout=cf.WAIT, count=gone + 1)
            self.load_share(oid)
        self.unit_node = {oid: {1: 0, 2: min(1, self.NODES - 1)} for oid in TABLES}
        self.reads = reads(self.NODES)
        self.hosts = [Host(self, fg) for fg in FOREGROUNDS]
        self.txid = 7000 + 1000 * seed
        self.next_uuid, self.next_key = 100, 100000
        self.next_qid = 1000 * seed
        self.gc_scn = 0
        self.sent = 0
        scn = 1
        for step in range(STEPS):
            kind = rng.choice(['append', 'append', 'change', 'change', 'gc'])
            held, below = None, None
            if kind == 'append':
                done = self.append(rng, rng.choice(TABLES), scn + rng.randint(1, 3))
            elif kind == 'change':
                done, below = self.change(rng, rng.choice(TABLES), scn + rng.randint(0, 2))
                # The change's collection behind it is a collection in flight too.
                held = 0
            else:
                done, held = self.collect(rng, scn)
            # While the unit is on its way, the hosts read what was acknowledged before it.
            self.send_queries(rng, scn if below is None else min(scn, below))
            done()
            scn = max(s for t in TABLES for s, _ in self.model.history[t])
            self.check_ends(held)
            # A query sent after an answer reads what it acknowledged.
            self.log.append(f'{step}: acknowledged, newest snapshot {scn}')
            for host in self.hosts:
                qid = self.next_qid
                self.next_qid += 1
                host.send(qid, rng.choice(self.reads), scn)
                self.sent += 1
            self.check_ends(None)
        # Nothing is kept for any query: every query that began is cleaned up.
        for node in self.cluster_nodes:
            node.wait_log('Done with query cleanup', cf.WAIT, node.count('Executing query: qid='))


class ConcurrentHostsByKey(ConcurrentHosts):
    BY_KEY = True
    SEEDS = (3, 4)


class ConcurrentHostsThreeNodes(ConcurrentHosts):
    CORES = 2
    NODES = 3
    SEEDS = (5,)


class ConcurrentHostsThreeNodesByKey(ConcurrentHostsThreeNodes):
    BY_KEY = True
    SEEDS = (6,)


if __name__ == '__main__':
    import unittest
    unittest.main()
