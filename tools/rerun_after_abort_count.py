"""Counts, on three nodes, the runs a host gets refused when it withdraws a query on every node
(a soft abort) in some rounds and sends the next run of the same id at once; each run that every
node ends OK is compared with the join's rows. Not a test: a measurement run by hand, e.g.

  cd tests/query && PP=$(ls -d ../*/ | tr '\n' ':') VXLSERVER=../../build/release/src/server/vxlserver \
    PYTHONPATH=$PP:../../tools python3 -m unittest rerun_after_abort_count

Environment: ROUNDS (200), SEED (5), DELAYS (seconds between a run and its abort, one picked
each aborted round), WAIT (seconds a node may take to answer), LOUD (every log line), LOGDIR
(where the nodes' logs are copied at the end).
"""
import collections, os, random, re, sys, time, unittest

import join_exchange_plans as jx
import plan_image as pi
import query_fixture as qf
import visk

QID = 7400
ROUNDS = int(os.environ.get('ROUNDS', '200'))
QUIET = visk.log_verbosity(quiet=('QEXEC', 'DATA', 'SCHED', 'TIMER'))
OK = (pi.QD_END_QUERY, pi.STATUS_OK)


class Drive(jx.Partition0JoinCase):

    WAIT = float(os.environ.get("WAIT", "20"))

    def test_drive(self):
        try:
            self._drive()
        finally:
            import shutil
            if os.environ.get('LOGDIR'):
                for i, node in enumerate(self.cluster):
                    shutil.copy(node.log_path, os.path.join(os.environ['LOGDIR'], f'node{i+1}.log'))

    def _drive(self):
        self.start_nodes(3, cores=[8, 1, 1], log_verbosity=(None if os.environ.get('LOUD') else QUIET))
        want = self.join_rows(jx.PROBE_OID, jx.BUILD_OID)
        image = jx.exchange_join(3).image()
        rnd = random.Random(int(os.environ.get('SEED', '5')))
        oks = refused = wrong = answered_err = aborted = 0
        kinds = collections.Counter()
        for run in range(ROUNDS):
            withdraw = rnd.random() < 0.4
            for host in self.hosts:
                host.send_query(QID, image)
            if withdraw:
                aborted += 1
                time.sleep(rnd.choice([float(x) for x in os.environ.get('DELAYS', '0,0,0.001,0.005,0.02').split(',')]))
                for host in self.hosts:
                    host.soft_abort(QID)
                for host in self.hosts:
                    host.settle(0.05)
                    host.forget()
                continue
            ends, got = [], []
            for host in self.hosts:
                end = host.wait_end(QID, timeout=self.WAIT)
                ends.append((end.kind, end.oid))
                got += qf.host_rows(host, QID)
                host.forget()
            kinds[tuple(ends)] += 1
            if all(e == OK for e in ends):
                oks += 1
                if sorted(got) != sorted(want):
                    wrong += 1
                    print(f'WRONG run {run+1}', file=sys.stderr)
            else:
                refused += 1
                print(f'run {run+1}: {ends}', file=sys.stderr)
        print(f'aborted={aborted} ok={oks} notok={refused} wrong={wrong}', file=sys.stderr)
        for k, v in kinds.items():
            print(v, k, file=sys.stderr)
        for i, node in enumerate(self.cluster):
            lines = [l for l in node.log().splitlines() if 'refused' in l or 'ERROR' in l]
            c = collections.Counter(re.sub(r'^\S+ \d+ ', '', re.sub(r'\d+', 'N', l)) for l in lines)
            print(f'--- node {i+1}', file=sys.stderr)
            for l, n in c.most_common(12):
                print(n, l[:300], file=sys.stderr)


if __name__ == '__main__':
    unittest.main()
