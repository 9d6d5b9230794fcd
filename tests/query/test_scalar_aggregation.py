"""Aggregates without grouping over a loaded table, over TCP: scan -> scalar aggregation ->
send result plans on a node of 4 worker cores, the results checked against DuckDB's answer to
the same aggregates (the test plays the host database, as in test_scan.py).
Without DuckDB (VXL_DUCKDB_DIR, oracle.py) the test is skipped, under CI=true it fails."""

import random
import struct
import unittest

import expr_values as ev
import host_client as hc
import plan_image as pi
import oracle as orc
import query_fixture as qf

OID = 4301
EMPTY_OID = OID + 1
MAXW = 12
ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 1000
VB_SIZE = 8192

COLUMNS = [hc.IntegerColumn(4), hc.IntegerColumn(8), hc.DecimalColumn(8, -2, nullable=True),
           hc.VarcharColumn(MAXW, nullable=True)]
SQL_COLUMNS = [orc.Column('a', 'INTEGER'), orc.Column('b', 'BIGINT'), orc.Column('c', 'DECIMAL(18, 2)'),
               orc.Column('s', 'VARCHAR')]
IN_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64), pi.ResultCol(3, 64, nullable=True),
           pi.ResultCol(4, 8 * MAXW, nullable=True, varlen=True)]

# The aggregates of one stage over the table, whether each may be NULL, and what they give.
AGGS = [(pi.AGG_CO, 1, False), (pi.AGG_SM, 2, True), (pi.AGG_MN, 1, True), (pi.AGG_MX, 2, True),
        (pi.AGG_CO, 3, False), (pi.AGG_CO, 4, False), (pi.AGG_CO, pi.Const(1), False),
        (pi.AGG_SM, pi.Const(3), True)]
AGGS_SQL = 'SELECT COUNT(a), SUM(b), MIN(a), MAX(b), COUNT(c), COUNT(s), COUNT(1), SUM(3) FROM t'


def make_rows(part, n, seed):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        dec = None if rng.random() < 0.1 else rng.randint(-10**6, 10**6)
        s = None if rng.random() < 0.2 else 'x' * rng.randint(0, MAXW)
        rows.append((rng.randint(-2**31, 2**31 - 1), rng.randint(-2**40, 2**40), dec, s))
    return rows


def runs_over_nodes(rows_per_part):
    """A Table split: the rows in runs of rows_per_part, dealt to the nodes in turn, each node's
    runs its partitions 0, 1, ... in their order."""
    def split(count, rows):
        runs = [rows[at:at + rows_per_part] for at in range(0, len(rows), rows_per_part)]
        return [list(enumerate(runs[k::count])) for k in range(count)]
    return split


def out_cols(n, nullable):
    return [pi.ResultCol(k + 1, 64, nullable=nullable[k]) for k in range(n)]


def unpack(v_):
    """A result cell of an 8-byte column as a signed integer (None for NULL)."""
    if v_ is None or isinstance(v_, int):
        return v_ if not isinstance(v_, int) or v_ < 2**63 else v_ - 2**64
    return struct.unpack('<q', v_)[0]


def unpacked(row):
    return tuple(unpack(c) for c in row)


class Plans:
    """Mixed into a QueryCase: t and a relation without rows, and the plans over them."""
    CORES = 4
    WAIT = 60.0   # generous: a loaded 2-core machine

    @classmethod
    def tables(cls):
        """t in three partitions; a relation without rows (the nodes' alone)."""
        rows = [r for part in range(3) for r in make_rows(part, ROWS_PER_PART, 11 + part)]
        return [qf.Table('t', OID, COLUMNS, SQL_COLUMNS, rows, split=runs_over_nodes(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE),
                qf.Table(None, EMPTY_OID, COLUMNS, SQL_COLUMNS, [])]

    def sender(self, p, relid, n, nullable):
        # Small value buffers: one packet holds a buffer of every column.
        return p.send_result([(relid, out_cols(n, nullable))], is_base=0, vbsz=4096)

    def one_stage(self, aggs, relid, oid=OID, gran=pi.GRAN_REL):
        """The aggregates over oid on one core, read as gran says, into relid, then sent."""
        p = pi.ScanPlan()
        s = self.sender(p, relid, len(aggs), [a[2] for a in aggs])
        f = p.scalar_aggregation(oid, IN_COLS, aggs, out_relid=relid)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([f], gran=gran, ddop=pi.DDOP_ONE, op_strg=pi.STRG_DRAM)
        return p, f

    def two_stages(self, aggs, final, relid, oid=OID, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, where=None):
        """The aggregates over oid read as gran and ddop say into relid, final over their rows on
        one core into relid + 1, then sent. where: a predicate the partial stage's rows pass."""
        p = pi.ExprPlan()
        n = len(aggs)
        s = self.sender(p, relid + 1, n, [True] * n)
        fin = p.scalar_aggregation(relid, out_cols(n, [a[2] for a in aggs]), final, out_relid=relid + 1,
                                   is_base=0, idx=1, nftags=2)
        ops = [] if where is None else [p.filter(oid, [pi.ECol(1, pi.Enc('int', 4))], where, out_relid=relid + 2)]
        ops.append(p.scalar_aggregation(oid, IN_COLS, aggs, out_relid=relid, idx=0, nftags=2,
                                        gather_by=None if where is None else relid + 2))
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([fin], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_DRAM)
        p.task(ops, gran=gran, ddop=ddop, op_strg=pi.STRG_DRAM)
        return p

    def answer(self, plan):
        """The plan's rows, ended with status OK, each cell a signed integer."""
        return [unpacked(r) for r in self.run_plan(plan)]


class ScalarAggregationTest(Plans, qf.QueryCase):
    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(OID).rows

    def test_one_stage_over_the_whole_table(self):
        self.assert_query(self.one_stage(AGGS, 777)[0], AGGS_SQL, convert=unpacked)

    def test_partial_stage_per_core_then_final_stage(self):
        # The final stage folds the partial rows: counts and sums are summed, MIN and MAX kept;
        # a count summed over partial rows may be NULL when no partial row exists.
        final_ops = {pi.AGG_CO: pi.AGG_SM, pi.AGG_SM: pi.AGG_SM, pi.AGG_MN: pi.AGG_MN, pi.AGG_MX: pi.AGG_MX}
        final = [(final_ops[op], k + 1, True) for k, (op, _, _) in enumerate(AGGS)]
        self.assert_query(self.two_stages(AGGS, final, 778), AGGS_SQL, convert=unpacked)

    def test_constant_arguments(self):
        # A NULL constant counts 0 and sums and carries to NULL; a value is carried; MIN and MAX
        # of a constant give it.
        aggs = [(pi.AGG_CO, pi.Const(None), False), (pi.AGG_SM, pi.Const(None), True),
                (pi.AGG_MKCOL, pi.Const(None), True), (pi.AGG_MKCOL, pi.Const(7), True),
                (pi.AGG_MN, pi.Const(-5), True), (pi.AGG_MX, pi.Const(9), True),
                (pi.AGG_SM, pi.Const(-2), True)]
        self.assertEqual(self.answer(self.one_stage(aggs, 782)[0]), [(0, None, None, 7, -5, 9, -2 * len(self.rows))])

    def test_empty_input(self):
        # No rows: the last stage writes its start values (COUNT 0, NULL where the result may be
        # NULL).
        aggs = [(pi.AGG_CO, 1, False), (pi.AGG_SM, 2, True), (pi.AGG_MX, 2, True), (pi.AGG_CO, pi.Const(1), False),
                (pi.AGG_MKCOL, pi.Const(7), True)]
        for gran in (pi.GRAN_CHUNK, pi.GRAN_REL):
            with self.subTest(gran=gran):
                plan = self.one_stage(aggs, 783, oid=EMPTY_OID, gran=gran)[0]
                self.assertEqual(self.answer(plan), [(0, None, None, 0, 7)])
    def test_constants_carried_over_no_rows(self):
        # A carried constant is the query's value whether or not rows come: the last stage over
        # no rows carries it beside its start values, nullable or not, and so does a final
        # stage that carries it over no partial rows; a NULL constant is carried as NULL.
        carried = [(pi.AGG_MKCOL, pi.Const(7), True), (pi.AGG_MKCOL, pi.Const(-3), False),
                   (pi.AGG_MKCOL, pi.Const(None), True)]
        sql = 'SELECT count(a), 7, -3, NULL FROM t'
        aggs = [(pi.AGG_CO, 1, False)] + carried
        for gran in (pi.GRAN_CHUNK, pi.GRAN_REL, pi.GRAN_PART):
            with self.subTest(gran=gran):
                self.assert_query(self.one_stage(aggs, 785, oid=EMPTY_OID, gran=gran)[0], sql + ' WHERE false',
                                  convert=unpacked)
        # The final stage carries the constants again; its count sums no partial rows.
        final = [(pi.AGG_SM, 1, False)] + carried
        self.assert_query(self.two_stages(aggs, final, 786, oid=EMPTY_OID), sql + ' WHERE false',
                          convert=unpacked)
        # Over rows the constants are carried as they were.
        self.assert_query(self.two_stages(aggs, final, 788), sql, convert=unpacked)

    def test_column_carried_over_no_rows_after_rows(self):
        # A carried column over no rows has no value: NULL where the result may be NULL, else 0,
        # never the value the query before carried (the bytes its tile held).
        aggs = [(pi.AGG_MKCOL, 2, False), (pi.AGG_MKCOL, 2, True), (pi.AGG_CO, 1, False)]
        for _ in range(2):
            (carried, again, count), = self.answer(self.one_stage(aggs, 789)[0])
            self.assertEqual((again, count), (carried, len(self.rows)))
            self.assertIn(carried, [r[1] for r in self.rows])
            self.assertNotEqual(carried, 0)
            self.assertEqual(self.answer(self.one_stage(aggs, 789, oid=EMPTY_OID)[0]), [(0, None, 0)])

    def test_refused_aggregates_end_with_error(self):
        cases = [('AVG', [(16, 1, True)]), ('a column not among the inputs', [(pi.AGG_SM, 9, True)])]
        for name, aggs in cases:
            with self.subTest(name):
                p, f = self.one_stage([(op, 1, nl) for op, _, nl in aggs], 780)
                if name != 'AVG':
                    # The argument names column 9 of the input, which the operator does not read.
                    lst = p.a.get(p.a.get(p.a.get(f + 136, 'Q')[0] - p.a.obase, 'Q')[0] - p.a.obase + 24, 'Q')[0]
                    ref = p.a.get(lst - p.a.obase, 'Q')[0] - p.a.obase
                    col = p.a.get(ref + 16, 'Q')[0] - p.a.obase
                    other = p.a.alloc(120)
                    p.a.buf[other:other + 120] = p.a.buf[col:col + 120]
                    p.a.put(other + 8, 'H', 9)
                    p.a.ptr(ref + 16, other)
                qid = self.next_qid()
                self.host.send_query(qid, p)
                end = self.host.wait_end(qid, timeout=self.WAIT)
                self.assert_refused(end)
        # The node runs on.
        self.assert_query(self.one_stage(AGGS, 781)[0], AGGS_SQL, convert=unpacked)



class EmptyPartialStagesTest(Plans, qf.ThreeLayouts, qf.QueryCase):
    """A partial stage writes a row only for rows it aggregated, whatever the read kind, and
    whichever cores or nodes got chunks: a final stage folding partial rows over no rows sees
    none, on every node alike. A nullable sum of counts is then NULL, a NOT NULL one 0, a
    carried column NULL, a carried constant kept. (Before, a partial stage wrote start values
    when its input came as an empty flagged tile and nothing when no tile came, so the same plan
    answered 0 or NULL by read kind and by node.)"""

    def checks(self, count):
        def run():
            aggs = [(pi.AGG_CO, 1, False), (pi.AGG_SM, 2, True), (pi.AGG_MX, 2, True), (pi.AGG_CO, pi.Const(1), False),
                    (pi.AGG_MKCOL, pi.Const(7), True), (pi.AGG_CO, 1, False)]
            final = [(pi.AGG_SM, 1, True), (pi.AGG_SM, 2, True), (pi.AGG_MX, 3, True), (pi.AGG_SM, 4, False),
                     (pi.AGG_MKCOL, 5, True), (pi.AGG_MKCOL, pi.Const(7), True)]
            want = [(None, None, None, 0, None, 7)]
            none_pass = pi.ENode(pi.OPT_LT, [pi.ECol(1, pi.Enc('int', 4)), ev.k_int(-2**31)], pi.Enc('bv'))
            kinds = [(g, d) for g in (pi.GRAN_CHUNK, pi.GRAN_PART, pi.GRAN_REL) for d in (pi.DDOP_ALL, pi.DDOP_ONE)]
            # A filter is read by chunks or by partitions.
            cases = [(k, None) for k in kinds] + [(k, none_pass) for k in kinds if k[0] != pi.GRAN_REL]
            for (gran, ddop), where in cases:
                oid = EMPTY_OID if where is None else OID
                with self.subTest(gran=gran, ddop=ddop, filtered=where is not None):
                    # Twice: the answer must not hang on which cores took chunks first.
                    for _ in range(2):
                        plan = self.two_stages(aggs, final, 784, oid=oid, gran=gran, ddop=ddop, where=where)
                        self.assertEqual(self.answer(plan), want * count)
        run.__name__ = 'partial stages over no rows'
        return [run]


class ChunkByChunk:
    """A loader column of integers whose chunks take turns at 4 and 8 bytes and at a header with
    and without NULLs, as a host may send the chunks of one BIGINT column."""

    def __init__(self):
        self.chunks = 0

    def vector(self, values, vb_size):
        self.chunks += 1
        return hc.IntegerColumn((4, 8)[self.chunks % 2], nullable=self.chunks % 4 >= 2).vector(values, vb_size)


class CarriedColumnTest(Plans, qf.ThreeLayouts, qf.QueryCase):
    """A column a host carries beside aggregates holds one value over the rows aggregated (the
    value of a constant, or of a column the query's predicate fixes); its chunks come in either
    width, flagged or not for NULLs. Carried through a partial and a final stage it is that
    value on every read kind, whichever core or node read which chunk: each chunk is read at
    its own width (a 4-byte chunk read as 8 bytes gives another number). Behind a filter that
    keeps rows of some partitions only, the partitions without rows give no partial row, so the
    value never stands beside a NULL for the final stage to take (before, it took either row,
    by which partial row came last)."""
    ROWS = 4000

    @classmethod
    def tables(cls):
        rows = [(i, -5, None, None) for i in range(cls.ROWS)]
        cols = [COLUMNS[0], ChunkByChunk(), COLUMNS[2], COLUMNS[3]]
        return [qf.Table(None, OID, cols, SQL_COLUMNS, rows, split=runs_over_nodes(500), rows_per_chunk=250)]

    def checks(self, count):
        def run():
            aggs = [(pi.AGG_MKCOL, 2, True), (pi.AGG_CO, 1, False), (pi.AGG_MKCOL, pi.Const(9), True),
                    (pi.AGG_MKCOL, pi.Const(None), True), (pi.AGG_MKCOL, 2, False)]
            final = [(pi.AGG_MKCOL, 1, True), (pi.AGG_SM, 2, True), (pi.AGG_MKCOL, 3, True),
                     (pi.AGG_MKCOL, 4, True), (pi.AGG_MKCOL, 5, False)]
            # a < 500 keeps the rows of the first partition alone (of the first node): a partial
            # stage that wrote a row for the partitions after it, which keep none, would carry
            # NULL or 0 there beside the value, and the final stage could take that row.
            some = pi.ENode(pi.OPT_LT, [pi.ECol(1, pi.Enc('int', 4)), ev.k_int(500)], pi.Enc('bv'))
            split = runs_over_nodes(500)(count, list(range(self.ROWS)))
            # A node that keeps no row carries no value: its final stage folds no partial row.
            def final_row(n):
                return (-5, n, 9, None, -5) if n else (None, None, None, None, 0)
            def by_count(rows):
                return sorted(rows, key=lambda r: (r[1] is None, r[1] or 0))
            for gran in (pi.GRAN_CHUNK, pi.GRAN_PART, pi.GRAN_REL):
                for ddop in (pi.DDOP_ALL, pi.DDOP_ONE):
                    for where, kept in ((None, lambda a: True), (some, lambda a: a < 500)):
                        if where is not None and gran == pi.GRAN_REL:
                            continue   # a filter is read by chunks or by partitions
                        want = by_count(final_row(sum(kept(a) for _, run in node for a in run)) for node in split)
                        with self.subTest(gran=gran, ddop=ddop, filtered=where is not None):
                            for _ in range(2):
                                plan = self.two_stages(aggs, final, 790, gran=gran, ddop=ddop, where=where)
                                self.assertEqual(by_count(self.answer(plan)), want)
        run.__name__ = 'carried column'
        return [run]


if __name__ == '__main__':
    unittest.main()
