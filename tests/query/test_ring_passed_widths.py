"""Group-bys and top-ks reading an expression's DMEM ring in their task, over integer and code
columns the expression passes on whose chunks come in other widths, against DuckDB.

A host sends each chunk of an integer column in the narrowest width that holds its values and
flags NULLs only in the chunks that hold one, so one BIGINT column comes as chunks of 1, 2, 4 and
8 bytes. An expression passing such a column on into a ring writes it at the width its output
column is planned with: the ring's reader (a group-by keyed on it or summing it, a top-k ordering
by it) takes the tiles as they are written, its kernels and its hash table chosen for one width.
The table r has two partitions of four chunks; b (BIGINT) and s (SMALLINT) hold NULLs in some
chunks only, c (BIGINT) none, and b, s and c repeat their values so that groups span chunks of
every width (8-byte values below 2**46, so that sums fit); d holds dictionary codes of 1, 2 or 4
bytes by chunk, a NULL's record holding a code of other rows, NULLs in every other chunk. Each query must end OK with
DuckDB's rows.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
import topk_queries as tq
from expr_values import k_int
from key_forms import Codes

OID = 5991
CHUNK = 150
# Per column, per partition: the widths of its chunks in turn, and which of them hold NULLs.
WIDTHS = {'b': [(1, 8, 2, 4), (8, 4, 1, 2)], 'c': [(4, 1, 8, 2), (2, 8, 4, 1)], 's': [(2, 1, 1, 2), (1, 2, 2, 1)]}
NULLS = {'b': [(True, False, False, True), (False, True, True, False)],
         's': [(False, True, False, True), (True, False, True, False)]}
# Values by the narrowest width that holds them: a chunk of width w draws from every band up to
# w and starts with one of its own.
BANDS = {1: [-100, -3, 0, 7, 42, 127], 2: [-32768, -1000, 300, 30000], 4: [-2**31, -70000, 65536, 2**31 - 1],
         8: [-2**45, -2**40, 2**33, 2**44 + 9]}
CODES = [1, 2, 3, 7, 100, 200, 254]
NAMES = ('id', 'b', 'c', 's', 'd')
D_ENC = Enc('dict', 4, nulls=True, dictwt=hc.DICTWT_4_0)
ENC = {'id': Enc('int', 4), 'b': Enc('int', 8, nulls=True), 'c': Enc('int', 8), 's': Enc('int', 2, nulls=True),
       'd': D_ENC}
RING = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, True), pi.ResultCol(3, 64), pi.ResultCol(4, 16, True),
        pi.ResultCol(5, 32, True, enc=D_ENC)]
COLID = {n: i + 1 for i, n in enumerate(NAMES)}
EXPR_REL, HT_REL, SPILL_REL, HT_OUT, SPILL_OUT, INTER_REL = 770, 771, 772, 905, 906, 777


def make_rows(seed=17):
    rng = random.Random(seed)
    rows = []
    for part in range(2):
        for chunk in range(4):
            for i in range(CHUNK):
                row = [len(rows)]
                for n in ('b', 'c', 's'):
                    w = WIDTHS[n][part][chunk]
                    null = n in NULLS and NULLS[n][part][chunk] and (i == 1 or i > 1 and rng.random() < 0.2)
                    pool = [v for band, vs in BANDS.items() if band <= w for v in vs]
                    row.append(None if null else BANDS[w][0] if i == 0 else rng.choice(pool))
                row.append(None if i % 7 == 3 and chunk % 2 else rng.choice(CODES))
                rows.append(tuple(row) + (part,))
    return rows


def ecol(name):
    return ECol(COLID[name], ENC[name])


def ring_expression(p, first=None):
    """An expression of every core over r into the ring: id, b, c and s passed on (b as b + 0
    first, read at the plan's width as an operand, when first says so)."""
    outs = [ecol(n) for n in NAMES]
    if first == 'b + 0':
        outs[1] = ENode(pi.OPT_ADD, [ecol('b'), k_int(0, 8)], ENC['b'])
    return p.expression(OID, [ecol(n) for n in NAMES], outs, out_relid=EXPR_REL, out_strg=pi.STRG_DMEM,
                        tile_rows=256, cnkv=256, n_tiles=2)


# A group-by's aggregates over the ring's columns, their SQL and how two partial results fold.
AGGS = [(pi.AGG_SM, 'c', 'sum', lambda x, y: x + y), (pi.AGG_MN, 's', 'min', min), (pi.AGG_MX, 'b', 'max', max),
        (pi.AGG_CO, 's', 'count', lambda x, y: x + y), (pi.AGG_CO, 'id', 'count', lambda x, y: x + y)]


def ring_group_by(key, buckets, bits, hash_fn, first=None):
    """SELECT key, sum(c), min(s), max(b), count(s), count(id) FROM r GROUP BY key: the group-by reads the
    ring in the expression's task; its table and the rows it spilled go to the host."""
    p = pi.ExprPlan()
    aggs = [(op, COLID[n], True, pi.ResultCol(k + 2, 64, True)) for k, (op, n, _, _) in enumerate(AGGS)]
    ht_cols = [pi.ResultCol(1, 64, True)] + [a[3] for a in aggs]
    s_ht = p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0, vbsz=4096)
    s_sp = p.send_result([(SPILL_REL, RING)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)
    e = ring_expression(p, first)
    g = p.group_by(EXPR_REL, RING, [COLID[key]], aggs, buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, radix=(0, bits), hash_fn=hash_fn, op_tiles=1, tile_rows=256, n_tiles=2,
                   cnkv=256, in_strg=pi.STRG_DMEM, is_base=0)
    p.task([s_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([s_sp], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e, g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def ring_top_k(keys, k):
    """A top-k of every core over the ring (no local merge), then one over their rows."""
    p = pi.ExprPlan()
    final = p.top_k((INTER_REL, RING), keys, k, is_base=0)
    e = ring_expression(p)
    per_core = p.top_k((EXPR_REL, RING), keys, k, out_relid=INTER_REL, out_strg=pi.STRG_DRAM, merge=0,
                       in_strg=pi.STRG_DMEM, is_base=0)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e, per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class RingPassedWidthsTest(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        sql = [orc.Column('id', 'INTEGER'), orc.Column('b', 'BIGINT'), orc.Column('c', 'BIGINT'),
               orc.Column('s', 'SMALLINT'), orc.Column('d', 'INTEGER'), orc.Column('part', 'INTEGER')]
        rows = make_rows()
        part_of = {r[0]: r[5] for r in rows}
        split = qf.by_partition(lambda r: part_of[r[0]], {1: [range(2)]})
        loaders = [hc.IntegerColumn(4), qf.Narrowest((1, 2, 4, 8)), qf.Narrowest((1, 2, 4, 8)), qf.Narrowest((1, 2)), Codes()]
        return [qf.Table('r', OID, loaders, sql, [r[:5] for r in rows], sql_rows=rows, split=split,
                         rows_per_chunk=CHUNK)]

    def test_group_by_keyed_on_a_passed_column(self):
        self.start_nodes(1)
        position = {n: COLID[n] - 1 for n in NAMES}
        for key, first in (('b', None), ('s', None), ('c', None), ('b', 'b + 0')):
            want = self.ask(f"SELECT {key}, " + ', '.join(f'{f}({n})' for _, n, f, _ in AGGS) + f" FROM r GROUP BY {key}")
            for buckets, bits, fn in ((4096, 12, pi.HASH_CRC32), (16, 4, pi.HASH_WYHASH64)):
                with self.subTest(key=key, first=first, buckets=buckets):
                    groups = {}
                    for row in self.run_plan(ring_group_by(key, buckets, bits, fn, first)):
                        if len(row) == len(RING):
                            # A spilled row: its own aggregates.
                            row = (row[position[key]],) + tuple(row[position[n]] for _, n, _, _ in AGGS[:3]) + (
                                int(row[position['s']] is not None), 1)
                        if row[0] not in groups:
                            groups[row[0]] = list(row[1:])
                            continue
                        held = groups[row[0]]
                        for i, (_, _, _, fold) in enumerate(AGGS):
                            x, y = held[i], row[1 + i]
                            held[i] = y if x is None else x if y is None else fold(x, y)
                    qf.assert_same_rows(self, [(k,) + tuple(v) for k, v in groups.items()], want, f'group by {key}')

    def test_top_k_ordered_by_a_passed_column(self):
        self.start_nodes(1)
        nnull = {n: self.ask(f'SELECT count(*) - count({n}) FROM r')[0][0] for n in ('b', 's')}
        for order, keys, k in (('b ASC NULLS FIRST, id', [(1, tq.MIN), (0, tq.MIN)], nnull['b'] + 30),
                               ('b DESC NULLS LAST, id', [(1, tq.MAX), (0, tq.MIN)], 40),
                               ('c, id', [(2, tq.MIN), (0, tq.MIN)], 35),
                               ('s DESC NULLS LAST, c DESC, id', [(3, tq.MAX), (2, tq.MAX), (0, tq.MIN)], 45),
                               ('d NULLS FIRST, id', [(4, tq.MIN), (0, tq.MIN)], 160)):
            with self.subTest(order=order, k=k):
                got = self.run_plan(ring_top_k(keys, k))
                self.assertEqual(got, self.ask(f'SELECT id, b, c, s, d FROM r ORDER BY {order} LIMIT {k}'))


if __name__ == '__main__':
    unittest.main()
