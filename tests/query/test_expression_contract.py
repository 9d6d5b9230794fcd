"""Expression nodes that break their kind's contract, sent to one node over TCP: too few
operands for what the kind's kernels read, LIKE's escape given as a column, operands of an
encoding the kernels do not read in their slot (a string column in AND, OR and XOR, an integer
as TIMESTAMPDIFF's second date, a date cast to a number, a TIME in WEEK), dates beside numbers
or dates of another type and arithmetic on dates, and truth operations whose result is a
string, an integer or a double. Each plan is refused with an ERROR end and an ERROR line
giving the reason, the node serves on, and a valid plan answers right after them.

TIMESTAMPDIFF answers over DATE and DATETIME columns whose NULL rows hold the host's stand-in -1
and whose values reach both ends of the calendar, in every unit, against Python's datetime."""

import datetime as dt
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import expr_values as ev
from expr_values import (
    int_column, k_int, k_str, OPT_CAST_DOUBLE, OPT_RIGHT, OPT_SUBSTR, OPT_UPPER)
from e2e_cases_dates import context
from expression_plans import pad_size

WAIT = 60.0
OID = 4501
ROWS = 400
TILE_ROWS = 256

# Row id; a nullable integer; a nullable string; a nullable DATETIME and DATE, their NULL rows
# holding -1 as the host's do.
SPECS = [
    (1, int_column(4, True, False), Enc('int', 4)),
    (2, int_column(4, True, True), Enc('int', 4, nulls=True)),
    (3, hc.VarcharColumn(12, nullable=True), Enc('var', maxw=12, nulls=True)),
    (4, ev.date_column(1, 8, True, null=-1), Enc('date', 8, nulls=True)),
    (5, ev.date_column(2, 4, True, null=-1), Enc('date', 4, nulls=True)),
]
ENC = {cid: enc for cid, _, enc in SPECS}
IN_COLS = [ECol(cid, enc) for cid, _, enc in SPECS]
POOL = ['abc', 'xyz', 'a%', '', 'Abd']
FIRST, LAST = dt.datetime(1, 1, 1), dt.datetime(9999, 12, 31, 23, 59, 59, 999999)
MOMENTS = [FIRST, LAST, dt.datetime(2000, 2, 29, 12, 30, 15, 250000), dt.datetime(1, 1, 1, 0, 0, 0, 1),
           dt.datetime(9999, 12, 31), dt.datetime(1970, 1, 1)]
SPLIT = dt.date(2000, 2, 29)
FILTER_BITS, FILTER_OUT = 4601, 4602
YEAR, QUARTER, MONTH, WEEK, DAY, HOUR, MINUTE, SECOND, MICROSECOND = range(9)
UNIT_US = {WEEK: 7 * 86400 * 10**6, DAY: 86400 * 10**6, HOUR: 3600 * 10**6, MINUTE: 60 * 10**6, SECOND: 10**6,
           MICROSECOND: 1}


def moment(i):
    """Row i's DATETIME: the calendar's ends and a few inside, or any second of it."""
    if i % 3 == 0:
        return MOMENTS[i // 3 % len(MOMENTS)]
    return FIRST + dt.timedelta(days=i * 7919 % (LAST - FIRST).days, seconds=i * 37, microseconds=i * 1013 % 10**6)


def pack_moment(t):
    return ev.pack_datetime(t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond)


def make_rows():
    return [(i, None if i % 7 == 3 else i * 37 % 201 - 100, None if i % 5 == 1 else POOL[i % len(POOL)],
             None if i % 4 == 2 else pack_moment(moment(i)),
             None if i % 6 == 5 else ev.pack_date(moment(i + 1).year, moment(i + 1).month, moment(i + 1).day))
            for i in range(ROWS)]


def timestampdiff(unit, a, b):
    """TIMESTAMPDIFF(unit, a, b): whole units from a to b, cut toward zero."""
    if unit in UNIT_US:
        us = (b - a) // dt.timedelta(microseconds=1)
        return ev.trunc_div(us, UNIT_US[unit])
    months = ev.months_between(a, b)
    return ev.trunc_div(months, {YEAR: 12, QUARTER: 3, MONTH: 1}[unit])


def col(cid):
    return ECol(cid, ENC[cid])


def gt0():
    return ENode(pi.OPT_GT, [col(2), k_int(0)], Enc('bv', nulls=True))


def as_int(node):
    return ENode(pi.OPT_CAST_INT, [node], Enc('int', 1, nulls=True))


def is_set(node):
    """IS NOT NULL of node, as an integer."""
    return as_int(ENode(pi.OPT_NOT_NULL, [node], Enc('bv')))


NO_KIND = 'no main kernel: the operation with {} operands has no node kind'
CONSTANT_ONLY = 'operand 3 is a column, where the operation takes only a constant'


def cannot_write(what):
    return "the result's encoding is {}, which the operation's kernels cannot write".format(what)


def not_read(k, what):
    return "operand {} is {}, which the operation's kernels do not read there".format(k, what)


MIXED_DATES = 'operands 1 and 2 are {} and {}, whose packed values do not compare'


def tsdiff(unit, a, b, width=8):
    return ENode(ev.OPT_TIMESTAMPDIFF, [a, b, context(unit)], Enc('int', width, nulls=True))


# (name, node, reason in the ERROR line). Each crashed the node (SIGSEGV) before set-up checked
# its node against the kind's contract, but where said otherwise.
CASES = [
    # An integer as TIMESTAMPDIFF's second date: the date arithmetic kinds serve DATE_ADD, whose
    # second operand is an amount, and this slot was checked as one; the integer was read as a
    # datetime (answers with status OK; 2^62 so read overflowed under UBSan).
    ('TIMESTAMPDIFF of a DATETIME and an integer constant', tsdiff(DAY, col(4), k_int(3)),
     '(TIMESTAMPDIFF): ' + not_read(2, 'a fixed-width value')),
    ('TIMESTAMPDIFF of a DATETIME and an INT4 column', tsdiff(DAY, col(4), col(2)),
     '(TIMESTAMPDIFF): ' + not_read(2, 'a fixed-width value')),
    ('TIMESTAMPDIFF of a DATE and 2^62', tsdiff(DAY, col(5), k_int(1 << 62, 8)),
     '(TIMESTAMPDIFF): ' + not_read(2, 'a fixed-width value')),
    ('TIMESTAMPDIFF of an integer and a DATETIME', tsdiff(DAY, k_int(3), col(4)),
     '(TIMESTAMPDIFF): ' + not_read(1, 'a fixed-width value')),
    ('TIMESTAMPDIFF of a DATE and a string column', tsdiff(MONTH, col(5), col(3)),
     '(TIMESTAMPDIFF): ' + not_read(2, 'a variable-length string')),
    # Operands the kernels read and the node does not have.
    ('LIKE with two operands', as_int(ENode(pi.OPT_LIKE, [col(3), k_str('a%')], Enc('bv', nulls=True))),
     '(LIKE): ' + NO_KIND.format(2)),
    ('NOT LIKE with two operands', as_int(ENode(pi.OPT_NOT_LIKE, [col(3), k_str('a%')], Enc('bv', nulls=True))),
     '(NOT_LIKE): ' + NO_KIND.format(2)),
    ('IS NULL of nothing', as_int(ENode(pi.OPT_IS_NULL, [], Enc('bv'))), '(IS_NULL): ' + NO_KIND.format(0)),
    ('IS NOT NULL of nothing', as_int(ENode(pi.OPT_NOT_NULL, [], Enc('bv'))), '(NOT_NULL): ' + NO_KIND.format(0)),
    ('CASE without ELSE into an integer', ENode(pi.OPT_CASE, [gt0(), col(2)], Enc('int', 4, nulls=True)),
     '(CASE): ' + NO_KIND.format(2)),
    ('CASE of nothing into a decimal', ENode(pi.OPT_CASE, [], Enc('dsb', 8, exp=-2, nulls=True)),
     '(CASE): ' + NO_KIND.format(0)),
    ('CAST_INT of nothing', ENode(pi.OPT_CAST_INT, [], Enc('int', 1, nulls=True)), '(CAST_INT): ' + NO_KIND.format(0)),
    ('SQRT of nothing', ENode(pi.OPT_SQRT, [], Enc('float', 8, nulls=True)), '(SQRT): ' + NO_KIND.format(0)),
    ('ROUND of nothing', ENode(pi.OPT_RO, [], Enc('int', 4, nulls=True)), '(RO): ' + NO_KIND.format(0)),
    ('CAST_DOUBLE of nothing', ENode(OPT_CAST_DOUBLE, [], Enc('float', 8, nulls=True)),
     '(CAST_DOUBLE): ' + NO_KIND.format(0)),
    ('RIGHT without its count', ENode(OPT_RIGHT, [col(3)], Enc('var', maxw=12, nulls=True)), '(RIGHT): ' + NO_KIND.format(1)),
    ('SUBSTR without its position', ENode(OPT_SUBSTR, [col(3)], Enc('var', maxw=12, nulls=True)),
     '(SUBSTR): ' + NO_KIND.format(1)),
    # A column as LIKE's escape: its tile's first bytes were read as the escape character.
    ('LIKE with a column as its escape',
     as_int(ENode(pi.OPT_LIKE, [col(3), k_str('a%'), col(2)], Enc('bv', nulls=True))), '(LIKE): ' + CONSTANT_ONLY),
    # Truth operations into results without the bits their kernels write and read: inner
    # nodes, whose results are scratch columns of their own encoding, read by IS NOT NULL.
    ('AND into a string', is_set(ENode(pi.OPT_AND, [gt0(), gt0()], Enc('var', maxw=8, nulls=True))),
     '(AND): ' + cannot_write('a variable-length string')),
    ('OR into an integer', is_set(ENode(pi.OPT_OR, [gt0(), gt0()], Enc('int', 4, nulls=True))),
     '(OR): ' + cannot_write('a fixed-width value')),
    ('XOR into a double', is_set(ENode(pi.OPT_XOR, [gt0(), gt0()], Enc('float', 8, nulls=True))),
     '(XOR): ' + cannot_write('a fixed-width value')),
    ('a comparison into an integer', is_set(ENode(pi.OPT_EQ, [col(2), k_int(0)], Enc('int', 4, nulls=True))),
     '(EQ): ' + cannot_write('a fixed-width value')),
    ('a comparison into a string', is_set(ENode(pi.OPT_GT, [col(2), col(1)], Enc('var', maxw=8, nulls=True))),
     '(GT): ' + cannot_write('a variable-length string')),
    ('NSEQ into a double', is_set(ENode(pi.OPT_NSEQ, [col(2), k_int(0)], Enc('float', 8, nulls=True))),
     '(NSEQ): ' + cannot_write('a fixed-width value')),
    # Operands of an encoding the kind's kernels do not read there: a string where the
    # connectives read bits (AND, OR and XOR of a comparison and a VARCHAR column crashed the
    # node), a string as CASE's condition, bits where a comparison reads a byte a row, a string
    # as ROUND's places (these answered, each operand read as what it is not).
    ('AND of a truth value and a string column',
     as_int(ENode(pi.OPT_AND, [gt0(), col(3)], Enc('bv', nulls=True))), '(AND): ' + not_read(2, 'a variable-length string')),
    ('OR of a string column and a truth value',
     as_int(ENode(pi.OPT_OR, [col(3), gt0()], Enc('bv', nulls=True))), '(OR): ' + not_read(1, 'a variable-length string')),
    ('XOR of a truth value and a string column',
     as_int(ENode(pi.OPT_XOR, [gt0(), col(3)], Enc('bv', nulls=True))), '(XOR): ' + not_read(2, 'a variable-length string')),
    ('CASE on a string column', ENode(pi.OPT_CASE, [col(3), col(2), k_int(-1)], Enc('int', 4, nulls=True)),
     '(CASE): ' + not_read(1, 'a variable-length string')),
    ('a comparison of bits with an integer', as_int(ENode(pi.OPT_GT, [gt0(), k_int(0)], Enc('bv', nulls=True))),
     '(GT): ' + not_read(1, 'a bit vector')),
    ('ROUND to a string column of places', ENode(pi.OPT_RO, [col(2), col(3)], Enc('int', 4, nulls=True)),
     '(RO): ' + not_read(2, 'a variable-length string')),
    # Dates of two date types side by side: their packed values are different numbers for one
    # day, and were compared as integers (every DATE below every DATETIME, status OK); a CASE
    # took one branch's bytes for the other's type.
    ('a DATE column against a DATETIME constant',
     as_int(ENode(pi.OPT_GE, [col(5), ev.k_datetime(dt.datetime(2000, 1, 1, 12))], Enc('bv', nulls=True))),
     '(GE): ' + MIXED_DATES.format('a DATE', 'a DATETIME')),
    ('a DATETIME column against a DATE column', as_int(ENode(pi.OPT_LT, [col(4), col(5)], Enc('bv', nulls=True))),
     '(LT): ' + MIXED_DATES.format('a DATETIME', 'a DATE')),
    ('a DATETIME column against a TIME constant',
     as_int(ENode(pi.OPT_EQ, [col(4), ev.k_time(3600)], Enc('bv', nulls=True))),
     '(EQ): ' + MIXED_DATES.format('a DATETIME', 'a TIME')),
    ('CASE between a DATE and a DATETIME', ENode(pi.OPT_CASE, [gt0(), col(5), col(4)], Enc('date', 8, nulls=True)),
     '(CASE): ' + MIXED_DATES.format('a DATE', 'a DATETIME').replace('operands 1 and 2', 'operands 2 and 3')),
    # A date beside a number, and arithmetic and casts to a number on dates: a packed date is
    # no number the host would compare or compute with (DATE 2000-02-29 is 20000229 there, packed
    # 1024093), and each answered with status OK from the packed integers (a DATE above
    # 20000101 never, GREATEST with 5 the DATE's packed value, CAST of a DATETIME as DOUBLE some
    # 1.8e18, as DECIMAL(22,6) the largest such decimal in every row).
    ('a DATE column against an integer constant',
     as_int(ENode(pi.OPT_GT, [col(5), k_int(20000101)], Enc('bv', nulls=True))),
     '(GT): ' + MIXED_DATES.format('a DATE', 'a value of no date type')),
    ('an integer column against a DATETIME column', as_int(ENode(pi.OPT_LE, [col(2), col(4)], Enc('bv', nulls=True))),
     '(LE): ' + MIXED_DATES.format('a value of no date type', 'a DATETIME')),
    ('GREATEST of a DATETIME and an integer',
     ENode(pi.OPT_GREATEST, [col(4), k_int(5, 8)], Enc('int', 8, nulls=True)),
     '(GREATEST): ' + MIXED_DATES.format('a DATETIME', 'a value of no date type')),
    ('CASE between an integer and a DATE', ENode(pi.OPT_CASE, [gt0(), col(2), col(5)], Enc('int', 4, nulls=True)),
     '(CASE): ' + MIXED_DATES.format('a value of no date type', 'a DATE').replace('operands 1 and 2',
                                                                                 'operands 2 and 3')),
    ('a DATE plus an integer', ENode(pi.OPT_ADD, [col(5), k_int(1)], Enc('date', 4, nulls=True)),
     '(ADD): operand 1 is a DATE, whose packed value is no number to compute with'),
    ('an integer times a DATETIME', ENode(pi.OPT_MUL, [col(2), col(4)], Enc('int', 8, nulls=True)),
     '(MUL): operand 2 is a DATETIME, whose packed value is no number to compute with'),
    ('a DATETIME minus a DATETIME', ENode(pi.OPT_SUB, [col(4), col(4)], Enc('int', 8, nulls=True)),
     '(SUB): operand 1 is a DATETIME, whose packed value is no number to compute with'),
    ('CAST_DOUBLE of a DATETIME', ENode(OPT_CAST_DOUBLE, [col(4)], Enc('float', 8, nulls=True)),
     '(CAST_DOUBLE): ' + not_read(1, 'a date or time')),
    ('CAST_DECIMAL of a DATE', ENode(ev.OPT_CAST_DECIMAL, [col(5), k_int(10, 8), k_int(2, 8)],
                                      Enc('dsb', 8, exp=-2, nulls=True)),
     '(CAST_DECIMAL): ' + not_read(1, 'a date or time')),
    # WEEK and WEEKDAY of a TIME: its bits read as a DATETIME, the clock's date for any TIME
    # below 32 hours whatever its sign, a day of year 0 past that (WEEKDAY of 40:00:00 with
    # mode 3 was 9, status OK).
    ('WEEKDAY of a TIME', ENode(ev.OPT_EXWEEKDAY, [ev.k_time(40 * 3600), k_int(3)], Enc('int', 4, nulls=True)),
     '(EXWEEKDAY): operand 1 is a TIME, which has no date to take a week or weekday of'),
    ('WEEK of a TIME', ENode(ev.OPT_EXWEEK, [ev.k_time(-3600), k_int(3)], Enc('int', 4, nulls=True)),
     '(EXWEEK): operand 1 is a TIME, which has no date to take a week or weekday of'),
    # The same at the root: into the output column of that encoding.
    ('AND into a string output', ENode(pi.OPT_AND, [gt0(), gt0()], Enc('var', maxw=8, nulls=True)),
     '(AND): ' + cannot_write('a variable-length string')),
    ('a comparison into an integer output', ENode(pi.OPT_EQ, [col(2), k_int(0)], Enc('int', 4, nulls=True)),
     '(EQ): ' + cannot_write('a fixed-width value')),
]

# An inner string result 8,000,000 bytes wide: its scratch column of a tile's rows is 2 GB, which
# the node took from its heap and cleared before it bounded one operator's scratch columns.
WIDE = ('an inner string result of 8 MB values',
        is_set(ENode(OPT_UPPER, [col(3)], Enc('var', maxw=8000000, nulls=True))),
        'scratch columns of 2048')


class ExpressionContractTest(qf.QueryCase):
    WAIT = WAIT
    FIRST_QID = 700

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [c for _, c, _ in SPECS], None, make_rows(), split=qf.in_runs(ROWS // 2),
                         rows_per_chunk=100)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(OID).rows

    def run_expr(self, outputs):
        """EXPR over the table (the row id passed through first, then the outputs) sent on to
        the host: the END_QUERY answer and the rows sorted by id."""
        end, packets = self.send_plan(qf.expression_plan(OID, IN_COLS, [col(1)] + list(outputs), 4096, TILE_ROWS))
        return end, sorted((r for pk in packets for r in pk.rows), key=lambda r: r[0])

    def test_nodes_outside_their_kinds_contract_are_refused_and_the_node_serves_on(self):
        for name, node, why in CASES + [WIDE]:
            with self.subTest(name):
                start = len(self.node.log())
                end, _ = self.run_expr([node])
                self.assert_refused(end, name)
                lines = [line for line in self.node.log()[start:].splitlines() if '[ERROR]' in line]
                self.assertTrue(any(why in line for line in lines), (name, why, lines[-5:]))
        # The node is alive and the same operations in their right shape answer right: LIKE
        # with its escape, IS NULL of the string, CASE with its ELSE, the comparison as bits,
        # AND of the comparison and the string's NOT NULL.
        end, rows = self.run_expr([
            as_int(ENode(pi.OPT_LIKE, [col(3), k_str('a%'), k_int(ord('\\'))], Enc('bv', nulls=True))),
            as_int(ENode(pi.OPT_IS_NULL, [col(3)], Enc('bv'))),
            ENode(pi.OPT_CASE, [gt0(), col(2), k_int(-1)], Enc('int', 4, nulls=True)),
            as_int(ENode(pi.OPT_EQ, [col(2), k_int(0)], Enc('bv', nulls=True))),
            as_int(ENode(pi.OPT_AND, [gt0(), ENode(pi.OPT_NOT_NULL, [col(3)], Enc('bv'))], Enc('bv', nulls=True))),
            as_int(ENode(pi.OPT_LT, [col(4), ENode(ev.OPT_CAST_AS_DATETIME, [col(5), context(6)],
                                                   Enc('date', 8, nulls=True))], Enc('bv', nulls=True))),
            ENode(pi.OPT_GREATEST, [col(5), ev.k_date(SPLIT)], Enc('date', 4, nulls=True)),
            ENode(pi.OPT_CASE, [gt0(), col(4), ev.k_datetime(LAST)], Enc('date', 8, nulls=True))])
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(len(rows), ROWS)
        for got, (rid, n, s, ts, day) in zip(rows, self.rows):
            like = None if s is None else int(s.lower().startswith('a'))
            case = n if n is not None and n > 0 else -1
            eq = None if n is None else int(n == 0)
            # Three-valued AND: FALSE wins over NULL.
            conj = 0 if s is None or (n is not None and n <= 0) else None if n is None else 1
            before = None if ts is None or day is None else int(
                ev.unpack_datetime(ts) < dt.datetime.combine(ev.unpack_date(day), dt.time()))
            # Dates of one type: GREATEST and CASE choose by the packed values, which order as
            # the dates do.
            latest = None if day is None else max(day, ev.pack_date(SPLIT.year, SPLIT.month, SPLIT.day))
            chosen = ts if n is not None and n > 0 else pack_moment(LAST)
            self.assertEqual(tuple(got), (rid, like, int(s is None), case, eq, conj, before, latest, chosen),
                             (rid, n, s))


    def test_a_filter_of_dates_against_numbers_is_refused_and_of_dates_answers(self):
        """The filter operator takes its predicate through the same contract: a DATE against an
        integer selected no row (status OK); a DATE against a DATE constant selects by date."""
        def run_filter(pred):
            p = pi.ExprPlan()
            f = p.filter(OID, [c for c in IN_COLS if c.colid in (1, 5)], pred, out_relid=FILTER_BITS,
                         sc_size=pad_size([pred]))
            s = p.send_result([(OID, [pi.ResultCol(1, 32)])], out_relid=FILTER_OUT, vbsz=8192, gather_by=FILTER_BITS)
            p.task([f, s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
            return self.send_plan(p)
        start = len(self.node.log())
        end, _ = run_filter(ENode(pi.OPT_GT, [col(5), k_int(20000101)], Enc('bv', nulls=True)))
        self.assert_refused(end, 'a filter of a DATE against an integer')
        why = '(GT): ' + MIXED_DATES.format('a DATE', 'a value of no date type')
        self.assertTrue(any(why in line for line in self.node.log()[start:].splitlines() if '[ERROR]' in line),
                        self.node.tail())
        end, packets = run_filter(ENode(pi.OPT_GT, [col(5), ev.k_date(SPLIT)], Enc('bv', nulls=True)))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        split = ev.pack_date(SPLIT.year, SPLIT.month, SPLIT.day)
        self.assertEqual(sorted(r[0] for pk in packets for r in pk.rows),
                         [r[0] for r in self.rows if r[4] is not None and r[4] > split])

    def test_timestampdiff_over_null_stand_ins_and_the_calendars_ends(self):
        """Every unit, DATE and DATETIME both ways round and against constants at the ends: the
        NULL rows (stand-in -1, a year of 65535 read as unsigned: 1.6e12 days) overflowed the
        difference under UBSan; the others are exact, up to the 3.2e17 microseconds from
        0001-01-01 to 9999-12-31 23:59:59.999999 and the low 32 bits of it in a 4-byte result."""
        first = ev.k_datetime(FIRST)
        last = ev.k_datetime(LAST)
        outs = [(unit, a, b) for unit in range(9) for a, b in [(col(5), col(4)), (col(4), col(5))]]
        outs += [(MICROSECOND, first, col(4)), (MICROSECOND, col(4), last), (MONTH, col(5), last),
                 (SECOND, ev.k_date(FIRST.date()), col(5))]
        nodes = [tsdiff(u, a, b) for u, a, b in outs] + [tsdiff(MICROSECOND, first, col(4), width=4)]
        end, rows = self.run_expr(nodes)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(len(rows), ROWS)

        def value(k, r):
            if isinstance(k, ECol):
                v = r[k.colid - 1]
                if v is None:
                    return None
                return ev.unpack_datetime(v) if k.colid == 4 else dt.datetime.combine(ev.unpack_date(v), dt.time())
            return FIRST if k is first or k.enc.width == 4 else LAST
        for got, r in zip(rows, self.rows):
            want = []
            for u, a, b in outs:
                x, y = value(a, r), value(b, r)
                want.append(None if x is None or y is None else timestampdiff(u, x, y))
            y = value(col(4), r)
            want.append(None if y is None else ev.wrap(timestampdiff(MICROSECOND, FIRST, y), 32))
            self.assertEqual(list(got[1:]), want, r)


if __name__ == '__main__':
    unittest.main()
