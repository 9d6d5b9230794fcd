// Deserializer jobs: a troupe of one deserializer per worker core (one actor for the
// change-propagation job) that turns a relation's checked data packets into chunks and hands its
// dictionary map packets to the maps; the distribution that sends each packet to its
// deserializer.
#include "colstore/actor/data_layer_deserializers.h"

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "colstore/actor/data_layer_dictionary_maps.h"
#include "colstore/chunks/network_chunk.h"
#include "colstore/reads/query_metadata.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/store/relations.h"
#include "colstore/versions/transaction_meta.h"
#include "runtime/bootstrap.h"
#include "runtime/data_layer_arena.h"
#include "runtime/network_services.h"
#include "util/crc32c.h"

using namespace vxlmdlj_impl;

namespace {

void des_fail(vxlmdlj_ctx_des_t *dctx) {
  __atomic_store_n(&dctx->failed_vxlmdlj_ctx_des, 1u, __ATOMIC_RELEASE);
}

void free_msg_pay(vxlmrtsa_msg_t *msg) {
  vxlmrtsa_msg_free_pay(msg);
}

vxlocot_ret_t ctx_des_alloc(vxlmdlj_ctx_des_t **dctx, vxlmdlj_type j_type) {
  *dctx = ctx_alloc<vxlmdlj_ctx_des_t>(j_type, VXLMRTSA_NULL_ACTOR);
  return *dctx == nullptr ? FNOMEM_VXLOCOT_RET : OK_VXLOCOT_RET;
}

// The job's load-end messages, one per job actor; what was made is freed with the job.
vxlocot_ret_t make_ends(vxlmdlj_ctx_des_t *dctx, ub4 n) {
  dctx->ends_vxlmdlj_ctx_des =
      static_cast<vxlmrtsa_msg_t **>(vxlmrtm_calloc(n == 0 ? 1 : n, sizeof(vxlmrtsa_msg_t *)));
  if (dctx->ends_vxlmdlj_ctx_des == nullptr) return FNOMEM_VXLOCOT_RET;
  dctx->nends_vxlmdlj_ctx_des = n;
  for (ub4 i = 0; i < n; i++) {
    if (vxlmrtsa_msg_create(&dctx->ends_vxlmdlj_ctx_des[i], LDEND_VXLMDL_MSGT, nullptr, nullptr,
                            nullptr) != OK_VXLOCOT_RET)
      return FNOMEM_VXLOCOT_RET;
  }
  return OK_VXLOCOT_RET;
}

vxlocot_ret_t add_des_troupe(vxlmdlj_ctx_des_t *dctx, ub4 n, vxlmrtsa_priority prio) {
  vxlmdlj_ctx_t *head = &dctx->head_vxlmdlj_ctx_des;
  if (make_ends(dctx, n) != OK_VXLOCOT_RET) return FNOMEM_VXLOCOT_RET;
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
      d->did_l_vxlmdlj_ctx_des = static_cast<vxloutl_t **>(vxlmrtm_calloc(
          d->ncores_vxlmdlj_ctx_des == 0 ? 1 : d->ncores_vxlmdlj_ctx_des, sizeof(vxloutl_t *)));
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
  if (dctx->dl_vxlmdlj_ctx_des != nullptr)
    vxlmdlqt_commit_leave(dctx->dl_vxlmdlj_ctx_des->commit_vxlmdlj_dl);
  vxlmrtm_free(dctx->dl_vxlmdlj_ctx_des);
  vxlmrtm_free(dctx->destaddr_vxlmdlj_ctx_des);
  if (dctx->did_l_vxlmdlj_ctx_des != nullptr) {
    // Lists of actors that never saw their load end (a job torn down early).
    for (ub4 i = 0; i < dctx->ncores_vxlmdlj_ctx_des; i++)
      free_did_list(dctx->did_l_vxlmdlj_ctx_des[i]);
    vxlmrtm_free(dctx->did_l_vxlmdlj_ctx_des);
  }
  if (dctx->ends_vxlmdlj_ctx_des != nullptr) {
    for (ub4 i = 0; i < dctx->nends_vxlmdlj_ctx_des; i++)
      vxlmrtsa_msg_destroy(dctx->ends_vxlmdlj_ctx_des[i]);
    vxlmrtm_free(dctx->ends_vxlmdlj_ctx_des);
  }
  vxlmdlj_dist_nw_destroy(dctx->dist_vxlmdlj_ctx_des);
  free_job(&dctx->head_vxlmdlj_ctx_des);
}

vxlocot_ret_t vxlmdlj_des_start(vxlmdlj_ctx_des_t **dctx, void *job_id, vxlocot_oid_t oid,
                                vxlodl_pool pool, vxlmdlj_type j_type, vxlodl_load_type ld_type,
                                vxlmrtsa_id_t self, const vxlodl_rsch *arg) {
  *dctx = nullptr;
  vxlmdl_rel *rel = nullptr;
  vxlocot_ret_t rc =
      vxlmdlq_rel_create(&rel, oid, 1, j_type == DES_LD_VXLMDLJ_TYPE ? arg : nullptr, pool);
  if (rc != OK_VXLOCOT_RET) return rc;
  rc = vxlmdlj_ctx_des_create(dctx, rel, job_id, j_type);
  if (rc != OK_VXLOCOT_RET) {
    vxlmdlq_rel_destroy(rel);
    return rc;
  }
  vxlmdlj_ctx_des_t *d = *dctx;
  d->head_vxlmdlj_ctx_des.parent_vxlmdl_jctx = self;
  d->ldtype_vxlmdlj_ctx_des = ld_type;
  rc = add_des_troupe(d, d->ncores_vxlmdlj_ctx_des, VXLMRTSA_PRIO_LOW);
  if (rc != OK_VXLOCOT_RET) {
    vxlmdlj_maps_destroy(d->maps_vxlmdlj_ctx_des);
    vxlmdlj_ctx_des_destroy(d);
    vxlmdlq_rel_destroy(rel);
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
  fwd.tag_vxlmrtsa_msg = msg->tag_vxlmrtsa_msg;
  vxlmrtst_dist_t *dist = dctx->dist_vxlmdlj_ctx_des;
  return dist->dist_fp(self, dctx->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx, &fwd, dist->state);
}

bool vxlmdlj_des_failed(const vxlmdlj_ctx_des_t *dctx) {
  return __atomic_load_n(&dctx->failed_vxlmdlj_ctx_des, __ATOMIC_SEQ_CST) != 0;
}

ub4 vxlmdlj_des_end(vxlmdlj_ctx_des_t *dctx, vxlmrtsa_id_t self) {
  const vxlmrtst_id_t troupe = dctx->head_vxlmdlj_ctx_des.troupe_vxlmdl_jctx;
  const ub4 dop = vxlmrtst_get_dop(troupe);
  ub4 unreached = 0;
  for (ub4 i = 0; i < dop; i++) {
    vxlmrtsa_msg_t *m = nullptr;
    if (dctx->ends_vxlmdlj_ctx_des != nullptr && i < dctx->nends_vxlmdlj_ctx_des) {
      m = dctx->ends_vxlmdlj_ctx_des[i];
      dctx->ends_vxlmdlj_ctx_des[i] = nullptr;
    }
    vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
    if (m != nullptr && vxlmrtst_get_actor(&a, troupe, i) == OK_VXLOCOT_RET &&
        vxlmrtsa_msg_send_nocopy(self, a, m) == OK_VXLOCOT_RET)
      continue;
    vxlmrtsa_msg_destroy(m);
    vxlglog_log(
        VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
        "Load end not delivered to job actor %u of rel %u: it will not report", i,
        dctx->rel_vxlmdlj_ctx_des == nullptr ? 0u : dctx->rel_vxlmdlj_ctx_des->oid_vxlmdl_rel);
    unreached++;
  }
  if (unreached != 0) __atomic_store_n(&dctx->failed_vxlmdlj_ctx_des, 1u, __ATOMIC_SEQ_CST);
  return unreached;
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

void vxlmdlj_dist_nw_destroy(vxlmrtst_dist_t *dist) {
  vxlmrtm_free(dist);
}

vxlocot_ret_t vxlmdlj_dist_nw_send(vxlmrtsa_id_t sender, vxlmrtst_id_t troupe, vxlmrtsa_msg_t *msg,
                                   void *state) {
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
      auto *ncnk =
          reinterpret_cast<vxlodl_ncnk *>(reinterpret_cast<ub1 *>(hdr) + vh->sz_vxlodl_nvhdr);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                  "Received versioned data packet: rel: %u\tCID: %d. ", hdr->oid_vxlodl_nhdr,
                  static_cast<int>(ncnk->cid_vxlodl_ncnk));
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Number of rows: %d\tNumber of vectors: %d",
                  static_cast<int>(ncnk->nrow_vxlodl_ncnk),
                  static_cast<int>(ncnk->nvec_vxlodl_ncnk));
      idx = vxlout_crc32(&ncnk->cid_vxlodl_ncnk, 4) % dop;
      break;
    }
    case MAP_VXLODL_NMSGT: {
      auto *mh = reinterpret_cast<vxlodl_nmhdr *>(hdr);
      auto *ncnk = reinterpret_cast<vxlodl_ncnk *>(mh + 1);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                  "Received remap packet: rel: %u\tCID: %d\tDID: %lld", hdr->oid_vxlodl_nhdr,
                  static_cast<int>(ncnk->cid_vxlodl_ncnk),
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

// The pool and logical partitions of the table a packet's rows end up in: the base table of an
// append, else the relation being loaded. An append goes by the table as its begin found it: one
// sent behind its table's load may be read before that load has published the table, and one
// sent behind an unload and a new load of the table before the old table has gone.
void rows_table(const vxlmdlj_ctx_des_t *dctx, vxlocot_oid_t oid, vxlodl_pool *pool,
                vxlocot_lpid_t *nlparts) {
  if (dctx->table_known_vxlmdlj_ctx_des) {
    *pool = dctx->table_pool_vxlmdlj_ctx_des;
    *nlparts = dctx->table_nlparts_vxlmdlj_ctx_des;
    return;
  }
  const vxlmdl_rel *base = vxlmdl_rt_get_rel(vxlmdl_ctx_get_rt(), oid);
  if (base == nullptr) base = dctx->rel_vxlmdlj_ctx_des;
  *pool = base->pool_vxlmdl_rel;
  *nlparts = base->rsch_vxlmdl_rel.nlparts_vxlodl_rsch;
}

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
    // Routed by the tag the data-layer actor gave it on its core: the table itself is not read
    // here, as an unload on that core may free it meanwhile.
    const ub8 tag = msg->tag_vxlmrtsa_msg;
    const ub4 owner = vxlmdl_change_tag_owner(tag);
    vxlmrtsa_id_t crv = VXLMRTSA_NULL_ACTOR;
    if (tag == 0 ||
        vxlmrtst_get_actor(&crv, vxlmdl_ctx_get_crv_troupe(), owner) != OK_VXLOCOT_RET) {
      vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                          "Change packet for unknown relation %u dropped", hdr->oid_vxlodl_nhdr);
      free_msg_pay(msg);
      return;
    }
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Redirect message to core %d",
                static_cast<int>(owner));
    if (vxlmrtsa_msg_send(vxlmrtsa_msg_get_dest(msg), crv, msg) != OK_VXLOCOT_RET)
      free_msg_pay(msg);
    return;
  }
  if (hdr->type_vxlodl_nhdr == MAP_VXLODL_NMSGT) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received re-map data on core : %d.",
                static_cast<int>(core));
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
                          "Dictionary map packet of rel %u refused (status %d)",
                          hdr->oid_vxlodl_nhdr, static_cast<int>(rc));
      des_fail(dctx);
      free_msg_pay(msg);
    }
    return;
  }
  if (hdr->type_vxlodl_nhdr == REL_VXLODL_NMSGT &&
      dctx->rel_vxlmdlj_ctx_des->pool_vxlmdl_rel == TRANS_VXLODL_POOL) {
    // Queries read a transaction table's rows through their update units, which only versioned
    // packets carry: the rows of a plain data packet would be stored and never read.
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                        "Data packet of rel %u refused: a transaction table takes its rows in "
                        "versioned packets",
                        hdr->oid_vxlodl_nhdr);
    des_fail(dctx);
    free_msg_pay(msg);
    return;
  }
  // REL, or VER of another change type.
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Received network chunk on core : %d.",
              static_cast<int>(core));
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  vxlodl_cnk *cnk = packet_to_cnk(msg, &rc);
  if (cnk == nullptr) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                        "Data packet of rel %u refused (status %d)", hdr->oid_vxlodl_nhdr,
                        static_cast<int>(rc));
    des_fail(dctx);
    free_msg_pay(msg);
    return;
  }
  vxlodl_pool pool;
  vxlocot_lpid_t nlparts;
  rows_table(dctx, hdr->oid_vxlodl_nhdr, &pool, &nlparts);
  if (hdr->type_vxlodl_nhdr == VER_VXLODL_NMSGT && pool == TRANS_VXLODL_POOL) {
    // Loaded changes of a transaction table: their records become the
    // chunk's update units. The records are checked against the table's
    // logical partitions and the chunk's rows.
    auto *vh = reinterpret_cast<const vxlodl_nvhdr *>(hdr);
    if (vxlmdlqt_check_change_records(vh, msg->len_vxlmrtsa_msg, nlparts, cnk->nrow_vxlodl_cnk) !=
            OK_VXLOCOT_RET ||
        vxlmdlqt_meta_create_uu_for_cnk(cnk, vh) == nullptr) {
      des_fail(dctx);
      vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
      return;
    }
  }
  // A plan reads column c of every chunk of a table: a chunk of another vector count than the
  // others of its load would end a scan of the table (the node's own intermediate relations
  // are built by its operators and agree).
  vxlmdl_rel *into = dctx->rel_vxlmdlj_ctx_des;
  if (into->pool_vxlmdl_rel != INTERMEDIATE_VXLODL_POOL &&
      into->pool_vxlmdl_rel != OVERFLOW_VXLODL_POOL &&
      !vxlmdl_rel_takes_nvec(into, cnk->nvec_vxlodl_cnk)) {
    vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0,
                        "Chunk %u of rel %u refused: it has %u vectors where the table's chunks "
                        "have %lld",
                        cnk->cid_vxlodl_cnk, hdr->oid_vxlodl_nhdr,
                        static_cast<unsigned>(cnk->nvec_vxlodl_cnk),
                        static_cast<long long>(vxlmdl_rel_get_nvec(into)));
    rc = ERANGE_VXLOCOT_RET;
  } else {
    rc = vxlmdl_cswriter_append_cnk(into, hdr->pid_vxlodl_nhdr, cnk);
  }
  if (rc != OK_VXLOCOT_RET) {
    vxlodl_cnk *uu = cnk->cm_vxlodl_cnk;
    if (uu != nullptr) vxlodl_cnk_destroy(uu, &VXLMRTM_DLCOMMON_CTX);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Chunk of rel %u could not be appended (status %d)", hdr->oid_vxlodl_nhdr,
                static_cast<int>(rc));
    des_fail(dctx);
    vxlodl_cnk_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
  }
}

// Passes a fence on to every change-receive actor, behind the change messages passed on before.
// An actor that cannot be sent to is reported as passed at once (its step, if any, not run),
// so that the fence ends.
void pass_fence(vxlmrtsa_id_t self, const vxlmdlj_ctx_des_t *dctx, vxlmdlj_fence_t *f) {
  const vxlmrtst_id_t crv = vxlmdl_ctx_get_crv_troupe();
  const ub4 n = vxlmrtst_get_dop(crv);
  for (ub4 i = 0; i < n; i++) {
    vxlmrtsa_id_t a = VXLMRTSA_NULL_ACTOR;
    vxlmrtsa_msg_t m;
    const bool step = f->step_vxlmdlj_fence != nullptr && i == f->step_actor_vxlmdlj_fence;
    vxlmrtsa_msg_init(&m, step ? FENCE_STEP_VXLMDL_MSGT : FENCE_VXLMDL_MSGT, f, nullptr, nullptr);
    if (vxlmrtst_get_actor(&a, crv, i) == OK_VXLOCOT_RET &&
        vxlmrtsa_msg_send(self, a, &m) == OK_VXLOCOT_RET)
      continue;
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Fence not passed to change-receive actor %u", i);
    vxlmrtsa_msg_init(&m, FENCE_DONE_VXLMDL_MSGT, f, nullptr, nullptr);
    vxlmrtsa_msg_send(self, dctx->head_vxlmdlj_ctx_des.parent_vxlmdl_jctx, &m);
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
      // The report travels in the load end's own message: it needs no memory.
      vxlmrtsa_msg_init(msg, WORKDONE_VXLMDL_MSGT, &dctx->head_vxlmdlj_ctx_des, nullptr, nullptr);
      if (vxlmrtsa_msg_send_nocopy(self, dctx->head_vxlmdlj_ctx_des.parent_vxlmdl_jctx, msg) !=
          OK_VXLOCOT_RET)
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
          (vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                       "Redirect gc cmd of rel %u to its owner core %d", oid,
                       static_cast<int>(owner)),
           vxlmrtsa_msg_send(self, crv, msg) != OK_VXLOCOT_RET)) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "GC command for unknown relation %u dropped",
                    oid);
        free_msg_pay(msg);
      }
      break;
    }
    case VXLMRT_MSG_TYPES_NW:
      des_data(dctx, msg);
      break;
    case FENCE_VXLMDL_MSGT:
      pass_fence(self, dctx, static_cast<vxlmdlj_fence_t *>(msg->pay_vxlmrtsa_msg));
      break;
    case START_VXLMDL_MSGT:
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Deserializer active on core %d! ",
                  static_cast<int>(core));
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Message type not supported. ");
      VXL_UNREACHABLE();
  }
  vxlmrtsa_msg_destroy(msg);
  return OK_VXLOCOT_RET;
}
