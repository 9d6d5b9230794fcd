"""Hash-join probes sending many columns to the host, against DuckDB.

The table jw (8-byte and 4-byte integers, a SMALLINT, decimals of scale 2 and 4, padded strings,
a VARCHAR, some columns with NULLs) is joined with itself on its unique id, partition by
partition, its rows placed by id % NPARTS: the build projects every column but the VARCHAR, the
probe sends 1 to 16 columns drawn from both sides in turn, straight to the host, in output
tiles of 256 or 1024 rows. Sends of version-1 and version-2 tasks take the VARCHAR beside other
columns.

An output chunk sent to the host is a network chunk in a packet of at most 524272 bytes, 80 of
them headers, holding the chunk's metadata and then its buffers: every column needs a value
buffer, a VARCHAR a length buffer too. Where they do not all fit at the output relation's
value-buffer size (eight columns of 64 KiB), the chunk's vectors take smaller buffers, as small
as 1 KiB: every such plan must give DuckDB's rows with status OK, on one node of 4 worker cores
and on three nodes. Only a plan whose buffers fit no packet even at 1 KiB (six hundred columns)
cannot be sent: every node ends it with an error status, says why in its log and sends no row.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import host_client as hc
import plan_image as pi
import oracle as orc
import query_fixture as qf

WAIT = 120.0
OID = 4931
NPARTS = 4
ROWS = 1400
ROWS_PER_CHUNK = 150
VB_SIZE = 8192
# The partitions each node of the three-node cluster holds.
PLACES = {1: [list(range(NPARTS))], 3: [[0, 3], [1], [2]]}
# The packet's bytes behind its 80 header bytes, and a bound on the chunk's metadata for n
# columns (its head, each vector's head, header and buffer offsets, rounded up to 1 KiB).
PACKET_DATA = 524272 - 80
SMALLEST_VB = 1024


def metadata_bound(n):
    return 1024 + 512 * n
D = decimal.Decimal

# name, loader, DuckDB type, result kind, plan column (without its id)
COLUMNS = [
    ('id', hc.IntegerColumn(4), 'INTEGER', 'int', dict(width=32)),
    ('big', hc.IntegerColumn(8), 'BIGINT', 'int', dict(width=64)),
    ('i4', hc.IntegerColumn(4, nullable=True), 'INTEGER', 'int', dict(width=32, nullable=True)),
    ('d2', hc.DecimalColumn(8, -2, nullable=True), 'DECIMAL(12,2)', 'dec2',
     dict(width=64, nullable=True, enc=pi.Enc('dsb', 8, exp=-2, nulls=True))),
    ('name', hc.PaddedColumn(12, nullable=True), 'VARCHAR', 'str',
     dict(width=8 * (12 + pi.PVAR_LENGTH_BYTES), nullable=True, padded=True)),
    ('sm', hc.IntegerColumn(2), 'SMALLINT', 'int', dict(width=16)),
    ('d4', hc.DecimalColumn(8, -4, nullable=False), 'DECIMAL(18,4)', 'dec4',
     dict(width=64, enc=pi.Enc('dsb', 8, exp=-4))),
    ('u8', hc.IntegerColumn(8, nullable=True), 'BIGINT', 'int', dict(width=64, nullable=True)),
    ('tag', hc.PaddedColumn(6), 'VARCHAR', 'str', dict(width=8 * (6 + pi.PVAR_LENGTH_BYTES), padded=True)),
    ('i4b', hc.IntegerColumn(4), 'INTEGER', 'int', dict(width=32)),
    ('txt', hc.VarcharColumn(16, nullable=True), 'VARCHAR', 'str', dict(width=8 * 16, nullable=True, varlen=True)),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: k + 1 for k, n in enumerate(NAMES)}
# The probe's output columns, in order: a plan of n columns sends the first n.
PROJ = [('p', 'id'), ('b', 'big'), ('p', 'i4'), ('b', 'd2'), ('b', 'name'), ('p', 'sm'), ('b', 'd4'),
        ('p', 'u8'), ('b', 'tag'), ('p', 'i4b'), ('b', 'id'), ('p', 'big'), ('b', 'i4'), ('p', 'd2'),
        ('p', 'name'), ('b', 'sm')]
JOIN_TABLE, JOIN_OUT = 960, 961


def rcol(name):
    return pi.ResultCol(COLID[name], **COLUMNS[COLID[name] - 1][4])


def make_rows(seed=93):
    rng = random.Random(seed)
    words = ['', 'a', 'join', 'probe', 'wide-columns', 'été', 'x y z']
    rows = []
    for i in range(ROWS):
        rows.append((
            i,
            rng.choice((-1, 1)) * rng.randrange(2**62),
            None if rng.random() < 0.1 else rng.randrange(-2**31, 2**31),
            None if rng.random() < 0.15 else D(rng.randrange(-10**11, 10**11)).scaleb(-2),
            None if rng.random() < 0.1 else rng.choice(words),
            rng.randrange(-2**15, 2**15),
            D(rng.randrange(-10**17, 10**17)).scaleb(-4),
            None if rng.random() < 0.2 else rng.randrange(-2**63, 2**63),
            rng.choice(('', 'k', 'tagged', 'ab cd')),
            rng.randrange(-2**31, 2**31),
            None if rng.random() < 0.1 else rng.choice(words),
        ))
    return rows


# The fixed-width columns: the join's build keeps its rows in fixed slots.
FIXED = [n for n in NAMES if n != 'txt']


def join(ncols, vbsz, out_rows):
    """SELECT <the first ncols of PROJ> FROM jw p JOIN jw b ON p.id = b.id: a partition's table
    of every column, keyed on id, probed by the same partition in tiles of out_rows rows, the
    output relation's value buffers of vbsz bytes."""
    p = pi.ExprPlan()
    b = p.join_build(OID, [rcol(n) for n in FIXED], [COLID['id']], table_relid=JOIN_TABLE, planned_rows=600,
                     bucket_bits=9, buckets=512, probe_tile_rows=out_rows)
    j = p.join_probe(OID, [rcol(n) for n in FIXED], [(COLID['id'], COLID['id'])],
                     [(side, COLID[n]) for side, n in PROJ[:ncols]], out_relid=JOIN_OUT, bucket_bits=9, buckets=512,
                     tile_rows=out_rows, out_rows=out_rows, vbsz=vbsz)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def send(names, vbsz, version, tile_rows=256):
    """SELECT <names> FROM jw: a send straight to the host in a task of the version, its value
    buffers of vbsz bytes."""
    p = pi.ExprPlan()
    s = p.send_result([(OID, [rcol(n) for n in names])], vbsz=vbsz, tile_rows=tile_rows)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=version)
    return p


def join_sql(ncols):
    return ('SELECT ' + ', '.join(f'{side}.{n}' for side, n in PROJ[:ncols]) +
            ' FROM jw p JOIN jw b ON p.id = b.id')


def kinds(ncols):
    return [COLUMNS[COLID[n] - 1][3] for _, n in PROJ[:ncols]]


def as_sql(row, kinds):
    """A result row as DuckDB's answer reads: strings decoded."""
    return tuple(v.decode() if k == 'str' and v is not None else v for v, k in zip(row, kinds))


def fits(ncols, vbsz, nvar=0):
    """Whether a packet holds, at vbsz or at a smaller buffer size down to 1 KiB (the strings
    here are far shorter), a value buffer for every output column and a length buffer for each
    of its nvar strings. No count here lies near the limit at 1 KiB, where the bound on the
    metadata is rough."""
    return ncols + nvar <= (PACKET_DATA - metadata_bound(ncols)) // min(vbsz, SMALLEST_VB)


REFUSAL = "the plan's value-buffer size is too large for this many columns"


def refusals(node):
    """The refusal's own lines in the node's log (not the counts of lines held back)."""
    return sum(REFUSAL in line and 'more like it' not in line for line in node.log().splitlines())


class JoinWideProbeTest(qf.QueryCase):
    CORES = 4
    FIRST_QID = 9300

    @classmethod
    def tables(cls):
        rows = make_rows()
        return [qf.Table('jw', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS], rows,
                         split=qf.by_partition(lambda r: r[0] % NPARTS, PLACES), rows_per_chunk=ROWS_PER_CHUNK,
                         vb_size=VB_SIZE)]

    def outcome(self, plan):
        """The plan sent to every node: the ends' statuses and every row sent."""
        qid, image = self.next_qid(), plan.image()
        for host in self.hosts:
            host.send_query(qid, image)
        ends = [host.wait_end(qid, timeout=WAIT) for host in self.hosts]
        for end, node in zip(ends, self.cluster):
            self.assertEqual(end.kind, pi.QD_END_QUERY, node.tail())
        rows = [tuple(r) for host in self.hosts for pk in host.results(qid) for r in pk.rows]
        return [end.oid for end in ends], rows

    def check(self, plan, sql, kinds, fit, what):
        """The plan's rows are DuckDB's for sql with status OK when its buffers fit; else every
        node refuses it, says why, and sends no row."""
        logged = [refusals(node) for node in self.cluster]
        statuses, rows = self.outcome(plan)
        if fit:
            self.assertEqual(statuses, [pi.STATUS_OK] * len(self.cluster), self.node.tail())
            qf.assert_same_rows(self, [as_sql(r, kinds) for r in rows], self.ask(sql, kinds), what)
            return
        for status, node, before in zip(statuses, self.cluster, logged):
            self.assertTrue(status & pi.STATUS_ERROR, node.tail())
            # Every writer meets the refusal at every chunk: the node says it once a query.
            self.assertEqual(refusals(node) - before, 1, node.tail())
        self.assertEqual(rows, [], what)

    def check_join(self, ncols, vbsz, out_rows):
        with self.subTest('join', ncols=ncols, vbsz=vbsz, out_rows=out_rows):
            self.check(join(ncols, vbsz, out_rows), join_sql(ncols), kinds(ncols), fits(ncols, vbsz),
                       f'join of {ncols} columns')

    def run_all(self, count):
        self.start_nodes(count)
        # Eleven columns in 64 KiB buffers are more than a packet holds at that size.
        for ncols, vbsz in ((11, 65536), (11, 32768), (11, 8192), (6, 65536)):
            for out_rows in (256, 1024):
                self.check_join(ncols, vbsz, out_rows)
        # Column counts on both sides of what a packet holds at each buffer size (7 of 64 KiB,
        # 15 of 32 KiB), and the most the probe sends, in either tile size.
        for vbsz in (65536, 32768, 16384, 8192):
            limit = PACKET_DATA // vbsz
            counts = sorted({1, limit, limit + 1, len(PROJ)} & set(range(1, len(PROJ) + 1)))
            for k, ncols in enumerate(counts):
                self.check_join(ncols, vbsz, (256, 1024)[k % 2])
        # A string takes a length buffer beside its value buffer; the network writers of both
        # task versions shrink their buffers alike (version-1 tiles carry no padded strings).
        for version, others in ((2, FIXED), (1, [n for n in FIXED if n not in ('name', 'tag')])):
            for vbsz in (65536, 32768):
                # The string's two buffers right at that count and one past it.
                limit = PACKET_DATA // vbsz
                for nfixed in sorted({1, limit - 2, limit - 1, len(others)} & set(range(1, len(others) + 1))):
                    names = ['txt'] + others[:nfixed]
                    with self.subTest('send with a string', version=version, ncols=len(names), vbsz=vbsz):
                        self.check(send(names, vbsz, version), f'SELECT {", ".join(names)} FROM jw',
                                   [COLUMNS[COLID[n] - 1][3] for n in names], fits(len(names), vbsz, nvar=1),
                                   f'version-{version} send of {len(names)} columns')

    def check_many_columns(self):
        # Sixty columns of 64 KiB buffers go out in buffers of a few KiB; six hundred fit no
        # packet even at 1 KiB, on every core: one line a node.
        for version, others in ((2, FIXED), (1, [n for n in FIXED if n not in ('name', 'tag')])):
            for count, tile_rows in ((60, 256), (600, 16)):
                names = (others * count)[:count]
                with self.subTest('send of many columns', version=version, ncols=count):
                    self.assertEqual(fits(count, 65536), count == 60)
                    self.check(send(names, 65536, version, tile_rows), f'SELECT {", ".join(names)} FROM jw',
                               [COLUMNS[COLID[n] - 1][3] for n in names], fits(count, 65536),
                               f'version-{version} send of {count} columns')

    def test_one_node(self):
        self.run_all(1)
        self.check_many_columns()

    def test_right_semi_outer_maps(self):
        """A right semi outer join on sm: each build row with a partner once, then each probe row
        without one through the map, which fills the output column from a probe column. A
        probe column of the output column's type (NULLs among its values) gives DuckDB's rows;
        one of another width, exponent or slot size cannot be copied into it: every core ends
        the query with an error and a line in the log."""
        self.start_nodes(1)
        cases = [('big', 'u8', True), ('d2', 'd2', True), ('name', 'name', True), ('i4', 'i4b', True),
                 ('id', 'big', False), ('big', 'id', False), ('d2', 'd4', False), ('name', 'tag', False)]
        for built, mapped, same in cases:
            with self.subTest(built=built, mapped=mapped):
                p = pi.ExprPlan()
                b = p.join_build(OID, [rcol(n) for n in FIXED], [COLID['sm']], table_relid=JOIN_TABLE,
                                 planned_rows=600, bucket_bits=9, buckets=512)
                j = p.join_probe(OID, [rcol(n) for n in FIXED], [(COLID['sm'], COLID['sm'])], [('b', COLID[built])],
                                 out_relid=JOIN_OUT, bucket_bits=9, buckets=512, semi=2, semi_type=0,
                                 rso_map=[COLID[mapped]])
                p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
                statuses, rows = self.outcome(p)
                if same:
                    sql = (f'SELECT b.{built} FROM jw b WHERE EXISTS (SELECT 1 FROM jw p WHERE p.sm = b.sm) '
                           f'UNION ALL SELECT p.{mapped} FROM jw p WHERE NOT EXISTS '
                           f'(SELECT 1 FROM jw b WHERE b.sm = p.sm)')
                    kind = [COLUMNS[COLID[built] - 1][3]]
                    self.assertEqual(statuses, [pi.STATUS_OK], self.node.tail())
                    qf.assert_same_rows(self, [as_sql(r, kind) for r in rows], self.ask(sql, kind), sql)
                else:
                    self.assertTrue(statuses[0] & pi.STATUS_ERROR, self.node.tail())
                    self.assertEqual(rows, [])
                    self.assertIn('a right semi outer map entry is not of its output column', self.node.log())

    def test_three_nodes(self):
        self.run_all(3)
        self.check_many_columns()


if __name__ == '__main__':
    unittest.main()
