#include "colstore/reads/trackers.h"

#include <cstdint>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/versions/transaction_meta.h"

namespace {

const vxlmdlq_tkm_fp_t *pool_table(vxlodl_pool pool) {
  switch (pool) {
    case TRANS_VXLODL_POOL:
      return &vxlmdlq_tkm_trans_fp;
    case INTERMEDIATE_VXLODL_POOL:
    case OVERFLOW_VXLODL_POOL:
      return &vxlmdlq_tkm_inter_fp;
    default:
      return &vxlmdlq_tkm_snapshot_fp;
  }
}

constexpr ub2 kUncounted = 0xFFFF;

inline vxlmdl_rel *tkm_rel(const vxlmdlq_tkm_t *tkm) {
  return tkm->meta_vxlmdlq_tkm->rel_vxlmdlq_meta;
}

// The relation a tracker walks: a transaction table's update-unit relation
// (whose chunks lead to the data chunks), else the relation itself.
inline vxlmdl_rel *walk_rel(const vxlmdlq_tkm_t *tkm) {
  vxlmdl_rel *rel = tkm_rel(tkm);
  if (rel->pool_vxlmdl_rel != TRANS_VXLODL_POOL) return rel;
  return reinterpret_cast<const vxlmdlqt_meta_t *>(tkm->meta_vxlmdlq_tkm)->rel_vxlmdlqt_meta;
}

// Slots after a record's chunks for what the next call reads first (ask_ahead_sync).
constexpr ub4 kAheadSlots = 2;

size_t batch_size(ub4 nptrs) {
  return sizeof(vxlmdlq_tk_get_next_cnks_args) + sizeof(vxlodl_cnk *) * (nptrs + kAheadSlots);
}

// Hands the record's chunks back: one reader fewer each; with destroy, the
// hand-back that brings a count to 0 frees the value buffers.
void release_chunks(vxlmdlq_tk_get_next_cnks_args *a, bool destroy) {
  for (ub4 i = 0; i < a->n_rcnks; i++) {
    vxlodl_cnk *c = a->cnks[i];
    if (c == nullptr || c->refcount_vxlodl_cnk == kUncounted || c->refcount_vxlodl_cnk == 0)
      continue;
    c->refcount_vxlodl_cnk--;
    if (c->refcount_vxlodl_cnk == 0 && destroy) vxlodl_cnk_vbuf_destroy(c, &VXLMRTM_DLCOMMON_CTX);
  }
  a->n_rcnks = 0;
}

// Moves the tracker to the relation's next partition (owner core).
bool next_partition_sync(vxlmdlq_tk_prvt_t *p) {
  vxlmdl_part *part = nullptr;
  p->it_rel_vxlmdlq_tk_prvt.vxlmdl_cswriter_rel_iter_next_int(&p->it_rel_vxlmdlq_tk_prvt, &part);
  if (part == nullptr) {
    p->is_part_it_valid_vxlmdlq_tk_prvt = 0;
    return false;
  }
  vxlmdl_part_iter_setup(part, &p->it_part_vxlmdlq_tk_prvt);
  p->pid_vxlmdlq_tk_prvt = vxlmdl_part_get_pid(part);
  p->is_part_it_valid_vxlmdlq_tk_prvt = 1;
  return true;
}

inline vxlodl_cnk *next_chunk_sync(vxlmdlq_tk_prvt_t *p) {
  vxlodl_cnk *c = nullptr;
  vxlmdl_part_iter_next(&p->it_part_vxlmdlq_tk_prvt, &c);
  return c;
}

// The first KiB from a chunk's header on. A loaded chunk's metadata lies in one arena in which the
// header and its vector pointers come first, each vector's records (stack, top header, buffer
// index and records) after it: a reader's set-up walks them in a chain of dependent loads, and a
// table of a few columns has them all in this span. Asked for without reading any of it, so
// that a chunk laid out otherwise costs a few wasted prefetches and nothing else.
constexpr ub4 kChunkHeaderLines = 16;

inline void ask_for_header(const vxlodl_cnk *c) {
  if (c == nullptr) return;
  const char *h = reinterpret_cast<const char *>(c);
  for (ub4 k = 0; k < kChunkHeaderLines; k++) __builtin_prefetch(h + 64 * k);
}

// Every reader asks for its chunks one batch at a time, each call walk steps that miss on the
// list entries and hand out chunks whose headers the reader then misses on. The step after a
// batch names the next chunk and the entry after it in the record's slots past its chunks; the
// caller asks the caches for them once the call is over (fetch_chunks), so that the next call
// (this core's or another's, which then reads the lines from this core's cache) finds them there.
// Asked for inside the call, they held the core's mutex while this core's miss slots were full
// of its scan's reads, and the other cores of the scan waited for it.
inline void ask_ahead_sync(vxlmdlq_tk_prvt_t *p, vxlmdlq_tk_get_next_cnks_args *a) {
  if (a->cnks_size < sizeof(vxlodl_cnk *) * (a->n_cnks + kAheadSlots)) return;
  const void *chunk = nullptr, *after = nullptr;
  vxlmdl_part_iter_ahead(&p->it_part_vxlmdlq_tk_prvt, &chunk, &after);
  a->cnks[a->n_cnks] = static_cast<vxlodl_cnk *>(const_cast<void *>(chunk));
  a->cnks[a->n_cnks + 1] = static_cast<vxlodl_cnk *>(const_cast<void *>(after));
}

// Up to n chunks into the record from the tracker's valid partition on: the first found,
// moving to later partitions while the current one has none left, then the rest from the
// partition it came from. VXLMDLQEOR once the relation has none left.
void take_relation_chunks(vxlmdlq_tk_prvt_t *p, vxlmdlq_tk_get_next_cnks_args *a, ub4 n) {
  vxlodl_cnk *c = next_chunk_sync(p);
  while (c == nullptr) {
    if (!next_partition_sync(p)) {
      a->ret = VXLMDLQEOR;
      return;
    }
    c = next_chunk_sync(p);
  }
  a->cnks[a->n_cnks++] = c;
  while (a->n_cnks < n && (c = next_chunk_sync(p)) != nullptr) a->cnks[a->n_cnks++] = c;
  ask_ahead_sync(p, a);
  a->tk_pid.pid = p->pid_vxlmdlq_tk_prvt;
  a->ret = VXLMDLQOK;
}

// Up to n chunks into the record from the tracker's one partition; VXLMDLQEOP when it has none
// left.
void take_partition_chunks(vxlmdlq_tk_prvt_t *p, vxlmdlq_tk_get_next_cnks_args *a, ub4 n) {
  vxlodl_cnk *c = nullptr;
  while (a->n_cnks < n && (c = next_chunk_sync(p)) != nullptr) a->cnks[a->n_cnks++] = c;
  if (a->n_cnks > 0) ask_ahead_sync(p, a);
  a->tk_pid.pid = p->pid_vxlmdlq_tk_prvt;
  a->ret = a->n_cnks == 0 ? VXLMDLQEOP : VXLMDLQOK;
}

void *rel_tk_setup_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_tkm_tk *>(args);
  vxlmdl_rel *rel = walk_rel(a->tkm);
  vxlmdlq_tk_prvt_t *p = a->tk->private_vxlmdlq_tk;
  rel->vxlmdl_cswriter_rel_iter_setup_int(rel, &p->it_rel_vxlmdlq_tk_prvt);
  next_partition_sync(p);
  return nullptr;
}

void *part_tk_setup_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_tkm_tk_partid *>(args);
  vxlmdl_part *part = nullptr;
  if (vxlmdl_cswriter_get_partition_sync(walk_rel(a->tkm), a->part_id, &part) != OK_VXLOCOT_RET ||
      part == nullptr) {
    return vxlmdl_as_result(VXLMDLQERROBJNOTFOUND);
  }
  vxlmdlq_tk_prvt_t *p = a->tk->private_vxlmdlq_tk;
  vxlmdl_part_iter_setup(part, &p->it_part_vxlmdlq_tk_prvt);
  p->pid_vxlmdlq_tk_prvt = a->part_id;
  p->is_part_it_valid_vxlmdlq_tk_prvt = 1;
  return vxlmdl_as_result(VXLMDLQOK);
}

void *ptk_setup_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_tkm_ptk *>(args);
  vxlmdl_rel *rel = walk_rel(a->tkm);
  rel->vxlmdl_cswriter_rel_iter_setup_int(rel,
                                          &a->ptk->private_vxlmdlq_ptk->it_rel_vxlmdlq_ptk_prvt);
  return nullptr;
}

enum class Pool { kSnapshot, kInter, kTrans };

void install_slots(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t *tk, Pool pool, bool rel) {
  bool inter = pool == Pool::kInter;
  bool trans = pool == Pool::kTrans;
  if (trans) {
    tk->vxlmdlq_tk_get_cnks_sync_int =
        rel ? vxlmdlqt_rel_tk_get_cnks_sync : vxlmdlqt_part_tk_get_cnks_sync;
  } else {
    tk->vxlmdlq_tk_get_cnks_sync_int =
        rel ? vxlmdlqs_rel_tk_get_cnks_sync : vxlmdlqs_part_tk_get_cnks_sync;
  }
  // A transaction table has no whole-chunk window: a data chunk holds rows of versions that
  // the snapshot does not see. Its lists are made of version windows instead.
  tk->vxlmdlq_tk_create_cnkv_int = trans   ? nullptr
                                   : inter ? vxlmdlqi_tk_create_cnkv
                                           : vxlmdlqs_tk_create_cnkv;
  tk->vxlmdlq_tk_create_iter_int = trans   ? vxlmdlqt_tk_create_iter
                                   : inter ? vxlmdlqi_tk_create_iter
                                           : vxlmdlqs_tk_create_iter;
  tk->vxlmdlq_tk_get_next_cnks_int =
      inter ? vxlmdlq_tk_get_next_cnks_inter : vxlmdlq_tk_get_next_cnks_base;
  tk->vxlmdlq_tk_get_next_cnks_RAv1_int = trans   ? vxlmdlq_tk_get_next_cnks_RAv1_trans
                                          : inter ? vxlmdlq_tk_get_next_cnks_RAv1_inter
                                                  : vxlmdlq_tk_get_next_cnks_RAv1_base;
  if (trans) {
    tk->vxlmdlq_tk_get_chunk_by_rid_int =
        rel ? vxlmdlqt_rel_tk_get_chunk_by_rid : vxlmdlqt_part_tk_get_chunk_by_rid;
  } else {
    tk->vxlmdlq_tk_get_chunk_by_rid_int =
        rel ? vxlmdlqs_rel_tk_get_chunk_by_rid : vxlmdlqs_part_tk_get_chunk_by_rid;
  }
  tk->vxlmdlq_tk_cnk_iter_get_next_cnkv_int = tkm->fp_vxlmdlq_tkm.vxlmdlq_cnk_iter_get_next_cnkv_fp;
  tk->vxlmdlq_tk_cnk_iter_var_get_next_cnkv_int =
      tkm->fp_vxlmdlq_tkm.vxlmdlq_cnk_iter_get_next_var_cnkv_fp;
  tk->vxlmdlq_cnk_iter_get_ehs_int = vxlmdlq_tkm_get_ehs_fp(tkm);
}

// A relation tracker in the given storage.
int setup_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t *tk, vxlmdlq_schema_t *schema, Pool pool) {
  vxlmdlq_tkm_setup_tk(tkm, tk);
  install_slots(tkm, tk, pool, true);
  tk->private_vxlmdlq_tk =
      static_cast<vxlmdlq_tk_prvt_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_tk_prvt_t)));
  if (tk->private_vxlmdlq_tk == nullptr) return VXLMDLQERRMEM;
  tk->schema_vxlmdlq_tk = schema;
  vxlmdlq_synchronized_tkm_tk(tkm, tk, rel_tk_setup_sync);
  return VXLMDLQOK;
}

int create_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema, Pool pool) {
  if (tkm == nullptr || tk == nullptr) return VXLMDLQERREMPTYOBJ;
  *tk = nullptr;
  vxlmdlq_tk_t *t = nullptr;
  if (vxlmdlq_tkm_alloc_tk(tkm, &t, sizeof(vxlmdlq_tk_t)) != VXLMDLQOK) return VXLMDLQERRMEM;
  int rc = setup_rel_tk(tkm, t, schema, pool);
  if (rc != VXLMDLQOK) {
    vxlmrtm_free(t);
    return rc;
  }
  *tk = t;
  return VXLMDLQOK;
}

int create_part_tk(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, vxlmdlq_tk_t **tk,
                   vxlmdlq_schema_t *schema, Pool pool) {
  if (tkm == nullptr || tk == nullptr) return VXLMDLQERREMPTYOBJ;
  *tk = nullptr;
  vxlmdlq_tk_t *t = nullptr;
  if (vxlmdlq_tkm_alloc_tk(tkm, &t, sizeof(vxlmdlq_tk_t)) != VXLMDLQOK) return VXLMDLQERRMEM;
  install_slots(tkm, t, pool, false);
  t->private_vxlmdlq_tk =
      static_cast<vxlmdlq_tk_prvt_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_tk_prvt_t)));
  if (t->private_vxlmdlq_tk == nullptr) {
    vxlmrtm_free(t);
    return VXLMDLQERRMEM;
  }
  t->schema_vxlmdlq_tk = schema;
  int rc = static_cast<int>(
      vxlmdl_as_int(vxlmdlq_synchronized_tkm_tk_partid(tkm, t, part_id, part_tk_setup_sync)));
  if (rc != VXLMDLQOK) {
    vxlmdlq_destroy_tk(t);
    return rc;
  }
  *tk = t;
  return VXLMDLQOK;
}

int setup_part_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_prvt_t *prvt, vxlmrtc_rp_fp fn, vxlmdlq_tk_t **tk,
                  vxlmdlq_schema_t *schema, Pool pool) {
  if (tkm == nullptr || tk == nullptr || prvt == nullptr) return VXLMDLQERREMPTYOBJ;
  *tk = nullptr;
  vxlmdlq_tk_t *t = nullptr;
  if (vxlmdlq_tkm_alloc_tk(tkm, &t, sizeof(vxlmdlq_tk_t)) != VXLMDLQOK) return VXLMDLQERRMEM;
  install_slots(tkm, t, pool, false);
  if (fn != nullptr) t->vxlmdlq_tk_get_cnks_sync_int = fn;
  t->private_vxlmdlq_tk = prvt;
  t->schema_vxlmdlq_tk = schema;
  *tk = t;
  return VXLMDLQOK;
}

// Fetches one batch on the owner core; a is filled by the caller. The headers of the batch's
// chunks are asked for at once, rather than one by one as the reader reaches each chunk.
int fetch_chunks(vxlmdlq_tk_t *tk, vxlmdlq_tk_get_next_cnks_args *a, vxlmrtc_rp_fp fn) {
  vxlmrtc_serialized_brief(tk->rellock_vxlmdlq_tk, fn, a);
  if (a->ret == VXLMDLQOK && a->cnks_size >= sizeof(vxlodl_cnk *) * (a->n_cnks + kAheadSlots)) {
    for (ub4 i = 0; i < a->n_cnks; i++) ask_for_header(a->cnks[i]);
    ask_for_header(a->cnks[a->n_cnks]);
    if (a->cnks[a->n_cnks + 1] != nullptr) __builtin_prefetch(a->cnks[a->n_cnks + 1]);
  }
  return a->ret;
}

void fill_batch(vxlmdlq_tk_get_next_cnks_args *a, vxlmdlq_tk_t *tk, ub4 n, ub4 room) {
  a->n_cnks = n;
  a->n_rcnks = 0;
  a->cnks_size = static_cast<ub4>(sizeof(vxlodl_cnk *) * (room + kAheadSlots));
  a->ret = VXLMDLQOK;
  a->tk_pid.tk = tk;
}

void install_iter_ops(vxlmdlq_tk_t *tk, vxlmdlq_cnk_iter_t *iter, vxlocot_pid_t pid) {
  iter->vxlmdlq_cnk_iter_get_next_cnkv_int = tk->vxlmdlq_tk_cnk_iter_get_next_cnkv_int;
  iter->vxlmdlq_cnk_iter_get_next_cnkv_var_int = tk->vxlmdlq_tk_cnk_iter_var_get_next_cnkv_int;
  iter->vxlmdlq_cnk_iter_get_ehs_int = tk->vxlmdlq_cnk_iter_get_ehs_int;
  iter->vxlmdlq_cnk_iter_create_iter_int = tk->vxlmdlq_tk_create_iter_int;
  iter->pid_vxlmdlq_cnk_iter = pid;
}

inline vxlmdlq_view_t tk_view(const vxlmdlq_tk_t *tk) {
  return vxlmdlq_view_t{tk->query_scn_vxlmdlq_tk, tk->query_seq_vxlmdlq_tk,
                        tk->query_cut_scn_vxlmdlq_tk, tk->query_cut_seq_vxlmdlq_tk};
}

inline void reset_read(vxlmdlq_cnk_iter_t *iter) {
  vxlmdlu_deque_setup_iter(&iter->rcnks_vxlmdlq_cnk_iter, &iter->rcnks_it_vxlmdlq_cnk_iter);
}

// The windows of update-unit chunk uu at the tracker's snapshot, in row order, put in front of
// *cnkv: the chunk iterator's, so only rows of visible versions, cut at every value buffer
// boundary. The iterator has no schema: like the other pools' whole-chunk windows, these show
// every vector of the data chunk. Each window is an allocation of its own (readers free them one
// by one); none names its chunk, as it is not the whole of it.
int version_windows(vxlmdlq_tk_t *tk, vxlmdlq_cnk_iter_t *it, vxlodl_cnk *uu, vxlocot_pid_t pid,
                    vxlmdlq_cnkv_t **cnkv) {
  install_iter_ops(tk, it, pid);
  int rc = tk->vxlmdlq_tk_create_iter_int(uu, it, pid, tk_view(tk));
  if (rc == VXLMDLQEOC) return VXLMDLQOK;  // no version of the chunk is visible
  if (rc != VXLMDLQOK) return rc;
  const ub4 ncols = it->cnkv_vxlmdlq_cnk_iter->ncols_vxlmdlq_cnkv;
  vxlmdlq_cnkv_t *head = nullptr, **tail = &head;
  for (;;) {
    vxlmdlq_cnkv_t *w = nullptr;
    rc = vxlmdlq_cnkv_create(&w, ncols);
    if (rc != VXLMDLQOK) break;
    rc = vxlmdlq_cnk_iter_get_next_cnkv(it, w, UINT32_MAX);
    if (rc != VXLMDLQOK || w->nrows_vxlmdlq_cnkv == 0) {
      vxlmdlq_cnkv_destroy(w);
      if (rc == VXLMDLQEOC) rc = VXLMDLQOK;
      break;
    }
    // Variable-length values have no NULL bitmap (a NULL is the all-ones length), as in the
    // cut whole-chunk windows.
    for (ub4 l = 0; l < ncols; l++) {
      if (w->enc_vxlmdlq_cnkv != nullptr && vxlotp_ehs_is_var(w->enc_vxlmdlq_cnkv[l])) {
        w->nullbitvec_vxlmdlq_cnkv[l] = nullptr;
        w->nullbitvec_startidx_vxlmdlq_cnkv[l] = 0;
      }
    }
    *tail = w;
    tail = &w->next_vxlmdlq_cnkv;
  }
  if (head != nullptr) {
    *tail = *cnkv;
    *cnkv = head;
  }
  return rc;
}

// Partition trackers only count down when chunks come back through a fetch;
// the whole-chunk list path frees value buffers at 0 as well, in the same
// serialized call, so that two readers never both see the last reference.
void *part_release_then_fetch_sync(void *args) {
  release_chunks(static_cast<vxlmdlq_tk_get_next_cnks_args *>(args), true);
  return vxlmdlqs_part_tk_get_cnks_sync(args);
}

}  // namespace

const vxlmdlq_tkm_fp_t vxlmdlq_tkm_snapshot_fp = {
    vxlmdlqs_tk_create_iter,         vxlmdlqs_tkm_create_ptk,
    vxlmdlqs_tkm_create_rel_tk,      vxlmdlqs_tkm_create_part_tk,
    vxlmdlqs_tkm_setup_part_tk,      vxlmdlqs_tkm_get_maxpart_rows_sync,
    vxlmdlqs_cnk_iter_get_next_cnkv, vxlmdlqs_cnk_iter_var_get_next_cnkv,
    vxlmdlqs_cnk_iter_get_ehs,
};

const vxlmdlq_tkm_fp_t vxlmdlq_tkm_trans_fp = {
    vxlmdlqt_tk_create_iter,
    vxlmdlqt_tkm_create_ptk,
    vxlmdlqt_tkm_create_rel_tk,
    vxlmdlqt_tkm_create_part_tk,
    vxlmdlqt_tkm_setup_part_tk,
    vxlmdlqt_tkm_get_maxpart_rows_sync,
    vxlmdlqt_cnk_iter_get_next_cnkv,
    vxlmdlqt_cnk_iter_var_get_next_cnkv,
    nullptr,
};

const vxlmdlq_tkm_fp_t vxlmdlq_tkm_inter_fp = {
    vxlmdlqi_tk_create_iter,         vxlmdlqs_tkm_create_ptk,
    vxlmdlqi_tkm_create_rel_tk,      vxlmdlqi_tkm_create_part_tk,
    vxlmdlqi_tkm_setup_part_tk,      vxlmdlqs_tkm_get_maxpart_rows_sync,
    vxlmdlqs_cnk_iter_get_next_cnkv, vxlmdlqs_cnk_iter_var_get_next_cnkv,
    vxlmdlqs_cnk_iter_get_ehs,
};

// ---- Tracker managers ----

int vxlmdlq_tkm_get_written_cnks(vxlmdlq_tkm_t *tkm, vxlmdl_part *part, vxlmdlq_cnk_iter_t *iter) {
  return vxlmdlq_tkm_get_all_cnks_as(tkm, &vxlmdlq_tkm_inter_fp, part, iter);
}

int vxlmdlq_meta_create_tkm(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm, vxlocot_scn_t scn,
                            vxlocot_txid_t txid, vxlmdlq_schema_t *schema) {
  if (meta == nullptr || tkm == nullptr) return VXLMDLQERREMPTYOBJ;
  return vxlmdlq_meta_create_tkm_ops(meta, tkm, vxlmdlq_view_at(scn), true, txid, schema,
                                     pool_table(meta->rel_vxlmdlq_meta->pool_vxlmdl_rel));
}

int vxlmdlq_meta_create_tkm_in_view(vxlmdlq_meta_t *meta, vxlmdlq_tkm_t **tkm, vxlmdlq_view_t view,
                                    vxlocot_txid_t txid, vxlmdlq_schema_t *schema) {
  if (meta == nullptr || tkm == nullptr) return VXLMDLQERREMPTYOBJ;
  return vxlmdlq_meta_create_tkm_ops(meta, tkm, view, false, txid, schema,
                                     pool_table(meta->rel_vxlmdlq_meta->pool_vxlmdl_rel));
}

void vxlmdlq_tkm_setup_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t *tk) {
  tk->tkm_vxlmdlq_tk = tkm;
  // Every tracker of a manager reads the manager's view.
  tk->query_scn_vxlmdlq_tk = tkm->query_scn_vxlmdlq_tkm;
  tk->query_seq_vxlmdlq_tk = tkm->query_seq_vxlmdlq_tkm;
  tk->query_cut_scn_vxlmdlq_tk = tkm->query_cut_scn_vxlmdlq_tkm;
  tk->query_cut_seq_vxlmdlq_tk = tkm->query_cut_seq_vxlmdlq_tkm;
  tk->rellock_vxlmdlq_tk = tkm->rellock_vxlmdlq_tkm;
}

int vxlmdlq_tkm_alloc_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk, size_t size) {
  if (size < sizeof(vxlmdlq_tk_t)) size = sizeof(vxlmdlq_tk_t);
  *tk = static_cast<vxlmdlq_tk_t *>(vxlmrtm_calloc(1, size));
  if (*tk == nullptr) return VXLMDLQERRMEM;
  vxlmdlq_tkm_setup_tk(tkm, *tk);
  return VXLMDLQOK;
}

void vxlmdlq_tkm_setup_ptk(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t *ptk) {
  ptk->tkm_vxlmdlq_ptk = tkm;
  ptk->rellock_vxlmdlq_ptk = tkm->rellock_vxlmdlq_tkm;
}

int vxlmdlq_tkm_alloc_ptk(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk) {
  *ptk = static_cast<vxlmdlq_ptk_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_ptk_t)));
  if (*ptk == nullptr) return VXLMDLQERRMEM;
  vxlmdlq_tkm_setup_ptk(tkm, *ptk);
  return VXLMDLQOK;
}

int vxlmdlq_tkm_create_ptk(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk) {
  if (tkm == nullptr || ptk == nullptr) return VXLMDLQERREMPTYOBJ;
  *ptk = nullptr;
  int rc = tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_create_ptk_fp(tkm, ptk);
  if (rc == VXLMDLQOK) {
    (*ptk)->vxlmdlq_ptk_create_next_tk_int = vxlmdlq_ptk_create_next_tk_int;
    (*ptk)->vxlmdlq_ptk_next_part_int = vxlmdlq_ptk_get_next_part_int;
    (*ptk)->schema_vxlmdlq_ptk = tkm->schema_vxlmdlq_tkm;
  }
  return rc;
}
int vxlmdlq_tkm_create_ptk2(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk) {
  return vxlmdlq_tkm_create_ptk(tkm, ptk);
}

int vxlmdlq_cnk_iter_create(vxlmdlq_cnk_iter_t **iter, struct vxlmdlq_tk *tk) {
  if (tk == nullptr) return VXLMDLQERREMPTYOBJ;
  return vxlmdlq_cnk_iter_create_s(iter, tk->schema_vxlmdlq_tk);
}

int vxlmdlq_cnk_iter_create_p(vxlmdlq_cnk_iter_t **iter, struct vxlmdlq_ptk *ptk) {
  if (ptk == nullptr) return VXLMDLQERREMPTYOBJ;
  return vxlmdlq_cnk_iter_create_s(iter, ptk->schema_vxlmdlq_ptk);
}

// ---- Pool creators ----

int vxlmdlqs_tkm_create_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema) {
  return create_rel_tk(tkm, tk, schema, Pool::kSnapshot);
}
int vxlmdlqs_tkm_create_part_tk(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, vxlmdlq_tk_t **tk,
                                vxlmdlq_schema_t *schema) {
  return create_part_tk(tkm, part_id, tk, schema, Pool::kSnapshot);
}
int vxlmdlqs_tkm_setup_part_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_prvt_t *prvt, vxlmrtc_rp_fp fn,
                               vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema) {
  return setup_part_tk(tkm, prvt, fn, tk, schema, Pool::kSnapshot);
}
int vxlmdlqi_tkm_create_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema) {
  return create_rel_tk(tkm, tk, schema, Pool::kInter);
}
int vxlmdlqi_tkm_create_part_tk(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, vxlmdlq_tk_t **tk,
                                vxlmdlq_schema_t *schema) {
  return create_part_tk(tkm, part_id, tk, schema, Pool::kInter);
}
int vxlmdlqi_tkm_setup_part_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_prvt_t *prvt, vxlmrtc_rp_fp fn,
                               vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema) {
  return setup_part_tk(tkm, prvt, fn, tk, schema, Pool::kInter);
}
int vxlmdlqi_tkm_setup_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t *tk, vxlmdlq_schema_t *schema) {
  if (tkm == nullptr || tk == nullptr) return VXLMDLQERREMPTYOBJ;
  return setup_rel_tk(tkm, tk, schema, Pool::kInter);
}
int vxlmdlqi_tkm_create_rel_tk_overflow(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk,
                                        vxlmdlq_schema_t *schema) {
  if (tk == nullptr) return VXLMDLQERREMPTYOBJ;
  return vxlmdlqi_tkm_setup_rel_tk(tkm, *tk, schema);
}

int vxlmdlqt_tkm_create_rel_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema) {
  return create_rel_tk(tkm, tk, schema, Pool::kTrans);
}
int vxlmdlqt_tkm_create_part_tk(vxlmdlq_tkm_t *tkm, vxlocot_pid_t part_id, vxlmdlq_tk_t **tk,
                                vxlmdlq_schema_t *schema) {
  return create_part_tk(tkm, part_id, tk, schema, Pool::kTrans);
}
int vxlmdlqt_tkm_setup_part_tk(vxlmdlq_tkm_t *tkm, vxlmdlq_tk_prvt_t *prvt, vxlmrtc_rp_fp fn,
                               vxlmdlq_tk_t **tk, vxlmdlq_schema_t *schema) {
  return setup_part_tk(tkm, prvt, fn, tk, schema, Pool::kTrans);
}

int vxlmdlqs_tkm_create_ptk(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk) {
  if (tkm == nullptr || ptk == nullptr) return VXLMDLQERREMPTYOBJ;
  bool own = *ptk == nullptr;
  if (own) {
    if (vxlmdlq_tkm_alloc_ptk(tkm, ptk) != VXLMDLQOK) return VXLMDLQERRMEM;
  } else {
    vxlmdlq_tkm_setup_ptk(tkm, *ptk);
  }
  vxlmdlq_ptk_t *p = *ptk;
  p->vxlmdlq_ptk_next_part_sync_int = vxlmdlq_ptk_next_part_sync;
  p->vxlmdlq_ptk_next_pid_sync_int = vxlmdlq_ptk_next_pid_sync;
  p->private_vxlmdlq_ptk =
      static_cast<vxlmdlq_ptk_prvt_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_ptk_prvt_t)));
  if (p->private_vxlmdlq_ptk == nullptr) {
    if (own) {
      vxlmrtm_free(p);
      *ptk = nullptr;
    }
    return VXLMDLQERRMEM;
  }
  vxlmdlq_synchronized_tkm_ptk(tkm, p, ptk_setup_sync);
  return VXLMDLQOK;
}

int vxlmdlqt_tkm_create_ptk(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk) {
  // The same walk, over the update-unit relation (see walk_rel).
  return vxlmdlqs_tkm_create_ptk(tkm, ptk);
}

// ---- Trackers ----

int vxlmdlq_destroy_tk(vxlmdlq_tk_t *tk) {
  if (tk == nullptr) return VXLMDLQOK;
  vxlmrtm_free(tk->private_vxlmdlq_tk);
  vxlmrtm_free(tk);
  return VXLMDLQOK;
}

int vxlmdlq_tk_get_tkm(const vxlmdlq_tk_t *tk, vxlmdlq_tkm_t **tkm) {
  if (tk == nullptr || tkm == nullptr) return VXLMDLQERREMPTYOBJ;
  *tkm = tk->tkm_vxlmdlq_tk;
  return VXLMDLQOK;
}

int vxlmdlq_tk_get_rel(const vxlmdlq_tk_t *tk, vxlmdl_rel **rel) {
  if (tk == nullptr || rel == nullptr) return VXLMDLQERREMPTYOBJ;
  return vxlmdlq_tkm_get_rel(tk->tkm_vxlmdlq_tk, rel);
}

int vxlmdlq_tk_get_max_part_rows(vxlmdlq_tk_t *tk, sb4 *maxrows) {
  return vxlmdlq_tkm_get_max_part_rows(tk->tkm_vxlmdlq_tk, maxrows);
}

int vxlmdlq_tk_get_next_cnks2(vxlmdlq_tk_t *tk, vxlmdlq_cnk_iter_t *iter, ub4 n) {
  if (tk == nullptr || iter == nullptr) return VXLMDLQERREMPTYOBJ;
  return tk->vxlmdlq_tk_get_next_cnks_int(tk, iter, n);
}

int vxlmdlq_tk_get_next_cnks(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, ub4 n) {
  if (tk == nullptr || cnkv == nullptr) return VXLMDLQERREMPTYOBJ;
  return tk->vxlmdlq_tk_get_next_cnks_RAv1_int(tk, cnkv, n);
}

int vxlmdlq_tk_get_next_cnk(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv) {
  return vxlmdlq_tk_get_next_cnks(tk, cnkv, 1);
}

int vxlmdlq_tk_create_cnkv(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv) {
  if (tk == nullptr) return VXLMDLQERREMPTYOBJ;
  ub4 n = tk->schema_vxlmdlq_tk != nullptr ? tk->schema_vxlmdlq_tk->cols_vxlmdlq_schema : 0;
  return vxlmdlq_cnkv_create(cnkv, n);
}

int vxlmdlq_tk_destroy_cnkv(vxlmdlq_tk_t *, vxlmdlq_cnkv_t *cnkv) {
  vxlmrtm_free(cnkv);
  return VXLMDLQOK;
}

int vxlmdlq_tk_get_chunk_by_rid(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, vxlocot_rid_t rid) {
  if (tk == nullptr || cnkv == nullptr) return VXLMDLQERREMPTYOBJ;
  return tk->vxlmdlq_tk_get_chunk_by_rid_int(tk, cnkv, rid);
}

void *vxlmdlqs_rel_tk_get_cnks_sync(void *args) {
  auto *a = static_cast<vxlmdlq_tk_get_next_cnks_args *>(args);
  vxlmdlq_tk_prvt_t *p = a->tk_pid.tk->private_vxlmdlq_tk;
  release_chunks(a, true);
  ub4 n = a->n_cnks;
  a->n_cnks = 0;
  if (!p->is_part_it_valid_vxlmdlq_tk_prvt && !next_partition_sync(p)) {
    a->ret = VXLMDLQEOR;
    return nullptr;
  }
  take_relation_chunks(p, a, n);
  return nullptr;
}

void *vxlmdlqs_part_tk_get_cnks_sync(void *args) {
  auto *a = static_cast<vxlmdlq_tk_get_next_cnks_args *>(args);
  vxlmdlq_tk_prvt_t *p = a->tk_pid.tk->private_vxlmdlq_tk;
  release_chunks(a, false);
  ub4 n = a->n_cnks;
  a->n_cnks = 0;
  take_partition_chunks(p, a, n);
  return nullptr;
}

void *vxlmdlqt_rel_tk_get_cnks_sync(void *args) {
  auto *a = static_cast<vxlmdlq_tk_get_next_cnks_args *>(args);
  vxlmdlq_tk_prvt_t *p = a->tk_pid.tk->private_vxlmdlq_tk;
  ub4 n = a->n_cnks;
  a->n_cnks = 0;
  a->n_rcnks = 0;  // update-unit chunks are not counted
  if (!p->is_part_it_valid_vxlmdlq_tk_prvt) {
    a->ret = VXLMDLQEOR;
    return nullptr;
  }
  take_relation_chunks(p, a, n);
  return nullptr;
}

void *vxlmdlqt_part_tk_get_cnks_sync(void *args) {
  auto *a = static_cast<vxlmdlq_tk_get_next_cnks_args *>(args);
  vxlmdlq_tk_prvt_t *p = a->tk_pid.tk->private_vxlmdlq_tk;
  ub4 n = a->n_cnks;
  a->n_cnks = 0;
  a->n_rcnks = 0;
  take_partition_chunks(p, a, n);
  return nullptr;
}

int vxlmdlq_tk_get_next_cnks_base(vxlmdlq_tk_t *tk, vxlmdlq_cnk_iter_t *iter, ub4 n) {
  if (tk == nullptr || iter == nullptr) return VXLMDLQERREMPTYOBJ;
  if (n == 0) return VXLMDLQERRBADPARAM;
  vxlmdlq_cnk_iter_clear_queue(iter);
  for (;;) {
    auto *a =
        static_cast<vxlmdlq_tk_get_next_cnks_args *>(vxlmdl_ctx_get_prealloc_args(batch_size(n)));
    if (a == nullptr) return VXLMDLQERRMEM;
    fill_batch(a, tk, n, n);
    int rc = fetch_chunks(tk, a, tk->vxlmdlq_tk_get_cnks_sync_int);
    if (rc != VXLMDLQOK) return rc;
    vxlocot_pid_t pid = a->tk_pid.pid;
    install_iter_ops(tk, iter, pid);
    ub4 cnt = a->n_cnks;
    if (cnt == 0) return VXLMDLQOK;
    for (ub4 i = 0; i < cnt; i++) {
      rc = tk->vxlmdlq_tk_create_iter_int(a->cnks[i], iter, pid, tk_view(tk));
      if (rc == VXLMDLQOK && i + 1 < cnt)
        vxlmdlq_cnk_iter_ask_ahead(iter, a->cnks[i + 1], i + 2 < cnt ? a->cnks[i + 2] : nullptr);
      reset_read(iter);
      if (rc == VXLMDLQEOC) continue;
      if (rc != VXLMDLQOK) return rc;
      for (ub4 j = i + 1; j < cnt; j++) {
        if (vxlmdlu_deque_push_back(&iter->rcnks_vxlmdlq_cnk_iter, a->cnks[j]) != 0)
          return VXLMDLQERRMEM;
      }
      reset_read(iter);
      return VXLMDLQOK;
    }
  }
}

int vxlmdlq_tk_get_next_cnks_inter(vxlmdlq_tk_t *tk, vxlmdlq_cnk_iter_t *iter, ub4 n) {
  if (tk == nullptr || iter == nullptr) return VXLMDLQERREMPTYOBJ;
  if (n == 0) return VXLMDLQERRBADPARAM;
  for (;;) {
    ub4 q = vxlmdlu_deque_size(&iter->rcnks_vxlmdlq_cnk_iter);
    auto *a = static_cast<vxlmdlq_tk_get_next_cnks_args *>(
        vxlmdl_ctx_get_prealloc_args(batch_size(q + n)));
    if (a == nullptr) return VXLMDLQERRMEM;
    fill_batch(a, tk, n, q + n);
    vxlmdlu_deque_iter_t qi;
    vxlmdlu_deque_setup_iter(&iter->rcnks_vxlmdlq_cnk_iter, &qi);
    while (vxlmdlu_deque_iter_has_next(&qi)) {
      a->cnks[a->n_rcnks++] = static_cast<vxlodl_cnk *>(vxlmdlu_deque_iter_next(&qi));
    }
    int rc = fetch_chunks(tk, a, tk->vxlmdlq_tk_get_cnks_sync_int);
    vxlmdlq_cnk_iter_clear_queue(iter);
    if (rc != VXLMDLQOK) return rc;
    ub4 cnt = a->n_cnks;
    for (ub4 i = 0; i < cnt; i++) {
      if (vxlmdlu_deque_push_back(&iter->rcnks_vxlmdlq_cnk_iter, a->cnks[i]) != 0)
        return VXLMDLQERRMEM;
    }
    reset_read(iter);
    install_iter_ops(tk, iter, a->tk_pid.pid);
    if (cnt == 0) return VXLMDLQOK;
    while (vxlmdlu_deque_iter_has_next(&iter->rcnks_it_vxlmdlq_cnk_iter)) {
      auto *c =
          static_cast<vxlodl_cnk *>(vxlmdlu_deque_iter_next(&iter->rcnks_it_vxlmdlq_cnk_iter));
      rc = tk->vxlmdlq_tk_create_iter_int(c, iter, iter->pid_vxlmdlq_cnk_iter, tk_view(tk));
      if (rc == VXLMDLQEOC) continue;
      return rc;
    }
  }
}

int vxlmdlq_tk_get_next_cnks_RAv1_base(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, ub4 n) {
  if (tk == nullptr || cnkv == nullptr) return VXLMDLQERREMPTYOBJ;
  *cnkv = nullptr;
  if (n == 0) return VXLMDLQERRBADPARAM;
  if (tk->vxlmdlq_tk_create_cnkv_int == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Whole-chunk windows refused: the tracker's pool has none");
    return VXLMDLQERRBADFLOW;
  }
  auto *a = static_cast<vxlmdlq_tk_get_next_cnks_args *>(vxlmrtm_malloc(batch_size(n)));
  if (a == nullptr) return VXLMDLQERRMEM;
  fill_batch(a, tk, n, n);
  int rc = fetch_chunks(tk, a, tk->vxlmdlq_tk_get_cnks_sync_int);
  for (ub4 i = 0; rc == VXLMDLQOK && i < a->n_cnks; i++) {
    rc = tk->vxlmdlq_tk_create_cnkv_int(a->cnks[i], cnkv, a->tk_pid.pid);
  }
  vxlmrtm_free(a);
  return rc;
}

int vxlmdlq_tk_get_next_cnks_RAv1_inter(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, ub4 n) {
  if (tk == nullptr || cnkv == nullptr) return VXLMDLQERREMPTYOBJ;
  if (n == 0) return VXLMDLQERRBADPARAM;
  ub4 k = 0;
  const vxlodl_cnk *last = nullptr;
  for (const vxlmdlq_cnkv_t *w = *cnkv; w != nullptr; w = w->next_vxlmdlq_cnkv) {
    if (w->cnk_vxlmdlq_cnkv != nullptr && w->cnk_vxlmdlq_cnkv != last) k++;
    last = w->cnk_vxlmdlq_cnkv;
  }
  ub4 room = k > n ? k : n;
  auto *a = static_cast<vxlmdlq_tk_get_next_cnks_args *>(vxlmrtm_malloc(batch_size(room)));
  if (a == nullptr) return VXLMDLQERRMEM;
  fill_batch(a, tk, n, room);
  last = nullptr;
  for (const vxlmdlq_cnkv_t *w = *cnkv; w != nullptr; w = w->next_vxlmdlq_cnkv) {
    if (w->cnk_vxlmdlq_cnkv != nullptr && w->cnk_vxlmdlq_cnkv != last)
      a->cnks[a->n_rcnks++] = w->cnk_vxlmdlq_cnkv;
    last = w->cnk_vxlmdlq_cnkv;
  }
  *cnkv = nullptr;
  vxlmrtc_rp_fp fn = tk->vxlmdlq_tk_get_cnks_sync_int;
  if (fn == vxlmdlqs_part_tk_get_cnks_sync) fn = part_release_then_fetch_sync;
  int rc = fetch_chunks(tk, a, fn);
  for (ub4 i = 0; rc == VXLMDLQOK && i < a->n_cnks; i++) {
    rc = tk->vxlmdlq_tk_create_cnkv_int(a->cnks[i], cnkv, a->tk_pid.pid);
  }
  vxlmrtm_free(a);
  return rc;
}

int vxlmdlq_tk_get_next_cnks_RAv1_trans(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t **cnkv, ub4 n) {
  if (tk == nullptr || cnkv == nullptr) return VXLMDLQERREMPTYOBJ;
  *cnkv = nullptr;
  if (n == 0) return VXLMDLQERRBADPARAM;
  auto *a = static_cast<vxlmdlq_tk_get_next_cnks_args *>(vxlmrtm_malloc(batch_size(n)));
  if (a == nullptr) return VXLMDLQERRMEM;
  vxlmdlq_cnk_iter_t *it = nullptr;
  int rc = vxlmdlq_cnk_iter_create_s(&it, nullptr);
  // A batch none of whose versions the snapshot sees is passed over: an empty list answered
  // VXLMDLQOK would read as a chunk of no rows.
  while (rc == VXLMDLQOK) {
    fill_batch(a, tk, n, n);
    rc = fetch_chunks(tk, a, tk->vxlmdlq_tk_get_cnks_sync_int);
    for (ub4 i = 0; rc == VXLMDLQOK && i < a->n_cnks; i++)
      rc = version_windows(tk, it, a->cnks[i], a->tk_pid.pid, cnkv);
    if (*cnkv != nullptr || a->n_cnks == 0) break;
  }
  vxlmdlq_cnk_iter_destroy(it);
  vxlmrtm_free(a);
  return rc;
}

int vxlmdlqs_tk_create_cnkv(vxlodl_cnk *chunk, vxlmdlq_cnkv_t **cnkv, vxlocot_pid_t pid) {
  if (chunk == nullptr || cnkv == nullptr) return VXLMDLQERREMPTYOBJ;
  ub4 n = chunk->nvec_vxlodl_cnk;
  vxlmdlq_cnkv_t *w = nullptr;
  int rc = vxlmdlq_cnkv_create(&w, n);
  if (rc != VXLMDLQOK) return rc;
  w->nrows_vxlmdlq_cnkv = chunk->nrow_vxlodl_cnk;
  w->enc_vxlmdlq_cnkv = chunk->ehs_vxlodl_cnk;
  w->start_rid_vxlmdlq_cnkv = 0;
  w->part_id_vxlmdlq_cnkv = pid;
  w->cnk_vxlmdlq_cnkv = chunk;
  for (ub4 v = 0; v < n; v++) {
    const vxlodl_vec *vec = chunk->vecs_vxlodl_cnk[v];
    // The start address of a vector without buffers is not set on publishing.
    ub1 *addr =
        (vec != nullptr && vec->nbuf_vxlodl_vec > 0 && chunk->col_start_vxlodl_cnk != nullptr)
            ? static_cast<ub1 *>(chunk->col_start_vxlodl_cnk[v])
            : nullptr;
    w->coladdr_vxlmdlq_cnkv[v] = addr;
    w->nullbitvec_vxlmdlq_cnkv[v] = addr != nullptr ? addr + vec->vb_size_vxlodl_vec : nullptr;
    w->nullbitvec_startidx_vxlmdlq_cnkv[v] = 0;
  }
  w->next_vxlmdlq_cnkv = *cnkv;
  *cnkv = w;
  return VXLMDLQOK;
}

int vxlmdlqi_tk_create_cnkv(vxlodl_cnk *chunk, vxlmdlq_cnkv_t **cnkv, vxlocot_pid_t pid) {
  return vxlmdlqs_tk_create_cnkv(chunk, cnkv, pid);
}

int vxlmdlqs_rel_tk_get_chunk_by_rid(vxlmdlq_tk_t *, vxlmdlq_cnkv_t **, vxlocot_rid_t) {
  VXL_NOT_IMPLEMENTED();
}
int vxlmdlqs_part_tk_get_chunk_by_rid(vxlmdlq_tk_t *, vxlmdlq_cnkv_t **, vxlocot_rid_t) {
  VXL_NOT_IMPLEMENTED();
}
int vxlmdlqt_rel_tk_get_chunk_by_rid(vxlmdlq_tk_t *, vxlmdlq_cnkv_t **, vxlocot_rid_t) {
  VXL_NOT_IMPLEMENTED();
}
int vxlmdlqt_part_tk_get_chunk_by_rid(vxlmdlq_tk_t *, vxlmdlq_cnkv_t **, vxlocot_rid_t) {
  VXL_NOT_IMPLEMENTED();
}

// ---- Partition trackers ----

void *vxlmdlq_ptk_next_part_sync(void *args) {
  auto *a = static_cast<vxlmdlq_args_ptk_part *>(args);
  vxlmdl_rel_iter *it = &a->ptk->private_vxlmdlq_ptk->it_rel_vxlmdlq_ptk_prvt;
  a->part = nullptr;
  it->vxlmdl_cswriter_rel_iter_next_int(it, &a->part);
  return nullptr;
}

void *vxlmdlq_ptk_next_pid_sync(void *args) {
  return vxlmdlq_ptk_next_part_sync(args);
}

int vxlmdlq_ptk_create_next_tk(vxlmdlq_ptk_t *ptk, vxlmdlq_tk_t **tk) {
  if (ptk == nullptr || tk == nullptr) return VXLMDLQERREMPTYOBJ;
  return ptk->vxlmdlq_ptk_create_next_tk_int(ptk, tk);
}

int vxlmdlq_ptk_get_next_part(vxlmdlq_ptk_t *ptk, vxlmdl_part **part, vxlocot_pid_t *pid,
                              boolean *is_overflow) {
  if (ptk == nullptr || part == nullptr || pid == nullptr) return VXLMDLQERREMPTYOBJ;
  boolean overflow = FALSE;
  int rc = ptk->vxlmdlq_ptk_next_part_int(ptk, part, pid, &overflow);
  if (is_overflow != nullptr) *is_overflow = overflow;
  return rc;
}

namespace {

vxlmdl_part *ptk_next_part(vxlmdlq_ptk_t *ptk) {
  vxlmdlq_args_ptk_part local = {ptk, nullptr}, fallback;
  vxlmdlq_args_ptk_part *a = vxlmdl_args_area(local, &fallback);
  vxlmrtc_serialized(ptk->rellock_vxlmdlq_ptk, ptk->vxlmdlq_ptk_next_part_sync_int, a);
  return a->part;
}

}  // namespace

int vxlmdlq_ptk_create_next_tk_int(vxlmdlq_ptk_t *ptk, vxlmdlq_tk_t **tk) {
  *tk = nullptr;
  if (ptk->private_vxlmdlq_ptk == nullptr) return VXLMDLQEOR;
  auto *p = static_cast<vxlmdlq_tk_prvt_t *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_tk_prvt_t)));
  if (p == nullptr) return VXLMDLQERRMEM;
  vxlmdl_part *part = ptk_next_part(ptk);
  if (part == nullptr) {
    vxlmrtm_free(p);
    return VXLMDLQEOR;
  }
  // The partition stays in the relation; only its chunk list grows, and the
  // partition iterator copes with that.
  vxlmdl_part_iter_setup(part, &p->it_part_vxlmdlq_tk_prvt);
  p->pid_vxlmdlq_tk_prvt = vxlmdl_part_get_pid(part);
  p->is_part_it_valid_vxlmdlq_tk_prvt = 1;
  vxlmdlq_tkm_t *tkm = ptk->tkm_vxlmdlq_ptk;
  int rc = tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_setup_part_tk_fp(tkm, p, nullptr, tk,
                                                            tkm->schema_vxlmdlq_tkm);
  if (rc != VXLMDLQOK) {
    vxlmrtm_free(p);
    *tk = nullptr;
  }
  return rc;
}

int vxlmdlq_ptk_get_next_part_int(vxlmdlq_ptk_t *ptk, vxlmdl_part **part, vxlocot_pid_t *pid,
                                  boolean *is_overflow) {
  *is_overflow = FALSE;
  *part = ptk->private_vxlmdlq_ptk != nullptr ? ptk_next_part(ptk) : nullptr;
  if (*part == nullptr) return VXLMDLQEOR;
  *pid = vxlmdl_part_get_pid(*part);
  return VXLMDLQOK;
}

int vxlmdlq_destroy_ptk(vxlmdlq_ptk_t *ptk) {
  if (ptk == nullptr) return VXLMDLQOK;
  vxlmrtm_free(ptk->private_vxlmdlq_ptk);
  vxlmrtm_free(ptk);
  return VXLMDLQOK;
}

int vxlmdlq_destroy_ptk_private(vxlmdlq_ptk_t *ptk) {
  if (ptk == nullptr) return VXLMDLQOK;
  vxlmrtm_free(ptk->private_vxlmdlq_ptk);
  ptk->private_vxlmdlq_ptk = nullptr;
  return VXLMDLQOK;
}

int vxlmdlq_ptk_create_cnkv(vxlmdlq_ptk_t *ptk, vxlmdlq_cnkv_t **cnkv) {
  if (ptk == nullptr) return VXLMDLQERREMPTYOBJ;
  ub4 n = ptk->schema_vxlmdlq_ptk != nullptr ? ptk->schema_vxlmdlq_ptk->cols_vxlmdlq_schema : 0;
  return vxlmdlq_cnkv_create(cnkv, n);
}

int vxlmdlq_ptk_destroy_cnkv(vxlmdlq_ptk_t *, vxlmdlq_cnkv_t *cnkv) {
  vxlmrtm_free(cnkv);
  return VXLMDLQOK;
}

vxlmdlq_schema_t *vxlmdlq_ptk_get_schema(const vxlmdlq_ptk_t *ptk) {
  return ptk->schema_vxlmdlq_ptk;
}

// ---- Overflow partition trackers ----

int vxlmdlq_tkm_create_overflow_ptk2(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk) {
  if (tkm == nullptr || ptk == nullptr) return VXLMDLQERREMPTYOBJ;
  auto *pair = static_cast<vxlmdlq_plat_ptk *>(vxlmrtm_calloc(1, sizeof(vxlmdlq_plat_ptk)));
  if (pair == nullptr) return VXLMDLQERRMEM;
  vxlmdlq_ptk_t *base = &pair->base_vxlmdlq_plat_ptk;
  int rc = tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_create_ptk_fp(tkm, &base);
  if (rc != VXLMDLQOK) {
    vxlmrtm_free(pair->base_vxlmdlq_plat_ptk.private_vxlmdlq_ptk);
    vxlmrtm_free(pair);
    return rc;
  }
  base->vxlmdlq_ptk_create_next_tk_int = vxlmdlq_ptk_create_next_plat_tk_int;
  base->vxlmdlq_ptk_next_part_int = vxlmdlq_ptk_get_next_overflow_part_int;
  base->schema_vxlmdlq_ptk = tkm->schema_vxlmdlq_tkm;
  *ptk = base;
  return VXLMDLQOK;
}

int vxlmdlq_tkm_create_overflow_ptk(vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t **ptk) {
  if (tkm == nullptr || ptk == nullptr) return VXLMDLQERREMPTYOBJ;
  vxlmdlq_ptk_t *old = *ptk;
  int rc = vxlmdlq_tkm_create_overflow_ptk2(tkm, ptk);
  if (rc == VXLMDLQOK) vxlmdlq_destroy_ptk(old);
  return rc;
}

int vxlmdlq_tkm_link_overflow_ptk(vxlmdlq_tkm_t *of_tkm, vxlmdlq_plat_ptk *pair) {
  if (of_tkm == nullptr || pair == nullptr) return VXLMDLQERREMPTYOBJ;
  vxlmdlq_ptk_t *plat = &pair->plat_vxlmdlq_plat_ptk;
  int rc = of_tkm->fp_vxlmdlq_tkm.vxlmdlq_tkm_create_ptk_fp(of_tkm, &plat);
  if (rc != VXLMDLQOK) return rc;
  plat->schema_vxlmdlq_ptk = of_tkm->schema_vxlmdlq_tkm;
  return VXLMDLQOK;
}

int vxlmdlq_tkm_unlink_overflow_ptk(vxlmdlq_tkm_t *, vxlmdlq_plat_ptk *pair) {
  if (pair == nullptr) return VXLMDLQERREMPTYOBJ;
  return vxlmdlq_destroy_ptk_private(&pair->plat_vxlmdlq_plat_ptk);
}

int vxlmdlq_destroy_overflow_ptk(vxlmdlq_plat_ptk *pair) {
  if (pair == nullptr) return VXLMDLQOK;
  vxlmrtm_free(pair->base_vxlmdlq_plat_ptk.private_vxlmdlq_ptk);
  vxlmrtm_free(pair->plat_vxlmdlq_plat_ptk.private_vxlmdlq_ptk);
  vxlmrtm_free(pair);
  return VXLMDLQOK;
}

int vxlmdlq_ptk_create_next_plat_tk_int(vxlmdlq_ptk_t *ptk, vxlmdlq_tk_t **tk) {
  auto *pair = reinterpret_cast<vxlmdlq_plat_ptk *>(ptk);
  int rc = vxlmdlq_ptk_create_next_tk_int(&pair->base_vxlmdlq_plat_ptk, tk);
  if ((rc == VXLMDLQOK || rc == VXLMDLQEOR) && *tk == nullptr) {
    rc = vxlmdlq_ptk_create_next_tk_int(&pair->plat_vxlmdlq_plat_ptk, tk);
  }
  if (rc != VXLMDLQOK && rc != VXLMDLQEOR) *tk = nullptr;
  return rc;
}

int vxlmdlq_ptk_get_next_overflow_part_int(vxlmdlq_ptk_t *ptk, vxlmdl_part **part,
                                           vxlocot_pid_t *pid, boolean *is_overflow) {
  auto *pair = reinterpret_cast<vxlmdlq_plat_ptk *>(ptk);
  int rc = vxlmdlq_ptk_get_next_part_int(&pair->base_vxlmdlq_plat_ptk, part, pid, is_overflow);
  if (rc == VXLMDLQOK) return rc;
  if (rc == VXLMDLQEOR) {
    rc = vxlmdlq_ptk_get_next_part_int(&pair->plat_vxlmdlq_plat_ptk, part, pid, is_overflow);
    *is_overflow = rc == VXLMDLQOK ? TRUE : FALSE;
    return rc;
  }
  *part = nullptr;
  return rc;
}

// ---- Overflow relation trackers ----

namespace {

inline vxlmdlq_schema_t *overflow_schema(vxlmdlq_overflow_tk *o) {
  return reinterpret_cast<vxlmdlq_schema_t *>(o + 1);
}

}  // namespace

int vxlmdlq_tkm_create_overflow_rel_tk(vxlmdlq_tkm_t *ip_tkm, vxlmdlq_tkm_t *of_tkm,
                                       vxlmdlq_tk_t **tk, vxlmdlq_ptk_t *) {
  if (ip_tkm == nullptr || of_tkm == nullptr || tk == nullptr) return VXLMDLQERREMPTYOBJ;
  ub4 w =
      ip_tkm->schema_vxlmdlq_tkm != nullptr ? ip_tkm->schema_vxlmdlq_tkm->cols_vxlmdlq_schema : 0;
  auto *o = static_cast<vxlmdlq_overflow_tk *>(
      vxlmrtm_calloc(1, sizeof(vxlmdlq_overflow_tk) + 4 + 4ull * w));
  if (o == nullptr) return VXLMDLQERRMEM;
  vxlmdlq_schema_t *os = overflow_schema(o);
  os->cols_vxlmdlq_schema = w;
  for (ub4 i = 0; i < w; i++) os->map_vxlmdlq_schema[i] = i;
  int rc;
  switch (tkm_rel(ip_tkm)->pool_vxlmdl_rel) {
    case SNAPSHOT_VXLODL_POOL:
    case INTERMEDIATE_VXLODL_POOL:
    case OVERFLOW_VXLODL_POOL: {
      vxlmdlq_tk_t *base = &o->base_vxlmdlq_overflow_tk;
      rc = vxlmdlqi_tkm_create_rel_tk_overflow(ip_tkm, &base, ip_tkm->schema_vxlmdlq_tkm);
      break;
    }
    case TRANS_VXLODL_POOL: {
      vxlmdlq_tk_t *t = nullptr;
      rc = vxlmdlqt_tkm_create_rel_tk(ip_tkm, &t, ip_tkm->schema_vxlmdlq_tkm);
      if (rc == VXLMDLQOK) {
        o->base_vxlmdlq_overflow_tk = *t;
        vxlmrtm_free(t);
      }
      break;
    }
    default:
      VXL_UNREACHABLE();
  }
  if (rc != VXLMDLQOK) {
    vxlmrtm_free(o->base_vxlmdlq_overflow_tk.private_vxlmdlq_tk);
    vxlmrtm_free(o);
    return rc;
  }
  rc = vxlmdlqi_tkm_setup_rel_tk(of_tkm, &o->plat_vxlmdlq_overflow_tk, os);
  if (*tk != nullptr) vxlmdlq_destroy_tk(*tk);
  o->vxlmdlq_base_tk_get_next_cnks_int = o->base_vxlmdlq_overflow_tk.vxlmdlq_tk_get_next_cnks_int;
  o->base_vxlmdlq_overflow_tk.vxlmdlq_tk_get_next_cnks_int = vxlmdlq_tk_get_next_cnks_overflow;
  *tk = &o->base_vxlmdlq_overflow_tk;
  return rc;
}

int vxlmdlq_tk_get_next_cnks_overflow(vxlmdlq_tk_t *otk, vxlmdlq_cnk_iter_t *iter, ub4 n) {
  auto *o = reinterpret_cast<vxlmdlq_overflow_tk *>(otk);
  int rc = o->vxlmdlq_base_tk_get_next_cnks_int(&o->base_vxlmdlq_overflow_tk, iter, n);
  if (rc == VXLMDLQEOR && o->plat_vxlmdlq_overflow_tk.private_vxlmdlq_tk != nullptr) {
    iter->is_overflow_cnk_vxlmdlq_cnk_iter = TRUE;
    iter->schema_vxlmdlq_cnk_iter = o->plat_vxlmdlq_overflow_tk.schema_vxlmdlq_tk;
    return vxlmdlq_tk_get_next_cnks_inter(&o->plat_vxlmdlq_overflow_tk, iter, n);
  }
  iter->is_overflow_cnk_vxlmdlq_cnk_iter = FALSE;
  iter->schema_vxlmdlq_cnk_iter = o->base_vxlmdlq_overflow_tk.schema_vxlmdlq_tk;
  return rc;
}

int vxlmdlq_destroy_overflow_rel_tk(vxlmdlq_tk_t *otk) {
  if (otk == nullptr) return VXLMDLQOK;
  auto *o = reinterpret_cast<vxlmdlq_overflow_tk *>(otk);
  vxlmrtm_free(o->base_vxlmdlq_overflow_tk.private_vxlmdlq_tk);
  vxlmrtm_free(o->plat_vxlmdlq_overflow_tk.private_vxlmdlq_tk);
  vxlmrtm_free(o);
  return VXLMDLQOK;
}
