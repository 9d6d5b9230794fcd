"""Operators reading the rows a filter's bits select (gathered tiles), against DuckDB.

A filter of a task hands its bits to the next operator, whose reader copies the selected rows
into tiles of their own: every column's values, its NULL bits and its string lengths must come
along row for row. Over a table whose nullable columns put NULLs on the first and last rows of
tiles, fill whole chunks with them or hold none, and whose key column comes in chunks of 1, 2, 4
and 8 bytes with and without NULL bits, the gathered rows go through a software partitioning and
a group-by; each must end OK with DuckDB's rows. The group-by's rows of keys that find no bucket
are sent to the host, or spilled into an overflow relation that the task's input reads on into
after its own chunks (by partitions and by chunk windows): those rows were selected when first
read, and the filter's bits, which describe the input's windows, must not select them again.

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
import expr_values as ev

OID = 4991
BITS_REL, SPLIT_REL, HT_REL, SPILL_REL = 790, 781, 782, 783
TILE = 256
CHUNK = 300
VB_SIZE = 8192
# Per chunk in turn: the width in bytes the key's values need and whether it has NULLs (its NULL
# bits); and the NULLs of v: 'edges' (the first and last rows of every tile and some others),
# 'all', None (no NULL bits). A host sends each chunk in the narrowest width and flags NULLs
# chunk by chunk.
KEY_KINDS = [(1, True), (8, False), (2, True), (4, False), (8, True), (1, False), (4, True), (2, False)]
# Per width, the keys of its chunks: those of 1 byte, or 20 of either sign that the width holds
# and the next narrower one does not.
KEYS = {1: list(range(-100, 101))}
KEYS.update({w: [sign * (lo + step * k) for k in range(20) for sign in (1, -1)]
             for w, lo, step in ((2, 200, 1500), (4, 40000, 10**8), (8, 2**40, 7919))})
V_KINDS = ['edges', None, 'all', 'edges', None, 'edges', 'all', None]
NPARTS = 2
CHUNKS = len(KEY_KINDS)     # per partition
STRINGS = ['', 'a', 'xyz', 'hello world', 'Été', 'zz']


def make_rows():
    """(id, k, v, s, part): k NULL in a sixth of the rows of chunks with NULL bits; v as its
    chunk's kind says; s NULL in a fifth of the rows."""
    rng = random.Random(11)
    rows = []
    for part in range(NPARTS):
        for c in range(CHUNKS):
            knulls = KEY_KINDS[c][1]
            vkind = V_KINDS[c]
            for i in range(CHUNK):
                keys = KEYS[KEY_KINDS[c][0]]
                k = None if knulls and (i == 0 or i == CHUNK - 1 or rng.random() < 0.17) else rng.choice(keys)
                if vkind == 'all':
                    v = None
                elif vkind == 'edges' and (i % TILE in (0, TILE - 1) or i == CHUNK - 1 or rng.random() < 0.2):
                    v = None
                else:
                    v = rng.randint(-2**31 + 1, 2**31 - 1)
                s = None if rng.random() < 0.2 else rng.choice(STRINGS)
                rows.append((len(rows), k, v, s, part))
    return rows


ID, K, V, S = (pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 32, nullable=True),
               pi.ResultCol(4, 8 * 12, nullable=True, varlen=True))
PRED_SQL = 'id % 7 <> 3 AND id % 11 <> 0'


def predicate():
    """id % 7 <> 3 AND id % 11 <> 0: most rows of a tile, never a whole chunk."""
    idc = ECol(1, Enc('int', 4))
    mod = lambda m: ENode(pi.OPT_MOD, [idc, ev.k_int(m)], Enc('int', 4))
    return ENode(pi.OPT_AND, [ENode(pi.OPT_NE, [mod(7), ev.k_int(3)], Enc('bv')),
                              ENode(pi.OPT_NE, [mod(11), ev.k_int(0)], Enc('bv'))], Enc('bv'))


def filtered(p):
    return p.filter(OID, [ECol(1, Enc('int', 4))], predicate(), out_relid=BITS_REL)


def split_plan(cols):
    """The selected rows split on k into 4 partitions of a DRAM relation, then sent."""
    p = pi.ExprPlan()
    s = p.send_result([(SPLIT_REL, qf.renumbered(cols))], is_base=0, vbsz=VB_SIZE, tile_rows=TILE)
    f = filtered(p)
    split = p.software_partition((OID, cols), [1], 4, out_relid=SPLIT_REL, nbits=2, tile_rows=TILE,
                                 gather_by=BITS_REL)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f, split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


GBY_AGGS = [(pi.AGG_SM, 3, True), (pi.AGG_CO, 3, False), (pi.AGG_CO, 1, False)]
HT_COLS = [pi.ResultCol(1, 64, nullable=True)] + [pi.ResultCol(i + 2, 64, nullable=n) for i, (_, _, n) in
                                                  enumerate(GBY_AGGS)]
GBY_IN = [K, pi.ResultCol(3, 64, nullable=True), ID]
HT_OUT, SPILL_OUT = 900, 901


def group_by_plan(buckets, regroup, gran):
    """SELECT k, sum(v), count(v), count(id) WHERE pred GROUP BY k, a table per partition to
    the host; the rows of keys that find no bucket grouped again by the node (regroup: the task's
    input, read by gran, reads on into them) or sent to the host as they are."""
    p = pi.ExprPlan()
    sends = [p.send_result([(HT_REL, HT_COLS)], out_relid=HT_OUT, is_base=0)]
    if not regroup:
        sends.append(p.send_result([(SPILL_REL, qf.renumbered(GBY_IN))], out_relid=SPILL_OUT, is_base=0))
    f = filtered(p)
    g = p.group_by(OID, GBY_IN, [2], GBY_AGGS, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, overflow=regroup,
                   spill_rows=64, gather_by=BITS_REL)
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f, g], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class GatheredOperators(qf.QueryCase):
    CORES = 2

    @classmethod
    def tables(cls):
        sql = [orc.Column('id', 'INTEGER'), orc.Column('k', 'BIGINT'), orc.Column('v', 'INTEGER'),
               orc.Column('s', 'VARCHAR'), orc.Column('part', 'INTEGER')]
        by_part = qf.by_partition(lambda r: r[-1], {1: [range(NPARTS)]})
        columns = [hc.IntegerColumn(4), qf.Narrowest((1, 2, 4, 8)),
                   qf.PerChunk(lambda nulls: hc.IntegerColumn(4, nullable=nulls)), hc.VarcharColumn(12, nullable=True),
                   hc.IntegerColumn(4)]
        return [qf.Table('g', OID, columns, sql, make_rows(), split=by_part, rows_per_chunk=CHUNK,
                         vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def test_split(self):
        for cols, names in (([ID, K, V], 'id, k, v'), ([ID, K, V, S], 'id, k, v, s')):
            with self.subTest(cols=names):
                self.assert_query(split_plan(cols), f'SELECT {names} FROM g WHERE {PRED_SQL}',
                                  ['int', 'int', 'int', 'str'][:len(cols)], convert=qf.as_text)

    def test_group_by(self):
        # Every selected row counts once: in the table, or spilled and grouped again or sent.
        want = self.ask(f'SELECT k, sum(v), count(v), count(id) FROM g WHERE {PRED_SQL} GROUP BY k')
        cases = [(buckets, regroup, gran) for buckets in (1024, 16) for regroup in (True, False)
                 for gran in (pi.GRAN_PART, pi.GRAN_CHUNK)]
        for buckets, regroup, gran in cases:
            with self.subTest(buckets=buckets, regroup=regroup, gran=gran):
                got = self.run_plan(group_by_plan(buckets, regroup, gran))
                # Spilled rows (k, v, id) as groups of one row; one table per partition.
                got = [r if len(r) == 4 else (r[0], r[1], int(r[1] is not None), 1) for r in got]
                qf.assert_same_rows(self, qf.summed_groups(got), want, 'gathered group-by')


if __name__ == '__main__':
    unittest.main()
