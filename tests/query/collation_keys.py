"""The checks of string keys under a collation: equal keys must meet wherever they are hashed (the
split that sends rows by the key's hash between nodes, the group-by's table and its spill, the
join's table), and top-k, MIN and MAX must order them as the collation does, on one node of one
core, one of four cores and three nodes. A check names its collations, the words and tails its
keys are drawn from, and its model of each collation; the tables p and b per collation hold
(id, k CHAR or VARCHAR, v), NULL keys in every other chunk only, the chunks dealt round the
nodes.
"""

import random

import host_client as hc
import join_exchange_plans as jx
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
from group_sums import signed
import topk_queries as tq

SPLIT_G, HT_REL, SPILL_REL, HT_OUT = 787, 788, 789, 910
NPARTS, PART_BITS = 6, 3
AGGS = [(pi.AGG_SM, 3, True, pi.ResultCol(0, 64, True)), (pi.AGG_CO, 3, True, pi.ResultCol(0, 64, True))]
P4 = [('p', 1), ('b', 1), ('b', 3), ('p', 3)]
JOINS = [('inner', dict(proj=P4)), ('left outer', dict(proj=P4, outer=1)),
         ('semi', dict(proj=[('p', 1), ('p', 3)], semi=1, semi_type=1))]


class CollationKeysCase(qf.ThreeLayouts, qf.QueryCase):
    """A subclass sets COLLATIONS, MAXS (the key's length), ROWS_PER_CHUNK, OID_BASE (four tables
    a collation from it), SIDES ((side, seed, chunks, first id) of p and b) and MIN_MAX_FORMS
    (padded, variable-length or both), and defines draws(collation) (the words and the tails of
    a key) and model(collation, key) (the key's weight, a loaded or a received value; None for
    NULL)."""
    WAIT = 60.0
    MIN_MAX_FORMS = (True,)

    @classmethod
    def oid(cls, collation, side, padded):
        return cls.OID_BASE + 4 * cls.COLLATIONS.index(collation) + 2 * (side == 'b') + int(not padded)

    @classmethod
    def key_enc(cls, collation, padded):
        return Enc('pvar' if padded else 'var', maxw=cls.MAXS, nulls=True, charset=collation)

    @classmethod
    def cols(cls, collation, padded):
        e = cls.key_enc(collation, padded)
        return [pi.ResultCol(1, 32), pi.ResultCol(2, e.bits(), True, varlen=not padded, padded=padded, enc=e),
                pi.ResultCol(3, 32)]

    @classmethod
    def make_rows(cls, collation, seed, n, id_base):
        words, tails = cls.draws(collation)
        rng = random.Random(seed)
        rows = []
        for i in range(n):
            nulls = i // cls.ROWS_PER_CHUNK % 2 == 1
            k = None if nulls and rng.random() < 0.15 else rng.choice(words) + rng.choice(tails)
            rows.append((id_base + i, k, rng.randrange(-1000, 1000)))
        return rows

    @classmethod
    def key_column(cls, collation, padded):
        def make(nullable):
            if padded:
                return hc.PaddedColumn(cls.MAXS, nullable=nullable, charset_id=collation)
            return hc.VarcharColumn(cls.MAXS, nullable=nullable, charset_id=collation)
        return qf.PerChunk(make)

    @classmethod
    def tables(cls):
        out = []
        for collation in cls.COLLATIONS:
            for padded in (True, False):
                for side, seed, chunks, base in cls.SIDES:
                    out.append(qf.Table(None, cls.oid(collation, side, padded),
                                        [hc.IntegerColumn(4), cls.key_column(collation, padded), hc.IntegerColumn(4)],
                                        None, cls.make_rows(collation, seed + collation, chunks * cls.ROWS_PER_CHUNK,
                                                            base),
                                        split=qf.dealt_chunks(cls.ROWS_PER_CHUNK), rows_per_chunk=cls.ROWS_PER_CHUNK))
        return out

    def exchanged_group_by(self, collation, padded, buckets, radix_bits):
        """SELECT k, sum(v), count(v) FROM p GROUP BY k: p split by k and sent by partition; each
        node groups the partitions it received, its spilled rows grouped again by itself."""
        p = pi.ScanPlan(ndpu=self.count)
        c = self.cols(collation, padded)
        in_cols = qf.renumbered([c[1], c[2]])
        ht = qf.renumbered([in_cols[0]] + [r for *_, r in AGGS])
        send = p.send_result([(HT_REL, ht)], out_relid=HT_OUT, is_base=0, vbsz=8192)
        g = p.group_by(SPLIT_G, in_cols, [1], [(op, 2, nl, r) for op, _, nl, r in AGGS], buckets, ht_relid=HT_REL,
                       spill_relid=SPILL_REL, radix=(PART_BITS, radix_bits), in_strg=pi.STRG_NETWORK, is_base=0,
                       overflow=True, collation=collation)
        p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
               op_strg=pi.STRG_DRAM)
        s = p.software_partition((self.oid(collation, 'p', padded), [c[1], c[2]]), [0], NPARTS, out_relid=SPLIT_G,
                                 nbits=PART_BITS, out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST, collation=collation)
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
        return p

    def joined(self, kind, probe, build, collation):
        """The model's rows of p JOIN b ON p.k = b.k of the kind, projected as JOINS has it."""
        by_key = {}
        for r in build:
            if r[1] is not None:
                by_key.setdefault(self.model(collation, r[1]), []).append(r)
        out = []
        for r in probe:
            partners = [] if r[1] is None else by_key.get(self.model(collation, r[1]), [])
            if kind == 'semi':
                out += [(r[0], r[2])] if partners else []
            else:
                out += [(r[0], b[0], b[2], r[2]) for b in partners]
                if kind == 'left outer' and not partners:
                    out.append((r[0], None, None, r[2]))
        return out

    def check_group_bys(self):
        for collation in self.COLLATIONS:
            for padded in (True, False):
                want = {}
                for _, k, v in self.table(self.oid(collation, 'p', padded)).rows:
                    s, c = want.get(self.model(collation, k), (0, 0))
                    want[self.model(collation, k)] = (s + v, c + 1)
                for buckets, bits in ((8, 3), (1024, 10)):
                    with self.subTest('exchanged group-by', collation=collation, padded=padded, buckets=buckets):
                        got = {}
                        for k, s, c in self.run_plan(self.exchanged_group_by(collation, padded, buckets, bits)):
                            key = self.model(collation, k)
                            self.assertNotIn(key, got, f'two groups for {k!r}')
                            got[key] = (signed(s), signed(c))
                        self.assertEqual(got, want)

    def check_joins(self):
        # A join's table takes padded keys (variable-length ones are refused).
        for collation in self.COLLATIONS:
            c = self.cols(collation, True)
            probe, build = (self.table(self.oid(collation, side, True)).rows for side in ('p', 'b'))
            for kind, kw in JOINS:
                with self.subTest('exchange join', collation=collation, kind=kind):
                    want = self.joined(kind, probe, build, collation)
                    self.assertGreater(len(want), 100)
                    plan = jx.exchange_join(self.count, probe_oid=self.oid(collation, 'p', True),
                                            build_oid=self.oid(collation, 'b', True), cols=c, keys=[2],
                                            planned_rows=64, bucket_bits=4, **kw)
                    qf.assert_same_rows(self, self.run_plan(plan), want, kind)

    def node_rows(self, rows, node):
        """The rows of a table that node (0 ..) holds: its chunks are dealt round the nodes."""
        return [r for i, r in enumerate(rows) if i // self.ROWS_PER_CHUNK % self.count == node]

    def check_top_k(self):
        # ORDER BY k, id LIMIT 40 on each node (NULLs first when ascending): a top-k per core,
        # then the node's own over them.
        for collation in self.COLLATIONS:
            c = self.cols(collation, True)
            rows = self.table(self.oid(collation, 'p', True)).rows
            for direction, name in ((tq.MIN, 'ascending'), (tq.MAX, 'descending')):
                with self.subTest('top-k', collation=collation, order=name):
                    want = []
                    for node in range(self.count):
                        # A NULL key is the least.
                        keyed = sorted(((r[1] is not None, self.model(collation, r[1]) or ''), r[0])
                                       for r in self.node_rows(rows, node))
                        if direction == tq.MAX:
                            keyed.sort(key=lambda x: x[0], reverse=True)   # stable: ids ascending within a key
                        want += [(k if known else None, i) for (known, k), i in keyed[:40]]
                    p = pi.ScanPlan()
                    keys = [(1, direction), (0, tq.MIN)]
                    final = p.top_k((820, c), keys, 40, is_base=0)
                    per_core = p.top_k((self.oid(collation, 'p', True), c), keys, 40, out_relid=820,
                                       out_strg=pi.STRG_DRAM, merge=0)
                    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
                    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
                    got = [(self.model(collation, k), i) for i, k, _ in self.run_plan(p)]
                    order = lambda r: (r[0] is not None, r[0] or '', r[1])  # noqa: E731
                    self.assertEqual(sorted(got, key=order), sorted(want, key=order))

    def check_min_max(self):
        for collation in self.COLLATIONS:
            for padded in self.MIN_MAX_FORMS:
                e = self.key_enc(collation, padded)
                c = self.cols(collation, padded)
                aggs = [(pi.AGG_MN, 2, True, e), (pi.AGG_MX, 2, True, e)]
                out = [pi.ResultCol(1, e.bits(), True, varlen=not padded, padded=padded, enc=e),
                       pi.ResultCol(2, e.bits(), True, varlen=not padded, padded=padded, enc=e)]
                rows = self.table(self.oid(collation, 'p', padded)).rows
                with self.subTest('min and max', collation=collation, padded=padded):
                    got = self.run_plan(qf.two_stage_aggregation_plan(self.oid(collation, 'p', padded), c, aggs, out))
                    want = []
                    for node in range(self.count):
                        keys = [self.model(collation, r[1]) for r in self.node_rows(rows, node) if r[1] is not None]
                        want.append((min(keys), max(keys)))
                    self.assertEqual(sorted(tuple(self.model(collation, k) for k in r) for r in got), sorted(want))

    def checks(self, count):
        return [self.check_group_bys, self.check_joins, self.check_top_k, self.check_min_max]
