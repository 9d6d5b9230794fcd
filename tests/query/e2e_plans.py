"""The tables, plans and queries of the end-to-end test (test_e2e.py), for it and for the tools that
run the same queries (tests/query/workload.py: the benchmarks and tools/quickstart).

Tables:
  t(a INTEGER, g INTEGER, v BIGINT, d DECIMAL(12,2) with NULLs, s VARCHAR with NULLs and empty
    strings, dt DATE): make_t's rows in NPARTS partitions of chunks of ROWS_PER_CHUNK rows; row
    i lies in partition g mod NPARTS;
  t0: the same columns and no row at all;
  u(g INTEGER, name VARCHAR, w INTEGER): one row per group value of t and rows that match none,
    in the same NPARTS partitions by g mod NPARTS; name is loaded as padded strings (a slot of
    MAXNAME bytes and a 2-byte length a row), with NULLs, empty strings and names of the whole
    slot width.

The plan writers plan_* take the relation id of t (OID_T or OID_T0) and return a plan
(plan_image.py) of one query; QUERIES lists the test's queries with their SQL, result kinds and
plans; normalised turns a result row into the values the reference database gives. A tool may
set NPARTS before it builds packets or plans: they read it when called.
"""

import dataclasses
import datetime
import decimal
import random
import struct

import host_client as hc
import plan_image as pi
import oracle as orc

NPARTS = 4
ROWS_PER_CHUNK = 4000   # with VB_SIZE: one buffer a fixed-width column, a packet under 512 KiB
VB_SIZE = 32768
GROUPS = 1000
MAXS = 12               # longest string of t.s in bytes
MAXNAME = 16            # longest string of u.name
OID_T, OID_T0, OID_U = 5101, 5102, 5103
MAX, MIN = 1, 2         # top-k key directions: descending, ascending


# ------------------------------------------------------------------ the data --

DATE_PACK = struct.Struct('<I').pack     # a Struct's pack: the loader packs a buffer of them at once


class DateColumn:
    """Packed dates, 4 bytes: year << 9 | month << 5 | day (DATE header: 8 ub4 date type 2,
    12 ub2 width)."""

    def vector(self, values, vb_size):
        bufs = hc._fixed_buffers(values, 4, DATE_PACK, None, False, vb_size)
        return hc.VectorImage(struct.pack('<IB3xIH2x', hc.ETYPE_DATE, 0, 2, 4), bufs, len(values))


def packed_date(d):
    return d.year << 9 | d.month << 5 | d.day


class CentsColumn(hc.DecimalColumn):
    """DECIMAL(12,2) given as scaled integers (cents), as the generator makes them."""

    def stored(self, value):
        return value


T_COLUMNS = [orc.Column('a', 'INTEGER'), orc.Column('g', 'INTEGER'), orc.Column('v', 'BIGINT'),
             orc.Column('d', 'DECIMAL(12,2)'), orc.Column('s', 'VARCHAR'), orc.Column('dt', 'DATE')]
U_COLUMNS = [orc.Column('g', 'INTEGER'), orc.Column('name', 'VARCHAR'), orc.Column('w', 'INTEGER')]
T_LOAD = [hc.IntegerColumn(4), hc.IntegerColumn(4), hc.IntegerColumn(8), CentsColumn(8, -2, nullable=True),
          hc.VarcharColumn(MAXS, nullable=True), DateColumn()]
# u.name is loaded padded: the join's build side keeps its projected columns in fixed slots.
U_LOAD = [hc.IntegerColumn(4), hc.PaddedColumn(MAXNAME, nullable=True), hc.IntegerColumn(4)]
EPOCH = datetime.date(1990, 1, 1)


def make_t(n, seed=37):
    """Rows of t as the node is loaded with them: d in cents, dt packed."""
    rng = random.Random(seed)
    draw = rng.random
    # randint(a, b) is a + _randbelow(b - a + 1) and randrange(n) is _randbelow(n): the same
    # draws, without two Python calls around each. It is a private method: should a Python
    # change it, only the rows change, and the oracle's answers are made from the same rows.
    below = rng._randbelow
    prefixes = ['abcdefghijkl'[:k] for k in range(MAXS + 1)]
    days = [packed_date(EPOCH + datetime.timedelta(days=k)) for k in range(15000)]
    wide, d_max = 2**40, 10**11 - 1
    rows = []
    for i in range(n):
        r = draw()
        # v: mostly small and both sides of the filters' constants, some far beyond 32 bits.
        val = below(2 * wide + 1) - wide if r < 0.01 else below(350001) - 50000
        d = None if draw() < 0.1 else below(2 * d_max + 1) - d_max
        s = None if r > 0.9 else ('' if r > 0.8 else prefixes[1 + below(MAXS)])
        rows.append((i, below(GROUPS), val, d, s, days[i % 15000]))
    return rows


def u_name(g):
    """Every tenth name NULL, every tenth empty, every tenth as long as the slot."""
    kind = g % 10
    if kind == 3:
        return None
    if kind == 7:
        return ''
    if kind == 5:
        return (f'name-{g}-' * 4)[:MAXNAME]
    return f'name-{g}'


def make_u(seed=38):
    rng = random.Random(seed)
    rows = [(g, u_name(g), rng.randint(-1000, 1000)) for g in range(GROUPS)]
    rows += [(GROUPS + 7 * k, f'none-{k}', rng.randint(-1000, 1000)) for k in range(50)]
    return rows


def for_oracle(row):
    """A row of t as SQL values: d as a Decimal, dt as a date."""
    a, g, val, d, s, dt = row
    return (a, g, val, None if d is None else decimal.Decimal(d).scaleb(-2), s,
            datetime.date(dt >> 9, dt >> 5 & 15, dt & 31))


def for_oracle_rows(rows):
    """for_oracle of each row (a row's date made once for each packed value)."""
    day = {dt: datetime.date(dt >> 9, dt >> 5 & 15, dt & 31) for dt in {r[5] for r in rows}}
    dec = decimal.Decimal
    return [(a, g, val, None if d is None else dec(d).scaleb(-2), s, day[dt]) for a, g, val, d, s, dt in rows]


def load_packets(oid, columns, rows):
    """The REL packets of each partition (row placed by g mod NPARTS)."""
    parts = [[] for _ in range(NPARTS)]
    g_at = 1 if columns is T_LOAD else 0
    for r in rows:
        parts[r[g_at] % NPARTS].append(r)
    return [(pid, [hc.rel_packet(oid, c, pid) for c in hc.Table(columns, prows).chunks(ROWS_PER_CHUNK, VB_SIZE)])
            for pid, prows in enumerate(parts)]


# ------------------------------------------------------------------- plans --
# Every plan lists its tasks last-to-run first (the node runs them from the last to the first).
# Granularity: CHUNK with DDOP_ALL spreads the chunks of the input over every worker core; a
# task of DDOP_ONE runs on one core. Intermediate relations live in DRAM; the result relation
# is a network relation to the host.

class Unavailable(Exception):
    """The plan needs an operator (or a plan writer for it) that this build lacks."""


def col(colid, width, nullable=False, varlen=False, padded=False):
    return pi.ResultCol(colid, width, nullable, varlen, padded)


# Columns of t as plans read them (column ids count from 1 in load order).
T_A, T_G, T_V, T_D = col(1, 32), col(2, 32), col(3, 64), col(4, 64, nullable=True)


def writer():
    """The plan class that writes every operator this build's plan writer knows."""
    return getattr(pi, 'ExprPlan', pi.ScanPlan)


def needs(*methods):
    missing = [m for m in methods if not hasattr(writer(), m)]
    if missing:
        raise Unavailable('plan writer lacks ' + ', '.join(missing))


BV_REL = 790     # the DMEM relation of a filter's selection bits
# Rows per tile of the plans that scan t: a tile's fixed cost (accessor calls, kernel
# dispatch, the operator loop) is spread over 4,096 rows, and a tile of each column read still
# fits the core's first-level cache.
SCAN_TILE = 4096


def int_const(value, width):
    return pi.EConst(value.to_bytes(width, 'little', signed=True), pi.Enc('int', width))


def selected_by(p, op, relid, bv_relid, bv_colid):
    """Makes op read its input columns through the selection bits of bv_relid's column
    bv_colid (a filter's output in the same task; its bits are column 1 of that relation's
    writer): their kind becomes BVPROJ with that auxiliary relation and column, in the
    operator's column list and in its input descriptions alike, for its columns of relid."""
    a = p.a

    def patch(rc):
        if a.get(rc + 120, 'I')[0] != relid:
            return
        a.put(rc + 80, 'I', SUBTYPE_BVPROJ)
        a.put(rc + 136, 'II', bv_relid, bv_colid)
    n_old = a.get(op + 68, 'H')[0]
    lst = a.get(op + 72, 'Q')[0] - a.obase
    for k in range(n_old):
        patch(a.get(lst + 8 * k, 'Q')[0] - a.obase)
    n_ip = a.get(op + 40, 'H')[0]
    ip = a.get(op + 48, 'Q')[0] - a.obase
    for k in range(n_ip):
        ncols = a.get(ip + 64 * k + 4, 'H')[0]
        block = a.get(ip + 64 * k + 8, 'Q')[0] - a.obase
        for c in range(ncols):
            patch(block + 144 * c)


SUBTYPE_BVPROJ = 3


def filter_v_below(p, rel, limit, tile_rows=256):
    """BVFLT v < limit over rel(v) into the DMEM relation BV_REL in tiles of tile_rows rows;
    returns (operator, the bit column's id in the plan)."""
    pred = pi.ENode(pi.OPT_LT, [pi.ECol(3, pi.Enc('int', 8)), int_const(limit, 8)], pi.Enc('bv'))
    f = p.filter(rel, [pi.ECol(3, pi.Enc('int', 8))], pred, out_relid=BV_REL, tile_rows=tile_rows)
    return f, pred.id


def sender(p, relid, cols):
    """The send-result operator that ships relation relid (an intermediate) to the host."""
    return p.send_result([(relid, cols)], is_base=0, vbsz=4096)


def plan_count_sum(rel, with_d=True, v_col=T_V):
    """SELECT count(*), sum(v), sum(d), count(d) FROM t -- the scalar aggregation alone (without
    d: SELECT count(*), sum(v) FROM t); v_col: how the plan reads v (t's v holds no NULL).

    task 3 (CHUNK, every core): FTAG partial stage over t(v, d) -> DRAM 778, one row per core:
        COUNT(1), SUM(v), SUM(d), COUNT(d) (count(*) counts a constant: no column is read for
        it, and the scan is memory bound);
    task 2 (CHUNK, one core): FTAG final stage over 778 -> DRAM 779: the partial counts and sums
        summed; the counts' results are not nullable, so an empty input gives 0, the sums NULL;
    task 1 (REL, one core): send result of 779 to the host.
    """
    p = pi.ScanPlan()
    aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 3, True), (pi.AGG_SM, 4, True), (pi.AGG_CO, 4, False)]
    final = [(pi.AGG_SM, 1, False), (pi.AGG_SM, 2, True), (pi.AGG_SM, 3, True), (pi.AGG_SM, 4, False)]
    n = 4 if with_d else 2
    aggs, final = aggs[:n], final[:n]
    nullable = [a[2] for a in final]
    s = sender(p, 779, [col(k + 1, 64, nullable=nl) for k, nl in enumerate(nullable)])
    fin = p.scalar_aggregation(778, [col(k + 1, 64, nullable=a[2]) for k, a in enumerate(aggs)], final,
                               out_relid=779, is_base=0, idx=1, nftags=2)
    part = p.scalar_aggregation(rel, [v_col, T_D] if with_d else [v_col], aggs, out_relid=778, idx=0,
                                nftags=2, tile_rows=SCAN_TILE)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def plan_filter_count(rel):
    """SELECT count(*) FROM t WHERE v < 5000.

    task 3 (CHUNK, every core): BVFLT v < 5000 over t(v): one selection bit per row into the
        DMEM relation 790; FTAG partial COUNT(v) over t(v) read through those bits (its columns
        of kind BVPROJ, auxiliary relation 790) -> DRAM 778 (v is not NULL, so COUNT(v) is
        count(*); the filter has just read v's tile, where another column would come from
        memory: the selected rows lie in every cache line);
    task 2 (CHUNK, one core): FTAG final SUM of the partial counts (not nullable) -> DRAM 779;
    task 1 (REL, one core): send result of 779 to the host.
    """
    needs('filter')
    p = writer()()
    s_ = sender(p, 779, [col(1, 64)])
    fin = p.scalar_aggregation(778, [col(1, 64)], [(pi.AGG_SM, 1, False)], out_relid=779, is_base=0, idx=1, nftags=2)
    f, bv_col = filter_v_below(p, rel, 5000, tile_rows=SCAN_TILE)
    part = p.scalar_aggregation(rel, [T_V], [(pi.AGG_CO, 3, False)], out_relid=778, idx=0, nftags=2,
                                tile_rows=SCAN_TILE)
    selected_by(p, part, rel, BV_REL, 1)
    p.task([s_], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([f, part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def plan_filter_sum(rel, with_d=True):
    """SELECT sum(v), sum(d), count(d) FROM t WHERE a % 3 = 0 (without d: sum(v) alone).

    task 3 (CHUNK, every core): BVFLT over t(a) of the expression a % 3 = 0 (a MOD node with a
        constant under the comparison, evaluated by the expression operator) into the DMEM
        relation 790; FTAG partial SUM(v), SUM(d), COUNT(d) over t(v, d) read through those
        bits -> DRAM 778;
    task 2 (CHUNK, one core): FTAG final SUM, SUM, SUM (the count not nullable) -> DRAM 779;
    task 1 (REL, one core): send result of 779 to the host.
    """
    needs('filter')
    aggs = [(pi.AGG_SM, 3, True), (pi.AGG_SM, 4, True), (pi.AGG_CO, 4, False)]
    final = [(pi.AGG_SM, 1, True), (pi.AGG_SM, 2, True), (pi.AGG_SM, 3, False)]
    n = 3 if with_d else 1
    a_col = pi.ECol(1, pi.Enc('int', 4))
    mod = pi.ENode(pi.OPT_MOD, [a_col, int_const(3, 4)], pi.Enc('int', 4))
    pred = pi.ENode(pi.OPT_EQ, [mod, int_const(0, 4)], pi.Enc('bv'))
    return plan_over_bits(rel, [a_col], pred, [T_V, T_D] if with_d else [T_V], aggs[:n], final[:n])


def plan_filter_counts(rel):
    """SELECT count(d), count(v) FROM t WHERE a % 3 = 0: COUNTs alone through the filter's bits,
    of the nullable d and of v, which has no NULLs (plan_over_bits)."""
    needs('filter')
    a_col = pi.ECol(1, pi.Enc('int', 4))
    mod = pi.ENode(pi.OPT_MOD, [a_col, int_const(3, 4)], pi.Enc('int', 4))
    pred = pi.ENode(pi.OPT_EQ, [mod, int_const(0, 4)], pi.Enc('bv'))
    return plan_over_bits(rel, [a_col], pred, [T_V, T_D], [(pi.AGG_CO, 4, False), (pi.AGG_CO, 3, False)],
                          [(pi.AGG_SM, 1, False), (pi.AGG_SM, 2, False)])


def plan_over_bits(rel, filter_cols, pred, agg_cols, aggs, final):
    """A scalar aggregation of rel's agg_cols read through the bits of a BVFLT of pred over
    rel(filter_cols): task 3 (CHUNK, every core) the filter into the DMEM bits 790 and the
    partial FTAG -> DRAM 778; task 2 (one core) the final stage -> 779; task 1 sends 779 to
    the host."""
    p = writer()()
    partial_cols = [col(k + 1, 64, nullable=a[2]) for k, a in enumerate(aggs)]
    s = sender(p, 779, [col(k + 1, 64, nullable=f[2]) for k, f in enumerate(final)])
    fin = p.scalar_aggregation(778, partial_cols, final, out_relid=779, is_base=0, idx=1, nftags=2)
    f = p.filter(rel, filter_cols, pred, out_relid=BV_REL, tile_rows=SCAN_TILE)
    part = p.scalar_aggregation(rel, agg_cols, aggs, out_relid=778, idx=0, nftags=2, tile_rows=SCAN_TILE)
    selected_by(p, part, rel, BV_REL, 1)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([f, part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


GBY_PART, GBY_SPILL1, GBY_HT2, GBY_SPILL2, GBY_HT3, GBY_SPILL3 = 777, 778, 779, 780, 781, 782
GBY_OUT2, GBY_REST2, GBY_OUT3, GBY_REST3 = 900, 901, 902, 903


def plan_group_by(rel, source=None, key_width=32, buckets=2048, radix_bits=11):
    """SELECT g, sum(v), count(*) FROM t GROUP BY g.

    With about a thousand groups each core aggregates its own chunks first, and only the
    partial groups travel:
    task 7 (CHUNK, every core): HAGG over t(g, v) in tiles of SCAN_TILE rows: key g (CRC-32
        hashes), SUM(v), COUNT(v); a table of 2,048 buckets (11 radix bits: twice the ~1,000
        groups the statistics promise, so that the bucket array stays in the first-level cache
        and a table costs little to set up) per core, kept over all the core's chunks and
        written once at its end (one table tile) -> DRAM 777 (occupied buckets only); a key
        whose bucket another key took first has its rows spilled -> DRAM 778. CRC-32 for an
        integer key: one instruction a row where WYHASH64 takes two wide multiplies, and a
        4-byte hash column. CRC-32 is linear, so integer keys of a small range (g < 1,000 here)
        land in distinct buckets and nothing spills; with WYHASH64 about a fifth of ~1,000 keys
        would at this table size, and spilled rows cost several times a grouped one;
    task 6 (REL, one core): HAGG over the partial groups of 777: key g, the SUMs of the
        partial sums and counts, 2,048 buckets on the next 11 bits of the hash -> DRAM 779,
        partial groups whose bucket holds another key -> DRAM 780;
    task 5 (REL, one core): the spill pass over the spilled rows of 778, WYHASH64 (keys that
        met under CRC-32 bits would meet again under fewer of them) and 1,024 buckets (10 radix
        bits: the first pass spills no key of a small range) -> DRAM 781, rows of keys that
        collide once more -> 782;
    tasks 4 .. 1 (CHUNK, one core each): send 779, 780, 781 and 782 to the host, which adds up
        what a key has in more than one of them (collect_group_by): a key spilled on one core
        may have a partial group from another.

    source, when given, replaces t(g, v) as the first pass's input: source(p) writes the
    operators that go before the first pass in its task and returns (them, the relation they
    write, its key and value columns, the relation's storage); key_width is the key's width in
    bits, buckets and radix_bits size the first pass's and the merge's tables.
    """
    needs('group_by')
    p = writer()()
    in_cols = [col(1, key_width), col(2, 64)]
    aggs = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)]
    ht_cols = [col(1, key_width), col(2, 64, nullable=True), col(3, 64)]
    merge = [(pi.AGG_SM, 2, True), (pi.AGG_SM, 3, False)]
    # Result packets of 4 KiB vector buffers: a tile of 256 rows fills them, and a packet is
    # sent at its full buffer size however few rows it holds.
    sends = [p.send_result([(GBY_SPILL3, in_cols)], out_relid=GBY_REST3, is_base=0, vbsz=4096),
             p.send_result([(GBY_HT3, ht_cols)], out_relid=GBY_OUT3, is_base=0, vbsz=4096),
             p.send_result([(GBY_SPILL2, ht_cols)], out_relid=GBY_REST2, is_base=0, vbsz=4096),
             p.send_result([(GBY_HT2, ht_cols)], out_relid=GBY_OUT2, is_base=0, vbsz=4096)]
    spilled = p.group_by(GBY_SPILL1, in_cols, [1], aggs, 1024, ht_relid=GBY_HT3, spill_relid=GBY_SPILL3,
                         hash_fn=pi.HASH_WYHASH64, radix=(0, 10), is_base=0)
    merged = p.group_by(GBY_PART, ht_cols, [1], merge, buckets, ht_relid=GBY_HT2, spill_relid=GBY_SPILL2,
                        radix=(radix_bits, radix_bits), op_tiles=1, is_base=0, vbsz=1 << 20)
    before, relid, (key, val), strg, is_base = ([], rel, (T_G, T_V), pi.STRG_DRAM, 1) if source is None else source(p)
    first = p.group_by(relid, [key, val], [key.colid], [(pi.AGG_SM, val.colid, True), (pi.AGG_CO, val.colid, False)],
                       buckets, ht_relid=GBY_PART, spill_relid=GBY_SPILL1, radix=(0, radix_bits), op_tiles=1,
                       vbsz=1 << 20, tile_rows=SCAN_TILE, hash_fn=pi.HASH_CRC32, in_strg=strg, is_base=is_base)
    for s_ in sends:
        p.task([s_], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([spilled], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([merged], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task(before + [first], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def collect_group_by(test, packets):
    """The groups of both tables and the partial groups and rows that were spilled, added up
    per key here (as the host would finish them)."""
    groups = {}
    for pk in packets:
        for row in pk.rows:
            if pk.rel_oid in (GBY_OUT2, GBY_REST2, GBY_OUT3):
                g, s_, c = row
            elif pk.rel_oid == GBY_REST3:
                g, val = row
                s_, c = val, int(val is not None)
            else:
                continue
            _, s0, c0 = groups.get(g, (g, None, 0))
            groups[g] = (g, s_ if s0 is None else s0 if s_ is None else s0 + s_, c0 + c)
    return list(groups.values())


U_G, U_NAME, U_W = col(1, 32), col(2, 8 * (MAXNAME + pi.PVAR_LENGTH_BYTES), nullable=True, padded=True), col(3, 32)
JOIN_TABLE, JOIN_OUT, SELECTED_T = 960, 961, 962


def plan_join(rel, filtered=True, with_name=True, proj=None, tile_rows=1024, bucket_bits=9):
    """SELECT t.a, u.name, u.w FROM t JOIN u ON t.g = u.g WHERE t.v < 100000 (without the
    filter when not filtered; without u.name when not with_name).

    Both sides lie in NPARTS partitions by g mod NPARTS (the loader placed them so, as
    software partitioning on g would), so partition k of t joins partition k of u alone.
    When filtered:
    task 2 (PART, every core; a core takes a partition of t in turn):
        BVFLT t.v < 100000 over the partition of t(a, g, v): one selection bit per row into
            the DMEM relation 790;
        LRCRC32SWPRT over the partition of t(a, g) read through those bits (its columns of kind
            BVPROJ, auxiliary relation 790), key g, one output partition: the selected rows,
            in order, into the DRAM relation 962. Its writer keeps partition ids (output
            partition = the input partition's id), so partition k of 962 holds the selected
            rows of partition k of t. (The join task cannot hold the filter: a task has one
            DMEM writer, and the build's table is it.)
    task 1 (PART, every core; a core takes a partition of each side in turn):
        JBUILD over the partition of u(g, [name,] w): key g, a table of 512 buckets (9 radix
            bits of the 64-bit key hash: chains of about 1.5 entries) in the DMEM relation 960,
            one tile of up to 512 rows (a partition holds about 260; more would go to the
            build's DRAM overflow), projecting g (the probe compares keys with the table's copy),
            [name,] and w; name is held as the padded strings u was loaded with, a slot of 18
            bytes a row;
        JPROBE of the same partition of the probe side (962(a, g) when filtered, else t(a, g))
            in tiles of 1024 rows against the table: rows (t.a, [u.name,] u.w), straight to the
            host, name still padded.
    proj, when given, replaces the probe's projection list.
    """
    needs('join_build', 'join_probe', *(('filter', 'software_partition') if filtered else ()))
    p = writer()()
    build_cols = [U_G, U_NAME, U_W] if with_name else [U_G, U_W]
    probe_cols = [T_A, T_G]
    b = p.join_build(OID_U, build_cols, [1], table_relid=JOIN_TABLE, planned_rows=512, bucket_bits=bucket_bits,
                     buckets=1 << bucket_bits, probe_tile_rows=tile_rows)
    if proj is None:
        proj = [('p', 1), ('b', 2), ('b', 3)] if with_name else [('p', 1), ('b', 3)]
    j = p.join_probe(SELECTED_T if filtered else rel, probe_cols, [(1, 2)], list(proj), out_relid=JOIN_OUT,
                     bucket_bits=bucket_bits, buckets=1 << bucket_bits, tile_rows=tile_rows, out_rows=tile_rows,
                     is_base=0 if filtered else 1)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    if filtered:
        f, _ = filter_v_below(p, rel, 100000)
        keep = p.software_partition((rel, probe_cols), [1], 1, out_relid=SELECTED_T, nbits=0)
        # One tile partition for the writer, NPARTS partitions for the relation it fills.
        p.edit_output(keep, 80, 'Q', NPARTS)
        selected_by(p, keep, rel, BV_REL, 1)
        p.task([f, keep], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def plan_names(_rel):
    """SELECT g, name, w FROM u: task 1 (CHUNK, every core): send result of u(g, name, w) to
    the host, name as the padded strings it was loaded as."""
    p = pi.ScanPlan()
    s_ = p.send_result([(OID_U, [U_G, U_NAME, U_W])])
    p.task([s_], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


def plan_join_aggregate(rel, tile_rows=SCAN_TILE, bucket_bits=9, join=None):
    """SELECT count(*), sum(u.w) FROM t JOIN u ON t.g = u.g.

    task 4 (PART, every core): JBUILD and JPROBE as in plan_join without the filter, the probe
        writing (u.w) alone into DRAM 777 instead of to the host, in tiles of tile_rows
        (by default SCAN_TILE: fewer tiles, less per-tile work), 2^bucket_bits buckets;
    task 3 (CHUNK, every core): FTAG partial COUNT(1), SUM(w) over 777 in tiles of SCAN_TILE
        rows -> DRAM 778 (count(*)
        counts a constant: no column of t has to travel for it);
    task 2 (CHUNK, one core): FTAG final stage -> DRAM 779; task 1: send result of 779.

    join, when given, replaces plan_join's: a plan of the one join task, its probe last,
    projecting one 4-byte column.
    """
    p = join if join is not None else plan_join(rel, filtered=False, with_name=False, proj=[('b', 3)],
                                                tile_rows=tile_rows, bucket_bits=bucket_bits)
    probe = p.ops[-1]
    # The probe's output becomes a DRAM relation of this node: the relation record's storage
    # and its columns' storage (the rows go on to the aggregation, not to the host).
    out = p.a.get(probe + 32, 'Q')[0] - p.a.obase
    p.a.put(out, 'I', 777)
    p.a.put(out + 32, 'I', pi.STRG_DRAM)
    ncols = p.a.get(out + 20, 'H')[0]
    refs = p.a.get(out + 24, 'Q')[0] - p.a.obase
    for k in range(ncols):
        c = p.a.get(refs + 32 * k + 16, 'Q')[0] - p.a.obase
        p.a.put(c + 4, 'I', 777)
        p.a.put(c + 72, 'I', pi.STRG_DRAM)
    proj = p.a.get(probe + 160, 'Q')[0] - p.a.obase
    for k in range(ncols):
        p.a.put(proj + 152 * k + 4, 'I', 777)
        p.a.put(proj + 152 * k + 72, 'I', pi.STRG_DRAM)
    join_task = p.tasks.pop()
    p.a.put(join_task + 16, 'I', pi.STRG_DRAM)
    aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 1, True)]
    final = [(pi.AGG_SM, 1, False), (pi.AGG_SM, 2, True)]
    partial_cols = [col(1, 64), col(2, 64, nullable=True)]
    s_ = sender(p, 779, partial_cols)
    fin = p.scalar_aggregation(778, partial_cols, final, out_relid=779, is_base=0, idx=1, nftags=2)
    part = p.scalar_aggregation(777, [col(1, 32)], aggs, out_relid=778, is_base=0, idx=0, nftags=2,
                                tile_rows=SCAN_TILE)
    p.task([s_], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    # The join task runs first: it goes last in the list, renumbered.
    p.a.put(join_task, 'I', len(p.tasks) + 1)
    p.tasks.append(join_task)
    return p


def plan_top_k(rel):
    """SELECT a, v FROM t ORDER BY v DESC, a LIMIT 10.

    task 2 (CHUNK, every core): HSTOPK per core over t(a, v), keys v descending then a
        ascending, k 10, projecting a, v, no local merge (its rows unsorted) -> DRAM 777 (at
        most 10 rows per core);
    task 1 (CHUNK, one core): final HSTOPK over 777 with the same keys, k 10, a local merge
        with sorted results, straight to the host (its output relation is the network result).
    """
    p = pi.ScanPlan()
    inter = [col(1, 32), col(2, 64)]
    final = p.top_k((777, inter), [(1, MAX), (0, MIN)], 10, is_base=0)
    per_core = p.top_k((rel, [T_A, T_V]), [(1, MAX), (0, MIN)], 10, out_relid=777, out_strg=pi.STRG_DRAM,
                       tile_rows=SCAN_TILE, merge=0)
    p.task([final], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def collect_rows(test, packets):
    return [r for p in packets for r in p.rows]


def plan_two_node_count(rel, filtered=True):
    """SELECT count(*) FROM t WHERE v < 5000 on two nodes, each holding half of t (without the
    filter: SELECT count(*), sum(v) FROM t, the check of the two-node plumbing alone).

    task 4 (CHUNK, every core of both nodes): FTAG partial COUNT(a), SUM(v) over the node's
        half -> DRAM 778; when filtered, BVFLT v < 5000 into the DMEM relation 790 first and
        COUNT(a) alone over the rows read through its bits;
    task 3 (CHUNK, one core of each node): send result of 778 into the network relation 779,
        UCAST: its one partition belongs to logical node 1, so both nodes' partial rows go there;
    task 2 (REL, one core of one node, logical node 1): FTAG final stage over 779 once both
        nodes ended it -> DRAM 780;
    task 1 (REL, the same node): send result of 780 to the host.
    """
    if filtered:
        needs('filter')
    p = writer()(ndpu=2)
    aggs = [(pi.AGG_CO, 1, False), (pi.AGG_SM, 3, True)][:1 if filtered else 2]
    final = [(pi.AGG_SM, 1, False), (pi.AGG_SM, 2, True)][:1 if filtered else 2]
    partial_cols = [col(1, 64), col(2, 64, nullable=True)][:1 if filtered else 2]
    s_ = p.send_result([(780, partial_cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(779, partial_cols, final, out_relid=780, is_base=0, in_strg=pi.STRG_NETWORK, idx=1,
                               nftags=2)
    ship = p.send_result([(778, partial_cols)], out_relid=779, dest=pi.DEST_UCAST, is_base=0, vbsz=4096)
    f = filter_v_below(p, rel, 5000)[0] if filtered else None
    part = p.scalar_aggregation(rel, [T_A] if filtered else [T_A, T_V], aggs, out_relid=778, idx=0, nftags=2)
    if filtered:
        selected_by(p, part, rel, BV_REL, 1)
    p.task([s_], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_DRAM)
    p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK,
           op_dest=pi.DEST_UCAST)
    p.task([f, part] if filtered else [part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def plan_two_node_top_k(rel):
    """SELECT a, v FROM t ORDER BY v DESC, a LIMIT 10 on two nodes, each holding half of t.

    task 3 (CHUNK, every core of both nodes): HSTOPK per core over the node's half, keys v
        descending then a ascending, k 10, no local merge -> DRAM 778;
    task 2 (CHUNK, one core of each node): send result of 778 into the network relation 779,
        UCAST to logical node 1;
    task 1 (REL, one core of logical node 1): final HSTOPK over 779 once both nodes ended it,
        a local merge with sorted results, straight to the host.
    """
    return cluster_top_k(writer()(ndpu=2), (rel, [T_A, T_V]), [col(1, 32), col(2, 64)],
                         [(1, MAX), (0, MIN)], 10, tile_rows=SCAN_TILE)


def cluster_top_k(p, source, inter, keys, k, ship_rel=778, net_rel=779, vbsz=65536, **per_core_args):
    """Into plan p, ORDER BY keys LIMIT k over every node's rows of source (rel, cols): a top-k per
    core into ship_rel, sent by one core of each node to logical node 1 (network relation net_rel,
    columns inter), whose final top-k reads what every node sent once they all ended it, and
    answers alone, its result in value buffers of vbsz bytes."""
    final = p.top_k((net_rel, inter), keys, k, is_base=0, in_strg=pi.STRG_NETWORK, vbsz=vbsz)
    ship = p.send_result([(ship_rel, inter)], out_relid=net_rel, dest=pi.DEST_UCAST, is_base=0, vbsz=4096)
    per_core = p.top_k(source, keys, k, out_relid=ship_rel, out_strg=pi.STRG_DRAM, merge=0, **per_core_args)
    p.task([final], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
    p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK,
           op_dest=pi.DEST_UCAST)
    p.task([per_core], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


@dataclasses.dataclass(frozen=True)
class Query:
    """A query: its name, its SQL (table t named {t} in the test's), the kinds of its result
    columns, plan(rel) its plan over the relation rel, collect(test, packets) its result rows
    from the node's result packets, and ordered when its rows come in the order the SQL asks
    for (compared as lists, not as multisets)."""

    name: str
    sql: str
    kinds: list
    plan: object
    collect: object = collect_rows
    ordered: bool = False


# The plan table: the queries, their SQL (table t named {t}), the kinds of their result columns
# and their plans. A query whose plan needs an operator the build lacks is reported as not run.
QUERIES = [
    Query('count_sum', 'SELECT count(*), sum(v), sum(d), count(d) FROM {t}', ['int', 'int', 'dec2', 'int'],
          plan_count_sum),
    Query('filter_count', 'SELECT count(*) FROM {t} WHERE v < 5000', ['int'], plan_filter_count),
    Query('filter_sum', 'SELECT sum(v), sum(d), count(d) FROM {t} WHERE a % 3 = 0', ['int', 'dec2', 'int'],
          plan_filter_sum),
    Query('filter_counts', 'SELECT count(d), count(v) FROM {t} WHERE a % 3 = 0', ['int', 'int'],
          plan_filter_counts),
    Query('group_by', 'SELECT g, sum(v), count(*) FROM {t} GROUP BY g', ['int', 'int', 'int'], plan_group_by,
          collect=collect_group_by),
    Query('join', 'SELECT t.a, u.name, u.w FROM {t} t JOIN u ON t.g = u.g WHERE t.v < 100000',
          ['int', 'str', 'int'], plan_join),
    Query('join_without_name', 'SELECT t.a, u.w FROM {t} t JOIN u ON t.g = u.g WHERE t.v < 100000', ['int', 'int'],
          lambda rel: plan_join(rel, with_name=False)),
    Query('join_unfiltered', 'SELECT t.a, u.w FROM {t} t JOIN u ON t.g = u.g', ['int', 'int'],
          lambda rel: plan_join(rel, filtered=False, with_name=False)),
    Query('join_with_name_unfiltered', 'SELECT t.a, u.name, u.w FROM {t} t JOIN u ON t.g = u.g',
          ['int', 'str', 'int'], lambda rel: plan_join(rel, filtered=False, with_name=True)),
    Query('names', 'SELECT g, name, w FROM u', ['int', 'str', 'int'], plan_names),
    Query('join_aggregate', 'SELECT count(*), sum(u.w) FROM {t} t JOIN u ON t.g = u.g', ['int', 'int'],
          plan_join_aggregate),
    # A table of more buckets than a probe tile (or the build's table tile) has rows.
    Query('join_aggregate_many_buckets', 'SELECT count(*), sum(u.w) FROM {t} t JOIN u ON t.g = u.g',
          ['int', 'int'], lambda rel: plan_join_aggregate(rel, tile_rows=1024, bucket_bits=12)),
    Query('top_k', 'SELECT a, v FROM {t} ORDER BY v DESC, a LIMIT 10', ['int', 'int'], plan_top_k, ordered=True),
]


def normalised(row, kinds):
    """A result row as the oracle gives it: strings as str, decimals as Decimal (an integer
    result of a decimal aggregate is its scaled value)."""
    out = []
    for val, kind in zip(row, kinds):
        if val is None:
            out.append(None)
        elif kind == 'str':
            out.append(val.decode() if isinstance(val, bytes) else val)
        elif kind.startswith('dec'):
            out.append(decimal.Decimal(val).scaleb(-int(kind[3:])) if isinstance(val, int) else val)
        else:
            out.append(val)
    return tuple(out)


def normalised_rows(rows, kinds):
    """normalised of each row; rows of kinds that need no conversion are only made tuples."""
    if all(kind != 'str' and not kind.startswith('dec') for kind in kinds):
        return [tuple(r) for r in rows]
    widths = set(map(len, rows))
    if len(widths) == 1:
        width = min(widths.pop(), len(kinds))
        try:
            if width:
                return list(zip(*[_normalised_column([r[k] for r in rows], kinds[k]) for k in range(width)]))
        except Exception:
            pass    # row by row: the first bad value in row order raises
    return [normalised(r, kinds) for r in rows]


def _normalised_column(values, kind):
    """normalised's value of each row of one column."""
    if kind == 'str' and set(map(type, values)) <= {bytes, str, type(None)}:
        # A few distinct names over many rows: each decoded once.
        text = {v: v.decode() if type(v) is bytes else v for v in set(values)}
        return list(map(text.__getitem__, values))
    if kind == 'str' or kind.startswith('dec'):
        return [normalised((v,), (kind,))[0] for v in values]
    return values


