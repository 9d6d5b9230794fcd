"""GROUP BY a case-insensitive string key of many groups, a VARCHAR(12) key beside the same rows
under a CHAR(12) key, on one node and on three, each answer checked against DuckDB.

    SELECT upper(rtrim(s)), count(*), sum(v), count(d), sum(d) FROM t GROUP BY 1

t(s, v BIGINT, d BIGINT NULL) holds --groups keys KEY000000 .. spelt in three cases, some with
trailing spaces, and NULL keys, in --rows rows over 8 partitions. The node groups s under
utf8mb4_general_ci (case-insensitive, PAD SPACE), so the spellings of a key are one group; the
plan: an expression passing s, v and d through, a software partitioning by s into 64
partitions, a group-by of 8,192 buckets per partition that groups its own spilled rows, its
tables to the host (which adds up the groups of the three nodes per key). DuckDB answers the
query over the same rows. Per key kind and setup it prints

    group_by_collation <kind> <setup>: <ms> ms (median of RUNS), <n> groups equal

and the ratio of the VARCHAR key's time to the CHAR key's.

Usage: VXLSERVER=build/release/src/server/vxlserver python3 bench/group_by_collation.py
           [--rows N] [--groups N] [--cores C] [--runs N] [--nodes 1,3]
"""

import argparse
import os
import random
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
import import_path  # noqa: E402,F401  (the test modules' folders)
import visk as v  # noqa: E402
import host_client as hc  # noqa: E402
import group_by_collation_plan as gp  # noqa: E402
import oracle as orc  # noqa: E402
from query_client import QueryClient  # noqa: E402


def start(count, cores, heap, endpoints):
    nodes = [v.Node(i + 1, cores=cores, nwheap_mib=heap) for i in range(count)]
    vk = v.Visk()
    endpoints.append(vk)
    if count == 1:
        vk.join(nodes[0], peers=[nodes[0].entry(1)])
    else:
        vk.join_all(nodes)
    return nodes


def run(plan, hosts, nodes, qid, timeout):
    """(ms, groups by upper(rtrim(key))) of one run on every node."""
    image = plan.image()
    sent = time.monotonic()
    for host in hosts:
        host.send_query(qid, image)
    last = sent
    for host, node in zip(hosts, nodes):
        end = host.wait_end(qid, timeout=timeout)
        if (end.kind, end.oid) != (gp.pi.QD_END_QUERY, gp.pi.STATUS_OK):
            sys.exit(f'node {node.node_id} ended query {qid} with {end}\n{node.tail()}')
        last = max(last, end.when)
    rows = [r for host in hosts for pk in host.results(qid) for r in pk.rows]
    for host in hosts:
        host.forget()
    return 1000 * (last - sent), gp.finish(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--rows', type=int, default=2_000_000)
    ap.add_argument('--groups', type=int, default=200_000)
    ap.add_argument('--cores', type=int, default=4)
    ap.add_argument('--runs', type=int, default=3)
    ap.add_argument('--nodes', default='1,3')
    ap.add_argument('--timeout', type=float, default=300.0)
    args = ap.parse_args()
    if not os.environ.get('VXLSERVER'):
        sys.exit('VXLSERVER names the vxlserver binary')
    os.environ['VXLSERVER'] = os.path.abspath(os.environ['VXLSERVER'])
    v.LOG_VERBOSITY = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))
    counts = [int(x) for x in args.nodes.split(',')]

    t0 = time.monotonic()
    parts = gp.make_parts(random.Random(7), args.rows, args.groups)
    oracle = orc.DuckDBOracle()
    oracle.load('t', gp.ORACLE_COLUMNS, [r for part in parts for r in part])
    want = gp.want(oracle)
    print(f'rows {args.rows}, groups {args.groups} (+ NULL), DuckDB {oracle.version}; '
          f'made in {time.monotonic() - t0:.1f} s', flush=True)
    heap = max(2048, args.rows * 64 >> 20)
    qid = 3000
    times = {}
    for count in counts:
        endpoints, nodes = [], []
        try:
            nodes = start(count, args.cores, heap, endpoints)
            hosts = []
            for k, node in enumerate(nodes):
                loader = hc.HostClient(node)
                endpoints.append(loader)
                mine = [(local, parts[p]) for local, p in enumerate(range(k, gp.NPARTS, count))]
                for padded in (False, True):
                    gp.load(loader, gp.oid(padded), mine, padded, args.timeout)
                host = QueryClient(node)
                endpoints.append(host)
                hosts.append(host)
            for padded in (False, True):
                kind = 'CHAR(12)' if padded else 'VARCHAR(12)'
                ms = []
                for rnd in range(args.runs + 1):
                    qid += 1
                    took, got = run(gp.plan(padded, ndpu=count), hosts, nodes, qid, args.timeout)
                    if got != want:
                        diff = [k for k in set(got) | set(want) if got.get(k) != want.get(k)][:5]
                        sys.exit(f'{kind} on {count} node(s) disagrees with DuckDB: '
                                 f'{len(got)} groups, {len(want)} expected; first keys that differ '
                                 f'{[(k, got.get(k), want.get(k)) for k in diff]}')
                    if rnd > 0:
                        ms.append(took)
                times[(kind, count)] = statistics.median(ms)
                print(f'group_by_collation {kind} {count} node(s): {times[(kind, count)]:.1f} ms '
                      f'(median of {args.runs}), {len(want)} groups equal', flush=True)
            print(f'group_by_collation {count} node(s): VARCHAR / CHAR = '
                  f'{times[("VARCHAR(12)", count)] / times[("CHAR(12)", count)]:.2f}', flush=True)
        finally:
            for node in nodes:
                node.kill()
            for c in endpoints:
                c.close()
            for node in nodes:
                node.remove_files()
    oracle.close()


if __name__ == '__main__':
    main()
