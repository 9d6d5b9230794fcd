"""A host that stops reading its answers is reset, and its queries end with it.

Once more than 16 MiB wait for a host's answer connection and none of it has been taken for 2 s,
the node resets that connection and drops what was queued. The node looked for that only when
it queued the host another answer, so a host that was sent nothing more kept its backlog for
ever (48 scans, 41 MB, held 8 s and more). And the host's queries ran on: its next query opened
a new connection, and the later answers of the queries the reset had cut, END_QUERY OK
included, went there, with rows missing.

A node (4 worker cores, joined as logical node 1 beside logical node 2, played by the test)
holds a table of 100,000 rows (1.5 MiB of answers a scan). A host that never reads sends 20
scans: the node resets it within a few seconds of their end though nothing more is queued for
it. A host that stops reading while a query of its own waits on node 2 is reset; then it
reads again and sends a new scan, which opens a new connection and ends OK with every row, and
node 2 ends the relation the waiting query reads: nothing of that query, nor of the scans cut
by the reset, reaches the new connection, and the node has withdrawn the query.
"""

import sys
import time
import unittest

import visk as v
import plan_image as pi
import host_plans as hp
import unread_hosts as unread

ROWS = unread.TABLE_ROWS
SCANS = 20
RESET_LINE = unread.RESET_LINE
# The reset is due 2 s after the last progress; the bound allows for a loaded 2-core machine.
RESET_BOUND = 20.0
HOST_ID = unread.BAD_HOST_ID


class HostResetTest(unread.UnreadTableCase):
    def setUp(self):
        super().setUp()
        self.scan_image = unread.scan_plan().image()

    def unread_host(self, accepts):
        host = unread.UnreadHost(self.node, accepts)
        self.endpoints.append(host)
        return host

    def wait_reset(self, host, resets_before):
        def reset():
            host.accept_waiting()
            return self.node.count(RESET_LINE) > resets_before
        start = time.monotonic()
        v.wait_until(reset, RESET_BOUND, 'the reset of the host that reads nothing',
                     describe=self.node.tail)
        return time.monotonic() - start

    def test_host_sent_nothing_more_is_reset(self):
        host = self.unread_host(accepts=False)
        cleanups = self.node.count('Done with query cleanup')
        host.send_scans(100, SCANS, self.scan_image)
        self.wait_line('Done with query cleanup', cleanups + SCANS)
        took = self.wait_reset(host, 0)
        print(f'reset {took:.2f} s after the scans had ended', file=sys.stderr)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())

    def test_queries_of_a_reset_host_never_reach_its_next_connection(self):
        host = self.unread_host(accepts=True)
        waiting = 500
        host.client.send_query(waiting, self.network_plan(), pid=HOST_ID)
        self.peer.wait(lambda: self.peer.end_rels(waiting), hp.WAIT, f'END_REL of query {waiting}',
                       describe=self.node.tail)
        cleanups = self.node.count('Done with query cleanup')
        host.send_scans(600, SCANS, self.scan_image)
        self.wait_line('Done with query cleanup', cleanups + SCANS)
        self.wait_reset(host, 0)
        # The host reads again, on the connection its next query opens.
        for s in host.accepted:
            s.close()
        host.accepted = []
        fresh = 700
        host.client.send_query(fresh, self.scan_image, pid=HOST_ID)
        self.peer.send_end_rel(self.to_node, waiting, 900, 2, pid=HOST_ID)
        end = host.client.wait_end(fresh, timeout=hp.WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sum(len(p.rows) for p in host.client.results(fresh)), ROWS)
        host.client.settle(1.0)
        cut = [a for a in host.client.answers() if a.qid != fresh]
        self.assertEqual(cut, [], 'answers of queries cut by the reset\n' + self.node.tail())
        self.assertEqual(self.node.count(f'[trigger_abort]:  vexal qid= {waiting}'), 1, self.node.tail())
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())


if __name__ == '__main__':
    unittest.main()
