"""A host that reads its answers slowly is served; one that stops reading is reset.

The node resets a host's answer connection once more than 16 MiB wait for it and its socket
has taken nothing for 2 s. A frame of answers is up to a few hundred KB, so a host reading
20 KB/s through a small receive buffer completes a frame only every several seconds: counted by
whole frames, such a host looked like one that reads nothing and was reset after 2 to 7 s with
0.1 to 0.3 MiB read. Every byte the socket takes counts.

A node of 2 worker cores holds a table of 100,000 rows (1.6 MB of answers a scan). A host whose
answer socket has a receive buffer of a few KB sends enough scans that more than the bound
stays queued for it however much it reads, and reads at a steady rate: it is not reset while it
reads, and once it stops it is reset about 2 s after its last read.

VXL_SLOW_HOST_SECONDS sets how long each host reads (default 6) and VXL_SLOW_HOST_RATES the
rates in KB/s, comma-separated (default 20); the acceptance run by hand is
VXL_SLOW_HOST_SECONDS=60 VXL_SLOW_HOST_RATES=20,50,100,150.
"""

import math
import os
import socket
import sys
import time
import unittest

import visk as v
import host_client as hc
import query_fixture as qf
import test_unread_host as unread
from query_client import QueryClient

CORES = 2
WAIT = 60.0
ROWS = 100000
SCAN_ANSWER_BYTES = ROWS * 16
QUEUED_BOUND = 16 << 20
STALL = 2.0
# The node looks for stalled hosts ten times a second; the rest allows for a loaded machine.
RESET_BOUND = 10.0
RCVBUF = 4096
SECONDS = float(os.environ.get('VXL_SLOW_HOST_SECONDS', '6'))
RATES_KBS = [int(r) for r in os.environ.get('VXL_SLOW_HOST_RATES', '20').split(',') if r.strip()]
HOST_ID = 0x5151


class SlowHost:
    """A host whose listener hands the node's connection a small receive buffer, and which reads
    it at a set pace."""

    def __init__(self, node):
        self.client = QueryClient(node)
        # Accepted sockets take the listener's buffer size.
        self.client.listener.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, RCVBUF)
        self.conn = None
        self.read = 0
        self.last_read = None

    def accept(self, timeout):
        self.client.listener.sock.settimeout(timeout)
        self.conn = self.client.listener.sock.accept()[0]

    def read_at(self, rate, seconds, reset_seen):
        """Reads rate bytes a second for seconds; False when the connection ended meanwhile."""
        start = time.monotonic()
        self.conn.settimeout(0.05)
        while time.monotonic() - start < seconds:
            if reset_seen():
                return False
            due = int(rate * (time.monotonic() - start)) - self.read
            if due <= 0:
                time.sleep(0.02)
                continue
            try:
                data = self.conn.recv(min(due, 4096))
            except socket.timeout:
                continue
            except (ConnectionResetError, BrokenPipeError):
                return False
            if not data:
                return False
            self.read += len(data)
            self.last_read = time.monotonic()
        return True

    def close(self):
        if self.conn is not None:
            self.conn.close()
        self.client.close()


class SlowHostTest(v.ClusterTestCase):

    def setUp(self):
        super().setUp()
        qf.start_joined_node(self, CORES)
        unread.load_table(self.loader, ROWS, 25000, WAIT)
        self.scan_image = unread.scan_plan().image()

    def test_a_slow_reader_is_served_and_one_that_stops_is_reset(self):
        qid = 1
        for rate_kbs in RATES_KBS:
            with self.subTest(rate_kbs=rate_kbs):
                rate = rate_kbs * 1000
                resets = self.node.count(unread.RESET_LINE)
                host = SlowHost(self.node)
                self.endpoints.append(host)
                # More than the bound stays queued for the whole read.
                scans = math.ceil((QUEUED_BOUND + rate * SECONDS) / SCAN_ANSWER_BYTES) + 2
                for _ in range(scans):
                    host.client.send_query(qid, self.scan_image, pid=HOST_ID)
                    qid += 1
                host.accept(WAIT)

                def reset_seen():
                    return self.node.count(unread.RESET_LINE) > resets

                served = host.read_at(rate, SECONDS, reset_seen)
                self.assertTrue(served and not reset_seen(),
                                f'reset at {rate_kbs} KB/s after {host.read} bytes read\n'
                                + self.node.tail())
                # It read at its pace: the node sent it what it could take.
                self.assertGreater(host.read, 0.8 * rate * SECONDS)
                # It stops reading: the socket takes nothing more, and the node gives up on it.
                last = host.last_read
                v.wait_until(reset_seen, RESET_BOUND, 'the reset of the host that stopped reading',
                             describe=self.node.tail)
                after = time.monotonic() - last
                print(f'{rate_kbs} KB/s: {host.read} bytes read in {SECONDS:.0f} s, reset '
                      f'{after:.2f} s after the last read', file=sys.stderr)
                # The node saw its last bytes taken up to a window update before the host's
                # last read.
                self.assertGreater(after, STALL - 0.5)
                host.close()
                self.endpoints.remove(host)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())


if __name__ == '__main__':
    unittest.main()
