"""A hash join whose build side is split by the key's hash and broadcast to every node while the
probe side stays where it is, against DuckDB.

Every node splits its share of b by k into the partitions of the join and sends each to every
node (or node 1 alone splits its share, the others' rows left out); every node splits its own
share of p the same way in its memory, builds each partition from the rows all nodes sent and
probes it with its own: each probe row meets every partner once, whichever node held it. The
tables are join_exchange_plans.py's p and b, and a copy of them whose key and value chunks come
in the narrowest of 1, 2 and 4 bytes, so that a node builds from chunks in widths it did not
read itself. On one node and on three.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
import join_exchange_plans as jx

NARROW_P, NARROW_B = 5991, 5992
NARROW = [hc.IntegerColumn(4), qf.Narrowest((1, 2, 4)), qf.Narrowest((1, 2, 4))]


def broadcast_join(ndpu, probe_oid, build_oid, sdop=pi.SDOP_ALL_DPU):
    """p JOIN b ON p.k = b.k projecting p.id, b.id, b.v: b split by k's hash on every node (on
    node 1 alone with SDOP_ONE_DPU) and broadcast; p split by the same hash in each node's
    memory; each partition built and probed on every node."""
    p = pi.ScanPlan(ndpu=ndpu)
    b = p.join_build(jx.SPLIT_B, jx.COLS, [2], planned_rows=256, bucket_bits=6, buckets=64, is_base=0,
                     stbitpos=jx.PART_BITS, in_strg=pi.STRG_NETWORK)
    j = p.join_probe(jx.SPLIT_P, jx.COLS, [(2, 2)], [('p', 1), ('b', 1), ('b', 3)], bucket_bits=6, buckets=64,
                     is_base=0, stbitpos=jx.PART_BITS)
    p.task([b, j], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, iprel_count=2, ip_strg=(pi.STRG_NETWORK, pi.STRG_DRAM),
           op_strg=pi.STRG_NETWORK, version=2)
    s = p.software_partition((build_oid, jx.COLS), [1], jx.NPARTS, out_relid=jx.SPLIT_B, nbits=jx.PART_BITS,
                             out_strg=pi.STRG_NETWORK, dest=pi.DEST_BCAST)
    p.task([s], sdop=sdop, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST)
    s = p.software_partition((probe_oid, jx.COLS), [1], jx.NPARTS, out_relid=jx.SPLIT_P, nbits=jx.PART_BITS)
    p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class ExchangeBroadcastJoinTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9995

    @classmethod
    def tables(cls):
        ts = jx.tables()
        narrow = [qf.Table(None, oid, NARROW, None, t.rows, split=t.split, rows_per_chunk=t.rows_per_chunk)
                  for oid, t in zip((NARROW_P, NARROW_B), ts)]
        return ts + narrow

    def joined(self, count):
        self.start_nodes(count)
        sql = 'SELECT p.id, b.id, b.v FROM p JOIN b ON p.k = b.k'
        for what, probe, build in (('plan widths', jx.PROBE_OID, jx.BUILD_OID), ('narrowest widths', NARROW_P, NARROW_B)):
            with self.subTest(what, nodes=count):
                want = self.assert_query(broadcast_join(count, probe, build), sql)
                self.assertGreater(len(want), 1000)
            with self.subTest(what + ', b split on node 1 alone', nodes=count):
                self.assert_query(broadcast_join(count, probe, build, pi.SDOP_ONE_DPU),
                                  sql + ('' if count == 1 else ' WHERE b.node = 1'))

    def test_one_node(self):
        self.joined(1)

    def test_three_nodes(self):
        self.joined(3)


if __name__ == '__main__':
    unittest.main()
