"""Host endpoints that come and go. Each host names a listener of its own for its answers; the
node connects there, and must close that connection once the host has gone (its listener
closed, cleanly or in the middle of a query), and must never write a later answer into it.

A node (4 worker cores, joined as logical node 1) limited to 32 open files serves many hosts one
after the other, faster than it looks at idle answer connections: it runs out of descriptors with
some held by connections to hosts gone already, which it gives back before it connects to the
next host. Each host is answered with the right rows, and the node holds no more descriptors at
the end than at the start; a host that listens on a port an earlier host used and closed gets its
answer over a fresh connection. The node serves a valid plan after each."""

import os
import unittest

import visk as v
import node_cases as nc
import plan_image as pi
import host_plans as hp
from query_client import QueryClient

FD_LIMIT = 32
# More hosts than the node has descriptors to spare: one left open per host runs it out.
HOSTS = 90
# Every row of the table the life tests load, as the scan sends it.
TABLE_ROWS = sorted((i, 2 * i) for i in range(10))


def open_fds(node):
    return len(os.listdir(f'/proc/{node.proc.pid}/fd'))


class HostEndpointsTest(nc.HostCase):

    def start_node(self, node_id, **kw):
        return super().start_node(node_id, nofile=FD_LIMIT, **kw)

    def new_host(self, listener=None):
        client = QueryClient(self.node, listener=listener)
        self.endpoints.append(client)
        return client

    def assert_served(self, client, qid, pid, who='the host'):
        """A scan of the table, sent as host pid, ends OK with every row."""
        client.send_query(qid, hp.single_task_plan(), pid=pid)
        try:
            end = client.wait_end(qid)
        except AssertionError as e:
            raise AssertionError(f'{who} ({open_fds(self.node)} files open on the node): {e}') from None
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sorted(r for p in client.results(qid) for r in p.rows), TABLE_ROWS, who)

    def test_hosts_coming_and_going_under_a_limit_of_32_open_files(self):
        before = open_fds(self.node)
        for k in range(HOSTS):
            client = self.new_host()
            qid, pid = 1000 + k, 0x6000 + k
            if k % 3 == 2:
                # Gone in the middle of its query: the answer, if it comes, finds no one.
                client.send_query(qid, hp.single_task_plan(), pid=pid)
            else:
                self.assert_served(client, qid, pid, f'host {k + 1} of {HOSTS}')
            client.close()
        v.wait_until(lambda: open_fds(self.node) <= before, 15,
                     f'the node back to its {before} open files',
                     describe=lambda: f'{open_fds(self.node)} open\n' + self.node.tail())
        self.assert_served(self.new_host(), 2000, 0x6FFF)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())

    def test_host_listening_on_the_port_of_a_closed_host_gets_its_answer(self):
        # The later host answers as the same host (one destination on the node) or as another.
        for case, (qid, later_pid) in {'same host id': (3000, 0x7100),
                                       'another host id': (3010, 0x7101)}.items():
            with self.subTest(case):
                first = self.new_host(v.Listener(reuse_address=True))
                self.assert_served(first, qid, 0x7100, 'the first host')
                port = first.listener.port
                first.close()
                later = self.new_host(v.Listener(port=port, reuse_address=True))
                self.assert_served(later, qid + 1, later_pid, f'the host listening on port {port} again')
                later.close()
                self.assert_served(self.new_host(), qid + 2, 0x7200, 'a host after them')
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())


if __name__ == '__main__':
    unittest.main()
