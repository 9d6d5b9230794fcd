"""A host that sends a query again under the id it used before gets the whole answer again, on
three nodes, however early the other nodes' rows for it come.

Each node drops relation traffic that comes after it has ended a query of that id and host,
lest it make a receiver nobody ends. It kept that note for the whole query, so when the host sent
the same join again and nodes 2 and 3 sent their partitions before node 1 had the query, node 1
dropped them: the join ended OK on node 1 with rows missing, or waited for ends it had dropped.

Three nodes (2 worker cores each) hold slices of both sides of a hash join whose two sides
travel between the nodes by partition. The host sends the join under one id to every node, then
again under the same id, first to nodes 2 and 3, and to node 1 only once they have sent their
partitions and wait for the other nodes' rows: each round ends OK on every node, with every row
of the join.
"""

import unittest

import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf

ROUNDS = 3
QID = 4242


class QueryIdAgainTest(qf.QueryCase):
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return jx.partition_0_tables(3000, 1000)

    def assert_whole(self, what, want):
        got = []
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(QID, timeout=self.WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
            got += [tuple(r) for pk in host.results(QID) for r in pk.rows]
            host.forget()
        qf.assert_same_rows(self, got, want, what)

    def test_a_join_sent_again_under_its_id_is_whole_though_peers_send_first(self):
        self.start_nodes(3)
        probe, build = self.table(jx.PROBE_OID).rows, self.table(jx.BUILD_OID).rows
        want = [(p[0], b[0], b[2]) for p in probe for b in build if p[1] is not None and p[1] == b[1]]
        image = jx.exchange_join(3).image()
        for host in self.hosts:
            host.send_query(QID, image)
        self.assert_whole('the first run', want)
        waiting = 'Sending VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA'
        for n in range(ROUNDS):
            with self.subTest(round=n):
                peers = self.cluster[1:]
                before = [node.count(waiting) for node in peers]
                for host in self.hosts[1:]:
                    host.send_query(QID, image)
                for node, count in zip(peers, before):
                    node.wait_log(waiting, self.WAIT, count + 1)
                self.hosts[0].send_query(QID, image)
                self.assert_whole(f'run {n + 2}, nodes 2 and 3 first', want)
        for node in self.cluster:
            self.assertEqual(node.count('the node stops'), 0, node.tail())


if __name__ == '__main__':
    unittest.main()
