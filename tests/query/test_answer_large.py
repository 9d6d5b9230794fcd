"""Large answers read slowly: every row exactly once, and the end OK only after the last one.

Tables of tens of thousands of rows go to hosts whose answer connections take a few KB at a
time, so the node's queue for each host holds many result frames at once. The rows are sent
from every core (through both accessor versions) and gathered by one; on one node and on three,
where the gathered rows and the exchanges of split and broadcast joins and of a group-by cross
between the nodes while the hosts still read slowly; and to two hosts at once (on three nodes
two hosts of their own foreground ids send each query under one id). The value
column comes in 4- or 8-byte chunks and the string column flags NULLs only in the chunks that
hold one. Each answer is checked against a Python model: the row count, the sums and a digest
of every row, so a row lost, doubled or changed shows. Hosts that cut their connections mid
answer cost the node no descriptor, and another host's answers stay whole.
"""

import hashlib
import os
import random
import unittest

import host_client as hc
import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf
from query_client import end_connection

OID = 4730
ROWS = 40000
MAXW = 40
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 8 * MAXW, nullable=True, varlen=True)]
OK = (pi.QD_END_QUERY, pi.STATUS_OK)


def make_row(i):
    """Blocks of 500 rows: values that fit 4 bytes in every other block, NULLs in some blocks
    only."""
    blk = i // 500
    v = None if blk % 3 == 1 and i % 5 == 0 else (i * 2654435761) % (1 << (28 if blk % 2 else 60)) - (1 << 27)
    s = None if blk % 4 == 2 and i % 3 == 0 else '%d:' % i + chr(65 + i % 26) * (i % (MAXW - 8))
    return (i, v, s)


T_ROWS = [make_row(i) for i in range(ROWS)]

# The joins' tables: probe ids from 10**6, build keys unique where not NULL.
PROBE, BUILD = 30000, 3000
_rng = random.Random(7)
P_ROWS = [(10**6 + i, None if _rng.random() < 0.03 else _rng.randrange(BUILD), _rng.randrange(-10**9, 10**9))
          for i in range(PROBE)]
B_ROWS = [(i, None if i % 50 == 0 else i, (i * 7919) % 100000 - 50000) for i in range(BUILD)]
G_ROWS = [(r[1] if r[1] is not None else -1, None if r[0] % 7 == 0 else r[2]) for r in P_ROWS]


def spread(count, rows):
    """Each node's rows dealt round its 4 partitions."""
    return [[(p, rows[k::count][p::4]) for p in range(4)] for k in range(count)]


def summary(rows):
    """(count, sums of the integer columns, digest of every row in order)."""
    rows = sorted(rows, key=repr)
    h = hashlib.sha256()
    for r in rows:
        h.update(repr(r).encode())
    sums = [sum(r[k] for r in rows if isinstance(r[k], int)) for k in range(len(rows[0]))] if rows else []
    return (len(rows), sums, h.hexdigest())


def joined():
    by_key = {}
    for b in B_ROWS:
        if b[1] is not None:
            by_key.setdefault(b[1], []).append(b)
    return [(p[0], b[0], b[2]) for p in P_ROWS if p[1] is not None for b in by_key.get(p[1], [])]


def grouped():
    """(k, sum(v), count(v)) of G_ROWS."""
    acc = {}
    for k, v in G_ROWS:
        s, c = acc.get(k, (None, 0))
        acc[k] = (s, c) if v is None else ((s or 0) + v, c + 1)
    return [(k, s, c) for k, (s, c) in acc.items()]


def folded(rows):
    """The group-by's answer: its tables' rows (k, sum, count) and its spilled rows (k, v)
    folded into one row per key."""
    acc = {}
    for r in rows:
        k, s, c = r if len(r) == 3 else (r[0], r[1], 0 if r[1] is None else 1)
        s0, c0 = acc.get(k, (None, 0))
        acc[k] = (s if s0 is None else s0 if s is None else s0 + s, c0 + c)
    return [(k, s, c) for k, (s, c) in acc.items()]


def scan_plan(version=2):
    p = pi.ScanPlan()
    op = p.send_result([(OID, COLS)])
    p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS, version=version)
    return p


def broadcast_join(ndpu):
    """p JOIN b ON p.k = b.k: b split by k and broadcast to every node, p split in each node's
    memory."""
    p = pi.ScanPlan(ndpu=ndpu)
    b = p.join_build(jx.SPLIT_B, jx.COLS, [2], planned_rows=4096, bucket_bits=8, buckets=256, is_base=0,
                     stbitpos=jx.PART_BITS, in_strg=pi.STRG_NETWORK)
    j = p.join_probe(jx.SPLIT_P, jx.COLS, [(2, 2)], [('p', 1), ('b', 1), ('b', 3)], bucket_bits=8, buckets=256,
                     is_base=0, stbitpos=jx.PART_BITS)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, ip_strg=(pi.STRG_NETWORK, pi.STRG_DRAM),
           op_strg=pi.STRG_NETWORK, version=2)
    s = p.software_partition((jx.BUILD_OID, jx.COLS), [1], jx.NPARTS, out_relid=jx.SPLIT_B, nbits=jx.PART_BITS,
                             out_strg=pi.STRG_NETWORK, dest=pi.DEST_BCAST)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST)
    s = p.software_partition((jx.PROBE_OID, jx.COLS), [1], jx.NPARTS, out_relid=jx.SPLIT_P, nbits=jx.PART_BITS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def open_files(node):
    return len(os.listdir(f'/proc/{node.proc.pid}/fd'))


class LargeAnswerTest(qf.QueryCase):
    CORES = 2
    WAIT = 90.0

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(8), qf.Narrowest(), qf.PerChunk(lambda nl: hc.VarcharColumn(MAXW, nullable=nl))]
        return [qf.Table(None, OID, cols, None, T_ROWS, split=spread, rows_per_chunk=500),
                qf.Table(None, jx.PROBE_OID, jx.LOAD_COLUMNS, None, P_ROWS, split=spread, rows_per_chunk=1000),
                qf.Table(None, jx.BUILD_OID, jx.LOAD_COLUMNS, None, B_ROWS, split=spread, rows_per_chunk=250),
                qf.Table(None, jx.GROUP_OID, jx.GROUP_LOAD, None, G_ROWS, split=spread, rows_per_chunk=1000)]

    def slow_host(self, node):
        h = qf.SlowHost(node)
        self.endpoints.append(h)
        return h

    def describe(self):
        return '\n'.join(n.tail() for n in self.cluster)

    @staticmethod
    def rows_of(host, qid):
        return [tuple(x.decode() if isinstance(x, bytes) else x for x in r) for pk in host.results(qid) for r in pk.rows]

    def assert_whole(self, sent, want, what, convert=None):
        """sent: (host, qid, node) of one answer; each ended OK after its last row, and their
        rows together are want (None: not looked at)."""
        hosts = list({id(h): h for h, _, _ in sent}.values())
        qf.pump_slowly(hosts, lambda: all(qf.ended(h, q) for h, q, _ in sent), self.WAIT, f'the ends of {what}',
                       self.describe)
        rows = []
        for host, qid, node in sent:
            end = qf.ended(host, qid)
            self.assertEqual((end.kind, end.oid), OK, f'{what}\n' + node.tail())
            kinds = host.ordered()[qid]
            self.assertEqual((kinds[-1], kinds.count(pi.QD_END_QUERY)), (pi.QD_END_QUERY, 1), what)
            rows += self.rows_of(host, qid)
        if want is not None:
            self.assertEqual(summary(rows if convert is None else convert(rows)), summary(want), what)

    def run_everywhere_slowly(self, host_sets, plan, want, what, convert=None):
        """The plan under one query id from each set of hosts (a host per node, each set its own
        foreground id), all at once: each set's answers are want."""
        qid, image = self.next_qid(), plan.image()
        for hosts in zip(*host_sets):
            for k, host in enumerate(hosts):
                host.send_query(qid, image, pid=pi.HOST_PID + k)
        for k, hosts in enumerate(host_sets):
            self.assert_whole([(h, qid, n) for h, n in zip(hosts, self.cluster)], want, f'{what}, host {k}', convert)

    def test_two_slow_hosts_each_get_every_row(self):
        self.start_nodes(1)
        hosts = [self.slow_host(self.node) for _ in range(2)]
        for what, plan in [('scan, version 1', scan_plan(1)), ('scan, version 2', scan_plan(2)),
                           ('gathered', qf.gathered_send_plan(OID, COLS, 1, pi.GRAN_CHUNK, 65536, 1024)),
                           ('gathered whole', qf.gathered_send_plan(OID, COLS, 1, pi.GRAN_REL, 8192, 256))]:
            image = plan.image()
            sent = []
            for host in hosts:
                qid = self.next_qid()
                host.send_query(qid, image)
                sent.append((host, qid, self.node))
            for k, one in enumerate(sent):
                self.assert_whole([one], T_ROWS, f'{what}, host {k}')
        self.assertEqual(self.node.count('reset: '), 0, self.node.tail())

    def test_three_nodes_exchanging_for_two_hosts_that_read_slowly(self):
        # One core each: a node receiving its peers' tiles is no faster than they send them.
        self.start_nodes(3, cores=1)
        host_sets = [[self.slow_host(node) for node in self.cluster] for _ in range(2)]
        cases = [('scan', scan_plan(), T_ROWS, None),
                 ('gathered', qf.gathered_send_plan(OID, COLS, 3, pi.GRAN_CHUNK, 65536, 1024), T_ROWS, None),
                 ('gathered whole', qf.gathered_send_plan(OID, COLS, 3, pi.GRAN_REL, 8192, 256), T_ROWS, None),
                 ('split join', jx.exchange_join(3, planned_rows=4096, bucket_bits=8), joined(), None),
                 ('broadcast join', broadcast_join(3), joined(), None),
                 ('exchanged group-by', jx.exchanged_group_by(), grouped(), folded)]
        for what, plan, want, convert in cases:
            self.run_everywhere_slowly(host_sets, plan, want, what, convert)
        for node in self.cluster:
            self.assertEqual(node.count('reset: '), 0, node.tail())

    def test_a_host_cut_mid_answer_on_three_nodes_leaves_the_rest_whole(self):
        # Host A is cut on node 1 part way through its answer; host B (another foreground id)
        # runs the same query under the same id. B's answer is whole, and A's answers of
        # nodes 2 and 3 add up with node 1's (B's) to the whole: the cut withdrew node 1's
        # answer alone, not what node 1 owed its peers.
        self.start_nodes(3, cores=1)
        others = [self.slow_host(node) for node in self.cluster]
        for what, plan, want, convert in [
                ('gathered', qf.gathered_send_plan(OID, COLS, 3, pi.GRAN_CHUNK, 65536, 1024), T_ROWS, None),
                ('split join', jx.exchange_join(3, planned_rows=4096, bucket_bits=8), joined(), None),
                ('exchanged group-by', jx.exchanged_group_by(), grouped(), folded)]:
            qid, image = self.next_qid(), plan.image()
            cut = [self.slow_host(node) for node in self.cluster]
            for a, b in zip(cut, others):
                a.send_query(qid, image)
                b.send_query(qid, image, pid=pi.HOST_PID + 1)
            first = cut[0]

            def mid_answer():
                conns = first.listener.conns
                return conns and len(conns[0]._buf) > 100
            qf.pump_slowly([first], mid_answer, self.WAIT, f'part of the answer of {what}', self.node.tail, look=0)
            end_connection(first.listener, first.listener.conns[0], reset=True)
            self.assert_whole([(h, qid, n) for h, n in zip(others, self.cluster)], want, f'{what}, host B', convert)
            self.assert_whole([(h, qid, n) for h, n in zip(cut[1:], self.cluster[1:])], None, f'{what}, host A on nodes 2 and 3')
            rows = self.rows_of(others[0], qid) + [r for h in cut[1:] for r in self.rows_of(h, qid)]
            self.assertEqual(summary(rows if convert is None else convert(rows)), summary(want), what)

    def test_hosts_cut_mid_answer_cost_no_descriptor_nor_another_hosts_rows(self):
        self.start_nodes(1)
        keeper = self.slow_host(self.node)
        gathered = qf.gathered_send_plan(OID, COLS, 1, pi.GRAN_CHUNK, 65536, 1024).image()
        files = []
        for n in range(6):
            cut = qf.SlowHost(self.node)
            cut_qid, kept_qid = self.next_qid(), self.next_qid()
            cut.send_query(cut_qid, scan_plan())
            keeper.send_query(kept_qid, gathered)

            def mid_frame():
                conns = cut.listener.conns
                return conns and len(conns[0]._buf) > 1024
            qf.pump_slowly([cut, keeper], mid_frame, self.WAIT, f'part of a frame of query {cut_qid}',
                           self.node.tail, look=0)
            end_connection(cut.listener, cut.listener.conns[0], reset=n % 2 == 0)
            cut.close()
            self.assert_whole([(keeper, kept_qid, self.node)], T_ROWS, f'round {n}: the other host')
            files.append(open_files(self.node))
        # The cut hosts' connections are given back (the node looks at idle ones every 50 ms).
        keeper.listener.wait(lambda: open_files(self.node) <= files[0], self.WAIT, 'the cut hosts\' descriptors back',
                             describe=lambda: f'{files}, now {open_files(self.node)}')


if __name__ == '__main__':
    unittest.main()
