"""IS NULL and IS NOT NULL over every input kind a plan gives them, in a filter and in a
projection, against DuckDB.

The table nt holds a padded string column (the node keeps CHAR and VARCHAR columns padded, and
a host sends WHERE c IS NULL on them), a variable-length string, dictionary codes, a wide
decimal, a date and a double. Every nullable column flags NULL presence chunk by chunk: chunks
alternate "no NULLs" and "NULLs", and one chunk holds only NULLs. A padded NULL has the all-ones
length and its NULL bit. Each test runs as WHERE c IS [NOT] NULL feeding the send of the
selected ids, and as SELECT id, c IS [NOT] NULL; every query must end with status OK.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import datetime
import decimal
import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import oracle as orc
import query_fixture as qf
import expr_values as ev

OID = 4871
ROWS_PER_CHUNK = 200
# Per chunk: whether its nullable columns hold NULLs ('all': only NULLs).
FLAGS = (False, True, 'all', False, True)
VB_SIZE, TILE_ROWS = 8192, 256
MAXW = 12
STRINGS = ['', 'a', 'abc', 'hello', 'abcdefghijkl', 'zz', 'x y']

# name, loader (by the chunk's NULL flag), plan encoding, DuckDB type, value maker
COLUMNS = [
    ('p', lambda n: hc.PaddedColumn(MAXW, nullable=n), Enc('pvar', maxw=MAXW, nulls=True), 'VARCHAR',
     lambda rng: rng.choice(STRINGS)),
    ('s', lambda n: hc.VarcharColumn(MAXW, nullable=n), Enc('var', maxw=MAXW, nulls=True), 'VARCHAR',
     lambda rng: rng.choice(STRINGS)),
    ('k', lambda n: hc.DictColumn(7, hc.DICTWT_4_0, nullable=n), Enc('dict', 4, dictwt=4, nulls=True), 'INTEGER',
     lambda rng: rng.randint(1, 40)),
    ('w', lambda n: ev.wide_column(16, -2, n), Enc('dsb', 16, exp=-2, nulls=True), 'DECIMAL(38,2)',
     lambda rng: decimal.Decimal(rng.randint(-10**20, 10**20)).scaleb(-2)),
    ('dt', lambda n: ev.date_column(2, 4, n), Enc('date', 4, nulls=True), 'DATE',
     lambda rng: datetime.date(1990, 1, 1) + datetime.timedelta(days=rng.randrange(20000))),
    ('f', lambda n: ev.float_column(8, n), Enc('float', 8, nulls=True), 'DOUBLE',
     lambda rng: rng.choice([0.0, -1.5, float(rng.randint(-99, 99)) / 4])),
]
NAMES = ['id'] + [c[0] for c in COLUMNS]
COLID = {name: i + 1 for i, name in enumerate(NAMES)}
ENC = {'id': Enc('int', 4), **{c[0]: c[2] for c in COLUMNS}}
ID = pi.ResultCol(COLID['id'], 32)


def ecol(name):
    return ECol(COLID[name], ENC[name])


def make_rows(seed=4871):
    rng = random.Random(seed)
    rows = []
    for flag in FLAGS:
        for i in range(ROWS_PER_CHUNK):
            row = {'id': len(rows)}
            for k, (name, _, _, _, gen) in enumerate(COLUMNS):
                # A chunk with NULLs has one in every nullable column (row k) and some more.
                null = flag == 'all' or (flag and (i == k or rng.random() < 0.3))
                row[name] = None if null else gen(rng)
            rows.append(row)
    return rows


def stored(name, x):
    if x is not None and name == 'dt':
        return ev.pack_date(x.year, x.month, x.day)
    return x


def test_node(op, name):
    return ENode(op, [ecol(name)], Enc('bv'))


def filtered_ids(op, name):
    """SELECT id FROM nt WHERE <name> IS [NOT] NULL."""
    return qf.filtered_send_plan(OID, [ecol(name)], test_node(op, name), [ID], VB_SIZE, TILE_ROWS)


def projected(op, name):
    """SELECT id, CAST(<name> IS [NOT] NULL AS TINYINT) FROM nt: a projection takes a
    predicate's truth column through CAST_INT."""
    tree = ENode(pi.OPT_CAST_INT, [test_node(op, name)], Enc('int', 1))
    return qf.expression_plan(OID, [ecol(n) for n in NAMES], [ecol('id'), tree], VB_SIZE, TILE_ROWS)


OPS = [(pi.OPT_IS_NULL, 'IS NULL'), (pi.OPT_NOT_NULL, 'IS NOT NULL')]


class NullTestsTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 8870

    @classmethod
    def tables(cls):
        rows = make_rows()
        loaders = [hc.IntegerColumn(4)] + [qf.PerChunk(c[1]) for c in COLUMNS]
        sql_cols = [orc.Column('id', 'INTEGER')] + [orc.Column(c[0], c[3]) for c in COLUMNS]
        return [qf.Table('nt', OID, loaders, sql_cols, [tuple(stored(n, r[n]) for n in NAMES) for r in rows],
                         sql_rows=[tuple(r[n] for n in NAMES) for r in rows], rows_per_chunk=ROWS_PER_CHUNK,
                         vb_size=VB_SIZE)]

    def test_every_kind_in_a_filter_and_a_projection(self):
        self.start_nodes(1)
        for name in NAMES[1:]:
            for op, sql in OPS:
                with self.subTest(column=name, test=sql, where='filter'):
                    self.assert_query(filtered_ids(op, name), f'SELECT id FROM nt WHERE {name} {sql}',
                                      what=f'WHERE {name} {sql}')
                with self.subTest(column=name, test=sql, where='projection'):
                    self.assert_query(projected(op, name), f'SELECT id, {name} {sql} FROM nt', ['int', 'bool'],
                                      what=f'SELECT id, {name} {sql}')


if __name__ == '__main__':
    unittest.main()
