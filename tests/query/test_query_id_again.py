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

A node that never had a query kept what the other nodes sent it for that query as waiting for
it, also once they had withdrawn it: when its host lost its answer connections to nodes 1 and 2
and sent the join again under its id to all three, node 3 took the rows of the withdrawn run
beside those of the new one, and the join ended OK with rows twice. The join is withdrawn on
nodes 1 and 2 (sent to those two only, then node 1's answer connection, or both, is reset or
closed) once node 3 has both their partitions of it. Sent again to all three at once after node
3 has heard of the withdrawals, it ends on every node, no answer holds a row twice, and when
every node ends OK the rows are the join's, each once. When nodes 1 and 2 get it first and their
partitions reach node 3 before the query does, node 3, which cannot tell them from the withdrawn
run's, ends it with ERROR and sends no row; the others end when the host withdraws it. A node
that refuses the join sent again withdraws it on the others, which end it with ERROR and log why.
"""

import collections
import sys
import unittest

from query_client import end_connection

import join_exchange_plans as jx
import visk as v
import plan_image as pi
import query_fixture as qf

ROUNDS = 3
QID = 4242


class QueryIdAgainTest(qf.QueryCase):
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return jx.partition_0_tables(3000, 1000)

    def want(self):
        probe, build = self.table(jx.PROBE_OID).rows, self.table(jx.BUILD_OID).rows
        return [(p[0], b[0], b[2]) for p in probe for b in build if p[1] is not None and p[1] == b[1]]

    def assert_whole(self, what, want, qid=QID):
        got = []
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(qid, timeout=self.WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
            got += [tuple(r) for pk in host.results(qid) for r in pk.rows]
            host.forget()
        qf.assert_same_rows(self, got, want, what)

    def test_a_join_sent_again_under_its_id_is_whole_though_peers_send_first(self):
        self.start_nodes(3)
        want = self.want()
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

    def withdraw_on_nodes_1_and_2(self, qid, image, ended, reset):
        """qid sent to nodes 1 and 2 only; once node 3 has both their ends of both relations, the
        answer connections of ended (host indexes) are lost; returns once nodes 1 and 2 have
        cleaned the query up and node 3 has heard both withdrawals."""
        nodes, hosts = self.cluster, self.hosts
        cleanups = [n.count('Done with query cleanup') for n in nodes[:2]]
        heard = nodes[2].count(f'Query {qid} withdrawn by another node')
        for host in hosts[:2]:
            host.send_query(qid, image)
        for relid in (jx.SPLIT_B, jx.SPLIT_P):
            nodes[2].wait_log(f'qid={qid} fr=0 oid={relid} end_cnt = 2', self.WAIT)
        for i in ended:
            listener = hosts[i].listener
            live = listener.wait(lambda: [c for c in listener.conns if not c.eof], self.WAIT,
                                 'the answer connection')
            failures = nodes[i].count('failed (status')
            end_connection(listener, live[0], reset)
            # Seen by its node before the join comes again, whose answers it would take with it.
            nodes[i].wait_log('failed (status', self.WAIT, failures + 1)
        for node, count in zip(nodes[:2], cleanups):
            node.wait_log('Done with query cleanup', self.WAIT, count + 1)
        nodes[2].wait_log(f'Query {qid} withdrawn by another node', self.WAIT, heard + 2)
        for host in hosts:
            host.forget()

    def test_a_join_withdrawn_where_one_node_never_had_it_is_never_answered_twice(self):
        self.start_nodes(3)
        nodes, hosts, want = self.cluster, self.hosts, self.want()
        image = jx.exchange_join(3).image()
        refused = ('refused: another node withdrew', 'refused: traffic for it came while',
                   'refused: another node refused this run')
        for i, (ended, reset) in enumerate((((0, 1), True), ((0,), True), ((0,), False))):
            qid = QID + 10 * (i + 1)
            with self.subTest(ended=ended, reset=reset):
                self.withdraw_on_nodes_1_and_2(qid, image, ended, reset)
                withdrawn = f'[trigger_abort]:  vexal qid= {qid}\n'
                cleanups = [n.count('Done with query cleanup') for n in nodes]
                withdrawals = [n.count(withdrawn) for n in nodes]
                # A node that refuses the run, or ends it with ERROR, withdraws it on the others.
                erred = (f'Query {qid} refused', f'Query {qid} ended with ERROR: another node withdrew a run')
                errors = [sum(n.count(line) for line in erred) for n in nodes]
                for host in hosts:
                    host.send_query(qid, image)
                # A node that cannot tell the withdrawn run's rows from this one's refuses the
                # query; its host then withdraws it from the nodes that wait for that node.
                def ends():
                    for h in hosts:
                        h.listener.pump(0.01)
                    return [[a for a in h.answers(qid) if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
                            for h in hosts]
                def ok(e):
                    return e and (e[0].kind, e[0].oid) == (pi.QD_END_QUERY, pi.STATUS_OK)
                v.wait_until(lambda: all(ends()) or any(e and not ok(e) for e in ends()), self.WAIT,
                             f'the ends of query {qid}',
                             describe=lambda: f'{ends()}\n' + ''.join(n.tail() for n in nodes))
                if not all(ok(e) for e in ends()):
                    for host, e in zip(hosts, ends()):
                        if not e:
                            host.soft_abort(qid)
                # Each node ends it; one that was not withdrawn answers.
                for node, count in zip(nodes, cleanups):
                    node.wait_log('Done with query cleanup', self.WAIT, count + 1)
                for host, node, count in zip(hosts, nodes, withdrawals):
                    if node.count(withdrawn) == count:
                        host.wait_end(qid, timeout=self.WAIT)
                got = []
                for host, node, e in zip(hosts, nodes, ends()):
                    rows = [tuple(r) for pk in host.results(qid) for r in pk.rows]
                    extra = collections.Counter(rows) - collections.Counter(want)
                    self.assertEqual(extra, collections.Counter(), f'rows of node {node.node_id}')
                    if ok(e):
                        got += rows
                    elif e:
                        # Refused at the relation, or ended at once when the withdrawal of the
                        # earlier run reached the node after this run began there, or when
                        # another node that ended this run with an error withdrew it.
                        by_peer = any(sum(n.count(line) for line in erred) > count
                                      for n, count in zip(nodes, errors) if n is not node)
                        self.assertTrue(any(node.count(f'of query {qid} {r}') for r in refused) or
                                        node.count(f'Query {qid} ended with ERROR: another node withdrew a run') or
                                        (by_peer and node.count(f'Query {qid} ended with ERROR: another node '
                                                                'ended this run with an error')),
                                        node.tail())
                print(f'query {qid} sent again: ' + ', '.join('OK' if ok(e) else 'refused' if e else 'withdrawn'
                                                          for e in ends()), file=sys.stderr)
                if all(ok(e) for e in ends()):
                    qf.assert_same_rows(self, got, want, 'the join sent again after its withdrawal')
        for node in nodes:
            self.assertEqual(node.count('the node stops'), 0, node.tail())


    def test_rows_of_a_withdrawing_node_before_the_query_comes_again_end_it_with_error(self):
        self.start_nodes(3)
        nodes, hosts = self.cluster, self.hosts
        image = jx.exchange_join(3).image()
        qid = QID + 100
        self.withdraw_on_nodes_1_and_2(qid, image, (0,), True)
        late = 'it came after the sending node withdrew the query'
        dropped = nodes[2].count(late)
        early = nodes[2].count(f'Query {qid} aborted before it started')
        cleanups = [n.count('Done with query cleanup') for n in nodes]
        # Nodes 1 and 2 send node 3 their partitions before it has the query: the last ones of
        # the withdrawn run or the first of this one, which node 3 cannot tell apart.
        for host in hosts[:2]:
            host.send_query(qid, image)
        nodes[2].wait_log(late, self.WAIT, dropped + 1)
        hosts[2].send_query(qid, image)
        end = hosts[2].wait_end(qid, timeout=self.WAIT)
        self.assertEqual(end.kind, pi.QD_ABORT_DONE, nodes[2].tail())
        self.assertEqual(hosts[2].results(qid), [], nodes[2].tail())
        # Refused at the relation; or, when the other nodes ended this run at a late withdrawal of
        # the earlier one and withdrew it here in turn, ended as it would start.
        self.assertGreaterEqual(nodes[2].count(f'of query {qid} refused: another node withdrew') +
                                nodes[2].count(f'Query {qid} aborted before it started') - early, 1,
                                nodes[2].tail())
        # Its host withdraws it from the nodes that wait for node 3's rows.
        for host in hosts[:2]:
            host.soft_abort(qid)
        for node, count in zip(nodes, cleanups):
            node.wait_log('Done with query cleanup', self.WAIT, count + 1)
        for node in nodes:
            self.assertEqual(node.count('the node stops'), 0, node.tail())

if __name__ == '__main__':
    unittest.main()
