"""A peer fenced off while a query of this node holds the rows that peer sent before the query
came here.

An exchange join whose build side b is split on node 1 alone (node 1 sends every node its
partitions of b and every end of them) and whose probe side p is split on every node
(join_exchange_plans.py). Node 1 is sent the join first: node 2 holds all of b that node 1 sent
it, and node 1's part of p, for a query it does not run yet. Node 2 is then sent the join, takes
those rows and waits for node 3's part of p, which never comes (node 3 is never sent the join).
The cluster manager fences node 1 off on node 2 meanwhile: the join ends on node 2 with its host
told (ABORT_DONE), and the rows it took stay the query's until its own end. The node crashed
(signal 11) when the fence-off freed them under the query as rows of a query it did not run."""

import unittest

import visk as v
import join_exchange_plans as jx
import plan_image as pi

QID = 6195
NODE_1 = [(0, v.POS_LIST, [(1, 1)])]


class FenceEarlyRowsTest(jx.Partition0JoinCase):
    def test_a_fence_off_leaves_a_waiting_query_the_rows_it_took(self):
        self.start_nodes(3, node_args=('-w', '30'))
        plan = jx.exchange_join(3, build_sdop=pi.SDOP_ONE_DPU).image()
        node_2 = self.cluster[1]
        self.hosts[0].send_query(QID, plan)
        # Every end of b (one for each node of the query), and node 1's end of p.
        node_2.wait_log(f'oid={jx.SPLIT_B} end_cnt = 3', self.WAIT)
        node_2.wait_log(f'oid={jx.SPLIT_P} end_cnt = 1', self.WAIT)
        self.hosts[1].send_query(QID, plan)
        node_2.wait_log(f'oid={jx.SPLIT_P} end_cnt = 2', self.WAIT)
        node_2.wait_log('Sending VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA', self.WAIT)
        manager = next(e for e in self.endpoints if isinstance(e, v.Visk))
        manager.send(node_2, v.fence_off(0x900, v.ACT_DELETE, NODE_1))
        end = self.hosts[1].wait_end(QID, timeout=self.WAIT)
        self.assertEqual(end.kind, pi.QD_ABORT_DONE, node_2.tail())
        # The base's tear-down fails the test on a node that reported a signal; the query's
        # cleanup comes right behind its answer.
        node_2.wait_log('Done with query cleanup', self.WAIT)


if __name__ == '__main__':
    unittest.main()
