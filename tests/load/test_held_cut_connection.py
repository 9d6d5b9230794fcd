"""A host whose connection ends while packets it sent wait in its table's queue is answered for them
as for packets that did not wait: a load they began, which can never get its end, is given up with
its LDABT and holds the table's oid for nobody.

Each round the cut host commits an append to a loaded table without ending its update, sends an
unload (held behind that append), a new load's begin and one data packet (held behind the unload),
and closes its connection. The append is given up with the connection (LDABT), the unload then runs
(UNLDD), and the cut load behind it is given up (LDABT). Another host then loads the oid (LDD) and
reads its own rows whole. A node that started the cut load and kept it refused that host's load
("a load of this relation is running") for the whole load idle wait. Two dozen rounds, on 1 and 4
cores and on the second node of three.
"""

import unittest

import host_client as h
import node_cases as nc
from change_fixture import UNITS, VB, WAIT, as_result, columns, row

SCAN_SCN = 1 << 40
ROUNDS = 24


class HeldCutConnection(nc.ChangeCase):
    CORES = 4
    DATA_NOTES = False

    def committed_append(self, cut, oid, txid, scn):
        """An append's begin, its data and its transaction's end: no update end."""
        rows = [row(k, k, 5000 + k) for k in range(1000, 1010)]
        chunk = h.build_chunk(self.cid, columns(), rows, VB)
        return [h.update_bgn(oid, txid, cut.nw_name, cut.fg_id, cut.inst_id),
                h.ver_packet(oid, [h.ChangeRecord(len(UNITS) + 1, scn, len(rows), txid=txid)], chunk,
                             h.CHTY_APPEND)[0],
                h.endtrans(txid, scn)]

    def cut_host(self, r, oid, rows, load_end):
        """A host of its own that commits an append to table oid, sends an unload and a new load
        of rows (its end when load_end) behind it, and goes."""
        cut = h.HostClient(self.node, fg_id=self.host.fg_id + 100 + r)
        self.endpoints.append(cut)
        chunk = h.build_chunk(self.cid, columns(), rows, VB)
        load = [h.ldbgn(oid, cut.nw_name, cut.fg_id, cut.inst_id, pool=h.POOL_TRANS, nlparts=1),
                h.ver_packet(oid, [h.ChangeRecord(1, 1, len(rows))], chunk, h.CHTY_APPEND)[0]]
        with cut.one_write():
            for p in (self.committed_append(cut, oid, 3000 + r, 10) +
                      [h.unld(oid, cut.nw_name, cut.fg_id, cut.inst_id)] + load +
                      ([h.ldend(oid)] if load_end else [])):
                cut.send(p)
        cut.flush(1)
        cut.conn.close()
        return cut

    def load_fresh(self, oid, rows):
        self.host.begin_load(oid, pool=h.POOL_TRANS, nlparts=1)
        chunk = h.build_chunk(self.cid, columns(), rows, VB)
        self.host.send(h.ver_packet(oid, [h.ChangeRecord(1, 1, len(rows))], chunk, h.CHTY_APPEND)[0])
        self.host.end_load(oid)

    def names(self, host, oid):
        return [r.name for r in host.responses(oid)]

    def test_a_load_held_behind_an_unload_ends_with_its_connection(self):
        # A cut load is given up, the oid free for another host's load; one whose end the host
        # sent before it went finishes, its table there (the other host unloads it first).
        oid = 8101
        self.load_table(oid, by_key=False)
        self.wait_loaded(oid)
        ldd, unldd, answered = 1, 1, ['LDD']
        for r in range(ROUNDS):
            load_end = r % 3 == 2
            cut_rows = [row(k, 1, 3000 + k) for k in range(0, 5 + r)]
            fresh = [row(k, r, 7000 + k) for k in range(0, 10 + r)]
            what = f'round {r}, load end sent: {load_end}\n'
            cut = self.cut_host(r, oid, cut_rows, load_end)
            if load_end:
                cut.wait_response(oid, h.RSP_LDD, timeout=WAIT)
                self.assertEqual(self.names(cut, oid), ['LDABT', 'UNLDD', 'LDD'], what + self.node.tail())
                self.assertEqual(self.scan_at(oid, SCAN_SCN), as_result(cut_rows), what)
                self.host.unload(oid)
                self.host.wait_response(oid, h.RSP_UNLDD, timeout=WAIT, count=unldd)
                unldd += 1
                answered.append('UNLDD')
            else:
                cut.wait_response(oid, h.RSP_LDABT, timeout=WAIT, count=2)
                self.assertEqual(self.names(cut, oid), ['LDABT', 'UNLDD', 'LDABT'], what + self.node.tail())
            # The oid is free: another host loads it and reads its own rows.
            self.load_fresh(oid, fresh)
            ldd += 1
            answered.append('LDD')
            self.host.wait_response(oid, h.RSP_LDD, timeout=WAIT, count=ldd)
            self.assertEqual(self.names(self.host, oid), answered, what + self.node.tail())
            self.assertEqual(self.scan_at(oid, SCAN_SCN), as_result(fresh), what)
            cut.close()
        self.assertTrue(self.node.running)


class HeldCutConnectionOneCore(HeldCutConnection):
    CORES = 1


class HeldCutConnectionThreeNodes(HeldCutConnection):
    """The same hosts at the second node of three, which holds the table."""
    CORES = 2

    def start(self):
        self.start_on_cluster(3, host_at=1)


if __name__ == '__main__':
    unittest.main()
