"""A test client that plays the host database towards a node for queries.

The conversation:
  1. The host opens a connection to the node's data port (after the node joined
     a cluster) and sends QUERY network messages on it: the 16-byte network
     header {queue DATA 64, type QUERY 1, payload offset 16}, then the query
     command, its dependency list and the plan image (plan_image.py).
  2. The command names the host endpoint (its nwname). The node connects there
     and sends RESULTS frames (network type 4, queue DATA): the 48-byte
     query-data header, and later result data packets. The header's kind is
     END_QUERY_CMD (2: oid = the query's status bits, dop = the plan's ndpu) or
     ABORT_DONE_CMD (9: oid = the reason, pid = the command's pid).
  3. QUERY_SOFT_ABORT (type 14) frames carry a 16-byte query id and withdraw
     the query without an answer.

The client also plays other nodes of a query (QueryPeer): it receives the
node's END_REL commands (QUERY_BCAST frames, kind 1) on its peer listener and
sends END_REL and data packets to the node's data port.

Result rows reach the host as DATA_PKT packets (kind 3) in RESULTS frames: the
48-byte query-data header, the 32-byte load header (REL, the relation id, the
partition) and a network chunk. decode_chunk reads the chunk from its wire
format (the layout host_client.NetworkChunk writes): every vector's first
encoding header gives its kind; fixed-width values lie in value buffers whose
NULL bits grow backwards from each buffer's end, strings in value buffers
packed back to back (a value never straddles two buffers) with their lengths
in the header's length arrays, a NULL string having the all-ones length;
padded strings in fixed slots as fixed-width values are, each slot its length
first, a NULL having the all-ones length (and its NULL bit).
"""

import decimal
import operator
import socket
import struct
import time

import visk as v
import plan_image as pi


class Answer:
    """One query-data header the node sent, with the network type it came as."""

    def __init__(self, nwtype, queue, body, when, offset=0):
        """body: the query-data header and what follows it, or (with offset) the frame it
        starts at offset in; the frame is cut only when body is asked for (the pollers build
        the Answer of every frame kept, data packets too, at each look)."""
        self.nwtype, self.queue, self.when = nwtype, queue, when
        self._frame, self._offset = body, offset
        self.__dict__.update(pi.parse_qd_header(memoryview(body)[offset:] if offset else body))

    @property
    def body(self):
        return self._frame[self._offset:] if self._offset else self._frame

    def __repr__(self):
        return (f'Answer(nw={self.nwtype} kind={self.kind} qid={self.qid} oid={self.oid} dop={self.dop} '
                f'pid={self.pid:#x})')


def _answer(when, frame):
    """The Answer of a frame that carries a query-data header, else None."""
    if len(frame) < 16 + pi.QDHDR_SIZE:
        return None
    queue, typ, off = struct.unpack_from('<IIQ', frame, 0)
    if typ not in (pi.MSG_TYPE_RESULTS, pi.MSG_TYPE_QUERY_BCAST, pi.MSG_TYPE_QUERY_DATA):
        return None
    return Answer(typ, queue, frame, when, off)


def answers_of(listener, nwtype=None):
    """Every query-data header in frames that reached listener, arrival order."""
    out = []
    for conn in listener.conns:
        out += [a for a in conn.parsed('answers', _answer)
                if a is not None and (nwtype is None or a.nwtype == nwtype)]
    out.sort(key=lambda a: a.when)
    return out


class QueryClient:
    """The host database, as one node sees it for queries."""

    def __init__(self, node, queue_id=v.Q_SETUP, listener=None):
        """listener: where the node is to send the answers (a new one on a free port when
        not given)."""
        self.node = node
        self.listener = v.Listener() if listener is None else listener
        self.conn = v.Connection(node.data_port, queue_id)

    @property
    def nw_name(self):
        return self.listener.name

    def send_payload(self, payload):
        self.conn.send_frame(pi.query_frame(payload))

    def send_query(self, qid, plan, deps=(), **kw):
        """One QUERY frame for the plan (a Plan or image bytes) naming our listener."""
        image = plan.image() if isinstance(plan, pi.Plan) else plan
        self.send_payload(pi.query_payload(qid, image, self.nw_name, deps=deps, **kw))

    def soft_abort(self, qid, fr=0, excnt=1):
        self.conn.send_frame(pi.soft_abort_frame(qid, fr, excnt))

    def send_raw_frame(self, frame):
        self.conn.send_frame(frame)

    def answers(self, qid=None, kind=None):
        return [a for a in answers_of(self.listener, pi.MSG_TYPE_RESULTS)
                if (qid is None or a.qid == qid) and (kind is None or a.kind == kind)]

    def wait_answer(self, qid, kind=None, timeout=30.0, count=1):
        def found():
            got = self.answers(qid, kind)
            return got[count - 1] if len(got) >= count else None
        return self.listener.wait(found, timeout, f'answer kind {kind} x{count} for query {qid}',
                                  describe=lambda: f'answers: {self.answers()}\n' + self.node.tail())

    def wait_end(self, qid, timeout=30.0):
        """The query's END_QUERY_CMD or ABORT_DONE_CMD, whichever comes."""
        def found():
            got = [a for a in self.answers(qid) if a.kind in (pi.QD_END_QUERY, pi.QD_ABORT_DONE)]
            return got[0] if got else None
        return self.listener.wait(found, timeout, f'the end of query {qid}',
                                  describe=lambda: f'answers: {self.answers()}\n' + self.node.tail())

    def results(self, qid):
        """The DATA_PKT packets for query qid, arrival order (ResultPacket)."""
        return result_packets(self.listener, qid)

    def forget(self):
        """Drop every frame read so far. Each wait scans all frames kept, and the pump reads
        (and stamps) the next frame only after the scan: over a long series of queries the
        arrival times would grow with the frames of the queries before."""
        for conn in self.listener.conns:
            conn.frames.clear()

    def settle(self, seconds):
        """Read whatever the node sends during the given time."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.listener.pump(max(0.0, min(0.05, deadline - time.monotonic())))

    def close(self):
        self.conn.close()
        self.listener.close()


def end_connection(listener, conn, reset):
    """Ends conn, a connection a node opened to listener: with a reset, or an orderly close."""
    listener._sel.unregister(conn.sock)
    if reset:
        conn.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    conn.sock.close()
    conn.eof = True


class QueryPeer(v.Peer):
    """Another node of a query: receives the node's END_REL commands and sends its own. A peer's
    relation traffic names the query's host by its foreground id (pid: the host's, by default
    the one a query command carries)."""

    def end_rels(self, qid=None):
        return [a for a in answers_of(self, pi.MSG_TYPE_QUERY_BCAST)
                if a.kind == pi.QD_END_REL and (qid is None or a.qid == qid)]

    def withdrawals(self, qid):
        """The withdrawals (QUERY_SOFT_ABORT frames) of query qid that reached this peer."""
        out = []
        for conn in self.conns:
            for _, frame in conn.frames:
                if (len(frame) >= 32 and struct.unpack_from('<I', frame, 4)[0] == pi.MSG_TYPE_QUERY_SOFT_ABORT
                        and struct.unpack_from('<Q', frame, 16)[0] == qid):
                    out.append(qid)
        return out

    def send_end_rel(self, conn, qid, oid, dop, pid=pi.HOST_PID):
        frame = (struct.pack('<IIQ', 64, pi.MSG_TYPE_QUERY_BCAST, 16)
                 + pi.qd_header(qid, oid, pi.QD_END_REL, dop, pid=pid))
        conn.send_frame(frame)

    def send_data(self, conn, qid, oid, dop, packet, pid=pi.HOST_PID):
        """A DATA_PKT: the header and a load-protocol data packet (host_client.rel_packet)."""
        frame = (struct.pack('<IIQ', 64, pi.MSG_TYPE_QUERY_DATA, 16)
                 + pi.qd_header(qid, oid, pi.QD_DATA_PKT, dop, pid=pid) + packet)
        conn.send_frame(frame)


# ------------------------------------------------------------ result decoding --

ETYPE_DSB, ETYPE_VAR, ETYPE_PVAR, ETYPE_DATE, ETYPE_DICT, ETYPE_BV, ETYPE_INTEGER = 0, 1, 2, 4, 5, 7, 10
ETYPE_FLOATING = 11
LOAD_HDR = struct.Struct('<IIIIQIB3x')


def _fixed_values(data, at_bufs, vb, width, has_nulls, nrows, conv, fmt=None):
    """The rows of a fixed-width vector, buffer by buffer: each value by conv (not called for a
    NULL row; called once for each distinct slot of a bytes chunk: it is a function of the
    slot's bytes alone), or, given fmt (a struct code of the width), the buffer's values
    unpacked at once."""
    per_buf = (8 * vb) // (8 * width + 1) if has_nulls else vb // width
    out = []
    convert = _Converted(conv).__getitem__ if type(data) is bytes and width > 0 else None
    for b, base in enumerate(at_bufs):
        n = min(per_buf, nrows - b * per_buf)
        if n <= 0:
            break
        null = _null_rows(data, base, vb, n) if has_nulls else ()
        if fmt is not None:
            vals = list(struct.unpack_from(f'<{n}{fmt}', data, base))
            for r in null:
                vals[r] = None
        elif convert is not None:
            end = base + n * width
            slots = list(map(data.__getitem__, map(slice, range(base, end, width), range(base + width, end + width, width))))
            for r in null:
                slots[r] = None
            vals = list(map(convert, slots))
        else:
            null = set(null)
            vals = [None if r in null else conv(data[base + r * width:base + (r + 1) * width]) for r in range(n)]
        out.extend(vals)
    if len(out) != nrows:
        raise ValueError(f'{nrows} rows of width {width} in {len(at_bufs)} buffers of {vb} bytes')
    return out


class _Converted(dict):
    """conv of each slot, made on a slot's first appearance; a NULL row's slot is None."""

    def __init__(self, conv):
        super().__init__({None: None})
        self.conv = conv

    def __missing__(self, slot):
        value = self[slot] = self.conv(slot)
        return value


def _null_rows(data, base, vb, n):
    """The rows below n whose NULL bit is set, ascending. Bit r of the bitmap's big-endian
    image is row r's bit: byte r >> 3 lies at vb - 1 - (r >> 3)."""
    nbytes = (n + 7) >> 3
    if base + vb > len(data) or nbytes > vb:
        # A buffer past the chunk's end: each row's bit read alone, as far as there is one.
        return [r for r in range(n) if data[base + vb - 1 - (r >> 3)] >> (r & 7) & 1]
    bits = int.from_bytes(data[base + vb - nbytes:base + vb], 'big')
    if not bits:
        return []
    text = format(bits, 'b')[::-1]      # character r is bit r
    rows = []
    r = text.find('1')
    while 0 <= r < n:
        rows.append(r)
        r = text.find('1', r + 1)
    return rows


def _var_values(data, h, at_bufs, vb, nrows):
    lawidth, la_vbsize = struct.unpack_from('<II', data, h + 20)
    nla = struct.unpack_from('<H', data, h + 36)[0]
    vbos = struct.unpack_from(f'<{nla}I', data, h + 40)
    per_la = la_vbsize // lawidth
    fmt = {1: 'B', 2: 'H', 4: 'I', 8: 'Q'}[lawidth]
    null_len = (1 << (8 * lawidth)) - 1
    try:
        # Each length array's lengths read at once.
        lengths = []
        for k in range(-(-nrows // per_la) if nrows else 0):
            count = min(per_la, nrows - k * per_la)
            lengths.extend(struct.unpack_from(f'<{count}{fmt}', data, h + vbos[k]))
    except (struct.error, IndexError, ZeroDivisionError):
        lengths = None
    if lengths is None:
        lengths = _row_lengths(data, h, vbos, per_la, lawidth, fmt, nrows)
    out, buf, off = [], 0, 0
    for ln in lengths:
        if ln == null_len:
            out.append(None)
            continue
        if off + ln > vb:
            buf, off = buf + 1, 0
        out.append(bytes(data[at_bufs[buf] + off:at_bufs[buf] + off + ln]) if ln else b'')
        off += ln
    return out


def _row_lengths(data, h, vbos, per_la, lawidth, fmt, nrows):
    """Each row's length read when its row comes: a malformed header fails at that row."""
    for i in range(nrows):
        k, r = divmod(i, per_la)
        yield struct.unpack_from('<' + fmt, data, h + vbos[k] + r * lawidth)[0]


def _padded_value(slot, length_width):
    """A padded slot's string: None for the all-ones length (NULL); a length the slot
    cannot hold is a malformed result."""
    n = int.from_bytes(slot[:length_width], 'little')
    if n == (1 << (8 * length_width)) - 1:
        return None
    if n > len(slot) - length_width:
        raise ValueError(f'padded length {n} in a slot of {len(slot)} bytes')
    return bytes(slot[length_width:length_width + n])


_LENGTH_CODES = {1: 'B', 2: 'H', 4: 'I', 8: 'Q'}


def _padded_values(data, at_bufs, vb, maxw, lw, has_nulls, nrows):
    """_fixed_values of padded slots (each row's value by _padded_value), a buffer's slots
    unpacked at once into their lengths and bytes."""
    null_len = (1 << (8 * lw)) - 1

    def by_slot():
        return _fixed_values(data, at_bufs, vb, maxw + lw, has_nulls, nrows, lambda b: _padded_value(b, lw))

    code = _LENGTH_CODES.get(lw)
    if code is None or type(data) is not bytes:
        return by_slot()
    width = maxw + lw
    slot = struct.Struct(f'<{code}{maxw}s')
    per_buf = (8 * vb) // (8 * width + 1) if has_nulls else vb // width
    out = []
    for b, base in enumerate(at_bufs):
        n = min(per_buf, nrows - b * per_buf)
        if n <= 0:
            break
        null = _null_rows(data, base, vb, n) if has_nulls else ()
        if base + n * width > len(data):
            return by_slot()
        slots = list(slot.iter_unpack(data[base:base + n * width]))
        if any(maxw < ln != null_len for ln in set(map(operator.itemgetter(0), slots))):
            return by_slot()        # a length the slot cannot hold: raised there, unless its row is NULL
        vals = [raw[:ln] if ln != null_len else None for ln, raw in slots]
        for r in null:
            vals[r] = None
        out.extend(vals)
    if len(out) != nrows:
        raise ValueError(f'{nrows} rows of width {width} in {len(at_bufs)} buffers of {vb} bytes')
    return out


def _dsb_significand(b):
    """A decimal's stored significand: a narrow one (1 to 8 bytes) a little-endian integer, a
    wide one (16 or 32 bytes) signed base-10^9 limbs, least significant first. The decimal is
    built from its text, which is exact at any context precision (up to 72 digits)."""
    if len(b) in (16, 32):
        return sum(w * 10**(9 * i) for i, w in enumerate(struct.unpack(f'<{len(b) // 4}i', b)))
    return int.from_bytes(b, 'little', signed=True)


# Value buffers a vector of a chunk holds at most (a node refuses a chunk with more).
MAX_VECTOR_BUFFERS = 64

# Dictionary code layouts: value -> (code bytes, subcode bytes).
_DICT_LAYOUTS = {1: (1, 0), 2: (2, 0), 3: (1, 1), 4: (4, 0), 5: (2, 1), 6: (2, 2), 7: (4, 1),
                 8: (8, 0), 9: (4, 2), 10: (4, 4), 11: (8, 1), 12: (8, 2), 13: (8, 4)}


def decode_chunk(data):
    """The rows of a network chunk: a list of tuples, None for NULL; integers and
    dates as int, FLOAT and DOUBLE as float, scaled decimals as decimal.Decimal,
    strings as bytes, bits of a bit vector as 0 or 1."""
    cid, nrow, nvec = struct.unpack_from('<IIH', data, 0)
    vec_offs = struct.unpack_from(f'<{nvec}I', data, 28)
    columns = []
    for at in vec_offs:
        nprows, _nl, vb, nenc, nbuf, _alloc, boff = struct.unpack_from('<IIIHHH2xI', data, at)
        if nbuf > MAX_VECTOR_BUFFERS:
            raise ValueError(f'a vector of {nbuf} value buffers (at most {MAX_VECTOR_BUFFERS})')
        h = at + struct.unpack_from('<I', data, at + 24)[0]
        kind, has_nulls = struct.unpack_from('<IB', data, h)
        bufs = [at + o for o in struct.unpack_from(f'<{nbuf}I', data, at + boff)]
        if kind == ETYPE_VAR:
            columns.append(_var_values(data, h, bufs, vb, nrow))
        elif kind == ETYPE_INTEGER:
            # The sign byte: 2 unsigned, else signed.
            width, sign = struct.unpack_from('<IB', data, h + 8)
            signed = sign != 2
            fmt = {1: 'b', 2: 'h', 4: 'i', 8: 'q'}.get(width)
            columns.append(_fixed_values(data, bufs, vb, width, has_nulls, nrow,
                                         lambda b, s=signed: int.from_bytes(b, 'little', signed=s),
                                         fmt if signed or fmt is None else fmt.upper()))
        elif kind == ETYPE_DICT:
            # Records of the layout at 24: an unsigned code, read alone when the layout has no
            # subcode, else a (code, subcode) pair.
            cw, sw = _DICT_LAYOUTS[struct.unpack_from('<I', data, h + 24)[0]]
            if sw:
                columns.append(_fixed_values(
                    data, bufs, vb, cw + sw, has_nulls, nrow,
                    lambda b, c=cw: (int.from_bytes(b[:c], 'little'),
                                     int.from_bytes(b[c:], 'little'))))
            else:
                columns.append(_fixed_values(data, bufs, vb, cw, has_nulls, nrow,
                                             lambda b: int.from_bytes(b, 'little', signed=False),
                                             {1: 'B', 2: 'H', 4: 'I', 8: 'Q'}[cw]))
        elif kind == ETYPE_FLOATING:
            width = struct.unpack_from('<I', data, h + 8)[0]
            columns.append(_fixed_values(data, bufs, vb, width, has_nulls, nrow,
                                         lambda b: struct.unpack('<f' if len(b) == 4 else '<d', b)[0],
                                         {4: 'f', 8: 'd'}.get(width)))
        elif kind == ETYPE_DSB:
            width, exp = struct.unpack_from('<Ib', data, h + 8)
            fmt = {1: 'b', 2: 'h', 4: 'i', 8: 'q'}.get(width)
            if fmt is None:
                columns.append(_fixed_values(data, bufs, vb, width, has_nulls, nrow,
                                             lambda b, e=exp: decimal.Decimal(f'{_dsb_significand(b)}E{e}')))
            else:
                # A narrow significand is a plain integer: a buffer's unpacked at once.
                sig = _fixed_values(data, bufs, vb, width, has_nulls, nrow, None, fmt)
                dec = decimal.Decimal
                columns.append([None if v is None else dec(f'{v}E{exp}') for v in sig])
        elif kind == ETYPE_PVAR:
            # Slots of max_width + length_width bytes, laid out as fixed-width values.
            maxw, lw = struct.unpack_from('<II', data, h + 8)
            columns.append(_padded_values(data, bufs, vb, maxw, lw, has_nulls, nrow))
        elif kind == ETYPE_BV:
            # One bit a row, forward: row i is bit i % 8 of byte i // 8, 8 * vb rows a buffer.
            per_buf = 8 * vb
            columns.append([data[bufs[i // per_buf] + (i % per_buf) // 8] >> (i % 8) & 1 for i in range(nrow)])
        elif kind == ETYPE_DATE:
            width = struct.unpack_from('<H', data, h + 12)[0]
            columns.append(_fixed_values(data, bufs, vb, width, has_nulls, nrow,
                                         lambda b: int.from_bytes(b, 'little', signed=False),
                                         {1: 'B', 2: 'H', 4: 'I', 8: 'Q'}.get(width)))
        else:
            raise ValueError(f'vector of encoding kind {kind}')
    return list(zip(*columns)) if columns else [()] * nrow


class ResultPacket:
    """One DATA_PKT the node sent the host: header fields and decoded rows."""

    def __init__(self, body, when):
        self.when = when
        self.__dict__.update(pi.parse_qd_header(body))
        magic, version, ptype, self.rel_oid, self.part, self.size, self.eot = LOAD_HDR.unpack_from(body, pi.QDHDR_SIZE)
        if magic != 0xCAFE0401:
            raise ValueError(f'load header magic {magic:#x}')
        self.rows = decode_chunk(body[pi.QDHDR_SIZE + LOAD_HDR.size:])


def result_packets(listener, qid):
    out = []
    for conn in listener.conns:
        for a in conn.parsed('answers', _answer):
            if a is not None and a.nwtype == pi.MSG_TYPE_RESULTS and a.kind == pi.QD_DATA_PKT and a.qid == qid:
                out.append(ResultPacket(a.body, a.when))
    out.sort(key=lambda p: p.when)
    return out
