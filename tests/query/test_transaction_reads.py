"""A transaction table answers every kind of read as the same rows answer in the snapshot pool.

The same rows (key, nullable value, row id) are loaded twice: as table S of the snapshot pool (REL
packets) and as table T of the transaction pool (VER packets, two chunks a partition, three update
units a chunk, of uneven size and starting inside value buffers). T holds one more unit a partition,
born at snapshot LATE, that S has not: a read of T at snapshot BEFORE must see S's rows, one at
AFTER every row of T. Every unit of partition EMPTY is born at LATE: at BEFORE no row of it is
visible, and on three nodes it is the only partition of node 2. Each plan reads by chunk, by partition and whole, on one core, on every
core, and as a replicated input (every core reads the whole table): a send of every column, and
COUNT(*), SUM(value), SUM(row id) as a partial aggregation, a final one and the send; a hash
group-by of SUM(value), COUNT(value) by key, its table and spilled rows sent; a top-k of the rows
by key descending, row id ascending, per core and merged on one; a software partitioning by key
into SPLITS partitions, whose rows are sent. Each plan
runs on one node of 4 worker cores and on three (node 1 holding two of the four partitions); every
answer must end with status OK and equal S's answer to the same plan and the rows computed here.
"""

import collections
import struct
import unittest

import host_client as hc
import plan_image as pi
import node_cases as nc

WAIT = 120.0
CORES = 4
S_OID, T_OID = 4901, 4902
NPARTS = 4
VB_SIZE = 1024              # 128 values of 8 bytes a buffer (fewer with NULL bits)
LOAD_SCN, LATE = 1, 50
BEFORE, AFTER = 10, 60
# Per partition, per chunk: the row counts of its units (the last unit of the second chunk is born
# at LATE).
UNITS = [(70, 130, 100), (45, 155, 60)]
EMPTY = 1
PLACES = [[0, 3], [1], [2]]
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True), hc.IntegerColumn(8)]
RESULT_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
INTER_REL, FIN_REL = 781, 785
AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 2, True), (pi.AGG_SM, 3, True)]
GBY_HT, GBY_SPILL, GBY_OUT, GBY_REST = 777, 778, 900, 901
GBY_IN = RESULT_COLS[:2]
GBY_TABLE = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
TOPK_REL, TOPK = 779, 10
MAX, MIN = 1, 2             # top-k key directions
SPLIT_REL, SPLITS = 786, 4

# (read kind, granularity, ddop, input distribution, accessor version)
READS = [
    ('chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_DISTRIBUTED, 2),
    ('chunks, one core', pi.GRAN_CHUNK, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 2),
    ('partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_DISTRIBUTED, 2),
    ('partitions, one core', pi.GRAN_PART, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 2),
    ('whole, one core', pi.GRAN_REL, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 2),
    ('replicated by chunks, every core', pi.GRAN_CHUNK, pi.DDOP_ALL, pi.DIST_REPLICATED, 2),
    ('replicated by partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_REPLICATED, 2),
    ('replicated, one core', pi.GRAN_CHUNK, pi.DDOP_ONE, pi.DIST_REPLICATED, 2),
    ('version 1, partitions, every core', pi.GRAN_PART, pi.DDOP_ALL, pi.DIST_DISTRIBUTED, 1),
    ('version 1, chunks, one core', pi.GRAN_CHUNK, pi.DDOP_ONE, pi.DIST_DISTRIBUTED, 1),
]


def make_partition(p):
    """Per chunk, the rows and their units (uuid, snapshot, rows)."""
    chunks, rid = [], 100000 * (p + 1)
    for c, sizes in enumerate(UNITS):
        rows, units = [], []
        for u, n in enumerate(sizes):
            late = p == EMPTY or (c, u) == (len(UNITS) - 1, len(sizes) - 1)
            born = LATE if late else LOAD_SCN
            units.append(hc.ChangeRecord(100 * p + 10 * c + u + 1, born, n))
            for _ in range(n):
                key = 7 * rid % 1009 - 500
                rows.append((key, None if rid % 5 == 0 else rid % 97 - 40, rid))
                rid += 1
        chunks.append((rows, units))
    return chunks


PARTS = [make_partition(p) for p in range(NPARTS)]


def visible(part, scn):
    """The rows of partition part that a read at scn sees."""
    out = []
    for rows, units in PARTS[part]:
        at = 0
        for u in units:
            if u.scn <= scn:
                out.extend(rows[at:at + u.nrow])
            at += u.nrow
    return out


def cell(x):
    """A result cell of an 8-byte column as a signed integer (None for NULL)."""
    if x is None:
        return None
    if isinstance(x, (bytes, bytearray)):
        return struct.unpack('<q', x)[0]
    return x - 2**64 if x >= 2**63 else x


def send_plan(oid, gran, ddop, dist, version):
    p = pi.ScanPlan()
    op = p.send_result([(oid, RESULT_COLS)], dist=dist, vbsz=4096)
    p.task([op], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS, version=version)
    return p


def aggregation_plan(oid, gran, ddop, dist, version):
    """COUNT(*), SUM(value), SUM(row id): a partial aggregation reading the table as the read kind
    says, a final one on one core, the send."""
    del version     # the aggregation has version-2 accessors only
    p = pi.ScanPlan()
    final = [(pi.AGG_SM, k + 1, True) for k in range(len(AGGS))]
    cols = [pi.ResultCol(k + 1, 64, nullable=True) for k in range(len(AGGS))]
    s = p.send_result([(FIN_REL, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(INTER_REL, cols, final, out_relid=FIN_REL, is_base=0, idx=1, nftags=2)
    part = p.scalar_aggregation(oid, RESULT_COLS, AGGS, out_relid=INTER_REL, idx=0, nftags=2, dist=dist)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([part], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def group_by_plan(oid, gran, ddop, dist, version):
    """SUM(value), COUNT(value) by key: a hash group-by reading the table as the read kind says
    (its table written at each partition's or core's end, rows whose bucket another key holds
    spilled), each output sent."""
    del version     # the group-by has version-2 accessors only
    p = pi.ScanPlan()
    sends = [p.send_result([(GBY_SPILL, GBY_IN)], out_relid=GBY_REST, is_base=0, vbsz=4096),
             p.send_result([(GBY_HT, GBY_TABLE)], out_relid=GBY_OUT, is_base=0, vbsz=4096)]
    g = p.group_by(oid, GBY_IN, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], 2048, ht_relid=GBY_HT,
                   spill_relid=GBY_SPILL, radix=(0, 11), op_tiles=1, dist=dist)
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def groups(rows):
    """key -> (SUM(value), COUNT(value)) of the table rows (key, sum, count) and spilled rows
    (key, value) of every node."""
    out = {}
    for row in rows:
        if len(row) == 3:
            key, s, n = row
        else:
            key, value = row
            s, n = value, int(value is not None)
        s0, n0 = out.get(key, (None, 0))
        out[key] = (s if s0 is None else s0 if s is None else s0 + s, n0 + n)
    return out


def want_groups(rows, times=1):
    out = {}
    for key, value, _ in rows:
        s, n = out.get(key, (None, 0))
        if value is not None:
            s, n = (0 if s is None else s) + times * value, n + times
        out[key] = (s, n)
    return out


def top_k_plan(oid, gran, ddop, dist, version):
    """The TOPK rows by key descending, row id ascending: a top-k per core reading the table as
    the read kind says, unmerged, and the final one on one core, straight to the host."""
    del version
    p = pi.ScanPlan()
    final = p.top_k((TOPK_REL, RESULT_COLS), [(0, MAX), (2, MIN)], TOPK, is_base=0)
    per_core = p.top_k((oid, RESULT_COLS), [(0, MAX), (2, MIN)], TOPK, out_relid=TOPK_REL,
                       out_strg=pi.STRG_DRAM, merge=0, dist=dist)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def split_plan(oid, gran, ddop, dist, version):
    """The rows split by key into SPLITS partitions as the read kind reads them, then sent."""
    del version
    p = pi.ScanPlan()
    s = p.send_result([(SPLIT_REL, RESULT_COLS)], is_base=0, vbsz=4096)
    split = p.software_partition((oid, RESULT_COLS), [0], SPLITS, out_relid=SPLIT_REL, dist=dist)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([split], gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
    return p


def top(rows, times=1):
    return sorted([r for r in rows for _ in range(times)], key=lambda r: (-r[0], r[2]))[:TOPK]


def add_up(rows):
    """One aggregation row from the rows of every node (NULL sums stay NULL)."""
    total = None
    for row in rows:
        total = row if total is None else tuple(x if t is None else t if x is None else t + x
                                                for t, x in zip(total, row))
    return total


def sums(rows, times=1):
    values = [r[1] for r in rows if r[1] is not None]
    return (times * len(rows), times * sum(values) if values else None,
            times * sum(r[2] for r in rows) if rows else None)


def counted(rows, times=1):
    return collections.Counter({r: times for r in rows})


# The operators each read kind of version 2 runs besides the send: (name, plan of a table, the
# answer of the rows its nodes sent, the same answer computed from the table's rows read `times`
# over, what the transaction table's answer must share with the snapshot table's). Each node
# sends its own top rows: the best of them are the whole table's.
OPERATORS = [
    ('aggregation', aggregation_plan, add_up, sums, add_up),
    ('group-by', group_by_plan, groups, want_groups, groups),
    ('top-k', top_k_plan, top, top, collections.Counter),
    ('software partitioning', split_plan, collections.Counter, counted, collections.Counter),
]


class TransactionReadsTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        self.qid = 9100

    def start_nodes(self, count):
        self.places = [list(range(NPARTS))] if count == 1 else PLACES

        def load(loader, mine):
            loader.begin_load(S_OID)
            for local, part in enumerate(mine):
                rows = visible(part, BEFORE)
                for chunk in [] if not rows else hc.Table(COLUMNS, rows).chunks(len(rows), VB_SIZE):
                    loader.send(hc.rel_packet(S_OID, chunk, local))
            loader.end_load(S_OID)
            loader.wait_response(S_OID, hc.RSP_LDD, timeout=WAIT)
            loader.begin_load(T_OID, pool=hc.POOL_TRANS, pkey_cols=(), nlparts=1)
            for local, part in enumerate(mine):
                for c, (rows, units) in enumerate(PARTS[part]):
                    chunk = hc.build_chunk(c + 1, COLUMNS, rows, VB_SIZE)
                    packet, _ = hc.ver_packet(T_OID, units, chunk, hc.CHTY_APPEND, pid=local)
                    loader.send(packet)
            loader.end_load(T_OID)
            loader.wait_response(T_OID, hc.RSP_LDD, timeout=WAIT)

        self.cluster, self.hosts = self.start_cluster(count, CORES, self.places, load, WAIT)

    def run_plan(self, plan, scn):
        """Every node's rows of the plan at snapshot scn, each ended with status OK."""
        self.qid += 1
        for host in self.hosts:
            host.send_query(self.qid, plan, scn=scn)
        rows = []
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(self.qid, timeout=WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
            rows.extend(tuple(cell(x) for x in r) for pk in host.results(self.qid) for r in pk.rows)
            host.forget()
        return rows

    def rows_at(self, scn):
        return [r for mine in self.places for part in mine for r in visible(part, scn)]

    def check_reads(self):
        for name, gran, ddop, dist, version in READS:
            # Every core of a node reads the whole replicated input.
            times = CORES if dist == pi.DIST_REPLICATED and ddop == pi.DDOP_ALL else 1
            with self.subTest('send', read=name):
                plan = send_plan(S_OID, gran, ddop, dist, version)
                snapshot = collections.Counter(self.run_plan(plan, BEFORE))
                want = collections.Counter({r: times for r in self.rows_at(BEFORE)})
                self.assertEqual(snapshot, want, 'the snapshot table')
                plan = send_plan(T_OID, gran, ddop, dist, version)
                got = collections.Counter(self.run_plan(plan, BEFORE))
                self.assertEqual(sorted((got - snapshot).elements()), [], 'rows the snapshot table has not')
                self.assertEqual(sorted((snapshot - got).elements()), [], 'rows of the snapshot table missing')
                got = collections.Counter(self.run_plan(plan, AFTER))
                want = collections.Counter({r: times for r in self.rows_at(AFTER)})
                self.assertEqual(got, want, f'at snapshot {AFTER}')
            if version != 2:
                continue
            for what, plan_of, answer, model, same in OPERATORS:
                with self.subTest(what, read=name):
                    snapshot = self.run_plan(plan_of(S_OID, gran, ddop, dist, version), BEFORE)
                    self.assertEqual(answer(snapshot), model(self.rows_at(BEFORE), times), 'the snapshot table')
                    plan = plan_of(T_OID, gran, ddop, dist, version)
                    self.assertEqual(same(self.run_plan(plan, BEFORE)), same(snapshot))
                    self.assertEqual(answer(self.run_plan(plan, AFTER)), model(self.rows_at(AFTER), times))
        for node in self.cluster:
            self.assertTrue(node.running)

    def test_one_node(self):
        self.start_nodes(1)
        self.check_reads()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_reads()


if __name__ == '__main__':
    unittest.main()
