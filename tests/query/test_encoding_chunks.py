"""String and decimal columns whose chunks differ in encoding, width and NULL flag one by one,
through every operator, against DuckDB.

A host sends each chunk of a column in the narrowest form that holds its values and flags NULL
presence chunk by chunk: a VARCHAR column as variable-length strings whose length arrays are of
1-byte entries where every value is shorter than 255 bytes and of 2-byte ones elsewhere, the
header's longest value the chunk's own; a VARCHAR column as padded slots of 8, 16, 24 or 40 bytes
with lengths of 1, 8, 2 or 4 bytes in front; dictionary codes of 1, 2 or 4 bytes; a DECIMAL(18,2)
column as scaled integers of 1, 2, 4 or 8 bytes at one exponent; a DECIMAL(38,2) column as 4-,
8- or 16-byte ones. A reader that keeps a chunk's kernels, strides or widths for the next chunk
must look at its header again: a slot of 9 bytes read as one of 42, a 1-byte length entry read as
a 2-byte one or an 8-byte significand read as a 2-byte one gives other values.

The table ec has four partitions of four chunks, each column on its own schedule; v, p, c, d and w
hold NULLs in some chunks only; k (DECIMAL(18,2) in 2, 4 or 8 bytes), pk (padded strings in
slots of 8 or 24 bytes, 2-byte lengths) and pl (slots of 8 bytes with 1-byte lengths or of 24
with 4-byte ones) are unique join keys. FIXED_OID holds the same rows at the plan's
encodings, in chunks of another size, the other side of the joins.

Its queries run on one node of 4 worker cores and on three nodes, each compared with DuckDB. The
sends (version 2, version 1, through an intermediate relation read whole and by chunk), an
expression passing the columns through, filters on id gathering them, a group-by keyed on
id % 61 summing the decimals behind a spilling software partitioning, a join whose probe payload
varies and a scalar aggregation of the decimals must end with status OK and DuckDB's rows; so
must the string functions, filters and group-by whose varying operand is v alone, whose chunks differ only
in the width of their length entries, which the node reads at the plan's width, and the decimal
arithmetic and filters on d, k and w and the group-by keyed on d, whose narrower chunks the node
widens to the plan's width, and the filters of p, its lengths and the string functions of p made
variable-length, whose slots the node re-lays into the plan's slot and length width, and the
filters of c, whose narrower codes the node widens to the plan's, and the group-bys keyed on p,
pk and c and the minimums and maximums of p and c, whose keys and arguments the node reads in
the plan's slot and code width. A top-k keyed on v or carrying it must answer too. The other operators that pick their kernels
by the operands' encodings (filters on the other varying columns, other group-bys, top-k and joins
keyed on them)
must give DuckDB's rows or an error status, never other rows with status OK; the refusals are
noted in each case's refusals.

Rows gathered through a filter's bits are read at the plan's widths as the rows read in place: a
scalar aggregation of v's extremes and of the decimals and a top-k keyed on the decimals, over the
rows a filter on id selects, must answer too. So must a join of ec and FIXED_OID on k whose sides
are split by k's hash and sent by partition between the nodes: a key goes to one partition
whatever width its chunk used.

Plans narrower than some chunks read them narrowed where their values fit: a scalar
aggregation, a filter, a group-by and a top-k of id's 4-byte values planned in 2 bytes must
answer. So must a full ordering of the groups of a group-by of its task (keyed on p and d,
ascending and descending), each core's groups in order; keyed on v, a variable-length string,
it may be refused. Those of d's and k's 8-byte chunks planned in 4, which their values do not
fit, and a full ordering of every row fed by a join of its task must give DuckDB's rows or a
refusal the node's log explains, never other rows with status OK. The minimums and maximums of
c as integers, read in place, gathered through a filter and by group, must answer.

The table wn holds DECIMAL(38,2) columns whose chunks are all of 16-byte limbs (x) or 32-byte ones
(y) while their values need at most 8 and 16 bytes: a scalar aggregation and top-k planned at
those widths must answer, one planned in 4 bytes must refuse with a log line naming the row that
does not fit.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import string
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import oracle as orc
import query_fixture as qf
import topk_queries as tq
import expr_values as ev

OID = 5011
FIXED_OID = 5012        # the same rows at the plan's encodings, in chunks of FIXED_ROWS_PER_CHUNK
NPARTS = 4
ROWS_PER_CHUNK = 300
FIXED_ROWS_PER_CHUNK = 170
CHUNKS = 4
VB_SIZE = 8192
TILE_ROWS = 256
MAX, MIN = 1, 2      # top-k key directions: descending, ascending
D = decimal.Decimal
DID = 1              # the dictionary of c (the plan's dictionary id)
# The partitions each node of the three-node cluster holds.
PLACES = [[0, 3], [1], [2]]

MAXV = 300           # v's longest value
SLOTS = (8, 16, 24, 40)
MAXP = SLOTS[-1]
# A padded chunk's length bytes by its slot: every length width a host may use, the slot and its
# length no wider than the plan's (MAXP and 2 bytes).
LENGTH_BYTES = {8: 1, 16: 8, 24: 4, 40: 2}
MAXPK = 24
MAXPL = 26          # slots of 24 bytes with 4-byte lengths fit the plan's 26 and 2

# Per column, per partition, per chunk: the form the chunk's values need (v: length-entry
# bytes; p: slot bytes; c, d, w, k: value bytes).
FORMS = {
    'v': [(1, 2, 1, 2), (2, 1, 2, 1), (1, 1, 2, 2), (2, 2, 1, 1)],
    'p': [(8, 40, 16, 24), (40, 8, 24, 16), (16, 24, 8, 40), (24, 16, 40, 8)],
    'c': [(1, 4, 2, 1), (2, 1, 4, 2), (4, 2, 1, 4), (1, 1, 2, 4)],
    'd': [(8, 1, 4, 2), (1, 8, 2, 4), (4, 2, 8, 1), (2, 4, 1, 8)],
    'w': [(16, 4, 8, 16), (4, 16, 16, 8), (8, 8, 4, 16), (16, 8, 4, 4)],
    'k': [(8, 2, 4, 8), (2, 8, 8, 4), (4, 4, 2, 8), (8, 4, 2, 2)],
    'pk': [(8, 24, 24, 8), (24, 8, 8, 24), (8, 8, 24, 24), (24, 24, 8, 8)],
    'pl': [(24, 8, 8, 24), (8, 24, 24, 8), (24, 24, 8, 8), (8, 8, 24, 24)],
}
# Per nullable column, per partition, per chunk: whether it holds NULLs.
NULLS = {
    'v': [(False, True, False, True), (True, False, True, False), (False,) * 4, (True,) * 4],
    'p': [(True, False, False, True), (False, True, True, False), (True,) * 4, (False, True, False, True)],
    'c': [(False, False, True, True), (True, True, False, False), (False, True, False, True), (False,) * 4],
    'd': [(True, False, True, False), (False,) * 4, (False, True, True, False), (True, True, False, True)],
    'w': [(False, True, True, False), (True, False, False, True), (True,) * 4, (False, False, True, False)],
}
# Short strings, lowercase letters and digits only, so that the node's case-folding, pad-space
# collation and DuckDB's binary one order and compare them alike.
WORDS = ['', 'a', 'ab', 'abc', 'b', 'ba', 'c', 'm', 'mm', 'q', 'qr', 'z', 'zz', 'x1', 'a9', 'lo', 'lop']
LIKE_PATTERN = 'a%'
# 8-byte significands stay below 2**48 in magnitude, so that sums over every row fit.
BIG = 2**48


class NarrowestVarchar:
    """Strings with length entries of 1 byte where every value of the chunk is shorter than 255
    bytes, else of 2; the header's longest value the chunk's own; NULLs flagged per chunk."""

    def vector(self, values, vb_size):
        longest = max((len(x) for x in values if x is not None), default=0)
        lawidth = 1 if longest < 255 else 2
        return hc.VarcharColumn(max(1, longest), nullable=None in values, lawidth=lawidth).vector(values, vb_size)


class NarrowestPadded:
    """Padded strings in the narrowest of slots that holds the chunk's longest value, with
    lengths[slot] bytes of length in front; NULLs flagged per chunk."""

    def __init__(self, slots=SLOTS, lengths=LENGTH_BYTES):
        self.slots, self.lengths = slots, lengths

    def vector(self, values, vb_size):
        longest = max((len(x) for x in values if x is not None), default=0)
        slot = next(s for s in self.slots if longest <= s)
        return hc.PaddedColumn(slot, nullable=None in values, length_width=self.lengths[slot]).vector(values, vb_size)


class NarrowestCodes:
    """Dictionary codes in the narrowest of 1, 2 or 4 bytes that holds the chunk's codes (the
    all-ones record being NULL); NULLs flagged per chunk."""

    def vector(self, values, vb_size):
        top = max((x for x in values if x is not None), default=1)
        dictwt = next(w for w in (1, 2, 4) if top < 2**(8 * w) - 1)
        return hc.DictColumn(DID, dictwt, nullable=None in values).vector(values, vb_size)


def dec_bits(n):
    return Enc('dsb', n, exp=-2, nulls=True)


class WideDecimal:
    """Decimals at exponent -2 in limbs of width bytes whatever their values need, as a host
    may send a DECIMAL(38,2) column; NULLs flagged per chunk."""

    def __init__(self, width):
        self.width = width

    def vector(self, values, vb_size):
        return ev.wide_column(self.width, -2, None in values).vector(values, vb_size)


# name, loader, the loader of FIXED_OID (the plan's encoding), DuckDB type, oracle kind, plan
# encoding
COLUMNS = [
    ('id', hc.IntegerColumn(4), hc.IntegerColumn(4), 'INTEGER', 'int', Enc('int', 4)),
    ('v', NarrowestVarchar(), hc.VarcharColumn(MAXV, nullable=True), 'VARCHAR', 'str',
     Enc('var', maxw=MAXV, nulls=True)),
    ('p', NarrowestPadded(), hc.PaddedColumn(MAXP, nullable=True), 'VARCHAR', 'str',
     Enc('pvar', maxw=MAXP, nulls=True)),
    ('c', NarrowestCodes(), hc.DictColumn(DID, hc.DICTWT_4_0, nullable=True), 'BIGINT', 'int',
     Enc('dict', 4, dictwt=hc.DICTWT_4_0, nulls=True)),
    ('d', ev.NarrowestDecimal((1, 2, 4, 8)), hc.DecimalColumn(8, -2, nullable=True), 'DECIMAL(18,2)', 'dec2', dec_bits(8)),
    ('w', ev.NarrowestDecimal((4, 8, 16)), ev.wide_column(16, -2, True), 'DECIMAL(38,2)', 'dec2', dec_bits(16)),
    ('k', ev.NarrowestDecimal((2, 4, 8)), hc.DecimalColumn(8, -2, nullable=False), 'DECIMAL(18,2)', 'dec2',
     Enc('dsb', 8, exp=-2)),
    # Slots of 8 or MAXPK bytes, lengths of 2 bytes as the plan's.
    ('pk', NarrowestPadded((8, MAXPK), {8: 2, MAXPK: 2}), hc.PaddedColumn(MAXPK), 'VARCHAR', 'str',
     Enc('pvar', maxw=MAXPK)),
    # Slots of 8 bytes with 1-byte lengths or of 24 with 4-byte ones.
    ('pl', NarrowestPadded((8, 24), {8: 1, 24: 4}), hc.PaddedColumn(MAXPL), 'VARCHAR', 'str',
     Enc('pvar', maxw=MAXPL)),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {name: i + 1 for i, name in enumerate(NAMES)}
ENC = {c[0]: c[5] for c in COLUMNS}
KIND = {c[0]: c[4] for c in COLUMNS}
STRINGS = ('v', 'p', 'pk', 'pl')
# The table wn: x in 16-byte limbs holding values of 8 bytes at most (of 4 in some chunks), y
# in 32-byte limbs holding values of 16 bytes at most, NULLs in some chunks of each; x's small
# pool of values gives ties.
WN_OID = 5013
WN_ROWS_PER_CHUNK, WN_CHUNKS = 120, 3
WN_COLUMNS = [('id', hc.IntegerColumn(4), 'INTEGER'), ('x', WideDecimal(16), 'DECIMAL(38,2)'),
              ('y', WideDecimal(32), 'DECIMAL(38,2)')]
WN_COLID = {c[0]: i + 1 for i, c in enumerate(WN_COLUMNS)}
# Per partition, per chunk: the bytes x's values need, and whether x and y hold NULLs.
WN_X_FITS = [(8, 4, 8), (4, 4, 8), (8, 8, 4), (4, 8, 4)]
WN_NULLS = [((True, False), (False, False), (False, True)), ((False, True), (True, True), (False, False)),
            ((False, False), (True, False), (False, True)), ((True, True), (False, False), (True, False))]
KIND.update(x='dec2', y='dec2')
# Version-1 tiles carry no padded strings.
UNPADDED = [n for n in NAMES if ENC[n].kind != 'pvar']


def rcol(name, colid=None, encs=None):
    """The plan column of name (at colid), planned as encs says where it names it."""
    return enc_col(COLID[name] if colid is None else colid, (encs or ENC).get(name, ENC[name]))


def enc_col(colid, e):
    """The plan column colid of plan encoding e."""
    if e.kind == 'var':
        return pi.ResultCol(colid, 8 * e.maxw, e.nulls, varlen=True)
    if e.kind == 'pvar':
        return pi.ResultCol(colid, e.bits(), e.nulls, padded=True)
    return pi.ResultCol(colid, e.bits(), e.nulls, enc=None if e.kind == 'int' else e)


def ecol(name):
    return ECol(COLID[name], ENC[name])


def text(rng, n):
    return ''.join(rng.choice(string.ascii_lowercase + string.digits) for _ in range(n))


def string_value(name, form, i, rng):
    """A value of a chunk of v (form: length-entry bytes) or p (form: slot bytes): its longest
    first, then mostly WORDS, some longer."""
    top = (254 if form == 1 else MAXV) if name == 'v' else form
    if i == 0:
        return 'a' + text(rng, top - 1)
    r = rng.random()
    if r < 0.6:
        return rng.choice(WORDS)[:top]
    low = {1: 20, 2: 255}[form] if name == 'v' else {8: 3, 16: 9, 24: 17, 40: 25}[form]
    return text(rng, rng.randint(min(low, top), top))


def code_value(width, i, rng):
    top = 2**(8 * width) - 2
    if i < 2:
        return top if i == 0 else 1
    low = 1 if width == 1 else 2**(8 * width // 2)
    return rng.randint(1, 60) if rng.random() < 0.5 else rng.randint(low, top)


def decimal_value(width, i, rng):
    """A decimal of a chunk of width bytes: its significand's extremes in the first rows, then half
    small, half past the next narrower width (either sign)."""
    top = BIG if width == 8 else 10**30 if width == 16 else 2**(8 * width - 1)
    if i < 2:
        sig = -top if i == 0 else top - 1
    elif rng.random() < 0.5:
        sig = rng.randint(-10000, 10000)
    else:
        low = 0 if width == 1 else 2**(4 * width - 1)
        sig = rng.choice((-1, 1)) * rng.randint(low, top - 1)
    return D(sig).scaleb(-2)


def make_rows(seed=93):
    """Every row (dicts), partition by partition, chunk by chunk as FORMS and NULLS say."""
    rng = random.Random(seed)
    rows, rid = [], 0
    for p in range(NPARTS):
        for c in range(CHUNKS):
            for i in range(ROWS_PER_CHUNK):
                row = {'id': rid, 'part': p}
                for n in ('v', 'p', 'c', 'd', 'w'):
                    # A chunk with NULLs has one in its third row and then in some others.
                    null = NULLS[n][p][c] and (i == 2 or i > 2 and rng.random() < 0.25)
                    form = FORMS[n][p][c]
                    row[n] = (None if null else string_value(n, form, i, rng) if n in STRINGS else
                              code_value(form, i, rng) if n == 'c' else decimal_value(form, i, rng))
                # Unique: a run of its own for each chunk within the width.
                w = FORMS['k'][p][c]
                base = {2: 1000, 4: 2**20, 8: 2**40}[w] + 1000 * (p * CHUNKS + c) + i
                row['k'] = D(base if i % 2 else -base).scaleb(-2)
                wide = FORMS['pk'][p][c] > 8     # a key longer than 8 bytes: the chunk's slot is MAXPK's
                row['pk'] = f'{"key" if wide else "k"}{rid:0{12 if wide else 5}d}'
                wide = FORMS['pl'][p][c] > 8
                row['pl'] = f'{"long" if wide else "l"}{rid:0{12 if wide else 5}d}'
                rows.append(row)
                rid += 1
    return rows


def make_wn_rows(seed=29):
    """The rows of wn (id, x, y, partition), partition by partition, chunk by chunk."""
    rng = random.Random(seed)
    e36 = 10**36
    pool = [D(rng.randint(-10**6, 10**6)).scaleb(-2) for _ in range(15)]
    rows, rid = [], 0
    for p in range(NPARTS):
        for c in range(WN_CHUNKS):
            fits = WN_X_FITS[p][c]
            xtop = 2**(8 * fits - 1)
            for i in range(WN_ROWS_PER_CHUNK):
                xnull, ynull = (has and (i == 3 or i > 3 and rng.random() < 0.2) for has in WN_NULLS[p][c])
                # Each chunk's extremes first, then the pool and values across the range.
                if i < 2:
                    xs = -xtop if i == 0 else xtop - 1
                    ys = -(e36 - 1) if (p + c + i) % 2 else e36 - 1
                else:
                    xs = None if rng.random() < 0.4 else rng.randint(-xtop, xtop - 1)
                    ys = rng.randint(-e36 + 1, e36 - 1) // 10**rng.randint(0, 30)
                x = None if xnull else pool[rng.randrange(len(pool))] if xs is None else D(xs).scaleb(-2)
                rows.append((rid, x, None if ynull else D(ys).scaleb(-2), p))
                rid += 1
    return rows


def node_value(name, x):
    """A result cell as the Python value DuckDB's answer is read as."""
    if name in STRINGS and isinstance(x, bytes):
        return x.decode(errors='backslashreplace')      # bytes of no string: a wrong row
    if KIND[name] == 'dec2' and isinstance(x, int):     # an aggregate's integer significand
        return D(x).scaleb(-2)
    return x


# ------------------------------------------------------------------ plans --

RESULT_REL, OUT_REL, BITS_REL = 777, 780, 790
INTER_REL, SPLIT_REL, HT_REL, SPILL_REL, FIN_REL = 781, 782, 783, 784, 785


def send_all(version, names=NAMES):
    """SELECT <names> FROM ec: a send straight to the host."""
    p = pi.ExprPlan()
    s = p.send_result([(OID, [rcol(n) for n in names])], vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=version)
    return p


I8 = Enc('int', 8, nulls=True)
ESCAPE = ev.k_int(ord('\\'))


def var(maxw):
    return Enc('var', maxw=maxw, nulls=True)


# name, expression, its SQL, its oracle kind: over the fixed-width id, and over the columns whose
# chunks vary
ID_EXPR = [('id_times_3', lambda: ENode(pi.OPT_MUL, [ecol('id'), ev.k_int(3)], Enc('int', 8)), 'id::BIGINT * 3',
            'int')]
WIDE_EXPR = [
    ('d_plus_d', lambda: ENode(pi.OPT_ADD, [ecol('d'), ecol('d')], dec_bits(8)), 'd + d', 'dec2'),
    ('d_minus_k', lambda: ENode(pi.OPT_SUB, [ecol('d'), ecol('k')], dec_bits(8)), 'd - k', 'dec2'),
    ('d_times_3', lambda: ENode(pi.OPT_MUL, [ecol('d'), ev.k_int(3)], dec_bits(8)), 'd * 3', 'dec2'),
    ('d_plus_const', lambda: ENode(pi.OPT_ADD, [ecol('d'), ev.k_dsb(D('1.25'))], dec_bits(8)), 'd + 1.25', 'dec2'),
    ('w_plus_d', lambda: ENode(pi.OPT_ADD, [ecol('w'), ecol('d')], dec_bits(16)), 'w + d', 'dec2'),
    ('length_v', lambda: ENode(ev.OPT_LENGTH, [ecol('v')], I8), 'strlen(v)', 'int'),
    ('length_p', lambda: ENode(ev.OPT_LENGTH, [ecol('p')], I8), 'strlen(p)', 'int'),
    ('char_length_p', lambda: ENode(ev.OPT_CHAR_LENGTH, [ecol('p')], I8), 'length(p)', 'int'),
    ('substr_v', lambda: ENode(ev.OPT_SUBSTR, [ecol('v'), ev.k_int(2), ev.k_int(5)], var(MAXV)), 'substr(v, 2, 5)',
     'str'),
    ('substr_p', lambda: ENode(ev.OPT_SUBSTR, [compress(ecol('p'), MAXP), ev.k_int(3)], var(MAXP)),
     'substr(p, 3)', 'str'),
    ('concat_v_p', lambda: ENode(ev.OPT_CONCAT, [ecol('v'), compress(ecol('p'), MAXP)], var(MAXV + MAXP)),
     'v || p', 'str'),
    ('upper_v', lambda: ENode(ev.OPT_UPPER, [ecol('v')], var(MAXV)), 'upper(v)', 'str'),
]
def dsb(width, exp):
    return Enc('dsb', width, exp=exp, nulls=True)


def cut_quotient(a, b, exp):
    """The SQL of a / b of DECIMAL(.., 2) operands cut toward zero at exponent -exp, exactly."""
    return (f'CAST((CAST({a} * 100 AS HUGEINT) * {10**exp} // CAST({b} * 100 AS HUGEINT)) AS DECIMAL(38,0))'
            f' * 0.{"0" * (exp - 1)}1')


# Each decimal kernel the operator keeps for a column must follow each chunk's width.
DECIMAL_EXPR = [
    ('d_div_k', lambda: ENode(pi.OPT_DIV, [ecol('d'), ecol('k')], dsb(16, -6)), cut_quotient('d', 'k', 6), 'dec6'),
    ('w_div_k', lambda: ENode(pi.OPT_DIV, [ecol('w'), ecol('k')], dsb(32, -4)), cut_quotient('w', 'k', 4), 'dec4'),
    ('d_mod_k', lambda: ENode(pi.OPT_MOD, [ecol('d'), ecol('k')], dec_bits(8)), 'd % k', 'dec2'),
    ('d_times_k', lambda: ENode(pi.OPT_MUL, [ecol('d'), ecol('k')], dsb(16, -4)), 'd::DECIMAL(38,2) * k', 'dec4'),
    ('w_times_3', lambda: ENode(pi.OPT_MUL, [ecol('w'), ev.k_int(3)], dec_bits(16)), 'w * 3', 'dec2'),
    ('w_minus_const', lambda: ENode(pi.OPT_SUB, [ecol('w'), ev.k_wide(D('0.01'), 16, -2)], dec_bits(16)),
     'w - 0.01', 'dec2'),
    ('round_d_m1', lambda: ENode(pi.OPT_RO, [ecol('d'), ev.k_places(-1)], dsb(8, 0)), 'round(d, -1)', 'dec0'),
    ('trunc_w_1', lambda: ENode(pi.OPT_TR, [ecol('w'), ev.k_places(1)], dsb(16, -1)), 'trunc(w, 1)', 'dec1'),
    # ABS, CEIL and FLOOR of w's limbs, whatever width its chunk came in.
    ('abs_w', lambda: ENode(pi.OPT_ABS, [ecol('w')], dec_bits(16)), 'abs(w)', 'dec2'),
    ('ceil_w', lambda: ENode(pi.OPT_CEIL, [ecol('w')], dsb(16, 0)), 'ceil(w)', 'dec0'),
    ('floor_w', lambda: ENode(pi.OPT_FLOOR, [ecol('w')], dsb(16, 0)), 'floor(w)', 'dec0'),
    # A wide decimal beside a DOUBLE is read as its value, whatever width its chunk came in.
    ('w_div_double', lambda: ENode(pi.OPT_DIV, [ecol('w'), ev.k_double(4.0)], Enc('float', 8, nulls=True)),
     'w::DOUBLE / 4.0', 'float'),
    ('case_w_double', lambda: ENode(pi.OPT_CASE, [ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [ecol('id'), ev.k_int(3)],
                                                                          Enc('int', 4)), ev.k_int(1)], BV),
                                                  ecol('w'), ev.k_double(0.5)], Enc('float', 8, nulls=True)),
     'CASE WHEN id % 3 < 1 THEN w::DOUBLE ELSE 0.5 END', 'float'),
    ('greatest_d_k', lambda: ENode(pi.OPT_GREATEST, [ecol('d'), ecol('k')], dec_bits(8)),
     'CASE WHEN d IS NOT NULL THEN greatest(d, k) END', 'dec2'),
    ('d_as_double', lambda: ENode(ev.OPT_CAST_DOUBLE, [ecol('d')], Enc('float', 8, nulls=True)), 'd::DOUBLE',
     'float'),
    ('d_as_decimal_1', lambda: ENode(ev.OPT_CAST_DECIMAL, [ecol('d'), ev.k_int(18, 8), ev.k_int(1, 8)], dsb(8, -1)),
     'd::DECIMAL(18,1)', 'dec1'),
    ('case_d_k', lambda: ENode(pi.OPT_CASE, [ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [ecol('id'), ev.k_int(3)],
                                                                     Enc('int', 4)), ev.k_int(1)], BV),
                                             ecol('d'), ecol('k')], dec_bits(8)),
     'CASE WHEN id % 3 < 1 THEN d ELSE k END', 'dec2'),
]
WIDE_EXPR += DECIMAL_EXPR
PASSED = ('v', 'p', 'c', 'd', 'w', 'k', 'pk')
# The expressions and predicates whose varying operands are v, p (whose slots and lengths fit the
# plan's), c, or decimals stored no wider than the plan's: they must answer.
ANSWERED = {'length_v', 'length_p', 'char_length_p', 'substr_v', 'upper_v', 'v equal', 'v like', 'v less', 'd_plus_d', 'd_minus_k', 'd_times_3',
            'd_plus_const', 'w_plus_d', 'd greater', 'd between', 'w less', 'w less double', 'd less k',
            'substr_p', 'concat_v_p', 'p equal', 'p greater', 'p like', 'c equal', 'c not equal'} | \
    {e[0] for e in DECIMAL_EXPR}


def compress(e, maxw):
    """A padded string as a variable-length one."""
    return ENode(ev.OPT_COMPRESS, [e], var(maxw))


def expression(exprs, passed=()):
    """SELECT id, <exprs>, <passed> FROM ec into a DRAM relation the send reads: the passed
    columns are copied by kernels that follow each chunk's encoding."""
    p = pi.ExprPlan()
    outs = [ecol('id')] + [make() for _, make, _, _ in exprs] + [ecol(n) for n in passed]
    cols = [enc_col(k + 1, o.enc) for k, o in enumerate(outs)]
    s = p.send_result([(RESULT_REL, cols)], is_base=0, vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    e = p.expression(OID, [ecol(n) for n in NAMES], outs, out_relid=RESULT_REL, tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def expression_sql(exprs, passed=()):
    return 'SELECT ' + ', '.join(['id'] + [q for _, _, q, _ in exprs] + list(passed)) + ' FROM ec'


def expression_kinds(exprs, passed=()):
    return ['int'] + [k for _, _, _, k in exprs] + [KIND[n] for n in passed]


BV = Enc('bv', nulls=True)


def k_pvar(value, slot=MAXP):
    return ev.k_str(value, 'pvar', slot=slot)


def k_code(code):
    """A code of c's dictionary at the plan's layout."""
    return pi.EConst(code.to_bytes(4, 'little'), ENC['c'])


# name, predicate, its SQL, the filter's input columns
ID_PRED = ('on id', lambda: ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [ecol('id'), ev.k_int(7)], Enc('int', 4)),
                                              ev.k_int(3)], Enc('bv')), 'id % 7 < 3', ('id',))
WIDE_PREDS = [
    ('v equal', lambda: ENode(pi.OPT_EQ, [ecol('v'), ev.k_str('ab')], BV), "v = 'ab'", ('v',)),
    ('v like', lambda: ENode(pi.OPT_LIKE, [ecol('v'), ev.k_str(LIKE_PATTERN), ESCAPE], BV),
     f"v LIKE '{LIKE_PATTERN}'", ('v',)),
    ('v less', lambda: ENode(pi.OPT_LT, [ecol('v'), ev.k_str('m')], BV), "v < 'm'", ('v',)),
    ('p equal', lambda: ENode(pi.OPT_EQ, [ecol('p'), k_pvar('qr')], BV), "p = 'qr'", ('p',)),
    ('p greater', lambda: ENode(pi.OPT_GT, [ecol('p'), k_pvar('m')], BV), "p > 'm'", ('p',)),
    ('p like', lambda: ENode(pi.OPT_LIKE, [compress(ecol('p'), MAXP), ev.k_str(LIKE_PATTERN), ESCAPE], BV),
     f"p LIKE '{LIKE_PATTERN}'", ('p',)),
    # Codes 1 to 60 are in chunks of every width; a NULL of a narrow chunk taken for a code would
    # pass the inequality.
    ('c equal', lambda: ENode(pi.OPT_EQ, [ecol('c'), k_code(7)], BV), 'c = 7', ('c',)),
    ('c not equal', lambda: ENode(pi.OPT_NE, [ecol('c'), k_code(7)], BV), 'c <> 7', ('c',)),
    ('d greater', lambda: ENode(pi.OPT_GT, [ecol('d'), ev.k_dsb(D('20.00'))], BV), 'd > 20.00', ('d',)),
    ('d between', lambda: ENode(pi.OPT_AND, [ENode(pi.OPT_GE, [ecol('d'), ev.k_dsb(D('-50.00'))], BV),
                                             ENode(pi.OPT_LT, [ecol('d'), ev.k_dsb(D('50.00'))], BV)], BV),
     'd >= -50.00 AND d < 50.00', ('d',)),
    ('w less', lambda: ENode(pi.OPT_LT, [ecol('w'), ev.k_wide(D('-1000.00'), 16, -2)], BV), 'w < -1000.00', ('w',)),
    ('w less double', lambda: ENode(pi.OPT_LT, [ecol('w'), ev.k_double(-1000.005)], BV), 'w < -1000.005::DOUBLE',
     ('w',)),
    ('d less k', lambda: ENode(pi.OPT_LT, [ecol('d'), ecol('k')], BV), 'd < k', ('d', 'k')),
]

FILTER_AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, COLID['d'], True), (pi.AGG_CO, COLID['d'], False),
               (pi.AGG_CO, COLID['v'], False), (pi.AGG_MN, COLID['d'], True), (pi.AGG_MX, COLID['d'], True)]
FILTER_AGG_SQL = 'SELECT count(*), sum(d), count(d), count(v), min(d), max(d) FROM ec'
FILTER_AGG_KINDS = ['int', 'dec2', 'int', 'int', 'dec2', 'dec2']


def aggregation(aggs, names, pred=None, encs=None, oid=OID, in_cols=None):
    """The aggregates aggs over the columns names of ec, or the plan columns in_cols of oid
    (WHERE pred: the filter's bits, which a partial aggregation per core gathers the rows by),
    then a final one and the send."""
    p = pi.ExprPlan()
    cols = [enc_col(k + 1, rest[0]) if rest else pi.ResultCol(k + 1, 64, nullable=nl)
            for k, (_, _, nl, *rest) in enumerate(aggs)]
    s = p.send_result([(FIN_REL, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(INTER_REL, cols, qf.final_aggs(aggs), out_relid=FIN_REL, is_base=0, idx=1, nftags=2)
    ops = []
    if pred is not None:
        _, make, _, inputs = pred
        ops.append(p.filter(OID, [ecol(n) for n in inputs], make(), out_relid=BITS_REL))
    in_cols = in_cols or [rcol(n, encs=encs) for n in names]
    ops.append(p.scalar_aggregation(oid, in_cols, aggs, out_relid=INTER_REL, idx=0, nftags=2,
                                    gather_by=None if pred is None else BITS_REL))
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task(ops, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def filtered_send(pred):
    """SELECT <every column> FROM ec WHERE pred: the filter's bits and the send gathering the
    rows they select, in one task."""
    _, make, _, names = pred
    return qf.filtered_send_plan(OID, [ecol(n) for n in names], make(), [rcol(n) for n in NAMES], VB_SIZE,
                                 TILE_ROWS, BITS_REL)


RUNS_PRED = ('runs', lambda: ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [ecol('id'), ev.k_int(512)], Enc('int', 4)),
                                               ev.k_int(300)], Enc('bv')), 'id % 512 < 300', ('id',))

# Aggregates gathered through the filter's bits on id: the extremes of v (lengths of either
# width, kept at the plan's) and of the decimals stored narrower, read at the plan's widths.
GATHERED_AGGS = [(pi.AGG_MN, COLID['v'], True, ENC['v']), (pi.AGG_MX, COLID['v'], True, ENC['v']),
                 (pi.AGG_MN, COLID['d'], True), (pi.AGG_MX, COLID['d'], True),
                 (pi.AGG_MN, COLID['w'], True, dec_bits(16)), (pi.AGG_MX, COLID['k'], True),
                 (pi.AGG_CO, pi.Const(1), False)]
GATHERED_AGG_SQL = 'SELECT min(v), max(v), min(d), max(d), min(w), max(k), count(*) FROM ec'
GATHERED_AGG_KINDS = ['str', 'str', 'dec2', 'dec2', 'dec2', 'dec2', 'int']
GATHERED_AGG_READ = ['v', 'v', 'd', 'd', 'w', 'k', 'id']
# Top-k gathered through the same bits: order, keys, k, columns.
GATHERED_ORDERS = [('d ASC NULLS FIRST, id', [('d', MIN), ('id', MIN)], 500, ('d', 'id', 'k', 'w')),
                   ('k DESC, id', [('k', MAX), ('id', MIN)], 40, ('k', 'id', 'd'))]


def gathered_top_k(pred, cols, keys, k):
    """A top-k per core of the rows of ec (its columns cols) that the filter pred selects,
    gathered through its bits in the filter's task, into INTER_REL; then the final one over it."""
    _, make, _, names = pred
    p = pi.ExprPlan()
    inter = [pi.ResultCol(i + 1, c.width, c.nullable, c.varlen, c.padded, c.enc) for i, c in enumerate(cols)]
    final = p.top_k((INTER_REL, inter), keys, k, is_base=0)
    f = p.filter(OID, [ecol(n) for n in names], make(), out_relid=BITS_REL)
    per_core = p.top_k((OID, cols), keys, k, out_relid=INTER_REL, out_strg=pi.STRG_DRAM, merge=0, gather_by=BITS_REL)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f, per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


XSPLIT_B, XSPLIT_P, XSPLIT_PARTS, XSPLIT_BITS = 795, 796, 6, 3


def renumbered(cols):
    return [pi.ResultCol(i + 1, c.width, c.nullable, c.varlen, c.padded, c.enc) for i, c in enumerate(cols)]


def exchanged_join(build_oid, probe_oid, key, built, probed, ndpu):
    """SELECT p.key, p.<probed>, b.<built> FROM probe p JOIN build b ON p.key = b.key: both
    sides split by the key's hash on every core of every node and sent by partition to the
    query's ndpu nodes; each node builds and probes its partitions, straight to the host. A
    peer's tiles carry each column as its chunk came."""
    p = pi.ExprPlan(ndpu=ndpu)
    bcols, pcols = [rcol(n) for n in (key,) + built], [rcol(n) for n in (key,) + probed]
    proj = [('p', i + 1) for i in range(len(pcols))] + [('b', i + 2) for i in range(len(built))]
    b = p.join_build(XSPLIT_B, renumbered(bcols), [1], table_relid=JOIN_TABLE, planned_rows=600, bucket_bits=9,
                     buckets=512, probe_tile_rows=256, is_base=0, stbitpos=XSPLIT_BITS, in_strg=pi.STRG_NETWORK)
    j = p.join_probe(XSPLIT_P, renumbered(pcols), [(1, 1)], proj, out_relid=JOIN_OUT, bucket_bits=9, buckets=512,
                     tile_rows=256, out_rows=256, vbsz=VB_SIZE, is_base=0, stbitpos=XSPLIT_BITS,
                     in_strg=pi.STRG_NETWORK)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, ip_strg=(pi.STRG_NETWORK, pi.STRG_NETWORK),
           op_strg=pi.STRG_NETWORK, version=2)
    for oid, relid, cols in ((build_oid, XSPLIT_B, bcols), (probe_oid, XSPLIT_P, pcols)):
        split = p.software_partition((oid, cols), [0], XSPLIT_PARTS, out_relid=relid, nbits=XSPLIT_BITS,
                                     out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST, vbsz=VB_SIZE)
        p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
    return p


GBY_REL = 787
GROUPS = 61


def group_by(key, args, aggs=None, encs=None):
    """SELECT key, sum(args[0]), count(*), sum(args[1]), count(args[2]) FROM ec GROUP BY key
    (key None: id % GROUPS, an expression writing it and passing the other columns on, their
    chunks as they came, into a DRAM relation): a software partitioning on the key into 4
    partitions, then tables of 32 buckets (CRC-32 hashes) over whole partitions, so that most
    keys spill and are read again; the tables go to the host."""
    names = (key or 'id',) + args + ('id',)
    in_cols = [rcol(n, k + 1, encs) for k, n in enumerate(names)]
    computed = None
    if key is None:
        in_cols[0] = pi.ResultCol(1, 32)
        outs = ([ENode(pi.OPT_MOD, [ecol('id'), ev.k_int(GROUPS)], Enc('int', 4))] + [ecol(n) for n in args] +
                [ecol('id')])
        computed = ([ecol(n) for n in NAMES], outs)
    return qf.spilling_group_by_plan(OID, [rcol(n, encs=encs) for n in names], in_cols, TILE_ROWS, computed,
                                     aggs=aggs)


# The minimums and maximums of p and c per id % GROUPS, in the columns' own encodings: the
# group-by's input columns are id % GROUPS, p, c, id.
GROUPED_EXTREMES = [(op, colid, rcol(n)) for n, colid in (('p', 2), ('c', 3)) for op in (pi.AGG_MN, pi.AGG_MX)]
GROUPED_EXTREMES_SQL = f'SELECT id % {GROUPS}, min(p), max(p), min(c), max(c) FROM ec GROUP BY id % {GROUPS}'


JOIN_TABLE, JOIN_OUT = 960, 961
JOIN_BUILT = ('c', 'd', 'p')        # the build columns after the key
# The probe columns after the key (a probe projects no variable-length string).
JOIN_PROBED = ('d', 'p', 'w', 'c')


def join_names(key, built=JOIN_BUILT):
    return [f'p.{key}'] + [f'p.{n}' for n in JOIN_PROBED] + [f'b.{n}' for n in built]


def join_sql(key, built=JOIN_BUILT):
    return f'SELECT {", ".join(join_names(key, built))} FROM ec p JOIN ec b ON p.{key} = b.{key}'


def join(build_oid, probe_oid, key, planned_rows, bucket_bits, built=JOIN_BUILT):
    """join_sql(key): a partition's table built from build_oid on key (the table's columns are
    the projected ones in order, then its own two), probed by probe_oid's same partition,
    straight to the host. One side is ec, the other the same rows at the plan's encodings."""
    p = pi.ExprPlan()
    buckets = 1 << bucket_bits
    b = p.join_build(build_oid, [rcol(n) for n in (key,) + built], [COLID[key]], table_relid=JOIN_TABLE,
                     planned_rows=planned_rows, bucket_bits=bucket_bits, buckets=buckets, probe_tile_rows=256)
    proj = [('p', COLID[n]) for n in (key,) + JOIN_PROBED] + [('b', COLID[n]) for n in built]
    j = p.join_probe(probe_oid, [rcol(n) for n in (key,) + JOIN_PROBED], [(COLID[key], COLID[key])], proj,
                     out_relid=JOIN_OUT, bucket_bits=bucket_bits, buckets=buckets, tile_rows=256, out_rows=256,
                     vbsz=VB_SIZE)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def joined_full_order(build_oid, probe_oid, key, keys):
    """join_sql(key), every row, ordered by keys (positions of the join's output columns) by a
    full ordering on every core that reads the probe's output of its task through DMEM,
    straight to the host."""
    p = pi.ExprPlan()
    b = p.join_build(build_oid, [rcol(n) for n in (key,) + JOIN_BUILT], [COLID[key]], table_relid=JOIN_TABLE,
                     planned_rows=600, bucket_bits=9, buckets=512, probe_tile_rows=256)
    proj = [('p', COLID[n]) for n in (key,) + JOIN_PROBED] + [('b', COLID[n]) for n in JOIN_BUILT]
    j = p.join_probe(probe_oid, [rcol(n) for n in (key,) + JOIN_PROBED], [(COLID[key], COLID[key])], proj,
                     out_relid=JOIN_OUT, bucket_bits=9, buckets=512, tile_rows=256, out_rows=256, vbsz=VB_SIZE,
                     out_strg=pi.STRG_DMEM)
    out = renumbered([rcol(n) for n in (key,) + JOIN_PROBED + JOIN_BUILT])
    t = p.top_k((JOIN_OUT, out), keys, -1, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=256)
    p.task([b, j, t], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def grouped_full_order(key, args, keys):
    """group_by(key, args)'s groups, ordered by keys (positions of the table's columns: the key,
    then the aggregates) by a full ordering on every core that reads the table the group-by of
    its task writes through DMEM, straight to the host."""
    names = (key,) + args + ('id',)
    in_cols = [rcol(n, k + 1) for k, n in enumerate(names)]
    p = pi.ExprPlan()
    k0 = in_cols[0]
    ht_cols = [pi.ResultCol(1, k0.width, k0.nullable, k0.varlen, k0.padded, k0.enc), pi.ResultCol(2, 64, True),
               pi.ResultCol(3, 64), pi.ResultCol(4, 64, True), pi.ResultCol(5, 64)]
    aggs = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 5, False), (pi.AGG_SM, 3, True), (pi.AGG_CO, 4, False)]
    gby = p.group_by(SPLIT_REL, in_cols, [1], aggs, 32, ht_relid=HT_REL, spill_relid=SPILL_REL,
                     hash_fn=pi.HASH_CRC32, is_base=0, overflow=True, out_strg=pi.STRG_DMEM, tile_rows=256)
    t = p.top_k((HT_REL, ht_cols), keys, -1, in_strg=pi.STRG_DMEM, is_base=0, tile_rows=256)
    split = p.software_partition((OID, [rcol(n) for n in names]), [0], 4, out_relid=SPLIT_REL, nbits=2)
    p.task([gby, t], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


# Plans narrower than some chunks: id's 4-byte values all fit 2 bytes, while d's and k's 8-byte
# chunks hold values no 4-byte significand holds.
NARROW_ID = {'id': Enc('int', 2)}
NARROW_DEC = {'d': dec_bits(4), 'k': Enc('dsb', 4, exp=-2)}


AGG_NAMES = ('d', 'c', 'v', 'p', 'k')
AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, COLID['d'], True), (pi.AGG_CO, COLID['d'], False),
        (pi.AGG_MN, COLID['d'], True), (pi.AGG_MX, COLID['d'], True), (pi.AGG_CO, COLID['c'], False),
        (pi.AGG_MN, COLID['c'], True), (pi.AGG_MX, COLID['c'], True), (pi.AGG_CO, COLID['v'], False),
        (pi.AGG_CO, COLID['p'], False), (pi.AGG_SM, COLID['k'], True), (pi.AGG_MN, COLID['k'], True)]
AGG_SQL = ('SELECT count(*), sum(d), count(d), min(d), max(d), count(c), min(c), max(c), count(v), count(p), '
           'sum(k), min(k) FROM ec')
AGG_KINDS = ['int', 'dec2', 'int', 'dec2', 'dec2', 'int', 'int', 'int', 'int', 'int', 'dec2', 'dec2']
AGG_READ = ['id', 'd', 'id', 'd', 'd', 'id', 'c', 'c', 'id', 'id', 'k', 'k']
# name, the aggregates (their result in the column's own encoding), their SQL, the columns they read
EXTREMES = [(f'{f}({n})', [(op, COLID[n], True, ENC[n])], f'SELECT {f}({n}) FROM ec', (n,))
            for n in ('v', 'p', 'd', 'w', 'c') for f, op in (('min', pi.AGG_MN), ('max', pi.AGG_MX))]
# The aggregates of decimals stored no wider than the plan's, and the extremes of v, whose chunks
# differ only in the width of their length entries: they must answer.
WIDE_AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, COLID['d'], True), (pi.AGG_CO, COLID['d'], False),
             (pi.AGG_MN, COLID['d'], True), (pi.AGG_MX, COLID['d'], True), (pi.AGG_SM, COLID['w'], True, dec_bits(16)),
             (pi.AGG_CO, COLID['w'], False), (pi.AGG_MN, COLID['w'], True, dec_bits(16)),
             (pi.AGG_MX, COLID['w'], True, dec_bits(16)), (pi.AGG_SM, COLID['k'], True), (pi.AGG_MN, COLID['k'], True),
             (pi.AGG_MX, COLID['k'], True), (pi.AGG_CO, COLID['k'], False)]
WIDE_AGG_SQL = ('SELECT count(*), sum(d), count(d), min(d), max(d), sum(w), count(w), min(w), max(w), sum(k), '
                'min(k), max(k), count(k) FROM ec')
WIDE_AGG_KINDS = ['int', 'dec2', 'int', 'dec2', 'dec2', 'dec2', 'int', 'dec2', 'dec2', 'dec2', 'dec2', 'dec2', 'int']
WIDE_AGG_READ = ['id', 'd', 'id', 'd', 'd', 'w', 'id', 'w', 'w', 'k', 'k', 'k', 'id']
ANSWERED_EXTREMES = ('v', 'p', 'd', 'w', 'c')


# ------------------------------------------------------------------- test --

class EncodingChunksTest(qf.RefusableCase):
    CORES = 4
    FIRST_QID = 9300

    @classmethod
    def tables(cls):
        cls.rows = make_rows()
        wn = cls.wn_rows = make_wn_rows()
        wn_split = qf.by_partition(lambda row: wn[row[0]][3], {1: [list(range(NPARTS))], 3: PLACES})
        part_of = {r['id']: r['part'] for r in cls.rows}
        split = qf.by_partition(lambda row: part_of[row[0]], {1: [list(range(NPARTS))], 3: PLACES})
        node_rows = [tuple(r[n] for n in NAMES) for r in cls.rows]
        sql = [orc.Column(c[0], c[3]) for c in COLUMNS]
        return [qf.Table('ec', OID, [c[1] for c in COLUMNS], sql, node_rows, split=split,
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE),
                qf.Table(None, FIXED_OID, [c[2] for c in COLUMNS], sql, node_rows, split=split,
                         rows_per_chunk=FIXED_ROWS_PER_CHUNK, vb_size=VB_SIZE),
                qf.Table('wn', WN_OID, [c[1] for c in WN_COLUMNS], [orc.Column(c[0], c[2]) for c in WN_COLUMNS],
                         [r[:3] for r in wn], split=wn_split, rows_per_chunk=WN_ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def node_rows(self, plan, names, strict=True):
        """The plan's rows read as the columns names say (None: refused)."""
        rows = self.rows_of(plan, strict)
        return None if rows is None else [tuple(node_value(n, x) for n, x in zip(names, r)) for r in rows]

    def assert_rows(self, plan, names, sql, what, strict=True, kinds=None):
        """The plan's rows, read as the columns names, are DuckDB's for sql (a multiset)."""
        got = self.node_rows(plan, names, strict)
        if got is not None:
            qf.assert_same_rows(self, got, self.ask(sql, kinds or [KIND[n] for n in names]), what)

    def assert_folded(self, plan, aggs, names, sql, kinds, strict=True):
        """The one row of an aggregation, every node's folded as aggs' operations say, read as
        the columns names (decimal aggregates as their significands), is DuckDB's for sql."""
        rows = self.rows_of(plan, strict)
        if rows is not None:
            got = tuple(node_value(n, x) for n, x in zip(names, qf.folded(rows, aggs)))
            self.assertEqual([got], self.ask(sql, kinds))

    def assert_first_rows(self, plan, names, sql, k):
        """The plan's rows, each node's or core's first k, read as the columns names: the first
        k of them in sql's order are DuckDB's."""
        kinds = [KIND[n] for n in names]
        got = self.node_rows(plan, names)
        order_of = {r: i for i, r in enumerate(self.ask(sql, kinds))}
        self.assertEqual([r for r in got if r not in order_of][:5], [], 'rows that are no row of the table')
        self.assertEqual(sorted(got, key=order_of.get)[:k], self.ask(f'{sql} LIMIT {k}', kinds))

    def check_scans(self):
        def gathered(gran):
            return qf.gathered_send_plan(OID, [rcol(n) for n in NAMES], len(self.cluster), gran, VB_SIZE, TILE_ROWS)

        cases = [('version-2 send', send_all(2)), ('version-1 send', send_all(1, UNPADDED)),
                 ('through a relation read whole', gathered(pi.GRAN_REL)),
                 ('through a relation read by chunk', gathered(pi.GRAN_CHUNK))]
        for what, plan in cases:
            with self.subTest(what):
                names = UNPADDED if what == 'version-1 send' else NAMES
                self.assert_rows(plan, names, f'SELECT {", ".join(names)} FROM ec', what)

    def check_expression(self):
        names = ['id', 'id'] + list(PASSED)
        with self.subTest('arithmetic on id, the other columns passed through'):
            self.assert_rows(expression(ID_EXPR, PASSED), names, expression_sql(ID_EXPR, PASSED), 'passed through',
                             kinds=expression_kinds(ID_EXPR, PASSED))
        for case in WIDE_EXPR:
            name, _, _, kind = case
            with self.subTest('expression on columns whose chunks vary', expr=name):
                names = ['id', 'p' if kind == 'str' else 'd' if kind == 'dec2' else 'id', 'd']
                self.assert_rows(expression([case], ('d',)), names, expression_sql([case], ('d',)), name,
                                 strict=name in ANSWERED, kinds=expression_kinds([case], ('d',)))

    def check_filters(self):
        for pred, strict in [(ID_PRED, True)] + [(p, p[0] in ANSWERED) for p in WIDE_PREDS]:
            with self.subTest('filter under an aggregation', pred=pred[0]):
                self.assert_folded(aggregation(FILTER_AGGS, ('d', 'v'), pred), FILTER_AGGS,
                                   ['id', 'd', 'id', 'id', 'd', 'd'], f'{FILTER_AGG_SQL} WHERE {pred[2]}',
                                   FILTER_AGG_KINDS, strict)
            with self.subTest('filter into the send', pred=pred[0]):
                self.assert_rows(filtered_send(pred), NAMES, f'SELECT {", ".join(NAMES)} FROM ec WHERE {pred[2]}',
                                 'filter into the send', strict)
        with self.subTest('filter selecting runs into the send'):
            self.assert_rows(filtered_send(RUNS_PRED), NAMES,
                             f'SELECT {", ".join(NAMES)} FROM ec WHERE {RUNS_PRED[2]}', 'filter selecting runs')

    def check_gathered(self):
        # Rows gathered through a filter's bits are read at the plan's widths as the rows read
        # whole are: they must answer.
        where = f' WHERE {ID_PRED[2]}'
        with self.subTest('aggregates gathered through a filter'):
            self.assert_folded(aggregation(GATHERED_AGGS, ('v', 'd', 'w', 'k'), ID_PRED), GATHERED_AGGS,
                               GATHERED_AGG_READ, GATHERED_AGG_SQL + where, GATHERED_AGG_KINDS)
        for order, keys, k, names in GATHERED_ORDERS:
            with self.subTest('top-k gathered through a filter', order=order):
                plan = gathered_top_k(ID_PRED, [rcol(n) for n in names], [(names.index(n), how) for n, how in keys], k)
                self.assert_first_rows(plan, names, f'SELECT {", ".join(names)} FROM ec{where} ORDER BY {order}', k)

    def check_exchanged(self):
        # A split sent between the nodes: a key stored narrower goes where the other side's
        # equal key at the plan's width goes, and meets it there.
        cases = [('probe side keyed on k', FIXED_OID, OID, 'k', ('d', 'w'), ('d', 'w')),
                 ('build side keyed on k', OID, FIXED_OID, 'k', ('d', 'w'), ('d',))]
        for what, build, probe, key, built, probed in cases:
            with self.subTest(f'join of a split sent between the nodes, {what}'):
                names = [key] + list(probed) + list(built)
                sql = (f'SELECT {", ".join([f"p.{key}"] + [f"p.{n}" for n in probed] + [f"b.{n}" for n in built])} '
                       f'FROM ec p JOIN ec b ON p.{key} = b.{key}')
                self.assert_rows(exchanged_join(build, probe, key, built, probed, len(self.cluster)), names, sql,
                                 what)

    def check_group_by(self):
        # Keyed on id % GROUPS, whose chunks are all of one width: the sums' arguments vary. Keyed
        # on d, whose chunks are no wider than the plan's: they are widened. Keyed on p and pk,
        # whose slots and length prefixes fit the plan's, and on c, whose codes are no wider:
        # they are read in the plan's form, equal keys of differently formed chunks one group.
        # Keyed on v, whose length entries vary: the group-by may refuse it.
        cases = [(None, ('d', 'k', 'v'), True), (None, ('k', 'd', 'p'), True),
                 ('p', ('d', 'k', 'c'), True), ('v', ('d', 'k', 'p'), True), ('c', ('d', 'k', 'v'), True),
                 ('d', ('k', 'd', 'w'), True), ('pk', ('d', 'k', 'p'), True)]
        for key, args, strict in cases:
            with self.subTest(key=key or 'id % GROUPS', args=args):
                k = key or f'id % {GROUPS}'
                rows = self.node_rows(group_by(key, args), [key or 'id', args[0], 'id', args[1], 'id'], strict)
                if rows is None:
                    continue
                want = self.ask(f'SELECT {k}, sum({args[0]}), count(*), sum({args[1]}), count({args[2]}) '
                                f'FROM ec GROUP BY {k}', [KIND.get(key, 'int'), KIND[args[0]], 'int',
                                                          KIND[args[1]], 'int'])
                qf.assert_same_rows(self, qf.summed_groups(rows), want, f'group-by {k}')
        with self.subTest('minimums and maximums of p and c by id % GROUPS'):
            names = ['id', 'p', 'p', 'c', 'c']
            rows = self.node_rows(group_by(None, ('p', 'c'), GROUPED_EXTREMES), names)
            qf.assert_same_rows(self, qf.folded_groups(rows, 1, GROUPED_EXTREMES),
                                self.ask(GROUPED_EXTREMES_SQL, [KIND[n] for n in names]), 'grouped extremes')

    def check_top_k(self):
        nulls = {n: sum(r[n] is None for r in self.rows) for n in ('v', 'p', 'd', 'w', 'c')}
        cases = [
            ('v ASC NULLS FIRST, id', [('v', MIN), ('id', MIN)], nulls['v'] + 40, ('v', 'id', 'd')),
            ('v DESC NULLS LAST, id', [('v', MAX), ('id', MIN)], 50, ('v', 'id', 'p')),
            ('p ASC NULLS FIRST, id', [('p', MIN), ('id', MIN)], nulls['p'] + 40, ('p', 'id', 'w')),
            ('p DESC NULLS LAST, id', [('p', MAX), ('id', MIN)], 45, ('p', 'id', 'c')),
            ('d ASC NULLS FIRST, id', [('d', MIN), ('id', MIN)], nulls['d'] + 40, ('d', 'id', 'v')),
            ('d ASC NULLS FIRST, id', [('d', MIN), ('id', MIN)], nulls['d'] + 40, ('d', 'id', 'w')),
            ('d DESC NULLS LAST, id', [('d', MAX), ('id', MIN)], 60, ('d', 'id', 'k')),
            ('w DESC NULLS LAST, id', [('w', MAX), ('id', MIN)], 35, ('w', 'id', 'd')),
            ('c DESC NULLS LAST, id', [('c', MAX), ('id', MIN)], 35, ('c', 'id', 'p')),
            ('k ASC, id', [('k', MIN), ('id', MIN)], 30, ('k', 'id', 'pk')),
            ('k ASC, id', [('k', MIN), ('id', MIN)], 30, ('k', 'id', 'd')),
        ]
        for order, keys, k, names in cases:
            with self.subTest(order=order, k=k, names=names):
                cols = [rcol(n) for n in names]
                # Keys and payloads of decimals and codes stored no wider than the plan's are widened,
                # padded strings re-laid into the plan's slot: they must answer.
                got = self.node_rows(tq.plan(OID, cols, [(names.index(n), how) for n, how in keys], k, INTER_REL),
                                     names, strict=set(names) <= {'id', 'd', 'w', 'k', 'c', 'p', 'pk', 'v'})
                if got is None:
                    continue
                kinds = [KIND[n] for n in names]
                sql = f'SELECT {", ".join(names)} FROM ec ORDER BY {order}'
                order_of = {r: i for i, r in enumerate(self.ask(sql, kinds))}
                self.assertEqual([r for r in got if r not in order_of][:5], [], 'rows that are no row of the table')
                # Each node gives its own first k rows: the host takes the first k of them all.
                self.assertEqual(sorted(got, key=order_of.get)[:k], self.ask(f'{sql} LIMIT {k}', kinds))

    def check_join(self):
        # The probe's payload varies under a key of one width; then its key varies against a
        # table of the plan's encodings; then the build side varies.
        # Padded keys whose slots differ in length alone (pk) join as they are; narrower
        # decimal keys (k) meet the table's at the plan's width, padded keys behind another
        # length prefix (pl) the table's behind its prefix. A build side fills the table with
        # its keys and projected columns in their planned forms: decimals (d, and w of 16-byte
        # limbs) and codes (c) widened, padded strings (p, pk, pl) re-laid into the planned slot.
        cases = [('probe payload', FIXED_OID, OID, 'id', JOIN_BUILT),
                 ('build side keyed on k, decimals built', OID, FIXED_OID, 'k', ('d', 'w'))] + [
            (f'{side} keyed on {key}', build, probe, key, JOIN_BUILT)
            for key in ('k', 'pk', 'pl') for side, build, probe in (('probe', FIXED_OID, OID),
                                                                    ('build side', OID, FIXED_OID))]
        # 600 planned rows of 512 buckets hold a partition; 24 of 16 send most rows past the
        # main table into the overflow.
        for what, build, probe, key, built in cases:
            names = [key] + list(JOIN_PROBED) + list(built)
            for table, planned, bits in (('main table', 600, 9), ('overflow', 24, 4)):
                with self.subTest(f'join, {what} of varying encodings', table=table):
                    self.assert_rows(join(build, probe, key, planned, bits, built), names,
                                     join_sql(key, built), f'join, {what}, {table}')

    def check_scalar_aggregation(self):
        before = len(self.refusals)
        with self.subTest('aggregates as integers'):
            self.assert_folded(aggregation(AGGS, AGG_NAMES), AGGS, AGG_READ, AGG_SQL, AGG_KINDS, strict=False)
        with self.subTest('aggregates of decimals stored narrower'):
            self.assert_folded(aggregation(WIDE_AGGS, ('d', 'w', 'k')), WIDE_AGGS, WIDE_AGG_READ, WIDE_AGG_SQL,
                               WIDE_AGG_KINDS)
        for name, aggs, sql, names in EXTREMES:
            with self.subTest('extreme in the column\'s encoding', agg=name):
                self.assert_folded(aggregation(aggs, names), aggs, names, sql, [KIND[names[0]]],
                                   strict=names[0] in ANSWERED_EXTREMES)
        # A node's log says why each refusal ended with ERROR, however many came one after another.
        self.assertEqual([r for r in self.refusals[before:] if r[1] == '(no log line)'], [])

    def check_full_order_after_group_by(self):
        # The keys come in each chunk's form; the table the full ordering of the same task
        # reads holds them in the plan's, and only its groups reach the ordering. Each core
        # sends its groups in order (NULL lowest), a packet at a time; the host adds up a key's
        # groups from every core. Keyed on v it may be refused: the ordering keeps room for as
        # many rows as the task's input holds, each at v's longest, which the scratch memory
        # may not hold.
        for key, args, how, strict in (('v', ('d', 'k', 'p'), MIN, False), ('v', ('d', 'k', 'p'), MAX, False),
                                       ('p', ('d', 'k', 'c'), MIN, True), ('p', ('d', 'k', 'c'), MAX, True),
                                       ('d', ('k', 'd', 'w'), MIN, True), ('d', ('k', 'd', 'w'), MAX, True)):
            with self.subTest('full ordering of a group-by of its task', key=key, descending=how == MAX):
                names = [key, args[0], 'id', args[1], 'id']
                got = self.packets_of(grouped_full_order(key, args, [(0, how)]), strict)
                if got is None:
                    continue
                packets = [[tuple(node_value(n, x) for n, x in zip(names, r)) for r in pk.rows] for pk in got]
                for rows in packets:
                    keys = [(r[0] is not None, r[0]) for r in rows]
                    self.assertEqual(keys, sorted(keys, reverse=how == MAX), f'groups of {key} out of order')
                want = self.ask(f'SELECT {key}, sum({args[0]}), count(*), sum({args[1]}), count({args[2]}) '
                                f'FROM ec GROUP BY {key}', [KIND[key], KIND[args[0]], 'int', KIND[args[1]], 'int'])
                qf.assert_same_rows(self, qf.summed_groups([r for rows in packets for r in rows]), want,
                                    f'ordered groups of {key}')

    def check_full_order_after_join(self):
        # The probe's payload (d, p, w, c) comes as each chunk came.
        for what, build, probe in (('probe', FIXED_OID, OID), ('build side', OID, FIXED_OID)):
            with self.subTest(f'full ordering of a join of its task, {what} varying'):
                names = ['k'] + list(JOIN_PROBED) + list(JOIN_BUILT)
                self.assert_rows(joined_full_order(build, probe, 'k', [(1, MIN), (0, MIN)]), names, join_sql('k'),
                                 f'full ordering after a join, {what}', strict=False)

    def check_codes_extremes(self):
        # Codes of 1, 2 and 4 bytes, NULLs in some chunks, read at the plan's 4 bytes: their
        # minimum and maximum as integers are the codes' own.
        aggs = [(pi.AGG_MN, COLID['c'], True), (pi.AGG_MX, COLID['c'], True), (pi.AGG_CO, COLID['c'], False)]
        with self.subTest('minimum and maximum of codes as integers'):
            self.assert_folded(aggregation(aggs, ('c',)), aggs, ['c', 'c', 'id'],
                               'SELECT min(c), max(c), count(c) FROM ec', ['int'] * 3)
        where = f' WHERE {ID_PRED[2]}'
        with self.subTest('minimum and maximum of codes as integers, gathered through a filter'):
            self.assert_folded(aggregation(aggs, ('c',), ID_PRED), aggs, ['c', 'c', 'id'],
                               'SELECT min(c), max(c), count(c) FROM ec' + where, ['int'] * 3)
        grouped = [(op, 3, pi.ResultCol(1, 64, True)) for op in (pi.AGG_MN, pi.AGG_MX)]
        with self.subTest('minimum and maximum of codes as integers by id % GROUPS'):
            rows = self.node_rows(group_by(None, ('p', 'c'), grouped), ['id', 'c', 'c'])
            qf.assert_same_rows(self, qf.folded_groups(rows, 1, grouped),
                                self.ask(f'SELECT id % {GROUPS}, min(c), max(c) FROM ec GROUP BY id % {GROUPS}',
                                         ['int'] * 3), 'grouped extremes of codes')

    def check_narrower_plan(self):
        # Values that fit the plan's narrower width are narrowed and answer; the others stop the
        # query with a log line, never cut.
        aggs = [(pi.AGG_SM, COLID['id'], True), (pi.AGG_MN, COLID['id'], True), (pi.AGG_MX, COLID['id'], True),
                (pi.AGG_CO, pi.Const(1), False)]
        dec_aggs = [(pi.AGG_MN, COLID['d'], True, NARROW_DEC['d']), (pi.AGG_MX, COLID['k'], True, NARROW_DEC['k'])]
        cases = [('aggregates of id', aggs, ('id',), NARROW_ID, ['id'] * 4,
                  'SELECT sum(id), min(id), max(id), count(*) FROM ec', ['int'] * 4, True),
                 ('extremes of d and k', dec_aggs, ('d', 'k'), NARROW_DEC, ['d', 'k'],
                  'SELECT min(d), max(k) FROM ec', ['dec2'] * 2, False)]
        for what, a, names, encs, read, sql, kinds, fits in cases:
            with self.subTest('scalar aggregation of a narrower plan', what=what):
                self.assert_folded(aggregation(a, names, encs=encs), a, read, sql, kinds, strict=fits)
        with self.subTest('filter of a narrower plan'):
            narrow_id = ECol(COLID['id'], NARROW_ID['id'])
            pred = ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [narrow_id, ev.k_int(7)], Enc('int', 4)), ev.k_int(3)],
                         Enc('bv'))
            plan = qf.filtered_send_plan(OID, [narrow_id], pred, [rcol(n) for n in ('id', 'd', 'v')], VB_SIZE,
                                         TILE_ROWS, BITS_REL)
            self.assert_rows(plan, ['id', 'd', 'v'], 'SELECT id, d, v FROM ec WHERE id % 7 < 3', 'narrower filter')
        for key, args, encs, fits in (('id', ('d', 'k', 'v'), NARROW_ID, True),
                                      ('d', ('k', 'k', 'w'), NARROW_DEC, False)):
            with self.subTest('group-by of a narrower plan', key=key):
                rows = self.node_rows(group_by(key, args, encs=encs), [key, args[0], 'id', args[1], 'id'], strict=fits)
                if rows is not None:
                    want = self.ask(f'SELECT {key}, sum({args[0]}), count(*), sum({args[1]}), count({args[2]}) '
                                    f'FROM ec GROUP BY {key}', [KIND[key], KIND[args[0]], 'int', KIND[args[1]], 'int'])
                    qf.assert_same_rows(self, qf.summed_groups(rows), want, f'group-by {key}')
        for order, keys, names, encs, fits in (('id DESC', [('id', MAX)], ('id', 'k', 'p'), NARROW_ID, True),
                                               ('d DESC NULLS LAST, id', [('d', MAX), ('id', MIN)], ('d', 'id', 'k'),
                                                NARROW_DEC, False)):
            with self.subTest('top-k of a narrower plan', order=order):
                cols = [rcol(n, encs=encs) for n in names]
                got = self.node_rows(tq.plan(OID, cols, [(names.index(n), how) for n, how in keys], 30, INTER_REL),
                                     names, strict=fits)
                if got is not None:
                    sql = f'SELECT {", ".join(names)} FROM ec ORDER BY {order}'
                    kinds = [KIND[n] for n in names]
                    order_of = {r: i for i, r in enumerate(self.ask(sql, kinds))}
                    self.assertEqual([r for r in got if r not in order_of][:5], [], 'rows that are no row')
                    self.assertEqual(sorted(got, key=order_of.get)[:30], self.ask(f'{sql} LIMIT 30', kinds))

    def check_wide_stored_narrower_plan(self):
        # Wide decimals stored in more limbs than their values need are narrowed to the plan's
        # width where every value fits: x's 16-byte chunks read as 8 bytes, y's 32-byte ones as
        # 16. A plan of x in 4 bytes meets values that need 8 and stops with a log line.
        def col(name, e):
            return enc_col(WN_COLID[name], e)

        aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_MN, 2, True, dec_bits(8)), (pi.AGG_MX, 2, True, dec_bits(8)),
                (pi.AGG_CO, 2, False), (pi.AGG_MN, 3, True, dec_bits(16)), (pi.AGG_MX, 3, True, dec_bits(16)),
                (pi.AGG_CO, 3, False)]
        in_cols = [col('id', Enc('int', 4)), col('x', dec_bits(8)), col('y', dec_bits(16))]
        with self.subTest('scalar aggregation of wide decimals planned narrower'):
            self.assert_folded(aggregation(aggs, (), oid=WN_OID, in_cols=in_cols), aggs,
                               ['id', 'x', 'x', 'id', 'y', 'y', 'id'],
                               'SELECT count(*), min(x), max(x), count(x), min(y), max(y), count(y) FROM wn',
                               ['int', 'dec2', 'dec2', 'int', 'dec2', 'dec2', 'int'])
        nulls = sum(r[1] is None for r in self.wn_rows)
        for order, keys, k in (('x DESC NULLS LAST, id', [(0, MAX), (1, MIN)], 70),
                               ('x ASC NULLS FIRST, id', [(0, MIN), (1, MIN)], nulls + 50)):
            with self.subTest('top-k of wide decimals planned narrower', order=order):
                cols = [col('x', dec_bits(8)), col('id', Enc('int', 4)), col('y', dec_bits(16))]
                self.assert_first_rows(tq.plan(WN_OID, cols, keys, k, INTER_REL), ['x', 'id', 'y'],
                                       f'SELECT x, id, y FROM wn ORDER BY {order}', k)
        with self.subTest('wide decimals planned narrower than their values'):
            narrow = [(pi.AGG_MX, 2, True, dec_bits(4))]
            before = len(self.refusals)
            got = self.rows_of(aggregation(narrow, (), oid=WN_OID, in_cols=[col('x', dec_bits(4))]), strict=False)
            self.assertIsNone(got)
            self.assertTrue(self.refusals[before:], 'no refusal noted')
            for _, why in self.refusals[before:]:
                self.assertRegex(why, r'row \d+ of the window has a value of 16 bytes that 4 bytes cannot hold')

    def run_all(self, count):
        self.start_nodes(count)
        for check in (self.check_scans, self.check_expression, self.check_filters, self.check_gathered,
                      self.check_exchanged, self.check_group_by, self.check_top_k, self.check_join,
                      self.check_scalar_aggregation, self.check_full_order_after_group_by,
                      self.check_full_order_after_join, self.check_codes_extremes,
                      self.check_narrower_plan, self.check_wide_stored_narrower_plan):
            with self.subTest(check.__name__):
                check()
        # The stored chunks are as they were loaded.
        self.assert_rows(send_all(2), NAMES, f'SELECT {", ".join(NAMES)} FROM ec', 'send after every query')
        for qid, why in sorted(set(self.refusals)):
            print(f'refused {qid}: {why}')

    def test_one_node(self):
        self.run_all(1)

    def test_three_nodes(self):
        self.run_all(3)


if __name__ == '__main__':
    unittest.main()
