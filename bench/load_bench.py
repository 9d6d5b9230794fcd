"""Load throughput of a node over loopback, next to the raw framed transport.

For each core count asked for (1, 2 and 4 by default) and each repetition, a
fresh vxlserver (VXLSERVER names the binary) joins through the test VISK and
loads a 10-million-row table of 4 columns (8-byte integer, nullable 8-byte
decimal, 4-byte integer, 4-byte dictionary code) with the test host client:
LDBGN, 500 REL packets of 20000 rows (16 KiB buffers, about 480 KiB a packet),
LDEND, until the node's LDD arrives. In the same run, before the load, the same
packet bytes go to the same node as frames of a message type it drops on
receipt, until a flush request behind them is answered: the framed transport
alone (after one untimed round of the same, which opens the connection's
windows for both timed runs). Both are reported in MB/s of packet bytes and rows/s, with their ratio.
Every frame is built before the clock starts, so both runs time the node, not
the Python client.

Memory: the node's resident size once it has joined (its fixed start-up size),
its peak during the run (VmHWM) and the loaded data (the packet bytes); the
growth over the start-up size should stay within 1.3 times the data.

CPU: the share of the load's wall time that the node's busiest thread (the one
that owns the sockets) and the worker threads spent running (from
/proc/<pid>/task/*/stat).

The machine may be shared: the ratio, taken within one run, is the figure to
compare; the medians over the repetitions close each core count.

Every packet carries the same rows under its own chunk id: building 10 million
rows value by value in Python would take longer than the load.

Usage: VXLSERVER=build/release/src/server/vxlserver python3 bench/load_bench.py
           [--rows N] [--cores 1,2,4] [--repeat 3] [--timeout S]
"""

import argparse
import os
import statistics
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
import import_path  # noqa: E402,F401  (the test modules' folders)
import host_client as h  # noqa: E402

v = h.v

ROWS_PER_CHUNK = 20000
VB = 16 * 1024
DROPPED_TYPE = 99        # a message type the receive path drops
CLK_TCK = os.sysconf('SC_CLK_TCK')
PAGE = os.sysconf('SC_PAGE_SIZE')


def template_packet(oid):
    cols = [h.IntegerColumn(8), h.DecimalColumn(8, -2, nullable=True), h.IntegerColumn(4),
            h.DictColumn(did=0x77, dictwt=h.DICTWT_4_0)]
    rows = [(i * 1000003, None if i % 17 == 0 else i, i % 100000, 1 + i % 5000)
            for i in range(ROWS_PER_CHUNK)]
    return h.rel_packet(oid, h.build_chunk(0, cols, rows, VB))


def frames_of(template, n, msg_type):
    """n whole frames (length word, network header, packet): the template under chunk ids
    0 .. n - 1 (chunk id at packet offset 32)."""
    out = []
    for cid in range(n):
        p = bytearray(template)
        struct.pack_into('<I', p, h.HDR_SIZE, cid)
        out.append(v.frame(v.header(v.QUE_DATA, msg_type) + bytes(p)))
    return out


def status_kib(pid, key):
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith(key + ':'):
                return int(line.split()[1])
    return 0


def thread_ticks(pid):
    """{tid: utime + stime in clock ticks} of every thread of the process."""
    out = {}
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{tid}/stat') as f:
                fields = f.read().rsplit(')', 1)[1].split()
            out[tid] = int(fields[11]) + int(fields[12])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return out


def one_run(cores, load_frames, drop_frames, oid, total, timeout):
    """One fresh node: transport, then load. A dict of figures (load_s None without LDD)."""
    nw_mib = max(64, 2 * total // (1 << 20) + 64)
    node = v.Node(1, cores=cores, heap_mib=256, nwheap_mib=nw_mib)
    visk = v.Visk()
    host = None
    res = {}
    try:
        visk.join(node)
        host = h.HostClient(node)
        pid = node.proc.pid
        host.flush(1)
        res['start_kib'] = status_kib(pid, 'VmRSS')

        # Once untimed, so that both timed runs find the connection's windows opened up.
        for f in drop_frames:
            host.conn.send_raw(f)
        host.flush(2)
        t0 = time.perf_counter()
        for f in drop_frames:
            host.conn.send_raw(f)
        host.flush(3)
        res['transport_s'] = time.perf_counter() - t0

        before = thread_ticks(pid)
        t0 = time.perf_counter()
        host.begin_load(oid)
        for f in load_frames:
            host.conn.send_raw(f)
        host.end_load(oid)
        try:
            host.wait_response(oid, h.RSP_LDD, timeout=timeout)
            res['load_s'] = time.perf_counter() - t0
        except AssertionError:
            res['load_s'] = None
            res['responses'] = host.responses()
        after = thread_ticks(pid)
        res['peak_kib'] = status_kib(pid, 'VmHWM')
        wall = time.perf_counter() - t0
        busy = sorted(((after.get(t, 0) - before.get(t, 0)) / CLK_TCK / wall for t in after),
                      reverse=True)
        res['socket_cpu'] = busy[0] if busy else 0.0
        workers = busy[1:1 + cores]
        res['worker_cpu'] = sum(workers) / len(workers) if workers else 0.0
    finally:
        node.kill()
        problems = node.problems()
        if host:
            host.close()
        visk.close()
        if problems:
            print(problems)
        node.remove_files()
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--rows', type=int, default=10_000_000)
    ap.add_argument('--cores', default='1,2,4', help='comma-separated worker core counts')
    ap.add_argument('--repeat', type=int, default=3, help='fresh nodes per core count')
    ap.add_argument('--timeout', type=float, default=600, help='seconds to wait for LDD')
    args = ap.parse_args()
    if not os.environ.get('VXLSERVER'):
        sys.exit('set VXLSERVER to the vxlserver binary')
    # Nodes run in directories of their own.
    os.environ['VXLSERVER'] = os.path.abspath(os.environ['VXLSERVER'])
    nchunks = max(1, args.rows // ROWS_PER_CHUNK)
    rows = nchunks * ROWS_PER_CHUNK
    oid = 4242
    template = template_packet(oid)
    total = nchunks * len(template)
    load_frames = frames_of(template, nchunks, h.MSG_TYPE_LOAD)
    drop_frames = frames_of(template, nchunks, DROPPED_TYPE)
    mb = total / 1e6
    print(f'{rows} rows, 4 columns, {nchunks} packets, {mb:.1f} MB of packets '
          f'({total / 1048576:.1f} MiB)')
    print(f'{"cores":>5}{"run":>4}{"transport MB/s":>16}{"load MB/s":>11}{"ratio":>7}'
          f'{"load rows/s":>13}{"start MiB":>11}{"peak MiB":>10}{"growth/data":>13}'
          f'{"socket cpu":>12}{"worker cpu":>12}', flush=True)
    summary = []
    for cores in [int(c) for c in args.cores.split(',')]:
        ratios, loads, transports, growths = [], [], [], []
        for r in range(args.repeat):
            res = one_run(cores, load_frames, drop_frames, oid, total, args.timeout)
            tmbs = mb / res['transport_s']
            start = res['start_kib'] / 1024
            peak = res['peak_kib'] / 1024
            growth = (res['peak_kib'] - res['start_kib']) * 1024 / total
            if res['load_s'] is None:
                print(f'{cores:5}{r + 1:4}{tmbs:16.1f}  no LDD within {args.timeout} s; '
                      f'responses: {res["responses"]}', flush=True)
                continue
            lmbs = mb / res['load_s']
            ratio = lmbs / tmbs
            ratios.append(ratio)
            loads.append(lmbs)
            transports.append(tmbs)
            growths.append(growth)
            print(f'{cores:5}{r + 1:4}{tmbs:16.1f}{lmbs:11.1f}{ratio:7.2f}'
                  f'{rows / res["load_s"]:13.0f}{start:11.1f}{peak:10.1f}{growth:13.2f}'
                  f'{res["socket_cpu"]:11.0%} {res["worker_cpu"]:11.0%}', flush=True)
        if ratios:
            summary.append((cores, statistics.median(transports), statistics.median(loads),
                            statistics.median(ratios), max(growths)))
    print('\nmedians')
    print(f'{"cores":>5}{"transport MB/s":>16}{"load MB/s":>11}{"ratio":>7}'
          f'{"max growth/data":>17}')
    for cores, t, l, r, g in summary:
        print(f'{cores:5}{t:16.1f}{l:11.1f}{r:7.2f}{g:17.2f}')


if __name__ == '__main__':
    main()
