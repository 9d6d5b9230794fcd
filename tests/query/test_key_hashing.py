"""Keys of every kind hash alike on every path that hashes them, against DuckDB.

A group-by hashes a key itself when its chunk holds no NULL and takes the reader's hash when
it does; a software partitioning and a hash join take the reader's. All must give one value one
hash, or a key comes back in two groups or misses its partners. The table t has a nullable key
column of every kind the node groups and joins by: signed and unsigned integers of 1, 2, 4 and
8 bytes, a 4-byte decimal, dictionary codes (some with the top bit set), a string, a padded
string and a DOUBLE; the values hold each type's ends, 0, -1, other negatives and NULLs, the
DOUBLE's -0.0 beside 0.0, NaNs of several bit patterns and the infinities, which must group as
IEEE equality does with every NaN one group (-0.0 and 0.0 reaching one node and one bucket). Its four partitions
have four chunks each, which flag NULLs in their headers and hold some, say they hold none, or
flag NULLs and hold none, in a different order in each partition; the string's chunks have
length entries of 4, 1, 8 and 2 bytes. b is a smaller table of the
same shape, the build side of the joins.

Queries, on one node of 4 worker cores and on three nodes (node 1 holding two partitions):
- the smallest case: one partition, two chunks (the first without NULLs in its header), a
  group-by of 64 buckets under WYHASH64 straight over the table (one node only);
- for each key, SELECT k, count(v), sum(v) GROUP BY k, under WYHASH64 and CRC32: a software
  partitioning by the key's hash, then a group-by per partition whose table is final, of many
  buckets and of 4 (whose keys spill into the overflow relation and are grouped again). On one
  node a key must be in one group; on three, in at most one group of each node (the host adds
  them up);
- for each key but the string (a join's table holds padded strings only) and the DOUBLE (a NaN
  joins nothing, where DuckDB pairs NaNs), SELECT count(*),
  sum(b.v) FROM t JOIN b ON t.k = b.k: both sides split by the key's hash, then the build and
  probe of each partition pair, so a key must land in the same partition on both sides; every
  node holds all of b, its own partitions of t.
Every answer equals DuckDB's and every query ends with status OK.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import functools
import math
import random
import struct
import sys
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc
import oracle as orc
import query_fixture as qf
import e2e_plans as e2e
import expr_values as ev
import node_cases as nc

WAIT = 120.0
OID, BUILD_OID, SMALL_OID = 4911, 4912, 4913
NPARTS = 4
PART_BITS = 2
VB_SIZE = 8192
ROWS_PER_CHUNK, BUILD_ROWS_PER_CHUNK = 100, 12
# Per partition, per chunk: 'nulls' (the header flags NULLs, the chunk holds some), 'clear'
# (the header says there are none), 'flagged' (the header flags NULLs, the chunk holds none).
FLAGS = [('clear', 'nulls', 'clear', 'nulls'), ('nulls', 'clear', 'flagged', 'clear'),
         ('flagged', 'clear', 'clear', 'flagged'), ('nulls', 'nulls', 'clear', 'flagged')]
PLACES = [[0, 3], [1], [2]]
POOL = 24           # distinct values of a key column, its ends and -1, 0 among them
MAXS = 12           # the strings' longest value in bytes
VS_LENGTHS = (4, 1, 8, 2)   # the string key's length-entry bytes by chunk number
D = decimal.Decimal
INT_SQL = {(1, True): 'TINYINT', (2, True): 'SMALLINT', (4, True): 'INTEGER', (8, True): 'BIGINT',
           (1, False): 'UTINYINT', (2, False): 'USMALLINT', (4, False): 'UINTEGER', (8, False): 'UBIGINT'}
# Strings that differ under the grouping collation (case and accents ignored, trailing spaces
# too) as they differ byte for byte in DuckDB.
STRINGS = ['', 'a', 'ab', 'abc', '-1', '0', 'x-y', 'hello world', 'abcdefghijkl', 'Été', 'zz', ' lead']


class Key:
    """A key column of t and b: name, SQL type, DuckDB result kind, the loader column of a chunk
    (with or without NULLs in its header; the chunk's number), the plan's column, its value pool
    and the Python value of a result cell."""

    def __init__(self, name, sql, kind, loader, rcol, pool, from_node=lambda x: x, to_sql=lambda x: x, joined=True):
        self.name, self.sql, self.kind, self.loader, self.rcol = name, sql, kind, loader, rcol
        self.pool, self.from_node, self.to_sql, self.joined = pool, from_node, to_sql, joined


def int_pool(width, signed, rng):
    bits = 8 * width
    lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
    ends = [lo, hi, lo + 1, hi - 1, 0, 1] + ([-1, -2, -3, -100] if signed else [1 << (bits - 1), (1 << (bits - 1)) - 1])
    pool = list(dict.fromkeys(x for x in ends if lo <= x <= hi))
    while len(pool) < POOL:
        x = rng.randint(lo, -1) if signed and len(pool) % 2 else rng.randint(max(lo, 0), hi)
        if x not in pool:
            pool.append(x)
    return pool


def int_key(width, signed, rng):
    name = f'{"i" if signed else "u"}{width}'
    enc = None if signed else Enc('int', width, signed=False, nulls=True)
    return Key(name, INT_SQL[width, signed], 'int',
               lambda nulls, _: hc.IntegerColumn(width, nullable=nulls, signed=signed),
               lambda colid: pi.ResultCol(colid, 8 * width, True, enc=enc), int_pool(width, signed, rng))


def keys():
    rng = random.Random(71)
    out = [int_key(w, s, rng) for s in (True, False) for w in (1, 2, 4, 8)]
    # DECIMAL(9,2) in 4 bytes: a signed 4-byte key of another encoding.
    stored = [999999999, -999999999, 0, -1, -2, 1, 100, -100]
    while len(stored) < POOL:
        stored.append(rng.randint(-999999999, 999999999))
    out.append(Key('d4', 'DECIMAL(9,2)', 'dec2', lambda nulls, _: hc.DecimalColumn(4, -2, nullable=nulls),
                   lambda colid: pi.ResultCol(colid, 32, True, enc=Enc('dsb', 4, exp=-2, nulls=True)),
                   [D(x).scaleb(-2) for x in dict.fromkeys(stored)]))
    # Dictionary codes of 4 bytes (code 0 and the all-ones NULL record are no code), DuckDB
    # holding the string each names.
    codes = [1, 2, 3, 0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE]
    while len(codes) < POOL:
        codes.append(rng.randint(1, 0xFFFFFFFE))
    out.append(Key('dk', 'VARCHAR', 'str', lambda nulls, _: hc.DictColumn(1, hc.DICTWT_4_0, nullable=nulls),
                   lambda colid: pi.ResultCol(colid, 32, True, enc=Enc('dict', 4, dictwt=hc.DICTWT_4_0, nulls=True)),
                   list(dict.fromkeys(codes)), from_node=lambda c: None if c is None else f'w{c}',
                   to_sql=lambda c: None if c is None else f'w{c}'))
    strings = STRINGS + [f'k{n}' for n in range(POOL - len(STRINGS))]
    text = lambda x: None if x is None else x.decode()
    # A join's table holds strings padded only (the build refuses others): this one is grouped.
    # Its chunks' length entries are of every width a host may send, chunk by chunk.
    out.append(Key('vs', 'VARCHAR', 'str',
                   lambda nulls, cid: hc.VarcharColumn(MAXS, nullable=nulls, lawidth=VS_LENGTHS[cid]),
                   lambda colid: pi.ResultCol(colid, 8 * MAXS, True, varlen=True), strings, from_node=text,
                   joined=False))
    out.append(Key('ps', 'VARCHAR', 'str', lambda nulls, _: hc.PaddedColumn(MAXS, nullable=nulls),
                   lambda colid: pi.ResultCol(colid, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True),
                   strings, from_node=text))
    # DOUBLE: -0.0 beside 0.0, NaNs of three bit patterns, the infinities, the largest and
    # smallest finite values and the subnormals, which group by IEEE equality with every NaN one
    # group. DuckDB holds each as its canonical text, so that its groups are those.
    nans = [float('nan')] + [struct.unpack('<d', struct.pack('<Q', b))[0]
                             for b in (0x7FF8000000000123, 0xFFF8000000000000)]
    doubles = [0.0, -0.0, *nans, math.inf, -math.inf, sys.float_info.max, -sys.float_info.max,
               sys.float_info.min, 5e-324, -5e-324, 1.0, -1.0]
    while len(doubles) < POOL:
        doubles.append(rng.uniform(-1e6, 1e6))
    out.append(Key('f8', 'VARCHAR', 'str', lambda nulls, _: ev.float_column(8, nulls),
                   lambda colid: pi.ResultCol(colid, 64, True, enc=Enc('float', 8, nulls=True)), doubles,
                   from_node=double_text, to_sql=double_text, joined=False))
    return out


def double_text(x):
    """One text for the doubles that group together: -0.0 as 0.0, every NaN as one."""
    if x is None:
        return None
    return 'nan' if math.isnan(x) else repr(x + 0.0)


KEYS = keys()
NAMES = ['v'] + [k.name for k in KEYS]
COLID = {name: i + 1 for i, name in enumerate(NAMES)}
V_COL = pi.ResultCol(COLID['v'], 32)


def make_parts(rows_per_chunk, v_base, seed):
    """Per partition, per chunk: (flag, rows), a row a tuple in NAMES order."""
    rng = random.Random(seed)
    parts, n = [], v_base
    for flags in FLAGS:
        chunks = []
        for flag in flags:
            rows = []
            for i in range(rows_per_chunk):
                n += 1
                # A chunk with NULLs has some in every key column (its first rows).
                rows.append((n,) + tuple(None if flag == 'nulls' and (i == k or rng.random() < 0.2)
                                         else rng.choice(key.pool) for k, key in enumerate(KEYS)))
            chunks.append((flag, rows))
        parts.append(chunks)
    return parts


def packets(oid, chunks, pid):
    out = []
    for cid, (flag, rows) in enumerate(chunks):
        columns = [hc.IntegerColumn(4)] + [k.loader(flag != 'clear', cid) for k in KEYS]
        out.append(hc.rel_packet(oid, hc.build_chunk(cid, columns, rows, VB_SIZE), pid))
    return out


# The smallest case: k INTEGER NULL, v; one partition of two chunks.
SMALL_CHUNKS = [('clear', [(-1, 1), (-1, 2), (-1, 3), (-1, 4)]), ('nulls', [(-1, 5), (None, 6), (-2, 7), (-2, 8)])]


def small_packets():
    out = []
    for cid, (flag, rows) in enumerate(SMALL_CHUNKS):
        columns = [hc.IntegerColumn(4, nullable=flag != 'clear'), hc.IntegerColumn(4)]
        out.append(hc.rel_packet(SMALL_OID, hc.build_chunk(cid, columns, rows, VB_SIZE), 0))
    return out


@functools.cache
def data():
    return Data()


class Data:
    def __init__(self):
        self.parts = make_parts(ROWS_PER_CHUNK, 0, 72)
        self.build_parts = make_parts(BUILD_ROWS_PER_CHUNK, 100000, 73)
        self.oracle = qf.duckdb_or_skip()
        columns = [orc.Column('v', 'INTEGER')] + [orc.Column(k.name, k.sql) for k in KEYS]
        for table, parts in (('t', self.parts), ('b', self.build_parts)):
            rows = [r for chunks in parts for _, rs in chunks for r in rs]
            self.oracle.load(table, columns, [(r[0],) + tuple(k.to_sql(x) for k, x in zip(KEYS, r[1:])) for r in rows])

    def ask(self, sql, kinds):
        return [tuple(r) for r in self.oracle.run(sql, kinds)[0]]


# ------------------------------------------------------------------ plans --

SPLIT_REL, HT_REL, SPILL_REL, OUT_REL = 781, 782, 783, 784
SPLIT_B, SPLIT_P = 785, 786
BUCKETS, FEW_BUCKETS = 256, 4
AGGS = [(pi.AGG_CO, 2, False), (pi.AGG_SM, 2, True)]


def table_cols(key):
    """The group-by's table: the key, count(v), sum(v)."""
    return [key.rcol(1), pi.ResultCol(2, 64), pi.ResultCol(3, 64, True)]


def group_by(key, hash_fn, buckets):
    """SELECT k, count(v), sum(v) FROM t GROUP BY k: every core splits its chunks by the key's
    hash into the partitions of SPLIT_REL; the group-by takes whole partitions, its table final
    (a key whose bucket another took spilled and grouped again); the tables go to the host."""
    p = pi.ScanPlan()
    send = p.send_result([(HT_REL, table_cols(key))], out_relid=OUT_REL, is_base=0)
    gby = p.group_by(SPLIT_REL, [key.rcol(1), pi.ResultCol(2, 32)], [1], AGGS, buckets, ht_relid=HT_REL,
                     spill_relid=SPILL_REL, hash_fn=hash_fn, is_base=0, overflow=True)
    split = p.software_partition((OID, [key.rcol(COLID[key.name]), V_COL]), [0], NPARTS, out_relid=SPLIT_REL,
                                 nbits=PART_BITS)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def small_group_by():
    """SELECT k, count(v), sum(v) FROM small GROUP BY k: 64 buckets, WYHASH64, over the table's
    one partition."""
    p = pi.ScanPlan()
    key = pi.ResultCol(1, 32, True)
    send = p.send_result([(HT_REL, [key, pi.ResultCol(2, 64), pi.ResultCol(3, 64, True)])], out_relid=OUT_REL,
                         is_base=0)
    gby = p.group_by(SMALL_OID, [key, pi.ResultCol(2, 32)], [1], AGGS, 64, ht_relid=HT_REL, spill_relid=SPILL_REL,
                     hash_fn=pi.HASH_WYHASH64, overflow=True)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def join(key):
    """SELECT count(*), sum(b.v) FROM t JOIN b ON t.k = b.k: b and t split by the key's hash on
    every core, the build and probe of each partition pair, the bucket from the hash's bits after
    the split's; then the partial and final counts and sums. Every node holds all of b: the
    nodes' answers add up to the join of t with b."""
    cols = [key.rcol(COLID[key.name]), V_COL]
    split_cols = [key.rcol(1), pi.ResultCol(2, 32)]
    p = pi.ScanPlan()
    b = p.join_build(SPLIT_B, split_cols, [1], table_relid=e2e.JOIN_TABLE, planned_rows=512, bucket_bits=8,
                     buckets=256, probe_tile_rows=256, is_base=0, stbitpos=PART_BITS)
    j = p.join_probe(SPLIT_P, split_cols, [(1, 1)], [('b', 2)], out_relid=e2e.JOIN_OUT, bucket_bits=8, buckets=256,
                     is_base=0, stbitpos=PART_BITS)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, op_strg=pi.STRG_NETWORK, version=2)
    p = e2e.plan_join_aggregate(None, join=p)
    for oid, relid in ((BUILD_OID, SPLIT_B), (OID, SPLIT_P)):
        split = p.software_partition((oid, cols), [0], NPARTS, out_relid=relid, nbits=PART_BITS)
        p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


# ------------------------------------------------------------------- test --

def add(x, y):
    """A sum of two partial sums, NULL standing for none."""
    return y if x is None else x if y is None else x + y


class KeyHashingTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        self.qid = 9100

    def start_nodes(self, count):
        d = data()

        def load(loader, mine):
            for oid, parts, places in ((OID, d.parts, mine), (BUILD_OID, d.build_parts, range(NPARTS))):
                loader.begin_load(oid)
                for local, part in enumerate(places):
                    for packet in packets(oid, parts[part], local):
                        loader.send(packet)
                loader.end_load(oid)
                loader.wait_response(oid, hc.RSP_LDD, timeout=WAIT)
            if count == 1:
                loader.begin_load(SMALL_OID)
                for packet in small_packets():
                    loader.send(packet)
                loader.end_load(SMALL_OID)
                loader.wait_response(SMALL_OID, hc.RSP_LDD, timeout=WAIT)

        places = [list(range(NPARTS))] if count == 1 else PLACES
        self.cluster, self.hosts = self.start_cluster(count, 4, places, load, WAIT)

    def run_plan(self, plan):
        self.qid += 1
        return self.run_everywhere(self.cluster, self.hosts, self.qid, plan, WAIT)

    def groups(self, plan, key):
        """The groups of every node, a key's groups from several nodes added up; a key in two
        groups of one node fails."""
        total = {}
        for node, rows in enumerate(self.run_plan(plan), start=1):
            mine = set()
            for k, c, s in rows:
                k = key.from_node(k)
                self.assertNotIn(k, mine, f'node {node}: key {k!r} in two groups')
                mine.add(k)
                c0, s0 = total.get(k, (0, None))
                total[k] = (c0 + c, add(s0, s))
        return [(k,) + g for k, g in total.items()]

    def spilled(self):
        return sum(node.log().count(f'into overflow relation {HT_REL} on core') for node in self.cluster)

    def check_small_case(self):
        rows = [r for rows in self.run_plan(small_group_by()) for r in rows]
        self.assertEqual(sorted(rows, key=qf.sort_key), [(-2, 2, 15), (-1, 5, 15), (None, 1, 6)])

    def check_group_by(self, d, key):
        want = d.ask(f'SELECT {key.name}, count(v), sum(v) FROM t GROUP BY {key.name}', [key.kind, 'int', 'int'])
        for hash_name, hash_fn in (('WYHASH64', pi.HASH_WYHASH64), ('CRC32', pi.HASH_CRC32)):
            for buckets in (BUCKETS, FEW_BUCKETS):
                with self.subTest(key=key.name, hash=hash_name, buckets=buckets):
                    spilled = self.spilled()
                    got = self.groups(group_by(key, hash_fn, buckets), key)
                    qf.assert_same_rows(self, got, want, f'group-by of {key.name}')
                    if buckets == FEW_BUCKETS:
                        self.assertGreater(self.spilled(), spilled, 'no key spilled')

    def check_join(self, d, key):
        with self.subTest(key=key.name, query='join'):
            want = d.ask(f'SELECT count(*), sum(b.v) FROM t JOIN b ON t.{key.name} = b.{key.name}', ['int', 'int'])
            count, total = 0, None
            for rows in self.run_plan(join(key)):
                for c, s in rows:
                    count, total = count + c, add(total, s)
            self.assertEqual([(count, total)], want)

    def run_all(self, count):
        d = data()
        self.start_nodes(count)
        if count == 1:
            with self.subTest('the smallest case'):
                self.check_small_case()
        for key in KEYS:
            self.check_group_by(d, key)
            if key.joined:
                self.check_join(d, key)

    def test_one_node(self):
        self.run_all(1)

    def test_three_nodes(self):
        self.run_all(3)


if __name__ == '__main__':
    unittest.main()
