"""Numeric cases of the end-to-end expression test (see test_e2e_expressions.py): comparisons
(column with constant, column with column, constant with constant, within a tolerance, wide
decimals), AND / OR / XOR and IS [NOT] NULL, arithmetic across widths and signedness with
overflow and division by zero, narrow and wide decimals at full precision, casts, the math
functions, ROUND and TRUNCATE, CASE of numbers and the constant column.

DuckDB's SQL is the reference where it means what the node does; the rows where the node
follows its host database instead (overflow wraps and is reported, a math function without a
value gives NULL, DOUBLE to integer rounds half away from zero, decimal division truncates at
the result's exponent, ...) have a Python model and say so in diff."""

import decimal
import fractions
import math
import re

import plan_image as pi
from plan_image import Enc, EConst, ENode
from e2e_case import Case
from e2e_table import col, make_rows
from expr_values import (D, OPT_CAST_DECIMAL, OPT_CAST_DOUBLE, double_places, k_bool, k_double, k_dsb, k_float, k_int,
                         k_places, k_wide, trunc_div, wrap)

OK_DIV0 = pi.STATUS_DIVISION_BY_ZERO
OVERFLOW = pi.STATUS_OUT_OF_RANGE
OPT_MKCOL = 89


def bv(nulls=True):
    return Enc('bv', nulls=nulls)


def i(width, signed=True, nulls=True):
    return Enc('int', width, signed=signed, nulls=nulls)


def dsb(width, exp, nulls=True):
    return Enc('dsb', width, exp=exp, nulls=nulls)


DBL, FLT = Enc('float', 8, nulls=True), Enc('float', 4, nulls=True)


def node(op, *args, enc):
    return ENode(op, list(args), enc)


def on(*names):
    """A model of the named columns: NULL when any is NULL, else f of their values."""
    def wrap(f):
        return lambda r: None if any(r[n] is None for n in names) else f(*(r[n] for n in names))
    return wrap


def dec_div(a, b, exp, mod=False):
    """Decimal DIV (MOD) cut at the result exponent: the quotient truncated toward zero, the
    remainder with the dividend's sign."""
    if b == 0:
        return None
    ctx = decimal.Context(prec=200, rounding=decimal.ROUND_DOWN)
    q = ctx.divide_int(a, b) if mod else ctx.divide(a, b)
    if mod:
        q = ctx.subtract(a, ctx.multiply(b, q))
    return q.quantize(D(10) ** exp, rounding=decimal.ROUND_DOWN, context=ctx)


def unsigned_image(x, width):
    return x % (1 << 8 * max(width, 4))


GREATEST_NULL = 'GREATEST and LEAST are NULL when an argument is NULL (DuckDB skips NULL arguments)'
DBL_MAX = 1.7976931348623157e308


DECIMAL_AS_DOUBLE = ('a DECIMAL taken to DOUBLE is its value rounded once, from Python\'s fractions (DuckDB '
                     'converts its stored integer and divides by 10^scale, rounding twice)')


def via_double(d):
    """A decimal as the node reads it in DOUBLE: its value rounded once (Python's int division
    rounds correctly). Its stored integer rounded to DOUBLE and then divided by 10^scale rounds
    twice, which past 2^53 misses the last bit."""
    return float(fractions.Fraction(d))


def wide_double(d):
    """A wide decimal's value rounded once to DOUBLE (Python's int division rounds correctly)."""
    return float(fractions.Fraction(d))


WIDE_AS_DOUBLE = ('a wide DECIMAL beside a FLOAT or DOUBLE is its value rounded once to DOUBLE (DuckDB rounds '
                  'its integer, then divides by 10^scale)')


def _rounded_twice_apart():
    """The DOUBLE of the first w2 value whose stored integer rounded to DOUBLE and then divided by
    10^scale lands on another DOUBLE than the value rounded once."""
    for part in make_rows():
        for r in part:
            v = r['w2']
            if v is not None and float(int(v.scaleb(2))) / 100.0 != wide_double(v):
                return wide_double(v)
    raise AssertionError('no w2 value tells the two roundings apart')


W2_ROUNDED = _rounded_twice_apart()

WIDE = k_wide('-12345678901234567890123.45', 16, -2)
WIDE4 = k_wide('98765432109876543210987654321.0001', 32, -4)

MIN_BY_M1 = ('signed minimum DIV -1 in its own width: the low bits, OUT_OF_RANGE unless NULL (DuckDB fails or '
             'widens)')


def M1(width, name='u1'):
    """-1 in every row, NULL where column name is: (name * 0) - 1 as an integer of width bytes."""
    return node(pi.OPT_SUB, node(pi.OPT_MUL, col(name), k_int(0, width), enc=i(width)), k_int(1, width),
                enc=i(width))


def MIN_AT_NULL(width):
    """(2^(w-2) DIV u1) + min of the signed type of width bytes: NULL where u1 is NULL or 0 (a zero
    divisor), whose slot holds 0 and so the minimum; min + a positive quotient elsewhere."""
    bits = 8 * width
    return node(pi.OPT_ADD, node(pi.OPT_DIV, k_int(2**(bits - 2), width), col('u1'), enc=i(width)),
                k_int(-2**(bits - 1), width), enc=i(width))


CASES = [
    # ---- comparisons: column with constant (bvflt), as filters and as truth values ----
    Case('lt_i1_const', node(pi.OPT_LT, col('i1'), k_int(-5, 1), enc=bv()), sql='i1 < -5', filter=True),
    Case('ge_u8_const', node(pi.OPT_GE, col('u8'), k_int(2**63, 8, False), enc=bv()), sql='u8 >= 9223372036854775808',
         filter=True),
    Case('ne_i2_const', node(pi.OPT_NE, col('i2'), k_int(0, 2), enc=bv()), sql='i2 <> 0'),
    # the type's minimum as the constant: no row is below it, every one at or above it
    Case('lt_i8_min', node(pi.OPT_LT, col('i8'), k_int(-2**63, 8), enc=bv()), sql='i8 < -9223372036854775808',
         filter=True),
    Case('ge_i8_min', node(pi.OPT_GE, col('i8'), k_int(-2**63, 8), enc=bv()), sql='i8 >= -9223372036854775808',
         filter=True),
    Case('lt_u4_zero', node(pi.OPT_LT, col('u4'), k_int(0, 4, False), enc=bv()), sql='u4 < 0', filter=True),
    Case('ge_i2_min', node(pi.OPT_GE, col('i2'), k_int(-2**15, 2), enc=bv()), sql='i2 >= -32768'),
    Case('lt_i1_min_plus_one', node(pi.OPT_LT, col('i1'), k_int(-127, 1), enc=bv()), sql='i1 < -127', filter=True),
    Case('nseq_i4_null', node(pi.OPT_NSEQ, col('i4'), k_int(None), enc=bv(False)), sql='i4 IS NOT DISTINCT FROM NULL'),
    Case('le_f8_const', node(pi.OPT_LE, col('f8'), k_double(0.5), enc=bv()), sql='f8 <= 0.5::DOUBLE', filter=True),
    Case('gt_f4_double', node(pi.OPT_GT, col('f4'), k_double(1.1), enc=bv()), sql='f4::DOUBLE > 1.1::DOUBLE'),
    Case('eq_n2_const', node(pi.OPT_EQ, col('n2'), k_dsb('0', 8, -2), enc=bv()), sql='n2 = 0'),
    Case('gt_n4_const', node(pi.OPT_GT, col('n4'), k_dsb('12.3456', 8, -4), enc=bv()), sql='n4 > 12.3456',
         filter=True),
    Case('lt_u1_negative', node(pi.OPT_GT, col('u1'), k_int(-1, 1), enc=bv()), sql='u1 > -1'),
    # ---- column with column (bvflt_col_col) ----
    Case('lt_i4_i8', node(pi.OPT_LT, col('i4'), col('i8'), enc=bv()), sql='i4 < i8', filter=True),
    Case('eq_i1_i2', node(pi.OPT_EQ, col('i1'), col('i2'), enc=bv()), sql='i1 = i2'),
    Case('le_f4_f8', node(pi.OPT_LE, col('f4'), col('f8'), enc=bv()), sql='f4::DOUBLE <= f8'),
    Case('ge_u4_i4', node(pi.OPT_GE, col('u4'), col('i4'), enc=bv()),
         model=on('u4', 'i4')(lambda a, b: int(a >= unsigned_image(b, 4))),
         diff='UB4 against SB4: the signed value is read as its unsigned image (DuckDB compares values)'),
    Case('nseq_i2_u2', node(pi.OPT_NSEQ, col('i2'), col('u2'), enc=bv(False)), sql='i2 IS NOT DISTINCT FROM u2'),
    Case('ne_n2_n4', node(pi.OPT_NE, col('n2'), col('n4'), enc=bv()), sql='n2 <> n4', filter=True),
    # ---- a narrow decimal against a FLOAT or DOUBLE: the two values compared in DOUBLE (the
    # floating side is no integer to scale: 0.00 = 0.5 and 0.3 > 0.25 must be false and true) ----
    Case('eq_n2_double', node(pi.OPT_EQ, col('n2'), k_double(0.5), enc=bv()), sql='n2 = 0.5::DOUBLE'),
    Case('lt_n2_double', node(pi.OPT_LT, col('n2'), k_double(0.5), enc=bv()), sql='n2 < 0.5::DOUBLE'),
    Case('gt_n2_double', node(pi.OPT_GT, col('n2'), k_double(-1.5), enc=bv()), sql='n2 > -1.5::DOUBLE',
         filter=True),
    Case('le_n4_float', node(pi.OPT_LE, col('n4'), k_float(12.25), enc=bv()), sql='n4 <= 12.25::DOUBLE',
         filter=True),
    Case('eq_f8_decimal', node(pi.OPT_EQ, col('f8'), k_dsb('0.5', 8, -2), enc=bv()), sql='f8 = 0.5'),
    Case('gt_f8_decimal', node(pi.OPT_GT, col('f8'), k_dsb('0.25', 8, -2), enc=bv()), sql='f8 > 0.25'),
    Case('ge_f4_decimal', node(pi.OPT_GE, col('f4'), k_dsb('-0.75', 8, -2), enc=bv()), sql='f4::DOUBLE >= -0.75',
         filter=True),
    Case('lt_n2_f8', node(pi.OPT_LT, col('n2'), col('f8'), enc=bv()), sql='n2::DOUBLE < f8'),
    Case('lt_f8_n2', node(pi.OPT_LT, col('f8'), col('n2'), enc=bv()), sql='f8 < n2::DOUBLE', filter=True),
    Case('ge_n4_f4', node(pi.OPT_GE, col('n4'), col('f4'), enc=bv()), sql='n4::DOUBLE >= f4::DOUBLE'),
    # DIV, MOD and CASE of narrow decimals into a DOUBLE work on the decimals' values (a CASE of
    # 0.01 is no 0.0, MOD 0.3 no division by zero); the value as the node reads it in DOUBLE.
    Case('mod_n2_double', node(pi.OPT_MOD, col('n2'), k_double(0.3), enc=DBL),
         model=on('n2')(lambda a: math.fmod(via_double(a), 0.3)), diff=DECIMAL_AS_DOUBLE),
    Case('div_n2_double', node(pi.OPT_DIV, col('n2'), k_double(2.0), enc=DBL),
         model=on('n2')(lambda a: via_double(a) / 2.0), diff=DECIMAL_AS_DOUBLE),
    Case('div_f8_n2', node(pi.OPT_DIV, col('f8'), col('n2'), enc=DBL), status=OK_DIV0,
         model=on('f8', 'n2')(lambda a, b: a / via_double(b) if b != 0 else None), diff=DECIMAL_AS_DOUBLE),
    Case('div_n2_n4_double', node(pi.OPT_DIV, col('n2'), col('n4'), enc=DBL), status=OK_DIV0,
         model=on('n2', 'n4')(lambda a, b: via_double(a) / via_double(b) if b != 0 else None),
         diff=DECIMAL_AS_DOUBLE),
    Case('case_n2_f8', node(pi.OPT_CASE, node(pi.OPT_GT, col('id'), k_int(1200), enc=bv(False)), col('n2'), col('f8'),
                            enc=DBL),
         model=lambda r: r['f8'] if r['id'] <= 1200 else None if r['n2'] is None else via_double(r['n2']),
         diff=DECIMAL_AS_DOUBLE),
    Case('case_n4_n2', node(pi.OPT_CASE, node(pi.OPT_GT, col('id'), k_int(1200), enc=bv(False)), col('n4'), col('n2'),
                            enc=DBL),
         model=lambda r: (lambda v: None if v is None else via_double(v))(r['n4'] if r['id'] > 1200 else r['n2']),
         diff=DECIMAL_AS_DOUBLE),
    # ---- constant with constant (bvflt_const_const) ----
    Case('lt_const_const', node(pi.OPT_LT, k_int(3), k_int(5), enc=bv(False)), sql='3 < 5'),
    Case('eq_const_null', node(pi.OPT_EQ, k_int(1), k_int(None), enc=bv()), sql='1 = NULL'),
    # ---- within a tolerance (bvflt_fixed_double) ----
    Case('near_i4_i8', node(pi.OPT_EQ, col('i4'), col('i8'), k_int(3), enc=bv()),
         sql='i4 = i8 OR abs(i4::HUGEINT - i8) < 3'),
    Case('near_f8_const', node(pi.OPT_LT, col('f8'), k_double(0.25), k_double(2.5), enc=bv()),
         sql='f8 < 0.25 AND NOT abs(f8 - 0.25) < 2.5', filter=True),
    # ---- wide decimals (complex_dsb_bvflt, complex_dsb_bvflt_col_col) ----
    Case('gt_w2_const', node(pi.OPT_GT, col('w2'), WIDE, enc=bv()), sql='w2 > -12345678901234567890123.45',
         filter=True),
    Case('le_x4_const', node(pi.OPT_LE, col('x4'), WIDE4, enc=bv()), sql='x4 <= 98765432109876543210987654321.0001'),
    Case('lt_w2_x4', node(pi.OPT_LT, col('w2'), col('x4'), enc=bv()), sql='w2 < x4', filter=True),
    Case('eq_n2_w2', node(pi.OPT_NE, col('n2'), col('w2'), enc=bv()), sql='n2 <> w2'),
    # ---- a wide decimal against a FLOAT or DOUBLE: the decimal's value rounded once to DOUBLE,
    # whatever its exponent; W2_ROUNDED is one w2 value's, which a second rounding misses ----
    Case('gt_w2_double', node(pi.OPT_GT, col('w2'), k_double(-1.5e15), enc=bv()), sql='w2 > -1.5e15::DOUBLE',
         filter=True),
    Case('le_x4_double', node(pi.OPT_LE, col('x4'), k_double(2.5e20), enc=bv()), sql='x4 <= 2.5e20::DOUBLE'),
    Case('lt_w2_float', node(pi.OPT_LT, col('w2'), k_float(0.5), enc=bv()), sql='w2 < 0.5::DOUBLE', filter=True),
    Case('eq_w2_rounded', node(pi.OPT_EQ, col('w2'), k_double(W2_ROUNDED), enc=bv()),
         model=on('w2')(lambda a: int(wide_double(a) == W2_ROUNDED)), diff=WIDE_AS_DOUBLE),
    Case('ge_w2_rounded', node(pi.OPT_GE, col('w2'), k_double(W2_ROUNDED), enc=bv()),
         model=on('w2')(lambda a: int(wide_double(a) >= W2_ROUNDED)), diff=WIDE_AS_DOUBLE, filter=True),
    Case('eq_f8_wide', node(pi.OPT_EQ, col('f8'), k_wide('0.5', 16, -2), enc=bv()), sql='f8 = 0.5'),
    Case('gt_f8_wide', node(pi.OPT_GT, col('f8'), k_wide('123456.0001', 32, -4), enc=bv()), sql='f8 > 123456.0001',
         filter=True),
    Case('eq_f8_wide_integer', node(pi.OPT_EQ, col('f8'), k_wide('123456789', 16, 0), enc=bv()),
         sql='f8 = 123456789'),
    Case('lt_w2_f8', node(pi.OPT_LT, col('w2'), col('f8'), enc=bv()), sql='w2::DOUBLE < f8'),
    Case('ge_f4_x4', node(pi.OPT_GE, col('f4'), col('x4'), enc=bv()), sql='f4::DOUBLE >= x4::DOUBLE', filter=True),
    Case('ne_x4_f8', node(pi.OPT_NE, col('x4'), col('f8'), enc=bv()), sql='x4::DOUBLE <> f8'),
    Case('nseq_w2_f8', node(pi.OPT_NSEQ, col('w2'), col('f8'), enc=bv(False)),
         sql='w2::DOUBLE IS NOT DISTINCT FROM f8'),
    Case('eq_f8_null_wide', node(pi.OPT_EQ, col('f8'), k_wide(None, 16, -2), enc=bv()), sql='f8 = NULL'),
    # DIV, MOD and CASE of wide decimals into a DOUBLE, on the values rounded once.
    Case('div_w2_double', node(pi.OPT_DIV, col('w2'), k_double(4.0), enc=DBL),
         model=on('w2')(lambda a: wide_double(a) / 4.0), diff=WIDE_AS_DOUBLE),
    Case('div_f8_x4', node(pi.OPT_DIV, col('f8'), col('x4'), enc=DBL), status=OK_DIV0,
         model=on('f8', 'x4')(lambda a, b: a / wide_double(b) if b != 0 else None), diff=WIDE_AS_DOUBLE),
    Case('div_w2_n2_double', node(pi.OPT_DIV, col('w2'), col('n2'), enc=DBL), status=OK_DIV0,
         model=on('w2', 'n2')(lambda a, b: wide_double(a) / via_double(b) if b != 0 else None),
         diff=WIDE_AS_DOUBLE),
    Case('div_f8_wide_zero', node(pi.OPT_DIV, col('f8'), k_wide('0', 16, -2), enc=DBL), status=OK_DIV0,
         sql='f8 / NULL::DOUBLE'),
    Case('mod_w2_f4', node(pi.OPT_MOD, col('w2'), col('f4'), enc=DBL), status=OK_DIV0,
         model=on('w2', 'f4')(lambda a, b: None if b == 0 else math.fmod(wide_double(a), b)), diff=WIDE_AS_DOUBLE),
    Case('mod_x4_double', node(pi.OPT_MOD, col('x4'), k_double(0.3), enc=DBL),
         model=on('x4')(lambda a: math.fmod(wide_double(a), 0.3)), diff=WIDE_AS_DOUBLE),
    Case('case_w2_f8', node(pi.OPT_CASE, node(pi.OPT_GT, col('id'), k_int(1200), enc=bv(False)), col('w2'), col('f8'),
                            enc=DBL),
         model=lambda r: r['f8'] if r['id'] <= 1200 else None if r['w2'] is None else wide_double(r['w2']),
         diff=WIDE_AS_DOUBLE),
    Case('case_const_x4', node(pi.OPT_CASE, node(pi.OPT_GT, col('id'), k_int(1200), enc=bv(False)),
                               k_wide('0.0001', 32, -4), col('x4'), enc=DBL),
         model=lambda r: 0.0001 if r['id'] > 1200 else None if r['x4'] is None else wide_double(r['x4']),
         diff=WIDE_AS_DOUBLE),
    # ---- AND, OR, XOR of predicates and constants with their NULLs (bexpr) ----
    Case('and_preds', node(pi.OPT_AND, node(pi.OPT_GT, col('i4'), k_int(0), enc=bv()),
                           node(pi.OPT_LT, col('i1'), k_int(10, 1), enc=bv()), enc=bv()),
         sql='i4 > 0 AND i1 < 10', filter=True),
    Case('or_preds', node(pi.OPT_OR, node(pi.OPT_GT, col('f8'), k_double(0.0), enc=bv()),
                          node(pi.OPT_EQ, col('u2'), k_int(0, 2, False), enc=bv()), enc=bv()),
         sql='f8 > 0 OR u2 = 0'),
    Case('xor_preds', node(pi.OPT_XOR, node(pi.OPT_GT, col('i4'), k_int(0), enc=bv()),
                           node(pi.OPT_LT, col('i8'), k_int(0, 8), enc=bv()), enc=bv()),
         sql='(i4 > 0) <> (i8 < 0)'),
    Case('or_null_const', node(pi.OPT_OR, node(pi.OPT_GT, col('i2'), k_int(0, 2), enc=bv()), k_bool(None), enc=bv()),
         sql='i2 > 0 OR NULL'),
    Case('and_true_const', node(pi.OPT_AND, node(pi.OPT_LE, col('n2'), k_dsb('1', 8, -2), enc=bv()), k_bool(True),
                                enc=bv()), sql='n2 <= 1 AND TRUE', filter=True),
    # ---- IS NULL, IS NOT NULL (isnull, isnotnull) ----
    Case('isnull_i8', node(pi.OPT_IS_NULL, col('i8'), enc=bv(False)), sql='i8 IS NULL', filter=True),
    Case('isnotnull_f4', node(pi.OPT_NOT_NULL, col('f4'), enc=bv(False)), sql='f4 IS NOT NULL'),
    Case('isnull_w2', node(pi.OPT_IS_NULL, col('w2'), enc=bv(False)), sql='w2 IS NULL'),
    Case('isnotnull_sum', node(pi.OPT_NOT_NULL, node(pi.OPT_ADD, col('i1'), col('u1'), enc=i(4)), enc=bv(False)),
         sql='(i1 + u1) IS NOT NULL', filter=True),
    # ---- arithmetic: column with constant (bexpr_col_const) ----
    Case('add_i4_const', node(pi.OPT_ADD, col('i4'), k_int(7), enc=i(8)), sql='i4::BIGINT + 7'),
    Case('sub_u2_const', node(pi.OPT_SUB, col('u2'), k_int(-3, 2), enc=i(4)), sql='u2::INTEGER + 3'),
    Case('mul_i2_const', node(pi.OPT_MUL, col('i2'), k_int(1000), enc=i(8)), sql='i2::BIGINT * 1000'),
    Case('div_i4_const', node(pi.OPT_DIV, col('i4'), k_int(-7), enc=i(8)), sql='i4 // -7'),
    Case('mod_i8_const', node(pi.OPT_MOD, col('i8'), k_int(1000, 8), enc=i(8)), sql='i8 % 1000'),
    # Four-byte dividend, divisor and result: the reciprocal's four-lane loop, signs and NULLs.
    Case('mod_i4_const_i4', node(pi.OPT_MOD, col('i4'), k_int(3), enc=i(4)), sql='i4 % 3'),
    Case('div_i4_const_i4', node(pi.OPT_DIV, col('i4'), k_int(-7), enc=i(4)), sql='i4 // -7'),
    Case('greatest_i4_const', node(pi.OPT_GREATEST, col('i4'), k_int(7), enc=i(8)), model=on('i4')(lambda a: max(a, 7)),
         diff=GREATEST_NULL),
    Case('least_f8_const', node(pi.OPT_LEAST, col('f8'), k_double(-1.0), enc=DBL),
         model=on('f8')(lambda a: min(a, -1.0)),
         diff=GREATEST_NULL),
    Case('mul_i8_overflow', node(pi.OPT_MUL, col('i8'), k_int(1 << 40, 8), enc=i(8)), status=OVERFLOW,
         model=on('i8')(lambda a: wrap(a * (1 << 40))),
         diff='integer overflow: the row keeps the low 64 bits and the query reports OUT_OF_RANGE (DuckDB fails)'),
    Case('div_i4_zero', node(pi.OPT_DIV, col('i4'), k_int(0), enc=i(8)), status=OK_DIV0, sql='i4 // 0'),
    Case('add_f8_const', node(pi.OPT_ADD, col('f8'), k_double(0.125), enc=DBL), sql='f8 + 0.125::DOUBLE'),
    Case('mul_f4_const', node(pi.OPT_MUL, col('f4'), k_float(2.5), enc=FLT), sql='f4 * 2.5::FLOAT'),
    # ---- constant with column (bexpr_const_col) ----
    Case('sub_const_i2', node(pi.OPT_SUB, k_int(1000), col('i2'), enc=i(4)), sql='1000 - i2::INTEGER'),
    Case('div_const_i1', node(pi.OPT_DIV, k_int(1000), col('i1'), enc=i(4)), status=OK_DIV0, sql='1000 // i1'),
    Case('mod_const_u4', node(pi.OPT_MOD, k_int(-1000000, 8), col('u4'), enc=i(8)), status=OK_DIV0,
         sql='-1000000 % u4::BIGINT'),
    Case('sub_const_u8', node(pi.OPT_SUB, k_int(0, 8, False), col('u8'), enc=i(8, False)), status=OVERFLOW,
         model=on('u8')(lambda a: (-a) % 2**64),
         diff='UB8 below zero: the row keeps the low 64 bits and the query reports OUT_OF_RANGE (DuckDB fails)'),
    # ---- column with column (bexpr_col_col) ----
    Case('add_i1_i2', node(pi.OPT_ADD, col('i1'), col('i2'), enc=i(4)), sql='i1::INTEGER + i2'),
    Case('mul_i2_u2', node(pi.OPT_MUL, col('i2'), col('u2'), enc=i(8)), sql='i2::BIGINT * u2'),
    Case('add_u4_u8', node(pi.OPT_ADD, col('u4'), col('u8'), enc=i(8, False)), status=OVERFLOW,
         model=on('u4', 'u8')(lambda a, b: (a + b) % 2**64),
         diff='UB8 sum past 2^64: the row keeps the low 64 bits and the query reports OUT_OF_RANGE (DuckDB fails)'),
    Case('sub_i8_i4', node(pi.OPT_SUB, col('i8'), col('i4'), enc=i(8)), status=OVERFLOW,
         model=on('i8', 'i4')(lambda a, b: wrap(a - b)),
         diff='SB8 difference past 64 bits: the low 64 bits, OUT_OF_RANGE reported (DuckDB fails)'),
    Case('div_i4_i2', node(pi.OPT_DIV, col('i4'), col('i2'), enc=i(8)), status=OK_DIV0, sql='i4::BIGINT // i2'),
    Case('mod_i8_i1', node(pi.OPT_MOD, col('i8'), col('i1'), enc=i(8)), status=OK_DIV0, sql='i8 % i1'),
    Case('sub_f8_f4', node(pi.OPT_SUB, col('f8'), col('f4'), enc=DBL), sql='f8 - f4::DOUBLE'),
    Case('greatest_i2_u1', node(pi.OPT_GREATEST, col('i2'), col('u1'), enc=i(4)), model=on('i2', 'u1')(max),
         diff=GREATEST_NULL),
    # ---- integer DIV of a signed type's smallest value by -1 ----
    # In its own width (SB4 in 32 bits, SB8 in 64) the quotient does not fit: the row keeps the
    # low bits, as an ADD/SUB/MUL overflow does, and the query reports OUT_OF_RANGE, unless the
    # row is NULL. Column by constant and by a column of -1 (M1); the all-ones unsigned constant
    # and the constant on the left are among the edge cases (e2e_cases_edges).
    Case('div_i8_minus1', node(pi.OPT_DIV, col('i8'), k_int(-1, 8), enc=i(8)), status=OVERFLOW,
         model=on('i8')(lambda a: wrap(-a)), diff=MIN_BY_M1),
    Case('div_i4_minus1_i4', node(pi.OPT_DIV, col('i4'), k_int(-1), enc=i(4)), status=OVERFLOW,
         model=on('i4')(lambda a: wrap(-a, 32)), diff=MIN_BY_M1),
    Case('div_i8_m1col', node(pi.OPT_DIV, col('i8'), M1(8), enc=i(8)), status=OVERFLOW,
         model=on('i8', 'u1')(lambda a, _: wrap(-a)), diff=MIN_BY_M1),
    Case('div_i4_m1col_i4', node(pi.OPT_DIV, col('i4'), M1(4), enc=i(4)), status=OVERFLOW,
         model=on('i4', 'u1')(lambda a, _: wrap(-a, 32)), diff=MIN_BY_M1),
    # The neighbours that stay OK: a wider division, a narrower type, MOD.
    Case('div_i4_minus1_i8', node(pi.OPT_DIV, col('i4'), k_int(-1), enc=i(8)), sql='i4::BIGINT // -1'),
    Case('div_min4_const_i4_i8', node(pi.OPT_DIV, k_int(-2**31), col('i4'), enc=i(8)), status=OK_DIV0,
         sql='(-2147483648)::BIGINT // i4'),
    Case('div_i1_minus1_i1', node(pi.OPT_DIV, col('i1'), k_int(-1), enc=i(1)), model=on('i1')(lambda a: wrap(-a, 8)),
         diff='SB1 -128 DIV -1 into SB1: 128 wrapped to -128, status OK (DuckDB fails)'),
    Case('mod_i4_m1col_i4', node(pi.OPT_MOD, col('i4'), M1(4), enc=i(4)), model=on('i4', 'u1')(lambda a, _: 0),
         diff='MOD by -1 is 0, the SB4 minimum included'),
    # The smallest value by -1 in NULL rows only (MIN_AT_NULL: NULL where u1 is NULL or 0, its
    # slot then the minimum; never the minimum elsewhere): computed, not reported. The zero
    # divisor of MIN_AT_NULL gives the status.
    Case('div_nullmin8_minus1', node(pi.OPT_DIV, MIN_AT_NULL(8), k_int(-1, 8), enc=i(8)), status=OK_DIV0,
         model=on('u1')(lambda u: None if u == 0 else 2**63 - 2**62 // u), diff=MIN_BY_M1),
    Case('div_nullmin4_minus1_i4', node(pi.OPT_DIV, MIN_AT_NULL(4), k_int(-1), enc=i(4)), status=OK_DIV0,
         model=on('u1')(lambda u: None if u == 0 else 2**31 - 2**30 // u), diff=MIN_BY_M1),
    Case('div_nullmin8_m1col', node(pi.OPT_DIV, MIN_AT_NULL(8), M1(8, 'u2'), enc=i(8)), status=OK_DIV0,
         model=on('u1', 'u2')(lambda u, _: None if u == 0 else 2**63 - 2**62 // u), diff=MIN_BY_M1),
    # Constant on the left, by a column that is -1 in its NULL rows only (NULL where u1 is NULL or
    # 0, its slot then 0 - 1; positive elsewhere).
    Case('div_min8_const_nullm1', node(pi.OPT_DIV, k_int(-2**63, 8),
                                       node(pi.OPT_SUB, node(pi.OPT_DIV, k_int(2**62, 8), col('u1'), enc=i(8)),
                                            k_int(1, 8), enc=i(8)), enc=i(8)), status=OK_DIV0,
         model=on('u1')(lambda u: None if u == 0 else trunc_div(-2**63, 2**62 // u - 1)), diff=MIN_BY_M1),
    # ---- narrow decimals ----
    Case('add_n2_n4', node(pi.OPT_ADD, col('n2'), col('n4'), enc=dsb(8, -4)), sql='n2::DECIMAL(38,4) + n4'),
    Case('sub_n4_const', node(pi.OPT_SUB, col('n4'), k_dsb('0.0001', 8, -4), enc=dsb(8, -4)), sql='n4 - 0.0001'),
    Case('mul_n2_i1', node(pi.OPT_MUL, col('n2'), col('i1'), enc=dsb(8, -2)), sql='n2::DECIMAL(38,2) * i1'),
    # ---- wide decimals at full precision (complex_dsb_expr, complex_dsb_expr_divide) ----
    Case('mul_n2_n4', node(pi.OPT_MUL, col('n2'), col('n4'), enc=dsb(16, -6)), sql='n2::DECIMAL(38,2) * n4'),
    Case('add_w2_x4', node(pi.OPT_ADD, col('w2'), col('x4'), enc=dsb(32, -4)), sql='w2 + x4'),
    Case('mul_w2_i1', node(pi.OPT_MUL, col('w2'), col('i1'), enc=dsb(32, -2)), sql='w2 * i1'),
    Case('sub_const_w2', node(pi.OPT_SUB, WIDE, col('w2'), enc=dsb(32, -2)), sql='-12345678901234567890123.45 - w2'),
    Case('greatest_x4_w2', node(pi.OPT_GREATEST, col('x4'), col('w2'), enc=dsb(32, -4)), model=on('x4', 'w2')(max),
         diff=GREATEST_NULL),
    Case('div_w2_n2', node(pi.OPT_DIV, col('w2'), col('n2'), enc=dsb(32, -6)), status=OK_DIV0,
         model=on('w2', 'n2')(lambda a, b: dec_div(a, b, -6)),
         diff='DECIMAL division: exact, cut toward zero at the result exponent (DuckDB divides in DOUBLE)'),
    Case('mod_x4_const', node(pi.OPT_MOD, col('x4'), k_wide('7.5', 16, -2), enc=dsb(32, -4)), sql='x4 % 7.5'),
    Case('div_n4_const', node(pi.OPT_DIV, col('n4'), k_wide('3', 16, 0), enc=dsb(16, -8)),
         model=on('n4')(lambda a: dec_div(a, D(3), -8)),
         diff='DECIMAL division: exact, cut toward zero at the result exponent (DuckDB divides in DOUBLE)'),
    # ---- casts (cast_as_decimal, decimal_to_float, vlen_cast_to_double, cast_bv_to_int) ----
    Case('cast_i4_decimal', node(OPT_CAST_DECIMAL, col('i4'), k_int(14, 8), k_int(2, 8), enc=dsb(8, -2)),
         sql='i4::DECIMAL(12,2)'),
    Case('cast_n4_decimal', node(OPT_CAST_DECIMAL, col('n4'), k_int(20, 8), k_int(2, 8), enc=dsb(8, -2)),
         sql='n4::DECIMAL(18,2)'),
    Case('cast_n2_double', node(OPT_CAST_DOUBLE, col('n2'), enc=DBL), sql='n2::DOUBLE'),
    Case('cast_w2_double', node(OPT_CAST_DOUBLE, col('w2'), enc=DBL), sql='w2::DOUBLE'),
    Case('cast_i8_double', node(OPT_CAST_DOUBLE, col('i8'), enc=DBL), sql='i8::DOUBLE'),
    Case('cast_ntxt_double', node(OPT_CAST_DOUBLE, col('ntxt'), enc=DBL),
         model=lambda r: None if r['ntxt'] is None else text_to_double(r['ntxt']),
         diff='text to DOUBLE: its longest numeric prefix, 0 without one, the largest DOUBLE past it (DuckDB fails)'),
    # ---- the math functions (unary_math) ----
    Case('sqrt_f8', node(pi.OPT_SQRT, col('f8'), enc=DBL),
         model=on('f8')(lambda a: math.sqrt(a) if a >= 0 else None),
         diff='SQRT of a negative number is NULL (DuckDB fails)'),
    Case('ln_f8', node(pi.OPT_LOG, col('f8'), enc=DBL), model=on('f8')(lambda a: math.log(a) if a > 0 else None),
         diff='LN of zero or a negative number is NULL (DuckDB fails)'),
    Case('exp_i1', node(pi.OPT_EXP, node(pi.OPT_DIV, col('i1'), k_int(10), enc=DBL), enc=DBL), sql='exp(i1 / 10)'),
    Case('sin_n2', node(pi.OPT_SIN, col('n2'), enc=DBL), sql='sin(n2)'),
    Case('cos_i4', node(pi.OPT_COS, col('i4'), enc=DBL), sql='cos(i4)'),
    Case('atan_f4', node(pi.OPT_ATAN, col('f4'), enc=DBL), sql='atan(f4::DOUBLE)'),
    Case('acos_f8', node(pi.OPT_ACOS, col('f8'), enc=DBL),
         model=on('f8')(lambda a: math.acos(a) if -1 <= a <= 1 else None),
         diff='ACOS outside [-1, 1] is NULL (DuckDB fails)'),
    Case('log10_u4', node(pi.OPT_LOG10, col('u4'), enc=DBL),
         model=on('u4')(lambda a: math.log10(a) if a > 0 else None),
         diff='LOG10 of zero is NULL (DuckDB fails)'),
    Case('degrees_n4', node(pi.OPT_DEGREES, col('n4'), enc=DBL), sql='degrees(n4::DOUBLE)'),
    Case('abs_i8', node(pi.OPT_ABS, col('i8'), enc=i(8)), model=on('i8')(lambda a: wrap(abs(a))),
         diff='ABS of the most negative BIGINT keeps its stored value (DuckDB fails)'),
    Case('abs_n2', node(pi.OPT_ABS, col('n2'), enc=dsb(8, -2)), sql='abs(n2)'),
    Case('ceil_n2', node(pi.OPT_CEIL, col('n2'), enc=i(8)), sql='ceil(n2)::BIGINT'),
    Case('floor_n2', node(pi.OPT_FLOOR, col('n2'), enc=dsb(8, 0)), sql='floor(n2)'),
    # A stored number past 2^53 whose last digit DOUBLE cannot hold.
    Case('ceil_n2_past_double', node(pi.OPT_CEIL, k_dsb('99999999999999.01', 8, -2), enc=dsb(8, 0, False)),
         sql='ceil(99999999999999.01::DECIMAL(18,2))'),
    Case('floor_n2_past_double', node(pi.OPT_FLOOR, k_dsb('-99999999999999.01', 8, -2), enc=i(8, nulls=False)),
         sql='floor(-99999999999999.01::DECIMAL(18,2))::BIGINT'),
    Case('ceil_n4_small', node(pi.OPT_CEIL, node(pi.OPT_MOD, col('n4'), k_dsb('1000', 8, -4), enc=dsb(8, -4)),
                               enc=i(8)), sql='ceil(n4 % 1000)::BIGINT'),
    Case('floor_f8', node(pi.OPT_FLOOR, col('f8'), enc=DBL), sql='floor(f8)'),
    # ABS, CEIL and FLOOR of a wide decimal work on its limbs, into the plan's type; the other
    # functions, and any into a DOUBLE, read its value rounded once to DOUBLE.
    Case('abs_w2', node(pi.OPT_ABS, col('w2'), enc=dsb(16, -2)), sql='abs(w2)'),
    Case('ceil_w2', node(pi.OPT_CEIL, col('w2'), enc=dsb(16, 0)), sql='ceil(w2)'),
    Case('floor_w2', node(pi.OPT_FLOOR, col('w2'), enc=dsb(16, 0)), sql='floor(w2)'),
    Case('abs_x4', node(pi.OPT_ABS, col('x4'), enc=dsb(32, -4)), sql='abs(x4)'),
    Case('ceil_x4', node(pi.OPT_CEIL, col('x4'), enc=dsb(32, 0)), sql='ceil(x4)'),
    Case('floor_x4_16', node(pi.OPT_FLOOR, col('x4'), enc=dsb(16, 0)), sql='floor(x4)'),
    Case('abs_w2_gt', node(pi.OPT_GT, node(pi.OPT_ABS, col('w2'), enc=dsb(16, -2)), k_wide('1000', 16, -2), enc=bv()),
         sql='abs(w2) > 1000', filter=True),
    Case('floor_abs_x4', node(pi.OPT_FLOOR, node(pi.OPT_ABS, col('x4'), enc=dsb(32, -4)), enc=dsb(32, 0)),
         sql='floor(abs(x4))'),
    Case('ceil_w2_i8', node(pi.OPT_CEIL, col('w2'), enc=i(8)), status=OVERFLOW,
         model=on('w2')(lambda a: wrap(int(a.to_integral_value(rounding=decimal.ROUND_CEILING)))),
         diff='CEIL into a BIGINT that does not hold it: the low 64 bits, OUT_OF_RANGE (DuckDB fails)'),
    Case('ceil_x4_double', node(pi.OPT_CEIL, col('x4'), enc=DBL),
         model=on('x4')(lambda a: float(math.ceil(wide_double(a)))), diff=WIDE_AS_DOUBLE),
    Case('sin_w2', node(pi.OPT_SIN, col('w2'), enc=DBL), model=on('w2')(lambda a: math.sin(wide_double(a))),
         diff=WIDE_AS_DOUBLE),
    Case('sqrt_wide_const', node(pi.OPT_SQRT, k_wide('-12345678901234567890.25', 32, -2), enc=DBL),
         model=lambda r: None, diff='SQRT of a negative number is NULL (DuckDB fails)'),
    Case('log10_wide_const', node(pi.OPT_LOG10, k_wide('1000000000000000000000000.00', 16, -2), enc=DBL),
         sql='24.0::DOUBLE'),
    Case('sqrt_const', node(pi.OPT_SQRT, k_double(2.0), enc=DBL), sql='sqrt(2.0::DOUBLE)'),
    # ---- ROUND and TRUNCATE (binary_math_round, binary_math_truncate) ----
    Case('round_i4_m2', node(pi.OPT_RO, col('i4'), k_places(-2), enc=i(8)), sql='round(i4::BIGINT, -2)'),
    Case('trunc_i4_m1', node(pi.OPT_TR, col('i4'), k_places(-1), enc=i(8)),
         sql='(i4 // 10) * 10'),
    Case('round_n2_1', node(pi.OPT_RO, col('n2'), k_places(1), enc=dsb(8, -1)), sql='round(n2, 1)'),
    Case('trunc_n4_2', node(pi.OPT_TR, col('n4'), k_places(2), enc=dsb(8, -2)), sql='trunc(n4, 2)'),
    Case('round_f8_2', node(pi.OPT_RO, col('f8'), k_places(2), enc=DBL),
         model=on('f8')(lambda a: double_places(a, 2, True)),
         diff='ROUND of a DOUBLE: scaled by 10^d in double, halves away from zero (DuckDB rounds alike, '
              'its last bit may differ)'),
    Case('trunc_f8_1', node(pi.OPT_TR, col('f8'), k_places(1), enc=DBL),
         model=on('f8')(lambda a: double_places(a, 1, False)),
         diff='TRUNCATE of a DOUBLE: scaled by 10^d in double and cut (DuckDB has no TRUNCATE to places of a DOUBLE)'),
    Case('round_w2_0', node(pi.OPT_RO, col('w2'), k_places(0), enc=dsb(16, 0)), sql='round(w2, 0)'),
    Case('round_const', node(pi.OPT_RO, k_dsb('12.35'), k_places(1), enc=dsb(8, -1, False)), sql='round(12.35, 1)'),
    # ---- CASE of numbers (case, complex_dsb_case) and the constant column (mkcol) ----
    Case('case_i4_i8', node(pi.OPT_CASE, node(pi.OPT_GT, col('i2'), k_int(0, 2), enc=bv()), col('i4'), col('i8'),
                            enc=i(8)), sql='CASE WHEN i2 > 0 THEN i4 ELSE i8 END'),
    Case('case_f4null_f8', node(pi.OPT_CASE, node(pi.OPT_IS_NULL, col('f4'), enc=bv(False)), k_double(-1.0),
                               col('f8'), enc=DBL), sql='CASE WHEN f4 IS NULL THEN -1.0::DOUBLE ELSE f8 END'),
    Case('case_w2_x4', node(pi.OPT_CASE, node(pi.OPT_LT, col('i1'), k_int(0, 1), enc=bv()), col('w2'), col('x4'),
                            enc=dsb(32, -4)), sql='CASE WHEN i1 < 0 THEN w2::DECIMAL(38,4) ELSE x4 END'),
    Case('mkcol_int', node(OPT_MKCOL, k_int(42), enc=i(4, nulls=False)), sql='42'),
]


def _wide_constant_cases():
    """ABS, CEIL and FLOOR of wide constants at the widths' extremes, both signs, fractions that
    are and are not zero, NULL: Python's decimal (DuckDB holds no more than 38 digits)."""
    ops = {'abs': (pi.OPT_ABS, None), 'ceil': (pi.OPT_CEIL, decimal.ROUND_CEILING),
           'floor': (pi.OPT_FLOOR, decimal.ROUND_FLOOR)}
    max16, max32 = 10**36 - 1, 10**72 - 1
    values = [  # (name, significand, width, exponent, result width: None the operand's)
        ('max16', max16, 16, -2, None), ('min16', -max16, 16, -2, None), ('max32', max32, 32, -4, None),
        ('min32', -max32, 32, -4, None), ('half', -50, 16, -2, None), ('ninth', -1000000001, 16, -9, None),
        ('whole', -300, 16, -2, None), ('tiny', -1, 32, -40, 16), ('null', None, 16, -2, None)]
    cases = []
    with decimal.localcontext() as ctx:
        ctx.prec = 100  # the constants' significands exactly (the default keeps 28 digits)
        for vname, sig, width, exp, out in values:
            for oname, (op, rounding) in ops.items():
                value = None if sig is None else D(sig).scaleb(exp)
                if value is None:
                    want = None
                elif rounding is None:
                    want = abs(value)
                else:
                    want = value.to_integral_value(rounding=rounding)
                enc = dsb(out or width, exp if rounding is None else 0, nulls=sig is None)
                cases.append(Case(f'{oname}_wide_{vname}',
                                  node(op, k_wide(None if value is None else str(value), width, exp), enc=enc),
                                  model=lambda r, w=want: w, diff='a constant DECIMAL of more than 38 digits '
                                  '(DuckDB has none); the rest for the same kernels'))
    return cases


CASES += _wide_constant_cases()


def text_to_double(x):
    """The longest numeric prefix after leading white space, 0 without one."""
    m = re.match(r'[\t\n\v\f\r ]*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)', x)
    if not m:
        return 0.0
    x = float(m.group(1))
    return math.copysign(DBL_MAX, x) if math.isinf(x) else x



# The family each of these cases is there for (checked against the kernel lines of its query).
INTENDED = {
    'lt_i1_const': 'bvflt', 'lt_i4_i8': 'bvflt_col_col', 'lt_const_const': 'bvflt_const_const',
    'near_i4_i8': 'bvflt_fixed_double', 'near_f8_const': 'bvflt_fixed_double', 'gt_w2_const': 'complex_dsb_bvflt',
    'lt_w2_x4': 'complex_dsb_bvflt_col_col', 'and_preds': 'bexpr', 'xor_preds': 'bexpr', 'isnull_i8': 'isnull',
    'isnotnull_f4': 'isnotnull', 'add_i4_const': 'bexpr_col_const', 'sub_const_i2': 'bexpr_const_col',
    'add_i1_i2': 'bexpr_col_col', 'add_n2_n4': 'scale_dsb', 'add_w2_x4': 'complex_dsb_expr',
    'div_w2_n2': 'complex_dsb_expr_divide', 'cast_i4_decimal': 'cast_as_decimal', 'cast_n2_double': 'decimal_to_float',
    'cast_ntxt_double': 'vlen_cast_to_double', 'ne_i2_const': 'cast_bv_to_int', 'sqrt_f8': 'unary_math',
    'round_n2_1': 'binary_math_round', 'trunc_n4_2': 'binary_math_truncate', 'case_i4_i8': 'case',
    'case_w2_x4': 'complex_dsb_case', 'mkcol_int': 'mkcol', 'ceil_w2': 'complex_dsb_unary_math',
    'abs_x4': 'complex_dsb_unary_math', 'sin_w2': 'unary_math',
}
for _case in CASES:
    _case.families = (INTENDED[_case.name],) if _case.name in INTENDED else ()
