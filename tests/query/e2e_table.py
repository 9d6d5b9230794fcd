"""The one table of the end-to-end expression test: every value kind a tile holds, NULLs in
every column but the row id, the same rows for the node (loaded with host_client.py) and for
DuckDB (table t, through oracle.py).

A row is a dict name -> Python value: int, float, decimal.Decimal, datetime.date /
datetime.datetime / datetime.time, str, or None. The loader turns each value into its column's
stored form (packed dates, base-10^9 limbs of wide decimals, latin1 bytes...); DuckDB reads it
from its text.

col(name) gives the plan's input column (plan_image.ECol) of a column; IN_COLS lists them all.
"""

import datetime
import decimal
import random

import host_client as hc
import oracle as orc
from plan_image import Enc, ECol
import expr_values as ev

D = decimal.Decimal
OID = 4501
PARTS = 3                # one a node on the three-node cluster
ROWS_PER_PART = 800
ROWS_PER_CHUNK = 400     # two chunks a partition
VB_SIZE = 8192
NULL_SHARE = 0.1
SEED = 69


class Column:
    """name, the node's loader column, the plan encoding, DuckDB's type, a generator of values
    (rng -> value, never None) and the value as the loader takes it."""

    def __init__(self, name, loader, enc, sqltype, gen, stored=lambda x: x):
        self.name, self.loader, self.enc, self.sqltype, self.gen, self.stored = \
            name, loader, enc, sqltype, gen, stored


def _double(rng):
    r = rng.random()
    if r < 0.1:
        return rng.choice([0.0, -1.0, 1.0, 0.5, -2.5, 1e-300, 123456789.0])
    return rng.choice([-1, 1]) * rng.uniform(0, 10 ** rng.randint(-6, 12))


def _float(rng):
    return ev.f32(_double(rng) if rng.random() < 0.5 else rng.uniform(-1000, 1000))


def _narrow(digits, exp):
    def g(rng):
        n = rng.choice([0, 1, -1, 10**digits - 1, -(10**digits - 1)]) if rng.random() < 0.1 else \
            rng.randint(-10**rng.randint(1, digits), 10**rng.randint(1, digits))
        return D(n).scaleb(exp)
    return g


def _day(rng):
    if rng.random() < 0.05:
        return rng.choice([datetime.date(1, 1, 1), datetime.date(9999, 12, 31), datetime.date(2000, 2, 29)])
    if rng.random() < 0.1:
        return datetime.date(1, 1, 1) + datetime.timedelta(days=rng.randrange(3652059))
    return datetime.date(1900, 1, 1) + datetime.timedelta(days=rng.randrange(73049))


def _timestamp(rng):
    d = _day(rng)
    return datetime.datetime(d.year, d.month, d.day, rng.randrange(24), rng.randrange(60), rng.randrange(60),
                             rng.choice([0, rng.randrange(10**6)]))


def _time(rng):
    if rng.random() < 0.1:
        return rng.choice([datetime.time(0), datetime.time(23, 59, 59, 999999), datetime.time(12)])
    return datetime.time(rng.randrange(24), rng.randrange(60), rng.randrange(60), rng.choice([0, rng.randrange(10**6)]))


def _packed_time(t):
    return ev.pack_time(t.hour * 3600 + t.minute * 60 + t.second, t.microsecond)


def _packed_datetime(t):
    return ev.pack_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond)


STRINGS = ['', 'abc', 'ABC', 'abc  ', 'Abd', 'ab', 'b', 'a%c', 'a_c', 'x', ' ', 'AbC ', 'été', 'ÉTÉ', 'straße',
           'STRASSE', '中文', 'z中', '  pad', 'hello world', '100%', 'a\\b']
LATIN1 = ['', 'abc', 'ABC', 'çà', 'ÇÀ', 'Ñandú', 'ñANDÚ', 'øre', 'Øre', 'Ærø', 'ß', 'x y ', 'über', 'ÜBER']
DATE_TEXTS = ['2024-02-29', '2023-02-29', '1999-12-31 23:59:59', '2000-01-01 00:00:00.5', '12:34:56', '0001-01-01',
              '9999-12-31', 'hello', '', '2021-13-01', ' 2020-05-06', '20200506', '2020-5-6', '31/12/2020']
NUMBER_TEXTS = ['12', '-3.5', '1e3', ' 7', 'abc', '', '0', '-0', '3.14159', '12abc', '+4', '.5', '1e400', '99999999999']


def _text(pool, extra=None):
    def g(rng):
        return extra(rng) if extra is not None and rng.random() < 0.5 else rng.choice(pool)
    return g


def _date_text(rng):
    if rng.random() < 0.4:
        return rng.choice(DATE_TEXTS)
    if rng.random() < 0.5:
        return _day(rng).isoformat()
    return str(_timestamp(rng))


COLUMNS = [
    Column('id', ev.int_column(4, True, False), Enc('int', 4), 'INTEGER', None),
    Column('i1', ev.int_column(1, True, True), Enc('int', 1, nulls=True), 'TINYINT', ev.gen_int(1, True)),
    Column('i2', ev.int_column(2, True, True), Enc('int', 2, nulls=True), 'SMALLINT', ev.gen_int(2, True)),
    Column('i4', ev.int_column(4, True, True), Enc('int', 4, nulls=True), 'INTEGER', ev.gen_int(4, True)),
    Column('i8', ev.int_column(8, True, True), Enc('int', 8, nulls=True), 'BIGINT', ev.gen_int(8, True)),
    Column('u1', ev.int_column(1, False, True), Enc('int', 1, signed=False, nulls=True), 'UTINYINT',
           ev.gen_int(1, False)),
    Column('u2', ev.int_column(2, False, True), Enc('int', 2, signed=False, nulls=True), 'USMALLINT',
           ev.gen_int(2, False)),
    Column('u4', ev.int_column(4, False, True), Enc('int', 4, signed=False, nulls=True), 'UINTEGER',
           ev.gen_int(4, False)),
    Column('u8', ev.int_column(8, False, True), Enc('int', 8, signed=False, nulls=True), 'UBIGINT',
           ev.gen_int(8, False)),
    Column('f4', ev.float_column(4, True), Enc('float', 4, nulls=True), 'FLOAT', _float),
    Column('f8', ev.float_column(8, True), Enc('float', 8, nulls=True), 'DOUBLE', _double),
    Column('n2', hc.DecimalColumn(8, -2, nullable=True), Enc('dsb', 8, exp=-2, nulls=True), 'DECIMAL(18,2)',
           _narrow(16, -2)),
    Column('n4', hc.DecimalColumn(8, -4, nullable=True), Enc('dsb', 8, exp=-4, nulls=True), 'DECIMAL(18,4)',
           _narrow(14, -4)),
    Column('w2', ev.wide_column(16, -2, True), Enc('dsb', 16, exp=-2, nulls=True), 'DECIMAL(38,2)', _narrow(30, -2)),
    Column('x4', ev.wide_column(32, -4, True), Enc('dsb', 32, exp=-4, nulls=True), 'DECIMAL(38,4)', _narrow(36, -4)),
    Column('dt', ev.date_column(2, 4, True), Enc('date', 4, nulls=True), 'DATE', _day,
           lambda d: ev.pack_date(d.year, d.month, d.day)),
    Column('ts', ev.date_column(1, 8, True), Enc('date', 8, nulls=True), 'TIMESTAMP', _timestamp, _packed_datetime),
    Column('tm', ev.date_column(3, 8, True), Enc('date', 8, has_time=True, nulls=True), 'TIME', _time, _packed_time),
    Column('s', hc.VarcharColumn(16, nullable=True), Enc('var', maxw=16, nulls=True), 'VARCHAR', _text(STRINGS)),
    Column('sb', hc.VarcharColumn(16, nullable=True, charset_id=ev.CHARSET_UTF8MB4_BIN),
           Enc('var', maxw=16, nulls=True, charset=ev.CHARSET_UTF8MB4_BIN), 'VARCHAR', _text(STRINGS)),
    Column('sl', hc.VarcharColumn(16, nullable=True, charset_id=ev.CHARSET_LATIN1_CI),
           Enc('var', maxw=16, nulls=True, charset=ev.CHARSET_LATIN1_CI), 'VARCHAR', _text(LATIN1),
           lambda x: x.encode(ev.CODECS[ev.CHARSET_LATIN1_CI])),
    Column('p', hc.PaddedColumn(12, nullable=True), Enc('pvar', maxw=12, nulls=True), 'VARCHAR',
           _text([x for x in STRINGS if len(x.encode()) <= 12])),
    Column('k', hc.DictColumn(7, hc.DICTWT_4_0, nullable=True), Enc('dict', 4, dictwt=4, nulls=True), 'INTEGER',
           lambda rng: rng.randint(1, 40)),
    Column('dtxt', hc.VarcharColumn(32, nullable=True), Enc('var', maxw=32, nulls=True), 'VARCHAR', _date_text),
    Column('ntxt', hc.VarcharColumn(16, nullable=True), Enc('var', maxw=16, nulls=True), 'VARCHAR',
           _text(NUMBER_TEXTS)),
]
BY_NAME = {c.name: c for c in COLUMNS}
COLID = {c.name: i + 1 for i, c in enumerate(COLUMNS)}
IN_COLS = [ECol(COLID[c.name], c.enc) for c in COLUMNS]
ORACLE_COLUMNS = [orc.Column(c.name, c.sqltype) for c in COLUMNS]


def col(name):
    """The plan's input column of the table's column name."""
    return IN_COLS[COLID[name] - 1]


def name_of(colid):
    return COLUMNS[colid - 1].name


def make_rows(n_parts=PARTS, rows_per_part=ROWS_PER_PART, seed=SEED):
    """The rows of each partition: lists of dicts, row ids 0..n-1 over the partitions in turn."""
    rng = random.Random(seed)
    parts = []
    for p in range(n_parts):
        rows = []
        for i in range(rows_per_part):
            row = {'id': p * rows_per_part + i}
            for c in COLUMNS[1:]:
                row[c.name] = None if rng.random() < NULL_SHARE else c.gen(rng)
            rows.append(row)
        parts.append(rows)
    return parts


def loader_table(rows):
    """The host_client.Table of rows as the node is loaded with them."""
    return hc.Table([c.loader for c in COLUMNS],
                    [tuple(None if r[c.name] is None else c.stored(r[c.name]) for c in COLUMNS) for r in rows])


def oracle_rows(rows):
    return [tuple(r[c.name] for c in COLUMNS) for r in rows]


def load_partition_packets(oid, part_rows, pid):
    """The REL packets of one partition, in chunks of ROWS_PER_CHUNK rows."""
    return [hc.rel_packet(oid, chunk, pid) for chunk in loader_table(part_rows).chunks(ROWS_PER_CHUNK, VB_SIZE)]

