"""Hash joins over transaction tables whose chunks hold rows a query's snapshot does not see.

Tables T and T2 of the transaction pool are loaded chunk by chunk, each chunk of 3 to 120 rows
in three update units, the middle one (of any size, none included) born at snapshot LATE and
the others at 1: a read at BEFORE sees each chunk with a run of rows left out, one at AFTER
every row. S is a table of the snapshot pool. All are split into PARTS partitions by key (NULL
keys in partition 0), and every core builds and probes the partitions it takes: T against S,
S against T and T against T2, inner, NULL-safe, outer type 1 and both semi joins, with tables
of the planned size, smaller (the build overflows its main table) and larger. Every answer must
end with status OK and hold exactly the pairs of the rows visible at the query's snapshot, as
computed here. The node has 2 worker cores; the test plays the host."""

import random
import unittest

import host_client as hc
import join_kinds as jk
import plan_image as pi
import query_fixture as qf

PARTS = 4
S_OID, T_OID, T2_OID = 5202, 5201, 5203
BEFORE, LATE, AFTER = 10, 20, 30
KEYS = 400         # keys lie in -KEYS .. KEYS - 1: duplicates on both sides
COLUMNS = [hc.IntegerColumn(8), qf.PerChunk(lambda n: hc.IntegerColumn(8, nullable=n)), hc.IntegerColumn(8)]
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 64)]   # id, key, value
# (planned rows of a partition's table, bucket bits)
SIZES = [(256, 6), (24, 4), (2048, 10)]


def part_of(key):
    return 0 if key is None else key % PARTS


def make_rows(seed, n, id_base):
    rng = random.Random(seed)
    return [(id_base + i, None if rng.random() < 0.05 else rng.randrange(-KEYS, KEYS), rng.randrange(-1000, 1000))
            for i in range(n)]


def by_key(count, rows):
    return [[(p, [r for r in rows if part_of(r[1]) == p]) for p in range(PARTS)]]


class UnitsTable(qf.Table):
    """A transaction table changed by row id whose chunks hold three update units each, the
    middle one born at LATE; born[row] is the snapshot a row is visible from."""

    def __init__(self, oid, rows, seed):
        super().__init__(None, oid, COLUMNS, [], rows, split=by_key)
        rng = random.Random(seed)
        self.chunks, self.born = [], {}
        unit = 0
        for pid in range(PARTS):
            mine = [r for r in rows if part_of(r[1]) == pid]
            at = 0
            while at < len(mine):
                chunk = mine[at:at + rng.randrange(3, 121)]
                a = rng.randrange(len(chunk) + 1)
                b = rng.randrange(a, len(chunk) + 1)
                records = []
                for lo, hi, scn in ((0, a, 1), (a, b, LATE), (b, len(chunk), 1)):
                    unit += 1
                    records.append(hc.ChangeRecord(unit, scn, hi - lo))
                    self.born.update((r, scn) for r in chunk[lo:hi])
                self.chunks.append((pid, unit, chunk, records))
                at += len(chunk)

    def load(self, loader, parts, timeout):
        loader.begin_load(self.oid, pool=hc.POOL_TRANS, nlparts=1)
        for pid, cid, rows, records in self.chunks:
            chunk = hc.build_chunk(cid, self.columns, rows, 4096)
            loader.send(hc.ver_packet(self.oid, records, chunk, hc.CHTY_APPEND, pid=pid)[0])
        loader.end_load(self.oid)
        loader.wait_response(self.oid, hc.RSP_LDD, timeout=timeout)

    def visible(self, scn):
        return [r for r in self.rows if self.born[r] <= scn]


class JoinTransactionTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table(None, S_OID, COLUMNS, [], make_rows(2, 1500, 100000), split=by_key, rows_per_chunk=100,
                         vb_size=4096),
                UnitsTable(T_OID, make_rows(1, 1300, 0), 5),
                UnitsTable(T2_OID, make_rows(3, 900, 200000), 6)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def join_plan(self, build_oid, probe_oid, planned_rows, bucket_bits, proj, **kw):
        return jk.key_join(build_oid, COLS, probe_oid, COLS, proj, planned_rows, bucket_bits, **kw)

    def test_joins_see_the_rows_of_their_snapshot(self):
        s, t, t2 = (self.table(oid) for oid in (S_OID, T_OID, T2_OID))
        # Some chunks leave rows out at BEFORE, and some of those rows have partners.
        self.assertLess(len(t.visible(BEFORE)), len(t.rows) - 100)
        for scn in (BEFORE, AFTER):
            sides = {'S': (S_OID, s.rows), 'T': (T_OID, t.visible(scn)), 'T2': (T2_OID, t2.visible(scn))}
            for build, probe in (('T', 'S'), ('S', 'T'), ('T', 'T2')):
                (build_oid, build_rows), (probe_oid, probe_rows) = sides[build], sides[probe]
                for kind, kw, want in jk.joined(build_rows, probe_rows):
                    for planned_rows, bucket_bits in SIZES:
                        with self.subTest(scn=scn, build=build, probe=probe, join=kind, planned_rows=planned_rows):
                            plan = self.join_plan(build_oid, probe_oid, planned_rows, bucket_bits, **kw)
                            end, packets = self.send_query(self.next_qid(), plan, self.WAIT, scn=scn)
                            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                            got = [tuple(r) for pk in packets for r in pk.rows]
                            qf.assert_same_rows(self, got, want, kind)


if __name__ == '__main__':
    unittest.main()
