"""A loaded table sent back to the host by scan -> send-result plans, over TCP: the node
(4 worker cores) joined as logical node 1, the test playing the host database, which loads
the table (host_client.HostClient) and sends the plans (query_client.QueryClient)."""

import collections
import decimal
import json
import os
import random
import shutil
import struct
import tempfile
import time
import unittest

import visk as v
import host_client as hc
import plan_image as pi
import query_fixture as qf
import node_cases as nc

CORES = 4
WAIT = 60.0   # generous: a loaded 2-core machine
OID = 4101
MAXW = 24     # longest string in bytes
ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 1000   # more rows than one chunk in every partition
VB_SIZE = 8192


class DateColumn:
    """Packed dates of 4 bytes (DATE header: 8 ub4 date type 2, 12 ub2 width)."""

    def vector(self, values, vb_size):
        bufs = hc._fixed_buffers(values, 4, lambda x: struct.pack('<I', x), None, False, vb_size)
        return hc.VectorImage(struct.pack('<IB3xIH2x', hc.ETYPE_DATE, 0, 2, 4), bufs, len(values))


def columns(part):
    """The table's columns as partition part is loaded: the first partition's strings have
    1-byte lengths, the others' 2-byte lengths."""
    return [hc.IntegerColumn(4), hc.DecimalColumn(8, -2, nullable=True),
            hc.VarcharColumn(MAXW, nullable=True, lawidth=1 if part == 0 else 2), DateColumn()]


PLAN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 8 * MAXW, nullable=True,
             varlen=True), pi.ResultCol(4, 32)]


def make_rows(part, n, seed):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        key = part * 100000 + i
        dec = None if rng.random() < 0.1 else decimal.Decimal(rng.randint(-10**8, 10**8)).scaleb(-2)
        s = None if rng.random() < 0.1 else ''.join(rng.choice('abcxyz\u00e9') for _ in range(rng.randint(0, 10)))
        rows.append((key, dec, s, 0x7E0C1F + rng.randint(0, 5000)))
    return rows


def as_result(row):
    """A loaded row as the decoder gives it back."""
    key, dec, s, date = row
    return (key, dec, None if s is None else s.encode(), date)


class ScanTestCase(nc.NodeCase):

    def setUp(self):
        super().setUp()
        self.start_joined(CORES)
        parts = [make_rows(part, ROWS_PER_PART, 7 + part) for part in range(3)]
        self.rows = [r for rows in parts for r in rows]
        qf.load_table(self.loader, OID, [(part, hc.Table(columns(part), rows)) for part, rows in enumerate(parts)],
                      ROWS_PER_CHUNK, VB_SIZE, WAIT)

    def run_query(self, qid, plan, **kw):
        self.host.send_query(qid, plan, **kw)
        end = self.host.wait_end(qid, timeout=WAIT)
        return end, self.host.results(qid)

    def assert_rows_back(self, qid, end, packets):
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        got = collections.Counter(r for p in packets for r in p.rows)
        self.assertEqual(got, collections.Counter(as_result(r) for r in self.rows))
        # END_QUERY_CMD follows the last data packet.
        self.assertTrue(all(p.when <= end.when for p in packets))


class ScanTest(ScanTestCase):

    def scan_plan(self, gran, ddop, version=2):
        p = pi.ScanPlan()
        op = p.send_result([(OID, PLAN_COLS)])
        p.task([op], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS, version=version)
        return p

    def test_scan_returns_the_table_in_every_granularity(self):
        cases = [(pi.GRAN_CHUNK, pi.DDOP_ONE), (pi.GRAN_CHUNK, pi.DDOP_ALL), (pi.GRAN_PART, pi.DDOP_ONE),
                 (pi.GRAN_PART, pi.DDOP_ALL), (pi.GRAN_REL, pi.DDOP_ONE), (pi.GRAN_REL, pi.DDOP_ALL)]
        for qid, (gran, ddop) in enumerate(cases, start=300):
            with self.subTest(gran=gran, ddop=ddop):
                end, packets = self.run_query(qid, self.scan_plan(gran, ddop))
                self.assert_rows_back(qid, end, packets)
        # The profile is logged as the query's clean-up ends, which may come after its END reached
        # the host.
        self.node.wait_log(' Query Profile Stats: ', WAIT)

    def test_version_1_returns_every_column_in_both_schedules(self):
        # Version-1 tiles carry values, NULL bits and, for strings, their lengths: the nullable
        # decimal and the nullable strings (1- and 2-byte lengths) come back intact.
        self.assertTrue(any(r[1] is None for r in self.rows))
        self.assertTrue(any(r[2] is None for r in self.rows))
        self.assertTrue(any(r[2] == '' for r in self.rows))
        cases = [(pi.SCHED_INTERLEAVED, pi.GRAN_CHUNK, pi.DDOP_ALL), (pi.SCHED_INTERLEAVED, pi.GRAN_PART, pi.DDOP_ONE),
                 (pi.SCHED_PHASES, pi.GRAN_CHUNK, pi.DDOP_ONE), (pi.SCHED_PHASES, pi.GRAN_PART, pi.DDOP_ALL)]
        for qid, (sched, gran, ddop) in enumerate(cases, start=340):
            with self.subTest(sched=sched, gran=gran, ddop=ddop):
                p = pi.ScanPlan()
                op = p.send_result([(OID, PLAN_COLS)])
                p.task([op], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS, version=1,
                       sched=sched)
                end, packets = self.run_query(qid, p)
                self.assert_rows_back(qid, end, packets)
        # Through a DRAM intermediate relation that a first version-1 task writes.
        p = pi.ScanPlan()
        out_cols = [pi.ResultCol(k + 1, c.width, c.nullable, c.varlen) for k, c in enumerate(PLAN_COLS)]
        sender = p.send_result([(778, out_cols)], is_base=0)
        writer = p.send_result([(OID, PLAN_COLS)], out_relid=778, out_strg=pi.STRG_DRAM)
        p.task([sender], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_NETWORK, version=1)
        p.task([writer], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM, version=1,
               sched=pi.SCHED_PHASES)
        end, packets = self.run_query(348, p)
        self.assert_rows_back(348, end, packets)

    def test_through_an_intermediate_relation(self):
        p = pi.ScanPlan()
        out_cols = [pi.ResultCol(k + 1, c.width, c.nullable, c.varlen) for k, c in enumerate(PLAN_COLS)]
        sender = p.send_result([(777, out_cols)], is_base=0)
        writer = p.send_result([(OID, PLAN_COLS)], out_relid=777, out_strg=pi.STRG_DRAM)
        p.task([sender], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([writer], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        end, packets = self.run_query(320, p)
        self.assert_rows_back(320, end, packets)


class RefusalTest(ScanTestCase):

    def refused(self, qid, plan):
        self.host.send_query(qid, plan)
        a = self.host.wait_end(qid, timeout=WAIT)
        self.assertEqual((a.kind, a.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), self.node.tail())

    def test_plans_the_node_cannot_run_are_refused_and_it_runs_on(self):
        def plan(edit=None, cols=PLAN_COLS, version=2, inputs=None):
            p = pi.ScanPlan()
            op = p.send_result(inputs or [(OID, cols)])
            if edit:
                edit(p, op)
            p.task([op], op_strg=pi.STRG_NETWORK, version=version)
            return p

        def hwpart(p, op):
            p.a.put(op + 80, 'B', 1)

        def three_tiles(p, op):
            p.edit_output(op, 40 + 9, 'B', 3)

        def zero_rows(p, op):
            p.edit_output(op, 40 + 4, 'I', 0)

        def big_scratch(p, op):
            p.a.put(op + 64, 'I', 2 << 20)

        def no_input(p, op):
            p.a.put(op + 40, 'H', 0)
            p.a.put(op + 68, 'H', 0)

        def foreign_column(p, op):
            # The operator's input descriptions name another relation.
            ip = p.a.get(op + 48, 'Q')[0] - p.a.obase
            p.a.put(ip, 'I', OID + 1)

        # Three more small tables: one operator reading four relations needs four READ accessors.
        for extra in (OID + 10, OID + 11, OID + 12):
            self.loader.load(extra, hc.Table([hc.IntegerColumn(4)], [(k,) for k in range(10)]), 10, VB_SIZE)
            self.loader.wait_response(extra, hc.RSP_LDD, timeout=WAIT)
        four = [(OID, PLAN_COLS)] + [(extra, [pi.ResultCol(1, 32)]) for extra in (OID + 10, OID + 11, OID + 12)]

        # A bloom-filter build (kind 16) in a version-2 task: a record the plan reader takes,
        # with an operator for version 1 only.
        bfb = pi.ScanPlan()
        bfb.task([bfb.op(pi.BFBUILD, inputs=[(OID, 1, pi.STRG_DRAM, pi.DIST_DISTRIBUTED)],
                         outputs=[(950, pi.STRG_DRAM, pi.DEST_RDBMS, pi.SCOPE_QUERY)])])
        # Strings into a DMEM relation, whose version-1 ring has no room for their lengths.
        dmem_strings = pi.ScanPlan()
        dmem_strings.task([dmem_strings.send_result([(OID, PLAN_COLS)], out_relid=779, out_strg=pi.STRG_DMEM)],
                          op_strg=pi.STRG_DMEM, version=1)
        cases = [('a kind with a null slot', bfb, 'of kind 16 has no operator for accessor version 2'),
                 ('hardware partitioning', plan(hwpart), 'asks for hardware partitioning'),
                 ('three output tiles', plan(three_tiles), 'has 3 tiles of 256 rows'),
                 ('tiles of 0 rows', plan(zero_rows), 'has 2 tiles of 0 rows'),
                 ('a scratch pad beyond the core', plan(big_scratch), 'the scratch pads of task'),
                 ('an input column of a relation the operator does not describe', plan(foreign_column),
                  'which is not among its inputs'),
                 ('four READ accessors in one task', plan(inputs=four), f'the reader of relation {OID + 12}'),
                 ('a version-1 send result without input', plan(no_input, version=1), 'has no input column'),
                 ('version-1 strings into a DMEM relation', dmem_strings,
                  'variable-length column 2 is not served by version 1')]
        for qid, (name, p, why) in enumerate(cases, start=400):
            with self.subTest(name):
                self.refused(qid, p)
                self.node.wait_log(f'Query {qid}: task 1 refused:', WAIT)
                line = [x for x in self.node.log().splitlines() if f'Query {qid}: task 1 refused:' in x][0]
                self.assertIn(why, line)
        # Still running: a good plan answers.
        good = pi.ScanPlan()
        good.task([good.send_result([(OID, PLAN_COLS)])], op_strg=pi.STRG_NETWORK)
        self.host.send_query(499, good)
        a = self.host.wait_end(499, timeout=WAIT)
        self.assertEqual((a.kind, a.oid), (pi.QD_END_QUERY, pi.STATUS_OK))


class TracingNode(v.Node):
    """A node started with trace options."""

    def __init__(self, node_id, extra, **kw):
        self.extra = list(extra)
        super().__init__(node_id, **kw)

    def _start(self):
        args = [self.binary, '-n', str(self.node_id), '-c', str(self.cores), '-p', str(self.mgmt_port),
                '-P', str(self.data_port), '-e', 'lo', '-H', str(self.heap_mib), '-N', str(self.nwheap_mib),
                '-l', self.log_path, '-q', v.LOG_VERBOSITY] + self.extra
        with open(self.stderr_path, 'ab') as err:
            self.proc = v.subprocess.Popen(args, stdin=v.subprocess.DEVNULL, stdout=err, stderr=err, cwd=self.dir)


def pairs(text):
    """A JSON document with every object as its list of (key, value) pairs, in order."""
    return json.loads(text, object_pairs_hook=list)


def keys(obj):
    return [k for k, _ in obj]


def get(obj, key):
    return dict(obj)[key]


QUERY_KEYS = ['query_id', 'fragment_id', 'execution_count', 'domain_id', 'node_id', 'num_tasks', 'num_cores', 'sdop',
              'qsetup_time(ns)', 'qexec_time(ns)', 'qcleanup_time(ns)', 'memory', 'tasks']
TASK_KEYS = ['task_id', 'task_time', 'task_start', 'task_end', 'is_in_nw', 'is_out_nw', 'ddop_flag', 'memory',
             'in_nw_wait_time', 'num_operators', 'operators', 'gangscheduling']
OP_KEYS = ['operator_id', 'operator_type', 'avg_compl_time', 'n_in_rels', 'in_relations', 'n_out_rels',
           'out_relations', 'total_cycles']


class TraceTest(ScanTestCase):
    """Profiles in the JSON trace: one file per query in a directory, or TPX lines in one file."""

    def start_node(self, node_id, **kw):
        self.trace_dir = tempfile.mkdtemp(prefix='vxl-trace-')
        self.addCleanup(shutil.rmtree, self.trace_dir, True)
        self.trace_file = os.path.join(self.trace_dir, 'trace')
        mode = self.id().split('.')[-1]
        if 'tpx' in mode:
            extra = ['--trace_file=' + self.trace_file, '--traceFormat=TPX']
            if 'without' not in mode:
                extra.append('--analyticsClusterId=ac-7')
        elif 'rotat' in mode:
            # A trace file already at the 1 MiB limit: the first traced query rotates it.
            with open(self.trace_file, 'w') as f:
                f.write('x' * (1 << 20))
            extra = ['--trace_file=' + self.trace_file, '--logRotationSize=1']
        else:
            extra = ['--traceDir=' + self.trace_dir]
        node = TracingNode(node_id, extra, **kw)
        self.nodes.append(node)
        return node

    def plan(self):
        # The first task runs nowhere (one domain of three nodes), the second here.
        p = pi.ScanPlan(ndpu=1)
        p.task([p.send_result([(OID, PLAN_COLS)], out_relid=901)], op_strg=pi.STRG_NETWORK,
               sdop=pi.SDOP_ALL_DPU_ONE_DOMAIN)
        p.task([p.send_result([(OID, PLAN_COLS)], out_relid=902)], op_strg=pi.STRG_NETWORK)
        return p

    def test_directory_mode_writes_one_document_per_query(self):
        end, packets = self.run_query(500, self.plan(), trace=1)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK))
        path = os.path.join(self.trace_dir, '_temp_500_0_1_0_1.json')
        self.node.wait_log('Produced profiling trace in JSON file', WAIT)
        with open(path) as f:
            doc = pairs(f.read())
        self.assertEqual(keys(doc), QUERY_KEYS)
        self.assertEqual((get(doc, 'query_id'), get(doc, 'num_tasks'), get(doc, 'node_id')), (500, 2, 1))
        tasks = get(doc, 'tasks')
        self.assertEqual(len(tasks), 2)
        for t in tasks:
            self.assertEqual(keys(t), TASK_KEYS)
        ran = [t for t in tasks if get(t, 'task_time') > 0]
        idle = [t for t in tasks if get(t, 'task_start') == 0]
        self.assertEqual(len(ran), 1)
        self.assertEqual(len(idle), 1)
        self.assertEqual((get(idle[0], 'task_time'), get(idle[0], 'task_end')), (0, 0))
        # The task this node did not run: its operator without accessors has no relation lists.
        idle_op = get(idle[0], 'operators')[0]
        self.assertEqual(keys(idle_op), ['operator_id', 'operator_type', 'avg_compl_time', 'n_in_rels', 'n_out_rels',
                                         'total_cycles'])
        self.assertEqual((get(idle_op, 'n_in_rels'), get(idle_op, 'n_out_rels')), (0, 0))
        op = get(ran[0], 'operators')[0]
        self.assertEqual(keys(op), OP_KEYS)
        self.assertEqual(get(op, 'operator_type'), pi.SENDRSLT)
        self.assertEqual(get(get(op, 'in_relations')[0], 'num'), len(self.rows))
        self.assertEqual(get(get(op, 'out_relations')[0], 'num'), len(self.rows))
        # A query without the trace flag writes nothing; every query's profile is in the log.
        self.run_query(501, self.plan())
        self.assertFalse(os.path.exists(os.path.join(self.trace_dir, '_temp_501_0_1_0_1.json')))
        self.node.wait_log(' Query Profile Stats End ', WAIT, 2)
        self.assertIn(' qid=501 fr_id=0  execution_count=1', self.node.log())

    def test_directory_mode_does_not_follow_a_planted_link(self):
        target = os.path.join(self.trace_dir, 'elsewhere')
        with open(target, 'w') as f:
            f.write('keep')
        os.symlink(target, os.path.join(self.trace_dir, '_temp_510_0_1_0_1.json'))
        end, _ = self.run_query(510, self.plan(), trace=1)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK))
        self.node.wait_log('Query 510 has been completed', WAIT)
        self.assertIn('Failed to create json file', self.node.log())
        with open(target) as f:
            self.assertEqual(f.read(), 'keep')

    def test_tpx_lines_in_the_trace_file(self):
        for qid in (520, 521):
            end, _ = self.run_query(qid, self.plan(), trace=1)
            self.assertEqual(end.oid, pi.STATUS_OK)
        self.node.wait_log('Profiling trace generated in tracing file', WAIT, 2)
        with open(self.trace_file) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 2)
        for qid, line in zip((520, 521), lines):
            outer = pairs(line)
            self.assertEqual(keys(outer), ['ts', 'nodeId', 'analtyicsClusterId', 'msg'])
            self.assertEqual((get(outer, 'nodeId'), get(outer, 'analtyicsClusterId')), (1, 'ac-7'))
            self.assertTrue(line.startswith('{"ts":'))
            doc = pairs(get(outer, 'msg'))
            self.assertEqual(get(doc, 'query_id'), qid)

    def test_tpx_line_without_a_cluster_id_has_no_cluster_id_key(self):
        end, _ = self.run_query(525, self.plan(), trace=1)
        self.assertEqual(end.oid, pi.STATUS_OK)
        self.node.wait_log('Profiling trace generated in tracing file', WAIT)
        with open(self.trace_file) as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 1)
        outer = pairs(lines[0])
        self.assertEqual(keys(outer), ['ts', 'nodeId', 'msg'])
        self.assertEqual(get(pairs(get(outer, 'msg')), 'query_id'), 525)

    def test_rotation_at_the_size_limit_keeps_every_older_file(self):
        # Rotated names of the next seconds already exist: rotation must not replace them.
        now = int(time.time())
        planted = {}
        for sec in range(now, now + 30):
            path = f'{self.trace_file}_{sec}.json'
            with open(path, 'w') as f:
                f.write(f'older {sec}')
            planted[path] = f'older {sec}'
        end, _ = self.run_query(530, self.plan(), trace=1)
        self.assertEqual(end.oid, pi.STATUS_OK)
        self.node.wait_log('Profiling trace generated in tracing file', WAIT)
        # The old file, with the document, went to a name of its own; the path starts afresh.
        self.host.listener.wait(lambda: os.path.getsize(self.trace_file) < (1 << 20), WAIT, 'the rotation')
        for path, text in planted.items():
            with open(path) as f:
                self.assertEqual(f.read(), text)
        rotated = [n for n in os.listdir(self.trace_dir) if n.startswith('trace_') and
                   os.path.join(self.trace_dir, n) not in planted]
        self.assertEqual(len(rotated), 1, rotated)
        with open(os.path.join(self.trace_dir, rotated[0])) as f:
            text = f.read()
        self.assertTrue(text.startswith('x' * 1000))
        self.assertIn('BEGIN: query 530\n', text)
        self.assertIn('END: query 530\n', text)
        # The next document goes to the fresh file.
        self.run_query(531, self.plan(), trace=1)
        self.node.wait_log('Profiling trace generated in tracing file', WAIT, 2)
        with open(self.trace_file) as f:
            fresh = f.read()
        self.assertTrue(fresh.startswith('BEGIN: query 531\n'), fresh[:100])
        self.assertEqual(len(pairs(fresh.split('\n', 1)[1].rsplit('END: query', 1)[0])), len(QUERY_KEYS))


class TraceStartupTest(nc.NodeCase):

    def test_a_trace_directory_that_is_no_directory_stops_start_up_with_34(self):
        binary = os.environ.get('VXLSERVER')
        if not binary:
            raise unittest.SkipTest('VXLSERVER is not set')
        d = tempfile.mkdtemp(prefix='vxl-trace-')
        self.addCleanup(shutil.rmtree, d, True)
        not_dir = os.path.join(d, 'file')
        open(not_dir, 'w').close()
        log = os.path.join(d, 'node.log')
        args = [binary, '-n', '1', '-c', '2', '-p', str(v.free_port(v.socket.SOCK_DGRAM)), '-P',
                str(v.free_port(v.socket.SOCK_STREAM)), '-e', 'lo', '-l', log, '--traceDir=' + not_dir]
        proc = v.subprocess.run(args, stdin=v.subprocess.DEVNULL, capture_output=True, timeout=WAIT, cwd=d)
        self.assertNotEqual(proc.returncode, 0)
        with open(log) as f:
            text = f.read()
        self.assertIn(f'Invalid directory path {not_dir} for json files: Not a directory', text)
        self.assertIn('Failed vxlmrt_bootstrap: 34', text)


if __name__ == '__main__':
    unittest.main()
