"""A group-by's answer added up on the test's side: the rows of its tables (k, SUM(v), COUNT(v))
and its spilled input rows (k, v), which a host adds to the tables' groups."""

import struct

import query_fixture as qf


def signed(x):
    """A 64-bit answer value as a signed integer (None stays None; 8 raw bytes are read as one)."""
    if x is None:
        return None
    if isinstance(x, (bytes, bytearray)):
        return struct.unpack('<q', x)[0]
    return x - 2**64 if x >= 2**63 else x


def add_up(rows, key=signed):
    """key -> (SUM(v), COUNT(v)) from table rows (k, sum, count) and spilled rows (k, v); key(k)
    is the group a row's key names (by default the key read as a signed integer)."""
    out = {}
    for row in rows:
        row = (key(row[0]),) + tuple(signed(x) for x in row[1:])
        k, s, n = row if len(row) == 3 else (row[0], row[1], int(row[1] is not None))
        s0, n0 = out.get(k, (None, 0))
        out[k] = (s if s0 is None else s0 if s is None else s0 + s, n0 + n)
    return out


def groups(rows):
    """(k, SUM(v), COUNT(v)) per key, sorted by key."""
    return sorted((k, s, n) for k, (s, n) in add_up(rows).items())


def add_up_min_max(rows, aggs):
    """key -> (SUM(v), COUNT(v), MIN(v), MAX(v)) from table rows (k, sum, count, min, max) of a
    group-by of aggs' four operations and spilled rows (k, v), folded as a host folds them."""
    parts = []
    for r in rows:
        r = tuple(signed(x) for x in r)
        if len(r) == 2:
            k, v = r
            r = (k, v, int(v is not None), v, v)
        parts.append(r)
    return {g[0]: tuple(g[1:]) for g in qf.folded_groups(parts, 1, aggs)}
