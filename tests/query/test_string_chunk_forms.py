"""String functions and predicates over columns whose chunks change form one by one, against
Python models of the collations.

A host sends each chunk of a VARCHAR column with length entries of 1, 2, 4 or 8 bytes and with
the header's maximum width either the column's or the chunk's longest value, and each chunk of a
padded column with a length field of 1, 2, 4 or 8 bytes; both flag NULLs only in the chunks that
hold one. Table sf (id, s, sb, p, n1, n2) has eight chunks of 20 rows in three partitions, every
column on its own schedule of those forms, words of 0 bytes up to the column's maximum width
(ASCII, accented, CJK, 4-byte emoji, trailing and leading spaces, LIKE's wildcards and escape).
An expression or filter that kept one chunk's form for the next would read the next chunk's
lengths or NULLs wrongly. Each function and predicate runs as a projection or as a filter on one
node of 1 and of 4 worker cores in tiles of 16 rows; every query must end with status OK and
the model's answer in every row:
  - StringChunkFormsTest: s under utf8mb4_general_ci and sb under utf8mb4_bin (PAD SPACE: case
    and accents folded in s, trailing spaces not compared), p padded under utf8mb4_general_ci;
  - NoPadChunkFormsTest: the same rows under utf8mb4_0900_ai_ci and utf8mb4_0900_bin, NO PAD
    collations, where trailing spaces count: 'abc' and 'abc  ' differ and '' sorts before ' '.
InvalidUtf8Test sends bytes that are no UTF-8 (a stray continuation byte, a sequence cut at the
value's end, an overlong form, a surrogate, a code point past U+10FFFF) in a utf8mb4 column, in
chunks of 1-, 2-, 4- and 8-byte length entries: each byte that starts no valid character counts
as one character in CHAR_LENGTH, SUBSTR and RIGHT, and UPPER stops at the first one (a value
whose first character is unreadable passes unchanged); no function reads past a value's end.
"""

import random
import unicodedata
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import expr_values as ev
from expr_values import k_int, k_str
import e2e_cases_strings as es

OID = 5411
PER_CHUNK = 20
TILE_ROWS = 16
VB_SIZE = 8192
MAXW = 24
PMAXW = 12
CI, BIN = ev.CHARSET_UTF8MB4_CI, ev.CHARSET_UTF8MB4_BIN
AI_0900, BIN_0900 = ev.CHARSET_UTF8MB4_0900_AI_CI, ev.CHARSET_UTF8MB4_0900_BIN
WORDS = ['', 'abc', 'ABC', 'abc  ', 'Abd', 'a%c', 'a_c', ' ', 'AbC ', 'été', 'ÉTÉ', 'straße', 'STRASSE',
         '中文', 'z中', '  pad', 'hello world', '100%', 'a\\b', 'x' * MAXW, '中' * 8, 'é' * 12, 'ab' * 6,
         '中文中文', 'a  b  ', 'x' * 11 + 'y', '😀', 'a😀b', '😁', 'é😀', 'ÀBÇ']


class VarForms:
    """Length entries of 1, 2, 4 and 8 bytes chunk by chunk, the header's maximum width the
    chunk's longest value in every third chunk and the column's in the others, NULLs flagged
    only where present."""

    def __init__(self, charset):
        self.n, self.charset = 0, charset

    def vector(self, values, vb_size):
        n = self.n
        self.n += 1
        longest = max((len(v.encode()) for v in values if v is not None), default=1)
        maxw = MAXW if n % 3 else max(1, longest)
        return hc.VarcharColumn(maxw, nullable=None in values, lawidth=(1, 2, 4, 8)[n % 4],
                                charset_id=self.charset).vector(values, vb_size)


class PadForms:
    """Padded slots whose length field is of 2, 1, 8 and 4 bytes chunk by chunk."""

    def __init__(self, charset):
        self.n, self.charset = 0, charset

    def vector(self, values, vb_size):
        n = self.n
        self.n += 1
        return hc.PaddedColumn(PMAXW, nullable=None in values, length_width=(2, 1, 8, 4)[n % 4],
                               charset_id=self.charset).vector(values, vb_size)


def make_rows(seed=5):
    """Every third chunk has NULLs in about a third of its rows, the others none."""
    rng = random.Random(seed)
    rows = []
    short = [w for w in WORDS if len(w.encode()) <= PMAXW]
    for i in range(8 * PER_CHUNK):
        nulls = (i // PER_CHUNK) % 3 == 1

        def pick(pool):
            return None if nulls and rng.random() < 0.3 else rng.choice(pool)
        rows.append((i, pick(WORDS), pick(WORDS), pick(short), rng.randint(-30, 30), rng.randint(-3, 30)))
    return rows


def table(cs, csb):
    return qf.Table(None, OID, [hc.IntegerColumn(4), VarForms(cs), VarForms(csb), PadForms(cs),
                                hc.IntegerColumn(4), hc.IntegerColumn(4)], None, make_rows(),
                    split=qf.in_runs(3 * PER_CHUNK), rows_per_chunk=PER_CHUNK)


NAMES = ['id', 's', 'sb', 'p', 'n1', 'n2']


def columns(cs, csb):
    return [ECol(1, Enc('int', 4)), ECol(2, Enc('var', maxw=MAXW, nulls=True, charset=cs)),
            ECol(3, Enc('var', maxw=MAXW, nulls=True, charset=csb)),
            ECol(4, Enc('pvar', maxw=PMAXW, nulls=True, charset=cs)), ECol(5, Enc('int', 4)), ECol(6, Enc('int', 4))]


COLS = columns(CI, BIN)
ID, S, SB, P, N1, N2 = COLS
ESC = k_int(ord('\\'))
I8 = Enc('int', 8, nulls=True)


def var(maxw=MAXW, charset=CI):
    return Enc('var', maxw=maxw, nulls=True, charset=charset)


def nn(f):
    """f of the arguments, NULL when one is NULL."""
    return lambda *a: None if any(x is None for x in a) else f(*a)


def pad_model(left, s, n, pad):
    """LPAD (left) or RPAD of s to n characters with pad: cut when longer; NULL where pad
    characters are needed from an empty pad."""
    if s is None or pad is None:
        return None
    if len(s) >= n:
        return s[:n]
    if pad == '':
        return None
    fill = (pad * n)[:n - len(s)]
    return fill + s if left else s + fill


PROJ = [
    ('upper s', ENode(ev.OPT_UPPER, [S], var()), lambda r: es.change_case(r['s'], True)),
    ('lower sb', ENode(ev.OPT_LOWER, [SB], var(charset=BIN)), lambda r: es.change_case(r['sb'], False)),
    ('trim s', ENode(ev.OPT_TRIM, [S], var()), lambda r: nn(lambda x: x.strip(' '))(r['s'])),
    ('ltrim sb', ENode(ev.OPT_LTRIM, [SB], var(charset=BIN)), lambda r: nn(lambda x: x.lstrip(' '))(r['sb'])),
    ('rtrim s', ENode(ev.OPT_RTRIM, [S], var()), lambda r: nn(lambda x: x.rstrip(' '))(r['s'])),
    ('concat s sb', ENode(ev.OPT_CONCAT, [S, SB], var(2 * MAXW)), lambda r: nn(lambda a, b: a + b)(r['s'], r['sb'])),
    ('length s', ENode(ev.OPT_LENGTH, [S], I8), lambda r: nn(lambda x: len(x.encode()))(r['s'])),
    ('char_length sb', ENode(ev.OPT_CHAR_LENGTH, [SB], I8), lambda r: nn(len)(r['sb'])),
    ('substr s n1', ENode(ev.OPT_SUBSTR, [S, N1], var()), lambda r: ev.substr_model(r['s'], r['n1'])),
    ('substr sb n1 n2', ENode(ev.OPT_SUBSTR, [SB, N1, N2], var(charset=BIN)),
     lambda r: ev.substr_model(r['sb'], r['n1'], r['n2'])),
    ('substr s 1 n2 (LEFT)', ENode(ev.OPT_SUBSTR, [S, k_int(1), N2], var()),
     lambda r: ev.substr_model(r['s'], 1, r['n2'])),
    ('right s n2', ENode(ev.OPT_RIGHT, [S, N2], var()), lambda r: es.right_model(r['s'], r['n2'])),
    ('right sb n1', ENode(ev.OPT_RIGHT, [SB, N1], var(charset=BIN)), lambda r: es.right_model(r['sb'], r['n1'])),
    ('instr s sb', ENode(ev.OPT_INSTR, [S, SB], I8), lambda r: es.instr_model(r['s'], r['sb'], CI)),
    ('instr sb const', ENode(ev.OPT_INSTR, [SB, k_str('c', charset=BIN)], I8),
     lambda r: es.instr_model(r['sb'], 'c', BIN)),
    ('strcmp s sb', ENode(ev.OPT_STRCMP, [S, SB], I8), lambda r: es.strcmp_model(r['s'], r['sb'], CI)),
    ('compress p', ENode(ev.OPT_COMPRESS, [P], var(PMAXW)), lambda r: r['p']),
    ('upper of compressed p', ENode(ev.OPT_UPPER, [ENode(ev.OPT_COMPRESS, [P], var(PMAXW))], var(PMAXW)),
     lambda r: es.change_case(r['p'], True)),
    ('double s', ENode(ev.OPT_CAST_DOUBLE, [S], Enc('float', 8, nulls=True)), lambda r: es.to_double(r['s'])),
    ('lpad sb 10 s', ENode(ev.OPT_LPAD, [SB, k_int(10, 8), S], var(64, BIN)), lambda r: pad_model(True, r['sb'], 10, r['s'])),
    ('rpad s 30 sb', ENode(ev.OPT_RPAD, [S, k_int(30, 8), SB], var(120)), lambda r: pad_model(False, r['s'], 30, r['sb'])),
    ('rpad s 0 -', ENode(ev.OPT_RPAD, [S, k_int(0, 8), k_str('-')], var(4)), lambda r: pad_model(False, r['s'], 0, '-')),
    ('concat_ws s | sb', ENode(ev.OPT_CONCAT_WS, [S, k_str('|'), SB], var(2 * MAXW + 1)),
     lambda r: '|'.join(x for x in (r['s'], r['sb']) if x is not None)),
    ('find_in_set s sb', ENode(ev.OPT_FIND_IN_SET, [S, SB], I8), lambda r: es.find_in_set_model(r['s'], r['sb'], CI)),
    ('greatest s sb', ENode(pi.OPT_GREATEST, [S, SB], var()), lambda r: es.pick_model(True, r['s'], r['sb'], CI)),
    ('least sb s', ENode(pi.OPT_LEAST, [SB, S], var(charset=BIN)), lambda r: es.pick_model(False, r['sb'], r['s'], BIN)),
    ('case sb < b then s else sb', ENode(pi.OPT_CASE, [ENode(pi.OPT_LT, [SB, k_str('b', charset=BIN)], Enc('bv')), S, SB], var()),
     lambda r: r['s'] if r['sb'] is not None and r['sb'] < 'b' else r['sb']),
    ('case of padded', ENode(ev.OPT_COMPRESS, [ENode(pi.OPT_CASE, [ENode(pi.OPT_LT, [SB, k_str('b', charset=BIN)], Enc('bv')), P,
                                                                k_str('zz', 'pvar', slot=PMAXW)], Enc('pvar', maxw=PMAXW, nulls=True))], var(PMAXW)),
     lambda r: r['p'] if r['sb'] is not None and r['sb'] < 'b' else 'zz'),
]

def truth(tree):
    """A predicate as a projection: 1, 0 or NULL."""
    return ENode(pi.OPT_CAST_INT, [tree], Enc('int', 1, nulls=True))


def and3(a, b):
    return 0 if 0 in (a, b) else None if None in (a, b) else 1


def or3(a, b):
    return 1 if 1 in (a, b) else None if None in (a, b) else 0


def xor3(a, b):
    return None if None in (a, b) else a ^ b


def like_a(r):
    return es.like_model(r['s'], 'a%', CI)


def sb_abc(r):
    return es.cmp_model(pi.OPT_EQ, r['sb'], 'abc', BIN)


def pred_like_a():
    return ENode(pi.OPT_LIKE, [S, k_str('a%'), ESC], Enc('bv', nulls=True))


def pred_sb_abc():
    return ENode(pi.OPT_EQ, [SB, k_str('abc', charset=BIN)], Enc('bv', nulls=True))


PROJ += [
    ('like as truth', truth(pred_like_a()), like_a),
    ('s <=> sb as truth', truth(ENode(pi.OPT_NSEQ, [S, SB], Enc('bv'))),
     lambda r: es.cmp_model(pi.OPT_NSEQ, r['s'], r['sb'], CI)),
    ('or as truth', truth(ENode(pi.OPT_OR, [pred_like_a(), pred_sb_abc()], Enc('bv', nulls=True))),
     lambda r: or3(like_a(r), sb_abc(r))),
    ('and as truth', truth(ENode(pi.OPT_AND, [pred_like_a(), pred_sb_abc()], Enc('bv', nulls=True))),
     lambda r: and3(like_a(r), sb_abc(r))),
    ('xor as truth', truth(ENode(pi.OPT_XOR, [pred_like_a(), pred_sb_abc()], Enc('bv', nulls=True))),
     lambda r: xor3(like_a(r), sb_abc(r))),
]

FILT = [
    ('s <=> sb', ENode(pi.OPT_NSEQ, [S, SB], Enc('bv')), lambda r: es.cmp_model(pi.OPT_NSEQ, r['s'], r['sb'], CI)),
    ('or', ENode(pi.OPT_OR, [pred_like_a(), pred_sb_abc()], Enc('bv')), lambda r: or3(like_a(r), sb_abc(r))),
    ('xor', ENode(pi.OPT_XOR, [pred_like_a(), pred_sb_abc()], Enc('bv')), lambda r: xor3(like_a(r), sb_abc(r))),
    ('s = abc', ENode(pi.OPT_EQ, [S, k_str('abc')], Enc('bv')), lambda r: es.cmp_model(pi.OPT_EQ, r['s'], 'abc', CI)),
    ('sb = abc', ENode(pi.OPT_EQ, [SB, k_str('abc', charset=BIN)], Enc('bv')),
     lambda r: es.cmp_model(pi.OPT_EQ, r['sb'], 'abc', BIN)),
    ('sb < a  b', ENode(pi.OPT_LT, [SB, k_str('a  b', charset=BIN)], Enc('bv')),
     lambda r: es.cmp_model(pi.OPT_LT, r['sb'], 'a  b', BIN)),
    ('s > sb', ENode(pi.OPT_GT, [S, SB], Enc('bv')), lambda r: es.cmp_model(pi.OPT_GT, r['s'], r['sb'], CI)),
    ('sb = s', ENode(pi.OPT_EQ, [SB, S], Enc('bv')), lambda r: es.cmp_model(pi.OPT_EQ, r['sb'], r['s'], BIN)),
    ('p = abc', ENode(pi.OPT_EQ, [P, k_str('abc', 'pvar', slot=PMAXW)], Enc('bv')),
     lambda r: es.cmp_model(pi.OPT_EQ, r['p'], 'abc', CI)),
    ('p <= ab', ENode(pi.OPT_LE, [P, k_str('ab', 'pvar', slot=PMAXW)], Enc('bv')),
     lambda r: es.cmp_model(pi.OPT_LE, r['p'], 'ab', CI)),
    ('s like a%', ENode(pi.OPT_LIKE, [S, k_str('a%'), ESC], Enc('bv')), lambda r: es.like_model(r['s'], 'a%', CI)),
    ('sb like %c', ENode(pi.OPT_LIKE, [SB, k_str('%c', charset=BIN), ESC], Enc('bv')),
     lambda r: es.like_model(r['sb'], '%c', BIN)),
    ('sb like empty', ENode(pi.OPT_LIKE, [SB, k_str('', charset=BIN), ESC], Enc('bv')),
     lambda r: es.like_model(r['sb'], '', BIN)),
    ('sb like long', ENode(pi.OPT_LIKE, [SB, k_str('x' * MAXW + '_', charset=BIN), ESC], Enc('bv')),
     lambda r: es.like_model(r['sb'], 'x' * MAXW + '_', BIN)),
    ('sb like x%x', ENode(pi.OPT_LIKE, [SB, k_str('x%x', charset=BIN), ESC], Enc('bv')),
     lambda r: es.like_model(r['sb'], 'x%x', BIN)),
    ('sb like a\\%c', ENode(pi.OPT_LIKE, [SB, k_str('a\\%c', charset=BIN), ESC], Enc('bv')),
     lambda r: es.like_model(r['sb'], 'a\\%c', BIN)),
    ('sb like a\\_%', ENode(pi.OPT_LIKE, [SB, k_str('a\\_%', charset=BIN), ESC], Enc('bv')),
     lambda r: es.like_model(r['sb'], 'a\\_%', BIN)),
    ('s like ___', ENode(pi.OPT_LIKE, [S, k_str('___'), ESC], Enc('bv')), lambda r: es.like_model(r['s'], '___', CI)),
    ('s like %中', ENode(pi.OPT_LIKE, [S, k_str('%中'), ESC], Enc('bv')), lambda r: es.like_model(r['s'], '%中', CI)),
    ('sb like %', ENode(pi.OPT_LIKE, [SB, k_str('%', charset=BIN), ESC], Enc('bv')),
     lambda r: es.like_model(r['sb'], '%', BIN)),
    ('sb not like %_%', ENode(pi.OPT_NOT_LIKE, [SB, k_str('%_%', charset=BIN), ESC], Enc('bv')),
     lambda r: es.like_model(r['sb'], '%_%', BIN, negate=True)),
    ('s like a_b', ENode(pi.OPT_LIKE, [S, k_str('a_b'), ESC], Enc('bv')), lambda r: es.like_model(r['s'], 'a_b', CI)),
    ('s like _', ENode(pi.OPT_LIKE, [S, k_str('_'), ESC], Enc('bv')), lambda r: es.like_model(r['s'], '_', CI)),
    ('s = 😁', ENode(pi.OPT_EQ, [S, k_str('😁')], Enc('bv')), lambda r: es.cmp_model(pi.OPT_EQ, r['s'], '😁', CI)),
    ('s like éé%', ENode(pi.OPT_LIKE, [S, k_str('EÉ%'), ESC], Enc('bv')), lambda r: es.like_model(r['s'], 'EÉ%', CI)),
    ('s like é% escape é', ENode(pi.OPT_LIKE, [S, k_str('a%éb'), k_int(ord('é'))], Enc('bv')),
     lambda r: es.like_model(r['s'], 'a%b', CI)),
    ('sb like sb', ENode(pi.OPT_LIKE, [SB, SB, ESC], Enc('bv')), lambda r: es.like_model(r['sb'], r['sb'], BIN)),
]




class ChunkForms:
    """The tests of a QueryCase: PROJ_CASES as projections and FILTER_CASES as filters over the
    plan columns COLS; every failure is listed."""

    PROJ_CASES, FILTER_CASES = (), ()

    def rows(self):
        return [dict(zip(NAMES, r)) for r in self.table(OID).rows]

    def check(self, cores):
        self.start_nodes(1, cores=cores)
        rows = self.rows()
        bad = []
        for what, tree, model in self.PROJ_CASES:
            end, packets = self.send_plan(qf.expression_plan(OID, self.COLS, [self.COLS[0], tree], VB_SIZE, TILE_ROWS))
            if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
                bad.append(f'{what}: end {end.kind} {end.oid}')
                continue
            got = {r[0]: r[1] for pk in packets for r in pk.rows}
            for r in rows:
                g = got.get(r['id'], 'missing')
                if isinstance(g, bytes):
                    g = g.decode(errors='replace')
                if tree.enc.kind == 'int' and isinstance(g, int) and g >= 1 << 63:
                    g -= 1 << 64
                w = model(r)
                if g != w and not (isinstance(w, float) and isinstance(g, float) and abs(g - w) <= 1e-9 * abs(w)):
                    bad.append(f'{what}: id {r["id"]} {r} got {g!r} want {w!r}')
                    break
        for what, tree, model in self.FILTER_CASES:
            plan = qf.filtered_send_plan(OID, self.COLS, tree, [pi.ResultCol(1, 32)], VB_SIZE, TILE_ROWS)
            end, packets = self.send_plan(plan)
            if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
                bad.append(f'{what}: end {end.kind} {end.oid}')
                continue
            got = sorted(r[0] for pk in packets for r in pk.rows)
            want = sorted(r['id'] for r in rows if model(r) == 1)
            if got != want:
                extra = [r for r in rows if r['id'] in set(got) - set(want)][:3]
                missing = [r for r in rows if r['id'] in set(want) - set(got)][:3]
                bad.append(f'{what}: selected also {extra}; missed {missing}')
        self.assertEqual(bad, [], '\n'.join(bad) + self.node.tail())

    def test_one_core(self):
        self.check(1)

    def test_four_cores(self):
        self.check(4)


class StringChunkFormsTest(ChunkForms, qf.QueryCase):
    FIRST_QID = 5400
    COLS, PROJ_CASES, FILTER_CASES = COLS, PROJ, FILT

    @classmethod
    def tables(cls):
        return [table(CI, BIN)]


# ---- NO PAD collations ----

def fold_0900(x):
    """utf8mb4_0900_ai_ci at the primary level, for these words: accents and case dropped, ß as
    ss; every character counted, trailing spaces too."""
    return ''.join(c for c in unicodedata.normalize('NFKD', x) if not unicodedata.combining(c)).casefold()


def nopad(f):
    return lambda *a: None if any(x is None for x in a) else int(f(*a))


def by_bytes(a, b):
    x, y = a.encode(), b.encode()
    return (x > y) - (x < y)


C9 = columns(AI_0900, BIN_0900)
S9, SB9, P9 = C9[1], C9[2], C9[3]


def k9(value, charset=AI_0900):
    return k_str(value, charset=charset)


NOPAD_PROJ = [
    ('strcmp sb9 abc', ENode(ev.OPT_STRCMP, [SB9, k9('abc', BIN_0900)], I8),
     lambda r: None if r['sb'] is None else by_bytes(r['sb'], 'abc')),
    ('instr sb9 c', ENode(ev.OPT_INSTR, [SB9, k9('c', BIN_0900)], I8),
     lambda r: None if r['sb'] is None else r['sb'].find('c') + 1),
    ('strcmp s9 sb9 equal or not', ENode(pi.OPT_CAST_INT, [ENode(pi.OPT_EQ, [ENode(ev.OPT_STRCMP, [S9, SB9], I8), k_int(0, 8)],
                                                              Enc('bv', nulls=True))], Enc('int', 1, nulls=True)),
     lambda r: nopad(lambda a, b: fold_0900(a) == fold_0900(b))(r['s'], r['sb'])),
]

NOPAD_FILT = [
    ('s9 = abc', ENode(pi.OPT_EQ, [S9, k9('abc')], Enc('bv')), lambda r: nopad(lambda a: fold_0900(a) == 'abc')(r['s'])),
    ('s9 = abc  ', ENode(pi.OPT_EQ, [S9, k9('abc  ')], Enc('bv')),
     lambda r: nopad(lambda a: fold_0900(a) == 'abc  ')(r['s'])),
    ('s9 = strasse', ENode(pi.OPT_EQ, [S9, k9('strasse')], Enc('bv')),
     lambda r: nopad(lambda a: fold_0900(a) == 'strasse')(r['s'])),
    ('s9 = sb9', ENode(pi.OPT_EQ, [S9, SB9], Enc('bv')),
     lambda r: nopad(lambda a, b: fold_0900(a) == fold_0900(b))(r['s'], r['sb'])),
    ('sb9 = abc', ENode(pi.OPT_EQ, [SB9, k9('abc', BIN_0900)], Enc('bv')), lambda r: nopad(lambda a: a == 'abc')(r['sb'])),
    ('sb9 < abc', ENode(pi.OPT_LT, [SB9, k9('abc', BIN_0900)], Enc('bv')),
     lambda r: nopad(lambda a: by_bytes(a, 'abc') < 0)(r['sb'])),
    ('sb9 <= space', ENode(pi.OPT_LE, [SB9, k9(' ', BIN_0900)], Enc('bv')),
     lambda r: nopad(lambda a: by_bytes(a, ' ') <= 0)(r['sb'])),
    ('sb9 = s9', ENode(pi.OPT_EQ, [SB9, S9], Enc('bv')), lambda r: nopad(lambda a, b: a == b)(r['sb'], r['s'])),
    ('sb9 < s9', ENode(pi.OPT_LT, [SB9, S9], Enc('bv')), lambda r: nopad(lambda a, b: by_bytes(a, b) < 0)(r['sb'], r['s'])),
    ('p9 = abc', ENode(pi.OPT_EQ, [P9, k_str('abc', 'pvar', slot=PMAXW, charset=AI_0900)], Enc('bv')),
     lambda r: nopad(lambda a: fold_0900(a) == 'abc')(r['p'])),
    ('p9 = ab', ENode(pi.OPT_EQ, [P9, k_str('ab', 'pvar', slot=PMAXW, charset=AI_0900)], Enc('bv')),
     lambda r: nopad(lambda a: fold_0900(a) == 'ab')(r['p'])),
    ('sb9 like a%', ENode(pi.OPT_LIKE, [SB9, k9('a%', BIN_0900), ESC], Enc('bv')),
     lambda r: nopad(lambda a: a.startswith('a'))(r['sb'])),
    ('s9 like abc', ENode(pi.OPT_LIKE, [S9, k9('abc'), ESC], Enc('bv')), lambda r: nopad(lambda a: fold_0900(a) == 'abc')(r['s'])),
]


class NoPadChunkFormsTest(ChunkForms, qf.QueryCase):
    FIRST_QID = 5500
    COLS, PROJ_CASES, FILTER_CASES = C9, NOPAD_PROJ, NOPAD_FILT

    @classmethod
    def tables(cls):
        return [table(AI_0900, BIN_0900)]


# ---- bytes that are no UTF-8 ----

NOT_UTF8 = [b'ab\xffcd', b'\xe4\xb8', b'x\xc3', b'\xc0\xafz', b'\xed\xa0\x80q', b'\xf4\x90\x80\x80',
            b'\xe4\xb8\xadab\x80', b'  \xff  ', b'\xff', b'abc', '中文é'.encode(), b'\xf0\x9f\x98\x80x',
            b'a\xf0\x9f\x98', b'', b'\x80' * 24]


def characters(b):
    """The characters of b as utf8mb4 reads them: a valid sequence whole, any other byte alone."""
    out, i = [], 0
    while i < len(b):
        c = b[i]
        n = 1 if c < 0x80 else 2 if 0xC2 <= c <= 0xDF else 3 if 0xE0 <= c <= 0xEF else 4 if 0xF0 <= c <= 0xF7 else 0
        ok = n != 0 and i + n <= len(b)
        if ok:
            try:
                b[i:i + n].decode('utf-8')
            except UnicodeDecodeError:
                ok = False
        out.append(b[i:i + n] if ok else b[i:i + 1])
        i += n if ok else 1
    return out


def upper_bytes(b):
    """UPPER of b: the characters before the first unreadable one mapped, the rest dropped; all of b
    when its first character is unreadable."""
    out = b''
    for c in characters(b):
        try:
            ch = c.decode()
        except UnicodeDecodeError:
            break
        u = ch.upper()
        out += (u if len(u) == 1 and ord(ch) <= 0xFFFF else ch).encode()
    return out if out or not b else b


def substr_bytes(b, p, n):
    chars = characters(b)
    return b''.join(chars[p - 1:p - 1 + n]) if 1 <= p <= len(chars) else b''


class Utf8Forms:
    def __init__(self):
        self.n = 0

    def vector(self, values, vb_size):
        self.n += 1
        return hc.VarcharColumn(MAXW, nullable=None in values, lawidth=(1, 2, 4, 8)[self.n % 4]).vector(values, vb_size)


class InvalidUtf8Test(qf.QueryCase):
    FIRST_QID = 5600
    U_OID = 5412
    U = ECol(2, Enc('var', maxw=MAXW, nulls=True, charset=CI))
    CASES = [
        ('CHAR_LENGTH', ENode(ev.OPT_CHAR_LENGTH, [U], I8), lambda b: len(characters(b))),
        ('LENGTH', ENode(ev.OPT_LENGTH, [U], I8), len),
        ('SUBSTR from 2 for 2', ENode(ev.OPT_SUBSTR, [U, k_int(2), k_int(2)], var()), lambda b: substr_bytes(b, 2, 2)),
        ('SUBSTR from -2', ENode(ev.OPT_SUBSTR, [U, k_int(-2)], var()),
         lambda b: b''.join(characters(b)[-2:]) if len(characters(b)) >= 2 else b''),
        ('RIGHT 2', ENode(ev.OPT_RIGHT, [U, k_int(2)], var()), lambda b: b''.join(characters(b)[-2:])),
        ('UPPER', ENode(ev.OPT_UPPER, [U], var()), upper_bytes),
        ('TRIM', ENode(ev.OPT_TRIM, [U], var()), lambda b: b.strip(b' ')),
        ('CONCAT', ENode(ev.OPT_CONCAT, [U, U], var(2 * MAXW)), lambda b: b + b),
    ]

    @classmethod
    def tables(cls):
        rows = [(i, NOT_UTF8[i % len(NOT_UTF8)]) for i in range(4 * len(NOT_UTF8))]
        return [qf.Table(None, cls.U_OID, [hc.IntegerColumn(4), Utf8Forms()], None, rows,
                         rows_per_chunk=len(NOT_UTF8))]

    def test_functions_of_bytes_that_are_no_utf8(self):
        self.start_nodes(1, cores=1)
        rows = self.table(self.U_OID).rows
        for what, tree, model in self.CASES:
            with self.subTest(what):
                plan = qf.expression_plan(self.U_OID, [ID, self.U], [ID, tree], VB_SIZE, TILE_ROWS)
                end, packets = self.send_plan(plan)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                got = {r[0]: r[1] for pk in packets for r in pk.rows}
                self.assertEqual([got.get(i) for i, _ in rows], [model(b) for _, b in rows])


if __name__ == '__main__':
    unittest.main()
