"""A top-k over the DMEM relation of an EXPR in the same task, over TCP on a loaded table,
checked against Python on nodes of 1 and 4 worker cores, and the shapes of a top-k or a software
partitioning over such a relation that the node refuses. The test plays the host database.

The EXPR computes x = a MOD 13 (NULL where a is; 25 values, so a limit falls among ties) and
passes id on. The top-k of every core writes its k rows into a DRAM relation and one final top-k
sends the k rows to the host: the answer must be Python's, both directions, NULL lowest; without
a limit, every row in order; reading by chunk windows and by partitions. Shapes whose rows the
ring cannot hand over whole are refused with a line before the task runs: reading whole relations, tiles larger than the top-k's, and a partitioner, which splits by the hash column a
reader of stored chunks computes."""

import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from expr_values import int_column, trunc_div, k_int

OID = 4431
PARTS = 3
ROWS_PER_PART = 1200
ROWS_PER_CHUNK = 200
VB_SIZE = 8192
MAX, MIN = 1, 2   # key directions: descending, ascending
MOD = 13

ENC = {1: Enc('int', 4), 2: Enc('int', 8, nulls=True)}
COLUMNS = [int_column(4, True, False), int_column(8, True, True)]
EXPR_REL, TOPK_REL, PART_REL = 780, 781, 782
X8 = Enc('int', 8, nulls=True)
# The EXPR's output: x, id.
DMEM_COLS = [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 32)]


def make_rows():
    rng = random.Random(43)
    return [(i, None if rng.random() < 0.1 else rng.randint(-10**6, 10**6)) for i in range(PARTS * ROWS_PER_PART)]


def expr_rows(rows):
    """(x, id) of every table row."""
    return [(None if a is None else a - MOD * trunc_div(a, MOD), i) for i, a in rows]


def order_key(keys):
    """Python's order of (x, id) rows under the plan's keys: NULL before every value."""
    def key(r):
        out = []
        for col, d in keys:
            val = r[col]
            null = val is None
            if d == MAX:
                out += [null, 0 if null else -val]
            else:
                out += [not null, 0 if null else val]
        return tuple(out)
    return key


class DmemOperatorsTest(qf.QueryCase):

    WAIT = 90.0
    FIRST_QID = 800

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, COLUMNS, None, make_rows(), split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def start(self, cores):
        self.start_nodes(1, cores=cores)
        self.rows = self.table(OID).rows
        self.xs = expr_rows(self.rows)

    def errors(self):
        return '\n'.join(line for line in self.node.log().splitlines() if '[ERROR]' in line)[-3000:]

    def run_rows(self, p):
        end, packets = self.send_plan(p)
        return end, [tuple(r) for pk in packets for r in pk.rows]

    def expression(self, p, tile, cnkv, n_tiles):
        tree = ENode(pi.OPT_MOD, [ECol(2, ENC[2]), k_int(MOD, 8)], X8)
        return p.expression(OID, [ECol(1, ENC[1]), ECol(2, ENC[2])], [tree, ECol(1, ENC[1])], out_relid=EXPR_REL,
                            out_strg=pi.STRG_DMEM, tile_rows=tile, cnkv=cnkv, n_tiles=n_tiles)

    def topk_plan(self, keys, k, gran=pi.GRAN_CHUNK, tile=256, cnkv=256, n_tiles=2, topk_tile=None):
        """EXPR (x, id) into DMEM 780 -> top-k into DRAM 781 in one task on every core; a final
        top-k of 781 on one core sends the k rows. The EXPR's tiles of `tile` rows over chunk
        windows of cnkv rows in a ring of n_tiles; the first top-k's tiles of topk_tile rows."""
        p = pi.ExprPlan()
        final = p.top_k((TOPK_REL, DMEM_COLS), keys, k, is_base=0)
        e = self.expression(p, tile, cnkv, n_tiles)
        per_core = p.top_k((EXPR_REL, DMEM_COLS), keys, k, out_relid=TOPK_REL, out_strg=pi.STRG_DRAM,
                           in_strg=pi.STRG_DMEM, is_base=0, cnkv=cnkv, tile_rows=topk_tile or tile, n_tiles=n_tiles)
        p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([e, per_core], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return p

    def partition_plan(self, gran=pi.GRAN_CHUNK, tile=256, cnkv=256, n_tiles=2, part_tile=None, nparts=4):
        """EXPR (x, id) into DMEM 780 -> software partitioning by id into nparts partitions of
        DRAM 782 in one task on every core; a later task sends 782 partition by partition."""
        p = pi.ExprPlan()
        send = p.send_result([(PART_REL, DMEM_COLS)], is_base=0)
        e = self.expression(p, tile, cnkv, n_tiles)
        split = p.software_partition((EXPR_REL, DMEM_COLS), [1], nparts, out_relid=PART_REL, in_strg=pi.STRG_DMEM,
                                     is_base=0, cnkv=cnkv, tile_rows=part_tile or tile, n_tiles=n_tiles)
        p.task([send], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([e, split], gran=gran, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        return p

    def check_top_k(self, keys, k, **geometry):
        end, got = self.run_rows(self.topk_plan(keys, k, **geometry))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())
        want = sorted(self.xs, key=order_key(keys))
        want = want[:k] if k > 0 else want
        if len(keys) > 1:
            # id decides every tie: one answer.
            self.assertEqual(got, want)
            return
        # Rows tied on x at the limit may be any of them: the x values in order, and each row
        # one of the table's, once.
        self.assertEqual([r[0] for r in got], [r[0] for r in want])
        self.assertEqual(len(set(got)), len(got))
        self.assertTrue(set(got) <= set(self.xs), set(got) - set(self.xs))

    def top_k_on(self, cores):
        self.start(cores)
        nnull = sum(x is None for x, _ in self.xs)
        self.assertGreater(nnull, 100)
        cases = [
            # Ascending the NULL rows come first; the limit falls among the next value's rows.
            ([(0, MIN)], nnull + 20, dict()),
            ([(0, MIN), (1, MAX)], nnull + 20, dict(tile=128, cnkv=4096, n_tiles=4)),
            # Descending NULL rows come last: a limit past every value takes some of them.
            ([(0, MAX)], 150, dict(tile=512, cnkv=4096)),
            ([(0, MAX), (1, MIN)], len(self.xs) - nnull // 2, dict()),
            # More rows asked for than there are: every row, in order.
            ([(0, MAX), (1, MAX)], len(self.xs) + 100, dict(tile=128, cnkv=4096, n_tiles=4)),
            # Far more than a core's scratch memory holds k rows of, up to beyond 32 bits.
            ([(0, MAX), (1, MIN)], 10**5, dict()),
            ([(0, MIN), (1, MAX)], 2**40, dict()),
            # The EXPR's tiles smaller than the top-k's: four to a chunk window.
            ([(0, MIN), (1, MIN)], 7, dict(tile=64, n_tiles=4, topk_tile=256)),
            # Without a limit: every row a core reads is kept.
            ([(0, MAX), (1, MIN)], -1, dict()),
            # Read by partitions, each partition's k rows, the last one's flushed at the end of
            # the data; a ring of eight tiles holds a partition's 1,200 rows.
            ([(0, MIN), (1, MIN)], 20, dict(gran=pi.GRAN_PART, n_tiles=8)),
            ([(0, MAX), (1, MAX)], len(self.xs) + 100, dict(gran=pi.GRAN_PART, tile=128, n_tiles=16)),
        ]
        for keys, k, geometry in cases:
            with self.subTest(keys=keys, k=k, **geometry):
                self.check_top_k(keys, k, **geometry)

    def test_one_core(self):
        self.top_k_on(1)

    def test_four_cores(self):
        self.top_k_on(4)

    def test_shapes_that_would_lose_rows_are_refused(self):
        self.start(4)
        top = lambda **kw: self.topk_plan([(0, MIN), (1, MIN)], 20, **kw)  # noqa: E731
        cases = [
            ('top-k by whole relations', top(gran=pi.GRAN_REL, n_tiles=32), 'in a task that reads whole relations'),
            ('top-k in smaller tiles', top(tile=256, topk_tile=64), 'in tiles of 64 rows, its writer writes'),
            ('partitioning by chunks', self.partition_plan(), 'which has no hash column of its keys'),
            ('partitioning by partitions', self.partition_plan(gran=pi.GRAN_PART, n_tiles=8),
             'which has no hash column of its keys'),
            ('partitioning into one partition', self.partition_plan(nparts=1), 'which has no hash column of its keys'),
        ]
        for name, p, line in cases:
            with self.subTest(name):
                before = self.node.log().count(line)
                end, rows = self.run_rows(p)
                self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), (name, rows))
                self.assertFalse(rows, name)
                self.assertGreater(self.node.log().count(line), before, (name, self.errors()))
        end, rows = self.run_rows(top())
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.errors())


if __name__ == '__main__':
    unittest.main()
