"""Version-1 tasks over VARCHARs whose bytes are few beside many rows, checked against DuckDB.

A chunk whose strings are all empty or NULL has no value buffer for them at all, while its
BIGINT beside them spans several: the version-1 reader cuts such a chunk into windows that never
cross a buffer of the BIGINT, and must take the strings of each window as empty, not look for a
buffer that is not there. Short strings written in small value buffers fill a column's length
buffers (a header holds 16 of them) long before its value buffers: the version-1 writer must send
its chunk then and go on in a new one, to the host and to another node alike. Every query must
end with status OK and DuckDB's rows, on one node of 2 worker cores and on three nodes.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf

EMPTY_OID, SHORT_OID = 5971, 5972
NET, OUT = 779, 780
MAXW = 40
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * MAXW, True, varlen=True, enc=Enc('var', maxw=MAXW, nulls=True)),
        pi.ResultCol(3, 64)]
LOAD = [hc.IntegerColumn(4), hc.VarcharColumn(MAXW, nullable=True), hc.IntegerColumn(8)]
SQL_COLS = [orc.Column('id', 'INTEGER'), orc.Column('s', 'VARCHAR'), orc.Column('v', 'BIGINT')]


def rows(n, text):
    return [(i, None if i % 7 == 3 else text(i), i * 7919 - 10**12) for i in range(n)]


def scan_plan(oid, vbsz, tile_rows, ndpu):
    """Every core of every node sends relation oid to the host from a version-1 task."""
    p = pi.ScanPlan(ndpu=ndpu)
    op = p.send_result([(oid, COLS)], vbsz=vbsz, tile_rows=tile_rows)
    p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS, version=1)
    return p


def shipped_plan(oid, vbsz, tile_rows):
    """Every core of three nodes sends relation oid to logical node 1 from a version-1 task; its
    one core sends the rows on to the host."""
    p = pi.ExprPlan(ndpu=3)
    final = p.send_result([(NET, qf.renumbered(COLS))], out_relid=OUT, is_base=0, vbsz=vbsz,
                          in_strg=pi.STRG_NETWORK, tile_rows=tile_rows)
    ship = p.send_result([(oid, COLS)], out_relid=NET, dest=pi.DEST_UCAST, vbsz=vbsz, tile_rows=tile_rows)
    p.task([final], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
    p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST, version=1)
    return p


def as_sql(row):
    return tuple(c.decode() if isinstance(c, bytes) else c for c in row)


class Version1StringBuffersTest(qf.QueryCase):
    WAIT = 60.0

    @classmethod
    def tables(cls):
        # One chunk a node: 8-byte values in several 32 KiB buffers beside strings of no bytes.
        return [qf.Table('e', EMPTY_OID, LOAD, SQL_COLS, rows(30000, lambda i: ''), rows_per_chunk=None,
                         vb_size=32768),
                qf.Table('s', SHORT_OID, LOAD, SQL_COLS, rows(40000, lambda i: 'ab'[:i % 3]), rows_per_chunk=20000,
                         vb_size=32768)]

    def check(self, plan, table):
        self.assert_query(plan, f'SELECT id, s, v FROM {table}', ['int', 'str', 'int'], convert=as_sql)

    def run_cases(self, count):
        self.start_nodes(count)
        for table, oid in (('s', SHORT_OID), ('e', EMPTY_OID)):
            for vbsz in (1024, 65536):
                for tile in (1, 64):
                    with self.subTest(table=table, vbsz=vbsz, tile=tile, to='host'):
                        self.check(scan_plan(oid, vbsz, tile, count), table)
                    if count == 3:
                        with self.subTest(table=table, vbsz=vbsz, tile=tile, to='node 1'):
                            self.check(shipped_plan(oid, vbsz, tile), table)

    def test_one_node(self):
        self.run_cases(1)

    def test_three_nodes(self):
        self.run_cases(3)


if __name__ == '__main__':
    unittest.main()
