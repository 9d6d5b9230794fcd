"""Joins over TCP: two loaded tables partitioned alike by their join key (rows of key k in
partition k mod 8 of each, NULL keys in partition 0), joined partition by partition by the
hash-join build and probe operators on every core and checked against DuckDB's answer to the
same join in SQL; bloom-filter plans over the same tables (a version-1 task: the filter of each
build partition, then one bit per probe row sent to the host) checked to mark every probe row
that has a partner; and plans whose content must be refused, as one table. The node (4 worker
cores) is joined as logical node 1; the test plays the host database.
Without DuckDB (VXL_DUCKDB_DIR, oracle.py) the test is skipped, under CI=true it fails."""

import random
import struct
import unittest

import host_client as hc
import plan_image as pi
import oracle as orc
import query_fixture as qf

PARTS = 8
BUILD_OID, PROBE_OID = 4501, 4502
VB_SIZE = 8192
KEYS = 1500          # build keys lie below KEYS, probe keys below 2 * KEYS
FILTER_BITS = 4096   # a power of two above every key: MOD sets one bit per distinct key


class NullableInt:
    """4-byte signed integers that may be NULL (stored as 0 with the NULL bit set)."""

    def vector(self, values, vb_size):
        bufs = hc._fixed_buffers(values, 4, struct.Struct('<i').pack, bytes(4), True, vb_size)
        return hc.VectorImage(hc.eh_integer(4, has_nulls=True), bufs, len(values))


class FlaggedInt:
    """4-byte signed integers whose chunk says "NULLs" only when it holds one."""

    def vector(self, values, vb_size):
        column = NullableInt() if None in values else hc.IntegerColumn(4)
        return column.vector(values, vb_size)


COLUMNS = [hc.IntegerColumn(4), NullableInt(), hc.IntegerColumn(4)]   # id, key, value
FLAGGED = [hc.IntegerColumn(4), FlaggedInt(), hc.IntegerColumn(4)]
SQL_COLUMNS = [orc.Column(c, 'INTEGER') for c in ('id', 'k', 'v')]
KEY = pi.ResultCol(2, 32, nullable=True)
COLS = [pi.ResultCol(1, 32), KEY, pi.ResultCol(3, 32)]
COLUMN_NAMES = {1: 'id', 2: 'k', 3: 'v'}


def part_of(key):
    return 0 if key is None else key % PARTS


def make_side(n, keyspace, seed, id_base):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        key = None if rng.random() < 0.05 else rng.randrange(keyspace)
        rows.append((id_base + i, key, rng.randrange(-1000, 1000)))
    return rows


def distinct_keys_sides():
    """Distinct build keys, probe keys without NULLs, many of them missing from the build."""
    rng = random.Random(11)
    build = [(i, k, rng.randrange(-1000, 1000)) for i, k in enumerate(rng.sample(range(2000), 700))]
    probe = [(100000 + i, rng.randrange(4000), rng.randrange(-1000, 1000)) for i in range(1701)]
    return build, probe


def flagged_chunks_sides():
    """Distinct build keys, key 0 among them (a NULL key read as its stored 0 would find it);
    per partition, probe chunks of 50 rows, two without NULLs, then two holding some; and the
    partition of each probe row by its id."""
    rng = random.Random(13)
    keys = [0] + rng.sample(range(1, 2000), 699)  # a partition's keys span the direct table
    build = [(i, k, rng.randrange(-1000, 1000)) for i, k in enumerate(keys)]
    probe, where = [], {}
    for p in range(PARTS):
        keys = [k for k in (rng.randrange(2600) for _ in range(4000)) if part_of(k) == p]
        for c in range(0, len(keys), 50):
            chunk = keys[c:c + 50]
            with_nulls = (c // 100) % 2 == 1
            rows = [(100000 + len(probe) + i, None if with_nulls and i % 7 == min(3, len(chunk) - 1) else k,
                     rng.randrange(-1000, 1000)) for i, k in enumerate(chunk)]
            probe.extend(rows)
            where.update((r[0], p) for r in rows)
    return build, probe, where


def split_by(part):
    """A Table split for one node: partitions 0 .. PARTS - 1 in order, row r in part(r)."""
    return lambda count, rows: [[(p, [r for r in rows if part(r) == p]) for p in range(PARTS)]]


BY_KEY = split_by(lambda r: part_of(r[1]))


def join_sql(proj, build='b', probe='p', outer=0, semi=0, nsafe=False, build_semi=False):
    """The join's SQL: pairs agreeing on the key (NULL joins nothing under EQ, NULL under NSEQ),
    projected; outer type 1 keeps a probe row without a partner once with NULL build columns; a
    semi join of build type 1 keeps each probe row with a partner once, one of build type 0 each
    build row with a partner once."""
    select = 'SELECT ' + ', '.join(f'{side}.{COLUMN_NAMES[cid]}' for side, cid in proj)
    on = 'p.k IS NOT DISTINCT FROM b.k' if nsafe else 'p.k = b.k'
    if build_semi:
        return f'{select} FROM {build} b WHERE EXISTS (SELECT 1 FROM {probe} p WHERE {on})'
    if semi:
        return f'{select} FROM {probe} p WHERE EXISTS (SELECT 1 FROM {build} b WHERE {on})'
    return f'{select} FROM {probe} p {"LEFT JOIN" if outer == 1 else "JOIN"} {build} b ON {on}'


class JoinTest(qf.QueryCase):
    CORES = 4
    WAIT = 60.0

    @classmethod
    def tables(cls):
        """The pair most tests join, the one of distinct build keys, the one whose probe chunks
        flag NULLs one by one: each partition one chunk (the last probe side's in chunks of 50
        rows), partitions in ascending order."""
        build2, probe2 = distinct_keys_sides()
        build4, probe4, where = flagged_chunks_sides()
        sides = [('b', BUILD_OID, make_side(1300, KEYS, 5, 0), COLUMNS, BY_KEY, None),
                 ('p', PROBE_OID, make_side(1700, 2 * KEYS, 9, 100000), COLUMNS, BY_KEY, None),
                 ('b2', BUILD_OID + 2, build2, FLAGGED, BY_KEY, None),
                 ('p2', PROBE_OID + 2, probe2, FLAGGED, BY_KEY, None),
                 ('b4', BUILD_OID + 4, build4, FLAGGED, BY_KEY, None),
                 ('p4', PROBE_OID + 4, probe4, FLAGGED, split_by(lambda r: where[r[0]]), 50)]
        return [qf.Table(name, oid, columns, SQL_COLUMNS, rows, split=split, rows_per_chunk=per_chunk,
                         vb_size=VB_SIZE) for name, oid, rows, columns, split, per_chunk in sides]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.build, self.probe = self.table(BUILD_OID).rows, self.table(PROBE_OID).rows

    # ---- hash joins ----

    def join_plan(self, proj, outer=0, semi=0, semi_type=0, opts=None, planned_rows=256, bucket_bits=6, buckets=None,
                  rso_map=None, gran=pi.GRAN_PART, oids=(BUILD_OID, PROBE_OID), **kw):
        p = pi.ScanPlan()
        buckets = 1 << bucket_bits if buckets is None else buckets
        b = p.join_build(oids[0], COLS, [2], planned_rows=planned_rows, bucket_bits=bucket_bits, buckets=buckets,
                         **kw)
        j = p.join_probe(oids[1], COLS, [(2, 2)], proj, outer=outer, semi=semi, semi_type=semi_type, opts=opts,
                         bucket_bits=bucket_bits, buckets=buckets, rso_map=rso_map)
        # Every core builds and probes the partitions it takes, one after the other.
        p.task([b, j], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
        return p

    def test_joins_equal_the_nested_loop_join(self):
        proj = [('p', 1), ('b', 1), ('b', 3), ('p', 3)]
        cases = [
            ('inner', dict(proj=proj), dict(proj=proj)),
            ('inner, NULL-safe', dict(proj=proj, opts=[pi.OPT_NSEQ]), dict(proj=proj, nsafe=True)),
            # 24 rows planned: most partitions go past their main table into the overflow, where a
            # probe row may find its partners too.
            ('inner, partitions larger than planned', dict(proj=proj, planned_rows=24, bucket_bits=4), dict(proj=proj)),
            ('outer type 1, partitions larger than planned', dict(proj=proj, outer=1, planned_rows=24, bucket_bits=4),
             dict(proj=proj, outer=1)),
            ('outer type 2, partitions larger than planned', dict(proj=proj, outer=2, planned_rows=24, bucket_bits=4),
             dict(proj=proj)),
            ('semi join, build type 1, partitions larger than planned',
             dict(proj=[('p', 1), ('p', 3)], semi=1, semi_type=1, planned_rows=24, bucket_bits=4),
             dict(proj=[('p', 1), ('p', 3)], semi=1)),
            ('semi join, build type 0, partitions larger than planned',
             dict(proj=[('b', 1), ('b', 3)], semi=1, semi_type=0, planned_rows=24, bucket_bits=4),
             dict(proj=[('b', 1), ('b', 3)], build_semi=True)),
            ('outer type 1', dict(proj=proj, outer=1), dict(proj=proj, outer=1)),
            ('semi join, build type 1', dict(proj=[('p', 1), ('p', 3)], semi=1, semi_type=1),
             dict(proj=[('p', 1), ('p', 3)], semi=1)),
            ('semi join, build type 0', dict(proj=[('b', 1), ('b', 3)], semi=1, semi_type=0),
             dict(proj=[('b', 1), ('b', 3)], build_semi=True)),
            # A build row of a NULL key meets the probe rows of NULL keys, in the main table and
            # in the overflow, once.
            ('semi join, build type 0, NULL-safe',
             dict(proj=[('b', 1), ('b', 3)], semi=1, semi_type=0, opts=[pi.OPT_NSEQ]),
             dict(proj=[('b', 1), ('b', 3)], build_semi=True, nsafe=True)),
            ('semi join, build type 0, NULL-safe, partitions larger than planned',
             dict(proj=[('b', 1), ('b', 3)], semi=1, semi_type=0, opts=[pi.OPT_NSEQ], planned_rows=24, bucket_bits=4),
             dict(proj=[('b', 1), ('b', 3)], build_semi=True, nsafe=True)),
            ('semi join, build type 1, NULL-safe',
             dict(proj=[('p', 1), ('p', 3)], semi=1, semi_type=1, opts=[pi.OPT_NSEQ]),
             dict(proj=[('p', 1), ('p', 3)], semi=1, nsafe=True)),
            # The bucket column holds one entry per bucket, whatever the tiles' rows (256 here).
            ('more buckets than a tile has rows', dict(proj=proj, bucket_bits=12), dict(proj=proj)),
            ('more buckets than the radix bits address', dict(proj=proj, bucket_bits=4, buckets=1000),
             dict(proj=proj)),
        ]
        for name, plan_kw, sql_kw in cases:
            with self.subTest(name):
                self.assert_query(self.join_plan(**plan_kw), join_sql(**sql_kw), what=name)

    def test_a_build_of_distinct_keys_meets_probe_keys_that_miss(self):
        """Distinct build keys spanning less than the directly indexed table's range in each
        partition, probe keys absent from it or beyond it, in chunks without NULLs: the probe
        reads such a table four rows at a time, with and without probe columns to list."""
        for proj in ([('p', 1), ('b', 1), ('b', 3), ('p', 2)], [('b', 1), ('b', 3)]):
            with self.subTest(proj=proj):
                plan = self.join_plan(proj=proj, oids=(BUILD_OID + 2, PROBE_OID + 2))
                want = self.assert_query(plan, join_sql(proj, 'b2', 'p2'))
                self.assertGreater(len(want), 0)
                self.assertLess(len(want), len(self.table(PROBE_OID + 2).rows))

    def test_probe_chunks_that_flag_nulls_one_by_one(self):
        """Every partition of the probe side in chunks of 50 rows whose key column says "no
        NULLs" in two chunks and "NULLs" in the next two (these holding some), against a table
        of distinct keys:
        listing one 4-byte build column (the probe reads it from a values table) and listing a
        probe column too. Chunks alike keep the partition's kernels, a changed NULL flag has
        them chosen again; either way every pair is found once."""
        for proj in ([('b', 3)], [('b', 3), ('p', 1)]):
            with self.subTest(proj=proj):
                plan = self.join_plan(proj=proj, oids=(BUILD_OID + 4, PROBE_OID + 4))
                want = self.assert_query(plan, join_sql(proj, 'b4', 'p4'))
                self.assertGreater(len(want), 500)

    def test_right_semi_outer_maps_fill_columns_from_nullable_probe_columns(self):
        """The right semi outer join: the rows of the semi join (each probe row with a partner
        once, or each build row with one once), then each probe row without a partner through
        the map, which may fill a column from a probe column that holds NULLs (the key, NULL in
        many such rows) where the semi join's rows come from a column that holds none. Those
        NULLs must reach the host as NULLs, in the main table and in the overflow."""
        on = 'p.k = b.k'
        names = {1: 'id', 2: 'k', 3: 'v'}
        cases = [
            ('probe rows, key where the id is', 1, [('p', 1), ('p', 3)], [2, 1]),
            ('probe rows, key in both columns', 1, [('p', 3), ('p', 2)], [2, 2]),
            ('build rows, key where the id is', 0, [('b', 1), ('b', 3)], [2, 1]),
        ]
        for name, semi_type, proj, rso_map in cases:
            kept, other = ('p', 'b') if semi_type == 1 else ('b', 'p')
            select = ', '.join(f'{side}.{names[cid]}' for side, cid in proj)
            unmatched = ', '.join('NULL' if cid < 0 else f'p.{names[cid]}' for cid in rso_map)
            sql = (f'SELECT {select} FROM {kept} WHERE EXISTS (SELECT 1 FROM {other} WHERE {on}) UNION ALL '
                   f'SELECT {unmatched} FROM p WHERE NOT EXISTS (SELECT 1 FROM b WHERE {on})')
            for sizes in (dict(), dict(planned_rows=24, bucket_bits=4)):
                with self.subTest(name, **sizes):
                    plan = self.join_plan(proj, semi=2, semi_type=semi_type, rso_map=rso_map, **sizes)
                    want = self.assert_query(plan, sql, what=name)
                    self.assertGreater(sum(1 for r in want if r[0] is None), 50)

    # ---- bloom filters ----

    def bloom_plan(self, hashfns, size=FILTER_BITS, tile_rows=256, sched=pi.SCHED_PHASES):
        return pi.bloom_filter_plan(BUILD_OID, PROBE_OID, [KEY], size, hashfns, tile_rows=tile_rows, sched=sched)

    def bits_by_partition(self, bits):
        """The bit sequence cut into partitions: one core read them whole, one after the
        other, in an order the test does not fix; the cut that fits every partition's row
        count and its rows with a partner (which must be set) is taken."""
        sizes = {p: sum(1 for r in self.probe if part_of(r[1]) == p) for p in range(PARTS)}
        keys = {p: set(r[1] for r in self.build if r[1] is not None and part_of(r[1]) == p) for p in range(PARTS)}
        need = {p: [r[1] is not None and r[1] in keys[p] for r in self.probe if part_of(r[1]) == p]
                for p in range(PARTS)}
        present = [p for p in range(PARTS) if sizes[p] > 0 and keys[p]]
        self.assertEqual(len(bits), sum(sizes[p] for p in present))

        def cut(at, left):
            if not left:
                return {}
            for p in sorted(left):
                seg = bits[at:at + sizes[p]]
                if len(seg) == sizes[p] and all(b for b, n in zip(seg, need[p]) if n):
                    rest = cut(at + sizes[p], left - {p})
                    if rest is not None:
                        rest[p] = seg
                        return rest
            return None

        found = cut(0, frozenset(present))
        self.assertIsNotNone(found, 'no order of partitions has every row with a partner set')
        return found

    def test_bloom_filters_mark_every_probe_row_with_a_partner(self):
        cases = [
            ([('mod',)], True),                      # exact: keys below the filter size
            ([('crc32', 0, 12), ('mod',)], True),    # MOD is exact, so the AND is too
            ([('crc32', 3, 15)], False),             # radix bits 3 to 14: no false negatives
            ([('crc32', 0, 12), ('crc32', 4, 16)], False),
        ]
        for fns, exact in cases:
            with self.subTest(fns=fns):
                got = [r[0] for r in self.run_plan(self.bloom_plan(fns))]
                by_part = self.bits_by_partition(got)
                for p, seg in by_part.items():
                    keys = set(r[1] for r in self.build if r[1] is not None and part_of(r[1]) == p)
                    rows = [r for r in self.probe if part_of(r[1]) == p]
                    for r, bit in zip(rows, seg):
                        if r[1] is None:
                            continue   # a NULL key is hashed as the value it stores
                        if r[1] in keys:
                            self.assertEqual(bit, 1, (p, r))
                        elif exact:
                            self.assertEqual(bit, 0, (p, r))


    # ---- refusals ----

    def test_plans_the_operators_cannot_serve_are_refused_and_the_node_goes_on(self):
        proj = [('p', 1), ('b', 1)]

        def join(**kw):
            return lambda: self.join_plan(proj, **kw)

        def build_alone():
            p = pi.ScanPlan()
            b = p.join_build(BUILD_OID, COLS, [2])
            p.task([b], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DMEM, version=2)
            return p

        def probe_of_no_input():
            p = pi.ScanPlan()
            b = p.join_build(BUILD_OID, COLS, [2])
            j = p.join_probe(PROBE_OID, COLS, [(2, 2)], [('p', 1), ('p', 9)])
            p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
            return p

        def edited(at, fmt, value, **kw):
            # One field of a join plan changed; at(p) is its offset in the image.
            def make():
                p = self.join_plan(proj, **kw)
                p.a.put(at(p), fmt, value)
                return p
            return make

        build_chain = lambda p: p.ops[0] + 240 + 16              # the build record's next column width
        probe_chain = lambda p: p.a.get(p.a.get(p.ops[1] + 72, 'Q')[0] - p.a.obase + 8 * 4, 'Q')[0] - p.a.obase + 16

        cases = [
            ('build entries narrower than the table columns', edited(build_chain, 'I', 1),
             'Hash-join build refused: table entries of 1 bytes'),
            ('probe entries narrower than the table columns', edited(probe_chain, 'I', 16),
             'Hash-join probe refused: table entries of 2 bytes'),
            ('a join task reading by chunk windows', join(gran=pi.GRAN_CHUNK), 'not partition by partition'),
            ('radix bits beyond the bucket count', join(bucket_bits=8, buckets=64),
             'the radix bits address more buckets than the table has'),
            ('hash-table column id 0', join(ht_ids=(0, 5)), 'hash-table column ids'),
            ('a projection of a column in no input', probe_of_no_input, 'projected column id 9 is in no input'),
            ('a build without a following operator', build_alone, 'no operator follows the build in its task'),
            ('entry width 3', join(entry_bits=24), 'Hash col width: 3'),
            ('a right semi outer map entry naming no probe column', join(semi=2, rso_map=[1, 7]),
             'a right semi outer map entry names no probe column'),
            ('a radix function addressing more bits than its filter',
             lambda: self.bloom_plan([('crc32', 0, 13)]), 'whose bits do not fit the filter'),
            ('hash type 4', lambda: self.bloom_plan([(pi.HASH_NOHASH,)]), 'a type other than CRC32 and MOD'),
            ('filters in the DMEM ring of an interleaved task',
             lambda: self.bloom_plan([('mod',)], sched=pi.SCHED_INTERLEAVED), 'outside a phase-by-phase schedule'),
        ]
        for name, plan, reason in cases:
            with self.subTest(name):
                qid = self.next_qid()
                self.host.send_query(qid, plan())
                end = self.host.wait_end(qid, timeout=self.WAIT)
                self.assert_refused(end)
                self.assertEqual(self.host.results(qid), [])
                self.assertIn(reason, self.node.log())
                self.assertRunning(self.node)
        # The node still answers plans it can serve.
        self.assertEqual(len(self.run_plan(self.bloom_plan([('mod',)]))), len(self.probe))
        self.assert_query(self.join_plan(proj), join_sql(proj))

if __name__ == '__main__':
    unittest.main()
