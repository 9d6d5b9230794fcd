#include "qexec/access_v1/v1_int_dmem_accessor.h"

#include <cstring>

#include "base/logging.h"
#include "base/memory.h"
#include "qexec/access_v1/v1_accessor_master.h"
#include "qexec/access_v1/v1_accessor_platform.h"

namespace {

inline vxlmqxra_int_dmem_t *as_dmem(vxlmqxra_t *ra) {
  return reinterpret_cast<vxlmqxra_int_dmem_t *>(ra);
}

int hwpart_refused() {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Version-1 accessor refused: hardware partitioning needs a partitioning engine this "
              "platform does not have");
  return RT_ERR_NOTIMPLEMENTED;
}

}  // namespace

int vxlmqxra_int_dmem_create(vxlmqxra_t **ra, vxlmqxrm_t *master, vxlmdlq_tk_t *tracker, ub4 n_rows,
                             ub4 n_buffers, ub1 phase, ub1 hw_support, ub1 persist) {
  *ra = nullptr;
  const int rc = vxlmqxra_check_sizes(n_rows, n_buffers, 8);
  if (rc != RT_OK) return rc;
  auto *d = static_cast<vxlmqxra_int_dmem_t *>(vxlmrtm_malloc(sizeof(vxlmqxra_int_dmem_t)));
  if (d == nullptr) return RT_ERR_MEM;
  memset(d, 0, sizeof(*d));
  if (vxlmqxra_init(&d->base_vxlmqxra_int_dmem_t, master, n_rows, static_cast<ub2>(n_buffers),
                    phase, tracker, vxlmqxra_int_dmem_destroy, vxlmqxra_int_dmem_get_in_tiles,
                    vxlmqxra_int_dmem_get_out_tiles, vxlmqxra_int_dmem_commit_in,
                    vxlmqxra_int_dmem_commit_out, vxlmqxra_int_dmem_start,
                    vxlmqxra_int_dmem_config_mem_transfer,
                    vxlmqxra_common_get_max_part_rows_not_implemented) != RT_OK) {
    vxlmrtm_free(d);
    return RT_ERR_MEM;
  }
  d->hw_support_vxlmqxra_int_dmem_t = hw_support;
  d->persist_vxlmqxra_int_dmem_t = persist;
  d->cur_write_buf_vxlmqxra_int_dmem_t = 0;
  if (vxlmqxra_plat_create(&d->base_vxlmqxra_int_dmem_t) != RT_OK) {
    vxlmqxra_int_dmem_destroy(&d->base_vxlmqxra_int_dmem_t);
    return RT_ERR_MEM;
  }
  *ra = &d->base_vxlmqxra_int_dmem_t;
  return RT_OK;
}

int vxlmqxra_int_dmem_start(vxlmqxra_t *ra) {
  vxlmrtms_t *sa = ra->master_vxlmqxra_t->allocator_vxlmqxrm_t;
  const ub4 nb = ra->n_buffers_vxlmqxra_t;
  ub8 need = 0;
  for (ub4 j = 0; j < ra->n_cols_vxlmqxra_t; j++) {
    const vxlmqxra_column_t *c = vxlmqxra_get_column(ra, j);
    need +=
        c->type_vxlmqxra_column_t == VXLMQXRA_COLUMN_TYPE_BUF
            ? vxlmqxra_bytes(c->max_col_bits_vxlmqxra_column_t, c->rows_per_buf_vxlmqxra_column_t) +
                  16
            : nb * (vxlmqxra_bytes(c->max_col_bits_vxlmqxra_column_t, ra->n_rows_vxlmqxra_t) + 16);
  }
  // need is in bytes: checked as one row of need * 8 bits.
  int rc = vxlmqxra_check_sizes(1, 1, need * 8);
  if (rc == RT_OK) rc = vxlmqxra_scratch_check(sa, 1, 1, need * 8, 0);
  if (rc != RT_OK) return rc;
  for (ub4 j = 0; j < ra->n_cols_vxlmqxra_t; j++) {
    vxlmqxra_column_t *c = vxlmqxra_get_column(ra, j);
    if (c->type_vxlmqxra_column_t == VXLMQXRA_COLUMN_TYPE_BUF) {
      const ub8 size =
          vxlmqxra_bytes(c->max_col_bits_vxlmqxra_column_t, c->rows_per_buf_vxlmqxra_column_t);
      vxlglog_log(VXLGLOG_NOTE, VXLGLOG_QEXEC_COMP, "HT allocating in DMEM, size %llu",
                  static_cast<unsigned long long>(size));
      void *buf = sa->alloc_aligned_vxlmrtms_t(sa, static_cast<ub4>(size == 0 ? 8 : size), 8,
                                               "rav1:master");
      for (ub4 i = 0; i < nb; i++) c->buffers_vxlmqxra_column_t[i] = buf;
    } else {
      const ub8 size = vxlmqxra_bytes(c->max_col_bits_vxlmqxra_column_t, ra->n_rows_vxlmqxra_t);
      for (ub4 i = 0; i < nb; i++)
        c->buffers_vxlmqxra_column_t[i] = sa->alloc_aligned_vxlmrtms_t(
            sa, static_cast<ub4>(size == 0 ? 8 : size), 8, "rav1:master");
    }
  }
  if (as_dmem(ra)->hw_support_vxlmqxra_int_dmem_t)
    for (ub4 i = 0; i < nb; i++)
      vxlmqxra_plat_prepare_buffer(ra, static_cast<vxlmqxra_bid_t>(i), VXLMQXRA_ACCESS_PATH_WRITE);
  return RT_OK;
}

vxlmqxra_bid_t vxlmqxra_int_dmem_get_in_tiles(vxlmqxra_t *ra, void **buffers,
                                              vxlmqxra_info_in_t *) {
  const ub1 b = ra->current_buffer_vxlmqxra_t;
  for (ub4 j = 0; j < ra->n_cols_vxlmqxra_t; j++)
    buffers[j] = vxlmqxra_get_column(ra, j)->buffers_vxlmqxra_column_t[b];
  ra->current_buffer_vxlmqxra_t = static_cast<ub1>((b + 1) % ra->n_buffers_vxlmqxra_t);
  return static_cast<vxlmqxra_bid_t>(ra->events_vxlmqxra_t[b]);
}

vxlmqxra_bid_t vxlmqxra_int_dmem_get_out_tiles(vxlmqxra_t *ra, void **buffers, vxlocot_pid_t) {
  vxlmqxra_int_dmem_t *d = as_dmem(ra);
  const ub1 bid = d->cur_write_buf_vxlmqxra_int_dmem_t;
  for (ub4 j = 0; j < ra->n_cols_vxlmqxra_t; j++)
    buffers[j] = vxlmqxra_get_column(ra, j)->buffers_vxlmqxra_column_t[bid];
  bool advance = true;
  if (ra->master_vxlmqxra_t->access_type_vxlmqxrm_t == VXLOQC_TASKSCHED_INTERLEAVED) {
    ra->it_count_vxlmqxra_t++;
    if (ra->it_count_vxlmqxra_t % (ra->n_buffers_vxlmqxra_t + 1u) == 0) advance = false;
  }
  if (advance)
    d->cur_write_buf_vxlmqxra_int_dmem_t = static_cast<ub1>((bid + 1) % ra->n_buffers_vxlmqxra_t);
  return static_cast<vxlmqxra_bid_t>(bid);
}

void vxlmqxra_int_dmem_commit_in(vxlmqxra_t *, vxlmqxra_bid_t) {}

void vxlmqxra_int_dmem_commit_out(vxlmqxra_t *ra, vxlmqxra_bid_t bid, vxlocot_pid_t,
                                  vxlmqxra_info_out_t *info) {
  ra->prows_vxlmqxra_t += info->n_rows_vxlmqxra_info_out_t;
  if (as_dmem(ra)->hw_support_vxlmqxra_int_dmem_t && bid >= 0 && bid < ra->n_buffers_vxlmqxra_t) {
    ub1 bdry = 0;
    vxlmqxra_plat_release_buffers(ra, ra->events_vxlmqxra_t[bid], VXLMQXRA_ACCESS_PATH_WRITE,
                                  &bdry);
  }
}

ub1 vxlmqxra_int_dmem_config_mem_transfer(vxlmqxra_t *, vxlmqxra_bid_t, vxlmqxra_access_path_t) {
  return 0;
}

void vxlmqxra_int_dmem_destroy(vxlmqxra_t *ra) {
  vxlmqxra_plat_destroy(ra);
  vxlmqxra_common_destroy_columns(ra);
  vxlmqxra_cleanup(ra);
  vxlmrtm_free(ra);
}

// ---- Hardware partitioning: refused ----

int vxlmqxra_hwpart_create(vxlmqxra_t **ra, vxlmqxrm_t *, vxlmdlq_tk_t *, ub4, ub4, ub4, ub4, ub4,
                           ub1) {
  *ra = nullptr;
  return hwpart_refused();
}
int vxlmqxra_setup_hwpart_hash_radix(vxlmqxra_t *, ub1, ub1) {
  return hwpart_refused();
}
int vxlmqxra_setup_hwpart_radix(vxlmqxra_t *, ub1, ub1) {
  return hwpart_refused();
}
int vxlmqxra_setup_hwpart_ranges(vxlmqxra_t *, vxlmqxra_hwpart_ranges *) {
  return hwpart_refused();
}
