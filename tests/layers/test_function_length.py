"""The function length check, on the real tree and on small planted files."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CHECK = os.path.join(ROOT, 'tools', 'check_function_length.py')


def run(src, *extra):
    r = subprocess.run([sys.executable, CHECK, src] + list(extra), capture_output=True, text=True)
    return r.returncode, r.stdout


def body(lines, filler='  x++;'):
    return '\n'.join([filler] * lines)


class FunctionLengthCheck(unittest.TestCase):
    def plant(self, files, *args):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, 'src')
            for name, text in files.items():
                path = os.path.join(src, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, 'w') as f:
                    f.write(text)
            return run(src, *args)

    def test_the_tree_has_no_long_function_without_its_reason(self):
        code, out = run(os.path.join(ROOT, 'src'))
        self.assertEqual(code, 0, out)

    def test_lengths_run_from_the_signature_to_the_closing_brace(self):
        # 2 signature lines + 119 body lines + the brace: 122 lines; 118 body lines: 121; 117: 120.
        for n, fails in ((119, True), (118, True), (117, False)):
            text = 'static int\nf(int x) {\n' + body(n) + '\n}\n'
            code, out = self.plant({'a/f.cc': text})
            self.assertEqual(code == 1, fails, (n, out))
            if fails:
                self.assertIn(f'src/a/f.cc:1 f {n + 3}', out)

    def test_a_kept_whole_reason_just_above_lets_a_long_function_pass(self):
        long_fn = 'int f(int x) {\n' + body(130) + '\n}\n'
        cases = {
            '// Kept whole: a state machine whose states read best side by side.\n': 0,
            '/* Kept whole: one table of cases,\n   read top to bottom. */\n': 0,
            '// Kept whole:\n': 1,  # no reason
            '// Kept whole: a state machine whose states read best side by side.\n\n': 1,  # not just above
            '// A state machine.\n': 1,
        }
        for comment, want in cases.items():
            code, out = self.plant({'a/f.cc': comment + long_fn})
            self.assertEqual(code, want, (comment, out))

    def test_braces_in_comments_literals_and_macros_do_not_count(self):
        text = ('#define OPEN {\n'
                '#define BLOCK(x) do { x; } while (0)\n'
                'int f(int x) {\n'
                '  const char *s = "}}}";  // }\n'
                '  char c = \'}\';\n'
                '  /* } */\n'
                '  const char *r = R"(})";\n'
                '  int n = 1\'000;\n'
                '  return x + n + c + s[0] + r[0];\n'
                '}\n'
                'int g(int x) {\n' + body(125) + '\n}\n')
        code, out = self.plant({'a/f.cc': text})
        self.assertEqual(code, 1, out)
        self.assertEqual(out.split('\n')[0], 'src/a/f.cc:11 g 127')

    def test_a_lambda_or_a_local_class_is_part_of_its_function(self):
        text = ('namespace n {\n'
                'class K {\n'
                ' public:\n'
                '  K() : a_{1}, b_(2) {\n' + body(60) + '\n'
                '    auto l = [&](int y) {\n' + body(60) + '\n'
                '      return y;\n'
                '    };\n'
                '    struct Local { int v; };\n'
                '  }\n'
                '  int a_, b_;\n'
                '};\n'
                '}  // namespace n\n')
        code, out = self.plant({'a/k.h': text})
        self.assertEqual(code, 1, out)
        self.assertIn('src/a/k.h:4 K', out)
        self.assertNotIn(' l ', out)


if __name__ == '__main__':
    unittest.main()
