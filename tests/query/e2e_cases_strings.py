"""String and CASE expressions of the end-to-end expression test: comparisons and LIKE under the
case-insensitive (s, p), binary (sb) and latin1 (sl) collations against constants and columns,
the string functions, casts between strings and numbers, and CASE into every result kind.

DuckDB is the reference where its SQL means the same; where the node follows its host database
(PAD SPACE collations that fold case and accents, LIKE under them, SUBSTR before the start, STRCMP,
GREATEST/LEAST with a NULL, FIND_IN_SET, string-to-number casts, the case tables) a Python model
gives the value, with the difference in one line."""

import math
import re
import unicodedata

import plan_image as pi
from plan_image import Enc, EConst, ENode
import expr_values as ev
from expr_values import k_int, k_str
from e2e_case import Case
from e2e_table import col

CI, BIN, LATIN1 = ev.CHARSET_UTF8MB4_CI, ev.CHARSET_UTF8MB4_BIN, ev.CHARSET_LATIN1_CI
UCS2 = 35          # ucs2_general_ci: two bytes a character of the BMP
UTF16LE, UTF32 = 56, 60
ESCAPE = k_int(ord('\\'))
BV = Enc('bv', nulls=True)
I8 = Enc('int', 8, nulls=True)
DICT = Enc('dict', 4, dictwt=4, nulls=True)


def var(maxw, charset=CI):
    return Enc('var', maxw=maxw, nulls=True, charset=charset)


def node(op, args, enc=BV):
    return ENode(op, args, enc)


# ---- the collations as the node folds them ----

# latin1_swedish_ci: Å, Ä/Æ and Ö sort after Z, Ø, Þ and ß keep their own weight, Ü weighs as Y;
# any other accented letter as its base letter.
_SWEDISH = {'Å': '[', 'Ä': '\\', 'Æ': '\\', 'Ö': ']', 'Ø': 'Ø', 'Þ': 'Þ', 'Ü': 'Y', 'ß': 'ß', 'ÿ': 'Y'}


def _latin1_char(c):
    u = c.upper() if len(c.upper()) == 1 else c
    if u in _SWEDISH:
        return _SWEDISH[u]
    return unicodedata.normalize('NFD', u)[0]


def weights(s, charset):
    if charset == BIN:
        return s
    return ''.join((_latin1_char if charset == LATIN1 else ev.general_ci_weight)(c) for c in s)


def collate(a, b, charset, pad=True):
    """-1, 0 or 1: a against b under the collation; PAD SPACE (pad) compares the shorter as if
    padded with spaces."""
    x, y = weights(a, charset), weights(b, charset)
    if pad:
        n = max(len(x), len(y))
        x, y = x.ljust(n), y.ljust(n)
    return (x > y) - (x < y)


CLAUSES = {pi.OPT_EQ: lambda r: r == 0, pi.OPT_NE: lambda r: r != 0, pi.OPT_LT: lambda r: r < 0,
           pi.OPT_LE: lambda r: r <= 0, pi.OPT_GT: lambda r: r > 0, pi.OPT_GE: lambda r: r >= 0}


def cmp_model(op, a, b, charset):
    if op == pi.OPT_NSEQ:
        return int(a is None and b is None or a is not None and b is not None and collate(a, b, charset) == 0)
    if a is None or b is None:
        return None
    return int(CLAUSES[op](collate(a, b, charset)))


def like_model(s, pattern, charset, negate=False):
    """LIKE with the escape backslash, each literal character matched by its weight."""
    if s is None or pattern is None:
        return None
    rx = ev.like_regex(pattern, lambda c: re.escape(weights(c, charset)))
    return int((re.fullmatch(rx, weights(s, charset), re.DOTALL) is not None) != negate)


def strcmp_model(a, b, charset):
    return None if a is None or b is None else collate(a, b, charset)


def pick_model(greatest, a, b, charset):
    """GREATEST or LEAST of two strings: NULL with a NULL; a tie takes b for GREATEST, a for LEAST."""
    if a is None or b is None:
        return None
    a_after = collate(a, b, charset) > 0
    return a if a_after == greatest else b


def right_model(s, n):
    """RIGHT: the last n characters, none for a count below 1."""
    if s is None or n is None:
        return None
    return s[max(0, len(s) - n):] if n > 0 else ''


def instr_model(s, sub, charset):
    """INSTR under the collation."""
    return ev.instr_model(s, sub, ev.CODECS[charset], lambda a, b: collate(a, b, charset) == 0)


def find_in_set_model(s, items, charset):
    """FIND_IN_SET: items split at every comma (a last comma starts no element), each compared
    with s without padding."""
    if s is None or items is None:
        return None
    elements = items.split(',') if items else []
    if items.endswith(','):
        elements.pop()
    return next((k + 1 for k, e in enumerate(elements) if collate(s, e, charset, pad=False) == 0), 0)


def change_case(s, upper):
    """UPPER or LOWER under the utf8mb4 case table: one character to one (ß has no capital there)."""
    if s is None:
        return None
    out = []
    for c in s:
        d = c.upper() if upper else c.lower()
        out.append(d if len(d) == 1 and ord(c) <= 0xFFFF else c)
    return ''.join(out)


def to_double(s):
    """A string as a number: its longest numeric prefix after leading white space, 0 without one;
    a magnitude past the DOUBLE range as the largest DOUBLE."""
    if s is None:
        return None
    m = ev.NUMBER_PREFIX.match(s)
    if not m:
        return 0.0
    v = float(m.group(1))
    return math.copysign(1.7976931348623157e308, v) if math.isinf(v) else v


def to_float(s):
    v = to_double(s)
    if v is None:
        return None
    if abs(v) > 3.4028234663852886e38:
        return math.copysign(math.inf if abs(v) >= 3.4028235677973366e38 else 3.4028234663852886e38, v)
    return ev.f32(v)


# ---- shorthands of the plans ----

s, sb, sl, p, k, ntxt = (col(n) for n in ('s', 'sb', 'sl', 'p', 'k', 'ntxt'))
COND_SQL = "sb < 'b'"


def cond():
    """The CASE condition sb < 'b' (binary), a node of its own in every tree."""
    return node(pi.OPT_LT, [sb, k_str('b', charset=BIN)])


def cased(then, other, enc):
    return ENode(pi.OPT_CASE, [cond(), then, other], enc)


def k_pvar(value, slot=12):
    return k_str(value, 'pvar', slot=slot)


PAD_SPACE = 'PAD SPACE collation: trailing spaces are not compared'
CI_DIFF = 'utf8mb4_general_ci folds case and accents (é = E, ß = S) and pads with spaces'
LATIN1_DIFF = 'latin1_swedish_ci: case and most accents folded, Å Ä Ö Ü as Swedish letters, trailing spaces padded'

CASES = [
    # ---- comparisons against constants (bvflt_vlen) ----
    Case('eq_s_abc_ci', node(pi.OPT_EQ, [s, k_str('abc')]), filter=True,
         model=lambda r: cmp_model(pi.OPT_EQ, r['s'], 'abc', CI), diff=CI_DIFF, families=('bvflt_vlen',)),
    Case('ge_s_ete_ci', node(pi.OPT_GE, [s, k_str('ete')]),
         model=lambda r: cmp_model(pi.OPT_GE, r['s'], 'ete', CI), diff=CI_DIFF, families=('bvflt_vlen',)),
    Case('lt_sb_b_bin', cond(), sql=COND_SQL, families=('bvflt_vlen',)),
    Case('gt_sb_z_bin', node(pi.OPT_GT, [sb, k_str('z', charset=BIN)]), filter=True, sql="sb > 'z'",
         families=('bvflt_vlen',)),
    Case('eq_sl_nandu_latin1', node(pi.OPT_EQ, [sl, k_str('NANDU', charset=LATIN1)]), filter=True,
         model=lambda r: cmp_model(pi.OPT_EQ, r['sl'], 'NANDU', LATIN1), diff=LATIN1_DIFF, families=('bvflt_vlen',)),
    Case('lt_sl_m_latin1', node(pi.OPT_LT, [sl, k_str('M', charset=LATIN1)]),
         model=lambda r: cmp_model(pi.OPT_LT, r['sl'], 'M', LATIN1), diff=LATIN1_DIFF, families=('bvflt_vlen',)),
    # ---- column against column (bvflt_col_col_vlen): under the first operand's collation ----
    Case('le_s_sb_ci', node(pi.OPT_LE, [s, sb]),
         model=lambda r: cmp_model(pi.OPT_LE, r['s'], r['sb'], CI), diff=CI_DIFF, families=('bvflt_col_col_vlen',)),
    Case('nseq_sb_s_bin', node(pi.OPT_NSEQ, [sb, s], Enc('bv')),
         sql="rtrim(sb, ' ') IS NOT DISTINCT FROM rtrim(s, ' ')", families=('bvflt_col_col_vlen',)),
    Case('ne_s_sb_filter', node(pi.OPT_NE, [s, sb]), filter=True,
         model=lambda r: cmp_model(pi.OPT_NE, r['s'], r['sb'], CI), diff=CI_DIFF, families=('bvflt_col_col_vlen',)),
    # ---- padded strings (bvflt_pvar) ----
    Case('lt_p_const', node(pi.OPT_LT, [p, k_pvar('b')]),
         model=lambda r: cmp_model(pi.OPT_LT, r['p'], 'b', CI), diff=CI_DIFF, families=('bvflt_pvar',)),
    Case('eq_p_abc_filter', node(pi.OPT_EQ, [p, k_pvar('ABC ')]), filter=True,
         model=lambda r: cmp_model(pi.OPT_EQ, r['p'], 'ABC ', CI), diff=PAD_SPACE, families=('bvflt_pvar',)),
    Case('ge_p_decompressed_sb', node(pi.OPT_GE, [p, ENode(ev.OPT_DECOMPRESS, [sb], Enc('pvar', maxw=16, nulls=True))]),
         model=lambda r: cmp_model(pi.OPT_GE, r['p'], r['sb'], CI), diff=CI_DIFF,
         families=('bvflt_pvar', 'decompress_vlen')),
    # ---- LIKE (like_vlen) ----
    Case('like_s_ci', node(pi.OPT_LIKE, [s, k_str('%T_'), ESCAPE]),
         model=lambda r: like_model(r['s'], '%T_', CI), diff='LIKE under utf8mb4_general_ci matches by weight: É LIKE e',
         families=('like_vlen',)),
    Case('like_sb_escape', node(pi.OPT_LIKE, [sb, k_str('%\\%', charset=BIN), ESCAPE]), filter=True,
         sql="sb LIKE '%\\%' ESCAPE '\\'", families=('like_vlen',)),
    Case('like_sb_bar_escape', node(pi.OPT_LIKE, [sb, k_str('100|%', charset=BIN), k_int(ord('|'))]),
         sql="sb LIKE '100|%' ESCAPE '|'", families=('like_vlen',)),
    Case('like_sb_two_chars', node(pi.OPT_LIKE, [sb, k_str('__', charset=BIN), ESCAPE]), filter=True,
         sql="sb LIKE '__' ESCAPE '\\'", families=('like_vlen',)),
    Case('like_const_s_ci', node(pi.OPT_LIKE, [k_str('été'), s, ESCAPE]),
         model=lambda r: like_model('été', r['s'], CI), diff='LIKE under utf8mb4_general_ci matches by weight: É LIKE e',
         families=('like_vlen',)),
    Case('not_like_sb_s', node(pi.OPT_NOT_LIKE, [sb, s, ESCAPE]),
         sql="sb NOT LIKE s ESCAPE '\\'", families=('like_vlen',)),
    Case('like_s_sb_ci', node(pi.OPT_LIKE, [s, sb, ESCAPE]),
         model=lambda r: like_model(r['s'], r['sb'], CI), diff='LIKE under utf8mb4_general_ci matches by weight: É LIKE e',
         families=('like_vlen',)),
    Case('like_sl_latin1', node(pi.OPT_LIKE, [sl, k_str('%Ü%', charset=LATIN1), ESCAPE]), filter=True,
         model=lambda r: like_model(r['sl'], '%Ü%', LATIN1), diff=LATIN1_DIFF, families=('like_vlen',)),
    # ---- STRCMP, GREATEST, LEAST ----
    Case('strcmp_s_const', ENode(ev.OPT_STRCMP, [s, k_str('straße')], I8),
         model=lambda r: strcmp_model(r['s'], 'straße', CI), diff='DuckDB has no STRCMP; ' + CI_DIFF,
         families=('vlen_strcmp',)),
    Case('strcmp_sb_s', ENode(ev.OPT_STRCMP, [sb, s], I8),
         model=lambda r: strcmp_model(r['sb'], r['s'], BIN), diff='DuckDB has no STRCMP; ' + PAD_SPACE,
         families=('vlen_strcmp',)),
    Case('strcmp_const_sb', ENode(ev.OPT_STRCMP, [k_str('abc'), sb], I8),
         model=lambda r: strcmp_model('abc', r['sb'], CI), diff='DuckDB has no STRCMP; ' + CI_DIFF,
         families=('vlen_strcmp',)),
    Case('greatest_s_sb', ENode(pi.OPT_GREATEST, [s, sb], var(16)),
         model=lambda r: pick_model(True, r['s'], r['sb'], CI),
         diff="GREATEST is NULL with a NULL operand (DuckDB's skips it) and compares under the first collation",
         families=('vlen_greatest_least',)),
    Case('least_const_sb', ENode(pi.OPT_LEAST, [k_str('m', charset=BIN), sb], var(16, BIN)),
         model=lambda r: pick_model(False, 'm', r['sb'], BIN),
         diff="LEAST is NULL with a NULL operand (DuckDB's skips it); a PAD SPACE tie takes the first",
         families=('vlen_greatest_least',)),
    Case('greatest_s_ete_tie', ENode(pi.OPT_GREATEST, [s, k_str('ÉTÉ')], var(16)),
         model=lambda r: pick_model(True, r['s'], 'ÉTÉ', CI),
         diff='GREATEST of values equal under the collation takes the second', families=('vlen_greatest_least',)),
    Case('least_sb_s_bin', ENode(pi.OPT_LEAST, [sb, s], var(16, BIN)),
         model=lambda r: pick_model(False, r['sb'], r['s'], BIN),
         diff="LEAST is NULL with a NULL operand (DuckDB's skips it) and compares under the first collation",
         families=('vlen_greatest_least',)),
    # ---- IS NULL of strings ----
    Case('isnull_s', node(pi.OPT_IS_NULL, [s], Enc('bv')), filter=True, sql='s IS NULL', families=('isnull_vlen',)),
    Case('isnotnull_ntxt', node(pi.OPT_NOT_NULL, [ntxt], Enc('bv')), sql='ntxt IS NOT NULL',
         families=('isnotnull_vlen',)),
    Case('isnull_concat', node(pi.OPT_IS_NULL, [ENode(ev.OPT_CONCAT, [s, sb], var(32))], Enc('bv')),
         sql='(s || sb) IS NULL', families=('isnull_vlen', 'concat_vlen')),
    # A padded string is tested by the fixed-width NULL tests, and as a compressed string.
    Case('isnull_p', node(pi.OPT_IS_NULL, [p], Enc('bv')), filter=True, sql='p IS NULL', families=('isnull',)),
    Case('isnotnull_p', node(pi.OPT_NOT_NULL, [p], Enc('bv')), sql='p IS NOT NULL', families=('isnotnull',)),
    Case('isnull_compressed_p', node(pi.OPT_IS_NULL, [ENode(ev.OPT_COMPRESS, [p], var(12))], Enc('bv')),
         sql='p IS NULL', families=('isnull_vlen', 'compress_vlen')),
    # Dictionary-coded strings: the NULL tests of fixed-width codes.
    Case('isnull_k', node(pi.OPT_IS_NULL, [k], Enc('bv')), sql='k IS NULL', families=('isnull',)),
    Case('isnotnull_k_filter', node(pi.OPT_NOT_NULL, [k], Enc('bv')), filter=True, sql='k IS NOT NULL',
         families=('isnotnull',)),
    # WHERE sb LIKE 'a%' OR s IS NULL AND sb IS NOT NULL: connectives of string predicates.
    Case('or_and_of_string_predicates',
         node(pi.OPT_OR, [node(pi.OPT_LIKE, [sb, k_str('a%', charset=BIN), ESCAPE]),
                          node(pi.OPT_AND, [node(pi.OPT_IS_NULL, [s], Enc('bv')), node(pi.OPT_NOT_NULL, [sb], Enc('bv'))],
                               Enc('bv'))]), filter=True,
         sql="sb LIKE 'a%' OR (s IS NULL AND sb IS NOT NULL)", families=('bexpr', 'like_vlen', 'isnull_vlen')),
    # ---- CONCAT and CONCAT_WS ----
    Case('concat_s_sb', ENode(ev.OPT_CONCAT, [s, sb], var(32)), sql='s || sb', families=('concat_vlen',)),
    Case('concat_const_s', ENode(ev.OPT_CONCAT, [k_str('<'), s], var(17)), sql="'<' || s", families=('concat_vlen',)),
    Case('concat_s_converted_sl', ENode(ev.OPT_CONCAT, [s, ENode(ev.OPT_CONVERT, [sl], var(48))], var(64)),
         sql='s || sl', families=('concat_vlen', 'convert_vlen')),
    Case('concat_ws_s_sb', ENode(ev.OPT_CONCAT_WS, [s, k_str(', '), sb], var(34)), sql="concat_ws(', ', s, sb)",
         families=('concat_ws_vlen',)),
    Case('concat_ws_null_sep', ENode(ev.OPT_CONCAT_WS, [s, k_str(None), sb], var(32)),
         sql='concat_ws(NULL, s, sb)', families=('concat_ws_vlen',)),
    # ---- LPAD and RPAD (pad_vlen) ----
    Case('lpad_s_8', ENode(ev.OPT_LPAD, [s, k_int(8), k_str('*-')], var(32)), sql="lpad(s, 8, '*-')",
         families=('pad_vlen',)),
    Case('rpad_sb_10_multibyte', ENode(ev.OPT_RPAD, [sb, k_int(10, 8), k_str('é中', charset=BIN)], var(40, BIN)),
         sql="rpad(sb, 10, 'é中')", families=('pad_vlen',)),
    # A latin1 string padded with a latin1 pad: each counted in its own character set.
    Case('lpad_sl_6_latin1', ENode(ev.OPT_LPAD, [sl, k_int(6, 2), k_str('é.', charset=LATIN1)], var(16, LATIN1)),
         sql="lpad(sl, 6, 'é.')", families=('pad_vlen',)),
    Case('rpad_s_negative', ENode(ev.OPT_RPAD, [s, k_int(-1), k_str('x')], var(4)), model=lambda r: None,
         diff='LPAD and RPAD to a negative length give NULL (DuckDB: the empty string)', families=('pad_vlen',)),
    # ---- TRIM, LTRIM, RTRIM ----
    Case('trim_s', ENode(ev.OPT_TRIM, [s], var(16)), sql="trim(s, ' ')", families=('trim',)),
    Case('ltrim_sb', ENode(ev.OPT_LTRIM, [sb], var(16, BIN)), sql="ltrim(sb, ' ')", families=('trim',)),
    Case('rtrim_sl', ENode(ev.OPT_RTRIM, [sl], var(16, LATIN1)), sql="rtrim(sl, ' ')", families=('trim',)),
    # In the wide character sets a space is two or four bytes: trimmed whole, never a byte of it.
    Case('trim_ucs2', ENode(ev.OPT_TRIM, [ENode(ev.OPT_CONVERT, [s], var(32, UCS2))], var(32, UCS2)),
         sql="trim(s, ' ')", families=('trim', 'convert_vlen')),
    Case('ltrim_utf16le', ENode(ev.OPT_LTRIM, [ENode(ev.OPT_CONVERT, [sb], var(32, UTF16LE))], var(32, UTF16LE)),
         sql="ltrim(sb, ' ')", families=('trim', 'convert_vlen')),
    Case('rtrim_utf32', ENode(ev.OPT_RTRIM, [ENode(ev.OPT_CONVERT, [s], var(64, UTF32))], var(64, UTF32)),
         sql="rtrim(s, ' ')", families=('trim', 'convert_vlen')),
    # ---- UPPER and LOWER ----
    Case('upper_s', ENode(ev.OPT_UPPER, [s], var(16)), model=lambda r: change_case(r['s'], True),
         diff="UPPER maps one character to one: ß stays (DuckDB: ẞ)", families=('lower_upper',)),
    Case('lower_sb', ENode(ev.OPT_LOWER, [sb], var(16, BIN)), sql='lower(sb)', families=('lower_upper',)),
    Case('lower_concat_ws', ENode(ev.OPT_LOWER, [ENode(ev.OPT_CONCAT_WS, [s, k_str('|'), sb], var(33))], var(33)),
         sql="lower(concat_ws('|', s, sb))", families=('lower_upper', 'concat_ws_vlen')),
    Case('upper_sl', ENode(ev.OPT_UPPER, [sl], var(16, LATIN1)), model=lambda r: change_case(r['sl'], True),
         diff='UPPER in latin1: ß has no capital', families=('lower_upper',)),
    # ---- CONVERT ----
    Case('convert_sl_utf8', ENode(ev.OPT_CONVERT, [sl], var(48)), sql='sl', families=('convert_vlen',)),
    Case('convert_s_ucs2', ENode(ev.OPT_CONVERT, [s], var(32, UCS2)), sql='s', families=('convert_vlen',)),
    Case('convert_p', ENode(ev.OPT_COMPRESS, [ENode(ev.OPT_CONVERT, [p], Enc('pvar', maxw=12, nulls=True))], var(12)),
         sql='p', families=('convert_pvar', 'compress_vlen')),
    # ---- LENGTH and CHAR_LENGTH ----
    Case('length_s_bytes', ENode(ev.OPT_LENGTH, [s], I8), sql='strlen(s)', families=('length_vlen',)),
    Case('length_sl_bytes', ENode(ev.OPT_LENGTH, [sl], Enc('int', 4, nulls=True)), sql='length(sl)',
         families=('length_vlen',)),
    Case('char_length_s', ENode(ev.OPT_CHAR_LENGTH, [s], I8), sql='length(s)', families=('char_length_vlen',)),
    Case('char_length_sb_trimmed', ENode(ev.OPT_CHAR_LENGTH, [ENode(ev.OPT_TRIM, [sb], var(16, BIN))], I8),
         sql="length(trim(sb, ' '))", families=('char_length_vlen', 'trim')),
    # ---- SUBSTR, RIGHT, INSTR, FIND_IN_SET ----
    Case('substr_s_2', ENode(ev.OPT_SUBSTR, [s, k_int(2)], var(16)), sql='substr(s, 2)', families=('substr',)),
    Case('substr_sb_2_3', ENode(ev.OPT_SUBSTR, [sb, k_int(2, 8), k_int(3, 1)], var(16, BIN)),
         sql='substr(sb, 2, 3)', families=('substr',)),
    Case('substr_s_minus3_2', ENode(ev.OPT_SUBSTR, [s, k_int(-3), k_int(2)], var(16)),
         model=lambda r: ev.substr_model(r['s'], -3, 2),
         diff="SUBSTR from before the start gives '' (DuckDB takes the part that overlaps)", families=('substr',)),
    Case('substr_sl_i1_u1', ENode(ev.OPT_SUBSTR, [sl, col('i1'), col('u1')], var(16, LATIN1)),
         model=lambda r: None if r['i1'] is None or r['u1'] is None else ev.substr_model(r['sl'], r['i1'], r['u1']),
         diff="SUBSTR at position 0 or before the start gives ''", families=('substr',)),
    Case('right_s_3', ENode(ev.OPT_RIGHT, [s, k_int(3)], var(16)), sql='right(s, 3)', families=('right',)),
    Case('right_sl_2', ENode(ev.OPT_RIGHT, [sl, k_int(2, 8)], var(16, LATIN1)), sql='right(sl, 2)',
         families=('right',)),
    Case('right_s_i8', ENode(ev.OPT_RIGHT, [s, col('i8')], var(16)),
         model=lambda r: right_model(r['s'], r['i8']),
         diff='RIGHT with a negative count gives the empty string (DuckDB counts from the left)', families=('right',)),
    Case('instr_s_ci', ENode(ev.OPT_INSTR, [s, k_str('T')], I8), model=lambda r: instr_model(r['s'], 'T', CI),
         diff='INSTR matches under utf8mb4_general_ci: T finds t and an accent-free match only',
         families=('instr_vlen',)),
    Case('instr_sb', ENode(ev.OPT_INSTR, [sb, k_str('a', charset=BIN)], Enc('int', 4, nulls=True)),
         sql="instr(sb, 'a')", families=('instr_vlen',)),
    Case('instr_s_sb_ci', ENode(ev.OPT_INSTR, [s, sb], I8), model=lambda r: instr_model(r['s'], r['sb'], CI),
         diff='INSTR matches under utf8mb4_general_ci', families=('instr_vlen',)),
    Case('instr_sl_latin1', ENode(ev.OPT_INSTR, [sl, k_str('R', charset=LATIN1)], I8),
         model=lambda r: instr_model(r['sl'], 'R', LATIN1), diff=LATIN1_DIFF, families=('instr_vlen',)),
    Case('find_in_set_s', ENode(ev.OPT_FIND_IN_SET, [s, k_str('x,ABC,,ete,中文')], I8),
         model=lambda r: find_in_set_model(r['s'], 'x,ABC,,ete,中文', CI),
         diff='FIND_IN_SET (not in DuckDB) compares elements under the collation without padding',
         families=('find_in_set',)),
    Case('find_in_set_s_sb', ENode(ev.OPT_FIND_IN_SET, [s, ENode(ev.OPT_CONCAT_WS, [sb, k_str(','), s], var(33))], I8),
         model=lambda r: find_in_set_model(r['s'], None if r['sb'] is None and r['s'] is None else
                                           ','.join(x for x in (r['sb'], r['s']) if x is not None), CI),
         diff='FIND_IN_SET (not in DuckDB) compares elements under the collation without padding',
         families=('find_in_set', 'concat_ws_vlen')),
    Case('find_in_set_sl', ENode(ev.OPT_FIND_IN_SET, [sl, k_str('abc,ÇÀ,ÜBER', charset=LATIN1)], I8),
         model=lambda r: find_in_set_model(r['sl'], 'abc,ÇÀ,ÜBER', LATIN1), diff=LATIN1_DIFF,
         families=('find_in_set',)),
    # ---- CAST AS CHAR (cast_as_varchar) ----
    Case('cast_i4_char', ENode(ev.OPT_CAST_VARCHAR, [col('i4'), k_int(0, 8)], var(11)),
         sql='CAST(i4 AS VARCHAR)', families=('cast_as_varchar',)),
    Case('cast_u8_char', ENode(ev.OPT_CAST_VARCHAR, [col('u8'), k_int(0, 8, False)], var(20)),
         sql='CAST(u8 AS VARCHAR)', families=('cast_as_varchar',)),
    Case('cast_i8_char5', ENode(ev.OPT_CAST_VARCHAR, [col('i8'), k_int(5, 8)], var(5)),
         sql='left(CAST(i8 AS VARCHAR), 5)', families=('cast_as_varchar',)),
    Case('cast_n4_char', ENode(ev.OPT_CAST_VARCHAR, [col('n4'), k_int(0, 8)], var(21)),
         sql='CAST(n4 AS VARCHAR)', families=('cast_as_varchar',)),
    Case('cast_w2_char', ENode(ev.OPT_CAST_VARCHAR, [col('w2'), k_int(0, 8)], var(40)),
         sql='CAST(w2 AS VARCHAR)', families=('cast_as_varchar',)),
    Case('cast_x4_char', ENode(ev.OPT_CAST_VARCHAR, [col('x4'), k_int(0, 8)], var(80)),
         sql='CAST(x4 AS VARCHAR)', families=('cast_as_varchar',)),
    Case('cast_const_char2', ENode(ev.OPT_CAST_VARCHAR, [k_int(-42), k_int(2, 8)], var(2)), sql="'-4'",
         families=('cast_as_varchar',)),
    Case('cast_u1_char_whole', ENode(ev.OPT_CAST_VARCHAR, [col('u1'), k_int(-1, 8)], var(3)),
         sql='CAST(u1 AS VARCHAR)', families=('cast_as_varchar',)),
    # ---- strings to DOUBLE and FLOAT (vlen_cast_to_double) ----
    Case('ntxt_to_double', ENode(ev.OPT_CAST_DOUBLE, [ntxt], Enc('float', 8, nulls=True)),
         model=lambda r: to_double(r['ntxt']),
         diff="a string's number is its longest numeric prefix ('12abc' 12, ' 7' 7, 'abc' and '' 0, '1e400' the "
              "largest DOUBLE); DuckDB refuses such text",
         families=('vlen_cast_to_double',)),
    Case('ntxt_to_float', ENode(ev.OPT_CAST_DOUBLE, [ntxt], Enc('float', 4, nulls=True)),
         model=lambda r: to_float(r['ntxt']),
         diff="a string's number is its longest numeric prefix, rounded to FLOAT", families=('vlen_cast_to_double',)),
    Case('dtxt_to_double', ENode(ev.OPT_CAST_DOUBLE, [col('dtxt')], Enc('float', 8, nulls=True)),
         model=lambda r: to_double(r['dtxt']),
         diff="a date's text as a number is its leading number ('2024-02-29' 2024)", families=('vlen_cast_to_double',)),
    # ---- padded strings back and forth (compress_vlen, decompress_vlen) ----
    Case('compress_p', ENode(ev.OPT_COMPRESS, [p], var(12)), sql='p', families=('compress_vlen',)),
    Case('decompress_compress_s', ENode(ev.OPT_COMPRESS, [ENode(ev.OPT_DECOMPRESS, [s], Enc('pvar', maxw=16, nulls=True))],
                                        var(16)), sql='s', families=('decompress_vlen', 'compress_vlen')),
    # ---- one function's result read by the next ----
    Case('concat_upper_lower',
         ENode(ev.OPT_CONCAT, [ENode(ev.OPT_UPPER, [s], var(16)), ENode(ev.OPT_LOWER, [sb], var(16, BIN))], var(32)),
         model=lambda r: None if r['s'] is None or r['sb'] is None else change_case(r['s'], True) + r['sb'].lower(),
         diff="UPPER maps one character to one: ß stays (DuckDB: ẞ)", families=('concat_vlen', 'lower_upper')),
    Case('like_of_concat_ci', ENode(pi.OPT_LIKE, [ENode(ev.OPT_CONCAT, [s, sb], var(32)), k_str('%B_'), ESCAPE], BV),
         model=lambda r: like_model(None if r['s'] is None or r['sb'] is None else r['s'] + r['sb'], '%B_', CI),
         diff='LIKE of a result under its encoding\'s collation (utf8mb4_general_ci) matches by weight',
         families=('like_vlen', 'concat_vlen')),
    Case('substr_of_cast_i8', ENode(ev.OPT_SUBSTR, [ENode(ev.OPT_CAST_VARCHAR, [col('i8'), k_int(0, 8)], var(20)), k_int(2),
                                                    k_int(3)], var(20)),
         sql='substr(CAST(i8 AS VARCHAR), 2, 3)', families=('substr', 'cast_as_varchar')),
    Case('double_of_cast_i4', ENode(ev.OPT_CAST_DOUBLE, [ENode(ev.OPT_CAST_VARCHAR, [col('i4'), k_int(0, 8)], var(11))],
                                    Enc('float', 8, nulls=True)),
         sql='CAST(i4 AS DOUBLE)', families=('vlen_cast_to_double', 'cast_as_varchar')),
    Case('strcmp_of_trim_ci', ENode(ev.OPT_STRCMP, [ENode(ev.OPT_LTRIM, [s], var(16)), k_str('PAD')], I8),
         model=lambda r: strcmp_model(None if r['s'] is None else r['s'].lstrip(' '), 'PAD', CI),
         diff='DuckDB has no STRCMP; ' + CI_DIFF, families=('vlen_strcmp', 'trim')),
    # ---- CASE into each result kind ----
    Case('case_i4_u2', cased(col('i4'), col('u2'), I8),
         sql=f'CASE WHEN {COND_SQL} THEN i4 ELSE u2 END', families=('case', 'case_expr_nulls')),
    Case('case_f8_const', cased(col('f8'), ev.k_double(-0.5), Enc('float', 8, nulls=True)),
         sql=f'CASE WHEN {COND_SQL} THEN f8 ELSE -0.5 END', families=('case', 'case_expr_nulls')),
    Case('case_w2_n2', cased(col('w2'), col('n2'), Enc('dsb', 16, exp=-2, nulls=True)),
         sql=f'CASE WHEN {COND_SQL} THEN w2 ELSE n2 END', families=('complex_dsb_case',)),
    Case('case_x4_null', cased(ev.k_wide(None, 32, -4), col('x4'), Enc('dsb', 32, exp=-4, nulls=True)),
         sql=f'CASE WHEN {COND_SQL} THEN NULL ELSE x4 END', families=('complex_dsb_case',)),
    # Dictionary codes carry no order: the CASE's codes against the column's, NULL-safe.
    Case('case_dict_k', node(pi.OPT_NSEQ, [cased(k, EConst(None, DICT), DICT), k], Enc('bv')),
         sql=f'(CASE WHEN {COND_SQL} THEN k END) IS NOT DISTINCT FROM k',
         families=('case_dict', 'case_expr_nulls')),
    Case('case_s_const', cased(s, k_str('none'), var(16)), sql=f"CASE WHEN {COND_SQL} THEN s ELSE 'none' END",
         families=('case_vlen',)),
    Case('case_null_sb', cased(k_str(None), sb, var(16, BIN)), sql=f'CASE WHEN {COND_SQL} THEN NULL ELSE sb END',
         families=('case_vlen',)),
    Case('case_sl_const_latin1', cased(sl, k_str('ñ', charset=LATIN1), var(16, LATIN1)),
         sql=f"CASE WHEN {COND_SQL} THEN sl ELSE 'ñ' END", families=('case_vlen',)),
    # IFNULL(s, '(none)'): a CASE on the string's own IS NULL.
    Case('case_ifnull_s', ENode(pi.OPT_CASE, [node(pi.OPT_IS_NULL, [s], Enc('bv')), k_str('(none)'), s], var(16)),
         sql="coalesce(s, '(none)')", families=('case_vlen', 'isnull_vlen')),
    Case('case_p_pvar', ENode(ev.OPT_COMPRESS, [cased(p, k_pvar('zz'), Enc('pvar', maxw=12, nulls=True))], var(12)),
         sql=f"CASE WHEN {COND_SQL} THEN p ELSE 'zz' END", families=('case_pvar', 'compress_vlen')),
    Case('case_f4_i2', cased(col('f4'), col('i2'), Enc('float', 4, nulls=True)),
         sql=f'CASE WHEN {COND_SQL} THEN f4 ELSE i2 END', families=('case', 'case_expr_nulls')),
    Case('case_upper_lower', cased(ENode(ev.OPT_UPPER, [s], var(16)), ENode(ev.OPT_LOWER, [sb], var(16, BIN)), var(16)),
         model=lambda r: change_case(r['s'], True) if r['sb'] is not None and r['sb'] < 'b' else
         None if r['sb'] is None else r['sb'].lower(),
         diff="UPPER maps one character to one: ß stays (DuckDB: ẞ)", families=('case_vlen', 'lower_upper')),
    Case('case_like_cond', ENode(pi.OPT_CASE, [node(pi.OPT_LIKE, [s, k_str('a%'), ESCAPE]), s, k_str('-')], var(16)),
         model=lambda r: r['s'] if like_model(r['s'], 'a%', CI) == 1 else '-',
         diff='LIKE under utf8mb4_general_ci matches by weight', families=('case_vlen', 'like_vlen')),
]
