"""The expression operator's kernel choices as its node logs them.

With the QEXEC component's debug severity on, the expression operator (EXPR and BVFLT plans)
writes one line per kernel it chooses, when it opens (and, for the copy of a passed-through
column, when an input's encoding changes), never per tile:

    [DEBUG_EXPR] kernel <family> <axis values>

<family> is the family's name as in src/kernel_framework/kernel_families.h; the axis values are
its integers comma-separated without spaces, '-' for a family without axes. The -q entry that
turns the lines on is DEBUG_VERBOSITY ('QEXEC|NOTEV4|logfile'); the node's default list and
visk.LOG_VERBOSITY, which every test node gets, name '*|NOTEV4|logfile' and so include it. A
list without QEXEC at NOTEV4 (QUIET_VERBOSITY) turns them off.

Each instance of the operator (one per task: per chunk or per core) writes its own lines, so one
query repeats a choice as often as it runs the operator; kernel_choices keeps every line in
log order, callers that want each choice once take set(...) of it."""

import re

DEBUG_VERBOSITY = 'QEXEC|NOTEV4|logfile'
# Every component at every severity from INFO up except QEXEC at NOTEV4.
QUIET_VERBOSITY = ','.join(
    [f'*|{sev}|logfile' for sev in ('INFO', 'WARN', 'ERROR', 'SYSTEM')] +
    [f'{comp}|NOTEV4|logfile' for comp in ('MAIN', 'LOG', 'MEM', 'RUNTIME', 'HA', 'QCOMP', 'DATA', 'TIMER',
                                           'SCHED', 'ERR', 'NET')])

_LINE = re.compile(r'\[DEBUG_EXPR\] kernel ([a-z0-9_]+) (-|\d+(?:,\d+)*)\s*$')


def kernel_choices(log_text):
    """The (family, axes) pairs of every kernel-choice line in log_text, in order; axes is the
    text of the axis values as logged ('2,1,0', or '-')."""
    out = []
    for line in log_text.splitlines():
        m = _LINE.search(line)
        if m:
            out.append((m.group(1), m.group(2)))
    return out
