// The cleanup job: a troupe of one actor per worker core that frees relations nobody reads any
// more, the relation's own records on its owner core and its partitions dealt round robin.
#include "colstore/actor/data_layer_cleanup.h"

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/store/relations.h"
#include "runtime/bootstrap.h"
#include "runtime/panic.h"

using namespace vxlmdlj_impl;

vxlocot_ret_t vxlmdlj_dlc_start(vxlmdlj_ctx_t **ctx, vxlmrtsa_id_t self) {
  *ctx = ctx_alloc<vxlmdlj_ctx_t>(DLC_VXLMDLJ_TYPE, self);
  if (*ctx == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc =
      add_troupe(*ctx, VXLMRTSA_PRIO_LOW, VXLMRTSA_DATA_CLEANUP_ACTOR_TYPE, vxlmdlj_dlc_act);
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(*ctx);
    *ctx = nullptr;
  }
  return rc;
}

void vxlmdlj_ctx_dlc_destroy(vxlmdlj_ctx_t *ctx) {
  free_job(ctx);
}

vxlocot_ret_t vxlmdl_dlc_msg_init(vxlmdl_dlc_msg_t **msg_pay, vxlmdl_part *payload,
                                  vxlodl_rel_gc_prop_t rel_gc_prop) {
  auto *m = static_cast<vxlmdl_dlc_msg_t *>(vxlmrtm_malloc(sizeof(vxlmdl_dlc_msg_t)));
  *msg_pay = m;
  if (m == nullptr) return FNOMEM_VXLOCOT_RET;
  m->payload_vxlmdl_dlc_msg = payload;
  m->gc_prop_vxlmdl_dlc_msg = rel_gc_prop;
  return OK_VXLOCOT_RET;
}

namespace {

// A cleanup message dropped unread (its actor destroyed at the node's stop with the message
// still queued) frees what it carries: nobody else holds it any more.
vxlocot_ret_t drop_rel(void *rel, void *) {
  vxlmdlq_rel_destroy(static_cast<vxlmdl_rel *>(rel));
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t drop_part(void *dmsg, void *) {
  vxlmdlj_dlc_free_part(static_cast<vxlmdl_dlc_msg_t *>(dmsg));
  return OK_VXLOCOT_RET;
}

}  // namespace

void vxlmdlj_dlc_msg(vxlmrtsa_msg_t *m, vxlmrtsa_msgt_t type, void *pay) {
  vxlmrtsa_msg_init(m, type, pay, type == DLC_REL_VXLMDL_MSGT ? drop_rel : drop_part, nullptr);
}

void vxlmdlj_dlc_rel(vxlmrtsa_id_t sender, vxlmdl_rel *rel) {
  if (rel == nullptr) return;
  vxlmrtsa_id_t dlc = VXLMRTSA_NULL_ACTOR;
  vxlmrtsa_msg_t m;
  vxlmdlj_dlc_msg(&m, DLC_REL_VXLMDL_MSGT, rel);
  if (vxlmrtst_get_actor(&dlc, vxlmdl_ctx_get_dlc_troupe(), vxlmdl_rel_get_owner(rel)) ==
      OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Send relation %p to cleanup actor %lld",
                static_cast<void *>(rel), static_cast<long long>(dlc));
    if (vxlmrtsa_msg_send(sender, dlc, &m) == OK_VXLOCOT_RET) return;
  }
  // Nobody else holds the relation: freeing it here loses nothing but the
  // spreading of the work.
  vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
              "Relation %u could not be handed to the cleanup job; freed at once",
              vxlmdl_rel_get_oid(rel));
  vxlmdlq_rel_destroy(rel);
}

void vxlmdlj_dlc_rel_deferred(void *rel, void *) {
  vxlmdlj_dlc_rel(vxlmdl_ctx_get_dla(), static_cast<vxlmdl_rel *>(rel));
}

namespace {

// With GC enabled the chunks' value buffers may still be shared (refcount 0
// keeps them); otherwise the partition owns its chunks whole.
void free_part(vxlmdl_part *part, vxlodl_rel_gc_prop_t gc) {
  void (*destroy)(vxlmdl_cs *) = gc.config == VXLODL_REL_GC_CONFIG_ENABLE
                                     ? vxlmdl_cs_destroy_inter_meta
                                     : vxlmdl_cs_destroy_inter;
  destroy(part->delta_vxlmdl_part);
  destroy(part->main_vxlmdl_part);
  vxlmrtm_free(part->prvt_vxlmdl_part);  // normally freed with the relation already
  vxlmrtm_free(part);
}

// Sends one partition, already out of its relation, to the next cleanup
// actor; frees it here when the message cannot be made or sent.
void deal_part(vxlmrtsa_id_t self, vxlmdlj_ctx_t *ctx, vxlmrtst_dist_t *dist, vxlmdl_part *part,
               vxlodl_rel_gc_prop_t gc) {
  vxlmrtm_free(part->prvt_vxlmdl_part);
  part->prvt_vxlmdl_part = nullptr;
  vxlmdl_dlc_msg_t *dmsg = nullptr;
  if (dist != nullptr && vxlmdl_dlc_msg_init(&dmsg, part, gc) == OK_VXLOCOT_RET) {
    vxlmrtsa_msg_t m;
    vxlmdlj_dlc_msg(&m, DLC_PART_VXLMDL_MSGT, dmsg);
    if (vxlmrtst_send(self, ctx->troupe_vxlmdl_jctx, &m, dist) == OK_VXLOCOT_RET) return;
    vxlmrtm_free(dmsg);
  }
  free_part(part, gc);
}

}  // namespace

void vxlmdlj_dlc_free_part(vxlmdl_dlc_msg_t *dmsg) {
  if (dmsg->payload_vxlmdl_dlc_msg != nullptr) {
    free_part(dmsg->payload_vxlmdl_dlc_msg, dmsg->gc_prop_vxlmdl_dlc_msg);
  }
  vxlmrtm_free(dmsg);
}

void vxlmdlj_dlc_free_rel(vxlmrtsa_id_t self, vxlmdlj_ctx_t *ctx, vxlmdl_rel *rel) {
  const vxlodl_rel_gc_prop_t gc = vxlmdl_rel_get_gc_prop(rel);
  vxlmdlq_meta_destroy(rel->qmeta_vxlmdl_rel);
  rel->qmeta_vxlmdl_rel = nullptr;
  vxlmrtst_dist_t *dist = nullptr;
  if (vxlmrtst_dist_rr_create(&dist) != OK_VXLOCOT_RET) dist = nullptr;  // freed here then
  if (rel->parts_vxlmdl_rel != nullptr) {
    if (rel->pool_vxlmdl_rel == OVERFLOW_VXLODL_POOL) {
      vxlmdl_pl *pl = vxlmdl_rel_get_pl(rel);
      vxlmdlu_list_entry_t *e = pl->list_vxlmdl_pl.head_vxlmdlu_list;
      while (e != nullptr) {
        vxlmdlu_list_entry_t *next = e->next_vxlmdlu_list_entry;
        deal_part(self, ctx, dist, static_cast<vxlmdl_part *>(e->object_vxlmdlu_list_entry), gc);
        vxlmrtm_free(e);
        e = next;
      }
      vxlmrtm_free(pl);
    } else {
      vxlmdl_pt *pt = vxlmdl_rel_get_pt(rel);
      vxlmutmc_iter *it = nullptr;
      if (vxlmutmc_iter_create(&pt->parts_vxlmdl_pt, &it) == OK_VXLOCOT_RET) {
        for (;;) {
          vxlmutm_pair p = vxlmutmc_rem_next(it);
          if (p.pay_vxlmutm_pair == nullptr) break;
          deal_part(self, ctx, dist, static_cast<vxlmdl_part *>(p.pay_vxlmutm_pair), gc);
        }
        vxlmutmc_iter_destroy(it);
        vxlmutmc_free(&pt->parts_vxlmdl_pt);
        vxlmrtm_free(pt);
      } else {
        // No iterator: the partitions are freed here, as a synchronous destroy would.
        vxlmdl_cswriter_pt_destroy(rel, pt);
      }
    }
    rel->parts_vxlmdl_rel = nullptr;
  }
  if (dist != nullptr) vxlmrtst_dist_rr_destroy(dist);
  if (rel->tar_enc_vxlmdl_rel != nullptr) {
    vxlotp_reh_destroy(rel->tar_enc_vxlmdl_rel, &VXLMRTM_DLCOMMON_CTX);
  }
  vxlmrtm_free(rel->prvt_vxlmdl_rel);
  vxlmrtm_free(rel);
}

vxlocot_ret_t vxlmdlj_dlc_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  auto *ctx = static_cast<vxlmdlj_ctx_t *>(*args);
  switch (vxlmrtsa_msg_get_type(msg)) {
    case DLC_REL_VXLMDL_MSGT: {
      auto *rel = static_cast<vxlmdl_rel *>(vxlmrtsa_msg_get_pay(msg));
      if (rel != nullptr) vxlmdlj_dlc_free_rel(self, ctx, rel);
      break;
    }
    case DLC_PART_VXLMDL_MSGT: {
      auto *dmsg = static_cast<vxlmdl_dlc_msg_t *>(vxlmrtsa_msg_get_pay(msg));
      if (dmsg != nullptr) vxlmdlj_dlc_free_part(dmsg);
      break;
    }
    case DLC_END_VXLMDL_MSGT:
      vxlmdlj_send_msg_done(self, ctx);
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                  "vxlmdlj_dlc_act: message type 0x%x not supported", vxlmrtsa_msg_get_type(msg));
      VXLGRTER_PANIC(VXLGRTER_CODE_SHOULDNOTREACH);
  }
  vxlmrtsa_msg_destroy(msg);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "DL cleanup actor done on core: %d",
              static_cast<int>(vxlmrt_get_core_id()));
  return OK_VXLOCOT_RET;
}
