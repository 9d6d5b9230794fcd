"""The one-way check of a folder's files, on query execution and its rooms, on the column store
and its rooms, on the control library and on small planted folders."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, 'tools', 'check_file_cycles.py')


def run(src, folder):
    r = subprocess.run([sys.executable, CHECK, src, folder], capture_output=True, text=True)
    return r.returncode, r.stdout


class FileCycles(unittest.TestCase):
    def test_the_query_execution_rooms_and_files_include_one_way(self):
        # Bottom up: query (what a query is: its plan, its object with the messages and records
        # of its task actors, its job, set-up and data actor), access (what reads and writes
        # tiles), access_v1 (the version-1 accessors on the same platform), task (the task object
        # that runs a plan task), ops (the operators a task runs). Inside access the master drives
        # the accessors, which reach it only through the context it hands them; inside query the
        # query object is below its query-data actor and the module that boots both; inside ops
        # the expression operator's parts share its records, not its header.
        src = os.path.join(ROOT, 'src')
        rooms = sorted(f for f in os.listdir(os.path.join(src, 'qexec'))
                       if os.path.isdir(os.path.join(src, 'qexec', f)))
        self.assertEqual(rooms, ['access', 'access_v1', 'ops', 'query', 'task'])
        loose = [f for f in os.listdir(os.path.join(src, 'qexec')) if f.endswith(('.h', '.cc'))]
        self.assertEqual(loose, [], 'every query-execution file lies in a room')
        code, out = run(src, 'qexec')
        self.assertEqual(code, 0, out)

    def test_the_column_store_rooms_and_files_include_one_way(self):
        # Bottom up: chunks, store (relations and the chunk writer), versions (the transaction
        # tables), reads (what queries read), actor (the data layer's actors and jobs). A relation
        # with its query metadata is made from reads; the transaction tables keep the snapshots
        # their readers read.
        src = os.path.join(ROOT, 'src')
        rooms = sorted(f for f in os.listdir(os.path.join(src, 'colstore'))
                       if os.path.isdir(os.path.join(src, 'colstore', f)))
        self.assertEqual(rooms, ['actor', 'chunks', 'reads', 'store', 'versions'])
        loose = [f for f in os.listdir(os.path.join(src, 'colstore')) if f.endswith(('.h', '.cc'))]
        self.assertEqual(loose, [], 'every column-store file lies in a room')
        code, out = run(src, 'colstore')
        self.assertEqual(code, 0, out)

    def test_the_control_library_includes_one_way(self):
        # The node's state the receive path and the cluster-manager link read lies below the
        # control thread that drives them both.
        code, out = run(os.path.join(ROOT, 'src'), 'control')
        self.assertEqual(code, 0, out)

    def test_table_cases(self):
        # (name, files {name: text} in src/f/, expected exit code, expected text in the output)
        cases = [
            ('a chain passes',
             {'a.h': '#include "f/b.h"\n', 'b.h': '#include "f/c.h"\n', 'c.h': ''}, 0, 'one way only'),
            ('a header and its own source are one unit',
             {'a.h': '', 'a.cc': '#include "f/a.h"\n#include "f/b.h"\n', 'b.h': ''}, 0, 'one way only'),
            ('a source calling back through the other header closes a circle',
             {'m.h': '#include "f/r.h"\n', 'm.cc': '#include "f/m.h"\n', 'r.h': '',
              'r.cc': '#include "f/r.h"\n#include "f/m.h"\n'}, 1, 'm -> r -> m'),
            ('a longer circle is named',
             {'a.cc': '#include "f/b.h"\n', 'b.h': '', 'b.cc': '#include "f/c.h"\n', 'c.h': '',
              'c.cc': '  #  include "f/a.h"\n', 'a.h': ''}, 1, 'a -> b -> c -> a'),
            ('includes of other folders do not count',
             {'a.h': '#include "g/b.h"\n', 'b.h': '#include "f/a.h"\n'}, 0, 'one way only'),
            ('rooms that depend one way pass',
             {'top.h': '#include "f/a/x.h"\n', 'a/x.h': '#include "f/b/y.h"\n',
              'a/x.cc': '#include "f/a/x.h"\n#include "f/b/z.h"\n', 'b/y.h': '', 'b/z.h': ''},
             0, 'one way only'),
            ('two rooms reaching each other close a circle, though their files do not',
             {'a/x.h': '', 'a/x.cc': '#include "f/b/y.h"\n', 'b/y.h': '',
              'b/z.cc': '#include "f/a/x.h"\n'}, 1, 'f: the rooms include each other in a circle: a -> b -> a'),
            ('a circle inside a room is named with the room',
             {'a/p.h': '#include "f/a/q.h"\n', 'a/q.h': '', 'a/q.cc': '#include "f/a/p.h"\n'},
             1, 'f/a: the files include each other in a circle: p -> q -> p'),
            ('a room deeper down is checked too',
             {'a/b/p.cc': '#include "f/a/b/q.h"\n', 'a/b/q.cc': '#include "f/a/b/p.h"\n',
              'a/b/p.h': '', 'a/b/q.h': ''}, 1, 'f/a/b: the files include each other in a circle'),
        ]
        for name, files, code, text in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                os.makedirs(os.path.join(tmp, 'f'))
                for fname, body in files.items():
                    os.makedirs(os.path.dirname(os.path.join(tmp, 'f', fname)), exist_ok=True)
                    with open(os.path.join(tmp, 'f', fname), 'w') as f:
                        f.write(body)
                got, out = run(tmp, 'f')
                self.assertEqual(got, code, out)
                self.assertIn(text, out)


if __name__ == '__main__':
    unittest.main()
