"""An append follows the change messages sent before it on its connection.

A transaction table by row id is loaded with 8 blocks of ROWS rows in units of UNIT_ROWS. Each
round, one host sends 8 change messages, one packet each, that replace every row of one block
(message i the rows of block i) at snapshots S + 10 .. S + 80, then appends one unit of 5 rows
at S + 90 and waits for its UPDATED. A scan at the newest snapshot sent right after the answer must read every
row of all 8 messages and every append so far, nothing older; a collection then answered must
leave the table as it was.

Environment: VXL_APPEND_ROUNDS, the rounds (12 by default).
"""

import os
import unittest

import host_client as h
import node_cases as nc
from change_fixture import REPLACE, WAIT, ChangeType1, as_result, columns, row

ROUNDS = int(os.environ.get('VXL_APPEND_ROUNDS', '12'))
BLOCKS = 8
ROWS = 2000           # rows of a block, and of a change message
UNIT_ROWS = 1
APPENDED = 5          # rows of an append
LOAD_SCN = 1
SCAN_SCN = 1 << 40    # above every snapshot the table gets
OID = 741
OTHER = 742   # a table of the fixture's, collected


def block_row(u, i, value):
    k = 10 * (ROWS * u + i)
    return row(k, value, 1000000 + k)


def appended_row(r, i):
    k = 10 * (ROWS * BLOCKS + APPENDED * r + i)
    return row(k, -k, 1000000 + k)


class AppendAfterChanges(nc.ChangeCase):
    DATA_NOTES = False

    def load(self, by_key):
        self.host.begin_load(OID, pool=h.POOL_TRANS, pkey_cols=(0,) if by_key else (), nlparts=1)
        per_block = ROWS // UNIT_ROWS
        for u in range(BLOCKS):   # a packet a block
            chunk = h.build_chunk(self.cid, columns(), [block_row(u, i, 0) for i in range(ROWS)],
                                  4096)
            records = [h.ChangeRecord(1 + u * per_block + k, LOAD_SCN, UNIT_ROWS)
                       for k in range(per_block)]
            packet, _ = h.ver_packet(OID, records, chunk, h.CHTY_APPEND)
            self.host.send(packet)
        self.host.end_load(OID)
        self.wait_loaded(OID)

    def change(self, by_key, u, value, scn):
        """A message replacing every row of block u with value."""
        rows = [block_row(u, i, value) + (REPLACE,) for i in range(ROWS)]
        first = 1 + u * ROWS // UNIT_ROWS
        records = ([h.ChangeRecord(0, scn, ROWS)] if by_key else
                   [h.ChangeRecord(first + k, scn, UNIT_ROWS) for k in range(ROWS // UNIT_ROWS)])
        return self.change_packet(OID, records, columns() + [ChangeType1()], rows)[0]

    def appended(self, r, scn, txid):
        chunk = h.build_chunk(self.cid, columns(), [appended_row(r, i) for i in range(APPENDED)],
                              4096)
        unit = BLOCKS * ROWS + 1 + r   # above the loaded units
        return h.ver_packet(OID, [h.ChangeRecord(unit, scn, APPENDED, txid=txid)], chunk,
                            h.CHTY_APPEND)[0]

    def send_round(self, by_key, r, s, value):
        """The round's messages, then the end of an append (even rounds: its begin and rows
        sent before the messages) or a collection of another table (odd ones), all built first
        and sent back to back as a host sends them; returns once the append or the collection
        is answered."""
        txid = 50000 + r
        changes = [self.change(by_key, u, value * 100 + u, s + 10 * (u + 1)) for u in range(BLOCKS)]
        append = r % 2 == 0
        if append:
            rows = self.appended(r // 2, s + 90, txid)
            self.host.begin_update(OID, txid, direct_load=True)
            self.host.send(rows)
        for u, packet in enumerate(changes):
            self.send_change(OID, packet, txid=1000 + BLOCKS * r + u)
        if not append:
            self.send_barrier(OTHER)
            self.assertEqual(self.wait_barrier(OTHER), h.CP_STATUS_OK, self.node.tail())
            return
        self.host.end_update(OID, txid)
        self.host.end_trans(txid, s + 90)
        self.host.wait_response(OID, h.RSP_UPDATED, timeout=WAIT)

    def test_by_row_id(self):
        self.run_rounds(by_key=False)

    def test_by_key(self):
        self.run_rounds(by_key=True)

    def run_rounds(self, by_key):
        """A scan after each append's answer reads every message sent before it."""
        self.load(by_key)
        self.load_table(OTHER, by_key=False)
        self.wait_loaded(OTHER)
        wrong = []
        for r in range(ROUNDS):
            s = 100 * (r + 1)
            value = r + 1
            self.send_round(by_key, r, s, value)
            want = as_result([block_row(u, i, value * 100 + u) for u in range(BLOCKS)
                              for i in range(ROWS)] +
                             [appended_row(k, i) for k in range(r // 2 + 1) for i in range(APPENDED)])
            got = self.scan_at(OID, SCAN_SCN)
            if got != want:
                stale = sorted({u for u in range(BLOCKS)
                                if block_row(u, 0, value * 100 + u) not in as_result(got)})
                wrong.append(f'round {r}: messages to blocks {stale} not read, '
                             f'{sum((want - got).values())} rows missing, '
                             f'{sum((got - want).values())} too many')
            self.forget_answers()
            self.next_gc[OTHER] = 0
        print(f'{ROUNDS} rounds, {len(wrong)} wrong', flush=True)
        self.assertEqual(wrong, [], '\n'.join(wrong) + '\n' + self.node.tail())
        self.assertEqual(self.scan_at(OID, SCAN_SCN), want)
        self.assertTrue(self.node.running)


if __name__ == '__main__':
    unittest.main()
