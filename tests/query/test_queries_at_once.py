"""Queries of different kinds that run at once on one node share its worker cores, scratch memory
and per-core state: each answer must be its own query's, whole, whatever ran beside it, was
withdrawn part way or failed before it.

One table of (g, v, w, x, y) rows (v, w, x with NULLs, y the row's number) lies in 6 partitions
of chunks of up to 300 rows on each node. Six plans read it, and every plan's intermediate
relations carry the same ids (777 ...), so queries at once each hold relations of one id: a spilling
group-by, a partial and final aggregation, a top-k per core then one final, the rows gathered
through an intermediate relation, the rows a filter selects (its bits in scratch memory) and a
top-k over values computed into a scratch-memory relation. Rounds of them go at once to a node
of 1 and of 4 cores, some withdrawn by a soft abort right after they were sent, some beside
queries that fail (a final top-k whose key direction the node refuses after the per-core task
ran, a group-by whose tables do not fit); and after a long group-by withdrawn while it splits,
groups or spills. On three nodes the gathered rows travel to logical node 1 as a network relation of
one id for every query. A transaction table of the same columns, its chunks 4 or 8 bytes wide
and flagging NULLs as they hold them, is appended to four times; after each append every kind
runs at every snapshot at once. Every answer that ends OK is compared with DuckDB's (over the
table as it was at the query's snapshot); every failing one must end with an error or an
abort and no rows.
"""

import functools
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from expr_values import k_int

OID = 4711
ROWS = 9000
ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 300
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64, nullable=True),
        pi.ResultCol(4, 64, nullable=True), pi.ResultCol(5, 64)]
LONG_OID = 4712    # distinct keys a group-by of two buckets a table spills again and again
LONG_KEYS = 480000
LONG_COLS = COLS[:2]
# A transaction table of the same columns, appended to at snapshots 10, 20, ...: its keys and
# values in chunks of 4 or 8 bytes as they fit, NULLs flagged only in the chunks that hold one.
T_OID = 4713
T_ROWS = 2700
T_LOAD_SCN = 1
APPENDS = 4
APPEND_ROWS = 200    # a partition
T_COLUMNS = [qf.Narrowest(), qf.PerChunk(lambda nl: hc.IntegerColumn(8, nullable=nl)),
             qf.Narrowest(), qf.PerChunk(lambda nl: hc.IntegerColumn(8, nullable=nl)), hc.IntegerColumn(8)]
MAX, MIN = 1, 2    # top-k key directions
TOPK = 40


def make_row(i):
    g = (i * 7919) % 1200 - 300
    return (g, None if i % 11 == 0 else i % 97 - 40, None if i % 5 == 0 else i * 3,
            None if i % 7 == 0 else -i, i)


def spread(parts):
    """A Table split: the rows dealt round the nodes, each node's dealt round its partitions."""
    def split(count, rows):
        return [[(p, rows[k::count][p::parts]) for p in range(parts)] for k in range(count)]
    return split


def make_trans_row(i, k):
    """Row i of the transaction table, appended by the k-th append (0: loaded): the appends' keys
    and w need 8 bytes every other time, and only odd appends have NULLs."""
    big = 1 << 40 if k % 2 == 1 else 0
    nulls = k % 2 == 1 or k == 0
    return ((i * 31) % 500 - 200 + big, None if nulls and i % 9 == 0 else i % 51 - 25,
            None if nulls and i % 4 == 0 else i * 5 - big, None if nulls and i % 6 == 0 else i, i)


def group_by_plan(oid=OID):
    return qf.spilling_group_by_plan(oid, COLS, COLS, 256, rels=(786, 777, 778, 779, 780))


def aggregation_plan(oid=OID):
    p = pi.ScanPlan()
    aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 2, True), (pi.AGG_SM, 3, True), (pi.AGG_CO, 4, False)]
    cols = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(len(aggs))]
    s = p.send_result([(778, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(777, cols, qf.final_aggs(aggs), out_relid=778, is_base=0, idx=1, nftags=2)
    part = p.scalar_aggregation(oid, COLS, aggs, out_relid=777, idx=0, nftags=2)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def top_k_plan(oid=OID, final_direction=MAX):
    p = pi.ScanPlan()
    final = p.top_k((777, COLS), [(0, final_direction), (4, MIN)], TOPK, is_base=0)
    per_core = p.top_k((oid, COLS), [(0, MAX), (4, MIN)], TOPK, out_relid=777, out_strg=pi.STRG_DRAM, merge=0)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def gathered_plan(oid=OID):
    return qf.gathered_send_plan(oid, COLS, 1, pi.GRAN_CHUNK, 8192, 256, rels=(777, 778, 779))


def failing_top_k_plan():
    """The top-k whose per-core task runs and writes relation 777, and whose final one fails: its
    first key's direction is neither MAX nor MIN."""
    return top_k_plan(final_direction=3)


def unfit_group_by_plan():
    """A group-by whose tables do not fit the scratch memory: the node refuses the query."""
    p = pi.ScanPlan()
    g = p.group_by(OID, COLS, [1], [(pi.AGG_SM, 2, True)], 1 << 26, ht_relid=778, spill_relid=779)
    s = p.send_result([(778, [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True)])], out_relid=780, is_base=0)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def long_group_by_plan():
    """GROUP BY over distinct keys in 8 partitions, tables of 2 buckets: each pass over a partition
    groups about two keys and spills the rest into relation 779, read again, for seconds."""
    p = pi.ScanPlan()
    send_ht = p.send_result([(778, [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)])],
                            out_relid=780, is_base=0)
    gby = p.group_by(777, LONG_COLS, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], 2, ht_relid=778,
                     spill_relid=779, is_base=0, overflow=True)
    split = p.software_partition((LONG_OID, LONG_COLS), [0], 8, out_relid=777, nbits=3)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


E8, N8 = Enc('int', 8), Enc('int', 8, nulls=True)
ECOLS = [ECol(1, E8), ECol(2, N8), ECol(3, N8), ECol(4, N8), ECol(5, E8)]


def filtered_plan(oid=OID):
    """The rows whose w % 7 < 3, their filter's bits in the core's scratch memory."""
    pred = ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [ECOLS[2], k_int(7, 8)], N8), k_int(3, 8)], Enc('bv'))
    return qf.filtered_send_plan(oid, ECOLS, pred, COLS, 8192, 256, bits_rel=777)


def dmem_top_k_plan(oid=OID):
    """(v % 13, y) computed into a scratch-memory relation read by a top-k in the same task."""
    p = pi.ExprPlan()
    cols = [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 64)]
    final = p.top_k((778, cols), [(0, MAX), (1, MIN)], TOPK, is_base=0)
    e = p.expression(oid, ECOLS, [ENode(pi.OPT_MOD, [ECOLS[1], k_int(13, 8)], N8), ECOLS[4]], out_relid=777,
                     out_strg=pi.STRG_DMEM, tile_rows=256, cnkv=256)
    per_core = p.top_k((777, cols), [(0, MAX), (1, MIN)], TOPK, out_relid=778, out_strg=pi.STRG_DRAM,
                       in_strg=pi.STRG_DMEM, is_base=0, cnkv=256, tile_rows=256)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e, per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def exchanged_plan(oid=OID):
    return qf.gathered_send_plan(oid, COLS, 3, pi.GRAN_CHUNK, 8192, 256, rels=(777, 778, 779))


def as_sent(rows):
    """The node's rows as they are: each one DuckDB's."""
    return rows


# (name, plan, the node's rows as DuckDB's answer reads, DuckDB's SQL)
KINDS = [
    ('group-by', group_by_plan, qf.summed_groups,
     'SELECT g, sum(v), count(*), sum(w), count(x) FROM t GROUP BY g'),
    ('aggregation', aggregation_plan, as_sent, 'SELECT count(*), sum(v), sum(w), count(x) FROM t'),
    ('top-k', top_k_plan, as_sent, f'SELECT * FROM t ORDER BY g DESC, y LIMIT {TOPK}'),
    ('gathered rows', gathered_plan, as_sent, 'SELECT * FROM t'),
    ('filtered rows', filtered_plan, as_sent, 'SELECT * FROM t WHERE w % 7 < 3'),
    ('computed top-k', dmem_top_k_plan, as_sent,
     f'SELECT v % 13 AS x, y FROM t ORDER BY x DESC NULLS LAST, y LIMIT {TOPK}'),
]

# Queries that must fail (an error status or an abort) and leave nothing behind: (name, plan)
FAILING = [('failing top-k', failing_top_k_plan), ('unfit group-by', unfit_group_by_plan)]


# The group-by logs a line a spilled row: warnings and errors only.
QUIET = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))


class QueriesAtOnceTest(qf.QueryCase):
    WAIT = 120.0

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True), hc.IntegerColumn(8, nullable=True),
                hc.IntegerColumn(8, nullable=True), hc.IntegerColumn(8)]
        sql = [orc.Column(n, 'BIGINT') for n in 'gvwxy']
        return [qf.Table('t', OID, cols, sql, [make_row(i) for i in range(ROWS)], split=spread(ROWS // ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK),
                qf.Table('tt', T_OID, T_COLUMNS, sql, [make_trans_row(i, 0) for i in range(T_ROWS)],
                         split=spread(3), rows_per_chunk=T_ROWS // 9, trans=qf.Trans(T_LOAD_SCN)),
                qf.Table(None, LONG_OID, cols[:2], None, [(k, 1) for k in range(LONG_KEYS)],
                         split=spread(4), rows_per_chunk=10000, vb_size=65536)]

    def send_round(self, kinds, withdrawn=(), scn=0):
        """Sends a query of each kind in kinds at once, read at snapshot scn (the positions in
        withdrawn soft-aborted right after); the (qid, kind) pairs of those to be answered."""
        sent = []
        for k, kind in enumerate(kinds):
            qid = self.next_qid()
            self.host.send_query(qid, kind[1]().image(), scn=scn)
            if k in withdrawn:
                self.host.soft_abort(qid)
            else:
                sent.append((qid, kind))
        return sent

    def check_round(self, sent):
        for qid, kind in sent:
            end = self.host.wait_end(qid, timeout=self.WAIT)
            if len(kind) == 2:
                failed = end.kind == pi.QD_ABORT_DONE or end.oid & pi.STATUS_ERROR
                self.assertTrue(failed, f'{kind[0]} {qid} ended {end.kind} {end.oid:#x}')
                self.assertEqual(self.host.results(qid), [], kind[0])
                continue
            name, _, convert, sql = kind
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), f'{name} {qid}\n' + self.node.tail())
            got = convert([tuple(r) for pk in self.host.results(qid) for r in pk.rows])
            qf.assert_same_rows(self, got, self.ask(sql), f'{name} (query {qid})')

    def run_rounds(self, cores):
        self.start_nodes(1, cores=cores)
        # Each kind alone first, then every kind beside every other, twice over.
        for kind in KINDS:
            self.check_round(self.send_round([kind]))
        for _ in range(3):
            self.check_round(self.send_round(KINDS + KINDS[::-1]))
        # Queries withdrawn while others of the same relation ids run, then a round after them.
        self.check_round(self.send_round(KINDS * 3, withdrawn=(0, 3, 5, 6, 10)))
        self.host.settle(0.5)
        self.check_round(self.send_round(KINDS + KINDS))
        # Failing queries between good ones, and good ones after them.
        mixed = [k for pair in zip(KINDS, FAILING + FAILING) for k in pair]
        for _ in range(2):
            self.check_round(self.send_round(mixed + mixed[::-1]))
        self.check_round(self.send_round(KINDS))
        self.assertRunning(self.node)

    def test_queries_after_one_withdrawn_while_it_runs(self):
        # Withdrawn at different points of its work: while it splits, groups and spills.
        self.start_nodes(1, cores=2, log_verbosity=QUIET)
        for delay in (0.05, 0.3, 1.0, 2.0):
            qid = self.next_qid()
            self.host.send_query(qid, long_group_by_plan().image())
            self.host.settle(delay)
            self.assertEqual(qf.ended(self.host, qid), None, f'the long group-by ended within {delay} s')
            self.host.soft_abort(qid)
            self.check_round(self.send_round(KINDS + KINDS[::-1]))
        self.assertRunning(self.node)

    def test_transaction_table_read_at_each_snapshot_between_appends(self):
        # Every kind at every snapshot at once, after each append: each query reads the table
        # as it was at its snapshot, whole, whatever the others beside it read.
        self.start_nodes(1, cores=3)
        oracle = self.reference()[0]
        table = self.table(T_OID)
        rows, snapshots = list(table.rows), {}

        def at(scn):
            snapshots[scn] = list(rows)
            oracle.load(f't_{scn}', table.sql_columns, rows)

        at(T_LOAD_SCN + 4)
        for k in range(1, APPENDS + 1):
            scn = 10 * k
            new = [make_trans_row(T_ROWS + (k - 1) * 3 * APPEND_ROWS + i, k) for i in range(3 * APPEND_ROWS)]
            self.append(k, scn, new)
            rows += new
            at(scn + 4)
            sent = []
            for view in sorted(snapshots):
                kinds = [(name, functools.partial(plan, T_OID), convert, sql.replace('FROM t', f'FROM t_{view}'))
                         for name, plan, convert, sql in KINDS]
                sent += self.send_round(kinds, scn=view)
            self.check_round(sent)
        self.assertRunning(self.node)

    def append(self, k, scn, rows):
        """Appends rows at snapshot scn by transaction 1000 + k, a chunk a partition, and waits
        until the node has applied it."""
        txid = 1000 + k
        self.loader.begin_update(T_OID, txid, direct_load=True)
        n = len(rows) // 3
        for pid in range(3):
            part = rows[pid * n:(pid + 1) * n]
            chunk = hc.build_chunk(100 + 3 * k + pid, T_COLUMNS, part, 8192)
            unit = hc.ChangeRecord(1000 + 3 * k + pid, scn, len(part), txid=txid)
            self.loader.send(hc.ver_packet(T_OID, [unit], chunk, hc.CHTY_APPEND, pid=pid)[0])
        self.loader.end_update(T_OID, txid)
        self.loader.end_trans(txid, scn)
        self.loader.wait_response(T_OID, hc.RSP_UPDATED, timeout=self.WAIT, count=k)

    def test_three_nodes_exchanging_rows(self):
        # The gathering sends its rows to logical node 1 as a network relation of one id for
        # every query; the others' answers add up over the nodes.
        self.start_nodes(3, cores=2)
        kinds = [KINDS[0], ('exchanged rows', exchanged_plan, as_sent, 'SELECT * FROM t'), KINDS[4]]
        for _ in range(3):
            sent = []
            for kind in kinds * 3:
                qid = self.next_qid()
                image = kind[1]().image()
                for host in self.hosts:
                    host.send_query(qid, image)
                sent.append((qid, kind))
            for qid, (name, _, convert, sql) in sent:
                got = []
                for host, node in zip(self.hosts, self.cluster):
                    end = host.wait_end(qid, timeout=self.WAIT)
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                     f'{name} {qid}\n' + node.tail())
                    got += [tuple(r) for pk in host.results(qid) for r in pk.rows]
                qf.assert_same_rows(self, convert(got), self.ask(sql), f'{name} (query {qid})')
        for node in self.cluster:
            self.assertRunning(node)

    def test_one_core(self):
        self.run_rounds(1)

    def test_four_cores(self):
        self.run_rounds(4)


if __name__ == '__main__':
    unittest.main()
