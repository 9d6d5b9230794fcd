"""The promotion tests' source table and plans: a writer computing a table from the source's
rows (each promoted), and a reader of a table."""

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from expr_values import k_int

ROWS = 2400
ROWS_PER_CHUNK = 100
VB_SIZE = 4096
TILE_ROWS = 64
I4, I8 = Enc('int', 4), Enc('int', 8)
IN_COLS = [ECol(1, I4), ECol(2, I8)]
READ_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64)]


def source_rows():
    return [(i, (i * 7919) % 100003 - 50000) for i in range(ROWS)]


def times(k):
    """The rows a writer with multiplier k makes of the source."""
    return [(i, v * k) for i, v in source_rows()]


def source_table(src):
    """The source table (id INTEGER, v BIGINT) as oid src, its chunks dealt round the nodes."""
    return qf.Table(None, src, [hc.IntegerColumn(4), hc.IntegerColumn(8)], None, source_rows(),
                    split=qf.dealt_chunks(ROWS_PER_CHUNK), rows_per_chunk=ROWS_PER_CHUNK,
                    vb_size=VB_SIZE)


def writer_plan(src, targets):
    """One EXPR task per (oid, multiplier k) writing src's rows with v times k; each promoted."""
    p = pi.ExprPlan()
    for oid, k in targets:
        computed = ENode(pi.OPT_MUL, [ECol(2, I8), k_int(k, 8)], I8)
        e = p.expression(src, IN_COLS, [ECol(1, I4), computed], out_relid=oid,
                         tile_rows=TILE_ROWS, vbsz=VB_SIZE)
        p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    for oid, _ in targets:
        p.promote(oid, pi.POOL_SNAPSHOT)
    return p.image()


def reader_plan(oid):
    p = pi.ExprPlan()
    s = p.send_result([(oid, READ_COLS)], vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return p.image()
