#include "colstore/data_layer_jobs.h"

#include <cstring>
#include <new>

#include "colstore/data_layer_actor.h"
#include "colstore/data_layer_context.h"
#include "colstore/network_chunk.h"
#include "colstore/query_metadata.h"
#include "colstore/transaction_meta.h"
#include "runtime/panic.h"
#include "base/assertions.h"
#include "runtime/bootstrap.h"
#include "runtime/data_layer_arena.h"
#include "runtime/network_services.h"
#include "base/logging.h"
#include "base/memory.h"
#include "types/dictionary_layouts.h"
#include "util/crc32c.h"

namespace {

// The context and its done counter in one block.
template <typename Ctx>
Ctx *ctx_alloc(vxlmdlj_type type, vxlmrtsa_id_t parent) {
  auto *block = static_cast<ub1 *>(vxlmrtm_calloc(1, sizeof(Ctx) + sizeof(ub4)));
  if (block == nullptr) return nullptr;
  auto *ctx = reinterpret_cast<Ctx *>(block);
  auto *head = reinterpret_cast<vxlmdlj_ctx_t *>(ctx);
  head->type_vxlmdl_jctx = type;
  head->job_id_vxlmdlj_ctx_t = nullptr;
  head->parent_vxlmdl_jctx = parent;
  head->troupe_vxlmdl_jctx = VXLMRTST_NULL_TROUPE;
  head->act_done_vxlmdl_jctx = reinterpret_cast<ub4 *>(block + sizeof(Ctx));
  *head->act_done_vxlmdl_jctx = 0;
  return ctx;
}

// A troupe of one actor per worker core, each given ctx.
vxlocot_ret_t add_troupe(vxlmdlj_ctx_t *ctx, vxlmrtsa_priority prio, vxlmrtsa_actor_types type,
                         vxlmrtsa_act_fp act) {
  ub4 n = vxlmrt_get_num_cores();
  auto **args = static_cast<void **>(vxlmrtm_malloc(sizeof(void *) * (n == 0 ? 1 : n)));
  if (args == nullptr) return FNOMEM_VXLOCOT_RET;
  for (ub4 i = 0; i < n; i++) args[i] = ctx;
  vxlocot_ret_t rc =
      vxlmrtst_add(&ctx->troupe_vxlmdl_jctx, ctx->parent_vxlmdl_jctx, n, prio, type, act, args);
  vxlmrtm_free(args);
  return rc;
}

void free_job(vxlmdlj_ctx_t *head) {
  if (head == nullptr) return;
  if (head->troupe_vxlmdl_jctx != VXLMRTST_NULL_TROUPE) vxlmrtst_free(head->troupe_vxlmdl_jctx);
  vxlmrtm_free(head);
}

}  // namespace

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

vxlocot_ret_t vxlmdlj_crv_start(vxlmdlj_ctx_crv_t **crv_ctx, vxlmrtsa_id_t self) {
  *crv_ctx = ctx_alloc<vxlmdlj_ctx_crv_t>(CRV_VXLMDLJ_TYPE, self);
  if (*crv_ctx == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = add_troupe(&(*crv_ctx)->head_vxlmdlj_ctx_crv, VXLMRTSA_PRIO_HIGH,
                                VXLMRTSA_DATA_CHANGE_RCV_ACTOR_TYPE, vxlmdlj_crv_act);
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(*crv_ctx);
    *crv_ctx = nullptr;
  }
  return rc;
}

void vxlmdlj_ctx_dlc_destroy(vxlmdlj_ctx_t *ctx) { free_job(ctx); }

void vxlmdlj_crv_destroy(vxlmdlj_ctx_crv_t *crv_ctx) { vxlmdlj_ctx_crv_destroy(crv_ctx); }

void vxlmdlj_ctx_crv_destroy(vxlmdlj_ctx_crv_t *ctx) {
  free_job(ctx == nullptr ? nullptr : &ctx->head_vxlmdlj_ctx_crv);
}


// ---- Cleanup job ----

vxlocot_ret_t vxlmdl_dlc_msg_init(vxlmdl_dlc_msg_t **msg_pay, vxlmdl_part *payload,
                                  vxlodl_rel_gc_prop_t rel_gc_prop) {
  auto *m = static_cast<vxlmdl_dlc_msg_t *>(vxlmrtm_malloc(sizeof(vxlmdl_dlc_msg_t)));
  *msg_pay = m;
  if (m == nullptr) return FNOMEM_VXLOCOT_RET;
  m->payload_vxlmdl_dlc_msg = payload;
  m->gc_prop_vxlmdl_dlc_msg = rel_gc_prop;
  return OK_VXLOCOT_RET;
}

void vxlmdlj_dlc_rel(vxlmrtsa_id_t sender, vxlmdl_rel *rel) {
  if (rel == nullptr) return;
  vxlmrtsa_id_t dlc = VXLMRTSA_NULL_ACTOR;
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, DLC_REL_VXLMDL_MSGT, rel, nullptr, nullptr);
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
  vxlmdl_rel_destroy(rel);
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
    vxlmrtsa_msg_init(&m, DLC_PART_VXLMDL_MSGT, dmsg, vxlmrtsa_msg_free_payload, nullptr);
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

namespace {

vxlodl_cnk *packet_to_cnk(vxlmrtsa_msg_t *msg, vxlocot_ret_t *ret);

// The transaction table a change packet or GC command names, or NULL
// (logged) when it is not loaded or not of the transaction pool.
vxlmdl_rel *txn_table(vxlocot_oid_t oid, const char *what) {
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  if (rel != nullptr && rel->pool_vxlmdl_rel == TRANS_VXLODL_POOL) return rel;
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "%s for rel %u, which is %s, dropped", what, oid,
                      rel == nullptr ? "not loaded" : "not a transaction table");
  return nullptr;
}

void crv_changes(vxlmrtsa_msg_t *msg) {
  auto *hdr = static_cast<vxlodl_nhdr *>(msg->pay_vxlmrtsa_msg);
  vxlmdl_rel *rel = txn_table(hdr->oid_vxlodl_nhdr, "Change packet");
  if (rel == nullptr || hdr->type_vxlodl_nhdr != VER_VXLODL_NMSGT) {
    vxlmrtsa_msg_free_pay(msg);
    return;
  }
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlodl_cnk *cnk = packet_to_cnk(msg, &rc);
  if (cnk == nullptr) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Change packet of rel %u refused (status %d)",
                        hdr->oid_vxlodl_nhdr, static_cast<int>(rc));
    vxlmrtsa_msg_free_pay(msg);
    return;
  }
  auto *vh = reinterpret_cast<const vxlodl_nvhdr *>(hdr);
  if (vxlmdlqt_check_change_records(vh, msg->len_vxlmrtsa_msg, rel->rsch_vxlmdl_rel.nlparts_vxlodl_rsch,
                                    cnk->nrow_vxlodl_cnk) == OK_VXLOCOT_RET) {
    auto *meta = reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel));
    vxlodl_cnk *new_cnk = nullptr;
    if (rel->rsch_vxlmdl_rel.pkey_ncols_vxlodl_rsch != 0) {
      vxlmdlqt_meta_create_uu_for_rwu_pkey(meta, cnk, vh, hdr->pid_vxlodl_nhdr, &new_cnk);
    } else {
      vxlmdlqt_meta_create_uu_for_rwu_ruid(meta, cnk, vh, hdr->pid_vxlodl_nhdr, &new_cnk);
    }
  }
  // The chunk lies in the packet: destroying it releases the packet.
  vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
}

void crv_gc(vxlmrtsa_id_t self, vxlmdlj_ctx_t *ctx, vxlmrtsa_msg_t *msg) {
  auto *cmd = static_cast<vxlodl_cmd_gc *>(msg->pay_vxlmrtsa_msg);
  vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_gc.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
  auto *done = static_cast<vxlmdl_gc_done_msg *>(vxlmrtm_calloc(1, sizeof(vxlmdl_gc_done_msg)));
  auto *st = static_cast<vxlodl_gc_stats *>(vxlmrtm_calloc(1, sizeof(vxlodl_gc_stats)));
  if (done == nullptr || st == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "No memory to collect rel %u", oid);
    vxlmrtm_free(done);
    vxlmrtm_free(st);
    vxlmrtsa_msg_free_pay(msg);
    return;
  }
  vxlmdl_rel *rel = txn_table(oid, "GC command");
  if (rel == nullptr) {
    // The host is still answered, so that it does not wait.
    st->cp_status_vxlodl_gc_stats = VXLODL_CP_STATUS_CP_ERR_STOPPED;
  } else {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Change receive: gc cmd against rel id %u, gc_scn %lld", oid,
                static_cast<long long>(cmd->compact_scn_vxlodl_cmd_gc));
    rel->state_vxlmdl_rel = NRDY_VXLMDL_RELST;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Change receive: set state of rel id %u to not ready", oid);
    vxlmdlqt_meta_basic_gc(reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel)),
                           cmd->compact_scn_vxlodl_cmd_gc, cmd->db_scn_vxlodl_cmd_gc,
                           cmd->cmd_vxlodl_cmd_gc.hdr_vxlodl_cmd.pid_vxlodl_nhdr, st);
    rel->state_vxlmdl_rel = RDY_VXLMDL_RELST;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Change receive: set state of rel id %u to ready", oid);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Change receive: gc done for rel id %unum of chunks before gc: %dnum of chunks removed: %dnum of "
                "uu before gc: %dnum of uu removed: %d",
                oid, static_cast<int>(st->num_chunk_init_vxlodl_gc_stats),
                static_cast<int>(st->num_chunk_rem_vxlodl_gc_stats), static_cast<int>(st->num_uu_init_vxlodl_gc_stats),
                static_cast<int>(st->num_uu_rem_vxlodl_gc_stats));
  }
  done->rel_id_vxlmdl_gc_done_msg = oid;
  done->gc_stats_vxlmdl_gc_done_msg = st;
  done->fg_id_vxlmdl_gc_done_msg = cmd->fg_id_vxlodl_cmd_gc;
  done->inst_id_vxlmdl_gc_done_msg = cmd->inst_id_vxlodl_cmd_gc;
  done->nw_name_vxlmdl_gc_done_msg = cmd->nw_name_vxlodl_cmd_gc;
  vxlmrtsa_msg_free_pay(msg);
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, GC_DONE_VXLMDL_MSGT, done, nullptr, nullptr);
  if (vxlmrtsa_msg_send(self, ctx->parent_vxlmdl_jctx, &m) != OK_VXLOCOT_RET) {
    vxlmrtm_free(st);
    vxlmrtm_free(done);
  }
}

}  // namespace

vxlocot_ret_t vxlmdlj_crv_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  auto *ctx = static_cast<vxlmdlj_ctx_t *>(*args);
  switch (vxlmrtsa_msg_get_type(msg)) {
    case VXLMRT_MSG_TYPES_NW:
      crv_changes(msg);
      break;
    case CRV_CMC_VXLMDL_MSGT:
    case CRV_BIU_VXLMDL_MSGT:
    case CRV_RDONE_VXLMDL_MSGT:
      break;
    case GC_START_VXLMDL_MSGT:
      crv_gc(self, ctx, msg);
      break;
    default:
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                          "vxlmdlj_crv_act: message type 0x%x dropped", vxlmrtsa_msg_get_type(msg));
      vxlmrtsa_msg_free_pay(msg);
      break;
  }
  vxlmrtsa_msg_destroy(msg);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Change receive: Done on core: %d",
              static_cast<int>(vxlmrt_get_core_id()));
  return OK_VXLOCOT_RET;
}

// ---- Deserializer jobs ----

namespace {

void des_fail(vxlmdlj_ctx_des_t *dctx) { __atomic_store_n(&dctx->failed_vxlmdlj_ctx_des, 1u, __ATOMIC_RELEASE); }

// The payload free function of a received message and its context, kept in
// the chunk's metadata arena: destroying the chunk releases the packet first
// and the arena after it.
struct pkt_release {
  vxlmrtsa_msg_pay_free_fp free_fp;
  void *ctx;
};

void release_packet(void *base, void *ctx, vxlodl_cnk_ainf_t *) {
  auto *r = static_cast<pkt_release *>(ctx);
  if (r != nullptr && r->free_fp != nullptr) r->free_fp(base, r->ctx);
}

void free_msg_pay(vxlmrtsa_msg_t *msg) { vxlmrtsa_msg_free_pay(msg); }

// A chunk read in place from the network chunk of a checked data packet,
// with an arena of 4 KiB units for its metadata and a network allocation
// record that releases the packet. NULL (the packet still the caller's) when
// the chunk is refused or memory runs out.
vxlodl_cnk *packet_to_cnk(vxlmrtsa_msg_t *msg, vxlocot_ret_t *ret) {
  vxlmrtms_dlub_t *arena = nullptr;
  *ret = vxlmrtms_dlub_create(&arena, VXLMDLJ_META_UNIT_SIZE);
  if (*ret != OK_VXLOCOT_RET) return nullptr;
  vxlodlma_t ma;
  vxlmrtms_dlub_init(arena, &ma);
  auto *rel = static_cast<pkt_release *>(
      vxlmrtms_dlub_alloc_aligned(arena, sizeof(pkt_release), alignof(pkt_release)));
  vxlodl_cnk_ainf_t *ainf = nullptr;
  if (rel == nullptr) {
    *ret = FNOMEM_VXLOCOT_RET;
  } else {
    rel->free_fp = msg->pay_free_vxlmrtsa_msg;
    rel->ctx = msg->pay_free_ctx_vxlmrtsa_msg;
    *ret = vxlodl_cnk_ainf_nw_create(&ainf, release_packet, msg->pay_vxlmrtsa_msg, rel, &ma);
  }
  vxlodl_cnk *cnk = nullptr;
  if (*ret == OK_VXLOCOT_RET) {
    cnk = vxlodl_nhdr_get_cnk(msg->pay_vxlmrtsa_msg, msg->len_vxlmrtsa_msg, ainf, VXLMDLJ_VEC_PP,
                              &ma, ret);
  }
  if (cnk == nullptr) vxlmrtms_dlub_release(arena);
  return cnk;
}

vxlocot_ret_t ctx_des_alloc(vxlmdlj_ctx_des_t **dctx, vxlmdlj_type j_type) {
  *dctx = ctx_alloc<vxlmdlj_ctx_des_t>(j_type, VXLMRTSA_NULL_ACTOR);
  return *dctx == nullptr ? FNOMEM_VXLOCOT_RET : OK_VXLOCOT_RET;
}

vxlocot_ret_t add_des_troupe(vxlmdlj_ctx_des_t *dctx, ub4 n, vxlmrtsa_priority prio) {
  vxlmdlj_ctx_t *head = &dctx->head_vxlmdlj_ctx_des;
  auto **args = static_cast<void **>(vxlmrtm_malloc(sizeof(void *) * n));
  if (args == nullptr) return FNOMEM_VXLOCOT_RET;
  for (ub4 i = 0; i < n; i++) args[i] = dctx;
  vxlocot_ret_t rc = vxlmrtst_add(&head->troupe_vxlmdl_jctx, head->parent_vxlmdl_jctx, n, prio,
                                  VXLMRTSA_DATA_DESERIALIZER_ACTOR_TYPE, vxlmdlj_des_act, args);
  vxlmrtm_free(args);
  return rc;
}

void free_did_list(vxloutl_t *list) {
  if (list == nullptr) return;
  while (!vxloutl_is_empty(list)) {
    void *n = vxloutl_head(list);
    vxloutl_remove(list, n);
    vxlmrtm_free(n);
  }
  vxloutl_destroy(list);
  vxlmrtm_free(list);
}

}  // namespace

vxlocot_ret_t vxlmdlj_ctx_des_create(vxlmdlj_ctx_des_t **dctx, vxlmdl_rel *rel, void *job_id,
                                     vxlmdlj_type j_type) {
  vxlocot_ret_t rc = ctx_des_alloc(dctx, j_type);
  if (rc != OK_VXLOCOT_RET) return rc;
  vxlmdlj_ctx_des_t *d = *dctx;
  d->head_vxlmdlj_ctx_des.job_id_vxlmdlj_ctx_t = job_id;
  d->rel_vxlmdlj_ctx_des = rel;
  d->ncores_vxlmdlj_ctx_des = vxlmrt_get_num_cores();
  rc = vxlmdlj_dist_nw_create(&d->dist_vxlmdlj_ctx_des);
  if (rc == OK_VXLOCOT_RET && j_type == DES_LD_VXLMDLJ_TYPE) {
    rc = vxlmdlj_maps_create(&d->maps_vxlmdlj_ctx_des);
    if (rc == OK_VXLOCOT_RET) {
      d->did_l_vxlmdlj_ctx_des = static_cast<vxloutl_t **>(
          vxlmrtm_calloc(d->ncores_vxlmdlj_ctx_des == 0 ? 1 : d->ncores_vxlmdlj_ctx_des,
                         sizeof(vxloutl_t *)));
      if (d->did_l_vxlmdlj_ctx_des == nullptr) rc = FNOMEM_VXLOCOT_RET;
    }
  }
  if (rc != OK_VXLOCOT_RET) {
    vxlmdlj_maps_destroy(d->maps_vxlmdlj_ctx_des);
    vxlmdlj_ctx_des_destroy(d);
    *dctx = nullptr;
  }
  return rc;
}

void vxlmdlj_ctx_des_destroy(vxlmdlj_ctx_des_t *dctx) {
  if (dctx == nullptr) return;
  vxlmrtm_free(dctx->dl_vxlmdlj_ctx_des);
  vxlmrtm_free(dctx->destaddr_vxlmdlj_ctx_des);
  if (dctx->did_l_vxlmdlj_ctx_des != nullptr) {
    // Lists of actors that never saw their load end (a job torn down early).
    for (ub4 i = 0; i < dctx->ncores_vxlmdlj_ctx_des; i++) free_did_list(dctx->did_l_vxlmdlj_ctx_des[i]);
    vxlmrtm_free(dctx->did_l_vxlmdlj_ctx_des);
  }
  vxlmdlj_dist_nw_destroy(dctx->dist_vxlmdlj_ctx_des);
  free_job(&dctx->head_vxlmdlj_ctx_des);
}

vxlocot_ret_t vxlmdlj_des_start(vxlmdlj_ctx_des_t **dctx, void *job_id, vxlocot_oid_t oid,
                                vxlodl_pool pool, vxlmdlj_type j_type, vxlodl_load_type ld_type,
                                vxlmrtsa_id_t self, const vxlodl_rsch *arg) {
  *dctx = nullptr;
  vxlmdl_rel *rel = nullptr;
  vxlocot_ret_t rc = vxlmdl_rel_create(&rel, oid, 1, j_type == DES_LD_VXLMDLJ_TYPE ? arg : nullptr, pool);
  if (rc != OK_VXLOCOT_RET) return rc;
  rc = vxlmdlj_ctx_des_create(dctx, rel, job_id, j_type);
  if (rc != OK_VXLOCOT_RET) {
    vxlmdl_rel_destroy(rel);
    return rc;
  }
  vxlmdlj_ctx_des_t *d = *dctx;
  d->head_vxlmdlj_ctx_des.parent_vxlmdl_jctx = self;
  d->ldtype_vxlmdlj_ctx_des = ld_type;
  rc = add_des_troupe(d, d->ncores_vxlmdlj_ctx_des, VXLMRTSA_PRIO_LOW);
  if (rc != OK_VXLOCOT_RET) {
    vxlmdlj_maps_destroy(d->maps_vxlmdlj_ctx_des);
    vxlmdlj_ctx_des_destroy(d);
    vxlmdl_rel_destroy(rel);
    *dctx = nullptr;
  }
  return rc;
}

vxlocot_ret_t vxlmdlj_insert_des_start(vxlmdlj_ctx_des_t **dctx, vxlmdlj_type j_type,
                                       vxlmrtsa_id_t self) {
  vxlocot_ret_t rc = ctx_des_alloc(dctx, j_type);
  if (rc != OK_VXLOCOT_RET) return rc;
  vxlmdlj_ctx_des_t *d = *dctx;
  d->head_vxlmdlj_ctx_des.parent_vxlmdl_jctx = self;
  d->ldtype_vxlmdlj_ctx_des = initial_nomap_vxlodl_load_type;
  d->ncores_vxlmdlj_ctx_des = 1;
  rc = vxlmdlj_dist_nw_create(&d->dist_vxlmdlj_ctx_des);
  if (rc == OK_VXLOCOT_RET) rc = add_des_troupe(d, 1, VXLMRTSA_PRIO_HIGH);
  if (rc != OK_VXLOCOT_RET) {
    vxlmdlj_ctx_des_destroy(d);
    *dctx = nullptr;
  }
  return rc;
}

vxlocot_ret_t vxlmdlj_des_rcv(vxlmdlj_ctx_des_t *dctx, vxlmrtsa_msg_t *msg, vxlmrtsa_id_t self) {
  vxlmrtsa_msg_t fwd;
  vxlmrtsa_msg_init(&fwd, msg->type_vxlmrtsa_msg, msg->pay_vxlmrtsa_msg, msg->pay_free_vxlmrtsa_msg,
                    msg->pay_free_ctx_vxlmrtsa_msg);
  fwd.len_vxlmrtsa_msg = msg->len_vxlmrtsa_msg;
  vxlmrtst_dist_t *dist = dctx->dist_vxlmdlj_ctx_des;
  return dist->dist_fp(self, dctx->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx, &fwd, dist->state);
}

vxlocot_ret_t vxlmdlj_des_end(vxlmdlj_ctx_des_t *dctx, vxlmrtsa_id_t self) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, LDEND_VXLMDL_MSGT, nullptr, nullptr, nullptr);
  return vxlmrtst_send(self, dctx->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx, &m, VXLMRTST_DIST_BCAST_DEF);
}

vxlocot_ret_t vxlmdlj_dist_nw_create(vxlmrtst_dist_t **dist) {
  // The distribution and its round-robin counter in one block.
  auto *block = static_cast<ub1 *>(vxlmrtm_calloc(1, sizeof(vxlmrtst_dist_t) + sizeof(ub8)));
  if (block == nullptr) {
    *dist = nullptr;
    return FNOMEM_VXLOCOT_RET;
  }
  *dist = reinterpret_cast<vxlmrtst_dist_t *>(block);
  (*dist)->dist_fp = vxlmdlj_dist_nw_send;
  (*dist)->state = block + sizeof(vxlmrtst_dist_t);
  return OK_VXLOCOT_RET;
}

void vxlmdlj_dist_nw_destroy(vxlmrtst_dist_t *dist) { vxlmrtm_free(dist); }

vxlocot_ret_t vxlmdlj_dist_nw_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe,
                                   vxlmrtsa_msg_t *msg, void *state) {
  auto *hdr = static_cast<vxlodl_nhdr *>(msg->pay_vxlmrtsa_msg);
  ub4 dop = vxlmrtst_get_dop(troupe);
  if (dop == 0) return ERANGE_VXLOCOT_RET;
  ub4 idx = 0;
  switch (hdr->type_vxlodl_nhdr) {
    case REL_VXLODL_NMSGT: {
      auto *ncnk = reinterpret_cast<vxlodl_ncnk *>(hdr + 1);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received data packet: rel: %u CID: %d",
                  hdr->oid_vxlodl_nhdr, static_cast<int>(ncnk->cid_vxlodl_ncnk));
      return vxlmrtst_dist_rr_send(sender, troupe, msg, static_cast<ub4 *>(state));
    }
    case VER_VXLODL_NMSGT: {
      auto *vh = reinterpret_cast<vxlodl_nvhdr *>(hdr);
      auto *ncnk = reinterpret_cast<vxlodl_ncnk *>(reinterpret_cast<ub1 *>(hdr) + vh->sz_vxlodl_nvhdr);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received versioned data packet: rel: %u\tCID: %d. ",
                  hdr->oid_vxlodl_nhdr, static_cast<int>(ncnk->cid_vxlodl_ncnk));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Number of rows: %d\tNumber of vectors: %d",
                  static_cast<int>(ncnk->nrow_vxlodl_ncnk), static_cast<int>(ncnk->nvec_vxlodl_ncnk));
      idx = vxlout_crc32(&ncnk->cid_vxlodl_ncnk, 4) % dop;
      break;
    }
    case MAP_VXLODL_NMSGT: {
      auto *mh = reinterpret_cast<vxlodl_nmhdr *>(hdr);
      auto *ncnk = reinterpret_cast<vxlodl_ncnk *>(mh + 1);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received remap packet: rel: %u\tCID: %d\tDID: %lld",
                  hdr->oid_vxlodl_nhdr, static_cast<int>(ncnk->cid_vxlodl_ncnk),
                  static_cast<long long>(mh->did_vxlodl_nmhdr));
      idx = vxlout_crc32(&mh->did_vxlodl_nmhdr, 8) % dop;
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Core assigned: %d.", static_cast<int>(idx));
      break;
    }
    default:
      // The data-layer actor hands only checked data packets to a job.
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Header not supported!");
      return FUNKNOWN_VXLOCOT_RET;
  }
  vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
  vxlocot_ret_t rc = vxlmrtst_get_actor(&a, troupe, idx);
  if (rc != OK_VXLOCOT_RET) return rc;
  return vxlmrtsa_msg_send(sender, a, msg);
}

namespace {

void des_data(vxlmdlj_ctx_des_t *dctx, vxlmrtsa_msg_t *msg) {
  // Chunks and maps live in their packets: one still in the receive heap moves out here, on
  // this worker core, and the socket thread gets that memory back.
  vxlmrtnw_keep_frame(msg);
  auto *hdr = static_cast<vxlodl_nhdr *>(msg->pay_vxlmrtsa_msg);
  ub4 core = vxlmrt_get_core_id();
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Start processing relation, type: %d. ",
              static_cast<int>(hdr->type_vxlodl_nhdr));
  if (hdr->type_vxlodl_nhdr == VER_VXLODL_NMSGT &&
      reinterpret_cast<vxlodl_nvhdr *>(hdr)->chty_vxlodl_nvhdr == update_vxlodl_change_type) {
    vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), hdr->oid_vxlodl_nhdr);
    vxlmrtsa_id_t crv = VXLMRTSA_NULL_ACTOR;
    if (rel == nullptr ||
        vxlmrtst_get_actor(&crv, vxlmdl_ctx_get_crv_troupe(), vxlmdl_rel_get_owner(rel)) != OK_VXLOCOT_RET) {
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Change packet for unknown relation %u dropped",
                  hdr->oid_vxlodl_nhdr);
      free_msg_pay(msg);
      return;
    }
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Redirect message to core %d",
                static_cast<int>(vxlmdl_rel_get_owner(rel)));
    if (vxlmrtsa_msg_send(vxlmrtsa_msg_get_dest(msg), crv, msg) != OK_VXLOCOT_RET) free_msg_pay(msg);
    return;
  }
  if (hdr->type_vxlodl_nhdr == MAP_VXLODL_NMSGT) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received re-map data on core : %d.", static_cast<int>(core));
    auto *mh = reinterpret_cast<vxlodl_nmhdr *>(hdr);
    vxlocot_ret_t rc = FUNKNOWN_VXLOCOT_RET;
    if (dctx->maps_vxlmdlj_ctx_des != nullptr) {
      vxlmutm_pair p = vxlmutmc_get(dctx->maps_vxlmdlj_ctx_des, &mh->did_vxlodl_nmhdr);
      rc = p.pay_vxlmutm_pair != nullptr
               ? vxlmdlj_dmap_add(static_cast<vxlmdlj_dmap_t *>(p.pay_vxlmutm_pair), mh, msg)
               : vxlmdlj_add_dmap(dctx, mh, msg);
    }
    if (rc != OK_VXLOCOT_RET) {
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                  "Dictionary map packet of rel %u refused (status %d)", hdr->oid_vxlodl_nhdr,
                  static_cast<int>(rc));
      des_fail(dctx);
      free_msg_pay(msg);
    }
    return;
  }
  // REL, or VER of another change type.
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received network chunk on core : %d.", static_cast<int>(core));
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlodl_cnk *cnk = packet_to_cnk(msg, &rc);
  if (cnk == nullptr) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Data packet of rel %u refused (status %d)",
                hdr->oid_vxlodl_nhdr, static_cast<int>(rc));
    des_fail(dctx);
    free_msg_pay(msg);
    return;
  }
  // The table the rows end up in: the base table of an append, else the
  // relation being loaded.
  const vxlmdl_rel *trel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), hdr->oid_vxlodl_nhdr);
  if (trel == nullptr) trel = dctx->rel_vxlmdlj_ctx_des;
  if (hdr->type_vxlodl_nhdr == VER_VXLODL_NMSGT && trel->pool_vxlmdl_rel == TRANS_VXLODL_POOL) {
    // Loaded changes of a transaction table: their records become the
    // chunk's update units. The records are checked against the table's
    // logical partitions and the chunk's rows.
    auto *vh = reinterpret_cast<const vxlodl_nvhdr *>(hdr);
    if (vxlmdlqt_check_change_records(vh, msg->len_vxlmrtsa_msg, trel->rsch_vxlmdl_rel.nlparts_vxlodl_rsch,
                                      cnk->nrow_vxlodl_cnk) != OK_VXLOCOT_RET ||
        vxlmdlqt_meta_create_uu_for_cnk(cnk, vh) == nullptr) {
      des_fail(dctx);
      vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
      return;
    }
  }
  rc = vxlmdl_cswriter_append_cnk(dctx->rel_vxlmdlj_ctx_des, hdr->pid_vxlodl_nhdr, cnk);
  if (rc != OK_VXLOCOT_RET) {
    vxlodl_cnk *uu = cnk->cm_vxlodl_cnk;
    if (uu != nullptr) vxlodl_cnk_destroy(uu, &VXLMRTM_DLCOMMON_CTX);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Chunk of rel %u could not be appended (status %d)",
                hdr->oid_vxlodl_nhdr, static_cast<int>(rc));
    des_fail(dctx);
    vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
  }
}

}  // namespace

vxlocot_ret_t vxlmdlj_des_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  auto *dctx = static_cast<vxlmdlj_ctx_des_t *>(*args);
  ub4 core = vxlmrt_get_core_id();
  switch (vxlmrtsa_msg_get_type(msg)) {
    case LDEND_VXLMDL_MSGT:
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received load end command on core : %d.",
                  static_cast<int>(core));
      if (dctx->did_l_vxlmdlj_ctx_des != nullptr && core < dctx->ncores_vxlmdlj_ctx_des) {
        free_did_list(dctx->did_l_vxlmdlj_ctx_des[core]);
        dctx->did_l_vxlmdlj_ctx_des[core] = nullptr;
      }
      vxlmdlj_send_msg_done(self, &dctx->head_vxlmdlj_ctx_des);
      vxlmrtsa_msg_destroy(msg);
      vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
    case GC_START_VXLMDL_MSGT: {
      auto *cmd = static_cast<vxlodl_cmd_gc *>(msg->pay_vxlmrtsa_msg);
      vxlocot_oid_t oid = cmd->cmd_vxlodl_cmd_gc.hdr_vxlodl_cmd.oid_vxlodl_nhdr;
      vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
      vxlmrtsa_id_t crv = VXLMRTSA_NULL_ACTOR;
      // A relation that is not loaded goes to the first change-receive
      // actor, which answers the host.
      ub4 owner = rel == nullptr ? 0 : vxlmdl_rel_get_owner(rel);
      if (vxlmrtst_get_actor(&crv, vxlmdl_ctx_get_crv_troupe(), owner) != OK_VXLOCOT_RET ||
          (vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Redirect gc cmd of rel %u to its owner core %d",
                       oid, static_cast<int>(owner)),
           vxlmrtsa_msg_send(self, crv, msg) != OK_VXLOCOT_RET)) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "GC command for unknown relation %u dropped", oid);
        free_msg_pay(msg);
      }
      break;
    }
    case VXLMRT_MSG_TYPES_NW:
      des_data(dctx, msg);
      break;
    case START_VXLMDL_MSGT:
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Deserializer active on core %d! ", static_cast<int>(core));
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Message type not supported. ");
      VXL_UNREACHABLE();
  }
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}

// ---- Completion reports ----

void vxlmdlj_msg_workdone(boolean *job_done, vxlmdlj_ctx_t *jctx) {
  ub4 n = ++*jctx->act_done_vxlmdl_jctx;
  ub4 dop = vxlmrtst_get_dop(jctx->troupe_vxlmdl_jctx);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "size of actors: %d, size of done actors: %d. ",
              static_cast<int>(dop), static_cast<int>(n));
  *job_done = n == dop ? TRUE : FALSE;
}

vxlocot_ret_t vxlmdlj_send_msg_done(vxlmrtsa_id_t self, vxlmdlj_ctx_t *ctx) {
  vxlmrtsa_msg_t m;
  vxlmrtsa_msg_init(&m, WORKDONE_VXLMDL_MSGT, ctx, nullptr, nullptr);
  return vxlmrtsa_msg_send(self, ctx->parent_vxlmdl_jctx, &m);
}

vxlocot_ret_t vxlmdlj_msg_done_free(void *msg, void *) {
  vxlmrtm_free(msg);
  return OK_VXLOCOT_RET;
}

// ---- Dictionary maps ----

namespace {

// Map packets are checked by the data-layer actor (header, vb_index below
// total_vbs); what the map itself can hold is checked here.
vxlocot_ret_t check_map_packet(const vxlodl_nmhdr *mh, const vxlodl_vec *pvec) {
  ub4 nbuf = pvec->nbuf_vxlodl_vec;
  if (mh->total_vbs_vxlodl_nmhdr > VXLODL_VEC_MAX_VB_MAP || nbuf == 0 ||
      mh->vb_index_vxlodl_nmhdr >= mh->total_vbs_vxlodl_nmhdr ||
      nbuf > mh->total_vbs_vxlodl_nmhdr - mh->vb_index_vxlodl_nmhdr) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                "Dictionary map packet with %u buffers at index %u of %u does not fit the map", nbuf,
                mh->vb_index_vxlodl_nmhdr, mh->total_vbs_vxlodl_nmhdr);
    return ERANGE_VXLOCOT_RET;
  }
  const vxlotp_ehs *ehs = pvec->estack_vxlodl_vec;
  if (ehs == nullptr || ehs->width_vxlotp_ehs == 0 || ehs->width_vxlotp_ehs % 8 != 0 ||
      ehs->width_vxlotp_ehs > 64) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Dictionary map packet with a code width it cannot hold");
    return ERANGE_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t grow_ainf(vxlmdlj_dmap_t *dmap) {
  ub4 n = dmap->nbuf_map_vxlmdlj_dmap;
  if (n % 8 != 0) return OK_VXLOCOT_RET;
  auto **arr = static_cast<vxlodl_cnk_ainf_t **>(vxlmrtm_calloc(n + 8, sizeof(vxlodl_cnk_ainf_t *)));
  if (arr == nullptr) return FNOMEM_VXLOCOT_RET;
  if (n != 0) memcpy(arr, dmap->ainf_map_vxlmdlj_dmap, n * sizeof(vxlodl_cnk_ainf_t *));
  vxlmrtm_free(dmap->ainf_map_vxlmdlj_dmap);
  dmap->ainf_map_vxlmdlj_dmap = arr;
  return OK_VXLOCOT_RET;
}

void release_ainf(vxlodl_cnk_ainf_t *ainf) {
  if (ainf->free_fp_vxlodl_cnk_ainf != nullptr) {
    ainf->free_fp_vxlodl_cnk_ainf(ainf->base_vxlodl_cnk_ainf, ainf->ctx_vxlodl_cnk_ainf, ainf);
  }
  vxlodlma_destroy(ainf->metalloc_vxlodl_cnk_ainf);
}

}  // namespace

vxlocot_ret_t vxlmdlj_maps_create(vxlmutmc_t **maps) {
  *maps = vxlmutmc_alloc();
  if (*maps == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = vxlmutmc_init(*maps, sizeof(ub8), VXLMDL_NMAP_DEF, 0);
  if (rc != OK_VXLOCOT_RET) {
    vxlmutmc_free(*maps);
    vxlmrtm_free(*maps);
    *maps = nullptr;
  }
  return rc;
}

void vxlmdlj_maps_destroy(vxlmutmc_t *maps) {
  if (maps == nullptr) return;
  vxlmutmc_iter *it = nullptr;
  if (vxlmutmc_iter_create(maps, &it) == OK_VXLOCOT_RET) {
    for (vxlmutm_pair p = vxlmutmc_rem_next(it); p.key_vxlmutm_pair != nullptr; p = vxlmutmc_rem_next(it)) {
      ub4 n = vxlmdlj_dmap_destroy(static_cast<vxlmdlj_dmap_t *>(p.pay_vxlmutm_pair));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Free of %d REMAP nw packets", static_cast<int>(n));
    }
    vxlmutmc_iter_destroy(it);
  }
  vxlmutmc_free(maps);
  vxlmrtm_free(maps);
}

vxlocot_ret_t vxlmdlj_dmap_append_ainf(vxlmdlj_dmap_t *dmap, vxlodl_cnk_ainf_t *ainf) {
  if (grow_ainf(dmap) != OK_VXLOCOT_RET) return FNOMEM_VXLOCOT_RET;
  dmap->ainf_map_vxlmdlj_dmap[dmap->nbuf_map_vxlmdlj_dmap++] = ainf;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_dmap_create(vxlmdlj_dmap_t **dmap, vxlodl_nmhdr *first, vxlmrtsa_msg_t *orig) {
  *dmap = nullptr;
  auto *d = static_cast<vxlmdlj_dmap_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlj_dmap_t)));
  if (d == nullptr) return FNOMEM_VXLOCOT_RET;
  d->did_vxlmdlj_dmap = first->did_vxlodl_nmhdr;
  d->new_did_vxlmdlj_dmap = first->new_did_vxlodl_nmhdr;
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlodl_cnk *cnk = packet_to_cnk(orig, &rc);
  if (cnk == nullptr) {
    vxlmrtm_free(d);
    return rc;
  }
  vxlodlma_t *ma = cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf;
  vxlodl_vec *vec = cnk->nvec_vxlodl_cnk == 0 ? nullptr : vxlodl_cnk_get_vec(cnk, 0);
  if (vec == nullptr) rc = ERANGE_VXLOCOT_RET;
  if (rc == OK_VXLOCOT_RET) rc = check_map_packet(first, vec);
  if (rc == OK_VXLOCOT_RET) {
    // Take the packet's buffers out, extend the vector to the whole map and
    // put them back at their place in it.
    ub4 nbuf = vec->nbuf_vxlodl_vec;
    void *data[VXLODL_VEC_MAX_VB_MAP];
    for (ub4 i = 0; i < nbuf; i++) {
      vxlodl_vb *vb = vxlodl_vec_get_buf(vec, i);
      data[i] = vb->data_vxlodl_vb;
      vb->data_vxlodl_vb = nullptr;
    }
    for (ub4 i = nbuf; i < first->total_vbs_vxlodl_nmhdr && rc == OK_VXLOCOT_RET; i++) {
      void *mem = nullptr;
      if (vxlodlma_alloc(&mem, sizeof(vxlodl_vb), ma, FALSE) != OK_VXLOCOT_RET || mem == nullptr) {
        rc = FNOMEM_VXLOCOT_RET;
        break;
      }
      auto *vb = static_cast<vxlodl_vb *>(mem);
      vb->data_vxlodl_vb = nullptr;
      if (vxlodl_vec_append_buf(vec, vb, ma) == nullptr) rc = FNOMEM_VXLOCOT_RET;
    }
    if (rc == OK_VXLOCOT_RET) {
      for (ub4 i = 0; i < nbuf; i++) {
        vxlodl_vec_get_buf(vec, first->vb_index_vxlodl_nmhdr + i)->data_vxlodl_vb = data[i];
      }
    }
  }
  if (rc == OK_VXLOCOT_RET) rc = vxlmdlj_dmap_append_ainf(d, cnk->ainf_vxlodl_cnk);
  if (rc != OK_VXLOCOT_RET) {
    // The packet stays the caller's: drop the chunk's metadata only.
    vxlodlma_destroy(cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf);
    vxlmrtm_free(d->ainf_map_vxlmdlj_dmap);
    vxlmrtm_free(d);
    return rc;
  }
  d->map_vxlmdlj_dmap = cnk;
  *dmap = d;
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_add_dmap(vxlmdlj_ctx_des_t *ctx, vxlodl_nmhdr *nhdr, vxlmrtsa_msg_t *msg) {
  ub4 core = vxlmrt_get_core_id();
  if (ctx->did_l_vxlmdlj_ctx_des == nullptr || core >= ctx->ncores_vxlmdlj_ctx_des) return FUNKNOWN_VXLOCOT_RET;
  vxloutl_t **slot = &ctx->did_l_vxlmdlj_ctx_des[core];
  if (*slot == nullptr) {
    *slot = static_cast<vxloutl_t *>(vxlmrtm_calloc(1, sizeof(vxloutl_t)));
    if (*slot == nullptr) return FNOMEM_VXLOCOT_RET;
    vxloutl_create(*slot, sizeof(vxlmdlj_did_node), offsetof(vxlmdlj_did_node, list_vxlmdlj_did_node));
  }
  auto *node = static_cast<vxlmdlj_did_node *>(vxlmrtm_calloc(1, sizeof(vxlmdlj_did_node)));
  if (node == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmdlj_dmap_t *dmap = nullptr;
  vxlocot_ret_t rc = vxlmdlj_dmap_create(&dmap, nhdr, msg);
  if (rc == OK_VXLOCOT_RET) {
    vxlmutm_pair pair = {dmap, dmap};
    rc = vxlmutmc_put(nullptr, ctx->maps_vxlmdlj_ctx_des, pair);
    if (rc != OK_VXLOCOT_RET) {
      // Undo without releasing the packet, which stays the caller's.
      vxlmrtm_free(dmap->ainf_map_vxlmdlj_dmap);
      vxlodlma_destroy(dmap->map_vxlmdlj_dmap->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf);
      vxlmrtm_free(dmap);
    }
  }
  if (rc != OK_VXLOCOT_RET) {
    vxlmrtm_free(node);
    return rc;
  }
  node->did_vxlmdlj_did_node = nhdr->did_vxlodl_nmhdr;
  vxloutl_insert_tail(*slot, node);
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_dmap_add(vxlmdlj_dmap_t *dmap, vxlodl_nmhdr *nmhdr, vxlmrtsa_msg_t *msg) {
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlodl_cnk *cnk = packet_to_cnk(msg, &rc);
  if (cnk == nullptr) return rc;
  vxlodl_vec *mvec = vxlodl_cnk_get_vec(dmap->map_vxlmdlj_dmap, 0);
  vxlodl_vec *pvec = cnk->nvec_vxlodl_cnk == 0 ? nullptr : vxlodl_cnk_get_vec(cnk, 0);
  if (pvec == nullptr) rc = ERANGE_VXLOCOT_RET;
  if (rc == OK_VXLOCOT_RET) rc = check_map_packet(nmhdr, pvec);
  ub4 nbuf = rc == OK_VXLOCOT_RET ? pvec->nbuf_vxlodl_vec : 0;
  if (rc == OK_VXLOCOT_RET &&
      (nmhdr->total_vbs_vxlodl_nmhdr != mvec->nbuf_vxlodl_vec ||
       pvec->vb_size_vxlodl_vec != mvec->vb_size_vxlodl_vec ||
       pvec->estack_vxlodl_vec->width_vxlotp_ehs != mvec->estack_vxlodl_vec->width_vxlotp_ehs)) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                "Dictionary map packet does not match the earlier packets of dictionary %lld",
                static_cast<long long>(dmap->did_vxlmdlj_dmap));
    rc = ERANGE_VXLOCOT_RET;
  }
  for (ub4 i = 0; i < nbuf && rc == OK_VXLOCOT_RET; i++) {
    if (vxlodl_vec_get_buf(mvec, nmhdr->vb_index_vxlodl_nmhdr + i)->data_vxlodl_vb != nullptr) {
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Dictionary map buffer %u sent twice",
                  nmhdr->vb_index_vxlodl_nmhdr + i);
      rc = ERANGE_VXLOCOT_RET;
    }
  }
  if (rc == OK_VXLOCOT_RET) rc = vxlmdlj_dmap_append_ainf(dmap, cnk->ainf_vxlodl_cnk);
  if (rc != OK_VXLOCOT_RET) {
    vxlodlma_destroy(cnk->ainf_vxlodl_cnk->metalloc_vxlodl_cnk_ainf);
    return rc;
  }
  mvec->nprows_vxlodl_vec += pvec->nprows_vxlodl_vec;
  mvec->nlrows_vxlodl_vec += pvec->nlrows_vxlodl_vec;
  for (ub4 i = 0; i < nbuf; i++) {
    vxlodl_vec_get_buf(mvec, nmhdr->vb_index_vxlodl_nmhdr + i)->data_vxlodl_vb =
        vxlodl_vec_get_buf(pvec, i)->data_vxlodl_vb;
  }
  return OK_VXLOCOT_RET;
}

ub4 vxlmdlj_dmap_destroy(vxlmdlj_dmap_t *dmap) {
  if (dmap == nullptr) return 0;
  ub4 n = 0;
  // Entry 0 holds the map chunk's own metadata: it goes last.
  for (ub4 i = dmap->nbuf_map_vxlmdlj_dmap; i-- > 0;) {
    vxlodl_cnk_ainf_t *ainf = dmap->ainf_map_vxlmdlj_dmap[i];
    if (ainf->free_fp_vxlodl_cnk_ainf != nullptr) n++;
    release_ainf(ainf);
  }
  vxlmrtm_free(dmap->ainf_map_vxlmdlj_dmap);
  vxlmrtm_free(dmap);
  return n;
}

namespace {

// Every buffer of the map is there and its rows fit them.
bool dmap_complete(const vxlmdlj_dmap_t *dmap) {
  const vxlodl_vec *mvec = vxlodl_cnk_get_vec(dmap->map_vxlmdlj_dmap, 0);
  for (ub4 i = 0; i < mvec->nbuf_vxlodl_vec; i++) {
    if (vxlodl_vec_get_buf(mvec, i)->data_vxlodl_vb == nullptr) return false;
  }
  ub4 rpb = vxlodl_vec_rows_per_buf(mvec, false);
  return static_cast<ub8>(rpb) * mvec->nbuf_vxlodl_vec >= mvec->nprows_vxlodl_vec;
}

}  // namespace

vxlocot_ret_t vxlmdlj_dmap_apply_vec(vxlmdlj_dmap_t *dmap, vxlodl_vec *vec, vxlotp_eh_dict *dictw) {
  vxlotpdt_dictwt L = dictw->dictwt_vxlotp_eh_dict;
  if (static_cast<ub4>(L) == 0 || static_cast<ub4>(L) >= VXLOTPDT_DICTWT_MAX) return ERANGE_VXLOCOT_RET;
  ub4 b = static_cast<ub4>(vxlotpdt_dictwt_bytes[L]);
  ub4 w = static_cast<ub4>(vxlotpdt_dictwt_code_size[L] + vxlotpdt_dictwt_subcode_size[L]);
  ub4 code_sz = static_cast<ub4>(vxlotpdt_dictwt_code_size[L]);
  const vxlodl_vec *mvec = vxlodl_cnk_get_vec(dmap->map_vxlmdlj_dmap, 0);
  // The new code is read code_sz bytes wide from the map: its rows must be as
  // wide; the column's rows must be laid out as the layout says.
  if (!dmap_complete(dmap) || mvec->estack_vxlodl_vec->width_vxlotp_ehs / 8 < code_sz ||
      vec->estack_vxlodl_vec == nullptr || vec->estack_vxlodl_vec->width_vxlotp_ehs != 8 * b ||
      w > b) {
    return ERANGE_VXLOCOT_RET;
  }
  bool nulls = dictw->hdr_vxlotp_eh_dict.has_nulls_vxlotp_eh != FALSE;
  ub8 vbs = vec->vb_size_vxlodl_vec;
  ub4 r = static_cast<ub4>(nulls ? (vbs * 8) / (8 * b + 1) : vbs / b);
  ub8 code = 0;
  ub4 t = 0;
  for (ub4 i = 0; i < vec->nbuf_vxlodl_vec; i++) {
    auto *buf = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, i)->data_vxlodl_vb);
    if (buf == nullptr) return ERANGE_VXLOCOT_RET;
    for (ub4 j = 0; t < vec->nprows_vxlodl_vec && j < r; j++, t++) {
      if (nulls && ((buf[vbs - 1 - j / 8] >> (j % 8)) & 1) != 0) continue;
      ub8 rid = vxlotpdt_dictw_get_rid_fps[L](buf + static_cast<ub8>(j) * w);
      void *row = nullptr;
      ub4 rem = 0;
      if (rid > 0xFFFFFFFFull || vxlodl_vec_get_row_by_rid(&row, &rem, mvec, static_cast<ub4>(rid)) != OK_VXLOCOT_RET) {
        vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "An error occurred in vxlmdlj_dmap_apply_vec()!");
        return ERANGE_VXLOCOT_RET;
      }
      code = 0;
      memcpy(&code, row, code_sz);
      vxlotpdt_dictw_set_code_fps[L](buf + static_cast<ub8>(j) * w, &code);
    }
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t vxlmdlj_dmap_apply(vxlmutmc_t *maps, vxlodl_cnk *cnk) {
  for (vxlocot_vid_t v = 0; v < cnk->nvec_vxlodl_cnk; v++) {
    vxlodl_vec *vec = vxlodl_cnk_get_vec(cnk, v);
    if (vec == nullptr || vec->estack_vxlodl_vec == nullptr || vec->estack_vxlodl_vec->nenc_vxlotp_ehs == 0) continue;
    vxlotp_eh *eh = vec->estack_vxlodl_vec->encs_vxlotp_ehs[0];
    if (eh == nullptr || eh->type_vxlotp_eh != VXLOTP_ETYPE_DICT) continue;
    auto *dict = reinterpret_cast<vxlotp_eh_dict *>(eh);
    if (!dict->is_global_vxlotp_eh_dict) continue;
    vxlmutm_pair p = vxlmutmc_get(maps, &dict->did_vxlotp_eh_dict);
    if (p.pay_vxlmutm_pair == nullptr) continue;
    auto *dmap = static_cast<vxlmdlj_dmap_t *>(p.pay_vxlmutm_pair);
    vxlocot_ret_t rc = vxlmdlj_dmap_apply_vec(dmap, vec, dict);
    dict->did_vxlotp_eh_dict = dmap->new_did_vxlmdlj_dmap;
    if (rc != OK_VXLOCOT_RET) return rc;
  }
  return OK_VXLOCOT_RET;
}

// ---- Re-encode job ----

vxlocot_ret_t vxlmdlj_ctx_ren_create(vxlmdlj_ctx_ren_t **rctx, void *job_id, vxlmdl_rel *rel,
                                     vxlmutmc_t *maps) {
  *rctx = ctx_alloc<vxlmdlj_ctx_ren_t>(REN_VXLMDLJ_TYPE, VXLMRTSA_NULL_ACTOR);
  if (*rctx == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlmdlj_ctx_ren_t *r = *rctx;
  r->head_vxlmdlj_ctx_ren.job_id_vxlmdlj_ctx_t = job_id;
  r->rel_vxlmdlj_ctx_ren = rel;
  r->maps_vxlmdlj_ctx_ren = maps;
  // The walk over the partition set is set up and stepped on the owner core.
  vxlocot_ret_t rc = vxlmdlc_rel_iter_create(rel, &r->parts_itr_vxlmdlj_ctx_ren);
  if (rc != OK_VXLOCOT_RET) {
    vxlmdl_cswriter_rel_iter_destroy(r->parts_itr_vxlmdlj_ctx_ren);  // NULL or half set up
    vxlmrtm_free(r);
    *rctx = nullptr;
  }
  return rc;
}

vxlocot_ret_t vxlmdlj_ren_start(vxlmdlj_ctx_ren_t **rctx, void *job_id, vxlmdl_rel *rel,
                                vxlmutmc_t *maps, vxlmrtsa_id_t self) {
  vxlocot_ret_t rc = vxlmdlj_ctx_ren_create(rctx, job_id, rel, maps);
  if (rc != OK_VXLOCOT_RET) return rc;
  vxlmdlj_ctx_ren_t *r = *rctx;
  vxlmdlj_ctx_t *head = &r->head_vxlmdlj_ctx_ren;
  head->parent_vxlmdl_jctx = self;
  void *arg = r;
  rc = vxlmrtst_add(&head->troupe_vxlmdl_jctx, self, 1, VXLMRTSA_PRIO_LOW,
                    VXLMRTSA_DATA_RE_ENCODE_ACTOR_TYPE, vxlmdlj_ren_act, &arg);
  if (rc == OK_VXLOCOT_RET) {
    vxlmrtsa_msg_t m;
    vxlmrtsa_msg_init(&m, START_VXLMDL_MSGT, nullptr, nullptr, nullptr);
    rc = vxlmrtst_send(self, head->troupe_vxlmdl_jctx, &m, VXLMRTST_DIST_BCAST_DEF);
  }
  if (rc != OK_VXLOCOT_RET) {
    r->maps_vxlmdlj_ctx_ren = nullptr;  // the caller's again
    if (head->troupe_vxlmdl_jctx != VXLMRTST_NULL_TROUPE) {
      vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
      if (vxlmrtst_get_actor(&a, head->troupe_vxlmdl_jctx, 0) == OK_VXLOCOT_RET) vxlmrtsa_kill(a);
    }
    vxlmdlj_ctx_ren_destroy(r);
    *rctx = nullptr;
  }
  return rc;
}

void vxlmdlj_ctx_ren_destroy(vxlmdlj_ctx_ren_t *ctx) {
  if (ctx == nullptr) return;
  if (ctx->itr_vxlmdlj_ctx_ren != nullptr) vxlmdl_cswriter_iter_destroy(ctx->itr_vxlmdlj_ctx_ren);
  vxlmdl_cswriter_rel_iter_destroy(ctx->parts_itr_vxlmdlj_ctx_ren);
  vxlmdlj_maps_destroy(ctx->maps_vxlmdlj_ctx_ren);
  vxlmrtm_free(ctx->destaddr_vxlmdlj_ctx_ren);
  free_job(&ctx->head_vxlmdlj_ctx_ren);
}

namespace {

// Remaps every chunk of partition pid; FALSE (logged) when one cannot be
// reached or remapped. The chunk iterator lives in the context meanwhile so
// that destroying the context also releases it.
boolean ren_part(vxlmdlj_ctx_ren_t *r, vxlocot_pid_t pid, int core) {
  if (vxlmdl_cswriter_iter_create(r->rel_vxlmdlj_ctx_ren, pid, &r->itr_vxlmdlj_ctx_ren) !=
      OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to get next chunk from relation");
    return FALSE;
  }
  boolean ok = TRUE;
  for (;;) {
    vxlodl_cnk *cnk = nullptr;
    if (vxlmdl_cswriter_get_next_cnk(r->itr_vxlmdlj_ctx_ren, &cnk) != OK_VXLOCOT_RET) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to get next chunk from relation");
      ok = FALSE;
      break;
    }
    if (cnk == nullptr) break;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Core %d is remapping chunk with CID : %d", core,
                static_cast<int>(cnk->cid_vxlodl_cnk));
    if (vxlmdlj_dmap_apply(r->maps_vxlmdlj_ctx_ren, cnk) != OK_VXLOCOT_RET) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to apply dictionary remap");
      ok = FALSE;
      break;
    }
  }
  vxlmdl_cswriter_iter_destroy(r->itr_vxlmdlj_ctx_ren);
  r->itr_vxlmdlj_ctx_ren = nullptr;
  return ok;
}

}  // namespace

vxlocot_ret_t vxlmdlj_ren_act(vxlmrtsa_id_t self, vxlmrtsa_msg_t *msg, void **args) {
  auto *r = static_cast<vxlmdlj_ctx_ren_t *>(*args);
  int core = static_cast<int>(vxlmrt_get_core_id());
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Re-Encode actor starting on core: %d", core);
  for (;;) {
    vxlmdl_part *part = nullptr;
    if (vxlmdlc_rel_iter_next(r->parts_itr_vxlmdlj_ctx_ren, &part) != OK_VXLOCOT_RET) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Failed to get next partition from relation");
      r->failed_vxlmdlj_ctx_ren = TRUE;
      break;
    }
    if (part == nullptr) break;
    // A partition's id never changes once it is in the relation.
    if (!ren_part(r, vxlmdl_part_get_pid(part), core)) {
      r->failed_vxlmdlj_ctx_ren = TRUE;
      break;
    }
  }
  // A failed remap is reported too: the parent answers the host with an
  // abort instead of leaving it waiting.
  vxlmdlj_send_msg_done(self, &r->head_vxlmdlj_ctx_ren);
  vxlmrtsa_msg_destroy(msg);
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Re-Encode actor done on core: %d", core);
  vxlmrtsa_terminate(self, OK_VXLOCOT_RET);
}
