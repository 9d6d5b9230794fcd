"""Expressions whose kernels read a tile of rows, over a constant operand: the casts (a truth
value as an integer, CAST AS DOUBLE of numbers and texts, AS DECIMAL of numbers, the casts among
dates, times and texts, STR_TO_DATE), the functions of one value (EXTRACT, WEEK and WEEKDAY, the
math functions, ROUND and TRUNCATE, TRIM, UPPER, LOWER, CONVERT, the string layouts, the NULL
tests), CASE over a constant condition, the connectives and arithmetic of two constants; and,
beside them, the functions whose kernels take a constant first operand as it is. Projected, and
in a filter, on a node of one core and on one of four.

Each projected case computes its tree twice in one plan: over the constant, and over a column
of the table that holds the constant in every row (for a truth value, a predicate true or false
in every row; for a NULL constant, a column of NULLs). The two answers must be alike row for
row, and equal to the value worked out here (Python's decimal, datetime, str and codecs). A
filter's predicate over the constant must select the rows its model and the same predicate
over the column select. Before, most of these nodes ended the query with ERROR ("no main
kernel"): their kernels read a tile of rows, and a constant is one row.
"""

import datetime as dt
import decimal
import math
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, EConst, ENode
import query_fixture as qf
import expr_values as ev
from expr_values import D, k_bool, k_date, k_datetime, k_double, k_dsb, k_int, k_places, k_str, k_text, k_time
from e2e_cases_dates import K_CUR, context
from expression_plans import pad_size, result_col

WAIT = 60.0
OID = 4761
ROWS = 1500
ROWS_PER_CHUNK = 700    # tiles of 512 rows and shorter ones
TILE_ROWS = 512
RESULT_REL = 777

DAY = dt.date(2024, 2, 29)
MOMENT = dt.datetime(2024, 2, 29, 13, 45, 30, 250000)
CLOCK = 12 * 3600 + 34 * 60 + 56
TEXT = ' Abc Déf '
UCS2 = 35


def v_of(i):
    return None if i % 7 == 3 else i * 37 % 201 - 100


# (name, loader column, plan encoding, value of row i). Every column but id and v holds one value
# in every row: the column beside each constant.
SPECS = [
    ('id', hc.IntegerColumn(4), Enc('int', 4), lambda i: i),
    ('v', hc.IntegerColumn(4, nullable=True), Enc('int', 4, nulls=True), v_of),
    ('i', hc.IntegerColumn(4), Enc('int', 4), lambda i: 1234),
    ('n', hc.DecimalColumn(8, -2), Enc('dsb', 8, exp=-2), lambda i: D('12.34')),
    ('d', ev.float_column(8, False), Enc('float', 8), lambda i: -2.25),
    ('dt', ev.date_column(2, 4, False), Enc('date', 4), lambda i: ev.pack_date(2024, 2, 29)),
    ('ts', ev.date_column(1, 8, False), Enc('date', 8), lambda i: ev.pack_datetime(2024, 2, 29, 13, 45, 30, 250000)),
    ('tm', ev.date_column(3, 8, False), Enc('date', 8, has_time=True), lambda i: ev.pack_time(CLOCK)),
    ('s', hc.VarcharColumn(12), Enc('var', maxw=12), lambda i: TEXT),
    ('dtxt', hc.VarcharColumn(24), Enc('var', maxw=24), lambda i: '2024-02-29 13:45:30'),
    ('ntxt', hc.VarcharColumn(12), Enc('var', maxw=12), lambda i: '-12.5'),
    ('day', hc.VarcharColumn(12), Enc('var', maxw=12), lambda i: '2024-02-29'),
    ('p', hc.PaddedColumn(8), Enc('pvar', maxw=8), lambda i: 'Abc'),
    ('zi', hc.IntegerColumn(4, nullable=True), Enc('int', 4, nulls=True), lambda i: None),
    ('zn', hc.DecimalColumn(8, -2, nullable=True), Enc('dsb', 8, exp=-2, nulls=True), lambda i: None),
    ('zdt', ev.date_column(2, 4, True), Enc('date', 4, nulls=True), lambda i: None),
    ('zs', hc.VarcharColumn(12, nullable=True), Enc('var', maxw=12, nulls=True), lambda i: None),
]
NAMES = [name for name, _, _, _ in SPECS]
COL = {name: ECol(k + 1, enc) for k, (name, _, enc, _) in enumerate(SPECS)}
IN_COLS = list(COL.values())


def var(text, maxw):
    return EConst(text.encode(), Enc('var', maxw=maxw))


def truth_column(op, name, k):
    return ENode(op, [COL[name], k], Enc('bv', nulls=COL[name].enc.nulls))


# The constant of each column (of the same encoding), and the truth values with the predicate
# that is the same in every row.
CONST = {
    'i': k_int(1234), 'n': k_dsb('12.34'), 'd': k_double(-2.25), 'dt': k_date(DAY), 'ts': k_datetime(MOMENT),
    'tm': k_time(CLOCK), 's': var(TEXT, 12), 'dtxt': var('2024-02-29 13:45:30', 24), 'ntxt': var('-12.5', 12),
    'day': var('2024-02-29', 12), 'p': k_str('Abc', 'pvar', slot=8), 'zi': k_int(None), 'zn': k_dsb(None),
    'zdt': k_date(None), 'zs': EConst(None, Enc('var', maxw=12, nulls=True)),
    'true': k_bool(True), 'false': k_bool(False), 'null': k_bool(None),
}
BESIDE = dict(COL, true=truth_column(pi.OPT_GE, 'id', k_int(0)), false=truth_column(pi.OPT_LT, 'id', k_int(0)),
              null=truth_column(pi.OPT_GT, 'zi', k_int(0)))


def ints(width=4):
    return Enc('int', width, nulls=True)


DBL, FLT = Enc('float', 8, nulls=True), Enc('float', 4, nulls=True)
DATE, DATETIME = Enc('date', 4, nulls=True), Enc('date', 8, nulls=True)
TIME = Enc('date', 8, has_time=True, nulls=True)


def one(op, enc, *rest):
    """The tree of an operation whose first operand is x, the others rest."""
    return lambda x: ENode(op, [x] + list(rest), enc)


def as_int(tree):
    """A truth value as a 1-byte integer: 1, 0 or NULL."""
    return lambda x: ENode(pi.OPT_CAST_INT, [tree(x)], Enc('int', 1, nulls=True))


def gt0():
    return ENode(pi.OPT_GT, [COL['v'], k_int(0)], Enc('bv', nulls=True))


def v_pos(r):
    v = r[NAMES.index('v')]
    return None if v is None else int(v > 0)


def v_row(r):
    return r[NAMES.index('v')]


def utf8(s):
    return s.encode()


# (name, the operand's key, tree of the operand, the value of a row: a constant or f(row)).
CASES = [
    # A truth value as an integer.
    ('cast_int_true', 'true', one(pi.OPT_CAST_INT, Enc('int', 1, nulls=True)), 1),
    ('cast_int_false', 'false', one(pi.OPT_CAST_INT, Enc('int', 1, nulls=True)), 0),
    ('cast_int_null', 'null', one(pi.OPT_CAST_INT, Enc('int', 1, nulls=True)), None),
    # Numbers and texts as DOUBLE, FLOAT and DECIMAL: a decimal's value rounded once.
    ('cast_double_decimal', 'n', one(ev.OPT_CAST_DOUBLE, DBL), float(D('12.34'))),
    ('cast_float_decimal', 'n', one(ev.OPT_CAST_DOUBLE, FLT), ev.f32(float(D('12.34')))),
    ('cast_double_int', 'i', one(ev.OPT_CAST_DOUBLE, DBL), 1234.0),
    ('cast_double_text', 'ntxt', one(ev.OPT_CAST_DOUBLE, DBL), -12.5),
    ('cast_double_null', 'zn', one(ev.OPT_CAST_DOUBLE, DBL), None),
    ('cast_decimal_int', 'i', one(ev.OPT_CAST_DECIMAL, Enc('dsb', 8, exp=-2, nulls=True), k_int(10, 8), k_int(2, 8)),
     D('1234.00')),
    ('cast_decimal_decimal', 'n', one(ev.OPT_CAST_DECIMAL, Enc('dsb', 8, exp=-1, nulls=True), k_int(10, 8),
                                      k_int(1, 8)), D('12.34').quantize(D('0.1'), rounding=decimal.ROUND_HALF_UP)),
    ('cast_decimal_null', 'zi', one(ev.OPT_CAST_DECIMAL, Enc('dsb', 8, exp=-2, nulls=True), k_int(10, 8),
                                    k_int(2, 8)), None),
    # The math functions, ROUND and TRUNCATE (a decimal read as its value, or exactly).
    ('abs_double', 'd', one(pi.OPT_ABS, DBL), 2.25),
    ('sqrt_decimal', 'n', one(pi.OPT_SQRT, DBL), math.sqrt(float(D('12.34')))),
    ('ceil_decimal', 'n', one(pi.OPT_CEIL, ints(8)), 13),
    ('floor_double', 'd', one(pi.OPT_FLOOR, DBL), -3.0),
    ('log_null', 'zn', one(pi.OPT_LOG, DBL), None),
    ('round_double', 'd', one(pi.OPT_RO, DBL, k_places(1)), ev.double_places(-2.25, 1, True)),
    ('round_decimal', 'n', one(pi.OPT_RO, Enc('dsb', 8, exp=-1, nulls=True), k_places(1)), D('12.3')),
    ('truncate_decimal', 'n', one(pi.OPT_TR, Enc('dsb', 8, exp=0, nulls=True), k_places(0)), D('12')),
    ('truncate_int', 'i', one(pi.OPT_TR, ints(8), k_places(-2)), 1200),
    # Dates and times taken apart.
    ('year_date', 'dt', one(ev.OPT_EXYR, ints()), 2024),
    ('to_days_date', 'dt', one(ev.OPT_TO_DAYS, ints()), DAY.toordinal() + 365),
    ('day_datetime', 'ts', one(ev.OPT_EXDY, ints()), 29),
    ('microsecond_datetime', 'ts', one(ev.OPT_EXUSEC, ints()), 250000),
    ('date_of_datetime', 'ts', one(ev.OPT_EXDATE, DATE), ev.pack_date(2024, 2, 29)),
    ('hour_time', 'tm', one(ev.OPT_EXHR, ints(), K_CUR), 12),
    ('year_null', 'zdt', one(ev.OPT_EXYR, ints()), None),
    ('week_date', 'dt', one(ev.OPT_EXWEEK, ints(), k_int(3)), DAY.isocalendar()[1]),
    ('weekday_datetime', 'ts', one(ev.OPT_EXWEEKDAY, ints(), k_int(1)), DAY.isoweekday() % 7 + 1),
    # Casts among dates, times and texts (a TIME takes the context's date, 2024-02-28).
    ('cast_date_as_datetime', 'dt', one(ev.OPT_CAST_AS_DATETIME, DATETIME, context(6)), ev.pack_datetime(2024, 2, 29)),
    ('cast_datetime_as_time', 'ts', one(ev.OPT_CAST_AS_TIME, TIME, context(6)),
     ev.pack_time(13 * 3600 + 45 * 60 + 30, 250000)),
    ('cast_time_as_datetime', 'tm', one(ev.OPT_CAST_AS_DATETIME, DATETIME, context(6)),
     ev.pack_datetime(2024, 2, 28, 12, 34, 56)),
    ('cast_time_as_time', 'tm', one(ev.OPT_CAST_AS_TIME, TIME, context(6)), ev.pack_time(CLOCK)),
    ('cast_text_as_datetime', 'dtxt', one(ev.OPT_CAST_AS_DATETIME, DATETIME, context(6)),
     ev.pack_datetime(2024, 2, 29, 13, 45, 30)),
    ('cast_text_as_date', 'day', one(ev.OPT_CAST_STR_DATE, DATE), ev.pack_date(2024, 2, 29)),
    ('str_to_date', 'day', one(ev.OPT_STR_TO_DATE, DATE, k_text('%Y-%m-%d')), ev.pack_date(2024, 2, 29)),
    ('cast_null_as_datetime', 'zdt', one(ev.OPT_CAST_AS_DATETIME, DATETIME, context(6)), None),
    ('cast_null_text_as_date', 'zs', one(ev.OPT_CAST_STR_DATE, DATE), None),
    # Strings.
    ('trim', 's', one(ev.OPT_TRIM, Enc('var', maxw=12, nulls=True)), utf8(TEXT.strip(' '))),
    ('ltrim', 's', one(ev.OPT_LTRIM, Enc('var', maxw=12, nulls=True)), utf8(TEXT.lstrip(' '))),
    ('rtrim', 's', one(ev.OPT_RTRIM, Enc('var', maxw=12, nulls=True)), utf8(TEXT.rstrip(' '))),
    ('upper', 's', one(ev.OPT_UPPER, Enc('var', maxw=12, nulls=True)), utf8(TEXT.upper())),
    ('lower', 's', one(ev.OPT_LOWER, Enc('var', maxw=12, nulls=True)), utf8(TEXT.lower())),
    ('convert_ucs2', 's', one(ev.OPT_CONVERT, Enc('var', maxw=24, nulls=True, charset=UCS2)),
     TEXT.encode('utf-16-be')),
    ('trim_null', 'zs', one(ev.OPT_TRIM, Enc('var', maxw=12, nulls=True)), None),
    ('compress_padded', 'p', one(ev.OPT_COMPRESS, Enc('var', maxw=8, nulls=True)), b'Abc'),
    ('decompress_text', 's', one(ev.OPT_DECOMPRESS, Enc('pvar', maxw=16, nulls=True)), utf8(TEXT)),
    ('length_text', 's', one(ev.OPT_LENGTH, ints(8)), len(utf8(TEXT))),
    ('char_length_text', 's', one(ev.OPT_CHAR_LENGTH, ints(8)), len(TEXT)),
    # Functions whose kernels take a constant first operand as it is (among their axes).
    ('concat_text', 's', one(ev.OPT_CONCAT, Enc('var', maxw=16, nulls=True), k_text('!')), utf8(TEXT + '!')),
    ('substr_text', 's', one(ev.OPT_SUBSTR, Enc('var', maxw=12, nulls=True), k_int(2), k_int(3)),
     utf8(ev.substr_model(TEXT, 2, 3))),
    ('right_text', 's', one(ev.OPT_RIGHT, Enc('var', maxw=12, nulls=True), k_int(4)), utf8(TEXT[-4:])),
    ('instr_text', 's', one(ev.OPT_INSTR, ints(8), k_text('Déf')), TEXT.index('Déf') + 1),
    ('lpad_text', 's', one(ev.OPT_LPAD, Enc('var', maxw=48, nulls=True), k_int(12), k_text('*')),
     utf8(TEXT.rjust(12, '*'))),
    ('like_text', 's', as_int(one(pi.OPT_LIKE, Enc('bv', nulls=True), k_text('%déf%'), k_int(ord('\\')))), 1),
    ('date_format_date', 'dt', one(ev.OPT_DATE_FMT, Enc('var', maxw=10, nulls=True), k_text('%d.%m.%Y'), context(0)),
     b'29.02.2024'),
    ('cast_int_as_char', 'i', one(ev.OPT_CAST_VARCHAR, Enc('var', maxw=11, nulls=True), k_int(0, 8)), b'1234'),
    ('cast_decimal_as_char', 'n', one(ev.OPT_CAST_VARCHAR, Enc('var', maxw=20, nulls=True), k_int(0, 8)), b'12.34'),
    ('date_add_date', 'dt', one(ev.OPT_DATEADD, DATE, k_int(1, 8), context(4)), ev.pack_date(2024, 3, 1)),
    # Arithmetic of two constants.
    ('add_ints', 'i', one(pi.OPT_ADD, ints(8), k_int(-34)), 1200),
    ('mul_decimals', 'n', one(pi.OPT_MUL, Enc('dsb', 8, exp=-4, nulls=True), k_dsb('-2.00')), D('-24.6800')),
    ('greatest_double', 'd', one(pi.OPT_GREATEST, DBL, k_double(-3.5)), -2.25),
    ('add_decimals_into_double', 'n', one(pi.OPT_ADD, DBL, k_dsb('0.01')), float(D('12.35'))),
    ('greatest_text', 's', one(pi.OPT_GREATEST, Enc('var', maxw=12, nulls=True), k_text('Abd')), b'Abd'),
    ('sub_null', 'zi', one(pi.OPT_SUB, ints(8), k_int(1)), None),
    # NULL tests.
    ('is_null_null', 'zi', as_int(one(pi.OPT_IS_NULL, Enc('bv'))), 1),
    ('is_null_decimal', 'n', as_int(one(pi.OPT_IS_NULL, Enc('bv'))), 0),
    ('not_null_text', 's', as_int(one(pi.OPT_NOT_NULL, Enc('bv'))), 1),
    ('not_null_null_text', 'zs', as_int(one(pi.OPT_NOT_NULL, Enc('bv'))), 0),
    # CASE over a constant condition (a NULL condition takes ELSE), and the connectives.
    ('case_true', 'true', lambda x: ENode(pi.OPT_CASE, [x, COL['v'], k_int(1)], ints()), v_row),
    ('case_false', 'false', lambda x: ENode(pi.OPT_CASE, [x, COL['v'], k_int(1)], ints()), 1),
    ('case_null', 'null', lambda x: ENode(pi.OPT_CASE, [x, k_int(1), COL['v']], ints()), v_row),
    ('and_true', 'true', as_int(lambda x: ENode(pi.OPT_AND, [x, gt0()], Enc('bv', nulls=True))), v_pos),
    ('or_null', 'null', as_int(lambda x: ENode(pi.OPT_OR, [gt0(), x], Enc('bv', nulls=True))),
     lambda r: 1 if v_pos(r) == 1 else None),
    ('xor_true', 'true', as_int(lambda x: ENode(pi.OPT_XOR, [x, gt0()], Enc('bv', nulls=True))),
     lambda r: None if v_pos(r) is None else 1 - v_pos(r)),
]

# (name, the operand's key, predicate of the operand, whether the row's v is selected).
FILTERS = [
    ('v_above_cast_int_true', 'true',
     lambda x: ENode(pi.OPT_GT, [COL['v'], ENode(pi.OPT_CAST_INT, [x], ints())], Enc('bv', nulls=True)),
     lambda v: v > 1),
    ('v_from_day_of_date', 'dt',
     lambda x: ENode(pi.OPT_GE, [COL['v'], ENode(ev.OPT_EXDY, [x], ints())], Enc('bv', nulls=True)),
     lambda v: v >= 29),
    ('v_below_case_false', 'false',
     lambda x: ENode(pi.OPT_LT, [COL['v'], ENode(pi.OPT_CASE, [x, COL['v'], k_int(-50)], ints())],
                     Enc('bv', nulls=True)),
     lambda v: v < -50),
    ('upper_not_null_and_v_negative', 's',
     lambda x: ENode(pi.OPT_AND, [ENode(pi.OPT_NOT_NULL, [ENode(ev.OPT_UPPER, [x], Enc('var', maxw=12, nulls=True))],
                                        Enc('bv')),
                                  ENode(pi.OPT_LT, [COL['v'], k_int(0)], Enc('bv', nulls=True))], Enc('bv', nulls=True)),
     lambda v: v < 0),
    ('v_above_year_of_null', 'zdt',
     lambda x: ENode(pi.OPT_GT, [COL['v'], ENode(ev.OPT_EXYR, [x], ints())], Enc('bv', nulls=True)),
     lambda v: False),
    ('true_and_v_positive', 'true', lambda x: ENode(pi.OPT_AND, [x, gt0()], Enc('bv', nulls=True)),
     lambda v: v > 0),
]


def projection(trees):
    """EXPR over the table (the id, then the trees) into RESULT_REL, sent to the host."""
    outs = [COL['id']] + list(trees)
    p = pi.ExprPlan()
    rcols = [result_col(k + 1, o.enc) for k, o in enumerate(outs)]
    s = p.send_result([(RESULT_REL, rcols)], is_base=0, vbsz=8192, tile_rows=TILE_ROWS)
    e = p.expression(OID, IN_COLS, outs, out_relid=RESULT_REL, tile_rows=TILE_ROWS, sc_size=pad_size(trees))
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class ConstantOperandTest(qf.QueryCase):
    WAIT = WAIT
    FIRST_QID = 4700

    @classmethod
    def tables(cls):
        rows = [tuple(value(i) for _, _, _, value in SPECS) for i in range(ROWS)]
        return [qf.Table(None, OID, [c for _, c, _, _ in SPECS], None, rows, rows_per_chunk=ROWS_PER_CHUNK)]

    def check_projections(self):
        rows = self.table(OID).rows
        for name, key, tree, want in CASES:
            with self.subTest(name):
                end, packets = self.send_plan(projection([tree(CONST[key]), tree(BESIDE[key])]))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                got = sorted((r for pk in packets for r in pk.rows), key=lambda r: r[0])
                self.assertEqual([r[0] for r in got], [r[0] for r in rows])
                expected = {r[0]: want(r) if callable(want) else want for r in rows}
                unlike = [r for r in got if repr(r[1]) != repr(r[2])]
                self.assertEqual(unlike[:3], [], f'{len(unlike)} rows differ from the column holding the constant')
                wrong = [r for r in got if repr(r[1]) != repr(expected[r[0]])]
                self.assertEqual(wrong[:3], [], f'{len(wrong)} rows differ from {expected[wrong[0][0]]!r}'
                                 if wrong else '')

    def check_filters(self):
        rows = self.table(OID).rows
        for name, key, pred, selects in FILTERS:
            want = sorted(r[0] for r in rows if v_row(r) is not None and selects(v_row(r)))
            for side, operand in (('constant', CONST[key]), ('column', BESIDE[key])):
                with self.subTest(name, operand=side):
                    end, packets = self.send_plan(qf.filtered_send_plan(
                        OID, IN_COLS, pred(operand), [pi.ResultCol(1, 32)], 8192, TILE_ROWS))
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                    self.assertEqual(sorted(r[0] for pk in packets for r in pk.rows), want)

    def test_one_core(self):
        self.start_nodes(1, cores=1)
        self.check_projections()
        self.check_filters()

    def test_four_cores(self):
        self.start_nodes(1, cores=4)
        self.check_projections()
        self.check_filters()


if __name__ == '__main__':
    unittest.main()
