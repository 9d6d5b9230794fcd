"""Set-up the whole-node query tests share: a node joined as logical node 1 with the host's
loader and query client on it, a table loaded partition by partition, and a query run to an OK
end, and DuckDB to compare with; and QueryCase, the base of a test that checks plans' answers
against DuckDB's over tables loaded into both."""

import os
import sys
import unittest

import visk as v
import host_client as hc
import oracle as orc
import plan_image as pi
from query_client import QueryClient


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


def send_query(case, qid, plan, timeout, scn=0):
    """Sends plan as query qid (read at snapshot scn) through case.host and waits
    for its end, however it ends: the end and the result packets."""
    case.host.send_query(qid, plan, scn=scn)
    end = case.host.wait_end(qid, timeout=timeout)
    return end, case.host.results(qid)


def run_query_ok(case, qid, plan, timeout):
    """Sends plan as query qid, checks that it ends with status OK (the node's log tail on
    failure) and returns the result packets."""
    end, packets = send_query(case, qid, plan, timeout)
    case.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), case.node.tail())
    return packets


def start_cluster(case, count, cores, shares, load, timeout, node_args=(), node_kw=None):
    """Starts `count` nodes of `cores` worker cores in the cluster test case `case`, joined as one
    cluster (one node: joined alone as logical node 1), every node greeted by every other.
    shares: one item per node, handed to load as it is (the partitions the node holds, its
    index, whatever the caller's load reads); load(loader, share): loads the node's share through
    its loader and waits for it; node_args: more options for every node; node_kw: more
    visk.Node arguments for every node (e.g. log_verbosity, nwheap_mib). Returns the nodes and
    their query clients."""
    nodes = [case.start_node(i + 1, cores=cores, extra_args=node_args, **(node_kw or {})) for i in range(count)]
    if count == 1:
        case.visk().join(nodes[0], peers=[nodes[0].entry(1)])
    else:
        case.visk().join_all(nodes)
        for node in nodes:
            for other in nodes:
                node.wait_log(f'hello message received from domain id 0 node id {other.node_id}', timeout=timeout)
    hosts = []
    for node, share in zip(nodes, shares):
        loader = hc.HostClient(node)
        case.endpoints.append(loader)
        load(loader, share)
        host = QueryClient(node)
        case.endpoints.append(host)
        hosts.append(host)
    return nodes, hosts


def run_everywhere(case, nodes, hosts, qid, plan, timeout, scn=0):
    """Sends plan as query qid (at snapshot scn) to every node, checks that each ends it with
    status OK (its log tail on failure) and returns every node's result rows (tuples), each
    node's apart."""
    image = plan.image()
    for host in hosts:
        host.send_query(qid, image, scn=scn)
    per_node = []
    for host, node in zip(hosts, nodes):
        end = host.wait_end(qid, timeout=timeout)
        case.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
        per_node.append([tuple(r) for pk in host.results(qid) for r in pk.rows])
    return per_node


EXPR_RESULT_REL = 777


def expression_plan(oid, in_cols, outs, vbsz, tile_rows):
    """SELECT <outs> FROM relation oid: an expression of every core (reading the plan columns
    in_cols) into DRAM relation EXPR_RESULT_REL, sent whole to the host by one core; a string
    output as a variable-length result column."""
    p = pi.ExprPlan()
    cols = [pi.ResultCol(i + 1, o.enc.bits(), nullable=o.enc.nulls, varlen=o.enc.kind == 'var')
            for i, o in enumerate(outs)]
    s = p.send_result([(EXPR_RESULT_REL, cols)], is_base=0, vbsz=vbsz, tile_rows=tile_rows)
    e = p.expression(oid, in_cols, outs, out_relid=EXPR_RESULT_REL, tile_rows=tile_rows)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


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


class PerChunk:
    """A loader column whose header says NULLs may occur only in the chunks that hold one, as a
    host flags NULL presence chunk by chunk: make(nullable) is the column of one chunk."""

    def __init__(self, make):
        self.make = make

    def vector(self, values, vb_size):
        return self.make(None in values).vector(values, vb_size)


class Table:
    """A table of a whole-node query test, loaded into the nodes and into the reference.

    name: its SQL name (None: a table of the nodes alone); oid: its relation on the nodes;
    columns: its host_client columns; sql_columns: its oracle.Column list; rows: its rows as the
    nodes get them (sql_rows, when given, as DuckDB gets them, e.g. with a column saying where a
    row lies); split(count, rows): for each of count nodes the (partition, rows) pairs it is
    sent, numbered on the node (the default: the rows dealt round the nodes, partition 0 on
    each); rows_per_chunk: rows of a chunk (None: a partition in one chunk). trans: a
    transaction table (None: a snapshot table), loaded as versioned packets of one update unit
    a chunk born at snapshot trans.scn, by primary key when trans.pkey_cols name columns, else
    by row id."""

    def __init__(self, name, oid, columns, sql_columns, rows, sql_rows=None, split=None,
                 rows_per_chunk=None, vb_size=8192, trans=None):
        self.name, self.oid, self.columns, self.sql_columns = name, oid, columns, sql_columns
        self.rows, self.sql_rows = rows, rows if sql_rows is None else sql_rows
        self.split = split or (lambda count, rows: [[(0, rows[k::count])] for k in range(count)])
        self.rows_per_chunk, self.vb_size, self.trans = rows_per_chunk, vb_size, trans

    def load(self, loader, parts, timeout):
        """Loads the (partition, rows) pairs through loader and waits (up to timeout s) for the
        node's answer."""
        if self.trans is None:
            loader.begin_load(self.oid)
        else:
            loader.begin_load(self.oid, pool=hc.POOL_TRANS, pkey_cols=self.trans.pkey_cols, nlparts=1)
        unit = 0
        for pid, rows in parts:
            n = self.rows_per_chunk if self.rows_per_chunk is not None else max(1, len(rows))
            if self.trans is None:
                loader.send_table(self.oid, hc.Table(self.columns, rows), n, self.vb_size, pid=pid)
                continue
            for c, at in enumerate(range(0, len(rows), n)):
                unit += 1
                chunk = hc.build_chunk(c + 1, self.columns, rows[at:at + n], self.vb_size)
                record = hc.ChangeRecord(unit, self.trans.scn, len(rows[at:at + n]))
                loader.send(hc.ver_packet(self.oid, [record], chunk, hc.CHTY_APPEND, pid=pid)[0])
        loader.end_load(self.oid)
        loader.wait_response(self.oid, hc.RSP_LDD, timeout=timeout)


class Trans:
    """How a Table is a transaction table: its update units' snapshot, and its primary-key
    columns (none: changed by row id)."""

    def __init__(self, scn=1, pkey_cols=()):
        self.scn, self.pkey_cols = scn, tuple(pkey_cols)


def by_partition(part_of, places):
    """A Table split: the rows in partitions by part_of(row), node k of a cluster of count
    holding the partitions places[count][k], numbered 0, 1, ... on it; a partition without rows
    is sent no chunk."""
    def split(count, rows):
        parts = {}
        for r in rows:
            parts.setdefault(part_of(r), []).append(r)
        return [[(local, parts[p]) for local, p in enumerate(mine) if parts.get(p)] for mine in places[count]]
    return split


def in_runs(rows_per_part):
    """A Table split for one node: the rows in runs of rows_per_part, partitions 0, 1, ... in
    their order."""
    def split(count, rows):
        assert count == 1, 'runs of rows are for one node'
        return [[(k, rows[at:at + rows_per_part]) for k, at in enumerate(range(0, len(rows), rows_per_part))]]
    return split


class QueryCase(v.ClusterTestCase):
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
        """Starts count nodes (1 or 3) of `cores` worker cores each (None: CORES) joined as one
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
        self.cluster, self.hosts = start_cluster(self, count, cores or self.CORES, range(count), load, self.WAIT,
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
        return send_query(self, self.next_qid(), plan, self.WAIT, scn=self.SCN)

    def run_plan(self, plan):
        """The plan sent to every node, each ending it with status OK; the rows of them all."""
        return [r for rows in run_everywhere(self, self.cluster, self.hosts, self.next_qid(), plan, self.WAIT,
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
