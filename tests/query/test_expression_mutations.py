"""Every 8-byte slot of a few expression plans changed in turn, on one node that must survive
them all.

The plans are end-to-end expression cases (e2e_cases_strings.py) over a small copy of that test's
table: string functions (CONCAT, CONCAT_WS, UPPER, LOWER, SUBSTR, LPAD), LIKE as a filter and in a
projection, CASE with a LIKE condition and into a string, CONVERT, and COMPRESS, also read back by
DECOMPRESS. Each is run unchanged first and its rows kept. Then each slot of its image in
turn is given every value of its kind: a slot that holds an address of the image is aimed at the
image head, at the slot itself, 4 bytes past its target and at nothing (0); any other slot is set
to 0, 1 and all ones (a slot already holding the value is skipped). Each mutated plan must end
with ABORT_DONE, an ERROR status or an answer (its rows are not read: they may be anything the
changed plan asks for); the node must stay up. Last, every plan runs unchanged again and must give
its first answer.

A node that dies or stops answering is recorded (plan, slot, the record the slot lies in, old and
new value, the last lines of its stderr) and started again, so one run lists every such mutation;
the test fails with that list, one line each, at the end.

Environment: VXL_MUTATION_PLANS (a regular expression: mutate only the plans whose name it finds).
"""

import inspect
import os
import re
import struct
import time
import unittest

import plan_image as pi
import query_fixture as qf
import e2e_table as et
import e2e_cases_strings as cs
import expression_plans as ee

CORES = 2
WAIT = 60.0
# A mutated plan may ask for much more work than its original (a tile of all-ones rows is
# refused, but a wide value may not be): one that has not ended by then counts as a hang.
MUTATED_WAIT = 20.0
ROWS = 600              # one partition, two chunks, three tiles of 256 rows
# Warnings and errors (every refusal's reason) only: thousands of queries at the default list
# would log over 100 MB of tile and kernel lines.
LOG_VERBOSITY = ','.join(f'*|{sev}|logfile' for sev in ('WARN', 'ERROR', 'SYSTEM'))
ALL_ONES = (1 << 64) - 1

# The mutated plans: cases of e2e_cases_strings.py by name.
CASES = {c.name: c for c in cs.CASES}
PLANS = ('concat_upper_lower', 'like_sb_escape', 'case_like_cond', 'convert_s_ucs2', 'decompress_compress_s',
         'lpad_s_8', 'substr_s_2', 'concat_ws_s_sb', 'like_of_concat_ci', 'compress_p', 'case_s_const')

# Mutations that still kill the node (plan, slot, how) -> the fault. They are sent after all the
# others: one that kills the node is listed as known and does not fail the test, one the node
# survives is listed as survived (a release node survives some overruns ASan stops at).
KNOWN_CRASHES = {}


def build(name):
    """(image bytes, [(offset, size, writer)] of every record the writer allocated)."""
    c = CASES[name]
    records = []
    alloc = pi.Arena.alloc

    def recording(arena, size, align=8):
        off = alloc(arena, size, align)
        # The plan writer functions that asked for it (and their lines), innermost first; an
        # encoding record with its kind.
        frames = inspect.stack()[1:4]
        callers = [f'{f.function}:{f.lineno}' for f in frames if f.filename == pi.__file__]
        enc = frames[0].frame.f_locals.get('self')
        if isinstance(enc, pi.Enc):
            callers[0] = f'Enc({enc.kind}).' + callers[0]
        records.append((off, size, '<'.join(callers) or '?'))
        return off
    pi.Arena.alloc = recording
    try:
        p = ee.filter_plan(c.tree) if c.filter else ee.projection_plan([ee.output_tree(c)])
        image = p.image()
    finally:
        pi.Arena.alloc = alloc
    return image, records


def record_of(records, slot):
    """'writer+offset' of the last record that holds slot ('head' before the first)."""
    best = None
    for off, size, who in records:
        if off <= slot < off + max(size, 8):
            best = (off, who)
    if best is None:
        return 'head/root' if slot < pi.IMAGE_HEAD + pi.ROOT_SIZE else '?'
    return f'{best[1]}+{slot - best[0]}'


def mutations(image):
    """(slot, how, new value) of every mutation of the image, in slot order."""
    obase = struct.unpack_from('<Q', image, 0)[0]
    n = len(image)
    out = []
    for slot in range(0, n - 7, 8):
        old = struct.unpack_from('<Q', image, slot)[0]
        if obase <= old < obase + n and slot >= 16:
            values = (('head', obase), ('self', obase + slot), ('skew', old + 4), ('null', 0))
        else:
            values = (('0', 0), ('1', 1), ('ones', ALL_ONES))
        out.extend((slot, how, new) for how, new in values if new != old)
    return out


def stderr_frames(node, frames=8):
    """The node's crash report on stderr in one line: the sanitizer's verdict and its first
    frames (function, file:line)."""
    out, in_stack, stacks = [], False, 0
    for ln in node.stderr().splitlines():
        m = re.search(r'ERROR: \w+Sanitizer: ([\w-]+)|runtime error: .*|Received Signal: \d+', ln)
        if m:
            out.append(m.group(1) or m.group(0))
            continue
        m = re.match(r'\s*#(\d+) 0x[0-9a-f]+ in (.*?) (\S+:\d+)(:\d+)?$', ln)
        if in_stack and not m:
            stacks += 1
        in_stack = bool(m)
        # The first stack only (the fault's; those of its allocation follow).
        if m and stacks == 0 and int(m.group(1)) < frames and 'asan_' not in m.group(2):
            name = m.group(2).replace('(anonymous namespace)::', '').split('(')[0]
            out.append(f'{name} {m.group(3).split("../../")[-1]}')
    return ' | '.join(out) or 'no report on stderr'


class ExpressionMutationTest(qf.QueryCase):
    CORES = CORES
    WAIT = WAIT
    FIRST_QID = 1000

    @classmethod
    def tables(cls):
        loaded = et.loader_table(et.make_rows(n_parts=1, rows_per_part=ROWS)[0])
        return [qf.Table(None, et.OID, loaded.columns, None, loaded.rows, rows_per_chunk=et.ROWS_PER_CHUNK,
                         vb_size=et.VB_SIZE)]

    def setUp(self):
        super().setUp()
        self.start()

    def start(self):
        self.start_nodes(1, log_verbosity=LOG_VERBOSITY)

    def restart(self, keep):
        """A fresh node in place of one that died or hung; the old one's files are kept (keep)
        or removed."""
        old = self.node
        old.kill()
        self.nodes.remove(old)
        if keep:
            print(f'node files of the failure kept in {old.dir}', flush=True)
        else:
            old.remove_files()
        for e in (self.loader, self.host):
            e.close()
            self.endpoints.remove(e)
        self.start()

    def send(self, image, timeout):
        """The end answer of one query (None when the node died or did not answer in time)."""
        self.qid += 1
        qid = self.qid
        self.host.send_query(qid, image)

        def ended():
            got = [a for a in self.host.answers(qid) if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
            return got[0] if got else (not self.node.running and 'dead')
        try:
            end = self.host.listener.wait(ended, timeout, f'the end of query {qid}')
        except AssertionError:
            return None
        return None if end == 'dead' else end

    def answer(self, name, image):
        end = self.send(image, WAIT)
        self.assertIsNotNone(end, (name, self.node.tail()))
        self.assertEqual((end.kind, end.oid), (pi.QD_END_QUERY, pi.STATUS_OK), (name, self.node.tail()))
        rows = sorted((r for pk in self.host.results(self.qid) for r in pk.rows), key=repr)
        self.host.forget()
        return rows

    def test_every_slot_of_expression_plans_changed_in_turn(self):
        pattern = os.environ.get('VXL_MUTATION_PLANS')
        names = [n for n in PLANS if not pattern or re.search(pattern, n)]
        built = {n: build(n) for n in names}
        want = {n: self.answer(n, built[n][0]) for n in names}
        for n in names:
            self.assertTrue(want[n], f'{n}: no rows')
        failures, known, fixed = [], [], []
        start = time.monotonic()
        count = 0
        todo = [(name, m) for name in names for m in mutations(built[name][0])]
        # The known crashes last: a node they still kill is started again, once each.
        todo.sort(key=lambda x: (x[0], x[1][0], x[1][1]) in KNOWN_CRASHES)
        for name, (slot, how, new) in todo:
            image, records = built[name]
            fault = KNOWN_CRASHES.get((name, slot, how))
            mutated = bytearray(image)
            old = struct.unpack_from('<Q', image, slot)[0]
            struct.pack_into('<Q', mutated, slot, new)
            end = self.send(bytes(mutated), MUTATED_WAIT)
            count += 1
            if end is not None and self.node.running:
                # Refused (ABORT_DONE, an ERROR status) or answered: either will do.
                self.host.forget()
                if fault:
                    fixed.append(f'{name} slot {slot} {how} ({fault})')
                continue
            what = 'died' if not self.node.running else f'gave no end in {MUTATED_WAIT:.0f} s'
            line = (f'{name} slot {slot} [{record_of(records, slot)}] {old:#x} -> {how} {new:#x}: '
                    f'the node {what}: {stderr_frames(self.node)}')
            print('KNOWN CRASH' if fault else 'MUTATION FAILURE', line, flush=True)
            (known if fault else failures).append(line)
            self.restart(keep=not fault)
        print(f'{count} mutated plans of {len(names)} plans in {time.monotonic() - start:.1f} s: '
              f'{len(failures)} failures, {len(known)} known crashes', flush=True)
        for line in fixed:
            print('KNOWN CRASH SURVIVED (remove it from KNOWN_CRASHES once no build dies on it):', line, flush=True)
        for n in names:
            self.assertEqual(self.answer(n, built[n][0]), want[n], n)
        self.assertEqual(failures, [], '\n' + '\n'.join(failures))


if __name__ == '__main__':
    unittest.main()
