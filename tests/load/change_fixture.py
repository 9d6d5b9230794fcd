"""A node with transaction tables to change, for the change-message tests.

Every case gets a table of its own: 20 rows (key, nullable decimal value, row id) in two
units of 10, with or without a primary key on the key. A change message follows (the host's
INSERT_BGN, then the versioned packet); a garbage collection behind it is the barrier that
says it was handled (it runs on the table's owner core after the change, and no change
message has an answer of its own), and its cp_status says whether change processing went on
(0) or stopped (2: a refused message). Scans at two snapshots, before and after the change,
read the rows back.
"""

import collections
import decimal
import struct

import host_client as h

import plan_image as pi
from query_client import QueryClient

v = h.v

# What a change chunk's per-row type byte says of the row it names: it takes the packet's change
# types (host_client.CHTY_*), read per row as none inserts the row, update deletes it and append
# replaces it.
INSERT, DELETE, REPLACE = h.CHTY_NONE, h.CHTY_UPDATE, h.CHTY_APPEND
VB = 4096
WAIT = 60.0
CHANGE_SCN = 10
BEFORE, AFTER = 5, 20          # the scans' snapshots
# The barrier's database snapshot: not below any snapshot a 4-byte slot of a change record
# can name (so it never rolls the table back).
BARRIER_SCN = (1 << 64) - 2
KEYS = list(range(0, 200, 10))


def columns(value=None, key=None, rowid=None):
    """key (8-byte integer), value (nullable decimal, exponent -2), row id (8-byte integer)."""
    return [key or h.IntegerColumn(8), value or h.DecimalColumn(8, -2, nullable=True),
            rowid or h.IntegerColumn(8)]


def row(k, value='same', rid=None):
    return (k, (None if k % 7 == 0 else k) if value == 'same' else value,
            1000000 + k if rid is None else rid)


TABLE = [row(k) for k in KEYS]
UNITS = [h.ChangeRecord(1, 1, 10), h.ChangeRecord(2, 1, 10)]


def as_result(rows):
    return collections.Counter(
        (k, None if d is None else decimal.Decimal(d), r) for k, d, r in rows)


class ChangeType1(h.IntegerColumn):
    """The change-type column: one signed byte a row."""

    def __init__(self):
        super().__init__(1)


def load_stream(host, oid, rows, rows_per_chunk):
    """A whole load of rows from host: its begin, the chunks and its end."""
    chunks = h.Table(columns(), rows).chunks(rows_per_chunk, VB)
    return ([h.ldbgn(oid, host.nw_name, host.fg_id, host.inst_id)] +
            [h.rel_packet(oid, c) for c in chunks] + [h.ldend(oid)])


def append_stream(host, oid, txid, scn, rows, rows_per_chunk):
    """A whole append of rows by transaction txid from host: its begin, one versioned chunk of
    rows_per_chunk rows at a time, the update end and the transaction end."""
    packets = [h.update_bgn(oid, txid, host.nw_name, host.fg_id, host.inst_id)]
    for n in range(0, len(rows), rows_per_chunk):
        part = rows[n:n + rows_per_chunk]
        k = n // rows_per_chunk
        chunk = h.build_chunk(100 + k, columns(), part, VB)
        packets.append(h.ver_packet(oid, [h.ChangeRecord(10 + k, scn, len(part), txid=txid)],
                                    chunk, h.CHTY_APPEND)[0])
    return packets + [h.update_end(oid, txid), h.endtrans(txid, scn)]


def scan_plan(oid, nullable=False):
    """A scan of the table's three columns, its rows sent to the host; the key and row id
    declared without NULLs unless nullable."""
    plan = pi.ScanPlan()
    cols = [pi.ResultCol(1, 64, nullable=nullable), pi.ResultCol(2, 64, nullable=True),
            pi.ResultCol(3, 64, nullable=nullable)]
    op = plan.send_result([(oid, cols)])
    plan.task([op], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
    return plan


def cid_for_first_deserializer(cores):
    """A chunk id whose versioned packets the node hands to its first deserializer, the one
    that also passes GC commands on, so that both keep their order."""
    for cid in range(1, 1000):
        if h.crc32c(struct.pack('<I', cid)) % cores == 0:
            return cid
    raise AssertionError('no chunk id found')


def start_host_node(case, cores):
    """Starts a node of `cores` worker cores in the cluster test case `case`, joins it alone
    (case.node, case.cluster), opens a host client on it (case.host) and picks the chunk id
    that the first deserializer takes (case.cid)."""
    case.node = case.start_node(1, cores=cores)
    case.cluster = case.visk()
    case.cluster.join(case.node)
    case.host = h.HostClient(case.node)
    case.endpoints.append(case.host)
    case.cid = cid_for_first_deserializer(cores)


class ChangeNode(v.ClusterTestCase):
    CORES = 4

    def setUp(self):
        super().setUp()
        start_host_node(self, self.CORES)
        self.query = QueryClient(self.node)
        self.endpoints.append(self.query)
        self.next_qid = 1000
        self.next_gc = collections.Counter()

    # The table.
    def load_table(self, oid, by_key):
        self.host.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                             nlparts=1)
        chunk = h.build_chunk(self.cid, columns(), TABLE, VB)
        packet, _ = h.ver_packet(oid, UNITS, chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_load(oid)

    def wait_loaded(self, oid):
        self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT)

    # The change.
    def change_packet(self, oid, records, cols, rows, vb=VB):
        """A versioned change packet and the offset of its network chunk."""
        chunk = h.build_chunk(self.cid, cols, rows, vb)
        packet, _ = h.ver_packet(oid, records, chunk, h.CHTY_UPDATE)
        return packet, len(packet) - len(chunk.data), chunk

    def send_change(self, oid, packet, txid=5):
        self.host.begin_update(oid, txid, direct_load=False)
        self.host.send(packet)

    def send_barrier(self, oid):
        self.host.collect(oid, 0, BARRIER_SCN)
        self.next_gc[oid] += 1

    def wait_barrier(self, oid):
        """The cp_status of the collection behind the change."""
        rsp = self.host.wait_response(oid, h.RSP_GCD, timeout=WAIT, count=self.next_gc[oid])
        return rsp.gc_stats['cp_status']

    # Reading back.
    def send_scan(self, oid, scn, nullable=False):
        qid = self.next_qid
        self.next_qid += 1
        self.query.send_query(qid, scan_plan(oid, nullable), scn=scn)
        return qid

    def scan_result(self, qid):
        """(status, rows) of a scan."""
        end = self.query.wait_end(qid, timeout=WAIT)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            return end.oid if end.kind == pi.QD_END_QUERY else -1, None
        return pi.STATUS_OK, collections.Counter(r for p in self.query.results(qid) for r in p.rows)

    def forget_answers(self):
        """Drops every frame received so far (once all were read), so that looking answers
        up stays quick over thousands of cases."""
        for listener in (self.host.listener, self.query.listener):
            for conn in listener.conns:
                conn.frames.clear()

    def scan_at(self, oid, scn):
        status, rows = self.scan_result(self.send_scan(oid, scn))
        self.assertEqual(status, pi.STATUS_OK, self.node.tail())
        return rows
