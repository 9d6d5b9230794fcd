"""A group-by that groups its own spilled rows again, read back from the partition its core kept
when the chunks of that partition differ in their encodings, checked against Python.

SELECT k, SUM(v), COUNT(v) GROUP BY k on one node of 2 cores, the group-by reading a replicated
input whole on one core or on every core (each core then answers for every row). A replicated
input's trackers are the core's own, so none reads on into the overflow relation: the core keeps
the partition of its spilled rows and, once its input has ended, queues all of its chunks at
once and reads them again itself. The tables have 4 buckets, so nearly every row is spilled,
pass after pass. The host sends v in 4-byte chunks where the values fit, in 8-byte ones
elsewhere, and flags NULLs only in the chunks that hold one (runs of small values, and of large
ones whose second half has NULLs): the spill writer starts a chunk whenever the encoding of the
one it fills cannot take the next rows' (another width, or NULLs where it flags none), so a kept
partition holds 4-byte and 8-byte chunks, with and without NULLs, one after the other. Each chunk
of it must have its encodings looked at again: a sum kernel chosen for a 4-byte chunk and kept
for the next reads 8-byte values as pairs of 4-byte ones."""

import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
from group_sums import add_up

WAIT = 120.0
OID = 4621
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True)]
HT_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
AGGS = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)]
HT_RELID, SPILL_RELID, HT_OUT = 787, 788, 910

GROUPS, ROWS, RUN = 50, 10000, 2500
# Spill vectors of 512 bytes: chunks of about 2000 rows, several to a kept partition.
SPILL_VBSZ = 512

# (read, ddop, the cores that answer for every row)
READS = [('whole, one core', pi.DDOP_ONE, 1), ('whole, every core', pi.DDOP_ALL, 2)]


COLUMNS = [hc.IntegerColumn(8), qf.Narrowest()]   # k, v


def rows():
    """Runs of RUN rows, alternately of small values and of large ones, one in three of the
    second half of a large run NULL."""
    out = []
    for i in range(ROWS):
        k = (i * 17) % GROUPS
        large = (i // RUN) % 2 == 1
        v = (i * 7919) % 2001 - 1000
        null = large and i % RUN >= RUN // 2 and i % 3 == 0
        out.append((k, None if null else v * 10**9 if large else v))
    return out


def plan(ddop):
    p = pi.ScanPlan()
    send = p.send_result([(HT_RELID, HT_COLS)], out_relid=HT_OUT, is_base=0)
    g = p.group_by(OID, IN_COLS, [1], AGGS, 4, ht_relid=HT_RELID, spill_relid=SPILL_RELID,
                   vbsz=SPILL_VBSZ, dist=pi.DIST_REPLICATED, overflow=True)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_REL, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


class GroupByKeptSpillChunksTest(qf.QueryCase):
    WAIT = WAIT
    CORES = 2

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, COLUMNS, None, rows(), rows_per_chunk=256, vb_size=4096)]

    def test_headers_change_between_kept_chunks(self):
        self.start_nodes(1)
        want = {}
        for k, v in self.table(OID).rows:
            s, n = want.get(k, (None, 0))
            want[k] = (s, n) if v is None else (v if s is None else s + v, n + 1)
        for read, ddop, times in READS:
            with self.subTest(read=read):
                got = add_up(self.run_plan(plan(ddop)))
                self.assertEqual(got, {k: (s * times, n * times) for k, (s, n) in want.items()})
        # The spilled rows came back in chunks of either width and either NULL flag.
        self.assertIn('publish chunk (encoding changed)', self.node.log())


if __name__ == '__main__':
    unittest.main()
