"""Seeded random queries over loaded tables, run on a node of 1 core, of 4 cores and on three
nodes, every answer compared with DuckDB's or with a Python model.

RandomChecks, over the table of e2e_table.py: filters (a tree of AND / OR / XOR / NOT over
comparisons of a column with a constant, of an integer or decimal column with another,
IS [NOT] NULL and <=>), projections (CASE WHEN such a tree THEN a sum of integers or decimals
ELSE another), COUNT / SUM / MIN / MAX over the rows such a filter selects, top-k of one to
three keys, and a spilling group-by of a computed key; a filter's ids, a projection's value per
id, the aggregates, the ordered ids and the groups must be DuckDB's. Integer columns are
compared with each other only where C's usual conversion, the node's comparison domain, holds
both sides exactly. The table's integer and decimal columns come chunk by chunk in the
narrowest width (and, for n4, the coarsest exponent) that holds the chunk, NULLs flagged only
in the chunks that hold one, one chunk all NULL in some columns, and an empty partition beside
the three full ones on one node.

RandomJoins: every hash-join kind over random sides (keys narrow or near the 8-byte extremes,
NULLs in some chunks, sides without rows), split by the key's hash on one node or exchanged
between three, against join_kinds' nested-loop join.

RandomGroupBys: group-bys of one to three keys of mixed types (integers of each width and sign,
decimals of 8, 16 and 32 bytes, DATE, DATETIME, TIME, a padding binary VARCHAR, dictionary codes,
FLOAT and DOUBLE; NULL keys) with COUNT(*), COUNT, a string count, SUM, MIN and MAX, on tables
of few buckets (spilled rows grouped again by the node), read by chunk, by partition or whole,
or behind a software partitioning, now and then behind a filter of the task, against DuckDB.

RandomJoinsThen: every join kind (the right semi outer one too) read through a ring in its
task by a group-by, a top-k or a scalar aggregation, on one node and exchanged on three,
against the Python model of the join.

RandomMixes: the expression cases of e2e_cases_*.py (string and date functions, casts) under
CASE WHEN a random predicate, their filters joined with random predicates, and group-bys keyed
by their results, against DuckDB.

RandomSnapshots: RandomChecks' queries over the table loaded as a transaction table whose
chunks hold a run of rows born late, then appended to by a transaction, at three snapshots.

Under CTest: the seeds 1, 2 and 3. By hand: python3 test_random_queries.py SEEDS [COUNT] (seeds
separated by commas), or VXL_RAND_SEEDS, VXL_RAND_COUNT and VXL_RAND_JOIN_TABLES (the seed of
the join sides)."""

import collections
import datetime
import decimal
import functools
import os
import random
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
import plan_image as pi  # noqa: E402
from plan_image import Enc, ENode  # noqa: E402
import query_fixture as qf  # noqa: E402
import host_client as hc  # noqa: E402
import oracle as orc  # noqa: E402
import join_kinds as jk  # noqa: E402
import join_exchange_plans as jx  # noqa: E402
import group_sums as gs  # noqa: E402
import e2e_cases_strings as cs  # noqa: E402
import expr_values as ev  # noqa: E402
import e2e_table as et  # noqa: E402
from e2e_table import col  # noqa: E402
import topk_queries as topk  # noqa: E402
from expression_plans import (columns_of, discover, filter_plan, node_value, oracle_kind, pad_size,  # noqa: E402
                              projection_plan, same)

D = decimal.Decimal
BV = Enc('bv', nulls=True)
BV_PLAIN = Enc('bv')
I8 = Enc('int', 8, nulls=True)
X4 = Enc('dsb', 32, exp=-4, nulls=True)
INTS = {'i1': (1, True), 'i2': (2, True), 'i4': (4, True), 'i8': (8, True),
        'u1': (1, False), 'u2': (2, False), 'u4': (4, False), 'u8': (8, False)}
DECS = {'n2': (8, -2), 'n4': (8, -4), 'w2': (16, -2), 'x4': (32, -4)}
CMP = [(pi.OPT_GT, '>'), (pi.OPT_LT, '<'), (pi.OPT_GE, '>='), (pi.OPT_LE, '<='), (pi.OPT_EQ, '='),
       (pi.OPT_NE, '<>')]
# Column pairs whose comparison domain (C's usual conversion of the two types, as the node
# compares) holds both exactly: one signedness, or the signed side wider.
EXACT_PAIRS = [(a, b) for a in INTS for b in INTS if a != b and
               (INTS[a][1] == INTS[b][1] or (INTS[a][0] > INTS[b][0] if INTS[a][1] else INTS[b][0] > INTS[a][0]))
               and max(INTS[a][0], INTS[b][0]) >= 4 or (a != b and max(INTS[a][0], INTS[b][0]) < 4)]
STRS = sorted({s.rstrip(' ') for s in et.STRINGS})


def table_rows():
    """e2e_table's rows, changed so that chunks differ: in some the integers and decimals are
    small and never NULL (a narrower chunk, no NULL flag), in one some columns are all NULL."""
    parts = et.make_rows()
    rng = random.Random(5)
    for p, c in ((0, 0), (1, 1), (2, 1)):
        for r in parts[p][c * et.ROWS_PER_CHUNK:(c + 1) * et.ROWS_PER_CHUNK]:
            for name, (w, signed) in INTS.items():
                if name in ('i4', 'i8', 'u8') or p == 1:
                    r[name] = rng.randint(-100 if signed else 0, 100)
            r['n2'] = D(rng.randint(-9999, 9999)).scaleb(-2)
            r['n4'] = D(rng.randint(-99999, 99999)).scaleb(-2 * p)
            r['w2'] = D(rng.randint(-99, 99)).scaleb(-2)
    return [r for part in parts for r in part]


class CoarsestDecimal:
    """Decimals of a DECIMAL(18,4) column, each chunk at the coarsest exponent of 0, -2 and -4
    that holds its values, in the narrowest width, NULLs flagged where the chunk holds one."""

    def vector(self, values, vb_size):
        exp = next(e for e in (0, -2, -4) if all(v is None or v == v.quantize(D(10) ** e) for v in values))
        return ev.DecimalAtChunkExponent({tuple(values): exp}).vector(values, vb_size)


def loader_columns():
    cols = []
    for c in et.COLUMNS:
        if c.name in ('i4', 'i8'):
            cols.append(qf.Narrowest((1, 2, 4, 8)[:(1, 2, 4, 8).index(INTS[c.name][0]) + 1]))
        elif c.name in ('i1', 'i2', 'u1', 'u2', 'u4', 'u8'):
            w, s = INTS[c.name]
            cols.append(qf.PerChunk(lambda n, w=w, s=s: ev.int_column(w, s, n)))
        elif c.name == 'n4':
            cols.append(CoarsestDecimal())
        elif c.name == 'n2':
            cols.append(ev.NarrowestDecimal((1, 2, 4, 8)))
        elif c.name == 'w2':
            cols.append(ev.NarrowestDecimal((1, 2, 4, 8, 16)))
        else:
            cols.append(c.loader)
    return cols


# ------------------------------------------------------------- generator --

def int_const(rng, w, signed):
    lo, hi = (-(1 << (8 * w - 1)), (1 << (8 * w - 1)) - 1) if signed else (0, (1 << (8 * w)) - 1)
    v = rng.choice([lo, hi, 0, 1, -1 if signed else 2, rng.randint(-100 if signed else 0, 100), rng.randint(lo, hi)])
    # The constant in the column's width, or in 8 signed bytes where it fits.
    if rng.random() < 0.3 and -(1 << 63) <= v < (1 << 63) and (signed or w < 8 or v >= 0):
        return ev.k_int(v, 8), str(v)
    return ev.k_int(v, w, signed), str(v)


def dec_const(rng, w, exp):
    digits = rng.choice([1, 3, 6, 12 if w == 8 else 25])
    # Now and then the constant at another exponent, or in another width, than the column.
    if rng.random() < 0.3:
        exp, w = rng.choice([(-2, 8), (-4, 8), (0, 8), (-6, 8), (-2, 16), (-4, 32)])
        digits = min(digits, 12)
    v = D(rng.randint(-10**digits, 10**digits)).scaleb(exp)
    k = ev.k_dsb(v, 8, exp) if w == 8 else ev.k_wide(v, w, exp)
    return k, f'{v}::DECIMAL(38,{-exp})'


_ROWS = []


def rows():
    if not _ROWS:
        _ROWS.extend(table_rows())
    return _ROWS


_APPENDED = []


def appended():
    if not _APPENDED:
        _APPENDED.extend(appended_rows())
    return _APPENDED


def modelled(name, others, truth):
    """The SQL of a comparison DuckDB cannot make (a case- and accent-folding collation): the
    ids of the rows (those RandomSnapshots appends too) where Python's model of it, truth(row),
    holds, NULL where a column is."""
    ids = ', '.join(str(r['id']) for r in rows() + [r for _, part in appended() for r in part]
                    if all(r[n] is not None for n in [name] + others) and truth(r))
    nulls = ' OR '.join(f'{n} IS NULL' for n in [name] + others)
    return f'(CASE WHEN {nulls} THEN NULL ELSE id IN ({ids or -1}) END)'


CI_COLUMNS = {'s': (cs.CI, lambda v: ev.k_str(v)), 'p': (cs.CI, lambda v: cs.k_pvar(v)),
              'sl': (cs.LATIN1, lambda v: ev.k_str(v, charset=cs.LATIN1))}


def ci_leaf(rng, op):
    name = rng.choice(list(CI_COLUMNS))
    charset, const = CI_COLUMNS[name]
    if name == 's' and rng.random() < 0.3:
        # Against another VARCHAR of its collation (a VARCHAR against a padded string has no kernel).
        other = rng.choice(['dtxt', 'ntxt'])
        return (ENode(op, [col('s'), col(other)], BV),
                modelled('s', [other], lambda r: cs.cmp_model(op, r['s'], r[other], charset) == 1))
    pool = [x for x in (et.LATIN1 if name == 'sl' else et.STRINGS) if name != 'p' or len(x.encode()) <= 12]
    v = rng.choice(pool)
    return ENode(op, [col(name), const(v)], BV), modelled(name, [], lambda r: cs.cmp_model(op, r[name], v, charset) == 1)


def leaf(rng):
    """(tree, sql) of one comparison."""
    kind = rng.choice(['int', 'int', 'intcol', 'dec', 'deccol', 'f4', 'f8', 'dt', 'sb', 'ci', 'null', 'nseq'])
    op, sop = rng.choice(CMP)
    if kind == 'ci':
        return ci_leaf(rng, op)
    if kind == 'int':
        name = rng.choice(list(INTS))
        k, s = int_const(rng, *INTS[name])
        return ENode(op, [col(name), k], BV), f'{name} {sop} {s}'
    if kind == 'intcol':
        a, b = rng.choice(EXACT_PAIRS)
        return ENode(op, [col(a), col(b)], BV), f'{a}::HUGEINT {sop} {b}::HUGEINT'
    if kind == 'dec':
        name = rng.choice(list(DECS))
        k, s = dec_const(rng, *DECS[name])
        return ENode(op, [col(name), k], BV), f'{name} {sop} {s}'
    if kind == 'deccol':
        a, b = rng.sample(list(DECS), 2)
        return ENode(op, [col(a), col(b)], BV), f'{a} {sop} {b}'
    if kind == 'f4':
        v = rng.choice([0.0, 1.0, -1.0, 0.5, 1e6, -0.25, 1000.0])
        return ENode(op, [col('f4'), ev.k_float(v)], BV), f'f4 {sop} {v!r}::FLOAT'
    if kind == 'f8':
        v = rng.choice([0.0, 1.0, -1.0, 0.5, 1e6, -1e-3, 123456789.0])
        return ENode(op, [col('f8'), ev.k_double(v)], BV), f'f8 {sop} {v!r}::DOUBLE'
    if kind == 'dt':
        d = datetime.date(1900, 1, 1) + datetime.timedelta(days=rng.randrange(73049))
        d = rng.choice([d, datetime.date(1, 1, 1), datetime.date(9999, 12, 31), datetime.date(2000, 2, 29)])
        return ENode(op, [col('dt'), ev.k_date(d)], BV), f"dt {sop} DATE '{d.isoformat()}'"
    if kind == 'sb':
        v = rng.choice(STRS)
        return (ENode(op, [col('sb'), ev.k_str(v, charset=ev.CHARSET_UTF8MB4_BIN)], BV),
                f"rtrim(sb, ' ') {sop} '{v}'")
    if kind == 'null':
        name = rng.choice(list(INTS) + list(DECS) + ['f8', 'dt', 'sb', 'f4'])
        if rng.random() < 0.5:
            return ENode(pi.OPT_IS_NULL, [col(name)], BV_PLAIN), f'{name} IS NULL'
        return ENode(pi.OPT_NOT_NULL, [col(name)], BV_PLAIN), f'{name} IS NOT NULL'
    a, b = rng.sample(['i1', 'i2', 'i4', 'i8'], 2)
    return ENode(pi.OPT_NSEQ, [col(a), col(b)], BV_PLAIN), f'{a} IS NOT DISTINCT FROM {b}'


def pred(rng, depth):
    if depth == 0 or rng.random() < 0.3:
        return leaf(rng)
    op, sop = rng.choice([(pi.OPT_AND, 'AND'), (pi.OPT_OR, 'OR'), (pi.OPT_XOR, '<>')])
    (a, sa), (b, sb) = pred(rng, depth - 1), pred(rng, depth - 1)
    if rng.random() < 0.2:
        # NOT: XOR with TRUE.
        return ENode(pi.OPT_XOR, [ENode(op, [a, b], BV), ev.k_bool(True)], BV), f'NOT (({sa}) {sop} ({sb}))'
    return ENode(op, [a, b], BV), f'({sa}) {sop} ({sb})'


def small_sum(rng):
    """An integer expression that never overflows 8 bytes: a sum of narrow columns."""
    names = rng.sample(['i1', 'i2', 'u1', 'u2', 'id'], rng.randint(1, 3))
    tree, sql = col(names[0]), f'{names[0]}::BIGINT'
    for n in names[1:]:
        op, sop = rng.choice([(pi.OPT_ADD, '+'), (pi.OPT_SUB, '-'), (pi.OPT_MUL, '*')])
        tree, sql = ENode(op, [tree, col(n)], I8), f'({sql} {sop} {n})'
    return tree, sql


def dec_sum(rng):
    """A sum or difference of decimal columns in 32 bytes at exponent -4, never overflowing."""
    names = rng.sample(list(DECS), rng.randint(1, 3))
    tree, sql = col(names[0]), f'{names[0]}::DECIMAL(38,4)'
    for n in names[1:]:
        op, sop = rng.choice([(pi.OPT_ADD, '+'), (pi.OPT_SUB, '-')])
        tree, sql = ENode(op, [tree, col(n)], X4), f'({sql} {sop} {n})'
    if len(names) == 1:
        tree = ENode(pi.OPT_ADD, [tree, ev.k_dsb(0, 8, -4)], X4)
    return tree, sql


def projection(rng):
    """(tree, sql, oracle kind) of a CASE."""
    c, sc = pred(rng, rng.randint(0, 3))
    if rng.random() < 0.4:
        (a, sa), (b, sb) = dec_sum(rng), dec_sum(rng)
        return ENode(pi.OPT_CASE, [c, a, b], X4), f'CASE WHEN {sc} THEN {sa} ELSE {sb} END', 'dec'
    a, sa = small_sum(rng)
    b, sb = small_sum(rng)
    return ENode(pi.OPT_CASE, [c, a, b], I8), f'CASE WHEN {sc} THEN {sa} ELSE {sb} END', 'int'


AGG_OUT = {**{n: Enc('dsb', 16, exp=0, nulls=True) for n in INTS},
           **{n: Enc('dsb', 16, exp=DECS[n][1], nulls=True) for n in ('n2', 'n4')}}
PART_REL, FIN_REL = 794, 795


def aggregates(rng):
    """A few aggregates [(op, column, result Enc, sql, oracle kind)] over the integer and narrow
    decimal columns: COUNT, SUM (into 16 bytes), MIN and MAX (in the column's encoding)."""
    out = []
    for _ in range(rng.randint(1, 4)):
        name = rng.choice(list(AGG_OUT))
        op = rng.choice([pi.AGG_CO, pi.AGG_SM, pi.AGG_MN, pi.AGG_MX])
        dec = name in DECS
        if op == pi.AGG_CO:
            out.append((op, name, None, f'count({name})', 'int'))
        elif op == pi.AGG_SM:
            out.append((op, name, AGG_OUT[name], f'sum({name})' if dec else f'CAST(sum({name}) AS HUGEINT)',
                        'dec' if dec else 'int'))
        else:
            fn = 'min' if op == pi.AGG_MN else 'max'
            out.append((op, name, col(name).enc, f'{fn}({name})', 'dec' if dec else 'int'))
    return out


def aggregate_plan(tree, aggs):
    """The aggregates over the rows the filter of tree selects, partial on every core, final on one."""
    used = {et.COLID[a[1]] for a in aggs}
    in_cols = [pi.ResultCol(c.colid, c.enc.bits(), True, enc=c.enc) for c in et.IN_COLS if c.colid in used]
    plan_aggs = [(op, et.COLID[name], True) + (() if enc is None else (enc,)) for op, name, enc, _, _ in aggs]
    cols = [pi.ResultCol(k + 1, 64 if enc is None else enc.bits(), True, enc=enc) for k, (_, _, enc, _, _) in
            enumerate(aggs)]
    pcols = [c for c in et.IN_COLS if c.colid in columns_of(tree)] or [col('id')]
    bits = 790
    return qf.two_stage_aggregation_plan(
        et.OID, in_cols, plan_aggs, cols, (PART_REL, FIN_REL),
        gather=(lambda p: p.filter(et.OID, pcols, tree, out_relid=bits, sc_size=pad_size([tree])), bits))


def agg_value(x, agg):
    """A result cell as DuckDB's answer reads: integers by their encoding's signedness."""
    op, _, enc, _, _ = agg
    if x is None:
        return None
    if isinstance(x, (bytes, bytearray)):
        x = int.from_bytes(x, 'little', signed=enc is None or enc.signed)
    if isinstance(x, decimal.Decimal):
        return int(x) if enc.exp == 0 else x
    if enc is not None and enc.kind == 'int':
        x %= 1 << 8 * enc.width
        return x - (1 << 8 * enc.width) if enc.signed and x >> (8 * enc.width - 1) else x
    return x - 2**64 if x >= 2**63 else x


TOPK_KEYS = list(INTS) + list(DECS) + ['f4', 'f8', 'dt', 'ts', 'sb']
# A binary collation that pads with spaces orders as the string without its trailing spaces.
TOPK_SQL = {'sb': "rtrim(sb, ' ')"}


def top_k_query(rng):
    """(keys [(column, MAX or MIN)], k, SQL order): one to three keys, then the row id."""
    keys = [(n, rng.choice([topk.MAX, topk.MIN])) for n in rng.sample(TOPK_KEYS, rng.randint(1, 3))]
    order = ', '.join(f'{TOPK_SQL.get(n, n)} DESC NULLS LAST' if d == topk.MAX else
                      f'{TOPK_SQL.get(n, n)} ASC NULLS FIRST' for n, d in keys)
    return keys + [('id', topk.MIN)], rng.choice([1, 7, 64, 401, 1000, 3000]), order + ', id'


def top_k_plan(keys, limit):
    names = [n for n, _ in keys]
    cols = [pi.ResultCol(et.COLID[n], col(n).enc.bits(), n != 'id', varlen=col(n).enc.kind == 'var', enc=col(n).enc)
            for n in names]
    return topk.plan(et.OID, cols, [(k, d) for k, (_, d) in enumerate(keys)], limit)


def group_key(rng):
    """A computed group-by key (tree, sql): a CASE or a sum of narrow columns, few or many groups."""
    if rng.random() < 0.5:
        tree, sql = small_sum(rng)
    else:
        tree, sql, kind = projection(rng)
        if kind != 'int':
            tree, sql = small_sum(rng)
    if not isinstance(tree, ENode):
        tree = ENode(pi.OPT_ADD, [tree, ev.k_int(0, 8)], I8)
    if rng.random() < 0.5:
        # Few groups: the key modulo a small number (NULL stays NULL).
        m = rng.choice([2, 7, 100])
        return ENode(pi.OPT_MOD, [tree, ev.k_int(m, 8)], I8), f'(({sql}) % {m})'
    return tree, sql


GROUP_PASSED = ['i4', 'i2', 'f8', 'id']   # summed, summed, counted, counted (never NULL)


def group_by_plan(key):
    """SELECT key, sum(i4), count(*), sum(i2), count(f8) FROM t GROUP BY key: an expression of
    every core computes the key and passes the columns on, then the spilling group-by."""
    outs = [key] + [col(n) for n in GROUP_PASSED]
    used = {c for n in GROUP_PASSED for c in [et.COLID[n]]} | columns_of(key)
    in_cols = [c for c in et.IN_COLS if c.colid in used]
    gcols = [pi.ResultCol(k + 1, o.enc.bits(), o.enc.nulls, varlen=o.enc.kind == 'var', padded=o.enc.kind == 'pvar',
                          enc=o.enc) for k, o in enumerate(outs)]
    return qf.spilling_group_by_plan(et.OID, None, gcols, 256, computed=(in_cols, outs),
                                     sc_size=max(32768, pad_size([key])))


# ------------------------------------------------------------------ test --

OK = (pi.QD_END_QUERY, pi.STATUS_OK)


class RandomCase(qf.QueryCase):
    """The base of the random checks: each query run on every node of each layout, the
    mismatches gathered and printed, the test failing on any."""
    WAIT = 120.0
    SEEDS = [int(x) for x in os.environ.get('VXL_RAND_SEEDS', '1,2,3').split(',')]
    COUNT = int(os.environ.get('VXL_RAND_COUNT', '40'))
    # (label, nodes, cores a node)
    LAYOUTS = (('-c 1', 1, 1), ('-c 4', 1, 4), ('3 nodes', 3, 4))

    def layouts(self, **node_kw):
        """Starts the nodes of each layout in turn (node_kw: more node arguments) and yields
        the layout; the nodes are stopped before the next."""
        for label, count, cores in self.LAYOUTS:
            self.start_nodes(count, cores=cores, **node_kw)
            yield label, count, cores
            for n in list(self.cluster):
                n.kill()

    def run_all(self, plan, scn=0):
        """Runs plan (a plan or its image) as the next query on every node: the ends and the
        result packets."""
        self.qid += 1
        image = plan.image() if hasattr(plan, 'image') else plan
        for h in self.hosts:
            h.send_query(self.qid, image, scn=scn)
        ends = [h.wait_end(self.qid, timeout=self.WAIT) for h in self.hosts]
        return [(e.kind, e.oid) for e in ends], [pk for h in self.hosts for pk in h.results(self.qid)]

    def one(self, plan, scn=0):
        """Runs plan on every node: the ends and the rows."""
        ends, pks = self.run_all(plan, scn)
        return ends, [r for pk in pks for r in pk.rows]

    def assert_no_mismatch(self, bad):
        for line in bad:
            print('MISMATCH', line, flush=True)
        self.assertEqual(bad, [])

    def basic_mismatches(self, label, count, scn, queries, wants):
        """Runs the filters, aggregates, top-k and group-bys of RandomChecks (queries: the four
        lists) at snapshot scn; the mismatches with wants (basic_wants)."""
        filters, aggs, tops, groups = queries
        want_f, want_a, want_t, want_g = wants
        bad = []
        for k, ((tree, s), want) in enumerate(zip(filters, want_f)):
            ends, rows = self.one(filter_plan(tree, ndpu=count), scn)
            got = sorted(r[0] for r in rows)
            if any(e != OK for e in ends) or got != want:
                bad.append(f'{label} filter {k}: ends {ends}, {len(got)} ids for {len(want)}, '
                           f'extra {sorted(set(got) - set(want))[:5]} missing {sorted(set(want) - set(got))[:5]}'
                           f'\n    WHERE {s}')
        for k, (((tree, s), al), want) in enumerate(zip(aggs, want_a)):
            ends, rows = self.one(aggregate_plan(tree, al), scn)
            got = qf.folded([tuple(agg_value(x, a) for x, a in zip(r, al)) for r in rows],
                            [(pi.AGG_SM if a[0] == pi.AGG_CO else a[0],) for a in al])
            got = [tuple(0 if g is None and a[0] == pi.AGG_CO else g for g, a in zip(got or [None] * len(al), al))]
            if any(e != OK for e in ends) or got != want:
                bad.append(f'{label} aggregates {k}: ends {ends}, {got} for {want}\n'
                           f'    SELECT {", ".join(a[3] for a in al)} FROM t WHERE {s}')
        for k, ((keys, limit, order), want) in enumerate(zip(tops, want_t)):
            ends, rows = self.one(top_k_plan(keys, limit), scn)
            # Each node gives its own first rows: the host takes the first of them all.
            rank = {i: j for j, i in enumerate(want)}
            got = sorted((r[-1] for r in rows), key=lambda i: rank.get(i, -1))[:limit]
            if any(e != OK for e in ends) or got != want[:limit]:
                first = next((j for j, (a, b) in enumerate(zip(got, want)) if a != b), None)
                bad.append(f'{label} top-k {k}: ends {ends}, {len(got)} ids for {len(want[:limit])}, first '
                           f'difference at {first}: {got[first:first + 3] if first is not None else ""} for '
                           f'{want[first:first + 3] if first is not None else ""}\n'
                           f'    ORDER BY {order} LIMIT {limit}')
        for k, ((tree, s), want) in enumerate(zip(groups, want_g)):
            ends, rows = self.one(group_by_plan(tree), scn)
            got = collections.Counter(qf.folded_groups([tuple(gs.signed(x) for x in r) for r in rows], 1,
                                                       [(pi.AGG_SM,)] * 4))
            if any(e != OK for e in ends) or got != want:
                bad.append(f'{label} group-by {k}: ends {ends}, {len(got)} groups for {len(want)}, extra '
                           f'{list(got - want)[:3]} missing {list(want - got)[:3]}\n    GROUP BY {s}')
        return bad


def basic_wants(oracle, queries, seen='TRUE'):
    """DuckDB's answers to RandomChecks' filters, aggregates, top-k and group-bys (queries: the
    four lists) over the rows where seen holds."""
    filters, aggs, tops, groups = queries
    return ([sorted(r[0] for r in oracle.run(f'SELECT id FROM t WHERE {seen} AND ({s})', ['int'])[0])
             for _, s in filters],
            [oracle.run(f'SELECT {", ".join(a[3] for a in al)} FROM t WHERE {seen} AND ({s})',
                        [a[4] for a in al])[0] for (_, s), al in aggs],
            [[r[0] for r in oracle.run(f'SELECT id FROM t WHERE {seen} ORDER BY {order}', ['int'])[0]]
             for _, _, order in tops],
            [collections.Counter(oracle.run(f'SELECT {s} AS key, sum(i4), count(*), sum(i2), count(f8) FROM t '
                                            f'WHERE {seen} GROUP BY key', ['int'] * 5)[0]) for _, s in groups])


class RandomChecks(RandomCase):
    FIRST_QID = 3000

    @classmethod
    def tables(cls):
        rows = table_rows()
        loaded = et.loader_table(rows)
        split = qf.by_partition(lambda r: r[0] // et.ROWS_PER_PART, {1: [list(range(et.PARTS + 1))],
                                                                       3: [[k] for k in range(et.PARTS)]})
        return [qf.Table('t', et.OID, loader_columns(), et.ORACLE_COLUMNS, loaded.rows, sql_rows=et.oracle_rows(rows),
                         split=split, rows_per_chunk=et.ROWS_PER_CHUNK, vb_size=et.VB_SIZE)]

    def test_random(self):
        oracle = self.reference()[0]
        filters, projs, aggs, tops, groups = [], [], [], [], []
        for seed in self.SEEDS:
            rng = random.Random(seed)
            filters += [pred(rng, rng.randint(1, 4)) for _ in range(self.COUNT)]
            projs += [projection(rng) for _ in range(self.COUNT)]
            tops += [top_k_query(rng) for _ in range(self.COUNT // 4)]
            groups += [group_key(rng) for _ in range(self.COUNT // 4)]
            aggs += [(pred(rng, rng.randint(0, 3)), aggregates(rng)) for _ in range(self.COUNT // 2)]
        basics = (filters, aggs, tops, groups)
        wants = basic_wants(oracle, basics)
        want_p = []
        for _, s, kind in projs:
            want_p.append(dict(oracle.run(f'SELECT id, {s} FROM t', ['int', kind])[0]))
        bad = []
        for label, count, cores in self.layouts(nwheap_mib=256):
            bad += self.basic_mismatches(label, count, 0, basics, wants)
            for k, ((tree, s, kind), want) in enumerate(zip(projs, want_p)):
                ends, rows = self.one(projection_plan([tree], ndpu=count))
                got = {r[0]: r[1] for r in rows}
                diff = [i for i in want if got.get(i, 'missing') != want[i]]
                if any(e != OK for e in ends) or len(rows) != len(want) or diff:
                    bad.append(f'{label} projection {k}: ends {ends}, {len(rows)} rows for {len(want)}, '
                               f'differ at {[(i, got.get(i), want[i]) for i in diff[:3]]}\n    {s}')
        self.assert_no_mismatch(bad)


# ------------------------------------------------------------------ joins --

JOIN_PAIRS = 4          # table pairs (build, probe) of (id, key, value)
JOIN_OID = 6601
JOIN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
JOIN_LOAD = [hc.IntegerColumn(8), qf.Narrowest((1, 2, 4, 8)), hc.IntegerColumn(8)]
SPLITS = [(1, 0), (2, 1), (4, 2), (6, 3), (16, 4)]


def join_rows(rng, id_base):
    """A side: some chunks of keys in a small range (narrow chunks), some of any 8-byte key
    near the extremes; NULLs in some chunks only; now and then no row at all."""
    if rng.random() < 0.1:
        return []
    rows, spread = [], rng.choice([3, 50, 1000])
    for c in range(rng.randint(1, 5)):
        nulls = rng.random() < 0.5
        wide = rng.random() < 0.3
        for i in range(rng.randint(1, 300)):
            if nulls and rng.random() < 0.1:
                key = None
            elif wide:
                key = rng.choice([-(1 << 63), (1 << 63) - 1, -(1 << 31) - 1, 1 << 40]) + rng.randrange(spread)
                key = max(-(1 << 63), min((1 << 63) - 1, key))
            else:
                key = rng.randrange(-spread, spread)
            rows.append((id_base + len(rows), key, rng.randrange(-99, 99)))
    return rows


def dealt(count, rows, nparts):
    """Row i on node i mod count, there in nparts partitions (those without a row left out)."""
    out = []
    for node in range(count):
        mine = rows[node::count]
        out.append([(p, mine[p::nparts]) for p in range(nparts) if mine[p::nparts]])
    return out


def join_kinds(build, probe):
    """join_kinds' joins, and the right semi outer join: each build row with a partner once as
    (key, value), each probe row without one as (NULL, id)."""
    bkeys = {b[1] for b in build if b[1] is not None}
    pkeys = {p[1] for p in probe if p[1] is not None}
    rso = ([(b[1], b[2]) for b in build if b[1] in pkeys] + [(None, p[0]) for p in probe if p[1] not in bkeys])
    return jk.joined(build, probe) + [('right semi outer', dict(proj=[('b', 2), ('b', 3)], semi=2, rso_map=[-1, 1]),
                                      rso)]


def join_tables(seed=11):
    rng = random.Random(seed)
    out = []
    for k in range(JOIN_PAIRS):
        for side in range(2):
            rows = join_rows(rng, side * 10**6)
            nparts = rng.randint(1, 3)
            out.append(qf.Table(None, JOIN_OID + 2 * k + side, JOIN_LOAD, [], rows,
                                split=lambda count, rows, n=nparts: dealt(count, rows, n),
                                rows_per_chunk=rng.choice([37, 150, 400]), vb_size=4096))
    return out


class JoinCase(RandomCase):
    """Random checks over the pairs of join_tables."""
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return join_tables(int(os.environ.get("VXL_RAND_JOIN_TABLES", "11")))

    def draws(self, tables):
        """Over every layout, seed and COUNT // 2 draws: (count, cores, seed, q, rng, build,
        probe, nparts, nbits), a random pair, its sides swapped now and then, and a split; rng
        goes on to draw the rest of the query."""
        for _, count, cores in self.layouts():
            for seed in self.SEEDS:
                rng = random.Random(seed)
                for q in range(self.COUNT // 2):
                    k = rng.randrange(JOIN_PAIRS)
                    build, probe = tables[2 * k], tables[2 * k + 1]
                    if rng.random() < 0.3:
                        build, probe = probe, build
                    yield (count, cores, seed, q, rng, build, probe) + tuple(rng.choice(SPLITS))


class RandomJoins(JoinCase):
    """Hash joins of random sides split by the key's hash, every kind, against the nested-loop
    join of join_kinds."""
    FIRST_QID = 5000

    def test_random_joins(self):
        tables = self.reference()[1]
        bad = []
        for count, cores, seed, q, rng, build, probe, nparts, nbits in self.draws(tables):
            planned, bucket_bits = rng.choice([(256, 6), (24, 3), (4096, 10), (3000, 10)])
            entry_bits = rng.choice([32, 32, 16, 8])
            kind, kw, want = rng.choice(join_kinds(build.rows, probe.rows))
            if count == 1:
                plan = jk.split_join(build.oid, probe.oid, JOIN_COLS, nparts, nbits, planned, bucket_bits,
                                     split_rels=(785, 786), entry_bits=entry_bits, **kw)
            else:
                # Both sides exchanged by the key's hash between the three nodes.
                plan = jx.exchange_join(3, probe_oid=probe.oid, build_oid=build.oid, cols=JOIN_COLS,
                                        planned_rows=planned, bucket_bits=bucket_bits, **kw)
            ends, rows = self.one(plan)
            got = [tuple(r) for r in rows]
            if (any(e != OK for e in ends)
                    or collections.Counter(got) != collections.Counter(want)):
                bad.append(f'{count} node(s) -c {cores} seed {seed} join {q}: {kind} of {build.oid} (build, '
                           f'{len(build.rows)} rows) and {probe.oid} ({len(probe.rows)} rows), split '
                           f'{nparts}/{nbits}, table {planned}/{bucket_bits}/{entry_bits}: ends '
                           f'{ends}, {len(got)} rows for {len(want)}')
        self.assert_no_mismatch(bad)


# -------------------------------------------------------------- group-bys --

# Group-by keys: integers of each width and sign, decimals at two exponents and two widths,
# DATE, a binary VARCHAR that pads with spaces, dictionary codes, DOUBLE; the SQL of each.
GBY_KEYS = list(INTS) + ['n2', 'n4', 'w2', 'x4', 'dt', 'ts', 'tm', 'sb', 'k', 'f8', 'f4']
GBY_KEY_SQL = {'sb': "rtrim(sb, ' ')"}
# Aggregate arguments: (SQL kind of SUM, SUM's result Enc or None where no SUM is taken).
GBY_ARGS = {**{n: ('int', Enc('dsb', 16, exp=0, nulls=True)) for n in INTS},
            'n2': ('dec', Enc('dsb', 16, exp=-2, nulls=True)), 'n4': ('dec', Enc('dsb', 16, exp=-4, nulls=True)),
            'dt': ('date', None), 'w2': ('dec', None), 'x4': ('dec', None), 'f8': ('float', None),
            'f4': ('float', None), 'ts': ('datetime', None), 'tm': ('time', None)}
# COUNT(*) as a string count over these (NULL rows counted too).
GBY_STRS = ['s', 'sb']
# How the group-by reads the table (granule, cores).
GBY_READS = [(pi.GRAN_CHUNK, pi.DDOP_ALL), (pi.GRAN_PART, pi.DDOP_ALL), (pi.GRAN_REL, pi.DDOP_ONE),
             (pi.GRAN_CHUNK, pi.DDOP_ONE)]
GBY_HT, GBY_SPILL, GBY_OUT, GBY_SPLIT = 771, 772, 773, 774


def gby_query(rng):
    """(keys, aggs [(op, column, result Enc, sql)]) of a random multi-key group-by."""
    keys = rng.sample(GBY_KEYS, rng.randint(1, 3))
    aggs = [(pi.AGG_CO, 'id', None, 'count(*)')]
    if rng.random() < 0.3:
        aggs.append((pi.AGG_COSTR, rng.choice(GBY_STRS), None, 'count(*)'))
    for _ in range(rng.randint(1, 4)):
        name = rng.choice(list(GBY_ARGS))
        kind, sum_enc = GBY_ARGS[name]
        ops = [pi.AGG_CO, pi.AGG_MN, pi.AGG_MX] + ([pi.AGG_SM] if sum_enc is not None else [])
        op = rng.choice(ops)
        if op == pi.AGG_CO:
            aggs.append((op, name, None, f'count({name})'))
        elif op == pi.AGG_SM:
            aggs.append((op, name, sum_enc, f'sum({name})' if kind == 'dec' else f'CAST(sum({name}) AS HUGEINT)'))
        else:
            aggs.append((op, name, col(name).enc, f"{'min' if op == pi.AGG_MN else 'max'}({name})"))
    return keys, aggs


def gby_plan(keys, aggs, buckets, split, read=GBY_READS[0], hash_fn=pi.HASH_CRC32, where=None):
    """The group-by of every core over t's chunks (split: over whole partitions of a software
    partitioning on the first key instead), its spilled rows grouped again by the node; every
    core's table goes to the host, which folds a key's rows of several tables. where: a
    predicate tree, a filter of the same task whose selected rows the first operator reads."""
    names = list(dict.fromkeys(keys + [a[1] for a in aggs]))
    in_cols = [pi.ResultCol(k + 1, col(n).enc.bits(), True, varlen=col(n).enc.kind == 'var', enc=col(n).enc)
               for k, n in enumerate(names)]
    # Column ids of the group-by's input: the partitioning's renumbered ones, or the table's.
    pos = {n: k + 1 if split else et.COLID[n] for k, n in enumerate(names)}
    ht = [pi.ResultCol(k + 1, c.width, True, c.varlen, c.padded, c.enc) for k, c in enumerate(in_cols[:len(keys)])]
    plan_aggs = []
    for op, name, enc, _ in aggs:
        r = pi.ResultCol(len(ht) + 1, 64 if enc is None else enc.bits(), True, enc=enc)
        ht.append(r)
        # id is never NULL: COUNT(*).
        plan_aggs.append((op, pos[name], name != 'id' and op != pi.AGG_COSTR, r))
    p = pi.ExprPlan()
    send = p.send_result([(GBY_HT, ht)], out_relid=GBY_OUT, is_base=0, vbsz=8192)
    first = []
    if where is not None:
        pcols = [c for c in et.IN_COLS if c.colid in columns_of(where)] or [col('id')]
        first = [p.filter(et.OID, pcols, where, out_relid=790, sc_size=pad_size([where]))]
    bits = None if where is None else 790
    src = [pi.ResultCol(et.COLID[n], c.width, True, c.varlen, c.padded, c.enc) for n, c in zip(names, in_cols)]
    if split:
        g = p.group_by(GBY_SPLIT, in_cols, list(range(1, len(keys) + 1)), plan_aggs, buckets, ht_relid=GBY_HT,
                       spill_relid=GBY_SPILL, hash_fn=pi.HASH_CRC32, is_base=0, overflow=True)
        s = p.software_partition((et.OID, src), [0], 4, out_relid=GBY_SPLIT, nbits=2, gather_by=bits)
        p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
        p.task(first + [s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    else:
        g = p.group_by(et.OID, src, [pos[n] for n in keys], plan_aggs, buckets, ht_relid=GBY_HT,
                       spill_relid=GBY_SPILL, radix=(0, buckets.bit_length() - 1), overflow=True, hash_fn=hash_fn,
                       gather_by=bits)
        p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task(first + [g], gran=read[0], ddop=read[1], op_strg=pi.STRG_DRAM)
    return p


def gby_value(x, enc):
    """A key or aggregate cell as DuckDB's answer reads (enc None: a 64-bit count)."""
    if x is None:
        return None
    if enc is not None and enc.kind == 'date':
        return node_value(x if isinstance(x, int) else int.from_bytes(x, 'little', signed=True), enc)
    if isinstance(x, (bytes, bytearray)) and (enc is None or enc.kind in ('int', 'dict')):
        x = int.from_bytes(x, 'little', signed=enc is None or enc.signed)
    if isinstance(x, (bytes, bytearray)):
        x = x.decode()
    if isinstance(x, str):
        return x.rstrip(' ')
    if isinstance(x, decimal.Decimal):
        return int(x) if enc is not None and enc.exp == 0 else x
    if isinstance(x, int) and (enc is None or enc.kind in ('int', 'dict')):
        w = 8 if enc is None else enc.width
        x %= 1 << 8 * w
        return x - (1 << 8 * w) if (enc is None or enc.signed) and x >> (8 * w - 1) else x
    return x


def gby_kind(name):
    return {'sb': 'str', 'dt': 'date', 'ts': 'datetime', 'tm': 'time', 'n2': 'dec', 'n4': 'dec', 'w2': 'dec',
            'x4': 'dec', 'f8': 'float', 'f4': 'float'}.get(name, 'int')


def gby_want(oracle, keys, aggs, where):
    """(SQL, DuckDB's groups) of gby_query's (keys, aggs) over the rows where says (None: all)."""
    ks = ', '.join(GBY_KEY_SQL.get(n, n) for n in keys)
    sql = f'SELECT {ks}, {", ".join(a[3] for a in aggs)} FROM t{"" if where is None else " WHERE " + where} GROUP BY {ks}'
    kinds = [gby_kind(n) for n in keys] + ['int' if a[0] in (pi.AGG_CO, pi.AGG_COSTR) else gby_kind(a[1]) for a in aggs]
    return sql, collections.Counter(oracle.run(sql, kinds)[0])


def gby_groups(rows, keys, aggs):
    """The groups of gby_plan's table rows from every core, folded as the host folds them."""
    encs = [col(n).enc for n in keys] + [a[2] for a in aggs]
    rows = [tuple(gby_value(x, e) for x, e in zip(r, encs)) for r in rows]
    folds = [(pi.AGG_CO if a[0] == pi.AGG_COSTR else a[0],) for a in aggs]
    return collections.Counter(qf.folded_groups(rows, len(keys), folds))


class RandomGroupBys(RandomCase):
    """Group-bys of one to three keys of mixed types with COUNT(*), COUNT, SUM, MIN and MAX, on
    tables of few buckets so that most keys spill and are grouped again, straight over the
    chunks or over a software partitioning, against DuckDB."""
    FIRST_QID = 7000

    @classmethod
    def tables(cls):
        return RandomChecks.tables()


    def test_random_group_bys(self):
        oracle = self.reference()[0]
        queries = []
        for seed in self.SEEDS:
            rng = random.Random(seed)
            queries += [(gby_query(rng), rng.choice([8, 32, 1024]), rng.random() < 0.4, rng.choice(GBY_READS),
                         rng.choice([pi.HASH_CRC32, pi.HASH_WYHASH64]),
                         pred(rng, rng.randint(0, 2)) if rng.random() < 0.4 else None) for _ in range(self.COUNT // 2)]
        # A filter's bits are gathered by chunk or by partition (a whole-relation read is refused).
        queries = [q[:5] + ((None,) if q[3][0] == pi.GRAN_REL and not q[2] else (q[5],)) for q in queries]
        wants = [gby_want(oracle, keys, aggs, None if where is None else where[1]) for (keys, aggs), *_, where in queries]
        bad = []
        for label, count, cores in self.layouts(nwheap_mib=256):
            for k, (((keys, aggs), buckets, split, read, hash_fn, where), (sql, want)) in enumerate(zip(queries, wants)):
                ends, rows = self.one(gby_plan(keys, aggs, buckets, split, read, hash_fn,
                                               None if where is None else where[0]))
                got = gby_groups(rows, keys, aggs)
                if any(e != OK for e in ends) or got != want:
                    bad.append(f'{label} group-by {k} ({buckets} buckets{", split" if split else f", read {read}"}, '
                               f'hash {hash_fn}): ends {ends}, '
                               f'{len(got)} groups for {len(want)}, extra {list(got - want)[:3]} missing '
                               f'{list(want - got)[:3]}\n    {sql}')
        self.assert_no_mismatch(bad)


# ------------------------------------------------- joins, then group-by or top-k --

RING, JG_HT, JG_SPILL, JG_HT_OUT, JG_SPILL_OUT, JG_PART, JG_FIN = 761, 762, 763, 764, 765, 766, 767
JG_AGG_OPS = [pi.AGG_CO, pi.AGG_SM, pi.AGG_MN, pi.AGG_MX]


def ring_cols(width):
    return [pi.ResultCol(k + 1, 64, nullable=True) for k in range(width)]


def joined_then(build_oid, probe_oid, nparts, nbits, planned, bucket_bits, after, ring_rows, kw, ndpu=1):
    """The join of kind kw (both sides split by the key's hash; on ndpu nodes both exchanged
    between them by partition) into a DMEM ring of two tiles, read in the join's task by
    after(plan, ring columns): a group-by, a top-k or an aggregation."""
    p = pi.ScanPlan(ndpu=ndpu)
    strg = pi.STRG_DRAM if ndpu == 1 else pi.STRG_NETWORK
    buckets = 1 << bucket_bits
    width = len(kw['proj'])
    tasks = after(p, ring_cols(width))
    b = p.join_build(785, JOIN_COLS, [2], planned_rows=planned, bucket_bits=bucket_bits, buckets=buckets, is_base=0,
                     stbitpos=nbits, in_strg=strg)
    j = p.join_probe(786, JOIN_COLS, [(2, 2)], bucket_bits=bucket_bits, buckets=buckets, is_base=0, stbitpos=nbits,
                     out_relid=RING, out_strg=pi.STRG_DMEM, out_rows=ring_rows, n_tiles=2, in_strg=strg, **kw)
    for ops, extra in tasks[:-1]:
        p.task(ops, **extra)
    p.task([b, j, tasks[-1]], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, ip_strg=(strg, strg),
           op_strg=pi.STRG_DRAM, version=2)
    for oid, relid in ((build_oid, 785), (probe_oid, 786)):
        if ndpu == 1:
            split = p.software_partition((oid, JOIN_COLS), [1], nparts, out_relid=relid, nbits=nbits)
            p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        else:
            split = p.software_partition((oid, JOIN_COLS), [1], nparts, out_relid=relid, nbits=nbits,
                                         out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST)
            p.task([split], sdop=pi.SDOP_ALL_DPU, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK,
                   op_dest=pi.DEST_UCAST)
    return p


def ring_group_by(key, aggs, buckets, ring_rows):
    """after: GROUP BY ring column key with aggs [(op, ring column)], the table and the spilled
    rows sent to the host."""
    def after(p, cols):
        ht = [pi.ResultCol(1, 64, True)] + [pi.ResultCol(k + 2, 64, True) for k in range(len(aggs))]
        s_ht = p.send_result([(JG_HT, ht)], out_relid=JG_HT_OUT, is_base=0, vbsz=4096)
        s_sp = p.send_result([(JG_SPILL, cols)], out_relid=JG_SPILL_OUT, is_base=0, vbsz=4096)
        g = p.group_by(RING, cols, [key], [(op, c, True) for op, c in aggs], buckets, ht_relid=JG_HT,
                       spill_relid=JG_SPILL, radix=(0, buckets.bit_length() - 1), op_tiles=1, tile_rows=ring_rows,
                       n_tiles=2, in_strg=pi.STRG_DMEM, is_base=0)
        one = dict(gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        return [([s_ht], one), ([s_sp], one), g]
    return after


def ring_top_k(keys, limit, ring_rows):
    """after: the first limit rows of the ring ordered by keys [(ring column index, direction)]."""
    def after(p, cols):
        t = p.top_k((RING, cols), keys, limit, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=ring_rows)
        return [t]
    return after


def ring_aggregate(aggs, ring_rows):
    """after: aggs [(op, ring column)] over the ring on every core; the final aggregation adds
    up the cores' rows on one."""
    def after(p, cols):
        plan_aggs = [(op, c, True) for op, c in aggs]
        out = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(len(aggs))]
        s = p.send_result([(JG_FIN, out)], is_base=0, vbsz=4096)
        fin = p.scalar_aggregation(JG_PART, out, qf.final_aggs(plan_aggs), out_relid=JG_FIN, is_base=0, idx=1,
                                   nftags=2)
        part = p.scalar_aggregation(RING, cols, plan_aggs, out_relid=JG_PART, idx=0, nftags=2, tile_rows=ring_rows,
                                    in_strg=pi.STRG_DMEM, is_base=0)
        return [([s], dict(gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)),
                ([fin], dict(gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)), part]
    return after


def model_groups(rows, key, aggs):
    out = {}
    for r in rows:
        st = out.setdefault(r[key - 1], [None] * len(aggs))
        for i, (op, c) in enumerate(aggs):
            v = r[c - 1]
            if op == pi.AGG_CO:
                st[i] = (st[i] or 0) + (v is not None)
            elif v is not None:
                st[i] = v if st[i] is None else st[i] + v if op == pi.AGG_SM else (min if op == pi.AGG_MN else max)(st[i], v)
    return collections.Counter((k,) + tuple(v) for k, v in out.items())


def model_order(rows, keys):
    """rows ordered by keys, NULLs first ascending and last descending."""
    out = list(rows)
    for c, d in reversed(keys):
        out.sort(key=lambda r: (r[c] is not None, r[c] if r[c] is not None else 0), reverse=d == topk.MAX)
    return out


class RandomJoinsThen(JoinCase):
    """Every hash-join kind over random sides, its rows read in the join's task through a ring
    by a group-by (COUNT, SUM, MIN, MAX of a ring column per another, NULL keys from the outer
    rows), a top-k or a scalar aggregation, on one node of 1 and of 4 cores (both sides split
    on the node) and on three (both exchanged), against a Python model of the join."""
    FIRST_QID = 8000

    def test_random_joins_then(self):
        tables = self.reference()[1]
        bad = []
        for count, cores, seed, q, rng, build, probe, nparts, nbits in self.draws(tables):
            if count > 1:
                # Exchanged: the partitions dealt round the nodes.
                nparts, nbits = jx.NPARTS, jx.PART_BITS
            planned, bucket_bits = rng.choice([(256, 6), (24, 3), (4096, 10)])
            ring_rows = rng.choice([16, 64, 256])
            kind, kw, want = rng.choice(join_kinds(build.rows, probe.rows))
            width = len(kw['proj'])
            shape = rng.random()
            if shape < 0.2:
                aggs = [(rng.choice(JG_AGG_OPS), rng.randrange(1, width + 1)) for _ in range(rng.randint(1, 4))]
                aggs = [(pi.AGG_CO if (op, c) == (pi.AGG_SM, 1) and 'semi outer' in kind else op, c)
                        for op, c in aggs]
                what = f'aggregates {aggs}'
                after = ring_aggregate(aggs, ring_rows)
            elif shape < 0.6:
                key = rng.randrange(1, width + 1)
                aggs = [(rng.choice(JG_AGG_OPS), rng.randrange(1, width + 1)) for _ in range(rng.randint(1, 3))]
                # A right semi outer join's first column is the key, near the 8-byte
                # extremes: its sum may leave the range (OUT_OF_RANGE).
                aggs = [(pi.AGG_CO if (op, c) == (pi.AGG_SM, 1) and 'semi outer' in kind else op, c)
                        for op, c in aggs]
                buckets = rng.choice([8, 64, 1024])
                what = f'group-by of column {key}, {aggs}, {buckets} buckets'
                after = ring_group_by(key, aggs, buckets, ring_rows)
            else:
                keys = [(c, rng.choice([topk.MAX, topk.MIN])) for c in rng.sample(range(width), width)]
                limit = rng.choice([1, 5, 100, 1000])
                what = f'top-k {keys} limit {limit}'
                after = ring_top_k(keys, limit, ring_rows)
            plan = joined_then(build.oid, probe.oid, nparts, nbits, planned, bucket_bits, after, ring_rows, kw,
                               ndpu=count)
            ends, pks = self.run_all(plan)
            if what.startswith('aggregates'):
                # A final stage over no partial rows sums no count: NULL, the host's 0.
                got = [tuple(0 if x is None and op == pi.AGG_CO else gs.signed(x) for x, (op, _) in zip(r, aggs))
                       for pk in pks for r in pk.rows]
                # A final row a node: the host folds them.
                got = [qf.folded(got, [(pi.AGG_SM if op == pi.AGG_CO else op,) for op, _ in aggs])]
                ok = got == [next(iter(model_groups([(0,) + tuple(r) for r in want], 1,
                                                    [(op, c + 1) for op, c in aggs])),
                                  (0,) + tuple(0 if op == pi.AGG_CO else None for op, _ in aggs))[1:]]
            elif 'group-by' in what:
                rows = [tuple(gs.signed(x) for x in r) for pk in pks if pk.rel_oid == JG_HT_OUT for r in pk.rows]
                for pk in pks:
                    if pk.rel_oid == JG_SPILL_OUT:
                        for r in pk.rows:
                            r = [gs.signed(x) for x in r]
                            rows.append((r[key - 1],) + tuple(int(r[c - 1] is not None) if op == pi.AGG_CO
                                                              else r[c - 1] for op, c in aggs))
                got = collections.Counter(qf.folded_groups(rows, 1, [(op,) for op, _ in aggs]))
                ok = got == model_groups(want, key, aggs)
            else:
                # Each core gives its own first rows, in order; the host takes the first
                # of them all. The rows are distinct, so the order is total.
                order = model_order(want, keys)
                rank = {r: i for i, r in enumerate(order)}
                got = [tuple(gs.signed(x) for x in r) for pk in pks for r in pk.rows]
                ok = (sorted(got, key=lambda r: rank.get(r, -1))[:limit] == order[:limit]
                      and len(got) <= limit * cores * count and all(r in rank for r in got))
            if any(e != OK for e in ends) or not ok:
                bad.append(f'{count} node(s) -c {cores} seed {seed} query {q}: {kind} of {build.oid} ({len(build.rows)} '
                           f'rows) and {probe.oid} ({len(probe.rows)}), split {nparts}/{nbits}, table '
                           f'{planned}/{bucket_bits}, ring {ring_rows}, {what}: ends {ends}'
                           f'{", got " + str(got)[:200] if what.startswith("aggregates") else ""}')
        self.assert_no_mismatch(bad)


# ------------------------------------------------ expressions of the case lists mixed --

def enc_sig(enc):
    return (enc.kind, enc.width, enc.signed, enc.exp, enc.maxw if enc.kind in ('var', 'pvar') else 0,
            enc.charset if enc.kind in ('var', 'pvar') else 0, enc.has_time)


def mixable_cases():
    """The projection cases with DuckDB's SQL and no status (string and date functions, casts,
    arithmetic), by result encoding; the filter cases of the same kind."""
    # A date moved by an interval is checked as DuckDB's date of years 1 to 9999, but the node
    # keeps year 0 (months and days are counted from 0000-01-01): this table's 0001-01-01 minus a
    # few months is such a date, which the e2e table never gives.
    cases = [c for c in discover()[0] if c.sql is None or 'BETWEEN 1 AND 9999' not in c.sql]
    by_enc = collections.defaultdict(list)
    for c in cases:
        if c.sql is not None and c.status is None and not c.filter and c.tree.enc.kind != 'bv':
            by_enc[enc_sig(c.tree.enc)].append(c)
    filters = [c for c in cases if c.sql is not None and c.status is None and c.filter]
    return by_enc, filters


def mixed_projection(rng, by_enc):
    """(tree, sql, enc): CASE WHEN a random predicate THEN one case ELSE another of its encoding."""
    sig = rng.choice(sorted(by_enc, key=repr))
    a, b = rng.choice(by_enc[sig]), rng.choice(by_enc[sig])
    c, sc = pred(rng, rng.randint(0, 2))
    enc = a.tree.enc
    out = Enc(enc.kind, enc.width, enc.signed, enc.exp, True, enc.dictwt, enc.maxw, enc.has_time, enc.charset)
    return (ENode(pi.OPT_CASE, [c, a.tree, b.tree], out), f'CASE WHEN {sc} THEN ({a.sql}) ELSE ({b.sql}) END', out,
            f'{a.name} / {b.name}')


def mixed_filter(rng, filters):
    """(tree, sql, names): a filter case AND / OR / XOR a random predicate or another case."""
    f = rng.choice(filters)
    g, sg = (rng.choice(filters).tree, None) if rng.random() < 0.3 else pred(rng, rng.randint(0, 2))
    if sg is None:
        other = next(c for c in filters if c.tree is g)
        sg, name = other.sql, other.name
    else:
        name = 'random'
    op, sop = rng.choice([(pi.OPT_AND, 'AND'), (pi.OPT_OR, 'OR'), (pi.OPT_XOR, '<>')])
    return ENode(op, [f.tree, g], BV), f'({f.sql}) {sop} ({sg})', f'{f.name} {sop} {name}'


def key_fold(x, enc):
    """A group key as its group is known: a string by its collation's weights, trailing spaces
    not compared; a float near enough."""
    if isinstance(x, str) and enc.kind in ('var', 'pvar'):
        return cs.weights(x, enc.charset).rstrip(' ')
    if isinstance(x, float) and enc.kind == 'float':
        # A cast may round its last bit otherwise than DuckDB's: the key to 6 or 12 digits.
        return float(f'{x:.{6 if enc.width == 4 else 12}g}')
    return x


def fold_groups(rows, enc):
    """Rows (key, sum, count, sum, count) added up by the folded key."""
    return collections.Counter(qf.summed_groups([(key_fold(r[0], enc),) + tuple(r[1:]) for r in rows]))


MIX_EXPR, MIX_INTER = 768, 769


def computed_top_k_plan(tree, direction, limit):
    """ORDER BY tree (direction), id LIMIT limit: an expression of every core computes the key
    beside id into a DRAM relation, a top-k of every core over it, then the node's own."""
    enc = tree.enc
    cols = [pi.ResultCol(1, enc.bits(), True, varlen=enc.kind == 'var', padded=enc.kind == 'pvar', enc=enc),
            pi.ResultCol(2, 32, enc=col('id').enc)]
    keys = [(0, direction), (1, topk.MIN)]
    p = pi.ExprPlan()
    final = p.top_k((MIX_INTER, cols), keys, limit, is_base=0)
    per_core = p.top_k((MIX_EXPR, cols), keys, limit, out_relid=MIX_INTER, out_strg=pi.STRG_DRAM, merge=0, is_base=0)
    used = columns_of(tree) | {et.COLID['id']}
    e = p.expression(et.OID, [c for c in et.IN_COLS if c.colid in used], [tree, col('id')], out_relid=MIX_EXPR,
                     tile_rows=256, sc_size=max(32768, pad_size([tree])))
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def model_ranked(values, enc, direction):
    """The ids of values (id -> key) in the top-k's order: NULLs first ascending and last
    descending, strings by their collation (padded with spaces), then the id ascending."""
    def cmp(a, b):
        (x, i), (y, j) = a, b
        if (x is None) != (y is None):
            r = -1 if x is None else 1
            r = r if direction == topk.MIN else -r
        elif x is None:
            r = 0
        elif enc.kind in ('var', 'pvar'):
            r = cs.collate(x, y, enc.charset)
        else:
            r = (x > y) - (x < y)
        if direction == topk.MAX and (x is not None and y is not None):
            r = -r
        return r or (i > j) - (i < j)
    return [i for _, i in sorted(((v, i) for i, v in values.items()), key=functools.cmp_to_key(cmp))]


class RandomMixes(RandomCase):
    """The expression cases of e2e_cases_*.py (string and date functions, casts) mixed: CASE WHEN
    a random predicate THEN one case ELSE another of its encoding, and filter cases joined with
    random predicates, over the table whose chunks change width and NULL flag, against DuckDB."""
    FIRST_QID = 9000
    BATCH = 8

    @classmethod
    def tables(cls):
        return RandomChecks.tables()


    def test_random_mixes(self):
        oracle = self.reference()[0]
        by_enc, filters = mixable_cases()
        projs, filts, keyed, ordered = [], [], [], []
        for seed in self.SEEDS:
            rng = random.Random(seed)
            projs += [mixed_projection(rng, by_enc) for _ in range(self.COUNT)]
            filts += [mixed_filter(rng, filters) for _ in range(self.COUNT // 2)]
            keyed += [rng.choice(rng.choice(list(by_enc.values()))) for _ in range(self.COUNT // 4)]
            # Top-k of some projections (not of floats, whose last bit may differ from DuckDB's).
            ordered += [(len(projs) - 1 - j, rng.choice([topk.MAX, topk.MIN]), rng.choice([1, 10, 300, 3000]))
                        for j in range(self.COUNT // 4) if projs[len(projs) - 1 - j][2].kind != 'float']
        want_p = [dict(oracle.run(f'SELECT id, {s} FROM t', ['int', oracle_kind(enc)])[0]) for _, s, enc, _ in projs]
        want_f = [sorted(r[0] for r in oracle.run(f'SELECT id FROM t WHERE {s}', ['int'])[0]) for _, s, _ in filts]
        want_g = [fold_groups(oracle.run(f'SELECT ({c.sql}) AS key, sum(i4), count(*), sum(i2), count(f8) FROM t '
                                         f'GROUP BY key', [oracle_kind(c.tree.enc)] + ['int'] * 4)[0], c.tree.enc)
                  for c in keyed]
        bad = []
        for label, count, cores in self.layouts(nwheap_mib=256):
            for k in range(0, len(projs), self.BATCH):
                batch = projs[k:k + self.BATCH]
                ends, rows = self.one(projection_plan([t for t, _, _, _ in batch], ndpu=count))
                for j, (tree, s, enc, names) in enumerate(batch):
                    want = want_p[k + j]
                    got = {r[0]: node_value(r[j + 1], enc) for r in rows}
                    diff = [i for i in want if i not in got or not same(got[i], want[i], enc)]
                    if any(e != OK for e in ends) or len(rows) != len(want) or diff:
                        bad.append(f'{label} projection {k + j} ({names}): ends {ends}, {len(rows)} rows for '
                                   f'{len(want)}, differ at {[(i, got.get(i), want[i]) for i in diff[:3]]}\n    {s}')
            for k, ((tree, s, names), want) in enumerate(zip(filts, want_f)):
                ends, rows = self.one(filter_plan(tree, ndpu=count))
                got = sorted(r[0] for r in rows)
                if any(e != OK for e in ends) or got != want:
                    bad.append(f'{label} filter {k} ({names}): ends {ends}, {len(got)} ids for {len(want)}, extra '
                               f'{sorted(set(got) - set(want))[:5]} missing {sorted(set(want) - set(got))[:5]}'
                               f'\n    WHERE {s}')
            for k, direction, limit in ordered:
                tree, sql, enc, names = projs[k]
                want = model_ranked(want_p[k], enc, direction)
                rank = {i: j for j, i in enumerate(want)}
                ends, rows = self.one(computed_top_k_plan(tree, direction, limit))
                # Each node gives its own first rows: the host takes the first of them all.
                got = sorted((r[1] for r in rows), key=lambda i: rank.get(i, -1))[:limit]
                if any(e != OK for e in ends) or got != want[:limit]:
                    first = next((j for j, (a, b) in enumerate(zip(got, want)) if a != b), None)
                    bad.append(f'{label} top-k of projection {k} ({names}, {"DESC" if direction == topk.MAX else "ASC"}'
                               f' LIMIT {limit}): ends {ends}, {len(got)} ids, first difference at {first}\n    {sql}')
            for k, (c, want) in enumerate(zip(keyed, want_g)):
                enc = c.tree.enc
                ends, rows = self.one(group_by_plan(c.tree))
                rows = [(node_value(r[0], enc),) + tuple(gs.signed(x) for x in r[1:]) for r in rows]
                got = fold_groups(rows, enc)
                if any(e != OK for e in ends) or got != want:
                    bad.append(f'{label} group-by {k} ({c.name}): ends {ends}, {len(got)} groups for {len(want)}, '
                               f'extra {list(got - want)[:3]} missing {list(want - got)[:3]}\n    GROUP BY {c.sql}')
        self.assert_no_mismatch(bad)


# ------------------------------------------------------------- snapshots --

BEFORE, LATE, AFTER, APPENDED, LATEST = 10, 20, 30, 40, 50
APPEND_ROWS, APPEND_CHUNK, APPEND_TX = 150, 100, 900
PLACES = {1: [list(range(et.PARTS + 1))], 3: [[k] for k in range(et.PARTS)]}


def appended_rows():
    """[(partition, rows)]: the rows a transaction appends to each full partition at APPENDED."""
    out = []
    for p, part in enumerate(et.make_rows(rows_per_part=APPEND_ROWS, seed=71)):
        for i, r in enumerate(part):
            r['id'] = 10000 + p * APPEND_ROWS + i
        out.append((p, part))
    return out


class UnitsTable(qf.Table):
    """t as a transaction table changed by row id (an 8-byte column after t's, the row's id):
    each chunk in three update units, the middle one (of any size, none included) born at LATE,
    the others at 1; born[id] is the snapshot a row is seen from. DuckDB's t holds the rows
    appended at APPENDED too (append() sends them)."""

    def __init__(self, rows):
        loaded = et.loader_table(rows)
        self.born = {}
        for r in rows:
            # The units of a chunk from its first row's id, so that every layout cuts them alike.
            first = r['id'] - r['id'] % et.ROWS_PER_CHUNK
            rng = random.Random(first)
            a = rng.randrange(et.ROWS_PER_CHUNK + 1)
            b = rng.randrange(a, et.ROWS_PER_CHUNK + 1)
            self.born[r['id']] = LATE if first + a <= r['id'] < first + b else 1
        split = qf.by_partition(lambda r: r[0] // et.ROWS_PER_PART, PLACES)
        self.appended = appended()
        for _, part in self.appended:
            self.born.update((r['id'], APPENDED) for r in part)
        every = rows + [r for _, part in self.appended for r in part]
        sql_rows = [t + (self.born[t[0]],) for t in et.oracle_rows(every)]
        super().__init__('t', et.OID, loader_columns() + [hc.IntegerColumn(8)],
                         et.ORACLE_COLUMNS + [orc.Column('born', 'INTEGER')], [r + (r[0],) for r in loaded.rows],
                         sql_rows=sql_rows, split=split, rows_per_chunk=et.ROWS_PER_CHUNK,
                         vb_size=et.VB_SIZE)

    def load(self, loader, parts, timeout):
        loader.begin_load(self.oid, pool=hc.POOL_TRANS, nlparts=1)
        unit = 0
        for pid, rows in parts:
            for c, at in enumerate(range(0, len(rows), et.ROWS_PER_CHUNK)):
                chunk_rows = rows[at:at + et.ROWS_PER_CHUNK]
                records, run = [], None
                for r in chunk_rows:
                    if run is None or run[0] != self.born[r[0]]:
                        run = [self.born[r[0]], 0]
                        records.append(run)
                    run[1] += 1
                chunk = hc.build_chunk(c + 1, self.columns, chunk_rows, self.vb_size)
                recs = []
                for scn, n in records:
                    unit += 1
                    recs.append(hc.ChangeRecord(unit, scn, n))
                loader.send(hc.ver_packet(self.oid, recs, chunk, hc.CHTY_APPEND, pid=pid)[0])
        loader.end_load(self.oid)
        loader.wait_response(self.oid, hc.RSP_LDD, timeout=timeout)

    def append(self, loaders, timeout):
        """One transaction appending the rows of appended_rows() at APPENDED, each partition's on
        the node that holds it, in chunks of APPEND_CHUNK rows, one update unit each."""
        places = PLACES[len(loaders)]
        for loader, mine in zip(loaders, places):
            loader.begin_update(self.oid, APPEND_TX)
            unit = 5000
            for p, part in self.appended:
                if p not in mine:
                    continue
                rows = [r + (r[0],) for r in et.loader_table(part).rows]
                for at in range(0, len(rows), APPEND_CHUNK):
                    unit += 1
                    chunk = hc.build_chunk(unit, self.columns, rows[at:at + APPEND_CHUNK], self.vb_size)
                    record = hc.ChangeRecord(unit, APPENDED, len(rows[at:at + APPEND_CHUNK]), txid=APPEND_TX)
                    loader.send(hc.ver_packet(self.oid, [record], chunk, hc.CHTY_APPEND, pid=mine.index(p))[0])
            loader.end_update(self.oid, APPEND_TX)
            loader.end_trans(APPEND_TX, APPENDED)
        for loader in loaders:
            loader.wait_response(self.oid, hc.RSP_UPDATED, timeout=timeout)


class RandomSnapshots(RandomCase):
    """The filters, aggregates, top-k and group-bys of RandomChecks, and RandomGroupBys'
    group-bys of several keys, over t loaded as a
    transaction table whose chunks hold a run of rows born late, then appended to by a
    transaction, read at a snapshot before the run, one after it and one after the append,
    against DuckDB's answer over the rows each sees."""
    FIRST_QID = 9500

    @classmethod
    def tables(cls):
        return [UnitsTable(rows())]

    def test_random_snapshots(self):
        oracle = self.reference()[0]
        born = self.table(et.OID).born
        self.assertTrue(0 < sum(b == LATE for b in born.values()) < len(born) / 2)
        filters, aggs, tops, groups, multi = [], [], [], [], []
        for seed in self.SEEDS:
            rng = random.Random(seed)
            filters += [pred(rng, rng.randint(1, 3)) for _ in range(self.COUNT // 4)]
            tops += [top_k_query(rng) for _ in range(self.COUNT // 8)]
            groups += [group_key(rng) for _ in range(self.COUNT // 8)]
            aggs += [(pred(rng, rng.randint(0, 2)), aggregates(rng)) for _ in range(self.COUNT // 4)]
            multi += [(gby_query(rng), rng.choice([8, 1024]), rng.random() < 0.4,
                       rng.choice(GBY_READS[:2])) for _ in range(self.COUNT // 8)]
        basics = (filters, aggs, tops, groups)
        want = {scn: (basic_wants(oracle, basics, f'born <= {scn}'),
                      [gby_want(oracle, keys, al, f'born <= {scn}') for (keys, al), *_ in multi])
                for scn in (BEFORE, AFTER, LATEST)}
        bad = []
        for label, count, cores in self.layouts(nwheap_mib=256):
            self.table(et.OID).append(self.loaders, self.WAIT)
            for scn in (BEFORE, AFTER, LATEST):
                wants, want_m = want[scn]
                bad += self.basic_mismatches(f'{label} at {scn}', count, scn, basics, wants)
                for k, (((keys, al), buckets, split, read), (sql, w)) in enumerate(zip(multi, want_m)):
                    ends, rows = self.one(gby_plan(keys, al, buckets, split, read), scn)
                    got = gby_groups(rows, keys, al)
                    if any(e != OK for e in ends) or got != w:
                        bad.append(f'{label} at {scn} group-by of keys {k}: ends {ends}, {len(got)} groups for '
                                   f'{len(w)}, extra {list(got - w)[:3]} missing {list(w - got)[:3]}\n    {sql}')
        self.assert_no_mismatch(bad)


if __name__ == '__main__':
    for cls in (RandomChecks, RandomJoins, RandomGroupBys, RandomJoinsThen, RandomMixes, RandomSnapshots):
        if len(sys.argv) > 1:
            cls.SEEDS = [int(x) for x in sys.argv[1].split(',')]
        if len(sys.argv) > 2:
            cls.COUNT = int(sys.argv[2])
    unittest.main(argv=sys.argv[:1])
