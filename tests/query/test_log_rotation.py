"""The node's log rotated by size as queries end: a node (2 worker cores) started with
-b 1 and the query framework's INFO lines, joined as logical node 1, runs small queries until
its lines have passed 1 MiB a few times. Every query's end checks the log, so each rotated file
holds about 1 MiB, and the rotated files and the live log together hold every line.

A rotated file is named after the log's path, the second of the rotation, after the first of a
second a count, and the file name's suffix. A log whose folder has a dot in its name and whose
file name has none (x.d/node) once took the suffix from the folder: the rotated name lay in a
folder that did not exist, the log grew without end and every query's end wrote "Log file not
found for rotation" to standard error."""

import collections
import glob
import os
import re
import unittest

import visk as v
import host_client as hc
import plan_image as pi
import query_fixture as qf
import node_cases as nc

WAIT = 60.0   # generous: a loaded 2-core machine
OID = 4701
COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(8)]
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64)]
MIB = 1 << 20
ROTATIONS = 3
BATCH = 8     # queries in flight at once, well within the node's 32 epochs
# Written once by every query, in its profile when it is destroyed.
PER_QUERY = re.compile(r' qid=(\d+) fr_id=0 ')
VERBOSITY = ','.join(['QEXEC|INFO|logfile', 'QEXEC|NOTEV4|logfile']
                     + [f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM')])


def plan():
    p = pi.ScanPlan()
    p.task([p.send_result([(OID, IN_COLS)], out_relid=911)], op_strg=pi.STRG_NETWORK)
    return p


class LogRotationTest(nc.NodeCase):
    log_name, suffix = 'node.log', '.log'
    rotations = ROTATIONS

    def setUp(self):
        super().setUp()
        self.start_joined(2, log_verbosity=VERBOSITY, extra_args=['-b', '1'],
                             log_name=self.log_name)
        qf.load_table(self.loader, OID, [(0, hc.Table(COLUMNS, [(i, 2 * i) for i in range(10)]))], None,
                      4096, WAIT)

    def logs(self):
        """The rotated files, oldest first, and the live log."""
        path = self.node.log_path
        # Names carry the second of the rotation and, after the first of a second, a count.
        name = re.compile(re.escape(path) + r'_(\d+)(?:_(\d+))?' + re.escape(self.suffix))
        # One listing: the node may rotate between two, and they would differ.
        listed = glob.glob(glob.escape(path) + '_*')
        found = [f for f in listed if name.fullmatch(f)]
        def order(f):
            second, count = name.fullmatch(f).groups()
            return int(second), int(count or 0)
        # No rotated file has another name.
        self.assertEqual(sorted(listed), sorted(found))
        return sorted(found, key=order), path

    def logged(self):
        """Bytes in the rotated files and the live log together."""
        rotated, live = self.logs()
        return sum(self.size(f) for f in rotated + [live])

    def test_rotated_files_are_about_a_mib_and_keep_every_line(self):
        body = plan().image()
        first = qid = 1000
        while self.logged() < (self.rotations + 1) * MIB:
            batch = range(qid, qid + BATCH)
            for q in batch:
                self.host.send_query(q, body)
            for q in batch:
                end = self.host.wait_end(q, WAIT)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
            self.host.forget()
            qid += BATCH
        queries = range(first, qid)
        # A query's end is answered before it is destroyed: wait for the last profiles.
        def profiles():
            rotated, live = self.logs()
            return collections.Counter(int(q) for f in rotated + [live] for q in PER_QUERY.findall(self.read(f)))
        v.wait_until(lambda: len(profiles()) >= len(queries), WAIT, f'{len(queries)} query profiles',
                     describe=self.node.tail)

        rotated, live = self.logs()
        self.assertGreaterEqual(len(rotated), self.rotations, f'rotated: {rotated}')
        for f in rotated:
            size = os.path.getsize(f)
            # Rotated once past the limit, by the end of the query that passed it (or one ending
            # beside it): a query's lines are a few KiB.
            self.assertGreaterEqual(size, MIB, f)
            self.assertLess(size, MIB + MIB // 4, f)
        texts = [self.read(f) for f in rotated + [live]]
        for name, text in zip(rotated + [live], texts):
            self.assertTrue(text == '' or text.endswith('\n'), f'{name} ends in a torn line')
        # Every query's profile exactly once.
        self.assertEqual(profiles(), collections.Counter(queries))
        # The start-up lines are in the oldest file only.
        self.assertEqual(sum(t.count(v.READY_LINE) for t in texts), 1)
        self.assertIn(v.READY_LINE, texts[0])
        self.assertTrue(self.node.running, self.node.tail())
        self.assertNotIn('Log file not found', self.node.stderr())

    @staticmethod
    def size(path):
        # The live log is missing for a moment while it is renamed and opened afresh.
        try:
            return os.path.getsize(path)
        except FileNotFoundError:
            return 0

    @staticmethod
    def read(path):
        try:
            with open(path, 'rb') as f:
                return f.read().decode('utf-8', 'replace')
        except FileNotFoundError:
            return ''


class DottedFolderLogRotationTest(LogRotationTest):
    log_name, suffix = 'x.d/node', ''
    rotations = 1


if __name__ == '__main__':
    unittest.main()
