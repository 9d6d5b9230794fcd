"""MIN and MAX without grouping of a VARCHAR column declared NOT NULL, kept as a result the plan
declares NOT NULL as well as one it lets be NULL, against DuckDB, on one node of one core, one of
four cores and three nodes.

A string minimum holds no value until its first row. Before, a result declared NOT NULL started
as the length its tile held, an empty string, which no row beat: MIN answered '' with status OK.

The table t (id, s) holds strings of 1 to 12 bytes, never empty, in chunks whose length entries
are 1, 2, 4 or 8 bytes wide, picked chunk by chunk; table p holds the same strings as padded
slots of a form picked chunk by chunk. The aggregates run in one stage, per core then once, and
per core of every node then once on node 1. Over no rows a nullable result is NULL, and one
declared NOT NULL, which cannot be, ends OK with the empty string (before, the send refused its
NULL length with an ERROR; a padded one answered NULL, its slot's all-ones length).
"""

import random
import unittest

import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
from group_sums import signed
from key_forms import GENERAL_CI, MAXS, Lengths, Padded, whole_chunks
import host_client as hc

VAR_OID, PAD_OID, EMPTY_OID, EMPTY_PAD_OID = 5971, 5972, 5973, 5974
CHUNK = 60
PART_REL, FIN_REL, NET_REL = 824, 825, 826
# Lower-case letters only: utf8mb4_general_ci orders them as DuckDB orders their bytes.
WORDS = ['m', 'hello', 'b', 'zz', 'abc', 'q', 'mm', 'ab', 'zzzzzzzzzzzz', 'aa', 'x']


def make_rows():
    rng = random.Random(5971)
    return [(i, rng.choice(WORDS)) for i in range(7 * CHUNK)]


def forms(kind, nullable):
    """The argument's column and the result's encoding and column."""
    padded = kind == 'pvar'
    width = 8 * (MAXS + pi.PVAR_LENGTH_BYTES) if padded else 8 * MAXS
    arg = Enc(kind, maxw=MAXS, charset=GENERAL_CI)
    res = Enc(kind, maxw=MAXS, nulls=nullable, charset=GENERAL_CI)
    col = pi.ResultCol(2, width, False, varlen=not padded, padded=padded, enc=arg)
    out = pi.ResultCol(0, width, nullable, varlen=not padded, padded=padded, enc=res)
    return col, res, out


def plan(shape, kind, nullable, oid, ndpu):
    col, res, out = forms(kind, nullable)
    in_cols = [pi.ResultCol(1, 64), col]
    aggs = [(pi.AGG_MN, 2, nullable, res), (pi.AGG_MX, 2, nullable, res), (pi.AGG_CO, 2, False)]
    final = [(pi.AGG_MN, 1, nullable, res), (pi.AGG_MX, 2, nullable, res), (pi.AGG_SM, 3, True)]
    cols = qf.renumbered([out, out, pi.ResultCol(0, 64, True)])
    p = pi.ScanPlan(ndpu=ndpu) if shape == 'gathered' else pi.ExprPlan()
    send = p.send_result([(FIN_REL, cols)], is_base=0, vbsz=4096)
    if shape == 'one stage':
        p.task([send], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([p.scalar_aggregation(oid, in_cols, aggs, out_relid=FIN_REL)], gran=pi.GRAN_CHUNK,
               ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
        return p
    gathered = shape == 'gathered'
    fin = p.scalar_aggregation(NET_REL if gathered else PART_REL, cols, final, out_relid=FIN_REL, is_base=0,
                               idx=1, nftags=2, **(dict(in_strg=pi.STRG_NETWORK) if gathered else {}))
    part = p.scalar_aggregation(oid, in_cols, aggs, out_relid=PART_REL, idx=0, nftags=2)
    one = dict(sdop=pi.SDOP_ONE_DPU) if gathered else {}
    p.task([send], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK, **one)
    if gathered:
        ship = p.send_result([(PART_REL, cols)], out_relid=NET_REL, dest=pi.DEST_UCAST, is_base=0, vbsz=4096)
        p.task([fin], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
               op_strg=pi.STRG_DRAM, **one)
        p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK,
               op_dest=pi.DEST_UCAST)
    else:
        p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def folded(rows):
    """The nodes' rows (min, max, count) folded as the host folds them."""
    got = None
    for lo, hi, n in rows:
        row = (lo.decode(), hi.decode(), signed(n))
        got = row if got is None else (min(got[0], row[0]), max(got[1], row[1]), got[2] + row[2])
    return got


class StringExtremesNotNullTest(qf.ThreeLayouts, qf.QueryCase):
    FIRST_QID = 9990

    @classmethod
    def tables(cls):
        sql = [orc.Column('id', 'BIGINT'), orc.Column('s', 'VARCHAR')]
        return [qf.Table(name, oid, [hc.IntegerColumn(8), loader], sql, make_rows(), rows_per_chunk=CHUNK,
                         split=whole_chunks(CHUNK))
                for name, oid, loader in (('t', VAR_OID, Lengths(GENERAL_CI)), (None, PAD_OID, Padded(GENERAL_CI)))] + \
            [qf.Table(None, oid, [hc.IntegerColumn(8), loader], sql, [])
             for oid, loader in ((EMPTY_OID, Lengths(GENERAL_CI)), (EMPTY_PAD_OID, Padded(GENERAL_CI)))]

    def checks(self, count):
        def check(shape, kind, oid, nullable):
            def run():
                want = self.ask('SELECT min(s), max(s), count(s) FROM t', ['str', 'str', 'int'])
                rows = self.run_plan(plan(shape, kind, nullable, oid, count))
                self.assertEqual([folded(rows)], want, rows)
            run.__name__ = f'{shape}, {kind}, result {"nullable" if nullable else "NOT NULL"}'
            return run
        def check_empty(shape, kind, oid, nullable):
            def run():
                rows = self.run_plan(plan(shape, kind, nullable, oid, count))
                nothing = None if nullable else b''
                self.assertEqual(sorted(set((lo, hi, n or 0) for lo, hi, n in rows)), [(nothing, nothing, 0)])
            run.__name__ = f'{shape}, {kind} over no rows, result {"nullable" if nullable else "NOT NULL"}'
            return run
        shapes = ('one stage', 'per core then once', 'gathered')
        return [check(shape, kind, oid, nullable) for shape in shapes
                for kind, oid in (('var', VAR_OID), ('pvar', PAD_OID)) for nullable in (False, True)] + \
            [check_empty(shape, kind, oid, nullable) for shape in shapes
             for kind, oid in (('var', EMPTY_OID), ('pvar', EMPTY_PAD_OID)) for nullable in (False, True)]


if __name__ == '__main__':
    unittest.main()
