"""Queries read one version of every table they read while the tables change under them.

One node of CORES worker cores holds tables of many chunks over several partitions, read by
queries long enough to overlap the changes the host sends meanwhile: every core reads chunk by
chunk and sends the rows to the host. Each answer is checked against the versions computed
here, every one the host made while the query ran:

- one transaction appends to two tables that one query reads (a task per table): the query
  reads, of every transaction, its rows in both tables or in neither, also while one table's
  append waits for its update's end and a change and a collection of the other table come;
- a table is unloaded and loaded again under its oid with other rows, in the snapshot pool and
  in the transaction pool, while queries read it: each reads the old table whole, the new one
  whole, or is refused (sent while the oid had no table);
- appends committed and aborted while queries read the table: each reads the load and, of
  every committed append, all of its rows or none, and none of an aborted one.
"""

import collections
import unittest

import change_fixture as cf
import host_client as hc
import query_fixture as qf

CORES = 4
NEWEST = 1 << 40          # above every snapshot a change here is made at
LOAD_SCN = 1
PARTS = 4
ROWS = 6000               # rows of a loaded table
PER_CHUNK = 250
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True), hc.IntegerColumn(8)]
A, B, S, T = 6101, 6102, 6103, 6104
IN_FLIGHT = 3


def make_rows(base, n):
    """n rows (key, nullable value, row id) whose keys start at base."""
    return [(base + k, None if k % 11 == 0 else (base + k) * 3, 10_000_000 + base + k) for k in range(n)]


def table(oid, rows, trans=True):
    return qf.Table(None, oid, COLUMNS, None, rows, split=qf.in_runs(len(rows) // PARTS + 1),
                    rows_per_chunk=PER_CHUNK, vb_size=4096, trans=qf.Trans(LOAD_SCN) if trans else None)


class TableVersions(qf.QueryCase):
    CORES = CORES
    WAIT = 120.0

    @classmethod
    def tables(cls):
        return [table(A, make_rows(0, ROWS)), table(B, make_rows(100_000, ROWS)),
                table(S, make_rows(200_000, ROWS), trans=False), table(T, make_rows(300_000, ROWS))]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.answered = collections.Counter({(oid, hc.RSP_LDD): 1 for oid in (A, B, S, T)})
        self.unit = 10_000

    # The host's side of a change.
    def append(self, oid, txid, scn, rows, pid):
        """One versioned chunk of rows, a new update unit of partition pid, for txid."""
        self.unit += 1
        chunk = hc.build_chunk(self.unit, COLUMNS, rows, 4096)
        record = hc.ChangeRecord(self.unit, scn, len(rows), txid=txid)
        self.loader.send(hc.ver_packet(oid, [record], chunk, hc.CHTY_APPEND, pid=pid)[0])

    def wait_answer(self, oid, rtype):
        self.answered[oid, rtype] += 1
        self.loader.wait_response(oid, rtype, timeout=self.WAIT, count=self.answered[oid, rtype])

    # The queries.
    def send(self, plan):
        qid = self.next_qid()
        self.host.send_query(qid, plan, scn=NEWEST)
        return qid

    def answer(self, qid):
        """None for a refusal, else the rows of each output relation (900, 901, ...)."""
        return qf.relation_rows(self.host, qid, self.WAIT)[1]

    def test_one_transaction_shows_in_both_tables_or_in_neither(self):
        plan = cf.tables_plan([A, B]).image()
        base = {A: collections.Counter(make_rows(0, ROWS)), B: collections.Counter(make_rows(100_000, ROWS))}
        added = {A: {}, B: {}}   # txid -> its rows in the table
        pending, bad, seen = [], [], collections.Counter()

        def check(qid):
            got = self.answer(qid)
            self.assertIsNotNone(got, self.node.tail())
            txids = []
            for out, oid in ((900, A), (901, B)):
                rows = got[out] - base[oid]
                self.assertEqual(got[out] - rows, base[oid], f'query {qid}: rows of the load of {oid} missing')
                mine = {t for t, r in added[oid].items() if r[0] in rows}
                for t in mine:
                    self.assertTrue(all(rows[r] == 1 for r in added[oid][t]), f'query {qid}: part of {t} in {oid}')
                self.assertEqual(sum(rows.values()), sum(len(added[oid][t]) for t in mine),
                                 f'query {qid}: rows of no transaction in {oid}')
                txids.append(mine)
            seen[len(txids[0])] += 1
            if txids[0] != txids[1]:
                bad.append((qid, f'{sorted(txids[0] - txids[1])} in {A} alone, {sorted(txids[1] - txids[0])} in {B} alone'))

        for i in range(60):
            txid, scn = 500 + i, 10 + i
            for oid, at in ((A, 1_000_000), (B, 2_000_000)):
                added[oid][txid] = make_rows(at + 10 * i, 3)
                self.loader.begin_update(oid, txid)
            for oid in (A, B):
                self.append(oid, txid, scn, added[oid][txid], pid=i % PARTS)
                self.loader.end_update(oid, txid)
            self.loader.end_trans(txid, scn)
            pending += [self.send(plan) for _ in range(2)]
            for oid in (A, B):
                self.wait_answer(oid, hc.RSP_UPDATED)
            pending.append(self.send(plan))
            while len(pending) > IN_FLIGHT:
                check(pending.pop(0))
        for qid in pending:
            check(qid)
        self.assertEqual(bad, [], f'transactions read in one table only: {bad[:5]}\n' + self.node.tail())

    def test_a_collection_under_a_commit_in_flight_keeps_what_its_queries_read(self):
        # The transaction ends before its update of B does: A's append is merged, B's waits for
        # its update's end. Meanwhile a change replaces a row of A and a collection drops the
        # version it replaced. A query of A and B reads the transaction in neither table, and so
        # the row as it was before the change; once B's update ends, in both, with the change.
        base = {A: make_rows(0, ROWS), B: make_rows(100_000, ROWS)}
        txid, scn, change_scn = 900, 20, 30
        appended = {A: make_rows(5_000_000, 3), B: make_rows(6_000_000, 5)}
        for oid in (A, B):
            self.loader.begin_update(oid, txid)
            self.append(oid, txid, scn, appended[oid], pid=1)
        self.loader.end_update(A, txid)
        self.loader.end_trans(txid, scn)
        self.wait_answer(A, hc.RSP_UPDATED)
        old = base[A][5]   # a row of the first update unit
        new = (old[0], 777, old[2])
        chunk = hc.build_chunk(cf.cid_for_first_deserializer(CORES), COLUMNS + [cf.ChangeType1()],
                               [new + (cf.REPLACE,)], 4096)
        self.loader.begin_update(A, txid + 1, direct_load=False)
        self.loader.send(hc.ver_packet(A, [hc.ChangeRecord(1, change_scn, 1)], chunk, hc.CHTY_UPDATE)[0])
        self.loader.collect(A, change_scn, change_scn)
        self.wait_answer(A, hc.RSP_GCD)
        plan = cf.tables_plan([A, B]).image()
        versions = [(collections.Counter(base[A]), collections.Counter(base[B])),
                    (collections.Counter([new if r == old else r for r in base[A]] + appended[A]),
                     collections.Counter(base[B] + appended[B]))]
        for when, want in (('before the update of B ends', versions[0]), ('after', versions[1])):
            got = self.answer(self.send(plan))
            self.assertIsNotNone(got, self.node.tail())
            self.assertTrue((got[900], got[901]) == want,
                            f'{when}: {sum(got[900].values())} rows of A, {sum(got[901].values())} of B; '
                            f'the replaced row {got[900][old]} times, its new one {got[900][new]}\n'
                            + self.node.tail())
            if when != 'after':
                self.loader.end_update(B, txid)
                self.wait_answer(B, hc.RSP_UPDATED)

    def reloads(self, oid, trans):
        """Unloads and loads oid again and again, with other rows each time, queries reading it
        meanwhile: each reads one of its tables whole, or is refused."""
        tables = [self.table(oid).rows] + [make_rows(400_000 + 10_000 * t, ROWS - 500 * t) for t in range(2)]
        want = [collections.Counter(t) for t in tables]
        plan = cf.tables_plan([oid]).image()
        seen, bad = collections.Counter(), []
        loaded = 0  # the table the node holds
        for i in range(12):
            qids = [self.send(plan) for _ in range(IN_FLIGHT)]
            self.loader.unload(oid)
            qids.append(self.send(plan))
            loaded = (loaded + 1) % len(tables)
            rows = tables[loaded]
            self.wait_answer(oid, hc.RSP_UNLDD)
            new = table(oid, rows, trans=trans)
            new.load(self.loader, new.split(1, rows)[0], self.WAIT)
            self.wait_answer(oid, hc.RSP_LDD)
            qids.append(self.send(plan))
            for qid in qids:
                got = self.answer(qid)
                if got is None:
                    seen['refused'] += 1
                elif got[900] in want:
                    seen[want.index(got[900])] += 1
                else:
                    bad.append((qid, sum(got[900].values())))
        # The query sent after each load read that one.
        self.assertEqual(bad, [], f'{seen}\n' + self.node.tail())
        self.assertGreater(sum(v for k, v in seen.items() if k != 'refused'), 12, seen)
        self.assertTrue(self.node.running)

    def test_a_table_loaded_again_under_its_oid_is_read_whole_old_or_new(self):
        for oid, trans in ((S, False), (T, True)):
            with self.subTest(pool='transaction' if trans else 'snapshot'):
                self.reloads(oid, trans)

    def test_appends_committed_and_aborted_under_queries_are_read_whole_or_not_at_all(self):
        plan = cf.tables_plan([T]).image()
        base = collections.Counter(make_rows(300_000, ROWS))
        committed, aborted = {}, []
        pending, bad = [], []

        def check(qid):
            got = self.answer(qid)
            self.assertIsNotNone(got, self.node.tail())
            rows = got[900] - base
            if got[900] - rows != base:
                bad.append((qid, 'rows of the load missing'))
            if any(r in rows for r in aborted):
                bad.append((qid, 'rows of an aborted append'))
            mine = [t for t, rs in committed.items() if rs[0] in rows]
            if any(any(rows[r] != 1 for r in committed[t]) for t in mine) or \
                    sum(rows.values()) != sum(len(committed[t]) for t in mine):
                bad.append((qid, f'part of an append: {sum(rows.values())} rows of {mine}'))

        for i in range(40):
            txid, scn = 700 + i, 100 + i
            rows = make_rows(3_000_000 + 100 * i, 40)
            self.loader.begin_update(T, txid)
            for p in range(PARTS):
                self.append(T, txid, scn, rows[10 * p:10 * p + 10], pid=p)
            pending.append(self.send(plan))
            self.loader.end_update(T, txid)
            pending.append(self.send(plan))
            abort = i % 3 == 2
            self.loader.end_trans(txid, scn, aborted=1 if abort else 0)
            (aborted.extend if abort else lambda r: committed.__setitem__(txid, r))(rows)
            pending.append(self.send(plan))
            self.wait_answer(T, hc.RSP_UPDATED)
            while len(pending) > IN_FLIGHT:
                check(pending.pop(0))
        for qid in pending:
            check(qid)
        self.assertEqual(bad, [], f'{bad[:5]}\n' + self.node.tail())


if __name__ == '__main__':
    unittest.main()
