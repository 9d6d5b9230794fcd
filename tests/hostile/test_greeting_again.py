"""A host connection that greets again with a queue id the node refuses ends as a lost one does.

Before the node has joined its cluster, only setup connections are taken. A host greets on the
setup queue, begins a load (its begin and first chunk) and then greets again as a runtime
connection, which the node refuses and closes. The connection's end aborts the load (its host
hears LDABT), and once the node has joined, a reload of the table on a new connection is stored.
The connection used to be closed without its end: the load stayed open, so that every later
load of the table was refused as one beginning while another runs.
"""

import unittest

import host_client as hc
import node_cases as nc

v = hc.v

OID = 6200
ROWS = sorted((i, 3 * i) for i in range(40))
WAIT = 20.0


def table():
    return hc.Table([hc.IntegerColumn(8), hc.IntegerColumn(8)], ROWS)


class GreetingAgainTest(nc.NodeCase):

    def test_refused_second_greeting_aborts_the_connections_load(self):
        node = self.start_node(1, cores=2)
        bad = hc.HostClient(node, fg_id=0x5201)
        self.endpoints.append(bad)
        bad.begin_load(OID)
        bad.send(hc.rel_packet(OID, next(iter(table().chunks(10, 4096)))))
        node.wait_log('Received network chunk', timeout=WAIT)
        bad.conn.greet(v.Q_RUNTIME)

        node.wait_log('Rejecting connection, based on accept callback', timeout=WAIT)
        bad.wait_response(OID, hc.RSP_LDABT, timeout=WAIT)
        node.wait_log('ended (status', timeout=WAIT)

        self.visk().join(node, peers=[node.entry(1)])
        again = hc.HostClient(node, fg_id=0x5202)
        self.endpoints.append(again)
        again.load(OID, table(), 10, 4096)
        again.wait_response(OID, hc.RSP_LDD, timeout=WAIT)
        self.assertEqual([r.name for r in bad.responses(OID)], ['LDABT'])
        self.assertEqual(node.count('a load of this relation is running'), 0, node.tail())
        self.assertTrue(node.running, node.tail())


if __name__ == '__main__':
    unittest.main()
