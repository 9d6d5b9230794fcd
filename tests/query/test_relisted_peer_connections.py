"""Connections of a node that the cluster manager fenced off and then listed again at the same
address, with the test playing that node (logical node 2) beside node 1.

A connection that greeted node 1 before the fence is the fenced process's: a process that
stalled past its fence still sends what it had queued when it resumes, even once a new process
of that node is listed at the same address. Its rows are refused, so a later query of that id
on node 1 answers its own rows. A process sent the peer list again greets anew over the
connection it kept: from that hello on, its traffic is a peer's again."""

import unittest

import host_client as hc
import host_plans as hp
import node_cases as nc
import plan_image as pi
import visk as v

REL = 900


def own_rows_plan():
    # Node 1 alone sends its table to itself as relation REL and answers what it reads of it.
    p = pi.ScanPlan(ndpu=1)
    prod = hp.scan_op(p, out_relid=REL, dest=pi.DEST_UCAST)
    cons = hp.read_op(p, REL, strg=pi.STRG_NETWORK, out_relid=901)
    p.task([cons], iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
    p.task([prod], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_UCAST)
    return p


class RelistedPeerConnectionsTest(nc.HostCase):
    peers = 2
    peer_ids = (2,)

    def test_a_connection_greeted_before_the_fence_counts_again_only_after_a_new_hello(self):
        stale = hc.rel_packet(REL, hc.build_chunk(0, [hc.IntegerColumn(8)],
                                                  [(5000 + i,) for i in range(20)], 4096))
        hello = 'hello message received from domain id 0 node id 2'
        hellos = self.node.count(hello)
        conn = self.connect(self.node, v.Q_SETUP)
        conn.send_frame(v.expected_hello(2))
        self.wait_line(hello, hellos + 1)
        self.vk.send(self.node, v.fence_off(0x330, v.ACT_DELETE, [(0, v.POS_LIST, [(2, 2)])]))
        self.vk.wait_ack(self.node, 0x330)
        self.wait_line('VXLMQXQ_MSG_TYPE_NODES_DOWN')
        # A new process of node 2 at the same address: the played node, listed again.
        self.vk.send(self.node, v.peer_list(0x331, [self.node.entry(1), self.peer.entry(2)]))
        self.vk.wait_ack(self.node, 0x331)

        qid = 3300
        self.peer.send_data(conn, qid, REL, 1, stale)
        self.peer.send_end_rel(conn, qid, REL, 1)
        refused = 'from node 2 refused: the node is fenced off'
        self.peer.wait(lambda: refused in self.node.log()
                       or f'relation {REL} of query {qid} created' in self.node.log(),
                       hp.WAIT, 'the stale traffic read', describe=self.node.tail)
        self.host.send_query(qid, own_rows_plan())
        end = self.host.wait_end(qid, timeout=hp.WAIT)
        rows = sorted(row[0] for pk in self.host.results(qid) for row in pk.rows)
        self.assertEqual(((end.kind, end.oid), rows),
                         ((pi.QD_END_QUERY, pi.STATUS_OK), sorted(r[0] for r in hp.TABLE_ROWS)),
                         self.node.tail())
        self.assertIn(refused, self.node.log())

        # Greeted again over the same connection: its rows are a peer's and reach the query.
        refusals = self.node.count(refused)
        conn.send_frame(v.expected_hello(2))
        self.wait_line(hello, hellos + 2)
        later = qid + 1
        self.peer.send_data(conn, later, REL, 1, stale)
        self.wait_line(f'relation {REL} of query {later} created')
        self.assertEqual(self.node.count(refused), refusals, self.node.tail())


if __name__ == '__main__':
    unittest.main()
