"""Predicates at a filter's root and just below it, over nullable columns, for the end-to-end
expression test (see test_e2e_expressions.py); and trees of a few hundred nodes.

A filter's root writes straight into the filter's bit vector, which has no NULL bits: a row
whose predicate is NULL must come out as 0 there (three-valued logic selects only TRUE). Each
node kind that can be a root is run as one here over columns with NULLs, and XOR (against a
column without NULLs, the row id, so that one side is known where the other is NULL) also
below an AND, an OR, a CASE and another XOR, and with the constants TRUE, FALSE and NULL.

The deep trees: a chain of 200 ADD nodes and 40 nested CASEs (80 nodes), far below the plan
reader's depth bound, whose execution order names every node again."""

import datetime

import plan_image as pi
import expr_values as ev
from plan_image import Enc, ENode
from expr_values import k_bool, k_double, k_int, k_str
from e2e_case import Case
from e2e_table import col
from e2e_cases_strings import CI, BIN, ESCAPE, like_model

BV, BV_NOT_NULL = Enc('bv', nulls=True), Enc('bv')
I8 = Enc('int', 8, nulls=True)


def node(op, *args, enc=BV):
    return ENode(op, list(args), enc)


def gt(name, k, width=4):
    return node(pi.OPT_GT, col(name), k_int(k, width))


# The row id is never NULL: against it the other operand's NULL rows are the ones that differ.
# (A node a tree of its own each time: trees batched into one plan share none.)
def id_high():
    return gt('id', 1200)


ID_HIGH_SQL = 'id > 1200'


def xor_id_i4():
    return node(pi.OPT_XOR, id_high(), gt('i4', 0))


XOR_ID_I4_SQL = f'({ID_HIGH_SQL}) <> (i4 > 0)'


def add_chain(n):
    """n ADD nodes: i4 plus 1, i1, 3, i1, ... (odd constants, i1 between), and its SQL."""
    tree, sql = col('i4'), 'i4::BIGINT'
    for k in range(1, n + 1):
        if k % 2:
            tree, sql = ENode(pi.OPT_ADD, [tree, k_int(k, 8)], I8), f'{sql} + {k}'
        else:
            tree, sql = ENode(pi.OPT_ADD, [tree, col('i1')], I8), f'{sql} + i1'
    return tree, sql


def nested_cases(n):
    """n CASEs, each WHEN i2 < bound THEN its number ELSE the next; the innermost ELSE i2."""
    bounds = [-32768 + (65536 * (k + 1)) // (n + 1) for k in range(n)]
    tree, sql = col('i2'), 'i2'
    for k in reversed(range(n)):
        tree = ENode(pi.OPT_CASE, [node(pi.OPT_LT, col('i2'), k_int(bounds[k], 2)), k_int(k + 1, 8), tree], I8)
        sql = f'CASE WHEN i2 < {bounds[k]} THEN {k + 1} ELSE {sql} END'
    return tree, sql


LIKE_CI = 'LIKE under utf8mb4_general_ci matches by weight: É LIKE e'


def when(name, pred, sql=None, model=None, diff=None):
    """CASE WHEN pred THEN id ELSE -1: the CASE reads the condition's data bits, so a NULL row
    whose bit were 1 would take the id."""
    tree = ENode(pi.OPT_CASE, [pred, col('id'), k_int(-1)], Enc('int', 4, nulls=True))
    if model is not None:
        return Case(f'when_{name}', tree, model=lambda r: r['id'] if model(r) == 1 else -1, diff=diff)
    return Case(f'when_{name}', tree, sql=f'CASE WHEN {sql} THEN id ELSE -1 END')


# Every predicate kind below a CASE, its truth column with NULL bits.
BELOW_A_CASE = [
    when('gt_i4_const', gt('i4', 0), 'i4 > 0'),
    when('lt_i4_i8', node(pi.OPT_LT, col('i4'), col('i8')), 'i4 < i8'),
    when('near_i4_i8', node(pi.OPT_EQ, col('i4'), col('i8'), k_int(3)), 'i4 = i8 OR abs(i4::HUGEINT - i8) < 3'),
    when('near_f8_const', node(pi.OPT_LT, col('f8'), k_double(0.25), k_double(2.5)),
         'f8 < 0.25 AND NOT abs(f8 - 0.25) < 2.5'),
    when('gt_w2_const', node(pi.OPT_GT, col('w2'), ev.k_wide('1.5', 16, -2)), 'w2 > 1.5'),
    when('lt_w2_x4', node(pi.OPT_LT, col('w2'), col('x4')), 'w2 < x4'),
    when('gt_sb_const', node(pi.OPT_GT, col('sb'), k_str('b', charset=BIN)), "sb > 'b'"),
    when('ne_sb_s', node(pi.OPT_NE, col('sb'), col('s')), "rtrim(sb, ' ') <> rtrim(s, ' ')"),
    when('like_sb_const', node(pi.OPT_LIKE, col('sb'), k_str('%b%', charset=BIN), ESCAPE), "sb LIKE '%b%'"),
    when('not_like_sb_s', node(pi.OPT_NOT_LIKE, col('sb'), col('s'), ESCAPE), "sb NOT LIKE s ESCAPE '\\'"),
    when('like_s_sb', node(pi.OPT_LIKE, col('s'), col('sb'), ESCAPE),
         model=lambda r: like_model(r['s'], r['sb'], CI), diff=LIKE_CI),
    when('dt_ge_2000', node(pi.OPT_GE, col('dt'), ev.k_date(datetime.date(2000, 1, 1))), "dt >= DATE '2000-01-01'"),
    when('and', node(pi.OPT_AND, gt('i4', 0), gt('i2', 0, 2)), 'i4 > 0 AND i2 > 0'),
    when('or', node(pi.OPT_OR, gt('i4', 0), gt('i2', 0, 2)), 'i4 > 0 OR i2 > 0'),
    when('xor', node(pi.OPT_XOR, gt('i4', 0), gt('i2', 0, 2)), '(i4 > 0) <> (i2 > 0)'),
]

ADD_CHAIN, ADD_CHAIN_SQL = add_chain(200)
NESTED_CASES, NESTED_CASES_SQL = nested_cases(40)

CASES = [
    # ---- connectives at the root ----
    Case('xor_id_i4_root', xor_id_i4(), sql=XOR_ID_I4_SQL, filter=True),
    Case('xor_i4_i8_root', node(pi.OPT_XOR, gt('i4', 0), node(pi.OPT_LT, col('i8'), k_int(0, 8))),
         sql='(i4 > 0) <> (i8 < 0)', filter=True),
    Case('xor_true_root', node(pi.OPT_XOR, gt('i2', 0, 2), k_bool(True)), sql='(i2 > 0) <> TRUE', filter=True),
    Case('xor_false_root', node(pi.OPT_XOR, gt('i2', 0, 2), k_bool(False)), sql='(i2 > 0) <> FALSE', filter=True),
    Case('xor_id_true_root', node(pi.OPT_XOR, id_high(), k_bool(True)), sql=f'({ID_HIGH_SQL}) <> TRUE', filter=True),
    Case('xor_id_true_plain_root', node(pi.OPT_XOR, node(pi.OPT_GT, col('id'), k_int(1200), enc=BV_NOT_NULL),
                                        k_bool(True), enc=BV_NOT_NULL),
         sql=f'({ID_HIGH_SQL}) <> TRUE', filter=True),
    Case('xor_null_root', node(pi.OPT_XOR, id_high(), k_bool(None)), sql=f'({ID_HIGH_SQL}) <> NULL', filter=True),
    Case('or_f8_u2_root', node(pi.OPT_OR, node(pi.OPT_GT, col('f8'), k_double(0.0)),
                               node(pi.OPT_EQ, col('u2'), k_int(0, 2, False))),
         sql='f8 > 0 OR u2 = 0', filter=True),
    Case('or_null_root', node(pi.OPT_OR, gt('i2', 0, 2), k_bool(None)), sql='i2 > 0 OR NULL', filter=True),
    Case('and_null_root', node(pi.OPT_AND, gt('i4', 0), k_bool(None)), sql='i4 > 0 AND NULL', filter=True),
    Case('and_id_i4_root', node(pi.OPT_AND, id_high(), gt('i4', 0)), sql=f'{ID_HIGH_SQL} AND i4 > 0', filter=True),
    # ---- XOR below the root: its NULL rows read through its NULL bits ----
    Case('xor_below_and', node(pi.OPT_AND, xor_id_i4(), k_bool(True)), sql=f'({XOR_ID_I4_SQL}) AND TRUE',
         filter=True),
    Case('xor_below_or', node(pi.OPT_OR, xor_id_i4(), k_bool(False)), sql=f'({XOR_ID_I4_SQL}) OR FALSE',
         filter=True),
    Case('xor_of_xor', node(pi.OPT_XOR, xor_id_i4(), node(pi.OPT_LT, col('i1'), k_int(0, 1))),
         sql=f'({XOR_ID_I4_SQL}) <> (i1 < 0)', filter=True),
    Case('xor_id_i4', xor_id_i4(), sql=XOR_ID_I4_SQL),
    Case('case_when_xor', ENode(pi.OPT_CASE, [xor_id_i4(), col('i4'), col('i8')], I8),
         sql=f'CASE WHEN {XOR_ID_I4_SQL} THEN i4 ELSE i8 END'),
    # ---- comparisons at the root: with a NULL constant, NULL-safe, within a tolerance ----
    Case('eq_i4_null_root', node(pi.OPT_EQ, col('i4'), k_int(None)), sql='i4 = NULL', filter=True),
    Case('eq_const_null_root', node(pi.OPT_EQ, k_int(1), k_int(None)), sql='1 = NULL', filter=True),
    Case('nseq_i4_null_root', node(pi.OPT_NSEQ, col('i4'), k_int(None), enc=BV_NOT_NULL),
         sql='i4 IS NOT DISTINCT FROM NULL', filter=True),
    Case('nseq_i2_u2_root', node(pi.OPT_NSEQ, col('i2'), col('u2'), enc=BV_NOT_NULL),
         sql='i2 IS NOT DISTINCT FROM u2', filter=True),
    Case('near_i4_i8_root', node(pi.OPT_EQ, col('i4'), col('i8'), k_int(3)),
         sql='i4 = i8 OR abs(i4::HUGEINT - i8) < 3', filter=True),
    Case('ne_n2_w2_root', node(pi.OPT_NE, col('n2'), col('w2')), sql='n2 <> w2', filter=True),
    Case('isnotnull_f4_root', node(pi.OPT_NOT_NULL, col('f4'), enc=BV_NOT_NULL), sql='f4 IS NOT NULL',
         filter=True),
    # ---- strings at the root: LIKE, NOT LIKE, NULL-safe equality, IS NOT NULL ----
    Case('like_s_sb_root', node(pi.OPT_LIKE, col('s'), col('sb'), ESCAPE), filter=True,
         model=lambda r: like_model(r['s'], r['sb'], CI), diff=LIKE_CI),
    Case('not_like_sb_s_root', node(pi.OPT_NOT_LIKE, col('sb'), col('s'), ESCAPE),
         sql="sb NOT LIKE s ESCAPE '\\'", filter=True),
    Case('not_like_sb_const_root', node(pi.OPT_NOT_LIKE, col('sb'), k_str('%b%', charset=BIN), ESCAPE),
         sql="sb NOT LIKE '%b%'", filter=True),
    Case('nseq_sb_s_root', node(pi.OPT_NSEQ, col('sb'), col('s'), enc=BV_NOT_NULL),
         sql="rtrim(sb, ' ') IS NOT DISTINCT FROM rtrim(s, ' ')", filter=True),
    Case('isnotnull_ntxt_root', node(pi.OPT_NOT_NULL, col('ntxt'), enc=BV_NOT_NULL), sql='ntxt IS NOT NULL',
         filter=True),
    Case('xor_not_like_id', node(pi.OPT_XOR, node(pi.OPT_NOT_LIKE, col('sb'), k_str('%b%', charset=BIN), ESCAPE),
                                 id_high()),
         sql=f"(sb NOT LIKE '%b%') <> ({ID_HIGH_SQL})", filter=True),
    # ---- trees of a few hundred nodes ----
    Case('add_chain_200', ADD_CHAIN, sql=ADD_CHAIN_SQL),
    Case('nested_case_40', NESTED_CASES, sql=NESTED_CASES_SQL),
] + BELOW_A_CASE
