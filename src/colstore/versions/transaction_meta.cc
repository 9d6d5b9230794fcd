// Update units of transaction tables: the metadata record's kernels, the
// update-unit chunks, visibility and the readers' views, the update units of
// loaded changes and their registration in the tries and primary-key trees.
#include "colstore/versions/transaction_meta.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

#include "base/logging.h"
#include "base/memory.h"
#include "colstore/chunks/chunk_builders.h"
#include "colstore/store/data_layer_state.h"
#include "colstore/versions/transaction_copy.h"
#include "runtime/serialized.h"
#include "types/dictionary_layouts.h"

namespace {

constexpr ub4 kUuWidth[VXLMDLQT_UUREL_NVEC] = {8, 8, 8, 4, 4, 2, 8, 8};

const vxlmdlqt_kernel_hooks_t *g_hooks = nullptr;

inline ub1 *buf_data(const vxlodl_vec *vec, ub4 bufx) {
  return static_cast<ub1 *>(vxlodl_vec_get_buf(vec, bufx)->data_vxlodl_vb);
}

vxlocot_ret_t uu_vec_create(vxlodl_cnk *uu, ub4 vid, vxlodlma_t *ma) {
  vxlotp_reh_t *reh = vxlmdl_ctx_get_uurel_reh();
  if (reh == nullptr || reh->com_nvec_vxlotp_reh < VXLMDLQT_UUREL_NVEC) return FUNKNOWN_VXLOCOT_RET;
  const vxlotp_ehs *src = reh->com_enc_vxlotp_reh[vid];
  vxlodl_vec *vec =
      vxlodl_vec_alloc(src->nenc_vxlotp_ehs, VXLODL_VEC_PP_CNK, VXLMDLQT_UUREL_VBSIZE, ma);
  if (vec == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlodl_vec_init(vec, src->nenc_vxlotp_ehs);
  vxlotp_ehs *copy = nullptr;
  if (vxlotp_ehs_cpy(&copy, src, ma) != OK_VXLOCOT_RET || copy == nullptr)
    return FNOMEM_VXLOCOT_RET;
  vxlodl_vec_set_ehs(vec, copy);
  vxlodl_cnk_set_vec(uu, vec, static_cast<vxlocot_vid_t>(vid));
  if (vxlodl_vec_get_new_buf(vec, ma) == nullptr) return FNOMEM_VXLOCOT_RET;
  return OK_VXLOCOT_RET;
}

sb1 tree_cmp(void *l, void *r, void *arg) {
  return vxlmdlqt_pkey_cmp(static_cast<const vxlmdlqt_meta_t *>(arg), l, r);
}
void tree_free(void *) {}

// Whether meta is a transaction table's record (which begins with it).
bool is_trans(const vxlmdlq_meta_t *meta) {
  return meta != nullptr && meta->rel_vxlmdlq_meta != nullptr &&
         meta->rel_vxlmdlq_meta->pool_vxlmdl_rel == TRANS_VXLODL_POOL;
}

}  // namespace

void vxlmdlqt_set_kernel_hooks(const vxlmdlqt_kernel_hooks_t *hooks) {
  g_hooks = hooks;
}
const vxlmdlqt_kernel_hooks_t *vxlmdlqt_get_kernel_hooks() {
  return g_hooks;
}

// ---- Visibility ----

void (*vxlmdlqt_commit_pause_hook)() = nullptr;

vxlmdlq_view_t vxlmdlqt_take_view(const vxlmdlq_meta_t *meta, vxlocot_scn_t scn) {
  if (!is_trans(meta)) return vxlmdlq_view_at(scn);
  const auto *t = reinterpret_cast<const vxlmdlqt_meta_t *>(meta);
  // The rollback stores its order before its snapshot: a view that finds the snapshot finds the
  // order with it.
  const vxlocot_scn_t ceiling = __atomic_load_n(&t->ceiling_scn_vxlmdlqt_meta, __ATOMIC_ACQUIRE);
  const ub8 cut = __atomic_load_n(&t->ceiling_seq_vxlmdlqt_meta, __ATOMIC_RELAXED);
  return vxlmdlq_view_t{scn, __atomic_load_n(&t->applied_seq_vxlmdlqt_meta, __ATOMIC_ACQUIRE),
                        ceiling, cut};
}

vxlocot_scn_t vxlmdlqt_collected_scn(const vxlmdlq_meta_t *meta) {
  if (!is_trans(meta)) return 0;
  const auto *t = reinterpret_cast<const vxlmdlqt_meta_t *>(meta);
  return __atomic_load_n(&t->collected_scn_vxlmdlqt_meta, __ATOMIC_ACQUIRE);
}

void vxlmdlqt_publish_seq(vxlmdlqt_meta_t *meta) {
  // Only the owner core stores it.
  __atomic_store_n(&meta->applied_seq_vxlmdlqt_meta, vxlmdlqt_next_seq(meta), __ATOMIC_RELEASE);
}

// ---- Transactions over several tables ----

struct vxlmdlqt_commit {
  struct Merged {
    ub8 serial;  // the table's (vxlmdl_rel_get_serial): a table loaded again is another
    ub8 below;   // the last order applied before the merge
  };
  vxlmdlqt_commit *prev, *next;  // the commits in flight
  ub4 ntables, left, nmerged;
  Merged merged[];
};

namespace {

std::mutex g_commits_lock;
vxlmdlqt_commit *g_commits = nullptr;  // in flight, under g_commits_lock
vxlmdlqt_ahead_t *g_aheads = nullptr;  // views not registered yet, under g_commits_lock

ub8 rel_serial(const vxlmdlq_meta_t *meta) {
  return meta->rel_vxlmdlq_meta != nullptr ? vxlmdl_rel_get_serial(meta->rel_vxlmdlq_meta) : 0;
}

}  // namespace

vxlmdlqt_commit_t *vxlmdlqt_commit_begin(ub4 ntables) {
  auto *c = static_cast<vxlmdlqt_commit *>(
      vxlmrtm_calloc(1, sizeof(vxlmdlqt_commit) + sizeof(vxlmdlqt_commit::Merged) * ntables));
  if (c == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "No memory to show the appends of a transaction to %u tables together", ntables);
    return nullptr;
  }
  c->ntables = c->left = ntables;
  std::lock_guard<std::mutex> hold(g_commits_lock);
  c->next = g_commits;
  if (g_commits != nullptr) g_commits->prev = c;
  g_commits = c;
  return c;
}

void vxlmdlqt_commit_publish(vxlmdlqt_commit_t *c, vxlmdlqt_meta_t *meta) {
  if (c == nullptr) {
    vxlmdlqt_publish_seq(meta);
    return;
  }
  // Recorded with the publication, so that no view sees the merge without its stop.
  std::lock_guard<std::mutex> hold(g_commits_lock);
  if (c->nmerged < c->ntables)
    c->merged[c->nmerged++] = {rel_serial(&meta->base_vxlmdlqt_meta),
                               meta->applied_seq_vxlmdlqt_meta};
  vxlmdlqt_publish_seq(meta);
}

void vxlmdlqt_commit_leave(vxlmdlqt_commit_t *c) {
  if (c == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(g_commits_lock);
    if (--c->left > 0) return;
    if (c->prev != nullptr) c->prev->next = c->next;
    if (c->next != nullptr) c->next->prev = c->prev;
    if (g_commits == c) g_commits = c->next;
  }
  vxlmrtm_free(c);
}

void vxlmdlqt_take_views(const vxlmdlq_meta_t *const *metas, ub4 n, vxlocot_scn_t scn,
                         vxlmdlqt_ahead_t *const *aheads) {
  std::lock_guard<std::mutex> hold(g_commits_lock);
  for (ub4 i = 0; i < n; i++) {
    const vxlmdlq_meta_t *meta = metas[i];
    vxlmdlqt_ahead_t *a = aheads[i];
    *a = vxlmdlqt_ahead_t{vxlmdlqt_take_view(meta, scn), 0, true, false, nullptr, nullptr};
    if (!is_trans(meta)) continue;
    vxlmdlq_view_t &v = a->view_vxlmdlqt_ahead;
    const ub8 serial = rel_serial(meta);
    for (const vxlmdlqt_commit *c = g_commits; c != nullptr; c = c->next)
      for (ub4 m = 0; m < c->nmerged; m++)
        if (c->merged[m].serial == serial && c->merged[m].below < v.seq_vxlmdlq_view)
          v.seq_vxlmdlq_view = c->merged[m].below;
    // A collection stores its snapshot before it lists the views under this lock: a view listed
    // too late for it finds the snapshot here.
    a->whole_vxlmdlqt_ahead = vxlmdlq_view_low_scn(v) >= vxlmdlqt_collected_scn(meta);
    a->serial_vxlmdlqt_ahead = serial;
    a->listed_vxlmdlqt_ahead = true;
    a->next_vxlmdlqt_ahead = g_aheads;
    if (g_aheads != nullptr) g_aheads->prev_vxlmdlqt_ahead = a;
    g_aheads = a;
  }
}

void vxlmdlqt_ahead_leave(vxlmdlqt_ahead_t *a) {
  std::lock_guard<std::mutex> hold(g_commits_lock);
  if (!a->listed_vxlmdlqt_ahead) return;
  if (a->prev_vxlmdlqt_ahead != nullptr)
    a->prev_vxlmdlqt_ahead->next_vxlmdlqt_ahead = a->next_vxlmdlqt_ahead;
  if (a->next_vxlmdlqt_ahead != nullptr)
    a->next_vxlmdlqt_ahead->prev_vxlmdlqt_ahead = a->prev_vxlmdlqt_ahead;
  if (g_aheads == a) g_aheads = a->next_vxlmdlqt_ahead;
  a->prev_vxlmdlqt_ahead = a->next_vxlmdlqt_ahead = nullptr;
  a->listed_vxlmdlqt_ahead = false;
}

void vxlmdlqt_stamp_born(vxlodl_cnk *uu, ub8 seq) {
  for (ub4 r = 0; r < uu->nrow_vxlodl_cnk; r++)
    *static_cast<ub8 *>(vxlmdlqt_uu_value(uu, VXLMDLQT_UUREL_BORN_SEQ_IDX, r)) = seq;
}

void vxlmdlqt_expire_version(ub8 ref, vxlocot_scn_t scn, ub8 seq) {
  vxlodl_cnk *c = vxlmdlqt_ref_cnk(ref);
  const ub4 r = vxlmdlqt_ref_row(ref);
  __atomic_store_n(static_cast<ub8 *>(vxlmdlqt_uu_value(c, VXLMDLQT_UUREL_EX_SEQ_IDX, r)), seq,
                   __ATOMIC_RELAXED);
  __atomic_store_n(static_cast<ub8 *>(vxlmdlqt_uu_value(c, VXLMDLQT_UUREL_EX_SCN_IDX, r)), scn,
                   __ATOMIC_RELEASE);
}

namespace {

struct reader_views_args {
  vxlmdlqt_meta_t *meta;
  std::vector<vxlmdlq_view_t> *views;
  bool ok;
};

void *reader_views_sync(void *args) {
  auto *a = static_cast<reader_views_args *>(args);
  try {
    for (const vxlmdlqt_reader_t *r = a->meta->readers_vxlmdlqt_meta; r != nullptr;
         r = r->next_vxlmdlqt_reader) {
      const vxlmdlq_view_t v = r->view_vxlmdlqt_reader;
      // Readers of one query and snapshot share a view: it is listed once.
      if (std::none_of(a->views->begin(), a->views->end(),
                       [&](const vxlmdlq_view_t &w) { return vxlmdlq_view_same(w, v); }))
        a->views->push_back(v);
    }
  } catch (const std::bad_alloc &) {
    a->ok = false;
  }
  return nullptr;
}

}  // namespace

void vxlmdlqt_reader_add_locked(vxlmdlq_meta_t *meta, vxlmdlqt_reader_t *reader,
                                vxlmdlq_view_t view) {
  if (!is_trans(meta)) return;
  auto *t = reinterpret_cast<vxlmdlqt_meta_t *>(meta);
  reader->view_vxlmdlqt_reader = view;
  reader->next_vxlmdlqt_reader = t->readers_vxlmdlqt_meta;
  t->readers_vxlmdlqt_meta = reader;
}

void vxlmdlqt_reader_remove_locked(vxlmdlq_meta_t *meta, vxlmdlqt_reader_t *reader) {
  if (!is_trans(meta)) return;
  auto *t = reinterpret_cast<vxlmdlqt_meta_t *>(meta);
  for (vxlmdlqt_reader_t **link = &t->readers_vxlmdlqt_meta; *link != nullptr;
       link = &(*link)->next_vxlmdlqt_reader) {
    if (*link == reader) {
      *link = reader->next_vxlmdlqt_reader;
      reader->next_vxlmdlqt_reader = nullptr;
      return;
    }
  }
}

bool vxlmdlqt_reader_views(vxlmdlqt_meta_t *meta, std::vector<vxlmdlq_view_t> *views) {
  const ub8 serial = rel_serial(&meta->base_vxlmdlqt_meta);
  // A query that took its views of several tables at once and has not registered its reader of
  // this one yet reads it in the view it took. Listed before the registered readers: a view that
  // leaves this list has its reader registered already.
  {
    std::lock_guard<std::mutex> hold(g_commits_lock);
    try {
      for (const vxlmdlqt_ahead_t *a = g_aheads; a != nullptr; a = a->next_vxlmdlqt_ahead)
        if (a->serial_vxlmdlqt_ahead == serial) views->push_back(a->view_vxlmdlqt_ahead);
    } catch (const std::bad_alloc &) {
      return false;
    }
  }
  reader_views_args local = {meta, views, true}, fallback;
  reader_views_args *a = vxlmdl_args_area(local, &fallback);
  vxlmrtc_serialized(meta->base_vxlmdlqt_meta.rellock_vxlmdlq_meta, reader_views_sync, a);
  if (!a->ok) return false;
  // Where a commit in flight stops the views of the table, a query may yet take one there: the
  // stop is kept as a view of the newest snapshot.
  std::lock_guard<std::mutex> hold(g_commits_lock);
  try {
    for (const vxlmdlqt_commit *c = g_commits; c != nullptr; c = c->next)
      for (ub4 m = 0; m < c->nmerged; m++)
        if (c->merged[m].serial == serial)
          views->push_back(
              vxlmdlq_view_t{VXLMDLQ_EXP_SCN - 1, c->merged[m].below, VXLMDLQ_EXP_SCN, 0});
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

bool vxlmdlqt_sees(const vxlodl_cnk *uu, ub4 r, vxlmdlq_view_t view) {
  ub4 rem = 0;
  ub8 *db = nullptr, *ex = nullptr;
  return vxlmdlqt_is_uu_valid(uu, r, view, &rem, &db, &ex) != FALSE;
}

sb4 vxlmdlqt_meta_max_part_rows(const vxlmdlqt_meta_t *meta, vxlmdlq_view_t view, ub8 *all_rows) {
  vxlmdl_rel *uurel = meta->rel_vxlmdlqt_meta;
  vxlmdl_rel_iter it;
  uurel->vxlmdl_cswriter_rel_iter_setup_int(uurel, &it);
  ub8 best = 0, all = 0;
  vxlmdl_part *part = nullptr;
  while (it.vxlmdl_cswriter_rel_iter_next_int(&it, &part) == OK_VXLOCOT_RET && part != nullptr) {
    ub8 sum = 0;
    vxlmdl_part_iter pit;
    vxlmdl_part_iter_setup(part, &pit);
    vxlodl_cnk *u = nullptr;
    while (vxlmdl_part_iter_next(&pit, &u) == OK_VXLOCOT_RET && u != nullptr) {
      ub4 n = __atomic_load_n(&u->nrow_vxlodl_cnk, __ATOMIC_ACQUIRE);
      ub4 rem_v = 0, rem_n = 0;
      ub8 *db = nullptr, *ex = nullptr;
      ub4 *nr = nullptr, *st = nullptr;
      for (ub4 r = 0; r < n; r++) {
        boolean vis = vxlmdlqt_is_uu_valid(u, r, view, &rem_v, &db, &ex);
        ub4 k = vxlmdlqt_uu_get_nrow(u, r, 0, &rem_n, &nr, &st);
        if (vis) sum += k;
      }
    }
    if (sum > best) best = sum;
    all += sum;
  }
  if (all_rows != nullptr) *all_rows = all;
  return best > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<sb4>(best);
}

// ---- Update-unit chunks ----

void *vxlmdlqt_uu_value(const vxlodl_cnk *uu_cnk, ub4 vid, ub4 r) {
  const vxlodl_vec *vec = uu_cnk->vecs_vxlodl_cnk[vid];
  ub4 w = kUuWidth[vid];
  ub4 rpb = VXLMDLQT_UUREL_VBSIZE / w;
  return buf_data(vec, r / rpb) + static_cast<size_t>(r % rpb) * w;
}

// Visibility and row counts step through the current buffers with pointers
// while *remaining says rows are left in them, and look the row up afresh
// otherwise; *remaining then holds the rows left in the buffer after it.
boolean vxlmdlqt_is_uu_valid(const vxlodl_cnk *uu_cnk, ub4 uu, vxlmdlq_view_t view, ub4 *remaining,
                             ub8 **db_scn, ub8 **ex_scn) {
  if (*remaining != 0) {
    (*db_scn)++;
    (*ex_scn)++;
    (*remaining)--;
  } else {
    *db_scn = static_cast<ub8 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_DB_SCN_IDX, uu));
    *ex_scn = static_cast<ub8 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_EX_SCN_IDX, uu));
    ub4 rpb = VXLMDLQT_UUREL_VBSIZE / 8;
    *remaining = rpb - uu % rpb - 1;
  }
  // A version made by a change after the view's is not there yet; an expiry stored after it has
  // not happened yet (the expiry's order is stored before its snapshot).
  const ub8 born =
      *static_cast<const ub8 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_BORN_SEQ_IDX, uu));
  if (born > view.seq_vxlmdlq_view) return FALSE;
  const vxlocot_scn_t scn = vxlmdlq_view_scn_of(view, born);
  if (**db_scn > scn) return FALSE;
  const ub8 ex = __atomic_load_n(*ex_scn, __ATOMIC_ACQUIRE);
  if (scn < ex) return TRUE;
  const ub8 ex_seq = __atomic_load_n(
      static_cast<const ub8 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_EX_SEQ_IDX, uu)),
      __ATOMIC_RELAXED);
  return ex_seq > view.seq_vxlmdlq_view ? TRUE : FALSE;
}

ub4 vxlmdlqt_uu_get_nrow(const vxlodl_cnk *uu_cnk, ub4 uu, ub4 curr_row, ub4 *remaining,
                         ub4 **nrows, ub4 **start) {
  if (*remaining != 0) {
    (*nrows)++;
    (*start)++;
    (*remaining)--;
  } else {
    *nrows = static_cast<ub4 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_NROWS_IDX, uu));
    *start = static_cast<ub4 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_OFFSET_IDX, uu));
    ub4 rpb = VXLMDLQT_UUREL_VBSIZE / 4;
    *remaining = rpb - uu % rpb - 1;
  }
  ub8 end = static_cast<ub8>(**start) + **nrows;
  ub8 from = curr_row > **start ? curr_row : **start;
  return end > from ? static_cast<ub4>(end - from) : 0;
}

int vxlmdlqt_meta_uucnk_create(vxlodl_cnk **uu_cnk, vxlodl_cnk *data_cnk, vxlodlma_t *ma) {
  *uu_cnk = nullptr;
  vxlodl_cnk *u = nullptr;
  if (vxlmdl_cnk_create(&u, VXLMDLQT_UUCNK_UNREGISTERED, VXLMDLQT_UUREL_NVEC, ma) != OK_VXLOCOT_RET)
    return VXLMDLQERRMEM;
  for (ub4 v = 0; v < VXLMDLQT_UUREL_NVEC; v++) {
    if (uu_vec_create(u, v, ma) != OK_VXLOCOT_RET) {
      vxlodl_cnk_destroy(u, vxlmdl_dl_ma());
      return VXLMDLQERRMEM;
    }
  }
  u->nrow_vxlodl_cnk = 0;
  if (data_cnk != nullptr) {
    u->cm_vxlodl_cnk = data_cnk;
    data_cnk->cm_vxlodl_cnk = u;
  }
  *uu_cnk = u;
  return VXLMDLQOK;
}

int vxlmdlqt_uuvec_add(vxlodl_cnk *uu_cnk, ub4 vid, ub4 uu, const void *value, vxlodlma_t *ma) {
  if (vid >= VXLMDLQT_UUREL_NVEC || vid >= uu_cnk->nvec_vxlodl_cnk) return VXLMDLQERRBADPARAM;
  vxlodl_vec *vec = uu_cnk->vecs_vxlodl_cnk[vid];
  const ub4 bytes = (vec->estack_vxlodl_vec->width_vxlotp_ehs + 7) / 8;
  // The vector's reader (vxlmdlqt_uu_value) takes rows of the update-unit widths.
  if (bytes != kUuWidth[vid]) return VXLMDLQERRBADPARAM;
  // The positioning takes one buffer at most: a row further ahead gets the ones before it here.
  const ub8 per = VXLMDLQT_UUREL_VBSIZE / bytes;
  while (static_cast<ub8>(vec->nbuf_vxlodl_vec + 1) * per <= uu)
    if (vxlodl_vec_get_new_buf(vec, ma) == nullptr) return VXLMDLQERRMEM;
  ub1 *row = nullptr;
  if (vxlmdlq_pos_out_vb(ma, vec, uu, bytes, &row) == 0 || row == nullptr) return VXLMDLQERRMEM;
  memcpy(row, value, bytes);
  vec->nprows_vxlodl_vec = uu + 1;
  vec->nlrows_vxlodl_vec = uu + 1;
  return VXLMDLQOK;
}

sb4 vxlmdlqt_meta_uucnk_append(vxlodl_cnk *uu_cnk, vxlodlma_t *ma, vxlocot_uuid_t uu_id,
                               vxlocot_lpid_t lpid, vxlocot_scn_t db_scn, vxlocot_scn_t ex_scn,
                               ub4 offset, ub4 nrows) {
  ub4 row = uu_cnk->nrow_vxlodl_cnk;
  if (row >= VXLMDLQT_UUREL_MAX_ROWS) return -1;
  // Every buffer the row needs is taken first: a row is written whole or not at all.
  for (ub4 v = 0; v < VXLMDLQT_UUREL_NVEC; v++) {
    vxlodl_vec *vec = uu_cnk->vecs_vxlodl_cnk[v];
    ub4 rpb = VXLMDLQT_UUREL_VBSIZE / kUuWidth[v];
    if (row / rpb >= vec->nbuf_vxlodl_vec && vxlodl_vec_get_new_buf(vec, ma) == nullptr) return -1;
  }
  // Order 0 until the change that publishes the chunk stamps it (vxlmdlqt_stamp_born).
  const ub8 born = 0, ex_seq = 0;
  const void *values[VXLMDLQT_UUREL_NVEC] = {&uu_id, &db_scn, &ex_scn, &offset,
                                             &nrows, &lpid,   &born,   &ex_seq};
  static_assert(sizeof(uu_id) == 8 && sizeof(db_scn) == 8 && sizeof(offset) == 4 &&
                sizeof(lpid) == 2);
  for (ub4 v = 0; v < VXLMDLQT_UUREL_NVEC; v++)
    if (vxlmdlqt_uuvec_add(uu_cnk, v, row, values[v], ma) != VXLMDLQOK) return -1;
  // Readers on other cores take the row count as the published extent.
  __atomic_store_n(&uu_cnk->nrow_vxlodl_cnk, row + 1, __ATOMIC_RELEASE);
  return static_cast<sb4>(row);
}

int vxlmdlqt_meta_create_cnk(vxlodl_cnk **o_cnk, const vxlodl_cnk *i_cnk, boolean is_base,
                             vxlodlma_t *ma) {
  *o_cnk = nullptr;
  ub4 n = i_cnk->nvec_vxlodl_cnk;
  if (!is_base) {
    if (n == 0) return VXLMDLQERRBADPARAM;
    n--;
  }
  vxlodl_cnk *o = nullptr;
  if (vxlmdl_cnk_create(&o, i_cnk->cid_vxlodl_cnk, static_cast<vxlocot_vid_t>(n), ma) !=
      OK_VXLOCOT_RET)
    return VXLMDLQERRMEM;
  for (ub4 v = 0; v < n; v++) {
    const vxlodl_vec *iv = i_cnk->vecs_vxlodl_cnk[v];
    const vxlotp_ehs *src = iv->estack_vxlodl_vec;
    vxlodl_vec *vec =
        vxlodl_vec_alloc(src->nenc_vxlotp_ehs, VXLODL_VEC_PP_CNK, iv->vb_size_vxlodl_vec, ma);
    vxlotp_ehs *copy = nullptr;
    bool ok = vec != nullptr;
    if (ok) {
      vxlodl_vec_init(vec, src->nenc_vxlotp_ehs);
      ok = vxlotp_ehs_cpy(&copy, src, ma) == OK_VXLOCOT_RET && copy != nullptr;
    }
    if (ok) {
      vxlodl_vec_set_ehs(vec, copy);
      vxlodl_cnk_set_vec(o, vec, static_cast<vxlocot_vid_t>(v));
      ok = vxlodl_vec_get_new_buf(vec, ma) != nullptr;
    }
    if (!ok) {
      vxlodl_cnk_destroy(o, vxlmdl_dl_ma());
      return VXLMDLQERRMEM;
    }
  }
  o->nrow_vxlodl_cnk = 0;
  *o_cnk = o;
  return VXLMDLQOK;
}

int vxlmdlqt_meta__fetch_uu(ub8 ref, vxlodl_cnk **uu_cnk, ub4 *uu, ub2 **lpid, ub8 **db_scn,
                            ub8 **ex_scn, ub4 **start, ub4 **nrows) {
  vxlodl_cnk *c = vxlmdlqt_ref_cnk(ref);
  ub4 r = vxlmdlqt_ref_row(ref);
  *uu_cnk = c;
  *uu = r;
  *lpid = static_cast<ub2 *>(vxlmdlqt_uu_value(c, VXLMDLQT_UUREL_LPID_IDX, r));
  *db_scn = static_cast<ub8 *>(vxlmdlqt_uu_value(c, VXLMDLQT_UUREL_DB_SCN_IDX, r));
  *ex_scn = static_cast<ub8 *>(vxlmdlqt_uu_value(c, VXLMDLQT_UUREL_EX_SCN_IDX, r));
  *start = static_cast<ub4 *>(vxlmdlqt_uu_value(c, VXLMDLQT_UUREL_OFFSET_IDX, r));
  *nrows = static_cast<ub4 *>(vxlmdlqt_uu_value(c, VXLMDLQT_UUREL_NROWS_IDX, r));
  return 0;
}

// ---- Loading ----

const vxlodl_uu *vxlmdlqt_change_record(const vxlodl_nvhdr *nvhdr, ub4 n) {
  ub4 per = nvhdr->nuu_vb_ntrans_vxlodl_nvhdr;
  ub4 off = nvhdr->uu_vbs_off_ntrans_vxlodl_nvhdr[n / per];
  return reinterpret_cast<const vxlodl_uu *>(reinterpret_cast<const ub1 *>(nvhdr) + off +
                                             40ull * (n % per));
}

vxlocot_ret_t vxlmdlqt_check_change_records(const vxlodl_nvhdr *nvhdr, vxlocot_size_t pkt_len,
                                            vxlocot_lpid_t nlparts, ub4 chunk_rows) {
  const char *why = nullptr;
  ub4 nuu = 0, per = 0;
  if (pkt_len < sizeof(vxlodl_nvhdr)) {
    why = "header cut short";
  } else {
    nuu = nvhdr->nuu_vxlodl_nvhdr;
    per = nvhdr->nuu_vb_ntrans_vxlodl_nvhdr;
    if (per == 0) why = "no change records per buffer";
  }
  if (why == nullptr) {
    ub8 nbufs = (static_cast<ub8>(nuu) + per - 1) / per;
    if (nbufs > VXLODLFN_MAX_UUVB) {
      why = "too many change-record buffers";
    } else if (sizeof(vxlodl_nvhdr) + 4 * nbufs > pkt_len) {
      why = "change-record buffer offsets outside the packet";
    } else {
      for (ub8 b = 0; b < nbufs && why == nullptr; b++) {
        ub8 in_buf = b + 1 < nbufs ? per : nuu - b * per;
        ub8 off = nvhdr->uu_vbs_off_ntrans_vxlodl_nvhdr[b];
        if (off % 8 != 0 || off < sizeof(vxlodl_nvhdr) || off + 40 * in_buf > pkt_len)
          why = "change records outside the packet";
      }
    }
  }
  ub8 rows = 0;
  vxlocot_lpid_t lim = nlparts == 0 ? 1 : nlparts;
  for (ub4 n = 0; why == nullptr && n < nuu; n++) {
    const vxlodl_uu *u = vxlmdlqt_change_record(nvhdr, n);
    if (u->pid_vxlodl_uu >= lim) why = "logical partition out of range";
    rows += u->nrow_vxlodl_uu;
  }
  if (why == nullptr && rows != chunk_rows) why = "change-record rows differ from the chunk's";
  if (why == nullptr) return OK_VXLOCOT_RET;
  vxlglog_log_limited(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, 0, "Versioned packet of rel %u refused: %s",
                      nvhdr->hdr_vxlodl_nvhdr.oid_vxlodl_nhdr, why);
  return FUNKNOWN_VXLOCOT_RET;
}

vxlodl_cnk *vxlmdlqt_meta_create_uu_for_cnk(vxlodl_cnk *data_cnk, const vxlodl_nvhdr *nvhdr) {
  vxlodlma_t ma;
  vxlodl_cnk *uu = nullptr;
  if (nvhdr->nuu_vxlodl_nvhdr > VXLMDLQT_UUREL_MAX_ROWS) return nullptr;
  if (vxlmdlqt_meta_uucnk_create(&uu, data_cnk, &ma) != VXLMDLQOK) return nullptr;
  ub4 first = 0;
  for (ub4 n = 0; n < nvhdr->nuu_vxlodl_nvhdr; n++) {
    const vxlodl_uu *u = vxlmdlqt_change_record(nvhdr, n);
    if (vxlmdlqt_meta_uucnk_append(uu, &ma, u->uuid_vxlodl_uu, u->pid_vxlodl_uu, u->scn_vxlodl_uu,
                                   VXLMDLQ_EXP_SCN, first, u->nrow_vxlodl_uu) < 0) {
      data_cnk->cm_vxlodl_cnk = nullptr;
      vxlodl_cnk_destroy(uu, vxlmdl_dl_ma());
      return nullptr;
    }
    first += u->nrow_vxlodl_uu;
  }
  return uu;
}

void vxlmdlqt_meta__unit_key_range(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *d, ub4 start,
                                   ub4 n, ub1 *lo, ub1 *hi) {
  ub1 key[VXLMDLQT_MAX_KEY_BYTES];
  const ub4 ks = meta->pkey_size_vxlmdlqt_meta;
  vxlmdlqt_meta__cnk_extract_pkey(meta, d, start, hi);
  if (lo != nullptr) memcpy(lo, hi, ks);
  for (ub4 r = start + 1; r < start + n; r++) {
    vxlmdlqt_meta__cnk_extract_pkey(meta, d, r, key);
    if (vxlmdlqt_pkey_cmp(meta, key, hi) > 0) memcpy(hi, key, ks);
    if (lo != nullptr && vxlmdlqt_pkey_cmp(meta, key, lo) < 0) memcpy(lo, key, ks);
  }
}

vxlocot_ret_t vxlmdlqt_meta_index_blks_in_cnk(vxlmdlqt_meta_t *meta, vxlodl_cnk *uu_cnk,
                                              vxlmdlqt_index_row_undo_t *rows, ub4 *nfiled) {
  if (nfiled != nullptr) *nfiled = 0;
  vxlodl_cnk *d = uu_cnk->cm_vxlodl_cnk;
  bool pkey = meta->pkey_ncols_vxlmdlqt_meta != 0;
  uu_cnk->cid_vxlodl_cnk = VXLMDLQT_UUCNK_REGISTERED;
  if (pkey && meta->pkey_blks_vxlmdlqt_meta == nullptr) {
    vxlocot_ret_t rc = vxlmdlqt_meta__init_pkey_blk_index(meta, d);
    if (rc != OK_VXLOCOT_RET) return rc;
  }
  // Widened and checked before the load or append is stored (vxlmdlqt_meta_units_are_new): a
  // chunk that got here unreadable is not filed under misread keys.
  if (pkey && d != nullptr &&
      (vxlmdlqt_meta__widen_keys(meta, d) != OK_VXLOCOT_RET ||
       !vxlmdlqt_meta__keys_readable(meta, d, nullptr))) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                "Rows for rel %u not filed by key: a key column of another kind or a wider "
                "width than the table's keys",
                meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta->oid_vxlmdl_rel);
    return FUNKNOWN_VXLOCOT_RET;
  }
  ub1 first_key[VXLMDLQT_MAX_KEY_BYTES];
  ub1 last_key[VXLMDLQT_MAX_KEY_BYTES];
  ub1 other_key[VXLMDLQT_MAX_KEY_BYTES];
  bool overlap = false;
  for (ub4 r = 0; r < uu_cnk->nrow_vxlodl_cnk; r++) {
    ub8 ref = vxlmdlqt_ref(uu_cnk, r);
    auto *idp = static_cast<ub8 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_UU_ID_IDX, r));
    ub2 lpid = *static_cast<ub2 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_LPID_IDX, r));
    if (lpid >= meta->nblks_vxlmdlqt_meta) lpid = 0;  // checked when the packet came in
    vxlmdlu_trie_t *trie = &meta->cur_blks_vxlmdlqt_meta[lpid];
    vxlmdlqt_index_row_undo_t undo = {0, nullptr};
    if (!pkey) {
      undo.trie_old = vxlmdlu_trie_put(trie, *idp, ref);
      if (vxlmdlu_trie_get(trie, *idp) != ref) return FNOMEM_VXLOCOT_RET;
      if (rows != nullptr) rows[r] = undo;
      if (nfiled != nullptr) *nfiled = r + 1;
      continue;
    }
    ub8 id = meta->next_uuid_vxlmdlqt_meta;
    *idp = id;
    undo.trie_old = vxlmdlu_trie_put(trie, id, ref);
    if (vxlmdlu_trie_get(trie, id) != ref) return FNOMEM_VXLOCOT_RET;
    meta->next_uuid_vxlmdlqt_meta++;
    ub4 start = *static_cast<ub4 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_OFFSET_IDX, r));
    ub4 n = *static_cast<ub4 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_NROWS_IDX, r));
    if (n == 0 || d == nullptr) {  // an empty unit has no key to file it under
      if (rows != nullptr) rows[r] = undo;
      if (nfiled != nullptr) *nfiled = r + 1;
      continue;
    }
    vxlmdlqt_meta__unit_key_range(meta, d, start, n, first_key, last_key);
    vxlmutbt_t *tree = &meta->pkey_blks_vxlmdlqt_meta[lpid];
    vxlmutbt_iter it;
    vxlmutbt_pair lb = vxlmutbt_lower_bound(tree, first_key, &it);
    if (lb.key_vxlmutbt_pair != nullptr) {
      ub8 prev = vxlmdlu_trie_get(trie, reinterpret_cast<ub8>(lb.pay_vxlmutbt_pair));
      if (prev != 0) {
        vxlodl_cnk *pc;
        ub4 pr;
        ub2 *pl;
        ub8 *pdb, *pex;
        ub4 *pst, *pn;
        vxlmdlqt_meta__fetch_uu(prev, &pc, &pr, &pl, &pdb, &pex, &pst, &pn);
        if (*pn > 0 && pc->cm_vxlodl_cnk != nullptr) {
          vxlmdlqt_meta__unit_key_range(meta, pc->cm_vxlodl_cnk, *pst, *pn, nullptr, other_key);
          if (vxlmdlqt_pkey_cmp(meta, other_key, first_key) >= 0) overlap = true;
        }
      }
    }
    vxlmutbt_pair nx = vxlmutbt_iter_next(tree, &it);
    if (nx.key_vxlmutbt_pair != nullptr &&
        vxlmdlqt_pkey_cmp(meta, last_key, nx.key_vxlmutbt_pair) >= 0)
      overlap = true;
    vxlmutbt_pair orig = {nullptr, nullptr};
    vxlmutbt_pair np = {first_key, reinterpret_cast<void *>(id)};
    if (vxlmutbt_put(tree, np, &orig) != OK_VXLOCOT_RET) {
      // The row is left unfiled: its id goes back.
      vxlmdlu_trie_put(trie, id, undo.trie_old);
      meta->next_uuid_vxlmdlqt_meta--;
      return FNOMEM_VXLOCOT_RET;
    }
    if (orig.key_vxlmutbt_pair != nullptr) {
      overlap = true;
      undo.tree_old = orig.pay_vxlmutbt_pair;
    }
    if (rows != nullptr) rows[r] = undo;
    if (nfiled != nullptr) *nfiled = r + 1;
  }
  if (overlap) {
    meta->status_vxlmdlqt_meta |= VXLMDLQT_META_STATUS_UU_PKEY_OVERLAP;
    vxlglog_log(VXLGLOG_WARNING, VXLGLOG_DATA_COMP,
                "Detected overlapping primary key range during load. stopping CP");
  }
  return OK_VXLOCOT_RET;
}

void vxlmdlqt_meta_unindex_blks_in_cnk(vxlmdlqt_meta_t *meta, vxlodl_cnk *uu_cnk,
                                       const vxlmdlqt_index_row_undo_t *rows, ub4 nfiled) {
  const vxlodl_cnk *d = uu_cnk->cm_vxlodl_cnk;
  const bool pkey = meta->pkey_ncols_vxlmdlqt_meta != 0;
  ub1 first_key[VXLMDLQT_MAX_KEY_BYTES];
  ub1 last_key[VXLMDLQT_MAX_KEY_BYTES];
  for (ub4 r = nfiled; r-- > 0;) {
    const ub8 id = *static_cast<ub8 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_UU_ID_IDX, r));
    ub2 lpid = *static_cast<ub2 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_LPID_IDX, r));
    if (lpid >= meta->nblks_vxlmdlqt_meta) lpid = 0;
    if (pkey) {
      const ub4 start =
          *static_cast<ub4 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_OFFSET_IDX, r));
      const ub4 n = *static_cast<ub4 *>(vxlmdlqt_uu_value(uu_cnk, VXLMDLQT_UUREL_NROWS_IDX, r));
      if (n != 0 && d != nullptr) {
        vxlmdlqt_meta__unit_key_range(meta, d, start, n, first_key, last_key);
        vxlmutbt_t *tree = &meta->pkey_blks_vxlmdlqt_meta[lpid];
        // The key is there, so putting the old payload back only replaces it.
        if (rows[r].tree_old != nullptr)
          vxlmutbt_put(tree, {first_key, rows[r].tree_old}, nullptr);
        else
          vxlmutbt_rem(tree, first_key);
      }
      meta->next_uuid_vxlmdlqt_meta--;
    }
    // The slot's nodes exist: restoring a payload allocates nothing.
    vxlmdlu_trie_put(&meta->cur_blks_vxlmdlqt_meta[lpid], id, rows[r].trie_old);
  }
  uu_cnk->cid_vxlodl_cnk = VXLMDLQT_UUCNK_UNREGISTERED;
}

namespace {

// The layout of a key column's codes (type DICT, top its only header), else 0.
ub4 key_dictwt(vxlotp_etype type, const vxlotp_eh *top) {
  if (type != VXLOTP_ETYPE_DICT) return 0;
  return reinterpret_cast<const vxlotp_eh_dict *>(top)->dictwt_vxlotp_eh_dict;
}
// The bytes of a key column's slot lengths (type PVAR, top its only header), of its records'
// subcodes (type DICT), else 0: the part of each value the copies widen apart
// (vxlmdlqt_stack_part_width).
ub4 key_length_width(vxlotp_etype type, const vxlotp_eh *top) {
  if (type == VXLOTP_ETYPE_DICT) {
    const ub4 l = key_dictwt(type, top);
    return l > VXLOTPDT_DICTWT_INVAL && l < VXLOTPDT_DICTWT_MAX
               ? static_cast<ub4>(vxlotpdt_dictwt_subcode_size[l])
               : 0;
  }
  if (type != VXLOTP_ETYPE_PVAR) return 0;
  return reinterpret_cast<const vxlotp_eh_pvar *>(top)->length_width_vxlotp_eh_pvar;
}

// The powers of ten a decimal key value of stack e (top its top header) moves up by to read as
// key column pc's, which holds the finest exponent of the stored keys; 0 for other kinds.
sb4 key_shift(const vxlmdlqt_pkey_col_t *pc, const vxlotp_ehs *e, const vxlotp_eh *top) {
  if (pc->type != VXLOTP_ETYPE_DSB || e->nenc_vxlotp_ehs != 1 || top->type_vxlotp_eh != pc->type)
    return 0;
  return static_cast<sb4>(reinterpret_cast<const vxlotp_eh_dsb *>(top)->exp_vxlotp_eh_dsb) -
         static_cast<sb4>(pc->exp);
}

// Whether a chunk's key column of stack e (top its top header) holds values of key column pc's
// sort at another width, which widen keeping their value and order: integers of pc's sign,
// decimals of any exponent (a host sizes each chunk, so the keys of one column may come at
// several; they are compared at the finest, by value), dictionary records of any layout (keys
// compare by code alone; code and subcode widen apart), padded slots (their lengths of any width).
bool key_col_widens(const vxlmdlqt_pkey_col_t *pc, const vxlotp_ehs *e, const vxlotp_eh *top) {
  if (e->nenc_vxlotp_ehs != 1 || top->type_vxlotp_eh != pc->type) return false;
  switch (pc->type) {
    case VXLOTP_ETYPE_INTEGER:
      return reinterpret_cast<const vxlotp_eh_inum *>(top)->sign_vxlotp_eh_inum == pc->sign;
    case VXLOTP_ETYPE_DSB: {
      const sb4 d = key_shift(pc, e, top);
      return d >= -18 && d <= 18;
    }
    case VXLOTP_ETYPE_DICT: {
      const ub4 a = pc->dictwt, b = key_dictwt(pc->type, top);
      return a > VXLOTPDT_DICTWT_INVAL && a < VXLOTPDT_DICTWT_MAX && b > VXLOTPDT_DICTWT_INVAL &&
             b < VXLOTPDT_DICTWT_MAX;
    }
    case VXLOTP_ETYPE_PVAR:
      return vxlmdlqt_stack_length_width(e) != 0 && pc->length_width != 0;
    default:
      return false;
  }
}

// The bytes of the value area of a key column's slots (pc padded), and of a chunk's stack e.
inline ub4 slot_values(const vxlmdlqt_pkey_col_t *pc) {
  return pc->bytes - pc->length_width;
}
inline ub4 slot_values(const vxlotp_ehs *e) {
  return e->width_vxlotp_ehs / 8 - vxlmdlqt_stack_length_width(e);
}

}  // namespace

vxlocot_ret_t vxlmdlqt_meta__init_pkey_blk_index(vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk) {
  const vxlmdl_rel *rel = meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta;
  const vxlodl_rsch *rs = &rel->rsch_vxlmdl_rel;
  ub2 nk = rs->pkey_ncols_vxlodl_rsch;
  const vxlmdlqt_kernel_hooks_t *h = vxlmdlqt_get_kernel_hooks();
  const char *why = nullptr;
  ub8 ks = 0;
  if (nk > VXLODL_RSCH_MAX_PKEY_COLS) why = "more than 16 key columns";
  if (why == nullptr && (h == nullptr || h->lookup == nullptr)) why = "no key kernels installed";
  for (ub4 i = 0; why == nullptr && i < nk; i++) {
    ub2 vid = rs->pkey_col_ids_vxlodl_rsch[i];
    if (vid >= cnk->nvec_vxlodl_cnk) {
      why = "a key column names no vector of the table";
      break;
    }
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[vid];
    const vxlotp_ehs *e = vec == nullptr ? nullptr : vec->estack_vxlodl_vec;
    const vxlotp_eh *top = vxlotp_ehs_top(e);
    if (top == nullptr || top->type_vxlotp_eh == VXLOTP_ETYPE_VAR || e->width_vxlotp_ehs == 0 ||
        e->width_vxlotp_ehs % 8 != 0) {
      why = "a key column has no fixed width";
      break;
    }
    vxlmdlqt_pkey_col_t *pc = &meta->pkey_cols_vxlmdlqt_meta[i];
    pc->vid = vid;
    pc->bytes = e->width_vxlotp_ehs / 8;
    pc->type = e->nenc_vxlotp_ehs == 1 ? top->type_vxlotp_eh : VXLOTP_ETYPE_MAX;
    pc->sign = pc->type == VXLOTP_ETYPE_INTEGER
                   ? reinterpret_cast<const vxlotp_eh_inum *>(top)->sign_vxlotp_eh_inum
                   : VXLOTP_INUM_SIGN_INVALID;
    pc->exp = pc->type == VXLOTP_ETYPE_DSB
                  ? reinterpret_cast<const vxlotp_eh_dsb *>(top)->exp_vxlotp_eh_dsb
                  : static_cast<vxlotp_dsbe>(0);
    pc->dictwt = key_dictwt(pc->type, top);
    pc->length_width = key_length_width(pc->type, top);
    h->lookup(h->registry, e, nk == 1 ? TRUE : FALSE, &pc->k);
    if (pc->k.cmp == nullptr || pc->k.nextcol_asc == nullptr || pc->k.umask == nullptr ||
        pc->k.permute == nullptr)
      why = "a key column type has no key kernels";
    ks += pc->bytes;
  }
  if (why == nullptr && ks > VXLMDLQT_MAX_KEY_BYTES) why = "primary key wider than 504 bytes";
  // Every column is reordered when a unit is sorted by key.
  auto *colk = static_cast<vxlmdlqt_col_kernels_t *>(vxlmrtm_calloc(
      cnk->nvec_vxlodl_cnk == 0 ? 1 : cnk->nvec_vxlodl_cnk, sizeof(vxlmdlqt_col_kernels_t)));
  if (colk == nullptr) return FNOMEM_VXLOCOT_RET;
  for (ub4 v = 0; why == nullptr && v < cnk->nvec_vxlodl_cnk; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    const vxlotp_ehs *e = vec == nullptr ? nullptr : vec->estack_vxlodl_vec;
    if (vxlotp_ehs_top(e) == nullptr) {
      why = "a column without encoding";
      break;
    }
    vxlmdlqt_col_kernels_t &k = colk[v];
    h->lookup(h->registry, e, FALSE, &k);
    bool nulls = vxlotp_ehs_has_nulls(e);
    if (k.permute == nullptr || (nulls && k.permute_null == nullptr))
      why = "a column type the key sort cannot move";
  }
  if (why != nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Primary key of table %u cannot be indexed: %s",
                rel->oid_vxlmdl_rel, why);
    vxlmrtm_free(colk);
    return FUNKNOWN_VXLOCOT_RET;
  }
  meta->pkey_size_vxlmdlqt_meta = static_cast<ub4>(ks);
  vxlmutbt_t *trees = vxlmutbt_alloc(meta->nblks_vxlmdlqt_meta);
  if (trees == nullptr) {
    vxlmrtm_free(colk);
    return FNOMEM_VXLOCOT_RET;
  }
  for (ub4 i = 0; i < meta->nblks_vxlmdlqt_meta; i++) {
    if (vxlmutbt_init(&trees[i], static_cast<ub4>(ks), tree_cmp, tree_free, meta) !=
        OK_VXLOCOT_RET) {
      vxlmutbt_free(trees, meta->nblks_vxlmdlqt_meta);
      vxlmrtm_free(colk);
      return FNOMEM_VXLOCOT_RET;
    }
  }
  meta->pkey_blks_vxlmdlqt_meta = trees;
  meta->colk_vxlmdlqt_meta = colk;
  meta->ncolk_vxlmdlqt_meta = cnk->nvec_vxlodl_cnk;
  return OK_VXLOCOT_RET;
}

namespace {

// Whether a chunk's key column of stack e reads as key column pc; *widened when narrower.
bool key_col_readable(const vxlmdlqt_pkey_col_t *pc, const vxlotp_ehs *e, bool *widened) {
  const vxlotp_eh *top = vxlotp_ehs_top(e);
  if (top == nullptr || top->type_vxlotp_eh == VXLOTP_ETYPE_VAR || e->width_vxlotp_ehs == 0 ||
      e->width_vxlotp_ehs % 8 != 0)
    return false;
  const vxlotp_etype type = e->nenc_vxlotp_ehs == 1 ? top->type_vxlotp_eh : VXLOTP_ETYPE_MAX;
  if (type != pc->type) return false;
  // Records of another layout read as the table's when neither their code nor their subcode is
  // the longer.
  if (type == VXLOTP_ETYPE_DICT && key_col_widens(pc, e, top)) {
    const ub4 l = key_dictwt(type, top);
    *widened = l != pc->dictwt;
    return vxlotpdt_dictwt_code_size[l] <= vxlotpdt_dictwt_code_size[pc->dictwt] &&
           vxlotpdt_dictwt_subcode_size[l] <= vxlotpdt_dictwt_subcode_size[pc->dictwt];
  }
  // Decimals of a coarser exponent read moved up to the table's, in bytes that hold them all
  // (8 bytes: as the values allow, which the copies check).
  if (type == VXLOTP_ETYPE_DSB && key_shift(pc, e, top) != 0) {
    const sb4 d = key_shift(pc, e, top);
    *widened = true;
    return d > 0 && key_col_widens(pc, e, top) &&
           vxlmdlqt_decimal_shift_bytes(e->width_vxlotp_ehs / 8, d) <= pc->bytes;
  }
  // Slots behind a longer length may be wider than the table's; their values are not.
  if (type != VXLOTP_ETYPE_PVAR && e->width_vxlotp_ehs > 8u * pc->bytes) return false;
  *widened = e->width_vxlotp_ehs != 8u * pc->bytes;
  // Integers, decimals, codes and slots say how their values read; of other kinds only the
  // width is known. At the table's width a code layout must be the table's own too: the key
  // compare reads the codes so. A slot fits with no longer a length and no more value bytes.
  if (type == VXLOTP_ETYPE_PVAR) {
    const ub4 lw = key_length_width(type, top);
    *widened = *widened || lw != pc->length_width;
    return key_col_widens(pc, e, top) && slot_values(e) <= slot_values(pc);
  }
  if (*widened || type == VXLOTP_ETYPE_INTEGER || type == VXLOTP_ETYPE_DSB)
    return key_col_widens(pc, e, top);
  if (type == VXLOTP_ETYPE_DICT) return key_dictwt(type, top) == pc->dictwt;
  return true;
}

}  // namespace

bool vxlmdlqt_meta__keys_readable(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk,
                                  bool *widened) {
  bool any = false;
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++) {
    const vxlmdlqt_pkey_col_t *pc = &meta->pkey_cols_vxlmdlqt_meta[i];
    const vxlodl_vec *vec =
        pc->vid < cnk->nvec_vxlodl_cnk ? cnk->vecs_vxlodl_cnk[pc->vid] : nullptr;
    bool w = false;
    if (vec == nullptr || !key_col_readable(pc, vec->estack_vxlodl_vec, &w)) return false;
    any = any || w;
  }
  if (widened != nullptr) *widened = any;
  return true;
}

namespace {

// The bytes key column pc takes to hold the values of a chunk's column of stack e: wider than
// now only for values that widen keeping their order (key_col_widens; others are not readable
// as the table's keys whatever their width, see key_col_readable).
// Padded slots take the more value bytes of the two, behind lengths of their common width or of
// the fewest bytes that hold them (*lw the length's bytes).
ub4 key_col_bytes_for(const vxlmdlqt_pkey_col_t *pc, const vxlotp_ehs *e, ub4 *lw) {
  const vxlotp_eh *top = vxlotp_ehs_top(e);
  *lw = pc->length_width;
  if (top == nullptr || e->width_vxlotp_ehs % 8 != 0 || !key_col_widens(pc, e, top))
    return pc->bytes;
  if (pc->type == VXLOTP_ETYPE_DICT) {
    // The longest code and the longest subcode of either (*lw the subcode's bytes).
    const ub4 l = key_dictwt(pc->type, top);
    *lw = std::max<ub4>(pc->length_width, static_cast<ub4>(vxlotpdt_dictwt_subcode_size[l]));
    return std::max<ub4>(pc->bytes - pc->length_width,
                         static_cast<ub4>(vxlotpdt_dictwt_code_size[l])) +
           *lw;
  }
  if (pc->type == VXLOTP_ETYPE_DSB && key_shift(pc, e, top) != 0) {
    // Both brought to the finer exponent of the two.
    const sb4 d = key_shift(pc, e, top);
    return std::max(vxlmdlqt_decimal_shift_bytes(pc->bytes, d < 0 ? -d : 0),
                    vxlmdlqt_decimal_shift_bytes(e->width_vxlotp_ehs / 8, d > 0 ? d : 0));
  }
  if (pc->type == VXLOTP_ETYPE_PVAR) {
    const ub4 mw = std::max(slot_values(pc), slot_values(e));
    if (vxlmdlqt_stack_length_width(e) != pc->length_width)
      *lw = vxlmdlqt_slot_length_width_for(mw);
    return *lw + mw;
  }
  return std::max(pc->bytes, e->width_vxlotp_ehs / 8);
}

// Rewrites every key of trees (n of them, keys of the columns of `from`) into new trees at the
// widths of `to`; *out the new trees. meta's key columns must be `to` already (the new trees
// compare with them).
vxlocot_ret_t rewrite_key_trees(vxlmdlqt_meta_t *meta, vxlmutbt_t *trees,
                                const vxlmdlqt_pkey_col_t *from, const vxlmdlqt_pkey_col_t *to,
                                ub4 ks, vxlmutbt_t **out) {
  const ub4 n = meta->nblks_vxlmdlqt_meta;
  vxlmutbt_t *wide = vxlmutbt_alloc(n);
  if (wide == nullptr) return FNOMEM_VXLOCOT_RET;
  vxlocot_ret_t rc = OK_VXLOCOT_RET;
  ub4 made = 0;
  for (; made < n && rc == OK_VXLOCOT_RET; made++)
    rc = vxlmutbt_init(&wide[made], ks, tree_cmp, tree_free, meta);
  for (ub4 t = 0; t < n && rc == OK_VXLOCOT_RET; t++) {
    vxlmutbt_iter it;
    ub1 key[VXLMDLQT_MAX_KEY_BYTES];
    for (vxlmutbt_pair p = vxlmutbt_iter_init(&trees[t], &it);
         p.key_vxlmutbt_pair != nullptr && rc == OK_VXLOCOT_RET;
         p = vxlmutbt_iter_next(&trees[t], &it)) {
      const ub1 *src = static_cast<const ub1 *>(p.key_vxlmutbt_pair);
      ub1 *dst = key;
      for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta && rc == OK_VXLOCOT_RET; i++) {
        if (from[i].type == VXLOTP_ETYPE_DSB && from[i].exp != to[i].exp) {
          // A key past the finer exponent's bytes cannot be compared there.
          if (!vxlmdlqt_put_decimal_shifted(
                  dst, to[i].bytes, src, from[i].bytes,
                  static_cast<sb4>(from[i].exp) - static_cast<sb4>(to[i].exp), false))
            rc = FUNKNOWN_VXLOCOT_RET;
        } else {
          vxlmdlqt_widen_value(dst, to[i].bytes, src, from[i].bytes,
                               vxlmdlqt_widen_kind_of(from[i].type, from[i].sign),
                               to[i].length_width, from[i].length_width);
        }
        src += from[i].bytes;
        dst += to[i].bytes;
      }
      if (rc == OK_VXLOCOT_RET)
        rc = vxlmutbt_put(&wide[t], vxlmutbt_pair{key, p.pay_vxlmutbt_pair}, nullptr);
    }
  }
  if (rc != OK_VXLOCOT_RET) {
    // Trees not set up are zeroed, which vxlmutbt_free skips.
    for (ub4 t = made; t < n; t++) wide[t] = vxlmutbt_t{};
    vxlmutbt_free(wide, n);
    return rc;
  }
  *out = wide;
  return OK_VXLOCOT_RET;
}

}  // namespace

vxlocot_ret_t vxlmdlqt_meta__widen_keys(vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk) {
  const ub4 nk = meta->pkey_ncols_vxlmdlqt_meta;
  if (nk == 0 || meta->pkey_blks_vxlmdlqt_meta == nullptr) return OK_VXLOCOT_RET;
  vxlmdlqt_pkey_col_t cols[VXLODL_RSCH_MAX_PKEY_COLS];
  bool wider = false;
  ub8 ks = 0;
  const vxlmdlqt_kernel_hooks_t *h = vxlmdlqt_get_kernel_hooks();
  const char *why = nullptr;
  for (ub4 i = 0; i < nk; i++) {
    cols[i] = meta->pkey_cols_vxlmdlqt_meta[i];
    const vxlodl_vec *vec =
        cols[i].vid < cnk->nvec_vxlodl_cnk ? cnk->vecs_vxlodl_cnk[cols[i].vid] : nullptr;
    ub4 lw = cols[i].length_width;
    const ub4 b =
        vec == nullptr ? cols[i].bytes : key_col_bytes_for(&cols[i], vec->estack_vxlodl_vec, &lw);
    const vxlotp_eh *top = vec == nullptr ? nullptr : vxlotp_ehs_top(vec->estack_vxlodl_vec);
    const sb4 shift = top == nullptr ? 0 : key_shift(&cols[i], vec->estack_vxlodl_vec, top);
    const bool finer = shift < 0 && key_col_widens(&cols[i], vec->estack_vxlodl_vec, top);
    if (b != cols[i].bytes || lw != cols[i].length_width || finer) {
      wider = true;
      cols[i].bytes = b;
      if (finer) cols[i].exp = static_cast<vxlotp_dsbe>(static_cast<sb4>(cols[i].exp) + shift);
      if (cols[i].type == VXLOTP_ETYPE_DICT) cols[i].dictwt = vxlotpdt_layout_of(b - lw, lw);
      cols[i].length_width = lw;
      if (h == nullptr || h->lookup == nullptr) {
        why = "no key kernels installed";
      } else {
        // The kernels of the new form: a padded column's are those of its length's width.
        vxlotp_ehs *form = nullptr;
        if (vxlotp_ehs_cpy(&form, vec->estack_vxlodl_vec, vxlmdl_dl_ma()) != OK_VXLOCOT_RET) {
          if (form != nullptr) vxlotp_ehs_destroy(form, vxlmdl_dl_ma());
          vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP,
                      "Keys of table %u cannot be widened: no memory",
                      meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta->oid_vxlmdl_rel);
          return FNOMEM_VXLOCOT_RET;
        }
        if (cols[i].type == VXLOTP_ETYPE_DICT) {
          reinterpret_cast<vxlotp_eh_dict *>(vxlotp_ehs_top(form))->dictwt_vxlotp_eh_dict =
              static_cast<vxlotpdt_dictwt>(cols[i].dictwt);
          form->width_vxlotp_ehs = 8 * b;
        }
        if (cols[i].type == VXLOTP_ETYPE_PVAR) {
          auto *p = reinterpret_cast<vxlotp_eh_pvar *>(vxlotp_ehs_top(form));
          p->length_width_vxlotp_eh_pvar = static_cast<vxlotp_lwidth>(lw);
          p->max_width_vxlotp_eh_pvar = b - lw;
          form->width_vxlotp_ehs = 8 * b;
        }
        if (cols[i].type == VXLOTP_ETYPE_DSB) {
          auto *d = reinterpret_cast<vxlotp_eh_dsb *>(vxlotp_ehs_top(form));
          d->exp_vxlotp_eh_dsb = cols[i].exp;
          d->width_vxlotp_eh_dsb = static_cast<decltype(d->width_vxlotp_eh_dsb)>(b);
          form->width_vxlotp_ehs = 8 * b;
        }
        h->lookup(h->registry, form, nk == 1 ? TRUE : FALSE, &cols[i].k);
        vxlotp_ehs_destroy(form, vxlmdl_dl_ma());
        cols[i].k.cmp.width = cols[i].k.permute.width = cols[i].k.permute_null.width = b;
        cols[i].k.nextcol_asc.width = cols[i].k.umask.width = b;
        if (cols[i].k.cmp == nullptr || cols[i].k.nextcol_asc == nullptr ||
            cols[i].k.umask == nullptr || cols[i].k.permute == nullptr)
          why = "a key column type has no key kernels at that width";
      }
    }
    ks += cols[i].bytes;
  }
  if (!wider) return OK_VXLOCOT_RET;
  if (why == nullptr && ks > VXLMDLQT_MAX_KEY_BYTES) why = "a key wider than 504 bytes";
  const ub4 oid = meta->base_vxlmdlqt_meta.rel_vxlmdlq_meta->oid_vxlmdl_rel;
  if (why != nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Keys of table %u cannot be widened: %s", oid,
                why);
    return FUNKNOWN_VXLOCOT_RET;
  }
  vxlmdlqt_pkey_col_t narrow[VXLODL_RSCH_MAX_PKEY_COLS];
  std::copy(meta->pkey_cols_vxlmdlqt_meta, meta->pkey_cols_vxlmdlqt_meta + nk, narrow);
  const ub4 old_ks = meta->pkey_size_vxlmdlqt_meta;
  std::copy(cols, cols + nk, meta->pkey_cols_vxlmdlqt_meta);
  meta->pkey_size_vxlmdlqt_meta = static_cast<ub4>(ks);
  vxlmutbt_t *wide = nullptr;
  const vxlocot_ret_t rc = rewrite_key_trees(meta, meta->pkey_blks_vxlmdlqt_meta, narrow, cols,
                                             static_cast<ub4>(ks), &wide);
  if (rc != OK_VXLOCOT_RET) {
    std::copy(narrow, narrow + nk, meta->pkey_cols_vxlmdlqt_meta);
    meta->pkey_size_vxlmdlqt_meta = old_ks;
    vxlglog_log(
        VXLGLOG_ERROR, VXLGLOG_DATA_COMP, "Keys of table %u cannot be widened: %s", oid,
        rc == FNOMEM_VXLOCOT_RET ? "no memory" : "a stored key the finer exponent cannot hold");
    return rc;
  }
  vxlmutbt_free(meta->pkey_blks_vxlmdlqt_meta, meta->nblks_vxlmdlqt_meta);
  meta->pkey_blks_vxlmdlqt_meta = wide;
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_DATA_COMP, "Keys of table %u widened to %u bytes", oid,
              static_cast<unsigned>(ks));
  return OK_VXLOCOT_RET;
}

void vxlmdlqt_meta__cnk_extract_pkey(const vxlmdlqt_meta_t *meta, const vxlodl_cnk *cnk, ub4 row,
                                     ub1 *out) {
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++) {
    const vxlmdlqt_pkey_col_t *pc = &meta->pkey_cols_vxlmdlqt_meta[i];
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[pc->vid];
    bool nulls = vxlotp_ehs_has_nulls(vec->estack_vxlodl_vec);
    ub4 rpb = vxlodl_vec_rows_per_buf(vec, nulls);
    const ub4 b = vec->estack_vxlodl_vec->width_vxlotp_ehs / 8;
    const ub1 *src = buf_data(vec, row / rpb) + static_cast<size_t>(row % rpb) * b;
    const vxlotp_eh *top = vxlotp_ehs_top(vec->estack_vxlodl_vec);
    const sb4 shift = top == nullptr ? 0 : key_shift(pc, vec->estack_vxlodl_vec, top);
    // Never more than the table's width, even of a chunk the callers failed to check. A key of
    // a coarser chunk reads at the table's exponent; one past its bytes (which the checks keep
    // out) reads as the minimum, which no key holds.
    if (shift > 0) {
      if (!vxlmdlqt_put_decimal_shifted(out, pc->bytes, src, b, shift, false)) {
        const sb8 lowest = INT64_MIN >> (64 - 8 * std::min<ub4>(pc->bytes, 8));
        memcpy(out, &lowest, std::min<ub4>(pc->bytes, 8));
      }
    } else {
      vxlmdlqt_widen_value(out, pc->bytes, src, b, vxlmdlqt_widen_kind_of(pc->type, pc->sign),
                           pc->length_width, vxlmdlqt_stack_part_width(vec->estack_vxlodl_vec));
    }
    out += pc->bytes;
  }
}

sb1 vxlmdlqt_pkey_cmp(const vxlmdlqt_meta_t *meta, const void *l, const void *r) {
  auto *a = static_cast<ub1 *>(const_cast<void *>(l));
  auto *b = static_cast<ub1 *>(const_cast<void *>(r));
  for (ub4 i = 0; i < meta->pkey_ncols_vxlmdlqt_meta; i++) {
    const vxlmdlqt_pkey_col_t *pc = &meta->pkey_cols_vxlmdlqt_meta[i];
    auto c = static_cast<sb1>(pc->k.cmp(a, b));
    if (c != 0) return c;
    a += pc->bytes;
    b += pc->bytes;
  }
  return 0;
}
