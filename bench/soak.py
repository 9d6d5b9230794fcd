"""A soak of one node: hosts that come and go, every operator kind, loads, changes and drops,
and hosts that misbehave.

One node (the binary VXLSERVER names, -c CORES, 4 by default) joins through the test VISK and
holds t and u of the end-to-end test (tests/query/e2e_plans.py; --rows rows of t). For --minutes
minutes it serves:
  - HOSTS host workers (4 by default), threads that each play one host after another. A host
    opens its query connection and its answer listener, names itself by an id of its own, runs
    one to three queries drawn from the end-to-end plans (scalar aggregation, filters over
    expressions, group-by with its spill passes, joins, top-k), each answer checked against the
    reference database's (tests/query/oracle.py, computed once at the start), and goes away.
    Some go in the middle of a query (their connection and listener closed before the answer),
    some withdraw a query with a soft abort first;
  - one loader: a host of its own (a new endpoint each round) that loads a small table and drops
    it, then loads a transaction table, changes it by an append transaction, scans it at the
    change's snapshot (the rows checked) and drops it, over and over;
  - misbehaving hosts, each kind --misbehave names (all by default, "none" for none):
      greeting-cut  a connection that ends after part of its 8-byte greeting (none of it too);
      frame-cut     one that greets and ends after part of its first frame, its length word
                    cut too;
      reset         one that ends with a reset (SO_LINGER 0): right after connecting, after part
                    of its first frame, or with a query under way;
      stall         a host that stops for a second or three in the middle of its query frame,
                    then sends the rest; its answer is checked as any other;
      no-read       a host whose listener never accepts nor reads: it sends a few scans larger
                    than what the sockets between hold, waits NOREAD_HOLD_S and goes away.
    The first four come one after another from one thread, the last from a thread of its own.
Every --sample seconds it prints the node's resident size (VmRSS), its open descriptors
(/proc/<pid>/fd), its threads and the work done so far. At the end of the warm-up (--warmup
seconds, a fifth of the run by default) and at the end of the run the workers pause between two
hosts, and the node is measured quiet. Between the two the run is cut in thirds, and the node's
resident peak over each is taken (VmHWM, cleared at each third's start where /proc lets us, and
VmRSS read every 0.2 s). It exits with status 1, saying why, when from the first quiet point to
the second the threads change or the descriptors grow, given --rss-slack when the quiet resident
size grows by more MiB, given --peak-slack when the last third's peak is more MiB above the
first's, when an answer was wrong or lost, or when the node died; 0 otherwise.

What the resident size holds: the receive frame heap (32 MiB, faulted in at start), the keep
heap's blocks (t, u and the loader's tables), the relation heap's blocks, the binary, and the C
allocator's arenas. While hosts keep coming the node is never quiet, so the arenas hold the most
they ever touched and the relation heap every 4 MiB block ever in use at once: the busy peaks
climb a block at a time whenever more queries than ever before overlap, with no memory lost
(the C allocator's own count of bytes in use stays flat over eight minutes), so a peak is no
measure of a leak. The quiet figures are: after QUIET_S the node has handed the arenas' free
pages and the relation heap's free blocks back, and what stays is what it holds.

Usage: VXLSERVER=build/release/src/server/vxlserver python3 bench/soak.py [--minutes M]
           [--hosts N] [--cores C] [--rows N] [--warmup S] [--sample S] [--peak-slack MIB]
           [--rss-slack MIB] [--misbehave all|none|KIND,...] [--seed N] [--verbose-log]
"""

import argparse
import collections
import os
import random
import socket
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
import import_path  # noqa: E402,F401  (the test modules' folders)
import visk as v  # noqa: E402
import host_client as hc  # noqa: E402
import plan_image as pi  # noqa: E402
import oracle as orc  # noqa: E402
import e2e_plans as e2e  # noqa: E402  (the plans, the tables and their load packets)
from query_client import QueryClient  # noqa: E402
from node_figures import relation_heap_blocks  # noqa: E402

WAIT = 120.0              # for any one answer: a loaded machine
PAGE_KIB = os.sysconf('SC_PAGE_SIZE') // 1024
SMALL_OID, TRANS_OID = 7001, 7002
# Rows of the table loaded and dropped: packets of 1,000 rows, each kept in the keep heap, so that
# its first block fills within the warm-up (the heap then reuses its freed blocks).
SMALL_ROWS = 24000
TRANS_VB = 4096
MISBEHAVIOURS = ('greeting-cut', 'frame-cut', 'reset', 'stall', 'no-read')
# A host that never reads: scans of t's three integer columns (16 bytes a row, 640 KB a scan of
# 40,000 rows), together more than its tiny receive window and the node's socket buffer (which
# Linux lets grow to 4 MiB) take, so that the node's own sends to it stop; held for this long
# before it goes.
NOREAD_SCANS = 8
NOREAD_HOLD_S = 10.0
NOREAD_RCVBUF = 4096
# How long the node is left quiet before its figures are taken.
QUIET_S = 15.0
QUIET_MAX_S = 40.0
RELATION_BLOCK_BYTES = 4 << 20


# ------------------------------------------------------------ the node's figures --

def status_kib(pid, *keys):
    """The values (KiB, or counts) of the given /proc/<pid>/status keys, None where missing."""
    got = dict.fromkeys(keys)
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            key, _, rest = line.partition(':')
            if key in got:
                got[key] = int(rest.split()[0])
    return [got[k] for k in keys]


def figures(pid):
    """(resident KiB, open descriptors, threads) of process pid."""
    rss, threads = status_kib(pid, 'VmRSS', 'Threads')
    return rss, len(os.listdir(f'/proc/{pid}/fd')), threads


class Peaks:
    """The node's resident peak in each third of the measured span. VmRSS read at each tick
    misses a peak between two reads; VmHWM, where the kernel lets us clear it (writing 5 to
    /proc/<pid>/clear_refs), holds the true one since it was cleared."""

    def __init__(self, pid, start, end):
        self.pid, self.start, self.span = pid, start, (end - start) / 3
        self.thirds = [0, 0, 0]
        self.current = 0
        self.hwm = self._clear_hwm()

    def _clear_hwm(self):
        try:
            with open(f'/proc/{self.pid}/clear_refs', 'w') as f:
                f.write('5')
            return True
        except OSError:
            return False

    def tick(self, now):
        """A read at monotonic time now; at a third's end its VmHWM is taken and cleared."""
        third = min(2, int((now - self.start) // self.span))
        rss, hwm = status_kib(self.pid, 'VmRSS', 'VmHWM')
        if third != self.current:
            if self.hwm and hwm is not None:
                self.thirds[self.current] = max(self.thirds[self.current], hwm)
                self._clear_hwm()
            self.current = third
        else:
            self.thirds[third] = max(self.thirds[third], rss)

    def close(self):
        if self.hwm:
            hwm, = status_kib(self.pid, 'VmHWM')
            if hwm is not None:
                self.thirds[self.current] = max(self.thirds[self.current], hwm)
        return [k / 1024 for k in self.thirds]


class Counts:
    """What the workers did and what went wrong, shared by them."""

    def __init__(self):
        self.lock = threading.Lock()
        self.done = collections.Counter()
        self.failures = []
        self._next_id = 0

    def add(self, what, n=1):
        with self.lock:
            self.done[what] += n

    def fail(self, text, what=None):
        """A failure; what, when given, is the count it adds to ('wrong answers', ...)."""
        with self.lock:
            self.failures.append(text)
            if what:
                self.done[what] += 1
        print(f'soak FAILURE: {text}', flush=True)

    def next_id(self):
        with self.lock:
            self._next_id += 1
            return self._next_id


class Pause:
    """Lets the main thread hold every worker between two hosts (or two rounds)."""

    def __init__(self, workers):
        self.workers = workers
        self.cond = threading.Condition()
        self.held = False
        self.waiting = 0

    def point(self, stop):
        with self.cond:
            if not self.held:
                return
            self.waiting += 1
            self.cond.notify_all()
            while self.held and not stop.is_set():
                self.cond.wait(0.1)
            self.waiting -= 1

    def hold(self, timeout):
        with self.cond:
            self.held = True
            deadline = time.monotonic() + timeout
            while self.waiting < self.workers and time.monotonic() < deadline:
                self.cond.wait(0.1)
            return self.waiting >= self.workers

    def release(self):
        with self.cond:
            self.held = False
            self.cond.notify_all()


# ------------------------------------------------------------------ the queries --

def query_table(oracle):
    """(name, plan image, check) of every end-to-end query this build's plan writer can write
    over t; check(packets) is None for the right rows, else what is wrong."""
    out = []
    for q in e2e.QUERIES:
        try:
            image = q.plan(e2e.OID_T).image()
        except e2e.Unavailable:
            continue
        want = oracle.run(q.sql.format(t='t'), q.kinds)[0]

        def check(packets, q=q, want=want):
            got = e2e.normalised_rows(q.collect(None, packets), q.kinds)
            if q.ordered:
                return None if got == want else f'{len(got)} rows, not the {len(want)} in order'
            if collections.Counter(got) == collections.Counter(want):
                return None
            return f'{len(got)} rows, not the {len(want)} expected'
        out.append((q.name, image, check))
    return out


def checked_answer(host, qid, name, check, counts):
    """Waits for query qid's answer on host and checks it: counted as checked, wrong or lost."""
    try:
        end = host.wait_end(qid, timeout=WAIT)
    except AssertionError:
        counts.fail(f'query {name} ({qid}): no answer in {WAIT:.0f} s', 'lost answers')
        return
    if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
        counts.fail(f'query {name} ({qid}) ended kind {end.kind} status {end.oid:#x}', 'lost answers')
        return
    wrong = check(host.results(qid))
    if wrong:
        counts.fail(f'query {name} ({qid}): {wrong}', 'wrong answers')
    counts.add('answers checked')
    host.forget()


def host_worker(node, queries, counts, rng, stop, pause):
    """One host after another until stop; see the module's description."""
    while not stop.is_set():
        pause.point(stop)
        if stop.is_set():
            break
        host = QueryClient(node)
        pid = 0x10000 + counts.next_id()
        try:
            for _ in range(rng.randint(1, 3)):
                name, image, check = rng.choice(queries)
                qid = counts.next_id()
                host.send_query(qid, image, pid=pid)
                r = rng.random()
                if r < 0.1:
                    # Gone in the middle of it.
                    host.settle(rng.uniform(0.0, 0.05))
                    counts.add('hosts gone mid-query')
                    break
                if r < 0.15:
                    host.soft_abort(qid)
                    host.settle(0.05)
                    counts.add('soft aborts')
                    continue
                checked_answer(host, qid, name, check, counts)
        except OSError as e:
            counts.fail(f'host {pid:#x}: {e}')
        finally:
            host.close()
            counts.add('hosts')


def cid_for_first_deserializer(cores):
    """A chunk id whose versioned packets go to the node's first deserializer (as in
    tests/load/test_transactions.py)."""
    for cid in range(1, 1000):
        if hc.crc32c(cid.to_bytes(4, 'little')) % cores == 0:
            return cid
    raise AssertionError('no chunk id found')


def trans_columns():
    return [hc.IntegerColumn(8), hc.DecimalColumn(8, -2, nullable=True), hc.IntegerColumn(8)]


def trans_rows(keys):
    return [(k, None if k % 7 == 0 else k, 1000000 + k) for k in keys]


def scan_rows(node, oid, scn, qid):
    """The rows of the transaction table a scan at snapshot scn sees (a host of its own)."""
    host = QueryClient(node)
    try:
        plan = pi.ScanPlan()
        cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
        plan.task([plan.send_result([(oid, cols)])], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        host.send_query(qid, plan, scn=scn, pid=0x20000 + qid)
        end = host.wait_end(qid, timeout=WAIT)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            return None
        return sorted(r[0] for p in host.results(qid) for r in p.rows)
    finally:
        host.close()


def load_round(node, cores, counts, round_no):
    """A small table loaded and dropped, then a transaction table loaded, changed, scanned at
    the change's snapshot and dropped; each by a host endpoint of its own."""
    loader = hc.HostClient(node, fg_id=0x5000 + round_no % 4096, inst_id=1 + round_no % 7)
    try:
        small = hc.Table([hc.IntegerColumn(8), hc.IntegerColumn(4)], [(i, i % 13) for i in range(SMALL_ROWS)])
        loader.load(SMALL_OID, small, 1000, 8192)
        loader.wait_response(SMALL_OID, hc.RSP_LDD, timeout=WAIT)
        loader.unload(SMALL_OID)
        loader.wait_response(SMALL_OID, hc.RSP_UNLDD, timeout=WAIT)
        counts.add('load/drop pairs')

        cid = cid_for_first_deserializer(cores)
        keys = list(range(0, 2000, 10))
        loader.begin_load(TRANS_OID, pool=hc.POOL_TRANS, pkey_cols=(0,), nlparts=1)
        chunk = hc.build_chunk(cid, trans_columns(), trans_rows(keys), TRANS_VB)
        loader.send(hc.ver_packet(TRANS_OID, [hc.ChangeRecord(1, 1, 100), hc.ChangeRecord(2, 1, 100)], chunk,
                                  hc.CHTY_APPEND)[0])
        loader.end_load(TRANS_OID)
        loader.wait_response(TRANS_OID, hc.RSP_LDD, timeout=WAIT)
        txid, scn = 10 + round_no, 100 + round_no
        loader.begin_update(TRANS_OID, txid, direct_load=True)
        chunk = hc.build_chunk(cid + 1, trans_columns(), trans_rows(range(5000, 5100)), TRANS_VB)
        loader.send(hc.ver_packet(TRANS_OID, [hc.ChangeRecord(9, scn, 100, txid=txid)], chunk, hc.CHTY_APPEND)[0])
        loader.end_update(TRANS_OID, txid)
        loader.end_trans(txid, scn)
        loader.wait_response(TRANS_OID, hc.RSP_UPDATED, timeout=WAIT)
        loader.settle(0.3)
        got = scan_rows(node, TRANS_OID, scn, counts.next_id())
        want = sorted(keys + list(range(5000, 5100)))
        if got != want:
            counts.fail(f'round {round_no}: the changed table scanned '
                        f'{"no answer" if got is None else f"{len(got)} rows"}, not {len(want)} rows')
        loader.unload(TRANS_OID)
        loader.wait_response(TRANS_OID, hc.RSP_UNLDD, timeout=WAIT)
        counts.add('changed tables')
    except AssertionError as e:
        counts.fail(f'round {round_no}: {str(e).splitlines()[0]}')
    finally:
        loader.close()


def loader_worker(node, cores, counts, stop, pause):
    round_no = 0
    while not stop.is_set():
        pause.point(stop)
        if stop.is_set():
            break
        round_no += 1
        load_round(node, cores, counts, round_no)


# ------------------------------------------------------------ misbehaving hosts --

def raw_connection(node):
    sock = socket.create_connection((v.LOOPBACK, node.data_port), timeout=WAIT)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return sock


def reset_close(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    sock.close()


def query_bytes(image, qid, pid, nw_name):
    """A whole query frame as it goes on the wire, its length word first."""
    return v.frame(pi.query_frame(pi.query_payload(qid, image, nw_name, pid=pid)))


def greeting_cut(node, queries, counts, rng):
    sock = raw_connection(node)
    try:
        sock.sendall(v.greeting(v.Q_SETUP)[:rng.randrange(8)])
        time.sleep(rng.uniform(0.0, 0.05))
    finally:
        sock.close()
    counts.add('misbehaving: greetings cut')


def frame_cut(node, queries, counts, rng):
    _name, image, _check = rng.choice(queries)
    frame = query_bytes(image, counts.next_id(), 0x30000 + counts.next_id(), v.qname(v.LOOPBACK, 9))
    cut = rng.randrange(1, 4) if rng.random() < 0.25 else rng.randrange(4, len(frame))
    sock = raw_connection(node)
    try:
        sock.sendall(v.greeting(v.Q_SETUP) + frame[:cut])
        time.sleep(rng.uniform(0.0, 0.05))
    finally:
        sock.close()
    counts.add('misbehaving: first frames cut')


def reset(node, queries, counts, rng):
    name, image, _check = rng.choice(queries)
    how = rng.randrange(3)
    if how < 2:
        sock = raw_connection(node)
        if how == 1:
            frame = query_bytes(image, counts.next_id(), 0x30000 + counts.next_id(), v.qname(v.LOOPBACK, 9))
            sock.sendall(v.greeting(v.Q_SETUP) + frame[:rng.randrange(1, len(frame))])
            time.sleep(rng.uniform(0.0, 0.05))
        reset_close(sock)
    else:
        # A query under way: its connection reset, its listener gone.
        host = QueryClient(node)
        try:
            host.send_query(counts.next_id(), image, pid=0x30000 + counts.next_id())
            host.settle(rng.uniform(0.0, 0.05))
        finally:
            reset_close(host.conn.sock)
            host.listener.close()
    counts.add('misbehaving: resets')


def stall(node, queries, counts, rng):
    name, image, check = rng.choice(queries)
    host = QueryClient(node)
    qid = counts.next_id()
    try:
        frame = query_bytes(image, qid, 0x30000 + counts.next_id(), host.nw_name)
        cut = rng.randrange(1, len(frame))
        host.conn.send_raw(frame[:cut])
        time.sleep(rng.uniform(1.0, 3.0))
        host.conn.send_raw(frame[cut:])
        checked_answer(host, qid, name, check, counts)
    except OSError as e:
        counts.fail(f'query {name} ({qid}) of a host that stalled mid-frame: {e}', 'lost answers')
    finally:
        host.close()
    counts.add('misbehaving: stalls mid-frame')


def misbehaving_worker(node, kinds, queries, counts, rng, stop, pause):
    """The misbehaving hosts of kinds, one after another, a short rest between two."""
    while not stop.is_set():
        pause.point(stop)
        if stop.is_set():
            break
        kind = rng.choice(kinds)
        try:
            MISBEHAVING[kind](node, queries, counts, rng)
        except OSError as e:
            # The node may close or reset a connection that misbehaves first: not a fault.
            counts.add(f'misbehaving: {type(e).__name__}')
        stop.wait(rng.uniform(0.05, 0.3))


MISBEHAVING = {'greeting-cut': greeting_cut, 'frame-cut': frame_cut, 'reset': reset, 'stall': stall}


def noread_scan():
    plan = pi.ScanPlan()
    cols = [pi.ResultCol(1, 32), pi.ResultCol(2, 32), pi.ResultCol(3, 64)]
    plan.task([plan.send_result([(e2e.OID_T, cols)])], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
    return plan.image()


def noread_worker(node, image, counts, stop, pause):
    """A host after another whose listener never accepts nor reads, a rest between two."""
    while not stop.is_set():
        pause.point(stop)
        if stop.is_set():
            break
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, NOREAD_RCVBUF)
        listener.bind((v.LOOPBACK, 0))
        listener.listen(4)
        conn = None
        try:
            conn = v.Connection(node.data_port, v.Q_SETUP)
            name = v.qname(*listener.getsockname())
            pid = 0x40000 + counts.next_id()
            for _ in range(NOREAD_SCANS):
                conn.send_frame(pi.query_frame(pi.query_payload(counts.next_id(), image, name, pid=pid)))
            stop.wait(NOREAD_HOLD_S)
            counts.add('misbehaving: hosts that never read')
        except OSError as e:
            counts.fail(f'a host that never reads: {e}')
        finally:
            if conn is not None:
                conn.close()
            listener.close()
        stop.wait(NOREAD_HOLD_S / 2)


# ------------------------------------------------------------------------- run --

def quiet_figures(node, pause, what):
    """The node's figures with every worker held between two hosts, once what they closed is
    gone."""
    if not pause.hold(WAIT):
        print(f'soak: the workers did not pause for the {what} figures', flush=True)
    # Past the quiet spells after which the node hands the free pages of the C allocator's
    # arenas (one second) and the relation heap's free blocks (ten) back; a query of a host gone
    # may end later than its host, so the wait goes on until at most one block of the relation heap
    # holds memory, the one it cuts from (whatever pages back it).
    held = time.monotonic()
    time.sleep(QUIET_S)
    while relation_heap_blocks(node.proc.pid, RELATION_BLOCK_BYTES) > 1 and time.monotonic() - held < QUIET_MAX_S:
        time.sleep(0.5)
    got = figures(node.proc.pid)
    print(f'soak {what}: rss {got[0] / 1024:.1f} MiB, fds {got[1]}, threads {got[2]} '
          f'(quiet {time.monotonic() - held:.1f} s)', flush=True)
    return got


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--minutes', type=float, default=20.0)
    ap.add_argument('--hosts', type=int, default=4)
    ap.add_argument('--cores', type=int, default=4)
    ap.add_argument('--rows', type=int, default=40000)
    ap.add_argument('--warmup', type=float, default=None, help='seconds (a fifth of the run by default)')
    ap.add_argument('--sample', type=float, default=10.0, help='seconds between printed figures')
    ap.add_argument('--peak-slack', type=float, default=None,
                    help="MiB the last third's resident peak may lie above the first's (not checked by default)")
    ap.add_argument('--rss-slack', type=float, default=None,
                    help='MiB the quiet resident size may grow (not checked by default)')
    ap.add_argument('--misbehave', default='all',
                    help=f'the misbehaving hosts, comma-separated: all (default), none, or of {", ".join(MISBEHAVIOURS)}')
    ap.add_argument('--seed', type=int, default=90)
    ap.add_argument('--verbose-log', action='store_true')
    args = ap.parse_args()
    if args.misbehave in ('all', 'none'):
        kinds = list(MISBEHAVIOURS) if args.misbehave == 'all' else []
    else:
        kinds = [k for k in args.misbehave.split(',') if k]
        unknown = sorted(set(kinds) - set(MISBEHAVIOURS))
        if unknown:
            ap.error(f'--misbehave: no kind {", ".join(unknown)} (kinds: {", ".join(MISBEHAVIOURS)})')
    if not os.environ.get('VXLSERVER'):
        sys.exit('VXLSERVER must name the vxlserver binary')
    if not args.verbose_log:
        v.LOG_VERBOSITY = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))
    run_s = args.minutes * 60.0
    warmup_s = run_s / 5 if args.warmup is None else args.warmup

    t_rows, u_rows = e2e.make_t(args.rows), e2e.make_u()
    oracle = orc.open_oracle()
    try:
        oracle.load('t', e2e.T_COLUMNS, e2e.for_oracle_rows(t_rows))
        oracle.load('u', e2e.U_COLUMNS, u_rows)
        queries = query_table(oracle)
    finally:
        oracle.close()
    print(f'soak: {len(queries)} queries ({", ".join(q[0] for q in queries)}), oracle {oracle.name}', flush=True)

    node = v.Node(1, cores=args.cores, nwheap_mib=1024)
    endpoints = []
    stop = threading.Event()
    counts = Counts()
    rude = [k for k in kinds if k in MISBEHAVING]
    pause = Pause(args.hosts + 1 + bool(rude) + ('no-read' in kinds))
    threads = []
    status = 1
    try:
        cluster = v.Visk()
        endpoints.append(cluster)
        cluster.join(node, peers=[node.entry(1)])
        loader = hc.HostClient(node)
        endpoints.append(loader)
        for oid, parts in ((e2e.OID_T, e2e.load_packets(e2e.OID_T, e2e.T_LOAD, t_rows)),
                           (e2e.OID_U, e2e.load_packets(e2e.OID_U, e2e.U_LOAD, u_rows))):
            loader.begin_load(oid)
            for _pid, packets in parts:
                for packet in packets:
                    loader.send(packet)
            loader.end_load(oid)
            loader.wait_response(oid, hc.RSP_LDD, timeout=WAIT)
        print(f'soak: node {node.proc.pid} loaded t ({len(t_rows)} rows) and u; '
              f'{args.minutes:g} min, warm-up {warmup_s:.0f} s, {args.hosts} hosts, '
              f'misbehaving: {", ".join(kinds) or "none"}', flush=True)

        for k in range(args.hosts):
            threads.append(threading.Thread(target=host_worker, daemon=True,
                                            args=(node, queries, counts, random.Random(args.seed + k), stop, pause)))
        threads.append(threading.Thread(target=loader_worker, daemon=True, args=(node, args.cores, counts, stop, pause)))
        if rude:
            threads.append(threading.Thread(target=misbehaving_worker, daemon=True,
                                            args=(node, rude, queries, counts, random.Random(args.seed - 1), stop,
                                                  pause)))
        if 'no-read' in kinds:
            threads.append(threading.Thread(target=noread_worker, daemon=True,
                                            args=(node, noread_scan(), counts, stop, pause)))
        start = time.monotonic()
        for t in threads:
            t.start()

        def report(now):
            rss, fds, nthreads = figures(node.proc.pid)
            done = ', '.join(f'{k} {n}' for k, n in sorted(counts.done.items()))
            print(f'soak {now - start:7.1f} s: rss {rss / 1024:.1f} MiB, fds {fds}, threads {nthreads}; {done}',
                  flush=True)

        baseline = peaks = thirds = None
        next_sample = start + args.sample
        while True:
            now = time.monotonic()
            if not node.running:
                counts.fail('the node died\n' + node.tail())
                break
            if baseline is None and now - start >= warmup_s:
                baseline = quiet_figures(node, pause, 'after warm-up')
                pause.release()
                if start + run_s > time.monotonic():
                    peaks = Peaks(node.proc.pid, time.monotonic(), start + run_s)
                continue  # now is from before the quiet seconds, which may have taken the run's end
            if now - start >= run_s:
                break
            if peaks is not None:
                peaks.tick(now)
            if now >= next_sample:
                report(now)
                next_sample += args.sample
            time.sleep(0.2)
        end = None
        if node.running:
            if peaks is not None:
                thirds = peaks.close()
            end = quiet_figures(node, pause, 'at the end')
            report(time.monotonic())
        stop.set()
        pause.release()
        for t in threads:
            t.join(WAIT)

        problems = list(counts.failures)
        done = counts.done
        print(f'soak answers: {done["answers checked"]} checked, {done["wrong answers"]} wrong, '
              f'{done["lost answers"]} lost', flush=True)
        if thirds is not None:
            rise = thirds[2] - thirds[0]
            print(f'soak peaks: rss peak by third after warm-up {thirds[0]:.1f}, {thirds[1]:.1f}, {thirds[2]:.1f} MiB '
                  f'(last - first {rise:+.1f}, from {"VmHWM" if peaks.hwm else "VmRSS reads"})', flush=True)
            if args.peak_slack is not None and rise > args.peak_slack:
                problems.append(f"the last third's resident peak lies {rise:.1f} MiB above the first's "
                                f'(at most {args.peak_slack:g})')
        if baseline is not None and end is not None:
            (rss0, fds0, thr0), (rss1, fds1, thr1) = baseline, end
            grew = (rss1 - rss0) / 1024
            print(f'soak figures: quiet rss {rss0 / 1024:.1f} -> {rss1 / 1024:.1f} MiB ({grew:+.1f}), '
                  f'fds {fds0} -> {fds1}, threads {thr0} -> {thr1}', flush=True)
            if args.rss_slack is not None and grew > args.rss_slack:
                problems.append(f'quiet resident size grew by {grew:.1f} MiB (at most {args.rss_slack:g})')
            if fds1 > fds0:
                problems.append(f'open descriptors grew from {fds0} to {fds1}')
            if thr1 != thr0:
                problems.append(f'threads changed from {thr0} to {thr1}')
        elif not problems:
            problems.append('the run ended before its warm-up')
        if not counts.done['answers checked']:
            problems.append('no answer was checked')
        if problems:
            print('soak FAILED:\n  ' + '\n  '.join(p.splitlines()[0] for p in problems), flush=True)
            print(node.tail(), flush=True)
        else:
            print('soak passed', flush=True)
            status = 0
    finally:
        stop.set()
        pause.release()
        node.kill()
        problem = node.problems()
        if problem:
            print(problem, flush=True)
            status = 1
        for e in endpoints:
            e.close()
        if status == 0 and not os.environ.get('VXL_KEEP_NODE_FILES'):
            node.remove_files()
        else:
            print(f'node files kept in {node.dir}', flush=True)
    sys.exit(status)


if __name__ == '__main__':
    main()
