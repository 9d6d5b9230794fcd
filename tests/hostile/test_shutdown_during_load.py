"""SIGTERM in the middle of loads: the node stops cleanly and keeps nothing.

Two loads are under way when the stop signal comes: a plain one with chunks
already appended and more packets on their way, and an initial load holding a
dictionary map; a finished table is loaded as well. The node exits with status
0, closes the host's connection, and (when the binary is an AddressSanitizer
build) LeakSanitizer finds nothing still allocated: the unfinished loads'
chunks, maps and packets, and whatever was queued, are freed on the way out.
"""

import os
import signal
import unittest

import host_client as h
import node_cases as nc

VB = 4096
ROWS_PER_CHUNK = 1000
DONE_OID, PLAIN_OID, INITIAL_OID = 610, 611, 612
DID, NEW_DID = 0x71, 0x72


def asan_build(binary):
    """True when the server binary carries AddressSanitizer's runtime."""
    with open(binary, 'rb') as f:
        return b'__asan_init' in f.read()


def wide_table(nrows):
    """An integer, a nullable decimal and a varchar of up to 280 bytes: about 150 KiB of
    packet per 1000 rows."""
    rows = [(i, None if i % 5 == 0 else i * 3, ('v%d-' % i) * (1 + i % 40)) for i in range(nrows)]
    return h.Table([h.IntegerColumn(8), h.DecimalColumn(8, -2),
                    h.VarcharColumn(300, nullable=False)], rows)


class ShutdownDuringLoadTest(nc.NodeCase):

    def test_sigterm_during_loads_exits_cleanly_and_frees_them(self):
        node = self.start_node(1, cores=4)
        cluster = self.visk()
        cluster.join(node)
        host = h.HostClient(node)
        self.endpoints.append(host)

        # A published table, freed with the relation table.
        host.load(DONE_OID, wide_table(2000), ROWS_PER_CHUNK, VB)
        host.wait_response(DONE_OID, h.RSP_LDD)
        chunks_before = node.count('Received network chunk on core')

        # An initial load with a dictionary column and its map, never ended.
        dict_rows = h.Table([h.IntegerColumn(4), h.DictColumn(DID, h.DICTWT_2_0)],
                            [(i, 1 + i % 50) for i in range(3000)])
        host.begin_load(INITIAL_OID, ldtype=h.LOAD_INITIAL)
        sent = host.send_table(INITIAL_OID, dict_rows, ROWS_PER_CHUNK, VB)
        host.send(h.map_packet(INITIAL_OID, DID, NEW_DID,
                               h.map_chunk([50 - c for c in range(50)], h.DICTWT_2_0, NEW_DID,
                                           VB)))

        # A plain load: half its packets surely taken in, then the rest twice over,
        # the last of them still on their way through the node when the signal comes.
        table = wide_table(40 * ROWS_PER_CHUNK)
        host.begin_load(PLAIN_OID)
        chunks = list(table.chunks(ROWS_PER_CHUNK, VB))
        for chunk in chunks[:20]:
            host.send(h.rel_packet(PLAIN_OID, chunk))
        sent += 20
        node.wait_log('Received network chunk on core', count=chunks_before + sent, timeout=30)
        node.wait_log('Received re-map data on core', timeout=30)
        for chunk in chunks[20:] * 2:
            host.send(h.rel_packet(PLAIN_OID, chunk))

        node.proc.send_signal(signal.SIGTERM)
        self.assertExits(node, 60, 0)
        self.assertTrue(host.conn.closed_by_peer(10), "the host's connection stayed open")
        self.assertEqual(host.responses(PLAIN_OID) + host.responses(INITIAL_OID), [],
                         'an unfinished load was answered')
        if asan_build(node.binary):
            err = node.stderr()
            self.assertNotIn('LeakSanitizer', err, err[-6000:])
            self.assertNotIn('AddressSanitizer', err, err[-6000:])


if __name__ == '__main__':
    unittest.main()
