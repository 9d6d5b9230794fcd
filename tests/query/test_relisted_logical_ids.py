"""Three nodes given new logical ids by a later peer list while they run: the cluster manager
swaps the ids of nodes 2 and 3. A node keeps the logical id it joined with until it restarts, so
the peers then send each of the two the rows of the other's partitions; a join that exchanges its
rows must not end OK on them with those rows. Listed again with their first ids, the nodes answer
whole."""

import collections
import unittest

import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf
import visk as v

OK = (pi.QD_END_QUERY, pi.STATUS_OK)


class RelistedLogicalIdsTest(qf.QueryCase):
    WAIT = 60.0
    FIRST_QID = 7100

    @classmethod
    def tables(cls):
        return jx.partition_0_tables(900, 300)

    def setUp(self):
        super().setUp()
        self.start_nodes(3, node_args=('-w', '3'))
        self.manager = next(e for e in self.endpoints if isinstance(e, v.Visk))
        self.gen = 0x710
        p, b = (self.table(oid).rows for oid in (jx.PROBE_OID, jx.BUILD_OID))
        self.want = jx.join_rows(p, b)

    def relist(self, logical_ids):
        entries = [node.entry(i) for node, i in zip(self.cluster, logical_ids)]
        for node in self.cluster:
            self.gen += 1
            self.manager.send(node, v.peer_list(self.gen, entries))
            self.manager.wait_ack(node, self.gen)

    def run_join(self):
        """Each node's end of a new join and the rows it answered."""
        qid = self.next_qid()
        for host in self.hosts:
            host.forget()
            host.send_query(qid, jx.exchange_join(3).image())
        out = []
        for host in self.hosts:
            end = host.wait_end(qid, timeout=self.WAIT)
            out.append(((end.kind, end.oid), sorted(tuple(r) for pk in host.results(qid) for r in pk.rows)))
        return out

    def test_a_join_after_a_list_that_swaps_two_nodes_ids_ends_ok_only_with_its_own_rows(self):
        self.relist((1, 2, 3))
        ends = self.run_join()
        self.assertEqual([e for e, _ in ends], [OK] * 3, self.cluster[0].tail())
        self.assertEqual(sorted(r for _, rows in ends for r in rows), self.want)

        self.relist((1, 3, 2))
        ends = self.run_join()
        left = collections.Counter(self.want)
        for i, (end, rows) in enumerate(ends):
            if end == OK:
                left.subtract(rows)
        self.assertGreaterEqual(min(left.values()), 0, 'rows answered OK beyond the whole answer')
        if all(end == OK for end, _ in ends):
            self.assertEqual(sorted(r for _, rows in ends for r in rows), self.want, 'all OK, not whole')
        for i in (1, 2):
            self.assertNotEqual(ends[i][0], OK, self.cluster[i].tail())
            self.assertGreater(self.cluster[i].count('in the peer list'), 0, self.cluster[i].tail())

        self.relist((1, 2, 3))
        ends = self.run_join()
        self.assertEqual([e for e, _ in ends], [OK] * 3, self.cluster[0].tail())
        self.assertEqual(sorted(r for _, rows in ends for r in rows), self.want)
        for node in self.cluster:
            self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
