"""Hash joins keyed on a DECIMAL whose chunks come at other exponents than the plan's, against
DuckDB.

A host may send each chunk of a decimal column at an exponent of its own, with its significands
in the narrowest width that holds them: 1.30 as 130 at -2 in one chunk, 13 at -1 or 1300000 at
-6 in another. A join reads the keys (and the decimal columns it moves) at the plan's width and
exponent, so that a key hashes and compares as its value whatever its chunk's form, and a
projected decimal names its value too. Both sides (id, k, v) hold keys of a small pool, many on
both sides, NULLs among them, each chunk at one of the exponents 0, -1, -2, -3 and -6 that hold
its keys (and in a chunk of 1, 2, 4 or 8 bytes). On one node the tables are joined partition by
partition (rows lie in partitions by the key, alike on both sides), with tables of the planned
size and too small for a partition (the overflow), under a plan of 8-byte keys and one of 16-byte
ones (limbs); on one node and on three both sides are split by the key's hash and sent to the
node of its partition. Inner, NULL-safe, outer type 1 and both semi joins must give DuckDB's
rows with status OK, and a bloom filter of the build side must mark every probe row with a
partner (a MOD filter over a 4-byte key exactly those). A probe chunk whose key has more fraction digits than the plan's exponent
holds cannot be read at it: the query ends with an error and a line in the log, and no rows.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import expr_values as ev
import host_client as hc
import join_exchange_plans as jx
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf

D = decimal.Decimal
BUILD, PROBE, BAD_PROBE, SMALL_BUILD, SMALL_PROBE = 6101, 6102, 6103, 6104, 6105
CHUNK = 40
EXPONENTS = (0, -1, -2, -3, -6)
# Significands at exponent -2 (the plan's): multiples of 100 and of 10 that coarser chunks hold
# too, others only -2 and finer ones hold, and two far from 0.
POOL = ([100 * m for m in range(-4, 4)] + [-350, -20, 10, 40, 70, 150, 250] + [-7, -1, 1, 3, 5, 99, 101, 257] +
        [10**16, -10**16])
KEY8 = pi.ResultCol(2, 64, True, enc=Enc('dsb', 8, exp=-2, nulls=True))
KEY16 = pi.ResultCol(2, 128, True, enc=Enc('dsb', 16, exp=-2, nulls=True))
KEY4 = pi.ResultCol(2, 32, True, enc=Enc('dsb', 4, exp=-2, nulls=True))
# Keys 0.0 to 3.9 on the small build side; the small probe side's first two chunks hold them at
# exponents -1 and -3, its last 4.0 to 7.9 at -1, which the build side lacks.
SMALL_KEYS = [D(m).scaleb(-1) for m in range(40)]
SMALL_PROBE_CHUNKS = [(SMALL_KEYS, -1), (SMALL_KEYS[::-1], -3), ([D(m).scaleb(-1) for m in range(40, 80)], -1)]
# The exponent each chunk of keys is sent at, by its keys (made below, read by the loader).
CHUNK_EXP = {}


def part_of(key):
    return 0 if key is None else int(key.to_integral_value(decimal.ROUND_FLOOR)) % 2


def side(seed, id_base, chunks):
    """(id, k, v, node) rows: per node and partition, chunks chunks of CHUNK rows, each at an
    exponent of EXPONENTS taken in turn, its keys those of POOL it holds in that partition."""
    rng = random.Random(seed)
    out = []
    for node in (1, 2, 3):
        for part in (0, 1):
            for j in range(chunks):
                exp = EXPONENTS[(j + node + part) % len(EXPONENTS)]
                fits = [D(m).scaleb(-2) for m in POOL
                        if m % 10**max(0, exp + 2) == 0 and abs(m) * 10**max(0, -2 - exp) < 2**63]
                fits = [k for k in fits if part_of(k) == part]
                keys = tuple(None if rng.random() < 0.05 and part == 0 else rng.choice(fits) for _ in range(CHUNK))
                if keys in CHUNK_EXP:
                    raise ValueError('two chunks of the same keys')
                CHUNK_EXP[keys] = exp
                out += [(id_base + len(out) + i, k, rng.randrange(-1000, 1000), node) for i, k in enumerate(keys)]
    return out


def split(count, rows):
    """Node k of count holds the rows of node k (on one node: all), partition by partition, the
    chunks as made."""
    return [[(pid, [r[:3] for r in rows if (count == 1 or r[3] == k + 1) and part_of(r[1]) == pid])
             for pid in (0, 1)] for k in range(count)]


# Each kind: its probe arguments (proj, with p and b naming the columns id 1, k 2, v 3) and its SQL.
ON, NSAFE = 'p.k = b.k', 'p.k IS NOT DISTINCT FROM b.k'
PAIR = [('p', 1), ('p', 2), ('b', 1), ('b', 2), ('b', 3)]
KINDS = [
    ('inner', dict(proj=PAIR), f'SELECT p.id, p.k, b.id, b.k, b.v FROM p JOIN b ON {ON}'),
    ('NULL-safe', dict(proj=PAIR, opts=[pi.OPT_NSEQ]), f'SELECT p.id, p.k, b.id, b.k, b.v FROM p JOIN b ON {NSAFE}'),
    ('outer type 1', dict(proj=PAIR, outer=1), f'SELECT p.id, p.k, b.id, b.k, b.v FROM p LEFT JOIN b ON {ON}'),
    ('semi join, build type 1', dict(proj=[('p', 1), ('p', 2)], semi=1, semi_type=1),
     f'SELECT p.id, p.k FROM p WHERE EXISTS (SELECT 1 FROM b WHERE {ON})'),
    ('semi join, build type 0', dict(proj=[('b', 1), ('b', 2)], semi=1, semi_type=0),
     f'SELECT b.id, b.k FROM b WHERE EXISTS (SELECT 1 FROM p WHERE {ON})'),
]


def kinds(proj):
    """DuckDB's answer read as the node's: k (column 2) as decimals, the rest as integers."""
    return ['dec' if cid == 2 else 'int' for _, cid in proj]


def direct_join(key, proj, probe_oid=PROBE, planned_rows=256, bucket_bits=6, **kw):
    """The join of the stored partitions, partition by partition, keyed on k read as key."""
    cols = [pi.ResultCol(1, 32), key, pi.ResultCol(3, 32)]
    p = pi.ScanPlan()
    b = p.join_build(BUILD, cols, [2], planned_rows=planned_rows, bucket_bits=bucket_bits, buckets=1 << bucket_bits)
    j = p.join_probe(probe_oid, cols, [(2, 2)], proj, bucket_bits=bucket_bits, buckets=1 << bucket_bits, **kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


class JoinDecimalExponentsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        cols = [orc.Column('id', 'INTEGER'), orc.Column('k', 'DECIMAL(18,2)'), orc.Column('v', 'INTEGER'),
                orc.Column('node', 'INTEGER')]
        # Built again when a test skipped without DuckDB built them before: the same chunks.
        CHUNK_EXP.clear()
        load = [hc.IntegerColumn(4), ev.DecimalAtChunkExponent(CHUNK_EXP), hc.IntegerColumn(4)]
        shape = dict(split=split, rows_per_chunk=CHUNK)
        b, p = side(71, 0, 2), side(72, 10**6, 4)
        # One chunk of keys at -3 that the plan's -2 holds but for its last, 0.125.
        small = [m for m in POOL if abs(m) < 1000]
        bad_keys = tuple(D(small[i % len(small)]).scaleb(-2) for i in range(CHUNK - 1)) + (D('0.125'),)
        CHUNK_EXP[bad_keys] = -3
        bad = [(i, k, i) for i, k in enumerate(bad_keys)]
        CHUNK_EXP[tuple(SMALL_KEYS[1:] + SMALL_KEYS[:1])] = -2
        small_probe = []
        for keys, exp in SMALL_PROBE_CHUNKS:
            CHUNK_EXP[tuple(keys)] = exp
            small_probe += [(len(small_probe) + i, k, i) for i, k in enumerate(keys)]
        one_partition = dict(split=lambda count, rows: [[(0, rows)]] * count, rows_per_chunk=CHUNK)
        small = [qf.Table(None, SMALL_BUILD, load, None, [(i, k, i) for i, k in enumerate(SMALL_KEYS[1:] + SMALL_KEYS[:1])],
                          **one_partition),
                 qf.Table(None, SMALL_PROBE, load, None, small_probe, **one_partition)]
        return small + [qf.Table('b', BUILD, load, cols, b, **shape),
                qf.Table('p', PROBE, load, cols, p, **shape),
                qf.Table(None, BAD_PROBE, load, None, bad, split=lambda count, rows: [[(0, rows)]] * count,
                         rows_per_chunk=CHUNK)]

    def test_partition_by_partition_on_one_node(self):
        self.start_nodes(1)
        for key in (KEY8, KEY16):
            for sizes in (dict(), dict(planned_rows=24, bucket_bits=4)):
                for kind, kw, sql in KINDS:
                    with self.subTest(kind, key_bytes=key.width // 8, **sizes):
                        want = self.assert_query(direct_join(key, **kw, **sizes), sql, kinds(kw['proj']),
                                                 what=kind)
                        self.assertGreater(len(want), 200)

    def exchanged(self, count):
        self.start_nodes(count)
        for kind, kw, sql in KINDS:
            with self.subTest(kind, nodes=count):
                plan = jx.exchange_join(count, probe_oid=PROBE, build_oid=BUILD,
                                        cols=[pi.ResultCol(1, 32), KEY8, pi.ResultCol(3, 32)], **kw)
                want = self.assert_query(plan, sql, kinds(kw['proj']), what=kind)
                self.assertGreater(len(want), 200)

    def test_exchanged_on_one_node(self):
        self.exchanged(1)

    def test_exchanged_on_three_nodes(self):
        self.exchanged(3)

    def assert_marks(self, got, chunks, exact=False):
        """got, the bits of the probe rows read chunk after chunk in an order the test does not fix,
        covers the chunks (for each row, whether it must be marked): each run of CHUNK bits is
        one chunk's, every row that must be marked set (exact: the others clear)."""
        runs = [got[i:i + CHUNK] for i in range(0, len(got), CHUNK)]
        self.assertEqual(len(got), CHUNK * len(chunks))

        def covers(run, need):
            return all(b == n if exact else b or not n for b, n in zip(run, need))

        # A run for each chunk, by augmenting paths: runs alike would let a greedy choice fail.
        owner = {}

        def place(c, seen):
            for r, run in enumerate(runs):
                if r not in seen and covers(run, chunks[c]):
                    seen.add(r)
                    if r not in owner or place(owner[r], seen):
                        owner[r] = c
                        return True
            return False

        for c in range(len(chunks)):
            self.assertTrue(place(c, set()), 'a chunk of probe rows is not marked as its keys ask')

    def test_bloom_filters_mark_every_probe_row_with_a_partner(self):
        """The filter of each build partition, applied to the probe partition: one bit per probe
        row; a row whose key the build partition holds, at whatever exponent, must be marked."""
        self.start_nodes(1)
        build, probe = self.table(BUILD).rows, self.table(PROBE).rows
        keys = {pid: {r[1] for r in build if r[1] is not None and part_of(r[1]) == pid} for pid in (0, 1)}
        chunks = [[r[1] in keys[pid] for r in rows[i:i + CHUNK]]
                  for pid, rows in split(1, probe)[0] for i in range(0, len(rows), CHUNK)]
        self.assertGreater(sum(map(sum, chunks)), 500)
        for key in (KEY8, KEY16):
            with self.subTest(key_bytes=key.width // 8):
                self.assert_marks([r[0] for r in self.run_plan(
                    pi.bloom_filter_plan(BUILD, PROBE, [key], 4096, [('crc32', 0, 12)]))], chunks)

    def test_a_mod_bloom_filter_reads_a_decimal_key_at_the_planned_exponent(self):
        """MOD takes the 4-byte key's significand as the bit: at the plan's exponent it is exact,
        each probe row's bit set just where the build side holds its key."""
        self.start_nodes(1)
        got = [r[0] for r in self.run_plan(pi.bloom_filter_plan(SMALL_BUILD, SMALL_PROBE, [KEY4], 4096, [('mod',)]))]
        self.assert_marks(got, [[k in SMALL_KEYS for k in keys] for keys, _ in SMALL_PROBE_CHUNKS], exact=True)

    def test_a_key_the_planned_exponent_cannot_hold_ends_the_query_with_an_error(self):
        self.start_nodes(1)
        qid = self.next_qid()
        self.host.send_query(qid, direct_join(KEY8, PAIR, probe_oid=BAD_PROBE))
        end = self.host.wait_end(qid, timeout=self.WAIT)
        self.assertEqual(end.kind, pi.QD_END_QUERY)
        self.assertTrue(end.oid & pi.STATUS_ERROR, end.oid)
        self.assertEqual(self.host.results(qid), [])
        self.assertIn('has a decimal of exponent -3 that 8 bytes at exponent -2 cannot hold', self.node.log())
        self.assertRunning(self.node)
        # The node goes on answering.
        self.assert_query(direct_join(KEY8, PAIR), KINDS[0][2], kinds(PAIR))


if __name__ == '__main__':
    unittest.main()
