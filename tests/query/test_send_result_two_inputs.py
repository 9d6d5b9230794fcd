"""A send-result of two loaded relations pairs their rows one by one: the n-th row of the answer
is the n-th row of each. Where the two are laid out alike (the same rows in chunks of the same
size) and read by one core every row comes paired, also in tiles that split a chunk; where they
are not (chunks of other sizes, or one relation longer than the other) no pairing holds every
row, and the query must end with an error status and a line saying why, never OK with rows
missing or paired with the wrong ones. The answer is checked against a Python model of the
tables; the test plays the host database on one node of one worker core."""

import unittest

import host_client as hc
import plan_image as pi
import query_fixture as qf
from expr_values import int_column

ROWS = 1000
LEFT, ALIKE, CHUNKED_OTHERWISE, LONGER = 5300, 5301, 5302, 5303
LEFT_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 64, nullable=True)]
RIGHT_COLS = [pi.ResultCol(1, 32), pi.ResultCol(2, 8 * 40, nullable=True, varlen=True)]


def left_rows(n=ROWS):
    return [(i, None if i % 7 == 3 else i * 3 - 1000) for i in range(n)]


def right_rows(n=ROWS):
    return [(i, None if i % 5 == 1 else 's%d' % i * (i % 4)) for i in range(n)]


def right_table(oid, rows, rows_per_chunk):
    return qf.Table(None, oid, [int_column(4, True, False), hc.VarcharColumn(40, nullable=True)], [], rows,
                    rows_per_chunk=rows_per_chunk)


def paired():
    return [a + (b[0], None if b[1] is None else b[1].encode()) for a, b in zip(left_rows(), right_rows())]


class SendResultTwoInputsTest(qf.QueryCase):
    CORES = 1
    WAIT = 60.0

    @classmethod
    def tables(cls):
        return [qf.Table(None, LEFT, [int_column(4, True, False), int_column(8, True, True)], [], left_rows(),
                         rows_per_chunk=300),
                right_table(ALIKE, right_rows(), 300),
                right_table(CHUNKED_OTHERWISE, right_rows(), 170),
                right_table(LONGER, right_rows(ROWS + 300), 300)]

    def send_pair(self, right, tile_rows):
        p = pi.ScanPlan()
        s = p.send_result([(LEFT, LEFT_COLS), (right, RIGHT_COLS)], tile_rows=tile_rows)
        p.task([s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        end, packets = self.send_plan(p)
        return end, [tuple(r) for pk in packets for r in pk.rows]

    def test_relations_laid_out_alike_give_every_row_paired(self):
        self.start_nodes(1)
        for tile_rows in (256, 60, 1):
            with self.subTest(tile_rows=tile_rows):
                end, got = self.send_pair(ALIKE, tile_rows)
                self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                qf.assert_same_rows(self, got, paired(), f'tiles of {tile_rows} rows')

    def test_relations_that_cannot_be_paired_end_with_an_error(self):
        self.start_nodes(1)
        for right, what in ((CHUNKED_OTHERWISE, 'chunks of 170 rows beside chunks of 300'),
                            (LONGER, '300 rows more than the other input')):
            for tile_rows in (256, 60):
                with self.subTest(what, tile_rows=tile_rows):
                    end, got = self.send_pair(right, tile_rows)
                    self.assertEqual(end.kind, pi.QD_END_QUERY)
                    self.assertNotEqual(end.oid, pi.STATUS_OK, f'{what}: {len(got)} rows with status OK')
                    self.node.wait_log("the inputs' rows do not pair up", timeout=self.WAIT)


if __name__ == '__main__':
    unittest.main()
