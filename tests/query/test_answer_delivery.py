"""Answers that reach their hosts slowly: every query that ends OK delivered every row before its
end, and one cut short never ends OK.

A host's answer connection takes a few KB at a time (a small receive buffer, read in short
turns), so the node's writes stop part way through frames again and again and its queue for
the host holds many result frames at once. Several hosts, each with a dozen queries in flight
of plans that send rows from every core and from one, must each get every query's rows, all
before that query's end, as DuckDB answers it; a query the node cannot run beside the others
(too little scratch memory left) is refused with an error and a log line saying so. A host that drops its answer connection in the
middle of a result, or a table unloaded while a slow host still reads a scan of it, may cost
the query its answer, but never gives an OK with rows missing. Strings longer than the plan's
value buffers end the query with an error status; buffers that hold the longest give every row.

Environment: VXL_DUCKDB_DIR (oracle.py). Without DuckDB the test is skipped, under CI=true it
fails.
"""

import unittest

import host_client as hc
import oracle as orc
import plan_image as pi
import query_fixture as qf
from query_client import end_connection

OID = 4700
ROWS = 8000
IN_FLIGHT = 12   # queries of each host at once
MAXW = 40
COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 64, nullable=True), pi.ResultCol(3, 8 * MAXW, nullable=True, varlen=True)]
SQL = 'SELECT id, v, s FROM t'


WIDE_OID = 4701
WIDE_MAXW = 3000     # bytes of the longest string of table w
WIDE_COLS = [pi.ResultCol(1, 64), pi.ResultCol(2, 8 * WIDE_MAXW, nullable=True, varlen=True)]


def wide_rows():
    return [(i, None if i % 5 == 1 else chr(97 + i % 26) * ((i * 397) % WIDE_MAXW)) for i in range(300)]


def make_rows():
    rows = []
    for i in range(ROWS):
        v = None if i % 7 == 3 else (i * 7919) % 100003 - 50000
        s = None if i % 11 == 5 else 'r%d-' % i + 'x' * (i % 23)
        rows.append((i, v, s))
    return rows


def split(count, rows):
    """Four partitions on one node (a cluster of one), rows dealt round them."""
    assert count == 1
    return [[(p, rows[p::4]) for p in range(4)]]


def scan_plan(oid=OID, cols=COLS, **kw):
    """Every row to the host from every core, chunk by chunk."""
    p = pi.ScanPlan()
    op = p.send_result([(oid, cols)], **kw)
    p.task([op], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_RDBMS)
    return p


def plans():
    """(what, plan): the rows sent by every core, and gathered into one relation sent whole by
    one core in tiles of a few rows and in large ones."""
    return [('scan on every core', scan_plan()),
            ('gathered, small tiles', qf.gathered_send_plan(OID, COLS, 1, pi.GRAN_REL, 8192, 64)),
            ('gathered, large tiles', qf.gathered_send_plan(OID, COLS, 1, pi.GRAN_REL, 65536, 1024))]


class AnswerDeliveryTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0

    @classmethod
    def tables(cls):
        cols = [hc.IntegerColumn(8), hc.IntegerColumn(8, nullable=True), hc.VarcharColumn(MAXW, nullable=True)]
        sql = [orc.Column('id', 'BIGINT'), orc.Column('v', 'BIGINT'), orc.Column('s', 'VARCHAR')]
        wide = [orc.Column('id', 'BIGINT'), orc.Column('s', 'VARCHAR')]
        return [qf.Table('t', OID, cols, sql, make_rows(), split=split, rows_per_chunk=1500),
                qf.Table('w', WIDE_OID, [hc.IntegerColumn(8), hc.VarcharColumn(WIDE_MAXW, nullable=True)], wide,
                         wide_rows(), rows_per_chunk=50, vb_size=65536)]

    def slow_host(self):
        h = qf.SlowHost(self.node)
        self.endpoints.append(h)
        return h

    def read_to_end(self, host, qid):
        qf.pump_slowly([host], lambda: qf.ended(host, qid), self.WAIT, f'the end of query {qid}', self.node.tail)
        return qf.ended(host, qid)

    def read_rows(self, host, qid):
        """Reads host until rows of query qid came."""
        qf.pump_slowly([host], lambda: host.results(qid), self.WAIT, f'rows of query {qid}', self.node.tail)

    def assert_whole(self, host, qid, what, rows=None):
        """Query qid ended OK at host, every row before its end, the rows rows (sorted by id;
        None: DuckDB's)."""
        end = qf.ended(host, qid)
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), f'{what}\n' + self.node.tail())
        kinds = host.ordered()[qid]
        self.assertEqual(kinds[-1], pi.QD_END_QUERY, f'{what}: answers after the end: {kinds[-5:]}')
        self.assertEqual(kinds.count(pi.QD_END_QUERY), 1, what)
        if rows is None:
            rows = sorted(self.ask(SQL, ['int', 'int', 'str']), key=lambda r: r[0])
        # Ids are unique: sorted by them, the rows compare as they are; the multiset comparison
        # only tells what differs.
        got = sorted(tuple(x.decode() if isinstance(x, bytes) else x for x in r)
                     for pk in host.results(qid) for r in pk.rows)
        if got != rows:
            qf.assert_same_rows(self, got, rows, what)

    def test_slow_hosts_with_many_queries_in_flight_get_every_row(self):
        self.start_nodes(1)
        hosts = [self.slow_host() for _ in range(3)]
        images = [(what, plan.image()) for what, plan in plans()]
        sent = []
        for k, host in enumerate(hosts):
            for n in range(IN_FLIGHT):
                what, image = images[(k + n) % len(images)]
                qid = self.next_qid()
                host.send_query(qid, image)
                sent.append((host, qid, f'host {k}, query {qid}: {what}'))
        qf.pump_slowly(hosts, lambda: all(qf.ended(h, q) for h, q, _ in sent), self.WAIT, 'the ends of every query',
                    self.node.tail)
        whole = 0
        for host, qid, what in sent:
            end = qf.ended(host, qid)
            if (end.kind, end.oid) == (pi.QD_END_QUERY, pi.STATUS_OK):
                self.assert_whole(host, qid, what)
                whole += 1
            else:
                # A task that finds too little scratch memory beside the others refuses it.
                self.assertEqual(self.node.count(f'Query {qid} refused'), 1, f'{what}: {end}\n' + self.node.tail())
        self.assertGreater(whole, len(sent) // 2, self.node.tail())
        self.assertEqual(self.node.count('reset: '), 0, self.node.tail())

    def test_a_host_that_drops_its_connection_mid_result_gets_no_ok_and_its_next_query_whole(self):
        self.start_nodes(1)
        host = self.slow_host()
        cut, fresh = self.next_qid(), self.next_qid()
        host.send_query(cut, scan_plan())

        def mid_frame():
            """A frame of the scan's rows is partly read (the connection's unparsed bytes)."""
            conns = host.listener.conns
            return conns and len(conns[0]._buf) > 1024
        qf.pump_slowly([host], mid_frame, self.WAIT, f'part of a frame of query {cut}', self.node.tail, look=0)
        self.assertIsNone(qf.ended(host, cut), 'the scan ended before the cut: too small to cut mid-result')
        end_connection(host.listener, host.listener.conns[0], reset=True)
        host.send_query(fresh, scan_plan())
        self.read_to_end(host, fresh)
        self.assert_whole(host, fresh, f'query {fresh} after the cut')
        host.settle(0.5)
        cut_end = qf.ended(host, cut)
        self.assertFalse(cut_end is not None and cut_end.kind == pi.QD_END_QUERY and cut_end.oid == pi.STATUS_OK,
                         'the query whose connection was cut ended OK')

    def test_an_unload_during_a_slow_scan_leaves_it_whole_or_failed(self):
        self.start_nodes(1)
        host = self.slow_host()
        qid = self.next_qid()
        host.send_query(qid, scan_plan())
        self.read_rows(host, qid)
        self.loader.unload(OID)
        self.loader.wait_response(OID, hc.RSP_UNLDD, timeout=self.WAIT)
        end = self.read_to_end(host, qid)
        if (end.kind, end.oid) == (pi.QD_END_QUERY, pi.STATUS_OK):
            self.assert_whole(host, qid, 'the scan the unload met')
        # The table is gone for the next query, which is refused rather than answered empty.
        after = self.next_qid()
        host.send_query(after, scan_plan())
        end = self.read_to_end(host, after)
        self.assertNotEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
        # Loaded again with other rows, it is read as it is now.
        rows = make_rows()[::3]
        self.loaded_again(rows)
        again = self.next_qid()
        host.send_query(again, scan_plan())
        self.read_to_end(host, again)
        self.assert_whole(host, again, 'the scan of the table loaded again', rows)

    def loaded_again(self, rows, before_end=None):
        """Table OID loaded again with rows; before_end(), when given, runs once every chunk
        was sent and before the load's end."""
        t = self.table(OID)
        self.loader.begin_load(OID)
        self.loader.send_table(OID, hc.Table(t.columns, rows), t.rows_per_chunk, t.vb_size)
        if before_end is not None:
            before_end()
        self.loader.end_load(OID)
        self.loader.wait_response(OID, hc.RSP_LDD, count=2, timeout=self.WAIT)

    def test_a_query_during_a_load_of_its_table_is_refused_or_reads_the_whole_load(self):
        self.start_nodes(1)
        host = self.slow_host()
        self.loader.unload(OID)
        self.loader.wait_response(OID, hc.RSP_UNLDD, timeout=self.WAIT)
        rows = make_rows()[1::2]
        during = self.next_qid()
        self.loaded_again(rows, lambda: host.send_query(during, scan_plan()))
        end = self.read_to_end(host, during)
        if (end.kind, end.oid) == (pi.QD_END_QUERY, pi.STATUS_OK):
            self.assert_whole(host, during, 'the scan sent during the load', rows)
        after = self.next_qid()
        host.send_query(after, scan_plan())
        self.read_to_end(host, after)
        self.assert_whole(host, after, 'the scan after the load', rows)

    def test_strings_longer_than_a_value_buffer_are_refused_and_the_others_sent_whole(self):
        self.start_nodes(1)
        host = self.slow_host()
        want = sorted(self.ask('SELECT id, s FROM w', ['int', 'str']), key=lambda r: r[0])
        longest = max(len(r[1]) for r in want if r[1] is not None)
        for vbsz in (1024, 2048, longest, 4096, 65536):
            # Tiles of a few rows: a tile of the longest strings fits the scratch memory.
            for what, plan in (('scan', scan_plan(WIDE_OID, WIDE_COLS, vbsz=vbsz, tile_rows=16)),
                               ('gathered', qf.gathered_send_plan(WIDE_OID, WIDE_COLS, 1, pi.GRAN_REL, vbsz, 16))):
                with self.subTest(what, vbsz=vbsz):
                    qid = self.next_qid()
                    host.send_query(qid, plan)
                    end = self.read_to_end(host, qid)
                    if vbsz >= longest:
                        self.assert_whole(host, qid, f'{what}, buffers of {vbsz} bytes', want)
                    else:
                        self.assertEqual((end.kind, end.oid & pi.STATUS_ERROR), (pi.QD_END_QUERY, pi.STATUS_ERROR))


if __name__ == '__main__':
    unittest.main()
