"""Set-up the whole-node query tests share: a node joined as logical node 1 with the host's
loader and query client on it, a table loaded partition by partition, and a query run to an OK
end, and DuckDB to compare with."""

import os
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from query_client import QueryClient


def duckdb_or_skip():
    """DuckDB's oracle. Without DuckDB the test is skipped (SQLite is no reference for these
    queries), and under CI=true, where it must be there, it fails."""
    try:
        return orc.DuckDBOracle()
    except orc.OracleMissing as e:
        if os.environ.get('CI') == 'true':
            raise
        raise unittest.SkipTest(f'DuckDB is not there: {e}') from e


def start_joined_node(case, cores, **node_args):
    """Starts a node of `cores` worker cores in the cluster test case `case` (node_args: more
    visk.Node arguments, e.g. log_verbosity), joins it as logical node 1 and opens the loader
    (case.loader) and the query client (case.host) on it."""
    case.node = case.start_node(1, cores=cores, **node_args)
    case.vk = case.visk()
    case.vk.join(case.node, peers=[case.node.entry(1)])
    case.loader = hc.HostClient(case.node)
    case.endpoints.append(case.loader)
    case.host = QueryClient(case.node)
    case.endpoints.append(case.host)


def load_table(loader, oid, parts, rows_per_chunk, vb_size, timeout):
    """Loads relation oid from (pid, hc.Table) pairs, each partition in chunks of rows_per_chunk
    rows (None: the partition as one chunk), and waits for the node's answer that it is loaded."""
    loader.begin_load(oid)
    for pid, table in parts:
        n = rows_per_chunk if rows_per_chunk is not None else max(1, len(table.rows))
        loader.send_table(oid, table, n, vb_size, pid=pid)
    loader.end_load(oid)
    loader.wait_response(oid, hc.RSP_LDD, timeout=timeout)


def run_query_ok(case, qid, plan, timeout):
    """Sends plan as query qid, checks that it ends with status OK (the node's log tail on
    failure) and returns the result packets."""
    case.host.send_query(qid, plan)
    end = case.host.wait_end(qid, timeout=timeout)
    case.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), case.node.tail())
    return case.host.results(qid)


def start_cluster(case, count, cores, places, load, timeout, node_args=()):
    """Starts `count` nodes of `cores` worker cores in the cluster test case `case`, joined as one
    cluster (one node: joined alone as logical node 1), every node greeted by every other. places:
    per node, the table partitions it holds; load(loader, mine): loads those partitions through
    the node's loader (numbered 0, 1, ... on the node) and waits for them; node_args: more
    options for every node. Returns the nodes and their query clients."""
    nodes = [case.start_node(i + 1, cores=cores, extra_args=node_args) for i in range(count)]
    if count == 1:
        case.visk().join(nodes[0], peers=[nodes[0].entry(1)])
    else:
        case.visk().join_all(nodes)
        for node in nodes:
            for other in nodes:
                node.wait_log(f'hello message received from domain id 0 node id {other.node_id}', timeout=timeout)
    hosts = []
    for node, mine in zip(nodes, places):
        loader = hc.HostClient(node)
        case.endpoints.append(loader)
        load(loader, mine)
        host = QueryClient(node)
        case.endpoints.append(host)
        hosts.append(host)
    return nodes, hosts


def run_everywhere(case, nodes, hosts, qid, plan, timeout):
    """Sends plan as query qid to every node, checks that each ends it with status OK (its log
    tail on failure) and returns every node's result rows (tuples), each node's apart."""
    image = plan.image()
    for host in hosts:
        host.send_query(qid, image)
    per_node = []
    for host, node in zip(hosts, nodes):
        end = host.wait_end(qid, timeout=timeout)
        case.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
        per_node.append([tuple(r) for pk in host.results(qid) for r in pk.rows])
    return per_node


def sort_key(row):
    """An order of result rows that holds NULLs and values of mixed types."""
    return tuple((x is None, str(type(x)), x if x is not None else 0) for x in row)


def assert_same_rows(case, got, want, what):
    """got and want hold the same rows as multisets; else the first few rows one has and the
    other has not."""
    got, want = sorted(got, key=sort_key), sorted(want, key=sort_key)
    if got != want:
        extra = [r for r in got if r not in want][:5]
        missing = [r for r in want if r not in got][:5]
        case.fail(f'{what}: {len(got)} rows, {len(want)} expected; not expected {extra}; missing {missing}')
