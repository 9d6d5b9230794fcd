#include "qexec/query/query.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/actor/data_layer_cleanup.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/actor/promote_actor.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/versions/transaction_meta.h"
#include "control/network_send.h"
#include "control/receive_path.h"
#include "qexec/query/query_data_header.h"
#include "runtime/network_services.h"
#include "runtime/panic.h"
#include "runtime/platform.h"
#include "runtime/query_count.h"

void *vxlmqxq_alloc(vxlmqxq_t *q, size_t size, const char *tag) {
  if (size == 0) size = 1;
  if (size > 0xFFFFFFFFull) return nullptr;
  void *p = vxlmrtms_alloc(&q->allocator_vxlmqxq_t->base_vxlmrtms_ub_t, size, 8, tag);
  if (p != nullptr) memset(p, 0, size);
  return p;
}

namespace {

vxlmutm_t *new_map(ub2 key_sz, ub4 nbkt) {
  vxlmutm_t *m = vxlmutm_alloc();
  if (m == nullptr) return nullptr;
  if (vxlmutm_init(m, key_sz, nbkt) != OK_VXLOCOT_RET) {
    vxlmrtm_free(m);
    return nullptr;
  }
  return m;
}

// Gives a tracker manager back to its relation's query metadata. The
// relation is found through the manager itself, so an input that was
// unloaded from the relation table meanwhile still gets its reference back.
void release_tkm(vxlmqxq_rel_id *r) {
  if (r->tkm_vxlmqxq_rel_id == nullptr) return;
  vxlmdlq_meta_t *meta = nullptr;
  if (vxlmdlq_tkm_get_meta(r->tkm_vxlmqxq_rel_id, &meta) == 0 && meta != nullptr)
    vxlmdlq_meta_destroy_tkm(meta, r->tkm_vxlmqxq_rel_id);
  r->tkm_vxlmqxq_rel_id = nullptr;
}

void release_trackers(vxlmqxq_rel_id *r) {
  // A spilling input's trackers are overflow pairs, which it owns: the task's map only lends
  // the tracker to later readers.
  if (r->ovflw_rel_vxlmqxq_rel_id != nullptr && r->tkm_vxlmqxq_rel_id != nullptr) {
    vxlmdlq_destroy_overflow_ptk(reinterpret_cast<vxlmdlq_plat_ptk *>(r->ptk_vxlmqxq_rel_id));
    r->ptk_vxlmqxq_rel_id = nullptr;
    if (!r->tk_shared_vxlmqxq_rel_id) vxlmdlq_destroy_overflow_rel_tk(r->tk_vxlmqxq_rel_id);
    r->tk_vxlmqxq_rel_id = nullptr;
    return;
  }
  if (r->ptk_vxlmqxq_rel_id != nullptr) {
    vxlmdlq_destroy_ptk(r->ptk_vxlmqxq_rel_id);
    r->ptk_vxlmqxq_rel_id = nullptr;
  }
  if (r->tk_vxlmqxq_rel_id != nullptr && !r->tk_shared_vxlmqxq_rel_id)
    vxlmdlq_destroy_tk(r->tk_vxlmqxq_rel_id);
  r->tk_vxlmqxq_rel_id = nullptr;
}

}  // namespace

void vxlmqxq_hand_to_cleanup(vxlmrtsa_id_t self, vxlmdl_rel *rel) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Free up relation: %p with oid=%u",
              static_cast<void *>(rel), vxlmdl_rel_get_oid(rel));
  vxlmdlj_dlc_rel(self, rel);
}

ub8 vxlmqxq_host_fg(const vxlmqxq_t *q) {
  return q->destaddr_vxlmqxq_t.vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.fg_vxlgrtnw_destaddr;
}

void vxlmqxq_host_destaddr(const vxloqxq_query_t *cmd, vxlgrtnw_destaddr_t *d) {
  vxlgrtnw_set_rdbms_destaddr(d, cmd->pid_vxloqxq_query_t, 0,
                              cmd->rqid_vxloqxq_query_t.fr_vxloqxq_rqid_t,
                              vxlgrtnw_answer_listener(&cmd->nwname_vxloqxq_query_t));
}

namespace {

// A FREE_REL dropped unread leaves its relation here: a deserializer on another core may still
// append to it while the cores stop, so it is freed only once they all have left.
struct LeftRel {
  vxlmdl_rel *rel;
  LeftRel *next;
};
std::mutex left_rels_lock;
LeftRel *left_rels = nullptr;

vxlocot_ret_t drop_free_rel(void *pay, void *) {
  vxlmdl_rel *rel = nullptr;
  memcpy(&rel, static_cast<const ub1 *>(pay) + VXLOQXQ_QDNHDR_SIZE, sizeof(rel));
  vxlmrtm_free(pay);
  if (rel == nullptr) return OK_VXLOCOT_RET;
  auto *left = static_cast<LeftRel *>(vxlmrtm_malloc(sizeof(LeftRel)));
  if (left == nullptr) return FNOMEM_VXLOCOT_RET;
  std::lock_guard<std::mutex> g(left_rels_lock);
  *left = {rel, left_rels};
  left_rels = left;
  return OK_VXLOCOT_RET;
}

// The query of a host connection is over on this node: the connection's end, or the loss of
// its answer connection, withdraws it no more. Told as it ends in the registry (or at its free
// when it never did): the note of its run on its connection ends.
void note_over_for_host(const vxlmqxq_t *q) {
  if (q->nwpay_vxlmqxq_t == nullptr) return;
  const auto *cmd = static_cast<const vxloqxq_query_t *>(q->nwpay_vxlmqxq_t);
  vxlcrtnw_host_query_over(q->conn_vxlmqxq_t, cmd, sizeof(*cmd), VXLCRTNW_QUERY_ENDED);
}

}  // namespace

void vxlmqxq_note_made_table(const vxlmqxq_t *q) {
  if (q->nwpay_vxlmqxq_t == nullptr) return;
  const auto *cmd = static_cast<const vxloqxq_query_t *>(q->nwpay_vxlmqxq_t);
  vxlcrtnw_host_query_keeps_answer(q->conn_vxlmqxq_t, cmd, sizeof(*cmd));
}

ub4 vxlmqxq_free_left_rels() {
  LeftRel *list;
  {
    std::lock_guard<std::mutex> g(left_rels_lock);
    list = left_rels;
    left_rels = nullptr;
  }
  ub4 n = 0;
  while (list != nullptr) {
    LeftRel *next = list->next;
    vxlmdlq_rel_destroy(list->rel);
    vxlmrtm_free(list);
    list = next;
    ++n;
  }
  return n;
}

// The host's foreground id goes with the command: the query-data actor keeps two hosts'
// relations of one query id apart by it.
bool vxlmqxq_local_command_msg(vxlmrtsa_msg_t *m, vxlmqxq_t *q, ub4 oid, ub4 type, const void *tail,
                               size_t tail_len) {
  auto *cmd = static_cast<ub1 *>(vxlmrtm_malloc(VXLOQXQ_QDNHDR_SIZE + tail_len));
  if (cmd == nullptr) return false;
  vxloqxq_qdnhdr_init(reinterpret_cast<vxloqxq_qdnhdr *>(cmd), &q->rqid_vxlmqxq_t,
                      vxlmqxq_host_fg(q), oid, q->sdop_vxlmqxq_t, type);
  if (tail_len > 0) memcpy(cmd + VXLOQXQ_QDNHDR_SIZE, tail, tail_len);
  // The relation a FREE_REL carries is the message's until the query-data actor takes it.
  vxlmrtsa_msg_init(m, VXLMQXQ_MSG_TYPE_NOT_QDM, cmd,
                    type == VXLOQXQ_QDMSG_FREE_REL_CMD ? drop_free_rel : vxlmrtsa_msg_free_payload,
                    nullptr);
  m->len_vxlmrtsa_msg = static_cast<ub4>(VXLOQXQ_QDNHDR_SIZE + tail_len);
  return true;
}

bool vxlmqxq_send_local_command(vxlmrtsa_id_t self, vxlmqxq_t *q, ub4 oid, ub4 type,
                                const void *tail, size_t tail_len) {
  vxlmrtsa_msg_t m;
  if (!vxlmqxq_local_command_msg(&m, q, oid, type, tail, tail_len)) return false;
  if (vxlmrtsa_msg_send(self, vxlmqxq_qdm_get_actor(), &m) == OK_VXLOCOT_RET) return true;
  // Not sent: the caller still owns what the tail points to.
  vxlmrtm_free(m.pay_vxlmrtsa_msg);
  return false;
}

int vxlmqxq_create_tkm(vxlmqxq_t *q, vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm,
                       vxlmdlq_schema_t *schema) {
  vxlmqxq_read_scn *r = q->read_scns_vxlmqxq_t;
  while (r != nullptr && r->meta_vxlmqxq_read_scn != meta) r = r->next_vxlmqxq_read_scn;
  // The view is taken once, with the first manager; later ones read in it.
  const int rc = r != nullptr ? vxlmdlq_meta_create_tkm_in_view(meta, tkm, r->view_vxlmqxq_read_scn,
                                                                q->txid_vxlmqxq_t, schema)
                              : vxlmdlq_meta_create_tkm(meta, tkm, q->scn_vxlmqxq_t,
                                                        q->txid_vxlmqxq_t, schema);
  if (rc != 0 || *tkm == nullptr) return rc;
  if (r != nullptr) {
    if (!r->ahead_taken_vxlmqxq_read_scn) return 0;
    // Registered now: collections keep what the view reads for its reader from here on.
    r->ahead_taken_vxlmqxq_read_scn = false;
    vxlmdlqt_ahead_leave(&r->ahead_vxlmqxq_read_scn);
    if (!r->ahead_vxlmqxq_read_scn.whole_vxlmdlqt_ahead) {
      vxlmdlq_meta_destroy_tkm(meta, *tkm);
      *tkm = nullptr;
      return VXLMDLQERRCOLLECTED;
    }
    return 0;
  }
  r = static_cast<vxlmqxq_read_scn *>(vxlmqxq_alloc(q, sizeof(vxlmqxq_read_scn), "q:rscn"));
  if (r == nullptr) {
    vxlmdlq_meta_destroy_tkm(meta, *tkm);
    *tkm = nullptr;
    return VXLMDLQERRMEM;
  }
  r->meta_vxlmqxq_read_scn = meta;
  r->view_vxlmqxq_read_scn = vxlmdlq_tkm_view(*tkm);
  r->next_vxlmqxq_read_scn = q->read_scns_vxlmqxq_t;
  q->read_scns_vxlmqxq_t = r;
  return 0;
}

bool vxlmqxq_take_views(vxlmqxq_t *q, const vxlmdlq_meta_t *const *metas, ub4 n) {
  auto *rs =
      static_cast<vxlmqxq_read_scn *>(vxlmqxq_alloc(q, sizeof(vxlmqxq_read_scn) * n, "q:rscn"));
  auto *aheads =
      static_cast<vxlmdlqt_ahead_t **>(vxlmqxq_alloc(q, sizeof(vxlmdlqt_ahead_t *) * n, "q:views"));
  if (rs == nullptr || aheads == nullptr) return false;
  for (ub4 i = 0; i < n; i++) aheads[i] = &rs[i].ahead_vxlmqxq_read_scn;
  vxlmdlqt_take_views(metas, n, q->scn_vxlmqxq_t, aheads);
  for (ub4 i = 0; i < n; i++) {
    rs[i].meta_vxlmqxq_read_scn = metas[i];
    rs[i].view_vxlmqxq_read_scn = rs[i].ahead_vxlmqxq_read_scn.view_vxlmdlqt_ahead;
    rs[i].ahead_taken_vxlmqxq_read_scn = true;
    rs[i].next_vxlmqxq_read_scn = q->read_scns_vxlmqxq_t;
    q->read_scns_vxlmqxq_t = &rs[i];
  }
  return true;
}

int vxlmqxq_create_inter_tkm(vxlmqxq_t *q, vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm,
                             vxlmdlq_schema_t *schema) {
  if (meta == nullptr || meta->rel_vxlmdlq_meta == nullptr) return VXLMDLQERREMPTYOBJ;
  const vxlodl_pool pool = meta->rel_vxlmdlq_meta->pool_vxlmdl_rel;
  if (pool != INTERMEDIATE_VXLODL_POOL && pool != OVERFLOW_VXLODL_POOL) return VXLMDLQERRBADPARAM;
  return vxlmdlq_meta_create_tkm(meta, tkm, q->scn_vxlmqxq_t, q->txid_vxlmqxq_t, schema);
}

bool vxlmqxq_frees_nw_rel(const vxlmqxq_rel_id *r) {
  return r != nullptr && r->rel_vxlmqxq_rel_id != nullptr && r->is_freeable_vxlmqxq_rel_id &&
         r->is_nw_vxlmqxq_rel_id;
}

bool vxlmqxq_qdm_send_free_rel(vxlmrtsa_id_t self, vxlmqxq_t *q, ub4 oid, vxlmdl_rel *rel) {
  if (vxlmqxq_send_local_command(self, q, oid, VXLOQXQ_QDMSG_FREE_REL_CMD, &rel, sizeof(rel)))
    return true;
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Network relation %u of query %llu could not be handed to the query-data actor: "
              "freed at once",
              oid, static_cast<unsigned long long>(q->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t));
  return false;
}

rt_error_t vxlmqxq_create(vxlmqxq_t **out, const vxloqxq_rqid_t *rqid, ub8 txid, ub8 scn,
                          vxloqc_rqep_desc_t *plan, vxloqxq_query_t *cmd) {
  *out = nullptr;
  auto *q = static_cast<vxlmqxq_t *>(vxlmrtm_calloc(1, sizeof(vxlmqxq_t)));
  if (q == nullptr) return RT_ERR_MEM_ALLOCATION;
  vxlcrt_count_query(true);  // every destroy of it counts it out, a failed create's too
  vxlmrtms_ub_create(&q->allocator_vxlmqxq_t, VXLMQXQ_ALLOC_SIZE);
  q->rel_ids_vxlmqxq_t = new_map(2, 16);
  q->out_rel_ids_vxlmqxq_t = new_map(4, 16);
  if (q->allocator_vxlmqxq_t == nullptr || q->rel_ids_vxlmqxq_t == nullptr ||
      q->out_rel_ids_vxlmqxq_t == nullptr) {
    vxlmqxq_destroy(0, q);
    return RT_ERR_MEM_ALLOCATION;
  }
  vxloqxq_rqid_cpy(&q->rqid_vxlmqxq_t, rqid);
  static std::atomic<ub8> serials{0};
  q->serial_vxlmqxq_t = serials.fetch_add(1, std::memory_order_relaxed) + 1;
  q->scn_vxlmqxq_t = scn;
  q->txid_vxlmqxq_t = txid;
  q->rquery_vxlmqxq_t = cmd;
  q->qdag_vxlmqxq_t = plan;
  q->status_vxlmqxq_t.store(VXLOQXQ_STATUS_OK);
  q->promote_gate_vxlmqxq_t.store(VXLMDL_PRMT_GATE_OPEN);
  // Without an epoch nothing the query reads is protected from being freed.
  vxlmutem_t *em = vxlmdl_ctx_get_epoch_mgr();
  q->epoch_id_vxlmqxq_t = em != nullptr ? vxlmutem_enter_epoch(em) : 0;
  if (q->epoch_id_vxlmqxq_t == 0) {
    vxlmqxq_destroy(0, q);
    return RT_ERR_OUTOFRANGE;
  }
  if (plan != nullptr) {
    q->sdop_vxlmqxq_t = static_cast<ub2>(plan->syscfg_vxlrqc_rqep_desc_t.ndpu_vxloqc_syscfg_t);
    q->n_tasks_vlxmqxq_t = plan->task_count_vxloqc_rqep_desc_t & 0xFFFFu;
    q->n_pqas_vxlmqxq_t = plan->actlist_vxloqc_rqep_desc_t.len_vxloqc_rqep_actlist;
  } else {
    q->sdop_vxlmqxq_t = 1;
  }
  if (q->n_tasks_vlxmqxq_t > 0)
    q->tasks_vxlmqxq_t = static_cast<vxlmqxq_task *>(
        vxlmqxq_alloc(q, sizeof(vxlmqxq_task) * q->n_tasks_vlxmqxq_t, "query:tasks"));
  q->pqas_vxlmqxq_t = static_cast<vxlmqxq_pqa **>(
      vxlmqxq_alloc(q, sizeof(void *) * (q->n_pqas_vxlmqxq_t + 1), "query:pqas"));
  q->qprof_vxlmqxq_t.tprof_vxlmqxs_qprof = static_cast<vxlmqxs_tprof *>(
      vxlmqxq_alloc(q, sizeof(vxlmqxs_tprof) * (q->n_tasks_vlxmqxq_t + 1), "query:tprof"));
  if ((q->n_tasks_vlxmqxq_t > 0 && q->tasks_vxlmqxq_t == nullptr) || q->pqas_vxlmqxq_t == nullptr ||
      q->qprof_vxlmqxq_t.tprof_vxlmqxs_qprof == nullptr) {
    vxlmqxq_destroy(0, q);
    return RT_ERR_MEM_ALLOCATION;
  }
  if (cmd != nullptr)
    vxlmqxq_host_destaddr(cmd, &q->destaddr_vxlmqxq_t);
  else
    vxlgrtnw_set_rdbms_destaddr(&q->destaddr_vxlmqxq_t, 0, 0, rqid->fr_vxloqxq_rqid_t);
  vxlmqxs_qprof &p = q->qprof_vxlmqxq_t;
  p.ncores_vxlmqxs_qprof = vxlmrt_get_num_cores();
  p.rqid_vxlmqxs_qprof = &q->rqid_vxlmqxq_t;
  p.sdop_vxlmqxs_qprof = q->sdop_vxlmqxq_t;
  p.ntasks_vxlmqxs_qprof = q->n_tasks_vlxmqxq_t;
  p.setup_start_vxlmqxs_qprof = vxlmrtt_get_ns();
  q->generate_trace_vxlmqxq_t = cmd != nullptr && cmd->generate_trace_query_t == 1;
  *out = q;
  return RT_OK;
}

void vxlmqxq_destroy(vxlmrtsa_id_t self, vxlmqxq_t *q) {
  if (q == nullptr) return;
  // Views taken ahead whose readers were never registered leave the list before the allocator
  // that holds them goes, and collections no longer keep what they read.
  for (vxlmqxq_read_scn *r = q->read_scns_vxlmqxq_t; r != nullptr; r = r->next_vxlmqxq_read_scn)
    if (r->ahead_taken_vxlmqxq_read_scn) {
      r->ahead_taken_vxlmqxq_read_scn = false;
      vxlmdlqt_ahead_leave(&r->ahead_vxlmqxq_read_scn);
    }
  // The host destination it opened at its start (the control thread keeps it a while for the
  // answers still on their way).
  if (q->has_host_vxlmqxq_t) (void)vxlmrtnw_release_conn(&q->destaddr_vxlmqxq_t);
  // Input relation ids: trackers, then the managers the query took, every
  // one of them (input ids too), before the allocator that holds their
  // schemas goes.
  if (q->rel_ids_vxlmqxq_t != nullptr) {
    vxlmutm_iter it;
    vxlmutm_iter_init(&it, q->rel_ids_vxlmqxq_t);
    for (vxlmutm_pair p = vxlmutm_rem_next(&it); p.key_vxlmutm_pair != nullptr;
         p = vxlmutm_rem_next(&it)) {
      auto *list = static_cast<vxlmqxq_rel_id_list *>(p.pay_vxlmutm_pair);
      for (auto *r = static_cast<vxlmqxq_rel_id *>(vxloutl_head(&list->list_vxlmqxq_rel_id_list));
           r != nullptr;
           r = static_cast<vxlmqxq_rel_id *>(vxloutl_next(&list->list_vxlmqxq_rel_id_list, r))) {
        release_trackers(r);
        release_tkm(r);
      }
    }
    vxlmutm_free(q->rel_ids_vxlmqxq_t);
    vxlmrtm_free(q->rel_ids_vxlmqxq_t);
  }
  if (q->out_rel_ids_vxlmqxq_t != nullptr) {
    vxlmutm_iter it;
    vxlmutm_iter_init(&it, q->out_rel_ids_vxlmqxq_t);
    for (vxlmutm_pair p = vxlmutm_rem_next(&it); p.key_vxlmutm_pair != nullptr;
         p = vxlmutm_rem_next(&it)) {
      auto *r = static_cast<vxlmqxq_rel_id *>(p.pay_vxlmutm_pair);
      release_trackers(r);
      release_tkm(r);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                  "Check to free up relation: %p with oid=%u, freeable=%s",
                  static_cast<void *>(r->rel_vxlmqxq_rel_id), r->rel_id_vxlmqxq_rel_id,
                  r->is_freeable_vxlmqxq_rel_id ? "TRUE" : "FALSE");
      // A relation received over the network may still have packets on their way to its
      // deserializers, which append to it until the receiver has ended: the query-data actor
      // frees it then.
      if (vxlmqxq_frees_nw_rel(r)) {
        if (!vxlmqxq_qdm_send_free_rel(self, q, r->rel_id_vxlmqxq_rel_id, r->rel_vxlmqxq_rel_id))
          vxlmqxq_hand_to_cleanup(self, r->rel_vxlmqxq_rel_id);
      } else if (r->rel_vxlmqxq_rel_id != nullptr && r->is_freeable_vxlmqxq_rel_id) {
        vxlmqxq_hand_to_cleanup(self, r->rel_vxlmqxq_rel_id);
      }
      vxlmqxq_rel_id *ov = r->ovflw_rel_vxlmqxq_rel_id;
      if (ov != nullptr && ov->rel_vxlmqxq_rel_id != nullptr) {
        // Shared by an input and an output id: handed over once.
        release_trackers(ov);
        release_tkm(ov);
        vxlmqxq_hand_to_cleanup(self, ov->rel_vxlmqxq_rel_id);
        ov->rel_vxlmqxq_rel_id = nullptr;
      }
    }
    vxlmutm_free(q->out_rel_ids_vxlmqxq_t);
    vxlmrtm_free(q->out_rel_ids_vxlmqxq_t);
  }
  // Left only now: a table unloaded while the query ran stays until its
  // trackers and managers are given back.
  if (q->epoch_id_vxlmqxq_t != 0) {
    vxlmutem_exit_epoch(vxlmdl_ctx_get_epoch_mgr(), q->epoch_id_vxlmqxq_t);
    // Its host may have sent a query in its place already, which waits for this epoch.
    vxlmqxc_epoch_given_back(q, self);
  }
  // The query's lines and profile are written by now. Nothing else rotates the log, so each
  // query's end checks it once, on the core that ends it.
  vxlglog_rotate_log();
  for (ub4 i = 0; q->tasks_vxlmqxq_t != nullptr && i < q->n_tasks_vlxmqxq_t; ++i) {
    vxlmqxq_task *t = &q->tasks_vxlmqxq_t[i];
    if (t->tk_map_vxlmqxq_task != nullptr) {
      vxlmutm_free(t->tk_map_vxlmqxq_task);
      vxlmrtm_free(t->tk_map_vxlmqxq_task);
    }
    if (t->task_vxlmqxq_task != 0) vxlmrtst_free(t->task_vxlmqxq_task);
  }
  if (q->allocator_vxlmqxq_t != nullptr) vxlmrtms_ub_destroy(q->allocator_vxlmqxq_t);
  // A query that never ended in the registry is over for its host's connections only now.
  if (!q->ended_vxlmqxq_t.load()) note_over_for_host(q);
  if (q->nwpay_vxlmqxq_t != nullptr && q->nwpay_free_fp_vxlmqxq_t != nullptr)
    q->nwpay_free_fp_vxlmqxq_t(q->nwpay_vxlmqxq_t, q->nwpay_free_ctx_vxlmqxq_t);
  vxlmrtm_free(q);
  vxlcrt_count_query(false);
}

vxlmqxq_rel_id *vxlmqxq_rel_id_create(vxlmqxq_t *q, ub4 oid, vxlmdl_rel *rel, ub2 opid,
                                      ub4 residence, bool is_freeable, ub4 cnkv) {
  auto *r = static_cast<vxlmqxq_rel_id *>(vxlmqxq_alloc(q, sizeof(vxlmqxq_rel_id), "query:relid"));
  if (r == nullptr) return nullptr;
  r->rel_id_vxlmqxq_rel_id = oid;
  r->rel_vxlmqxq_rel_id = rel;
  r->opid_vxlmqxq_rel_id = opid;
  r->residence_vxlmqxq_rel_id = residence;
  r->is_freeable_vxlmqxq_rel_id = is_freeable;
  r->cnkv_size_vxlmqxq_rel_id = cnkv;
  return r;
}

bool vxlmqxq_add_rel_id(vxlmqxq_t *q, vxlmqxq_rel_id *rel_id) {
  vxlmqxq_rel_id_list *l = vxlmqxq_get_in_rel_ids(q, rel_id->opid_vxlmqxq_rel_id);
  if (l == nullptr) {
    l = static_cast<vxlmqxq_rel_id_list *>(
        vxlmqxq_alloc(q, sizeof(vxlmqxq_rel_id_list), "query:relid_list"));
    if (l == nullptr) return false;
    l->opid_vxlmqxq_rel_id_list = rel_id->opid_vxlmqxq_rel_id;
    vxloutl_create(&l->list_vxlmqxq_rel_id_list, sizeof(vxlmqxq_rel_id),
                   offsetof(vxlmqxq_rel_id, list_vxlmqxq_rel_id));
    vxlmutm_pair orig;
    if (vxlmutm_put(&orig, q->rel_ids_vxlmqxq_t, {&l->opid_vxlmqxq_rel_id_list, l}) !=
        OK_VXLOCOT_RET)
      return false;
  }
  vxloutl_insert_tail(&l->list_vxlmqxq_rel_id_list, rel_id);
  ++l->size_vxlmqxq_rel_id_list;
  return true;
}

vxlmqxq_rel_id_list *vxlmqxq_get_in_rel_ids(vxlmqxq_t *q, ub2 opid) {
  return static_cast<vxlmqxq_rel_id_list *>(
      vxlmutm_get(q->rel_ids_vxlmqxq_t, &opid).pay_vxlmutm_pair);
}

vxlmqxq_rel_id *vxlmqxq_get_out_rel_id(vxlmqxq_t *q, ub4 oid) {
  return static_cast<vxlmqxq_rel_id *>(
      vxlmutm_get(q->out_rel_ids_vxlmqxq_t, &oid).pay_vxlmutm_pair);
}

bool vxlmqxq_add_out_rel(vxlmqxq_t *q, vxlmqxq_rel_id *rel_id) {
  vxlmutm_pair orig;
  return vxlmutm_put(&orig, q->out_rel_ids_vxlmqxq_t, {&rel_id->rel_id_vxlmqxq_rel_id, rel_id}) ==
         OK_VXLOCOT_RET;
}

void vxlmqxq_rel_id_inc_refcount_replicated(vxlmqxq_rel_id *rel_id, ub4 ddop) {
  rel_id->refcount_vxlmqxq_rel_id = static_cast<ub2>(
      rel_id->refcount_vxlmqxq_rel_id + (ddop == VXLOQC_DDOP_ALL ? vxlmrt_get_num_cores() : 1));
}

void vxlmqxq_rel_id_inc_refcount_distributed(vxlmqxq_rel_id *rel_id) {
  ++rel_id->refcount_vxlmqxq_rel_id;
}

bool vxlmqxqj_is_node_participating(const vxloqc_task_t *task) {
  const ub4 f = task->info_vxloqc_task_t.sdop_vxloqc_taskinfo_t.flag_vxloqc_sdop_t;
  return f == VXLOQC_SDOP_ALL_DPU || (f == VXLOQC_SDOP_ONE_DPU && vxlmrtnw_get_clid() == 1);
}

ub4 vxlmqxqs_get_task_ddop(const vxloqc_task_t *task) {
  switch (task->info_vxloqc_task_t.ddop_vxloqc_taskinfo_t) {
    case VXLOQC_DDOP_ALL:
      return vxlmrt_get_num_cores();
    case VXLOQC_DDOP_ONE:
      return 1;
    default:
      return 0;
  }
}

// ---- Registry ----

namespace {

vxlmqxc_t *registry() {
  return vxlmqx_get_query_ctx();
}

struct RegArgs {
  vxlmqxc_t *reg;
  vxlmqxq_t *query;
  const vxloqxq_rqid_t *rqid;
  vxlmqxq_active_rqid *buf;
  ub8 conn;
  const ub8 *fg;  // the host's foreground id to match; null: any
  vxlmrtsa_id_t actor;
  ub4 n;
  // For an abort: only a query that has not ended (a later run of its id may stand behind one
  // cleaning up), which is then noted as sent an abort.
  bool abort;
  vxlmrtsa_msgt_t msgt;      // the abort's type; for a registration, the one noted for it
  vxlmqxc_announced *entry;  // a new announcement; the one an abort was noted on
  bool parked;
  vxlmutem_t *em;  // the epochs a new query found taken
  // A registration another node's withdrawal ends with ERROR; set when it may be of an earlier run.
  bool withdrawn_with_error;
  bool may_be_earlier_run;
};

// The error line of a run that another node's withdrawal ends with ERROR, answered: the host's
// operator sees why the node answered the run with an error.
void log_withdrawn_with_error(const vxloqxq_rqid_t *rqid, bool may_be_earlier_run) {
  const auto qid = static_cast<unsigned long long>(rqid->qid_vxloqxq_rqid_t);
  if (may_be_earlier_run)
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Query %llu ended with ERROR: another node withdrew a run of its id, and an "
                "earlier run of that id from the same host ended on this node, so which run "
                "the withdrawal is of cannot be told",
                qid);
  else
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Query %llu ended with ERROR: another node ended this run with an error and "
                "withdrew it",
                qid);
}

// The query of the arguments' id and host connection, or of their actor when no id is given.
vxlmqxq_t *find_query(vxlmqxc_t *reg, const RegArgs *r) {
  for (auto *q = static_cast<vxlmqxq_t *>(vxloutl_head(&reg->cur_queries_vxlmqxc_t)); q != nullptr;
       q = static_cast<vxlmqxq_t *>(vxloutl_next(&reg->cur_queries_vxlmqxc_t, q))) {
    if (r->rqid == nullptr) {
      if (q->query_actor_vxlmqxq_t == r->actor) return q;
    } else if (vxloqxq_rqid_equals(&q->rqid_vxlmqxq_t, r->rqid) &&
               (r->conn == VXLMQXC_ANY_HOST || q->conn_vxlmqxq_t == r->conn) &&
               (r->fg == nullptr || vxlmqxq_host_fg(q) == *r->fg) &&
               !(r->abort && q->ended_vxlmqxq_t.load() &&
                 (q->successor_vxlmqxq_t == 0 || r->fg != nullptr))) {
      // An ended run whose host sent the next run of its id, which waits for its cleanup:
      // the host's further abort is that run's (do_lookup).
      return q;
    }
  }
  return nullptr;
}

void *do_register(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  vxloutl_insert_tail(&r->reg->cur_queries_vxlmqxc_t, r->query);
  return nullptr;
}
// The hand-over entry of successor, or null.
vxlmqxc_handover *handover_of(vxlmqxc_t *reg, vxlmrtsa_id_t successor) {
  for (vxlmqxc_handover &h : reg->handovers_vxlmqxc_t)
    if (successor != 0 && h.actor_vxlmqxc_handover == successor) return &h;
  return nullptr;
}

// The woken run an abort of the arguments' id and host is for, taken off the list; 0: none.
vxlmrtsa_id_t take_handover(vxlmqxc_t *reg, const RegArgs *r) {
  if (r->rqid == nullptr || r->fg != nullptr) return 0;
  for (vxlmqxc_handover &h : reg->handovers_vxlmqxc_t)
    if (h.actor_vxlmqxc_handover != 0 && vxloqxq_rqid_equals(&h.rqid_vxlmqxc_handover, r->rqid) &&
        (r->conn == VXLMQXC_ANY_HOST || h.conn_vxlmqxc_handover == r->conn)) {
      const vxlmrtsa_id_t actor = h.actor_vxlmqxc_handover;
      h.actor_vxlmqxc_handover = 0;
      return actor;
    }
  return 0;
}

// The announcement of actor, taken off the list; null when there is none.
vxlmqxc_announced *take_announced(vxlmqxc_t *reg, vxlmrtsa_id_t actor) {
  for (vxlmqxc_announced **p = &reg->announced_vxlmqxc_t; *p != nullptr;
       p = &(*p)->next_vxlmqxc_announced)
    if ((*p)->actor_vxlmqxc_announced == actor) {
      vxlmqxc_announced *e = *p;
      *p = e->next_vxlmqxc_announced;
      return e;
    }
  return nullptr;
}

// An abort that found no registered query: the newest announced query it names takes note of
// it (a hard abort outweighs a soft one). Null when none is announced.
vxlmqxc_announced *note_abort_of_announced(vxlmqxc_t *reg, const RegArgs *r) {
  vxlmqxc_announced *found = nullptr;
  for (vxlmqxc_announced *e = reg->announced_vxlmqxc_t; e != nullptr; e = e->next_vxlmqxc_announced)
    if (vxloqxq_rqid_equals(&e->rqid_vxlmqxc_announced, r->rqid) &&
        (r->conn == VXLMQXC_ANY_HOST || e->conn_vxlmqxc_announced == r->conn) &&
        (r->fg == nullptr || e->fg_vxlmqxc_announced == *r->fg))
      found = e;  // the list runs oldest first
  if (found == nullptr) return nullptr;
  if (found->abort_vxlmqxc_announced != VXLMQXQ_MSG_TYPE_ABORT) {
    found->abort_vxlmqxc_announced = r->msgt;
    found->from_node_vxlmqxc_announced = r->fg != nullptr;
  }
  return found;
}

// Whether a query of id rqid whose host has foreground id fg has ended here lately.
bool ended_here(const vxlmqxc_t *reg, const vxloqxq_rqid_t *rqid, ub8 fg) {
  for (const vxlmqxc_ended_run &e : reg->ended_runs_vxlmqxc_t)
    if (e.used_vxlmqxc_ended_run && e.fg_vxlmqxc_ended_run == fg &&
        vxloqxq_rqid_equals(&e.rqid_vxlmqxc_ended_run, rqid))
      return true;
  return false;
}

void *do_register_alone(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  r->query->follows_ended_run_vxlmqxq_t =
      ended_here(r->reg, &r->query->rqid_vxlmqxq_t, vxlmqxq_host_fg(r->query));
  r->msgt = 0;
  if (vxlmqxc_announced *e = take_announced(r->reg, r->query->query_actor_vxlmqxq_t)) {
    r->msgt = e->abort_vxlmqxc_announced;
    // Another node's withdrawal, which may be of the run of its id that ended here before it
    // (as for a registered query).
    // A node's withdrawal that it answered its host (a refusal there) ends it with ERROR too.
    if (r->msgt != 0 && e->from_node_vxlmqxc_announced &&
        (r->query->follows_ended_run_vxlmqxq_t || r->msgt == VXLMQXQ_MSG_TYPE_ABORT)) {
      if (r->query->follows_ended_run_vxlmqxq_t) r->query->tells_peers_vxlmqxq_t.store(true);
      r->withdrawn_with_error = true;
      r->may_be_earlier_run = r->query->follows_ended_run_vxlmqxq_t;
      r->msgt = VXLMQXQ_MSG_TYPE_ABORT;
      r->query->peer_withdrew_vxlmqxq_t.store(true);
      r->query->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
    }
    vxlmrtm_free(e);
  }
  // Registered now, the run is found as any other.
  if (vxlmqxc_handover *h = handover_of(r->reg, r->query->query_actor_vxlmqxq_t))
    h->actor_vxlmqxc_handover = 0;
  const ub8 fg = vxlmqxq_host_fg(r->query);
  r->n = 1;
  for (auto *q = static_cast<vxlmqxq_t *>(vxloutl_head(&r->reg->cur_queries_vxlmqxc_t));
       q != nullptr; q = static_cast<vxlmqxq_t *>(vxloutl_next(&r->reg->cur_queries_vxlmqxc_t, q)))
    if (vxloqxq_rqid_equals(&q->rqid_vxlmqxq_t, &r->query->rqid_vxlmqxq_t) &&
        vxlmqxq_host_fg(q) == fg && !q->ended_vxlmqxq_t.load()) {
      r->n = 0;
      break;
    }
  vxloutl_insert_tail(&r->reg->cur_queries_vxlmqxc_t, r->query);
  return nullptr;
}
void *do_remove(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  for (auto *q = static_cast<vxlmqxq_t *>(vxloutl_head(&r->reg->cur_queries_vxlmqxc_t));
       q != nullptr; q = static_cast<vxlmqxq_t *>(vxloutl_next(&r->reg->cur_queries_vxlmqxc_t, q)))
    if (q == r->query) {
      vxloutl_remove(&r->reg->cur_queries_vxlmqxc_t, q);
      break;
    }
  vxlmqxq_t *q = r->query;
  r->actor = q->successor_vxlmqxq_t;
  q->successor_vxlmqxq_t = 0;
  if (r->actor != 0) {
    // Until the woken run registers, an abort of the id from its host finds it here.
    vxlmqxc_t *reg = r->reg;
    vxlmqxc_handover &h =
        reg->handovers_vxlmqxc_t[reg->next_handover_vxlmqxc_t++ % VXLMQXC_HANDOVERS];
    vxloqxq_rqid_cpy(&h.rqid_vxlmqxc_handover, &q->rqid_vxlmqxq_t);
    h.conn_vxlmqxc_handover = q->conn_vxlmqxq_t;
    h.actor_vxlmqxc_handover = r->actor;
  }
  return nullptr;
}
void *do_remove_rqid(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  vxlmqxq_t *q = find_query(r->reg, r);
  if (q != nullptr) vxloutl_remove(&r->reg->cur_queries_vxlmqxc_t, q);
  return nullptr;
}
void *do_lookup(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  r->query = find_query(r->reg, r);
  // The host's abort of a run woken at its aborted twin's end and not yet registered.
  if (r->query == nullptr && r->abort) r->actor = take_handover(r->reg, r);
  r->entry = nullptr;
  if (r->query == nullptr && r->abort && r->actor == 0) {
    r->entry = note_abort_of_announced(r->reg, r);
    if (r->entry != nullptr) {
      r->actor = r->entry->actor_vxlmqxc_announced;
      r->parked = r->entry->parked_vxlmqxc_announced;
    }
  }
  if (r->query != nullptr) {
    r->actor = r->query->query_actor_vxlmqxq_t;
    if (r->abort && r->actor != 0) {
      vxlmqxq_t *q = r->query;
      // Aborted already, with the next run of its id waiting for it: a further abort on the
      // host's side is that run's (another node's withdrawal names the earlier run still).
      if (q->abort_sent_vxlmqxq_t && q->successor_vxlmqxq_t != 0 && r->fg == nullptr) {
        r->actor = q->successor_vxlmqxq_t;
        q->successor_vxlmqxq_t = 0;
      }
      q->abort_sent_vxlmqxq_t = true;
      // Another node's withdrawal, of this run or of one of the id that ended here before it.
      r->n = r->fg != nullptr && q->follows_ended_run_vxlmqxq_t ? 1 : 0;
      if (r->n == 1) q->tells_peers_vxlmqxq_t.store(true);
      // Answered by the node that withdrew it (a refusal there): answered here with ERROR too.
      if (r->n == 1 || (r->fg != nullptr && r->msgt == VXLMQXQ_MSG_TYPE_ABORT)) {
        q->peer_withdrew_vxlmqxq_t.store(true);
        q->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
      }
    }
  }
  return nullptr;
}
void *do_follow(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  r->n = 0;
  for (auto *q = static_cast<vxlmqxq_t *>(vxloutl_head(&r->reg->cur_queries_vxlmqxc_t));
       q != nullptr; q = static_cast<vxlmqxq_t *>(vxloutl_next(&r->reg->cur_queries_vxlmqxc_t, q)))
    if (vxloqxq_rqid_equals(&q->rqid_vxlmqxq_t, r->rqid) && vxlmqxq_host_fg(q) == *r->fg &&
        q->conn_vxlmqxq_t == r->conn && q->abort_sent_vxlmqxq_t && q->successor_vxlmqxq_t == 0) {
      q->successor_vxlmqxq_t = r->actor;
      r->n = 1;
      break;
    }
  return nullptr;
}
void *do_announce(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  r->entry->next_vxlmqxc_announced = nullptr;
  vxlmqxc_announced **p = &r->reg->announced_vxlmqxc_t;
  while (*p != nullptr) p = &(*p)->next_vxlmqxc_announced;
  *p = r->entry;
  return nullptr;
}
void *do_forget_announced(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  r->entry = take_announced(r->reg, r->actor);
  return nullptr;
}
void *do_announced_parked(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  for (vxlmqxc_announced *e = r->reg->announced_vxlmqxc_t; e != nullptr;
       e = e->next_vxlmqxc_announced)
    if (e->actor_vxlmqxc_announced == r->actor) e->parked_vxlmqxc_announced = r->parked;
  return nullptr;
}
void *do_mark_ended(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  vxlmqxq_t *q = r->query;
  q->ended_vxlmqxq_t.store(true);
  vxlmqxc_ended_run &e =
      r->reg->ended_runs_vxlmqxc_t[r->reg->next_ended_run_vxlmqxc_t++ % VXLMQXC_ENDED_RUNS];
  vxloqxq_rqid_cpy(&e.rqid_vxlmqxc_ended_run, &q->rqid_vxlmqxq_t);
  e.fg_vxlmqxc_ended_run = vxlmqxq_host_fg(q);
  e.used_vxlmqxc_ended_run = true;
  if (q->epoch_id_vxlmqxq_t != 0 && !q->ended_holding_vxlmqxq_t) {
    q->ended_holding_vxlmqxq_t = true;
    ++r->reg->ended_holding_vxlmqxc_t;
  }
  return nullptr;
}
void *do_wait_for_epoch(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  vxlmqxc_t *reg = r->reg;
  r->n = 0;
  // Its epoch was looked for before this lock was taken: a query that gave its epoch back since
  // counts no more among the ended holders, and its slot is free (it left the slot first).
  if (r->em != nullptr && vxlmutem_slot_free(r->em)) {
    r->n = 2;
    return nullptr;
  }
  if (reg->n_epoch_waiters_vxlmqxc_t >= reg->ended_holding_vxlmqxc_t ||
      reg->n_epoch_waiters_vxlmqxc_t >= VXLMUTEM_MAX_EPOCHS)
    return nullptr;
  reg->epoch_waiters_vxlmqxc_t[reg->n_epoch_waiters_vxlmqxc_t++] = r->actor;
  r->n = 1;
  return nullptr;
}
// Takes the waiter at index i out, keeping the others' order.
void drop_epoch_waiter(vxlmqxc_t *reg, ub4 i) {
  for (ub4 k = i + 1; k < reg->n_epoch_waiters_vxlmqxc_t; ++k)
    reg->epoch_waiters_vxlmqxc_t[k - 1] = reg->epoch_waiters_vxlmqxc_t[k];
  --reg->n_epoch_waiters_vxlmqxc_t;
}
void *do_stop_waiting_for_epoch(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  for (ub4 i = 0; i < r->reg->n_epoch_waiters_vxlmqxc_t; ++i)
    if (r->reg->epoch_waiters_vxlmqxc_t[i] == r->actor) {
      drop_epoch_waiter(r->reg, i);
      break;
    }
  return nullptr;
}
void *do_epoch_given_back(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  vxlmqxc_t *reg = r->reg;
  r->actor = 0;
  if (!r->query->ended_holding_vxlmqxq_t) return nullptr;
  r->query->ended_holding_vxlmqxq_t = false;
  if (reg->ended_holding_vxlmqxc_t > 0) --reg->ended_holding_vxlmqxc_t;
  if (reg->n_epoch_waiters_vxlmqxc_t > 0) {
    r->actor = reg->epoch_waiters_vxlmqxc_t[0];
    drop_epoch_waiter(reg, 0);
  }
  return nullptr;
}
void *do_count(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  r->n = 0;
  for (void *q = vxloutl_head(&r->reg->cur_queries_vxlmqxc_t); q != nullptr;
       q = vxloutl_next(&r->reg->cur_queries_vxlmqxc_t, q))
    ++r->n;
  return nullptr;
}
void *do_count_and_announced(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  do_count(a);
  for (vxlmqxc_announced *e = r->reg->announced_vxlmqxc_t; e != nullptr;
       e = e->next_vxlmqxc_announced)
    ++r->n;
  return nullptr;
}
void *do_copy(void *a) {
  auto *r = static_cast<RegArgs *>(a);
  r->n = 0;
  for (auto *q = static_cast<vxlmqxq_t *>(vxloutl_head(&r->reg->cur_queries_vxlmqxc_t));
       q != nullptr && r->n < r->buf->num_vxlmqxq_active_rqid;
       q = static_cast<vxlmqxq_t *>(vxloutl_next(&r->reg->cur_queries_vxlmqxc_t, q))) {
    if (r->buf->conn_vxlmqxq_active_rqid != nullptr)
      r->buf->conn_vxlmqxq_active_rqid[r->n] = q->conn_vxlmqxq_t;
    vxloqxq_rqid_cpy(&r->buf->arr_vxlmqxq_active_rqid[r->n++], &q->rqid_vxlmqxq_t);
  }
  return nullptr;
}

void run(vxlmrtc_rp_fp fn, RegArgs *a) {
  a->reg = registry();
  if (a->reg == nullptr) return;
  vxlmrtc_synchronized(a->reg->lock_vxlmqxc_t, fn, a);
}

// A message of type, without payload, from sender to the query or job actor the registry named.
void tell(vxlmrtsa_id_t sender, vxlmrtsa_id_t actor, vxlmrtsa_msgt_t type) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, type, nullptr, nullptr, nullptr);
  vxlmrtsa_msg_send(sender, actor, &m);
}

}  // namespace

rt_error_t vxlmqxc_create(vxlmqxc_t **ctx) {
  *ctx = nullptr;
  auto *c = static_cast<vxlmqxc_t *>(vxlmrtm_calloc(1, sizeof(vxlmqxc_t)));
  if (c == nullptr) return RT_ERR_MEM_ALLOCATION;
  vxloutl_create(&c->cur_queries_vxlmqxc_t, sizeof(vxlmqxq_t), offsetof(vxlmqxq_t, list_vxlmqxq_t));
  rt_error_t rc = vxlmrtc_lock_create_for_core(&c->lock_vxlmqxc_t, vxlmrt_get_core_id());
  if (rc != RT_OK) {
    vxlmrtm_free(c);
    return rc;
  }
  *ctx = c;
  return RT_OK;
}

void vxlmqxc_destroy(vxlmqxc_t *ctx) {
  if (ctx == nullptr) return;
  while (void *q = vxloutl_head(&ctx->cur_queries_vxlmqxc_t))
    vxloutl_remove(&ctx->cur_queries_vxlmqxc_t, q);
  while (vxlmqxc_announced *e = ctx->announced_vxlmqxc_t) {
    ctx->announced_vxlmqxc_t = e->next_vxlmqxc_announced;
    vxlmrtm_free(e);
  }
  vxlmrtc_lock_destroy(ctx->lock_vxlmqxc_t);
  vxlmrtm_free(ctx);
}

void vxlmqxc_register_query(vxlmqxq_t *query) {
  if (query == nullptr) return;
  RegArgs a{};
  a.query = query;
  run(do_register, &a);
}

bool vxlmqxc_register_query_alone(vxlmqxq_t *query, vxlmrtsa_msgt_t *aborted) {
  if (aborted != nullptr) *aborted = 0;
  if (query == nullptr) return true;
  RegArgs a{};
  a.query = query;
  a.n = 1;
  run(do_register_alone, &a);
  if (a.withdrawn_with_error)
    log_withdrawn_with_error(&query->rqid_vxlmqxq_t, a.may_be_earlier_run);
  if (aborted != nullptr) *aborted = a.msgt;
  return a.n == 1;
}

bool vxlmqxc_announce(const vxloqxq_query_t *cmd, ub8 conn, vxlmrtsa_id_t actor) {
  auto *e = static_cast<vxlmqxc_announced *>(vxlmrtm_calloc(1, sizeof(vxlmqxc_announced)));
  if (e == nullptr) return false;
  vxlgrtnw_destaddr_t d;
  vxlmqxq_host_destaddr(cmd, &d);
  vxloqxq_rqid_cpy(&e->rqid_vxlmqxc_announced, &cmd->rqid_vxloqxq_query_t);
  e->conn_vxlmqxc_announced = conn;
  e->fg_vxlmqxc_announced = d.vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.fg_vxlgrtnw_destaddr;
  e->actor_vxlmqxc_announced = actor;
  RegArgs a{};
  a.entry = e;
  run(do_announce, &a);
  if (a.reg == nullptr) vxlmrtm_free(e);
  return true;
}

void vxlmqxc_forget_announced(vxlmrtsa_id_t actor) {
  RegArgs a{};
  a.actor = actor;
  run(do_forget_announced, &a);
  vxlmrtm_free(a.entry);
}

void vxlmqxc_announced_parked(vxlmrtsa_id_t actor, bool parked) {
  RegArgs a{};
  a.actor = actor;
  a.parked = parked;
  run(do_announced_parked, &a);
}

void vxlmqxc_remove_query(vxlmqxq_t *query, vxlmrtsa_id_t sender) {
  if (query == nullptr) return;
  RegArgs a{};
  a.query = query;
  run(do_remove, &a);
  if (a.actor != 0) tell(sender, a.actor, VXLMQXQ_MSG_TYPE_TWIN_ENDED);
}

void vxlmqxc_remove_query_by_rqid(const vxloqxq_rqid_t *rqid, ub8 conn) {
  RegArgs a{};
  a.rqid = rqid;
  a.conn = conn;
  run(do_remove_rqid, &a);
}

bool vxlmqxc_follow_aborted_twin(const vxloqxq_query_t *cmd, ub8 conn, vxlmrtsa_id_t successor) {
  vxlgrtnw_destaddr_t d;
  vxlmqxq_host_destaddr(cmd, &d);
  const ub8 fg = d.vxlgrtnw_destaddr_val.rdbms_vxlgrtnw_destaddr.fg_vxlgrtnw_destaddr;
  RegArgs a{};
  a.rqid = &cmd->rqid_vxloqxq_query_t;
  a.fg = &fg;
  a.conn = conn;
  a.actor = successor;
  run(do_follow, &a);
  return a.n == 1;
}

void vxlmqxc_mark_ended(vxlmqxq_t *query) {
  if (query == nullptr || query->ended_vxlmqxq_t.load()) return;
  RegArgs a{};
  a.query = query;
  run(do_mark_ended, &a);
  // Answered or withdrawn: the loss of its host's connection while it cleans up withdraws
  // nothing of it.
  if (query->ended_vxlmqxq_t.load()) note_over_for_host(query);
}

bool vxlmqxc_wait_for_epoch(vxlmrtsa_id_t waiter, vxlmutem_t *em) {
  RegArgs a{};
  a.actor = waiter;
  a.em = em;
  run(do_wait_for_epoch, &a);
  if (a.n == 2) tell(waiter, waiter, VXLMQXQ_MSG_TYPE_EPOCH_FREED);
  return a.n != 0;
}

void vxlmqxc_stop_waiting_for_epoch(vxlmrtsa_id_t waiter) {
  RegArgs a{};
  a.actor = waiter;
  run(do_stop_waiting_for_epoch, &a);
}

void vxlmqxc_epoch_given_back(vxlmqxq_t *query, vxlmrtsa_id_t sender) {
  if (query == nullptr || !query->ended_vxlmqxq_t.load()) return;
  RegArgs a{};
  a.query = query;
  run(do_epoch_given_back, &a);
  if (a.actor != 0) tell(sender, a.actor, VXLMQXQ_MSG_TYPE_EPOCH_FREED);
}

vxlmqxq_t *vxlmqxc_lookup_by_rqid(const vxloqxq_rqid_t *rqid, ub8 conn, const ub8 *fg) {
  RegArgs a{};
  a.rqid = rqid;
  a.conn = conn;
  a.fg = fg;
  run(do_lookup, &a);
  return a.query;
}

bool vxlmqxc_query_actor_by_rqid(const vxloqxq_rqid_t *rqid, ub8 conn, const ub8 *fg,
                                 vxlmrtsa_id_t *actor) {
  RegArgs a{};
  a.rqid = rqid;
  a.conn = conn;
  a.fg = fg;
  run(do_lookup, &a);
  *actor = a.query != nullptr ? a.actor : 0;
  return a.query != nullptr;
}

vxlmqxq_t *vxlmqxc_lookup_by_actor(vxlmrtsa_id_t actor) {
  if (actor == 0) return nullptr;
  RegArgs a{};
  a.actor = actor;
  run(do_lookup, &a);
  return a.query;
}

ub4 vxlmqxc_get_num_queries() {
  RegArgs a{};
  run(do_count, &a);
  return a.n;
}

ub4 vxlmqxc_get_num_queries_and_announced() {
  RegArgs a{};
  run(do_count_and_announced, &a);
  return a.n;
}

ub4 vxlmqxc_cpy_active_rqid(vxlmqxq_active_rqid *buf) {
  RegArgs a{};
  a.buf = buf;
  run(do_copy, &a);
  return a.n;
}

bool vxlmqxc_trigger_query_abort(const vxloqxq_rqid_t *rqid, ub8 conn, vxlmrtsa_id_t sender,
                                 vxlmrtsa_msgt_t msg_type, const ub8 *fg, bool *noted) {
  // Limited by host connection: one that leaves many queries behind, or sends aborts in a
  // stream, must not flood the log. The line of a query found is written each time.
  vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, conn,
                      "[trigger_abort]: soft or hard: rdbms qid= %llu",
                      static_cast<unsigned long long>(rqid->qid_vxloqxq_rqid_t));
  RegArgs a{};
  a.rqid = rqid;
  a.conn = fg != nullptr ? VXLMQXC_ANY_HOST : conn;
  a.fg = fg;
  a.abort = true;
  a.msgt = msg_type;
  run(do_lookup, &a);
  if (a.entry != nullptr) {
    // Not registered yet: it takes the abort as it registers, or now when it waits parked.
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP,
                "Query %llu aborted before it started: it ends as it would start",
                static_cast<unsigned long long>(rqid->qid_vxloqxq_rqid_t));
    if (a.parked) tell(sender, a.actor, msg_type);
    if (noted != nullptr) *noted = true;
    // It has not run here: what other nodes sent for it is dropped at their withdrawal, as
    // for a query this node never had.
    return false;
  }
  if (a.actor == 0) {
    // Ended here already, or never sent here: nothing to end. Limited as the line above.
    vxlglog_log_limited(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, conn,
                        "Query %llu: its abort found no query of that id to end",
                        static_cast<unsigned long long>(rqid->qid_vxloqxq_rqid_t));
    return false;
  }
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_QEXEC_COMP, "[trigger_abort]:  vexal qid= %llu%s",
              static_cast<unsigned long long>(rqid->qid_vxloqxq_rqid_t),
              a.query == nullptr ? " (its run woken at its aborted twin's end)" : "");
  if (a.n == 1 && a.query != nullptr) {
    // The withdrawal may be of the earlier run, which its host withdrew, and this run's host
    // waits for its answer: it ends with ERROR, answered, rather than in silence.
    log_withdrawn_with_error(rqid, true);
    msg_type = VXLMQXQ_MSG_TYPE_ABORT;
  } else if (fg != nullptr && a.query != nullptr && msg_type == VXLMQXQ_MSG_TYPE_ABORT) {
    // The withdrawing node answered its host with an error for this run.
    log_withdrawn_with_error(rqid, false);
  }
  tell(sender, a.actor, msg_type);
  return true;
}

// ---- Post-query actions ----

namespace {

// The query's promote action of relation id r (r null: of relation rel); null when none.
vxlmqxpqa_promote *promote_action(vxlmqxq_t *query, const vxlmqxq_rel_id *r,
                                  const vxlmdl_rel *rel) {
  for (ub4 i = 0; i < query->n_pqas_vxlmqxq_t; ++i) {
    vxlmqxq_pqa *a = query->pqas_vxlmqxq_t[i];
    if (a == nullptr || a->type_vxlmqxq_pqa != VXLMQXQ_PQA_PROMOTE) continue;
    auto *p = reinterpret_cast<vxlmqxpqa_promote *>(a);
    if (r != nullptr ? p->rel_id_vxlmqxpqa_promote == r : p->rel_vxlmqxpqa_promote == rel) return p;
  }
  return nullptr;
}

vxlocot_ret_t promote_execute(vxlmqxq_pqa *action, vxlmqxq_pqa_batch *batch) {
  auto *p = reinterpret_cast<vxlmqxpqa_promote *>(action);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
              "Perform Create Table Promote PQA: oid=%u, ptr=%p, pool=%d", p->oid_vxlmqxpqa_promote,
              static_cast<void *>(p->rel_vxlmqxpqa_promote),
              static_cast<int>(p->pool_vxlmqxpqa_promote));
  // From the request on the relation is the promote actor's: a table once
  // promoted, given back to the query (which frees it then) when refused.
  vxlmqxq_rel_id *r = p->rel_id_vxlmqxpqa_promote;
  p->freeable_vxlmqxpqa_promote = r->is_freeable_vxlmqxq_rel_id;
  r->is_freeable_vxlmqxq_rel_id = false;
  if (batch->n_vxlmqxq_pqa_batch == 0) batch->pool_vxlmqxq_pqa_batch = p->pool_vxlmqxpqa_promote;
  batch->rels_vxlmqxq_pqa_batch[batch->n_vxlmqxq_pqa_batch++] = p->rel_vxlmqxpqa_promote;
  return OK_VXLOCOT_RET;
}

vxlmqxq_pqa *promote_create(vxloqc_rqep_actdesc *action, vxlmqxq_t *query) {
  auto *a = reinterpret_cast<vxloqc_rqep_actdesc_promo *>(action);
  vxlmqxq_rel_id *out = vxlmqxq_get_out_rel_id(query, a->oid_vxloqc_rqep_actdesc);
  if (out == nullptr || out->rel_vxlmqxq_rel_id == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Promote action names relation %u, which the query does not write",
                a->oid_vxloqc_rqep_actdesc);
    return nullptr;
  }
  // A second promotion of the relation would be refused (its oid is a table by then) and hand
  // the relation back to the query, which would free the table it has become.
  if (promote_action(query, out, nullptr) != nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Promote action names relation %u, which an earlier action promotes already",
                a->oid_vxloqc_rqep_actdesc);
    return nullptr;
  }
  auto *p = static_cast<vxlmqxpqa_promote *>(
      vxlmqxq_alloc(query, sizeof(vxlmqxpqa_promote), "pqa:promote"));
  if (p == nullptr) return nullptr;
  p->base_vxlmqxpqa_promote.type_vxlmqxq_pqa = VXLMQXQ_PQA_PROMOTE;
  p->base_vxlmqxpqa_promote.execute_vxlmqxq_pqa = promote_execute;
  p->oid_vxlmqxpqa_promote = a->oid_vxloqc_rqep_actdesc;
  p->pool_vxlmqxpqa_promote = a->pool_type_vxloqc_rqep_actdesc;
  p->rel_vxlmqxpqa_promote = out->rel_vxlmqxq_rel_id;
  p->rel_id_vxlmqxpqa_promote = out;
  p->query_act_vxlmqxpqa_promote = query->query_actor_vxlmqxq_t;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Create Table Promote PQA: oid=%u, ptr=%p, pool=%d",
              p->oid_vxlmqxpqa_promote, static_cast<void *>(p->rel_vxlmqxpqa_promote),
              static_cast<int>(p->pool_vxlmqxpqa_promote));
  return &p->base_vxlmqxpqa_promote;
}

typedef vxlmqxq_pqa *(*pqa_create_fp)(vxloqc_rqep_actdesc *, vxlmqxq_t *);
const pqa_create_fp vxlmqxq_pqas[] = {nullptr, promote_create, nullptr};

}  // namespace

vxlmqxq_pqa *vxlmqxq_pqa_create(vxloqc_rqep_actdesc *action, vxlmqxq_t *query) {
  const ub4 type = action->type_vxloqc_rqep_actdesc;
  if (type >= sizeof(vxlmqxq_pqas) / sizeof(vxlmqxq_pqas[0]) || vxlmqxq_pqas[type] == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Post-query action of unknown type %u", type);
    return nullptr;
  }
  return vxlmqxq_pqas[type](action, query);
}

ub4 vxlmqxq_run_pqas(vxlmqxq_t *query, vxlmrtsa_id_t self) {
  const ub4 n = query->n_pqas_vxlmqxq_t;
  if (n == 0) return 0;
  vxlmqxq_pqa_batch batch = {
      static_cast<vxlmdl_rel **>(vxlmqxq_alloc(query, n * sizeof(vxlmdl_rel *), "pqa:batch")), 0,
      0};
  vxlocot_ret_t rc = batch.rels_vxlmqxq_pqa_batch != nullptr ? OK_VXLOCOT_RET : FNOMEM_VXLOCOT_RET;
  for (ub4 i = 0; i < n && rc == OK_VXLOCOT_RET; ++i)
    rc = query->pqas_vxlmqxq_t[i]->execute_vxlmqxq_pqa(query->pqas_vxlmqxq_t[i], &batch);
  if (rc == OK_VXLOCOT_RET && batch.n_vxlmqxq_pqa_batch > 0)
    rc = vxlmdlj_prmt_rels(self, batch.rels_vxlmqxq_pqa_batch, batch.n_vxlmqxq_pqa_batch,
                           static_cast<vxlodl_pool>(batch.pool_vxlmqxq_pqa_batch),
                           &query->promote_gate_vxlmqxq_t);
  if (rc == OK_VXLOCOT_RET) return batch.n_vxlmqxq_pqa_batch;
  // Never sent: no answer comes, and every relation is the query's to free again.
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Query %llu: its %u post-query actions could not be started (status %d)",
              static_cast<unsigned long long>(query->rqid_vxlmqxq_t.qid_vxloqxq_rqid_t), n,
              static_cast<int>(rc));
  for (ub4 i = 0; batch.rels_vxlmqxq_pqa_batch != nullptr && i < batch.n_vxlmqxq_pqa_batch; ++i)
    vxlmqxq_take_back_promoted(query, batch.rels_vxlmqxq_pqa_batch[i]);
  query->status_vxlmqxq_t.fetch_or(VXLOQXQ_STATUS_ERROR);
  return 0;
}

bool vxlmqxq_is_promoted(vxlmqxq_t *query, const vxlmqxq_rel_id *r) {
  return r != nullptr && promote_action(query, r, nullptr) != nullptr;
}

void vxlmqxq_take_back_promoted(vxlmqxq_t *query, vxlmdl_rel *rel) {
  vxlmqxpqa_promote *p = rel != nullptr ? promote_action(query, nullptr, rel) : nullptr;
  if (p == nullptr) return;
  p->rel_id_vxlmqxpqa_promote->is_freeable_vxlmqxq_rel_id = p->freeable_vxlmqxpqa_promote;
}

namespace {
bool refuse_with(char *why, size_t why_size, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
bool refuse_with(char *why, size_t why_size, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(why, why_size, fmt, ap);
  va_end(ap);
  return false;
}
}  // namespace

bool vxlmqxq_rel_id_read_on_into(vxlmqxq_t *q, vxlmqxq_rel_id *ip, vxlmqxq_rel_id *ov,
                                 vxlmutm_t *tk_map, char *why, size_t why_size) {
  if (ip->tkm_vxlmqxq_rel_id == nullptr) {
    ip->ovflw_rel_vxlmqxq_rel_id = ov;
    return true;
  }
  const ub4 relid = ip->rel_id_vxlmqxq_rel_id;
  if (vxlmqxq_create_inter_tkm(q, vxlmdl_rel_get_qmeta(ov->rel_vxlmqxq_rel_id),
                               &ov->tkm_vxlmqxq_rel_id,
                               vxlmdlq_tkm_get_schema(ip->tkm_vxlmqxq_rel_id)) != 0 ||
      ov->tkm_vxlmqxq_rel_id == nullptr) {
    ov->tkm_vxlmqxq_rel_id = nullptr;
    return refuse_with(why, why_size, "no tracker manager for overflow relation %u",
                       ov->rel_id_vxlmqxq_rel_id);
  }
  vxlmdlq_ptk_t *optk = nullptr;
  if (vxlmdlq_tkm_create_overflow_ptk2(ip->tkm_vxlmqxq_rel_id, &optk) != 0)
    return refuse_with(why, why_size, "no overflow partition tracker for relation %u", relid);
  auto *pair = reinterpret_cast<vxlmdlq_plat_ptk *>(optk);
  vxlmdlq_tk_t *otk = nullptr;
  if (vxlmdlq_tkm_link_overflow_ptk(ov->tkm_vxlmqxq_rel_id, pair) != 0 ||
      vxlmdlq_tkm_create_overflow_rel_tk(ip->tkm_vxlmqxq_rel_id, ov->tkm_vxlmqxq_rel_id, &otk,
                                         optk) != 0) {
    vxlmdlq_destroy_overflow_rel_tk(otk);
    vxlmdlq_destroy_overflow_ptk(pair);
    return refuse_with(why, why_size, "no overflow trackers for relation %u", relid);
  }
  vxlmdlq_destroy_ptk(ip->ptk_vxlmqxq_rel_id);
  ip->ptk_vxlmqxq_rel_id = optk;
  // The task's other readers of the relation keep sharing one tracker: the new one replaces
  // the old in the task's map. The old one is released here only when this id owned it.
  vxlmdlq_tk_t *old = ip->tk_vxlmqxq_rel_id;
  auto *rec = tk_map == nullptr
                  ? nullptr
                  : static_cast<vxlmqxq_tk *>(
                        vxlmutm_get(tk_map, const_cast<ub4 *>(&relid)).pay_vxlmutm_pair);
  if (rec != nullptr && rec->tk_vxlmqxq_tk == old) rec->tk_vxlmqxq_tk = otk;
  if (old != nullptr && !ip->tk_shared_vxlmqxq_rel_id) vxlmdlq_destroy_tk(old);
  ip->tk_vxlmqxq_rel_id = otk;
  ip->tk_shared_vxlmqxq_rel_id = false;
  ip->ovflw_rel_vxlmqxq_rel_id = ov;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "Relation %u read on into overflow relation %u%s",
              relid, ov->rel_id_vxlmqxq_rel_id, old != nullptr ? " (tracker replaced)" : "");
  return true;
}
