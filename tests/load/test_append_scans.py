"""Scans racing appends over four partitions: every scan reads an append whole or not at all.

A transaction table by row id is loaded with one unit in each of four partitions. One host then
appends, again and again, one new unit of one row to every partition in one transaction (each
answered UPDATED before the next is sent), at a snapshot the scans already read. Meanwhile
another host scans the table at a snapshot above all of them, a few scans in flight, each read
whole from every core. Every scan must read the load and, of each append, all four rows or
none; once an append was answered, every scan sent after the answer reads it.

Environment: VXL_APPEND_SCANS, the scans (at least; 1000 by default).
"""

import collections
import os
import threading
import time
import unittest

import host_client as h
import node_cases as nc
from change_fixture import WAIT, as_result, columns, pi, row, scan_plan
from query_client import QueryClient

SCANS = int(os.environ.get('VXL_APPEND_SCANS', '1000'))
PARTS = 4
LOAD_SCN = 5          # the load's and every append's snapshot
SCAN_SCN = 1 << 40    # above every snapshot of the table
IN_FLIGHT = 4
AHEAD = 20            # appends answered beyond the scans run
SCAN_LIMIT = 240.0    # seconds the scanner runs at most
OID = 731


def load_row(p):
    return row(10 * p)


def append_row(i, p):
    return row(100000 + 10 * (PARTS * i + p))


class Scanner(threading.Thread):
    """Scans the table until it has run SCANS scans and the appends are done; each scan is
    checked against the appends answered before it was sent and those not yet answered."""

    def __init__(self, query, answered, done):
        super().__init__(daemon=True)
        self.query, self.answered, self.done = query, answered, done
        self.next_qid = 50000
        self.scans, self.wrong = 0, []
        self.appended = {}

    def append_result(self, i, p):
        """as_result of append i's row in partition p, made once: every scan reads the appends
        before it again."""
        got = self.appended.get((i, p))
        if got is None:
            got = self.appended[i, p] = as_result([append_row(i, p)])
        return got

    def check(self, qid, known):
        end = self.query.wait_end(qid, timeout=WAIT)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            self.wrong.append(f'scan {qid} ended with {end}')
            return
        got = collections.Counter(r for p in self.query.results(qid) for r in p.rows)
        load = as_result([load_row(p) for p in range(PARTS)])
        if any(got[r] != 1 for r in load):
            self.wrong.append(f'scan {qid} lost loaded rows: {sorted(load - got)}')
        seen = collections.Counter()
        for r, n in (got - load).items():
            i, p = divmod((r[0] - 100000) // 10, PARTS)
            if n != 1 or r not in self.append_result(i, p):
                self.wrong.append(f'scan {qid} read {r} {n} times')
            seen[i] += 1
        for i, n in seen.items():
            if n != PARTS:
                self.wrong.append(f'scan {qid} read {n} of the {PARTS} rows of append {i}')
        for i in range(known):
            if seen[i] == 0:
                self.wrong.append(f'scan {qid} missed append {i}, answered before it was sent')

    def run(self):
        deadline = time.monotonic() + SCAN_LIMIT
        try:
            while (self.scans < SCANS or not self.done.is_set()) and not self.wrong \
                    and time.monotonic() < deadline:
                batch = []
                for _ in range(IN_FLIGHT):
                    known = len(self.answered)
                    qid = self.next_qid
                    self.next_qid += 1
                    plan = scan_plan(OID)
                    self.query.send_query(qid, plan, scn=SCAN_SCN)
                    batch.append((qid, known))
                for qid, known in batch:
                    self.check(qid, known)
                self.scans += len(batch)
                self.query.forget()
        except Exception as e:   # the main thread reports it
            self.wrong.append(f'scanner stopped: {e!r}')


class AppendWhileScanning(nc.ChangeCase):

    def load(self):
        self.host.begin_load(OID, pool=h.POOL_TRANS, nlparts=1)
        for p in range(PARTS):
            chunk = h.build_chunk(self.cid, columns(), [load_row(p)], 4096)
            packet, _ = h.ver_packet(OID, [h.ChangeRecord(1 + p, LOAD_SCN, 1)], chunk,
                                     h.CHTY_APPEND, pid=p)
            self.host.send(packet)
        self.host.end_load(OID)
        self.wait_loaded(OID)

    def append(self, i):
        txid = 1000 + i
        self.host.begin_update(OID, txid, direct_load=True)
        for p in range(PARTS):
            chunk = h.build_chunk(self.cid + 1, columns(), [append_row(i, p)], 4096)
            unit = 100 + PARTS * i + p
            packet, _ = h.ver_packet(OID, [h.ChangeRecord(unit, LOAD_SCN, 1, txid=txid)], chunk,
                                     h.CHTY_APPEND, pid=p)
            self.host.send(packet)
        self.host.end_update(OID, txid)
        self.host.end_trans(txid, LOAD_SCN)
        self.host.wait_response(OID, h.RSP_UPDATED, timeout=WAIT)
        for conn in self.host.listener.conns:   # the next append waits for its own answer
            conn.frames.clear()

    def test_scans_read_each_append_in_every_partition_or_in_none(self):
        self.load()
        answered, done = [], threading.Event()
        query = QueryClient(self.node)
        self.endpoints.append(query)
        scanner = Scanner(query, answered, done)
        scanner.start()
        i = 0
        try:
            while (scanner.scans < SCANS or i < 10) and not scanner.wrong and scanner.is_alive():
                # Appends keep at most AHEAD ahead of the scans: each one lengthens every later
                # scan, and on busy cores an appender left free outran the scans without end.
                if i >= scanner.scans + AHEAD:
                    time.sleep(0.001)
                    continue
                self.append(i)
                answered.append(i)
                i += 1
        finally:
            done.set()
            scanner.join(SCAN_LIMIT + WAIT)
        print(f'{i} appends, {scanner.scans} scans, {len(scanner.wrong)} wrong', flush=True)
        self.assertEqual(scanner.wrong, [], '\n'.join(scanner.wrong[:20]) + '\n' + self.node.tail())
        self.assertFalse(scanner.is_alive())
        self.assertGreaterEqual(scanner.scans, SCANS)
        self.assertTrue(self.node.running)
        want = [load_row(p) for p in range(PARTS)] + [append_row(k, p) for k in range(i)
                                                       for p in range(PARTS)]
        self.assertEqual(self.scan_at(OID, SCAN_SCN), as_result(want))


if __name__ == '__main__':
    unittest.main()
