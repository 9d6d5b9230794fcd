"""tools/quickstart on its paths that CI's run of it does not take: an answer that is not DuckDB's
fails the run, and a run that is interrupted or stopped leaves no process and no file behind.

Each run gets its own TMPDIR (where the node's folder and the oracle's files go), which must be
empty afterwards, and a marker in its environment, which every process it starts inherits: no
process may carry it once the run has exited.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

HERE = os.path.dirname(os.path.abspath(__file__))
QUICKSTART = os.path.join(HERE, '..', '..', 'tools', 'quickstart')
WAIT = 120.0

# Runs the quick start with the SQL of one query changed, so that DuckDB's answer differs from
# the node's (argv: the script, the query's name, the text to replace, its replacement). t has
# 200,000 rows: v = 7 i mod 100,000 repeats, so that rows tie on v.
WRONG_SQL = '''
import dataclasses, importlib.machinery, sys
path, name, old, new = sys.argv[1:5]
qs = importlib.machinery.SourceFileLoader('quickstart', path).load_module()
queries = qs.wl.queries
qs.wl.queries = lambda: [dataclasses.replace(q, sql=q.sql.replace(old, new)) if q.name == name else q
                         for q in queries()]
sys.argv = [path, '--rows', '200000']
qs.main()
'''


def marked_processes(marker):
    """Ids of the processes whose environment holds the marker."""
    found = []
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            with open(f'/proc/{pid}/environ', 'rb') as f:
                if marker in f.read():
                    found.append(int(pid))
        except OSError:
            pass    # gone, or not ours to read
    return found


class QuickstartTest(unittest.TestCase):

    def start(self, args):
        self.tmp = tempfile.mkdtemp(prefix='vxl-quickstart-test-')
        self.marker = f'VXL_QUICKSTART_TEST={uuid.uuid4()}'
        env = dict(os.environ, TMPDIR=self.tmp, CI='true')
        env.update([self.marker.split('=', 1)])
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.addCleanup(self.cleanup, proc, self.tmp, self.marker)
        return proc

    @staticmethod
    def cleanup(proc, tmp, marker):
        if proc.poll() is None:
            proc.kill()
        proc.communicate()
        for pid in marked_processes(marker.encode()):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(tmp, ignore_errors=True)

    def assertNothingLeft(self):
        deadline = time.monotonic() + 5
        while marked_processes(self.marker.encode()) and time.monotonic() < deadline:
            time.sleep(0.1)
        left = marked_processes(self.marker.encode())
        self.assertEqual(left, [], [open(f'/proc/{p}/cmdline').read() for p in left if os.path.exists(f'/proc/{p}')])
        self.assertEqual(os.listdir(self.tmp), [])

    def test_an_answer_not_duckdbs_fails_the_run(self):
        cases = [('filter_count', 'v < 5000', 'v < 5001'),    # a count one more
                 ('top_k', 'ORDER BY v DESC, a', 'ORDER BY v DESC, a DESC')]   # rows of equal v, in the other order
        for name, old, new in cases:
            with self.subTest(query=name):
                proc = self.start([sys.executable, '-c', WRONG_SQL, QUICKSTART, name, old, new])
                out, err = proc.communicate(timeout=WAIT)
                self.assertEqual(proc.returncode, 1, out + err)
                self.assertIn("quickstart: FAILED: ", err)
                self.assertIn("answer is not DuckDB's", err)
                self.assertNotIn('answers equal', out)
                self.assertNothingLeft()

    def test_a_run_stopped_midway_leaves_nothing_running(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                # Rows enough that the run is still loading when the signal comes.
                proc = self.start([sys.executable, QUICKSTART, '--rows', '2000000'])
                line = proc.stdout.readline()
                while line and not line.startswith('node 1:'):
                    line = proc.stdout.readline()
                if not line:
                    self.fail(f'the run ended before it started the node:\n{proc.communicate()[1]}')
                proc.send_signal(sig)
                out, err = proc.communicate(timeout=WAIT)
                self.assertEqual(proc.returncode, 128 + sig, out + err)
                self.assertIn('the node and DuckDB are stopped', err)
                self.assertNotIn('answers equal', out)
                self.assertNothingLeft()


if __name__ == '__main__':
    unittest.main()
