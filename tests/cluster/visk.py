"""A test VISK, test peers and real node processes, for whole-process tests.

This module is the reference for what travels between a vxlserver node, the
cluster manager (the VISK) and the peer nodes. Every layout below is written
from the wire format (struct format strings, byte offsets), never from the
node's own structures, so that a layout mistake in the node shows up here.

All integers are little-endian except the address and port inside a network
name, which are in network byte order.

Pieces, from the bottom up:
  - message builders and parsers (header, HA event, datagrams, HA messages);
  - the TCP stream format: greeting, length-prefixed frames, control words;
  - Connection: a connection we open to a node's data port;
  - Listener: a listening socket of ours that the node connects to;
  - Node: a real vxlserver process on loopback, with its log;
  - Visk and Peer: the cluster manager and another node, played by the test.
The test cases that start and clean all of it up are in node_cases.
"""

import codecs
import os
import resource
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
import unittest

LOOPBACK = '127.0.0.1'

# --------------------------------------------------------------------------
# Network header: 16 bytes in front of every message and every datagram.
#   offset 0  ub4 queue code
#   offset 4  ub4 message type
#   offset 8  ub8 payload offset from the header's first byte (always 16)
# --------------------------------------------------------------------------
HEADER = struct.Struct('<IIQ')

QUE_COMMAND = 0
QUE_CTRL = 16
QUE_DATA = 64

TYP_SHUTDOWN = 3
TYP_HA = 5

# --------------------------------------------------------------------------
# HA event: 40 bytes right behind the header.
#   0  ub4 event type
#   4  sender configuration: node_id, domain_id, state, level, role (ub4 each)
#   24 ub8 generation id (chosen by the VISK, repeated in answers)
#   32 ub8 timestamp (the node writes 0)
# --------------------------------------------------------------------------
HA_EVENT = struct.Struct('<I5IQQ')

EV_TIMER = 0
EV_HEARTBEAT = 1
EV_CONN_TO_PARENT = 2
EV_CONN_TO_CHILD = 3
EV_CONN_TO_PEERS = 4
EV_PEER_NW_ACT = 5
EV_SHUTDOWN = 6
EV_ACK = 11
EV_DISCONN_FROM_PARENT = 15

STATE_ACTV = 4

# Fence-off actions and block flags.
ACT_ENABLE = 0
ACT_DISABLE = 1
ACT_DELETE = 2
POS_LIST = 0
NEG_LIST = 1

# --------------------------------------------------------------------------
# TCP stream format. The connecting side writes the greeting first:
#   ub4 0x80000080, ub4 queue id
# then units, each starting with a ub4 word w:
#   w < 0x80000000  data frame of w bytes
#   0x80000001      no-op, 4 more bytes (the word repeated)
#   0x80000002      flush request, 16 more bytes
#   0x80000003      flush response, 16 more bytes
#   0x80000080      greeting again, 4 more bytes (queue id)
# --------------------------------------------------------------------------
WORD = struct.Struct('<I')
SET_QUEUE_ID = 0x80000080
NOOP = 0x80000001
FLUSH_REQUEST = 0x80000002
FLUSH_RESPONSE = 0x80000003
CONTROL_BIT = 0x80000000

Q_FLUSH = 1
Q_SETUP = 2
Q_RUNTIME = 3

MAX_FRAME = 1 << 20  # largest frame a node accepts

# Fixed figures the node reports for itself.
DMEM_SIZE = 0xFFFD0
DRAM_BANDWIDTH = 800_000_000 << 4


# ----------------------------------------------------------------- names --

def qname(ip, port):
    """An 8-byte network name: IPv4 address and port in network order, 2 zero bytes."""
    return socket.inet_aton(ip) + struct.pack('>H2x', port)


def parse_qname(raw):
    """(ip, port) from an 8-byte network name."""
    return socket.inet_ntoa(raw[0:4]), struct.unpack('>H', raw[4:6])[0]


# --------------------------------------------------------------- builders --

def header(que, typ, data=16):
    return HEADER.pack(que, typ, data)


def ha_event(event_type, gen_id=0, node_id=0, domain_id=0, state=0, level=0, role=0,
             timestamp=0):
    return HA_EVENT.pack(event_type, node_id, domain_id, state, level, role, gen_id, timestamp)


def ha_message(event_type, gen_id=0, payload=b''):
    """A CTRL/HA message: header, 40-byte event, payload at event offset 40."""
    return header(QUE_CTRL, TYP_HA) + ha_event(event_type, gen_id) + payload


def bootstrap_datagram(event_type, gen_id, visk_name):
    """The 64-byte datagram to a node's management port.

    For CONN_TO_PARENT and DISCONN_FROM_PARENT the 8-byte payload is the
    VISK's network name.
    """
    return ha_message(event_type, gen_id, visk_name)


PEER_ENTRY = struct.Struct('<HHH2x8s')  # domain, node, logical id, pad, receive-queue name


def peer_list(gen_id, peers):
    """CONN_TO_PEERS: ub2 count at event offset 40, 2 pad bytes, 16-byte entries.

    peers: (domain_id, node_id, logical_id, receive_queue_name) tuples.
    """
    body = struct.pack('<H2x', len(peers))
    for domain_id, node_id, logical_id, name in peers:
        body += PEER_ENTRY.pack(domain_id, node_id, logical_id, name)
    return ha_message(EV_CONN_TO_PEERS, gen_id, body)


def fence_off(gen_id, action, blocks, num_domains=None):
    """PEER_NW_ACT.

    At event offset 40: ub2 number of blocks, ub2 action. Each block:
    ub2 domain, ub1 flag, ub1 entry count, then per entry ub2 node, ub2 logical id.
    blocks: (domain_id, flag, [(node_id, logical_id), ...]) tuples.
    num_domains overrides the count (to describe more blocks than are sent).
    """
    count = len(blocks) if num_domains is None else num_domains
    body = struct.pack('<HH', count, action)
    for domain_id, flag, entries in blocks:
        body += struct.pack('<HBB', domain_id, flag, len(entries))
        for node_id, logical_id in entries:
            body += struct.pack('<HH', node_id, logical_id)
    return ha_message(EV_PEER_NW_ACT, gen_id, body)


def network_shutdown():
    """The node-stop command: header {COMMAND, SHUTDOWN} and 8 zero bytes."""
    return header(QUE_COMMAND, TYP_SHUTDOWN) + bytes(8)


# ---------------------------------------------------------------- parsers --

def parse_header(frame):
    return HEADER.unpack_from(frame, 0)


def parse_event(frame):
    """The HA event behind the header, as a dict."""
    (event_type, node_id, domain_id, state, level, role, gen_id,
     timestamp) = HA_EVENT.unpack_from(frame, 16)
    return dict(type=event_type, node_id=node_id, domain_id=domain_id, state=state,
                level=level, role=role, gen_id=gen_id, timestamp=timestamp)


def event_type(frame):
    """The HA event type of a CTRL/HA frame, or None for anything else."""
    if len(frame) < 20 or parse_header(frame)[:2] != (QUE_CTRL, TYP_HA):
        return None
    return WORD.unpack_from(frame, 16)[0]


# vxloha_nwprop, 64 bytes: domain, node, haq, rdbmsq, cores, 3 pad, DMEM, 4 pad,
# DRAM bandwidth, core clock (Hz), heap, network heap.
NWPROP = struct.Struct('<HH8s8sB3xI4xQQQQ')


def parse_advertisement(frame):
    """CONN_TO_CHILD: ub2 name count at offset 56, 6 zero bytes, 64-byte names from 64."""
    count = struct.unpack_from('<H', frame, 56)[0]
    names = []
    for i in range(count):
        (domain_id, node_id, haq, rdbmsq, cores, dmem, bandwidth, clock, heap,
         nw_heap) = NWPROP.unpack_from(frame, 64 + 64 * i)
        names.append(dict(domain_id=domain_id, node_id=node_id, haq=parse_qname(haq),
                          rdbmsq=parse_qname(rdbmsq), cores=cores, dmem=dmem,
                          bandwidth=bandwidth, clock=clock, heap=heap, nw_heap=nw_heap))
    return dict(event=parse_event(frame), count=count, names=names)


def expected_advertisement(node, gen_id, clock):
    """The exact 128 bytes a freshly started node must advertise.

    The core clock comes from the machine, so the caller passes the one received.
    """
    name = NWPROP.pack(0, node.node_id, qname(LOOPBACK, node.mgmt_port),
                       qname(LOOPBACK, node.data_port), node.cores, DMEM_SIZE,
                       DRAM_BANDWIDTH, clock, node.heap_mib << 20, node.nwheap_mib << 20)
    return (header(QUE_CTRL, TYP_HA) + ha_event(EV_CONN_TO_CHILD, gen_id) +
            struct.pack('<H6x', 1) + name)


def expected_heartbeat(node_id, domain_id=0):
    """The exact 62 bytes of a heartbeat of a node without children.

    Event HEARTBEAT with the sender's node, domain and state ACTV; then
    ub2 domain, ub1 flag POS_LIST, ub1 node count 1, ub2 node id.
    """
    return (header(QUE_CTRL, TYP_HA) +
            ha_event(EV_HEARTBEAT, node_id=node_id, domain_id=domain_id, state=STATE_ACTV) +
            struct.pack('<HBBH', domain_id, POS_LIST, 1, node_id))


def expected_ack(event_type_acked, gen_id):
    """An acknowledgement: 56 bytes, the event alone with type and gen id set."""
    return header(QUE_CTRL, TYP_HA) + ha_event(event_type_acked, gen_id)


def expected_hello(node_id, domain_id=0):
    """A peer hello: header {COMMAND, HA}, then ub2 domain and ub2 node: 20 bytes."""
    return header(QUE_COMMAND, TYP_HA) + struct.pack('<HH', domain_id, node_id)


# ------------------------------------------------------------ stream side --

def frame(payload):
    """A data frame: ub4 length, then the bytes."""
    return WORD.pack(len(payload)) + payload


def greeting(queue_id):
    return struct.pack('<II', SET_QUEUE_ID, queue_id)


def wait_until(condition, timeout, what, pump=None, describe=None):
    """Call condition() until it returns something true; fail after timeout seconds.

    pump(seconds) is called between tries (it waits for network input);
    without one the loop sleeps briefly. describe() adds context to the failure.
    """
    deadline = time.monotonic() + timeout
    while True:
        result = condition()
        if result:
            return result
        left = deadline - time.monotonic()
        if left <= 0:
            extra = ('\n' + describe()) if describe else ''
            raise AssertionError(f'timed out after {timeout:.1f} s waiting for {what}{extra}')
        if pump:
            pump(min(0.05, left))
        else:
            time.sleep(min(0.02, left))


class Connection:
    """A connection we open to a node's data port (the node only reads on it)."""

    def __init__(self, port, queue_id=Q_SETUP, host=LOOPBACK, source=None, timeout=15.0):
        deadline = time.monotonic() + timeout
        while True:
            self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if source:
                self.sock.bind((source, 0))
            try:
                self.sock.connect((host, port))
                break
            except ConnectionRefusedError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        if queue_id is not None:
            self.send_raw(greeting(queue_id))

    def send_raw(self, data):
        self.sock.sendall(data)

    def greet(self, queue_id):
        self.send_raw(greeting(queue_id))

    def send_frame(self, payload):
        self.send_raw(frame(payload))

    def send_noop(self):
        self.send_raw(struct.pack('<II', NOOP, NOOP))

    def send_flush_request(self, reply_to, token):
        """Ask for a flush answer to be sent to reply_to (an 8-byte network name)."""
        self.send_raw(WORD.pack(FLUSH_REQUEST) + reply_to + struct.pack('<Q', token))

    def closed_by_peer(self, timeout):
        """True when the node closes this connection within timeout seconds."""
        deadline = time.monotonic() + timeout
        sel = selectors.DefaultSelector()
        sel.register(self.sock, selectors.EVENT_READ)
        try:
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                if sel.select(left):
                    try:
                        if not self.sock.recv(65536):
                            return True
                    except (ConnectionResetError, BrokenPipeError):
                        return True
        finally:
            sel.close()

    def reset(self):
        """Close with a reset instead of an orderly close."""
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
        self.sock.close()

    def close(self):
        self.sock.close()


class Accepted:
    """One connection a node opened to one of our listeners, and what came on it."""

    def __init__(self, sock, peer):
        self.sock = sock
        self.peer = peer                # (ip, port) the node connected from
        self.queue_ids = []             # every greeting, in order
        self.frames = []                # (arrival time, bytes) of every data frame
        self.flush_responses = []       # the 16 bytes of every flush response
        self.noops = 0
        self.bad_word = None            # a control word this module does not know
        self.eof = False                # the node closed the connection
        self._buf = bytearray()
        self._parsed = {}

    def _feed(self, data, now):
        self._buf += data
        while len(self._buf) >= 4 and self.bad_word is None:
            word = WORD.unpack_from(self._buf, 0)[0]
            if word & CONTROL_BIT:
                size = {SET_QUEUE_ID: 4, NOOP: 4, FLUSH_REQUEST: 16,
                        FLUSH_RESPONSE: 16}.get(word)
                if size is None:
                    self.bad_word = word
                    return
                if len(self._buf) < 4 + size:
                    return
                body = bytes(self._buf[4:4 + size])
                del self._buf[:4 + size]
                if word == SET_QUEUE_ID:
                    self.queue_ids.append(WORD.unpack(body)[0])
                elif word == FLUSH_RESPONSE:
                    self.flush_responses.append(body)
                elif word == NOOP:
                    self.noops += 1
            else:
                if len(self._buf) < 4 + word:
                    return
                self.frames.append((now, bytes(self._buf[4:4 + word])))
                del self._buf[:4 + word]

    def parsed(self, key, parse):
        """parse(time, bytes) of every frame so far, in arrival order. The pollers look at every
        frame kept at each try, so each frame is parsed once under key while frames only grows;
        frames cleared (or cut) is parsed again from its start."""
        seen, last, out = self._parsed.get(key, (0, None, []))
        frames = self.frames
        if seen > len(frames) or (seen and frames[seen - 1] is not last):
            seen, out = 0, []
        if seen < len(frames):
            out.extend([parse(t, f) for t, f in frames[seen:]])     # (nothing kept when one raises)
            seen = len(frames)
        self._parsed[key] = (seen, frames[seen - 1] if seen else None, out)
        return out

    def frames_of(self, ev_type):
        """(time, bytes) of the CTRL/HA frames with this event type."""
        return [(t, f) for t, f in self.frames if event_type(f) == ev_type]


class Listener:
    """A listening TCP socket of ours; pump() accepts and reads what nodes send."""

    def __init__(self, host=LOOPBACK, port=0, reuse_address=False):
        """port 0: any free port. reuse_address: SO_REUSEADDR, so that a port whose last
        listener closed a moment ago can be listened on again (and again after this one)."""
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if reuse_address:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind((host, port))
        self.sock.listen(64)
        self.host, self.port = self.sock.getsockname()
        self.conns = []
        self._sel = selectors.DefaultSelector()
        self._sel.register(self.sock, selectors.EVENT_READ, None)

    @property
    def name(self):
        """Our 8-byte network name."""
        return qname(self.host, self.port)

    def pump(self, timeout):
        """Wait up to timeout seconds for input; accept and read whatever is ready."""
        for key, _ in self._sel.select(timeout):
            now = time.monotonic()
            if key.data is None:
                sock, peer = self.sock.accept()
                conn = Accepted(sock, peer)
                self.conns.append(conn)
                self._sel.register(sock, selectors.EVENT_READ, conn)
                continue
            conn = key.data
            try:
                data = conn.sock.recv(1 << 20)
            except (ConnectionResetError, BrokenPipeError):
                data = b''
            if data:
                conn._feed(data, now)
            else:
                conn.eof = True
                self._sel.unregister(conn.sock)
                conn.sock.close()

    def wait(self, condition, timeout, what, describe=None):
        return wait_until(condition, timeout, what, pump=self.pump, describe=describe)

    def flush_answered(self, conn, token, timeout=10.0):
        """Send a flush request on conn and wait until the node answers it here.

        The node answers on a connection it greets with queue id FLUSH, with the
        16 request bytes unchanged. An answer proves the node read every unit sent
        on conn before the request, and that its control loop is turning.
        """
        request = self.name + struct.pack('<Q', token)
        conn.send_flush_request(self.name, token)

        def answered():
            return any(request in c.flush_responses and Q_FLUSH in c.queue_ids
                       for c in self.conns)
        return self.wait(answered, timeout, f'flush answer for token {token:#x}')

    def close(self):
        for conn in self.conns:
            conn.sock.close()
        self._sel.close()
        self.sock.close()


# ------------------------------------------------------------------ nodes --

LOG_HEAD = 256       # bytes of a log's start that tell a file begun again
TAIL_CHARS = 2000    # the most characters of a tail line kept whole
LOG_SEVERITIES = ('INFO', 'NOTEV4', 'WARN', 'ERROR', 'SYSTEM')
LOG_COMPONENTS = ('MAIN', 'LOG', 'MEM', 'RUNTIME', 'HA', 'QEXEC', 'QCOMP', 'DATA', 'TIMER', 'SCHED',
                  'ERR', 'NET')


def log_verbosity(quiet=()):
    """The -q list of every severity at or above INFO for every component, but INFO of the
    components named in quiet (the list names each cell once: a cell named twice is refused)."""
    fields = []
    for sev in LOG_SEVERITIES:
        if sev == 'INFO' and quiet:
            fields += [f'{c}|{sev}|logfile' for c in LOG_COMPONENTS if c not in quiet]
        else:
            fields.append(f'*|{sev}|logfile')
    return ','.join(fields)


# Every severity at or above INFO, for every component, so tests can wait for
# the node's informational lines as well.
LOG_VERBOSITY = log_verbosity()
# Logged by the control thread once both ports are bound and its loop starts.
READY_LINE = 'Hardware information received from dbcores'
SANITIZER_MARKS = ('ERROR: AddressSanitizer', 'ERROR: LeakSanitizer', 'runtime error:',
                   'WARNING: ThreadSanitizer', 'Received Signal')


def free_port(kind):
    """A port nobody uses right now (kind: SOCK_STREAM or SOCK_DGRAM)."""
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind((LOOPBACK, 0))
        return s.getsockname()[1]


class Node:
    """A real vxlserver process on loopback with its own ports and log file.

    The binary comes from the environment variable VXLSERVER.
    """

    def __init__(self, node_id, cores=2, heap_mib=64, nwheap_mib=16, log_verbosity=None, nofile=None,
                 extra_args=(), log_name='node.log'):
        """nofile: the process's limit of open files (RLIMIT_NOFILE), when given; extra_args:
        more command-line arguments, after the ones every node gets; log_name: the log's path
        in the node's folder (its folders are made)."""
        self.node_id = node_id
        self.nofile = nofile
        self.extra_args = list(extra_args)
        self.cores = cores
        self.heap_mib = heap_mib
        self.nwheap_mib = nwheap_mib
        # The -q list; by default the module's at the time of the call, which the benches lower.
        self.log_verbosity = LOG_VERBOSITY if log_verbosity is None else log_verbosity
        self.binary = os.environ.get('VXLSERVER')
        if not self.binary:
            raise unittest.SkipTest('VXLSERVER is not set')
        self.dir = tempfile.mkdtemp(prefix=f'vxl-node{node_id}-')
        self.log_path = os.path.join(self.dir, log_name)
        os.makedirs(os.path.dirname(self.log_path), exist_ok=True)
        self.stderr_path = os.path.join(self.dir, 'stderr.txt')
        self.proc = None
        self._killed = False
        # Ports are picked free, but another process may take one before the
        # node binds it; a node that cannot bind is started again.
        for attempt in range(3):
            self.mgmt_port = free_port(socket.SOCK_DGRAM)
            self.data_port = free_port(socket.SOCK_STREAM)
            self._start()
            try:
                self.wait_log(READY_LINE, timeout=30)
                return
            except BaseException as e:
                bind_failed = (isinstance(e, AssertionError) and not self.running
                               and 'Can not bind to port' in self.log())
                if not bind_failed or attempt == 2:
                    # The caller gets no Node to kill: a node that never became ready, or
                    # whose start was interrupted, is not left running. The folder of one that
                    # failed stays for its log, which the error names.
                    self.kill()
                    if not isinstance(e, AssertionError):
                        self.remove_files()
                    raise
                # The next start writes a log and an output of its own: the lines of the one
                # that could not bind (its errors, a sanitizer's report of its exit) are not
                # the node's the test looks at.
                for path in (self.log_path, self.stderr_path):
                    if os.path.exists(path):
                        os.replace(path, f'{path}.unbound{attempt}')

    def _start(self):
        args = [self.binary, '-n', str(self.node_id), '-c', str(self.cores),
                '-p', str(self.mgmt_port), '-P', str(self.data_port), '-e', 'lo',
                '-H', str(self.heap_mib), '-N', str(self.nwheap_mib),
                '-l', self.log_path, '-q', self.log_verbosity] + self.extra_args
        limit = None
        if self.nofile is not None:
            def limit():
                _soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
                resource.setrlimit(resource.RLIMIT_NOFILE, (self.nofile, hard))
        # Each node in a process group of its own, whose parent (the test) is in another group of
        # the session: a node a test stops (SIGSTOP) is then never in an orphaned group, which the
        # kernel sends SIGHUP when one of its members exits (a test runner started in the
        # background leaves its own group orphaned).
        with open(self.stderr_path, 'ab') as err:
            self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=err,
                                         stderr=err, cwd=self.dir, preexec_fn=limit,
                                         process_group=0)

    # Network names of this node.
    @property
    def data_name(self):
        return qname(LOOPBACK, self.data_port)

    def entry(self, logical_id):
        """This node as an entry of a peer list."""
        return (0, self.node_id, logical_id, self.data_name)

    # Process state.
    @property
    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout):
        """The exit status, or None when the node still runs after timeout seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self._killed = True
            self.proc.kill()
            self.proc.wait()

    # Log.
    def log(self):
        """The log's text so far. A long test's log grows to tens of MiB and is read at every
        poll of wait_log and in every failure message, so the text read is kept and only what
        the node wrote since is read; a log file replaced, cut or begun again (a rotation, a
        restart) is read from its start."""
        try:
            with open(self.log_path, 'rb') as f:
                st = os.fstat(f.fileno())
                cache = getattr(self, '_log_cache', None)
                if (cache is None or cache['file'] != (st.st_dev, st.st_ino)
                        or st.st_size < cache['size']
                        or f.read(len(cache['head'])) != cache['head']):
                    cache = self._log_cache = {
                        'file': (st.st_dev, st.st_ino), 'size': 0, 'head': b'', 'text': '',
                        'decoder': codecs.getincrementaldecoder('utf-8')('replace')}
                f.seek(cache['size'])
                new = f.read()
        except FileNotFoundError:
            self._log_cache = None
            return ''
        if new:
            if len(cache['head']) < LOG_HEAD:
                cache['head'] = (cache['head'] + new)[:LOG_HEAD]
            cache['size'] += len(new)
            cache['text'] += cache['decoder'].decode(new)
        return cache['text']

    def stderr(self):
        try:
            with open(self.stderr_path, 'rb') as f:
                return f.read().decode('utf-8', 'replace')
        except FileNotFoundError:
            return ''

    def count(self, text):
        return self.log().count(text)

    def tail(self, lines=40):
        # The last lines out of the log's end alone: many checks build this message eagerly.
        text = self.log()
        end = text[-TAIL_CHARS * lines:]
        body = end.splitlines()
        if len(end) < len(text):
            body = body[1:]         # the first one may be cut
        body = '\n'.join(body[-lines:])
        status = 'running' if self.running else f'exited with {self.proc.returncode}'
        return (f'--- node {self.node_id} ({status}), last log lines of {self.log_path}:\n'
                f'{body}\n--- stderr:\n{self.stderr()[-2000:]}')

    def wait_log(self, text, timeout=10.0, count=1):
        """Wait until text appears count times in the log."""
        return wait_until(lambda: self.count(text) >= count, timeout,
                          f'{text!r} x{count} in the log of node {self.node_id}',
                          describe=self.tail)

    def problems(self):
        """Sanitizer reports or crash lines on stderr, or an unexpected death."""
        text = self.stderr()
        found = [m for m in SANITIZER_MARKS if m in text]
        if found:
            return f'node {self.node_id} reported {found}:\n{text[-4000:]}'
        code = self.proc.poll() if self.proc else None
        if code is not None and code < 0 and not self._killed:
            return f'node {self.node_id} died from signal {-code}\n{self.tail()}'
        return None

    def remove_files(self):
        shutil.rmtree(self.dir, ignore_errors=True)


# ------------------------------------------------------------- VISK, peer --

class Visk(Listener):
    """The cluster manager, played by the test.

    Nodes connect to its listener (greeting SETUP) and send their advertisement,
    heartbeats and acknowledgements there; it sends its commands over its own
    SETUP connection to each node's data port.
    """

    def __init__(self):
        super().__init__(LOOPBACK)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.links = {}      # node id -> Accepted: the node's connection to us
        self.commands = {}   # node id -> Connection: ours to the node

    def send_datagram(self, node, datagram):
        self.udp.sendto(datagram, (LOOPBACK, node.mgmt_port))

    def connect_to_parent(self, node, gen_id, timeout=15.0, datagram=None):
        """Send CONN_TO_PARENT every 200 ms until the node connects; return its advertisement.

        A datagram can be lost, or arrive before the node watches its socket,
        hence the resending; the node ignores repeats once it has joined.
        """
        datagram = datagram or bootstrap_datagram(EV_CONN_TO_PARENT, gen_id, self.name)
        known = list(self.conns)
        next_send = 0.0

        def advertises_node(conn):
            # Tests run side by side on one loopback: a port of ours may be one another test's
            # node still connects to (a host listener of that test, closed since), so the link
            # is the connection whose first frame advertises this node.
            if not conn.frames or event_type(conn.frames[0][1]) != EV_CONN_TO_CHILD:
                return False
            adv = parse_advertisement(conn.frames[0][1])
            return any(n['rdbmsq'][1] == node.data_port for n in adv['names'])

        def connected():
            nonlocal next_send
            if time.monotonic() >= next_send:
                self.send_datagram(node, datagram)
                next_send = time.monotonic() + 0.2
            return [c for c in self.conns if c not in known and advertises_node(c)]
        link = self.wait(connected, timeout, f'node {node.node_id} to connect to the VISK and '
                         'advertise itself', describe=node.tail)[0]
        self.links[node.node_id] = link
        return link.frames[0][1]

    def command(self, node):
        """Our SETUP connection to the node's data port, opened on first use."""
        if node.node_id not in self.commands:
            self.commands[node.node_id] = Connection(node.data_port, Q_SETUP)
        return self.commands[node.node_id]

    def send(self, node, message):
        self.command(node).send_frame(message)

    def forget(self, node_id):
        """Drops what we hold of a node id that is gone, so that a new node of that id gets our
        connections afresh."""
        conn = self.commands.pop(node_id, None)
        if conn is not None:
            conn.close()
        self.links.pop(node_id, None)

    def acks(self, node, ev_type=EV_ACK):
        """Generation ids of every acknowledgement of this type received from node."""
        return [parse_event(f)['gen_id'] for _, f in self.links[node.node_id].frames_of(ev_type)
                if len(f) == 56]

    def wait_ack(self, node, gen_id, timeout=10.0, ev_type=EV_ACK):
        """Wait for the 56-byte acknowledgement and return its bytes."""
        link = self.links[node.node_id]
        want = expected_ack(ev_type, gen_id)
        self.wait(lambda: any(f == want for _, f in link.frames), timeout,
                  f'ack type {ev_type} gen id {gen_id} from node {node.node_id}',
                  describe=lambda: f'frames: {[f.hex() for _, f in link.frames[-5:]]}\n'
                                   + node.tail())
        return want

    def heartbeats(self, node):
        return self.links[node.node_id].frames_of(EV_HEARTBEAT)

    def join(self, node, gen_id=0x1111, list_gen_id=0x2222, peers=None):
        """The whole join: CONN_TO_PARENT, then the peer list, then wait for its ACK.

        peers defaults to the node alone with logical id 1.
        """
        self.connect_to_parent(node, gen_id)
        self.send(node, peer_list(list_gen_id, peers or [node.entry(1)]))
        self.wait_ack(node, list_gen_id)

    def join_all(self, nodes):
        """Joins nodes as the logical nodes 1 .. n of one cluster: CONN_TO_PARENT to each (gen
        ids 10, 11, ...), then the peer list of them all (gen id 0x300 + node id) and its ACK
        from each. Returns their advertisements. A node knows its logical id once it has
        acknowledged; its hello messages to the others may still be under way."""
        peers = [n.entry(i) for i, n in enumerate(nodes, start=1)]
        advs = [self.connect_to_parent(node, gen_id) for gen_id, node in enumerate(nodes, start=10)]
        for node in nodes:
            self.send(node, peer_list(0x300 + node.node_id, peers))
        for node in nodes:
            self.wait_ack(node, 0x300 + node.node_id)
        return advs

    def close(self):
        for conn in self.commands.values():
            conn.close()
        self.udp.close()
        super().close()


class Peer(Listener):
    """Another node, played by the test: the node connects here and says hello."""

    def __init__(self, node_id, host=LOOPBACK):
        super().__init__(host)
        self.node_id = node_id

    def entry(self, logical_id, domain_id=0):
        return (domain_id, self.node_id, logical_id, self.name)

    def wait_hello(self, from_node, timeout=10.0):
        """Wait for the node's connection carrying its hello; return that connection."""
        hello = expected_hello(from_node.node_id)

        def found():
            return [c for c in self.conns if any(f == hello for _, f in c.frames)]
        return self.wait(found, timeout, f'hello from node {from_node.node_id}',
                         describe=from_node.tail)[0]
