"""A host connection that sends a control word nobody sends ends as a lost one does.

A host greets, begins a load (its begin and first chunk), sends a query that runs until the
played logical node 2 ends its relation, and then the word 0x80000010: bit 31 set, none of the
transport's control codes. The node cannot tell where the next frame begins and closes the
connection, logging the word as a length too large. The connection's end withdraws the query
(it ends on the node without an answer) and aborts the load (its host hears LDABT), and the node
goes on: a reload of the table on a new connection is stored once, and another host's query is
answered. The connection used to be closed without its end: the query ran on and the load stayed
open, so that its table could not be loaded again.
"""

import struct
import unittest

import host_client as hc
import host_plans as hp
import node_cases as nc
import plan_image as pi

OID = 6100
QID = 91
ROWS = sorted((i, 3 * i) for i in range(40))
REFUSED = 'Incoming message has size higher than the max configured size. 2147483664 vs'


def table():
    return hc.Table([hc.IntegerColumn(8), hc.IntegerColumn(8)], ROWS)


class UnknownControlWordTest(nc.HostCase):
    peers = 2

    def test_unknown_control_word_withdraws_the_query_and_aborts_the_load(self):
        bad = hc.HostClient(self.node, fg_id=0x5101)
        self.endpoints.append(bad)
        bad.begin_load(OID)
        first = next(iter(table().chunks(10, 4096)))
        bad.send(hc.rel_packet(OID, first))
        bad.conn.send_frame(pi.query_frame(pi.query_payload(QID, self.network_plan().image(),
                                                            bad.nw_name)))
        self.peer.wait(lambda: QID in {e.qid for e in self.peer.end_rels()}, hp.WAIT,
                       f'END_REL of query {QID}', describe=self.node.tail)
        bad.flush(1)
        bad.conn.send_raw(struct.pack('<I', 0x80000010))

        self.wait_line('1 of its queries withdrawn, the node goes on')
        self.wait_line(f'[trigger_abort]:  vexal qid= {QID}')
        bad.wait_response(OID, hc.RSP_LDABT, timeout=hp.WAIT)
        self.assertEqual(self.node.count(REFUSED), 1, self.node.tail())

        again = hc.HostClient(self.node, fg_id=0x5102)
        self.endpoints.append(again)
        again.load(OID, table(), 10, 4096)
        again.wait_response(OID, hc.RSP_LDD, timeout=hp.WAIT)
        self.assertEqual([r.name for r in bad.responses(OID)], ['LDABT'])

        self.host.send_query(QID + 1, hp.single_task_plan())
        end = self.host.wait_end(QID + 1)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sorted(r for p in self.host.results(QID + 1) for r in p.rows),
                         hp.TABLE_ROWS)
        self.assertTrue(self.node.running, self.node.tail())
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())


if __name__ == '__main__':
    unittest.main()
