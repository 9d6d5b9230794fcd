"""A plan-image writer: the host's plan compiler, as far as the node's tests need it.

This module is the reference for the QUERY command and the plan image as the
host writes them. Every layout is written from the wire format (struct format
strings and byte offsets), never from the node's own headers, so that a layout
mistake on either side shows up as a disagreement.

The image is a memory image: records lie anywhere in it at 8-byte alignment,
and every pointer field holds the address the record had in the writer,
obase + offset. The node relocates the image in place. All integers are
little-endian; offsets below count from the start of the record.

The QUERY frame (network message type QUERY 1, after its 16-byte header):
  - the 112-byte query command;
  - the dependency list (cnt_deplst job ids of 32 bytes) at off_deplst;
  - the plan image at off_qdag: ub8 obase, ub8 size, then the 152-byte plan
    root at image offset 16.

Pieces, from the bottom up:
  - Arena: the image being written, with its writer base;
  - records: encodings, columns, input and output relations, operators
    (with their type-specific fields), tasks, the plan root and its actions;
  - Plan: a small builder of whole plans (tasks of operators);
  - query_command / query_frame: the command and the frame around an image.

Plans that move rows (ScanPlan) describe their relations' columns fully: width
in bits, NULL flag, encoding (VARLEN for strings), the tile geometry of each
output relation and its value-buffer size; query_client.py decodes the result
packets the node sends back.
"""

import struct

# ----------------------------------------------------------------- constants --

MSG_TYPE_QUERY = 1
MSG_TYPE_RESULTS = 4
MSG_TYPE_QUERY_DATA = 7
MSG_TYPE_QUERY_BCAST = 10
MSG_TYPE_QUERY_SOFT_ABORT = 14

CMD_SIZE = 112
ROOT_SIZE = 152
IMAGE_HEAD = 16

# Operator types.
(BVFLT, RIDFLT, HAGG, SORT, JBUILD, JPROBE, JMERGE, LRCRC32SWPRT, PLAT, SENDRSLT, NWSEND, NWRCV,
 TRNSCD, NWTNSCD, EXPR, BFBUILD, BFAPPLY, HSTOPK, FTAG) = range(1, 20)

# Record size of each operator type (120-byte base included).
OP_SIZE = {BVFLT: 144, HAGG: 224, JBUILD: 408, JPROBE: 224, LRCRC32SWPRT: 184, SENDRSLT: 136,
           TRNSCD: 144, EXPR: 168, BFBUILD: 280, BFAPPLY: 280, HSTOPK: 176, FTAG: 168}

OPN_COL, OPN_OPT, OPN_CONST = 1, 2, 3
ENC_NO_ENC, ENC_INTEGER = 1, 8
STRG_DMEM, STRG_DRAM, STRG_HYBRD, STRG_NETWORK = 1, 2, 3, 4
DEST_RDBMS, DEST_UCAST, DEST_BCAST = 1, 2, 3
SDOP_ALL_DPU, SDOP_ONE_DPU, SDOP_ALL_DPU_ONE_DOMAIN = 1, 2, 3
DDOP_ALL, DDOP_ONE = 1, 2
GRAN_CHUNK, GRAN_PART, GRAN_REL = 1, 2, 3
SCHED_INTERLEAVED, SCHED_PHASES = 1, 2
DIST_REPLICATED, DIST_DISTRIBUTED = 1, 2
SCOPE_QUERY, SCOPE_GLOBAL = 1, 2
SUBTYPE_VAL = 1
ACT_PROMOTE = 1
POOL_SNAPSHOT, POOL_INTERMEDIATE = 0, 3

# Query-data message kinds and reasons.
QD_END_REL, QD_END_QUERY, QD_DATA_PKT = 1, 2, 3
QD_ABORT_DONE = 9
STATUS_OK, STATUS_OUT_OF_RANGE, STATUS_DIVISION_BY_ZERO, STATUS_ERROR = 1, 2, 4, 8
REASON_NONE, REASON_FENCE_ACK, REASON_OTHER_QEF_ERR = 1, 2, 6
QDHDR_SIZE = 48


def align8(n):
    return (n + 7) & ~7


# --------------------------------------------------------------------- arena --

class Arena:
    """The image under construction: records at 8-byte alignment, pointers as
    writer addresses obase + offset (0 for None)."""

    def __init__(self, obase=0x7F0000100000):
        self.obase = obase
        self.buf = bytearray(IMAGE_HEAD + ROOT_SIZE)   # head and root come first

    def alloc(self, size, align=8):
        off = (len(self.buf) + align - 1) // align * align
        self.buf += bytes(off + size - len(self.buf))
        return off

    def addr(self, off):
        return 0 if off is None else self.obase + off

    def put(self, off, fmt, *values):
        struct.pack_into('<' + fmt, self.buf, off, *values)

    def ptr(self, off, target):
        """The pointer field at off designates the record at target."""
        self.put(off, 'Q', self.addr(target))

    def get(self, off, fmt):
        return struct.unpack_from('<' + fmt, self.buf, off)

    def image(self):
        self.put(0, 'QQ', self.obase, len(self.buf))
        return bytes(self.buf)


# ------------------------------------------------------------------ records --

def encoding(a, etype=ENC_INTEGER, width=4, has_nulls=0):
    """vxloqc_enc_t (8) or, for INTEGER, vxloqc_inum_enc_t (16)."""
    off = a.alloc(16)
    a.put(off, 'IBB', etype, 0, has_nulls)
    if etype == ENC_INTEGER:
        a.put(off + 8, 'IB', width, 1)
    return off


ENC_DSB, ENC_DATE, ENC_VARLEN = 4, 2, 7
MTYPE_LENGTH_ARRAY, MTYPE_NOT_APPLICABLE = 1, 4


def column(a, off, relid, colid, strg=STRG_DRAM, dist=DIST_DISTRIBUTED, subtype=SUBTYPE_VAL, enc=None,
           width=32, nullable=0):
    """vxloqc_col_t (120 bytes) at off: type 1 (a relation column) at 0, relid 4,
    colid 8, dtype 12, width in bits 16, nullable 20, encoding 64, storage 72,
    distribution 76, kind 80."""
    a.put(off + 0, 'IIH', 1, relid, colid)
    a.put(off + 12, 'IIB', 3, width, nullable)
    a.ptr(off + 64, enc)
    a.put(off + 72, 'III', strg, dist, subtype)


def relcol(a, relid, colid, strg=STRG_DRAM, dist=DIST_DISTRIBUTED, is_base=1, enc=None, width=32, nullable=0,
           mtype=MTYPE_NOT_APPLICABLE):
    """vxloqc_relcol_t (144): the column, then relid at 120, is_base at 124,
    target_mtype at 128."""
    off = a.alloc(144)
    column(a, off, relid, colid, strg, dist, enc=enc, width=width, nullable=nullable)
    a.put(off + 120, 'IB', relid, is_base)
    a.put(off + 128, 'I', mtype)
    return off


def colref(a, off, ref, enc=None, mtype=MTYPE_NOT_APPLICABLE):
    """vxloqc_colref_t (32) at off: operand COL, ref at 16, target_mtype at 24."""
    a.put(off, 'II', OPN_COL, 3)
    a.ptr(off + 8, enc)
    a.ptr(off + 16, ref)
    a.put(off + 24, 'I', mtype)


def rainfo(a, off, ip_rows=1024, op_rows=1024, ip_tiles=2, op_tiles=2, nparts=1, dest=DEST_RDBMS):
    """vxloqc_rainfo_t (40) at off: tile rows in/out at 0/4, tile counts at 8/9,
    partitions at 16, extra buffers 24, destination 28, bit-vector flag 32."""
    a.put(off, 'IIBB', ip_rows, op_rows, ip_tiles, op_tiles)
    a.put(off + 16, 'QHxxI', nparts, 0, dest)


def intrel(a, relid, strg=STRG_DRAM, dest=DEST_RDBMS, scope=SCOPE_QUERY, nparts=1, cols=(), geometry=None,
           vbsz=0, mtypes=None):
    """vxloqc_intrel_t (104); cols: columns its column references point at;
    geometry: rainfo keyword arguments; vbsz (value-buffer bytes) at 96."""
    off = a.alloc(104)
    a.put(off, 'III', relid, 0, 0)
    a.put(off + 20, 'H', len(cols))
    if cols:
        arr = a.alloc(32 * len(cols))
        for i, c in enumerate(cols):
            colref(a, arr + 32 * i, c, mtype=(mtypes[i] if mtypes else MTYPE_NOT_APPLICABLE))
        a.ptr(off + 24, arr)
    a.put(off + 32, 'I', strg)
    if geometry is not None:
        rainfo(a, off + 40, dest=dest, nparts=nparts, **geometry)
    a.put(off + 40 + 28, 'I', dest)             # rainfo.dest
    a.put(off + 80, 'QII', nparts, 1, scope)
    a.put(off + 96, 'I', vbsz)
    return off


def vrels(a, descs):
    """An array of vxloqc_vrel_t (64 each) from (relid, [relcol offsets], cnkv);
    the relcol arrays are copies laid out consecutively."""
    if not descs:
        return None
    arr = a.alloc(64 * len(descs))
    for i, (relid, cols, cnkv) in enumerate(descs):
        off = arr + 64 * i
        block = a.alloc(144 * len(cols))
        for k, c in enumerate(cols):
            a.buf[block + 144 * k:block + 144 * (k + 1)] = a.buf[c:c + 144]
            a.put(block + 144 * k + 64, 'Q', 0)     # the copy's encoding stays null
        a.put(off, 'IH', relid, len(cols))
        a.ptr(off + 8, block)
        a.put(off + 56, 'II', cnkv, 2)
    return arr


def operator(a, otype, opid, inputs=(), outputs=(), ip=None, nip=0, size=None):
    """An operator record: the 120-byte base (type at 16, id at 20, nop/op at
    28/32, nip/ip at 40/48, old_nip/old_ip at 68/72); inputs are relcol offsets,
    outputs intrel offsets (laid out consecutively as one array)."""
    size = size or OP_SIZE.get(otype, 120)
    off = a.alloc(size)
    a.put(off + 16, 'IH', otype, opid)
    if outputs:
        arr = a.alloc(104 * len(outputs))
        for i, o in enumerate(outputs):
            a.buf[arr + 104 * i:arr + 104 * (i + 1)] = a.buf[o:o + 104]
        a.put(off + 28, 'H', len(outputs))
        a.ptr(off + 32, arr)
    if ip is not None:
        a.put(off + 40, 'H', nip)
        a.ptr(off + 48, ip)
    if inputs:
        lst = a.alloc(8 * len(inputs))
        for i, c in enumerate(inputs):
            a.ptr(lst + 8 * i, c)
        a.put(off + 68, 'H', len(inputs))
        a.ptr(off + 72, lst)
    return off


def link(a, parent, child=None, sib=None):
    """Tree links of an operator (child at 0, sibling at 8)."""
    if child is not None:
        a.ptr(parent, child)
    if sib is not None:
        a.ptr(parent + 8, sib)


def task(a, taskid, ops, sdop=SDOP_ALL_DPU, ddop=DDOP_ONE, iprel_count=0, ip_strg=(0, 0),
         op_strg=STRG_DRAM, op_dest=DEST_RDBMS, gran=GRAN_CHUNK, version=2, sched=SCHED_INTERLEAVED):
    """vxloqc_task_t (120); ops in execution order; sched: how a version-1 task runs its
    accessors (INTERLEAVED or PHASES)."""
    off = a.alloc(120)
    a.put(off, 'IH', taskid, iprel_count)
    a.put(off + 8, 'IIII', ip_strg[0], ip_strg[1], op_strg, op_dest)
    a.put(off + 32, 'III', sdop, 1, 0)          # sdop flag, dpualloc, nlist
    a.put(off + 56, 'IIIH', ddop, sched, gran, 0)   # ddop, sched, ip_gran
    a.put(off + 72, 'H', len(ops))
    if ops:
        a.ptr(off + 80, ops[-1])
        lst = a.alloc(8 * len(ops))
        for i, o in enumerate(ops):
            a.ptr(lst + 8 * i, o)
            a.ptr(o + 56, off)                  # the operator's task
        a.ptr(off + 88, lst)
    a.put(off + 96, 'B', version)
    return off


def root(a, ndpu, tree, tasks, actions=()):
    """The plan root at image offset 16; tasks in list order (the node runs them
    from the last to the first); actions: (oid, pool) promote actions."""
    r = IMAGE_HEAD
    a.put(r, 'I', 1)
    a.put(r + 8, 'I', ndpu)
    a.ptr(r + 88, tree)
    a.put(r + 96, 'I', len(tasks))
    lst = a.alloc(8 * max(1, len(tasks)))
    for i, t in enumerate(tasks):
        a.ptr(lst + 8 * i, t)
    a.ptr(r + 104, lst)
    cost = a.alloc(16)
    a.ptr(r + 112, cost)
    a.put(r + 120, 'I', 1)
    a.put(r + 128, 'H', len(actions))
    for i, (oid, pool) in enumerate(actions):
        act = a.alloc(12, 4)
        a.put(act, 'III', ACT_PROMOTE, oid, pool)
        a.ptr(r + 136 + 8 * i, act)


# -------------------------------------------------------------------- plans --

class Plan:
    """Whole plans out of tasks of operators, with the tree chaining every
    operator as the sibling of the one before (the node walks the tree only
    to relocate it)."""

    def __init__(self, ndpu=1, obase=0x7F0000100000):
        self.a = Arena(obase)
        self.ndpu = ndpu
        self.ops = []
        self.tasks = []
        self.actions = []
        self._next_opid = 1

    def op(self, otype=SENDRSLT, inputs=(), outputs=(), cnkv=64):
        """An operator; inputs are (relid, colid, strg, dist) column tuples, outputs
        (relid, strg, dest, scope) tuples. Its input descriptions name every input
        relation with chunk-window size cnkv."""
        a = self.a
        cols = [relcol(a, rid, cid, strg, dist, is_base=1 if strg == STRG_DRAM else 0, enc=encoding(a))
                for rid, cid, strg, dist in inputs]
        by_rel = {}
        for (rid, *_), c in zip(inputs, cols):
            by_rel.setdefault(rid, []).append(c)
        ip = vrels(a, [(rid, cs, cnkv) for rid, cs in by_rel.items()])
        outs = [intrel(a, rid, strg, dest, scope) for rid, strg, dest, scope in outputs]
        o = operator(a, otype, self._next_opid, cols, outs, ip, len(by_rel))
        if otype == HAGG:
            a.ptr(o + 208, intrel(a, 0))            # the overflow relation record
        self._next_opid += 1
        if self.ops:
            link(a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o

    def task(self, ops, **kw):
        t = task(self.a, len(self.tasks) + 1, ops, **kw)
        self.tasks.append(t)
        return t

    def promote(self, oid, pool=POOL_SNAPSHOT):
        self.actions.append((oid, pool))

    def image(self):
        root(self.a, self.ndpu, self.ops[0] if self.ops else None, self.tasks, self.actions)
        return self.a.image()


class ResultCol:
    """A column a scan reads and sends on: width in bits (strings: the longest
    value's bits), NULLs allowed, a string (VARLEN)."""

    def __init__(self, colid, width, nullable=False, varlen=False):
        self.colid, self.width, self.nullable, self.varlen = colid, width, nullable, varlen


# Aggregate operations of a scalar aggregation.
AGG_SM, AGG_CO, AGG_COSTR, AGG_MN, AGG_MX, AGG_MKCOL = 9, 10, 11, 12, 13, 89


class Const:
    """A signed integer constant of width bytes (None: NULL) as an aggregate's argument."""

    def __init__(self, value, width=8):
        self.value, self.width = value, width


class ScanPlan(Plan):
    """Plans of send-result operators: each reads columns of one or two input
    relations and writes them, projected in order, into its output relation:
    a network relation to the host (the result) or a DRAM relation a later task
    reads."""

    def __init__(self, ndpu=1, **kw):
        super().__init__(ndpu, **kw)

    def send_result(self, inputs, out_relid=900, out_strg=STRG_NETWORK, dest=DEST_RDBMS, tile_rows=256,
                    n_tiles=2, vbsz=65536, cnkv=4096, dist=DIST_DISTRIBUTED, in_strg=STRG_DRAM, is_base=1,
                    sc_size=0):
        """inputs: (relid, [ResultCol]) per input relation. Returns the operator."""
        a = self.a
        cols, outs = [], []
        descs = []
        for relid, rcols in inputs:
            mine = []
            for c in rcols:
                enc = encoding(a, ENC_VARLEN if c.varlen else ENC_INTEGER, has_nulls=int(c.nullable))
                rc = relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=enc, width=c.width,
                            nullable=int(c.nullable), mtype=MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE)
                cols.append(rc)
                mine.append(rc)
                outs.append(c)
            descs.append((relid, mine, cnkv))
        ip = vrels(a, descs)
        # The output relation's columns: 1, 2, ... with the inputs' shapes.
        out_cols = []
        for i, c in enumerate(outs):
            oc = a.alloc(120)
            enc = encoding(a, ENC_VARLEN if c.varlen else ENC_INTEGER, has_nulls=int(c.nullable))
            column(a, oc, out_relid, i + 1, out_strg, enc=enc, width=c.width, nullable=int(c.nullable))
            out_cols.append(oc)
        mtypes = [MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE for c in outs]
        geometry = dict(ip_rows=tile_rows, op_rows=tile_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, out_relid, out_strg, dest, SCOPE_QUERY, cols=out_cols, geometry=geometry, vbsz=vbsz,
                     mtypes=mtypes)
        o = operator(a, SENDRSLT, self._next_opid, cols, [out], ip, len(descs))
        a.put(o + 64, 'I', sc_size)
        # The projections: one per output column, each naming its input column.
        proj = a.alloc(152 * len(cols))
        for i, rc in enumerate(cols):
            pc = proj + 152 * i
            a.buf[pc:pc + 120] = a.buf[out_cols[i]:out_cols[i] + 120]
            colref(a, pc + 120, rc, mtype=mtypes[i])
        a.put(o + 120, 'H', len(cols))
        a.ptr(o + 128, proj)
        self._next_opid += 1
        if self.ops:
            link(a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o

    def scalar_aggregation(self, relid, in_cols, aggs, out_relid=777, out_strg=STRG_DRAM, dest=DEST_RDBMS,
                           tile_rows=256, n_tiles=2, vbsz=65536, cnkv=4096, dist=DIST_DISTRIBUTED,
                           in_strg=STRG_DRAM, is_base=1, idx=0, nftags=1):
        """An FTAG operator over relation relid's in_cols ([ResultCol]) writing one
        8-byte signed integer column per aggregate into out_relid. aggs: (op, arg,
        nullable) with arg a column id of in_cols or Const. Returns the operator.

        The record after the base: idx at 120 (B), naggs 122 (H), agg_expr 128,
        opt_execordr 136, optn 144 (H), root_opts 152, patn 160, nftags 164 (H).
        An operation node (40): the operand (OPT, dtype, result encoding), then
        type at 16, id 20, nargs 22, args 24, result 32. A constant (32): the
        operand (CONST, dtype, encoding), len at 16, isnull 20, value 24."""
        a = self.a
        cols = {}
        for c in in_cols:
            enc = encoding(a, ENC_VARLEN if c.varlen else ENC_INTEGER, width=max(1, c.width // 8),
                           has_nulls=int(c.nullable))
            cols[c.colid] = relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=enc, width=c.width,
                                   nullable=int(c.nullable),
                                   mtype=MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE)
        ordered = [cols[c.colid] for c in in_cols]
        ip = vrels(a, [(relid, ordered, cnkv)])
        out_cols = []
        for i, (_, _, nullable) in enumerate(aggs):
            oc = a.alloc(120)
            column(a, oc, out_relid, i + 1, out_strg, enc=encoding(a, ENC_INTEGER, 8, int(nullable)), width=64,
                   nullable=int(nullable))
            out_cols.append(oc)
        geometry = dict(ip_rows=tile_rows, op_rows=tile_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, out_relid, out_strg, dest, SCOPE_QUERY, cols=out_cols, geometry=geometry, vbsz=vbsz)
        o = operator(a, FTAG, self._next_opid, ordered, [out], ip, 1)
        nodes = []
        for i, (op, arg, nullable) in enumerate(aggs):
            n = a.alloc(40)
            a.put(n, 'II', OPN_OPT, 3)
            a.ptr(n + 8, encoding(a, ENC_INTEGER, 8, int(nullable)))
            a.put(n + 16, 'IHH', op, i + 1, 1)
            lst = a.alloc(8)
            if isinstance(arg, Const):
                k = a.alloc(32)
                a.put(k, 'II', OPN_CONST, 3)
                a.ptr(k + 8, encoding(a, ENC_INTEGER, arg.width, int(arg.value is None)))
                a.put(k + 16, 'IB', arg.width if arg.value is not None else 0, int(arg.value is None))
                if arg.value is not None:
                    val = a.alloc(arg.width)
                    a.buf[val:val + arg.width] = arg.value.to_bytes(arg.width, 'little', signed=True)
                    a.ptr(k + 24, val)
                a.ptr(lst, k)
            else:
                k = a.alloc(32)
                colref(a, k, cols[arg], enc=a.get(cols[arg] + 64, 'Q')[0] - a.obase)
                a.ptr(lst, k)
            a.ptr(n + 24, lst)
            nodes.append(n)
        expr = a.alloc(8 * len(nodes))
        for i, n in enumerate(nodes):
            a.ptr(expr + 8 * i, n)
        a.put(o + 120, 'BxH', idx, len(aggs))
        a.ptr(o + 128, expr)
        a.ptr(o + 136, expr)
        a.put(o + 144, 'H', len(aggs))
        a.put(o + 164, 'H', nftags)
        self._next_opid += 1
        if self.ops:
            link(a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o

    # Kinds of a transcode input-target pair.
    TRANS_DSB, TRANS_PASS, TRANS_GDICT = 1, 2, 3

    def transcode(self, relid, in_cols, pairs, out_relid=786, out_strg=STRG_DRAM, dest=DEST_RDBMS, tile_rows=256,
                  n_tiles=2, vbsz=65536, cnkv=4096, dist=DIST_DISTRIBUTED, in_strg=STRG_DRAM, is_base=1):
        """A TRNSCD operator over relation relid's in_cols ([ResultCol]) writing one
        column per pair into out_relid. pairs: (colid, kind, width, exp): kind
        TRANS_DSB rescales the column to a decimal of width bytes and exponent exp,
        TRANS_PASS copies it (width and exp unused). Returns the operator.

        The record after the base: args at 120 (H), arg at 128 (args pairs of 160:
        the produced column at 0, the source column reference at 120, trans_info
        at 152, a pointer to one ub4 kind)."""
        a = self.a
        cols = {}
        for c in in_cols:
            enc = encoding(a, ENC_VARLEN if c.varlen else ENC_INTEGER, width=max(1, c.width // 8),
                           has_nulls=int(c.nullable))
            cols[c.colid] = relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=enc, width=c.width,
                                   nullable=int(c.nullable),
                                   mtype=MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE)
        ordered = [cols[c.colid] for c in in_cols]
        by_id = {c.colid: c for c in in_cols}
        ip = vrels(a, [(relid, ordered, cnkv)])
        out_cols, mtypes = [], []
        for i, (colid, kind, width, exp) in enumerate(pairs):
            src = by_id[colid]
            oc = a.alloc(120)
            if kind == self.TRANS_DSB:
                enc = a.alloc(16)
                a.put(enc, 'IBB', ENC_DSB, 0, int(src.nullable))
                a.put(enc + 8, 'Ib', width, exp)
                bits, varlen = 8 * width, False
            else:
                enc = encoding(a, ENC_VARLEN if src.varlen else ENC_INTEGER, width=max(1, src.width // 8),
                               has_nulls=int(src.nullable))
                bits, varlen = src.width, src.varlen
            column(a, oc, out_relid, i + 1, out_strg, enc=enc, width=bits, nullable=int(src.nullable))
            out_cols.append(oc)
            mtypes.append(MTYPE_LENGTH_ARRAY if varlen else MTYPE_NOT_APPLICABLE)
        geometry = dict(ip_rows=tile_rows, op_rows=tile_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, out_relid, out_strg, dest, SCOPE_QUERY, cols=out_cols, geometry=geometry, vbsz=vbsz,
                     mtypes=mtypes)
        o = operator(a, TRNSCD, self._next_opid, ordered, [out], ip, 1)
        arr = a.alloc(160 * len(pairs))
        for i, (colid, kind, _, _) in enumerate(pairs):
            pc = arr + 160 * i
            a.buf[pc:pc + 120] = a.buf[out_cols[i]:out_cols[i] + 120]
            colref(a, pc + 120, cols[colid], mtype=mtypes[i])
            info = a.alloc(4, 4)
            a.put(info, 'I', kind)
            a.ptr(pc + 152, info)
        a.put(o + 120, 'H', len(pairs))
        a.ptr(o + 128, arr)
        self._next_opid += 1
        if self.ops:
            link(a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o

    def top_k(self, inputs, keys, k, out_relid=900, out_strg=STRG_NETWORK, dest=DEST_RDBMS, tile_rows=256,
              n_tiles=2, vbsz=65536, cnkv=4096, dist=DIST_DISTRIBUTED, in_strg=STRG_DRAM, is_base=1, sorted_results=1,
              merge=0, project=None):
        """A top-k operator (HSTOPK, 176 bytes: nkeys H at 120, key projections at 128,
        nproj H at 136, projections at 144, k q at 152, key directions (I each, 1 MAX
        descending, 2 MIN ascending) at 160, sorted_results B at 168, merge H at 170).
        inputs: (relid, [ResultCol]) of its one input; keys: (column index, direction);
        project: the indexes of the input columns it outputs (all by default)."""
        a = self.a
        relid, rcols = inputs
        project = list(range(len(rcols))) if project is None else list(project)

        def enc_of(c):
            return encoding(a, ENC_VARLEN if c.varlen else ENC_INTEGER, has_nulls=int(c.nullable))

        cols = []
        for c in rcols:
            cols.append(relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=enc_of(c), width=c.width,
                               nullable=int(c.nullable),
                               mtype=MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE))
        ip = vrels(a, [(relid, cols, cnkv)])
        outs = [rcols[i] for i in project]
        out_cols = []
        for i, c in enumerate(outs):
            oc = a.alloc(120)
            column(a, oc, out_relid, i + 1, out_strg, enc=enc_of(c), width=c.width, nullable=int(c.nullable))
            out_cols.append(oc)
        mtypes = [MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE for c in outs]
        geometry = dict(ip_rows=tile_rows, op_rows=tile_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, out_relid, out_strg, dest, SCOPE_QUERY, cols=out_cols, geometry=geometry, vbsz=vbsz,
                     mtypes=mtypes)
        o = operator(a, HSTOPK, self._next_opid, cols, [out], ip, 1)

        def projections(indexes, targets):
            arr = a.alloc(152 * len(indexes))
            for n, i in enumerate(indexes):
                pc = arr + 152 * n
                a.buf[pc:pc + 120] = a.buf[targets[n]:targets[n] + 120]
                colref(a, pc + 120, cols[i])
            return arr

        a.put(o + 120, 'H', len(keys))
        if keys:
            a.ptr(o + 128, projections([i for i, _ in keys], [cols[i] for i, _ in keys]))
            types = a.alloc(4 * len(keys))
            for n, (_, d) in enumerate(keys):
                a.put(types + 4 * n, 'I', d)
            a.ptr(o + 160, types)
        a.put(o + 136, 'H', len(project))
        a.ptr(o + 144, projections(project, out_cols))
        a.put(o + 152, 'q', k)
        a.put(o + 168, 'BxH', sorted_results, merge)
        self._next_opid += 1
        if self.ops:
            link(a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o

    def edit_output(self, op, offset, fmt, value):
        """Patch a field of the operator's first output relation record."""
        out = self.a.get(op + 32, 'Q')[0] - self.a.obase
        self.a.put(out + offset, fmt, value)


# ------------------------------------------------------------------ command --

def rqid(qid, fr=0, excnt=1):
    return struct.pack('<QHHI', qid, fr, 0, excnt)


def jobid(rid, jobtyp=1, scn=0, rinstid=1):
    return struct.pack('<IIQIIQ', rinstid, jobtyp, rid, 0, 0, scn)


def query_command(qid, image_len, nwname, pid=0x5150, fr=0, excnt=1, txid=0, scn=0, deps=(),
                  off_qdag=None, off_deplst=None, trace=0):
    """The 112-byte command for an image placed behind it (and its dependency list)."""
    if off_deplst is None:
        off_deplst = CMD_SIZE
    if off_qdag is None:
        off_qdag = align8(off_deplst + 32 * len(deps))
    return (rqid(qid, fr, excnt) + struct.pack('<Q', pid) + jobid(qid, scn=scn) + struct.pack('<Q', txid)
            + struct.pack('<IIq', image_len, 0, off_qdag) + struct.pack('<BB6xq', len(deps), 32, off_deplst)
            + nwname + struct.pack('<B7x', trace))


def query_payload(qid, image, nwname, deps=(), **kw):
    """Command, dependency list and image: the payload of one QUERY frame."""
    cmd = query_command(qid, len(image), nwname, deps=deps, **kw)
    body = bytearray(cmd)
    for d in deps:
        body += d
    body += bytes(align8(len(body)) - len(body))
    return bytes(body) + image


def query_frame(payload, queue=64):
    """The network message: header {queue, QUERY, 16} and the payload."""
    return struct.pack('<IIQ', queue, MSG_TYPE_QUERY, 16) + payload


def soft_abort_frame(qid, fr=0, excnt=1, queue=64):
    return struct.pack('<IIQ', queue, MSG_TYPE_QUERY_SOFT_ABORT, 16) + rqid(qid, fr, excnt)


# --------------------------------------------------------------- query data --

def qd_header(qid, oid, kind, dop=1, pid=0, fr=0, excnt=1):
    """The 48-byte query-data header."""
    return rqid(qid, fr, excnt) + struct.pack('<QIHHIIQ', pid, oid, dop, 0, kind, 0, QDHDR_SIZE)


def parse_qd_header(body):
    qid, fr, _, excnt, pid, oid, dop, _, kind, _, off_buf = struct.unpack_from('<QHHIQIHHIIQ', body, 0)
    return {'qid': qid, 'fr': fr, 'excnt': excnt, 'pid': pid, 'oid': oid, 'dop': dop, 'kind': kind,
            'off_buf': off_buf}
