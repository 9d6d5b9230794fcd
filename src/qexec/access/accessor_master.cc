#include "qexec/access/accessor_master.h"

#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/access/read_accessor.h"
#include "qexec/access/write_accessor.h"
#include "runtime/bootstrap.h"
#include "runtime/panic.h"

namespace {

// Chunks of loaded tables are not counted: they carry this reference count.
constexpr ub2 kNotCounted = 0xFFFF;

template <typename T>
T *alloc_zeroed(vxlmrtms_t *a, ub8 n, const char *tag) {
  auto *p = reinterpret_cast<T *>(vxlmqxra2_alloc(a, sizeof(T) * (n == 0 ? 1 : n), tag));
  memset(p, 0, sizeof(T) * (n == 0 ? 1 : n));
  return p;
}

int refuse(const char *why) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Accessor master refused: %s", why);
  return RT_ERR_BADPARAM;
}

}  // namespace

// ---- Creation ----

int vxlmqxrm2_create(vxlmqxrm2_t **master, vxlmrtms_t *dmem_allocator, ub4 max_read_ras,
                     ub4 max_write_ras, ub4 max_dmem_read_ras, ub4 max_dmem_write_ras,
                     vxlmqxrm2_cor_t cor, vxlmrtms_t *allocator) {
  *master = nullptr;
  if (max_read_ras > VXLMQXRM2_MAX_READ_RAS || max_write_ras > VXLMQXRM2_MAX_WRITE_RAS ||
      max_dmem_read_ras > VXLMQXRM2_MAX_DMEM_READ_RAS ||
      max_dmem_write_ras > VXLMQXRM2_MAX_DMEM_WRITE_RAS)
    return refuse("more accessors than a task holds");
  if (cor != VXLMQXRM2_COR_CNKV && cor != VXLMQXRM2_COR_PART && cor != VXLMQXRM2_COR_REL)
    return refuse("unknown input granularity");
  if (dmem_allocator == nullptr || allocator == nullptr) return refuse("no allocator");
  vxlmdl_part *empty = nullptr;
  if (vxlmdl_part_create(&empty, VXLMQXRM2_PID_NONE) != OK_VXLOCOT_RET || empty == nullptr)
    return RT_ERR_MEM;
  auto *m = alloc_zeroed<vxlmqxrm2_t>(allocator, 1, "rav2:master");
  m->allocator_vxlmqxrm2 = allocator;
  m->scratch_alloc_vxlmqxrm2 = dmem_allocator;
  m->event_watermark_vxlmqxrm2 = 0;
  m->event_max_vxlmqxrm2 = VXLMQXRM2_EVENT_MAX;
  m->max_read_ras_vxlmqxrm2 = max_read_ras;
  m->read_ras_vxlmqxrm2 =
      alloc_zeroed<vxlmqxra2_t *>(allocator, max_read_ras, "rav2:master:read_ras");
  m->max_dmem_read_ras_vxlmqxrm2 = max_dmem_read_ras;
  m->dmem_read_ras_vxlmqxrm2 =
      alloc_zeroed<vxlmqxra2_t *>(allocator, max_dmem_read_ras, "rav2:master:dmem_read_ras");
  m->max_dmem_write_ras_vxlmqxrm2 = max_dmem_write_ras;
  m->dmem_write_ras_vxlmqxrm2 =
      alloc_zeroed<vxlmqxra2_t *>(allocator, max_dmem_write_ras, "rav2:master:dmem_write_ras");
  m->max_write_ras_vxlmqxrm2 = max_write_ras;
  m->write_ras_vxlmqxrm2 =
      alloc_zeroed<vxlmqxra2_t *>(allocator, max_write_ras, "rav2:master:write_ras");
  m->read_progress_vxlmqxrm2 = alloc_zeroed<vxlmqxrm2_read_progress_t *>(
      allocator, max_read_ras, "rav2:master:read_progress");
  m->read_cor_vxlmqxrm2 = cor;
  m->current_pid_vxlmqxrm2 = m->base_pid_vxlmqxrm2 = VXLMQXRM2_PID_NONE;
  m->empty_part_vxlmqxrm2 = empty;
  m->error_vxlmqxrm2 = RT_OK;
  *master = m;
  return RT_OK;
}

void vxlmqxrm2_destroy(vxlmqxrm2_t *m) {
  if (m == nullptr) return;
  for (ub4 i = 0; i < m->n_read_progress_vxlmqxrm2; i++) {
    vxlmqxrm2_read_progress_t *p = m->read_progress_vxlmqxrm2[i];
    vxlmdlq_cnkv_destroy(p->cur_cnkv_vxlmqxrm2_read_progress);
    vxlmdlq_cnk_iter_destroy(p->iter_vxlmqxrm2_read_progress);
    if (p->replicated_vxlmqxrm2_read_progress) {
      if (p->has_linked_ovflw_rel && p->cur_tk_vxlmqxrm2_read_progress != nullptr &&
          p->cur_ptk_vxlmqxrm2_read_progress != nullptr) {
        vxlmdlq_destroy_overflow_ptk(
            reinterpret_cast<vxlmdlq_plat_ptk *>(p->cur_ptk_vxlmqxrm2_read_progress));
        vxlmdlq_destroy_overflow_rel_tk(p->cur_tk_vxlmqxrm2_read_progress);
      } else {
        if (p->cur_ptk_vxlmqxrm2_read_progress != nullptr)
          vxlmdlq_destroy_ptk(p->cur_ptk_vxlmqxrm2_read_progress);
        if (p->cur_tk_vxlmqxrm2_read_progress != nullptr)
          vxlmdlq_destroy_tk(p->cur_tk_vxlmqxrm2_read_progress);
      }
    }
  }
  if (m->cleanup_spill_part_vxlmqxrm2 != nullptr)
    vxlmdl_part_destroy(m->cleanup_spill_part_vxlmqxrm2);
  if (m->spill_part_vxlmqxrm2 != nullptr) vxlmdl_part_destroy(m->spill_part_vxlmqxrm2);
  vxlmdl_part_destroy(m->empty_part_vxlmqxrm2);
}

// ---- Accessors ----

int vxlmqxrm2_add_read_ra(vxlmqxrm2_t *m, vxlmqxra2_t *ra, vxlmdlq_tkm_t *tkm, vxlmdlq_tk_t *tk,
                          vxlmdlq_ptk_t *ptk, boolean replicated, boolean has_linked_overflow_rel,
                          vxlmrtms_t *allocator) {
  if (ra == nullptr || ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ)
    return refuse("not a READ accessor");
  if (m->n_read_ras_vxlmqxrm2 >= m->max_read_ras_vxlmqxrm2) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Accessor master refused: more than %u READ accessors", m->max_read_ras_vxlmqxrm2);
    return RT_ERR_LISTFULL;
  }
  vxlmqxra2_read_t *r = vxlmqxra2_as_read(ra);
  const bool from_tk =
      tk != nullptr && (m->read_cor_vxlmqxrm2 != VXLMQXRM2_COR_PART || ptk == nullptr);
  if (!from_tk && ptk == nullptr) return refuse("READ accessor without a tracker");
  if (m->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_CNKV) {
    for (ub4 i = 0; i < m->n_read_progress_vxlmqxrm2; i++) {
      if (m->read_progress_vxlmqxrm2[i]->oid_vxlmqxrm2_read_progress != r->oid_vxlmqxra2_read)
        continue;
      // A second reader of a relation shares the first one's progress (its slots index the
      // iterator's columns, never a reader's: a gathering send reads more columns than the
      // filter before it). The trackers made for a replicated one are not used, and nobody
      // else releases them.
      if (replicated && ptk != nullptr) vxlmdlq_destroy_ptk(ptk);
      if (replicated && tk != nullptr) vxlmdlq_destroy_tk(tk);
      r->master_ctx_vxlmqxra2_read->ra_idx = m->n_read_ras_vxlmqxrm2;
      r->mprogress_vxlmqxra2_read = m->read_progress_vxlmqxrm2[i];
      m->read_ras_vxlmqxrm2[m->n_read_ras_vxlmqxrm2++] = ra;
      return RT_OK;
    }
  }
  vxlmdlq_cnkv_t *cnkv = nullptr;
  vxlmdlq_cnk_iter_t *iter = nullptr;
  int rc = from_tk ? vxlmdlq_tk_create_cnkv(tk, &cnkv) : vxlmdlq_ptk_create_cnkv(ptk, &cnkv);
  if (rc == VXLMDLQOK)
    rc = from_tk ? vxlmdlq_cnk_iter_create(&iter, tk) : vxlmdlq_cnk_iter_create_p(&iter, ptk);
  if (rc != VXLMDLQOK) {
    vxlmdlq_cnkv_destroy(cnkv);
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Accessor master: no chunk window for relation %u (%d)", r->oid_vxlmqxra2_read, rc);
    return RT_ERR_MEM;
  }
  auto *p = alloc_zeroed<vxlmqxrm2_read_progress_t>(allocator, 1, "rav2:rm:read_progress");
  p->info_vxlmqxrm2_read_progress =
      alloc_zeroed<vxlmqxrm2_read_info_t>(allocator, 1, "rav2:rm:read_info");
  p->cur_cnkv_vxlmqxrm2_read_progress = cnkv;
  p->iter_vxlmqxrm2_read_progress = iter;
  p->tkm_vxlmqxrm2_read_progress = tkm;
  p->cur_tk_vxlmqxrm2_read_progress = tk;
  p->cur_ptk_vxlmqxrm2_read_progress = ptk;
  p->replicated_vxlmqxrm2_read_progress = replicated;
  p->has_linked_ovflw_rel = has_linked_overflow_rel;
  p->cur_pid_vxlmqxrm2_read_progress = VXLMQXRM2_PID_NONE;
  p->oid_vxlmqxrm2_read_progress = r->oid_vxlmqxra2_read;
  const ub4 ncols = vxlmdlq_cnk_iter_getnumcols(iter);
  p->ncols_vxlmqxrm2_read_progress = static_cast<vxlocot_colid_t>(ncols);
  p->check_varlen_vxlmqxrm2_read_progress = TRUE;
  auto *vi =
      alloc_zeroed<vxlmqxrm2_read_varlen_info_t>(allocator, 1, "rav2:master_read:varleninfo");
  vi->la_rows_vxlmqxrm2_read_varlen_info = ra->n_rows_vxlmqxra2;
  vi->la_vxlmqxrm2_read_varlen_info =
      alloc_zeroed<ub1 *>(allocator, ncols, "rav2:master_read:varlenla");
  vi->la_buffer_vxlmqxrm2_read_varlen_info =
      alloc_zeroed<ub1 *>(allocator, ncols, "rav2:master_read:varlenlabuf");
  vi->nrows_vxlmqxrm2_read_varlen_info =
      alloc_zeroed<ub4>(allocator, ncols, "rav2:master_read:varlenlabuf");
  p->varleninfo_vxlmqxrm2_read_progress = vi;
  p->prev_cnk_vxlmqxrm2_read_progress = nullptr;
  p->cnkv_size_vxlmqxrm2_read_progress = r->cnkv_size_vxlmqxra2_read;
  r->master_ctx_vxlmqxra2_read->ra_idx = m->n_read_ras_vxlmqxrm2;
  r->mprogress_vxlmqxra2_read = p;
  m->read_progress_vxlmqxrm2[m->n_read_progress_vxlmqxrm2++] = p;
  m->read_ras_vxlmqxrm2[m->n_read_ras_vxlmqxrm2++] = ra;
  return RT_OK;
}

namespace {
int add_to(vxlmqxrm2_t *, vxlmqxra2_t *ra, vxlmqxra2_types_t kind, vxlmqxra2_t **list, ub4 *n,
           ub4 max, const char *name) {
  if (ra == nullptr || ra->type_vxlmqxra2 != kind) return refuse("accessor of the wrong kind");
  if (*n >= max) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Accessor master refused: more than %u %s accessors", max, name);
    return RT_ERR_LISTFULL;
  }
  list[(*n)++] = ra;
  return RT_OK;
}
}  // namespace

int vxlmqxrm2_add_write_ra(vxlmqxrm2_t *m, vxlmqxra2_t *ra) {
  return add_to(m, ra, VXLMQXRA2_TYPES_WRITE, m->write_ras_vxlmqxrm2, &m->n_write_ras_vxlmqxrm2,
                m->max_write_ras_vxlmqxrm2, "WRITE");
}
int vxlmqxrm2_add_dmem_read_ra(vxlmqxrm2_t *m, vxlmqxra2_t *ra, vxlmrtms_t *) {
  return add_to(m, ra, VXLMQXRA2_TYPES_DMEM_READ, m->dmem_read_ras_vxlmqxrm2,
                &m->n_dmem_read_ras_vxlmqxrm2, m->max_dmem_read_ras_vxlmqxrm2, "DMEM_READ");
}
int vxlmqxrm2_add_dmem_write_ra(vxlmqxrm2_t *m, vxlmqxra2_t *ra, vxlmrtms_t *) {
  return add_to(m, ra, VXLMQXRA2_TYPES_DMEM_WRITE, m->dmem_write_ras_vxlmqxrm2,
                &m->n_dmem_write_ras_vxlmqxrm2, m->max_dmem_write_ras_vxlmqxrm2, "DMEM_WRITE");
}

vxlmqxrm2_read_progress_t *vxlmqxrm2_get_progress(vxlmqxrm2_t *, vxlmqxra2_t *ra) {
  return vxlmqxra2_as_read(ra)->mprogress_vxlmqxra2_read;
}

int vxlmqxrm2_start(vxlmqxrm2_t *m) {
  vxlmqxrp2_dms_cleanup();
  int rc = RT_OK;
  for (ub4 i = 0; i < m->n_dmem_write_ras_vxlmqxrm2 && rc == RT_OK; i++)
    rc = vxlmqxra2_write_start(m->dmem_write_ras_vxlmqxrm2[i]);
  for (ub4 i = 0; i < m->n_dmem_read_ras_vxlmqxrm2 && rc == RT_OK; i++)
    rc = vxlmqxra2_dmem_read_start(m->dmem_read_ras_vxlmqxrm2[i]);
  for (ub4 i = 0; i < m->n_write_ras_vxlmqxrm2 && rc == RT_OK; i++)
    rc = vxlmqxra2_write_start(m->write_ras_vxlmqxrm2[i]);
  for (ub4 i = 0; i < m->n_read_ras_vxlmqxrm2 && rc == RT_OK; i++)
    rc = vxlmqxra2_read_start(m->read_ras_vxlmqxrm2[i]);
  m->current_pid_vxlmqxrm2 = m->base_pid_vxlmqxrm2 = VXLMQXRM2_PID_NONE;
  m->is_hwpart_vxlmqxrm2 = FALSE;
  m->spill_part_vxlmqxrm2 = nullptr;
  m->cleanup_spill_part_vxlmqxrm2 = nullptr;
  m->spilled_parts_vxlmqxrm2 = 0;
  return rc;
}

// ---- Moving the inputs ----

namespace {

void set_info(vxlmqxrm2_read_info_t *i, bool eod, bool part, bool cnk) {
  i->flags_set = TRUE;
  i->end_of_data = eod;
  i->part_bound = part;
  i->cnk_bound = cnk;
}

}  // namespace

boolean vxlmqxrm2_get_next_cnkv(vxlmqxrm2_t *m) {
  bool all_ended = true, crossed = false, have_new = false;
  vxlocot_pid_t new_pid = VXLMQXRM2_PID_NONE;
  for (ub4 i = 0; i < m->n_read_progress_vxlmqxrm2; i++) {
    vxlmqxrm2_read_progress_t *p = m->read_progress_vxlmqxrm2[i];
    bool fetched = false;
    const bool ended = !vxlmqxrm2_next_window_fetching(m, p, &fetched);
    bool part = false;
    if (!ended) {
      ub8 pid = 0;
      vxlmdlq_cnk_iter_get_pid(p->iter_vxlmqxrm2_read_progress, &pid);
      if (pid != m->current_pid_vxlmqxrm2) {
        part = m->current_pid_vxlmqxrm2 != VXLMQXRM2_PID_NONE;
        new_pid = pid;
        have_new = true;
      }
      p->cur_pid_vxlmqxrm2_read_progress = pid;
    }
    crossed = crossed || part;
    all_ended = all_ended && ended;
    // Encodings are a chunk's: its operators look at them again when a window starts a chunk
    // (or the data ends), not at every window of one chunk.
    set_info(p->info_vxlmqxrm2_read_progress, ended, part, fetched || ended);
  }
  if (crossed) {
    for (ub4 i = 0; i < m->n_write_ras_vxlmqxrm2; i++)
      vxlmqxra2_write_publish_data(m->write_ras_vxlmqxrm2[i], FALSE);
  }
  if (have_new) m->current_pid_vxlmqxrm2 = m->base_pid_vxlmqxrm2 = new_pid;
  return all_ended ? TRUE : FALSE;
}

boolean vxlmqxrm2_get_next_part(vxlmqxrm2_t *m) {
  if (m->n_read_progress_vxlmqxrm2 == 0) return TRUE;
  vxlmqxrm2_read_progress_t *drv = m->read_progress_vxlmqxrm2[m->n_read_progress_vxlmqxrm2 - 1];
  vxlmqxrm2_read_progress_t *first = m->read_progress_vxlmqxrm2[0];
  vxlmdl_part *part = nullptr;
  vxlocot_pid_t pid = 0;
  // A partition of spilled rows (kept by this core or drawn from the overflow relation) is read
  // as its writer wrote it, never through the input's versions.
  boolean written = FALSE;
  if (m->spill_part_vxlmqxrm2 != nullptr) {
    part = m->spill_part_vxlmqxrm2;
    m->cleanup_spill_part_vxlmqxrm2 = part;
    m->spill_part_vxlmqxrm2 = nullptr;
    written = TRUE;
    vxlmdlq_cnk_iter_set_is_overflow_cnk(drv->iter_vxlmqxrm2_read_progress, TRUE);
  } else {
    vxlmdlq_ptk_t *ptk = drv->cur_ptk_vxlmqxrm2_read_progress;
    // Every core of the task draws from this one tracker: the overflow mark comes back with
    // the partition, never through the tracker.
    boolean overflow = FALSE;
    int rc = ptk != nullptr ? vxlmdlq_ptk_get_next_part(ptk, &part, &pid, &overflow) : VXLMDLQEOR;
    if (rc == VXLMDLQEOR || part == nullptr) {
      set_info(first->info_vxlmqxrm2_read_progress, true, true, true);
      m->current_pid_vxlmqxrm2 = m->base_pid_vxlmqxrm2 = pid;
      return TRUE;
    }
    vxlmdlq_cnk_iter_set_is_overflow_cnk(drv->iter_vxlmqxrm2_read_progress, overflow);
    written = overflow;
    if (overflow)
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP,
                  "Spilled partition %llu of relation %u drawn on core %u",
                  static_cast<unsigned long long>(pid), drv->oid_vxlmqxrm2_read_progress,
                  vxlmrt_get_core_id());
  }
  drv->cur_part_vxlmqxrm2_read_progress = part;
  set_info(first->info_vxlmqxrm2_read_progress, false, true, true);
  for (sb4 i = static_cast<sb4>(m->n_read_progress_vxlmqxrm2) - 2; i >= 0; i--) {
    vxlmqxrm2_read_progress_t *p = m->read_progress_vxlmqxrm2[i];
    vxlmdl_part *other = nullptr;
    int rc = vxlmdlq_tkm_get_part(p->tkm_vxlmqxrm2_read_progress, pid, &other);
    if (rc == VXLMDLQERROBJNOTFOUND || other == nullptr) {
      other = m->empty_part_vxlmqxrm2;
      other->pid_vxlmdl_part = pid;
    } else if (rc != VXLMDLQOK) {
      VXL_UNREACHABLE();
    }
    p->cur_part_vxlmqxrm2_read_progress = other;
  }
  m->current_pid_vxlmqxrm2 = m->base_pid_vxlmqxrm2 = pid;
  for (ub4 i = 0; i < m->n_read_progress_vxlmqxrm2; i++) {
    vxlmqxrm2_read_progress_t *p = m->read_progress_vxlmqxrm2[i];
    p->cur_pid_vxlmqxrm2_read_progress = pid;
    vxlmdlq_cnk_iter_clear_queue(p->iter_vxlmqxrm2_read_progress);
    const int rc = p == drv && written
                       ? vxlmdlq_tkm_get_written_cnks(p->tkm_vxlmqxrm2_read_progress,
                                                      p->cur_part_vxlmqxrm2_read_progress,
                                                      p->iter_vxlmqxrm2_read_progress)
                       : vxlmdlq_tkm_get_all_cnks(p->tkm_vxlmqxrm2_read_progress,
                                                  p->cur_part_vxlmqxrm2_read_progress,
                                                  p->iter_vxlmqxrm2_read_progress);
    if (rc != VXLMDLQOK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Accessor master: partition %llu of relation %u cannot be read",
                  static_cast<unsigned long long>(pid), p->oid_vxlmqxrm2_read_progress);
      vxlmqxrm2_set_error(m, RT_ERR_LOOK_AT_LOG);
    }
    // The chunk the iterator held belongs to the partition before.
    p->prev_cnk_vxlmqxrm2_read_progress = nullptr;
    set_info(p->info_vxlmqxrm2_read_progress, false, true, true);
  }
  return FALSE;
}

boolean vxlmqxrm2_get_data(vxlmqxrm2_t *m) {
  boolean eod;
  switch (m->read_cor_vxlmqxrm2) {
    case VXLMQXRM2_COR_CNKV:
      eod = vxlmqxrm2_get_next_cnkv(m);
      break;
    case VXLMQXRM2_COR_PART:
      if (m->is_hwpart_vxlmqxrm2) {
        if (m->num_parts_togo_vxlmqxrm2 > 0) {
          m->num_parts_togo_vxlmqxrm2--;
          vxlmqxrp2_hwpart_get_next_part_p(nullptr);
        }
        eod = TRUE;
      } else {
        eod = vxlmqxrm2_get_next_part(m);
      }
      break;
    case VXLMQXRM2_COR_REL: {
      eod = TRUE;
      for (ub4 i = 0; i < m->n_read_progress_vxlmqxrm2; i++)
        if (!vxlmdlq_tkm_rel_is_empty(m->read_progress_vxlmqxrm2[i]->tkm_vxlmqxrm2_read_progress))
          eod = FALSE;
      m->current_pid_vxlmqxrm2 = m->base_pid_vxlmqxrm2 = 0;
      break;
    }
    default:
      VXLGRTER_PANIC(VXLGRTER_CODE_SHOULDNOTREACH);
  }
  for (ub4 i = 0; i < m->n_read_ras_vxlmqxrm2; i++)
    vxlmqxra2_read_reset_progress(m->read_ras_vxlmqxrm2[i], eod);
  for (ub4 i = 0; i < m->n_dmem_read_ras_vxlmqxrm2; i++)
    vxlmqxra2_read_reset_progress(m->dmem_read_ras_vxlmqxrm2[i], eod);
  return eod;
}

void vxlmqxrm2_release_cnk(vxlodl_cnk *cnk) {
  // Not counted (loaded tables) or already given back: nothing to release.
  if (cnk == nullptr || cnk->refcount_vxlodl_cnk == kNotCounted || cnk->refcount_vxlodl_cnk == 0)
    return;
  if (--cnk->refcount_vxlodl_cnk == 0) vxlodl_cnk_vbuf_destroy(cnk, &VXLMRTM_DLCOMMON_CTX);
}

void vxlmqxrm2_release_part(vxlmdl_part *part) {
  vxlmdl_part_iter it;
  if (part == nullptr || vxlmdl_part_iter_setup(part, &it) != OK_VXLOCOT_RET) return;
  vxlodl_cnk *cnk = nullptr;
  while (vxlmdl_part_iter_next(&it, &cnk) == OK_VXLOCOT_RET && cnk != nullptr)
    vxlmqxrm2_release_cnk(cnk);
}

void vxlmqxrm2_trigger_write_publish(vxlmqxrm2_t *m, boolean force_publish) {
  if (m->cleanup_spill_part_vxlmqxrm2 != nullptr) {
    // Read by chunk windows or whole, a spilled partition outlives the unit (one window, or the
    // unit whose iterator read on into it, which the next unit goes on from): the next one taken,
    // or the master's end, frees it. A partition read alone ends with its unit.
    if (m->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_PART) {
      vxlmdl_part_destroy(m->cleanup_spill_part_vxlmqxrm2);
      m->cleanup_spill_part_vxlmqxrm2 = nullptr;
    }
  } else if (m->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_PART) {
    for (ub4 i = 0; i < m->n_read_progress_vxlmqxrm2; i++) {
      vxlmdl_part *part = m->read_progress_vxlmqxrm2[i]->cur_part_vxlmqxrm2_read_progress;
      if (part != m->empty_part_vxlmqxrm2) vxlmqxrm2_release_part(part);
    }
  }
  if (m->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_PART || m->read_cor_vxlmqxrm2 == VXLMQXRM2_COR_REL ||
      force_publish) {
    for (ub4 i = 0; i < m->n_write_ras_vxlmqxrm2; i++)
      vxlmqxra2_write_publish_data(m->write_ras_vxlmqxrm2[i], force_publish);
  }
}

void vxlmqxrm2_finalize_memtransfer(vxlmqxrm2_t *m) {
  for (ub4 i = 0; i < m->n_dmem_write_ras_vxlmqxrm2; i++)
    vxlmqxra2_dmem_write_bulk_commit(m->dmem_write_ras_vxlmqxrm2[i]);
}
void vxlmqxrm2_mark_done_data(vxlmqxrm2_t *m) {
  vxlmqxrm2_finalize_memtransfer(m);
}

void vxlmqxrm2_begin_window_pass(vxlmqxrm2_t *m) {
  m->window_pending_vxlmqxrm2 = FALSE;
  for (ub4 i = 0; i < m->n_read_ras_vxlmqxrm2; i++) {
    vxlmqxra2_t *ra = m->read_ras_vxlmqxrm2[i];
    if (ra->type_vxlmqxra2 != VXLMQXRA2_TYPES_READ) continue;
    vxlmqxra2_read_progress_t *p = vxlmqxra2_as_read(ra)->progress_vxlmqxra2_read;
    if (p != nullptr) p->window_taken = FALSE;
  }
}

void vxlmqxrm2_stop(vxlmqxrm2_t *m, boolean is_eod) {
  for (ub4 i = 0; i < m->n_write_ras_vxlmqxrm2; i++)
    vxlmqxra2_write_stop(m->write_ras_vxlmqxrm2[i], is_eod);
}

vxlmdl_part *vxlmqxrm2_get_current_part(vxlmqxrm2_t *m, vxlmqxra2_t *ra) {
  return vxlmqxrm2_get_progress(m, ra)->cur_part_vxlmqxrm2_read_progress;
}
void vxlmqxrm2_config_memtransfer(vxlmqxrm2_t *) {}
void vxlmqxrm2_init_rtstats(vxlmqxrm2_t *) {}
