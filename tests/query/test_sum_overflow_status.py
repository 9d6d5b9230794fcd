"""A BIGINT SUM that leaves the 64-bit range ends the query with OUT_OF_RANGE on every path that
folds it, and one that stays inside ends OK with the exact sums, checked in Python.

Each table has one partition of chunks of 256 rows: id, a key k of 8 groups and the value v,
BIGINT, BIGINT UNSIGNED or INTEGER, summed in its own type. In the first table of each group 3
holds, among small values, 43 rows spread through the partition whose running sum passes the
type's maximum (the other groups stay small); in the second those rows are 8 times smaller, so
every sum, the table's too, fits. The sum is folded by a scalar aggregation in one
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

ROWS = 2048
ROWS_PER_CHUNK = 256
GROUPS = 8
HOT = 3
HT_REL, SPILL_REL, OUT_REL, PART_REL, FIN_REL, BITS_REL = 801, 802, 803, 804, 805, 806


class Form:
    """A value column and the type its sums are kept in: 43 rows of `over` pass the type's
    maximum, 43 of `fits` stay below it."""

    def __init__(self, name, oid, width, signed, over, fits):
        self.name, self.oid, self.width, self.signed, self.over, self.fits = name, oid, width, signed, over, fits
        self.enc = Enc('int', width, signed=signed)

    def loader(self):
        return hc.IntegerColumn(self.width, signed=self.signed)

    def result(self, colid, nullable):
        return pi.ResultCol(colid, 8 * self.width, nullable, enc=Enc('int', self.width, signed=self.signed))

    def sums(self):
        return [(pi.AGG_SM, 3, True, self.enc), (pi.AGG_CO, 3, False)]

    def rows(self, big):
        small = (lambda i: (i * 37) % 1000 - 500) if self.signed else (lambda i: (i * 37) % 1000)
        return [(i, i % GROUPS, big if i % GROUPS == HOT and i % 48 == HOT else small(i)) for i in range(ROWS)]

    def value(self, x):
        """An answer cell of the sum's type as a number."""
        x = gs.signed(x) if self.width == 8 and self.signed else x
        return x if x is None or self.signed or x >= 0 else x + 2**64


FORMS = [Form('BIGINT', 5321, 8, True, 2**60, 2**57),
         Form('BIGINT UNSIGNED', 5323, 8, False, 2**61, 2**58),
         Form('INTEGER', 5325, 4, True, 2**28, 2**25)]


def rcol(colid, width=64, nullable=False):
    return pi.ResultCol(colid, width, nullable)


def in_cols(form):
    return [rcol(1, 32), rcol(2, 32), pi.ResultCol(3, 8 * form.width, False, enc=form.enc)]


def scalar_one_stage(form, oid):
    p = pi.ScanPlan()
    s = p.send_result([(FIN_REL, [form.result(1, True), rcol(2)])], is_base=0, vbsz=4096)
    aggs = [(op, arg, nl, form.enc) if rest else (op, arg, nl) for op, arg, nl, *rest in form.sums()]
    f = p.scalar_aggregation(oid, in_cols(form), aggs, out_relid=FIN_REL)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
    return p


def scalar_two_stages(form, oid, filtered=False):
    aggs = form.sums()[:1] if filtered else form.sums()
    cols = [form.result(1, True), rcol(2, nullable=True)][:len(aggs)]
    # id >= 0: every row selected, the sum reading the column's windows with the bits.
    pred = ENode(pi.OPT_GE, [ECol(1, Enc('int', 4)), ev.k_int(0)], Enc('bv'))
    gather = (lambda p: p.filter(oid, [ECol(1, Enc('int', 4))], pred, out_relid=BITS_REL), BITS_REL)
    return qf.two_stage_aggregation_plan(oid, in_cols(form), aggs, cols, (PART_REL, FIN_REL),
                                         gather if filtered else None)


def group_by(form, oid, hash_fn, buckets):
    p = pi.ScanPlan()
    outs = [rcol(1, 32), form.result(2, True), rcol(3)]
    send = p.send_result([(HT_REL, outs)], out_relid=OUT_REL, is_base=0)
    aggs = [(pi.AGG_SM, 3, True, form.result(0, True)), (pi.AGG_CO, 3, False)]
    gby = p.group_by(oid, in_cols(form), [2], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL,
                     hash_fn=hash_fn, overflow=True, tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


PLANS = [('scalar, one stage', scalar_one_stage, False),
         ('scalar, per core then once', scalar_two_stages, False),
         ('scalar behind a filter', lambda form, oid: scalar_two_stages(form, oid, filtered=True), False),
         ('group-by, CRC-32, 64 buckets', lambda form, oid: group_by(form, oid, pi.HASH_CRC32, 64), True),
         ('group-by, WYHASH64, 64 buckets', lambda form, oid: group_by(form, oid, pi.HASH_WYHASH64, 64), True),
         ('group-by, CRC-32, 4 buckets', lambda form, oid: group_by(form, oid, pi.HASH_CRC32, 4), True),
         ('group-by, WYHASH64, 4 buckets', lambda form, oid: group_by(form, oid, pi.HASH_WYHASH64, 4), True)]


class SumOverflowStatusTest(qf.QueryCase):
    CORES = 4
    FIRST_QID = 9600

    @classmethod
    def tables(cls):
        tables = []
        for form in FORMS:
            columns = [hc.IntegerColumn(4), hc.IntegerColumn(4), form.loader()]
            tables += [qf.Table(None, form.oid, columns, [], form.rows(form.over), rows_per_chunk=ROWS_PER_CHUNK),
                       qf.Table(None, form.oid + 1, columns, [], form.rows(form.fits), rows_per_chunk=ROWS_PER_CHUNK)]
        return tables

    def test_sums_past_the_range_end_out_of_range(self):
        self.start_nodes(1)
        for form in FORMS:
            rows = form.rows(form.fits)
            by_key = sorted((k, sum(r[2] for r in rows if r[1] == k), sum(1 for r in rows if r[1] == k))
                            for k in range(GROUPS))
            total = sum(r[2] for r in rows)
            for name, make, grouped in PLANS:
                with self.subTest(name, form=form.name, sums='past the maximum'):
                    end, _ = self.send_plan(make(form, form.oid))
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE),
                                     self.node.tail())
                with self.subTest(name, form=form.name, sums='within range'):
                    got = self.run_plan(make(form, form.oid + 1))
                    if grouped:
                        self.assertEqual(sorted((k, form.value(s), gs.signed(n)) for k, s, n in got), by_key)
                    else:
                        self.assertEqual(form.value(got[0][0]), total)


if __name__ == '__main__':
    unittest.main()
