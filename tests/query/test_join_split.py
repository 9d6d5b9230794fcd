"""Hash joins over intermediate relations: both sides split by the key's hash into DRAM
relations of nparts partitions by one task, then each pair of partitions built and probed by
another, the bucket from the hash's bits after the split's.

The build side b (2000 rows in three partitions) and the probe side p (2500 rows in two) hold
8-byte keys with duplicates and NULLs, flagged chunk by chunk. The split has 1, 4, 6 (of 8 the
bits address) or 16 partitions; each partition's table is of the planned size or smaller, so
that the build overflows its main table. Inner, NULL-safe, outer type 1 and both semi joins
must end with status OK and give exactly the pairs computed here. So must they with bucket and
chain entries of 1 and 2 bytes under one partition of all 2000 build rows in a table tile of
3000: a 1-byte entry has no number for a row past 254 (0xFF ends a chain), so the main table
stops there and the overflow takes the other rows. The node has 2 worker cores; the test plays
the host."""

import random
import unittest

import host_client as hc
import join_kinds as jk
import plan_image as pi
import query_fixture as qf

BUILD_OID, PROBE_OID = 6401, 6402
SPLIT_B, SPLIT_P = 785, 786
COLUMNS = [hc.IntegerColumn(8), qf.PerChunk(lambda n: hc.IntegerColumn(8, nullable=n)), hc.IntegerColumn(8)]
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]   # id, key, value
# (partitions of the split, its hash bits)
SPLITS = [(1, 0), (4, 2), (6, 3), (16, 4)]
# (planned rows of a partition's table, bucket bits)
SIZES = [(256, 6), (24, 3)]


def make_rows(seed, n, id_base, keys):
    rng = random.Random(seed)
    return [(id_base + i, None if rng.random() < 0.05 else rng.randrange(-keys, keys), rng.randrange(-99, 99))
            for i in range(n)]


def dealt(nparts):
    return lambda count, rows: [[(p, rows[p::nparts]) for p in range(nparts)]]


def split_join(nparts, nbits, planned_rows, bucket_bits, proj, entry_bits=32, **kw):
    return jk.split_join(BUILD_OID, PROBE_OID, COLS, nparts, nbits, planned_rows, bucket_bits, proj,
                         (SPLIT_B, SPLIT_P), entry_bits=entry_bits, **kw)


class JoinSplitTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table(None, BUILD_OID, COLUMNS, [], make_rows(1, 2000, 0, 700), split=dealt(3),
                         rows_per_chunk=150, vb_size=4096),
                qf.Table(None, PROBE_OID, COLUMNS, [], make_rows(2, 2500, 10**6, 900), split=dealt(2),
                         rows_per_chunk=170, vb_size=4096)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_joins_of_split_sides_equal_the_nested_loop_join(self):
        build, probe = self.table(BUILD_OID).rows, self.table(PROBE_OID).rows
        for kind, kw, want in jk.joined(build, probe):
            for nparts, nbits in SPLITS:
                for planned_rows, bucket_bits in SIZES:
                    with self.subTest(join=kind, nparts=nparts, planned_rows=planned_rows):
                        got = self.run_plan(split_join(nparts, nbits, planned_rows, bucket_bits, **kw))
                        qf.assert_same_rows(self, got, want, kind)

    def test_narrow_table_entries_number_no_row_as_a_chain_end(self):
        build, probe = self.table(BUILD_OID).rows, self.table(PROBE_OID).rows
        for kind, kw, want in jk.joined(build, probe):
            for entry_bits in (8, 16):
                with self.subTest(join=kind, entry_bits=entry_bits):
                    got = self.run_plan(split_join(1, 0, 3000, 10, entry_bits=entry_bits, **kw))
                    qf.assert_same_rows(self, got, want, kind)


if __name__ == '__main__':
    unittest.main()
