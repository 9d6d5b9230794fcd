// Garbage collection of transaction tables: chunk pairs whose versions all
// expired leave the relations and are freed through the epoch manager once
// no query can still read them; the current versions of sparse or small
// chunks are copied into fresh chunks of the same partition; an older
// database snapshot number rolls the table back and stops change processing.
#include "colstore/versions/transaction_gc.h"

#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/versions/transaction_check.h"
#include "colstore/versions/transaction_copy.h"

// Copies of a pass whose switch snapshot x lies above the read snapshot: each copy's reference
// with that of the original readers see until a change message at x or above is applied.
struct vxlmdlqt_gc_pending {
  vxlocot_scn_t x = 0;
  std::unordered_map<ub8, ub8> originals;
};

namespace {

void plain_free(void *ptr, void *) {
  vxlmrtm_free(ptr);
}

// A list entry unlinked while readers may still stand on it.
void epoch_free_entry(void *entry, void *arg) {
  vxlmutem_free_ptr(static_cast<vxlmutem_t *>(arg), entry, plain_free, nullptr);
}

void cnk_destroy_cb(void *cnk, void *stats) {
  auto *s = static_cast<vxlodl_gc_stats *>(stats);
  if (s != nullptr) s->num_chunk_dealloc_vxlodl_gc_stats++;
  vxlodl_cnk_destroy(static_cast<vxlodl_cnk *>(cnk), vxlmdl_dl_ma());
}

void meta_cnk_destroy_cb(void *cnk, void *stats) {
  auto *s = static_cast<vxlodl_gc_stats *>(stats);
  auto *c = static_cast<vxlodl_cnk *>(cnk);
  if (s != nullptr) s->num_uu_dealloc_vxlodl_gc_stats += c->nrow_vxlodl_cnk;
  vxlodl_cnk_destroy(c, vxlmdl_dl_ma());
}

// Whether the row copies can move every vector of a data chunk: fixed widths of whole bytes.
bool rows_copyable(const vxlodl_cnk *d) {
  for (ub4 v = 0; v < d->nvec_vxlodl_cnk; v++) {
    const vxlodl_vec *vec = d->vecs_vxlodl_cnk[v];
    const vxlotp_ehs *e = vec == nullptr ? nullptr : vec->estack_vxlodl_vec;
    if (vxlotp_ehs_top(e) == nullptr || vxlotp_ehs_is_var(e) || e->width_vxlotp_ehs == 0 ||
        e->width_vxlotp_ehs % 8 != 0)
      return false;
  }
  return true;
}

struct CopyOut {
  vxlodl_cnk *o = nullptr;
  vxlodl_cnk *u = nullptr;
  vxlodlma_t oma, uma;
};

// Unlinks chunk d from partition p; false when p does not hold it.
bool erase_cnk(vxlmdl_part *p, vxlodl_cnk *d, vxlmutem_t *em) {
  if (p == nullptr || d == nullptr) return false;
  vxlmdl_part_iter it;
  vxlmdl_part_iter_setup(p, &it);
  vxlodl_cnk *c = nullptr;
  while (vxlmdl_part_iter_next(&it, &c) == OK_VXLOCOT_RET && c != nullptr) {
    if (c == d) {
      vxlmdl_part_iter_erase(&it, epoch_free_entry, em);
      return true;
    }
  }
  return false;
}

// The record of copies not yet visible, made on first need; NULL when no memory is left.
vxlmdlqt_gc_pending *pending_for(vxlmdlqt_meta_t *meta, vxlocot_scn_t x) {
  if (meta->gc_pending_vxlmdlqt_meta == nullptr)
    meta->gc_pending_vxlmdlqt_meta = new (std::nothrow) vxlmdlqt_gc_pending();
  if (meta->gc_pending_vxlmdlqt_meta == nullptr) return nullptr;
  meta->gc_pending_vxlmdlqt_meta->x = x;
  return meta->gc_pending_vxlmdlqt_meta;
}

void pending_clear(vxlmdlqt_meta_t *meta) {
  if (meta->gc_pending_vxlmdlqt_meta != nullptr) meta->gc_pending_vxlmdlqt_meta->originals.clear();
}

// Puts a closed output pair into the relations, then moves each version it copied: the trie
// entry to the copy, the old version expired at x, the copy made current from x. The copies were
// written as [x, x) (seen by no snapshot), so a pair that cannot be kept is dropped whole and
// the versions it copied stay current where they were. No reader reads at x before the pass
// ends (x lies above the read snapshot), so none sees a unit moved halfway. When x lies above
// db_scn, the copies wait for a later change message: a change at a snapshot below x replaces
// the original as well (vxlmdlqt_gc_original), so each copy's original is kept.
void publish_copies(vxlmdlqt_meta_t *meta, vxlmdl_rel *table, vxlmdl_rel *uurel, vxlocot_pid_t ppid,
                    const CopyOut &c, vxlocot_scn_t x, vxlocot_scn_t db_scn, vxlmutem_t *em) {
  c.u->cid_vxlodl_cnk = 1;
  // Readers reach the data copy through the update-unit copy, as soon as that joins its
  // relation: the data copy joins the table first, whole (its column details filled in).
  if (vxlmdl_cswriter_append_cnk(table, ppid, c.o) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Compacted chunk of table %u could not be kept: its versions stay where they were",
                table->oid_vxlmdl_rel);
    vxlodl_cnk_destroy(c.u, vxlmdl_dl_ma());
    vxlodl_cnk_destroy(c.o, vxlmdl_dl_ma());
    return;
  }
  if (vxlmdl_cswriter_append_cnk(uurel, ppid, c.u) != OK_VXLOCOT_RET) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Compacted chunk of table %u could not be kept: its versions stay where they were",
                table->oid_vxlmdl_rel);
    // No reader reached the data copy, the update-unit copy never having joined its relation.
    erase_cnk(vxlmdl_rel_get_part(table, ppid), c.o, em);
    vxlmutem_free_ptr(em, c.o, cnk_destroy_cb, nullptr);
    vxlodl_cnk_destroy(c.u, vxlmdl_dl_ma());
    return;
  }
  vxlmdlqt_shape_add(meta, c.o);
  for (ub4 r = 0; r < c.u->nrow_vxlodl_cnk; r++) {
    const ub8 ref = vxlmdlqt_ref(c.u, r);
    vxlodl_cnk *nc;
    ub4 nr;
    ub2 *lp;
    ub8 *db, *ex;
    ub4 *stt, *rows;
    vxlmdlqt_meta__fetch_uu(ref, &nc, &nr, &lp, &db, &ex, &stt, &rows);
    ub8 id = *static_cast<ub8 *>(vxlmdlqt_uu_value(c.u, VXLMDLQT_UUREL_UU_ID_IDX, r));
    vxlmdlu_trie_t *trie = &meta->cur_blks_vxlmdlqt_meta[*lp < meta->nblks_vxlmdlqt_meta ? *lp : 0];
    const ub8 old = vxlmdlu_trie_get(trie, id);
    if (old == 0 || old == ref) continue;
    ub8 *old_ex;
    vxlmdlqt_meta__fetch_uu(old, &nc, &nr, &lp, &db, &old_ex, &stt, &rows);
    if (*old_ex != VXLMDLQ_EXP_SCN) continue;
    vxlmdlqt_gc_pending *pend = nullptr;
    ub8 orig = old;
    if (x > db_scn) {
      pend = pending_for(meta, x);
      if (pend == nullptr) continue;  // no memory: the old version stays current
      auto it = pend->originals.find(old);
      if (it != pend->originals.end()) orig = it->second;  // a copy of a copy
      try {
        pend->originals[ref] = orig;
      } catch (const std::bad_alloc &) {
        continue;  // no memory: the old version stays current
      }
    }
    vxlmdlu_trie_put(trie, id, ref);
    if (vxlmdlu_trie_get(trie, id) != ref) {  // no memory: the old version stays current
      if (pend != nullptr) pend->originals.erase(ref);
      continue;
    }
    if (pend != nullptr) pend->originals.erase(old);
    __atomic_store_n(old_ex, x, __ATOMIC_RELEASE);
    __atomic_store_n(ex, VXLMDLQ_EXP_SCN, __ATOMIC_RELEASE);
  }
}

// Rollback mode: a version current at db_scn is current again, one born after it is hidden.
void roll_back_versions(vxlodl_cnk *u, vxlocot_scn_t db_scn) {
  for (ub4 r = 0; r < u->nrow_vxlodl_cnk; r++) {
    auto *db = static_cast<ub8 *>(vxlmdlqt_uu_value(u, VXLMDLQT_UUREL_DB_SCN_IDX, r));
    auto *ex = static_cast<ub8 *>(vxlmdlqt_uu_value(u, VXLMDLQT_UUREL_EX_SCN_IDX, r));
    if (vxlmdlqt_is_blk_valid(db_scn, *db, *ex))
      __atomic_store_n(ex, VXLMDLQ_EXP_SCN, __ATOMIC_RELEASE);
    else if (*db > db_scn)
      __atomic_store_n(ex, *db, __ATOMIC_RELEASE);
  }
}

struct VersionCounts {
  ub4 expired = 0;  // expired at gc_scn or before: no snapshot still reads them
  ub4 current = 0;  // never expired
  ub4 waiting = 0;  // current copies of a pass that no reader sees yet
};

// A version is expired when no snapshot a query may read at (above gc_scn) nor the read snapshot
// (which readers read at when it lies below their own) sees it: an original whose copy waits
// above the read snapshot stays.
VersionCounts count_versions(vxlodl_cnk *u, vxlocot_scn_t gc_scn, vxlocot_scn_t read_scn) {
  VersionCounts k;
  for (ub4 r = 0; r < u->nrow_vxlodl_cnk; r++) {
    ub8 ex = *static_cast<ub8 *>(vxlmdlqt_uu_value(u, VXLMDLQT_UUREL_EX_SCN_IDX, r));
    if (ex <= gc_scn && ex <= read_scn) k.expired++;
    if (ex == VXLMDLQ_EXP_SCN) k.current++;
    if (ex == VXLMDLQ_EXP_SCN &&
        *static_cast<ub8 *>(vxlmdlqt_uu_value(u, VXLMDLQT_UUREL_DB_SCN_IDX, r)) > read_scn)
      k.waiting++;
  }
  return k;
}

// Unlinks a pair whose versions have all expired; its chunks are freed once no query that
// began before can read them.
void drop_pair(vxlmdlqt_meta_t *meta, vxlmdl_part *tp, vxlmdl_part_iter *uit, vxlodl_cnk *u,
               vxlmutem_t *em, vxlodl_gc_stats *st) {
  vxlodl_cnk *d = u->cm_vxlodl_cnk;
  vxlmdl_part_iter_erase(uit, epoch_free_entry, em);
  if (erase_cnk(tp, d, em)) vxlmdlqt_shape_remove(meta, d);
  st->num_uu_rem_vxlodl_gc_stats += u->nrow_vxlodl_cnk;
  st->num_chunk_rem_vxlodl_gc_stats++;
  if (d != nullptr) vxlmutem_free_ptr(em, d, cnk_destroy_cb, st);
  vxlmutem_free_ptr(em, u, meta_cnk_destroy_cb, st);
}

// Whether the current versions of pair (u, d) move into the output: a chunk mostly expired, or
// a small one when there is an output to fill or a next chunk to join it. A chunk with
// variable-length values stays as it is: the copies move fixed widths only.
bool should_rewrite(const CopyOut &out, vxlmdl_part_iter uit, vxlodl_cnk *d, VersionCounts k,
                    ub4 n) {
  bool rewrite = k.expired * 100u / n > VXLODL_CONFIG_CNK_GC_RATIO;
  if (!rewrite && d->nrow_vxlodl_cnk < VXLODL_CONFIG_CNK_FULL_ROWS) {
    vxlodl_cnk *next = nullptr;
    vxlmdl_part_iter_next(&uit, &next);
    rewrite = out.o != nullptr || next != nullptr;
  }
  return rewrite && rows_copyable(d);
}

// Makes *out ready to take d's rows: closes it when full or of another layout, and opens a
// pair shaped like d when there is none. False when no memory is left for one.
bool output_for(CopyOut *out, std::vector<CopyOut> *closed, vxlodl_cnk *d) {
  // Rows are copied in the output's layout: a chunk whose widths or NULL flags differ from it
  // (a host flags NULLs chunk by chunk) starts a pair of its own, or its NULL bits would be lost.
  if (out->o != nullptr && (out->o->nrow_vxlodl_cnk > VXLODL_CONFIG_CNK_FULL_ROWS ||
                            d->nvec_vxlodl_cnk != out->o->nvec_vxlodl_cnk ||
                            !vxlmdlqt_cnk_rows_fit(d, out->o, d->nvec_vxlodl_cnk) ||
                            !vxlmdlqt_cnk_rows_fit(out->o, d, d->nvec_vxlodl_cnk))) {
    closed->push_back(*out);
    *out = CopyOut();
  }
  if (out->o != nullptr) return true;
  if (vxlmdlqt_meta_create_cnk(&out->o, d, TRUE, &out->oma) != VXLMDLQOK) return false;
  if (vxlmdlqt_meta_uucnk_create(&out->u, out->o, &out->uma) != VXLMDLQOK) {
    vxlodl_cnk_destroy(out->o, vxlmdl_dl_ma());
    *out = CopyOut();
    return false;
  }
  return true;
}

// Appends the rows of u's current versions to the output, each with a version [x, x), seen by
// no snapshot: the copy becomes current only once its pair is kept (publish). Stops at the first
// copy that finds no memory.
void copy_current_versions(vxlodl_cnk *u, vxlodl_cnk *d, CopyOut *out, vxlocot_scn_t x) {
  for (ub4 r = 0; r < u->nrow_vxlodl_cnk; r++) {
    vxlodl_cnk *pc;
    ub4 pr;
    ub2 *lp;
    ub8 *db, *ex;
    ub4 *stt, *nr;
    vxlmdlqt_meta__fetch_uu(vxlmdlqt_ref(u, r), &pc, &pr, &lp, &db, &ex, &stt, &nr);
    if (*ex != VXLMDLQ_EXP_SCN) continue;
    ub8 id = *static_cast<ub8 *>(vxlmdlqt_uu_value(u, VXLMDLQT_UUREL_UU_ID_IDX, r));
    ub4 l = out->o->nrow_vxlodl_cnk;
    if (vxlmdlqt_meta__copy_cnk_to_cnk(d, *stt, *nr, out->o, &out->oma) != OK_VXLOCOT_RET) return;
    if (vxlmdlqt_meta_uucnk_append(out->u, &out->uma, id, *lp, x, x, l, *nr) < 0) return;
  }
}

struct GcPass {
  vxlmdlqt_meta_t *meta;
  vxlocot_scn_t gc_scn, db_scn;
  vxlocot_scn_t read_scn;  // the read snapshot as the pass began
  vxlocot_scn_t x;         // the snapshot the copies switch at
  bool rollback;
  vxlmutem_t *em;
  vxlodl_gc_stats *st;
};

// One partition of the update-unit relation: every pair rolled back, or dropped when wholly
// expired, or its current versions compacted into new pairs of the same partition.
void collect_partition(const GcPass &g, vxlmdl_part *up) {
  vxlmdl_rel *table = g.meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta;
  const vxlocot_pid_t ppid = vxlmdl_part_get_pid(up);
  vxlmdl_part *tp = vxlmdl_rel_get_part(table, ppid);
  CopyOut out;
  std::vector<CopyOut> closed;
  vxlmdl_part_iter uit;
  vxlmdl_part_iter_setup(up, &uit);
  vxlodl_cnk *u = nullptr;
  while (vxlmdl_part_iter_next(&uit, &u) == OK_VXLOCOT_RET && u != nullptr) {
    vxlodl_cnk *d = u->cm_vxlodl_cnk;
    const ub4 n = u->nrow_vxlodl_cnk;
    g.st->num_chunk_init_vxlodl_gc_stats++;
    g.st->num_uu_init_vxlodl_gc_stats += n;
    if (g.rollback) {
      roll_back_versions(u, g.db_scn);
      continue;
    }
    const VersionCounts k = count_versions(u, g.gc_scn, g.read_scn);
    if (k.expired == n) {
      drop_pair(g.meta, tp, &uit, u, g.em, g.st);
      continue;
    }
    // Copies still waiting for their snapshot stay where they are: copying them again would
    // keep one more chunk for every pass until readers reach them.
    if (k.current == 0 || k.waiting > 0 || d == nullptr || !should_rewrite(out, uit, d, k, n))
      continue;
    if (!output_for(&out, &closed, d)) break;
    copy_current_versions(u, d, &out, g.x);
  }
  if (out.o != nullptr) closed.push_back(out);
  // The rewritten versions stay in the partition they came from.
  for (const CopyOut &c : closed)
    publish_copies(g.meta, table, g.meta->rel_vxlmdlqt_meta, ppid, c, g.x, g.db_scn, g.em);
}

}  // namespace

int vxlmdlqt_meta_basic_gc(vxlmdlqt_meta_t *meta, vxlocot_scn_t gc_scn, vxlocot_scn_t db_scn,
                           vxlocot_pid_t, vxlodl_gc_stats *st) {
  memset(st, 0, sizeof(*st));
  bool rollback = false;
  if (db_scn < meta->cur_db_scn_vxlmdlqt_meta) {
    meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_CP_STOPPED;
    rollback = true;
  } else if (meta->status_vxlmdlqt_meta != VXLMDLQT_META_STATUS_OK) {
    st->cp_status_vxlodl_gc_stats = VXLODL_CP_STATUS_CP_ERR_STOPPED;
    return 0;
  }
  meta->cur_db_scn_vxlmdlqt_meta = db_scn;
  // Readers still read below a held message, whose staged versions a pass cannot copy: the pass
  // waits for the next collection. A rollback ends the hold first and then undoes the message.
  if (vxlmdlqt_hold_active(meta, rollback)) {
    vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP,
                "Collection of rel %u left for later: readers still read below held changes",
                meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta->oid_vxlmdl_rel);
    vxlmdlqt_publish_read_scn(meta, db_scn);
    return 0;
  }
  // A reader may read below its query's snapshot (at the table's read snapshot when it started),
  // where the host's bound does not protect it: nothing it still reads is dropped.
  if (!rollback) gc_scn = vxlmdlqt_oldest_reader_scn(meta, gc_scn);
  // Readers may already read at the read snapshot: the copies switch above it, at db_scn when
  // that lies above (the raise below makes them visible at once), else one past it.
  const vxlocot_scn_t r0 = __atomic_load_n(&meta->read_scn_vxlmdlqt_meta, __ATOMIC_ACQUIRE);
  const vxlocot_scn_t x = db_scn > r0 ? db_scn : r0 + 1;
  // Copies of an earlier pass that readers have reached, or that db_scn reaches (no change below
  // it comes any more), or that the rollback hides, need their originals no longer.
  vxlmdlqt_gc_pending *pend = meta->gc_pending_vxlmdlqt_meta;
  if (rollback || (pend != nullptr && (pend->x <= db_scn || pend->x <= r0))) pending_clear(meta);
  const GcPass g{meta, gc_scn, db_scn, r0, x, rollback, vxlmdl_ctx_get_epoch_mgr(), st};
  vxlmdl_rel_iter *rit = nullptr;
  if (vxlmdl_cswriter_rel_iter_create(meta->rel_vxlmdlqt_meta, &rit) != OK_VXLOCOT_RET) return 0;
  vxlmdl_part *up = nullptr;
  while (vxlmdl_rel_iter_next(rit, &up) == OK_VXLOCOT_RET && up != nullptr)
    collect_partition(g, up);
  vxlmdl_cswriter_rel_iter_destroy(rit);
  // Readers past the last change message read at db_scn from now on: when the copies switch at
  // db_scn they would otherwise miss both them and, once dropped, the originals.
  vxlmdlqt_publish_read_scn(meta, db_scn);
  vxlmutem_garbage_collect(g.em, st);
  return 0;
}

ub8 vxlmdlqt_gc_original(const vxlmdlqt_meta_t *meta, ub8 ref, vxlocot_scn_t scn) {
  const vxlmdlqt_gc_pending *pend = meta->gc_pending_vxlmdlqt_meta;
  if (pend == nullptr || scn >= pend->x) return ref;
  auto it = pend->originals.find(ref);
  return it == pend->originals.end() ? ref : it->second;
}

void vxlmdlqt_gc_settle(vxlmdlqt_meta_t *meta, ub8 ref) {
  if (meta->gc_pending_vxlmdlqt_meta != nullptr)
    meta->gc_pending_vxlmdlqt_meta->originals.erase(ref);
}

void vxlmdlqt_gc_pending_destroy(vxlmdlqt_meta_t *meta) {
  if (meta->gc_pending_vxlmdlqt_meta == nullptr) return;
  delete meta->gc_pending_vxlmdlqt_meta;
  meta->gc_pending_vxlmdlqt_meta = nullptr;
}
