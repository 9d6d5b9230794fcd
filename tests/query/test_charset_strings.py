"""String functions, comparisons, LIKE and grouping over columns of many character sets, checked
against Python models written from each collation's rules.

The table cs holds one text per row, stored in one column per collation: the Unicode sets in
every width (UTF-8 of one to four bytes a character, utf8mb3 of up to three, UCS-2 of two,
UTF-16 big- and little-endian with a surrogate pair for a character beyond the BMP, UTF-32 of
four), binary (one byte a character), latin1 and East Asian sets whose two-byte characters end
in the bytes of the backslash and of the underscore. A text a set cannot hold is stored with '?'
for each character it lacks. Every function must count characters, trim and pad in whole
characters, split FIND_IN_SET's set at its whole commas, and match and compare under the
column's collation:
  - general_ci (utf8mb4, utf8mb3, utf16, utf16le, utf32, ucs2): case and accents folded (an
    accented letter weighs as its base letter, ß as S), every character beyond the BMP weighs as
    U+FFFD, PAD SPACE;
  - the _bin collations of the Unicode sets and latin1: code points, PAD SPACE;
  - binary: bytes, no padding;
  - the East Asian _ci collations: ASCII letters folded, PAD SPACE (the texts hold no other
    letter with a case); their _bin ones: exact, PAD SPACE. Their order and their case tables
    (which also map their wide Latin letters) are the set's own, so only equality, LIKE and INSTR
    are checked there.
Each case runs as a projection (EXPR -> SENDRSLT), and a predicate also as a filter (BVFLT ->
SENDRSLT of the ids it selects), on one node of 2 worker cores.

GroupingTest groups and orders keys spelt differently but equal under general_ci and under the
_bin collations, as variable-length and as padded strings of the wide sets: a group-by straight
over the table, one of 16 buckets that spills, one behind a software split by the key's hash,
and on three nodes one behind a split that sends each partition to its node. Every key must be
in one group (or only in the spilled rows) with all its rows, and a top-k ordering must follow
the collation.
"""

import random
import re
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, EConst, ENode
import oracle as orc
import query_fixture as qf
from group_sums import signed
import expr_values as ev
import topk_queries as tq

OID = 4985
TILE_ROWS = 64
VB_SIZE = 8192
MAXW = 64
# ① and ② stand for an East Asian set's characters whose second byte is 0x5C (\) and 0x5F (_).
TEXTS = ['', 'a', 'ab', 'abc', 'aBc', 'ab  ', ' a ', '  ', 'b😀c', '😀', '😀😀x', 'x😀', '𝄞a𝄞', 'é中😀', 'ÉTÉ',
         'été', 'straße', 'a_b', 'a%b', 'a\\b', '\\', '中文', 'zz😀zz', 'ÀbÇ😀', '\ue000', 'ｚ', 'ｚ😀', 'a\ue000',
         '①', '①a', 'a①b', '②', 'a②c', '①①', 'a_', '①_', '②%', '12', ' -3.5e1x', 'a\t', 'ab\x01 ', 'a\x1f', 'A ']

# FIND_IN_SET's set: elements of one character and more, an empty one, one past the BMP.
SET = 'ĬaĬ,ab,,😀,ÉTÉ,a,aĬ,é中😀,Ĭ'

# name, collation id, Python codec, kind (the rules above), storage ('bmp', 'bytes', 'latin1', 'ea')
SETS = [('utf8mb4_general_ci', 45, 'utf-8', 'ci', None), ('utf8mb4_bin', 46, 'utf-8', 'bin', None),
        ('utf16_general_ci', 54, 'utf-16-be', 'ci', None), ('utf16_bin', 55, 'utf-16-be', 'bin', None),
        ('utf16le_general_ci', 56, 'utf-16-le', 'ci', None), ('utf16le_bin', 62, 'utf-16-le', 'bin', None),
        ('utf32_general_ci', 60, 'utf-32-be', 'ci', None), ('utf32_bin', 61, 'utf-32-be', 'bin', None),
        ('ucs2_general_ci', 35, 'utf-16-be', 'ci', 'bmp'), ('ucs2_bin', 90, 'utf-16-be', 'bin', 'bmp'),
        ('utf8mb3_general_ci', 33, 'utf-8', 'ci', 'bmp'), ('utf8mb3_bin', 83, 'utf-8', 'bin', 'bmp'),
        ('binary', 63, 'latin-1', 'bytes', 'bytes'), ('latin1_bin', 47, 'latin-1', 'bin', 'latin1'),
        ('sjis_japanese_ci', 13, 'shift_jis', 'ea', 'ea'), ('sjis_bin', 88, 'shift_jis', 'eab', 'ea'),
        ('gbk_chinese_ci', 28, 'gbk', 'ea', 'ea'), ('big5_bin', 84, 'big5', 'eab', 'ea'),
        ('gb18030_bin', 249, 'gb18030', 'eab', 'ea')]
NAMES = ['id'] + [s[0] for s in SETS]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}


def trail_chars(codec):
    """The first two-byte characters of codec whose second byte is 0x5C and 0x5F."""
    found = {}
    for cp in range(0x3000, 0xA000):
        try:
            b = chr(cp).encode(codec)
        except UnicodeError:
            continue
        if len(b) == 2 and b[1] in (0x5C, 0x5F):
            found.setdefault(b[1], chr(cp))
    return found[0x5C], found[0x5F]


def storable(storage, codec):
    """The text as the column of that storage holds it (as Python text in codec)."""
    if storage == 'bytes':
        return lambda t: t.replace('①', '\\').replace('②', '_').encode('utf-8').decode('latin-1')
    if storage == 'ea':
        c5c, c5f = trail_chars(codec)
    else:
        c5c, c5f = '\\', '_'

    def held(c):
        if storage == 'bmp':
            return ord(c) <= 0xFFFF
        if storage == 'latin1':
            return ord(c) < 256
        try:
            c.encode(codec)
            return True
        except UnicodeError:
            return False
    return lambda t: ''.join(c if held(c) else '?' for c in t.replace('①', c5c).replace('②', c5f))


# ---- the collations' models ----

def weights(t, kind):
    if kind == 'ci':
        return ''.join(ev.general_ci_weight(c) for c in t)
    if kind == 'ea':
        return ''.join(c.upper() if c.isascii() else c for c in t)
    return t


def collate(a, b, kind):
    x, y = weights(a, kind), weights(b, kind)
    if kind != 'bytes':
        n = max(len(x), len(y))
        x, y = x.ljust(n), y.ljust(n)
    return (x > y) - (x < y)


def like(t, pattern, kind):
    rx = ev.like_regex(pattern, lambda c: re.escape(weights(c, kind)))
    return int(re.fullmatch(rx, weights(t, kind), re.S) is not None)


def instr(t, sub, kind, codec):
    return ev.instr_model(t, sub, codec, lambda a, b: collate(a, b, kind) == 0)


def find_in_set(t, items, kind):
    """FIND_IN_SET: items split at each comma character (a last comma starts no element, an
    empty set has none), each element compared with t under the collation without padding."""
    elements = items.split(',') if items else []
    if items.endswith(','):
        elements.pop()
    return next((k + 1 for k, e in enumerate(elements) if weights(e, kind) == weights(t, kind)), 0)


def pad(t, target, filler, left):
    if len(t) >= target:
        return t[:target]
    need = target - len(t)
    fill = (filler * (need // len(filler) + 1))[:need]
    return fill + t if left else t + fill


def change_case(t, kind, upper):
    """One character to one (ß has no capital); binary keeps its bytes."""
    if kind == 'bytes':
        return t
    out = []
    for c in t:
        d = c.upper() if upper else c.lower()
        out.append(c if len(d) != 1 or c == 'ß' else d)
    return ''.join(out)


def to_double(t):
    m = ev.NUMBER_PREFIX.match(t)
    return float(m.group(1)) if m else 0.0


# ---- plans ----

I8 = Enc('int', 8, nulls=True)
I4 = Enc('int', 4, nulls=True)
BV = Enc('bv', nulls=True)
ESCAPE = ev.k_int(ord('\\'))


def var(cs, maxw=MAXW):
    return Enc('var', maxw=maxw, nulls=True, charset=cs)


def column(name):
    if name == 'id':
        return ECol(1, Enc('int', 4))
    return ECol(COLID[name], var(next(s[1] for s in SETS if s[0] == name)))


def as_int(pred):
    """A predicate as a projected value: 1 where it holds, 0 where not (or NULL)."""
    return ENode(pi.OPT_CASE, [pred, ev.k_int(1), ev.k_int(0)], I4)


def cases(cs, codec, kind, fix):
    """(what, tree, model of one non-NULL text, result kind); a predicate's tree is a CASE."""
    def k(text):
        raw = fix(text).encode(codec)
        return EConst(raw, Enc('var', maxw=max(1, len(raw)), nulls=False, charset=cs))

    def cmp_case(what, op, text, test):
        return (what, as_int(ENode(op, [x, k(text)], BV)), lambda t: int(test(collate(t, fix(text), kind))), 'int')

    def like_case(what, pattern):
        return (what, as_int(ENode(pi.OPT_LIKE, [x, k(pattern), ESCAPE], BV)),
                lambda t: like(t, fix(pattern), kind), 'int')

    x = ECol(COLID[next(s[0] for s in SETS if s[1] == cs)], var(cs))
    emoji, star_emoji = fix('😀'), fix('*😀')
    out = [
        ('CHAR_LENGTH', ENode(ev.OPT_CHAR_LENGTH, [x], I8), len, 'int'),
        ('LENGTH', ENode(ev.OPT_LENGTH, [x], I8), lambda t: len(t.encode(codec)), 'int'),
        ('SUBSTR(x, 2, 3)', ENode(ev.OPT_SUBSTR, [x, ev.k_int(2), ev.k_int(3)], var(cs)),
         lambda t: ev.substr_model(t, 2, 3), 'str'),
        ('SUBSTR(x, 2)', ENode(ev.OPT_SUBSTR, [x, ev.k_int(2)], var(cs)), lambda t: ev.substr_model(t, 2), 'str'),
        ('SUBSTR(x, -2)', ENode(ev.OPT_SUBSTR, [x, ev.k_int(-2)], var(cs)), lambda t: ev.substr_model(t, -2), 'str'),
        ('RIGHT(x, 2)', ENode(ev.OPT_RIGHT, [x, ev.k_int(2)], var(cs)), lambda t: t[max(0, len(t) - 2):], 'str'),
        ('LPAD(x, 6, *😀)', ENode(ev.OPT_LPAD, [x, ev.k_int(6), k('*😀')], var(cs, 4 * MAXW)),
         lambda t: pad(t, 6, star_emoji, True), 'str'),
        ('RPAD(x, 5, .)', ENode(ev.OPT_RPAD, [x, ev.k_int(5), k('.')], var(cs, 4 * MAXW)),
         lambda t: pad(t, 5, '.', False), 'str'),
        ('TRIM', ENode(ev.OPT_TRIM, [x], var(cs)), lambda t: t.strip(' '), 'str'),
        ('LTRIM', ENode(ev.OPT_LTRIM, [x], var(cs)), lambda t: t.lstrip(' '), 'str'),
        ('CONCAT(x, 😀)', ENode(ev.OPT_CONCAT, [x, k('😀')], var(cs, 2 * MAXW)), lambda t: t + emoji, 'str'),
        ('CAST AS DOUBLE', ENode(ev.OPT_CAST_DOUBLE, [x], Enc('float', 8, nulls=True)), to_double, 'float'),
        ('INSTR(x, c)', ENode(ev.OPT_INSTR, [x, k('c')], I8), lambda t: instr(t, 'c', kind, codec), 'int'),
        ('INSTR(x, 😀)', ENode(ev.OPT_INSTR, [x, k('😀')], I8), lambda t: instr(t, emoji, kind, codec), 'int'),
        ('INSTR(x, \\)', ENode(ev.OPT_INSTR, [x, k('\\')], I8), lambda t: instr(t, '\\', kind, codec), 'int'),
        ('INSTR(x, _)', ENode(ev.OPT_INSTR, [x, k('_')], I8), lambda t: instr(t, '_', kind, codec), 'int'),
        # The set's commas are characters of the set: in the wide sets two or four bytes, and
        # Ĭ (U+012C) holds a byte 0x2C there that ends no element.
        ('FIND_IN_SET(x, set)', ENode(ev.OPT_FIND_IN_SET, [x, k(SET)], I8),
         lambda t: find_in_set(t, fix(SET), kind), 'int'),
        ('FIND_IN_SET(x, set,)', ENode(ev.OPT_FIND_IN_SET, [x, k(',a' + SET + ',')], I8),
         lambda t: find_in_set(t, fix(',a' + SET + ','), kind), 'int'),
        ('FIND_IN_SET(ab, CONCAT(x, ,ab))',
         ENode(ev.OPT_FIND_IN_SET, [k('ab'), ENode(ev.OPT_CONCAT, [x, k(',ab')], var(cs, 2 * MAXW))], I8),
         lambda t: find_in_set(fix('ab'), t + ',ab', kind), 'int'),
        like_case("LIKE '_'", '_'),
        # An escape that ends the pattern is itself; one before an ordinary character escapes it.
        like_case("LIKE '%\\'", '%\\'),
        like_case("LIKE 'a\\b'", 'a\\b'),
        like_case("LIKE '__'", '__'),
        like_case("LIKE 'b_c'", 'b_c'),
        like_case("LIKE '%x_'", '%x_'),
        like_case("LIKE 'a\\_b'", 'a\\_b'),
        like_case("LIKE 'a\\\\%'", 'a\\\\%'),
        like_case("LIKE '%\\_'", '%\\_'),
        like_case("LIKE '_\\%'", '_\\%'),
        like_case("LIKE '%😀%'", '%😀%'),
        cmp_case("= 'ABC'", pi.OPT_EQ, 'ABC', lambda r: r == 0),
        cmp_case("= 'ab'", pi.OPT_EQ, 'ab', lambda r: r == 0),
        cmp_case("= 'ETE'", pi.OPT_EQ, 'ETE', lambda r: r == 0),
        # PAD SPACE: a character below the space at the end sorts before the shorter text.
        cmp_case("< 'a'", pi.OPT_LT, 'a', lambda r: r < 0),
        cmp_case("> 'a\t'", pi.OPT_GT, 'a\t', lambda r: r > 0),
    ]
    if kind not in ('ea', 'eab'):
        # The East Asian sets' case tables also map their wide Latin letters: not modelled here.
        out += [('UPPER', ENode(ev.OPT_UPPER, [x], var(cs, 4 * MAXW)), lambda t: change_case(t, kind, True), 'str'),
                ('LOWER', ENode(ev.OPT_LOWER, [x], var(cs, 4 * MAXW)), lambda t: change_case(t, kind, False), 'str'),
                cmp_case("< '😀'", pi.OPT_LT, '😀', lambda r: r < 0),
                cmp_case("> U+E000", pi.OPT_GT, '\ue000', lambda r: r > 0),
                cmp_case("<= 'ab'", pi.OPT_LE, 'ab', lambda r: r <= 0),
                ('STRCMP(x, 😀)', ENode(ev.OPT_STRCMP, [x, k('😀')], I8), lambda t: collate(t, emoji, kind), 'int')]
    return out


def make_rows(n=320, seed=85):
    rng = random.Random(seed)
    texts = [None if rng.random() < 0.08 else TEXTS[i % len(TEXTS)] if i < 2 * len(TEXTS) else rng.choice(TEXTS)
             for i in range(n)]
    rows = []
    for i, t in enumerate(texts):
        row = [i]
        for _, _, codec, _, storage in SETS:
            row.append(None if t is None else storable(storage, codec)(t).encode(codec))
        rows.append(tuple(row))
    return rows


class CharsetStringsTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9850

    @classmethod
    def tables(cls):
        rows = make_rows()
        loaded = [hc.IntegerColumn(4)] + [hc.VarcharColumn(MAXW, nullable=True, charset_id=s[1]) for s in SETS]
        return [qf.Table('cs', OID, loaded, [orc.Column('id', 'INTEGER')], rows, sql_rows=[r[:1] for r in rows],
                         rows_per_chunk=100, vb_size=VB_SIZE)]

    def selected(self, pred, name):
        p = pi.ExprPlan()
        f = p.filter(OID, [column('id'), column(name)], pred, out_relid=790, sc_size=65536)
        s = p.send_result([(OID, [pi.ResultCol(1, 32)])], vbsz=VB_SIZE, tile_rows=TILE_ROWS, gather_by=790)
        p.task([f, s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
        return sorted(r[0] for r in self.run_plan(p))

    def test_functions_count_compare_and_match_under_the_columns_collation(self):
        self.start_nodes(1)
        rows = self.table(OID).rows
        for name, cs, codec, kind, storage in SETS:
            texts = {r[0]: None if r[COLID[name] - 1] is None else r[COLID[name] - 1].decode(codec) for r in rows}
            for what, tree, model, result in cases(cs, codec, kind, storable(storage, codec)):
                with self.subTest(collation=name, case=what):
                    plan = qf.expression_plan(OID, [column('id'), column(name)], [column('id'), tree], VB_SIZE,
                                              TILE_ROWS)
                    got = {}
                    for rid, v in self.run_plan(plan):
                        got[rid] = bytes(v).decode(codec) if result == 'str' and v is not None else v
                    predicate = tree.op == pi.OPT_CASE
                    want = {rid: (0 if predicate else None) if t is None else model(t) for rid, t in texts.items()}
                    wrong = {rid: (texts[rid], got.get(rid), want[rid]) for rid in want if got.get(rid) != want[rid]}
                    self.assertEqual(len(got), len(want))
                    self.assertEqual(wrong, {}, 'row: (text, node, model)')
                    if predicate:
                        self.assertEqual(self.selected(tree.args[0], name),
                                         sorted(rid for rid, v in want.items() if v == 1), 'the filter\'s rows')


# ---- grouping and ordering ----

GROUP_OID, PADDED_OID = 4986, 4987
GMAXW = 48
SPELLINGS = ['é', 'E', 'É', 'e', 'ë', 'ß', 's', 'S', '😀', '𝄞', 'a ', 'a', 'A  ', 'straße', 'STRASSE', 'strasse',
             'Été x', 'ete X ', '中', '中 ', 'ab', 'AB', 'Ω', 'ω', '\ue000', '\ue000 ']
# name, collation id, codec, kind: the wide sets' own columns of the key
KEY_SETS = [('utf16_general_ci', 54, 'utf-16-be', 'ci'), ('utf16le_general_ci', 56, 'utf-16-le', 'ci'),
            ('utf32_general_ci', 60, 'utf-32-be', 'ci'), ('ucs2_general_ci', 35, 'utf-16-be', 'ci'),
            ('utf8mb4_general_ci', 45, 'utf-8', 'ci'), ('utf16_bin', 55, 'utf-16-be', 'bin'),
            ('utf32_bin', 61, 'utf-32-be', 'bin')]
HT_REL, SPILL_REL, SPLIT_REL, HT_OUT, SPILL_OUT = 777, 778, 776, 900, 901


def group_key(t, kind):
    return weights(t, kind).rstrip(' ')


class PaddedWide(hc.PaddedColumn):
    """Padded strings whose header names the collation of their bytes."""

    def __init__(self, max_width, charset_id):
        super().__init__(max_width)
        self.charset_id = charset_id

    def vector(self, values, vb_size):
        bufs = hc._fixed_buffers(values, self.slot, self.pack, self.null, self.nullable, vb_size)
        return hc.VectorImage(hc.eh_pvar(self.max_width, self.length_width, self.nullable, self.charset_id), bufs,
                              len(values))


def key_columns(padded):
    key = pi.ResultCol(1, 8 * (2 + GMAXW), padded=True) if padded else pi.ResultCol(1, 8 * GMAXW, varlen=True)
    return [key, pi.ResultCol(2, 64)]


def group_by_plan(oid, cs, padded, buckets=1024, split=False, nodes=1):
    """GROUP BY k: SUM(v), COUNT(v) under collation cs, straight over the table or behind a
    software split by k (on three nodes, a split that sends each partition to its node); the
    tables and the spilled rows go to the host."""
    cols = key_columns(padded)
    p = pi.ScanPlan(ndpu=nodes)
    sends = [p.send_result([(HT_REL, [cols[0], pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)])],
                           out_relid=HT_OUT, is_base=0),
             p.send_result([(SPILL_REL, cols)], out_relid=SPILL_OUT, is_base=0)]
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    aggs = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)]
    if nodes > 1:
        g = p.group_by(SPLIT_REL, cols, [1], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, radix=(0, 10),
                       in_strg=pi.STRG_NETWORK, is_base=0, collation=cs)
        p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
               op_strg=pi.STRG_DRAM)
        s = p.software_partition((oid, cols), [0], 6, out_relid=SPLIT_REL, nbits=3, out_strg=pi.STRG_NETWORK,
                                 dest=pi.DEST_UCAST, collation=cs)
        p.task([s], sdop=pi.SDOP_ALL_DPU, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK,
               op_dest=pi.DEST_UCAST)
        return p
    g = p.group_by(SPLIT_REL if split else oid, cols, [1], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL,
                   collation=cs, is_base=0 if split else 1)
    if split:
        o = p.software_partition((oid, cols), [0], 8, out_relid=SPLIT_REL, stbitpos=0, nbits=3, collation=cs)
        p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
        p.task([o], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    else:
        p.task([g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def key_rows(codec, bmp):
    rng = random.Random(86)
    rows = []
    for _ in range(600):
        t = rng.choice(SPELLINGS)
        if bmp:
            t = ''.join(c if ord(c) <= 0xFFFF else '?' for c in t)
        rows.append((t.encode(codec), rng.randrange(-1000, 1000)))
    return rows


class GroupingTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9950

    @classmethod
    def tables(cls):
        out = []
        for i, (_, cs, codec, _) in enumerate(KEY_SETS):
            rows = key_rows(codec, cs == 35)
            out.append(qf.Table(None, GROUP_OID + 10 * i,
                                [hc.VarcharColumn(GMAXW, charset_id=cs), hc.IntegerColumn(8)], None, rows,
                                vb_size=16384))
            out.append(qf.Table(None, PADDED_OID + 10 * i, [PaddedWide(GMAXW, cs), hc.IntegerColumn(8)], None, rows,
                                vb_size=16384))
        return out

    def packets_everywhere(self, plan):
        """The plan sent to every node, each ending it with status OK; the result packets of all."""
        per_node = self.packets_of_every_node(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)
        return [pk for packets in per_node for pk in packets]

    def check_groups(self, packets, codec, kind, rows, what):
        want = {}
        for raw, v in rows:
            k = group_key(raw.decode(codec), kind)
            tot, cnt = want.get(k, (0, 0))
            want[k] = (tot + v, cnt + 1)
        got, spilled = {}, {}
        for p in packets:
            for r in p.rows:
                k = group_key(bytes(r[0]).decode(codec), kind)
                if p.rel_oid == HT_OUT:
                    # On several nodes a key's group is on one node only: a second is an error.
                    self.assertNotIn(k, got, f'{what}: two groups for {bytes(r[0]).decode(codec)!r}')
                    got[k] = (signed(r[1]), signed(r[2]))
                elif p.rel_oid == SPILL_OUT:
                    tot, cnt = spilled.get(k, (0, 0))
                    spilled[k] = (tot + signed(r[1]), cnt + 1)
        self.assertEqual(set(got) & set(spilled), set(), f'{what}: a spilled key also has a group')
        got.update(spilled)
        self.assertEqual(got, want, what)

    def test_keys_equal_under_the_collation_group_together(self):
        self.start_nodes(1)
        for i, (name, cs, codec, kind) in enumerate(KEY_SETS):
            for padded in (False, True):
                oid = (PADDED_OID if padded else GROUP_OID) + 10 * i
                rows = self.table(oid).rows
                for buckets, split in ((1024, False), (16, False), (1024, True)):
                    what = f'{name}, {"padded" if padded else "variable-length"}, {buckets} buckets' + \
                        (', split' if split else '')
                    with self.subTest(what):
                        packets = self.packets_everywhere(group_by_plan(oid, cs, padded, buckets, split))
                        self.check_groups(packets, codec, kind, rows, what)
                if padded:
                    continue
                # ORDER BY k LIMIT 40, ascending and descending, under the collation.
                cols = [pi.ResultCol(1, 8 * GMAXW, varlen=True, enc=Enc('var', maxw=GMAXW, charset=cs)),
                        pi.ResultCol(2, 64)]
                ordered = sorted((group_key(raw.decode(codec), kind) for raw, _ in rows))
                for direction in (tq.MIN, tq.MAX):
                    with self.subTest(f'{name}, top-k', direction=direction):
                        got = [group_key(bytes(r[0]).decode(codec), kind)
                               for r in self.run_plan(tq.plan(oid, cols, [(0, direction)], 40))]
                        want = ordered[:40] if direction == tq.MIN else ordered[::-1][:40]
                        self.assertEqual(got, want)

    def test_keys_split_between_nodes_group_on_one(self):
        self.start_nodes(3)
        for i, (name, cs, codec, kind) in enumerate(KEY_SETS):
            for padded in (False, True):
                oid = (PADDED_OID if padded else GROUP_OID) + 10 * i
                what = f'{name}, {"padded" if padded else "variable-length"}, three nodes'
                with self.subTest(what):
                    packets = self.packets_everywhere(group_by_plan(oid, cs, padded, nodes=3))
                    self.check_groups(packets, codec, kind, self.table(oid).rows, what)


if __name__ == '__main__':
    unittest.main()
