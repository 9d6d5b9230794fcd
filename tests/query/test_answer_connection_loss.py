"""However a host's answer connection is lost, its queries end without a word to it.

A host's answers reach it over the connection the node opens to the listener the host names.
When that connection is lost (the host resets it or closes it, or the node resets a host that
does not read), what was queued on it is lost too: every query still running that named that
listener is withdrawn on this node and on the plan's other nodes, and nothing it sends later
goes out, so no query of it ends OK on a later connection with rows missing. Queries of other
hosts, however many and whatever their ids, are not touched.

A node (4 worker cores) joined as logical node 1 beside logical node 2, played by the test: a
query of the network plan waits on node 2's end of relation 900 until the test sends it, so it
runs as long as the test wants.

On three nodes, an exchange join sent to nodes 1 and 2 waits there for node 3's rows; when the
answer connection of node 1's host is reset, the query ends on both within moments, and a join
on all three runs soundly afterwards.

Environment: VXL_OTHER_HOST_QUERIES, the number of other hosts' queries between a query's start
and its host's reset (default 300).
"""

import os
import sys
import time
import unittest

import visk as v
import plan_image as pi
import query_fixture as qf
import join_exchange_plans as jx
import host_plans as hp
import unread_hosts as unread
from query_client import QueryClient, end_connection

ROWS = unread.TABLE_ROWS
SCANS = 20
OTHER_QUERIES = int(os.environ.get('VXL_OTHER_HOST_QUERIES', '300'))
BATCH = 20             # other hosts' queries in flight at once: below the node's 32
RESET_BOUND = 20.0     # the node's reset of a host that stopped reading, on a loaded machine
WITHDRAWN = 'of its queries withdrawn'


class AnswerConnectionLossTest(unread.UnreadTableCase):
    def setUp(self):
        super().setUp()
        self.count_image = unread.count_plan().image()
        self.scan_image = hp.single_task_plan().image()

    def new_host(self, pid):
        host = QueryClient(self.node)
        self.endpoints.append(host)
        host.pid = pid
        return host

    def start_waiting(self, host, qid):
        """Query qid of the network plan, running on the node until node 2 ends its input."""
        host.send_query(qid, self.network_plan(), pid=host.pid)
        self.peer.wait(lambda: self.peer.end_rels(qid), hp.WAIT, f'END_REL of query {qid}',
                       describe=self.node.tail)

    def assert_whole(self, host, qid, rows):
        end = host.wait_end(qid, timeout=hp.WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sum(len(p.rows) for p in host.results(qid)), rows, self.node.tail())

    def assert_withdrawn(self, host, qid):
        """Nothing of query qid reached the host, on any connection; the node withdrew it, once,
        and told node 2 to."""
        host.settle(1.0)
        self.assertEqual(host.answers(qid), [], f'answers of query {qid}\n' + self.node.tail())
        self.assertEqual(self.node.count(f'[trigger_abort]:  vexal qid= {qid}\n'), 1, self.node.tail())
        self.assertGreaterEqual(self.node.count(f'1 {WITHDRAWN}'), 1, self.node.tail())
        self.peer.wait(lambda: self.peer.withdrawals(qid), hp.WAIT, f'the withdrawal of query {qid}',
                       describe=self.node.tail)

    def test_a_host_that_ends_its_answer_connection_hears_nothing_more_of_its_queries(self):
        for i, (how, reset) in enumerate((('reset by the host', True), ('closed by the host', False))):
            with self.subTest(how):
                host = self.new_host(0x5300 + i)
                waiting, fresh = 100 + 10 * i, 101 + 10 * i
                failures = self.node.count('failed (status')
                self.start_waiting(host, waiting)
                host.listener.wait(lambda: host.listener.conns, hp.WAIT, 'the answer connection')
                end_connection(host.listener, host.listener.conns[0], reset)
                self.node.wait_log('failed (status', hp.WAIT, failures + 1)
                # The host's next query opens a new connection and is answered whole there; the
                # one the loss cut short stays silent though its input comes now.
                host.send_query(fresh, self.scan_image, pid=host.pid)
                self.peer.send_end_rel(self.to_node, waiting, 900, 2, pid=host.pid)
                self.assert_whole(host, fresh, 10)
                self.assertEqual(len(host.listener.conns), 2)
                self.assert_withdrawn(host, waiting)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())

    def other_host_queries(self, host, first):
        """OTHER_QUERIES counts of host, BATCH at a time, each answered right."""
        for start in range(first, first + OTHER_QUERIES, BATCH):
            qids = range(start, min(start + BATCH, first + OTHER_QUERIES))
            for qid in qids:
                host.send_query(qid, self.count_image, pid=host.pid)
            for qid in qids:
                end = host.wait_end(qid, timeout=hp.WAIT)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                self.assertEqual([r for p in host.results(qid) for r in p.rows], [(ROWS,)])
            host.forget()

    def unread_host(self):
        host = unread.UnreadHost(self.node, accepts=True)
        self.endpoints.append(host)
        return host

    def reset_and_read_again(self, a):
        """a stops reading: the node resets its answer connection once a's scans fill the queue;
        then a reads again, on the connection its next query opens, answered whole there."""
        cleanups = self.node.count('Done with query cleanup')
        resets = self.node.count(unread.RESET_LINE)
        a.send_scans(700, SCANS, unread.scan_plan().image())
        self.node.wait_log('Done with query cleanup', hp.WAIT, cleanups + SCANS)
        v.wait_until(lambda: (a.accept_waiting(), self.node.count(unread.RESET_LINE) > resets)[1],
                     RESET_BOUND, 'the reset of the host that reads nothing', describe=self.node.tail)
        for conn in a.client.listener.conns:
            if not conn.eof:
                end_connection(a.client.listener, conn, reset=False)
        for s in a.accepted:
            s.close()
        a.accepted = []
        fresh = 800
        a.client.send_query(fresh, self.scan_image, pid=unread.BAD_HOST_ID)
        self.assert_whole(a.client, fresh, 10)

    def test_a_query_is_withdrawn_however_many_queries_of_other_hosts_came_after_it(self):
        a = self.unread_host()
        b = self.new_host(0x4242)
        long_qid = 500
        a.client.send_query(long_qid, self.network_plan(), pid=unread.BAD_HOST_ID)
        self.peer.wait(lambda: self.peer.end_rels(long_qid), hp.WAIT, f'END_REL of query {long_qid}',
                       describe=self.node.tail)
        self.other_host_queries(b, 2000)
        self.reset_and_read_again(a)
        self.peer.send_end_rel(self.to_node, long_qid, 900, 2, pid=unread.BAD_HOST_ID)
        self.assert_withdrawn(a.client, long_qid)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())

    def test_the_reset_of_a_host_leaves_another_hosts_queries_of_the_same_ids_whole(self):
        a = self.unread_host()
        b = self.new_host(0x4242)
        # A query of a's, answered and ended, has the id that b's waiting query uses next.
        shared = 600
        a.client.send_query(shared, self.count_image, pid=unread.BAD_HOST_ID)
        a.client.listener.wait(lambda: a.client.answers(shared, pi.QD_END_QUERY), hp.WAIT,
                               f'the end of query {shared}')
        b.send_query(shared, self.network_plan(), pid=b.pid)
        self.peer.wait(lambda: self.peer.end_rels(shared), hp.WAIT, f'END_REL of query {shared}',
                       describe=self.node.tail)
        self.reset_and_read_again(a)
        self.peer.send_end_rel(self.to_node, shared, 900, 2, pid=b.pid)
        self.assert_whole(b, shared, 10)
        self.assertEqual(self.node.count(f'[trigger_abort]:  vexal qid= {shared}\n'), 0, self.node.tail())
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())


class WithdrawnOnEveryNodeTest(qf.QueryCase):
    # Every node ends the query within this; on an idle machine it takes milliseconds.
    END_BOUND = 10.0
    WAIT = hp.WAIT
    FIRST_QID = 9500

    @classmethod
    def tables(cls):
        return jx.partition_0_tables(300, 100)

    def test_a_query_withdrawn_at_its_hosts_reset_ends_on_every_node_of_its_plan(self):
        self.start_nodes(3)
        nodes, hosts = self.cluster, self.hosts
        image = jx.exchange_join(3).image()
        qid = self.qid
        cleanups = [n.count('Done with query cleanup') for n in nodes]
        for host in hosts[:2]:
            host.send_query(qid, image)
        for node in nodes[:2]:
            node.wait_log('Sending VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA', hp.WAIT)
        hosts[0].listener.wait(lambda: hosts[0].listener.conns, hp.WAIT, 'the answer connection')
        end_connection(hosts[0].listener, hosts[0].listener.conns[0], reset=True)
        start = time.monotonic()
        for node in nodes[:2]:
            node.wait_log(f'[trigger_abort]:  vexal qid= {qid}\n', self.END_BOUND)
            node.wait_log('Done with query cleanup', self.END_BOUND, cleanups[node.node_id - 1] + 1)
        print(f'the query ended on nodes 1 and 2 {time.monotonic() - start:.2f} s after the reset',
              file=sys.stderr)
        # Node 3 never had it: the withdrawal finds nothing there.
        nodes[2].wait_log(f'[trigger_abort]: soft or hard: rdbms qid= {qid}\n', self.END_BOUND)
        hosts[1].settle(0.5)
        self.assertEqual(hosts[1].answers(qid), [], nodes[1].tail())
        # A join on all three afterwards is whole on each.
        probe, build = self.table(jx.PROBE_OID).rows, self.table(jx.BUILD_OID).rows
        want = sorted((p[0], b[0], b[2]) for p in probe for b in build if p[1] is not None and p[1] == b[1])
        self.assertEqual(sorted(self.run_plan(jx.exchange_join(3))), want)
        for node in nodes:
            self.assertEqual(node.count('the node stops'), 0, node.tail())


if __name__ == '__main__':
    unittest.main()
