"""The end-to-end queries of bench/query_vs_duckdb.py (tests/query/workload.py) on a cluster of
three nodes on loopback next to one node, in one run.

Each cluster node runs with -c CORES (2 by default) and holds a third of t (rows in three ranges,
each range in the NPARTS partitions by g as on one node) and all of the dimension u, so that
every node joins its rows of t locally. The query goes to every node with the plan of one node,
its DPU count set to three; each node aggregates, groups or ranks its own rows and sends its
result to the host, which finishes them as a host finishes partial results: the scalar
aggregates added up, the groups added up per key (as for the spilled groups of one node), the
top rows of the three nodes ranked again. The one node (-c 3 * CORES by default) holds all of
t. Both run each query once to warm up and RUNS times timed, the results of every run must
equal the one node's, and per query it prints

    cluster <name>: node <ms> ms, cluster <ms> ms, ratio <node/cluster>

(median times from sending the QUERY frame or frames to the arrival of the last END_QUERY_CMD;
a ratio above 1 means the cluster is faster).

Usage: VXLSERVER=build/release/src/server/vxlserver python3 bench/query_cluster.py
           [--rows N] [--cores C] [--single-cores C] [--runs N]
"""

import argparse
import collections
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests'))
import import_path  # noqa: E402,F401  (the test modules' folders)
import workload as wl  # noqa: E402  (the queries, their plans and t's packets)
from workload import v, hc, pi, e2e, QueryClient  # noqa: E402

NODES = 3
RUNS = 5


def add(a, b):
    return a if b is None else b if a is None else a + b


def finish(name, rows):
    """The host's finish of the nodes' results of query name: rows of every node together."""
    if name == 'top_k':
        return sorted(rows, key=lambda r: (-r[1], r[0]))[:10]
    if 'group_by' in name:
        return rows  # already added up per key by collect_group_by over every node's packets
    total = None
    for r in rows:
        total = r if total is None else tuple(add(x, y) for x, y in zip(total, r))
    return [total]


def load(node, t_parts, u_parts, timeout):
    loader = hc.HostClient(node)
    wl.load(loader, t_parts, u_parts, timeout)
    return loader


def start(nodes, endpoints):
    """Joins the nodes as logical nodes 1 .. n of one cluster."""
    vk = v.Visk()
    endpoints.append(vk)
    # The plans here send nothing between nodes: queries may follow the acknowledgements at once.
    vk.join_all(nodes)


def run(name, plan, kinds, collect, nodes, hosts, qid, timeout):
    """One run on every node: (ms, the finished rows)."""
    sent = time.monotonic()
    for host in hosts:
        host.send_query(qid, plan)
    last = sent
    for host, node in zip(hosts, nodes):
        end = host.wait_end(qid, timeout=timeout)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            sys.exit(f'cluster {name}: node {node.node_id} ended the query with {end}\n{node.tail()}')
        last = max(last, end.when)
    packets = [pk for host in hosts for pk in host.results(qid)]
    for host in hosts:
        host.forget()
    rows = [e2e.normalised(r, kinds) for r in collect(wl.Checks(), packets)]
    return 1000 * (last - sent), finish(name, rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--rows', type=int, default=10_000_000)
    ap.add_argument('--cores', type=int, default=2, help='worker cores of each cluster node')
    ap.add_argument('--single-cores', type=int, help='worker cores of the one node (3 * --cores)')
    ap.add_argument('--runs', type=int, default=RUNS)
    ap.add_argument('--timeout', type=float, default=600.0)
    args = ap.parse_args()
    if not os.environ.get('VXLSERVER'):
        sys.exit('VXLSERVER names the vxlserver binary')
    os.environ['VXLSERVER'] = os.path.abspath(os.environ['VXLSERVER'])
    single_cores = args.single_cores or NODES * args.cores
    v.LOG_VERBOSITY = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))

    start_t = time.monotonic()
    cuts = [args.rows * k // NODES for k in range(NODES + 1)]
    u_parts = e2e.load_packets(e2e.OID_U, e2e.U_LOAD, e2e.make_u())
    print(f'rows {args.rows}; one node -c {single_cores}; {NODES} nodes -c {args.cores}', flush=True)
    heap = max(4096, args.rows * 24 >> 20)
    setups = {}
    endpoints, all_nodes = [], []
    try:
        one = v.Node(NODES + 1, cores=single_cores, nwheap_mib=heap)
        all_nodes.append(one)
        start([one], endpoints)
        endpoints.append(load(one, wl.t_packets(e2e.OID_T, args.rows), u_parts, args.timeout))
        setups['node'] = ([one], [QueryClient(one)])
        cluster = [v.Node(i, cores=args.cores, nwheap_mib=max(2048, heap // NODES)) for i in range(1, NODES + 1)]
        all_nodes += cluster
        start(cluster, endpoints)
        for k, node in enumerate(cluster):
            endpoints.append(load(node, wl.t_packets(e2e.OID_T, cuts[k + 1], cuts[k]), u_parts, args.timeout))
        setups['cluster'] = (cluster, [QueryClient(n) for n in cluster])
        for _nodes, hosts in setups.values():
            endpoints.extend(hosts)
        print(f'loaded in {time.monotonic() - start_t:.1f} s', flush=True)

        qid = 2000
        for q in wl.queries():
            name = q.name
            try:
                p1 = q.plan(e2e.OID_T)
                p3 = q.plan(e2e.OID_T)
            except e2e.Unavailable as e:
                print(f'cluster {name}: not run ({e})', flush=True)
                continue
            p3.ndpu = NODES
            plans = {'node': p1.image(), 'cluster': p3.image()}
            times = collections.defaultdict(list)
            want = None
            for rnd in range(args.runs + 1):
                for which, (nodes, hosts) in setups.items():
                    qid += 1
                    ms, got = run(name, plans[which], q.kinds, q.collect, nodes, hosts, qid, args.timeout)
                    if want is None:
                        want = got
                    if not wl.same_answer(q, got, want):
                        sys.exit(f'cluster {name}: {which} disagrees with one node:\n{got[:20]}\n{want[:20]}')
                    if rnd > 0:
                        times[which].append(ms)
            n, c = statistics.median(times['node']), statistics.median(times['cluster'])
            print(f'cluster {name}: node {n:.1f} ms, cluster {c:.1f} ms, ratio {n / c:.3f}, {len(want)} rows equal',
                  flush=True)
    finally:
        for node in all_nodes:
            node.kill()
        for c in endpoints:
            c.close()
        for node in all_nodes:
            node.remove_files()


if __name__ == '__main__':
    main()
