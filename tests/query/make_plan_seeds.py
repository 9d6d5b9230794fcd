"""Writes the seed corpus of the plan image fuzz program (tests/fuzz/corpus/plan_image_fuzz)
with the test host's plan-image writer: QUERY frame payloads (command, dependency list,
image) of a few small plans. Run it again when plan_image.py learns new records.

With --from-tests, writes the seed corpus of the operator set-up fuzz program
(tests/fuzz/corpus/operator_setup_fuzz) instead: every distinct QUERY payload the whole-node
query tests send, caught as they run against the server named by VXLSERVER, one file per
payload named after the test module that sent it.

With --expressions, adds to that corpus the expression plans of the end-to-end expression
cases (e2e_cases_*.py), written directly with no server: the fewest cases whose trees hold every
node signature (operation, the kind of each operand, the result encoding kind) of them all, each
as the plan the end-to-end test sends (a projection, or a filter for a predicate case), one file
per case named expr_<case>. The fuzz program then starts from a valid plan of every node kind
the expression operator sets up."""

import glob
import hashlib
import os
import sys
import unittest

import plan_image as pi

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'fuzz', 'corpus', 'plan_image_fuzz')
OUT_OPERATORS = os.path.join(HERE, '..', 'fuzz', 'corpus', 'operator_setup_fuzz')
NWNAME = bytes(8)


def no_task():
    p = pi.Plan()
    p.task([p.op()], sdop=pi.SDOP_ALL_DPU_ONE_DOMAIN)
    return p


def three_tasks():
    p = pi.Plan()
    for _ in range(3):
        p.task([p.op()], ddop=pi.DDOP_ALL)
    return p


def table_input():
    p = pi.Plan()
    o = p.op(pi.SENDRSLT, inputs=[(1000, 1, pi.STRG_DRAM, pi.DIST_DISTRIBUTED),
                                  (1000, 2, pi.STRG_DRAM, pi.DIST_DISTRIBUTED)])
    p.task([o], iprel_count=1)
    return p


def network_pair():
    p = pi.Plan(ndpu=2)
    prod = p.op(pi.EXPR, outputs=[(900, pi.STRG_NETWORK, pi.DEST_BCAST, pi.SCOPE_QUERY)])
    cons = p.op(pi.SENDRSLT, inputs=[(900, 1, pi.STRG_NETWORK, pi.DIST_DISTRIBUTED)])
    p.task([cons], iprel_count=1, ip_strg=(pi.STRG_NETWORK, 0))
    p.task([prod], op_strg=pi.STRG_NETWORK, op_dest=pi.DEST_BCAST)
    return p


def group_by_promote():
    p = pi.Plan()
    o = p.op(pi.HAGG, inputs=[(1000, 1, pi.STRG_DRAM, pi.DIST_REPLICATED)],
             outputs=[(901, pi.STRG_DRAM, pi.DEST_RDBMS, pi.SCOPE_GLOBAL)])
    p.task([o], iprel_count=1)
    p.promote(901)
    return p


def from_tests():
    import query_client
    os.makedirs(OUT_OPERATORS, exist_ok=True)
    seen = set()
    module = ['']
    send = query_client.QueryClient.send_payload

    def catch(self, payload):
        digest = hashlib.sha1(payload).hexdigest()
        if digest not in seen:
            seen.add(digest)
            with open(os.path.join(OUT_OPERATORS, '%s_%s' % (module[0], digest[:12])), 'wb') as f:
                f.write(payload)
        return send(self, payload)

    query_client.QueryClient.send_payload = catch
    for path in sorted(glob.glob(os.path.join(HERE, 'test_*.py'))):
        module[0] = os.path.basename(path)[len('test_'):-len('.py')]
        suite = unittest.defaultTestLoader.loadTestsFromName(os.path.basename(path)[:-len('.py')])
        unittest.TextTestRunner(verbosity=0).run(suite)
    return 0


def node_signatures(tree):
    """(operation, operand kinds, result kind) of every node of tree."""
    out = set()

    def walk(n):
        kinds = []
        for x in n.args:
            if isinstance(x, pi.ENode):
                kinds.append('node ' + x.enc.kind)
                walk(x)
            else:
                kinds.append(('const ' if isinstance(x, pi.EConst) else 'column ') + x.enc.kind)
        out.add((n.op, tuple(kinds), n.enc.kind))
    walk(tree)
    return out


def expression_seeds():
    import expression_plans as ee
    os.makedirs(OUT_OPERATORS, exist_ok=True)
    cases, _ = ee.discover()
    sigs = {c.name: node_signatures(c.tree) for c in cases}
    left = set().union(*sigs.values())
    for old in glob.glob(os.path.join(OUT_OPERATORS, 'expr_*')):
        os.remove(old)
    qid = 1
    while left:
        # The case that holds the most signatures not yet covered (the first of equals).
        c = max(cases, key=lambda c: len(sigs[c.name] & left))
        left -= sigs[c.name]
        plan = ee.filter_plan(c.tree) if c.filter else ee.projection_plan([ee.output_tree(c)])
        with open(os.path.join(OUT_OPERATORS, 'expr_' + c.name), 'wb') as f:
            f.write(pi.query_payload(qid, plan.image(), NWNAME))
        qid += 1
    print(f'{qid - 1} expression plans of {len(cases)} cases into {OUT_OPERATORS}')
    return 0


def main():
    if '--from-tests' in sys.argv[1:]:
        return from_tests()
    if '--expressions' in sys.argv[1:]:
        return expression_seeds()
    os.makedirs(OUT, exist_ok=True)
    plans = {'no_task': no_task(), 'three_tasks': three_tasks(), 'table_input': table_input(),
             'network_pair': network_pair(), 'group_by_promote': group_by_promote()}
    for i, (name, plan) in enumerate(sorted(plans.items())):
        deps = [pi.jobid(50 + i)] if name == 'table_input' else []
        with open(os.path.join(OUT, name), 'wb') as f:
            f.write(pi.query_payload(i + 1, plan.image(), NWNAME, deps=deps))
    return 0


if __name__ == '__main__':
    sys.exit(main())
