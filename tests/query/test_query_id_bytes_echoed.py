"""A host reads in every answer of its query the query id as it sent it, its padding bytes
included, also when it sends the query again under the same id, on one node and on three.

The node marks each run of a host's query in the padding of its query id, so that the answers of
two runs of one id can be told apart on the node; the mark must never reach the host, nor keep the
nodes from taking each other's rows for the query. The host fills the padding with bytes of its
own (0x5aa5) for one query id and leaves it zero for another; each is a scan of a table whose
rows the nodes hold a share each, gathered on node 1 (the other nodes send it theirs), sent
twice in a row: every answer (rows and END_QUERY) carries the id bytes the host sent, and each
run ends OK with every row of the table.
"""

import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf

OID = 4991
ROWS = [(i, 3 * i - 700) for i in range(3000)]
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64)]


class QueryIdBytesEchoed(qf.QueryCase):
    WAIT = 60.0
    FIRST_QID = 4990

    @classmethod
    def tables(cls):
        return [qf.Table(None, OID, [hc.IntegerColumn(4), hc.IntegerColumn(8)], None, ROWS,
                         rows_per_chunk=500, vb_size=8192)]

    def run_twice(self, count):
        self.start_nodes(count)
        # On three nodes the rows travel to node 1, which answers them all.
        image = qf.gathered_send_plan(OID, COLS, count, pi.GRAN_REL, 8192, 64).image()
        for qid, pad in ((4995, 0x5AA5), (4996, 0)):
            sent = None
            for run in range(2):
                for host in self.hosts:
                    payload = bytearray(pi.query_payload(qid, image, host.nw_name))
                    payload[10:12] = pad.to_bytes(2, 'little')
                    sent = bytes(payload[:16])
                    host.send_payload(bytes(payload))
                got = []
                for host, node in zip(self.hosts, self.cluster):
                    end = host.wait_end(qid, timeout=self.WAIT)
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
                    ids = {bytes(a.body[:16]) for a in host.answers(qid)}
                    self.assertEqual(ids, {sent}, f'query {qid}, run {run}')
                    got += [tuple(r) for pk in host.results(qid) for r in pk.rows]
                    host.forget()
                self.assertEqual(sorted(got), sorted(ROWS), f'query {qid}, run {run}')

    def test_one_node(self):
        self.run_twice(1)

    def test_three_nodes(self):
        self.run_twice(3)


if __name__ == '__main__':
    unittest.main()
