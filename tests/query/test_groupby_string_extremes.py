"""Group-by MIN and MAX of strings, against DuckDB.

The table t(g, s, sb, p, v): g a nullable integer key; one string as s under the
case-insensitive collation (PAD SPACE: trailing spaces do not count) and as sb under the binary
one, both with length entries of a width picked chunk by chunk; the same string padded as p
(binary). Every chunk holds NULLs; some groups meet only NULL strings, one chunk only empty
strings.

SELECT g, min(x), max(x), count(x) GROUP BY g for each string x, on one core and on two, with
enough buckets and with so few that rows spill and are grouped again (each key then once in
the tables), and over two nodes. A group keeps one spelling, so under the case-insensitive
collation the answer is compared by the key it sorts by."""

import random
import unicodedata

import oracle as orc
import plan_image as pi
import query_fixture as qf
from group_sums import signed
from key_forms import BINARY, GENERAL_CI, MAXS, Lengths, Padded, whole_chunks

OID = 5937
CHUNK = 70
HT_REL, SPILL_REL, HT_OUT = 821, 822, 823
STRINGS = ['', ' ', 'a', 'A', 'a ', 'ab', 'AB', 'abc', 'Abc  ', 'b', 'hello', 'HELLO ', 'zz', 'ZZ', ' q',
           'abcdefghijkl', 'été', 'Été', 'ete ', 'ÉTÉ', 'ètè', 'zzzzzzzzzzzz', '~']
GROUPS = [0, 1, 2, 3, -1, 7, 2**40, None]
# Group 99 meets only NULL strings.
NULL_ONLY = 99


def make_rows():
    rng = random.Random(5937)
    rows = []
    for n in range(10):
        for j in range(CHUNK):
            g = NULL_ONLY if j % 17 == 3 else rng.choice(GROUPS)
            s = None if j == 0 or g == NULL_ONLY or rng.random() < 0.15 else rng.choice(
                STRINGS if n != 4 else ('',))
            rows.append((g, s, s, s, rng.randrange(-100, 100)))
    return rows


G = pi.ResultCol(1, 64, True)
COLS = {'s': pi.ResultCol(2, 8 * MAXS, True, varlen=True),
        'sb': pi.ResultCol(3, 8 * MAXS, True, varlen=True),
        'p': pi.ResultCol(4, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True)}
COLLATION = {'s': GENERAL_CI, 'sb': BINARY, 'p': BINARY}
V = pi.ResultCol(5, 64)
LOADERS = [qf.Narrowest((1, 2, 4, 8)), Lengths(GENERAL_CI), Lengths(BINARY), Padded(BINARY),
           qf.Narrowest((2, 8))]


def general_ci(s):
    """The key utf8mb4_general_ci sorts s by, for these strings (none holds a character below the
    space, which would sort before the pad): no accents, no case, no trailing spaces."""
    bare = ''.join(c for c in unicodedata.normalize('NFD', s) if not unicodedata.combining(c))
    return bare.rstrip(' ').lower()


def text(x):
    return x.decode() if isinstance(x, (bytes, bytearray)) else x


def group_by(x, buckets, regroup, ndpu=1, res_bytes=None):
    """GROUP BY g: min(x), max(x), count(x) on one node over t's partition; on ndpu > 1 nodes t
    is split by g on every core and each partition grouped where it is sent. res_bytes: the
    longest result the plan gives min and max, when not x's."""
    c = COLS[x]
    res = pi.ResultCol(0, c.width if res_bytes is None else 8 * res_bytes, True, varlen=c.varlen, padded=c.padded)
    split = ndpu > 1
    in_cols = [G, c, V]
    cols = qf.renumbered(in_cols) if split else in_cols
    arg = 2 if split else c.colid
    aggs = [(pi.AGG_MN, arg, True, res), (pi.AGG_MX, arg, True, res), (pi.AGG_CO, arg, False)]
    ht_cols = qf.renumbered([G, res, res, pi.ResultCol(0, 64)])
    p = pi.ScanPlan(ndpu=ndpu)
    sends = [p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0)]
    g = p.group_by(816 if split else OID, cols, [1 if split else G.colid], aggs, buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, overflow=regroup, spill_rows=64, collation=COLLATION[x],
                   **(dict(in_strg=pi.STRG_NETWORK, is_base=0) if split else {}))
    p.task(sends, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    if not split:
        p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return p
    p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
           op_strg=pi.STRG_DRAM)
    o = p.software_partition((OID, in_cols), [0], 8, out_relid=816, nbits=3, out_strg=pi.STRG_NETWORK,
                             dest=pi.DEST_UCAST)
    p.task([o], sdop=pi.SDOP_ALL_DPU, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK,
           op_dest=pi.DEST_UCAST)
    return p


class GroupByStringExtremesTest(qf.RefusableCase):
    CORES = 2
    FIRST_QID = 9960

    @classmethod
    def tables(cls):
        cols = [orc.Column('g', 'BIGINT')] + [orc.Column(n, 'VARCHAR') for n in ('s', 'sb', 'p')] + [
            orc.Column('v', 'BIGINT')]
        return [qf.Table('t', OID, LOADERS, cols, make_rows(), rows_per_chunk=CHUNK, split=whole_chunks(CHUNK))]

    def want(self, x):
        """{g: (min, max, count)}; under the case-insensitive collation min and max by the key
        they sort by."""
        e = f"lower(strip_accents(rtrim({x}, ' ')))" if COLLATION[x] == GENERAL_CI else x
        # DuckDB orders strings by their bytes, as the binary collation does.
        sql = f'SELECT g, min({e}), max({e}), count({x}) FROM t GROUP BY g'
        want = {row[0]: tuple(row[1:]) for row in self.ask(sql, ['int', 'str', 'str', 'int'])}
        self.assertIsNone(want[NULL_ONLY][0])
        return want

    def folded(self, x, rows):
        """{g: (min, max, count)} from table rows, several per key where rows spilled."""
        key = general_ci if COLLATION[x] == GENERAL_CI else (lambda s: s)
        out = {}
        for g, lo, hi, n in rows:
            g, n = signed(g), signed(n)
            lo = None if lo is None else key(text(lo))
            hi = None if hi is None else key(text(hi))
            if g in out:
                lo0, hi0, n0 = out[g]
                lo = lo0 if lo is None else lo if lo0 is None else min(lo0, lo)
                hi = hi0 if hi is None else hi if hi0 is None else max(hi0, hi)
                n += n0
            out[g] = (lo, hi, n)
        return out

    def check(self, x, ndpu=1):
        want = self.want(x)
        for buckets in (1024, 4):
            with self.subTest(x=x, buckets=buckets, ndpu=ndpu):
                got = self.run_plan(group_by(x, buckets, True, ndpu))
                keys = [signed(r[0]) for r in got]
                self.assertEqual(len(keys), len(set(keys)), f'a key in two groups: {got}')
                self.assertEqual(self.folded(x, got), want)

    def test_extremes_of_each_string_form(self):
        self.start_nodes(1)
        for x in ('sb', 's', 'p'):
            self.check(x)

    def test_extremes_split_over_two_nodes(self):
        self.start_nodes(2)
        for x in ('sb', 's'):
            self.check(x, ndpu=2)

    def test_a_string_longer_than_the_result_ends_the_query(self):
        # Results of at most 5 bytes cannot hold the longer strings: the query ends ERROR, its
        # log saying so, never with a string cut or written past its slot.
        self.start_nodes(1)
        self.assertIsNone(self.rows_of(group_by('sb', 1024, True, res_bytes=5), strict=False))
        self.assertIn('an aggregate kernel failed', self.refusals[0][1])

    def test_a_padded_column_beside_the_groups_spills_in_its_planned_form(self):
        # p is neither key nor argument; its chunks come in slots of up to 20 bytes (8-byte
        # lengths) beside the plan's 14, and rows of a table of 4 buckets spill with it.
        self.start_nodes(1)
        in_cols = [G, COLS['p'], V]
        p = pi.ScanPlan()
        s = p.send_result([(HT_REL, qf.renumbered([G, pi.ResultCol(0, 64), pi.ResultCol(0, 64, True)]))], out_relid=HT_OUT,
                          is_base=0)
        g = p.group_by(OID, in_cols, [G.colid], [(pi.AGG_CO, COLS['p'].colid, False), (pi.AGG_SM, V.colid, True)], 4,
                       ht_relid=HT_REL, spill_relid=SPILL_REL, overflow=True, spill_rows=64, collation=BINARY)
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        got = {signed(r[0]): (signed(r[1]), signed(r[2])) for r in self.run_plan(p)}
        want = {r[0]: tuple(r[1:]) for r in self.ask('SELECT g, count(p), sum(v) FROM t GROUP BY g', ['int', 'int', 'int'])}
        self.assertEqual(got, want)
