"""Every 4-byte slot of one change message of each kind, mutated.

One message by row id (two records: a replacement and a delete in a unit that has a version,
an insert into a new unit) and one by primary key (a replacement, a delete and an insert in one
record) are built once; each case sets one 4-byte slot of the packet (versioned header, change
records, chunk head, vector heads, encoding headers, buffers) to 0, 1, all ones or an edge
value and sends it to a table of its own. Behind the collection that acts as barrier, scans at
two snapshots are compared with the table's rows: the node stays up, every row the message
does not name reads back exactly as stored, every other row read is one the message names,
and a refused message (change processing stopped) leaves the table exactly as it was. A scan
that fails after an applied message is read again with every column allowed NULLs: a mutated
NULL flag of a value column is taken, and only a scan declaring the column without NULLs fails.

A row counts as named by the message when its key or row id is one of the base message's, or
the 8-byte value at a 4-aligned position overlapping the mutated slot.
"""

import collections
import struct
import unittest

import host_client as h
import node_cases as nc
from change_fixture import AFTER, BEFORE, MESSAGES, TABLE, VB_SMALL, ChangeType1, as_result, columns

VALUES = (0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF)
BATCH = 100        # cases in flight at once
FIRST_OID = 2000   # far from every value a mutated oid slot takes


def named_by(packet, slot, base_rows):
    ids = {r[0] for r in base_rows} | {r[2] for r in base_rows}
    for at in (slot - 4, slot):
        if 0 <= at and at + 8 <= len(packet):
            ids.add(struct.unpack_from('<Q', packet, at)[0])
    return ids


def wrong_rows(result, ids, stopped):
    """The rows of a scan that break the rules, as text (empty when none does)."""
    if result is None:
        return ['the scan failed']
    want = as_result(TABLE)
    if stopped:
        return [] if result == want else [f'refused, yet read {sorted(result - want)} '
                                          f'and lost {sorted(want - result)}']
    out = []
    for r, n in want.items():
        if r[0] in ids or r[2] in ids:
            continue
        if result[r] != n:
            out.append(f'unnamed row {r} read {result[r]} times')
    for r in result:
        if r not in want and r[0] not in ids and r[2] not in ids:
            out.append(f'row {r} not named by the message')
    return out


class ChangeMutations(nc.ChangeCase):

    def cases(self, name, oid0):
        by_key, records, rows = MESSAGES[name]
        cols = columns() + [ChangeType1()]
        base, _, _ = self.change_packet(0, records, cols, rows, vb=VB_SMALL)
        out = []
        for slot in range(0, len(base) - 3, 4):
            for value in VALUES:
                oid = oid0 + len(out)
                packet = bytearray(self.change_packet(oid, records, cols, rows, vb=VB_SMALL)[0])
                if struct.unpack_from('<I', packet, slot)[0] == value:
                    continue
                struct.pack_into('<I', packet, slot, value)
                out.append((oid, slot, value, bytes(packet), named_by(packet, slot, rows)))
        return by_key, out

    def run_batch(self, by_key, batch, report):
        for oid, *_ in batch:
            self.load_table(oid, by_key)
        for oid, *_ in batch:
            self.wait_loaded(oid)
        for oid, _, _, packet, _ in batch:
            self.send_change(oid, packet)
            self.send_barrier(oid)
        status = {oid: self.wait_barrier(oid) for oid, *_ in batch}
        self.assertTrue(self.node.running, f'node died in slots {[c[1] for c in batch]}\n'
                        + self.node.tail())
        for oid, slot, value, _, ids in batch:
            stopped = status[oid] == h.CP_STATUS_ERR_STOPPED
            for scn in (BEFORE, AFTER):
                _, result = self.scan_result(self.send_scan(oid, scn))
                if result is None and not stopped:
                    # A message whose chunk flags NULL bits in a value column is taken (the
                    # host flags NULLs chunk by chunk); a scan that declares the column
                    # without NULLs then fails, and one that allows them reads the rows.
                    _, result = self.scan_result(self.send_scan(oid, scn, nullable=True))
                for why in wrong_rows(result, ids, stopped):
                    report.append(f'slot {slot} = {value:#x}, snapshot {scn}: {why}')
        for oid, *_ in batch:
            report.counts['refused' if status[oid] == h.CP_STATUS_ERR_STOPPED else 'went on'] += 1
        for oid, *_ in batch:
            self.host.unload(oid)
        for oid, *_ in batch:
            self.host.wait_response(oid, h.RSP_UNLDD, timeout=60.0)
        self.forget_answers()

    def test_every_slot_of_one_message_of_each_kind(self):
        oid0 = FIRST_OID
        for name in MESSAGES:
            with self.subTest(name):
                by_key, cases = self.cases(name, oid0)
                oid0 += len(cases)
                report = Report()
                for i in range(0, len(cases), BATCH):
                    self.run_batch(by_key, cases[i:i + BATCH], report)
                print(f'{name}: {len(cases)} cases, {dict(report.counts)}, '
                      f'{len(report)} rows wrong', flush=True)
                self.assertEqual(report, [], '\n'.join(report[:40]))
        self.assertTrue(self.node.running)


class Report(list):
    def __init__(self):
        super().__init__()
        self.counts = collections.Counter()


if __name__ == '__main__':
    unittest.main()
