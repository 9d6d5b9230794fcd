"""A hash join whose two sides travel between the nodes: the probe table p and the build table b
(id, k nullable, v), each node's slice of them, the plan that splits both by the key's hash and
sends each partition to its node, and DuckDB's SQL for the join of the rows some nodes hold.
Beside it a group-by of three nodes whose rows are split by the key and sent to the node that
groups them."""

import random

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf

NPARTS, PART_BITS = 6, 3
PROBE_OID, BUILD_OID = 4931, 4932
SPLIT_B, SPLIT_P = 785, 786
VB_SIZE = 8192
ROWS_PER_CHUNK = 100
LOAD_COLUMNS = [hc.IntegerColumn(4), hc.IntegerColumn(4, nullable=True), hc.IntegerColumn(4)]
COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 32, nullable=True), pi.ResultCol(3, 32)]
SQL = ('SELECT p.id, b.id, b.v FROM p JOIN b ON p.k = b.k '
       'WHERE p.node <= {n} AND b.node <= {n}')


def make_rows(n, seed, id_base):
    rng = random.Random(seed)
    return [(id_base + i, None if rng.random() < 0.05 else rng.randrange(150), rng.randrange(-1000, 1000))
            for i in range(n)]


def node_of(i, count):
    """The node (1-based) that holds row i of a table on a cluster of count nodes."""
    return i % count + 1


def join_rows(probe, build):
    """SQL's rows (p.id, b.id, b.v) of probe and build rows joined on their keys (NULL meets nothing)."""
    return sorted((p[0], b[0], b[2]) for p in probe for b in build if p[1] is not None and p[1] == b[1])


class Partition0JoinCase(qf.QueryCase):
    """p (1500 rows) and b (500 rows), each node's share in partition 0, for the tests of reruns
    and fence-offs across nodes; join_rows(probe_oid, build_oid) is SQL's join of the two."""
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return partition_0_tables(1500, 500)

    def join_rows(self, probe_oid, build_oid):
        return join_rows(self.table(probe_oid).rows, self.table(build_oid).rows)


def split(count, rows):
    """Each node's rows in two partitions, each of several chunks."""
    own = [[r for i, r in enumerate(rows) if node_of(i, count) == node] for node in range(1, count + 1)]
    return [[(pid, mine[pid::2]) for pid in (0, 1)] for mine in own]


def sql(count, ndpu):
    """The join of the rows that nodes 1..ndpu of a cluster of count (1 or 3) nodes hold."""
    return SQL.format(n=ndpu if count == 3 else 3)


def exchange_join(ndpu, probe_oid=PROBE_OID, build_oid=BUILD_OID, cols=COLS, build_sdop=pi.SDOP_ALL_DPU,
                  proj=(('p', 1), ('b', 1), ('b', 3)), keys=(2,), planned_rows=256, bucket_bits=6, **probe_kw):
    """p JOIN b ON p.k = b.k, projecting p.id, b.id, b.v: both sides split by the key's hash on
    every core of every node and sent by partition to the query's ndpu nodes; each node builds
    and probes its partitions, the bucket from the hash's bits after the split's. probe_oid and
    build_oid: the tables read as p and b; cols: their columns (id, k, v); build_sdop
    SDOP_ONE_DPU: b is split on node 1 alone; proj and probe_kw: the probe's projection and its
    join kind (join_probe's keywords); keys: the key's column ids (k's by default), one or more;
    planned_rows and 2**bucket_bits buckets: each partition's table."""
    p = pi.ScanPlan(ndpu=ndpu)
    keys, buckets = list(keys), 1 << bucket_bits
    b = p.join_build(SPLIT_B, cols, keys, planned_rows=planned_rows, bucket_bits=bucket_bits, buckets=buckets,
                     is_base=0, stbitpos=PART_BITS, in_strg=pi.STRG_NETWORK)
    j = p.join_probe(SPLIT_P, cols, [(k, k) for k in keys], list(proj), bucket_bits=bucket_bits, buckets=buckets,
                     is_base=0, stbitpos=PART_BITS, in_strg=pi.STRG_NETWORK, **probe_kw)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2,
           ip_strg=(pi.STRG_NETWORK, pi.STRG_NETWORK), op_strg=pi.STRG_NETWORK, version=2)
    for oid, relid, sdop in ((build_oid, SPLIT_B, build_sdop), (probe_oid, SPLIT_P, pi.SDOP_ALL_DPU)):
        split = p.software_partition((oid, cols), [k - 1 for k in keys], NPARTS, out_relid=relid, nbits=PART_BITS,
                                     out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST)
        p.task([split], sdop=sdop, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK,
               op_dest=pi.DEST_UCAST)
    return p


# The exchanged group-by's table g (k, v nullable), its split and the relations of its tables.
GROUP_OID, SPLIT_G = 4963, 787
HT_REL, SPILL_REL, HT_OUT, SPILL_OUT = 788, 789, 910, 911
GROUP_LOAD = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True)]
GROUP_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True)]
HT_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]
AGGS = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)]


def exchanged_group_by(oid=GROUP_OID, split_sdop=pi.SDOP_ALL_DPU, ndpu=3, cols=GROUP_COLS):
    """SELECT k, sum(v), count(v) FROM g GROUP BY k: g split by k on every core of every node (of
    node 1 alone with split_sdop SDOP_ONE_DPU) and sent by partition to the ndpu nodes, each
    grouping the partitions it received; the tables and the spilled rows go to the host. oid:
    the table read as g; cols: its columns (k, v)."""
    p = pi.ScanPlan(ndpu=ndpu)
    sends = [p.send_result([(HT_REL, [cols[0]] + HT_COLS[1:])], out_relid=HT_OUT, is_base=0),
             p.send_result([(SPILL_REL, cols)], out_relid=SPILL_OUT, is_base=0)]
    g = p.group_by(SPLIT_G, cols, [1], AGGS, 1024, ht_relid=HT_REL, spill_relid=SPILL_REL, radix=(0, 10),
                   in_strg=pi.STRG_NETWORK, is_base=0)
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0),
           op_strg=pi.STRG_DRAM)
    s = p.software_partition((oid, cols), [0], NPARTS, out_relid=SPLIT_G, nbits=PART_BITS,
                             out_strg=pi.STRG_NETWORK, dest=pi.DEST_UCAST)
    p.task([s], sdop=split_sdop, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK,
           op_dest=pi.DEST_UCAST)
    return p


def tables():
    """p and b as a QueryCase's tables: on a cluster of one node or three, each node's rows in
    two partitions; DuckDB's rows also say which node of three holds each (column node)."""
    columns = [orc.Column(c, 'INTEGER') for c in ('id', 'k', 'v', 'node')]
    return [qf.Table(name, oid, LOAD_COLUMNS, columns, rows,
                     sql_rows=[r + (node_of(i, 3),) for i, r in enumerate(rows)], split=split,
                     rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)
            for name, oid, rows in (('p', PROBE_OID, make_rows(900, 31, 100000)),
                                    ('b', BUILD_OID, make_rows(300, 32, 0)))]


def partition_0_tables(probe_rows, build_rows):
    """p and b without DuckDB's copy, probe_rows and build_rows rows made as make_rows does, node k
    of a cluster holding its rows in partition 0."""
    def one_partition(count, rows):
        return [[(0, [r for i, r in enumerate(rows) if node_of(i, count) == k + 1])] for k in range(count)]
    return [qf.Table(None, oid, LOAD_COLUMNS, None, rows, split=one_partition, rows_per_chunk=ROWS_PER_CHUNK,
                     vb_size=VB_SIZE)
            for oid, rows in ((PROBE_OID, make_rows(probe_rows, 41, 100000)),
                              (BUILD_OID, make_rows(build_rows, 42, 0)))]
