"""A BIGINT SUM that leaves the 64-bit range ends the query with OUT_OF_RANGE on every path that
folds it, and one that stays inside ends OK with the exact sums, checked in Python.

The table ov has one partition of chunks of 256 rows: id, a key k of 8 groups and the value v.
In table OVER_OID group 3 holds, among small values, 43 rows of 2^60 spread through the
partition, so its running sum passes 2^63 (the other groups stay small); OK_OID holds the same
rows with 2^57 in their place, so every sum, the table's too, fits. The sum is folded by a scalar aggregation in one
stage, in two (per core, then once), behind a filter whose bits it reads ungathered, and by a
group-by keyed under CRC-32 (the key its own hash, the key map's pass) and under WYHASH64 (the
bucket-and-key pass), over 64 buckets and over 4 (rows spilled and grouped again).
"""

import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import expr_values as ev
import query_fixture as qf
import group_sums as gs

OVER_OID, OK_OID = 5321, 5322
ROWS = 2048
ROWS_PER_CHUNK = 256
GROUPS = 8
HOT = 3
BIG = {OVER_OID: 2**60, OK_OID: 2**57}
HT_REL, SPILL_REL, OUT_REL, PART_REL, FIN_REL, BITS_REL = 801, 802, 803, 804, 805, 806


def make_rows(big):
    rows = []
    for i in range(ROWS):
        k = i % GROUPS
        v = big if k == HOT and i % 48 == HOT else (i * 37) % 1000 - 500
        rows.append((i, k, v))
    return rows


def rcol(colid, width=64, nullable=False):
    return pi.ResultCol(colid, width, nullable)


IN_COLS = [rcol(1, 32), rcol(2, 32), rcol(3)]
SUMS = [(pi.AGG_SM, 3, True), (pi.AGG_CO, 3, False)]


def scalar_one_stage(oid):
    p = pi.ScanPlan()
    s = p.send_result([(FIN_REL, [rcol(1, nullable=True), rcol(2)])], is_base=0, vbsz=4096)
    f = p.scalar_aggregation(oid, IN_COLS, SUMS, out_relid=FIN_REL)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
    return p


def scalar_two_stages(oid, filtered=False):
    p = pi.ExprPlan()
    cols = [rcol(1, nullable=True), rcol(2, nullable=True)]
    aggs = [SUMS[0]] if filtered else SUMS
    s = p.send_result([(FIN_REL, cols[:len(aggs)])], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(PART_REL, cols[:len(aggs)], qf.final_aggs(aggs), out_relid=FIN_REL, is_base=0,
                               idx=1, nftags=2)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    if filtered:
        # id >= 0: every row selected, the sum reading the column's windows with the bits.
        f = p.filter(oid, [ECol(1, Enc('int', 4))], ENode(pi.OPT_GE, [ECol(1, Enc('int', 4)), ev.k_int(0)],
                                                           Enc('bv')), out_relid=BITS_REL)
        part = p.scalar_aggregation(oid, IN_COLS, aggs, out_relid=PART_REL, idx=0, nftags=2, gather_by=BITS_REL)
        p.task([f, part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    else:
        part = p.scalar_aggregation(oid, IN_COLS, aggs, out_relid=PART_REL, idx=0, nftags=2)
        p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def group_by(oid, hash_fn, buckets):
    p = pi.ScanPlan()
    outs = [rcol(1, 32), rcol(2, nullable=True), rcol(3)]
    send = p.send_result([(HT_REL, outs)], out_relid=OUT_REL, is_base=0)
    gby = p.group_by(oid, IN_COLS, [2], SUMS, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, hash_fn=hash_fn,
                     overflow=True, tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


PLANS = [('scalar, one stage', lambda oid: scalar_one_stage(oid), False),
         ('scalar, per core then once', lambda oid: scalar_two_stages(oid), False),
         ('scalar behind a filter', lambda oid: scalar_two_stages(oid, filtered=True), False),
         ('group-by, CRC-32, 64 buckets', lambda oid: group_by(oid, pi.HASH_CRC32, 64), True),
         ('group-by, WYHASH64, 64 buckets', lambda oid: group_by(oid, pi.HASH_WYHASH64, 64), True),
         ('group-by, CRC-32, 4 buckets', lambda oid: group_by(oid, pi.HASH_CRC32, 4), True),
         ('group-by, WYHASH64, 4 buckets', lambda oid: group_by(oid, pi.HASH_WYHASH64, 4), True)]


class SumOverflowStatusTest(qf.QueryCase):
    CORES = 4
    FIRST_QID = 9600

    @classmethod
    def tables(cls):
        columns = [hc.IntegerColumn(4), hc.IntegerColumn(4), hc.IntegerColumn(8)]
        return [qf.Table(None, oid, columns, [], make_rows(BIG[oid]), rows_per_chunk=ROWS_PER_CHUNK)
                for oid in (OVER_OID, OK_OID)]

    def test_sums_past_the_range_end_out_of_range(self):
        self.start_nodes(1)
        rows = make_rows(BIG[OK_OID])
        by_key = {k: (sum(r[2] for r in rows if r[1] == k), sum(1 for r in rows if r[1] == k)) for k in range(GROUPS)}
        total = sum(r[2] for r in rows)
        for name, make, grouped in PLANS:
            with self.subTest(name, table='over'):
                end, _ = self.send_plan(make(OVER_OID))
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE),
                                 self.node.tail())
            with self.subTest(name, table='ok'):
                got = [tuple(gs.signed(x) for x in r) for r in self.run_plan(make(OK_OID))]
                if grouped:
                    self.assertEqual(sorted(got), sorted((k, s, n) for k, (s, n) in by_key.items()))
                else:
                    self.assertEqual(got[0][0], total)


if __name__ == '__main__':
    unittest.main()
