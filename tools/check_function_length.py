#!/usr/bin/env python3
"""Lists the functions of the node's sources that are longer than a limit.

Usage: check_function_length.py SRC_DIR [--limit N] [--all]

Every .cc and .h file under SRC_DIR is scanned. A function is counted from the
first line of its signature to the line of its closing brace; a lambda or a
local class inside a function is part of it. A function over the limit (120
lines by default) is an offence unless the comment just above it begins
"Kept whole:" and gives the reason after it. Each offence is printed as
"path:line name length" and the exit status is then 1; a clean tree exits 0.

--all prints every function over the limit, kept or not.

The scan matches braces after blanking comments, string and character literals
(raw strings too) and preprocessor lines, which is enough for this code base:
it does not parse C++.
"""
import argparse
import os
import re
import sys

LIMIT = 120
KEPT = 'Kept whole:'

QUALIFIERS = {'const', 'volatile', 'noexcept', 'override', 'final', 'mutable', 'try', '&', '&&'}
CONTAINER = re.compile(r'\b(namespace|class|struct|union|enum|extern)\b')
NAME = re.compile(r'((?:[A-Za-z_]\w*\s*(?:<[^<>]*>)?\s*::\s*)*'
                  r'(?:operator\s*(?:\(\)|\[\]|[^\s\w(]+|\w+)|~?[A-Za-z_]\w*))\s*$')


def blank(text):
    """Returns text with comments, literals and preprocessor lines replaced by spaces.

    Newlines are kept, so offsets and line numbers stay those of the file.
    """
    out = list(text)
    n = len(text)
    i = 0
    line_start = True

    def wipe(a, b):
        for k in range(a, b):
            if out[k] != '\n':
                out[k] = ' '

    while i < n:
        c = text[i]
        if c == '\n':
            line_start = True
            i += 1
            continue
        if line_start and c in ' \t':
            i += 1
            continue
        if line_start and c == '#':
            # A directive runs to the end of its line, with its continuations.
            j = i
            while j < n:
                if text[j] == '\n' and text[j - 1] != '\\':
                    break
                if text.startswith('/*', j):
                    end = text.find('*/', j + 2)
                    j = n if end < 0 else end + 2
                    continue
                j += 1
            wipe(i, j)
            i = j
            continue
        line_start = False
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            wipe(i, j)
            i = j
            continue
        if text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            wipe(i, j)
            i = j
            continue
        if c == '"':
            m = re.search(r'(?:\b|(?<=[^\w]))(?:u8|u|U|L)?R$', text[max(0, i - 3):i])
            if m:
                close_paren = text.find('(', i)
                delim = text[i + 1:close_paren]
                end = text.find(')' + delim + '"', close_paren)
                j = n if end < 0 else end + len(delim) + 2
                wipe(i + 1, j - 1)
                i = j
                continue
            j = i + 1
            while j < n and text[j] != '"' and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            wipe(i + 1, min(j, n))
            i = j + 1
            continue
        if c == "'":
            prev = text[i - 1] if i else ''
            nxt = text[i + 1] if i + 1 < n else ''
            if prev.isalnum() and nxt.isalnum() and re.search(r'\b\d[\w\']*$', text[max(0, i - 40):i]):
                i += 1  # a digit separator
                continue
            j = i + 1
            while j < n and text[j] != "'" and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            wipe(i + 1, min(j, n))
            i = j + 1
            continue
        i += 1
    return ''.join(out)


def top_level_groups(header):
    """Returns (open, close) offsets of the parenthesised groups at depth 0."""
    groups = []
    depth = 0
    start = 0
    for k, c in enumerate(header):
        if c == '(':
            if depth == 0:
                start = k
            depth += 1
        elif c == ')':
            depth -= 1
            if depth == 0:
                groups.append((start, k))
            if depth < 0:
                return None
    return groups if depth == 0 else None


def init_list_colon(header, groups):
    """Offset of a constructor's initializer-list colon, or -1."""
    if not groups:
        return -1
    inside = set()
    for a, b in groups:
        inside.update(range(a, b + 1))
    for k in range(groups[0][1] + 1, len(header)):
        if k in inside or header[k] != ':':
            continue
        if header[k - 1] == ':' or (k + 1 < len(header) and header[k + 1] == ':'):
            continue
        return k
    return -1


def function_name(header):
    """The function's name if header (the text before a '{') reads as a function's signature."""
    stripped = re.sub(r'\[\[.*?\]\]', lambda m: ' ' * len(m.group(0)), header)
    groups = top_level_groups(stripped)
    if not groups:
        return None
    colon = init_list_colon(stripped, groups)
    if colon >= 0 and re.search(r'[\w>]\s*$', stripped):
        return None  # a member's brace initialiser in a constructor's initializer list
    if colon >= 0:
        stripped = stripped[:colon]
        groups = [g for g in groups if g[1] < colon]
        if not groups:
            return None
    if re.search(r'=\s*$|=[^=<>!]', re.sub(r'(operator\s*\S+|[<>!=]=)', '', stripped.split('(')[0])):
        return None  # an initialiser, not a body
    # The parameter list is the last group whose rest is qualifiers or a trailing return type.
    for a, b in reversed(groups):
        rest = stripped[b + 1:]
        if '->' in rest:
            rest = rest.split('->')[0]
        rest = re.sub(r'noexcept\s*$', '', rest)
        tokens = re.findall(r'&&|&|\w+|\S', rest)
        if not all(t in QUALIFIERS for t in tokens):
            if a == groups[-1][0]:
                return None
            continue
        before = stripped[:a]
        if re.search(r'\bnoexcept\s*$', before):
            continue
        m = NAME.search(before)
        if not m:
            return None
        name = re.sub(r'\s+', '', m.group(1))
        if name in ('if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof', 'decltype',
                    'alignas', '__attribute__', 'static_assert'):
            return None
        return name
    return None


def line_of(offsets, pos):
    lo, hi = 0, len(offsets) - 1
    while lo < hi:
        mid = (lo + hi + 1) // 2
        if offsets[mid] <= pos:
            lo = mid
        else:
            hi = mid - 1
    return lo + 1


def functions(text):
    """Yields (first line, last line, name) for each function body in text."""
    code = blank(text)
    offsets = [0] + [m.end() for m in re.finditer('\n', text)]
    # Each open brace on the stack: (kind, offset); kind is 'container', 'function' or 'other'.
    stack = []
    statement_start = 0  # where the current declaration began, at container scope
    function_start = None
    function_name_now = None
    k = 0
    n = len(code)
    while k < n:
        c = code[k]
        in_container = all(kind == 'container' for kind, _ in stack)
        if c == '{':
            if not in_container:
                stack.append(('other', k))
            else:
                header = code[statement_start:k]
                name = function_name(header)
                if name:
                    stack.append(('function', k))
                    first = statement_start + (len(header) - len(header.lstrip()))
                    function_start = line_of(offsets, first)
                    function_name_now = name
                elif CONTAINER.search(header) and '=' not in header:
                    stack.append(('container', k))
                    statement_start = k + 1
                else:
                    # A brace initialiser, in a declaration or a constructor's initializer list:
                    # the declaration goes on after it.
                    depth = 1
                    j = k + 1
                    while j < n and depth:
                        if code[j] == '{':
                            depth += 1
                        elif code[j] == '}':
                            depth -= 1
                        j += 1
                    k = j
                    continue
        elif c == '}':
            if stack:
                kind, _ = stack.pop()
                if kind == 'function' and all(kd == 'container' for kd, _ in stack):
                    yield function_start, line_of(offsets, k), function_name_now
                if all(kd == 'container' for kd, _ in stack):
                    statement_start = k + 1
        elif c == ';' and in_container:
            statement_start = k + 1
        elif c == ':' and in_container and re.search(r'\b(public|private|protected)\s*$', code[statement_start:k]):
            statement_start = k + 1
        k += 1


def comment_above(lines, first_line):
    """The comment block ending on the line just above first_line (1-based), as one string."""
    block = []
    i = first_line - 2
    if i >= 0 and lines[i].rstrip().endswith('*/'):
        while i >= 0:
            block.insert(0, lines[i].strip())
            if '/*' in lines[i]:
                break
            i -= 1
        text = ' '.join(block)
        return re.sub(r'^/\*+\s*', '', text)
    while i >= 0 and lines[i].lstrip().startswith('//'):
        block.insert(0, lines[i].strip().lstrip('/').strip())
        i -= 1
    return ' '.join(block)


def scan(src_dir, limit):
    """Returns (path, line, name, length, kept) for each function over the limit."""
    found = []
    for root, dirs, files in os.walk(src_dir):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith(('.cc', '.h')):
                continue
            path = os.path.join(root, f)
            with open(path, encoding='utf-8', errors='replace') as fh:
                text = fh.read()
            lines = text.split('\n')
            rel = os.path.relpath(path, os.path.dirname(os.path.abspath(src_dir)))
            for first, last, name in functions(text):
                length = last - first + 1
                if length > limit:
                    comment = comment_above(lines, first)
                    kept = comment.startswith(KEPT) and len(comment) > len(KEPT) + 10
                    found.append((rel, first, name, length, kept))
    return found


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('src_dir')
    parser.add_argument('--limit', type=int, default=LIMIT)
    parser.add_argument('--all', action='store_true')
    args = parser.parse_args(argv)
    found = scan(args.src_dir, args.limit)
    failed = False
    for rel, line, name, length, kept in found:
        if kept:
            if args.all:
                print(f'{rel}:{line} {name} {length} (kept whole)')
        else:
            print(f'{rel}:{line} {name} {length}')
            failed = True
    if failed:
        print(f'functions over {args.limit} lines need splitting, or a comment just above them '
              f'beginning "{KEPT}" that says why', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
