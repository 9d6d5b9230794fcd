"""GROUP BY and ORDER BY ... LIMIT over TCP on a loaded table of (g, v) rows: the top-k half,
ORDER BY v DESC LIMIT 10 as a top-k per core and a final top-k in a task that runs once,
checked against Python's sort. The node (4 worker cores) is joined as logical node 1; the test
plays the host database, loading the table and sending the plans."""

import os
import random
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'cluster'))
sys.path.insert(0, os.path.join(HERE, '..', 'load'))
import visk as v  # noqa: E402
import host_client as hc  # noqa: E402
import plan_image as pi  # noqa: E402
import topk_queries as tq  # noqa: E402
from query_client import QueryClient  # noqa: E402

CORES = 4
WAIT = 60.0   # generous: a loaded 2-core machine
OID = 4402
GROUPS = 1000
ROWS = 24000
ROWS_PER_PART = 6000
ROWS_PER_CHUNK = 1000
VB_SIZE = 16384

COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8)]   # g, v
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]


class GroupByTopKTest(v.ClusterTestCase):

    def setUp(self):
        super().setUp()
        self.node = self.start_node(1, cores=CORES)
        self.vk = self.visk()
        self.vk.join(self.node, peers=[self.node.entry(1)])
        self.loader = hc.HostClient(self.node)
        self.endpoints.append(self.loader)
        self.host = QueryClient(self.node)
        self.endpoints.append(self.host)
        rng = random.Random(17)
        vs = rng.sample(range(-10**12, 10**12), ROWS)   # distinct: one right answer
        self.rows = [(rng.randrange(GROUPS), vs[i]) for i in range(ROWS)]
        self.loader.begin_load(OID)
        for part in range(ROWS // ROWS_PER_PART):
            mine = self.rows[part * ROWS_PER_PART:(part + 1) * ROWS_PER_PART]
            self.loader.send_table(OID, hc.Table(COLUMNS, mine), ROWS_PER_CHUNK, VB_SIZE, pid=part)
        self.loader.end_load(OID)
        self.loader.wait_response(OID, hc.RSP_LDD, timeout=WAIT)

    def test_order_by_v_desc_limit_10_per_core_then_once(self):
        got = tq.order_by_desc_limit(self, self.host, 610, OID, IN_COLS, self.rows, key=1, k=10, wait=WAIT)
        self.assertEqual(got, sorted(self.rows, key=lambda r: -r[1])[:10])


if __name__ == '__main__':
    unittest.main()
