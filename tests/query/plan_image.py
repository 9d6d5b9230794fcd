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
in bits, NULL flag, encoding (VARLEN for strings, PVARLEN for padded strings
with their 2-byte lengths in front), the tile geometry of each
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
SUBTYPE_HT_BKT, SUBTYPE_HT_NXT = 4, 5
SUBTYPE_BVPROJ = 3   # rows gathered by a filter's bit relation
HASH_CRC32, HASH_MOD, HASH_WYHASH64, HASH_NOHASH = 1, 2, 3, 4
OPT_EQ, OPT_NSEQ = 5, 6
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


ENC_DSB, ENC_DATE, ENC_VARLEN, ENC_PVARLEN = 4, 2, 7, 6
PVAR_LENGTH_BYTES = 2    # a plan's padded strings carry 2-byte lengths in front
CHARSET_UTF8MB4 = 45


def pvar_encoding(a, max_width, has_nulls=0, charset_id=CHARSET_UTF8MB4):
    """vxloqc_pvar_enc_t (20): the head, max_defined_width ub4 at 8 (bytes of the
    longest value), metadata_width ub4 at 12 (bytes of the length in front),
    charset_id ub4 at 16."""
    off = a.alloc(24)
    a.put(off, 'IBB', ENC_PVARLEN, 0, has_nulls)
    a.put(off + 8, 'III', max_width, PVAR_LENGTH_BYTES, charset_id)
    return off


def varlen_encoding(a, max_width, has_nulls=0, charset_id=CHARSET_UTF8MB4):
    """vxloqc_var_enc_t (36): the head, metadata type ub4 at 8 (length and offset arrays),
    metadata width 12, longest value 16 (also the longest seen at 20), charset_id ub4 at 32:
    the collation the string compares under."""
    off = a.alloc(40)
    a.put(off, 'IBB', ENC_VARLEN, 0, has_nulls)
    a.put(off + 8, 'IIIIIII', MTYPE_BOTH, 2, max_width, max_width, 0, 0, charset_id)
    return off


def key_encoding(a, c):
    """A bloom filter's key encoding: the ResultCol's own (enc), else an integer of its width."""
    return c.enc.write(a, int(c.nullable)) if c.enc is not None else encoding(a, ENC_INTEGER, max(1, c.width // 8))


def col_encoding(a, c, has_nulls=None):
    """The plan encoding of a ResultCol: its own (enc), padded string, string (VARLEN) or an
    integer of its width."""
    nulls = int(c.nullable) if has_nulls is None else int(has_nulls)
    if c.enc is not None:
        return c.enc.write(a, nulls)
    if c.padded:
        return pvar_encoding(a, c.width // 8 - PVAR_LENGTH_BYTES, nulls)
    if c.varlen:
        return encoding(a, ENC_VARLEN, has_nulls=nulls)
    return encoding(a, ENC_INTEGER, max(1, c.width // 8), nulls)
MTYPE_LENGTH_ARRAY, MTYPE_NOT_APPLICABLE = 1, 4
MTYPE_BOTH = 3   # length and prefix-length arrays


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


def mark_gather(a, rc, bits_relid, bits_col=1):
    """An input relcol read through a filter's bits: kind BVPROJ at 80, the bit relation
    (auxrel) at 136 and its column (auxcol) at 140."""
    a.put(rc + 80, 'I', SUBTYPE_BVPROJ)
    a.put(rc + 136, 'IH', bits_relid, bits_col)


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
    # The root holds two action pointers: a third would overwrite the record after it.
    assert len(actions) <= 2, f'{len(actions)} post-query actions, a plan holds at most 2'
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
    value's bits; padded strings: the slot's, the 2-byte length included), NULLs
    allowed, a string (VARLEN) or a padded string (PVARLEN); enc: the plan encoding (an Enc)
    where it is none of those nor a signed integer of its width (an unsigned integer, a decimal,
    dictionary codes)."""

    def __init__(self, colid, width, nullable=False, varlen=False, padded=False, enc=None):
        self.colid, self.width, self.nullable, self.varlen = colid, width, nullable, varlen
        self.padded, self.enc = padded, enc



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
                    sc_size=0, gather_by=None):
        """inputs: (relid, [ResultCol]) per input relation. Returns the operator. gather_by: the
        bit relation of a filter of the same task; the input rows are then those it selected.
        in_strg and is_base: one for every input, or a tuple of one per input."""
        a = self.a
        cols, outs = [], []
        descs = []
        for k, (relid, rcols) in enumerate(inputs):
            mine = []
            strg = in_strg[k] if isinstance(in_strg, tuple) else in_strg
            base = is_base[k] if isinstance(is_base, tuple) else is_base
            for c in rcols:
                enc = col_encoding(a, c) if c.padded or c.enc else encoding(
                    a, ENC_VARLEN if c.varlen else ENC_INTEGER, has_nulls=int(c.nullable))
                rc = relcol(a, relid, c.colid, strg, dist, is_base=base, enc=enc, width=c.width,
                            nullable=int(c.nullable), mtype=MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE)
                if gather_by is not None:
                    mark_gather(a, rc, gather_by)
                cols.append(rc)
                mine.append(rc)
                outs.append(c)
            descs.append((relid, mine, cnkv))
        ip = vrels(a, descs)
        # The output relation's columns: 1, 2, ... with the inputs' shapes.
        out_cols = []
        for i, c in enumerate(outs):
            oc = a.alloc(120)
            enc = col_encoding(a, c) if c.padded or c.enc else encoding(
                a, ENC_VARLEN if c.varlen else ENC_INTEGER, has_nulls=int(c.nullable))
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
                           in_strg=STRG_DRAM, is_base=1, idx=0, nftags=1, gather_by=None):
        """An FTAG operator over relation relid's in_cols ([ResultCol]) writing one
        8-byte signed integer column per aggregate into out_relid. aggs: (op, arg,
        nullable) with arg a column id of in_cols or Const, or (op, arg, nullable, enc)
        with enc the aggregate's result encoding (an Enc: a string's minimum, say).
        Returns the operator.

        The record after the base: idx at 120 (B), naggs 122 (H), agg_expr 128,
        opt_execordr 136, optn 144 (H), root_opts 152, patn 160, nftags 164 (H).
        gather_by: the bit relation of a filter of the same task; the input rows are then
        the ones its bits select (kind BVPROJ, its relation and column 1 as auxiliaries).
        An operation node (40): the operand (OPT, dtype, result encoding), then
        type at 16, id 20, nargs 22, args 24, result 32. A constant (32): the
        operand (CONST, dtype, encoding), len at 16, isnull 20, value 24."""
        a = self.a
        cols = {}
        for c in in_cols:
            enc = col_encoding(a, c) if c.padded or c.enc else encoding(
                a, ENC_VARLEN if c.varlen else ENC_INTEGER, width=max(1, c.width // 8), has_nulls=int(c.nullable))
            cols[c.colid] = relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=enc, width=c.width,
                                   nullable=int(c.nullable),
                                   mtype=MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE)
        ordered = [cols[c.colid] for c in in_cols]
        if gather_by is not None:
            for c in ordered:
                mark_gather(a, c, gather_by)
        ip = vrels(a, [(relid, ordered, cnkv)])
        def result_enc(agg):
            return agg[3].write(a, agg[2]) if len(agg) > 3 else encoding(a, ENC_INTEGER, 8, int(agg[2]))

        out_cols = []
        for i, agg in enumerate(aggs):
            oc = a.alloc(120)
            column(a, oc, out_relid, i + 1, out_strg, enc=result_enc(agg), width=agg[3].bits() if len(agg) > 3 else 64,
                   nullable=int(agg[2]))
            out_cols.append(oc)
        geometry = dict(ip_rows=tile_rows, op_rows=tile_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        mtypes = [MTYPE_LENGTH_ARRAY if len(agg) > 3 and agg[3].kind == 'var' else MTYPE_NOT_APPLICABLE
                  for agg in aggs]
        out = intrel(a, out_relid, out_strg, dest, SCOPE_QUERY, cols=out_cols, geometry=geometry, vbsz=vbsz,
                     mtypes=mtypes)
        o = operator(a, FTAG, self._next_opid, ordered, [out], ip, 1)
        nodes = []
        for i, agg in enumerate(aggs):
            op, arg, nullable = agg[:3]
            n = a.alloc(40)
            a.put(n, 'II', OPN_OPT, 3)
            a.ptr(n + 8, result_enc(agg))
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
              merge=1, project=None, gather_by=None):
        """A top-k operator (HSTOPK, 176 bytes: nkeys H at 120, key projections at 128,
        nproj H at 136, projections at 144, k q at 152, key directions (I each, 1 MAX
        descending, 2 MIN ascending) at 160, sorted_results B at 168, merge H at 170).
        inputs: (relid, [ResultCol]) of its one input; keys: (column index, direction);
        project: the indexes of the input columns it outputs (all by default). Its rows come out
        sorted when it merges locally with sorted_results (the default) or for k of -1; a stage
        that feeds a merge can pass merge=0 and give its rows in the order of its slots. gather_by:
        the bit relation of a filter of the same task; the input rows are then those it selected."""
        a = self.a
        relid, rcols = inputs
        project = list(range(len(rcols))) if project is None else list(project)

        cols = []
        for c in rcols:
            cols.append(relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=col_encoding(a, c), width=c.width,
                               nullable=int(c.nullable),
                               mtype=MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE))
            if gather_by is not None:
                mark_gather(a, cols[-1], gather_by)
        ip = vrels(a, [(relid, cols, cnkv)])
        outs = [rcols[i] for i in project]
        out_cols = []
        for i, c in enumerate(outs):
            oc = a.alloc(120)
            column(a, oc, out_relid, i + 1, out_strg, enc=col_encoding(a, c), width=c.width, nullable=int(c.nullable))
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

    # ---- bloom filters (version-1 tasks) ----

    def _hash_fns(self, hashfns):
        """A list of hash-function records (24 bytes each: type I at 0, then the radix
        parameters stbitpos I at 8, numradixbits I at 12, bucket count Q at 16) from
        ('crc32', stbitpos, numradixbits), ('mod',) or (type,) tuples."""
        a = self.a
        lst = a.alloc(8 * max(1, len(hashfns)))
        for i, f in enumerate(hashfns):
            r = a.alloc(24)
            if f[0] == 'crc32':
                a.put(r, 'I', HASH_CRC32)
                a.put(r + 8, 'IIQ', f[1], f[2], 0)
            elif f[0] == 'mod':
                a.put(r, 'I', HASH_MOD)
            else:
                a.put(r, 'I', f[0])
            a.ptr(lst + 8 * i, r)
        return lst

    def _bloom_record(self, o, size, out_col, keys, hashfns):
        """The fields after the base of BFBUILD and BFAPPLY (280 bytes each): size in bits
        I at 120, the filter or bit-vector column (120) at 128, key count H at 248, key
        column references at 256, hash-function count B at 264, hash-function list at 272."""
        a = self.a
        a.put(o + 120, 'I', size)
        a.buf[o + 128:o + 248] = a.buf[out_col:out_col + 120]
        a.put(o + 248, 'H', len(keys))
        if keys:
            arr = a.alloc(32 * len(keys))
            for i, k in enumerate(keys):
                colref(a, arr + 32 * i, k)
            a.ptr(o + 256, arr)
        a.put(o + 264, 'B', len(hashfns))
        a.ptr(o + 272, self._hash_fns(hashfns))

    def _append(self, o):
        self._next_opid += 1
        if self.ops:
            link(self.a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o

    def bloom_build(self, relid, key_cols, size, hashfns, filt_relid=950, tile_rows=256, n_tiles=2, cnkv=4096,
                    dist=DIST_DISTRIBUTED, key_ids=None, out_strg=STRG_DMEM, dest=DEST_RDBMS, vbsz=0):
        """BFBUILD over relation relid's key_cols ([ResultCol], all read as input columns):
        one filter of size bits per partition into filt_relid, a relation (DMEM, or DRAM that a
        later task reads) of one column of 1-bit values whose tiles hold size rows. key_ids: the
        column ids its key list names (the key_cols' by default). Returns the operator."""
        a = self.a
        cols = [relcol(a, relid, c.colid, STRG_DRAM, dist, enc=key_encoding(a, c),
                       width=c.width) for c in key_cols]
        ip = vrels(a, [(relid, cols, cnkv)])
        oc = a.alloc(120)
        column(a, oc, filt_relid, 1, out_strg, width=1)
        geometry = dict(ip_rows=tile_rows, op_rows=size, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, filt_relid, out_strg, dest, SCOPE_QUERY, cols=[oc], geometry=geometry, vbsz=vbsz)
        o = operator(a, BFBUILD, self._next_opid, cols, [out], ip, 1)
        if key_ids is None:
            keys = cols
        else:
            keys = []
            for cid in key_ids:
                k = a.alloc(120)
                column(a, k, relid, cid)
                keys.append(k)
        self._bloom_record(o, size, oc, keys, hashfns)
        return self._append(o)

    def bloom_apply(self, relid, key_cols, size, hashfns, filt_relid=950, bv_relid=951, tile_rows=256, n_tiles=2,
                    cnkv=4096, dist=DIST_DISTRIBUTED, vbsz=65536, out_strg=STRG_NETWORK, filt_strg=STRG_DMEM,
                    gather_by=None, filt_dist=None):
        """BFAPPLY: the filters of filt_relid (its first input; filt_strg DMEM, or DRAM that an
        earlier task wrote) against relation relid's key_cols (its second), one bit a probe row
        into bv_relid, a relation of one 1-bit column (out_strg: to the host, or a DMEM relation
        a later operator gathers by). gather_by: the bit relation of an earlier operator of the
        task; the probe rows are then those its bits select. filt_dist: how the filter relation is
        read (dist by default; DIST_REPLICATED: whole by every core). Returns the operator."""
        a = self.a
        fcol = relcol(a, filt_relid, 1, filt_strg, dist if filt_dist is None else filt_dist, is_base=0,
                      enc=encoding(a), width=1)
        cols = [relcol(a, relid, c.colid, STRG_DRAM, dist, enc=key_encoding(a, c),
                       width=c.width) for c in key_cols]
        if gather_by is not None:
            for c in cols:
                mark_gather(a, c, gather_by)
        ip = vrels(a, [(filt_relid, [fcol], cnkv), (relid, cols, cnkv)])
        oc = a.alloc(120)
        column(a, oc, bv_relid, 1, out_strg, width=1)
        geometry = dict(ip_rows=tile_rows, op_rows=tile_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, bv_relid, out_strg, DEST_RDBMS, SCOPE_QUERY, cols=[oc], geometry=geometry, vbsz=vbsz)
        o = operator(a, BFAPPLY, self._next_opid, [fcol] + cols, [out], ip, 2)
        self._bloom_record(o, size, oc, cols, hashfns)
        return self._append(o)

    # ---- hash joins (version-2 tasks) ----

    def join_build(self, relid, in_cols, key_ids, table_relid=960, planned_rows=256, bucket_bits=6, buckets=64,
                   entry_bits=32, tile_rows=256, probe_tile_rows=256, n_tiles=2, cnkv=4096, dist=DIST_DISTRIBUTED,
                   ht_ids=None, proj_ids=None, is_base=1, stbitpos=0, in_strg=STRG_DRAM, gather_by=None):
        """JBUILD (408) over relation relid's in_cols ([ResultCol]): a hash table per
        partition in table_relid, a DMEM relation whose columns are the projected build
        columns (1 ..) and then the bucket and next columns (entry_bits wide), whose tile
        holds planned_rows rows. The record after the base: the hash-table columns (two of
        120) at 120 and 240, key count H at 360, key references at 368, projection count H
        at 376, projections (152 each) at 384, radix parameters (stbitpos I, numradixbits I,
        bktcount Q) at 392. key_ids: build column ids of the keys; ht_ids: the bucket and
        next column ids (the two after the projected ones by default); proj_ids: the build
        column ids the table projects (all in_cols by default); is_base: 0 when relid is an
        intermediate relation of the query; stbitpos: the hash's first bit of the bucket (past
        the bits a split of both sides used); in_strg: NETWORK when relid is a network relation
        other nodes' splits send to; gather_by: the bit relation of a filter of the task over
        relid, whose selected rows are then the build rows. Returns the operator."""
        a = self.a
        enc_of = lambda c: col_encoding(a, c)
        cols = {c.colid: relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=enc_of(c), width=c.width,
                                nullable=int(c.nullable)) for c in in_cols}
        ordered = [cols[c.colid] for c in in_cols]
        if gather_by is not None:
            for rc in ordered:
                mark_gather(a, rc, gather_by)
        ip = vrels(a, [(relid, ordered, cnkv)])
        proj_ids = [c.colid for c in in_cols] if proj_ids is None else proj_ids
        by_id = {c.colid: c for c in in_cols}
        tcols = []
        for i, cid in enumerate(proj_ids):
            c = by_id.get(cid, ResultCol(cid, 32))
            oc = a.alloc(120)
            column(a, oc, table_relid, i + 1, STRG_DMEM, enc=enc_of(c), width=c.width, nullable=int(c.nullable))
            tcols.append(oc)
        nproj = len(proj_ids)
        ht_ids = (nproj + 1, nproj + 2) if ht_ids is None else ht_ids
        ht = []
        for cid, sub in zip(ht_ids, (SUBTYPE_HT_BKT, SUBTYPE_HT_NXT)):
            oc = a.alloc(120)
            column(a, oc, table_relid, cid, STRG_DMEM, subtype=sub, width=entry_bits)
            ht.append(oc)
        geometry = dict(ip_rows=tile_rows, op_rows=planned_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, table_relid, STRG_DMEM, DEST_RDBMS, SCOPE_QUERY, cols=tcols + ht, geometry=geometry)
        o = operator(a, JBUILD, self._next_opid, ordered, [out], ip, 1)
        a.buf[o + 120:o + 240] = a.buf[ht[0]:ht[0] + 120]
        a.buf[o + 240:o + 360] = a.buf[ht[1]:ht[1] + 120]
        a.put(o + 360, 'H', len(key_ids))
        if key_ids:
            arr = a.alloc(32 * len(key_ids))
            for i, k in enumerate(key_ids):
                colref(a, arr + 32 * i, cols[k])
            a.ptr(o + 368, arr)
        a.put(o + 376, 'H', nproj)
        proj = a.alloc(152 * max(1, nproj))
        for i, cid in enumerate(proj_ids):
            pc = proj + 152 * i
            a.buf[pc:pc + 120] = a.buf[tcols[i]:tcols[i] + 120]
            ref = cols.get(cid)
            if ref is None:     # a column of no input
                ref = a.alloc(120)
                column(a, ref, relid, cid)
            colref(a, pc + 120, ref)
        a.ptr(o + 384, proj)
        a.put(o + 392, 'IIQ', stbitpos, bucket_bits, buckets)
        self._table = dict(relid=table_relid, cols=tcols, ht=ht, proj_ids=list(proj_ids), by_id=by_id,
                           enc_of=enc_of, probe_tile_rows=probe_tile_rows)
        # The next operator's input tile rows size the overflow's probe side.
        return self._append(o)

    def join_probe(self, relid, in_cols, key_pairs, proj, out_relid=961, bucket_bits=6, buckets=64, tile_rows=256,
                   out_rows=256, n_tiles=2, cnkv=4096, dist=DIST_DISTRIBUTED, outer=0, semi=0, semi_type=0,
                   opts=None, vbsz=65536, htcol_idx=None, rso_map=None, is_base=1, stbitpos=0,
                   in_strg=STRG_DRAM, out_strg=STRG_NETWORK, gather_by=None):
        """JPROBE (224) of relation relid's in_cols against the table of the last
        join_build. key_pairs: (build column id, probe column id); proj: ('b' or 'p', column
        id) per output column, 'b' naming the build column id as projected into the table;
        outer: 0, or the outer-join type; semi, semi_type: the semi-join kind and build type;
        rso_map: for a right semi outer join, the probe column id (-1: NULL) of each output
        column when a probe row has no partner; is_base: 0 when relid is an intermediate
        relation of the query (a DRAM relation an earlier task writes); stbitpos: the build's;
        in_strg: as the build's; out_strg: the output relation's storage (STRG_DMEM: read by
        another operator of the task); gather_by: the bit relation of a filter of the task over
        relid, whose selected rows are then the probe rows.
        The record after the base: radix parameters at 120, key count H at 136, key pairs (64
        each: build then probe reference) at 144, projection count H at 152, projections at
        160, hash-table column count H at 168, their indexes into the input columns (H each)
        at 176, is_semijoin B 184, build type B 185, bit-vector size I 188, is_outerjoin B
        192, outer type B 193, key comparison types (I each) at 200, right-semi-outer count H
        at 208 and map at 216. Returns the operator."""
        a = self.a
        t = self._table
        enc_of = t['enc_of']
        # The table's columns in its own order (the projected ones, then bucket and next).
        tin = []
        for i, oc in enumerate(t['cols'] + t['ht']):
            rc = a.alloc(144)
            a.buf[rc:rc + 120] = a.buf[oc:oc + 120]
            a.put(rc + 64, 'Q', a.get(oc + 64, 'Q')[0])
            a.put(rc + 120, 'IB', t['relid'], 0)
            a.put(rc + 128, 'I', MTYPE_NOT_APPLICABLE)
            tin.append(rc)
        pcols = {c.colid: relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=enc_of(c), width=c.width,
                                 nullable=int(c.nullable),
                                 mtype=MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE) for c in in_cols}
        pordered = [pcols[c.colid] for c in in_cols]
        if gather_by is not None:
            for rc in pordered:
                mark_gather(a, rc, gather_by)
        ip = vrels(a, [(t['relid'], tin, cnkv), (relid, pordered, cnkv)])
        tcol_of = {cid: tin[i] for i, cid in enumerate(t['proj_ids'])}
        by_id = {c.colid: c for c in in_cols}
        outs, refs, mtypes = [], [], []
        for i, (side, cid) in enumerate(proj):
            src = t['by_id'].get(cid) if side == 'b' else by_id.get(cid)
            src = src or ResultCol(cid, 32)
            # The outer side's columns (the build's for outer type 1, the probe's for type 2) and, in a
            # right semi outer join, the build's and those its map leaves NULL or fills from a
            # nullable probe column, may be NULL.
            nullable = int(src.nullable or (side == 'b' and (outer != 0 or semi == 2)) or (side == 'p' and outer == 2)
                           or (rso_map is not None and i < len(rso_map)
                               and (rso_map[i] < 0 or (rso_map[i] in by_id and by_id[rso_map[i]].nullable))))
            oc = a.alloc(120)
            column(a, oc, out_relid, i + 1, out_strg, enc=col_encoding(a, src, nullable), width=src.width,
                   nullable=nullable)
            outs.append(oc)
            mtypes.append(MTYPE_LENGTH_ARRAY if src.varlen else MTYPE_NOT_APPLICABLE)
            ref = tcol_of.get(cid) if side == 'b' else pcols.get(cid)
            if ref is None:
                ref = a.alloc(144)
                column(a, ref, t['relid'] if side == 'b' else relid, cid)
            refs.append(ref)
        geometry = dict(ip_rows=tile_rows, op_rows=out_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, out_relid, out_strg, DEST_RDBMS, SCOPE_QUERY, cols=outs, geometry=geometry, vbsz=vbsz,
                     mtypes=mtypes)
        o = operator(a, JPROBE, self._next_opid, tin + pordered, [out], ip, 2)
        a.put(o + 120, 'IIQ', stbitpos, bucket_bits, buckets)
        a.put(o + 136, 'H', len(key_pairs))
        if key_pairs:
            arr = a.alloc(64 * len(key_pairs))
            for i, (bk, pk) in enumerate(key_pairs):
                colref(a, arr + 64 * i, tcol_of[bk])
                colref(a, arr + 64 * i + 32, pcols[pk])
            a.ptr(o + 144, arr)
            kinds = a.alloc(4 * len(key_pairs))
            for i in range(len(key_pairs)):
                a.put(kinds + 4 * i, 'I', (opts or [OPT_EQ] * len(key_pairs))[i])
            a.ptr(o + 200, kinds)
        a.put(o + 152, 'H', len(proj))
        parr = a.alloc(152 * max(1, len(proj)))
        for i, ref in enumerate(refs):
            pc = parr + 152 * i
            a.buf[pc:pc + 120] = a.buf[outs[i]:outs[i] + 120]
            colref(a, pc + 120, ref)
        a.ptr(o + 160, parr)
        nproj = len(t['proj_ids'])
        idx = htcol_idx if htcol_idx is not None else [nproj, nproj + 1] + [0] * 8
        lst = a.alloc(2 * len(idx))
        for i, x in enumerate(idx):
            a.put(lst + 2 * i, 'H', x)
        a.put(o + 168, 'H', len(idx))
        a.ptr(o + 176, lst)
        a.put(o + 184, 'BBxxI', semi, semi_type, 8)
        a.put(o + 192, 'BB', 1 if outer else 0, outer)
        if rso_map is not None:
            m = a.alloc(2 * max(1, len(rso_map)))
            for i, x in enumerate(rso_map):
                a.put(m + 2 * i, 'h', x)
            a.put(o + 208, 'H', len(rso_map))
            a.ptr(o + 216, m)
        return self._append(o)

    def software_partition(self, inputs, keys, nparts, out_relid=777, stbitpos=0, nbits=None, radix_type=1,
                           out_strg=STRG_DRAM, dest=DEST_RDBMS, tile_rows=256, n_tiles=2, vbsz=65536, cnkv=4096,
                           dist=DIST_DISTRIBUTED, in_strg=STRG_DRAM, is_base=1, collation=CHARSET_UTF8MB4,
                           gather_by=None):
        """A software-partitioning operator (LRCRC32SWPRT, 184 bytes: kcount H at 120, key
        projections at 128, pcount H at 136, projections at 144, the radix parameters at 152
        (stbitpos I, numradixbits I, bktcount Q), part_type I at 168, send_required B at 172,
        radix_type I at 176: 1 the hash-only split, else extended radix). inputs: (relid,
        [ResultCol]) of its one input, strings (varlen or padded) under the collation id `collation`;
        keys: indexes of the key columns among them (the others are projected). Its output relation has nparts partitions, the input's columns
        in order, and at least as many tiles as partitions. gather_by: the bit relation of a filter of
        the same task; the input rows are then those it selected."""
        a = self.a
        relid, rcols = inputs
        if nbits is None:
            nbits = max(1, (nparts - 1).bit_length())

        def enc_of(c):
            if c.enc is not None:
                return c.enc.write(a, c.nullable)
            if c.varlen:
                return varlen_encoding(a, c.width // 8, int(c.nullable), collation)
            if c.padded:
                return pvar_encoding(a, c.width // 8 - PVAR_LENGTH_BYTES, int(c.nullable), collation)
            return encoding(a, ENC_INTEGER, width=max(1, c.width // 8), has_nulls=int(c.nullable))

        def mtype(c):
            return MTYPE_BOTH if c.varlen else MTYPE_NOT_APPLICABLE

        cols = [relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=enc_of(c), width=c.width,
                       nullable=int(c.nullable), mtype=mtype(c)) for c in rcols]
        if gather_by is not None:
            for rc in cols:
                mark_gather(a, rc, gather_by)
        ip = vrels(a, [(relid, cols, cnkv)])
        out_cols = []
        for i, c in enumerate(rcols):
            oc = a.alloc(120)
            column(a, oc, out_relid, i + 1, out_strg, enc=enc_of(c), width=c.width, nullable=int(c.nullable))
            out_cols.append(oc)
        tiles = n_tiles
        while tiles < nparts:
            tiles *= 2
        geometry = dict(ip_rows=tile_rows, op_rows=tile_rows, ip_tiles=2, op_tiles=tiles)
        out = intrel(a, out_relid, out_strg, dest, SCOPE_QUERY, nparts=nparts, cols=out_cols, geometry=geometry,
                     vbsz=vbsz, mtypes=[mtype(c) for c in rcols])
        o = operator(a, LRCRC32SWPRT, self._next_opid, cols, [out], ip, 1)

        def projections(indexes):
            arr = a.alloc(152 * len(indexes))
            for n, i in enumerate(indexes):
                pc = arr + 152 * n
                a.buf[pc:pc + 120] = a.buf[out_cols[i]:out_cols[i] + 120]
                colref(a, pc + 120, cols[i], mtype=mtype(rcols[i]))
            return arr

        others = [i for i in range(len(rcols)) if i not in keys]
        a.put(o + 120, 'H', len(keys))
        a.ptr(o + 128, projections(list(keys)))
        a.put(o + 136, 'H', len(others))
        if others:
            a.ptr(o + 144, projections(others))
        a.put(o + 152, 'IIQ', stbitpos, nbits, nparts)
        a.put(o + 168, 'IBxxxI', 0, 0, radix_type)
        self._next_opid += 1
        if self.ops:
            link(a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o

    def edit_output(self, op, offset, fmt, value):
        """Patch a field of the operator's first output relation record."""
        out = self.a.get(op + 32, 'Q')[0] - self.a.obase
        self.a.put(out + offset, fmt, value)

    def group_by(self, relid, in_cols, keys, aggs, buckets, ht_relid=777, spill_relid=778, radix=(0, 16),
                 hash_fn=HASH_WYHASH64, out_strg=STRG_DRAM, dest=DEST_RDBMS, tile_rows=1024, spill_rows=256,
                 n_tiles=2, vbsz=65536, cnkv=4096, dist=DIST_DISTRIBUTED, in_strg=STRG_DRAM, is_base=1,
                 collation=CHARSET_UTF8MB4, overflow=False, op_tiles=None, gather_by=None):
        """A hash group-by (HAGG, 224 bytes: nkeys H at 120, key projections at 128,
        hash parameters at 144 (stbitpos I, numradixbits I, bktcount Q), naggs H at 160,
        agg_expr 168, opt_execordr 176, optn H at 184, root_opts 192, overflow B at 200,
        overflow relation 208, is_final B at 216, hash function I at 220) over relation
        relid's in_cols ([ResultCol]: 8-byte signed integers, or strings (varlen, or padded with
        the 2-byte length in their width) of at most width / 8 bytes, which group under the
        collation id `collation`). keys: column ids of
        in_cols; aggs: (op, column id, nullable[, result ResultCol]), each written as an 8-byte
        signed integer unless its result column says otherwise.

        Two outputs: the hash table ht_relid (the keys, then the aggregates, with a
        selection bit vector so that only occupied buckets are written; tile rows =
        buckets) and the spill relation spill_relid (in_cols as they are). radix:
        (first hash bit, radix bits) of the bucket. overflow: the spill output is the
        overflow relation (record at 208, overflow flag at 200) instead of a second output: the
        node groups the spilled rows itself, and the table is the only output. op_tiles: the
        table's tiles when not n_tiles (a table written once at the end needs one). gather_by: the
        bit relation of a filter of the same task; the input rows are then those it selected."""
        a = self.a
        op_tiles = n_tiles if op_tiles is None else op_tiles

        def enc_of(c, width, nullable):
            if c is not None and c.enc is not None:
                return c.enc.write(a, nullable)
            if c is not None and c.varlen:
                return varlen_encoding(a, width // 8, int(nullable), collation)
            if c is not None and c.padded:
                return pvar_encoding(a, width // 8 - PVAR_LENGTH_BYTES, int(nullable), collation)
            return encoding(a, ENC_INTEGER, width=max(1, width // 8), has_nulls=int(nullable))

        cols = {}
        for c in in_cols:
            cols[c.colid] = relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=enc_of(c, c.width, c.nullable),
                                   width=c.width, nullable=int(c.nullable),
                                   mtype=MTYPE_BOTH if c.varlen else MTYPE_NOT_APPLICABLE)
        ordered = [cols[c.colid] for c in in_cols]
        if gather_by is not None:
            for rc in ordered:
                mark_gather(a, rc, gather_by)
        by_id = {c.colid: c for c in in_cols}
        ip = vrels(a, [(relid, ordered, cnkv)])
        ht_cols = []
        shapes = [(by_id[k], by_id[k].width, by_id[k].nullable) for k in keys] + [
            (rest[0], rest[0].width, n) if rest else (None, 64, n) for _, _, n, *rest in aggs]
        for i, (c, width, nullable) in enumerate(shapes):
            oc = a.alloc(120)
            column(a, oc, ht_relid, i + 1, out_strg, enc=enc_of(c, width, nullable), width=width, nullable=int(nullable))
            ht_cols.append(oc)
        ht = intrel(a, ht_relid, out_strg, dest, SCOPE_QUERY, cols=ht_cols, vbsz=vbsz,
                    geometry=dict(ip_rows=tile_rows, op_rows=buckets, ip_tiles=n_tiles, op_tiles=op_tiles),
                    mtypes=[MTYPE_LENGTH_ARRAY if c is not None and c.varlen else MTYPE_NOT_APPLICABLE
                            for c, _, _ in shapes])
        a.put(ht + 40 + 32, 'B', 1)                 # rainfo.op_bvgather: occupied buckets only
        sp_cols = []
        for i, c in enumerate(in_cols):
            oc = a.alloc(120)
            column(a, oc, spill_relid, i + 1, out_strg, enc=enc_of(c, c.width, c.nullable), width=c.width,
                   nullable=int(c.nullable))
            sp_cols.append(oc)
        sp = intrel(a, spill_relid, out_strg, dest, SCOPE_QUERY, cols=sp_cols, vbsz=vbsz,
                    mtypes=[MTYPE_LENGTH_ARRAY if c.varlen else MTYPE_NOT_APPLICABLE for c in in_cols],
                    geometry=dict(ip_rows=tile_rows, op_rows=spill_rows, ip_tiles=n_tiles, op_tiles=n_tiles))
        o = operator(a, HAGG, self._next_opid, ordered, [ht] if overflow else [ht, sp], ip, 1)
        kproj = a.alloc(152 * len(keys))
        for n, k in enumerate(keys):
            pc = kproj + 152 * n
            a.buf[pc:pc + 120] = a.buf[ht_cols[n]:ht_cols[n] + 120]
            colref(a, pc + 120, cols[k], enc=a.get(cols[k] + 64, 'Q')[0] - a.obase)
        nodes = []
        for i, (op, arg, nullable, *rest) in enumerate(aggs):
            n = a.alloc(40)
            a.put(n, 'II', OPN_OPT, 3)
            a.ptr(n + 8, enc_of(rest[0], rest[0].width, nullable) if rest else encoding(a, ENC_INTEGER, 8, int(nullable)))
            a.put(n + 16, 'IHH', op, i + 1, 1)
            lst = a.alloc(8)
            k = a.alloc(32)
            colref(a, k, cols[arg], enc=a.get(cols[arg] + 64, 'Q')[0] - a.obase)
            a.ptr(lst, k)
            a.ptr(n + 24, lst)
            nodes.append(n)
        expr = a.alloc(8 * max(1, len(nodes)))
        for i, n in enumerate(nodes):
            a.ptr(expr + 8 * i, n)
        a.put(o + 120, 'H', len(keys))
        a.ptr(o + 128, kproj)
        a.put(o + 144, 'IIQ', radix[0], radix[1], buckets)
        a.put(o + 160, 'H', len(aggs))
        a.ptr(o + 168, expr)
        a.ptr(o + 176, expr)
        a.put(o + 184, 'H', len(aggs))
        if overflow:
            a.put(o + 200, 'B', 1)
            a.ptr(o + 208, sp)
        else:
            a.ptr(o + 208, intrel(a, 0))            # the overflow relation record
        a.put(o + 220, 'I', hash_fn)
        self._next_opid += 1
        if self.ops:
            link(a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o


# ------------------------------------------------------------------ command --

def rqid(qid, fr=0, excnt=1):
    return struct.pack('<QHHI', qid, fr, 0, excnt)


def jobid(rid, jobtyp=1, scn=0, rinstid=1):
    return struct.pack('<IIQIIQ', rinstid, jobtyp, rid, 0, 0, scn)


# The host's foreground id a query command carries unless a test names another.
HOST_PID = 0x5150


def query_command(qid, image_len, nwname, pid=HOST_PID, fr=0, excnt=1, txid=0, scn=0, deps=(),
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


def bloom_filter_plan(build_oid, probe_oid, keys, size, hashfns, tile_rows=256, sched=SCHED_PHASES):
    """One version-1 task: the bloom filter of each partition of build_oid on the plan columns
    keys, applied to the same partition of probe_oid, a bit vector of each probe tile sent to
    the host. One core reads every partition, so the bits arrive partition after partition."""
    p = ScanPlan()
    b = p.bloom_build(build_oid, keys, size, hashfns, tile_rows=tile_rows)
    a = p.bloom_apply(probe_oid, keys, size, hashfns, tile_rows=tile_rows)
    p.task([b, a], gran=GRAN_PART, ddop=DDOP_ONE, op_strg=STRG_NETWORK, version=1, sched=sched)
    return p


def broadcast_reader_plan(oid, cols, read_cols=None, net_rel=900, out_rel=901):
    """A query of two nodes: one task sends cols of table oid to every node as relation net_rel;
    the other reads net_rel from every node, so it waits for each node's END_REL, and sends
    read_cols of it (all of cols when None) to the host as relation out_rel."""
    p = ScanPlan(ndpu=2)
    prod = p.send_result([(oid, cols)], out_relid=net_rel, out_strg=STRG_NETWORK, dest=DEST_BCAST)
    cons = p.send_result([(net_rel, cols if read_cols is None else read_cols)], in_strg=STRG_NETWORK,
                         is_base=0, out_relid=out_rel)
    p.task([cons], iprel_count=1, ip_strg=(STRG_NETWORK, 0), op_strg=STRG_NETWORK, op_dest=DEST_RDBMS)
    p.task([prod], op_strg=STRG_NETWORK, op_dest=DEST_BCAST)
    return p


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


# --------------------------------------------------------------- expressions --
# Plan encodings by kind (vxloqc_enc_t, 8 bytes: type at 0, is_throughout 4,
# has_nulls 5, then the kind's fields): INTEGER and FLOATING width at 8 and
# signed at 12; DSB width at 8 and exponent (sb1) at 12; DATE width at 8 and
# has_time at 12; GDICT dictionary id (H) at 8 and layout at 12; VARLEN (36)
# metadata type 8, metadata width 12, longest value 16, charset id 32; NO_ENC
# (a bit vector) the base alone.

ENC_GDICT, ENC_FLOATING, ENC_NO_ENC_BV = 3, 9, 1

# Operation codes of operation nodes (the node's vxloqc_opt_type).
(OPT_GT, OPT_LT, OPT_GE, OPT_LE, OPT_EQ, OPT_NSEQ, OPT_TRUE, OPT_NE) = range(1, 9)
OPT_AVG, OPT_AND, OPT_OR, OPT_XOR = 14, 15, 16, 17
OPT_ADD, OPT_MUL, OPT_SUB, OPT_DIV, OPT_MOD, OPT_NG, OPT_MIN, OPT_CASE, OPT_LIKE = 18, 19, 20, 21, 22, 23, 24, 25, 26
OPT_NOT_LIKE, OPT_IS_NULL, OPT_NOT_NULL, OPT_GREATEST, OPT_LEAST = 27, 28, 29, 30, 31
OPT_CAST_INT = 90
# The one-argument math functions.
OPT_LOG, OPT_LOG10, OPT_ABS, OPT_ACOS, OPT_ASIN, OPT_ATAN, OPT_CEIL = 49, 50, 52, 53, 54, 55, 56
OPT_COS, OPT_COT, OPT_DEGREES, OPT_RADIANS, OPT_EXP, OPT_FLOOR, OPT_SQRT, OPT_TAN, OPT_SIN = range(60, 69)
# ROUND(x, d) and TRUNCATE(x, d): d is a constant whose encoding's exponent is -d.
OPT_RO, OPT_TR = 57, 58


class Enc:
    """A plan encoding: kind ('int', 'dsb', 'float', 'bv', 'dict', 'var', 'pvar', 'date'),
    width in bytes, signedness, decimal exponent, NULLs, and kind extras (strings: maxw, the
    longest value in bytes, and the collation id; padded strings carry a 2-byte length in
    front; a date of 8 bytes is a DATETIME, or a TIME with has_time)."""

    def __init__(self, kind, width=4, signed=True, exp=0, nulls=False, dictwt=4, maxw=16, has_time=False,
                 charset=45):
        self.kind, self.width, self.signed, self.exp, self.nulls = kind, width, signed, exp, nulls
        self.dictwt, self.maxw, self.has_time, self.charset = dictwt, maxw, has_time, charset

    def bits(self):
        if self.kind == 'pvar':
            return 8 * (self.maxw + PVAR_LENGTH_BYTES)
        return 1 if self.kind == 'bv' else (8 * self.maxw if self.kind == 'var' else 8 * self.width)

    def write(self, a, nulls=None):
        nulls = self.nulls if nulls is None else nulls
        off = a.alloc(40)
        code = {'int': ENC_INTEGER, 'dsb': ENC_DSB, 'float': ENC_FLOATING, 'bv': ENC_NO_ENC_BV,
                'dict': ENC_GDICT, 'var': ENC_VARLEN, 'pvar': ENC_PVARLEN, 'date': ENC_DATE}[self.kind]
        a.put(off, 'IBB', code, 0, int(nulls))
        if self.kind in ('int', 'float'):
            a.put(off + 8, 'IB', self.width, int(self.signed))
        elif self.kind == 'dsb':
            a.put(off + 8, 'Ib', self.width, self.exp)
        elif self.kind == 'date':
            a.put(off + 8, 'IB', self.width, int(self.has_time))
        elif self.kind == 'dict':
            a.put(off + 8, 'HxxI', 1, self.dictwt)
        elif self.kind == 'var':
            a.put(off + 8, 'IIIIIII', MTYPE_LENGTH_ARRAY, 2, self.maxw, self.maxw, 0, 0, self.charset)
        elif self.kind == 'pvar':
            a.put(off + 8, 'III', self.maxw, PVAR_LENGTH_BYTES, self.charset)
        return off


class ECol:
    """An input column of an expression: column id and plan encoding."""

    def __init__(self, colid, enc):
        self.colid, self.enc = colid, enc


class EConst:
    """A constant operand: its value bytes (None: NULL) in encoding enc."""

    def __init__(self, raw, enc):
        self.raw, self.enc = raw, enc


class ENode:
    """An operation node: operation code, operands (ECol, EConst or ENode) and the
    encoding of its result. Ids are given when the plan is written."""

    def __init__(self, op, args, enc):
        self.op, self.args, self.enc = op, list(args), enc
        self.id = None


class ExprPlan(ScanPlan):
    """Plans with an expression operator (EXPR, 168 bytes: ntrees H at 120, per-tree
    node counts at 128, tree roots at 136, num_opts H at 144, nodes in execution
    order at 152, projection map at 160) or a filter (BVFLT, 144: predicate at 120,
    nopts H at 128, nodes in execution order at 136). An operation node (40): its
    operand head (OPT, dtype, result encoding), type at 16, id 20, nargs 22, the
    argument pointers at 24, the operand holding its result at 32 (a column
    reference to a temporary column: relation = the output relation, column id =
    the node's id)."""

    def _nodes_in_order(self, roots):
        order = []

        def visit(n):
            for x in n.args:
                if isinstance(x, ENode):
                    visit(x)
            if n not in order:
                order.append(n)
        for r in roots:
            visit(r)
        return order

    def _write_nodes(self, order, relid, in_refs, out_relid):
        a = self.a
        # Ids afresh for every plan: a tree written into an earlier plan keeps no id that could
        # repeat another node's here.
        for i, n in enumerate(order):
            n.id = 100 + i
        recs = {}
        for n in order:
            rec = a.alloc(40)
            recs[id(n)] = rec
            a.put(rec, 'II', OPN_OPT, 3)
            a.ptr(rec + 8, n.enc.write(a))
            a.put(rec + 16, 'IHH', n.op, n.id, len(n.args))
            res_col = a.alloc(120)
            a.put(res_col, 'IIH', 2, out_relid, n.id)
            a.put(res_col + 12, 'IIB', 3, n.enc.bits(), int(n.enc.nulls))
            res = a.alloc(32)
            colref(a, res, res_col, enc=n.enc.write(a))
            a.ptr(rec + 32, res)
            lst = a.alloc(8 * max(1, len(n.args)))
            for k, x in enumerate(n.args):
                if isinstance(x, ENode):
                    a.ptr(lst + 8 * k, recs[id(x)])
                elif isinstance(x, EConst):
                    c = a.alloc(32)
                    a.put(c, 'II', OPN_CONST, 3)
                    a.ptr(c + 8, x.enc.write(a, nulls=x.raw is None))
                    if x.raw is None:
                        a.put(c + 16, 'IB', 0, 1)
                    else:
                        a.put(c + 16, 'IB', len(x.raw), 0)
                        val = a.alloc(max(1, len(x.raw)))
                        a.buf[val:val + len(x.raw)] = x.raw
                        a.ptr(c + 24, val)
                    a.ptr(lst + 8 * k, c)
                else:
                    c = a.alloc(32)
                    colref(a, c, in_refs[x.colid], enc=x.enc.write(a))
                    a.ptr(lst + 8 * k, c)
            a.ptr(rec + 24, lst)
        return recs

    def _inputs(self, relid, in_cols, dist, in_strg, is_base, cnkv):
        a = self.a
        refs = {}
        for c in in_cols:
            refs[c.colid] = relcol(a, relid, c.colid, in_strg, dist, is_base=is_base, enc=c.enc.write(a),
                                   width=c.enc.bits(), nullable=int(c.enc.nulls),
                                   mtype=MTYPE_LENGTH_ARRAY if c.enc.kind == 'var' else MTYPE_NOT_APPLICABLE)
        ordered = [refs[c.colid] for c in in_cols]
        return refs, ordered, vrels(a, [(relid, ordered, cnkv)])

    def expression(self, relid, in_cols, outputs, out_relid=777, out_strg=STRG_DRAM, dest=DEST_RDBMS,
                   tile_rows=256, n_tiles=2, vbsz=65536, cnkv=4096, dist=DIST_DISTRIBUTED, in_strg=STRG_DRAM,
                   is_base=1, sc_size=32768):
        """An EXPR operator over relation relid's in_cols ([ECol]); outputs: ENode (a computed
        column) or ECol (an input column passed through), in output order."""
        a = self.a
        refs, ordered, ip = self._inputs(relid, in_cols, dist, in_strg, is_base, cnkv)
        roots = [o for o in outputs if isinstance(o, ENode)]
        order = self._nodes_in_order(roots)
        recs = self._write_nodes(order, relid, refs, out_relid)
        out_cols = []
        for i, o in enumerate(outputs):
            oc = a.alloc(120)
            column(a, oc, out_relid, i + 1, out_strg, enc=o.enc.write(a), width=o.enc.bits(),
                   nullable=int(o.enc.nulls))
            out_cols.append(oc)
        mtypes = [MTYPE_LENGTH_ARRAY if o.enc.kind == 'var' else MTYPE_NOT_APPLICABLE for o in outputs]
        geometry = dict(ip_rows=tile_rows, op_rows=tile_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, out_relid, out_strg, dest, SCOPE_QUERY, cols=out_cols, geometry=geometry, vbsz=vbsz,
                     mtypes=mtypes)
        o = operator(a, EXPR, self._next_opid, ordered, [out], ip, 1)
        a.put(o + 64, 'I', sc_size)
        proj = a.alloc(152 * len(outputs))
        for i, x in enumerate(outputs):
            pc = proj + 152 * i
            a.buf[pc:pc + 120] = a.buf[out_cols[i]:out_cols[i] + 120]
            if isinstance(x, ENode):
                src = a.get(recs[id(x)] + 32, 'Q')[0] - a.obase       # the node's result reference
                a.buf[pc + 120:pc + 152] = a.buf[src:src + 32]
            else:
                colref(a, pc + 120, refs[x.colid], enc=x.enc.write(a), mtype=mtypes[i])
        # Every node not an argument of another is a tree root.
        used = {id(x) for n in order for x in n.args if isinstance(x, ENode)}
        tops = [n for n in order if id(n) not in used]
        trees = a.alloc(8 * max(1, len(tops)))
        counts = a.alloc(2 * max(1, len(tops)))
        for i, n in enumerate(tops):
            a.ptr(trees + 8 * i, recs[id(n)])
            a.put(counts + 2 * i, 'H', len(self._nodes_in_order([n])))
        lst = a.alloc(8 * max(1, len(order)))
        for i, n in enumerate(order):
            a.ptr(lst + 8 * i, recs[id(n)])
        a.put(o + 120, 'H', len(tops))
        a.ptr(o + 128, counts)
        a.ptr(o + 136, trees)
        a.put(o + 144, 'H', len(order))
        a.ptr(o + 152, lst)
        a.ptr(o + 160, proj)
        self._next_opid += 1
        if self.ops:
            link(a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o

    def filter(self, relid, in_cols, predicate, out_relid=778, out_strg=STRG_DMEM, dest=DEST_RDBMS,
               tile_rows=256, n_tiles=2, vbsz=65536, cnkv=4096, dist=DIST_DISTRIBUTED, in_strg=STRG_DRAM,
               is_base=1, sc_size=32768):
        """A BVFLT operator: predicate (an ENode) over relation relid's in_cols into the one
        bit-vector column of out_relid, whose column id is the predicate node's id."""
        a = self.a
        refs, ordered, ip = self._inputs(relid, in_cols, dist, in_strg, is_base, cnkv)
        order = self._nodes_in_order([predicate])
        recs = self._write_nodes(order, relid, refs, out_relid)
        oc = a.alloc(120)
        column(a, oc, out_relid, predicate.id, out_strg, enc=Enc('bv').write(a), width=1)
        geometry = dict(ip_rows=tile_rows, op_rows=tile_rows, ip_tiles=n_tiles, op_tiles=n_tiles)
        out = intrel(a, out_relid, out_strg, dest, SCOPE_QUERY, cols=[oc], geometry=geometry, vbsz=vbsz)
        o = operator(a, BVFLT, self._next_opid, ordered, [out], ip, 1)
        a.put(o + 64, 'I', sc_size)
        a.ptr(o + 120, recs[id(predicate)])
        a.put(o + 128, 'H', len(order))
        lst = a.alloc(8 * max(1, len(order)))
        for i, n in enumerate(order):
            a.ptr(lst + 8 * i, recs[id(n)])
        a.ptr(o + 136, lst)
        self._next_opid += 1
        if self.ops:
            link(a, self.ops[-1], sib=o)
        self.ops.append(o)
        return o
