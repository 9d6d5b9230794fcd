"""A join that walks one long chain: every build row has key 0 and every probe key hashes into
key 0's bucket, so each probe row walks the whole chain without finding a partner. A query of it
runs as long as the chain makes it, and answers no row."""

import plan_image as pi
import key_hashes as kh


def missing_keys(count, bucket_bits):
    """count keys other than 0 that fall into key 0's bucket of a table of 2^bucket_bits."""
    def bucket_of(key):
        return kh.wyhash64(key) >> (64 - bucket_bits)
    keys, k = [], 1
    while len(keys) < count:
        if bucket_of(k) == bucket_of(0):
            keys.append(k)
        k += 1
    return keys


def join_plan(build_oid, probe_oid, cols, tile, planned, bucket_bits):
    """JBUILD over build_oid's (key, id) into a table of planned rows (the overflow takes the
    rest) and 2^bucket_bits buckets; JPROBE of probe_oid in tiles of tile rows, projecting both
    ids to the host."""
    p = pi.ScanPlan()
    kw = dict(bucket_bits=bucket_bits, buckets=1 << bucket_bits)
    b = p.join_build(build_oid, cols, [1], planned_rows=planned, probe_tile_rows=tile, **kw)
    j = p.join_probe(probe_oid, cols, [(1, 1)], [('p', 2), ('b', 2)], tile_rows=tile, out_rows=tile, **kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p
