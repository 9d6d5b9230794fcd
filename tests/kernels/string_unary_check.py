#!/usr/bin/env python3
"""Checks every entry of the one-string kernel families against Python models.

Usage: string_unary_check.py <string_unary_dump>

CAST AS CHAR: str() of the integer, or the decimal text of the stored integer with -exp fraction
digits (a wide decimal from its base-10^9 limbs), cut to its first n bytes when 0 < n <= length.
CONVERT: the codecs of latin1 (8), utf8mb4 (45), ucs2 (35, UTF-16BE of the basic plane) and
binary (63, bytes as code points below 256); a character the target lacks is ERROR (3), a value
longer than the limit (or than the length width) OUT_OF_RANGE (1), which wins; a failed call
leaves every length 0 (every padded slot zeroed); into binary the variable-length family copies.
LENGTH and CHAR_LENGTH: len() of the bytes or of the decoded text, its low bytes. LOWER and
UPPER: str.lower() and str.upper(). TRIM: bytes.strip(b' ') and its sides. Strings to numbers:
float() of the longest numeric prefix, beyond the double range the largest double; FLOAT by
ctypes.c_float.
"""

import ctypes
import re
import struct
import subprocess
import sys

OK, OUT_OF_RANGE, ERROR = 0, 1, 3
CODECS = {8: 'latin-1', 45: 'utf-8', 35: 'utf-16-be', 63: 'latin-1'}
VLEN_WIDTHS = [1, 2, 4, 8]


def value(tok):
    return None if tok == '-' else bytes.fromhex(tok[1:])


def decimal_text(v, digits):
    neg = v < 0
    s = str(abs(v)).rjust(digits + 1, '0')
    if digits:
        s = s[:-digits] + '.' + s[-digits:]
    return ('-' if neg else '') + s


def cast_value(tok, p1, hdr, exp):
    if tok == '-':
        return None
    if tok.startswith('L'):
        limbs = [int(x) for x in tok[1:].split(',')]
        v = sum(abs(l) * 10 ** (9 * j) for j, l in enumerate(limbs))
        top = [l for l in limbs if l != 0]
        if top and top[-1] < 0:
            v = -v
        return decimal_text(v, -exp).encode()
    v = int(tok)
    if hdr == 'I':
        return str(v).encode()
    if v >= 1 << 63:  # an unsigned value read as a signed 64-bit integer
        v -= 1 << 64
    return decimal_text(v, -exp).encode()


def check_cast(f, rows):
    entry, hdr, exp, n, status = int(f[1]), f[2], int(f[3]), int(f[4]), int(f[5])
    p1, k, h = entry // 32, (entry // 2) % 2, entry % 2
    vals = [cast_value(t, p1, hdr, exp) for t in rows[0].split()]
    if k:
        vals = vals * 7
    want = []
    for v in vals:
        if v is not None and n != 0 and n <= len(v):
            v = v[:n]
        want.append(v)
    return (status, [value(t) for t in rows[1].split()]), (OK, want)


def encode(text, cs):
    """The converted bytes and the count of characters the target lacks ("?" in their place)."""
    out, errors = b'', 0
    for ch in text:
        try:
            b = ch.encode(CODECS[cs])
            if cs == 35 and len(b) != 2:
                raise UnicodeError
        except UnicodeError:
            b, errors = '?'.encode(CODECS[cs]), errors + 1
        out += b
    return out, errors


def convert_rows(values, frm, to, limit, marker, copy_binary):
    """The status and rows of a conversion, or the failing status."""
    rows = []
    for v in values:
        if v is None:
            rows.append(None)
            continue
        if copy_binary and to == 63:
            out, errors = v, 0
        else:
            out, errors = encode(v.decode(CODECS[frm]), to)
        if len(out) > limit or len(out) >= marker:
            return OUT_OF_RANGE, None
        if errors:
            return ERROR, None
        rows.append(out)
    return OK, rows


def check_convert_vlen(f, rows):
    entry, frm, to, limit, status = (int(x) for x in f[1:6])
    marker = (1 << (8 * VLEN_WIDTHS[(entry // 2) % 4])) - 1
    values = [value(t) for t in rows[0].split()]
    want_status, want = convert_rows(values, frm, to, limit, marker, True)
    got = rows[1].split()
    if want is None:
        return (status, got), (want_status, ['z'] * len(values))
    return (status, [value(t) for t in got]), (want_status, want)


def check_convert_padded(f, rows):
    entry, frm, to, inslot, outslot, status = (int(x) for x in f[1:7])
    w2 = VLEN_WIDTHS[(entry // 2) % 4]
    h = entry % 2
    values = [value(t) for t in rows[0].split()]
    limit = min(outslot - w2, (1 << (8 * w2)) - 1)
    want_status, want = convert_rows(values, frm, to, limit, 1 << 64, False)
    got = rows[1].split()
    if want is None:
        return (status, got), (want_status, ['z'] * len(values))
    return (status, [value(t) for t in got]), (want_status, want)


def check_count(f, rows):
    entry, cs, status = int(f[1]), int(f[2]), int(f[3])
    w = 1 << ((entry // 4) % 4)
    k = (entry // 2) % 2
    values = [value(t) for t in rows[0].split()]
    if k:
        values = values * 7
    want = []
    for v in values:
        if v is None:
            want.append('-0')
        else:
            n = len(v) if f[0] == 'L' else len(v.decode(CODECS[cs]))
            want.append(str(n & ((1 << (8 * w)) - 1)))
    return (status, rows[1].split()), (OK, want)


def check_case(f, rows):
    entry, cs, status = int(f[1]), int(f[2]), int(f[3])
    lower = (entry // 2) % 2
    want = []
    for v in (value(t) for t in rows[0].split()):
        if v is None:
            want.append(None)
        else:
            t = v.decode(CODECS[cs])
            want.append((t.lower() if lower else t.upper()).encode(CODECS[cs]))
    return (status, [value(t) for t in rows[1].split()]), (OK, want)


def check_trim(f, rows):
    entry, status = int(f[1]), int(f[2])
    clause = (entry // 2) % 3
    strip = [lambda b: b.strip(b' '), lambda b: b.lstrip(b' '), lambda b: b.rstrip(b' ')][clause]
    want = [None if v is None else strip(v) for v in (value(t) for t in rows[0].split())]
    return (status, [value(t) for t in rows[1].split()]), (OK, want)


NUMBER = re.compile(rb'[\t\n\v\f\r ]*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)')
DBL_MAX = 1.7976931348623157e308


def to_real(v):
    m = NUMBER.match(v)
    if not m:
        return 0.0
    x = float(m.group(1))
    if x in (float('inf'), float('-inf')):
        x = DBL_MAX if x > 0 else -DBL_MAX
    return x


def check_double(f, rows):
    entry, status = int(f[1]), int(f[2])
    dbl = (entry // 2) % 2
    want = []
    for v in (value(t) for t in rows[0].split()):
        if v is None:
            want.append('-0')
            continue
        x = to_real(v)
        if dbl:
            want.append('%x' % struct.unpack('<Q', struct.pack('<d', x))[0])
        else:
            want.append('%x' % struct.unpack('<I', bytes(ctypes.c_float(x)))[0])
    return (status, rows[1].split()), (OK, want)


CHECKS = {'C': check_cast, 'V': check_convert_vlen, 'Q': check_convert_padded, 'L': check_count,
          'M': check_count, 'U': check_case, 'T': check_trim, 'D': check_double}
ENTRIES = {'C': 320, 'V': 32, 'Q': 32, 'L': 128, 'M': 128, 'U': 64, 'T': 24, 'D': 16}


def main():
    out = subprocess.run([sys.argv[1]], capture_output=True, check=True, text=True).stdout
    failures, seen, statuses = 0, {}, set()
    for line in out.splitlines():
        head, *rows = line.split('|')
        f = head.split()
        got, want = CHECKS[f[0]](f, rows)
        seen.setdefault(f[0], set()).add(int(f[1]))
        statuses.add((f[0], want[0]))
        if got != want:
            failures += 1
            if failures <= 12:
                print(f'{line}\n  want {want}')
    for tag, n in ENTRIES.items():
        if len(seen.get(tag, ())) != n:
            print(f'{tag}: {len(seen.get(tag, ()))} of {n} entries run')
            failures += 1
    # The conversions must have met every outcome.
    for tag in 'VQ':
        for s in (OK, OUT_OF_RANGE, ERROR):
            if (tag, s) not in statuses:
                print(f'{tag}: no call expected status {s}')
                failures += 1
    print(f'{sum(len(v) for v in seen.values())} entries, {failures} failures')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
