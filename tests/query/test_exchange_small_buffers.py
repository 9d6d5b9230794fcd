"""Rows sent in value buffers far smaller than a packet, to the host and between nodes.

A packet of 512 KiB has room for hundreds of buffers of 1 or 4 KiB, but a vector of a chunk
holds at most 64 of them and a node refuses a chunk with more: the writers must send a chunk
once any column has used its 64, whatever room the packet has left. The table has a long
VARCHAR (values up to 1,000 bytes, NULLs among them) and a BIGINT; it is sent whole by every
core, through a DRAM relation and gathered by one core, and on three nodes shipped to logical
node 1 by tasks of either accessor version, which sends it to the host. Every answer must be
DuckDB's rows, with status OK on every node.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf

OID = 5960
NET, OUT = 779, 780
ROWS = 12000
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * 1000, True, varlen=True, enc=Enc('var', maxw=1000, nulls=True)),
        pi.ResultCol(3, 64)]
FIXED = [COLS[0], COLS[2]]
LENGTHS = [1000, 24, 1000, 4, 0, 1000, 512, 512, 1000, 999, 1, 20]


def make_rows():
    return [(i, None if i % 13 == 7 else chr(97 + i % 26) * LENGTHS[i % len(LENGTHS)], i * 7919 - 10**12)
            for i in range(ROWS)]


def shipped_plan(cols, vbsz, tile_rows, version):
    """Every core of every node sends relation OID's cols to logical node 1 (a task of the given
    accessor version), whose one core sends them on to the host."""
    p = pi.ExprPlan(ndpu=3)
    inter = qf.renumbered(cols)
    final = p.send_result([(NET, inter)], out_relid=OUT, is_base=0, vbsz=vbsz, in_strg=pi.STRG_NETWORK,
                          tile_rows=tile_rows)
    ship = p.send_result([(OID, cols)], out_relid=NET, dest=pi.DEST_UCAST, vbsz=vbsz, tile_rows=tile_rows)
    p.task([final], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
    p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST,
           version=version)
    return p


def as_sql(row):
    return tuple(c.decode() if isinstance(c, bytes) else c for c in row)


class SmallBuffersTest(qf.QueryCase):
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table('t', OID, [hc.IntegerColumn(4), hc.VarcharColumn(1000, nullable=True), hc.IntegerColumn(8)],
                         [orc.Column('id', 'INTEGER'), orc.Column('s', 'VARCHAR'), orc.Column('v', 'BIGINT')],
                         make_rows(), rows_per_chunk=500, vb_size=32768)]

    def check(self, plan, cols, what):
        sql = 'SELECT id, s, v FROM t' if len(cols) == 3 else 'SELECT id, v FROM t'
        self.assert_query(plan, sql, ['int', 'str', 'int'] if len(cols) == 3 else 'int', what=what, convert=as_sql)

    def test_one_node(self):
        self.start_nodes(1, cores=4)
        for cols in (COLS, FIXED):
            for vbsz in (1024, 4096):
                for tile in (1, 64):
                    with self.subTest(columns=len(cols), vbsz=vbsz, tile=tile):
                            self.check(qf.gathered_send_plan(OID, cols, 1, pi.GRAN_CHUNK, vbsz, tile), cols,
                                   f'{len(cols)} columns, buffers of {vbsz}, tiles of {tile}')

    def test_three_nodes(self):
        self.start_nodes(3)
        for cols in (COLS, FIXED):
            for vbsz in (1024, 4096):
                for version in (1, 2):
                    for tile in (1, 64):
                        with self.subTest(columns=len(cols), vbsz=vbsz, version=version, tile=tile):
                            self.check(shipped_plan(cols, vbsz, tile, version), cols,
                                       f'{len(cols)} columns, buffers of {vbsz}, tiles of {tile}, version {version}')


if __name__ == '__main__':
    unittest.main()
