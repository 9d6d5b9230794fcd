"""What the whole-node query tests share beside their base (node_cases.QueryCase, re-exported
here): a table loaded partition by partition, the tables a QueryCase loads into the nodes and
into DuckDB and how they are split between partitions and nodes, and an expression's plan."""

import collections
import decimal
import socket
import time

import expr_values as ev
import host_client as hc
import oracle as orc
import plan_image as pi
from query_client import QueryClient, _answer
from node_cases import NodeCase, QueryCase, assert_same_rows, duckdb_or_skip, host_rows, sort_key  # noqa: F401


def load_table(loader, oid, parts, rows_per_chunk, vb_size, timeout):
    """Loads relation oid from (pid, hc.Table) pairs, each partition in chunks of rows_per_chunk
    rows (None: the partition as one chunk), and waits for the node's answer that it is loaded."""
    loader.begin_load(oid)
    for pid, table in parts:
        n = rows_per_chunk if rows_per_chunk is not None else max(1, len(table.rows))
        loader.send_table(oid, table, n, vb_size, pid=pid)
    loader.end_load(oid)
    loader.wait_response(oid, hc.RSP_LDD, timeout=timeout)


EXPR_RESULT_REL = 777


def expression_plan(oid, in_cols, outs, vbsz, tile_rows):
    """SELECT <outs> FROM relation oid: an expression of every core (reading the plan columns
    in_cols) into DRAM relation EXPR_RESULT_REL, sent whole to the host by one core; a string
    output as a variable-length result column."""
    p = pi.ExprPlan()
    cols = [pi.ResultCol(i + 1, o.enc.bits(), nullable=o.enc.nulls, varlen=o.enc.kind == 'var')
            for i, o in enumerate(outs)]
    s = p.send_result([(EXPR_RESULT_REL, cols)], is_base=0, vbsz=vbsz, tile_rows=tile_rows)
    e = p.expression(oid, in_cols, outs, out_relid=EXPR_RESULT_REL, tile_rows=tile_rows)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def renumbered(cols):
    """The plan columns cols as columns 1, 2, ... of an intermediate relation."""
    return [pi.ResultCol(k + 1, c.width, c.nullable, c.varlen, c.padded, c.enc) for k, c in enumerate(cols)]


def gathered_send_plan(oid, cols, ndpu, gran, vbsz, tile_rows, rels=(777, 779, 780)):
    """SELECT <cols> FROM relation oid (its plan columns cols) through a DRAM relation rels[0]
    (and, on several nodes, the network relation rels[1] of logical node 1, whose reader writes
    rels[2]), the intermediate relation read whole (gran GRAN_REL) or chunk by chunk."""
    result, net, out = rels
    p = pi.ExprPlan(ndpu=ndpu)
    inter = renumbered(cols)
    if ndpu == 1:
        s = p.send_result([(result, inter)], is_base=0, vbsz=vbsz, tile_rows=tile_rows)
        p.task([s], gran=gran, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    else:
        final = p.send_result([(net, inter)], out_relid=out, is_base=0, vbsz=vbsz, in_strg=pi.STRG_NETWORK,
                              tile_rows=tile_rows)
        ship = p.send_result([(result, inter)], out_relid=net, dest=pi.DEST_UCAST, is_base=0, vbsz=vbsz,
                             tile_rows=tile_rows)
        p.task([final], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
               ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
        p.task([ship], gran=gran, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
    w = p.send_result([(oid, cols)], out_relid=result, out_strg=pi.STRG_DRAM, vbsz=vbsz, tile_rows=tile_rows)
    p.task([w], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p



def filtered_send_plan(oid, pred_cols, pred, send_cols, vbsz, tile_rows, bits_rel=790):
    """SELECT <send_cols> FROM relation oid WHERE pred (over its plan columns pred_cols): the
    filter's bits and the send gathering the rows they select, in one task."""
    p = pi.ExprPlan()
    f = p.filter(oid, pred_cols, pred, out_relid=bits_rel)
    s = p.send_result([(oid, send_cols)], vbsz=vbsz, tile_rows=tile_rows, gather_by=bits_rel)
    p.task([f, s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return p


def spilling_group_by_plan(oid, split_cols, in_cols, tile_rows, computed=None, rels=(787, 782, 783, 784, 780),
                           aggs=None, sc_size=32768):
    """SELECT c1, sum(c2), count(*), sum(c3), count(c4) FROM relation oid GROUP BY c1, c1 .. c5
    the partitioning's columns in_cols (c5 never NULL): a software partitioning on the key into 4
    partitions (of the table's columns split_cols), then tables of 32 buckets (CRC-32 hashes) over
    whole partitions, so that most keys spill and are read again; the tables go to the host.
    computed, (input columns, outputs): the columns come from an expression of every core instead,
    the key computed and the others passed on, their chunks as they came, into DRAM relation
    rels[0], the expression's scratch pad sc_size bytes. aggs, [(op, column id of in_cols, result
    ResultCol)]: the aggregates instead."""
    gby_rel, split_rel, ht_rel, spill_rel, out_rel = rels
    p = pi.ExprPlan()
    k0 = in_cols[0]
    ht_cols = [pi.ResultCol(1, k0.width, k0.nullable, k0.varlen, k0.padded, k0.enc)]
    if aggs is None:
        ht_cols += [pi.ResultCol(2, 64, True), pi.ResultCol(3, 64), pi.ResultCol(4, 64, True), pi.ResultCol(5, 64)]
        aggs = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 5, False), (pi.AGG_SM, 3, True), (pi.AGG_CO, 4, False)]
    else:
        ht_cols += [pi.ResultCol(i + 2, r.width, r.nullable, r.varlen, r.padded, r.enc)
                    for i, (_, _, r) in enumerate(aggs)]
        aggs = [(op, colid, r.nullable, r) for op, colid, r in aggs]
    send_ht = p.send_result([(ht_rel, ht_cols)], out_relid=out_rel, is_base=0)
    gby = p.group_by(split_rel, in_cols, [1], aggs, 32, ht_relid=ht_rel, spill_relid=spill_rel,
                     hash_fn=pi.HASH_CRC32, is_base=0, overflow=True)
    if computed is not None:
        e = p.expression(oid, computed[0], computed[1], out_relid=gby_rel, tile_rows=tile_rows, sc_size=sc_size)
        split = p.software_partition((gby_rel, in_cols), [0], 4, out_relid=split_rel, nbits=2, is_base=0)
    else:
        split = p.software_partition((oid, split_cols), [0], 4, out_relid=split_rel, nbits=2)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    if computed is not None:
        p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
        p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    else:
        p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p

class PerChunk:
    """A loader column whose header says NULLs may occur only in the chunks that hold one, as a
    host flags NULL presence chunk by chunk: make(nullable) is the column of one chunk."""

    def __init__(self, make):
        self.make = make

    def vector(self, values, vb_size):
        return self.make(None in values).vector(values, vb_size)


class Narrowest:
    """A loader column of integers in the narrowest of widths (bytes, ascending) that holds
    every value of the chunk, whose header flags NULLs only in the chunks that hold one, as a
    host may send a BIGINT column in 4-byte chunks where the values fit and 8-byte ones
    elsewhere."""

    def __init__(self, widths=(4, 8)):
        self.widths = widths

    def vector(self, values, vb_size):
        top = max((abs(v + 1) if v < 0 else v for v in values if v is not None), default=0)
        width = next((w for w in self.widths if top < 2**(8 * w - 1)), self.widths[-1])
        return hc.IntegerColumn(width, nullable=None in values).vector(values, vb_size)


class ExactDecimals:
    """A loader column of decimal.Decimal values, each chunk at the first exponent of its turn of
    exps (the chunks take turns) that spells every value of it exactly, in the narrowest of widths
    (bytes; 16 and 32 in limbs of nine digits) that holds its significands, NULLs flagged where a
    chunk holds one: one column's chunks at several exponents and widths, as a host may send them."""

    def __init__(self, exps, widths=(1, 2, 4, 8, 16, 32)):
        self.exps, self.widths, self.chunks = list(exps), widths, 0

    def vector(self, values, vb_size):
        exps = self.exps[self.chunks % len(self.exps):] + self.exps
        self.chunks += 1
        present = [x for x in values if x is not None]
        exp = next(e for e in exps if all(x == x.quantize(decimal.Decimal(1).scaleb(e)) for x in present))
        top = max((abs(v + 1) if v < 0 else v for v in (int(x.scaleb(-exp)) for x in present)), default=0)
        width = next(w for w in self.widths if top < 2**(8 * w - 1) and (w < 16 or top < 10**(9 * w // 4)))
        if width > 8:
            return ev.wide_column(width, exp, None in values).vector(values, vb_size)
        return hc.DecimalColumn(width, exp, nullable=None in values).vector(values, vb_size)


class Table:
    """A table of a whole-node query test, loaded into the nodes and into the reference.

    name: its SQL name (None: a table of the nodes alone); oid: its relation on the nodes;
    columns: its host_client columns; sql_columns: its oracle.Column list; rows: its rows as the
    nodes get them (sql_rows, when given, as DuckDB gets them, e.g. with a column saying where a
    row lies); split(count, rows): for each of count nodes the (partition, rows) pairs it is
    sent, numbered on the node (the default: the rows dealt round the nodes, partition 0 on
    each); rows_per_chunk: rows of a chunk (None: a partition in one chunk). trans: a
    transaction table (None: a snapshot table), loaded as versioned packets of one update unit
    a chunk born at snapshot trans.scn, by primary key when trans.pkey_cols name columns, else
    by row id."""

    def __init__(self, name, oid, columns, sql_columns, rows, sql_rows=None, split=None,
                 rows_per_chunk=None, vb_size=8192, trans=None):
        self.name, self.oid, self.columns, self.sql_columns = name, oid, columns, sql_columns
        self.rows, self.sql_rows = rows, rows if sql_rows is None else sql_rows
        self.split = split or (lambda count, rows: [[(0, rows[k::count])] for k in range(count)])
        self.rows_per_chunk, self.vb_size, self.trans = rows_per_chunk, vb_size, trans

    def load(self, loader, parts, timeout):
        """Loads the (partition, rows) pairs through loader and waits (up to timeout s) for the
        node's answer."""
        if self.trans is None:
            loader.begin_load(self.oid)
        else:
            loader.begin_load(self.oid, pool=hc.POOL_TRANS, pkey_cols=self.trans.pkey_cols, nlparts=1)
        unit = 0
        for pid, rows in parts:
            n = self.rows_per_chunk if self.rows_per_chunk is not None else max(1, len(rows))
            if self.trans is None:
                loader.send_table(self.oid, hc.Table(self.columns, rows), n, self.vb_size, pid=pid)
                continue
            for c, at in enumerate(range(0, len(rows), n)):
                unit += 1
                chunk = hc.build_chunk(c + 1, self.columns, rows[at:at + n], self.vb_size)
                record = hc.ChangeRecord(unit, self.trans.scn, len(rows[at:at + n]))
                loader.send(hc.ver_packet(self.oid, [record], chunk, hc.CHTY_APPEND, pid=pid)[0])
        loader.end_load(self.oid)
        loader.wait_response(self.oid, hc.RSP_LDD, timeout=timeout)


class Trans:
    """How a Table is a transaction table: its update units' snapshot, and its primary-key
    columns (none: changed by row id)."""

    def __init__(self, scn=1, pkey_cols=()):
        self.scn, self.pkey_cols = scn, tuple(pkey_cols)


def by_partition(part_of, places):
    """A Table split: the rows in partitions by part_of(row), node k of a cluster of count
    holding the partitions places[count][k], numbered 0, 1, ... on it; a partition without rows
    is sent no chunk."""
    def split(count, rows):
        parts = {}
        for r in rows:
            parts.setdefault(part_of(r), []).append(r)
        return [[(local, parts[p]) for local, p in enumerate(mine) if parts.get(p)] for mine in places[count]]
    return split


def in_runs(rows_per_part):
    """A Table split for one node: the rows in runs of rows_per_part, partitions 0, 1, ... in
    their order."""
    def split(count, rows):
        assert count == 1, 'runs of rows are for one node'
        return [[(k, rows[at:at + rows_per_part]) for k, at in enumerate(range(0, len(rows), rows_per_part))]]
    return split


def dealt_chunks(rows_per_chunk):
    """A Table split: the rows in chunks of rows_per_chunk dealt round the nodes whole, each
    node's in partition 0."""
    def split(count, rows):
        chunks = [rows[i:i + rows_per_chunk] for i in range(0, len(rows), rows_per_chunk)]
        return [[(0, [r for j, ch in enumerate(chunks) if j % count == node for r in ch])] for node in range(count)]
    return split


def final_aggs(aggs):
    """The final aggregation over the partial one of aggs (op, arg, nullable[, result encoding]):
    counts and sums added, minimums and maximums taken again."""
    return [(pi.AGG_SM if op in (pi.AGG_CO, pi.AGG_SM) else op, k + 1, nl, *rest)
            for k, (op, _, nl, *rest) in enumerate(aggs)]


def add(x, y):
    """Two partial sums or counts added (None: no row)."""
    return y if x is None else x if y is None else x + y


def two_stage_aggregation_plan(oid, in_cols, aggs, cols, rels=(794, 795), gather=None):
    """The aggregates aggs (op, arg, nullable[, result Enc]) over relation oid's in_cols on every
    core into rels[0], whose columns cols the final aggregation folds on one core into rels[1],
    then the send to the host. gather: (filter operator, its bit relation) of the same task as the
    partial aggregation, which then reads the rows the bits select."""
    part_rel, fin_rel = rels
    p = pi.ExprPlan()
    s = p.send_result([(fin_rel, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(part_rel, cols, final_aggs(aggs), out_relid=fin_rel, is_base=0, idx=1, nftags=2)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    ops = [] if gather is None else [gather[0](p)]
    ops.append(p.scalar_aggregation(oid, in_cols, aggs, out_relid=part_rel, idx=0, nftags=2,
                                    gather_by=None if gather is None else gather[1]))
    p.task(ops, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def dmem_aggregation_plan(oid, in_cols, outs, dmem_cols, aggs, tile_rows, rels=(786, 781, 785)):
    """An expression of every core reading relation oid's plan columns in_cols and writing outs
    into the DMEM relation rels[0], read in the same task by a partial aggregation of aggs over
    its columns dmem_cols (into rels[1]), then the final aggregation (into rels[2]) and the send
    to the host."""
    dmem_rel, inter_rel, fin_rel = rels
    p = pi.ExprPlan()
    cols = [pi.ResultCol(k + 1, 64, nullable=nl) for k, (_, _, nl, *_) in enumerate(aggs)]
    s = p.send_result([(fin_rel, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(inter_rel, cols, final_aggs(aggs), out_relid=fin_rel, is_base=0, idx=1, nftags=2)
    e = p.expression(oid, in_cols, outs, out_relid=dmem_rel, out_strg=pi.STRG_DMEM, tile_rows=tile_rows)
    part = p.scalar_aggregation(dmem_rel, dmem_cols, aggs, out_relid=inter_rel, idx=0, nftags=2,
                                tile_rows=tile_rows, in_strg=pi.STRG_DMEM, is_base=0)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([e, part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def as_text(row):
    """A row of the node's with its string cells as text."""
    return tuple(c.decode() if isinstance(c, (bytes, bytearray)) else c for c in row)


def summed_groups(rows):
    """Group-by rows (a key, then partial sums and counts) from every node, each key's partials
    added up as the host would: a row a key."""
    groups = {}
    for r in rows:
        g = groups.get(r[0])
        groups[r[0]] = tuple(r[1:]) if g is None else tuple(add(x, y) for x, y in zip(g, r[1:]))
    return [(k,) + g for k, g in groups.items()]


def fold(op, x, y):
    """Two partial aggregates of op folded into one (None: no row)."""
    if op in (pi.AGG_SM, pi.AGG_CO):
        return add(x, y)
    return y if x is None else x if y is None else (min if op == pi.AGG_MN else max)(x, y)


def folded_groups(rows, nkeys, aggs):
    """Each group's row of the group-by's tables (nkeys key columns, then one partial of each of
    aggs' operations), folded as the host folds them: a key grouped on several cores, or spilled
    and read again, is in several tables."""
    out = {}
    for r in rows or []:
        key, vals = tuple(r[:nkeys]), tuple(r[nkeys:])
        old = out.get(key)
        out[key] = vals if old is None else tuple(fold(op, x, y) for (op, *_), x, y in zip(aggs, old, vals))
    return [k + v for k, v in out.items()]


def folded(rows, aggs):
    """The one row of an aggregation from every node's partial row, folded as aggs' operations
    say; None without rows."""
    got = None
    for row in rows:
        got = list(row) if got is None else [fold(op, x, y) for (op, *_), x, y in zip(aggs, got, row)]
    return None if got is None else tuple(got)


class ThreeLayouts:
    """Mixed into a QueryCase: its checks(count), the checks for a cluster of count nodes, each
    run as a subtest on one node of one core, one node of four cores and three nodes of two."""

    def run_all(self, count, cores):
        self.start_nodes(count, cores=cores)
        for check in self.checks(count):
            with self.subTest(check.__name__):
                check()

    def test_one_node_one_core(self):
        self.run_all(1, 1)

    def test_one_node(self):
        self.run_all(1, 4)

    def test_three_nodes(self):
        self.run_all(3, 2)


class ModelledExpressionCase(QueryCase):
    """Each of a test module's CASES (what, expression tree, model of a row) projected beside
    its id column over one table of model rows, checked row by row on one core, four cores and
    three nodes. A subclass names its module as MODEL, which gives OID, COLUMNS (name, type),
    NAMES, col(name), CASES, ROWS_PER_CHUNK, CHUNKS, VB_SIZE, TILE_ROWS, make_rows() (the model
    rows) and stored(row) (a model row as stored); on one node the rows lie in two partitions,
    on three in one on each of two."""
    CORES = 4
    MODEL = None

    @classmethod
    def tables(cls):
        m = cls.MODEL
        rows = [m.stored(r) for r in m.make_rows()]
        half = m.ROWS_PER_CHUNK * m.CHUNKS // 2
        split = lambda count, rs: ([[(0, rs[:half]), (1, rs[half:])]] if count == 1 else
                                   [[(0, rs[:half])], [(0, rs[half:])], []])
        return [Table(None, m.OID, [c[1] for c in m.COLUMNS], [], rows, split=split, rows_per_chunk=m.ROWS_PER_CHUNK,
                      vb_size=m.VB_SIZE)]

    def check(self):
        m = self.MODEL
        rows = m.make_rows()
        for what, tree, model in m.CASES:
            with self.subTest(what):
                plan = expression_plan(m.OID, [m.col(n) for n in m.NAMES], [m.col('id'), tree], m.VB_SIZE, m.TILE_ROWS)
                got = self.run_plan(plan)
                if tree.enc.kind == 'date' and tree.enc.has_time:
                    # Packed values come back unsigned; a TIME's sign is its own.
                    got = [(i, None if v is None else v - (v >> 63 << 64)) for i, v in got]
                assert_same_rows(self, got, [(r['id'], model(r)) for r in rows], what)

    def test_one_node_one_core(self):
        self.start_nodes(1, cores=1)
        self.check()

    def test_one_node(self):
        self.start_nodes(1)
        self.check()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check()


class RefusableCase(QueryCase):
    """A QueryCase whose plans a node may refuse where it cannot answer them (an error status or
    an aborted query, its log saying why) but must never answer wrongly: rows_of(plan, strict=False) gives None
    for a refusal and notes the node's reason in self.refusals."""

    def setUp(self):
        super().setUp()
        self.refusals = []

    def rows_of(self, plan, strict=True):
        """Sends the plan to every node; the rows of them all. strict: every node must end it
        with status OK. Else a node may refuse it: None then, as the host would give no answer;
        a node that ends it OK must be right all the same."""
        if strict:
            return [tuple(r) for rows in self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)
                    for r in rows]
        packets = self.packets_of(plan, strict)
        return None if packets is None else [tuple(r) for pk in packets for r in pk.rows]

    def packets_of(self, plan, strict=True):
        """Sends the plan to every node; the result packets of them all, node after node (the
        rows of one packet in the order a core sent them). strict and None as rows_of says."""
        qid, image = self.next_qid(), plan.image()
        for host in self.hosts:
            host.send_query(qid, image)
        ends = [host.wait_end(qid, timeout=self.WAIT) for host in self.hosts]
        if strict:
            for end, node in zip(ends, self.cluster):
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
        # A plan a node cannot run at all is aborted, which refuses it too.
        refused = [end.kind == pi.QD_ABORT_DONE or end.oid & pi.STATUS_ERROR for end in ends]
        if not any(refused):
            # Whatever other flag an answer carries, its rows must be right.
            return [pk for host in self.hosts for pk in host.results(qid)]
        for end, node, no in zip(ends, self.cluster, refused):
            if no:
                text = node.log()
                at = text.find(f'Executing query: qid={qid},')
                why = [line for line in text[max(at, 0):].splitlines() if '[ERROR]' in line][:1]
                self.refusals.append((qid, why[0].split('] ', 3)[-1] if why else '(no log line)'))
        return None

    def assert_refused_for(self, plan, reason):
        """The plan gives no rows, refused once, the node's reason holding the text reason."""
        self.refusals.clear()
        self.assertIsNone(self.rows_of(plan, strict=False))
        self.assertEqual(len(self.refusals), 1)
        self.assertIn(reason, self.refusals[0][1])


class BroadcastReaderCase(QueryCase):
    """One node beside a played node (logical node 2, self.peer), the test playing the host
    (self.host): table t (a, b BIGINT; its rows ROWS, relation OID) loaded, and self.plan the
    query whose task broadcasts t as relation NET_REL and whose other task sends what it reads
    back to the host once both nodes ended NET_REL (plan_image.broadcast_reader_plan). CORES:
    the node's worker cores; NODE_ARGS: more options for the node."""
    CORES = 2
    NODE_ARGS = ()
    NET_REL = 900
    COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(8), hc.IntegerColumn(8)]
        sql = [orc.Column('a', 'BIGINT'), orc.Column('b', 'BIGINT')]
        return [Table('t', cls.OID, cols, sql, cls.ROWS, rows_per_chunk=500, vb_size=4096)]

    def setUp(self):
        super().setUp()
        self.start_beside_peer(self.CORES, extra_args=self.NODE_ARGS)
        self.host = QueryClient(self.node)
        self.endpoints.append(self.host)
        loader = hc.HostClient(self.node)
        self.endpoints.append(loader)
        self.table(self.OID).load(loader, [(0, self.ROWS)], self.WAIT)
        self.plan = pi.broadcast_reader_plan(self.OID, self.COLS, net_rel=self.NET_REL).image()


class WaitingQueryCase(NodeCase):
    """One node (CORES worker cores) beside a played node (logical node 2, self.peer): table
    TABLE (two BIGINT columns, its rows TABLE_ROWS) loaded in one partition, self.scan a query
    sending its rows to the host, self.waiting one whose task broadcasts the table as relation
    NET_REL and that runs until node 2 ends it (plan_image.broadcast_reader_plan)."""
    CORES = 4
    NET_REL = 900
    TABLE_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]

    def setUp(self):
        super().setUp()
        self.start_beside_peer(self.CORES)
        self.host = QueryClient(self.node)
        self.endpoints.append(self.host)
        loader = hc.HostClient(self.node, inst_id=9)
        self.endpoints.append(loader)
        cols = [hc.IntegerColumn(8), hc.IntegerColumn(8)]
        loader.load(self.TABLE, hc.Table(cols, self.TABLE_ROWS), len(self.TABLE_ROWS), 4096)
        loader.wait_response(self.TABLE, hc.RSP_LDD)
        p = pi.ScanPlan(ndpu=2)
        p.task([p.send_result([(self.TABLE, self.TABLE_COLS)], out_relid=999, out_strg=pi.STRG_NETWORK)],
               op_strg=pi.STRG_NETWORK)
        self.scan = p.image()
        self.waiting = pi.broadcast_reader_plan(self.TABLE, self.TABLE_COLS, [pi.ResultCol(1, 64)],
                                                net_rel=self.NET_REL).image()


class SlowHost(QueryClient):
    """A host whose answer connections take a few KB at a time: the node's writes to it stop
    part way through frames again and again. Read it with pump_slowly."""

    BUFFER = 4096

    def __init__(self, node):
        super().__init__(node)
        # Accepted sockets take the listening socket's buffer size.
        self.listener.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, self.BUFFER)

    def ordered(self):
        """Per query id, the kinds of its answers in the order they came on each connection."""
        got = {}
        for conn in self.listener.conns:
            for a in conn.parsed('answers', _answer):
                if a is not None and a.nwtype == pi.MSG_TYPE_RESULTS:
                    got.setdefault(a.qid, []).append(a.kind)
        return got


def pump_slowly(hosts, done, timeout, what, describe, pause=0.002, look=0.1):
    """Reads the hosts' connections in short turns, pause s apart, until done(), looked at every
    look s (it may parse every frame kept); describe() tells why on a timeout."""
    deadline = time.monotonic() + timeout
    while not done():
        if time.monotonic() > deadline:
            raise AssertionError(f'{what} not within {timeout} s\n' + describe())
        until = time.monotonic() + look
        while True:
            for h in hosts:
                h.listener.pump(0)
            time.sleep(pause)
            if time.monotonic() >= until:
                break


def ended(host, qid):
    """The END_QUERY_CMD or ABORT_DONE_CMD of query qid that host has read, else None."""
    got = [a for a in host.answers(qid) if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
    return got[0] if got else None


def relation_rows(host, qid, timeout):
    """(end, rows): the END_QUERY or ABORT_DONE host read of query qid, and the rows of each of
    its output relations (relation id -> Counter of rows) when it ended with status OK, else
    None."""
    end = host.wait_end(qid, timeout=timeout)
    if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
        return end, None
    got = collections.defaultdict(collections.Counter)
    for pk in host.results(qid):
        got[pk.oid].update(tuple(r) for r in pk.rows)
    return end, got
