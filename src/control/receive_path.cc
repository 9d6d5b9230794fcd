#include "control/receive_path.h"

#include <arpa/inet.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "control/control_ha.h"
#include "control/control_mailbox.h"
#include "control/destinations.h"
#include "control/monotonic_clock.h"
#include "control/node_state.h"
#include "control/send_queues.h"
#include "runtime/mailbox.h"
#include "runtime/message_header.h"
#include "runtime/scheduler.h"

namespace {

// A peer's hello carries its domain and node ids right behind the header.
constexpr ub4 kHelloDomainOffset = 16;
constexpr ub4 kHelloNodeOffset = 18;
constexpr ub4 kHelloLen = 20;

// The message types that other nodes, the cluster manager and the host database send to a
// node. Every other type is the node's own (timer ticks, HA events handed between its actors,
// types defined but never sent), and an actor registered for one may not take it from the
// network at all.
static_assert(VXLOMSG_MSG_TYPES_MAX == 16, "one entry per message type");
constexpr bool kFromNetwork[VXLOMSG_MSG_TYPES_MAX] = {
    false,  // 0: no type
    true,   // QUERY: from the host database
    true,   // LOAD: from the host database
    true,   // SHUTDOWN: from the cluster manager
    true,   // RESULTS: its registered actor only releases what it gets
    true,   // HA: from the cluster manager, and the peers' hellos
    false,  // NWOPEN
    true,   // QUERY_DATA: from the peers
    false,  // PERIODIC_TIMER
    false,  // STARTA9
    true,   // QUERY_BCAST: from the peers
    false,  // NWPOOL
    false,  // NW
    false,  // HAEVENT: handed between the node's own HA actors
    true,   // QUERY_SOFT_ABORT: from the host database
    false,  // TIMER_INTERRUPT: the timer thread's own tick
};

// What an accepted connection has shown of its sender (its mark). Only the cluster's own
// connections stop the node when they end: the cluster manager's, which carried a command the
// node took from it, and a peer's, which began with a hello naming a node of the peer list from
// that node's address. Any other connection is taken for a host's, however little it sent (a
// health check that only greets, a host that died mid-frame): its end costs only what it asked
// for.
constexpr ub8 kMarkClusterManager = 1;
constexpr ub8 kMarkHello = 2;  // the hello's domain in bits 32..47, its node in bits 48..63
// The connection carried load packets: the data layer learns of its end, which aborts the loads
// and appends it left unfinished.
constexpr ub8 kMarkLoad = 4;
constexpr ub4 kMarkDomainShift = 32;
constexpr ub4 kMarkNodeShift = 48;
// The fence-offs of the hello's node before its hello, in bits 8..31.
constexpr ub4 kMarkFencesShift = 8;
constexpr ub8 kMarkFencesMask = 0xFFFFFF;

ub4 hello_fences(const fipc_crq_t *crq) {
  return static_cast<ub4>(crq->mark_fipc_crq >> kMarkFencesShift & kMarkFencesMask);
}

// TRUE when the hello the connection carried names another node that the peer list (still) holds
// and the connection comes from that node's address. A node fenced off is no longer listed; a
// hello naming this node itself is no peer's, whatever address it comes from. Nor is a hello
// that came before a fence-off of its node: a new process listed at the same address afterwards
// greets this node anew, and the fenced one's connections ending must not stop this node.
bool hello_from_listed_peer(const fipc_crq_t *crq) {
  if ((crq->mark_fipc_crq & kMarkHello) == 0 || vxlcrtnw_gl_nwnm_tbl == nullptr) return false;
  const auto domain = static_cast<ub2>(crq->mark_fipc_crq >> kMarkDomainShift);
  const auto node = static_cast<ub2>(crq->mark_fipc_crq >> kMarkNodeShift);
  if (domain == vxlcrtnw_gl_domain && node == vxlcrtnw_gl_node) return false;
  if (vxlcrt_fenced_since(domain, node, hello_fences(crq))) return false;
  vxlgrtnw_destaddr_t d;
  vxlgrtnw_set_dpu_phy_destaddr(&d, domain, node);
  const vxlcrtnw_conn_info_t *listed = vxlgrtnw_get_nwname(vxlcrtnw_gl_nwnm_tbl, &d);
  if (listed == nullptr) return false;
  const in_addr_t from =
      reinterpret_cast<const fipc_tcp_crq_t *>(crq)->peer_addr__fipc_tcp_crq.sin_addr.s_addr;
  return listed->rname_vxlcrtnw_conn_info.ipaddr_fipc_qname == from;
}

// The one test of whether a connection is the cluster's; every other connection is a host's.
bool is_cluster_connection(const fipc_crq_t *crq) {
  return (crq->mark_fipc_crq & kMarkClusterManager) != 0 || hello_from_listed_peer(crq);
}

// TRUE when the connection's hello named a peer that the cluster manager has fenced off and not
// listed again: a node that stalled past its fence and resumed still sends what it had queued,
// tiles of queries the others have aborted, which a later query of the same id would take for
// its own. Its hello may have come before this node listed it, so the fence is what counts.
bool from_fenced_peer(const fipc_crq_t *crq) {
  if ((crq->mark_fipc_crq & kMarkHello) == 0) return false;
  const auto domain = static_cast<ub2>(crq->mark_fipc_crq >> kMarkDomainShift);
  const auto node = static_cast<ub2>(crq->mark_fipc_crq >> kMarkNodeShift);
  return vxlcrt_is_fenced(domain, node) && !hello_from_listed_peer(crq);
}

// The first hello names the connection's sender; a later one naming another node changes
// nothing. A later one naming the same node comes from a process that was sent a peer list again
// (it greets over the connection it kept), so after any fence-off before it: it counts from now.
void mark_hello(fipc_crq_t *crq, ub2 domain, ub2 node) {
  if (crq == nullptr) return;
  const ub8 names = kMarkHello | static_cast<ub8>(domain) << kMarkDomainShift |
                    static_cast<ub8>(node) << kMarkNodeShift;
  const ub8 fence_bits = kMarkFencesMask << kMarkFencesShift;
  const ub8 kept = kMarkClusterManager | kMarkLoad;
  if ((crq->mark_fipc_crq & kMarkHello) != 0 &&
      (crq->mark_fipc_crq & ~(kept | fence_bits)) != names)
    return;
  const ub4 fences = vxlcrt_note_hello(
      crq->serial_fipc_crq, domain, node,
      reinterpret_cast<const fipc_tcp_crq_t *>(crq)->peer_addr__fipc_tcp_crq.sin_addr.s_addr);
  crq->mark_fipc_crq = (crq->mark_fipc_crq & kept) | names |
                       static_cast<ub8>(fences & kMarkFencesMask) << kMarkFencesShift;
}

// The queries that came on host connections, kept from their QUERY frame until their end (and
// a while after it), so that those of a host connection that ends, or of an answer connection
// that is lost, can be withdrawn however long they run and however many other queries come
// meanwhile. A query withdrawn at the loss of its answer connection stays as a bar on its answers
// to that listener: what it had queued was dropped, so nothing it sends later may go out, lest a
// later connection of the same host carry the rest of an answer whose beginning was lost, or its
// end. The bar is by listener, query id and run: another host's queries of the same ids, and a
// later run of the same id (the host sent it again), are never touched. Every note ends through
// end_note, on every path its frame takes: refused, dropped, ended or withdrawn. The notes are
// indexed by query id, connection, listener and end, so that no frame's cost grows with the notes
// kept.
//
// Runs of one query id to one listener cannot be told apart by the host's bytes, and their
// answers come in no fixed order (a run that has ended may still have its END_QUERY on its way
// while the next run answers). So each noted run gets a tag, written into the padding of the
// query id of its QUERY frame, which no comparison of query ids reads: the run copies its query
// id into everything it sends, and so each answer names its run. The host's own padding bytes
// are put back before an answer goes out.
//
// Threads: the control thread notes, withdraws and bars; the core that refuses or ends a query
// tells of it (vxlcrtnw_host_query_over).
constexpr ub4 kRqidBytes =
    VXLCRTNW_RQID_BYTES;  // a QUERY payload starts with the query id, a soft abort is one
// Where a query id holds its two bytes of padding: the run's tag.
constexpr size_t kRunTagOffset = 10;
// A query that has ended is kept this long after its end: answers its cores handed on before it
// ended may still wait in the mailbox, and a loss of its answer connection meanwhile must bar
// them.
constexpr ub8 kKeptAfterEndUsec = 10000000;

// A query id as the notes compare it: qid, fragment and execution count (bytes 10..11 are
// padding), with the listener that takes the query's answers.
struct NoteId {
  ub8 answers;
  ub8 qid;
  ub4 excnt;
  ub2 fr;
  auto operator<=>(const NoteId &) const = default;
};

struct HostQuery {
  ub8 conn;                    // the host connection's serial
  ub8 fg;                      // the host's foreground id the query names
  const fipc_sq_t *answer_sq;  // the answer connection it was given; null until then
  NoteId id;
  ub4 queue;
  ub1 rqid[kRqidBytes];  // as the host sent it
  ub2 tag;               // the run's, among the notes of its id
  bool barred;           // at the loss of its answer connection, or its host's soft abort
  ub8 ended_us;          // when the query ended on this node; 0 while it runs
  bool keeps_answer;     // it made a table: a soft abort drops none of its answer
};
using Serial = ub8;
std::mutex host_queries_lock;
std::unordered_map<Serial, HostQuery> host_queries;
std::set<std::pair<NoteId, Serial>> notes_by_id;
std::set<std::pair<ub8, Serial>> notes_by_conn;      // the host connection's serial first
std::set<std::pair<ub8, Serial>> notes_by_listener;  // the answer listener's key first
// The notes of notes_by_listener not bound to an answer connection yet and not barred: the
// ones a new connection to their listener binds. Each query's connection binds them; the
// listener's ended notes, kept for seconds, would make that a walk over every recent query.
std::set<std::pair<ub8, Serial>> unbound_by_listener;
std::set<std::pair<ub8, Serial>> notes_by_end;  // the end's time first
Serial last_note = 0;
std::atomic<ub4> barred_count{0};

ub8 answer_key(const fipc_qname_t &name) {
  return static_cast<ub8>(name.ipaddr_fipc_qname) << 16 | name.port_fipc_qname;
}

// The id of the query a QUERY payload of len bytes carries, with the listener it names (key 0
// when the payload is too short to name one). FALSE when the payload has no query id.
bool note_id_of(const void *payload, size_t len, NoteId *id, ub1 *rqid) {
  if (len < kRqidBytes) return false;
  const auto *p = static_cast<const ub1 *>(payload);
  fipc_qname_t answers = {};
  if (len >= VXLCRTNW_QUERY_NWNAME_OFFSET + sizeof(fipc_qname_t))
    memcpy(&answers, p + VXLCRTNW_QUERY_NWNAME_OFFSET, sizeof(answers));
  *id = {};
  id->answers = answer_key(answers);
  memcpy(&id->qid, p, sizeof(id->qid));
  memcpy(&id->fr, p + 8, sizeof(id->fr));
  memcpy(&id->excnt, p + 12, sizeof(id->excnt));
  memcpy(rqid, p, kRqidBytes);
  return true;
}

// The run tag in the query id at rqid.
ub2 run_tag_of(const ub1 *rqid) {
  ub2 tag;
  memcpy(&tag, rqid + kRunTagOffset, sizeof(tag));
  return tag;
}

// Calls fn(serial, note) for each note whose index entry has the given first part; fn may end
// the note it is given.
template <typename Key, typename Fn>
void each_note(std::set<std::pair<Key, Serial>> &index, const Key &key, Fn fn) {
  for (auto it = index.lower_bound({key, 0}); it != index.end() && it->first == key;) {
    const Serial s = (it++)->second;
    fn(s, host_queries.at(s));
  }
}

// As each_note, but the newest note first (the highest serial). Withdrawals go this way: a query
// waits only for jobs its host sent before it, and the withdrawal of the one it waits for, taken
// first, could let it start and answer before its own withdrawal reached it.
template <typename Key, typename Fn>
void each_note_newest_first(std::set<std::pair<Key, Serial>> &index, const Key &key, Fn fn) {
  std::vector<Serial> serials;
  for (auto it = index.lower_bound({key, 0}); it != index.end() && it->first == key; ++it)
    serials.push_back(it->second);
  for (auto s = serials.rbegin(); s != serials.rend(); ++s) fn(*s, host_queries.at(*s));
}

// The note of the run of query id id whose frames carry tag; 0 when none is kept. Holds
// host_queries_lock.
Serial run_note(const NoteId &id, ub2 tag) {
  Serial found = 0;
  each_note(notes_by_id, id, [&](Serial s, const HostQuery &q) {
    if (q.tag == tag) found = s;
  });
  return found;
}

// How a noted query ends here.
enum class NoteEnd {
  kForgotten,  // refused, dropped, or withdrawn at its connection's end: gone now
  kEnded,      // ended on this node: kept a while for a bar
};
void end_note(Serial s, NoteEnd how, ub8 now_us = 0);

// A tag for a new run of id that no run of id kept has (never 0, which no run has). A host that
// ran one id so often that every tag is kept has its oldest run of the id forgotten (an ended
// one when there is one): its bar, if any, goes 65535 runs early. The cost grows with the runs
// of the id kept, not beyond. Holds host_queries_lock.
ub2 new_run_tag(const NoteId &id) {
  constexpr ub4 kTags = 0xFFFFu;  // 1 to 65535
  constexpr ub4 kFewRuns = 32;
  static ub2 last = 0;
  ub4 kept = 0;
  Serial oldest = 0;
  each_note(notes_by_id, id, [&](Serial s, const HostQuery &q) {
    kept++;
    if (oldest == 0 || (q.ended_us != 0 && host_queries.at(oldest).ended_us == 0)) oldest = s;
  });
  if (kept >= kTags) {
    const ub2 tag = host_queries.at(oldest).tag;
    end_note(oldest, NoteEnd::kForgotten);
    return tag;
  }
  const auto next = [] { return ++last == 0 ? ++last : last; };
  // Of kept + 1 tags in a row one is free.
  if (kept < kFewRuns) {
    for (;;) {
      const ub2 tag = next();
      if (run_note(id, tag) == 0) return tag;
    }
  }
  std::vector<bool> used(kTags + 1);
  each_note(notes_by_id, id, [&](Serial, const HostQuery &q) { used[q.tag] = true; });
  for (;;) {
    const ub2 tag = next();
    if (!used[tag]) return tag;
  }
}

// The mailbox post of a frame (or, with none, of a connection's end) to the dispatcher core.
rt_error_t post_to_dbcore(void *buf, ub4 len, ub8 conn) {
  vxlcrtnw_rcv_frame_t f;
  f.buf_vxlcrtnw_rcv_frame = buf;
  f.len_vxlcrtnw_rcv_frame = len;
  f.unused_vxlcrtnw_rcv_frame = 0;
  f.conn_vxlcrtnw_rcv_frame = conn;
  return vxlcrtmb_send(&vxlcrtmb_ctx, vxlgrtmb_get_dbcore(vxlcrt_get_nw_dispatcher_core_id()),
                       VXLGRTT_MBOX_NW, sizeof(f), &f);
}

// A hand-off to the dispatcher core that ends what a host connection began: the soft abort that
// withdraws one of its queries (rqid, on its queue), or, with abort false, the notice that ends
// the connection's unfinished loads and appends. Neither has another way to the cores: a query
// whose abort is lost runs on, a load whose end is lost stays unpublished. So one the
// dispatcher's queue has no room for (or no memory for its frame) waits here, oldest first, and
// goes ahead of every later hand-off (vxlcrtnw_send_to_dbcore passes these first), so that no
// later frame of the host (a query sent again under the same id) overtakes it. What waits is
// bounded by the notes and connections it ends. Control thread only.
struct EndHandOff {
  ub8 conn;
  bool abort;
  ub4 queue;
  ub1 rqid[kRqidBytes];
};
std::deque<EndHandOff> ends_waiting;

rt_error_t pass_end(const EndHandOff &e) {
  if (!e.abort) return post_to_dbcore(nullptr, 0, e.conn);
  auto *frame = static_cast<ub1 *>(vxlmrtm_malloc_nw(VXLOMSG_HDR_SIZE + kRqidBytes));
  if (frame == nullptr) return RT_ERR_MEM;
  vxlomsg_msghdr_t h = {};
  h.que_vxlomsg_msghdr = e.queue;
  h.typ_vxlomsg_msghdr = VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT;
  h.data_vxlomsg_msghdr = VXLOMSG_HDR_SIZE;
  memcpy(frame, &h, sizeof(h));
  memcpy(frame + VXLOMSG_HDR_SIZE, e.rqid, kRqidBytes);
  const rt_error_t st = post_to_dbcore(frame, VXLOMSG_HDR_SIZE + kRqidBytes, e.conn);
  if (st != RT_OK) vxlmrtm_free_nw(frame);
  return st;
}

// Passes e on now, or behind the hand-offs that wait.
void hand_on_end(const EndHandOff &e) {
  if (vxlcrtnw_pass_waiting_ends()) {
    const rt_error_t st = pass_end(e);
    if (st == RT_OK) return;
    ub8 qid = 0;
    memcpy(&qid, e.rqid, sizeof(qid));
    if (e.abort)
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, 0,
                          "Withdrawal of query %llu waits: dispatcher core unreachable (%d); it "
                          "is passed on once the dispatcher takes it",
                          static_cast<unsigned long long>(qid), st);
    else
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, 0,
                          "End of a host connection's loads waits: dispatcher core unreachable "
                          "(%d); it is passed on once the dispatcher takes it",
                          st);
  }
  ends_waiting.push_back(e);
}

// Withdraws the query as if its host had sent a soft abort for it on the connection the query
// came on: it ends without an answer, and no other host's query of that id is touched.
void withdraw(const HostQuery &q) {
  EndHandOff e = {q.conn, true, q.queue, {}};
  memcpy(e.rqid, q.rqid, kRqidBytes);
  hand_on_end(e);
}

// The one end of every note. Holds host_queries_lock.
void end_note(Serial s, NoteEnd how, ub8 now_us) {
  HostQuery &q = host_queries.at(s);
  if (how == NoteEnd::kEnded) {
    if (q.ended_us != 0) return;
    q.ended_us = now_us == 0 ? 1 : now_us;
    notes_by_end.insert({q.ended_us, s});
    return;
  }
  if (q.barred) barred_count.fetch_sub(1, std::memory_order_relaxed);
  if (q.ended_us != 0) notes_by_end.erase({q.ended_us, s});
  notes_by_id.erase({q.id, s});
  notes_by_conn.erase({q.conn, s});
  notes_by_listener.erase({q.id.answers, s});
  unbound_by_listener.erase({q.id.answers, s});
  host_queries.erase(s);
}

void note_host_query(const fipc_crq_t *crq, const vxlomsg_msghdr_t &h, void *buf, ub4 len) {
  HostQuery q = {};
  auto *payload = static_cast<ub1 *>(buf) + VXLOMSG_HDR_SIZE;
  if (len < VXLOMSG_HDR_SIZE || !note_id_of(payload, len - VXLOMSG_HDR_SIZE, &q.id, q.rqid))
    return;  // the query actor refuses it
  q.conn = crq->serial_fipc_crq;
  q.queue = h.que_vxlomsg_msghdr;
  if (len - VXLOMSG_HDR_SIZE >= VXLCRTNW_QUERY_PID_OFFSET + sizeof(q.fg))
    memcpy(&q.fg, payload + VXLCRTNW_QUERY_PID_OFFSET, sizeof(q.fg));
  std::lock_guard<std::mutex> g(host_queries_lock);
  // A host that sends a query id again to the same listener means a new run, which may answer
  // while an earlier one, barred, still sends: each keeps to its own tag.
  q.tag = new_run_tag(q.id);
  memcpy(payload + kRunTagOffset, &q.tag, sizeof(q.tag));
  const Serial s = ++last_note;
  host_queries.emplace(s, q);
  notes_by_id.insert({q.id, s});
  notes_by_conn.insert({q.conn, s});
  notes_by_listener.insert({q.id.answers, s});
  unbound_by_listener.insert({q.id.answers, s});
}

// Withdraws the queries that came on the connection and still run, whose answers nobody would
// read: they end on this node, and nothing more of them is kept. The number withdrawn.
ub4 withdraw_host_queries(ub8 conn) {
  ub4 n = 0;
  std::lock_guard<std::mutex> g(host_queries_lock);
  each_note_newest_first(notes_by_conn, conn, [&n](Serial s, const HostQuery &q) {
    if (q.barred || q.ended_us != 0) return;
    withdraw(q);
    n++;
    end_note(s, NoteEnd::kForgotten);
  });
  return n;
}

// The host soft-aborts its query rqid of connection conn: what the query (or an earlier run of
// the id, ended here) has queued for its answer connection and the transport has not begun to
// write goes, so that the host reads no more of the run it withdrew than was on its way already
// (a run of the id it sends next answers on the same connection, and its rows could not be told
// from these). A soft abort is never answered, so nothing the host waits for is lost.
// Once the purge dropped any of the run's answers, the run is barred: an END_QUERY it queues
// later (a run already in its cleanup takes no abort) would tell the host it ended OK without
// those rows. Purge and bar both run on the control thread, which alone queues answers, so none
// slips in between. A run that made a table keeps its whole answer: its END_QUERY tells the host
// the table is there, which it could learn from nothing else. The abort is of the connection's
// latest run of the id, which the bar must outlast; an earlier run of the id, ended and still
// noted, may have answers queued as well, which the purge (by id) would take too: a purge that
// would take the END_QUERY of any such run that made a table is not made.
void drop_queued_answers(ub8 conn, const ub1 *rqid) {
  const fipc_sq_t *sq = nullptr;
  Serial run = 0;
  bool keep = false;
  {
    std::lock_guard<std::mutex> g(host_queries_lock);
    const auto answered = [rqid](const HostQuery &q) {
      return !q.barred && q.answer_sq != nullptr && vxlcrtnw_rqid_bytes_equal(q.rqid, rqid);
    };
    // The notes of a connection come in the order they were taken: the last is the latest run.
    each_note(notes_by_conn, conn, [&](Serial s, const HostQuery &q) {
      if (!answered(q)) return;
      sq = q.answer_sq;
      run = s;
    });
    each_note(notes_by_conn, conn, [&](Serial, const HostQuery &q) {
      if (answered(q) && q.answer_sq == sq) keep |= q.keeps_answer;
    });
  }
  if (sq == nullptr || keep) return;
  const ub4 n = vxlcrtnw_sendq_purge_answers(sq, rqid);
  if (n == 0) return;
  {
    std::lock_guard<std::mutex> g(host_queries_lock);
    auto it = host_queries.find(run);
    if (it != host_queries.end() && !it->second.barred) {
      it->second.barred = true;
      unbound_by_listener.erase({it->second.id.answers, run});
      barred_count.fetch_add(1, std::memory_order_relaxed);
    }
  }
  ub8 qid = 0;
  memcpy(&qid, rqid, sizeof(qid));
  vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP, conn,
                      "Query %llu soft-aborted by its host: %u answers it had queued dropped",
                      static_cast<unsigned long long>(qid), n);
}

// The frame of a query the dispatcher never got: its note goes with it.
void forget_dropped_query(const fipc_crq_t *crq, const void *buf, ub4 len) {
  if (crq == nullptr || len < VXLOMSG_HDR_SIZE) return;
  vxlcrtnw_host_query_over(crq->serial_fipc_crq, static_cast<const ub1 *>(buf) + VXLOMSG_HDR_SIZE,
                           len - VXLOMSG_HDR_SIZE, VXLCRTNW_QUERY_REFUSED);
}

// The head of a frame the node did not take whole: a query's head goes on with no plan, so that
// the query is refused and its host answered; a load packet's names its whole size, so that the
// load check refuses it as cut and its load fails. FALSE for any other frame: a tile or a
// message of another node dropped on its own would leave its query to end without it.
bool mark_cut_frame(const vxlomsg_msghdr_t &h, void *buf, ub4 len, ub4 whole) {
  auto *pay = static_cast<ub1 *>(buf) + VXLOMSG_HDR_SIZE;
  const ub4 pay_len = len - VXLOMSG_HDR_SIZE;
  if (h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_QUERY &&
      pay_len >= VXLCRTNW_QUERY_PLAN_SIZE_OFFSET + sizeof(ub4)) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                        "QUERY frame of %u bytes refused: larger than the node takes", whole);
    const ub4 none = 0;
    memcpy(pay + VXLCRTNW_QUERY_PLAN_SIZE_OFFSET, &none, sizeof(none));
    return true;
  }
  if (h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_LOAD &&
      pay_len >= VXLCRTNW_LOAD_PACKET_SIZE_OFFSET + sizeof(ub4)) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                        "LOAD frame of %u bytes refused: larger than the node takes", whole);
    const ub4 size = whole - VXLOMSG_HDR_SIZE;
    memcpy(pay + VXLCRTNW_LOAD_PACKET_SIZE_OFFSET, &size, sizeof(size));
    return true;
  }
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                      "Frame of type %u and %u bytes refused: larger than the node takes; its "
                      "connection is closed",
                      h.typ_vxlomsg_msghdr, whole);
  return false;
}

}  // namespace

void vxlcrtnw_dropped_by_dispatcher(ub8 conn, const void *frame, ub4 len) {
  vxlomsg_msghdr_t h;
  if (frame == nullptr || len < VXLOMSG_HDR_SIZE) return;
  std::memcpy(&h, frame, sizeof(h));
  if (h.typ_vxlomsg_msghdr != VXLOMSG_MSG_TYPES_QUERY) return;
  vxlcrtnw_host_query_over(conn, static_cast<const ub1 *>(frame) + VXLOMSG_HDR_SIZE,
                           len - VXLOMSG_HDR_SIZE, VXLCRTNW_QUERY_REFUSED);
}

void vxlcrtnw_bind_answers(const fipc_qname_t *name, const fipc_sq_t *sq) {
  if (sq == nullptr) return;
  const ub8 key = answer_key(*name);
  std::lock_guard<std::mutex> g(host_queries_lock);
  for (auto it = unbound_by_listener.lower_bound({key, 0});
       it != unbound_by_listener.end() && it->first == key;) {
    host_queries.at(it->second).answer_sq = sq;
    it = unbound_by_listener.erase(it);
  }
}

ub4 vxlcrtnw_withdraw_answered_at(const fipc_qname_t *name, const fipc_sq_t *sq) {
  ub4 n = 0;
  std::lock_guard<std::mutex> g(host_queries_lock);
  each_note_newest_first(notes_by_listener, answer_key(*name), [sq, &n](Serial s, HostQuery &q) {
    if (q.barred || q.answer_sq != sq) return;
    q.barred = true;
    unbound_by_listener.erase({q.id.answers, s});
    barred_count.fetch_add(1, std::memory_order_relaxed);
    if (q.ended_us != 0) return;
    withdraw(q);
    n++;
  });
  return n;
}

boolean vxlcrtnw_answer_is_barred(const fipc_qname_t *to, void *frame, ub4 len) {
  if (to == nullptr || len < VXLOMSG_HDR_SIZE + kRqidBytes) return FALSE;
  vxlomsg_msghdr_t h;
  memcpy(&h, frame, sizeof(h));
  if (h.typ_vxlomsg_msghdr != VXLOMSG_MSG_TYPES_RESULTS) return FALSE;
  auto *rqid = static_cast<ub1 *>(frame) + VXLOMSG_HDR_SIZE;
  NoteId id;
  ub1 bytes[kRqidBytes];
  note_id_of(rqid, kRqidBytes, &id, bytes);
  id.answers = answer_key(*to);
  std::lock_guard<std::mutex> g(host_queries_lock);
  const Serial run = run_note(id, run_tag_of(rqid));
  if (run != 0 && host_queries.at(run).barred) return TRUE;
  // A run forgotten already (the ABORT_DONE of a refused query comes after its note has gone)
  // leaves padding as a host sends it, zero.
  ub1 pad[sizeof(ub2)] = {};
  if (run != 0) memcpy(pad, host_queries.at(run).rqid + kRunTagOffset, sizeof(pad));
  memcpy(rqid + kRunTagOffset, pad, sizeof(pad));
  return FALSE;
}

namespace {

// Calls act(serial, note) on the note of the run whose QUERY payload (len bytes) came on the host
// connection of serial conn, when it is kept. Holds host_queries_lock.
template <typename Act>
void tell_run(ub8 conn, const void *payload, size_t len, Act act) {
  NoteId id;
  ub1 rqid[kRqidBytes];
  if (!note_id_of(payload, len, &id, rqid)) return;
  std::lock_guard<std::mutex> g(host_queries_lock);
  const Serial s = run_note(id, run_tag_of(rqid));
  if (s != 0 && host_queries.at(s).conn == conn) act(s, host_queries.at(s));
}

}  // namespace

void vxlcrtnw_host_query_over(ub8 conn, const void *payload, size_t len,
                              vxlcrtnw_query_over_t how) {
  const ub8 now_us = how == VXLCRTNW_QUERY_REFUSED ? 0 : vxlcrt_monotonic_us();
  tell_run(conn, payload, len, [how, now_us](Serial s, const HostQuery &q) {
    if (q.ended_us != 0) return;
    end_note(s, how == VXLCRTNW_QUERY_REFUSED ? NoteEnd::kForgotten : NoteEnd::kEnded, now_us);
  });
}

void vxlcrtnw_host_query_keeps_answer(ub8 conn, const void *payload, size_t len) {
  tell_run(conn, payload, len, [](Serial, HostQuery &q) {
    if (q.ended_us == 0) q.keeps_answer = true;
  });
}

void vxlcrtnw_forget_ended_queries(ub8 now_us) {
  std::lock_guard<std::mutex> g(host_queries_lock);
  while (!notes_by_end.empty() && now_us >= notes_by_end.begin()->first + kKeptAfterEndUsec)
    end_note(notes_by_end.begin()->second, NoteEnd::kForgotten);
}

boolean vxlcrtnw_host_query_noted(const fipc_qname_t *answers, ub8 fg, ub2 fr) {
  bool noted = false;
  std::lock_guard<std::mutex> g(host_queries_lock);
  each_note(notes_by_listener, answer_key(*answers),
            [&](Serial, const HostQuery &q) { noted |= q.fg == fg && q.id.fr == fr; });
  return noted ? TRUE : FALSE;
}

ub4 vxlcrtnw_host_queries_kept() {
  std::lock_guard<std::mutex> g(host_queries_lock);
  return static_cast<ub4>(host_queries.size());
}

boolean vxlcrtnw_type_from_network(ub4 typ) {
  return typ < VXLOMSG_MSG_TYPES_MAX && kFromNetwork[typ] ? TRUE : FALSE;
}

boolean vxlcrtnw_accept_cb(fipc_ctx_t *, fipc_rq_t *, fipc_queue_id_t queue_id) {
  if (vxlcrtnw_bootstrap_done) return TRUE;
  return queue_id <= FIPC_QUEUE_ID_SETUP_CONNECTION ? TRUE : FALSE;
}

boolean vxlcrtnw_frame_is_valid(const void *buf, ub4 len) {
  if (buf == nullptr || len < VXLOMSG_HDR_SIZE) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                        "Received frame of %u bytes dropped: shorter than the %u-byte header", len,
                        VXLOMSG_HDR_SIZE);
    return FALSE;
  }
  vxlomsg_msghdr_t h;
  memcpy(&h, buf, sizeof(h));
  if (!vxlcrtnw_type_from_network(h.typ_vxlomsg_msghdr)) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                        "Received frame of %u bytes dropped: message type %u is not taken from the "
                        "network",
                        len, h.typ_vxlomsg_msghdr);
    return FALSE;
  }
  // Senders always put the payload right behind the header.
  if (h.data_vxlomsg_msghdr != VXLOMSG_HDR_SIZE) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                        "Received frame of %u bytes dropped: bad payload offset %llu", len,
                        static_cast<unsigned long long>(h.data_vxlomsg_msghdr));
    return FALSE;
  }
  return TRUE;
}

boolean vxlcrtnw_recv_cb(fipc_ctx_t *, fipc_rq_t *, fipc_crq_t *crq, fipc_vec_t *vec,
                         fipc_ret_t status) {
  if (status != FIPC_RET_SUCC && status != FIPC_RET_CUT) return TRUE;
  if (vec == nullptr) return TRUE;
  void *buf = vec->data_fipc_vec;
  ub4 len = vec->len_fipc_vec;
  if (!vxlcrtnw_frame_is_valid(buf, len)) {
    vxlmrtm_free_nw(buf);
    return FALSE;
  }
  vxlomsg_msghdr_t h;
  memcpy(&h, buf, sizeof(h));
  if (status == FIPC_RET_CUT &&
      (crq == nullptr || !mark_cut_frame(h, buf, len, crq->cut_len_fipc_crq))) {
    // As a connection that breaks: its peer's queries see it gone, not a frame missing.
    if (crq != nullptr) crq->state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
    vxlmrtm_free_nw(buf);
    return FALSE;
  }
  if (h.que_vxlomsg_msghdr == VXLOMSG_QUEUE_TYPES_COMMAND &&
      h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_HA) {
    if (len < kHelloLen) {
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, vxlglog_limit_source(),
                          "Received hello of %u bytes dropped: shorter than %u bytes", len,
                          kHelloLen);
    } else {
      ub2 domain;
      ub2 node;
      memcpy(&domain, static_cast<const ub1 *>(buf) + kHelloDomainOffset, sizeof(domain));
      memcpy(&node, static_cast<const ub1 *>(buf) + kHelloNodeOffset, sizeof(node));
      vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_RUNTIME_COMP,
                  "hello message received from domain id %d node id %d", domain, node);
      mark_hello(crq, domain, node);
    }
    vxlmrtm_free_nw(buf);
    return FALSE;
  }
  if (crq != nullptr && from_fenced_peer(crq)) {
    const auto node = static_cast<ub2>(crq->mark_fipc_crq >> kMarkNodeShift);
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, node,
                        "Frame of type %u from node %d refused: the node is fenced off",
                        h.typ_vxlomsg_msghdr, node);
    vxlmrtm_free_nw(buf);
    return FALSE;
  }
  // Messages that stop or steer the node are obeyed only from the cluster
  // manager, judged by the connection's real peer address.
  if (vxlcrtha_is_command_type(h.typ_vxlomsg_msghdr)) {
    in_addr_t src =
        crq == nullptr
            ? 0
            : reinterpret_cast<fipc_tcp_crq_t *>(crq)->peer_addr__fipc_tcp_crq.sin_addr.s_addr;
    if (crq == nullptr || !vxlcrtha_command_source_ok(src)) {
      char text[INET_ADDRSTRLEN] = "?";
      struct in_addr a;
      a.s_addr = src;
      inet_ntop(AF_INET, &a, text, sizeof(text));
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, src,
                          "Message of type %u from %s refused: not the cluster manager",
                          h.typ_vxlomsg_msghdr, text);
      vxlmrtm_free_nw(buf);
      return FALSE;
    }
    if (crq != nullptr) crq->mark_fipc_crq |= kMarkClusterManager;
    // Taken here rather than once the cores have acted on it: a peer that took its own
    // shut-down first may close its connections before then. Peers exist once the node has
    // joined; before that only the stop request itself marks the shut-down.
    if (vxlcrtnw_bootstrap_done && vxlcrtha_is_shutdown(buf, len)) vxlcrt_note_shutdown();
  }
  const bool from_host = crq != nullptr && !is_cluster_connection(crq);
  const bool host_query = from_host && h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_QUERY;
  if (host_query) note_host_query(crq, h, buf, len);
  // A host's soft abort is its query id alone, for a query of that connection; only another
  // node's withdrawal names a host behind it.
  if (from_host && h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT &&
      len > VXLOMSG_HDR_SIZE + kRqidBytes)
    len = VXLOMSG_HDR_SIZE + kRqidBytes;
  // Copied before the frame goes to the dispatcher core, which frees it.
  const bool host_abort = from_host && h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_QUERY_SOFT_ABORT &&
                          len == VXLOMSG_HDR_SIZE + kRqidBytes;
  ub1 aborted[kRqidBytes] = {};
  if (host_abort) memcpy(aborted, static_cast<const ub1 *>(buf) + VXLOMSG_HDR_SIZE, kRqidBytes);
  if (crq != nullptr && h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_LOAD)
    crq->mark_fipc_crq |= kMarkLoad;
  rt_error_t st = vxlcrtnw_send_to_dbcore(buf, len, crq == nullptr ? 0 : crq->serial_fipc_crq);
  // Only an abort the query will take: one dropped here leaves the query running, answered.
  if (st == RT_OK && host_abort) drop_queued_answers(crq->serial_fipc_crq, aborted);
  if (st != RT_OK) {
    // A frame lost on its own leaves a gap the sender's later frames hide (a tile before its
    // relation's end, a packet of a load that goes on): its connection ends instead, as a broken
    // one does, so that the peer's loss or the host connection's end is dealt with as such.
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_RUNTIME_COMP, 0,
                        "Frame of type %u and %u bytes not taken: dispatcher core unreachable "
                        "(%d); its connection is closed",
                        h.typ_vxlomsg_msghdr, len, st);
    if (host_query) forget_dropped_query(crq, buf, len);
    vxlmrtm_free_nw(buf);
    if (crq != nullptr) crq->state__fipc_crq = DISCONNECTED_FIPC_QSTATE;
    return FALSE;
  }
  // The head of a change packet need not say which transaction's append it belongs to: the
  // connection's unfinished loads and appends all end as those of a connection cut short do,
  // each answered with its abort, so that none is published without the packet.
  if (status == FIPC_RET_CUT && crq != nullptr && h.typ_vxlomsg_msghdr == VXLOMSG_MSG_TYPES_LOAD)
    hand_on_end({crq->serial_fipc_crq, false, 0, {}});
  return FALSE;
}

boolean vxlcrtnw_end_cb(fipc_ctx_t *, fipc_rq_t *, fipc_crq_t *crq, fipc_ret_t status) {
  if (crq == nullptr) return TRUE;
  if (is_cluster_connection(crq)) return TRUE;
  // While the node stops, the queries end with it, and so do the loads.
  const ub4 withdrawn = vxlcrtc_is_aborted() ? 0 : withdraw_host_queries(crq->serial_fipc_crq);
  if ((crq->mark_fipc_crq & kMarkLoad) != 0 && !vxlcrtc_is_aborted())
    hand_on_end({crq->serial_fipc_crq, false, 0, {}});
  const struct sockaddr_in &peer = reinterpret_cast<fipc_tcp_crq_t *>(crq)->peer_addr__fipc_tcp_crq;
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof(text));
  // A host that leaves queries behind is always told of; ends that cost nothing are limited by
  // address, so that one that keeps connecting and going cannot flood the log.
  if (withdrawn > 0) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP,
                "Host connection from %s:%d ended (status %d): %u of its queries withdrawn, the "
                "node goes on",
                text, ntohs(peer.sin_port), status, withdrawn);
  } else {
    vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_RUNTIME_COMP, peer.sin_addr.s_addr,
                        "Host connection from %s:%d ended (status %d): 0 of its queries "
                        "withdrawn, the node goes on",
                        text, ntohs(peer.sin_port), status);
  }
  return FALSE;
}

rt_error_t vxlcrtnw_send_to_dbcore(void *buf, ub4 len, ub8 conn) {
  if (!vxlcrtnw_pass_waiting_ends()) return RT_ERR_MBOX;
  return post_to_dbcore(buf, len, conn);
}

boolean vxlcrtnw_pass_waiting_ends() {
  if (ends_waiting.empty()) return TRUE;
  // Each refused try would log the queue's refusal, every turn while it stays full.
  if (!vxlcrtmb_sendq_has_room()) return FALSE;
  ub4 passed = 0;
  while (!ends_waiting.empty() && pass_end(ends_waiting.front()) == RT_OK) {
    ends_waiting.pop_front();
    passed++;
  }
  if (ends_waiting.empty())
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_RUNTIME_COMP,
                "%u withdrawals and ends of host connections passed on after waiting", passed);
  return ends_waiting.empty() ? TRUE : FALSE;
}

ub4 vxlcrtnw_ends_waiting() {
  return static_cast<ub4>(ends_waiting.size());
}
