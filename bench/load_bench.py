"""Load throughput of a node over loopback, next to the raw framed transport.

Starts a 4-core vxlserver (VXLSERVER names the binary), joins it through the
test VISK and loads a 10-million-row table of 4 columns (8-byte integer,
nullable 8-byte decimal, 4-byte integer, 4-byte dictionary code) with the test
host client: LDBGN, 500 REL packets of 20000 rows (16 KiB buffers, about
480 KiB a packet), LDEND, until the node's LDD arrives. In the same run the
same packet bytes go once more to the same node as frames of a message type
it drops on receipt, until a flush request behind them is answered: the
framed transport alone. Both are reported in MB/s of packet bytes and rows/s.

Every packet carries the same rows under its own chunk id: building 10 million
rows value by value in Python would take longer than the load.

Usage: VXLSERVER=build/src/server/vxlserver python3 bench/load_bench.py [--rows N] [--timeout S]
"""

import argparse
import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'load'))
import host_client as h  # noqa: E402

v = h.v

ROWS_PER_CHUNK = 20000
VB = 16 * 1024
DROPPED_TYPE = 99        # a message type the receive path drops


def template_packet(oid):
    cols = [h.IntegerColumn(8), h.DecimalColumn(8, -2, nullable=True), h.IntegerColumn(4),
            h.DictColumn(did=0x77, dictwt=h.DICTWT_4_0)]
    rows = [(i * 1000003, None if i % 17 == 0 else i, i % 100000, 1 + i % 5000)
            for i in range(ROWS_PER_CHUNK)]
    return h.rel_packet(oid, h.build_chunk(0, cols, rows, VB))


def packets(template, n):
    """n packets: the template under chunk ids 0 .. n - 1 (chunk id at offset 32)."""
    out = []
    for cid in range(n):
        p = bytearray(template)
        struct.pack_into('<I', p, h.HDR_SIZE, cid)
        out.append(bytes(p))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--rows', type=int, default=10_000_000)
    ap.add_argument('--timeout', type=float, default=600, help='seconds to wait for LDD')
    args = ap.parse_args()
    if not os.environ.get('VXLSERVER'):
        sys.exit('set VXLSERVER to the vxlserver binary')
    nchunks = max(1, args.rows // ROWS_PER_CHUNK)
    rows = nchunks * ROWS_PER_CHUNK
    oid = 4242
    pkts = packets(template_packet(oid), nchunks)
    total = sum(len(p) for p in pkts)
    # The packets stay in the node's network heap as the chunks' buffers.
    nw_mib = max(64, 2 * total // (1 << 20) + 64)
    node = v.Node(1, cores=4, heap_mib=256, nwheap_mib=nw_mib)
    visk = v.Visk()
    host = None
    try:
        visk.join(node)
        host = h.HostClient(node)

        mb = total / 1e6
        print(f'{rows} rows, 4 columns, {nchunks} packets, {mb:.1f} MB of packets')
        print(f'{"":18}{"seconds":>10}{"MB/s":>10}{"rows/s":>14}')

        def report(name, secs):
            print(f'{name:18}{secs:10.3f}{mb / secs:10.1f}{rows / secs:14.0f}', flush=True)

        # Framed transport alone: the same bytes, dropped on receipt.
        frames = [v.header(v.QUE_DATA, DROPPED_TYPE) + p for p in pkts]
        host.flush(1)
        t0 = time.perf_counter()
        for f in frames:
            host.send_raw_frame(f)
        host.flush(2)
        report('framed transport', time.perf_counter() - t0)
        del frames

        t0 = time.perf_counter()
        host.begin_load(oid)
        for p in pkts:
            host.send(p)
        host.end_load(oid)
        try:
            host.wait_response(oid, h.RSP_LDD, timeout=args.timeout)
        except AssertionError:
            print(f'load (to LDD)     no LDD within {args.timeout} s; responses: '
                  f'{host.responses()}')
        else:
            report('load (to LDD)', time.perf_counter() - t0)
    finally:
        node.kill()
        problems = node.problems()
        if host:
            host.close()
        visk.close()
        if problems:
            print(problems)
        node.remove_files()


if __name__ == '__main__':
    main()
