"""Loading tables into a real node over the load protocol, with the test host client.

A 4-core node joins a test VISK; the host client connects to its data port,
loads, unloads, and sends malformed traffic. The node answers on a connection
it opens to the client's listener.
"""

import collections
import decimal
import itertools
import re
import struct
import unittest

import host_client as h
import node_cases as nc
import plan_image as pi
from query_client import QueryClient

v = h.v

OID = 77
VB = 4096           # value-buffer size of the load packets built here
MAX_MESSAGE = 1 << 20  # the node's default largest network message, its header included
NET_HEADER = 16
ERROR_MARK = '[ERROR]'
DATA_MARK = '[Data]'
# Counts of lines held back: on a line of its own ("... and N more like it: <line>"),
# or at the end of a line that is itself one more ("<line> ... and N more like it").
HELD_BACK = re.compile(r'\] \u2026 and (\d+) more like it: ')
MORE_LIKE_IT = re.compile(r' \u2026 and (\d+) more like it$')


def three_column_table(nrows):
    """integer, nullable decimal(.., 2), nullable varchar(300).

    Decimals are NULL on every 7th row (row 0 too); strings are NULL on every
    11th row, empty on every 13th, and otherwise 1 to 300 bytes long, so value
    buffers end in unused bytes. A few values are the extremes of their types.
    """
    rows = []
    for i in range(nrows):
        dec = None if i % 7 == 0 else decimal.Decimal(i * 37 - 90000) / 100
        if i == 1:
            dec = decimal.Decimal('92233720368547758.07')     # largest 8-byte value
        if i == 2:
            dec = decimal.Decimal('-92233720368547758.07')    # one above the NULL value
        if i % 11 == 0:
            text = None
        elif i % 13 == 0:
            text = ''
        else:
            text = (f'{i}:' + 'abcdefghij' * 30)[:1 + (i * 97) % 300]
        num = {3: 2**31 - 1, 4: -2**31}.get(i, i * 3 - 7000)
        rows.append((num, dec, text))
    return h.Table([h.IntegerColumn(4), h.DecimalColumn(8, -2, nullable=True),
                    h.VarcharColumn(300, nullable=True)], rows)


def small_table(nrows=100):
    return h.Table([h.IntegerColumn(8)], [(i,) for i in range(nrows)])


def scan_plan(oid, cols):
    """A scan of the table's columns cols ([plan_image.ResultCol]), its rows sent to the host."""
    plan = pi.ScanPlan()
    plan.task([plan.send_result([(oid, cols)])], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
    return plan


class LoadTestCase(nc.NodeCase):
    """A 4-core node joined alone (logical id 1) and a host client talking to it."""

    CORES = 4

    def setUp(self):
        super().setUp()
        self.start_host_node(self.CORES)

    def assertResponse(self, rsp, oid, rtype):
        """A well-formed 40-byte response on the CTRL queue."""
        self.assertEqual((rsp.queue, rsp.msg_type), (v.QUE_CTRL, h.MSG_TYPE_LOAD))
        self.assertEqual(rsp.size, h.RSP_SIZE)
        self.assertEqual((rsp.magic, rsp.version, rsp.ptype), (h.MAGIC, h.VERSION, h.RSP))
        self.assertEqual((rsp.oid, rsp.pid, rsp.rtype), (oid, 0, rtype))

    def load_and_wait(self, oid, table, rows_per_chunk, rtype=h.RSP_LDD, **kw):
        self.host.load(oid, table, rows_per_chunk, VB, **kw)
        rsp = self.host.wait_response(oid, rtype)
        self.assertResponse(rsp, oid, rtype)
        return rsp

    def read_back(self, oid, cols, qid):
        """(status, rows as a Counter) of a scan of the table."""
        if not hasattr(self, 'query'):
            self.query = QueryClient(self.node)
            self.endpoints.append(self.query)
        self.query.send_query(qid, scan_plan(oid, cols))
        end = self.query.wait_end(qid, timeout=30)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            return end.oid, None
        return pi.STATUS_OK, collections.Counter(r for p in self.query.results(qid) for r in p.rows)

    def data_errors(self):
        """ERROR lines of the data layer, each with the repeats it says were held back."""
        total = 0
        for line in self.node.log().splitlines():
            if ERROR_MARK in line and DATA_MARK in line:
                held = HELD_BACK.search(line)
                more = MORE_LIKE_IT.search(line)
                total += int(held.group(1)) if held else 1 + (int(more.group(1)) if more else 0)
        return total


class LoadTest(LoadTestCase):

    def test_three_column_table_is_loaded_acknowledged_and_unloaded(self):
        table = three_column_table(5000)
        # 1200 rows a chunk: 5 chunks, so the deserializers of all 4 cores get one
        # and the round robin wraps; the last chunk is partly filled.
        self.load_and_wait(OID, table, 1200)
        self.node.wait_log(f'load of table (oid: {OID}) complete')
        self.assertEqual(self.node.count('Received network chunk on core'), 5)
        self.assertEqual(len(self.host.responses(OID)), 1, self.host.responses())

        self.host.unload(OID)
        self.assertResponse(self.host.wait_response(OID, h.RSP_UNLDD), OID, h.RSP_UNLDD)
        # Unloading what is not loaded is still acknowledged.
        self.host.unload(OID)
        self.host.wait_response(OID, h.RSP_UNLDD, count=2)
        self.host.unload(OID + 1)
        self.assertResponse(self.host.wait_response(OID + 1, h.RSP_UNLDD), OID + 1, h.RSP_UNLDD)
        # The oid is free again.
        self.host.load(OID, table, 1000, VB)
        self.host.wait_response(OID, h.RSP_LDD, count=2)
        self.assertRunning(self.node)

    def test_empty_table_and_single_chunk_loads(self):
        cases = [
            ('no data packet', 201, h.Table([h.IntegerColumn(4)], [])),
            ('one row', 202, small_table(1)),
            ('all NULL decimals and strings', 203,
             h.Table([h.DecimalColumn(8, -2), h.VarcharColumn(10, nullable=True)],
                     [(None, None)] * 50)),
        ]
        for what, oid, table in cases:
            with self.subTest(what):
                self.load_and_wait(oid, table, 1000)

    def test_headers_at_the_ends_of_their_ranges_load(self):
        # Decimals at both ends of the exponent range, and the -1 exponent beside them, read
        # back as their values; 8-byte row ids load and scan.
        for n, exp in enumerate((-64, -1, 63)):
            with self.subTest(exponent=exp):
                oid = 230 + n
                one = decimal.Decimal(1).scaleb(exp)
                values = [None, one, -one, one * (2**63 - 1), one * -(2**63 - 1), one * 12345]
                self.load_and_wait(oid, h.Table([h.DecimalColumn(8, exp, nullable=True)],
                                                [(x,) for x in values]), 1000)
                status, got = self.read_back(
                    oid, [pi.ResultCol(1, 64, nullable=True, enc=pi.Enc('dsb', 8, exp=exp, nulls=True))],
                    730 + n)
                self.assertEqual((status, got), (pi.STATUS_OK, collections.Counter((x,) for x in values)))
        ids = h.build_chunk(0, [h.IntegerColumn(8)], [(i,) for i in range(300)], VB)
        off = h.HDR_SIZE + ids.header_offsets[0]
        packet = h.patched(h.patched(h.rel_packet(240, ids), off, '<I', h.ETYPE_ROWID), off + 8, '<H', 8)
        self.host.begin_load(240)
        self.host.send(packet)
        self.host.end_load(240)
        self.assertResponse(self.host.wait_response(240, h.RSP_LDD), 240, h.RSP_LDD)
        if not hasattr(self, 'query'):
            self.query = QueryClient(self.node)
            self.endpoints.append(self.query)
        self.query.send_query(740, scan_plan(240, [pi.ResultCol(1, 64)]))
        end = self.query.wait_end(740, timeout=30)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertRunning(self.node)

    def test_dictionary_coded_initial_load_is_reencoded(self):
        # Old codes 1..700 map to new codes 700..1; the map's two buffers (512
        # and 188 two-byte codes of a 1 KiB buffer) come in two packets, the
        # second one first.
        did, new_did, ncodes, map_vb = 0x51, 0x52, 700, 1024
        rows = [(i, None if i % 9 == 0 else 1 + (i * 31) % ncodes) for i in range(3000)]
        table = h.Table([h.IntegerColumn(4), h.DictColumn(did, h.DICTWT_2_0, nullable=True)],
                        rows)
        new_codes = [ncodes - r for r in range(ncodes)]
        maps = [h.map_packet(OID, did, new_did, h.map_chunk(new_codes[512:], h.DICTWT_2_0,
                                                            new_did, map_vb),
                             total_vbs=2, vb_index=1),
                h.map_packet(OID, did, new_did, h.map_chunk(new_codes[:512], h.DICTWT_2_0,
                                                            new_did, map_vb),
                             total_vbs=2, vb_index=0)]
        self.load_and_wait(OID, table, 1000, rtype=h.RSP_RENCD, maps=maps,
                           ldtype=h.LOAD_INITIAL)
        self.node.wait_log(f'Remap of table (oid: {OID}) complete')
        self.host.settle(0.5)
        self.assertEqual([r.rtype for r in self.host.responses(OID)], [h.RSP_RENCD])

    def test_loading_a_loaded_oid_again_is_answered_once(self):
        # Refused or replaced, but answered once and never left half done: the
        # oid unloads and loads cleanly afterwards.
        self.load_and_wait(OID, small_table(), 60)
        self.host.load(OID, small_table(300), 60, VB)
        second = self.host.listener.wait(lambda: self.host.responses(OID)[1:], 20,
                                         'an answer to the second load')[0]
        self.assertIn(second.rtype, (h.RSP_LDD, h.RSP_LDABT))
        self.host.unload(OID)
        self.host.wait_response(OID, h.RSP_UNLDD)
        self.host.load(OID, small_table(), 60, VB)
        self.host.wait_response(OID, h.RSP_LDD, count=1 + (second.rtype == h.RSP_LDD) + 1)

    def test_a_dictionary_map_in_parts_recodes_every_row(self):
        # A map of 1200 two-byte codes in three 1 KiB buffers, sent as three packets in an
        # order of their own, last buffer partly filled: the table reads each row's new code.
        did, new_did, ncodes, map_vb = 0x53, 0x54, 1200, 1024
        per = map_vb // 2
        rows = [(i, None if i % 9 == 0 else 1 + (i * 31) % ncodes) for i in range(5000)]
        table = h.Table([h.IntegerColumn(8), h.DictColumn(did, h.DICTWT_2_0, nullable=True)],
                        rows)
        new_codes = [3 * (ncodes - r) + 1 for r in range(ncodes)]

        def part(oid, k):
            codes = new_codes[k * per:(k + 1) * per]
            return h.map_packet(oid, did, new_did, h.map_chunk(codes, h.DICTWT_2_0, new_did, map_vb),
                                total_vbs=3, vb_index=k)

        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 16, nullable=True,
                                                  enc=pi.Enc('dict', 2, dictwt=h.DICTWT_2_0))]
        want = collections.Counter((i, None if c is None else new_codes[c - 1]) for i, c in rows)
        for n, order in enumerate([(2, 0, 1), (1, 2, 0), (0, 1, 2)]):
            oid = 260 + n
            with self.subTest(order=order):
                self.load_and_wait(oid, table, 1000, rtype=h.RSP_RENCD,
                                   maps=[part(oid, k) for k in order], ldtype=h.LOAD_INITIAL)
                status, got = self.read_back(oid, cols, 700 + n)
                self.assertEqual(status, pi.STATUS_OK, self.node.tail())
                self.assertEqual(got, want)

    def test_map_parts_of_no_codes_are_taken(self):
        # An empty dictionary's map is one part of no codes and no buffer; a map may end in such
        # a part too. Neither stops the load, and each row reads its new code (or NULL).
        did, new_did = 0x63, 0x64
        per = VB // 2
        full = [7 * r + 2 for r in range(per)]

        def part(oid, codes, **kw):
            return h.map_packet(oid, did, new_did, h.map_chunk(codes, h.DICTWT_2_0, new_did, VB), **kw)

        cases = [
            ('an empty dictionary, its column all NULL', [None] * 40, lambda oid: [part(oid, [])]),
            ('a full part, then an empty last one', [None if i % 5 == 0 else 1 + (i * 13) % per for i in range(3000)],
             lambda oid: [part(oid, full, total_vbs=2, vb_index=0), part(oid, [], total_vbs=2, vb_index=1)]),
        ]
        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 16, nullable=True,
                                                  enc=pi.Enc('dict', 2, dictwt=h.DICTWT_2_0))]
        for n, (what, codes, maps) in enumerate(cases):
            oid = 270 + n
            with self.subTest(what):
                table = h.Table([h.IntegerColumn(8), h.DictColumn(did, h.DICTWT_2_0, nullable=True)],
                                list(enumerate(codes)))
                self.load_and_wait(oid, table, 1000, rtype=h.RSP_RENCD, maps=maps(oid),
                                   ldtype=h.LOAD_INITIAL)
                status, got = self.read_back(oid, cols, 720 + n)
                self.assertEqual(status, pi.STATUS_OK, self.node.tail())
                self.assertEqual(got, collections.Counter(
                    (i, None if c is None else full[c - 1]) for i, c in enumerate(codes)))

    def test_each_chunk_takes_the_new_codes_at_its_own_code_width(self):
        # The chunks of one dictionary column may use codes of different widths, and the map
        # another width again: every row reads its new code whole, and a load with a new code
        # too wide for a chunk's codes is refused whole (it was stored cut to the low bytes).
        did, new_did = 0x71, 0x72
        fits_one_byte = [200, 7, 255, 31, 1]
        needs_two = [1000, 2000, 3000, 40000, 300]
        needs_three = [70000, 2, 3, 4, 5]
        cases = [
            # (what, code layout of each chunk, the map's layout, new codes, loaded)
            ('1- and 2-byte chunks, 2-byte map of small codes', (2, 1), 2, fits_one_byte, True),
            ('2-byte chunks, 1-byte map', (2, 2), 1, fits_one_byte, True),
            ('4-byte chunk beside a 1-byte one, 2-byte map', (4, 1), 2, fits_one_byte, True),
            ('1-byte chunk, new codes of 2 bytes', (2, 1), 2, needs_two, False),
            ('2-byte chunk, new codes of 3 bytes', (4, 2), 4, needs_three, False),
        ]
        rows = [(i, None if i % 9 == 0 else 1 + i % 5) for i in range(2000)]
        cols = [pi.ResultCol(1, 32),
                pi.ResultCol(2, 32, nullable=True, enc=pi.Enc('dict', 4, dictwt=h.DICTWT_4_0))]
        for n, (what, layouts, map_layout, new_codes, loaded) in enumerate(cases):
            oid = 620 + n
            with self.subTest(what):
                self.host.begin_load(oid, ldtype=h.LOAD_INITIAL)
                for k, layout in enumerate(layouts):
                    columns = [h.IntegerColumn(4), h.DictColumn(did, layout, nullable=True)]
                    self.host.send(h.rel_packet(oid, h.build_chunk(k, columns,
                                                                   rows[k * 1000:(k + 1) * 1000],
                                                                   VB)))
                self.host.send(h.map_packet(oid, did, new_did,
                                            h.map_chunk(new_codes, map_layout, new_did, VB)))
                self.host.end_load(oid)
                rsp = self.host.listener.wait(lambda: self.host.responses(oid), 20,
                                              f'the answer to load {oid}')[0]
                self.assertEqual(rsp.rtype, h.RSP_RENCD if loaded else h.RSP_LDABT,
                                 self.node.tail())
                status, got = self.read_back(oid, cols, 620 + n)
                if loaded:
                    self.assertEqual(status, pi.STATUS_OK, self.node.tail())
                    self.assertEqual(got, collections.Counter(
                        (i, None if c is None else new_codes[c - 1]) for i, c in rows))
                else:
                    self.assertNotEqual(status, pi.STATUS_OK, 'a refused load left a table')
                    self.node.wait_log(f'Load of table (oid: {oid}) aborted')

    def test_a_second_load_of_a_table_being_loaded_leaves_the_first_whole(self):
        # Two hosts load one oid at once, their packets interleaved: the second is refused at
        # its start and its packets touch nothing; the first is answered with all its rows.
        other = h.HostClient(self.node, inst_id=2)
        self.endpoints.append(other)
        first, second = small_table(3000), h.Table([h.IntegerColumn(8)],
                                                   [(10**6 + i,) for i in range(2000)])
        self.host.begin_load(OID)
        self.host.flush(1)
        other.begin_load(OID)
        other.wait_response(OID, h.RSP_LDABT)
        chunks = [list(first.chunks(250, VB)), list(second.chunks(250, VB))]
        for a, b in itertools.zip_longest(*chunks):
            if a is not None:
                self.host.send(h.rel_packet(OID, a))
            if b is not None:
                other.send(h.rel_packet(OID, b))
        other.end_load(OID)
        other.flush(2)
        self.host.end_load(OID)
        self.host.wait_response(OID, h.RSP_LDD)
        status, got = self.read_back(OID, [pi.ResultCol(1, 64)], 710)
        self.assertEqual(status, pi.STATUS_OK, self.node.tail())
        want = collections.Counter(first.rows)
        self.assertEqual(got, want, f'{sorted(want - got)[:5]}.. missing, '
                         f'{sorted(got - want)[:5]}.. read\n{self.node.tail()}')
        self.assertEqual([r.name for r in self.host.responses(OID)], ['LDD'])
        self.assertEqual([r.name for r in other.responses(OID)], ['LDABT'])

    def test_a_refused_begin_is_answered_to_its_own_host_only(self):
        # While the first host's load of a table runs, a second host sends an insert begin of a
        # table that is not loaded, a load begin of the table, then (once the first load is in)
        # a load of it again: each refusal reaches the second host as one abort, and none reaches the
        # first, whose load is answered once with all its rows.
        other = h.HostClient(self.node, inst_id=2)
        self.endpoints.append(other)
        table = small_table(3000)
        self.host.begin_load(OID)
        for chunk in table.chunks(250, VB):
            self.host.send(h.rel_packet(OID, chunk))
        self.host.flush(1)
        other.send(h.update_bgn(OID + 1, 0, other.nw_name, other.fg_id, other.inst_id,
                                direct_load=False))
        other.wait_response(OID + 1, h.RSP_LDABT)
        other.begin_load(OID)
        other.wait_response(OID, h.RSP_LDABT)
        self.host.end_load(OID)
        self.host.wait_response(OID, h.RSP_LDD)
        other.load(OID, small_table(10), 5, VB)
        other.wait_response(OID, h.RSP_LDABT, count=2)
        status, got = self.read_back(OID, [pi.ResultCol(1, 64)], 712)
        self.assertEqual(status, pi.STATUS_OK, self.node.tail())
        self.assertEqual(got, collections.Counter(table.rows))
        self.host.settle(0.3)
        self.assertEqual([r.name for r in self.host.responses()], ['LDD'])
        self.assertEqual([(r.oid, r.name) for r in other.responses()],
                         [(OID + 1, 'LDABT'), (OID, 'LDABT'), (OID, 'LDABT')])

    def test_a_refused_reencode_is_answered_on_its_own_connection_only(self):
        # A re-encode names no destination. Refused (its table is not loaded), it is answered
        # at the destination its own connection last gave, never at another host's: here the
        # first host, whose load runs, hears nothing of it.
        other = h.HostClient(self.node, inst_id=2)
        self.endpoints.append(other)
        reencode = h.command(h.RENC, OID + 2, body=struct.pack('<HH4x', 0, 0))
        table = small_table(600)
        self.host.begin_load(OID)
        self.host.flush(1)
        other.send(reencode)
        other.send(h.update_bgn(OID + 1, 0, other.nw_name, other.fg_id, other.inst_id,
                                direct_load=False))
        other.wait_response(OID + 1, h.RSP_LDABT)
        other.send(reencode)
        other.wait_response(OID + 2, h.RSP_LDABT)
        self.host.send_table(OID, table, 200, VB)
        self.host.end_load(OID)
        self.host.wait_response(OID, h.RSP_LDD)
        self.host.settle(0.3)
        self.assertEqual([(r.oid, r.name) for r in self.host.responses()], [(OID, 'LDD')])
        self.assertEqual([(r.oid, r.name) for r in other.responses()],
                         [(OID + 1, 'LDABT'), (OID + 2, 'LDABT')])
        self.assertIn(f'Re-encode command for rel {OID + 2} not answered: its connection named '
                      'no destination', self.node.log())
        status, got = self.read_back(OID, [pi.ResultCol(1, 64)], 716)
        self.assertEqual(status, pi.STATUS_OK, self.node.tail())
        self.assertEqual(got, collections.Counter(table.rows))

    def test_a_load_begun_again_keeps_only_what_came_after_the_new_begin(self):
        # On one connection: a begin, half a table, a begin again and a whole table. The first
        # is given up (LDABT); the second is answered with its own rows only.
        first, second = small_table(3000), h.Table([h.IntegerColumn(8)],
                                                   [(10**6 + i,) for i in range(2000)])
        self.host.begin_load(OID)
        for chunk in first.chunks(250, VB):
            self.host.send(h.rel_packet(OID, chunk))
        self.host.load(OID, second, 250, VB)
        self.host.wait_response(OID, h.RSP_LDD)
        status, got = self.read_back(OID, [pi.ResultCol(1, 64)], 715)
        self.assertEqual(status, pi.STATUS_OK, self.node.tail())
        self.assertEqual(got, collections.Counter(second.rows))
        self.assertEqual([r.name for r in self.host.responses(OID)], ['LDABT', 'LDD'])

    def test_packets_repeated_after_the_load_end_change_nothing(self):
        # The last data packet, and the end, sent again once the load ended (late copies of
        # them): refused, the table holds every row once.
        table = small_table(4000)
        packets = [h.rel_packet(OID, c) for c in table.chunks(500, VB)]
        self.host.begin_load(OID)
        for p in packets:
            self.host.send(p)
        self.host.end_load(OID)
        self.host.send(packets[-1])
        self.host.end_load(OID)
        self.host.send(packets[-1])
        self.host.wait_response(OID, h.RSP_LDD)
        self.host.flush(3)
        self.host.settle(0.3)
        status, got = self.read_back(OID, [pi.ResultCol(1, 64)], 720)
        self.assertEqual(status, pi.STATUS_OK, self.node.tail())
        self.assertEqual(got, collections.Counter(table.rows))
        self.assertEqual([r.name for r in self.host.responses(OID)], ['LDD'])

    def test_an_unload_sent_right_after_a_load_leaves_no_table(self):
        # The load may still be finishing (a dictionary-coded one remapping its codes) when the
        # unload comes: it is given up then (LDABT), else acknowledged first; either way the
        # unload is answered last and the table is gone.
        query = QueryClient(self.node)
        self.endpoints.append(query)

        def scan(oid):
            plan = pi.ScanPlan()
            plan.task([plan.send_result([(oid, [pi.ResultCol(1, 64)])])], op_strg=pi.STRG_NETWORK,
                      op_dest=pi.DEST_RDBMS)
            return plan

        did, new_did, ncodes = 0x71, 0x72, 700
        coded = h.Table([h.IntegerColumn(8), h.DictColumn(did, h.DICTWT_2_0)],
                        [(i, 1 + i % ncodes) for i in range(200000)])

        def coded_load(oid):
            new_codes = h.map_chunk(list(range(ncodes, 0, -1)), h.DICTWT_2_0, new_did, 2048)
            self.host.load(oid, coded, 2000, VB, maps=[h.map_packet(oid, did, new_did, new_codes)],
                           ldtype=h.LOAD_INITIAL)

        # (what, the load, its acknowledgement, seconds between the load's end and the unload)
        cases = [('plain', lambda oid: self.host.load(oid, small_table(20000), 1000, VB), 'LDD', 0)] * 5
        cases += [('dictionary-coded', coded_load, 'RENCD', d) for d in (0, 0.01, 0.02, 0.03, 0.05, 0.08)]
        for n, (what, load, done, pause) in enumerate(cases):
            oid = 230 + n
            with self.subTest(what, pause=pause):
                load(oid)
                self.host.settle(pause)
                self.host.unload(oid)
                self.host.wait_response(oid, h.RSP_UNLDD)
                self.host.settle(0.5)
                names = [r.name for r in self.host.responses(oid)]
                self.assertIn(names, ([done, 'UNLDD'], ['LDABT', 'UNLDD']))
                query.send_query(600 + n, scan(oid))
                end = query.wait_end(600 + n, timeout=30)
                self.assertNotEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK),
                                    f'the unloaded table was read: {names}')
        self.assertRunning(self.node)


class MalformedTrafficTest(LoadTestCase):

    def assert_still_serving(self, token, oid):
        """The node reads on (flush answered) and its data-layer actor still loads."""
        self.host.flush(token)
        self.load_and_wait(oid, small_table(), 40)
        self.assertRunning(self.node)

    def test_packets_outside_a_load_are_refused_and_logged(self):
        # Nothing names a host endpoint here, so the node can only log and go on.
        good = h.rel_packet(901, h.build_chunk(0, small_table(10).columns,
                                               small_table(10).rows, VB))
        short_ldbgn = h.ldbgn(903, self.host.nw_name, self.host.fg_id, self.host.inst_id)[:60]
        cases = [
            ('data for a load never begun', good),
            ('map for a load never begun',
             h.map_packet(901, 5, 6, h.map_chunk([1, 2], h.DICTWT_2_0, 6, VB))),
            ('unknown command 42', h.command(42, 902)),
            ('unknown packet type 9', h.sized(h.nhdr(9, 902) + bytes(16))),
            ('a response sent to the node', h.sized(h.nhdr(h.RSP, 902) + struct.pack('<I4x', 1))),
            ('dictionary-code packet', h.sized(h.nhdr(h.DCT, 902) + bytes(64))),
            ('bad magic', h.patched(good, 0, '<I', 0xCAFE0402)),
            ('bad version', h.patched(good, 4, '<I', 2)),
            ('shorter than the header', good[:20]),
            ('command shorter than its body', short_ldbgn),
            ('packet size past the frame', h.patched(good, 24, '<I', len(good) + 8)),
            ('packet size below the header', h.patched(good, 24, '<I', 16)),
        ]
        beats = len(self.cluster.heartbeats(self.node))
        before = self.data_errors()
        for token, (what, packet) in enumerate(cases, start=1):
            with self.subTest(what):
                self.host.send(packet)
                self.host.flush(token)
                self.assertRunning(self.node)
        # Refusals of one kind are written once per interval and the rest counted
        # on a later line: once the interval has run out, each case is in the log.
        v.wait_until(lambda: self.data_errors() >= before + len(cases), 20,
                     f'{len(cases)} refusals in the ERROR lines of the data layer',
                     describe=self.node.tail)
        self.host.settle(0.5)
        # None of it belongs to a running load: logged, never answered.
        self.assertEqual(self.host.responses(), [])
        # A load end for a load never begun is only a warning.
        self.host.end_load(904)
        self.node.wait_log('Received LOAD END for 904, but object does not exist')
        self.assert_still_serving(100, 905)
        self.cluster.wait(lambda: len(self.cluster.heartbeats(self.node)) > beats, 10,
                          'a heartbeat after the malformed traffic', describe=self.node.tail)

    def test_load_packets_around_the_largest_message_the_node_takes(self):
        # A packet in a frame over the limit takes its load down with an abort, never an
        # acknowledgement without it; the stream stays in step, so a packet in a frame at the
        # limit sent behind it on the same connection loads.
        table = three_column_table(600)
        packet = h.rel_packet(0, h.build_chunk(0, table.columns, table.rows, VB))
        at_limit = MAX_MESSAGE - NET_HEADER
        cases = [
            ('one byte over, its whole size in its header', at_limit + 1, None, h.RSP_LDABT),
            ('four times over, no size in its header', 4 * MAX_MESSAGE, 0, h.RSP_LDABT),
            ('at the limit, padded behind its size', at_limit, len(packet), h.RSP_LDD),
        ]
        for n, (what, size, stated, rtype) in enumerate(cases):
            oid = 500 + n
            with self.subTest(what):
                good = h.patched(packet, 12, '<I', oid)
                big = good + bytes(size - len(good))
                big = h.patched(big, 24, '<I', size if stated is None else stated)
                self.host.begin_load(oid)
                self.host.send(good)
                self.host.send_raw_frame(h.load_message(big))
                self.host.end_load(oid)
                rsp = self.host.wait_response(oid, rtype, timeout=10.0)
                self.assertResponse(rsp, oid, rtype)
                self.assertEqual([r.rtype for r in self.host.responses(oid)], [rtype])
                if n == 0:  # logged at a limited rate: the first of them
                    self.assertGreater(self.node.count(f'LOAD frame of {NET_HEADER + size} bytes refused'), 0,
                                       self.node.tail())
                self.assertRunning(self.node)
        self.assert_still_serving(210, 599)

    def test_bad_data_packet_aborts_its_load(self):
        table = three_column_table(600)
        chunk = h.build_chunk(0, table.columns, table.rows, VB)
        packet = h.rel_packet(0, chunk)      # the oid is set per case
        H = h.HDR_SIZE
        v0, v2 = chunk.vec_offsets[0], chunk.vec_offsets[2]
        var_hdr = H + chunk.header_offsets[2]
        # The VAR vector's first length array lies behind the value buffers of
        # vectors 0 and 1.
        first_length = H + chunk.meta_size + (len(chunk.buffer_offsets[0]) +
                                              len(chunk.buffer_offsets[1])) * VB

        def at(off, fmt, value):
            return lambda p: h.patched(p, off, fmt, value)

        def cut(p):
            return h.patched(p[:len(p) - VB // 2], 24, '<I', len(p) - VB // 2)

        def date_of_no_type(p):
            # The decimal header becomes a date header of the same width that names no date type.
            off = H + chunk.header_offsets[1]
            width = struct.unpack_from('<I', p, off + 8)[0]
            return h.patched(h.patched(h.patched(p, off, '<I', h.ETYPE_DATE), off + 8, '<I', 0), off + 12, '<H',
                             width)

        def date_header(date_type, width):
            # The decimal header becomes a date header whose width is not its date type's.
            off = H + chunk.header_offsets[1]
            return lambda p: h.patched(h.patched(h.patched(p, off, '<I', h.ETYPE_DATE), off + 8, '<I', date_type),
                                       off + 12, '<H', width)

        def rowid_header(width):
            # The integer header becomes a row-id header of another width than a row id's 8 bytes.
            off = H + chunk.header_offsets[0]
            return lambda p: h.patched(h.patched(p, off, '<I', h.ETYPE_ROWID), off + 8, '<H', width)

        def rows_without_vectors(p):
            # A chunk of the packet's table holding 50 rows and no vector.
            oid = struct.unpack_from('<I', p, 12)[0]
            return h.patched(h.rel_packet(oid, h.build_chunk(0, [], [], VB)), H + 4, '<I', 50)

        def fewer_vectors(p):
            # A chunk of the table's first two columns only: a scan of the third would find no
            # vector in it.
            oid = struct.unpack_from('<I', p, 12)[0]
            return h.rel_packet(oid, h.build_chunk(1, table.columns[:2], [r[:2] for r in table.rows], VB))

        def more_vectors(p):
            oid = struct.unpack_from('<I', p, 12)[0]
            return h.rel_packet(oid, h.build_chunk(1, table.columns + [h.IntegerColumn(4)],
                                                   [r + (1,) for r in table.rows], VB))

        cases = [
            ('a chunk of fewer vectors than the others', fewer_vectors),
            ('a chunk of more vectors than the others', more_vectors),
            # Strings run to 300 bytes: padded gathers, sort keys and result slots sized by a
            # max width of 299 would cut or overrun the longest.
            ('a string longer than its max width', at(var_hdr + 16, '<I', 299)),
            ('value-buffer offset past the packet',
             at(H + chunk.boff_offsets[0], '<I', len(packet) - H - v0)),
            ('vector offset past the packet', at(H + 28 + 4, '<I', len(packet))),
            ('vector offset inside the chunk head', at(H + 28, '<I', 8)),
            ('length-array offset past the packet',
             at(var_hdr + h.VAR_VBOS_OFFSET, '<I', len(packet))),
            ('17 length arrays claimed', at(var_hdr + 36, '<H', 17)),
            ('buffer count above the reserved count', at(H + v0 + 14, '<H', 60)),
            ('65 buffers reserved and used', at(H + v0 + 14, '<I', 65 | (65 << 16))),
            ('header offset past the packet', at(H + v2 + 24, '<I', len(packet))),
            ('unknown encoding kind', at(H + chunk.header_offsets[1], '<I', 13)),
            ('decimal width 3', at(H + chunk.header_offsets[1] + 8, '<I', 3)),
            ('date header naming no date type', date_of_no_type),
            ('DATE header 8 bytes wide', date_header(2, 8)),
            ('DATETIME header 4 bytes wide', date_header(1, 4)),
            ('TIME header 2 bytes wide', date_header(3, 2)),
            ('YEAR header 8 bytes wide', date_header(4, 8)),
            ('decimal exponent 64', at(H + chunk.header_offsets[1] + 12, '<b', 64)),
            ('decimal exponent -65', at(H + chunk.header_offsets[1] + 12, '<b', -65)),
            ('decimal exponent -128', at(H + chunk.header_offsets[1] + 12, '<b', -128)),
            ('row-id header 1 byte wide', rowid_header(1)),
            ('row-id header 2 bytes wide', rowid_header(2)),
            ('row-id header 4 bytes wide', rowid_header(4)),
            ('more rows than the buffers hold', at(H + v0, '<I', 100000)),
            ("chunk rows above a vector's rows", at(H + 4, '<I', 601)),
            ('rows in a chunk of no vector', rows_without_vectors),
            ('data buffer count wrong', at(H + 12, '<I', chunk.nvbuf + 1)),
            ('a string longer than a buffer', at(first_length, '<H', VB + 1)),
            ('cut inside the data area', cut),
            # Refused by the packet's header check, before its chunk is looked at.
            ('packet size past the frame', at(24, '<I', len(packet) + 8)),
        ]
        for n, (what, spoil) in enumerate(cases):
            oid = 300 + n
            with self.subTest(what):
                good = h.patched(packet, 12, '<I', oid)
                self.host.begin_load(oid)
                self.host.send(good)
                self.host.send(spoil(good))
                self.host.end_load(oid)
                rsp = self.host.wait_response(oid, h.RSP_LDABT)
                self.assertResponse(rsp, oid, h.RSP_LDABT)
                self.host.settle(0.3)
                self.assertNotIn(h.RSP_LDD, [r.rtype for r in self.host.responses(oid)],
                                 'a load that lost a packet was acknowledged')
                self.assertRunning(self.node)
        self.assert_still_serving(200, 399)

    def test_commands_naming_no_host_endpoint_are_not_answered(self):
        # A command whose network name has no address or no port cannot be answered
        # (the preload replay sends such commands): the node does its work, never
        # connects to 0.0.0.0:0, and goes on.
        zero = bytes(8)
        no_port = self.host.nw_name[:4] + bytes(4)
        for oid, name in ((710, zero), (711, no_port)):
            with self.subTest(oid=oid):
                self.host.send(h.ldbgn(oid, name, self.host.fg_id, self.host.inst_id))
                self.host.send_table(oid, small_table(), 40, VB)
                self.host.end_load(oid)
                self.node.wait_log(f'load of table (oid: {oid}) complete')
                self.host.send(h.unld(oid, name, self.host.fg_id, self.host.inst_id))
                self.host.flush(oid)
                self.assertRunning(self.node)
        self.assert_still_serving(50, 713)
        self.host.settle(0.3)
        self.assertEqual(self.host.responses(710) + self.host.responses(711), [])

    def test_a_new_endpoint_for_a_known_host_is_used(self):
        # The same host (fg id, instance) restarts its listener elsewhere: answers
        # follow the network name of the newest command, not the first one seen.
        self.load_and_wait(720, small_table(), 40)
        moved = h.HostClient(self.node, fg_id=self.host.fg_id, inst_id=self.host.inst_id)
        self.endpoints.append(moved)
        moved.load(721, small_table(), 40, VB)
        rsp = moved.wait_response(721, h.RSP_LDD)
        self.assertResponse(rsp, 721, h.RSP_LDD)
        self.assertEqual(self.host.responses(721), [])
        self.assertRunning(self.node)

    def test_dictionary_faults_abort_an_initial_load(self):
        did, new_did = 0x61, 0x62

        def table(codes):
            return h.Table([h.IntegerColumn(4), h.DictColumn(did, h.DICTWT_2_0, nullable=True)],
                           [(i, c) for i, c in enumerate(codes)])

        def mp(oid, codes, **kw):
            return h.map_packet(oid, did, new_did, h.map_chunk(codes, h.DICTWT_2_0, new_did, VB),
                                **kw)

        five = [10, 20, 30, 40, 50]
        cases = [
            # (what, codes in the data, map packet arguments)
            ('code above the map', [1, 2, 9, None, 3], dict(codes=five)),
            ('code 0', [1, 0, 2], dict(codes=five)),
            ('code far above the map', [0xFFFE, 1], dict(codes=five)),
            ('map buffer index at the buffer count', [1, 2], dict(codes=five, total_vbs=1,
                                                                  vb_index=1)),
            ('map of 65 buffers', [1, 2], dict(codes=five, total_vbs=65)),
            ('map of 2**32 - 1 buffers', [1, 2], dict(codes=five, total_vbs=0xFFFFFFFF)),
            ('map buffers never sent', [1, 2100], dict(codes=five, total_vbs=2, vb_index=0)),
            # Old codes 600 and 700 would be read from behind the first part's five codes.
            ('a short map part before the last', [1, 600, 700],
             [dict(codes=five, total_vbs=2, vb_index=0),
              dict(codes=range(1, VB // 2 + 1), total_vbs=2, vb_index=1)]),
        ]
        for n, (what, codes, map_kw) in enumerate(cases):
            oid = 500 + n
            with self.subTest(what):
                parts = map_kw if isinstance(map_kw, list) else [map_kw]
                self.host.load(oid, table(codes), 1000, VB, maps=[mp(oid, **kw) for kw in parts],
                               ldtype=h.LOAD_INITIAL)
                rsp = self.host.wait_response(oid, h.RSP_LDABT)
                self.assertResponse(rsp, oid, h.RSP_LDABT)
                self.host.settle(0.3)
                self.assertEqual([r.rtype for r in self.host.responses(oid)], [h.RSP_LDABT])
                self.assertRunning(self.node)
        # A correct initial load still goes through.
        self.load_and_wait(599, table([1, None, 5]), 1000, rtype=h.RSP_RENCD,
                           maps=[mp(599, five)], ldtype=h.LOAD_INITIAL)


class BeyondNetworkHeapTest(LoadTestCase):
    """-N bounds the range that kept packets and column runs take first; what does not fit there
    goes to the C heap. A load many times that size is a real host's load: it is stored whole,
    not refused, and the tables loaded after it are too."""

    NWHEAP_MIB = 1

    def setUp(self):
        nc.NodeCase.setUp(self)
        self.start_host_node(self.CORES, nwheap_mib=self.NWHEAP_MIB)

    def test_loads_larger_than_the_network_heap_are_stored_whole(self):
        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 8 * 300, nullable=True, varlen=True)]

        def table(oid, nrows):
            rows = [(oid * 10**6 + i, None if i % 17 == 0 else f'{oid}:{i}:' + 'v' * (i % 280))
                    for i in range(nrows)]
            return h.Table([h.IntegerColumn(8), h.VarcharColumn(300, nullable=True)], rows), rows

        # About 9 MiB of strings each, the second behind the first in a full range.
        for n, oid in enumerate((81, 82)):
            with self.subTest(oid=oid):
                t, rows = table(oid, 60000)
                self.load_and_wait(oid, t, 400)
                status, got = self.read_back(oid, cols, 800 + n)
                self.assertEqual(status, pi.STATUS_OK, self.node.tail())
                self.assertEqual(got, collections.Counter(
                    (i, None if s is None else s.encode()) for i, s in rows))
        self.assertEqual([r.rtype for r in self.host.responses()], [h.RSP_LDD, h.RSP_LDD])
        self.assertRunning(self.node)

if __name__ == '__main__':
    unittest.main()
