"""The join kinds a hash-join test runs over tables of (id, key, value) rows, with the rows each
gives, computed here: the probe's arguments name columns of p (probe) and b (build) by
number."""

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
