"""Writes the seed corpus of the plan image fuzz program (tests/fuzz/corpus/plan_image_fuzz)
with the test host's plan-image writer: QUERY frame payloads (command, dependency list,
image) of a few small plans. Run it again when plan_image.py learns new records."""

import os
import sys

import plan_image as pi

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'fuzz', 'corpus', 'plan_image_fuzz')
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


def main():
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
