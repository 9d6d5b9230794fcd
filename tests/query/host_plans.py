"""The small table every host-connection test loads and the plans that read it: a node of
CORES worker cores joined as logical node 1 holds table TABLE (ten rows of two 8-byte
integers); the plans send it, or relations made from it, to the host or to another node."""

import plan_image as pi

CORES = 4
WAIT = 30.0   # seconds to wait for anything the node does

TABLE = 5000
TABLE_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]
TABLE_ROWS = [(i, 2 * i) for i in range(10)]


def scan_op(p, out_relid=999, out_strg=pi.STRG_NETWORK, dest=pi.DEST_RDBMS):
    """A send result of the table's two columns into out_relid."""
    return p.send_result([(TABLE, TABLE_COLS)], out_relid=out_relid, out_strg=out_strg, dest=dest)


def read_op(p, relid, colids=(1,), strg=pi.STRG_DRAM, dist=pi.DIST_DISTRIBUTED, out_relid=998):
    """A send result of columns of relation relid to the host (relation out_relid)."""
    return p.send_result([(relid, [pi.ResultCol(c, 64) for c in colids])], in_strg=strg, dist=dist,
                         is_base=1 if strg == pi.STRG_DRAM else 0, out_relid=out_relid)


def single_task_plan(sdop=pi.SDOP_ALL_DPU, ddop=pi.DDOP_ONE, ndpu=1):
    p = pi.ScanPlan(ndpu=ndpu)
    p.task([scan_op(p)], sdop=sdop, ddop=ddop, op_strg=pi.STRG_NETWORK)
    return p


def network_plan():
    """Task P (runs first) broadcasts relation 900; task C reads it and sends relation 901 to
    the host."""
    p = pi.ScanPlan(ndpu=2)
    prod = scan_op(p, out_relid=900, dest=pi.DEST_BCAST)
    cons = read_op(p, 900, strg=pi.STRG_NETWORK, out_relid=901)
    p.task([cons], iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK,
           op_dest=pi.DEST_RDBMS)
    p.task([prod], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST)
    return p
