"""Exchange joins keyed on a TIME and on a DATETIME, NULLs flagged chunk by chunk with slots
that hold 0 or -1, against a join computed here.

A host's NULL row holds bytes of its own choosing beside its NULL bit: -1 from one host, 0 from
another, and 0 is also TIME 00:00:00's packed value, -1 a negative time's neighbour. Both sides
(id, k, v) are split by k's hash and sent by partition between the nodes (join_exchange_plans.py),
each node's chunks flagging NULLs only where they hold one, their NULL slots 0 in some chunks and
-1 in others. A NULL key meets nothing, whatever its slot holds and whichever node sent it; a key
meets its equal whichever node held either. The keys hold 00:00:00, negative times and times
past a day, and DATETIMEs of the first and last years. On one node and on three.
"""

import random
import unittest

import expr_values as ev
import host_client as hc
import plan_image as pi
from plan_image import Enc
import query_fixture as qf
import join_exchange_plans as jx

CHUNK = 30
TIMES = [ev.pack_time(s) for s in (0, 1, -1, 59, -3600, 86399, 86400, 838 * 3600 + 3599, -(838 * 3600 + 3599))]
STAMPS = [ev.pack_datetime(*d) for d in ((1000, 1, 1), (1970, 1, 1), (9999, 12, 31, 23, 59, 59, 999999),
                                         (2000, 2, 29, 12), (1, 1, 1))]
# name, date type (1 DATETIME, 3 TIME), keys, probe oid, build oid
KINDS = (('time', 3, TIMES, 5981, 5982), ('datetime', 1, STAMPS + [0], 5983, 5984))


class DateKeys:
    """Packed keys whose NULL slots hold 0 or -1 by chunk, NULL bits only where a NULL is."""

    def __init__(self, date_type):
        self.date_type = date_type

    def vector(self, values, vb_size):
        null = -1 if (values[1] or 0) % 2 else 0
        return ev.date_column(self.date_type, 8, None in values, null=null).vector(values, vb_size)


def rows(seed, id_base, n, keys):
    rng = random.Random(seed)
    return [(id_base + i, None if rng.random() < 0.15 else rng.choice(keys), rng.randrange(-1000, 1000))
            for i in range(n)]


def by_chunks(count, all_rows):
    """Node k of count: every count-th chunk of CHUNK rows, in two partitions."""
    chunks = [all_rows[i:i + CHUNK] for i in range(0, len(all_rows), CHUNK)]
    out = []
    for k in range(count):
        mine = chunks[k::count]
        out.append([(pid, [r for c in mine[pid::2] for r in c]) for pid in (0, 1)])
    return out


class ExchangeDateKeysTest(qf.QueryCase):
    CORES = 2
    WAIT = 60.0
    FIRST_QID = 9990

    @classmethod
    def tables(cls):
        out = []
        for _, dtype, keys, p, b in KINDS:
            load = [hc.IntegerColumn(4), DateKeys(dtype), hc.IntegerColumn(4)]
            out += [qf.Table(None, p, load, None, rows(p, 10**6, 720, keys), split=by_chunks, rows_per_chunk=CHUNK),
                    qf.Table(None, b, load, None, rows(b, 0, 240, keys), split=by_chunks, rows_per_chunk=CHUNK)]
        return out

    def exchanged(self, count):
        self.start_nodes(count)
        for name, dtype, _, p, b in KINDS:
            with self.subTest(name, nodes=count):
                key = pi.ResultCol(2, 64, True, enc=Enc('date', 8, nulls=True, has_time=dtype == 3))
                cols = [pi.ResultCol(1, 32), key, pi.ResultCol(3, 32)]
                got = sorted(self.run_plan(jx.exchange_join(count, probe_oid=p, build_oid=b, cols=cols)))
                want = jx.join_rows(self.table(p).rows, self.table(b).rows)
                self.assertGreater(len(want), 1000)
                self.assertEqual(got, want)

    def test_one_node(self):
        self.exchanged(1)

    def test_three_nodes(self):
        self.exchanged(3)


if __name__ == '__main__':
    unittest.main()
