"""A load, an append or a change message whose host connection ends part-way leaves the table as
it was, or, once its end arrived, whole once; a second host loading a table that is being loaded
feeds nothing into that load.

A host connection of its own sends the first packets of one stream, makes the node read them (a
flush request behind them, answered), then half of the next frame or nothing more, and ends by a
reset or an orderly close; its listener stays open to hear what the node answers: LDABT for a
load or append cut before its end, the usual answer for one whose end came. A cut load must not
stay open: a reload on a new connection would be refused while its packets went into the cut load,
whose rows the table would then hold twice; the same holds for the next append of a transaction
whose append was cut. A load or append that its host begins again on the same connection before
its end is stored once: the first try is given up (LDABT) and the second one stands alone.

Each case reads the table back afterwards, sends the stream again whole on a new connection and
reads it back once more: no row may be there twice. VXL_CUT_LOAD_ROUNDS (default 1) runs the whole
table of cuts that many times on one node.
"""

import os
import unittest

import host_client as h
import node_cases as nc
from change_fixture import (AFTER, CHANGE_SCN, INSERT, REPLACE, TABLE, VB,
                            ChangeType1, as_result, columns, pi, row)
from change_fixture import append_stream as fixture_append_stream
from change_fixture import load_stream as fixture_load_stream

v = h.v
CORES = 2
WAIT = 30.0
HEARD_BOUND = 10.0      # the cut host's answer comes at its connection's end, at once
ROUNDS = int(os.environ.get('VXL_CUT_LOAD_ROUNDS', '1'))

SNAPSHOT_ROWS = [row(k) for k in range(2000)]
ROWS_PER_CHUNK = 40     # 50 chunks
APPEND_TXID, APPEND_SCN = 7, CHANGE_SCN
APPENDED = [row(k) for k in range(5000, 5120)]
CHANGE_TXID = 5
# By key: insert key 5 (beside the first unit's keys), replace key 10's value.
CHANGE_ROWS = [row(5, 1) + (INSERT,), row(10, 99) + (REPLACE,)]
CHANGED = sorted([r for r in TABLE if r[0] != 10] + [row(5, 1), row(10, 99)])


def load_stream(host, oid):
    return fixture_load_stream(host, oid, SNAPSHOT_ROWS, ROWS_PER_CHUNK)


def append_stream(host, oid):
    return fixture_append_stream(host, oid, APPEND_TXID, APPEND_SCN, APPENDED, 40)


def change_stream(host, oid):
    chunk = h.build_chunk(1, columns() + [ChangeType1()], CHANGE_ROWS, VB)
    packet, _ = h.ver_packet(oid, [h.ChangeRecord(1, CHANGE_SCN, len(CHANGE_ROWS))], chunk,
                             h.CHTY_UPDATE)
    return [h.update_bgn(oid, CHANGE_TXID, host.nw_name, host.fg_id, host.inst_id,
                         direct_load=False), packet]


# (stream, packets sent whole, whether half of the next frame follows, how the connection ends).
# A load is 52 packets (begin, 50 chunks, end), an append 6 (begin, 3 chunks, update end,
# transaction end), a change message 2 (insert begin, the change).
CUTS = [
    ('load', 0, True, 'close'), ('load', 1, False, 'reset'), ('load', 1, True, 'close'),
    ('load', 2, False, 'reset'), ('load', 26, False, 'reset'), ('load', 26, True, 'reset'),
    ('load', 51, False, 'reset'), ('load', 51, True, 'close'), ('load', 52, False, 'reset'),
    ('load', 52, False, 'close'),
    ('append', 1, False, 'reset'), ('append', 2, True, 'close'), ('append', 3, False, 'reset'),
    ('append', 4, False, 'reset'), ('append', 5, False, 'reset'), ('append', 5, True, 'close'),
    ('append', 6, False, 'reset'),
    ('change', 1, False, 'reset'), ('change', 1, True, 'close'), ('change', 2, False, 'reset'),
]
STREAMS = {'load': (load_stream, 52), 'append': (append_stream, 6), 'change': (change_stream, 2)}


class CutLoadsTest(nc.ChangeCase):
    CORES = CORES

    def setUp(self):
        super().setUp()
        self.next_fg = 0x5000
        self.token = 0
        self.case_hosts = []

    def new_host(self):
        """A host connection of its own, with an endpoint (fg id) of its own."""
        self.next_fg += 1
        host = h.HostClient(self.node, fg_id=self.next_fg)
        self.endpoints.append(host)
        self.case_hosts.append(host)
        return host

    def close_case_hosts(self):
        """Closes the hosts of a case once it is done, so that many rounds hold no more
        connections than one."""
        for host in self.case_hosts:
            host.close()
            self.endpoints.remove(host)
        self.case_hosts = []

    def cut(self, packets, whole, half, how):
        """A new host sends packets[:whole], waits for the node to have read them, sends half of
        the next frame when half, and ends its connection; returns it with its listener open."""
        host = self.new_host()
        for p in packets(host)[:whole]:
            host.send(p)
        self.token += 1
        host.flush(self.token)
        if half:
            wire = v.frame(h.load_message(packets(host)[whole]))
            host.conn.send_raw(wire[:len(wire) // 2])
        if how == 'reset':
            host.conn.reset()
        else:
            host.conn.close()
        return host

    def scan(self, oid):
        """(status, rows) of a scan of the table."""
        return self.scan_result(self.send_scan(oid, AFTER))

    def assert_once(self, got, rows):
        """The rows read (a Counter) are rows, each once."""
        want = as_result(rows)
        extra, missing = sum((got - want).values()), sum((want - got).values())
        self.assertEqual((extra, missing), (0, 0),
                         f'{sum(got.values())} rows read for {len(rows)}: {extra} too many, '
                         f'{missing} missing')

    def assert_scan_once(self, oid, rows):
        status, got = self.scan(oid)
        self.assertEqual(status, pi.STATUS_OK, self.node.tail())
        self.assert_once(got, rows)

    def names(self, host, oid):
        return [r.name for r in host.responses(oid)]

    def heard(self, host, oid, rtype):
        """Waits a bounded time for the answer; whether it came (its answers are checked after
        the table, so that a node that answers wrong still shows what the table holds)."""
        try:
            host.wait_response(oid, rtype, timeout=HEARD_BOUND)
            return True
        except AssertionError:
            return False

    def send_whole(self, stream, oid, rtype):
        """The stream whole on a new host connection; the host, and whether it heard rtype."""
        host = self.new_host()
        for p in stream(host, oid):
            host.send(p)
        return host, self.heard(host, oid, rtype)

    def check_load_cut(self, oid, whole, half, how):
        cut = self.cut(lambda host: load_stream(host, oid), whole, half, how)
        if whole == 52:     # its end arrived: the load finishes
            cut.wait_response(oid, h.RSP_LDD, timeout=WAIT)
            self.assert_scan_once(oid, SNAPSHOT_ROWS)
            again = self.new_host()
            again.unload(oid)
            again.wait_response(oid, h.RSP_UNLDD, timeout=WAIT)
            expect_cut = ['LDD']
        else:
            began = whole >= 1
            answered = self.heard(cut, oid, h.RSP_LDABT) if began else True
            status, _ = self.scan(oid)
            self.assertNotEqual(status, pi.STATUS_OK, 'a cut load is no table')
            expect_cut = ['LDABT'] if began else []
        reload, _ = self.send_whole(load_stream, oid, h.RSP_LDD)
        self.assert_scan_once(oid, SNAPSHOT_ROWS)
        self.assertEqual(self.names(reload, oid), ['LDD'])
        if whole < 52:
            self.assertTrue(answered, self.node.tail())
        self.assertEqual(self.names(cut, oid), expect_cut)

    def check_append_cut(self, oid, whole, half, how):
        self.load_table(oid, by_key=False)
        self.wait_loaded(oid)
        cut = self.cut(lambda host: append_stream(host, oid), whole, half, how)
        if whole == 6:
            cut.wait_response(oid, h.RSP_UPDATED, timeout=WAIT)
            self.assert_once(self.scan_at(oid, AFTER), TABLE + APPENDED)
            self.assertEqual(self.names(cut, oid), ['UPDATED'])
            return
        answered = self.heard(cut, oid, h.RSP_LDABT)
        self.assert_once(self.scan_at(oid, AFTER), TABLE)
        again, _ = self.send_whole(append_stream, oid, h.RSP_UPDATED)
        self.assert_once(self.scan_at(oid, AFTER), TABLE + APPENDED)
        self.assertEqual(self.names(again, oid), ['UPDATED'])
        self.assertTrue(answered, self.node.tail())
        self.assertEqual(self.names(cut, oid), ['LDABT'])

    def barrier(self, host, oid, count):
        host.collect(oid, 0, (1 << 64) - 2)
        return host.wait_response(oid, h.RSP_GCD, timeout=WAIT, count=count).gc_stats

    def check_change_cut(self, oid, whole, half, how):
        self.load_table(oid, by_key=True)
        self.wait_loaded(oid)
        self.cut(lambda host: change_stream(host, oid), whole, half, how)
        if whole == 2:
            self.assertEqual(self.barrier(self.host, oid, 1)['cp_status'], h.CP_STATUS_OK)
            self.assert_once(self.scan_at(oid, AFTER), CHANGED)
            return
        # No collection here: it would move the table past the change's snapshot.
        self.assert_once(self.scan_at(oid, AFTER), TABLE)
        again = self.new_host()
        for p in change_stream(again, oid):
            again.send(p)
        self.assertEqual(self.barrier(again, oid, 1)['cp_status'], h.CP_STATUS_OK)
        self.assert_once(self.scan_at(oid, AFTER), CHANGED)

    def test_a_cut_stream_leaves_the_table_as_before_or_whole_once(self):
        checks = {'load': self.check_load_cut, 'append': self.check_append_cut,
                  'change': self.check_change_cut}
        for rnd in range(ROUNDS):
            for n, (kind, whole, half, how) in enumerate(CUTS):
                with self.subTest(round=rnd, kind=kind, whole=whole, of=STREAMS[kind][1],
                                  half=half, how=how):
                    checks[kind](6100 + rnd * len(CUTS) + n, whole, half, how)
                self.forget_answers()
                self.close_case_hosts()
        self.assertTrue(self.node.running)

    def test_a_second_load_of_a_table_being_loaded_is_refused_whole(self):
        oid = 5101
        first, second = self.new_host(), self.new_host()
        packets = load_stream(first, oid)
        for p in packets[:26]:          # the begin and 25 of the 50 chunks
            first.send(p)
        self.token += 1
        first.flush(self.token)
        for p in load_stream(second, oid):
            second.send(p)
        second.wait_response(oid, h.RSP_LDABT, timeout=WAIT)
        self.token += 1
        second.flush(self.token)
        for p in packets[26:]:
            first.send(p)
        first.wait_response(oid, h.RSP_LDD, timeout=WAIT)
        self.assert_scan_once(oid, SNAPSHOT_ROWS)
        self.assertEqual(self.names(first, oid), ['LDD'])
        self.assertEqual(self.names(second, oid), ['LDABT'])
        self.assertIn('Load start for rel 5101 refused: a load of this relation is running',
                      self.node.log())

    def test_a_stream_begun_again_on_its_connection_is_stored_once(self):
        # (stream, packets of the first try sent before the whole stream)
        cases = [('load', 1), ('load', 26), ('append', 1), ('append', 3)]
        for n, (what, first) in enumerate(cases):
            with self.subTest(what, first=first):
                oid = 5200 + n
                if what == 'append':
                    self.load_table(oid, by_key=False)
                    self.wait_loaded(oid)
                host = self.new_host()
                packets = STREAMS[what][0](host, oid)
                for p in packets[:first] + packets:
                    host.send(p)
                done = h.RSP_LDD if what == 'load' else h.RSP_UPDATED
                host.wait_response(oid, done, timeout=WAIT)
                self.assert_scan_once(oid, SNAPSHOT_ROWS if what == 'load' else TABLE + APPENDED)
                self.assertEqual(self.names(host, oid), ['LDABT', h.RSP_NAMES[done]])
                self.close_case_hosts()


if __name__ == '__main__':
    unittest.main()
