"""UBIGINT columns whose chunks come in the narrowest unsigned width that holds their values,
through joins, group-bys and top-k, against DuckDB on one node of one core, one of four cores and
three nodes.

A host sends an unsigned column as it sends a signed one: each chunk in the narrowest width its
values fit (1, 2, 4 or 8 bytes) and flagging NULLs only where it holds one. The values sit at the
ends of each unsigned width (200 and 255 in a byte, 2^64 - 1 in eight), where a value read as a
signed one of its width, or sign-extended to the plan's, turns into another. The node reads such
chunks widened to the plan's width, zero-extended, as it widens signed ones (sign-extended): so a
key meets its equal and groups with it whatever width either chunk used, and a key of a narrower
chunk goes to the partition and node its equal of a wider chunk goes to.

Tables p (2400 rows) and b (800) hold (id, k, v), k and v UBIGINT in such chunks; f holds b's
rows in 8-byte chunks. The queries:
- p joined with b on k, both sides split by k's hash and sent by partition between the nodes:
  inner, left outer and semi joins (each probe row with a partner once), over tables whose
  partitions overflow their planned rows;
- p joined with f on k inside each node, the table's keys all of 8 bytes, the probe's of every
  width;
- SELECT k, min(v), max(v), count(v) GROUP BY k, p split by k and sent by partition, the table of
  few buckets (rows spilled and grouped again by the node) and of many, under CRC-32 and wyhash;
- SELECT k, sum(id), count(v) GROUP BY k straight over p's chunks, the spilled rows beside the
  tables added up as a host adds them (with CRC-32 a key of up to 4 bytes is its own hash);
- ORDER BY k or v, ascending and descending, NULLs first or last, then id, LIMIT n: a top-k per
  core, then once per node.
Each must end with status OK and DuckDB's rows; before, the node refused them with ERROR ("a
probe key's encoding is not the table's", "the key encodings changed while the table holds
groups", "the encodings changed within a partition").

A bloom filter built over one partition of unsigned keys and applied to another, each chunk of
either side in its narrowest unsigned width, must give every probe row whose key the build holds
its bit, under CRC-32 and MOD functions (under MOD, whose bits are exact here, no other row one):
before, a CRC-32 filter hashed a narrower chunk's keys at the chunk's width, so a key stored in a
byte on one side and in four on the other missed its bit, and a join behind the filter lost its
rows with status OK; a MOD one refused 1- and 2-byte chunks.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import join_exchange_plans as jx
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

PROBE, BUILD, FIXED = 5951, 5952, 5953
SPLIT_G = 787   # beside join_exchange_plans.SPLIT_B and SPLIT_P (785, 786), the exchanged join's
HT_REL, SPILL_REL, HT_OUT, SPILL_OUT = 788, 789, 910, 911
NPARTS, PART_BITS = 6, 3
ROWS_PER_CHUNK = 100
MAX, MIN = tq.MAX, tq.MIN
U8 = Enc('int', 8, signed=False, nulls=True)
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=U8), pi.ResultCol(3, 64, True, enc=U8)]
U8_RESULT = pi.ResultCol(0, 64, True, enc=U8)
# Per width, values at the ends of the unsigned range of that width and past the narrower one.
VALUES = {1: [0, 1, 5, 200, 255], 2: [256, 40000, 65535], 4: [70000, 2**31, 2**32 - 1],
          8: [2**40, 2**63 - 1, 2**63, 2**64 - 1]}


class NarrowestUnsigned:
    """Unsigned chunks in the narrowest width that holds the chunk's values, NULLs flagged per
    chunk."""

    def vector(self, values, vb_size):
        top = max((v for v in values if v is not None), default=0)
        width = next(w for w in (1, 2, 4, 8) if top < 2**(8 * w))
        return hc.IntegerColumn(width, nullable=None in values, signed=False).vector(values, vb_size)


class WideUnsigned:
    def vector(self, values, vb_size):
        return hc.IntegerColumn(8, nullable=None in values, signed=False).vector(values, vb_size)


def make_rows(seed, chunks, id_base):
    """Chunk by chunk: the widest width its keys and its values may take, and whether it holds
    NULLs, drawn anew."""
    rng = random.Random(seed)
    rows = []
    for _ in range(chunks):
        kw, vw, nulls = rng.choice((1, 2, 4, 8)), rng.choice((1, 2, 4, 8)), rng.random() < 0.5
        keys = [x for w in (1, 2, 4, 8) if w <= kw for x in VALUES[w]]
        vals = [x for w in (1, 2, 4, 8) if w <= vw for x in VALUES[w]]
        for _ in range(ROWS_PER_CHUNK):
            k = None if nulls and rng.random() < 0.1 else rng.choice(keys)
            v = None if nulls and rng.random() < 0.1 else rng.choice(vals)
            rows.append((id_base + len(rows), k, v))
    return rows


def exchange_join(ndpu, proj, **kw):
    """p JOIN b ON p.k = b.k: both split by k on every core and sent by partition to the nodes,
    each building and probing the partitions it received (64 planned rows: most overflow)."""
    return jx.exchange_join(ndpu, probe_oid=PROBE, build_oid=BUILD, cols=COLS, proj=proj, planned_rows=64,
                            bucket_bits=4, **kw)


def local_join(proj, **kw):
    """p JOIN f ON p.k = f.k within each node: f's table per partition, probed by p's."""
    p = pi.ScanPlan()
    b = p.join_build(FIXED, COLS, [2], planned_rows=64, bucket_bits=4, buckets=16)
    j = p.join_probe(PROBE, COLS, [(2, 2)], proj, bucket_bits=4, buckets=16, **kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


GROUP_AGGS = [(pi.AGG_MN, 2, U8_RESULT), (pi.AGG_MX, 2, U8_RESULT), (pi.AGG_CO, 2, pi.ResultCol(0, 64, True))]
GROUP_SQL = 'SELECT k, min(v), max(v), count(v) FROM p GROUP BY k'


def exchanged_group_by(ndpu, buckets, radix_bits, hash_fn):
    """GROUP_SQL: p split by k and sent by partition; each node groups the partitions it received,
    its spilled rows grouped again by itself."""
    p = pi.ScanPlan(ndpu=ndpu)
    cols = qf.renumbered(COLS[1:])
    ht = qf.renumbered([cols[0]] + [r for _, _, r in GROUP_AGGS])
    send = p.send_result([(HT_REL, ht)], out_relid=HT_OUT, is_base=0, vbsz=8192)
    g = p.group_by(SPLIT_G, cols, [1], [(op, c, True, r) for op, c, r in GROUP_AGGS], buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, radix=(PART_BITS, radix_bits), in_strg=pi.STRG_NETWORK, is_base=0,
                   overflow=True, hash_fn=hash_fn)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
           op_strg=pi.STRG_DRAM)
    s = p.software_partition((PROBE, COLS[1:]), [0], NPARTS, out_relid=SPLIT_G, nbits=PART_BITS,
                             out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
    return p


def chunk_group_by(buckets, radix_bits, hash_fn):
    """SELECT k, sum(id), count(v) FROM p GROUP BY k over p's chunks on every core: the tables
    (one a core) and the spilled rows go to the host."""
    p = pi.ScanPlan()
    ht = [pi.ResultCol(1, 64, True, enc=U8), pi.ResultCol(2, 64, True), pi.ResultCol(3, 64)]
    sends = [p.send_result([(HT_REL, ht)], out_relid=HT_OUT, is_base=0, vbsz=4096),
             p.send_result([(SPILL_REL, COLS)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)]
    g = p.group_by(PROBE, COLS, [2], [(pi.AGG_SM, 1, True), (pi.AGG_CO, 3, False)],
                   buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, radix=(0, radix_bits), hash_fn=hash_fn, op_tiles=1,
                   vbsz=1 << 20)
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def added_up(packets):
    """key -> [sum(id), count(v)] from the tables' rows and the spilled rows (id, k, v)."""
    out = {}
    for pk in packets:
        for r in pk.rows:
            k, s, n = (r[1], r[0], int(r[2] is not None)) if pk.rel_oid == SPILL_OUT else r
            g = out.setdefault(k, [None, 0])
            g[0] = s if g[0] is None else g[0] if s is None else g[0] + s
            g[1] += n
    return out


P4 = [('p', 1), ('b', 1), ('b', 3), ('p', 3)]
JOINS = [('inner', dict(proj=P4), 'SELECT p.id, {b}.id, {b}.v, p.v FROM p JOIN {b} ON p.k = {b}.k'),
         ('left outer', dict(proj=P4, outer=1), 'SELECT p.id, {b}.id, {b}.v, p.v FROM p LEFT JOIN {b} ON p.k = {b}.k'),
         ('semi', dict(proj=[('p', 1), ('p', 3)], semi=1, semi_type=1),
          'SELECT p.id, p.v FROM p SEMI JOIN {b} ON p.k = {b}.k')]
HASHES = (('CRC32', pi.HASH_CRC32), ('WYHASH64', pi.HASH_WYHASH64))


BLOOM_BUILD, BLOOM_PROBE = 5954, 5955
BLOOM_CHUNK = 263           # a result packet holds the bits of one probe chunk
BLOOM_BITS = 8192           # above every key: MOD sets one bit a distinct key, exactly
BLOOM_KEY = pi.ResultCol(2, 32, nullable=True)
# Per side, per partition: each chunk's keys lie in 0 .. top - 1 (top picks its width: up to 256
# one byte, up to 4000 two, else four) and whether it holds NULLs; a key's chunks differ in
# width on the two sides and within each.
BLOOM_BUILD_CHUNKS = [[(256, False), (4096, True), (250, False)], [(4096, False), (200, True), (255, False)]]
BLOOM_PROBE_CHUNKS = [[(4096, False), (255, True), (4000, False), (256, False)], [(250, False), (4096, True)]]


class BloomUnsigned:
    """Unsigned keys in the narrowest of 1, 2 and 4 bytes, a chunk whose keys reach 4000 always
    4 bytes wide."""

    def vector(self, values, vb_size):
        top = max((v for v in values if v is not None), default=0)
        width = 4 if top >= 4000 else next(w for w in (1, 2, 4) if top < 2**(8 * w))
        return hc.IntegerColumn(width, nullable=None in values, signed=False).vector(values, vb_size)


def bloom_rows(chunks, seed, base):
    """(id, key, partition) rows, a tenth of the keys NULL where the chunk holds NULLs."""
    rng = random.Random(seed)
    rows = []
    for part, plan in enumerate(chunks):
        for top, nulls in plan:
            for i in range(BLOOM_CHUNK):
                key = None if nulls and (i == 0 or rng.random() < 0.1) else rng.randrange(top)
                rows.append((base + len(rows), key, part))
    return rows


class UnsignedChunkWidthsTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9600
    WAIT = 60.0

    @classmethod
    def tables(cls):
        sql = [orc.Column(n, t) for n, t in (('id', 'INTEGER'), ('k', 'UBIGINT'), ('v', 'UBIGINT'), ('c', 'INTEGER'))]
        narrow = [hc.IntegerColumn(4), NarrowestUnsigned(), NarrowestUnsigned()]
        wide = [hc.IntegerColumn(4), WideUnsigned(), WideUnsigned()]
        probe, build = make_rows(1, 24, 100000), make_rows(2, 8, 0)
        return [qf.Table(name, oid, columns, sql, rows, sql_rows=[r + (i // ROWS_PER_CHUNK,) for i, r in enumerate(rows)],
                         split=qf.dealt_chunks(ROWS_PER_CHUNK), rows_per_chunk=ROWS_PER_CHUNK)
                for name, oid, columns, rows in (('p', PROBE, narrow, probe), ('b', BUILD, narrow, build),
                                                 ('f', FIXED, wide, build))] + [
            qf.Table(None, oid, [hc.IntegerColumn(4), BloomUnsigned(), hc.IntegerColumn(4)], None,
                     bloom_rows(chunks, seed, base), split=qf.by_partition(lambda r: r[2], {1: [range(2)], 3: [range(2), [], []]}),
                     rows_per_chunk=BLOOM_CHUNK)
            for oid, chunks, seed, base in ((BLOOM_BUILD, BLOOM_BUILD_CHUNKS, 5, 0),
                                            (BLOOM_PROBE, BLOOM_PROBE_CHUNKS, 6, 10000))]

    def check_joins(self):
        for name, kw, sql in JOINS:
            with self.subTest('exchange join', kind=name):
                want = self.assert_query(exchange_join(self.count, **kw), sql.format(b='b'))
                self.assertGreater(len(want), 1000)
        # Each node joins its own p with its own f: the join of the rows one node holds (c says the
        # chunk a row lies in; node n of count holds the chunks c with c % count == n).
        for name, kw, sql in JOINS:
            with self.subTest('join within each node', kind=name):
                on = f'p.k = f.k AND p.c % {self.count} = f.c % {self.count}'
                self.assert_query(local_join(**kw), sql.format(b='f').replace('p.k = f.k', on))

    def check_group_bys(self):
        want = self.ask(GROUP_SQL)
        for hname, hash_fn in HASHES:
            for buckets, bits in ((8, 3), (1024, 10)):
                with self.subTest('exchanged group-by', hash=hname, buckets=buckets):
                    qf.assert_same_rows(self, self.run_plan(exchanged_group_by(self.count, buckets, bits, hash_fn)),
                                        want, GROUP_SQL)
        want = {r[0]: list(r[1:]) for r in self.ask('SELECT k, sum(id), count(v) FROM p GROUP BY k', 'int')}
        for hname, hash_fn in HASHES:
            for buckets, bits in ((64, 6), (48, 6), (4096, 12)):
                with self.subTest('group-by over the chunks', hash=hname, buckets=buckets):
                    per_node = self.packets_of_every_node(self.cluster, self.hosts, self.next_qid(),
                                                          chunk_group_by(buckets, bits, hash_fn), self.WAIT)
                    self.assertEqual(added_up([pk for packets in per_node for pk in packets]), want)

    def check_top_k(self):
        nulls = sum(r[1] is None for r in self.table(PROBE).rows)
        cases = [('k ASC NULLS FIRST, id', [(1, MIN), (0, MIN)], nulls + 150),
                 ('k DESC NULLS LAST, id', [(1, MAX), (0, MIN)], 150),
                 ('v ASC NULLS FIRST, id DESC', [(2, MIN), (0, MAX)], 90),
                 ('v DESC NULLS LAST, id DESC', [(2, MAX), (0, MAX)], 300)]
        for order, keys, k in cases:
            with self.subTest('top-k', order=order, k=k):
                got = self.run_plan(tq.plan(PROBE, COLS, keys, k))
                sql = f'SELECT id, k, v FROM p ORDER BY {order}'
                order_of = {r: i for i, r in enumerate(self.ask(sql))}
                self.assertEqual([r for r in got if r not in order_of][:5], [], 'rows that are no row of p')
                # Each node gives its own first k rows: the host takes the first k of them all.
                self.assertEqual(sorted(got, key=order_of.get)[:k], self.ask(f'{sql} LIMIT {k}'))

    def check_bloom_filters(self):
        build, probe = self.table(BLOOM_BUILD).rows, self.table(BLOOM_PROBE).rows
        chunks = []
        for part in range(2):
            keys = {r[1] for r in build if r[2] == part and r[1] is not None}
            rows = [r[1] for r in probe if r[2] == part]
            chunks += [(keys, rows[k:k + BLOOM_CHUNK]) for k in range(0, len(rows), BLOOM_CHUNK)]

        def right(bit, key, keys, exact):
            # A NULL key hashes as the value 0: its bit may be either.
            return key is None or (bit == 1 if key in keys else not exact or bit == 0)

        for fns, exact in (([('mod',)], True), ([('crc32', 0, 12)], False), ([('crc32', 3, 9), ('crc32', 1, 11)], False)):
            with self.subTest('bloom filter', fns=fns):
                self.run_plan(pi.bloom_filter_plan(BLOOM_BUILD, BLOOM_PROBE, [BLOOM_KEY], BLOOM_BITS, fns))
                got = [tuple(r[0] for r in pk.rows) for pk in self.host.results(self.qid)]
                self.assertEqual(sorted(map(len, got)), sorted(len(rows) for _, rows in chunks))
                # Packets in any order: the fewest wrong bits of any probe chunk of its length.
                wrong = [min(sum(not right(b, v, keys, exact) for b, v in zip(bits, rows))
                             for keys, rows in chunks if len(rows) == len(bits)) for bits in got]
                self.assertEqual(wrong, [0] * len(got), 'probe rows whose bit is wrong, packet by packet')

    def checks(self, count):
        checks = [self.check_joins, self.check_group_bys, self.check_top_k]
        # The filter's task runs on node 1 alone, which holds both sides.
        return checks + [self.check_bloom_filters] if count == 1 else checks


if __name__ == '__main__':
    unittest.main()
