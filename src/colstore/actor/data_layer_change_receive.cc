// The change-receive job: a troupe of one actor per worker core that applies the change packets
// and runs the GC commands of the transaction tables whose owner core it is on.
#include "colstore/actor/data_layer_change_receive.h"

#include <cstdio>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/store/relations.h"
#include "colstore/versions/transaction_changes.h"
#include "colstore/versions/transaction_check.h"
#include "colstore/versions/transaction_gc.h"
#include "colstore/versions/transaction_meta.h"
#include "runtime/bootstrap.h"

using namespace vxlmdlj_impl;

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

void vxlmdlj_crv_destroy(vxlmdlj_ctx_crv_t *crv_ctx) {
  vxlmdlj_ctx_crv_destroy(crv_ctx);
}

void vxlmdlj_ctx_crv_destroy(vxlmdlj_ctx_crv_t *ctx) {
  free_job(ctx == nullptr ? nullptr : &ctx->head_vxlmdlj_ctx_crv);
}

namespace {

// The transaction table a GC command names, or NULL (logged) when it is not loaded or not of the
// transaction pool.
vxlmdl_rel *txn_table(vxlocot_oid_t oid, const char *what) {
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  if (rel != nullptr && rel->pool_vxlmdl_rel == TRANS_VXLODL_POOL) return rel;
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "%s for rel %u, which is %s, dropped",
                      what, oid, rel == nullptr ? "not loaded" : "not a transaction table");
  return nullptr;
}

// A change packet that reaches no table (the table it was sent for is gone, or was never a
// loaded transaction table): logged and released.
void drop_change(vxlmrtsa_msg_t *msg, vxlocot_oid_t oid, const char *why) {
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Change packet for rel %u dropped: %s",
                      oid, why);
  vxlmrtsa_msg_free_pay(msg);
}

// A change packet the node cannot read is refused as a message that does not fit: the table
// stays as it was and its change processing stops, which the host's next collection is told.
void refuse_change(vxlmdl_rel *rel, const char *why) {
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Change packet of rel %u refused: %s",
                      rel->oid_vxlmdl_rel, why);
  auto *meta = reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  if (meta != nullptr) meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_CP_ERROR;
}

// Applies the chunk's changes by primary key or by row id, or refuses them whole when their
// records do not fit the table and the chunk.
void apply_changes(vxlmdl_rel *rel, const vxlodl_nvhdr *vh, vxlocot_size_t len, vxlodl_cnk *cnk) {
  if (vxlmdlqt_check_change_records(vh, len, rel->rsch_vxlmdl_rel.nlparts_vxlodl_rsch,
                                    cnk->nrow_vxlodl_cnk) != OK_VXLOCOT_RET) {
    refuse_change(rel, "its change records do not fit");
    return;
  }
  auto *meta = reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel));
  const vxlocot_pid_t pid = vh->hdr_vxlodl_nvhdr.pid_vxlodl_nhdr;
  vxlodl_cnk *new_cnk = nullptr;
  const bool by_key = rel->rsch_vxlmdl_rel.pkey_ncols_vxlodl_rsch != 0;
  vxlodl_cnk *taken = nullptr;
  if (!vxlmdlqt_take_change_exponents(meta, cnk, vh, by_key, &taken)) return;
  vxlodl_cnk *u = taken != nullptr ? taken : cnk;
  if (by_key) {
    vxlmdlqt_meta_create_uu_for_rwu_pkey(meta, u, vh, pid, &new_cnk);
  } else {
    vxlmdlqt_meta_create_uu_for_rwu_ruid(meta, u, vh, pid, &new_cnk);
  }
  if (taken != nullptr) vxlodl_cnk_destroy(taken, vxlmdl_dl_ma());
}

// The table a change packet was sent for, or NULL with why it reaches none. The packet carries
// the serial of the table loaded under its oid when it came: a table loaded under the oid since
// is another one, and the packet is dropped as for a table gone.
vxlmdl_rel *sent_for(const vxlmrtsa_msg_t *msg, vxlocot_oid_t oid, const char **why) {
  vxlmdl_rel *rel = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  *why = rel == nullptr                              ? "the table is not loaded"
         : rel->pool_vxlmdl_rel != TRANS_VXLODL_POOL ? "not a transaction table"
         : vxlmdl_rel_get_serial(rel) != vxlmdl_change_tag_serial(msg->tag_vxlmrtsa_msg)
             ? "the table it was sent for was unloaded, and another loaded since"
             : nullptr;
  return *why == nullptr ? rel : nullptr;
}

void apply_packet(vxlmrtsa_msg_t *msg, vxlmdl_rel *rel) {
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlodl_cnk *cnk = packet_to_cnk(msg, &rc);
  if (cnk == nullptr) {
    char why[48];
    snprintf(why, sizeof(why), "its chunk cannot be read (status %d)", static_cast<int>(rc));
    refuse_change(rel, why);
    vxlmrtsa_msg_free_pay(msg);
    return;
  }
  apply_changes(rel, static_cast<const vxlodl_nvhdr *>(msg->pay_vxlmrtsa_msg),
                msg->len_vxlmrtsa_msg, cnk);
  // The chunk lies in the packet: destroying it releases the packet.
  vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
}

void crv_changes(vxlmrtsa_msg_t *msg) {
  const auto *hdr = static_cast<const vxlodl_nhdr *>(msg->pay_vxlmrtsa_msg);
  const vxlocot_oid_t oid = hdr->oid_vxlodl_nhdr;
  if (hdr->type_vxlodl_nhdr != VER_VXLODL_NMSGT) {
    drop_change(msg, oid, "not a versioned packet");
    return;
  }
  // This actor runs on the table's owner core, where its cleanup frees it: the table cannot go
  // while the change is applied.
  const char *why = nullptr;
  vxlmdl_rel *rel = sent_for(msg, oid, &why);
  if (rel == nullptr) {
    drop_change(msg, oid, why);
  } else {
    apply_packet(msg, rel);
  }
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
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Change receive: gc cmd against rel id %u, gc_scn %lld", oid,
                static_cast<long long>(cmd->compact_scn_vxlodl_cmd_gc));
    rel->state_vxlmdl_rel = NRDY_VXLMDL_RELST;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Change receive: set state of rel id %u to not ready", oid);
    vxlmdlqt_meta_basic_gc(reinterpret_cast<vxlmdlqt_meta_t *>(vxlmdl_rel_get_qmeta(rel)),
                           cmd->compact_scn_vxlodl_cmd_gc, cmd->db_scn_vxlodl_cmd_gc,
                           cmd->cmd_vxlodl_cmd_gc.hdr_vxlodl_cmd.pid_vxlodl_nhdr, st);
    rel->state_vxlmdl_rel = RDY_VXLMDL_RELST;
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Change receive: set state of rel id %u to ready",
                oid);
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Change receive: gc done for rel id %unum of chunks before gc: %dnum of chunks "
                "removed: %dnum of "
                "uu before gc: %dnum of uu removed: %d",
                oid, static_cast<int>(st->num_chunk_init_vxlodl_gc_stats),
                static_cast<int>(st->num_chunk_rem_vxlodl_gc_stats),
                static_cast<int>(st->num_uu_init_vxlodl_gc_stats),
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
  // Chunks this core's collections unlinked whose readers have left their epochs (counted for
  // the core's next collection).
  vxlmutem_garbage_collect(vxlmdl_ctx_get_free_queue(), vxlmdl_ctx_get_unreported_frees());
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
    case FENCE_STEP_VXLMDL_MSGT:
    case FENCE_VXLMDL_MSGT: {
      // Every change message passed on before the fence has been applied here.
      auto *f = static_cast<vxlmdlj_fence_t *>(msg->pay_vxlmrtsa_msg);
      if (vxlmrtsa_msg_get_type(msg) == FENCE_STEP_VXLMDL_MSGT) f->step_vxlmdlj_fence(f);
      vxlmrtsa_msg_t m;
      vxlmrtsa_msg_init(&m, FENCE_DONE_VXLMDL_MSGT, f, nullptr, nullptr);
      if (vxlmrtsa_msg_send(self, ctx->parent_vxlmdl_jctx, &m) != OK_VXLOCOT_RET)
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Fence report not sent");
      break;
    }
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
