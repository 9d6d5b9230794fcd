"""Queries of two transaction tables beside collections of either table.

A query that reads two transaction tables takes its views of both at one moment and registers a
reader with each table afterwards, on the table's owner core. Collections of either table run
meanwhile, each behind a change that replaces a row of its table: every query must be answered
whole, each table at one of the versions the host made of it, on one core and on four, never
refused for a collection it could not see.
"""

import collections
import unittest

import change_fixture as cf
import host_client as hc
import query_fixture as qf

NEWEST = 1 << 40          # above every snapshot a change here is made at
LOAD_SCN = 1
PARTS = 4
ROWS = 1200
PER_CHUNK = 100
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True), hc.IntegerColumn(8)]
A, B = 6201, 6202
ROUNDS = 30
BURST = 3             # queries sent at once beside each table's change and collections
READS = 4             # tasks of the second table of a query
COLLECTIONS = 4       # of a table behind each change to it


def make_rows(base, n):
    """n rows (key, nullable value, row id) whose keys start at base."""
    return [(base + k, None if k % 11 == 0 else (base + k) * 3, 10_000_000 + base + k) for k in range(n)]


def table(oid, rows):
    return qf.Table(None, oid, COLUMNS, None, rows, split=qf.in_runs(len(rows) // PARTS + 1),
                    rows_per_chunk=PER_CHUNK, vb_size=4096, trans=qf.Trans(LOAD_SCN))


def send_plan(oids):
    """The node sets a plan's tasks up last first, so the first table is registered last: the
    tasks between widen the time between its view and its registration."""
    return cf.tables_plan(oids)


class CollectionsBesideTwoTableReads(qf.QueryCase):
    CORES = 4
    WAIT = 120.0

    @classmethod
    def tables(cls):
        return [table(A, make_rows(0, ROWS)), table(B, make_rows(100_000, ROWS))]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.gcd = collections.Counter()

    def units(self, oid):
        """The rows of each update unit of oid as loaded (a chunk a unit, numbered from 1): their
        first index in the table's rows and their count."""
        t, out, at = self.table(oid), [], 0
        for _, part in t.split(1, t.rows)[0]:
            for k in range(0, len(part), PER_CHUNK):
                out.append((at + k, len(part[k:k + PER_CHUNK])))
            at += len(part)
        return out

    def change_and_collect(self, oid, txid, scn, olds, news):
        """A change of oid at scn replacing in each update unit u (from 1) the row olds[u - 1]
        by news[u - 1], and collections of oid at scn behind it: the first drops what the
        change replaced once no reader sees it, and compacts the new versions."""
        chunk = hc.build_chunk(cf.cid_for_first_deserializer(self.CORES), COLUMNS + [cf.ChangeType1()],
                               [new + (cf.REPLACE,) for new in news], 4096)
        records = [hc.ChangeRecord(u + 1, scn, 1) for u in range(len(news))]
        self.loader.begin_update(oid, txid, direct_load=False)
        self.loader.send(hc.ver_packet(oid, records, chunk, hc.CHTY_UPDATE)[0])
        for _ in range(COLLECTIONS):
            self.loader.collect(oid, scn, scn)
        self.gcd[oid] += COLLECTIONS

    def query(self, plans, i):
        """Sends plan i % 2; the query's id and the order of its tables."""
        qid = self.next_qid()
        self.host.send_query(qid, plans[i % 2], scn=NEWEST)
        return qid, [A, B] if i % 2 == 0 else [B, A]

    def test_every_query_reads_both_tables_whole(self):
        plans = [send_plan([first] + [second] * READS).image() for first, second in ((A, B), (B, A))]
        rows = {A: make_rows(0, ROWS), B: make_rows(100_000, ROWS)}
        units = {oid: self.units(oid) for oid in (A, B)}
        # Each table's versions, one per change: a query reads one of them.
        versions = {oid: [collections.Counter(rows[oid])] for oid in (A, B)}
        pending, bad = [], []

        def check(qid, order):
            end, got = qf.relation_rows(self.host, qid, self.WAIT)
            if got is None:
                bad.append((qid, f'ended {end.kind}/{end.oid}'))
                return
            for out, oid in enumerate(order + [order[1]] * (READS - 1), 900):
                if got[out] not in versions[oid]:
                    bad.append((qid, f'{sum(got[out].values())} rows of {oid}, no version of it'))

        for i in range(ROUNDS):
            for oid in (A, B) if i % 2 == 0 else (B, A):
                olds, news = [], []
                for first, n in units[oid]:
                    k = first + i % n
                    olds.append(rows[oid][k])
                    news.append((olds[-1][0], 1_000_000 * (i + 1) + k, olds[-1][2]))
                    rows[oid][k] = news[-1]
                versions[oid].append(collections.Counter(rows[oid]))
                pending += [self.query(plans, i + q) for q in range(BURST)]
                self.change_and_collect(oid, 1000 + 2 * i + (oid == B), 10 + i, olds, news)
            pending += [self.query(plans, i + q) for q in range(BURST)]
            while pending:
                check(*pending.pop(0))
        for p in pending:
            check(*p)
        for oid in (A, B):
            self.loader.wait_response(oid, hc.RSP_GCD, timeout=self.WAIT, count=self.gcd[oid])
        for oid in (A, B):
            got = [r for r in self.loader.responses(oid) if r.rtype == hc.RSP_GCD]
            self.assertEqual([r.gc_stats['cp_status'] for r in got], [0] * self.gcd[oid])
        self.assertEqual(bad, [], f'{bad[:5]}\n' + self.node.tail())
        # The last query, sent once every collection was answered, reads the newest versions.
        versions = {oid: [v[-1]] for oid, v in versions.items()}
        check(*self.query(plans, 0))
        self.assertEqual(bad, [], f'{bad[:5]}\n' + self.node.tail())


class OnOneCore(CollectionsBesideTwoTableReads):
    CORES = 1


if __name__ == '__main__':
    unittest.main()
