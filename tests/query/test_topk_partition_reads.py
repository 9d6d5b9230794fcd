"""ORDER BY ... LIMIT k and ORDER BY alone (k -1) through a top-k that reads the table by
partition or whole, on one core or on every core, then one reading its rows whole, over columns
whose chunks change form inside one partition as a host sends them: a VARCHAR whose length
entries take 1, 2, 4 and 8 bytes in turn (multibyte UTF-8 among its values, under utf8mb4_bin),
a DECIMAL(18,4) whose chunks come at the exponent and in the narrowest width that holds their
values, and an INTEGER; each flags NULLs only in the chunks that hold one. The kept rows outlive
the chunk they came from, so every later chunk of the partition must be read in its own form.
The ids in order must be DuckDB's and every row the table's, on one node and on three.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import decimal
import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

D = decimal.Decimal
OID = 5711
INTER = 777
ROWS = 600
ROWS_PER_CHUNK = 60
PART_ROWS = 200
PLACES = {1: [[0, 1, 2]], 3: [[0], [1], [2]]}
MAX, MIN = tq.MAX, tq.MIN
MAXS = 40
UTF8MB4_BIN = 46
STRINGS = ['', 'a', 'ab', 'b', 'zz' * 10, 'q' * 30, '\u00e9', '\u65e5\u672c', '\uff41', '\U0001f600x']
DECIMALS = [D('-12.5'), D('-0.01'), D('0'), D('0.01'), D('1.27'), D('327.67'), D('21474836.47')]


class Lengths:
    """Strings whose chunks take length entries of 1, 2, 4 and 8 bytes in turn."""

    def __init__(self):
        self.chunks = 0

    def vector(self, values, vb_size):
        lawidth = (1, 2, 4, 8)[self.chunks % 4]
        self.chunks += 1
        longest = max((len(x.encode()) for x in values if x is not None), default=0)
        return hc.VarcharColumn(max(1, longest), nullable=None in values, lawidth=lawidth,
                                charset_id=UTF8MB4_BIN).vector(values, vb_size)


COLS = [pi.ResultCol(1, 32),
        pi.ResultCol(2, 8 * MAXS, True, varlen=True, enc=Enc('var', maxw=MAXS, nulls=True, charset=UTF8MB4_BIN)),
        pi.ResultCol(3, 128, True, enc=Enc('dsb', 16, exp=-4, nulls=True)), pi.ResultCol(4, 32, True)]
KINDS = ['int', 'str', 'dec4', 'int']
ORDERS = [([(1, MIN), (0, MIN)], 's NULLS FIRST, id'),
          ([(2, MAX), (0, MIN)], 'd DESC NULLS LAST, id'),
          ([(3, MIN), (1, MAX), (0, MAX)], 'y NULLS FIRST, s DESC NULLS LAST, id DESC'),
          ([(2, MIN), (3, MAX), (0, MIN)], 'd NULLS FIRST, y DESC NULLS LAST, id')]
READS = [(pi.GRAN_PART, pi.DDOP_ONE), (pi.GRAN_PART, pi.DDOP_ALL), (pi.GRAN_REL, pi.DDOP_ONE),
         (pi.GRAN_REL, pi.DDOP_ALL)]


def make_rows():
    """id (shuffled), s, d, y, the partition; s and y NULL in every other chunk only, d in every
    third."""
    rng = random.Random(5711)
    ids = list(range(ROWS))
    rng.shuffle(ids)
    rows = []
    for i in range(ROWS):
        chunk = i // ROWS_PER_CHUNK
        nulls = chunk % 2 == 0
        rows.append((ids[i], None if nulls and rng.random() < 0.2 else rng.choice(STRINGS),
                     None if chunk % 3 == 0 and rng.random() < 0.2 else rng.choice(DECIMALS),
                     None if nulls and rng.random() < 0.2 else rng.randint(-3, 3), i // PART_ROWS))
    return rows


def staged(keys, k, gran, ddop):
    """A top-k reading the table as gran and ddop say into INTER, then one reading INTER whole."""
    p = pi.ScanPlan()
    final = p.top_k((INTER, qf.renumbered(COLS)), keys, k, is_base=0, vbsz=32768)
    first = p.top_k((OID, COLS), keys, k, out_relid=INTER, out_strg=pi.STRG_DRAM, merge=0)
    p.task([final], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([first], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


class TopKPartitionReadsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9900

    @classmethod
    def tables(cls):
        rows = make_rows()
        part_of = {r[0]: r[-1] for r in rows}
        columns = [hc.IntegerColumn(4), Lengths(), qf.ExactDecimals([-2, -4, -3, -4], widths=(1, 2, 4, 8, 16)), qf.PerChunk(lambda n: hc.IntegerColumn(4, nullable=n))]
        sql_columns = [orc.Column('id', 'INTEGER'), orc.Column('s', 'VARCHAR'), orc.Column('d', 'DECIMAL(18,4)'),
                       orc.Column('y', 'INTEGER'), orc.Column('part', 'INTEGER')]
        return [qf.Table('o', OID, columns, sql_columns, [r[:-1] for r in rows], sql_rows=rows,
                         split=qf.by_partition(lambda r: part_of[r[0]], PLACES), rows_per_chunk=ROWS_PER_CHUNK)]

    def check_all(self):
        for gran, ddop in READS:
            for keys, order_by in ORDERS:
                for k in (1, 7, 257, ROWS + 5, -1):
                    with self.subTest(gran=gran, ddop=ddop, order_by=order_by, k=k):
                        runs = self.run_everywhere(self.cluster, self.hosts, self.next_qid(),
                                                   staged(keys, k, gran, ddop), self.WAIT)
                        for node, run in enumerate(runs):
                            parts = ', '.join(map(str, PLACES[self.count][node]))
                            limit = '' if k < 0 else f' LIMIT {k}'
                            want = self.ask(f'SELECT id, s, d, y FROM o WHERE part IN ({parts}) '
                                            f'ORDER BY {order_by}{limit}', KINDS)
                            self.assertEqual([qf.as_text(r) for r in run], want, f'node {node + 1}')

    def test_one_node(self):
        self.start_nodes(1)
        self.check_all()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_all()


if __name__ == '__main__':
    unittest.main()
