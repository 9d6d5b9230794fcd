"""Preloading recorded load binaries at start-up (vxlserver -T list).

Load packets are built with the test host client and recorded into binary
files (one packet per 512 KiB slot); a list file names them; the node replays
them to its data layer without any host connection.
"""

import collections
import os
import shutil
import signal
import tempfile
import time
import unittest

import host_client as h
import node_cases as nc
import plan_image as pi
from query_client import QueryClient

v = h.v

VB = 4096
ERROR_MARK = '[ERROR]'


class PreloadNode(v.Node):
    """A node started with -T list_path."""

    def __init__(self, node_id, list_path, **kw):
        self.list_path = list_path
        super().__init__(node_id, **kw)

    def _start(self):
        args = [self.binary, '-n', str(self.node_id), '-c', str(self.cores),
                '-p', str(self.mgmt_port), '-P', str(self.data_port), '-e', 'lo',
                '-H', str(self.heap_mib), '-N', str(self.nwheap_mib),
                '-l', self.log_path, '-q', v.LOG_VERBOSITY, '-T', self.list_path]
        with open(self.stderr_path, 'ab') as err:
            self.proc = v.subprocess.Popen(args, stdin=v.subprocess.DEVNULL, stdout=err,
                                           stderr=err, cwd=self.dir)


def int_table(nrows, start=0):
    return h.Table([h.IntegerColumn(8), h.VarcharColumn(40, nullable=True)],
                   [(i, None if i % 5 == 0 else f'row {i}') for i in range(start, start + nrows)])


def rel_packets(oid, table, rows_per_chunk):
    return [h.rel_packet(oid, chunk) for chunk in table.chunks(rows_per_chunk, VB)]


class PreloadTestCase(nc.NodeCase):

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix='vxl-preload-')
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def record(self, name, packets):
        size = h.record(self.path(name), packets)
        return self.path(name), size

    def write_bytes(self, name, data):
        with open(self.path(name), 'wb') as f:
            f.write(data)
        return self.path(name)

    def start_with_list(self, lines, list_name='list.txt', join=True):
        with open(self.path(list_name), 'w') as f:
            f.write(''.join(line + '\n' for line in lines))
        return self.start_preload(self.path(list_name), join)

    def start_preload(self, list_path, join=True):
        """The node replays once it has joined its cluster: the load answers go to
        the cluster manager."""
        node = PreloadNode(1, list_path, cores=4)
        self.nodes.append(node)
        if join:
            self.visk().join(node)
        return node

    def errors(self, node):
        return [line for line in node.log().splitlines() if ERROR_MARK in line]


class PreloadTest(PreloadTestCase):

    def test_recorded_tables_are_loaded_one_after_another(self):
        # 3 packets of 1500 rows: the file spans three slots, the last one short;
        # n_chunks counts whole slots only.
        big, big_size = self.record('big.bin', rel_packets(501, int_table(4500), 1500))
        small, _ = self.record('small.bin', rel_packets(502, int_table(10, 9000), 1000))
        self.assertGreater(big_size, 2 * h.MAX_PACKET)
        node = self.start_with_list([big, '', small])

        for oid in (501, 502):
            node.wait_log(f'load of table (oid: {oid}) complete', timeout=30)
        node.wait_log('No queries to submit for preload actor!')
        self.assertEqual(node.count('Received 2 load binaries'), 1)
        self.assertEqual(node.count('Load relation (oid=501) with n_chunks=2'), 1)
        self.assertEqual(node.count('Load relation (oid=502) with n_chunks=0'), 1)
        self.assertEqual(node.count('All chunks for relation (oid=501) submitted'), 1)
        self.assertEqual(node.count('Data Layer Preload is done with loading 2 relations'), 1)
        self.assertEqual(node.count('Load snapshot-pool table binary.'), 2)
        log = node.log()
        # One load at a time: the second begins only after the first is done.
        self.assertLess(log.index('load of table (oid: 501) complete'),
                        log.index('Load relation (oid=502)'))
        self.assertEqual(self.errors(node), [])
        self.assertRunning(node)
        # The replayed packets stay with the node: a clean stop (and, under the
        # sanitizers, no leak or bad access on the way down).
        node.proc.send_signal(signal.SIGTERM)
        self.assertEqual(node.wait_exit(30), 0, node.tail())
        self.assertIsNone(node.problems())

    def test_preloaded_tables_read_whole_or_not_at_all(self):
        # A table of three packets is read back whole. One whose middle packet the data layer
        # refuses (an encoding kind it does not know), and a second binary of a table loaded
        # already, are not published in part or again, and the binaries after them still load.
        table, other = int_table(4500), int_table(300, 20000)
        chunks = list(table.chunks(1500, VB))
        bad = h.patched(h.rel_packet(802, chunks[1]), h.HDR_SIZE + chunks[1].header_offsets[0],
                        '<I', 99)
        whole, _ = self.record('whole.bin', rel_packets(801, table, 1500))
        again, _ = self.record('again.bin', rel_packets(801, other, 100))
        broken, _ = self.record('broken.bin', [h.rel_packet(802, chunks[0]), bad,
                                               h.rel_packet(802, chunks[2])])
        after, _ = self.record('after.bin', rel_packets(803, other, 100))
        node = self.start_with_list([whole, broken, again, after])
        node.wait_log('No queries to submit for preload actor!')
        self.assertEqual(node.count('Data Layer Preload is done with loading 4 relations'), 1,
                         node.tail())
        query = QueryClient(node)
        self.endpoints.append(query)
        rows = lambda t: collections.Counter((r[0],) for r in t.rows)
        cases = [(801, rows(table)), (802, None), (803, rows(other))]
        for qid, (oid, want) in enumerate(cases, start=1):
            with self.subTest(oid=oid):
                plan = pi.ScanPlan()
                plan.task([plan.send_result([(oid, [pi.ResultCol(1, 64)])])],
                          op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
                query.send_query(qid, plan)
                end = query.wait_end(qid, timeout=30)
                ok = (end.kind, end.oid) == (pi.QD_END_QUERY, pi.STATUS_OK)
                got = collections.Counter(r for p in query.results(qid) for r in p.rows)
                if want is None:
                    self.assertFalse(ok, f'{sum(got.values())} rows read\n' + node.tail())
                else:
                    self.assertTrue(ok, node.tail())
                    self.assertEqual(got, want)
        self.assertRunning(node)

    def test_replay_waits_until_the_node_has_joined(self):
        table, _ = self.record('t.bin', rel_packets(701, int_table(20), 1000))
        node = self.start_with_list([table], join=False)
        node.wait_log('Preload waits for the node to start and join its cluster')
        time.sleep(0.5)
        self.assertEqual(node.count('Load relation (oid='), 0)
        self.visk().join(node)
        node.wait_log('load of table (oid: 701) complete', timeout=30)
        self.assertEqual(self.errors(node), [])
        self.assertRunning(node)

    def test_bad_binaries_are_logged_and_skipped(self):
        good = rel_packets(601, int_table(50), 1000)[0]
        other = rel_packets(699, int_table(50), 1000)[0]
        map_first = h.map_packet(601, 0x51, 0x52, h.map_chunk([2, 1], h.DICTWT_2_0, 0x52, 1024))
        bad = {
            'missing': self.path('does-not-exist.bin'),
            'empty': self.write_bytes('empty.bin', b''),
            'shorter than a header': self.write_bytes('short.bin', h.load_message(good)[:40]),
            'map packet first': self.record('map.bin', [map_first])[0],
            'bad magic': self.record('magic.bin', [h.patched(good, 0, '<I', 0xDEADBEEF)])[0],
            'size past the slot': self.record('size.bin', [h.patched(good, 24, '<I', 1 << 30)])[0],
            'not a load message': self.write_bytes(
                'query.bin', v.header(v.QUE_DATA, 1) + good),
            'payload offset not 16': self.write_bytes(
                'offset.bin', v.header(v.QUE_DATA, h.MSG_TYPE_LOAD, 24) + bytes(8) + good),
            'command in the data': self.record('cmd.bin', [good, h.ldend(601)])[0],
            'second packet of another table': self.record('oid.bin', [good, other])[0],
        }
        last, _ = self.record('last.bin', [good])
        # A refused binary after the last good one still ends the loading.
        trailing = self.path('also-missing.bin')
        node = self.start_with_list(list(bad.values()) + [last, trailing])

        node.wait_log('load of table (oid: 601) complete', timeout=30)
        node.wait_log('No queries to submit for preload actor!')
        refused = [line for line in self.errors(node) if 'Preload binary' in line]
        self.assertEqual(len(refused), len(bad) + 1, '\n'.join(refused))
        self.assertEqual(node.count(f'Preload binary {len(bad) + 2} refused'), 1)
        self.assertEqual(node.count(
            f'Data Layer Preload is done with loading {len(bad) + 2} relations'), 1)
        for n, what in enumerate(bad, 1):
            with self.subTest(what):
                self.assertTrue(any(f'Preload binary {n} refused' in line for line in refused),
                                '\n'.join(refused))
        self.assertIn('does-not-exist.bin cannot be read', node.log())
        # Nothing of a refused binary reached the data layer: one load only.
        self.assertEqual(node.count('Load relation (oid='), 1)
        self.assertEqual(node.count('load of table (oid: 699)'), 0)
        self.assertRunning(node)

    def test_lists_that_replay_nothing_end_the_preload(self):
        cases = [
            ('missing list file', None, 'cannot be read'),
            ('empty list', [], 'names no binary'),
            ('only a missing binary', [os.path.join('/nonexistent', 'x.bin')], 'refused'),
        ]
        for what, lines, expected in cases:
            with self.subTest(what):
                if lines is None:
                    node = self.start_preload(self.path('no-such-list.txt'))
                else:
                    node = self.start_with_list(lines, f'list-{len(self.nodes)}.txt')
                node.wait_log('No queries to submit for preload actor!')
                self.assertTrue(any(expected in line for line in self.errors(node) +
                                    node.log().splitlines()), node.tail())
                self.assertEqual(node.count('Load relation (oid='), 0)
                self.assertRunning(node)
                node.kill()


if __name__ == '__main__':
    unittest.main()
