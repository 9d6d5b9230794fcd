"""Set-up the whole-node query tests share: a node joined as logical node 1 with the host's
loader and query client on it, a table loaded partition by partition, and a query run to an OK
end. The test module puts tests/cluster and tests/load on sys.path before importing this."""

import host_client as hc
import plan_image as pi
from query_client import QueryClient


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
