"""Every join kind over the exchange: both sides split by the key's hash and sent by partition
between the nodes, each node building and probing what it received, checked against the join of
the loaded rows computed here (join_kinds.py).

Inner, NULL-safe (<=>), left outer and both semi-join kinds, on one node and on three, over
join_exchange_plans.py's p and b and over a copy of b whose keys are all NULL on node 1 (the
NULL keys of every node must reach one node and meet there under <=>; an outer probe row without
a partner comes once, whichever node it went to; a build row of the build semi join once, however
many probe rows on however many nodes it meets).
"""

import unittest

import query_fixture as qf
import join_exchange_plans as jx
import join_kinds as jk

NULL_B = 6011


class ExchangeJoinKindsTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9996

    @classmethod
    def tables(cls):
        ts = jx.tables()
        b = ts[1]
        nulls = [(r[0], None if jx.node_of(i, 3) == 1 else r[1], r[2]) for i, r in enumerate(b.rows)]
        return ts + [qf.Table(None, NULL_B, jx.LOAD_COLUMNS, None, nulls, split=jx.split,
                              rows_per_chunk=jx.ROWS_PER_CHUNK, vb_size=jx.VB_SIZE)]

    def joined(self, count):
        self.start_nodes(count)
        probe = self.table(jx.PROBE_OID).rows
        for what, oid in (('b', jx.BUILD_OID), ('b, NULL keys on node 1', NULL_B)):
            for kind, kw, want in jk.joined(self.table(oid).rows, probe):
                with self.subTest(kind, build=what, nodes=count):
                    got = self.run_plan(jx.exchange_join(count, build_oid=oid, **kw))
                    self.assertGreater(len(want), 100)
                    self.assertEqual(sorted(got, key=repr), sorted(want, key=repr))

    def test_one_node(self):
        self.joined(1)

    def test_three_nodes(self):
        self.joined(3)


if __name__ == '__main__':
    unittest.main()
