"""Bloom filters keyed on dictionary codes whose chunks come in several record layouts, against
DuckDB's semi-join.

A host sends each chunk of a dictionary column in the layout its records fit: codes of 1, 2 or 4
bytes, subcodes of 0, 1 or 2. A code hashes at its layout's code width, so a code stored in a 1_1
chunk on the build side and in a 4_2 chunk on the probe side must be brought to the plan's layout
before it is hashed (CRC-32) or read as the 32-bit value of a MOD function, else its bit is
missed and the probe row, which has a partner, is dropped with status OK. Before, the filters
hashed each chunk's codes at the chunk's own width, and a MOD function refused a key of a chunk
narrower than 32 bits or read a 2_2 record of another layout as it lay.

Tables b (build) and p (probe) hold (id, c, part): c's chunks cycle through five and seven
layouts, NULLs flagged in some chunks only; a record's subcode is a function of its code (0 for
the codes the subcode-less chunks hold). bn and pn hold records that all fit 2_2, for a MOD
function over 32-bit records. Each has two partitions; the filter of a build partition is
broadcast and applied to the same probe partition, and the probe rows whose bit is set are
gathered and sent. Under MOD
over codes below the filter's size the filter is exact: the rows sent are DuckDB's semi-join (a
NULL code meets a NULL code: it reads as 0, which no code is). Under CRC-32 every row with a
partner must be sent. The same runs over transaction tables of the same rows, on one node of one
core, one of four cores and three nodes (the rows on the last, the others empty: they must send
no filter). A record the plan's layout cannot hold ends the query with ERROR and a log line.

Keyed on padded strings (tables bs and ps, chunks of several length widths and slot sizes, upper
and lower case the collation finds equal), every probe row with a partner must be sent too.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
from dict_records import L, Rec, Records, dict_enc, fits

B_OID, P_OID, BN_OID, PN_OID = 6211, 6212, 6213, 6214
BX_OID, PX_OID, BNX_OID, PNX_OID, W_OID = 6215, 6216, 6217, 6218, 6219
BS_OID, PS_OID = 6220, 6221
SCN = 10             # the queries' snapshot; the transaction tables' update units are born at 1
FILTER_REL, BITS_REL, OUT_REL = 955, 956, 957
TILE = FILTER_BITS = 2048  # a filter is one tile of the apply's filter input
CHUNK = 150
DID = 4
NPARTS = 2
B_LAYOUTS = ['4_2', '1_1', '2_0', '2_1', '4_0']
P_LAYOUTS = ['1_1', '2_1', '4_2', '2_0', '4_0', '2_2', '1_0']
BN_LAYOUTS = ['1_1', '2_2', '2_0', '4_2']
PN_LAYOUTS = ['2_1', '1_0', '4_2', '2_2', '1_1']


# Many small codes (several rows each), the edges of each code width.
CODES = list(range(1, 61)) + [127, 128, 200, 252, 253, 254, 255, 256, 300, 1000, 4096, 8000, 65532,
                               65533, 65534, 65535, 65536, 70000, 70001, 2**32 - 4, 2**32 - 3]


def make_rows(seed, layouts, id_base, top=None, build=False):
    """(id, code or None, part) rows: per partition four chunks, chunk c's codes from the codes
    its layout holds (below top where given; on a build side only two codes of three, so that a
    filter has probe rows to drop); NULLs in the chunks c % 3 == 1."""
    rng = random.Random(seed)
    rows = []
    c = 0
    for part in range(NPARTS):
        for _ in range(4):
            layout = layouts[c % len(layouts)]
            codes = [x for x in CODES if fits(layout, x) and (top is None or x < top) and
                     not (build and x % 3 == 1)]
            for i in range(CHUNK):
                code = None if c % 3 == 1 and (i == 0 or rng.random() < 0.15) else rng.choice(codes)
                rows.append((id_base + len(rows), None if code is None else Rec(code, layout), part))
            c += 1
    return rows


def key(wt):
    return pi.ResultCol(2, 8 * sum(hc.DICT_LAYOUTS[wt]), True, enc=dict_enc(wt))


def on_last_node(count, rows):
    """Every partition on the last node under its number: an apply reads the filters it is sent
    in turn beside its probe partitions, so the filters of one query come from one node; the
    others hold no rows of the table (and, sent the query first, finish their builds first)."""
    by = {}
    for r in rows:
        by.setdefault(r[2], []).append(r)
    return [[] for _ in range(count - 1)] + [[(k, by[k]) for k in sorted(by)]]


SQL_COLUMNS = [orc.Column('id', 'INTEGER'), orc.Column('code', 'BIGINT'), orc.Column('part', 'INTEGER')]

# Padded strings: per chunk in turn, (length width, slot's value bytes) of each side.
BS_FORMS = [(2, 14), (1, 14), (4, 20), (1, 30)]
PS_FORMS = [(1, 14), (4, 14), (2, 30), (8, 14), (2, 14)]
WORDS = ['ab', 'cd', 'efg', 'hello', 'x', 'yy', 'zzz', 'quux', 'a' * 13, 'b' * 9, 'mixed', 'case']


class Slots:
    """Padded strings whose chunk is sent in the form of its values' (string, form) pairs."""

    def __init__(self, forms):
        self.forms = forms

    def vector(self, values, vb_size):
        lw, mw = self.forms[next(v[1] for v in values if v is not None)]
        return hc.PaddedColumn(mw, nullable=None in values, length_width=lw).vector(
            [None if v is None else v[0] for v in values], vb_size)


def string_table(name, oid, seed, base, forms, build):
    """(id, (string, form) or None, part) rows as make_rows has them, half the strings upper
    case (the column's collation finds them equal to their lower case); DuckDB gets them lower
    case."""
    rng = random.Random(seed)
    rows = []
    for c in range(4 * NPARTS):
        words = [w for i, w in enumerate(WORDS) if not (build and i % 3 == 1)]
        for i in range(CHUNK):
            w = rng.choice(words)
            null = c % 3 == 1 and (i == 0 or rng.random() < 0.15)
            rows.append((base + len(rows), None if null else (w.upper() if rng.random() < 0.5 else w,
                                                              c % len(forms)), c // 4))
    sql_rows = [(i, None if v is None else v[0].lower(), part) for i, v, part in rows]
    return qf.Table(name, oid, [hc.IntegerColumn(4), Slots(forms), hc.IntegerColumn(4)],
                    [orc.Column('id', 'INTEGER'), orc.Column('code', 'VARCHAR'), orc.Column('part', 'INTEGER')],
                    rows, sql_rows=sql_rows, split=on_last_node, rows_per_chunk=CHUNK)


def table(name, oid, rows, trans=None):
    """A table of rows (id, code, part); a transaction table (trans) ends in an 8-byte row id."""
    load = [hc.IntegerColumn(4), Records(DID), hc.IntegerColumn(4)]
    if trans is not None:
        load.append(hc.IntegerColumn(8))
        rows = [r + (k,) for k, r in enumerate(rows)]
    sql_rows = [(i, None if c is None else int(c), part) for i, c, part, *_ in rows]
    return qf.Table(name, oid, load, SQL_COLUMNS, rows, sql_rows=sql_rows, split=on_last_node, rows_per_chunk=CHUNK,
                    trans=trans)


class BloomDictLayoutsTest(qf.ThreeLayouts, qf.RefusableCase):
    FIRST_QID = 9300
    WAIT = 60.0
    SCN = SCN

    @classmethod
    def tables(cls):
        b, p = make_rows(1, B_LAYOUTS, 0, build=True), make_rows(2, P_LAYOUTS, 10000)
        bn = make_rows(3, BN_LAYOUTS, 20000, top=FILTER_BITS, build=True)
        pn = make_rows(4, PN_LAYOUTS, 30000, top=FILTER_BITS)
        w = [(40000 + i, Rec([5, 70000, 9][i % 3], '4_2'), i % NPARTS) for i in range(CHUNK)]
        out = []
        for name, oid, xoid, rows in (('b', B_OID, BX_OID, b), ('p', P_OID, PX_OID, p),
                                      ('bn', BN_OID, BNX_OID, bn), ('pn', PN_OID, PNX_OID, pn)):
            out += [table(name, oid, rows), table(None, xoid, rows, trans=qf.Trans(scn=1))]
        return out + [table(None, W_OID, w), string_table('bs', BS_OID, 5, 50000, BS_FORMS, True),
                      string_table('ps', PS_OID, 6, 60000, PS_FORMS, False)]

    def checks(self, count):
        return [self.check_tables, self.check_crc32, self.check_mod, self.check_unfit, self.check_builds_without_rows,
                self.check_padded_strings]

    def gathered(self, build_oid, probe_oid, wt, hashfns, strict=True, k=None):
        """The ids of the probe rows whose bit is set: the build's filters broadcast, a second
        task applying them to the probe rows and sending those its bits select."""
        k = key(wt) if k is None else k
        p = pi.ScanPlan(ndpu=self.count)
        first = p.bloom_apply(probe_oid, [k], FILTER_BITS, hashfns, filt_relid=FILTER_REL, filt_strg=pi.STRG_NETWORK,
                              bv_relid=BITS_REL, tile_rows=TILE, out_strg=pi.STRG_DMEM)
        send = p.send_result([(probe_oid, [pi.ResultCol(1, 32)])], out_relid=OUT_REL, tile_rows=TILE,
                             gather_by=BITS_REL)
        p.task([first, send], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
               op_strg=pi.STRG_NETWORK, version=1, sched=pi.SCHED_INTERLEAVED)
        build = p.bloom_build(build_oid, [k], FILTER_BITS, hashfns, filt_relid=FILTER_REL, tile_rows=TILE,
                              out_strg=pi.STRG_NETWORK, dest=pi.DEST_BCAST, vbsz=65536)
        p.task([build], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST,
               version=1, sched=pi.SCHED_PHASES)
        # run_plan reads at the snapshot SCN, which the transaction tables need.
        rows = self.run_plan(p) if strict else self.rows_of(p, strict=False)
        return None if rows is None else sorted(r[0] for r in rows)

    def partners(self, build, probe):
        return [r[0] for r in self.ask(f'SELECT id FROM {probe} WHERE EXISTS (SELECT 1 FROM {build} WHERE '
                                       f'{build}.part = {probe}.part AND {build}.code IS NOT DISTINCT FROM '
                                       f'{probe}.code) ORDER BY id')]

    def check_tables(self):
        """The fixture sends what it says: chunks of every layout, with NULLs and without, and
        probe rows with partners in other layouts."""
        for oid, layouts in ((B_OID, B_LAYOUTS), (P_OID, P_LAYOUTS), (PN_OID, PN_LAYOUTS)):
            rows = self.table(oid).rows
            seen = set()
            for at in range(0, len(rows), CHUNK):
                vals = [r[1] for r in rows[at:at + CHUNK]]
                seen.add((next(v.layout for v in vals if v is not None), None in vals))
            self.assertEqual({lay for lay, _ in seen}, set(layouts))
            self.assertEqual({nl for _, nl in seen}, {True, False})
        b = {(r[2], int(r[1])): r[1].layout for r in self.table(B_OID).rows if r[1] is not None}
        self.assertTrue(any(r[1] is not None and b.get((r[2], int(r[1])), r[1].layout) != r[1].layout
                            for r in self.table(P_OID).rows))

    def check_crc32(self):
        """Every probe row with a partner finds its bits, whatever layout either chunk has."""
        cases = [(B_OID, P_OID, 'b', 'p', L['4_2']), (BX_OID, PX_OID, 'b', 'p', L['4_2']),
                 (BN_OID, PN_OID, 'bn', 'pn', L['2_2']), (BNX_OID, PNX_OID, 'bn', 'pn', L['2_1'])]
        for build_oid, probe_oid, build, probe, wt in cases:
            for fns in ([('crc32', 0, 11)], [('crc32', 3, 12), ('crc32', 1, 12)]):
                with self.subTest('crc32', build=build_oid, probe=probe_oid, layout=wt, fns=fns):
                    want = self.partners(build, probe)
                    self.assertGreater(len(want), 100)
                    self.assertLess(len(want), len(self.table(probe_oid).rows) * 3 // 4)
                    got = self.gathered(build_oid, probe_oid, wt, fns)
                    self.assertEqual(sorted(set(want) - set(got)), [], 'probe rows with a partner dropped')
                    # The filter drops the rows without a partner but a few.
                    self.assertLess(len(got) - len(want), len(want) // 4)

    def check_mod(self):
        """Codes below the filter's size under MOD: the rows sent are the semi-join's."""
        for build_oid, probe_oid in ((BN_OID, PN_OID), (BNX_OID, PNX_OID)):
            for fns in ([('mod',)], [('mod',), ('crc32', 0, 11)]):
                with self.subTest('mod', build=build_oid, probe=probe_oid, fns=fns):
                    want = self.partners('bn', 'pn')
                    got = self.gathered(build_oid, probe_oid, L['2_2'], fns)
                    self.assertEqual(got, want)

    def check_builds_without_rows(self):
        """Keyed on part, every probe row has a partner. The nodes without rows build no filter:
        before, each sent an empty one under partition 0's number, which the apply took for
        partition 0's and dropped its rows."""
        want = [r[0] for r in self.ask('SELECT id FROM p WHERE part IN (SELECT part FROM b) ORDER BY id')]
        self.assertEqual(len(want), len(self.table(P_OID).rows))
        for fns in ([('crc32', 0, 11)], [('mod',)]):
            with self.subTest('builds without rows', fns=fns):
                self.assertEqual(self.gathered(B_OID, P_OID, None, fns, k=pi.ResultCol(3, 32)), want)

    def check_padded_strings(self):
        """Padded-string keys hash through their collation's weight strings, whatever the
        length width and slot size of either side's chunk. Before, every padded key was refused."""
        want = self.partners('bs', 'ps')
        self.assertLess(len(want), len(self.table(PS_OID).rows) * 3 // 4)
        for lw, mw in ((2, 14), (1, 30), (4, 20)):
            with self.subTest('padded strings', length_width=lw, slot=mw):
                got = self.gathered(BS_OID, PS_OID, None, [('crc32', 0, 11)],
                                    k=pi.ResultCol(2, 8 * (lw + mw), True, padded=True))
                self.assertEqual(sorted(set(want) - set(got)), [], 'probe rows with a partner dropped')
                self.assertLess(len(got) - len(want), len(want) // 4)

    def check_unfit(self):
        """w's 4_2 code 70000 planned in 2_1: ERROR with a log line, no rows dropped silently."""
        for fns in ([('crc32', 0, 11)], [('mod',)]):
            with self.subTest('unfit', fns=fns):
                self.refusals = []
                wt = L['2_1'] if fns[0][0] == 'crc32' else L['2_2']
                self.assertIsNone(self.gathered(W_OID, W_OID, wt, fns, strict=False))
                self.assertTrue(any('dictionary record' in why for _, why in self.refusals), self.refusals)


if __name__ == '__main__':
    unittest.main()
