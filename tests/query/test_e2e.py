"""Queries end to end on a real node, checked against a reference database.

The test plays the host database: it generates two tables, loads them into a node over the data
port (host_client.py), sends hand-written plans (plan_image.py) for representative queries,
decodes the result rows from the node's RESULTS packets and compares them with what the
reference database (oracle.py: DuckDB, or SQLite outside CI) answers to the same SQL over the
same rows: as multisets, or as ordered lists where the query orders its rows; decimals exactly
(scaled integers), NULLs as NULLs; every query must end with END_QUERY_CMD status OK.

Tables (e2e_plans.py, which also holds the plans and the queries):
  t(a INTEGER, g INTEGER, v BIGINT, d DECIMAL(12,2) with NULLs, s VARCHAR with NULLs and empty
    strings, dt DATE): E2E_ROWS rows (default 1,000,000) in NPARTS partitions of chunks of
    ROWS_PER_CHUNK rows; row i lies in partition g mod NPARTS;
  t0: the same columns and no row at all;
  u(g INTEGER, name VARCHAR, w INTEGER): one row per group value of t and rows that match none,
    in the same NPARTS partitions by g mod NPARTS; name is loaded as padded strings (a slot of
    MAXNAME bytes and a 2-byte length a row), with NULLs, empty strings and names of the whole
    slot width.

Run parameters (environment): VXL_E2E_ROWS (rows of t), VXL_E2E_CORES (worker-core counts of
the node, one node after the other; default "1,4": both must give the same answers).
"""

import collections
import gc
import os
import time
import unittest

import host_client as hc
import plan_image as pi
import oracle as orc
import node_cases as nc
from e2e_plans import (OID_T, OID_T0, OID_U, QUERIES, T_COLUMNS, T_LOAD, U_COLUMNS, U_LOAD,
                       Unavailable, for_oracle_rows, load_packets, make_t, make_u, normalised, normalised_rows,
                       plan_filter_count, plan_two_node_count, plan_two_node_top_k)
from oracle import row_counts, same_counts

ROWS = int(os.environ.get('VXL_E2E_ROWS', '1000000'))
CORE_COUNTS = [int(c) for c in os.environ.get('VXL_E2E_CORES', '1,4').split(',')]
WAIT = 300.0            # generous: a loaded 2-core machine and a sanitizer build


# -------------------------------------------------------------------- test --

class Data:
    """Generated once per run: the rows, their load packets and the oracle's answers."""

    _made = None

    @classmethod
    def get(cls):
        if cls._made is None:
            cls._made = cls()
        return cls._made

    def __init__(self):
        start = time.monotonic()
        self.t = make_t(ROWS)
        self.u = make_u()
        self.packets = {OID_T: load_packets(OID_T, T_LOAD, self.t), OID_U: load_packets(OID_U, U_LOAD, self.u)}
        self.oracle = orc.open_oracle()
        print(f'oracle: {self.oracle.name}', flush=True)
        self.oracle.load('t', T_COLUMNS, for_oracle_rows(self.t))
        self.oracle.load('t0', T_COLUMNS, [])
        self.oracle.load('u', U_COLUMNS, self.u)
        self.want = {}
        self.want_counts = {}
        for q in QUERIES:
            for table in ('t', 't0'):
                self.want[q.name, table] = self.oracle.run(q.sql.format(t=table), q.kinds)[0]
        print(f'data: t {len(self.t)} rows, u {len(self.u)} rows, made in {time.monotonic() - start:.1f} s',
              flush=True)

    def counts(self, key):
        """row_counts of the oracle's answer, counted once for every core count."""
        if key not in self.want_counts:
            self.want_counts[key] = row_counts(self.want[key])
        return self.want_counts[key]


class EndToEndTest(nc.NodeCase):

    def start(self, cores):
        self.start_joined(cores, nwheap_mib=2048)

    def load(self, oid, parts):
        self.loader.begin_load(oid)
        for _pid, packets in parts:
            for packet in packets:
                self.loader.send(packet)
        self.loader.end_load(oid)
        self.loader.wait_response(oid, hc.RSP_LDD, timeout=WAIT)

    def run_plan(self, qid, plan):
        self.host.send_query(qid, plan)
        end = self.host.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        packets = self.host.results(qid)
        self.assertTrue(all(p.when <= end.when for p in packets))
        return packets

    def bit_column_outside_the_filter_is_refused(self, qid):
        """A reader told to gather by a column past the filter's one bit column refuses the plan
        (before, it read past the writer's column record); the node runs on."""
        try:
            plan = plan_filter_count(OID_T)
        except Unavailable:
            return
        part = plan.ops[-1]
        for rc in [plan.a.get(plan.a.get(part + 72, 'Q')[0] - plan.a.obase, 'Q')[0] - plan.a.obase]:
            plan.a.put(rc + 140, 'I', 100)
        ip = plan.a.get(part + 48, 'Q')[0] - plan.a.obase
        block = plan.a.get(ip + 8, 'Q')[0] - plan.a.obase
        plan.a.put(block + 140, 'I', 100)
        self.host.send_query(qid, plan)
        end = self.host.wait_end(qid, timeout=WAIT)
        self.assert_refused(end)
        self.assertIn('gathers by column 100 of a one-column bit relation', self.node.log())
        got = self.run_plan(qid + 1, plan_filter_count(OID_T))
        self.assertEqual([normalised(r, ['int']) for p in got for r in p.rows],
                         Data.get().want['filter_count', 't'])

    def test_queries_against_the_oracle(self):
        data = Data.get()
        answers = {}
        for cores in CORE_COUNTS:
            with self.subTest(cores=cores):
                self.start(cores)
                start = time.monotonic()
                self.load(OID_T, data.packets[OID_T])
                self.load(OID_T0, [])
                self.load(OID_U, data.packets[OID_U])
                print(f'node -c {cores}: loaded in {time.monotonic() - start:.1f} s', flush=True)
                qid = 600
                for q in QUERIES:
                    for table, oid in (('t', OID_T), ('t0', OID_T0)):
                        try:
                            plan = q.plan(oid)
                        except Unavailable as e:
                            if table == 't':
                                print(f'query {q.name}: not run ({e})', flush=True)
                            continue
                        qid += 1
                        with self.subTest(query=q.name, table=table, cores=cores):
                            got = normalised_rows(q.collect(self, self.run_plan(qid, plan)), q.kinds)
                            want = data.want[q.name, table]
                            counts = row_counts(got)
                            if q.ordered:
                                self.assertEqual(got, want)
                            elif not same_counts(counts, data.counts((q.name, table))):
                                self.assertEqual(collections.Counter(got), collections.Counter(want))
                            answers.setdefault((q.name, table), []).append(counts)
                            print(f'query {q.name}{"" if table == "t" else " (empty t)"}: {len(got)} rows, equal',
                                  flush=True)
                self.bit_column_outside_the_filter_is_refused(qid + 1)
                for node in self.nodes:
                    node.kill()
        # Every core count gave the same answers (the oracle's, so this holds by the asserts;
        # it is checked again for the queries whose result order is the node's own).
        for key, runs in answers.items():
            self.assertTrue(all(same_counts(r, runs[0]) for r in runs[1:]), key)


class TwoNodeTest(nc.NodeCase):
    """Two real nodes of 4 worker cores, logical nodes 1 and 2, each loaded with half of t
    (partitions 0 and 1 on node 1, 2 and 3 on node 2, there numbered 0 and 1)."""

    def test_count_and_top_k_on_two_nodes(self):
        data = Data.get()

        def load(loader, k):
            loader.begin_load(OID_T)
            for pid, packets in data.packets[OID_T][2 * k:2 * k + 2]:
                for packet in packets:
                    loader.send(hc.patched(packet, 16, '<Q', pid - 2 * k))
            loader.end_load(OID_T)
            loader.wait_response(OID_T, hc.RSP_LDD, timeout=WAIT)

        # Queries follow at once: a node knows its logical id when it acknowledges the peer list.
        nodes, hosts = self.start_cluster(2, 4, range(2), load, WAIT, node_kw={'nwheap_mib': 2048})
        cases = [('two_node_count', 'SELECT count(*) FROM {t} WHERE v < 5000', ['int'],
                  lambda: plan_two_node_count(OID_T, True)),
                 ('two_node_count_sum', 'SELECT count(*), sum(v) FROM {t}', ['int', 'int'],
                  lambda: plan_two_node_count(OID_T, False)),
                 # Ordered: the final stage's local merge sorts what both nodes' cores kept.
                 ('two_node_top_k', 'SELECT a, v FROM {t} ORDER BY v DESC, a LIMIT 10', ['int', 'int'],
                  lambda: plan_two_node_top_k(OID_T))]
        for qid, (name, sql, kinds, plan_of) in enumerate(cases, start=700):
            try:
                plan = plan_of().image()
            except Unavailable as e:
                print(f'query {name}: not run ({e})', flush=True)
                continue
            with self.subTest(query=name):
                for host in hosts:
                    host.send_query(qid, plan)
                for host, node in zip(hosts, nodes):
                    end = host.wait_end(qid, timeout=WAIT)
                    self.assertEqual((end.kind, end.oid, end.dop), (pi.QD_END_QUERY, pi.STATUS_OK, 2), node.tail())
                got = [normalised(r, kinds) for host in hosts for p in host.results(qid) for r in p.rows]
                want = data.oracle.run(sql.format(t='t'), kinds)[0]
                self.assertEqual(got, want)
                print(f'query {name}: {len(got)} rows, equal', flush=True)


def setUpModule():
    # The run makes tens of millions of row tuples and keeps millions alive (the tables, the
    # answers, their counts): the cyclic collector would walk each new one and, at each of its
    # full passes, all that live. None of them is in a cycle; reference counting frees them.
    gc.disable()


def tearDownModule():
    gc.freeze()     # what the run made stays out of the collector's passes after it
    gc.enable()
    if Data._made is not None:
        Data._made.oracle.close()


if __name__ == '__main__':
    unittest.main()
