"""Decimals brought to a planned form when their chunks come in forms of their own, against
Python's decimal.

A host sends each chunk of a decimal column at the coarsest exponent that holds its values and
in the narrowest width that holds the significands, NULLs flagged only in the chunks that hold
one: one column arrives as 1-, 2-, 4- and 8-byte chunks at exponents 0, -1, -2 and -6, with an
all-NULL chunk and an integer column beside it. A transcode to 8-, 16- and 32-byte targets must
give every row its value at the target exponent (digits dropped toward zero for the 8-byte
ones), NULL rows NULL, with status OK while every value fits; on one core and on four.
"""

import decimal
import random
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf

D = decimal.Decimal
OID = 4471
CHUNK = 300
EXPONENTS = (0, -1, -2, -6)
# Per chunk: (exponent its values need, magnitude of the significands, share of NULLs); the
# magnitudes pick 1-, 2-, 4- and 8-byte chunks.
CHUNKS = [(0, 100, 0.0), (-2, 30000, 0.1), (-1, 10**9, 0.0), (-6, 10**15, 0.2), (0, 0, 1.0),
          (-2, 120, 0.3), (-6, 2 * 10**9, 0.0), (-1, 10**17, 0.05)]


class NarrowestDecimal:
    """A chunk of decimals at the coarsest exponent of EXPONENTS that holds its values, in the
    narrowest width that holds the significands there."""

    def vector(self, values, vb_size):
        vals = [v for v in values if v is not None]
        exp = next(e for e in EXPONENTS if all(v == v.quantize(D(1).scaleb(e)) for v in vals))
        top = max((abs(int(v.scaleb(-exp))) + 1 for v in vals), default=0)
        width = next(w for w in (1, 2, 4, 8) if top < 2**(8 * w - 1))
        return hc.DecimalColumn(width, exp, nullable=None in values).vector(values, vb_size)


def make_rows():
    rng = random.Random(47)
    rows = []
    for exp, top, nulls in CHUNKS:
        for _ in range(CHUNK):
            if rng.random() < nulls:
                v = None
            else:
                v = D(rng.randint(-top, top)).scaleb(exp)
            rows.append((len(rows), v, rng.randint(-2**31, 2**31 - 1)))
    # Each chunk holds a value of its finest digit, so that its exponent is the one planned.
    for c, (exp, top, nulls) in enumerate(CHUNKS):
        if nulls < 1.0:
            rows[c * CHUNK] = (c * CHUNK, D(1 if exp else top).scaleb(exp), rows[c * CHUNK][2])
    return rows


IN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 32)]


def at(value, exp):
    """The value at exponent exp, digits beyond it dropped toward zero."""
    return None if value is None else value.quantize(D(1).scaleb(exp), rounding=decimal.ROUND_DOWN)


class TranscodeChunkForms(qf.QueryCase):
    WAIT = 60.0

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(4), NarrowestDecimal(), hc.IntegerColumn(4)]
        return [qf.Table(None, OID, cols, None, make_rows(), split=qf.in_runs(3 * CHUNK), rows_per_chunk=CHUNK)]

    def plan(self, pairs, out_relid):
        p = pi.ScanPlan()
        outs = [pi.ResultCol(1, 32)]
        for i, (colid, kind, width, _) in enumerate(pairs[1:]):
            outs.append(pi.ResultCol(i + 2, 8 * width, nullable=IN_COLS[colid - 1].nullable))
        s = p.send_result([(out_relid, outs)], is_base=0, vbsz=4096)
        t = p.transcode(OID, IN_COLS, pairs, out_relid=out_relid)
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([t], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return p

    def check(self, cores):
        self.CORES = cores
        self.start_nodes(1)
        rows = self.table(OID).rows
        # Targets at least as fine as every chunk, and narrow ones that drop digits.
        cases = [(16, -6), (32, -6), (16, -8), (32, -10), (8, -1), (8, 0)]
        for n, (width, exp) in enumerate(cases):
            with self.subTest(cores=cores, width=width, exp=exp):
                pairs = [(1, pi.ScanPlan.TRANS_PASS, 0, 0), (2, pi.ScanPlan.TRANS_DSB, width, exp),
                         (3, pi.ScanPlan.TRANS_DSB, width, exp - 1)]
                qid = self.next_qid()
                self.host.send_query(qid, self.plan(pairs, 790 + n))
                end = self.host.wait_end(qid, timeout=self.WAIT)
                got = sorted((r for pkt in self.host.results(qid) for r in pkt.rows), key=lambda r: r[0])
                want = [(rid, at(v, exp), at(D(k), exp - 1)) for rid, v, k in rows]
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                self.assertEqual(len(got), len(want))
                bad = [(g, w) for g, w in zip(got, want) if g != w]
                self.assertEqual(bad[:5], [], f'{len(bad)} rows differ')

    def test_one_core(self):
        self.check(1)

    def test_four_cores(self):
        self.check(4)


if __name__ == '__main__':
    unittest.main()
