#!/usr/bin/env python3
"""Checks ORDER BY ... LIMIT k run through the top-k heap kernels against Python's sort.

Usage: topk_heap_check.py <topk_heap_dump>

The dump (its header lists the format) prints random multi-key cases: every input row, and after
each tile the rows the kernels keep, and for sorted results the final order. After each tile
the kept rows must be as many as
min(k, rows so far), each must carry the keys of the input row it names, and the multiset of
their key tuples must equal that of sorted(rows)[:k] under the keys' order: GT ascending with
NULL first, LT descending with NULL last; floats with NaN after every number and equal to NaN,
-0.0 equal to 0.0; decimals by their value; dictionary codes as unsigned numbers; padded strings
bytewise (the binary collation). Rows that tie on every key may be kept in either order, so
only the key tuples are compared. A sorted result (after the last tile; k = -1: every row, no
LIMIT) must hold the kept rows (all rows) once each, every row with its own keys, and its key
tuples in the order of sorted(rows)[:k].
"""

import functools
import math
import subprocess
import sys


def parse_value(kind, text):
    if text == 'N':
        return None
    if kind in ('u', 's', 'dict'):
        return int(text)
    if kind in ('f', 'd'):
        return math.nan if text == 'nan' else float.fromhex(text)
    if kind == 'dec':
        return sum(int(limb) * 10 ** (9 * i) for i, limb in enumerate(text.split(':')))
    if kind == 'pad':
        return b'' if text == '-' else bytes.fromhex(text)
    raise ValueError('unknown kind ' + kind)


def order(kind, a, b):
    """-1, 0, 1 of two non-NULL values."""
    if kind in ('f', 'd'):
        an, bn = math.isnan(a), math.isnan(b)
        if an or bn:
            return an - bn
    return (a > b) - (a < b)


def canonical(kind, v):
    if v is None:
        return ('null',)
    if kind in ('f', 'd'):
        if math.isnan(v):
            return ('nan',)
        return ('num', 0.0 if v == 0 else v)
    return ('val', v)


class Case:
    def __init__(self, fields):
        self.id, self.k, self.nkeys = int(fields[1]), int(fields[2]), int(fields[3])
        self.keys = []  # (ascending, kind)
        self.rows = {}  # number -> tuple of values

    def compare(self, a, b):
        for i, (asc, kind) in enumerate(self.keys):
            x, y = a[i], b[i]
            if x is None or y is None:
                c = (x is not None) - (y is not None)  # NULL lowest
            else:
                c = order(kind, x, y)
            if not asc:
                c = -c
            if c:
                return c
        return 0

    def tuple_of(self, values):
        return tuple(canonical(kind, v) for (_, kind), v in zip(self.keys, values))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    passed = failed = 0
    case = None
    kept = {}  # tile -> list of (number, values)
    final = []  # the sorted result: (number, values)

    def fail(msg):
        nonlocal failed
        failed += 1
        if failed <= 20:
            print('FAIL case %s: %s' % (case.id if case else '?', msg))

    def check_sorted():
        nonlocal passed
        if case.k < 0:
            want = sorted(case.rows.values(), key=functools.cmp_to_key(case.compare))
            numbers = set(case.rows)
        else:
            if not final:
                return
            want = sorted(case.rows.values(), key=functools.cmp_to_key(case.compare))[:case.k]
            numbers = {n for n, _ in kept[max(kept)]}
        got_numbers = [n for n, _ in final]
        if len(got_numbers) != len(numbers) or set(got_numbers) != numbers:
            fail('the sorted result holds rows %s, expected %s' % (sorted(got_numbers), sorted(numbers)))
            return
        for number, values in final:
            if case.tuple_of(values) != case.tuple_of(case.rows[number]):
                fail('sorted row %d does not carry its keys' % number)
                return
        got = [case.tuple_of(v) for _, v in final]
        if got != [case.tuple_of(v) for v in want]:
            fail('sorted keys %s, expected %s' % (got, [case.tuple_of(v) for v in want]))
            return
        passed += 1

    def check_tiles():
        nonlocal passed
        seen = 0
        for tile in sorted(kept):
            rows = kept[tile]
            # Rows seen up to this tile: numbers are given in arrival order.
            seen = case.seen_after[tile]
            upto = [case.rows[n] for n in range(seen)]
            want = sorted(upto, key=functools.cmp_to_key(case.compare))[:case.k]
            if len(rows) != len(want):
                fail('tile %d keeps %d rows, expected %d' % (tile, len(rows), len(want)))
                continue
            ok = True
            for number, values in rows:
                if number >= seen or case.tuple_of(values) != case.tuple_of(case.rows[number]):
                    fail('tile %d: kept row %d does not carry its keys' % (tile, number))
                    ok = False
            got_keys = sorted(case.tuple_of(v) for _, v in rows)
            want_keys = sorted(case.tuple_of(v) for v in want)
            if got_keys != want_keys:
                fail('tile %d: kept keys %s, expected %s' % (tile, got_keys, want_keys))
                ok = False
            if ok:
                passed += 1

    for line in out.splitlines():
        f = line.split()
        if not f:
            continue
        if f[0] == 'case':
            case = Case(f)
            case.seen_after = {}
            kept = {}
            final = []
        elif f[0] == 'key':
            case.keys.append((f[1] == 'GT', f[2]))
        elif f[0] == 'row':
            case.rows[int(f[1])] = tuple(parse_value(kind, t)
                                         for (_, kind), t in zip(case.keys, f[2:]))
        elif f[0] == 'kept':
            tile = int(f[1])
            case.seen_after.setdefault(tile, len(case.rows))
            kept.setdefault(tile, []).append(
                (int(f[2]), tuple(parse_value(kind, t) for (_, kind), t in zip(case.keys, f[3:]))))
        elif f[0] == 'sorted':
            final.append((int(f[1]),
                          tuple(parse_value(kind, t) for (_, kind), t in zip(case.keys, f[2:]))))
        elif f[0] == 'bad':
            fail(line)
        elif f[0] == 'end':
            check_tiles()
            check_sorted()
        else:
            fail('unknown line: ' + line)
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed or passed == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
