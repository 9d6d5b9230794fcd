#include "qexec/query/query_data.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "base/node_config.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/chunks/load_protocol.h"
#include "colstore/reads/query_metadata.h"
#include "control/ha_module.h"
#include "control/network_send.h"
#include "control/node_state.h"
#include "runtime/message_header.h"
#include "runtime/panic.h"

void vxloqxq_qdnhdr_init(vxloqxq_qdnhdr *hdr, const vxloqxq_rqid_t *rqid, ub8 pid, ub4 oid, ub2 dop,
                         ub4 type) {
  memset(hdr, 0, sizeof(*hdr));
  vxloqxq_rqid_cpy(&hdr->rqid_vxloqxq_qdnhdr, rqid);
  hdr->pid_vxloqxq_qdnhdr = pid;
  hdr->oid_vxloqxq_qdnhdr = oid;
  hdr->dop_vxloqxq_qdnhdr = dop;
  hdr->type_vxloqxq_qdnhdr = type;
  hdr->off_buf_vxloqxq_qdnhdr = VXLOQXQ_QDNHDR_SIZE;
}

namespace {

// Sends a 48-byte header to dest (null: broadcast to nodes 1..sdop). On
// failure, why (n bytes) says what went wrong; the caller logs it.
bool send_header(const vxloqxq_qdnhdr *h, vxlgrtnw_destaddr_t *dest, ub4 nwtype, ub2 sdop,
                 char *why, size_t n) {
  void *nw = nullptr, *pay = nullptr;
  vxlmrtnw_get_snd_buf(VXLMQXQ_QDM_SNDBUF_SIZE, &nw, &pay);
  if (pay == nullptr) {
    snprintf(why, n, "no send buffer for query-data message %u", h->type_vxloqxq_qdnhdr);
    return false;
  }
  memcpy(pay, h, sizeof(*h));
  const rt_error_t rc =
      dest != nullptr
          ? vxlmrtnw_send(dest, nw, VXLOQXQ_QDNHDR_SIZE, nwtype, VXLOMSG_QUEUE_TYPES_DATA)
          : vxlmrtnw_send_bcast(nw, VXLOQXQ_QDNHDR_SIZE, nwtype, VXLOMSG_QUEUE_TYPES_DATA, sdop);
  if (rc != RT_OK) {
    snprintf(why, n, "query-data message %u not sent (status %d)", h->type_vxloqxq_qdnhdr,
             static_cast<int>(rc));
    vxlmrtm_free_nw(nw);
    return false;
  }
  return true;
}

// Answers to the host go only where the command named an endpoint: a
// command without one (the preload replay's) has nobody to answer.
bool send_to_host(const vxloqxq_qdnhdr *h, vxlgrtnw_destaddr_t *dest, bool has_host) {
  if (!has_host) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
                "Query %llu names no host endpoint: query-data message %u dropped",
                static_cast<unsigned long long>(h->rqid_vxloqxq_qdnhdr.qid_vxloqxq_rqid_t),
                h->type_vxloqxq_qdnhdr);
    return true;
  }
  char why[96];
  if (send_header(h, dest, VXLOMSG_MSG_TYPES_RESULTS, 0, why, sizeof(why))) return true;
  // Every message to the host ends its query there: one that is lost ends the connection.
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Query %llu: %s: its host's answer connection "
              "is reset",
              static_cast<unsigned long long>(h->rqid_vxloqxq_qdnhdr.qid_vxloqxq_rqid_t), why);
  vxlmrtnw_lose_host_answers(dest);
  return false;
}

}  // namespace

bool vxlmqxq_qdm_send_end_rel(vxlmqxq_t *q, ub4 oid, ub4 dest, char *why, size_t n) {
  vxloqxq_qdnhdr h;
  // The consuming nodes count the ends of this host's query, not another's of the same id.
  vxloqxq_qdnhdr_init(&h, &q->rqid_vxlmqxq_t, vxlmqxq_host_fg(q), oid, q->sdop_vxlmqxq_t,
                      VXLOQXQ_QDMSG_END_REL_CMD);
  char cause[96];
  bool sent;
  if (dest == VXLOQC_DEST_VEXAL_BCAST) {
    sent = send_header(&h, nullptr, VXLOMSG_MSG_TYPES_QUERY_BCAST, q->sdop_vxlmqxq_t, cause,
                       sizeof(cause));
  } else {
    vxlgrtnw_destaddr_t d;
    sent = vxlgrtnw_set_destaddr_from_clid(&d, 1);
    if (!sent)
      snprintf(cause, sizeof(cause), "no address for logical node 1");
    else
      sent = send_header(&h, &d, VXLOMSG_MSG_TYPES_QUERY_BCAST, 0, cause, sizeof(cause));
  }
  if (!sent) snprintf(why, n, "END_REL for relation %u not sent: %s", oid, cause);
  return sent;
}

bool vxlmqxq_qdm_populate_and_send(vxlmrtsa_id_t self, vxlmqxq_t *q, ub4 oid, ub4 type, ub4 dest) {
  vxloqxq_qdnhdr h;
  switch (type) {
    case VXLOQXQ_QDMSG_END_QUERY_CMD: {
      if (dest != VXLOQC_DEST_RDBMS) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "END_QUERY_CMD to a destination other than the host");
        return false;
      }
      vxloqxq_qdnhdr_init(&h, &q->rqid_vxlmqxq_t, 0, q->status_vxlmqxq_t.load(), q->sdop_vxlmqxq_t,
                          type);
      return send_to_host(&h, &q->destaddr_vxlmqxq_t, q->has_host_vxlmqxq_t);
    }
    case VXLOQXQ_QDMSG_QSETUP_COMPLETE_CMD:
    case VXLOQXQ_QDMSG_DELETE_ENTRY_CMD:
    case VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA:
    case VXLOQXQ_QDMSG_SETUP_NW_REL:
      return vxlmqxq_send_local_command(self, q, oid, type, nullptr, 0);
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query-data message %u cannot be sent", type);
      return false;
  }
}

void vxlmqxqj_send_abort_to_fg(vxlmqxq_t *q, ub4 kind, ub4 reason) {
  vxloqxq_qdnhdr h;
  vxloqxq_qdnhdr_init(&h, &q->rqid_vxlmqxq_t,
                      q->rquery_vxlmqxq_t != nullptr ? q->rquery_vxlmqxq_t->pid_vxloqxq_query_t : 0,
                      reason, q->sdop_vxlmqxq_t, kind);
  send_to_host(&h, &q->destaddr_vxlmqxq_t, q->has_host_vxlmqxq_t);
}

void vxlmqxqj_send_abort_for_command(const vxloqxq_query_t *cmd, ub4 reason) {
  vxloqxq_qdnhdr h;
  vxloqxq_qdnhdr_init(&h, &cmd->rqid_vxloqxq_query_t, cmd->pid_vxloqxq_query_t, reason, 1,
                      VXLOQXQ_QDMSG_ABORT_DONE_CMD);
  vxlgrtnw_destaddr_t d;
  vxlmqxq_host_destaddr(cmd, &d);
  const bool has_host = cmd->nwname_vxloqxq_query_t.ipaddr_fipc_qname != 0 &&
                        cmd->nwname_vxloqxq_query_t.port_fipc_qname != 0;
  if (has_host) {
    fipc_qname_t name = cmd->nwname_vxloqxq_query_t;
    if (vxlmrtnw_open_conn(&name, &d, nullptr) != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "No connection to the host for query %llu",
                  static_cast<unsigned long long>(cmd->rqid_vxloqxq_query_t.qid_vxloqxq_rqid_t));
      return;
    }
  }
  send_to_host(&h, &d, has_host);
  if (has_host) (void)vxlmrtnw_release_conn(&d);
}

const vxloqxq_qdnhdr *vxlmqxq_qdm_check_frame(const void *pay, size_t len) {
  if (pay == nullptr || len < VXLOQXQ_QDNHDR_SIZE || reinterpret_cast<uintptr_t>(pay) % 8 != 0) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
                        "Query-data frame of %zu bytes refused: no header", len);
    return nullptr;
  }
  auto *h = static_cast<const vxloqxq_qdnhdr *>(pay);
  if (h->off_buf_vxloqxq_qdnhdr != VXLOQXQ_QDNHDR_SIZE || h->dop_vxloqxq_qdnhdr == 0) {
    vxlglog_log_limited(
        VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
        "Query-data frame refused: body offset %llu (must be 48), dop %u (must be at least 1)",
        static_cast<unsigned long long>(h->off_buf_vxloqxq_qdnhdr), h->dop_vxloqxq_qdnhdr);
    return nullptr;
  }
  return h;
}

namespace {

// Entries made by traffic for queries this node does not run. Written by the query-data actor
// alone; the query command actor reads it to keep the clock coming while such entries wait.
std::atomic<ub4> stray_entries{0};
// Entries no query of this node has taken (those above among them): the clock keeps coming while
// there are any, so that one left by a query that has gone expires. Written by the query-data
// actor alone.
std::atomic<ub4> untaken_entries{0};
// Entries set aside (set_aside) get the last of these, never zero, in their key's padding, which
// traffic and commands always carry as zero; live: those still in the map. The query-data
// actor's alone.
ub4 n_set_aside = 0;
ub4 set_aside_live = 0;

// Relations whose entries this node removed at their query's end, most recent last: what their
// senders still send (data, END_RELs) must not make a receiver nobody will end, nor reach a later
// query of the same id, also while the query is still registered (its cleanup deletes the
// entries first and leaves the registry last). A relation whose every sender had ended it is
// noted only until traffic comes for it: each sender ends its part last, so what comes after is
// a peer's traffic for the next query of the same id from the same host, also while the last
// one still cleans up here (the host sends the next once every node has answered the last); it
// may come before this node has that query, and is kept for it. Any other note, or one that has
// dropped traffic, stays until a query of this node takes the relation again, which is then refused
// it: the relation would miss what the note dropped, or take for its own what a sender that had not
// ended it (a stalled node) still sends of the last run, which nothing tells from this run's; the
// host gets an error instead of a part of the answer or rows of another run. A note of a query that
// held no entry for the relation (refused it), or that withdrew from the other nodes too, refuses
// only when it dropped traffic. The key is the relation's: the query id, the host's foreground id
// (another host's query of the same id is not finished with it) and the relation. The query-data
// actor's alone. A note a relation, several a query: as many as remembered 64 queries when a query
// took one.
constexpr ub4 kFinished = 256;
struct Finished {
  vxlmqxq_qdm_key key;
  vxlmrtsa_id_t ended_by;  // every sender had ended it: the job of the query that ended it
  bool dropped;
  // The query's entry ended without every sender's END_REL, and no withdrawal went to them.
  bool unended;
};
Finished finished[kFinished];
ub4 n_finished = 0;

// An entry key's padding is zero: the 0xFF of a forgotten slot matches none.
Finished *find_finished(const vxlmqxq_qdm_key *key) {
  for (ub4 i = 0; i < n_finished && i < kFinished; ++i)
    if (memcmp(&finished[i].key, key, sizeof(*key)) == 0) return &finished[i];
  return nullptr;
}

void forget(Finished *f) {
  memset(f, 0xFF, sizeof(*f));
}

// Why a query of this node may not take the relation of the note (which goes), or null.
const char *forget_finished(const vxlmqxq_qdm_key *key) {
  Finished *f = find_finished(key);
  if (f == nullptr) return nullptr;
  const char *why = f->dropped   ? "traffic for it came while the last query of that id was "
                                   "ending, and was dropped"
                    : f->unended ? "the last query of that id ended before every node had ended "
                                   "it, and what those nodes still send of that run cannot be "
                                   "told from this run's"
                                 : nullptr;
  forget(f);
  return why;
}

// The entry's query, of job actor job, ends; pl: the entry, null when it has none; withdrawn:
// the other nodes hear of its withdrawal, and end their runs of it or refuse it later.
void note_finished(const vxlmqxq_qdm_key *key, const vxlmqxq_qdm_pl *pl, vxlmrtsa_id_t job,
                   bool withdrawn) {
  if (find_finished(key) != nullptr) return;
  Finished &f = finished[n_finished % kFinished];
  f = {};
  f.key = *key;
  if (pl != nullptr && pl->end_cnt_vxlmqxq_qdm_pl >= pl->sdop_vxlmqxq_qdm_pl) f.ended_by = job;
  f.unended = !withdrawn && pl != nullptr && pl->end_cnt_vxlmqxq_qdm_pl < pl->sdop_vxlmqxq_qdm_pl;
  ++n_finished;
}

// Whether traffic from the network for relation key, noted as f, is dropped (and noted so). Kept
// traffic of a relation whose every sender had ended it is a later run's, also while the query
// that ended it still cleans up here (*after: that query's job).
bool drop_finished(Finished *f, vxlmrtsa_id_t *after) {
  if (f->ended_by != 0 && !f->dropped) {
    *after = f->ended_by;
    forget(f);
    return false;
  }
  f->dropped = true;
  return true;
}

// Relations of queries this node did not run whose traffic was refused for want of room (too
// many entries waited for their queries), or whose entry was dropped because its query did not
// come within the wait bound, most recent last: the query that comes for one is refused it, as
// it would take the rest for the whole, and what its senders still send for it is dropped. Apart
// from the finished notes, so that a flood of refused traffic pushes none of those out. The
// query-data actor's alone.
constexpr ub4 kRefused = 256;
struct Refused {
  vxlmqxq_qdm_key key;
  const char *why;  // told to the query that comes for the relation
};
Refused refused[kRefused];
ub4 n_refused = 0;

Refused *find_refused(const vxlmqxq_qdm_key *key) {
  for (ub4 i = 0; i < n_refused && i < kRefused; ++i)
    if (memcmp(&refused[i].key, key, sizeof(*key)) == 0) return &refused[i];
  return nullptr;
}

void note_refused(const vxlmqxq_qdm_key *key, const char *why) {
  if (find_refused(key) == nullptr) refused[n_refused++ % kRefused] = {*key, why};
}

constexpr const char *kRefusedNoRoom =
    "traffic for it came before this query while too many relations waited for their queries, "
    "and was refused";
constexpr const char *kRefusedUnclaimed =
    "what other nodes sent for it waited longer than the bound for this query to come, and was "
    "dropped";

// Why a query of this node may not take the relation (refused traffic), or null; the note goes.
const char *forget_refused(const vxlmqxq_qdm_key *key) {
  Refused *r = find_refused(key);
  if (r == nullptr) return nullptr;
  const char *why = r->why;
  memset(r, 0xFF, sizeof(*r));
  return why;
}

// Queries that other nodes withdrew while this node did not run them, by the relation key with
// relation 0. What a node sent here before its withdrawal came is of the withdrawn run; what it
// sends after may be that run's last packets (its tasks stop after it withdraws) or a later query
// of the same id and host, which this node cannot tell apart. So while no query of the id runs
// here, such traffic is dropped, and the next query of the id here is refused every network
// relation (ERROR) rather than answer without it or with rows of the withdrawn run. An entry
// made before a withdrawal goes once every node that sent to it has withdrawn; one that also
// holds another node's traffic is refused to the query that takes it. A withdrawal from a node
// that refused the query, which sends nothing of it, is of the run still to come here (that
// node answered its host, and every other node answers after the withdrawal): that query is
// refused every network relation too, as it would wait for ever for that node's rows. A note
// goes when the query that took it has gone. The query-data actor's alone.
constexpr ub4 kWithdrawn = 16;
constexpr ub4 kWithdrawnNodes = 16;
struct Withdrawn {
  vxlmqxq_qdm_key key;
  ub8 conns[kWithdrawnNodes];  // the connections the withdrawals came on
  ub4 n_conns;
  bool dropped;            // traffic dropped, or more withdrawing nodes than kept
  bool refused;            // a withdrawing node refused the query
  vxlmrtsa_id_t taken_by;  // the job of the query here that took the note
};
Withdrawn withdrawn[kWithdrawn];
ub4 n_withdrawn = 0;

Withdrawn *find_withdrawn(const vxlmqxq_qdm_key *key) {
  if (n_withdrawn == 0) return nullptr;
  vxlmqxq_qdm_key q = *key;
  q.oid_vxlmqxq_qdm_key = 0;
  for (ub4 i = 0; i < n_withdrawn && i < kWithdrawn; ++i)
    if (memcmp(&withdrawn[i].key, &q, sizeof(q)) == 0) return &withdrawn[i];
  return nullptr;
}

bool withdrew(const Withdrawn *w, ub8 conn) {
  for (ub4 i = 0; i < w->n_conns; ++i)
    if (w->conns[i] == conn) return true;
  return false;
}

// The stray entry pl holds traffic of a node whose withdrawal came (all: of such nodes only).
bool holds_withdrawn(const Withdrawn *w, const vxlmqxq_qdm_pl *pl, bool all) {
  if (pl->from_many_vxlmqxq_qdm_pl) return !all;
  ub4 n = 0;
  for (ub4 i = 0; i < pl->n_from_vxlmqxq_qdm_pl; ++i) n += withdrew(w, pl->from_vxlmqxq_qdm_pl[i]);
  return all ? n > 0 && n == pl->n_from_vxlmqxq_qdm_pl : n > 0;
}

// Whether traffic from the network for key, on connection conn, is dropped as a withdrawn
// node's (and the note marked so).
bool drop_withdrawn(const vxlmqxq_qdm_key *key, ub8 conn) {
  Withdrawn *w = find_withdrawn(key);
  if (w == nullptr) return false;
  vxlmrtsa_id_t actor = 0;
  const bool running = vxlmqxc_query_actor_by_rqid(&key->rqid_vxlmqxq_qdm_key, VXLMQXC_ANY_HOST,
                                                   &key->fg_vxlmqxq_qdm_key, &actor);
  if (w->taken_by != 0 && (!running || actor != w->taken_by)) {
    memset(w, 0xFF, sizeof(*w));
    return false;
  }
  if (running || !withdrew(w, conn)) return false;
  w->dropped = true;
  vxlglog_log_limited(
      VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, conn,
      "Query data for relation %u of query %llu dropped: it came after the "
      "sending node withdrew the query, which this node does not run",
      key->oid_vxlmqxq_qdm_key,
      static_cast<unsigned long long>(key->rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t));
  return true;
}

// The error line of a relation this node's query may not take, and why.
void log_relation_refused(const vxlmqxq_qdm_key *key, const char *why) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Relation %u of query %llu refused: %s",
              key->oid_vxlmqxq_qdm_key,
              static_cast<unsigned long long>(key->rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t), why);
}

// Whether job, a query of this node, may take the network relation of key (pl: its entry, null
// when it has none); logged when not.
bool may_take(const vxlmqxq_qdm_key *key, const vxlmqxq_qdm_pl *pl, vxlmrtsa_id_t job) {
  Withdrawn *w = find_withdrawn(key);
  if (w == nullptr) return true;
  if (w->taken_by != 0 && w->taken_by != job) {
    // One query of an id and host runs at a time: the one that took it has gone.
    memset(w, 0xFF, sizeof(*w));
    return true;
  }
  w->taken_by = job;
  const bool mixed = pl != nullptr && pl->counted_vxlmqxq_qdm_pl && holds_withdrawn(w, pl, false);
  if (!w->dropped && !mixed && !w->refused) return true;
  log_relation_refused(key,
                       w->refused && !w->dropped && !mixed
                           ? "another node refused this run of that id and sends nothing of it"
                           : "another node withdrew an earlier run of that id while this node "
                             "did not run it, and what it sent cannot be told from this run's");
  return false;
}

// A stray entry got traffic on connection conn.
void note_sender(vxlmqxq_qdm_pl *pl, ub8 conn) {
  if (!pl->counted_vxlmqxq_qdm_pl || pl->from_many_vxlmqxq_qdm_pl) return;
  for (ub4 i = 0; i < pl->n_from_vxlmqxq_qdm_pl; ++i)
    if (pl->from_vxlmqxq_qdm_pl[i] == conn) return;
  if (pl->n_from_vxlmqxq_qdm_pl == VXLMQXQ_QDM_STRAY_SENDERS)
    pl->from_many_vxlmqxq_qdm_pl = true;
  else
    pl->from_vxlmqxq_qdm_pl[pl->n_from_vxlmqxq_qdm_pl++] = conn;
}

// Frees an entry taken out of the map with what it holds: its receiver's job context and, when
// no query will free it, its relation. self 0: no actor runs any more (module shut-down), so the
// relation is destroyed here rather than handed to its owner core's cleanup actor.
void free_entry(vxlmutm_pair p, vxlmrtsa_id_t self) {
  auto *pl = static_cast<vxlmqxq_qdm_pl *>(p.pay_vxlmutm_pair);
  const auto *key = static_cast<const vxlmqxq_qdm_key *>(p.key_vxlmutm_pair);
  if (key != nullptr && key->pad_vxlmqxq_qdm_key != 0 && set_aside_live > 0) --set_aside_live;
  if (pl != nullptr) {
    if (pl->counted_vxlmqxq_qdm_pl && stray_entries > 0) --stray_entries;
    if (!pl->taken_vxlmqxq_qdm_pl && untaken_entries > 0) --untaken_entries;
    vxlmdlj_ctx_des_t *d = pl->ld_ctx_vxlmqxq_qdm_pl;
    if (d != nullptr) {
      vxlmdlj_maps_destroy(d->maps_vxlmdlj_ctx_des);
      d->maps_vxlmdlj_ctx_des = nullptr;
      vxlmdlj_ctx_des_destroy(d);
    }
    if (pl->rel_vxlmqxq_qdm_pl != nullptr && (self == 0 || pl->free_rel_vxlmqxq_qdm_pl)) {
      if (self == 0)
        vxlmdlq_rel_destroy(pl->rel_vxlmqxq_qdm_pl);
      else
        vxlmqxq_hand_to_cleanup(self, pl->rel_vxlmqxq_qdm_pl);
    }
  }
  vxlmrtm_free(p.key_vxlmutm_pair);
  vxlmrtm_free(pl);
}

void remove_query_data_entry(vxlmrtsa_id_t self, vxlmutm_t *map, vxlmqxq_qdm_key *key) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "Query-data entry for relation %u of query %llu removed (host %#llx)",
              key->oid_vxlmqxq_qdm_key,
              static_cast<unsigned long long>(key->rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t),
              static_cast<unsigned long long>(key->fg_vxlmqxq_qdm_key));
  free_entry(vxlmutm_rem(map, key), self);
}

// Finds or creates the entry of key. from_network: traffic that may name a
// query this node does not run; such entries are bounded.
vxlmqxq_qdm_pl *find_or_create(vxlmutm_t *map, const vxlmqxq_qdm_key *key, ub2 dop,
                               vxlmrtsa_id_t self, bool from_network, ub8 conn) {
  if (from_network && drop_withdrawn(key, conn)) return nullptr;
  vxlmutm_pair p = vxlmutm_get(map, const_cast<vxlmqxq_qdm_key *>(key));
  if (p.pay_vxlmutm_pair != nullptr) {
    auto *pl = static_cast<vxlmqxq_qdm_pl *>(p.pay_vxlmutm_pair);
    // Ending for a withdrawal: what still comes for it is the next run's, and is lost.
    if (pl->withdrawn_vxlmqxq_qdm_pl) {
      if (Withdrawn *w = find_withdrawn(key); w != nullptr) w->dropped = true;
      return nullptr;
    }
    if (from_network) note_sender(pl, conn);
    return pl;
  }
  bool counted = false;
  if (!from_network) {
    const char *was_refused = forget_refused(key);
    const char *unfinished = forget_finished(key);
    if (was_refused != nullptr || unfinished != nullptr) {
      log_relation_refused(key, was_refused != nullptr ? was_refused : unfinished);
      return nullptr;
    }
  }
  if (from_network && find_refused(key) != nullptr) {
    vxlglog_log_limited(
        VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, 0,
        "Query data for relation %u of query %llu dropped: earlier traffic for it was refused",
        key->oid_vxlmqxq_qdm_key,
        static_cast<unsigned long long>(key->rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t));
    return nullptr;
  }
  vxlmrtsa_id_t after = 0;
  if (Finished *f = from_network ? find_finished(key) : nullptr;
      f != nullptr && drop_finished(f, &after)) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
                "Query data for relation %u of finished query %llu dropped",
                key->oid_vxlmqxq_qdm_key,
                static_cast<unsigned long long>(key->rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t));
    return nullptr;
  }
  vxlmrtsa_id_t actor = 0;
  const bool registered =
      from_network && vxlmqxc_query_actor_by_rqid(&key->rqid_vxlmqxq_qdm_key, VXLMQXC_ANY_HOST,
                                                  &key->fg_vxlmqxq_qdm_key, &actor);
  // The query that ended the relation's last run is no query for this traffic.
  if (from_network && (!registered || actor == after)) {
    if (stray_entries >= VXLMQXQ_QDM_MAX_STRAY_ENTRIES) {
      vxlglog_log_limited(
          VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
          "Query data for relation %u of unknown query %llu refused: %u entries wait for their "
          "queries",
          key->oid_vxlmqxq_qdm_key,
          static_cast<unsigned long long>(key->rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t),
          stray_entries.load());
      note_refused(key, kRefusedNoRoom);
      return nullptr;
    }
    counted = true;
  }
  auto *k = static_cast<vxlmqxq_qdm_key *>(vxlmrtm_malloc(sizeof(vxlmqxq_qdm_key)));
  auto *pl = static_cast<vxlmqxq_qdm_pl *>(vxlmrtm_calloc(1, sizeof(vxlmqxq_qdm_pl)));
  if (k == nullptr || pl == nullptr) {
    vxlmrtm_free(k);
    vxlmrtm_free(pl);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "No memory for the query-data entry of relation %u", key->oid_vxlmqxq_qdm_key);
    return nullptr;
  }
  memcpy(k, key, sizeof(*k));
  if (vxlmdlj_des_start(&pl->ld_ctx_vxlmqxq_qdm_pl, k, key->oid_vxlmqxq_qdm_key,
                        INTERMEDIATE_VXLODL_POOL, DES_LD_VXLMDLJ_TYPE,
                        static_cast<vxlodl_load_type>(0), self, nullptr) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Receiving relation %u could not be created",
                key->oid_vxlmqxq_qdm_key);
    vxlmrtm_free(k);
    vxlmrtm_free(pl);
    return nullptr;
  }
  pl->sdop_vxlmqxq_qdm_pl = dop;
  pl->last_ns_vxlmqxq_qdm_pl = vxlmrtt_get_ns();
  pl->rel_vxlmqxq_qdm_pl = pl->ld_ctx_vxlmqxq_qdm_pl->rel_vxlmdlj_ctx_des;
  pl->counted_vxlmqxq_qdm_pl = counted;
  pl->after_vxlmqxq_qdm_pl = after;
  note_sender(pl, conn);
  vxlmutm_pair orig;
  if (vxlmutm_put(&orig, map, {k, pl}) != OK_VXLOCOT_RET) {
    // The job runs on without an entry: end it at once so that it reports.
    vxlmdlj_des_end(pl->ld_ctx_vxlmqxq_qdm_pl, self);
    vxlmrtm_free(pl);
    return nullptr;
  }
  if (counted) ++stray_entries;
  ++untaken_entries;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "Query-data entry for relation %u of query %llu created: receiving relation %p, "
              "host %#llx",
              key->oid_vxlmqxq_qdm_key,
              static_cast<unsigned long long>(key->rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t),
              static_cast<void *>(pl->rel_vxlmqxq_qdm_pl),
              static_cast<unsigned long long>(key->fg_vxlmqxq_qdm_key));
  return pl;
}

// The relation of pl has arrived whole or not at all: its waiting query resumes, or, when a
// packet of it was refused, hears that its input is lost.
void exec_resume(vxlmrtsa_id_t self, const vxlmqxq_qdm_pl *pl, const vxlmqxq_qdm_key *key) {
  const vxlmrtsa_id_t to = pl->qjob_act_vxlmqxq_qdm_pl;
  if (to == 0) return;
  const auto qid = static_cast<unsigned long long>(key->rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t);
  vxlmrtsa_msg_t m;
  if (pl->lost_vxlmqxq_qdm_pl) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Relation %u of query %llu arrived without a packet it was sent (%u data packets)",
                key->oid_vxlmqxq_qdm_key, qid, pl->data_cnt_vxlmqxq_qdm_pl);
    vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_NW_INPUT_LOST,
                      reinterpret_cast<void *>(static_cast<uintptr_t>(key->oid_vxlmqxq_qdm_key)),
                      nullptr, nullptr);
  } else {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "EXEC_RESUME for relation %u of query %llu",
                key->oid_vxlmqxq_qdm_key, qid);
    vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_EXEC_RESUME, nullptr, nullptr, nullptr);
  }
  vxlmrtsa_msg_send(self, to, &m);
}

// The deserializer of an entry has ended: its job is over.
void job_finished(vxlmutm_t *map, vxlmqxq_qdm_key *key, vxlmqxq_qdm_pl *pl, vxlmrtsa_id_t self) {
  vxlmdlj_ctx_des_t *d = pl->ld_ctx_vxlmqxq_qdm_pl;
  if (vxlmdlj_des_failed(d)) pl->lost_vxlmqxq_qdm_pl = true;
  pl->ld_done_vxlmqxq_qdm_pl = true;
  if (pl->qry_waiting_vxlmqxq_qdm_pl) exec_resume(self, pl, key);
  vxlmdlj_maps_destroy(d->maps_vxlmdlj_ctx_des);
  d->maps_vxlmdlj_ctx_des = nullptr;
  vxlmdlj_ctx_des_destroy(d);
  pl->ld_ctx_vxlmqxq_qdm_pl = nullptr;
  if (pl->free_rel_vxlmqxq_qdm_pl && pl->rel_vxlmqxq_qdm_pl != nullptr) {
    vxlmqxq_hand_to_cleanup(self, pl->rel_vxlmqxq_qdm_pl);
    pl->rel_vxlmqxq_qdm_pl = nullptr;
  }
  if (pl->can_delete_vxlmqxq_qdm_pl)
    remove_query_data_entry(self, map, key);
  else
    pl->can_delete_vxlmqxq_qdm_pl = true;
}

// Ends the receiver of pl, once. A deserializer the end cannot reach never reports: the job is
// failed by the end (the relation lacks what that one held, so its query hears its input is lost)
// and its report counted here, so the job still finishes. True when it finished here: the entry
// may be gone then.
bool end_receiver(vxlmrtsa_id_t self, vxlmutm_t *map, vxlmqxq_qdm_key *key, vxlmqxq_qdm_pl *pl) {
  vxlmdlj_ctx_des_t *d = pl->ld_ctx_vxlmqxq_qdm_pl;
  d->ended_vxlmdlj_ctx_des = TRUE;
  const ub4 unreached = vxlmdlj_des_end(d, self);
  boolean done = FALSE;
  for (ub4 i = 0; i < unreached && done == FALSE; i++)
    vxlmdlj_msg_workdone(&done, &d->head_vxlmdlj_ctx_des);
  if (done == FALSE) return false;
  job_finished(map, key, pl, self);
  return true;
}

// A peer's end of a relation: the receiver ends once every sender's end arrived.
void on_end_rel(vxlmrtsa_id_t self, vxlmutm_t *map, vxlmqxq_qdm_key &key, const vxloqxq_qdnhdr *h,
                bool from_network, ub8 conn) {
  vxlmqxq_qdm_pl *pl = find_or_create(map, &key, h->dop_vxloqxq_qdnhdr, self, from_network, conn);
  if (pl != nullptr) {
    if (pl->ld_ctx_vxlmqxq_qdm_pl == nullptr ||
        pl->end_cnt_vxlmqxq_qdm_pl >= pl->sdop_vxlmqxq_qdm_pl) {
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
                          "END_REL for relation %u after its end dropped", key.oid_vxlmqxq_qdm_key);
    } else {
      ++pl->end_cnt_vxlmqxq_qdm_pl;
      pl->last_ns_vxlmqxq_qdm_pl = vxlmrtt_get_ns();
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, " Qry Data Actor received end cmd");
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "\tqid=%llu fr=%d oid=%u end_cnt = %d",
                  static_cast<unsigned long long>(key.rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t),
                  key.rqid_vxlmqxq_qdm_key.fr_vxloqxq_rqid_t, key.oid_vxlmqxq_qdm_key,
                  pl->end_cnt_vxlmqxq_qdm_pl);
      if (pl->end_cnt_vxlmqxq_qdm_pl == pl->sdop_vxlmqxq_qdm_pl) end_receiver(self, map, &key, pl);
    }
  }
}

// A data packet of a network relation, checked and handed to its receiver, which then owns the
// message's payload.
void on_data_pkt(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, vxlmutm_t *map, vxlmqxq_qdm_key &key,
                 const vxloqxq_qdnhdr *h, bool from_network, size_t len) {
  vxlmqxq_qdm_pl *pl =
      find_or_create(map, &key, h->dop_vxloqxq_qdnhdr, self, from_network, msg->conn_vxlmrtsa_msg);
  void *body = reinterpret_cast<ub1 *>(const_cast<vxloqxq_qdnhdr *>(h)) + VXLOQXQ_QDNHDR_SIZE;
  const size_t blen = len - VXLOQXQ_QDNHDR_SIZE;
  vxlocot_size_t pckt_len = 0, ncnk_off = 0;
  if (pl == nullptr || pl->ld_ctx_vxlmqxq_qdm_pl == nullptr ||
      pl->ld_ctx_vxlmqxq_qdm_pl->ended_vxlmdlj_ctx_des) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
                        "Data packet for relation %u refused: its receiver has ended",
                        key.oid_vxlmqxq_qdm_key);
    vxlmrtsa_msg_free_pay(msg);
    return;
  }
  if (vxlodl_npacket_check(body, blen, &pckt_len, &ncnk_off) != OK_VXLOCOT_RET) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
                        "Data packet for relation %u refused: not a valid packet",
                        key.oid_vxlmqxq_qdm_key);
    pl->lost_vxlmqxq_qdm_pl = true;
    vxlmrtsa_msg_free_pay(msg);
    return;
  }
  ++pl->data_cnt_vxlmqxq_qdm_pl;
  pl->last_ns_vxlmqxq_qdm_pl = vxlmrtt_get_ns();
  msg->pay_vxlmrtsa_msg = body;
  msg->len_vxlmrtsa_msg = static_cast<ub4>(pckt_len);
  if (vxlmdlj_des_rcv(pl->ld_ctx_vxlmqxq_qdm_pl, msg, self) != OK_VXLOCOT_RET) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
                        "Data packet for relation %u refused: its receiver cannot be reached",
                        key.oid_vxlmqxq_qdm_key);
    pl->lost_vxlmqxq_qdm_pl = true;
    vxlmrtsa_msg_free_pay(msg);
  }
}

// The entry of key, whose query is done with it while its receiver still runs, leaves the key
// for a later run of the query id from the same host: that run would otherwise take the old
// run's relation, which the receiver's end frees under it. The entry is kept under a key of its
// own until its job reports. Left in place (logged) when no memory for the new key.
void set_aside(vxlmutm_t *map, const vxlmqxq_qdm_key &key, vxlmqxq_qdm_pl *pl) {
  auto *k = static_cast<vxlmqxq_qdm_key *>(vxlmrtm_malloc(sizeof(vxlmqxq_qdm_key)));
  vxlmutm_pair orig;
  if (k != nullptr) {
    *k = key;
    if (++n_set_aside == 0) n_set_aside = 1;
    k->pad_vxlmqxq_qdm_key = n_set_aside;
  }
  if (k == nullptr || vxlmutm_put(&orig, map, {k, pl}) != OK_VXLOCOT_RET) {
    vxlmrtm_free(k);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "No memory to set relation %u of query %llu aside: a run of that id from the same "
                "host before its receiver ends is refused it",
                key.oid_vxlmqxq_qdm_key,
                static_cast<unsigned long long>(key.rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t));
    pl->withdrawn_vxlmqxq_qdm_pl = true;
    return;
  }
  ++set_aside_live;
  vxlmutm_pair was = vxlmutm_rem(map, const_cast<vxlmqxq_qdm_key *>(&key));
  // The job reports under the key it was given.
  pl->ld_ctx_vxlmqxq_qdm_pl->head_vxlmdlj_ctx_des.job_id_vxlmdlj_ctx_t = k;
  vxlmrtm_free(was.key_vxlmutm_pair);
}

// The set-aside entry whose receiving relation is rel, or null.
vxlmqxq_qdm_pl *set_aside_of(vxlmutm_t *map, const vxlmdl_rel *rel) {
  vxlmutm_iter it;
  if (set_aside_live == 0 || vxlmutm_iter_init(&it, map) != OK_VXLOCOT_RET) return nullptr;
  for (vxlmutm_pair p = vxlmutm_get_next(&it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_get_next(&it)) {
    const auto *k = static_cast<const vxlmqxq_qdm_key *>(p.key_vxlmutm_pair);
    auto *pl = static_cast<vxlmqxq_qdm_pl *>(p.pay_vxlmutm_pair);
    if (k->pad_vxlmqxq_qdm_key != 0 && pl != nullptr && pl->rel_vxlmqxq_qdm_pl == rel) return pl;
  }
  return nullptr;
}

// The query is done with the relation: the entry goes when its receiver is done too, and with it
// the relation when the query holds none (its set-up did not get to it), for then no FREE_REL
// follows.
void delete_entry(vxlmrtsa_id_t self, vxlmutm_t *map, vxlmqxq_qdm_key &key, vxlmqxq_qdm_pl *pl,
                  ub1 owns) {
  if (owns == VXLMQXQ_QDM_ENTRY_FREES_REL) pl->free_rel_vxlmqxq_qdm_pl = true;
  if (pl->can_delete_vxlmqxq_qdm_pl) {
    remove_query_data_entry(self, map, &key);
    return;
  }
  pl->can_delete_vxlmqxq_qdm_pl = true;
  // Its query is gone: nobody to resume.
  pl->qry_waiting_vxlmqxq_qdm_pl = false;
  pl->qjob_act_vxlmqxq_qdm_pl = 0;
  // A query that ends before its input did (an abort) ends the receiver
  // too, so that its job reports and the entry goes.
  if (pl->ld_ctx_vxlmqxq_qdm_pl != nullptr && !pl->ld_ctx_vxlmqxq_qdm_pl->ended_vxlmdlj_ctx_des &&
      end_receiver(self, map, &key, pl))
    return;
  if (pl->ld_ctx_vxlmqxq_qdm_pl != nullptr) set_aside(map, key, pl);
}

// The keys of the map's entries that pick(key, payload) chooses, at most
// VXLMQXQ_QDM_MAX_STRAY_ENTRIES of them, into gone and their count into *n; the caller removes
// them after the walk, which a removal would upset. False when the map cannot be walked.
template <class Pick>
bool pick_entries(vxlmutm_t *map, vxlmqxq_qdm_key *gone, ub4 *n, Pick pick) {
  vxlmutm_iter it;
  if (vxlmutm_iter_init(&it, map) != OK_VXLOCOT_RET) return false;
  for (vxlmutm_pair p = vxlmutm_get_next(&it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_get_next(&it)) {
    const auto *k = static_cast<const vxlmqxq_qdm_key *>(p.key_vxlmutm_pair);
    const auto *pl = static_cast<const vxlmqxq_qdm_pl *>(p.pay_vxlmutm_pair);
    if (pl != nullptr && *n < VXLMQXQ_QDM_MAX_STRAY_ENTRIES && pick(*k, *pl)) gone[(*n)++] = *k;
  }
  return true;
}

// An entry made by traffic for a query this node does not run ends before that query came (its
// senders withdrew it or were fenced off, or it waited past the bound), or one its query never
// took ends with that query: it takes nothing more, and goes with its relation once its receiver
// is done. Every such end comes here.
void drop_stray(vxlmrtsa_id_t self, vxlmutm_t *map, vxlmqxq_qdm_key &key, vxlmqxq_qdm_pl *pl,
                const char *why) {
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, "Relation %u of query %llu dropped: %s",
              key.oid_vxlmqxq_qdm_key,
              static_cast<unsigned long long>(key.rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t), why);
  pl->withdrawn_vxlmqxq_qdm_pl = true;
  delete_entry(self, map, key, pl, VXLMQXQ_QDM_ENTRY_FREES_REL);
}

void on_delete_entry(vxlmrtsa_id_t self, vxlmutm_t *map, vxlmqxq_qdm_key &key,
                     const vxloqxq_qdnhdr *h, size_t len, vxlmrtsa_id_t sender) {
  auto *pl = static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(map, &key).pay_vxlmutm_pair);
  const auto *tail = reinterpret_cast<const ub1 *>(h) + VXLOQXQ_QDNHDR_SIZE;
  const bool withdrawn =
      len > VXLOQXQ_QDNHDR_SIZE + 1 && tail[1] == VXLMQXQ_QDM_WITHDRAWN_ELSEWHERE;
  note_finished(&key, pl, sender, withdrawn);
  if (pl == nullptr) return;
  ub1 owns = VXLMQXQ_QDM_QUERY_FREES_REL;
  if (len > VXLOQXQ_QDNHDR_SIZE) owns = tail[0];
  delete_entry(self, map, key, pl, owns);
}

// Another node withdrew the query of key (relation 0), which this node did not run when the
// withdrawal came, on connection conn: the entries that hold only what withdrawn nodes sent
// before their withdrawal go with their relations, and the query's note keeps the rest apart.
// refused: the withdrawing node refused the query.
void on_withdrawn(vxlmrtsa_id_t self, vxlmutm_t *map, const vxlmqxq_qdm_key &key, ub8 conn,
                  bool refused) {
  Withdrawn *w = find_withdrawn(&key);
  if (w != nullptr && w->taken_by != 0) {
    // The query that took it has gone: this withdrawal is of a later run.
    vxlmrtsa_id_t actor = 0;
    if (!vxlmqxc_query_actor_by_rqid(&key.rqid_vxlmqxq_qdm_key, VXLMQXC_ANY_HOST,
                                     &key.fg_vxlmqxq_qdm_key, &actor) ||
        actor != w->taken_by) {
      *w = {};
      w->key = key;
    }
  }
  if (w == nullptr) {
    w = &withdrawn[n_withdrawn % kWithdrawn];
    *w = {};
    w->key = key;
    ++n_withdrawn;
  }
  if (refused) w->refused = true;
  if (!withdrew(w, conn)) {
    if (w->n_conns == kWithdrawnNodes)
      w->dropped = true;
    else
      w->conns[w->n_conns++] = conn;
  }
  vxlmqxq_qdm_key gone[VXLMQXQ_QDM_MAX_STRAY_ENTRIES];
  ub4 n = 0;
  if (!pick_entries(map, gone, &n, [w](const vxlmqxq_qdm_key &k, const vxlmqxq_qdm_pl &pl) {
        return pl.counted_vxlmqxq_qdm_pl && !pl.withdrawn_vxlmqxq_qdm_pl &&
               find_withdrawn(&k) == w && holds_withdrawn(w, &pl, true);
      }))
    return;
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
              "Query %llu withdrawn by another node while this node does not run it: %u "
              "relations it sent here dropped",
              static_cast<unsigned long long>(key.rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t), n);
  for (ub4 i = 0; i < n; ++i) {
    auto *pl = static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(map, &gone[i]).pay_vxlmutm_pair);
    drop_stray(self, map, gone[i], pl,
               "the nodes that sent it withdrew the query, which this node does not run");
  }
}

// The query of key (relation 0) ends on this node, behind its DELETE_ENTRYs. Other nodes' traffic
// for a relation of that id and host that it never took (it ended before its set-up got there,
// or its plan here reads no such relation) made an entry that nobody ends or frees, and that a
// later run of the id would read as its own: each such entry goes with its relation. What comes
// for the relation after this waits for a later query as any early traffic does; so does what
// came for it before, once every sender had ended the relation here (the entry's after is job).
void on_query_ended(vxlmrtsa_id_t self, vxlmutm_t *map, const vxlmqxq_qdm_key &key,
                    vxlmrtsa_id_t job) {
  vxlmqxq_qdm_key gone[VXLMQXQ_QDM_MAX_STRAY_ENTRIES];
  ub4 n = 0;
  if (!pick_entries(map, gone, &n, [&key, job](const vxlmqxq_qdm_key &k, const vxlmqxq_qdm_pl &pl) {
        vxlmqxq_qdm_key query = k;
        query.oid_vxlmqxq_qdm_key = 0;
        return !pl.taken_vxlmqxq_qdm_pl && !pl.withdrawn_vxlmqxq_qdm_pl &&
               pl.after_vxlmqxq_qdm_pl != job && memcmp(&query, &key, sizeof(query)) == 0;
      }))
    return;
  for (ub4 i = 0; i < n; ++i) {
    auto *pl = static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(map, &gone[i]).pay_vxlmutm_pair);
    if (pl == nullptr) continue;
    drop_stray(self, map, gone[i], pl, "its query ended on this node without taking it");
  }
}

// Peers were fenced off: what they sent for queries this node had not started is dropped as if
// they had withdrawn those queries, so that a later query of the id here, which no longer runs
// on them, does not take their rows for its own.
void on_peers_fenced(vxlmrtsa_id_t self, vxlmutm_t *map) {
  struct Gone {
    vxlmqxq_qdm_key key;
    ub8 conn;
  };
  static Gone gone[VXLMQXQ_QDM_MAX_STRAY_ENTRIES];  // the query-data actor's alone
  ub4 n = 0;
  vxlmutm_iter it;
  if (vxlmutm_iter_init(&it, map) != OK_VXLOCOT_RET) return;
  for (vxlmutm_pair p = vxlmutm_get_next(&it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_get_next(&it)) {
    const auto *pl = static_cast<const vxlmqxq_qdm_pl *>(p.pay_vxlmutm_pair);
    if (pl == nullptr || !pl->counted_vxlmqxq_qdm_pl || pl->withdrawn_vxlmqxq_qdm_pl) continue;
    for (ub4 i = 0; i < pl->n_from_vxlmqxq_qdm_pl && n < VXLMQXQ_QDM_MAX_STRAY_ENTRIES; ++i) {
      const ub8 conn = pl->from_vxlmqxq_qdm_pl[i];
      if (!vxlcrt_conn_fenced(conn)) continue;
      vxlmqxq_qdm_key q = *static_cast<const vxlmqxq_qdm_key *>(p.key_vxlmutm_pair);
      q.oid_vxlmqxq_qdm_key = 0;
      bool seen = false;  // the query's other relations from the same peer
      for (ub4 j = 0; j < n && !seen; ++j)
        seen = gone[j].conn == conn && memcmp(&gone[j].key, &q, sizeof(q)) == 0;
      if (!seen) gone[n++] = {q, conn};
    }
  }
  // After the walk: on_withdrawn removes entries.
  for (ub4 i = 0; i < n; ++i) on_withdrawn(self, map, gone[i].key, gone[i].conn, false);
}

// The query is done with a relation it received: freed now, or by job_finished when packets may
// still be on their way to the receiver's deserializers, which append to it until they end.
void on_free_rel(vxlmrtsa_id_t self, vxlmutm_t *map, vxlmqxq_qdm_key &key, const vxloqxq_qdnhdr *h,
                 size_t len) {
  vxlmdl_rel *rel = nullptr;
  if (len < VXLOQXQ_QDNHDR_SIZE + sizeof(rel)) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "FREE_REL for relation %u without relation",
                key.oid_vxlmqxq_qdm_key);
    return;
  }
  memcpy(&rel, reinterpret_cast<const ub1 *>(h) + VXLOQXQ_QDNHDR_SIZE, sizeof(rel));
  if (rel == nullptr) return;
  // Taken: the message, freed next, no longer holds it (a local command, so its own buffer).
  memset(const_cast<ub1 *>(reinterpret_cast<const ub1 *>(h)) + VXLOQXQ_QDNHDR_SIZE, 0, sizeof(rel));
  auto *pl = static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(map, &key).pay_vxlmutm_pair);
  // The entry under the key may be a later run's, the query's own set aside.
  if (pl == nullptr || pl->rel_vxlmqxq_qdm_pl != rel)
    if (vxlmqxq_qdm_pl *aside = set_aside_of(map, rel); aside != nullptr) pl = aside;
  if (pl != nullptr && pl->ld_ctx_vxlmqxq_qdm_pl != nullptr && pl->rel_vxlmqxq_qdm_pl == rel) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "Relation %u of query %llu is freed when its receiver ends",
                key.oid_vxlmqxq_qdm_key,
                static_cast<unsigned long long>(key.rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t));
    pl->free_rel_vxlmqxq_qdm_pl = true;
    return;
  }
  if (pl != nullptr && pl->rel_vxlmqxq_qdm_pl == rel) pl->rel_vxlmqxq_qdm_pl = nullptr;
  vxlmqxq_hand_to_cleanup(self, rel);
}

// The query's job waits on the relation: resumed at once when it has all arrived.
void on_waiting(vxlmrtsa_id_t self, vxlmutm_t *map, vxlmqxq_qdm_key &key, vxlmrtsa_id_t sender) {
  auto *pl = static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(map, &key).pay_vxlmutm_pair);
  if (pl == nullptr) {
    // The query cannot get its input: it is aborted, not the node.
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Query waits on relation %u, which has no entry: aborting it",
                key.oid_vxlmqxq_qdm_key);
    vxlmqxq_t *q = vxlmqxc_lookup_by_actor(sender);
    if (q != nullptr) {
      q->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
      vxlmrtsa_msg_t m;
      vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_ABORT, nullptr, nullptr, nullptr);
      vxlmrtsa_msg_send(self, sender, &m);
    }
    return;
  }
  pl->qry_waiting_vxlmqxq_qdm_pl = true;
  pl->last_ns_vxlmqxq_qdm_pl = vxlmrtt_get_ns();
  if (pl->qjob_act_vxlmqxq_qdm_pl == 0) pl->qjob_act_vxlmqxq_qdm_pl = sender;
  if (pl->ld_done_vxlmqxq_qdm_pl) exec_resume(self, pl, &key);
}

// The job sets up a network relation: acknowledged with the receiving relation (null when the
// entry failed).
void on_setup_nw_rel(vxlmrtsa_id_t self, vxlmutm_t *map, vxlmqxq_qdm_key &key,
                     const vxloqxq_qdnhdr *h, vxlmrtsa_id_t sender) {
  vxlmqxq_qdm_pl *pl =
      may_take(&key, static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(map, &key).pay_vxlmutm_pair), sender)
          ? find_or_create(map, &key, h->dop_vxloqxq_qdnhdr, self, false, 0)
          : nullptr;
  if (pl != nullptr && !pl->taken_vxlmqxq_qdm_pl) {
    pl->taken_vxlmqxq_qdm_pl = true;
    if (untaken_entries > 0) --untaken_entries;
  }
  if (pl != nullptr && pl->counted_vxlmqxq_qdm_pl) {
    // Taken by a query of this node: no longer waiting for one, so neither a withdrawal nor a
    // fence-off of the nodes that sent it drops it (with the relation the query reads) any more;
    // the query's own end lets go of it.
    pl->counted_vxlmqxq_qdm_pl = false;
    if (stray_entries > 0) --stray_entries;
  }
  auto *ack = static_cast<ub1 *>(vxlmrtm_malloc(VXLOQXQ_QDNHDR_SIZE + sizeof(void *)));
  if (ack == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "No memory for the acknowledgement of relation %u", key.oid_vxlmqxq_qdm_key);
    return;
  }
  auto *ah = reinterpret_cast<vxloqxq_qdnhdr *>(ack);
  vxloqxq_qdnhdr_init(ah, &key.rqid_vxlmqxq_qdm_key, key.fg_vxlmqxq_qdm_key,
                      key.oid_vxlmqxq_qdm_key, h->dop_vxloqxq_qdnhdr,
                      VXLOQXQ_QDMSG_SETUP_NW_REL_ACK);
  // A failed entry is acknowledged without relation: the query refuses itself.
  vxlmdl_rel *rel = pl != nullptr ? pl->rel_vxlmqxq_qdm_pl : nullptr;
  vxlglog_log(
      VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
      "Network relation %u of query %llu acknowledged: receiving relation %p, %u data packets",
      key.oid_vxlmqxq_qdm_key,
      static_cast<unsigned long long>(key.rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t),
      static_cast<void *>(rel), pl != nullptr ? pl->data_cnt_vxlmqxq_qdm_pl : 0u);
  memcpy(ack + VXLOQXQ_QDNHDR_SIZE, &rel, sizeof(rel));
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_NOT_QDM, ack, vxlmrtsa_msg_free_payload, nullptr);
  if (vxlmrtsa_msg_send(self, sender, &m) != OK_VXLOCOT_RET) vxlmrtm_free(ack);
}

// A query waits for a relation of which nothing more arrives: a producing node that does not
// run the query (a plan sent to only some of its nodes) or never ends its relation would hold
// the query, its read epoch and its memory for ever. Past the bound since the wait began or the
// last packet or END_REL came, the query's job hears of it once and ends the query. Traffic for
// a query that does not come here (its host gave up, this node refused it), or that a query of
// its id took no part of before it left, would hold its rows (and a place among the entries that
// wait for their queries) for ever: past the same bound since it last got traffic, with no query
// of its id registered, such an entry goes, and the query, should it come, is refused the
// relation.
void on_clock(vxlmrtsa_id_t self, vxlmutm_t *map) {
  const ub4 bound_s = vxlgrt_get_nw_input_wait_s();
  if (bound_s == 0) return;
  const ub8 bound_ns = static_cast<ub8>(bound_s) * 1000000000ull;
  const ub8 now = vxlmrtt_get_ns();
  static vxlmqxq_qdm_key unclaimed[VXLMQXQ_QDM_MAX_STRAY_ENTRIES];  // the query-data actor's alone
  ub4 n_unclaimed = 0;
  vxlmutm_iter it;
  if (vxlmutm_iter_init(&it, map) != OK_VXLOCOT_RET) return;
  for (vxlmutm_pair p = vxlmutm_get_next(&it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_get_next(&it)) {
    auto *key = static_cast<vxlmqxq_qdm_key *>(p.key_vxlmutm_pair);
    auto *pl = static_cast<vxlmqxq_qdm_pl *>(p.pay_vxlmutm_pair);
    if (pl != nullptr && !pl->taken_vxlmqxq_qdm_pl && !pl->withdrawn_vxlmqxq_qdm_pl &&
        now - pl->last_ns_vxlmqxq_qdm_pl >= bound_ns &&
        n_unclaimed < VXLMQXQ_QDM_MAX_STRAY_ENTRIES &&
        vxlmqxc_lookup_by_rqid(&key->rqid_vxlmqxq_qdm_key, VXLMQXC_ANY_HOST,
                               &key->fg_vxlmqxq_qdm_key) == nullptr)
      unclaimed[n_unclaimed++] = *key;
    if (pl == nullptr || !pl->qry_waiting_vxlmqxq_qdm_pl || pl->late_vxlmqxq_qdm_pl ||
        pl->qjob_act_vxlmqxq_qdm_pl == 0 || pl->ld_ctx_vxlmqxq_qdm_pl == nullptr ||
        pl->ld_ctx_vxlmqxq_qdm_pl->ended_vxlmdlj_ctx_des ||
        now - pl->last_ns_vxlmqxq_qdm_pl < bound_ns)
      continue;
    pl->late_vxlmqxq_qdm_pl = true;
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Query %llu waited %u s for relation %u from other nodes with nothing arriving "
                "(%u of %u ends, %u data packets): the query ends",
                static_cast<unsigned long long>(key->rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t),
                bound_s, key->oid_vxlmqxq_qdm_key, pl->end_cnt_vxlmqxq_qdm_pl,
                pl->sdop_vxlmqxq_qdm_pl, pl->data_cnt_vxlmqxq_qdm_pl);
    vxlmrtsa_msg_t m;
    vxlmrtsa_msg_init(&m, VXLMQXQ_MSG_TYPE_NW_INPUT_LATE,
                      reinterpret_cast<void *>(static_cast<uintptr_t>(key->oid_vxlmqxq_qdm_key)),
                      nullptr, nullptr);
    vxlmrtsa_msg_send(self, pl->qjob_act_vxlmqxq_qdm_pl, &m);
  }
  // After the walk: dropping removes entries.
  for (ub4 i = 0; i < n_unclaimed; ++i) {
    auto *pl = static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(map, &unclaimed[i]).pay_vxlmutm_pair);
    if (pl == nullptr) continue;
    vxlglog_log(
        VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
        "Query %llu has not come within %u s of the last traffic other nodes sent for it",
        static_cast<unsigned long long>(unclaimed[i].rqid_vxlmqxq_qdm_key.qid_vxloqxq_rqid_t),
        bound_s);
    note_refused(&unclaimed[i], kRefusedUnclaimed);
    drop_stray(self, map, unclaimed[i], pl,
               "its query did not come within the bound, which this node does not run");
  }
}

void handle_header(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, const vxloqxq_qdnhdr *h,
                   bool from_network, size_t len) {
  vxlmutm_t *map = vxlmqxq_qdm_get_ctx();
  vxlmqxq_qdm_key key;
  memset(&key, 0, sizeof(key));
  vxloqxq_rqid_cpy(&key.rqid_vxlmqxq_qdm_key, &h->rqid_vxloqxq_qdnhdr);
  key.rqid_vxlmqxq_qdm_key.pad_vxloqxq_rqid_t = 0;
  key.oid_vxlmqxq_qdm_key = h->oid_vxloqxq_qdnhdr;
  key.fg_vxlmqxq_qdm_key = h->pid_vxloqxq_qdnhdr;
  const vxlmrtsa_id_t sender = vxlmrtsa_msg_get_sender(msg);
  const ub4 kind = h->type_vxloqxq_qdnhdr;
  // Peers may send only relation traffic; the rest are this node's own commands.
  if (from_network && kind != VXLOQXQ_QDMSG_END_REL_CMD && kind != VXLOQXQ_QDMSG_DATA_PKT) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, 0,
                        "Query-data message of kind %u from the network dropped", kind);
    vxlmrtsa_msg_free_pay(msg);
    return;
  }
  switch (kind) {
    case VXLOQXQ_QDMSG_END_REL_CMD:
      on_end_rel(self, map, key, h, from_network, msg->conn_vxlmrtsa_msg);
      break;
    case VXLOQXQ_QDMSG_DATA_PKT:
      on_data_pkt(self, msg, map, key, h, from_network, len);
      return;
    case VXLOQXQ_QDMSG_QSETUP_COMPLETE_CMD: {
      auto *pl = static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(map, &key).pay_vxlmutm_pair);
      if (pl != nullptr)
        pl->qjob_act_vxlmqxq_qdm_pl = sender;
      else
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "QSETUP_COMPLETE for relation %u without entry", key.oid_vxlmqxq_qdm_key);
      break;
    }
    case VXLOQXQ_QDMSG_DELETE_ENTRY_CMD:
      on_delete_entry(self, map, key, h, len, sender);
      break;
    case VXLOQXQ_QDMSG_QUERY_WAITING_ON_DATA:
      on_waiting(self, map, key, sender);
      break;
    case VXLOQXQ_QDMSG_SETUP_NW_REL:
      on_setup_nw_rel(self, map, key, h, sender);
      break;
    case VXLOQXQ_QDMSG_FREE_REL_CMD:
      on_free_rel(self, map, key, h, len);
      break;
    case VXLOQXQ_QDMSG_WITHDRAWN_CMD: {
      const bool refused = key.oid_vxlmqxq_qdm_key != 0;
      key.oid_vxlmqxq_qdm_key = 0;
      on_withdrawn(self, map, key, msg->conn_vxlmrtsa_msg, refused);
      break;
    }
    case VXLOQXQ_QDMSG_QUERY_ENDED_CMD:
      key.oid_vxlmqxq_qdm_key = 0;
      on_query_ended(self, map, key, sender);
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query-data message of kind %u dropped", kind);
      break;
  }
  vxlmrtsa_msg_free_pay(msg);
}

}  // namespace

ub4 vxlmqxq_qdm_waiting_entries() {
  return untaken_entries.load(std::memory_order_relaxed);
}

void vxlmqxq_qdm_release_entries(vxlmutm_t *map) {
  if (const ub4 left = vxlmqxq_free_left_rels(); left > 0)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "%u network relations freed at shut-down, their hand-off left unread", left);
  vxlmutm_iter it;
  if (map == nullptr || vxlmutm_iter_init(&it, map) != OK_VXLOCOT_RET) return;
  ub4 freed = 0;
  for (;;) {
    vxlmutm_pair p = vxlmutm_rem_next(&it);
    if (p.key_vxlmutm_pair == nullptr && p.pay_vxlmutm_pair == nullptr) break;
    free_entry(p, 0);
    ++freed;
  }
  stray_entries = 0;
  untaken_entries = 0;
  set_aside_live = 0;
  if (freed > 0)
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                "%u query-data entries freed at shut-down with their relations", freed);
}

vxlocot_ret_t vxlmqxq_qry_data_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  if (msg == nullptr) return OK_VXLOCOT_RET;
  const vxlmrtsa_msgt_t type = vxlmrtsa_msg_get_type(msg);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, " Query data actor received msg %d",
              static_cast<int>(type));
  vxlmutm_t *map = vxlmqxq_qdm_get_ctx();
  if (map == nullptr) {
    vxlmrtsa_msg_free_pay(msg);
  } else if (type == VXLMRT_MSG_TYPES_NW) {
    const vxloqxq_qdnhdr *h = vxlmqxq_qdm_check_frame(msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg);
    if (h == nullptr)
      vxlmrtsa_msg_free_pay(msg);
    else
      handle_header(self, msg, h, true, msg->len_vxlmrtsa_msg);
  } else if (type == VXLMQXQ_MSG_TYPE_NOT_QDM) {
    if (msg->pay_vxlmrtsa_msg == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Local query-data command without header dropped");
    } else {
      auto *h = static_cast<const vxloqxq_qdnhdr *>(msg->pay_vxlmrtsa_msg);
      // A local command is a header, and FREE_REL a pointer after it.
      handle_header(self, msg, h, false,
                    msg->len_vxlmrtsa_msg > VXLOQXQ_QDNHDR_SIZE ? msg->len_vxlmrtsa_msg
                                                                : VXLOQXQ_QDNHDR_SIZE);
    }
  } else if (type == VXLMQXQ_MSG_TYPE_CLOCK) {
    on_clock(self, map);
  } else if (type == VXLMQXQ_MSG_TYPE_NODES_DOWN) {
    on_peers_fenced(self, map);
  } else if (type == WORKDONE_VXLMDL_MSGT) {
    auto *jctx = static_cast<vxlmdlj_ctx_t *>(vxlmrtsa_msg_get_pay(msg));
    auto *key =
        jctx != nullptr ? static_cast<vxlmqxq_qdm_key *>(jctx->job_id_vxlmdlj_ctx_t) : nullptr;
    auto *pl = key != nullptr
                   ? static_cast<vxlmqxq_qdm_pl *>(vxlmutm_get(map, key).pay_vxlmutm_pair)
                   : nullptr;
    if (pl == nullptr || pl->ld_ctx_vxlmqxq_qdm_pl != reinterpret_cast<vxlmdlj_ctx_des_t *>(jctx)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Work-done for a query-data job without entry dropped");
    } else {
      boolean done = FALSE;
      vxlmdlj_msg_workdone(&done, jctx);
      if (done) job_finished(map, key, pl, self);
    }
  } else {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Query-data actor: message type 0x%x dropped",
                type);
    vxlmrtsa_msg_free_pay(msg);
  }
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}
