"""The include check of the library order, on the real tree and on small planted trees."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, 'tools', 'check_layers.py')


def run(src, build=None):
    args = [sys.executable, CHECK, src] + ([build] if build else [])
    r = subprocess.run(args, capture_output=True, text=True)
    return r.returncode, r.stdout


class LayerCheck(unittest.TestCase):
    def test_the_tree_includes_only_downwards(self):
        # With the build, the libraries' symbols are checked too.
        code, out = run(os.path.join(ROOT, 'src'), os.environ.get('VXL_BUILD_DIR'))
        self.assertEqual(code, 0, out)

    def test_an_archive_that_uses_a_symbol_from_above_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, 'src')
            os.makedirs(os.path.join(src, 'base'))
            os.makedirs(os.path.join(src, 'util'))
            with open(os.path.join(src, 'layers.txt'), 'w') as f:
                f.write('base\nutil\n')
            units = {'base': 'int up(); int down() { return 1; } int call() { return up(); }\n',
                     'util': 'int down(); int up() { return down(); }\n'}
            for layer, text in units.items():
                out_dir = os.path.join(tmp, 'build', 'src', layer)
                os.makedirs(out_dir)
                unit = os.path.join(out_dir, layer + '.cc')
                with open(unit, 'w') as f:
                    f.write(text)
                subprocess.run(['c++', '-c', unit, '-o', unit + '.o'], check=True)
                subprocess.run(['ar', 'rcs', os.path.join(out_dir, f'libvxl_{layer}.a'), unit + '.o'],
                               check=True)
            code, out = run(src, os.path.join(tmp, 'build'))
            self.assertEqual(code, 1, out)
            self.assertIn('libvxl_base.a uses _Z2upv, defined only in libvxl_util.a above it', out)
            self.assertNotIn('libvxl_util.a uses', out)

    def test_an_upward_include_planted_in_a_copy_fails(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, 'src')
            shutil.copytree(os.path.join(ROOT, 'src'), src)
            planted = os.path.join(src, 'runtime', 'planted.cc')
            with open(planted, 'w') as f:
                f.write('#include "runtime/actors.h"\n#include "qexec/query/query_exec_module.h"\n')
            code, out = run(src)
            self.assertEqual(code, 1, out)
            self.assertIn('src/runtime/planted.cc:2: runtime includes "qexec/...", a library above it',
                          out)
            self.assertEqual(out.count('planted.cc'), 1, out)

    def test_table_cases(self):
        # (layers, files {path: text}, expected exit code, expected text in the output)
        cases = [
            ('same library and the ones below pass',
             'base\nutil\n', {'util/a.h': '#include "util/b.h"\n#include "base/c.h"\n'}, 0, 'every include'),
            ('one step up fails',
             'base\nutil\n', {'base/a.h': '#include "util/b.h"\n'}, 1, 'src/base/a.h:1'),
            ('system and unknown-folder includes are not libraries',
             'base\n', {'base/a.cc': '#include <vector>\n#include "gtest/gtest.h"\n'}, 0, 'every include'),
            ('indented and spaced directives count',
             'base\nutil\n', {'base/a.cc': '  #  include "util/x.h"\n'}, 1, 'src/base/a.cc:1'),
            ('a folder outside the table fails',
             'base\n', {'base/a.h': '', 'extra/b.h': ''}, 1, 'src/extra: a library folder missing'),
            ('comments and descriptions in the table are ignored',
             '# the order\nbase   bottom\nutil   above it\n', {'util/a.h': '#include "base/b.h"\n'}, 0,
             'every include'),
        ]
        for name, layers, files, code, text in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                src = os.path.join(tmp, 'src')
                os.makedirs(src)
                with open(os.path.join(src, 'layers.txt'), 'w') as f:
                    f.write(layers)
                for path, body in files.items():
                    os.makedirs(os.path.dirname(os.path.join(src, path)), exist_ok=True)
                    with open(os.path.join(src, path), 'w') as f:
                        f.write(body)
                got, out = run(src)
                self.assertEqual(got, code, out)
                self.assertIn(text, out)


if __name__ == '__main__':
    unittest.main()
