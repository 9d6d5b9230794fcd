"""An expression and a send of results passing a string column through, planned narrower on their
output side than on their input side, checked against DuckDB on one node of 2 worker cores. The
test plays the host.

The table t (id, s) holds strings of up to 1,000 bytes (empty, NULL, ASCII and two-byte
characters), planned as read at their full width. The expression's output column for s is
planned at 8 or 64 bytes, so its tile's value buffer (sized by the tile's rows and that width)
holds far fewer of the input's bytes than one input tile brings: each pass must take only the
rows whose strings fit that buffer and leave the others for the next pass, beside a passed-through id and a
CHAR_LENGTH of s computed over the same rows; so must a send of (id, s) straight from the table
whose output column for s is planned at 8 bytes. A transcode passing s on into such a column
cannot split an input tile, so it ends the query with ERROR and a log line; so does a version-1
send, which hands each output tile on with its input tile's rows. Before, every row of the input tile was copied
into the output tile past its end (the node crashed). A string longer than the whole buffer
ends the query with ERROR and a log line, and the node serves the next query."""

import random
import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
from plan_image import Enc, ECol, ENode
import query_fixture as qf
from expr_values import int_column, OPT_CHAR_LENGTH

OID = 4481
PARTS = 2
ROWS_PER_PART = 1500
ROWS_PER_CHUNK = 60
VB_SIZE = 65536
TILE_ROWS = 256
WIDE = 1100

ID = Enc('int', 4)
S = Enc('var', maxw=WIDE, nulls=True)
IN_COLS = [ECol(1, ID), ECol(2, S)]
COLUMNS = [int_column(4, True, False), hc.VarcharColumn(WIDE, nullable=True)]
SQL_COLUMNS = [orc.Column('id', 'INTEGER'), orc.Column('s', 'VARCHAR')]


def narrow_output(p, op, pos, bits, stride=152):
    """Plans output column pos of operator op (its output relation's column and its projection,
    one of `stride` bytes) at `bits` bits."""
    a = p.a
    out = a.get(op + 32, 'Q')[0] - a.obase
    refs = a.get(out + 24, 'Q')[0] - a.obase
    col = a.get(refs + 32 * pos + 16, 'Q')[0] - a.obase
    a.put(col + 16, 'I', bits)
    proj = a.get(op + 128, 'Q')[0] - a.obase
    a.put(proj + stride * pos + 16, 'I', bits)


def make_rows():
    rng = random.Random(71)
    rows = []
    for i in range(PARTS * ROWS_PER_PART):
        pick = rng.random()
        if pick < 0.1:
            s = None
        elif pick < 0.2:
            s = ''
        elif pick < 0.6:
            s = ''.join(rng.choice('ab\u00e9') for _ in range(rng.randint(1, 12)))
        else:
            # Long strings, some of two-byte characters: 1,000 bytes at most.
            n = rng.randint(100, 500)
            s = 'x' * (2 * n) if rng.random() < 0.5 else '\u00e9' * n
        rows.append((i, s))
    return rows


class PassedStringsTest(qf.QueryCase):
    WAIT = 60.0
    FIRST_QID = 1320
    CORES = 2

    @classmethod
    def tables(cls):
        return [qf.Table('t', OID, COLUMNS, SQL_COLUMNS, make_rows(), split=qf.in_runs(ROWS_PER_PART),
                         rows_per_chunk=ROWS_PER_CHUNK, vb_size=VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.start_nodes(1)

    def run_expression(self, out_bytes, tile_rows=TILE_ROWS):
        narrow = Enc('var', maxw=out_bytes, nulls=True)
        outs = [ECol(2, narrow), ECol(1, ID), ENode(OPT_CHAR_LENGTH, [ECol(2, S)], Enc('int', 8, nulls=True))]
        return self.send_plan(qf.expression_plan(OID, IN_COLS, outs, VB_SIZE, tile_rows))

    def test_passes_take_the_rows_whose_strings_fit_the_output_tile(self):
        want = sorted(self.ask('SELECT s, id, length(s) FROM t', ['str', 'int', 'int']), key=lambda r: r[1])
        for out_bytes in (8, 64):
            with self.subTest(out_bytes=out_bytes):
                end, packets = self.run_expression(out_bytes)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                got = sorted(((None if s is None else s.decode(), i, n) for pk in packets for s, i, n in pk.rows),
                             key=lambda r: r[1])
                self.assertEqual(got, want)

    def test_a_send_takes_the_rows_whose_strings_fit_the_output_tile(self):
        p = pi.ScanPlan()
        send = p.send_result([(OID, [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * WIDE, nullable=True, varlen=True)])])
        narrow_output(p, send, 1, 64)
        p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK)
        end, packets = self.send_plan(p)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        got = sorted((i, None if s is None else s.decode()) for pk in packets for i, s in pk.rows)
        self.assertEqual(got, sorted(self.ask('SELECT id, s FROM t', ['int', 'str'])))

    def v1_send(self, gran, ddop, out_bits, tile_rows=TILE_ROWS):
        p = pi.ScanPlan()
        send = p.send_result([(OID, [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * WIDE, nullable=True, varlen=True)])],
                             tile_rows=tile_rows)
        if out_bits is not None:
            narrow_output(p, send, 1, out_bits)
        p.task([send], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, version=1)
        return self.send_plan(p)

    def test_a_version1_send_whose_strings_do_not_fit_ends_the_query_with_error(self):
        # A version-1 output tile is handed on with its input tile's rows, so a tile whose
        # strings pass the narrower output column is refused whole, never copied past its end;
        # the node then serves the same send planned at the input's width (in tiles of 64 rows,
        # whose input and output tile spaces both fit a core's scratch memory).
        want = sorted(self.ask('SELECT id, s FROM t', ['int', 'str']))
        for gran, ddop in ((pi.GRAN_CHUNK, pi.DDOP_ALL), (pi.GRAN_PART, pi.DDOP_ONE)):
            with self.subTest(gran=gran):
                end, _packets = self.v1_send(gran, ddop, 64)
                self.assertEqual(end.kind, pi.QD_END_QUERY)
                self.assertTrue(end.oid & pi.STATUS_ERROR, end.oid)
                self.node.wait_log('the strings of a tile are longer than its output column holds', timeout=10)
                end, packets = self.v1_send(gran, ddop, None, tile_rows=64)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                got = sorted((i, None if s is None else s.decode()) for pk in packets for i, s in pk.rows)
                self.assertEqual(got, want)

    def test_a_transcode_whose_strings_do_not_fit_ends_the_query_with_error(self):
        p = pi.ScanPlan()
        wide = [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * WIDE, nullable=True, varlen=True)]
        narrow = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True, varlen=True)]
        send = p.send_result([(786, narrow)], is_base=0)
        t = p.transcode(OID, wide, [(1, p.TRANS_PASS, 0, 0), (2, p.TRANS_PASS, 0, 0)], out_relid=786)
        narrow_output(p, t, 1, 64, stride=160)
        p.task([send], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
        p.task([t], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
        end, _packets = self.send_plan(p)
        self.assertEqual(end.kind, pi.QD_END_QUERY)
        self.assertTrue(end.oid & pi.STATUS_ERROR, end.oid)
        self.node.wait_log("the input's strings do not fit the output tile", timeout=10)

    def test_a_string_longer_than_the_output_tile_ends_the_query_with_error(self):
        # Tiles of 16 rows: 16 * (2 + 12) bytes less the lengths, for strings of up to 1,000.
        end, _packets = self.run_expression(2, tile_rows=16)
        self.assertEqual(end.kind, pi.QD_END_QUERY)
        self.assertTrue(end.oid & pi.STATUS_ERROR, end.oid)
        self.node.wait_log('and its next value is longer', timeout=10)
        end, packets = self.run_expression(64)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        self.assertEqual(sum(len(pk.rows) for pk in packets), PARTS * ROWS_PER_PART)


if __name__ == '__main__':
    unittest.main()
