#include "qexec/access_v1/v1_accessor_platform.h"

#include <cstring>

#include "base/assertions.h"
#include "base/logging.h"
#include "base/memory.h"
#include "kernels/movement/selection_gather.h"
#include "qexec/access/accessor_master.h"
#include "qexec/access/accessor_platform.h"
#include "qexec/access/relation_accessor.h"
#include "qexec/access_v1/v1_accessor_master.h"
#include "types/dictionary_layouts.h"

namespace {

inline vxlmqxra_plat_posix_t *plat_of(vxlmqxra_t *ra) {
  return static_cast<vxlmqxra_plat_posix_t *>(ra->platform_vxlmqxra_t);
}

// A fault while a tile is prepared: recorded on the master, the tile reported as the end of
// data so that the operator stops reading.
vxlmqxra_plat_info_t fail(vxlmqxra_t *ra, int error, const char *what, unsigned value) {
  vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Version-1 read accessor %p: %s (%u)",
              static_cast<void *>(ra), what, value);
  vxlmqxrm_set_error(ra->master_vxlmqxra_t, error);
  plat_of(ra)->end_of_data_vxlmqxra_plat_posix_t = 1;
  vxlmqxra_plat_info_t info = {};
  info.end_of_data = 1;
  info.chunk_bound = 1;
  info.part_bound = 1;
  return info;
}

// Width in bits of relation column col in the window; false when the window has no such column.
bool window_width(const vxlmdlq_cnkv_t *w, ub4 col, ub4 *bits) {
  if (col >= w->ncols_vxlmdlq_cnkv || w->enc_vxlmdlq_cnkv == nullptr ||
      w->enc_vxlmdlq_cnkv[col] == nullptr)
    return false;
  *bits = w->enc_vxlmdlq_cnkv[col]->width_vxlotp_ehs;
  return true;
}

// Bytes of the weight string a padded-string key is hashed through, on the stack: a slot of up
// to 1 KiB under a character set of 4-byte characters.
constexpr ub8 kPaddedWstrBytes = 4096;

bool hashable(const vxlotp_ehs *e) {
  const vxlotp_eh *h = vxlotp_ehs_top(e);
  if (h == nullptr) return false;
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR) {
    const ub8 wb = vxlmqxra2_padded_key_wstr_bytes(e);
    return wb != 0 && wb <= kPaddedWstrBytes;
  }
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_DICT) {
    const ub4 wt = reinterpret_cast<const vxlotp_eh_dict *>(h)->dictwt_vxlotp_eh_dict;
    return wt >= 1 && wt <= 13;
  }
  if (h->type_vxlotp_eh == VXLOTP_ETYPE_VAR || h->type_vxlotp_eh == VXLOTP_ETYPE_PVAR) return false;
  switch (e->width_vxlotp_ehs) {
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
    case 256:
      return true;
    default:
      return false;
  }
}

// The accessor's read column of relation column col, null when it reads no such column.
const vxlmqxra_column_t *planned_column(vxlmqxra_t *ra, ub4 col) {
  vxloutl_t *cols = &ra->columns_vxlmqxra_t;
  for (vxloutl_node_t *n = cols->head_vxloutl.next_vxloutl_node; n != &cols->head_vxloutl;
       n = n->next_vxloutl_node) {
    const auto *c = static_cast<vxlmqxra_column_t *>(vxloutl__object(cols, n));
    if (c->type_vxlmqxra_column_t == VXLMQXRA_COLUMN_TYPE_COL && c->column_vxlmqxra_column_t == col)
      return c;
  }
  return nullptr;
}

// Rows a key is widened or copied at a time, on the stack: 32 bytes a value at the widest.
constexpr ub4 kWidenRows = 64;

// NULL bits of the rows hashed: the chunk's backward bitmap and the bit of the first row; null
// where the chunk says it has no NULLs (its bitmap is then not read).
struct KeyNulls {
  ub1 *bits;
  ub4 start;
};

// Folds the CRC-32 of n keys of bits bits each at keys, rows at.. of the window (their NULL bits
// in nulls), into the hash column hash_buf.
int fold_crc32(void *hash_buf, ub4 at, ub1 *keys, ub4 n, const KeyNulls &nulls, ub4 bits,
               const vxlotp_eh *h) {
  vxlmqx_col_t hashcol = {};
  hashcol.data_vxlmqx_col = static_cast<ub1 *>(hash_buf) + static_cast<ub8>(at) * sizeof(ub4);
  vxlmqx_col_t key = {};
  key.data_vxlmqx_col = keys;
  key.has_nulls_vxlmqx_col = nulls.bits != nullptr ? TRUE : FALSE;
  key.nullbitvec_vxlmqx_col = nulls.bits;
  key.nullbitvec_startidx_vxlmqx_col = nulls.start + at;
  return vxlmqxra2_utils_calculate_crc32(&hashcol, &key, n, bits, h, nullptr, 0);
}

// Folds the CRC-32 of rows dictionary records of layout wl at src into hash_buf as the records
// of the plan's layout pl they stand for: a host sends each chunk in the layout its records fit,
// and the code is hashed at its layout's code width, so a code must be brought to the plan's
// layout (as the readers bring it) to hash alike in every chunk of either side of a filter.
// RT_ERR_OUTOFRANGE (*bad the row) for a record whose code or subcode pl cannot hold.
int hash_records(void *hash_buf, const ub1 *src, const vxlotp_ehs *e, ub4 wl, ub4 pl, ub4 rows,
                 const KeyNulls &nulls, ub4 *bad) {
  const ub4 sb = static_cast<ub4>(vxlotpdt_dictwt_bytes[wl]);
  const ub4 pb = static_cast<ub4>(vxlotpdt_dictwt_bytes[pl]);
  vxlotp_eh_dict dict = *reinterpret_cast<const vxlotp_eh_dict *>(e->encs_vxlotp_ehs[0]);
  dict.dictwt_vxlotp_eh_dict = static_cast<vxlotpdt_dictwt>(pl);
  ub1 wide[kWidenRows * 32];
  for (ub4 at = 0; at < rows; at += kWidenRows) {
    const ub4 n = rows - at < kWidenRows ? rows - at : kWidenRows;
    if (ub4 row = 0; !vxlmqxra2_dict_convert_nulls(wide, pl, src + static_cast<ub8>(at) * sb, wl, n,
                                                   nulls.bits, ub8{nulls.start} + at, &row)) {
      *bad = at + row;
      return RT_ERR_OUTOFRANGE;
    }
    if (const int rc = fold_crc32(hash_buf, at, wide, n, nulls, pb * 8, &dict.hdr_vxlotp_eh_dict);
        rc != RT_OK)
      return rc;
  }
  return RT_OK;
}

// Folds the CRC-32 of rows values of the stack e at src into hash_buf (RT_OK, *done set), each
// widened to pw bits first when e's values are narrower: a host sends a column's chunks in the
// narrowest width that holds their values, and a value must hash alike in every chunk of either
// side of a filter. A NULL hashes as a zero value of the hashed width, as the join's and the
// split's key hashing has it, whatever bytes its slot holds; the rows go through a copy then,
// since the kernel zeroes them in place. FLOAT and DOUBLE keys go through the copy too, made
// canonical there (-0.0 hashes as +0.0, as the two compare equal). *done clear when e's values
// are of the plan's width (or cannot be widened), have no NULLs and are no floating values: the
// caller hashes them where they lie. Decimals of another exponent than the plan's (*pexp, pexp
// null for a column planned as no decimal), and integers under a decimal plan, are rescaled to it
// at pw bits, so that a value hashes alike at any exponent; RT_ERR_OUTOFRANGE for a value that
// would lose digits or not fit there.
int hash_rows(void *hash_buf, const ub1 *src, const vxlotp_ehs *e, ub4 pw, const sb4 *pexp,
              ub4 rows, const KeyNulls &nulls, bool *done) {
  *done = false;
  const ub4 w = e->width_vxlotp_ehs;
  const bool floating = vxlmqxra2_floating_key(e);
  sb4 wexp = 0;
  const bool rescale = pexp != nullptr && pw != 0 && pw % 8 == 0 && pw / 8 <= 32 &&
                       vxlmqxra2_exact_exp(e, &wexp) && wexp != *pexp;
  // A FLOAT key of a DOUBLE column hashes as the DOUBLE it equals.
  bool widen = rescale || (!floating && pw % 8 == 0 && pw / 8 <= 32 && w < pw) ||
               (floating && w == 32 && pw == 64);
  if (!widen && nulls.bits == nullptr && !floating) return RT_OK;
  if (w % 8 != 0 || w / 8 > 32) return RT_OK;
  // Widened codes hash as the plan's codes do: under the code-only layout of that width, whose
  // value is its code bytes.
  vxlotp_eh_dict dict{};
  const vxlotp_eh *h = e->encs_vxlotp_ehs[0];
  if (widen && vxlmqxra2_code_width(e) != 0) {
    dict = *reinterpret_cast<const vxlotp_eh_dict *>(h);
    dict.dictwt_vxlotp_eh_dict = static_cast<vxlotpdt_dictwt>(pw / 8);
    h = &dict.hdr_vxlotp_eh_dict;
  }
  ub1 wide[kWidenRows * 32];
  for (ub4 at = 0; at < rows; at += kWidenRows) {
    const ub4 n = rows - at < kWidenRows ? rows - at : kWidenRows;
    const ub1 *from = src + static_cast<ub8>(at) * (w / 8);
    if (ub4 row = 0; rescale) {
      if (!vxlmqxra2_rescale_values(wide, pw / 8, *pexp, from, w / 8, wexp, n, nulls.bits,
                                    ub8{nulls.start} + at, &row))
        return RT_ERR_OUTOFRANGE;
    } else if (widen && vxlmqxra2_widen_key(wide, pw / 8, from, e, n) == 0) {
      if (at != 0) return RT_ERR_NOTIMPLEMENTED;
      if (nulls.bits == nullptr) return RT_OK;
      widen = false;  // hashed at the chunk's width, as a key that cannot be widened is
      h = e->encs_vxlotp_ehs[0];
    }
    if (!widen) memcpy(wide, from, static_cast<size_t>(n) * (w / 8));
    if (floating) {
      vxlotp_ehs shown = *e;
      shown.width_vxlotp_ehs = widen ? pw : w;
      vxlmqxra2_canonical_floats(wide, n, &shown);
    }
    if (const int rc = fold_crc32(hash_buf, at, wide, n, nulls, widen ? pw : w, h); rc != RT_OK)
      return rc;
    *done = true;
  }
  return RT_OK;
}

}  // namespace

// ---- Hooks with nothing to do on POSIX ----

void vxlmqxrm_plat_create(vxlmqxrm_t *master) {
  master->plat_vxlmqxrm_t = nullptr;
}
void vxlmqxrm_plat_destroy(vxlmqxrm_t *) {}
void vxlmqxrm_plat_config_mem_transfer_started(vxlmqxrm_t *) {}
void vxlmqxrm_plat_config_mem_transfer(vxlmqxrm_t *, vxlmqxra_t *, vxlmqxra_t *) {}
void vxlmqxra_plat_prepare_buffer(vxlmqxra_t *, vxlmqxra_bid_t, vxlmqxra_access_path_t) {}
void vxlmqxra_plat_config_mem_transfer(vxlmqxra_t *, vxlmqxra_bid_t) {}
void vxlmqxra_plat_set_buffer_pool(vxlmqxra_t *, void *) {}
void vxlmqxrm_plat_clear_free_list(vxlmqxra_t *) {}

// ---- Record ----

int vxlmqxra_plat_create(vxlmqxra_t *ra) {
  const ub8 size =
      sizeof(vxlmqxra_plat_posix_t) + static_cast<ub8>(ra->n_rows_vxlmqxra_t) * sizeof(ub4);
  auto *p = static_cast<vxlmqxra_plat_posix_t *>(vxlmrtm_malloc(size));
  if (p == nullptr) {
    vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                "Version-1 accessor %p: no memory for the selection of %u rows",
                static_cast<void *>(ra), static_cast<unsigned>(ra->n_rows_vxlmqxra_t));
    return RT_ERR_MEM;
  }
  memset(p, 0, sizeof(*p));
  p->offset_vxlmqxra_plat_posix_t = 0;
  p->cur_pid_vxlmqxra_plat_posix_t = VXLMQXRA_PID_NONE;
  p->is_first_vxlmqxra_plat_posix_t = TRUE;
  p->selrows_vxlmqxra_plat_posix_t = reinterpret_cast<ub4 *>(p + 1);
  ra->platform_vxlmqxra_t = p;
  return RT_OK;
}

void vxlmqxra_plat_destroy(vxlmqxra_t *ra) {
  vxlmrtm_free(ra->platform_vxlmqxra_t);
  ra->platform_vxlmqxra_t = nullptr;
}

void vxlmqxra_plat_release_buffers(vxlmqxra_t *ra, vxlmqxra_bid_t, vxlmqxra_access_path_t,
                                   ub1 *is_cnkv_bdry) {
  vxlmqxra_plat_posix_t *p = plat_of(ra);
  p->cur_cnkv_prog_vxlmqxra_plat_posix_t += p->last_rows_vxlmqxra_plat_posix_t;
  p->last_rows_vxlmqxra_plat_posix_t = 0;
  if (p->var_off_vxlmqxra_plat_posix_t != nullptr)
    for (ub4 j = 0; j < ra->n_cols_vxlmqxra_t; j++) {
      p->var_off_vxlmqxra_plat_posix_t[j] += p->var_tile_vxlmqxra_plat_posix_t[j];
      p->var_tile_vxlmqxra_plat_posix_t[j] = 0;
    }
  const vxlmdlq_cnkv_t *w = p->cur_cnkv_vxlmqxra_plat_posix_t;
  *is_cnkv_bdry =
      (w != nullptr && p->cur_cnkv_prog_vxlmqxra_plat_posix_t >= w->nrows_vxlmdlq_cnkv) ? 1 : 0;
}

void vxlmqxra_plat_set_cnk_vec(vxlmqxra_t *ra, vxlmdlq_cnkv_t *cnkv) {
  vxlmqxra_plat_posix_t *p = plat_of(ra);
  p->cur_cnkv_vxlmqxra_plat_posix_t = cnkv;
  p->cur_cnkv_prog_vxlmqxra_plat_posix_t = 0;
  if (p->var_off_vxlmqxra_plat_posix_t != nullptr)
    for (ub4 j = 0; j < ra->n_cols_vxlmqxra_t; j++)
      p->var_off_vxlmqxra_plat_posix_t[j] = p->var_tile_vxlmqxra_plat_posix_t[j] = 0;
  if (cnkv != nullptr) p->n_rows_vxlmqxra_plat_posix_t += cnkv->nrows_vxlmdlq_cnkv;
}

void vxlmqxra_plat_config_mem_transfer_bv_gather(vxlmqxra_t *ra, vxlmqxra_bid_t,
                                                 vxlmqxra_access_path_t) {
  plat_of(ra)->numselrows_vxlmqxra_plat_posix_t = 0;
}

vxlmdlq_cnkv_t *vxlmqxra_plat_posix_next_cnk(vxlmqxra_t *ra, vxlmqxra_plat_posix_t *plat,
                                             boolean *part_bound) {
  *part_bound = FALSE;
  vxlmqxrm_t *m = ra->master_vxlmqxra_t;
  if (plat->base_cnkv_vxlmqxra_plat_posix_t == ra->cur_cnkv_vxlmqxra_t &&
      ra->mtk_vxlmqxra_t != nullptr)
    *part_bound = m->input_vxlmqxrm_t(m, ra->mtk_vxlmqxra_t, ra);
  plat->base_cnkv_vxlmqxra_plat_posix_t = ra->cur_cnkv_vxlmqxra_t;
  vxlmqxra_plat_set_cnk_vec(ra, ra->cur_cnkv_vxlmqxra_t);
  return ra->cur_cnkv_vxlmqxra_t;
}

vxlmqxra_plat_info_t vxlmqxra_plat_provide_buffers(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                                   void **buffers) {
  if (ra->rand_access_ext_vxlmqxra_t.is_enabled)
    return vxlmqxra_plat_posix_all_chunk_copy(ra, bid, buffers);
  return vxlmqxra_plat_posix_single_tile_copy(ra, bid, buffers);
}

// ---- Key hashing and compaction ----

int vxlmqxra_plat_posix_hash(vxlmqxra_t *ra, void *hash_buf, vxlmdlq_cnkv_t *cnkv, ub4 progress,
                             ub4 rows) {
  memset(hash_buf, 0, vxlmqxra_bytes(32, rows));
  vxloutl_t *keys = &ra->keys_ext_vxlmqxra_t.cols;
  for (vxloutl_node_t *n = keys->head_vxloutl.next_vxloutl_node; n != &keys->head_vxloutl;
       n = n->next_vxloutl_node) {
    const auto *k = static_cast<vxlmqxra_column_t *>(vxloutl__object(keys, n));
    const ub4 col = k->column_vxlmqxra_column_t;
    ub4 w = 0;
    if (!window_width(cnkv, col, &w)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Key hashing refused: key column %u is not in the input", col + 1);
      return RT_ERR_BADPARAM;
    }
    vxlotp_ehs *e = cnkv->enc_vxlmdlq_cnkv[col];
    if (!hashable(e)) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Key hashing refused: key column %u has an encoding without a CRC-32 kernel",
                  col + 1);
      return RT_ERR_NOTIMPLEMENTED;
    }
    const ub1 *src = cnkv->coladdr_vxlmdlq_cnkv[col] + vxlmqxra_bytes(w, progress);
    KeyNulls nulls = {nullptr, 0};
    if (vxlotp_ehs_has_nulls(e) && cnkv->nullbitvec_vxlmdlq_cnkv != nullptr &&
        cnkv->nullbitvec_startidx_vxlmdlq_cnkv != nullptr)
      nulls = {cnkv->nullbitvec_vxlmdlq_cnkv[col],
               cnkv->nullbitvec_startidx_vxlmdlq_cnkv[col] + progress};
    if (vxlotp_ehs_top_is(e, VXLOTP_ETYPE_PVAR)) {
      // Padded strings hash through their collation's weight strings, as the joins' keys do:
      // alike behind any length width or slot size, and alike where the collation finds them
      // equal.
      ub1 wstr[kPaddedWstrBytes];
      vxlmqx_col_t hashcol = {};
      hashcol.data_vxlmqx_col = static_cast<ub1 *>(hash_buf);
      vxlmqx_col_t key = {};
      key.data_vxlmqx_col = const_cast<ub1 *>(src);
      key.encstack_vxlmqx_col = e;
      key.has_nulls_vxlmqx_col = nulls.bits != nullptr ? TRUE : FALSE;
      key.nullbitvec_vxlmqx_col = nulls.bits;
      key.nullbitvec_startidx_vxlmqx_col = nulls.start;
      const int rc = vxlmqxra2_hash_fold_key(VXLOQC_HASH_FN_TYPE_CRC32, &hashcol, &key, e, rows,
                                             nullptr, FALSE, wstr, sizeof wstr);
      if (rc != RT_OK) return rc;
      continue;
    }
    bool hashed = false;
    const vxlmqxra_column_t *pc = planned_column(ra, col);
    const ub4 pl = pc != nullptr ? pc->plan_dictwt_vxlmqxra_column_t : 0;
    if (const ub4 wl = vxlmqxra2_dict_layout(e); pl != 0 && wl != 0 && wl != pl) {
      ub4 bad = 0;
      const int rc = hash_records(hash_buf, src, e, wl, pl, rows, nulls, &bad);
      if (rc == RT_ERR_OUTOFRANGE)
        vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                    "Key hashing refused: key column %u: row %u of the window has a dictionary "
                    "record of layout %u whose code or subcode layout %u cannot hold",
                    col + 1, progress + bad, wl, pl);
      if (rc != RT_OK) return rc;
      continue;
    }
    const sb4 pexp = pc != nullptr ? pc->plan_dsb_exp_vxlmqxra_column_t : 0;
    const int wrc = hash_rows(
        hash_buf, src, e, pc != nullptr ? pc->max_col_bits_vxlmqxra_column_t : 0,
        pc != nullptr && pc->plan_is_dsb_vxlmqxra_column_t ? &pexp : nullptr, rows, nulls, &hashed);
    if (wrc != RT_OK) {
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP,
                  "Key hashing refused: key column %u of %u bits cannot be widened", col + 1, w);
      return wrc;
    }
    if (hashed) continue;
    vxlmqx_col_t hashcol = {};
    hashcol.data_vxlmqx_col = static_cast<ub1 *>(hash_buf);
    hashcol.has_nulls_vxlmqx_col = FALSE;
    vxlmqx_col_t key = {};
    key.data_vxlmqx_col = cnkv->coladdr_vxlmdlq_cnkv[col] + vxlmqxra_bytes(w, progress);
    key.encstack_vxlmqx_col = e;
    key.has_nulls_vxlmqx_col = FALSE;
    const int rc =
        vxlmqxra2_utils_calculate_crc32(&hashcol, &key, rows, w, e->encs_vxlotp_ehs[0], nullptr, 0);
    if (rc != RT_OK) return rc;
  }
  return RT_OK;
}

int vxlmqxra_bvsel_in_place(void *buffer, const ub4 *selrows, ub4 numselrows, ub4 width) {
  vxlmpr_bvsel_fp fn;
  switch (width) {
    case 8:
      fn = vxlmpr_bvsel_VXLMPR_DTYPE_UB1;
      break;
    case 16:
      fn = vxlmpr_bvsel_VXLMPR_DTYPE_UB2;
      break;
    case 32:
      fn = vxlmpr_bvsel_VXLMPR_DTYPE_UB4;
      break;
    case 64:
      fn = vxlmpr_bvsel_VXLMPR_DTYPE_UB8;
      break;
    case 128:
      fn = vxlmpr_bvsel_VXLMPR_DTYPE_DSB16;
      break;
    case 256:
      fn = vxlmpr_bvsel_VXLMPR_DTYPE_DSB32;
      break;
    default:
      vxlglog_log(VXLGLOG_ERROR, VXLGLOG_QEXEC_COMP, "Bit-vector gather refused: values of %u bits",
                  width);
      return RT_ERR_NOTIMPLEMENTED;
  }
  vxlmqx_col_t col = {};
  col.data_vxlmqx_col = static_cast<ub1 *>(buffer);
  fn(&col, &col, const_cast<ub4 *>(selrows), numselrows);
  return RT_OK;
}

// ---- One tile ----

namespace {

// Variable-length columns are handed out in place: their lengths from the chunk's length
// buffers, which are not contiguous across buffers, so a tile ends where one ends.
// Sets their length arrays and shortens *rows to the lengths at hand; false (the failure in
// *failed) for a column this read path cannot hand out.
bool hand_out_var_lengths(vxlmqxra_t *ra, vxlmqxra_plat_posix_t *p, const vxlmdlq_cnkv_t *w,
                          ub4 first, bool bv, ub4 *rows, vxlmqxra_plat_info_t *failed) {
  ub4 i = 0;
  vxloutl_t *cols = &ra->columns_vxlmqxra_t;
  for (vxloutl_node_t *n = cols->head_vxloutl.next_vxloutl_node; n != &cols->head_vxloutl;
       n = n->next_vxloutl_node, i++) {
    auto *c = static_cast<vxlmqxra_column_t *>(vxloutl__object(cols, n));
    if (p->lens_vxlmqxra_plat_posix_t != nullptr) p->lens_vxlmqxra_plat_posix_t[i] = nullptr;
    if (c->type_vxlmqxra_column_t != VXLMQXRA_COLUMN_TYPE_COL) continue;
    const ub4 col = c->column_vxlmqxra_column_t;
    const vxlotp_ehs *e = col < w->ncols_vxlmdlq_cnkv && w->enc_vxlmdlq_cnkv != nullptr
                              ? w->enc_vxlmdlq_cnkv[col]
                              : nullptr;
    const vxlotp_eh_var *veh = vxlotp_ehs_var(e);
    if (veh == nullptr) continue;
    if (bv || p->lens_vxlmqxra_plat_posix_t == nullptr) {
      *failed = fail(ra, RT_ERR_NOTIMPLEMENTED,
                     "variable-length values this read path does not hand out", col + 1);
      return false;
    }
    if (vxlmqxra2_la_width(e) == 0) {
      *failed = fail(ra, RT_ERR_BADPARAM, "a length width the reader does not know", col + 1);
      return false;
    }
    ub4 avail = 0, buf = 0, off = 0;
    ub1 *la = *rows > 0 ? vxlmqxrm2_la_at(veh, first, &avail, &buf, &off) : nullptr;
    if (*rows > 0 && (la == nullptr || avail == 0)) {
      *failed = fail(ra, RT_ERR_OUTOFRANGE, "a window's rows have no lengths", col + 1);
      return false;
    }
    if (avail < *rows) *rows = avail;
    p->lens_vxlmqxra_plat_posix_t[i] = la;
  }
  return true;
}

}  // namespace

vxlmqxra_plat_info_t vxlmqxra_plat_posix_single_tile_copy(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                                          void **buffers) {
  vxlmqxra_plat_posix_t *p = plat_of(ra);
  vxlmqxra_plat_info_t info = {};
  p->last_rows_vxlmqxra_plat_posix_t = 0;
  vxlmdlq_cnkv_t *w = p->cur_cnkv_vxlmqxra_plat_posix_t;
  if (w != nullptr && p->cur_cnkv_prog_vxlmqxra_plat_posix_t < w->nrows_vxlmdlq_cnkv) {
    // The current window still has rows.
  } else if (w != nullptr && w->next_vxlmdlq_cnkv != nullptr) {
    w = w->next_vxlmdlq_cnkv;
    vxlmqxra_plat_set_cnk_vec(ra, w);
  } else {
    boolean pb = FALSE;
    w = vxlmqxra_plat_posix_next_cnk(ra, p, &pb);
    if (pb && !p->is_first_vxlmqxra_plat_posix_t) {
      p->part_end_met_vxlmqxra_plat_posix_t = TRUE;
      return info;
    }
    p->is_first_vxlmqxra_plat_posix_t = FALSE;
    if (w == nullptr) {
      p->end_of_data_vxlmqxra_plat_posix_t = 1;
      info.end_of_data = info.chunk_bound = info.part_bound = 1;
      return info;
    }
    info.chunk_bound = 1;
  }
  if (w->part_id_vxlmdlq_cnkv != p->cur_pid_vxlmqxra_plat_posix_t) {
    // Readers of one input pair their tiles by call (a reader gathering by another's bits): one
    // that finds the next partition already there gives up this call as the one that walked to
    // it did, and reads the window at the next.
    if (p->cur_pid_vxlmqxra_plat_posix_t != VXLMQXRA_PID_NONE &&
        !p->part_end_met_vxlmqxra_plat_posix_t) {
      p->part_end_met_vxlmqxra_plat_posix_t = TRUE;
      return info;
    }
    p->part_end_met_vxlmqxra_plat_posix_t = FALSE;
    p->cur_pid_vxlmqxra_plat_posix_t = w->part_id_vxlmdlq_cnkv;
    info.chunk_bound = info.part_bound = 1;
  }
  const ub4 prog = p->cur_cnkv_prog_vxlmqxra_plat_posix_t;
  const ub4 left = w->nrows_vxlmdlq_cnkv > prog ? w->nrows_vxlmdlq_cnkv - prog : 0;
  ub4 rows = left < ra->n_rows_vxlmqxra_t ? left : ra->n_rows_vxlmqxra_t;
  const bool bv = ra->bvgather_ext_vxlmqxra_t.is_enabled != FALSE;
  const ub4 first = w->start_rid_vxlmdlq_cnkv + w->invalid_nrows_vxlmdlq_cnkv + prog;
  if (!hand_out_var_lengths(ra, p, w, first, bv, &rows, &info)) return info;
  p->last_rows_vxlmqxra_plat_posix_t = rows;
  const ub4 b = static_cast<ub4>(bid);
  if (bv) {
    vxlmqxra_t *src = ra->bvgather_ext_vxlmqxra_t.bv_src;
    vxlmqxra_column_t *bc = vxlmqxra_get_column(src, ra->bvgather_ext_vxlmqxra_t.cid);
    if (bc == nullptr || b >= src->n_buffers_vxlmqxra_t ||
        bc->buffers_vxlmqxra_column_t[b] == nullptr)
      return fail(ra, RT_ERR_BADPARAM, "no bit vector in the source accessor's column",
                  ra->bvgather_ext_vxlmqxra_t.cid);
    vxlmqxra_utils_bvgather_compute_selectionvector(
        static_cast<const ub8 *>(bc->buffers_vxlmqxra_column_t[b]),
        p->selrows_vxlmqxra_plat_posix_t, &p->numselrows_vxlmqxra_plat_posix_t, rows);
  }
  ub4 i = 0;
  vxloutl_t *cols = &ra->columns_vxlmqxra_t;
  for (vxloutl_node_t *n = cols->head_vxloutl.next_vxloutl_node; n != &cols->head_vxloutl;
       n = n->next_vxloutl_node, i++) {
    auto *c = static_cast<vxlmqxra_column_t *>(vxloutl__object(cols, n));
    ub4 width = 0;
    switch (c->type_vxlmqxra_column_t) {
      case VXLMQXRA_COLUMN_TYPE_COL: {
        const ub4 col = c->column_vxlmqxra_column_t;
        if (!window_width(w, col, &width))
          return fail(ra, RT_ERR_BADPARAM, "column not in the input", col + 1);
        if (p->lens_vxlmqxra_plat_posix_t != nullptr &&
            p->lens_vxlmqxra_plat_posix_t[i] != nullptr) {
          const vxlotp_ehs *e = w->enc_vxlmdlq_cnkv[col];
          const ub1 *la = p->lens_vxlmqxra_plat_posix_t[i];
          const ub4 lw = vxlmqxra2_la_width(e);
          const ub8 bytes = vxlmqxra2_la_bytes(la, lw, rows);
          buffers[i] = w->coladdr_vxlmdlq_cnkv[col] + p->var_off_vxlmqxra_plat_posix_t[i];
          p->var_tile_vxlmqxra_plat_posix_t[i] = bytes;
          continue;
        }
        ub1 *src = w->coladdr_vxlmdlq_cnkv[col] + vxlmqxra_bytes(width, prog);
        if (!bv) {
          buffers[i] = src;
          continue;
        }
        if (width > c->max_col_bits_vxlmqxra_column_t)
          return fail(ra, RT_ERR_BADPARAM, "values wider than the tile column", width);
        memcpy(c->buffers_vxlmqxra_column_t[b], src, vxlmqxra_bytes(width, rows));
        break;
      }
      case VXLMQXRA_COLUMN_TYPE_HASH: {
        width = 32;
        const int rc = vxlmqxra_plat_posix_hash(ra, c->buffers_vxlmqxra_column_t[b], w, prog, rows);
        if (rc != RT_OK) return fail(ra, rc, "key hashing refused", 0);
        break;
      }
      default:
        // Row ids and other kinds are refused when the accessor is set up.
        return fail(ra, RT_ERR_NOTIMPLEMENTED, "column kind the read path does not fill",
                    c->type_vxlmqxra_column_t);
    }
    if (bv) {
      const int rc =
          vxlmqxra_bvsel_in_place(c->buffers_vxlmqxra_column_t[b], p->selrows_vxlmqxra_plat_posix_t,
                                  p->numselrows_vxlmqxra_plat_posix_t, width);
      if (rc != RT_OK) return fail(ra, rc, "values the gather cannot compact", width);
    }
    buffers[i] = c->buffers_vxlmqxra_column_t[b];
  }
  info.nrows = bv ? p->numselrows_vxlmqxra_plat_posix_t : rows;
  info.cnkv = w;
  return info;
}

// ---- A whole partition ----

vxlmqxra_plat_info_t vxlmqxra_plat_posix_all_chunk_copy(vxlmqxra_t *ra, vxlmqxra_bid_t bid,
                                                        void **buffers) {
  vxlmqxra_plat_posix_t *p = plat_of(ra);
  vxlmqxra_plat_info_t info = {};
  const bool by_part = ra->rand_access_ext_vxlmqxra_t.granularity == VXLMQXRA_GRANULARITY_PARTITION;
  vxlmdlq_cnkv_t *w;
  if (p->cur_cnkv_vxlmqxra_plat_posix_t != nullptr) {
    w = p->base_cnkv_vxlmqxra_plat_posix_t;
    vxlmqxra_plat_set_cnk_vec(ra, w);
  } else {
    boolean pb = FALSE;
    w = vxlmqxra_plat_posix_next_cnk(ra, p, &pb);
    info.part_bound = (by_part || pb) ? 1 : 0;
    if (pb) return info;
  }
  if (w == nullptr) {
    p->end_of_data_vxlmqxra_plat_posix_t = 1;
    info.end_of_data = 1;
    return info;
  }
  p->cur_pid_vxlmqxra_plat_posix_t = w->part_id_vxlmdlq_cnkv;
  p->last_rows_vxlmqxra_plat_posix_t = ra->n_rows_vxlmqxra_t;
  const ub4 b = static_cast<ub4>(bid);
  ub8 offset = 0;
  for (;;) {
    ub4 i = 0;
    vxloutl_t *cols = &ra->columns_vxlmqxra_t;
    for (vxloutl_node_t *n = cols->head_vxloutl.next_vxloutl_node; n != &cols->head_vxloutl;
         n = n->next_vxloutl_node, i++) {
      auto *c = static_cast<vxlmqxra_column_t *>(vxloutl__object(cols, n));
      if (c->type_vxlmqxra_column_t != VXLMQXRA_COLUMN_TYPE_COL)
        return fail(ra, RT_ERR_NOTIMPLEMENTED, "a whole-partition read takes plain columns only",
                    c->type_vxlmqxra_column_t);
      const ub4 col = c->column_vxlmqxra_column_t;
      ub4 width = 0;
      if (!window_width(w, col, &width))
        return fail(ra, RT_ERR_BADPARAM, "column not in the input", col + 1);
      if (vxlotp_ehs_var(w->enc_vxlmdlq_cnkv[col]) != nullptr)
        return fail(ra, RT_ERR_NOTIMPLEMENTED, "variable-length values in a whole-partition tile",
                    col + 1);
      const ub8 at = vxlmqxra_bytes(width, offset);
      const ub8 bytes = vxlmqxra_bytes(width, w->nrows_vxlmdlq_cnkv);
      // The tile is sized for the largest partition: one that outgrew it is an error.
      if (width > c->max_col_bits_vxlmqxra_column_t ||
          at + bytes > vxlmqxra_bytes(c->max_col_bits_vxlmqxra_column_t, ra->n_rows_vxlmqxra_t))
        return fail(ra, RT_ERR_OUTOFRANGE,
                    "a partition larger than the tile sized for the largest one", col + 1);
      if (bytes > 0)
        memcpy(static_cast<ub1 *>(c->buffers_vxlmqxra_column_t[b]) + at,
               w->coladdr_vxlmdlq_cnkv[col], bytes);
      buffers[i] = c->buffers_vxlmqxra_column_t[b];
    }
    info.cnkv = w;
    info.nrows += w->nrows_vxlmdlq_cnkv;
    p->cur_cnkv_prog_vxlmqxra_plat_posix_t += w->nrows_vxlmdlq_cnkv;
    offset += w->nrows_vxlmdlq_cnkv;
    vxlmdlq_cnkv_t *next = w->next_vxlmdlq_cnkv;
    if (next != nullptr) {
      vxlmqxra_plat_set_cnk_vec(ra, next);
      w = next;
      continue;
    }
    if (!by_part) break;
    boolean pb = FALSE;
    next = vxlmqxra_plat_posix_next_cnk(ra, p, &pb);
    if (next == nullptr || next->part_id_vxlmdlq_cnkv != p->cur_pid_vxlmqxra_plat_posix_t) break;
    w = next;
  }
  return info;
}

// ---- Write side ----

void vxlmqxrm_plat_wr_cnk_data_transfer(vxlmqxra_t *, void *, void *dst, const void *src, ub8 size,
                                        vxlmqxra_bid_t) {
  if (size > 0) memcpy(dst, src, size);
}

void vxlmqxrp_write_bvgather_compute_selectionvector(vxlmqxra_t *, const ub8 *bvptr, ub4 *selrows,
                                                     ub4 *numselrows_ret, ub4 nrows) {
  vxlmqxra_utils_bvgather_compute_selectionvector(bvptr, selrows, numselrows_ret, nrows);
}
