"""A send-result of two loaded relations pairs their rows one by one: the n-th row of the answer
is the n-th row of each. Where the two are laid out alike (the same rows in chunks of the same
size) and read by one core every row comes paired, also in tiles that split a chunk; where they
are not (chunks of other sizes, or one relation longer than the other) no pairing holds every
row, and the query must end with an error status and a line saying why, never OK with rows
missing or paired with the wrong ones. The answer is checked against a Python model of the
tables; the test plays the host database on one node of one worker core, and on layouts where
the two relations' chunks may come in other orders (nodes of several cores, which load a table's
chunks on several cores and draw each relation's chunks on their own), where every row must come
paired with its own or the query be refused (an error status, or an abort from its setup) with a
line saying why."""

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

    def pair_plan(self, right, tile_rows, gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL):
        p = pi.ScanPlan()
        s = p.send_result([(LEFT, LEFT_COLS), (right, RIGHT_COLS)], tile_rows=tile_rows)
        p.task([s], gran=gran, ddop=ddop, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
        return p

    def send_pair(self, right, tile_rows, gran=pi.GRAN_CHUNK):
        end, packets = self.send_plan(self.pair_plan(right, tile_rows, gran))
        return end, [tuple(r) for pk in packets for r in pk.rows]

    def pair_everywhere(self, right, tile_rows, gran, ddop=pi.DDOP_ALL):
        """The plan sent to every node: per node its end, and the rows of them all."""
        qid, image = self.next_qid(), self.pair_plan(right, tile_rows, gran, ddop).image()
        for host in self.hosts:
            host.send_query(qid, image)
        ends = [host.wait_end(qid, timeout=self.WAIT) for host in self.hosts]
        return ends, [tuple(r) for host in self.hosts for pk in host.results(qid) for r in pk.rows]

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

    def check_paired_or_refused(self, what):
        """Where the relations' chunks may come in other orders: an answer with status OK on
        every node holds every row paired with its own; else each node that refused says why.
        Run on every core and on one, for tiles of whole chunks and tiles that split them,
        chunks drawn one by one, partitions drawn whole and the relation read whole."""
        for ddop in (pi.DDOP_ALL, pi.DDOP_ONE):
            for gran in (pi.GRAN_CHUNK, pi.GRAN_PART, pi.GRAN_REL):
                for tile_rows in (300, 60):
                    with self.subTest(what, ddop=ddop, gran=gran, tile_rows=tile_rows):
                        ends, got = self.pair_everywhere(ALIKE, tile_rows, gran, ddop)
                        ok = [(end.kind, end.oid) == (pi.QD_END_QUERY, pi.STATUS_OK) for end in ends]
                        for fine, node in zip(ok, self.cluster):
                            if not fine:
                                node.wait_log("the inputs' rows do not pair up", timeout=self.WAIT)
                        if all(ok):
                            qf.assert_same_rows(self, got, paired(),
                                                f'{what}, ddop {ddop}, granularity {gran}, tiles of {tile_rows}')

    def test_one_core_pairs_every_row_also_drawing_whole_partitions(self):
        self.start_nodes(1)
        for gran in (pi.GRAN_PART, pi.GRAN_REL):
            for tile_rows in (300, 60):
                with self.subTest(gran=gran, tile_rows=tile_rows):
                    end, got = self.send_pair(ALIKE, tile_rows, gran=gran)
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                    qf.assert_same_rows(self, got, paired(), f'granularity {gran}, tiles of {tile_rows} rows')

    def test_four_cores_pair_their_own_rows_or_refuse(self):
        self.start_nodes(1, cores=4)
        self.check_paired_or_refused('one node of four cores')

    def test_three_nodes_of_one_core_pair_every_row(self):
        self.start_nodes(3, cores=1)
        for gran in (pi.GRAN_CHUNK, pi.GRAN_PART):
            with self.subTest(gran=gran):
                ends, got = self.pair_everywhere(ALIKE, 60, gran)
                for end, node in zip(ends, self.cluster):
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), node.tail())
                qf.assert_same_rows(self, got, paired(), f'three nodes of one core, granularity {gran}')

    def test_three_nodes_of_two_cores_pair_their_own_rows_or_refuse(self):
        self.start_nodes(3, cores=2)
        self.check_paired_or_refused('three nodes of two cores')

if __name__ == '__main__':
    unittest.main()
