"""A node in a cluster hands the relation heap's free blocks back once it is quiet.

The value buffers of the relations queries write come from the relation heap, whose freed
blocks stay faulted in until ten seconds pass with no query alive and no work asked of the
control thread. The node's own heartbeat to the cluster manager, every four seconds, is no such
work: counted as such it ended every quiet spell, and a node kept the most it had ever written
at once for its whole life."""

import threading
import time
import unittest

import e2e_plans as e2e
import host_client as hc
import plan_image as pi
from node_figures import relation_heap_blocks, relation_heap_kib
from query_client import QueryClient
from query_fixture import QueryCase

BLOCK_BYTES = 4 << 20         # a relation heap block
QUIET_WAIT_S = 25.0           # well past the ten quiet seconds, on a loaded machine
HOSTS, QUERIES_EACH = 4, 3    # hosts at once: their relations take several blocks together


class QuietHeapTest(QueryCase):
    CORES = 4

    def test_relation_blocks_go_back_when_quiet(self):
        self.start_nodes(1)
        t_rows = e2e.make_t(40000)
        for oid, parts in ((e2e.OID_T, e2e.load_packets(e2e.OID_T, e2e.T_LOAD, t_rows)),
                           (e2e.OID_U, e2e.load_packets(e2e.OID_U, e2e.U_LOAD, e2e.make_u()))):
            self.loader.begin_load(oid)
            for _pid, packets in parts:
                for packet in packets:
                    self.loader.send(packet)
            self.loader.end_load(oid)
            self.loader.wait_response(oid, hc.RSP_LDD, timeout=self.WAIT)
        plans = [q.plan(e2e.OID_T).image() for q in e2e.QUERIES
                 if q.name in ('join', 'group_by', 'join_aggregate_many_buckets')]
        self.assertTrue(plans)
        ends = []

        def host(k):
            for i in range(QUERIES_EACH):
                client = QueryClient(self.node)
                try:
                    qid = 100 * (k + 1) + i
                    client.send_query(qid, plans[(k + i) % len(plans)], pid=0x10000 + qid)
                    ends.append(client.wait_end(qid, timeout=self.WAIT).oid)
                finally:
                    client.close()

        threads = [threading.Thread(target=host, args=(k,)) for k in range(HOSTS)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(ends, [pi.STATUS_OK] * (HOSTS * QUERIES_EACH))
        pid = self.node.proc.pid
        # Blocks holding memory, not resident bytes: on small pages (the kernel finds no free
        # large one on a loaded machine) these queries' relations fault in some 1.6 MiB, less
        # than a block, though they take several.
        held = relation_heap_blocks(pid, BLOCK_BYTES)
        self.assertGreaterEqual(held, 2, 'the queries wrote their relations elsewhere')
        deadline = time.monotonic() + QUIET_WAIT_S
        now = held
        while time.monotonic() < deadline:
            time.sleep(0.5)
            now = relation_heap_blocks(pid, BLOCK_BYTES)
            if now <= 1:
                break
        # The block allocations are cut from stays the heap's own.
        self.assertLessEqual(now, 1, f'{now} relation heap blocks ({relation_heap_kib(pid)} KiB) still '
                                     f'held (held {held}) after {QUIET_WAIT_S:g} quiet seconds')


if __name__ == '__main__':
    unittest.main()
