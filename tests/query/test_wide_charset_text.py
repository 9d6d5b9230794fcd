"""Numbers and dates turned into text (CAST AS CHAR, DATE_FORMAT, TIME_FORMAT) whose result
column is of another character set than ASCII's bytes: the text a host reads is the expected text
encoded in the result's set (UCS-2 and UTF-16 two bytes a character, UTF-32 four), checked against
Python's codecs. A cut to n characters keeps n characters, whatever their width; a result too long
for its column in bytes is refused as too long for any set.
"""

import datetime as dt
import decimal
import random
import struct
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, EConst, ENode
import query_fixture as qf
import expr_values as ev

OID = 4991
TILE_ROWS = 64
VB_SIZE = 16384
D = decimal.Decimal

# collation id, Python codec
SETS = [(45, 'utf-8'), (8, 'cp1252'), (54, 'utf-16-be'), (56, 'utf-16-le'), (60, 'utf-32-be'), (35, 'utf-16-be'),
        (28, 'gbk'), (63, 'latin-1')]
WIDTH = {'utf-16-be': 2, 'utf-16-le': 2, 'utf-32-be': 4}

COLS = ['id', 'i8', 'u2', 'n4', 'w2', 'dt', 'ts', 'tm']
COLID = {n: i + 1 for i, n in enumerate(COLS)}
ENCS = {'id': Enc('int', 4), 'i8': Enc('int', 8, nulls=True), 'u2': Enc('int', 2, signed=False, nulls=True),
        'n4': Enc('dsb', 8, exp=-4, nulls=True), 'w2': Enc('dsb', 16, exp=-2, nulls=True),
        'dt': Enc('date', 4, nulls=True), 'ts': Enc('date', 8, nulls=True),
        'tm': Enc('date', 8, has_time=True, nulls=True)}
DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday']
MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October',
          'November', 'December']


def col(name):
    return ECol(COLID[name], ENCS[name])


def var(cs, maxw):
    return Enc('var', maxw=maxw, nulls=True, charset=cs)


def packed_time(t):
    return ((t.hour << 12) | (t.minute << 6) | t.second) << 24 | t.microsecond


def make_rows(n=150, seed=91):
    rng = random.Random(seed)
    edges_i8 = [0, -1, 2**63 - 1, -2**63, 10**18, -7]
    rows = []
    for i in range(n):
        def maybe(v):
            return None if rng.random() < 0.1 else v
        i8 = edges_i8[i] if i < len(edges_i8) else rng.randrange(-2**63, 2**63)
        d = dt.date(1, 1, 1) + dt.timedelta(days=rng.randrange(3652059))
        ts = dt.datetime(d.year, d.month, d.day, rng.randrange(24), rng.randrange(60), rng.randrange(60),
                         rng.randrange(10**6))
        tm = dt.time(rng.randrange(24), rng.randrange(60), rng.randrange(60), rng.randrange(10**6))
        rows.append((i, maybe(i8), maybe(rng.randrange(65536)), maybe(D(rng.randrange(-10**12, 10**12)).scaleb(-4)),
                     maybe(D(rng.randrange(-10**30, 10**30)).scaleb(-2)), maybe(d), maybe(ts), maybe(tm)))
    return rows


def fmt_date(v, how):
    """The host's text of v (a date, datetime or time of day) for the few formats used here."""
    if how == 'date':
        return f'{DAYS[v.weekday()]}, {v.day:02d} {MONTHS[v.month - 1]} {v.year:04d} ({v.strftime("%a %b")})'
    if how == 'datetime':
        return f'{v.year:04d}-{v.month:02d}-{v.day:02d} {v.hour:02d}:{v.minute:02d}:{v.second:02d}.' \
               f'{v.microsecond:06d} {DAYS[v.weekday()][:3]}'
    hour12 = (v.hour + 11) % 12 + 1
    return f'{v.hour:02d}:{v.minute:02d} {hour12}{"PM" if v.hour > 11 else "AM"} %'


DATE_FORMAT = '%W, %d %M %Y (%a %b)'
DATETIME_FORMAT = '%Y-%m-%d %H:%i:%s.%f %a'
TIME_FORMAT = '%H:%i %l%p %%'


def decimal_text(v, places):
    return f'{v:.{places}f}'


def literal(codec):
    """A non-ASCII character of the format where the set holds it."""
    try:
        'é'.encode(codec)
        return ' é'
    except UnicodeError:
        return ''


# Sets whose ASCII characters are two or four bytes, as a format's own set.
WIDE_SETS = [(54, 'utf-16-be'), (56, 'utf-16-le'), (60, 'utf-32-be'), (35, 'utf-16-be')]


def format_cases(cs, codec, fmt_sets):
    """(what, tree, model, column) of DATE_FORMAT and TIME_FORMAT into a result of set cs, the
    format a constant in each of fmt_sets, with a non-ASCII character where both sets hold it."""
    w = WIDTH.get(codec, 1)
    out = []
    for fmt_cs, fmt_codec in fmt_sets:
        def k(text):
            raw = text.encode(fmt_codec)
            return EConst(raw, Enc('var', maxw=len(raw), charset=fmt_cs))
        tail = literal(fmt_codec) and literal(codec)
        out += [
            (f'DATE_FORMAT(dt), format in {fmt_cs}',
             ENode(ev.OPT_DATE_FMT, [col('dt'), k(DATE_FORMAT + tail), CONTEXT], var(cs, 64 * w)),
             lambda v, tail=tail: fmt_date(v, 'date') + tail, 'dt'),
            (f'DATE_FORMAT(ts), format in {fmt_cs}',
             ENode(ev.OPT_DATE_FMT, [col('ts'), k(DATETIME_FORMAT), CONTEXT], var(cs, 40 * w)),
             lambda v: fmt_date(v, 'datetime'), 'ts'),
            (f'TIME_FORMAT(tm), format in {fmt_cs}',
             ENode(ev.OPT_TIME_FMT, [col('tm'), k(TIME_FORMAT + tail), CONTEXT], var(cs, 24 * w)),
             lambda v, tail=tail: fmt_date(v, 'time') + tail, 'tm')]
    return out


def cases(cs, codec):
    """(what, tree, model of a non-NULL value, column)."""
    w = WIDTH.get(codec, 1)
    # The format in the result's own set, or for a wide result in a set of single-byte ASCII.
    out = format_cases(cs, codec, [(cs, codec)] if w == 1 else [(45, 'utf-8'), (8, 'cp1252')])
    out += [
        ('CAST(i8 AS CHAR)', ENode(ev.OPT_CAST_VARCHAR, [col('i8'), ev.k_int(0, 8)], var(cs, 20 * w)), str, 'i8'),
        ('CAST(u2 AS CHAR(3))', ENode(ev.OPT_CAST_VARCHAR, [col('u2'), ev.k_int(3, 8)], var(cs, 3 * w)),
         lambda v: str(v)[:3], 'u2'),
        ('CAST(n4 AS CHAR)', ENode(ev.OPT_CAST_VARCHAR, [col('n4'), ev.k_int(0, 8)], var(cs, 21 * w)),
         lambda v: decimal_text(v, 4), 'n4'),
        ('CAST(w2 AS CHAR(5))', ENode(ev.OPT_CAST_VARCHAR, [col('w2'), ev.k_int(5, 8, False)], var(cs, 5 * w)),
         lambda v: decimal_text(v, 2)[:5], 'w2'),
        ('CAST(w2 AS CHAR)', ENode(ev.OPT_CAST_VARCHAR, [col('w2'), ev.k_int(-1, 8)], var(cs, 40 * w)),
         lambda v: decimal_text(v, 2), 'w2'),
        ('CAST(-42 AS CHAR(2))', ENode(ev.OPT_CAST_VARCHAR, [ev.k_int(-42), ev.k_int(2, 8)], var(cs, 2 * w)),
         lambda v: '-4', 'id'),
    ]
    return out


CUR = dt.datetime(2021, 6, 15, 10, 0, 0)
CUR_PACKED = ev.pack_datetime(CUR.year, CUR.month, CUR.day, CUR.hour, CUR.minute, CUR.second)
CONTEXT = EConst(struct.pack('<4i', CUR_PACKED % 10**9, CUR_PACKED // 10**9 % 10**9, CUR_PACKED // 10**18, 0),
                 Enc('dsb', 16, exp=0))


# A table of datetimes and of formats in each wide set, the format chosen per row.
FMT_OID = 4992
FMT_MAXW = 96
FORMATS = ['%Y-%m-%d é', '%H:%i:%s', '%W %M', '%%%e%', 'no specifier ü', '', None]


def fmt_model(v, fmt, time):
    """The host's text of datetime v by fmt (as a time of day where time is set: its date fields
    are zero, and the names of a zero month or day are NULL), for the specifiers of FORMATS; None
    for NULL."""
    if not fmt:
        return None
    if time:
        fields = {'Y': '0000', 'm': '00', 'd': '00', 'e': '0', 'W': None, 'M': None}
    else:
        fields = {'Y': f'{v.year:04d}', 'm': f'{v.month:02d}', 'd': f'{v.day:02d}', 'e': str(v.day),
                  'W': DAYS[v.weekday()], 'M': MONTHS[v.month - 1]}
    fields.update({'H': f'{v.hour:02d}', 'i': f'{v.minute:02d}', 's': f'{v.second:02d}', '%': '%'})
    out, i = [], 0
    while i < len(fmt):
        if fmt[i] == '%' and i + 1 < len(fmt):
            if fields[fmt[i + 1]] is None:
                return None
            out.append(fields[fmt[i + 1]])
            i += 2
        else:
            out.append(fmt[i])
            i += 1
    return ''.join(out)


def format_rows(n=120, seed=17):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        d = dt.date(1, 1, 1) + dt.timedelta(days=rng.randrange(3652059))
        ts = dt.datetime(d.year, d.month, d.day, rng.randrange(24), rng.randrange(60), rng.randrange(60))
        rows.append((i, None if i % 11 == 5 else ts, FORMATS[i % len(FORMATS)]))
    return rows


PARSE_FORMAT = '%d.%m.%Y %H:%i:%s é'


def parse_text(ts):
    """A datetime as PARSE_FORMAT writes it."""
    return f'{ts.day:02d}.{ts.month:02d}.{ts.year:04d} {ts.hour:02d}:{ts.minute:02d}:{ts.second:02d} é'


def packed(ts):
    return None if ts is None else ev.pack_datetime(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second)


class WideCharsetTextTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9870

    @classmethod
    def tables(cls):
        loaded = [hc.IntegerColumn(4), ev.int_column(8, True, True), ev.int_column(2, False, True),
                  hc.DecimalColumn(8, -4, nullable=True), ev.wide_column(16, -2, True),
                  ev.date_column(2, 4, True), ev.date_column(1, 8, True), ev.date_column(3, 8, True)]
        rows = [(i, i8, u2, n4, w2,
                 None if d is None else ev.pack_date(d.year, d.month, d.day),
                 None if ts is None else ev.pack_datetime(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second,
                                                          ts.microsecond),
                 None if tm is None else packed_time(tm))
                for i, i8, u2, n4, w2, d, ts, tm in make_rows()]
        fmt_loaded = [hc.IntegerColumn(4), ev.date_column(1, 8, True)] + [
            hc.VarcharColumn(FMT_MAXW, nullable=True, charset_id=fcs) for fcs, _ in WIDE_SETS] * 2
        fmt_rows = [(i, packed(ts), *(None if f is None else f.encode(codec) for _, codec in WIDE_SETS),
                     *(None if ts is None else parse_text(ts).encode(codec) for _, codec in WIDE_SETS))
                    for i, ts, f in format_rows()]
        return [qf.Table(None, OID, loaded, None, rows, rows_per_chunk=70, vb_size=VB_SIZE),
                qf.Table(None, FMT_OID, fmt_loaded, None, fmt_rows, rows_per_chunk=50, vb_size=VB_SIZE)]

    def check_cases(self, make_cases, sets=SETS):
        values = make_rows()
        for cs, codec in sets:
            for what, tree, model, name in make_cases(cs, codec):
                with self.subTest(charset=cs, case=what):
                    plan = qf.expression_plan(OID, [col('id'), col(name)], [col('id'), tree], VB_SIZE, TILE_ROWS)
                    got = {rid: None if v is None else bytes(v) for rid, v in self.run_plan(plan)}
                    want = {}
                    for r in values:
                        v = r[COLS.index(name)]
                        want[r[0]] = None if v is None else model(v).encode(codec)
                    wrong = {rid: (got.get(rid), want[rid]) for rid in want if got.get(rid) != want[rid]}
                    self.assertEqual(len(got), len(want))
                    self.assertEqual(dict(list(wrong.items())[:4]), {}, f'{len(wrong)} rows: (node, model)')

    def test_text_is_in_the_result_character_set(self):
        self.start_nodes(1)
        self.check_cases(cases)

    def test_a_format_in_a_wide_set_is_read_as_its_characters(self):
        # The format's characters are two or four bytes each: its specifiers and literal
        # characters are those characters, whatever the result's set.
        self.start_nodes(1)
        # (A binary result holds bytes, not characters of any set: not a case here.)
        self.check_cases(lambda cs, codec: format_cases(cs, codec, WIDE_SETS), [s for s in SETS if s[0] != 63])

    def test_a_format_column_in_a_wide_set_is_read_as_its_characters(self):
        self.start_nodes(1)
        rows = format_rows()
        fid = ECol(1, Enc('int', 4))
        fts = ECol(2, Enc('date', 8, nulls=True))
        for k, (fcs, fcodec) in enumerate(WIDE_SETS):
            fcol = ECol(3 + k, Enc('var', maxw=FMT_MAXW, nulls=True, charset=fcs))
            for cs, codec in SETS:
                if cs == 63:
                    continue
                w = WIDTH.get(codec, 1)
                for clause in (ev.OPT_DATE_FMT, ev.OPT_TIME_FMT):
                    with self.subTest(format_charset=fcs, charset=cs, clause=clause):
                        tree = ENode(clause, [fts, fcol, CONTEXT], var(cs, 64 * w))
                        plan = qf.expression_plan(FMT_OID, [fid, fts, fcol], [fid, tree], VB_SIZE, TILE_ROWS)
                        got = {rid: None if v is None else bytes(v) for rid, v in self.run_plan(plan)}
                        want = {}
                        for rid, ts, f in rows:
                            text = None if ts is None else fmt_model(ts, f, clause == ev.OPT_TIME_FMT)
                            want[rid] = None if text is None else text.encode(codec)
                        wrong = {rid: (got.get(rid), want[rid]) for rid in want if got.get(rid) != want[rid]}
                        self.assertEqual(len(got), len(want))
                        self.assertEqual(dict(list(wrong.items())[:4]), {}, f'{len(wrong)} rows: (node, model)')

    def test_str_to_date_of_text_in_a_wide_set(self):
        # The text and the format each in a wide set, or the format in UTF-8: both are read as
        # their characters.
        self.start_nodes(1)
        rows = format_rows()
        fid = ECol(1, Enc('int', 4))
        want = {rid: packed(ts) for rid, ts, _ in rows}
        for k, (cs, codec) in enumerate(WIDE_SETS):
            text = ECol(3 + len(WIDE_SETS) + k, Enc('var', maxw=FMT_MAXW, nulls=True, charset=cs))
            for fcs, fcodec in [(45, 'utf-8'), (cs, codec)] + [s for s in WIDE_SETS if s[0] != cs][:1]:
                with self.subTest(charset=cs, format_charset=fcs):
                    raw = PARSE_FORMAT.encode(fcodec)
                    tree = ENode(ev.OPT_STR_TO_DATE, [text, EConst(raw, Enc('var', maxw=len(raw), charset=fcs))],
                                 Enc('date', 8, nulls=True))
                    plan = qf.expression_plan(FMT_OID, [fid, text], [fid, tree], VB_SIZE, TILE_ROWS)
                    got = dict(self.run_plan(plan))
                    wrong = {rid: (got.get(rid), want[rid]) for rid in want if got.get(rid) != want[rid]}
                    self.assertEqual(len(got), len(want))
                    self.assertEqual(dict(list(wrong.items())[:4]), {}, f'{len(wrong)} rows: (node, model)')

    def test_text_too_long_for_its_column_in_the_result_set_is_refused(self):
        # Widths that hold the ASCII text but not the same characters two or four bytes each.
        self.start_nodes(1)
        for cs, codec in SETS:
            w = WIDTH.get(codec, 1)
            for what, tree, name in [
                    ('CAST(i8 AS CHAR)', ENode(ev.OPT_CAST_VARCHAR, [col('i8'), ev.k_int(0, 8)], var(cs, 20)), 'i8'),
                    ('DATE_FORMAT(ts)', ENode(ev.OPT_DATE_FMT, [col('ts'), EConst(DATETIME_FORMAT.encode(),
                                                                                 Enc('var', maxw=24, charset=45)),
                                                                CONTEXT], var(cs, 30)), 'ts')]:
                with self.subTest(charset=cs, case=what):
                    plan = qf.expression_plan(OID, [col('id'), col(name)], [col('id'), tree], VB_SIZE, TILE_ROWS)
                    end, _ = self.send_plan(plan)
                    self.assertEqual(end.kind, pi.QD_END_QUERY)
                    if w == 1:
                        self.assertEqual(end.oid, pi.STATUS_OK, self.node.tail())
                    else:
                        self.assertTrue(end.oid & (pi.STATUS_OUT_OF_RANGE | pi.STATUS_ERROR), end.oid)


if __name__ == '__main__':
    unittest.main()
