#!/usr/bin/env python3
"""Checks hash joins run through the join kernels against a join computed here.

Usage: hash_join_check.py <hash_join_dump>

For every case printed by hash_join_dump (see its header for the format) the expected join is
every (probe row, build row) pair whose two keys both agree under the case's operators:
- EQ: neither key NULL and the values equal; NSEQ: both NULL, or neither NULL and equal.
- Values: integers as integers; FLOAT and DOUBLE as Python floats (so NaN equals nothing and
  -0.0 equals 0.0); decimals as the numbers their base-10^9 words make; dictionary records by
  their code alone; padded strings under latin1_swedish_ci, which on ASCII text is equality
  after folding to upper case and dropping trailing spaces.
The kernels' pairs must be exactly these, each once, and every projected value must be the
printed value of its source row (NULL as NULL).
"""

import struct
import subprocess
import sys
from decimal import Decimal


def value(cls, text):
    """The comparable meaning of a printed key 1 (None for NULL)."""
    if text == 'N':
        return None
    if cls in ('SB4', 'UB8'):
        return int(text)
    if cls == 'FLOAT':
        return struct.unpack('<f', bytes.fromhex(text))[0]
    if cls == 'DOUBLE':
        return struct.unpack('<d', bytes.fromhex(text))[0]
    if cls in ('DSB16', 'DSB32'):
        return sum(Decimal(int(w)) * Decimal(10) ** (9 * i) for i, w in enumerate(text.split(',')))
    if cls == 'DICT_2_1':
        return int(text.split(':')[0])
    raw = b'' if text == 'x' else bytes.fromhex(text)
    return raw.decode('latin-1').upper().rstrip(' ')


def agree(op, a, b):
    if a is None or b is None:
        return op == 'NSEQ' and a is None and b is None
    return a == b


def check_case(head, builds, probes, joined):
    _, cls, width, op1, op2 = head
    errors = []
    want = set()
    bvals = {bid: (value(cls, k1), None if k2 == 'N' else int(k2)) for bid, k1, k2 in builds}
    for pid, pk1, pk2 in probes:
        p1, p2 = value(cls, pk1), None if pk2 == 'N' else int(pk2)
        for bid, (b1, b2) in bvals.items():
            if agree(op1, p1, b1) and agree(op2, p2, b2):
                want.add((pid, bid))
    got = [(j[0], j[1]) for j in joined]
    if len(got) != len(set(got)):
        errors.append('a pair joined twice')
    if set(got) != want:
        missing = sorted(want - set(got))[:5]
        extra = sorted(set(got) - want)[:5]
        errors.append(f'pairs differ: missing {missing}, extra {extra}')
    bsrc = {bid: (k1, k2) for bid, k1, k2 in builds}
    psrc = {pid: (k1, k2) for pid, k1, k2 in probes}
    for pid, bid, pk1, bk1, pk2, bk2 in joined:
        if psrc.get(pid) != (pk1, pk2) or bsrc.get(bid) != (bk1, bk2):
            errors.append(f'projected values of pair {pid},{bid} differ from the rows')
            break
    return [f'{" ".join(head[1:])}: {e}' for e in errors], len(want)


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    cases = []
    for line in out.splitlines():
        f = line.split()
        if f[0] == 'CASE':
            cases.append((f, [], [], []))
        elif f[0] == 'B':
            cases[-1][1].append((int(f[1]), f[2], f[3]))
        elif f[0] == 'P':
            cases[-1][2].append((int(f[1]), f[2], f[3]))
        elif f[0] == 'J':
            cases[-1][3].append((int(f[1]), int(f[2]), f[3], f[4], f[5], f[6]))
        else:
            print(f'unknown line: {line}')
            return 1
    failures, pairs = [], 0
    for case in cases:
        errs, n = check_case(*case)
        failures += errs
        pairs += n
    for f in failures[:20]:
        print(f)
    classes = {c[0][1] for c in cases}
    print(f'{len(cases)} joins over {len(classes)} key classes, {pairs} pairs')
    if len(cases) != 96 or pairs == 0:
        print('the dump did not print every case')
        return 1
    print(f'{len(cases) - len({f.split(":")[0] for f in failures})} passed, '
          f'{len({f.split(":")[0] for f in failures})} failed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
