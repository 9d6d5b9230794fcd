"""A test client that plays the host database towards a node over the load protocol.

This module is the reference for the load protocol as the host side speaks it.
Every layout is written from the wire format (struct format strings and byte
offsets), never from the node's own writers, so that a layout mistake on either
side shows up as a disagreement here.

All integers are little-endian, except the IPv4 address and port inside a
network name, which are in network byte order. Offsets inside a packet count
from the first byte of the 32-byte load-protocol header.

The conversation:
  1. The host opens a connection to the node's data port (after the node joined
     a cluster) and sends LOAD network messages on it: the 16-byte network
     header {queue, type LOAD 2, payload offset 16}, then one load packet.
  2. LDBGN names the relation (oid), its pool and load type, and the host-side
     endpoint (network name, fg id, instance id) the node answers to.
  3. Data packets follow: a 32-byte header of type REL and a network chunk; for
     dictionary-coded columns of an initial load also MAP packets (a 56-byte
     header and a one-vector network chunk: row r holds the new code of old
     row id r, i.e. of old code r + 1).
  4. LDEND ends the load. The node opens a connection to the named endpoint
     (greeting RUNTIME) and sends a 40-byte response behind a network header
     {CTRL, LOAD}: LDD for a plain load, RENCD once an initial load has been
     re-encoded, UNLDD for an unload, LDABT when the load was refused.

Pieces, from the bottom up:
  - encoding headers (the stack of one column in a network vector);
  - columns: how Python values become value buffers, length arrays and NULL bits;
  - the network chunk: heads, buffer offsets and the data area;
  - load packets: header, commands, data packets, responses;
  - HostClient: the connection to the node, the listener for its answers.
"""

import bisect
import contextlib
import decimal
import itertools
import struct
import time

import visk as v  # (the cluster test module: frames, listener, nodes)

# ----------------------------------------------------------------- constants --

MSG_TYPE_LOAD = 2            # network message type of every load packet

MAGIC = 0xCAFE0401
VERSION = 1

# Packet types (header offset 8).
REL, VER, DCT, MAP, CMD, RSP = range(6)

# Commands (offset 32 of a command packet).
LDBGN, LDEND, RENC, UNLD, UPDATE_BGN, INSERT_BGN, UPDATE_END, ENDTRANS, UPDATE_SYNC, GC = range(10)

# Responses (offset 32 of a response packet).
RSP_RTR, RSP_LDD, RSP_LDABT, RSP_UNLDD, RSP_RENCD, RSP_RELDD, RSP_UPDATED, RSP_GCD = range(8)
RSP_NAMES = {RSP_RTR: 'RTR', RSP_LDD: 'LDD', RSP_LDABT: 'LDABT', RSP_UNLDD: 'UNLDD',
             RSP_RENCD: 'RENCD', RSP_RELDD: 'RELDD', RSP_UPDATED: 'UPDATED', RSP_GCD: 'GCD'}

# Pools and load types of LDBGN.
POOL_SNAPSHOT, POOL_TRANS, POOL_TRANS_META, POOL_INTERMEDIATE, POOL_OVERFLOW = range(5)
LOAD_INITIAL, LOAD_INITIAL_NOMAP, LOAD_RELOAD = range(3)

# Encoding kinds (first 4 bytes of every encoding header).
ETYPE_DSB, ETYPE_VAR, ETYPE_PVAR, ETYPE_FIX, ETYPE_DATE, ETYPE_DICT = range(6)
ETYPE_BV, ETYPE_ROWID, ETYPE_INTEGER, ETYPE_FLOATING, ETYPE_BITS = 7, 9, 10, 11, 12

RAW_VCHAR = 2                # raw type of a VAR header holding character strings
CHARSET_UTF8MB4 = 45         # collation id carried by string headers

# Dictionary code layouts: value -> (code bytes, subcode bytes).
DICT_LAYOUTS = {1: (1, 0), 2: (2, 0), 3: (1, 1), 4: (4, 0), 5: (2, 1), 6: (2, 2), 7: (4, 1),
                8: (8, 0), 9: (4, 2), 10: (4, 4), 11: (8, 1), 12: (8, 2), 13: (8, 4)}
DICTWT_2_0 = 2
DICTWT_4_0 = 4

VEC_MAX_BUFFERS = 64         # value buffers of one vector in one chunk
VAR_MAX_LENGTH_ARRAYS = 16   # length-array buffers of one VAR header
MAX_PACKET = 512 * 1024      # largest load packet a node takes

HDR_SIZE = 32                # load-protocol header
MAP_HDR_SIZE = 56            # dictionary-map header
RSP_SIZE = 40                # a response


def align8(n):
    return (n + 7) & ~7


# ---------------------------------------------------------- encoding headers --
# Each header starts with the common head: ub4 kind, ub1 has_nulls, 3 pad bytes.

def eh_integer(width, signed=True, has_nulls=False):
    """INTEGER, 16 bytes: 8 ub4 width (1, 2, 4, 8), 12 ub1 sign (1 signed, 2 unsigned)."""
    return struct.pack('<IB3xIB3x', ETYPE_INTEGER, has_nulls, width, 1 if signed else 2)


def eh_dsb(width, exp, has_nulls=False):
    """DSB (scaled decimal), 16 bytes: 8 ub4 width in bytes, 12 sb1 decimal exponent."""
    return struct.pack('<IB3xIb3x', ETYPE_DSB, has_nulls, width, exp)


def eh_dict(did, dictwt, is_global=True, has_nulls=False):
    """DICT, 32 bytes: 8 ub1 is_global, 16 ub8 dictionary id, 24 ub4 code layout."""
    return struct.pack('<IB3xB7xQI4x', ETYPE_DICT, has_nulls, is_global, did, dictwt)


def eh_pvar(max_width, length_width=2, has_nulls=False, charset_id=CHARSET_UTF8MB4):
    """PVAR (padded string), 20 bytes: 8 ub4 longest value in bytes, 12 ub4 bytes of the
    length in front of each value (1, 2, 4 or 8), 16 ub4 collation id."""
    return struct.pack('<IB3xIII', ETYPE_PVAR, has_nulls, max_width, length_width, charset_id)


VAR_HEADER = struct.Struct('<IB3xIB3xIIIIIH2x16I16Q')   # 232 bytes
VAR_VBOS_OFFSET = 40                                    # ub4[16] length-array offsets


def eh_var(max_width, lawidth, la_vbsize, nprows, vbos, has_nulls=False,
           charset_id=CHARSET_UTF8MB4):
    """VAR, 232 bytes.

    8 ub4 raw type, 12 ub1 align, 16 ub4 longest value, 20 ub4 bytes of one
    length entry, 24 ub4 bytes of one length-array buffer, 28 ub4 collation id,
    32 ub4 rows with lengths, 36 ub2 length-array buffers, 40 ub4[16] offset of
    each length array from this header's own first byte, 104 16 pointers (no
    meaning on the wire: zero).
    """
    offsets = list(vbos) + [0] * (16 - len(vbos))
    return VAR_HEADER.pack(ETYPE_VAR, has_nulls, RAW_VCHAR, 0, max_width, lawidth, la_vbsize,
                           charset_id, nprows, len(vbos), *offsets, *([0] * 16))


# ------------------------------------------------------------------- columns --

class VectorImage:
    """One column of one chunk as it goes on the wire.

    header: the encoding header bytes (a stack of one header, as load packets use);
    length_arrays: the VAR length-array buffers (each exactly vb_size bytes);
    buffers: the value buffers (each exactly vb_size bytes);
    nprows: rows held.
    """

    def __init__(self, header, buffers, nprows, length_arrays=()):
        self.header = header
        self.buffers = list(buffers)
        self.length_arrays = list(length_arrays)
        self.nprows = nprows


def _fixed_buffers(values, width, pack_value, null_value, nullable, vb_size):
    """Value buffers of a fixed-width column.

    Without NULLs a buffer holds vb_size / width rows. With NULLs it holds
    floor(8 * vb_size / (8 * width + 1)) rows; the NULL bit of the buffer's row i
    is bit i & 7 of the byte at vb_size - 1 - (i >> 3) (1 means NULL), so the
    bitmap grows backwards from the buffer's end, also in a partly filled last
    buffer.

    A buffer is packed whole (one struct.pack of its rows when pack_value is a
    one-value Struct's pack, else its values' bytes joined); a buffer that does not
    pack so cleanly (a NULL where none may be, a value of another width, an error)
    is written row by row, which raises what it raises.
    """
    per_buf = (8 * vb_size) // (8 * width + 1) if nullable else vb_size // width
    whole = _struct_code(pack_value, width, null_value)
    buffers = []
    for start in range(0, len(values), per_buf):
        rows = values[start:start + per_buf]
        try:
            buf = _packed_buffer(rows, width, pack_value, null_value, nullable, vb_size, whole)
        except Exception:
            buf = None
        buffers.append(buf if buf is not None else
                       _buffer_by_rows(rows, width, pack_value, null_value, nullable, vb_size))
    return buffers


_STRUCT_CODES = frozenset('bBhHiIqQfd')


def _struct_code(pack_value, width, null_value):
    """(the struct code, the value that packs to null_value, or None) when pack_value is
    the pack of a little-endian Struct of one value of the width; else None."""
    st = getattr(pack_value, '__self__', None)
    if not isinstance(st, struct.Struct) or getattr(pack_value, '__name__', None) != 'pack':
        return None
    fmt = st.format
    if st.size != width or len(fmt) != 2 or fmt[0] != '<' or fmt[1] not in _STRUCT_CODES:
        return None
    null_item = None
    if isinstance(null_value, (bytes, bytearray)) and len(null_value) == width:
        item = st.unpack(null_value)[0]
        if st.pack(item) == null_value:     # a NaN's payload may not survive the round trip
            null_item = item
    return fmt[1], null_item


def _packed_buffer(rows, width, pack_value, null_value, nullable, vb_size, whole):
    """The buffer of rows packed whole, or None where only the row-by-row writer can tell
    what comes out."""
    n = len(rows)
    nulls = ()
    if None in rows:
        if not nullable:
            return None
        nulls = [i for i, val in enumerate(rows) if val is None]
    if whole is not None and (not nulls or whole[1] is not None):
        code, null_item = whole
        if nulls:
            rows = list(rows)
            for i in nulls:
                rows[i] = null_item
        data = struct.pack(f'<{n}{code}', *rows)
    else:
        pieces = [null_value if val is None else pack_value(val) for val in rows] if nulls else \
            list(map(pack_value, rows))
        if set(map(len, pieces)) - {width}:
            return None
        data = b''.join(pieces)
    if len(data) != n * width:
        return None
    if not nulls:
        return data + bytes(vb_size - len(data))
    # Bit i of the bitmap's big-endian image is row i's NULL bit: byte k lies at vb_size - 1 - k.
    nbytes = (nulls[-1] >> 3) + 1
    if len(data) + nbytes > vb_size:
        return None
    bits = sum(map((1).__lshift__, nulls))
    return data + bytes(vb_size - len(data) - nbytes) + bits.to_bytes(nbytes, 'big')


def _buffer_by_rows(rows, width, pack_value, null_value, nullable, vb_size):
    buf = bytearray(vb_size)
    for i, val in enumerate(rows):
        if val is None:
            if not nullable:
                raise ValueError('NULL in a column without NULLs')
            buf[i * width:(i + 1) * width] = null_value
            buf[vb_size - 1 - (i >> 3)] |= 1 << (i & 7)
        else:
            buf[i * width:(i + 1) * width] = pack_value(val)
    return bytes(buf)


class IntegerColumn:
    """Integers of 1, 2, 4 or 8 bytes, signed or not; with nullable, a NULL row stores the
    width's minimum and sets its NULL bit."""

    FORMATS = {1: '<b', 2: '<h', 4: '<i', 8: '<q'}

    def __init__(self, width=4, nullable=False, signed=True):
        self.width, self.nullable, self.signed = width, nullable, signed
        fmt = self.FORMATS[width]
        self.fmt = struct.Struct(fmt if signed else fmt.upper())
        self.null = self.fmt.pack(-(1 << (8 * width - 1)) if signed else 0)

    def vector(self, values, vb_size):
        bufs = _fixed_buffers(values, self.width, self.fmt.pack, self.null, self.nullable, vb_size)
        return VectorImage(eh_integer(self.width, self.signed, has_nulls=self.nullable), bufs, len(values))


class DecimalColumn:
    """Narrow decimals: value = stored signed integer x 10**exp; may hold NULLs.

    Values are decimal.Decimal (or int) with at most -exp fraction digits. A NULL
    row stores the width's minimum (its NULL value) and sets its NULL bit.
    """

    FORMATS = {1: '<b', 2: '<h', 4: '<i', 8: '<q'}

    def __init__(self, width=8, exp=-2, nullable=True):
        self.width, self.exp, self.nullable = width, exp, nullable
        self.fmt = struct.Struct(self.FORMATS[width])
        self.null = self.fmt.pack(-(1 << (8 * width - 1)))

    def stored(self, value):
        scaled = decimal.Decimal(value).scaleb(-self.exp)
        if scaled != scaled.to_integral_value():
            raise ValueError(f'{value} has more than {-self.exp} fraction digits')
        return int(scaled)

    def vector(self, values, vb_size):
        try:
            stored = [None if x is None else self.stored(x) for x in values]
        except Exception:
            # Row by row, so that the first bad row raises what it raises there.
            bufs = _fixed_buffers(values, self.width, lambda x: self.fmt.pack(self.stored(x)),
                                  self.null, self.nullable, vb_size)
        else:
            bufs = _fixed_buffers(stored, self.width, self.fmt.pack, self.null, self.nullable, vb_size)
        return VectorImage(eh_dsb(self.width, self.exp, self.nullable), bufs, len(values))


class DictColumn:
    """Dictionary codes of a layout; code 0 is never used. A value of a layout without subcode
    is its code, of one with a subcode a (code, subcode) pair.

    With has_nulls a NULL row holds the all-ones record and its NULL bit is set.
    """

    def __init__(self, did, dictwt=DICTWT_4_0, nullable=False, is_global=True):
        self.code_bytes, self.sub_bytes = DICT_LAYOUTS[dictwt]
        self.did, self.dictwt, self.nullable, self.is_global = did, dictwt, nullable, is_global
        self.width = self.code_bytes + self.sub_bytes

    def pack(self, value):
        if not self.sub_bytes:
            return value.to_bytes(self.width, 'little')
        code, sub = value
        return code.to_bytes(self.code_bytes, 'little') + sub.to_bytes(self.sub_bytes, 'little')

    def vector(self, values, vb_size):
        bufs = _fixed_buffers(values, self.width, self.pack, b'\xff' * self.width,
                              self.nullable, vb_size)
        return VectorImage(eh_dict(self.did, self.dictwt, self.is_global, self.nullable), bufs,
                           len(values))


# The struct code of a length entry of each width.
LENGTH_CODES = {1: 'B', 2: 'H', 4: 'I', 8: 'Q'}


class VarcharColumn:
    """Variable-length strings (bytes or str, UTF-8) with length arrays of 2-byte
    lengths, or of lawidth-byte ones (1: values shorter than 255 bytes; 4 and 8: wider
    entries than the values need, which a host may send all the same).

    Values are packed back to back in row order; a value that does not fit the
    rest of the current buffer starts the next one (values never straddle
    buffers, so a buffer may end in unused bytes). A NULL has the all-ones
    length (0xFFFF, or 0xFF) and takes no bytes. Length arrays are vb_size bytes
    each, vb_size / lawidth rows.
    """

    LAWIDTH = 2
    NULL_LENGTH = 0xFFFF

    def __init__(self, max_width, nullable=False, lawidth=2, charset_id=CHARSET_UTF8MB4):
        if lawidth not in LENGTH_CODES:
            raise ValueError(f'length entries of {lawidth} bytes')
        self.max_width, self.nullable, self.charset_id = max_width, nullable, charset_id
        self.LAWIDTH = lawidth
        self.NULL_LENGTH = (1 << (8 * lawidth)) - 1

    def vector(self, values, vb_size):
        try:
            image = self._packed_vector(values, vb_size)
        except Exception:
            image = None
        return image if image is not None else self._vector_by_rows(values, vb_size)

    def _packed_vector(self, values, vb_size):
        """The vector with each buffer's values joined at once: the buffers end where the
        running byte count passes a buffer's size. None where only the row-by-row writer can
        tell what comes out."""
        if None in values and not self.nullable:
            return None
        raws = [None if val is None else val.encode() if isinstance(val, str) else bytes(val) for val in values]
        null = self.NULL_LENGTH
        lengths = [null if raw is None else len(raw) for raw in raws]
        present = [raw for raw in raws if raw is not None]
        if present and max(map(len, present)) > min(vb_size, self.max_width, null - 1):
            return None
        ends = list(itertools.accumulate(map(len, present)))
        buffers = []
        first, base = 0, 0
        while first < len(present):
            last = bisect.bisect_right(ends, base + vb_size, first)
            if ends[last - 1] > base:       # a buffer of empty strings alone is not written
                buffers.append(b''.join(present[first:last]).ljust(vb_size, b'\0'))
            first, base = last, ends[last - 1]
        return self._image(values, vb_size, lengths, buffers)

    def _image(self, values, vb_size, lengths, buffers):
        per_array = vb_size // self.LAWIDTH
        arrays = []
        for start in range(0, len(lengths), per_array):
            part = lengths[start:start + per_array]
            code = LENGTH_CODES[self.LAWIDTH]
            arrays.append(struct.pack(f'<{len(part)}{code}', *part).ljust(vb_size, b'\0'))
        if len(arrays) > VAR_MAX_LENGTH_ARRAYS:
            raise ValueError('too many rows for the length arrays of one chunk')
        # The header's length-array offsets are set when the chunk is laid out.
        image = VectorImage(None, buffers, len(values), arrays)
        image.var = dict(max_width=self.max_width, nulls=self.nullable and None in values, lawidth=self.LAWIDTH,
                         charset_id=self.charset_id)
        return image

    def _vector_by_rows(self, values, vb_size):
        lengths = []
        buffers = []
        cur = bytearray()
        longest = 0
        for val in values:
            if val is None:
                if not self.nullable:
                    raise ValueError('NULL in a column without NULLs')
                lengths.append(self.NULL_LENGTH)
                continue
            raw = val.encode() if isinstance(val, str) else bytes(val)
            if len(raw) > min(vb_size, self.max_width) or len(raw) >= self.NULL_LENGTH:
                raise ValueError(f'value of {len(raw)} bytes does not fit')
            longest = max(longest, len(raw))
            if len(cur) + len(raw) > vb_size:
                buffers.append(bytes(cur.ljust(vb_size, b'\0')))
                cur = bytearray()
            cur += raw
            lengths.append(len(raw))
        if cur:
            buffers.append(bytes(cur.ljust(vb_size, b'\0')))
        return self._image(values, vb_size, lengths, buffers)


class PaddedColumn:
    """Padded strings (bytes or str, UTF-8): a slot of length_width + max_width bytes a
    row, the length first (little-endian), the value's bytes after it, the rest of the
    slot zero. A NULL has the all-ones length and, in a column with NULLs, its NULL bit
    (the slots lie in buffers as any fixed-width value does)."""

    def __init__(self, max_width, nullable=False, length_width=2, charset_id=CHARSET_UTF8MB4):
        if length_width not in (1, 2, 4, 8):
            raise ValueError(f'lengths of {length_width} bytes')
        self.max_width, self.nullable, self.length_width = max_width, nullable, length_width
        self.charset_id = charset_id
        self.slot = length_width + max_width
        self.null = b'\xff' * length_width + bytes(max_width)

    def pack(self, value):
        raw = value.encode() if isinstance(value, str) else bytes(value)
        if len(raw) > self.max_width:
            raise ValueError(f'value of {len(raw)} bytes does not fit a slot of {self.max_width}')
        return len(raw).to_bytes(self.length_width, 'little') + raw.ljust(self.max_width, b'\0')

    def vector(self, values, vb_size):
        bufs = _fixed_buffers(values, self.slot, self.pack, self.null, self.nullable, vb_size)
        return VectorImage(eh_pvar(self.max_width, self.length_width, self.nullable, self.charset_id), bufs,
                           len(values))


# ------------------------------------------------------------- network chunk --

class NetworkChunk:
    """A network chunk built from VectorImages, with its layout for tests to bend.

    Layout: the chunk head (ub4 cid, ub4 nrow, ub2 nvec, 2 pad, ub4 nvbuf, ub4
    vbtype, ub4 max_nvbuf, ub4 meta_size, ub4[nvec] vector offsets), padded to 8;
    per vector its head (ub4 nprows, ub4 nlrows, ub4 vb_size, ub2 nenc, ub2 nbuf,
    ub2 alloc_nbuf, 2 pad, ub4 buffer-offset array offset, ub4[nenc] header
    offsets), padded to 8, its headers each padded to 8, its buffer-offset
    array padded to 8; then the data area from meta_size: per vector first its
    length arrays, then its value buffers, each vb_size bytes. Offsets inside a
    vector count from the vector's first byte; a VAR header's length-array
    offsets from the header's own first byte.

    Attributes for tests: data (bytes), vec_offsets, header_offsets (absolute,
    per vector), boff_offsets (absolute offset of each vector's buffer-offset
    array), buffer_offsets (absolute, per vector), meta_size, nvbuf.
    """

    COLUMNWISE = 2

    def __init__(self, cid, vectors, vb_size):
        nvec = len(vectors)
        nrow = min((vec.nprows for vec in vectors), default=0)
        head = align8(28 + 4 * nvec)
        self.vec_offsets, self.header_offsets, self.boff_offsets = [], [], []
        pos = head
        vec_sizes = []
        for vec in vectors:
            if len(vec.buffers) > VEC_MAX_BUFFERS:
                raise ValueError(f'{len(vec.buffers)} buffers in one vector')
            hdr_len = len(vec.header) if vec.header is not None else VAR_HEADER.size
            hdr_at = align8(24 + 4 * 1)
            boff_at = hdr_at + align8(hdr_len)
            size = boff_at + align8(4 * len(vec.buffers))
            self.vec_offsets.append(pos)
            self.header_offsets.append(pos + hdr_at)
            self.boff_offsets.append(pos + boff_at)
            vec_sizes.append((hdr_at, boff_at, size))
            pos += size
        self.meta_size = pos
        # Place the data: length arrays, then value buffers, vector by vector.
        data_pos = pos
        self.buffer_offsets, la_offsets = [], []
        for vec in vectors:
            la_offsets.append([data_pos + i * vb_size for i in range(len(vec.length_arrays))])
            data_pos += len(vec.length_arrays) * vb_size
            self.buffer_offsets.append([data_pos + i * vb_size for i in range(len(vec.buffers))])
            data_pos += len(vec.buffers) * vb_size
        self.nvbuf = sum(len(vec.length_arrays) + len(vec.buffers) for vec in vectors)
        out = bytearray(data_pos)
        struct.pack_into('<IIH2xIIII', out, 0, cid, nrow, nvec, self.nvbuf, self.COLUMNWISE,
                         self.nvbuf, self.meta_size)
        struct.pack_into(f'<{nvec}I', out, 28, *self.vec_offsets)
        for x, vec in enumerate(vectors):
            at = self.vec_offsets[x]
            hdr_at, boff_at, _ = vec_sizes[x]
            header = vec.header
            if header is None:      # VAR: length arrays relative to the header
                hpos = self.header_offsets[x]
                header = eh_var(vec.var['max_width'], vec.var.get('lawidth', VarcharColumn.LAWIDTH), vb_size, vec.nprows,
                                [o - hpos for o in la_offsets[x]], has_nulls=vec.var['nulls'],
                                charset_id=vec.var.get('charset_id', CHARSET_UTF8MB4))
            nbuf = len(vec.buffers)
            struct.pack_into('<IIIHHH2xII', out, at, vec.nprows, vec.nprows, vb_size, 1, nbuf,
                             nbuf, boff_at, hdr_at)
            out[at + hdr_at:at + hdr_at + len(header)] = header
            struct.pack_into(f'<{nbuf}I', out, at + boff_at,
                             *[o - at for o in self.buffer_offsets[x]])
            for o, arr in zip(la_offsets[x], vec.length_arrays):
                out[o:o + vb_size] = arr
            for o, buf in zip(self.buffer_offsets[x], vec.buffers):
                out[o:o + vb_size] = buf
        self.data = bytes(out)


def build_chunk(cid, columns, rows, vb_size):
    """The network chunk of rows (tuples, one value per column; None is NULL)."""
    vectors = [col.vector([r[i] for r in rows], vb_size) for i, col in enumerate(columns)]
    return NetworkChunk(cid, vectors, vb_size)


# ----------------------------------------------------------------- packets --
# Header (32 bytes): 0 ub4 magic, 4 ub4 version, 8 ub4 type, 12 ub4 oid,
# 16 ub8 partition id, 24 ub4 packet size (0: not set), 28 ub1 eot, 3 pad.
NHDR = struct.Struct('<IIIIQIB3x')


def nhdr(ptype, oid, pid=0, eot=False, size=0):
    return NHDR.pack(MAGIC, VERSION, ptype, oid, pid, size, eot)


def sized(packet):
    """The packet with its size field (offset 24) set to its length."""
    return patched(packet, 24, '<I', len(packet))


def patched(packet, offset, fmt, value):
    """A copy of packet with one field overwritten: for building malformed traffic
    (offsets outside the packet, bad counts, unknown kinds and types)."""
    out = bytearray(packet)
    struct.pack_into(fmt, out, offset, value)
    return bytes(out)


def command(cmd, oid, pid=0, body=b'', eot=False):
    """A command: the header (type CMD), ub4 command at 32, 4 pad, then the body."""
    return sized(nhdr(CMD, oid, pid, eot) + struct.pack('<I4x', cmd) + body)


def ldbgn(oid, nw_name, fg_id, inst_id, pool=POOL_SNAPSHOT, ldtype=LOAD_INITIAL_NOMAP, pid=0,
          nlparts=1, pkey_cols=()):
    """LDBGN, 112 bytes.

    40 ub4 pool, 44 ub4 load type, 48 schema (ub2 key-column count, ub2 logical
    partitions, ub2[16] key-column ids), 84 pad, 88 ub8 fg id, 96 ub2 instance
    id, 98 pad, 100 network name (8 bytes), 108 pad.
    """
    keys = list(pkey_cols) + [0] * (16 - len(pkey_cols))
    body = struct.pack('<II HH16H 4x QH2x8s4x', pool, ldtype, len(pkey_cols), nlparts, *keys,
                       fg_id, inst_id, nw_name)
    return command(LDBGN, oid, pid, body)


def ldend(oid, pid=0):
    return command(LDEND, oid, pid)


def unld(oid, nw_name, fg_id, inst_id, pid=0):
    """UNLD, 64 bytes: 40 ub8 fg id, 48 ub2 instance id, 52 network name, 60 pad."""
    return command(UNLD, oid, pid, struct.pack('<QH2x8s4x', fg_id, inst_id, nw_name))


def rel_packet(oid, chunk, pid=0, eot=False):
    """Relation data: the header, then the network chunk at offset 32."""
    return sized(nhdr(REL, oid, pid, eot) + chunk.data)


def map_packet(oid, did, new_did, chunk, total_vbs=1, vb_index=0, pid=0, eot=False):
    """Dictionary mappings: 32 ub8 old dictionary id, 40 ub8 new id, 48 ub4 buffers of
    the whole map, 52 ub4 index of this packet's first buffer in it; the network
    chunk at offset 56 (one vector: row r is the new code of old code r + 1)."""
    return sized(nhdr(MAP, oid, pid, eot) + struct.pack('<QQII', did, new_did, total_vbs,
                                                         vb_index) + chunk.data)


def map_chunk(new_codes, dictwt, new_did, vb_size, cid=0):
    """The network chunk of a dictionary map: new_codes[r] is the new code of old code r + 1."""
    col = DictColumn(new_did, dictwt, nullable=False)
    return NetworkChunk(cid, [col.vector(list(new_codes), vb_size)], vb_size)


# ------------------------------------------------- the transaction side --
# Tables of the transaction pool (LDBGN pool TRANS, with a primary-key schema)
# are loaded with versioned (VER) packets and changed afterwards: appends in a
# transaction (UPDATE_BGN, VER packets, UPDATE_END, ENDTRANS; answered UPDATED),
# changes through the change-propagation job (INSERT_BGN, then VER packets of
# change type update, applied by row id or primary key), and garbage
# collection (GC, answered with a 68-byte GCD).

# Change types of a VER packet (offset 40) and of each row of a change chunk.
CHTY_NONE, CHTY_UPDATE, CHTY_APPEND = range(3)
EXP_SCN = (1 << 64) - 1       # a version that has not expired

# A change record, 40 bytes: 0 ub8 update-unit id, 8 ub8 transaction id, 16 ub8
# snapshot number, 24 ub2 logical partition, 26 pad, 28 ub4 object id, 32 ub4
# rows, 36 ub4 transactions.
CHANGE_RECORD = struct.Struct('<QQQH2xIII')
VER_HDR_FIXED = 120           # the versioned header before its buffer offsets


class ChangeRecord:
    """One update unit of a versioned packet: the next nrow rows of its chunk."""

    def __init__(self, uuid, scn, nrow, lpid=0, txid=0, ntrans=1, objid=0):
        self.uuid, self.scn, self.nrow, self.lpid = uuid, scn, nrow, lpid
        self.txid, self.ntrans, self.objid = txid, ntrans, objid

    def pack(self):
        return CHANGE_RECORD.pack(self.uuid, self.txid, self.scn, self.lpid, self.objid,
                                  self.nrow, self.ntrans)


def ver_packet(oid, records, chunk, chty=CHTY_APPEND, per_buffer=None, pid=0, eot=False, flag=0):
    """Versioned changes.

    Header: 32 ub4 sz (packet start to the network chunk, a multiple of 8), 36
    ub4 change records, 40 ub4 change type, 44 ub4 ntrans flag, 48 job id (32
    bytes), 80 the job it depends on (32 bytes), 112 ub4 records per buffer, 116
    ub4 bytes of a record buffer, 120 ub4[n] offset of each record buffer from
    the packet start, padded to 8; then the record buffers (record k in buffer
    k // per_buffer at 40 * (k % per_buffer)), then the network chunk at sz.
    Returns (packet, offset of the first record buffer).
    """
    n = len(records)
    per = per_buffer or max(n, 1)
    nbufs = (n + per - 1) // per
    head = align8(VER_HDR_FIXED + 4 * nbufs)
    buf_offsets = [head + 40 * per * b for b in range(nbufs)]
    body = bytearray()
    for b in range(nbufs):
        part = records[b * per:(b + 1) * per]
        body += b''.join(r.pack() for r in part).ljust(40 * per, b'\0')
    sz = align8(head + len(body))
    hdr = (nhdr(VER, oid, pid, eot) +
           struct.pack('<IIII32s32sII', sz, n, chty, flag, b'', b'', per, 40 * per) +
           struct.pack(f'<{nbufs}I', *buf_offsets))
    packet = hdr.ljust(head, b'\0') + bytes(body).ljust(sz - head, b'\0') + chunk.data
    return sized(packet), head


def update_bgn(oid, txid, nw_name, fg_id, inst_id, direct_load=True, pid=0):
    """UPDATE_BGN (direct_load) or INSERT_BGN, 72 bytes: 40 ub8 transaction id, 48 ub8
    fg id, 56 ub2 instance id, 58 pad, 60 network name (8 bytes), 68 pad."""
    return command(UPDATE_BGN if direct_load else INSERT_BGN, oid, pid,
                   struct.pack('<QQH2x8s4x', txid, fg_id, inst_id, nw_name))


def update_end(oid, txid, pid=0):
    """UPDATE_END, 48 bytes: 40 ub8 transaction id."""
    return command(UPDATE_END, oid, pid, struct.pack('<Q', txid))


def endtrans(txid, scn, aborted=0, pid=0):
    """ENDTRANS, 64 bytes, relation id 0: 40 ub8 transaction id, 48 ub4 status (0
    committed, 1 aborted, 2 unknown), 52 pad, 56 ub8 snapshot number."""
    return command(ENDTRANS, 0, pid, struct.pack('<QI4xQ', txid, aborted, scn))


def update_sync(oid=0):
    """UPDATE_SYNC: the command alone, no body."""
    return command(UPDATE_SYNC, oid)


def gc_command(oid, compact_scn, db_scn, nw_name, fg_id, inst_id):
    """GC, 80 bytes, partition 0: 40 ub8 compact (gc) snapshot number, 48 ub8 database
    snapshot number, 56 ub8 fg id, 64 ub2 instance id, 66 pad, 68 network name, 76 pad."""
    return command(GC, oid, 0, struct.pack('<QQQH2x8s4x', compact_scn, db_scn, fg_id, inst_id,
                                           nw_name))


GC_STATS = struct.Struct('<7I')   # at offset 40 of a GCD response
GC_STATS_FIELDS = ('chunk_init', 'chunk_rem', 'chunk_dealloc', 'uu_init', 'uu_rem',
                   'uu_dealloc', 'cp_status')
# cp_status: change processing goes on (OK), or has stopped (ERR_STOPPED): a change message was
# refused (it did not fit the table, or could not be read) and left the table as it was, or the
# table was rolled back; later change messages to the table are not applied.
CP_STATUS_OK, CP_STATUS_ERR_STOPPED = 0, 2


def crc32c(data):
    """CRC-32C as the node hashes with it: reflected 0x82F63B78, register from 0,
    no final inversion."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc


def load_message(packet, queue=v.QUE_DATA):
    """A LOAD network message: the 16-byte network header, then the packet."""
    return v.header(queue, MSG_TYPE_LOAD) + packet


def record(path, packets, queue=v.QUE_DATA):
    """Writes packets as a recorded load binary, as a node preloads it (-T): packet k
    as a LOAD network message at byte k * MAX_PACKET, the gaps zero-filled and the
    last packet unpadded. Returns the file's size."""
    with open(path, 'wb') as f:
        for k, packet in enumerate(packets):
            if len(packet) + 16 > MAX_PACKET:
                raise ValueError(f'packet of {len(packet)} bytes')
            f.seek(k * MAX_PACKET)
            f.write(load_message(packet, queue))
        return f.tell()


class Response:
    """A response the node sent: header (type RSP), ub4 response type at 32."""

    def __init__(self, frame, when):
        self.when = when
        self.raw = frame
        que, typ, data = v.HEADER.unpack_from(frame, 0)
        self.queue, self.msg_type = que, typ
        packet = frame[data:]
        self.size = len(packet)
        (self.magic, self.version, self.ptype, self.oid, self.pid, self.pckt_sz,
         self.eot) = NHDR.unpack_from(packet, 0)
        self.rtype = struct.unpack_from('<I', packet, 32)[0]
        # A GCD response carries the collection's statistics.
        self.gc_stats = None
        if self.rtype == RSP_GCD and len(packet) >= 40 + GC_STATS.size:
            self.gc_stats = dict(zip(GC_STATS_FIELDS, GC_STATS.unpack_from(packet, 40)))

    @property
    def name(self):
        return RSP_NAMES.get(self.rtype, str(self.rtype))

    def __repr__(self):
        return f'<{self.name} oid={self.oid} pid={self.pid} {self.size} bytes>'


def is_load_frame(frame):
    return len(frame) >= 16 + HDR_SIZE + 4 and v.HEADER.unpack_from(frame, 0)[1] == MSG_TYPE_LOAD


def _response(when, frame):
    return Response(frame, when) if is_load_frame(frame) else None


# -------------------------------------------------------------------- table --

class Table:
    """Columns and rows; cut into chunks of rows_per_chunk rows for loading."""

    def __init__(self, columns, rows):
        self.columns = columns
        self.rows = rows

    def chunks(self, rows_per_chunk, vb_size, first_cid=0):
        for n, start in enumerate(range(0, len(self.rows), rows_per_chunk)):
            yield build_chunk(first_cid + n, self.columns, self.rows[start:start + rows_per_chunk],
                              vb_size)


# -------------------------------------------------------------- the client --

class HostClient:
    """The host database, as one node sees it.

    Opens a connection to the node's data port (the node must have joined a
    cluster, so that it accepts it) and a listener the node connects back to
    with its responses. The endpoint is named to the node as (fg_id, inst_id,
    network name); the pair (0, 0) is the cluster manager's own destination,
    so a host must use another.

    Closing the client ends its connection as a host's: the node withdraws the
    queries it sent on it and goes on.
    """

    def __init__(self, node, fg_id=0x4853, inst_id=1, queue_id=v.Q_SETUP):
        if (fg_id, inst_id) == (0, 0):
            raise ValueError('fg id 0, instance 0 is the cluster manager')
        self.node = node
        self.fg_id, self.inst_id = fg_id, inst_id
        self.listener = v.Listener()
        self.conn = v.Connection(node.data_port, queue_id)
        self.held = None  # the frames of one_write, while it holds them

    @property
    def nw_name(self):
        return self.listener.name

    # Sending.
    def send(self, packet):
        """One load packet as one LOAD network message."""
        if len(packet) > MAX_PACKET:
            raise ValueError(f'packet of {len(packet)} bytes')
        if self.held is not None:
            self.held.append(v.frame(load_message(packet)))
        else:
            self.conn.send_frame(load_message(packet))

    @contextlib.contextmanager
    def one_write(self):
        """The packets sent inside leave together at its end, in one write: the node receives
        them back to back rather than as fast as the client builds them."""
        self.held = []
        try:
            yield
        finally:
            held, self.held = self.held, None
            self.conn.send_raw(b''.join(held))

    def send_raw_frame(self, payload):
        """Any frame at all (for malformed traffic)."""
        self.conn.send_frame(payload)

    def begin_load(self, oid, **kw):
        self.send(ldbgn(oid, self.nw_name, self.fg_id, self.inst_id, **kw))

    def end_load(self, oid, pid=0):
        self.send(ldend(oid, pid))

    def send_table(self, oid, table, rows_per_chunk, vb_size, pid=0):
        """Every chunk of the table as REL packets; returns the number of packets."""
        n = 0
        for chunk in table.chunks(rows_per_chunk, vb_size):
            self.send(rel_packet(oid, chunk, pid))
            n += 1
        return n

    def load(self, oid, table, rows_per_chunk, vb_size, maps=(), **kw):
        """LDBGN, the table's REL packets, the given MAP packets, LDEND."""
        self.begin_load(oid, **kw)
        n = self.send_table(oid, table, rows_per_chunk, vb_size)
        for packet in maps:
            self.send(packet)
        self.end_load(oid)
        return n

    def unload(self, oid):
        self.send(unld(oid, self.nw_name, self.fg_id, self.inst_id))

    # The transaction side.
    def begin_update(self, oid, txid, direct_load=True):
        self.send(update_bgn(oid, txid, self.nw_name, self.fg_id, self.inst_id, direct_load))

    def end_update(self, oid, txid):
        self.send(update_end(oid, txid))

    def end_trans(self, txid, scn, aborted=0):
        self.send(endtrans(txid, scn, aborted))

    def collect(self, oid, compact_scn, db_scn):
        self.send(gc_command(oid, compact_scn, db_scn, self.nw_name, self.fg_id, self.inst_id))

    # Receiving.
    def responses(self, oid=None):
        """Every response received so far (for one oid when given), in arrival order."""
        out = []
        for conn in self.listener.conns:
            out += [r for r in conn.parsed('responses', _response) if r is not None]
        out.sort(key=lambda r: r.when)
        return [r for r in out if oid is None or r.oid == oid]

    def pump(self, seconds):
        self.listener.pump(seconds)

    def wait_response(self, oid, rtype, timeout=20.0, count=1):
        """Wait for count responses of rtype for oid; return the last one."""
        def found():
            got = [r for r in self.responses(oid) if r.rtype == rtype]
            return got[count - 1] if len(got) >= count else None
        return self.listener.wait(
            found, timeout, f'{RSP_NAMES.get(rtype, rtype)} x{count} for oid {oid}',
            describe=lambda: f'responses: {self.responses()}\n' + self.node.tail())

    def settle(self, seconds):
        """Read whatever the node sends during the given time."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.pump(max(0.0, min(0.05, deadline - time.monotonic())))

    def flush(self, token):
        """A flush request behind everything sent so far, answered to our listener:
        proves the node read all of it and its control loop turns."""
        return self.listener.flush_answered(self.conn, token)

    def close(self):
        self.conn.close()
        self.listener.close()
