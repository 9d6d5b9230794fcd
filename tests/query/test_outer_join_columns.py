"""The build side's columns of every width as a hash join hands them on, against DuckDB.

b (id, k, s, w, h, t) and p (id, k): s padded strings, w 8-byte, h 2-byte and t 1-byte integers.
Both sides lie in four partitions by k (partition 3 of b empty), each of several chunks; s and w
flag NULLs only in the chunks that hold one, h and t never. Probe keys miss the build's often and
NULL keys meet nothing (but each other under <=>), so a left join extends many probe rows with
NULL build columns, whatever the build chunks say of NULLs. bf holds strings in chunks of padded
forms of their own. The join's rows of every kind go to the host, to a DRAM relation a later task
sends, or to a scalar aggregation, a group-by, a top-k or an expression of the join's own task;
over three nodes both sides are split and exchanged, or the build side broadcast. Tables of one
bucket and joins without keys too. One node of 6 worker cores (more than the partitions) unless
three.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf
from key_forms import BINARY, MAXS, Padded
from expr_values import k_int
from plan_image import ECol, Enc, ENode

PARTS = 4
BUILD_OID, PROBE_OID, FORMS_OID, NODE1_OID, GAP_OID = 5961, 5962, 5963, 5964, 5965
RING, PARTIAL, FINAL = 831, 832, 835
HT_REL, SPILL_REL, HT_OUT, SPILL_OUT = 836, 837, 938, 939
SPLIT_B, SPLIT_P = 842, 843
NPARTS, NBITS = 6, 3
SLOT = 6
STRINGS = ['', 'a', 'ab ', 'hello', 'zz', ' q', 'xyzxyz']

B_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True),
          pi.ResultCol(3, 8 * (SLOT + pi.PVAR_LENGTH_BYTES), nullable=True, padded=True),
          pi.ResultCol(4, 64, nullable=True), pi.ResultCol(5, 16), pi.ResultCol(6, 8)]
P_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 32), pi.ResultCol(4, 32),
          pi.ResultCol(5, 32), pi.ResultCol(6, 32)]
TOPK_MAX, TOPK_MIN = 1, 2   # a top-k key's direction
PVAR = Enc('pvar', maxw=SLOT, nulls=True, charset=hc.CHARSET_UTF8MB4)
SQL_NAMES = {1: 'id', 2: 'k', 3: 's', 4: 'w', 5: 'h', 6: 't'}


def make_build(n, keys, seed):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        k = None if rng.random() < 0.05 else rng.randrange(keys)
        part = 0 if k is None else k % PARTS
        if part == 3:
            k += 1      # partition 3 of b is empty
            part = k % PARTS
        s = None if part == 1 and rng.random() < 0.3 else rng.choice(STRINGS)
        wide = [-2**63, 2**63 - 1, 0, -1, rng.randrange(-10**12, 10**12)]
        w = None if part == 2 and rng.random() < 0.3 else rng.choice(wide)
        rows.append((i, k, s, w, rng.choice([-2**15, 2**15 - 1, rng.randrange(-999, 999)]),
                     rng.choice([-128, 127, rng.randrange(-99, 99)])))
    return rows


def make_forms(n, keys, seed):
    """Rows (id, k, s) whose s chunks each come in their own padded form (slot and length widths)."""
    rng = random.Random(seed)
    pool = STRINGS + ['hello world', 'abcdefghijkl']
    return [(i, None if rng.random() < 0.05 else rng.randrange(keys), None if rng.random() < 0.1 else rng.choice(pool))
            for i in range(n)]


def make_probe(n, keys, seed):
    rng = random.Random(seed)
    return [(100000 + i, None if rng.random() < 0.05 else rng.randrange(keys), 0, 0, 0, 0) for i in range(n)]


def by_key(count, rows):
    """Each node's share (rows dealt round the nodes) in partitions by the key; the exchanged
    joins split the rows again themselves."""
    def part(r):
        return 0 if r[1] is None else r[1] % PARTS
    return [[(p, [r for i, r in enumerate(rows) if i % count == node and part(r) == p]) for p in range(PARTS)]
            for node in range(count)]


def join_plan(proj, outer, ddop, out_relid=961, out_strg=pi.STRG_NETWORK, planned_rows=256, bucket_bits=6,
              **kw):
    p = pi.ScanPlan()
    b = p.join_build(BUILD_OID, B_COLS, [2], planned_rows=planned_rows, bucket_bits=bucket_bits,
                     buckets=1 << bucket_bits)
    j = p.join_probe(PROBE_OID, P_COLS[:2], [(2, 2)], proj, outer=outer, bucket_bits=bucket_bits,
                     buckets=1 << bucket_bits, out_relid=out_relid, out_strg=out_strg, **kw)
    return p, b, j


def on_node_1(count, rows):
    """The rows on node 1 alone, in partitions by the key; the other nodes hold none."""
    return by_key(1, rows) + [[] for _ in range(count - 1)]


def exchanged_join(ndpu, proj, bcast, build_oid=BUILD_OID, **kw):
    """p JOIN b on k, both sides split by the key's hash into NPARTS partitions on every core of
    every node: with bcast, b's partitions go to every node and p's stay in the node's memory,
    else each partition of both goes to one node; each node builds and probes what it has."""
    p = pi.ScanPlan(ndpu=ndpu)
    buckets = 1 << 6
    b = p.join_build(SPLIT_B, B_COLS, [2], planned_rows=256, bucket_bits=6, buckets=buckets, is_base=0,
                     stbitpos=NBITS, in_strg=pi.STRG_NETWORK)
    probe_strg = pi.STRG_DRAM if bcast else pi.STRG_NETWORK
    j = p.join_probe(SPLIT_P, P_COLS[:2], [(2, 2)], proj, bucket_bits=6, buckets=buckets, is_base=0,
                     stbitpos=NBITS, in_strg=probe_strg, **kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, ip_strg=(pi.STRG_NETWORK, probe_strg),
           op_strg=pi.STRG_NETWORK, version=2)
    sides = ((build_oid, B_COLS, SPLIT_B, pi.STRG_NETWORK, pi.DEST_BCAST if bcast else pi.DEST_UCAST),
             (PROBE_OID, P_COLS[:2], SPLIT_P, probe_strg, pi.DEST_RDBMS if bcast else pi.DEST_UCAST))
    for oid, cols, relid, strg, dest in sides:
        s = p.software_partition((oid, cols), [1], NPARTS, out_relid=relid, nbits=NBITS, out_strg=strg,
                                 **({} if dest == pi.DEST_RDBMS else dict(dest=dest)))
        if dest == pi.DEST_RDBMS:
            p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        else:
            p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=dest)
    return p


class OuterJoinColumnsTest(qf.QueryCase):
    CORES = 6
    WAIT = 60.0
    FIRST_QID = 9900

    @classmethod
    def tables(cls):
        nullable_per_chunk = qf.PerChunk(lambda nulls: hc.IntegerColumn(8, nullable=nulls))
        padded_per_chunk = qf.PerChunk(lambda nulls: hc.PaddedColumn(SLOT, nullable=nulls))
        b_cols = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), padded_per_chunk, nullable_per_chunk,
                  hc.IntegerColumn(2), hc.IntegerColumn(1)]
        p_cols = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True)] + [hc.IntegerColumn(4)] * 4
        b_sql = [orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER'), orc.Column('s', 'VARCHAR'),
                 orc.Column('w', 'BIGINT'), orc.Column('h', 'SMALLINT'), orc.Column('t', 'TINYINT')]
        p_sql = [orc.Column(SQL_NAMES[c], 'INTEGER') for c in range(1, 7)]
        build = make_build(400, 60, 7)
        return [qf.Table('b', BUILD_OID, b_cols, b_sql, build, split=by_key, rows_per_chunk=30),
                qf.Table('b1', NODE1_OID, b_cols, b_sql, build, split=on_node_1, rows_per_chunk=30),
                qf.Table('bf', FORMS_OID, [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), Padded(BINARY)],
                         b_sql[:3], make_forms(400, 60, 9), split=by_key, rows_per_chunk=30),
                qf.Table('pg', GAP_OID, p_cols, p_sql,
                         [r for r in make_probe(500, 100, 8) if r[1] is None or r[1] % PARTS != 1], split=by_key,
                         rows_per_chunk=45),
                qf.Table('p', PROBE_OID, p_cols, p_sql, make_probe(500, 100, 8), split=by_key,
                         rows_per_chunk=45)]

    def setUp(self):
        super().setUp()
        if 'three_nodes' not in self._testMethodName:
            self.start_nodes(1)

    def test_build_columns_sent_from_every_join_kind(self):
        """Each kind's rows sent to the host from the join, NULL-safe ones among them: the build
        columns of a matched row as stored, of a probe row without a partner NULL."""
        bproj = [('b', 1), ('b', 3), ('b', 4), ('b', 5), ('b', 6)]
        proj = [('p', 1)] + bproj
        cols = lambda pr: ', '.join(f'{s}.{SQL_NAMES[c]}' for s, c in pr)
        eq, nseq = 'p.k = b.k', 'p.k IS NOT DISTINCT FROM b.k'
        rso_select = ', '.join(['p.id'] + ['NULL'] * (len(bproj) - 1))
        cases = [
            ('inner', dict(proj=proj), f'SELECT {cols(proj)} FROM p JOIN b ON {eq}'),
            ('inner, NULL-safe', dict(proj=proj, opts=[pi.OPT_NSEQ]), f'SELECT {cols(proj)} FROM p JOIN b ON {nseq}'),
            ('outer type 1', dict(proj=proj, outer=1), f'SELECT {cols(proj)} FROM p LEFT JOIN b ON {eq}'),
            ('outer type 1, NULL-safe', dict(proj=proj, outer=1, opts=[pi.OPT_NSEQ]),
             f'SELECT {cols(proj)} FROM p LEFT JOIN b ON {nseq}'),
            ('outer type 2', dict(proj=proj, outer=2), f'SELECT {cols(proj)} FROM p JOIN b ON {eq}'),
            ('semi join, build type 0', dict(proj=bproj, semi=1, semi_type=0),
             f'SELECT {cols(bproj)} FROM b WHERE EXISTS (SELECT 1 FROM p WHERE {eq})'),
            ('semi join, build type 0, NULL-safe', dict(proj=bproj, semi=1, semi_type=0, opts=[pi.OPT_NSEQ]),
             f'SELECT {cols(bproj)} FROM b WHERE EXISTS (SELECT 1 FROM p WHERE {nseq})'),
            ('semi join, build type 1', dict(proj=[('p', 1)], semi=1, semi_type=1),
             f'SELECT p.id FROM p WHERE EXISTS (SELECT 1 FROM b WHERE {eq})'),
            # The build rows with a partner, then each probe row without one as (p.id, NULL ...).
            ('right semi outer', dict(proj=bproj, semi=2, rso_map=[1] + [-1] * (len(bproj) - 1)),
             f'SELECT {cols(bproj)} FROM b WHERE EXISTS (SELECT 1 FROM p WHERE {eq}) '
             f'UNION ALL SELECT {rso_select} FROM p WHERE NOT EXISTS (SELECT 1 FROM b WHERE {eq})'),
        ]
        for name, kw, sql in cases:
            n = len(kw['proj'])
            kinds = (['int', 'int', 'str', 'int', 'int', 'int'] if n == 6 else
                     ['int', 'str', 'int', 'int', 'int'] if n == 5 else ['int'])
            want = self.ask(sql, kinds)
            self.assertGreater(len(want), 100)
            for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                for planned, bits in ((256, 6), (24, 4)):
                    with self.subTest(name, ddop=ddop, planned=planned):
                        p, b, j = join_plan(outer=kw.get('outer', 0), ddop=ddop, planned_rows=planned, bucket_bits=bits,
                                            **{k: v for k, v in kw.items() if k != 'outer'})
                        p.task([b, j], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_NETWORK, version=2)
                        got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in self.run_plan(p)]
                        qf.assert_same_rows(self, got, want, name)

    def test_aggregates_of_build_columns_in_the_join_task(self):
        """count(*) (of a constant and of all rows), count and MIN/MAX of b.w and b.s, SUM/MIN/MAX
        of b.h and b.t: the join's rows through a DMEM ring to a partial aggregation of its task,
        then a final one."""
        aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_CO, 4, False), (pi.AGG_MN, 4, True), (pi.AGG_MX, 4, True),
                (pi.AGG_SM, 5, True), (pi.AGG_MN, 5, True), (pi.AGG_MX, 6, True), (pi.AGG_CO, 3, False),
                (pi.AGG_CO, 2, False), (pi.AGG_MN, 3, True, PVAR), (pi.AGG_MX, 3, True, PVAR),
                (pi.AGG_COSTR, 3, False)]
        sql = ('SELECT count(*), count(b.w), min(b.w), max(b.w), sum(b.h), min(b.h), max(b.t), count(b.s), '
               'count(b.id), min(b.s), max(b.s), count(*) FROM p {join} b ON p.k = b.k')
        kinds = ['int'] * 9 + ['str', 'str', 'int']
        proj = [('p', 1), ('b', 1), ('b', 3), ('b', 4), ('b', 5), ('b', 6)]
        ring_rows = 64
        for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
            want = self.ask(sql.format(join=join), kinds)
            for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                for planned, bits in ((256, 6), (24, 4)):
                    with self.subTest(join=join, ddop=ddop, planned=planned):
                        p, b, j = join_plan(proj, outer, ddop, out_relid=RING, out_strg=pi.STRG_DMEM,
                                            planned_rows=planned, bucket_bits=bits, out_rows=ring_rows, n_tiles=2)
                        cols = [pi.ResultCol(k + 1, 64, nullable=True) if len(agg) < 4 else
                                pi.ResultCol(k + 1, agg[3].bits(), True, enc=agg[3]) for k, agg in enumerate(aggs)]
                        s = p.send_result([(FINAL, cols)], is_base=0, vbsz=4096)
                        # The cores' counts of all rows added up as the other counts are.
                        finals = qf.final_aggs([(pi.AGG_CO, *agg[1:]) if agg[0] == pi.AGG_COSTR else agg
                                                for agg in aggs])
                        fin = p.scalar_aggregation(PARTIAL, cols, finals, out_relid=FINAL, is_base=0, idx=1, nftags=2)
                        ring = [pi.ResultCol(1, 32)] + [
                            pi.ResultCol(i + 2, c.width, nullable=True, padded=c.padded)
                            for i, c in enumerate(B_COLS[:1] + B_COLS[2:])]
                        part = p.scalar_aggregation(RING, ring, aggs, out_relid=PARTIAL, idx=0, nftags=2,
                                                    tile_rows=ring_rows, in_strg=pi.STRG_DMEM, is_base=0)
                        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
                        p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
                        p.task([b, j, part], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM, version=2)
                        got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in self.run_plan(p)]
                        self.assertEqual(got, want)

    def test_groups_of_build_columns_in_the_join_task(self):
        """GROUP BY b.w (8-byte) over the join's rows in its own task, with few buckets so
        that rows spill: a left join's probe rows without a partner group under NULL."""
        ring = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, B_COLS[2].width, True,
                padded=True), pi.ResultCol(4, 64, nullable=True)]
        proj = [('p', 1), ('b', 1), ('b', 3), ('b', 4)]
        aggs = [(pi.AGG_CO, 1, False), (pi.AGG_CO, 2, False), (pi.AGG_SM, 2, True)]
        ring_rows = 64
        for key, name, kind in ((4, 'w', 'int'),):
            key_col = ring[key - 1]
            ht_cols = [pi.ResultCol(1, key_col.width, True, padded=key_col.padded), pi.ResultCol(2, 64),
                       pi.ResultCol(3, 64), pi.ResultCol(4, 64, nullable=True)]
            for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
                want = sorted(self.ask(f'SELECT b.{name}, count(p.id), count(b.id), sum(b.id) FROM p {join} b '
                                       f'ON p.k = b.k GROUP BY b.{name}', [kind, 'int', 'int', 'int']), key=repr)
                for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                    for buckets in (4096, 16):
                        with self.subTest(key=name, join=join, ddop=ddop, buckets=buckets):
                            p, b, j = join_plan(proj, outer, ddop, out_relid=RING, out_strg=pi.STRG_DMEM,
                                                out_rows=ring_rows, n_tiles=2)
                            s_ht = p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0, vbsz=4096)
                            s_sp = p.send_result([(SPILL_REL, ring)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)
                            g = p.group_by(RING, ring, [key], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL,
                                           radix=(0, buckets.bit_length() - 1), op_tiles=1, tile_rows=ring_rows,
                                           n_tiles=2, in_strg=pi.STRG_DMEM, is_base=0)
                            p.task([s_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1,
                                   op_strg=pi.STRG_NETWORK)
                            p.task([s_sp], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1,
                                   op_strg=pi.STRG_NETWORK)
                            p.task([b, j, g], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM, version=2)
                            end, packets = self.send_plan(p)
                            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                            dec = lambda x: x.decode() if isinstance(x, bytes) else x
                            tables = [tuple(map(dec, r)) for pk in packets if pk.rel_oid == HT_OUT for r in pk.rows]
                            spilled = [tuple(map(dec, r)) for pk in packets if pk.rel_oid == SPILL_OUT for r in pk.rows]
                            rows = tables + [(r[key - 1], 1, int(r[1] is not None), r[1]) for r in spilled]
                            self.assertEqual(sorted(qf.summed_groups(rows), key=repr), want)

    def test_top_rows_of_the_join_in_its_task(self):
        """ORDER BY b.w (or b.s), p.id, b.id LIMIT k, both directions, over the join's rows by a
        top-k of the join's task, a final top-k on one core: a NULL (a probe row without a
        partner in the left join, or a build row's own) is the least value."""
        ring = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 64, nullable=True),
                pi.ResultCol(4, 16, nullable=True), pi.ResultCol(5, B_COLS[2].width, True, padded=True)]
        proj = [('p', 1), ('b', 1), ('b', 4), ('b', 5), ('b', 3)]
        kinds = ['int'] * 4 + ['str']
        top_rel = 841
        for by, at in (('w', 2), ('s', 4)):
            for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
                for how, order in ((TOPK_MIN, 'ASC NULLS FIRST'), (TOPK_MAX, 'DESC NULLS LAST')):
                    for k in (10, 150):
                        want = self.ask(f'SELECT p.id, b.id, b.w, b.h, b.s FROM p {join} b ON p.k = b.k '
                                        f'ORDER BY b.{by} {order}, p.id, b.id NULLS FIRST LIMIT {k}', kinds)
                        for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                            with self.subTest(by=by, join=join, order=order, k=k, ddop=ddop):
                                p, b, j = join_plan(proj, outer, ddop, out_relid=RING, out_strg=pi.STRG_DMEM,
                                                    out_rows=64, n_tiles=2)
                                keys = [(at, how), (0, TOPK_MIN), (1, TOPK_MIN)]
                                final = p.top_k((top_rel, ring), keys, k, is_base=0)
                                per_core = p.top_k((RING, ring), keys, k, out_relid=top_rel, out_strg=pi.STRG_DRAM,
                                                   in_strg=pi.STRG_DMEM, is_base=0, tile_rows=64)
                                p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1,
                                       op_strg=pi.STRG_NETWORK)
                                p.task([b, j, per_core], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM,
                                       version=2)
                                end, packets = self.send_plan(p)
                                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                                 self.node.tail())
                                got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r)
                                       for pk in packets for r in pk.rows]
                                self.assertEqual(got, want)

    def test_exchanged_joins_on_three_nodes(self):
        """Both sides split and sent by partition between three nodes, or the build side
        broadcast: every join kind's rows with the build columns of every width; also with the
        build side on node 1 alone, the other nodes splitting none of it."""
        self.start_nodes(3)
        bproj = [('b', 1), ('b', 3), ('b', 4), ('b', 5), ('b', 6)]
        proj = [('p', 1)] + bproj
        sel = ', '.join(f'{s}.{SQL_NAMES[c]}' for s, c in proj)
        bsel = ', '.join(f'b.{SQL_NAMES[c]}' for _, c in bproj)
        cases = [('inner', dict(proj=proj), f'SELECT {sel} FROM p JOIN b ON p.k = b.k'),
                 ('outer type 1', dict(proj=proj, outer=1), f'SELECT {sel} FROM p LEFT JOIN b ON p.k = b.k'),
                 ('outer type 1, NULL-safe', dict(proj=proj, outer=1, opts=[pi.OPT_NSEQ]),
                  f'SELECT {sel} FROM p LEFT JOIN b ON p.k IS NOT DISTINCT FROM b.k'),
                 ('semi join, build type 0, NULL-safe', dict(proj=bproj, semi=1, semi_type=0, opts=[pi.OPT_NSEQ]),
                  f'SELECT {bsel} FROM b WHERE EXISTS (SELECT 1 FROM p WHERE p.k IS NOT DISTINCT FROM b.k)')]
        for name, kw, sql in cases:
            kinds = (['int'] if len(kw['proj']) == 6 else []) + ['int', 'str', 'int', 'int', 'int']
            want = self.ask(sql, kinds)
            for bcast in (False, True):
                for build_oid in (BUILD_OID, NODE1_OID):
                    if bcast and kw.get('semi'):
                        continue    # each node would claim a build row its probe rows meet
                    with self.subTest(name, broadcast=bcast, build=build_oid):
                        plan = exchanged_join(3, bcast=bcast, build_oid=build_oid, **kw)
                        got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in self.run_plan(plan)]
                        qf.assert_same_rows(self, got, want, name)

    def test_expressions_over_the_join_in_its_task(self):
        """b.h + b.t, b.h - p.id, CASE WHEN b.w IS NULL THEN 1 ELSE 2 END and b.s passed through,
        computed by an expression of the join's task over its rows and sent: a NULL-extended
        row's build columns are NULL in every expression."""
        i4, i4n, i8n, i2n, i1n = (Enc('int', 4), Enc('int', 4, nulls=True), Enc('int', 8, nulls=True),
                                  Enc('int', 2, nulls=True), Enc('int', 1, nulls=True))
        proj = [('p', 1), ('b', 3), ('b', 4), ('b', 5), ('b', 6)]
        ins = [ECol(1, i4), ECol(2, PVAR), ECol(3, i8n), ECol(4, i2n), ECol(5, i1n)]
        outs = [ECol(1, i4), ENode(pi.OPT_ADD, [ECol(4, i2n), ECol(5, i1n)], i4n),
                ENode(pi.OPT_SUB, [ECol(4, i2n), ECol(1, i4)], i8n),
                ENode(pi.OPT_CASE, [ENode(pi.OPT_IS_NULL, [ECol(3, i8n)], Enc('bv')), k_int(1, 8), k_int(2, 8)],
                      Enc('int', 8)),
                ECol(2, PVAR)]
        for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
            want = self.ask(f'SELECT p.id, b.h::INTEGER + b.t, b.h::BIGINT - p.id, '
                            f'CASE WHEN b.w IS NULL THEN 1 ELSE 2 END, b.s '
                            f'FROM p {join} b ON p.k = b.k', ['int'] * 4 + ['str'])
            for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                with self.subTest(join=join, ddop=ddop):
                    p = pi.ExprPlan()
                    b = p.join_build(BUILD_OID, B_COLS, [2], planned_rows=256, bucket_bits=6, buckets=64)
                    j = p.join_probe(PROBE_OID, P_COLS[:2], [(2, 2)], proj, outer=outer, bucket_bits=6, buckets=64,
                                     out_relid=RING, out_strg=pi.STRG_DMEM, out_rows=64, n_tiles=2)
                    e = p.expression(RING, ins, outs, out_relid=961, out_strg=pi.STRG_NETWORK, in_strg=pi.STRG_DMEM,
                                     is_base=0, tile_rows=64)
                    p.task([b, j, e], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_NETWORK, version=2)
                    got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in self.run_plan(p)]
                    qf.assert_same_rows(self, got, want, join)

    def test_padded_build_columns_in_chunks_of_their_own_forms(self):
        """b.s of chunks in padded forms of other slot and length widths than the plan's, each
        chunk its own: the join hands on every value whole, and NULL where b.s or the whole
        build row is."""
        cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True),
                pi.ResultCol(3, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), nullable=True, padded=True)]
        proj = [('p', 1), ('b', 1), ('b', 3)]
        for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
            want = self.ask(f'SELECT p.id, b.id, b.s FROM p {join} bf b ON p.k = b.k', ['int', 'int', 'str'])
            for planned, bits in ((256, 6), (24, 4)):
                with self.subTest(join=join, planned=planned):
                    p = pi.ScanPlan()
                    b = p.join_build(FORMS_OID, cols, [2], planned_rows=planned, bucket_bits=bits, buckets=1 << bits)
                    j = p.join_probe(PROBE_OID, P_COLS[:2], [(2, 2)], proj, outer=outer, bucket_bits=bits,
                                     buckets=1 << bits)
                    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
                    got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in self.run_plan(p)]
                    qf.assert_same_rows(self, got, want, join)

    def test_join_rows_stored_for_a_later_task(self):
        """The join's rows written to a DRAM relation, sent on by a later task: its chunks keep
        each tile's values and NULL flags, the build columns' and the NULL-extended rows'."""
        proj = [('p', 1), ('b', 1), ('b', 3), ('b', 4), ('b', 5), ('b', 6)]
        stored = [pi.ResultCol(1, 32)] + [pi.ResultCol(i + 2, c.width, nullable=True, padded=c.padded)
                                          for i, c in enumerate(B_COLS[:1] + B_COLS[2:])]
        for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
            want = self.ask(f'SELECT p.id, b.id, b.s, b.w, b.h, b.t FROM p {join} b ON p.k = b.k',
                            ['int', 'int', 'str', 'int', 'int', 'int'])
            for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                with self.subTest(join=join, ddop=ddop):
                    p, b, j = join_plan(proj, outer, ddop, out_relid=RING, out_strg=pi.STRG_DRAM, out_rows=64)
                    s = p.send_result([(RING, stored)], is_base=0, vbsz=4096)
                    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
                    p.task([b, j], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM, version=2)
                    got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in self.run_plan(p)]
                    qf.assert_same_rows(self, got, want, join)

    def test_tables_of_one_bucket_and_joins_without_keys(self):
        """A table of one bucket (no radix bits), with keys and without: every row in one chain.
        Without keys each probe row meets every build row of its partition (an outer join's
        probe rows of the empty build partition come with NULL build columns, a semi join's
        build rows go out once each)."""
        proj = [('p', 1), ('b', 1), ('b', 3), ('b', 4)]
        sel = 'p.id, b.id, b.s, b.w'
        same_part = 'coalesce(p.k % 4, 0) = coalesce(b.k % 4, 0)'
        cases = [
            ('inner', [2], dict(proj=proj), f'SELECT {sel} FROM p JOIN b ON p.k = b.k'),
            ('outer type 1', [2], dict(proj=proj, outer=1), f'SELECT {sel} FROM p LEFT JOIN b ON p.k = b.k'),
            ('semi join, build type 0, NULL-safe', [2],
             dict(proj=[('b', 1), ('b', 3)], semi=1, semi_type=0, opts=[pi.OPT_NSEQ]),
             'SELECT b.id, b.s FROM b WHERE EXISTS (SELECT 1 FROM p WHERE p.k IS NOT DISTINCT FROM b.k)'),
            ('semi join, build type 1', [2], dict(proj=[('p', 1)], semi=1, semi_type=1),
             'SELECT p.id FROM p WHERE EXISTS (SELECT 1 FROM b WHERE p.k = b.k)'),
            ('no keys', [], dict(proj=proj), f'SELECT {sel} FROM p JOIN b ON {same_part}'),
            ('no keys, outer type 1', [], dict(proj=proj, outer=1), f'SELECT {sel} FROM p LEFT JOIN b ON {same_part}'),
            ('no keys, semi join, build type 1', [], dict(proj=[('p', 1)], semi=1, semi_type=1),
             f'SELECT p.id FROM p WHERE EXISTS (SELECT 1 FROM b WHERE {same_part})'),
            # Each build row of a partition with probe rows once, however many reach it.
            ('no keys, semi join, build type 0', [], dict(proj=[('b', 1), ('b', 3)], semi=1, semi_type=0),
             f'SELECT b.id, b.s FROM b WHERE EXISTS (SELECT 1 FROM p WHERE {same_part})'),
            ('no keys, right semi outer', [], dict(proj=[('b', 1), ('b', 3)], semi=2, rso_map=[1, -1]),
             f'SELECT b.id, b.s FROM b WHERE EXISTS (SELECT 1 FROM p WHERE {same_part}) '
             f'UNION ALL SELECT p.id, NULL FROM p WHERE NOT EXISTS (SELECT 1 FROM b WHERE {same_part})'),
        ]
        for name, keys, kw, sql in cases:
            n = len(kw['proj'])
            want = self.ask(sql, ['int', 'int', 'str', 'int'][:n] if n != 2 else ['int', 'str'])
            self.assertGreater(len(want), 100)
            for bits in (0, 4):
                for planned in (1024, 24):
                    with self.subTest(name, radix_bits=bits, planned=planned):
                        p = pi.ScanPlan()
                        b = p.join_build(BUILD_OID, B_COLS, keys, planned_rows=planned, bucket_bits=bits,
                                         buckets=1 << bits)
                        j = p.join_probe(PROBE_OID, P_COLS[:2], [(2, 2)] if keys else [], bucket_bits=bits,
                                         buckets=1 << bits, **kw)
                        p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
                        got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in self.run_plan(p)]
                        qf.assert_same_rows(self, got, want, name)

    def test_probe_side_without_a_partition(self):
        """pg has no rows of partition 1, whose build rows then meet none; the other
        partitions still pair with their own."""
        proj = [('p', 1), ('b', 1), ('b', 3), ('b', 4)]
        for outer, join in ((0, 'JOIN'), (1, 'LEFT JOIN')):
            want = self.ask(f'SELECT p.id, b.id, b.s, b.w FROM pg p {join} b ON p.k = b.k',
                            ['int', 'int', 'str', 'int'])
            with self.subTest(join=join):
                p = pi.ScanPlan()
                b = p.join_build(BUILD_OID, B_COLS, [2], planned_rows=256, bucket_bits=6, buckets=64)
                j = p.join_probe(GAP_OID, P_COLS[:2], [(2, 2)], proj, outer=outer, bucket_bits=6, buckets=64)
                p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
                got = [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in self.run_plan(p)]
                qf.assert_same_rows(self, got, want, join)


if __name__ == '__main__':
    unittest.main()
