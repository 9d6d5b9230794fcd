"""Hash joins on two keys, against DuckDB on one node and on three.

Each pair of tables (a build side and a probe side of id, k1, k2, v) joins on k1 and k2, keys of
two kinds: a signed INTEGER with an UBIGINT, a USMALLINT with a BIGINT, a DECIMAL(38,2) of 16
bytes with a UTINYINT, a padded string with dictionary codes of 4 bytes. Both keys take a few
values each, so that a key pair has many rows on both sides; both hold NULLs, the probe side in some chunks only, and the probe side has key pairs the
build side lacks (a k1 of the build's with a k2 it never pairs with, and values of neither).
Unsigned values lie at and above the signed type's top. Rows lie in partitions by k1, alike on
both sides, so that the node joins partition with partition.

Inner joins under EQ, under NSEQ on both keys and on one of them, an outer join keeping the
probe rows without a partner, one whose rows are the inner join's (outer type 2), the right
semi outer join (the build rows with a partner, and each probe row without one), semi joins
keeping each probe row or each build row with a partner once (the latter also NULL-safe on the
second key and on both, where a NULL meets a NULL) must give DuckDB's rows and status
OK, each also with partitions that overflow the table's planned rows (a partner may then lie in
the main table or in the overflow). So must an inner and an outer join that project both sides'
keys too, moving every kind's values, the outer join writing NULL for a missing build row's.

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

PARTS = 4
PLACES = {1: [[0, 1, 2, 3]], 3: [[0, 3], [1], [2]]}
ROWS_PER_CHUNK = 60
D = decimal.Decimal


class KeyKind:
    """A key column's kind: its loader column (nulls: whether the chunk's header flags NULLs),
    its plan encoding, its SQL type and a few values, the build side's first."""

    def __init__(self, name, column, enc, sql, values, missing, rcol=None, kind='int'):
        self.name, self.column, self.enc, self.sql, self.kind = name, column, enc, sql, kind
        self.values, self.missing = values, missing
        self.rcol = rcol or (lambda colid: pi.ResultCol(colid, 8 * self.enc.width, True, enc=self.enc))


def int_kind(width, signed):
    bits = 8 * width
    if signed:
        values = [-(1 << (bits - 1)), -1, 0, 7, (1 << (bits - 1)) - 1]
    else:
        values = [0, 1, (1 << (bits - 1)) - 1, 1 << (bits - 1), (1 << bits) - 1]
    sql = {1: 'TINYINT', 2: 'SMALLINT', 4: 'INTEGER', 8: 'BIGINT'}[width]
    return KeyKind(('i' if signed else 'u') + str(width),
                   lambda nulls: hc.IntegerColumn(width, nullable=nulls, signed=signed),
                   Enc('int', width, signed=signed, nulls=True), sql if signed else 'U' + sql,
                   values, [2] if not signed else [3])


WIDE = KeyKind('d16', lambda nulls: ev.wide_column(16, -2, True), Enc('dsb', 16, exp=-2, nulls=True),
               'DECIMAL(38,2)', [D('-99999999999999999999999999.99'), D('-0.01'), D('0'), D('123456789012.34'),
                                 D('99999999999999999999999999.99')], [D('5.55')], kind='dec2')
MAXS = 12
# Padded strings that compare alike under the node's collation (which ignores case and trailing
# spaces) and in DuckDB.
PADDED = KeyKind('ps', lambda nulls: hc.PaddedColumn(MAXS, nullable=nulls), None, 'VARCHAR',
                 ['', 'a', 'ab', 'b', 'zzzzzzzzzzzz'], ['aa'],
                 lambda colid: pi.ResultCol(colid, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True), kind='str')
# Dictionary codes of 4 bytes (0 and the all-ones NULL record name no string), DuckDB holding
# the codes as numbers: equal codes, equal strings.
CODES = KeyKind('dk', lambda nulls: hc.DictColumn(1, hc.DICTWT_4_0, nullable=nulls),
                Enc('dict', 4, dictwt=hc.DICTWT_4_0, nulls=True), 'UINTEGER',
                [1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE], [3])
PAIRS = [(int_kind(4, True), int_kind(8, False)), (int_kind(2, False), int_kind(8, True)),
         (WIDE, int_kind(1, False)), (PADDED, CODES)]


def part_of(kind, value):
    return 0 if value is None else kind.values.index(value) % PARTS if value in kind.values else 1


def make_side(k1, k2, n, seed, id_base, probe):
    """Rows (id, k1, k2, v, chunk-NULL flags apart): most keys from the kinds' values, the probe
    side's also from their missing ones; a build row of the last k1 value has the first k2."""
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        def key(kind):
            if rng.random() < 0.08:
                return None
            pool = kind.values + (kind.missing if probe else [])
            return rng.choice(pool)
        a = key(k1)
        b = k2.values[0] if (not probe and a == k1.values[-1]) else key(k2)
        rows.append((id_base + i, a, b, rng.randrange(-1000, 1000)))
    return rows


class FlaggedChunks:
    """A loader column whose chunk flags NULLs only when it holds one."""

    def __init__(self, make):
        self.make = make

    def vector(self, values, vb_size):
        return self.make(None in values).vector(values, vb_size)


def oid_of(pair, side):
    return 5401 + 2 * pair + side


def join_plan(pair, proj, opts=None, outer=0, semi=0, semi_type=0, planned_rows=256, bucket_bits=6, rso_map=None):
    k1, k2 = PAIRS[pair]
    cols = [pi.ResultCol(1, 32), k1.rcol(2), k2.rcol(3), pi.ResultCol(4, 32)]
    p = pi.ScanPlan()
    b = p.join_build(oid_of(pair, 0), cols, [2, 3], planned_rows=planned_rows, bucket_bits=bucket_bits,
                     buckets=1 << bucket_bits)
    j = p.join_probe(oid_of(pair, 1), cols, [(2, 2), (3, 3)], proj, outer=outer, semi=semi, semi_type=semi_type,
                     opts=opts, bucket_bits=bucket_bits, buckets=1 << bucket_bits, rso_map=rso_map, vbsz=8192)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


NAMES = {1: 'id', 2: 'k1', 3: 'k2', 4: 'v'}


def join_sql(pair, proj, nsafe=(False, False), outer=0, semi=0, build_semi=False, rso=False):
    """The join's SQL. rso: the right semi outer join, the build rows with a partner (id, v) and
    each probe row without one as (NULL, id)."""
    b, p = f'b{pair}', f'p{pair}'
    if rso:
        on = f'{p}.k1 = {b}.k1 AND {p}.k2 = {b}.k2'
        return (f'SELECT {b}.id, {b}.v FROM {b} WHERE EXISTS (SELECT 1 FROM {p} WHERE {on}) '
                f'UNION ALL SELECT NULL, {p}.id FROM {p} WHERE NOT EXISTS (SELECT 1 FROM {b} WHERE {on})')
    select = 'SELECT ' + ', '.join(f'{b if side == "b" else p}.{NAMES[cid]}' for side, cid in proj)
    on = ' AND '.join(f'{p}.{k} IS NOT DISTINCT FROM {b}.{k}' if ns else f'{p}.{k} = {b}.{k}'
                      for k, ns in zip(('k1', 'k2'), nsafe))
    if build_semi:
        return f'{select} FROM {b} WHERE EXISTS (SELECT 1 FROM {p} WHERE {on})'
    if semi:
        return f'{select} FROM {p} WHERE EXISTS (SELECT 1 FROM {b} WHERE {on})'
    return f'{select} FROM {p} {"LEFT JOIN" if outer == 1 else "JOIN"} {b} ON {on}'


PROJ = [('p', 1), ('b', 1), ('b', 4), ('p', 4)]
CASES = [
    ('inner', dict(proj=PROJ), dict(proj=PROJ)),
    ('inner, NULL-safe on both keys', dict(proj=PROJ, opts=[pi.OPT_NSEQ, pi.OPT_NSEQ]),
     dict(proj=PROJ, nsafe=(True, True))),
    ('inner, NULL-safe on the second key', dict(proj=PROJ, opts=[pi.OPT_EQ, pi.OPT_NSEQ]),
     dict(proj=PROJ, nsafe=(False, True))),
    ('outer type 1', dict(proj=PROJ, outer=1), dict(proj=PROJ, outer=1)),
    ('semi join, build type 1', dict(proj=[('p', 1), ('p', 4)], semi=1, semi_type=1),
     dict(proj=[('p', 1), ('p', 4)], semi=1)),
    ('semi join, build type 0', dict(proj=[('b', 1), ('b', 4)], semi=1, semi_type=0),
     dict(proj=[('b', 1), ('b', 4)], build_semi=True)),
    ('semi join, build type 0, NULL-safe on the second key',
     dict(proj=[('b', 1), ('b', 4)], semi=1, semi_type=0, opts=[pi.OPT_EQ, pi.OPT_NSEQ]),
     dict(proj=[('b', 1), ('b', 4)], build_semi=True, nsafe=(False, True))),
    ('semi join, build type 0, NULL-safe on both keys',
     dict(proj=[('b', 1), ('b', 4)], semi=1, semi_type=0, opts=[pi.OPT_NSEQ, pi.OPT_NSEQ]),
     dict(proj=[('b', 1), ('b', 4)], build_semi=True, nsafe=(True, True))),
    ('outer type 2', dict(proj=PROJ, outer=2), dict(proj=PROJ)),
    ('right semi outer', dict(proj=[('b', 1), ('b', 4)], semi=2, rso_map=[-1, 1]), dict(proj=None, rso=True)),
]



class JoinTwoKeysTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9600

    @classmethod
    def tables(cls):
        tables = []
        for n, (k1, k2) in enumerate(PAIRS):
            for side, (rows, seed) in enumerate(((140, 5 + n), (220, 9 + n))):
                data = make_side(k1, k2, rows, seed, 100000 * side, side == 1)
                columns = [hc.IntegerColumn(4), FlaggedChunks(k1.column), FlaggedChunks(k2.column),
                           hc.IntegerColumn(4)]
                sql_columns = [orc.Column('id', 'INTEGER'), orc.Column('k1', k1.sql), orc.Column('k2', k2.sql),
                               orc.Column('v', 'INTEGER')]
                split = qf.by_partition(lambda r, k1=k1: part_of(k1, r[1]), PLACES)
                tables.append(qf.Table(f'{"bp"[side]}{n}', oid_of(n, side), columns, sql_columns, data,
                                       split=split, rows_per_chunk=ROWS_PER_CHUNK))
        return tables

    def check_wide_payloads(self):
        """Both sides' keys projected as well: the join moves each kind's values, and the outer
        join writes NULL in the build's for a probe row without a partner."""
        proj = PROJ + [('b', 2), ('b', 3), ('p', 2), ('p', 3)]
        for pair, (k1, k2) in enumerate(PAIRS):
            kinds = ['int'] * 4 + [k1.kind, k2.kind] * 2
            for name, outer in (('inner', 0), ('outer type 1', 1)):
                for planned, bucket_bits in ((256, 6), (16, 3)):
                    with self.subTest(f'{name}, keys projected', keys=(k1.name, k2.name), planned=planned):
                        plan = join_plan(pair, proj, outer=outer, planned_rows=planned, bucket_bits=bucket_bits)
                        self.assert_query(plan, join_sql(pair, proj, outer=outer), kinds, what=name, convert=qf.as_text)

    def check_all(self):
        for pair, (k1, k2) in enumerate(PAIRS):
            for name, plan_kw, sql_kw in CASES:
                # 16 rows planned: every partition goes past its main table into the overflow.
                for planned, bucket_bits in ((256, 6), (16, 3)):
                    with self.subTest(name, keys=(k1.name, k2.name), planned=planned):
                        plan = join_plan(pair, planned_rows=planned, bucket_bits=bucket_bits, **plan_kw)
                        want = self.assert_query(plan, join_sql(pair, **sql_kw), what=name)
                        self.assertTrue(want)

    def test_one_node(self):
        self.start_nodes(1)
        self.check_all()
        self.check_wide_payloads()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_all()
        self.check_wide_payloads()


if __name__ == '__main__':
    unittest.main()
