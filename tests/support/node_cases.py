"""The bases of the whole-node tests, one family: every test class that starts a vxlserver
stands on one of them.

  NodeCase   nodes of a given count and cores, joined by a test VISK; the loader (the host's
             load client) and the query client on each; every node and endpoint torn down.
  QueryCase  tables loaded once a class into the nodes and into DuckDB; a plan's rows on every
             node compared with DuckDB's answer to the SQL.
  ChangeCase a node of transaction tables, the change messages the host sends them, the
             collection that acts as their barrier and scans reading them back at a snapshot.
  HostCase   a node with a small table beside, where a test asks, a played logical node 2;
             for the tests of the host's connections and a query's life on them.
"""

import collections
import os
import sys
import unittest

import visk as v
import host_client as hc
import oracle as orc
import plan_image as pi
import change_fixture as cf
import host_plans as hp
from query_client import QueryClient, QueryPeer


class NodeCase(unittest.TestCase):
    """The base of every whole-node test: starts nodes and test endpoints and always tears them
    down.

    Nodes are killed first (so that closing our sockets cannot be mistaken for
    anything), then sanitizer reports and crashes on their stderr fail the test.
    A node's files are kept when the test fails or VXL_KEEP_NODE_FILES is set.
    """

    def setUp(self):
        self.nodes = []
        self.endpoints = []
        self.addCleanup(self._teardown)

    def assert_refused(self, end, *context):
        """The query ended without an answer: refused at its setup (ABORT_DONE for an error of
        the node's query side) or ended with the ERROR status."""
        refused = end.kind == pi.QD_ABORT_DONE and end.oid == pi.REASON_OTHER_QEF_ERR
        failed = end.kind == pi.QD_END_QUERY and end.oid & pi.STATUS_ERROR
        self.assertTrue(refused or failed, context + (end.kind, end.oid, self.node.tail()))

    def start_node(self, node_id, **kw):
        node = v.Node(node_id, **kw)
        self.nodes.append(node)
        return node

    def visk(self):
        vk = v.Visk()
        self.endpoints.append(vk)
        return vk

    def peer(self, node_id, host=v.LOOPBACK):
        p = v.Peer(node_id, host)
        self.endpoints.append(p)
        return p

    def connect(self, node, queue_id=v.Q_SETUP, **kw):
        c = v.Connection(node.data_port, queue_id, **kw)
        self.endpoints.append(c)
        return c

    def _teardown(self):
        problems = []
        for node in self.nodes:
            node.kill()
            p = node.problems()
            if p:
                problems.append(p)
        for e in self.endpoints:
            e.close()
        failed = bool(problems) or self._has_failed()
        for node in self.nodes:
            if failed or os.environ.get('VXL_KEEP_NODE_FILES'):
                print(f'node {node.node_id} files kept in {node.dir}')
            else:
                node.remove_files()
        if problems:
            self.fail('\n'.join(problems))

    def _has_failed(self):
        # From the result, not the outcome's success: each cleanup runs in a part of its own,
        # whose success starts true whatever the test did.
        result = getattr(getattr(self, '_outcome', None), 'result', None)
        if result is None:
            return False
        return any(getattr(test, 'test_case', test) is self
                   for test, _ in list(result.failures) + list(result.errors))

    def assertExits(self, node, timeout, status=0):
        code = node.wait_exit(timeout)
        self.assertIsNotNone(code, f'node {node.node_id} still runs after {timeout} s\n'
                             + node.tail())
        self.assertEqual(code, status, node.tail())

    def assertRunning(self, node):
        self.assertTrue(node.running, node.tail())

    # Starting nodes.
    def start_joined(self, cores, **node_args):
        """Starts a node of `cores` worker cores (node_args: more visk.Node arguments, e.g.
        log_verbosity), joins it as logical node 1 and opens the loader (self.loader) and the
        query client (self.host) on it; self.node, self.vk."""
        self.node = self.start_node(1, cores=cores, **node_args)
        self.vk = self.visk()
        self.vk.join(self.node, peers=[self.node.entry(1)])
        self.loader = hc.HostClient(self.node)
        self.endpoints.append(self.loader)
        self.host = QueryClient(self.node)
        self.endpoints.append(self.host)

    def start_host_node(self, cores, **node_args):
        """Starts a node of `cores` worker cores (node_args: more visk.Node arguments), joins it
        alone (self.node, self.cluster its VISK) and opens a host client on it (self.host), the
        host's loader and change sender."""
        self.node = self.start_node(1, cores=cores, **node_args)
        self.cluster = self.visk()
        self.cluster.join(self.node)
        self.host = hc.HostClient(self.node)
        self.endpoints.append(self.host)

    def start_beside_peer(self, cores, peer_ids=(2,), setup_conn=True, **node_args):
        """Starts a node of `cores` worker cores (node_args: more visk.Node arguments) and joins
        it as logical node 1 beside a played node (self.peer, a QueryPeer of node id 2) standing
        for the logical ids peer_ids, which the node then greets (self.peer_conn: that
        connection); self.vk is the VISK and, with setup_conn, self.to_node a connection to the
        node's setup queue, which the played node sends on."""
        self.node = self.start_node(1, cores=cores, **node_args)
        self.vk = self.visk()
        self.peer = QueryPeer(2)
        self.endpoints.append(self.peer)
        self.vk.join(self.node, peers=[self.node.entry(1)] + [self.peer.entry(i) for i in peer_ids])
        self.peer_conn = self.peer.wait_hello(self.node)
        if setup_conn:
            self.to_node = self.connect(self.node, v.Q_SETUP)

    def join_cluster(self, nodes, timeout):
        """Joins nodes (two or more) as one cluster under a new VISK and waits until every node
        has greeted every other; returns the VISK."""
        vk = self.visk()
        vk.join_all(nodes)
        for node in nodes:
            for other in nodes:
                node.wait_log(f'hello message received from domain id 0 node id {other.node_id}',
                              timeout=timeout)
        return vk

    def start_cluster(self, count, cores, shares, load, timeout, node_args=(), node_kw=None):
        """Starts `count` nodes of `cores` worker cores, joined as one cluster (one node: joined
        alone as logical node 1), every node greeted by every other. shares: one item per node,
        handed to load as it is (the partitions the node holds, its index, whatever the caller's
        load reads); load(loader, share): loads the node's share through its loader and waits
        for it; node_args: more options for every node; node_kw: more visk.Node arguments for
        every node (e.g. log_verbosity, nwheap_mib). Returns the nodes and their query
        clients."""
        per_node = cores if isinstance(cores, (list, tuple)) else [cores] * count
        nodes = [self.start_node(i + 1, cores=per_node[i], extra_args=node_args, **(node_kw or {}))
                 for i in range(count)]
        if count == 1:
            self.visk().join(nodes[0], peers=[nodes[0].entry(1)])
        else:
            self.join_cluster(nodes, timeout)
        hosts = []
        for node, share in zip(nodes, shares):
            loader = hc.HostClient(node)
            self.endpoints.append(loader)
            load(loader, share)
            host = QueryClient(node)
            self.endpoints.append(host)
            hosts.append(host)
        return nodes, hosts

    # Running queries.
    def send_query(self, qid, plan, timeout, scn=0):
        """Sends plan as query qid (read at snapshot scn) through self.host and waits for its
        end, however it ends: the end and the result packets."""
        self.host.send_query(qid, plan, scn=scn)
        end = self.host.wait_end(qid, timeout=timeout)
        return end, self.host.results(qid)

    def run_query_ok(self, qid, plan, timeout):
        """Sends plan as query qid, checks that it ends with status OK (the node's log tail on
        failure) and returns the result packets."""
        end, packets = self.send_query(qid, plan, timeout)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        return packets

    def packets_of_every_node(self, nodes, hosts, qid, plan, timeout, scn=0):
        """Sends plan as query qid (at snapshot scn) to every node, checks that each ends it with
        status OK (its log tail on failure) and returns every node's result packets, each node's
        apart."""
        image = plan.image()
        for host in hosts:
            host.send_query(qid, image, scn=scn)
        per_node = []
        for host, node in zip(hosts, nodes):
            end = host.wait_end(qid, timeout=timeout)
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
            per_node.append(host.results(qid))
        return per_node

    def run_everywhere(self, nodes, hosts, qid, plan, timeout, scn=0):
        """As packets_of_every_node, every node's result rows (tuples), each node's apart."""
        return [[tuple(r) for pk in packets for r in pk.rows]
                for packets in self.packets_of_every_node(nodes, hosts, qid, plan, timeout, scn)]


_told_duckdb_missing = False


def duckdb_or_skip():
    """DuckDB's oracle. Without DuckDB the test is skipped (SQLite is no reference for these
    queries), and under CI=true, where it must be there, it fails. The skip says why and how to
    install DuckDB, and the first one of a run says so on stderr too, since a run without -v
    shows only the count of skipped tests."""
    global _told_duckdb_missing
    try:
        return orc.DuckDBOracle()
    except orc.OracleMissing as e:
        if os.environ.get('CI') == 'true':
            raise
        why = f'DuckDB is missing ({e}); tools/setup installs it'
        if not _told_duckdb_missing:
            _told_duckdb_missing = True
            print(f'query_fixture: {why}; the tests compared with DuckDB are skipped', file=sys.stderr)
        raise unittest.SkipTest(why) from e


def sort_key(row):
    """An order of result rows that holds NULLs and values of mixed types."""
    return tuple((x is None, str(type(x)), x if x is not None else 0) for x in row)


def host_rows(host, qid):
    """The rows one host was answered for qid, as tuples, sorted."""
    return sorted(tuple(r) for pk in host.results(qid) for r in pk.rows)


def assert_same_rows(case, got, want, what):
    """got and want hold the same rows as multisets; else the first few rows one has and the
    other has not."""
    got, want = sorted(got, key=sort_key), sorted(want, key=sort_key)
    if got != want:
        extra = [r for r in got if r not in want][:5]
        missing = [r for r in want if r not in got][:5]
        case.fail(f'{what}: {len(got)} rows, {len(want)} expected; not expected {extra}; missing {missing}')


class QueryCase(NodeCase):
    """Base of the whole-node query tests: nodes with the tables of `tables()` loaded, and
    `assert_query(plan, sql)`, which asserts that the rows every node answers to the plan are,
    together, DuckDB's answer to the SQL over the same tables.

    A test class sets `tables` (a classmethod: the Table list, made once for the class and
    loaded into DuckDB then), and may set CORES, WAIT, FIRST_QID, SCN; start_nodes, send_plan,
    run_plan, ask and assert_query are the base's (a test names its own helpers otherwise).
    Without DuckDB the test is skipped, under CI=true it fails; a class whose tables all lack an
    SQL name (their answers computed in Python) runs without it."""

    CORES = 2
    WAIT = 120.0
    FIRST_QID = 9000
    SCN = 0     # the snapshot run_plan reads at
    _reference = None

    @classmethod
    def tables(cls):
        return []

    @classmethod
    def tearDownClass(cls):
        if cls._reference is not None and cls._reference[0] is not None:
            cls._reference[0].close()
            cls._reference = None
        super().tearDownClass()

    def setUp(self):
        super().setUp()
        self.qid = self.FIRST_QID

    def reference(self):
        """DuckDB with the class's tables, the tables themselves and DuckDB's answers so far,
        made at the first call."""
        cls = type(self)
        if cls._reference is None:
            tables = cls.tables()
            if not any(t.name is not None for t in tables):
                cls._reference = (None, tables, {})
                return cls._reference
            oracle = duckdb_or_skip()
            try:
                for t in tables:
                    if t.name is not None:
                        oracle.load(t.name, t.sql_columns, t.sql_rows)
            except BaseException:
                oracle.close()
                raise
            cls._reference = (oracle, tables, {})
        return cls._reference

    def start_nodes(self, count, node_args=(), cores=None, **node_kw):
        """Starts count nodes (1 or 3) of `cores` worker cores each (None: CORES; a list: each node's own) joined as one
        cluster and loads each table's share into each (its split); self.cluster holds the
        nodes, self.hosts their query clients, self.loaders their loaders, and self.node,
        self.host and self.loader node 1's. node_kw: more visk.Node arguments for every node
        (e.g. log_verbosity, nwheap_mib)."""
        tables = self.reference()[1]
        self.loaders = []

        def load(loader, k):
            self.loaders.append(loader)
            for t in tables:
                t.load(loader, t.split(count, t.rows)[k], self.WAIT)

        self.count = count
        self.cluster, self.hosts = self.start_cluster(count, cores or self.CORES, range(count), load, self.WAIT,
                                                 node_args=node_args, node_kw=node_kw)
        self.node, self.host, self.loader = self.cluster[0], self.hosts[0], self.loaders[0]

    def table(self, oid):
        """The class's Table of relation oid."""
        return next(t for t in self.reference()[1] if t.oid == oid)

    def next_qid(self):
        self.qid += 1
        return self.qid

    def send_plan(self, plan):
        """The plan sent to node 1 as the next query, however it ends: its end and its result
        packets."""
        return self.send_query(self.next_qid(), plan, self.WAIT, scn=self.SCN)

    def run_plan(self, plan):
        """The plan sent to every node, each ending it with status OK; the rows of them all."""
        return [r for rows in self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT,
                                             scn=self.SCN) for r in rows]

    def ask(self, sql, kinds='int'):
        """DuckDB's rows (tuples) for sql, each column converted by kinds (oracle.run's kinds;
        one kind for every column). The tables do not change: an answer is asked for once."""
        oracle, _, answers = self.reference()
        key = (sql, kinds if isinstance(kinds, str) else tuple(kinds))
        if key not in answers:
            kinds = [kinds] * 256 if isinstance(kinds, str) else kinds
            answers[key] = [tuple(r) for r in oracle.run(sql, kinds)[0]]
        return list(answers[key])

    def assert_query(self, plan, sql, kinds='int', what=None, convert=None):
        """The rows every node answers to plan are, together, DuckDB's rows for sql (a multiset;
        convert(row): a row as DuckDB's answer reads, when the node's cells are other values);
        returns DuckDB's rows."""
        want = self.ask(sql, kinds)
        got = self.run_plan(plan)
        assert_same_rows(self, got if convert is None else list(map(convert, got)), want, what or sql)
        return want


class ChangeCase(NodeCase):
    """The base of the change tests: a node of CORES worker cores joined alone (self.node,
    self.cluster its VISK) with a host client (self.host) and the chunk id its first
    deserializer takes (self.cid); a transaction table of change_fixture.TABLE to load, change
    messages and their barrier to send, and scans (through self.query, unless READS_BACK is
    False) that read the table back at a snapshot."""
    CORES = 4
    READS_BACK = True
    # False: the node's DATA lines at INFO are left out of its log. They hold every value of
    # every change record three times over, which a test of many small records pays for in
    # the node (formatting and writing hundreds of MB) and in each read of the log.
    DATA_NOTES = True

    def start(self):
        """The node and the host client; a class that starts them otherwise overrides it."""
        if self.DATA_NOTES:
            self.start_host_node(self.CORES)
        else:
            self.start_host_node(self.CORES, log_verbosity=v.log_verbosity(quiet=('DATA',)))

    def start_on_cluster(self, count, host_at=0, **node_args):
        """Starts `count` nodes of CORES worker cores (node_args: more visk.Node arguments) joined
        as one cluster (self.cluster its VISK, self.cluster_nodes) and opens the host client
        (self.host) on the node at index host_at (self.node)."""
        nodes = self.cluster_nodes = [self.start_node(i + 1, cores=self.CORES, **node_args)
                                      for i in range(count)]
        self.cluster = self.join_cluster(nodes, cf.WAIT)
        self.node = nodes[host_at]
        self.host = hc.HostClient(self.node)
        self.endpoints.append(self.host)

    def setUp(self):
        super().setUp()
        self.start()
        self.cid = cf.cid_for_first_deserializer(self.CORES)
        if self.READS_BACK:
            self.query = QueryClient(self.node)
            self.endpoints.append(self.query)
        self.next_qid = 1000
        self.next_gc = collections.Counter()

    # The table.
    def load_table(self, oid, by_key):
        self.host.begin_load(oid, pool=hc.POOL_TRANS, pkey_cols=(0,) if by_key else (),
                             nlparts=1)
        chunk = hc.build_chunk(self.cid, cf.columns(), cf.TABLE, cf.VB)
        packet, _ = hc.ver_packet(oid, cf.UNITS, chunk, hc.CHTY_APPEND)
        self.host.send(packet)
        self.host.end_load(oid)

    def wait_loaded(self, oid):
        self.host.wait_response(oid, hc.RSP_LDD, timeout=cf.WAIT)

    # The change.
    def change_packet(self, oid, records, cols, rows, vb=cf.VB):
        """A versioned change packet and the offset of its network chunk."""
        chunk = hc.build_chunk(self.cid, cols, rows, vb)
        packet, _ = hc.ver_packet(oid, records, chunk, hc.CHTY_UPDATE)
        return packet, len(packet) - len(chunk.data), chunk

    def send_change(self, oid, packet, txid=5):
        self.host.begin_update(oid, txid, direct_load=False)
        self.host.send(packet)

    def send_change_collected(self, oid, packet, txid=5, barrier=True):
        """The change and, with barrier, the collection behind it: its cp_status (None without)."""
        self.send_change(oid, packet, txid=txid)
        if not barrier:
            return None
        self.send_barrier(oid)
        return self.wait_barrier(oid)

    def send_barrier(self, oid, db_scn=cf.BARRIER_SCN):
        """A collection that compacts nothing; changes sent after it come at db_scn or above."""
        self.host.collect(oid, 0, db_scn)
        self.next_gc[oid] += 1

    def wait_barrier(self, oid):
        """The cp_status of the collection behind the change."""
        rsp = self.host.wait_response(oid, hc.RSP_GCD, timeout=cf.WAIT, count=self.next_gc[oid])
        return rsp.gc_stats['cp_status']

    # Reading back.
    def send_scan(self, oid, scn, nullable=False):
        qid = self.next_qid
        self.next_qid += 1
        self.query.send_query(qid, cf.scan_plan(oid, nullable), scn=scn)
        return qid

    def scan_result(self, qid):
        """(status, rows) of a scan."""
        end = self.query.wait_end(qid, timeout=cf.WAIT)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            return end.oid if end.kind == pi.QD_END_QUERY else -1, None
        return pi.STATUS_OK, collections.Counter(r for p in self.query.results(qid) for r in p.rows)

    def forget_answers(self):
        """Drops every frame received so far (once all were read), so that looking answers
        up stays quick over thousands of cases."""
        for listener in (self.host.listener, self.query.listener):
            for conn in listener.conns:
                conn.frames.clear()

    def scan_at(self, oid, scn):
        status, rows = self.scan_result(self.send_scan(oid, scn))
        self.assertEqual(status, pi.STATUS_OK, self.node.tail())
        return rows

    def send_scan_cols(self, oid, scn, cols, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE):
        """Sends a scan of cols ([pi.ResultCol]) of the table at snapshot scn, read by granule
        gran on ddop's cores: its query id."""
        plan = pi.ScanPlan()
        op = plan.send_result([(oid, cols)])
        plan.task([op], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        qid = self.next_qid
        self.next_qid += 1
        self.query.send_query(qid, plan, scn=scn)
        return qid

    def scan_cols_at(self, oid, scn, cols, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE):
        """The rows of a scan of cols ([pi.ResultCol]) of the table at snapshot scn, read by
        granule gran on ddop's cores."""
        status, rows = self.scan_result(self.send_scan_cols(oid, scn, cols, gran, ddop))
        self.assertEqual(status, pi.STATUS_OK, self.node.tail())
        return rows

    # Every way a scan reads a table: by chunks on every core, by partitions, whole.
    READ_WAYS = [(pi.GRAN_CHUNK, pi.DDOP_ALL), (pi.GRAN_PART, pi.DDOP_ONE), (pi.GRAN_REL, pi.DDOP_ONE)]

    def read_every_way(self, oid, scn, cols):
        """The rows of the scans of cols at snapshot scn, one by each of READ_WAYS: they must
        agree."""
        seen = None
        for gran, ddop in self.READ_WAYS:
            rows = self.scan_cols_at(oid, scn, cols, gran, ddop)
            if seen is not None:
                self.assertEqual(rows, seen, f'granularity {gran}')
            seen = rows
        return seen

    def assert_reads_model(self, oid, scn, model, cols):
        """Every way of reading cols at scn gives the rows of model (row id -> row)."""
        got, want = self.read_every_way(oid, scn, cols), collections.Counter(model.values())
        self.assertEqual(got, want, f'at {scn}: missing {sorted(want - got, key=str)}, '
                                    f'read {sorted(got - want, key=str)}')

    def load_units(self, oid, pkey_cols, units):
        """A transaction table of units 1, 2, ... (units: (columns, rows) each), each unit in a
        chunk of its own columns' widths, loaded."""
        self.host.begin_load(oid, pool=hc.POOL_TRANS, pkey_cols=pkey_cols, nlparts=1)
        for uuid, (cols, rows) in enumerate(units, start=1):
            chunk = hc.build_chunk(self.cid, cols, rows, cf.VB)
            self.host.send(hc.ver_packet(oid, [hc.ChangeRecord(uuid, 1, len(rows))], chunk,
                                         hc.CHTY_APPEND)[0])
        self.host.end_load(oid)
        self.wait_loaded(oid)

    def check_change_applied(self, oid, packet, cols, scn, before, after):
        """Sends the change (of snapshot scn) and its collection, which must say change
        processing goes on; the scans of cols read before (rows) one snapshot earlier and after
        at scn; then the table is unloaded."""
        self.send_change(oid, packet)
        self.send_barrier(oid)
        self.assertEqual(self.wait_barrier(oid), hc.CP_STATUS_OK, self.node.tail())
        self.assertEqual(self.scan_cols_at(oid, scn - 1, cols), collections.Counter(before))
        got = self.scan_cols_at(oid, scn, cols)
        want = collections.Counter(after)
        self.assertEqual(got, want, f'missing {sorted(want - got, key=str)}, '
                                    f'read {sorted(got - want, key=str)}')
        self.host.unload(oid)
        self.host.wait_response(oid, hc.RSP_UNLDD, timeout=cf.WAIT)


class HostCase(NodeCase):
    """The base of the host-connection tests: a node of host_plans.CORES worker cores
    (node_args: its extra options) joined as logical node 1, the host's query client
    (self.host) and the table host_plans.TABLE of table_rows loaded by a loader of its own
    (self.table_loader; table_rows None: no table). With peers == 2 a played logical node 2
    (self.peer, standing for the logical ids peer_ids) has been greeted by the node, and
    self.to_node is a connection to the node's setup queue. A class whose node joins otherwise
    overrides start."""
    peers = 1
    # With peers == 2: the logical ids the test peer stands for in the cluster list.
    peer_ids = (2,)
    node_args = ()
    table_rows = hp.TABLE_ROWS

    def setUp(self):
        super().setUp()
        self.start()
        self.host = QueryClient(self.node)
        self.endpoints.append(self.host)
        if self.table_rows is not None:
            self.table_loader = hc.HostClient(self.node, inst_id=9)
            self.endpoints.append(self.table_loader)
            self.table_loader.load(hp.TABLE, hc.Table([hc.IntegerColumn(8), hc.IntegerColumn(8)], self.table_rows),
                                   10, 4096)
            self.table_loader.wait_response(hp.TABLE, hc.RSP_LDD)

    def start(self):
        """The node started and joined (self.node, self.vk its VISK; self.peer)."""
        if self.peers == 2:
            self.start_beside_peer(hp.CORES, self.peer_ids, extra_args=self.node_args)
        else:
            self.node = self.start_node(1, cores=hp.CORES, extra_args=self.node_args)
            self.vk = self.visk()
            self.vk.join(self.node, peers=[self.node.entry(1)])
            self.peer = None

    def network_plan(self):
        return hp.network_plan()

    def end_query(self, qid, timeout=30.0):
        return self.host.wait_answer(qid, pi.QD_END_QUERY, timeout)

    def assert_end_query(self, a, qid, status=pi.STATUS_OK, dop=1):
        self.assertEqual((a.nwtype, a.queue, a.kind, a.qid, a.oid, a.dop, a.off_buf),
                         (pi.MSG_TYPE_RESULTS, 64, pi.QD_END_QUERY, qid, status, dop, 48))

    def wait_line(self, text, count=1):
        """Wait (generously: a loaded machine) for count log lines holding text."""
        return self.node.wait_log(text, hp.WAIT, count)

    def wait_cleanups(self, count):
        # The job logs its cleanup line before it destroys the query (and frees the query's
        # relations); the query actor's line on the job's end comes after.
        self.wait_line('Done with query cleanup', count)
        self.wait_line('VXLMQXQ_MSG_TYPE_QUERY_DONE', count)
