"""Change messages per second against a transaction table's stored chunks.

A node of one worker core (VXLSERVER names the binary) loads a transaction table of 10 million
rows (key, decimal value, row id, 8 bytes each) in chunks of 4,000 rows and units of 100 rows
(2,500 chunks), then takes change messages that each replace rows of units spread over the
whole table: one-row messages (one record of one row) and 100-record messages (100 units, one
row each). Every message leaves one more data chunk stored, so the rate is timed with the table
fresh, after 6,000 append transactions (each a chunk of one new unit of --append-rows rows
above the table's keys), after 10,000 and after 50,000 messages (one-row ones fill the gaps),
and once more after a collection that drops the expired versions and compacts the small
chunks. Each step takes the median of --rounds timed runs, after one untimed run; a timed run
is --measure one-row messages (or a tenth as many 100-record ones) sent back to back, closed by
a collection of a small second table: on a node of one core the changes and the collections of
every table run in order on that core, so its answer says every message before it was applied
(the big table's own collection would compact its chunks). Changes by row id go to a table
without a primary key, changes by key to a table with one, each on fresh nodes.

With OLD_VXLSERVER naming an older build, a node of each runs side by side on the same table and
messages, timed alternately (new, old) in each step: the ratio to the older build, taken within
one run, is the figure to compare on a shared machine. The acceptance: at 50,000 messages the
rate is at least 0.8 of the same table's fresh rate and at least 0.8 of the older build's;
after the appends, one-row messages by row id run at least 0.5 of the fresh rate and not below
the older build's.

What a message costs against a table appended to many times: a small table and several append
counts in one run, each rate beside the fresh table's (at least 0.8 of it after 60,000 appended
units); the append transactions go a window of APPEND_WINDOW at a time, as a host commits them:
    python3 bench/change_bench.py --rows 40000 --appends 6000,60000 --fill '' --measure 1000
The collection at the end drops the messages' expired pairs from among the appended units' chunks:
its time, printed, is what a host's collection holds the table's change stream up for there.

Every packet is built before the clock starts: the runs time the node, not the Python client.

Usage: VXLSERVER=build/release/src/server/vxlserver [OLD_VXLSERVER=...] python3 bench/change_bench.py
           [--rows N] [--measure N] [--rounds N] [--appends 6000] [--append-rows N]
           [--fill 10000,50000] [--kinds rowid,key] [--timeout S]
"""

import argparse
import array
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
import import_path  # noqa: E402,F401  (the test modules' folders)
import host_client as h  # noqa: E402

v = h.v

CHUNK_ROWS = 4000
UNIT_ROWS = 100
LOAD_VB = 16 * 1024
ONE_VB = 1024            # a one-row message's buffers (its new version takes them: a unit's rows)
WIDE_VB = 16 * 1024
OID, SIDE_OID = 4300, 4301
NRECORDS = 100
APPEND_WINDOW = 500       # append transactions sent before waiting for their answers
STRIDE = 7919            # spreads message i's units over the table (coprime with the unit count)
COLUMNS = [h.IntegerColumn(8), h.DecimalColumn(8, -2, nullable=False), h.IntegerColumn(8)]
CHANGE_COLUMNS = COLUMNS + [h.IntegerColumn(1)]


class Body:
    def __init__(self, data):
        self.data = data


def load_packets(nchunks, cid):
    """The table's versioned packets: chunk c holds rows c * 4000 .. (key 2 * row, value row,
    row id row), in units of 100 rows (ids from 1, loaded at snapshot 1)."""
    template = h.build_chunk(cid, COLUMNS, [(0, 0, 0)] * CHUNK_ROWS, LOAD_VB)
    per_buf = LOAD_VB // 8
    units = CHUNK_ROWS // UNIT_ROWS
    out = []
    for c in range(nchunks):
        data = bytearray(template.data)
        first = c * CHUNK_ROWS
        for vec, scale in ((0, 2), (1, 1), (2, 1)):
            for b, off in enumerate(template.buffer_offsets[vec]):
                lo = first + b * per_buf
                hi = min(first + CHUNK_ROWS, lo + per_buf)
                vals = array.array('q', range(lo * scale, hi * scale, scale))
                data[off:off + 8 * (hi - lo)] = vals.tobytes()
        records = [h.ChangeRecord(c * units + u + 1, 1, UNIT_ROWS) for u in range(units)]
        packet, _ = h.ver_packet(OID, records, Body(bytes(data)), h.CHTY_APPEND)
        out.append(packet)
    return out


def change_packet(cid, nunits, i, nrec, scn):
    """Message i at scn: nrec records, each replacing one row of its own unit."""
    rows, records = [], []
    for k in range(nrec):
        u = ((i * nrec + k) * STRIDE) % nunits
        r = u * UNIT_ROWS + (i * 31 + k) % UNIT_ROWS
        rows.append((2 * r, i, r, h.CHTY_APPEND))
        records.append(h.ChangeRecord(u + 1, scn, 1))
    chunk = h.build_chunk(cid, CHANGE_COLUMNS, rows, ONE_VB if nrec == 1 else WIDE_VB)
    packet, _ = h.ver_packet(OID, records, chunk, h.CHTY_UPDATE)
    return v.frame(h.load_message(packet))


def append_frames(nchunks, i, scn, nrows):
    """Append transaction i, committed at scn: one chunk of one new unit of nrows rows above
    every stored row (and key), the same on every side. Its transaction ids start far above the
    change messages' own."""
    txid = 1_000_000 + i
    first = nchunks * CHUNK_ROWS + i * nrows
    rows = [(2 * r, r, r) for r in range(first, first + nrows)]
    uuid = nchunks * (CHUNK_ROWS // UNIT_ROWS) + i + 1
    chunk = h.build_chunk(packets_cid(), COLUMNS, rows, ONE_VB if nrows <= 40 else WIDE_VB)
    packet, _ = h.ver_packet(OID, [h.ChangeRecord(uuid, scn, nrows, txid=txid)], chunk,
                             h.CHTY_APPEND)
    return txid, packet


class Side:
    """One node (of one build) with the table and the small table the barriers collect."""

    def __init__(self, name, binary, by_key, packets, heap_mib, timeout):
        self.name, self.timeout = name, timeout
        os.environ['VXLSERVER'] = binary
        self.node = v.Node(1, cores=1, heap_mib=heap_mib, nwheap_mib=256)
        self.visk = v.Visk()
        self.visk.join(self.node)
        self.host = h.HostClient(self.node)
        self.barriers = 0
        pkey = (0,) if by_key else ()
        self.host.begin_load(OID, pool=h.POOL_TRANS, pkey_cols=pkey, nlparts=1)
        for p in packets:
            self.host.send(p)
        self.host.end_load(OID)
        self.host.begin_load(SIDE_OID, pool=h.POOL_TRANS, nlparts=1)
        side = h.build_chunk(packets_cid(), COLUMNS, [(1, 1, 1)], 1024)
        self.host.send(h.ver_packet(SIDE_OID, [h.ChangeRecord(1, 1, 1)], side, h.CHTY_APPEND)[0])
        self.host.end_load(SIDE_OID)
        t0 = time.perf_counter()
        self.host.wait_response(OID, h.RSP_LDD, timeout=timeout)
        self.host.wait_response(SIDE_OID, h.RSP_LDD, timeout=timeout)
        self.load_s = time.perf_counter() - t0
        self.host.begin_update(OID, 5, direct_load=False)

    def barrier(self):
        """Waits until the node has handled everything sent before."""
        self.host.collect(SIDE_OID, 0, 1)
        self.barriers += 1
        self.host.wait_response(SIDE_OID, h.RSP_GCD, timeout=self.timeout, count=self.barriers)
        self.forget()

    def forget(self):
        for conn in self.host.listener.conns:
            conn.frames.clear()
        self.barriers = 0

    def send(self, frames):
        """Messages/s of frames sent back to back and the barrier behind them."""
        t0 = time.perf_counter()
        for f in frames:
            self.host.conn.send_raw(f)
        self.barrier()
        return len(frames) / (time.perf_counter() - t0)

    def append(self, appends):
        """Sends the append transactions back to back and waits until the node answered each."""
        t0 = time.perf_counter()
        # A host commits one transaction after another: a window of them in flight at most.
        for i, (txid, scn, packet) in enumerate(appends):
            self.host.begin_update(OID, txid, direct_load=True)
            self.host.send(packet)
            self.host.end_update(OID, txid)
            self.host.end_trans(txid, scn)
            if (i + 1) % APPEND_WINDOW == 0 or i + 1 == len(appends):
                count = (i % APPEND_WINDOW) + 1
                self.host.wait_response(OID, h.RSP_UPDATED, timeout=self.timeout, count=count)
                self.forget()
        self.append_s = time.perf_counter() - t0
        # The change messages that follow belong to the change transaction again.
        self.host.begin_update(OID, 5, direct_load=False)

    def collect(self, scn):
        """The table's own collection at scn (drops what expired, compacts); its cp_status."""
        t0 = time.perf_counter()
        self.host.collect(OID, scn, scn)
        rsp = self.host.wait_response(OID, h.RSP_GCD, timeout=self.timeout)
        self.collect_s = time.perf_counter() - t0
        status = rsp.gc_stats['cp_status']
        self.forget()
        return status

    def cp_status(self, scn):
        """The table's cp_status, asked by a collection that drops nothing (compact snapshot 0)
        and keeps the table's newest snapshot; it compacts small chunks, so only at the end."""
        self.host.collect(OID, 0, scn)
        return self.host.wait_response(OID, h.RSP_GCD, timeout=self.timeout).gc_stats['cp_status']

    def close(self):
        self.node.kill()
        problems = self.node.problems()
        self.host.close()
        self.visk.close()
        if problems:
            print(f'{self.name}: {problems}')
        self.node.remove_files()


def packets_cid():
    return 1


def run_kind(kind, builds, args):
    by_key = kind == 'key'
    nchunks = max(1, args.rows // CHUNK_ROWS)
    nunits = nchunks * (CHUNK_ROWS // UNIT_ROWS)
    packets = load_packets(nchunks, packets_cid())
    # Checkpoints: fresh, after each number of appends, after each number of messages.
    marks = [('0', 'fresh')] + [(f'+{a} appends', ('append', a)) for a in sorted(args.appends)]
    marks += [(str(m), ('fill', m)) for m in sorted(set(args.fill)) if m > 0]
    marks.append(('collected', 'collect'))
    # The messages: per mark the timed ones of both sizes, then one-row ones up to the next mark.
    frames, appends, scn = [], [], 2
    plan = []  # (what, first frame or item, count) of each step
    sent = 0
    for label, mark in marks:
        if mark == 'collect':
            plan.append(('collect', scn - 1, 0))
        elif mark[0] == 'append':
            first = len(appends)
            while len(appends) < mark[1]:
                txid, packet = append_frames(nchunks, len(appends), scn, args.append_rows)
                appends.append((txid, scn, packet))
                scn += 1
            plan.append(('append', first, len(appends) - first))
        elif mark[0] == 'fill':
            while sent < mark[1]:
                if not plan or plan[-1][0] != 'fill':
                    plan.append(('fill', len(frames), 0))
                frames.append(change_packet(packets_cid(), nunits, sent, 1, scn))
                plan[-1] = ('fill', plan[-1][1], plan[-1][2] + 1)
                sent, scn = sent + 1, scn + 1
        for nrec in (1, NRECORDS):
            count = args.measure if nrec == 1 else max(1, args.measure // 10)
            runs = []
            # One untimed run first: the node's first messages after a step fault pages in.
            for _ in range(args.rounds + 1):
                runs.append((len(frames), count))
                for _ in range(count):
                    frames.append(change_packet(packets_cid(), nunits, sent, nrec, scn))
                    sent, scn = sent + 1, scn + 1
            plan.append((f'{label}/{nrec}', runs, 0))
    # The table, then per message its new chunk pair (about 10 KiB for a one-row message).
    heap = 512 + 48 * (args.rows >> 20) + (sent + len(appends)) * 16 // 1024
    sides = []
    try:
        for name, binary in builds:
            sides.append(Side(name, binary, by_key, packets, heap, args.timeout))
        print(f'\nchanges by {"key" if by_key else "row id"}: {nchunks * CHUNK_ROWS} rows in '
              f'{nchunks} chunks; load {", ".join(f"{s.name} {s.load_s:.1f} s" for s in sides)}',
              flush=True)
        head = f'{"stored messages":>18}{"records":>8}' + ''.join(
            f'{s.name + " msg/s":>14}' for s in sides)
        if len(sides) == 2:
            head += f'{"new/old":>9}'
        head += f'{"of fresh":>10}'
        print(head, flush=True)
        fresh = {}
        rates = {}
        for what, first, count in plan:
            if what == 'fill':
                for s in sides:
                    s.send(frames[first:first + count])
                continue
            if what == 'append':
                for s in sides:
                    s.append(appends[first:first + count])
                print(f'{"":>18}  {count} append transactions: ' +
                      ', '.join(f'{s.name} {s.append_s:.1f} s' for s in sides), flush=True)
                continue
            if what == 'collect':
                for s in sides:
                    st = s.collect(first)
                    print(f'{"":>18}  collection at {first}: {s.name} {s.collect_s:.1f} s, '
                          f'cp_status {st}', flush=True)
                continue
            mark, nrec = what.rsplit('/', 1)
            # Rounds alternate between the builds; the median of each build's rounds.
            runs = {s.name: [] for s in sides}
            for f0, n in first:
                for s in sides:
                    runs[s.name].append(s.send(frames[f0:f0 + n]))
            got = [statistics.median(runs[s.name][1:]) for s in sides]
            rates[(mark, nrec)] = got
            if mark == '0':
                fresh[nrec] = got[0]
            line = f'{mark:>18}{nrec:>8}' + ''.join(f'{r:14.0f}' for r in got)
            if len(got) == 2:
                line += f'{got[0] / got[1]:9.2f}'
            line += f'{got[0] / fresh[nrec]:10.2f}'
            print(line, flush=True)
        for s in sides:
            st = s.cp_status(scn - 1)
            if st != h.CP_STATUS_OK:
                print(f'{s.name}: change processing stopped (cp_status {st}): the rates do not '
                      'count', flush=True)
        return rates
    finally:
        for s in sides:
            s.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--rows', type=int, default=10_000_000)
    ap.add_argument('--measure', type=int, default=2000,
                    help='one-row messages a timed run sends (100-record ones: a tenth)')
    ap.add_argument('--appends', default='6000',
                    help='the numbers of append transactions after which rates are timed again')
    ap.add_argument('--append-rows', type=int, default=10,
                    help='rows of the one unit each append transaction adds')
    ap.add_argument('--fill', default='10000,50000',
                    help='the numbers of messages after which rates are timed again')
    ap.add_argument('--rounds', type=int, default=3,
                    help='timed runs of each kind per step, alternating between the builds')
    ap.add_argument('--kinds', default='rowid,key')
    ap.add_argument('--timeout', type=float, default=600)
    args = ap.parse_args()
    args.fill = [int(x) for x in args.fill.split(',') if x]
    args.appends = [int(x) for x in args.appends.split(',') if x]
    if not os.environ.get('VXLSERVER'):
        sys.exit('set VXLSERVER to the vxlserver binary')
    builds = [('new', os.path.abspath(os.environ['VXLSERVER']))]
    if os.environ.get('OLD_VXLSERVER'):
        builds.append(('old', os.path.abspath(os.environ['OLD_VXLSERVER'])))
    v.LOG_VERBOSITY = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))
    for kind in args.kinds.split(','):
        run_kind(kind, builds, args)


if __name__ == '__main__':
    main()
