"""A node keeps a host destination for each foreground id its queries name, and forgets it once no
query has held it for ten seconds, however long the host's answer listener lives.

A host whose many foregrounds share one listener sent each its own destination, kept until that
listener's connection closed: a node a host kept connected grew by one for every foreground it had
ever served."""

import re
import time
import unittest

import e2e_plans as e2e
import host_client as hc
import plan_image as pi
from query_client import QueryClient
from query_fixture import QueryCase

FOREGROUNDS = 300      # each with one query, through one listener
FORGET_WAIT_S = 60.0   # the ten idle seconds and the once-a-second sweep, on a loaded machine
FORGOTTEN = re.compile(r'(\d+) host destination\(s\) no query holds forgotten; (\d+) destination\(s\) kept')


def trimmed(name):
    """A name as compared: the padding it was loaded with trimmed, NULL kept."""
    if isinstance(name, bytes):
        name = name.decode()
    return None if name is None else name.rstrip(' ')


def u_rows():
    """SELECT g, name, w FROM u."""
    return sorted(((g, trimmed(name), w) for g, name, w in e2e.make_u()), key=repr)


class HostDestinationsTest(QueryCase):
    CORES = 2

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        parts = e2e.load_packets(e2e.OID_U, e2e.U_LOAD, e2e.make_u())
        self.loader.begin_load(e2e.OID_U)
        for _pid, packets in parts:
            for packet in packets:
                self.loader.send(packet)
        self.loader.end_load(e2e.OID_U)
        self.loader.wait_response(e2e.OID_U, hc.RSP_LDD, timeout=self.WAIT)
        self.plan = e2e.plan_names(e2e.OID_U).image()
        self.client = QueryClient(self.node)
        self.addCleanup(self.client.close)

    def ask(self, qid, fg):
        """Query qid of foreground fg: it ends OK with u's rows."""
        self.client.send_query(qid, self.plan, pid=fg)
        end = self.client.wait_end(qid, timeout=self.WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), (qid, self.node.tail()))
        got = sorted(((g, trimmed(name), w) for p in self.client.results(qid) for g, name, w in p.rows),
                     key=repr)
        self.assertEqual(got, u_rows(), qid)
        self.client.forget()

    def forgotten(self):
        """(destinations forgotten so far, destinations the last sweep kept)."""
        found = FORGOTTEN.findall(self.node.log())
        return sum(int(n) for n, _ in found), int(found[-1][1]) if found else None

    def wait_forgotten(self, count):
        deadline = time.monotonic() + FORGET_WAIT_S
        while self.forgotten()[0] < count:
            self.assertLess(time.monotonic(), deadline,
                            f'{self.forgotten()} host destinations forgotten, {count} awaited\n{self.node.tail()}')
            self.client.settle(0.2)
        return self.forgotten()

    def test_each_foreground_forgotten_once_idle(self):
        # The first foreground's destination, forgotten, sets the level the node comes back to:
        # its own destinations (the cluster manager, the loader's endpoint) and nothing of a query.
        self.ask(1, 0x50000)
        _, level = self.wait_forgotten(1)
        for k in range(FOREGROUNDS):
            self.ask(100 + k, 0x60000 + k)
        total, kept = self.wait_forgotten(1 + FOREGROUNDS)
        self.assertEqual((total, kept), (1 + FOREGROUNDS, level), self.node.tail())
        # A foreground seen again after its destination went is answered through a new one.
        self.ask(2, 0x50000)
        self.ask(3, 0x60000)

    def test_destination_in_use_stays(self):
        # One foreground keeps asking across the idle spells of another's destination: each query
        # of it holds its own, and none of its answers is lost when the other's goes.
        self.ask(1, 0x70001)
        deadline = time.monotonic() + FORGET_WAIT_S
        k = 0
        while self.forgotten()[0] < 1:
            self.assertLess(time.monotonic(), deadline, f'nothing forgotten\n{self.node.tail()}')
            k += 1
            self.ask(100 + k, 0x70002)
        self.ask(2, 0x70001)
        self.ask(3, 0x70002)


if __name__ == '__main__':
    unittest.main()
