"""Single-field mutations of valid plans on one node that must survive them all.

The plans are the end-to-end test's (scalar aggregation, filter, group-by, join, top-k, a scan
to the host) over small copies of its tables. Each is run unchanged first and its answer kept.
Then every case changes one field of a fresh copy of a plan (an encoding kind, a tile size, a
pointer aimed at the image's head, at the record that holds it or four bytes past its target)
and sends it: the node must end the query with ABORT_DONE or an ERROR status, having logged why,
and go on. Last, every plan runs unchanged again and must give its first answer."""

import unittest

import host_client as hc
import visk as v
import plan_image as pi
import e2e_plans as e2e
import node_cases as nc

CORES = 2
WAIT = 60.0
T_ROWS = 3000
MAX_MESSAGE = 1 << 20  # the node's default largest network message, header included


def deref(p, off):
    """The image offset the pointer field at off designates."""
    return p.a.get(off, 'Q')[0] - p.a.obase


def aim(p, field, target):
    p.a.ptr(field, target)


# Plans by name: the end-to-end plan writers over t and u.
PLANS = {
    'count_sum': lambda: e2e.plan_count_sum(e2e.OID_T),
    'filter_count': lambda: e2e.plan_filter_count(e2e.OID_T),
    'group_by': lambda: e2e.plan_group_by(e2e.OID_T),
    'join': lambda: e2e.plan_join(e2e.OID_T, filtered=False, with_name=False),
    'join_filtered': lambda: e2e.plan_join(e2e.OID_T),
    'top_k': lambda: e2e.plan_top_k(e2e.OID_T),
    'names': lambda: e2e.plan_names(e2e.OID_U),
}


# ---- named mutations: (name, plan, mutate(p), a text the node's log must gain) ----
# Operator offsets come from p.ops, in the order the plan writer appended them. READER: the plan
# reader refuses the image; its reason is logged at a limited rate (a host may send many), the
# query's refusal always (the reader's reasons are checked by its unit test). None: the node
# serves the plan as it is and must answer right.

READER = object()

def agg_node(p, op, k=0):
    """The k-th aggregate node of the FTAG operator op."""
    return deref(p, deref(p, op + 128) + 8 * k)


def count_sum_partial(p):
    return p.ops[2]


def filter_op(p):
    return p.ops[2]


def join_build(p):
    return p.ops[0]


def join_probe(p):
    return p.ops[1]


def set_enc_type(p, enc_field, kind):
    p.a.put(deref(p, enc_field), 'I', kind)


def out_column_ref(p, op, k):
    """The column-reference field of column k of the operator's first output relation."""
    return deref(p, deref(p, op + 32) + 24) + 32 * k + 16


def out_tile_rows(p, op, rows):
    """Output tile rows of the operator's first output relation."""
    p.a.put(deref(p, op + 32) + 44, 'I', rows)


NAMED = [
    ('aggregate result encoding of an unknown kind', 'count_sum',
     lambda p: set_enc_type(p, agg_node(p, count_sum_partial(p)) + 8, 99), READER),
    ('aggregate result encoding the operator cannot build', 'count_sum',
     lambda p: set_enc_type(p, agg_node(p, count_sum_partial(p)) + 8, 10),
     "the aggregate's result encoding has no stack the operator can build"),
    ('filter predicate encoding of an unknown kind', 'filter_count',
     lambda p: set_enc_type(p, deref(p, filter_op(p) + 120) + 8, 77), READER),
    ('filter predicate encoding aimed at the image head', 'filter_count',
     lambda p: aim(p, deref(p, filter_op(p) + 120) + 8, 0), READER),
    ('aggregate operation list aimed at the image head', 'count_sum',
     lambda p: aim(p, count_sum_partial(p) + 136, 0), READER),
    ('aggregate operation entry aimed at the image head', 'count_sum',
     lambda p: aim(p, deref(p, count_sum_partial(p) + 136), 0), READER),
    ('aggregate list aimed at the image head', 'count_sum',
     lambda p: aim(p, count_sum_partial(p) + 128, 0), READER),
    ('scan output tile of one row', 'names', lambda p: out_tile_rows(p, p.ops[0], 1), None),
    ('aggregate output tile of no row', 'count_sum', lambda p: out_tile_rows(p, count_sum_partial(p), 0),
     'tiles of 0 rows'),
    ('join key reference aimed at itself', 'join',
     lambda p: aim(p, deref(p, join_probe(p) + 144) + 16, deref(p, join_probe(p) + 144)), READER),
    ('join output column aimed at the image head', 'join',
     lambda p: aim(p, out_column_ref(p, join_probe(p), 1), 0), 'Join probe (operator 2): output column 1'),
    ('aggregate output column aimed at the image head', 'count_sum',
     lambda p: aim(p, out_column_ref(p, p.ops[1], 1), 0), 'Scalar aggregation (operator 0): output column 1'),
    ('partitioning output column aimed at the image head', 'join_filtered',
     lambda p: aim(p, out_column_ref(p, p.ops[3], 1), 0), 'cannot hold values of'),
    ('join probe child aimed at itself', 'join',
     lambda p: aim(p, join_probe(p), join_probe(p)), READER),
    # The build wrote entries of its own record's width and the probe read them at its own.
    ('join build chain column 1 bit wide', 'join',
     lambda p: p.a.put(join_build(p) + 240 + 16, 'I', 1), 'Hash-join build refused: table entries of 1 bytes'),
    # Reading by chunk windows the build's first rows came with no partition's table begun.
    ('join task reading by chunk windows', 'join',
     lambda p: p.a.put(p.tasks[0] + 64, 'I', pi.GRAN_CHUNK), 'not partition by partition'),
]


def pointer_slots(p):
    """The 8-byte slots of the image that hold a writer address (past the head)."""
    n = len(p.a.buf)
    return [off for off in range(16, n - 7, 8) if p.a.obase <= p.a.get(off, 'Q')[0] < p.a.obase + n]


class PlanMutationTest(nc.NodeCase):

    def setUp(self):
        super().setUp()
        self.start_joined(CORES)
        for oid, cols, rows in ((e2e.OID_T, e2e.T_LOAD, e2e.make_t(T_ROWS)), (e2e.OID_U, e2e.U_LOAD, e2e.make_u())):
            self.loader.begin_load(oid)
            for _pid, packets in e2e.load_packets(oid, cols, rows):
                for packet in packets:
                    self.loader.send(packet)
            self.loader.end_load(oid)
            self.loader.wait_response(oid, hc.RSP_LDD, timeout=WAIT)
        self.qid = 1000

    def run_plan(self, p):
        self.qid += 1
        self.host.send_query(self.qid, p)
        end = self.host.wait_end(self.qid, timeout=WAIT)
        return end, sorted((r for pk in self.host.results(self.qid) for r in pk.rows), key=repr)

    def answers(self):
        out = {}
        for name, make in PLANS.items():
            end, rows = self.run_plan(make())
            self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), (name, self.node.tail()))
            out[name] = rows
        return out

    def assertRefused(self, end, what):
        self.assert_refused(end, what)

    def test_mutated_plans_are_refused_and_the_node_goes_on(self):
        want = self.answers()
        for name, plan, mutate, reason in NAMED:
            with self.subTest(name):
                p = PLANS[plan]()
                mutate(p)
                text = f'Query {self.qid + 1} refused: its plan image' if reason is READER else reason
                before = self.node.count(text) if text else 0
                end, rows = self.run_plan(p)
                if reason is None:
                    # A plan the node can serve as it is: it must answer right.
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                    self.assertEqual(rows, want[plan])
                else:
                    self.assertRefused(end, name)
                    self.assertGreater(self.node.count(text), before, (name, self.node.tail()))
                self.assertRunning(self.node)
        self.assertEqual(self.answers(), want)

    def test_plan_frames_around_the_largest_message_the_node_takes(self):
        # A frame over the limit is refused with an answer, not dropped in silence; the
        # connection stays in step, so one just under the limit sent behind it is served.
        want = self.answers()
        image = PLANS['count_sum']().image()
        for name, frame_len, served in (('one byte over', MAX_MESSAGE + 1, False),
                                        ('four times over', 4 * MAX_MESSAGE, False),
                                        ('at the limit', MAX_MESSAGE, True)):
            with self.subTest(name):
                self.qid += 1
                payload = pi.query_payload(self.qid, image, self.host.nw_name)
                frame = pi.query_frame(payload)
                self.host.send_raw_frame(frame + bytes(frame_len - len(frame)))
                end = self.host.wait_end(self.qid, timeout=10.0)
                rows = sorted((r for pk in self.host.results(self.qid) for r in pk.rows), key=repr)
                if served:
                    self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), self.node.tail())
                    self.assertEqual(rows, want['count_sum'])
                else:
                    self.assertEqual((end.kind, end.oid), (pi.QD_ABORT_DONE, pi.REASON_OTHER_QEF_ERR),
                                     self.node.tail())
                if frame_len == MAX_MESSAGE + 1:  # logged at a limited rate: the first of them
                    self.assertGreater(self.node.count(f'QUERY frame of {frame_len} bytes refused'), 0,
                                       self.node.tail())
        with self.subTest('a frame of another kind over the limit'):
            # No answer names it: its connection closes, as a broken one does, and no other.
            other = v.Connection(self.node.data_port, v.Q_SETUP)
            try:
                frame = pi.soft_abort_frame(self.qid)
                try:
                    other.send_frame(frame + bytes(MAX_MESSAGE + 1 - len(frame)))
                    closed = other.closed_by_peer(10.0)
                except (ConnectionResetError, BrokenPipeError):
                    closed = True  # closed once its head was read, while the rest was on its way
                self.assertTrue(closed, self.node.tail())
            finally:
                other.close()
            self.assertGreater(self.node.count('bytes refused: larger than the node takes; its connection is closed'),
                               0, self.node.tail())
        self.assertEqual(self.answers(), want)

    def test_every_pointer_of_a_plan_aimed_elsewhere(self):
        # Aimed at the image head, at the slot's own 8-aligned record start and 4 bytes past its
        # target: the node answers every one (refused, failed or, where the record it now reads
        # is as good, right) and runs on.
        want = self.answers()
        for plan in ('count_sum', 'filter_count', 'join'):
            for slot in pointer_slots(PLANS[plan]()):
                for how in ('head', 'self', 'skew'):
                    with self.subTest(plan=plan, slot=slot, how=how):
                        p = PLANS[plan]()
                        target = {'head': 0, 'self': slot, 'skew': deref(p, slot) + 4}[how]
                        aim(p, slot, target)
                        end, rows = self.run_plan(p)
                        if not (end.kind == pi.QD_END_QUERY and end.oid == pi.STATUS_OK):
                            self.assertRefused(end, (plan, slot, how))
                    if not self.node.running:
                        self.fail(f'the node stopped on {plan}, pointer at {slot} aimed at {how}: {self.node.tail()}')
        self.assertEqual(self.answers(), want)


if __name__ == '__main__':
    unittest.main()
