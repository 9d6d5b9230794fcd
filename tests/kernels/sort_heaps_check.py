#!/usr/bin/env python3
"""Checks the heap sort and the primary-key ordering of the sort kernels in Python.

Usage: sort_heaps_check.py <sort_heaps_dump>

Values are decoded here from their stored bytes: integers as integers, FLOAT and DOUBLE by
struct (NaN after every number and equal to NaN, -0.0 equal to 0.0), DSB16 and DSB32 as the
number their base-10^9 limbs make, dictionary records by their code alone. A heap sort must give
the permutation that the fixed sift steps give (build the heap by sifting down from (n - 2) / 2
to 0, then exchange slot 0 with slot i for i from n - 1 down to 1 and sift slot 0 down in the i
slots left; the right child only when it outranks the left; no exchange of equal values), and
its values in that order. A chunk ordered by its key columns must list its rows in the order of
Python's sorted() by the key tuple, carry every key column along (the last one byte for byte),
move the payload column and its NULL bits by the same permutation, leave the permutation as it
was after the payload move, and mark runs of equal key tuples in its mask.
"""

import functools
import struct
import subprocess
import sys

# kernel type number -> (width, code bytes, kind)
TYPES = {0: (1, 1, 'u'), 1: (2, 2, 'u'), 2: (4, 4, 'u'), 3: (8, 8, 'u'),
         4: (1, 1, 's'), 5: (2, 2, 's'), 6: (4, 4, 's'), 7: (8, 8, 's'),
         8: (16, 16, 'dec'), 9: (32, 32, 'dec'), 10: (4, 4, 'f'), 11: (8, 8, 'd')}
for number, (w, s) in zip(range(20, 33), [(1, 0), (1, 1), (2, 0), (2, 1), (2, 2), (4, 0), (4, 1),
                                          (4, 2), (4, 4), (8, 0), (8, 1), (8, 2), (8, 4)]):
    TYPES[number] = (w + s, w, 'u')


def meaning(t, raw):
    """A sort key of the stored value: equal keys are equal values."""
    width, code, kind = TYPES[t]
    if kind == 'u':
        return int.from_bytes(raw[:code], 'little')
    if kind == 's':
        return int.from_bytes(raw, 'little', signed=True)
    if kind in ('f', 'd'):
        x = struct.unpack('<f' if kind == 'f' else '<d', raw)[0]
        return (1, 0.0) if x != x else (0, x + 0.0)
    limbs = struct.unpack('<%di' % (width // 4), raw)
    return sum(limb * 10 ** (9 * i) for i, limb in enumerate(limbs))


def heap_sort_perm(keys, asc):
    keys = list(keys)
    n = len(keys)
    perm = list(range(n))

    def outranks(x, y):
        return keys[x] > keys[y] if asc else keys[x] < keys[y]

    def exchange(x, y):
        keys[x], keys[y] = keys[y], keys[x]
        perm[x], perm[y] = perm[y], perm[x]

    def sift(pos, m):
        while True:
            c = 2 * pos + 1
            if c >= m:
                return
            if c + 1 < m and outranks(c + 1, c):
                c += 1
            if not outranks(c, pos):
                return
            exchange(pos, c)
            pos = c

    for pos in range((n - 2) // 2, -1, -1):
        sift(pos, n)
    for i in range(n - 1, 0, -1):
        exchange(0, i)
        if i >= 2:
            sift(0, i)
    return perm


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    passed = failed = 0
    rec = {}

    def fail(msg):
        nonlocal failed
        failed += 1
        if failed <= 20:
            print('FAIL %s' % msg)

    def check_heap():
        t, asc = rec['type'], rec['asc']
        ins, outs, perm = rec['in'], rec['out'], rec['perm']
        want = heap_sort_perm([meaning(t, v) for v in ins], asc)
        if perm != want:
            return fail('heap sort type %d %s n %d: permutation %s, expected %s'
                        % (t, 'ASC' if asc else 'DESC', len(ins), perm, want))
        if outs != [ins[p] for p in perm]:
            return fail('heap sort type %d: values not moved with the permutation' % t)
        return True

    def check_chunk():
        n = rec['n']
        keys, outs = rec['keys'], rec['keyout']
        perm = rec['perm']
        if sorted(perm) != list(range(n)):
            return fail('chunk: not a permutation')
        tup = [tuple(meaning(t, col[i]) for t, col in keys) for i in range(n)]
        if [tup[p] for p in perm] != sorted(tup):
            return fail('chunk of %d rows: key tuples out of order' % n)
        for j, ((t, col), (_, out)) in enumerate(zip(keys, outs)):
            last = j == len(keys) - 1
            for r in range(n):
                src = col[perm[r]]
                if (out[r] != src) if last else (meaning(t, out[r]) != meaning(t, src)):
                    return fail('chunk: key column %d row %d does not follow the permutation'
                                % (j, r))
        if rec['permafter'] != perm:
            return fail('chunk: the payload move left the permutation changed')
        if rec['payload'] != perm:
            return fail('chunk: payload not moved by the permutation')
        if rec['nullsout'] != ''.join(rec['nullsin'][p] for p in perm):
            return fail('chunk: NULL bits not moved by the permutation')
        mask = rec['mask']
        if mask[0] != 0 or any((mask[r] == mask[r - 1]) != (tup[perm[r]] == tup[perm[r - 1]])
                               for r in range(1, n)):
            return fail('chunk: run mask does not mark the runs of equal key tuples')
        return True

    for line in out.splitlines():
        f = line.split()
        if f[0] == 'heap':
            rec = {'kind': 'heap', 'type': int(f[1]), 'asc': f[2] == 'ASC'}
        elif f[0] == 'chunk':
            rec = {'kind': 'chunk', 'n': int(f[1]), 'keys': [], 'keyout': []}
        elif f[0] in ('in', 'out'):
            rec[f[0]] = [bytes.fromhex(v) for v in f[1:]]
        elif f[0] in ('key', 'keyout'):
            rec['keys' if f[0] == 'key' else 'keyout'].append(
                (int(f[1]), [bytes.fromhex(v) for v in f[2:]]))
        elif f[0] in ('perm', 'permafter', 'mask'):
            rec[f[0]] = [int(v) for v in f[1:]]
        elif f[0] == 'payload':
            rec['nullsin'] = f[1]
            rec['payload'] = [int(v) for v in f[2:]]
        elif f[0] == 'nullsout':
            rec['nullsout'] = f[1]
        elif f[0] == 'end':
            ok = check_heap() if rec['kind'] == 'heap' else check_chunk()
            if ok:
                passed += 1
        else:
            fail('unknown line: ' + line[:80])
    print('%d passed, %d failed' % (passed, failed))
    return 1 if failed or passed == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
