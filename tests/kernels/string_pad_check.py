#!/usr/bin/env python3
"""Checks every entry of the LPAD and RPAD kernels against a model on code points.

Usage: string_pad_check.py <string_pad_dump>

The model: characters are code points under each operand's codec (47 latin1, 255 utf8mb4).
A NULL string or pad, a NULL target (the has_nulls2 axis) or a negative target gives NULL. A
string with at least the target's characters is cut to them; otherwise whole pads and the
pad's first characters make up the rest, before the string (LPAD) or after it (RPAD), and an
empty pad that would be needed gives NULL. A padded row whose bytes reach the all-ones length of
the result's width (or pass the result area's rest) is not stored: NULL, and the call returns
OUT_OF_RANGE (1); rows after it are still computed.
"""

import subprocess
import sys

CODECS = {47: 'latin-1', 255: 'utf-8'}
OK, OUT_OF_RANGE = 0, 1


def value(tok):
    return None if tok == '-' else bytes.fromhex(tok[1:])


def pad_row(s, t, p, cs1, cs3, left):
    """The row's characters as bytes, None for NULL, or its byte count when too long to build."""
    if s is None or p is None or t < 0:
        return None
    sc, pc = s.decode(CODECS[cs1]), p.decode(CODECS[cs3])
    if len(sc) >= t:
        return sc[:t].encode(CODECS[cs1])
    need = t - len(sc)
    if not pc:
        return None
    quot, rem = divmod(need, len(pc))
    part = pc[:rem].encode(CODECS[cs3])
    size = quot * len(p) + len(part) + len(s)
    if size > 1 << 20:
        return size
    fill = p * quot + part
    return fill + s if left else s + fill


def expected(entry, cs1, cs3, target, room, strings, pads):
    h2, clause, p4 = (entry >> 1) & 1, (entry >> 5) & 1, (entry >> 6) & 1
    n = len(strings)
    if h2:
        return OK, [None] * n
    marker = 0xFFFF if p4 else 0xFF
    status, used, rows = OK, 0, []
    for s, p in zip(strings, pads):
        r = pad_row(s, target, p, cs1, cs3, clause == 0)
        size = r if isinstance(r, int) else (len(r) if r is not None else 0)
        if r is not None and (size >= marker or size > room - used):
            status, r = OUT_OF_RANGE, None
        if isinstance(r, bytes):
            used += len(r)
        rows.append(r)
    return status, rows


def main():
    out = subprocess.run([sys.argv[1]], capture_output=True, check=True, text=True).stdout
    checked, entries, failures = 0, set(), 0
    for line in out.splitlines():
        head, s, p, got = line.split('|')
        _, entry, cs1, cs3, target, status, room = head.split()
        entry, cs1, cs3, target, status, room = (int(entry), int(cs1), int(cs3), int(target),
                                                 int(status), int(room))
        strings, pads = [value(v) for v in s.split()], [value(v) for v in p.split()]
        rows = [value(v) if v != 'OVERRUN' else 'OVERRUN' for v in got.split()]
        want_status, want_rows = expected(entry, cs1, cs3, target, room, strings, pads)
        if (status, rows) != (want_status, want_rows):
            failures += 1
            if failures <= 10:
                print(f'entry {entry} target {target} cs {cs1}/{cs3}: got {status} {rows}, '
                      f'want {want_status} {want_rows}')
        checked += 1
        entries.add(entry)
    print(f'{checked} calls over {len(entries)} entries, {failures} wrong')
    return 0 if failures == 0 and len(entries) == 4096 else 1


if __name__ == '__main__':
    sys.exit(main())
