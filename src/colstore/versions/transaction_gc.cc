// Garbage collection of transaction tables: chunk pairs whose versions all
// expired leave the relations and are freed through the epoch manager once
// no query can still read them; the current versions of sparse or small
// chunks are copied into fresh chunks of the same partition; an older
// database snapshot number rolls the table back and stops change processing.
//
// A pass is one of the table's changes (it takes the next order number): its
// copies carry that order and the originals expire by it, so a reader whose
// view is older keeps reading the originals, which stay until no such reader is
// left, and a reader whose view is newer reads the copies only.
#include "colstore/versions/transaction_gc.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/store/chunk_store_writer.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/versions/transaction_check.h"
#include "colstore/versions/transaction_copy.h"

namespace {

void plain_free(void *ptr, void *) {
  vxlmrtm_free(ptr);
}

// A list entry unlinked while readers may still stand on it.
void epoch_free_entry(void *entry, void *arg) {
  vxlmutem_free_ptr(static_cast<vxlmutem_fq_t *>(arg), entry, plain_free, nullptr);
}

void cnk_destroy_cb(void *cnk, void *stats) {
  auto *s = static_cast<vxlodl_gc_stats *>(stats);
  if (s != nullptr) s->num_chunk_dealloc_vxlodl_gc_stats++;
  vxlodl_cnk_destroy(static_cast<vxlodl_cnk *>(cnk), vxlmdl_dl_ma());
}

// A data copy that never joined the relations: no pass reported it removed.
void copy_cnk_destroy_cb(void *cnk, void *) {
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

// Where a collection stands in a table partition whose data chunks it unlinks. A pass drops
// pairs in the order their data chunks were stored, so each search goes on from the last chunk
// unlinked and starts again from the head only when the rest of the partition lacks the chunk:
// a pass that drops n pairs walks the partition about once instead of once a pair.
struct DataWalk {
  vxlmdl_part *part;
  vxlmdl_part_iter it;
  explicit DataWalk(vxlmdl_part *p) : part(p) {
    if (p != nullptr) vxlmdl_part_iter_setup(p, &it);
  }
};

// Unlinks chunk d from the walk's partition; false when the partition does not hold it.
bool erase_cnk(DataWalk *w, vxlodl_cnk *d, vxlmutem_fq_t *fq) {
  if (w->part == nullptr || d == nullptr) return false;
  for (int from_head = 0; from_head < 2; from_head++) {
    vxlodl_cnk *c = nullptr;
    while (vxlmdl_part_iter_next(&w->it, &c) == OK_VXLOCOT_RET && c != nullptr) {
      if (c == d) {
        // The walk then stands on the chunk before d, and steps on to the one after it.
        vxlmdl_part_iter_erase(&w->it, epoch_free_entry, fq);
        return true;
      }
    }
    vxlmdl_part_iter_setup(w->part, &w->it);
  }
  return false;
}

// Puts a closed output pair into the relations, then moves each version it copied: the trie
// entry to the copy, the copy made current and the original expired at its own snapshot (seen
// by no view from seq on), both by the pass's order seq. The copies were written expired at
// their own snapshot by order 0 (seen by no view), so a pair that cannot be kept is dropped whole
// and a version whose move fails stays current where it was. Readers whose views are older than
// seq do not see the copies at all, and no reader takes a view of seq before the pass ends.
void publish_copies(vxlmdlqt_meta_t *meta, vxlmdl_rel *table, vxlmdl_rel *uurel, vxlocot_pid_t ppid,
                    const CopyOut &c, ub8 seq, vxlmutem_fq_t *fq) {
  c.u->cid_vxlodl_cnk = 1;
  vxlmdlqt_stamp_born(c.u, seq);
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
    DataWalk walk(vxlmdl_rel_get_part(table, ppid));
    erase_cnk(&walk, c.o, fq);
    vxlmutem_free_ptr(fq, c.o, copy_cnk_destroy_cb, nullptr);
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
    vxlmdlu_trie_put(trie, id, ref);
    if (vxlmdlu_trie_get(trie, id) != ref) continue;  // no memory: the old version stays current
    __atomic_store_n(ex, VXLMDLQ_EXP_SCN, __ATOMIC_RELEASE);
    vxlmdlqt_expire_version(old, *db, seq);
  }
}

struct VersionCounts {
  ub4 expired = 0;  // seen by no view a reader holds or may still take
  ub4 current = 0;  // never expired
};

struct GcPass {
  vxlmdlqt_meta_t *meta;
  vxlocot_scn_t gc_scn;               // no reader still to come reads below it
  std::vector<vxlmdlq_view_t> views;  // the views readers hold
  bool views_known;                   // false: no memory to list them, nothing is dropped
  ub8 seq;                            // the pass's order
  vxlmutem_fq_t *fq;
  vxlodl_gc_stats *st;
};

// A version has expired when no view sees it: no reader still to come (it reads every change
// applied, at gc_scn or above: the expiry lies at or below gc_scn, or at or below the version's
// own snapshot, as for a copied original) and none of the views readers hold.
VersionCounts count_versions(vxlodl_cnk *u, const GcPass &g) {
  VersionCounts k;
  for (ub4 r = 0; r < u->nrow_vxlodl_cnk; r++) {
    const ub8 ex = *static_cast<ub8 *>(vxlmdlqt_uu_value(u, VXLMDLQT_UUREL_EX_SCN_IDX, r));
    if (ex == VXLMDLQ_EXP_SCN) {
      k.current++;
      continue;
    }
    const ub8 db = *static_cast<ub8 *>(vxlmdlqt_uu_value(u, VXLMDLQT_UUREL_DB_SCN_IDX, r));
    if (!g.views_known || (ex > g.gc_scn && ex > db)) continue;
    if (std::none_of(g.views.begin(), g.views.end(),
                     [&](const vxlmdlq_view_t &v) { return vxlmdlqt_sees(u, r, v); }))
      k.expired++;
  }
  return k;
}

// Unlinks a pair whose versions have all expired; its chunks are freed once no query that
// began before can read them.
void drop_pair(vxlmdlqt_meta_t *meta, DataWalk *tp, vxlmdl_part_iter *uit, vxlodl_cnk *u,
               vxlmutem_fq_t *fq, vxlodl_gc_stats *st) {
  vxlodl_cnk *d = u->cm_vxlodl_cnk;
  vxlmdl_part_iter_erase(uit, epoch_free_entry, fq);
  if (erase_cnk(tp, d, fq)) vxlmdlqt_shape_remove(meta, d);
  st->num_uu_rem_vxlodl_gc_stats += u->nrow_vxlodl_cnk;
  st->num_chunk_rem_vxlodl_gc_stats++;
  if (d != nullptr) vxlmutem_free_ptr(fq, d, cnk_destroy_cb, st);
  vxlmutem_free_ptr(fq, u, meta_cnk_destroy_cb, st);
}

// Whether rows of d, copied as they are, read in o as they read in d: every column of the same
// headers (a host encodes each chunk on its own: a decimal at an exponent of its own, an integer
// in the narrowest width), widths and NULL flags.
bool same_layout(const vxlodl_cnk *d, const vxlodl_cnk *o) {
  if (d->nvec_vxlodl_cnk != o->nvec_vxlodl_cnk ||
      !vxlmdlqt_cnk_rows_fit(d, o, d->nvec_vxlodl_cnk) ||
      !vxlmdlqt_cnk_rows_fit(o, d, d->nvec_vxlodl_cnk))
    return false;
  for (ub4 v = 0; v < d->nvec_vxlodl_cnk; v++)
    if (!vxlmdlqt_stacks_alike(d->vecs_vxlodl_cnk[v]->estack_vxlodl_vec,
                               o->vecs_vxlodl_cnk[v]->estack_vxlodl_vec))
      return false;
  return true;
}

// Whether the current versions of pair (u, d) move into the output: a chunk mostly expired, or
// a small one when there is an output of its layout to fill or a next chunk of its layout to join
// it (a small chunk no other can join would only be copied again at every pass). A chunk with
// variable-length values stays as it is: the copies move fixed widths only.
bool should_rewrite(const CopyOut &out, vxlmdl_part_iter uit, vxlodl_cnk *d, VersionCounts k,
                    ub4 n) {
  if (!rows_copyable(d)) return false;
  if (k.expired * 100u / n > VXLODL_CONFIG_CNK_GC_RATIO) return true;
  if (d->nrow_vxlodl_cnk >= VXLODL_CONFIG_CNK_FULL_ROWS) return false;
  vxlodl_cnk *next = nullptr;
  vxlmdl_part_iter_next(&uit, &next);
  const vxlodl_cnk *nd = next == nullptr ? nullptr : next->cm_vxlodl_cnk;
  return (out.o != nullptr && same_layout(d, out.o)) ||
         (nd != nullptr && rows_copyable(nd) && same_layout(d, nd));
}

// Makes *out ready to take d's rows: closes it when full or of another layout, and opens a
// pair shaped like d when there is none. False when no memory is left for one.
bool output_for(CopyOut *out, std::vector<CopyOut> *closed, vxlodl_cnk *d) {
  // Rows are copied in the output's layout: a chunk whose headers, widths or NULL flags differ
  // from it starts a pair of its own, or its values would be read at another exponent or its NULL
  // bits lost.
  if (out->o != nullptr &&
      (out->o->nrow_vxlodl_cnk > VXLODL_CONFIG_CNK_FULL_ROWS || !same_layout(d, out->o))) {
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

// Appends the rows of u's current versions to the output, each with a version expired at its own
// snapshot, seen by no view: the copy becomes current only once its pair is kept (publish).
// Stops at the first copy that finds no memory.
void copy_current_versions(vxlodl_cnk *u, vxlodl_cnk *d, CopyOut *out) {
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
    if (vxlmdlqt_meta_uucnk_append(out->u, &out->uma, id, *lp, *db, *db, l, *nr) < 0) return;
  }
}

// One partition of the update-unit relation: every pair dropped when wholly expired, or its
// current versions compacted into new pairs of the same partition.
void collect_partition(const GcPass &g, vxlmdl_part *up) {
  vxlmdl_rel *table = g.meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta;
  const vxlocot_pid_t ppid = vxlmdl_part_get_pid(up);
  DataWalk tp(vxlmdl_rel_get_part(table, ppid));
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
    const VersionCounts k = count_versions(u, g);
    if (k.expired == n) {
      drop_pair(g.meta, &tp, &uit, u, g.fq, g.st);
      continue;
    }
    if (k.current == 0 || d == nullptr || !should_rewrite(out, uit, d, k, n)) continue;
    if (!output_for(&out, &closed, d)) break;
    copy_current_versions(u, d, &out);
  }
  if (out.o != nullptr) closed.push_back(out);
  // The rewritten versions stay in the partition they came from.
  for (const CopyOut &c : closed)
    publish_copies(g.meta, table, g.meta->rel_vxlmdlqt_meta, ppid, c, g.seq, g.fq);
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
  if (rollback) {
    // Readers that take their view from now on read the table as it was at db_scn; readers that
    // hold one keep reading what they read. Nothing is changed in place, and nothing is collected
    // any more (the table's change processing has stopped). The appends merged after are no part
    // of what is rolled back: they are read at the reader's snapshot.
    const vxlocot_scn_t c = __atomic_load_n(&meta->ceiling_scn_vxlmdlqt_meta, __ATOMIC_RELAXED);
    if (db_scn < c) {
      __atomic_store_n(&meta->ceiling_seq_vxlmdlqt_meta, meta->applied_seq_vxlmdlqt_meta,
                       __ATOMIC_RELAXED);
      __atomic_store_n(&meta->ceiling_scn_vxlmdlqt_meta, db_scn, __ATOMIC_RELEASE);
    }
    return 0;
  }
  // Versions that expired at or below gc_scn go unless a registered view, or one taken ahead of
  // its registration, sees them: readers whose views are taken from the listing on, below gc_scn,
  // are refused.
  if (gc_scn > __atomic_load_n(&meta->collected_scn_vxlmdlqt_meta, __ATOMIC_RELAXED))
    __atomic_store_n(&meta->collected_scn_vxlmdlqt_meta, gc_scn, __ATOMIC_RELEASE);
  GcPass g{meta, gc_scn, {}, true, vxlmdlqt_next_seq(meta), vxlmdl_ctx_get_free_queue(), st};
  g.views_known = vxlmdlqt_reader_views(meta, &g.views);
  vxlmdl_rel_iter *rit = nullptr;
  if (vxlmdl_cswriter_rel_iter_create(meta->rel_vxlmdlqt_meta, &rit) != OK_VXLOCOT_RET) {
    return 0;
  }
  vxlmdl_part *up = nullptr;
  while (vxlmdl_rel_iter_next(rit, &up) == OK_VXLOCOT_RET && up != nullptr)
    collect_partition(g, up);
  vxlmdl_cswriter_rel_iter_destroy(rit);
  vxlmdlqt_publish_seq(meta);
  vxlmutem_garbage_collect(g.fq, st);
  // Pairs an earlier pass removed whose readers left before this pass came were freed by this
  // core's actors meanwhile: reported here, so that every removed pair is reported freed once.
  if (vxlodl_gc_stats *early = vxlmdl_ctx_get_unreported_frees()) {
    st->num_chunk_dealloc_vxlodl_gc_stats += early->num_chunk_dealloc_vxlodl_gc_stats;
    st->num_uu_dealloc_vxlodl_gc_stats += early->num_uu_dealloc_vxlodl_gc_stats;
    early->num_chunk_dealloc_vxlodl_gc_stats = 0;
    early->num_uu_dealloc_vxlodl_gc_stats = 0;
  }
  return 0;
}
