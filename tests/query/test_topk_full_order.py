"""ORDER BY without a limit (a top-k of k -1: every row kept, sorted at the end) over a table of
partitions of unequal sizes, a nullable key with many ties, read by chunk, by partition or whole,
on one core or on every core, checked against DuckDB on one node and on three (each node sorts
its own share; the host merges the nodes' runs). Read whole, the operator keeps more rows than
the largest partition holds: all of the node's rows, or all of one core's share. Fed through a
DMEM ring by an expression of its task on every core, it keeps every row the core reads.

Fed by a hash join of its task, which reads partition by partition, it orders the join's rows of
every partition the core reads together (inner and left joins of a probe side on a build side of
unique keys; keys of integers, decimals and padded strings with ties and NULLs, from either
side, ascending and descending): on one core the node answers DuckDB's rows in DuckDB's order, on
every core each core's rows come in that order. So too for a join that gives more rows than the
task's inputs hold (keys repeated on both sides), and for a top-k with a limit behind a join,
that limit below the rows or far above them; one that gives more rows than a core's scratch
memory holds for its ordering, or for a limit above them, ends with ERROR and a log line saying
so, never answered wrongly; a partition's rows beyond what the ring between them holds are
ordered all the same.

Fed by a group-by of its task keyed on a variable-length string (empty, long, NULL; chunks of
every length width, NULLs flagged chunk by chunk), whose table of few buckets spills keys that
meet in a bucket into passes of their own, it orders the groups of every pass together, by the
key under the plan's collation (the default, case-insensitive, and binary) or by an aggregate
with the key carried: on one core each node answers DuckDB's groups of its partitions in
DuckDB's order; on every core each core's groups come in order and add up to DuckDB's.

The other readers of such a group-by's ring in its task (a top 3, a count and a sum over the
groups, an expression passing them on, a send to the host), behind that string key or a nullable
integer key of 4 buckets that spills into several passes, answer each node's groups once, as
DuckDB does: not one top 3 or one total per pass, and no empty bucket.
Without DuckDB (VXL_DUCKDB_DIR, oracle.py) the test is skipped, under CI=true it fails."""

import decimal
import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol
import query_fixture as qf

OID = 4311
INTER = 777
CORES = 2
# More rows than CORES times the largest partition: read whole on every core, one core at
# least keeps more rows than a partition holds.
PART_ROWS = [700, 1300, 200, 1000, 450]
ROWS_PER_CHUNK = 250
PLACES = {1: [list(range(len(PART_ROWS)))], 3: [[0, 3], [1], [2, 4]]}
MAX, MIN = 1, 2   # key directions: descending, ascending
# Keys (column index, direction) and the same order in SQL; id ends each, so that the order of
# the rows is one. A MIN key puts NULLs first, a MAX key last.
ORDERS = [([(1, MIN), (0, MAX)], 'y NULLS FIRST, id DESC'),
          ([(1, MAX), (2, MIN), (0, MIN)], 'y DESC NULLS LAST, z, id')]
READS = [(gran, ddop) for gran in (pi.GRAN_CHUNK, pi.GRAN_PART, pi.GRAN_REL) for ddop in (pi.DDOP_ONE, pi.DDOP_ALL)]
GRAN_NAMES = {pi.GRAN_CHUNK: 'by chunk', pi.GRAN_PART: 'by partition', pi.GRAN_REL: 'whole'}
DDOP_NAMES = {pi.DDOP_ONE: 'one core', pi.DDOP_ALL: 'every core'}
RING = 778   # the expression's DMEM relation
ENCS = [Enc('int', 4), Enc('int', 4, nulls=True), Enc('int', 4)]

# The join's tables: a build side jb of unique keys k (some k the probe side asks for are
# missing), a decimal d and a padded string s of few values each (ties) and NULLs, and a probe
# side jp of rows id with a nullable key k and a nullable v of few values. Both lie in partitions
# by k (NULL in the first), alike on both sides, so that the node joins partition with partition.
BUILD_OID, PROBE_OID = 4312, 4313
JOIN_RING = 779   # the probe's DMEM relation
MAXS = 6
D = decimal.Decimal
DECS = [D('-12.50'), D('-0.01'), D('0.00'), D('3.25'), D('99999.99')]
STRS = ['a', 'ab', 'b', 'ba', 'zz']
BUILD_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True, enc=Enc('dsb', 8, exp=-2, nulls=True)),
              pi.ResultCol(3, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True), pi.ResultCol(4, 32)]
PROBE_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, True), pi.ResultCol(3, 32, True)]
# The join's output: the probe's id, k and v, then the build's d, s and w (NULL where a left
# join finds no build row).
JOIN_PROJ = [('p', 1), ('p', 2), ('p', 3), ('b', 2), ('b', 3), ('b', 4)]
JOIN_OUT = qf.renumbered(PROBE_COLS + BUILD_COLS[1:3] + [pi.ResultCol(4, 32, True)])
JOIN_KINDS = ['int', 'int', 'int', 'dec2', 'str', 'int']
JOIN_SQL = 'SELECT jp.id, jp.k, jp.v, jb.d, jb.s, jb.w FROM jp {} jb ON jp.k = jb.k'
# join type (0 inner, 1 left), keys (positions of the join's output), the same order in SQL
JOIN_ORDERS = [(0, [(4, MIN), (0, MAX)], 's NULLS FIRST, id DESC'),
               (1, [(3, MAX), (2, MIN), (0, MIN)], 'd DESC NULLS LAST, v NULLS FIRST, id'),
               (1, [(2, MAX), (4, MAX), (0, MIN)], 'v DESC NULLS LAST, s DESC NULLS LAST, id'),
               (0, [(3, MIN), (1, MAX), (0, MIN)], 'd NULLS FIRST, k DESC, id')]


# A build side jm of the same columns as jb whose keys repeat (each of some of jp's keys up to 20
# times), w distinct: joined with jp, whose keys repeat too, it gives more rows
# than both sides hold. Orders end with id and w, which name a row of its join.
MANY_OID = 4315
MANY_ORDERS = [(0, [(4, MIN), (0, MAX), (5, MIN)], 's NULLS FIRST, id DESC, w'),
               (1, [(3, MAX), (2, MIN), (0, MIN), (5, MAX)], 'd DESC NULLS LAST, v NULLS FIRST, id, w DESC NULLS LAST'),
               (0, [(1, MAX), (3, MIN), (5, MIN), (0, MIN)], 'k DESC, d NULLS FIRST, w, id')]
# A top-k with a limit behind a join: its keys, the same order in SQL (a total order).
LIMIT_ORDERS = [(0, [(4, MAX), (3, MIN), (0, MIN), (5, MIN)], 's DESC NULLS LAST, d NULLS FIRST, id, w'),
                (1, [(3, MIN), (0, MAX), (5, MAX)], 'd NULLS FIRST, id DESC, w DESC NULLS LAST')]
LIMIT = 7


def join_part(k):
    return 0 if k is None else k % len(PART_ROWS)


def make_join_sides():
    """jb's rows (k, d, s, w) and jp's (id, k, v)."""
    rng = random.Random(47)
    build = [(k, None if rng.random() < 0.1 else rng.choice(DECS), None if rng.random() < 0.1 else rng.choice(STRS),
              rng.randrange(-500, 500)) for k in range(300) if k % 7 != 3]
    probe = [(100000 + i, None if rng.random() < 0.05 else rng.randrange(320),
              None if rng.random() < 0.08 else rng.randint(-3, 3)) for i in range(900)]
    return build, probe


def make_many_side():
    """jm's rows (k, d, s, w)."""
    rng = random.Random(59)
    rows = []
    for k in rng.sample(range(320), 60):
        for _ in range(rng.randint(1, 20)):
            rows.append((k, None if rng.random() < 0.1 else rng.choice(DECS),
                         None if rng.random() < 0.1 else rng.choice(STRS), len(rows)))
    return rows


def joined_full_order(keys, outer, ddop, k=-1, build_oid=BUILD_OID):
    """jp joined with jb, or another build side of its columns (outer: 0 inner, 1 left) on k into
    a DMEM ring, its rows ordered by keys (k -1: all of them) by a top-k of the same task, which
    reads by partition on ddop's cores, straight to the host. The probe writes a partition's rows
    in a few tiles of the ring, which holds them all."""
    p = pi.ScanPlan()
    b = p.join_build(build_oid, BUILD_COLS, [1])
    j = p.join_probe(PROBE_OID, PROBE_COLS, [(1, 2)], JOIN_PROJ, outer=outer, out_relid=JOIN_RING,
                     out_strg=pi.STRG_DMEM, out_rows=64, n_tiles=16)
    t = p.top_k((JOIN_RING, JOIN_OUT), keys, k, in_strg=pi.STRG_DMEM, is_base=0)
    p.task([b, j, t], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_NETWORK, version=2)
    return p


def self_joined_full_order(key, n_tiles, ddop, k=-1):
    """jp joined with itself on column key (both sides' keys repeated: more rows than both sides
    hold), its ids and v ordered by a top-k of the same task on ddop's cores (k -1: all of them).
    The ring has n_tiles tiles of 256 rows."""
    p = pi.ScanPlan()
    b = p.join_build(PROBE_OID, PROBE_COLS, [key])
    j = p.join_probe(PROBE_OID, PROBE_COLS, [(key, key)], [('p', 1), ('b', 1), ('p', 3)], out_relid=JOIN_RING,
                     out_strg=pi.STRG_DMEM, n_tiles=n_tiles)
    cols = qf.renumbered(PROBE_COLS[:1] * 2 + PROBE_COLS[2:])
    t = p.top_k((JOIN_RING, cols), [(2, MAX), (0, MIN), (1, MIN)], k, in_strg=pi.STRG_DMEM, is_base=0)
    p.task([b, j, t], gran=pi.GRAN_PART, ddop=ddop, op_strg=pi.STRG_NETWORK, version=2)
    return p


# The grouped table g: a nullable variable-length string s (empty, short, tied, longer than any
# other, capitals that order before the small letters in bytes but not under the default
# collation, NULL) in chunks whose length entries take 1, 2, 4 and 8 bytes in turn and which flag
# NULLs only when they hold one, and an integer v; in the partitions of t's places. No two
# strings differ in case alone, nor end in spaces, so both collations group them alike.
GROUP_OID = 4314
GROUP_HT, GROUP_SPILL = 780, 781
MAXG = 120
GSTRS = ['', 'a', 'ab', 'abc', 'b', 'ba', 'C', 'Zq', 'm' * 40, 'm' * 39 + 'l', 'q' * MAXG, 'q' * (MAXG - 1) + 'r',
         'zz']
BINARY = 63
# The plan's collation of s: its id, the same order in SQL, the order of a key in Python.
COLLATIONS = [(pi.CHARSET_UTF8MB4, ' COLLATE NOCASE', str.lower), (BINARY, '', lambda x: x)]
# (keys of the group-by's columns s, sum(v), count(*); the same order in SQL, {} where s's
# collation goes); the sums are distinct (make_groups).
GROUP_ORDERS = [([(0, MIN)], 's{} NULLS FIRST'), ([(0, MAX)], 's{} DESC NULLS LAST'),
                ([(1, MAX), (0, MIN)], 'sum(v) DESC, s{}'), ([(2, MIN), (1, MIN)], 'count(*), sum(v)')]


class Lengths:
    """A loader of variable-length strings whose chunks take length entries of 1, 2, 4 and 8
    bytes in turn and flag NULLs only when they hold one."""

    def __init__(self):
        self.chunks = 0

    def vector(self, values, vb_size):
        lawidth = (1, 2, 4, 8)[self.chunks % 4]
        self.chunks += 1
        return hc.VarcharColumn(MAXG, nullable=None in values, lawidth=lawidth).vector(values, vb_size)


def make_groups():
    """g's rows (id, s, v, partition): each key in several partitions; a key's v are its own
    power of two's multiples, so that no two groups of one node sum alike."""
    rng = random.Random(53)
    keys = GSTRS + [None]
    rows = []
    for part, count in enumerate(PART_ROWS):
        for _ in range(count // 4):
            i = rng.randrange(len(keys))
            rows.append((len(rows), keys[i], rng.randint(1, 3) << (2 * i), part))
    return rows


def behind_group_by(reader, collation, ddop=pi.DDOP_ONE):
    """GROUP BY s (under collation): sum(v), count(*) over g read by chunk on ddop's cores, into
    a table of few buckets (keys that meet in a bucket spill and are grouped in a pass of their
    own), its groups handed through a DMEM ring to reader(plan, the ring's columns), an operator
    of the same task writing straight to the host."""
    s = pi.ResultCol(2, 8 * MAXG, True, varlen=True, enc=Enc('var', maxw=MAXG, nulls=True, charset=collation))
    return spilling_group_by(reader, GROUP_OID, [s, pi.ResultCol(3, 32)], 64, ddop)


def spilling_group_by(reader, oid, cols, buckets, ddop=pi.DDOP_ONE):
    """GROUP BY cols[0]: sum(cols[1]), count(*) over relation oid read by chunk, into a table of
    buckets buckets, whose groups a reader of the same task takes through a DMEM ring."""
    p = pi.ExprPlan()
    key, arg = cols[0].colid, cols[1].colid
    aggs = [(pi.AGG_SM, arg, True), (pi.AGG_CO, arg, False)]
    gby = p.group_by(oid, cols, [key], aggs, buckets, ht_relid=GROUP_HT, spill_relid=GROUP_SPILL,
                     radix=(0, buckets.bit_length() - 1), hash_fn=pi.HASH_CRC32, overflow=True,
                     out_strg=pi.STRG_DMEM, tile_rows=256)
    ht_cols = qf.renumbered(cols[:1]) + [pi.ResultCol(2, 64, True), pi.ResultCol(3, 64)]
    p.task([gby, reader(p, ht_cols)], gran=pi.GRAN_CHUNK, ddop=ddop, op_strg=pi.STRG_NETWORK)
    return p


def grouped_full_order(keys, collation, ddop=pi.DDOP_ONE):
    """The groups of behind_group_by ordered by keys, every one of them."""
    return behind_group_by(
        lambda p, cols: p.top_k((GROUP_HT, cols), keys, -1, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=256),
        collation, ddop)


# The other readers of the group-by's ring, each with the same answer in SQL over a node's
# groups ({groups}) and whether its rows start with the key. The group-by writes its groups
# again after every pass over its spilled rows: a reader that ended at each of those ends
# answered a top 3 or a total per pass.
RING_READERS = [
    ('a top 3 by sum(v)',
     lambda p, cols: p.top_k((GROUP_HT, cols), [(1, MAX)], 3, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=256),
     '{groups} ORDER BY sv DESC LIMIT 3', True),
    ('the count of groups and the sum of their sums',
     lambda p, cols: p.scalar_aggregation(GROUP_HT, cols, [(pi.AGG_CO, 3, False), (pi.AGG_SM, 2, True)],
                                          out_strg=pi.STRG_NETWORK, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=256),
     'SELECT count(*), sum(sv) FROM ({groups})', False),
    ('an expression passing the groups on',
     lambda p, cols: p.expression(GROUP_HT, ring_ecols(cols), ring_ecols(cols), out_relid=GROUP_HT + 11,
                                  out_strg=pi.STRG_NETWORK, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=256, cnkv=256),
     '{groups} ORDER BY s NULLS FIRST', True),
    ('every group sent as it is',
     lambda p, cols: p.send_result([(GROUP_HT, cols)], in_strg=pi.STRG_DMEM, is_base=0, tile_rows=256),
     '{groups} ORDER BY s NULLS FIRST', True),
]
# The groupings they read behind: g's string key (13 keys and NULL in 64 buckets), and t's
# nullable integer y (nine values and NULL in 4 buckets, most of them spilled) with the sums of
# its distinct ids. Each: the plan of a reader, a node's groups in SQL, the kind of the key.
GROUPINGS = [
    ('a string key', lambda reader: behind_group_by(reader, BINARY),
     'SELECT s, sum(v) AS sv, count(*) AS n FROM g WHERE part IN ({}) GROUP BY s', 'str'),
    ('an integer key',
     lambda reader: spilling_group_by(reader, OID, [pi.ResultCol(2, 32, True), pi.ResultCol(1, 32)], 4),
     'SELECT y AS s, sum(id) AS sv, count(*) AS n FROM t WHERE part IN ({}) GROUP BY y', 'int'),
]


def ring_ecols(cols):
    """The ring's columns cols as an expression's, passed through."""
    return [ECol(c.colid, c.enc or Enc('int', c.width // 8, nulls=c.nullable)) for c in cols]


def make_rows():
    """id (distinct, shuffled across the partitions), y (about 6% NULL, else one of nine values),
    z (four values), each row's partition."""
    rng = random.Random(31)
    n = sum(PART_ROWS)
    ids = list(range(n))
    rng.shuffle(ids)
    parts = [p for p, count in enumerate(PART_ROWS) for _ in range(count)]
    return [(ids[i], None if rng.random() < 0.06 else rng.randint(-4, 4), rng.randint(0, 3), parts[i])
            for i in range(n)]


class TopKFullOrderTest(qf.RefusableCase):
    CORES = CORES
    WAIT = 60.0
    FIRST_QID = 9400
    COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 32)]

    @classmethod
    def tables(cls):
        rows = make_rows()
        part_of = {r[0]: r[3] for r in rows}
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), hc.IntegerColumn(4)]
        sql_columns = [orc.Column(c, 'INTEGER') for c in ('id', 'y', 'z', 'part')]
        build, probe = make_join_sides()
        many = make_many_side()
        groups = make_groups()
        return [qf.Table('t', OID, columns, sql_columns, [r[:3] for r in rows], sql_rows=rows,
                         split=qf.by_partition(lambda r: part_of[r[0]], PLACES), rows_per_chunk=ROWS_PER_CHUNK),
                qf.Table('jb', BUILD_OID,
                         [hc.IntegerColumn(4), hc.DecimalColumn(8, -2, nullable=True),
                          hc.PaddedColumn(MAXS, nullable=True), hc.IntegerColumn(4)],
                         [orc.Column('k', 'INTEGER'), orc.Column('d', 'DECIMAL(18,2)'), orc.Column('s', 'VARCHAR'),
                          orc.Column('w', 'INTEGER'), orc.Column('part', 'INTEGER')],
                         build, sql_rows=[r + (join_part(r[0]),) for r in build],
                         split=qf.by_partition(lambda r: join_part(r[0]), PLACES), rows_per_chunk=70),
                qf.Table('jp', PROBE_OID,
                         [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), hc.IntegerColumn(4, nullable=True)],
                         [orc.Column('id', 'INTEGER'), orc.Column('k', 'INTEGER'), orc.Column('v', 'INTEGER'),
                          orc.Column('part', 'INTEGER')],
                         probe, sql_rows=[r + (join_part(r[1]),) for r in probe],
                         split=qf.by_partition(lambda r: join_part(r[1]), PLACES), rows_per_chunk=110),
                qf.Table('jm', MANY_OID,
                         [hc.IntegerColumn(4), hc.DecimalColumn(8, -2, nullable=True),
                          hc.PaddedColumn(MAXS, nullable=True), hc.IntegerColumn(4)],
                         [orc.Column('k', 'INTEGER'), orc.Column('d', 'DECIMAL(18,2)'), orc.Column('s', 'VARCHAR'),
                          orc.Column('w', 'INTEGER'), orc.Column('part', 'INTEGER')],
                         many, sql_rows=[r + (join_part(r[0]),) for r in many],
                         split=qf.by_partition(lambda r: join_part(r[0]), PLACES), rows_per_chunk=90),
                qf.Table('g', GROUP_OID, [hc.IntegerColumn(4), Lengths(), hc.IntegerColumn(4)],
                         [orc.Column('id', 'INTEGER'), orc.Column('s', 'VARCHAR'), orc.Column('v', 'INTEGER'),
                          orc.Column('part', 'INTEGER')],
                         [r[:3] for r in groups], sql_rows=groups,
                         split=qf.by_partition(lambda r: groups[r[0]][3], PLACES), rows_per_chunk=60)]

    def whole_on_one_core(self, keys):
        """The full ordering straight to the host, reading the table whole on one core."""
        p = pi.ScanPlan()
        op = p.top_k((OID, self.COLS), keys, -1)
        p.task([op], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK)
        return p

    def staged(self, keys, gran, ddop):
        """A full ordering reading the table as gran and ddop say into relation INTER, then one
        reading INTER whole on one core, to the host."""
        p = pi.ScanPlan()
        inter = [pi.ResultCol(i + 1, 32, c.nullable) for i, c in enumerate(self.COLS)]
        final = p.top_k((INTER, inter), keys, -1, is_base=0)
        first = p.top_k((OID, self.COLS), keys, -1, out_relid=INTER, out_strg=pi.STRG_DRAM)
        p.task([final], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([first], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
        return p

    def after_expression(self, keys):
        """An expression passing id, y and z through a DMEM ring to a full ordering in the same
        task on every core, by chunk, into relation INTER; then one reading INTER whole."""
        p = pi.ExprPlan()
        inter = [pi.ResultCol(i + 1, 32, c.nullable) for i, c in enumerate(self.COLS)]
        final = p.top_k((INTER, inter), keys, -1, is_base=0)
        e = p.expression(OID, [ECol(i + 1, enc) for i, enc in enumerate(ENCS)],
                         [ECol(i + 1, enc) for i, enc in enumerate(ENCS)], out_relid=RING, out_strg=pi.STRG_DMEM,
                         tile_rows=256, cnkv=256)
        first = p.top_k((RING, inter), keys, -1, out_relid=INTER, out_strg=pi.STRG_DRAM, in_strg=pi.STRG_DMEM,
                        is_base=0, cnkv=256, tile_rows=256)
        p.task([final], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([e, first], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return p

    def assert_node_runs(self, plan, order_by):
        """Every node answers its own rows in DuckDB's order."""
        runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)
        for node, run in enumerate(runs):
            parts = ', '.join(map(str, PLACES[self.count][node]))
            want = self.ask(f'SELECT id, y, z FROM t WHERE part IN ({parts}) ORDER BY {order_by}')
            self.assertEqual(len(run), len(want), f'node {node + 1}')
            self.assertEqual(run, want, f'node {node + 1}')

    def check_after_join(self):
        for outer, keys, order_by in JOIN_ORDERS:
            sql = JOIN_SQL.format('LEFT JOIN' if outer else 'JOIN')
            with self.subTest('after a join of the same task, on one core', outer=outer, order_by=order_by):
                runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(),
                                           joined_full_order(keys, outer, pi.DDOP_ONE), self.WAIT)
                for node, run in enumerate(runs):
                    parts = ', '.join(map(str, PLACES[self.count][node]))
                    want = self.ask(f'{sql} WHERE jp.part IN ({parts}) ORDER BY {order_by}', JOIN_KINDS)
                    self.assertTrue(want)
                    self.assertEqual(list(map(qf.as_text, run)), want, f'node {node + 1}')
            with self.subTest('after a join of the same task, on every core', outer=outer, order_by=order_by):
                # Each core sends its rows in order, a packet at a time; a row is its probe
                # row's (unique build keys), so its id places it in DuckDB's order.
                want = self.ask(f'{sql} ORDER BY {order_by}', JOIN_KINDS)
                rank = {r[0]: n for n, r in enumerate(want)}
                packets = self.packets_of(joined_full_order(keys, outer, pi.DDOP_ALL))
                for pk in packets:
                    ranks = [rank.get(r[0], -1) for r in pk.rows]
                    self.assertEqual(ranks, sorted(ranks), 'a core\'s rows out of order')
                qf.assert_same_rows(self, [qf.as_text(r) for pk in packets for r in pk.rows], want, order_by)

    def check_after_many_to_many_join(self):
        self.assertGreater(self.ask('SELECT count(*) FROM jp JOIN jm ON jp.k = jm.k', 'int')[0][0],
                           self.ask('SELECT (SELECT count(*) FROM jp) + (SELECT count(*) FROM jm)', 'int')[0][0])
        for outer, keys, order_by in MANY_ORDERS:
            sql = JOIN_SQL.replace('jb', 'jm').format('LEFT JOIN' if outer else 'JOIN')
            with self.subTest('after a join giving more rows than its inputs hold, on one core', outer=outer,
                              order_by=order_by):
                runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(),
                                           joined_full_order(keys, outer, pi.DDOP_ONE, build_oid=MANY_OID), self.WAIT)
                for node, run in enumerate(runs):
                    parts = ', '.join(map(str, PLACES[self.count][node]))
                    want = self.ask(f'{sql} WHERE jp.part IN ({parts}) ORDER BY {order_by}', JOIN_KINDS)
                    self.assertEqual(list(map(qf.as_text, run)), want, f'node {node + 1}')
            with self.subTest('after a join giving more rows than its inputs hold, on every core', outer=outer,
                              order_by=order_by):
                want = self.ask(f'{sql} ORDER BY {order_by}', JOIN_KINDS)
                rank = {(r[0], r[5]): n for n, r in enumerate(want)}
                packets = self.packets_of(joined_full_order(keys, outer, pi.DDOP_ALL, build_oid=MANY_OID))
                for pk in packets:
                    ranks = [rank.get((r[0], r[5]), -1) for r in pk.rows]
                    self.assertEqual(ranks, sorted(ranks), 'a core\'s rows out of order')
                qf.assert_same_rows(self, [qf.as_text(r) for pk in packets for r in pk.rows], want, order_by)
        with self.subTest('after a self-join of many rows a key, on every core'):
            packets = self.packets_of(self_joined_full_order(2, 8, pi.DDOP_ALL))
            want = self.ask('SELECT a.id, b.id, a.v FROM jp a JOIN jp b ON a.k = b.k AND a.part = b.part '
                            'ORDER BY a.v DESC NULLS LAST, a.id, b.id', 'int')
            rank = {(r[0], r[1]): n for n, r in enumerate(want)}
            for pk in packets:
                ranks = [rank.get((r[0], r[1]), -1) for r in pk.rows]
                self.assertEqual(ranks, sorted(ranks), 'a core\'s rows out of order')
            qf.assert_same_rows(self, [tuple(r) for pk in packets for r in pk.rows], want, 'the self-join')

    def check_limit_after_join(self):
        for outer, keys, order_by in LIMIT_ORDERS:
            for build_oid, side in ((BUILD_OID, 'jb'), (MANY_OID, 'jm')):
                sql = JOIN_SQL.replace('jb', side).format('LEFT JOIN' if outer else 'JOIN')
                # A limit above every row of a partition's join, and above what a core's scratch
                # memory holds k rows of: every row, in order.
                for limit in (LIMIT, 10**5, 2**40):
                    with self.subTest('a top-k with a limit after a join of the same task, on one core', outer=outer,
                                      order_by=order_by, build=side, limit=limit):
                        runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(),
                                                   joined_full_order(keys, outer, pi.DDOP_ONE, limit, build_oid),
                                                   self.WAIT)
                        for node, run in enumerate(runs):
                            parts = ', '.join(map(str, PLACES[self.count][node]))
                            want = self.ask(f'{sql} WHERE jp.part IN ({parts}) ORDER BY {order_by} LIMIT {limit}',
                                            JOIN_KINDS)
                            self.assertEqual(len(want) == LIMIT, limit == LIMIT)
                            self.assertEqual(list(map(qf.as_text, run)), want, f'node {node + 1}')
                with self.subTest('a top-k with a limit after a join of the same task, on every core',
                                  outer=outer, order_by=order_by, build=side):
                    # Each core sends its first rows in order; the first of them all are DuckDB's.
                    want = self.ask(f'{sql} ORDER BY {order_by}', JOIN_KINDS)
                    rank = {(r[0], r[5]): n for n, r in enumerate(want)}
                    packets = self.packets_of(joined_full_order(keys, outer, pi.DDOP_ALL, LIMIT, build_oid))
                    got = []
                    for pk in packets:
                        ranks = [rank.get((r[0], r[5]), -1) for r in pk.rows]
                        self.assertLessEqual(len(ranks), LIMIT)
                        self.assertEqual(ranks, sorted(ranks), 'a core\'s rows out of order')
                        got += ranks
                    self.assertEqual(sorted(got)[:LIMIT], list(range(LIMIT)))

    def check_after_join_past_ring_and_scratch(self):
        # A ring of two tiles holds fewer rows than a partition's join gives: the ordering takes
        # them as the ring fills.
        with self.subTest('after a join giving more rows a partition than its ring holds'):
            got = self.rows_of(self_joined_full_order(2, 2, pi.DDOP_ONE))
            want = self.ask('SELECT a.id, b.id, a.v FROM jp a JOIN jp b ON a.k = b.k AND a.part = b.part '
                            'ORDER BY a.v DESC NULLS LAST, a.id, b.id', 'int')
            if self.count == 1:
                self.assertEqual(got, want)
            else:
                qf.assert_same_rows(self, got, want, 'the self-join through a small ring')
        # Joined on v, one node's rows (over 20,000) are more than a core's scratch memory holds
        # for their ordering (each of three nodes' fit); a limit above them keeps them in the
        # operator's own memory, grown as they come.
        for k in (-1, 10**6):
            with self.subTest('after a join giving more rows than the scratch memory holds', k=k):
                refused = self.count == 1 and k == -1
                got = self.rows_of(self_joined_full_order(3, 64, pi.DDOP_ONE, k), strict=not refused)
                if refused:
                    self.assertIsNone(got)
                    self.assertIn('scratch memory', self.refusals[-1][1])
                else:
                    want = self.ask('SELECT a.id, b.id, a.v FROM jp a JOIN jp b ON a.v = b.v AND a.part = b.part '
                                    'ORDER BY a.v DESC NULLS LAST, a.id, b.id', 'int')
                    qf.assert_same_rows(self, got, want, 'the self-join on v')

    def check_after_group_by(self):
        for collation, sql_coll, order_of in COLLATIONS:
            for keys, order_by in GROUP_ORDERS:
                order_by = order_by.format(sql_coll)
                with self.subTest('after a group-by of a string key in the same task, on one core',
                                  collation=collation, order_by=order_by):
                    runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(),
                                               grouped_full_order(keys, collation), self.WAIT)
                    for node, run in enumerate(runs):
                        parts = ', '.join(map(str, PLACES[self.count][node]))
                        want = self.ask(f'SELECT s, sum(v), count(*) FROM g WHERE part IN ({parts}) GROUP BY s '
                                        f'ORDER BY {order_by}', ['str', 'int', 'int'])
                        self.assertTrue(want)
                        self.assertEqual(list(map(qf.as_text, run)), want, f'node {node + 1}')
            with self.subTest('after a group-by of a string key in the same task, on every core',
                              collation=collation):
                # Each core sends its groups in order, a packet at a time; the host adds up a
                # key's groups from every core.
                packets = [[qf.as_text(r) for r in pk.rows]
                           for pk in self.packets_of(grouped_full_order([(0, MAX)], collation, pi.DDOP_ALL))]
                for rows in packets:
                    keys = [(r[0] is not None, None if r[0] is None else order_of(r[0])) for r in rows]
                    self.assertEqual(keys, sorted(keys, reverse=True), 'a core\'s groups out of order')
                want = self.ask('SELECT s, sum(v), count(*) FROM g GROUP BY s', ['str', 'int', 'int'])
                qf.assert_same_rows(self, qf.summed_groups([r for rows in packets for r in rows]), want,
                                    'the groups of every core')

    def check_ring_readers(self):
        for grouping, plan, groups, key_kind in GROUPINGS:
            for what, reader, sql, keyed in RING_READERS:
                with self.subTest('behind a spilling group-by of the same task, on one core', grouping=grouping,
                                  reader=what):
                    runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan(reader), self.WAIT)
                    for node, run in enumerate(runs):
                        mine = groups.format(', '.join(map(str, PLACES[self.count][node])))
                        want = self.ask(sql.format(groups=mine), [key_kind, 'int', 'int'] if keyed else 'int')
                        got = list(map(qf.as_text, run))
                        if 'LIMIT' not in sql:
                            # The table's buckets come in hash order.
                            got.sort(key=lambda r: (r[0] is not None, r[0]))
                        self.assertEqual(got, want, f'node {node + 1}')

    def check_all(self):
        self.check_ring_readers()
        self.check_after_group_by()
        self.check_after_join()
        self.check_after_many_to_many_join()
        self.check_limit_after_join()
        self.check_after_join_past_ring_and_scratch()
        for keys, order_by in ORDERS:
            with self.subTest('read whole on one core, to the host', order_by=order_by):
                self.assert_node_runs(self.whole_on_one_core(keys), order_by)
            for gran, ddop in READS:
                with self.subTest(f'read {GRAN_NAMES[gran]} on {DDOP_NAMES[ddop]}, then whole', order_by=order_by):
                    self.assert_node_runs(self.staged(keys, gran, ddop), order_by)
            with self.subTest('after an expression of the same task', order_by=order_by):
                self.assert_node_runs(self.after_expression(keys), order_by)

    def test_one_node(self):
        self.start_nodes(1)
        self.check_all()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_all()


if __name__ == '__main__':
    unittest.main()
