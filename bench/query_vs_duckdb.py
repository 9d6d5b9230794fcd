"""The end-to-end queries on a node next to DuckDB, with the same number of threads, in one run.

Generates t(a INTEGER, g INTEGER, v BIGINT, dt DATE) with a = i, g = i mod 1000,
v = i * 7 mod 100000, dt = 1990-01-01 + (i mod 15000) days (i = 0 .. rows - 1), the dimension
u(g, name, w) of the correctness test and, when join_large runs, b(k INTEGER, w INTEGER) of
rows / 2 rows, k = i, w = i * 13 mod 2001 - 1000 (partition p of b holds the rows of
k mod NPARTS = p, the partition of t whose a they match), loads them into a node (the binary
VXLSERVER names, started with -c T and joined through the test VISK) and into DuckDB (threads
T; tests/query/duckdb, or the copy VXL_DUCKDB_DIR names), then runs each query
whose plan this build can run once to warm up and five times timed on both, checks that both
give the same rows, and prints per query

    bench <name>: node <ms> ms, duckdb <ms> ms, ratio <duckdb/node>

(median times; the ratio is the median of the runs' own ratios: DuckDB and the node take turns,
run by run, so that a machine whose speed drifts moves both; a ratio above 1 means the node is
faster), then "bench geo-mean ratio: <r>". Each
line also gives the processor time per run of the node (the timed runs) and of DuckDB's process
(every run, the warm-up too), user and system from /proc, and their ratio: figures that a machine
busy with other work disturbs less than the elapsed times (its clock ticks are 10 ms: give small
queries many runs). "node queued" is the time per timed run that the node's threads, runnable,
waited for a processor while the node ran the query (from the QUERY frame's send to its answer's
end): what the machine's other work, and the node's own threads beyond the processors it was
given, took from the query; "beside duckdb" is the same wait of the node's threads during
DuckDB's runs, which costs the node's queries nothing (a worker that still watches its wake-up
flag when the query has ended, a heartbeat, is put behind DuckDB's threads there) and so is
kept apart. "switches" the node's context switches per timed run while it ran the query (every
thread's, voluntary and not): each is a thread that went to sleep or was put off a processor,
so a small query's wake-ups show here; "faults" its
minor page faults per timed run: memory taken fresh from the system (a 2 MiB page counts once);
"fastest" each side's quickest timed run, the figure other work on the machine disturbs least.
The node's time runs from sending the QUERY frame to the arrival of its END_QUERY_CMD, so it
includes sending the result rows to this process; DuckDB's is its own in-process run time.
Loading is reported apart and counted in neither. The node logs warnings and errors only, as
a deployed node would (the whole-node tests' informational lines cost a write per line, some
per row); --verbose-log keeps the tests' verbosity.

The queries are those of the end-to-end test (tests/query/e2e_plans.py) over these columns:
query 2 as sum(v) alone, query 4 in its aggregate form; also the scalar count and sum without a
filter; and four whose expressions the expression operator computes: a filter tree with a SUM, a
SUM of an expression, a GROUP BY on a nested CASE and one on the year of dt. Two go past what a
core's caches hold: group_by_100k (SELECT v, sum(a), count(*) FROM t GROUP BY v: 100,000 groups,
t split by v into 16 partitions grouped one by one) and join_large (SELECT count(*), sum(b.w)
FROM t JOIN b ON t.a = b.k: a build side of 40 MB at ten million rows of t; b and t split by the
key's hash, in one or two passes, into as many partitions as b's row count asks for a
partition's build to fill a core's DMEM table of 32,768 rows three quarters at most, 256 at ten
million rows of t, then partition p of t joined with partition p of b).

After each query that only scans t.v (count_sum, filter_count: 8 bytes a row) the bench runs
bench/scan_bandwidth, a plain loop summing an int64 column of the same rows on as many threads,
on the processors this process may use (those a taskset gives it, which the node's are too), and
prints

    bench <name> bandwidth: node <GB/s> (median run), plain loop <GB/s> (median pass), fraction <f>

The loop is the build's bench/scan_bandwidth beside the VXLSERVER binary's folder
(build/<preset>/bench), or the program VXL_SCAN_LOOP names; without one the line says so.

--only NAME[,NAME...] runs those queries alone; --runs N times it N times (5 by default); --perf FILE
records the node's run of the timed queries with `perf record --call-graph dwarf` into FILE
(the node's own process id, nothing else on the machine; frame-pointer call graphs break in
the libraries built without frame pointers).

The tables, the queries and the node (OneNode) are those of tests/query/workload.py, which
tools/quickstart shares: it runs a few of these queries on the same tables.

Usage: VXLSERVER=build/release/src/server/vxlserver python3 bench/query_vs_duckdb.py
           [--rows N] [--threads T] [--only NAME] [--runs N] [--perf FILE] [--verbose-log]
"""

import argparse
import math
import os
import signal
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
import import_path  # noqa: E402,F401  (the test modules' folders)
import visk as v  # noqa: E402
import oracle as orc  # noqa: E402
import e2e_plans as e2e  # noqa: E402  (the plans and the dimension table)
import workload as wl  # noqa: E402  (the tables, the queries and the node)

RUNS = 5
# The queries whose only work is reading t.v, and its bytes a row.
SCAN_QUERIES = ('count_sum', 'filter_count')
SCAN_BYTES = 8


def scan_loop_path():
    """The plain loop's program: VXL_SCAN_LOOP, else the build's bench/scan_bandwidth beside the
    VXLSERVER binary's build (build/<preset>/src/server/vxlserver)."""
    if os.environ.get('VXL_SCAN_LOOP'):
        return os.environ['VXL_SCAN_LOOP']
    build = os.path.dirname(os.path.dirname(os.path.dirname(os.environ['VXLSERVER'])))
    return os.path.join(build, 'bench', 'scan_bandwidth')


def print_scan_bandwidth(name, rows, threads, node_ms):
    """The node's read bandwidth over t.v in its median run beside the plain loop's, now, on the
    same processors."""
    node_gbs = rows * SCAN_BYTES / (node_ms / 1000) / 1e9
    loop = scan_loop_path()
    try:
        out = subprocess.run([loop, str(rows), str(threads)], capture_output=True, text=True,
                             timeout=300, check=True).stdout
        loop_gbs = float(out.split('median ')[1].split(',')[0])
    except (OSError, subprocess.SubprocessError, IndexError, ValueError) as e:
        print(f'bench {name} bandwidth: node {node_gbs:.2f} GB/s, plain loop not run ({loop}: {e})',
              flush=True)
        return
    if loop_gbs <= 0:
        # A table of a few rows: the loop's pass is shorter than its clock shows.
        print(f'bench {name} bandwidth: node {node_gbs:.2f} GB/s, plain loop too short to time',
              flush=True)
        return
    print(f'bench {name} bandwidth: node {node_gbs:.2f} GB/s (median run), plain loop '
          f'{loop_gbs:.2f} GB/s (median pass), fraction {node_gbs / loop_gbs:.3f}', flush=True)


def cpu_ms(pid):
    """User plus system time of a process so far, in ms."""
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return 1000 * (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def minor_faults(pid):
    """Minor page faults of a process so far (every thread's): memory it touched for the first time
    since it was handed back or mapped."""
    with open(f'/proc/{pid}/stat') as f:
        return int(f.read().rsplit(')', 1)[1].split()[7])


def queued_ms(pid):
    """Time the threads of a process have waited, runnable, for a processor so far, in ms (the
    machine's other work): the second field of each thread's schedstat."""
    total = 0
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{tid}/schedstat') as f:
                total += int(f.read().split()[1])
        except (OSError, IndexError, ValueError):
            pass  # a thread that ended, or a kernel without schedstat
    return total / 1e6


def switches(pid):
    """Context switches of every thread of a process so far, voluntary and not."""
    total = 0
    for tid in os.listdir(f'/proc/{pid}/task'):
        try:
            with open(f'/proc/{pid}/task/{tid}/status') as f:
                for line in f:
                    if line.startswith(('voluntary_ctxt_switches:', 'nonvoluntary_ctxt_switches:')):
                        total += int(line.split()[1])
        except (OSError, IndexError, ValueError):
            pass  # a thread that ended
    return total


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--rows', type=int, default=10_000_000)
    ap.add_argument('--threads', type=int, default=4)
    ap.add_argument('--timeout', type=float, default=600.0)
    ap.add_argument('--parts', type=int, default=e2e.NPARTS,
                    help="partitions of t and u by g (the join's units of work; the tests' count by default); "
                         "a divisor of 1000, so that i mod N is g mod N")
    ap.add_argument('--only', help='the queries to run, their names separated by commas (all by default)')
    ap.add_argument('--runs', type=int, default=RUNS)
    ap.add_argument('--perf', help="perf record (DWARF call graphs) of the node's timed runs into this file")
    ap.add_argument('--verbose-log', action='store_true', help="the whole-node tests' log verbosity")
    args = ap.parse_args()
    if not os.environ.get('VXLSERVER'):
        sys.exit('VXLSERVER names the vxlserver binary')
    # The node starts in its own folder: a relative path would not name the binary there.
    os.environ['VXLSERVER'] = os.path.abspath(os.environ['VXLSERVER'])

    if args.parts < 1 or 1000 % args.parts != 0:
        sys.exit('--parts divides 1000: t places row i by i mod N, which is g mod N only then')
    e2e.NPARTS = args.parts
    db = orc.open_oracle(args.threads, allow_sqlite=False)
    print(f'oracle: {db.name}, threads {args.threads}; node -c {args.threads}; t {args.rows} rows', flush=True)
    queries = [q for q in wl.queries(with_b=True, rows=args.rows) if not args.only or q.name in args.only.split(',')]
    with_b = any(q.name == 'join_large' for q in queries)
    print(f'load duckdb: {wl.duckdb_tables(db, args.rows, with_b):.0f} ms', flush=True)

    start = time.monotonic()
    packets = wl.t_packets(e2e.OID_T, args.rows)
    u_parts = e2e.load_packets(e2e.OID_U, e2e.U_LOAD, e2e.make_u())
    b_parts = wl.b_packets(wl.b_rows(args.rows)) if with_b else None
    print(f'packets built: {len(packets)} of t{f", {len(b_parts)} of b" if with_b else ""} '
          f'in {time.monotonic() - start:.1f} s', flush=True)

    if not args.verbose_log:
        v.LOG_VERBOSITY = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))
    cluster = None
    try:
        # The network heap keeps the loaded chunks: t's 20 bytes a row, b's 8 a row of its own.
        b_bytes = wl.b_rows(args.rows) * 8 if with_b else 0
        cluster = wl.OneNode(args.threads, nwheap_mib=max(4096, (args.rows * 24 + b_bytes) >> 20))
        node = cluster.node
        print(f'load node: {cluster.load(packets, u_parts, args.timeout, b_parts):.0f} ms', flush=True)

        ratios = []
        for q in queries:
            try:
                plan = q.plan(e2e.OID_T).image()
            except e2e.Unavailable as e:
                print(f'bench {q.name}: not run ({e})', flush=True)
                continue
            db_cpu = cpu_ms(db.proc.pid)
            db_ms, node_ms = [], []
            perf = None

            def duckdb_run():
                rows, ms = db.run(q.sql, q.kinds)
                db_ms.append(ms[0])
                return rows

            # The waits and switches of the node's threads while it runs a timed query, apart
            # from those during DuckDB's runs, which share the processors.
            own = {'queued': 0.0, 'switches': 0}

            def node_run(timed):
                if timed:
                    queued0, switches0 = queued_ms(node.proc.pid), switches(node.proc.pid)
                got, ms = cluster.query(q.name, plan, q.kinds, q.collect, args.timeout)
                if timed:
                    own['queued'] += queued_ms(node.proc.pid) - queued0
                    own['switches'] += switches(node.proc.pid) - switches0
                node_ms.append(ms)
                return got

            want = duckdb_run()
            for run in range(args.runs + 1):
                if run == 1:
                    cpu_start = cpu_ms(node.proc.pid)
                    queued_start = queued_ms(node.proc.pid)
                    faults_start = minor_faults(node.proc.pid)
                if run == 1 and args.perf:
                    perf = subprocess.Popen(['perf', 'record', '--call-graph', 'dwarf,8192', '-F', os.environ.get('PERF_FREQ', '999'), '-o', args.perf,
                                             '-p', str(node.proc.pid)],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    time.sleep(2)  # perf takes a while to attach on a busy machine
                # The first DuckDB run above is its warm-up; the node's is run 0.
                if run % 2 == 1:
                    duckdb_run()
                got = node_run(run > 0)
                if run % 2 == 0 and run > 0:
                    duckdb_run()
                if not wl.same_answer(q, got, want):
                    sys.exit(f'bench {q.name}: the node and DuckDB disagree:\nnode {got[:20]}\nduckdb {want[:20]}')
            db_cpu = (cpu_ms(db.proc.pid) - db_cpu) / (args.runs + 1)
            cpu = (cpu_ms(node.proc.pid) - cpu_start) / args.runs
            queued_all = (queued_ms(node.proc.pid) - queued_start) / args.runs
            queued = own['queued'] / args.runs
            switched = own['switches'] / args.runs
            faulted = (minor_faults(node.proc.pid) - faults_start) / args.runs
            if perf is not None:
                perf.send_signal(signal.SIGINT)
                perf.wait()
            n, d = statistics.median(node_ms[1:]), statistics.median(db_ms[1:])
            ratio = statistics.median(b / a for a, b in zip(node_ms[1:], db_ms[1:]))
            ratios.append(ratio)
            print(f'bench {q.name}: node {n:.2f} ms, duckdb {d:.2f} ms, ratio {ratio:.3f}, '
                  f'cpu node {cpu:.1f} ms, duckdb {db_cpu:.1f} ms, ratio {db_cpu / max(cpu, 0.01):.3f}, '
                  f'node queued {queued:.1f} ms (beside duckdb {queued_all - queued:.1f} ms), '
                  f'switches {switched:.1f}, faults {faulted:.0f}, '
                  f'fastest node {min(node_ms[1:]):.2f} ms, duckdb {min(db_ms[1:]):.2f} ms', flush=True)
            if q.name in SCAN_QUERIES:
                print_scan_bandwidth(q.name, args.rows, args.threads, n)
        if ratios:
            print(f'bench geo-mean ratio: {math.exp(sum(map(math.log, ratios)) / len(ratios)):.3f}')
    except wl.Failed as e:
        sys.exit(f'bench {e}')
    finally:
        if cluster is not None:
            cluster.close()
        db.close()

if __name__ == '__main__':
    main()
