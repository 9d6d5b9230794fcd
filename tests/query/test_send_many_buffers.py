"""Results whose columns need more first buffers than a packet holds at the plan's buffer size.

A result packet of 512 KiB holds 7 value buffers of 64 KiB behind its metadata. A chunk opens
with one buffer per column and one more (its lengths) per VARCHAR column: three VARCHARs and two
integers need 8, eight BIGINTs need 8 too (half of them with NULLs, in some chunks only). Plans for such results are what a host sends for an
everyday SELECT; the writer sizes the packet's buffers down so that the chunk opens, and every
row reaches the host. The rows are sent by every core straight to the host, gathered on one
core through a DRAM relation, and on three nodes shipped to logical node 1 before it answers;
by tasks of either accessor version. Every answer must be DuckDB's rows with status OK on every
node.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

VAR_OID, FIX_OID = 6120, 6121
NET, OUT = 779, 780
ROWS = 9000
NFIX = 8


def var_row(i):
    """id, a BIGINT of either sign, three strings: one with NULLs, one long, one empty or NULL."""
    return (i, (i * 2654435761) % (1 << 62) - (1 << 61),
            None if i % 11 == 3 else 'r%d-' % i + chr(97 + i % 26) * (i % 37),
            chr(65 + i % 26) * (150 + i % 50),
            None if i % 2 else '')


def fix_row(i):
    """id, then BIGINTs of both signs, every other column with NULLs (none in some chunks)."""
    return tuple(i if k == 0 else None if k % 2 and (i // 1000) % 2 and i % (k + 2) == 0
                 else (i * (k + 3) * 7919) % (1 << 63) - (1 << 62) for k in range(NFIX))


VAR_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64), pi.ResultCol(3, 8 * 60, True, varlen=True),
            pi.ResultCol(4, 8 * 200, varlen=True), pi.ResultCol(5, 8 * 4, True, varlen=True)]
FIX_COLS = [pi.ResultCol(k + 1, 64, k % 2 == 1) for k in range(NFIX)]
FIX_LOADERS = [qf.PerChunk(lambda nl: hc.IntegerColumn(8, nullable=nl)) if k % 2 else hc.IntegerColumn(8)
               for k in range(NFIX)]
CASES = [(VAR_OID, VAR_COLS, 'SELECT id, a, s1, s2, s3 FROM v', ['int', 'int', 'str', 'str', 'str']),
         (FIX_OID, FIX_COLS, 'SELECT * FROM f', 'int')]


def scan_plan(oid, cols, version):
    p = pi.ScanPlan()
    op = p.send_result([(oid, cols)], vbsz=65536)
    p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS,
           version=version)
    return p


def shipped_plan(oid, cols, version):
    """Every core of every node sends cols to logical node 1 (a task of the given version),
    whose one core sends them on to the host; buffers of 64 KiB on both legs."""
    p = pi.ExprPlan(ndpu=3)
    final = p.send_result([(NET, qf.renumbered(cols))], out_relid=OUT, is_base=0, vbsz=65536,
                          in_strg=pi.STRG_NETWORK)
    ship = p.send_result([(oid, cols)], out_relid=NET, dest=pi.DEST_UCAST, vbsz=65536)
    p.task([final], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
    p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST,
           version=version)
    return p


def as_sql(row):
    return tuple(c.decode() if isinstance(c, bytes) else c for c in row)


class ManyBuffersTest(qf.QueryCase):
    CORES = 4
    WAIT = 60.0

    @classmethod
    def tables(cls):
        var_cols = [hc.IntegerColumn(4), hc.IntegerColumn(8), hc.VarcharColumn(60, nullable=True),
                    hc.VarcharColumn(200), hc.VarcharColumn(4, nullable=True)]
        var_sql = [orc.Column('id', 'INTEGER'), orc.Column('a', 'BIGINT'), orc.Column('s1', 'VARCHAR'),
                   orc.Column('s2', 'VARCHAR'), orc.Column('s3', 'VARCHAR')]
        fix_sql = [orc.Column('c%d' % k, 'BIGINT') for k in range(NFIX)]
        return [qf.Table('v', VAR_OID, var_cols, var_sql, [var_row(i) for i in range(ROWS)], rows_per_chunk=700),
                qf.Table('f', FIX_OID, FIX_LOADERS, fix_sql, [fix_row(i) for i in range(ROWS)], rows_per_chunk=1000)]

    def check_all(self, plans):
        for oid, cols, sql, kinds in CASES:
            for what, plan in plans(oid, cols):
                with self.subTest(table=oid, plan=what):
                    self.assert_query(plan, sql, kinds, what=f'{what} of relation {oid}', convert=as_sql)

    def test_one_node(self):
        self.start_nodes(1)
        self.check_all(lambda oid, cols: [
            ('scan, version 1', scan_plan(oid, cols, 1)), ('scan, version 2', scan_plan(oid, cols, 2)),
            ('gathered', qf.gathered_send_plan(oid, cols, 1, pi.GRAN_CHUNK, 65536, 256)),
            ('gathered whole', qf.gathered_send_plan(oid, cols, 1, pi.GRAN_REL, 65536, 128))])

    def test_three_nodes(self):
        self.start_nodes(3, cores=2)
        self.check_all(lambda oid, cols: [
            ('scan', scan_plan(oid, cols, 2)),
            ('shipped, version 1', shipped_plan(oid, cols, 1)), ('shipped, version 2', shipped_plan(oid, cols, 2)),
            ('gathered', qf.gathered_send_plan(oid, cols, 3, pi.GRAN_CHUNK, 65536, 256))])


if __name__ == '__main__':
    unittest.main()
