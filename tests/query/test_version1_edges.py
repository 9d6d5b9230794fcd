"""Version-1 tasks over partitions and chunks whose row counts lie on and beside the tile's:
1, tile - 1, tile, tile + 1, several tiles, 65537 rows, partitions of one chunk and of several
whose last one is short. Each plan must give back every row once, nothing more, with status OK:
sent straight to the host, or written by one version-1 task into a DRAM relation and sent by
another, in both schedules, chunk by chunk and partition by partition, on 1 and 3 cores. The
reference is the loaded rows themselves (a send changes no value). The bloom-filter build and
apply of one version-1 task meet such partitions too, on both sides, some missing on one."""

import collections
import random
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf

TILE = 256
OID = 4931
MAXW = 12
# Rows of each partition: around one tile, then several, then one past 65536.
PART_ROWS = [1, TILE - 1, TILE, TILE + 1, 2 * TILE, 3 * TILE + 5, 65537]
ROWS_PER_CHUNK = 2 * TILE + 3      # a partition of more rows spans chunks, its last one short


def make_rows():
    rng = random.Random(29)
    rows, rid = [], 0
    for p, n in enumerate(PART_ROWS):
        for i in range(n):
            v = None if rng.random() < 0.1 else rng.randint(-2**62, 2**62)
            s = None if rng.random() < 0.1 else ''.join(rng.choice('abz') for _ in range(rng.randint(0, MAXW)))
            rows.append((rid, v, s, p))
            rid += 1
    return rows


COLUMNS = [hc.IntegerColumn(4), qf.PerChunk(lambda nl: hc.IntegerColumn(8, nullable=nl)),
           hc.VarcharColumn(MAXW, nullable=True), hc.IntegerColumn(4)]
PLAN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True),
             pi.ResultCol(3, 8 * MAXW, nullable=True, varlen=True), pi.ResultCol(4, 32)]
# (schedule, granularity, distribution)
TASKS = [(pi.SCHED_INTERLEAVED, pi.GRAN_CHUNK, pi.DDOP_ALL), (pi.SCHED_INTERLEAVED, pi.GRAN_PART, pi.DDOP_ONE),
         (pi.SCHED_PHASES, pi.GRAN_CHUNK, pi.DDOP_ONE), (pi.SCHED_PHASES, pi.GRAN_PART, pi.DDOP_ALL)]


def as_result(row):
    rid, v, s, p = row
    return (rid, v, None if s is None else s.encode(), p)


class Version1EdgeCase(qf.QueryCase):
    WAIT = 120.0
    CORES = 1

    @classmethod
    def tables(cls):
        rows = make_rows()
        split = qf.by_partition(lambda r: r[3], {1: [range(len(PART_ROWS))]})
        return [qf.Table(None, OID, COLUMNS, None, rows, split=split, rows_per_chunk=ROWS_PER_CHUNK)]

    def want(self):
        return [as_result(r) for r in self.table(OID).rows]

    def direct_plan(self, sched, gran, ddop):
        p = pi.ScanPlan()
        op = p.send_result([(OID, PLAN_COLS)], tile_rows=TILE)
        p.task([op], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, version=1, sched=sched)
        return p

    def through_dram_plan(self, sched, gran, ddop):
        p = pi.ScanPlan()
        sender = p.send_result([(778, qf.renumbered(PLAN_COLS))], is_base=0, tile_rows=TILE)
        writer = p.send_result([(OID, PLAN_COLS)], out_relid=778, out_strg=pi.STRG_DRAM, tile_rows=TILE)
        p.task([sender], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_NETWORK, version=1,
               sched=sched)
        p.task([writer], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM, version=1, sched=sched)
        return p

    def test_a_send_reading_a_dmem_relation_is_refused(self):
        # The ring hands out tiles without their row count and never the end of the data: the
        # send looped for ever on every core, the query never ended.
        self.start_nodes(1)
        cols = [PLAN_COLS[0], PLAN_COLS[1], PLAN_COLS[3]]
        for sched in (pi.SCHED_INTERLEAVED, pi.SCHED_PHASES):
            with self.subTest(sched=sched):
                p = pi.ScanPlan()
                w = p.send_result([(OID, cols)], out_relid=779, out_strg=pi.STRG_DMEM, tile_rows=TILE)
                s = p.send_result([(779, qf.renumbered(cols))], is_base=0, in_strg=pi.STRG_DMEM, tile_rows=TILE)
                p.task([w, s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=1, sched=sched)
                end, packets = self.send_query(self.next_qid(), p, 20.0)
                self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR))
                self.assertEqual(packets, [])
                self.assertIn('reads rows of DMEM relation 779', self.node.log())
        # The node's cores are free for the next query.
        self.check_every_plan()

    def check_every_plan(self):
        want = self.want()
        for kind in ('direct', 'through_dram'):
            for task in TASKS:
                with self.subTest(kind=kind, task=task):
                    got = self.run_plan(getattr(self, kind + '_plan')(*task))
                    qf.assert_same_rows(self, got, want, f'{kind} {task}')
        self.assertTrue(self.node.running)

    def test_every_row_comes_back_once(self):
        self.start_nodes(1)
        self.check_every_plan()


class ThreeCores(Version1EdgeCase):
    CORES = 3


FULL_OID = 4934


def full_width_rows():
    """(id, s) rows whose strings all take the column's whole width (ASCII or two-byte
    characters); a NULL takes no bytes, so only the last rows hold some."""
    rng = random.Random(31)
    n = 4 * TILE + 9
    return [(i, None if i >= n - 9 and i % 2 else rng.choice(['a' * MAXW, '\u00e9' * (MAXW // 2)]))
            for i in range(n)]


class FullWidthStrings(qf.QueryCase):
    """Version-1 sends of strings at their planned width, in tiles of an odd row count too: the
    output tile's value room is the planned width times its rows, every byte of it."""
    CORES = 1

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(4), hc.VarcharColumn(MAXW, nullable=True)]
        return [qf.Table(None, FULL_OID, cols, None, full_width_rows(), split=qf.in_runs(4 * TILE + 9),
                         rows_per_chunk=2 * TILE + 1)]

    def test_every_row_comes_back_in_tiles_of_any_row_count(self):
        # Tiles of 255 or 257 rows were refused as "longer than its output column holds": the
        # room was cut to a multiple of 8 bytes, below 255 x 12.
        self.start_nodes(1)
        cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * MAXW, nullable=True, varlen=True)]
        want = [(i, None if v is None else v.encode()) for i, v in self.table(FULL_OID).rows]
        for rows in (TILE - 1, TILE, TILE + 1):
            for through_dram in (False, True):
                with self.subTest(rows=rows, through_dram=through_dram):
                    p = pi.ScanPlan()
                    if through_dram:
                        sender = p.send_result([(778, qf.renumbered(cols))], is_base=0, tile_rows=rows)
                        writer = p.send_result([(FULL_OID, cols)], out_relid=778, out_strg=pi.STRG_DRAM,
                                               tile_rows=rows)
                        p.task([sender], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1,
                               op_strg=pi.STRG_NETWORK, version=1)
                        p.task([writer], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM, version=1)
                    else:
                        op = p.send_result([(FULL_OID, cols)], tile_rows=rows)
                        p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=1)
                    qf.assert_same_rows(self, self.run_plan(p), want, f'{rows} rows a tile')


BUILD_OID, PROBE_OID = 4932, 4933
FILTER_BITS = 4096     # above every key: MOD sets one bit per distinct key, so the bits are exact
BLOOM_CHUNK = TILE + 7
# Rows of each partition on each side; a partition missing from either side is skipped for both.
BUILD_PARTS = [3, TILE, 0, TILE + 1, 1, 2 * TILE + 88, 40]
PROBE_PARTS = [1, TILE - 1, TILE, TILE + 1, 3 * TILE + 1, 1000, 0]
# Sides that hold the same partitions, in other numbers of chunks.
FULL_BUILD_OID, FULL_PROBE_OID = 4934, 4935
FULL_BUILD_PARTS = [2 * BLOOM_CHUNK, 5, BLOOM_CHUNK + 1, 40]
FULL_PROBE_PARTS = [BLOOM_CHUNK, 2 * BLOOM_CHUNK + 9, 3, 3 * BLOOM_CHUNK]


def bloom_rows(sizes, seed, base):
    """(id, key, partition) rows, partitions of the given sizes."""
    rng = random.Random(seed)
    parts = [p for p, n in enumerate(sizes) for _ in range(n)]
    return [(base + i, rng.randrange(FILTER_BITS), p) for i, p in enumerate(parts)]


class BloomEdges(qf.QueryCase):
    """The bloom-filter build and apply of one version-1 task over partitions of the sizes
    above, in chunks of BLOOM_CHUNK rows: each result packet holds the bits of one probe chunk
    (packets may come in any order), each bit saying whether the build partition of its row
    holds its key."""
    CORES = 3

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(4), hc.IntegerColumn(4), hc.IntegerColumn(4)]
        split = qf.by_partition(lambda r: r[2], {1: [range(len(BUILD_PARTS))]})
        return [qf.Table(None, oid, cols, None, bloom_rows(sizes, seed, base), split=split,
                         rows_per_chunk=BLOOM_CHUNK)
                for oid, sizes, seed, base in ((BUILD_OID, BUILD_PARTS, 3, 0), (PROBE_OID, PROBE_PARTS, 4, 100000),
                                               (FULL_BUILD_OID, FULL_BUILD_PARTS, 5, 200000),
                                               (FULL_PROBE_OID, FULL_PROBE_PARTS, 6, 300000))]

    def test_each_probe_chunk_gets_the_bits_of_its_partition(self):
        self.start_nodes(1)
        self.check_bits()

    def test_filters_read_chunk_by_chunk_never_meet_another_partitions_rows(self):
        # Read chunk by chunk, the build and probe inputs each walk their partitions in an order
        # of their own, even where both hold the same ones: a filter would meet another
        # partition's probe rows and clear the bits of rows with partners. One task passing its
        # filters in its DMEM ring (which names no partition) is refused before it reads a row; a
        # task reading them as a relation another task sent gives each probe partition the
        # filter of its own number (probe partition 2, which has none, an empty one).
        self.start_nodes(1)
        for build_oid, probe_oid in ((FULL_BUILD_OID, FULL_PROBE_OID), (BUILD_OID, PROBE_OID)):
            with self.subTest('one task', build=build_oid):
                end, packets = self.send_plan(self.bloom_plan(build_oid, probe_oid, pi.GRAN_CHUNK))
                self.assert_refused(end)
                self.assertEqual(packets, [])
                self.assertIn('to a task read chunk by chunk', self.node.log())
        with self.subTest('filters sent'):
            self.check_bits(two_tasks=True, gran=pi.GRAN_CHUNK)
        # Partition by partition the same filters serve, one task or two.
        self.check_bits(FULL_BUILD_OID, FULL_PROBE_OID)
        self.check_bits(two_tasks=True)

    @staticmethod
    def bloom_plan(build_oid, probe_oid, gran, two_tasks=False):
        key = pi.ResultCol(2, 32)
        p = pi.ScanPlan()
        if not two_tasks:
            b = p.bloom_build(build_oid, [key], FILTER_BITS, [('mod',)], tile_rows=TILE)
            a = p.bloom_apply(probe_oid, [key], FILTER_BITS, [('mod',)], tile_rows=TILE)
            p.task([b, a], gran=gran, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK, version=1, sched=pi.SCHED_PHASES)
            return p
        # The first task in the list runs last: it reads the filters the second one sends, a
        # filter a tile.
        a = p.bloom_apply(probe_oid, [key], FILTER_BITS, [('mod',)], filt_strg=pi.STRG_NETWORK,
                          tile_rows=FILTER_BITS)
        p.task([a], gran=gran, ddop=pi.DDOP_ONE, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
               op_strg=pi.STRG_NETWORK, version=1, sched=pi.SCHED_PHASES)
        b = p.bloom_build(build_oid, [key], FILTER_BITS, [('mod',)], tile_rows=TILE, out_strg=pi.STRG_NETWORK,
                          dest=pi.DEST_BCAST, vbsz=65536)
        p.task([b], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST,
               version=1, sched=pi.SCHED_PHASES)
        return p

    def check_bits(self, build_oid=BUILD_OID, probe_oid=PROBE_OID, two_tasks=False, gran=pi.GRAN_PART):
        """Partition by partition a probe partition the build lacks is passed over; chunk by chunk
        its rows are read beside an empty filter."""
        build, probe = self.table(build_oid).rows, self.table(probe_oid).rows
        self.run_plan(self.bloom_plan(build_oid, probe_oid, gran, two_tasks))
        packets = [tuple(r[0] for r in pk.rows) for pk in self.host.results(self.qid)]
        want = collections.Counter()
        for part in set(r[2] for r in probe):
            keys = set(r[1] for r in build if r[2] == part)
            rows = [r for r in probe if r[2] == part]
            for at in range(0, len(rows) if keys or gran == pi.GRAN_CHUNK else 0, BLOOM_CHUNK):
                want[tuple(int(r[1] in keys) for r in rows[at:at + BLOOM_CHUNK])] += 1
        if gran == pi.GRAN_PART:
            self.assertEqual(collections.Counter(packets), want)
            return
        # Chunk by chunk a packet may hold the bits of several probe chunks, one after another.
        def split(bits, left):
            if not bits:
                return True
            for chunk in [c for c, n in left.items() if n and bits[:len(c)] == c]:
                left[chunk] -= 1
                if split(bits[len(chunk):], left):
                    return True
                left[chunk] += 1
            return False
        left = collections.Counter(want)
        self.assertEqual([pk for pk in packets if not split(pk, left)], [], 'packets of no probe chunks')
        self.assertEqual(+left, collections.Counter(), 'probe chunks without their bits')

    def test_a_send_gathering_by_the_bits_phase_by_phase_is_refused(self):
        # The apply fills the task's two-tile DMEM ring with a whole partition's bits, and takes
        # one slot more at each yield, before the send reads a tile: the send would gather its
        # rows by other tiles' bits (and did, answering other rows with status OK).
        self.start_nodes(1)
        key = pi.ResultCol(2, 32)
        p = pi.ScanPlan()
        b = p.bloom_build(BUILD_OID, [key], FILTER_BITS, [('mod',)], tile_rows=TILE)
        a = p.bloom_apply(PROBE_OID, [key], FILTER_BITS, [('mod',)], tile_rows=TILE, out_strg=pi.STRG_DMEM)
        s = p.send_result([(PROBE_OID, [pi.ResultCol(1, 32), key, pi.ResultCol(3, 32)])], tile_rows=TILE,
                          gather_by=951)
        p.task([b, a, s], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK, version=1,
               sched=pi.SCHED_PHASES)
        end, packets = self.send_plan(p)
        self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR),
                         [len(pk.rows) for pk in packets])
        self.assertEqual(packets, [])
        self.assertIn('by the bits of DMEM relation 951 in a phase-by-phase schedule', self.node.log())
        # The filters' bits themselves are still served.
        self.check_bits()


if __name__ == '__main__':
    unittest.main()
