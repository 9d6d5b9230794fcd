"""A software partitioning into one partition (no hash bits) of padded strings and dictionary
codes, as a host plans a split whose side fits one table: every row must come through whole,
with status OK.

The table t(id, g, p, c): g a nullable integer in the narrowest width of its chunk, p a padded
string in a form picked chunk by chunk (NULLs among them), c dictionary codes of 1, 2 or 4 bytes
picked chunk by chunk. On one node of one core and of four:
- the split sent to the host: its rows equal the table's, for one partition as for four;
- a hash join on g of two splits of t, the build projecting p and c, with a table of the planned
  size and one so small that the build overflows it: each join kind gives the rows computed
  here."""

import random
import unittest

import host_client as hc
import join_kinds as jk
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
from key_forms import BINARY, MAXS, Codes, Padded

BUILD_OID, PROBE_OID = 6471, 6472
SPLIT_B, SPLIT_P, SPLIT_OUT = 787, 788, 920
ROWS_PER_CHUNK = 120
ID = pi.ResultCol(1, 64)
G = pi.ResultCol(2, 64, True)
P = pi.ResultCol(3, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True)
C = pi.ResultCol(4, 32, True, enc=Enc('dict', 4, nulls=True, dictwt=hc.DICTWT_4_0))
COLS = [ID, G, P, C]
LOADERS = [hc.IntegerColumn(8), qf.Narrowest((1, 2, 4, 8)), Padded(BINARY), Codes()]
# (partitions, hash bits)
SPLITS = [(1, 0), (4, 2)]
# (planned rows of a partition's table, bucket bits)
SIZES = [(512, 8), (16, 3)]


def make_rows(seed, n, id_base, keys):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        chunk_has_nulls = (i // ROWS_PER_CHUNK) % 2 == 0
        p = None if chunk_has_nulls and rng.random() < 0.2 else 'q' * rng.randrange(MAXS + 1)
        c = None if chunk_has_nulls and rng.random() < 0.2 else rng.choice([0, 1, 2, 4, 5, 7])
        g = None if rng.random() < 0.05 else rng.randrange(-keys, keys) * (2**33 if (i // ROWS_PER_CHUNK) % 3 == 2 else 1)
        rows.append((id_base + i, g, p, c))
    return rows


def dealt(nparts):
    return lambda count, rows: [[(q, rows[q::nparts]) for q in range(nparts)]]


def decoded(rows):
    return [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for r in rows]


def split_plan(nparts, nbits):
    """t split by g into nparts partitions of a DRAM relation on every core, then sent."""
    p = pi.ScanPlan()
    send = p.send_result([(SPLIT_OUT, COLS)], is_base=0)
    split = p.software_partition((BUILD_OID, COLS), [1], nparts, out_relid=SPLIT_OUT, nbits=nbits)
    p.task([send], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class SplitOnePartitionTest(qf.QueryCase):
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table(None, BUILD_OID, LOADERS, [], make_rows(1, 1500, 0, 200), split=dealt(3),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=4096),
                qf.Table(None, PROBE_OID, LOADERS, [], make_rows(2, 1200, 10**6, 250), split=dealt(2),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=4096)]

    def split_rows_come_whole(self):
        want = sorted(self.table(BUILD_OID).rows)
        for nparts, nbits in SPLITS:
            with self.subTest(split='to the host', nparts=nparts):
                got = decoded(self.run_plan(split_plan(nparts, nbits)))
                self.assertEqual(sorted(got), want)

    def joins_project_padded_strings_and_codes(self):
        # The join's (id, g, value) rows: the value the build's (p, c) pair.
        def triples(rows):
            return [(r[0], r[1], (r[2], r[3])) for r in rows]
        build, probe = triples(self.table(BUILD_OID).rows), triples(self.table(PROBE_OID).rows)
        proj = [('p', 1), ('b', 1), ('b', 3), ('b', 4)]
        for kind, kw, _ in jk.joined(build, probe)[:3]:
            kw = dict(kw, proj=proj)
            pairs = [(p[0], b[0]) + b[2] for p in probe for b in build
                     if p[1] == b[1] and (p[1] is not None or kind == 'NULL-safe')]
            if kind == 'outer type 1':
                keys = {b[1] for b in build if b[1] is not None}
                pairs += [(p[0], None, None, None) for p in probe if p[1] not in keys]
            for nparts, nbits in SPLITS:
                for planned_rows, bucket_bits in SIZES:
                    with self.subTest(join=kind, nparts=nparts, planned_rows=planned_rows):
                        got = self.run_plan(jk.split_join(BUILD_OID, PROBE_OID, COLS, nparts, nbits, planned_rows,
                                                          bucket_bits, split_rels=(SPLIT_B, SPLIT_P), **kw))
                        qf.assert_same_rows(self, decoded(got), pairs, kind)

    def check_on(self, cores):
        self.start_nodes(1, cores=cores)
        self.split_rows_come_whole()
        self.joins_project_padded_strings_and_codes()

    def test_one_core(self):
        self.check_on(1)

    def test_four_cores(self):
        self.check_on(4)


if __name__ == '__main__':
    unittest.main()
