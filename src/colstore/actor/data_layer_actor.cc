#include "colstore/actor/data_layer_actor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "base/node_config.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/store/column_runs.h"
#include "colstore/versions/transaction_table.h"
#include "control/ha_module.h"
#include "control/network_send.h"
#include "runtime/panic.h"

namespace {

// Per connection, the most recent host destination a command of it gave: where refusals of
// commands that name no destination of their own (a re-encode) are answered. Kept per
// connection, since another host's destination would hear of a table it never sent; forgotten
// with the connection. Only the data-layer actor uses them.
std::map<ub8, vxlgrtnw_destaddr_t> conn_dest;
ub8 command_conn = 0;  // the connection of the message being served

// The connection of the message served while it lives: a held message served in another's turn
// has its own.
struct Serving {
  ub8 before;
  explicit Serving(const vxlmrtsa_msg_t *msg) : before(command_conn) {
    command_conn = msg->conn_vxlmrtsa_msg;
  }
  ~Serving() { command_conn = before; }
  Serving(const Serving &) = delete;
  Serving &operator=(const Serving &) = delete;
};

void remember_dest(const vxlgrtnw_destaddr_t *d) {
  if (d == nullptr) return;
  vxlgrtnw_cpy_destaddr(&conn_dest[command_conn], d);
}

// The destination the connection of msg last gave, else null.
vxlgrtnw_destaddr_t *dest_of_connection(const vxlmrtsa_msg_t *msg) {
  const auto it = conn_dest.find(msg->conn_vxlmrtsa_msg);
  return it == conn_dest.end() ? nullptr : &it->second;
}

vxlmdl_ctx *ctx() {
  return vxlmdl_ctx_get();
}

vxlocot_oid_t packet_oid(const void *pkt, vxlocot_size_t len) {
  if (pkt == nullptr || len < sizeof(vxlodl_nhdr)) return 0;
  vxlodl_nhdr h;
  memcpy(&h, pkt, sizeof(h));
  return h.oid_vxlodl_nhdr;
}

// Logs the refusal of a packet that belongs to no running load and releases
// it. Nothing is answered: a load is answered once, for its load begin, and
// there is no load here to answer for.
void refuse_msg(vxlmrtsa_msg_t *msg, const char *why) {
  vxlocot_oid_t oid = packet_oid(msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg);
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Load packet for rel %u refused: %s",
                      oid, why);
  vxlmrtsa_msg_free_pay(msg);
}

// TRUE when the message came on the connection the job began on. A packet of another
// connection (a second host loading the same table, whose own begin was refused) is no part of
// the job: it is refused and the job goes on untouched.
bool ours(const vxlmdlj_ctx_des_t *job, const vxlmrtsa_msg_t *msg) {
  return job->conn_vxlmdlj_ctx_des == msg->conn_vxlmrtsa_msg;
}

constexpr const char *kOtherConnection = "the load or append it names began on another connection";

vxlmdlj_ctx_des_t *find_job(vxlocot_txid_t txid, vxlocot_oid_t oid) {
  vxlodl_jid key;
  memset(&key, 0, sizeof(key));
  key.txid_job_vxlocot = txid;
  key.oid_job_vxlocot = oid;
  return static_cast<vxlmdlj_ctx_des_t *>(
      vxlmutm_get(ctx()->ld_ctxs_vxlmdl_ctx, &key).pay_vxlmutm_pair);
}

// The running load or append a refused packet names, read with bounds checks
// only: relation data belongs to transaction 0, a versioned packet to the
// transaction of its first change record when that lies inside the packet.
vxlmdlj_ctx_des_t *named_job(const void *pkt, vxlocot_size_t len) {
  if (pkt == nullptr || len < sizeof(vxlodl_nhdr)) return nullptr;
  const auto *p = static_cast<const ub1 *>(pkt);
  vxlodl_nhdr h;
  memcpy(&h, p, sizeof(h));
  vxlocot_txid_t txid = 0;
  if (h.type_vxlodl_nhdr == VER_VXLODL_NMSGT && len >= sizeof(vxlodl_nvhdr) + sizeof(ub4)) {
    ub4 off;
    memcpy(&off, p + offsetof(vxlodl_nvhdr, uu_vbs_off_ntrans_vxlodl_nvhdr), sizeof(off));
    if (off <= len && len - off >= sizeof(vxlodl_uu)) {
      vxlodl_uu uu;
      memcpy(&uu, p + off, sizeof(uu));
      if (uu.ntrans_vxlodl_uu != 0) txid = uu.txid_vxlodl_uu;
    }
  }
  return find_job(txid, h.oid_vxlodl_nhdr);
}

// The dictionary remap that finishes the load of table oid, or NULL.
vxlmdlj_ctx_ren_t *find_remap(vxlocot_oid_t oid) {
  vxlodl_jid key;
  memset(&key, 0, sizeof(key));
  key.oid_job_vxlocot = oid;
  return static_cast<vxlmdlj_ctx_ren_t *>(
      vxlmutm_get(ctx()->ren_ctxs_vxlmdl_ctx, &key).pay_vxlmutm_pair);
}

// Removes the job from the load-job map and frees its key.
void forget_job(vxlmdlj_ctx_t *head) {
  auto *key = static_cast<vxlodl_jid *>(head->job_id_vxlmdlj_ctx_t);
  if (key == nullptr) return;
  vxlmutm_rem(ctx()->ld_ctxs_vxlmdl_ctx, key);
  vxlmrtm_free(key);
  head->job_id_vxlmdlj_ctx_t = nullptr;
}

// Marks a load as failed: its end sends an abort and publishes nothing. Sequentially
// consistent, as an append's merge reads it after entering its epoch (merge_step) and an
// unload marks it before freeing the table.
void spoil(vxlmdlj_ctx_des_t *job) {
  __atomic_store_n(&job->failed_vxlmdlj_ctx_des, 1u, __ATOMIC_SEQ_CST);
}

// Sends the job's end to its actors, once. An actor it cannot reach never reports: the job is
// failed (what that actor held is lost) and its report counted here, so that the job still ends,
// through its one ending and with its one answer, once the others have reported. The job may be
// gone on return.
void end_job(vxlmdlj_ctx_des_t *job, vxlmrtsa_id_t self) {
  job->ended_vxlmdlj_ctx_des = TRUE;
  const ub4 unreached = vxlmdlj_des_end(job, self);
  for (ub4 i = 0; i < unreached; i++) vxlmdla_msg_workdone(&job->head_vxlmdlj_ctx_des, self);
}

// A refused packet of a running load or append takes it down with it: the
// job's end is answered with its one abort, never with an acknowledgement of
// data that did not arrive whole. The change-propagation job is not a load
// and has nothing to abort: its refused packets are only logged.
// Change processing of transaction table oid stops behind the change messages received before
// the one refused now, as for a message refused where it is applied: the host's next collection
// hears that its change was not applied.
void stop_changes_of(vxlocot_oid_t oid, vxlmrtsa_id_t self);

void refuse_for_job(vxlmrtsa_msg_t *msg, vxlmdlj_ctx_des_t *job, const char *why,
                    vxlmrtsa_id_t self) {
  if (job == ctx()->insert_vxlmdl_ctx) {
    const vxlocot_oid_t oid = packet_oid(msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg);
    refuse_msg(msg, why);
    stop_changes_of(oid, self);
    return;
  }
  spoil(job);
  vxlocot_oid_t oid = packet_oid(msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg);
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                      "Load packet for rel %u refused: %s; the load will abort", oid, why);
  vxlmrtsa_msg_free_pay(msg);
}

// A load begin the check refused is still a load begin: when its body is
// there to name the host, the host is answered with one abort.
void answer_bad_ldbgn(const void *pkt, vxlocot_size_t len) {
  vxlodl_nhdr h;
  memcpy(&h, pkt, sizeof(h));
  if (h.pckt_sz_vxlodl_nhdr != 0 && h.pckt_sz_vxlodl_nhdr < len) len = h.pckt_sz_vxlodl_nhdr;
  if (len < sizeof(vxlodl_cmd_ldbgn)) return;
  vxlodl_cmd_ldbgn cmd;
  memcpy(&cmd, pkt, sizeof(cmd));
  vxlgrtnw_destaddr_t *dest = nullptr;
  vxlmdla_populate_nwname(&cmd.nw_name_vxlodl_cmd_ldbgn, cmd.fg_id_vxlodl_cmd_ldbgn,
                          cmd.inst_id_vxlodl_cmd_ldbgn, &dest);
  if (dest != nullptr) vxlmdla_send_ack(dest, h.oid_vxlodl_nhdr, LDABT_VXLODL_NRSPT);
  vxlmrtm_free(dest);
}

// TRUE for a versioned packet of change type update: a change message, not part of a load.
bool is_change_packet(const void *pkt, vxlocot_size_t len) {
  ub4 chty = 0;
  if (len < offsetof(vxlodl_nvhdr, chty_vxlodl_nvhdr) + sizeof(chty)) return false;
  memcpy(&chty, static_cast<const ub1 *>(pkt) + offsetof(vxlodl_nvhdr, chty_vxlodl_nvhdr),
         sizeof(chty));
  return chty == update_vxlodl_change_type;
}

// A packet the check refused (it logged why): it fails the running load it
// names (refuse_for_job), a load begin is answered (answer_bad_ldbgn), a change
// message stops its table's change processing, and anything else is dropped.
void refuse_unchecked(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  const void *pkt = msg->pay_vxlmrtsa_msg;
  const vxlocot_size_t len = msg->len_vxlmrtsa_msg;
  vxlodl_nhdr h;
  if (pkt == nullptr || len < sizeof(h)) {
    refuse_msg(msg, "not a valid load packet");
    return;
  }
  memcpy(&h, pkt, sizeof(h));
  if (h.mag_vxlodl_nhdr == VXLODL_NMAGIC && h.ver_vxlodl_nhdr == VXLODL_NVER &&
      h.type_vxlodl_nhdr == CMD_VXLODL_NMSGT) {
    ub4 cmdt = 0;
    if (len >= sizeof(vxlodl_cmd)) {
      memcpy(&cmdt, static_cast<const ub1 *>(pkt) + offsetof(vxlodl_cmd, type_vxlodl_cmd),
             sizeof(cmdt));
    }
    if (cmdt == LDBGN_VXLODL_CMDT) answer_bad_ldbgn(pkt, len);
    refuse_msg(msg, "not a valid command");
    return;
  }
  if (h.mag_vxlodl_nhdr == VXLODL_NMAGIC && h.ver_vxlodl_nhdr == VXLODL_NVER &&
      h.type_vxlodl_nhdr == VER_VXLODL_NMSGT && is_change_packet(pkt, len)) {
    refuse_msg(msg, "not a valid change packet");
    stop_changes_of(h.oid_vxlodl_nhdr, self);
    return;
  }
  vxlmdlj_ctx_des_t *job = named_job(pkt, len);
  if (job != nullptr && !job->ended_vxlmdlj_ctx_des && ours(job, msg)) {
    refuse_for_job(msg, job, "not a valid load packet", self);
  } else {
    refuse_msg(msg, "not a valid load packet");
  }
}

void notify(vxlmrtsa_id_t self, vxlmrtsa_msgt_t type) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, type, nullptr, nullptr, nullptr);
  vxlmrtsa_notify(self, &m);
}

// Enters the finished relation in the relation table. An oid that got there
// meanwhile keeps its relation: the new one is destroyed and the load
// answered with an abort. Its columns are gathered first, while nothing reads it: a chunk that
// could not be moved stays readable in its packet.
bool publish_table(vxlmdl_rel *rel, vxlgrtnw_destaddr_t *dest, vxlmrtsa_id_t self) {
  (void)vxlmdl_rel_gather_columns(rel);
  if (rel->pool_vxlmdl_rel == TRANS_VXLODL_POOL &&
      vxlmdla_update_tracker(rel, self) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Update units of table (oid: %u) cannot be registered", rel->oid_vxlmdl_rel);
    if (dest != nullptr) vxlmdla_send_ack(dest, rel->oid_vxlmdl_rel, LDABT_VXLODL_NRSPT);
    vxlmdlq_rel_destroy(rel);
    return false;
  }
  vxlocot_ret_t rc = vxlmdl_rt_put_rel(vxlmdl_ctx_get_rt(), rel);
  if (rc == OK_VXLOCOT_RET) return true;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Relation %u could not be published (status %d)",
              rel->oid_vxlmdl_rel, static_cast<int>(rc));
  if (dest != nullptr) vxlmdla_send_ack(dest, rel->oid_vxlmdl_rel, LDABT_VXLODL_NRSPT);
  vxlmdlq_rel_destroy(rel);
  return false;
}

// The transaction's scope list goes once no append of it is left in it.
void drop_transaction_if_empty(vxlocot_txid_t txid, vxloutl_t *list) {
  if (!vxloutl_is_empty(list)) return;
  vxlmutm_pair p = vxlmutm_rem(ctx()->txn_scope_ctxs_vxlmdl_ctx, &txid);
  vxloutl_destroy(list);
  vxlmrtm_free(list);
  vxlmrtm_free(p.key_vxlmutm_pair);
}

// Takes the append's relation out of its transaction's scope list, which goes when it is empty.
void drop_from_transaction(vxlocot_txid_t txid, vxlocot_oid_t oid) {
  vxlmutm_t *map = ctx()->txn_scope_ctxs_vxlmdl_ctx;
  auto *list = static_cast<vxloutl_t *>(vxlmutm_get(map, &txid).pay_vxlmutm_pair);
  if (list == nullptr) return;
  for (auto *node = static_cast<vxlodl_oidl_node *>(vxloutl_head(list)); node != nullptr;
       node = static_cast<vxlodl_oidl_node *>(vxloutl_next(list, node))) {
    if (node->oid_vxlodl_oidl_node != oid) continue;
    vxloutl_remove(list, node);
    vxlmrtm_free(node);
    break;
  }
  drop_transaction_if_empty(txid, list);
}

// A load lacks its end, an append its update end or its transaction's end (they come in either
// order): without it nothing of the job may reach the table. Once it came, the job has all it
// needs and finishes.
bool unfinished(const vxlmdlj_ctx_des_t *job) {
  if (job->head_vxlmdlj_ctx_des.type_vxlmdl_jctx == DES_LD_VXLMDLJ_TYPE)
    return !job->ended_vxlmdlj_ctx_des;
  return job->dl_vxlmdlj_ctx_des == nullptr || !job->ended_vxlmdlj_ctx_des;
}

// Gives up a job that will never be whole (its connection ended, or its host has sent it
// nothing for too long): the host is answered with its one abort now, the job's key is free at
// once for a new load or append of the table, and what the job built is dropped when its
// deserializers have gone.
void give_up_job(vxlmdlj_ctx_des_t *job, vxlmrtsa_id_t self, const char *why) {
  vxlmdlj_ctx_t *head = &job->head_vxlmdlj_ctx_des;
  const auto *key = static_cast<const vxlodl_jid *>(head->job_id_vxlmdlj_ctx_t);
  const vxlocot_oid_t oid = key->oid_job_vxlocot;
  const vxlocot_txid_t txid = key->txid_job_vxlocot;
  const bool load = head->type_vxlmdl_jctx == DES_LD_VXLMDLJ_TYPE;
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, "%s of table (oid: %u) aborted: %s",
              load ? "Load" : "Append", oid, why);
  if (job->destaddr_vxlmdlj_ctx_des != nullptr) {
    vxlmdla_send_ack(job->destaddr_vxlmdlj_ctx_des, oid, LDABT_VXLODL_NRSPT);
    vxlmrtm_free(job->destaddr_vxlmdlj_ctx_des);
    job->destaddr_vxlmdlj_ctx_des = nullptr;
  }
  spoil(job);
  if (!load) drop_from_transaction(txid, oid);
  forget_job(head);
  if (!job->ended_vxlmdlj_ctx_des) {
    end_job(job, self);  // the last report frees the job
    return;
  }
  // An append whose deserializers have all reported waits only for its transaction's end.
  if (*head->act_done_vxlmdl_jctx == vxlmrtst_get_dop(head->troupe_vxlmdl_jctx)) {
    vxlmdlq_rel_destroy(job->rel_vxlmdlj_ctx_des);
    vxlmdlj_ctx_des_destroy(job);
  }
}

// The host jobs for which pick(job) holds, gathered before the caller acts on them: giving one
// up takes it out of the map.
template <typename Pick>
std::vector<vxlmdlj_ctx_des_t *> host_jobs(Pick pick) {
  std::vector<vxlmdlj_ctx_des_t *> jobs;
  vxlmutm_iter it;
  if (vxlmutm_iter_init(&it, ctx()->ld_ctxs_vxlmdl_ctx) != OK_VXLOCOT_RET) return jobs;
  for (vxlmutm_pair p = vxlmutm_get_next(&it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_get_next(&it)) {
    auto *job = static_cast<vxlmdlj_ctx_des_t *>(p.pay_vxlmutm_pair);
    if (job != nullptr && job->conn_vxlmdlj_ctx_des != 0 && pick(job)) jobs.push_back(job);
  }
  return jobs;
}

template <typename Pick>
std::vector<vxlmdlj_ctx_des_t *> unfinished_jobs(Pick pick) {
  return host_jobs([&pick](const vxlmdlj_ctx_des_t *job) { return unfinished(job) && pick(job); });
}

// Gives up every unfinished host job for which gone(job) holds.
template <typename Gone>
void give_up_jobs(vxlmrtsa_id_t self, const char *why, Gone gone) {
  for (vxlmdlj_ctx_des_t *job : unfinished_jobs(gone)) give_up_job(job, self, why);
}

// TRUE when the job is an append to table oid.
bool appends_to(const vxlmdlj_ctx_des_t *job, vxlocot_oid_t oid) {
  const auto *key = static_cast<const vxlodl_jid *>(job->head_vxlmdlj_ctx_des.job_id_vxlmdlj_ctx_t);
  return job->head_vxlmdlj_ctx_des.type_vxlmdl_jctx == DES_UPDATE_VXLMDLJ_TYPE && key != nullptr &&
         key->oid_job_vxlocot == oid;
}

// Each load or append that host connection conn began and left unfinished is given up: the
// connection has ended, and whatever it began can never get its end.
void give_up_connection_jobs(ub8 conn, vxlmrtsa_id_t self) {
  give_up_jobs(self, "its host connection ended before its end",
               [conn](const vxlmdlj_ctx_des_t *job) { return job->conn_vxlmdlj_ctx_des == conn; });
}

// The node's clock: a load or append whose host has sent it nothing for the load idle wait
// holds its table's key for nothing, as a cut one would, and is given up the same way. An append
// whose update end has come has all its host sends of it: it waits for the transaction's end,
// which comes when the host's transaction does, however long that is.
void give_up_idle_jobs(vxlmrtsa_id_t self) {
  const ub4 wait_s = vxlgrt_get_load_idle_wait_s();
  if (wait_s == 0 || ctx()->ld_ctxs_vxlmdl_ctx->nbkt_used_vxlmutm == 0) return;
  const ub8 wait_ns = static_cast<ub8>(wait_s) * 1000000000ull;
  const ub8 now = vxlmrtt_get_ns();
  char why[96];
  snprintf(why, sizeof(why), "its host sent it nothing for %u s", wait_s);
  give_up_jobs(self, why, [now, wait_ns](const vxlmdlj_ctx_des_t *job) {
    return !job->ended_vxlmdlj_ctx_des && now - job->heard_ns_vxlmdlj_ctx_des >= wait_ns;
  });
}

// The job's host sent it something: its idle time starts again.
void heard(vxlmdlj_ctx_des_t *job) {
  job->heard_ns_vxlmdlj_ctx_des = vxlmrtt_get_ns();
}

// A load or append its host begins again, on the connection it runs on, before it sent the
// first one's end: what came before the new begin is no part of what the host now sends, and
// kept it would be stored beside it. The first is given up (its host hears LDABT) and the begin
// goes on as the only one; the job stays (and refuses the begin) in every other case.
vxlmdlj_ctx_des_t *begun_again(vxlmdlj_ctx_des_t *job, const vxlmrtsa_msg_t *msg,
                               vxlmrtsa_id_t self) {
  if (job == nullptr || job->conn_vxlmdlj_ctx_des == 0 || !ours(job, msg) ||
      job->ended_vxlmdlj_ctx_des)
    return job;
  give_up_job(job, self, "its host began it again before its end");
  return nullptr;
}

// A replayed load (one of no host connection) that the preload could not hand all its packets or
// its end: it ends as a failed load once its deserializers have gone, never published with what
// arrived. Anything else of the oid is left alone.
void fail_replayed_load(const vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  const auto oid = static_cast<vxlocot_oid_t>(msg->tag_vxlmrtsa_msg);
  vxlmdlj_ctx_des_t *job = find_job(0, oid);
  if (job == nullptr || job->head_vxlmdlj_ctx_des.type_vxlmdl_jctx != DES_LD_VXLMDLJ_TYPE ||
      !ours(job, msg)) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                "Replayed load of rel %u cannot be failed: it is not running", oid);
    return;
  }
  spoil(job);
  if (job->ended_vxlmdlj_ctx_des) return;  // its end came: the last report ends it failed
  end_job(job, self);
}

// A load has ended, whichever way (refused at its start too): the observers hear of it, since
// the preload replays its next binary only then. A reload is not told, as before.
void load_ended(vxlmrtsa_id_t self, vxlodl_load_type ldtype) {
  if (ldtype == reload_vxlodl_load_type) return;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Notify observers!");
  notify(self, LDDONE_VXLMDL_MSGT);
}

// How a load ends: its table published and answered with done, its table dropped and answered
// with an abort, or its table dropped with no answer (given up earlier, the host heard then).
enum class LoadEnd { kPublish, kAbort, kAnswered };

// Every load that began ends here, once, whichever way.
void end_load(vxlmdl_rel *rel, vxlgrtnw_destaddr_t *dest, vxlmrtsa_id_t self, LoadEnd how,
              vxlodl_load_type ldtype, const char *why) {
  const vxlocot_oid_t oid = rel->oid_vxlmdl_rel;
  const vxlodl_nrspt done = ldtype == initial_vxlodl_load_type  ? RENCD_VXLODL_NRSPT
                            : ldtype == reload_vxlodl_load_type ? RELDD_VXLODL_NRSPT
                                                                : LDD_VXLODL_NRSPT;
  if (how == LoadEnd::kAbort) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Load of table (oid: %u) aborted: %s", oid, why);
    if (dest != nullptr) vxlmdla_send_ack(dest, oid, LDABT_VXLODL_NRSPT);
    vxlmdlq_rel_destroy(rel);
  } else if (how == LoadEnd::kAnswered) {
    vxlmdlq_rel_destroy(rel);
  } else if (publish_table(rel, dest, self)) {
    if (done == RENCD_VXLODL_NRSPT) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Remap of table (oid: %u) complete", oid);
    } else if (done == RELDD_VXLODL_NRSPT) {
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "reload of table (oid: %u) complete", oid);
    } else {
      vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_DATA_COMP, "load of table (oid: %u) complete", oid);
    }
    if (dest != nullptr) vxlmdla_send_ack(dest, oid, done);
  }
  load_ended(self, ldtype);
}

// ---- Messages held behind an earlier load or append of their table ----
//
// A host need not wait for a load's or an append's answer before it sends the table's next
// change message, collection, change begin, re-encode or unload; those must still meet the table
// as the load or the committed append left it, in the order sent. While a load of the table
// whose end came (or its dictionary remap) or an append whose transaction end came is still
// running, they are held in the table's queue, and handed on in order once nothing sent before
// them is left. A load of the table sent while its queue holds messages (an unload waiting for
// an append, then a new load) is held behind them too, its begin, data and end. An append's
// transaction end that comes while its table has held messages takes its turn among them: its
// merge waits for the messages sent before it, and the messages behind it wait for it.

struct Held {
  vxlmrtsa_msg_t *msg;  // a held packet; NULL: an append's turn, or a connection's end
  vxlocot_txid_t txid;  // the append of the turn
  ub8 turn;             // the turn's number (turn_vxlmdlj_ctx_des of its append)
  ub8 arrival;          // the packet's number among those received
  bool checked;         // FALSE: the packet failed its check and is refused in its turn
  ub8 ended_conn;       // not 0: the end of this host connection, behind its held packets
};

std::map<vxlocot_oid_t, std::deque<Held>> held;
ub8 last_turn = 0;
bool draining = false;

// Host packets are numbered as they arrive; arrival is the number of the one being handled
// (a held one's when its turn comes).
ub8 arrivals = 0;
ub8 arrival = 0;

// How a packet keeps its table's order: held behind the table's running work and its held
// messages, behind its held messages only (a load's packets: a load that runs has no earlier
// work of its table), or not at all (an append's packets: its transaction end, which names no
// table, takes its turn instead).
enum class Order { kNone, kBehindWork, kBehindHeld };

Order packet_order(const vxlmrtsa_msg_t *msg, vxlocot_oid_t *oid) {
  const auto *hdr = static_cast<const vxlodl_nhdr *>(msg->pay_vxlmrtsa_msg);
  *oid = hdr->oid_vxlodl_nhdr;
  switch (hdr->type_vxlodl_nhdr) {
    case VER_VXLODL_NMSGT: {
      const auto *vh = static_cast<const vxlodl_nvhdr *>(msg->pay_vxlmrtsa_msg);
      if (vh->chty_vxlodl_nvhdr == update_vxlodl_change_type) return Order::kBehindWork;
      // The check placed the first change record inside the packet: of no transaction, the
      // packet is a load's data.
      vxlodl_uu uu;
      memcpy(&uu, reinterpret_cast<const ub1 *>(vh) + vh->uu_vbs_off_ntrans_vxlodl_nvhdr[0],
             sizeof(uu));
      return uu.ntrans_vxlodl_uu == 0 || uu.txid_vxlodl_uu == 0 ? Order::kBehindHeld : Order::kNone;
    }
    case CMD_VXLODL_NMSGT:
      switch (static_cast<const vxlodl_cmd *>(msg->pay_vxlmrtsa_msg)->type_vxlodl_cmd) {
        case INSERT_BGN_VXLODL_CMDT:
        case GC_VXLODL_CMDT:
        case RENC_VXLODL_CMDT:
        case UNLD_VXLODL_CMDT:
          return Order::kBehindWork;
        case LDBGN_VXLODL_CMDT:
        case LDEND_VXLODL_CMDT:
          return Order::kBehindHeld;
        default:
          return Order::kNone;
      }
    default:  // a load's data
      return Order::kBehindHeld;
  }
}

bool holds(vxlocot_oid_t oid) {
  auto q = held.find(oid);
  return q != held.end() && !q->second.empty();
}

// An unload waits for the change messages and collections of its table passed on before it:
// run at once, it would take the table from under them (a change dropped, a collection answered
// as of no table) and answer its host before them. Meanwhile every later packet of the table is
// held behind it, as behind a running load.
struct Unload {
  vxlmrtsa_msg_t *msg;  // a copy of the unload command
  ub8 arrival;          // its number among the packets received
};
std::map<vxlocot_oid_t, Unload> unloads;
// Collections of each table whose statistics came back and whose answer waits for its fence: the
// table's append or unload whose fence passed meanwhile was sent after them, and waits for their
// answers before its own.
std::map<vxlocot_oid_t, ub4> answering;
struct Answer;
std::map<vxlocot_oid_t, std::deque<Answer *>> behind_collections;

bool unloading(vxlocot_oid_t oid) {
  return unloads.count(oid) != 0;
}

// TRUE while a load of table oid whose end came, or its remap, is still running.
bool loading(vxlocot_oid_t oid) {
  const vxlmdlj_ctx_des_t *load = find_job(0, oid);
  if (load != nullptr && load->head_vxlmdlj_ctx_des.type_vxlmdl_jctx == DES_LD_VXLMDLJ_TYPE &&
      load->ended_vxlmdlj_ctx_des)
    return true;
  return find_remap(oid) != nullptr;
}

// TRUE while table oid has a load whose end came, its remap, or an append whose transaction end
// came (and that is not waiting for its turn) still running: work sent before anything that
// comes now. A committed append's rows come before what its host sends after the commit, even
// when its update end is still to come (the two may come in either order).
bool earlier_work(vxlocot_oid_t oid) {
  if (loading(oid) || unloading(oid)) return true;
  vxlmutm_iter it;
  if (vxlmutm_iter_init(&it, ctx()->ld_ctxs_vxlmdl_ctx) != OK_VXLOCOT_RET) return false;
  for (vxlmutm_pair p = vxlmutm_get_next(&it); p.key_vxlmutm_pair != nullptr;
       p = vxlmutm_get_next(&it)) {
    const auto *job = static_cast<const vxlmdlj_ctx_des_t *>(p.pay_vxlmutm_pair);
    if (job != nullptr && appends_to(job, oid) && job->dl_vxlmdlj_ctx_des != nullptr &&
        job->turn_vxlmdlj_ctx_des == 0)
      return true;
  }
  return false;
}

// Holds msg (a packet of table oid, checked unless checked is FALSE) when something sent before
// it is still running or held, as its order asks; TRUE when held (msg itself may go: the queue
// keeps a copy).
bool hold_if_behind(vxlmrtsa_msg_t *msg, vxlocot_oid_t oid, Order order, bool checked) {
  if (order == Order::kNone ||
      (!holds(oid) && !unloading(oid) && (order == Order::kBehindHeld || !earlier_work(oid))))
    return false;
  vxlmrtsa_msg_t *copy = nullptr;
  if (vxlmrtsa_msg_cpy(&copy, msg) != OK_VXLOCOT_RET) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                        "No memory to hold a packet of rel %u behind its table's earlier work: "
                        "it is handed on now",
                        oid);
    return false;
  }
  copy->tag_vxlmrtsa_msg = msg->tag_vxlmrtsa_msg;
  held[oid].push_back(Held{copy, 0, 0, arrival, checked, 0});
  vxlglog_log_limited(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, 0,
                      "Packet of rel %u held behind the table's running load or append", oid);
  return true;
}

// An append's transaction end takes its turn behind its table's held messages, and behind a
// load of its table still running (merged before that load is in, it would find no table): TRUE
// when it must wait for them (its merge is started when its turn comes).
bool wait_turn(vxlmdlj_ctx_des_t *job) {
  const auto *key = static_cast<const vxlodl_jid *>(job->head_vxlmdlj_ctx_des.job_id_vxlmdlj_ctx_t);
  if (key == nullptr) return false;
  if (!holds(key->oid_job_vxlocot) && !loading(key->oid_job_vxlocot) &&
      !unloading(key->oid_job_vxlocot))
    return false;
  std::deque<Held> &q = held[key->oid_job_vxlocot];
  job->turn_vxlmdlj_ctx_des = ++last_turn;
  q.push_back(Held{nullptr, key->txid_job_vxlocot, last_turn, arrival, true, 0});
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
              "Append to rel %u waits for its table's running load and the %zu messages of the "
              "table sent before its transaction end",
              key->oid_job_vxlocot, q.size() - 1);
  return true;
}

// The append of a turn goes on: merged now when its deserializers are done, else at their last
// report. A turn whose append has gone (given up meanwhile) is passed.
void take_turn(const Held &h, vxlocot_oid_t oid, vxlmrtsa_id_t self) {
  vxlmdlj_ctx_des_t *job = find_job(h.txid, oid);
  if (job == nullptr || job->turn_vxlmdlj_ctx_des != h.turn) return;
  job->turn_vxlmdlj_ctx_des = 0;
  vxlmdlj_ctx_t *head = &job->head_vxlmdlj_ctx_des;
  if (job->dl_vxlmdlj_ctx_des != nullptr &&
      *head->act_done_vxlmdl_jctx == vxlmrtst_get_dop(head->troupe_vxlmdl_jctx))
    vxlmdla_msg_update_done(job, self);
}

// A host connection's end comes behind every packet it carried, those its tables hold too: a
// load or append begun by a held packet, handed on after the end, could never get its end, and
// would keep its table's key (another host's load of the table refused) until the load idle
// wait. The end takes its turn in each queue that holds a packet of the connection.
void hold_connection_end(ub8 conn) {
  for (auto &[oid, q] : held) {
    if (std::any_of(q.begin(), q.end(), [conn](const Held &h) {
          return h.msg != nullptr && h.msg->conn_vxlmrtsa_msg == conn;
        }))
      q.push_back(Held{nullptr, 0, 0, arrival, true, conn});
  }
}

// The host connection conn has ended, behind every packet it carried: each load or append it
// began and left unfinished is given up, now and behind its packets still held.
void end_connection(ub8 conn, vxlmrtsa_id_t self) {
  if (conn == 0) return;
  conn_dest.erase(conn);
  give_up_connection_jobs(conn, self);
  hold_connection_end(conn);
}

void dispatch_packet(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self);
void refuse_unchecked(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self);

// Hands on, in order, what each table holds once nothing sent before it is running. Run after
// every message the actor handles.
void drain_held(vxlmrtsa_id_t self) {
  if (draining || held.empty()) return;
  draining = true;
  const ub8 now = arrival;
  for (auto it = held.begin(); it != held.end();) {
    const vxlocot_oid_t oid = it->first;
    std::deque<Held> &q = it->second;
    while (!q.empty() && !earlier_work(oid)) {
      const Held h = q.front();
      q.pop_front();
      arrival = h.arrival;
      if (h.ended_conn != 0) {
        give_up_connection_jobs(h.ended_conn, self);
        continue;
      }
      if (h.msg == nullptr) {
        take_turn(h, oid, self);
        continue;
      }
      if (h.checked) {
        dispatch_packet(h.msg, self);
      } else {
        refuse_unchecked(h.msg, self);
      }
      vxlmrtsa_msg_destroy(h.msg);
    }
    it = q.empty() ? held.erase(it) : std::next(it);
  }
  arrival = now;
  draining = false;
}

}  // namespace

void vxlmdla_drop_msg(vxlmrtsa_msg_t *msg) {
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_destroy(msg);
}

// ---- Responses ----

vxlocot_ret_t vxlmdla_populate_nwname(fipc_qname_t *nw_name, ub8 fg_id, ub2 inst_id,
                                      vxlgrtnw_destaddr_t **destaddr_cp) {
  auto *d = static_cast<vxlgrtnw_destaddr_t *>(vxlmrtm_calloc(1, sizeof(vxlgrtnw_destaddr_t)));
  *destaddr_cp = d;
  if (d == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlgrtnw_set_rdbms_destaddr(d, fg_id, inst_id, 0);
  remember_dest(d);
  // A command without an address or a port (the preload replay's, or a host that names no
  // listener) is answered only where its destination is connected already: connecting to
  // such a name would fail the transport.
  if (nw_name->ipaddr_fipc_qname == 0 || nw_name->port_fipc_qname == 0) return OK_VXLOCOT_RET;
  return static_cast<vxlocot_ret_t>(vxlmrtnw_open_conn(nw_name, d, nullptr));
}

vxlocot_ret_t vxlmdla_send_ack(vxlgrtnw_destaddr_t *destaddr, vxlocot_oid_t rel_id,
                               vxlodl_nrspt nrspt) {
  void *nw_msg = nullptr, *payload = nullptr;
  vxlmrtnw_get_snd_buf(VXLODL_NRSP_SZ, &nw_msg, &payload);
  if (payload == nullptr) return FNOMEM_VXLOCOT_RET;
  memset(nw_msg, 0, 16 + VXLODL_NRSP_SZ);
  auto *p = static_cast<ub1 *>(payload);
  vxlocot_size_t rem = VXLODL_NRSP_SZ;
  vxlodl_nrsp_create(&p, &rem, rel_id, 0, nrspt, FALSE);
  if (vxlmrtnw_send(destaddr, nw_msg, VXLODL_NRSP_SZ, VXLOMSG_MSG_TYPES_LOAD,
                    VXLOMSG_QUEUE_TYPES_CTRL) != RT_OK) {
    vxlmrtm_free_nw(nw_msg);
    return FUNKNOWN_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdla_send_gc_ack(vxlodl_nrspt nrspt, vxlmdl_gc_done_msg *m) {
  vxlgrtnw_destaddr_t *dest = nullptr;
  vxlmdla_populate_nwname(&m->nw_name_vxlmdl_gc_done_msg, m->fg_id_vxlmdl_gc_done_msg,
                          m->inst_id_vxlmdl_gc_done_msg, &dest);
  if (dest == nullptr) return FNOMEM_VXLOCOT_RET;
  void *nw_msg = nullptr, *payload = nullptr;
  vxlmrtnw_get_snd_buf(VXLODL_NRSP_GC_SZ, &nw_msg, &payload);
  vxlocot_ret_t rc = FNOMEM_VXLOCOT_RET;
  if (payload != nullptr) {
    auto *p = static_cast<ub1 *>(payload);
    vxlocot_size_t rem = VXLODL_NRSP_GC_SZ;
    vxlodl_nrsp_gc_create(&p, &rem, m->rel_id_vxlmdl_gc_done_msg, nrspt,
                          m->gc_stats_vxlmdl_gc_done_msg, FALSE);
    if (vxlmrtnw_send(dest, nw_msg, VXLODL_NRSP_GC_SZ, VXLOMSG_MSG_TYPES_LOAD,
                      VXLOMSG_QUEUE_TYPES_CTRL) == RT_OK) {
      rc = OK_VXLOCOT_RET;
    } else {
      vxlmrtm_free_nw(nw_msg);
      rc = FUNKNOWN_VXLOCOT_RET;
    }
  }
  vxlmrtm_free(dest);
  return rc;
}

namespace {

// An append's or a collection's answer waiting for its fence (vxlmdlj_fence_t): an append is
// merged as its fence's step, on the owner core of its table behind every change message the
// node received before the append's end, and answered once every change-receive actor passed
// the fence; a collection is answered then.
struct Answer {
  vxlmdlj_fence_t fence;
  vxlmdlj_ctx_des_t *job;          // an append, or NULL
  vxlmdl_rel *base;                // the append's table, NULL when it is not merged
  vxlodl_nrspt answer;             // the append's, LDABT when its merge fails
  vxlmdl_gc_done_msg *collection;  // a collection's answer, or NULL
  bool unload;                     // the fence of the unload of table oid
  vxlocot_oid_t oid;               // the table of the collection or the unload
  ub8 serial;                      // the table whose change processing stops (stop_step)
};

// The unload of table oid, its fence passed and its table's collections sent before it answered.
void run_unload(vxlocot_oid_t oid, vxlmrtsa_id_t self);

// vxlmdla_merge_rel for an append that is part of commit (NULL: none).
vxlocot_ret_t merge_rel(vxlmdl_rel *rel, vxlmdl_rel *rel_temp, ub8 scn, vxlmdlqt_commit_t *commit);

// The table may have been unloaded since the merge was queued: the unload marks the append
// before it frees the table, which waits for this epoch, so a merge that finds it unmarked
// here writes a table that outlives it.
void merge_step(vxlmdlj_fence_t *f) {
  auto *a = reinterpret_cast<Answer *>(f);
  vxlmdlj_ctx_des_t *job = a->job;
  vxlmutem_t *em = vxlmdl_ctx_get_epoch_mgr();
  // Beside a query's epoch when queries hold every slot: the append is not refused for them.
  const vxlmutem_eid eid = vxlmutem_enter_epoch_shared(em);
  if (eid != 0 && !vxlmdlj_des_failed(job) &&
      merge_rel(a->base, job->rel_vxlmdlj_ctx_des, job->dl_vxlmdlj_ctx_des->scn_vxlmdlj_dl,
                job->dl_vxlmdlj_ctx_des->commit_vxlmdlj_dl) == OK_VXLOCOT_RET)
    a->answer = UPDATED_VXLRDL_NRSPT;
  vxlmutem_exit_epoch(em, eid);
  // Before the answer: a query its host sends on hearing UPDATED for the commit's last table
  // reads the whole transaction, not the views stopped below it (the job's teardown comes later).
  if (vxlmdlj_dl *dl = job->dl_vxlmdlj_ctx_des) {
    vxlmdlqt_commit_leave(dl->commit_vxlmdlj_dl);
    dl->commit_vxlmdlj_dl = nullptr;
  }
}

void send_collection_answer(vxlmdl_gc_done_msg *m) {
  vxlmdla_send_gc_ack(GCD_VXLODL_NRSPT, m);
  const vxlodl_gc_stats *st = m->gc_stats_vxlmdl_gc_done_msg;
  if (st != nullptr) {
    vxlglog_log(
        VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
        "Main actor: GC is done for rel %u, send ACK to DBnum of chunks before gc: %dnum of "
        "chunks removed: %dnum of uu before gc: %dnum of uu removed: %d",
        m->rel_id_vxlmdl_gc_done_msg, static_cast<int>(st->num_chunk_init_vxlodl_gc_stats),
        static_cast<int>(st->num_chunk_rem_vxlodl_gc_stats),
        static_cast<int>(st->num_uu_init_vxlodl_gc_stats),
        static_cast<int>(st->num_uu_rem_vxlodl_gc_stats));
  }
  vxlmrtm_free(m->gc_stats_vxlmdl_gc_done_msg);
  vxlmrtm_free(m);
}

// An append's or an unload's answer, in its turn.
void finish(Answer *a, vxlmrtsa_id_t self) {
  if (a->unload) run_unload(a->oid, self);
  if (vxlmdlj_ctx_des_t *job = a->job) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Final clean up for the update operation !");
    vxlmdl_rel *tmp = job->rel_vxlmdlj_ctx_des;
    const vxlocot_oid_t oid = tmp->oid_vxlmdl_rel;
    const bool tell = job->notify_done_vxlmdlj_ctx_des;
    vxlmdlq_rel_destroy(tmp);
    // Unloaded while its merge waited, it is refused as the unload logged, even when it was
    // merged just before.
    if (job->destaddr_vxlmdlj_ctx_des != nullptr)
      vxlmdla_send_ack(job->destaddr_vxlmdlj_ctx_des, oid,
                       vxlmdlj_des_failed(job) ? LDABT_VXLODL_NRSPT : a->answer);
    forget_job(&job->head_vxlmdlj_ctx_des);
    vxlmdlj_ctx_des_destroy(job);
    if (tell) notify(self, LDDONE_VXLMDL_MSGT);
  }
  vxlmrtm_free(a);
}

void answer(vxlmdlj_fence_t *f, vxlmrtsa_id_t self) {
  auto *a = reinterpret_cast<Answer *>(f);
  if (a->collection == nullptr) {
    if (answering.count(a->oid) != 0) {
      behind_collections[a->oid].push_back(a);
    } else {
      finish(a, self);
    }
    return;
  }
  send_collection_answer(a->collection);
  auto n = answering.find(a->oid);
  if (n != answering.end() && --n->second == 0) {
    answering.erase(n);
    auto w = behind_collections.find(a->oid);
    if (w != behind_collections.end()) {
      const std::deque<Answer *> waiting = std::move(w->second);
      behind_collections.erase(w);
      for (Answer *b : waiting) finish(b, self);
    }
  }
  vxlmrtm_free(a);
}

// Sends a's fence behind every change message passed on so far; without a change-propagation
// job (no change message was ever received) the step runs and a is answered at once.
void after_changes(Answer *a, vxlmrtsa_id_t self) {
  a->fence.done_vxlmdlj_fence = answer;
  vxlmdlj_ctx_des_t *ins = ctx()->insert_vxlmdl_ctx;
  vxlmrtsa_id_t des = VXLMRTSA_NULL_ACTOR;
  a->fence.left_vxlmdlj_fence = vxlmrtst_get_dop(vxlmdl_ctx_get_crv_troupe());
  if (ins != nullptr && a->fence.left_vxlmdlj_fence != 0 &&
      vxlmrtst_get_actor(&des, ins->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx, 0) == OK_VXLOCOT_RET) {
    vxlmrtsa_msg_t m;
    vxlmrtsa_msg_init(&m, FENCE_VXLMDL_MSGT, &a->fence, nullptr, nullptr);
    if (vxlmrtsa_msg_send(self, des, &m) == OK_VXLOCOT_RET) return;
  }
  if (a->fence.step_vxlmdlj_fence != nullptr) a->fence.step_vxlmdlj_fence(&a->fence);
  answer(&a->fence, self);
}

// On the table's owner core, where its changes are applied and its status is written; a table
// loaded under the oid since the refusal is another one and goes on.
void stop_step(vxlmdlj_fence_t *f) {
  const auto *a = reinterpret_cast<Answer *>(f);
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), a->oid);
  if (rel == nullptr || vxlmdl_rel_get_serial(rel) != a->serial) return;
  auto *meta = reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  if (meta == nullptr) return;
  meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_CP_ERROR;
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                      "Change processing of rel %u stops: a change message for it was refused",
                      a->oid);
}

void stop_changes_of(vxlocot_oid_t oid, vxlmrtsa_id_t self) {
  const vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  if (rel == nullptr || rel->pool_vxlmdl_rel != TRANS_VXLODL_POOL) return;
  auto *a = static_cast<Answer *>(vxlmrtm_calloc(1, sizeof(Answer)));
  if (a == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "No memory to stop the change processing of rel %u", oid);
    return;
  }
  a->oid = oid;
  a->serial = vxlmdl_rel_get_serial(rel);
  a->fence.step_vxlmdlj_fence = stop_step;
  a->fence.step_actor_vxlmdlj_fence = vxlmdl_rel_get_owner(rel);
  after_changes(a, self);
}

void answer_collection(vxlmdl_gc_done_msg *m, vxlmrtsa_id_t self) {
  auto *a = static_cast<Answer *>(vxlmrtm_calloc(1, sizeof(Answer)));
  if (a == nullptr) {  // no memory to wait: answered now
    send_collection_answer(m);
    return;
  }
  a->collection = m;
  a->oid = m->rel_id_vxlmdl_gc_done_msg;
  answering[a->oid]++;
  after_changes(a, self);
}

void fence_passed(vxlmdlj_fence_t *f, vxlmrtsa_id_t self) {
  if (--f->left_vxlmdlj_fence == 0) f->done_vxlmdlj_fence(f, self);
}

}  // namespace

// ---- Behaviour ----

vxlocot_ret_t vxlmdla_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  // Relations unloaded earlier whose readers have left their epochs (and chunks a collection on
  // this core unlinked, counted for the core's next collection).
  vxlmutem_garbage_collect(vxlmdl_ctx_get_free_queue(), vxlmdl_ctx_get_unreported_frees());
  const Serving serving(msg);
  switch (vxlmrtsa_msg_get_type(msg)) {
    case VXLMRT_MSG_TYPES_NW: {
      arrival = ++arrivals;
      vxlocot_size_t pckt_len = 0, ncnk_off = 0;
      if (vxlodl_npacket_check(msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg, &pckt_len,
                               &ncnk_off) != OK_VXLOCOT_RET) {
        // One that names no running load or append may belong to a load held in its table's
        // queue, which it must fail: it is refused in its turn.
        const vxlocot_oid_t bad = packet_oid(msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg);
        if (named_job(msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg) != nullptr ||
            !hold_if_behind(msg, bad, Order::kBehindHeld, false))
          refuse_unchecked(msg, self);
        break;
      }
      msg->len_vxlmrtsa_msg = static_cast<ub4>(pckt_len);
      vxlocot_oid_t oid = 0;
      const Order order = packet_order(msg, &oid);
      if (hold_if_behind(msg, oid, order, true)) break;
      dispatch_packet(msg, self);
      break;
    }
    case VXLMRT_MSG_TYPES_CONN_END:
      end_connection(msg->conn_vxlmrtsa_msg, self);
      break;
    case VXLMQXQ_MSG_TYPE_CLOCK:
      give_up_idle_jobs(self);
      break;
    case WORKDONE_VXLMDL_MSGT:
      vxlmdla_msg_workdone(static_cast<vxlmdlj_ctx_t *>(vxlmrtsa_msg_get_pay(msg)), self);
      break;
    case MCNK_VXLMDL_MSGT:
      break;
    case GC_DONE_VXLMDL_MSGT:
      answer_collection(static_cast<vxlmdl_gc_done_msg *>(vxlmrtsa_msg_get_pay(msg)), self);
      break;
    case FENCE_DONE_VXLMDL_MSGT:
      fence_passed(static_cast<vxlmdlj_fence_t *>(vxlmrtsa_msg_get_pay(msg)), self);
      break;
    case LDFAIL_VXLMDL_MSGT:
      fail_replayed_load(msg, self);
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "vxlmdla_act: message type 0x%x not supported",
                  vxlmrtsa_msg_get_type(msg));
      VXL_UNREACHABLE();
  }
  vxlmrtsa_msg_destroy(msg);
  drain_held(self);
  return OK_VXLOCOT_RET;
}

namespace {

// A checked load packet, by its type.
void dispatch_packet(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  switch (static_cast<vxlodl_nhdr *>(msg->pay_vxlmrtsa_msg)->type_vxlodl_nhdr) {
    case REL_VXLODL_NMSGT:
    case MAP_VXLODL_NMSGT:
      vxlmdla_data(msg, self);
      break;
    case VER_VXLODL_NMSGT:
      vxlmdla_vdata(msg, self);
      break;
    case CMD_VXLODL_NMSGT:
      vxlmdla_cmd(msg, self);
      break;
    default:  // the check takes no other type
      refuse_msg(msg, "vxlmdla_act: Network message type not supported!");
  }
}

}  // namespace

void vxlmdla_free_held() {
  for (auto &[oid, u] : unloads) vxlmdla_drop_msg(u.msg);
  unloads.clear();
  for (auto &[oid, q] : held) {
    for (const Held &h : q) {
      if (h.msg == nullptr) continue;
      vxlmrtsa_msg_free_pay(h.msg);
      vxlmrtsa_msg_destroy(h.msg);
    }
  }
  held.clear();
}

// ---- Data packets ----

namespace {

// A data packet of table oid that names no transaction (plain data, or versioned changes whose
// first record names none) and no load of the table runs: sent while its host appends to the
// table on this connection, it is one of the append's, yet no append can store it. Each of them
// fails whole rather than be acknowledged without these rows; TRUE when there was one.
bool spoil_appends_of(vxlocot_oid_t oid, const vxlmrtsa_msg_t *msg) {
  std::vector<vxlmdlj_ctx_des_t *> appends =
      unfinished_jobs([oid, msg](const vxlmdlj_ctx_des_t *j) {
        return appends_to(j, oid) && !j->ended_vxlmdlj_ctx_des && ours(j, msg);
      });
  for (vxlmdlj_ctx_des_t *a : appends) spoil(a);
  return !appends.empty();
}

}  // namespace

vxlocot_ret_t vxlmdla_data(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *hdr = static_cast<vxlodl_nhdr *>(msg->pay_vxlmrtsa_msg);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Message with jobid=%u and txid=%llu",
              hdr->oid_vxlodl_nhdr, 0ull);
  const vxlocot_oid_t oid = hdr->oid_vxlodl_nhdr;
  vxlmdlj_ctx_des_t *job = find_job(0, oid);
  if (job == nullptr) {
    refuse_msg(msg, spoil_appends_of(oid, msg)
                        ? "a plain data packet names no transaction; the appends to this relation "
                          "on its connection will abort"
                        : "no load of this relation was begun");
    return ENEXIST_VXLOCOT_RET;
  }
  if (!ours(job, msg)) {
    refuse_msg(msg, kOtherConnection);
    return ENEXIST_VXLOCOT_RET;
  }
  // Data behind the load end is no part of the load, which is what came
  // before its end whenever its last deserializer reports.
  if (job->ended_vxlmdlj_ctx_des) {
    refuse_msg(msg, "the load has ended");
    return ENEXIST_VXLOCOT_RET;
  }
  heard(job);
  if (hdr->type_vxlodl_nhdr == MAP_VXLODL_NMSGT && job->maps_vxlmdlj_ctx_des == nullptr) {
    refuse_for_job(msg, job, "dictionary map for a load without maps", self);
    return FUNKNOWN_VXLOCOT_RET;
  }
  vxlocot_ret_t rc = vxlmdlj_des_rcv(job, msg, self);
  if (rc != OK_VXLOCOT_RET) refuse_for_job(msg, job, "it could not be handed to the load", self);
  return rc;
}

vxlocot_ret_t vxlmdla_vdata(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *vh = static_cast<vxlodl_nvhdr *>(msg->pay_vxlmrtsa_msg);
  // The check placed the first change record inside the packet.
  vxlodl_uu uu;
  memcpy(&uu, reinterpret_cast<ub1 *>(vh) + vh->uu_vbs_off_ntrans_vxlodl_nvhdr[0], sizeof(uu));
  vxlocot_txid_t txid = uu.ntrans_vxlodl_uu != 0 ? uu.txid_vxlodl_uu : 0;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Message with jobid=%u and txid=%lld",
              vh->hdr_vxlodl_nvhdr.oid_vxlodl_nhdr, static_cast<long long>(txid));
  vxlmdlj_ctx_des_t *job = vh->chty_vxlodl_nvhdr == update_vxlodl_change_type
                               ? ctx()->insert_vxlmdl_ctx
                               : find_job(txid, vh->hdr_vxlodl_nvhdr.oid_vxlodl_nhdr);
  if (job == nullptr) {
    refuse_msg(msg, txid == 0 && vh->chty_vxlodl_nvhdr != update_vxlodl_change_type &&
                            spoil_appends_of(vh->hdr_vxlodl_nvhdr.oid_vxlodl_nhdr, msg)
                        ? "versioned changes name no transaction; the appends to this relation on "
                          "its connection will abort"
                        : "no load or change propagation for these changes was begun");
    return ENEXIST_VXLOCOT_RET;
  }
  if (job != ctx()->insert_vxlmdl_ctx && !ours(job, msg)) {
    refuse_msg(msg, kOtherConnection);
    return ENEXIST_VXLOCOT_RET;
  }
  if (job->ended_vxlmdlj_ctx_des) {
    refuse_msg(msg, "the load has ended");
    return ENEXIST_VXLOCOT_RET;
  }
  heard(job);
  if (job == ctx()->insert_vxlmdl_ctx) {
    // The changes are for the table loaded under the oid now: by the time they are applied it
    // may have been unloaded, and another loaded under the oid, which they must not reach.
    const vxlmdl_rel *rel =
        vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), vh->hdr_vxlodl_nvhdr.oid_vxlodl_nhdr);
    msg->tag_vxlmrtsa_msg = rel == nullptr ? 0 : vxlmdl_rel_change_tag(rel);
  }
  vxlocot_ret_t rc = vxlmdlj_des_rcv(job, msg, self);
  if (rc != OK_VXLOCOT_RET) refuse_for_job(msg, job, "it could not be handed to the load", self);
  return rc;
}

// ---- Commands ----

namespace {

// The end of a load's or an append's start: refused (why set: the caller has undone the job)
// with LDABT to the host's endpoint and an ERROR line, or the job answers that endpoint and
// belongs to the connection the start came on.
void settle_start(const char *what, vxlocot_oid_t oid, const char *why, vxlmdlj_ctx_des_t *job,
                  vxlgrtnw_destaddr_t *dest, vxlodl_jid *key, const vxlmrtsa_msg_t *msg) {
  if (why != nullptr) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "%s for rel %u refused: %s", what, oid,
                        why);
    if (dest != nullptr) vxlmdla_send_ack(dest, oid, LDABT_VXLODL_NRSPT);
    vxlmrtm_free(dest);
    vxlmrtm_free(key);
    return;
  }
  job->destaddr_vxlmdlj_ctx_des = dest;
  job->conn_vxlmdlj_ctx_des = msg->conn_vxlmrtsa_msg;
  job->begun_vxlmdlj_ctx_des = arrival;
  heard(job);
}

void cmd_ldbgn(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *cmd = static_cast<vxlodl_cmd_ldbgn *>(msg->pay_vxlmrtsa_msg);
  vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_ldbgn.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_DATA_COMP, "Received load start command for rel: %u", oid);
  vxlgrtnw_destaddr_t *dest = nullptr;
  vxlmdla_populate_nwname(&cmd->nw_name_vxlodl_cmd_ldbgn, cmd->fg_id_vxlodl_cmd_ldbgn,
                          cmd->inst_id_vxlodl_cmd_ldbgn, &dest);
  const char *why = nullptr;
  if (begun_again(find_job(0, oid), msg, self) != nullptr) {
    why = "a load of this relation is running";
  } else if (vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid) != nullptr) {
    why = "the relation is loaded already";
  }
  vxlmdlj_ctx_des_t *job = nullptr;
  auto *key = static_cast<vxlodl_jid *>(vxlmrtm_calloc(1, sizeof(vxlodl_jid)));
  if (why == nullptr && key == nullptr) why = "out of memory";
  if (why == nullptr) {
    key->oid_job_vxlocot = oid;
    if (vxlmdlj_des_start(&job, key, oid, cmd->pool_vxlodl_cmd_ldbgn, DES_LD_VXLMDLJ_TYPE,
                          cmd->ldtype_vxlodl_cmd_ldbgn, self,
                          &cmd->rsch_vxlodl_cmd_ldbgn) != OK_VXLOCOT_RET) {
      why = "the load job could not be started";
    }
  }
  if (why == nullptr) {
    vxlmutm_pair pair = {key, job};
    if (vxlmutm_put(nullptr, ctx()->ld_ctxs_vxlmdl_ctx, pair) != OK_VXLOCOT_RET) {
      why = "out of memory";
      vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
      for (ub4 i = 0; vxlmrtst_get_actor(&a, job->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx, i) ==
                      OK_VXLOCOT_RET;
           i++) {
        vxlmrtsa_kill(a);
      }
      vxlmdlq_rel_destroy(job->rel_vxlmdlj_ctx_des);
      vxlmdlj_maps_destroy(job->maps_vxlmdlj_ctx_des);
      vxlmdlj_ctx_des_destroy(job);
    }
  }
  settle_start("Load start", oid, why, job, dest, key, msg);
  if (why != nullptr) load_ended(self, cmd->ldtype_vxlodl_cmd_ldbgn);
}

// A refused re-encode names no destination: it is answered LDABT at the one its connection
// last gave, if any.
void refuse_renc(const vxlmrtsa_msg_t *msg, vxlocot_oid_t oid) {
  if (vxlgrtnw_destaddr_t *d = dest_of_connection(msg)) {
    vxlmdla_send_ack(d, oid, LDABT_VXLODL_NRSPT);
    return;
  }
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
              "Re-encode command for rel %u not answered: its connection named no destination",
              oid);
}

void cmd_renc(vxlmrtsa_msg_t *msg) {
  auto *cmd = static_cast<vxlodl_cmd_renc *>(msg->pay_vxlmrtsa_msg);
  vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_renc.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Saw a re-encode packet for rel: %u", oid);
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  if (rel == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Re-encode command for rel %u, which is not loaded", oid);
    refuse_renc(msg, oid);
    return;
  }
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlotp_reh_t *reh = vxlotp_nreh_to_reh(
      cmd->tar_encs_vxlodl_cmd_renc,
      msg->len_vxlmrtsa_msg - offsetof(vxlodl_cmd_renc, tar_encs_vxlodl_cmd_renc),
      &VXLMRTM_DLCOMMON_CTX, &rc);
  if (reh == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Re-encode command for rel %u refused (status %d)", oid, static_cast<int>(rc));
    refuse_renc(msg, oid);
    return;
  }
  vxlotp_reh_t *old = vxlmdl_rel_get_tar_enc(rel);
  vxlmdl_rel_set_tar_enc(rel, reh);
  if (old != nullptr) vxlotp_reh_destroy(old, &VXLMRTM_DLCOMMON_CTX);
}

// The unload itself, in the turn of the packet (arrival) it came in.
void unload_now(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *cmd = static_cast<vxlodl_cmd_unld *>(msg->pay_vxlmrtsa_msg);
  vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_unld.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  // The unload waited (held) for the loads and committed appends of the table sent before it;
  // what its host sent after it (a new load, an append to that) is not the unload's to end.
  const ub8 sent = arrival;
  const auto before = [sent](const vxlmdlj_ctx_des_t *j) {
    return j->begun_vxlmdlj_ctx_des < sent;
  };
  // A load of the table that its host began on this connection and that has not finished (its
  // end may have come) would publish the table after this unload: it is given up, so that the
  // table is gone as the host asked.
  constexpr const char *kUnloaded = "its host unloaded the table before the load finished";
  vxlmdlj_ctx_des_t *load = find_job(0, oid);
  if (load != nullptr && load->conn_vxlmdlj_ctx_des != 0 && ours(load, msg) && before(load))
    give_up_job(load, self, kUnloaded);
  // An append to the table whose transaction has not ended would be merged at that end into
  // whatever table has the oid by then (a new load of it): it is given up with the table,
  // whichever connection began it, as it could never be stored in the table it was sent for.
  give_up_jobs(
      self, "its host unloaded the table before the append's transaction ended",
      [oid, before](const vxlmdlj_ctx_des_t *j) { return appends_to(j, oid) && before(j); });
  // One whose transaction end came behind this unload (its merge waits for its turn behind it)
  // would be merged into whatever table has the oid by then. It fails instead (its host hears
  // LDABT then). It is only marked: its deserializers or its merge still hold it.
  for (vxlmdlj_ctx_des_t *job : host_jobs([oid, before](const vxlmdlj_ctx_des_t *j) {
         return appends_to(j, oid) && !unfinished(j) && before(j);
       })) {
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                "Append of table (oid: %u) aborted: its host unloaded the table before the "
                "append was merged",
                oid);
    spoil(job);
  }
  vxlmdlj_ctx_ren_t *ren = find_remap(oid);
  if (ren != nullptr && ren->conn_vxlmdlj_ctx_ren != 0 &&
      ren->conn_vxlmdlj_ctx_ren == msg->conn_vxlmrtsa_msg && !ren->unloaded_vxlmdlj_ctx_ren) {
    // Its remap runs on: the table is dropped when it reports.
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, "Load of table (oid: %u) aborted: %s", oid,
                kUnloaded);
    ren->unloaded_vxlmdlj_ctx_ren = TRUE;
    if (ren->destaddr_vxlmdlj_ctx_ren != nullptr) {
      vxlmdla_send_ack(ren->destaddr_vxlmdlj_ctx_ren, oid, LDABT_VXLODL_NRSPT);
      vxlmrtm_free(ren->destaddr_vxlmdlj_ctx_ren);
      ren->destaddr_vxlmdlj_ctx_ren = nullptr;
    }
  }
  vxlgrtnw_destaddr_t *dest = nullptr;
  vxlmdla_populate_nwname(&cmd->nw_name_vxlodl_cmd_unld, cmd->fg_id_vxlodl_cmd_unld,
                          cmd->inst_id_vxlodl_cmd_unld, &dest);
  vxlmdl_rel *rel = vxlmdl_rt_rm_rel(vxlmdl_ctx_get_rt(), oid);
  if (dest != nullptr) vxlmdla_send_ack(dest, oid, UNLDD_VXLODL_NRSPT);
  vxlmrtm_free(dest);
  // Queries that found the relation before it left the table may still read
  // it: its hand-over to the cleanup job waits for their epochs.
  if (rel != nullptr) {
    vxlmutem_free_ptr(vxlmdl_ctx_get_free_queue(), rel, vxlmdlj_dlc_rel_deferred, nullptr);
  }
}

// Change messages and collections are passed on only through the change-propagation job: without
// it nothing of the table is on its way, and the unload runs at once. Else it runs once its fence
// passed, behind them (run_unload); the caller frees msg either way.
void cmd_unld(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *cmd = static_cast<vxlodl_cmd_unld *>(msg->pay_vxlmrtsa_msg);
  vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_unld.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_DATA_COMP, "Received unloading command for rel: %u", oid);
  vxlmrtsa_msg_t *copy = nullptr;
  auto *a = ctx()->insert_vxlmdl_ctx == nullptr
                ? nullptr
                : static_cast<Answer *>(vxlmrtm_calloc(1, sizeof(Answer)));
  if (a != nullptr && vxlmrtsa_msg_cpy(&copy, msg) == OK_VXLOCOT_RET) {
    // The copy owns the packet now: the caller's free finds none.
    msg->pay_vxlmrtsa_msg = nullptr;
    msg->pay_free_vxlmrtsa_msg = nullptr;
    unloads[oid] = Unload{copy, arrival};
    a->unload = true;
    a->oid = oid;
    after_changes(a, self);
    return;
  }
  if (a != nullptr)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "No memory to hold the unload of rel %u behind its table's changes: it runs now",
                oid);
  vxlmrtm_free(a);
  unload_now(msg, self);
}

void run_unload(vxlocot_oid_t oid, vxlmrtsa_id_t self) {
  auto u = unloads.find(oid);
  if (u == unloads.end()) return;
  const Unload unload = u->second;
  unloads.erase(u);
  const ub8 now = arrival;
  arrival = unload.arrival;
  unload_now(unload.msg, self);
  arrival = now;
  vxlmdla_drop_msg(unload.msg);
}

// The load begin of table oid that its held packets carry behind an unload of the table (pending
// or held), or NULL; *unloaded says whether such an unload comes first.
const vxlodl_cmd_ldbgn *load_behind_unload(vxlocot_oid_t oid, bool *unloaded) {
  *unloaded = unloading(oid);
  const vxlodl_cmd_ldbgn *load = nullptr;
  auto q = held.find(oid);
  if (q == held.end()) return nullptr;
  for (const Held &h : q->second) {
    if (h.msg == nullptr || !h.checked) continue;
    const auto *cmd = static_cast<const vxlodl_cmd *>(h.msg->pay_vxlmrtsa_msg);
    if (cmd->hdr_vxlodl_cmd.type_vxlodl_nhdr != CMD_VXLODL_NMSGT) continue;
    if (cmd->type_vxlodl_cmd == UNLD_VXLODL_CMDT) {
      *unloaded = true;
      load = nullptr;
    } else if (cmd->type_vxlodl_cmd == LDBGN_VXLODL_CMDT && *unloaded && load == nullptr) {
      load = reinterpret_cast<const vxlodl_cmd_ldbgn *>(cmd);
    }
  }
  return load;
}

// The pool and logical partitions of table oid as an append to it begun now will find it: the
// table loaded under it, else the relation of the load of it that is running (its remap too);
// behind an unload of the table still to run, the table of the load sent behind the unload.
// FALSE when there is none.
bool appended_table(vxlocot_oid_t oid, vxlodl_pool *pool, vxlocot_lpid_t *nlparts) {
  bool unloaded = false;
  if (const vxlodl_cmd_ldbgn *next = load_behind_unload(oid, &unloaded)) {
    *pool = next->pool_vxlodl_cmd_ldbgn;
    *nlparts = next->rsch_vxlodl_cmd_ldbgn.nlparts_vxlodl_rsch;
    return true;
  }
  if (unloaded) return false;
  const vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  if (rel == nullptr) {
    const vxlmdlj_ctx_des_t *load = find_job(0, oid);
    if (load != nullptr && load->head_vxlmdlj_ctx_des.type_vxlmdl_jctx == DES_LD_VXLMDLJ_TYPE)
      rel = load->rel_vxlmdlj_ctx_des;
  }
  if (rel == nullptr) {
    const vxlmdlj_ctx_ren_t *ren = find_remap(oid);
    if (ren != nullptr) rel = ren->rel_vxlmdlj_ctx_ren;
  }
  if (rel == nullptr) return false;
  *pool = rel->pool_vxlmdl_rel;
  *nlparts = rel->rsch_vxlmdl_rel.nlparts_vxlodl_rsch;
  return true;
}

void cmd_update_begin(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *cmd = static_cast<vxlodl_cmd_update_bgn *>(msg->pay_vxlmrtsa_msg);
  vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_update_bgn.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  vxlocot_txid_t txid = cmd->trans_id_vxlodl_cmd_update_bgn;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received Append Begin command for rel: %u", oid);
  vxlgrtnw_destaddr_t *dest = nullptr;
  vxlmdla_populate_nwname(&cmd->nw_name_vxlodl_cmd_update_bgn, cmd->fg_id_vxlodl_cmd_update_bgn,
                          cmd->inst_id_vxlodl_cmd_update_bgn, &dest);
  const char *why = nullptr;
  vxlmdlj_ctx_des_t *job = nullptr;
  auto *key = static_cast<vxlodl_jid *>(vxlmrtm_calloc(1, sizeof(vxlodl_jid)));
  if (begun_again(find_job(txid, oid), msg, self) != nullptr) {
    why = "an append of this transaction to the relation is running";
  } else if (key == nullptr) {
    why = "out of memory";
  } else {
    key->txid_job_vxlocot = txid;
    key->oid_job_vxlocot = oid;
    if (vxlmdlj_des_start(&job, key, oid, TRANS_VXLODL_POOL, DES_UPDATE_VXLMDLJ_TYPE,
                          initial_nomap_vxlodl_load_type, self, nullptr) != OK_VXLOCOT_RET) {
      why = "the append job could not be started";
    } else if (vxlmutm_put(nullptr, ctx()->ld_ctxs_vxlmdl_ctx, vxlmutm_pair{key, job}) !=
                   OK_VXLOCOT_RET ||
               vxlmdla_add_relid_to_txn(oid, txid, ctx()->txn_scope_ctxs_vxlmdl_ctx) !=
                   OK_VXLOCOT_RET) {
      // Not reached in practice (heap exhausted); the job's actors end with their load end, and
      // the job, which has no key any more, is freed once they have reported.
      vxlmutm_rem(ctx()->ld_ctxs_vxlmdl_ctx, key);
      job->head_vxlmdlj_ctx_des.job_id_vxlmdlj_ctx_t = nullptr;
      job->ldtype_vxlmdlj_ctx_des = reload_vxlodl_load_type;
      spoil(job);
      end_job(job, self);
      why = "out of memory";
    }
  }
  if (why == nullptr &&
      appended_table(oid, &job->table_pool_vxlmdlj_ctx_des, &job->table_nlparts_vxlmdlj_ctx_des))
    job->table_known_vxlmdlj_ctx_des = TRUE;
  settle_start("Append begin", oid, why, job, dest, key, msg);
}

void cmd_insert_begin(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *cmd = static_cast<vxlodl_cmd_update_bgn *>(msg->pay_vxlmrtsa_msg);
  vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_update_bgn.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Starting Insert/change propagation process!");
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  if (rel == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Insert begin for rel %u, which is not loaded",
                oid);
    // The command names its sender: the last destination seen may be another host's, which
    // would read the abort as one of its own.
    vxlgrtnw_destaddr_t *dest = nullptr;
    vxlmdla_populate_nwname(&cmd->nw_name_vxlodl_cmd_update_bgn, cmd->fg_id_vxlodl_cmd_update_bgn,
                            cmd->inst_id_vxlodl_cmd_update_bgn, &dest);
    if (dest != nullptr) vxlmdla_send_ack(dest, oid, LDABT_VXLODL_NRSPT);
    vxlmrtm_free(dest);
    return;
  }
  if (ctx()->insert_vxlmdl_ctx == nullptr &&
      vxlmdlj_insert_des_start(&ctx()->insert_vxlmdl_ctx, DES_UPDATE_VXLMDLJ_TYPE, self) !=
          OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Change propagation job could not be started");
    return;
  }
  ctx()->insert_vxlmdl_ctx->rel_vxlmdlj_ctx_des = rel;
}

void cmd_end_trans(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *cmd = static_cast<vxlodl_cmd_endtrans *>(msg->pay_vxlmrtsa_msg);
  vxlocot_txid_t txid = cmd->trans_id_vxlodl_cmd_endtrans;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received Trans End command for transaction: %lld",
              static_cast<long long>(txid));
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Extracting rel_id list for transaction : %lld.",
              static_cast<long long>(txid));
  auto *list = static_cast<vxloutl_t *>(
      vxlmutm_get(ctx()->txn_scope_ctxs_vxlmdl_ctx, &txid).pay_vxlmutm_pair);
  if (list == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Transaction end for transaction %lld, which appended nothing",
                static_cast<long long>(txid));
    return;
  }
  // Only a commit stores the appends and only an abort drops them as the host asked: any other
  // status (unknown) says neither, and its appends fail (vxlmdla_msg_update_done).
  const vxlodl_trans_status status = cmd->is_aborted_vxlodl_cmd_endtrans;
  if (status != committed_vxlodl_trans_status && status != aborted_vxlodl_trans_status)
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                        "Transaction end for transaction %lld refused: its status %u is neither a "
                        "commit nor an abort; its appends will abort",
                        static_cast<long long>(txid), static_cast<unsigned>(status));
  // An append of the transaction id that another connection began (another host's transaction
  // of the same number) is not ended here: it stays in the list for its own end.
  std::vector<vxlmdlj_ctx_des_t *> ended;
  for (auto *node = static_cast<vxlodl_oidl_node *>(vxloutl_head(list)); node != nullptr;) {
    auto *next = static_cast<vxlodl_oidl_node *>(vxloutl_next(list, node));
    vxlmdlj_ctx_des_t *job = find_job(txid, node->oid_vxlodl_oidl_node);
    if (job != nullptr && !ours(job, msg)) {
      vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, 0,
                          "Transaction end for transaction %lld refused for rel %u: %s",
                          static_cast<long long>(txid), node->oid_vxlodl_oidl_node,
                          kOtherConnection);
    } else {
      if (job != nullptr) ended.push_back(job);
      vxloutl_remove(list, node);
      vxlmrtm_free(node);
    }
    node = next;
  }
  drop_transaction_if_empty(txid, list);
  // A commit of appends to several tables shows to a query of them in all or none.
  ub4 ending = 0;
  for (const vxlmdlj_ctx_des_t *job : ended) ending += job->dl_vxlmdlj_ctx_des == nullptr ? 1 : 0;
  vxlmdlqt_commit_t *commit = status == committed_vxlodl_trans_status && ending > 1
                                  ? vxlmdlqt_commit_begin(ending)
                                  : nullptr;
  for (vxlmdlj_ctx_des_t *job : ended) {
    if (job->dl_vxlmdlj_ctx_des == nullptr) {
      auto *dl = static_cast<vxlmdlj_dl *>(vxlmrtm_calloc(1, sizeof(vxlmdlj_dl)));
      // Without its end record the append could never be merged or answered: it fails now, none
      // of it stored, and its host hears LDABT at once.
      if (dl == nullptr) {
        vxlmdlqt_commit_leave(commit);
        give_up_job(job, self, "no memory for its transaction's end");
      }
      if (dl != nullptr) {
        dl->commit_vxlmdlj_dl = commit;
        dl->is_aborted_vxlmdlj_dl = status;
        dl->scn_vxlmdlj_dl = cmd->scn_vxlodl_cmd_endtrans;
        dl->is_trans_end_vxlmdlj_dl = TRUE;
        job->dl_vxlmdlj_ctx_des = dl;
        vxlmdlj_ctx_t *head = &job->head_vxlmdlj_ctx_des;
        if (!wait_turn(job) &&
            *head->act_done_vxlmdl_jctx == vxlmrtst_get_dop(head->troupe_vxlmdl_jctx)) {
          vxlmdla_msg_update_done(job, self);
          vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "DLA was waiting for commit signal ");
        }
      }
    }
  }
}

// A collection the node cannot run or answer with its statistics: its host hears LDABT.
void refuse_collection(const vxlodl_cmd_gc *cmd) {
  const vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_gc.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  fipc_qname_t name = cmd->nw_name_vxlodl_cmd_gc;
  vxlgrtnw_destaddr_t *dest = nullptr;
  vxlmdla_populate_nwname(&name, cmd->fg_id_vxlodl_cmd_gc, cmd->inst_id_vxlodl_cmd_gc, &dest);
  if (dest != nullptr) vxlmdla_send_ack(dest, oid, LDABT_VXLODL_NRSPT);
  vxlmrtm_free(dest);
}

// A collection before the node's change-propagation job started (it starts with the first change
// message and lasts as long as the node): no change has expired a version, so there is nothing
// to collect.
// The host is answered as after a collection that removed nothing, with the table's change
// processing status (stopped for a table that is not a loaded transaction table).
void collect_without_changes(const vxlodl_cmd_gc *cmd, vxlmrtsa_id_t self) {
  const vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_gc.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  auto *done = static_cast<vxlmdl_gc_done_msg *>(vxlmrtm_calloc(1, sizeof(vxlmdl_gc_done_msg)));
  auto *st = static_cast<vxlodl_gc_stats *>(vxlmrtm_calloc(1, sizeof(vxlodl_gc_stats)));
  if (done == nullptr || st == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "No memory to answer the collection of rel %u",
                oid);
    vxlmrtm_free(done);
    vxlmrtm_free(st);
    refuse_collection(cmd);
    return;
  }
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  const auto *meta = rel == nullptr || rel->pool_vxlmdl_rel != TRANS_VXLODL_POOL
                         ? nullptr
                         : reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  // Written on the table's owner core by its appends' merges; a word read whole.
  const bool stopped =
      meta == nullptr ||
      __atomic_load_n(&meta->status_vxlmdlqt_meta, __ATOMIC_RELAXED) != VXLMDLQT_META_STATUS_OK;
  st->cp_status_vxlodl_gc_stats = stopped ? VXLODL_CP_STATUS_CP_ERR_STOPPED : VXLODL_CP_STATUS_OK;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
              "Collection of rel %u without a change-propagation job: nothing to collect", oid);
  done->rel_id_vxlmdl_gc_done_msg = oid;
  done->gc_stats_vxlmdl_gc_done_msg = st;
  done->fg_id_vxlmdl_gc_done_msg = cmd->fg_id_vxlodl_cmd_gc;
  done->inst_id_vxlmdl_gc_done_msg = cmd->inst_id_vxlodl_cmd_gc;
  done->nw_name_vxlmdl_gc_done_msg = cmd->nw_name_vxlodl_cmd_gc;
  answer_collection(done, self);
}

void cmd_gc(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *cmd = static_cast<vxlodl_cmd_gc *>(msg->pay_vxlmrtsa_msg);
  vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_gc.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received gc start command for rel: %u", oid);
  vxlmdlj_ctx_des_t *ins = ctx()->insert_vxlmdl_ctx;
  vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, GC_START_VXLMDL_MSGT, msg->pay_vxlmrtsa_msg, msg->pay_free_vxlmrtsa_msg,
                    msg->pay_free_ctx_vxlmrtsa_msg);
  m.len_vxlmrtsa_msg = msg->len_vxlmrtsa_msg;
  if (ins == nullptr) {
    collect_without_changes(cmd, self);
    vxlmrtsa_msg_free_pay(msg);
    return;
  }
  if (vxlmrtst_get_actor(&a, ins->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx, 0) != OK_VXLOCOT_RET ||
      vxlmrtsa_msg_send(self, a, &m) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "An error occurred in vxlmdla_cmd_gc()!");
    refuse_collection(cmd);
    vxlmrtsa_msg_free_pay(msg);
  }
}

}  // namespace

vxlocot_ret_t vxlmdla_cmd(vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  auto *cmd = static_cast<vxlodl_cmd *>(msg->pay_vxlmrtsa_msg);
  vxlocot_oid_t oid = cmd->hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  const Serving serving(msg);
  switch (cmd->type_vxlodl_cmd) {
    case LDBGN_VXLODL_CMDT:
      cmd_ldbgn(msg, self);
      break;
    case LDEND_VXLODL_CMDT: {
      vxlglog_log(VXLGLOG_NOTEV4, VXLGLOG_DATA_COMP, "Received load end command for rel: %u", oid);
      vxlmdlj_ctx_des_t *job = find_job(0, oid);
      // A repeated end finds the job still finishing: its actors are going.
      if (job == nullptr || job->ended_vxlmdlj_ctx_des) {
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                    "Received LOAD END for %u, but object does not exist", oid);
      } else if (!ours(job, msg)) {
        vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, 0,
                            "Load end for rel %u refused: %s", oid, kOtherConnection);
      } else {
        end_job(job, self);
      }
      break;
    }
    case RENC_VXLODL_CMDT:
      cmd_renc(msg);
      break;
    case UNLD_VXLODL_CMDT:
      cmd_unld(msg, self);
      break;
    case UPDATE_BGN_VXLODL_CMDT:
      cmd_update_begin(msg, self);
      break;
    case INSERT_BGN_VXLODL_CMDT:
      cmd_insert_begin(msg, self);
      break;
    case UPDATE_END_VXLODL_CMDT: {
      auto *c = static_cast<vxlodl_cmd_update_end *>(msg->pay_vxlmrtsa_msg);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received Update End command for rel: %u", oid);
      vxlmdlj_ctx_des_t *job = find_job(c->trans_id_vxlodl_cmd_update_end, oid);
      if (job != nullptr && !job->ended_vxlmdlj_ctx_des && !ours(job, msg)) {
        vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_DATA_COMP, 0,
                            "Update end for rel %u refused: %s", oid, kOtherConnection);
      } else if (job != nullptr && !job->ended_vxlmdlj_ctx_des) {
        end_job(job, self);
      }
      break;
    }
    case ENDTRANS_VXLODL_CMDT:
      cmd_end_trans(msg, self);
      break;
    case UPDATE_SYNC_VXLODL_CMDT:
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Receive change propagation sync command!");
      notify(self, CRV_RDONE_VXLMDL_MSGT);
      break;
    case GC_VXLODL_CMDT:
      cmd_gc(msg, self);
      return OK_VXLOCOT_RET;  // the packet travels on
    default:                  // the check takes no other command
      refuse_msg(msg, "unknown command");
      return FUNKNOWN_VXLOCOT_RET;
  }
  vxlmrtsa_msg_free_pay(msg);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdla_add_relid_to_txn(ub4 rel_id, vxlocot_txid_t txn_id, vxlmutm_t *map) {
  auto *list = static_cast<vxloutl_t *>(vxlmutm_get(map, &txn_id).pay_vxlmutm_pair);
  if (list != nullptr) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Extracted transaction scope table for transaction: %lld.",
                static_cast<long long>(txn_id));
  } else {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Creating transaction scope table for transaction: %lld.",
                static_cast<long long>(txn_id));
    list = static_cast<vxloutl_t *>(vxlmrtm_calloc(1, sizeof(vxloutl_t)));
    auto *key = static_cast<ub8 *>(vxlmrtm_malloc(sizeof(ub8)));
    if (list == nullptr || key == nullptr) {
      vxlmrtm_free(list);
      vxlmrtm_free(key);
      return FNOMEM_VXLOCOT_RET;
    }
    *key = txn_id;
    vxloutl_create(list, sizeof(vxlodl_oidl_node),
                   offsetof(vxlodl_oidl_node, list_vxlodl_oidl_node));
    if (vxlmutm_put(nullptr, map, vxlmutm_pair{key, list}) != OK_VXLOCOT_RET) {
      vxlmrtm_free(list);
      vxlmrtm_free(key);
      return FNOMEM_VXLOCOT_RET;
    }
  }
  auto *node = static_cast<vxlodl_oidl_node *>(vxlmrtm_calloc(1, sizeof(vxlodl_oidl_node)));
  if (node == nullptr) return FNOMEM_VXLOCOT_RET;
  node->oid_vxlodl_oidl_node = rel_id;
  vxloutl_insert_tail(list, node);
  return OK_VXLOCOT_RET;
}

// ---- Completion reports ----

vxlocot_ret_t vxlmdla_update_tracker(vxlmdl_rel *rel, vxlmrtsa_id_t self) {
  auto *meta = reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  vxlocot_ret_t rc = vxlmdlqt_meta_units_are_new(meta, rel, rel->oid_vxlmdl_rel);
  if (rc != OK_VXLOCOT_RET) return rc;
  vxlmdl_rel_iter *it = nullptr;
  rc = vxlmdl_cswriter_rel_iter_create(rel, &it);
  if (rc != OK_VXLOCOT_RET) return rc;
  vxlmdl_part *part = nullptr;
  while (rc == OK_VXLOCOT_RET && vxlmdl_rel_iter_next(it, &part) == OK_VXLOCOT_RET &&
         part != nullptr)
    rc = vxlmdlqt_meta_part_append_cnks(meta, part);
  vxlmdl_cswriter_rel_iter_destroy(it);
  // The load shows in every partition at once.
  vxlmdlqt_publish_seq(meta);
  if (rc != OK_VXLOCOT_RET) return rc;
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, CRV_RDONE_VXLMDL_MSGT, rel, nullptr, nullptr);
  vxlmrtst_send(self, vxlmdl_ctx_get_crv_troupe(), &m, VXLMRTST_DIST_BCAST_DEF);
  return OK_VXLOCOT_RET;
}

void vxlmdla_msg_workdone(vxlmdlj_ctx_t *jctx, vxlmrtsa_id_t self) {
  boolean done = FALSE;
  vxlmdlj_msg_workdone(&done, jctx);
  if (!done) return;
  switch (jctx->type_vxlmdl_jctx) {
    case DES_LD_VXLMDLJ_TYPE:
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Deserializer Job Complete");
      vxlmdla_msg_des_done(reinterpret_cast<vxlmdlj_ctx_des_t *>(jctx), self);
      break;
    case DES_UPDATE_VXLMDLJ_TYPE: {
      auto *d = reinterpret_cast<vxlmdlj_ctx_des_t *>(jctx);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                  "All actors have finished load job for updates. ");
      if (jctx->job_id_vxlmdlj_ctx_t == nullptr) {
        // An append job given up at its start: nothing to merge or answer.
        vxlmdlq_rel_destroy(d->rel_vxlmdlj_ctx_des);
        vxlmdlj_ctx_des_destroy(d);
      } else if (d->dl_vxlmdlj_ctx_des != nullptr &&
                 d->dl_vxlmdlj_ctx_des->is_trans_end_vxlmdlj_dl) {
        d->notify_done_vxlmdlj_ctx_des = TRUE;
        // One waiting for its turn is merged when the turn comes (take_turn).
        if (d->turn_vxlmdlj_ctx_des == 0) {
          vxlmdla_msg_update_done(d, self);
          vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Commit signal was waiting for work done. ");
        }
      }
      break;
    }
    case REN_VXLMDLJ_TYPE:
      vxlmdla_msg_ren_done(reinterpret_cast<vxlmdlj_ctx_ren_t *>(jctx), self);
      break;
    case DLC_VXLMDLJ_TYPE:
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Data-layer cleanup Job Complete");
      notify(self, 0x03000009);
      *jctx->act_done_vxlmdl_jctx = 0;
      break;
    default:
      VXL_UNREACHABLE();
  }
}

void vxlmdla_msg_des_done(vxlmdlj_ctx_des_t *job, vxlmrtsa_id_t self) {
  vxlmdlj_ctx_t *head = &job->head_vxlmdlj_ctx_des;
  vxlmdl_rel *rel = job->rel_vxlmdlj_ctx_des;
  vxlgrtnw_destaddr_t *dest = job->destaddr_vxlmdlj_ctx_des;
  vxlocot_oid_t oid = rel->oid_vxlmdl_rel;
  if (vxlmdlj_des_failed(job)) {
    // A load given up when its connection ended (it has no key any more) was answered then.
    end_load(rel, dest, self,
             head->job_id_vxlmdlj_ctx_t != nullptr ? LoadEnd::kAbort : LoadEnd::kAnswered,
             job->ldtype_vxlmdlj_ctx_des, "a data packet was refused or not delivered");
    forget_job(head);
    vxlmdlj_maps_destroy(job->maps_vxlmdlj_ctx_des);
    vxlmdlj_ctx_des_destroy(job);
    return;
  }
  switch (job->ldtype_vxlmdlj_ctx_des) {
    case initial_vxlodl_load_type: {
      vxlmdlj_ctx_ren_t *ren = nullptr;
      if (vxlmdlj_ren_start(&ren, head->job_id_vxlmdlj_ctx_t, rel, job->maps_vxlmdlj_ctx_des,
                            self) != OK_VXLOCOT_RET) {
        end_load(rel, dest, self, LoadEnd::kAbort, initial_vxlodl_load_type,
                 "the re-encode job could not be started");
        forget_job(head);
        vxlmdlj_maps_destroy(job->maps_vxlmdlj_ctx_des);
        vxlmdlj_ctx_des_destroy(job);
        return;
      }
      ren->conn_vxlmdlj_ctx_ren = job->conn_vxlmdlj_ctx_des;
      if (dest != nullptr) {
        ren->destaddr_vxlmdlj_ctx_ren =
            static_cast<vxlgrtnw_destaddr_t *>(vxlmrtm_calloc(1, sizeof(vxlgrtnw_destaddr_t)));
        if (ren->destaddr_vxlmdlj_ctx_ren != nullptr)
          vxlgrtnw_cpy_destaddr(ren->destaddr_vxlmdlj_ctx_ren, dest);
      }
      // The key now belongs to the re-encode job, which is kept under it
      // until it reports.
      vxlmutm_rem(ctx()->ld_ctxs_vxlmdl_ctx, head->job_id_vxlmdlj_ctx_t);
      if (vxlmutm_put(nullptr, ctx()->ren_ctxs_vxlmdl_ctx,
                      vxlmutm_pair{head->job_id_vxlmdlj_ctx_t, ren}) != OK_VXLOCOT_RET) {
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                    "Remap of table (oid: %u) is not tracked for shut-down", oid);
      }
      vxlmdlj_ctx_des_destroy(job);
      return;
    }
    case initial_nomap_vxlodl_load_type:
    case reload_vxlodl_load_type: {
      end_load(rel, dest, self, LoadEnd::kPublish, job->ldtype_vxlmdlj_ctx_des, nullptr);
      forget_job(head);
      vxlmdlj_maps_destroy(job->maps_vxlmdlj_ctx_des);
      vxlmdlj_ctx_des_destroy(job);
      return;
    }
    default:
      VXL_UNREACHABLE();
  }
}

void vxlmdla_msg_ren_done(vxlmdlj_ctx_ren_t *ren, vxlmrtsa_id_t self) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Re-Encode Job Complete");
  vxlmdl_rel *rel = ren->rel_vxlmdlj_ctx_ren;
  vxlgrtnw_destaddr_t *dest = ren->destaddr_vxlmdlj_ctx_ren;
  // An unloaded one was answered LDABT at the unload.
  end_load(rel, dest, self,
           ren->unloaded_vxlmdlj_ctx_ren ? LoadEnd::kAnswered
           : ren->failed_vxlmdlj_ctx_ren ? LoadEnd::kAbort
                                         : LoadEnd::kPublish,
           initial_vxlodl_load_type, "the dictionary remap failed");
  vxlmutm_rem(ctx()->ren_ctxs_vxlmdl_ctx, ren->head_vxlmdlj_ctx_ren.job_id_vxlmdlj_ctx_t);
  vxlmrtm_free(ren->head_vxlmdlj_ctx_ren.job_id_vxlmdlj_ctx_t);
  ren->head_vxlmdlj_ctx_ren.job_id_vxlmdlj_ctx_t = nullptr;
  vxlmdlj_ctx_ren_destroy(ren);
}

namespace {

// One partition of an append and the table's partition it goes into: one there, or one reserved.
struct MergeInto {
  vxlmdl_part *into;  // NULL: fresh is filed
  vxlmdl_cswriter_part_resv fresh;
};

// The partitions of an append, each with the table's partition it goes into, and (a transaction
// table) the registration of its versions: everything the merge needs, had before any of it is
// made, so that a failure leaves the table as it was.
struct MergePlan {
  ub4 nparts;
  vxlmdl_part **from;
  MergeInto *into;
  vxlmdlqt_register_t *reg;
};

void merge_plan_free(MergePlan *plan) {
  for (ub4 p = 0; plan->into != nullptr && p < plan->nparts; p++)
    vxlmdl_cswriter_release_partition(&plan->into[p].fresh);
  vxlmrtm_free(plan->from);
  vxlmrtm_free(plan->into);
}

vxlocot_ret_t merge_prepare(vxlmdl_rel *rel, vxlmdl_rel *rel_temp, MergePlan *plan) {
  *plan = {0, nullptr, nullptr, nullptr};
  vxlmdl_rel_iter *it = nullptr;
  vxlocot_ret_t rc = vxlmdl_cswriter_rel_iter_create(rel_temp, &it);
  if (rc != OK_VXLOCOT_RET) return rc;
  vxlmdl_part *part = nullptr;
  while (vxlmdl_rel_iter_next(it, &part) == OK_VXLOCOT_RET && part != nullptr) plan->nparts++;
  const size_t n = plan->nparts == 0 ? 1 : plan->nparts;
  plan->from = static_cast<vxlmdl_part **>(vxlmrtm_calloc(n, sizeof(vxlmdl_part *)));
  plan->into = static_cast<MergeInto *>(vxlmrtm_calloc(n, sizeof(MergeInto)));
  if (plan->from == nullptr || plan->into == nullptr) rc = FNOMEM_VXLOCOT_RET;
  if (rc == OK_VXLOCOT_RET) rc = vxlmdl_rel_iter_setup(rel_temp, it);
  for (ub4 p = 0; rc == OK_VXLOCOT_RET && p < plan->nparts; p++) {
    if (vxlmdl_rel_iter_next(it, &plan->from[p]) != OK_VXLOCOT_RET || plan->from[p] == nullptr) {
      rc = FUNKNOWN_VXLOCOT_RET;
      break;
    }
    const vxlocot_pid_t pid = vxlmdl_part_get_pid(plan->from[p]);
    MergeInto *m = &plan->into[p];
    if (vxlmdl_cswriter_get_partition(rel, pid, &m->into) != OK_VXLOCOT_RET) m->into = nullptr;
    if (m->into == nullptr) rc = vxlmdl_cswriter_reserve_partition(rel, pid, &m->fresh);
  }
  vxlmdl_cswriter_rel_iter_destroy(it);
  if (rc == OK_VXLOCOT_RET && rel->pool_vxlmdl_rel == TRANS_VXLODL_POOL)
    rc = vxlmdlqt_register_prepare(reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel)),
                                   plan->from, plan->nparts, &plan->reg);
  if (rc != OK_VXLOCOT_RET) merge_plan_free(plan);
  return rc;
}

// Makes the merge that plan prepared, part of commit (NULL: none); cannot fail.
void merge_commit(vxlmdl_rel *rel, MergePlan *plan, vxlmdlqt_commit_t *commit) {
  auto *meta = reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  if (plan->reg != nullptr) vxlmdlqt_register_commit(meta, plan->reg);
  for (ub4 p = 0; p < plan->nparts; p++) {
    MergeInto *m = &plan->into[p];
    vxlmdl_part *into =
        m->into != nullptr ? m->into : vxlmdl_cswriter_insert_reserved(rel, &m->fresh);
    vxlmdla_merge_chunk_store(vxlmdl_part_get_ds(into), vxlmdl_part_get_ds(plan->from[p]));
  }
  merge_plan_free(plan);
  // The append shows in every partition at once, once all of them are in place.
  if (rel->pool_vxlmdl_rel == TRANS_VXLODL_POOL) vxlmdlqt_commit_publish(commit, meta);
}

}  // namespace

vxlocot_ret_t vxlmdla_merge_rel(vxlmdl_rel *rel, vxlmdl_rel *rel_temp, ub8 scn, vxlmrtsa_id_t) {
  return merge_rel(rel, rel_temp, scn, nullptr);
}

namespace {

vxlocot_ret_t merge_rel(vxlmdl_rel *rel, vxlmdl_rel *rel_temp, ub8 scn, vxlmdlqt_commit_t *commit) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Start merging relation ! ");
  // Refused whole, before any partition of it is merged.
  const sb8 nvec = vxlmdl_rel_get_nvec(rel_temp);
  if (nvec >= 0 && !vxlmdl_rel_takes_nvec(rel, static_cast<ub4>(nvec))) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Append to rel %u refused: its chunks have %lld vectors where the table's have "
                "%lld; the table is left as it was",
                rel->oid_vxlmdl_rel, static_cast<long long>(nvec),
                static_cast<long long>(vxlmdl_rel_get_nvec(rel)));
    return ERANGE_VXLOCOT_RET;
  }
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  if (rel->pool_vxlmdl_rel == TRANS_VXLODL_POOL)
    rc = vxlmdlqt_meta_units_are_new(reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel)),
                                     rel_temp, rel->oid_vxlmdl_rel);
  if (rc != OK_VXLOCOT_RET) return rc;
  MergePlan plan;
  rc = merge_prepare(rel, rel_temp, &plan);
  if (rc != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Append to rel %u not merged (status %d): the table is left as it was",
                rel->oid_vxlmdl_rel, static_cast<int>(rc));
    return rc;
  }
  if (scn != 0) vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Direct load.");
  merge_commit(rel, &plan, commit);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Finished merging relation !");
  return OK_VXLOCOT_RET;
}

}  // namespace

void vxlmdla_msg_update_done(vxlmdlj_ctx_des_t *dctx, vxlmrtsa_id_t self) {
  vxlmdl_rel *tmp = dctx->rel_vxlmdlj_ctx_des;
  if (tmp == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Error in vxlmdla_msg_update_done(): temporary relation was not found!");
    forget_job(&dctx->head_vxlmdlj_ctx_des);
    vxlmdlj_ctx_des_destroy(dctx);
    return;
  }
  vxlocot_oid_t oid = tmp->oid_vxlmdl_rel;
  vxlmdl_rel *base = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Extracted rel: %u", oid);
  auto *a = static_cast<Answer *>(vxlmrtm_calloc(1, sizeof(Answer)));
  if (a == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "No memory to end the append to rel %u", oid);
    vxlmdlq_rel_destroy(tmp);
    if (dctx->destaddr_vxlmdlj_ctx_des != nullptr)
      vxlmdla_send_ack(dctx->destaddr_vxlmdlj_ctx_des, oid, LDABT_VXLODL_NRSPT);
    forget_job(&dctx->head_vxlmdlj_ctx_des);
    vxlmdlj_ctx_des_destroy(dctx);
    return;
  }
  a->job = dctx;
  a->oid = oid;
  a->answer = UPDATED_VXLRDL_NRSPT;
  bool failed = vxlmdlj_des_failed(dctx);
  const vxlodl_trans_status status = dctx->dl_vxlmdlj_ctx_des->is_aborted_vxlmdlj_dl;
  if (base == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Append to rel %u, which is not loaded", oid);
    a->answer = LDABT_VXLODL_NRSPT;
  } else if (failed) {
    a->answer = LDABT_VXLODL_NRSPT;
  } else if (status != committed_vxlodl_trans_status && status != aborted_vxlodl_trans_status) {
    a->answer = LDABT_VXLODL_NRSPT;  // refused at the transaction end
  } else if (status == committed_vxlodl_trans_status) {
    // Merged on the table's owner core, where its change messages are applied, behind those.
    a->base = base;
    a->answer = LDABT_VXLODL_NRSPT;
    a->fence.step_vxlmdlj_fence = merge_step;
    a->fence.step_actor_vxlmdlj_fence = vxlmdl_rel_get_owner(base);
  }
  after_changes(a, self);
}
