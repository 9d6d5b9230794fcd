"""Unsigned integer columns of 1, 2, 4 and 8 bytes, and a BIGINT column of its type's extremes,
through the top-k, the scalar aggregation and the group-by, against DuckDB on one node and on
three.

Unsigned values at and above the signed type's top (200 in a byte, 2^63 + 1 in eight) order
after every smaller value and add as themselves: a kernel that reads them as signed puts them
first and sums them negative. The table u has three partitions of three chunks, each chunk's
header flagging NULLs only where it holds one; its unsigned columns take a few values each, so
that keys tie and k cuts through a run of equal keys. id is unique.

The top-k, per core then once, ascending and descending, with id as the second key and alone
(rows of equal keys may then come from any core), with k smaller than the rows and larger than
them, must give DuckDB's rows. A top-k over a relation without rows gives none.

SUM, MIN, MAX and COUNT of every unsigned column, and SUM of a BIGINT column whose values are its
type's ends, through a scalar aggregation and through group-bys (straight over a partition,
behind a software partitioning whose small tables spill, and fed through a DMEM ring by an
expression of its task, its spilled rows sent on), must give DuckDB's answer or an error
status, never a sum wrapped into the 8-byte result. MIN and MAX of small UINTEGER and UBIGINT
values kept in signed results of 4 and 8 bytes, scalar and grouped, must be DuckDB's or an error
status, never the signed result's start value.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import topk_queries as tq

OID = 5311
EMPTY_OID = 5312
PART_ROWS = 600
ROWS_PER_CHUNK = 200
PLACES = {1: [[0, 1, 2]], 3: [[0], [1], [2]]}
WIDTHS = (1, 2, 4, 8)
SQL_TYPES = {1: 'UTINYINT', 2: 'USMALLINT', 4: 'UINTEGER', 8: 'UBIGINT'}
MAX, MIN = tq.MAX, tq.MIN
I64_MIN, I64_MAX = -2**63, 2**63 - 1
HT_REL, SPILL_REL, OUT_REL, AGG_REL = 791, 792, 793, 794


def pool(width):
    """A few values of an unsigned type of width bytes: its ends, both sides of the signed
    type's top, and small ones."""
    top = 1 << (8 * width)
    half = top >> 1
    return [0, 1, 2, 100, half - 1, half, half + 1, top - 2, top - 1]


def make_rows():
    """id, u1, u2, u4, u8 (NULL in some chunks only), g (a group, 0 .. 4), b (BIGINT: its
    type's ends in groups 0 and 1, which overflow, small values in the others) and the row's
    partition."""
    rng = random.Random(5311)
    n = 3 * PART_ROWS
    ids = list(range(n))
    rng.shuffle(ids)
    rows = []
    for i in range(n):
        chunk = i // ROWS_PER_CHUNK
        with_nulls = chunk % 2 == 1
        us = tuple(None if with_nulls and rng.random() < 0.2 else rng.choice(pool(w)) for w in WIDTHS)
        g = ids[i] % 5
        b = I64_MAX - rng.randint(0, 3) if g == 0 else I64_MIN + rng.randint(0, 3) if g == 1 else rng.randint(-9, 9)
        small = tuple(None if with_nulls and rng.random() < 0.2 else rng.randint(0, 1000) for _ in range(2))
        rows.append((ids[i],) + us + (g, b) + small + (i // PART_ROWS,))
    return rows


def ucol(colid, width):
    return pi.ResultCol(colid, 8 * width, True, enc=Enc('int', width, signed=False, nulls=True))


ID_COL = pi.ResultCol(1, 32)
U_COLS = [ucol(2 + k, w) for k, w in enumerate(WIDTHS)]
G_COL = pi.ResultCol(6, 64)
B_COL = pi.ResultCol(7, 64)
# UINTEGER and UBIGINT columns of small values, which fit a signed result of their width.
SMALL_COLS = [ucol(8, 4), ucol(9, 8)]
COLS = [ID_COL] + U_COLS
NAMES = ['id'] + [f'u{w}' for w in WIDTHS]


def sql_order(name, direction):
    return f'{name} DESC NULLS LAST' if direction == MAX else f'{name} ASC NULLS FIRST'


def scalar_plan(aggs, relid=AGG_REL):
    """The aggregates over u on one core, read whole, into relid, then sent."""
    p = pi.ScanPlan()
    out = [pi.ResultCol(k + 1, agg[3].bits() if len(agg) > 3 else 64, agg[2], enc=agg[3] if len(agg) > 3 else None)
           for k, agg in enumerate(aggs)]
    s = p.send_result([(relid, out)], is_base=0, vbsz=4096)
    f = p.scalar_aggregation(OID, COLS + [B_COL] + SMALL_COLS, aggs, out_relid=relid)
    p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([f], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
    return p


def straight_group_by(key, arg, hash_fn):
    """SELECT key, count(*), sum(arg) GROUP BY key straight over each partition, a bucket that
    another group took spilling to the overflow relation."""
    p = pi.ScanPlan()
    k = pi.ResultCol(1, key.width, key.nullable, enc=key.enc)
    send = p.send_result([(HT_REL, [k, pi.ResultCol(2, 64), pi.ResultCol(3, 64, True)])], out_relid=OUT_REL,
                         is_base=0)
    in_cols = [key] + [c for c in (arg, G_COL) if c.colid != key.colid]
    aggs = [(pi.AGG_CO, G_COL.colid, False), (pi.AGG_SM, arg.colid, True)]
    gby = p.group_by(OID, in_cols, [key.colid], aggs, 16, ht_relid=HT_REL, spill_relid=SPILL_REL, hash_fn=hash_fn,
                     overflow=True, tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def extremes_group_by(col, renc):
    """SELECT g, min(col), max(col) GROUP BY g straight over each partition, the extremes kept
    in results of encoding renc."""
    p = pi.ScanPlan()
    res = [pi.ResultCol(2, renc.bits(), True, enc=renc), pi.ResultCol(3, renc.bits(), True, enc=renc)]
    send = p.send_result([(HT_REL, [pi.ResultCol(1, 64)] + res)], out_relid=OUT_REL, is_base=0)
    aggs = [(pi.AGG_MN, col.colid, True, res[0]), (pi.AGG_MX, col.colid, True, res[1])]
    gby = p.group_by(OID, [G_COL, col], [G_COL.colid], aggs, 16, ht_relid=HT_REL, spill_relid=SPILL_REL,
                     overflow=True, tile_rows=256)
    p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([gby], gran=pi.GRAN_PART, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


DMEM_REL, SPILL_OUT = 795, 796


def dmem_group_by(key, arg):
    """SELECT key, count(*), sum(arg) GROUP BY key: an expression of every core passing key, arg
    and g through a DMEM ring to a group-by of its task, reading by chunk, whose tables of 16
    buckets spill into a second output; the tables and the spilled rows sent to the host."""
    p = pi.ExprPlan()
    cols = [key] + [c for c in (arg, G_COL) if c.colid != key.colid]
    encs = [c.enc or Enc('int', c.width // 8, nulls=c.nullable) for c in cols]
    ring = [pi.ResultCol(k + 1, c.width, c.nullable, enc=c.enc) for k, c in enumerate(cols)]
    pos = {c.colid: k + 1 for k, c in enumerate(cols)}
    out = [pi.ResultCol(1, key.width, key.nullable, enc=key.enc), pi.ResultCol(2, 64), pi.ResultCol(3, 64, True)]
    send = p.send_result([(HT_REL, out)], out_relid=OUT_REL, is_base=0, vbsz=4096)
    spilled = p.send_result([(SPILL_REL, ring)], out_relid=SPILL_OUT, is_base=0, vbsz=4096)
    e = p.expression(OID, [pi.ECol(c.colid, enc) for c, enc in zip(cols, encs)],
                     [pi.ECol(c.colid, enc) for c, enc in zip(cols, encs)], out_relid=DMEM_REL, out_strg=pi.STRG_DMEM,
                     tile_rows=256, cnkv=256)
    gby = p.group_by(DMEM_REL, ring, [1], [(pi.AGG_CO, pos[G_COL.colid], False), (pi.AGG_SM, pos[arg.colid], True)],
                     16, ht_relid=HT_REL, spill_relid=SPILL_REL, hash_fn=pi.HASH_CRC32, op_tiles=1, tile_rows=256,
                     cnkv=256, in_strg=pi.STRG_DMEM, is_base=0)
    for s in (send, spilled):
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    p.task([e, gby], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


class UnsignedOperatorsTest(qf.RefusableCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9500

    @classmethod
    def tables(cls):
        rows = make_rows()
        part_of = {r[0]: r[-1] for r in rows}
        columns = ([hc.IntegerColumn(4)]
                   + [qf.PerChunk(lambda nulls, w=w: hc.IntegerColumn(w, nullable=nulls, signed=False))
                      for w in WIDTHS]
                   + [hc.IntegerColumn(8), hc.IntegerColumn(8)]
                   + [qf.PerChunk(lambda nulls, w=w: hc.IntegerColumn(w, nullable=nulls, signed=False))
                      for w in (4, 8)])
        sql_columns = ([orc.Column(n, 'INTEGER' if n == 'id' else SQL_TYPES[int(n[1:])]) for n in NAMES]
                       + [orc.Column('g', 'BIGINT'), orc.Column('b', 'BIGINT'),
                          orc.Column('s4', 'UINTEGER'), orc.Column('s8', 'UBIGINT'), orc.Column('part', 'INTEGER')])
        node_rows = [r[:-1] for r in rows]
        return [qf.Table('u', OID, columns, sql_columns, node_rows, sql_rows=rows,
                         split=qf.by_partition(lambda r: part_of[r[0]], PLACES), rows_per_chunk=ROWS_PER_CHUNK),
                qf.Table(None, EMPTY_OID, columns[:5], sql_columns[:5], [])]

    def node_runs(self, plan):
        return self.run_everywhere(self.cluster, self.hosts, self.next_qid(), plan, self.WAIT)

    def check_top_k(self):
        names = ', '.join(NAMES)
        n = 3 * PART_ROWS
        for name in NAMES[1:]:
            for direction in (MAX, MIN):
                for k in (7, 150, n + 40):
                    with self.subTest('top-k with id after the key', key=name, direction=direction, k=k):
                        keys = [(NAMES.index(name), direction), (0, MIN)]
                        runs = self.node_runs(tq.plan(OID, COLS, keys, k))
                        for node, run in enumerate(runs):
                            parts = ', '.join(map(str, PLACES[self.count][node]))
                            want = self.ask(f'SELECT {names} FROM u WHERE part IN ({parts}) '
                                            f'ORDER BY {sql_order(name, direction)}, id LIMIT {k}')
                            self.assertEqual([tuple(r) for r in run], want, f'node {node + 1}')
                with self.subTest('top-k of ties on the key alone', key=name, direction=direction):
                    k = 100
                    runs = self.node_runs(tq.plan(OID, COLS, [(NAMES.index(name), direction)], k))
                    i = NAMES.index(name)
                    for node, run in enumerate(runs):
                        parts = ', '.join(map(str, PLACES[self.count][node]))
                        want = self.ask(f'SELECT {names} FROM u WHERE part IN ({parts}) '
                                        f'ORDER BY {sql_order(name, direction)} LIMIT {k}')
                        self.assertEqual([r[i] for r in run], [r[i] for r in want], f'node {node + 1}')
                        mine = self.ask(f'SELECT {names} FROM u WHERE part IN ({parts})')
                        pool_ = list(mine)
                        for r in run:
                            self.assertIn(tuple(r), pool_)
                            pool_.remove(tuple(r))
        with self.subTest('top-k over a relation without rows'):
            runs = self.node_runs(tq.plan(EMPTY_OID, COLS, [(1, MAX)], 10))
            self.assertEqual(runs, [[] for _ in self.cluster])

    def node_answers(self, plan, of=None):
        """The plan sent to every node: each node's end status and rows (of: those of the
        relation of that oid alone)."""
        qid, image = self.next_qid(), plan.image()
        for host in self.hosts:
            host.send_query(qid, image)
        ends = [host.wait_end(qid, timeout=self.WAIT) for host in self.hosts]
        return [(end.oid if end.kind == pi.QD_END_QUERY else pi.STATUS_ERROR,
                 [tuple(r) for pk in host.results(qid) if of is None or pk.rel_oid == of for r in pk.rows])
                for end, host in zip(ends, self.hosts)]

    def assert_answers(self, plan, want_of, what, may_overflow):
        """Each node's answer is DuckDB's rows want_of(partitions it holds), or its end says the
        query failed, or (may_overflow: a sum adds values of both signs near the 8-byte signed
        range's ends, or values above it) that a value went out of range, which it must where one
        of DuckDB's is outside that range; never other rows with status OK alone."""
        for node, (status, rows) in enumerate(self.node_answers(plan)):
            want = want_of(', '.join(map(str, PLACES[self.count][node])))
            if status & pi.STATUS_ERROR:
                self.refusals.append((what, node))
                continue
            if status & pi.STATUS_OUT_OF_RANGE:
                self.assertTrue(may_overflow, f'{what}, node {node + 1}: out of range, DuckDB has {want}')
                continue
            self.assertEqual(status, pi.STATUS_OK, what)
            qf.assert_same_rows(self, rows, want, f'{what}, node {node + 1}')

    def check_scalar_aggregation(self):
        for w, col, name in zip(WIDTHS, U_COLS, NAMES[1:]):
            renc = Enc('int', w, signed=False, nulls=True)
            aggs = [(pi.AGG_CO, col.colid, False), (pi.AGG_MN, col.colid, True, renc),
                    (pi.AGG_MX, col.colid, True, renc), (pi.AGG_SM, col.colid, True)]
            with self.subTest('scalar aggregation', column=name):
                self.assert_answers(scalar_plan(aggs), lambda parts, n=name: self.ask(
                    f'SELECT count({n}), min({n}), max({n}), sum({n}) FROM u WHERE part IN ({parts})'), name, w == 8)
        # Extremes of small unsigned values kept in a signed result, as a plan may declare them:
        # the values compared, or the plan refused, never the result type's start value.
        for col, name in zip(SMALL_COLS, ('s4', 's8')):
            for width in (4, 8):
                renc = Enc('int', width, nulls=True)
                aggs = [(pi.AGG_MN, col.colid, True, renc), (pi.AGG_MX, col.colid, True, renc)]
                with self.subTest('scalar extremes into a signed result', column=name, width=width):
                    self.assert_answers(scalar_plan(aggs), lambda parts, n=name: self.ask(
                        f'SELECT min({n}), max({n}) FROM u WHERE part IN ({parts})'), name, False)
        with self.subTest('scalar SUM of BIGINT extremes'):
            self.assert_answers(scalar_plan([(pi.AGG_SM, B_COL.colid, True)]),
                                lambda parts: self.ask(f'SELECT sum(b) FROM u WHERE part IN ({parts})'), 'sum(b)', True)

    def check_group_by(self):
        for hname, hash_fn in (('CRC32', pi.HASH_CRC32), ('WYHASH64', pi.HASH_WYHASH64)):
            for key, arg, n in [(G_COL, B_COL, 'g')] + list(zip(U_COLS, U_COLS, NAMES[1:])):
                a = 'b' if n == 'g' else n
                with self.subTest('group-by', hash=hname, key=n):
                    # Read by partition, the group-by groups each partition apart.
                    self.assert_answers(straight_group_by(key, arg, hash_fn), lambda parts, n=n, a=a: self.ask(
                        f'SELECT {n}, count(*), sum({a}) FROM u WHERE part IN ({parts}) GROUP BY part, {n}'),
                        f'{n} grouped by partition', n in ('g', 'u8'))
        for key, arg, n in [(G_COL, B_COL, 'g')] + list(zip(U_COLS, U_COLS, NAMES[1:])):
            a = 'b' if n == 'g' else n
            with self.subTest('group-by after an expression, through a DMEM ring', key=n):
                plan = dmem_group_by(key, arg)
                answers = self.node_answers(plan)
                for node, (status, _) in enumerate(answers):
                    if status & pi.STATUS_ERROR:
                        self.refusals.append(('DMEM group-by', node))
                        continue
                    if status & pi.STATUS_OUT_OF_RANGE:
                        self.assertIn(n, ('g', 'u8'), f'node {node + 1}: out of range')
                        continue
                    qid = self.qid
                    host = self.hosts[node]
                    # Read by chunk on every core, a key's groups come from several tables, and
                    # a spilled row (key[, arg], g) adds itself to its key's group.
                    at = 0 if arg is key else 1
                    got = {}
                    for pk in host.results(qid):
                        self.assertIn(pk.rel_oid, (OUT_REL, SPILL_OUT))
                        for r in pk.rows:
                            k, c, total = r if pk.rel_oid == OUT_REL else (r[0], 1, r[at])
                            c0, t0 = got.get(k, (0, None))
                            got[k] = (c0 + c, qf.add(t0, total))
                    parts = ', '.join(map(str, PLACES[self.count][node]))
                    want = {k: (c, total) for k, c, total in self.ask(
                        f'SELECT {n}, count(*), sum({a}) FROM u WHERE part IN ({parts}) GROUP BY {n}')}
                    self.assertEqual(got, want, f'node {node + 1}')
        for col, name in zip(SMALL_COLS, ('s4', 's8')):
            for width in (4, 8):
                with self.subTest('grouped extremes into a signed result', column=name, width=width):
                    plan = extremes_group_by(col, Enc('int', width, nulls=True))
                    self.assert_answers(plan, lambda parts, n=name: self.ask(
                        f'SELECT g, min({n}), max({n}) FROM u WHERE part IN ({parts}) GROUP BY part, g'), name, False)
        with self.subTest('spilling group-by of BIGINT extremes'):
            in_cols = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, True), pi.ResultCol(3, 64, True),
                       pi.ResultCol(4, 64, True), pi.ResultCol(5, 64)]
            plan = qf.spilling_group_by_plan(OID, [G_COL, B_COL, B_COL, B_COL, G_COL], in_cols, 256)
            self.assert_answers(plan, lambda parts: self.ask(
                f'SELECT g, sum(b), count(*), sum(b), count(b) FROM u WHERE part IN ({parts}) GROUP BY g'),
                'spilling group-by', True)

    def check_all(self):
        self.check_top_k()
        self.check_scalar_aggregation()
        self.check_group_by()

    def test_one_node(self):
        self.start_nodes(1)
        self.check_all()

    def test_three_nodes(self):
        self.start_nodes(3)
        self.check_all()


if __name__ == '__main__':
    unittest.main()
