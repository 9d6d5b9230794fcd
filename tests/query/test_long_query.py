"""A query that runs for minutes on a node of one worker core, which the node must go on serving
meanwhile: its heartbeats go on, a soft abort ends the query (and the next query runs), a
NODES_DOWN abort is answered, and SIGTERM stops the node, ending the running queries as an
abort does.

The long query is a valid one: GROUP BY g over a table of distinct keys, split by the hash of g
into 8 partitions, grouped in tables of 2 buckets with an overflow relation. Each pass over a
partition keeps about one group a bucket and spills the rest of its rows into the overflow
relation, which the task reads again: about (keys / 2) passes a partition, each over the rows
still left, so the work grows with the square of the keys."""

import signal
import time
import unittest

import visk as v
import host_client as hc
import plan_image as pi
import node_cases as nc
from query_client import QueryClient

WAIT = 60.0   # generous: the load and anything else the node does on a loaded machine
OID = 4611
KEYS = 720000    # minutes of work on one core
ROWS_PER_PART = 180000
ROWS_PER_CHUNK = 20000
VB_SIZE = 65536
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8)]   # g, v
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]
PARTS, PART_BITS, BUCKETS = 8, 3, 2
SPLIT_RELID, HT_RELID, SPILL_RELID = 796, 797, 798
SMALL = 4612   # a small table a second query reads
LONG_QID = 900

# The group-by logs a line a spilled row: warnings and errors only.
QUIET = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))

# Bounds the task states: SIGTERM stops the node within 3 s, an abort is answered within 1 s.
STOP_BOUND = 3.0
ABORT_BOUND = 1.0


def long_plan():
    p = pi.ScanPlan()
    send_ht = p.send_result([(HT_RELID, [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True),
                                         pi.ResultCol(3, 64)])], out_relid=910, is_base=0)
    gby = p.group_by(SPLIT_RELID, IN_COLS, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], BUCKETS,
                     ht_relid=HT_RELID, spill_relid=SPILL_RELID, is_base=0, overflow=True)
    split = p.software_partition((OID, IN_COLS), [0], PARTS, out_relid=SPLIT_RELID, stbitpos=0, nbits=PART_BITS)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def small_plan():
    p = pi.ScanPlan()
    p.task([p.send_result([(SMALL, IN_COLS)], out_relid=911)], op_strg=pi.STRG_NETWORK)
    return p


class LongQueryTest(nc.NodeCase):
    """The node joined as logical node 1 beside a peer, logical node 2 (whose fence-off aborts
    every running query), with the long query's table and a small one loaded."""

    def setUp(self):
        super().setUp()
        self.start_beside_peer(1, setup_conn=False, heap_mib=256, log_verbosity=QUIET)
        self.host = QueryClient(self.node)
        self.endpoints.append(self.host)
        self.loader = hc.HostClient(self.node)
        self.endpoints.append(self.loader)
        self.loader.begin_load(OID)
        for part in range(KEYS // ROWS_PER_PART):
            keys = range(part * ROWS_PER_PART, (part + 1) * ROWS_PER_PART)
            self.loader.send_table(OID, hc.Table(COLUMNS, [(g, 1) for g in keys]), ROWS_PER_CHUNK, VB_SIZE,
                                   pid=part)
        self.loader.end_load(OID)
        self.loader.wait_response(OID, hc.RSP_LDD, timeout=WAIT)
        self.loader.load(SMALL, hc.Table(COLUMNS, [(i, 2 * i) for i in range(10)]), 10, 4096)
        self.loader.wait_response(SMALL, hc.RSP_LDD, timeout=WAIT)

    def start_long_query(self):
        """Sends the long query and returns once it has run a while."""
        self.host.send_query(LONG_QID, long_plan())
        self.host.settle(3.0)
        self.assertEqual(self.host.answers(LONG_QID), [], 'the long query ended early')

    def test_heartbeats_and_other_queries_go_on_and_a_soft_abort_ends_it(self):
        self.start_long_query()
        # A heartbeat every 4 s: two more within 15 s.
        beats = len(self.vk.heartbeats(self.node))
        self.vk.wait(lambda: len(self.vk.heartbeats(self.node)) >= beats + 2, 15.0,
                     'two heartbeats while the query runs', describe=self.node.tail)
        self.assertEqual(self.host.answers(LONG_QID), [], 'the long query ended early')
        self.host.soft_abort(LONG_QID)
        self.node.wait_log(f'Query {LONG_QID}: task 2 stopped before its end: the query was withdrawn',
                           ABORT_BOUND)
        # A soft abort is not answered; the core is free for the next query's task.
        self.host.settle(0.5)
        self.assertEqual(self.host.answers(LONG_QID), [])
        self.host.send_query(32, small_plan())
        end = self.host.wait_end(32, WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sorted(r for p in self.host.results(32) for r in p.rows),
                         [(i, 2 * i) for i in range(10)])
        self.assertRunning(self.node)

    def test_nodes_down_aborts_it_at_once(self):
        self.start_long_query()
        self.vk.send(self.node, v.fence_off(0x300, v.ACT_DELETE, [(0, v.POS_LIST, [(2, 2)])]))
        a = self.host.wait_answer(LONG_QID, pi.QD_ABORT_DONE, ABORT_BOUND)
        self.assertEqual(a.oid, pi.REASON_FENCE_ACK)
        self.node.wait_log(f'Query {LONG_QID}: task 2 stopped before its end: the query was withdrawn',
                           WAIT)
        self.host.settle(0.5)
        self.assertEqual([x.kind for x in self.host.answers(LONG_QID)], [pi.QD_ABORT_DONE])

    def stop_and_read_answers(self):
        sent = time.monotonic()
        self.node.proc.send_signal(signal.SIGTERM)
        self.assertExits(self.node, STOP_BOUND)
        self.assertLess(time.monotonic() - sent, STOP_BOUND + 0.5)
        self.host.settle(0.3)

    def test_sigterm_stops_the_node(self):
        # The stop ends the query as an abort does: the host hears it failed.
        self.start_long_query()
        self.stop_and_read_answers()
        self.assertEqual([(a.kind, a.oid) for a in self.host.answers(LONG_QID)],
                         [(pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR)], self.node.tail())

    def test_sigterm_while_short_queries_run_beside_it(self):
        # Short queries sent right before the stop either end as they should or are ended by
        # it; none is ended twice, and the node still exits 0.
        self.start_long_query()
        short = range(40, 48)
        for qid in short:
            self.host.send_query(qid, small_plan())
        self.stop_and_read_answers()
        for qid in short:
            ends = [(a.kind, a.oid) for a in self.host.answers(qid)
                    if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
            self.assertIn(ends, [[], [(pi.QD_END_QUERY, pi.STATUS_OK)],
                                 [(pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR)]], qid)
        self.assertEqual([a.kind for a in self.host.answers(LONG_QID)], [pi.QD_ABORT_DONE],
                         self.node.tail())


if __name__ == '__main__':
    unittest.main()
