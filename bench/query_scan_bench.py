"""Whole-query throughput of a node over loopback: a scan -> send-result query returning a
loaded table to the host, next to the raw framed transport.

For each core count asked for (1 and 4 by default) and each repetition, a fresh vxlserver
(VXLSERVER names the binary) joins through the test VISK as logical node 1 and loads a table
of 4 columns (8-byte integer, nullable 8-byte decimal, two 4-byte integers; 10 million rows
by default) with the test host client. Then, timed:
  - the framed transport alone: the load's packet bytes sent to the node as frames of a
    message type it drops on receipt, until a flush request behind them is answered (after
    one untimed round of the same, which opens the connection's windows);
  - the query: one QUERY frame of a scan -> send-result plan (version 2, chunk-window
    granularity, every core) until END_QUERY_CMD has arrived after the last result packet,
    the host side only receiving (result packets are counted, not decoded, in the timed run).
Both are reported in MB/s (the query's figure over the result bytes it received), with their
ratio, and the query in rows/s. The received rows are then checked: their count (from the
chunk headers), and the rows of a few packets, decoded, against the loaded ones.

The machine may be shared: the ratio, taken within one run, is the figure to compare; the
medians over the repetitions close each core count.

Every load packet carries the same rows under its own chunk id: building 10 million rows value
by value in Python would take longer than the query.

Usage: VXLSERVER=build/release/src/server/vxlserver python3 bench/query_scan_bench.py
           [--rows N] [--cores 1,4] [--repeat 3] [--timeout S]
"""

import argparse
import decimal
import os
import statistics
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
import import_path  # noqa: E402,F401  (the test modules' folders)
import host_client as h  # noqa: E402
import plan_image as pi  # noqa: E402
from query_client import LOAD_HDR, QueryClient, ResultPacket  # noqa: E402

v = h.v

ROWS_PER_CHUNK = 20000
VB = 16 * 1024
DROPPED_TYPE = 99        # a message type the receive path drops
OID = 4343
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 32), pi.ResultCol(4, 32)]


def template_rows():
    return [(i * 1000003, None if i % 17 == 0 else i, i % 100000, i % 5000) for i in range(ROWS_PER_CHUNK)]


def template_packet(rows):
    cols = [h.IntegerColumn(8), h.DecimalColumn(8, -2, nullable=True), h.IntegerColumn(4), h.IntegerColumn(4)]
    return h.rel_packet(OID, h.build_chunk(0, cols, rows, VB))


def frames_of(template, n, msg_type):
    """n whole frames (length word, network header, packet): the template under chunk ids
    0 .. n - 1 (chunk id at packet offset 32)."""
    out = []
    for cid in range(n):
        p = bytearray(template)
        struct.pack_into('<I', p, h.HDR_SIZE, cid)
        out.append(v.frame(v.header(v.QUE_DATA, msg_type) + bytes(p)))
    return out


def scan_plan():
    p = pi.ScanPlan()
    op = p.send_result([(OID, COLS)])
    p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS, version=2)
    return p


def result_frames(listener, qid):
    """(query-data header, frame, body offset) of every RESULTS frame for qid, arrival order
    (bodies are not copied: this runs while the results arrive)."""
    out = []
    for conn in listener.conns:
        for when, frame in conn.frames:
            if len(frame) < 16 + pi.QDHDR_SIZE:
                continue
            _queue, typ, off = struct.unpack_from('<IIQ', frame, 0)
            if typ != pi.MSG_TYPE_RESULTS:
                continue
            hdr = pi.parse_qd_header(bytes(memoryview(frame)[off:off + pi.QDHDR_SIZE]))
            if hdr['qid'] == qid:
                out.append((when, hdr, frame, off))
    out.sort(key=lambda x: x[0])
    return [(hdr, frame, off) for _when, hdr, frame, off in out]


def received(listener, qid):
    """(result bytes, END_QUERY_CMD or ABORT_DONE_CMD header or None) for qid, from the
    frame headers only."""
    nbytes, end = 0, None
    for hdr, frame, off in result_frames(listener, qid):
        if hdr['kind'] == pi.QD_DATA_PKT:
            nbytes += len(frame) - off
        elif hdr['kind'] in (pi.QD_END_QUERY, pi.QD_ABORT_DONE):
            end = hdr
    return nbytes, end


def one_run(cores, load_frames, drop_frames, total, timeout):
    nw_mib = max(64, 2 * total // (1 << 20) + 64)
    node = v.Node(1, cores=cores, heap_mib=max(256, 3 * total // (1 << 20) + 128), nwheap_mib=nw_mib)
    visk = v.Visk()
    loader = host = None
    res = {}
    try:
        visk.join(node, peers=[node.entry(1)])
        loader = h.HostClient(node)
        loader.flush(1)
        loader.begin_load(OID)
        for f in load_frames:
            loader.conn.send_raw(f)
        loader.end_load(OID)
        loader.wait_response(OID, h.RSP_LDD, timeout=timeout)

        for f in drop_frames:
            loader.conn.send_raw(f)
        loader.flush(2)
        t0 = time.perf_counter()
        for f in drop_frames:
            loader.conn.send_raw(f)
        loader.flush(3)
        res['transport_s'] = time.perf_counter() - t0

        host = QueryClient(node)
        qid = 700
        image = scan_plan().image()
        t0 = time.perf_counter()
        host.send_query(qid, image)
        deadline = t0 + timeout
        end = None
        seen = 0
        while end is None and time.perf_counter() < deadline:
            host.listener.pump(0.05)
            frames = sum(len(c.frames) for c in host.listener.conns)
            if frames != seen:
                seen = frames
                _, end = received(host.listener, qid)
        res['query_s'] = time.perf_counter() - t0 if end is not None else None
        res['result_bytes'], _ = received(host.listener, qid)
        res['end'] = end
        data = [frame[off:] for hdr, frame, off in result_frames(host.listener, qid) if hdr['kind'] == pi.QD_DATA_PKT]
        # Rows by the chunk headers (row count at chunk offset 4); a few packets decoded whole.
        res['rows'] = sum(struct.unpack_from('<I', b, pi.QDHDR_SIZE + LOAD_HDR.size + 4)[0] for b in data)
        res['sample'] = [ResultPacket(b, 0).rows for b in data[:3]]
    finally:
        node.kill()
        problems = node.problems()
        for c in (loader, host):
            if c:
                c.close()
        visk.close()
        if problems:
            print(problems)
        node.remove_files()
    return res


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--rows', type=int, default=10_000_000)
    ap.add_argument('--cores', default='1,4', help='comma-separated worker core counts')
    ap.add_argument('--repeat', type=int, default=3, help='fresh nodes per core count')
    ap.add_argument('--timeout', type=float, default=600, help='seconds to wait for the load and the query')
    args = ap.parse_args()
    if not os.environ.get('VXLSERVER'):
        sys.exit('set VXLSERVER to the vxlserver binary')
    os.environ['VXLSERVER'] = os.path.abspath(os.environ['VXLSERVER'])
    nchunks = max(1, args.rows // ROWS_PER_CHUNK)
    rows = nchunks * ROWS_PER_CHUNK
    trows = template_rows()
    template = template_packet(trows)
    total = nchunks * len(template)
    load_frames = frames_of(template, nchunks, h.MSG_TYPE_LOAD)
    drop_frames = frames_of(template, nchunks, DROPPED_TYPE)
    want = {(a, None if b is None else decimal.Decimal(b), c, d) for a, b, c, d in trows}
    print(f'{rows} rows, 4 columns, {nchunks} load packets, {total / 1e6:.1f} MB of packets')
    print(f'{"cores":>5}{"run":>4}{"transport MB/s":>16}{"result MB":>11}{"query MB/s":>12}{"ratio":>7}'
          f'{"query rows/s":>14}', flush=True)
    summary = []
    for cores in [int(c) for c in args.cores.split(',')]:
        ratios, queries, transports = [], [], []
        for r in range(args.repeat):
            res = one_run(cores, load_frames, drop_frames, total, args.timeout)
            tmbs = total / 1e6 / res['transport_s']
            if res['query_s'] is None or res['end']['kind'] != pi.QD_END_QUERY or res['end']['oid'] != pi.STATUS_OK:
                print(f'{cores:5}{r + 1:4}{tmbs:16.1f}  the query did not end well: {res["end"]}', flush=True)
                continue
            bad = [row for rows_ in res['sample'] for row in rows_ if tuple(row) not in want]
            if res['rows'] != rows or bad:
                print(f'{cores:5}{r + 1:4}  the rows returned differ from the loaded ones '
                      f'({res["rows"]} of {rows}; {len(bad)} unknown rows in the sample)', flush=True)
                continue
            qmb = res['result_bytes'] / 1e6
            qmbs = qmb / res['query_s']
            ratio = qmbs / tmbs
            ratios.append(ratio)
            queries.append(qmbs)
            transports.append(tmbs)
            print(f'{cores:5}{r + 1:4}{tmbs:16.1f}{qmb:11.1f}{qmbs:12.1f}{ratio:7.2f}{rows / res["query_s"]:14.0f}',
                  flush=True)
        if ratios:
            summary.append((cores, statistics.median(transports), statistics.median(queries), statistics.median(ratios)))
    print('\nmedians')
    print(f'{"cores":>5}{"transport MB/s":>16}{"query MB/s":>12}{"ratio":>7}')
    for cores, t, q, r in summary:
        print(f'{cores:5}{t:16.1f}{q:12.1f}{r:7.2f}')


if __name__ == '__main__':
    main()
