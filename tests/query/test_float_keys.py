"""FLOAT and DOUBLE keys through joins, group-bys, top-k and bloom filters, against DuckDB on one
node of one core, one of four cores and three nodes.

Floating keys compare by IEEE equality: -0.0 equals 0.0, so the two must meet in a join, form
one group, land in one partition and on one node when rows are split by the key's hash, and set
and find one bit of a bloom filter. The values hold both zeros, both infinities, the largest and
smallest finite values and the subnormals of each type, values a conversion between FLOAT and
DOUBLE would change, and NULLs in some chunks only.

Tables p (1500 rows) and b (500) hold (id, d DOUBLE, f FLOAT, v INTEGER); f holds b's rows
again. The queries:
- p joined with b on d, on f, on either beside the integer v and on the two together, both sides
  split by the key's hash and sent by partition between the nodes: inner, left outer and semi
  joins;
- p joined with f inside each node on the same keys;
- SELECT key, min(v), max(v), count(v) GROUP BY key, p split by the key and sent by partition,
  under CRC-32 and wyhash, over few buckets (rows spilled and grouped again) and many;
- group-bys of every core straight over p's chunks keyed by d or f alone or beside v, and by v
  over the minimums and maximums of d and f, each core's table folded by the host; the same over
  the table n, whose keys hold NaNs of several bit patterns, all of them one group;
- n joined with itself inside each node on d and on f, inner and left outer: a NaN joins nothing;
- ORDER BY d or f, ascending and descending, NULLs first or last, then id, LIMIT n: a top-k per
  core, then once per node; -0.0 and 0.0 tie and are ordered by id; over n too, its NaNs after
  +infinity and equal to each other.
Each must end with status OK and DuckDB's rows.

A bloom filter built over one partition and applied to another must give every probe row whose
key the build holds its bit: a probe -0.0 finds the bit of a build 0.0 and the other way round.
Before, the filters hashed a floating key's bits as they lay, so a -0.0 on one side missed the
bit of a 0.0 on the other, and a join behind the filter lost its rows with status OK.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import itertools
import math
import random
import struct
import sys
import unittest

import host_client as hc
import join_exchange_plans as jx
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq
from expr_values import f32, float_column

PROBE, BUILD, FIXED = 5971, 5972, 5973
SPLIT_G = 787   # beside join_exchange_plans.SPLIT_B and SPLIT_P (785, 786), the exchanged join's
HT_REL, SPILL_REL, HT_OUT, SPILL_OUT = 788, 789, 910, 911
NPARTS, PART_BITS = 6, 3
ROWS_PER_CHUNK = 100
MAX, MIN = tq.MAX, tq.MIN
F8, F4 = Enc('float', 8, nulls=True), Enc('float', 4, nulls=True)
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=F8), pi.ResultCol(3, 32, True, enc=F4),
        pi.ResultCol(4, 32, True)]
KEYS = (('d', 2), ('f', 3))   # key name, column id
FLT_MAX, FLT_MIN, FLT_TRUE_MIN = f32(3.4028234663852886e38), f32(1.1754943508222875e-38), f32(1.401298464324817e-45)
DOUBLES = [0.0, -0.0, 1.0, -1.0, 0.1, -2.5, math.inf, -math.inf, sys.float_info.max, -sys.float_info.max,
           sys.float_info.min, -sys.float_info.min, 5e-324, -5e-324, 1e-310, 1e300, -1e300]
FLOATS = [0.0, -0.0, 1.0, -1.0, f32(0.1), -2.5, math.inf, -math.inf, FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN,
          FLT_TRUE_MIN, -FLT_TRUE_MIN, f32(1e-40), f32(16777217.0), f32(-3e38)]


def make_rows(seed, chunks, id_base):
    """Chunk by chunk, whether it holds NULLs drawn anew; a key's zeros of one sign only in some
    chunks, so that -0.0 and 0.0 meet across chunks, partitions and nodes."""
    rng = random.Random(seed)
    rows = []
    for c in range(chunks):
        nulls = rng.random() < 0.5
        zero = (0.0, -0.0)[c % 2]
        doubles = [x for x in DOUBLES if x != 0] + [zero]
        floats = [x for x in FLOATS if x != 0] + [(0.0, -0.0)[c // 2 % 2]]
        for _ in range(ROWS_PER_CHUNK):
            d = None if nulls and rng.random() < 0.1 else rng.choice(doubles)
            f = None if nulls and rng.random() < 0.1 else rng.choice(floats)
            v = None if nulls and rng.random() < 0.1 else rng.randrange(-1000, 1000)
            rows.append((id_base + len(rows), d, f, v))
    return rows


def key_cols(key):
    """The column ids of a key: a name of KEYS, or names joined by commas (a composite key)."""
    cols = dict(KEYS, v=4)
    return [cols[n] for n in key.split(',')]


def key_col(name):
    return dict(KEYS)[name]


def on(key, a, b):
    """SQL's join condition of a key between tables a and b."""
    return ' AND '.join(f'{a}.{n} = {b}.{n}' for n in key.split(','))


def exchange_join(ndpu, key, proj, **kw):
    """p JOIN b ON p.key = b.key: both split by the key on every core and sent by partition to
    the nodes, each building and probing the partitions it received (64 planned rows: most
    overflow)."""
    return jx.exchange_join(ndpu, probe_oid=PROBE, build_oid=BUILD, cols=COLS, proj=proj, keys=key_cols(key),
                            planned_rows=64, bucket_bits=4, **kw)


def local_join(key, proj, **kw):
    """p JOIN f ON p.key = f.key within each node: f's table per partition, probed by p's."""
    p = pi.ScanPlan()
    ks = key_cols(key)
    b = p.join_build(FIXED, COLS, ks, planned_rows=64, bucket_bits=4, buckets=16)
    j = p.join_probe(PROBE, COLS, [(k, k) for k in ks], proj, bucket_bits=4, buckets=16, **kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


V_RESULT = pi.ResultCol(0, 32, True)
GROUP_AGGS = [(pi.AGG_MN, 2, V_RESULT), (pi.AGG_MX, 2, V_RESULT), (pi.AGG_CO, 2, pi.ResultCol(0, 64, True))]


def exchanged_group_by(ndpu, key, buckets, radix_bits, hash_fn):
    """SELECT key, min(v), max(v), count(v) FROM p GROUP BY key: p split by the key and sent by
    partition; each node groups the partitions it received, its spilled rows grouped again by
    itself."""
    p = pi.ScanPlan(ndpu=ndpu)
    cols = qf.renumbered([COLS[key_col(key) - 1], COLS[3]])
    ht = qf.renumbered([cols[0]] + [r for _, _, r in GROUP_AGGS])
    send = p.send_result([(HT_REL, ht)], out_relid=HT_OUT, is_base=0, vbsz=8192)
    g = p.group_by(SPLIT_G, cols, [1], [(op, c, True, r) for op, c, r in GROUP_AGGS], buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, radix=(PART_BITS, radix_bits), in_strg=pi.STRG_NETWORK, is_base=0,
                   overflow=True, hash_fn=hash_fn)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
           op_strg=pi.STRG_DRAM)
    s = p.software_partition((PROBE, [COLS[key_col(key) - 1], COLS[3]]), [0], NPARTS, out_relid=SPLIT_G,
                             nbits=PART_BITS, out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
    return p


F8_RESULT, F4_RESULT, COUNT_RESULT = (pi.ResultCol(0, 64, True, enc=F8), pi.ResultCol(0, 32, True, enc=F4),
                                      pi.ResultCol(0, 64, True))
# (keys, aggregates (op, column id, result), DuckDB's query): keys of a FLOAT or DOUBLE alone, one
# beside an integer, and an integer key over FLOAT and DOUBLE minimums and maximums.
CHUNK_GROUP_BYS = [
    ([2, 4], [(pi.AGG_CO, 1, COUNT_RESULT), (pi.AGG_MN, 3, F4_RESULT), (pi.AGG_MX, 3, F4_RESULT)],
     'SELECT d, v, count(id), min(f), max(f) FROM p GROUP BY d, v', ['float', 'int', 'int', 'float', 'float']),
    ([3], [(pi.AGG_CO, 1, COUNT_RESULT), (pi.AGG_MN, 2, F8_RESULT), (pi.AGG_MX, 2, F8_RESULT)],
     'SELECT f, count(id), min(d), max(d) FROM p GROUP BY f', ['float', 'int', 'float', 'float']),
    ([4, 3], [(pi.AGG_CO, 1, COUNT_RESULT), (pi.AGG_MN, 2, F8_RESULT), (pi.AGG_MX, 2, F8_RESULT)],
     'SELECT v, f, count(id), min(d), max(d) FROM p GROUP BY v, f', ['int', 'float', 'int', 'float', 'float']),
    ([4], [(pi.AGG_MN, 2, F8_RESULT), (pi.AGG_MX, 2, F8_RESULT), (pi.AGG_MN, 3, F4_RESULT), (pi.AGG_MX, 3, F4_RESULT)],
     'SELECT v, min(d), max(d), min(f), max(f) FROM p GROUP BY v', ['int', 'float', 'float', 'float', 'float']),
]


def chunk_group_by(keys, aggs, buckets, hash_fn, oid=PROBE):
    """A group-by of every core straight over p's chunks, its spilled rows grouped again by the
    node: each core's table goes to the host, which folds a key's rows of several tables."""
    p = pi.ScanPlan()
    ht = qf.renumbered([COLS[k - 1] for k in keys] + [r for _, _, r in aggs])
    send = p.send_result([(HT_REL, ht)], out_relid=HT_OUT, is_base=0, vbsz=8192)
    g = p.group_by(oid, COLS, keys, [(op, c, True, r) for op, c, r in aggs], buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, radix=(0, buckets.bit_length() - 1), hash_fn=hash_fn, overflow=True)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


# The table n: NaNs of several bit patterns (quiet, with a payload, negative) beside both zeros,
# the infinities and NULLs, in FLOAT and DOUBLE. Grouped, every NaN is one group, as DuckDB has it.
NAN_OID = 5976
NAN_DOUBLES = [struct.unpack('<d', struct.pack('<Q', b))[0]
               for b in (0x7FF8000000000000, 0x7FF8000000000123, 0xFFF8000000000000, 0x7FF0000000000001)]
NAN_FLOATS = [struct.unpack('<f', struct.pack('<I', b))[0] for b in (0x7FC00000, 0x7FC00123, 0xFFC00000)]


def nan_rows():
    rng = random.Random(7)
    doubles, floats = NAN_DOUBLES + [0.0, -0.0, math.inf, -math.inf, 1.0], [*NAN_FLOATS, 0.0, -0.0, math.inf, 1.0]
    rows = []
    for c in range(6):
        for _ in range(ROWS_PER_CHUNK):
            null = c % 2 == 1 and rng.random() < 0.2
            rows.append((len(rows), None if null else rng.choice(doubles), None if null else rng.choice(floats),
                         rng.randrange(3)))
    return rows


NAN_GROUP_BYS = [
    ([2], [(pi.AGG_CO, 1, COUNT_RESULT)], 'SELECT d, count(id) FROM n GROUP BY d', ['float', 'int']),
    ([3], [(pi.AGG_CO, 1, COUNT_RESULT)], 'SELECT f, count(id) FROM n GROUP BY f', ['float', 'int']),
    ([3, 4, 2], [(pi.AGG_CO, 1, COUNT_RESULT)], 'SELECT f, v, d, count(id) FROM n GROUP BY f, v, d',
     ['float', 'int', 'float', 'int']),
]


def nan_as_text(row):
    """A row with its NaNs as one text, which compares equal to itself."""
    return tuple('nan' if isinstance(x, float) and math.isnan(x) else x for x in row)


P4 = [('p', 1), ('b', 1), ('b', 4), ('p', 4)]
JOINS = [('inner', dict(proj=P4), 'SELECT p.id, {b}.id, {b}.v, p.v FROM p JOIN {b} ON {on}'),
         ('left outer', dict(proj=P4, outer=1), 'SELECT p.id, {b}.id, {b}.v, p.v FROM p LEFT JOIN {b} ON {on}'),
         ('semi', dict(proj=[('p', 1), ('p', 4)], semi=1, semi_type=1), 'SELECT p.id, p.v FROM p SEMI JOIN {b} ON {on}')]
# Join keys: each floating key alone, one beside the integer v, and the two together.
JOIN_KEYS = ('d', 'f', 'd,v', 'v,f', 'f,d')
HASHES = (('CRC32', pi.HASH_CRC32), ('WYHASH64', pi.HASH_WYHASH64))


BLOOM_BUILD, BLOOM_PROBE = 5974, 5975
BLOOM_CHUNK = 263           # a result packet holds the bits of one probe chunk
BLOOM_BITS = 8192
# Per side, per partition, per chunk: the zero its keys hold. The build's partition 0 has 0.0
# alone and its partition 1 -0.0 alone, the probe's the other zero.
BLOOM_BUILD_ZEROS = [[0.0, 0.0], [-0.0, -0.0, -0.0]]
BLOOM_PROBE_ZEROS = [[-0.0, -0.0, -0.0], [0.0, 0.0]]


def bloom_rows(zeros, seed, base):
    """(id, d, f, partition) rows, a tenth NULL in every other chunk."""
    rng = random.Random(seed)
    rows = []
    for part, plan in enumerate(zeros):
        for c, zero in enumerate(plan):
            doubles = [x for x in DOUBLES if x != 0] + [zero] * 4
            floats = [x for x in FLOATS if x != 0] + [zero] * 4
            for i in range(BLOOM_CHUNK):
                null = c % 2 == 1 and (i == 0 or rng.random() < 0.1)
                rows.append((base + len(rows), None if null else rng.choice(doubles),
                             None if null else rng.choice(floats), part))
    return rows


def loader_columns():
    return [hc.IntegerColumn(4), qf.PerChunk(lambda nl: float_column(8, nl)),
            qf.PerChunk(lambda nl: float_column(4, nl)), qf.PerChunk(lambda nl: hc.IntegerColumn(4, nullable=nl))]


class FloatKeysTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9700
    WAIT = 60.0

    @classmethod
    def tables(cls):
        sql = [orc.Column(n, t) for n, t in (('id', 'INTEGER'), ('d', 'DOUBLE'), ('f', 'FLOAT'), ('v', 'INTEGER'),
                                             ('c', 'INTEGER'))]
        probe, build = make_rows(1, 15, 100000), make_rows(2, 5, 0)
        bloom_cols = [hc.IntegerColumn(4), qf.PerChunk(lambda nl: float_column(8, nl)),
                      qf.PerChunk(lambda nl: float_column(4, nl)), hc.IntegerColumn(4)]
        return [qf.Table(name, oid, loader_columns(), sql, rows,
                         sql_rows=[r + (i // ROWS_PER_CHUNK,) for i, r in enumerate(rows)],
                         split=qf.dealt_chunks(ROWS_PER_CHUNK), rows_per_chunk=ROWS_PER_CHUNK)
                for name, oid, rows in (('p', PROBE, probe), ('b', BUILD, build), ('f', FIXED, build),
                                        ('n', NAN_OID, nan_rows()))] + [
            qf.Table(None, oid, bloom_cols, None, bloom_rows(zeros, seed, base),
                     split=qf.by_partition(lambda r: r[3], {1: [range(2)], 3: [range(2), [], []]}),
                     rows_per_chunk=BLOOM_CHUNK)
            for oid, zeros, seed, base in ((BLOOM_BUILD, BLOOM_BUILD_ZEROS, 5, 0),
                                           (BLOOM_PROBE, BLOOM_PROBE_ZEROS, 6, 10000))]

    def check_joins(self):
        for key in JOIN_KEYS:
            for name, kw, sql in JOINS:
                with self.subTest('exchange join', key=key, kind=name):
                    want = self.assert_query(exchange_join(self.count, key, **kw), sql.format(b='b', on=on(key, 'p', 'b')))
                    self.assertGreater(len(want), 10)
            # Each node joins its own p with its own f: the join of the rows one node holds (c says
            # the chunk a row lies in; node n of count holds the chunks c with c % count == n).
            for name, kw, sql in JOINS:
                with self.subTest('join within each node', key=key, kind=name):
                    cond = f'{on(key, "p", "f")} AND p.c % {self.count} = f.c % {self.count}'
                    self.assert_query(local_join(key, **kw), sql.format(b='f', on=cond))

    def check_group_bys(self):
        for key, _ in KEYS:
            sql = f'SELECT {key}, min(v), max(v), count(v) FROM p GROUP BY {key}'
            want = self.ask(sql, ['float', 'int', 'int', 'int'])
            for hname, hash_fn in HASHES:
                for buckets, bits in ((8, 3), (1024, 10)):
                    with self.subTest('exchanged group-by', key=key, hash=hname, buckets=buckets):
                        got = self.run_plan(exchanged_group_by(self.count, key, buckets, bits, hash_fn))
                        qf.assert_same_rows(self, got, want, sql)

    def check_chunk_group_bys(self):
        for keys, aggs, sql, kinds in CHUNK_GROUP_BYS:
            want = self.ask(sql, kinds)
            for hname, hash_fn in HASHES:
                for buckets in (8, 1024):
                    with self.subTest('group-by over the chunks', sql=sql, hash=hname, buckets=buckets):
                        got = qf.folded_groups(self.run_plan(chunk_group_by(keys, aggs, buckets, hash_fn)), len(keys),
                                            aggs)
                        qf.assert_same_rows(self, got, want, sql)

    def check_nan_group_bys(self):
        for keys, aggs, sql, kinds in NAN_GROUP_BYS:
            want = [nan_as_text(r) for r in self.ask(sql, kinds)]
            for hname, hash_fn in HASHES:
                for buckets in (8, 1024):
                    with self.subTest('group-by of NaNs', sql=sql, hash=hname, buckets=buckets):
                        got = qf.folded_groups([nan_as_text(r) for r in self.run_plan(
                            chunk_group_by(keys, aggs, buckets, hash_fn, oid=NAN_OID))], len(keys), aggs)
                        qf.assert_same_rows(self, got, want, sql)

    def check_nan_joins(self):
        """n joined with itself inside each node on d and on f, inner and left outer: a NaN joins
        nothing, not even a NaN of the same bits (the outer join keeps its row alone), where DuckDB
        pairs NaNs; -0.0 joins 0.0."""
        rows = self.table(NAN_OID).rows
        node = lambda r: r[0] // ROWS_PER_CHUNK % self.count
        order = lambda r: (r[0], -1 if r[1] is None else r[1])
        for key, at in (('d', 1), ('f', 2)):
            for outer in (0, 1):
                with self.subTest('join of NaNs', key=key, outer=outer):
                    p = pi.ScanPlan()
                    k = key_col(key)
                    b = p.join_build(NAN_OID, COLS, [k], planned_rows=64, bucket_bits=4, buckets=16)
                    j = p.join_probe(NAN_OID, COLS, [(k, k)], [('p', 1), ('b', 1)], bucket_bits=4, buckets=16,
                                     outer=outer)
                    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
                    want = [(a[0], c[0]) for a in rows for c in rows
                            if a[at] is not None and a[at] == c[at] and node(a) == node(c)]
                    if outer:
                        matched = {a for a, _ in want}
                        want += [(a[0], None) for a in rows if a[0] not in matched]
                    self.assertEqual(sorted(self.run_plan(p), key=order), sorted(want, key=order))

    def check_top_k(self):
        # NULL orders below every value, as the host's ORDER BY has it.
        cases = [('d ASC NULLS FIRST, id', [(1, MIN), (0, MIN)], 400),
                 ('d DESC NULLS LAST, id DESC', [(1, MAX), (0, MAX)], 700),
                 ('f ASC NULLS FIRST, id DESC', [(2, MIN), (0, MAX)], 600),
                 ('f DESC NULLS LAST, id', [(2, MAX), (0, MIN)], 900)]
        # Over n too, whose NaNs order after +infinity, all equal, as DuckDB orders them.
        for (order, keys, k), (table, oid) in itertools.product(cases, (('p', PROBE), ('n', NAN_OID))):
            with self.subTest('top-k', table=table, order=order, k=k):
                got = [nan_as_text(r) for r in self.run_plan(tq.plan(oid, COLS[:3], keys, k))]
                sql = f'SELECT id, d, f FROM {table} ORDER BY {order}'
                kinds = ['int', 'float', 'float']
                order_of = {r[0]: i for i, r in enumerate(self.ask(sql, kinds))}
                # Each node gives its own first k rows: the host takes the first k of them all.
                self.assertEqual(sorted(got, key=lambda r: order_of[r[0]])[:k],
                                 [nan_as_text(r) for r in self.ask(f'{sql} LIMIT {k}', kinds)])

    def check_bloom_filters(self):
        build, probe = self.table(BLOOM_BUILD).rows, self.table(BLOOM_PROBE).rows
        for at, colid, width in ((1, 2, 64), (2, 3, 32)):
            key = pi.ResultCol(colid, width, True, enc=F8 if width == 64 else F4)
            chunks = []
            for part in range(2):
                keys = [r[at] for r in build if r[3] == part and r[at] is not None]
                rows = [r[at] for r in probe if r[3] == part]
                chunks += [(keys, rows[k:k + BLOOM_CHUNK]) for k in range(0, len(rows), BLOOM_CHUNK)]
            for fns in ([('crc32', 0, 12)], [('crc32', 3, 9), ('crc32', 1, 11)]):
                with self.subTest('bloom filter', key=colid, fns=fns):
                    self.run_plan(pi.bloom_filter_plan(BLOOM_BUILD, BLOOM_PROBE, [key], BLOOM_BITS, fns))
                    got = [tuple(r[0] for r in pk.rows) for pk in self.host.results(self.qid)]
                    self.assertEqual(sorted(map(len, got)), sorted(len(rows) for _, rows in chunks))
                    # A probe key equal to a build key (-0.0 to 0.0 too) must find its bit. Packets
                    # in any order: the fewest misses of any probe chunk of its length.
                    misses = [min(sum(v is not None and v in keys and b != 1 for b, v in zip(bits, rows))
                                  for keys, rows in chunks if len(rows) == len(bits)) for bits in got]
                    self.assertEqual(misses, [0] * len(got), 'probe rows whose bit is wrong, packet by packet')

    def checks(self, count):
        checks = [self.check_joins, self.check_group_bys, self.check_chunk_group_bys, self.check_nan_group_bys,
                  self.check_nan_joins, self.check_top_k]
        # The filter's task runs on node 1 alone, which holds both sides.
        return checks + [self.check_bloom_filters] if count == 1 else checks


if __name__ == '__main__':
    unittest.main()
