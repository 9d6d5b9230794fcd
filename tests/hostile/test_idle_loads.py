"""A load or an append whose host sends it nothing for the load idle wait is given up as a cut
one is; one whose host keeps sending, however slowly within the wait, is not.

A host that sent LDBGN and some chunks and then nothing, its connection open, used to hold the
table for ever: every other host's load of it heard LDABT ("a load of this relation is
running"). The node runs with a load idle wait (-L) of a few seconds. The idle host hears LDABT
within about the wait, the node writes the WARNING a cut load gets, the table is as before, and
a reload on another connection ends with LDD and every row once. The same holds for an append
left idle after its first chunk; one whose update end has come waits for its transaction's end
however long the host's transaction runs.
"""

import time
import unittest

import host_client as h
import node_cases as nc
from change_fixture import AFTER, CHANGE_SCN, TABLE, as_result, pi, row
from change_fixture import append_stream as fixture_append_stream
from change_fixture import load_stream as fixture_load_stream

v = h.v
IDLE = 3                # seconds, the node's -L
# The node looks once a second; the rest allows for a loaded machine.
GIVEN_UP_BOUND = IDLE + 4.0
WAIT = 30.0
LOAD_ROWS = [row(k) for k in range(400)]
ROWS_PER_CHUNK = 40     # 10 chunks
APPEND_TXID = 9
APPENDED = [row(k) for k in range(5000, 5080)]


def load_stream(host, oid):
    return fixture_load_stream(host, oid, LOAD_ROWS, ROWS_PER_CHUNK)


def append_stream(host, oid):
    return fixture_append_stream(host, oid, APPEND_TXID, CHANGE_SCN, APPENDED, 40)


class IdleLoadsTest(nc.ChangeCase):
    CORES = 2

    def start_node(self, node_id, **kw):
        kw.setdefault('extra_args', ['-L', str(IDLE)])
        return super().start_node(node_id, **kw)

    def setUp(self):
        super().setUp()
        self.next_fg = 0x6000
        self.token = 0

    def new_host(self):
        self.next_fg += 1
        host = h.HostClient(self.node, fg_id=self.next_fg)
        self.endpoints.append(host)
        return host

    def read(self, host):
        """Makes the node read what host sent."""
        self.token += 1
        host.flush(self.token)

    def names(self, host, oid):
        return [r.name for r in host.responses(oid)]

    def given_up(self, host, oid, kind, started):
        """host hears LDABT about the idle wait after it last sent, and the WARNING is written."""
        host.wait_response(oid, h.RSP_LDABT, timeout=GIVEN_UP_BOUND + WAIT)
        after = time.monotonic() - started
        self.assertGreaterEqual(after, IDLE - 0.5)
        self.assertLess(after, GIVEN_UP_BOUND, self.node.tail())
        self.assertIn(f'{kind} of table (oid: {oid}) aborted: its host sent it nothing for '
                      f'{IDLE} s', self.node.log())

    def assert_rows_once(self, oid, rows):
        got, want = self.scan_at(oid, AFTER), as_result(rows)
        self.assertEqual(sum((got - want).values()), 0, 'rows read twice')
        self.assertEqual(sum((want - got).values()), 0, 'rows missing')

    def test_an_idle_load_is_given_up_and_the_table_can_be_loaded_again(self):
        oid = 6201
        idle = self.new_host()
        for p in load_stream(idle, oid)[:3]:    # the begin and two chunks
            idle.send(p)
        self.read(idle)
        started = time.monotonic()
        # Meanwhile the table is taken: another host's load of it is refused.
        other = self.new_host()
        other.send(load_stream(other, oid)[0])
        other.wait_response(oid, h.RSP_LDABT, timeout=WAIT)
        self.assertIn(f'Load start for rel {oid} refused: a load of this relation is running',
                      self.node.log())
        self.given_up(idle, oid, 'Load', started)
        status, _ = self.scan_result(self.send_scan(oid, AFTER))
        self.assertNotEqual(status, pi.STATUS_OK, 'an idle load given up is no table')
        # Its key is free: a reload on another connection ends whole, every row once.
        reload = self.new_host()
        for p in load_stream(reload, oid):
            reload.send(p)
        reload.wait_response(oid, h.RSP_LDD, timeout=WAIT)
        self.assert_rows_once(oid, LOAD_ROWS)
        self.assertEqual(self.names(reload, oid), ['LDD'])
        # The idle host, its connection still open, heard one abort and nothing else; what it
        # sends now belongs to no load.
        self.assertEqual(self.names(idle, oid), ['LDABT'])
        self.assertTrue(self.node.running)

    def test_a_load_whose_host_sends_within_the_wait_is_kept(self):
        oid = 6202
        host = self.new_host()
        packets = load_stream(host, oid)
        host.send(packets[0])
        # The chunks come a little more than half the wait apart: well past the wait in all.
        pause = IDLE * 0.6
        for p in packets[1:4]:
            time.sleep(pause)
            host.send(p)
            self.read(host)
        self.assertGreater(pause * 3, IDLE)
        for p in packets[4:]:
            host.send(p)
        host.wait_response(oid, h.RSP_LDD, timeout=WAIT)
        self.assert_rows_once(oid, LOAD_ROWS)
        self.assertEqual(self.names(host, oid), ['LDD'])

    def test_an_idle_append_is_given_up_and_the_table_is_as_before(self):
        oid = 6203
        self.load_table(oid, by_key=False)
        self.wait_loaded(oid)
        idle = self.new_host()
        for p in append_stream(idle, oid)[:2]:  # the begin and one chunk
            idle.send(p)
        self.read(idle)
        started = time.monotonic()
        self.given_up(idle, oid, 'Append', started)
        self.assert_rows_once(oid, TABLE)
        again = self.new_host()
        for p in append_stream(again, oid):
            again.send(p)
        again.wait_response(oid, h.RSP_UPDATED, timeout=WAIT)
        self.assert_rows_once(oid, TABLE + APPENDED)
        self.assertEqual(self.names(idle, oid), ['LDABT'])

    def test_an_append_waiting_for_its_transaction_end_is_kept(self):
        oid = 6204
        self.load_table(oid, by_key=False)
        self.wait_loaded(oid)
        host = self.new_host()
        packets = append_stream(host, oid)
        for p in packets[:-1]:                  # all but the transaction's end
            host.send(p)
        self.read(host)
        # The host's transaction runs on past the wait: the append has all it needs but its end.
        time.sleep(GIVEN_UP_BOUND)
        host.send(packets[-1])
        host.wait_response(oid, h.RSP_UPDATED, timeout=WAIT)
        self.assert_rows_once(oid, TABLE + APPENDED)
        self.assertNotIn('LDABT', self.names(host, oid))


if __name__ == '__main__':
    unittest.main()
