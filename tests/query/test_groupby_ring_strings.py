"""GROUP BY a string key that an expression hands on through its ring, in the same task: the
group-by reads the EXPR's tiles and hashes the keys itself. Checked against DuckDB on 1 node of
1 and 4 worker cores and on 3 nodes, the task reading by chunks and by partitions.

t(id, s VARCHAR(12) NULL, p CHAR(12) NULL, g INT NULL, v BIGINT NULL), s in chunks of 1-, 2-
and 4-byte length entries: s and p hold the same keys, KEY000 .., spelt in three cases, some with trailing spaces, '' and ' ', and NULLs, under
utf8mb4_general_ci (case-insensitive, PAD SPACE), so every spelling of a key is one group and
all NULL keys another. The EXPR passes the key (and g, v) on; the group-by's table and its
spilled rows go to the host, which adds them up per upper(rtrim(key)): DuckDB's
SELECT upper(rtrim(s)), g, sum(v), count(v) FROM t GROUP BY 1, 2.

A table of a few buckets spills rows; one of many buckets holds every key of one column. On one core reading
by chunks the table is one: a key has one group in it, whatever its spellings."""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol
import query_fixture as qf
from group_sums import signed

OID = 4481
MAXW = 12
ROWS = 1800
NPARTS = 6
PLACES = {1: [list(range(NPARTS))], 3: [[0, 1], [2, 3], [4, 5]]}
ROWS_PER_CHUNK = 150
VB_SIZE = 8192
EXPR_REL, HT_REL, SPILL_REL = 790, 791, 792
HT_OUT, SPILL_OUT = 907, 908

# id, s, p, g, v
ENC = {2: Enc('var', maxw=MAXW, nulls=True), 3: Enc('pvar', maxw=MAXW, nulls=True), 4: Enc('int', 4, nulls=True),
       5: Enc('int', 8, nulls=True)}


class ChunkForms:
    """s as a host may send it: length entries of 1, 2 or 4 bytes chunk by chunk in turn, NULLs
    flagged only in the chunks that hold one."""

    def __init__(self):
        self.chunks = 0

    def vector(self, values, vb_size):
        self.chunks += 1
        lawidth = (1, 2, 4)[self.chunks % 3]
        return hc.VarcharColumn(MAXW, nullable=None in values, lawidth=lawidth).vector(values, vb_size)


COLUMNS = [hc.IntegerColumn(4), ChunkForms(), qf.PerChunk(lambda nulls: hc.PaddedColumn(MAXW, nullable=nulls)),
           hc.IntegerColumn(4, nullable=True), hc.IntegerColumn(8, nullable=True)]
SQL_COLUMNS = [orc.Column('id', 'INTEGER'), orc.Column('s', 'VARCHAR'), orc.Column('p', 'VARCHAR'),
               orc.Column('g', 'INTEGER'), orc.Column('v', 'BIGINT')]
SQL_KEY = {2: "upper(rtrim(s, ' '))", 3: "upper(rtrim(p, ' '))", 4: 'g'}


def spelling(rng):
    r = rng.random()
    if r < 0.05:
        return None
    if r < 0.1:
        return rng.choice(('', ' ', '   '))
    key = f'key{rng.randrange(40):03d}'
    return rng.choice((key, key.upper(), key.title())) + ' ' * rng.choice((0, 0, 1, 3))


def make_rows():
    rng = random.Random(73)
    rows = []
    for i in range(ROWS):
        s = spelling(rng)
        g = None if rng.random() < 0.1 else rng.randrange(3)
        v = None if rng.random() < 0.1 else rng.randint(-10**9, 10**9)
        rows.append((i, s, s, g, v))
    return rows


def key_col(colid, table_col):
    if table_col == 2:
        return pi.ResultCol(colid, 8 * MAXW, nullable=True, varlen=True)
    if table_col == 3:
        return pi.ResultCol(colid, 8 * (MAXW + pi.PVAR_LENGTH_BYTES), nullable=True, padded=True)
    return pi.ResultCol(colid, 32, nullable=True)


def plan(keys, ndpu, buckets, gran, fn=pi.HASH_WYHASH64, tile=256, cnkv=256, n_tiles=2):
    """EXPR (the table columns `keys`, v) into DMEM -> HAGG keys, SUM(v), COUNT(v) in one task on
    every core; the table and the spilled rows sent to the host."""
    nk = len(keys)
    p = pi.ExprPlan(ndpu=ndpu)
    kcols = [key_col(k + 1, c) for k, c in enumerate(keys)]
    in_cols = kcols + [pi.ResultCol(nk + 1, 64, nullable=True)]
    ht_cols = kcols + [pi.ResultCol(nk + 1, 64, nullable=True), pi.ResultCol(nk + 2, 64)]
    s_ht = p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0, vbsz=4096)
    s_sp = p.send_result([(SPILL_REL, in_cols)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)
    src = sorted(set(keys) | {5})
    e = p.expression(OID, [ECol(c, ENC[c]) for c in src], [ECol(c, ENC[c]) for c in keys] + [ECol(5, ENC[5])],
                     out_relid=EXPR_REL, out_strg=pi.STRG_DMEM, tile_rows=tile, cnkv=cnkv, n_tiles=n_tiles)
    g = p.group_by(EXPR_REL, in_cols, list(range(1, nk + 1)), [(pi.AGG_SM, nk + 1, True), (pi.AGG_CO, nk + 1, False)],
                   buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, radix=(0, 16), hash_fn=fn, op_tiles=1,
                   tile_rows=tile, n_tiles=n_tiles, cnkv=cnkv, in_strg=pi.STRG_DMEM, is_base=0)
    p.task([s_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([s_sp], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e, g], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def model(key):
    """A key as the collation compares it (bytes from the node, or None)."""
    if isinstance(key, bytes):
        return key.decode().rstrip(' ').upper()
    return key


class RingStringKeysTest(qf.QueryCase):

    WAIT = 90.0
    FIRST_QID = 760

    @classmethod
    def tables(cls):
        split = qf.by_partition(lambda r: r[0] % NPARTS, PLACES)
        return [qf.Table('t', OID, COLUMNS, SQL_COLUMNS, make_rows(), split=split, rows_per_chunk=ROWS_PER_CHUNK,
                         vb_size=VB_SIZE)]

    def check(self, keys, buckets, gran, spills, cores, **geometry):
        nk = len(keys)
        sql = 'SELECT {0}, sum(v), count(v) FROM t GROUP BY {1}'.format(
            ', '.join(SQL_KEY[c] for c in keys), ', '.join(str(k + 1) for k in range(nk)))
        want = {tuple(r[:nk]): (r[nk], r[nk + 1]) for r in self.ask(sql, ['str' if c != 4 else 'int' for c in keys]
                                                                     + ['int', 'int'])}
        qid, image = self.next_qid(), plan(keys, self.count, buckets, gran, **geometry).image()
        for host in self.hosts:
            host.send_query(qid, image)
        per_node = []
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(qid, timeout=self.WAIT)
            errors = '\n'.join(line for line in node.log().splitlines() if '[ERROR]' in line)[-3000:]
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), errors)
            per_node.append(host.results(qid))
        tables, spilled = [], []
        for pk in (pk for packets in per_node for pk in packets):
            self.assertIn(pk.rel_oid, (HT_OUT, SPILL_OUT))
            (tables if pk.rel_oid == HT_OUT else spilled).extend(tuple(r) for r in pk.rows)
        got, groups = {}, {}
        rows = [(r[:nk], signed(r[nk]), signed(r[nk + 1])) for r in tables]
        rows += [(r[:nk], signed(r[nk]), int(r[nk] is not None)) for r in spilled]
        for raw, s, c in rows:
            k = tuple(model(x) for x in raw)
            s0, c0 = got.get(k, (None, 0))
            got[k] = (s if s0 is None else s0 if s is None else s0 + s, c0 + c)
        for r in tables:
            k = tuple(model(x) for x in r[:nk])
            groups[k] = groups.get(k, 0) + 1
        self.assertEqual(got, want)
        # A key's spellings make one group in a table: one table, one group; else at most one a
        # table (one a core a node reading by chunks, one a partition too by partitions).
        copies = sum(cores * (len(mine) if gran == pi.GRAN_PART else 1) for mine in PLACES[self.count])
        self.assertLessEqual(max(groups.values()), copies, 'spellings of one key in several groups of a table')
        # With buckets to spare no row spills but those of the empty key or of the NULL one: both
        # fold nothing into their hash, so they meet in a bucket.
        if spills:
            self.assertTrue(spilled, 'no row spilled')
        elif spills is not None:
            self.assertEqual([r for r in spilled if model(r[0]) not in ('', None)], [], 'spilled rows')

    def run_cases(self, count, cores):
        self.start_nodes(count, cores=cores)
        # 16 buckets for about 40 keys: keys meet in buckets and rows are spilled. 8,192: every
        # key of one column has a bucket of its own (None: two keys, whose pairs may meet).
        cases = [
            ('s', [2], 16, pi.GRAN_CHUNK, True, dict()),
            ('s', [2], 8192, pi.GRAN_CHUNK, False, dict(fn=pi.HASH_CRC32)),
            ('p', [3], 16, pi.GRAN_CHUNK, True, dict(fn=pi.HASH_CRC32)),
            ('p', [3], 8192, pi.GRAN_CHUNK, False, dict()),
            ('g, s', [4, 2], 16, pi.GRAN_CHUNK, True, dict(tile=128, cnkv=1024, n_tiles=8)),
            ('s, g', [2, 4], 8192, pi.GRAN_CHUNK, None, dict(fn=pi.HASH_CRC32)),
            # By partitions: a table each partition, the last one's flushed at the end of the data.
            ('s', [2], 16, pi.GRAN_PART, True, dict(n_tiles=8)),
            ('p, g', [3, 4], 8192, pi.GRAN_PART, None, dict(n_tiles=8)),
        ]
        for name, keys, buckets, gran, spills, geometry in cases:
            with self.subTest(keys=name, buckets=buckets, gran=gran, **geometry):
                self.check(keys, buckets, gran, spills, cores, **geometry)

    def test_one_core(self):
        self.run_cases(1, 1)

    def test_four_cores(self):
        self.run_cases(1, 4)

    def test_three_nodes(self):
        self.run_cases(3, 2)


if __name__ == '__main__':
    unittest.main()
