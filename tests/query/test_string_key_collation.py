"""String keys of the join, the software partitioning, the top-k and MIN/MAX under the collation
the plan names for their column, when the column's chunks name another.

The plan reads k as utf8mb4_general_ci (45: ASCII case folded, trailing spaces do not count).
Each table t(id, k, v) holds its rows in chunks of 40 whose headers name 45, or utf8mb4_bin
(46: exact) in every chunk, or 46 in the second chunk alone. A reader that took the chunk's
collation would split 'b' and 'B ' into two partitions, miss their join, order 'Bd' before
'a' and call 'B ' the least key. The node must answer under the plan's collation or
refuse the query (ERROR and a line), never answer OK under the chunk's; chunks that name the
plan's collation must be answered, on one node and on two. The answers are checked against a
Python model of general_ci over ASCII letters and spaces.
"""

import random
import unittest

import host_client as hc
import join_exchange_plans as jx
import join_kinds as jk
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
from group_sums import signed
import topk_queries as tq
from key_forms import GENERAL_CI, MAXS, whole_chunks

UTF8MB4_BIN = 46
CHUNK = 40
# No key begins with an upper-case A nor with a lower-case z: the least key under general_ci
# ('a') and the greatest ('Z') are not the least and greatest bytes ('B ', 'yy').
WORDS = ['abc', 'abd', 'ab c', 'a', 'b', 'B ', 'Bd', 'bD', 'Q', 'q', 'y', 'yy', 'YY ', 'Z']
SPLIT_B, SPLIT_P = 818, 819
GBY_HT, GBY_SPILL, GBY_HT_OUT, GBY_SPILL_OUT = 821, 822, 912, 913
KEY = pi.ResultCol(2, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True)
COLS = [pi.ResultCol(1, 32), KEY, pi.ResultCol(3, 32)]
P_ENC = Enc('pvar', maxw=MAXS, nulls=True)
# The build side always names the plan's collation; each probe table its own way.
BUILD = 5951
PROBES = {5952: ('every chunk general_ci', GENERAL_CI, GENERAL_CI),
          5953: ('every chunk utf8mb4_bin', UTF8MB4_BIN, UTF8MB4_BIN),
          5954: ('the second chunk alone utf8mb4_bin', GENERAL_CI, UTF8MB4_BIN)}


def general_ci(s):
    """What general_ci compares of an ASCII string of letters and spaces."""
    return None if s is None else s.rstrip(' ').upper()


def make_rows(seed, n, id_base):
    rng = random.Random(seed)
    return [(id_base + i, None if rng.random() < 0.08 else rng.choice(WORDS), rng.randrange(-99, 99))
            for i in range(n)]


class ByChunk:
    """A loader column of one chunk's keys: collation `marked` for the chunk that holds the row
    spelt MARKED, `first` for the others."""
    MARKED = 'AB C '

    def __init__(self, first, marked):
        self.first, self.marked = first, marked

    def vector(self, values, vb_size):
        cs = self.marked if self.MARKED in values else self.first
        return hc.PaddedColumn(MAXS, nullable=True, charset_id=cs).vector(values, vb_size)


def probe_rows(seed):
    rows = make_rows(seed, 5 * CHUNK, 10**5)
    rows[CHUNK] = (rows[CHUNK][0], ByChunk.MARKED, rows[CHUNK][2])   # the second chunk's first row
    return rows


def as_compared(rows):
    return [(r[0], general_ci(r[1]), r[2]) for r in rows]


def top_k_plan(oid, direction, k, inter_rel=820):
    """ORDER BY k, id LIMIT k: a top-k per core into inter_rel, then the final one over it."""
    p = pi.ScanPlan()
    keys = [(1, direction), (0, tq.MIN)]
    final = p.top_k((inter_rel, COLS), keys, k, is_base=0)
    per_core = p.top_k((oid, COLS), keys, k, out_relid=inter_rel, out_strg=pi.STRG_DRAM, merge=0)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


MIN_MAX = [(pi.AGG_MN, 2, True, P_ENC), (pi.AGG_MX, 2, True, P_ENC)]
MIN_MAX_COLS = [pi.ResultCol(1, P_ENC.bits(), True, enc=P_ENC), pi.ResultCol(2, P_ENC.bits(), True, enc=P_ENC)]


class StringKeyCollationCase(qf.RefusableCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        def table(oid, column, rows):
            return qf.Table(None, oid, [hc.IntegerColumn(4), column, hc.IntegerColumn(4)], [], rows,
                            rows_per_chunk=CHUNK, split=whole_chunks(CHUNK))
        out = [table(BUILD, ByChunk(GENERAL_CI, GENERAL_CI), make_rows(1, 4 * CHUNK, 0))]
        out += [table(oid, ByChunk(first, marked), probe_rows(oid)) for oid, (_, first, marked) in PROBES.items()]
        return out

    def answered(self, oid, plan, check, packets=False):
        """Runs plan on every node; a probe table whose chunks all name the plan's collation must be
        answered, and check(rows) (check(packets) with packets) must hold of every answer."""
        _, first, marked = PROBES[oid]
        planned = first == marked == GENERAL_CI
        rows = (self.packets_of if packets else self.rows_of)(plan, strict=planned)
        if rows is not None:
            check(rows)
        elif not planned:
            self.assertTrue(self.refusals, 'refused without a reason')
            self.assertIn('collation', self.refusals[-1][1])

    def joins(self, make_plan, kinds, cut=None, sides=('probe',)):
        """make_plan(build oid, probe oid, join kwargs): each table of PROBES joined as the probe
        side to BUILD, and as the build side when sides names it; the rows cut to their first cut
        cells."""
        for oid, (what, _, _) in PROBES.items():
            for side in sides:
                b, p = (BUILD, oid) if side == 'probe' else (oid, BUILD)
                build, probe = as_compared(self.table(b).rows), as_compared(self.table(p).rows)
                for kind, kw, want in jk.joined(build, probe):
                    if kind not in kinds:
                        continue
                    want = [r[:cut] for r in want]
                    with self.subTest(f'{what} as the {side} side', join=kind):
                        self.assertGreater(len(want), 50)
                        self.answered(oid, make_plan(b, p, kw),
                                      lambda got, want=want, kind=kind: qf.assert_same_rows(self, got, want, kind))


class SingleNodeTest(StringKeyCollationCase):

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_split_joins_meet_keys_the_plans_collation_calls_equal(self):
        def plan(b, p, kw):
            return jk.split_join(b, p, COLS, 4, 2, 256, 4, split_rels=(SPLIT_B, SPLIT_P), **kw)
        self.joins(plan, ('inner', 'outer type 1', 'semi join, build type 0'))

    def test_joins_of_whole_partitions_meet_keys_the_plans_collation_calls_equal(self):
        # Both sides read as stored (one partition each), no split before the build and probe.
        def plan(b, p, kw):
            q = pi.ScanPlan()
            build = q.join_build(b, COLS, [2], planned_rows=256, bucket_bits=6, buckets=64)
            probe = q.join_probe(p, COLS, [(2, 2)], bucket_bits=6, buckets=64, **kw)
            q.task([build, probe], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2,
                   ip_strg=(pi.STRG_DRAM, pi.STRG_DRAM), op_strg=pi.STRG_NETWORK, version=2)
            return q
        self.joins(plan, ('inner', 'outer type 1', 'semi join, build type 0'), sides=('probe', 'build'))

    def test_top_k_orders_under_the_plans_collation(self):
        for oid, (what, _, _) in PROBES.items():
            rows = self.table(oid).rows
            for direction, name in ((tq.MIN, 'ascending'), (tq.MAX, 'descending')):
                keyed = sorted((general_ci(r[1]), r[0]) for r in rows if r[1] is not None)
                if direction == tq.MAX:
                    keyed.sort(key=lambda x: x[0], reverse=True)   # stable: ids ascending within a key
                for k in (7, 60):
                    with self.subTest(probe=what, order=name, k=k):
                        def check(got):
                            self.assertEqual(len(got), k)
                            got_keys = [general_ci(r[1].decode()) for r in got if r[1] is not None]
                            self.assertEqual(got_keys, [key for key, _ in keyed][:len(got_keys)])
                            self.assertEqual([r[0] for r in got if r[1] is not None],
                                             [i for _, i in keyed][:len(got_keys)])
                        self.answered(oid, top_k_plan(oid, direction, k), check)

    def test_min_and_max_under_the_plans_collation(self):
        for oid, (what, _, _) in PROBES.items():
            keys = [general_ci(r[1]) for r in self.table(oid).rows if r[1] is not None]
            with self.subTest(probe=what):
                def check(got):
                    self.assertEqual(len(got), 1)
                    self.assertEqual([general_ci(c.decode()) for c in got[0]], [min(keys), max(keys)])
                self.answered(oid, qf.two_stage_aggregation_plan(oid, COLS, MIN_MAX, MIN_MAX_COLS), check)


class OneCoreTest(StringKeyCollationCase):
    CORES = 1

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_group_by_groups_keys_the_plans_collation_calls_equal(self):
        # GROUP BY k: COUNT(v), SUM(v) into one table, read chunk by chunk: the spellings of a key
        # in a chunk of the other collation would hash into groups of their own.
        def plan(oid):
            ht_cols = [pi.ResultCol(1, KEY.width, True, padded=True), pi.ResultCol(2, 64),
                       pi.ResultCol(3, 64, nullable=True)]
            p = pi.ScanPlan()
            send_spill = p.send_result([(GBY_SPILL, COLS)], out_relid=GBY_SPILL_OUT, is_base=0)
            send_ht = p.send_result([(GBY_HT, ht_cols)], out_relid=GBY_HT_OUT, is_base=0)
            gby = p.group_by(oid, COLS, [2], [(pi.AGG_CO, 3, False), (pi.AGG_SM, 3, True)], 1024,
                             ht_relid=GBY_HT, spill_relid=GBY_SPILL, collation=GENERAL_CI)
            p.task([send_spill], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
            p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
            p.task([gby], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
            return p

        def add(groups, key, count, total):
            c, t = groups.get(key, (0, 0))
            groups[key] = (c + count, t + total)

        for oid, (what, _, _) in PROBES.items():
            want = {}
            for _, k, v in self.table(oid).rows:
                add(want, general_ci(k), 1, v)
            with self.subTest(probe=what):
                def check(packets):
                    got = {}
                    for pk in packets:
                        for r in pk.rows:
                            if pk.rel_oid == GBY_HT_OUT:
                                key = general_ci(None if r[0] is None else r[0].decode())
                                self.assertNotIn(key, got, f'two groups for {key!r}')
                                add(got, key, r[1], signed(r[2]))
                    for pk in packets:
                        for r in pk.rows:
                            if pk.rel_oid == GBY_SPILL_OUT:
                                add(got, general_ci(None if r[1] is None else r[1].decode()), 1, r[2])
                    self.assertEqual(got, want)
                self.answered(oid, plan(oid), check, packets=True)


    def test_group_by_extremes_under_the_plans_collation(self):
        # GROUP BY v: MIN(k), MAX(k), the table's rows folded per v with the spilled ones.
        def extreme(colid):
            return pi.ResultCol(colid, KEY.width, True, padded=True)

        def plan(oid):
            aggs = [(pi.AGG_MN, 2, True, extreme(2)), (pi.AGG_MX, 2, True, extreme(3))]
            ht_cols = [pi.ResultCol(1, 32), extreme(2), extreme(3)]
            p = pi.ScanPlan()
            send_spill = p.send_result([(GBY_SPILL, COLS)], out_relid=GBY_SPILL_OUT, is_base=0)
            send_ht = p.send_result([(GBY_HT, ht_cols)], out_relid=GBY_HT_OUT, is_base=0)
            gby = p.group_by(oid, COLS, [3], aggs, 1024, ht_relid=GBY_HT, spill_relid=GBY_SPILL,
                             collation=GENERAL_CI)
            p.task([send_spill], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
            p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
            p.task([gby], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
            return p

        def fold(groups, v, lo, hi):
            old = groups.get(v, (None, None))
            groups[v] = (min((x for x in (old[0], lo) if x is not None), default=None),
                         max((x for x in (old[1], hi) if x is not None), default=None))

        def text(cell):
            return general_ci(None if cell is None else cell.decode())

        for oid, (what, _, _) in PROBES.items():
            want = {}
            for _, k, v in self.table(oid).rows:
                fold(want, v, general_ci(k), general_ci(k))
            with self.subTest(probe=what):
                def check(packets):
                    got = {}
                    for pk in packets:
                        for r in pk.rows:
                            if pk.rel_oid == GBY_HT_OUT:
                                fold(got, r[0], text(r[1]), text(r[2]))
                            elif pk.rel_oid == GBY_SPILL_OUT:
                                fold(got, r[2], text(r[1]), text(r[1]))
                    self.assertEqual(got, want)
                self.answered(oid, plan(oid), check, packets=True)


class TwoNodeTest(StringKeyCollationCase):

    def setUp(self):
        super().setUp()
        self.start_nodes(2)

    def test_exchange_join_sends_equal_keys_to_one_node(self):
        def plan(b, p, kw):
            return jx.exchange_join(2, probe_oid=p, build_oid=b, cols=COLS)
        # The exchange join sends the probe's id, the build's id and its value.
        self.joins(plan, ('inner',), cut=3)


if __name__ == '__main__':
    unittest.main()
