"""A key 0 never joins the NULL group of an earlier chunk, on every path that places it, against
DuckDB.

A NULL key hashes as the value 0 does. A chunk whose header says its key holds no NULL has its
integer key hashed by the group-by itself and placed by the fastest pass it allows: under CRC-32
a key of 1, 2 or 4 bytes is its own hash (equal hashes are equal keys, nothing is rechecked, the
key map's pass first), and a key of 4 or 8 bytes whose hash is not its value goes first, over a
power-of-two bucket count, to the bucket-and-key pass (the group of its bucket taken when the
table's key bytes there are the row's). Either would put key 0 into a NULL group that an earlier
chunk of the partition brought: once one may be there, keys are rechecked and that pass is left
out.

The table g has one partition whose chunks flag NULLs in turn: a chunk with NULL keys (and no
key 0) comes first, then chunks without NULLs holding key 0 among the other keys, scattered and
in runs, then NULLs again and key 0 again. Its keys are signed and unsigned integers of 1, 2, 4
and 8 bytes, a NULL's slot holding 0, the bytes of key 0. For each key, SELECT k, count(v),
sum(v) GROUP BY k over the partition on one node (4 worker cores), under CRC32 and WYHASH64,
over a power-of-two bucket count and another count, equals DuckDB's answer: key 0 and NULL are
two groups, each key is in one group.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf

OID = 5231
ROWS_PER_CHUNK = 300
TILE_ROWS = 256
# The partition's chunks: whether the header flags NULLs, and how its keys are laid out:
# 'nulls' (some NULL rows, no key 0), 'scattered' and 'runs' (no NULL, key 0 among the others,
# in random order or sorted into runs), 'nulls0' (NULLs and key 0).
CHUNKS = ['nulls', 'scattered', 'runs', 'nulls0', 'scattered']
WIDTHS = (1, 2, 4, 8)
SQL = {(1, True): 'TINYINT', (2, True): 'SMALLINT', (4, True): 'INTEGER', (8, True): 'BIGINT',
       (1, False): 'UTINYINT', (2, False): 'USMALLINT', (4, False): 'UINTEGER', (8, False): 'UBIGINT'}
HT_REL, SPILL_REL, OUT_REL = 791, 792, 793
HASHES = (('CRC32', pi.HASH_CRC32), ('WYHASH64', pi.HASH_WYHASH64))
BUCKETS = (64, 48)


class PerChunk:
    """A loader column whose header flags NULLs only in the chunks that hold one."""

    def __init__(self, make):
        self.make = make

    def vector(self, values, vb_size):
        return self.make(None in values).vector(values, vb_size)


class Key:
    def __init__(self, width, signed):
        self.width, self.signed = width, signed
        self.name = f'{"i" if signed else "u"}{width}'
        self.sql = SQL[width, signed]
        bits = 8 * width
        lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if signed else (0, (1 << bits) - 1)
        # The type's ends and values near 0 beside key 0.
        self.pool = list(dict.fromkeys(x for x in (lo, hi, lo + 1, 1, 2, 3, -1, -2, 7, 100, hi - 1) if lo <= x <= hi))

    def loader(self):
        return PerChunk(self.column)

    def column(self, nulls):
        # A NULL's slot holds 0, the bytes of the key 0 (a host may leave any value there).
        c = hc.IntegerColumn(self.width, nullable=nulls, signed=self.signed)
        c.null = c.fmt.pack(0)
        return c

    def rcol(self, colid):
        enc = None if self.signed else Enc('int', self.width, signed=False, nulls=True)
        return pi.ResultCol(colid, 8 * self.width, True, enc=enc)


KEYS = [Key(w, s) for s in (True, False) for w in WIDTHS]
NAMES = ['v'] + [k.name for k in KEYS]
COLID = {name: i + 1 for i, name in enumerate(NAMES)}
AGGS = [(pi.AGG_CO, COLID['v'], False), (pi.AGG_SM, COLID['v'], True)]


def chunk_keys(kind, key, rng):
    """One chunk's values of a key column."""
    n = ROWS_PER_CHUNK
    if kind == 'nulls':
        return [None if i < 3 or rng.random() < 0.2 else rng.choice(key.pool) for i in range(n)]
    with_zero = key.pool + [0]
    if kind == 'nulls0':
        return [None if i < 3 or rng.random() < 0.2 else rng.choice(with_zero) for i in range(n)]
    values = [0 if i < 3 or rng.random() < 0.15 else rng.choice(key.pool) for i in range(n)]
    return sorted(values) if kind == 'runs' else values


def make_rows():
    rng = random.Random(5231)
    rows = []
    for kind in CHUNKS:
        columns = [chunk_keys(kind, key, rng) for key in KEYS]
        rows.extend((len(rows) + i,) + tuple(c[i] for c in columns) for i in range(ROWS_PER_CHUNK))
    return rows


def group_by(key, hash_fn, buckets):
    """SELECT k, count(v), sum(v) FROM g GROUP BY k straight over the table's partition: the
    table final, a key whose bucket another group took spilled to the overflow relation and
    grouped again."""
    p = pi.ScanPlan()
    send = p.send_result([(HT_REL, [key.rcol(1), pi.ResultCol(2, 64), pi.ResultCol(3, 64, True)])],
                         out_relid=OUT_REL, is_base=0)
    gby = p.group_by(OID, [key.rcol(COLID[key.name]), pi.ResultCol(COLID['v'], 32)], [COLID[key.name]], AGGS,
                     buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, hash_fn=hash_fn, overflow=True,
                     tile_rows=TILE_ROWS)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class NullBesideZeroTest(qf.QueryCase):
    CORES = 4
    FIRST_QID = 9300

    @classmethod
    def tables(cls):
        columns = [hc.IntegerColumn(4)] + [k.loader() for k in KEYS]
        sql_columns = [orc.Column('v', 'INTEGER')] + [orc.Column(k.name, k.sql) for k in KEYS]
        return [qf.Table('g', OID, columns, sql_columns, make_rows(), rows_per_chunk=ROWS_PER_CHUNK)]

    def test_key_zero_and_null_are_two_groups_on_every_placing_path(self):
        self.start_nodes(1)
        for key in KEYS:
            want = self.ask(f'SELECT {key.name}, count(v), sum(v) FROM g GROUP BY {key.name}')
            self.assertIn(None, [r[0] for r in want])
            self.assertIn(0, [r[0] for r in want])
            for hash_name, hash_fn in HASHES:
                for buckets in BUCKETS:
                    with self.subTest(key=key.name, hash=hash_name, buckets=buckets):
                        got = self.run_plan(group_by(key, hash_fn, buckets))
                        keys = [r[0] for r in got]
                        self.assertEqual(len(keys), len(set(keys)),
                                         f'a key in two groups: {sorted(got, key=qf.sort_key)}')
                        qf.assert_same_rows(self, got, want, f'group-by of {key.name}')


if __name__ == '__main__':
    unittest.main()
