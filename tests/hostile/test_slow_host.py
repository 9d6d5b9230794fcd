"""A host that reads its answers slowly is served; one that stops reading is reset.

The node resets a host's answer connection once more than 16 MiB wait for it and its socket
has taken nothing for its stall wait: -S seconds (10 by default), or longer for a host whose
receive window opens by much at a time. TCP shows the node a slow reader's reads only when the
reader's receive window reopens, which on loopback comes after tens of KB read (hundreds behind
a 256 KiB buffer). With a 2 s wait, hosts reading 20 KB/s through a 64 KiB or the system's
default receive buffer were reset about 2 s after their queries started, with 0.1 MiB read.

A node of 2 worker cores holds a table of 100,000 rows (1.6 MB of answers a scan). Each host
sends enough scans that more than the bound stays queued for it however much it reads, and
reads at a steady rate through its receive buffer: it is not reset while it reads, and once it
stops it is reset within the wait the node's line states. That wait is 10 s, or what the most the
host's socket took at once needs at 10 KB/s: for a set buffer, no more than the buffer the
kernel gave the socket holds (a 64 KiB ask gets 128 KiB, whose window opens by 64 KiB or, on
some kernels and timings, nearly all of it).

VXL_SLOW_HOST_SECONDS sets how long each host reads (default 12). By default a few cases run;
VXL_SLOW_HOST_RATES (KB/s) and VXL_SLOW_HOST_BUFFERS (bytes, or "default" for the system's),
comma-separated, run every pair of them instead. The acceptance run by hand is
VXL_SLOW_HOST_SECONDS=60 VXL_SLOW_HOST_RATES=20,50,100,150
VXL_SLOW_HOST_BUFFERS=4096,65536,262144,default.
"""

import itertools
import math
import os
import re
import socket
import sys
import time
import unittest

import visk as v
import host_client as hc
import unread_hosts as unread
import node_cases as nc
from query_client import QueryClient

CORES = 2
WAIT = 60.0
ROWS = 100000
SCAN_ANSWER_BYTES = ROWS * 16
QUEUED_BOUND = 16 << 20
STALL = 10.0
# A host that took B bytes at once is given as long as B takes at this rate (bytes a second).
SLOWEST_RATE = 10000
# The node looks for stalled hosts ten times a second; the rest allows for a loaded machine.
RESET_MARGIN = 3.0
SECONDS = float(os.environ.get('VXL_SLOW_HOST_SECONDS', '12'))


def env_list(name):
    return [r.strip() for r in os.environ.get(name, '').split(',') if r.strip()]


def cases():
    """(rate in KB/s, receive buffer in bytes or None for the system's default)."""
    rates = [int(r) for r in env_list('VXL_SLOW_HOST_RATES')]
    buffers = [None if b == 'default' else int(b) for b in env_list('VXL_SLOW_HOST_BUFFERS')]
    if rates or buffers:
        return list(itertools.product(rates or [20], buffers or [4096]))
    # A small buffer, and the two whose reads show only every several seconds.
    return [(20, 4096), (20, 65536), (20, None)]


WAITED = re.compile(r'none of it taken for (\d+) ms')
HOST_ID = 0x5151


class SlowHost:
    """A host whose listener hands the node's connection a small receive buffer, and which reads
    it at a set pace."""

    def __init__(self, node, rcvbuf):
        self.client = QueryClient(node)
        # Accepted sockets take the listener's buffer size.
        if rcvbuf is not None:
            self.client.listener.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.conn = None
        self.read = 0
        self.last_read = None

    def accept(self, timeout):
        self.client.listener.sock.settimeout(timeout)
        self.conn = self.client.listener.sock.accept()[0]
        # What the kernel gave the accepted socket: the most the peer's window can take at once.
        self.rcvbuf = self.conn.getsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF)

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


class SlowHostTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        self.start_joined(CORES)
        unread.load_table(self.loader, ROWS, 25000, WAIT)
        self.scan_image = unread.scan_plan().image()

    def test_a_slow_reader_is_served_and_one_that_stops_is_reset(self):
        qid = 1
        for rate_kbs, rcvbuf in cases():
            with self.subTest(rate_kbs=rate_kbs, rcvbuf=rcvbuf or 'default'):
                rate = rate_kbs * 1000
                resets = self.node.count(unread.RESET_LINE)
                host = SlowHost(self.node, rcvbuf)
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
                # It stops reading: the socket takes nothing more, and the node gives up on it
                # within the wait it states.
                last = host.last_read
                v.wait_until(reset_seen, STALL * 6 + RESET_MARGIN,
                             'the reset of the host that stopped reading', describe=self.node.tail)
                after = time.monotonic() - last
                waited = [int(m) / 1000 for m in WAITED.findall(self.node.log())][resets:]
                self.assertEqual(len(waited), 1, self.node.tail())
                print(f'{rate_kbs} KB/s, buffer {rcvbuf or "default"}: {host.read} bytes read in '
                      f'{SECONDS:.0f} s, reset {after:.2f} s after the last read (wait '
                      f'{waited[0]:.1f} s)', file=sys.stderr)
                self.assertGreaterEqual(waited[0], STALL)
                if rcvbuf is not None:
                    # The wait follows what the socket took at once: its buffer, and what the
                    # host read meanwhile when the node's look came late on a loaded machine.
                    took = host.rcvbuf + rate * RESET_MARGIN
                    self.assertLessEqual(waited[0], max(STALL, took / SLOWEST_RATE),
                                         self.node.tail())
                # The node saw its last bytes taken up to a window before the host's last read.
                self.assertLess(after, waited[0] + RESET_MARGIN, self.node.tail())
                self.assertGreater(after, STALL - 7.0)
                host.close()
                self.endpoints.remove(host)
        self.assertEqual(self.node.count('the node stops'), 0, self.node.tail())


if __name__ == '__main__':
    unittest.main()
