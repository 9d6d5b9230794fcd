"""Numbers cast to text and padded strings converted, over columns whose chunks flag NULL
presence one by one, against DuckDB.

A host flags NULL presence chunk by chunk: the same nullable column comes as chunks whose header
says "no NULLs" (no NULL bits at all) beside chunks that hold NULLs, and chunks of NULLs only.
The expression picks its kernels for the plan's nullable column; a tile of a chunk without NULL
bits must read as a tile without NULLs. The table ct has two partitions whose chunks take every
order of those kinds, read on one node of 2 worker cores in tiles of 64 rows over chunks of 100.
Every query must end with status OK and DuckDB's rows.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import oracle as orc
import query_fixture as qf
import expr_values as ev

OID = 4971
ROWS_PER_CHUNK = 100
TILE_ROWS = 64
VB_SIZE = 8192
# Per partition, per chunk: whether it holds NULLs ('all': only NULLs).
FLAGS = [(False, True, 'all', False), (True, False, False, 'all')]
D = decimal.Decimal
STRINGS = ['', 'a', 'abc', 'hello world!', 'Été', ' pad ']

# name, loader, DuckDB type, plan encoding
COLUMNS = [
    ('id', hc.IntegerColumn(4), 'INTEGER', Enc('int', 4)),
    ('i4', qf.PerChunk(lambda n: hc.IntegerColumn(4, nullable=n)), 'INTEGER', Enc('int', 4, nulls=True)),
    ('i8', qf.PerChunk(lambda n: hc.IntegerColumn(8, nullable=n)), 'BIGINT', Enc('int', 8, nulls=True)),
    ('n2', qf.PerChunk(lambda n: hc.DecimalColumn(8, -2, nullable=n)), 'DECIMAL(18,2)',
     Enc('dsb', 8, exp=-2, nulls=True)),
    ('p', qf.PerChunk(lambda n: hc.PaddedColumn(12, nullable=n)), 'VARCHAR', Enc('pvar', maxw=12, nulls=True)),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}


def ecol(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][3])


def text(maxw):
    return Enc('var', maxw=maxw, nulls=True, charset=ev.CHARSET_UTF8MB4_CI)


def make_rows(seed=71):
    rng = random.Random(seed)
    rows = []
    for p, flags in enumerate(FLAGS):
        for flag in flags:
            for i in range(ROWS_PER_CHUNK):
                row = {'id': len(rows), 'part': p}
                # A chunk with NULLs has one in its first row and then some more.
                null = flag == 'all' or (flag and (i == 0 or rng.random() < 0.3))
                row['i4'] = None if null else rng.choice([0, -1, 2**31 - 1, -2**31, rng.randint(-10**6, 10**6)])
                row['i8'] = None if null else rng.choice([0, 2**63 - 1, -2**63, rng.randint(-2**40, 2**40)])
                row['n2'] = None if null else D(rng.randint(-10**9, 10**9)).scaleb(-2)
                row['p'] = None if null else rng.choice(STRINGS)
                rows.append(row)
    return rows


# (what, tree, DuckDB's expression)
CASES = [
    ('integer as text', ENode(ev.OPT_CAST_VARCHAR, [ecol('i4'), ev.k_int(0, 8)], text(11)), 'CAST(i4 AS VARCHAR)'),
    ('big integer cut to 5 characters', ENode(ev.OPT_CAST_VARCHAR, [ecol('i8'), ev.k_int(5, 8)], text(5)),
     'left(CAST(i8 AS VARCHAR), 5)'),
    ('decimal as text', ENode(ev.OPT_CAST_VARCHAR, [ecol('n2'), ev.k_int(0, 8)], text(21)), 'CAST(n2 AS VARCHAR)'),
    ('padded string converted',
     ENode(ev.OPT_COMPRESS, [ENode(ev.OPT_CONVERT, [ecol('p')], Enc('pvar', maxw=12, nulls=True))], text(12)), 'p'),
]


class CastTextChunksTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9700

    @classmethod
    def tables(cls):
        rows = make_rows()
        split = qf.by_partition(lambda r: r[-1], {1: [list(range(len(FLAGS)))]})
        stored = [tuple(r[n] for n in NAMES) + (r['part'],) for r in rows]
        return [qf.Table('ct', OID, [c[1] for c in COLUMNS] + [hc.IntegerColumn(4)],
                         [orc.Column(c[0], c[2]) for c in COLUMNS] + [orc.Column('part', 'INTEGER')], stored,
                         sql_rows=stored, split=split, rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def test_text_of_columns_with_and_without_null_bits(self):
        self.start_nodes(1)
        for what, tree, sql in CASES:
            with self.subTest(what):
                plan = qf.expression_plan(OID, [ecol(n) for n in NAMES], [ecol('id'), tree], VB_SIZE, TILE_ROWS)
                self.assert_query(plan, f'SELECT id, {sql} FROM ct', ['int', 'str'], what,
                                  convert=lambda r: (r[0], None if r[1] is None else r[1].decode()))


if __name__ == '__main__':
    unittest.main()
