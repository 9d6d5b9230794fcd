"""Date and time cases of the end-to-end expression test: EXTRACT of every unit the node has,
WEEK and WEEKDAY, DATE_ADD / DATE_SUB over DATE, DATETIME and TIME, TIMESTAMPDIFF, DATE_FORMAT
and TIME_FORMAT, STR_TO_DATE, the casts among dates, times and texts, and comparisons of date
columns with constants and with each other, over the table's dt, ts, tm and dtxt columns.

DuckDB is the reference where its SQL means the same thing. Where the node follows its host
database instead, a case carries a model of that behaviour (below) and the difference in one
line: week modes other than ISO and Sunday-first, TIMESTAMPDIFF in months, a TIME past 24 hours,
the host's lenient string-to-date parsing and its format specifiers DuckDB lacks.

The date context operand (a DSB16 constant: cur_ts in words 0 to 2, the unit or the cast's
precision in word 3) gives a TIME the date 2024-02-28."""

import datetime as dt
import re
import struct

import date_format_reference as dfr
import expr_values as ev
import plan_image as pi
from e2e_case import Case
from e2e_table import col
from expr_values import k_int, k_date, k_datetime, k_time, k_text
from plan_image import Enc, EConst, ENode

CUR = dt.datetime(2024, 2, 28, 10, 30)
CUR_DATE_SQL = "DATE '2024-02-28'"
CUR_PACKED = ev.pack_datetime(CUR.year, CUR.month, CUR.day, CUR.hour, CUR.minute)
YEAR, QUARTER, MONTH, WEEK, DAY, HOUR, MINUTE, SECOND, MICROSECOND = range(9)
US = 10**6
MAX_TIME_SECONDS = 838 * 3600 + 59 * 60 + 59

DATE = Enc('date', 4, nulls=True)
DATETIME = Enc('date', 8, nulls=True)
TIME = Enc('date', 8, has_time=True, nulls=True)


def var(maxw):
    return Enc('var', maxw=maxw, nulls=True)


def ints(width, signed=True):
    return Enc('int', width, signed=signed, nulls=True)


def context(word3):
    """The date context operand: cur_ts and word 3 (an interval unit, or a cast's fractional
    digits in bits 0 to 2 and truncation in bit 7)."""
    return ev.date_context(CUR_PACKED, word3)


K_CUR = EConst(struct.pack('<Q', CUR_PACKED), Enc('int', 8, signed=False))


def node(op, args, enc):
    return ENode(op, args, enc)


def in_range(sql, kind='DATE'):
    """A DuckDB date or timestamp kept where the node can hold it (years 1 to 9999), else NULL."""
    return f'CASE WHEN year({sql}) BETWEEN 1 AND 9999 THEN CAST({sql} AS {kind}) END'


# ---- models of the host's semantics ----

def on(*names):
    """A model over the named columns: None when any of them is NULL."""
    def wrap(f):
        return lambda row: None if any(row[n] is None for n in names) else f(*(row[n] for n in names))
    return wrap


def daynr(d):
    """The host's day number (TO_DAYS): 0000-01-01 is day 1, year 0 has 365 days."""
    return d.toordinal() + 365


def year_start(y):
    """The day number of January 1st of year y, 0 to 10000."""
    return 1 if y == 0 else daynr(dt.date(y, 1, 1)) if y <= 9999 else daynr(dt.date(9999, 12, 31)) + 1


def week(d, mode):
    """WEEK(d, mode): modes 0-7 pick the first weekday (odd: Monday), the range (2, 3, 6, 7:
    1 to 53, days before week 1 counted in the previous year's last week) and which week is
    the first (1, 3, 4, 6: the first with four days in the year; else the first starting on the
    first weekday)."""
    monday, range1, four = mode & 1, mode & 2, mode in (1, 3, 4, 6)

    def week1(y):
        jan1 = year_start(y)
        wd = (jan1 + 5 - (0 if monday else 6)) % 7     # days since the week's first day
        if four:
            return jan1 - wd if wd <= 3 else jan1 + 7 - wd
        return jan1 + (7 - wd) % 7
    n, start = daynr(d), week1(d.year)
    if n < start:
        return (n - week1(d.year - 1)) // 7 + 1 if range1 else 0
    if range1 and four and n >= week1(d.year + 1):
        return 1
    return (n - start) // 7 + 1


def as_datetime(x):
    return x if isinstance(x, dt.datetime) else dt.datetime(x.year, x.month, x.day)


def months_between(a, b):
    """TIMESTAMPDIFF(MONTH, a, b) of DATE or DATETIME values."""
    return ev.months_between(as_datetime(a), as_datetime(b))


def quarters_between(a, b):
    m = months_between(a, b)
    return abs(m) // 3 * (1 if m >= 0 else -1)


def years_between(a, b):
    m = months_between(a, b)
    return abs(m) // 12 * (1 if m >= 0 else -1)


def time_us(t):
    return ((t.hour * 60 + t.minute) * 60 + t.second) * US + t.microsecond


def time_added(t, us):
    """DATE_ADD of a TIME by an 8-byte amount: a signed duration up to 838:59:59, as
    (negative, hours, minutes, seconds, microseconds); None when out of range."""
    total = time_us(t) + us
    if abs(total) > MAX_TIME_SECONDS * US:
        return None
    a = abs(total)
    return total < 0, a // US // 3600, a // US // 60 % 60, a // US % 60, a % US


def moved_text(t, delta):
    """DATE_FORMAT(t + delta, '%Y-%m-%d %H:%i:%s.%f') of a DATETIME: in the year before year 1
    the zero date with the time of day (NULL at 00:00:00, which packs to 0), before that year or
    past year 9999 NULL."""
    day = dt.timedelta(days=1)
    since = t - dt.datetime(1, 1, 1) + delta     # from 0001-01-01, day number 366
    if since >= dt.datetime(9999, 12, 31) - dt.datetime(1, 1, 1) + day or since < -366 * day:
        return None
    if since >= dt.timedelta(0):
        return text('%Y-%m-%d %H:%i:%s.%f', dt.datetime(1, 1, 1) + since)
    tod = since % day
    return '0000-00-00 ' + (dt.datetime(1, 1, 1) + tod).strftime('%H:%M:%S.%f') if tod else None


def text(f, value, time_mode=False):
    return dfr.render(f, value, time_mode)


DATETIME_TEXT = re.compile(r'(\d{1,4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{1,2}):(\d{1,2})(?:\.(\d{1,6}))?)?$')


def text_to_datetime(s):
    """CAST(text AS DATETIME) as the host reads the table's texts: Y-M-D with 1- or 2-digit month
    and day and an optional time of day with a fraction, or YYYYMMDD; leading spaces skipped; an
    invalid or zero date is NULL."""
    t = s.lstrip(' ')
    if t.isdigit() and len(t) == 8:
        fields = [int(t[:4]), int(t[4:6]), int(t[6:])]
    else:
        m = DATETIME_TEXT.match(t)
        if not m:
            return None
        fields = [int(g) for g in m.groups()[:6] if g is not None]
        if m.group(7):
            fields.append(int(m.group(7).ljust(6, '0')))
    try:
        return dt.datetime(*fields)
    except ValueError:
        return None


def convert_dtxt(maxw, charset):
    """dtxt converted into the character set of the collation id."""
    return node(ev.OPT_CONVERT, [col('dtxt')], Enc('var', maxw=maxw, nulls=True, charset=charset))


def text_to_date(s):
    """CAST(text AS DATE): the date of the DATETIME the text reads as."""
    t = text_to_datetime(s)
    return None if t is None else t.date()


# DATE_FORMAT specifiers that mean the same in DuckDB's strftime.
DUCK_SPEC = {'Y': '%Y', 'm': '%m', 'd': '%d', 'H': '%H', 'i': '%M', 's': '%S', 'S': '%S', 'f': '%f', 'p': '%p',
             'j': '%j', 'y': '%y', 'a': '%a', 'b': '%b', 'W': '%A', 'M': '%B', 'U': '%U', 'v': '%V', 'x': '%G',
             'e': '%-d', 'c': '%-m', 'k': '%-H', 'l': '%-I', 'h': '%I', 'I': '%I', 'w': '%w', 'T': '%H:%M:%S',
             'r': '%I:%M:%S %p', '%': '%%'}


def duck_format(f):
    out, i = '', 0
    while i < len(f):
        if f[i] == '%' and i + 1 < len(f):
            out += DUCK_SPEC[f[i + 1]]
            i += 2
        else:
            out += f[i]
            i += 1
    return out


def fmt_sql(value_sql, f):
    return f"strftime({value_sql}, '{duck_format(f)}')"


# ---- the cases ----

EXTRACTS = [
    # DATE (bexpr_extract_nt)
    Case('year_dt', node(ev.OPT_EXYR, [col('dt')], ints(2)), sql='year(dt)', families=('bexpr_extract_nt',)),
    Case('day_dt', node(ev.OPT_EXDY, [col('dt')], ints(8, False)), sql='day(dt)', families=('bexpr_extract_nt',)),
    Case('to_days_dt', node(ev.OPT_TO_DAYS, [col('dt')], ints(4)), sql="(dt - DATE '0001-01-01') + 366",
         families=('bexpr_extract_nt',)),
    Case('month_dt', node(ev.OPT_EXMO, [col('dt')], ints(1, False)), sql='month(dt)',
         families=('bexpr_extract_nt',)),
    # DATETIME (bexpr_extract)
    Case('hour_ts', node(ev.OPT_EXHR, [col('ts')], ints(1)), sql='hour(ts)', families=('bexpr_extract',)),
    Case('minute_second_ts',
         node(pi.OPT_ADD, [node(pi.OPT_MUL, [node(ev.OPT_EXMIN, [col('ts')], ints(4)), k_int(100)], ints(4)),
                           node(ev.OPT_EXSEC, [col('ts')], ints(4))], ints(4)),
         sql='minute(ts) * 100 + second(ts)', families=('bexpr_extract',)),
    Case('usec_ts', node(ev.OPT_EXUSEC, [col('ts')], ints(4)), sql='microsecond(ts) % 1000000',
         families=('bexpr_extract',)),
    Case('date_of_ts', node(ev.OPT_EXDATE, [col('ts')], DATE), sql='CAST(ts AS DATE)', families=('bexpr_extract',)),
    # TIME (bexpr_time_extract): the second operand is cur_ts
    Case('hour_tm', node(ev.OPT_EXHR, [col('tm'), K_CUR], ints(1)), sql='hour(tm)',
         families=('bexpr_time_extract',)),
    Case('usec_tm', node(ev.OPT_EXUSEC, [col('tm'), K_CUR], ints(8)), sql='microsecond(tm) % 1000000',
         families=('bexpr_time_extract',)),
    Case('minute_second_tm',
         node(pi.OPT_ADD, [node(pi.OPT_MUL, [node(ev.OPT_EXMIN, [col('tm'), K_CUR], ints(4)), k_int(100)], ints(4)),
                           node(ev.OPT_EXSEC, [col('tm'), K_CUR], ints(4))], ints(4)),
         sql='minute(tm) * 100 + second(tm)', families=('bexpr_time_extract',)),
    Case('to_days_tm', node(ev.OPT_TO_DAYS, [col('tm'), K_CUR], ints(4)),
         sql=f"CASE WHEN tm IS NOT NULL THEN ({CUR_DATE_SQL} - DATE '0001-01-01') + 366 END",
         families=('bexpr_time_extract',)),
    # The hour of a TIME moved past 24 hours (an 8-byte amount: the TIME addition).
    Case('hour_tm_plus_30h',
         node(ev.OPT_EXHR, [node(ev.OPT_DATEADD, [col('tm'), k_int(30, 8), context(HOUR)], TIME), K_CUR], ints(2)),
         model=on('tm')(lambda t: time_added(t, 30 * 3600 * US)[1]),
         diff='a TIME runs past 24 h (to 838:59:59); DuckDB wraps it at midnight',
         families=('bexpr_time_extract', 'bexpr_dateadd_time')),
    # The date a TIME past 24 hours falls on, counted from cur_ts's date.
    Case('date_of_tm_plus_30h',
         node(ev.OPT_EXDATE, [node(ev.OPT_DATEADD, [col('tm'), k_int(30, 8), context(HOUR)], TIME), K_CUR], DATE),
         model=on('tm')(lambda t: (dt.datetime.combine(CUR.date(), t) + dt.timedelta(hours=30)).date()),
         diff='a TIME runs past 24 h (to 838:59:59) and so onto later days; DuckDB wraps it at midnight',
         families=('bexpr_time_extract', 'bexpr_dateadd_time')),
]

WEEKS = [
    Case('week_iso_dt', node(ev.OPT_EXWEEK, [col('dt'), k_int(3)], ints(4)), sql='week(dt)',
         families=('bexpr_extract_week',)),
    Case('week_sunday_ts', node(ev.OPT_EXWEEK, [col('ts'), k_int(0, 8)], ints(8)),
         sql="CAST(strftime(ts, '%U') AS INTEGER)", families=('bexpr_extract_week',)),
    Case('week_modes_dt',
         node(pi.OPT_ADD, [node(pi.OPT_MUL, [node(ev.OPT_EXWEEK, [col('dt'), k_int(2)], ints(4)), k_int(100)], ints(4)),
                           node(ev.OPT_EXWEEK, [col('dt'), k_int(5, 8)], ints(4))], ints(4)),
         model=on('dt')(lambda d: week(d, 2) * 100 + week(d, 5)),
         diff='WEEK modes 2 (Sunday weeks 1-53, early days in the last year\'s) and 5 (Monday weeks from the '
              'first Monday) have no DuckDB function', families=('bexpr_extract_week',)),
    Case('dayofweek_ts', node(ev.OPT_EXWEEKDAY, [col('ts'), k_int(1)], ints(4)), sql='dayofweek(ts) + 1',
         families=('bexpr_extract_week',)),
    Case('weekday_dt', node(ev.OPT_EXWEEKDAY, [col('dt'), k_int(0, 8)], ints(8)), sql='isodow(dt) - 1',
         families=('bexpr_extract_week',)),
]

# i4 % 400: an amount of -399 .. 399 in a 4-byte column.
I4_MOD_400 = node(pi.OPT_MOD, [col('i4'), k_int(400)], ints(4))
# Amounts of months and quarters that reach past either end of the date range.
I4_MOD_40000 = node(pi.OPT_MOD, [col('i4'), k_int(40000)], ints(4))
I8_MOD_5000 = node(pi.OPT_MOD, [col('i8'), k_int(5000, 8)], ints(8))

ARITHMETIC = [
    # DATE and DATETIME (bexpr_dateadd): DuckDB's month arithmetic clamps to the month's end as
    # the node does; past year 9999 (or before year 1) the node's row is NULL.
    Case('dt_plus_13_months', node(ev.OPT_DATEADD, [col('dt'), k_int(13), context(MONTH)], DATE),
         sql=in_range('dt + INTERVAL 13 MONTH'), families=('bexpr_dateadd',)),
    Case('leap_day_plus_years', node(ev.OPT_DATEADD, [k_date(dt.date(2024, 2, 29)), I4_MOD_400, context(YEAR)], DATE),
         sql="CAST(DATE '2024-02-29' + to_years(i4 % 400) AS DATE)", families=('bexpr_dateadd',)),
    # Moved before 0001-01-01 a DATETIME keeps its time of day on the zero date: shown as text.
    Case('ts_minus_30_hours',
         node(ev.OPT_DATE_FMT, [node(ev.OPT_DATESUB, [col('ts'), k_int(30, 8), context(HOUR)], DATETIME),
                                k_text('%Y-%m-%d %H:%i:%s.%f'), context(0)], var(26)),
         model=on('ts')(lambda t: moved_text(t, dt.timedelta(hours=-30))),
         diff='a DATETIME moved before 0001-01-01 keeps its time of day on the zero date 0000-00-00; DuckDB '
              'goes on into year 0', families=('bexpr_dateadd', 'bexpr_date_format')),
    Case('dt_plus_days_as_datetime',
         node(ev.OPT_DATEADD, [col('dt'), node(pi.OPT_MOD, [col('i4'), k_int(100000)], ints(4)), context(DAY)],
              DATETIME),
         sql=in_range('dt + (i4 % 100000)', 'TIMESTAMP'), families=('bexpr_dateadd',)),
    # Amounts of a whole 8- or 4-byte range: the host refuses what no date can take (NULL).
    Case('dt_plus_i8_days', node(ev.OPT_DATEADD, [col('dt'), col('i8'), context(DAY)], DATE),
         sql='CASE WHEN i8 BETWEEN -4000000 AND 4000000 THEN ' + in_range('dt + CAST(i8 AS INTEGER)') + ' END',
         families=('bexpr_dateadd',)),
    Case('dt_minus_i4_weeks', node(ev.OPT_DATESUB, [col('dt'), col('i4'), context(WEEK)], DATE),
         sql='CASE WHEN i4 BETWEEN -600000 AND 600000 THEN ' + in_range('dt - CAST(i4 * 7 AS INTEGER)') + ' END',
         families=('bexpr_dateadd',)),
    Case('ts_minus_i8_seconds',
         node(ev.OPT_DATE_FMT, [node(ev.OPT_DATESUB, [col('ts'), col('i8'), context(SECOND)], DATETIME),
                                k_text('%Y-%m-%d %H:%i:%s.%f'), context(0)], var(26)),
         model=on('ts', 'i8')(lambda t, n: None if abs(n) > 4 * 10**11 else moved_text(t, dt.timedelta(seconds=-n))),
         diff='a DATETIME moved before 0001-01-01 keeps its time of day on the zero date 0000-00-00; DuckDB '
              'goes on into year 0', families=('bexpr_dateadd', 'bexpr_date_format')),
    # Months, quarters and years from a column, of either sign, over month ends and leap days.
    Case('dt_minus_i4_months', node(ev.OPT_DATESUB, [col('dt'), I4_MOD_40000, context(MONTH)], DATE),
         sql=in_range('dt - to_months(i4 % 40000)'), families=('bexpr_dateadd',)),
    Case('ts_plus_i8_quarters', node(ev.OPT_DATEADD, [col('ts'), I8_MOD_5000, context(QUARTER)], DATETIME),
         sql=in_range('ts + to_months(CAST(3 * (i8 % 5000) AS INTEGER))', 'TIMESTAMP'), families=('bexpr_dateadd',)),
    Case('dt_minus_i4_years', node(ev.OPT_DATESUB, [col('dt'), I4_MOD_400, context(YEAR)], DATE),
         sql=in_range('dt - to_years(i4 % 400)'), families=('bexpr_dateadd',)),
    Case('ts_plus_quarter', node(ev.OPT_DATEADD, [col('ts'), k_int(1), context(QUARTER)], DATETIME),
         sql=in_range('ts + INTERVAL 3 MONTH', 'TIMESTAMP'), families=('bexpr_dateadd',)),
    Case('ts_plus_i8_microseconds', node(ev.OPT_DATEADD, [col('ts'), col('i8'), context(MICROSECOND)], DATETIME),
         sql='CASE WHEN i8 BETWEEN -300000000000000000 AND 300000000000000000 THEN '
             + in_range('ts + to_microseconds(i8)', 'TIMESTAMP') + ' END', families=('bexpr_dateadd',)),
    Case('ts_plus_month_as_date', node(ev.OPT_DATEADD, [col('ts'), k_int(1), context(MONTH)], DATE),
         sql=in_range('ts + INTERVAL 1 MONTH'), families=('bexpr_dateadd',)),
    Case('tsdiff_seconds_ts_dt', node(ev.OPT_TIMESTAMPDIFF, [col('ts'), col('dt'), context(SECOND)], ints(8)),
         sql="date_sub('second', ts, CAST(dt AS TIMESTAMP))", families=('bexpr_dateadd',)),
    Case('tsdiff_days_dt_const',
         node(ev.OPT_TIMESTAMPDIFF, [col('dt'), k_date(dt.date(2000, 1, 1)), context(DAY)], ints(8)),
         sql="date_sub('day', dt, DATE '2000-01-01')", families=('bexpr_dateadd',)),
    Case('tsdiff_months_dt_ts', node(ev.OPT_TIMESTAMPDIFF, [col('dt'), col('ts'), context(MONTH)], ints(8)),
         model=on('dt', 'ts')(months_between),
         diff='TIMESTAMPDIFF counts a month once the day and time of day are reached; DuckDB\'s date_sub '
              'counts from a month\'s last day to a shorter month\'s last day as a whole month',
         families=('bexpr_dateadd',)),
    # An age in whole years on a leap day.
    Case('age_years_dt', node(ev.OPT_TIMESTAMPDIFF, [col('dt'), k_date(dt.date(2024, 2, 29)), context(YEAR)], ints(8)),
         model=on('dt')(lambda d: years_between(d, dt.date(2024, 2, 29))),
         diff='TIMESTAMPDIFF in years: whole months (as above) divided by 12', families=('bexpr_dateadd',)),
    Case('tsdiff_quarters_const_ts',
         node(ev.OPT_TIMESTAMPDIFF, [k_datetime(dt.datetime(2000, 3, 31, 12)), col('ts'), context(QUARTER)], ints(8)),
         model=on('ts')(lambda t: quarters_between(dt.datetime(2000, 3, 31, 12), t)),
         diff='TIMESTAMPDIFF in quarters: whole months (as above) divided by 3',
         families=('bexpr_dateadd',)),
    # A TIME among the operands (bexpr_dateadd_time).
    Case('tm_plus_20_hours_4byte', node(ev.OPT_DATEADD, [col('tm'), k_int(20), context(HOUR)], TIME),
         sql="tm + INTERVAL 20 HOUR", families=('bexpr_dateadd_time',)),
    # A TIME moved exactly to midnight is 00:00:00 (packed 0), not NULL, for either amount width.
    Case('const_tm_minus_hour_to_midnight', node(ev.OPT_DATESUB, [k_time(3600), k_int(1, 8), context(HOUR)], TIME),
         sql="TIME '00:00:00'", families=('bexpr_dateadd_time',)),
    Case('const_tm_plus_hour_4byte_to_midnight',
         node(ev.OPT_DATEADD, [k_time(23 * 3600), k_int(1), context(HOUR)], TIME),
         sql="TIME '23:00:00' + INTERVAL 1 HOUR", families=('bexpr_dateadd_time',)),
    Case('tm_minus_90_minutes_format',
         node(ev.OPT_TIME_FMT, [node(ev.OPT_DATESUB, [col('tm'), k_int(90, 8), context(MINUTE)], TIME),
                                k_text('%H:%i:%s.%f'), context(0)], var(24)),
         model=on('tm')(lambda t: (lambda v: None if v is None else text('%H:%i:%s.%f', v, True))(
             time_added(t, -90 * 60 * US))),
         diff='a TIME moved by an 8-byte amount is a signed duration (negative before midnight)',
         families=('bexpr_dateadd_time', 'bexpr_date_format')),
    Case('tsdiff_minutes_tm_const',
         node(ev.OPT_TIMESTAMPDIFF, [col('tm'), k_time(12 * 3600), context(MINUTE)], ints(8)),
         sql="date_sub('minute', tm, TIME '12:00:00')", families=('bexpr_dateadd_time',)),
    # DATETIME with TIME, TIME with DATETIME: the TIME on cur_ts's date.
    Case('tsdiff_seconds_ts_tm', node(ev.OPT_TIMESTAMPDIFF, [col('ts'), col('tm'), context(SECOND)], ints(8)),
         sql=f"date_sub('second', ts, {CUR_DATE_SQL} + tm)", families=('bexpr_dateadd_datetime_time',)),
    Case('tsdiff_hours_tm_ts', node(ev.OPT_TIMESTAMPDIFF, [col('tm'), col('ts'), context(HOUR)], ints(8)),
         sql=f"date_sub('hour', {CUR_DATE_SQL} + tm, ts)", families=('bexpr_dateadd_time_datetime',)),
    Case('tsdiff_months_tm_ts', node(ev.OPT_TIMESTAMPDIFF, [col('tm'), col('ts'), context(MONTH)], ints(8)),
         model=on('tm', 'ts')(lambda t, s: months_between(dt.datetime.combine(CUR.date(), t), s)),
         diff='TIMESTAMPDIFF in months as above, the TIME on the current date',
         families=('bexpr_dateadd_time_datetime',)),
]

ISO_FORMAT = '%Y-%m-%d %H:%i:%s.%f %p %j %y %a %b %W %M %U %v %x %e %c %k %l %h %w %T'
HOST_FORMAT = '%D|%u|%r'

FORMATS = [
    Case('date_format_dt', node(ev.OPT_DATE_FMT, [col('dt'), k_text('%d.%m.%Y %a %b %j'), context(0)], var(32)),
         sql=fmt_sql('dt', '%d.%m.%Y %a %b %j'), families=('bexpr_date_format',)),
    Case('date_format_ts', node(ev.OPT_DATE_FMT, [col('ts'), k_text(ISO_FORMAT), context(0)], var(128)),
         sql=fmt_sql('ts', ISO_FORMAT), families=('bexpr_date_format',)),
    Case('date_format_ts_host', node(ev.OPT_DATE_FMT, [col('ts'), k_text(HOST_FORMAT), context(0)], var(40)),
         model=on('ts')(lambda t: text(HOST_FORMAT, t)),
         diff='DATE_FORMAT %D (the day with an English suffix) and %u (Monday weeks from the first with four '
              'days, 0 before) have no strftime specifier',
         families=('bexpr_date_format',)),
    # The format a string column: every row its own format ('%' texts and NULLs among them).
    Case('date_format_by_column', node(ev.OPT_DATE_FMT, [col('ts'), col('s'), context(0)], var(64)),
         model=on('ts', 's')(lambda t, f: text(f, t)),
         diff='DATE_FORMAT takes a lone % or an unknown %c as that character; strftime refuses such a format',
         families=('bexpr_date_format',)),
    Case('date_format_const', node(ev.OPT_DATE_FMT, [k_datetime(dt.datetime(1999, 12, 31, 23, 59, 58)),
                                                     k_text('%Y%m%d%H%i%s'), context(0)], var(16)),
         sql="'19991231235958'", families=('bexpr_date_format',)),
    Case('time_format_tm', node(ev.OPT_TIME_FMT, [col('tm'), k_text('%H:%i:%s.%f %h %p %k'), context(0)], var(32)),
         sql=fmt_sql(f'{CUR_DATE_SQL} + tm', '%H:%i:%s.%f %h %p %k'), families=('bexpr_date_format',)),
    # DATE_FORMAT of a TIME past 24 hours: the days it holds move the date on.
    Case('date_format_tm_plus_30h',
         node(ev.OPT_DATE_FMT, [node(ev.OPT_DATEADD, [col('tm'), k_int(30, 8), context(HOUR)], TIME),
                                k_text('%Y-%m-%d %H:%i:%s'), context(0)], var(24)),
         model=on('tm')(lambda t: text('%Y-%m-%d %H:%i:%s', dt.datetime.combine(CUR.date(), t) + dt.timedelta(hours=30))),
         diff='a TIME runs past 24 h (to 838:59:59) and so onto later days; DuckDB wraps it at midnight',
         families=('bexpr_date_format', 'bexpr_dateadd_time')),
    Case('date_format_tm', node(ev.OPT_DATE_FMT, [col('tm'), k_text('%Y-%m-%d %H:%i'), context(0)], var(24)),
         sql=fmt_sql(f'{CUR_DATE_SQL} + tm', '%Y-%m-%d %H:%i'), families=('bexpr_date_format',)),
]

STR_TO_DATE_DIFF = ('STR_TO_DATE reads fields up to their width, skips spaces, ignores text after the format '
                    'and checks a day against 31 only; DuckDB\'s strptime wants the whole text and a real date')

def parsed_text(s, f, kind, out):
    """STR_TO_DATE of s by f into kind, rendered by out: a day past the month's end stays."""
    v = dfr.parse(s, f, kind)
    if v == -1:
        return None
    if kind == 'date':
        y, m, d = dfr.unpack_date(v)
        h = mi = sec = 0
    else:
        r = v >> 24
        sec, mi, h, d, ym = r & 63, (r >> 6) & 63, (r >> 12) & 31, (r >> 17) & 31, r >> 22
        y, m = ym // 13, ym % 13
    return out.replace('%Y', '%04d' % y).replace('%m', '%02d' % m).replace('%d', '%02d' % d) \
        .replace('%H', '%02d' % h).replace('%i', '%02d' % mi).replace('%s', '%02d' % sec)


def str_to_date_shown(f, out, enc, maxw):
    """DATE_FORMAT(STR_TO_DATE(dtxt, f), out): the parsed value as text, which also holds a day
    the month has not (STR_TO_DATE checks a day against 31 only)."""
    return node(ev.OPT_DATE_FMT, [node(ev.OPT_STR_TO_DATE, [col('dtxt'), k_text(f)], enc), k_text(out), context(0)],
                var(maxw))


PARSES = [
    Case('str_to_date_date', str_to_date_shown('%Y-%m-%d', '%Y-%m-%d', DATE, 10),
         model=on('dtxt')(lambda s: parsed_text(s, '%Y-%m-%d', 'date', '%Y-%m-%d')), diff=STR_TO_DATE_DIFF,
         families=('bexpr_str_to_datetime', 'bexpr_date_format')),
    Case('str_to_date_datetime', str_to_date_shown('%Y-%m-%d %H:%i:%s', '%Y-%m-%d %H:%i:%s', DATETIME, 19),
         model=on('dtxt')(lambda s: parsed_text(s, '%Y-%m-%d %H:%i:%s', 'datetime', '%Y-%m-%d %H:%i:%s')),
         diff=STR_TO_DATE_DIFF, families=('bexpr_str_to_datetime', 'bexpr_date_format')),
    # Into a TIME the day becomes hours (up to 767): shown by TIME_FORMAT.
    Case('str_to_date_time',
         node(ev.OPT_TIME_FMT, [node(ev.OPT_STR_TO_DATE, [col('dtxt'), k_text('%Y-%m-%d %H:%i:%s')], TIME),
                                k_text('%H:%i:%s %k %l %p'), context(0)], var(24)),
         model=on('dtxt')(lambda s: (lambda v: None if v == -1 else text('%H:%i:%s %k %l %p', dfr.unpack_time(v),
                                                                         True))(
             dfr.parse(s, '%Y-%m-%d %H:%i:%s', 'time'))),
         diff=STR_TO_DATE_DIFF + '; into a TIME the day counts 24 hours',
         families=('bexpr_str_to_datetime', 'bexpr_date_format')),
    # A NULL format makes every row NULL.
    Case('str_to_date_null_format',
         node(ev.OPT_STR_TO_DATE, [col('dtxt'), EConst(None, Enc('var', maxw=1, nulls=True))], DATE),
         sql='CAST(NULL AS DATE)', families=('bexpr_str_to_datetime',)),
]

CASTS = [
    Case('cast_dt_as_datetime', node(ev.OPT_CAST_AS_DATETIME, [col('dt'), context(6)], DATETIME),
         sql='CAST(dt AS TIMESTAMP)', families=('bexpr_cast_as_time_datetime',)),
    Case('cast_ts_as_time', node(ev.OPT_CAST_AS_TIME, [col('ts'), context(6)], TIME),
         sql='CAST(ts AS TIME)', families=('bexpr_cast_as_time_datetime',)),
    Case('cast_ts_as_datetime_0', node(ev.OPT_CAST_AS_DATETIME, [col('ts'), context(0)], DATETIME),
         sql=in_range("date_trunc('second', ts + INTERVAL 500000 MICROSECOND)", 'TIMESTAMP'),
         families=('bexpr_cast_as_time_datetime',)),
    Case('cast_ts_as_datetime_3', node(ev.OPT_CAST_AS_DATETIME, [col('ts'), context(3)], DATETIME),
         sql=in_range("date_trunc('millisecond', ts + INTERVAL 500 MICROSECOND)", 'TIMESTAMP'),
         families=('bexpr_cast_as_time_datetime',)),
    Case('cast_tm_as_datetime', node(ev.OPT_CAST_AS_DATETIME, [col('tm'), context(6)], DATETIME),
         sql=f'{CUR_DATE_SQL} + tm', families=('bexpr_cast_time_as_time',)),
    Case('cast_tm_as_time_0_truncated', node(ev.OPT_CAST_AS_TIME, [col('tm'), context(0x80)], TIME),
         sql="make_time(hour(tm), minute(tm), second(tm))", families=('bexpr_cast_time_as_time',)),
    Case('cast_dtxt_as_date', node(ev.OPT_CAST_STR_DATE, [col('dtxt')], DATE),
         model=on('dtxt')(text_to_date),
         diff='a text cast AS DATE also reads YYYYMMDD digits',
         families=('vlen_cast_to_date',)),
    # A text of a set whose ASCII characters are not single bytes (UCS-2, UTF-32, Shift-JIS) is
    # read as its characters: a DATETIME(6) text's 26 characters whole.
    Case('cast_dtxt_ucs2_as_date', node(ev.OPT_CAST_STR_DATE, [convert_dtxt(64, 35)], DATE),
         model=on('dtxt')(text_to_date), diff='a text cast AS DATE also reads YYYYMMDD digits',
         families=('vlen_cast_to_date', 'convert_vlen')),
    Case('cast_dtxt_utf32_as_datetime', node(ev.OPT_CAST_AS_DATETIME, [convert_dtxt(128, 60), context(6)], DATETIME),
         model=on('dtxt')(text_to_datetime), diff='a text cast AS DATETIME also reads YYYYMMDD digits',
         families=('vlen_cast_to_datetime', 'convert_vlen')),
    Case('cast_dtxt_sjis_as_datetime', node(ev.OPT_CAST_AS_DATETIME, [convert_dtxt(32, 13), context(6)], DATETIME),
         model=on('dtxt')(text_to_datetime), diff='a text cast AS DATETIME also reads YYYYMMDD digits',
         families=('vlen_cast_to_datetime', 'convert_vlen')),
    Case('cast_dtxt_as_datetime', node(ev.OPT_CAST_AS_DATETIME, [col('dtxt'), context(6)], DATETIME),
         model=on('dtxt')(text_to_datetime), diff='a text cast AS DATETIME also reads YYYYMMDD digits',
         families=('vlen_cast_to_datetime',)),
]

COMPARISONS = [
    Case('dt_ge_2000', node(pi.OPT_GE, [col('dt'), k_date(dt.date(2000, 1, 1))], Enc('bv', nulls=True)),
         sql="dt >= DATE '2000-01-01'", filter=True, families=('bvflt',)),
    Case('ts_before_midnight_of_dt',
         node(pi.OPT_LT, [col('ts'), node(ev.OPT_CAST_AS_DATETIME, [col('dt'), context(6)], DATETIME)],
              Enc('bv', nulls=True)),
         sql='ts < CAST(dt AS TIMESTAMP)', filter=True, families=('bvflt_col_col', 'bexpr_cast_as_time_datetime')),
    Case('tm_afternoon', node(pi.OPT_CAST_INT, [node(pi.OPT_GT, [col('tm'), k_time(12 * 3600)], Enc('bv', nulls=True))],
                              ints(1)),
         sql="CAST(tm > TIME '12:00:00' AS INTEGER)", families=('bvflt', 'cast_bv_to_int')),
    Case('dt_eq_leap_day', node(pi.OPT_CAST_INT, [node(pi.OPT_EQ, [col('dt'), k_date(dt.date(2000, 2, 29))],
                                                       Enc('bv', nulls=True))], ints(1)),
         sql="CAST(dt = DATE '2000-02-29' AS INTEGER)", families=('bvflt', 'cast_bv_to_int')),
    # TIMEs before midnight (an 8-byte DATE_SUB) compare below 00:00:00, and 00:00:00 is not.
    Case('negative_time_lt_zero',
         node(pi.OPT_CAST_INT, [node(pi.OPT_LT, [node(ev.OPT_DATESUB, [col('tm'), k_int(90, 8), context(MINUTE)], TIME),
                                                 k_time(0)], Enc('bv', nulls=True))], ints(1)),
         model=on('tm')(lambda t: int(time_us(t) < 90 * 60 * US)),
         diff='a TIME moved by an 8-byte amount is a signed duration (negative before midnight)',
         families=('bexpr_dateadd_time', 'bvflt')),
    Case('ts_in_2024', node(pi.OPT_AND, [node(pi.OPT_GE, [col('ts'), k_datetime(dt.datetime(2024, 1, 1))],
                                              Enc('bv', nulls=True)),
                                         node(pi.OPT_LT, [col('ts'), k_datetime(dt.datetime(2025, 1, 1))],
                                              Enc('bv', nulls=True))], Enc('bv', nulls=True)),
         sql="ts >= TIMESTAMP '2024-01-01' AND ts < TIMESTAMP '2025-01-01'", filter=True, families=('bvflt', 'bexpr')),
    # CASE choosing between DATETIMEs: a NULL condition takes the ELSE branch.
    Case('case_of_datetimes',
         node(pi.OPT_CASE, [node(pi.OPT_GT, [col('tm'), k_time(12 * 3600)], Enc('bv', nulls=True)), col('ts'),
                            node(ev.OPT_CAST_AS_DATETIME, [col('dt'), context(6)], DATETIME)], DATETIME),
         sql="CASE WHEN tm > TIME '12:00:00' THEN ts ELSE CAST(dt AS TIMESTAMP) END", families=('case',)),
    # A filter over date functions: February 29th of any year.
    Case('leap_day_filter',
         node(pi.OPT_AND, [node(pi.OPT_EQ, [node(ev.OPT_EXMO, [col('ts')], ints(4)), k_int(2)], Enc('bv', nulls=True)),
                           node(pi.OPT_EQ, [node(ev.OPT_EXDY, [col('ts')], ints(4)), k_int(29)], Enc('bv', nulls=True))],
              Enc('bv', nulls=True)),
         sql='month(ts) = 2 AND day(ts) = 29', filter=True, families=('bexpr_extract', 'bvflt', 'bexpr')),
]

CASES = EXTRACTS + WEEKS + ARITHMETIC + FORMATS + PARSES + CASTS + COMPARISONS
