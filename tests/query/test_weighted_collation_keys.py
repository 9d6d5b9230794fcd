"""String keys under collations whose weights are not the letters' case pairs: equal
keys must meet wherever they are hashed (the split that sends rows by the key's hash between
nodes, the group-by's table, the join's table), and top-k, MIN and MAX must order them as the
collation does, on one node of one core, one of four cores and three nodes.

  - latin1_german2_ci (31): Ä, Ö and Ü weigh as two letters (A E, O E, U E) and ß as S S, so
    'Straße' equals 'STRASSE' and 'Äb' equals 'aeb' though their byte lengths differ; the
    weight string is twice as long as the value at most.
  - latin1_swedish_ci (8): Å, Ä (with Æ) and Ö are letters after Z, Ü weighs as Y, the other
    accented letters as their base letters.
  - euckr_korean_ci (19): byte by byte, the bytes a to z weighing as A to Z wherever they lie,
    also as the trail byte of a two-byte character (81 61 equals 81 41).
All fold case and are PAD SPACE. The model is a Python weight function written from those
rules. Keys are CHAR (padded) and VARCHAR, NULL in every other chunk only; a group-by of 8
buckets spills rows that it groups again itself.
"""

import random
import unittest

import host_client as hc
import join_exchange_plans as jx
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
from group_sums import signed
import topk_queries as tq

SWEDISH_CI, GERMAN2_CI, EUCKR_CI = 8, 31, 19
MAXS = 14
ROWS_PER_CHUNK = 50
WORDS = ['Straße', 'STRASSE', 'strasse', 'Strasze', 'Äb', 'AEB', 'aeb', 'Ab', 'ab', 'Af', 'Öl', 'OEL', 'oel', 'Ol',
         'Über', 'UEBER', 'uber', 'Yber', 'Åsa', 'ÅSA', 'asa', 'Æble', 'ÄBLE', 'äble', 'Ýr', 'Ür', 'yr', 'Zz',
         'zz', 'Èle', 'ele', 'Ñu', 'nu', 'ßß', 'ssss', 'SSß', 'Øre', 'ore', 'Þorn', 'Zä', 'Zae', 'e', 'É']
TAILS = ['', '', ' ', '  ']
# euckr: ASCII words and two-byte characters whose trail byte is a letter of either case.
EUCKR_WORDS = [b'ab', b'AB', b'Ab', b'zz', b'ZZ', b'\x81\x41', b'\x81\x61', b'\xb0\x5a', b'\xb0\x7a', b'a\x81\x41',
               b'A\x81\x61', b'\x81\x61b', b'\x81\x41B', b'\xb0\x7a\xb0\x5a', b'\xb0\x5a\xb0\x5a', b'\xc8\xfe',
               b'\xb0\xa1', b'\xb0\xa1z', b'\xb0\xa1Z', b'']
SPLIT_G, HT_REL, SPILL_REL, HT_OUT = 787, 788, 789, 910
NPARTS, PART_BITS = 6, 3


def base_letter(c):
    """The capital of c's base letter, for the accented letters both collations fold alike."""
    for base, group in (('A', 'ÀÁÂÃàáâã'), ('C', 'Çç'), ('E', 'ÈÉÊËèéêë'), ('I', 'ÌÍÎÏìíîï'), ('D', 'Ðð'),
                        ('N', 'Ññ'), ('O', 'ÒÓÔÕòóôõ'), ('U', 'ÙÚÛùúû')):
        if c in group:
            return base
    return c.upper() if c.isascii() else None


def german2_weights(c):
    if c in 'Ää':
        return 'AE'
    if c in 'Öö':
        return 'OE'
    if c in 'Üü':
        return 'UE'
    if c == 'ß':
        return 'SS'
    if c in 'Åå':
        return 'A'
    if c in 'Ýýÿ':
        return 'Y'
    special = {'Æ': '\x5c', 'æ': '\x5c', 'Ø': '\xd8', 'ø': '\xd8', 'Þ': '\xde', 'þ': '\xde'}
    return special.get(c) or base_letter(c)


def swedish_weights(c):
    special = {'Å': '\x5b', 'å': '\x5b', 'Ä': '\x5c', 'ä': '\x5c', 'Æ': '\x5c', 'æ': '\x5c', 'Ö': '\x5d',
               'ö': '\x5d', 'Ü': 'Y', 'ü': 'Y', 'Ý': 'Y', 'ý': 'Y', 'Ø': '\xd8', 'ø': '\xd8', 'Þ': '\xde',
               'þ': '\xde'}
    return special.get(c) or base_letter(c)


def euckr_weights(c):
    return c.upper() if 'a' <= c <= 'z' else c


WEIGHTS = {GERMAN2_CI: german2_weights, SWEDISH_CI: swedish_weights, EUCKR_CI: euckr_weights}


def model(collation, s):
    """The weight string of the bytes s without its trailing spaces (each byte a character for
    euckr, whose weights are its bytes'); None for NULL."""
    if s is None:
        return None
    text = bytes(s).decode('latin-1')
    return ''.join(WEIGHTS[collation](c) for c in text).rstrip(' ')


def oid(collation, side, padded):
    return 6300 + {SWEDISH_CI: 0, GERMAN2_CI: 4, EUCKR_CI: 8}[collation] + 2 * (side == 'b') + int(not padded)


def key_enc(collation, padded):
    return Enc('pvar' if padded else 'var', maxw=MAXS, nulls=True, charset=collation)


def cols(collation, padded):
    e = key_enc(collation, padded)
    return [pi.ResultCol(1, 32), pi.ResultCol(2, e.bits(), True, varlen=not padded, padded=padded, enc=e),
            pi.ResultCol(3, 32)]


def make_rows(collation, seed, n, id_base):
    # Swedish weights of ß are not modelled: its words are left out there.
    words = EUCKR_WORDS if collation == EUCKR_CI else \
        [w.encode('latin-1') for w in WORDS if collation == GERMAN2_CI or 'ß' not in w]
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        nulls = i // ROWS_PER_CHUNK % 2 == 1
        k = None if nulls and rng.random() < 0.15 else rng.choice(words) + rng.choice(TAILS).encode()
        rows.append((id_base + i, k, rng.randrange(-1000, 1000)))
    return rows


def key_column(collation, padded):
    def make(nullable):
        if padded:
            return hc.PaddedColumn(MAXS, nullable=nullable, charset_id=collation)
        return hc.VarcharColumn(MAXS, nullable=nullable, charset_id=collation)
    return qf.PerChunk(make)


AGGS = [(pi.AGG_SM, 3, True, pi.ResultCol(0, 64, True)), (pi.AGG_CO, 3, True, pi.ResultCol(0, 64, True))]


def exchanged_group_by(ndpu, collation, padded, buckets, radix_bits):
    """SELECT k, sum(v), count(v) FROM p GROUP BY k: p split by k and sent by partition; each node
    groups the partitions it received, its spilled rows grouped again by itself."""
    p = pi.ScanPlan(ndpu=ndpu)
    c = cols(collation, padded)
    in_cols = qf.renumbered([c[1], c[2]])
    ht = qf.renumbered([in_cols[0]] + [r for *_, r in AGGS])
    send = p.send_result([(HT_REL, ht)], out_relid=HT_OUT, is_base=0, vbsz=8192)
    g = p.group_by(SPLIT_G, in_cols, [1], [(op, 2, nl, r) for op, _, nl, r in AGGS], buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, radix=(PART_BITS, radix_bits), in_strg=pi.STRG_NETWORK, is_base=0,
                   overflow=True, collation=collation)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
           op_strg=pi.STRG_DRAM)
    s = p.software_partition((oid(collation, 'p', padded), [c[1], c[2]]), [0], NPARTS, out_relid=SPLIT_G,
                             nbits=PART_BITS, out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST, collation=collation)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
    return p


P4 = [('p', 1), ('b', 1), ('b', 3), ('p', 3)]
JOINS = [('inner', dict(proj=P4)), ('left outer', dict(proj=P4, outer=1)),
         ('semi', dict(proj=[('p', 1), ('p', 3)], semi=1, semi_type=1))]


def joined(kind, probe, build, collation):
    """The model's rows of p JOIN b ON p.k = b.k of the kind, projected as JOINS has it."""
    by_key = {}
    for r in build:
        if r[1] is not None:
            by_key.setdefault(model(collation, r[1]), []).append(r)
    out = []
    for r in probe:
        partners = [] if r[1] is None else by_key.get(model(collation, r[1]), [])
        if kind == 'semi':
            out += [(r[0], r[2])] if partners else []
        else:
            out += [(r[0], b[0], b[2], r[2]) for b in partners]
            if kind == 'left outer' and not partners:
                out.append((r[0], None, None, r[2]))
    return out


class WeightedCollationKeysTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9700
    WAIT = 60.0

    @classmethod
    def tables(cls):
        out = []
        for collation in WEIGHTS:
            for padded in (True, False):
                for side, seed, n, base in (('p', 3, 8 * ROWS_PER_CHUNK, 100000), ('b', 4, 3 * ROWS_PER_CHUNK, 0)):
                    out.append(qf.Table(None, oid(collation, side, padded),
                                        [hc.IntegerColumn(4), key_column(collation, padded), hc.IntegerColumn(4)],
                                        None, make_rows(collation, seed + collation, n, base),
                                        split=qf.dealt_chunks(ROWS_PER_CHUNK), rows_per_chunk=ROWS_PER_CHUNK))
        return out

    def check_group_bys(self):
        for collation in WEIGHTS:
            for padded in (True, False):
                want = {}
                for _, k, v in self.table(oid(collation, 'p', padded)).rows:
                    s, c = want.get(model(collation, k), (0, 0))
                    want[model(collation, k)] = (s + v, c + 1)
                for buckets, bits in ((8, 3), (1024, 10)):
                    with self.subTest('exchanged group-by', collation=collation, padded=padded, buckets=buckets):
                        got = {}
                        for k, s, c in self.run_plan(exchanged_group_by(self.count, collation, padded, buckets, bits)):
                            key = model(collation, k)
                            self.assertNotIn(key, got, f'two groups for {k!r}')
                            got[key] = (signed(s), signed(c))
                        self.assertEqual(got, want)

    def check_joins(self):
        # A join's table takes padded keys (variable-length ones are refused).
        for collation in WEIGHTS:
            c = cols(collation, True)
            probe, build = (self.table(oid(collation, side, True)).rows for side in ('p', 'b'))
            for kind, kw in JOINS:
                with self.subTest('exchange join', collation=collation, kind=kind):
                    want = joined(kind, probe, build, collation)
                    self.assertGreater(len(want), 100)
                    plan = jx.exchange_join(self.count, probe_oid=oid(collation, 'p', True),
                                            build_oid=oid(collation, 'b', True), cols=c, keys=[2], planned_rows=64,
                                            bucket_bits=4, **kw)
                    qf.assert_same_rows(self, self.run_plan(plan), want, kind)

    def node_rows(self, rows, node):
        """The rows of a table that node (0 ..) holds: its chunks are dealt round the nodes."""
        return [r for i, r in enumerate(rows) if i // ROWS_PER_CHUNK % self.count == node]

    def check_top_k(self):
        # ORDER BY k, id LIMIT 40 on each node (NULLs first when ascending): a top-k per core, then
        # the node's own over them.
        for collation in WEIGHTS:
            c = cols(collation, True)
            rows = self.table(oid(collation, 'p', True)).rows
            for direction, name in ((tq.MIN, 'ascending'), (tq.MAX, 'descending')):
                with self.subTest('top-k', collation=collation, order=name):
                    want = []
                    for node in range(self.count):
                        keyed = sorted(((r[1] is not None, model(collation, r[1]) or ''), r[0])
                                       for r in self.node_rows(rows, node))
                        if direction == tq.MAX:
                            keyed.sort(key=lambda x: x[0], reverse=True)   # stable: ids ascending within a key
                        want += [(k if known else None, i) for (known, k), i in keyed[:40]]
                    p = pi.ScanPlan()
                    keys = [(1, direction), (0, tq.MIN)]
                    final = p.top_k((820, c), keys, 40, is_base=0)
                    per_core = p.top_k((oid(collation, 'p', True), c), keys, 40, out_relid=820,
                                       out_strg=pi.STRG_DRAM, merge=0)
                    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
                    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
                    got = [(model(collation, k), i) for i, k, _ in self.run_plan(p)]
                    order = lambda r: (r[0] is not None, r[0] or '', r[1])  # noqa: E731
                    self.assertEqual(sorted(got, key=order), sorted(want, key=order))

    def check_min_max(self):
        for collation in WEIGHTS:
            for padded in (True, False):
                e = key_enc(collation, padded)
                c = cols(collation, padded)
                aggs = [(pi.AGG_MN, 2, True, e), (pi.AGG_MX, 2, True, e)]
                out = [pi.ResultCol(1, e.bits(), True, varlen=not padded, padded=padded, enc=e),
                       pi.ResultCol(2, e.bits(), True, varlen=not padded, padded=padded, enc=e)]
                rows = self.table(oid(collation, 'p', padded)).rows
                with self.subTest('min and max', collation=collation, padded=padded):
                    got = self.run_plan(qf.two_stage_aggregation_plan(oid(collation, 'p', padded), c, aggs, out))
                    want = []
                    for node in range(self.count):
                        keys = [model(collation, r[1]) for r in self.node_rows(rows, node) if r[1] is not None]
                        want.append((min(keys), max(keys)))
                    self.assertEqual(sorted(tuple(model(collation, k) for k in r) for r in got), sorted(want))

    def checks(self, count):
        return [self.check_group_bys, self.check_joins, self.check_top_k, self.check_min_max]


if __name__ == '__main__':
    unittest.main()
