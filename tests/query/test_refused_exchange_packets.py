"""A network relation that lost a packet on its way in: the node (logical node 1) runs a plan
whose consumer reads relation 900, which the node itself and logical node 2 (played by the test)
broadcast, and sends it to the host.

Node 2 sends a packet of rows, a packet the node cannot take, then its END_REL. The relation then
lacks what the refused packet carried: the host must hear of an error, never an END_QUERY OK
with the rows that did arrive. With every packet taken, the answer is whole and OK.

Node 2 also runs ahead of the node: rows of queries the node has not been sent yet wait for
them, as many relations as the node keeps; a packet for one more is refused, and that query, when
it comes, must not answer OK without it, while the queries whose rows waited answer whole."""

import unittest

import visk as v
import node_cases as nc
import plan_image as pi
import host_client as h
from host_plans import TABLE_ROWS, WAIT

# The entries a node keeps for relations of queries it has not been sent.
STRAY = 256


def packet(rows):
    return h.rel_packet(900, h.build_chunk(0, [h.IntegerColumn(8)], [(r,) for r in rows], 4096))


def cut_short(p):
    """The packet with its last half gone, its size field still saying it is whole."""
    return p[:len(p) // 2]


def chunk_cut(p):
    """The packet cut inside its chunk, its size field saying the cut length: its header is
    whole, its chunk is not."""
    return h.sized(p[:len(p) - 16])


def vectors_beyond(p):
    """The packet whose chunk claims far more vectors than it holds."""
    # The network chunk begins behind the 32-byte load header; its vector count is at
    # chunk offset 8 (host_client.NetworkChunk), a ub2.
    return h.patched(p, 32 + 8, '<H', 400)


class RefusedExchangePacketTest(nc.HostCase):
    peers = 2
    peer_ids = (2,)

    def run_query(self, qid, extra):
        """Runs the plan with node 2 sending rows 7000.. , then the packets extra, then its
        END_REL; the end and the rows of the answer."""
        self.to_node.send_frame(v.expected_hello(2))
        self.host.send_query(qid, self.network_plan())
        self.wait_line(f'qid={qid} fr=0 oid=900 end_cnt = 1')
        self.peer.send_data(self.to_node, qid, 900, 2, packet(range(7000, 7020)))
        for p in extra:
            self.peer.send_data(self.to_node, qid, 900, 2, p)
        self.peer.send_end_rel(self.to_node, qid, 900, 2)
        end = self.host.wait_end(qid, timeout=WAIT)
        rows = sorted(row[0] for pk in self.host.results(qid) for row in pk.rows)
        return end, rows

    def test_every_packet_taken_answers_whole(self):
        end, rows = self.run_query(5100, [packet(range(8000, 8020))])
        want = sorted([k for k, _ in TABLE_ROWS] + list(range(7000, 7020)) + list(range(8000, 8020)))
        self.assertEqual(((end.kind, end.oid), rows), ((pi.QD_END_QUERY, pi.STATUS_OK), want),
                         self.node.tail())

    def test_a_refused_packet_fails_the_query(self):
        cases = [('cut short', 5110, cut_short), ('chunk cut', 5120, chunk_cut),
                 ('vectors beyond the chunk', 5130, vectors_beyond)]
        for name, qid, spoil in cases:
            with self.subTest(name):
                end, rows = self.run_query(qid, [spoil(packet(range(8000, 8020)))])
                self.assertNotEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                    f'{name}: answered OK with {len(rows)} rows\n{self.node.tail()}')
                self.assertTrue(end.kind == pi.QD_ABORT_DONE or end.oid & pi.STATUS_ERROR,
                                f'{name}: {end}')

    def test_a_packet_refused_while_too_many_relations_wait_fails_the_query(self):
        # Node 2 runs ahead: rows of STRAY queries this node has not been sent yet wait here, as
        # many as the node keeps. Its packet for query 5140 is refused then; one waiting query
        # runs and frees a place, and node 2's END_REL for 5140 makes an entry without the rows.
        stray = range(9000, 9000 + STRAY)
        rows = packet(range(6000, 6020))
        self.to_node.send_frame(v.expected_hello(2))
        for qid in stray:
            self.peer.send_data(self.to_node, qid, 900, 2, rows)
        self.wait_line(f'relation 900 of query {stray[-1]} created')
        self.peer.send_data(self.to_node, 5140, 900, 2, packet(range(8000, 8020)))
        self.wait_line('of unknown query 5140 refused')
        self.peer.send_end_rel(self.to_node, stray[0], 900, 2)
        self.host.send_query(stray[0], self.network_plan())
        end = self.host.wait_end(stray[0], timeout=WAIT)
        got = sorted(row[0] for pk in self.host.results(stray[0]) for row in pk.rows)
        want = sorted([k for k, _ in TABLE_ROWS] + list(range(6000, 6020)))
        self.assertEqual(((end.kind, end.oid), got), ((pi.QD_END_QUERY, pi.STATUS_OK), want),
                         self.node.tail())
        self.wait_line(f'Query-data entry for relation 900 of query {stray[0]} removed')
        self.host.send_query(5140, self.network_plan())
        self.peer.send_data(self.to_node, 5140, 900, 2, packet(range(7000, 7020)))
        self.peer.send_end_rel(self.to_node, 5140, 900, 2)
        end = self.host.wait_end(5140, timeout=WAIT)
        rows = [row for pk in self.host.results(5140) for row in pk.rows]
        self.assertNotEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                            f'answered OK with {len(rows)} rows\n{self.node.tail()}')


if __name__ == '__main__':
    unittest.main()
