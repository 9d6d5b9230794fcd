"""The join kinds a hash-join test runs over tables of (id, key, value) rows, with the rows each
gives, computed here: the probe's arguments name columns of p (probe) and b (build) by
number; and the plan of such a join over both sides split by the key."""

import plan_image as pi

PAIR = [('p', 1), ('b', 1), ('b', 3), ('p', 3)]
PROBE_SEMI, BUILD_SEMI = [('p', 1), ('p', 3)], [('b', 1), ('b', 3)]


def joined(build, probe):
    """Each join kind's name, its probe arguments and its rows; a NULL key meets nothing but in
    the NULL-safe join."""
    def pairs(nsafe):
        return [(p[0], b[0], b[2], p[2]) for p in probe for b in build
                if p[1] == b[1] and (p[1] is not None or nsafe)]
    bkeys = {b[1] for b in build if b[1] is not None}
    pkeys = {p[1] for p in probe if p[1] is not None}
    return [('inner', dict(proj=PAIR), pairs(False)),
            ('NULL-safe', dict(proj=PAIR, opts=[pi.OPT_NSEQ]), pairs(True)),
            ('outer type 1', dict(proj=PAIR, outer=1),
             pairs(False) + [(p[0], None, None, p[2]) for p in probe if p[1] not in bkeys]),
            ('semi join, build type 1', dict(proj=PROBE_SEMI, semi=1, semi_type=1),
             [(p[0], p[2]) for p in probe if p[1] in bkeys]),
            ('semi join, build type 0', dict(proj=BUILD_SEMI, semi=1, semi_type=0),
             [(b[0], b[2]) for b in build if b[1] in pkeys])]


def split_join(build_oid, probe_oid, cols, nparts, nbits, planned_rows, bucket_bits, proj, split_rels,
               entry_bits=32, **kw):
    """A join of kind proj, **kw (as joined gives them) of tables build_oid and probe_oid (their
    columns cols: id, key, value) on their keys: both split into nparts partitions by the key's
    hash (nbits bits) into the DRAM relations split_rels (build, probe), then a table of
    planned_rows rows and 2**bucket_bits buckets (entry_bits-wide entries) built and probed per
    partition."""
    p = pi.ScanPlan()
    buckets = 1 << bucket_bits
    split_b, split_p = split_rels
    b = p.join_build(split_b, cols, [2], planned_rows=planned_rows, bucket_bits=bucket_bits, buckets=buckets,
                     is_base=0, stbitpos=nbits, entry_bits=entry_bits)
    j = p.join_probe(split_p, cols, [(2, 2)], proj, bucket_bits=bucket_bits, buckets=buckets, is_base=0,
                     stbitpos=nbits, **kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, ip_strg=(pi.STRG_DRAM, pi.STRG_DRAM),
           op_strg=pi.STRG_NETWORK, version=2)
    for oid, relid in ((build_oid, split_b), (probe_oid, split_p)):
        split = p.software_partition((oid, cols), [1], nparts, out_relid=relid, nbits=nbits)
        p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def key_join(build_oid, build_cols, probe_oid, probe_cols, proj, planned_rows, bucket_bits, **kw):
    """A join of kind proj, **kw of tables build_oid and probe_oid on their keys (column 2 of
    each): a table of planned_rows rows and 2**bucket_bits buckets built and probed per
    partition of the tables as loaded, its rows sent to the host."""
    p = pi.ScanPlan()
    buckets = 1 << bucket_bits
    b = p.join_build(build_oid, build_cols, [2], planned_rows=planned_rows, bucket_bits=bucket_bits,
                     buckets=buckets)
    j = p.join_probe(probe_oid, probe_cols, [(2, 2)], proj, bucket_bits=bucket_bits, buckets=buckets, **kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p
