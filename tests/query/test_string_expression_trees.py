"""Random expression trees of two and three string functions over columns whose chunks change
form one by one, against Python models of the functions and collations.

Table st has eight chunks of 20 rows in three partitions, in value buffers of 2048 bytes: s is
VARCHAR under utf8mb4_general_ci and sb under utf8mb4_bin (each chunk with length entries of 1,
2, 4 or 8 bytes, values up to 300 bytes), p padded under utf8mb4_general_ci (length fields of
2, 1, 8 or 4 bytes), n1 and n2 positions and counts of both signs around the values' lengths,
and one VARCHAR column each under utf16_general_ci, utf32_general_ci, ucs2_general_ci,
latin1_bin, latin1_swedish_ci, utf8mb4_0900_ai_ci and utf8mb4_0900_bin (values in the set's
bytes, '?' for a character it lacks); NULLs flagged only in the chunks that hold one. Values are
drawn to hit the edges: empty, one character, characters of 2, 3 and 4 bytes, leading and
trailing spaces, LIKE's wildcards and escape, commas, past what a 1-byte length holds.

Each tree nests SUBSTR (negative, zero, past-the-end and NULL positions and counts), RIGHT,
TRIM, LTRIM, RTRIM, UPPER, LOWER, CONCAT, CONCAT_WS (NULL values skipped, a NULL separator
making NULL, empty and multi-character separators), LPAD and RPAD (cut and padded, long and
multi-character pads, NULL lengths and pads), GREATEST, LEAST, CASE, CONVERT into a set that
holds the characters, constants (NULL and long ones) as either operand, and at the root LENGTH,
CHAR_LENGTH, INSTR, STRCMP, FIND_IN_SET, LIKE with escapes and '_' over multi-byte characters,
or a comparison (also of padded slots). A tree's collation is that of its first string operand;
under utf8mb4_0900_ai_ci only equality is modelled. A predicate runs as a projection and as a
filter. Every query must end with status OK and the model's answer in every row, on one node of
1 and of 4 worker cores.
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
from expression_plans import columns_of

OID = 5431
PER_CHUNK = 20
TILE_ROWS = 16
TABLE_VB = 2048
VB_SIZE = 8192
MAXW = 300
PMAXW = 16
CI, BIN = ev.CHARSET_UTF8MB4_CI, ev.CHARSET_UTF8MB4_BIN
ESC = k_int(ord('\\'))
I8 = Enc('int', 8, nulls=True)
TREES_PER_PLAN = 6

# Characters whose case maps one to one and keep their byte length under the utf8mb4 case table.
ALPHABET = ['a', 'b', 'B', 'c', 'A', ' ', ' ', '%', '_', '\\', ',', 'é', 'É', 'ß', 'ж', 'Ж', '中', '文', '😀', '😁', 'Å', 'ä',
            'Ö', 'ü', 's', 'S']
EDGE_WORDS = ['', ' ', 'a', 'A', 'é', '中', '😀', 'abc', 'ABC', 'abc  ', '  abc', 'a,b', 'a,', ',', 'a_c', 'a%c',
              'a\\b', 'ß', 'straße', 'x' * MAXW, '中' * 13, '😀' * 10, 'é' * 20, 'a😀b  ']


def draw_word(rng, maxw):
    if maxw > 64 and rng.random() < 0.15:
        # Longer than a 1-byte length holds.
        unit = rng.choice(['ab ', 'é', '中x', '😀', 'a'])
        return (unit * maxw)[:rng.randint(60, maxw)].encode()[:maxw].decode(errors='ignore')
    if rng.random() < 0.4:
        words = [w for w in EDGE_WORDS if len(w.encode()) <= maxw]
        return rng.choice(words)
    out = ''
    for _ in range(rng.randint(1, 14)):
        c = rng.choice(ALPHABET)
        if len((out + c).encode()) > maxw:
            break
        out += c
    return out


class VarForms:
    """Length entries of 1, 2, 4 and 8 bytes chunk by chunk, the header's maximum width the
    chunk's longest value in every third chunk, NULLs flagged only where present."""

    def __init__(self, charset):
        self.n, self.charset = 0, charset

    def vector(self, values, vb_size):
        n = self.n
        self.n += 1
        longest = max((len(v.encode()) for v in values if v is not None), default=1)
        maxw = MAXW if n % 3 else max(1, longest)
        lawidth = (1, 2, 4, 8)[n % 4] if longest < 255 else (2, 4, 8)[n % 3]
        return hc.VarcharColumn(maxw, nullable=None in values, lawidth=lawidth,
                                charset_id=self.charset).vector(values, vb_size)


class PadForms:
    def __init__(self, charset):
        self.n, self.charset = 0, charset

    def vector(self, values, vb_size):
        n = self.n
        self.n += 1
        return hc.PaddedColumn(PMAXW, nullable=None in values, length_width=(2, 1, 8, 4)[n % 4],
                               charset_id=self.charset).vector(values, vb_size)


NAMES = ['id', 's', 'sb', 'p', 'n1', 'n2', 'w16', 'w32', 'w2', 'sl', 'sw', 'a9', 'b9']
WMAXW = 1000
UTF16_CI, UTF32_CI, UCS2_CI, LATIN1_BIN, LATIN1_CI = 54, 60, 35, ev.LATIN1_BIN, ev.CHARSET_LATIN1_CI
AI_0900, BIN_0900 = ev.CHARSET_UTF8MB4_0900_AI_CI, ev.CHARSET_UTF8MB4_0900_BIN
OTHER_SETS = (UTF16_CI, UTF32_CI, UCS2_CI, LATIN1_BIN, LATIN1_CI, AI_0900, BIN_0900)
# Collation: (Python codec, its rules, the highest code point it holds). The rules: 'ci' those of
# general_ci, 'bin' code points, 'l1ci' latin1_swedish_ci, all PAD SPACE; 'bin9' code points and
# 'ai9' case and accents ignored (ß as ss), NO PAD; 'ai9' is checked for equality alone.
SETS = {CI: ('utf-8', 'ci', None), BIN: ('utf-8', 'bin', None), UTF16_CI: ('utf-16-be', 'ci', None),
        UTF32_CI: ('utf-32-be', 'ci', None), UCS2_CI: ('utf-16-be', 'ci', 0xFFFF), LATIN1_BIN: ('cp1252', 'bin', 0xFF),
        LATIN1_CI: ('cp1252', 'l1ci', 0xFF), AI_0900: ('utf-8', 'ai9', None), BIN_0900: ('utf-8', 'bin9', None)}


def fold_0900(x):
    return ''.join(c for c in unicodedata.normalize('NFKD', x) if not unicodedata.combining(c)).casefold()


def collate(a, b, charset, pad=True):
    """-1, 0 or 1: a against b under the collation (pad: PAD SPACE collations pad); under 'ai9'
    0 or None (unequal, the order not modelled)."""
    kind = SETS[charset][1]
    if kind == 'ai9':
        return 0 if fold_0900(a) == fold_0900(b) else None
    if kind == 'bin9':
        return es.collate(a, b, BIN, pad=False)
    return es.collate(a, b, {'ci': CI, 'bin': BIN, 'l1ci': ev.CHARSET_LATIN1_CI}[kind], pad)


def ordered(charset):
    return SETS[charset][1] != 'ai9'


def padded(charset):
    return SETS[charset][1] in ('ci', 'bin', 'l1ci')


def cmp_model(op, a, b, charset):
    if a is None or b is None:
        return None
    c = collate(a, b, charset)
    return int(es.CLAUSES[op](c if c is not None else 1))


def pick_model(greatest, a, b, charset):
    if a is None or b is None:
        return None
    return a if (collate(a, b, charset) > 0) == greatest else b


def strcmp_model(a, b, charset):
    return None if a is None or b is None else collate(a, b, charset)


def find_in_set_model(s, items, charset):
    """FIND_IN_SET: items split at every comma (a last comma starts no element), each compared
    with s without padding."""
    if s is None or items is None:
        return None
    elements = items.split(',') if items else []
    if items.endswith(','):
        elements.pop()
    return next((k + 1 for k, e in enumerate(elements) if collate(s, e, charset, pad=False) == 0), 0)


def codec(charset):
    return SETS[charset][0]


def rules(charset):
    """The collation whose LIKE model es has for the rules of charset."""
    return {'ci': CI, 'l1ci': ev.CHARSET_LATIN1_CI}.get(SETS[charset][1], BIN)


def held(text, charset):
    """text as a column of charset holds it: '?' for each character the set lacks."""
    top = SETS[charset][2]
    return None if text is None else ''.join(c if top is None or ord(c) <= top else '?' for c in text)


def nbytes(text, charset):
    return len(text.encode(codec(charset)))


class CodecForms:
    """A VARCHAR column of another character set: the values in its bytes, length entries of 2,
    4 and 8 bytes chunk by chunk."""

    def __init__(self, charset):
        self.n, self.charset = 0, charset

    def vector(self, values, vb_size):
        n = self.n
        self.n += 1
        raws = [None if v is None else v.encode(codec(self.charset)) for v in values]
        return hc.VarcharColumn(WMAXW, nullable=None in values, lawidth=(2, 4, 8)[n % 3],
                                charset_id=self.charset).vector(raws, vb_size)


def wide_word(rng, charset):
    w = held(draw_word(rng, MAXW), charset)
    while nbytes(w, charset) > WMAXW:
        w = w[:-1]
    return w


def make_rows(seed=11):
    """Chunks 1, 4 and 7 have NULLs in about a third of their rows, the others none."""
    rng = random.Random(seed)
    rows = []
    for i in range(8 * PER_CHUNK):
        nulls = (i // PER_CHUNK) % 3 == 1

        def pick(maxw):
            return None if nulls and rng.random() < 0.3 else draw_word(rng, maxw)
        row = (i, pick(MAXW), pick(MAXW), pick(PMAXW), rng.randint(-16, 16), rng.randint(-3, 16))
        rows.append(row + tuple(None if nulls and rng.random() < 0.3 else wide_word(rng, cs)
                                for cs in OTHER_SETS))
    return rows


S = ECol(2, Enc('var', maxw=MAXW, nulls=True, charset=CI))
SB = ECol(3, Enc('var', maxw=MAXW, nulls=True, charset=BIN))
P = ECol(4, Enc('pvar', maxw=PMAXW, nulls=True, charset=CI))
N1, N2 = ECol(5, Enc('int', 4)), ECol(6, Enc('int', 4))
WIDE = {cs: ECol(7 + k, Enc('var', maxw=WMAXW, nulls=True, charset=cs)) for k, cs in enumerate(OTHER_SETS)}
COLS = [ECol(1, Enc('int', 4)), S, SB, P, N1, N2] + list(WIDE.values())


def var(maxw, charset):
    return Enc('var', maxw=max(1, maxw), nulls=True, charset=charset)


def nn(f):
    return lambda *a: None if any(x is None for x in a) else f(*a)


def pad_model(left, s, n, pad):
    """LPAD or RPAD of s to n characters with a pad that is not empty: the leftmost n characters
    of s when it has n or more."""
    if s is None:
        return None
    if len(s) >= n:
        return s[:n]
    fill = (pad * n)[:n - len(s)]
    return fill + s if left else s + fill


class Expr:
    """A generated tree: its plan node, its model (row -> value), 'str', 'int' or 'bool', the
    collation of a string and the most bytes a string takes; text is how the failure reads."""

    def __init__(self, tree, model, kind, charset=CI, maxb=0, text=''):
        self.tree, self.model, self.kind, self.charset, self.maxb, self.text = tree, model, kind, charset, maxb, text


def leaf(rng, charset=None):
    """A column of charset's set (None: any)."""
    if charset is None:
        charset = rng.choice([CI, CI, BIN, *OTHER_SETS])
    if charset in WIDE:
        name = NAMES[WIDE[charset].colid - 1]
        return Expr(WIDE[charset], lambda r: r[name], 'str', charset, WMAXW, name)
    c = rng.choice(['s', 's', 'sb', 'sb', 'p'])
    if c == 's':
        return Expr(S, lambda r: r['s'], 'str', CI, MAXW, 's')
    if c == 'sb':
        return Expr(SB, lambda r: r['sb'], 'str', BIN, MAXW, 'sb')
    return Expr(ENode(ev.OPT_COMPRESS, [P], var(PMAXW, CI)), lambda r: r['p'], 'str', CI, PMAXW, 'p')


def const_word(rng, charset):
    roll = rng.random()
    # NULL, longer than a 1-byte length holds, or short.
    w = None if roll < 0.08 else held(draw_word(rng, 12) * 40 if roll < 0.16 else draw_word(rng, 12), charset)
    if w is None:
        return Expr(k_str(None, charset=charset), lambda r: None, 'str', charset, 1, 'NULL')
    return Expr(k_str(w, charset=charset), lambda r, w=w: w, 'str', charset, nbytes(w, charset), repr(w))


def int_arg(rng, choices, column):
    """A position or count: a constant of choices, or the column."""
    if rng.random() < 0.35:
        name = column.colid
        key = NAMES[name - 1]
        return column, (lambda r, key=key: r[key]), key
    v = rng.choice(choices)
    return k_int(v), (lambda r, v=v: v), str(v)


POSITIONS = [-41, -14, -3, -1, 0, 1, 2, 3, 7, 13, 41, None]
COUNTS = [-1, 0, 1, 2, 5, 40, 2**31 - 1, None]


def substr_model(s, p, n=None, three=False):
    if p is None or three and n is None:
        return None
    return ev.substr_model(s, p, n)


def string_tree(rng, depth, charset=None, convert=True):
    """A string-valued tree of depth functions over a column leaf of charset's set (None: any);
    with convert, CONVERT may take it into another set."""
    if depth == 0:
        return leaf(rng, charset)
    x = string_tree(rng, depth - 1, charset, convert)
    cs, mb = x.charset, x.maxb
    op = rng.choice(['upper', 'lower', 'trim', 'ltrim', 'rtrim', 'substr2', 'substr3', 'right', 'concat',
                     'concat_ws', 'lpad', 'rpad', 'greatest', 'least', 'case', 'const_first', 'convert'])
    if op == 'convert':
        if not convert or mb > 600:
            op = 'trim'
    if op == 'convert':
        # Into another set that holds every character the source may have.
        target = rng.choice([c for c in SETS if c != cs and (SETS[c][2] or 1 << 21) >= (SETS[cs][2] or 1 << 21)])
        return Expr(ENode(ev.OPT_CONVERT, [x.tree], var(4 * mb, target)), lambda r: held(x.model(r), target),
                    'str', target, 4 * mb, f'convert({x.text}, {target})')
    if op == 'const_first':
        # A constant first operand, the column in the second.
        k = const_word(rng, cs)
        which = rng.choice(['concat', 'concat_ws', 'lpad'])
        if which == 'concat':
            return Expr(ENode(ev.OPT_CONCAT, [k.tree, x.tree], var(mb + k.maxb, cs)),
                        lambda r: nn(lambda a, b: a + b)(k.model(r), x.model(r)), 'str', cs, mb + k.maxb,
                        f'concat({k.text}, {x.text})')
        if which == 'concat_ws':
            # The separator a column or a tree: NULL makes the whole NULL.
            n = mb + 2 * k.maxb
            return Expr(ENode(ev.OPT_CONCAT_WS, [k.tree, x.tree, k.tree], var(n, cs)),
                        lambda r: None if x.model(r) is None else
                        x.model(r).join(v for v in (k.model(r), k.model(r)) if v is not None), 'str', cs, n,
                        f'concat_ws({k.text}, {x.text}, {k.text})')
        n = rng.choice([0, 2, 9, 20])
        if k.model(None) == '':
            k = Expr(k_str('k', charset=cs), lambda r: 'k', 'str', cs, 1, "'k'")
        size = max(k.maxb, 4 * n)
        return Expr(ENode(ev.OPT_LPAD, [k.tree, k_int(n, 8), x.tree], var(size, cs)),
                    lambda r: None if x.model(r) is None or k.model(r) is None else
                    (None if x.model(r) == '' and len(k.model(r)) < n else pad_model(True, k.model(r), n, x.model(r))),
                    'str', cs, size, f'lpad({k.text}, {n}, {x.text})')
    if op in ('greatest', 'least') and not ordered(cs):
        op = 'lower'
    if op in ('greatest', 'least'):
        y = other_string(rng, depth, cs)
        code = pi.OPT_GREATEST if op == 'greatest' else pi.OPT_LEAST
        n = max(mb, y.maxb)
        return Expr(ENode(code, [x.tree, y.tree], var(n, cs)),
                    lambda r: pick_model(op == 'greatest', x.model(r), y.model(r), cs), 'str', cs, n,
                    f'{op}({x.text}, {y.text})')
    if op == 'case':
        y = other_string(rng, depth, cs)
        n = max(mb, y.maxb)
        cond = ENode(pi.OPT_LT, [SB, k_str('b', charset=BIN)], Enc('bv', nulls=True))
        return Expr(ENode(pi.OPT_CASE, [cond, x.tree, y.tree], var(n, cs)),
                    lambda r: x.model(r) if r['sb'] is not None and r['sb'] < 'b' else y.model(r), 'str', cs, n,
                    f"case when sb < 'b' then {x.text} else {y.text}")
    if op in ('upper', 'lower'):
        code = ev.OPT_UPPER if op == 'upper' else ev.OPT_LOWER
        return Expr(ENode(code, [x.tree], var(mb, cs)), lambda r: es.change_case(x.model(r), op == 'upper'),
                    'str', cs, mb, f'{op}({x.text})')
    if op in ('trim', 'ltrim', 'rtrim'):
        code = {'trim': ev.OPT_TRIM, 'ltrim': ev.OPT_LTRIM, 'rtrim': ev.OPT_RTRIM}[op]
        strip = {'trim': str.strip, 'ltrim': str.lstrip, 'rtrim': str.rstrip}[op]
        return Expr(ENode(code, [x.tree], var(mb, cs)), lambda r: nn(lambda v: strip(v, ' '))(x.model(r)),
                    'str', cs, mb, f'{op}({x.text})')
    if op in ('substr2', 'substr3'):
        pt, pm, ptext = int_arg(rng, POSITIONS, N1)
        if op == 'substr2':
            return Expr(ENode(ev.OPT_SUBSTR, [x.tree, pt], var(mb, cs)),
                        lambda r: substr_model(x.model(r), pm(r)), 'str', cs, mb, f'substr({x.text}, {ptext})')
        nt, nm, ntext = int_arg(rng, COUNTS, N2)
        return Expr(ENode(ev.OPT_SUBSTR, [x.tree, pt, nt], var(mb, cs)),
                    lambda r: substr_model(x.model(r), pm(r), nm(r), True), 'str', cs, mb,
                    f'substr({x.text}, {ptext}, {ntext})')
    if op == 'right':
        nt, nm, ntext = int_arg(rng, COUNTS, N2)
        return Expr(ENode(ev.OPT_RIGHT, [x.tree, nt], var(mb, cs)), lambda r: es.right_model(x.model(r), nm(r)),
                    'str', cs, mb, f'right({x.text}, {ntext})')
    if op == 'concat':
        y = other_string(rng, depth, cs)
        return Expr(ENode(ev.OPT_CONCAT, [x.tree, y.tree], var(mb + y.maxb, cs)),
                    lambda r: nn(lambda a, b: a + b)(x.model(r), y.model(r)), 'str', cs, mb + y.maxb,
                    f'concat({x.text}, {y.text})')
    if op == 'concat_ws':
        sep = held(rng.choice(['', '|', ', ', 'é中😀']), cs)
        y = other_string(rng, depth, cs)
        n = mb + y.maxb + nbytes(sep, cs)
        return Expr(ENode(ev.OPT_CONCAT_WS, [x.tree, k_str(sep, charset=cs), y.tree], var(n, cs)),
                    lambda r: sep.join(v for v in (x.model(r), y.model(r)) if v is not None), 'str', cs, n,
                    f'concat_ws({x.text}, {sep!r}, {y.text})')
    n = rng.choice([0, 1, 3, 7, 12, 30, 70, 200, None])
    pad = held(rng.choice(['-', 'ab', 'é中😀', ' ', 'ab' * 150, None]), cs)
    code = ev.OPT_LPAD if op == 'lpad' else ev.OPT_RPAD
    size = max(mb, 4 * (n or 0), 1)
    return Expr(ENode(code, [x.tree, k_int(n, 8), k_str(pad, charset=cs)], var(size, cs)),
                lambda r: None if n is None or pad is None else pad_model(op == 'lpad', x.model(r), n, pad),
                'str', cs, size,
                f'{op}({x.text}, {n}, {pad!r})')


def other_string(rng, depth, charset):
    """A second operand: a constant, a column or a shallower tree."""
    roll = rng.random()
    if roll < 0.35:
        return const_word(rng, charset)
    if roll < 0.7 or depth < 2:
        return leaf(rng, family(rng, charset))
    return string_tree(rng, rng.randint(1, depth - 1), family(rng, charset), convert=False)


def family(rng, charset):
    """A collation of charset's set for a second operand."""
    return rng.choice([CI, BIN]) if charset in (CI, BIN) else charset


LIKE_PATTERNS = ['a%', '%c', '_', '__', '%_%', 'a_c', '%中_', '_😀%', 'é%', 'É_', 'a\\%c', 'a\\_c', '%\\\\%', '',
                 '%', '% ', 'ab%  ', '%,%', 'ß%', 'S%']


def top_tree(rng, depth):
    """A tree whose root is a string function, an integer function or a predicate."""
    roll = rng.random()
    if roll < 0.45:
        return string_tree(rng, depth)
    x = string_tree(rng, depth - 1)
    cs = x.charset
    if roll < 0.75:
        op = rng.choice(['length', 'char_length', 'instr', 'strcmp' if ordered(cs) else 'instr', 'find_in_set'])
        if op == 'length':
            return Expr(ENode(ev.OPT_LENGTH, [x.tree], I8), lambda r: nn(lambda v: nbytes(v, cs))(x.model(r)),
                        'int', text=f'length({x.text})')
        if op == 'char_length':
            return Expr(ENode(ev.OPT_CHAR_LENGTH, [x.tree], I8), lambda r: nn(len)(x.model(r)), 'int',
                        text=f'char_length({x.text})')
        y = other_string(rng, depth, cs)
        model = {'instr': lambda a, b: ev.instr_model(a, b, codec(cs), lambda u, v: collate(u, v, cs) == 0),
                 'strcmp': lambda a, b: strcmp_model(a, b, cs),
                 'find_in_set': lambda a, b: find_in_set_model(a, b, cs)}[op]
        code = {'instr': ev.OPT_INSTR, 'strcmp': ev.OPT_STRCMP, 'find_in_set': ev.OPT_FIND_IN_SET}[op]
        return Expr(ENode(code, [x.tree, y.tree], I8), lambda r: model(x.model(r), y.model(r)), 'int',
                    text=f'{op}({x.text}, {y.text})')
    if roll < 0.88 and ordered(cs):
        pat = held(rng.choice(LIKE_PATTERNS), cs)
        negate = rng.random() < 0.3
        code = pi.OPT_NOT_LIKE if negate else pi.OPT_LIKE
        return Expr(ENode(code, [x.tree, k_str(pat, charset=cs), ESC], Enc('bv', nulls=True)),
                    lambda r: es.like_model(x.model(r), pat, rules(cs), negate), 'bool',
                    text=f'{x.text} {"not " if negate else ""}like {pat!r}')
    op = rng.choice([pi.OPT_EQ, pi.OPT_NE, pi.OPT_LT, pi.OPT_LE, pi.OPT_GT, pi.OPT_GE] if ordered(cs) else
                    [pi.OPT_EQ, pi.OPT_NE])
    if rng.random() < 0.4 and padded(cs):
        # Padded operands: the tree into a padded slot, against the padded column or a constant.
        slot = max(PMAXW, x.maxb)
        left = ENode(ev.OPT_DECOMPRESS, [x.tree], Enc('pvar', maxw=slot, nulls=True, charset=cs))
        if slot == PMAXW and cs in (CI, BIN) and rng.random() < 0.5:
            right, rm, rtext = P, (lambda r: r['p']), 'p'
        else:
            w = held(draw_word(rng, slot), cs)
            while nbytes(w, cs) > slot:
                w = w[:-1]
            right, rm, rtext = k_str(w, 'pvar', slot=slot, charset=cs), (lambda r, w=w: w), repr(w)
        return Expr(ENode(op, [left, right], Enc('bv', nulls=True)),
                    lambda r: cmp_model(op, x.model(r), rm(r), cs), 'bool',
                    text=f'padded {x.text} op{op} {rtext}')
    y = other_string(rng, depth, cs)
    return Expr(ENode(op, [x.tree, y.tree], Enc('bv', nulls=True)),
                lambda r: cmp_model(op, x.model(r), y.model(r), cs), 'bool', text=f'{x.text} op{op} {y.text}')


def output(e):
    if e.kind == 'bool':
        return ENode(pi.OPT_CAST_INT, [e.tree], Enc('int', 1, nulls=True))
    return e.tree


def trees(seed, count):
    rng = random.Random(seed)
    return [top_tree(rng, rng.choice([2, 2, 3])) for _ in range(count)]


def read_cols(exprs):
    """The plan columns the trees read, and the id."""
    used = {1} | {c for e in exprs for c in columns_of(e.tree)}
    return [c for c in COLS if c.colid in used]


class StringExpressionTreesTest(qf.QueryCase):
    FIRST_QID = 5700
    SEED, COUNT = 27, 120

    @classmethod
    def tables(cls):
        wide = [CodecForms(cs) for cs in OTHER_SETS]
        return [qf.Table(None, OID, [hc.IntegerColumn(4), VarForms(CI), VarForms(BIN), PadForms(CI),
                                     hc.IntegerColumn(4), hc.IntegerColumn(4)] + wide, None, make_rows(),
                         split=qf.in_runs(3 * PER_CHUNK), rows_per_chunk=PER_CHUNK, vb_size=TABLE_VB)]

    def run_trees(self, exprs):
        """(end, {id: row}) of one projection of exprs."""
        plan = qf.expression_plan(OID, read_cols(exprs), [COLS[0]] + [output(e) for e in exprs], VB_SIZE, TILE_ROWS)
        end, packets = self.send_plan(plan)
        return end, {r[0]: r[1:] for pk in packets for r in pk.rows}

    def faults(self, exprs, rows):
        end, got = self.run_trees(exprs)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            if len(exprs) > 1:
                return [f for e in exprs for f in self.faults([e], rows)]
            return [f'{exprs[0].text}: end {end.kind} {end.oid}']
        bad = []
        for e in exprs:
            if e.kind != 'bool':
                continue
            plan = qf.filtered_send_plan(OID, read_cols([e]), e.tree, [pi.ResultCol(1, 32)], VB_SIZE, TILE_ROWS)
            fend, packets = self.send_plan(plan)
            if (fend.kind, fend.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
                bad.append(f'filter {e.text}: end {fend.kind} {fend.oid}')
                continue
            chosen = sorted(r[0] for pk in packets for r in pk.rows)
            want = sorted(r['id'] for r in rows if e.model(r) == 1)
            if chosen != want:
                extra = [r for r in rows if r['id'] in set(chosen) - set(want)][:2]
                missed = [r for r in rows if r['id'] in set(want) - set(chosen)][:2]
                bad.append(f'filter {e.text}: selected also {extra}; missed {missed}')
        for k, e in enumerate(exprs):
            for r in rows:
                g = got.get(r['id'], ['missing'] * len(exprs))[k]
                if isinstance(g, bytes):
                    g = g.decode(codec(e.charset), errors='replace')
                if e.kind == 'int' and isinstance(g, int) and g >= 1 << 63:
                    g -= 1 << 64
                w = e.model(r)
                if g != w:
                    bad.append(f'{e.text}: row {r} got {g!r} want {w!r}')
                    break
        return bad

    def check(self, cores):
        self.start_nodes(1, cores=cores)
        rows = [dict(zip(NAMES, r)) for r in self.table(OID).rows]
        exprs = trees(self.SEED, self.COUNT)
        bad = []
        for at in range(0, len(exprs), TREES_PER_PLAN):
            bad += self.faults(exprs[at:at + TREES_PER_PLAN], rows)
        self.assertEqual(bad, [], '\n'.join(bad) + self.node.tail())

    def test_one_core(self):
        self.check(1)

    def test_four_cores(self):
        self.check(4)



class LengthArrayWindowsTest(qf.QueryCase):
    """Filters over VARCHAR chunks of 300 rows whose length entries are 8, 4, 2 and 1 bytes wide
    chunk by chunk in length arrays of 1024 bytes: an array of 8-byte entries holds 128 rows, so
    the values of one value buffer run on past the end of their length array. Every row the
    predicate holds for must be sent, on one node of 1 and of 4 worker cores."""

    FIRST_QID = 5760
    L_OID = 5433
    ROWS = 4 * 300
    U = ECol(2, Enc('var', maxw=MAXW, nulls=True, charset=CI))

    class Forms:
        def __init__(self):
            self.n = 0

        def vector(self, values, vb_size):
            self.n += 1
            return hc.VarcharColumn(MAXW, nullable=None in values, lawidth=(8, 4, 2, 1)[(self.n - 1) % 4],
                                    charset_id=CI).vector(values, vb_size)

    @classmethod
    def rows(cls):
        rng = random.Random(3)
        return [(i, None if i % 7 == 3 else draw_word(rng, 40)) for i in range(cls.ROWS)]

    @classmethod
    def tables(cls):
        return [qf.Table(None, cls.L_OID, [hc.IntegerColumn(4), cls.Forms()], None, cls.rows(), rows_per_chunk=300,
                         vb_size=1024)]

    def check(self, cores):
        self.start_nodes(1, cores=cores)
        u = self.U
        cases = [('IS NOT NULL', ENode(pi.OPT_NOT_NULL, [u], Enc('bv')), lambda v: v is not None),
                 ("LIKE '%a%'", ENode(pi.OPT_LIKE, [u, k_str('%a%'), ESC], Enc('bv')),
                  lambda v: es.like_model(v, '%a%', CI) == 1),
                 ("> 'b'", ENode(pi.OPT_GT, [u, k_str('b')], Enc('bv')), lambda v: es.cmp_model(pi.OPT_GT, v, 'b', CI) == 1),
                 ('CHAR_LENGTH > 3', ENode(pi.OPT_GT, [ENode(ev.OPT_CHAR_LENGTH, [u], I8), k_int(3, 8)], Enc('bv')),
                  lambda v: v is not None and len(v) > 3)]
        for what, tree, model in cases:
            with self.subTest(what):
                plan = qf.filtered_send_plan(self.L_OID, [COLS[0], u], tree, [pi.ResultCol(1, 32)], VB_SIZE, TILE_ROWS)
                end, packets = self.send_plan(plan)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                got = sorted(r[0] for pk in packets for r in pk.rows)
                want = [i for i, v in self.rows() if model(v)]
                self.assertEqual(sorted(set(want) - set(got))[:10], [], 'rows not sent')
                self.assertEqual(got, want)

    def test_one_core(self):
        self.check(1)

    def test_four_cores(self):
        self.check(4)


if __name__ == '__main__':
    unittest.main()
