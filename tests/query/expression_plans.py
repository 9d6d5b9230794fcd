"""The plans of the expression tests over the table of e2e_table.py: a projection of expression
trees (EXPR) and a filter by a predicate (BVFLT), on one node or gathered from several on
logical node 1; and the cases of every e2e_cases_*.py beside this file."""

import datetime
import glob
import importlib
import math
import os
import re

import plan_image as pi
import expr_values as ev
from plan_image import Enc, ECol, ENode
import e2e_table as et
from e2e_case import Case

HERE = os.path.dirname(os.path.abspath(__file__))
TILE_ROWS = 256
RESULT_REL, NET_REL, OUT_REL, BITS_REL = 777, 779, 780, 790


def discover():
    """(the cases of every e2e_cases_*.py, the names of the modules found)."""
    cases, found = [], []
    for path in sorted(glob.glob(os.path.join(HERE, 'e2e_cases_*.py'))):
        name = os.path.splitext(os.path.basename(path))[0]
        module = importlib.import_module(name)
        found.append(name)
        for c in module.CASES:
            if not isinstance(c, Case):
                raise TypeError(f'{name}: {c!r} is not a Case')
            c.module = name
            cases.append(c)
    names = [c.name for c in cases]
    dup = sorted({f'{c.name} ({c.module})' for c in cases if names.count(c.name) > 1})
    if dup:
        raise ValueError(f'case names used twice: {", ".join(dup)}')
    pattern = os.environ.get('VXL_E2E_EXPR_CASES')
    if pattern:
        cases = [c for c in cases if re.search(pattern, c.name)]
    return cases, found


def output_tree(case):
    """The tree a projection computes: a predicate as CAST_INT of its truth column."""
    t = case.tree
    if t.enc.kind == 'bv':
        return ENode(pi.OPT_CAST_INT, [t], Enc('int', 1, nulls=t.enc.nulls))
    return t


def oracle_kind(enc):
    if enc.kind == 'int':
        return 'int'
    if enc.kind == 'dsb':
        return 'dec'
    if enc.kind == 'float':
        return 'float'
    if enc.kind == 'date':
        return 'date' if enc.width == 4 else 'time' if enc.has_time else 'datetime'
    if enc.kind == 'bv':
        return 'bool'
    return 'str'


def node_value(x, enc):
    """A result cell of encoding enc as the Python value DuckDB's answer is read as."""
    if x is None:
        return None
    if enc.kind == 'int':
        return x % (1 << 8 * enc.width) if not enc.signed else x
    if enc.kind in ('var', 'pvar'):
        try:
            return x.decode(ev.CODECS.get(enc.charset, 'utf-8') if enc.kind == 'var' else 'utf-8')
        except UnicodeDecodeError:
            return x
    if enc.kind == 'date':
        try:
            if enc.width == 4:
                return ev.unpack_date(x)
            if enc.has_time:
                signed = x - (1 << 64) if x >> 63 else x
                a = abs(signed)
                secs = (a >> 36) * 3600 + ((a >> 30) & 63) * 60 + ((a >> 24) & 63)
                us = a & 0xFFFFFF
                if signed >= 0 and secs < 86400:
                    return datetime.time(secs // 3600, secs // 60 % 60, secs % 60, us)
                sign = -1 if signed < 0 else 1
                return datetime.timedelta(seconds=sign * secs, microseconds=sign * us)
            return ev.unpack_datetime(x)
        except ValueError:
            return ('packed', x)
    return x


def same(got, want, enc):
    if got is None or want is None:
        return got is None and want is None
    if enc.kind == 'float' and isinstance(got, float) and isinstance(want, (float, int)):
        if math.isnan(got) or math.isnan(want):
            return math.isnan(got) and math.isnan(want)
        # Results near zero (SIN of a multiple of pi) are compared absolutely.
        return math.isclose(got, want, rel_tol=1e-6 if enc.width == 4 else 1e-12,
                            abs_tol=1e-6 if enc.width == 4 else 1e-13)
    return got == want and (type(got) is type(want) or isinstance(got, int) and isinstance(want, int))


def columns_of(tree):
    out = set()

    def walk(n):
        for x in n.args:
            if isinstance(x, ECol):
                out.add(x.colid)
            elif isinstance(x, ENode):
                walk(x)
    walk(tree)
    return out


def result_col(i, enc):
    return pi.ResultCol(i, enc.bits(), nullable=enc.nulls, varlen=enc.kind == 'var', padded=enc.kind == 'pvar')


def pad_size(trees):
    """The scratch pad of an expression operator: what its state takes grows with the nodes."""
    nodes = set()

    def walk(n):
        if id(n) not in nodes:
            nodes.add(id(n))
            for x in n.args:
                if isinstance(x, ENode):
                    walk(x)
    for t in trees:
        walk(t)
    return 32768 + 512 * len(nodes)


def projection_plan(trees, ndpu=1):
    """EXPR over t (the id, then the trees) into RESULT_REL, sent to the host; on several nodes
    each node's rows go first to the network relation NET_REL of logical node 1, which sends
    them on."""
    outs = [et.col('id')] + list(trees)
    used = {et.COLID['id']} | {c for t in trees for c in columns_of(t)}
    in_cols = [c for c in et.IN_COLS if c.colid in used]
    rcols = [result_col(i + 1, o.enc) for i, o in enumerate(outs)]
    p = pi.ExprPlan(ndpu=ndpu)
    if ndpu == 1:
        s = p.send_result([(RESULT_REL, rcols)], is_base=0, vbsz=8192, tile_rows=TILE_ROWS)
        p.task([s], gran=pi.GRAN_REL, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK)
    else:
        gather(p, RESULT_REL, rcols)
    e = p.expression(et.OID, in_cols, outs, out_relid=RESULT_REL, tile_rows=TILE_ROWS, sc_size=pad_size(trees))
    p.task([e], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL, op_strg=pi.STRG_DRAM)
    return p


def gather(p, relid, rcols):
    """The tasks that bring relid of every node to logical node 1 and send it to the host."""
    final = p.send_result([(NET_REL, rcols)], out_relid=OUT_REL, is_base=0, vbsz=8192, in_strg=pi.STRG_NETWORK,
                          tile_rows=TILE_ROWS)
    ship = p.send_result([(relid, rcols)], out_relid=NET_REL, dest=pi.DEST_UCAST, is_base=0, vbsz=8192,
                         tile_rows=TILE_ROWS)
    p.task([final], gran=pi.GRAN_REL, sdop=pi.SDOP_ONE_DPU, ddop=pi.DDOP_ONE, iprel_count=1,
           ip_strg=(pi.STRG_NETWORK, 0), op_strg=pi.STRG_NETWORK)
    p.task([ship], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ONE, iprel_count=1, op_strg=pi.STRG_NETWORK,
           op_dest=pi.DEST_UCAST)


def filter_plan(pred, ndpu=1):
    """BVFLT of the predicate over t into the bits BITS_REL; SENDRSLT of the ids read through
    them, to the host (on several nodes through NET_REL of logical node 1)."""
    # A predicate of constants only still reads the rows of the table (their ids).
    in_cols = [c for c in et.IN_COLS if c.colid in columns_of(pred)] or [et.col('id')]
    p = pi.ExprPlan(ndpu=ndpu)
    idc = [pi.ResultCol(et.COLID['id'], 32)]
    if ndpu > 1:
        gather(p, RESULT_REL, [pi.ResultCol(1, 32)])
    # The filter comes first in its task: the reader of its bits follows it.
    f = p.filter(et.OID, in_cols, pred, out_relid=BITS_REL, sc_size=pad_size([pred]))
    if ndpu == 1:
        s = p.send_result([(et.OID, idc)], out_relid=OUT_REL, vbsz=8192, gather_by=BITS_REL)
    else:
        s = p.send_result([(et.OID, idc)], out_relid=RESULT_REL, out_strg=pi.STRG_DRAM, vbsz=8192,
                          gather_by=BITS_REL)
    p.task([f, s], gran=pi.GRAN_CHUNK, ddop=pi.DDOP_ALL,
           op_strg=pi.STRG_NETWORK if ndpu == 1 else pi.STRG_DRAM)
    return p
