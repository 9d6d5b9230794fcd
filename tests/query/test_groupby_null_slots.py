"""NULL keys are one group whatever bytes their slots hold, against DuckDB.

A host fills a NULL's slot with the minimum of the chunk's width, and sends a BIGINT column in
4-byte chunks where its values fit: the NULLs of a 4-byte chunk read, widened, as -2**31, those
of an 8-byte chunk as -2**63. A host may leave any value in the slot too, even a key of another
row. The table g (k nullable, v) has one partition of chunks of all three kinds in turn, each
with NULL keys; SELECT k, count(v), sum(v) GROUP BY k must give one NULL group, and every other
key its own:
- on one node, over the partition, under CRC32 and WYHASH64, with enough buckets and with so few
  that keys spill: the spilled rows grouped again by the node (its tables then hold each key
  once), or sent to the host beside the tables (the test adds them up);
- over two nodes, g split by k on every core and each partition grouped where it is sent, the
  tables and spilled rows added up.
"""

import random
import struct
import unittest

import host_client as hc
import join_exchange_plans as jx
import oracle as orc
import plan_image as pi
import query_fixture as qf
from group_sums import add_up

OID = 5241
ROWS_PER_CHUNK = 200
HT_REL, SPILL_REL, HT_OUT, SPILL_OUT = 794, 795, 796, 797
KEYS = [1, 2, 3, 7, 100, -5, 0, 2**31 - 1]
# The chunks in turn: 'wide' holds keys beyond 32 bits (an 8-byte chunk), 'narrow' only keys
# that fit 4 bytes (a 4-byte chunk); 'any' is 8 bytes wide, its NULL slots holding key 7's bytes.
CHUNKS = ['wide', 'narrow', 'any', 'narrow', 'wide', 'any']
HASHES = (('CRC32', pi.HASH_CRC32), ('WYHASH64', pi.HASH_WYHASH64))
COLS = [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 64)]
AGGS = [(pi.AGG_SM, 2, True), (pi.AGG_CO, 2, False)]
HT_COLS = [pi.ResultCol(1, 64, nullable=True), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]


class Slots:
    """The key column: each chunk in the width its kind says (see CHUNKS), NULL bits in each."""

    def __init__(self):
        self.chunk = 0

    def vector(self, values, vb_size):
        kind = CHUNKS[self.chunk % len(CHUNKS)]
        self.chunk += 1
        if kind == 'narrow' and any(v is not None and not -2**31 <= v < 2**31 for v in values):
            kind = 'wide'   # a share of another node count's split
        c = hc.IntegerColumn(4 if kind == 'narrow' else 8, nullable=True)
        if kind == 'any':
            c.null = c.fmt.pack(7)
        return c.vector(values, vb_size)


def make_rows():
    rng = random.Random(5241)
    rows = []
    for kind in CHUNKS:
        pool = KEYS + ([2**40, -2**35] if kind == 'wide' else [])
        for i in range(ROWS_PER_CHUNK):
            k = None if i < 2 or rng.random() < 0.2 else rng.choice(pool)
            rows.append((k, rng.randrange(-1000, 1000)))
    return rows


def group_by(hash_fn, buckets, regroup):
    """The group-by straight over g's partition on one node: the spilled rows grouped again
    (regroup) or sent to the host."""
    p = pi.ScanPlan()
    sends = [p.send_result([(HT_REL, HT_COLS)], out_relid=HT_OUT, is_base=0)]
    if not regroup:
        sends.append(p.send_result([(SPILL_REL, COLS)], out_relid=SPILL_OUT, is_base=0))
    g = p.group_by(OID, COLS, [1], AGGS, buckets, ht_relid=HT_REL, spill_relid=SPILL_REL, hash_fn=hash_fn,
                   overflow=regroup, spill_rows=64)
    for s in sends:
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class GroupByNullSlotsTest(qf.QueryCase):
    CORES = 2
    FIRST_QID = 9400

    @classmethod
    def tables(cls):
        rows = make_rows()
        return [qf.Table('g', OID, [Slots(), hc.IntegerColumn(8)],
                         [orc.Column('k', 'BIGINT'), orc.Column('v', 'BIGINT')], rows,
                         split=lambda count, rows: [[(0, rows[k::count])] for k in range(count)],
                         rows_per_chunk=ROWS_PER_CHUNK)]

    def want(self):
        want = add_up(self.ask('SELECT k, sum(v), count(v) FROM g GROUP BY k'))
        self.assertIn(None, want)
        return want

    def tables_once(self, got):
        # Where the node groups its spilled rows itself, its tables are the answer: each key once.
        keys = [r[0] for r in got if len(r) == 3]
        self.assertEqual(len(keys), len(set(keys)), f'a key in two groups: {sorted(got, key=qf.sort_key)}')

    def test_null_keys_of_every_slot_are_one_group(self):
        self.start_nodes(1)
        want = self.want()
        for hash_name, hash_fn in HASHES:
            for buckets, regroup in ((1024, True), (1024, False), (4, True), (4, False)):
                with self.subTest(hash=hash_name, buckets=buckets, regroup=regroup):
                    got = self.run_plan(group_by(hash_fn, buckets, regroup))
                    if regroup:
                        self.tables_once(got)
                    self.assertEqual(add_up(got), want)

    def test_null_keys_of_every_slot_are_one_group_over_two_nodes(self):
        self.start_nodes(2)
        got = self.run_plan(jx.exchanged_group_by(OID, ndpu=2, cols=[COLS[0], pi.ResultCol(2, 64, nullable=True)]))
        # The split sends every row of a key to one node, NULLs of every slot alike, and that
        # node's table holds the key once.
        self.tables_once(got)
        self.assertEqual(add_up(got), self.want())


if __name__ == '__main__':
    unittest.main()
