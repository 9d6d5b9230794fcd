"""Group-bys of several keys of mixed kinds: SELECT DISTINCT and COUNT(DISTINCT) (groups without
an aggregate), grouped again from their spilled rows under every read kind and over rows sent
between the nodes, against DuckDB on one node and on three.

The table t holds a nullable INTEGER g of a few values, an UBIGINT x (values at and above the
signed type's top), a VARCHAR s, a DECIMAL(38,2) d of 16 bytes, a padded VARCHAR p and 2-byte
dictionary codes c, all but g NULL in some chunks only (their headers flag NULLs where a chunk
holds one). Each node holds its share in one partition of several chunks.

SELECT DISTINCT g, x; s, d; d, x, g; and p, c: a group-by of those keys and no aggregate over the
partition, its tables of 8 buckets so that most keys spill into the overflow relation and are
grouped again; every key tuple comes once, NULLs included. SELECT g, COUNT(DISTINCT x): that
group-by of g and x into a relation, then one of g counting x over all of it. The answers equal
DuckDB's over each node's rows. So do, under every read kind of the table (by chunks, by
partitions, whole; on every core or one), the counts, sums, minimums and maximums of the groups
of s and x, and the string counts of s (which count NULLs too) in the groups of x, the tables of
4 buckets, a group's tables added up. Split by s and x and sent between the nodes, each pair is
grouped on one node, and the groups are DuckDB's over the whole table.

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
from plan_image import Enc
import query_fixture as qf

OID = 5501
ROWS = 1500
ROWS_PER_CHUNK = 250
MAXW = 12
HT_REL, SPILL_REL, OUT_REL = 795, 796, 797
HT2_REL, SPILL2_REL = 798, 799
D = decimal.Decimal

G = pi.ResultCol(2, 32, True)
X = pi.ResultCol(3, 64, True, enc=Enc('int', 8, signed=False, nulls=True))
S = pi.ResultCol(4, 8 * MAXW, True, varlen=True)
DEC = pi.ResultCol(5, 128, True, enc=Enc('dsb', 16, exp=-2, nulls=True))
PADW = 6
PAD = pi.ResultCol(6, 8 * (PADW + pi.PVAR_LENGTH_BYTES), True, padded=True)
CODE = pi.ResultCol(7, 16, True, enc=Enc('dict', 2, dictwt=hc.DICTWT_2_0, nulls=True))
P_POOL = ['', 'a', 'ab', 'b', 'zzzzzz']
C_POOL = [1, 2, 0x7FFF, 0x8000, 0xFFFE]
X_POOL = [0, 1, 2**63 - 1, 2**63, 2**64 - 1, 12345]
# Apart under the strings' collation too (which ignores case and trailing spaces).
S_POOL = ['', 'a', 'ab', 'B', 'zzzzzzzzzzzz', 'é']
D_POOL = [D('-99999999999999999999999999.99'), D('0'), D('0.01'), D('123456789012345678.9'),
          D('99999999999999999999999999.99')]


class Flagged:
    """A loader column whose chunk flags NULLs only when it holds one."""

    def __init__(self, make):
        self.make = make

    def vector(self, values, vb_size):
        return self.make(None in values).vector(values, vb_size)


def make_rows():
    """id, g, x, s, d, p, c; x, s, d, p and c NULL in every other chunk only."""
    rng = random.Random(5501)
    rows = []
    for i in range(ROWS):
        nulls = (i // ROWS_PER_CHUNK) % 2 == 1

        def pick(pool):
            return None if nulls and rng.random() < 0.15 else rng.choice(pool)
        g = None if rng.random() < 0.05 else rng.randrange(6)
        rows.append((i, g, pick(X_POOL), pick(S_POOL), pick(D_POOL), pick(P_POOL), pick(C_POOL)))
    return rows


def ht_col(colid, c):
    return pi.ResultCol(colid, c.width, c.nullable, c.varlen, c.padded, c.enc)


def distinct_plan(keys):
    """SELECT DISTINCT <keys> over each node's partition, the tables sent to the host."""
    p = pi.ScanPlan()
    send = p.send_result([(HT_REL, [ht_col(i + 1, c) for i, c in enumerate(keys)])], out_relid=OUT_REL,
                         is_base=0)
    gby = p.group_by(OID, keys, [c.colid for c in keys], [], 8, ht_relid=HT_REL, spill_relid=SPILL_REL,
                     hash_fn=pi.HASH_CRC32, overflow=True, tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def count_distinct_plan():
    """SELECT g, COUNT(DISTINCT x): the distinct pairs (g, x) into HT_REL, then g's groups
    counting x over the whole of it on one core."""
    p = pi.ScanPlan()
    pair = [ht_col(1, G), ht_col(2, X)]
    send = p.send_result([(HT2_REL, [ht_col(1, G), pi.ResultCol(2, 64)])], out_relid=OUT_REL, is_base=0)
    second = p.group_by(HT_REL, pair, [1], [(pi.AGG_CO, 2, False)], 64, ht_relid=HT2_REL, spill_relid=SPILL2_REL,
                        hash_fn=pi.HASH_CRC32, overflow=True, is_base=0, tile_rows=256)
    first = p.group_by(OID, [G, X], [G.colid, X.colid], [], 8, ht_relid=HT_REL, spill_relid=SPILL_REL,
                       hash_fn=pi.HASH_CRC32, overflow=True, tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([second], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([first], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


# (read kind, granularity, cores)
READS = [('chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL), ('chunks, one core', pi.GRAN_CHUNK, pi.DDOP_ONE),
         ('partitions, every core', pi.GRAN_PART, pi.DDOP_ALL), ('partitions, one core', pi.GRAN_PART, pi.DDOP_ONE),
         ('whole, one core', pi.GRAN_REL, pi.DDOP_ONE), ('whole, every core', pi.GRAN_REL, pi.DDOP_ALL)]


def two_key_sums_plan(gran, ddop):
    """SELECT s, x, count(g), sum(g), min(d), max(d) GROUP BY s, x reading the table as gran
    and ddop say, its tables of 4 buckets, so that most keys spill and are grouped again."""
    p = pi.ScanPlan()
    dec = ht_col(5, DEC)
    out = [ht_col(1, S), ht_col(2, X), pi.ResultCol(3, 64), pi.ResultCol(4, 64, True), dec, ht_col(6, DEC)]
    send = p.send_result([(HT_REL, out)], out_relid=OUT_REL, is_base=0)
    aggs = [(pi.AGG_CO, G.colid, False), (pi.AGG_SM, G.colid, True), (pi.AGG_MN, DEC.colid, True, dec),
            (pi.AGG_MX, DEC.colid, True, dec)]
    gby = p.group_by(OID, [S, X, G, DEC], [S.colid, X.colid], aggs, 4, ht_relid=HT_REL, spill_relid=SPILL_REL,
                     hash_fn=pi.HASH_WYHASH64, overflow=True, tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def string_count_plan(gran, ddop):
    """SELECT x, count(*) GROUP BY x, the count a string count (COUNT(*) over a string column,
    its NULL rows counted too), reading the table as gran and ddop say, its tables of 4
    buckets."""
    p = pi.ScanPlan()
    out = [ht_col(1, X), pi.ResultCol(2, 64)]
    send = p.send_result([(HT_REL, out)], out_relid=OUT_REL, is_base=0)
    aggs = [(pi.AGG_COSTR, S.colid, False)]
    gby = p.group_by(OID, [X, S], [X.colid], aggs, 4, ht_relid=HT_REL, spill_relid=SPILL_REL,
                     hash_fn=pi.HASH_CRC32, overflow=True, tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


SPLIT_REL, SPLIT_PARTS, SPLIT_BITS = 800, 6, 3


def exchanged_plan(ndpu):
    """SELECT s, x, count(g), sum(g) GROUP BY s, x: the table split by s and x on every core of
    every node and sent by partition to the query's ndpu nodes, each grouping the partitions it
    received in tables of 4 buckets whose spilled rows it groups again."""
    p = pi.ScanPlan(ndpu=ndpu)
    cols = [S, X, G]
    inter = [ht_col(k + 1, c) for k, c in enumerate(cols)]
    out = [ht_col(1, S), ht_col(2, X), pi.ResultCol(3, 64), pi.ResultCol(4, 64, True)]
    send = p.send_result([(HT_REL, out)], out_relid=OUT_REL, is_base=0)
    gby = p.group_by(SPLIT_REL, inter, [1, 2], [(pi.AGG_CO, 3, False), (pi.AGG_SM, 3, True)], 4, ht_relid=HT_REL,
                     spill_relid=SPILL_REL, radix=(SPLIT_BITS, 2), hash_fn=pi.HASH_WYHASH64, overflow=True,
                     in_strg=pi.STRG_NETWORK, is_base=0, tile_rows=256)
    split = p.software_partition((OID, cols), [0, 1], SPLIT_PARTS, out_relid=SPLIT_REL, nbits=SPLIT_BITS,
                                 out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
           op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
    return p



class GroupByDistinctTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9700

    @classmethod
    def tables(cls):
        rows = make_rows()
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True),
                   Flagged(lambda n: hc.IntegerColumn(8, nullable=n, signed=False)),
                   Flagged(lambda n: hc.VarcharColumn(MAXW, nullable=n)), ev.wide_column(16, -2, True),
                   Flagged(lambda n: hc.PaddedColumn(PADW, nullable=n)),
                   Flagged(lambda n: hc.DictColumn(1, hc.DICTWT_2_0, nullable=n))]
        sql_columns = [orc.Column('id', 'INTEGER'), orc.Column('g', 'INTEGER'), orc.Column('x', 'UBIGINT'),
                       orc.Column('s', 'VARCHAR'), orc.Column('d', 'DECIMAL(38,2)'),
                       orc.Column('p', 'VARCHAR'), orc.Column('c', 'USMALLINT')]
        return [qf.Table('t', OID, columns, sql_columns, rows, rows_per_chunk=ROWS_PER_CHUNK)]

    def assert_per_node(self, plan, sql, kinds='int'):
        """Each node's rows are DuckDB's answer to sql over the rows it holds (the rows dealt
        round the nodes by id)."""
        runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)
        for node, run in enumerate(runs):
            want = self.ask(sql.format(mine=f'id % {self.count} = {node}'), kinds)
            self.assertTrue(want)
            qf.assert_same_rows(self, [qf.as_text(r) for r in run], want, f'{sql}, node {node + 1}')

    def check_all(self):
        with self.subTest('SELECT DISTINCT g, x'):
            self.assert_per_node(distinct_plan([G, X]), 'SELECT DISTINCT g, x FROM t WHERE {mine}')
        with self.subTest('SELECT DISTINCT s, d'):
            self.assert_per_node(distinct_plan([S, DEC]), 'SELECT DISTINCT s, d FROM t WHERE {mine}',
                                 ['str', 'dec2'])
        with self.subTest('SELECT DISTINCT d, x, g'):
            self.assert_per_node(distinct_plan([DEC, X, G]), 'SELECT DISTINCT d, x, g FROM t WHERE {mine}',
                                 ['dec2', 'int', 'int'])
        with self.subTest('SELECT DISTINCT p, c'):
            self.assert_per_node(distinct_plan([PAD, CODE]), 'SELECT DISTINCT p, c FROM t WHERE {mine}', ['str', 'int'])
        with self.subTest('SELECT g, COUNT(DISTINCT x)'):
            self.assert_per_node(count_distinct_plan(), 'SELECT g, count(DISTINCT x) FROM t WHERE {mine} GROUP BY g')

    def check_reads(self):
        """A key pair may come in several tables (one a core, a chunk or a partition, or a pass
        over spilled rows): its counts and sums add up to DuckDB's group."""
        for read, gran, ddop in READS:
            with self.subTest('SELECT s, x, count(g), sum(g), min(d), max(d) GROUP BY s, x', read=read):
                runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(), two_key_sums_plan(gran, ddop),
                                           self.WAIT)
                for node, run in enumerate(runs):
                    got = {}
                    for s, x, n, total, lo, hi in map(qf.as_text, run):
                        n0, t0, lo0, hi0 = got.get((s, x), (0, None, None, None))
                        got[s, x] = (n0 + n, qf.add(t0, total), qf.fold(pi.AGG_MN, lo0, lo),
                                     qf.fold(pi.AGG_MX, hi0, hi))
                    want = {(r[0], r[1]): r[2:] for r in self.ask(
                        f'SELECT s, x, count(g), sum(g), min(d), max(d) FROM t WHERE id % {self.count} = {node} '
                        'GROUP BY s, x', ['str', 'int', 'int', 'int', 'dec2', 'dec2'])}
                    lost = sorted(set(want) - set(got), key=str)
                    self.assertEqual(lost, [], f'node {node + 1}: {len(lost)} of {len(want)} groups lost')
                    self.assertEqual(got, want, f'node {node + 1}')
            with self.subTest('SELECT x, count(*) GROUP BY x over s', read=read):
                runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(), string_count_plan(gran, ddop),
                                           self.WAIT)
                for node, run in enumerate(runs):
                    got = {}
                    for x, n in run:
                        got[x] = got.get(x, 0) + n
                    want = dict(self.ask(f'SELECT x, count(*) FROM t WHERE id % {self.count} = {node} GROUP BY x'))
                    self.assertEqual(got, want, f'node {node + 1}')

    def check_exchanged(self):
        """Every key pair is grouped on one node: the nodes' tables, a pair's added up, are
        DuckDB's groups of the whole table."""
        with self.subTest('SELECT s, x, count(g), sum(g) GROUP BY s, x, split between the nodes'):
            runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(), exchanged_plan(self.count),
                                       self.WAIT)
            self.assertTrue(all(runs), 'a node grouped nothing')
            got, where = {}, {}
            for node, run in enumerate(runs):
                for s, x, n, total in map(qf.as_text, run):
                    self.assertEqual(where.setdefault((s, x), node), node, f'{(s, x)} grouped on two nodes')
                    n0, t0 = got.get((s, x), (0, None))
                    got[s, x] = (n0 + n, qf.add(t0, total))
            want = {(s, x): (n, total) for s, x, n, total in self.ask(
                'SELECT s, x, count(g), sum(g) FROM t GROUP BY s, x', ['str', 'int', 'int', 'int'])}
            self.assertEqual(sorted(set(want) - set(got), key=str), [], 'groups lost')
            self.assertEqual(got, want)

    def test_one_node(self):
        self.start_nodes(1)
        self.check_all()
        self.check_reads()
        self.check_exchanged()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_all()
        self.check_reads()
        self.check_exchanged()


if __name__ == '__main__':
    unittest.main()
