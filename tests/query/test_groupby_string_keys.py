"""Group-bys keyed on strings and dictionary codes, alone and beside an integer, whose chunks
differ in form and whose NULLs' bytes are arbitrary (key_forms.py), against DuckDB.

The table t(s, sb, p, pb, c, i, v): one string as s and p under the case-insensitive collation
(PAD SPACE: trailing spaces do not count), as sb and pb under the binary one, s and sb with length
entries, p and pb padded; c dictionary codes; i a nullable integer in the narrowest width of its
chunk; v the summed value. An empty string is a key of its own, never NULL's. Every chunk holds
NULLs in each key column.

Each key (one column, or one beside i, where only one of them may be NULL) is grouped
SELECT key, sum(v), count(v):
- on one node straight over t, under CRC32 and WYHASH64, with enough buckets and with so few that
  keys spill, the spilled rows grouped again by the node (each key then once in its tables) or
  sent to the host beside the tables;
- over two nodes, t split by the key on every core and each partition grouped where it is sent,
  grouping its own spilled rows (each key once in the tables of all nodes).
The host adds the groups up by the collation's key (a group keeps one spelling)."""

import random
import unicodedata
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
from group_sums import signed
from key_forms import BINARY, GENERAL_CI, MAXS, Codes, Lengths, Padded, whole_chunks

OID = 5931
CHUNK = 90
HT_REL, SPILL_REL, HT_OUT, SPILL_OUT, SPLIT_REL = 811, 812, 813, 814, 815
SPLITS, SPLIT_BITS = 8, 3
HASHES = (('CRC32', pi.HASH_CRC32), ('WYHASH64', pi.HASH_WYHASH64))
STRINGS = ['', ' ', 'a', 'A', 'a ', 'ab', 'AB', 'abc', 'Abc  ', 'x', 'hello', 'HELLO ', 'hello world', 'Hello World ',
           'zz', ' q', 'abcdefghijkl', 'été', 'Été', 'ete ', 'ÉTÉ', 'ètè']
CODES = [1, 2, 3, 7, 100, 200, 254]


def make_rows():
    rng = random.Random(5931)
    rows = []
    for n in range(12):
        for j in range(CHUNK):
            # Every chunk has NULLs in its first rows, then about one in eight; chunk 5's strings
            # are empty or NULL (its string columns come without value buffers).
            s = None if j == 0 or rng.random() < 0.12 else rng.choice(STRINGS if n != 5 else ('',))
            c = None if j == 1 or rng.random() < 0.12 else rng.choice(CODES)
            i = None if j == 2 or rng.random() < 0.2 else rng.choice((0, 1, -1, 5, 2**40 if n % 3 == 0 else 7))
            rows.append((s, s, s, s, c, i, rng.randrange(-1000, 1000)))
    return rows


# Each string twice: under the case-insensitive collation (s, p) and the binary one (sb, pb).
COLLATION = {'s': GENERAL_CI, 'p': GENERAL_CI, 'sb': BINARY, 'pb': BINARY}
COLS = {'s': pi.ResultCol(1, 8 * MAXS, True, varlen=True),
        'sb': pi.ResultCol(2, 8 * MAXS, True, varlen=True),
        'p': pi.ResultCol(3, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True),
        'pb': pi.ResultCol(4, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True),
        'c': pi.ResultCol(5, 32, True, enc=Enc('dict', 4, nulls=True, dictwt=hc.DICTWT_4_0)),
        'i': pi.ResultCol(6, 64, True)}
V = pi.ResultCol(7, 64)
LOADERS = [Lengths(GENERAL_CI), Lengths(BINARY), Padded(GENERAL_CI), Padded(BINARY), Codes(), qf.Narrowest((1, 2, 4, 8)),
           hc.IntegerColumn(8)]


def collation_of(keys):
    return next((COLLATION[k] for k in keys if k in COLLATION), BINARY)


def group_by(keys, hash_fn, buckets, regroup, ndpu=1):
    """GROUP BY keys (names of COLS): sum(v), count(v), the spilled rows grouped again (regroup)
    or sent to the host. On one node straight over t's partition; on ndpu > 1 nodes t split by
    the keys on every core and each partition grouped where it is sent."""
    collation = collation_of(keys)
    in_cols = [COLS[k] for k in keys] + [V]
    aggs = [(pi.AGG_SM, V.colid, True), (pi.AGG_CO, V.colid, False)]
    # The table and the spill relation number their columns from 1.
    ht_cols = qf.renumbered([COLS[k] for k in keys] + [pi.ResultCol(0, 64, nullable=True), pi.ResultCol(0, 64)])
    p = pi.ScanPlan(ndpu=ndpu)
    sends = [p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0)]
    if not regroup:
        sends.append(p.send_result([(SPILL_REL, qf.renumbered(in_cols))], out_relid=SPILL_OUT, is_base=0))
    split = ndpu > 1
    g = p.group_by(SPLIT_REL if split else OID, in_cols if not split else qf.renumbered(in_cols),
                   [n + 1 if split else COLS[k].colid for n, k in enumerate(keys)],
                   [(op, len(keys) + 1 if split else c, nl) for op, c, nl in aggs], buckets,
                   ht_relid=HT_REL, spill_relid=SPILL_REL, hash_fn=hash_fn, overflow=regroup, spill_rows=64,
                   collation=collation, **(dict(in_strg=pi.STRG_NETWORK, is_base=0) if split else {}))
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    if not split:
        p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return p
    p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
           op_strg=pi.STRG_DRAM)
    o = p.software_partition((OID, in_cols), list(range(len(keys))), SPLITS, out_relid=SPLIT_REL, nbits=SPLIT_BITS,
                             out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST, collation=collation)
    p.task([o], sdop=pi.SDOP_ALL_DPU, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK,
           op_dest=pi.DEST_UCAST)
    return p


def text(x):
    return x.decode() if isinstance(x, (bytes, bytearray)) else x


def general_ci(s):
    """The key utf8mb4_general_ci compares s by, for these strings: no accents, no case, no
    trailing spaces."""
    bare = ''.join(c for c in unicodedata.normalize('NFD', s) if not unicodedata.combining(c))
    return bare.rstrip(' ').lower()


def folded(keys, row):
    """A result row's keys as the grouping compares them (a case-insensitive string without case
    or trailing spaces)."""
    out = []
    for k, x in zip(keys, row):
        if k in COLLATION:
            x = text(x)
            out.append(general_ci(x) if COLLATION[k] == GENERAL_CI and x is not None else x)
        else:
            out.append(signed(x))
    return tuple(out)


def add_up(keys, rows):
    """{keys: (sum, count)} from table rows (keys, sum, count) and spilled rows (keys, v)."""
    out = {}
    n = len(keys)
    for row in rows:
        rest = [signed(x) for x in row[n:]]
        s, c = rest if len(rest) == 2 else (rest[0], int(rest[0] is not None))
        k = folded(keys, row)
        s0, c0 = out.get(k, (None, 0))
        out[k] = (s if s0 is None else s0 if s is None else s0 + s, c0 + c)
    return out


class GroupByStringKeysTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9900

    @classmethod
    def tables(cls):
        cols = [orc.Column(n, 'VARCHAR') for n in ('s', 'sb', 'p', 'pb')] + [
            orc.Column('c', 'INTEGER'), orc.Column('i', 'BIGINT'), orc.Column('v', 'BIGINT')]
        return [qf.Table('t', OID, LOADERS, cols, make_rows(), rows_per_chunk=CHUNK,
                         split=whole_chunks(CHUNK))]

    def want(self, keys):
        exprs = [f"lower(strip_accents(rtrim({k}, ' ')))" if COLLATION.get(k) == GENERAL_CI else k for k in keys]
        sql = f"SELECT {', '.join(exprs)}, sum(v), count(v) FROM t GROUP BY {', '.join(exprs)}"
        kinds = ['str' if k in COLLATION else 'int' for k in keys] + ['int', 'int']
        want = {tuple(row[:len(keys)]): tuple(row[len(keys):]) for row in self.ask(sql, kinds)}
        self.assertIn(tuple(None for _ in keys), want)
        return want

    def tables_once(self, keys, got):
        # Where the node groups its spilled rows itself, its tables are the answer: each key once.
        tables = [folded(keys, r) for r in got]
        self.assertEqual(len(tables), len(set(tables)), f'a key in two groups: {sorted(got, key=qf.sort_key)}')

    def check(self, keys):
        want = self.want(keys)
        for hash_name, hash_fn in HASHES:
            for buckets, regroup in ((1024, True), (1024, False), (4, True), (4, False)):
                with self.subTest(keys=keys, hash=hash_name, buckets=buckets, regroup=regroup):
                    got = self.run_plan(group_by(keys, hash_fn, buckets, regroup))
                    if regroup:
                        self.tables_once(keys, got)
                    self.assertEqual(add_up(keys, got), want)

    def test_keys_of_each_kind(self):
        self.start_nodes(1)
        for keys in (['s'], ['sb'], ['p'], ['pb'], ['c']):
            self.check(keys)

    def test_keys_beside_an_integer(self):
        self.start_nodes(1)
        for keys in (['s', 'i'], ['sb', 'i'], ['p', 'i'], ['pb', 'i'], ['c', 'i'], ['i', 'sb'], ['i', 's'], ['i', 'p']):
            self.check(keys)

    def test_two_string_keys(self):
        self.start_nodes(1)
        for keys in (['s', 'p'], ['pb', 'sb'], ['sb', 'c'], ['c', 'pb']):
            self.check(keys)

    def test_keys_split_over_two_nodes(self):
        self.start_nodes(2)
        for keys in (['s'], ['sb'], ['p'], ['pb'], ['c'], ['sb', 'i'], ['p', 'i'], ['c', 'i'], ['s', 'p'], ['c', 'pb'], ['i', 's'], ['i', 'p']):
            for buckets in (1024, 4):
                with self.subTest(keys=keys, buckets=buckets):
                    got = self.run_plan(group_by(keys, pi.HASH_WYHASH64, buckets, True, ndpu=2))
                    self.tables_once(keys, got)
                    self.assertEqual(add_up(keys, got), self.want(keys))


if __name__ == '__main__':
    unittest.main()
