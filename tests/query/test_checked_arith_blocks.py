"""Overflow-checked integer arithmetic of two columns on a node, one overflowing row in otherwise
clean rows: the query reports OUT_OF_RANGE wherever that row sits in its tile's 64-row blocks
(the first row, a block's last, the next block's first, a tile's last, the first and last rows
of the last tile's partial block), and the rows keep their wrapped values; without the row, or
with it NULL, the answer is DuckDB's and the status OK.

The table ov, one partition of 1000 rows in one chunk, read in tiles of 256 rows (the last of
232: three blocks and 40 rows): u (INTEGER UNSIGNED) = 1, 2 or 3; p (INTEGER) of values 0 ..
999; for each position P a column p_P, p but -5 at row P; n, nullable, NULL at every position
(its stored value, INTEGER's minimum, is negative) and p elsewhere; s (SMALLINT) = p - 500, us
(USMALLINT) = u and for each position a column s_P, s but 32767 at row P. A signed column times or
plus an unsigned one into BIGINT UNSIGNED, as a host types it, leaves the result at a negative
value alone: row P of p_P, and n's NULL rows; s_P plus us into SMALLINT leaves it at row P."""

import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf

WAIT = 60.0
OID = 4431
ROWS = 1000
TILE_ROWS = 256
VB_SIZE = 8192
POSITIONS = [0, 63, 64, 127, 255, 386, 959, 960, 999]
I4, U4, U8 = Enc('int', 4), Enc('int', 4, signed=False), Enc('int', 8, signed=False)
I2, U2 = Enc('int', 2), Enc('int', 2, signed=False)

# name, loader column, DuckDB type, plan encoding
COLUMNS = ([('id', hc.IntegerColumn(4), 'INTEGER', I4), ('u', hc.IntegerColumn(4, signed=False), 'UINTEGER', U4),
            ('n', hc.IntegerColumn(4, nullable=True), 'INTEGER', Enc('int', 4, nulls=True)),
            ('p', hc.IntegerColumn(4), 'INTEGER', I4), ('s', hc.IntegerColumn(2), 'SMALLINT', I2),
            ('us', hc.IntegerColumn(2, signed=False), 'USMALLINT', U2)]
           + [(f'p_{q}', hc.IntegerColumn(4), 'INTEGER', I4) for q in POSITIONS]
           + [(f's_{q}', hc.IntegerColumn(2), 'SMALLINT', I2) for q in POSITIONS])
COLID = {c[0]: k + 1 for k, c in enumerate(COLUMNS)}
IN_COLS = [ECol(k + 1, c[3]) for k, c in enumerate(COLUMNS)]


def make_rows():
    rows = []
    for i in range(ROWS):
        p = i * 7 % 1000
        row = {'id': i, 'u': 1 + i % 3, 'n': None if i in POSITIONS else p, 'p': p, 's': p - 500, 'us': 1 + i % 3}
        for q in POSITIONS:
            row[f'p_{q}'] = -5 if i == q else p
            row[f's_{q}'] = 32767 if i == q else p - 500
        rows.append(tuple(row[c[0]] for c in COLUMNS))
    return rows


def col(name):
    return ECol(COLID[name], COLUMNS[COLID[name] - 1][3])


def with_u(op, name, nulls=False):
    return ENode(op, [col(name), col('u')], Enc('int', 8, signed=False, nulls=nulls))


def small_plus_us(name):
    return ENode(pi.OPT_ADD, [col(name), col('us')], I2)


def as_sb2(x):
    return (x + (1 << 15)) % (1 << 16) - (1 << 15)


class CheckedArithBlocksTest(qf.QueryCase):
    WAIT = WAIT
    FIRST_QID = 1300

    @classmethod
    def tables(cls):
        return [qf.Table('ov', OID, [c[1] for c in COLUMNS], [orc.Column(c[0], c[2]) for c in COLUMNS],
                         make_rows(), rows_per_chunk=ROWS, vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)
        self.rows = self.table(OID).rows

    def run_outputs(self, outs):
        """EXPR -> SENDRSLT of id and outs: the END_QUERY answer and the rows by id."""
        end, packets = self.send_plan(qf.expression_plan(OID, IN_COLS, [col('id')] + outs, VB_SIZE, TILE_ROWS))
        return end, sorted((tuple(r) for pk in packets for r in pk.rows), key=lambda r: r[0])

    def test_clean_and_null_rows_answer_as_duckdb_with_status_ok(self):
        outs = [with_u(pi.OPT_MUL, 'p'), with_u(pi.OPT_ADD, 'p'), with_u(pi.OPT_MUL, 'n', nulls=True),
                with_u(pi.OPT_ADD, 'n', nulls=True), small_plus_us('s')]
        end, rows = self.run_outputs(outs)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        qf.assert_same_rows(self, rows, self.ask('SELECT id, p * u, p + u, n * u, n + u, s + us FROM ov'),
                            'clean rows')

    def test_one_overflowing_row_anywhere_in_a_block_reports_out_of_range(self):
        k, u, s, us = COLID['p'] - 1, COLID['u'] - 1, COLID['s'] - 1, COLID['us'] - 1
        for q in POSITIONS:
            def p_q(r):
                return -5 if r[0] == q else r[k]

            cases = ((pi.OPT_MUL, with_u(pi.OPT_MUL, f'p_{q}'), lambda r: p_q(r) * r[u] % (1 << 64)),
                     (pi.OPT_ADD, with_u(pi.OPT_ADD, f'p_{q}'), lambda r: (p_q(r) + r[u]) % (1 << 64)),
                     ('smallint', small_plus_us(f's_{q}'), lambda r: as_sb2((32767 if r[0] == q else r[s]) + r[us])))
            for name, out, f in cases:
                with self.subTest(position=q, op=name):
                    end, rows = self.run_outputs([out])
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK | pi.STATUS_OUT_OF_RANGE),
                                     self.node.tail())
                    self.assertEqual(rows, [(r[0], f(r)) for r in self.rows])


if __name__ == '__main__':
    unittest.main()
