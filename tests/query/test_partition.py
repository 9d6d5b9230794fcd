"""Software partitioning over TCP: a loaded table split by the wyhash64 of its key into the
partitions of an intermediate relation on every core, then each partition read on its own
and sent to the host. The rows sent equal the table's as a multiset, and in the order they
arrive the partitions their keys' hashes name (the hash written here) form one run each.
The node (4 worker cores) is joined as logical node 1; the test plays the host database, and
DuckDB gives the table's rows.
Without DuckDB (VXL_DUCKDB_DIR, oracle.py) the test is skipped, under CI=true it fails."""

import random
import unittest

import host_client as hc
import plan_image as pi
import oracle as orc
import query_fixture as qf
import key_hashes as kh

OID = 4501
ROWS_PER_PART = 3000
ROWS_PER_CHUNK = 1000
VB_SIZE = 16384
NPARTS = 4

COLUMNS = [hc.IntegerColumn(8), hc.IntegerColumn(4)]   # id (the key), v
SQL_COLUMNS = [orc.Column('id', 'BIGINT'), orc.Column('v', 'INTEGER')]
IN_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 32)]
TABLE = 'SELECT id, v FROM t'


def partition_of(key, stbitpos, nbits, nparts):
    return (kh.wyhash64(key) >> (64 - (stbitpos + nbits))) & (nparts - 1)


class SoftwarePartitionTest(qf.QueryCase):
    CORES = 4
    WAIT = 60.0   # generous: a loaded 2-core machine

    @classmethod
    def tables(cls):
        rng = random.Random(23)
        rows = [(rng.randint(-2**63, 2**63 - 1), rng.randint(-2**31, 2**31 - 1)) for _ in range(3 * ROWS_PER_PART)]
        return [qf.Table('t', OID, COLUMNS, SQL_COLUMNS, rows, split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(OID).rows

    def test_rows_land_in_the_partition_their_hash_names(self):
        stbitpos, nbits = 3, 2
        p = pi.ScanPlan()
        send = p.send_result([(777, IN_COLS)], in_strg=pi.STRG_DRAM, is_base=0)
        split = p.software_partition((OID, IN_COLS), [0], NPARTS, out_relid=777, stbitpos=stbitpos, nbits=nbits)
        p.task([send], gran=pi.GRAN_PART, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([split], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        got = self.run_plan(p)
        qf.assert_same_rows(self, got, self.ask(TABLE), 'the rows split')
        # One task reads the partitions one after the other: in the order the rows arrive, the
        # partition their hash names changes only where the next partition's rows begin.
        runs = []
        for r in got:
            part = partition_of(r[0], stbitpos, nbits, NPARTS)
            if not runs or runs[-1] != part:
                runs.append(part)
        self.assertEqual(sorted(runs), list(range(NPARTS)), runs[:40])

    def test_a_split_by_partition_keeps_the_input_partition_ids(self):
        """Every core takes whole partitions of the table and splits each into nparts output
        partitions sent straight to the host: partition p of input partition k goes out as
        partition p + nparts * k (one output partition: the input's own id), so a later task
        that reads by partition meets the rows of input partition k there alone. Before, every
        input partition's rows went out as partitions 0 .. nparts - 1."""
        source = {r: k for k in range(3) for r in self.rows[k * ROWS_PER_PART:(k + 1) * ROWS_PER_PART]}
        stbitpos = 3
        for nparts in (1, NPARTS):
            with self.subTest(nparts=nparts):
                nbits = (nparts - 1).bit_length()
                p = pi.ScanPlan()
                split = p.software_partition((OID, IN_COLS), [0], nparts, out_relid=900, stbitpos=stbitpos,
                                             nbits=nbits, out_strg=pi.STRG_NETWORK)
                # The relation the host receives has a partition for every (input, hash) pair.
                p.edit_output(split, 80, 'Q', 3 * nparts)
                p.task([split], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
                packets = self.run_query_ok(self.next_qid(), p, self.WAIT)
                qf.assert_same_rows(self, [tuple(r) for pk in packets for r in pk.rows], self.ask(TABLE), 'the rows')
                for pk in packets:
                    for r in pk.rows:
                        hashed = partition_of(r[0], stbitpos, nbits, nparts) if nparts > 1 else 0
                        self.assertEqual(pk.part, hashed + nparts * source[tuple(r)], (r, pk.part))

if __name__ == '__main__':
    unittest.main()
