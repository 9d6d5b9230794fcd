"""What the benchmarks and tools/quickstart share: the generated tables, their queries and a node.

t(a INTEGER, g INTEGER, v BIGINT, dt DATE) of any number of rows, a = i, g = i mod 1000,
v = i * 7 mod 100000, dt = 1990-01-01 + (i mod 15000) days (t_packets: its REL packets, built
from arrays without a Python step per row; duckdb_tables: the same rows in the reference
database), the dimension u of the end-to-end test (e2e_plans.py), and b(k INTEGER, w INTEGER)
of half as many rows as t, k = i, w = i * 13 mod 2001 - 1000 (b_packets); each in
e2e_plans.NPARTS partitions (t's and b's by i mod NPARTS), read when the packets are built.

queries() lists the queries over them (e2e_plans.Query records): the end-to-end test's plans,
some of them over fewer columns, the expression operator's trees, and two that go past what a
core's caches hold (group_by_100k, join_large). OneNode is a node of one cluster with a host's
load and query connections; same_answer compares its answer with the reference database's.
"""

import array
import collections
import datetime
import math
import struct
import sys
import time

import visk as v
import host_client as hc
import plan_image as pi
import e2e_plans as e2e  # (the plans and the dimension table)
import expr_values as ev
from query_client import QueryClient

ROWS_PER_CHUNK = 16384
VB = 65536


class RawIntColumn:
    """Integers without NULLs from an array (typecode 'i' or 'q'): buffers cut from its bytes,
    so that ten million rows are laid out without a Python step per value."""

    def __init__(self, width):
        self.width = width

    def vector(self, values, vb_size):
        raw = values.tobytes()
        bufs = [raw[k:k + vb_size].ljust(vb_size, b'\0') for k in range(0, len(raw), vb_size)]
        return hc.VectorImage(self.header(), bufs, len(values))

    def header(self):
        return hc.eh_integer(self.width)


class RawDateColumn(RawIntColumn):
    """Packed dates (year << 9 | month << 5 | day) of 4 bytes from an array of typecode 'i'."""

    def __init__(self):
        super().__init__(4)

    def header(self):
        return struct.pack('<IB3xIH2x', hc.ETYPE_DATE, 0, 2, 4)


EPOCH = datetime.date(1990, 1, 1)
DAYS = 15000             # dt = EPOCH + (i mod DAYS) days


def periodic(typecode, first, count, step, period, value):
    """array(typecode) of value(i) for i = first, first + step, ... (count of them), where value
    has the given period in i: one period is computed and repeated, so that a hundred million
    rows cost no Python step per row."""
    if count <= 0:
        return array.array(typecode)
    cycle = period // math.gcd(period, step)
    one = array.array(typecode, (value(first + k * step) for k in range(min(cycle, count))))
    reps = -(-count // len(one))
    out = one * reps
    del out[count:]
    return out


def packed_day(i):
    d = EPOCH + datetime.timedelta(days=i % DAYS)
    return d.year << 9 | d.month << 5 | d.day


def t_packets(oid, rows, first=0):
    """REL packets of t's rows first .. rows - 1: partition p holds the rows with g mod NPARTS = p
    (i mod NPARTS = p)."""
    cols = [RawIntColumn(4), RawIntColumn(4), RawIntColumn(8), RawDateColumn()]
    out = []
    for pid in range(e2e.NPARTS):
        start_i = first + (pid - first) % e2e.NPARTS
        idx = range(start_i, rows, e2e.NPARTS)
        a = array.array('i', idx)
        g = periodic('i', start_i, len(idx), e2e.NPARTS, 1000, lambda i: i % 1000)
        val = periodic('q', start_i, len(idx), e2e.NPARTS, 100000, lambda i: i * 7 % 100000)
        dt = periodic('i', start_i, len(idx), e2e.NPARTS, DAYS, packed_day)
        for n, start in enumerate(range(0, len(a), ROWS_PER_CHUNK)):
            end = start + ROWS_PER_CHUNK
            chunk = hc.NetworkChunk(n, [c.vector(x[start:end], VB) for c, x in zip(cols, (a, g, val, dt))], VB)
            out.append(hc.rel_packet(oid, chunk, pid))
    return out


OID_B = 5104
B_K, B_W = e2e.col(1, 32), e2e.col(2, 32)


def b_rows(rows):
    """Rows of b next to t of the given rows: half as many."""
    return rows // 2


def b_w(i):
    return i * 13 % 2001 - 1000


def b_packets(rows):
    """REL packets of b(k, w) of the given rows, k = i, w = b_w(i): partition p holds the rows
    with i mod NPARTS = p, those whose k is the a of t's rows in partition p."""
    cols = [RawIntColumn(4), RawIntColumn(4)]
    out = []
    for pid in range(min(e2e.NPARTS, rows)):
        k = array.array('i', range(pid, rows, e2e.NPARTS))
        w = periodic('i', pid, len(k), e2e.NPARTS, 2001, b_w)
        for n, start in enumerate(range(0, len(k), ROWS_PER_CHUNK)):
            end = start + ROWS_PER_CHUNK
            chunk = hc.NetworkChunk(n, [c.vector(x[start:end], VB) for c, x in zip(cols, (k, w))], VB)
            out.append(hc.rel_packet(OID_B, chunk, pid))
    return out


def load(loader, t_parts, u_parts, timeout, b_parts=None):
    """Loads t (its REL packets), u (the packets of each partition) and, when given, b (its REL
    packets) through the loader."""
    for oid, parts in [(e2e.OID_T, t_parts)] + ([(OID_B, b_parts)] if b_parts is not None else []):
        loader.begin_load(oid)
        for p in parts:
            loader.send(p)
        loader.end_load(oid)
        loader.wait_response(oid, hc.RSP_LDD, timeout=timeout)
    loader.begin_load(e2e.OID_U)
    for _pid, ps in u_parts:
        for p in ps:
            loader.send(p)
    loader.end_load(e2e.OID_U)
    loader.wait_response(e2e.OID_U, hc.RSP_LDD, timeout=timeout)


class Failed(Exception):
    """A query that the node ended with an error, or whose answer is not DuckDB's."""


def duckdb_tables(db, rows, with_b=False):
    """Creates t of the given rows (those t_packets loads), u and, when with_b, b (b_packets')
    in the oracle db; returns the time it took in ms."""
    start = time.monotonic()
    db._ask({'op': 'query', 'sql': 'CREATE TABLE t AS SELECT i::INTEGER AS a, (i % 1000)::INTEGER AS g, '
             f"(i * 7 % 100000)::BIGINT AS v, DATE '{EPOCH.isoformat()}' + (i % {DAYS})::INTEGER AS dt "
             f'FROM range({rows}) r(i)'})
    db.load('u', e2e.U_COLUMNS, e2e.make_u())
    if with_b:
        db._ask({'op': 'query', 'sql': 'CREATE TABLE b AS SELECT i::INTEGER AS k, (i * 13 % 2001 - 1000)::INTEGER AS w '
                 f'FROM range({b_rows(rows)}) r(i)'})
    return 1000 * (time.monotonic() - start)


def same_answer(query, got, want):
    """The node's rows are DuckDB's: in order for an ordered query (the top-k), as multisets for
    the others."""
    return got == want if query.ordered else collections.Counter(got) == collections.Counter(want)


class OneNode:
    """A node of the given worker cores (the binary VXLSERVER names) that the test VISK joins as
    a cluster of one, with a host's load and query connections to it. close() kills the node
    and closes the rest; shut_down() first stops the node as its cluster manager would."""

    def __init__(self, cores, nwheap_mib):
        self.node = v.Node(1, cores=cores, nwheap_mib=nwheap_mib)
        self.visk = self.loader = self.host = None
        self.qid = 1000
        try:
            self.visk = v.Visk()
            self.visk.join(self.node, peers=[self.node.entry(1)])
            self.loader = hc.HostClient(self.node)
            self.host = QueryClient(self.node)
        except BaseException:
            self.close()
            raise

    def load(self, t_parts, u_parts, timeout, b_parts=None):
        """Loads t, u and b when given (load's packets); returns the time it took in ms."""
        start = time.monotonic()
        load(self.loader, t_parts, u_parts, timeout, b_parts)
        return 1000 * (time.monotonic() - start)

    def query(self, name, plan, kinds, collect, timeout):
        """Runs the plan image once: (its rows normalised as the oracle gives them, the time in
        ms from sending the QUERY frame to the arrival of its END_QUERY_CMD)."""
        self.qid += 1
        sent = time.monotonic()
        self.host.send_query(self.qid, plan)
        end = self.host.wait_end(self.qid, timeout=timeout)
        if (end.kind, end.oid) != (pi.QD_END_QUERY, pi.STATUS_OK):
            raise Failed(f'{name}: the node ended the query with {end}\n{self.node.tail()}')
        rows = [e2e.normalised(r, kinds) for r in collect(Checks(), self.host.results(self.qid))]
        self.host.forget()
        return rows, 1000 * (end.when - sent)

    def shut_down(self, timeout=10.0):
        """The cluster manager's shut-down: the node acknowledges it (with generation id 0,
        whatever the command's) and exits 0."""
        self.visk.send(self.node, v.ha_message(v.EV_SHUTDOWN, 0))
        self.visk.wait_ack(self.node, 0, timeout=timeout, ev_type=v.EV_SHUTDOWN)
        code = self.node.wait_exit(timeout)
        if code != 0:
            raise Failed(f'the node did not stop cleanly on shut-down (exit {code})\n{self.node.tail()}')

    def close(self):
        self.node.kill()
        for c in (self.loader, self.host, self.visk):
            if c is not None:
                c.close()
        self.node.remove_files()


# ---- the expression queries: trees of the expression operator over t --

I4, I8, BV = pi.Enc('int', 4), pi.Enc('int', 8), pi.Enc('bv')
E_A, E_G, E_V, E_DT = pi.ECol(1, I4), pi.ECol(2, I4), pi.ECol(3, I8), pi.ECol(4, pi.Enc('date', 4))
EXPR_REL = 770     # the DMEM relation an EXPR hands its computed columns on in


def node(op, *args, enc=I8):
    return pi.ENode(op, list(args), enc)


def k8(value):
    return e2e.int_const(value, 8)


def k4(value):
    return e2e.int_const(value, 4)


def plan_expr_filter_sum(rel):
    """SELECT sum(v) FROM t WHERE v * 3 + g > 150000: the filter's tree multiplies a column by a
    constant, adds two columns of different widths and compares with a constant."""
    pred = node(pi.OPT_GT, node(pi.OPT_ADD, node(pi.OPT_MUL, E_V, k8(3)), E_G), k8(150000), enc=BV)
    return e2e.plan_over_bits(rel, [E_G, E_V], pred, [e2e.T_V], [(pi.AGG_SM, 3, True)], [(pi.AGG_SM, 1, True)])


def plan_expr_sum(rel):
    """SELECT count(*), sum(v * 2 - a) FROM t.

    task 3 (CHUNK, every core): EXPR over t(a, v) of v * 2 - a into the DMEM relation 770, read
        by the partial FTAG of the same task: COUNT(1), SUM(column 1) -> DRAM 778 (the computed
        column never leaves the core's tile);
    task 2 (one core): the final stage -> 779; task 1 sends 779 to the host.
    """
    p = pi.ExprPlan()
    tree = node(pi.OPT_SUB, node(pi.OPT_MUL, E_V, k8(2)), E_A)
    aggs = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, 1, True)]
    final = [(pi.AGG_SM, 1, False), (pi.AGG_SM, 2, True)]
    partial_cols = [e2e.col(1, 64), e2e.col(2, 64, nullable=True)]
    s = e2e.sender(p, 779, partial_cols)
    fin = p.scalar_aggregation(778, partial_cols, final, out_relid=779, is_base=0, idx=1, nftags=2)
    e = p.expression(rel, [E_A, E_V], [tree], out_relid=EXPR_REL, out_strg=pi.STRG_DMEM, tile_rows=e2e.SCAN_TILE)
    part = p.scalar_aggregation(EXPR_REL, [e2e.col(1, 64)], aggs, out_relid=778, idx=0, nftags=2,
                                tile_rows=e2e.SCAN_TILE, in_strg=pi.STRG_DMEM, is_base=0)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([e, part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def expr_grouped(key_tree, in_cols, buckets, radix_bits):
    """The test's group-by over an EXPR of t(in_cols): the key tree (a 4-byte integer, which the
    first pass's CRC-32 hash holds whole, so that no row's key is compared again) and v.

    The EXPR goes first in the group-by's first task (CHUNK, every core), into the DMEM relation
    770: the first pass reads its tiles from the ring and hashes the keys itself, and no computed
    tile is copied to DRAM and read back. The EXPR's tiles are the first pass's (SCAN_TILE rows):
    a chunk window of 4,096 rows is one tile, which the ring of two holds until the pass reads it."""
    def source(p):
        e = p.expression(e2e.OID_T, in_cols, [key_tree, E_V], out_relid=EXPR_REL, out_strg=pi.STRG_DMEM,
                         tile_rows=e2e.SCAN_TILE)
        return [e], EXPR_REL, (e2e.col(1, 32), e2e.col(2, 64)), pi.STRG_DMEM, 0
    return e2e.plan_group_by(EXPR_REL, source=source, key_width=32, buckets=buckets, radix_bits=radix_bits)


def plan_case_group_by(_rel):
    """SELECT CASE WHEN v < 20000 THEN 1 WHEN v < 60000 THEN 2 ELSE 3 END, sum(v), count(*) FROM t
    GROUP BY 1: nested CASEs of comparisons with constants; three groups, tables of 64 buckets."""
    inner = node(pi.OPT_CASE, node(pi.OPT_LT, E_V, k8(60000), enc=BV), k4(2), k4(3), enc=I4)
    tree = node(pi.OPT_CASE, node(pi.OPT_LT, E_V, k8(20000), enc=BV), k4(1), inner, enc=I4)
    return expr_grouped(tree, [E_V], 64, 6)


def plan_year_group_by(_rel):
    """SELECT year(dt), sum(v), count(*) FROM t GROUP BY 1: the year of a DATE; 42 groups, tables
    of 128 buckets."""
    return expr_grouped(node(ev.OPT_EXYR, E_DT, enc=I4), [E_V, E_DT], 128, 7)


# ---- the large queries: many groups, a build side beyond the last-level cache --

# 100,000 groups: no one table holds them (a table is one output tile of a core's 1 MiB
# scratch, 24 bytes a bucket), so t is split by its key first, into partitions whose groups fit.
GBY_100K_PARTS, GBY_100K_PART_BITS = 16, 4
GBY_100K_BITS = 14      # 2^14 buckets: twice a partition's ~6,250 groups, rounded up
GBY_SPLIT, GBY_TABLE, GBY_OVERFLOW = 786, 787, 788


def plan_group_by_100k(rel):
    """SELECT v, sum(a), count(*) FROM t GROUP BY v: 100,000 groups (v = i * 7 mod 100000).

    task 3 (CHUNK, every core): LRCRC32SWPRT over t(v, a), key v, into the 16 partitions of the
        DRAM relation 786 (4 bits of the key's hash): a partition holds all rows of its keys;
    task 2 (PART, every core; a core takes a partition in turn): HAGG over the partition, key v
        (WYHASH64, bucket from the 14 bits above the split's), SUM(a), COUNT(a), a table of 2^14
        buckets (388 KiB: one tile in the scratch) -> DRAM 787, written at the partition's
        end; a key whose bucket another key took has its rows spilled into the overflow
        relation 788, which the same task groups again, partition by partition, until no row
        is left: every group is in exactly one table;
    task 1 (CHUNK, one core): send result of 787 to the host, as the relation whose groups
        collect_group_by adds up per key (on one node each key is in one table; on several,
        each node has a group of it)."""
    e2e.needs('group_by', 'software_partition')
    p = e2e.writer()()
    in_cols = [e2e.col(1, 64), e2e.col(2, 32)]
    send = p.send_result([(GBY_TABLE, [e2e.col(1, 64), e2e.col(2, 64, nullable=True), e2e.col(3, 64)])],
                         out_relid=e2e.GBY_OUT2, is_base=0, vbsz=4096)
    gby = p.group_by(GBY_SPLIT, in_cols, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)], 1 << GBY_100K_BITS,
                     ht_relid=GBY_TABLE, spill_relid=GBY_OVERFLOW, radix=(GBY_100K_PART_BITS, GBY_100K_BITS),
                     tile_rows=e2e.SCAN_TILE, op_tiles=1, vbsz=8 << GBY_100K_BITS, is_base=0, overflow=True)
    split = p.software_partition((rel, [e2e.T_V, e2e.T_A]), [0], GBY_100K_PARTS, out_relid=GBY_SPLIT, stbitpos=0,
                                 nbits=GBY_100K_PART_BITS, tile_rows=e2e.SCAN_TILE)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


# The join's build side is split with its probe side by the key's hash until a partition of it
# fills at most three quarters of a core's DMEM table (2^15 rows, as many buckets: 384 KiB of
# keys, values and 2-byte chain entries, which leaves the probe's tiles room in the 1 MiB
# scratch); a partition then holds 3/8 .. 3/4 of a table, its chains under one entry. A split's
# writer keeps a partly filled tile per partition in the scratch, and a plan gives a relation at
# most 255 tiles: a pass splits into at most 128 partitions, its tiles of at most 512 KiB
# together, and a second pass splits each partition of the first again, keeping its id.
JOIN_LARGE_BITS = 15
JOIN_SPLIT_PASS_BITS = 7
JOIN_SPLIT_TILE_BYTES = 512 << 10
JOIN_SPLIT_B, JOIN_SPLIT_T, JOIN_SPLIT2_B, JOIN_SPLIT2_T = 795, 796, 797, 798


def join_large_split_bits(build_rows):
    """The bits of the key's hash each split pass takes, first pass first: together they split a
    build side of build_rows rows (and its probe side) into partitions whose builds fill the
    DMEM table three quarters at most, as a planner sizes them from the table's row count; as
    few passes as take them, the bits shared out evenly."""
    per_part = 3 << (JOIN_LARGE_BITS - 2)
    bits = max(0, -(-build_rows // per_part) - 1).bit_length()
    passes = max(1, -(-bits // JOIN_SPLIT_PASS_BITS))
    return [bits // passes + (k < bits % passes) for k in range(passes)]


def split_tile_rows(parts, cols):
    """Rows of a split's tiles: SCAN_TILE, or fewer so that a tile for each of its parts
    partitions fits JOIN_SPLIT_TILE_BYTES."""
    row_bytes = sum(c.width for c in cols) // 8
    return min(e2e.SCAN_TILE, 1 << (JOIN_SPLIT_TILE_BYTES // (parts * row_bytes)).bit_length() - 1)


def split_join_side(p, relid, cols, passes, relids):
    """The split passes of one join side (relid's cols, the key first) into relids (one a pass);
    returns [(operator, granularity, intermediate inputs)] in the order they run. A second
    pass over partition k of the first writes its partition h as k * 2^bits + h."""
    first, *rest = passes
    ops = [(p.software_partition((relid, cols), [0], 1 << first, out_relid=relids[0], nbits=first,
                                 tile_rows=split_tile_rows(1 << first, cols)), pi.GRAN_CHUNK, 0)]
    if rest:
        op = p.software_partition((relids[0], cols), [0], 1 << rest[0], out_relid=relids[1], stbitpos=first,
                                  nbits=rest[0], tile_rows=split_tile_rows(1 << rest[0], cols), is_base=0)
        p.edit_output(op, 80, 'Q', 1 << (first + rest[0]))
        ops.append((op, pi.GRAN_PART, 1))
    return ops


def plan_join_large(rel, rows):
    """SELECT count(*), sum(b.w) FROM t JOIN b ON t.a = b.k, t of the given rows, b of half as
    many (5 million at ten million rows of t: 40 MB of keys and values).

    Both sides are split by the WYHASH64 hash of the key into P = 2^bits partitions
    (join_large_split_bits of b's rows: 256 at ten million rows of t, about 19,500 rows of b
    each; 2,048 at a hundred million); a key of b and the equal key of t have the same hash, so
    partition p of t joins partition p of b alone:
    tasks 8 and 7 (CHUNK, every core): LRCRC32SWPRT over b(k, w), key k, and over t(a), key a,
        the hash's first bits (7 at most: 4 at ten million rows, 6 at a hundred million) ->
        DRAM 795 and 796, in tiles that fit the scratch a tile a partition;
    tasks 6 and 5 (PART, every core), when one pass is not enough: LRCRC32SWPRT over each
        partition of 795 and 796 on the hash's next bits -> DRAM 797 and 798, whose partition
        k * 2^bits + h holds partition h of partition k;
    task 4 (PART, every core; a core takes partition p of both in turn): JBUILD over b's last
        split (k, w), key k, projecting k and w, into a DMEM table of 2^15 rows and 2^15
        buckets on the 15 bits of the hash after the splits' (those are the same for all of a
        partition's keys), 2-byte entries, one tile; JPROBE of t's last split (a) in tiles of
        SCAN_TILE rows, projecting b.w into DRAM 777;
    tasks 3 .. 1: the partial and final FTAG COUNT(1), SUM(w) and the send of its one row, as
        in the test's join aggregate."""
    e2e.needs('join_build', 'join_probe', 'software_partition')
    p = e2e.writer()()
    tbits = JOIN_LARGE_BITS
    passes = join_large_split_bits(b_rows(rows))
    if len(passes) > 2:
        raise e2e.Unavailable(f'{b_rows(rows)} rows of b need {len(passes)} split passes, the plan has two')
    last = len(passes) - 1
    bits = sum(passes)
    b = p.join_build((JOIN_SPLIT_B, JOIN_SPLIT2_B)[last], [B_K, B_W], [1], table_relid=e2e.JOIN_TABLE,
                     planned_rows=1 << tbits, bucket_bits=tbits, buckets=1 << tbits, entry_bits=16,
                     probe_tile_rows=e2e.SCAN_TILE, n_tiles=1, is_base=0, stbitpos=bits)
    j = p.join_probe((JOIN_SPLIT_T, JOIN_SPLIT2_T)[last], [e2e.T_A], [(1, 1)], [('b', 2)], out_relid=e2e.JOIN_OUT,
                     bucket_bits=tbits, buckets=1 << tbits, tile_rows=e2e.SCAN_TILE, out_rows=e2e.SCAN_TILE,
                     is_base=0, stbitpos=bits)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, op_strg=pi.STRG_NETWORK, version=2)
    p = e2e.plan_join_aggregate(rel, join=p)
    # The splits run first: after the join aggregate's tasks, the last pass first (tasks run
    # from the last to the first).
    sides = [split_join_side(p, OID_B, [B_K, B_W], passes, (JOIN_SPLIT_B, JOIN_SPLIT2_B)),
             split_join_side(p, rel, [e2e.T_A], passes, (JOIN_SPLIT_T, JOIN_SPLIT2_T))]
    for k in reversed(range(len(passes))):
        for side in reversed(sides):
            op, gran, iprels = side[k]
            p.task([op], gran=gran, ddop=pi.DDOP_ALL, iprel_count=iprels, op_strg=pi.STRG_DRAM)
    return p


class Checks:
    """What the result collectors of the test ask of a test case."""

    def assertNotIn(self, member, container, msg=None):
        if member in container:
            sys.exit(f'bench: {msg}')


def queries(with_b=False, rows=None):
    """The benchmark's queries (e2e_plans.Query) over t and u, and with_b those over b too (a node
    loaded with b next to t of the given rows)."""
    q = e2e.Query
    return [
        q('count_sum', 'SELECT count(*), sum(v) FROM t', ['int', 'int'],
          lambda rel: e2e.plan_count_sum(rel, with_d=False)),
        q('filter_count', 'SELECT count(*) FROM t WHERE v < 5000', ['int'], e2e.plan_filter_count),
        q('filter_sum', 'SELECT sum(v) FROM t WHERE a % 3 = 0', ['int'],
          lambda rel: e2e.plan_filter_sum(rel, with_d=False)),
        q('group_by', 'SELECT g, sum(v), count(*) FROM t GROUP BY g', ['int', 'int', 'int'], e2e.plan_group_by,
          collect=e2e.collect_group_by),
        q('join', 'SELECT count(*), sum(u.w) FROM t JOIN u ON t.g = u.g', ['int', 'int'], e2e.plan_join_aggregate),
        q('top_k', 'SELECT a, v FROM t ORDER BY v DESC, a LIMIT 10', ['int', 'int'], e2e.plan_top_k, ordered=True),
        q('expr_filter_sum', 'SELECT sum(v) FROM t WHERE v * 3 + g > 150000', ['int'], plan_expr_filter_sum),
        q('expr_sum', 'SELECT count(*), sum(v * 2 - a) FROM t', ['int', 'int'], plan_expr_sum),
        q('case_group_by', 'SELECT CASE WHEN v < 20000 THEN 1 WHEN v < 60000 THEN 2 ELSE 3 END, sum(v), count(*) '
          'FROM t GROUP BY 1', ['int', 'int', 'int'], plan_case_group_by, collect=e2e.collect_group_by),
        q('year_group_by', 'SELECT year(dt), sum(v), count(*) FROM t GROUP BY 1', ['int', 'int', 'int'],
          plan_year_group_by, collect=e2e.collect_group_by),
        q('group_by_100k', 'SELECT v, sum(a), count(*) FROM t GROUP BY v', ['int', 'int', 'int'], plan_group_by_100k,
          collect=e2e.collect_group_by),
    ] + ([
        q('join_large', 'SELECT count(*), sum(b.w) FROM t JOIN b ON t.a = b.k', ['int', 'int'],
          lambda rel: plan_join_large(rel, rows)),
    ] if with_b else [])
