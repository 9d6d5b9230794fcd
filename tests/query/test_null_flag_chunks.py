"""Columns whose chunks flag NULL presence one by one, through every operator, against DuckDB.

A host flags NULL presence chunk by chunk: a nullable column's chunk that holds no NULL says so
in its encoding header, and the next chunk of the same column may hold NULLs. The table nn has
a nullable column of every main kind (fixed-width integers, a decimal, a date, a string) and
four partitions of four chunks: one whose chunks alternate "no NULLs" and "NULLs", one that
alternates the other way round, one without a NULL, one all NULL. Its queries run on one node
of 4 worker cores and on three nodes (node 1 holding two of the partitions), each compared with DuckDB over the
same rows: the send of every column (version 2, and version 1, whose
only chunk reader is the send), an expression with a passed-through string, a filter under an
aggregation, a filter feeding the send that gathers every column by its bits, one that selects
runs of rows (tiles selected whole, in part, not at all), a group-by behind
a software partitioning whose small tables spill, a group-by of a string expression, a
transcode, top-k with keys and limit-only, a hash join whose table holds the nullable columns,
a scalar aggregation, and one over the DMEM relation of an expression that passes the nullable
columns on (the stored chunks read again after it). Every query must end with status OK.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import datetime
import decimal
import random
import unittest

import host_client as hc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import oracle as orc
import query_fixture as qf
import topk_queries as tq
import expr_values as ev

WAIT = 120.0
OID = 4811
BUILD_OID = 4812        # the same rows again: the join's build side reads its own relation
NPARTS = 4
ROWS_PER_CHUNK = 300
CHUNKS = 4
VB_SIZE = 8192
TILE_ROWS = 256
MAXS = 12
INT32_MIN = -2**31
D = decimal.Decimal
MAX, MIN = 1, 2      # top-k key directions: descending, ascending
# Per partition, per chunk: whether its nullable columns hold NULLs ('all': only NULLs).
FLAGS = [(False, True, False, True), (True, False, True, False), (False,) * CHUNKS, ('all',) * CHUNKS]
# The partitions each node of the three-node cluster holds.
PLACES = [[0, 3], [1], [2]]
STRINGS = ['', 'abc', 'x', 'hello world', 'abcdefghijkl', 'Été', ' pad', 'zz']


# name, loader, DuckDB type, plan width in bits, nullable
COLUMNS = [
    ('id', hc.IntegerColumn(4), 'INTEGER', 32, False),
    ('a', hc.IntegerColumn(4), 'INTEGER', 32, False),
    ('b', hc.IntegerColumn(8), 'BIGINT', 64, False),
    ('m', qf.PerChunk(lambda n: hc.IntegerColumn(4, nullable=n)), 'INTEGER', 32, True),
    ('md', qf.PerChunk(lambda n: hc.DecimalColumn(8, -2, nullable=n)), 'DECIMAL(18,2)', 64, True),
    ('mdt', qf.PerChunk(lambda n: ev.date_column(2, 4, n)), 'DATE', 32, True),
    ('ms', hc.VarcharColumn(MAXS, nullable=True), 'VARCHAR', 8 * MAXS, True),
    ('sz', qf.PerChunk(lambda n: hc.IntegerColumn(2, nullable=n)), 'SMALLINT', 16, True),
]
NAMES = [c[0] for c in COLUMNS]
COLID = {name: i + 1 for i, name in enumerate(NAMES)}
ENC = {'id': Enc('int', 4), 'a': Enc('int', 4), 'b': Enc('int', 8), 'm': Enc('int', 4, nulls=True),
       'md': Enc('dsb', 8, exp=-2, nulls=True), 'mdt': Enc('date', 4, nulls=True),
       'ms': Enc('var', maxw=MAXS, nulls=True), 'sz': Enc('int', 2, nulls=True)}


def rcol(name, colid=None):
    _, _, _, width, nullable = COLUMNS[COLID[name] - 1]
    return pi.ResultCol(COLID[name] if colid is None else colid, width, nullable, varlen=name == 'ms')


def ecol(name):
    return ECol(COLID[name], ENC[name])


def value(name, rng):
    if name == 'm':
        r = rng.random()
        return 0 if r < 0.1 else INT32_MIN if r < 0.12 else rng.randint(-5, 300)
    if name == 'md':
        return D(rng.choice([0, rng.randint(-10**6, 10**6)])).scaleb(-2)
    if name == 'mdt':
        return datetime.date(1990, 1, 1) + datetime.timedelta(days=rng.randrange(20000))
    if name == 'ms':
        return rng.choice(STRINGS)
    return rng.randint(-300, 300)


def make_parts(seed=88):
    """The rows of each partition (dicts), chunk by chunk as FLAGS says."""
    rng = random.Random(seed)
    parts, rid = [], 0
    for p in range(NPARTS):
        rows = []
        for flag in FLAGS[p]:
            for i in range(ROWS_PER_CHUNK):
                row = {'id': rid, 'a': rng.randint(-1000, 1000), 'b': rng.randint(-2**40, 2**40)}
                for k, name in enumerate(NAMES[3:]):
                    # A chunk with NULLs has some in every nullable column (its first rows).
                    null = flag == 'all' or (flag and (i == k or rng.random() < 0.3))
                    row[name] = None if null else value(name, rng)
                rows.append(row)
                rid += 1
        parts.append(rows)
    return parts


def stored(name, x):
    if x is None:
        return None
    if name == 'mdt':
        return ev.pack_date(x.year, x.month, x.day)
    return x


def packets(rows, pid, oid=OID):
    table = hc.Table([c[1] for c in COLUMNS], [tuple(stored(n, r[n]) for n in NAMES) for r in rows])
    return [hc.rel_packet(oid, chunk, pid) for chunk in table.chunks(ROWS_PER_CHUNK, VB_SIZE)]


def node_value(name, x):
    """A result cell as the Python value DuckDB's answer is read as."""
    if x is None:
        return None
    if name == 'mdt':
        try:
            return ev.unpack_date(x)
        except ValueError:      # no date (a NULL row's bytes read as a value): compared as such
            return ('packed', x)
    if name == 'ms':
        return x.decode()
    return x


KINDS = {'id': 'int', 'a': 'int', 'b': 'int', 'm': 'int', 'md': 'dec2', 'mdt': 'date', 'ms': 'str', 'sz': 'int'}


# ------------------------------------------------------------------ plans --

RESULT_REL, NET_REL, OUT_REL, BITS_REL = 777, 779, 780, 790
INTER_REL, SPLIT_REL, HT_REL, SPILL_REL, FIN_REL = 781, 782, 783, 784, 785


def send_all(version):
    """SELECT <every column> FROM nn: a send straight to the host."""
    p = pi.ExprPlan()
    s = p.send_result([(OID, [rcol(n) for n in NAMES])], vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=version)
    return p


def send_gathered(ndpu):
    """The same through a DRAM relation (and, on several nodes, the network relation of logical
    node 1), read back chunk by chunk as its writer cut it."""
    p = pi.ExprPlan(ndpu=ndpu)
    cols = [rcol(n, k + 1) for k, n in enumerate(NAMES)]
    if ndpu == 1:
        s = p.send_result([(RESULT_REL, cols)], is_base=0, vbsz=VB_SIZE, tile_rows=TILE_ROWS)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    else:
        final = p.send_result([(NET_REL, cols)], out_relid=OUT_REL, is_base=0, vbsz=VB_SIZE,
                              in_strg=pi.STRG_NETWORK, tile_rows=TILE_ROWS)
        ship = p.send_result([(RESULT_REL, cols)], out_relid=NET_REL, dest=pi.DEST_UCAST, is_base=0,
                             vbsz=VB_SIZE, tile_rows=TILE_ROWS)
        p.task([final], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
               ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
        p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK,
               op_dest=pi.DEST_UCAST)
    w = p.send_result([(OID, [rcol(n) for n in NAMES])], out_relid=RESULT_REL, out_strg=pi.STRG_DRAM,
                      vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    p.task([w], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


EXPR_OUT = [('id', Enc('int', 4)), ('m_plus_a', Enc('int', 8, nulls=True)),
            ('md_twice', Enc('dsb', 8, exp=-2, nulls=True)), ('ms', ENC['ms'])]


def expression():
    """SELECT id, m::BIGINT + a, md + md, ms FROM nn: ms passed through, into a DRAM relation
    the send reads."""
    p = pi.ExprPlan()
    outs = [ecol('id'), ENode(pi.OPT_ADD, [ecol('m'), ecol('a')], EXPR_OUT[1][1]),
            ENode(pi.OPT_ADD, [ecol('md'), ecol('md')], EXPR_OUT[2][1]), ecol('ms')]
    cols = [pi.ResultCol(k + 1, e.bits(), e.nulls, varlen=e.kind == 'var') for k, (_, e) in enumerate(EXPR_OUT)]
    s = p.send_result([(RESULT_REL, cols)], is_base=0, vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    e = p.expression(OID, [ecol(n) for n in ('id', 'a', 'm', 'md', 'ms')], outs, out_relid=RESULT_REL,
                     tile_rows=TILE_ROWS)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


I8N, DBLN = Enc('int', 8, nulls=True), Enc('float', 8, nulls=True)
DECN = Enc('dsb', 8, exp=-2, nulls=True)
BVN = Enc('bv', nulls=True)
# name, the tree, its SQL, its kind: kernels whose choice may follow the first chunk's NULL flag
# (the math functions name it as an axis); a chunk that then brings NULLs must keep them NULL.
KERNEL_EXPRS = [
    ('sqrt_m', lambda: ENode(pi.OPT_SQRT, [ecol('m')], DBLN), 'CASE WHEN m >= 0 THEN sqrt(m) END', 'float'),
    ('abs_md', lambda: ENode(pi.OPT_ABS, [ecol('md')], DECN), 'abs(md)', 'dec2'),
    ('ceil_md', lambda: ENode(pi.OPT_CEIL, [ecol('md')], I8N), 'CAST(ceil(md) AS BIGINT)', 'int'),
    ('floor_m', lambda: ENode(pi.OPT_FLOOR, [ecol('m')], I8N), 'm', 'int'),
    ('exp_sz', lambda: ENode(pi.OPT_EXP, [ENode(pi.OPT_DIV, [ecol('sz'), ev.k_int(100)], DBLN)], DBLN),
     'exp(sz / 100)', 'float'),
    ('round_md_m1', lambda: ENode(pi.OPT_RO, [ecol('md'), ev.k_places(-1)], Enc('dsb', 8, exp=0, nulls=True)),
     'round(md, -1)', 'dec0'),
    ('round_m_m2', lambda: ENode(pi.OPT_RO, [ecol('m'), ev.k_places(-2)], I8N), 'round(m::BIGINT, -2)', 'int'),
    ('trunc_md_1', lambda: ENode(pi.OPT_TR, [ecol('md'), ev.k_places(1)], Enc('dsb', 8, exp=-1, nulls=True)),
     'trunc(md, 1)', 'dec1'),
    ('double_of_m', lambda: ENode(ev.OPT_CAST_DOUBLE, [ecol('m')], DBLN), 'm::DOUBLE', 'float'),
    ('double_of_md', lambda: ENode(ev.OPT_CAST_DOUBLE, [ecol('md')], DBLN), 'md::DOUBLE', 'float'),
    ('m_div_7', lambda: ENode(pi.OPT_DIV, [ecol('m'), ev.k_int(7)], I8N), 'm // 7', 'int'),
    ('md_mod_const', lambda: ENode(pi.OPT_MOD, [ecol('md'), ev.k_dsb('0.07')], DECN), 'md % 0.07', 'dec2'),
    ('sz_times_a', lambda: ENode(pi.OPT_MUL, [ecol('sz'), ecol('a')], I8N), 'sz::BIGINT * a', 'int'),
    ('greatest_m_a', lambda: ENode(pi.OPT_GREATEST, [ecol('m'), ecol('a')], I8N),
     'CASE WHEN m IS NOT NULL THEN greatest(m, a) END', 'int'),
    ('case_m_a', lambda: ENode(pi.OPT_CASE, [ENode(pi.OPT_GT, [ecol('m'), ev.k_int(100)], BVN), ecol('m'), ecol('a')],
                               I8N), 'CASE WHEN m > 100 THEN m ELSE a END', 'int'),
    ('case_md_null', lambda: ENode(pi.OPT_CASE, [ENode(pi.OPT_GT, [ecol('a'), ev.k_int(0)], BVN), ecol('md'),
                                                 ev.k_dsb(None)], DECN), 'CASE WHEN a > 0 THEN md END', 'dec2'),
    ('year_mdt', lambda: ENode(ev.OPT_EXYR, [ecol('mdt')], Enc('int', 2, nulls=True)), 'year(mdt)', 'int'),
    ('to_days_mdt', lambda: ENode(ev.OPT_TO_DAYS, [ecol('mdt')], Enc('int', 4, nulls=True)),
     "(mdt - DATE '0001-01-01') + 366", 'int'),
    ('substr_ms', lambda: ENode(ev.OPT_SUBSTR, [ecol('ms'), ev.k_int(2), ev.k_int(3)], ENC['ms']),
     'substr(ms, 2, 3)', 'str'),
    ('lpad_ms', lambda: ENode(ev.OPT_LPAD, [ecol('ms'), ev.k_int(5), ev.k_str('*')], Enc('var', maxw=20, nulls=True)), "lpad(ms, 5, '*')",
     'str'),
    ('trim_ms', lambda: ENode(ev.OPT_TRIM, [ecol('ms')], ENC['ms']), "trim(ms, ' ')", 'str'),
    ('char_length_ms', lambda: ENode(ev.OPT_CHAR_LENGTH, [ecol('ms')], I8N), 'length(ms)', 'int'),
]


def kernel_expression(case):
    """SELECT id, <the case's tree> FROM nn, into a DRAM relation the send reads."""
    _, make, _, _ = case
    p = pi.ExprPlan()
    tree = make()
    outs = [ecol('id'), tree]
    cols = [pi.ResultCol(k + 1, e.enc.bits(), e.enc.nulls, varlen=e.enc.kind == 'var') for k, e in enumerate(outs)]
    s = p.send_result([(RESULT_REL, cols)], is_base=0, vbsz=VB_SIZE, tile_rows=TILE_ROWS)
    e = p.expression(OID, [ecol(n) for n in ('id', 'a', 'm', 'md', 'mdt', 'ms', 'sz')], outs, out_relid=RESULT_REL,
                     tile_rows=TILE_ROWS, sc_size=65536)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


FILTER_AGGS = [(pi.AGG_CO, pi.Const(1), False), (pi.AGG_SM, COLID['md'], True), (pi.AGG_CO, COLID['md'], False),
               (pi.AGG_SM, COLID['m'], True)]


def filtered_aggregation():
    """SELECT count(*), sum(md), count(md), sum(m) FROM nn WHERE m > 150 OR a < -900: the
    filter's bits, a partial aggregation per core reading the rows they select, a final one."""
    p = pi.ExprPlan()
    pred = filter_predicate()
    cols = [pi.ResultCol(k + 1, 64, nullable=nl) for k, (_, _, nl) in enumerate(FILTER_AGGS)]
    s = p.send_result([(FIN_REL, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(INTER_REL, cols, [(pi.AGG_SM, k + 1, nl) for k, (_, _, nl) in enumerate(FILTER_AGGS)],
                               out_relid=FIN_REL, is_base=0, idx=1, nftags=2)
    f = p.filter(OID, [ecol('a'), ecol('m')], pred, out_relid=BITS_REL)
    part = p.scalar_aggregation(OID, [rcol('md'), rcol('m')], FILTER_AGGS, out_relid=INTER_REL, idx=0, nftags=2,
                                gather_by=BITS_REL)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([f, part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


FILTER_PRED_SQL = 'm > 150 OR a < -900'


def filter_predicate():
    bv = Enc('bv', nulls=True)
    return ENode(pi.OPT_OR, [ENode(pi.OPT_GT, [ecol('m'), ev.k_int(150)], bv),
                             ENode(pi.OPT_LT, [ecol('a'), ev.k_int(-900)], bv)], bv)


def filtered_send():
    """SELECT <every column> FROM nn WHERE m > 150 OR a < -900: the filter's bits and the send
    reading the rows they select, in one task, straight to the host from every node."""
    p = pi.ExprPlan()
    # The filter comes first in its task: the reader of its bits follows it.
    f = p.filter(OID, [ecol('a'), ecol('m')], filter_predicate(), out_relid=BITS_REL)
    s = p.send_result([(OID, [rcol(n) for n in NAMES])], vbsz=VB_SIZE, tile_rows=TILE_ROWS, gather_by=BITS_REL)
    p.task([f, s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return p


RUNS_PRED_SQL = 'id % 512 < 300'
FIXED_NAMES = [n for n in NAMES if n != 'ms']


def runs_send():
    """SELECT <every fixed-width column> FROM nn WHERE id % 512 < 300: runs of 300 selected rows
    and 212 not, across tiles of 256 rows and chunks of 300, so that tiles selected whole (read
    in the chunk), in part and not at all (gathered) follow one another in the reader's
    buffers, with and without NULLs."""
    p = pi.ExprPlan()
    pred = ENode(pi.OPT_LT, [ENode(pi.OPT_MOD, [ecol('id'), ev.k_int(512)], Enc('int', 4)), ev.k_int(300)],
                 Enc('bv'))
    f = p.filter(OID, [ecol('id')], pred, out_relid=BITS_REL)
    s = p.send_result([(OID, [rcol(n) for n in FIXED_NAMES])], vbsz=VB_SIZE, tile_rows=TILE_ROWS,
                      gather_by=BITS_REL)
    p.task([f, s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
    return p


STR_REL = 786
STR_KEY = Enc('var', maxw=MAXS, nulls=True)


def string_group_by():
    """SELECT upper(rtrim(ms)), count(*), sum(a) FROM nn GROUP BY 1: the expression writes the
    key and a into a DRAM relation, a group-by of every core reads it; the tables go to the host."""
    p = pi.ExprPlan()
    key = ENode(ev.OPT_UPPER, [ENode(ev.OPT_RTRIM, [ecol('ms')], STR_KEY)], STR_KEY)
    in_cols = [pi.ResultCol(1, 8 * MAXS, True, varlen=True), pi.ResultCol(2, 32)]
    ht_cols = [pi.ResultCol(1, 8 * MAXS, True, varlen=True), pi.ResultCol(2, 64), pi.ResultCol(3, 64, True)]
    send_ht = p.send_result([(HT_REL, ht_cols)], out_relid=OUT_REL, is_base=0)
    gby = p.group_by(STR_REL, in_cols, [1], [(pi.AGG_CO, 2, False), (pi.AGG_SM, 2, True)], 64, ht_relid=HT_REL,
                     spill_relid=SPILL_REL, is_base=0, overflow=True)
    e = p.expression(OID, [ecol('ms'), ecol('a')], [key, ecol('a')], out_relid=STR_REL, tile_rows=TILE_ROWS)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


TRANS_REL = 787
# colid, kind, width in bytes, exponent: m and sz as decimals of two and no places, md with four
# places, ms passed as it is.
TRANSCODED = [(COLID['m'], pi.ScanPlan.TRANS_DSB, 8, -2), (COLID['md'], pi.ScanPlan.TRANS_DSB, 8, -4),
              (COLID['ms'], pi.ScanPlan.TRANS_PASS, 0, 0), (COLID['sz'], pi.ScanPlan.TRANS_DSB, 4, 0)]


def transcode():
    """SELECT m::DECIMAL(18,2), md::DECIMAL(18,4), ms, sz::DECIMAL(9,0) FROM nn: the transcode
    of every core into a DRAM relation, the send of it."""
    p = pi.ScanPlan()
    ins = [rcol(NAMES[c - 1]) for c, _, _, _ in TRANSCODED]
    outs = [pi.ResultCol(i + 1, 8 * w, True) if kind == p.TRANS_DSB else
            pi.ResultCol(i + 1, src.width, True, varlen=True)
            for i, ((_, kind, w, _), src) in enumerate(zip(TRANSCODED, ins))]
    s = p.send_result([(TRANS_REL, outs)], is_base=0, vbsz=VB_SIZE)
    t = p.transcode(OID, ins, TRANSCODED, out_relid=TRANS_REL)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([t], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


GBY_IN = ('m', 'a', 'id', 'md')


def group_by():
    """SELECT m, sum(a), count(*), count(md) FROM nn GROUP BY m: a software partitioning on m
    into 4 partitions, then tables of 32 buckets (CRC-32 hashes) over whole partitions, a key
    whose bucket another took spilled and read again; the tables go to the host."""
    p = pi.ScanPlan()
    in_cols = [rcol(n, k + 1) for k, n in enumerate(GBY_IN)]
    ht_cols = [pi.ResultCol(1, 32, True), pi.ResultCol(2, 64, True), pi.ResultCol(3, 64), pi.ResultCol(4, 64)]
    send_ht = p.send_result([(HT_REL, ht_cols)], out_relid=OUT_REL, is_base=0)
    gby = p.group_by(SPLIT_REL, in_cols, [1], [(pi.AGG_SM, 2, True), (pi.AGG_CO, 3, False), (pi.AGG_CO, 4, False)],
                     32, ht_relid=HT_REL, spill_relid=SPILL_REL, hash_fn=pi.HASH_CRC32, is_base=0, overflow=True)
    split = p.software_partition((OID, [rcol(n) for n in GBY_IN]), [0], 4, out_relid=SPLIT_REL, nbits=2)
    p.task([send_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def top_k(cols, keys, k):
    """A top-k of every core over its chunks (no local merge), then one over their rows."""
    return tq.plan(OID, cols, keys, k, INTER_REL)


JOIN_TABLE, JOIN_OUT = 960, 961
# Build columns 1 .. 6: the table's columns are the projected ones in order, then its two own.
JOIN_BUILD = ('id', 'a', 'b', 'm', 'md', 'mdt')
JOIN_OUT_COLS = ('id', 'a', 'b', 'm', 'md', 'mdt')


def join():
    """SELECT p.id, p.a, b.b, b.m, b.md, b.mdt FROM nn p JOIN nn b ON p.id = b.id (b: the
    same rows as BUILD_OID): a partition's table built from the nullable columns, probed by the
    same partition, straight to the host."""
    p = pi.ExprPlan()
    b = p.join_build(BUILD_OID, [rcol(n) for n in JOIN_BUILD], [COLID['id']], table_relid=JOIN_TABLE, planned_rows=512,
                     bucket_bits=9, buckets=512, probe_tile_rows=1024)
    proj = [('p', COLID['id']), ('p', COLID['a'])] + [('b', COLID[n]) for n in JOIN_OUT_COLS[2:]]
    j = p.join_probe(OID, [rcol('id'), rcol('a')], [(COLID['id'], COLID['id'])], proj, out_relid=JOIN_OUT,
                     bucket_bits=9, buckets=512, tile_rows=1024, out_rows=1024)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, version=2)
    return p


AGGS = [(pi.AGG_CO, pi.Const(1), False)] + [(op, COLID[n], op == pi.AGG_SM) for n in ('m', 'md', 'sz')
                                             for op in (pi.AGG_SM, pi.AGG_CO)]


def scalar_aggregation():
    """SELECT count(*), sum(m), count(m), sum(md), count(md), sum(sz), count(sz) FROM nn: a
    partial aggregation per core, a final one, the send."""
    p = pi.ScanPlan()
    final = [(pi.AGG_SM, k + 1, nl) for k, (_, _, nl) in enumerate(AGGS)]
    cols = [pi.ResultCol(k + 1, 64, nullable=nl) for k, (_, _, nl) in enumerate(AGGS)]
    s = p.send_result([(FIN_REL, cols)], is_base=0, vbsz=4096)
    fin = p.scalar_aggregation(INTER_REL, cols, final, out_relid=FIN_REL, is_base=0, idx=1, nftags=2)
    part = p.scalar_aggregation(OID, [rcol('m'), rcol('md'), rcol('sz')], AGGS, out_relid=INTER_REL, idx=0, nftags=2)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([part], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


DMEM_REL = 786
# The DMEM relation's columns: year(mdt), then m, md, sz, b passed through.
DMEM_COLS = [pi.ResultCol(1, 32, True), pi.ResultCol(2, 32, True), pi.ResultCol(3, 64, True),
             pi.ResultCol(4, 16, True), pi.ResultCol(5, 64)]
DMEM_AGGS = [(pi.AGG_CO, pi.Const(1), False)] + [(op, k, op == pi.AGG_SM) for k in range(1, 5)
                                                 for op in (pi.AGG_SM, pi.AGG_CO)] + [(pi.AGG_SM, 5, True)]
DMEM_SQL = ('SELECT count(*), sum(year(mdt)), count(mdt), sum(m), count(m), sum(md), count(md), sum(sz), '
            'count(sz), sum(b) FROM nn')


def dmem_aggregation():
    """The query DMEM_SQL: an EXPR of year(mdt) passing m, md, sz and b on into a DMEM relation,
    read in the same task by a partial aggregation (tiles of 256 rows over chunks of 300, so that
    a tile of a chunk without NULLs and one of a chunk with them take turns in the ring), then a
    final one and the send."""
    outs = [ENode(ev.OPT_EXYR, [ecol('mdt')], Enc('int', 4, nulls=True))] + [ecol(n) for n in ('m', 'md', 'sz', 'b')]
    return qf.dmem_aggregation_plan(OID, [ecol(n) for n in ('b', 'm', 'md', 'mdt', 'sz')], outs, DMEM_COLS, DMEM_AGGS,
                                    TILE_ROWS)


# ------------------------------------------------------------------- test --

class NullFlagChunksTest(qf.QueryCase):
    CORES = 4
    FIRST_QID = 8800

    @classmethod
    def tables(cls):
        parts = make_parts()
        cls.rows = [r for part in parts for r in part]
        part_of = {r['id']: p for p, rows in enumerate(parts) for r in rows}
        split = qf.by_partition(lambda row: part_of[row[0]], {1: [list(range(NPARTS))], 3: PLACES})
        stored_rows = [tuple(stored(n, r[n]) for n in NAMES) for r in cls.rows]
        return [qf.Table(name, oid, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS], stored_rows,
                         sql_rows=[tuple(r[n] for n in NAMES) for r in cls.rows], split=split,
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)
                for name, oid in (('nn', OID), (None, BUILD_OID))]

    def per_node(self, plan):
        """Sends the plan to every node; the rows of every node, each node's rows apart."""
        return self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, WAIT)

    def rows_of(self, plan, names):
        return [tuple(node_value(n, x) for n, x in zip(names, r)) for rows in self.per_node(plan) for r in rows]

    def assert_rows(self, plan, names, sql, what):
        """The plan's rows, read as the columns names, are DuckDB's for sql."""
        self.assert_query(plan, sql, [KINDS[n] for n in names], what,
                          convert=lambda r: tuple(node_value(n, x) for n, x in zip(names, r)))

    # ---- the queries ----

    def check_scans(self):
        for what, plan in (('version-2 send', send_all(2)), ('version-1 send', send_all(1)),
                           ('send through an intermediate relation', send_gathered(len(self.cluster)))):
            with self.subTest(what):
                self.assert_rows(plan, NAMES, f'SELECT {", ".join(NAMES)} FROM nn', what)

    def check_expression_and_filter(self):
        with self.subTest('expression passing a string through'):
            self.assert_rows(expression(), ['id', 'm', 'md', 'ms'], 'SELECT id, m::BIGINT + a, md + md, ms FROM nn',
                             'expression')
        with self.subTest('filter under an aggregation'):
            want = self.ask('SELECT count(*), sum(md), count(md), sum(m) FROM nn WHERE m > 150 OR a < -900',
                         ['int', 'dec2', 'int', 'int'])
            self.assertEqual([self.summed(filtered_aggregation(), 1)], want)
        for case in KERNEL_EXPRS:
            name, _, sql, kind = case
            with self.subTest('expression kernels', expr=name):
                self.assert_query(kernel_expression(case), f'SELECT id, {sql} FROM nn', ['int', kind], name,
                                  convert=lambda r: (r[0], r[1].decode() if isinstance(r[1], bytes) else r[1]))

    def check_filtered_send(self):
        self.assert_rows(filtered_send(), NAMES, f'SELECT {", ".join(NAMES)} FROM nn WHERE {FILTER_PRED_SQL}',
                         'filter into the send')

    def check_runs_send(self):
        # Twice, then every row: a tile gathered into the chunk a tile before it was read in
        # would change the table's rows.
        for run in range(2):
            with self.subTest('filter selecting runs into the send', run=run):
                self.assert_rows(runs_send(), FIXED_NAMES,
                                 f'SELECT {", ".join(FIXED_NAMES)} FROM nn WHERE {RUNS_PRED_SQL}',
                                 'filter selecting runs')
        with self.subTest('every row after the filter selecting runs'):
            self.assert_rows(send_all(2), NAMES, f'SELECT {", ".join(NAMES)} FROM nn', 'version-2 send')

    def check_string_group_by(self):
        want = self.ask("SELECT upper(rtrim(ms, ' ')), count(*), sum(a) FROM nn GROUP BY 1", ['str', 'int', 'int'])
        groups = {}
        for key, c, s in (r for rows in self.per_node(string_group_by()) for r in rows):
            key = node_value('ms', key)
            c0, s0 = groups.get(key, (0, None))
            groups[key] = (c0 + c, s if s0 is None else s0 if s is None else s0 + s)
        qf.assert_same_rows(self, [(k,) + g for k, g in groups.items()], want, 'group-by of a string expression')

    def check_transcode(self):
        want = self.ask('SELECT m, md, ms, sz FROM nn', ['int', 'dec2', 'str', 'int'])
        got = self.rows_of(transcode(), ['m', 'md', 'ms', 'sz'])
        exps = {(k, x.as_tuple().exponent) for r in got for k, x in enumerate(r) if isinstance(x, D)}
        self.assertEqual(exps, {(0, -2), (1, -4), (3, 0)})
        # The decimals compare by value with DuckDB's integers and two-place decimals.
        qf.assert_same_rows(self, [tuple(int(x) if k in (0, 3) and x is not None else x for k, x in enumerate(r))
                               for r in got], want, 'transcode')

    def check_group_by(self):
        want = self.ask('SELECT m, sum(a), count(*), count(md) FROM nn GROUP BY m', ['int'] * 4)
        rows = [r for rows in self.per_node(group_by()) for r in rows]
        qf.assert_same_rows(self, qf.summed_groups(rows), want, 'group-by')

    def check_top_k(self):
        nnull = sum(r['m'] is None for r in self.rows)
        cases = [
            ('m ASC NULLS FIRST, id', [('m', MIN), ('id', MIN)], 30, ('m', 'id', 'md')),
            ('m ASC NULLS FIRST, id', [('m', MIN), ('id', MIN)], nnull + 40, ('m', 'id', 'md')),
            ('m DESC NULLS LAST, id', [('m', MAX), ('id', MIN)], len(self.rows) - nnull + 20, ('m', 'id', 'sz')),
            ('mdt ASC NULLS FIRST, md DESC NULLS LAST, id', [('mdt', MIN), ('md', MAX), ('id', MIN)], 25,
             ('mdt', 'md', 'id', 'm')),
        ]
        for order, keys, k, names in cases:
            with self.subTest(order=order, k=k):
                cols = [rcol(n) for n in names]
                plan = top_k(cols, [(names.index(n), how) for n, how in keys], k)
                want = self.ask(f'SELECT {", ".join(names)} FROM nn ORDER BY {order} LIMIT {k}',
                             [KINDS[n] for n in names])
                got = self.rows_of(plan, names)
                # Each node gives its own first k rows: the host takes the first k of them all.
                order_of = {r: i for i, r in enumerate(self.ask(f'SELECT {", ".join(names)} FROM nn ORDER BY {order}',
                                                            [KINDS[n] for n in names]))}
                unknown = [r for r in got if r not in order_of]
                self.assertEqual(unknown[:5], [], 'rows that are no row of the table')
                self.assertEqual(sorted(got, key=order_of.get)[:k], want)
        with self.subTest('limit only'):
            names = ('m', 'md', 'mdt', 'id')
            got = self.rows_of(top_k([rcol(n) for n in names], [], 3000), names)
            pool = {tuple(r[n] for n in names) for r in self.rows}
            self.assertEqual([r for r in got if r not in pool][:5], [], 'rows that are no row of the table')
            self.assertEqual(len(set(got)), len(got))
            self.assertEqual(len(got), min(3000, len(self.rows)) if len(self.cluster) == 1 else
                             sum(min(3000, ROWS_PER_CHUNK * CHUNKS * len(p)) for p in PLACES))

    def check_join(self):
        self.assert_rows(join(), JOIN_OUT_COLS, f'SELECT {", ".join(JOIN_OUT_COLS)} FROM nn', 'join')

    def check_scalar_aggregation(self):
        want = self.ask('SELECT count(*), sum(m), count(m), sum(md), count(md), sum(sz), count(sz) FROM nn',
                     ['int', 'int', 'int', 'dec2', 'int', 'int', 'int'])
        self.assertEqual([self.summed(scalar_aggregation(), 3)], want)

    def check_dmem_aggregation(self):
        want = self.ask(DMEM_SQL, ['int', 'int', 'int', 'int', 'int', 'dec2', 'int', 'int', 'int', 'int'])
        self.assertEqual([self.summed(dmem_aggregation(), 5)], want)
        # The stored chunks are as they were loaded: an EXPR tile pointed at them is never
        # written through.
        self.assert_rows(send_all(2), NAMES, f'SELECT {", ".join(NAMES)} FROM nn', 'send after the DMEM aggregation')

    def summed(self, plan, md_at):
        """The one row of an aggregation, every node's added up (NULL sums stay NULL); the decimal
        sum at md_at as a decimal."""
        total = None
        for row in (r for rows in self.per_node(plan) for r in rows):
            total = row if total is None else [x if t is None else t if x is None else t + x
                                               for t, x in zip(total, row)]
        total = list(total)
        if total[md_at] is not None and not isinstance(total[md_at], D):
            total[md_at] = D(total[md_at]).scaleb(-2)
        return tuple(total)

    def run_all(self, count):
        self.start_nodes(count)
        self.check_scans()
        self.check_expression_and_filter()
        self.check_filtered_send()
        self.check_runs_send()
        self.check_group_by()
        self.check_string_group_by()
        self.check_transcode()
        self.check_top_k()
        self.check_join()
        self.check_scalar_aggregation()
        self.check_dmem_aggregation()

    def test_one_node(self):
        self.run_all(1)

    def test_three_nodes(self):
        self.run_all(3)


if __name__ == '__main__':
    unittest.main()
