"""A group-by of a padded-string (CHAR) key that a hash join hands on in its own task, against
DuckDB.

SELECT b.g, count(*), count(p.v), sum(p.v) FROM p JOIN b ON p.k = b.k GROUP BY b.g, as a host
plans it: the build and probe of every partition the core reads, their rows handed through a
DMEM ring to a group-by of the same task, whose table and spilled rows go to the host, which adds
up the cores' and nodes' groups and groups the spilled rows. g is a CHAR(4) or a CHAR(20) under
the case-insensitive utf8mb4_general_ci, which pads with spaces: its values are spelt in upper,
lower or title case, some with trailing spaces, and some are NULL, in the chunks of one
partition alone. A group's rows must meet in one group of a core's table whatever their
spelling, so the group-by hashes the ring's keys under their collation as a reader of chunks
does; the host adds the groups up per upper(rtrim(g)). With few buckets the table holds fewer
groups than there are and the rest are spilled. On one core and four, on one node and three.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

PARTS = 6
GROUPS = 40
PROBE_OID = 4991
BUILD_OIDS = {4: 4992, 20: 4993}    # CHAR width → the build table holding g at that width
RING, HT_REL, SPILL_REL = 795, 796, 797
HT_OUT, SPILL_OUT = 925, 926
SQL = ("SELECT upper(rtrim(b.g, ' ')), count(*), count(p.v), sum(p.v) FROM p JOIN {b} b ON p.k = b.k "
       "GROUP BY 1")


def spelling(rng, g, width):
    """Group g's key spelt in one of three cases, some with trailing spaces, within width bytes."""
    base = ('k' + 'abcdefghij'[g % 10] + str(g))[:width] if width < 8 else f'key{g:03d}' + 'x' * (g % 9)
    key = rng.choice((base.upper(), base.lower(), base.title()))
    return key + ' ' * rng.randrange(0, width - len(key) + 1)


def build_rows(width, seed):
    """(id, k, g): g NULL in some rows of partition 2 alone."""
    rng = random.Random(seed)
    rows = []
    for i in range(900):
        k = rng.randrange(60)
        g = None if k % PARTS == 2 and rng.random() < 0.3 else spelling(rng, rng.randrange(GROUPS), width)
        rows.append((i, k, g))
    return rows


def probe_rows(seed):
    """(id, k, v): v NULL in some rows of partition 1 alone."""
    rng = random.Random(seed)
    return [(100000 + i, k, None if k % PARTS == 1 and rng.random() < 0.3 else rng.randrange(-1000, 1000))
            for i, k in ((i, rng.randrange(70)) for i in range(700))]


def plan(width, ddop, buckets):
    """p joined with b into a ring of two 64-row tiles, read by the group-by of b.g in the same
    task; its table and spilled rows sent to the host."""
    g = pi.ResultCol(3, 8 * (width + pi.PVAR_LENGTH_BYTES), nullable=True, padded=True)
    b_cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 32), g]
    p_cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 32), pi.ResultCol(3, 32, nullable=True)]
    ring_cols = [pi.ResultCol(1, 32), pi.ResultCol(2, g.width, nullable=True, padded=True),
                 pi.ResultCol(3, 32, nullable=True)]
    aggs = [(pi.AGG_CO, 1, False), (pi.AGG_CO, 3, False), (pi.AGG_SM, 3, True)]
    ht_cols = [pi.ResultCol(1, g.width, nullable=True, padded=True), pi.ResultCol(2, 64), pi.ResultCol(3, 64),
               pi.ResultCol(4, 64, nullable=True)]
    p = pi.ScanPlan()
    s_ht = p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0, vbsz=4096)
    s_sp = p.send_result([(SPILL_REL, ring_cols)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)
    b = p.join_build(BUILD_OIDS[width], b_cols, [2], planned_rows=256, bucket_bits=6, buckets=64)
    j = p.join_probe(PROBE_OID, p_cols, [(2, 2)], [('p', 1), ('b', 3), ('p', 3)], out_relid=RING,
                     out_strg=pi.STRG_DMEM, out_rows=64, n_tiles=2, bucket_bits=6, buckets=64)
    gb = p.group_by(RING, ring_cols, [2], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL,
                    radix=(0, buckets.bit_length() - 1), op_tiles=1, tile_rows=64, n_tiles=2,
                    in_strg=pi.STRG_DMEM, is_base=0)
    p.task([s_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([s_sp], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([b, j, gb], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM, version=2)
    return p


def folded(key):
    return None if key is None else key.decode().rstrip(' ').upper()


class JoinGroupByPaddedTest(qf.QueryCase):
    CORES = 4
    WAIT = 60.0
    FIRST_QID = 9900

    @classmethod
    def tables(cls):
        int_cols = lambda: [hc.IntegerColumn(4), hc.IntegerColumn(4)]
        split = qf.by_partition(lambda r: r[1] % PARTS, {1: [range(PARTS)], 3: [[0, 3], [1, 4], [2, 5]]})
        sides = [qf.Table('p', PROBE_OID, int_cols() + [qf.PerChunk(lambda nulls: hc.IntegerColumn(4, nullable=nulls))],
                          [orc.Column(c, 'INTEGER') for c in ('id', 'k', 'v')], probe_rows(7), split=split,
                          rows_per_chunk=50)]
        for width, oid in BUILD_OIDS.items():
            sides.append(qf.Table(f'b{width}', oid,
                                  int_cols() + [qf.PerChunk(lambda nulls, w=width: hc.PaddedColumn(w, nullable=nulls))],
                                  [orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER'), orc.Column('g', 'VARCHAR')],
                                  build_rows(width, width), split=split, rows_per_chunk=50))
        return sides

    def groups(self, plan_):
        """Every node's groups, the cores' table rows and the spilled rows added up per
        upper(rtrim(g)) as the host would; the number of rows spilled; the most table rows a
        folded key has on one node."""
        groups, spilled, most = {}, 0, 0
        for packets in self.packets_of_every_node(self.cluster, self.hosts, self.next_qid(), plan_, self.WAIT,
                                                  self.SCN):
            rows = [(folded(r[0]), *r[1:]) for pk in packets if pk.rel_oid == HT_OUT for r in pk.rows]
            seen = {}
            for r in rows:
                seen[r[0]] = seen.get(r[0], 0) + 1
            most = max([most] + list(seen.values()))
            sp = [(folded(g), 1, int(v is not None), v) for pk in packets if pk.rel_oid == SPILL_OUT
                  for _, g, v in pk.rows]
            spilled += len(sp)
            for key, c, cv, sv in rows + sp:
                c0, cv0, sv0 = groups.get(key, (0, 0, None))
                sv = None if sv is None else sv - 2**64 if sv >= 2**63 else sv
                groups[key] = (c0 + c, cv0 + cv, sv0 if sv is None else sv if sv0 is None else sv0 + sv)
        return groups, spilled, most

    def check(self, count, cores):
        self.start_nodes(count, cores=cores)
        for width in BUILD_OIDS:
            want = {k: tuple(rest) for k, *rest in self.ask(SQL.format(b=f'b{width}'), ['str', 'int', 'int', 'int'])}
            self.assertIn(None, want)
            self.assertGreater(len(want), GROUPS // 2)
            for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                for buckets in (4096, 8):
                    with self.subTest(width=width, ddop=ddop, buckets=buckets):
                        got, spilled, most = self.groups(plan(width, ddop, buckets))
                        self.assertEqual(got, want)
                        # Each core's table holds a group once, whatever its rows' spellings.
                        self.assertLessEqual(most, cores)
                        if buckets == 8:
                            self.assertGreater(spilled, 0, 'no row was spilled')

    def test_one_node_one_core(self):
        self.check(1, 1)

    def test_one_node_four_cores(self):
        self.check(1, 4)

    def test_three_nodes(self):
        self.check(3, 2)


if __name__ == '__main__':
    unittest.main()
