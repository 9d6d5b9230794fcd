"""A group-by of one 4-byte integer key under CRC-32 over the loaded table itself, over TCP,
checked against Python on nodes of 1 and 3 worker cores. The test plays the host database.

Such a key's hash is one to one on its values, and the group-by keeps its groups in a map of
key values: a row whose key has a group takes it without a hash, and its SUMs and COUNTs are
added in the same pass. What the map must never change is the answer: keys that spill (tables
of few buckets), keys on both sides of 0, keys spread over the whole 32-bit range (most outside
the map's window), keys in runs, aggregates of 4- and 8-byte arguments in either order, and a
column whose chunks have NULLs in one partition only all give the groups Python gives, the
table's groups and the spilled rows added up per key. A SUM that leaves the 64-bit range ends
the query with OUT_OF_RANGE, as it does without the map."""

import random
import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf

WAIT = 90.0
OID = 4431
PARTS = 3
ROWS_PER_PART = 6000
ROWS_PER_CHUNK = 2000
VB_SIZE = 16384
HT_REL, SPILL_REL = 791, 792
HT_OUT, SPILL_OUT = 915, 916

# g (the key), v (8 bytes), w (4 bytes); column ids 1, 2, 3.
G, V, W = 1, 2, 3
IN_COLS = [pi.ResultCol(G, 32), pi.ResultCol(V, 64, nullable=True), pi.ResultCol(W, 32)]


def columns(v_nulls):
    return [hc.IntegerColumn(4), hc.IntegerColumn(8, nullable=v_nulls), hc.IntegerColumn(4)]


def plan(oid, aggs, buckets, radix_bits, tile_rows=1024):
    """HAGG over the table's chunks on every core (g; aggs: (op, column id)), the table and the
    spilled rows sent to the host."""
    p = pi.ScanPlan()
    ht_cols = [pi.ResultCol(1, 32)] + [pi.ResultCol(i + 2, 64, nullable=op == pi.AGG_SM)
                                       for i, (op, _) in enumerate(aggs)]
    s_ht = p.send_result([(HT_REL, ht_cols)], out_relid=HT_OUT, is_base=0, vbsz=4096)
    s_sp = p.send_result([(SPILL_REL, IN_COLS)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)
    g = p.group_by(oid, IN_COLS, [G], [(op, c, op == pi.AGG_SM) for op, c in aggs], buckets, ht_relid=HT_REL,
                   spill_relid=SPILL_REL, radix=(0, radix_bits), hash_fn=pi.HASH_CRC32, op_tiles=1,
                   tile_rows=tile_rows, vbsz=1 << 20)
    p.task([s_ht], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([s_sp], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([g], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def signed(x, bits=64):
    return None if x is None else x - (1 << bits) if x >= 1 << (bits - 1) else x


def fold(state, op, value):
    """One row's value into a group's SUM (None until a value) or COUNT."""
    if op == pi.AGG_CO:
        return state + (value is not None)
    return state if value is None else value if state is None else state + value


def start(op):
    return 0 if op == pi.AGG_CO else None


def add(a, b, op):
    if op == pi.AGG_CO:
        return a + b
    return a if b is None else b if a is None else a + b


def reference(rows, aggs):
    want = {}
    for row in rows:
        st = want.setdefault(row[0], [start(op) for op, _ in aggs])
        for i, (op, c) in enumerate(aggs):
            st[i] = fold(st[i], op, row[c - 1])
    return {g: tuple(st) for g, st in want.items()}


def keys_small(i, rng):
    return rng.randrange(400)


def keys_around_zero(i, rng):
    return rng.randrange(-300, 301)


WIDE = random.Random(5).sample(range(-2**31, 2**31), 500)


def keys_wide(i, rng):
    return rng.choice(WIDE)


def keys_in_runs(i, rng):
    return i // 64 % 300 - 150


class GroupByKeyMapTest(qf.QueryCase):
    """Each case loads a table of its own keys (a NULL flag on one partition's chunks alone,
    which a Table of the base does not describe) into the base's node."""
    WAIT = WAIT
    FIRST_QID = 799

    def load(self, oid, key_of, v_of=None, null_part=None):
        """Rows (g, v, w) of PARTS partitions; v NULL on some rows of partition null_part only
        (its chunks alone carry the NULL flag)."""
        rng = random.Random(61)
        rows, parts = [], []
        for part in range(PARTS):
            prows = []
            for i in range(part * ROWS_PER_PART, (part + 1) * ROWS_PER_PART):
                g = key_of(i, rng)
                val = v_of(i, rng) if v_of is not None else rng.randrange(-10**12, 10**12)
                if part == null_part and rng.random() < 0.2:
                    val = None
                prows.append((g, val, rng.randrange(-2**31, 2**31)))
            rows += prows
            parts.append((part, hc.Table(columns(part == null_part), prows)))
        qf.load_table(self.loader, oid, parts, ROWS_PER_CHUNK, VB_SIZE, WAIT)
        return rows

    def groups(self, p, aggs, out_of_range=False, cores=1):
        """The tables' groups (each core's partial ones) and the spilled rows, added up per key;
        the query ends OK, or with OUT_OF_RANGE among its statuses and no ERROR."""
        end, packets = self.send_plan(p)
        self.assertEqual(end.kind, pi.QD_END_QUERY, self.node.tail())
        if out_of_range:
            self.assertTrue(end.oid & pi.STATUS_OUT_OF_RANGE, end.oid)
            self.assertFalse(end.oid & pi.STATUS_ERROR, end.oid)
        else:
            self.assertEqual(end.oid, pi.STATUS_OK, self.node.tail())
        got, spilled = {}, []
        for packet in packets:
            for row in packet.rows:
                if packet.rel_oid == HT_OUT:
                    g, st = signed(row[0], 32), tuple(signed(x) for x in row[1:])
                    if cores == 1:
                        self.assertNotIn(g, got, 'a key in the table twice')
                    have = got.get(g, tuple(start(op) for op, _ in aggs))
                    got[g] = tuple(add(a, b, op) for a, b, (op, _) in zip(have, st, aggs))
                else:
                    self.assertEqual(packet.rel_oid, SPILL_OUT)
                    spilled.append((signed(row[0], 32), signed(row[1]), signed(row[2], 32)))
        for g, st in reference(spilled, aggs).items():
            have = got.get(g, tuple(start(op) for op, _ in aggs))
            got[g] = tuple(add(a, b, op) for a, b, (op, _) in zip(have, st, aggs))
        return got, len(spilled)

    def groups_equal_python(self, cores):
        sum_v, cnt_v, sum_w, cnt_w = (pi.AGG_SM, V), (pi.AGG_CO, V), (pi.AGG_SM, W), (pi.AGG_CO, W)
        cases = [
            # name, keys, aggregates, buckets, radix bits, partition with NULLs, spills
            ('keys that meet in a bucket spill', keys_small, [sum_v, cnt_v], 64, 6, None, True),
            ('keys on both sides of 0', keys_around_zero, [sum_w, cnt_w], 2048, 11, None, False),
            ('keys over the 32-bit range', keys_wide, [sum_v], 2048, 11, None, None),
            ('keys in runs', keys_in_runs, [cnt_v, sum_w], 1024, 10, None, False),
            ('two sums, then a count alone', keys_small, [sum_w, sum_v], 1024, 10, None, None),
            ('a count alone', keys_around_zero, [cnt_w], 1024, 10, None, None),
            ('NULLs in one partition', keys_small, [sum_v, cnt_v], 1024, 10, 1, None),
        ]
        self.start_nodes(1, cores=cores)
        for n, (name, key_of, aggs, buckets, bits, null_part, spills) in enumerate(cases):
            with self.subTest(case=name):
                rows = self.load(OID + n, key_of, null_part=null_part)
                got, nspilled = self.groups(plan(OID + n, aggs, buckets, bits), aggs, cores=cores)
                self.assertEqual(got, reference(rows, aggs))
                if spills is not None:
                    self.assertEqual(nspilled > 0, spills)

    def test_one_core(self):
        self.groups_equal_python(1)

    def test_three_cores(self):
        self.groups_equal_python(3)

    def test_a_sum_beyond_64_bits_is_out_of_range(self):
        self.start_nodes(1, cores=1)
        # Every row adds 2^61: the sums of keys of four rows or more leave the range.
        self.load(OID, lambda i, rng: rng.randrange(100), v_of=lambda i, rng: 2**61)
        aggs = [(pi.AGG_SM, V), (pi.AGG_CO, V)]
        got, _ = self.groups(plan(OID, aggs, 1024, 10), aggs, out_of_range=True)
        # The counts are whole all the same.
        self.assertEqual(sum(c for _, c in got.values()), PARTS * ROWS_PER_PART)


if __name__ == '__main__':
    unittest.main()
