"""A query's fixed cost on a node: the bench's queries over a table of a few rows.

Loads t of --rows rows (64 by default: a few rows in each partition) and u as
bench/query_vs_duckdb.py does (tests/query/workload.py), then runs each query many times on the
node (the binary VXLSERVER names, started with -c T) and on DuckDB (threads T), and prints per
query

    fixed <name>: node <ms> ms (p10 <ms>, p90 <ms>), duckdb <ms> ms, ratio <duckdb/node>, switches <n>

the node's time being from sending the QUERY frame to the arrival of its END_QUERY_CMD (medians;
what is left when the rows are few is the time every query pays whatever its size: the plan's
set-up, the workers' start and end, the answer's sending). Beside it, in the same run, the
round trip of a QUERY frame the node refuses at once (a plan image of one byte: its decode fails
and the node answers with ABORT_DONE_CMD) gives the floor of the transport and the host's own
code, and "over floor" is the difference of the medians. "switches" are the node's context
switches per query (every thread's): each is a thread that slept or was put off a processor.

--perf FILE records the node's timed runs of the queries (not the floor's) with `perf record
--call-graph dwarf` at PERF_FREQ samples a second (999 by default) into FILE.

Usage: VXLSERVER=build/release/src/server/vxlserver python3 bench/query_fixed_cost.py
           [--rows N] [--threads T] [--runs N] [--only NAME[,NAME...]] [--perf FILE]
"""

import argparse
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
import plan_image as pi  # noqa: E402
import e2e_plans as e2e  # noqa: E402
import workload as wl  # noqa: E402
from query_vs_duckdb import switches  # noqa: E402  (the node's context switches so far)

DEFAULT_ONLY = 'count_sum,filter_count,join,expr_sum,year_group_by,group_by,top_k'


def refused_round_trip(cluster, timeout):
    """The time of a QUERY frame whose plan image the node refuses, to its ABORT_DONE_CMD."""
    cluster.qid += 1
    sent = time.monotonic()
    cluster.host.send_query(cluster.qid, b'\0')
    end = cluster.host.wait_end(cluster.qid, timeout=timeout)
    cluster.host.forget()
    return 1000 * (end.when - sent)


def pct(xs, p):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, int(p * len(xs)))]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--rows', type=int, default=64)
    ap.add_argument('--threads', type=int, default=4)
    ap.add_argument('--runs', type=int, default=300)
    ap.add_argument('--only', default=DEFAULT_ONLY)
    ap.add_argument('--timeout', type=float, default=30.0)
    ap.add_argument('--perf', help="perf record (DWARF call graphs) of the node's timed runs into this file")
    args = ap.parse_args()
    if not os.environ.get('VXLSERVER'):
        sys.exit('VXLSERVER names the vxlserver binary')
    os.environ['VXLSERVER'] = os.path.abspath(os.environ['VXLSERVER'])
    v.LOG_VERBOSITY = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))

    db = orc.open_oracle(args.threads, allow_sqlite=False)
    wl.duckdb_tables(db, args.rows)
    queries = [q for q in wl.queries(rows=args.rows) if q.name in args.only.split(',')]
    cluster = None
    perf = None
    try:
        cluster = wl.OneNode(args.threads, nwheap_mib=1024)
        cluster.load(wl.t_packets(e2e.OID_T, args.rows), e2e.load_packets(e2e.OID_U, e2e.U_LOAD, e2e.make_u()),
                     args.timeout)
        pid = cluster.node.proc.pid
        for _ in range(20):
            refused_round_trip(cluster, args.timeout)
        floor = statistics.median(refused_round_trip(cluster, args.timeout) for _ in range(args.runs))
        print(f'fixed floor (refused plan): {floor:.3f} ms, node -c {args.threads}, t {args.rows} rows', flush=True)
        if args.perf:
            perf = subprocess.Popen(['perf', 'record', '--call-graph', 'dwarf,16384', '-F',
                                     os.environ.get('PERF_FREQ', '999'), '-o', args.perf, '-p', str(pid)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(2)  # perf takes a while to attach on a busy machine
        for q in queries:
            plan = q.plan(e2e.OID_T).image()
            want, _ = db.run(q.sql, q.kinds)
            _, db_ms = db.run(q.sql, q.kinds, repeat=args.runs)
            node_ms = []
            for run in range(args.runs + 10):
                if run == 10:
                    sw = switches(pid)
                got, ms = cluster.query(q.name, plan, q.kinds, q.collect, args.timeout)
                if run >= 10:
                    node_ms.append(ms)
                if not wl.same_answer(q, got, want):
                    sys.exit(f'fixed {q.name}: the node and DuckDB disagree: node {got[:5]} duckdb {want[:5]}')
            sw = (switches(pid) - sw) / args.runs
            n, d = statistics.median(node_ms), statistics.median(db_ms)
            print(f'fixed {q.name}: node {n:.3f} ms (p10 {pct(node_ms, 0.1):.3f}, p90 {pct(node_ms, 0.9):.3f}), '
                  f'over floor {n - floor:.3f} ms, duckdb {d:.3f} ms, ratio {d / n:.3f}, switches {sw:.1f}',
                  flush=True)
    except wl.Failed as e:
        sys.exit(f'fixed {e}')
    finally:
        if perf is not None:
            perf.send_signal(signal.SIGINT)
            perf.wait()
        if cluster is not None:
            cluster.close()
        db.close()


if __name__ == '__main__':
    main()
