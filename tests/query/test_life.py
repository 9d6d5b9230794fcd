"""A query's life on a node over TCP: the node (4 worker cores) joined as logical node 1,
the test playing the host database (query_client.QueryClient) and, where a test needs
one, logical node 2 (query_client.QueryPeer)."""

import os
import struct
import sys
import time
import unittest

import visk as v
import node_cases as nc
import plan_image as pi
from host_plans import CORES, TABLE_ROWS, WAIT, network_plan, read_op, scan_op, single_task_plan
from query_client import QueryClient, QueryPeer

def single_task_plan_of(oid):
    """Column 1 of table oid to the host."""
    p = pi.ScanPlan()
    p.task([read_op(p, oid)], op_strg=pi.STRG_NETWORK)
    return p


class LifeTest(nc.HostCase):

    def test_node_not_taking_part_answers_at_once_and_again(self):
        plan = single_task_plan(sdop=pi.SDOP_ALL_DPU_ONE_DOMAIN, ndpu=3)
        self.host.send_query(11, plan)
        a = self.end_query(11)
        self.assert_end_query(a, 11, dop=3)
        self.wait_line('Node not participating in query. Can send EOQ right away!')
        self.wait_cleanups(1)
        # Gone from the registry: the same id is a new query, answered again.
        self.host.send_query(11, plan)
        self.host.wait_answer(11, pi.QD_END_QUERY, count=2)
        self.wait_cleanups(2)
        self.host.settle(0.5)
        self.assertEqual(len(self.host.answers(11)), 2)

    def test_tasks_run_from_the_end_of_the_list(self):
        p = pi.ScanPlan()
        for k, ddop in enumerate((pi.DDOP_ONE, pi.DDOP_ONE, pi.DDOP_ALL)):
            p.task([scan_op(p, out_relid=991 + k)], ddop=ddop, op_strg=pi.STRG_NETWORK)
        self.host.send_query(12, p)
        self.assert_end_query(self.end_query(12), 12)
        self.wait_cleanups(1)
        starts = [line for line in self.node.log().splitlines() if ') starts' in line and '(plan task' in line]
        self.assertEqual([int(s.split('plan task ')[1].split(')')[0]) for s in starts], [3, 2, 1])
        # The ddop ALL task (plan task 3) ran on every core: one EXEC_DONE each.
        self.assertEqual(self.node.count('Task 0 (plan task 3) done after 4 EXEC_DONE'), 1)
        self.assertEqual(len([a for a in self.host.answers(12) if a.kind != pi.QD_DATA_PKT]), 1)

    def test_a_host_that_keeps_as_many_queries_unanswered_as_the_node_has_epochs_is_never_refused(self):
        # Each query's end reaches the host before its cleanup gives its read epoch back; the
        # host sends the next query the moment it reads an end, so new queries keep finding
        # every epoch held by ended ones.
        in_flight, total, first = 32, 1500, 3000
        image = single_task_plan().image()
        sent, pending, wrong = 0, set(), []

        def send_next():
            nonlocal sent
            self.host.send_query(first + sent, image)
            pending.add(first + sent)
            sent += 1

        while sent < in_flight:
            send_next()
        deadline = time.monotonic() + 4 * WAIT
        while pending:
            self.assertLess(time.monotonic(), deadline, f'queries never ended: {sorted(pending)[:5]}')
            self.host.listener.pump(0.05)
            for a in self.host.answers():
                if a.qid not in pending or a.kind not in (pi.QD_END_QUERY, pi.QD_ABORT_DONE):
                    continue
                pending.discard(a.qid)
                rows = sorted(tuple(r) for pk in self.host.results(a.qid) for r in pk.rows)
                if (a.kind, a.oid, rows) != (pi.QD_END_QUERY, pi.STATUS_OK, TABLE_ROWS):
                    wrong.append((a.qid, a.kind, a.oid, len(rows)))
                if sent < total:
                    send_next()
        self.assertEqual(wrong[:5], [], self.node.tail())
        self.assertEqual(self.node.count('refused'), 0, self.node.tail())


class MalformedTest(nc.HostCase):

    def good_answer(self, qid):
        self.host.send_query(qid, single_task_plan())
        self.assert_end_query(self.end_query(qid), qid)

    def test_malformed_queries_are_refused_and_the_node_runs_on(self):
        def patched(payload, offset, fmt, value):
            b = bytearray(payload)
            struct.pack_into('<' + fmt, b, offset, value)
            return bytes(b)

        def plan_with(edit):
            p = single_task_plan()
            edit(p)
            return p.image()

        def seventeen_ops(p):
            ops = [p.op() for _ in range(17)]
            p.task(ops)

        def sort_op(p):
            p.a.put(p.ops[0] + 16, 'I', pi.SORT)

        def ddop7(p):
            p.a.put(p.tasks[0] + 56, 'I', 7)

        def unknown_operand(p):
            o = p.ops[0]
            # A BVFLT whose predicate operand is of kind 7.
            p.a.put(o + 16, 'I', pi.BVFLT)
            opn = p.a.alloc(32)
            p.a.put(opn, 'I', 7)
            p.a.ptr(o + 120, opn)

        def child_cycle(p):
            pi.link(p.a, p.ops[0], child=p.ops[0])

        def bad_pointer(image):
            # The task list points far past the image.
            b = bytearray(image)
            struct.pack_into('<Q', b, pi.IMAGE_HEAD + 104, struct.unpack_from('<Q', b, 0)[0] + (1 << 40))
            return bytes(b)

        def unloaded_input(p):
            o = p.op(inputs=[(4242, 1, pi.STRG_DRAM, pi.DIST_DISTRIBUTED)])
            p.task([o], iprel_count=1)

        def huge_relation(p):
            o = p.op(outputs=[(4444, pi.STRG_DRAM, pi.DEST_RDBMS, pi.SCOPE_QUERY)])
            outs = p.a.get(o + 32, 'Q')[0] - p.a.obase
            p.a.put(outs + 80, 'Q', 1 << 30)             # nparts_per_dpu
            p.task([o])

        good = pi.query_payload(20, single_task_plan().image(), self.host.nw_name)
        cases = [
            ('image outside the frame', patched(good, 72, 'q', len(good))),
            ('bad pointer', pi.query_payload(21, bad_pointer(single_task_plan().image()), self.host.nw_name)),
            ('child cycle', pi.query_payload(22, plan_with(child_cycle), self.host.nw_name)),
            ('unknown operand kind', pi.query_payload(23, plan_with(unknown_operand), self.host.nw_name)),
            ('17 operators in a task', pi.query_payload(24, plan_with(seventeen_ops), self.host.nw_name)),
            ('ddop 7', pi.query_payload(25, plan_with(ddop7), self.host.nw_name)),
            ('a SORT operator in a task', pi.query_payload(26, plan_with(sort_op), self.host.nw_name)),
            ('an input table that is not loaded', pi.query_payload(27, plan_with(unloaded_input),
                                                                   self.host.nw_name)),
            ('a relation of 2**30 partitions', pi.query_payload(28, plan_with(huge_relation), self.host.nw_name)),
        ]
        errors = self.node.count('ERROR')
        for name, payload in cases:
            with self.subTest(name):
                qid = struct.unpack_from('<Q', payload, 0)[0]
                self.host.send_payload(payload)
                a = self.host.wait_answer(qid, pi.QD_ABORT_DONE)
                self.assertEqual((a.nwtype, a.kind, a.oid, a.pid), (pi.MSG_TYPE_RESULTS, pi.QD_ABORT_DONE,
                                                                    pi.REASON_OTHER_QEF_ERR, 0x5150))
                self.assertGreater(self.node.count('ERROR'), errors)
                errors = self.node.count('ERROR')
                self.good_answer(100 + qid)
        # A frame too short for the command: logged and dropped.
        self.host.send_payload(good[:100])
        self.wait_line('too short for the command')
        self.good_answer(199)
        self.assertTrue(self.node.running)


if __name__ == '__main__':
    unittest.main()


class NetworkTest(nc.HostCase):
    peers = 2

    def test_an_append_beside_as_many_running_queries_as_the_node_has_epochs_is_merged(self):
        import change_fixture as cf
        import host_client as h
        loader = h.HostClient(self.node, inst_id=3)
        self.endpoints.append(loader)
        cid = cf.cid_for_first_deserializer(CORES)
        oid, txid, scn = 301, 7, 11
        loader.begin_load(oid, pool=h.POOL_TRANS, pkey_cols=(0,), nlparts=1)
        loader.send(h.ver_packet(oid, cf.UNITS, h.build_chunk(cid, cf.columns(), cf.TABLE, cf.VB),
                                 h.CHTY_APPEND)[0])
        loader.end_load(oid)
        loader.wait_response(oid, h.RSP_LDD)
        # Every read epoch is held by a query waiting for node 2's end of relation 900.
        qids = list(range(1200, 1232))
        for qid in qids:
            self.host.send_query(qid, self.network_plan())
        self.peer.wait(lambda: len({e.qid for e in self.peer.end_rels()}) == len(qids), WAIT,
                       'END_REL of every query', describe=self.node.tail)
        appended = [cf.row(k) for k in range(5000, 5100)]
        loader.begin_update(oid, txid, direct_load=True)
        loader.send(h.ver_packet(oid, [h.ChangeRecord(9, scn, len(appended), txid=txid)],
                                 h.build_chunk(cid + 1, cf.columns(), appended, cf.VB), h.CHTY_APPEND)[0])
        loader.end_update(oid, txid)
        loader.end_trans(txid, scn)
        loader.listener.wait(lambda: len(loader.responses(oid)) >= 2, WAIT, 'the answer of the append',
                             describe=self.node.tail)
        self.assertEqual([h.RSP_NAMES[r.rtype] for r in loader.responses(oid)], ['LDD', 'UPDATED'],
                         self.node.tail())
        for qid in qids:
            self.peer.send_end_rel(self.to_node, qid, 900, 2)
        for qid in qids:
            self.assert_end_query(self.host.wait_end(qid, WAIT), qid, dop=2)
        self.wait_cleanups(len(qids))
        self.host.send_query(40, single_task_plan_of(oid), scn=scn)
        self.assert_end_query(self.host.wait_end(40, WAIT), 40)
        self.assertEqual(sorted(r[0] for pk in self.host.results(40) for r in pk.rows),
                         sorted(r[0] for r in cf.TABLE + appended))

    def test_reader_of_a_broadcast_relation_waits_for_every_node(self):
        self.host.send_query(31, self.network_plan())
        got = self.peer.wait(lambda: self.peer.end_rels(31), 30.0, 'END_REL from the node',
                             describe=self.node.tail)
        self.assertEqual([(e.kind, e.oid, e.dop) for e in got], [(pi.QD_END_REL, 900, 2)])
        # The node's own END_REL alone does not start the reader.
        self.wait_line('end_cnt = 1')
        self.host.settle(1.0)
        self.assertEqual(self.node.count('(plan task 1) starts'), 0)
        self.assertEqual(self.host.answers(31), [])
        self.peer.send_end_rel(self.to_node, 31, 900, 2)
        self.assert_end_query(self.end_query(31), 31, dop=2)
        self.assertEqual(self.node.count('(plan task 1) starts'), 1)
        self.wait_cleanups(1)
        # The task writing to the host announced nothing.
        self.host.settle(0.5)
        self.assertEqual([e.oid for e in self.peer.end_rels(31)], [900])

    def test_fence_off_aborts_the_waiting_queries(self):
        for i, qid in enumerate((41, 42, 43)):
            self.host.send_query(qid, self.network_plan(), pid=0x7000 + i)
        self.peer.wait(lambda: len({e.qid for e in self.peer.end_rels()}) == 3, 30.0,
                       'END_REL of three queries', describe=self.node.tail)
        self.vk.send(self.node, v.fence_off(0x300, v.ACT_DELETE, [(0, v.POS_LIST, [(2, 2)])]))
        for i, qid in enumerate((41, 42, 43)):
            a = self.host.wait_answer(qid, pi.QD_ABORT_DONE)
            self.assertEqual((a.oid, a.pid), (pi.REASON_FENCE_ACK, 0x7000 + i))
        self.wait_cleanups(3)
        self.host.settle(0.5)
        for qid in (41, 42, 43):
            self.assertEqual([a.kind for a in self.host.answers(qid)], [pi.QD_ABORT_DONE])
        # Nothing is left registered: a second notice finds nothing to abort.
        self.vk.send(self.node, v.fence_off(0x301, v.ACT_DELETE, [(0, v.POS_LIST, [(2, 2)])]))
        self.wait_line('VXLMQXQ_MSG_TYPE_NODES_DOWN', count=2)
        self.host.settle(0.5)
        self.assertEqual(self.node.count('[trigger_abort]:  vexal qid'), 3)

    def test_aborted_queries_leave_their_epochs(self):
        import host_client as h
        loader = h.HostClient(self.node)
        self.endpoints.append(loader)
        loader.load(950, h.Table([h.IntegerColumn(8)], [(i,) for i in range(10)]), 10, 4096)
        loader.wait_response(950, h.RSP_LDD)
        # The reader of relation 900 reads table 950 too.
        p = pi.ScanPlan(ndpu=2)
        prod = scan_op(p, out_relid=900, dest=pi.DEST_BCAST)
        net = read_op(p, 900, strg=pi.STRG_NETWORK, out_relid=901)
        tab = read_op(p, 950, out_relid=902)
        p.task([net, tab], iprel_count=2, ip_strg=(pi.STRG_NETWORK, pi.STRG_DRAM), op_strg=pi.STRG_NETWORK)
        p.task([prod], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST)
        image = p.image()
        for qid in (44, 45, 46):
            self.host.send_query(qid, image)
        self.peer.wait(lambda: len({e.qid for e in self.peer.end_rels()}) == 3, 30.0,
                       'END_REL of three queries', describe=self.node.tail)
        handed = lambda: sum(1 for line in self.node.log().splitlines()  # noqa: E731
                             if '[Data]' in line and 'Send relation' in line)
        loader.unload(950)
        loader.wait_response(950, h.RSP_UNLDD)
        self.host.settle(0.5)
        self.assertEqual(handed(), 0, 'the table waits for the queries that read it')
        self.vk.send(self.node, v.fence_off(0x310, v.ACT_DELETE, [(0, v.POS_LIST, [(2, 2)])]))
        for qid in (44, 45, 46):
            self.assertEqual(self.host.wait_answer(qid, pi.QD_ABORT_DONE).oid, pi.REASON_FENCE_ACK)
        self.wait_cleanups(3)
        # The next message of the data layer collects it.
        loader.unload(950)
        loader.wait_response(950, h.RSP_UNLDD, count=2)
        self.host.listener.wait(lambda: handed() >= 1, 20.0, 'the unloaded table handed to cleanup',
                                describe=self.node.tail)

    def test_a_query_reading_a_table_unloaded_and_loaded_again_answers_what_it_began_with(self):
        import host_client as h
        loader = h.HostClient(self.node)
        self.endpoints.append(loader)
        cols = [h.IntegerColumn(8)]
        before, after = [(i,) for i in range(2000)], [(-i,) for i in range(700)]
        loader.load(951, h.Table(cols, before), 300, 4096)
        loader.wait_response(951, h.RSP_LDD)
        # The reader of relation 900 reads table 951 too, and ends once node 2 ends 900.
        p = pi.ScanPlan(ndpu=2)
        prod = scan_op(p, out_relid=900, dest=pi.DEST_BCAST)
        net = read_op(p, 900, strg=pi.STRG_NETWORK, out_relid=901)
        tab = read_op(p, 951, out_relid=902)
        p.task([net, tab], iprel_count=2, ip_strg=(pi.STRG_NETWORK, pi.STRG_DRAM), op_strg=pi.STRG_NETWORK)
        p.task([prod], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST)
        qid = 48
        self.host.send_query(qid, p)
        self.peer.wait(lambda: self.peer.end_rels(qid), 30.0, f'END_REL of query {qid}', describe=self.node.tail)
        loader.unload(951)
        loader.wait_response(951, h.RSP_UNLDD)
        loader.load(951, h.Table(cols, after), 300, 4096)
        loader.wait_response(951, h.RSP_LDD, count=2)
        self.peer.send_end_rel(self.to_node, qid, 900, 2)
        end = self.host.wait_end(qid)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        got = [r for pk in self.host.results(qid) if pk.rel_oid == 902 for r in pk.rows]
        self.assertEqual(sorted(got), sorted(before), 'the table as the query began')
        # A query sent now reads the table loaded again.
        self.host.send_query(qid + 1, single_task_plan_of(951))
        end = self.host.wait_end(qid + 1)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sorted(r for pk in self.host.results(qid + 1) for r in pk.rows), sorted(after))

    def test_refused_setup_lets_its_announced_relations_go(self):
        # The reader of relation 900 also names a table that is not loaded: setup
        # refuses the query after 900 was announced; its entry goes with the query.
        p = pi.ScanPlan(ndpu=2)
        prod = scan_op(p, out_relid=900, dest=pi.DEST_BCAST)
        net = read_op(p, 900, strg=pi.STRG_NETWORK, out_relid=901)
        tab = read_op(p, 4343, out_relid=902)
        p.task([net, tab], iprel_count=2, ip_strg=(pi.STRG_NETWORK, pi.STRG_DRAM), op_strg=pi.STRG_NETWORK)
        p.task([prod], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST)
        self.host.send_query(47, p)
        self.assertEqual(self.host.wait_answer(47, pi.QD_ABORT_DONE).oid, pi.REASON_OTHER_QEF_ERR)
        self.wait_cleanups(1)
        self.wait_line('Query-data entry for relation 900 of query 47 removed')

    def test_hosts_sharing_a_foreground_id_get_their_own_answers(self):
        # Host A's query waits for logical node 2's end of relation 900 while host B, another
        # listener under the same foreground id, sends a query of its own: of another id it is
        # answered, of the same id it is refused (the nodes could not tell the two apart), and
        # either way B hears nothing of A's query nor A of B's, A's answer coming once node 2's
        # end does (the reader sends the table's first column).
        fg = 0x7300
        for case, (qid, b_qid, b_plan, b_end) in {
                'another id': (61, 62, single_task_plan(), (pi.QD_END_QUERY, pi.STATUS_OK)),
                'the same id': (63, 63, self.network_plan(), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR)),
        }.items():
            with self.subTest(case):
                a, b = QueryClient(self.node), QueryClient(self.node)
                self.endpoints += [a, b]
                a.send_query(qid, self.network_plan(), pid=fg)
                self.peer.wait(lambda: self.peer.end_rels(qid), WAIT, 'END_REL from the node',
                               describe=self.node.tail)
                b.send_query(b_qid, b_plan, pid=fg)
                end = b.wait_end(b_qid)
                self.assertEqual((end.kind, end.oid), b_end, self.node.tail())
                self.peer.send_end_rel(self.to_node, qid, 900, 2, pid=fg)
                end = a.wait_end(qid)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                self.assertEqual(sorted(r for p in a.results(qid) for r in p.rows), [(k,) for k, _ in TABLE_ROWS])
                b.settle(0.3)
                self.assertEqual([(x.qid, x.kind) for x in b.answers() if x.kind != pi.QD_DATA_PKT],
                                 [(b_qid, b_end[0])], self.node.tail())
                if b_qid != qid:
                    self.assertEqual(sorted(r for p in b.results(b_qid) for r in p.rows), TABLE_ROWS)
                a.close()
                b.close()

    def test_soft_abort_of_a_waiting_query_is_not_answered(self):
        self.host.send_query(51, self.network_plan())
        self.peer.wait(lambda: self.peer.end_rels(51), 30.0, 'END_REL from the node', describe=self.node.tail)
        self.host.soft_abort(51)
        self.wait_cleanups(1)
        self.host.settle(0.5)
        self.assertEqual(self.host.answers(51), [])
        # Nothing registered: a second soft abort finds nothing. Its arrival line is limited
        # (a host's stream of aborts must not flood the log): a query sent behind it on the
        # same connection ends once it was taken.
        self.host.soft_abort(51)
        self.host.send_query(52, single_task_plan())
        self.end_query(52)
        self.assertEqual(self.node.count('[trigger_abort]:  vexal qid= 51'), 1)


class PromoteTest(nc.HostCase):

    def writer_plan(self, oid, promote=True):
        p = pi.ScanPlan()
        p.task([scan_op(p, out_relid=oid, out_strg=pi.STRG_DRAM)])
        if promote:
            p.promote(oid)
        return p

    def reader_plan(self, oid):
        p = pi.ScanPlan()
        p.task([read_op(p, oid)], iprel_count=1, op_strg=pi.STRG_NETWORK)
        return p

    def test_promoted_relation_is_a_table_afterwards(self):
        self.host.send_query(61, self.writer_plan(901))
        self.assert_end_query(self.end_query(61), 61)
        self.wait_line('Promote of table (oid: 901) complete')
        self.wait_cleanups(1)
        self.assertEqual(self.node.count('oid=901, freeable=FALSE'), 1)
        self.assertEqual(self.node.count('Free up relation:'), 0)
        # A later query reads it as a table.
        self.host.send_query(62, self.reader_plan(901))
        self.assert_end_query(self.end_query(62), 62)

    def test_failed_promotion_is_reported_and_frees_the_relation_once(self):
        import host_client as h
        loader = h.HostClient(self.node)
        self.endpoints.append(loader)
        loader.load(902, h.Table([h.IntegerColumn(8)], [(i,) for i in range(10)]), 10, 4096)
        loader.wait_response(902, h.RSP_LDD)
        self.host.send_query(63, self.writer_plan(902))
        a = self.end_query(63)
        self.assert_end_query(a, 63, status=pi.STATUS_OK | pi.STATUS_ERROR)
        self.wait_cleanups(1)
        self.assertEqual(self.node.count('Promote of table (oid: 902) refused'), 1)
        # Given back to the query, which frees it once.
        self.wait_line('Free up relation:')
        self.assertEqual(self.node.count('Free up relation:'), 1)
        # The loaded table stays: a query reads it.
        self.host.send_query(64, self.reader_plan(902))
        self.assert_end_query(self.end_query(64), 64)

    def test_output_relations_of_the_query_are_freed_without_promotion(self):
        self.host.send_query(65, self.writer_plan(903, promote=False))
        self.assert_end_query(self.end_query(65), 65)
        self.wait_cleanups(1)
        self.wait_line('Free up relation:')
        self.assertEqual(self.node.count('oid=903, freeable=TRUE'), 1)


class QueryDataTest(nc.HostCase):
    """The query-data actor's orderings, with the test as logical nodes 2 and 3."""
    peers = 2
    peer_ids = (2, 3)

    def network_plan(self, ndpu=2):
        return network_plan() if ndpu == 2 else self._plan(ndpu)

    def _plan(self, ndpu):
        # The test stands for nodes 2 and 3: the producer sends its one partition to this node
        # only (UCAST, partition 0's node is node 1), the relation still ends by END_RELs.
        p = pi.ScanPlan(ndpu=ndpu)
        prod = scan_op(p, out_relid=900, dest=pi.DEST_UCAST)
        cons = read_op(p, 900, strg=pi.STRG_NETWORK, out_relid=901)
        p.task([cons], iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
        p.task([prod], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
        return p

    def relation_pointers(self, qid, what):
        marks = {'created': 'created: receiving relation ', 'acked': 'acknowledged: receiving relation '}
        return [line.split(marks[what])[1].split(',')[0] for line in self.node.log().splitlines()
                if f'of query {qid} ' in line and marks[what] in line]

    def test_orderings(self):
        import host_client as h
        chunk = h.build_chunk(0, [h.IntegerColumn(8)], [(i,) for i in range(20)], 4096)
        packet = h.rel_packet(900, chunk)

        def sdop_three(qid):
            self.host.send_query(qid, self.network_plan(3))
            self.wait_line(f'qid={qid} fr=0 oid=900 end_cnt = 1')
            self.peer.send_end_rel(self.to_node, qid, 900, 3)
            self.wait_line(f'qid={qid} fr=0 oid=900 end_cnt = 2')
            self.host.settle(0.5)
            self.assertEqual(self.host.answers(qid), [], 'the second END_REL only counts')
            self.peer.send_end_rel(self.to_node, qid, 900, 3)

        def data_before_setup(qid):
            # DATA_PKT before the query exists: its entry is created by the packet and
            # the query's SETUP_NW_REL is acknowledged with the same relation.
            self.peer.send_data(self.to_node, qid, 900, 2, packet)
            self.wait_line(f'relation 900 of query {qid} created')
            self.host.send_query(qid, self.network_plan())
            self.wait_line(f'Network relation 900 of query {qid} acknowledged')
            self.peer.send_end_rel(self.to_node, qid, 900, 2)

        def complete_before_setup(qid):
            # The relation is complete (both END_RELs, one of them "ours" played by the
            # test) before this node's query exists: acknowledged with the relation
            # the finished job made, and one EXEC_RESUME at once. The node's own END_REL is
            # then one too many; coming after the query has left, it is kept as a later
            # query's of that id would be.
            self.peer.send_data(self.to_node, qid, 900, 2, packet)
            self.peer.send_end_rel(self.to_node, qid, 900, 2)
            self.peer.send_end_rel(self.to_node, qid, 900, 2)
            self.wait_line(f'qid={qid} fr=0 oid=900 end_cnt = 2')
            self.host.settle(0.5)
            self.host.send_query(qid, self.network_plan())

        def waiting_first(qid):
            self.host.send_query(qid, self.network_plan())
            self.wait_line(f'qid={qid} fr=0 oid=900 end_cnt = 1')
            self.host.settle(0.3)
            self.peer.send_end_rel(self.to_node, qid, 900, 2)

        cases = [('sdop 3 ends on the third END_REL', 81, sdop_three, 3),
                 ('DATA before SETUP_NW_REL', 82, data_before_setup, 2),
                 ('data complete before pre-setup', 83, complete_before_setup, 2),
                 ('waiting before the work-done', 84, waiting_first, 2)]
        for n, (name, qid, run, dop) in enumerate(cases, start=1):
            with self.subTest(name):
                run(qid)
                self.assert_end_query(self.end_query(qid), qid, dop=dop)
                self.wait_cleanups(n)
                self.wait_line(f'Query-data entry for relation 900 of query {qid} removed')
                self.assertEqual(self.node.count(f'EXEC_RESUME for relation 900 of query {qid}'), 1)
                created, acked = self.relation_pointers(qid, 'created'), self.relation_pointers(qid, 'acked')
                self.assertEqual(len(acked), 1)
                self.assertEqual(acked, created[:1])
                if run is not complete_before_setup:
                    self.assertEqual(len(created), 1)

    def test_delete_before_the_work_done_removes_the_entry(self):
        # A soft abort while the input is incomplete: DELETE_ENTRY first, then the
        # receiver ends and its work-done removes the entry.
        self.host.send_query(85, self.network_plan())
        self.wait_line('qid=85 fr=0 oid=900 end_cnt = 1')
        self.host.soft_abort(85)
        self.wait_cleanups(1)
        self.wait_line('Query-data entry for relation 900 of query 85 removed')
        self.assertEqual(self.node.count('EXEC_RESUME for relation 900 of query 85'), 0)

    def test_a_relation_still_arriving_outlives_its_aborted_query(self):
        # Packets the peer sent just before a soft abort are still with the receiver's
        # deserializers when the query is destroyed, and they append to the relation until the
        # receiver has ended: the relation is freed by the query-data actor after that end (the
        # query's destroy freed it under them before: heap-use-after-free under ASan).
        import host_client as h
        packet = h.rel_packet(900, h.build_chunk(0, [h.IntegerColumn(8), h.IntegerColumn(8)],
                                                 [(i, 3 * i) for i in range(400)], 16384))
        self.host.send_query(87, self.network_plan())
        self.wait_line('qid=87 fr=0 oid=900 end_cnt = 1')
        for _ in range(40):
            self.peer.send_data(self.to_node, 87, 900, 2, packet)
        self.host.soft_abort(87)
        self.wait_cleanups(1)
        self.wait_line('Query-data entry for relation 900 of query 87 removed')
        freed = lambda line: 'Free up relation: ' in line and line.endswith(' with oid=900')  # noqa: E731
        v.wait_until(lambda: any(freed(line) for line in self.node.log().splitlines()), WAIT,
                     'relation 900 freed', describe=self.node.tail)
        self.host.settle(0.3)
        lines = self.node.log().splitlines()
        frees = [i for i, line in enumerate(lines) if freed(line)]
        self.assertEqual(len(frees), 1, self.node.tail())
        # Deferred to the receiver's end, or freed at once when the receiver had ended and its
        # entry was removed already.
        ended = [i for i, line in enumerate(lines)
                 if 'Relation 900 of query 87 is freed when its receiver ends' in line
                 or 'Query-data entry for relation 900 of query 87 removed' in line]
        self.assertLess(ended[0], frees[0], self.node.tail())
        created = self.relation_pointers(87, 'created') + self.relation_pointers(87, 'acked')
        self.assertIn(lines[frees[0]].split('Free up relation: ')[1].split(' ')[0], created)
        self.assertEqual(self.host.answers(87), [])

    def test_traffic_of_a_fenced_node_reaches_no_later_query(self):
        # A node that stalls past its fence and resumes still sends what it had queued: rows and
        # END_RELs of a query id that the host may use again on the nodes left. Once the node is
        # fenced off they are refused on the connection that greeted as that node, with a log
        # line; taken, they made this node's later query of that id answer the fenced node's rows
        # as its own. The fence holds as well for a node this one holds no connection to (one
        # the peer list never named here): that fence was skipped, and its traffic taken.
        import host_client as h
        cases = [
            # (what, node id, logical id, query id, fence gen id)
            ('listed peer', 2, 2, 3200, 0x320),
            ('node without a connection record', 5, 4, 3205, 0x325),
        ]
        for what, node_id, logical_id, qid, gen_id in cases:
            with self.subTest(what):
                conn = self.connect(self.node, v.Q_SETUP)
                stale = h.rel_packet(900, h.build_chunk(0, [h.IntegerColumn(8)],
                                                        [(5000 + i,) for i in range(20)], 4096))
                conn.send_frame(v.expected_hello(node_id))
                self.wait_line(f'hello message received from domain id 0 node id {node_id}')
                notices = self.node.count('VXLMQXQ_MSG_TYPE_NODES_DOWN')
                self.vk.send(self.node, v.fence_off(gen_id, v.ACT_DELETE,
                                                    [(0, v.POS_LIST, [(node_id, logical_id)])]))
                self.vk.wait_ack(self.node, gen_id)
                self.wait_line('VXLMQXQ_MSG_TYPE_NODES_DOWN', notices + 1)
                self.peer.send_data(conn, qid, 900, 1, stale)
                self.peer.send_end_rel(conn, qid, 900, 1)
                refused = f'from node {node_id} refused: the node is fenced off'
                self.peer.wait(lambda: refused in self.node.log()
                               or f'relation 900 of query {qid} created' in self.node.log(),
                               WAIT, 'the stale traffic read', describe=self.node.tail)
                self.host.send_query(qid, self.network_plan(1))
                end = self.host.wait_end(qid, timeout=WAIT)
                rows = sorted(row[0] for pk in self.host.results(qid) for row in pk.rows)
                self.assertEqual(((end.kind, end.oid), rows),
                                 ((pi.QD_END_QUERY, pi.STATUS_OK), [r[0] for r in TABLE_ROWS]),
                                 self.node.tail())
                self.assertIn(refused, self.node.log())

    def test_traffic_a_node_sent_before_its_fence_reaches_no_later_query(self):
        # Node 2 sent rows and its END_REL for a query this node has not started, then was fenced
        # off; the host runs that query id on this node alone. What node 2 sent waits as an entry
        # of the relation, which the query would take for its own.
        import host_client as h
        qid = 3210
        stale = h.rel_packet(900, h.build_chunk(0, [h.IntegerColumn(8)], [(6000 + i,) for i in range(20)], 4096))
        self.to_node.send_frame(v.expected_hello(2))
        self.peer.send_data(self.to_node, qid, 900, 1, stale)
        self.peer.send_end_rel(self.to_node, qid, 900, 1)
        self.wait_line(f'relation 900 of query {qid} created')
        self.vk.send(self.node, v.fence_off(0x321, v.ACT_DELETE, [(0, v.POS_LIST, [(2, 2)])]))
        self.vk.wait_ack(self.node, 0x321)
        self.wait_line('VXLMQXQ_MSG_TYPE_NODES_DOWN')
        self.host.send_query(qid, self.network_plan(1))
        end = self.host.wait_end(qid, timeout=WAIT)
        rows = sorted(row[0] for pk in self.host.results(qid) for row in pk.rows)
        self.assertEqual(((end.kind, end.oid), rows), ((pi.QD_END_QUERY, pi.STATUS_OK), [r[0] for r in TABLE_ROWS]),
                         self.node.tail())

    def test_a_fenced_node_listed_again_keeps_its_early_rows_across_a_later_fence(self):
        # Node 2 is fenced off, then listed again by the cluster manager, and greets anew; it
        # sends its rows and END_REL for a query this node has not started. A later fence-off of
        # another node dropped them as a fenced node's (the query then waited for them and ended
        # with ERROR) although the receive path had taken them as a listed peer's.
        import host_client as h
        qid = 3215
        self.vk.send(self.node, v.fence_off(0x322, v.ACT_DELETE, [(0, v.POS_LIST, [(2, 2)])]))
        self.vk.wait_ack(self.node, 0x322)
        self.wait_line('VXLMQXQ_MSG_TYPE_NODES_DOWN')
        self.vk.send(self.node, v.peer_list(0x2223, [self.node.entry(1)] + [self.peer.entry(i) for i in self.peer_ids]))
        self.vk.wait_ack(self.node, 0x2223)
        conn = self.connect(self.node, v.Q_SETUP)
        conn.send_frame(v.expected_hello(2))
        self.wait_line('hello message received from domain id 0 node id 2')
        early = [(7000 + i,) for i in range(20)]
        self.peer.send_data(conn, qid, 900, 2, h.rel_packet(900, h.build_chunk(0, [h.IntegerColumn(8)], early, 4096)))
        self.peer.send_end_rel(conn, qid, 900, 2)
        self.wait_line(f'relation 900 of query {qid} created')
        self.vk.send(self.node, v.fence_off(0x323, v.ACT_DELETE, [(0, v.POS_LIST, [(5, 4)])]))
        self.vk.wait_ack(self.node, 0x323)
        self.wait_line('VXLMQXQ_MSG_TYPE_NODES_DOWN', count=2)
        self.host.send_query(qid, self.network_plan())
        end = self.host.wait_end(qid, timeout=WAIT)
        rows = sorted(row[0] for pk in self.host.results(qid) for row in pk.rows)
        self.assertEqual(((end.kind, end.oid), rows),
                         ((pi.QD_END_QUERY, pi.STATUS_OK), sorted([r[0] for r in TABLE_ROWS] + [r[0] for r in early])),
                         self.node.tail())

    def test_a_query_sent_again_while_its_aborted_runs_receiver_ends_gets_its_own_rows(self):
        # A soft abort ends the query and its receiver of relation 900, whose entry stays until
        # the receiver's deserializers report; the host sends the query again under the same id
        # as soon as node 2 hears of the withdrawal. A flood of END_RELs for another query keeps
        # the query-data actor busy, so the new run's set-up comes before the old receiver's
        # end. It took the old run's relation: its old rows or an ABORT_DONE, and the relation
        # freed twice (the node stopped with a double free).
        import host_client as h
        def packet(first):
            return h.rel_packet(900, h.build_chunk(0, [h.IntegerColumn(8)],
                                                   [(first + i,) for i in range(20)], 4096))
        old, new = packet(1000), packet(2000)
        flood = 40000
        early = 0
        for r in range(4):
            qid, busy = 3000 + 2 * r, 3001 + 2 * r
            with self.subTest(round=r):
                cleanups = self.node.count('Done with query cleanup')
                self.host.send_query(qid, self.network_plan())
                self.wait_line(f'qid={qid} fr=0 oid=900 end_cnt = 1')
                self.peer.send_data(self.to_node, qid, 900, 2, old)
                end_rel = (struct.pack('<IIQ', 64, pi.MSG_TYPE_QUERY_BCAST, 16)
                           + pi.qd_header(busy, 900, pi.QD_END_REL, flood))
                self.to_node.send_raw(v.frame(end_rel) * flood)
                self.wait_line(f'qid={busy} fr=0 oid=900 end_cnt = 1')
                self.host.soft_abort(qid)
                # Sent once the query has ended here: no longer a twin of the new run.
                self.peer.wait(lambda: self.peer.withdrawals(qid), WAIT, f'the withdrawal of query {qid}',
                               describe=self.node.tail)
                self.host.send_query(qid, self.network_plan())
                self.wait_line(f'Network relation 900 of query {qid} acknowledged', 2)
                self.peer.send_data(self.to_node, qid, 900, 2, new)
                self.peer.send_end_rel(self.to_node, qid, 900, 2)
                self.assert_end_query(self.host.wait_end(qid, timeout=WAIT), qid, dop=2)
                rows = sorted(row[0] for pk in self.host.results(qid) for row in pk.rows)
                self.assertEqual(rows, list(range(10)) + list(range(2000, 2020)), self.node.tail())
                self.wait_line('Done with query cleanup', cleanups + 2)
                self.wait_line(f'qid={busy} fr=0 oid=900 end_cnt = {flood}')
                lines = self.node.log().splitlines()
                def at(text):
                    return [i for i, line in enumerate(lines) if text in line]
                acked = at(f'Network relation 900 of query {qid} acknowledged')
                created = at(f'Query-data entry for relation 900 of query {qid} created')
                removed = at(f'Query-data entry for relation 900 of query {qid} removed')
                # The new run's relation is its own, made after the old run's was acknowledged.
                self.assertTrue(any(acked[0] < c < acked[1] for c in created), self.node.tail())
                early += removed[0] > acked[1]
        # How often the new run's set-up came while the old receiver still ran.
        print(f'{early} of 4 runs set up before the aborted run\'s receiver ended', file=sys.stderr)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())

    def test_malformed_query_data_is_dropped(self):
        def frame(body, nwtype=pi.MSG_TYPE_QUERY_BCAST):
            return struct.pack('<IIQ', 64, nwtype, 16) + body
        good = pi.qd_header(86, 900, pi.QD_END_REL, 2)
        cases = [('short header', frame(good[:40]), 'no header'),
                 ('body offset 56', frame(good[:40] + struct.pack('<Q', 56)), 'must be 48'),
                 ('dop 0', frame(pi.qd_header(86, 900, pi.QD_END_REL, 0)), 'must be at least 1'),
                 ('ABORT_DONE from a peer', frame(pi.qd_header(86, 900, pi.QD_ABORT_DONE, 2)), 'from the network dropped'),
                 ('SOFT_ABORT from a peer', frame(pi.qd_header(86, 900, 10, 2)), 'from the network dropped'),
                 ('a data packet that is not one', frame(pi.qd_header(86, 901, pi.QD_DATA_PKT, 2) + bytes(40),
                                                         pi.MSG_TYPE_QUERY_DATA), 'not a valid packet')]
        # Refusals from one place in quick succession are counted, not each written:
        # the text of a held-back one comes out with the count once the run has gone
        # quiet, so every case's text shows either way.
        for name, f, line in cases:
            self.to_node.send_frame(f)
        for name, f, line in cases:
            with self.subTest(name):
                self.wait_line(line)
        # The node still runs queries between nodes.
        self.host.send_query(87, self.network_plan())
        self.wait_line('qid=87 fr=0 oid=900 end_cnt = 1')
        self.peer.send_end_rel(self.to_node, 87, 900, 2)
        self.assert_end_query(self.end_query(87), 87, dop=2)
        self.assertTrue(self.node.running)


# Another host's foreground id: its answers go to its own listener.
OTHER_PID = 0x6160


class NetworkInputWaitTest(nc.HostCase):
    """A plan of two nodes whose other node (the test) sends its rows late or never: with the
    wait bounded to BOUND seconds (-w), a query that gets nothing more of its network input
    for that long ends with ERROR and frees what it holds; one that keeps getting rows runs on."""
    peers = 2
    BOUND = 2
    node_args = ('-w', str(BOUND))
    LATE = 'other nodes stopped sending'

    def stalled(self, qids):
        """Queries of the broadcast plan whose other node never ends relation 900: each waits
        after the node's own END_REL. Returns the time they were sent."""
        sent = time.monotonic()
        for qid in qids:
            self.host.send_query(qid, network_plan())
        for qid in qids:
            self.wait_line(f'qid={qid} fr=0 oid=900 end_cnt = 1')
        return sent

    def assert_ended_late(self, qid, sent):
        end = self.host.wait_end(qid, WAIT)
        self.assert_end_query(end, qid, status=pi.STATUS_OK | pi.STATUS_ERROR, dop=2)
        # Not before the bound ran out: the wait began after the query was sent.
        self.assertGreaterEqual(end.when - sent, self.BOUND, self.node.tail())
        # Both lines are written before the end is sent; waited for all the same, so that a
        # query ended some other way fails here with the log's tail, and counted to be said once.
        for line in (f'Query {qid} ended with ERROR: task 1 waits for relation 900, which other nodes '
                     f'stopped sending',
                     f'Query {qid} waited {self.BOUND} s for relation 900 from other nodes with nothing '
                     f'arriving (1 of 2 ends'):
            self.wait_line(line)
            self.assertEqual(self.node.count(line), 1, self.node.tail())
        self.assertEqual(self.host.results(qid), [])

    def test_stalled_queries_end_with_error_and_free_their_epochs(self):
        # Every read epoch of the node (32) is held by a stalled query, so another host's scan
        # is refused; each stalled query ends at the bound, and then the scan gets an epoch and
        # is answered whole.
        qids = list(range(1000, 1032))
        sent = self.stalled(qids)
        other = QueryClient(self.node)
        self.endpoints.append(other)
        # A machine so slow that the bound ran out meanwhile may have freed an epoch already.
        if time.monotonic() - sent < self.BOUND - 0.5:
            other.send_query(6, single_task_plan(), pid=OTHER_PID)
            end = other.wait_end(6, WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), self.node.tail())
            self.wait_line('Query 6 refused: no epoch free to protect its reads')
        for qid in qids:
            self.assert_ended_late(qid, sent)
        self.wait_cleanups(len(qids))
        for qid in qids:
            self.wait_line(f'Query-data entry for relation 900 of query {qid} removed')
        other.send_query(7, single_task_plan(), pid=OTHER_PID)
        end = other.wait_end(7, WAIT)
        self.assert_end_query(end, 7)
        self.assertEqual(sorted(tuple(r) for pk in other.results(7) for r in pk.rows),
                         [(i, 2 * i) for i in range(10)])
        # The peer's END_REL after the end touches nothing.
        self.peer.send_end_rel(self.to_node, qids[0], 900, 2)
        self.host.settle(0.5)
        self.assertEqual(len(self.host.answers(qids[0])), 1)
        self.assertTrue(self.node.running)

    def test_other_hosts_are_answered_while_queries_wait(self):
        sent = self.stalled([1100, 1101])
        other = QueryClient(self.node)
        self.endpoints.append(other)
        for qid in (8, 9):
            other.send_query(qid, single_task_plan(), pid=OTHER_PID)
            self.assert_end_query(other.wait_end(qid, WAIT), qid)
        # Whatever reached this host is read. The waits began after the queries were sent: before
        # the bound has run out since then, neither can have ended. A machine so slow that the
        # other host's answers took longer shows nothing here; assert_ended_late checks when the
        # ends came.
        self.host.settle(0.1)
        if time.monotonic() - sent < self.BOUND:
            self.assertEqual(self.host.answers(1100) + self.host.answers(1101), [])
        for qid in (1100, 1101):
            self.assert_ended_late(qid, sent)

    def test_many_stalled_plans(self):
        # By hand: VXL_NW_WAIT_PLANS stalled plans in batches of 20 (the node has 32 read
        # epochs), another host's scans sent all the while; prints the longest time from a
        # batch's sending to an end.
        total = int(os.environ.get('VXL_NW_WAIT_PLANS', '0'))
        if total == 0:
            self.skipTest('VXL_NW_WAIT_PLANS not set')
        other = QueryClient(self.node)
        self.endpoints.append(other)
        longest, scans, qid = 0.0, 0, 2000
        while qid < 2000 + total:
            batch = list(range(qid, min(qid + 20, 2000 + total)))
            qid = batch[-1] + 1
            sent = self.stalled(batch)
            for qid_b in batch:
                deadline = time.monotonic() + WAIT
                while not self.host.answers(qid_b) and time.monotonic() < deadline:
                    scans += 1
                    other.send_query(scans, single_task_plan(), pid=OTHER_PID)
                    self.assert_end_query(other.wait_end(scans, WAIT), scans)
                    self.host.settle(0.05)
                end = self.host.wait_end(qid_b, WAIT)
                self.assert_end_query(end, qid_b, status=pi.STATUS_OK | pi.STATUS_ERROR, dop=2)
                longest = max(longest, end.when - sent)
            self.host.forget()
            other.forget()
        print(f'{total} stalled plans ended with ERROR, the longest {longest:.2f} s after its batch '
              f'was sent (bound {self.BOUND} s); {scans} scans of another host answered meanwhile',
              file=sys.stderr)
        self.assertEqual(self.node.count(self.LATE), total)

    def test_rows_that_keep_coming_hold_the_wait_open(self):
        # The other node sends a packet every BOUND / 4 seconds for twice the bound, then its
        # END_REL: the query waits through it all and answers every row.
        import host_client as h
        packet = h.rel_packet(900, h.build_chunk(0, [h.IntegerColumn(8), h.IntegerColumn(8)],
                                                 [(100 + i, 0) for i in range(5)], 4096))
        self.stalled([1200])
        start = time.monotonic()
        sends = 0
        while time.monotonic() - start < 2 * self.BOUND:
            self.peer.send_data(self.to_node, 1200, 900, 2, packet)
            sends += 1
            self.host.settle(self.BOUND / 4)
        self.peer.send_end_rel(self.to_node, 1200, 900, 2)
        self.assert_end_query(self.end_query(1200), 1200, dop=2)
        rows = sorted(r[0] for pk in self.host.results(1200) for r in pk.rows)
        self.assertEqual(rows, sorted(list(range(10)) + [100 + i for i in range(5)] * sends))
        self.assertEqual(self.node.count(self.LATE), 0)


class SetupTest(nc.HostCase):
    """What setup makes of a plan, seen in the collection properties it gives the
    relations the query writes ("Set GC strategy for relation ...: refcount=N")."""

    def gc_refcounts(self, oid):
        mark = f'Set GC strategy for relation {oid} '
        return [int(line.split('refcount=')[1].split(',')[0]) for line in self.node.log().splitlines()
                if mark in line]

    def run_plan(self, qid, plan):
        self.host.send_query(qid, plan)
        self.assert_end_query(self.end_query(qid), qid)

    def test_readers_of_a_relation_count_by_tracker_and_scheme(self):
        cases = [
            # name, producing relation, reader's (scheme, ddop), operators reading it, refcount
            ('two operators of one task share one tracker', 701, pi.DIST_DISTRIBUTED, pi.DDOP_ALL, 2, 1),
            ('a distributed input read once', 702, pi.DIST_DISTRIBUTED, pi.DDOP_ONE, 1, 1),
            ('a replicated input read by a ddop ALL task', 703, pi.DIST_REPLICATED, pi.DDOP_ALL, 1, CORES),
            ('a replicated input read by a ddop ONE task', 704, pi.DIST_REPLICATED, pi.DDOP_ONE, 1, 1),
            ('two operators reading a replicated input', 705, pi.DIST_REPLICATED, pi.DDOP_ALL, 2, 2 * CORES),
            # Read partition by partition, each once: counted, or its value buffers outlive the query.
            ('a distributed input read by partition', 706, pi.DIST_DISTRIBUTED, pi.DDOP_ALL, 1, 1, pi.GRAN_PART),
        ]
        for qid, (name, oid, scheme, ddop, readers, refcount, *gran) in enumerate(cases, start=90):
            with self.subTest(name):
                p = pi.ScanPlan()
                prod = scan_op(p, out_relid=oid, out_strg=pi.STRG_DRAM)
                ops = [read_op(p, oid, (1 + k,), dist=scheme, out_relid=800 + k) for k in range(readers)]
                p.task(ops, ddop=ddop, iprel_count=1, op_strg=pi.STRG_NETWORK, gran=gran[0] if gran else pi.GRAN_CHUNK)
                p.task([prod])
                self.run_plan(qid, p)
                self.assertEqual(self.gc_refcounts(oid), [refcount])

    def test_group_by_with_overflow_gets_one_spill_relation_and_trackers(self):
        # The group-by's input trackers read on into the spill relation; another operator of the
        # task reading the same relation, before or after the group-by, shares the tracker the
        # task's map holds. Sanitizer runs check that every tracker is freed once.
        cases = [
            ('the group-by alone', 711, False, False),
            ('a reader before the group-by', 721, True, False),
            ('a reader after the group-by', 731, True, True),
        ]
        for n, (name, src, reader, after) in enumerate(cases):
            with self.subTest(name):
                qid = 95 + n
                out = src + 1
                start = len(self.node.log())
                freed_before = self.node.log().count('Free up relation:')
                p = pi.ScanPlan()
                prod = scan_op(p, out_relid=src, out_strg=pi.STRG_DRAM)
                gby = p.op(pi.HAGG, inputs=[(src, 1, pi.STRG_DRAM, pi.DIST_DISTRIBUTED)],
                           outputs=[(out, pi.STRG_DRAM, pi.DEST_RDBMS, pi.SCOPE_QUERY)])
                p.a.put(gby + 200, 'B', 1)
                ops = [gby]
                if reader:
                    rd = read_op(p, src, strg=pi.STRG_DRAM, out_relid=src + 2)
                    ops = [gby, rd] if after else [rd, gby]
                p.task(ops, iprel_count=1)
                p.task([prod])
                # Set up in full; the group-by's output has no tile geometry, so its task refuses the query.
                self.host.send_query(qid, p)
                self.assertEqual(self.host.wait_answer(qid, pi.QD_ABORT_DONE).oid, pi.REASON_OTHER_QEF_ERR)
                self.wait_cleanups(n + 1)
                log = self.node.log()[start:]
                # The spill relation has the output's id, one partition, one reader.
                self.assertEqual(log.count(f'Relation {out} created'), 2)
                self.assertEqual(self.gc_refcounts(out)[0], 1)
                self.assertEqual(log.count(f'Relation {src} read on into overflow relation {out} (tracker replaced)'), 1)
                # Freed with the query: the output and its spill relation, once each. A relation
                # the query received goes once its receiver has ended, which may come after the
                # query's cleanup lines on a loaded machine.
                freed = 3 + (1 if reader else 0)
                self.wait_line('Free up relation:', freed_before + freed)
                log = self.node.log()[start:]
                self.assertEqual(log.count('Free up relation:'), freed)


class SecondNodeTest(nc.HostCase):
    """The node joined as logical node 2 (the test plays node 1)."""

    table_rows = None

    def start(self):
        self.node = self.start_node(1, cores=CORES)
        self.vk = self.visk()
        self.peer = QueryPeer(7)
        self.endpoints.append(self.peer)
        self.vk.join(self.node, peers=[self.peer.entry(1), self.node.entry(2)])

    def test_one_dpu_task_elsewhere_leaves_its_output_ids_here(self):
        p = pi.ScanPlan(ndpu=2)
        prod = p.op(pi.EXPR, outputs=[(720, pi.STRG_DRAM, pi.DEST_RDBMS, pi.SCOPE_QUERY)])
        cons = read_op(p, 720)
        p.task([cons], iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([prod], sdop=pi.SDOP_ONE_DPU)
        self.host.send_query(96, p)
        self.assert_end_query(self.end_query(96), 96, dop=2)
        starts = [line for line in self.node.log().splitlines() if ') starts' in line]
        self.assertEqual(len(starts), 1)
        self.assertIn('(plan task 1)', starts[0])


class NoConsumerAddressTest(nc.HostCase):
    """The node joined as logical node 2 in a cluster list that has no logical node 1."""

    # No rows: the producer sends no data packets, only its END_REL.
    table_rows = []

    def start(self):
        self.node = self.start_node(1, cores=CORES)
        self.vk = self.visk()
        self.vk.join(self.node, peers=[self.node.entry(2)])

    def test_plan_of_a_node_not_in_the_cluster_is_refused(self):
        # Relation 905 goes to its one consumer on node 1, which has no address here: the
        # consumer would wait for its END_REL for ever, so the query is refused before its
        # producer runs.
        p = pi.ScanPlan(ndpu=2)
        prod = scan_op(p, out_relid=905, dest=pi.DEST_UCAST)
        cons = read_op(p, 905, strg=pi.STRG_NETWORK, out_relid=906)
        p.task([cons], sdop=pi.SDOP_ONE_DPU, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
        p.task([prod], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
        self.host.send_query(97, p)
        end = self.host.wait_end(97, WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), self.node.tail())
        self.wait_cleanups(1)
        # One line says why.
        self.assertEqual(self.node.count('Query 97 refused: its plan exchanges data between 2 nodes, and '
                                         'logical node 1 is not in the cluster'), 1, self.node.tail())
        self.assertEqual(self.node.count('905 not sent'), 0, self.node.tail())


class ShutdownTest(nc.HostCase):
    """Queries that ran, were refused and were aborted leave nothing behind: the node
    stops cleanly afterwards (under the sanitizer build, with no leak reported)."""
    peers = 2

    def test_node_stops_cleanly_after_queries(self):
        self.host.send_query(201, single_task_plan(ddop=pi.DDOP_ALL, ndpu=2))
        self.assert_end_query(self.end_query(201), 201, dop=2)
        bad = single_task_plan(ndpu=2)
        bad.a.put(bad.tasks[0] + 56, 'I', 7)
        self.host.send_query(202, bad)
        self.host.wait_answer(202, pi.QD_ABORT_DONE)
        self.host.send_query(203, self.network_plan())
        self.peer.wait(lambda: self.peer.end_rels(203), 30.0, 'END_REL from the node', describe=self.node.tail)
        self.peer.send_end_rel(self.to_node, 203, 900, 2)
        self.end_query(203)
        self.host.send_query(204, self.network_plan())
        self.peer.wait(lambda: self.peer.end_rels(204), 30.0, 'END_REL from the node', describe=self.node.tail)
        self.host.soft_abort(204)
        self.wait_cleanups(4)
        self.wait_line('Query-data entry for relation 900 of query 204 removed')
        self.vk.send(self.node, v.network_shutdown())
        self.assertExits(self.node, 60)
