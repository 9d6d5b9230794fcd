"""Reply addresses that lead nowhere.

Clients name endpoints the node is to connect back to: the answer address of
a flush request, the host endpoint of a load, and (before the join) the
cluster manager's name in a bootstrap datagram. One naming a closed port once
stopped the node (with exit status 0) as soon as the connection failed. Now
the failure costs only that destination: the node logs it and goes on, and
before the join it waits for the next bootstrap datagram.
"""

import socket
import unittest

import host_client as h
import visk as v
import node_cases as nc


def closed_port():
    """A loopback port nothing listens on (bound and released at once)."""
    return v.free_port(socket.SOCK_STREAM)


class ClosedPortTest(nc.NodeCase):

    def test_flush_answers_to_a_closed_port_are_dropped(self):
        node = self.start_node(1)
        probe = self.peer(90)
        cluster = self.visk()
        # (when, queue id of the asking connection)
        cases = [('before the join', v.Q_SETUP), ('before the join', v.Q_FLUSH),
                 ('after the join', v.Q_RUNTIME), ('after the join', v.Q_SETUP)]
        joined = False
        for token, (when, queue_id) in enumerate(cases, start=1):
            with self.subTest(when=when, queue_id=queue_id):
                if when == 'after the join' and not joined:
                    cluster.join(node)
                    joined = True
                conn = self.connect(node, queue_id)
                dead = v.qname(v.LOOPBACK, closed_port())
                conn.send_flush_request(dead, token)
                # The next valid request, on the same connection and on a fresh one.
                probe.flush_answered(conn, 0x100 + token)
                probe.flush_answered(self.connect(node, queue_id), 0x200 + token)
                self.assertRunning(node)
        node.wait_log('Flush')
        self.assertTrue('Flush answers to 127.0.0.1' in node.log() or
                        'Flush request answering to 127.0.0.1' in node.log(), node.tail())
        # Still joined: the cluster manager's commands are served.
        cluster.send(node, v.fence_off(0x77, v.ACT_ENABLE, []))
        cluster.wait_ack(node, 0x77)
        self.assertRunning(node)

    def test_bootstrap_datagram_naming_a_closed_port(self):
        node = self.start_node(1)
        probe = self.peer(90)
        cluster = self.visk()
        for gen_id in (0x51, 0x52):
            dead = v.qname(v.LOOPBACK, closed_port())
            cluster.send_datagram(node, v.bootstrap_datagram(v.EV_CONN_TO_PARENT, gen_id, dead))
            node.wait_log('Received VISK network name. Joining cluster', count=gen_id - 0x50)
            # The node answers the next valid request...
            probe.flush_answered(self.connect(node, v.Q_SETUP), gen_id)
            self.assertRunning(node)
        self.assertTrue('waiting for the next bootstrap datagram' in node.log() or
                        'Failed to do a remote open' in node.log(), node.tail())
        # ...and joins when a bootstrap datagram names a live cluster manager.
        cluster.join(node, gen_id=0x53, list_gen_id=0x54)
        adv = v.parse_advertisement(cluster.links[node.node_id].frames[0][1])
        self.assertEqual(adv['event']['gen_id'], 0x53)
        cluster.send(node, v.fence_off(0x55, v.ACT_ENABLE, []))
        cluster.wait_ack(node, 0x55)
        self.assertRunning(node)

    def test_load_answer_to_a_closed_host_endpoint(self):
        node = self.start_node(1, cores=2)
        cluster = self.visk()
        cluster.join(node)
        host = h.HostClient(node)
        self.endpoints.append(host)
        table = h.Table([h.IntegerColumn(8)], [(i,) for i in range(50)])
        dead = v.qname(v.LOOPBACK, closed_port())
        host.send(h.ldbgn(801, dead, host.fg_id, host.inst_id))
        host.send_table(801, table, 25, 4096)
        host.end_load(801)
        node.wait_log('load of table (oid: 801) complete')
        # The connect fails at once or a moment later; either way only the answer is lost.
        v.wait_until(lambda: 'destination(s) dropped' in node.log() or
                     'Error while trying to open remote q' in node.log(), 15,
                     'the failed answer connection in the log', describe=node.tail)
        self.assertRunning(node)
        # The same host, now with a live endpoint, is answered there.
        host.load(802, table, 25, 4096)
        self.assertEqual(host.wait_response(802, h.RSP_LDD).oid, 802)
        self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
