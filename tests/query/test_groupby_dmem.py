"""A group-by over the DMEM relation of an EXPR in the same task, over TCP on a loaded table,
checked against Python on nodes of 1 and 4 worker cores. The test plays the host database.

The EXPR computes the grouping keys (a MOD of an 8-byte column, a 4-byte column passed on, or
both) and passes v on; the HAGG reads them from the EXPR's ring, in the same task, and hashes the
keys itself (the ring's reader has no hash column). Its tables have fewer buckets than there are
keys, so keys meet in a bucket and rows are spilled. The table and the spilled rows are sent to
the host, which adds them up per key.

The hash must be the one a READ accessor computes for the same keys: every bucket and every
spilled row is checked against CRC-32C (no inversions) and wyhash64 computed here, of each key's
value at its width, a NULL key as 0. And the plans the node cannot answer from a ring (a key
of another kind than the plan's, reading whole relations, tiles larger than the group-by's, an
overflow relation only a task's first operator would read back) are refused with a line. String
keys read from a ring: test_groupby_ring_strings.py."""

import random
import struct
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import key_hashes as kh
from expr_values import int_column, float_column, trunc_div, k_int

OID = 4421
PARTS = 3
ROWS_PER_PART = 1200
ROWS_PER_CHUNK = 200
VB_SIZE = 8192

# id, a (8 bytes, NULLs), v (8 bytes, NULLs), b (4 bytes, NULLs), s (string), f (double)
ENC = {1: Enc('int', 4), 2: Enc('int', 8, nulls=True), 3: Enc('int', 8, nulls=True), 4: Enc('int', 4, nulls=True),
       5: Enc('var', maxw=12, nulls=True), 6: Enc('float', 8)}
COLUMNS = [int_column(4, True, False), int_column(8, True, True), int_column(8, True, True), int_column(4, True, True),
           hc.VarcharColumn(12, nullable=True), float_column(8, False)]
EXPR_REL, HT_REL, SPILL_REL, OVFL_REL = 770, 771, 772, 773
HT_OUT, SPILL_OUT = 905, 906
A8 = Enc('int', 8, nulls=True)
MOD_A = 97


def make_rows():
    rng = random.Random(41)
    rows = []
    for i in range(PARTS * ROWS_PER_PART):
        a = None if rng.random() < 0.08 else rng.randint(-10**6, 10**6)
        val = None if rng.random() < 0.15 else rng.randint(-10**12, 10**12)
        b = None if rng.random() < 0.08 else rng.randint(-60, 60)
        s = None if rng.random() < 0.1 else 's' * rng.randint(0, 12)
        rows.append((i, a, val, b, s, rng.uniform(-1e3, 1e3)))
    return rows


def mod(x, k):
    return None if x is None else x - k * trunc_div(x, k)


# Key outputs of the EXPR: (plan nodes, key widths in bits, Python keys of a table row).
KEYS = {
    'a mod 97': ([ENode(pi.OPT_MOD, [ECol(2, ENC[2]), k_int(MOD_A, 8)], A8)], [64], lambda r: (mod(r[1], MOD_A),)),
    'b': ([ECol(4, ENC[4])], [32], lambda r: (r[3],)),
    'a mod 11, b': ([ENode(pi.OPT_MOD, [ECol(2, ENC[2]), k_int(11, 8)], A8), ECol(4, ENC[4])], [64, 32],
                    lambda r: (mod(r[1], 11), r[3])),
}


# ---- a row's key hash, as the node's kernels compute it (key_hashes.py) ----

def key_hash(keys, widths, fn):
    """Keys folded in key order from 0; a key is its value's bytes at its width, NULL as 0."""
    h = 0
    for k, w in zip(keys, widths):
        u = 0 if k is None else k & ((1 << w) - 1)
        h = kh.crc32c(h, u, w // 8) if fn == pi.HASH_CRC32 else kh.wyhash64_step(h, u)
    return h


class Table:
    """A case's bucket function: ((hash & mask) >> shift) reduced to the bucket count."""

    def __init__(self, widths, fn, buckets, radix):
        self.widths, self.fn, self.buckets = widths, fn, buckets
        self.shift, self.mask = radix[0], ((1 << radix[1]) - 1) << radix[0]

    def bucket(self, keys):
        return ((key_hash(keys, self.widths, self.fn) & self.mask) >> self.shift) % self.buckets


def plan(key_name, fn=pi.HASH_CRC32, buckets=64, radix=(0, 6), gran=pi.GRAN_CHUNK, tile=256, cnkv=256, n_tiles=2,
         gby_tile=None, overflow=False, key_nodes=None, key_cols=None):
    """EXPR (keys, v) into DMEM 770 -> HAGG keys, SUM(v), COUNT(v) in one task on every core; the
    table (771) and the spilled rows (772) sent to the host. The EXPR's tiles of `tile` rows over
    chunk windows of cnkv rows in a ring of n_tiles; the group-by's tiles of gby_tile rows."""
    nodes, widths, _ = KEYS[key_name] if key_name is not None else (key_nodes, None, None)
    nk = len(nodes)
    p = pi.ExprPlan()
    kcols = key_cols or [pi.ResultCol(k + 1, w, nullable=True) for k, w in enumerate(widths)]
    in_cols = kcols + [pi.ResultCol(nk + 1, 64, nullable=True)]
    ht_cols = kcols + [pi.ResultCol(nk + 1, 64, nullable=True), pi.ResultCol(nk + 2, 64)]
    src = sorted({c.colid for n in nodes for c in ([n] if isinstance(n, ECol) else n.args) if isinstance(c, ECol)} | {3})
    s_ht = p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0, vbsz=4096)
    s_sp = None if overflow else p.send_result([(SPILL_REL, in_cols)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)
    e = p.expression(OID, [ECol(c, ENC[c]) for c in src], nodes + [ECol(3, ENC[3])], out_relid=EXPR_REL,
                     out_strg=pi.STRG_DMEM, tile_rows=tile, cnkv=cnkv, n_tiles=n_tiles)
    g = p.group_by(EXPR_REL, in_cols, list(range(1, nk + 1)), [(pi.AGG_SM, nk + 1, True), (pi.AGG_CO, nk + 1, False)],
                   buckets, ht_relid=HT_REL, spill_relid=OVFL_REL if overflow else SPILL_REL, radix=radix, hash_fn=fn,
                   op_tiles=1, tile_rows=gby_tile or tile, n_tiles=n_tiles, cnkv=cnkv, in_strg=pi.STRG_DMEM,
                   is_base=0, overflow=overflow)
    p.task([s_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    if s_sp is not None:
        p.task([s_sp], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e, g], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class GroupByOverDmemTest(qf.QueryCase):

    WAIT = 90.0
    FIRST_QID = 700

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, COLUMNS, None, make_rows(), split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def start(self, cores):
        self.start_nodes(1, cores=cores)
        self.rows = self.table(OID).rows

    def errors(self):
        return '\n'.join(line for line in self.node.log().splitlines() if '[ERROR]' in line)[-3000:]

    def check_groups(self, cores, key_name, fn, buckets, radix, **geometry):
        end, packets = self.send_plan(plan(key_name, fn, buckets, radix, **geometry))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
        _, widths, keys_of = KEYS[key_name]
        nk = len(widths)
        t = Table(widths, fn, buckets, radix)
        tables, spilled = [], []
        for pk in packets:
            self.assertIn(pk.rel_oid, (HT_OUT, SPILL_OUT))
            (tables if pk.rel_oid == HT_OUT else spilled).extend(pk.rows)
        want = {}
        for r in self.rows:
            k = keys_of(r)
            s, c = want.get(k, (None, 0))
            want[k] = (s if r[2] is None else (r[2] if s is None else s + r[2]), c + int(r[2] is not None))
        got = {}
        for row in tables + [r[:nk] + (r[nk], int(r[nk] is not None)) for r in spilled]:
            k, s, c = tuple(row[:nk]), row[nk], row[nk + 1]
            s0, c0 = got.get(k, (None, 0))
            got[k] = (s if s0 is None else s0 if s is None else s0 + s, c0 + c)
        self.assertEqual(got, want)
        # Every group stands in the bucket of its hash, one key a bucket; a spilled row's bucket
        # holds another key. One core reading by chunks keeps one table: exactly so. The tables
        # of four cores, or of each partition, come mixed: a key stands in at most one a table,
        # and another key holds a spilled row's bucket.
        held = {}
        for row in tables:
            held.setdefault(t.bucket(tuple(row[:nk])), set()).add(tuple(row[:nk]))
        copies = cores * (PARTS if geometry.get('gran') == pi.GRAN_PART else 1)
        if copies == 1:
            self.assertEqual(len(tables), len({tuple(r[:nk]) for r in tables}), 'a key in two groups')
            self.assertTrue(all(len(ks) == 1 for ks in held.values()), 'two keys in one bucket')
        else:
            counts = {}
            for row in tables:
                counts[tuple(row[:nk])] = counts.get(tuple(row[:nk]), 0) + 1
            self.assertLessEqual(max(counts.values()), copies)
        self.assertTrue(spilled, 'no row was spilled')
        for r in spilled:
            k = tuple(r[:nk])
            self.assertTrue(held.get(t.bucket(k), set()) - {k}, ('spilled, its bucket held by no other key', k))

    def groups_on(self, cores):
        self.start(cores)
        # About twice as many buckets as keys: a few keys in ten meet another in its bucket.
        cases = [
            ('a mod 97', pi.HASH_CRC32, 512, (0, 9), dict()),
            ('a mod 97', pi.HASH_WYHASH64, 512, (3, 9), dict(tile=128, cnkv=4096, n_tiles=4)),
            ('a mod 97', pi.HASH_WYHASH64, 400, (0, 10), dict(tile=512, cnkv=4096)),
            ('b', pi.HASH_CRC32, 256, (0, 8), dict(tile=128, cnkv=4096, n_tiles=4)),
            ('b', pi.HASH_WYHASH64, 256, (0, 8), dict()),
            ('a mod 11, b', pi.HASH_CRC32, 4096, (0, 12), dict()),
            ('a mod 11, b', pi.HASH_WYHASH64, 4096, (0, 12), dict(tile=128, cnkv=4096, n_tiles=4)),
            # Read by partitions: a table each partition, the last one's flushed at the end of
            # the data.
            ('a mod 97', pi.HASH_CRC32, 512, (0, 9), dict(gran=pi.GRAN_PART, n_tiles=8)),
            ('a mod 11, b', pi.HASH_WYHASH64, 4096, (0, 12), dict(gran=pi.GRAN_PART, tile=128, n_tiles=16)),
        ]
        for key_name, fn, buckets, radix, geometry in cases:
            with self.subTest(key=key_name, fn=fn, buckets=buckets, radix=radix, **geometry):
                self.check_groups(cores, key_name, fn, buckets, radix, **geometry)

    def test_one_core(self):
        self.groups_on(1)

    def test_four_cores(self):
        self.groups_on(4)

    def test_plans_it_cannot_answer_are_refused(self):
        self.start(4)
        # The plan says an integer key, the EXPR writes a double: its stacks stop the group-by.
        double_key = dict(key_name=None, key_nodes=[ECol(6, ENC[6])], key_cols=[pi.ResultCol(1, 64)])
        cases = [
            ('a double key', double_key, "a key read from DMEM is not of the plan's kind"),
            ('by whole relations', dict(gran=pi.GRAN_REL), 'in a task that reads whole relations'),
            ('tiles larger than the group-by\'s', dict(tile=256, gby_tile=64), 'in tiles of 64 rows, its writer writes'),
            ('an overflow relation', dict(overflow=True), 'spills into an overflow relation, which only'),
        ]
        for name, kw, line in cases:
            with self.subTest(name):
                kw = dict(kw)
                key_name = kw.pop('key_name', 'a mod 97')
                before = self.node.log().count(line)
                end, packets = self.send_plan(plan(key_name, **kw))
                self.assertNotEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), name)
                self.assertFalse([r for pk in packets if pk.rel_oid == HT_OUT for r in pk.rows], name)
                self.assertGreater(self.node.log().count(line), before, (name, self.errors()))
        end, _ = self.send_plan(plan('a mod 97'))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())


if __name__ == '__main__':
    unittest.main()
