"""Edge cases of the expression kernels: statuses that must say exactly what happened (NULL rows
carry no overflow and no division by zero), ROUND and TRUNCATE to negative places, decimal
division and remainder of negative operands, padding to shorter lengths."""

import decimal
import math

import plan_image as pi
from plan_image import Enc, ENode
from e2e_case import Case
from e2e_table import col
import expr_values as ev
from expr_values import D, k_dsb, k_int, k_places, k_str, k_double, double_places, substr_model, trunc_div, wrap
from e2e_cases_numbers import dec_div, on
from e2e_cases_dates import DATE, DATETIME, YEAR, MONTH, WEEK, MICROSECOND, context, in_range

OK_DIV0 = pi.STATUS_DIVISION_BY_ZERO
OVERFLOW = pi.STATUS_OUT_OF_RANGE
BV = Enc('bv', nulls=True)
DBL, FLT = Enc('float', 8, nulls=True), Enc('float', 4, nulls=True)


def i(width, signed=True):
    return Enc('int', width, signed=signed, nulls=True)


def dsb(width, exp):
    return Enc('dsb', width, exp=exp, nulls=True)


def var(maxw):
    return Enc('var', maxw=maxw, nulls=True)


def node(op, *args, enc):
    return ENode(op, list(args), enc)


def small(name, enc, bound, width):
    """CASE WHEN -bound < name < bound THEN name END: NULL where the value is large."""
    cond = node(pi.OPT_AND, node(pi.OPT_GT, col(name), k_int(-bound, width), enc=BV),
                node(pi.OPT_LT, col(name), k_int(bound, width), enc=BV), enc=BV)
    return node(pi.OPT_CASE, cond, col(name), k_int(None, width), enc=enc)


def nonzero(name, width):
    """CASE WHEN name <> 0 THEN name END."""
    return node(pi.OPT_CASE, node(pi.OPT_NE, col(name), k_int(0, width), enc=BV), col(name), k_int(None, width),
                enc=i(width))


def months_added(t, n):
    """DATE_ADD of months as the host does it: years 0 to 9999, the day cut to the month's end."""
    period = t.year * 12 + t.month - 1 + n
    if not 0 <= period < 120000:
        return None
    y, m = divmod(period, 12)
    m += 1
    leap = y % 4 == 0 and (y % 100 != 0 or y % 400 == 0) and y != 0
    d = min(t.day, [31, 29 if leap else 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31][m - 1])
    if y == 0:
        return 'packed', ev.pack_datetime(0, m, d, t.hour, t.minute, t.second, t.microsecond)
    return t.replace(year=y, month=m, day=d)


def f32_or_inf(x):
    """x rounded to FLOAT, an infinity past its range."""
    try:
        return ev.f32(x)
    except OverflowError:
        return math.copysign(math.inf, x)


def small_f8():
    """CASE WHEN abs(f8) < 100 THEN f8 END."""
    cond = node(pi.OPT_AND, node(pi.OPT_GT, col('f8'), k_double(-100.0), enc=BV),
                node(pi.OPT_LT, col('f8'), k_double(100.0), enc=BV), enc=BV)
    return node(pi.OPT_CASE, cond, col('f8'), k_double(None), enc=DBL)


def null_slots_thousandths(width):
    """1.000 where i1 has a value, else NULL from i1 + 0.005 (its slot holding 0.005 or more)."""
    k = (lambda v: ev.k_wide(v, 16, -3)) if width == 16 else (lambda v: k_dsb(v, 8, -3))
    y = node(pi.OPT_ADD, col('i1'), k('0.005'), enc=dsb(width, -3))
    return node(pi.OPT_CASE, node(pi.OPT_NOT_NULL, col('i1'), enc=Enc('bv', nulls=False)), k('1.000'), y,
                enc=dsb(width, -3))


def pad_model(s, n, pad, left):
    """LPAD or RPAD as the host has it: cut to n characters, else filled with the pad; NULL
    when it must be filled and the pad is empty."""
    if len(s) >= n:
        return s[:n]
    if not pad:
        return None
    fill = (pad * n)[:n - len(s)]
    return fill + s if left else s + fill


def min_where_minus1(name, width):
    """CASE WHEN name = -1 THEN the type's smallest value ELSE name END."""
    return node(pi.OPT_CASE, node(pi.OPT_EQ, col(name), k_int(-1, width), enc=BV),
                k_int(-2**(8 * width - 1), width), col(name), enc=i(width))


def host_daynr(y, m, d):
    """The host's day number of a date (TO_DAYS), year 0 included (it has 365 days)."""
    n = 365 * y + 31 * (m - 1) + d
    if m <= 2:
        y -= 1
    else:
        n -= (m * 4 + 23) // 10
    century = int((int(y / 100) + 1) * 3 / 4)
    return n + int(y / 4) - century


def year_before_dt():
    """DATE_SUB(dt, INTERVAL 1 YEAR): year 0 for the dates of year 1."""
    return ENode(ev.OPT_DATESUB, [col('dt'), k_int(1), context(YEAR)], DATE)


def cast_clamped(v, p, scale):
    """CAST(v AS DECIMAL(p, scale)): v rounded half away from zero; a result of more than p
    digits (too many integer digits, or rounded up past them) gives the largest value of v's
    sign."""
    r = v.quantize(D(1).scaleb(-scale), rounding=decimal.ROUND_HALF_UP)
    top = (D(10) ** p - 1).scaleb(-scale)
    return top * (1 if v > 0 else -1) if abs(r) > top else r


def small_dec(name, bound):
    cond = node(pi.OPT_AND, node(pi.OPT_GT, col(name), k_dsb('-' + bound), enc=BV),
                node(pi.OPT_LT, col(name), k_dsb(bound), enc=BV), enc=BV)
    return node(pi.OPT_CASE, cond, col(name), k_dsb(None), enc=dsb(8, -2))


CASES = [
    # A row the CASE made NULL is no overflow, whatever its slot holds.
    Case('mul_small_i8_no_overflow', node(pi.OPT_MUL, small('i8', i(8), 1000, 8), k_int(1 << 40, 8), enc=i(8)),
         sql='CASE WHEN i8 > -1000 AND i8 < 1000 THEN i8 * 1099511627776 END'),
    Case('add_small_i4_no_overflow', node(pi.OPT_ADD, small('i4', i(4), 1000, 4), k_int(2**31 - 2000), enc=i(4)),
         sql='CASE WHEN i4 > -1000 AND i4 < 1000 THEN i4 + 2147481648 END'),
    Case('add_i4_i4_overflow', node(pi.OPT_ADD, col('i4'), col('i4'), enc=i(4)), status=OVERFLOW,
         model=on('i4')(lambda a: wrap(2 * a, 32)),
         diff='INTEGER overflow: the low 32 bits, OUT_OF_RANGE reported (DuckDB fails)'),
    Case('div_by_nonzero_i2', node(pi.OPT_DIV, col('i4'), nonzero('i2', 2), enc=i(8)), sql='i4::BIGINT // NULLIF(i2, 0)'),
    Case('mod_by_nonzero_i1', node(pi.OPT_MOD, col('i8'), nonzero('i1', 1), enc=i(8)), sql='i8 % NULLIF(i1, 0)'),
    Case('div_by_nonzero_f8', node(pi.OPT_DIV, col('f8'),
                                   node(pi.OPT_CASE, node(pi.OPT_NE, col('f8'), k_double(0.0), enc=BV), col('f8'),
                                        k_double(None), enc=Enc('float', 8, nulls=True)),
                                   enc=Enc('float', 8, nulls=True)),
         sql='f8 / NULLIF(f8, 0)'),
    Case('mul_small_n2_no_overflow', node(pi.OPT_MUL, small_dec('n2', '1000'), k_dsb('1000', 8, -2), enc=dsb(8, -4)),
         sql='CASE WHEN n2 > -1000 AND n2 < 1000 THEN n2 * 1000 END'),
    Case('add_small_n2_no_overflow', node(pi.OPT_ADD, small_dec('n2', '1000'), k_dsb('92233720368540000.00'),
                                          enc=dsb(8, -2)),
         sql='CASE WHEN n2 > -1000 AND n2 < 1000 THEN n2 + 92233720368540000.00 END'),
    # ---- ROUND and TRUNCATE to negative places ----
    Case('round_n2_m2', node(pi.OPT_RO, col('n2'), k_places(-2), enc=dsb(8, 0)), sql='round(n2, -2)'),
    Case('trunc_n4_m3', node(pi.OPT_TR, col('n4'), k_places(-3), enc=dsb(8, 0)),
         model=on('n4')(lambda a: (a / 1000).to_integral_value(rounding=decimal.ROUND_DOWN) * 1000),
         diff='TRUNCATE of a DECIMAL to negative places (DuckDB has none)'),
    Case('round_w2_m5', node(pi.OPT_RO, col('w2'), k_places(-5), enc=dsb(16, 0)), sql='round(w2, -5)'),
    Case('round_i8_m3', node(pi.OPT_RO, col('i2'), k_places(-3), enc=i(8)), sql='round(i2::BIGINT, -3)'),
    Case('trunc_i4_m3', node(pi.OPT_TR, col('i4'), k_places(-3), enc=i(8)), sql='(i4 // 1000) * 1000'),
    Case('round_f8_m3', node(pi.OPT_RO, col('f8'), k_places(-3), enc=Enc('float', 8, nulls=True)),
         model=on('f8')(lambda a: double_places(a, -3, True)), diff='ROUND of a DOUBLE in double'),
    Case('round_n4_3', node(pi.OPT_RO, col('n4'), k_places(3), enc=dsb(8, -3)), sql='round(n4, 3)'),
    # ---- decimal division and remainder of negative operands ----
    Case('div_n4_n2', node(pi.OPT_DIV, col('n4'), col('n2'), enc=dsb(16, -8)), status=OK_DIV0,
         model=on('n4', 'n2')(lambda a, b: dec_div(a, b, -8)), diff='DECIMAL division cut toward zero'),
    Case('mod_n4_n2', node(pi.OPT_MOD, col('n4'), col('n2'), enc=dsb(8, -4)), status=OK_DIV0,
         model=on('n4', 'n2')(lambda a, b: dec_div(a, b, -4, mod=True)), diff='DECIMAL MOD, NULL by zero'),
    Case('mod_n2_const_neg', node(pi.OPT_MOD, col('n2'), k_dsb('-7.25'), enc=dsb(8, -2)), sql='n2 % -7.25'),
    Case('div_n2_const_neg', node(pi.OPT_DIV, col('n2'), k_dsb('-0.03'), enc=dsb(16, -6)),
         model=on('n2')(lambda a: dec_div(a, D('-0.03'), -6)), diff='DECIMAL division cut toward zero'),
    Case('sub_n2_n4', node(pi.OPT_SUB, col('n2'), col('n4'), enc=dsb(8, -4)), sql='n2::DECIMAL(38,4) - n4'),
    # ---- padding to a shorter length ----
    Case('lpad_s_2', ENode(ev.OPT_LPAD, [col('s'), k_int(2), k_str('xy')], var(16)), sql="lpad(s, 2, 'xy')"),
    Case('rpad_s_1', ENode(ev.OPT_RPAD, [col('s'), k_int(1), k_str('é')], var(16)), sql="rpad(s, 1, 'é')"),
    Case('lpad_s_0', ENode(ev.OPT_LPAD, [col('s'), k_int(0), k_str('x')], var(16)), sql="lpad(s, 0, 'x')"),
    # ---- the most negative integer by -1 ----
    Case('mod_i8_minus1', node(pi.OPT_MOD, col('i8'), k_int(-1, 8), enc=i(8)), model=on('i8')(lambda a: 0), diff='any dividend by -1 leaves 0, the smallest too (DuckDB fails)'),
    Case('mod_i4_minus1', node(pi.OPT_MOD, col('i4'), k_int(-1), enc=i(4)), model=on('i4')(lambda a: 0), diff='any dividend by -1 leaves 0, the smallest too (DuckDB fails)'),
    Case('mod_min_by_i1', node(pi.OPT_MOD, k_int(-2**63, 8), col('i1'), enc=i(8)), status=OK_DIV0,
         model=on('i1')(lambda b: None if b == 0 else -2**63 - b * trunc_div(-2**63, b)), diff='DuckDB fails'),
    Case('mod_min_by_i4_i4', node(pi.OPT_MOD, k_int(-2**31), col('i4'), enc=i(4)), status=OK_DIV0,
         model=on('i4')(lambda b: None if b == 0 else -2**31 - b * trunc_div(-2**31, b)), diff='DuckDB fails'),
    # ---- GREATEST and LEAST of mixed signs ----
    Case('least_i1_i8', node(pi.OPT_LEAST, col('i1'), col('i8'), enc=i(8)), model=on('i1', 'i8')(min),
         diff='NULL when an argument is NULL'),
    Case('greatest_i4_u4', node(pi.OPT_GREATEST, col('i4'), col('u4'), enc=i(8)), model=on('i4', 'u4')(max),
         diff='NULL when an argument is NULL'),
    Case('least_n2_const_neg', node(pi.OPT_LEAST, col('n2'), k_dsb('-0.01'), enc=dsb(8, -2)),
         model=on('n2')(lambda a: min(a, D('-0.01'))), diff='NULL when an argument is NULL'),
    # ---- months and weeks across month ends ----
    Case('dt_minus_months_i4', ENode(ev.OPT_DATESUB, [col('dt'), node(pi.OPT_MOD, col('i4'), k_int(400), enc=i(4)),
                                                      context(MONTH)], DATE),
         sql=in_range('dt - to_months(i4 % 400)')),
    Case('ts_plus_months_i4', ENode(ev.OPT_DATEADD, [col('ts'), col('i4'), context(MONTH)], DATETIME),
         model=on('ts', 'i4')(lambda t, n: months_added(t, n)),
         diff='months reach back into year 0 (DuckDB goes on before it)'),
    Case('tsdiff_us_ts_dt', ENode(ev.OPT_TIMESTAMPDIFF, [col('ts'), col('dt'), context(MICROSECOND)], i(8)),
         sql="date_sub('microsecond', ts, CAST(dt AS TIMESTAMP))"),
    Case('tsdiff_weeks_dt_ts', ENode(ev.OPT_TIMESTAMPDIFF, [col('dt'), col('ts'), context(WEEK)], i(8)),
         sql="CAST(trunc(date_sub('second', CAST(dt AS TIMESTAMP), ts) / 604800) AS BIGINT)"),
    # ---- strings ----
    Case('substr_s_minus20', ENode(ev.OPT_SUBSTR, [col('s'), k_int(-20), k_int(3)], var(16)),
         model=lambda r: substr_model(r['s'], -20, 3), diff="SUBSTR from before the start gives ''"),
    Case('substr_sb_i1', ENode(ev.OPT_SUBSTR, [col('sb'), col('i1')], Enc('var', maxw=16, nulls=True,
                                                                          charset=ev.CHARSET_UTF8MB4_BIN)),
         model=lambda r: None if r['i1'] is None else substr_model(r['sb'], r['i1']),
         diff="SUBSTR from before the start gives ''"),
    Case('instr_sb_multibyte', ENode(ev.OPT_INSTR, [col('sb'), k_str('中', charset=ev.CHARSET_UTF8MB4_BIN)], i(8)),
         sql="instr(sb, '中')"),
    Case('lpad_sb_2_multibyte', ENode(ev.OPT_LPAD, [col('sb'), k_int(2), k_str('é', charset=ev.CHARSET_UTF8MB4_BIN)],
                                      Enc('var', maxw=16, nulls=True, charset=ev.CHARSET_UTF8MB4_BIN)),
         sql="lpad(sb, 2, 'é')"),
    # ---- floating results that are no longer finite ----
    Case('mul_f8_huge', node(pi.OPT_MUL, col('f8'), k_double(1e300), enc=DBL), status=OVERFLOW,
         model=on('f8')(lambda a: a * 1e300), diff='a product past the DOUBLE range: infinity, OUT_OF_RANGE'),
    Case('mul_f8_huge_small_rows', node(pi.OPT_MUL, small_f8(), k_double(1e300), enc=DBL),
         sql='CASE WHEN abs(f8) < 100 THEN f8 * 1e300 END'),
    Case('div_f8_tiny', node(pi.OPT_DIV, col('f8'), k_double(1e-300), enc=DBL),
         model=on('f8')(lambda a: a / 1e-300), diff='a quotient past the DOUBLE range: infinity with status OK'),
    Case('mul_f8_into_float', node(pi.OPT_MUL, col('f8'), k_double(1e30), enc=FLT), status=OVERFLOW,
         model=on('f8')(lambda a: f32_or_inf(ev.f32(a) * 1e30)), diff='FLOAT past its range: infinity, OUT_OF_RANGE'),
    Case('add_f4_f4_huge', node(pi.OPT_MUL, col('f4'), col('f4'), enc=FLT),
         model=on('f4')(lambda a: f32_or_inf(a * a)), diff='FLOAT product'),
    Case('sub_f8_col_col_huge', node(pi.OPT_SUB, node(pi.OPT_MUL, col('f8'), k_double(1e300), enc=DBL),
                                     node(pi.OPT_MUL, col('f8'), k_double(-1e300), enc=DBL), enc=DBL),
         status=OVERFLOW, model=on('f8')(lambda a: a * 1e300 - a * -1e300), diff='infinities, OUT_OF_RANGE'),
    # ---- operands and results brought to another exponent ----
    Case('add_small_i8_cent', node(pi.OPT_ADD, small('i8', i(8), 1000, 8), k_dsb('0.01'), enc=dsb(8, -2)),
         sql='CASE WHEN i8 > -1000 AND i8 < 1000 THEN i8 + 0.01 END'),
    Case('add_small_i8_col_col', node(pi.OPT_ADD, small('i8', i(8), 1000, 8), col('n4'), enc=dsb(8, -4)),
         sql='CASE WHEN i8 > -1000 AND i8 < 1000 THEN i8 + n4 END'),
    Case('mul_n2_cut', node(pi.OPT_MUL, col('n2'), k_dsb('-1.11'), enc=dsb(8, -2)),
         model=on('n2')(lambda a: (a * D('-1.11')).quantize(D('0.01'), rounding=decimal.ROUND_DOWN)),
         diff='a product brought to fewer digits is cut toward zero'),
    # A wide result brought to fewer digits reports that its value changed.
    Case('mul_n4_n2_cut', node(pi.OPT_MUL, col('n4'), col('n2'), enc=dsb(16, -3)), status=OVERFLOW,
         model=on('n4', 'n2')(lambda a, b: (a * b).quantize(D('0.001'), rounding=decimal.ROUND_DOWN)),
         diff='a wide product brought to fewer digits is cut toward zero and reports OUT_OF_RANGE'),
    Case('cast_small_i8_decimal', node(ev.OPT_CAST_DECIMAL, small('i8', i(8), 1000, 8), k_int(18, 8), k_int(2, 8),
                                       enc=dsb(8, -2)), sql='CASE WHEN i8 > -1000 AND i8 < 1000 THEN i8 END'),
    # NULL rows whose slots hold digits the cut drops: no status, as the rows that hold a value
    # lose nothing.
    Case('cut_null_slots_wide', node(pi.OPT_MUL, null_slots_thousandths(16), k_int(1), enc=dsb(16, -2)),
         sql='CASE WHEN i1 IS NOT NULL THEN 1 END'),
    Case('cut_null_slots_narrow', node(pi.OPT_MUL, null_slots_thousandths(8), k_int(1), enc=dsb(8, -2)),
         sql='CASE WHEN i1 IS NOT NULL THEN 1 END'),
    # ---- a constant divisor that the output type cannot hold as it is ----
    Case('div_i4_by_u4_max_into_i4', node(pi.OPT_DIV, col('i4'), k_int(2**32 - 1, 4, False), enc=i(4)),
         status=OVERFLOW, model=on('i4')(lambda a: wrap(-a, 32)),
         diff='4294967295 into INTEGER is -1, the division signed; -2^31 by it out of range'),
    Case('mod_i4_by_u4_max_into_i4', node(pi.OPT_MOD, col('i4'), k_int(2**32 - 1, 4, False), enc=i(4)),
         model=on('i4')(lambda a: 0), diff='4294967295 into INTEGER is -1, the division signed'),
    Case('div_i4_by_3_into_u4', node(pi.OPT_DIV, col('i4'), k_int(3, 4, False), enc=i(4, False)),
         model=on('i4')(lambda a: a % 2**32 // 3), diff='an unsigned division of the column read unsigned'),
    Case('div_i4_by_2_32_into_i4', node(pi.OPT_DIV, col('i4'), k_int(2**32, 8), enc=i(4)),
         model=on('i4')(lambda a: 0), diff='a divisor the output cannot hold divides in the wider type'),
    Case('div_i4_by_u128_into_i1', node(pi.OPT_DIV, col('i4'), k_int(128, 4, False), enc=i(1)),
         model=on('i4')(lambda a: wrap(a % 2**32 // 128, 8)), diff='unsigned 32-bit division, the low byte kept'),
    Case('mod_i4_by_u128_into_i1', node(pi.OPT_MOD, col('i4'), k_int(128, 4, False), enc=i(1)),
         model=on('i4')(lambda a: wrap(a % 2**32 % 128, 8)), diff='unsigned 32-bit division, the low byte kept'),
    Case('div_i8_by_u8_max_into_i8', node(pi.OPT_DIV, col('i8'), k_int(2**64 - 1, 8, False), enc=i(8)),
         status=OVERFLOW, model=on('i8')(lambda a: wrap(-a)),
         diff='18446744073709551615 into BIGINT is -1, the division signed; -2^63 by it out of range'),
    Case('div_i8_by_u8_max_into_u8', node(pi.OPT_DIV, col('i8'), k_int(2**64 - 1, 8, False), enc=i(8, False)),
         model=on('i8')(lambda a: a % 2**64 // (2**64 - 1)), diff='an unsigned division'),
    Case('mod_i8_by_u8_max_into_u8', node(pi.OPT_MOD, col('i8'), k_int(2**64 - 1, 8, False), enc=i(8, False)),
         model=on('i8')(lambda a: a % 2**64 % (2**64 - 1)), diff='an unsigned division'),
    # ---- an empty pad: nothing to fill with ----
    Case('lpad_s_empty_pad', ENode(ev.OPT_LPAD, [col('s'), k_int(5), k_str('')], var(20)),
         model=lambda r: None if r['s'] is None else pad_model(r['s'], 5, '', True),
         diff='LPAD with an empty pad is NULL where the string must grow (DuckDB: the string)'),
    Case('rpad_s_sb_pad', ENode(ev.OPT_RPAD, [col('s'), k_int(6), col('sb')], var(24)),
         model=lambda r: None if r['s'] is None or r['sb'] is None else pad_model(r['s'], 6, r['sb'], False),
         diff='RPAD with an empty pad is NULL where the string must grow (DuckDB fails)'),
    # ---- the smallest integer over -1 where the divisor is a column ----
    # A zero divisor of a tile whose -1 is out of range is outranked in the kernel's one status:
    # the divisors here are NULL where zero, so that every run (whatever its tiles) reports alike.
    Case('div_min_by_i4_into_i4', node(pi.OPT_DIV, k_int(-2**31), nonzero('i4', 4), enc=i(4)), status=OVERFLOW,
         model=on('i4')(lambda b: None if b == 0 else wrap(trunc_div(-2**31, b), 32)),
         diff='the quotient by -1 keeps its low 32 bits, out of range (DuckDB fails)'),
    Case('div_min_by_i8_into_i8', node(pi.OPT_DIV, k_int(-2**63, 8), nonzero('i8', 8), enc=i(8)), status=OVERFLOW,
         model=on('i8')(lambda b: None if b == 0 else wrap(trunc_div(-2**63, b))),
         diff='the quotient by -1 keeps its low 64 bits, out of range (DuckDB fails)'),
    Case('mod_min_by_i8_into_i8', node(pi.OPT_MOD, k_int(-2**63, 8), col('i8'), enc=i(8)), status=OK_DIV0,
         model=on('i8')(lambda b: None if b == 0 else -2**63 - b * trunc_div(-2**63, b)), diff='DuckDB fails'),
    Case('div_min_col_by_minus1_i4', node(pi.OPT_DIV, min_where_minus1('i4', 4), nonzero('i4', 4), enc=i(4)),
         status=OVERFLOW,
         model=on('i4')(lambda b: None if b == 0 else wrap(trunc_div(-2**31 if b == -1 else b, b), 32)),
         diff='the quotient by -1 keeps its low 32 bits, out of range (DuckDB fails)'),
    Case('mod_min_col_by_minus1_i4', node(pi.OPT_MOD, min_where_minus1('i4', 4), col('i4'), enc=i(4)),
         status=OK_DIV0, model=on('i4')(lambda b: None if b == 0 else 0), diff='DuckDB fails'),
    Case('div_min_col_by_minus1_i8', node(pi.OPT_DIV, min_where_minus1('i8', 8), nonzero('i8', 8), enc=i(8)),
         status=OVERFLOW,
         model=on('i8')(lambda b: None if b == 0 else wrap(trunc_div(-2**63 if b == -1 else b, b))),
         diff='the quotient by -1 keeps its low 64 bits, out of range (DuckDB fails)'),
    Case('mod_min_col_by_minus1_i8', node(pi.OPT_MOD, min_where_minus1('i8', 8), col('i8'), enc=i(8)),
         status=OK_DIV0, model=on('i8')(lambda b: None if b == 0 else 0), diff='DuckDB fails'),
    # ---- dates of year 0, which month and year arithmetic reach ----
    Case('to_days_year_before', ENode(ev.OPT_TO_DAYS, [year_before_dt()], i(4)),
         model=on('dt')(lambda d: host_daynr(d.year - 1, d.month, d.day if (d.month, d.day) != (2, 29) else 28)),
         diff='day numbers of year 0 (DuckDB has no year 0)'),
    Case('month_year_before', ENode(ev.OPT_EXMO, [year_before_dt()], i(4)), sql='month(dt)'),
    Case('year_year_before', ENode(ev.OPT_EXYR, [year_before_dt()], i(4)), sql='year(dt) - 1'),
    Case('day_year_before', ENode(ev.OPT_EXDY, [year_before_dt()], i(4)),
         sql="CASE WHEN month(dt) = 2 AND day(dt) = 29 THEN 28 ELSE day(dt) END"),
    # ---- a filter's predicate reports what its arithmetic met ----
    Case('filter_mul_overflow', node(pi.OPT_GT, node(pi.OPT_MUL, col('i8'), k_int(1 << 40, 8), enc=i(8)), k_int(0, 8),
                                     enc=BV), filter=True, status=OVERFLOW,
         model=lambda r: r['i8'] is not None and wrap(r['i8'] * (1 << 40)) > 0, diff='the wrapped product compared'),
    Case('filter_div_zero', node(pi.OPT_GT, node(pi.OPT_DIV, col('i4'), col('i2'), enc=i(8)), k_int(1, 8), enc=BV),
         filter=True, status=OK_DIV0, sql='i4::BIGINT // i2 > 1'),
    Case('filter_small_mul', node(pi.OPT_GT, node(pi.OPT_MUL, small('i8', i(8), 1000, 8), k_int(1 << 40, 8), enc=i(8)),
                                  k_int(0, 8), enc=BV), filter=True,
         sql='CASE WHEN i8 > -1000 AND i8 < 1000 THEN i8 * 1099511627776 END > 0'),
    Case('filter_f8_huge', node(pi.OPT_GT, node(pi.OPT_MUL, col('f8'), k_double(1e300), enc=DBL), k_double(0.0),
                                enc=BV), filter=True, status=OVERFLOW, sql='f8 > 0'),
    Case('filter_wide_cut', node(pi.OPT_GT, node(pi.OPT_MUL, col('n4'), col('n2'), enc=dsb(16, -3)),
                                 ev.k_wide('0', 16, -3), enc=BV), filter=True, status=OVERFLOW, sql='trunc(n4::DECIMAL(38,4) * n2, 3) > 0'),
    # ---- positions and lengths of the whole 8-byte range ----
    Case('substr_s_i8_i8', ENode(ev.OPT_SUBSTR, [col('s'), col('i8'), col('i8')], var(16)),
         model=lambda r: None if r['i8'] is None else substr_model(r['s'], r['i8'], r['i8']),
         diff="SUBSTR from before the start gives ''"),
    Case('substr_s_i4_i8', ENode(ev.OPT_SUBSTR, [col('s'), col('i4'), col('i8')], var(16)),
         model=lambda r: None if r['i8'] is None or r['i4'] is None else substr_model(r['s'], r['i4'], r['i8']),
         diff="SUBSTR from before the start gives ''"),
    Case('substr_s_i8', ENode(ev.OPT_SUBSTR, [col('s'), col('i8')], var(16)),
         model=lambda r: None if r['i8'] is None else substr_model(r['s'], r['i8']),
         diff="SUBSTR from before the start gives ''"),
    # ---- casts to a DECIMAL too small for the value: clamped to its largest value ----
    Case('cast_i4_dec_5_2', ENode(ev.OPT_CAST_DECIMAL, [col('i4'), k_int(7, 8), k_int(2, 8)], dsb(4, -2)),
         model=on('i4')(lambda v: cast_clamped(D(v), 5, 2)),
         diff='a value of too many integer digits becomes the largest DECIMAL(5,2) of its sign (DuckDB fails)'),
    Case('cast_n4_dec_5_2', ENode(ev.OPT_CAST_DECIMAL, [col('n4'), k_int(7, 8), k_int(2, 8)], dsb(8, -2)),
         model=on('n4')(lambda v: cast_clamped(v, 5, 2)),
         diff='a value of too many integer digits becomes the largest DECIMAL(5,2) of its sign (DuckDB fails)'),
    Case('cast_w2_dec_20_3', ENode(ev.OPT_CAST_DECIMAL, [col('w2'), k_int(22, 8), k_int(3, 8)], dsb(16, -3)),
         model=on('w2')(lambda v: cast_clamped(v, 20, 3)),
         diff='a value of too many integer digits becomes the largest DECIMAL(20,3) of its sign (DuckDB fails)'),
    Case('cast_x4_dec_30_1', ENode(ev.OPT_CAST_DECIMAL, [col('x4'), k_int(32, 8), k_int(1, 8)], dsb(32, -1)),
         model=on('x4')(lambda v: cast_clamped(v, 30, 1)),
         diff='a value of too many integer digits becomes the largest DECIMAL(30,1) of its sign (DuckDB fails)'),
    # ---- CONCAT_WS (string, separator, string) skips a NULL string ----
    Case('concat_ws_s_null', ENode(ev.OPT_CONCAT_WS, [col('s'), k_str('-'), k_str(None)], var(24)),
         sql="concat_ws('-', s, NULL)"),
    Case('concat_ws_null_sb', ENode(ev.OPT_CONCAT_WS, [k_str(None), k_str('-'), col('sb')], var(24)),
         sql="concat_ws('-', NULL, sb)"),
    Case('concat_ws_col_sep', ENode(ev.OPT_CONCAT_WS, [col('s'), col('sb'), col('s')], var(48)),
         sql='concat_ws(sb, s, s)'),
]
