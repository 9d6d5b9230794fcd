"""Exchange joins of three nodes while their traffic is reordered or cut, against DuckDB.

Each node holds a third of both sides of a hash join whose sides are split by the key's hash and
sent by partition between the nodes (join_exchange_plans.py).

Many joins in flight at once, each node given them in an order of its own and the host reading
no answer until all are sent: a node meets a peer's rows of a join it has not been given yet, and
its answers wait in its send queues. Every join ends OK on every node with DuckDB's rows, each row
once.

The cluster manager disables the connections of nodes 1 and 3 to node 2 while joins run, and
enables them again: what they send node 2 meanwhile is dropped. A join either ends with an error
on some node (node 2 waits for rows that never come, up to the nodes' wait bound -w, or a fence
notice aborts the joins running) or is whole, never OK on every node with a part; none hangs, and
the joins sent once the connections are back are whole.

Joins whose answers go to hosts that take a few KB at a time are each whole on every node too.

Environment: VXL_DUCKDB_DIR (oracle.py); VXL_EXCHANGE_TRAFFIC_ROUNDS, the rounds of each (default
2). Without DuckDB the test is skipped, under CI=true it fails.
"""

import os
import random
import time
import unittest

import visk as v
import plan_image as pi
import query_fixture as qf
import join_exchange_plans as jx

ROUNDS = int(os.environ.get('VXL_EXCHANGE_TRAFFIC_ROUNDS', '2'))
IN_FLIGHT = 12
WAIT_BOUND = 3
OK = (pi.QD_END_QUERY, pi.STATUS_OK)
NODE_2 = [(0, v.POS_LIST, [(2, 2)])]


class ExchangeTrafficTest(qf.QueryCase):
    CORES = 2
    WAIT = 30.0
    FIRST_QID = 6000

    @classmethod
    def tables(cls):
        return jx.tables()

    def setUp(self):
        super().setUp()
        self.start_nodes(3, node_args=('-w', str(WAIT_BOUND)))
        self.want = sorted(self.ask(jx.sql(3, 3)), key=qf.sort_key)
        self.assertGreater(len(self.want), 1000)
        self.image = jx.exchange_join(3).image()

    def send(self, qids, rng=None):
        """The joins qids to every node, each node's in its own order when rng is given."""
        for host in self.hosts:
            order = list(qids)
            if rng is not None:
                rng.shuffle(order)
            for qid in order:
                host.send_query(qid, self.image)

    def outcome(self, qid):
        """Every node's end of the join (none may be missing), the rows of them all, sorted, and
        how many each node answered."""
        ends, rows, counts = [], [], []
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(qid, timeout=self.WAIT)
            ends.append((end.kind, end.oid))
            mine = [tuple(r) for pk in host.results(qid) for r in pk.rows]
            counts.append(len(mine))
            rows.extend(mine)
        return ends, sorted(rows, key=qf.sort_key), counts

    def assert_whole(self, qid, what):
        ends, rows, counts = self.outcome(qid)
        self.assertEqual(ends, [OK] * 3, what)
        qf.assert_same_rows(self, rows, self.want, f'{what} (rows of each node {counts})')

    def test_joins_in_flight_in_every_order_are_each_answered_whole(self):
        rng = random.Random(71)
        for n in range(ROUNDS):
            qids = [self.next_qid() for _ in range(IN_FLIGHT)]
            self.send(qids, rng)
            # The answers wait for the host in the nodes' send queues.
            time.sleep(0.5)
            for qid in qids:
                self.assert_whole(qid, f'round {n}, join {qid}')
            for host in self.hosts:
                host.forget()

    def test_joins_answered_to_hosts_that_read_slowly_are_each_whole(self):
        hosts = []
        for node in self.cluster:
            h = qf.SlowHost(node)
            self.endpoints.append(h)
            hosts.append(h)
        qids = [self.next_qid() for _ in range(IN_FLIGHT)]
        for h in hosts:
            for qid in qids:
                h.send_query(qid, self.image)
        qf.pump_slowly(hosts, lambda: all(qf.ended(h, q) for h in hosts for q in qids), self.WAIT,
                       'the ends of every join', self.cluster[0].tail)
        for qid in qids:
            ends = [(e.kind, e.oid) for e in (qf.ended(h, qid) for h in hosts)]
            self.assertEqual(ends, [OK] * 3, f'join {qid}')
            for h, node in zip(hosts, self.cluster):
                kinds = h.ordered()[qid]
                self.assertEqual(kinds[-1], pi.QD_END_QUERY, f'join {qid} on node {node.node_id}: {kinds[-5:]}')
            rows = [tuple(r) for h in hosts for pk in h.results(qid) for r in pk.rows]
            qf.assert_same_rows(self, rows, self.want, f'join {qid}')

    def test_joins_across_a_disabled_peer_connection_end_in_error_or_whole(self):
        manager = next(e for e in self.endpoints if isinstance(e, v.Visk))
        gen = 0x700

        def fence(action):
            nonlocal gen
            for node in (self.cluster[0], self.cluster[2]):
                gen += 1
                manager.send(node, v.fence_off(gen, action, NODE_2))
                manager.wait_ack(node, gen)

        for n in range(ROUNDS):
            batches = []
            for step in ('before', 'disable', 'disabled', 'enable', 'after'):
                if step == 'disable':
                    fence(v.ACT_DISABLE)
                elif step == 'enable':
                    fence(v.ACT_ENABLE)
                elif step == 'after':
                    # The fence notices have aborted what ran; the connections carry all again.
                    time.sleep(0.5)
                qids = [self.next_qid() for _ in range(3)]
                self.send(qids)
                batches.append((step, qids))
            for step, qids in batches:
                for qid in qids:
                    what = f'round {n}, join {qid} sent {step}'
                    if step == 'after':
                        self.assert_whole(qid, what)
                        continue
                    ends, rows, counts = self.outcome(qid)
                    if ends == [OK] * 3:
                        qf.assert_same_rows(self, rows, self.want, f'{what} (rows of each node {counts})')
            for host in self.hosts:
                host.forget()


if __name__ == '__main__':
    unittest.main()
