#include "qexec/access_v1/v1_accessor.h"

#include <cstddef>
#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "qexec/access/relation_accessor.h"
#include "types/dictionary_layouts.h"

namespace {

void *alloc(vxlmrtms_t *a, ub8 size, const char *tag) {
  return a->alloc_aligned_vxlmrtms_t(a, static_cast<ub4>(size == 0 ? 1 : size), 8, tag);
}

int refuse(const char *what, unsigned long long value) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Version-1 accessor refused: %s (%llu)", what,
              value);
  return RT_ERR_BADPARAM;
}

vxlmqxra_column_t *new_column(vxlmqxra_t *ra, const char *tag) {
  auto *c = static_cast<vxlmqxra_column_t *>(
      alloc(ra->allocator_vxlmqxra_t, sizeof(vxlmqxra_column_t), tag));
  memset(c, 0, sizeof(*c));
  c->buffers_vxlmqxra_column_t = static_cast<void **>(alloc(
      ra->allocator_vxlmqxra_t, sizeof(void *) * ra->n_buffers_vxlmqxra_t, "rav1:column_buffers"));
  memset(c->buffers_vxlmqxra_column_t, 0, sizeof(void *) * ra->n_buffers_vxlmqxra_t);
  return c;
}

}  // namespace

int vxlmqxra_check_sizes(ub4 n_rows, ub4 n_buffers, ub8 row_bits) {
  if (n_buffers == 0 || n_buffers > VXLMQXRA_MAX_BUFFERS) return refuse("buffer count", n_buffers);
  const ub8 bytes = static_cast<ub8>(n_buffers) * vxlmqxra_bytes(row_bits, n_rows);
  if (bytes > VXLMQXRA_DMEM_SIZE)
    return refuse("tile buffers larger than a core's scratch memory", bytes);
  return RT_OK;
}

int vxlmqxra_scratch_check(vxlmrtms_t *scratch, ub4 n_rows, ub4 n_buffers, ub8 row_bits,
                           ub4 n_cols) {
  if (scratch->alloc_aligned_vxlmrtms_t == vxlmrtms_ub_alloc_aligned) return RT_OK;
  // Each buffer may lose up to 15 bytes to alignment.
  const ub8 need =
      static_cast<ub8>(n_buffers) * (vxlmqxra_bytes(row_bits, n_rows) + 16ull * (n_cols + 1));
  const ub8 room = scratch->size_vxlmrtms_t > scratch->offset_vxlmrtms_t
                       ? scratch->size_vxlmrtms_t - scratch->offset_vxlmrtms_t
                       : 0;
  if (need > room) return refuse("tile buffers larger than the scratch memory left", need);
  return RT_OK;
}

int vxlmqxra_setup_column(vxlmqxra_t *ra, ub2 column_id, vxlmqxra_column_type_t coltype,
                          boolean persist_col, ub4 width) {
  if (coltype == VXLMQXRA_COLUMN_TYPE_RID) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Version-1 accessor refused: row-id columns are not available");
    return RT_ERR_NOTIMPLEMENTED;
  }
  if (column_id == 0 && coltype == VXLMQXRA_COLUMN_TYPE_COL) return refuse("column id", 0);
  if (width == 0 && coltype != VXLMQXRA_COLUMN_TYPE_COL) return refuse("column width", 0);
  vxlmqxra_column_t *c = new_column(ra, "rav1:column");
  c->type_vxlmqxra_column_t = coltype;
  c->column_vxlmqxra_column_t = static_cast<ub2>(column_id - 1);
  c->max_col_bits_vxlmqxra_column_t = width;
  c->rows_per_buf_vxlmqxra_column_t = ra->n_rows_vxlmqxra_t;
  c->persist_vxlmqxra_column_t = persist_col;
  vxloutl_insert_tail(&ra->columns_vxlmqxra_t, c);
  ra->n_cols_vxlmqxra_t++;
  ra->n_persist_cols_vxlmqxra_t += persist_col ? 1 : 0;
  return RT_OK;
}

namespace {

// The read column column_id set up before, null when the accessor reads none.
vxlmqxra_column_t *read_column(vxlmqxra_t *ra, ub2 column_id) {
  if (column_id == 0) return nullptr;
  vxloutl_t *cols = &ra->columns_vxlmqxra_t;
  for (vxloutl_node_t *n = cols->head_vxloutl.next_vxloutl_node; n != &cols->head_vxloutl;
       n = n->next_vxloutl_node) {
    auto *c = static_cast<vxlmqxra_column_t *>(vxloutl__object(cols, n));
    if (c->type_vxlmqxra_column_t == VXLMQXRA_COLUMN_TYPE_COL &&
        c->column_vxlmqxra_column_t == column_id - 1)
      return c;
  }
  return nullptr;
}

}  // namespace

int vxlmqxra_setup_column_exponent(vxlmqxra_t *ra, ub2 column_id, sb1 exp) {
  vxlmqxra_column_t *c = read_column(ra, column_id);
  if (c == nullptr) return refuse("column id", column_id);
  c->plan_is_dsb_vxlmqxra_column_t = TRUE;
  c->plan_dsb_exp_vxlmqxra_column_t = exp;
  return RT_OK;
}

int vxlmqxra_setup_column_dict_layout(vxlmqxra_t *ra, ub2 column_id, ub4 dictwt) {
  vxlmqxra_column_t *c = read_column(ra, column_id);
  if (c == nullptr) return refuse("column id", column_id);
  if (dictwt <= VXLOTPDT_DICTWT_INVAL || dictwt >= VXLOTPDT_DICTWT_MAX)
    return refuse("dictionary layout", dictwt);
  c->plan_dictwt_vxlmqxra_column_t = static_cast<ub1>(dictwt);
  return RT_OK;
}

void vxlmqxra_setup_buffer(vxlmqxra_t *ra, ub4 size, ub4 width) {
  vxlmqxra_column_t *c = new_column(ra, "rav1:column");
  c->type_vxlmqxra_column_t = VXLMQXRA_COLUMN_TYPE_BUF;
  c->rows_per_buf_vxlmqxra_column_t = size;
  c->max_col_bits_vxlmqxra_column_t = width;
  c->persist_vxlmqxra_column_t = FALSE;
  vxloutl_insert_tail(&ra->columns_vxlmqxra_t, c);
  ra->n_cols_vxlmqxra_t++;
}

void vxlmqxra_common_setup_buffer(vxlmqxra_t *ra, ub4 size, ub4 width) {
  vxlmqxra_setup_buffer(ra, size, width);
}

int vxlmqxra_setup_key(vxlmqxra_t *ra, ub2 column_id) {
  if (column_id == 0) return refuse("key column id", 0);
  if (!ra->keys_ext_vxlmqxra_t.is_enabled) {
    ra->keys_ext_vxlmqxra_t.is_enabled = TRUE;
    ra->keys_ext_vxlmqxra_t.ncols = 0;
    ra->act_exts_vxlmqxra_t |= VXLMQXRA_EXT_KEYS;
  }
  vxlmqxra_column_t *c = new_column(ra, "rav1:key_col");
  c->type_vxlmqxra_column_t = VXLMQXRA_COLUMN_TYPE_KEY;
  c->column_vxlmqxra_column_t = static_cast<ub2>(column_id - 1);
  vxloutl_insert_tail(&ra->keys_ext_vxlmqxra_t.cols, c);
  ra->keys_ext_vxlmqxra_t.ncols++;
  return RT_OK;
}

void vxlmqxra_setup_get_hash(vxlmqxra_t *ra) {
  ra->hash_ext_vxlmqxra_t.is_enabled = TRUE;
  ra->act_exts_vxlmqxra_t |= VXLMQXRA_EXT_HASHING;
  vxlmqxra_column_t *c = new_column(ra, "rav1:column");
  c->type_vxlmqxra_column_t = VXLMQXRA_COLUMN_TYPE_HASH;
  c->max_col_bits_vxlmqxra_column_t = 32;
  c->rows_per_buf_vxlmqxra_column_t = ra->n_rows_vxlmqxra_t;
  vxloutl_insert_tail(&ra->columns_vxlmqxra_t, c);
  ra->n_cols_vxlmqxra_t++;
}

int vxlmqxra_setup_partitions(vxlmqxra_t *ra, ub4 npart) {
  if (npart == 0) return refuse("partition count", 0);
  ra->part_ext_vxlmqxra_t.is_enabled = TRUE;
  ra->part_ext_vxlmqxra_t.npart = npart;
  ra->act_exts_vxlmqxra_t |= VXLMQXRA_EXT_PARTITIONS;
  return RT_OK;
}

int vxlmqxra_setup_materialize_granularity(vxlmqxra_t *ra, vxlmqxra_granularity_t op_gran) {
  if (op_gran != VXLMQXRA_GRANULARITY_CHUNK && op_gran != VXLMQXRA_GRANULARITY_PARTITION)
    return refuse("materialize granularity", op_gran);
  ra->mat_gran_ext_vxlmqxra_t.is_enabled = TRUE;
  ra->mat_gran_ext_vxlmqxra_t.type = op_gran;
  ra->act_exts_vxlmqxra_t |= VXLMQXRA_EXT_MATERIALIZE_GRAN;
  return RT_OK;
}

int vxlmqxra_setup_rid_gen(vxlmqxra_t *, vxlocot_rid_t) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
              "Version-1 accessor refused: row-id generation is not available");
  return RT_ERR_NOTIMPLEMENTED;
}

void vxlmqxra_common_destroy_columns(vxlmqxra_t *ra) {
  while (vxloutl_head(&ra->columns_vxlmqxra_t) != nullptr)
    vxloutl_remove(&ra->columns_vxlmqxra_t, vxloutl_head(&ra->columns_vxlmqxra_t));
  while (vxloutl_head(&ra->keys_ext_vxlmqxra_t.cols) != nullptr)
    vxloutl_remove(&ra->keys_ext_vxlmqxra_t.cols, vxloutl_head(&ra->keys_ext_vxlmqxra_t.cols));
  ra->n_cols_vxlmqxra_t = 0;
}

void vxlmqxra_common_cnk_notify(vxlmqxrm_t *, vxlmqxra_t *ra, vxlmdlq_cnkv_t *cnkv) {
  ra->cur_cnkv_vxlmqxra_t = cnkv;
}

sb4 vxlmqxra_common_get_max_part_rows(vxlmqxra_t *ra) {
  sb4 rows = -1;
  if (ra->tracker_vxlmqxra_t == nullptr ||
      vxlmdlq_tk_get_max_part_rows(ra->tracker_vxlmqxra_t, &rows) != VXLMDLQOK)
    return -1;
  return rows;
}

void vxlmqxra_utils_bvgather_compute_selectionvector(const ub8 *bvptr, ub4 *selrows,
                                                     ub4 *numselrows_ret, ub4 nrows) {
  ub4 n = 0;
  for (ub4 w = 0; static_cast<ub8>(w) * 64 < nrows; w++) {
    ub8 word = bvptr[w];
    const ub4 last = nrows - w * 64 < 64 ? nrows - w * 64 : 64;
    if (last < 64) word &= (1ull << last) - 1;
    while (word != 0) {
      selrows[n++] = w * 64 + static_cast<ub4>(__builtin_ctzll(word));
      word &= word - 1;
    }
  }
  *numselrows_ret = n;
}

int vxlmqxra_check_gather_widths(vxlmqxra_t *ra) {
  if (!ra->bvgather_ext_vxlmqxra_t.is_enabled) return RT_OK;
  for (ub4 j = 0; j < ra->n_cols_vxlmqxra_t; j++) {
    const vxlmqxra_column_t *c = vxlmqxra_get_column(ra, j);
    const ub4 w = c->max_col_bits_vxlmqxra_column_t;
    if (w == 8 || w == 16 || w == 32 || w == 64 || w == 128 || w == 256) continue;
    vxlglog_log(
        VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
        "Version-1 accessor refused: the bit-vector gather cannot compact values of %u bits", w);
    return RT_ERR_NOTIMPLEMENTED;
  }
  return RT_OK;
}

vxlmqxra_column_t *vxlmqxra_get_column(vxlmqxra_t *ra, ub4 i) {
  vxloutl_node_t *head = &ra->columns_vxlmqxra_t.head_vxloutl;
  vxloutl_node_t *n = head->next_vxloutl_node;
  for (ub4 k = 0; k < i && n != head; k++) n = n->next_vxloutl_node;
  return n == head ? nullptr
                   : static_cast<vxlmqxra_column_t *>(vxloutl__object(&ra->columns_vxlmqxra_t, n));
}

// ---- Stubs ----

void vxlmqxra_common_setup_buffer_not_implemented(vxlmqxra_t *, ub4, ub4) {
  VXL_NOT_IMPLEMENTED();
}
vxlmqxra_bid_t vxlmqxra_common_get_tiles_not_implemented(vxlmqxra_t *, void **, vxlocot_pid_t) {
  VXL_NOT_IMPLEMENTED();
}
vxlmqxra_bid_t vxlmqxra_common_get_in_tiles_not_implemented(vxlmqxra_t *, void **,
                                                            vxlmqxra_info_in_t *) {
  VXL_NOT_IMPLEMENTED();
}
void vxlmqxra_common_commit_in_not_implemented(vxlmqxra_t *, vxlmqxra_bid_t) {
  VXL_NOT_IMPLEMENTED();
}
void vxlmqxra_common_commit_out_not_implemented(vxlmqxra_t *, vxlmqxra_bid_t, vxlocot_pid_t,
                                                vxlmqxra_info_out_t *) {
  VXL_NOT_IMPLEMENTED();
}
vxlmqxra_bid_t *vxlmqxra_get_all_out_part_not_implemented(vxlmqxra_t *, void ***) {
  VXL_NOT_IMPLEMENTED();
}
void vxlmqxra_setup_part_not_implemented(vxlmqxra_t *) {
  VXL_NOT_IMPLEMENTED();
}
sb4 vxlmqxra_common_get_max_part_rows_not_implemented(vxlmqxra_t *) {
  VXL_NOT_IMPLEMENTED();
}
