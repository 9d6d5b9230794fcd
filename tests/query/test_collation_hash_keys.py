"""String keys equal under a Unicode collation but spelt with tails the collation does not count
(a no-break space, a space before an ignorable control character) must meet wherever they are
hashed: in the split that sends rows by the key's hash between nodes, in the group-by's table and
in the join's, on one node of one core, one of four cores and three nodes; the top-k and MIN/MAX
of each node order them as the collation does.

Collations: utf8mb4_unicode_ci (224, PAD SPACE: trailing spaces, no-break spaces and controls
at the end do not count) and utf8mb4_0900_ai_ci (255, NO PAD: spaces count, a no-break space is
one, a control character weighs nothing). Both fold case and accents. Before, the hash of a key
cut its trailing 0x20 bytes only: 'ab' and 'ab \\x01' compared equal under 224 but hashed
apart, as did 'ab ' and 'ab \\x01' under 255, so a group-by answered OK with one key in two
groups and a join lost partners.

The tables p (600 rows) and b (180) per collation hold (id, k CHAR(12) or VARCHAR(12), v), the
chunks of 60 rows with NULL keys in every other chunk only. The answers are checked against a
Python model of each collation over these strings (controls dropped, a no-break space read as a
space, accents and case folded, trailing spaces cut under PAD SPACE).
"""

import random
import unicodedata
import unittest

import host_client as hc
import join_exchange_plans as jx
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
from group_sums import signed
import topk_queries as tq

UNICODE_CI, AI_CI_0900 = 224, 255
MAXS = 12
ROWS_PER_CHUNK = 60
WORDS = ['ab', 'AB', 'Ab', 'c\u00f4t\u00e9', 'COTE', 'cote', 'x', 'X', 'abc', 'ABC', 'q', 'Q', 'mn', 'MN',
         '\u00e9t\u00e9', 'ETE', 'zz', 'Zz', 'hi', 'HI']
TAILS = ['', ' ', ' \x01', '\u00a0', '\x01', '  \x01', '\u00a0 ', '\x01\u00a0']
SPLIT_G, HT_REL, SPILL_REL, HT_OUT = 787, 788, 789, 910
NPARTS, PART_BITS = 6, 3


def fold(s):
    s = unicodedata.normalize('NFD', s.replace('\x01', '').replace('\u00a0', ' '))
    return ''.join(c for c in s if not unicodedata.combining(c)).lower()


MODELS = {UNICODE_CI: lambda s: fold(s).rstrip(' '), AI_CI_0900: fold}


def model(collation, s):
    return None if s is None else MODELS[collation](s)


def oid(collation, side, padded):
    return 5990 + {UNICODE_CI: 0, AI_CI_0900: 4}[collation] + 2 * (side == 'b') + int(not padded)


def key_enc(collation, padded):
    return Enc('pvar' if padded else 'var', maxw=MAXS, nulls=True, charset=collation)


def cols(collation, padded):
    e = key_enc(collation, padded)
    return [pi.ResultCol(1, 32), pi.ResultCol(2, e.bits(), True, varlen=not padded, padded=padded, enc=e),
            pi.ResultCol(3, 32)]


def make_rows(seed, n, id_base):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        nulls = i // ROWS_PER_CHUNK % 2 == 1
        k = None if nulls and rng.random() < 0.15 else rng.choice(WORDS) + rng.choice(TAILS)
        rows.append((id_base + i, k, rng.randrange(-1000, 1000)))
    return rows


def key_column(collation, padded):
    def make(nullable):
        if padded:
            return hc.PaddedColumn(MAXS, nullable=nullable, charset_id=collation)
        return hc.VarcharColumn(MAXS, nullable=nullable, charset_id=collation)
    return qf.PerChunk(make)


AGGS = [(pi.AGG_SM, 3, True, pi.ResultCol(0, 64, True)), (pi.AGG_CO, 3, True, pi.ResultCol(0, 64, True))]


def exchanged_group_by(ndpu, collation, padded, buckets, radix_bits):
    """SELECT k, sum(v), count(v) FROM p GROUP BY k: p split by k and sent by partition; each node
    groups the partitions it received, its spilled rows grouped again by itself."""
    p = pi.ScanPlan(ndpu=ndpu)
    c = cols(collation, padded)
    in_cols = qf.renumbered([c[1], c[2]])
    ht = qf.renumbered([in_cols[0]] + [r for *_, r in AGGS])
    send = p.send_result([(HT_REL, ht)], out_relid=HT_OUT, is_base=0, vbsz=8192)
    g = p.group_by(SPLIT_G, in_cols, [1], [(op, 2, nl, r) for op, _, nl, r in AGGS], buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, radix=(PART_BITS, radix_bits), in_strg=pi.STRG_NETWORK, is_base=0,
                   overflow=True, collation=collation)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
           op_strg=pi.STRG_DRAM)
    s = p.software_partition((oid(collation, 'p', padded), [c[1], c[2]]), [0], NPARTS, out_relid=SPLIT_G,
                             nbits=PART_BITS, out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST, collation=collation)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
    return p


P4 = [('p', 1), ('b', 1), ('b', 3), ('p', 3)]
JOINS = [('inner', dict(proj=P4)), ('left outer', dict(proj=P4, outer=1)),
         ('semi', dict(proj=[('p', 1), ('p', 3)], semi=1, semi_type=1))]


def joined(kind, probe, build, collation):
    """The model's rows of p JOIN b ON p.k = b.k of the kind, projected as JOINS has it."""
    by_key = {}
    for r in build:
        if r[1] is not None:
            by_key.setdefault(model(collation, r[1]), []).append(r)
    out = []
    for r in probe:
        partners = [] if r[1] is None else by_key.get(model(collation, r[1]), [])
        if kind == 'semi':
            out += [(r[0], r[2])] if partners else []
        else:
            out += [(r[0], b[0], b[2], r[2]) for b in partners]
            if kind == 'left outer' and not partners:
                out.append((r[0], None, None, r[2]))
    return out


class CollationHashKeysTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9900
    WAIT = 60.0

    @classmethod
    def tables(cls):
        out = []
        for collation in MODELS:
            for padded in (True, False):
                for side, seed, n, base in (('p', 1, 10 * ROWS_PER_CHUNK, 100000), ('b', 2, 3 * ROWS_PER_CHUNK, 0)):
                    out.append(qf.Table(None, oid(collation, side, padded),
                                        [hc.IntegerColumn(4), key_column(collation, padded), hc.IntegerColumn(4)],
                                        None, make_rows(seed + collation, n, base),
                                        split=qf.dealt_chunks(ROWS_PER_CHUNK), rows_per_chunk=ROWS_PER_CHUNK))
        return out

    def check_group_bys(self):
        for collation in MODELS:
            for padded in (True, False):
                want = {}
                for _, k, v in self.table(oid(collation, 'p', padded)).rows:
                    s, c = want.get(model(collation, k), (0, 0))
                    want[model(collation, k)] = (s + v, c + 1)
                for buckets, bits in ((8, 3), (1024, 10)):
                    with self.subTest('exchanged group-by', collation=collation, padded=padded, buckets=buckets):
                        got = {}
                        for k, s, c in self.run_plan(exchanged_group_by(self.count, collation, padded, buckets, bits)):
                            key = model(collation, None if k is None else k.decode())
                            self.assertNotIn(key, got, f'two groups for {k!r}')
                            got[key] = (signed(s), signed(c))
                        self.assertEqual(got, want)

    def check_joins(self):
        # Padded keys: a join's table takes strings padded (variable-length keys are refused).
        for collation in MODELS:
            c = cols(collation, True)
            probe, build = (self.table(oid(collation, side, True)).rows for side in ('p', 'b'))
            for kind, kw in JOINS:
                with self.subTest('exchange join', collation=collation, kind=kind):
                    want = joined(kind, probe, build, collation)
                    self.assertGreater(len(want), 100)
                    plan = jx.exchange_join(self.count, probe_oid=oid(collation, 'p', True),
                                            build_oid=oid(collation, 'b', True), cols=c, keys=[2], planned_rows=64,
                                            bucket_bits=4, **kw)
                    qf.assert_same_rows(self, self.run_plan(plan), want, kind)

    def node_rows(self, rows, node):
        """The rows of a table that node (0 ..) holds: its chunks are dealt round the nodes."""
        return [r for i, r in enumerate(rows) if i // ROWS_PER_CHUNK % self.count == node]

    def check_top_k(self):
        # ORDER BY k, id LIMIT 40 on each node (NULLs first when ascending): a top-k per core, then the node's own over them.
        # The model orders the folded keys as the collations do these (a space before a letter).
        for collation in MODELS:
            c = cols(collation, True)
            rows = self.table(oid(collation, 'p', True)).rows
            for direction, name in ((tq.MIN, 'ascending'), (tq.MAX, 'descending')):
                with self.subTest('top-k', collation=collation, order=name):
                    want = []
                    for node in range(self.count):
                        # A NULL key is the least.
                        keyed = sorted(((r[1] is not None, model(collation, r[1]) or ''), r[0])
                                       for r in self.node_rows(rows, node))
                        if direction == tq.MAX:
                            keyed.sort(key=lambda x: x[0], reverse=True)   # stable: ids ascending within a key
                        want += [(k if known else None, i) for (known, k), i in keyed[:40]]
                    p = pi.ScanPlan()
                    keys = [(1, direction), (0, tq.MIN)]
                    final = p.top_k((820, c), keys, 40, is_base=0)
                    per_core = p.top_k((oid(collation, 'p', True), c), keys, 40, out_relid=820,
                                       out_strg=pi.STRG_DRAM, merge=0)
                    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
                    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
                    got = [(model(collation, None if k is None else k.decode()), i) for i, k, _ in self.run_plan(p)]
                    order = lambda r: (r[0] is not None, r[0] or '', r[1])  # noqa: E731
                    self.assertEqual(sorted(got, key=order), sorted(want, key=order))

    def check_min_max(self):
        for collation in MODELS:
            e = key_enc(collation, True)
            c = cols(collation, True)
            aggs = [(pi.AGG_MN, 2, True, e), (pi.AGG_MX, 2, True, e)]
            out = [pi.ResultCol(1, e.bits(), True, enc=e), pi.ResultCol(2, e.bits(), True, enc=e)]
            rows = self.table(oid(collation, 'p', True)).rows
            with self.subTest('min and max', collation=collation):
                got = self.run_plan(qf.two_stage_aggregation_plan(oid(collation, 'p', True), c, aggs, out))
                want = []
                for node in range(self.count):
                    keys = [model(collation, r[1]) for r in self.node_rows(rows, node) if r[1] is not None]
                    want.append((min(keys), max(keys)))
                self.assertEqual(sorted(tuple(model(collation, k.decode()) for k in r) for r in got), sorted(want))

    def checks(self, count):
        return [self.check_group_bys, self.check_joins, self.check_top_k, self.check_min_max]


if __name__ == '__main__':
    unittest.main()
