"""Corrupt chunk metadata and a bad load begin are refused with exactly one abort.

A REL packet whose network chunk contradicts its own counts or layout, or whose
header holds a byte no sender writes, takes its load down: the load is answered
with one LDABT and never with LDD. A load begin the node cannot take (unknown
pool or load type) is answered with one LDABT, and the data and load end that
the host sends after it add no further answer. The node loads a good table
afterwards.
"""

import decimal
import unittest

import host_client as h
import node_cases as nc

VB = 4096
ROWS = 600


def three_columns(nrows):
    """integer, nullable decimal, nullable varchar: a fixed, a NULL-bitmap and a VAR vector."""
    rows = []
    for i in range(nrows):
        dec = None if i % 7 == 0 else decimal.Decimal(i * 37 - 9000) / 100
        text = None if i % 11 == 0 else (f'{i}:' + 'xyz' * 40)[:1 + (i * 13) % 120]
        rows.append((i * 3 - 700, dec, text))
    return h.Table([h.IntegerColumn(4), h.DecimalColumn(8, -2, nullable=True),
                    h.VarcharColumn(120, nullable=True)], rows)


class CorruptLoadTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        self.start_host_node(4)

    def answers(self, oid):
        return [r.name for r in self.host.responses(oid)]

    def assert_one_abort(self, oid):
        """One LDABT for oid, then (after a flush proves everything sent was read and a
        pause for a late answer) still that one answer alone."""
        self.host.wait_response(oid, h.RSP_LDABT)
        self.host.flush(oid)
        self.host.settle(0.5)
        self.assertEqual(self.answers(oid), ['LDABT'], self.node.tail())

    def test_corrupt_chunk_metadata_aborts_the_load_once(self):
        table = three_columns(ROWS)
        chunk = h.build_chunk(0, table.columns, table.rows, VB)
        packet = h.rel_packet(0, chunk)
        H = h.HDR_SIZE
        v0 = chunk.vec_offsets[0]
        # Vector 0's first value buffer placed over the vector's own encoding header,
        # before the data area: inside the packet, but not where buffers lie.
        inside_head = chunk.header_offsets[0] - v0
        cases = [
            ('chunk row count lowered to 1', H + 4, '<I', 1),
            ('metadata size past the packet', H + 24, '<I', len(packet) - H + 8),
            ("a vector's logical row count all ones", H + v0 + 4, '<I', 0xFFFFFFFF),
            ('reserved buffer count 0xFFFF', H + v0 + 16, '<H', 0xFFFF),
            ("value-buffer offset inside the vector's head", H + chunk.boff_offsets[0], '<I',
             inside_head),
            ('end-of-transfer byte 0xFF', 28, '<B', 0xFF),
        ]
        for n, (what, off, fmt, value) in enumerate(cases):
            oid = 400 + n
            with self.subTest(what):
                good = h.patched(packet, 12, '<I', oid)
                self.host.begin_load(oid)
                self.host.send(good)
                self.host.send(h.patched(good, off, fmt, value))
                self.host.send(good)
                self.host.end_load(oid)
                self.assert_one_abort(oid)
                self.assertRunning(self.node)

    def test_bad_load_begin_is_answered_with_one_abort(self):
        table = three_columns(ROWS)
        cases = [
            ('unknown pool', 450, dict(pool=5)),
            ('unknown load type', 451, dict(ldtype=3)),
        ]
        for what, oid, kw in cases:
            with self.subTest(what):
                # The host goes on as if the load had begun: two data packets, the end.
                self.host.begin_load(oid, **kw)
                self.host.send_table(oid, table, ROWS // 2, VB)
                self.host.end_load(oid)
                self.assert_one_abort(oid)
                self.assertRunning(self.node)

    def test_good_table_loads_after_the_refusals(self):
        table = three_columns(ROWS)
        chunk = h.build_chunk(0, table.columns, table.rows, VB)
        bad = h.patched(h.rel_packet(460, chunk), h.HDR_SIZE + 4, '<I', 1)
        self.host.begin_load(460)
        self.host.send(bad)
        self.host.end_load(460)
        self.host.begin_load(461, pool=9)
        self.host.end_load(461)
        self.host.load(462, table, 250, VB)
        self.host.wait_response(462, h.RSP_LDD)
        self.host.flush(1)
        self.host.settle(0.3)
        self.assertEqual(self.answers(460), ['LDABT'])
        self.assertEqual(self.answers(461), ['LDABT'])
        self.assertEqual(self.answers(462), ['LDD'])
        self.node.wait_log('load of table (oid: 462) complete')
        self.assertRunning(self.node)


if __name__ == '__main__':
    unittest.main()
