#include "colstore/actor/promote_actor.h"

#include <cstdint>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "colstore/actor/data_layer_cleanup.h"
#include "colstore/actor/data_layer_context.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/chunk_store_writer.h"

vxlocot_ret_t vxlmdlj_prmt_intrel_msg_init(vxlmdl_prmt_intrel_msg_t **msg_pay,
                                           vxlmdl_rel *const *rels, ub4 n, vxlodl_pool pool,
                                           std::atomic<ub4> *gate) {
  *msg_pay = nullptr;
  if (n == 0) return FNOMEM_VXLOCOT_RET;
  // The relation array follows the request in its one block, freed with it.
  auto *m = static_cast<vxlmdl_prmt_intrel_msg_t *>(
      vxlmrtm_malloc(sizeof(vxlmdl_prmt_intrel_msg_t) + n * sizeof(vxlmdl_rel *)));
  *msg_pay = m;
  if (m == nullptr) return FNOMEM_VXLOCOT_RET;
  m->rels_vxlmdl_prmt_intrel_msg = reinterpret_cast<vxlmdl_rel **>(m + 1);
  for (ub4 i = 0; i < n; ++i) m->rels_vxlmdl_prmt_intrel_msg[i] = rels[i];
  m->n_rels_vxlmdl_prmt_intrel_msg = n;
  m->pool_vxlmdl_prmt_intrel_msg = pool;
  m->gate_vxlmdl_prmt_intrel_msg = gate;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_prmt_rels(vxlmrtsa_id_t self, vxlmdl_rel *const *rels, ub4 n,
                                vxlodl_pool pool, std::atomic<ub4> *gate) {
  vxlmdl_prmt_intrel_msg_t *req = nullptr;
  if (vxlmdlj_prmt_intrel_msg_init(&req, rels, n, pool, gate) != OK_VXLOCOT_RET)
    return FNOMEM_VXLOCOT_RET;
  vxlmrtsa_id_t prmt = vxlmdl_ctx_get_prmt_act();
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Send from %llx to prmt_actor: %llx",
              static_cast<unsigned long long>(self), static_cast<unsigned long long>(prmt));
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, PROMOTE_INT_TO_BASE_REL_VXLMDL_MSGT, req, vxlmrtsa_msg_free_payload,
                    nullptr);
  vxlocot_ret_t rc = vxlmrtsa_msg_send(self, prmt, &m);
  if (rc != OK_VXLOCOT_RET) vxlmrtm_free(req);
  return rc;
}

vxlocot_ret_t vxlmdlj_prmt_rel(vxlmrtsa_id_t self, vxlmdl_rel *rel, vxlodl_pool pool,
                               std::atomic<ub4> *gate) {
  return vxlmdlj_prmt_rels(self, &rel, 1, pool, gate);
}

void vxlmdlj_prmt_make_visible_all(vxlmdl_rel *rel) {
  vxlmdl_rel_iter *rit = nullptr;
  if (vxlmdlc_rel_iter_create(rel, &rit) != OK_VXLOCOT_RET) {
    vxlmrtm_free(rit);
    return;
  }
  vxlmdl_part *part = nullptr;
  while (vxlmdlc_rel_iter_next(rit, &part) == OK_VXLOCOT_RET && part != nullptr) {
    vxlmdl_cswriter_iter_t *it = nullptr;
    if (vxlmdl_cswriter_iter_create(rel, vxlmdl_part_get_pid(part), &it) != OK_VXLOCOT_RET)
      continue;
    vxlodl_cnk *cnk = nullptr;
    while (vxlmdl_cswriter_get_next_cnk(it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr) {
    }
    vxlmdl_cswriter_iter_destroy(it);
  }
  vxlmdl_cswriter_rel_iter_destroy(rit);
}

namespace {

// rel: the refused relation, given back; null when promoted.
void send_done(vxlmrtsa_id_t self, vxlmrtsa_id_t to, bool promoted, vxlmdl_rel *rel) {
  void *pay = promoted ? VXLMDL_PRMTDONE_PROMOTED
                       : (rel != nullptr ? static_cast<void *>(rel) : VXLMDL_PRMTDONE_FAILED);
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, PRMTDONE_VXLMDL_MSGT, pay, nullptr, nullptr);
  vxlmrtsa_msg_send(self, to, &m);
}

// Every end of a request: one answer per relation, all promoted or all given back.
void answer_all(vxlmdl_rel *const *rels, ub4 n, vxlmrtsa_id_t self, vxlmrtsa_id_t sender,
                bool promoted) {
  for (ub4 i = 0; i < n; ++i) {
    if (rels[i] != nullptr) {
      const vxlocot_oid_t oid = vxlmdl_rel_get_oid(rels[i]);
      if (promoted)
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Promote of table (oid: %u) complete", oid);
      else if (n > 1)
        vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                    "Promote of table (oid: %u) not made: its query's promotions are made all or "
                    "none",
                    oid);
    }
    send_done(self, sender, promoted, rels[i]);
  }
}

// Why rels[i] cannot become a table; null when it can (as far as can be told before the step
// that enters them all).
const char *unfit(vxlmdl_rel *const *rels, ub4 i) {
  vxlmdl_rel *rel = rels[i];
  // An overflow relation's partition list is not a partition table: as a base relation it
  // would be read as one.
  if (rel == nullptr || rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL)
    return "not an intermediate relation";
  const vxlocot_oid_t oid = vxlmdl_rel_get_oid(rel);
  if (vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid) != nullptr)
    return "the oid is in the relation table";
  for (ub4 j = 0; j < i; ++j)
    if (rels[j] != nullptr && vxlmdl_rel_get_oid(rels[j]) == oid)
      return "the oid is named twice in one request";
  return nullptr;
}

}  // namespace

void vxlmdla_promote_relations(vxlmdl_rel *const *rels, ub4 n, vxlodl_pool, vxlmrtsa_id_t self,
                               vxlmrtsa_id_t sender, std::atomic<ub4> *gate) {
  bool fit = true;
  for (ub4 i = 0; i < n; ++i) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Promote Relation msg received : int rel %p to prmt actor %lld",
                static_cast<void *>(rels[i]), static_cast<long long>(self));
    if (const char *why = unfit(rels, i); why != nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Promote of table (oid: %u) refused: %s",
                  rels[i] != nullptr ? vxlmdl_rel_get_oid(rels[i]) : 0u, why);
      fit = false;
    }
  }
  if (!fit) {
    answer_all(rels, n, self, sender, false);
    return;
  }
  if (!vxlmdl_prmt_gate_take(gate)) {
    // Its requester ended before the promotions took effect: the relations are still its own.
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                "Promote of %u relations (first oid: %u) withdrawn: its query ended first", n,
                vxlmdl_rel_get_oid(rels[0]));
    answer_all(rels, n, self, sender, false);
    return;
  }
  for (ub4 i = 0; i < n; ++i) {
    vxlmdl_rel *rel = rels[i];
    const vxlocot_oid_t oid = vxlmdl_rel_get_oid(rel);
    rel->pool_vxlmdl_rel = SNAPSHOT_VXLODL_POOL;
    rel->state_vxlmdl_rel = NRDY_VXLMDL_RELST;
    rel->vxlmdl_cswriter_append_cnk_int = vxlmdlc_rel_append_cnk_base;
    rel->vxlmdl_cswriter_get_next_cnk_int = vxlmdl_cswriter_get_next_cnk_base;
    rel->vxlmdl_cs_destroy_int = vxlmdl_cs_destroy_base;
    // The query metadata the relation was made with is a table's already (same oid and form):
    // it stays, since the writing query's tracker managers and its tasks' trackers come from
    // it and are given back only at the query's end, after the promotion.
    if (rel->qmeta_vxlmdl_rel == nullptr &&
        vxlmdlq_meta_create(&rel->qmeta_vxlmdl_rel, rel, oid) != 0) {
      // Without query metadata no reader could open it: it is no table.
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                  "Promote of table (oid: %u) failed: out of memory", oid);
      answer_all(rels, n, self, sender, false);
      return;
    }
    vxlmdlj_prmt_make_visible_all(rel);
    rel->state_vxlmdl_rel = RDY_VXLMDL_RELST;
  }
  // Entered in one step: a load making one of the oids since the check leaves none entered.
  const vxlocot_ret_t rc = vxlmdl_rt_put_rels(vxlmdl_ctx_get_rt(), rels, n);
  if (rc != OK_VXLOCOT_RET) {
    // The tables keep their relations; the newcomers go back to their query, whose trackers
    // and managers over them are given back only at the query's end.
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Promote of %u relations (first oid: %u) refused: the relation table took none "
                "(status %d)",
                n, vxlmdl_rel_get_oid(rels[0]), static_cast<int>(rc));
  }
  answer_all(rels, n, self, sender, rc == OK_VXLOCOT_RET);
}

void vxlmdla_unload_base_relation(vxlocot_oid_t oid, vxlmrtsa_id_t self) {
  vxlmdl_rel *rel = vxlmdl_rt_rm_rel(vxlmdl_ctx_get_rt(), oid);
  if (rel == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Unload of base relation %u, which is not loaded",
                oid);
    return;
  }
  vxlmdl_rel_set_gc_properties(rel, 0, VXLODL_REL_GC_CONFIG_ENABLE, VXLODL_REL_GC_GRAN_REL,
                               VXLODL_REL_GC_SCHED_ENDOFQUERY);
  vxlmdlj_dlc_rel(self, rel);
}

vxlocot_ret_t vxlmdla_prmt_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **) {
  switch (vxlmrtsa_msg_get_type(msg)) {
    case PROMOTE_INT_TO_BASE_REL_VXLMDL_MSGT: {
      auto *req = static_cast<vxlmdl_prmt_intrel_msg_t *>(vxlmrtsa_msg_get_pay(msg));
      if (req != nullptr) {
        vxlmdla_promote_relations(req->rels_vxlmdl_prmt_intrel_msg,
                                  req->n_rels_vxlmdl_prmt_intrel_msg,
                                  req->pool_vxlmdl_prmt_intrel_msg, self,
                                  vxlmrtsa_msg_get_sender(msg), req->gate_vxlmdl_prmt_intrel_msg);
      }
      vxlmrtsa_msg_free_pay(msg);
      break;
    }
    case UNLD_BASE_REL_VXLMDL_MSGT: {
      const auto word = reinterpret_cast<uintptr_t>(vxlmrtsa_msg_get_pay(msg));
      vxlmdla_unload_base_relation(static_cast<vxlocot_oid_t>(word & 0xFFFFFFFFu), self);
      break;
    }
    default:
      VXL_UNREACHABLE();
  }
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}
