"""Every expression kernel family through real plans on real nodes, checked against DuckDB.

The table of e2e_table.py (every value kind a tile holds, NULLs everywhere but the row id; three
partitions of two chunks) is loaded into a node and, as table t, into DuckDB (oracle.py). The
cases come from every module e2e_cases_*.py beside this file (their list CASES of
e2e_case.Case). Each case runs as
  a projection: scan -> EXPR (id, the tree) -> SENDRSLT, every row compared by id with
    SELECT id, <sql> FROM t (or the case's model of the row);
  a filter: BVFLT (the tree) -> SENDRSLT of the ids it selected, compared with
    SELECT id FROM t WHERE <sql> (or the rows the model selects).
The node logs one line per kernel its expression operator chooses ([DEBUG_EXPR] kernel <family>
<axes>, QEXEC at its debug severity, which test nodes log); the test reads the lines of each
case's query and reports, per family, the expressions that reached it and whether all of them
were equal. Every family of the operator's lookup table (src/qexec/ops/expression_lookup.cc)
and every helper family it finds by name (expression_kernels.cc) must be reached; the BUILT
families outside them are listed with the reason no plan reaches them.

Runs: a node of 4 worker cores (each case alone: its own answer and its own families), then
the same cases batched (many trees a plan) on a node of 1 core and on a cluster of three nodes
on loopback, each holding one partition, whose partial results gather on logical node 1 as a
network relation before they go to the host. Every run must give the same rows.

Environment: VXL_E2E_EXPR_CASES (a regular expression: run only the cases whose name it
finds); VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it fails.
"""

import os
import re
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
import plan_image as pi  # noqa: E402
import query_fixture as qf  # noqa: E402
import e2e_table as et  # noqa: E402
from kernel_log import kernel_choices  # noqa: E402
from expression_plans import discover, filter_plan, node_value, oracle_kind, output_tree, projection_plan, same  # noqa: E402

WAIT = 120.0
BATCH = 16              # trees a batched plan computes
SRC = os.path.join(HERE, '..', '..', 'src')
# The case modules the whole test consists of; each must be there.
CASE_MODULES = ('e2e_cases_numbers', 'e2e_cases_dates', 'e2e_cases_strings', 'e2e_cases_predicates')
# BUILT expression families outside the operator's lookup table, and why no plan reaches them.
NOT_IN_TABLE = {
    'binary_math': 'no operator looks it up',
    'like_noescape': 'its one caller, the unselected filter, is not in the operator table',
}


def operator_families():
    """The families the expression operator looks up: those of its lookup table, and the helpers
    it finds by name (rescaling, NULL propagation, the copy of a passed-through column)."""
    ops = os.path.join(SRC, 'qexec', 'ops')
    with open(os.path.join(ops, 'expression_lookup.cc')) as f:
        table = set(re.findall(r'^\s*Row\(K\(\w+\), \w+, FAM\((\w+)\)', f.read(), re.M))
    with open(os.path.join(ops, 'expression_kernels.cc')) as f:
        helpers = set(re.findall(r'VXLMPR_FID_([a-z]\w*)', f.read()))
    return sorted(table | helpers)


def built_families():
    with open(os.path.join(SRC, 'kernel_framework', 'kernel_families.h')) as f:
        return set(re.findall(r'VXLMPR_FAMILY\((\w+), BUILT\)', f.read()))


# ------------------------------------------------------------ the answers --

class Expected:
    """Every case's expected answer: per row id the value (projections), or the sorted ids
    selected (filters); DuckDB's (oracle, with table t) or the case's model's."""

    def __init__(self, oracle):
        start = time.monotonic()
        self.cases, self.modules = discover()
        self.rows = [r for part in et.make_rows() for r in part]
        self.oracle = oracle
        self.want, self.errors = {}, {}
        sql_proj = [c for c in self.cases if c.sql is not None and not c.filter]
        for k in range(0, len(sql_proj), 32):
            self._ask_projections(sql_proj[k:k + 32])
        for c in self.cases:
            if c.filter and c.sql is not None:
                self._ask(c, f'SELECT id FROM t WHERE {c.sql} ORDER BY id', ['int'], lambda rows: [r[0] for r in rows])
            elif c.model is not None:
                try:
                    if c.filter:
                        self.want[c.name] = [r['id'] for r in self.rows if c.model(r)]
                    else:
                        self.want[c.name] = {r['id']: c.model(r) for r in self.rows}
                except Exception as e:  # noqa: BLE001 -- a model that fails is that case's failure
                    self.errors[c.name] = f'model: {type(e).__name__}: {e}'
        print(f'{self.oracle.name}: {len(self.cases)} cases from {", ".join(self.modules) or "no module"}, '
              f'{len(self.rows)} rows, answers in {time.monotonic() - start:.1f} s', flush=True)

    def _ask(self, c, sql, kinds, take):
        try:
            self.want[c.name] = take(self.oracle.run(sql, kinds)[0])
        except Exception as e:  # noqa: BLE001 -- DuckDB's refusal is the case's failure
            self.errors[c.name] = f'DuckDB: {e}'

    def _ask_projections(self, cases):
        """One query for several cases; alone each when it fails."""
        sql = 'SELECT id, ' + ', '.join(f'({c.sql})' for c in cases) + ' FROM t ORDER BY id'
        kinds = ['int'] + [oracle_kind(c.tree.enc) for c in cases]
        try:
            rows = self.oracle.run(sql, kinds)[0]
        except Exception:  # noqa: BLE001
            if len(cases) == 1:
                c = cases[0]
                self._ask(c, f'SELECT id, ({c.sql}) FROM t ORDER BY id', kinds,
                          lambda rows: {r[0]: r[1] for r in rows})
                return
            for c in cases:
                self._ask_projections([c])
            return
        for k, c in enumerate(cases):
            self.want[c.name] = {r[0]: r[k + 1] for r in rows}


# ------------------------------------------------------------------- test --

class Outcome:
    """What one run made of a case: equal or the first differences, and the families."""

    def __init__(self, equal, detail='', families=()):
        self.equal, self.detail, self.families = equal, detail, tuple(families)


class ExpressionsEndToEndTest(qf.QueryCase):
    WAIT = WAIT
    FIRST_QID = 1000
    _expected = None

    @classmethod
    def tables(cls):
        """t: partition k of e2e_table's rows is partition k of one node, or node k's only one."""
        rows = [r for part in et.make_rows() for r in part]
        loaded = et.loader_table(rows)
        split = qf.by_partition(lambda r: r[0] // et.ROWS_PER_PART, {1: [list(range(et.PARTS))],
                                                                       3: [[k] for k in range(et.PARTS)]})
        return [qf.Table('t', et.OID, loaded.columns, et.ORACLE_COLUMNS, loaded.rows, sql_rows=et.oracle_rows(rows),
                         split=split, rows_per_chunk=et.ROWS_PER_CHUNK, vb_size=et.VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.log_at = {}

    def expected(self):
        """Made once for the class."""
        cls = type(self)
        if cls._expected is None:
            cls._expected = Expected(self.reference()[0])
        return cls._expected

    # ---- nodes ----

    def start_run(self, count, cores):
        # The nodes' default log list holds the QEXEC debug lines of the kernel choices.
        self.start_nodes(count, cores=cores, nwheap_mib=256)
        for node in self.cluster:
            self.log_at[node.node_id] = len(node.log().encode())

    def new_log(self):
        """The log text every node wrote since the last call."""
        out = []
        for node in self.cluster:
            with open(node.log_path, 'rb') as f:
                f.seek(self.log_at[node.node_id])
                text = f.read()
            self.log_at[node.node_id] += len(text)
            out.append(text.decode('utf-8', 'replace'))
        return '\n'.join(out)

    def run_case_plan(self, plan):
        """Sends the plan to every node; (the status bits or None when refused, the rows with
        the refusal's reason, the log lines of the query)."""
        self.qid += 1
        image = plan.image()
        for host in self.hosts:
            host.send_query(self.qid, image)
        statuses, reasons = [], []
        for host, node in zip(self.hosts, self.cluster):
            end = host.wait_end(self.qid, timeout=WAIT)
            if end.kind == pi.QD_END_QUERY:
                statuses.append(end.oid)
            else:
                reasons.append(f'node {node.node_id}: answer kind {end.kind} reason {end.oid}')
        rows = [r for host in self.hosts for pk in host.results(self.qid) for r in pk.rows]
        status = None if reasons else (statuses[0] if len(set(statuses)) == 1 else tuple(statuses))
        return status, rows, reasons, self.new_log()

    def errors_of(self, log):
        return [line for line in log.splitlines() if '[ERROR]' in line or '"ERROR"' in line][-5:]

    # ---- one case, a batch ----

    def check_projections(self, cases):
        """Runs the cases' trees in one plan; an Outcome per case."""
        data = self.expected()
        trees = [output_tree(c) for c in cases]
        status, rows, reasons, log = self.run_case_plan(projection_plan(trees, ndpu=len(self.cluster)))
        fams = kernel_choices(log)
        want_status = [pi.STATUS_OK | (c.status or 0) for c in cases]
        if status is None or status != (want_status[0] if len(set(want_status)) == 1 else None):
            why = reasons or [f'status {status}, expected {want_status}'] + self.errors_of(log)
            return [Outcome(False, '; '.join(map(str, why)), fams) for _ in cases]
        by_id = {}
        for r in rows:
            by_id.setdefault(r[0], []).append(r)
        out = []
        for k, (c, t) in enumerate(zip(cases, trees)):
            if c.name in data.errors:
                out.append(Outcome(False, data.errors[c.name], fams))
                continue
            want = data.want[c.name]
            bad = []
            if sorted(by_id) != sorted(want) or any(len(x) != 1 for x in by_id.values()):
                bad.append(f'{len(rows)} rows for {len(want)} ids')
            else:
                for rid in sorted(want):
                    got = node_value(by_id[rid][0][k + 1], t.enc)
                    if not same(got, want[rid], t.enc):
                        bad.append(f'id {rid}: {got!r} != {want[rid]!r}')
                        if len(bad) >= 3:
                            break
            out.append(Outcome(not bad, '; '.join(bad), fams))
        return out

    def check_filter(self, c):
        data = self.expected()
        status, rows, reasons, log = self.run_case_plan(filter_plan(c.tree, ndpu=len(self.cluster)))
        fams = kernel_choices(log)
        if status != pi.STATUS_OK | (c.status or 0):
            return Outcome(False, '; '.join(reasons or [f'status {status}'] + self.errors_of(log)), fams)
        if c.name in data.errors:
            return Outcome(False, data.errors[c.name], fams)
        got = sorted(r[0] for r in rows)
        want = data.want[c.name]
        if got != want:
            extra, missing = sorted(set(got) - set(want))[:5], sorted(set(want) - set(got))[:5]
            return Outcome(False, f'{len(got)} ids selected, expected {len(want)}; extra {extra} missing {missing}',
                           fams)
        return Outcome(True, '', fams)

    def run_all(self, solo):
        """Every case: alone (solo) or projections batched; {name: Outcome}."""
        data = self.expected()
        res = {}
        proj = [c for c in data.cases if not c.filter]
        for c in data.cases:
            if c.filter:
                res[c.name] = self.check_filter(c)
        if solo:
            for c in proj:
                res[c.name] = self.check_projections([c])[0]
            return res
        # Batches of cases of one expected status; a batch with a failure is run again case by
        # case, so that one case does not hide the others.
        groups = {}
        for c in proj:
            groups.setdefault(c.status or 0, []).append(c)
        for group in groups.values():
            for k in range(0, len(group), BATCH):
                batch = group[k:k + BATCH]
                outs = self.check_projections(batch)
                if len(batch) > 1 and not all(o.equal for o in outs):
                    outs = [self.check_projections([c])[0] for c in batch]
                res.update({c.name: o for c, o in zip(batch, outs)})
        return res

    # ---- the test ----

    def test_every_case_on_4_and_1_cores_and_on_three_nodes(self):
        data = self.expected()
        if not data.cases:
            self.skipTest('no case module')
        runs = {}
        for label, count, cores, solo in (('-c 4', 1, 4, True), ('-c 1', 1, 1, False), ('3 nodes', 3, 4, False)):
            start = time.monotonic()
            self.start_run(count, cores)
            runs[label] = self.run_all(solo)
            for node in list(self.cluster):
                node.kill()
            bad = sum(not o.equal for o in runs[label].values())
            print(f'run {label}: {len(runs[label])} cases, {bad} not equal, {time.monotonic() - start:.1f} s',
                  flush=True)
        self.report(data, runs)

    def report(self, data, runs):
        first = runs['-c 4']
        # Differences from DuckDB, one line each.
        models = [c for c in data.cases if c.model is not None]
        if models:
            print('\nsemantic differences from DuckDB (checked against a Python model):')
            w = max(len(c.name) for c in models)
            for c in models:
                print(f'  {c.name:<{w}}  {c.diff}')
        # Per family: the expressions that reached it, all equal or not.
        reach = {}
        for c in data.cases:
            for fam in {f for f, _ in first[c.name].families}:
                reach.setdefault(fam, []).append(c)
        table = operator_families()
        print('\nkernel families of the expression operator reached through real plans:')
        for fam in sorted(set(table) | set(reach)):
            cs = reach.get(fam, [])
            eq = all(first[c.name].equal for c in cs)
            print(f'  {fam:<32} {len(cs):4d} expressions  ' + ('all equal' if cs and eq else
                                                               'NOT all equal' if cs else 'not reached'))
        missing = [f for f in table if f not in reach]
        print('\nBUILT families no plan reaches:')
        for fam, why in NOT_IN_TABLE.items():
            print(f'  {fam}: {why}')
        # Cases that declared their families.
        wrong_family = [f'{c.name}: expected {sorted(set(c.families) - {f for f, _ in first[c.name].families})}'
                        for c in data.cases if set(c.families) - {f for f, _ in first[c.name].families}]
        failures = []
        for label, res in runs.items():
            for c in data.cases:
                o = res[c.name]
                if not o.equal:
                    failures.append(f'{label} {c.name} [{c.module}]: {o.detail}')
        # A run of some cases only (VXL_E2E_EXPR_CASES) need not reach every family.
        complete = not os.environ.get('VXL_E2E_EXPR_CASES')
        self.assertEqual([m for m in CASE_MODULES if m not in data.modules], [])
        if missing:
            print(f'\nfamilies of the operator table no case reached: {", ".join(missing)}')
        for line in failures:
            print('FAIL', line)
        self.assertEqual(failures, [])
        self.assertEqual(wrong_family, [])
        if complete:
            self.assertEqual(missing, [])

    def test_the_lists_of_families_agree_with_the_sources(self):
        """The families the report says no plan reaches are BUILT and not among the operator's;
        every family of the operator is BUILT."""
        table, built = set(operator_families()), built_families()
        self.assertTrue(table)
        self.assertEqual(sorted(table - built), [])
        for fam in NOT_IN_TABLE:
            self.assertIn(fam, built)
            self.assertNotIn(fam, table)


if __name__ == '__main__':
    unittest.main()
