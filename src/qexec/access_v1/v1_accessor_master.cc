#include "qexec/access_v1/v1_accessor_master.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/relation_accessor.h"
#include "runtime/serialized.h"

// A window kept until the master goes: see the header on why windows are never freed earlier.
struct vxlmqxrm_retired {
  struct vxlmqxrm_retired *next;
  vxlmdlq_cnkv_t *cnkv;
  ub4 rellock;  // held lists: the core of the relation's reader counts
};

namespace {

void *mem_alloc(vxlmqxrm_t *m, ub8 size, const char *tag) {
  vxlmrtms_t *a = m->mem_vxlmqxrm_t;
  void *p = a->alloc_aligned_vxlmrtms_t(a, static_cast<ub4>(size), 8, tag);
  memset(p, 0, size);
  return p;
}

int refuse(const char *what, unsigned value) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Version-1 accessor master refused: %s (%u)", what,
              value);
  return RT_ERR_BADPARAM;
}

void keep(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk, vxlmdlq_cnkv_t *w) {
  auto *r =
      static_cast<vxlmqxrm_retired *>(mem_alloc(m, sizeof(vxlmqxrm_retired), "rav1:master:window"));
  r->cnkv = w;
  r->next = mtk->retired_vxlmqxrm_tk_t;
  mtk->retired_vxlmqxrm_tk_t = r;
}

// Rows of a fixed-width column that one value buffer holds (values from the front, the NULL
// bitmap of a nullable column from the back).
ub8 rows_per_vbuf(ub4 width_bits, ub4 vb_size, bool nullable) {
  const ub8 b = width_bits / 8;
  return nullable ? 8ull * vb_size / (8 * b + 1) : vb_size / b;
}

// Where a split window's column stands in its value buffers.
struct SplitCursor {
  ub8 per;  // rows per buffer, 0 when the column is not cut
  ub4 buf;
  ub8 used;  // rows (fixed width) or bytes (variable length) of the buffer taken
  ub4 bytes;
  const vxlotp_eh_var *veh;  // variable length: values back to back, none straddling buffers
};

// Bytes of rows [row, row + n) of a variable-length column (a NULL takes none).
ub8 var_bytes(const vxlotp_eh_var *veh, ub4 row, ub8 n) {
  ub8 sum = 0;
  for (ub8 i = 0; i < n; i++) {
    const ub8 len = vxlodl_var_get_len(veh, static_cast<ub4>(row + i));
    if (!vxlodl_var_len_is_null(len)) sum += len;
  }
  return sum;
}

// The cursors of a chunk's columns at its first row; false for a column without rows per buffer.
bool split_cursors(const vxlodl_cnk *cnk, ub4 ncols, std::vector<SplitCursor> &cur) {
  for (ub4 v = 0; v < ncols; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    cur[v] = {0, 0, 0, 0, nullptr};
    const vxlotp_eh *eh = vec != nullptr ? vxlotp_ehs_top(vec->estack_vxlodl_vec) : nullptr;
    if (vec != nullptr) cur[v].veh = vxlotp_ehs_var(vec->estack_vxlodl_vec);
    if (vec != nullptr && eh != nullptr && eh->type_vxlotp_eh != VXLOTP_ETYPE_VAR &&
        vec->estack_vxlodl_vec->width_vxlotp_ehs % 8 == 0)
      cur[v].bytes = vec->estack_vxlodl_vec->width_vxlotp_ehs / 8;
    if (vec == nullptr || eh == nullptr || eh->type_vxlotp_eh == VXLOTP_ETYPE_VAR ||
        vec->estack_vxlodl_vec->width_vxlotp_ehs < 8 ||
        vec->estack_vxlodl_vec->width_vxlotp_ehs % 8 != 0 || vec->nbuf_vxlodl_vec <= 1)
      continue;
    cur[v].bytes = vec->estack_vxlodl_vec->width_vxlotp_ehs / 8;
    cur[v].per = rows_per_vbuf(vec->estack_vxlodl_vec->width_vxlotp_ehs, vec->vb_size_vxlodl_vec,
                               eh->has_nulls_vxlotp_eh);
    if (cur[v].per == 0) return false;
  }
  return true;
}

// A variable-length column: the rows whose values fit the rest of its buffer; a value that does
// not fit starts the next one. *step, from row on, shrinks to the rows that fit. False for a value
// longer than a whole buffer, or rows beyond the buffers.
bool fit_var_columns(const vxlodl_cnk *cnk, ub4 ncols, std::vector<SplitCursor> &cur, ub4 row,
                     ub8 *step) {
  for (ub4 v = 0; v < ncols; v++) {
    if (cur[v].veh == nullptr) continue;
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    for (int pass = 0; pass < 2; pass++) {
      // A column without value buffers (every value empty or NULL) has room for no byte.
      ub8 room = vec->nbuf_vxlodl_vec == 0               ? 0
                 : vec->vb_size_vxlodl_vec > cur[v].used ? vec->vb_size_vxlodl_vec - cur[v].used
                                                         : 0;
      ub8 k = 0;
      for (; k < *step; k++) {
        ub8 len = vxlodl_var_get_len(cur[v].veh, row + static_cast<ub4>(k));
        if (vxlodl_var_len_is_null(len)) len = 0;
        if (len > room) break;
        room -= len;
      }
      if (k > 0) {
        *step = k;
        break;
      }
      if (pass == 1 || cur[v].buf + 1 >= vec->nbuf_vxlodl_vec) {
        // A value longer than a whole buffer, or rows beyond the buffers.
        return false;
      }
      cur[v].buf++;
      cur[v].used = 0;
    }
  }
  return true;
}

// The whole-chunk window cut into windows that never cross a value buffer of a fixed-width
// column: a vector spanning several buffers is not contiguous, and a tile read across the end
// of its first buffer would read the NULL bitmap and beyond. A window that names no chunk is
// not a whole-chunk window and comes back as it is. Null (error logged) for a chunk whose rows
// lie beyond its buffers.
vxlmdlq_cnkv_t *split_window(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk, vxlmdlq_cnkv_t *w, bool *bad) {
  *bad = false;
  const vxlodl_cnk *cnk = w->cnk_vxlmdlq_cnkv;
  const ub4 ncols = w->ncols_vxlmdlq_cnkv;
  bool multi = false;
  for (ub4 v = 0; cnk != nullptr && v < ncols && v < cnk->nvec_vxlodl_cnk; v++) {
    const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
    if (vec != nullptr && vec->nbuf_vxlodl_vec > 1) multi = true;
  }
  if (!multi) return w;
  std::vector<SplitCursor> cur(ncols);
  if (!split_cursors(cnk, ncols, cur)) {
    *bad = true;
    return nullptr;
  }
  vxlmdlq_cnkv_t *head = nullptr, *tail = nullptr;
  const ub4 base =
      w->start_rid_vxlmdlq_cnkv + w->invalid_nrows_vxlmdlq_cnkv;  // lengths are by chunk row
  ub4 done = 0;
  while (done < w->nrows_vxlmdlq_cnkv) {
    ub8 step = w->nrows_vxlmdlq_cnkv - done;
    for (ub4 v = 0; v < ncols; v++)
      if (cur[v].per != 0 && cur[v].per - cur[v].used < step) step = cur[v].per - cur[v].used;
    if (!fit_var_columns(cnk, ncols, cur, base + done, &step)) {
      *bad = true;
      return nullptr;
    }
    vxlmdlq_cnkv_t *n = nullptr;
    if (vxlmdlq_cnkv_create(&n, ncols) != VXLMDLQOK || n == nullptr) {
      *bad = true;
      return nullptr;
    }
    keep(m, mtk, n);
    n->nrows_vxlmdlq_cnkv = static_cast<ub4>(step);
    n->start_rid_vxlmdlq_cnkv = w->start_rid_vxlmdlq_cnkv + done;
    n->enc_vxlmdlq_cnkv = w->enc_vxlmdlq_cnkv;
    n->part_id_vxlmdlq_cnkv = w->part_id_vxlmdlq_cnkv;
    n->cnk_vxlmdlq_cnkv = w->cnk_vxlmdlq_cnkv;
    n->next_vxlmdlq_cnkv = nullptr;
    for (ub4 v = 0; v < ncols; v++) {
      if (cur[v].veh != nullptr) {
        const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
        // Without value buffers the window's values are all empty or NULL: no bytes to point at.
        n->coladdr_vxlmdlq_cnkv[v] =
            vec->nbuf_vxlodl_vec == 0
                ? nullptr
                : static_cast<ub1 *>(vxlodl_vec_get_buf(vec, cur[v].buf)->data_vxlodl_vb) +
                      cur[v].used;
        n->nullbitvec_vxlmdlq_cnkv[v] = nullptr;
        n->nullbitvec_startidx_vxlmdlq_cnkv[v] = 0;
        cur[v].used += var_bytes(cur[v].veh, base + done, step);
        continue;
      }
      if (cur[v].per == 0) {
        // A column held in one buffer: the window starts `done` rows into it.
        n->coladdr_vxlmdlq_cnkv[v] =
            w->coladdr_vxlmdlq_cnkv[v] == nullptr
                ? nullptr
                : w->coladdr_vxlmdlq_cnkv[v] + static_cast<ub8>(done) * cur[v].bytes;
        n->nullbitvec_vxlmdlq_cnkv[v] = w->nullbitvec_vxlmdlq_cnkv[v];
        n->nullbitvec_startidx_vxlmdlq_cnkv[v] = done;
        continue;
      }
      const vxlodl_vec *vec = cnk->vecs_vxlodl_cnk[v];
      if (cur[v].buf >= vec->nbuf_vxlodl_vec) {
        *bad = true;
        return nullptr;
      }
      auto *data = static_cast<ub1 *>(vxlodl_vec_get_buf(vec, cur[v].buf)->data_vxlodl_vb);
      n->coladdr_vxlmdlq_cnkv[v] = data + cur[v].used * cur[v].bytes;
      n->nullbitvec_vxlmdlq_cnkv[v] = data + vec->vb_size_vxlodl_vec;
      n->nullbitvec_startidx_vxlmdlq_cnkv[v] = static_cast<ub4>(cur[v].used);
      cur[v].used += step;
      if (cur[v].used == cur[v].per) {
        cur[v].buf++;
        cur[v].used = 0;
      }
    }
    if (tail == nullptr)
      head = n;
    else
      tail->next_vxlmdlq_cnkv = n;
    tail = n;
    done += static_cast<ub4>(step);
  }
  return head;
}

ub4 notified(vxlmqxrm_tk_t *mtk) {
  ub4 n = 0;
  vxloutl_t *l = &mtk->notify_vxlmqxrm_tk_t;
  for (vxloutl_node_t *x = l->head_vxloutl.next_vxloutl_node; x != &l->head_vxloutl;
       x = x->next_vxloutl_node)
    n++;
  return n;
}

// Keeps a list of a record shared by several accessors out until the master goes. Only lists
// of counted trackers (intermediate relations) are ever given back.
void hold(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk, vxlmdlq_cnkv_t *list) {
  vxlmdlq_tk_t *tk = mtk->tk_vxlmqxrm_tk_t;
  if (tk == nullptr || tk->vxlmdlq_tk_get_next_cnks_RAv1_int != vxlmdlq_tk_get_next_cnks_RAv1_inter)
    return;
  auto *h =
      static_cast<vxlmqxrm_retired *>(mem_alloc(m, sizeof(vxlmqxrm_retired), "rav1:master:held"));
  h->cnkv = list;
  h->rellock = tk->rellock_vxlmdlq_tk;
  h->next = m->held_vxlmqxrm_t;
  m->held_vxlmqxrm_t = h;
}

void notify_all(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk, vxlmdlq_cnkv_t *w) {
  vxloutl_t *l = &mtk->notify_vxlmqxrm_tk_t;
  for (vxloutl_node_t *n = l->head_vxloutl.next_vxloutl_node; n != &l->head_vxloutl;
       n = n->next_vxloutl_node) {
    auto *cn = static_cast<vxlmqxrm_cnk_notify_t *>(vxloutl__object(l, n));
    cn->notify_vxlmqxrm_cnk_notify_t(m, cn->ra_vxlmqxrm_cnk_notify_t, w);
  }
}

void notify_caller(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk, vxlmqxra_t *caller, vxlmdlq_cnkv_t *w) {
  vxloutl_t *l = &mtk->notify_vxlmqxrm_tk_t;
  for (vxloutl_node_t *n = l->head_vxloutl.next_vxloutl_node; n != &l->head_vxloutl;
       n = n->next_vxloutl_node) {
    auto *cn = static_cast<vxlmqxrm_cnk_notify_t *>(vxloutl__object(l, n));
    if (cn->ra_vxlmqxrm_cnk_notify_t == caller) cn->notify_vxlmqxrm_cnk_notify_t(m, caller, w);
  }
}

// The next window of mtk's tracker in mtk->cur_cnkv (null at its end or on a fault, which is
// recorded).
void next_window(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk) {
  mtk->cur_cnkv_vxlmqxrm_tk_t = nullptr;
  if (mtk->tk_vxlmqxrm_tk_t == nullptr) return;
  // A chunk that shows no rows (a chunk of no rows, an update-unit chunk without data) is not
  // the end of the input: the tracker is asked again until it answers other than VXLMDLQOK.
  for (;;) {
    // The previous list is handed back through the call (intermediate relations count
    // readers). A call that fails before the hand-back leaves the list as it was: it stays out,
    // to be given back when the tracker is dropped. A new list, even one cut short by a fault,
    // is kept so that its windows are freed and its chunks given back.
    vxlmdlq_cnkv_t *prev = mtk->raw_vxlmqxrm_tk_t;
    if (prev != nullptr && notified(mtk) > 1) {
      // Another accessor of this record may still be reading the list.
      hold(m, mtk, prev);
      mtk->raw_vxlmqxrm_tk_t = nullptr;
      prev = nullptr;
    }
    vxlmdlq_cnkv_t *raw = prev;
    int rc = vxlmdlq_tk_get_next_cnk(mtk->tk_vxlmqxrm_tk_t, &raw);
    if (raw != prev) {
      for (vxlmdlq_cnkv_t *w = raw; w != nullptr; w = w->next_vxlmdlq_cnkv) keep(m, mtk, w);
      mtk->raw_vxlmqxrm_tk_t = raw;
    }
    if (rc != VXLMDLQOK && rc != VXLMDLQEOC && rc != VXLMDLQEOP && rc != VXLMDLQEOR) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Version-1 accessor master: a tracker failed (%d)", rc);
      vxlmqxrm_set_error(m, RT_ERR_LOOK_AT_LOG);
      return;
    }
    // One chunk was asked for: a list of one window of no rows shows none.
    if (raw == nullptr || (raw->nrows_vxlmdlq_cnkv == 0 && raw->next_vxlmdlq_cnkv == nullptr)) {
      if (rc == VXLMDLQOK) continue;
      return;
    }
    // A transaction table's list holds the windows of the visible versions of one chunk,
    // already cut at every value buffer; they name no chunk, and split_window leaves them be.
    bool bad = false;
    vxlmdlq_cnkv_t *w = split_window(m, mtk, raw, &bad);
    if (bad) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Version-1 accessor master: a chunk's rows lie beyond its value buffers");
      vxlmqxrm_set_error(m, RT_ERR_LOOK_AT_LOG);
      return;
    }
    mtk->cur_cnkv_vxlmqxrm_tk_t = w;
    return;
  }
}

// Serialized on the relation's owner core, where reader counts change: one reader fewer for
// every chunk of the list (consecutive windows of one chunk count once).
void *give_back_sync(void *list) {
  const vxlodl_cnk *last = nullptr;
  for (auto *w = static_cast<vxlmdlq_cnkv_t *>(list); w != nullptr; w = w->next_vxlmdlq_cnkv) {
    if (w->cnk_vxlmdlq_cnkv != last) vxlmqxrm2_release_cnk(w->cnk_vxlmdlq_cnkv);
    last = w->cnk_vxlmdlq_cnkv;
  }
  return nullptr;
}

// Reads an owned tracker to its end, handing every list straight back: the chunks this reader
// leaves untaken are counted down like those it read.
void free_windows(vxlmdlq_tk_t *tk, vxlmdlq_cnkv_t *w) {
  while (w != nullptr) {
    vxlmdlq_cnkv_t *next = w->next_vxlmdlq_cnkv;
    vxlmdlq_tk_destroy_cnkv(tk, w);
    w = next;
  }
}

void drain_tk(vxlmdlq_tk_t *tk) {
  vxlmdlq_cnkv_t *list = nullptr;
  for (;;) {
    vxlmdlq_cnkv_t *old = list;
    const int rc = vxlmdlq_tk_get_next_cnks(tk, &list, 64);
    if (old != nullptr && list == old) {
      // The request failed before it took the list back.
      vxlmrtc_serialized(tk->rellock_vxlmdlq_tk, give_back_sync, old);
      free_windows(tk, old);
      list = nullptr;
    } else {
      free_windows(tk, old);
    }
    if (rc == VXLMDLQOK && list != nullptr) continue;
    if (list != nullptr) {
      vxlmrtc_serialized(tk->rellock_vxlmdlq_tk, give_back_sync, list);
      free_windows(tk, list);
    }
    if (rc != VXLMDLQOK && rc != VXLMDLQEOC && rc != VXLMDLQEOP && rc != VXLMDLQEOR)
      vxlglog_log(
          VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
          "Version-1 accessor master: the rest of an input left early cannot be given back (%d)",
          rc);
    return;
  }
}

// Leaves mtk's tracker. The tracker takes a list back only with the next request, so the list
// still out (the last one of a partition the reader did not read past, of a partition
// skipped for all inputs, or of an input left when the task ends) is given back here;
// otherwise its chunks would keep this reader's count until the relation is dropped. Only
// trackers whose next request would hand the list back (intermediate relations) get it back
// here: a transaction table's windows show data chunks that no reader counts.
void drop_tk(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk) {
  vxlmdlq_tk_t *tk = mtk->tk_vxlmqxrm_tk_t;
  const bool counted =
      tk != nullptr && tk->vxlmdlq_tk_get_next_cnks_RAv1_int == vxlmdlq_tk_get_next_cnks_RAv1_inter;
  if (counted && mtk->raw_vxlmqxrm_tk_t != nullptr) {
    if (notified(mtk) > 1)
      hold(m, mtk, mtk->raw_vxlmqxrm_tk_t);
    else
      vxlmrtc_serialized(tk->rellock_vxlmdlq_tk, give_back_sync, mtk->raw_vxlmqxrm_tk_t);
  }
  mtk->raw_vxlmqxrm_tk_t = nullptr;
  if (counted && mtk->tk_local_vxlmqxrm_tk_t &&
      (mtk->part_tk_vxlmqxrm_tk_t || m->cor_vxlmqxrm_t == VXLMQXRM_COR_CHUNK))
    drain_tk(tk);
  mtk->part_tk_vxlmqxrm_tk_t = FALSE;
  if (mtk->tk_vxlmqxrm_tk_t != nullptr && mtk->tk_local_vxlmqxrm_tk_t)
    vxlmdlq_destroy_tk(mtk->tk_vxlmqxrm_tk_t);
  mtk->tk_vxlmqxrm_tk_t = nullptr;
}

template <typename F>
void each_tk(vxlmqxrm_t *m, F f) {
  vxloutl_t *l = &m->tkms_vxlmqxrm_t;
  for (vxloutl_node_t *n = l->head_vxloutl.next_vxloutl_node; n != &l->head_vxloutl;
       n = n->next_vxloutl_node)
    f(static_cast<vxlmqxrm_tk_t *>(vxloutl__object(l, n)));
}

template <typename F>
void each_ra(vxlmqxrm_t *m, F f) {
  vxloutl_t *l = &m->ras_vxlmqxrm_t;
  for (vxloutl_node_t *n = l->head_vxloutl.next_vxloutl_node; n != &l->head_vxloutl;
       n = n->next_vxloutl_node)
    f(static_cast<vxlmqxra_t *>(vxloutl__object(l, n)));
}

void finish(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk) {
  each_tk(m, [m](vxlmqxrm_tk_t *t) {
    t->is_done_vxlmqxrm_tk_t = TRUE;
    drop_tk(m, t);
    t->cur_cnkv_vxlmqxrm_tk_t = nullptr;
  });
  notify_all(m, mtk, nullptr);
}

}  // namespace

// ---- Creation ----

int vxlmqxrm_create(vxlmqxrm_t **master, vxlmrtms_t *scratch_alloc, ub4 iterations,
                    vxloqc_tasksched_t access_type, vxlmqxrm_cor_t cor) {
  *master = nullptr;
  if (scratch_alloc == nullptr) return refuse("no scratch allocator", 0);
  if (cor != VXLMQXRM_COR_CHUNK && cor != VXLMQXRM_COR_PART)
    return refuse("input granularity", cor);
  if (access_type != VXLOQC_TASKSCHED_INTERLEAVED && access_type != VXLOQC_TASKSCHED_PHASES)
    return refuse("task scheduling", access_type);
  auto *m = static_cast<vxlmqxrm_t *>(vxlmrtm_malloc(sizeof(vxlmqxrm_t)));
  if (m == nullptr) return RT_ERR_MEM;
  memset(m, 0, sizeof(*m));
  vxloutl_create(&m->ras_vxlmqxrm_t, sizeof(vxlmqxra_t), offsetof(vxlmqxra_t, list_vxlmqxra_t));
  vxloutl_create(&m->tkms_vxlmqxrm_t, sizeof(vxlmqxrm_tk_t),
                 offsetof(vxlmqxrm_tk_t, list_vxlmqxrm_tk_t));
  m->current_vxlmqxrm_t = nullptr;
  m->event_offset_vxlmqxrm_t = 0;
  m->allocator_vxlmqxrm_t = scratch_alloc;
  if (vxlmqxra2_create_allocator(&m->mem_vxlmqxrm_t, VXLMQXRA_ALLOCATOR_UNIT) != RT_OK) {
    vxlmrtm_free(m);
    return RT_ERR_MEM;
  }
  m->iterations_vxlmqxrm_t = iterations;
  m->current_phase_vxlmqxrm_t = 0;
  m->access_type_vxlmqxrm_t = access_type;
  m->cor_vxlmqxrm_t = cor;
  m->cur_pid_vxlmqxrm_t = 0;
  m->task_vxlmqxrm_t = nullptr;
  vxlmqxrm_plat_create(m);
  m->start_vxlmqxrm_t = vxlmqxrm_starter;
  m->input_vxlmqxrm_t = cor == VXLMQXRM_COR_CHUNK ? vxlmqxrm_input_chunk : vxlmqxrm_input_part;
  m->config_mem_transfer_vxlmqxrm_t = vxlmqxrm_config_mem_transfer_func;
  m->error_vxlmqxrm_t = RT_OK;
  m->lead_vxlmqxrm_t = nullptr;
  m->held_vxlmqxrm_t = nullptr;
  *master = m;
  return RT_OK;
}

void vxlmqxrm_destroy(vxlmqxrm_t *m) {
  if (m == nullptr) return;
  while (vxloutl_head(&m->ras_vxlmqxrm_t) != nullptr)
    vxloutl_remove(&m->ras_vxlmqxrm_t, vxloutl_head(&m->ras_vxlmqxrm_t));
  each_tk(m, [m](vxlmqxrm_tk_t *t) { drop_tk(m, t); });
  // Lists of shared records: every accessor of the record is gone now.
  for (vxlmqxrm_retired *h = m->held_vxlmqxrm_t; h != nullptr; h = h->next)
    vxlmrtc_serialized(h->rellock, give_back_sync, h->cnkv);
  m->held_vxlmqxrm_t = nullptr;
  while (auto *t = static_cast<vxlmqxrm_tk_t *>(vxloutl_head(&m->tkms_vxlmqxrm_t))) {
    vxloutl_remove(&m->tkms_vxlmqxrm_t, t);
    if (t->ptk_vxlmqxrm_tk_t != nullptr && t->ptk_local_vxlmqxrm_tk_t)
      vxlmdlq_destroy_ptk(t->ptk_vxlmqxrm_tk_t);
    for (vxlmqxrm_retired *r = t->retired_vxlmqxrm_tk_t; r != nullptr; r = r->next)
      vxlmrtm_free(r->cnkv);
  }
  vxlmrtms_ub_destroy(reinterpret_cast<vxlmrtms_ub_t *>(m->mem_vxlmqxrm_t));
  vxlmqxrm_plat_destroy(m);
  vxlmrtm_free(m);
}

int vxlmqxrm_tk_create(vxlmqxrm_tk_t **mtk, vxlmqxrm_t *m, vxlmdlq_tkm_t *tkm, vxlmdlq_ptk_t *ptk,
                       vxlmdlq_tk_t *tk, boolean replicated) {
  *mtk = nullptr;
  boolean ptk_local = FALSE;
  if (ptk == nullptr) {
    if (tkm == nullptr || vxlmdlq_tkm_create_ptk(tkm, &ptk) != VXLMDLQOK || ptk == nullptr) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Version-1 accessor master: no partition tracker for an input");
      return RT_ERR_MEM;
    }
    ptk_local = TRUE;
  }
  auto *t = static_cast<vxlmqxrm_tk_t *>(mem_alloc(m, sizeof(vxlmqxrm_tk_t), "rav1:master:tk"));
  t->tkm_vxlmqxrm_tk_t = tkm;
  t->ptk_vxlmqxrm_tk_t = ptk;
  t->tk_vxlmqxrm_tk_t = tk;
  t->cur_cnkv_vxlmqxrm_tk_t = nullptr;
  vxloutl_create(&t->notify_vxlmqxrm_tk_t, sizeof(vxlmqxrm_cnk_notify_t),
                 offsetof(vxlmqxrm_cnk_notify_t, list_vxlmqxrm_cnk_notify_t));
  t->is_first_vxlmqxrm_tk_t = TRUE;
  t->is_done_vxlmqxrm_tk_t = FALSE;
  t->is_overflow_style_vxlmqxrm_tk_t = FALSE;
  t->tk_local_vxlmqxrm_tk_t = replicated;
  t->ptk_local_vxlmqxrm_tk_t = ptk_local;
  t->retired_vxlmqxrm_tk_t = nullptr;
  t->raw_vxlmqxrm_tk_t = nullptr;
  t->part_tk_vxlmqxrm_tk_t = FALSE;
  t->whole_vxlmqxrm_tk_t = replicated;
  vxloutl_insert_tail(&m->tkms_vxlmqxrm_t, t);
  *mtk = t;
  return RT_OK;
}

void vxlmqxrm_cnk_notify_create(vxlmqxrm_t *m, vxlmqxrm_cnk_notify_t **cn, vxlmqxrm_tk_t *mtk,
                                vxlmqxra_t *ra, vxlmqxrm_cnk_notify_fp notify) {
  auto *c = static_cast<vxlmqxrm_cnk_notify_t *>(
      mem_alloc(m, sizeof(vxlmqxrm_cnk_notify_t), "rav1:master:notify"));
  c->notify_vxlmqxrm_cnk_notify_t = notify;
  c->ra_vxlmqxrm_cnk_notify_t = ra;
  vxloutl_insert_tail(&mtk->notify_vxlmqxrm_tk_t, c);
  ra->mtk_vxlmqxra_t = mtk;
  if (cn != nullptr) *cn = c;
}

void vxlmqxrm_set_pid(vxlmqxrm_t *m, vxlocot_pid_t pid) {
  m->cur_pid_vxlmqxrm_t = pid;
  each_ra(m, [pid](vxlmqxra_t *ra) { ra->cur_pid_vxlmqxra_t = pid; });
}

vxlmqxra_event_t vxlmqxrm_get_next_event(vxlmqxrm_t *m) {
  return ++m->event_offset_vxlmqxrm_t;
}

int vxlmqxra_check_tile_buffers(vxlmqxra_t *ra) {
  const ub4 nc = ra->n_cols_vxlmqxra_t, nb = ra->n_buffers_vxlmqxra_t;
  ub8 row_bits = 0;
  for (ub4 j = 0; j < nc; j++)
    row_bits += vxlmqxra_get_column(ra, j)->max_col_bits_vxlmqxra_column_t;
  int rc = vxlmqxra_check_gather_widths(ra);
  if (rc == RT_OK) rc = vxlmqxra_check_sizes(ra->n_rows_vxlmqxra_t, nb, row_bits);
  if (rc == RT_OK)
    rc = vxlmqxra_scratch_check(ra->master_vxlmqxra_t->allocator_vxlmqxrm_t, ra->n_rows_vxlmqxra_t,
                                nb, row_bits, nc);
  return rc;
}

int vxlmqxra_init(vxlmqxra_t *ra, vxlmqxrm_t *master, ub4 n_rows, ub2 n_buffers, ub1 phase,
                  vxlmdlq_tk_t *tracker, vxlmqxra_destroy_fp destroy,
                  vxlmqxra_get_in_tiles_fp get_in_tiles, vxlmqxra_get_out_tiles_fp get_out_tiles,
                  vxlmqxra_commit_in_fp commit_in, vxlmqxra_commit_out_fp commit_out,
                  vxlmqxra_start_fp start, vxlmqxra_config_mem_transfer_fp config_mem_transfer,
                  vxlmqxra_get_max_part_rows_fp get_max_part_rows) {
  // Every field not set below starts at zero (no columns, buffers, window or extensions).
  memset(ra, 0, sizeof(*ra));
  const int rc = vxlmqxra2_create_allocator(&ra->allocator_vxlmqxra_t, VXLMQXRA_ALLOCATOR_UNIT);
  if (rc != RT_OK) return rc;
  ra->type_vxlmqxra_t = VXLMQXRA_TYPE_INVALID;
  ra->master_vxlmqxra_t = master;
  ra->n_rows_vxlmqxra_t = n_rows;
  ra->n_buffers_vxlmqxra_t = n_buffers;
  ra->phase_vxlmqxra_t = phase;
  ra->tracker_vxlmqxra_t = tracker;
  ra->events_vxlmqxra_t =
      static_cast<vxlmqxra_event_t *>(ra->allocator_vxlmqxra_t->alloc_aligned_vxlmrtms_t(
          ra->allocator_vxlmqxra_t, n_buffers, 8, "rav1:events"));
  vxloutl_create(&ra->keys_ext_vxlmqxra_t.cols, sizeof(vxlmqxra_column_t),
                 offsetof(vxlmqxra_column_t, list_vxlmqxra_column_t));
  vxloutl_create(&ra->columns_vxlmqxra_t, sizeof(vxlmqxra_column_t),
                 offsetof(vxlmqxra_column_t, list_vxlmqxra_column_t));
  ra->destroy_vxlmqxra_t = destroy;
  ra->get_in_tiles_vxlmqxra_t = get_in_tiles;
  ra->get_out_tiles_vxlmqxra_t = get_out_tiles;
  ra->commit_in_vxlmqxra_t = commit_in;
  ra->commit_out_vxlmqxra_t = commit_out;
  ra->get_all_out_part_vxlmqxra_t = vxlmqxra_get_all_out_part_not_implemented;
  ra->start_vxlmqxra_t = start;
  ra->conf_mem_trans_vxlmqxra_t = config_mem_transfer;
  ra->get_max_part_rows_vxlmqxra_t = get_max_part_rows;
  vxloutl_insert_tail(&master->ras_vxlmqxrm_t, ra);
  for (ub4 i = 0; i < n_buffers; i++) ra->events_vxlmqxra_t[i] = vxlmqxrm_get_next_event(master);
  return RT_OK;
}

void vxlmqxra_cleanup(vxlmqxra_t *ra) {
  vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "RA ptr=[%p] has processed %u rows",
              static_cast<void *>(ra), ra->prows_vxlmqxra_t);
  vxlmrtms_ub_destroy(reinterpret_cast<vxlmrtms_ub_t *>(ra->allocator_vxlmqxra_t));
  ra->allocator_vxlmqxra_t = nullptr;
  vxloutl_remove(&ra->master_vxlmqxra_t->ras_vxlmqxrm_t, ra);
  vxloutl_destroy(&ra->columns_vxlmqxra_t);
}

void vxlmqxrm_set_error(vxlmqxrm_t *m, int error) {
  if (m != nullptr && m->error_vxlmqxrm_t == RT_OK) m->error_vxlmqxrm_t = error;
}
int vxlmqxrm_get_error(const vxlmqxrm_t *m) {
  return m->error_vxlmqxrm_t;
}

// ---- Phases ----

namespace {

void configure(vxlmqxra_t *ra, vxlmqxra_bid_t bid, vxlmqxra_t **first_read,
               vxlmqxra_t **first_write) {
  if (ra->conf_mem_trans_vxlmqxra_t(ra, bid, VXLMQXRA_ACCESS_PATH_READ) && *first_read == nullptr)
    *first_read = ra;
  const ub1 w = ra->conf_mem_trans_vxlmqxra_t(ra, bid, VXLMQXRA_ACCESS_PATH_WRITE);
  const ub1 s = ra->conf_mem_trans_vxlmqxra_t(ra, bid, VXLMQXRA_ACCESS_PATH_SWAP);
  if ((w || s) && *first_write == nullptr) *first_write = ra;
}

}  // namespace

int vxlmqxrm_starter(vxlmqxrm_t *m) {
  const ub1 phase = m->current_phase_vxlmqxrm_t;
  int rc = RT_OK;
  each_ra(m, [&](vxlmqxra_t *ra) {
    if (rc == RT_OK && ra->phase_vxlmqxra_t == phase) rc = ra->start_vxlmqxra_t(ra);
  });
  if (rc != RT_OK) return rc;
  vxlmqxrm_plat_config_mem_transfer_started(m);
  vxlmqxra_t *first_read = nullptr, *first_write = nullptr;
  each_ra(m, [&](vxlmqxra_t *ra) {
    if (ra->phase_vxlmqxra_t != phase) return;
    for (ub4 i = 0; i < ra->n_buffers_vxlmqxra_t; i++)
      configure(ra, static_cast<vxlmqxra_bid_t>(i), &first_read, &first_write);
  });
  vxlmqxrm_plat_config_mem_transfer(m, first_read, first_write);
  m->current_phase_vxlmqxrm_t++;
  return RT_OK;
}

void vxlmqxrm_config_mem_transfer_func(vxlmqxrm_t *m, sb4 phase) {
  vxlmqxrm_plat_config_mem_transfer_started(m);
  vxlmqxra_t *first_read = nullptr, *first_write = nullptr;
  bool any = false;
  each_ra(m, [&](vxlmqxra_t *ra) {
    const bool sel = phase >= 0 ? ra->phase_vxlmqxra_t == phase
                                : ra->need_config_mem_transfer_vxlmqxra_t != FALSE;
    if (!sel) return;
    any = true;
    const ub4 nb = ra->n_buffers_vxlmqxra_t;
    for (ub4 i = 0; i < nb; i++)
      configure(ra, static_cast<vxlmqxra_bid_t>((ra->current_buffer_vxlmqxra_t + i) % nb),
                &first_read, &first_write);
  });
  if (any) vxlmqxrm_plat_config_mem_transfer(m, first_read, first_write);
}

// ---- Inputs ----

boolean vxlmqxrm_input_chunk(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk, vxlmqxra_t *caller) {
  next_window(m, mtk);
  if (mtk->cur_cnkv_vxlmqxrm_tk_t != nullptr)
    notify_all(m, mtk, mtk->cur_cnkv_vxlmqxrm_tk_t);
  else
    notify_caller(m, mtk, caller, nullptr);
  return FALSE;
}

boolean vxlmqxrm_input_part(vxlmqxrm_t *m, vxlmqxrm_tk_t *mtk, vxlmqxra_t *caller) {
  if (mtk->is_done_vxlmqxrm_tk_t) {
    if (mtk->tk_vxlmqxrm_tk_t != nullptr) {
      vxlmqxrm_input_chunk(m, mtk, caller);
      return FALSE;
    }
    if (!mtk->is_overflow_style_vxlmqxrm_tk_t) {
      finish(m, mtk);
      return FALSE;
    }
  } else if (mtk->tk_vxlmqxrm_tk_t != nullptr && !mtk->is_first_vxlmqxrm_tk_t) {
    vxlmqxrm_input_chunk(m, mtk, caller);
    if (mtk->cur_cnkv_vxlmqxrm_tk_t != nullptr) return FALSE;
    // A tracker fault ends the input rather than reading as a partition boundary.
    if (vxlmqxrm_get_error(m) != RT_OK) {
      finish(m, mtk);
      return FALSE;
    }
    drop_tk(m, mtk);
    return TRUE;
  }
  if (mtk->is_first_vxlmqxrm_tk_t) {
    mtk->is_first_vxlmqxrm_tk_t = FALSE;
    if (mtk->cur_cnkv_vxlmqxrm_tk_t != nullptr) return FALSE;
  }
  // Only the leading input walks its partition tracker; another one waits at its partition's
  // end (a boundary without a window) until the leader positions it on the next partition.
  if (m->lead_vxlmqxrm_t != nullptr && m->lead_vxlmqxrm_t != mtk) return TRUE;
  m->lead_vxlmqxrm_t = mtk;
  for (;;) {
    drop_tk(m, mtk);
    vxlmdlq_tk_t *tk = nullptr;
    const int rc = vxlmdlq_ptk_create_next_tk(mtk->ptk_vxlmqxrm_tk_t, &tk);
    if (rc != VXLMDLQOK || tk == nullptr) {
      if (rc != VXLMDLQOK && rc != VXLMDLQEOR && rc != VXLMDLQEOP) {
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Version-1 accessor master: the next partition of an input cannot be had (%d)",
                    rc);
        vxlmqxrm_set_error(m, RT_ERR_LOOK_AT_LOG);
      }
      finish(m, mtk);
      return FALSE;
    }
    mtk->tk_vxlmqxrm_tk_t = tk;
    mtk->tk_local_vxlmqxrm_tk_t = TRUE;
    mtk->part_tk_vxlmqxrm_tk_t = TRUE;
    // Only the caller hears of this window until every input stands on its partition.
    next_window(m, mtk);
    if (vxlmqxrm_get_error(m) != RT_OK) {
      finish(m, mtk);
      return FALSE;
    }
    // A partition whose first window is empty (or that has none) is skipped.
    if (mtk->cur_cnkv_vxlmqxrm_tk_t == nullptr) continue;
    const vxlocot_pid_t pid = mtk->cur_cnkv_vxlmqxrm_tk_t->part_id_vxlmdlq_cnkv;
    ub4 all = 0, found = 0;
    bool failed = false;
    each_tk(m, [&](vxlmqxrm_tk_t *t) {
      if (t == mtk || failed) return;
      drop_tk(m, t);
      t->cur_cnkv_vxlmqxrm_tk_t = nullptr;
      all++;
      vxlmdlq_tk_t *other = nullptr;
      const int prc = vxlmdlq_tkm_create_part_tk(t->tkm_vxlmqxrm_tk_t, pid, &other);
      if (prc == VXLMDLQOK && other != nullptr) {
        t->tk_vxlmqxrm_tk_t = other;
        t->tk_local_vxlmqxrm_tk_t = TRUE;
        t->part_tk_vxlmqxrm_tk_t = TRUE;
        // A partition with no window in this input (a transaction table's partition with no
        // row its snapshot sees) holds no rows here, as a missing one does, and is skipped for
        // every input alike: an input fed per partition in step with another (a bloom filter's
        // ring beside its probe rows) would otherwise fall one partition behind.
        next_window(m, t);
        if (vxlmqxrm_get_error(m) != RT_OK) {
          failed = true;
          return;
        }
        if (t->cur_cnkv_vxlmqxrm_tk_t != nullptr) found++;
      } else if (prc != VXLMDLQOK && prc != VXLMDLQERROBJNOTFOUND) {
        // A fault is not a missing partition: skipping it would silently drop its rows.
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Version-1 accessor master: partition %llu of an input cannot be read (%d)",
                    static_cast<unsigned long long>(pid), prc);
        vxlmqxrm_set_error(m, RT_ERR_LOOK_AT_LOG);
        failed = true;
      }
    });
    if (failed) {
      finish(m, mtk);
      return FALSE;
    }
    if (found < all) {
      each_tk(m, [&](vxlmqxrm_tk_t *t) {
        if (t == mtk) return;
        drop_tk(m, t);
        t->cur_cnkv_vxlmqxrm_tk_t = nullptr;
      });
      continue;
    }
    notify_all(m, mtk, mtk->cur_cnkv_vxlmqxrm_tk_t);
    vxlmqxrm_set_pid(m, pid);
    // Every other input stands on its partition's first window already.
    each_tk(m, [&](vxlmqxrm_tk_t *t) {
      if (t == mtk) return;
      t->is_first_vxlmqxrm_tk_t = FALSE;
      notify_all(m, t, t->cur_cnkv_vxlmqxrm_tk_t);
    });
    return FALSE;
  }
}
