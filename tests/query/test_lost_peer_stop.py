"""A node of three stopped by SIGTERM while rows travel between the nodes: the other two lose it
as a peer and stop on that failure, exit status 1, by the same way as a clean stop. Their queries
still running end as by an abort (the host hears ABORT_DONE), their cores leave before the
tables the cores read are freed, and what the queries held is freed: under the sanitizer builds
a race or a leak on any of the three nodes fails the test (NodeCase reads their stderr).

Each node holds a third of both sides of an exchange join (join_exchange_plans.py). One join
is sent to nodes 1 and 3 only: it waits for node 2's rows, which never come, so it is sure to be
running at the stop. Joins sent to every node then run to their end, and one more is sent to
nodes 1 and 3, followed at once by node 2's SIGTERM while its rows travel.

A join sent to node 2 too, right before its SIGTERM, is dropped by node 2's stop before it reads
the frame, in its set-up after its receiving relations were made, or later: wherever the stop
meets it, node 2 frees what it made for it. Killed instead (SIGKILL), node 2 frees nothing, and
the others stop all the same. Either way a node that ends that join OK answers the rows it gives
of a whole join of the same tables, never a part of them.

The same cluster shut down by its manager while rows travel stops cleanly, every node with exit
status 0. VXL_LOST_PEER_STOP_ROUNDS sets the number of rounds of each (a cluster each; 1 by
default)."""

import os
import random
import re
import signal
import sys
import unittest

import visk as v
import host_client as hc
import plan_image as pi
import query_fixture as qf
import join_exchange_plans as jx
import node_cases as nc

ROUNDS = int(os.environ.get('VXL_LOST_PEER_STOP_ROUNDS', '1'))
NODES, CORES = 3, 2
WAIT = 60.0
# A stop ends the queries within 2 s and writes out what is queued within 2 more.
STOP_BOUND = 20.0
# A node that has exited sent all it will: its answers are on their way already.
ANSWERED = 5.0
HELD_QID, FIRST_QID, STREAMED = 7100, 7101, 3
PROBE_ROWS, BUILD_ROWS, KEYS = 6000, 1500, 1500


def rows(n, seed, id_base):
    rng = random.Random(seed)
    return [(id_base + i, rng.randrange(KEYS), rng.randrange(-1000, 1000)) for i in range(n)]


class LostPeerStopTest(nc.NodeCase):

    def start(self):
        probe, build = self.probe, self.build = rows(PROBE_ROWS, 51, 100000), rows(BUILD_ROWS, 52, 0)

        def load(loader, mine):
            for oid, table in ((jx.PROBE_OID, probe), (jx.BUILD_OID, build)):
                own = [r for i, r in enumerate(table) if jx.node_of(i, NODES) == mine[0]]
                qf.load_table(loader, oid, [(0, hc.Table(jx.LOAD_COLUMNS, own))], jx.ROWS_PER_CHUNK,
                              jx.VB_SIZE, WAIT)

        return self.start_cluster(NODES, CORES, [[n] for n in range(1, NODES + 1)], load, WAIT)

    def rows_travelling(self, last_to_node_2=False):
        """A fresh cluster with the held join on nodes 1 and 3, joins run to their end on every
        node, and one more join sent to nodes 1 and 3 just now (and last to node 2 when
        last_to_node_2), whose rows are on their way to every node; returns the nodes, their
        hosts and the last join's id."""
        nodes, hosts = self.start()
        image = jx.exchange_join(NODES).image()
        for host in (hosts[0], hosts[2]):
            host.send_query(HELD_QID, image)
        last = FIRST_QID + STREAMED
        for qid in range(FIRST_QID, last):
            for host in hosts:
                host.send_query(qid, image)
            for host, node in zip(hosts, nodes):
                end = host.wait_end(qid, timeout=WAIT)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
        # Each node's rows of a whole join, the same at every run of it on the same tables.
        self.answered = [qf.host_rows(host, FIRST_QID) for host in hosts]
        want = sorted((p[0], b[0], b[2]) for p in self.probe for b in self.build if p[1] == b[1])
        self.assertEqual(sorted(r for rows in self.answered for r in rows), want)
        for host in (hosts[0], hosts[2]) + ((hosts[1],) if last_to_node_2 else ()):
            host.send_query(last, image)
        return nodes, hosts, last

    def check_ends(self, node, host, qids):
        """Every query of qids ends at the host, and not whole: each lacks node 2's rows."""
        for qid in qids:
            end = host.wait_end(qid, timeout=ANSWERED)
            self.assertNotEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())

    def rounds(self, *kinds):
        """ROUNDS rounds of each of kinds, a fresh cluster each."""
        for round_no, one_round in enumerate([k for k in kinds for _ in range(ROUNDS)]):
            if round_no > 0:
                # The last round's nodes and endpoints go first; teardown checks the last ones.
                for node in list(self.nodes):
                    self.assertIsNone(node.problems(), f'round {round_no - 1}')
                    node.remove_files()
                    self.nodes.remove(node)
                for e in list(self.endpoints):
                    e.close()
                    self.endpoints.remove(e)
            one_round()

    def test_nodes_that_lose_a_peer_stop_as_a_clean_stop_does(self):
        def one_round():
            nodes, hosts, last = self.rows_travelling()
            nodes[1].proc.send_signal(signal.SIGTERM)
            self.assertExits(nodes[1], STOP_BOUND)
            for i in (0, 2):
                self.assertExits(nodes[i], STOP_BOUND, status=1)
            self.assertNotIn(': the node stops', nodes[1].log(), nodes[1].tail())
            for i in (0, 2):
                log = nodes[i].log()
                self.assertTrue(re.search(r'(Transport failure|Lost the connection to).*: the node stops', log),
                                nodes[i].tail())
                # A stop on a failure is no shut-down taken from the cluster manager.
                self.assertNotIn('Shutdown received', log, nodes[i].tail())
                self.check_ends(nodes[i], hosts[i], [HELD_QID, last])
        self.rounds(one_round)

    def test_a_node_stopped_or_killed_with_a_join_just_sent_leaves_no_part_answer(self):
        def one_round(killed):
            nodes, hosts, last = self.rows_travelling(last_to_node_2=True)
            if killed:
                nodes[1].kill()
            else:
                nodes[1].proc.send_signal(signal.SIGTERM)
                self.assertExits(nodes[1], STOP_BOUND)
            for i in (0, 2):
                self.assertExits(nodes[i], STOP_BOUND, status=1)
            # Node 2 may have sent its rows before it stopped: the last join may end whole, and
            # then with the rows a whole join gives on that node.
            for i in (0, 2):
                self.check_ends(nodes[i], hosts[i], [HELD_QID])
                end = hosts[i].wait_end(last, timeout=ANSWERED)
                self.assertIn((end.kind, end.oid), [(pi.QD_END_QUERY, pi.STATUS_OK),
                                                    (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR)], nodes[i].tail())
                if (end.kind, end.oid) == (pi.QD_END_QUERY, pi.STATUS_OK):
                    self.assertEqual(qf.host_rows(hosts[i], last), self.answered[i], nodes[i].tail())
            if not killed:
                print(f'node 2: {nodes[1].log().count("freed by the entry")} receiving relations freed by '
                      'their entries', file=sys.stderr)
        self.rounds(lambda: one_round(False), lambda: one_round(True))

    def test_a_cluster_shut_down_while_rows_travel_stops_cleanly(self):
        def one_round():
            nodes, hosts, last = self.rows_travelling()
            manager = [e for e in self.endpoints if isinstance(e, v.Visk)][-1]
            for node in nodes:
                manager.send(node, v.ha_message(v.EV_SHUTDOWN, 0))
            for node in nodes:
                self.assertExits(node, STOP_BOUND)
                self.assertNotIn(': the node stops', node.log(), node.tail())
            for i in (0, 2):
                self.check_ends(nodes[i], hosts[i], [HELD_QID, last])
        self.rounds(one_round)


if __name__ == '__main__':
    unittest.main()
