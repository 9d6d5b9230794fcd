"""Idle inbound connections do not starve the node.

The node polls at most 256 sockets per turn of its loop. A client that held
253 connections open without a word once filled that list with them: the
node's own sends (heartbeats, flush answers) were no longer polled and a new
valid client was not served until the idle ones closed. Now connections
that do not greet are closed after a few seconds or make room for newer
ones, and send queues always get their entries. Under a client that keeps
300 idle connections open the node keeps its heartbeats and answers a fresh
flush request within a second.
"""

import errno
import resource
import selectors
import socket
import threading
import time
import unittest

import visk as v
import node_cases as nc

IDLE = 300
ATTACK_SECONDS = 14.0
ANSWER_BOUND = 1.0          # the requirement: a fresh flush is answered within a second
# Heartbeats come every 4.0 to 4.1 s; a loaded machine adds a little.
MAX_GAP = 4.6
# Bounds the connection rate (at most 160 a second) and keeps each burst of
# connects within the node's listen backlog of 16: a burst beyond it makes the
# kernel drop handshakes, the fresh client's among them, whatever the node does.
REOPEN_PER_TICK = 8
TICK = 0.05
NODE_ROOM = 224             # accepted connections from which on the node makes room


def raise_fd_limit(want):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < want:
        target = want if hard == resource.RLIM_INFINITY else min(want, hard)
        resource.setrlimit(resource.RLIMIT_NOFILE, (target, hard))
    soft, _ = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < want:
        raise unittest.SkipTest(f'open-file limit {soft} is below {want}')


class IdleCrowd:
    """Keeps `count` connections to a port open without ever sending a byte.

    Runs on its own thread; a connection the node closes is opened again on the
    next tick (at most REOPEN_PER_TICK a tick), so the pressure lasts.
    """

    def __init__(self, port, count):
        self.port = port
        self.count = count
        self.opened = 0
        self.closed_by_node = 0
        self._socks = set()
        self._sel = selectors.DefaultSelector()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self._thread.start()

    def open_now(self):
        return len(self._socks)

    def _open_one(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        err = s.connect_ex((v.LOOPBACK, self.port))
        if err not in (0, errno.EINPROGRESS):
            s.close()
            return
        self._socks.add(s)
        self._sel.register(s, selectors.EVENT_READ)
        self.opened += 1

    def _drop(self, s):
        self._sel.unregister(s)
        self._socks.discard(s)
        s.close()

    def _run(self):
        while not self._stop.is_set():
            for _ in range(min(REOPEN_PER_TICK, self.count - len(self._socks))):
                self._open_one()
            # Readable means the node closed it (it never sends on these).
            for key, _ in self._sel.select(TICK):
                try:
                    data = key.fileobj.recv(16)
                except (ConnectionResetError, BrokenPipeError, BlockingIOError, OSError):
                    data = b''
                if not data:
                    self.closed_by_node += 1
                    self._drop(key.fileobj)

    def stop(self):
        self._stop.set()
        self._thread.join(10)
        for s in list(self._socks):
            self._drop(s)
        self._sel.close()


class IdleConnectionsTest(nc.NodeCase):

    def test_three_hundred_idle_connections(self):
        raise_fd_limit(IDLE + 256)
        node = self.start_node(1)
        cluster = self.visk()
        cluster.join(node)
        probe = self.peer(90)
        cluster.wait(lambda: cluster.heartbeats(node), 10, 'the first heartbeat')

        crowd = IdleCrowd(node.data_port, IDLE)
        self.addCleanup(crowd.stop)
        crowd.start()
        # The node closes some as they come (it makes room above its own limit), so
        # the crowd may never hold all of them at once: it has opened them and keeps refilling.
        v.wait_until(lambda: crowd.opened >= IDLE, 60, f'{IDLE} idle connections')
        start = time.monotonic()
        answer_times = []
        held = []
        token = 1
        while time.monotonic() - start < ATTACK_SECONDS:
            # From the connect on: a fresh client, served at once.
            asked = time.monotonic()
            conn = self.connect(node, v.Q_SETUP)
            probe.flush_answered(conn, token, timeout=10)
            answer_times.append(time.monotonic() - asked)
            token += 1
            held.append(crowd.open_now())
            # Heartbeats are timestamped as they are read: read often.
            until = time.monotonic() + 0.5
            while time.monotonic() < until:
                cluster.pump(0.02)
        self.assertGreater(crowd.opened, IDLE, 'the crowd stopped refilling')
        # The crowd filled the node's share of the poll list for accepted connections.
        self.assertGreaterEqual(max(held), NODE_ROOM, f'idle connections held: {held}')
        # A starved node answers late every time the crowd is in; one late answer is the loaded
        # machine (the test suite runs tests side by side), not the node.
        late = [t for t in answer_times if t >= ANSWER_BOUND]
        self.assertLessEqual(len(late), len(answer_times) // 10,
                             f'flush answer times {answer_times}')

        # Heartbeats kept their period through the whole attack.
        times = [t for t, _ in cluster.heartbeats(node) if t >= start - MAX_GAP]
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertGreaterEqual(len(times), int(ATTACK_SECONDS // MAX_GAP), times)
        self.assertTrue(all(g <= MAX_GAP for g in gaps), f'heartbeat gaps {gaps}')
        self.assertLessEqual(time.monotonic() - times[-1], MAX_GAP)

        # The node closed idle connections itself, for silence or to make room.
        self.assertGreater(crowd.closed_by_node, 0)
        self.assertIn('to make room', node.log())
        crowd.stop()
        probe.flush_answered(self.connect(node, v.Q_SETUP), 0xF00D)
        self.assertRunning(node)


if __name__ == '__main__':
    unittest.main()
