"""Bloom filters broadcast by several builders, against the loaded rows themselves.

A first task builds the filter of each partition of the build table b on every node and
broadcasts it; a second applies the filters to the same partitions of the probe table p on
every node and sends one bit a probe row. Each node receives one filter of a partition from
every node, and from every core of a build that reads its input chunk by chunk on all cores; a
probe row's partner may lie in any of them (an apply chunk by chunk on every core reads the
filter relation whole on each, and meets the partitions in an order of its own): a row whose key any builder's partition of its
number holds must keep its bit. Before, the apply read only the first filter of a partition to
arrive, so the bits of rows whose partners another builder read were cleared, status OK, and
which rows lost them changed from run to run.

Each node holds two partitions of each table, their chunks of 1, 2 and 4 bytes; the keys lie
in 0 .. 255 with the filter of 256 bits, so under MOD a bit is set exactly when a partner
exists; under CRC-32 no row with a partner may lose its bit.
"""

import random
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf

BUILD_OID, PROBE_OID = 4991, 4992
FILTER_REL, BITS_REL = 950, 951
TILE = FILTER_BITS = 256
CHUNK = 90
NODES, PARTS = 3, 2
KEY = pi.ResultCol(2, 32)


def make_rows(seed, base, per_node_part, keys_of):
    """(id, k, node, part) rows: per_node_part chunks' worth on each node's partition, their keys
    drawn from keys_of(node, part)."""
    rng = random.Random(seed)
    rows = []
    for node in range(NODES):
        for part in range(PARTS):
            keys = keys_of(node, part)
            for _ in range(per_node_part * CHUNK):
                rows.append((base + len(rows), rng.choice(keys), node, part))
    return rows


def split(count, rows):
    """Each row on node r[2] of three, all on the one node of one."""
    return [[(part, [r for r in rows if r[2] % count == node and r[3] == part]) for part in range(PARTS)]
            for node in range(count)]


def build_keys(node, part):
    # Each node's build partition holds keys of its own stretch, so most partners of a probe row
    # lie on other nodes (or in chunks other cores read).
    return list(range(40 * node + 7 * part, 40 * node + 7 * part + 60))


class BloomBroadcastFilters(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(4), qf.Narrowest(widths=(1, 2, 4)), hc.IntegerColumn(4), hc.IntegerColumn(4)]
        return [qf.Table(None, BUILD_OID, cols, None, make_rows(3, 0, 2, build_keys), split=split,
                         rows_per_chunk=CHUNK),
                qf.Table(None, PROBE_OID, cols, None, make_rows(4, 10**5, 3, lambda n, p: list(range(256))),
                         split=split, rows_per_chunk=CHUNK)]

    def plan(self, hashfns, nodes, build_gran, apply_gran, shared_filters=False):
        p = pi.ScanPlan(ndpu=nodes)
        # The first task in the list runs last: it reads the filters the second one sends. An
        # apply chunk by chunk on every core reads the filter relation whole on each.
        chunks = apply_gran == pi.GRAN_CHUNK
        a = p.bloom_apply(PROBE_OID, [KEY], FILTER_BITS, hashfns, filt_relid=FILTER_REL, filt_strg=pi.STRG_NETWORK,
                          bv_relid=BITS_REL, tile_rows=TILE,
                          filt_dist=pi.DIST_REPLICATED if chunks and not shared_filters else None)
        p.task([a], gran=apply_gran, ddop=pi.DDOP_ALL if chunks else pi.DDOP_ONE, iprel_count=1,
               ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK, version=1, sched=pi.SCHED_INTERLEAVED)
        b = p.bloom_build(BUILD_OID, [KEY], FILTER_BITS, hashfns, filt_relid=FILTER_REL, tile_rows=TILE,
                          out_strg=pi.STRG_NETWORK, dest=pi.DEST_BCAST, vbsz=65536)
        p.task([b], gran=build_gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST,
               version=1, sched=pi.SCHED_PHASES)
        return p

    def check(self, nodes, build_gran, apply_gran=pi.GRAN_PART):
        held = {(r[3], r[1]) for r in self.table(BUILD_OID).rows}
        # The bits of each probe chunk, whose rows lie on one node in one partition.
        probe = self.table(PROBE_OID).rows
        chunks = [probe[k:k + CHUNK] for k in range(0, len(probe), CHUNK)]
        want = sorted(tuple(int((r[3], r[1]) in held) for r in ch) for ch in chunks)
        for fns, exact in (([('mod',)], True), ([('crc32', 0, 8)], False), ([('crc32', 2, 8), ('mod',)], False)):
            with self.subTest(fns=fns):
                bits = [r[0] for r in self.run_plan(self.plan(fns, nodes, build_gran, apply_gran))]
                self.assertEqual(len(bits), len(probe))
                got = sorted(tuple(bits[k:k + CHUNK]) for k in range(0, len(bits), CHUNK))
                if exact:
                    self.assertEqual(got, want, 'probe chunks whose bits are wrong')
                else:
                    # Any probe chunk's bits: every row with a partner set.
                    lost = [min(sum(w > g for g, w in zip(gb, wb)) for wb in want) for gb in got]
                    self.assertEqual(lost, [0] * len(got), 'rows with a partner whose bit is clear')


    def test_a_probe_row_finds_its_partner_in_any_nodes_filter(self):
        self.start_nodes(NODES)
        self.check(NODES, pi.GRAN_PART)

    def test_a_probe_row_finds_its_partner_in_any_cores_filter(self):
        self.start_nodes(1, cores=4)
        self.check(1, pi.GRAN_CHUNK)

    def test_an_apply_chunk_by_chunk_takes_each_partitions_filters(self):
        # Each core meets the probe partitions chunk by chunk in an order of its own.
        self.start_nodes(1, cores=4)
        self.check(1, pi.GRAN_CHUNK, pi.GRAN_CHUNK)

    def test_filters_shared_among_cores_applied_chunk_by_chunk_end_with_error(self):
        # Each core would meet only some filters of a partition and clear bits their partners
        # set; the query ends with ERROR rather than answer OK with rows missing.
        self.start_nodes(1, cores=4)
        end, _ = self.send_plan(self.plan([('mod',)], 1, pi.GRAN_CHUNK, pi.GRAN_CHUNK, shared_filters=True))
        self.assert_refused(end)
        self.assertIn('the filter relation is shared among the cores', self.node.log())

    def test_an_apply_chunk_by_chunk_on_three_nodes(self):
        self.start_nodes(NODES)
        self.check(NODES, pi.GRAN_PART, pi.GRAN_CHUNK)


if __name__ == '__main__':
    unittest.main()
