"""A query that keeps reading a transaction table holds back no other query's view of it.

One node beside a second one played by the test. A plan reads the table at snapshot 10, after
the node applied a first message at 10, and then waits for a relation the second node never
ends. Meanwhile a second message at 10 and then MESSAGES more at 20, 30, ... arrive, each known
applied by the collection behind it. Every scan sent after a collection, at the newest snapshot
and at the collection's own, reads the model at that snapshot with every message applied so far:
the second message at 10 too, and never less than an earlier scan read. The collections
remove the versions no query sees any more, so the table stays small. Once the second node
ends its relation, the waiting query answers the table as it was when it began: the load and
the first message only.

The same held plan, and scans, across the table's life: an unload and a new load under the same
oid while the plan waits (it answers the old table, scans the new one), scans racing unloads and
loads (each reads one table whole or fails), and a table loaded under the id of the relation the
plan passes between its tasks (the plan reads its own relation, not the table).

Environment: VXL_HELD_READER_MESSAGES, the messages after the second one (40 by default).
"""

import collections
import os
import time
import unittest

import host_client as h
import node_cases as nc
from change_fixture import (REPLACE, TABLE, VB, WAIT, ChangeType1, as_result, columns,
                            pi, row)

v = h.v

MESSAGES = int(os.environ.get('VXL_HELD_READER_MESSAGES', '40'))
OID = 751
HELD_QID = 77
SCN = 10
SCAN_SCN = 1 << 40
UNIT = {r[2]: 1 + i // 10 for i, r in enumerate(TABLE)}


class HeldReader(nc.ChangeCase):

    def start(self):
        # The node joins beside a second one (the test), whose relation the held plan waits for.
        # No bound on the held plan's wait for node 2 (-w 0): a long run of messages outlasts
        # the default 60 s, and the query's end would be dropped with the answers read.
        self.start_beside_peer(self.CORES, extra_args=['-w', '0'])
        self.host = h.HostClient(self.node)
        self.endpoints.append(self.host)

    def setUp(self):
        super().setUp()
        self.cid = 1
        self.next_gc = {OID: 0}
        self.rows = {r[2]: r for r in TABLE}
        self.at = {}      # snapshot -> the model's rows once every message at it is applied

    def held_plan(self):
        """Task 2 sends the table to every node as relation 900; task 1 reads 900 from every
        node, the second one included, and sends it to the host."""
        cols = [pi.ResultCol(c, 64, nullable=c == 2) for c in (1, 2, 3)]
        return pi.broadcast_reader_plan(OID, cols)

    def message(self, step, scn):
        """Replaces one row with a value of the step's own, then collects at scn: once the
        collection answers, the message is applied. Returns the collection's statistics."""
        rid = TABLE[step % len(TABLE)][2]
        new = row(self.rows[rid][0], step, rid)
        packet, _, _ = self.change_packet(OID, [h.ChangeRecord(UNIT[rid], scn, 1)],
                                          columns() + [ChangeType1()], [new + (REPLACE,)])
        self.send_change(OID, packet, txid=100 + step)
        self.rows[rid] = new
        self.at[scn] = as_result(self.rows.values())
        self.host.collect(OID, scn, scn)
        self.next_gc[OID] += 1
        rsp = self.host.wait_response(OID, h.RSP_GCD, timeout=WAIT, count=self.next_gc[OID])
        self.assertEqual(rsp.gc_stats['cp_status'], h.CP_STATUS_OK, self.node.tail())
        return rsp.gc_stats

    def test_other_queries_read_every_applied_message_while_a_reader_waits(self):
        self.load_table(OID, by_key=False)
        self.wait_loaded(OID)
        self.message(0, SCN)
        first = self.at[SCN]
        self.query.send_query(HELD_QID, self.held_plan(), scn=SCN)
        # The node's own part of relation 900 has ended: the table was read at SCN.
        self.node.wait_log(f'qid={HELD_QID} fr=0 oid=900 end_cnt = 1', WAIT)
        wrong, removed, pairs = [], 0, 0
        for step in range(1, MESSAGES + 2):
            scn = SCN if step == 1 else SCN * step
            stats = self.message(step, scn)
            removed += stats['uu_rem']
            pairs = max(pairs, stats['chunk_init'])
            for at in (scn, SCAN_SCN):
                got = self.scan_at(OID, at)
                if got != self.at[scn]:
                    wrong.append(f'step {step}, scan at {at}: {sorted(got - self.at[scn])} read, '
                                 f'{sorted(self.at[scn] - got)} missing')
            self.forget_answers()
            self.next_gc[OID] = 0
        print(f'{MESSAGES + 1} messages, {len(wrong)} wrong scans, {removed} versions removed',
              flush=True)
        self.assertEqual(wrong, [], '\n'.join(wrong[:10]) + '\n' + self.node.tail())
        # Versions replaced twice since the held reader began are seen by no query: the table
        # keeps the pairs the held reader reads and a few more, however many messages came.
        self.assertGreater(removed, 0, self.node.tail())
        self.assertLessEqual(pairs, 8, self.node.tail())
        self.assertEqual(self.query.answers(HELD_QID), [], 'the held query answered early')
        self.peer.send_end_rel(self.to_node, HELD_QID, 900, 2)
        end = self.query.wait_end(HELD_QID, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        got = collections.Counter(r for p in self.query.results(HELD_QID) for r in p.rows)
        self.assertEqual(got, first, self.node.tail())
        self.assertTrue(self.node.running)

    def test_every_pair_a_collection_removes_is_reported_freed_once_its_readers_left(self):
        # While the held reader waits, the pairs the collections remove cannot be freed (it may
        # still read them). Once it has ended, later collections report each of them freed:
        # freed chunks and versions add up to the removed ones, however the node ran the frees.
        self.load_table(OID, by_key=False)
        self.wait_loaded(OID)
        self.message(0, SCN)
        self.query.send_query(HELD_QID, self.held_plan(), scn=SCN)
        self.node.wait_log(f'qid={HELD_QID} fr=0 oid=900 end_cnt = 1', WAIT)
        total = collections.Counter()

        def count(stats):
            total.update({k: stats[k] for k in ('chunk_rem', 'chunk_dealloc', 'uu_rem', 'uu_dealloc')})

        for step in range(1, 7):
            count(self.message(step, SCN * (step + 1)))
        self.assertGreater(total['chunk_rem'], 0, self.node.tail())
        self.assertEqual((total['chunk_dealloc'], total['uu_dealloc']), (0, 0),
                         'a pair was freed while its reader waited')
        self.peer.send_end_rel(self.to_node, HELD_QID, 900, 2)
        end = self.query.wait_end(HELD_QID, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        count(self.message(7, SCN * 8))
        # The reader leaves its epoch as the query is torn down, after its end: collections
        # without changes until the frees are reported (each answers what ran by then).
        deadline = time.monotonic() + WAIT
        while ((total['chunk_dealloc'], total['uu_dealloc']) != (total['chunk_rem'], total['uu_rem'])
               and time.monotonic() < deadline):
            self.host.collect(OID, SCN * 8, SCN * 8)
            self.next_gc[OID] += 1
            rsp = self.host.wait_response(OID, h.RSP_GCD, timeout=WAIT, count=self.next_gc[OID])
            count(rsp.gc_stats)
        self.assertEqual((total['chunk_dealloc'], total['uu_dealloc']),
                         (total['chunk_rem'], total['uu_rem']), f'{total}\n' + self.node.tail())

    def load_rows(self, rows, oid=OID):
        """The table of rows (a multiple of 10) in units of 10 rows, all at snapshot 1."""
        self.host.begin_load(oid, pool=h.POOL_TRANS, nlparts=1)
        chunk = h.build_chunk(self.cid, columns(), rows, VB)
        units = [h.ChangeRecord(1 + i, 1, 10) for i in range(len(rows) // 10)]
        packet, _ = h.ver_packet(oid, units, chunk, h.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_load(oid)

    def test_a_table_under_the_id_of_a_relation_the_plan_writes_is_not_read_for_it(self):
        # The held plan's tasks pass the table on as relation 900; a table loaded as 900 is
        # not what its second task reads: that one still waits for node 2's part of 900.
        mine = [row(k) for k in range(1, 21)]
        other = [row(k, 7, 9000 + k) for k in range(200, 210)]
        self.load_rows(mine)
        self.wait_loaded(OID)
        self.load_rows(other, oid=900)
        self.wait_loaded(900)
        self.query.send_query(HELD_QID, self.held_plan(), scn=SCN)
        self.node.wait_log(f'qid={HELD_QID} fr=0 oid=900 end_cnt = 1', WAIT)
        self.host.flush(1)
        self.assertEqual(self.query.answers(HELD_QID), [], 'the held query answered early')
        self.peer.send_end_rel(self.to_node, HELD_QID, 900, 2)
        end = self.query.wait_end(HELD_QID, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        got = collections.Counter(r for p in self.query.results(HELD_QID) for r in p.rows)
        self.assertEqual(got, as_result(mine), self.node.tail())
        self.assertEqual(self.scan_at(900, SCAN_SCN), as_result(other), self.node.tail())

    def test_a_reader_of_a_table_unloaded_and_loaded_again_answers_the_old_one(self):
        # Scans sent meanwhile read the new table; the held plan, once it ends, the old one
        # whole. The unloads wait for the held plan before they free the old tables.
        old = [row(k) for k in range(1, 21)]
        self.load_rows(old)
        self.wait_loaded(OID)
        self.query.send_query(HELD_QID, self.held_plan(), scn=SCN)
        self.node.wait_log(f'qid={HELD_QID} fr=0 oid=900 end_cnt = 1', WAIT)
        new = [row(k, k * 3, 5000 + k) for k in range(100, 130)]
        for round_ in range(3):
            self.host.unload(OID)
            self.host.wait_response(OID, h.RSP_UNLDD, timeout=WAIT, count=round_ + 1)
            self.load_rows(new)
            self.host.wait_response(OID, h.RSP_LDD, timeout=WAIT, count=round_ + 2)
            self.assertEqual(self.scan_at(OID, SCAN_SCN), as_result(new), self.node.tail())
        self.peer.send_end_rel(self.to_node, HELD_QID, 900, 2)
        end = self.query.wait_end(HELD_QID, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        got = collections.Counter(r for p in self.query.results(HELD_QID) for r in p.rows)
        self.assertEqual(got, as_result(old), self.node.tail())
        self.assertEqual(self.scan_at(OID, SCAN_SCN), as_result(new), self.node.tail())

    def test_scans_racing_unloads_and_loads_read_one_table_whole(self):
        # Each scan reads, whole, the table that had the oid when it began, or fails (sent
        # between an unload and the next load): never rows of both, or part of one.
        tables = [[row(k, t * 1000 + k % 50, 10000 * t + k) for k in range(1, 2001)] for t in (1, 2)]
        want = [as_result(t) for t in tables]
        self.load_rows(tables[0])
        self.wait_loaded(OID)
        self.forget_answers()
        seen, bad = collections.Counter(), []
        for i in range(40):
            qids = [self.send_scan(OID, SCAN_SCN) for _ in range(3)]
            self.host.unload(OID)
            self.load_rows(tables[(i + 1) % 2])
            qids.append(self.send_scan(OID, SCAN_SCN))
            for qid in qids:
                status, rows = self.scan_result(qid)
                if status != pi.STATUS_OK:
                    seen['error'] += 1
                elif rows in want:
                    seen[want.index(rows)] += 1
                else:
                    bad.append((qid, sum(rows.values())))
            self.host.wait_response(OID, h.RSP_LDD, timeout=WAIT)
            self.forget_answers()
            self.host.flush(i)
        self.assertEqual(bad, [], f'{seen}\n' + self.node.tail())
        self.assertTrue(self.node.running)


if __name__ == '__main__':
    unittest.main()
