"""A query dropped in its set-up after it asked for its receiving relations frees them.

The exchange join (test_join_exchange's plan) on one node receives both its split sides over the
network. With its probe table not loaded, the node refuses the query in its set-up, after the
receiving relations were made for it: the host hears ABORT_DONE, and the relations the set-up did
not get to go with their query-data entries. Under the sanitizer builds a leak fails the test
when the node stops (ClusterTestCase reads its stderr). A sound join runs after the refused ones.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'cluster'))
sys.path.insert(0, os.path.join(HERE, '..', 'load'))
import visk as v  # noqa: E402
import host_client as hc  # noqa: E402
import plan_image as pi  # noqa: E402
import query_fixture as qf  # noqa: E402
import test_join_exchange as jx  # noqa: E402

CORES = 2
WAIT = 60.0
REFUSAL = 'is neither loaded nor written by the query'
ROUNDS = 3


class SetupDropTest(v.ClusterTestCase):

    def test_refused_in_setup(self):
        build = jx.make_rows(300, 32, 0)
        probe = jx.make_rows(900, 31, 100000)

        loaders = []

        def load(loader, _mine):
            loaders.append(loader)
            qf.load_table(loader, jx.BUILD_OID, [(0, hc.Table(jx.LOAD_COLUMNS, build))], jx.ROWS_PER_CHUNK,
                          jx.VB_SIZE, WAIT)

        nodes, hosts = qf.start_cluster(self, 1, CORES, [[1]], load, WAIT)
        node, host = nodes[0], hosts[0]
        image = jx.exchange_join(1).image()
        for qid in range(8200, 8200 + ROUNDS):
            host.send_query(qid, image)
            end = host.wait_end(qid, timeout=WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), node.tail())
            node.wait_log(REFUSAL, timeout=WAIT, count=qid - 8200 + 1)
        with self.subTest('a sound join after the refused ones'):
            qf.load_table(loaders[0], jx.PROBE_OID, [(0, hc.Table(jx.LOAD_COLUMNS, probe))], jx.ROWS_PER_CHUNK,
                          jx.VB_SIZE, WAIT)
            host.send_query(8300, image)
            end = host.wait_end(8300, timeout=WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
            self.assertGreater(len([r for pk in host.results(8300) for r in pk.rows]), 0)


if __name__ == '__main__':
    unittest.main()
