"""Queries of three nodes whose rows travel between the nodes while the cluster manager fences a
peer off, against a Python model of their answers.

Each node holds a third of g (k, v nullable), of p and of b; the group-by splits g by k and
sends each partition to the node that groups it, the join splits p and b by their key
(join_exchange_plans). A node that ends a query OK answers its part of the whole answer, each
row once; a fence notice ends the queries running on the node that takes it with an error its
host hears, and every node ends every query it was sent once (within the nodes' wait bound for
rows that never come). Queries sent while a peer is disabled on one node end OK only where
they are whole, never on the peer that misses that node's rows. Once the fence is lifted (ENABLE after DISABLE) a new run of the id and
a new id are whole again. A stalled node fenced off on both others leaves two nodes whose
queries over their own rows are whole, while it stalls and after it stopped on resuming."""

import collections
import random
import signal
import unittest

import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf
import visk as v
from group_sums import groups

OK = (pi.QD_END_QUERY, pi.STATUS_OK)
GROUP_ROWS, KEYS = 3000, 97
IN_FLIGHT = 12
DOWN = 'VXLMQXQ_MSG_TYPE_NODES_DOWN'


def group_rows():
    rng = random.Random(61)
    return [(rng.randrange(-KEYS, KEYS), None if rng.random() < 0.1 else rng.randrange(-2**40, 2**40))
            for _ in range(GROUP_ROWS)]


def by_node(count, rows):
    return [[(0, [r for i, r in enumerate(rows) if jx.node_of(i, count) == k + 1])] for k in range(count)]


def model(rows):
    """(k, sum(v), count(v)) of every k, as SQL groups them (sum NULL over no value)."""
    out = {}
    for k, val in rows:
        s, c = out.get(k, (None, 0))
        if val is not None:
            s, c = (val if s is None else s + val), c + 1
        out[k] = (s, c)
    return sorted((k, s, c) for k, (s, c) in out.items())


class FenceExchangesTest(qf.QueryCase):
    WAIT = 60.0
    WAIT_BOUND = 3
    FIRST_QID = 6400

    @classmethod
    def tables(cls):
        return [qf.Table(None, jx.GROUP_OID, jx.GROUP_LOAD, None, group_rows(), split=by_node,
                         rows_per_chunk=400, vb_size=8192)] + jx.partition_0_tables(900, 300)

    def setUp(self):
        super().setUp()
        self.start_nodes(3, node_args=('-w', str(self.WAIT_BOUND)))
        self.manager = next(e for e in self.endpoints if isinstance(e, v.Visk))
        self.plan = jx.exchanged_group_by().image()
        self.want = model(self.table(jx.GROUP_OID).rows)
        self.gen = 0x900
        self.downs = {node.node_id: 0 for node in self.cluster}

    def fence(self, nodes, action, logical_ids):
        for node in nodes:
            self.gen += 1
            self.manager.send(node, v.fence_off(self.gen, action, [(0, v.POS_LIST, [(i, i) for i in logical_ids])]))
            self.manager.wait_ack(node, self.gen)
            # The notice reaches the query side after the acknowledgement: a query sent before
            # it would be aborted by it.
            self.downs[node.node_id] += 1
            node.wait_log(DOWN, self.WAIT, self.downs[node.node_id])

    def ends(self, qid, which=(0, 1, 2), answer=groups):
        """Each node's end of qid and its answer (answer: the rows made comparable)."""
        out = {}
        for i in which:
            end = self.hosts[i].wait_end(qid, timeout=self.WAIT)
            out[i] = ((end.kind, end.oid), answer([tuple(r) for pk in self.hosts[i].results(qid) for r in pk.rows]))
        return out

    def kinds(self):
        """(what, plan of ndpu nodes, SQL's answer over the rows of the nodes for which a given
        function of the row's index holds, the answer made comparable, whether rows answered OK
        by some nodes could be theirs of the whole answer)."""
        g, p, b = (self.table(oid).rows for oid in (jx.GROUP_OID, jx.PROBE_OID, jx.BUILD_OID))

        def mine(rows, keep):
            return [r for i, r in enumerate(rows) if keep(jx.node_of(i, 3))]

        def part_of_join(got, want):
            left = collections.Counter(want)
            left.subtract(got)
            return min(left.values(), default=0) >= 0
        return [('group-by', lambda n: jx.exchanged_group_by(ndpu=n).image(),
                 lambda keep: model(mine(g, keep)), groups, self.part_of_groups),
                ('join', lambda n: jx.exchange_join(n).image(),
                 lambda keep: jx.join_rows(mine(p, keep), mine(b, keep)), sorted, part_of_join)]

    def part_of_groups(self, got, want):
        keys = [r[0] for r in got]
        whole = {r[0]: r for r in want}
        return len(keys) == len(set(keys)) and all(whole.get(r[0]) == r for r in got)

    def assert_ok_ones_whole(self, ends, what):
        """Every node that ended OK answered its groups, and together they answer each group once."""
        got = []
        for i, (end, rows) in ends.items():
            if end == OK:
                got += rows
        if all(end == OK for end, _ in ends.values()) and len(ends) == 3:
            self.assertEqual(sorted(got), self.want, what)
        # A group answered by a node OK appears once and whole.
        self.assertTrue(self.part_of_groups(got, self.want), f'{what}: {got}')

    def assert_whole(self, qid, what, **kw):
        for host in self.hosts:
            host.send_query(qid, self.plan, **kw)
        ends = self.ends(qid)
        self.assert_ok_ones_whole(ends, what)
        self.assertEqual([e for e, _ in ends.values()], [OK] * 3, f'{what}: {self.cluster[0].tail()}')
        self.assertEqual(sorted(r for _, rows in ends.values() for r in rows), self.want, what)

    def test_a_group_by_waiting_for_a_fenced_peer_ends_and_a_rerun_is_whole(self):
        qid = self.next_qid()
        # Node 3 is never sent it: nodes 1 and 2 wait for node 3's partitions.
        for i in (0, 1):
            self.hosts[i].send_query(qid, self.plan)
        for i in (0, 1):
            self.cluster[i].wait_log('Sending VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA', self.WAIT)
        self.fence(self.cluster[:2], v.ACT_DISABLE, [3])
        ends = self.ends(qid, (0, 1))
        for i, (end, _) in ends.items():
            self.assertNotEqual(end, OK, self.cluster[i].tail())
        self.fence(self.cluster[:2], v.ACT_ENABLE, [3])
        for host in self.hosts:
            host.forget()
        # A rerun of the id is a new execution of it.
        self.assert_whole(qid, 'the same id after the fence was lifted', excnt=2)
        self.assert_whole(self.next_qid(), 'a new id after the fence was lifted')

    def test_a_fence_naming_no_node_of_the_query_leaves_later_group_bys_whole(self):
        qid = self.next_qid()
        for i in (0, 1):
            self.hosts[i].send_query(qid, self.plan)
        self.cluster[0].wait_log('Sending VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA', self.WAIT)
        self.fence(self.cluster[:1], v.ACT_DELETE, [9])
        self.hosts[2].send_query(qid, self.plan)
        self.assert_ok_ones_whole(self.ends(qid), 'the group-by running at the fence')
        for host in self.hosts:
            host.forget()
        self.assert_whole(self.next_qid(), 'a group-by after the fence')

    def test_a_fence_while_no_query_runs_leaves_later_group_bys_right(self):
        self.fence(self.cluster, v.ACT_DISABLE, [])
        self.assert_whole(self.next_qid(), 'after an empty fence')
        self.fence(self.cluster[:2], v.ACT_DISABLE, [3])
        self.fence(self.cluster[:2], v.ACT_ENABLE, [3])
        self.assert_whole(self.next_qid(), 'after node 3 was disabled and enabled again')

    def test_queries_sent_while_a_peer_is_disabled_answer_only_whole_parts(self):
        # Node 1 drops what it sends node 3 while node 3 is disabled on it; nodes 1 and 2 still
        # get all of node 3's rows. Node 3 never has node 1's part: it must not end OK.
        self.fence(self.cluster[:1], v.ACT_DISABLE, [3])
        for what, plan, want, answer, part_of in self.kinds():
            qid = self.next_qid()
            for host in self.hosts:
                host.send_query(qid, plan(3))
            ends = self.ends(qid, answer=answer)
            got = [r for end, rows in ends.values() if end == OK for r in rows]
            self.assertTrue(part_of(got, want(lambda node: True)), f'{what}: {got}')
            self.assertNotEqual(ends[2][0], OK, f'{what}: {self.cluster[2].tail()}')
        self.fence(self.cluster[:1], v.ACT_ENABLE, [3])
        for host in self.hosts:
            host.forget()
        self.assert_whole(self.next_qid(), 'a group-by after the fence was lifted')

    def test_group_bys_in_flight_across_a_fence_end_once_each(self):
        qids = [self.next_qid() for _ in range(IN_FLIGHT)]
        for n, qid in enumerate(qids):
            for host in self.hosts:
                host.send_query(qid, self.plan)
            if n == IN_FLIGHT // 2:
                self.fence((self.cluster[0], self.cluster[2]), v.ACT_DISABLE, [2])
        self.fence((self.cluster[0], self.cluster[2]), v.ACT_ENABLE, [2])
        for qid in qids:
            self.assert_ok_ones_whole(self.ends(qid), f'group-by {qid}')
        last = self.next_qid()
        self.assert_whole(last, 'a group-by after the fence was lifted')
        # Its end came after every earlier end on each connection of the host.
        for qid in qids:
            for i, host in enumerate(self.hosts):
                kinds = [a.kind for a in host.answers(qid) if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
                self.assertEqual(len(kinds), 1, f'group-by {qid} on node {i + 1}: {kinds}')


    def stalled_node_fenced_off_everywhere(self, stalled_runs_it):
        # The manager fences a node that stopped answering off on every other node; the host
        # then runs its queries on the two left (the id of the one cut short again, as a new
        # run of it, and a new id), and the stalled node, resumed, finds itself cut off and
        # stops, which the two left go on through. What it still sends of the first run
        # reaches neither the rerun nor later queries.
        kinds = self.kinds()
        qids = [self.next_qid() for _ in kinds]
        for qid, (_, plan, *_) in zip(qids, kinds):
            for i in (0, 1, 2) if stalled_runs_it else (0, 1):
                self.hosts[i].send_query(qid, plan(3))
        stalled = self.cluster[2]
        if not stalled_runs_it:
            for i in (0, 1):
                self.cluster[i].wait_log('Sending VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA', self.WAIT, len(kinds))
        stalled.proc.send_signal(signal.SIGSTOP)
        try:
            self.fence(self.cluster[:2], v.ACT_DELETE, [3])
            for qid, (what, _, want, answer, part_of) in zip(qids, kinds):
                ends = self.ends(qid, (0, 1), answer)
                got = [r for end, rows in ends.values() if end == OK for r in rows]
                self.assertTrue(part_of(got, want(lambda node: True)), f'{what} running at the fence')
                if not stalled_runs_it:
                    self.assertNotIn(OK, [end for end, _ in ends.values()], f'{what}: {self.cluster[0].tail()}')
            for qid, kind in zip(qids, kinds):
                self.assert_two_whole(qid, kind, 'its rerun on two nodes, the third stalled', excnt=2)
        finally:
            stalled.proc.send_signal(signal.SIGCONT)
        self.assertExits(stalled, self.WAIT, status=1)
        for qid, kind in zip(qids, kinds):
            self.assert_two_whole(self.next_qid(), kind, 'two nodes, the third gone')
            self.assert_two_whole(qid, kind, 'a third run of the id, the third node gone', excnt=3)
        for node in self.cluster[:2]:
            self.assertRunning(node)

    def test_a_stalled_node_that_runs_no_query_fenced_off_everywhere(self):
        self.stalled_node_fenced_off_everywhere(False)

    def test_a_stalled_node_in_the_queries_fenced_off_everywhere(self):
        self.stalled_node_fenced_off_everywhere(True)

    def assert_two_whole(self, qid, kind, what, **kw):
        name, plan, want, answer, _ = kind
        for host in self.hosts[:2]:
            host.forget()
            host.send_query(qid, plan(2), **kw)
        ends = self.ends(qid, (0, 1), answer)
        what = f'{name} {qid}: {what}'
        self.assertEqual([e for e, _ in ends.values()], [OK] * 2, f'{what}: {self.cluster[0].tail()}')
        self.assertEqual(sorted(r for _, rows in ends.values() for r in rows), want(lambda node: node != 3), what)


if __name__ == '__main__':
    unittest.main()
