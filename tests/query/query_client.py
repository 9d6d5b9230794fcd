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

Operators that produce rows and the decoding of result data packets come
later, in this module and in plan_image.py.
"""

import os
import struct
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'cluster'))
sys.path.insert(0, os.path.join(HERE, '..', 'load'))
import visk as v  # noqa: E402
import plan_image as pi  # noqa: E402


class Answer:
    """One query-data header the node sent, with the network type it came as."""

    def __init__(self, nwtype, queue, body, when):
        self.nwtype, self.queue, self.when = nwtype, queue, when
        self.body = body
        self.__dict__.update(pi.parse_qd_header(body))

    def __repr__(self):
        return (f'Answer(nw={self.nwtype} kind={self.kind} qid={self.qid} oid={self.oid} dop={self.dop} '
                f'pid={self.pid:#x})')


def answers_of(listener, nwtype=None):
    """Every query-data header in frames that reached listener, arrival order."""
    out = []
    for conn in listener.conns:
        for when, frame in conn.frames:
            if len(frame) < 16 + pi.QDHDR_SIZE:
                continue
            queue, typ, off = struct.unpack_from('<IIQ', frame, 0)
            if typ not in (pi.MSG_TYPE_RESULTS, pi.MSG_TYPE_QUERY_BCAST, pi.MSG_TYPE_QUERY_DATA):
                continue
            if nwtype is not None and typ != nwtype:
                continue
            out.append(Answer(typ, queue, frame[off:], when))
    out.sort(key=lambda a: a.when)
    return out


class QueryClient:
    """The host database, as one node sees it for queries."""

    def __init__(self, node, queue_id=v.Q_SETUP):
        self.node = node
        self.listener = v.Listener()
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

    def settle(self, seconds):
        """Read whatever the node sends during the given time."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.listener.pump(max(0.0, min(0.05, deadline - time.monotonic())))

    def close(self):
        self.conn.close()
        self.listener.close()


class QueryPeer(v.Peer):
    """Another node of a query: receives the node's END_REL commands and sends its own."""

    def end_rels(self, qid=None):
        return [a for a in answers_of(self, pi.MSG_TYPE_QUERY_BCAST)
                if a.kind == pi.QD_END_REL and (qid is None or a.qid == qid)]

    def send_end_rel(self, conn, qid, oid, dop):
        frame = struct.pack('<IIQ', 64, pi.MSG_TYPE_QUERY_BCAST, 16) + pi.qd_header(qid, oid, pi.QD_END_REL, dop)
        conn.send_frame(frame)

    def send_data(self, conn, qid, oid, dop, packet):
        """A DATA_PKT: the header and a load-protocol data packet (host_client.rel_packet)."""
        frame = (struct.pack('<IIQ', 64, pi.MSG_TYPE_QUERY_DATA, 16) + pi.qd_header(qid, oid, pi.QD_DATA_PKT, dop)
                 + packet)
        conn.send_frame(frame)
