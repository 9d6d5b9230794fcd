"""Hosts that never read their answers, and the table whose scans they send: what the tests of
an unread host's reset share."""

import select
import socket

import host_client as hc
import host_plans as hp
import node_cases as nc
import plan_image as pi
import query_fixture as qf
from query_client import QueryClient

OID = 4600
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]
# The line of a host's answer connection reset.
RESET_LINE = 'reset: '
# The host's id, which names its answers' destination on the node: the good host has the default.
BAD_HOST_ID = 0x6161
TABLE_ROWS = 100000    # UnreadTableCase's table


def load_table(loader, rows, chunk_rows, wait):
    """Table OID: rows (i, 3i) of two 8-byte integers for i below rows, chunk_rows a chunk."""
    data = [(i, 3 * i) for i in range(rows)]
    qf.load_table(loader, OID, [(0, hc.Table([hc.IntegerColumn(8), hc.IntegerColumn(8)], data))],
                  chunk_rows, 16384, wait)


def scan_plan():
    """Every row of the table to the host, on every core."""
    p = pi.ScanPlan()
    op = p.send_result([(OID, COLS)])
    p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS,
           version=2)
    return p


def count_plan():
    p = pi.ScanPlan()
    s = p.send_result([(777, [pi.ResultCol(1, 64)])], is_base=0, vbsz=4096)
    f = p.scalar_aggregation(OID, COLS, [(pi.AGG_CO, 1, False)], out_relid=777)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
    return p


class UnreadHost:
    """A host that sends queries and never reads their answers: its listener either never
    accepts the node's connection (it waits in the listen queue) or accepts it and never reads."""

    def __init__(self, node, accepts):
        self.client = QueryClient(node)
        # A small receive buffer (accepted and waiting sockets take the listener's): the few KB
        # it takes at once leave the node's stall wait at its configured length.
        self.client.listener.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.accepts = accepts
        self.accepted = []

    def accept_waiting(self):
        sock = self.client.listener.sock
        while self.accepts and select.select([sock], [], [], 0)[0]:
            self.accepted.append(sock.accept()[0])

    def send_scans(self, first_qid, n, image):
        for qid in range(first_qid, first_qid + n):
            self.client.send_query(qid, image, pid=BAD_HOST_ID)
        self.accept_waiting()

    def close(self):
        for s in self.accepted:
            s.close()
        self.client.close()


class UnreadTableCase(nc.HostCase):
    """A node beside a played logical node 2 with the table OID of TABLE_ROWS rows loaded."""
    peers = 2

    def setUp(self):
        super().setUp()
        load_table(self.table_loader, TABLE_ROWS, 25000, hp.WAIT)
