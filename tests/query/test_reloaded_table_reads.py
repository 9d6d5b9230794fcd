"""Queries that read a table on every core (of four, and of one), in several tasks or through
partial aggregates or per-core top-k heaps folded on one core, while the host unloads the table
and loads it again under its oid with other rows, round after round, in the snapshot pool and in
the transaction pool. The tables loaded in turn differ in their rows and in the widths of their
chunks.

Each query sent before the unload, between it and the new load's answer, or after it ends OK
with one table whole in every task (or the aggregates or the top rows of one table), or is
refused (sent while the oid had no table); one sent once the new load was answered reads that
table.
"""

import collections
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf

CORES = 4
NEWEST = 1 << 40
PARTS = 4
ROWS = 3000
PER_CHUNK = 250
# The columns of each table loaded under an oid in turn: the widths of its chunks differ from
# one table to the next, the plan's columns stay.
SHAPES = [[hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True), hc.IntegerColumn(8)],
          [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), hc.IntegerColumn(8)],
          [hc.IntegerColumn(4), hc.IntegerColumn(2, nullable=True), hc.IntegerColumn(8)]]
RESULT_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
S, T = 6301, 6302
READS = 4


def make_rows(base, n):
    """n rows (key, nullable value, row id) whose keys start at base; every value fits the
    narrowest of SHAPES."""
    return [(base + k, None if k % 11 == 0 else (base + k) % 30_000, 10_000_000 + base + k) for k in range(n)]


def table(oid, rows, trans, shape=0):
    return qf.Table(None, oid, SHAPES[shape], None, rows, split=qf.in_runs(len(rows) // PARTS + 1),
                    rows_per_chunk=PER_CHUNK, vb_size=4096, trans=qf.Trans(1) if trans else None)


AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 1, True), (pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)]


def aggregation_plan(oid):
    """COUNT(*), SUM(c1), SUM(c2), COUNT(c2): partial aggregates of every core, folded on one."""
    cols = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(len(AGGS))]
    return qf.two_stage_aggregation_plan(oid, RESULT_COLS, AGGS, cols)


def aggregated(rows):
    values = [r[1] for r in rows if r[1] is not None]
    return collections.Counter([(len(rows), sum(r[0] for r in rows), sum(values), len(values))])


TOPK = 40
MAX, MIN = 1, 2    # top-k key directions


def top_k_plan(oid):
    """ORDER BY c1 DESC, c3 LIMIT TOPK: a top-k of every core, then the final one on one core."""
    p = pi.ScanPlan()
    final = p.top_k((777, RESULT_COLS), [(0, MAX), (2, MIN)], TOPK, is_base=0)
    per_core = p.top_k((oid, RESULT_COLS), [(0, MAX), (2, MIN)], TOPK, out_relid=777, out_strg=pi.STRG_DRAM,
                       merge=0)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def top_rows(rows):
    return collections.Counter(sorted(rows, key=lambda r: (-r[0], r[2]))[:TOPK])


def send_plan(oid):
    """The table sent to the host READS times (output relations 900, 901, ...), a task each,
    every core reading it by chunk, by partition or whole."""
    grans = [pi.GRAN_CHUNK, pi.GRAN_PART, pi.GRAN_REL, pi.GRAN_CHUNK]
    p = pi.ScanPlan()
    for k in range(READS):
        op = p.send_result([(oid, RESULT_COLS)], out_relid=900 + k)
        p.task([op], gran=grans[k], ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
    return p


class ReloadedTableReads(qf.QueryCase):
    CORES = CORES
    WAIT = 120.0

    @classmethod
    def tables(cls):
        return [table(S, make_rows(0, ROWS), False), table(T, make_rows(100_000, ROWS), True)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.answered = collections.Counter({(oid, hc.RSP_LDD): 1 for oid in (S, T)})

    def wait_answer(self, oid, rtype):
        self.answered[oid, rtype] += 1
        self.loader.wait_response(oid, rtype, timeout=self.WAIT, count=self.answered[oid, rtype])

    def send(self, plan):
        qid = self.next_qid()
        self.host.send_query(qid, plan, scn=NEWEST)
        return qid

    def answer(self, qid):
        return qf.relation_rows(self.host, qid, self.WAIT)[1]

    def reloads(self, oid, trans, plan, outputs, model):
        """Unloads oid and loads it again with other rows, round after round, queries of plan
        sent before, between and after: outputs(answer) are the relations the query answers, each
        of which must be model(rows) of one and the same table; a query sent once the load was
        answered reads it."""
        tables = [self.table(oid).rows] + [make_rows(400_000 + 10_000 * t, ROWS - 300 * t) for t in range(2)]
        want = [model(t) for t in tables]
        seen, bad = collections.Counter(), []
        loaded = 0  # the table the node holds
        for i in range(12):
            qids = [self.send(plan) for _ in range(3)]
            self.loader.unload(oid)
            qids.append(self.send(plan))
            loaded = (loaded + 1) % len(tables)
            new = table(oid, tables[loaded], trans, loaded)
            new.load(self.loader, new.split(1, tables[loaded])[0], self.WAIT)
            qids.append(self.send(plan))
            self.wait_answer(oid, hc.RSP_UNLDD)
            self.wait_answer(oid, hc.RSP_LDD)
            after = [self.send(plan) for _ in range(2)]
            for qid in qids + after:
                got = self.answer(qid)
                if got is None:
                    seen['refused'] += 1
                    if qid in after:
                        bad.append((qid, 'refused once the load was answered'))
                    continue
                versions = tuple(want.index(o) if o in want else -1 for o in outputs(got))
                seen[versions] += 1
                if len(set(versions)) != 1 or versions[0] < 0 or (qid in after and versions[0] != loaded):
                    bad.append((qid, [sum(o.values()) for o in outputs(got)], versions))
        self.assertEqual(bad, [], f'{seen}\n' + self.node.tail())
        self.assertTrue(self.node.running)

    def test_every_task_reads_the_one_table_the_query_took(self):
        plans = {oid: send_plan(oid).image() for oid in (S, T)}
        for oid, trans in ((S, False), (T, True)):
            with self.subTest(pool='transaction' if trans else 'snapshot'):
                self.reloads(oid, trans, plans[oid], lambda got: [got[900 + k] for k in range(READS)],
                             collections.Counter)

    def test_aggregates_of_every_core_fold_one_table(self):
        plans = {oid: aggregation_plan(oid).image() for oid in (S, T)}
        for oid, trans in ((S, False), (T, True)):
            with self.subTest(pool='transaction' if trans else 'snapshot'):
                self.reloads(oid, trans, plans[oid], lambda got: [sum(got.values(), collections.Counter())],
                             aggregated)

    def test_a_top_k_of_every_core_keeps_one_table(self):
        plans = {oid: top_k_plan(oid).image() for oid in (S, T)}
        for oid, trans in ((S, False), (T, True)):
            with self.subTest(pool='transaction' if trans else 'snapshot'):
                self.reloads(oid, trans, plans[oid], lambda got: [sum(got.values(), collections.Counter())],
                             top_rows)


class OnOneCore(ReloadedTableReads):
    CORES = 1


if __name__ == '__main__':
    unittest.main()
