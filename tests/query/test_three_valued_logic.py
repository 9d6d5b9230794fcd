"""Three-valued logic through filters and projections, over every column kind, against DuckDB.

A row whose predicate is NULL is never selected, and NOT of a NULL predicate is NULL as well:
a host sends NOT p as p XOR TRUE, x IN (a, NULL) as an OR of equalities, x BETWEEN a AND b as an
AND of two comparisons, and a comparison with a NULL constant as it stands. The table tv holds
signed and unsigned integers of each width, decimals of 8 and 16 bytes, a FLOAT and a DOUBLE, a
DATE, a DATETIME and a TIME (a NULL row holding -1, as a host writes it), a variable-length and
a padded string and dictionary codes; every nullable column flags NULL presence chunk by chunk (chunks
alternate "no NULLs" and "NULLs", one chunk holds only NULLs), and has a twin whose chunks flag
them the other way round, for comparisons of two columns. Chunks of 333 rows are read in tiles
of 100 (40 for the filter), so that most tiles begin inside a byte of the NULL bits. Each
predicate form runs over each column as the root of a filter feeding the send of the selected
ids, and in a projection as its truth value, as CASE WHEN p THEN id ELSE -1 and as CASE WHEN p
THEN id without ELSE; arithmetic with a NULL constant or the twin and CASE values with NULL
branches run as projections, and in filters under IS NOT NULL and NOT (v > 0). On one node of 1
core; a column of each kernel kind also on one node of 4 cores and on three nodes of 2 cores.
Every query must end with status OK.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import datetime
import decimal
import os
import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import oracle as orc
import query_fixture as qf
import expr_values as ev

OID = 4893
ROWS_PER_CHUNK = 333
FLAGS = (False, True, 'all', True, False)
VB_SIZE, TILE_ROWS = 8192, 100
# A filter lays the bits of its tiles back to back: whole bytes a tile.
FILTER_TILE_ROWS = 40
MAXW = 12
D = decimal.Decimal
STRINGS = ['', 'a', 'abc', 'hello', 'abcdefghijkl', 'zz', 'x y', 'hellp']
DAY0 = datetime.date(2000, 1, 1)
NOON0 = datetime.datetime(2000, 1, 1, 12, 30, 15, 250)
TIME0 = datetime.time(12, 30, 15, 250)


def seconds(t):
    return t.hour * 3600 + t.minute * 60 + t.second


DICT = Enc('dict', 4, dictwt=hc.DICTWT_4_0, nulls=True)


def k_code(code):
    """A dictionary code as a constant (None: NULL)."""
    return pi.EConst(None if code is None else code.to_bytes(4, 'little'),
                     Enc('dict', 4, dictwt=hc.DICTWT_4_0, nulls=code is None))


def ints(lo, hi, at):
    return lambda rng: rng.choice([at, at, lo, hi, rng.randint(lo, hi)])


# name, loader (by the chunk's NULL flag), plan encoding, DuckDB type, value maker,
# constant maker (None: the NULL constant of the column's type), SQL of the constant, the value
# it is compared with
COLUMNS = [
    ('i1', lambda n: hc.IntegerColumn(1, nullable=n), Enc('int', 1, nulls=True), 'TINYINT',
     ints(-128, 127, 5), lambda v: ev.k_int(v, 1), 5),
    ('i2', lambda n: hc.IntegerColumn(2, nullable=n), Enc('int', 2, nulls=True), 'SMALLINT',
     ints(-32768, 32767, 100), lambda v: ev.k_int(v, 2), 100),
    ('i4', lambda n: hc.IntegerColumn(4, nullable=n), Enc('int', 4, nulls=True), 'INTEGER',
     ints(-2**31, 2**31 - 1, 0), lambda v: ev.k_int(v, 4), 0),
    ('i8', lambda n: hc.IntegerColumn(8, nullable=n), Enc('int', 8, nulls=True), 'BIGINT',
     ints(-2**63, 2**63 - 1, 10**12), lambda v: ev.k_int(v, 8), 10**12),
    ('u2', lambda n: hc.IntegerColumn(2, nullable=n, signed=False), Enc('int', 2, signed=False, nulls=True),
     'USMALLINT', ints(0, 65535, 300), lambda v: ev.k_int(v, 2, False), 300),
    ('u8', lambda n: hc.IntegerColumn(8, nullable=n, signed=False), Enc('int', 8, signed=False, nulls=True),
     'UBIGINT', ints(0, 2**64 - 1, 2**63), lambda v: ev.k_int(v, 8, False), 2**63),
    ('d8', lambda n: hc.DecimalColumn(8, -2, nullable=n), Enc('dsb', 8, exp=-2, nulls=True), 'DECIMAL(18,2)',
     lambda rng: D(rng.choice([150, -150, rng.randint(-10**6, 10**6)])).scaleb(-2),
     lambda v: ev.k_dsb(v, 8, -2), D('1.50')),
    ('w', lambda n: ev.wide_column(16, -2, n), Enc('dsb', 16, exp=-2, nulls=True), 'DECIMAL(38,2)',
     lambda rng: D(rng.choice([150, -150, rng.randint(-10**20, 10**20)])).scaleb(-2),
     lambda v: ev.k_wide(v, 16, -2), D('1.50')),
    ('f', lambda n: ev.float_column(8, n), Enc('float', 8, nulls=True), 'DOUBLE',
     lambda rng: rng.choice([0.25, -0.25, 0.0, rng.randint(-99, 99) / 4]), ev.k_double, 0.25),
    # A host writes -1 into a NULL row of a date.
    ('f4', lambda n: ev.float_column(4, n), Enc('float', 4, nulls=True), 'FLOAT',
     lambda rng: rng.choice([0.25, -0.25, 0.0, rng.randint(-99, 99) / 4]), ev.k_float, 0.25),
    ('dt', lambda n: ev.date_column(2, 4, n, null=-1), Enc('date', 4, nulls=True), 'DATE',
     lambda rng: rng.choice([DAY0, DAY0 + datetime.timedelta(days=rng.randrange(-9000, 9000))]), ev.k_date, DAY0),
    ('ts', lambda n: ev.date_column(1, 8, n, null=-1), Enc('date', 8, nulls=True), 'TIMESTAMP',
     lambda rng: rng.choice([NOON0, NOON0 + datetime.timedelta(seconds=rng.randrange(-10**9, 10**9),
                                                               microseconds=rng.randrange(10**6))]),
     ev.k_datetime, NOON0),
    ('tm', lambda n: ev.date_column(3, 8, n, null=-1), Enc('date', 8, has_time=True, nulls=True), 'TIME',
     lambda rng: rng.choice([TIME0, datetime.time(rng.randrange(24), rng.randrange(60), rng.randrange(60),
                                                  rng.randrange(10**6))]),
     lambda v: ev.k_time(None) if v is None else ev.k_time(seconds(v), v.microsecond), TIME0),
    ('s', lambda n: hc.VarcharColumn(MAXW, nullable=n), Enc('var', maxw=MAXW, nulls=True), 'VARCHAR',
     lambda rng: rng.choice(STRINGS), ev.k_str, 'hello'),
    ('p', lambda n: hc.PaddedColumn(MAXW, nullable=n), Enc('pvar', maxw=MAXW, nulls=True), 'VARCHAR',
     lambda rng: rng.choice(STRINGS), lambda v: ev.k_str(v, 'pvar', slot=MAXW), 'hello'),
    ('k', lambda n: hc.DictColumn(7, hc.DICTWT_4_0, nullable=n), DICT, 'INTEGER', ints(1, 40, 7), lambda v: k_code(v),
     7),
]
# Each column has a twin (its name and 2) whose chunks flag NULLs the other way round, so that
# of two compared columns either side may be the one with NULLs.
FLAGS2 = (True, False, True, 'all', False)
TWINS = [(c[0] + '2',) + c[1:] for c in COLUMNS]
NAMES = ['id'] + [c[0] for c in COLUMNS] + [c[0] for c in TWINS]
COLID = {name: i + 1 for i, name in enumerate(NAMES)}
ENC = {'id': Enc('int', 4), **{c[0]: c[2] for c in COLUMNS + TWINS}}
CONST = {c[0]: c[5] for c in COLUMNS + TWINS}
VALUE = {c[0]: c[6] for c in COLUMNS + TWINS}
TWIN_NAMES = {c[0] for c in TWINS}
NUMERIC = ('i1', 'i2', 'i4', 'i8', 'd8', 'w', 'f')
ID = pi.ResultCol(COLID['id'], 32)
BV = Enc('bv', nulls=True)


def sql_value(x):
    if isinstance(x, datetime.time):
        return f"TIME '{x.isoformat()}'"
    if isinstance(x, datetime.datetime):
        return f"TIMESTAMP '{x.isoformat(' ')}'"
    if isinstance(x, datetime.date):
        return f"DATE '{x.isoformat()}'"
    if isinstance(x, str):
        return f"'{x}'"
    if isinstance(x, D):
        return f'{x}::DECIMAL(18,2)'
    return repr(x)


def make_rows(seed=4893):
    rng = random.Random(seed)
    rows = []
    for flag, flag2 in zip(FLAGS, FLAGS2):
        for i in range(ROWS_PER_CHUNK):
            row = {'id': len(rows)}
            for k, (name, _, _, _, gen, _, _) in enumerate(COLUMNS + TWINS):
                f = flag2 if name in TWIN_NAMES else flag
                null = f == 'all' or (f and (i == k % len(COLUMNS) or rng.random() < 0.3))
                row[name] = None if null else gen(rng)
            rows.append(row)
    return rows


def stored(name, x):
    if isinstance(x, datetime.time):
        return ev.pack_time(seconds(x), x.microsecond)
    if isinstance(x, datetime.datetime):
        return ev.pack_datetime(x.year, x.month, x.day, x.hour, x.minute, x.second, x.microsecond)
    if isinstance(x, datetime.date):
        return ev.pack_date(x.year, x.month, x.day)
    return x


def ecol(name):
    return ECol(COLID[name], ENC[name])


def node(op, *args):
    return ENode(op, list(args), BV)


def cmp(op, name, value):
    return node(op, ecol(name), CONST[name](value))


def negated(tree):
    return node(pi.OPT_XOR, tree, ev.k_bool(True))


# Predicate forms: (name, tree of column c, SQL of column c). v is the column's constant.
def forms():
    def v(c):
        return sql_value(VALUE[c])

    def in_null(c):
        return node(pi.OPT_OR, cmp(pi.OPT_EQ, c, VALUE[c]), cmp(pi.OPT_EQ, c, None))

    def between_null(c):
        return node(pi.OPT_AND, cmp(pi.OPT_GE, c, VALUE[c]), cmp(pi.OPT_LE, c, None))

    return [
        ('not_gt', lambda c: negated(cmp(pi.OPT_GT, c, VALUE[c])), lambda c: f'NOT ({c} > {v(c)})'),
        ('not_eq', lambda c: negated(cmp(pi.OPT_EQ, c, VALUE[c])), lambda c: f'NOT ({c} = {v(c)})'),
        ('eq_null', lambda c: cmp(pi.OPT_EQ, c, None), lambda c: f'{c} = NULL'),
        ('ne_null', lambda c: cmp(pi.OPT_NE, c, None), lambda c: f'{c} <> NULL'),
        ('not_lt_null', lambda c: negated(cmp(pi.OPT_LT, c, None)), lambda c: f'NOT ({c} < NULL)'),
        ('in_null', in_null, lambda c: f'{c} IN ({v(c)}, NULL)'),
        ('not_in_null', lambda c: negated(in_null(c)), lambda c: f'{c} NOT IN ({v(c)}, NULL)'),
        ('between_null', between_null, lambda c: f'{c} BETWEEN {v(c)} AND NULL'),
        ('not_between_null', lambda c: negated(between_null(c)), lambda c: f'{c} NOT BETWEEN {v(c)} AND NULL'),
        ('or_null', lambda c: node(pi.OPT_OR, cmp(pi.OPT_GT, c, VALUE[c]), ev.k_bool(None)),
         lambda c: f'{c} > {v(c)} OR NULL'),
        ('and_null', lambda c: node(pi.OPT_AND, cmp(pi.OPT_GT, c, VALUE[c]), ev.k_bool(None)),
         lambda c: f'{c} > {v(c)} AND NULL'),
        ('not_and_null', lambda c: negated(node(pi.OPT_AND, cmp(pi.OPT_GT, c, VALUE[c]), ev.k_bool(None))),
         lambda c: f'NOT ({c} > {v(c)} AND NULL)'),
        ('not_or_id', lambda c: negated(node(pi.OPT_OR, cmp(pi.OPT_LT, c, VALUE[c]),
                                             node(pi.OPT_GT, ecol('id'), ev.k_int(600)))),
         lambda c: f'NOT ({c} < {v(c)} OR id > 600)'),
        ('lt_twin', lambda c: node(pi.OPT_LT, ecol(c), ecol(c + '2')), lambda c: f'{c} < {c}2'),
        ('not_le_twin', lambda c: negated(node(pi.OPT_LE, ecol(c), ecol(c + '2'))), lambda c: f'NOT ({c} <= {c}2)'),
        ('not_ne_twin', lambda c: negated(node(pi.OPT_NE, ecol(c + '2'), ecol(c))), lambda c: f'NOT ({c}2 <> {c})'),
        ('in_twin_null', lambda c: node(pi.OPT_OR, node(pi.OPT_EQ, ecol(c), ecol(c + '2')), cmp(pi.OPT_EQ, c, None)),
         lambda c: f'{c} IN ({c}2, NULL)'),
        ('not_in_twin_value', lambda c: negated(node(pi.OPT_OR, node(pi.OPT_EQ, ecol(c), ecol(c + '2')),
                                                     cmp(pi.OPT_EQ, c, VALUE[c]))),
         lambda c: f'{c} NOT IN ({c}2, {v(c)})'),
        ('between_twin', lambda c: node(pi.OPT_AND, cmp(pi.OPT_GE, c, VALUE[c]),
                                        node(pi.OPT_LE, ecol(c), ecol(c + '2'))),
         lambda c: f'{c} BETWEEN {v(c)} AND {c}2'),
        ('isnull_of_gt', lambda c: ENode(pi.OPT_IS_NULL, [cmp(pi.OPT_GT, c, VALUE[c])], Enc('bv')),
         lambda c: f'({c} > {v(c)}) IS NULL'),
        ('isnotnull_of_not', lambda c: ENode(pi.OPT_NOT_NULL, [negated(cmp(pi.OPT_GT, c, VALUE[c]))], Enc('bv')),
         lambda c: f'(NOT ({c} > {v(c)})) IS NOT NULL'),
        ('nseq_null', lambda c: ENode(pi.OPT_NSEQ, [ecol(c), CONST[c](None)], Enc('bv')),
         lambda c: f'{c} IS NOT DISTINCT FROM NULL'),
        ('nseq_twin', lambda c: ENode(pi.OPT_NSEQ, [ecol(c), ecol(c + '2')], Enc('bv')),
         lambda c: f'{c} IS NOT DISTINCT FROM {c}2'),
        ('not_nseq_value', lambda c: negated(ENode(pi.OPT_NSEQ, [ecol(c), CONST[c](VALUE[c])], Enc('bv'))),
         lambda c: f'{c} IS DISTINCT FROM {v(c)}'),
        ('or_twins', lambda c: node(pi.OPT_OR, cmp(pi.OPT_GT, c, VALUE[c]), cmp(pi.OPT_LT, c + '2', VALUE[c])),
         lambda c: f'{c} > {v(c)} OR {c}2 < {v(c)}'),
        ('not_and_twins', lambda c: negated(node(pi.OPT_AND, cmp(pi.OPT_GE, c, VALUE[c]),
                                                 cmp(pi.OPT_NE, c + '2', VALUE[c]))),
         lambda c: f'NOT ({c} >= {v(c)} AND {c}2 <> {v(c)})'),
        ('xor_twins', lambda c: node(pi.OPT_XOR, cmp(pi.OPT_LE, c, VALUE[c]), cmp(pi.OPT_EQ, c + '2', VALUE[c])),
         lambda c: f'({c} <= {v(c)}) <> ({c}2 = {v(c)})'),
        ('not_not', lambda c: negated(negated(cmp(pi.OPT_LT, c, VALUE[c]))), lambda c: f'NOT NOT ({c} < {v(c)})'),
        ('and_id', lambda c: node(pi.OPT_AND, negated(cmp(pi.OPT_LT, c, VALUE[c])),
                                  node(pi.OPT_LT, ecol('id'), ev.k_int(400))),
         lambda c: f'NOT ({c} < {v(c)}) AND id < 400'),
    ]


FORMS = forms()
ESCAPE = ev.k_int(ord('\\'))


def like(op, c, pattern):
    return node(op, ecol(c), ev.k_str(pattern), ESCAPE)


# Two constants compare only as integers (dates among them).
CONST_FORMS = [
    ('null_ne_const', lambda c: negated(node(pi.OPT_NE, CONST[c](None), CONST[c](VALUE[c]))),
     lambda c: f'NOT (NULL <> {sql_value(VALUE[c])})'),
    ('const_lt_null', lambda c: node(pi.OPT_OR, node(pi.OPT_LT, CONST[c](VALUE[c]), CONST[c](None)),
                                     cmp(pi.OPT_EQ, c, VALUE[c])),
     lambda c: f'{sql_value(VALUE[c])} < NULL OR {c} = {sql_value(VALUE[c])}'),
]

# LIKE and NOT LIKE with a NULL pattern, and NOT of a LIKE over NULL rows (variable-length
# strings: LIKE takes no padded string).
STRING_FORMS = [
    ('like_null', lambda c: like(pi.OPT_LIKE, c, None), lambda c: f'{c} LIKE NULL'),
    ('not_like_null', lambda c: like(pi.OPT_NOT_LIKE, c, None), lambda c: f'{c} NOT LIKE NULL'),
    ('not_of_like', lambda c: negated(like(pi.OPT_LIKE, c, 'h%')), lambda c: f"NOT ({c} LIKE 'h%')"),
    ('not_of_not_like', lambda c: negated(like(pi.OPT_NOT_LIKE, c, '%b%')), lambda c: f"NOT ({c} NOT LIKE '%b%')"),
    ('like_or_null', lambda c: node(pi.OPT_OR, like(pi.OPT_LIKE, c, 'a%'), ev.k_bool(None)),
     lambda c: f"{c} LIKE 'a%' OR NULL"),
]


def filtered_ids(tree):
    """SELECT id FROM tv WHERE tree: the filter's tiles of TILE_ROWS rows, so that most begin
    inside a byte of a chunk's NULL bits."""
    p = pi.ExprPlan()
    f = p.filter(OID, [ecol(n) for n in NAMES], tree, out_relid=790, tile_rows=FILTER_TILE_ROWS)
    s = p.send_result([(OID, [ID])], vbsz=VB_SIZE, tile_rows=TILE_ROWS, gather_by=790)
    p.task([f, s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return p


def projected(make):
    """SELECT id, p, CASE WHEN p THEN id ELSE -1 END, CASE WHEN p THEN id END: each output its
    own tree (trees of one plan share no node)."""
    truth = ENode(pi.OPT_CAST_INT, [make()], Enc('int', 1, nulls=True))
    other = ENode(pi.OPT_CASE, [make(), ecol('id'), ev.k_int(-1)], Enc('int', 4, nulls=True))
    no_else = ENode(pi.OPT_CASE, [make(), ecol('id'), ev.k_int(None)], Enc('int', 4, nulls=True))
    return qf.expression_plan(OID, [ecol(n) for n in NAMES], [ecol('id'), truth, other, no_else], VB_SIZE,
                              TILE_ROWS)


ENC_SQL = {c[0]: c[3] for c in COLUMNS}
# How DuckDB's answer is read: by the value's encoding kind, else by its column.
KIND = {'float': 'float', 'd8': 'dec2', 'w': 'dec2', 'dt': 'date', 'ts': 'datetime', 'tm': 'time', 's': 'str',
        'p': 'str'}
TEXT = Enc('var', maxw=MAXW, nulls=True)
# The constant 0 of a computed value's encoding, to compare it with.
ZERO = {'int': lambda e: ev.k_int(0, e.width), 'dsb': lambda e: ev.k_wide(0, e.width, e.exp) if e.width > 8
        else ev.k_dsb(0, e.width, e.exp), 'float': lambda e: ev.k_double(0.0)}
WIDE = {'i1': Enc('int', 8, nulls=True), 'i2': Enc('int', 8, nulls=True), 'i4': Enc('int', 8, nulls=True),
        'd8': Enc('dsb', 8, exp=-2, nulls=True), 'f': Enc('float', 8, nulls=True)}


def value_forms():
    """Values through NULLs: (name, tree of column c, its encoding, SQL, the columns it takes)."""
    def v(c):
        return sql_value(VALUE[c])

    def above(c):
        return cmp(pi.OPT_GT, c + '2', VALUE[c])

    cased = [c for c in CONST if c not in TWIN_NAMES]

    def case(c, *args):
        """A CASE of c's kind; a padded one made a variable-length string for the answer."""
        tree = ENode(pi.OPT_CASE, list(args), ENC[c])
        return ENode(ev.OPT_COMPRESS, [tree], TEXT) if ENC[c].kind == 'pvar' else tree

    def out(c):
        return TEXT if ENC[c].kind == 'pvar' else ENC[c]

    return [
        ('add_null', lambda c: ENode(pi.OPT_ADD, [ecol(c), CONST[c](None)], WIDE[c]), lambda c: WIDE[c],
         lambda c: f'{c} + NULL', list(WIDE)),
        ('sub_twin', lambda c: ENode(pi.OPT_SUB, [ecol(c), ecol(c + '2')], WIDE[c]), lambda c: WIDE[c],
         lambda c: f'{c}::{"BIGINT" if c[0] == "i" else ENC_SQL[c]} - {c}2', list(WIDE)),
        ('mul_null_first', lambda c: ENode(pi.OPT_MUL, [CONST[c](None), ecol(c)], WIDE[c]), lambda c: WIDE[c],
         lambda c: f'NULL * {c}', list(WIDE)),
        # NULLIF(c, 0) as a host sends it: a zero divisor on a NULL row is no division by zero.
        ('div_nullif', lambda c: ENode(pi.OPT_DIV, [ecol('id'), case(c, cmp(pi.OPT_EQ, c, 0.0), CONST[c](None),
                                                                  ecol(c))], WIDE['f']),
         lambda c: WIDE['f'], lambda c: f'id::DOUBLE / NULLIF({c}, 0)::DOUBLE', ['f', 'f4']),
        ('case_twin', lambda c: case(c, above(c), ecol(c), ecol(c + '2')), out,
         lambda c: f'CASE WHEN {c}2 > {v(c)} THEN {c} ELSE {c}2 END', cased),
        ('case_no_else', lambda c: case(c, above(c), ecol(c), CONST[c](None)), out,
         lambda c: f'CASE WHEN {c}2 > {v(c)} THEN {c} END', cased),
        ('case_null_then', lambda c: case(c, negated(above(c)), CONST[c](None), ecol(c)), out,
         lambda c: f'CASE WHEN NOT ({c}2 > {v(c)}) THEN NULL ELSE {c} END', cased),
    ]


VALUE_FORMS = value_forms()


def node_value(c, x):
    """A result cell as DuckDB's answer is read."""
    if x is None:
        return None
    if ENC[c].kind == 'date' and ENC[c].has_time:
        t = ev.time_seconds(x)
        return datetime.time(t // 3600, t // 60 % 60, t % 60, abs(x) & 0xFFFFFF)
    if ENC[c].kind == 'date':
        return ev.unpack_date(x) if ENC[c].width == 4 else ev.unpack_datetime(x)
    if isinstance(x, bytes):
        return x.decode()
    return x


# Across cores and nodes, a column of each kernel kind: 2-byte and unsigned 8-byte integers, a
# wide decimal, a FLOAT, a date, strings of both forms and dictionary codes.
SPREAD = ['i2', 'u8', 'w', 'f4', 'ts', 's', 'p', 'k']
# VXL_THREE_VALUED_STRIDE: every n-th of those columns only, for the sanitizer builds; the release
# build reads them all.
COLUMN_STRIDE = int(os.environ.get('VXL_THREE_VALUED_STRIDE', '1'))


class ThreeValuedLogicCase(qf.QueryCase):
    FIRST_QID = 8930

    @classmethod
    def tables(cls):
        rows = make_rows()
        loaders = [hc.IntegerColumn(4)] + [qf.PerChunk(c[1]) for c in COLUMNS + TWINS]
        sql_cols = [orc.Column("id", "INTEGER")] + [orc.Column(c[0], c[3]) for c in COLUMNS + TWINS]
        return [qf.Table('tv', OID, loaders, sql_cols, [tuple(stored(n, r[n]) for n in NAMES) for r in rows],
                         sql_rows=[tuple(r[n] for n in NAMES) for r in rows], rows_per_chunk=ROWS_PER_CHUNK,
                         vb_size=VB_SIZE)]

    def check_every_form(self, nodes=1, columns=None):
        """Every form over columns (None: every column) on nodes nodes."""
        self.start_nodes(nodes)
        columns = (columns or [c[0] for c in COLUMNS])[::COLUMN_STRIDE]
        for name in columns:
            extra = {'var': STRING_FORMS, 'int': CONST_FORMS, 'date': CONST_FORMS}.get(ENC[name].kind, [])
            for form, tree, sql in FORMS + extra:
                p = sql(name)
                with self.subTest(column=name, form=form, where='filter'):
                    self.assert_query(filtered_ids(tree(name)), f'SELECT id FROM tv WHERE {p}', what=f'WHERE {p}')
                with self.subTest(column=name, form=form, where='projection'):
                    self.assert_query(projected(lambda: tree(name)),
                                      f'SELECT id, ({p})::TINYINT, CASE WHEN {p} THEN id ELSE -1 END, '
                                      f'CASE WHEN {p} THEN id END FROM tv', what=f'SELECT {p}')
        for form, tree, enc, sql, names in VALUE_FORMS:
            for name in [n for n in names if n in columns]:
                p = sql(name)
                with self.subTest(column=name, form=form):
                    plan = qf.expression_plan(OID, [ecol(n) for n in NAMES], [ecol('id'), tree(name)], VB_SIZE,
                                              TILE_ROWS)
                    kind = KIND.get(enc(name).kind, KIND.get(name, 'int'))
                    self.assert_query(plan, f'SELECT id, {p} FROM tv', ['int', kind],
                                      what=f'SELECT {p}', convert=lambda r, c=name: (r[0], node_value(c, r[1])))
                with self.subTest(column=name, form=form, where='filter'):
                    test = ENode(pi.OPT_NOT_NULL, [tree(name)], Enc('bv'))
                    self.assert_query(filtered_ids(test), f'SELECT id FROM tv WHERE ({p}) IS NOT NULL',
                                      what=f'WHERE ({p}) IS NOT NULL')
                    zero = ZERO.get(enc(name).kind)
                    if zero is not None:
                        test = negated(node(pi.OPT_GT, tree(name), zero(enc(name))))
                        self.assert_query(filtered_ids(test), f'SELECT id FROM tv WHERE NOT (({p}) > 0)',
                                          what=f'WHERE NOT (({p}) > 0)')


class OneCoreTest(ThreeValuedLogicCase):
    CORES = 1

    def test_every_form_over_every_kind(self):
        self.check_every_form()


class FourCoresTest(ThreeValuedLogicCase):
    CORES = 4

    def test_every_form_over_every_kind(self):
        self.check_every_form(columns=SPREAD)


class ThreeNodesTest(ThreeValuedLogicCase):
    CORES = 2

    def test_every_form_over_every_kind(self):
        self.check_every_form(3, SPREAD)


if __name__ == '__main__':
    unittest.main()
