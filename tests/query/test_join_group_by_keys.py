"""A group-by of a key that a hash join hands on in its own task, against DuckDB.

SELECT b.g, count(*), count(p.v), sum(p.v) FROM p JOIN b ON p.k = b.k GROUP BY b.g, as a host
plans it: the build and probe of every partition the core reads, their rows handed through a
DMEM ring to a group-by of the same task, whose table and spilled rows go to the host, which adds
up the cores' and nodes' groups and groups the spilled rows. The group-by hashes the ring's keys
itself, as a reader of chunks hashes them. g is one of:

- a CHAR(4) or a CHAR(20) under the case-insensitive utf8mb4_general_ci, which pads with spaces:
  its values spelt in upper, lower or title case, some with trailing spaces; the CHAR(20) also
  in chunks whose slots are as narrow as their longest value, behind 1- or 2-byte lengths. A group's rows must
  meet in one group of a core's table whatever their spelling, so its hash is its collation's;
  the host adds the groups up per upper(rtrim(g)).
- a DECIMAL(18,2) whose chunks come in 4 bytes where the values fit and in 8 elsewhere;
- a DATE.

g is NULL in some rows of one partition alone, whose chunks alone say so. With few buckets the
table holds fewer groups than there are and the rest are spilled. On one core and four, on one
node and three.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import expr_values as ev
import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf
from plan_image import Enc

PARTS = 6
GROUPS = 40
PROBE_OID = 4991
RING, HT_REL, SPILL_REL = 795, 796, 797
HT_OUT, SPILL_OUT = 925, 926
SQL = "SELECT {key}, count(*), count(p.v), sum(p.v) FROM p JOIN {b} b ON p.k = b.k GROUP BY 1"


def signed(x, bits=64):
    return x - 2**bits if x is not None and x >= 2**(bits - 1) else x


class NarrowDecimal:
    """DECIMAL(18,2) values in 4-byte chunks where they fit, 8-byte ones elsewhere, NULLs flagged
    in the chunks that hold one."""

    def vector(self, values, vb_size):
        top = max((abs(v) * 100 for v in values if v is not None), default=0)
        return hc.DecimalColumn(4 if top < 2**31 else 8, -2, None in values).vector(values, vb_size)


class NarrowPadded:
    """CHAR(20) slots as narrow as the chunk's longest value, behind 1-byte lengths in every other
    chunk: a host sends each chunk in the narrowest form that holds it."""

    def __init__(self):
        self.chunks = 0

    def vector(self, values, vb_size):
        self.chunks += 1
        longest = max((len(v) for v in values if v is not None), default=1)
        return hc.PaddedColumn(longest, None in values, length_width=1 + self.chunks % 2).vector(values, vb_size)


class Padded:
    """CHAR(width) under utf8mb4_general_ci: group g spelt in one of three cases, some with
    trailing spaces; the host adds groups up per upper(rtrim(g))."""

    def __init__(self, width, narrow=False):
        self.width, self.narrow, self.name = width, narrow, f'char{width}' + ('_narrow' if narrow else '')
        self.col = pi.ResultCol(3, 8 * (width + pi.PVAR_LENGTH_BYTES), nullable=True, padded=True)
        self.loader = NarrowPadded() if narrow else qf.PerChunk(lambda nulls: hc.PaddedColumn(width, nullable=nulls))
        self.sql_type, self.key, self.kind = 'VARCHAR', "upper(rtrim(b.g, ' '))", 'str'

    def value(self, rng, g, k):
        w = self.width
        base = ('k' + 'abcdefghij'[g % 10] + str(g))[:w] if w < 8 else f'key{g:03d}' + 'x' * (g % 9)
        key = rng.choice((base.upper(), base.lower(), base.title()))
        # Narrow chunks keep their slots below the column's: few trailing spaces.
        return key + ' ' * rng.randrange(0, (min(2, w - len(key)) if self.narrow else w - len(key)) + 1)

    def sql(self, v):
        return v

    def folded(self, cell):
        return None if cell is None else cell.decode().rstrip(' ').upper()


class Decimal:
    """DECIMAL(18,2) of both signs. DuckDB groups the scaled values."""

    name, sql_type, key, kind = 'decimal', 'BIGINT', 'b.g', 'int'
    col = pi.ResultCol(3, 64, nullable=True, enc=Enc('dsb', 8, exp=-2))
    loader = NarrowDecimal()

    def value(self, rng, g, k):
        # Every fifth group of partition 0 is past 4 bytes: that partition's chunks come in 8.
        cents = (g - GROUPS // 2) * (10**13 if g % 5 == 0 and k % PARTS == 0 else 101) + g
        return decimal.Decimal(cents) / 100

    def sql(self, v):
        return None if v is None else int(v * 100)

    def folded(self, cell):
        return None if cell is None else int(cell * 100)


class Date:
    """DATE, packed; DuckDB groups the packed values."""

    name, sql_type, key, kind = 'date', 'BIGINT', 'b.g', 'int'
    col = pi.ResultCol(3, 32, nullable=True, enc=Enc('date', 4, nulls=True))
    loader = qf.PerChunk(lambda nulls: ev.date_column(2, 4, nulls, null=-1))
    DATES = [(1, 1, 1), (9999, 12, 31), (2000, 2, 29), (2024, 2, 29), (1970, 1, 1)]

    def value(self, rng, g, k):
        y, m, d = self.DATES[g % len(self.DATES)]
        return ev.pack_date(y - g // len(self.DATES) if y > 1000 else y + g, m, d)

    def sql(self, v):
        return v

    def folded(self, cell):
        return signed(cell, 32)


KINDS = [Padded(4), Padded(20), Padded(20, narrow=True), Decimal(), Date()]
BUILD_OID = {k.name: 4992 + i for i, k in enumerate(KINDS)}


def build_rows(kind, seed):
    """(id, k, g): g NULL in some rows of partition 2 alone."""
    rng = random.Random(seed)
    rows = []
    for i in range(900):
        k = rng.randrange(60)
        g = None if k % PARTS == 2 and rng.random() < 0.3 else kind.value(rng, rng.randrange(GROUPS), k)
        rows.append((i, k, g))
    return rows


def probe_rows(seed):
    """(id, k, v): v NULL in some rows of partition 1 alone."""
    rng = random.Random(seed)
    return [(100000 + i, k, None if k % PARTS == 1 and rng.random() < 0.3 else rng.randrange(-1000, 1000))
            for i, k in ((i, rng.randrange(70)) for i in range(700))]


def plan(kind, ddop, buckets):
    """p joined with b into a ring of two 64-row tiles, read by the group-by of b.g in the same
    task; its table and spilled rows sent to the host."""
    g = kind.col
    b_cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 32), g]
    p_cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 32), pi.ResultCol(3, 32, nullable=True)]
    ring_g = pi.ResultCol(2, g.width, nullable=True, padded=g.padded, enc=g.enc)
    ring_cols = [pi.ResultCol(1, 32), ring_g, pi.ResultCol(3, 32, nullable=True)]
    aggs = [(pi.AGG_CO, 1, False), (pi.AGG_CO, 3, False), (pi.AGG_SM, 3, True)]
    ht_cols = [pi.ResultCol(1, g.width, nullable=True, padded=g.padded, enc=g.enc), pi.ResultCol(2, 64),
               pi.ResultCol(3, 64), pi.ResultCol(4, 64, nullable=True)]
    p = pi.ScanPlan()
    s_ht = p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0, vbsz=4096)
    s_sp = p.send_result([(SPILL_REL, ring_cols)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)
    b = p.join_build(BUILD_OID[kind.name], b_cols, [2], planned_rows=256, bucket_bits=6, buckets=64)
    j = p.join_probe(PROBE_OID, p_cols, [(2, 2)], [('p', 1), ('b', 3), ('p', 3)], out_relid=RING,
                     out_strg=pi.STRG_DMEM, out_rows=64, n_tiles=2, bucket_bits=6, buckets=64)
    gb = p.group_by(RING, ring_cols, [2], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL,
                    radix=(0, buckets.bit_length() - 1), op_tiles=1, tile_rows=64, n_tiles=2,
                    in_strg=pi.STRG_DMEM, is_base=0)
    p.task([s_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([s_sp], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([b, j, gb], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_DRAM, version=2)
    return p


class JoinGroupByKeysTest(qf.QueryCase):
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
        for n, kind in enumerate(KINDS):
            rows = build_rows(kind, n)
            sides.append(qf.Table(f'b_{kind.name}', BUILD_OID[kind.name], int_cols() + [kind.loader],
                                  [orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER'),
                                   orc.Column('g', kind.sql_type)],
                                  rows, sql_rows=[(i, k, kind.sql(g)) for i, k, g in rows], split=split,
                                  rows_per_chunk=50))
        return sides

    def groups(self, kind, plan_):
        """Every node's groups, the cores' table rows and the spilled rows added up per key as the
        host would; the number of rows spilled; the most table rows a key has on one node."""
        groups, spilled, most = {}, 0, 0
        for packets in self.packets_of_every_node(self.cluster, self.hosts, self.next_qid(), plan_, self.WAIT,
                                                  self.SCN):
            rows = [(kind.folded(r[0]), *r[1:]) for pk in packets if pk.rel_oid == HT_OUT for r in pk.rows]
            seen = {}
            for r in rows:
                seen[r[0]] = seen.get(r[0], 0) + 1
            most = max([most] + list(seen.values()))
            sp = [(kind.folded(g), 1, int(v is not None), v) for pk in packets if pk.rel_oid == SPILL_OUT
                  for _, g, v in pk.rows]
            spilled += len(sp)
            for key, c, cv, sv in rows + sp:
                c0, cv0, sv0 = groups.get(key, (0, 0, None))
                sv = signed(sv)
                groups[key] = (c0 + c, cv0 + cv, sv0 if sv is None else sv if sv0 is None else sv0 + sv)
        return groups, spilled, most

    def check(self, count, cores):
        self.start_nodes(count, cores=cores)
        for kind in KINDS:
            sql = SQL.format(key=kind.key, b=f'b_{kind.name}')
            want = {k: tuple(rest) for k, *rest in self.ask(sql, [kind.kind, 'int', 'int', 'int'])}
            self.assertIn(None, want)
            self.assertGreater(len(want), GROUPS // 2)
            for ddop in (pi.DDOP_ONE, pi.DDOP_ALL):
                for buckets in (4096, 8):
                    with self.subTest(kind=kind.name, ddop=ddop, buckets=buckets):
                        got, spilled, most = self.groups(kind, plan(kind, ddop, buckets))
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
