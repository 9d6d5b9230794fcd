"""One query answered through every read kind over partitions whose rows the snapshot does not
see, against DuckDB.

T (id, key, value, row id) is a transaction table of NPARTS partitions (a row lies in partition
key % NPARTS) of three chunks, each of two update units; key and value come in each chunk's
narrowest width, with NULL bits only in the chunks that hold a NULL, so that widths and NULL
flags change from chunk to chunk, visible and unseen ones alike. Every unit of the first partition, of two
partitions in the middle and of the last is born after the query's snapshot; of the others, one
has its first unit born late, one its middle chunk, one its first chunk and one its last unit.
S, a snapshot table of the same columns and partitions, has partitions of no chunk (the first,
the last and some between) and of one and of several chunks. Each consumer reads T (and S) by
chunks, by partitions and whole, on one core and on every core, as a replicated input, and
through the version-1 readers where its task takes them: a send; an expression; a filter and
the send gathering what it selects; a partial and final aggregation; a top-k; a software
partitioning; a hash group-by grouping its overflow again or sending it; a filter in front of
a group-by, a partitioning, an aggregation and a top-k; a bloom filter built on one table and
applied to the other partition by partition; a hash join by partition, its probe rows gathered
by a filter or not, and into a ring read by an aggregation of its task; an expression into a
ring read by a top-k; a partitioning read by a group-by. Every answer must end OK
with DuckDB's rows over the rows the snapshot sees, on one node of one and of four cores and on
three nodes.

Before, a bloom filter built on S and applied to T skipped no partition of T whose rows the
snapshot does not see: the build made a filter for it that the apply never took, so the next
partition's probe rows were tested against another partition's filter (rows with partners got
clear bits) or got no bits at all, with status OK."""

import os
import random
import unittest

import host_client as hc
import join_kinds as jk
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import expr_values as ev

T_OID, S_OID = 6401, 6402
SCN, BORN, LATE = 10, 2, 50
NPARTS = 8
# Per partition of T: the (chunk, unit) pairs born late; 'all' for every unit.
UNSEEN = {0: 'all', 1: {(0, 0)}, 2: 'all', 3: 'all', 4: {(1, 0), (1, 1)}, 5: {(2, 1)}, 6: {(0, 0), (0, 1)},
          7: 'all'}
UNITS = [(40, 90), (130, 25), (60, 70)]     # per chunk of a partition: its units' rows
S_CHUNKS = {0: 0, 1: 1, 2: 3, 3: 0, 4: 4, 5: 0, 6: 2, 7: 0}   # chunks of each partition of S
S_CHUNK_ROWS = 80
# k and v come in each chunk's narrowest width, with NULL bits only in chunks that hold a NULL.
# The last column, the row id a transaction table is changed by, is the id again.
COLUMNS = [hc.IntegerColumn(8), qf.Narrowest((1, 2, 4, 8)), qf.Narrowest((1, 2, 4, 8)), hc.IntegerColumn(8)]
SQL_COLUMNS = [orc.Column('id', 'BIGINT'), orc.Column('k', 'BIGINT'), orc.Column('v', 'BIGINT'),
               orc.Column('rid', 'BIGINT')]
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64, nullable=True)]
PLACES = {1: [list(range(NPARTS))], 3: [[0, 3, 6], [1, 4, 7], [2, 5]]}

# (read kind, granularity, ddop, input distribution, accessor version)
READS = [
    ('chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_DISTRIBUTED, 2),
    ('chunks, one core', pi.GRAN_CHUNK, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 2),
    ('partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_DISTRIBUTED, 2),
    ('partitions, one core', pi.GRAN_PART, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 2),
    ('whole, one core', pi.GRAN_REL, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 2),
    ('replicated by chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_REPLICATED, 2),
    ('replicated by partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_REPLICATED, 2),
    ('replicated, one core', pi.GRAN_CHUNK, pi.DDOP_ONE, pi.DIST_REPLICATED, 2),
    ('version 1, partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_DISTRIBUTED, 1),
    ('version 1, chunks, one core', pi.GRAN_CHUNK, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 1),
    ('version 1, chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_DISTRIBUTED, 1),
    ('version 1, partitions, one core', pi.GRAN_PART, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 1),
    ('version 1, replicated by chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_REPLICATED, 1),
    ('version 1, replicated by partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_REPLICATED, 1),
]
# VXL_READ_KINDS_STRIDE: every n-th read kind only, for the sanitizer builds (each kind is read
# by every query of the test, on one node and three); the release build reads them all.
READS = READS[::int(os.environ.get('VXL_READ_KINDS_STRIDE', '1'))]


# Per chunk, a width class of its keys and of its values: chunk after chunk of a partition the
# widths and NULL bits change, visible and unseen chunks alike.
KEY_SCALES = [1, 100, 10**6, 10**11]
VALUE_BOUNDS = [100, 30000, 2 * 10**9, 10**13]


def key_in(rng, p, scale=1):
    """A key of partition p (NULL keys lie in partition 0)."""
    if p == 0 and rng.random() < 0.05:
        return None
    return NPARTS * scale * rng.randrange(-60, 60) + p


def value_in(rng, bound, nulls):
    return None if nulls and rng.random() < 0.2 else rng.randrange(-bound, bound)


def part_of(row):
    return 0 if row[1] is None else row[1] % NPARTS


def make_t():
    """Per partition, per chunk: (rows, units)."""
    rng = random.Random(T_OID)
    parts, uuid = [], 0
    for p in range(NPARTS):
        chunks, rid = [], 1000000 * (p + 1)
        for c, sizes in enumerate(UNITS):
            rows, units = [], []
            for u, n in enumerate(sizes):
                uuid += 1
                late = UNSEEN.get(p) == 'all' or (c, u) in UNSEEN.get(p, ())
                units.append(hc.ChangeRecord(uuid, LATE if late else BORN, n))
                for _ in range(n):
                    rows.append((rid, key_in(rng, p, KEY_SCALES[(p + 2 * c) % 4]),
                                 value_in(rng, VALUE_BOUNDS[(p + c) % 4], (p + c) % 3 == 0), rid))
                    rid += 1
            chunks.append((rows, units))
        parts.append(chunks)
    return parts


T_PARTS = make_t()


def t_visible(scn):
    out = []
    for chunks in T_PARTS:
        for rows, units in chunks:
            at = 0
            for u in units:
                if u.scn <= scn:
                    out.extend(rows[at:at + u.nrow])
                at += u.nrow
    return out


def make_s():
    rng = random.Random(S_OID)
    rows, rid = [], 5000000
    for p in range(NPARTS):
        for _ in range(S_CHUNKS[p] * S_CHUNK_ROWS):
            chunk = (rid - 5000000) // S_CHUNK_ROWS
            rows.append((rid, key_in(rng, p, KEY_SCALES[chunk % 4]), value_in(rng, VALUE_BOUNDS[chunk % 4], chunk % 2),
                         rid))
            rid += 1
    return rows


class UnseenTable(qf.Table):
    """T: each node's partitions of PLACES as versioned packets, one a chunk; DuckDB holds the
    rows the snapshot scn sees."""

    def __init__(self, scn):
        every = [r for chunks in T_PARTS for rows, _ in chunks for r in rows]
        super().__init__('t', T_OID, COLUMNS, SQL_COLUMNS, every, sql_rows=t_visible(scn),
                         split=lambda count, rows: PLACES[count])

    def load(self, loader, parts, timeout):
        loader.begin_load(self.oid, pool=hc.POOL_TRANS, pkey_cols=(), nlparts=1)
        for local, p in enumerate(parts):
            for c, (rows, units) in enumerate(T_PARTS[p]):
                chunk = hc.build_chunk(c + 1, self.columns, rows, 1024)
                loader.send(hc.ver_packet(self.oid, units, chunk, hc.CHTY_APPEND, pid=local)[0])
        loader.end_load(self.oid)
        loader.wait_response(self.oid, hc.RSP_LDD, timeout=timeout)


def s_split(count, rows):
    """Each node's partitions of PLACES, numbered on it as T's are; an empty partition gets no
    chunk, but the next one keeps its number."""
    return [[(local, [r for r in rows if part_of(r) == p]) for local, p in enumerate(mine)]
            for mine in PLACES[count]]


class SplitTable(qf.Table):
    def load(self, loader, parts, timeout):
        loader.begin_load(self.oid)
        for pid, rows in parts:
            if rows:
                loader.send_table(self.oid, hc.Table(self.columns, rows), S_CHUNK_ROWS, 1024, pid=pid)
        loader.end_load(self.oid)
        loader.wait_response(self.oid, hc.RSP_LDD, timeout=timeout)


V = ECol(3, Enc('int', 8, nulls=True))
K = ECol(2, Enc('int', 8, nulls=True))
ID = ECol(1, Enc('int', 8))


def filter_plan(oid, gran, ddop, dist, version):
    """SELECT id, k, v WHERE v % 3 <> 0: the filter's bits and the send gathering the rows they
    select, in one task."""
    p = pi.ExprPlan()
    pred = ENode(pi.OPT_NE, [ENode(pi.OPT_MOD, [V, ev.k_int(3, 8)], Enc('int', 8, nulls=True)), ev.k_int(0, 8)],
                 Enc('bv'))
    f = p.filter(oid, [ID, K, V], pred, out_relid=790, dist=dist)
    s = p.send_result([(oid, COLS)], gather_by=790, dist=dist)
    p.task([f, s], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, version=version)
    return p


def send_plan(oid, gran, ddop, dist, version):
    p = pi.ScanPlan()
    s = p.send_result([(oid, COLS)], dist=dist)
    p.task([s], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, version=version)
    return p


def expression_plan(oid, gran, ddop, dist, version):
    """SELECT id, k + v: an expression into a DRAM relation, sent by one core."""
    p = pi.ExprPlan()
    out = [ID, ENode(pi.OPT_ADD, [K, V], Enc('int', 8, nulls=True))]
    s = p.send_result([(777, [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True)])], is_base=0)
    e = p.expression(oid, [ID, K, V], out, out_relid=777, dist=dist)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM, version=version)
    return p


AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 2, True), (pi.AGG_SM, 3, True), (pi.AGG_MN, 3, True),
        (pi.AGG_MX, 2, True)]


def aggregation_plan(oid, gran, ddop, dist, version):
    p = pi.ScanPlan()
    cols = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(len(AGGS))]
    s = p.send_result([(785, cols)], is_base=0)
    fin = p.scalar_aggregation(781, cols, qf.final_aggs(AGGS), out_relid=785, is_base=0, idx=1, nftags=2)
    part = p.scalar_aggregation(oid, COLS, AGGS, out_relid=781, idx=0, nftags=2, dist=dist)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([part], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM, version=version)
    return p


TOPK = 15


def top_k_plan(oid, gran, ddop, dist, version):
    """The TOPK rows by k descending, id ascending: per core, then merged on one."""
    p = pi.ScanPlan()
    final = p.top_k((779, COLS), [(1, 1), (0, 2)], TOPK, is_base=0)
    per_core = p.top_k((oid, COLS), [(1, 1), (0, 2)], TOPK, out_relid=779, out_strg=pi.STRG_DRAM, merge=0,
                       dist=dist)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM, version=version)
    return p


GBY_AGGS = [(pi.AGG_SM, 3, True), (pi.AGG_CO, 3, False), (pi.AGG_MN, 1, True), (pi.AGG_MX, 3, True)]
GBY_IN = [pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64, nullable=True), pi.ResultCol(1, 64)]
GBY_TABLE = [pi.ResultCol(1, 64, nullable=True)] + [pi.ResultCol(2 + i, 64, nullable=True) for i in range(len(GBY_AGGS))]


def group_by_plan(oid, gran, ddop, dist, buckets, regroup):
    """SELECT k, SUM(v), COUNT(v), MIN(id), MAX(v) GROUP BY k: a hash group-by whose rows of keys
    finding no bucket are grouped again from its overflow relation (regroup) or sent."""
    p = pi.ScanPlan()
    sends = [p.send_result([(777, GBY_TABLE)], out_relid=900, is_base=0)]
    if not regroup:
        sends.append(p.send_result([(778, qf.renumbered(GBY_IN))], out_relid=901, is_base=0))
    g = p.group_by(oid, GBY_IN, [2], GBY_AGGS, buckets, ht_relid=777, spill_relid=778, dist=dist,
                   overflow=regroup, spill_rows=64)
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def gathered_plan(oid, gran, ddop, dist, consumer, buckets=4):
    """A filter (v % 3 <> 0) and a consumer of the rows its bits select, in one task: a group-by
    grouping its overflow again, a software partitioning, a partial aggregation or a top-k."""
    p = pi.ExprPlan()
    pred = ENode(pi.OPT_NE, [ENode(pi.OPT_MOD, [V, ev.k_int(3, 8)], Enc('int', 8, nulls=True)), ev.k_int(0, 8)],
                 Enc('bv'))
    f = p.filter(oid, [ID, K, V], pred, out_relid=790, dist=dist)
    if consumer == 'group-by':
        s = p.send_result([(777, GBY_TABLE)], out_relid=900, is_base=0)
        c = p.group_by(oid, GBY_IN, [2], GBY_AGGS, buckets, ht_relid=777, spill_relid=778, dist=dist,
                       overflow=True, spill_rows=64, gather_by=790)
    elif consumer == 'software partitioning':
        s = p.send_result([(786, COLS)], is_base=0)
        c = p.software_partition((oid, COLS), [1], 4, out_relid=786, dist=dist, gather_by=790)
    elif consumer == 'aggregation':
        cols = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(len(AGGS))]
        s = p.send_result([(781, cols)], is_base=0)
        c = p.scalar_aggregation(oid, COLS, AGGS, out_relid=781, dist=dist, gather_by=790)
    else:
        s = p.send_result([(779, COLS)], is_base=0)
        c = p.top_k((oid, COLS), [(1, 1), (0, 2)], TOPK, out_relid=779, out_strg=pi.STRG_DRAM, merge=0, dist=dist,
                    gather_by=790)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f, c], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def split_plan(oid, gran, ddop, dist):
    """The rows split by k into 4 partitions as the read kind reads them, then sent."""
    p = pi.ScanPlan()
    s = p.send_result([(786, COLS)], is_base=0)
    split = p.software_partition((oid, COLS), [1], 4, out_relid=786, dist=dist)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([split], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def regrouped(rows):
    """The group-by's table rows and sent spilled rows (k, v, id) folded into one row a key."""
    rows = [r if len(r) == 5 else (r[0], r[1], int(r[1] is not None), r[2], r[1]) for r in rows]
    return qf.folded_groups(rows, 1, GBY_AGGS)


RING_PROJ = [('p', 1), ('b', 1), ('b', 3)]
RING_AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 1, True), (pi.AGG_CO, 3, False), (pi.AGG_SM, 3, True)]


def join_ring_plan(build_oid, probe_oid, ddop, outer):
    """SELECT count(*), sum(p.id), count(b.v), sum(b.v) FROM p [LEFT] JOIN b ON p.k = b.k: the join
    of each partition into a DMEM ring of two small tiles, read by a partial aggregation of the
    same task; the final one adds up the cores' rows."""
    p = pi.ScanPlan()
    cols = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(len(RING_AGGS))]
    s = p.send_result([(785, cols)], is_base=0)
    fin = p.scalar_aggregation(782, cols, qf.final_aggs(RING_AGGS), out_relid=785, is_base=0, idx=1, nftags=2)
    b = p.join_build(build_oid, COLS, [2], planned_rows=64, bucket_bits=4, buckets=16)
    j = p.join_probe(probe_oid, COLS, [(2, 2)], RING_PROJ, out_relid=781, out_strg=pi.STRG_DMEM, out_rows=64,
                     n_tiles=2, outer=outer, bucket_bits=4, buckets=16)
    ring = [pi.ResultCol(k + 1, 64, nullable=side == 'b') for k, (side, _) in enumerate(RING_PROJ)]
    part = p.scalar_aggregation(781, ring, RING_AGGS, out_relid=782, idx=0, nftags=2, tile_rows=64,
                                in_strg=pi.STRG_DMEM, is_base=0)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([b, j, part], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def expression_ring_plan(oid, ddop):
    """The TOPK rows (k + v, id) by k + v descending, id ascending: an expression read chunk by
    chunk into a DMEM ring, a top-k of the same task over it, the final one on one core."""
    p = pi.ExprPlan()
    ring = [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 64)]
    final = p.top_k((779, ring), [(0, 1), (1, 2)], TOPK, is_base=0)
    e = p.expression(oid, [ID, K, V], [ENode(pi.OPT_ADD, [K, V], Enc('int', 8, nulls=True)), ID], out_relid=780,
                     out_strg=pi.STRG_DMEM, tile_rows=256, cnkv=256)
    per_core = p.top_k((780, ring), [(0, 1), (1, 2)], TOPK, out_relid=779, out_strg=pi.STRG_DRAM,
                       in_strg=pi.STRG_DMEM, is_base=0, cnkv=256, tile_rows=256)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e, per_core], gran=pi.GRAN_CHUNK, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


class ReadKindsUnseenPartitionsTest(qf.QueryCase):
    CORES = 4
    SCN = SCN

    @classmethod
    def tables(cls):
        return [UnseenTable(cls.SCN), SplitTable('s', S_OID, COLUMNS, SQL_COLUMNS, make_s(), split=s_split)]

    def times(self, dist, ddop):
        return self.cores if dist == pi.DIST_REPLICATED and ddop == pi.DDOP_ALL else 1

    def check_scans(self):
        for name, gran, ddop, dist, version in READS:
            n = self.times(dist, ddop)
            rep = ' UNION ALL '.join(['SELECT * FROM {t}'] * n)
            for table in ('t', 's'):
                oid = T_OID if table == 't' else S_OID
                src = f'({rep.format(t=table)})'
                cases = [('send', send_plan, f'SELECT id, k, v FROM {src}')]
                if version == 2:
                    cases.append(('expression', expression_plan, f'SELECT id, k + v FROM {src}'))
                if version == 2 and gran != pi.GRAN_REL:
                    # A filter's bits describe chunk windows: a whole read does not gather by them.
                    cases.append(('filter', filter_plan, f'SELECT id, k, v FROM {src} WHERE v % 3 <> 0'))
                if version == 2:
                    cases.append(('aggregation', aggregation_plan,
                                  f'SELECT COUNT(*), SUM(k), SUM(v), MIN(v), MAX(k) FROM {src}'))
                for what, plan_of, sql in cases:
                    with self.subTest(what, table=table, read=name):
                        plan = plan_of(oid, gran, ddop, dist, version)
                        if what == 'aggregation':
                            got = [qf.folded(self.run_plan(plan), qf.final_aggs(AGGS))]
                            self.assertEqual(got, self.ask(sql))
                        else:
                            self.assert_query(plan, sql)
                if version == 2:
                    with self.subTest('top-k', table=table, read=name):
                        got = sorted(self.run_plan(top_k_plan(oid, gran, ddop, dist, version)),
                                     key=lambda r: (r[1] is not None, r[1], -r[0]), reverse=True)[:TOPK]
                        want = self.ask(f'SELECT id, k, v FROM {src} ORDER BY k DESC NULLS LAST, id LIMIT {TOPK}')
                        self.assertEqual(got, want)

    def check_groups(self):
        for name, gran, ddop, dist, version in READS:
            if version != 2:
                continue
            n = self.times(dist, ddop)
            rep = ' UNION ALL '.join(['SELECT * FROM {t}'] * n)
            for table in ('t', 's'):
                oid = T_OID if table == 't' else S_OID
                src = f'({rep.format(t=table)})'
                with self.subTest('software partitioning', table=table, read=name):
                    self.assert_query(split_plan(oid, gran, ddop, dist), f'SELECT id, k, v FROM {src}')
                want = self.ask(f'SELECT k, SUM(v), COUNT(v), MIN(id), MAX(v) FROM {src} GROUP BY k')
                # Few buckets: most keys spill, grouped again from the overflow; many: none spill,
                # and the table is sent.
                for buckets, regroup in ((4, True), (2048, False)):
                    with self.subTest('group-by', table=table, read=name, buckets=buckets, regroup=regroup):
                        got = regrouped(self.run_plan(group_by_plan(oid, gran, ddop, dist, buckets, regroup)))
                        qf.assert_same_rows(self, got, want, 'groups')

    def check_gathered(self):
        for name, gran, ddop, dist, version in READS:
            if version != 2 or gran == pi.GRAN_REL:
                continue
            n = self.times(dist, ddop)
            rep = ' UNION ALL '.join(['SELECT * FROM {t}'] * n)
            for table in ('t', 's'):
                oid = T_OID if table == 't' else S_OID
                src = f'({rep.format(t=table)}) WHERE v % 3 <> 0'
                with self.subTest('gathered group-by', table=table, read=name):
                    got = regrouped(self.run_plan(gathered_plan(oid, gran, ddop, dist, 'group-by')))
                    want = self.ask(f'SELECT k, SUM(v), COUNT(v), MIN(id), MAX(v) FROM {src} GROUP BY k')
                    qf.assert_same_rows(self, got, want, 'groups')
                with self.subTest('gathered software partitioning', table=table, read=name):
                    self.assert_query(gathered_plan(oid, gran, ddop, dist, 'software partitioning'),
                                      f'SELECT id, k, v FROM {src}')
                with self.subTest('gathered aggregation', table=table, read=name):
                    got = [qf.folded(self.run_plan(gathered_plan(oid, gran, ddop, dist, 'aggregation')),
                                     qf.final_aggs(AGGS))]
                    self.assertEqual(got, self.ask(f'SELECT COUNT(*), SUM(k), SUM(v), MIN(v), MAX(k) FROM {src}'))
                with self.subTest('gathered top-k', table=table, read=name):
                    got = sorted(self.run_plan(gathered_plan(oid, gran, ddop, dist, 'top-k')),
                                 key=lambda r: (r[1] is not None, r[1], -r[0]), reverse=True)[:TOPK]
                    want = self.ask(f'SELECT id, k, v FROM {src} ORDER BY k DESC NULLS LAST, id LIMIT {TOPK}')
                    self.assertEqual(got, want)

    def check_bloom(self):
        """A filter of the build side's keys per partition applied to the same partition of the
        probe side, by partitions on one core, the filters passed in the task's ring: one bit a
        visible probe row of each partition both sides have rows in (one side's partition with
        no row the snapshot sees is skipped, as a missing one is), set at least where the row
        has a partner (CRC-32 may set others)."""
        rows = {'t': (T_OID, self.table(T_OID).sql_rows), 's': (S_OID, self.table(S_OID).rows)}
        key = pi.ResultCol(2, 64, nullable=True)
        for build, probe in (('t', 's'), ('s', 't'), ('t', 't')):
            (b_oid, b_rows), (p_oid, p_rows) = rows[build], rows[probe]
            keys = {(part_of(r), r[1]) for r in b_rows}
            p_rows = [r for r in p_rows if part_of(r) in {p for p, _ in keys}]
            with self.subTest('bloom filter', build=build, probe=probe):
                self.run_plan(pi.bloom_filter_plan(b_oid, p_oid, [key], 8192, [('crc32', 0, 13)]))
                bits = [r[0] for host in self.hosts for pk in host.results(self.qid) for r in pk.rows]
                self.assertEqual(len(bits), len(p_rows), 'a bit a visible probe row')
                partners = sum((part_of(r), r[1]) in keys for r in p_rows)
                self.assertGreaterEqual(sum(bits), partners, 'probe rows with a partner and no bit')
                self.assertLessEqual(sum(bits), partners + len(p_rows) // 10, 'bits of rows with no partner')

    def check_rings(self):
        for build, probe in (('t', 's'), ('s', 't'), ('t', 't')):
            oids = {'t': T_OID, 's': S_OID}
            for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
                sql = f'SELECT count(*), sum(p.id), count(b.v), sum(b.v) FROM {probe} p {join} {build} b ON p.k = b.k'
                for ddop in (pi.DDOP_ALL, pi.DDOP_ONE):
                    with self.subTest('join into a ring', build=build, probe=probe, join=join, ddop=ddop):
                        plan = join_ring_plan(oids[build], oids[probe], ddop, outer)
                        self.assertEqual([qf.folded(self.run_plan(plan), qf.final_aggs(RING_AGGS))], self.ask(sql))
        for table, oid in (('t', T_OID), ('s', S_OID)):
            for ddop in (pi.DDOP_ALL, pi.DDOP_ONE):
                with self.subTest('expression into a ring', table=table, ddop=ddop):
                    got = sorted(self.run_plan(expression_ring_plan(oid, ddop)),
                                 key=lambda r: (r[0] is not None, r[0], -r[1]), reverse=True)[:TOPK]
                    want = self.ask(f'SELECT k + v, id FROM {table} ORDER BY k + v DESC NULLS LAST, id LIMIT {TOPK}')
                    self.assertEqual(got, want)

    def check_split_then_group(self):
        """SELECT k, sum(v), count(*), sum(id), count(v) GROUP BY k through a software partitioning
        into a DRAM relation read partition by partition by a group-by that groups its overflow
        again."""
        cols = [pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64, nullable=True), pi.ResultCol(1, 64),
                pi.ResultCol(3, 64, nullable=True),
                pi.ResultCol(1, 64)]
        in_cols = [pi.ResultCol(k + 1, 64, nullable=k in (0, 1, 3)) for k in range(5)]
        for table, oid in (('t', T_OID), ('s', S_OID)):
            with self.subTest('partitioned, then grouped', table=table):
                got = qf.summed_groups(self.run_plan(qf.spilling_group_by_plan(oid, cols, in_cols, 256)))
                qf.assert_same_rows(self, got, self.ask(
                    f'SELECT k, sum(v), count(*), sum(id), count(v) FROM {table} GROUP BY k'), 'groups')

    def join_plan(self, build_oid, probe_oid, ddop, gathered=False, **kw):
        """A hash join by partition; gathered: its probe rows those a filter of the task selects
        (v % 3 <> 0)."""
        p = pi.ExprPlan()
        ops = [p.join_build(build_oid, COLS, [2], planned_rows=256, bucket_bits=6, buckets=64)]
        if gathered:
            pred = ENode(pi.OPT_NE, [ENode(pi.OPT_MOD, [V, ev.k_int(3, 8)], Enc('int', 8, nulls=True)), ev.k_int(0, 8)],
                 Enc('bv'))
            ops.append(p.filter(probe_oid, [ID, K, V], pred, out_relid=790))
        ops.append(p.join_probe(probe_oid, COLS, [(2, 2)], bucket_bits=6, buckets=64,
                                gather_by=790 if gathered else None, **kw))
        p.task(ops, gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_NETWORK)
        return p

    def check_joins(self):
        t, s = self.table(T_OID).sql_rows, self.table(S_OID).rows
        for build, probe in (('t', 's'), ('s', 't'), ('t', 't')):
            rows = {'t': (T_OID, t), 's': (S_OID, s)}
            (b_oid, b_rows), (p_oid, p_rows) = rows[build], rows[probe]
            for gathered in (False, True):
                probe_rows = [r for r in p_rows if not gathered or r[2] is not None and r[2] % 3 != 0]
                for kind, kw, want in jk.joined(b_rows, probe_rows):
                    for ddop in (pi.DDOP_ALL, pi.DDOP_ONE):
                        with self.subTest(build=build, probe=probe, join=kind, ddop=ddop, gathered=gathered):
                            got = self.run_plan(self.join_plan(b_oid, p_oid, ddop, gathered, **kw))
                            qf.assert_same_rows(self, got, want, kind)

    def run_all(self, count, cores):
        self.cores = cores
        self.start_nodes(count, cores=cores)
        self.check_scans()
        self.check_groups()
        self.check_gathered()
        self.check_bloom()
        self.check_joins()
        self.check_rings()
        self.check_split_then_group()

    def test_one_node(self):
        self.run_all(1, self.CORES)

    def test_one_node_one_core(self):
        self.run_all(1, 1)

    def test_three_nodes(self):
        self.run_all(3, self.CORES)


class NoRowVisibleTest(ReadKindsUnseenPartitionsTest):
    """The same queries at a snapshot before every unit of T: T holds no row for them."""
    SCN = BORN - 1

    def test_one_node_one_core(self):
        self.skipTest('one node of four cores reads every partition empty already')

    def test_three_nodes(self):
        self.skipTest('one node of four cores reads every partition empty already')


if __name__ == '__main__':
    unittest.main()
