#!/usr/bin/env python3
"""Checks a multi-tile hash group-by played through the group-by kernels against a dict.

Usage: group_by_check.py <group_by_dump>

The dump prints every input row, every row it spilled and every group of its hash table (see
the dump's header). The groups in the table and the spilled rows must partition the input: no
row spilled twice, no key in two buckets, and for every key the table's COUNT of the first key
and COUNT(*) must equal those of a dict group-by over the rows that were not spilled. The
padded key compares under latin1_swedish_ci (ASCII letters fold to lower case, trailing spaces
do not count); the variable-length key byte for byte; NULL keys of every kind form one group.
"""

import subprocess
import sys


def text(field):
    """A dumped string: None for NULL, '' for the empty string, else its bytes."""
    if field == '-':
        return None
    if field == '=':
        return b''
    return bytes.fromhex(field)


def padded_key(field):
    value = text(field)
    if value is None:
        return None
    return value.lower().rstrip(b' ')


def key(k1_null, k1, k2, k3, k4):
    return (k1_null == '1', 0 if k1_null == '1' else int(k1), int(k2), text(k3), padded_key(k4))


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    rows, spilled, groups = {}, [], []
    failures = []
    for line in out.splitlines():
        f = line.split()
        if f[0] == 'ROW':
            rows[int(f[1])] = (key(*f[2:7]), f[2] != '1')
        elif f[0] == 'SPILL':
            spilled.append(int(f[1]))
        elif f[0] == 'GROUP':
            groups.append((key(*f[1:6]), int(f[6]), int(f[7])))
        elif f[0] == 'STATUS':
            if f[1] != '0':
                failures.append('a kernel returned status %s' % f[1])
        else:
            failures.append('unknown line: ' + line)

    spilled_set = set(spilled)
    if len(spilled_set) != len(spilled):
        failures.append('a row was spilled twice')
    if not spilled_set <= set(rows):
        failures.append('a spilled row that is not in the input')
    want = {}
    for row_id, (k, counted) in rows.items():
        if row_id in spilled_set:
            continue
        count, count_star = want.get(k, (0, 0))
        want[k] = (count + (1 if counted else 0), count_star + 1)
    got = {}
    for k, count, count_star in groups:
        if k in got:
            failures.append('key %r in two buckets' % (k,))
        got[k] = (count, count_star)
    if got != want:
        for k in sorted(set(got) | set(want), key=repr):
            if got.get(k) != want.get(k):
                failures.append('group %r: table %r, dict %r' % (k, got.get(k), want.get(k)))
    if sum(c for _, _, c in groups) + len(spilled) != len(rows):
        failures.append('table and spill do not hold every row once')
    if not spilled or not groups:
        failures.append('the run neither spilled nor grouped: the case tests nothing')

    for f in failures[:20]:
        print('FAIL', f)
    print('%d rows, %d groups, %d spilled' % (len(rows), len(groups), len(spilled)))
    print('%d passed, %d failed' % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
