"""A query dropped in its set-up after it asked for its receiving relations frees them.

The exchange join (join_exchange_plans.py) on one node receives both its split sides over the
network. With one of its tables not loaded, the node refuses the query in its set-up, after the
receiving relations were made for it: the host hears ABORT_DONE, and each relation goes once,
with its query-data entry when the set-up did not get to it, with the query when it did. Both
tables missing in turn cover both: without the probe table the set-up takes neither relation,
without the build table one. A sound join runs after the refused ones.

Soft aborts sent right behind joins hit some of them in their set-up, some later, some after
their end; every join ends on the node. VXL_SETUP_DROP_ROUNDS sets their number (8 by default).

Environment: VXL_DUCKDB_DIR (oracle.py) for the sound join's answer; without DuckDB the test is
skipped, under CI=true it fails.

Under the sanitizer builds a leak or a double free fails the test when the node stops
(NodeCase reads its stderr).
"""

import os
import signal
import sys
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
import join_exchange_plans as jx

CORES = 2
WAIT = 60.0
STOP_BOUND = 20.0
REFUSAL = 'is neither loaded nor written by the query'
CLEANED = 'Done with query cleanup'
REFUSED_ROUNDS = 3
ABORT_ROUNDS = int(os.environ.get('VXL_SETUP_DROP_ROUNDS', '8'))


class SetupDropTest(qf.QueryCase):

    @classmethod
    def tables(cls):
        """The exchange join's tables (join_exchange_plans.py), whose join DuckDB answers."""
        return jx.tables()

    def rows(self):
        return {t.oid: t.rows for t in self.reference()[1]}

    def start(self, oids):
        """One node holding the tables of oids; returns the node, its query client and loader."""
        data, loaders = self.rows(), []

        def load(loader, _mine):
            loaders.append(loader)
            for oid in oids:
                self.load(loader, oid, data[oid])

        nodes, hosts = self.start_cluster(1, CORES, [[1]], load, WAIT)
        return nodes[0], hosts[0], loaders[0]

    def load(self, loader, oid, rows):
        qf.load_table(loader, oid, [(0, hc.Table(jx.LOAD_COLUMNS, rows))], jx.ROWS_PER_CHUNK, jx.VB_SIZE, WAIT)

    def check_sound(self, node, host, qid):
        host.send_query(qid, jx.exchange_join(1).image())
        end = host.wait_end(qid, timeout=WAIT)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
        got = [tuple(r) for pk in host.results(qid) for r in pk.rows]
        qf.assert_same_rows(self, got, self.ask(jx.sql(1, 1)), 'join')

    def stop(self, node):
        """A clean stop: the sanitizers report what is left when the node exits."""
        node.proc.send_signal(signal.SIGTERM)
        self.assertExits(node, STOP_BOUND)

    def refused_in_setup(self, missing, first_qid):
        loaded = [oid for oid in (jx.BUILD_OID, jx.PROBE_OID) if oid != missing]
        node, host, loader = self.start(loaded)
        image = jx.exchange_join(1).image()
        for i, qid in enumerate(range(first_qid, first_qid + REFUSED_ROUNDS)):
            host.send_query(qid, image)
            end = host.wait_end(qid, timeout=WAIT)
            self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR), node.tail())
            node.wait_log(REFUSAL, timeout=WAIT, count=i + 1)
        self.load(loader, missing, self.rows()[missing])
        self.check_sound(node, host, first_qid + REFUSED_ROUNDS)
        self.stop(node)

    def test_refused_before_it_takes_a_receiving_relation(self):
        self.refused_in_setup(jx.PROBE_OID, 8200)

    def test_refused_after_it_took_one_of_two(self):
        self.refused_in_setup(jx.BUILD_OID, 8300)

    def test_soft_abort_behind_query(self):
        node, host, _ = self.start([jx.BUILD_OID, jx.PROBE_OID])
        image = jx.exchange_join(1).image()
        for i in range(ABORT_ROUNDS):
            qid = 8400 + i
            host.send_query(qid, image)
            host.soft_abort(qid)
            node.wait_log(CLEANED, timeout=WAIT, count=i + 1)
        in_setup = node.log().count('freed by the entry')
        print(f'{ABORT_ROUNDS} soft aborts, {in_setup} receiving relations freed by their entries',
              file=sys.stderr)
        self.check_sound(node, host, 8400 + ABORT_ROUNDS)
        self.stop(node)


if __name__ == '__main__':
    unittest.main()
