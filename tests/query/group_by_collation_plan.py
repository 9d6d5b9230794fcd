"""The rows, plan and finish of SELECT upper(rtrim(s)), count(*), sum(v), count(d), sum(d) FROM t
GROUP BY 1, shared by the whole-node test of a case-insensitive string key and its benchmark.

t(s, v BIGINT, d BIGINT NULL): s a VARCHAR(12) or, in a relation of its own, a CHAR(12) (padded)
key under utf8mb4_general_ci, holding keys KEY000000 .. spelt KEY…, key… or Key…, some with
trailing spaces, and NULLs, over NPARTS partitions. The plan: an expression passing s, v and d
through into a DRAM relation, a software partitioning of it by s into SPLITS partitions, a
group-by of BUCKETS buckets per partition that groups its own spilled rows (overflow), and its
tables sent to the host. The host adds the groups up per upper(rtrim(key)) (the group's key is
the spelling of its first row; a key on several nodes has a group on each)."""

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol

NPARTS = 8
MAXS = 12
SPLITS, SPLIT_BITS = 64, 6
BUCKETS = 8192
ROWS_PER_CHUNK = 8192
VB_SIZE = 65536
VAR_OID, PADDED_OID = 4621, 4622
EXPR_REL, SPLIT_REL, HT_REL, SPILL_REL, HT_OUT = 781, 782, 783, 784, 785
KINDS = ['str', 'int', 'int', 'int', 'int']
ORACLE_COLUMNS = [orc.Column('s', 'VARCHAR'), orc.Column('v', 'BIGINT'), orc.Column('d', 'BIGINT')]
SQL = "SELECT upper(rtrim(s, ' ')), count(*), sum(v), count(d), sum(d) FROM t GROUP BY 1"


def oid(padded):
    return PADDED_OID if padded else VAR_OID


def spelling(rng, g):
    key = f'KEY{g:06d}'
    key = rng.choice((key, key.lower(), key.title()))
    return key + ' ' * rng.choice((0, 0, 0, 1, 3))


def make_parts(rng, rows, groups):
    """NPARTS lists of (s, v, d) rows: about 1 key in 200 NULL, 1 d in 10."""
    out = [[] for _ in range(NPARTS)]
    for i in range(rows):
        s = None if rng.random() < 0.005 else spelling(rng, rng.randrange(groups))
        d = None if rng.random() < 0.1 else rng.randrange(-10**6, 10**6)
        out[i % NPARTS].append((s, rng.randrange(-10**9, 10**9), d))
    return out


def load_columns(padded):
    """The loader's columns of t: the key as CHAR(12) (padded) or VARCHAR(12), v, d."""
    key = hc.PaddedColumn(MAXS, nullable=True) if padded else hc.VarcharColumn(MAXS, nullable=True)
    return [key, hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True)]


def load(loader, relid, parts, padded, timeout):
    """parts: (pid, rows) pairs."""
    loader.begin_load(relid)
    for pid, rows in parts:
        loader.send_table(relid, hc.Table(load_columns(padded), rows), ROWS_PER_CHUNK, VB_SIZE, pid=pid)
    loader.end_load(relid)
    loader.wait_response(relid, hc.RSP_LDD, timeout=timeout)


def plan(padded, ndpu=1, buckets=BUCKETS):
    p = pi.ExprPlan(ndpu=ndpu)
    if padded:
        kenc = Enc('pvar', maxw=MAXS, nulls=True)
        kcol = pi.ResultCol(1, 8 * (MAXS + pi.PVAR_LENGTH_BYTES), True, padded=True)
    else:
        kenc = Enc('var', maxw=MAXS, nulls=True)
        kcol = pi.ResultCol(1, 8 * MAXS, True, varlen=True)
    in_cols = [kcol, pi.ResultCol(2, 64), pi.ResultCol(3, 64, True)]
    aggs = [(pi.AGG_CO, 2, False), (pi.AGG_SM, 2, True), (pi.AGG_CO, 3, False), (pi.AGG_SM, 3, True)]
    ht_cols = [kcol] + [pi.ResultCol(k + 2, 64, nl) for k, (_, _, nl) in enumerate(aggs)]
    send = p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0)
    gby = p.group_by(SPLIT_REL, in_cols, [1], aggs, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, is_base=0,
                     overflow=True)
    split = p.software_partition((EXPR_REL, in_cols), [0], SPLITS, out_relid=SPLIT_REL, nbits=SPLIT_BITS, is_base=0)
    cols = [ECol(1, kenc), ECol(2, Enc('int', 8)), ECol(3, Enc('int', 8, nulls=True))]
    e = p.expression(oid(padded), cols, cols, out_relid=EXPR_REL)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, iprel_count=1, op_strg=pi.STRG_DRAM)
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def signed(x):
    return x - 2**64 if x >= 2**63 else x


def finish(rows):
    """The tables' rows (key bytes or None, count(*), sum(v), count(d), sum(d) or None) of every
    node added up per upper(rtrim(key)): {key: (count, sum, count, sum)}."""
    groups = {}
    for key, c, sv, cd, sd in rows:
        k = None if key is None else key.decode().rstrip(' ').upper()
        c0, sv0, cd0, sd0 = groups.get(k, (0, 0, 0, None))
        sd = None if sd is None else signed(sd)
        groups[k] = (c0 + c, sv0 + signed(sv), cd0 + cd, sd0 if sd is None else sd if sd0 is None else sd0 + sd)
    return groups


def want(oracle):
    """DuckDB's answer in the form of finish."""
    return {k: tuple(rest) for k, *rest in oracle.run(SQL, KINDS)[0]}
